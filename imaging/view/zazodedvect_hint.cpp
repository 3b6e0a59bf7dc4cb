/*
 * Works out the number a measuring mode shows, turns it into a text box at the mouse, and paints
 * that box and the rubber shape over the view. DrawMeasureHint takes the value from
 * MeasureHintValue, formats it, stores text and position and asks for a repaint; PaintOverlay
 * later draws from that stored state alone. Hiding the hint drops only the shown flag, so the last
 * position and value stay available for the next drawing.
 */
#include "imaging/view/zazodedvect.h"

#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/hyieutils_text.h"
#include "imaging/core/iehintbox.h"
#include "imaging/view/zazodedvect_shapes.h"

#include <cmath>
#include <string>

#include "platform/gui/Bitmap.h"

namespace imaging {

namespace {

// The set pixels of a 1-bit mask; an 8-bit mask counts none.
int64_t SetMaskPixels(TIEMask& Mask) {
    if (Mask.BitsPerPixel != 1)
        return 0;
    int64_t count = 0;
    for (int32_t y = 0; y < Mask.Height; ++y) {
        const uint8_t* row = Mask.GetScanline(y);
        // The leftmost pixel is the top bit of its byte: x = 10 reads row[1] shifted right by 5.
        for (int32_t x = 0; x < Mask.Width; ++x)
            count += (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
    return count;
}

} // namespace

// The mode bits are tested in the order area, perimeter, length, and the first one set decides. X
// and Y are client coordinates. With none of the three set, Value and Suffix stay untouched and
// the result is false.
bool TZazodEdVect::MeasureHintValue(int32_t X, int32_t Y, double& Value, std::string& Suffix) {
    const TIEVInteract vi = fVectInteract;
    const double ux = UnitsPerPixelX(), uy = UnitsPerPixelY();
    const TIESelectionPolygon& polygon = SelectionPolygon();
    if (vi & IEVI(viMeasureArea)) {
        // Up to two points enclose no area, so the mask's set pixels are counted instead: 400
        // pixels at 0.5 units each way give 100.
        if (polygon.Count() > 2) {
            Value = IEVPolygonArea(polygon.Points, TIEMask::PolygonSeparator) * ux * uy;
        } else {
            Value = double(SetMaskPixels(SelectionMask())) * ux * uy;
        }
        Suffix = "\u00B2";
        return true;
    }
    if (vi & IEVI(viMeasurePerimeter)) {
        // A copy, so that the mouse position can join as a temporary last point without changing
        // the selection itself.
        std::vector<TPoint> points = polygon.Points;
        const bool drawing = PolygonInProgress();
        if (drawing)
            points.push_back({ClientToBitmapX(X), ClientToBitmapY(Y)});
        Value = IEVPolygonPerimeter(points, TIEMask::PolygonSeparator, ux, uy, !drawing);
        return true;
    }
    if (vi & IEVI(viDragLength)) {
        // Units per client pixel: 0.1 units per bitmap pixel at 200 percent zoom make 0.05.
        const double zx = ux * 100 / ZoomX(), zy = uy * 100 / ZoomY();
        const TPoint& a = fCreatedHandle >= 0 ? fLastPolylinePoint : fAnchor;
        Value = std::hypot((X - a.X + 1) * zx, (Y - a.Y + 1) * zy);
        return true;
    }
    return false;
}

void TZazodEdVect::DrawMeasureHint(int32_t X, int32_t Y) {
    const bool measuring = MeasuringDrag();
    const bool polyline = fCreatedHandle >= 0 && (fVectInteract & IEVI(viDragLength));
    if (!measuring && !polyline)
        return;
    double value = 0;
    std::string suffix;
    if (!MeasureHintValue(X, Y, value, suffix))
        return;
    // A zero result keeps the previous number on display.
    if (value == 0)
        value = fHintLastValue;
    fHintLastValue = value;
    std::string text = IEFloatToStrF(value, ffFixed, FloatPrecision, FloatDigits) + " " +
                       IEUnitName(MUnit()) + suffix;
    if (OnMeasureHint)
        OnMeasureHint(this, text, value);
    fHintText = text;
    // Dragging past the left or top edge gives negative coordinates; the box is held at 0 there.
    fHintPosition = {std::max(X, 0), std::max(Y, 0)};
    fHintShown = true;
    Invalidate();
}

void TZazodEdVect::HideMeasureHint() {
    if (!fHintShown)
        return;
    fHintShown = false;
    Invalidate();
}

// Both coordinates unset means the place of the last hint. If DrawMeasureHint finds nothing to
// measure, the hint stays hidden.
void TZazodEdVect::RedrawMeasureHint(int32_t X, int32_t Y) {
    if (X == IEVUnsetCoord && Y == IEVUnsetCoord) {
        X = fHintPosition.X;
        Y = fHintPosition.Y;
    }
    HideMeasureHint();
    DrawMeasureHint(X, Y);
}

// Must test the same conditions as PaintOverlay, so a new kind of overlay has to be added to both.
bool TZazodEdVect::HasOverlay() const {
    return fRubber != rubNone || fHintShown;
}

void TZazodEdVect::PaintOverlay(platform::TCanvas& Canvas) {
    if (fRubber != rubNone) {
        Canvas.SaveDC();
        // Inverting what lies beneath keeps the shape visible on light and dark images, whatever
        // the pen's colour.
        Canvas.Pen().Mode = platform::pmNot;
        Canvas.Pen().Width = 1;
        Canvas.Pen().Style = platform::psSolid;
        Canvas.Brush().Style = platform::bsClear;
        // Rectangle and Ellipse leave out the right and bottom edge, hence the + 1: a drag from
        // (30, 40) to (10, 20) gives 10, 20, 31, 41.
        TRect r{std::min(fRubberFrom.X, fRubberTo.X), std::min(fRubberFrom.Y, fRubberTo.Y),
                std::max(fRubberFrom.X, fRubberTo.X) + 1, std::max(fRubberFrom.Y, fRubberTo.Y) + 1};
        switch (fRubber) {
        case rubLine:
            Canvas.MoveTo(fRubberFrom.X, fRubberFrom.Y);
            Canvas.LineTo(fRubberTo.X, fRubberTo.Y);
            break;
        case rubRect:
            Canvas.Rectangle(r);
            break;
        case rubEllipse:
            Canvas.Ellipse(r);
            break;
        default:
            break;
        }
        Canvas.RestoreDC(-1);
    }
    if (fHintShown) {
        // Copies are handed over, so fHintPosition keeps the place that RedrawMeasureHint reuses.
        int32_t x = fHintPosition.X, y = fHintPosition.Y;
        platform::TBrush brush;
        brush.Color = fHintBrushColor;
        brush.Style = platform::bsSolid;
        IEDrawHintBox(Canvas, x, y, fHintText, fHintFont, brush, fHintBackground,
                      GetDrawAreaWidth(), GetDrawAreaHeight(), fHintFrameColor1, fHintFrameColor2);
    }
}

} // namespace imaging
