/*
 * Drives the PCX and DCX readers and writers with files built byte by byte, with their own output
 * and with files exchanged with ImageMagick and Pillow. The fixtures run a codec call on a stream
 * and leave the result in a shared bitmap and parameter record, which the checks then look at.
 * That record is input as well as output: a read replaces the depth fields a later write goes by,
 * so a write that needs another depth must set them first. Pixel values are listed blue, green,
 * red, while palette bytes in a file run red, green, blue.
 */
#include "imaging/support/IOTestSupport.h"

#include "imaging/codecs/pcxfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/zazodedio.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <vector>

using namespace imaging;

namespace {

using test::FileBytes;
using test::WriteFile;

using Bytes = std::vector<uint8_t>;

// Header values for a hand-made file. The tests fill them by position, as in {8, 3, 1, 0, 0, 3, 1,
// 4}, so a reordered field would silently change every such header. The maximum coordinates are
// inclusive: XMin 0 and XMax 3 mean a width of 4.
struct THeaderFields {
    uint8_t Bits = 8, Planes = 1, Encoding = 1;
    uint16_t XMin = 0, YMin = 0, XMax = 0, YMax = 0, BPL = 0, DpiX = 72, DpiY = 72;
};

// Puts each field at its fixed offset in the 128-byte header, 16-bit values low byte first. Bytes
// that are not set stay 0. No field is checked, so the tests can build invalid headers with it as
// well.
Bytes Header(const THeaderFields& s) {
    Bytes h(128, 0);
    h[0] = 10;
    h[1] = 5;
    h[2] = s.Encoding;
    h[3] = s.Bits;
    platform::PutLE<uint16_t>(&h[4], s.XMin);
    platform::PutLE<uint16_t>(&h[6], s.YMin);
    platform::PutLE<uint16_t>(&h[8], s.XMax);
    platform::PutLE<uint16_t>(&h[10], s.YMax);
    platform::PutLE<uint16_t>(&h[12], s.DpiX);
    platform::PutLE<uint16_t>(&h[14], s.DpiY);
    for (int i = 0; i < 16; ++i) { // entry i: red i * 16, green 255 - i, blue i
        h[16 + 3 * i] = uint8_t(i * 16);
        h[17 + 3 * i] = uint8_t(255 - i);
        h[18 + 3 * i] = uint8_t(i);
    }
    h[65] = s.Planes;
    platform::PutLE<uint16_t>(&h[66], s.BPL);
    return h;
}

// Takes the first part by value, so the caller's bytes stay as they were and one beginning can be
// joined to several endings.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The bitmap and the parameters live as long as the test, not just for one call. Tests rely on
// this to see whether a refused file left earlier parameters alone, or to write back what was just
// read.
class PCXTest : public test::ImagingIOTest {
protected:
    // Reads a whole PCX image from bytes; answers the abort flag.
    bool Read(const Bytes& bytes, bool paramsOnly = false) {
        test::ByteStream stream(bytes);
        return Read(stream, paramsOnly);
    }
    // The codec reports failure through the flag that the progress record points to, so the flag
    // has to outlive the call. Passing the stream size tells the reader that the image may use the
    // whole stream.
    bool Read(platform::TStream& stream, bool paramsOnly = false) {
        bool aborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &aborting;
        progress.OnProgress = [this](void*, int32_t percent) { fPercents.push_back(percent); };
        IEReadPCX(stream, fBitmap, fParams, paramsOnly, progress, stream.Size());
        return aborting;
    }
    // Saves with the depth and compression that fParams holds at the time of the call. The bytes
    // are copied out because the stream and its memory end with this function.
    Bytes Write(TIEBitmap& bitmap) {
        platform::TMemoryStream stream;
        bool aborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &aborting;
        IEWritePCX(stream, bitmap, fParams, progress);
        EXPECT_FALSE(aborting);
        const auto* data = static_cast<const uint8_t*>(stream.Memory());
        return Bytes(data, data + stream.Size());
    }
    TIERGBPixel Pixel(int32_t x, int32_t y) { return fBitmap.ReadPixelAsRGB(x, y); }

