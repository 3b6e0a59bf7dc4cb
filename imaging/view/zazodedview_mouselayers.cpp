// The mouse modes that work on the view rather than on the selection: zoom clicks, scroll
// drags, and moving, rotating and re-centring layers.
#include "imaging/view/zazodedview.h"

#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/hyieutils_geometry.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines_wand.h"
#include "imaging/proc/zazodedproc.h"

#include "platform/gui/Canvas.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace imaging {

namespace {

// The next zoom of a left click: a hundred more from 100 on, else the next step above.
double ZoomInStep(double Zoom) {
    // From 60 the result is 75, from 100 it is 200, from 250 it is 350.
    if (Zoom >= 100)
        return Zoom + 100;
    // The steps must stay in ascending order, because the first one above Zoom is taken.
    for (const double step : {2, 5, 10, 25, 33, 50, 75, 100})
        if (step > Zoom)
            return step;
    return 100;
}

// The next zoom of a right click: a hundred less from 200 on, else the next step below, at
// least 2.
double ZoomOutStep(double Zoom) {
    // From 250 the result is 150, from 150 it is 100, from 100 it is 75.
    if (Zoom >= 200)
        return Zoom - 100;
    // Descending order matters here, as the first step below Zoom is taken.
    for (const double step : {100, 75, 50, 33, 25, 10, 5, 2})
        if (step < Zoom)
            return step;
    // Reached at 2 or less, so a zoom of 1 goes up to 2.
    return 2;
}

std::string Digits(int32_t Value) {
    return std::to_string(Value);
}

} // namespace

// Opposite grips move along the same line and share a cursor. The default serves ieTopLeft and
// ieBottomRight.
int32_t GripCursor(TIEGrip Grip) {
    switch (Grip) {
    case ieTopRight:
    case ieBottomLeft:
        return crIEMoveDiag2;
    case ieLeftSide:
    case ieRightSide:
        return crIEMoveX;
    case ieTopSide:
    case ieBottomSide:
        return crIEMoveY;
    default:
        return crIEMoveDiag1;
    }
}

// Chooses the cursor for a move without a button along the lines of LayerModesDown, so that it
// shows what a press would do there.
void TZazodEdView::UpdateLayerHoverCursor(int32_t X, int32_t Y) {
    TIELayer* layer = CurrentLayer();
    if (fMouseInteract & IEMI(miRotateLayers)) {
        // A rotation starts only outside the current layer, so inside it the normal cursor
        // returns.
        if (!layer || IsMouseInLayer(X, Y, fCurrentLayer)) {
            RestoreCursor();
            return;
        }
        TIEBitmap& bitmap = *layer->Bitmap();
        // The pivot is a fraction of the bitmap: 0.5 of a width of 200 is pixel 100, which is then
        // converted to client coordinates.
        const int32_t cx = layer->LayerToClientX(int32_t(bitmap.Width() * layer->PivotX));
        const int32_t cy = layer->LayerToClientY(int32_t(bitmap.Height() * layer->PivotY));
        // Each quadrant around the pivot has its own cursor. With the pivot at (100, 100), a mouse
        // at (50, 150) is to the left and below and gets crIERotate1.
        if (X < cx)
            SetTempCursor(Y > cy ? crIERotate1 : crIERotate4);
        else
            SetTempCursor(Y < cy ? crIERotate2 : crIERotate3);
        return;
    }
    const int32_t grip =
        (fMouseInteract & IEMI(miResizeLayers)) && layer && !layer->Locked ? LayerGripAt(X, Y) : 0;
    // A result of 0 means no grip, and LayerGripAt can also report the rotation centre; the range
    // lets only the resizing grips through.
    if (grip >= ieTopLeft && grip <= ieBottomSide) {
        SetTempCursor(GripCursor(TIEGrip(grip)));
        return;
    }
    const int32_t under = (fMouseInteract & IEMI(miMoveLayers)) ? LayerAt(X, Y, true) : -1;
    if (under >= 0 && !GetLayer(under)->Locked)
        SetTempCursor(crIEMove);
    else
        RestoreCursor();
}

