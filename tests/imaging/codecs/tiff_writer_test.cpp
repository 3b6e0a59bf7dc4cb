// The TIFF writer: pages written by us and read back by libtiff's tools and ImageMagick, the
// directory layout as tiffdump shows it, page insertion, and failing streams.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "imaging/codecs/tiffilt.h"
#include "imaging/codecs/tiffilt_strips.h"
#include "imaging/codecs/zazodedio_cmyk.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap.h"
#include "imaging/io/zazodedio.h"
#include "imaging/support/IOTestSupport.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

using test::FileBytes;

using Bytes = std::vector<uint8_t>;
using Maker = std::function<std::unique_ptr<TIEBitmap>()>;

// The odd sizes exercise row padding: 37 pixels take 4 full bytes and 5 bits at 1 bit per pixel,
// and 18 and a half bytes at 4 bits. A page has 37 * 23 = 851 pixels.
constexpr int32_t kW = 37, kH = 23;

// The casts wrap modulo 256: at x = 36, y = 22 the first channel is 36 * 7 + 22 = 274, stored as
// 18. The jumps this makes are fine for lossless pages, which must return every byte.
std::unique_ptr<TIEBitmap> Colors() {
    auto b = std::make_unique<TIEBitmap>(kW, kH, ie24RGB);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            b->WritePixel24(x, y, {uint8_t(x * 7 + y), uint8_t(y * 11), uint8_t(x * y)});
    return b;
}

// Smooth colours for the lossy JPEG pages.
std::unique_ptr<TIEBitmap> Smooth() {
    // The channels reach at most 60 + 72 = 132 and 90 + 66 = 156, so nothing wraps and neighbours
    // differ by 3 at most. A wrap would be a hard edge, and JPEG's error there could pass the
    // small tolerances used with this page.
    auto b = std::make_unique<TIEBitmap>(kW, kH, ie24RGB);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            b->WritePixel24(x, y, {uint8_t(60 + x * 2), uint8_t(90 + y * 3), uint8_t(150)});
    return b;
}

// Colors() with an alpha ramp. The highest alpha is 36 * 6 + 22 = 238, so the ramp doesn't wrap
// and no pixel reaches 255; Full is cleared after the writes to agree with that.
std::unique_ptr<TIEBitmap> WithAlpha() {
    auto b = Colors();
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            b->WriteAlpha(x, y, uint8_t(x * 6 + y));
    b->EnsureAlphaChannel()->Full = false;
    return b;
}

// Count must be 1 to 6, the length of kColors: 0 would divide by zero and more would read past the
// table. Colours come in runs of three pixels and move on by one each row; with Count = 6, x = 10,
// y = 4 picks entry (3 + 4) % 6 = 1.
std::unique_ptr<TIEBitmap> FewColors(int32_t Count) {
    static const TIERGBPixel kColors[] = {{0, 0, 255},   {0, 255, 0},   {255, 0, 0},
                                          {10, 200, 30}, {90, 90, 200}, {255, 255, 255}};
    auto b = std::make_unique<TIEBitmap>(kW, kH, ie24RGB);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            b->WritePixel24(x, y, kColors[(x / 3 + y) % Count]);
    return b;
}

std::unique_ptr<TIEBitmap> GrayColors() {
    auto b = std::make_unique<TIEBitmap>(kW, kH, ie24RGB);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            // At most 36 * 5 + 22 * 3 = 246, so the ramp doesn't wrap. Three equal channels let a
            // gray page be compared exactly with its RGB source.
            const auto v = uint8_t(x * 5 + y * 3);
            b->WritePixel24(x, y, {v, v, v});
        }
    return b;
}

// An ie1g pixel: 1 (white) or 0, first pixel in the most significant bit.
void SetBit(TIEBitmap& Bitmap, int32_t X, int32_t Y, bool White) {
    // Changes one bit and leaves the other seven pixels of the byte alone. X = 10 lands in byte 1
    // with mask 0x80 >> 2 = 0x20.
    uint8_t& byte = Bitmap.GetScanline(Y)[X >> 3];
    const auto bit = uint8_t(0x80 >> (X & 7));
    byte = White ? byte | bit : byte & ~bit;
}

// Blocks 4 wide and 3 high give the fax coders runs to encode, and about one in nine of the
// remaining pixels is turned black to break the runs up. The fixed seed makes the same page on
// every call, so a failure can be repeated.
std::unique_ptr<TIEBitmap> Bilevel() {
    auto b = std::make_unique<TIEBitmap>(kW, kH, ie1g);
    std::mt19937 random(7);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            SetBit(*b, x, y, !((x / 4 + y / 3) % 3 == 0 || random() % 9 == 0));
    return b;
}

// Pixels use indexes from First up to at most First + Entries - 1. Palette(10, 30) uses 30 to 39,
// which don't fit 4 bits, so a 4-bit page has to renumber them.
std::unique_ptr<TIEBitmap> Palette(int32_t Entries, int32_t First = 0) {
    auto b = std::make_unique<TIEBitmap>(kW, kH, ie8p);
    // All 256 entries are set, whatever Entries is. 13 is odd, so i * 13 modulo 256 differs for
    // each i, and a wrong index shows up as a wrong colour.
    for (int32_t i = 0; i < 256; ++i)
        b->SetPaletteColor(i, {uint8_t(i * 13), uint8_t(255 - i * 5), uint8_t(i * 71)});
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            b->WritePixel8(x, y, uint8_t(First + (x + 3 * y) % Entries));
    return b;
}

std::unique_ptr<TIEBitmap> Gray8() {
    auto b = std::make_unique<TIEBitmap>(kW, kH, ie8g);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            b->WritePixel8(x, y, uint8_t(x * 6 + y));
    return b;
}

// Levels that survive 4 bits and 8 bits exactly.
std::unique_ptr<TIEBitmap> Gray16() {
    // 17 * 257 is 0x1111, so level n is stored as the hex digit n four times: 10 gives 0xAAAA,
    // which is 0xAA in 8 bits and 0xA in 4. Reducing the depth therefore loses nothing and the
    // comparison can be exact.
    auto b = std::make_unique<TIEBitmap>(kW, kH, ie16g);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            b->WritePixel16(x, y, uint16_t(((x + y) % 16) * 17 * 257));
    return b;
}

