/*
 * Finds the object, grip, polyline point or segment under a position, and applies selection, moves
 * and resizes to the objects. ObjectDistance and HitTestObject work in bitmap pixels, while the
 * grip and polyline point searches compare client pixels, so their reach on screen does not change
 * with the zoom. A polyline keeps its points in their own coordinates with PointsBase as their
 * box, and X1 to Y2 say where that box lies in the image. Moving or resizing it therefore changes
 * only the corners, and NormalizePolyline brings both boxes back in step after a point was edited.
 */
#include "imaging/view/zazodedvect.h"

#include "imaging/core/hyieutils_geometry.h"
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/view/zazodedvect_shapes.h"

#include <algorithm>
#include <cmath>

namespace imaging {

namespace {

// The line kinds are held by their two ends and an angle by its three points; the other kinds also
// get grips at the remaining corners and the side middles.
bool HasEightGrips(TIEVObjectKind Kind) {
    return Kind != vokLine && Kind != vokRuler && Kind != vokLabelLine && Kind != vokAngle;
}

// The scale from the polyline's points to its box, 1 on an axis where the base has no extent.
void PolylineScale(const TIEVObject& Obj, double& SX, double& SY) {
    const TRect& b = Obj.PointsBase;
    SX = IEVPolylineScale(Obj.X1, Obj.X2, b.Left, b.Right);
    SY = IEVPolylineScale(Obj.Y1, Obj.Y2, b.Top, b.Bottom);
}

} // namespace

// Returns the distance in bitmap pixels, or a negative number for a kind that cannot be hit, which
// HitTestObject passes over.
double TZazodEdVect::ObjectDistance(TIEVObject& Obj, int32_t X, int32_t Y) {
    const bool filled = Obj.BrushStyle != platform::bsClear;
    switch (Obj.Kind) {
    case vokLine:
    case vokRuler:
    case vokLabelLine: {
        double d = IEDistPointSegment(X, Y, Obj.X1, Obj.Y1, Obj.X2, Obj.Y2);
        // Half the pen width belongs to the line itself: with a pen of 6, a point 4 pixels off the
        // axis is at distance 1, and one 2 pixels off at 0. A ruler is measured to its axis
        // whatever its pen.
        if (Obj.Kind != vokRuler && Obj.PenWidth > 1)
            d = std::max(d - Obj.PenWidth / 2.0, 0.0);
        // The label counts as part of the object, so the nearer of line and label decides.
        if (Obj.Kind == vokLabelLine) {
            const TRect& r = Obj.LabelRect;
            d = std::min(d, IEDistanceToRectEdges(X, Y, r.Left, r.Top, r.Right, r.Bottom, true, 1));
        }
        return d;
    }
    case vokEllipse:
        return IEDistanceToEllipse(X, Y, Obj.X1, Obj.Y1, Obj.X2, Obj.Y2, filled, Obj.PenWidth);
    case vokArc:
        // An arc has no inside to hit, so false is passed whatever its brush.
        return IEDistanceToEllipse(X, Y, Obj.X1, Obj.Y1, Obj.X2, Obj.Y2, false, Obj.PenWidth);
    case vokPolyline: {
        double sx = 1, sy = 1;
        PolylineScale(Obj, sx, sy);
        const int32_t n = int32_t(Obj.Points.size());
        const TRect& b = Obj.PointsBase;
        // Only a closed polyline with a brush is hit through its inside; otherwise the distance to
        // the outline counts.
        if (Obj.Closed && filled &&
            IEPointInScaledPolygon(X, Y, Obj.Points.data(), n, b.Left, b.Top, Obj.X1, Obj.Y1, sx,
                                   sy))
            return 0;
        return IEDistPointPolyline(X, Y, Obj.Points.data(), n, b.Left, b.Top, Obj.X1, Obj.Y1, sx,
                                   sy, Obj.PenWidth, Obj.Closed);
    }
    case vokAngle: {
        // While an angle is being created its later points are still unset, so only those before
        // the first unset one are measured. They are image coordinates already, hence the zero
        // offsets and scales of 1.
        TPoint points[3];
        int32_t n = 0;
        for (const TPoint& p : Obj.AnglePoints) {
            if (p.X == IEVUnsetCoord && p.Y == IEVUnsetCoord)
                break;
            points[n++] = p;
        }
        return IEDistPointPolyline(X, Y, points, n, 0, 0, 0, 0, 1, 1, 1, false);
    }
    case vokBox:
        return IEDistanceToRectEdges(X, Y, Obj.X1, Obj.Y1, Obj.X2, Obj.Y2,
                                     filled || fHitClearBoxesInside, Obj.PenWidth);
    case vokBitmap:
    case vokText:
    case vokMemo:
    case vokCustom:
        // These kinds count as solid over their whole box, with or without a brush.
        return IEDistanceToRectEdges(X, Y, Obj.X1, Obj.Y1, Obj.X2, Obj.Y2, true, 1);
    default:
        return -1;
    }
}

// Takes bitmap coordinates and returns the handle of the nearest visible object, or -3. Distance
// is written in both cases, so it means something only together with a valid handle.
int32_t TZazodEdVect::HitTestObject(int32_t X, int32_t Y, bool SelectableOnly, double& Distance) {
    // The part of the image the view shows, in bitmap pixels.
    const int32_t vx1 = std::max(ClientToBitmapX(0), 0), vy1 = std::max(ClientToBitmapY(0), 0);
    const int32_t vx2 = std::min(ClientToBitmapX(GetDrawAreaWidth()), ImageWidth() - 1);
    const int32_t vy2 = std::min(ClientToBitmapY(GetDrawAreaHeight()), ImageHeight() - 1);
    const std::vector<int32_t>& order = DrawingOrder();
    int32_t best = -3;
    double bestDistance = 0;
    // Walks the drawing order from its end. Because only a strictly smaller distance replaces the
    // best one, the object later in that order wins a tie, as when a point lies inside two filled
    // boxes at distance 0.
    for (auto i = order.rbegin(); i != order.rend(); ++i) {
        TIEVObject* obj = GetObjectRecord(*i);
        if (!obj || !(obj->Style & IEVS(vosVisible)) ||
            (SelectableOnly && !(obj->Style & IEVS(vosSelectable))))
            continue;
        if (!IERectsOverlap(obj->X1, obj->Y1, obj->X2, obj->Y2, vx1, vy1, vx2, vy2))
            continue;
        const double d = ObjectDistance(*obj, X, Y);
        if (d < 0)
            continue;
        if (best == -3 || d < bestDistance) {
            best = *i;
            bestDistance = d;
        }
    }
    Distance = bestDistance;
    // The limit is in client pixels and the distance in bitmap pixels: a limit of 10 at 200
    // percent zoom allows 5. A negative limit switches the check off, and the lower bound on the
    // zoom prevents a division by zero.
    if (best != -3 && fMaxHitDistance >= 0 &&
        bestDistance > fMaxHitDistance * 100 / std::max(ZoomX(), 1e-9))
        return -3;
    return best;
}

// Client coordinates here, unlike HitTestObject, and objects that cannot be selected are found
// too.
int32_t TZazodEdVect::ObjectAt(int32_t X, int32_t Y, double& Distance) {
    return HitTestObject(ClientToBitmapX(X), ClientToBitmapY(Y), false, Distance);
}

// Returns an index into the selection, not an object handle, or -4 with Grip set to 0. The first
// selected object with a hit wins.
int32_t TZazodEdVect::FindGripAt(int32_t X, int32_t Y, int32_t& Grip) {
    const int32_t size = GripSize();
    const auto hit = [&](int32_t PX, int32_t PY) {
        // The range is half open: a size of 5 covers PX - 5 to PX + 4.
        return X >= PX - size && X < PX + size && Y >= PY - size && Y < PY + size;
    };
    const int32_t bx = ClientToBitmapX(X), by = ClientToBitmapY(Y);
    for (int32_t i = 0; i < SelectedObjectsCount(); ++i) {
        TIEVObject* obj = GetObjectRecord(fSelection[size_t(i)]);
        if (!obj)
            continue;
        const int32_t x1 = BitmapToClientX(obj->X1), y1 = BitmapToClientY(obj->Y1);
        const int32_t x2 = BitmapToClientX(obj->X2), y2 = BitmapToClientY(obj->Y2);
        if (!IERectsOverlap(x1, y1, x2, y2, 0, 0, GetDrawAreaWidth(), GetDrawAreaHeight()))
            continue;
        // The move grip: the object itself, or with the option the centre of its box.
        const int32_t mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
        const auto onMoveGrip = [&] {
            return ObjectDistance(*obj, bx, by) < 1 || (fCenterMoveGrip && hit(mx, my));
        };
        int32_t g = 0;
        if (obj->Kind == vokAngle) {
            // Grips 10 to 12 stand for angle points 0 to 2; ResizeObject takes the 10 off again.
            for (int32_t k = 0; k < 3 && g == 0; ++k) {
                const TPoint& p = obj->AnglePoints[k];
                if ((p.X != IEVUnsetCoord || p.Y != IEVUnsetCoord) &&
                    hit(BitmapToClientX(p.X), BitmapToClientY(p.Y)))
                    g = 10 + k;
            }
            if (g == 0 && onMoveGrip())
                g = 3;
        } else {
            // The corners go before the move test, because they can lie on the object's own
            // outline and would otherwise be taken as a move.
            if (hit(x1, y1))
                g = 1;
            else if (hit(x2, y2))
                g = 2;
            else if (onMoveGrip())
                g = 3;
            // Runs even when a grip was found, since the side grips lie on the outline that has
            // just been read as a move. The loop does not stop at a hit, so where grips of a tiny
            // box overlap, the later row wins.
            if (HasEightGrips(obj->Kind)) {
                const struct {
                    int32_t X, Y, Grip;
                } more[] = {{x2, y1, 4}, {x1, y2, 5}, {x1, my, 6},
                            {x2, my, 7}, {mx, y1, 8}, {mx, y2, 9}};
                for (const auto& m : more)
                    if (hit(m.X, m.Y))
                        g = m.Grip;
            }
            // Pressing inside the label takes hold of end 2, even if the tests above gave another
            // grip.
            if (obj->Kind == vokLabelLine &&
                IEPointInRectAnyOrder(bx, by, obj->LabelRect.Left, obj->LabelRect.Top,
                                      obj->LabelRect.Right, obj->LabelRect.Bottom))
                g = 2;
        }
        // An object of fixed size can be dragged but not resized, so each of its grips becomes the
        // move grip.
        if (g != 0 && !(obj->Style & IEVS(vosSizeable)))
            g = 3;
        if (g != 0) {
            Grip = g;
            return i;
        }
    }
    Grip = 0;
    return -4;
}

// A click on empty ground clears the selection and a click on an object selects it alone; with
// Shift the rest of the selection stays and the object is toggled.
void TZazodEdVect::SelectAtPoint(TShiftState Shift, int32_t X, int32_t Y, bool FromMouseDown) {
    double distance = 0;
    const int32_t h = HitTestObject(ClientToBitmapX(X), ClientToBitmapY(Y), true, distance);
    if (h == -3) {
        if (!(Shift & ssShift))
            UnselectAll();
    } else if (IsSelected(h) && SelectOnMouseDown && FromMouseDown) {
        // A press on a selected object may start a drag of the whole selection, so nothing changes
        // yet. GestureEnd completes the click on release if the mouse did not move.
        fPressOnSelected = true;
        return;
    } else if (!IsSelected(h)) {
        if (!(Shift & ssShift))
            UnselectAll();
        SelectObject(h);
        FireUserSelectObject(h);
    } else if (Shift & ssShift) {
        FireUserDeselectObject(h);
        DeselectObject(h);
    } else {
        // A copy is walked, because the event handlers run inside the loop and could change the
        // selection. The clicked object gets no select event, as it was selected before.
        const std::vector<int32_t> others = fSelection;
        for (int32_t other : others)
            if (other != h)
                FireUserDeselectObject(other);
        UnselectAll();
        SelectObject(h);
    }
    Update();
}

// A polyline follows its corners, since its points are relative to PointsBase. Angle points are
// image coordinates and have to be shifted too; unset ones are left alone so that they still read
// as unset.
void TZazodEdVect::MoveObject(int32_t hobj, int32_t DX, int32_t DY) {
    TIEVObject* obj = GetObjectRecord(hobj);
    if (!obj)
        return;
    obj->X1 += DX;
    obj->Y1 += DY;
    obj->X2 += DX;
    obj->Y2 += DY;
    if (obj->Kind == vokAngle)
        for (TPoint& p : obj->AnglePoints)
            if (p.X != IEVUnsetCoord || p.Y != IEVUnsetCoord) {
                p.X += DX;
                p.Y += DY;
            }
    UpdateUnlessTemplate(hobj);
}

// The step is in bitmap pixels. A corner may pass its opposite during a drag; GestureEnd puts the
// corners back in order for the kinds that need it.
void TZazodEdVect::ResizeObject(int32_t hobj, int32_t DX, int32_t DY, int32_t Grip,
                                bool KeepAspect) {
    TIEVObject* obj = GetObjectRecord(hobj);
    if (!obj)
        return;
    // Which corner coordinates each grip moves: X1, Y1, X2, Y2.
    static constexpr bool kMoves[10][4] = {
        {},           {1, 1, 0, 0}, {0, 0, 1, 1}, {},           {0, 1, 1, 0},
        {1, 0, 0, 1}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1},
    };
    if (Grip >= 10 && Grip <= 12) {
        TPoint& p = obj->AnglePoints[Grip - 10];
        p.X += DX;
        p.Y += DY;
    } else if (Grip >= 1 && Grip <= 9 && Grip != 3) {
        // Grip 4, the corner at X2 and Y1, has the row 0, 1, 1, 0 and so moves just those two
        // coordinates.
        const bool* m = kMoves[Grip];
        obj->X1 += m[0] ? DX : 0;
        obj->Y1 += m[1] ? DY : 0;
        obj->X2 += m[2] ? DX : 0;
        obj->Y2 += m[3] ? DY : 0;
        if (KeepAspect && (Grip == 1 || Grip == 2 || Grip == 4 || Grip == 5)) {
            // The ratio comes from the box saved at the press, not from the current one, so
            // rounding does not add up over a long drag.
            const TRect& base = obj->DragBase;
            const int32_t w = obj->X2 - obj->X1;
            const int32_t bw = base.Right - base.Left, bh = base.Bottom - base.Top;
            if (Grip == 1 || Grip == 4)
                IEVKeepAspectEdge(obj->Y2, w, bw, bh, -1, obj->Y1);
            else
                IEVKeepAspectEdge(obj->Y1, w, bw, bh, 1, obj->Y2);
        }
    }
    UpdateUnlessTemplate(hobj);
}

