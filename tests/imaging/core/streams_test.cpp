// The small shared streams, files by wide name, the length-prefixed strings and the memory
// blocks behind pixels.
#include "imaging/core/hyieutils_memory.h"
#include "imaging/core/hyieutils_streams.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>
#include <random>
#include <vector>

namespace imaging {
namespace {

using platform::soBeginning;
using platform::soCurrent;
using platform::soEnd;

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    // The multiplication alone repeats after 256 bytes. Adding i / 251 breaks that: byte 0 is 0
    // but byte 256 is 1, so data read from a wrong offset a block away does not match by chance.
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(i * 31 + i / 251);
    return bytes;
}

TEST(NulStreamTest, CountsWithoutStoring) {
    TNulStream nul;
    uint8_t buffer[100] = {7};
    EXPECT_EQ(nul.Write(buffer, 100), 100);
    EXPECT_EQ(nul.Seek(10, soBeginning), 10);
    EXPECT_EQ(nul.Write(buffer, 5), 5);
    EXPECT_EQ(nul.Position(), 15);
    // The five bytes were written from 10 to 15, inside the 100 already counted, so the size does
    // not grow.
    EXPECT_EQ(nul.Size(), 100);
    EXPECT_EQ(nul.Seek(0, soEnd), 100);
    EXPECT_EQ(nul.Seek(30, soEnd), 70) << "from the end is Size - Offset";
    // From 70, a step of 50 gives 120. Seeking past the end is enough to raise the size to 120.
    EXPECT_EQ(nul.Seek(50, soCurrent), 120);
    EXPECT_EQ(nul.Size(), 120);
    EXPECT_EQ(nul.Read(buffer, 8), 8);
    EXPECT_EQ(buffer[0], 7) << "reads copy nothing";
    // The position is 128 because the read before it advanced 120 by 8, although it delivered no
    // data.
    EXPECT_EQ(nul.Seek(5, 3), 128) << "an unknown origin changes nothing";
}

TEST(IEMemStreamTest, ReadsCallerMemoryAndRefusesWrites) {
    const auto bytes = Pattern(64);
    TIEMemStream stream(bytes.data(), 64);
    uint8_t out[64];
    EXPECT_EQ(stream.Write(out, 4), 0);
    stream.SetSize(3);
    EXPECT_EQ(stream.Size(), 64);
    // Reading from the start after the refused write and the ignored SetSize shows that neither
    // moved the position or cut the data; the request for 100 is clamped to the 64 bytes there
    // are.
    EXPECT_EQ(stream.Read(out, 100), 64);
    EXPECT_EQ(std::memcmp(out, bytes.data(), 64), 0);
}

TEST(IEBufferedReadStreamTest, RelativeStreamStartsAtTheSourcePosition) {
    const auto bytes = Pattern(2000);
    TIEMemStream source(bytes.data(), 2000);
    source.SetPosition(500);
    TIEBufferedReadStream stream(source, true, 64);
    // In relative mode position 0 stands for byte 500 of the source, and positions are reported on
    // that scale.
    EXPECT_EQ(stream.Seek(0, soCurrent), 0);
    uint8_t b = 0;
    EXPECT_EQ(stream.Read(&b, 1), 1);
    EXPECT_EQ(b, bytes[500]);
    EXPECT_EQ(stream.Seek(10, soBeginning), 10);
    EXPECT_EQ(stream.Read(&b, 1), 1);
    EXPECT_EQ(b, bytes[510]);
    // The target is source byte 2000 - 100 = 1900, reported as 1400 after taking off the start of
    // 500.
    EXPECT_EQ(stream.Seek(100, soEnd), 1900 - 500) << "from the end is source size - Offset";
    EXPECT_EQ(stream.Read(&b, 1), 1);
    EXPECT_EQ(b, bytes[1900]);
    EXPECT_THROW(stream.Write(&b, 1), platform::Exception);
}

// Random reads and seeks through the buffer against the same reads on the source itself.
TEST(IEBufferedReadStreamTest, AgreesWithItsSourceForAnyBufferSize) {
    const auto bytes = Pattern(5000);
    std::mt19937 random(7);
    for (int32_t bufferSize : {1, 3, 64, 4096, 10000}) {
        // The buffered stream moves the position of its source, so the reference reads need a
        // second stream with a position of their own.
        TIEMemStream source(bytes.data(), 5000), direct(bytes.data(), 5000);
        TIEBufferedReadStream stream(source, false, bufferSize);
        for (int step = 0; step < 300; ++step) {
            if (random() % 4 == 0) {
                // Targets run to 5199, past the 5000 bytes, so seeking beyond the end and reading
                // there are compared too.
                const int64_t to = int64_t(random() % 5200);
                EXPECT_EQ(stream.Seek(to, soBeginning), direct.Seek(to, soBeginning));
            }
            // Single bytes are mixed with blocks of 0 to 699, so reads fall both inside one buffer
            // and across several.
            const int64_t count = random() % 3 == 0 ? 1 : int64_t(random() % 700);
            // The extra byte keeps the vectors non-empty when count is 0. Both start zeroed, so
            // comparing them whole also catches a write past the bytes reported as read.
            std::vector<uint8_t> got(size_t(count) + 1), want(size_t(count) + 1);
            const int64_t n = stream.Read(got.data(), count);
            ASSERT_EQ(n, direct.Read(want.data(), count)) << "buffer " << bufferSize;
            ASSERT_EQ(got, want) << "buffer " << bufferSize << " step " << step;
            EXPECT_EQ(stream.Position(), direct.Position());
        }
    }
}

// A source that claims more bytes than it holds.
class OverstatedStream : public TIEMemStream {
public:
    using TIEMemStream::TIEMemStream;
    // Reports 1300 for 300 real bytes, so a reader that trusts the size instead of the count
    // returned by Read would hand out bytes it never received.
    int64_t Size() override { return TIEMemStream::Size() + 1000; }
};

TEST(IEBufferedReadStreamTest, DeliversOnlyBytesTheSourceGave) {
    const auto bytes = Pattern(300);
    OverstatedStream source(bytes.data(), 300);
    TIEBufferedReadStream stream(source, false, 128);
    // The filler shows where delivery stopped: byte 300 must still be 0xEE after a request for the
    // full claimed size.
    std::vector<uint8_t> out(1300, 0xEE);
    EXPECT_EQ(stream.Read(out.data(), 1300), 300);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), out.begin()));
    EXPECT_EQ(out[300], 0xEE);
    EXPECT_EQ(stream.Read(out.data(), 1), 0);
    // A negative position is accepted and reported as it is; the read that follows has to answer
    // 0.
    EXPECT_EQ(stream.Seek(-10, soBeginning), -10);
    EXPECT_EQ(stream.Read(out.data(), 5), 0) << "nothing lies before the start";
}