    TIEBitmap fBitmap;
    TIOParamsVals fParams{nullptr};
    // Reads append to this list and nothing clears it, so a test with two reads sees the reports
    // of both in one sequence.
    std::vector<int32_t> fPercents;
};

// A run is stored as 0xC0 plus its length, followed by the value; a single value below 0xC0 stands
// for itself. A row with an odd number of bytes gets a closing 0, which brings it to an even
// length when decoded.
TEST(PCXEncodeRow, EncodesRunsLiteralsAndThePadOfOddRows) {
    struct Case {
        Bytes Input;
        int32_t Offset, Stride;
        Bytes Expected;
    };
    // Longer than one run can be: the length has six bits, so 100 splits into 0xFF for 63 and 0xE5
    // for the other 37.
    const Bytes hundred(100, 0x21);
    const auto join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The lone 0xC8 needs the prefix 0xC1, since a reader would otherwise take it for a run of 8.
    // Five sevens are an odd row and end in the pad 0, while the hundred equal bytes are even and
    // get none.
    const Case cases[] = {
        {{7, 7, 7, 7, 7}, 0, 1, {0xC5, 7, 0}},
        {{0xC8}, 0, 1, {0xC1, 0xC8, 0}},
        {hundred, 0, 1, {0xFF, 0x21, 0xE5, 0x21}},
        {{1, 2, 0xC0, 0xC0}, 0, 1, {1, 2, 0xC2, 0xC0}},
        // a run ending inside and one ending just past a block of sixteen compared bytes
        {join(Bytes(10, 9), Bytes(10, 8)), 0, 1, {0xCA, 9, 0xCA, 8}},
        {join(Bytes(17, 4), Bytes(2, 5)), 0, 1, {0xD1, 4, 0xC2, 5, 0}},
        // every third byte from the second: 5, 5, 6
        {{0, 5, 0, 0, 5, 0, 0, 6, 0}, 1, 3, {0xC2, 5, 6, 0}},
    };
    for (const Case& c : cases) {
        // Room for the worst case: a prefix for each byte, plus the pad.
        Bytes out(c.Input.size() * 2 + 1);
        // The count is the number of samples to encode, not of bytes to step over: with stride 3
        // the nine input bytes give 3 samples.
        const int32_t count = int32_t(c.Stride == 1 ? c.Input.size() : 3);
        const int32_t n = IEPCXEncodeRow(out.data(), c.Input.data(), count, c.Offset, c.Stride);
        out.resize(size_t(n));
        EXPECT_EQ(out, c.Expected);
    }
}

// Runs continue across plane rows and image rows: 0xC5 0x11 at BPL - 2 fills the last two
// bytes of a plane row and three of the next; 0xC0 consumes two bytes and fills nothing; the
// blue run of row 0 ends in row 1's red plane.
TEST_F(PCXTest, RunsCarryAcrossPlanesAndRows) {
    // With 4 bytes per line, row 0 decodes to red 1, 2, 0x11, 0x11, green 0x11, 0x11, 0x11, 5 and
    // blue 0x30 four times. The run 0xC6 has two bytes left over, which become the first two red
    // values of row 1.
    const Bytes data = {
        1,
        2,
        0xC5,
        0x11,
        /*green*/ 5,
        /*blue*/ 0xC0,
        0x99,
        0xC6,
        0x30, // row 0
        /*red*/ 0xC2,
        0x40,
        /*green*/ 0xC2,
        0x40,
        6,
        7,
        /*blue*/ 0xC4,
        0x50, // row 1
    };
    ASSERT_FALSE(Read(Concat(Header({8, 3, 1, 0, 0, 3, 1, 4}), data)));
    ASSERT_EQ(fBitmap.PixelFormat(), ie24RGB);
    const TIERGBPixel row0[] = {
        {0x30, 0x11, 1}, {0x30, 0x11, 2}, {0x30, 0x11, 0x11}, {0x30, 5, 0x11}};
    const TIERGBPixel row1[] = {
        {0x50, 0x40, 0x30}, {0x50, 0x40, 0x30}, {0x50, 6, 0x40}, {0x50, 7, 0x40}};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(Pixel(x, 0), row0[x]) << x;
        EXPECT_EQ(Pixel(x, 1), row1[x]) << x;
    }
    EXPECT_EQ(fParams.FilePaletteCount(), 0);
    // One report for each row, made from the rows already done: 0 of 2 and 1 of 2.
    EXPECT_EQ(fPercents, (std::vector<int32_t>{0, 50}));
}

