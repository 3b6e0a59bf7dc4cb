/*
 * Runs the background, bevel and shadow painters on small in-memory bitmaps and compares the
 * pixels they leave with values worked out by hand or by formula. The background tests pass an
 * empty bitmap that the painter itself must size; the bevel and shadow tests start from a bitmap
 * filled with one colour, so an untouched pixel can be told from a painted one. Results are read
 * back as raw row bytes or through the canvas, and the two views must agree. No bitmap is shared
 * between tests, so their order does not matter.
 */
#include "imaging/core/hyieutils_shadows.h"
#include "imaging/core/iegdiplus.h"

#include "platform/gui/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>

using namespace imaging;
using platform::TBitmap;
using platform::TColor;

namespace {

// The fill goes through the canvas brush, which keeps this colour afterwards; a test that draws
// with the brush has to set its own colour first.
std::unique_ptr<TBitmap> Make(int width, int height, TColor color,
                              platform::TPixelFormat format = platform::pf24bit) {
    auto bitmap = std::make_unique<TBitmap>(width, height, format);
    bitmap->Canvas().Brush().Color = color;
    bitmap->Canvas().FillRect({0, 0, width, height});
    return bitmap;
}

uint8_t Blue(TBitmap& bitmap, int x, int y) {
    // Steps three bytes per pixel, so it fits pf24bit bitmaps only; on a pf32bit row x * 3 would
    // land inside another pixel.
    return bitmap.ScanLine(y)[x * 3];
}

} // namespace

TEST(Backgrounds, StripesCycleThroughFourGraysRowByRow) {
    TBitmap bitmap;
    IEPaintStripedBackground(&bitmap, 10, 8);
    ASSERT_EQ(bitmap.PixelFormat(), platform::pf24bit);
    ASSERT_EQ(bitmap.Width(), 10);
    // One level per row: the cycle 240, 251, 255, 251 starts again at row 4.
    const int levels[] = {240, 251, 255, 251, 240, 251, 255, 251};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(bitmap.ScanLine(y)[x], levels[y]) << y;
}

TEST(Backgrounds, NoiseAddsAnOffsetOfAtMostTenToTheRampThatStartsAtZero) {
    TBitmap bitmap;
    IEPaintNoiseBackground(&bitmap, 300, 40);
    const std::vector<double> ramp = IEGaussianRamp(300, 160, 208, 3.0);
    bool changed = false;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x) {
            const uint8_t* p = bitmap.ScanLine(y) + x * 3;
            // The painter's base is the ramp value cut to an integer, so the same cut is needed
            // here. The ramp peaks at 208 and the offset at 10, which makes 218 the highest level
            // and keeps the sum inside a byte.
            const int offset = p[0] - int(ramp[x]);
            ASSERT_TRUE(offset >= 0 && offset <= 10) << x << "," << y;
            ASSERT_TRUE(p[1] == p[0] && p[2] == p[0]);
            if (y == 0 && x < 100) {
                ASSERT_EQ(offset, 0) << x; // no change before the counter passes 100
            }
            // Without this flag a painter that added no noise would pass, since an offset of 0 is
            // within the range.
            changed |= offset != 0;
        }
    EXPECT_TRUE(changed);
}

TEST(Backgrounds, GaussianRampPeaksAtHighAndIsEmptyBelowOne) {
    EXPECT_TRUE(IEGaussianRamp(0, 0, 1, 1).empty());
    EXPECT_TRUE(IEGaussianRamp(-3, 0, 1, 1).empty());
    const std::vector<double> ramp = IEGaussianRamp(5, 100, 200, 2);
    EXPECT_DOUBLE_EQ(*std::max_element(ramp.begin(), ramp.end()), 200);
    // t = -1, -0.6, -0.2, 0.2, 0.6: the middle pair peaks.
    EXPECT_LT(ramp[0], ramp[1]);
    // Positions step by 2 / 5 from -1, so index 1 (-0.6) mirrors index 4 (0.6), while index 0 (-1)
    // has no partner.
    EXPECT_DOUBLE_EQ(ramp[1], ramp[4]);
    EXPECT_DOUBLE_EQ(ramp[2], 200);
    // A single sample is its own peak and so takes the high value 9, not the low value 7.
    EXPECT_DOUBLE_EQ(IEGaussianRamp(1, 7, 9, 1)[0], 9);
}