// The target is created in Format first and ConvertCopyFrom then fills it from Make's page, which
// is freed on return.
std::unique_ptr<TIEBitmap> Converted(TIEPixelFormat Format, const Maker& Make) {
    auto source = Make();
    auto b = std::make_unique<TIEBitmap>(kW, kH, Format);
    b->ConvertCopyFrom(source.get());
    return b;
}

// tiffinfo decoding every strip: its messages (libtiff's warnings and errors).
std::string TiffinfoMessages(const std::string& Path) {
    // The listing on standard output is dropped and standard error is the result. Callers compare
    // it with an empty string, so a mere warning from libtiff fails a page just as an error does.
    QProcess p;
    p.start("tiffinfo", {"-D", QString::fromStdString(Path)});
    p.waitForFinished(60000);
    return p.readAllStandardError().toStdString();
}

// Fixture for the tests that call IEWriteTIFF directly. Its Write makes one single-page file, and
// the tests then hand the path to outside tools or parse the bytes themselves.
class TIFFWriter : public test::ImagingIOTest {
protected:
    // Writes Bitmap to a new file with the parameters Setup gives; answers the path.
    std::string Write(TIEBitmap& Bitmap, const std::function<void(TIOParamsVals&)>& Setup,
                      const QString& Name = "page.tif") {
        // The resolution is set before Setup runs, so a test can still override it. Calls without
        // a Name reuse page.tif, so a page has to be read before the next one is written.
        TIOParamsVals params(nullptr);
        params.SetDpiX(150);
        params.SetDpiY(150);
        Setup(params);
        const std::string path = Path(Name);
        platform::TFileStream file(path, platform::fmCreate);
        // The writer reports failure through this flag, so it has to outlive the call. The result
        // is the number of pages in the file, 1 for a new one. The stream is closed when this
        // function returns, before a caller opens the path.
        bool aborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &aborting;
        EXPECT_EQ(IEWriteTIFF(file, false, &Bitmap, params, progress), 1);
        EXPECT_FALSE(aborting);
        return path;
    }
};

// One page of the matrix: the source, the parameters asked of the writer, and how closely the page
// read back must match. The cases are positional, so a new field belongs at the end, with a
// default that keeps the existing cases valid.
struct MatrixCase {
    const char* Name;
    Maker Make;
    // Compression is the writer's own code, not the value of tag 259: as the case names show, 5 is
    // LZW, 7 JPEG, 8 PackBits and 9 Deflate. Photometric is a parameter too; the Lab test asks for
    // 7 and finds 8 in the file.
    int32_t Bits, Samples, Photometric, Compression;
    // How ImageMagick's RGB must compare: the source's colours (exactly or within Tolerance),
    // or the bilevel page of them (black and white).
    int32_t Tolerance = 0;
    bool AsBilevel = false;
    int32_t FillOrder = 1;
    uint8_t JPEGColorSpace = 2;
};

std::vector<MatrixCase> Matrix() {
    const Maker colors = Colors, bilevel = Bilevel;
    // Cases that stop early keep the defaults, so they must match exactly. "two colours as
    // bilevel" reads as 1 bit, 1 sample, photometric 2, compression 0, tolerance 0, compared as
    // bilevel. The alpha cases still ask for 3 samples; the alpha comes from the source bitmap.
    std::vector<MatrixCase> cases = {
        {"rgb none", colors, 8, 3, 2, 0},
        {"rgb packbits", colors, 8, 3, 2, 8},
        {"rgb lzw predictor", colors, 8, 3, 2, 5},
        {"rgb deflate", colors, 8, 3, 2, 9},
        {"rgb alpha none", WithAlpha, 8, 3, 2, 0},
        {"rgb alpha lzw", WithAlpha, 8, 3, 2, 5},
        {"rgb alpha packbits", WithAlpha, 8, 3, 2, 8},
        {"two colours as bilevel", [] { return FewColors(2); }, 1, 1, 2, 0, 0, true},
        {"many colours as bilevel", GrayColors, 1, 1, 2, 5, 0, true},
        {"palette 8 bits", [] { return FewColors(6); }, 8, 1, 3, 0},
        {"palette 4 bits lzw", [] { return FewColors(6); }, 4, 1, 3, 5},
        {"gray from rgb", GrayColors, 8, 1, 1, 8},
        {"gray from rgb 16 bits", GrayColors, 16, 1, 1, 9},
        {"ie8p 8 bits", [] { return Palette(200); }, 8, 1, 3, 0},
        {"ie8p 4 bits", [] { return Palette(16); }, 4, 1, 3, 8},
        {"ie8p 4 bits, indexes beyond", [] { return Palette(10, 30); }, 4, 1, 3, 0},
        {"ie8g 8 bits", Gray8, 8, 1, 1, 0},
        {"ie8g 16 bits", Gray8, 16, 1, 1, 5},
        {"ie16g 16 bits", Gray16, 16, 1, 1, 0},
        {"ie16g 8 bits", Gray16, 8, 1, 1, 9},
        {"ie16g 4 bits", Gray16, 4, 1, 1, 8},
        {"ie8g as rgb", Gray8, 8, 3, 2, 5},
        {"ie32RGB", [] { return Converted(ie32RGB, Colors); }, 8, 3, 2, 5},
        {"ie1g none", bilevel, 1, 1, 1, 0},
        {"ie1g lzw", bilevel, 1, 1, 1, 5},
        {"ie1g modified huffman", bilevel, 1, 1, 0, 1},
        {"ie1g group 3 1d", bilevel, 1, 1, 0, 2},
        {"ie1g group 3 2d", bilevel, 1, 1, 0, 3},
        {"ie1g group 4", bilevel, 1, 1, 0, 4},
    };
    // The four fax codes again with the bits of each byte in the other order. The pixels expected
    // are the same, since a reader has to undo the order named in the file.
    for (int32_t code = 1; code <= 4; ++code)
        cases.push_back({"fax fill order 2", bilevel, 1, 1, 0, code, 0, false, 2});
    // JPEG is lossy, so these allow 3 levels per channel. The last number is the JPEG colour
    // space: 2 gives YCbCr, while 0 and 4 are both expected to give RGB.
    cases.push_back({"jpeg ycbcr", Smooth, 8, 3, 2, 7, 3, false, 1, 2});
    cases.push_back({"jpeg rgb", Smooth, 8, 3, 2, 7, 3, false, 1, 0});
    cases.push_back({"jpeg rgb from 4", Smooth, 8, 3, 2, 7, 3, false, 1, 4});
    return cases;
}

