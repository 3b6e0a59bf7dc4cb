/*
 * Paints two-colour gradients and fetches the picture a parent paints behind a control.
 * FillGradientArea draws into an off-screen image at 0,0 and copies the finished result to the
 * target, choosing a method by direction. Straight gradients are painted as a narrow strip that
 * DoublingFill spreads, box gradients as a top-left quadrant that MirrorQuadrant reflects, and
 * diagonal ones as polygons across the whole image. The spreading and mirroring steps read pixels
 * back from the same canvas, so the seed has to be painted before them. Colours are stepped by
 * TColorRamp, which expects plain RGB values, so system colours are resolved beforehand.
 */
#include "controls/RzGrafx.h"

#include "controls/CustomControl.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <vector>

namespace controls {

using platform::TPoint;

namespace {

// Thickness of the seed strip across the gradient. StripPass paints this much and FillGradientArea
// tells DoublingFill to copy from this much, so both must use the same value.
constexpr int kStripWidth = 8;

// A colour moving toward another in 16.16 fixed-point steps, channel by channel.
class TColorRamp {
public:
    TColorRamp(TColor from, TColor to, int64_t steps) {
        const int64_t a[3] = {platform::GetRValue(from), platform::GetGValue(from),
                              platform::GetBValue(from)};
        const int64_t b[3] = {platform::GetRValue(to), platform::GetGValue(to),
                              platform::GetBValue(to)};
        for (int i = 0; i < 3; ++i) {
            fValue[i] = a[i] << 16;
            // The division rounds toward zero, so a ramp can end a shade short: 0 to 255 in 100
            // steps adds 167116 each time and finishes at 254. With no steps the colour stays at
            // its start.
            fStep[i] = steps > 0 ? ((b[i] << 16) - (a[i] << 16)) / steps : 0;
        }
    }
    TColor Current() const { return platform::RGB(Channel(0), Channel(1), Channel(2)); }
    void Advance() {
        for (int i = 0; i < 3; ++i)
            fValue[i] += fStep[i];
    }

private:
    uint8_t Channel(int i) const {
        // Clamped because a ramp may be advanced past its planned number of steps, as the two
        // diagonal sweeps can do; without it the byte would wrap round to a wrong colour.
        return static_cast<uint8_t>(std::clamp<int64_t>(fValue[i] >> 16, 0, 255));
    }
    int64_t fValue[3];
    int64_t fStep[3];
};

// How many further steps a band may take beyond its first while its colour changes.
int MergeAllowance(uint8_t colorStep, bool box) {
    // A step up to 8 is itself the least band thickness in ramp steps: 4 gives an allowance of 3,
    // and 0 gives 0. Above that the thickness comes from dividing the colour range: 16 gives 15
    // for strips and 16 for boxes.
    int m = colorStep <= 8 ? colorStep : (box ? 256 : 255) / colorStep + 1;
    return std::max(m - 1, 0);
}

void Fill(TCanvas& canvas, const TRect& rect, TColor color) {
    canvas.Brush().Color = color;
    canvas.Brush().Style = platform::bsSolid;
    canvas.FillRect(rect);
}

// One pass of a strip: bands from cursor down to end, colour running from -> to.
void StripPass(TCanvas& canvas, bool alongX, int cursor, int end, TColor from, TColor to,
               int allowance) {
    TColorRamp ramp(from, to, cursor - end + 1);
    while (cursor >= end) {
        const int farEdge = cursor;
        const TColor band = ramp.Current();
        int steps = 0;
        // A band goes on while its colour is unchanged, and beyond that until it has allowance + 1
        // steps, so a larger allowance gives fewer, coarser bands. Reaching end cuts the last one
        // short.
        do {
            ramp.Advance();
            --cursor;
            ++steps;
        } while (cursor >= end && (ramp.Current() == band || steps < allowance + 1));
        // Cursor values are edges one past a pixel, not pixels: going from 10 down to 1 takes ten
        // steps and fills pixels 9 to 0. That is why callers pass 1 as the end to reach the first
        // pixel.
        Fill(canvas,
             alongX ? TRect{cursor, 0, farEdge, kStripWidth}
                    : TRect{0, cursor, kStripWidth, farEdge},
             band);
    }
}

// One sweep of the diagonal gradient: a line starts at (startX, height) and moves in steps of
// (stepX, -stepY) (16.16 fixed point) while the ramp's colour moves on. Each time the line
// reaches another pixel, the band it swept since the last one is painted in the colour it had
// there; the band in which it passes the top edge is the last. shape(prevX, prevY, x, y, last)
// gives a band's corners from the line's previous and new points.
template <typename Shape>
void SweepDiagonal(TCanvas& canvas, TColorRamp& ramp, int startX, int height, int64_t stepX,
                   int64_t stepY, Shape shape) {
    int64_t x = int64_t{startX} << 16;
    int64_t y = int64_t{height} << 16;
    int prevX = startX, prevY = height;
    TColor color = ramp.Current();
    // The loop is left just through py < 0, so stepY must be positive. The shift rounds downward,
    // so a y of exactly 0 is still an ordinary band and the slightest step above the top edge
    // gives -1.
    for (;;) {
        ramp.Advance();
        x += stepX;
        y -= stepY;
        const int px = static_cast<int>(x >> 16), py = static_cast<int>(y >> 16);
        const bool last = py < 0;
        if (last || px != prevX || py != prevY) {
            canvas.Brush().Color = color;
            canvas.Polygon(shape(prevX, prevY, px, py, last));
            if (last)
                return;
            prevX = px;
            prevY = py;
            color = ramp.Current();
        }
    }
}

} // namespace

// A non-zero x0 picks the x axis, otherwise y0 counts. A negative origin gives one run from color1
// at 0 to color2 at the far end. A positive one puts color2 at the origin and color1 at both ends:
// with length 100 and origin 50, the first pass fills pixels 50 to 0 and the second 99 to 51.
void GradientStrip(TCanvas& canvas, int x0, int y0, int length, TColor color1, TColor color2,
                   uint8_t colorStep) {
    const int allowance = MergeAllowance(colorStep, false);
    const bool alongX = x0 != 0;
    const int origin = alongX ? x0 : y0;
    StripPass(canvas, alongX, origin < 0 ? length : origin + 1, 1, color2, color1, allowance);
    if (origin > 0)
        StripPass(canvas, alongX, length, origin + 2, color1, color2, allowance);
}

// Copies the filled part next to itself, so the number of blits grows with the logarithm of the
// size. A seed 8 wide reaches 100 by way of 16, 32 and 64. Each copy is capped at what is filled
// and what is still needed, and the two axes take turns while both are short.
void DoublingFill(TCanvas& canvas, int x, int y, int targetWidth, int targetHeight, int seedWidth,
                  int seedHeight, uint32_t rop) {
    int filledWidth = std::min(seedWidth, targetWidth);
    int filledHeight = std::min(seedHeight, targetHeight);
    // An empty seed would double to nothing and the loop would not end.
    if (filledWidth <= 0 || filledHeight <= 0)
        return;
    bool vertical = filledHeight < targetHeight;
    while (filledHeight < targetHeight || filledWidth < targetWidth) {
        if (vertical) {
            const int copy = std::min(filledHeight, targetHeight - filledHeight);
            if (copy > 0)
                canvas.StretchBlt(x, y + filledHeight, filledWidth, copy, canvas, x, y, filledWidth,
                                  copy, rop);
            filledHeight = std::min(2 * filledHeight, targetHeight);
            vertical = filledWidth >= targetWidth;
        } else {
            const int copy = std::min(filledWidth, targetWidth - filledWidth);
            if (copy > 0)
                canvas.StretchBlt(x + filledWidth, y, copy, filledHeight, canvas, x, y, copy,
                                  filledHeight, rop);
            filledWidth = std::min(2 * filledWidth, targetWidth);
            vertical = filledHeight < targetHeight;
        }
    }
}

// Paints the top-left quarter, color2 at the centre and color1 toward the edges. An inset shortens
// the travel on its axis, leaving a wide core of color2: for 100 by 100 with insetX 25, the x
// cursor covers 24 pixels while y covers 49, in the same 50 steps.
void GradientBoxQuadrant(TCanvas& canvas, int width, int height, int insetX, int insetY,
                         TColor color1, TColor color2, uint8_t colorStep) {
    color1 = platform::ColorToRGB(color1);
    color2 = platform::ColorToRGB(color2);
    // Nothing to blend, or too small for bands. The whole area is filled, not just the quarter;
    // mirroring it afterwards changes nothing.
    if (color1 == color2 || width <= 4 || height <= 4) {
        Fill(canvas, {0, 0, width + 1, height + 1}, color1);
        return;
    }
    const int allowance = MergeAllowance(colorStep, true);
    const int hx = (width - 1) / 2;
    const int hy = (height - 1) / 2;
    const int64_t ax = hx - insetX;
    const int64_t ay = hy - insetY;
    const int64_t steps = std::max(ax, ay) + 1;
    TColorRamp ramp(color2, color1, steps);
    int64_t cursorX = ax << 16;
    int64_t cursorY = ay << 16;
    const int64_t stepX = (ax << 16) / steps;
    const int64_t stepY = (ay << 16) / steps;
    // One past the centre pixel, so that the first band includes it.
    int prevX = hx + 1;
    int prevY = hy + 1;
    // Nested L-shaped bands from the centre outward; the band that takes both cursors past 0
    // is not drawn.
    while (cursorX >= 0 || cursorY >= 0) {
        const TColor band = ramp.Current();
        int taken = 0;
        do {
            ramp.Advance();
            cursorX -= stepX;
            cursorY -= stepY;
            ++taken;
        } while ((cursorX >= 0 || cursorY >= 0) &&
                 (ramp.Current() == band || taken < allowance + 1));
        if (cursorX < 0 && cursorY < 0)
            break;
        const int x = static_cast<int>(cursorX >> 16);
        const int y = static_cast<int>(cursorY >> 16);
        // The two arms of the L: the upper one spans the new rows as far as the centre, the left
        // one the new columns below them. An axis that has not moved to another pixel gets no arm,
        // as with the slower cursor of an inset box.
        if (y != prevY)
            Fill(canvas, {x, y, hx + 1, prevY}, band);
        if (x != prevX)
            Fill(canvas, {x, prevY, prevX, hy + 1}, band);
        prevX = x;
        prevY = y;
    }
}

void MirrorQuadrant(TCanvas& canvas, int x, int y, int width, int height, uint32_t rop) {
    const int hw = width / 2;
    const int hh = height / 2;
    const int odd = hw % 2;
    // The flip downward must come first, since the copy to the right takes the full height of the
    // left half. The target is one column wider than the source so that the middle column of an
    // odd width is filled as well.
    if (hw > 0 && hh > 0)
        canvas.StretchBlt(x, y + height - 1, hw + 1, -hh, canvas, x, y, hw, hh, rop);
    // An odd half is evened out by stretching: for width 102 the half is 51, and 50 source columns
    // are drawn over 52, leftward from the last column.
    if (hw - odd > 0)
        canvas.StretchBlt(x + width - 1, y, -(hw + odd), height, canvas, x, y, hw - odd, height,
                          rop);
}

// The sign of width picks the start corner: positive starts at the bottom left with color1,
// negative at the bottom right with color2, which puts color1 at the top left.
void GradientDiagonal(TCanvas& canvas, int width, int height, TColor color1, TColor color2,
                      uint8_t) {
    const bool fromLeft = width > 0;
    const int startX = fromLeft ? 0 : -width;
    const int farX = fromLeft ? width : 0;
    const int64_t d =
        static_cast<int64_t>(std::sqrt(double(width) * width + double(height) * height)) + 1;
    // Each sweep takes about half of the ramp. For 30 by 40 the diagonal gives d = 51 and half =
    // 25, so a step moves 1.2 pixels across and 1.6 up, and the edge is passed on step 26.
    const int64_t half = std::max<int64_t>(d / 2, 1);
    TColorRamp ramp(fromLeft ? color1 : color2, fromLeft ? color2 : color1, d);
    const int64_t stepX = (int64_t{width} << 16) / half;
    const int64_t stepY = (int64_t{height} << 16) / half;
    canvas.Brush().Style = platform::bsSolid;

    // First sweep: lines from the start side down to the bottom edge, moving away from the
    // start corner, until the side edge's point passes the top.
    SweepDiagonal(canvas, ramp, startX, height, stepX, stepY,
                  [&](int prevX, int prevY, int x, int y, bool last) -> std::vector<TPoint> {
                      // The closing band ends on the image's own diagonal, from (startX, 0) to
                      // (farX, height), which is where the second sweep begins.
                      if (last)
                          return {{startX, prevY}, {startX, 0}, {farX, height}, {prevX, height}};
                      return {{startX, prevY}, {startX, y}, {x, height}, {prevX, height}};
                  });
    // Second sweep, the colour going on: lines from the top edge to the far side.
    SweepDiagonal(canvas, ramp, startX, height, stepX, stepY,
                  [&](int prevX, int prevY, int x, int y, bool last) -> std::vector<TPoint> {
                      if (last)
                          return {{prevX, 0}, {farX, 0}, {farX, prevY}};
                      return {{prevX, 0}, {x, 0}, {farX, y}, {farX, prevY}};
                  });
}

void FillGradientArea(TCanvas& canvas, TRect rect, TGradientDirection direction, TColor color1,
                      TColor color2, uint8_t colorStep) {
    const TColor c1 = platform::ColorToRGB(color1);
    const TColor c2 = platform::ColorToRGB(color2);
    const int w = std::abs(rect.Right - rect.Left);
    const int h = std::abs(rect.Bottom - rect.Top);
    if (w == 0 || h == 0)
        return;
    QImage image(w, h, QImage::Format_RGB32);
    TCanvas work(&image);
    // Neighbouring polygons share their edges, and a visible pen would draw lines along them.
    work.Pen().Style = platform::psClear;
    work.Brush().Style = platform::bsSolid;
    const uint32_t copy = platform::cmSrcCopy;
    switch (direction) {
    case gdDiagonalUp:
    case gdDiagonalDown:
        if (c1 == c2)
            Fill(work, {0, 0, w, h}, c1);
        else
            GradientDiagonal(work, direction == gdDiagonalUp ? w : -w, h, c1, c2, colorStep);
        break;
    case gdHorizontalEnd:
    case gdHorizontalCenter:
        // The zero first argument makes the strip run down the y axis, so "horizontal" names the
        // direction of the bands, not that of the colour change. The vertical cases pass the
        // origin as x0 instead.
        GradientStrip(work, 0, direction == gdHorizontalEnd ? -1 : h / 2, h, c1, c2, colorStep);
        DoublingFill(work, 0, 0, w, h, kStripWidth, h, copy);
        break;
    case gdVerticalEnd:
    case gdVerticalCenter:
        GradientStrip(work, direction == gdVerticalEnd ? -1 : w / 2, 0, w, c1, c2, colorStep);
        DoublingFill(work, 0, 0, w, h, w, kStripWidth, copy);
        break;
    case gdHorizontalBox:
        // The quadrant's final band is not drawn, so pixels along the outer edge can keep this
        // fill.
        Fill(work, {0, 0, w, h}, c1);
        GradientBoxQuadrant(work, w, h, w / 4, 0, c1, c2, colorStep);
        MirrorQuadrant(work, 0, 0, w, h, copy);
        break;
    case gdVerticalBox:
        GradientBoxQuadrant(work, w, h, 0, h / 4, c1, c2, colorStep);
        MirrorQuadrant(work, 0, 0, w, h, copy);
        break;
    case gdSquareBox:
        Fill(work, {0, 0, w, h}, c1);
        GradientBoxQuadrant(work, w, h, 0, 0, c1, c2, colorStep);
        MirrorQuadrant(work, 0, 0, w, h, copy);
        break;
    case gdBigSquareBox:
        GradientBoxQuadrant(work, w, h, w / 4, h / 4, c1, c2, colorStep);
        MirrorQuadrant(work, 0, 0, w, h, copy);
        break;
    }
    canvas.CopyRect(platform::Bounds(rect.Left, rect.Top, w, h), work, {0, 0, w, h});
}

void DrawGradient(TCanvas& canvas, const TRect& rect, TGradientDirection direction, TColor color1,
                  TColor color2, uint8_t colorStep) {
    FillGradientArea(canvas, rect, direction, color1, color2, colorStep);
}

QImage ParentBackgroundImage(QWidget* control, const QRegion& area) {
    QImage image(control->size(), QImage::Format_RGB32);
    image.fill(platform::ToQColor(platform::clBtnFace));
    if (QWidget* parent = control->parentWidget()) {
        // The parent's own painting under the control, without its children (this one
        // included); the target offset places the area's corner where it lies in the control.
        const QRegion source = area.translated(control->pos()) & control->geometry();
        // QWidget::render treats an empty region as the whole widget, so a control lying outside
        // the area must be stopped here. For a control at (10,20) and an area starting at (5,5),
        // the source starts at (15,25) and is drawn at (5,5).
        if (!source.isEmpty())
            parent->render(&image, source.boundingRect().topLeft() - control->pos(), source,
                           QWidget::DrawWindowBackground);
    }
    return image;
}

// Does nothing for a null control or one without a parent. The parent's repaint is merely
// scheduled by update(), and just for a parent that is neither a TCustomControl nor a window.
void CopyParentBackground(QWidget* control, TCanvas& canvas, bool invalidateParent) {
    QWidget* parent = control ? control->parentWidget() : nullptr;
    if (!parent)
        return;
    QImage image = ParentBackgroundImage(control, QRegion(control->rect()));
    TCanvas source(&image);
    canvas.CopyRect({0, 0, image.width(), image.height()}, source,
                    {0, 0, image.width(), image.height()});
    if (invalidateParent && !dynamic_cast<TCustomControl*>(parent) && !parent->isWindow())
        parent->update();
}

} // namespace controls
