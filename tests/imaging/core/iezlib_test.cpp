// The deflating and inflating streams and the block inflater, checked against the zlib of
// Debian's Python (/usr/bin/python3), which reads what the streams write and writes what they
// read.
#include "imaging/core/iezlib.h"

#include "imaging/support/PeerProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace imaging {
namespace {

using platform::soBeginning;
using platform::soCurrent;
using platform::soEnd;
using Bytes = std::vector<uint8_t>;

// Runs a Python script with input on its standard input and answers its standard output.
Bytes Python(const char* script, const Bytes& input) {
    const QByteArray out = test::RunPeer(
        "/usr/bin/python3", {"-c", script},
        QByteArray(reinterpret_cast<const char*>(input.data()), qsizetype(input.size())));
    return Bytes(out.begin(), out.end());
}

constexpr const char* kInflate =
    "import sys, zlib; sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))";
constexpr const char* kDeflate9 =
    "import sys, zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), 9))";

// Rows of a smooth picture with some noise: compressible, but not trivially.
Bytes ImageRows(size_t bytes) {
    Bytes out(bytes);
    uint32_t seed = 12345;
    for (size_t i = 0; i < bytes; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = uint8_t((i % 3000) / 12 + ((seed >> 16) & 7));
    }
    return out;
}

Bytes Deflate(const Bytes& data, int level, size_t writeSize) {
    platform::TMemoryStream dest;
    {
        TZCompressionStream z(dest, level);
        for (size_t at = 0; at < data.size(); at += writeSize)
            z.WriteBuffer(data.data() + at, int64_t(std::min(writeSize, data.size() - at)));
        EXPECT_EQ(z.Size(), int64_t(data.size()));
    }
    const auto* p = static_cast<const uint8_t*>(dest.Memory());
    return Bytes(p, p + dest.Size());
}

Bytes InflateAll(platform::TStream& source, size_t readSize) {
    TZDecompressionStream z(source);
    Bytes out, chunk(readSize);
    int64_t n;
    while ((n = z.Read(chunk.data(), int64_t(readSize))) > 0)
        out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    return out;
}

std::unique_ptr<platform::TMemoryStream> StreamOf(const Bytes& bytes) {
    auto stream = std::make_unique<platform::TMemoryStream>();
    stream->WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream->SetPosition(0);
    return stream;
}

TEST(ZStreamTest, EveryLevelWritesWhatPythonInflatesAndReadsWhatPythonDeflates) {
    const Bytes data = ImageRows(300000);
    // Levels 0..3 are zlib's 0, 1, default and 9: the same bytes as Python's compress at those
    // (stored blocks follow the sizes written, so level 0 is only inflated).
    const char* zlibLevels[] = {"0", "1", "-1", "9"};
    for (int level = 0; level <= 3; ++level) {
        const Bytes deflated = Deflate(data, level, 4099);
        EXPECT_TRUE(Python(kInflate, deflated) == data) << "level " << level;
        if (level == 0)
            continue;
        const std::string compress =
            std::string("import sys, zlib; sys.stdout.buffer.write(zlib.compress("
                        "sys.stdin.buffer.read(), ") +
            zlibLevels[level] + "))";
        EXPECT_TRUE(Python(compress.c_str(), data) == deflated) << "level " << level;
    }

    auto source = StreamOf(Python(kDeflate9, data));
    EXPECT_EQ(InflateAll(*source, 4096), data);
}

TEST(ZStreamTest, NothingWrittenIsACompleteEmptyStream) {
    const Bytes deflated = Deflate({}, 2, 1);
    EXPECT_FALSE(deflated.empty());
    EXPECT_TRUE(Python(kInflate, deflated).empty());
    auto source = StreamOf(deflated);
    EXPECT_TRUE(InflateAll(*source, 100).empty());
}

TEST(ZStreamTest, SourceStandsRightAfterTheDataAndRewindsToWhereItStarted) {
    const Bytes data = ImageRows(200000);
    platform::TMemoryStream file;
    file.WriteBuffer("HEAD", 4);
    {
        TZCompressionStream z(file, 2);
        z.WriteBuffer(data.data(), int64_t(data.size()));
        z.Finish();
    }
    file.WriteBuffer("TAIL", 4);

    file.SetPosition(4);
    TZDecompressionStream z(file);
    Bytes out(data.size() + 10);
    EXPECT_EQ(z.Read(out.data(), int64_t(out.size())), int64_t(data.size()));
    out.resize(data.size());
    EXPECT_EQ(out, data);
    char tail[4];
    file.ReadBuffer(tail, 4);
    EXPECT_EQ(std::string(tail, 4), "TAIL");

    // Rewinding starts at the block, not at the start of the file.
    EXPECT_EQ(z.Seek(0, soBeginning), 0);
    uint8_t first[3];
    z.ReadBuffer(first, 3);
    EXPECT_EQ(Bytes(first, first + 3), Bytes(data.begin(), data.begin() + 3));
}

TEST(ZStreamTest, SeeksSkipForwardRewindOrRefuse) {
    const Bytes data = ImageRows(50000);
    auto source = StreamOf(Deflate(data, 1, 50000));
    TZDecompressionStream z(*source);
    uint8_t b;

    EXPECT_EQ(z.Size(), 50000) << "at position 0 the size inflates everything and rewinds";
    EXPECT_EQ(z.Position(), 0);
    EXPECT_EQ(z.Seek(20000, soBeginning), 20000);
    z.ReadBuffer(&b, 1);
    EXPECT_EQ(b, data[20000]);
    EXPECT_EQ(z.Seek(99, soCurrent), 20100);
    z.ReadBuffer(&b, 1);
    EXPECT_EQ(b, data[20100]);

    EXPECT_THROW(z.Size(), EZDecompressionError);
    EXPECT_THROW(z.SetPosition(z.Position()), EZDecompressionError);
    EXPECT_THROW(z.Seek(-1, soCurrent), EZDecompressionError);
    EXPECT_THROW(z.Seek(10, soEnd), EZDecompressionError);
    EXPECT_THROW(z.Write(&b, 1), EZDecompressionError);

    z.SetPosition(0);
    z.ReadBuffer(&b, 1);
    EXPECT_EQ(b, data[0]);
    EXPECT_EQ(z.Seek(0, soEnd), 50000);
    EXPECT_THROW(z.Seek(1, soCurrent), platform::EReadError) << "skipping past the end";

    platform::TMemoryStream dest;
    TZCompressionStream c(dest, 2);
    c.WriteBuffer(data.data(), 1000);
    EXPECT_EQ(c.Seek(12345, soBeginning), 1000);
    try {
        c.Read(&b, 1);
        FAIL();
    } catch (const EZCompressionError& e) {
        EXPECT_EQ(e.Message(), "Invalid ZStream operation!");
    }
}

TEST(ZStreamTest, OtherStreamMovedBetweenCallsIsPutBack) {
    const Bytes data = ImageRows(150000);
    platform::TMemoryStream dest;
    int flushes = 0;
    {
        TZCompressionStream z(dest, 0);
        z.OnProgress = [&](TCustomZStream* sender) {
            EXPECT_EQ(sender, &z);
            ++flushes;
        };
        z.WriteBuffer(data.data(), 100000);
        dest.SetPosition(0);
        z.WriteBuffer(data.data() + 100000, 50000);
    }
    EXPECT_EQ(flushes, 2);
    const auto* p = static_cast<const uint8_t*>(dest.Memory());
    EXPECT_EQ(Python(kInflate, Bytes(p, p + dest.Size())), data);

    dest.SetPosition(0);
    TZDecompressionStream z(dest);
    Bytes out(data.size());
    z.ReadBuffer(out.data(), 70000);
    dest.SetPosition(5);
    z.ReadBuffer(out.data() + 70000, int64_t(data.size()) - 70000);
    EXPECT_EQ(out, data);
}

TEST(ZStreamTest, TruncatedSourceDeliversWhatItHolds) {
    const Bytes data = ImageRows(100000);
    Bytes deflated = Deflate(data, 2, 100000);
    deflated.resize(deflated.size() / 2);
    auto source = StreamOf(deflated);
    TZDecompressionStream z(*source);
    Bytes out(data.size());
    const int64_t n = z.Read(out.data(), int64_t(out.size()));
    EXPECT_GT(n, 0);
    EXPECT_LT(n, int64_t(data.size()));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + n, data.begin()));
    EXPECT_THROW(z.ReadBuffer(out.data(), 1), platform::EReadError);
}

