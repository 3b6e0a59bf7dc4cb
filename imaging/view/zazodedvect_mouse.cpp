/*
 * Turns left button gestures into creating, selecting, moving, resizing and point editing.
 * MouseDown resets the gesture state and picks what the press starts, MouseMove advances it, and
 * MouseUp finishes it through GestureEnd. Shapes made by dragging exist only as fCreating and two
 * points until the release, while angles and polylines grow click by click and stay open in
 * fCreatedHandle between presses. Mouse points are kept in client pixels and converted when they
 * reach an object. Each press saves an undo state, which the release drops again unless fChanged
 * was set.
 */
#include "imaging/view/zazodedvect.h"

#include "imaging/core/hyieutils_geometry.h"
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap.h"
#include "imaging/proc/zazodedproc.h"
#include "imaging/view/zazodedvect_shapes.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>

#include "platform/rtl/Round.h"

namespace imaging {

using platform::TPoint;
using platform::TRect;

namespace {

// The creation bits in the order they are tested, with the kind each creates (a drag length
// measure takes the line's state and creates nothing).
struct TCreator {
    TIEVInteractItem Item;
    TIEVObjectKind Kind;
};
// The first set bit wins, so viDragLength counts only when none of the eight rows before it is
// set.
constexpr TCreator kCreators[] = {
    {viPutLine, vokLine},     {viPutLabelLine, vokLabelLine}, {viPutRuler, vokRuler},
    {viPutBox, vokBox},       {viPutEllipse, vokEllipse},     {viPutBitmap, vokBitmap},
    {viPutText, vokText},     {viPutMemo, vokMemo},           {viDragLength, vokLine},
    {viPutCustom, vokCustom},
};

// The cursor over a point of the edited polyline with Ctrl (the release deletes it).
constexpr int32_t crIEDeletePoint = 1792;

// The cursor of each grip 0..12 (0: the view's own).
constexpr int32_t kGripCursors[13] = {
    0,         crIEMoveDiag1, crIEMoveDiag1, crIEMove,      crIEMoveDiag2, crIEMoveDiag2, crIEMoveX,
    crIEMoveX, crIEMoveY,     crIEMoveY,     crIEMoveDiag2, crIEMoveDiag2, crIEMoveDiag2,
};

// For these kinds the two corners are the ends of the line, so their order carries meaning and
// must not be sorted.
bool IsLineKind(TIEVObjectKind Kind) {
    return Kind == vokLine || Kind == vokRuler || Kind == vokLabelLine;
}

int32_t RoundInt(double V) {
    return int32_t(platform::Round(V));
}

} // namespace

// Holds a client position on the shown image: with an offset of 20 and a size of 300, 500 becomes
// 320 and 5 becomes 20. The inner maximum keeps the upper bound from falling below the lower one,
// which std::clamp does not allow.
void TZazodEdVect::ClampToShown(int32_t& X, int32_t& Y) const {
    const TIEViewAxis &ax = AxisX(), &ay = AxisY();
    X = std::clamp(X, ax.Offset, std::max(ax.Offset, ax.Offset + ax.DstSize));
    Y = std::clamp(Y, ay.Offset, std::max(ay.Offset, ay.Offset + ay.DstSize));
}

TPoint TZazodEdVect::ToBitmap(TPoint P) const {
    return {ClientToBitmapX(P.X), ClientToBitmapY(P.Y)};
}

bool TZazodEdVect::MeasuringDrag() const {
    // The line state without viPutLine comes from viDragLength.
    return fCreating == vokLine && !(fVectInteract & IEVI(viPutLine));
}

// Angle and polyline share the one handle, so the kind has to be checked before the object is used
// as either.
TIEVObject* TZazodEdVect::CreatedObject(TIEVObjectKind Kind) {
    TIEVObject* obj = fCreatedHandle >= 0 ? GetObjectRecord(fCreatedHandle) : nullptr;
    return obj && obj->Kind == Kind ? obj : nullptr;
}

// The flag is up only during the base call, so a MouseDown raised from within it knows that it
// belongs to a double click.
void TZazodEdVect::mouseDoubleClickEvent(QMouseEvent* Event) {
    fDoubleClickPending = true;
    TZazodEdView::mouseDoubleClickEvent(Event);
    fDoubleClickPending = false;
}

void TZazodEdVect::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    TZazodEdView::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft || IsEmptyImage())
        return;
    fDoubleClick = fDoubleClickPending;
    // The first move after a double click is ignored, so that it does not act as a drag.
    fSkipMove = fDoubleClick;
    // An open text edit is finished before the undo state is saved and before fChanged is cleared,
    // which keeps it out of the new gesture.
    if (IsEditingText()) {
        CommitTextEdit();
        fEditedHandle = -1;
    }
    fChanged = false;
    BeginGestureUndo();
    const TIEVInteract vi = fVectInteract;
    ClampToShown(X, Y);
    // The anchor is already clamped, so a drag starts on the image even if the press was beside
    // it.
    fAnchor = fCurrentPoint = {X, Y};
    fMoved = fPressOnSelected = fDragging = fRectSelecting = false;
    fGrip = 0;
    fDraggedPoint = fHitSegment = -1;
    fMovedX = fMovedY = 0;
    // vokGroup stands for no creation by dragging.
    fCreating = vokGroup;
    for (const TCreator& c : kCreators)
        if (vi & IEVI(c.Item)) {
            fCreating = c.Kind;
            break;
        }
    // The click modes are looked at only when nothing is created by dragging, and in this order,
    // so one press starts one action.
    if (fCreating == vokGroup) {
        if (vi & IEVI(viPutAngle)) {
            // The second press of a double click would set another angle point at the same place.
            if (!fDoubleClick)
                AngleClick(Shift, X, Y);
        } else if (vi & IEVI(viPutPolyline)) {
            PolylineClick(Shift, X, Y, fDoubleClick);
        } else if (vi & IEVI(viEditPolylinePoints)) {
            // Points go before segments, because a point also lies on the segments that meet in
            // it.
            fDraggedPoint = FindPolylinePoint(X, Y);
            if (fDraggedPoint < 0)
                fHitSegment = FindPolylineSegment(X, Y);
        } else if (vi & IEVI(viSelectObjects)) {
            SelectPress(Shift, X, Y, fDoubleClick);
        }
    }
    // Done after the mode's own action, so the object sees the press in the state that action
    // left.
    if (TIEVObject* custom = CustomObjectAt(X, Y))
        custom->Custom->MouseDown(Button, Shift, X, Y);
}

