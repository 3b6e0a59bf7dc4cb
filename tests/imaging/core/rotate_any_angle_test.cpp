/*
 * Checks the bitmap rotation engines for arbitrary angles against expected values computed in the
 * tests themselves. The nearest and bicubic engines are held to an inverse mapping: for each
 * output pixel the test works out the source position and demands the same bytes. The shear engine
 * is held to its output size, to uniform images that must stay uniform, and to a turn there and
 * back judged by PSNR. Apart from IERotateInto, which writes to a second bitmap, the engines
 * replace the image they are given, so a test that needs the old pixels copies them with Assign
 * before the call.
 */
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines.h"
#include "imaging/core/zazodedproc_routines_rotate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
        // The value wraps modulo 256: in row 0, byte 7 is 7 * 37 + 5 = 264, stored as 8. Because
        // 37 is odd, a value returns in a row only after 256 bytes, so in these small images a
        // read from the wrong column shows up.
        for (int32_t i = 0; i < b.RowLen(); ++i)
            row[i] = uint8_t(i * 37 + y * 11 + 5);
    }
    return p;
}

// The source pixel that the inverse mapping about the centres gives, or false outside.
bool SourceOf(int32_t i, int32_t j, int32_t w, int32_t h, int32_t dw, int32_t dh, double angle,
              int32_t& x, int32_t& y) {
    // With 13 x 7 turned by 30 degrees into 15 x 13, the centre pixel (7, 6) has dx = dy = 0 and
    // maps to (6, 3). The corner (0, 0) has dx = -7, dy = -6 and maps to about (2.94, -5.70),
    // rounded to (3, -6), which is outside.
    const double t = angle * std::numbers::pi / 180;
    const double dx = i - (dw - 1) / 2.0, dy = j - (dh - 1) / 2.0;
    // x and y are written even when the position is outside, so callers must test the result
    // before using them as indexes. In the default rounding mode nearbyint takes ties to the even
    // number, and another rounding would pick a different neighbour there.
    x = int32_t(std::nearbyint((w - 1) / 2.0 + dx * std::cos(t) - dy * std::sin(t)));
    y = int32_t(std::nearbyint((h - 1) / 2.0 + dx * std::sin(t) + dy * std::cos(t)));
    return x >= 0 && x < w && y >= 0 && y < h;
}

} // namespace