// The bytes a reader should return. For bilevel cases the source goes through the library's own
// ie1g conversion, so the test checks that the writer makes the same choice of black and white,
// not whether that choice is a good one.
QByteArray ExpectedRGB(TIEBitmap& Source, bool AsBilevel) {
    QByteArray rgb = test::BitmapRGB(Source);
    if (!AsBilevel)
        return rgb;
    // The darker of the colours becomes black; with many colours, the ie1g conversion.
    TIEBitmap bilevel(Source.Width(), Source.Height(), ie1g);
    bilevel.ConvertCopyFrom(&Source);
    return test::BitmapRGB(bilevel);
}

TEST_F(TIFFWriter, PagesReadBackByLibtiffAndImageMagick) {
    for (const MatrixCase& c : Matrix()) {
        SCOPED_TRACE(c.Name);
        auto source = c.Make();
        const std::string path = Write(*source, [&](TIOParamsVals& p) {
            p.BitsPerSample = c.Bits;
            p.SamplesPerPixel = c.Samples;
            p.TIFFPhotometric = uint8_t(c.Photometric);
            p.TIFFCompression = uint8_t(c.Compression);
            p.TIFFFillOrder = c.FillOrder;
            p.TIFFJPEGColorSpace = c.JPEGColorSpace;
            p.TIFFJPEGQuality = 95;
        });
        EXPECT_EQ(TiffinfoMessages(path), "");
        const QByteArray expected = ExpectedRGB(*source, c.AsBilevel);
        const QByteArray read = test::ImageMagickRGB(path);
        // The loop below indexes both arrays by the size of the first, so a difference in size has
        // to end the test here.
        ASSERT_EQ(read.size(), expected.size());
        // The largest difference over all bytes is kept and checked once, so a bad page gives one
        // failure instead of thousands. The casts matter: where char is signed, 0xFF would count
        // as -1.
        int32_t worst = 0;
        for (qsizetype i = 0; i < read.size(); ++i)
            worst = std::max(worst, std::abs(uint8_t(read[i]) - uint8_t(expected[i])));
        EXPECT_LE(worst, c.Tolerance);
        // Alpha is compared exactly, value by value in row order: i = 40 is x = 40 % 37 = 3, y =
        // 40 / 37 = 1. The matrix's WithAlpha cases use codes 0, 5 and 8.
        if (source->HasAlphaChannel() && c.Compression != 9) {
            const QByteArray alpha = test::RunPeerAlpha(path);
            ASSERT_EQ(alpha.size(), kW * kH);
            for (int32_t i = 0; i < kW * kH; ++i)
                ASSERT_EQ(uint8_t(alpha[i]), source->ReadAlpha(i % kW, i / kW)) << i;
        }
    }
}

// Deflate pages at each of the writer's levels (and a value outside them, which takes the
// default): read back exactly by libtiff without a message, ImageMagick and Pillow, their strip
// a zlib stream whose header names the level class the level belongs to (0 fastest, 2 default,
// 3 best).
TEST_F(TIFFWriter, DeflateLevelsReadBackByPeers) {
    auto colors = Colors();
    const QByteArray expected = test::BitmapRGB(*colors);
    struct Case {
        int32_t Level, HeaderClass;
    };
    // The writer's levels are not zlib's numbers: 0 is expected to give class 0, 1 class 2 and 2
    // class 3. 7 lies outside them and must give class 2, the same as level 1.
    for (const Case& c : {Case{0, 0}, Case{1, 2}, Case{2, 3}, Case{7, 2}}) {
        SCOPED_TRACE(c.Level);
        const std::string path = Write(*colors, [&](TIOParamsVals& p) {
            p.TIFFCompression = 9;
            p.TIFFDeflateLevel = c.Level;
        });
        EXPECT_EQ(TiffinfoMessages(path), "");
        EXPECT_TRUE(test::ImageMagickRGB(path) == expected);
        EXPECT_TRUE(test::PillowRGB(path) == expected);
        const QString dump =
            QString::fromUtf8(test::RunPeer("tiffdump", {QString::fromStdString(path)}));
        // tiffdump prints a value as count<value>, so the 1< in the pattern also demands a single
        // strip. The number between the angle brackets is the strip's place in the file: 1<8>
        // gives 8.
        const qsizetype at = dump.indexOf("StripOffsets (273) LONG (4) 1<");
        ASSERT_GE(at, 0);
        const uint32_t strip = dump.mid(dump.indexOf('<', at) + 1).section('>', 0, 0).toUInt();
        const Bytes file = FileBytes(path);
        // Both bytes of the zlib header must lie inside the file before they are read.
        ASSERT_LT(strip + 1, file.size());
        // The low four bits of the first byte name the method, and the top two bits of the second
        // give the level class. For the common header 78 9C that is 8 and 0x9C >> 6 = 2.
        EXPECT_EQ(file[strip] & 0x0F, 8); // deflate
        EXPECT_EQ(file[strip + 1] >> 6, c.HeaderClass);
    }
    // A strip past 2 MiB whose noise deflates to more than the output's 256 KB block: the rows
    // gather in a block of their own and the deflated strip goes to the file in one write.
    TIEBitmap noise(1000, 800, ie24RGB);
    // A linear congruential generator whose unsigned overflow is intended. The top byte is taken
    // because the low bits of such a generator repeat after short periods, which Deflate would
    // compress. The page holds 1000 * 800 * 3 = 2,400,000 bytes, above the 2,097,152 of 2 MiB.
    uint32_t r = 1;
    for (int32_t y = 0; y < noise.Height(); ++y)
        for (int32_t x = 0; x < noise.Width() * 3; ++x) {
            r = r * 1103515245u + 12345u;
            noise.GetScanline(y)[x] = uint8_t(r >> 24);
        }
    const std::string path = Write(noise, [](TIOParamsVals& p) { p.TIFFCompression = 9; });
    EXPECT_EQ(TiffinfoMessages(path), "");
    EXPECT_TRUE(test::ImageMagickRGB(path) == test::BitmapRGB(noise));
}

} // namespace

