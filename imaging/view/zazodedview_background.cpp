/*
 * Paints the area behind an image in one of several styles, then lays an optional wallpaper over
 * the result. IEDrawBackground selects the style and passes the work to the local helpers, to
 * IEGradientFillRect or to the shadow routines. Most drawing goes through the canvas, but a solid
 * chessboard on a 24-bit bitmap is written straight into its scan lines. The helpers share the
 * canvas's brush and pen, so a style sets what it needs before drawing and fills leave the brush
 * solid.
 */
#include "imaging/view/zazodedview_background.h"

#include "imaging/core/hyieutils_shadows.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cstring>

#include "platform/gui/Bitmap.h"
#include "platform/gui/Graphic.h"

namespace imaging {

using platform::TColor;
using platform::TRect;

// Resolves the colour to plain RGB before flipping its bits, and the mask drops the top byte that
// the complement would set: 0x0000FF becomes 0xFFFF00.
TColor IEInvertedColor(TColor Color) {
    return ~platform::ColorToRGB(Color) & 0xFFFFFF;
}

namespace {

bool ImageAtLeast2x2(const TRect& Image) {
    return Image.Width() >= 2 && Image.Height() >= 2;
}

void FillArea(platform::TCanvas& Canvas, const TRect& Area, TColor Color,
              platform::TBrushStyle Style) {
    Canvas.Brush().Color = Color;
    Canvas.Brush().Style = Style;
    Canvas.FillRect(Area);
    // Puts the solid style back so that a hatched fill doesn't carry over into later drawing; the
    // colour stays changed.
    Canvas.Brush().Style = platform::bsSolid;
}

// Cells of Size pixels in Color and its inverse, the starting colour changing every Size rows.
void DrawChessboard(platform::TCanvas& Canvas, platform::TBitmap* Bitmap,
                    platform::TBrushStyle BrushStyle, int32_t Size, const TRect& Area,
                    TColor Color) {
    // A size of 0 would divide by zero in the pixel path and never advance the loops of the canvas
    // path.
    Size = std::max(Size, 1);
    const TColor rgb[2] = {platform::ColorToRGB(Color), IEInvertedColor(Color)};
    if (Bitmap && Bitmap->PixelFormat() == platform::pf24bit && BrushStyle == platform::bsSolid) {
        // Clipping protects the direct writes from leaving the bitmap. Cells are still counted
        // from Area's own corner, so the pattern doesn't shift: with Area.Left -5 and Size 8, the
        // first colour change falls at x = 3.
        const int32_t x1 = std::max(Area.Left, 0), x2 = std::min(Area.Right, Bitmap->Width());
        const int32_t y1 = std::max(Area.Top, 0), y2 = std::min(Area.Bottom, Bitmap->Height());
        if (x1 >= x2)
            return;
        uint8_t bgr[2][3];
        for (int c = 0; c < 2; ++c) {
            // TColor holds red in its low byte, while the 24-bit scan line stores blue first,
            // hence the reversed order.
            bgr[c][0] = uint8_t(rgb[c] >> 16);
            bgr[c][1] = uint8_t(rgb[c] >> 8);
            bgr[c][2] = uint8_t(rgb[c]);
        }
        for (int32_t y = y1; y < y2; ++y) {
            // The parity of the row picks the starting colour and the XOR below adds that of the
            // column. With Size 8, offset (10, 3) is column 1, row 0, and gets the inverse colour.
            // The canvas path's (row + col) & 1 gives the same result.
            int colour = ((y - Area.Top) / Size) & 1;
            uint8_t* p = Bitmap->ScanLine(y) + size_t(x1) * 3;
            for (int32_t x = x1; x < x2; ++x, p += 3)
                std::memcpy(p, bgr[colour ^ (((x - Area.Left) / Size) & 1)], 3);
        }
        return;
    }
    for (int32_t y = Area.Top, row = 0; y < Area.Bottom; y += Size, ++row)
        for (int32_t x = Area.Left, col = 0; x < Area.Right; x += Size, ++col) {
            // Cells at the right and bottom edges are cut to Area instead of spilling over it.
            const TRect cell{x, y, std::min(x + Size, Area.Right), std::min(y + Size, Area.Bottom)};
            FillArea(Canvas, cell, rgb[(row + col) & 1], BrushStyle);
        }
}

void DrawWallPaper(platform::TCanvas& Canvas, const platform::TPicture* WallPaper,
                   TIEWallPaperStyle Style, int32_t Width, int32_t Height) {
    if (!WallPaper || WallPaper->Empty())
        return;
    // A picture without extent would never advance the tiling.
    const int32_t w = WallPaper->Width(), h = WallPaper->Height();
    if (w <= 0 || h <= 0)
        return;
    platform::TGraphic& graphic = *WallPaper->Graphic();
    switch (Style) {
    case iewoNormal:
        graphic.Draw(Canvas, TRect{0, 0, w, h});
        break;
    case iewoStretch:
        graphic.Draw(Canvas, TRect{0, 0, Width, Height});
        break;
    case iewoTile:
        // Tiles are drawn whole, so the last may pass the limit: a width of 250 with 100-pixel
        // tiles starts them at 0, 100 and 200, ending at 300.
        for (int32_t y = 0; y < Height; y += h)
            for (int32_t x = 0; x < Width; x += w)
                graphic.Draw(Canvas, TRect{x, y, x + w, y + h});
        break;
    }
}

// Draws two nested one-pixel rings, the inner one a pixel further in on every side, with dark
// colours passed first and light ones second for the sunken look.
void DrawSunkenEdge(platform::TCanvas& Canvas, const TRect& R) {
    IEDrawBevelLines(Canvas, R.Left, R.Top, R.Right - 1, R.Bottom - 1, platform::clBtnShadow,
                     platform::clBtnHighlight);
    IEDrawBevelLines(Canvas, R.Left + 1, R.Top + 1, R.Right - 2, R.Bottom - 2,
                     platform::cl3DDkShadow, platform::clBtnFace);
}

} // namespace

void IEGradientFillRect(platform::TCanvas& Canvas, const TRect& Rect, TColor Color1, bool Vertical,
                        TColor Color2) {
    // Without a painter nothing is drawn. A borrowed one must be handed back through
    // ReturnPainter, so any early exit added below has to do that too.
    QPainter* painter = Canvas.BorrowPainter();
    if (!painter)
        return;
    const auto qcolor = [](TColor c) {
        c = platform::ColorToRGB(c);
        return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    };
    // The end point differs from the start in one coordinate only, which makes the colour run
    // straight down or straight across.
    QLinearGradient gradient(Rect.Left, Rect.Top, Vertical ? Rect.Left : Rect.Right,
                             Vertical ? Rect.Bottom : Rect.Top);
    gradient.setColorAt(0, qcolor(Color1));
    gradient.setColorAt(1, qcolor(Color2));
    painter->fillRect(QRect(Rect.Left, Rect.Top, Rect.Width(), Rect.Height()), gradient);
    Canvas.ReturnPainter();
}

void IEDrawBackground(platform::TCanvas& Canvas, platform::TBitmap* Bitmap,
                      TIEWallPaperStyle WallPaperStyle, const platform::TPicture* WallPaper,
                      TColor GradientEndColor, platform::TBrushStyle ChessboardBrushStyle,
                      int32_t ChessboardSize, const TRect& Image, const TRect& Area, TColor Color,
                      TIEBackgroundStyle Style) {
    // Indexed by the raw Style value, so the seven plain styles must keep the values 0 to 6 in
    // this order.
    static constexpr platform::TBrushStyle kHatches[] = {
        platform::bsSolid,     platform::bsHorizontal, platform::bsVertical, platform::bsFDiagonal,
        platform::bsBDiagonal, platform::bsCross,      platform::bsDiagCross};
    // The wallpaper is measured against Area unless a style below narrows it.
    int32_t wallWidth = Area.Width(), wallHeight = Area.Height();
    switch (Style) {
    case iebsSolid:
    case iebsHorizontal:
    case iebsVertical:
    case iebsFDiagonal:
    case iebsBDiagonal:
    case iebsCross:
    case iebsDiagCross:
        FillArea(Canvas, Area, Color, kHatches[Style]);
        break;
    case iebsDiagonals:
        FillArea(Canvas, Area, Color, platform::bsSolid);
        // The inverse colour keeps the two corner-to-corner lines distinct from the fill beneath
        // them.
        Canvas.Pen().Color = IEInvertedColor(Color);
        Canvas.Pen().Style = platform::psSolid;
        Canvas.Pen().Mode = platform::pmCopy;
        Canvas.MoveTo(Area.Left, Area.Top);
        Canvas.LineTo(Area.Right, Area.Bottom);
        Canvas.MoveTo(Area.Right, Area.Top);
        Canvas.LineTo(Area.Left, Area.Bottom);
        break;
    case iebsCropped:
        FillArea(Canvas, Area, platform::clBtnFace, platform::bsSolid);
        // The edge lies outside the image by IESystemEdge on each side, leaving the image pixels
        // free; an image under 2 pixels either way gets none.
        if (ImageAtLeast2x2(Image))
            DrawSunkenEdge(Canvas, TRect{Image.Left - IESystemEdge, Image.Top - IESystemEdge,
                                         Image.Right + IESystemEdge, Image.Bottom + IESystemEdge});
        break;
    case iebsCropShadow:
        FillArea(Canvas, Area, Color, platform::bsSolid);
        if (ImageAtLeast2x2(Image)) {
            // Both strips extend 4 pixels past the image's right and bottom, so they meet in the
            // lower right corner.
            IEDrawShadowStripV(Canvas, Bitmap, Image.Right, Image.Top, Image.Right + 4,
                               Image.Bottom + 4, 2);
            IEDrawShadowStripH(Canvas, Bitmap, Image.Left, Image.Bottom, Image.Right + 4,
                               Image.Bottom + 4, 2);
        }
        break;
    case iebsGradient:
        IEGradientFillRect(Canvas, Area, Color, true, GradientEndColor);
        break;
    case iebsSoftShadow:
        // The blurred shadow is drawn on the bitmap itself, so without one this style skips its
        // fill as well.
        if (Bitmap) {
            FillArea(Canvas, Area, Color, platform::bsSolid);
            if (ImageAtLeast2x2(Image))
                IEDrawBlurredShadow(Bitmap, Image.Left, Image.Top, Image.Right, Image.Bottom);
        }
        break;
    case iebsChessboard:
        DrawChessboard(Canvas, Bitmap, ChessboardBrushStyle, ChessboardSize, Area, Color);
        break;
    case iebsPhotoLike:
        FillArea(Canvas, Area, 0xB0B0B0, platform::bsSolid);
        Canvas.Pen().Color = platform::clBlack;
        Canvas.Pen().Mode = platform::pmCopy;
        Canvas.Pen().Style = platform::psSolid;
        // A clear brush makes Rectangle draw just the black frame, one pixel outside the image;
        // the solid style returns before the chessboard is drawn inside.
        Canvas.Brush().Style = platform::bsClear;
        Canvas.Rectangle(Image.Left - 1, Image.Top - 1, Image.Right + 1, Image.Bottom + 1);
        Canvas.Brush().Style = platform::bsSolid;
        DrawChessboard(Canvas, Bitmap, ChessboardBrushStyle, ChessboardSize, Image, Color);
        wallWidth = Image.Width();
        wallHeight = Image.Height();
        break;
    }
    // Comes last because the fills above would cover it.
    DrawWallPaper(Canvas, WallPaper, WallPaperStyle, wallWidth, wallHeight);
}

} // namespace imaging