TEST(IEWideFileStreamTest, CreatesOpensAndRefuses) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string name = folder + "/bild \xc3\xa4.bin";
    {
        // The inner block ends the life of the writing stream, so the file is closed before it is
        // opened again with writers shut out.
        TIEWideFileStream out(name, platform::fmCreate);
        out.WriteBuffer("abc", 3);
    }
    TIEWideFileStream in(name, platform::fmOpenRead | platform::fmShareDenyWrite);
    char text[4] = {};
    // Four bytes are asked for and three come; the fourth stays zero and terminates the text for
    // the comparison.
    EXPECT_EQ(in.Read(text, 4), 3);
    EXPECT_STREQ(text, "abc");

    try {
        // The name is relative, so the test relies on no such file in the working folder. The
        // message must show the expanded path.
        TIEWideFileStream missing("no-such-file.bin", platform::fmOpenRead);
        FAIL() << "a missing file opened";
    } catch (const platform::EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" +
                                   platform::ExpandFileName("no-such-file.bin") +
                                   "\". No such file or directory");
    }
    EXPECT_THROW(TIEWideFileStream(folder, platform::fmOpenRead), platform::EFOpenError);
    EXPECT_THROW(TIEWideFileStream(folder, platform::fmCreate), platform::EFCreateError);
    // The name is the one that opened above, so here the mode values are what is refused, with -1
    // instead of an exception.
    EXPECT_EQ(IEFileOpenW(name, 3), -1);
    EXPECT_EQ(IEFileOpenW(name, 0x50), -1);
}

