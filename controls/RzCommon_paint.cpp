// Frame styles, panel borders and small glyphs drawn on a canvas.
#include "controls/RzCommon.h"

#include <QVariant>
#include <array>

namespace controls {

using platform::TPoint;

namespace {

// The colour pair of a ring one pixel wide. PaintFrameSides leaves out the edges whose colour is
// clNone.
struct TRingColors {
    TColor UpperLeft, LowerRight;
};

// The one ring of the single-ring styles, by TFrameStyleEx (unused entries are clNone).
TRingColors OneRing(TFrameStyleEx style) {
    using namespace platform;
    // Groove shares its colours with status, and bump with popup. The difference lies in
    // PaintFrameStyle, which draws status and popup as a single ring but groove and bump as two
    // rings offset by a pixel. fsFlatBold gives one colour here and is drawn two rings deep.
    switch (style) {
    case fsFlat:
        return {cl3DDkShadow, cl3DDkShadow};
    case fsGroove:
        return {clBtnShadow, clBtnHighlight};
    case fsBump:
        return {clBtnHighlight, clBtnShadow};
    case fsStatus:
        return {clBtnShadow, clBtnHighlight};
    case fsPopup:
        return {clBtnHighlight, clBtnShadow};
    case fsFlatBold:
        return {clBtnShadow, clBtnShadow};
    default:
        return {clNone, clNone};
    }
}

// The outer and the inner ring of the two-ring styles.
std::array<TRingColors, 2> TwoRings(TFrameStyleEx style) {
    using namespace platform;
    // The first pair is the outer ring. Raised and button-up differ just in which ring gets the
    // lighter upper-left colour. The default stands for fsButtonDown because PaintFrameStyle calls
    // this for the four two-ring styles alone.
    switch (style) {
    case fsRaised:
        return {{{cl3DLight, cl3DDkShadow}, {clBtnHighlight, clBtnShadow}}};
    case fsLowered:
        return {{{clBtnShadow, clBtnHighlight}, {cl3DDkShadow, cl3DLight}}};
    case fsButtonUp:
        return {{{clBtnHighlight, cl3DDkShadow}, {cl3DLight, clBtnShadow}}};
    default:
        return {{{clBtnText, clBtnText}, {clBtnShadow, clBtnShadow}}}; // fsButtonDown
    }
}

// Callers pass an end point one past the last pixel, in the manner of GDI's LineTo: a bottom edge
// runs to r.Right although the last column is r.Right - 1.
void Line(TCanvas& canvas, int x1, int y1, int x2, int y2) {
    canvas.MoveTo(x1, y1);
    canvas.LineTo(x2, y2);
}

// The centre of a glyph rectangle; one up when the height is even.
TPoint GlyphCentre(const TRect& rect) {
    // For Top 0, a height of 10 gives cy 5 and a centre row of 4, while a height of 11 gives row
    // 5. The column is not adjusted in this way: a width of 10 gives column 5.
    const int cy = rect.Top + rect.Height() / 2;
    return {rect.Left + rect.Width() / 2, rect.Height() % 2 == 0 ? cy - 1 : cy};
}

// Runs a glyph drawing with the pen switched off and the brush colour kept.
template <typename Draw> void WithGlyphState(TCanvas& canvas, Draw draw) {
    const TColor brushColor = canvas.Brush().Color;
    // Without a clear pen, Polygon would stroke an outline around its fill and thicken the glyph.
    // SetPixel takes its own colour and needs neither pen nor brush.
    canvas.Pen().Style = platform::psClear;
    draw();
    // The pen ends up solid whatever style it had on entry, and of the brush just the colour is
    // put back, so callers should not count on other pen or brush settings surviving.
    canvas.Pen().Style = platform::psSolid;
    canvas.Brush().Color = brushColor;
}

} // namespace

// Draws one ring and answers the rectangle inside it. The lower-right pair is drawn second and so
// takes the shared corners: in {0,0,10,10} with all sides, pixels (9,0) and (0,9) get lowerRight.
// A framed side shrinks the result by one even if its colour is clNone and nothing was drawn
// there.
TRect PaintFrameSides(TCanvas& canvas, const TRect& r, TColor upperLeft, TColor lowerRight,
                      TSides sides) {
    if (upperLeft != platform::clNone) {
        canvas.Pen().Color = upperLeft;
        if (sides.Contains(sdLeft))
            Line(canvas, r.Left, r.Top, r.Left, r.Bottom);
        if (sides.Contains(sdTop))
            Line(canvas, r.Left, r.Top, r.Right, r.Top);
    }
    if (lowerRight != platform::clNone) {
        canvas.Pen().Color = lowerRight;
        if (sides.Contains(sdRight))
            Line(canvas, r.Right - 1, r.Top, r.Right - 1, r.Bottom);
        if (sides.Contains(sdBottom))
            Line(canvas, r.Left, r.Bottom - 1, r.Right, r.Bottom - 1);
    }
    return {r.Left + (sides.Contains(sdLeft) ? 1 : 0), r.Top + (sides.Contains(sdTop) ? 1 : 0),
            r.Right - (sides.Contains(sdRight) ? 1 : 0),
            r.Bottom - (sides.Contains(sdBottom) ? 1 : 0)};
}

// Each ring is painted inside the one before. Open sides do not move inward: three rings with left
// and top framed turn {0,0,20,20} into {3,3,20,20}. With a count of 0 the rectangle comes back
// unchanged, though the pen width is still set to 1.
TRect PaintFrameRings(TCanvas& canvas, const TRect& rect, TColor upperLeft, TColor lowerRight,
                      int rings, TSides sides) {
    canvas.Pen().Width = 1;
    TRect r = rect;
    for (int i = 0; i < rings; ++i)
        r = PaintFrameSides(canvas, r, upperLeft, lowerRight, sides);
    return r;
}

TRect PaintFrameStyle(TCanvas& canvas, const TRect& rect, TFrameStyleEx style, TSides sides) {
    switch (style) {
    case fsNone:
    // Takes no room and paints nothing here. The rounded frame needs a colour that this function
    // has no parameter for; PaintBorderRing draws it through PaintRoundedFlatFrame.
    case fsFlatRounded:
        return rect;
    case fsFlat:
    case fsStatus:
    case fsPopup: {
        const TRingColors c = OneRing(style);
        return PaintFrameRings(canvas, rect, c.UpperLeft, c.LowerRight, 1, sides);
    }
    case fsFlatBold: {
        const TRingColors c = OneRing(style);
        return PaintFrameRings(canvas, rect, c.UpperLeft, c.LowerRight, 2, sides);
    }
    case fsRaised:
    case fsLowered:
    case fsButtonUp:
    case fsButtonDown: {
        const auto rings = TwoRings(style);
        const TRect inner =
            PaintFrameRings(canvas, rect, rings[0].UpperLeft, rings[0].LowerRight, 1, sides);
        return PaintFrameRings(canvas, inner, rings[1].UpperLeft, rings[1].LowerRight, 1, sides);
    }
    case fsGroove:
    case fsBump:
        break;
    }

    // Groove and bump: two rings of the same colours offset by one pixel, with the corner
    // pixels where a framed side meets an open one set first.
    const TColor ul = OneRing(style).UpperLeft;
    const TColor lr = OneRing(style).LowerRight;
    const TRect& r = rect;
    const bool left = sides.Contains(sdLeft), top = sides.Contains(sdTop);
    const bool right = sides.Contains(sdRight), bottom = sides.Contains(sdBottom);
    // The two offset rings below miss two pixels, which are set here. In {0,0,10,10} the shifted
    // ring starts at (1,1) and the other one ends at (8,8), so neither reaches (9,0) or (0,9).
    if (right)
        canvas.SetPixel(r.Right - 1, r.Top, lr);
    else if (top)
        canvas.SetPixel(r.Right - 1, r.Top, ul);
    if (bottom)
        canvas.SetPixel(r.Left, r.Bottom - 1, lr);
    else if (left)
        canvas.SetPixel(r.Left, r.Bottom - 1, ul);
    // With a side open, the ring line that would have covered the end of its neighbour is absent.
    // For a top edge alone the lower line runs from x 1 to 9, so (0,1) must be set by hand. The
    // next three tests do the same for the left, bottom and right edges.
    if (top && !left)
        canvas.SetPixel(r.Left, r.Top + 1, lr);
    if (left && !top)
        canvas.SetPixel(r.Left + 1, r.Top, lr);
    if (bottom && !right)
        canvas.SetPixel(r.Right - 1, r.Bottom - 2, ul);
    if (right && !bottom)
        canvas.SetPixel(r.Right - 2, r.Bottom - 1, ul);
    canvas.Pen().Width = 1;
    const TRect shifted{r.Left + 1, r.Top + 1, r.Right, r.Bottom};
    // The order matters where the rings cross: the second one, up and left by a pixel, overwrites
    // the first. Together they are two pixels deep, hence the 2 taken off each framed side in the
    // result.
    PaintFrameSides(canvas, shifted, lr, lr, sides);
    PaintFrameSides(canvas, shifted.Offset(-1, -1), ul, ul, sides);
    return {r.Left + (left ? 2 : 0), r.Top + (top ? 2 : 0), r.Right - (right ? 2 : 0),
            r.Bottom - (bottom ? 2 : 0)};
}

// Unlike PaintFrameSides, this has no choice of sides and no clNone test: the colour is always
// drawn. The pen width is used as the caller left it, while the result assumes a one-pixel line.
TRect PaintBoxOutline(TCanvas& canvas, const TRect& r, TColor color) {
    canvas.Pen().Color = color;
    Line(canvas, r.Left, r.Top, r.Left, r.Bottom);
    Line(canvas, r.Left, r.Top, r.Right, r.Top);
    Line(canvas, r.Right - 1, r.Top, r.Right - 1, r.Bottom);
    Line(canvas, r.Left, r.Bottom - 1, r.Right, r.Bottom - 1);
    return r.Inflate(-1, -1);
}

TRect PaintRoundedFlatFrame(TCanvas& canvas, const TRect& r, TColor color, TSides sides) {
    const bool left = sides.Contains(sdLeft), top = sides.Contains(sdTop);
    const bool right = sides.Contains(sdRight), bottom = sides.Contains(sdBottom);
    // Each edge stops two pixels short of a framed neighbour but runs right up to an open one.
    // With all sides of {0,0,10,10}, the left edge covers y 2 to 7 and the single pixel (1,1)
    // joins it to the top. Pixels (0,0), (1,0) and (0,1) are not painted, so whatever was there
    // shows through.
    const TRect inner{left ? r.Left + 2 : r.Left, top ? r.Top + 2 : r.Top,
                      right ? r.Right - 2 : r.Right, bottom ? r.Bottom - 2 : r.Bottom};
    canvas.Pen().Color = color;
    if (left)
        Line(canvas, r.Left, inner.Top, r.Left, inner.Bottom);
    if (top)
        Line(canvas, inner.Left, r.Top, inner.Right, r.Top);
    if (right)
        Line(canvas, r.Right - 1, inner.Top, r.Right - 1, inner.Bottom);
    if (bottom)
        Line(canvas, inner.Left, r.Bottom - 1, inner.Right, r.Bottom - 1);
    if (left && top)
        canvas.SetPixel(r.Left + 1, r.Top + 1, color);
    if (top && right)
        canvas.SetPixel(r.Right - 2, r.Top + 1, color);
    if (right && bottom)
        canvas.SetPixel(r.Right - 2, r.Bottom - 2, color);
    if (bottom && left)
        canvas.SetPixel(r.Left + 1, r.Bottom - 2, color);
    return inner;
}

namespace {

enum class TBorderRing { Outer, Inner };

// One of a panel's two frame-style rings inside rect: the outer ring, or the inner one inside
// the border. The flat and rounded styles differ between the two; the others are the same.
// Answers the rectangle inside the ring.
TRect PaintBorderRing(TCanvas& canvas, const TRect& rect, TFrameStyleEx style,
                      const TPanelBorders& b, TBorderRing which) {
    TRect r = rect;
    const TColor flat = ShadeByAmount(b.FlatColor, b.FlatColorAdjustment);
    // Paints rings in one colour and moves r inside them, so that successive calls nest.
    const auto ring = [&](TColor color, int count = 1) {
        r = PaintFrameRings(canvas, r, color, color, count, b.Sides);
    };

    switch (style) {
    case fsFlat:
        // Soft corners: each line stops one pixel short at both ends, which leaves the four corner
        // pixels in the colour already underneath.
        if (which == TBorderRing::Inner && b.SoftCorners) {
            canvas.Pen().Color = flat;
            Line(canvas, r.Left, r.Top + 1, r.Left, r.Bottom - 1);
            Line(canvas, r.Left + 1, r.Top, r.Right - 1, r.Top);
            Line(canvas, r.Right - 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
            Line(canvas, r.Left + 1, r.Bottom - 1, r.Right - 1, r.Bottom - 1);
            r = r.Inflate(-1, -1);
        } else {
            ring(flat);
        }
        break;
    case fsFlatBold:
        ring(flat, 2);
        break;
    // The rings go down first to colour the pixels that the rounded frame leaves open at its
    // corners; the first ring shows outside the curve and the second inside it. The frame is then
    // drawn over the same outer rectangle, and its result replaces the r that the rings had moved.
    case fsFlatRounded: {
        const TRect outer = r;
        const bool bordered = b.BorderWidth > 0 || b.InnerStyle != fsNone;
        if (which == TBorderRing::Inner) {
            ring(b.BorderColor);
            if (!b.Transparent)
                ring(b.ControlColor);
        } else if (!b.Transparent) {
            // Outside the curve the parent's colour must show. Inside it comes the border colour
            // if a border or an inner frame follows, otherwise the control's own colour.
            ring(b.ParentColor);
            ring(bordered ? b.BorderColor : b.ControlColor);
        } else if (bordered) {
            // A transparent panel keeps the background outside the curve, so the first ring is
            // left out and this one is inset by a pixel to land where the second ring would be.
            PaintFrameRings(canvas, outer.Inflate(-1, -1), b.BorderColor, b.BorderColor, 1,
                            b.Sides);
        }
        r = PaintRoundedFlatFrame(canvas, outer, flat, b.Sides);
        break;
    }
    case fsPopup:
        // Popup and status take their colours and depth from the panel's settings here, not from
        // OneRing as in PaintFrameStyle.
        r = PaintFrameRings(canvas, r, b.Highlight, b.Shadow, b.BevelWidth, b.Sides);
        break;
    case fsStatus:
        r = PaintFrameRings(canvas, r, b.Shadow, b.Highlight, b.BevelWidth, b.Sides);
        break;
    default:
        r = PaintFrameStyle(canvas, r, style, b.Sides);
        break;
    }
    return r;
}

} // namespace

// Works from the outside in, each step painting inside the rectangle the last one answered. A flat
// outer ring, a border width of 3 and a flat inner ring on all sides take 1 + 3 + 1 pixels, so
// {0,0,100,50} leaves {5,5,95,45} for the content.
TRect PaintPanelBorders(TCanvas& canvas, const TRect& rect, const TPanelBorders& b) {
    TRect r = PaintBorderRing(canvas, rect, b.OuterStyle, b, TBorderRing::Outer);
    if (b.BorderWidth > 0)
        r = PaintFrameRings(canvas, r, b.BorderColor, b.BorderColor, b.BorderWidth, b.Sides);
    return PaintBorderRing(canvas, r, b.InnerStyle, b, TBorderRing::Inner);
}

void InvalidateTransparentChildren(QWidget* container) {
    if (!container)
        return;
    for (QObject* child : container->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Just direct children are looked at. A widget without the property yields an invalid
        // QVariant, which reads as false, so it is not repainted.
        if (widget && widget->property("Transparent").toBool())
            widget->update();
    }
}

void PaintArrowGlyph(TCanvas& canvas, const TRect& rect, int, bool enabled, bool, int direction) {
    TColor color = platform::clBtnShadow;
    // On a black brush, taken to be the background, a black arrow would vanish, so the dark shadow
    // colour is used instead. A disabled arrow keeps the shadow colour in either case.
    if (enabled)
        color = ColorsAlike(canvas.Brush().Color, platform::clBlack) ? platform::cl3DDkShadow
                                                                     : platform::clBlack;
    // The offsets centre the four-pixel depth of the arrow. In a 16 by 16 rectangle at 0,0 the
    // centre is (8,7). Up (0) and down (1) work from y 8 and fill rows 5 to 8; left (2) and right
    // (3) work from x 6 and fill columns 6 to 9.
    TPoint c = GlyphCentre(rect);
    if (direction <= 1)
        c.Y += 1;
    else
        c.X -= 2;
    WithGlyphState(canvas, [&] {
        // The tip, then rows (or columns) of 3, 5 and 7 pixels moving away from it.
        const auto row = [&](int y, int half) {
            for (int x = c.X - half; x <= c.X + half; ++x)
                canvas.SetPixel(x, y, color);
        };
        const auto column = [&](int x, int half) {
            for (int y = c.Y - half; y <= c.Y + half; ++y)
                canvas.SetPixel(x, y, color);
        };
        // Direction 0 has its tip at the top, 1 at the bottom, 2 at the left and 3 at the right.
        // Another value draws nothing.
        switch (direction) {
        case 0:
            canvas.SetPixel(c.X, c.Y - 3, color);
            for (int i = 1; i <= 3; ++i)
                row(c.Y - 3 + i, i);
            break;
        case 1:
            canvas.SetPixel(c.X, c.Y, color);
            for (int i = 1; i <= 3; ++i)
                row(c.Y - i, i);
            break;
        case 2:
            canvas.SetPixel(c.X, c.Y, color);
            for (int i = 1; i <= 3; ++i)
                column(c.X + i, i);
            break;
        case 3:
            canvas.SetPixel(c.X + 3, c.Y, color);
            for (int i = 1; i <= 3; ++i)
                column(c.X + 3 - i, i);
            break;
        default:
            break;
        }
    });
}

void PaintCrossGlyph(TCanvas& canvas, const TRect& rect, TColor color, bool, bool) {
    const TPoint c = GlyphCentre(rect);
    const int x = c.X, y = c.Y;
    WithGlyphState(canvas, [&] {
        canvas.Brush().Color = color;
        canvas.Brush().Style = platform::bsSolid;
        // The large cross reaches from x - 4 to x + 5 and from y - 3 to y + 4, the small one from
        // x - 3 to x + 3 and from y - 2 to y + 3. The points run round the outline in order, so
        // moving one means checking its neighbours.
        if (rect.Height() < 11 || rect.Width() < 9) {
            const TPoint small[] = {{x, y - 1},     {x + 1, y - 2}, {x + 3, y - 2}, {x + 1, y},
                                    {x + 3, y + 3}, {x + 1, y + 2}, {x, y + 1},     {x - 3, y + 3},
                                    {x - 3, y + 2}, {x - 1, y},     {x - 3, y - 2}, {x - 1, y - 2},
                                    {x - 1, y - 1}};
            canvas.Polygon(small);
        } else {
            const TPoint large[] = {{x, y - 1},     {x + 2, y - 3}, {x + 5, y - 3}, {x + 2, y},
                                    {x + 5, y + 4}, {x + 2, y + 3}, {x, y + 1},     {x - 2, y + 4},
                                    {x - 4, y + 3}, {x - 1, y},     {x - 4, y - 3}, {x - 1, y - 3}};
            canvas.Polygon(large);
        }
    });
}

void PaintCloseGlyph(TCanvas& canvas, const TRect& rect, int, bool enabled, bool pressed) {
    PaintCrossGlyph(canvas, rect, enabled ? platform::clBlack : platform::clBtnShadow, enabled,
                    pressed);
}

} // namespace controls