// Returns true only if the view was zoomed. The step is derived from the horizontal zoom alone and
// then applied to both axes by ZoomAt.
bool TZazodEdView::ZoomClick(TMouseButton Button, int32_t X, int32_t Y) {
    double zoom;
    if (Button == mbLeft) {
        if (fMouseInteract & IEMI(miScroll))
            RestoreCursor();
        zoom = ZoomInStep(fX.Zoom);
        if (OnZoomIn)
            OnZoomIn(this, zoom);
    } else if (Button == mbRight) {
        zoom = ZoomOutStep(fX.Zoom);
        if (OnZoomOut)
            OnZoomOut(this, zoom);
    } else {
        return false;
    }
    // Both axes are compared because their zooms can differ. With X at 2 and Y at 5 a right click
    // gives 2, which is new for Y, so it still zooms.
    if (zoom == fX.Zoom && zoom == fY.Zoom)
        return false;
    ZoomAt(X, Y, zoom, false);
    return true;
}

// Works from the origin and the point of the press, not from the last move, so truncation does not
// add up. With an origin of 300 and a rate of 1, a drag of 40 to the right gives 260 and the
// contents follow the mouse.
void TZazodEdView::ScrollByDrag(int32_t RawX, int32_t RawY) {
    SetViewOrigin(fDownOrigin.X - int32_t(std::trunc((RawX - fRawDownPoint.X) * MouseScrollRate)),
                  fDownOrigin.Y - int32_t(std::trunc((RawY - fRawDownPoint.Y) * MouseScrollRate)));
}

void TZazodEdView::ScrollTowardMouse(int32_t X, int32_t Y) {
    const int32_t width = GetDrawAreaWidth(), height = GetDrawAreaHeight();
    // The sizes are divisors below, and the clamp to Size - 1 needs a size of at least 1.
    if (width < 1 || height < 1)
        return;
    int32_t maxX, maxY;
    GetMaxViewOrigin(maxX, maxY);
    const auto target = [](int32_t P, int32_t Size, int32_t Max) {
        // Taking off 0.02 and stretching by 1.05 lets both ends of the range be reached before the
        // mouse is at the edge. For Size 1000 and Max 500, P = 10 gives -5, P = 600 gives 304 and
        // P = 999 gives 513. Results outside 0 to Max are passed on as they are.
        return int32_t(std::trunc((double(std::clamp(P, 0, Size - 1)) / Size - 0.02) * 1.05 * Max));
    };
    SmoothScrollTo(target(X, width, maxX), target(Y, height, maxY));
}

// Removes the points after the last separator and then the separator: a, b, separator, c, d
// becomes a, b. Without a separator the polygon ends up empty. The drags compare the count with
// fDownCount first, so that a part from before the press is not lost.
void TZazodEdView::DropLastSubPolygon() {
    auto& points = fPolygon.Points;
    while (!points.empty() && points.back().X != TIEMask::PolygonSeparator)
        points.pop_back();
    if (!points.empty())
        points.pop_back();
}

// Fails without points and right after a separator, where a new part has no point yet; Point is
// then left unwritten. Converting on each call keeps the result right after a scroll or zoom,
// since the polygon holds layer pixels.
bool TZazodEdView::LastPolygonClientPoint(platform::TPoint& Point) const {
    if (fPolygon.Points.empty() || fPolygon.Points.back().X == TIEMask::PolygonSeparator)
        return false;
    const TIELayer* layer = CurrentLayer();
    Point = {layer->LayerToClientX(fPolygon.Points.back().X),
             layer->LayerToClientY(fPolygon.Points.back().Y)};
    return true;
}

