#include "imaging/core/iebitmap.h"
#include "imaging/core/iegaussblur.h"
#include "imaging/core/zazodedproc_routines_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace imaging;

namespace {

uint8_t Noise(int32_t x, int32_t y) {
    return uint8_t((x * 73 + y * 151 + x * y * 7) % 256);
}

TIEBitmap& Noisy(TIEBitmap& b) {
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x)
            b.GetScanline(y)[x] = Noise(x, y);
    return b;
}

} // namespace

// Every named kernel against the direct sum written out here, on a part of the image and on
// all of it; pixels outside the rectangle keep their values.
TEST(Filter3x3Test, KernelsMatchTheDirectSum) {
    IEBuildPredefinedFilters();
    struct Rect {
        int32_t x1, y1, x2, y2;
    };
    const Rect rects[] = {{0, 0, 9, 7}, {2, 1, 6, 5}, {-3, -2, 100, 100}};
    for (size_t f = 0; f < IEPredefinedFilters.size(); ++f)
        for (const Rect& r : rects) {
            const TGraphFilter& k = IEPredefinedFilters[f];
            TIEBitmap image(9, 7, ie8g);
            Noisy(image);
            IEApplyFilter3x3(image, k, r.x1, r.y1, r.x2, r.y2);
            for (int32_t y = 0; y < 7; ++y)
                for (int32_t x = 0; x < 9; ++x) {
                    int32_t expected = Noise(x, y);
                    if (x >= r.x1 && x < r.x2 && y >= r.y1 && y < r.y2) {
                        int32_t sum = 0;
                        for (int32_t j = 0; j < 3; ++j)
                            for (int32_t i = 0; i < 3; ++i)
                                sum +=
                                    k.Values[size_t(j * 3 + i)] *
                                    Noise(std::clamp(x + i - 1, 0, 8), std::clamp(y + j - 1, 0, 6));
                        expected = std::min(std::abs(sum) / (k.Divisor ? k.Divisor : 1), 255);
                    }
                    EXPECT_EQ(image.GetScanline(y)[x], expected)
                        << IEPredefinedFilterNames[f] << " at " << x << "," << y;
                }
        }
    // Edges on a flat area is 0; other formats are left alone.
    TIEBitmap flat(5, 5, ie8g);
    flat.Fill(90);
    IEApplyFilter3x3(flat, IEPredefinedFilters[2], 0, 0, 5, 5);
    EXPECT_EQ(flat.GetScanline(2)[2], 0);
    TIEBitmap rgb(5, 5, ie24RGB);
    rgb.Fill(90);
    IEApplyFilter3x3(rgb, IEPredefinedFilters[2], 0, 0, 5, 5);
    EXPECT_EQ(rgb.GetScanline(2)[2], 90);
}

// A white object square with its own alpha 255 inside a transparent 24-bit image: the shadow
// lands beside it in the shadow colour with the blurred alpha scaled by the intensity, the
// object keeps its pixels and alpha.
TEST(SoftShadowTest, IntensityScalesTheShadowAlpha) {
    struct Case {
        int32_t intensity;
        double divisor;
    };
    const Case cases[] = {{100, 1}, {50, 2}, {0, 3}};
    for (const Case& c : cases) {
        TIEBitmap image(40, 40, ie24RGB);
        image.Fill(0xFFFFFF);
        TIEBitmap& alpha = *image.EnsureAlphaChannel();
        alpha.Fill(0);
        alpha.FillRect(10, 10, 19, 19, 255);
        // The blurred alpha alone, moved by the offset, as the shadow's reference.
        TIEBitmap reference;
        reference.Assign(&alpha);
        const int32_t margin =
            IEAddSoftShadow(image, 1.5, 4, 3, c.intensity, {10, 20, 30}, 10, 10, 19, 19);
        EXPECT_EQ(margin, 2 * 4 + 7);
        EXPECT_FALSE(image.EnsureAlphaChannel()->Full);
        IEBlurGray8(&reference, 3, 3, 26, 26, 1.5);
        reference.MoveRect(3, 3, 26, 26, 7, 6, 0);
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                const uint8_t a = image.ReadAlpha(x, y);
                const TIERGBPixel p = image.ReadPixel24(x, y);
                const bool inObject = x >= 10 && x <= 19 && y >= 10 && y <= 19;
                if (inObject) {
                    EXPECT_EQ(a, 255);
                    EXPECT_EQ(p, (TIERGBPixel{255, 255, 255}));
                    continue;
                }
                const uint8_t s = reference.ReadPixel8(x, y);
                if (s == 0) {
                    EXPECT_EQ(a, 0) << x << "," << y;
                    continue;
                }
                EXPECT_EQ(p, (TIERGBPixel{10, 20, 30})) << x << "," << y;
                EXPECT_EQ(a, uint8_t(std::trunc(s / c.divisor))) << x << "," << y;
            }
    }
}

