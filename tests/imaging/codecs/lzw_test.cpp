// The GIF and TIFF LZW coders: round trips, hand-made code streams for the edge cases, and data
// exchanged with Pillow, ImageMagick and libtiff.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/codecs/giflzw.h"
#include "imaging/codecs/tiflzw.h"
#include "imaging/support/IOTestSupport.h"
#include "platform/rtl/Stream.h"

using imaging::GIFLZWCompress;
using imaging::GIFLZWDecompress;
using imaging::TIETIFFLZWDecoderState;
using imaging::TIETIFFLZWEncoderState;
using imaging::TIFFLZWCompress;
using imaging::TIFFLZWDecompress;

namespace {

using Bytes = std::vector<uint8_t>;

// The copy starts at the stream's memory block, not at its current position, so callers need not
// rewind after encoding.
Bytes StreamBytes(platform::TMemoryStream& Stream) {
    const auto* p = static_cast<const uint8_t*>(Stream.Memory());
    return Bytes(p, p + Stream.Size());
}

Bytes ToBytes(const QByteArray& Data) {
    return Bytes(Data.begin(), Data.end());
}

QByteArray ToQ(const Bytes& Data) {
    return QByteArray(reinterpret_cast<const char*>(Data.data()), qsizetype(Data.size()));
}

// A fixed seed gives the same bytes on every platform, since the standard defines the output of
// mt19937, so failures repeat. The range is 0 to 2^Bits - 1, as the coder needs for that code
// size.
Bytes RandomIndexes(size_t Count, int Bits, unsigned Seed) {
    std::mt19937 random(Seed);
    Bytes out(Count);
    // Runs of equal indexes among noise, as real images have.
    for (size_t i = 0; i < Count; ++i)
        out[i] = (random() % 4 == 0 && i > 0) ? out[i - 1] : uint8_t(random() % (1u << Bits));
    return out;
}

// The coder takes height before width, the reverse of this helper. The result begins with the
// minimum code size byte and ends with the 0 byte that closes the sub-blocks.
Bytes GIFEncode(const Bytes& Pixels, int W, int H, bool Interlaced, int Bits) {
    platform::TMemoryStream stream;
    GIFLZWCompress(stream, H, W, Interlaced, Pixels.data(), Bits);
    return StreamBytes(stream);
}

// Packs codes least significant bit first into sub-blocks after the minimum code size byte.
class GIFCodeWriter {
public:
    explicit GIFCodeWriter(int MinCodeSize) : fMin(MinCodeSize) {}
    void Put(int Code, int Width) {
        // A new code goes above the bits still waiting. Codes 4, 1 and 7 at 3 bits make 4 + 8 +
        // 448 = 460 (0x1CC): byte 0xCC goes out and one bit, a 1, stays behind.
        fBits |= uint64_t(Code) << fCount;
        fCount += Width;
        // At most 7 bits remain after this loop, so even a 12-bit code cannot overflow the 64-bit
        // buffer.
        while (fCount >= 8) {
            fData.push_back(uint8_t(fBits));
            fBits >>= 8;
            fCount -= 8;
        }
    }
    Bytes Finish() {
        if (fCount > 0)
            fData.push_back(uint8_t(fBits));
        Bytes out{uint8_t(fMin)};
        // A sub-block's length is a single byte, so the data is cut every 255 bytes. With no codes
        // at all the loop adds nothing and just the terminator follows.
        for (size_t i = 0; i < fData.size(); i += 255) {
            const size_t n = std::min<size_t>(255, fData.size() - i);
            out.push_back(uint8_t(n));
            out.insert(out.end(), fData.begin() + long(i), fData.begin() + long(i + n));
        }
        out.push_back(0);
        return out;
    }

private:
    int fMin;
    uint64_t fBits = 0;
    int fCount = 0;
    Bytes fData;
};

// A one-frame GIF around LZW data, with a gray global table whose entry i is (i, i, i).
Bytes MinimalGIF(int W, int H, int Bits, bool Interlaced, const Bytes& Data) {
    // Sizes are stored low byte first. In the flags byte, 0x80 announces the global table and the
    // low three bits n mean 2^(n+1) entries, so Bits = 4 gives 0xF3 and 16 entries.
    Bytes out{'G',
              'I',
              'F',
              '8',
              '9',
              'a',
              uint8_t(W),
              uint8_t(W >> 8),
              uint8_t(H),
              uint8_t(H >> 8),
              uint8_t(0xF0 | (Bits - 1)),
              0,
              0};
    // The table must hold exactly as many entries as the flags byte announces, or readers would
    // look for the image descriptor at the wrong offset.
    for (int i = 0; i < (1 << Bits); ++i)
        out.insert(out.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    // The image descriptor places the frame at 0, 0. Its flags carry just the interlace bit, so
    // there is no local table and the LZW data follows at once.
    out.insert(out.end(), {0x2C, 0, 0, 0, 0, uint8_t(W), uint8_t(W >> 8), uint8_t(H),
                           uint8_t(H >> 8), uint8_t(Interlaced ? 0x40 : 0)});
    out.insert(out.end(), Data.begin(), Data.end());
    out.push_back(0x3B);
    return out;
}

// The offset of the first frame's LZW data in a GIF file, and whether the frame is interlaced.
size_t FirstFrameData(const Bytes& Gif, bool* Interlaced = nullptr) {
    // The 6-byte signature and the 7-byte screen descriptor come first; byte 10 holds the global
    // table flags. With n = 7 in the low bits the table takes 3 << 8 = 768 bytes.
    size_t p = 13;
    if (Gif[10] & 0x80)
        p += 3u << ((Gif[10] & 7) + 1);
    // Extension blocks may precede the frame. Each is an introducer, a label and length-prefixed
    // sub-blocks up to a 0 byte. Using at() makes a malformed file throw here instead of running
    // past the end.
    while (Gif.at(p) == 0x21) {
        p += 2;
        while (Gif.at(p) != 0)
            p += Gif[p] + 1u;
        ++p;
    }
    EXPECT_EQ(Gif.at(p), 0x2C);
    const uint8_t flags = Gif[p + 9];
    // The descriptor is 10 bytes: the 0x2C mark, four 16-bit numbers and the flags. After it, and
    // after a local table if there is one, comes the minimum code size byte, where GIFDecode must
    // start.
    p += 10;
    if (Interlaced)
        *Interlaced = flags & 0x40;
    if (flags & 0x80)
        p += 3u << ((flags & 7) + 1);
    return p;
}

Bytes PillowIndexes(const Bytes& Gif) {
    return ToBytes(test::RunPeer("/usr/bin/python3",
                                 {"-c", "import sys, io\nfrom PIL import Image\n"
                                        "im = Image.open(io.BytesIO(sys.stdin.buffer.read()))\n"
                                        "sys.stdout.buffer.write(im.tobytes())"},
                                 ToQ(Gif)));
}

// Position is where the decoder left the stream, which is how the tests tell accepted data from
// refused data.
struct DecodeResult {
    Bytes Pixels;
    int64_t Position;
};

// Offset must point at the minimum code size byte. The pixels start as 0xEE so that one the
// decoder leaves unwritten does not pass for index 0.
DecodeResult GIFDecode(const Bytes& Data, int W, int H, bool Interlaced, size_t Offset = 0) {
    test::ByteStream stream(Data);
    stream.SetPosition(int64_t(Offset));
    DecodeResult result{Bytes(size_t(W) * size_t(H), 0xEE), 0};
    GIFLZWDecompress(stream, H, W, Interlaced, result.Pixels.data());
    result.Position = stream.Position();
    return result;
}

} // namespace

TEST(GIFLZW, RoundTripsEveryCodeSizeAndOrder) {
    // The sizes reach the edges: a single pixel, 5 interlaced rows where the first three passes
    // hold one row each, and 1.5 million noisy pixels, far more than one 4096-entry table can
    // serve.
    struct Case {
        int W, H, Bits;
        bool Interlaced;
    } cases[] = {{1, 1, 1, false},     {7, 5, 1, true},  {33, 17, 3, false},    {64, 48, 4, true},
                 {300, 200, 8, false}, {1, 10, 8, true}, {1500, 1000, 8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " bits " << c.Bits);
        const Bytes pixels = RandomIndexes(size_t(c.W) * size_t(c.H), c.Bits, unsigned(c.W));
        Bytes data = GIFEncode(pixels, c.W, c.H, c.Interlaced, c.Bits);
        // GIF has no minimum code size below 2, so 1-bit images are coded with 2.
        EXPECT_EQ(data[0], std::max(c.Bits, 2));
        // The extra byte stands for what follows the frame in a file. A decoder that reads one
        // byte too many would end at data.size() and fail the position check.
        data.push_back(0x3B);
        const DecodeResult decoded = GIFDecode(data, c.W, c.H, c.Interlaced);
        EXPECT_EQ(decoded.Pixels, pixels);
        // Success leaves the stream after the 0 byte ending the data.
        EXPECT_EQ(decoded.Position, int64_t(data.size() - 1));
    }
}

TEST(GIFLZW, InterlacedRowsComeInPassOrder) {
    Bytes rows(10);
    for (int i = 0; i < 10; ++i)
        rows[size_t(i)] = uint8_t(i);
    // Coded interlaced, read plainly: the rows appear in the order they were stored.
    const DecodeResult plain = GIFDecode(GIFEncode(rows, 1, 10, true, 4), 1, 10, false);
    // The passes take every 8th row from 0 (0, 8), every 8th from 4 (4), every 4th from 2 (2, 6)
    // and every 2nd from 1 (1, 3, 5, 7, 9). With one pixel per row, each value is its own row
    // number.
    EXPECT_EQ(plain.Pixels, (Bytes{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
}

TEST(GIFLZW, ExcessIndexesAreDropped) {
    const Bytes pixels = RandomIndexes(16 * 16, 8, 7);
    const Bytes data = GIFEncode(pixels, 16, 16, false, 8);
    // The data codes 256 indexes but the output has room for 160, so the decoder must stop storing
    // in the middle of the data.
    const DecodeResult decoded = GIFDecode(data, 16, 10, false);
    EXPECT_EQ(decoded.Pixels, Bytes(pixels.begin(), pixels.begin() + 160));
}

TEST(GIFLZW, RefusedDataPutsTheStreamBack) {
    const Bytes good = GIFEncode(RandomIndexes(64, 2, 1), 8, 8, false, 2);
    // Both copies differ from valid data in the first byte alone, so a refusal can come from
    // nothing but the minimum code size.
    Bytes sizeOne = good, sizeTen = good;
    sizeOne[0] = 1;
    sizeTen[0] = 10;
    // Clear, then a code far above the next free code (6).
    GIFCodeWriter above(2);
    // With size 2, code 4 clears and 5 ends. The literal 1 comes first after the clear and adds no
    // entry, so 6 is still the next free code when 7 arrives. Code 6 itself would be legal there,
    // as the previous string plus its own first index.
    above.Put(4, 3);
    above.Put(1, 3);
    above.Put(7, 3);
    above.Put(5, 3);
    const Bytes aboveData = above.Finish();
    for (const Bytes* data : std::initializer_list<const Bytes*>{&sizeOne, &sizeTen, &aboveData}) {
        // A leading byte makes the data start at 1, so going back to the start of the data can be
        // told from rewinding the stream to 0.
        Bytes framed{0x2C};
        framed.insert(framed.end(), data->begin(), data->end());
        EXPECT_EQ(GIFDecode(framed, 8, 8, false, 1).Position, 1);
    }
}

TEST(GIFLZW, FirstCodeWithoutStringIsIndexZero) {
    // Clear, then code 6 (the next free code, naming nothing yet), a literal, end.
    GIFCodeWriter writer(2);
    writer.Put(4, 3);
    // No previous string exists right after a clear, so code 6 cannot be built from one. The
    // expected output counts it as a single index 0, and decoding goes on with the literal 3.
    writer.Put(6, 3);
    writer.Put(3, 3);
    writer.Put(5, 3);
    EXPECT_EQ(GIFDecode(writer.Finish(), 2, 1, false).Pixels, (Bytes{0, 3}));
}

TEST(GIFLZW, FullTableWithoutClearKeepsDecodingAtTwelveBits) {
    // Literal codes only: each after the first adds one entry, until the table holds 4096;
    // then more literals at 12 bits, as encoders that defer the clear write them.
    GIFCodeWriter writer(2);
    writer.Put(4, 3);
    // These two follow the decoder's own count: codes 4 and 5 are reserved, so entries start at 6
    // and codes at 3 bits.
    int width = 3, nextFree = 6;
    Bytes expected;
    for (int i = 0; i < 4200; ++i) {
        const int literal = (i * 7 + i / 3) % 4;
        writer.Put(literal, width);
        expected.push_back(uint8_t(literal));
        // The first literal adds no entry. Afterwards the width grows once the next free code no
        // longer fits: i = 2 brings it to 8, so i = 3 is the first literal at 4 bits. At 4096 the
        // count stops and the width stays 12.
        if (i > 0 && nextFree < 4096 && ++nextFree == (1 << width) && width < 12)
            ++width;
    }
    // The table is full after i = 4090, which leaves 109 literals coded against a full table.
    // Without this check a shorter loop would pass and no longer test that case.
    ASSERT_EQ(nextFree, 4096);
    writer.Put(5, 12);
    const DecodeResult decoded = GIFDecode(writer.Finish(), 4200, 1, false);
    EXPECT_EQ(decoded.Pixels, expected);
}

TEST(GIFLZW, PeerFramesDecodeToPillowIndexes) {
    const Bytes pixels = RandomIndexes(200 * 150, 8, 3);
    for (const char* interlace : {"False", "True"}) {
        const Bytes pillowGif = ToBytes(test::RunPeer(
            "/usr/bin/python3",
            {"-c", QString("import sys\nfrom PIL import Image\n"
                           "im = Image.frombytes('P', (200, 150), sys.stdin.buffer.read())\n"
                           "im.putpalette([v for i in range(256) for v in (i, i, i)])\n"
                           "im.save(sys.stdout.buffer, 'GIF', optimize=False, interlace=%1)")
                       .arg(interlace)},
            ToQ(pixels)));
        bool interlaced = false;
        const size_t at = FirstFrameData(pillowGif, &interlaced);
        // If the writer had ignored the interlace option, the second round would just repeat the
        // first, so the flag in the file is checked before decoding.
        EXPECT_EQ(interlaced, std::string(interlace) == "True");
        // The reference is what Pillow reads back from the same file, not the input pixels, so the
        // result does not depend on how the writer ordered its palette.
        EXPECT_EQ(GIFDecode(pillowGif, 200, 150, interlaced, at).Pixels, PillowIndexes(pillowGif));
    }
    const Bytes magickGif =
        ToBytes(test::RunPeer("convert-im6.q16", {"-seed", "5", "-size", "320x240",
                                                  "plasma:fractal", "-colors", "200", "gif:-"}));
    EXPECT_EQ(GIFDecode(magickGif, 320, 240, false, FirstFrameData(magickGif)).Pixels,
              PillowIndexes(magickGif));
}

TEST(GIFLZW, OurFramesReadByPillowAndImageMagick) {
    struct Case {
        int W, H, Bits;
        bool Interlaced;
    } cases[] = {{2, 2, 1, false}, {123, 77, 4, true}, {640, 480, 8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.W);
        const Bytes pixels = RandomIndexes(size_t(c.W) * size_t(c.H), c.Bits, 11);
        // The color table follows the pixel depth, while the LZW minimum size follows the coder:
        // the 1-bit case pairs a 2-entry table with a minimum code size of 2.
        const Bytes gif = MinimalGIF(c.W, c.H, std::max(c.Bits, 1), c.Interlaced,
                                     GIFEncode(pixels, c.W, c.H, c.Interlaced, c.Bits));
        EXPECT_EQ(PillowIndexes(gif), pixels);
        // Table entry i is the gray (i, i, i), so ImageMagick's 8-bit gray samples equal the
        // indexes and compare directly.
        EXPECT_EQ(
            ToBytes(test::RunPeer("convert-im6.q16", {"gif:-", "-depth", "8", "gray:-"}, ToQ(gif))),
            pixels);
    }
}

namespace {

// One state, null before the first call, runs through all the rows, so they form a single code
// stream. The closing call with nil data ends that stream and must leave the state null. The last
// row may be shorter than Row.
Bytes TIFFEncodeRows(const Bytes& Data, size_t Row) {
    platform::TMemoryStream stream;
    TIETIFFLZWEncoderState* state = nullptr;
    for (size_t i = 0; i < Data.size(); i += Row)
        TIFFLZWCompress(Data.data() + i, int64_t(std::min(Row, Data.size() - i)), stream, state);
    TIFFLZWCompress(nullptr, 0, stream, state);
    EXPECT_EQ(state, nullptr);
    return StreamBytes(stream);
}

// Decodes Rows rows of Row bytes; a nil answer ends the list early.
std::vector<Bytes> TIFFDecodeRows(const Bytes& Source, int Row, int Rows, int FillOrder = 1) {
    std::vector<Bytes> out;
    TIETIFFLZWDecoderState* state = nullptr;
    // An empty strip still needs a source address: nil asks to free the state.
    const uint8_t* source = Source.empty() ? reinterpret_cast<const uint8_t*>("") : Source.data();
    for (int r = 0; r < Rows; ++r) {
        // Each call passes the whole source again; the state remembers how far decoding has got.
        // The row is copied out at once, before another call is made with that state.
        const uint8_t* row =
            TIFFLZWDecompress(source, int64_t(Source.size()), Row, state, FillOrder);
        if (!row)
            break;
        out.emplace_back(row, row + Row);
    }
    // This call runs after an early end too, so the state is released on both paths out of the
    // loop.
    EXPECT_EQ(TIFFLZWDecompress(nullptr, 0, Row, state, FillOrder), nullptr);
    EXPECT_EQ(state, nullptr);
    return out;
}

Bytes Join(const std::vector<Bytes>& Rows) {
    Bytes out;
    for (const Bytes& row : Rows)
        out.insert(out.end(), row.begin(), row.end());
    return out;
}

// Packs codes most significant bit first.
class TIFFCodeWriter {
public:
    void Put(int Code, int Width) {
        // Older bits move up and the new code enters below, the reverse of the GIF writer. Bits
        // already written are not masked off; the cast to uint8_t drops them. Code 256 at 9 bits
        // gives byte 0x80 and leaves a single 0 bit.
        fBits = (fBits << Width) | uint64_t(Code);
        fCount += Width;
        while (fCount >= 8) {
            fCount -= 8;
            fData.push_back(uint8_t(fBits >> fCount));
        }
    }
    Bytes Finish() {
        // The leftover bits move to the top of the last byte, with zeros below: 3 waiting bits are
        // shifted up by 5.
        if (fCount > 0)
            fData.push_back(uint8_t(fBits << (8 - fCount)));
        return fData;
    }

private:
    uint64_t fBits = 0;
    int fCount = 0;
    Bytes fData;
};

// The values climb by 3 every 7 bytes and wrap at 256, giving short runs of two or three equal
// bytes; the extra 5 at every 13th byte breaks the pattern.
Bytes Gradient(size_t Count) {
    Bytes out(Count);
    for (size_t i = 0; i < Count; ++i)
        out[i] = uint8_t((i * 3) / 7 + (i % 13 == 0 ? 5 : 0));
    return out;
}

} // namespace

TEST(TIFFLZW, RoundTripsRowByRow) {
    const Bytes same(1000, 0x5A);
    const Bytes coded = TIFFEncodeRows(same, 1000);
    // The data starts with the 9-bit clear code 256.
    EXPECT_EQ(coded[0], 0x80);
    // In 9 bits, 256 is a 1 and eight 0s: the first byte is 0x80 and the last 0 is the top bit of
    // the second. Packing from the least significant bit would give 0x00 first.
    EXPECT_EQ(coded[1] & 0x80, 0);
    EXPECT_EQ(Join(TIFFDecodeRows(coded, 1000, 1)), same);

    // Each data size is a whole multiple of its row, so the division below yields the exact row
    // count, for example 180000 / 900 = 200.
    struct Case {
        Bytes Data;
        int Row;
    } cases[] = {{RandomIndexes(64 * 1000, 8, 5), 1000},
                 {Gradient(300 * 3 * 200), 900},
                 {RandomIndexes(7, 8, 9), 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Data.size());
        const Bytes code = TIFFEncodeRows(c.Data, size_t(c.Row));
        EXPECT_EQ(Join(TIFFDecodeRows(code, c.Row, int(c.Data.size()) / c.Row)), c.Data);
        // Fill order 2: the same codes from bit-reversed bytes.
        Bytes reversed = code;
        for (uint8_t& b : reversed) {
            uint8_t r = 0;
            // Bit k moves to bit 7 - k, so the leading 0x80 of the clear code becomes 0x01.
            for (int bit = 0; bit < 8; ++bit)
                r |= uint8_t(((b >> bit) & 1) << (7 - bit));
            b = r;
        }
        EXPECT_EQ(Join(TIFFDecodeRows(reversed, c.Row, int(c.Data.size()) / c.Row, 2)), c.Data);
    }
}

TEST(TIFFLZW, EncoderWritesInPiecesOf254Bytes) {
    class CountingStream : public platform::TMemoryStream {
    public:
        // Records the largest single write and passes the data on unchanged, so the same stream
        // can still be decoded afterwards.
        int64_t Write(const void* Buffer, int64_t Count) override {
            Largest = std::max(Largest, Count);
            return TMemoryStream::Write(Buffer, Count);
        }
        int64_t Largest = 0;
    } stream;
    const Bytes data = RandomIndexes(50000, 8, 2);
    TIETIFFLZWEncoderState* state = nullptr;
    TIFFLZWCompress(data.data(), int64_t(data.size()), stream, state);
    TIFFLZWCompress(nullptr, 0, stream, state);
    // Equality checks both sides: no write is larger than 254, and at least one is that large. The
    // round trip below shows that the remainder was written as well.
    EXPECT_EQ(stream.Largest, 254);
    EXPECT_EQ(Join(TIFFDecodeRows(StreamBytes(stream), 50000, 1)), data);
}

TEST(TIFFLZW, BadOrShortDataIsHandledInsideTheSource) {
    // Literal codes without a clear: the table overflows past 4096 entries.
    TIFFCodeWriter overflow;
    overflow.Put(256, 9);
    // 256 clears and 257 ends, so entries start at 258.
    int width = 9, nextFree = 258;
    for (int i = 0; i < 4000; ++i) {
        overflow.Put(i % 200, width);
        // TIFF widens one code earlier than GIF: at 511, not 512. The count gets there at i = 253,
        // so i = 254 is the first literal at 10 bits.
        if (i > 0 && ++nextFree == (1 << width) - 1 && width < 12)
            ++width;
    }
    // The count reaches 4096 at i = 3838, before the 4000-byte row is full, so the call must
    // answer nil and no row comes out.
    EXPECT_LT(TIFFDecodeRows(overflow.Finish(), 4000, 1).size(), 1u);

    // A code above the next free code.
    TIFFCodeWriter above;
    above.Put(256, 9);
    // The literal 65 adds no entry, so the next free code is still 258 and 300 names nothing. The
    // row asks for two bytes, which forces the decoder to take that code.
    above.Put(65, 9);
    above.Put(300, 9);
    EXPECT_TRUE(TIFFDecodeRows(above.Finish(), 2, 1).empty());

    // Truncated data: what decodes comes out, the rest of the row is zero, nothing is read
    // past the source (the sanitizer checks the last).
    const Bytes data = RandomIndexes(5000, 8, 4);
    const Bytes code = TIFFEncodeRows(data, 5000);
    // 0 bytes is the empty strip, 1 byte is less than one 9-bit code, and 3 bytes hold the clear
    // code, one literal and 6 spare bits.
    for (size_t keep : {size_t(0), size_t(1), size_t(3), code.size() / 2, code.size() - 1}) {
        const Bytes part(code.begin(), code.begin() + long(keep));
        const Bytes row = Join(TIFFDecodeRows(part, 5000, 1));
        ASSERT_EQ(row.size(), 5000u);
        // Counts the bytes that match the original; from the first difference on, everything must
        // be zero. An original byte that happens to be 0 after the cut only lengthens the match
        // and does not upset the check.
        size_t same = 0;
        while (same < row.size() && row[same] == data[same])
            ++same;
        EXPECT_TRUE(
            std::all_of(row.begin() + long(same), row.end(), [](uint8_t b) { return b == 0; }));
    }
}

class TIFFLZWPeers : public test::ImagingIOTest {};

TEST_F(TIFFLZWPeers, LibtiffStripsDecodeAndOurStripReadsBack) {
    const std::string plain = Path("plain.tif");
    test::MakeWithImageMagick({"-seed", "3", "-size", "97x61", "plasma:fractal", "-depth", "8",
                               "-compress", "none", "-define", "tiff:rows-per-strip=16"},
                              "TIFF", plain);
    // The reference comes from the uncompressed file, so no LZW decoder has a part in it.
    const Bytes pixels = ToBytes(test::ImageMagickRGB(plain));
    for (const QString fill : {"msb2lsb", "lsb2msb"}) {
        SCOPED_TRACE(fill.toStdString());
        const std::string lzw = Path("lzw-" + fill + ".tif");
        test::RunPeer("tiffcp", {"-c", "lzw", "-f", fill, "-r", "16", QString::fromStdString(plain),
                                 QString::fromStdString(lzw)});
        // Strip offsets and byte counts as Pillow reads them from the tags.
        const QStringList strips =
            QString(
                test::RunPeer("/usr/bin/python3", {"-c",
                                                   "import sys\nfrom PIL import Image\n"
                                                   "im = Image.open(sys.argv[1])\n"
                                                   "print(*im.tag_v2[273]); print(*im.tag_v2[279])",
                                                   QString::fromStdString(lzw)}))
                .split('\n');
        // The first printed line holds the strip offsets (tag 273), the second the byte counts
        // (tag 279), in the same strip order.
        const QStringList offsets = strips[0].split(' '), counts = strips[1].split(' ');
        QFile file(QString::fromStdString(lzw));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const Bytes all = ToBytes(file.readAll());
        Bytes decoded;
        const int row = 97 * 3;
        for (qsizetype s = 0; s < offsets.size(); ++s) {
            const auto at = all.begin() + offsets[s].toLong();
            const Bytes strip(at, at + counts[s].toLong());
            // The 61 rows do not divide by 16: strips 0 to 2 hold 16 rows and strip 3 holds 61 -
            // 48 = 13.
            const int rows = std::min(16, 61 - int(s) * 16);
            // Each strip is a code stream of its own, so each gets a fresh decoder state from
            // TIFFDecodeRows.
            const Bytes got = Join(TIFFDecodeRows(strip, row, rows, fill == "lsb2msb" ? 2 : 1));
            decoded.insert(decoded.end(), got.begin(), got.end());
        }
        EXPECT_EQ(decoded, pixels);
    }

    // Ours in a one-strip gray TIFF, decoded by libtiff.
    const int w = 700, h = 300;
    const Bytes gray = RandomIndexes(size_t(w) * h, 8, 8);
    const Bytes strip = TIFFEncodeRows(gray, w);
    Bytes tiff{'I', 'I', 42, 0, 8, 0, 0, 0};
    // The strip follows the 8-byte header, the 2-byte entry count, nine 12-byte entries and the
    // 4-byte link to the next directory, which makes 122. Adding an entry means changing the 9
    // here and in the count below.
    const uint32_t dataAt = 8 + 2 + 9 * 12 + 4;
    auto put16 = [&](uint32_t v) { tiff.insert(tiff.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        put16(tag);
        put16(type);
        put32(1);
        // Type 3 is a 16-bit value; it fills the first half of the 4-byte field and needs two
        // bytes of padding to keep the entry at 12 bytes.
        type == 3 ? (put16(value), put16(0)) : put32(value);
    };
    put16(9);
    // Entries must stand in ascending tag order. Compression 5 is LZW, photometric 1 makes 0 black
    // so that the samples come back unchanged, and rows per strip equal to h makes a single strip.
    entry(256, 3, w);
    entry(257, 3, h);
    entry(258, 3, 8);
    entry(259, 3, 5);
    entry(262, 3, 1);
    entry(273, 4, dataAt);
    entry(277, 3, 1);
    entry(278, 3, h);
    entry(279, 4, uint32_t(strip.size()));
    put32(0);
    tiff.insert(tiff.end(), strip.begin(), strip.end());
    const std::string ours = Path("ours.tif");
    QFile out(QString::fromStdString(ours));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(ToQ(tiff));
    // Closing flushes the buffered bytes to disk before the other programs open the file.
    out.close();
    const QByteArray dump = test::RunPeer("tiffinfo", {"-D", QString::fromStdString(ours)});
    // The shortened word matches both "Error" and "error" in the output; -D makes tiffinfo decode
    // the image data, not just list the tags.
    EXPECT_FALSE(dump.contains("rror"));
    EXPECT_EQ(ToBytes(test::RunPeer("convert-im6.q16",
                                    {QString::fromStdString(ours), "-depth", "8", "gray:-"})),
              gray);
}