void TZazodEdView::ConstrainToLastPoint(int32_t& X, int32_t& Y) const {
    platform::TPoint last;
    // Without a last point there is no line to constrain, and X and Y stay as they are.
    if (LastPolygonClientPoint(last))
        IEConstrainLine45(last.X, last.Y, X, Y);
}

void TZazodEdView::PolygonDown(TShiftState Shift, int32_t X, int32_t Y) {
    if ((Shift & ssAlt) || ForceSquare)
        ConstrainToLastPoint(X, Y);
    // Only the first press of a shape separates it from the earlier parts or clears them. Done on
    // later presses, this would wipe the polygon at every click.
    if (!fPolygonActive) {
        if ((Shift & ssShift) && MultiSelect)
            fPolygon.AddMarker();
        else
            Deselect();
    }
    AddSelectionPoint(X, Y);
    fPolygonActive = true;
    // Decides who ends the shape: MouseUp ends a lasso, while a polygon stays active over several
    // clicks until EndPolygonSelection or a change of modes.
    fLassoActive = (fMouseInteract & IEMI(miSelectLasso)) != 0;
    // The rubber line starts with no length and grows with the next move.
    fRubberEnd = {X, Y};
}

// Removes one point and any separators this leaves at the end, so the polygon does not end in an
// empty part: a, b, separator, c becomes a, b. A part with more points keeps the others, unlike in
// DropLastSubPolygon.
void TZazodEdView::DropTrailingPoint() {
    auto& points = fPolygon.Points;
    if (!points.empty())
        points.pop_back();
    while (!points.empty() && points.back().X == TIEMask::PolygonSeparator)
        points.pop_back();
}

// Does nothing for a lasso, which MouseUp commits, or when no polygon is active, so a double click
// can call it in any mode.
void TZazodEdView::EndPolygonSelection(bool KeepMask) {
    if (!fPolygonActive || fLassoActive)
        return;
    DropTrailingPoint();
    // KeepMask counts only together with MultiSelect. Otherwise the earlier areas are removed
    // before the polygon is committed.
    if (!(KeepMask && MultiSelect))
        fMask->Empty();
    fSelected = true;
    CommitSelection();
    Update();
    // Cleared before the event, so a handler finds the polygon finished.
    fPolygonActive = false;
    if (OnSelectionChange)
        OnSelectionChange(this);
}

void TZazodEdView::DrawRubberLine(platform::TCanvas& Canvas) {
    platform::TPoint last;
    if (!fPolygonActive || fLassoActive || !LastPolygonClientPoint(last))
        return;
    platform::TPen& pen = Canvas.Pen();
    // Inverts the pixels under the line, which keeps it visible on light and dark images alike.
    pen.Mode = platform::pmNot;
    pen.Width = 1;
    pen.Style = platform::psSolid;
    Canvas.MoveTo(last.X, last.Y);
    Canvas.LineTo(fRubberEnd.X, fRubberEnd.Y);
}