// CMYK, Lab and 48-bit pages by their stored samples as ImageMagick reads them.
TEST_F(TIFFWriter, StoredSamplesOfCMYKLabAnd48BitPages) {
    auto colors = Colors();
    // Tightly packed CMYK, 4 bytes per pixel and no row padding, as IERGBToCMYKRow gives it. It is
    // the reference for the pages made from RGB and the pixel data of the ieCMYK bitmap further
    // down.
    std::vector<uint8_t> stored(size_t(kW) * kH * 4);
    for (int32_t y = 0; y < kH; ++y)
        IERGBToCMYKRow(colors->Pixel24Address(0, y), stored.data() + size_t(y) * kW * 4, kW);
    // The file holds ink amounts, the complement of the library's bytes: a stored 255 is expected
    // as ink 0.
    QByteArray inks;
    for (uint8_t v : stored)
        inks.append(char(255 - v));
    // Gives the page's raw samples, 8 bits each, on standard output. Asking for cmyk avoids a
    // conversion to RGB, which would hide a wrong ink.
    const auto samples = [](const std::string& Path, const QString& Format) {
        return test::RunPeer("convert-im6.q16",
                             {QString::fromStdString(Path), "-depth", "8", Format + ":-"});
    };
    struct Case {
        const char* Name;
        int32_t Compression;
        uint8_t JPEGColorSpace;
        int32_t Tolerance;
    };
    // JPEG uses colour space 3 for the four inks and, even at quality 100, may differ by 6; the
    // other two must be exact.
    for (const Case& c : {Case{"none", 0, 2, 0}, Case{"lzw", 5, 2, 0}, Case{"jpeg", 7, 3, 6}}) {
        SCOPED_TRACE(c.Name);
        const std::string path = Write(*colors, [&](TIOParamsVals& p) {
            p.TIFFPhotometric = 5;
            p.SamplesPerPixel = 4;
            p.TIFFCompression = uint8_t(c.Compression);
            p.TIFFJPEGColorSpace = c.JPEGColorSpace;
            p.TIFFJPEGQuality = 100;
        });
        EXPECT_EQ(TiffinfoMessages(path), "");
        const QByteArray read = samples(path, "cmyk");
        ASSERT_EQ(read.size(), inks.size());
        int32_t worst = 0;
        for (qsizetype i = 0; i < read.size(); ++i)
            worst = std::max(worst, std::abs(uint8_t(read[i]) - uint8_t(inks[i])));
        EXPECT_LE(worst, c.Tolerance);
    }

    // ieCMYK keeps its bytes, inverted to ink amounts.
    TIEBitmap cmyk(kW, kH, ieCMYK);
    for (int32_t y = 0; y < kH; ++y)
        std::memcpy(cmyk.GetScanline(y), stored.data() + size_t(y) * kW * 4, size_t(kW) * 4);
    EXPECT_EQ(samples(Write(cmyk, [](TIOParamsVals& p) { p.TIFFCompression = 8; }), "cmyk"), inks);

    // Lab: 8-bit CIELab samples of the colours (one strip, uncompressed), back to colours
    // within a bound (ImageMagick takes another white point).
    const std::string lab = Write(*colors, [](TIOParamsVals& p) { p.TIFFPhotometric = 7; });
    EXPECT_EQ(TiffinfoMessages(lab), "");
    const Bytes file = FileBytes(lab);
    const QString dump =
        QString::fromUtf8(test::RunPeer("tiffdump", {QString::fromStdString(lab)}));
    // The parameter 7 becomes 8 in the file, the TIFF value for CIELab.
    EXPECT_TRUE(dump.contains("Photometric (262) SHORT (3) 1<8>"));
    const qsizetype at = dump.indexOf("StripOffsets (273) LONG (4) 1<");
    ASSERT_GE(at, 0);
    const uint32_t strip = dump.mid(dump.indexOf('<', at) + 1).section('>', 0, 0).toUInt();
    // One strip of 37 * 23 * 3 = 2,553 bytes must fit in the file before the loop reads it
    // directly. The size_t cast keeps the sum from wrapping in 32 bits.
    ASSERT_LE(strip + size_t(kW) * kH * 3, file.size());
    for (int32_t i = 0; i < kW * kH; ++i) {
        const TCIELab want = IERGB2CIELab(colors->ReadPixel24(i % kW, i / kW));
        const uint8_t* got = file.data() + strip + 3 * i;
        // L is unsigned while a and b are signed bytes: 0xF6 means -10. Without the int8_t casts
        // the negative values would be read as large positive ones.
        ASSERT_EQ((TCIELab{got[0], int8_t(got[1]), int8_t(got[2])}), want) << i;
    }
    const QByteArray rgb = test::ImageMagickRGB(lab), expected = test::BitmapRGB(*colors);
    ASSERT_EQ(rgb.size(), expected.size());
    for (qsizetype i = 0; i < rgb.size(); ++i)
        ASSERT_LE(std::abs(uint8_t(rgb[i]) - uint8_t(expected[i])), 48) << i;

    // ieRGB48: the 16-bit samples as they are.
    TIEBitmap wide(kW, kH, ieRGB48);
    // The expected samples with the low byte first, so 0x1234 is appended as 34 12. That matches
    // the LSB order asked of ImageMagick below.
    QByteArray words;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            // The largest values are 36 * 1771 + 22 = 63,778, 22 * 2851 = 62,722 and 36 * 22 * 77
            // = 60,984, so all fit 16 bits. The low bytes vary too, so a page cut to 8 bits per
            // sample would not compare equal.
            const std::array<uint16_t, 3> v = {uint16_t(x * 1771 + y), uint16_t(y * 2851),
                                               uint16_t(x * y * 77)};
            wide.WritePixel48(x, y, v);
            for (uint16_t w : v)
                words.append(char(w & 0xFF)).append(char(w >> 8));
        }
    const std::string path48 = Write(wide, [](TIOParamsVals& p) { p.TIFFCompression = 9; });
    EXPECT_EQ(TiffinfoMessages(path48), "");
    EXPECT_EQ(test::RunPeer("convert-im6.q16", {QString::fromStdString(path48), "-depth", "16",
                                                "-endian", "LSB", "rgb:-"}),
              words);
}