TEST_F(PCXTest, ReadsPaletteLayoutsByTheirParameters) {
    // Width 3 through the header palette, both as 4-bit indexes.
    struct Case {
        const char* Name;
        THeaderFields Fields;
        Bytes Data;
        TIERGBPixel Pixels[3];
    };
    // With four planes, each plane gives one bit of the index, the first plane the lowest, and its
    // row takes 2 bytes. In the packed layout the high half of a byte is the left pixel, so 0x3F
    // 0x20 holds the indexes 3, 15 and 2. The expected colours follow from Header's formula: entry
    // 3 is red 48, green 252, blue 3.
    const Case cases[] = {
        // pixel 0 index 1 + 4 = 5, pixel 1 index 2 + 8 = 10, pixel 2 0
        {"4 planes of 1 bit",
         {1, 4, 0, 0, 0, 2, 0, 2},
         {0x80, 0, 0x40, 0, 0x80, 0, 0x40, 0},
         {{5, 250, 80}, {10, 245, 160}, {0, 255, 0}}},
        {"4 bits on one plane",
         {4, 1, 0, 0, 0, 2, 0, 2},
         {0x3F, 0x20},
         {{3, 252, 48}, {15, 240, 240}, {2, 253, 32}}},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(Read(Concat(Header(c.Fields), c.Data))) << c.Name;
        EXPECT_EQ(fParams.BitsPerSample, 4) << c.Name;
        EXPECT_EQ(fParams.SamplesPerPixel, 1) << c.Name;
        ASSERT_EQ(fParams.FilePaletteCount(), 16) << c.Name;
        EXPECT_EQ(fParams.FilePalette[5], (TIERGBPixel{5, 250, 80})) << c.Name;
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(Pixel(x, 0), c.Pixels[x]) << c.Name << " " << x;
    }

    // 1 bit, 1 plane: ie1g with the row bytes as they stand.
    ASSERT_FALSE(Read(Concat(Header({1, 1, 0, 0, 0, 9, 0, 2}), {0xA5, 0x80})));
    EXPECT_EQ(fBitmap.PixelFormat(), ie1g);
    EXPECT_EQ(fBitmap.GetScanline(0)[0], 0xA5);
    // Ten pixels use only the top two bits of the second byte; the mask leaves the padding bits
    // out of the comparison.
    EXPECT_EQ(fBitmap.GetScanline(0)[1] & 0xC0, 0x80);
    EXPECT_EQ(fParams.FilePaletteCount(), 2);
}

// The trailing palette is the 768 bytes after the byte 12 that follows the rows; without that
// byte, the last 768 bytes. A file that ends before them is cut short: the load fails, and the
// rows read show the entries there are.
TEST_F(PCXTest, TrailingPaletteFollowsTheRowsAndMustBeWhole) {
    // Two pixels of index 1, so what shows is palette entry 1. It lies at bytes 4 to 6 of the
    // block below, whose byte 0 is the place of the marker.
    Bytes file = Concat(Header({8, 1, 0, 0, 0, 1, 0, 2}), {0xC2, 0x01});
    Bytes palette(769, 0);
    palette[0] = 0x77; // no marker
    palette[1 + 3] = 10, palette[1 + 4] = 20, palette[1 + 5] = 30;
    ASSERT_FALSE(Read(Concat(file, palette)));
    EXPECT_EQ(Pixel(1, 0), (TIERGBPixel{30, 20, 10}));
    EXPECT_EQ(fParams.FilePaletteCount(), 256);

    Bytes marked = palette;
    marked[0] = 12;
    // Counted from the end of the file, the palette would start three bytes late here. The marker
    // right after the rows is what fixes its start.
    ASSERT_FALSE(Read(Concat(Concat(file, marked), {1, 2, 3}))) << "bytes after the palette";
    EXPECT_EQ(Pixel(1, 0), (TIERGBPixel{30, 20, 10}));
    EXPECT_EQ(fParams.FilePalette[1], (TIERGBPixel{30, 20, 10}));
    EXPECT_EQ(fPercents, (std::vector<int32_t>{0, 0})); // one round a read

    // Cut at 0 only the rows are left, at 1 the marker follows them, and the last cut lacks a
    // single byte of the final entry. Entry 1 ends at byte 6, so it is whole only when more than 6
    // bytes remain.
    for (const size_t cut : {size_t(0), size_t(1), marked.size() - 1}) {
        EXPECT_TRUE(Read(Concat(file, Bytes(marked.begin(), marked.begin() + ptrdiff_t(cut)))))
            << "palette cut at " << cut;
        EXPECT_EQ(Pixel(1, 0), (cut > 6 ? TIERGBPixel{30, 20, 10} : TIERGBPixel{0, 0, 0}));
    }
}