// Saves the objects before the gesture touches them and notes in fUndoSavedAtPress whether a state
// was really saved. EndGestureUndo must follow on release.
void TZazodEdVect::BeginGestureUndo() {
    fUndoSavedShared = ObjAutoUndo && ObjUndoMode == ieumShared;
    if (fUndoSavedShared) {
        // The component's own limit decides what its push removes; a push is known by its count.
        const TZazodEdProc& proc = *GetAttachedProc();
        const uint64_t pushes = proc.UndoPushCount();
        BeginObjectsEdit();
        fUndoSavedAtPress = proc.UndoPushCount() != pushes;
        return;
    }
    // The state is saved into an empty list, so that what the limit would push out can come
    // back when the gesture changes nothing.
    fUndoPushedOut = std::move(fUndo);
    fUndo.clear();
    BeginObjectsEdit();
    fUndoSavedAtPress = !fUndo.empty();
    // The new state takes one place of the limit: with a limit of 10 and 10 older states, 9 stay.
    // If nothing was saved, all the older ones go back.
    const size_t room = fUndoSavedAtPress ? size_t(std::max(ObjUndoLimit - 1, 0)) : SIZE_MAX;
    const size_t kept = std::min(room, fUndoPushedOut.size());
    const auto from = fUndoPushedOut.end() - ptrdiff_t(kept);
    // The newest older states return in front of the new one, which keeps the list in order from
    // oldest to newest. Those that did not fit wait in fUndoPushedOut until the release.
    fUndo.insert(fUndo.begin(), std::make_move_iterator(from),
                 std::make_move_iterator(fUndoPushedOut.end()));
    fUndoPushedOut.erase(from, fUndoPushedOut.end());
}

// A gesture without a change leaves the list as it was before the press: its state is dropped and
// the oldest ones return to the front. After a change they are discarded for good. Clearing the
// flag at the end makes a release without a new press harmless to the list.
void TZazodEdVect::EndGestureUndo() {
    if (fUndoSavedAtPress && !fChanged && fUndoSavedShared) {
        DropNewestSharedObjectsUndo();
    } else if (fUndoSavedAtPress && !fChanged) {
        DropLastObjectsUndo();
        fUndo.insert(fUndo.begin(), std::make_move_iterator(fUndoPushedOut.begin()),
                     std::make_move_iterator(fUndoPushedOut.end()));
    }
    fUndoPushedOut.clear();
    fUndoSavedAtPress = false;
}

