// The TIFF writer: pages written by us and read back by libtiff's tools and ImageMagick, the
// directory layout as tiffdump shows it, page insertion, and failing streams.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../io/IOTestSupport.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/codecs/tiffilt_strips.h"
#include "imaging/core/iebitmap.h"
#include "imaging/io/zazodedio.h"
#include "imaging/io/zazodedio_cmyk.h"
#include "imaging/io/zazodedio_params.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

using Bytes = std::vector<uint8_t>;
using Maker = std::function<std::unique_ptr<TIEBitmap>()>;

constexpr int32_t kW = 37, kH = 23;

std::unique_ptr<TIEBitmap> Colors() {
    auto b = std::make_unique<TIEBitmap>(kW, kH, ie24RGB);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            b->WritePixel24(x, y, {uint8_t(x * 7 + y), uint8_t(y * 11), uint8_t(x * y)});
    return b;
}

// Smooth colours for the lossy JPEG pages.
std::unique_ptr<TIEBitmap> Smooth() {
    auto b = std::make_unique<TIEBitmap>(kW, kH, ie24RGB);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            b->WritePixel24(x, y, {uint8_t(60 + x * 2), uint8_t(90 + y * 3), uint8_t(150)});
    return b;
}

std::unique_ptr<TIEBitmap> WithAlpha() {
    auto b = Colors();
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            b->WriteAlpha(x, y, uint8_t(x * 6 + y));
    b->EnsureAlphaChannel()->Full = false;
    return b;
}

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
            const auto v = uint8_t(x * 5 + y * 3);
            b->WritePixel24(x, y, {v, v, v});
        }
    return b;
}

std::unique_ptr<TIEBitmap> Bilevel() {
    auto b = std::make_unique<TIEBitmap>(kW, kH, ie1g);
    std::mt19937 random(7);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            b->WritePixel8(x, y, uint8_t((x / 4 + y / 3) % 3 == 0 || random() % 9 == 0 ? 0 : 1));
    return b;
}

std::unique_ptr<TIEBitmap> Palette(int32_t Entries, int32_t First = 0) {
    auto b = std::make_unique<TIEBitmap>(kW, kH, ie8p);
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
    auto b = std::make_unique<TIEBitmap>(kW, kH, ie16g);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            b->WritePixel16(x, y, uint16_t(((x + y) % 16) * 17 * 257));
    return b;
}

std::unique_ptr<TIEBitmap> Converted(TIEPixelFormat Format, const Maker& Make) {
    auto source = Make();
    auto b = std::make_unique<TIEBitmap>(kW, kH, Format);
    b->ConvertCopyFrom(source.get());
    return b;
}

// tiffinfo decoding every strip: its messages (libtiff's warnings and errors).
std::string TiffinfoMessages(const std::string& Path) {
    QProcess p;
    p.start("tiffinfo", {"-D", QString::fromStdString(Path)});
    p.waitForFinished(60000);
    return p.readAllStandardError().toStdString();
}

class TIFFWriter : public test::ImagingIOTest {
protected:
    // Writes Bitmap to a new file with the parameters Setup gives; answers the path.
    std::string Write(TIEBitmap& Bitmap, const std::function<void(TIOParamsVals&)>& Setup,
                      const QString& Name = "page.tif") {
        TIOParamsVals params(nullptr);
        params.SetDpiX(150);
        params.SetDpiY(150);
        Setup(params);
        const std::string path = Path(Name);
        platform::TFileStream file(path, platform::fmCreate);
        bool aborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &aborting;
        EXPECT_EQ(IEWriteTIFF(file, false, &Bitmap, params, progress), 1);
        EXPECT_FALSE(aborting);
        return path;
    }
};

struct MatrixCase {
    const char* Name;
    Maker Make;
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
    for (int32_t code = 1; code <= 4; ++code)
        cases.push_back({"fax fill order 2", bilevel, 1, 1, 0, code, 0, false, 2});
    cases.push_back({"jpeg ycbcr", Smooth, 8, 3, 2, 7, 3, false, 1, 2});
    cases.push_back({"jpeg rgb", Smooth, 8, 3, 2, 7, 3, false, 1, 0});
    cases.push_back({"jpeg rgb from 4", Smooth, 8, 3, 2, 7, 3, false, 1, 4});
    return cases;
}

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
        ASSERT_EQ(read.size(), expected.size());
        int32_t worst = 0;
        for (qsizetype i = 0; i < read.size(); ++i)
            worst = std::max(worst, std::abs(uint8_t(read[i]) - uint8_t(expected[i])));
        EXPECT_LE(worst, c.Tolerance);
        if (source->HasAlphaChannel() && c.Compression != 9) {
            const QByteArray alpha = test::RunPeerAlpha(path);
            ASSERT_EQ(alpha.size(), kW * kH);
            for (int32_t i = 0; i < kW * kH; ++i)
                ASSERT_EQ(uint8_t(alpha[i]), source->ReadAlpha(i % kW, i / kW)) << i;
        }
    }
}

} // namespace