TEST_F(PCXTest, RefusedAndBrokenFiles) {
    // Values that none of the headers below would give. If they are still there after a read, the
    // header was refused before any parameter was stored.
    fParams.Width = 77;
    fParams.PCXVersion = 3;
    struct Case {
        const char* Name;
        Bytes File;
    };
    Bytes badMagic = Header({8, 3, 1, 0, 0, 3, 1, 4});
    badMagic[0] = 11;
    // In the two coordinate cases, XMin 5 stands against XMax 3 and YMin 6 against YMax 1, which
    // would make the size zero or negative.
    const Case refused[] = {
        {"manufacturer", badMagic},
        {"bits", Header({9, 1, 1, 0, 0, 3, 1, 4})},
        {"encoding", Header({8, 3, 2, 0, 0, 3, 1, 4})},
        {"xmax below xmin", Header({8, 3, 1, 5, 0, 3, 1, 4})},
        {"ymax below ymin", Header({8, 3, 1, 0, 6, 3, 1, 4})},
        {"short header", Bytes(100, 10)},
    };
    for (const Case& c : refused) {
        EXPECT_TRUE(Read(c.File)) << c.Name;
        EXPECT_EQ(fParams.Width, 77) << c.Name;
        EXPECT_EQ(fParams.PCXVersion, 3) << c.Name;
    }
    // Data that ends early: rows below are black and the read aborts.
    const Bytes truncated = Concat(Header({8, 3, 1, 0, 0, 1, 2, 2}), {0xC6, 0x80});
    EXPECT_TRUE(Read(truncated));
    // The run 0xC6 fills six bytes, which is exactly row 0: two pixels in three planes of 2 bytes.
    // Rows 1 and 2 get nothing.
    EXPECT_EQ(Pixel(0, 0), (TIERGBPixel{0x80, 0x80, 0x80}));
    EXPECT_EQ(Pixel(1, 2), (TIERGBPixel{0, 0, 0}));
    // A header claiming far more pixels than its data can give aborts before allocating.
    EXPECT_TRUE(Read(Concat(Header({1, 1, 1, 0, 0, 65535, 65535, 2}), {0xFF, 0})));
    // The size is stored before the abort, as 65535 - 0 + 1, but the bitmap does not take it on.
    EXPECT_EQ(fParams.Width, 65536);
    EXPECT_LT(fBitmap.Width(), 65536);
    // A layout it does not decode sets the parameters, then aborts.
    EXPECT_TRUE(Read(Concat(Header({2, 1, 1, 0, 0, 3, 0, 2}), {0, 0})));
    EXPECT_EQ(fParams.BitsPerSample, 2);
}