// The list also holds the undo entries of other sources, so these are skipped until one of the
// objects is found.
void TZazodEdVect::DropNewestSharedObjectsUndo() {
    TZazodEdProc& proc = *GetAttachedProc();
    for (int32_t i = proc.UndoCount() - 1; i >= 0; --i)
        if (proc.GetUndoSource(i) == ieuObject) {
            // ClearUndoAt counts from the other end than GetUndoSource: of 5 entries, i = 3
            // becomes 1.
            proc.ClearUndoAt(proc.UndoCount() - 1 - i);
            return;
        }
}

// The first click adds the object with one point, the second sets the middle point and the third
// completes it. Until then the bounds are placeholders.
void TZazodEdVect::AngleClick(TShiftState Shift, int32_t X, int32_t Y) {
    TPoint p = ToBitmap({X, Y});
    TIEVObject* obj = CreatedObject(vokAngle);
    if (!obj) {
        fCreatedHandle = AddShapedFromTemplate([&](TIEVObjectValues& o) {
            o.Kind = vokAngle;
            o.AnglePoints = {p, TPoint{IEVUnsetCoord, IEVUnsetCoord},
                             TPoint{IEVUnsetCoord, IEVUnsetCoord}};
            o.X1 = o.Y1 = IEVBoundsSeed;
            o.X2 = o.Y2 = -IEVBoundsSeed;
        });
        UnselectAll();
        Update();
        return;
    }
    auto& points = obj->AnglePoints;
    // An unset point 1 means this is the second click; otherwise it is the third.
    const size_t next = points[1].X == IEVUnsetCoord && points[1].Y == IEVUnsetCoord ? 1 : 2;
    // Ctrl holds the new side to 45 degree steps from the point before it, here in bitmap pixels.
    if (Shift & ssCtrl)
        IEConstrainLine45(points[next - 1].X, points[next - 1].Y, p.X, p.Y);
    points[next] = p;
    fAnchor = {X, Y};
    if (next == 1) {
        Update();
        return;
    }
    const TPoint &a = points[0], &m = points[1], &c = points[2];
    const int32_t hx = std::abs(m.X - std::max(a.X, c.X)), hy = std::abs(m.Y - std::max(a.Y, c.Y));
    obj->X1 = m.X - hx;
    obj->Y1 = m.Y - hy;
    obj->X2 = m.X + hx;
    obj->Y2 = m.Y + hy;
    fChanged = true;
    EndClickCreation();
}

// The first click adds the polyline together with its first point and later ones append to it. In
// finish mode 0 a double click ends it; in mode 2 MouseUp does.
void TZazodEdVect::PolylineClick(TShiftState Shift, int32_t X, int32_t Y, bool DoubleClick) {
    if (!fPointsOutsideImage)
        ClampToShown(X, Y);
    TPoint p = ToBitmap({X, Y});
    if (TIEVObject* obj = CreatedObject(vokPolyline)) {
        if ((Shift & ssCtrl) && !obj->Points.empty()) {
            // The last point is kept in client pixels, so the direction is constrained there and
            // converted afterwards.
            const TPoint last = fLastPolylinePoint;
            TPoint c{X, Y};
            IEConstrainLine45(last.X, last.Y, c.X, c.Y);
            p = ToBitmap(c);
        }
        AddPolylinePoint(fCreatedHandle, p.X, p.Y);
        if (DoubleClick && fPolylineFinishMode == 0)
            EndPolylineCreation();
    } else {
        fCreatedHandle = AddShapedFromTemplate([](TIEVObjectValues& o) {
            o.Kind = vokPolyline;
            // The template may carry points of its own, and AddPolylinePoint recognises a new
            // polyline by its empty list.
            o.Points.clear();
            o.X1 = o.Y1 = IEVBoundsSeed;
            o.X2 = o.Y2 = -IEVBoundsSeed;
        });
        AddPolylinePoint(fCreatedHandle, p.X, p.Y);
        UnselectAll();
        // Set by the click that adds the object; the later clicks append points without setting
        // it.
        fChanged = true;
    }
    fLastPolylinePoint = {X, Y};
    Update();
}

// Removes the line that HoverMove stretched from the last point to the mouse.
void TZazodEdVect::EndPolylineCreation() {
    fRubber = rubNone;
    EndClickCreation();
}

