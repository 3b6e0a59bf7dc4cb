/*
 * Two painters of the same box layout, sharing the offsets below. Both measure the text after
 * setting the font, move X and Y as needed, then paint fill, bevel and text in that order. The
 * first also keeps a copy of what it covers, and the adjusted X and Y tell the caller where that
 * copy belongs.
 */
#include "imaging/core/iehintbox.h"

#include "imaging/core/hyieutils_shadows.h"
#include "imaging/core/iegdiplus.h"

#include "platform/gui/Bitmap.h"

#include <algorithm>

namespace imaging {

namespace {

// A text 50 wide gives a box of 62: the fill spans 6 to 62 and the text 9 to 59, leaving 3 pixels
// on either side.
constexpr int32_t kBoxMargin = 12;
constexpr int32_t kFrameOffset = 6;
constexpr int32_t kTextOffset = 9;

} // namespace

void IEDrawHintBox(platform::TCanvas& Canvas, int32_t& X, int32_t& Y, std::string_view Text,
                   const platform::TFont& Font, const platform::TBrush& Brush,
                   std::unique_ptr<platform::TBitmap>& SaveBitmap, int32_t AreaWidth,
                   int32_t AreaHeight, platform::TColor TopLeftColor,
                   platform::TColor BottomRightColor) {
    Canvas.Font() = Font;
    Canvas.Brush() = Brush;
    const platform::TSize text = Canvas.TextExtent(Text);
    const int32_t width = text.cx + kBoxMargin, height = text.cy + kBoxMargin;
    // With an area 200 wide and a box of 62, X is at most 137, so the box's last column is 198.
    X = std::min(std::max(X, 0), AreaWidth - width - 1);
    Y = std::min(std::max(Y, 0), AreaHeight - height - 1);
    if (!SaveBitmap)
        SaveBitmap = std::make_unique<platform::TBitmap>();
    SaveBitmap->SetPixelFormat(platform::pf24bit);
    SaveBitmap->SetSize(width, height);
    platform::TCanvas& save = SaveBitmap->Canvas();
    save.SetCopyMode(platform::cmSrcCopy);
    // Must come before the fill, or the copy would hold the box itself.
    save.CopyRect(platform::TRect{0, 0, width, height}, Canvas,
                  platform::TRect{X, Y, X + width, Y + height});
    Canvas.FillRect(platform::TRect{X + kFrameOffset, Y + kFrameOffset, X + width, Y + height});
    IEDrawBevelLines(Canvas, X + kFrameOffset, Y + kFrameOffset, X + width - 1, Y + height - 1,
                     TopLeftColor, BottomRightColor);
    Canvas.TextOut(X + kTextOffset, Y + kTextOffset, Text);
}

void IEDrawAlphaHintBox(platform::TCanvas& Canvas, int32_t& X, int32_t& Y, std::string_view Text,
                        std::string_view WidthText) {
    TIECanvas canvas(Canvas);
    platform::TFont& font = canvas.Font();
    font.Name = "Arial";
    font.SetSize(9);
    font.Color = platform::clBlack;
    canvas.Brush().SetColor(0x60FFFF);
    canvas.Brush().SetStyle(platform::bsSolid);
    canvas.Brush().SetTransparency(128);
    // A WidthText wider than the text keeps the box from changing width as the text changes: 40
    // and 70 give 82.
    const int32_t width =
        std::max(canvas.TextWidth(Text), canvas.TextWidth(WidthText)) + kBoxMargin;
    const int32_t height = canvas.TextHeight(Text) + kBoxMargin;
    X = std::max(X, 0);
    Y = std::max(Y, 0);
    canvas.FillRect(platform::TRect{X + kFrameOffset, Y + kFrameOffset, X + width, Y + height});
    IEDrawBevelLinesIE(canvas, X + kFrameOffset, Y + kFrameOffset, X + width - 1, Y + height - 1,
                       platform::clWhite, 8421504);
    // SetStyle writes through to the platform brush, which is the one TextOut's plain canvas
    // holds; it stays clear after the return.
    canvas.Brush().SetStyle(platform::bsClear);
    canvas.TextOut(X + kTextOffset, Y + kTextOffset, Text);
}

} // namespace imaging