// Rebuilds the ellipse as a polygon for each mouse position. The radii are found in client pixels,
// converted to layer pixels by the zoom and turned into points around the centre. An aspect ratio
// of 0 means a fixed size around the mouse, a positive one sets height to width, and a negative
// one leaves both radii free unless Alt or ForceSquare makes them equal.
void TZazodEdView::DragCircle(TShiftState Shift, int32_t X, int32_t Y) {
    AutoScroll();
    platform::TPoint centre = fDownPoint;
    int32_t rx, ry;
    if (fSelectionAspectRatio == 0) {
        centre = {X, Y};
        // The zoom is a percentage: a fixed width of 100 at zoom 200 gives a radius of 100 client
        // pixels.
        rx = int32_t(SelectionFixedWidth * fX.Zoom / 100 / 2);
        ry = int32_t(SelectionFixedHeight * fY.Zoom / 100 / 2);
    } else {
        const int32_t dx = std::abs(X - fDownPoint.X), dy = std::abs(Y - fDownPoint.Y);
        rx = dx;
        ry = dy;
        if (fSelectionAspectRatio > 0) {
            // The larger distance becomes the horizontal radius. With dx = 40, dy = 60 and a ratio
            // of 0.5, rx is 60 and ry is 30.
            rx = std::max(dx, dy);
            ry = int32_t(std::lround(rx * fSelectionAspectRatio));
        } else if ((Shift & ssAlt) || ForceSquare) {
            rx = ry = std::max(dx, dy);
        }
    }
    if ((Shift & ssShift) && MultiSelect) {
        // Only a part added since the press is replaced. On the first move the count equals
        // fDownCount and nothing is dropped.
        if (fPolygon.Count() > fDownCount)
            DropLastSubPolygon();
        fPolygon.AddMarker();
    } else {
        fPolygon.Clear();
    }
    const TIELayer* layer = CurrentLayer();
    const int32_t ex = int32_t(std::trunc(rx * 100 / fX.Zoom));
    const int32_t ey = int32_t(std::trunc(ry * 100 / fY.Zoom));
    // About one point for each pixel of the smaller radius's circumference: radii of 100 and 80
    // give 502 points. The minimum of 50 keeps small ellipses round, and for a radius of 0 it
    // prevents a division by zero in the loop.
    const int32_t n = std::max(50, int32_t(std::trunc(std::min(ex, ey) * 2 * M_PI)));
    const int32_t cx = layer->ClientToLayerX(centre.X), cy = layer->ClientToLayerY(centre.Y);
    // Points are limited to the image with w and h themselves allowed, so an ellipse that reaches
    // over the border is flattened there instead of being moved or shrunk.
    const int32_t w = fImage->Width(), h = fImage->Height();
    for (int32_t i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        fPolygon.Add(std::clamp(cx + int32_t(std::lround(std::cos(a) * ex)), 0, w),
                     std::clamp(cy + int32_t(std::lround(std::sin(a) * ey)), 0, h));
    }
    fPolygon.Visible = true;
    MarkDirty();
    Paint();
}

// Searches from the highest index down, so the layer on top wins. Returns -1 if no layer
// qualifies.
int32_t TZazodEdView::LayerAt(int32_t X, int32_t Y, bool SelectableOnly) {
    for (int32_t i = GetLayerCount() - 1; i >= 0; --i) {
        TIELayer& layer = *fLayers[size_t(i)];
        const platform::TRect& d = layer.DisplayRect;
        if (!layer.Visible || !IEPointInRect(X, Y, d.Left, d.Top, d.Right, d.Bottom))
            continue;
        // Takes both the caller's wish and the view's option to leave out layers that are not
        // selectable.
        if (SelectableOnly && SelectableLayersOnly && !layer.Selectable)
            continue;
        TIEBitmap* bitmap = layer.Bitmap();
        // Without an alpha channel the whole rectangle counts as the layer, and the option makes
        // transparent pixels count as well.
        if (!bitmap->HasAlphaChannel() || (fSelectionOptions & IESO(iesoSelectTranspLayers)))
            return i;
        // An empty bitmap would give the clamps below an upper limit of -1.
        if (bitmap->Width() < 1 || bitmap->Height() < 1)
            continue;
        // The conversion can round up to the width or height at the far edge, which would read
        // past the scanline.
        const int32_t lx = std::clamp(layer.ClientToLayerX(X), 0, bitmap->Width() - 1);
        const int32_t ly = std::clamp(layer.ClientToLayerY(Y), 0, bitmap->Height() - 1);
        // A fully transparent pixel lets the search go on to the layers beneath.
        if (bitmap->EnsureAlphaChannel()->GetScanline(ly)[lx] != 0)
            return i;
    }
    return -1;
}