TEST(LengthPrefixedStringTest, RoundTripsAndRefusesBadLengths) {
    platform::TMemoryStream stream;
    IESaveStringToStream(stream, "");
    // The explicit length keeps the zero byte inside the string; from the literal alone it would
    // end after "a".
    IESaveStringToStream(stream, std::string("a\0b", 3));
    // Each string is a four-byte length, low byte first, then its bytes without a terminator: 4 +
    // 0 + 4 + 3 = 11.
    const uint8_t expected[] = {0, 0, 0, 0, 3, 0, 0, 0, 'a', 0, 'b'};
    ASSERT_EQ(stream.Size(), 11);
    EXPECT_EQ(std::memcmp(stream.Memory(), expected, 11), 0);
    stream.SetPosition(0);
    // Starts non-empty so that loading the empty string has to clear it.
    std::string text = "x";
    IELoadStringFromStream(stream, text);
    EXPECT_EQ(text, "");
    IELoadStringFromStream(stream, text);
    EXPECT_EQ(text, std::string("a\0b", 3));

    // A negative length, and lengths past the data (one just past it, one of 2 GB).
    for (int32_t length : {-1, 4, 0x7FFFFFFF}) {
        platform::TMemoryStream bad;
        bad.WriteLE<int32_t>(length);
        bad.WriteBuffer("xyz", 3);
        bad.SetPosition(0);
        text = "kept";
        EXPECT_THROW(IELoadStringFromStream(bad, text), platform::EReadError) << length;
        // The target keeps its old value when loading fails, so a caller may go on using it after
        // catching the error.
        EXPECT_EQ(text, "kept");
    }
}

TEST(HeapOrGlobalTest, SmallBlocksFromTheHeapLargeOnesGlobalAndZeroed) {
    struct Case {
        int64_t bytes;
        uint8_t kind;
    };
    for (const Case& c :
         {Case{0, 0}, Case{1000, 0}, Case{1048575, 0}, Case{1048576, 1}, Case{2000000, 1}}) {
        void* p = IEAllocHeapOrGlobal(c.bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        auto* bytes = static_cast<uint8_t*>(p);
        // The byte just before the block records where it came from: 0 for the heap, 1 for a
        // global block, which begins at exactly 1048576 bytes.
        EXPECT_EQ(bytes[-1], c.kind) << c.bytes;
        // Zeroed contents are promised for global blocks only, so heap blocks are not checked.
        if (c.kind == 1) {
            EXPECT_EQ(bytes[c.bytes - 1], 0);
        }
        std::memset(p, 0x5A, size_t(c.bytes) + 3); // the block and its spare bytes are usable
        IEFreeHeapOrGlobal(p);
        EXPECT_EQ(p, nullptr);
    }
}

TEST(HeapOrGlobalTest, ImpossibleBlocksAnswerNil) {
    EXPECT_EQ(IEAllocHeapOrGlobal(-1), nullptr);
    EXPECT_EQ(IEAllocHeapOrGlobal(int64_t(1) << 60), nullptr);
    // Starts as a non-null value that is never dereferenced, so the null afterwards must have been
    // written by the failed call.
    void* p = reinterpret_cast<void*>(1);
    IESafeGetMem(p, int64_t(1) << 60);
    EXPECT_EQ(p, nullptr);
    void* handle = IEGlobalAllocZeroed(int64_t(1) << 60);
    EXPECT_EQ(handle, nullptr);
    handle = IEGlobalAllocZeroed(10);
    ASSERT_NE(handle, nullptr);
    IEGlobalFreeAndNil(handle);
    EXPECT_EQ(handle, nullptr);
}

} // namespace
} // namespace imaging