// JPEG pages carry 8-bit samples whatever the bitmap holds; the old-style form points at the
// whole JPEG stream and starts its strip at the start of scan.
TEST_F(TIFFWriter, JPEGPagesDescribeTheirData) {
    auto smooth = Smooth();
    // Samples and Photometric are what the file must say, not what is asked for: the setup below
    // requests 3 samples of 8 bits in each case. Colour space 1 has to turn that into one gray
    // sample.
    struct Case {
        const char* Name;
        Maker Make;
        uint8_t Compression, JPEGColorSpace;
        int32_t Samples, Photometric;
    };
    for (const Case& c : {Case{"gray", Smooth, 7, 1, 1, 1}, Case{"bilevel", Bilevel, 7, 1, 1, 1},
                          Case{"48 bits", [] { return Converted(ieRGB48, Smooth); }, 7, 2, 3, 6},
                          Case{"old style", Smooth, 6, 2, 3, 6}}) {
        SCOPED_TRACE(c.Name);
        auto source = c.Make();
        TIOParamsVals params(nullptr);
        const std::string path = Write(*source, [&](TIOParamsVals& p) {
            p.TIFFCompression = c.Compression;
            p.TIFFJPEGColorSpace = c.JPEGColorSpace;
            p.BitsPerSample = 8;
            p.SamplesPerPixel = 3;
            p.TIFFJPEGQuality = 100;
        });
        const QString dump =
            QString::fromUtf8(test::RunPeer("tiffdump", {QString::fromStdString(path)}));
        EXPECT_TRUE(dump.contains(QString("SamplesPerPixel (277) SHORT (3) 1<%1>").arg(c.Samples)))
            << dump.toStdString();
        EXPECT_TRUE(dump.contains(QString("Photometric (262) SHORT (3) 1<%1>").arg(c.Photometric)));
        // The pattern stops after the first 8 because the tag has one value per sample: 1<8> for
        // gray but 3<8 8 8> for colour.
        EXPECT_TRUE(dump.contains(QString("BitsPerSample (258) SHORT (3) %1<8").arg(c.Samples)));
        if (c.Compression == 7) {
            EXPECT_EQ(TiffinfoMessages(path), "");
        }
        // Old-style pages: the JPEG stream the page points at, read as a JPEG file.
        std::string pixels = path;
        if (c.Compression == 6) {
            const QString dumped = dump;
            // Reads the first number in angle brackets after Tag. The tag number belongs in the
            // search text: JPEGInterchangeFormat alone is also the start of
            // JPEGInterchangeFormatLength.
            const auto value = [&](const char* Tag) {
                const qsizetype at = dumped.indexOf(Tag);
                return dumped.mid(dumped.indexOf('<', at) + 1).section('>', 0, 0).toUInt();
            };
            const uint32_t start = value("JPEGInterchangeFormat (513)");
            const uint32_t size = value("JPEGInterchangeFormatLength (514)");
            const uint32_t strip = value("StripOffsets (273)");
            const uint32_t bytes = value("StripByteCounts (279)");
            const Bytes file = FileBytes(path);
            // The copy below takes size bytes from start, so the whole stream must lie inside the
            // file.
            ASSERT_LE(size_t(start) + size, file.size());
            // FF DA is the JPEG start of scan marker. The strip is the tail of the same stream, so
            // both must end at the same byte, as the sum below checks.
            EXPECT_EQ(file[strip], 0xFF);
            EXPECT_EQ(file[strip + 1], 0xDA);
            EXPECT_EQ(strip + bytes, start + size);
            EXPECT_TRUE(dumped.contains("YCbCrSubsampling (530) SHORT (3) 2<2 2>"));
            EXPECT_TRUE(dumped.contains("JPEGProcessingMode (512) SHORT (3) 1<1>"));
            // From here the comparison reads the extracted stream instead of the TIFF page. The
            // QFile closes at the end of this block, which puts the data on disk before
            // ImageMagick opens it.
            pixels = Path("stream.jpg");
            QFile jpeg(QString::fromStdString(pixels));
            ASSERT_TRUE(jpeg.open(QIODevice::WriteOnly));
            jpeg.write(reinterpret_cast<const char*>(file.data()) + start, size);
        }
        const QByteArray rgb = test::ImageMagickRGB(pixels);
        const QByteArray expected = test::BitmapRGB(*source);
        ASSERT_EQ(rgb.size(), expected.size());
        int32_t worst = 0;
        for (qsizetype i = 0; i < rgb.size(); i += 3) {
            // Gray pages: against the source's luma.
            for (int32_t k = 0; k < 3; ++k) {
                int32_t want = uint8_t(expected[i + k]);
                // A gray page comes back with three equal channels, each compared with the rounded
                // luma. Source bytes 60, 90, 150 give 17.94 + 52.83 + 17.1 + 0.5 = 88.37, so 88.
                if (c.Samples == 1)
                    want = int32_t(0.299 * uint8_t(expected[i]) + 0.587 * uint8_t(expected[i + 1]) +
                                   0.114 * uint8_t(expected[i + 2]) + 0.5);
                worst = std::max(worst, std::abs(uint8_t(rgb[i + k]) - want));
            }
        }
        EXPECT_LE(worst, 3);
    }
}