bool TZazodEdView::IsMouseInLayer(int32_t X, int32_t Y, int32_t Index) {
    const TIELayer* layer = GetLayer(Index);
    if (!layer || !layer->Visible)
        return false;
    // A rotated layer is tested by its real outline. The corners of its upright display rectangle
    // lie outside it, so a press there can start a rotation.
    if (layer->Rotate() != 0)
        return IEPointInPolygon(X, Y, layer->RotatedCorners);
    const platform::TRect& d = layer->DisplayRect;
    return IEPointInRect(X, Y, d.Left, d.Top, d.Right, d.Bottom);
}

// The result is the index plus one, with 0 for no grip. The order of GetLayerGripRects must
// therefore match the grip values the callers compare with. Where grips overlap, the first one
// wins.
int32_t TZazodEdView::LayerGripAt(int32_t X, int32_t Y) {
    if (!CurrentLayer())
        return 0;
    const std::array<platform::TRect, 9> rects = GetLayerGripRects(fCurrentLayer);
    for (size_t i = 0; i < rects.size(); ++i)
        if (IEPointInRect(X, Y, rects[i].Left, rects[i].Top, rects[i].Right, rects[i].Bottom))
            return int32_t(i) + 1;
    return 0;
}

// Resizes the current layer, which must exist, to the mouse position in the view's bitmap
// coordinates. Moving the left or top edge also changes the position, so that the opposite edge
// stays in place. Some cases measure from the rectangle remembered at the press, others from the
// layer's present edges or the previous mouse position.
void TZazodEdView::ResizeLayerByGrip(int32_t X, int32_t Y, bool KeepRatio) {
    TIELayer& layer = *CurrentLayer();
    const platform::TRect& r = fLayerGripBase;
    int32_t x = ClientToBitmapX(X), y = ClientToBitmapY(Y);
    const int32_t prevX = ClientToBitmapX(fRawPrevPoint.X);
    const int32_t prevY = ClientToBitmapY(fRawPrevPoint.Y);
    int32_t grip = fLayerGrip;
    TIEBitmap& bitmap = *layer.Bitmap();
    // The width is the divisor of the ratio, so without one the resize stays free.
    if (KeepRatio && bitmap.Width() > 0) {
        // The sides act as the corners that share their moving edge. The mouse's y follows its
        // x along the bitmap's height / width from the remembered rectangle: the top-left and
        // bottom-right corners measure x from its left, the top-right from its right, each
        // downward from its top; the bottom-left measures from its left upward from its bottom.
        if (grip == ieLeftSide)
            grip = ieBottomLeft;
        else if (grip == ieRightSide)
            grip = ieBottomRight;
        else if (grip == ieTopSide)
            grip = ieTopLeft;
        else if (grip == ieBottomSide)
            grip = ieBottomRight;
        // The ratio is the bitmap's, not that of the layer's current size. For a 200 by 100 bitmap
        // it is 0.5: with the remembered left at 10 and top at 20, dragging the bottom-right
        // corner to x = 110 gives along = 50 and y = 70.
        const double ratio = double(bitmap.Height()) / bitmap.Width();
        const int32_t along = IERoundEven((grip == ieTopRight ? r.Right - x : x - r.Left) * ratio);
        y = grip == ieBottomLeft ? r.Bottom - along : r.Top + along;
    }
    // Read before the cases assign Width and Height, because the old size is needed to find the
    // edge that stays.
    const int32_t w = layer.GetWidth(), h = layer.GetHeight();
    const auto atLeast1 = [](int32_t V) { return std::max(1, V); };
    switch (grip) {
    case ieTopLeft:
        // With PosX 100, w 50 and x 120 the width becomes 30 and PosX 120, so the right edge stays
        // at 150.
        layer.Width = atLeast1(layer.PosX + w - x);
        layer.Height = atLeast1(layer.PosY + h - y);
        // Once the size is down to 1 the position is held, so pulling the grip beyond the opposite
        // edge does not push the layer along.
        if (layer.Width > 1)
            layer.PosX = x;
        if (layer.Height > 1)
            layer.PosY = y;
        break;
    case ieTopRight:
        layer.Width = atLeast1(x - layer.PosX);
        layer.Height = atLeast1(layer.PosY + h - y);
        if (layer.Height > 1)
            layer.PosY = y;
        break;
    case ieBottomRight:
        layer.Width = atLeast1(x - r.Left);
        layer.Height = atLeast1(y - r.Top);
        break;
    case ieBottomLeft:
        layer.Width = atLeast1(layer.PosX + w - x);
        layer.Height = atLeast1(y - r.Top);
        if (layer.Width > 1)
            layer.PosX = x;
        break;
    case ieLeftSide:
        // Uses the step since the last move: a step of 5 to the right takes 5 from the width and
        // adds 5 to PosX, and the right edge stays.
        layer.Width = atLeast1(w + prevX - x);
        if (layer.Width > 1)
            layer.PosX += x - prevX;
        break;
    case ieRightSide:
        layer.Width = atLeast1(x - r.Left);
        break;
    case ieTopSide:
        layer.Height = atLeast1(layer.PosY + h - y);
        if (layer.Height > 1)
            layer.PosY = y;
        break;
    case ieBottomSide:
        layer.Height = atLeast1(h + y - prevY);
        break;
    default:
        break;
    }
}

