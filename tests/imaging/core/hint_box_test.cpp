/*
 * Draws hint boxes onto small 24-bit bitmaps and reads single pixels back to check placement,
 * colours and the saved background. Both tests pass a position partly outside the bitmap by
 * reference and then use the corrected x and y as the origin for every pixel they probe. The
 * expected box size is the text's extent plus 12, so the text has to be measured in the font the
 * box is drawn with.
 */
#include "imaging/core/iegdiplus.h"
#include "imaging/core/iehintbox.h"

#include "platform/gui/Bitmap.h"

#include <QFontInfo>
#include <gtest/gtest.h>

using namespace imaging;
using platform::TBitmap;

namespace {

// Red encodes the column and green the row, so a pixel tells where it came from. At 80 by 60 the
// largest values are 237 and 177, so neither wraps.
std::unique_ptr<TBitmap> Striped(int width, int height) {
    auto bitmap = std::make_unique<TBitmap>(width, height, platform::pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap->Canvas().SetPixel(x, y, platform::RGB(uint8_t(x * 3), uint8_t(y * 3), 77));
    return bitmap;
}

} // namespace

TEST(HintBox, KeepsTheBoxInsideTheAreaSavesWhatItCoversAndPaintsItsFrame) {
    auto bitmap = Striped(80, 60);
    platform::TCanvas& canvas = bitmap->Canvas();
    platform::TFont font;
    font.Color = platform::clBlack;
    platform::TBrush brush;
    brush.Color = platform::clYellow;
    const platform::TSize text = [&] {
        canvas.Font() = font;
        return canvas.TextExtent("Hint");
    }();
    const int width = text.cx + 12, height = text.cy + 12;

    // Starts out null; the call itself has to create the bitmap.
    std::unique_ptr<TBitmap> saved;
    int x = 1000, y = -20;
    IEDrawHintBox(canvas, x, y, "Hint", font, brush, saved, 80, 60, platform::clWhite,
                  platform::clGray);
    // With a width of 40, x becomes 39 and the box covers columns 39 to 78, leaving one column
    // free.
    EXPECT_EQ(x, 80 - width - 1);
    EXPECT_EQ(y, 0);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->PixelFormat(), platform::pf24bit);
    ASSERT_EQ(saved->Width(), width);
    ASSERT_EQ(saved->Height(), height);
    // The saved copy holds the stripes from before the box.
    EXPECT_EQ(saved->Canvas().Pixel(7, 7), platform::RGB(uint8_t((x + 7) * 3), 21, 77));
    // The margin stays, fill and bevel start 6 pixels in.
    EXPECT_EQ(canvas.Pixel(x + 5, y + 5), platform::RGB(uint8_t((x + 5) * 3), 15, 77));
    EXPECT_EQ(canvas.Pixel(x + 6, y + 6), platform::clWhite);
    EXPECT_EQ(canvas.Pixel(x + width - 1, y + height - 1), platform::clGray);
    EXPECT_EQ(canvas.Pixel(x + 7, y + 7), platform::clYellow);
    EXPECT_EQ(canvas.Font(), font);
}

TEST(HintBox, TheAlphaBoxBlendsLightYellowAtHalfOpacityWithAWhiteAndGrayBevel) {
    IEGDIPlusUnitInit();
    IEGDIPlusLoad();
    TBitmap bitmap(120, 60, platform::pf24bit);
    bitmap.Canvas().Brush().Color = platform::clBlack;
    bitmap.Canvas().FillRect({0, 0, 120, 60});
    int x = -4, y = 3;
    IEDrawAlphaHintBox(bitmap.Canvas(), x, y, "ab", "a much longer text");
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 3);
    platform::TCanvas& canvas = bitmap.Canvas();
    // Measured after the call, because the box leaves its own font on the canvas. The longer text
    // sets the width.
    const int width = canvas.TextWidth("a much longer text") + 12;
    // Inside the box: 0x60FFFF (red 255, green 255, blue 0x60) at 128 over black.
    const platform::TColor inside = canvas.Pixel(x + width - 4, y + 8);
    // 255 * 128 / 255 gives 128 and 0x60 * 128 / 255 gives about 48, which is 0x30; the tolerance
    // of 2 absorbs rounding.
    EXPECT_NEAR(platform::GetRValue(inside), 128, 2);
    EXPECT_NEAR(platform::GetBValue(inside), 0x30, 2);
    EXPECT_EQ(canvas.Pixel(x + 5, y + 5), platform::clBlack);
    // The bevel's left edge is white, its right edge gray.
    EXPECT_GT(platform::GetRValue(canvas.Pixel(x + 6, y + 10)), 200);
    const platform::TColor right = canvas.Pixel(x + width - 1, y + 10);
    EXPECT_NEAR(platform::GetRValue(right), 128, 8);
    EXPECT_NEAR(platform::GetBValue(right), 128, 8);
    EXPECT_EQ(canvas.Font().Name, "Arial");
    // "Arial" falls back to its metric-compatible sans.
    EXPECT_EQ(QFontInfo(canvas.Font().ToQFont()).family(), "Liberation Sans");
    IEGDIPlusUnitInit();
}