TEST_F(PCXTest, BytesPerLineBelowTheWidthReadsBlackPixels) {
    // width 4 but BPL 2 (raw): pixels 2 and 3 are past the plane row
    ASSERT_FALSE(Read(Concat(Header({8, 3, 0, 0, 0, 3, 0, 2}), {1, 2, 3, 4, 5, 6})));
    // The plane rows are 1 2, then 3 4, then 5 6, so pixel 1 has red 2, green 4 and blue 6.
    EXPECT_EQ(Pixel(1, 0), (TIERGBPixel{6, 4, 2}));
    EXPECT_EQ(Pixel(3, 0), (TIERGBPixel{0, 0, 0}));
    // The same through the trailing palette, whose entries 1 and 2 are grey and white.
    Bytes palette(769, 0);
    // Entry n starts at byte 1 + 3 * n, so entry 1 is at 4 and entry 2 at 7. Entry 0 stays zero
    // and gives black to the pixels that have no data.
    std::fill(palette.begin() + 4, palette.begin() + 7, 0x80);
    std::fill(palette.begin() + 7, palette.begin() + 10, 0xFF);
    ASSERT_FALSE(Read(Concat(Concat(Header({8, 1, 0, 0, 0, 3, 0, 2}), {1, 2}), palette)));
    EXPECT_EQ(Pixel(0, 0), (TIERGBPixel{0x80, 0x80, 0x80}));
    EXPECT_EQ(Pixel(1, 0), (TIERGBPixel{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Pixel(2, 0), (TIERGBPixel{0, 0, 0}));
    EXPECT_EQ(Pixel(3, 0), (TIERGBPixel{0, 0, 0}));
}

TEST_F(PCXTest, ResolutionZeroGivesTheDefaultsInBothDirections) {
    // Only the horizontal value is 0. The vertical 96 would be usable by itself but is replaced as
    // well, so the two directions never mix a default with a value from the file.
    THeaderFields fields{8, 3, 1, 0, 0, 0, 0, 2, 0, 96};
    ASSERT_FALSE(Read(Concat(Header(fields), {1, 0, 2, 0, 3, 0}), true));
    EXPECT_EQ(fParams.DpiX(), IEDefaultDPIX);
    EXPECT_EQ(fParams.DpiY(), IEDefaultDPIY);
    EXPECT_EQ(fParams.Width, 1);
}

TEST_F(PCXTest, WriterHeadersByDepth) {
    TIEBitmap image;
    // The odd width shows the rounding of the row length to an even number: 3 bytes become 4 at 8
    // bits, 2 bytes stay 2 at 4 bits, and 1 byte becomes 2 at 1 bit.
    image.Allocate(3, 2, ie24RGB);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.WritePixel24(x, y, {uint8_t(x * 40), uint8_t(y * 90), uint8_t(200)});
    struct Case {
        int32_t BitsPerSample, SamplesPerPixel;
        uint8_t Bits, Planes;
        uint16_t BPL, PaletteInfo;
    };
    // The first two numbers are the request, the rest is what the header must say. One bit with
    // three samples falls back to a single plane. The last value is 0 for the 24-bit layouts and 1
    // for those that use a palette.
    const Case cases[] = {
        {8, 3, 8, 3, 4, 0}, {8, 1, 8, 1, 4, 1}, {4, 1, 4, 1, 2, 1},
        {1, 3, 1, 1, 2, 1}, {2, 1, 8, 3, 4, 0}, // a product of 2 writes 24 bits
    };
    for (const Case& c : cases) {
        fParams.BitsPerSample = c.BitsPerSample;
        fParams.SamplesPerPixel = c.SamplesPerPixel;
        const Bytes file = Write(image);
        ASSERT_GE(file.size(), 128u);
        EXPECT_EQ(file[3], c.Bits) << c.BitsPerSample;
        EXPECT_EQ(file[65], c.Planes) << c.BitsPerSample;
        EXPECT_EQ(platform::GetLE<uint16_t>(&file[66]), c.BPL) << c.BitsPerSample;
        EXPECT_EQ(platform::GetLE<uint16_t>(&file[68]), c.PaletteInfo) << c.BitsPerSample;
        // The header stores the last column, so a width of 3 is written as 2.
        EXPECT_EQ(platform::GetLE<uint16_t>(&file[8]), 2);
        // Only the 8-bit single-plane layout ends in a palette: the marker 12 and 256 entries of 3
        // bytes, 769 bytes in all. The size test comes first so that the index below cannot wrap
        // around in a small file.
        const bool trailing = c.Bits == 8 && c.Planes == 1;
        EXPECT_EQ(file.size() >= 128 + 769 && file[file.size() - 769] == 12, trailing)
            << c.BitsPerSample;
        // every layout reads back to the same pixels (these six colours fit every palette but
        // the 1-bit one)
        ASSERT_FALSE(Read(file)) << c.BitsPerSample;
        if (c.Bits != 1) {
            EXPECT_EQ(test::BitmapRGB(fBitmap), test::BitmapRGB(image)) << c.BitsPerSample;
        }
    }
}

TEST_F(PCXTest, TwoColourImagesWriteOneBitDarkerFirst) {
    TIEBitmap image;
    image.Allocate(10, 3, ie24RGB);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x)
            image.WritePixel24(x, y,
                               (x + y) % 3 ? TIERGBPixel{200, 220, 240} : TIERGBPixel{10, 0, 90});
    fParams.BitsPerSample = 1;
    for (const bool compressed : {true, false}) {
        fParams.PCXCompression = compressed;
        const Bytes file = Write(image);
        EXPECT_EQ(file[2], compressed ? 1 : 0);
        // The darker colour takes entry 0 whether or not the rows are compressed. The pixel {10,
        // 0, 90} appears as 90, 0, 10 because the file stores red first.
        EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 22), (Bytes{90, 0, 10, 240, 220, 200}));
        ASSERT_FALSE(Read(file));
        EXPECT_EQ(fParams.FilePalette[0], (TIERGBPixel{10, 0, 90}));
        // The leftmost pixel is the top bit of its byte. In row 1 the dark pixels are those where
        // x + 1 is a multiple of 3, that is x = 2, 5 and 8, and their bits are clear because dark
        // is index 0.
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(bool(fBitmap.GetScanline(1)[x / 8] & (0x80 >> (x % 8))), (x + 1) % 3 != 0);
    }
}