// Radius 0 blurs with the 3 x 3 "Blur" and reserves Trunc(2 x 5) plus twice the offset; the
// object's half-transparent edge mixes the shadow under it; 1-bit pixels turn black under the
// shadow; a box at the image's corner stays inside it.
TEST(SoftShadowTest, BoxBlurHalfAlphaOneBitAndEdges) {
    TIEBitmap image(20, 20, ie24RGB);
    image.Fill(0xFFFFFF);
    TIEBitmap& alpha = *image.EnsureAlphaChannel();
    alpha.Fill(0);
    alpha.FillRect(5, 5, 9, 9, 255);
    alpha.WritePixel8(9, 9, 128);
    EXPECT_EQ(IEAddSoftShadow(image, 0, 1, 1, 100, {0, 0, 0}, 5, 5, 9, 9), 12);
    // The corner pixel: its own alpha 128 over the shadow below it.
    const uint8_t a = image.ReadAlpha(9, 9);
    EXPECT_GT(a, 128);
    EXPECT_LT(image.ReadPixel24(9, 9).r, 255);
    // Nothing moves below the shadow's reach.
    EXPECT_EQ(image.ReadAlpha(0, 19), 0);

    TIEBitmap bits(16, 16, ie1g);
    bits.Fill(1);
    TIEBitmap& bitsAlpha = *bits.EnsureAlphaChannel();
    bitsAlpha.Fill(0);
    bitsAlpha.FillRect(0, 0, 5, 5, 255);
    EXPECT_EQ(IEAddSoftShadow(bits, 1, 3, 3, 100, {0, 0, 0}, -4, -4, 5, 5), 11);
    EXPECT_EQ(bits.ReadAlpha(2, 2), 255);
    EXPECT_TRUE(bits.GetScanline(2)[0] & 0x20); // the object keeps its white
    EXPECT_GT(bits.ReadAlpha(8, 8), 0);
    EXPECT_FALSE(bits.GetScanline(8)[1] & 0x80); // black under the shadow

    TIEBitmap plain(8, 8, ie24RGB);
    EXPECT_EQ(IEAddSoftShadow(plain, 2, 0, 0, 100, {0, 0, 0}, 0, 0, 3, 3), 10);
    EXPECT_FALSE(plain.HasAlphaChannel());
}

// An object of every alpha over noisy pixels, against the composition worked out in doubles
// here: the shadow mixed under half-transparent pixels, the mixed alpha, the shadow's divided
// alpha outside the object, and whole-number mixes (a shadow of alpha 0 under the object).
TEST(SoftShadowTest, ComposesEveryPixelAsTheDoublesDo) {
    constexpr int32_t kSide = 64, kLow = 16, kHigh = 47;
    const TIERGBPixel color{77, 13, 200};
    for (const int32_t intensity : {100, 70}) {
        TIEBitmap image(kSide, kSide, ie24RGB);
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x)
                image.WritePixel24(x, y, {Noise(x, y), Noise(y, x), Noise(x + 5, y + 9)});
        TIEBitmap& alpha = *image.EnsureAlphaChannel();
        alpha.Fill(0);
        for (int32_t y = kLow; y <= kHigh; ++y)
            for (int32_t x = kLow; x <= kHigh; ++x)
                alpha.WritePixel8(x, y, uint8_t(((x - kLow) * 8 + (y - kLow)) % 256));
        TIEBitmap before, blurred;
        before.Assign(&image);
        blurred.Assign(&alpha);
        ASSERT_EQ(IEAddSoftShadow(image, 1.5, 2, -3, intensity, color, kLow, kLow, kHigh, kHigh),
                  13);
        IEBlurGray8(&blurred, kLow - 6, kLow - 6, kHigh + 6, kHigh + 6, 1.5);
        blurred.MoveRect(kLow - 6, kLow - 6, kHigh + 6, kHigh + 6, kLow - 4, kLow - 9, 0);
        const double d = 3 - 2.0 * intensity / 100;
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x) {
                const int32_t a = before.ReadAlpha(x, y), s = blurred.ReadPixel8(x, y);
                const TIERGBPixel p = before.ReadPixel24(x, y);
                uint8_t rgb[3] = {p.b, p.g, p.r};
                const uint8_t shadow[3] = {color.b, color.g, color.r};
                int32_t expectedAlpha = a;
                if (a == 0 && s != 0) {
                    std::copy_n(shadow, 3, rgb);
                    expectedAlpha = d != 1 ? int32_t(std::trunc(s / d)) : s;
                } else if (a > 0 && a < 255) {
                    const double o = s / 255.0, af = a / 255.0;
                    for (int k = 0; k < 3; ++k) {
                        const double shadowed = std::trunc(o * shadow[k] + (1 - o) * rgb[k]);
                        rgb[k] = uint8_t(std::trunc(af * rgb[k] + (1 - af) * shadowed));
                    }
                    expectedAlpha = int32_t(std::trunc((af + o * (1 - af)) * 255));
                }
                ASSERT_EQ(image.ReadAlpha(x, y), expectedAlpha) << x << "," << y;
                ASSERT_EQ(image.ReadPixel24(x, y), (TIERGBPixel{rgb[0], rgb[1], rgb[2]}))
                    << x << "," << y;
            }
    }
}