// A header that asks for a preset dictionary: nothing can be read without it, and asking must
// not loop.
TEST(ZStreamTest, PresetDictionaryIsRefused) {
    const Bytes withDictionary =
        Python("import sys, zlib; c = zlib.compressobj(zdict=b'dictionary words');"
               "sys.stdout.buffer.write(c.compress(b'words words words') + c.flush())",
               {});
    ASSERT_EQ(withDictionary.size() > 2 && (withDictionary[1] & 0x20), true);
    auto source = StreamOf(withDictionary);
    TZDecompressionStream z(*source);
    uint8_t out[64];
    try {
        z.Read(out, 64);
        FAIL();
    } catch (const EZDecompressionError& e) {
        EXPECT_EQ(e.Message(), "need dictionary");
    }
    void* buffer = nullptr;
    int32_t bytes = -1;
    EXPECT_THROW(IEZDecompressBuffer(withDictionary.data(), int32_t(withDictionary.size()), buffer,
                                     bytes, 0),
                 EZDecompressionError);
    EXPECT_EQ(buffer, nullptr);
}

TEST(ZDecompressBufferTest, GrowsToTheExactSizeOrStopsAtTheLimit) {
    const Bytes zeros(3000000, 0);
    const Bytes deflated = Deflate(zeros, 3, 3000000);
    ASSERT_LT(deflated.size(), 10000u);
    struct Case {
        int32_t estimate, limit, expected;
    };
    for (const Case& c : {Case{0, 0, 3000000}, Case{5000000, 0, 3000000}, Case{100, 0, 3000000},
                          Case{0, 4096, 4096}, Case{0, 3000000, 3000000}}) {
        void* out = nullptr;
        int32_t bytes = 0;
        IEZDecompressBuffer(deflated.data(), int32_t(deflated.size()), out, bytes, c.estimate,
                            c.limit);
        ASSERT_EQ(bytes, c.expected) << c.estimate << " " << c.limit;
        EXPECT_EQ(std::memcmp(out, zeros.data(), size_t(bytes)), 0);
        std::free(out);
    }
}