// The point is stored unscaled and the base is set equal to the box, so this suits a polyline
// still being created, not one that was resized.
void TZazodEdVect::AddPolylinePoint(int32_t hobj, int32_t X, int32_t Y) {
    TIEVObject* obj = GetObjectRecord(hobj);
    if (!obj)
        return;
    // A repeat of the last point is dropped, as the second press of a double click or a move
    // within one bitmap pixel would give.
    if (!obj->Points.empty() && obj->Points.back().X == X && obj->Points.back().Y == Y)
        return;
    // The first point replaces the placeholder bounds, which would otherwise take part in the
    // minimum and maximum below.
    if (obj->Points.empty()) {
        obj->X1 = obj->X2 = X;
        obj->Y1 = obj->Y2 = Y;
    }
    obj->Points.push_back({X, Y});
    obj->X1 = std::min(obj->X1, X);
    obj->Y1 = std::min(obj->Y1, Y);
    obj->X2 = std::max(obj->X2, X);
    obj->Y2 = std::max(obj->Y2, Y);
    obj->PointsBase = TRect{obj->X1, obj->Y1, obj->X2, obj->Y2};
}

// Call it after changing Points while PointsBase still holds the old box, because the old base and
// scale place the points in the image. At scale 2 with X1 = 100 and a base starting at 0, a point
// moved from 10 to 15 lands at 130: the box grows to 130, the base to 15, and the scale stays 2.
void TZazodEdVect::NormalizePolyline(TIEVObject& Obj) {
    if (Obj.Points.empty())
        return;
    double sx = 1, sy = 1;
    PolylineScale(Obj, sx, sy);
    const TRect base = Obj.PointsBase;
    // Inverted extremes, so that the first point sets all four sides.
    TRect mapped{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}, own = mapped;
    for (const TPoint& p : Obj.Points) {
        const int32_t x = IEVMapPolylineCoord(p.X, base.Left, Obj.X1, sx);
        const int32_t y = IEVMapPolylineCoord(p.Y, base.Top, Obj.Y1, sy);
        mapped = {std::min(mapped.Left, x), std::min(mapped.Top, y), std::max(mapped.Right, x),
                  std::max(mapped.Bottom, y)};
        own = {std::min(own.Left, p.X), std::min(own.Top, p.Y), std::max(own.Right, p.X),
               std::max(own.Bottom, p.Y)};
    }
    Obj.X1 = mapped.Left;
    Obj.Y1 = mapped.Top;
    Obj.X2 = mapped.Right;
    Obj.Y2 = mapped.Bottom;
    Obj.PointsBase = own;
}