// 1-bit, 8-bit palette and 24-bit three-plane files of both peers read as the peers read them,
// and ours read back by both peers.
TEST_F(PCXTest, ReadsAndWritesWithPeers) {
    const std::string source = Path("source.ppm");
    // The fixed seed keeps the picture the same on each run. A width of 37 is odd and no multiple
    // of 8, so row padding and a partly used last byte are both exercised.
    test::MakeWithImageMagick({"-seed", "4", "-size", "37x21", "plasma:"}, "PPM", source);
    struct Case {
        const char* Name;
        QStringList Options;
        int32_t BitsPerSample, SamplesPerPixel;
    };
    const Case cases[] = {
        {"1 bit", {"-monochrome"}, 1, 1}, // ImageMagick writes black and white as three planes
        {"palette", {"-colors", "200", "-type", "Palette"}, 8, 1},
        {"24 bit", {"-type", "TrueColor"}, 8, 3},
    };
    // Kept in the same order as the cases, since one index picks from both.
    const char* pillowModes[] = {"1", "P", "RGB"};
    int index = 0;
    for (const Case& c : cases) {
        const std::string magick = Path(QString("magick%1.pcx").arg(index));
        test::MakeWithImageMagick(QStringList{QString::fromStdString(source)} << c.Options, "PCX",
                                  magick);
        ASSERT_FALSE(Read(FileBytes(magick))) << c.Name;
        EXPECT_EQ(test::BitmapRGB(fBitmap), test::ImageMagickRGB(magick)) << c.Name;
        const std::string pillow = Path(QString("pillow%1.pcx").arg(index));
        // Makes Pillow's file from ImageMagick's. The one argument replaces both places of %1 in
        // the script, which therefore converts to the mode or, for P, reduces to 200 colours.
        test::RunPeer("/usr/bin/python3",
                      {"-c",
                       QString("import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                               "im = im.convert('%1') if '%1' != 'P' else "
                               "im.quantize(200); im.save(sys.argv[2])")
                           .arg(pillowModes[index]),
                       QString::fromStdString(magick), QString::fromStdString(pillow)});
        ASSERT_FALSE(Read(FileBytes(pillow))) << c.Name;
        EXPECT_EQ(test::BitmapRGB(fBitmap), test::PillowRGB(pillow)) << c.Name;

        // The bitmap now holds the image from Pillow's file, the last one read. The depth fields
        // are set only after that read, because the reader stores its own values in them.
        const QByteArray expected = test::BitmapRGB(fBitmap);
        fParams.BitsPerSample = c.BitsPerSample;
        fParams.SamplesPerPixel = c.SamplesPerPixel;
        const std::string ours = Path(QString("ours%1.pcx").arg(index));
        WriteFile(ours, Write(fBitmap));
        // ImageMagick 6 reads every 1-bit, 1-plane file with set bits black, whatever its
        // palette says (it writes no such files itself); Pillow takes them as white, as we do.
        if (c.BitsPerSample != 1) {
            EXPECT_EQ(test::ImageMagickRGB(ours), expected) << c.Name;
        }
        EXPECT_EQ(test::PillowRGB(ours), expected) << c.Name;
        ++index;
    }
}