TEST(RotateAnyAngleTest, EveryFormatFollowsTheInverseMapping) {
    const TIEPixelFormat formats[] = {ie1g,  ie8p,   ie8g,    ie16g,    ie24RGB,
                                      ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};
    // The angle of a thousandth of a degree is small enough that the size stays 13 x 7 and each
    // pixel maps to itself, yet it is not exactly zero.
    const double angles[] = {30, -17.5, 200, 1e-3};
    // The three colour bytes all differ, so swapped channels in the background would be noticed.
    const platform::TColor background = 0x123456;
    for (TIEPixelFormat format : formats)
        for (double angle : angles) {
            auto patterned = Patterned(13, 7, format);
            TIEBitmap& source = *patterned;
            TIEBitmap dest;
            ASSERT_TRUE(IERotateInto(source, dest, background, nullptr, {}, angle));
            // The format has to be right before any pixel is read, because the byte offsets below
            // are computed from it.
            ASSERT_EQ(dest.PixelFormat(), format);
            const double t = angle * std::numbers::pi / 180;
            EXPECT_EQ(dest.Width(), int32_t(std::nearbyint(std::abs(std::cos(t) * 13) +
                                                           std::abs(std::sin(t) * 7))));
            EXPECT_EQ(dest.Height(), int32_t(std::nearbyint(std::abs(std::sin(t) * 13) +
                                                            std::abs(std::cos(t) * 7))));
            // One pixel written by the bitmap's own Fill serves as the expected background in each
            // multi-bit format, so the test needs no colour conversion of its own. The row is
            // zeroed first so that the whole-pixel compare has a defined value for any byte Fill
            // leaves alone.
            TIEBitmap fill(1, 1, format);
            std::memset(fill.GetScanline(0), 0, size_t(fill.RowLen()));
            fill.Fill(format == ie1g ? 0.0 : double(background));
            // For the one-bit format this division gives 0; that branch addresses bits and does
            // not use it.
            const int32_t bytes = IEBitsPerPixel[format] / 8;
            for (int32_t j = 0; j < dest.Height(); ++j)
                for (int32_t i = 0; i < dest.Width(); ++i) {
                    int32_t x, y;
                    const bool inside =
                        SourceOf(i, j, 13, 7, dest.Width(), dest.Height(), angle, x, y);
                    if (format == ie1g) {
                        // The leftmost pixel is the highest bit: i = 10 reads byte 1 with mask
                        // 0x80 >> 2 = 0x20. Outside pixels are expected clear here, although the
                        // colour passed in is not zero.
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
    // 450 is one full turn plus 90 degrees. Counter-clockwise, the top right pixel (4, 0) becomes
    // the top left, and the 5 x 3 image becomes 3 wide.
    ASSERT_TRUE(IERotateInto(source, dest, 0, nullptr, {}, 450)); // a quarter turn ccw
    ASSERT_EQ(dest.Width(), 3);
    EXPECT_EQ(dest.ReadPixel24(0, 0), source.ReadPixel24(4, 0));
    // dest still holds the 3-wide result of the previous call, so this also requires the routine
    // to give an already used bitmap its new size.
    ASSERT_TRUE(IERotateInto(source, dest, 0, nullptr, {}, 360)); // a copy
    EXPECT_EQ(dest.Width(), 5);
    EXPECT_EQ(dest.ReadPixel24(1, 2), source.ReadPixel24(1, 2));
    // An angle that is not a number and a source without pixels are both answered with false.
    EXPECT_FALSE(IERotateInto(source, dest, 0, nullptr, {}, std::nan("")));
    TIEBitmap empty;
    EXPECT_FALSE(IERotateInto(empty, dest, 0, nullptr, {}, 30));
}

TEST(RotateAnyAngleTest, InPlaceKeepsAlphaUniformValueAndRoundTrips) {
    // A smooth image turned and turned back stays close (PSNR over the middle above 30 dB).
    TIEBitmap image(64, 48, ie24RGB);
    // None of the channels wraps at this size: they reach at most 252 and 235, and the third runs
    // from 81 to 191. A wrap would put a hard edge in the image and spoil the PSNR.
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            image.WritePixel24(x, y, {uint8_t(x * 4), uint8_t(y * 5), uint8_t(128 + x - y)});
    TIEBitmap original;
    original.Assign(&image);
    // After the turn the corner (0, 0) lies outside the old image, so reading 77 there means the
    // uniform alpha value also covers the newly added area.
    image.EnsureAlphaChannel()->Fill(77);
    std::vector<int32_t> progress;
    ASSERT_TRUE(IERotateAnyFormat(
        image, 0, nullptr, [&](void*, int32_t p) { progress.push_back(p); }, 30));
    ASSERT_FALSE(progress.empty());
    // The last report stays below 100, so a caller learns of completion from the return value and
    // not from the progress.
    EXPECT_LT(progress.back(), 100);
    EXPECT_EQ(image.EnsureAlphaChannel()->ReadPixel8(0, 0), 77);
    ASSERT_TRUE(IERotateAnyFormat(image, 0, nullptr, {}, -30));
    // Both turns enlarge the image about its centre, so the original sits inset by half the growth
    // on each side.
    const int32_t ox = (image.Width() - 64) / 2, oy = (image.Height() - 48) / 2;
    double squared = 0;
    int64_t n = 0;
    // Only the middle 32 x 24 pixels count, away from the edges where background was mixed in.
    for (int32_t y = 12; y < 36; ++y)
        for (int32_t x = 16; x < 48; ++x) {
            const TIERGBPixel a = original.ReadPixel24(x, y), b = image.ReadPixel24(x + ox, y + oy);
            for (int c = 0; c < 3; ++c) {
                const double d = double((&a.b)[c]) - double((&b.b)[c]);
                squared += d * d;
                ++n;
            }
        }
    // The lower bound of 1e-9 avoids a division by zero when both images are equal. A result of 30
    // dB corresponds to a mean squared error of about 65.
    const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(squared / double(n), 1e-9));
    EXPECT_GT(psnr, 30);

    TIEBitmap uniform(9, 9, ie8g);
    uniform.Fill(101);
    // Image and background share one value, so interior, edges and corners must all read 101. A
    // set of weights that does not add up to one would show as a drift.
    ASSERT_TRUE(IERotateAnyFormat(uniform, 101, nullptr, {}, 33));
    for (int32_t y = 0; y < uniform.Height(); ++y)
        for (int32_t x = 0; x < uniform.Width(); ++x)
            ASSERT_EQ(uniform.GetScanline(y)[x], 101);
}

namespace {

// The shear engine's grown size for an angle already in -45..45.
std::pair<int32_t, int32_t> ShearSize(int32_t w, int32_t h, double degrees) {
    // Follows the sizes through three shears: by tan(th / 2), by sin(th), and by tan(th / 2)
    // again, with rounding after each step; merging the steps would change some results by a
    // pixel. For 10 x 8 at 15 degrees, t = 0.1317 and s = 0.2588 give w1 = 12, k2 = 1, h2a = 12,
    // k3 = 0 and h2 = 10, and the width is 1.317 + 12 + 1 rounded, so the result is 14 x 10.
    const double th = degrees * std::numbers::pi / 180;
    const double t = std::abs(std::tan(th / 2)), s = std::abs(std::sin(th));
    const double w1 = std::nearbyint(h * t + w + 1);
    const double k2 = std::nearbyint((w1 - w) * s);
    const double h2a = std::nearbyint(s * w1 + h + 1);
    const double k3 = std::nearbyint(t * (h2a - h - k2));
    const double h2 = std::nearbyint(h2a - 2 * k2);
    return {int32_t(std::nearbyint(t * h2 + w1 + 1 - 2 * k3)), int32_t(h2)};
}

// Fills a gentle gradient in which no channel wraps at the sizes used here, the largest being 64 x
// 48. Neighbours differ by at most 4 per channel, so blending or a slight shift costs little PSNR.
void Smooth(TIEBitmap& b) {
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x)
            b.WritePixel24(x, y, {uint8_t(x * 3), uint8_t(y * 4), uint8_t(100 + x - y)});
}

} // namespace

TEST(RotateShearTest, SizesQuarterTurnsAndThousandths) {
    const TIERGBPixel white{255, 255, 255};
    struct Case {
        double angle;
        double rest; // in -45..45
        int32_t turns;
    };
    // Each angle equals rest + 90 * turns, give or take full turns: 100 = 10 + 90, -170 = 10 -
    // 180, 405 = 45 + 360. The shears see only the rest; the quarter turns are done apart.
    const Case cases[] = {{30, 30, 0}, {-20, -20, 0}, {405, 45, 0}, {100, 10, 1}, {-170, 10, -2}};
    for (const Case& c : cases)
        for (bool antialias : {false, true}) {
            TIEBitmap b(40, 30, ie24RGB);
            Smooth(b);
            ASSERT_TRUE(IERotateShear24(b, antialias, nullptr, {}, white, c.angle));
            // Comparing with zero also holds for negative odd counts, where the remainder is -1.
            // An odd number of quarter turns swaps width and height before the shears enlarge
            // them.
            const bool swapped = c.turns % 2 != 0;
            const auto [w, h] = ShearSize(swapped ? 30 : 40, swapped ? 40 : 30, c.rest);
            EXPECT_EQ(b.Width(), w) << c.angle;
            EXPECT_EQ(b.Height(), h) << c.angle;
            EXPECT_EQ(b.ReadPixel24(0, 0), white) << c.angle; // a corner is background
        }
    // 360.0005 is 360000 thousandths: the image stays.
    TIEBitmap same(7, 5, ie24RGB);
    Smooth(same);
    ASSERT_TRUE(IERotateShear24(same, true, nullptr, {}, white, 360.0005));
    EXPECT_EQ(same.Width(), 7);
    // The last pixel still has what Smooth wrote at (6, 4): 6 * 3, 4 * 4 and 100 + 6 - 4.
    EXPECT_EQ(same.ReadPixel24(6, 4), (TIERGBPixel{18, 16, 102}));
}

TEST(RotateShearTest, BlendKeepsUniformValuesAndRoundTrips) {
    // A uniform odd value comes back unchanged wherever nothing meets the background.
    TIEBitmap uniform(30, 30, ie8g);
    uniform.Fill(101);
    // The background is 101 as well, so the blended slanted edges must also give 101 and the whole
    // image can be checked. An odd value exposes a split that truncates both halves, as 50 + 50
    // gives only 100.
    ASSERT_TRUE(IERotateShear8(uniform, true, 101, nullptr, {}, 23));
    for (int32_t y = 0; y < uniform.Height(); ++y)
        for (int32_t x = 0; x < uniform.Width(); ++x)
            ASSERT_EQ(uniform.GetScanline(y)[x], 101) << x << "," << y;

    TIEBitmap image(64, 48, ie24RGB);
    Smooth(image);
    TIEBitmap original;
    original.Assign(&image);
    std::vector<int32_t> progress;
    ASSERT_TRUE(IERotateShear24(
        image, true, nullptr, [&](void*, int32_t p) { progress.push_back(p); }, {0, 0, 0}, 30));
    ASSERT_FALSE(progress.empty());
    EXPECT_LT(progress.back(), 100);
    ASSERT_TRUE(IERotateShear24(image, true, nullptr, {}, {0, 0, 0}, -30));
    // Each turn grows the image about its centre.
    const int32_t ox = (image.Width() - 64) / 2, oy = (image.Height() - 48) / 2;
    // The shears round to whole pixels in several steps, so the image may come back shifted
    // slightly from the computed centre. All 25 offsets of up to two pixels are tried and the best
    // PSNR counts; the middle region leaves room for these shifts.
    double best = 0;
    for (int32_t dy = -2; dy <= 2; ++dy)
        for (int32_t dx = -2; dx <= 2; ++dx) {
            double squared = 0;
            int64_t n = 0;
            for (int32_t y = 12; y < 36; ++y)
                for (int32_t x = 16; x < 48; ++x) {
                    const TIERGBPixel a = original.ReadPixel24(x, y);
                    const TIERGBPixel b = image.ReadPixel24(x + ox + dx, y + oy + dy);
                    for (int c = 0; c < 3; ++c) {
                        const double d = double((&a.b)[c]) - double((&b.b)[c]);
                        squared += d * d;
                        ++n;
                    }
                }
            best = std::max(best, 10 * std::log10(65025.0 / std::max(squared / double(n), 1e-9)));
        }
    EXPECT_GT(best, 30);
}

TEST(RotateShearTest, FormatsGoToTheirEngines) {
    TIEBitmap palette(10, 8, ie8p);
    palette.SetPaletteColor(5, {1, 2, 3});
    palette.Fill(5);
    // Palette pixels are indexes, so the turn must keep both the format and the table: a mean of
    // two indexes would name an unrelated colour.
    ASSERT_TRUE(IERotateShear24(palette, false, nullptr, {}, {0, 0, 0}, 15));
    EXPECT_EQ(palette.PixelFormat(), ie8p);
    EXPECT_EQ(palette.GetPaletteColor(5), (TIERGBPixel{1, 2, 3}));
    EXPECT_EQ(palette.Width(), ShearSize(10, 8, 15).first);
    // A 16-bit gray image is not read as bits: it turns by the nearest engine.
    TIEBitmap wide(10, 8, ie16g);
    // 40000 needs both bytes of the pixel and the two bytes differ, so handling them as separate
    // 8-bit pixels or swapping them would be seen.
    wide.Fill(40000);
    ASSERT_TRUE(IERotateShear24(wide, true, nullptr, {}, {0, 0, 0}, 15));
    EXPECT_EQ(wide.PixelFormat(), ie16g);
    uint16_t middle;
    // The offset is in bytes: with two bytes per pixel, Width() bytes lead to the middle of the
    // row, which is the start of a pixel when the width is even.
    std::memcpy(&middle, wide.GetScanline(wide.Height() / 2) + wide.Width(), 2);
    EXPECT_EQ(middle, 40000);
    // The 8-bit entry point refuses the 16-bit image, whereas IERotateShear24 above passes it on
    // to another engine.
    EXPECT_FALSE(IERotateShear8(wide, true, 0, nullptr, {}, 15));
}

// The 1- and 8-bit nearest engines against the mapping written out here: cos and sin cut to
// four decimals, the two products truncated apart; outside pixels take the background.
TEST(RotateAnyAngleTest, NearestEnginesFollowTheTruncatedMapping) {
    const double angles[] = {30, -17.5, 45, 133};
    for (TIEPixelFormat format : {ie1g, ie8g, ie8p})
        for (double angle : angles) {
            const int32_t w = 11, h = 6;
            auto patterned = Patterned(w, h, format);
            TIEBitmap source;
            source.Assign(patterned.get());
            TIEBitmap& turned = *patterned;
            TIEProgressRecord progress;
            const uint8_t background = format == ie1g ? 1 : 77;
            ASSERT_TRUE(format == ie1g ? IERotate1Bit(turned, true, progress, angle)
                                       : IERotate8Nearest(turned, background, angle));
            // The sign is turned here, so s is minus the sine of the angle and the formulas below
            // rotate the same way as SourceOf.
            const double a = -angle * std::numbers::pi / 180;
            const double c = std::trunc(std::cos(a) * 10000) / 10000;
            const double s = std::trunc(std::sin(a) * 10000) / 10000;
            // The size is truncated, not rounded as for IERotateInto. At 45 degrees both factors
            // have magnitude 0.7071, so (11 + 6) * 0.7071 = 12.02 gives 12 x 12.
            const int32_t nw = int32_t(std::abs(w * c) + std::abs(h * s));
            const int32_t nh = int32_t(std::abs(w * s) + std::abs(h * c));
            ASSERT_EQ(turned.Width(), nw);
            ASSERT_EQ(turned.Height(), nh);
            for (int32_t j = 0; j < nh; ++j)
                for (int32_t k = 0; k < nw; ++k) {
                    const double tx = k - (nw / 2.0 - 0.5), ty = j - (nh / 2.0 - 0.5);
                    // The two parts must not be added before the cut: 4.6 and 0.6 give 4 + 0 = 4,
                    // while their sum 5.2 would give 5. The cut goes toward zero, so a part of
                    // -0.7 becomes 0 and not -1.
                    const int32_t x = int32_t(w / 2.0 - 0.5 + s * ty) + int32_t(c * tx);
                    const int32_t y = int32_t(h / 2.0 - 0.5 + c * ty) + int32_t(-s * tx);
                    const bool inside = x >= 0 && x < w && y >= 0 && y < h;
                    if (format == ie1g) {
                        const bool expected =
                            inside ? (source.GetScanline(y)[x >> 3] & (0x80 >> (x & 7))) != 0
                                   : true;
                        EXPECT_EQ((turned.GetScanline(j)[k >> 3] & (0x80 >> (k & 7))) != 0,
                                  expected)
                            << angle << " at " << k << "," << j;
                    } else {
                        EXPECT_EQ(turned.GetScanline(j)[k],
                                  inside ? source.GetScanline(y)[x] : background)
                            << angle << " at " << k << "," << j;
                    }
                }
        }
    // Exact half and quarter turns, and formats the engines do not take.
    auto bits = Patterned(9, 4, ie1g);
    TIEBitmap before;
    before.Assign(bits.get());
    TIEProgressRecord progress;
    // A half turn takes the first pixel (0, 0) of the 9 x 4 image to the last one, (8, 3). The
    // quarter turn that follows works on this result and makes it 4 wide.
    ASSERT_TRUE(IERotate1Bit(*bits, false, progress, 180));
    EXPECT_EQ(bool(IEGetBit(bits->GetScanline(3), 8)), bool(IEGetBit(before.GetScanline(0), 0)));
    ASSERT_TRUE(IERotate1Bit(*bits, false, progress, -90));
    EXPECT_EQ(bits->Width(), 4);
    auto rgb = Patterned(5, 5, ie24RGB);
    EXPECT_FALSE(IERotate1Bit(*rgb, false, progress, 30));
    EXPECT_FALSE(IERotate8Nearest(*rgb, 0, 30));
}

// Bicubic turns of a 24-bit image against the kernel sums written out per channel: inside, at
// the edges and over the background corners (the vector and shortcut paths give the same
// bytes).
TEST(RotateAnyAngleTest, BicubicFollowsTheKernelSums) {
    const int32_t w0 = 23, h0 = 17;
    const platform::TColor background = 0x2050C8;
    const TIERGBPixel fill = IETColor2RGB(background);
    const auto* fillBytes = reinterpret_cast<const uint8_t*>(&fill);
    for (double angle : {30.0, -17.5, 200.0}) {
        auto source = Patterned(w0, h0, ie24RGB);
        TIEBitmap turned;
        turned.Assign(source.get());
        ASSERT_TRUE(IERotateAntialias24(turned, background, 2, nullptr, {}, angle));
        // The source inside a 3-pixel frame of background, as the routine sees it.
        const int32_t w = w0 + 6, h = h0 + 6;
        // Takes coordinates of the framed image and shifts them to the source. Anything outside
        // the source yields background, so the kernel may reach past the edges without a check of
        // its own.
        const auto at = [&](int32_t x, int32_t y, int k) {
            x -= 3;
            y -= 3;
            return x < 0 || y < 0 || x >= w0 || y >= h0 ? fillBytes[k]
                                                        : source->GetScanline(y)[3 * x + k];
        };
        // Weights of the four neighbours at -1, 0, 1 and 2 for a fraction f; they add up to 1.
        // With f = 0 they are 0, 1, 0, 0, so the pixel itself is returned, and with f = 0.5 they
        // are -0.125, 0.625, 0.625, -0.125.
        const auto weights = [](double f) {
            return std::array<double, 4>{-f * (1 - f) * (1 - f), 1 - 2 * f * f + f * f * f,
                                         f * (1 + f - f * f), f * f * (f - 1)};
        };
        const double t = angle * std::numbers::pi / 180, c = std::cos(t), s = std::sin(t);
        // The size is computed for the framed image, from the distance between its outer pixel
        // centres, and the frame is cut off again afterwards. At 30 degrees, 29 x 23 becomes 35 x
        // 33, which leaves 29 x 27.
        const int32_t nw = int32_t(std::nearbyint(std::abs(s * (h - 1)) + std::abs(c * (w - 1))));
        const int32_t nh = int32_t(std::nearbyint(std::abs(c * (h - 1)) + std::abs(s * (w - 1))));
        ASSERT_EQ(turned.Width(), nw - 6);
        ASSERT_EQ(turned.Height(), nh - 6);
        const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
        const double ncx = (nw - 1) / 2.0, ncy = (nh - 1) / 2.0;
        for (int32_t j = 3; j < nh - 3; ++j)
            for (int32_t i = 3; i < nw - 3; ++i) {
                // The limits do not alter the result: eight pixels beyond the framed image all
                // four neighbours are background already.
                const double sx = std::clamp(cx + (i - ncx) * c - (j - ncy) * s, -8.0, w + 8.0);
                const double sy = std::clamp(cy + (i - ncx) * s + (j - ncy) * c, -8.0, h + 8.0);
                // Below zero the cast rounds up toward zero and the fraction turns negative. This
                // does no harm, as the neighbours then reach at most column or row 2, still inside
                // the frame, and the weights still add up to 1.
                const int32_t x0 = int32_t(sx), y0 = int32_t(sy);
                const auto wx = weights(sx - x0), wy = weights(sy - y0);
                for (int k = 0; k < 3; ++k) {
                    double value = 0;
                    for (int dy = 0; dy < 4; ++dy) {
                        double across = 0;
                        for (int dx = 0; dx < 4; ++dx)
                            across += wx[size_t(dx)] * at(x0 + dx - 1, y0 + dy - 1, k);
                        value += wy[size_t(dy)] * across;
                    }
                    // The negative outer weights can push a sum past either end. The fraction is
                    // dropped first, then the sign, and only then is the value limited: -3.7
                    // becomes 3, not 0, and 260.2 becomes 255.
                    const auto want = uint8_t(std::min(std::abs(std::trunc(value)), 255.0));
                    ASSERT_EQ(turned.GetScanline(j - 3)[3 * (i - 3) + k], want)
                        << angle << " at " << i - 3 << "," << j - 3 << " channel " << k;
                }
            }
    }
}