TEST(Bevels, CornersTakeTheirColoursAndTheTopRightIsLeftAlone) {
    auto bitmap = Make(10, 10, platform::clBlack);
    platform::TCanvas& canvas = bitmap->Canvas();
    IEDrawBevelLines(canvas, 1, 1, 8, 8, platform::clWhite, platform::clGray);
    EXPECT_EQ(canvas.Pixel(1, 1), platform::clWhite);
    EXPECT_EQ(canvas.Pixel(1, 5), platform::clWhite);
    EXPECT_EQ(canvas.Pixel(5, 1), platform::clWhite);
    // The two colours meet at the bottom left corner, where the second one wins. Both end
    // coordinates are painted: 8 is the last row and column, not one past it.
    EXPECT_EQ(canvas.Pixel(1, 8), platform::clGray);
    EXPECT_EQ(canvas.Pixel(8, 8), platform::clGray);
    EXPECT_EQ(canvas.Pixel(5, 8), platform::clGray);
    EXPECT_EQ(canvas.Pixel(8, 5), platform::clGray);
    EXPECT_EQ(canvas.Pixel(8, 1), platform::clBlack);
    EXPECT_EQ(canvas.Pixel(4, 4), platform::clBlack);
}

TEST(ShadowStrips, KindOneFillsWithTheBrushOffsetByTheThickness) {
    auto bitmap = Make(40, 40, platform::clWhite);
    platform::TCanvas& canvas = bitmap->Canvas();
    // Kind 1 paints with the current brush; the white left by Make would be invisible on this
    // background.
    canvas.Brush().Color = platform::clGray;
    // The thickness counts both ends, 27 - 20 + 1 = 8, and the fill starts that far down, at row
    // 8. Across the strip column 27 stays unpainted, but along it the end row 30 is painted.
    IEDrawShadowStripV(canvas, nullptr, 20, 0, 27, 30, 1); // 8 columns
    IEDrawShadowStripH(canvas, nullptr, 0, 32, 30, 39, 1); // 8 rows
    EXPECT_EQ(canvas.Pixel(20, 7), platform::clWhite);
    EXPECT_EQ(canvas.Pixel(20, 8), platform::clGray);
    EXPECT_EQ(canvas.Pixel(26, 30), platform::clGray);
    EXPECT_EQ(canvas.Pixel(27, 8), platform::clWhite); // right edge excluded
    EXPECT_EQ(canvas.Pixel(7, 32), platform::clWhite);
    EXPECT_EQ(canvas.Pixel(8, 32), platform::clGray);
    EXPECT_EQ(canvas.Pixel(30, 38), platform::clGray);
    EXPECT_EQ(canvas.Pixel(8, 39), platform::clWhite); // bottom edge excluded
}

TEST(ShadowStrips, KindTwoDarkensByItsFactorsInTheBitmapOrThroughTheCanvasAlike) {
    // The strip half outside a 30-pixel bitmap: those pixels go through the canvas of a larger
    // surface in the second drawing.
    auto inBitmap = Make(40, 40, platform::clWhite);
    IEDrawShadowStripV(inBitmap->Canvas(), inBitmap.get(), 20, 0, 25, 35, 2);
    auto viaCanvas = Make(40, 40, platform::clWhite);
    // Columns 20 to 22 lie inside this 23-pixel bitmap and are darkened there; columns 23 to 25
    // lie past its edge and reach the canvas. The two loops below therefore compare each part with
    // the surface that received it.
    auto small = Make(23, 40, platform::clWhite);
    IEDrawShadowStripV(viaCanvas->Canvas(), small.get(), 20, 0, 25, 35, 2);
    for (int y = 0; y < 40; ++y)
        for (int x = 23; x < 40; ++x)
            ASSERT_EQ(inBitmap->Canvas().Pixel(x, y), viaCanvas->Canvas().Pixel(x, y))
                << x << "," << y;
    for (int y = 0; y < 40; ++y)
        for (int x = 20; x < 23; ++x)
            ASSERT_EQ(Blue(*inBitmap, x, y), Blue(*small, x, y)) << x << "," << y;
    // W = 6, sigma 2: column c from row W down to row Y2 - W + c + 3.
    for (int c = 0; c < 6; ++c) {
        // The factor depends on the column alone. For c = 0, d is 3 and white becomes int(255 *
        // exp(-1.6)) = 51; for c = 5, d is 0.5 and it becomes 221, so the shadow fades outwards.
        const double d = (6 - c) / 2.0;
        const int expected = int(255 * std::exp(-0.1 - d * d / 6));
        EXPECT_EQ(Blue(*inBitmap, 20 + c, 6), expected) << c;
        EXPECT_EQ(Blue(*inBitmap, 20 + c, 5), 255) << c;
        // The lower end is slanted: column 0 stops at row 32 and column 5 at row 37, two rows
        // beyond Y2.
        EXPECT_EQ(Blue(*inBitmap, 20 + c, 35 - 6 + c + 3), expected) << c;
        EXPECT_EQ(Blue(*inBitmap, 20 + c, 35 - 6 + c + 4), 255) << c;
    }
    // The horizontal strip ends one column past X2 - H + r.
    auto h = Make(40, 40, platform::clWhite);
    IEDrawShadowStripH(h->Canvas(), h.get(), 0, 20, 30, 23, 2);
    // Four rows make the thickness 4, so the strip begins at column 4.
    EXPECT_EQ(Blue(*h, 3, 20), 255);
    EXPECT_LT(Blue(*h, 4, 20), 255);
    // For the last row, r = 3, the strip ends at column 30 - 4 + 3 + 1 = 30, and column 31 is
    // still white.
    EXPECT_LT(Blue(*h, 30 - 4 + 3 + 1, 23), 255);
    EXPECT_EQ(Blue(*h, 30 - 4 + 3 + 2, 23), 255);
}