void TZazodEdVect::EndClickCreation() {
    // The handle is cleared before the events run, so a handler already finds the creation
    // finished.
    const int32_t h = std::exchange(fCreatedHandle, -1);
    SelectObject(h);
    FireNewObject(h);
    Update();
}

// The shape is written into the shared template just for the time of the call. Putting the saved
// values back lets the next object start from the same template, free of this one's position and
// points.
int32_t TZazodEdVect::AddShapedFromTemplate(const std::function<void(TIEVObjectValues&)>& Shape) {
    const TIEVObjectValues saved = fTemplate;
    Shape(fTemplate);
    const int32_t h = AddObjectFromTemplate(fTemplate);
    static_cast<TIEVObjectValues&>(fTemplate) = saved;
    return h;
}

// A single press picks a grip, changes the selection or starts a selection rectangle; a double
// click reports the object and may open its text for editing.
void TZazodEdVect::SelectPress(TShiftState Shift, int32_t X, int32_t Y, bool DoubleClick) {
    if (!DoubleClick) {
        int32_t grip = 0;
        int32_t at = FindGripAt(X, Y, grip);
        // A resize grip is used as it is, so the selection stays. A hit on the object's body goes
        // through SelectAtPoint first, since another object may be nearer or Shift may toggle it;
        // the grip is then looked up again in the new selection.
        if ((at == IEV_NONE || (grip == 3 && !fCenterMoveGrip)) && SelectOnMouseDown) {
            SelectAtPoint(Shift, X, Y, true);
            at = FindGripAt(X, Y, grip);
        }
        fGrip = at == IEV_NONE ? 0 : grip;
        if (fGrip != 0) {
            // Taken for the whole selection, because GripMove resizes each object in it and
            // ResizeObject reads the aspect ratio from this box.
            for (int32_t h : fSelection)
                if (TIEVObject* obj = GetObjectRecord(h))
                    obj->DragBase = TRect{obj->X1, obj->Y1, obj->X2, obj->Y2};
        } else {
            fRectSelecting = fRectangleSelection;
        }
        return;
    }
    double distance = 0;
    const TPoint b = ToBitmap({X, Y});
    const int32_t h = HitTestObject(b.X, b.Y, true, distance);
    if (h < 0)
        return;
    FireObjectDblClick(h);
    const TIEVObject* obj = GetObjectRecord(h);
    // The hit test also accepts a point near an object, but the editor opens only for one inside
    // the text's box.
    if ((obj->Kind != vokText && obj->Kind != vokMemo) ||
        !IEPointInRectAnyOrder(b.X, b.Y, obj->X1, obj->Y1, obj->X2, obj->Y2))
        return;
    const bool wasSelected = IsSelected(h);
    // Copied because the handlers run during the loop and could change the selection.
    const std::vector<int32_t> others = fSelection;
    for (int32_t other : others)
        if (other != h)
            FireUserDeselectObject(other);
    UnselectAll();
    SelectObject(h);
    if (!wasSelected)
        FireUserSelectObject(h);
    // StartTextEdit takes no argument, so the handle has to be set first.
    fEditedHandle = h;
    StartTextEdit();
}

void TZazodEdVect::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
    if (fSkipMove) {
        fSkipMove = false;
        return;
    }
    HideMeasureHint();
    TZazodEdView::MouseMove(Shift, X, Y);
    // A repeated event at the same place does no work, which also keeps freehand drawing and the
    // events quiet.
    if (X == fRawMousePoint.X && Y == fRawMousePoint.Y)
        return;
    fRawMousePoint = {X, Y};
    // The unclamped position is kept for measuring, where the mouse may leave the image.
    const TPoint raw{X, Y};
    ClampToShown(X, Y);
    const bool held = (Shift & ssLeft) && !IsEmptyImage();
    const TIEVInteract vi = fVectInteract;
    // Stays set even if the mouse comes back to the anchor; GestureEnd uses it to tell a drag from
    // a click.
    if (held && (X != fAnchor.X || Y != fAnchor.Y))
        fMoved = true;
    if (held && fCreating != vokGroup) {
        CreatingMove(Shift, {X, Y}, raw);
    } else if (held && CreatedObject(vokPolyline)) {
        // Freehand: a point at every move.
        AutoScroll();
        const TPoint b = ToBitmap({X, Y});
        AddPolylinePoint(fCreatedHandle, b.X, b.Y);
        fLastPolylinePoint = {X, Y};
        Update();
    } else if (held && fGrip != 0) {
        GripMove(Shift, X, Y);
    } else if (held && (vi & IEVI(viEditPolylinePoints)) && fDraggedPoint >= 0) {
        PointMove(X, Y);
    } else if (held && (vi & IEVI(viSelectObjects)) && fRectSelecting) {
        RectSelectMove(Shift, X, Y);
    } else if (!held) {
        HoverMove(Shift, X, Y);
    }
    // Comes after the gesture step, so the hint measures the state that this move produced.
    DrawMeasureHint(raw.X, raw.Y);
    UpdateCustomUnder(Shift, X, Y);
}