// Saves one undo step per drag. LayerModesDown clears the flag, and the first move that goes
// through sets it, so a mere click or a drag of a locked layer saves nothing.
void TZazodEdView::SaveLayerUndoOnce(TIEUndoSource Source) {
    if (fLayerUndoSaved || !LayersAutoUndo)
        return;
    fLayerUndoSaved = true;
    GetAttachedProc()->SaveUndo(Source);
}

void TZazodEdView::FireLayerNotify(int32_t Event) {
    if (OnLayerNotify)
        OnLayerNotify(this, CurrentLayer(), Event);
}

// Chooses the layer drag in order of priority: resizing grip, rotation centre, rotation outside
// the current layer, then selecting and moving the layer under the mouse.
void TZazodEdView::LayerModesDown(TShiftState, int32_t X, int32_t Y) {
    // Reset before the return below, so a drag from an earlier press cannot go on after the modes
    // have changed.
    fLayerDrag = ldNone;
    const bool rotate = fMouseInteract & IEMI(miRotateLayers);
    if (!(fMouseInteract & (IEMI(miMoveLayers) | IEMI(miRotateLayers) | IEMI(miResizeLayers))))
        return;
    fLayerUndoSaved = false;
    const int32_t grip = (fMouseInteract & IEMI(miResizeLayers)) ? LayerGripAt(X, Y) : 0;
    if (grip >= ieTopLeft && grip <= ieBottomSide) {
        // Comes before the rectangle is read, so the remembered base is that of the layer after
        // its rotation has become pixels.
        BakeLayerRotations(fCurrentLayer);
        const TIELayer& layer = *CurrentLayer();
        fLayerDrag = ldGrip;
        fLayerGrip = grip;
        fLayerGripBase = {layer.PosX, layer.PosY, layer.PosX + layer.GetWidth(),
                          layer.PosY + layer.GetHeight()};
        return;
    }
    // Tested before the rotation, because the pivot may lie outside the layer, where a press would
    // otherwise rotate it.
    if (rotate && LayerGripAt(X, Y) == ieRotationCenter) {
        fLayerDrag = ldPivot;
        return;
    }
    if (rotate && CurrentLayer() && !IsMouseInLayer(X, Y, fCurrentLayer)) {
        fLayerDrag = ldRotate;
        // Starts from the present angle, so the layer does not jump at the first move.
        fRotateAccumulator = CurrentLayer()->Rotate();
        return;
    }
    const int32_t index = LayerAt(X, Y, true);
    if (index < 0)
        return;
    // Must come before the notification, which passes CurrentLayer(). A locked layer is selected
    // too; LayerModesMove then refuses to move it.
    SetCurrentLayer(index);
    fLayerDrag = ldMove;
    FireLayerNotify(ielSelected);
    if (!CurrentLayer()->Locked)
        SetTempCursor(crIEMove);
}