// Searches the grips in client pixels with a reach of 3 each way. The index found is later used on
// Points, so GripPoints has to keep the same order.
int32_t TZazodEdVect::FindPolylinePoint(int32_t X, int32_t Y) {
    const TIEVObject* obj = SelectedPolyline();
    if (!obj)
        return -1;
    for (size_t i = 0; i < obj->GripPoints.size(); ++i) {
        const TPoint& p = obj->GripPoints[i];
        if (std::abs(p.X - X) <= 3 && std::abs(p.Y - Y) <= 3)
            return int32_t(i);
    }
    return -1;
}

// Returns the index of the segment's first point, after which PointEditEnd inserts a new one.
int32_t TZazodEdVect::FindPolylineSegment(int32_t X, int32_t Y) {
    const TIEVObject* obj = SelectedPolyline();
    if (!obj)
        return -1;
    const auto& g = obj->GripPoints;
    const size_t n = g.size();
    // A closed polyline has one more segment, from the last point back to the first. The test for
    // zero keeps the unsigned n - 1 from wrapping.
    const size_t segments = obj->Closed ? n : (n > 0 ? n - 1 : 0);
    for (size_t i = 0; i < segments && n > 1; ++i) {
        const TPoint& a = g[i];
        const TPoint& b = g[(i + 1) % n];
        if (IEDistPointSegment(X, Y, a.X, a.Y, b.X, b.Y) < 1.5)
            return int32_t(i);
    }
    return -1;
}

// Point editing needs a polyline that is the only selected object; anything else gives null.
TIEVObject* TZazodEdVect::SelectedPolyline() {
    if (fSelection.size() != 1)
        return nullptr;
    TIEVObject* obj = GetObjectRecord(fSelection.front());
    return obj && obj->Kind == vokPolyline ? obj : nullptr;
}

} // namespace imaging