namespace {

// One IFD with its place in the file and the offset of the next, 0 at the end of the chain. Find
// returns the first match or nullptr; the pointer goes into Entries, so the Directory has to
// outlive it.
struct Directory {
    std::vector<TTIFFEntry> Entries;
    uint32_t Offset = 0;
    int64_t Next = 0;
    const TTIFFEntry* Find(uint16_t Tag) const {
        for (const TTIFFEntry& e : Entries)
            if (e.Tag == Tag)
                return &e;
        return nullptr;
    }
};

// The IFD chain of a file, read by the directory layer.
std::vector<Directory> Directories(const Bytes& File) {
    test::ByteStream stream(File);
    std::vector<Directory> chain;
    // The header's bytes 4 to 7 hold the offset of the first IFD, read as little-endian. File must
    // have at least those 8 bytes.
    int64_t offset = platform::GetLE32(File.data() + 4);
    // The limit of 10 ends the walk on a chain that loops, and no test here builds more than four
    // pages.
    while (offset != 0 && chain.size() < 10) {
        TTIFFDirectory dir;
        dir.Stream = &stream;
        Directory d;
        d.Offset = uint32_t(offset);
        EXPECT_TRUE(dir.ReadIFD(offset, &d.Next));
        d.Entries = dir.Entries;
        chain.push_back(d);
        offset = d.Next;
    }
    return chain;
}

} // namespace

// The directory as written: sorted tags, even offsets, short values in the entry, the strip
// layout and the tags of fax pages.
TEST_F(TIFFWriter, DirectoryLayout) {
    auto image = std::make_unique<TIEBitmap>(800, 700, ie24RGB);
    image->Fill(0);
    Bytes iptcBlock;
    // Length is captured by value because the returned function runs after withIPTC has ended. It
    // also saves the list into iptcBlock, so the test knows the exact bytes expected once Write
    // has returned.
    const auto withIPTC = [&](int32_t Length) {
        return [&, Length](TIOParamsVals& p) {
            p.IPTCInfoList.AddBufferItem(2, 120, std::string(size_t(Length), 'x').data(), Length);
            p.IPTCInfoList.SaveToBuffer(iptcBlock, false);
        };
    };
    struct Case {
        const char* Name;
        std::function<void(TIOParamsVals&)> Setup;
        uint16_t Tag, Type;
        uint32_t Count;
        std::string Bytes; // the value's bytes (in the entry or at its offset)
    };
    // Three characters are expected with count 3 and no terminator, while five take a terminator
    // and count 6. Page number 0 is followed by FF FF for the second short. The IPTC cases leave
    // count and bytes empty because both come from iptcBlock later.
    const std::vector<Case> cases = {
        {"3 characters", [](TIOParamsVals& p) { p.TIFFPageName = "abc"; }, 285, 2, 3, "abc"},
        {"5 characters", [](TIOParamsVals& p) { p.TIFFPageName = "abcde"; }, 285, 2, 6,
         std::string("abcde\0", 6)},
        {"page number", [](TIOParamsVals& p) { p.TIFFPageNumber = 0; }, 297, 3, 2,
         std::string("\0\0\xFF\xFF", 4)},
        {"iptc 4n", withIPTC(8), 33723, 4, 0, ""},
        {"iptc 4n + 1", withIPTC(9), 33723, 4, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        iptcBlock.clear();
        const Bytes file = FileBytes(Write(*image, c.Setup));
        const std::vector<Directory> chain = Directories(file);
        ASSERT_EQ(chain.size(), 1u);
        const Directory& d = chain[0];
        EXPECT_EQ(d.Offset % 2, 0u);
        for (size_t i = 1; i < d.Entries.size(); ++i)
            EXPECT_LT(d.Entries[i - 1].Tag, d.Entries[i].Tag);
        // An entry has room for 4 bytes; anything longer is stored elsewhere and Value is its
        // offset, which TIFF wants on an even address.
        for (const TTIFFEntry& e : d.Entries)
            if (uint64_t(e.Count) * IETIFFTypeSize(e.Type) > 4) {
                EXPECT_EQ(e.Value % 2, 0u) << e.Tag;
            }
        const TTIFFEntry* e = d.Find(c.Tag);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Type, c.Type);
        std::string expected = c.Bytes;
        uint32_t count = c.Count;
        if (c.Tag == 33723) {
            // The block is stored as 4-byte longs, rounded up and padded with zeros: 13 bytes
            // would give (13 + 3) / 4 = 4 longs, 16 bytes.
            count = uint32_t((iptcBlock.size() + 3) / 4);
            expected.assign(iptcBlock.begin(), iptcBlock.end());
            expected.resize(count * 4, '\0');
        }
        EXPECT_EQ(e->Count, count);
        // Up to 4 bytes are compared inside the entry itself, and longer values at the file offset
        // the entry holds.
        const std::string got =
            expected.size() <= 4
                ? std::string(reinterpret_cast<const char*>(e->Raw), expected.size())
                : std::string(file.begin() + e->Value, file.begin() + e->Value + expected.size());
        EXPECT_EQ(got, expected);
        // 700 rows of 2,400 bytes: three strips of 233 rows and one of 1.
        ASSERT_TRUE(d.Find(278));
        EXPECT_EQ(d.Find(278)->Value, 233u);
        ASSERT_EQ(d.Find(273)->Count, 4u);
        EXPECT_EQ(d.Find(279)->Count, 4u);
        // Four longs take 16 bytes, so the entry holds the offset of the list. The first count is
        // 233 * 2400 = 559,200, and the fourth, 12 bytes on, is the single row left after 3 * 233
        // = 699.
        const uint32_t counts = d.Find(279)->Value;
        EXPECT_EQ(platform::GetLE32(file.data() + counts), 233u * 2400);
        EXPECT_EQ(platform::GetLE32(file.data() + counts + 12), 2400u);
    }

    // Rows per strip: about 512 KB per strip; JPEG and Deflate in one strip.
    EXPECT_EQ(IETIFFRowsPerStrip(4000, 18000, tiffNone), 29);
    EXPECT_EQ(IETIFFRowsPerStrip(4000, 17100, tiffLZW), 30);
    EXPECT_EQ(IETIFFRowsPerStrip(3, 2000000, tiffPackBits), 3);
    EXPECT_EQ(IETIFFRowsPerStrip(4000, 18000, tiffDeflate), 4000);
    EXPECT_EQ(IETIFFRowsPerStrip(4000, 18000, tiffJPEG), 4000);

    // One sample of 8 bits takes no JPEG: a gray page is written uncompressed.
    auto gray = Gray8();
    const Directory plain = Directories(FileBytes(Write(*gray, [](TIOParamsVals& p) {
        p.BitsPerSample = 8;
        p.SamplesPerPixel = 1;
        p.TIFFCompression = 7;
    })))[0];
    // Tag 259 must say 1, no compression, although JPEG was asked for. A short sits in the first
    // two bytes of the entry, so it is read from Raw.
    EXPECT_EQ(platform::GetLE16(plain.Find(259)->Raw), 1);
    EXPECT_EQ(platform::GetLE16(plain.Find(262)->Raw), 1);

    // A Group 4 page.
    auto bilevel = Bilevel();
    const Bytes fax = FileBytes(Write(*bilevel, [](TIOParamsVals& p) {
        p.BitsPerSample = 1;
        p.SamplesPerPixel = 1;
        p.TIFFCompression = 4;
        p.TIFFFillOrder = 2;
    }));
    const Directory page = Directories(fax)[0];
    struct Tag {
        uint16_t Number;
        uint32_t Value;
    };
    // The fax page must say Group 4 (259), white as 0 (262) and the reversed fill order (266),
    // although the setup sets no photometric.
    for (const Tag t : {Tag{259, 4}, Tag{262, 0}, Tag{266, 2}, Tag{284, 1}, Tag{293, 0},
                        Tag{327, 0}, Tag{277, 1}, Tag{258, 1}, Tag{254, 0}}) {
        const TTIFFEntry* e = page.Find(t.Number);
        ASSERT_TRUE(e) << t.Number;
        // Shorts are read from their two bytes and longs from Value, since the tags in this list
        // may have either type.
        EXPECT_EQ(e->Type == 3 ? platform::GetLE16(e->Raw) : e->Value, t.Value) << t.Number;
    }
    // Tag 292 holds the Group 3 options, so a Group 4 page must not carry it; its own options are
    // in 293.
    EXPECT_FALSE(page.Find(292));
}