// Only the rubber shape and fCurrentPoint change here; CreateDragged builds the object from the
// anchor and that point on release.
void TZazodEdVect::CreatingMove(TShiftState Shift, TPoint P, TPoint Raw) {
    fDragging = true;
    AutoScroll();
    if (!(fTemplate.Style & IEVS(vosSizeable))) {
        // The object takes the template's size wherever the mouse leaves it.
        fAnchor = fCurrentPoint = P;
        return;
    }
    switch (fCreating) {
    case vokLine:
    case vokLabelLine:
        if (MeasuringDrag())
            P = Raw;
        if (Shift & ssCtrl)
            IEConstrainLine45(fAnchor.X, fAnchor.Y, P.X, P.Y);
        SetRubber(rubLine, fAnchor, P);
        break;
    case vokBox:
    case vokEllipse:
    case vokCustom:
        // Ctrl gives equal sides from the axis with the longer travel: 30 across and 12 down
        // become 30 by 30.
        if (Shift & ssCtrl) {
            const int32_t dx = P.X - fAnchor.X, dy = P.Y - fAnchor.Y;
            const int32_t d = std::abs(dx) >= std::abs(dy) ? dx : dy;
            P = {fAnchor.X + d, fAnchor.Y + d};
        }
        SetRubber(fCreating == vokEllipse ? rubEllipse : rubRect, fAnchor, P);
        break;
    case vokBitmap: {
        TIEBitmap* picture = GetSharedBitmap(fTemplate.BitmapIndex);
        // The height follows the width by the picture's proportions, whatever the mouse's Y: a
        // picture of 200 by 100 dragged 80 wide becomes 40 high. The width check above prevents a
        // division by zero.
        if (((Shift & ssAlt) || fTemplate.KeepAspect) && picture && picture->Width() > 0)
            P.Y = fAnchor.Y +
                  RoundInt(double(picture->Height()) / picture->Width() * (P.X - fAnchor.X));
        SetRubber(rubRect, fAnchor, P);
        break;
    }
    case vokText:
    case vokMemo:
        SetRubber(rubRect, fAnchor, P);
        break;
    case vokRuler:
        fCurrentPoint = P;
        Update();
        break;
    default:
        break;
    }
    fCurrentPoint = P;
}

// Moves or resizes the whole selection by the step since the last move, after offering that step
// to the event for each object.
void TZazodEdVect::GripMove(TShiftState Shift, int32_t X, int32_t Y) {
    FireVectorialChangedOnce();
    AutoScroll();
    const TIEVObject* first = fSelection.empty() ? nullptr : GetObjectRecord(fSelection.front());
    // With Ctrl the mouse itself is brought onto a 45 degree direction from the line's other end,
    // and the steps below follow from that position.
    if ((Shift & ssCtrl) && first && IsLineKind(first->Kind) && (fGrip == 1 || fGrip == 2)) {
        const TPoint other =
            fGrip == 1 ? TPoint{first->X2, first->Y2} : TPoint{first->X1, first->Y1};
        IEConstrainLine45(BitmapToClientX(other.X), BitmapToClientY(other.Y), X, Y);
    }
    // The step is the difference of two rounded totals, so rounding does not build up. At 300
    // percent zoom, moves of 1 client pixel give totals of 0, 1, 1 and thus steps of 0, 1, 0.
    const int32_t offX = RoundInt((X - fAnchor.X) * 100.0 / ZoomX());
    const int32_t offY = RoundInt((Y - fAnchor.Y) * 100.0 / ZoomY());
    const int32_t stepX = offX - fMovedX, stepY = offY - fMovedY;
    fMovedX = offX;
    fMovedY = offY;
    bool inside = fMovesLeaveImage;
    if (!inside) {
        // The bounds of the whole selection are tested, so its objects stop together at the
        // image's border and keep their distances.
        const TRect b = GetSelectionBounds();
        inside = b.Left + stepX >= 0 && b.Top + stepY >= 0 && b.Right + stepX < ImageWidth() &&
                 b.Bottom + stepY < ImageHeight();
    }
    const std::vector<int32_t> selected = fSelection;
    for (int32_t h : selected) {
        // Fresh copies for each object, so a change to one object's step does not reach the next.
        int32_t sx = stepX, sy = stepY;
        FireObjectMoveResize(h, fGrip, sx, sy);
        // Looked up after the event, because a handler may have deleted the object.
        TIEVObject* obj = GetObjectRecord(h);
        if (!obj)
            continue;
        if (fGrip == 3) {
            if ((obj->Style & IEVS(vosMovable)) && inside)
                MoveObject(h, sx, sy);
        } else if (obj->Style & IEVS(vosSizeable)) {
            ResizeObject(h, sx, sy, fGrip, (Shift & ssAlt) || obj->KeepAspect);
        }
    }
    Update();
}

