#include "imaging/codecs/RxGraph.h"

#include "platform/rtl/ByteOrder.h"

#include <QImage>
#include <array>
#include <gtest/gtest.h>

using namespace imaging;

namespace {

using RGB = std::array<uint8_t, 3>; // red, green, blue

// Pixels in buffer order (bottom row first) reduced by method.
struct Reduced {
    std::vector<uint8_t> indices;  // per pixel
    std::vector<RGB> palette;      // 256 entries
    std::vector<uint8_t> reserved; // per entry
    int colors = 0;
};

Reduced Reduce(TReductionMethod method, const std::vector<RGB>& pixels, int width) {
    const int height = int(pixels.size()) / width;
    const int stride24 = (3 * width + 3) & ~3;
    const int stride8 = (width + 3) & ~3;
    std::vector<uint8_t> rows24(size_t(stride24 * height), 0);
    for (size_t i = 0; i < pixels.size(); ++i) {
        uint8_t* p =
            rows24.data() + (i / size_t(width)) * size_t(stride24) + 3 * (i % size_t(width));
        p[0] = pixels[i][2];
        p[1] = pixels[i][1];
        p[2] = pixels[i][0];
    }
    std::vector<uint8_t> rows8(size_t(stride8 * height), 0);
    std::vector<uint8_t> palette(1024, 0xEE);
    Reduced out;
    out.colors =
        ReduceRowsTo8Bits(method, rows24.data(), width, height, rows8.data(), palette.data());
    for (size_t i = 0; i < pixels.size(); ++i)
        out.indices.push_back(rows8[(i / size_t(width)) * size_t(stride8) + i % size_t(width)]);
    for (int i = 0; i < 256; ++i) {
        out.palette.push_back(
            {palette[size_t(4 * i + 2)], palette[size_t(4 * i + 1)], palette[size_t(4 * i)]});
        out.reserved.push_back(palette[size_t(4 * i + 3)]);
    }
    return out;
}

TEST(ColorReduction, PopularityOrdersByFrequencyAndFillsGrey) {
    std::vector<RGB> pixels;
    // Colour k appears 10 - k times; colour 4 first in buffer order but rarer than 0..3.
    pixels.push_back({40, 4, 4});
    for (int k = 0; k < 10; ++k)
        for (int n = k == 4 ? 1 : 0; n < 10 - k; ++n)
            pixels.push_back({uint8_t(k * 10), uint8_t(k), uint8_t(k)});
    const Reduced r = Reduce(rmPopularity, pixels, int(pixels.size()));
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(r.palette[size_t(k)], (RGB{uint8_t(k * 10), uint8_t(k), uint8_t(k)})) << k;
    EXPECT_EQ(r.palette[10], (RGB{128, 128, 128}));
    EXPECT_EQ(r.palette[255], (RGB{128, 128, 128}));
    EXPECT_EQ(r.indices[0], 4);
    EXPECT_EQ(r.indices.back(), 9);
    EXPECT_EQ(r.colors, 0);
}

TEST(ColorReduction, PopularityMasksBlueFirstPast2049Colours) {
    for (int distinct : {2049, 2050}) {
        std::vector<RGB> pixels;
        for (int i = 0; i < distinct; ++i)
            pixels.push_back({uint8_t(i % 256), uint8_t(i / 256 * 20), 1});
        const Reduced r = Reduce(rmPopularity, pixels, 1);
        // Ties go to the earliest entry: the first pixel's colour, blue masked or not.
        EXPECT_EQ(r.palette[0], (RGB{0, 0, uint8_t(distinct == 2049 ? 1 : 0)})) << distinct;
        EXPECT_EQ(r.indices[0], 0);
    }
}

TEST(ColorReduction, MedianCutBoxesAndDarkColours) {
    const Reduced one = Reduce(rmMedianCut, std::vector<RGB>(6, RGB{200, 100, 50}), 3);
    EXPECT_EQ(one.colors, 1);
    EXPECT_EQ(one.palette[0], (RGB{207, 111, 63}));
    EXPECT_EQ(one.palette[1], (RGB{0, 0, 0}));
    const Reduced dark = Reduce(rmMedianCut, {{10, 10, 10}, {250, 250, 250}}, 2);
    EXPECT_EQ(dark.colors, 2);
    EXPECT_EQ(dark.palette[dark.indices[0]], (RGB{0, 0, 0}));
    EXPECT_EQ(dark.palette[dark.indices[1]], (RGB{255, 255, 255}));
    EXPECT_NE(dark.indices[0], dark.indices[1]);
}

TEST(ColorReduction, FixedPalettesMapByNearestLevelLowerOnTies) {
    const Reduced six = Reduce(rmTruncate6R6G6B, {{25, 26, 255}}, 1);
    EXPECT_EQ(six.colors, 216);
    EXPECT_EQ(six.indices[0], 0 * 36 + 1 * 6 + 5);
    EXPECT_EQ(six.palette[11], (RGB{0, 51, 255}));
    EXPECT_EQ(six.palette[216], (RGB{128, 128, 128}));
    EXPECT_EQ(six.reserved[216], 128);
    const Reduced seven = Reduce(rmTruncate7R8G4B, {{0, 0, 42}, {0, 0, 43}, {255, 255, 255}}, 3);
    EXPECT_EQ(seven.colors, 224);
    EXPECT_EQ(seven.indices, (std::vector<uint8_t>{0, 1, 223}));
    EXPECT_EQ(seven.palette[1], (RGB{0, 0, 85}));
}

TEST(ColorReduction, ChannelDitherAndGrayscale) {
    const std::vector<RGB> pixels = {{200, 100, 40}, {200, 100, 40}, {200, 100, 40},
                                     {200, 100, 40}, {200, 100, 40}, {200, 100, 40}};
    const Reduced dither = Reduce(rmChannelDither, pixels, 3);
    // Row 0: x 0, 1, 2; row 1 shifts the channel by one.
    EXPECT_EQ(dither.indices, (std::vector<uint8_t>{50, 64 + 25, 128 + 10, 64 + 25, 128 + 10, 50}));
    EXPECT_EQ(dither.palette[64 + 25], (RGB{0, 100, 0}));
    EXPECT_EQ(dither.palette[200], (RGB{0, 0, 0}));
    const Reduced gray = Reduce(rmGrayscale, {{200, 100, 40}}, 1);
    EXPECT_EQ(gray.indices[0], (77 * 200 + 150 * 100 + 29 * 40) >> 8);
    EXPECT_EQ(gray.palette[7], (RGB{7, 7, 7}));
}

TEST(ColorReduction, StreamsReadBackByQt) {
    platform::TBitmap bitmap(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            reinterpret_cast<uint32_t*>(bitmap.ScanLine(y))[x] =
                0xFF000000u | uint32_t(x * 51) << 16 | uint32_t(y * 102) << 8 | 153;
    for (TReductionMethod method : {rmPopularity, rmMedianCut, rmTruncate7R8G4B, rmTruncate6R6G6B,
                                    rmChannelDither, rmGrayscale}) {
        auto stream = BitmapToDIBStream(bitmap, 8, method);
        EXPECT_EQ(stream->Position(), 0);
        QImage image;
        ASSERT_TRUE(image.loadFromData(static_cast<const uchar*>(stream->Memory()),
                                       int(stream->Size()), "BMP"))
            << int(method);
        EXPECT_EQ(image.size(), QSize(5, 3));
        if (method == rmTruncate6R6G6B || method == rmPopularity) {
            EXPECT_EQ(image.pixel(4, 2) & 0xFFFFFF, bitmap.Image().pixel(4, 2) & 0xFFFFFF);
        }
    }
    // A 1-bit target thresholds to black and white without a method.
    auto mono = BitmapToDIBStream(bitmap, 1, rmMedianCut);
    EXPECT_EQ(platform::GetLE16(static_cast<const uint8_t*>(mono->Memory()) + 28), 1);
    platform::TBitmap empty;
    EXPECT_THROW(BitmapToDIBStream(empty, 8, rmPopularity), std::exception);
}

} // namespace
