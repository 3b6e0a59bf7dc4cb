/*
 * Checks the streams against exact bytes and exact messages. The memory stream tests write, move
 * the position and compare the block itself, so they cover gaps, short reads and byte order. The
 * file stream tests work in a temporary folder and also look at the result from outside, through
 * the file's size on disk and the text of the exception.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/rtl/Stream.h"
#include "support/TestSupport.h"

using namespace platform;

TEST(MemoryStream, WritePastTheEndZeroFillsTheGap) {
    TMemoryStream s;
    s.WriteBuffer("ab", 2);
    s.SetPosition(6);
    s.WriteBuffer("z", 1);
    ASSERT_EQ(s.Size(), 7);
    EXPECT_EQ(std::memcmp(s.Memory(), "ab\0\0\0\0z", 7), 0);
    EXPECT_EQ(s.Position(), 7);
    // Bytes cut off by a shrink stay in the block but never come back through a later gap.
    s.SetSize(1);
    // Size is 1 here, so offsets 1 and 2 form the gap. Offset 1 held 'b' before the shrink and
    // must now read as zero, which gives 3 + 2 = 5 bytes.
    s.SetPosition(3);
    s.WriteBuffer("yx", 2);
    ASSERT_EQ(s.Size(), 5);
    EXPECT_EQ(std::memcmp(s.Memory(), "a\0\0yx", 5), 0);
}

TEST(MemoryStream, ShortReadsAndSeeks) {
    TMemoryStream s;
    s.WriteBuffer("hello", 5);
    char buffer[8] = {};
    s.SetPosition(3);
    EXPECT_EQ(s.Read(buffer, 8), 2);
    EXPECT_EQ(s.Read(buffer, 8), 0);
    EXPECT_EQ(s.Seek(-1, soEnd), 4);
    // A position past the end is accepted as it stands; a read from there returns 0 and does not
    // throw.
    EXPECT_EQ(s.Seek(10, soBeginning), 10);
    EXPECT_EQ(s.Read(buffer, 1), 0);
    // One byte is left and two are asked for: Read would return a short count, while ReadBuffer
    // must throw.
    s.SetPosition(4);
    EXPECT_THROW(
        {
            try {
                s.ReadBuffer(buffer, 2);
            } catch (const EReadError& e) {
                EXPECT_STREQ(e.what(), "Stream read error");
                // Thrown again so that EXPECT_THROW still sees the exception and can check its
                // type.
                throw;
            }
        },
        EReadError);
    s.SetSize(2);
    EXPECT_EQ(s.Position(), 2);
    EXPECT_EQ(s.Size(), 2);
}

TEST(Stream, ByteOrderHelpersRoundTrip) {
    TMemoryStream s;
    s.WriteLE<uint16_t>(0x1234);
    s.WriteBE<uint32_t>(0x89ABCDEF);
    s.WriteLE<int64_t>(-2);
    s.WriteBEDouble(1.5);
    s.WriteLEFloat(-0.25f);
    // The last two bytes are the start of -2 in little-endian order; its other six bytes are left
    // to the read below.
    const unsigned char expectedHead[] = {0x34, 0x12, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xFF};
    EXPECT_EQ(std::memcmp(s.Memory(), expectedHead, sizeof expectedHead), 0);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadLE<uint16_t>(), 0x1234);
    EXPECT_EQ(s.ReadBE<uint32_t>(), 0x89ABCDEFu);
    EXPECT_EQ(s.ReadLE<int64_t>(), -2);
    EXPECT_EQ(s.ReadBEDouble(), 1.5);
    EXPECT_EQ(s.ReadLEFloat(), -0.25f);
    // The reads above used up all 2 + 4 + 8 + 8 + 4 = 26 bytes, so even one more must fail.
    EXPECT_THROW(s.ReadLE<uint8_t>(), EReadError);
}

TEST(FileStream, CreatesReadsTruncatesAndCopies) {
    test::TempFolder folder;
    const std::string name = folder.File("data.bin");
    {
        TFileStream f(name, fmCreate);
        f.WriteBuffer("0123456789", 10);
        EXPECT_EQ(f.Size(), 10);
        EXPECT_EQ(f.Position(), 10);
        f.SetSize(4);
        EXPECT_EQ(f.Size(), 4);
        EXPECT_EQ(f.Position(), 4);
    }
    EXPECT_EQ(std::filesystem::file_size(name), 4u);
    TFileStream f(name, fmOpenRead);
    TMemoryStream copy;
    // A count of 0 copies the whole source, here the 4 bytes kept by the truncation.
    EXPECT_EQ(copy.CopyFrom(f, 0), 4);
    EXPECT_EQ(std::memcmp(copy.Memory(), "0123", 4), 0);
    EXPECT_EQ(f.Write("x", 1), 0) << "a read-only stream writes nothing";
}

TEST(FileStream, FailuresNameTheFullPathAndTheReason) {
    test::TempFolder folder;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    const std::string full = ExpandFileName("missing.bin");
    // The current folder belongs to the whole process, so it is put back before any check.
    std::filesystem::current_path(previous);
    EXPECT_EQ(full,
              std::filesystem::path(folder.Path()).lexically_normal().string() + "/missing.bin");

    const struct {
        std::string name;
        uint16_t mode;
        std::string message;
    } cases[] = {
        {folder.File("missing.bin"), fmOpenRead,
         "Cannot open file \"" + folder.File("missing.bin") + "\". No such file or directory"},
        {folder.Path(), fmOpenRead, "Cannot open file \"" + folder.Path() + "\". Is a directory"},
        {folder.File("no/such/dir.bin"), fmCreate,
         "Cannot create file \"" + folder.File("no/such/dir.bin") +
             "\". No such file or directory"},
    };
    for (const auto& c : cases) {
        try {
            TFileStream f(c.name, c.mode);
            ADD_FAILURE() << c.name << " opened";
        } catch (const EStreamError& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(dynamic_cast<const EFCreateError*>(&e) != nullptr, c.mode == fmCreate);
        }
    }
}