// Drags one stored point. The total and the step are formed as in GripMove, so slow moves at a
// high zoom are not lost to rounding.
void TZazodEdVect::PointMove(int32_t X, int32_t Y) {
    AutoScroll();
    TIEVObject* obj = SelectedPolyline();
    if (!obj || fDraggedPoint >= int32_t(obj->Points.size()))
        return;
    const int32_t offX = RoundInt((X - fAnchor.X) * 100.0 / ZoomX());
    const int32_t offY = RoundInt((Y - fAnchor.Y) * 100.0 / ZoomY());
    const int32_t stepX = offX - fMovedX, stepY = offY - fMovedY;
    fMovedX = offX;
    fMovedY = offY;
    const TRect& b = obj->PointsBase;
    const double sx = IEVPolylineScale(obj->X1, obj->X2, b.Left, b.Right);
    const double sy = IEVPolylineScale(obj->Y1, obj->Y2, b.Top, b.Bottom);
    TPoint& p = obj->Points[size_t(fDraggedPoint)];
    // The step is in image pixels and has to be taken back to the points' own scale: at scale 2 a
    // step of 6 moves the stored point by 3. A scale of 0 is replaced by 1 to avoid dividing by
    // it.
    p.X += RoundInt(stepX / (sx != 0 ? sx : 1));
    p.Y += RoundInt(stepY / (sy != 0 ? sy : 1));
    // The point may have left the old box or have been the one that reached its edge, so the box
    // is computed anew.
    NormalizePolyline(*obj);
    fChanged = true;
    Update();
}

void TZazodEdVect::RectSelectMove(TShiftState Shift, int32_t X, int32_t Y) {
    SetRubber(rubRect, fAnchor, {X, Y});
    // Without Shift the selection is rebuilt at each move, so objects drop out when the rectangle
    // shrinks; with Shift it only grows.
    if (!(Shift & ssShift))
        UnselectAll();
    TPoint a = ToBitmap(fAnchor), b = ToBitmap({X, Y});
    // The drag may run in any direction, so the corners are sorted before the search.
    IEOrderCorners(a.X, a.Y, b.X, b.Y);
    SelectObjectsInRect(a.X, a.Y, b.X, b.Y);
    if (OnSelectObject)
        OnSelectObject(this);
    Update();
}

// Without a pressed button, an open polyline gets a line to the mouse and an open angle a repaint;
// otherwise the object below is reported. The cursor then shows what a press would do.
void TZazodEdVect::HoverMove(TShiftState Shift, int32_t X, int32_t Y) {
    const TIEVInteract vi = fVectInteract;
    if (CreatedObject(vokPolyline)) {
        TPoint p{X, Y};
        if (Shift & ssCtrl)
            IEConstrainLine45(fLastPolylinePoint.X, fLastPolylinePoint.Y, p.X, p.Y);
        SetRubber(rubLine, fLastPolylinePoint, p);
        fCurrentPoint = p;
    } else if (CreatedObject(vokAngle)) {
        fCurrentPoint = {X, Y};
        Update();
    } else {
        double distance = 0;
        const int32_t h = ObjectAt(X, Y, distance);
        if (h >= 0)
            FireObjectOver(h);
    }
    int32_t cursor = 0;
    if (vi & IEVI(viEditPolylinePoints)) {
        if (FindPolylinePoint(X, Y) >= 0)
            cursor = (Shift & ssCtrl) ? crIEDeletePoint : crIEMove;
        else if (FindPolylineSegment(X, Y) >= 0)
            cursor = crIECrossPlus;
    } else if (vi & IEVI(viSelectObjects)) {
        int32_t grip = 0;
        if (FindGripAt(X, Y, grip) != IEV_NONE)
            cursor = kGripCursors[std::clamp(grip, 0, 12)];
    }
    // The cursor is restored only in the two modes that set one here, so the others keep theirs.
    if (cursor != 0)
        SetTempCursor(cursor);
    else if (vi & (IEVI(viEditPolylinePoints) | IEVI(viSelectObjects)))
        RestoreCursor();
}