// Insertion into a file written before: the page takes the place of TIFFImageIndex.
TEST_F(TIFFWriter, InsertsPagesIntoTheChain) {
    // Each page gets its own width, so the list of widths shows the order of the chain.
    const auto page = [](int32_t Width) {
        auto b = std::make_unique<TIEBitmap>(Width, 3, ie24RGB);
        b->Fill(0);
        return b;
    };
    // Rewinds the stream and inserts one page at Index. The result is the number of pages
    // afterwards, or 0 when the file is refused.
    const auto insert = [&](platform::TStream& Stream, int32_t Width, int32_t Index,
                            bool& Aborting) {
        TIOParamsVals params(nullptr);
        params.TIFFImageIndex = Index;
        TIEProgressRecord progress;
        progress.Aborting = &Aborting;
        Stream.SetPosition(0);
        auto b = page(Width);
        return IEWriteTIFF(Stream, true, b.get(), params, progress);
    };
    const auto widths = [](platform::TMemoryStream& Stream) {
        const auto* p = static_cast<const uint8_t*>(Stream.Memory());
        std::vector<uint32_t> out;
        for (const Directory& d : Directories(Bytes(p, p + Stream.Size())))
            out.push_back(d.Find(256)->Value);
        return out;
    };
    platform::TMemoryStream file;
    bool aborting = false;
    TIOParamsVals params(nullptr);
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    auto first = page(1);
    EXPECT_EQ(IEWriteTIFF(file, false, first.get(), params, progress), 1);
    // Index 5 lies beyond the single page, so the new one goes to the end. Index 0 then has to
    // become the first page, and index 2 pushes the page of width 2 back by one.
    EXPECT_EQ(insert(file, 2, 5, aborting), 2);
    EXPECT_EQ(widths(file), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(insert(file, 3, 0, aborting), 3);
    EXPECT_EQ(widths(file), (std::vector<uint32_t>{3, 1, 2}));
    EXPECT_EQ(insert(file, 4, 2, aborting), 4);
    EXPECT_EQ(widths(file), (std::vector<uint32_t>{3, 1, 4, 2}));
    EXPECT_FALSE(aborting);
    const std::string path = Path("pages.tif");
    file.SaveToFile(path);
    EXPECT_EQ(TiffinfoMessages(path), "");

    // Refused without writing: not "II", and a chain that comes back to an IFD seen before.
    const auto refused = [&](Bytes Data) {
        test::ByteStream stream(Data);
        bool abort = false;
        EXPECT_EQ(insert(stream, 5, 9, abort), 0);
        EXPECT_TRUE(abort);
        EXPECT_EQ(stream.Size(), int64_t(Data.size()));
    };
    const auto* p = static_cast<const uint8_t*>(file.Memory());
    Bytes bigEndian(p, p + file.Size());
    bigEndian[0] = bigEndian[1] = 'M';
    refused(bigEndian);
    Bytes cyclic(p, p + file.Size());
    const Directory last = Directories(cyclic).back();
    // An IFD is a 2-byte count, 12 bytes per entry and then the next offset. One at 100 with 12
    // entries has that field at 100 + 2 + 144 = 246.
    const uint32_t nextField = last.Offset + 2 + 12 * uint32_t(last.Entries.size());
    // The last page now points to the first, which closes the loop.
    platform::PutLE32(cyclic.data() + nextField, platform::GetLE32(cyclic.data() + 4));
    refused(cyclic);
    // The same field now points 100 bytes past the end of the file, and that chain must be refused
    // too.
    platform::PutLE32(cyclic.data() + nextField, uint32_t(cyclic.size() + 100));
    refused(cyclic);
}

namespace {

// A memory stream that takes only its first Limit bytes.
class ShortStream : public platform::TMemoryStream {
public:
    explicit ShortStream(int64_t Limit) : fLimit(Limit) {}
    int64_t Write(const void* Buffer, int64_t Count) override {
        // With a limit of 300, writing 10 bytes at position 296 stores 4 and returns 4. Room
        // depends on the position, so going back to rewrite earlier bytes still works, and the max
        // keeps it from turning negative beyond the limit.
        const int64_t room = std::max<int64_t>(0, fLimit - Position());
        return platform::TMemoryStream::Write(Buffer, std::min(Count, room));
    }

private:
    int64_t fLimit;
};

} // namespace

// A stream that fails in the middle of the strips stops the rows; the caller's bitmap is
// never changed, fax pages included.
TEST_F(TIFFWriter, FailingStreamAndTheCallersBitmap) {
    auto bilevel = Bilevel();
    const QByteArray before = test::BitmapRGB(*bilevel);
    // Noise: every compression leaves about a bit per pixel, more than the writer holds back.
    auto big = std::make_unique<TIEBitmap>(4000, 1000, ie1g);
    std::mt19937 random(3);
    for (int32_t y = 0; y < 1000; ++y)
        for (int32_t i = 0; i < big->RowLen(); ++i)
            big->GetScanline(y)[i] = uint8_t(random());
    // The writer's codes apart from the two JPEG ones, 6 and 7, as these pages have one bit per
    // pixel.
    for (int32_t code : {0, 1, 2, 3, 4, 5, 8, 9}) {
        SCOPED_TRACE(code);
        ShortStream stream(300);
        TIOParamsVals params(nullptr);
        params.BitsPerSample = 1;
        params.SamplesPerPixel = 1;
        params.TIFFCompression = uint8_t(code);
        bool aborting = false;
        int32_t rows = 0;
        TIEProgressRecord progress;
        progress.Aborting = &aborting;
        // Counts the progress calls. Fewer than 1000 for the 1000 rows shows that the writer
        // stopped early instead of running through the rest of the image.
        progress.OnProgress = [&](void*, int32_t) { ++rows; };
        IEWriteTIFF(stream, false, big.get(), params, progress);
        EXPECT_TRUE(aborting);
        if (code != 9) { // Deflate strips are written whole when they end
            EXPECT_LT(rows, 1000);
        }
        // The second write uses the same progress record, so the flag from the failed one has to
        // be cleared first. The parameters are set again too, so the good write doesn't depend on
        // what the first left in them.
        aborting = false;
        platform::TMemoryStream good;
        params.BitsPerSample = 1;
        params.SamplesPerPixel = 1;
        params.TIFFCompression = uint8_t(code);
        IEWriteTIFF(good, false, bilevel.get(), params, progress);
        EXPECT_FALSE(aborting);
        // Checked after each code against the copy taken at the start. Fax pages are stored with
        // white as 0, the reverse of ie1g, so a writer that flipped the caller's rows in place
        // would fail here.
        EXPECT_EQ(test::BitmapRGB(*bilevel), before);
    }
}

// Fixture for saves through the TZazodEdIO component, whose own Aborting flag reports failure.
class TIFFComponent : public test::ImagingIOTest {
protected:
    TZazodEdIO fIO;
};

// Stream saves behind a "TIFF" header, file saves by extension (".xif" through the registry),
// and the EXIF thumbnail of a saved JPEG as exiftool finds it.
TEST_F(TIFFComponent, SavesFilesStreamsAndEXIFThumbnails) {
    fIO.IEBitmap()->Assign(Colors().get());
    fIO.Params().TIFFCompression = 5;
    fIO.StreamHeaders = true;
    platform::TMemoryStream stream;
    // Ten bytes go in first, so the save starts in the middle of the stream and its header must
    // follow them rather than sit at offset 0.
    const Bytes lead(10, 0x11);
    stream.WriteBuffer(lead.data(), 10);
    fIO.SaveToStreamTIFF(stream);
    ASSERT_FALSE(fIO.Aborting);
    const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
    EXPECT_EQ(std::string(bytes + 10, bytes + 18), std::string("TIFF\0\0\0\0", 8));
    EXPECT_EQ(stream.Position(), stream.Size());
    // After the 10 leading bytes come 8 of signature and a 4-byte length at 18, so the TIFF data
    // starts at 22. The length counts that data alone, and the stream must end with it.
    EXPECT_EQ(stream.Size(), 22 + platform::GetLE<int32_t>(bytes + 18));
    EXPECT_EQ(std::string(bytes + 22, bytes + 24), "II");

    for (const char* name : {"saved.tif", "saved.xif"}) {
        fIO.SaveToFile(Path(name));
        EXPECT_FALSE(fIO.Aborting) << name;
        EXPECT_EQ(test::ImageMagickRGB(Path(name)), test::BitmapRGB(*fIO.IEBitmap())) << name;
    }

    fIO.Params().EXIFPresent = true;
    fIO.Params().EXIFMake = "Vantrel Cameras";
    fIO.Params().EXIFThumbnail = Smooth();
    const std::string jpeg = Path("thumbnail.jpg");
    fIO.SaveToFileJPEG(jpeg);
    ASSERT_FALSE(fIO.Aborting);
    const QByteArray thumbnail =
        test::RunPeer("exiftool", {"-b", "-ThumbnailImage", QString::fromStdString(jpeg)});
    ASSERT_GT(thumbnail.size(), 100);
    // FF D8 opens a JPEG stream, so exiftool has found a complete picture start and not some other
    // block.
    EXPECT_EQ(uint8_t(thumbnail[0]), 0xFF);
    EXPECT_EQ(uint8_t(thumbnail[1]), 0xD8);
    // The thumbnail goes in through standard input, and ImageMagick prints the decoded size, which
    // must be kW by kH.
    const QByteArray size =
        test::RunPeer("convert-im6.q16", {"jpeg:-", "-format", "%wx%h", "info:-"}, thumbnail);
    EXPECT_EQ(size, QByteArray("37x23"));
}