// Returns true if the drag changed the layer. Where undo is saved, this happens before the change;
// the cached mask is dropped and the view updated after it, and a notification comes last so that
// its handler sees the new geometry.
bool TZazodEdView::LayerModesMove(TShiftState Shift, int32_t X, int32_t Y) {
    TIELayer& layer = *CurrentLayer();
    TIEBitmap& bitmap = *layer.Bitmap();
    switch (fLayerDrag) {
    case ldMove: {
        if (layer.Locked)
            return false;
        SaveLayerUndoOnce(ieuLayer);
        AutoScroll();
        // Both ends raw, so the layer follows the mouse also beyond its own edges.
        layer.PosX += ClientToBitmapX(X) - ClientToBitmapX(fRawPrevPoint.X);
        layer.PosY += ClientToBitmapY(Y) - ClientToBitmapY(fRawPrevPoint.Y);
        // Noted here, so a drag that ends back at its starting point still counts as a move.
        fLayerMoved = true;
        SetInteractionHint("X=" + Digits(layer.PosX) + " Y=" + Digits(layer.PosY), X, "X=000 Y=000",
                           Y);
        // The cache belongs to the former geometry.
        layer.CachedMaskAlpha.reset();
        Update();
        FireLayerNotify(ielMoving);
        return true;
    }
    case ldPivot: {
        if (bitmap.Width() < 1 || bitmap.Height() < 1)
            return false;
        // Stored as a fraction of the bitmap, so it holds for any display size: pixel 50 of a
        // width of 200 gives 0.25.
        layer.PivotX = double(layer.ClientToLayerX(X)) / bitmap.Width();
        layer.PivotY = double(layer.ClientToLayerY(Y)) / bitmap.Height();
        SetInteractionHint(
            "X=" + Digits(int32_t(std::trunc(layer.GetWidth() * layer.PivotX))) +
                " Y=" + Digits(int32_t(std::trunc(layer.GetHeight() * layer.PivotY))),
            X, "X=000 Y=000", Y);
        layer.CachedMaskAlpha.reset();
        Update();
        return true;
    }
    case ldRotate: {
        if (layer.Locked)
            return false;
        SaveLayerUndoOnce(ieuFullLayer);
        // Four bitmap pixels make one degree. The signs below depend on the mouse's side of the
        // pivot, so that circling it in one direction keeps adding up: 8 pixels up on its right,
        // left above it, down on its left or right below it each add 2 degrees.
        double dx = (ClientToBitmapX(X) - ClientToBitmapX(fRawPrevPoint.X)) / 4.0;
        double dy = (ClientToBitmapY(Y) - ClientToBitmapY(fRawPrevPoint.Y)) / 4.0;
        const int32_t cx = layer.LayerToClientX(int32_t(bitmap.Width() * layer.PivotX));
        const int32_t cy = layer.LayerToClientY(int32_t(bitmap.Height() * layer.PivotY));
        if (cx < X)
            dy = -dy;
        if (Y < cy)
            dx = -dx;
        fRotateAccumulator += dx + dy;
        // A step of 0 or less would divide by zero: the angle is then free.
        const bool snap = (Shift & ssShift) && LayerRotationStep > 0;
        // Only the applied angle is snapped, while the accumulator keeps the fractions, so slow
        // moves still reach the next step. With a step of 15, an accumulated 37 gives 30 and -37
        // gives -30.
        layer.SetRotate(snap
                            ? std::trunc(fRotateAccumulator / LayerRotationStep) * LayerRotationStep
                            : fRotateAccumulator);
        SetInteractionHint(QString::number(layer.Rotate()).toStdString() + "\u00B0", X,
                           "0000\u00B0", Y);
        layer.CachedMaskAlpha.reset();
        Update();
        FireLayerNotify(ielRotating);
        return true;
    }
    case ldGrip: {
        if (layer.Locked)
            return false;
        SaveLayerUndoOnce(ieuLayer);
        AutoScroll();
        ResizeLayerByGrip(X, Y, (Shift & ssAlt) || ForceSquare);
        SetInteractionHint(Digits(layer.GetWidth()) + " x " + Digits(layer.GetHeight()), X,
                           "0000 x 0000", Y);
        layer.CachedMaskAlpha.reset();
        Update();
        FireLayerNotify(ielResizing);
        return true;
    }
    case ldNone:
        break;
    }
    return false;
}