TEST(ZDecompressBufferTest, BadInputRaisesAndLeavesNothing) {
    const Bytes data = ImageRows(20000);
    const Bytes good = Deflate(data, 2, 20000);
    Bytes corrupt = good;
    corrupt[corrupt.size() / 2] ^= 0xFF;
    corrupt[corrupt.size() / 2 + 1] ^= 0x55;
    struct Case {
        const uint8_t* in;
        int32_t inBytes, estimate;
        const char* message;
    };
    const Case cases[] = {
        {good.data(), int32_t(good.size() - 10), 0, "buffer error"},
        {corrupt.data(), int32_t(corrupt.size()), 0, "data error"},
        {data.data(), 100, 0, "incorrect header check"},
        {nullptr, 0, 0, "stream error"},
        {nullptr, 0, 10, "buffer error"},
    };
    for (const Case& c : cases) {
        void* out = reinterpret_cast<void*>(1);
        int32_t bytes = -1;
        try {
            IEZDecompressBuffer(c.in, c.inBytes, out, bytes, c.estimate);
            ADD_FAILURE() << c.message;
        } catch (const EZDecompressionError& e) {
            // zlib's text for a bad header is its data error.
            const std::string want =
                std::strcmp(c.message, "incorrect header check") == 0 ? "data error" : c.message;
            EXPECT_EQ(e.Message(), want);
        }
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(bytes, 0);
    }
}

