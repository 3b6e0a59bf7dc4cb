#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines_rotate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

using namespace imaging;

namespace {

// A bitmap of the format whose every byte (bits for ie1g) depends on its position.
std::unique_ptr<TIEBitmap> Patterned(int32_t w, int32_t h, TIEPixelFormat format) {
    auto p = std::make_unique<TIEBitmap>(w, h, format);
    TIEBitmap& b = *p;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b.GetScanline(y);
        for (int32_t i = 0; i < b.RowLen(); ++i)
            row[i] = uint8_t(i * 37 + y * 11 + 5);
    }
    return p;
}

// The source pixel that the inverse mapping about the centres gives, or false outside.
bool SourceOf(int32_t i, int32_t j, int32_t w, int32_t h, int32_t dw, int32_t dh, double angle,
              int32_t& x, int32_t& y) {
    const double t = angle * std::numbers::pi / 180;
    const double dx = i - (dw - 1) / 2.0, dy = j - (dh - 1) / 2.0;
    x = int32_t(std::nearbyint((w - 1) / 2.0 + dx * std::cos(t) - dy * std::sin(t)));
    y = int32_t(std::nearbyint((h - 1) / 2.0 + dx * std::sin(t) + dy * std::cos(t)));
    return x >= 0 && x < w && y >= 0 && y < h;
}

} // namespace

TEST(RotateAnyAngleTest, EveryFormatFollowsTheInverseMapping) {
    const TIEPixelFormat formats[] = {ie1g,  ie8p,   ie8g,    ie16g,    ie24RGB,
                                      ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};
    const double angles[] = {30, -17.5, 200, 1e-3};
    const platform::TColor background = 0x123456;
    for (TIEPixelFormat format : formats)
        for (double angle : angles) {
            auto patterned = Patterned(13, 7, format);
            TIEBitmap& source = *patterned;
            TIEBitmap dest;
            ASSERT_TRUE(IERotateInto(source, dest, background, nullptr, {}, angle));
            ASSERT_EQ(dest.PixelFormat(), format);
            const double t = angle * std::numbers::pi / 180;
            EXPECT_EQ(dest.Width(), int32_t(std::nearbyint(std::abs(std::cos(t) * 13) +
                                                           std::abs(std::sin(t) * 7))));
            EXPECT_EQ(dest.Height(), int32_t(std::nearbyint(std::abs(std::sin(t) * 13) +
                                                            std::abs(std::cos(t) * 7))));
            TIEBitmap fill(1, 1, format);
            fill.Fill(format == ie1g ? 0.0 : double(background));
            const int32_t bytes = IEBitsPerPixel[format] / 8;
            for (int32_t j = 0; j < dest.Height(); ++j)
                for (int32_t i = 0; i < dest.Width(); ++i) {
                    int32_t x, y;
                    const bool inside =
                        SourceOf(i, j, 13, 7, dest.Width(), dest.Height(), angle, x, y);
                    if (format == ie1g) {
                        const bool bit = dest.GetScanline(j)[i >> 3] & (0x80 >> (i & 7));
                        const bool want =
                            inside && (source.GetScanline(y)[x >> 3] & (0x80 >> (x & 7)));
                        ASSERT_EQ(bit, want) << angle << " at " << i << "," << j;
                    } else {
                        const uint8_t* got = dest.GetScanline(j) + i * bytes;
                        const uint8_t* want =
                            inside ? source.GetScanline(y) + x * bytes : fill.GetScanline(0);
                        ASSERT_EQ(std::memcmp(got, want, size_t(bytes)), 0)
                            << int(format) << " " << angle << " at " << i << "," << j;
                    }
                }
        }
}

TEST(RotateAnyAngleTest, QuarterTurnsCopiesAndRefusals) {
    auto patterned = Patterned(5, 3, ie24RGB);
    TIEBitmap& source = *patterned;
    TIEBitmap dest;
    ASSERT_TRUE(IERotateInto(source, dest, 0, nullptr, {}, 450)); // a quarter turn ccw
    ASSERT_EQ(dest.Width(), 3);
    EXPECT_EQ(dest.ReadPixel24(0, 0), source.ReadPixel24(4, 0));
    ASSERT_TRUE(IERotateInto(source, dest, 0, nullptr, {}, 360)); // a copy
    EXPECT_EQ(dest.Width(), 5);
    EXPECT_EQ(dest.ReadPixel24(1, 2), source.ReadPixel24(1, 2));
    EXPECT_FALSE(IERotateInto(source, dest, 0, nullptr, {}, std::nan("")));
    TIEBitmap empty;
    EXPECT_FALSE(IERotateInto(empty, dest, 0, nullptr, {}, 30));
}

TEST(RotateAnyAngleTest, InPlaceKeepsAlphaUniformValueAndRoundTrips) {
    // A smooth image turned and turned back stays close (PSNR over the middle above 30 dB).
    TIEBitmap image(64, 48, ie24RGB);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            image.WritePixel24(x, y, {uint8_t(x * 4), uint8_t(y * 5), uint8_t(128 + x - y)});
    TIEBitmap original;
    original.Assign(&image);
    image.EnsureAlphaChannel()->Fill(77);
    std::vector<int32_t> progress;
    ASSERT_TRUE(IERotateAnyFormat(
        image, 0, nullptr, [&](void*, int32_t p) { progress.push_back(p); }, 30));
    ASSERT_FALSE(progress.empty());
    EXPECT_LT(progress.back(), 100);
    EXPECT_EQ(image.EnsureAlphaChannel()->ReadPixel8(0, 0), 77);
    ASSERT_TRUE(IERotateAnyFormat(image, 0, nullptr, {}, -30));
    const int32_t ox = (image.Width() - 64) / 2, oy = (image.Height() - 48) / 2;
    double squared = 0;
    int64_t n = 0;
    for (int32_t y = 12; y < 36; ++y)
        for (int32_t x = 16; x < 48; ++x) {
            const TIERGBPixel a = original.ReadPixel24(x, y), b = image.ReadPixel24(x + ox, y + oy);
            for (int c = 0; c < 3; ++c) {
                const double d = double((&a.b)[c]) - double((&b.b)[c]);
                squared += d * d;
                ++n;
            }
        }
    const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(squared / double(n), 1e-9));
    EXPECT_GT(psnr, 30);

    TIEBitmap uniform(9, 9, ie8g);
    uniform.Fill(101);
    ASSERT_TRUE(IERotateAnyFormat(uniform, 101, nullptr, {}, 33));
    for (int32_t y = 0; y < uniform.Height(); ++y)
        for (int32_t x = 0; x < uniform.Width(); ++x)
            ASSERT_EQ(uniform.GetScanline(y)[x], 101);
}