void TZazodEdView::LayerModesUp(int32_t X, int32_t Y) {
    // Rotating and resizing compare the release with the press. Moving relies on fLayerMoved,
    // which a locked layer does not set, so no ielMoved is sent for it.
    const bool moved = X != fRawDownPoint.X || Y != fRawDownPoint.Y;
    switch (fLayerDrag) {
    case ldMove:
        // Takes back the move cursor that LayerModesDown set at the press.
        RestoreCursor();
        if (fLayerMoved)
            FireLayerNotify(ielMoved);
        Invalidate();
        break;
    case ldRotate:
        if (moved)
            FireLayerNotify(ielRotated);
        Invalidate();
        break;
    case ldGrip:
        if (moved)
            FireLayerNotify(ielResized);
        Update();
        break;
    case ldPivot:
    case ldNone:
        break;
    }
    // Cleared after the notifications. While it is ldGrip, FillMagnifier keeps a lens bitmap at
    // its old size; from here on the bitmap is sized to its layer again.
    fLayerDrag = ldNone;
    fLayerMoved = false;
}

} // namespace imaging

namespace imaging {

// Mode 0 builds a polygon around the found area and commits it; the other modes write straight
// into the mask. X and Y are client coordinates unless SelectionBase is iesbBitmap.
void TZazodEdView::MagicWandSelect(int32_t X, int32_t Y, bool Add) {
    const TIELayer* layer = CurrentLayer();
    if (SelectionBase != iesbBitmap) {
        X = layer->ClientToLayerX(X);
        Y = layer->ClientToLayerY(Y);
    }
    TIEBitmap& image = *fImage;
    const int32_t w = image.Width(), h = image.Height();
    // The clamp in the mouse handlers includes the right and bottom edge, so X can equal w. There
    // is no pixel to sample there and the selection stays as it was.
    if (X >= 0 && Y >= 0 && X < w && Y < h) {
        if (MagicWandMode == 0) {
            const std::vector<platform::TPoint> points =
                IEMagicWandPolygon(image, X, Y, MagicWandMaxFilter, MagicWandTolerance);
            // An empty result leaves the earlier selection untouched.
            if (!points.empty()) {
                fSelected = true;
                if (Add && fPolygon.Count() > 0) {
                    // Separates the new outline from the existing one, which would otherwise be
                    // joined to it.
                    fPolygon.AddMarker();
                } else {
                    fPolygon.Clear();
                    fMask->Empty();
                }
                for (const platform::TPoint& p : points)
                    fPolygon.Add(std::clamp(p.X, 0, w), std::clamp(p.Y, 0, h));
                if (!Add)
                    fMask->Empty();
                CommitSelection();
                fPolygon.Visible = true;
            }
        } else {
            // With Add the mask keeps its content and the new area is written on top of it.
            if (!Add) {
                fPolygon.Clear();
                fMask->Empty();
            }
            if (MagicWandMode == 1)
                IEMagicWandMask(image, X, Y, MagicWandMaxFilter, MagicWandTolerance, *fMask, 1);
            else
                IEColorSelectMask(image, X, Y, MagicWandTolerance, *fMask, 1);
            // The search may have marked nothing, so the mask decides whether there is a
            // selection.
            fSelected = !fMask->IsEmpty();
            fPolygon.Visible = fSelected;
        }
    }
    MarkDirty();
    Paint();
}

} // namespace imaging