// Works on DCX files, which hold whole PCX images behind a 4-byte magic and a table of 32-bit
// offsets that ends with a zero entry. One memory stream is edited in place over several calls,
// and both helpers rewind it first, so its position between calls does not matter.
class DCXTest : public PCXTest {
protected:
    // A one-colour 2 x 1 page whose red byte tells the pages apart.
    void Insert(platform::TMemoryStream& dcx, uint8_t mark, int32_t index,
                bool expectAbort = false) {
        TIEBitmap page;
        page.Allocate(2, 1, ie24RGB);
        page.WritePixel24(0, 0, {0, 0, mark});
        page.WritePixel24(1, 0, {0, 0, mark});
        // Set again for each insertion, since a page read in between may have left another depth
        // in the record.
        fParams.BitsPerSample = 8;
        fParams.SamplesPerPixel = 3;
        fParams.DCXImageIndex = index;
        bool aborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &aborting;
        dcx.SetPosition(0);
        IEWriteDCX(dcx, page, fParams, progress);
        EXPECT_EQ(aborting, expectAbort);
    }
    // Reads page Index of a DCX file from its start; answers the abort flag.
    bool ReadPage(platform::TStream& dcx, int32_t Index) {
        fParams.DCXImageIndex = Index;
        bool aborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &aborting;
        dcx.SetPosition(0);
        IEReadDCX(dcx, fBitmap, fParams, false, progress);
        return aborting;
    }
    // Lists the red byte of each page in file order, which shows the order of the pages in one
    // comparison. The table reader starts at the current position, so the magic is skipped first;
    // ReadPage goes back to the start by itself.
    std::vector<int> Marks(platform::TMemoryStream& dcx) {
        dcx.SetPosition(0);
        dcx.Seek(4, platform::soCurrent);
        const size_t pages = IEReadDCXPageTable(dcx).size();
        std::vector<int> marks;
        for (size_t n = 0; n < pages; ++n) {
            EXPECT_FALSE(ReadPage(dcx, int32_t(n)));
            marks.push_back(Pixel(1, 0).r);
        }
        return marks;
    }
};

TEST_F(DCXTest, InsertsAtTheStartTheMiddleTheEndAndBeyond) {
    platform::TMemoryStream dcx;
    Insert(dcx, 1, 0);
    Insert(dcx, 2, 1);
    EXPECT_EQ(Marks(dcx), (std::vector<int>{1, 2}));
    Insert(dcx, 3, 0);
    // Points into the stream's own buffer, so it is taken after the insertion and not used past
    // the next one, which may move the memory.
    const auto* table = static_cast<const uint8_t*>(dcx.Memory()) + 4;
    EXPECT_EQ(platform::GetLE<uint32_t>(table + 12), 0u); // three offsets and a zero entry
    // The first page starts right behind the magic and four entries, at 4 + 16 = 20. Each
    // insertion lengthens the table, so the pages already there have to move and their offsets
    // change.
    EXPECT_EQ(platform::GetLE<uint32_t>(table), 4u + 4 * 4);
    EXPECT_EQ(Marks(dcx), (std::vector<int>{3, 1, 2}));
    // The order goes from 3, 1, 2 to 3, 1, 4, 2; then 5 is put at the end and 6 in front.
    Insert(dcx, 4, 2);
    Insert(dcx, 5, 99); // beyond the count: appended
    Insert(dcx, 6, -3); // below 0: first
    EXPECT_EQ(Marks(dcx), (std::vector<int>{6, 3, 1, 4, 2, 5}));
    // a page index beyond the count reads the last page and says so
    ReadPage(dcx, 40);
    EXPECT_EQ(fParams.DCXImageIndex, 5);
    EXPECT_EQ(Pixel(0, 0).r, 5);
}

TEST_F(DCXTest, RefusesBrokenTablesAndAFullOne) {
    struct Case {
        const char* Name;
        Bytes File;
    };
    // A table whose first entry is already the closing zero. The next one names offset 12 in a
    // file of 12 bytes, one past its last byte.
    Bytes noPages = {0xB1, 0x68, 0xDE, 0x3A, 0, 0, 0, 0};
    Bytes beyond = {0xB1, 0x68, 0xDE, 0x3A, 12, 0, 0, 0, 0, 0, 0, 0};
    Bytes badMagic = {0xB1, 0x68, 0xDE, 0x3B, 12, 0, 0, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"no pages", noPages}, {"offset at the end", beyond}, {"magic", badMagic}};
    for (const Case& c : cases) {
        test::ByteStream stream(c.File);
        EXPECT_TRUE(ReadPage(stream, 0)) << c.Name;
    }
    // 1023 pages (all the same bytes): another page would need a 1025-entry table.
    platform::TMemoryStream full;
    Insert(full, 7, 0);
    const auto* first = static_cast<const uint8_t*>(full.Memory());
    // With one page the magic and two entries take 12 bytes, so the rest is the bare PCX image.
    const Bytes page(first + 12, first + full.Size());
    Bytes file = {0xB1, 0x68, 0xDE, 0x3A};
    // 1023 offsets and the closing zero make 1024 entries, so the first page starts at 4100.
    const uint32_t tableEnd = 4 + 1024 * 4;
    for (uint32_t n = 0; n < 1023; ++n) {
        file.resize(file.size() + 4);
        platform::PutLE<uint32_t>(&file[file.size() - 4], tableEnd + n * uint32_t(page.size()));
    }
    // The offsets end at byte 4096; growing to 4100 adds the zero entry.
    file.resize(tableEnd, 0);
    for (int n = 0; n < 1023; ++n)
        file = Concat(file, page);
    platform::TMemoryStream dcx;
    dcx.WriteBuffer(file.data(), int64_t(file.size()));
    // A refused insertion must leave the file alone: the size stays the same and the last page,
    // 1022, can still be read.
    Insert(dcx, 8, 5, true);
    EXPECT_EQ(dcx.Size(), int64_t(file.size()));
    EXPECT_FALSE(ReadPage(dcx, 1022));
    EXPECT_EQ(Pixel(0, 0).r, 7);
}