// zlib's own inflate of a whole block, header and checksum included, in the loop the block
// inflater runs: the output up to the limit, or zlib's text for the error.
std::string ZlibOutcome(const Bytes& in, int32_t limit) {
    Bytes out(limit > 0 ? size_t(limit) : 1 << 20);
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int code;
    while ((code = inflate(&z, Z_NO_FLUSH)) == Z_OK && z.total_out < out.size()) {
    }
    const uLong produced = z.total_out;
    inflateEnd(&z);
    if (code < 0 || code == Z_NEED_DICT)
        return zError(code);
    return std::string(out.begin(), out.begin() + long(produced));
}

std::string BlockOutcome(const Bytes& in, int32_t limit) {
    void* out = nullptr;
    int32_t bytes = 0;
    try {
        IEZDecompressBuffer(in.data(), int32_t(in.size()), out, bytes, 0, limit);
    } catch (const EZDecompressionError& e) {
        return e.Message();
    }
    std::string result(static_cast<const char*>(out), size_t(bytes));
    std::free(out);
    return result;
}

// The block inflater reads the header and the checksum itself: every block cut short in them,
// with a bad checksum, or announcing a dictionary gives what zlib's whole inflate gives, with
// the limit below, at and above the data's length (a block cut in its checksum is whole once
// the limit is reached, as zlib does not read it then).
TEST(ZDecompressBufferTest, WrapperEdgesAnswerAsZlib) {
    const Bytes data = ImageRows(3000);
    const Bytes good = Deflate(data, 2, 3000);
    Bytes badSum = good, badMethod = good, badWindow = good;
    badSum.back() ^= 0x01;
    // Headers whose check passes: method 9; a window of 64 KB.
    badMethod[0] = 0x79;
    badMethod[1] = 0x18;
    badWindow[0] = 0x88;
    badWindow[1] = 0x1C;
    const Bytes withDictionary =
        Python("import sys, zlib; c = zlib.compressobj(zdict=b'dictionary words');"
               "sys.stdout.buffer.write(c.compress(b'words words words') + c.flush())",
               {});
    std::vector<Bytes> inputs = {good, badSum, badMethod, badWindow, withDictionary};
    for (const size_t keep : {size_t(1), size_t(2), size_t(3), good.size() / 2, good.size() - 5,
                              good.size() - 4, good.size() - 3, good.size() - 1})
        inputs.emplace_back(good.begin(), good.begin() + long(keep));
    for (size_t cut = 1; cut <= 5; ++cut)
        inputs.emplace_back(withDictionary.begin(), withDictionary.begin() + long(cut));
    for (const Bytes& in : inputs)
        for (const int32_t limit : {0, 1000, 3000, 4000}) {
            SCOPED_TRACE(testing::Message() << in.size() << " " << limit);
            EXPECT_EQ(BlockOutcome(in, limit), ZlibOutcome(in, limit));
        }
}

// A source that hands out one byte a read: the header, the data and the checksum all arrive
// split across refills of the inflaters' input.
class TOneByteStream : public platform::TMemoryStream {
public:
    int64_t Read(void* buffer, int64_t count) override {
        return TMemoryStream::Read(buffer, std::min<int64_t>(count, 1));
    }
};

TEST(ZStreamTest, WrapperSplitAcrossReadsIsReadWhole) {
    const Bytes data = ImageRows(5000);
    const Bytes good = Deflate(data, 2, 5000);
    Bytes badSum = good;
    badSum.back() ^= 0x80;
    for (const auto& [name, in, message] :
         {std::tuple{"good", good, ""}, std::tuple{"checksum", badSum, "data error"}}) {
        SCOPED_TRACE(name);
        TOneByteStream source;
        source.WriteBuffer(in.data(), int64_t(in.size()));
        source.WriteBuffer("tail", 4);
        for (const bool window : {false, true}) {
            source.SetPosition(0);
            Bytes out(data.size() + 1);
            try {
                if (window) {
                    TZInflateWindow w(source, 0);
                    EXPECT_FALSE(w.Require(int64_t(out.size())));
                    EXPECT_EQ(w.Available(), int64_t(data.size()));
                    EXPECT_TRUE(std::equal(data.begin(), data.end(), w.Data()));
                } else {
                    TZDecompressionStream z(source);
                    EXPECT_EQ(z.Read(out.data(), int64_t(out.size())), int64_t(data.size()));
                    out.pop_back();
                    EXPECT_EQ(out, data);
                    EXPECT_EQ(source.Position(), int64_t(in.size()));
                }
                EXPECT_STREQ(message, "");
            } catch (const EZDecompressionError& e) {
                EXPECT_EQ(e.Message(), message);
            }
        }
    }
}