void TZazodEdVect::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    TZazodEdView::MouseUp(Button, Shift, X, Y);
    if (Button != mbLeft)
        return;
    const TPoint raw{X, Y};
    ClampToShown(X, Y);
    const bool creatingPolyline = CreatedObject(vokPolyline) != nullptr;
    // Releasing the button of a single click must not end an angle or polyline that waits for more
    // points. In finish mode 2 the release does end the polyline, which suits freehand drawing.
    if (!CreatedObject(vokAngle) && (!creatingPolyline || fPolylineFinishMode == 2))
        GestureEnd(Shift, X, Y);
    // Has to follow GestureEnd, which can still set fChanged when it creates an object or edits a
    // point.
    EndGestureUndo();
    if (TIEVObject* custom = CustomObjectAt(X, Y))
        custom->Custom->MouseUp(Button, Shift, X, Y);
    RedrawMeasureHint(raw.X, raw.Y);
}

void TZazodEdVect::GestureEnd(TShiftState Shift, int32_t X, int32_t Y) {
    const TIEVInteract vi = fVectInteract;
    const TIEVInteract selectOrMeasure =
        IEVI(viSelectObjects) | IEVI(viMeasureArea) | IEVI(viMeasurePerimeter) | IEVI(viDragLength);
    // A press without a move goes on unless viNoClickCreate forbids it; the selecting and
    // measuring modes go on in any case. While a text is being edited the release is left alone.
    if (!(fMoved || !(vi & IEVI(viNoClickCreate)) || (vi & selectOrMeasure)) || IsEditingText())
        return;
    if (CreatedObject(vokPolyline)) {
        EndPolylineCreation();
    } else if (fCreating != vokGroup) {
        CreateDragged();
    } else {
        const bool editing = vi & (IEVI(viSelectObjects) | IEVI(viEditPolylinePoints));
        if ((fGrip != 0 && fMoved) || !editing || fMoved) {
            // A box dragged past its opposite corner gets its corners sorted. Lines are left out
            // because grips 1 and 2 are their two ends, and polylines keep their corners as
            // dragged.
            for (int32_t h : fSelection) {
                TIEVObject* obj = GetObjectRecord(h);
                if (obj && !IsLineKind(obj->Kind) && obj->Kind != vokPolyline)
                    IEOrderCorners(obj->X1, obj->Y1, obj->X2, obj->Y2);
            }
            if (fGrip != 0 && fMoved)
                FireVectorialChanged();
        }
        // Completes a click whose selection was put off at the press. Passing false keeps
        // SelectAtPoint from putting it off a second time.
        if (!fMoved && (vi & IEVI(viSelectObjects)) && (!SelectOnMouseDown || fPressOnSelected))
            SelectAtPoint(Shift, X, Y, false);
    }
    if (vi & IEVI(viEditPolylinePoints))
        PointEditEnd(Shift, X, Y);
    fCreating = vokGroup;
    fGrip = 0;
    fRectSelecting = fDragging = false;
    fRubber = rubNone;
    Update();
    // The click event comes last, when the gesture's state has been reset.
    if (vi & IEVI(viSelectObjects)) {
        double distance = 0;
        const int32_t h = ObjectAt(X, Y, distance);
        if (h >= 0)
            FireObjectClick(h);
    }
}