TEST_F(DCXTest, ReadsImageMagickPagesAndImageMagickReadsOurs) {
    const std::string magick = Path("pages.dcx");
    test::MakeWithImageMagick({"-size", "5x4", "xc:red", "xc:lime", "xc:blue"}, "DCX", magick);
    const Bytes file = FileBytes(magick);
    platform::TMemoryStream dcx;
    dcx.WriteBuffer(file.data(), int64_t(file.size()));
    const char* colours[] = {"red", "lime", "blue"};
    for (int n = 0; n < 3; ++n) {
        ASSERT_FALSE(ReadPage(dcx, n));
        EXPECT_EQ(test::BitmapRGB(fBitmap),
                  test::RunPeer("convert-im6.q16", {"-size", "5x4", QString("xc:") + colours[n],
                                                    "-depth", "8", "rgb:-"}));
    }
    // Goes in front of the second page. Its size of 2 x 1 differs from the 5 x 4 of the others, so
    // the list of sizes shows where it landed.
    Insert(dcx, 9, 1);
    const std::string ours = Path("ours.dcx");
    WriteFile(ours, Bytes(static_cast<const uint8_t*>(dcx.Memory()),
                          static_cast<const uint8_t*>(dcx.Memory()) + dcx.Size()));
    EXPECT_EQ(
        test::RunPeer("identify-im6.q16", {"-format", "%wx%h,", QString::fromStdString(ours)}),
        "5x4,2x1,5x4,5x4,");
    // The suffix [1] picks the second page, counted from 0. The length 6 is given because the
    // expected bytes contain zeros, at which a plain C string would end.
    EXPECT_EQ(test::RunPeer("convert-im6.q16",
                            {QString::fromStdString(ours) + "[1]", "-depth", "8", "rgb:-"}),
              QByteArray("\x09\0\0\x09\0\0", 6));
}

// Saves by extension and loads by content through the I/O component, PCX and DCX alike.
TEST_F(PCXTest, TheComponentDetectsLoadsAndSaves) {
    for (const char* name : {"image.pcx", "pages.dcx"}) {
        TZazodEdIO io;
        io.IEBitmap()->Allocate(5, 3, ie24RGB);
        io.IEBitmap()->Fill(0);
        // A single coloured pixel in the last column of the last row, so a shifted, mirrored or
        // shortened image would not compare equal.
        io.IEBitmap()->WritePixel24(4, 2, {10, 20, 30});
        const std::string path = Path(name);
        io.SaveToFile(path);
        ASSERT_FALSE(io.Aborting) << name;
        TZazodEdIO reader;
        reader.LoadFromFileAuto(path);
        ASSERT_FALSE(reader.Aborting) << name;
        EXPECT_EQ(reader.Params().FileType, IEFindFileFormat(path, true)) << name;
        EXPECT_EQ(test::BitmapRGB(*reader.IEBitmap()), test::BitmapRGB(*io.IEBitmap())) << name;
        // Stays empty to show that reading only the parameters allocates no pixels.
        TIEBitmap untouched;
        reader.SetAttachedIEBitmap(&untouched);
        reader.ParamsFromFile(path);
        EXPECT_EQ(reader.Params().Width, 5) << name;
        EXPECT_TRUE(untouched.IsEmpty()) << name;
    }
    // The loop only compares two detections with each other; these two lines tie them to the
    // actual formats.
    EXPECT_EQ(IEFindFileFormat(Path("image.pcx"), true), iefPCX);
    EXPECT_EQ(IEFindFileFormat(Path("pages.dcx"), true), iefDCX);
}

} // namespace