// The checksum equals zlib's for every length around the block and run sizes, at odd
// addresses, from a continued checksum, with bytes of all 255 (the largest sums) and mixed ones.
TEST(ZAdler32Test, EqualsZlibs) {
    const Bytes mixed = ImageRows(70000);
    const Bytes full(70000, 0xFF);
    for (const Bytes* data : {&mixed, &full})
        for (const size_t length : {0, 1, 31, 32, 33, 95, 5535, 5536, 5537, 5568, 11104, 69990})
            for (const size_t offset : {0, 1, 7})
                for (const uint32_t start : {1u, uint32_t(adler32(1, data->data(), 777))}) {
                    SCOPED_TRACE(testing::Message() << length << " " << offset << " " << start);
                    EXPECT_EQ(IEZAdler32(start, data->data() + offset, length),
                              uint32_t(adler32_z(start, data->data() + offset, length)));
                }
}

// The window inflater parsed in steps of every size: small ones cross its refills, a request
// larger than the window grows it, the limit ends the data, and a request past the end answers
// false with everything that was there at hand.
TEST(ZInflateWindowTest, DeliversTheDataInStepsOfAnySize) {
    const Bytes data = ImageRows(900000);
    auto source = StreamOf(Deflate(data, 2, 900000));
    struct Case {
        int64_t step, limit;
    };
    for (const Case& c :
         {Case{1, 0}, Case{7, 0}, Case{65536, 0}, Case{600000, 0}, Case{4093, 300001}}) {
        SCOPED_TRACE(c.step);
        source->SetPosition(0);
        TZInflateWindow window(*source, c.limit);
        const int64_t expected = c.limit > 0 ? c.limit : int64_t(data.size());
        Bytes out;
        while (window.Require(c.step)) {
            EXPECT_EQ(window.Consumed(), int64_t(out.size()));
            out.insert(out.end(), window.Data(), window.Data() + c.step);
            window.Consume(c.step);
        }
        ASSERT_LT(window.Available(), c.step);
        out.insert(out.end(), window.Data(), window.Data() + window.Available());
        window.Consume(window.Available());
        EXPECT_EQ(window.Consumed(), expected);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin(), data.begin() + expected));
        EXPECT_EQ(int64_t(out.size()), expected);
        window.Finish();
    }
}

// Damage raises zlib's error when the inflater reaches it: a bad header or one that asks for
// a preset dictionary at once, a bad checksum or a missing end of a block longer than the
// window when Finish checks the rest of the block.
TEST(ZInflateWindowTest, DamageRaisesTheDecoderError) {
    const Bytes data = ImageRows(900000);
    const Bytes good = Deflate(data, 2, 900000);
    Bytes badSum = good, truncated = good, badHeader = good;
    badSum.back() ^= 0x01;
    truncated.resize(good.size() - 10);
    badHeader[1] ^= 0x01;
    const Bytes withDictionary =
        Python("import sys, zlib; c = zlib.compressobj(zdict=b'dictionary words');"
               "sys.stdout.buffer.write(c.compress(b'words words words') + c.flush())",
               {});
    for (const auto& [name, bytes, message, atOnce] :
         {std::tuple{"checksum", badSum, "data error", false},
          std::tuple{"truncated", truncated, "buffer error", false},
          std::tuple{"header", badHeader, "data error", true},
          std::tuple{"dictionary", withDictionary, "need dictionary", true}}) {
        SCOPED_TRACE(name);
        auto source = StreamOf(bytes);
        TZInflateWindow window(*source, 0);
        try {
            EXPECT_NE(window.Require(1000), atOnce);
            window.Finish();
            ADD_FAILURE();
        } catch (const EZDecompressionError& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
}

} // namespace
} // namespace imaging