void TZazodEdVect::CreateDragged() {
    TPoint a = ToBitmap(fAnchor), b = ToBitmap(fCurrentPoint);
    if (!fMoved || (fAnchor.X == fCurrentPoint.X && fAnchor.Y == fCurrentPoint.Y)) {
        // A click: the template's size, its corner 1 at the click.
        const int32_t w = fTemplate.X2 - fTemplate.X1, h = fTemplate.Y2 - fTemplate.Y1;
        if (fCenterNewObjects)
            a = {a.X - w / 2, a.Y - h / 2};
        b = {a.X + w, a.Y + h};
    }
    // A length measure adds no object; it hands over the last value the hint showed.
    if (MeasuringDrag()) {
        HideMeasureHint();
        if (OnDragLenEnd)
            OnDragLenEnd(this, fHintLastValue);
        return;
    }
    FireVectorialChangedOnce();
    const int32_t h = AddShapedFromTemplate([&](TIEVObjectValues& o) {
        o.Kind = fCreating;
        o.X1 = a.X;
        o.Y1 = a.Y;
        o.X2 = b.X;
        o.Y2 = b.Y;
    });
    UnselectAll();
    // The event runs before the object is selected here, the other way round than in
    // EndClickCreation.
    FireNewObject(h);
    SelectObject(h);
    fChanged = true;
    const TIEVObject* obj = GetObjectRecord(h);
    // A new text goes straight into editing, and the change event is then not fired at this point.
    if ((obj->Kind == vokText || obj->Kind == vokMemo) && fEditNewTextObjects) {
        fEditedHandle = h;
        StartTextEdit();
    } else {
        FireVectorialChanged();
    }
}

// On release, Ctrl over a pressed point deletes it, and a press that hit a segment adds a point
// where the mouse now is.
void TZazodEdVect::PointEditEnd(TShiftState Shift, int32_t X, int32_t Y) {
    TIEVObject* obj = SelectedPolyline();
    if (!obj)
        return;
    if (fDraggedPoint >= 0 && (Shift & ssCtrl)) {
        // Only above two points: a polyline keeps at least a segment.
        if (obj->Points.size() > 2 && fDraggedPoint < int32_t(obj->Points.size())) {
            obj->Points.erase(obj->Points.begin() + fDraggedPoint);
            NormalizePolyline(*obj);
            fChanged = true;
        }
    } else if (fDraggedPoint < 0 && fHitSegment >= 0 && fHitSegment < int32_t(obj->Points.size())) {
        const TRect& base = obj->PointsBase;
        const double sx = IEVPolylineScale(obj->X1, obj->X2, base.Left, base.Right);
        const double sy = IEVPolylineScale(obj->Y1, obj->Y2, base.Top, base.Bottom);
        const TPoint b = ToBitmap({X, Y});
        // The way back from image to stored coordinates: with X1 = 100, a base starting at 0 and
        // scale 2, a release at 130 gives 15.
        const TPoint p{base.Left + RoundInt((b.X - obj->X1) / (sx != 0 ? sx : 1)),
                       base.Top + RoundInt((b.Y - obj->Y1) / (sy != 0 ? sy : 1))};
        // The new point goes between the segment's ends; for the closing segment of a closed
        // polyline that is the end of the list.
        obj->Points.insert(obj->Points.begin() + fHitSegment + 1, p);
        NormalizePolyline(*obj);
        fChanged = true;
    }
    // Cleared so that a later release cannot apply the same edit again.
    fDraggedPoint = fHitSegment = -1;
}

// The nearest object must be a custom one and lie right under the mouse. A mere near hit is not
// enough, and another object that wins the hit test hides it.
TIEVObject* TZazodEdVect::CustomObjectAt(int32_t X, int32_t Y) {
    double distance = 0;
    const int32_t h = ObjectAt(X, Y, distance);
    TIEVObject* obj = h >= 0 ? GetObjectRecord(h) : nullptr;
    return obj && obj->Kind == vokCustom && obj->Custom && distance == 0 ? obj : nullptr;
}

// Keeps the enter and leave calls paired: the old object is left before the new one is entered,
// and moves follow after the enter.
void TZazodEdVect::UpdateCustomUnder(TShiftState Shift, int32_t X, int32_t Y) {
    TIEVObject* obj = CustomObjectAt(X, Y);
    double distance = 0;
    const int32_t h = obj ? ObjectAt(X, Y, distance) : -1;
    if (h != fCustomUnderMouse) {
        // The handle is remembered rather than a pointer, so an object deleted in the meantime is
        // looked up and found missing instead of being called.
        TIEVObject* old = fCustomUnderMouse >= 0 ? GetObjectRecord(fCustomUnderMouse) : nullptr;
        if (old && old->Custom)
            old->Custom->MouseLeave();
        fCustomUnderMouse = h;
        if (obj)
            obj->Custom->MouseEnter();
    }
    if (obj)
        obj->Custom->MouseMove(Shift, X, Y);
}

// The points are stored in drag order; PaintOverlay sorts them for boxes and needs them as they
// are for a line.
void TZazodEdVect::SetRubber(TRubber Kind, TPoint From, TPoint To) {
    fRubber = Kind;
    fRubberFrom = From;
    fRubberTo = To;
    Invalidate();
}

} // namespace imaging