TEST(ShadowStrips, KindThreeSetsGrayLevelsAndDegenerateStripsPaintNothing) {
    auto bitmap = Make(40, 40, platform::clBlue);
    platform::TCanvas& canvas = bitmap->Canvas();
    IEDrawShadowStripV(canvas, nullptr, 10, 0, 13, 20, 3); // W 4, H 21
    // Row 0: m = 255 (exp(1) / e), so every column is white.
    EXPECT_EQ(canvas.Pixel(10, 0), platform::clWhite);
    // A middle row: m is small, the level is 255 exp(j / W) / e.
    const int level = int(255 * std::exp(0.0) / std::numbers::e);
    // Column j = 0 gives int(255 / e) = 93. Kind 3 sets this gray whatever was there; darkening
    // the blue background could not give equal channels.
    EXPECT_EQ(canvas.Pixel(10, 15), platform::RGB(level, level, level));
    const TColor before = canvas.Pixel(10, 30);
    // Sizes count both ends, so an end one below the start gives 9 - 10 + 1 = 0, and nothing may
    // be painted.
    IEDrawShadowStripV(canvas, nullptr, 10, 30, 9, 35, 3);  // W 0
    IEDrawShadowStripH(canvas, nullptr, 10, 30, 15, 29, 3); // H 0
    IEDrawShadowStripV(canvas, nullptr, 10, 30, 15, 35, 7); // unknown kind
    EXPECT_EQ(canvas.Pixel(10, 30), before);
}

TEST(BlurredShadow, DarkensAroundTheRectangleAndLeavesItsInsideAndFarPixels) {
    auto bitmap = Make(40, 40, platform::clWhite);
    IEDrawBlurredShadow(bitmap.get(), 10, 10, 20, 20);
    // The right and bottom edges are exclusive: the protected inside is 10 to 19 in both
    // directions.
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x)
            ASSERT_EQ(Blue(*bitmap, x, y), 255);
    EXPECT_LT(Blue(*bitmap, 21, 15), 128); // right of the rectangle, shadowed
    EXPECT_LT(Blue(*bitmap, 15, 21), 128);
    EXPECT_GT(Blue(*bitmap, 7, 15), Blue(*bitmap, 21, 15)); // the shadow falls right and down
    EXPECT_EQ(Blue(*bitmap, 26, 15), 255);                  // beyond its reach
    EXPECT_EQ(Blue(*bitmap, 15, 4), 255);
    // At the bitmap's edge, on other formats and with an inverted rectangle: no harm.
    IEDrawBlurredShadow(bitmap.get(), -3, -3, 2, 2);
    IEDrawBlurredShadow(bitmap.get(), 30, 30, 10, 10);
    auto wide = Make(10, 10, platform::clWhite, platform::pf32bit);
    IEDrawBlurredShadow(wide.get(), 2, 2, 5, 5);
    // The pixel lies one past the right edge, like (21, 15) above, and stays white because a
    // 32-bit bitmap is left unpainted.
    EXPECT_EQ(wide->Canvas().Pixel(6, 3), platform::clWhite);
}
