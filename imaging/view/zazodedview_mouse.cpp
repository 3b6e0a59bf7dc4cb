/*
 * Turns mouse events on the view into selections, layer drags, scrolling and zooming. The Qt
 * handlers translate button, modifiers and position and pass them to MouseDown, MouseMove and
 * MouseUp, which clamp the point to the current layer and choose a branch by the active modes. A
 * press stores the down points, the view's origin and the kind of drag; moves work from that
 * state, and the release commits or drops the result and clears it. Selection work needs
 * SelectionBase in client coordinates, so a guard object swaps it in and lends the caller's value
 * back around events. The set of active modes is changed through a setter that removes the ones
 * that can't be combined.
 */
#include "imaging/view/zazodedview.h"

#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"

#include "platform/gui/Cursors.h"
#include "platform/rtl/Stream.h"

#include <QMouseEvent>

namespace imaging {

using platform::TPoint;

namespace {

// SelectionBase while a mouse handler runs: client coordinates for its own work, the caller's
// value while the caller's events run and when the handler ends.
class TBaseExchange {
public:
    // The caller's value is copied before the body overwrites the variable that fBase refers to.
    explicit TBaseExchange(TIESelectionBase& Base) : fBase(Base), fCallers(Base) {
        fBase = iesbClientArea;
    }
    // Runs on the early returns of the handlers too, so none of them leaves the view in client
    // coordinates.
    ~TBaseExchange() { fBase = fCallers; }
    TBaseExchange(const TBaseExchange&) = delete;
    TBaseExchange& operator=(const TBaseExchange&) = delete;
    template <typename Call> void WithCallers(Call call) {
        // The value is read back after the call, so a SelectionBase assigned by an event handler
        // is kept and is what the destructor restores. Calls on one object must not be nested: the
        // inner one leaves client coordinates behind, which the outer one would then store as the
        // caller's value.
        fBase = fCallers;
        call();
        fCallers = fBase;
        fBase = iesbClientArea;
    }

private:
    TIESelectionBase& fBase;
    TIESelectionBase fCallers;
};

// Button is written only when the result is true. The callers leave their variable uninitialised
// and must test the result before using it.
bool ButtonOf(const QMouseEvent* Event, TMouseButton& Button) {
    switch (Event->button()) {
    case Qt::LeftButton:
        Button = mbLeft;
        return true;
    case Qt::RightButton:
        Button = mbRight;
        return true;
    case Qt::MiddleButton:
        Button = mbMiddle;
        return true;
    default:
        return false;
    }
}

// miSelectZoom is not in the set, so with that mode alone a press still goes through
// LayerModesDown and a hover looks for no selection grips.
constexpr TIEMouseInteract kSelectionModes = IEMI(miSelect) | IEMI(miSelectPolygon) |
                                             IEMI(miSelectCircle) | IEMI(miSelectMagicWand) |
                                             IEMI(miSelectLasso);

} // namespace

// In a Qt press event the held buttons already include the pressed one, in a release event they no
// longer do. ssLeft is therefore set during a left press and missing at its release. The middle
// button has no bit here.
TShiftState IEShiftState(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) {
    TShiftState s = 0;
    if (Modifiers & Qt::ShiftModifier)
        s |= ssShift;
    if (Modifiers & Qt::AltModifier)
        s |= ssAlt;
    if (Modifiers & Qt::ControlModifier)
        s |= ssCtrl;
    if (Buttons & Qt::LeftButton)
        s |= ssLeft;
    if (Buttons & Qt::RightButton)
        s |= ssRight;
    return s;
}

// Reduces the requested modes to a set that can work together, ends a polygon in progress and
// adjusts the layers, and only then stores the result.
void TZazodEdView::SetMouseInteract(TIEMouseInteract Value) {
    if (Value == fMouseInteract)
        return;
    // Most rules look at the added bits, so the mode just switched on wins over the ones already
    // there. With miSelect active, adding miScroll gives added = miScroll; the first rule applies
    // and miSelect goes.
    const TIEMouseInteract added = Value & ~fMouseInteract;
    const auto keep = [](std::initializer_list<TIEMouseInteractItems> Items) {
        TIEMouseInteract set = 0;
        for (TIEMouseInteractItems i : Items)
            set |= IEMI(i);
        return set;
    };
    // The first rule that applies decides what stays.
    const struct {
        bool Applies;
        // Masks the whole requested set, not only the added bits.
        TIEMouseInteract Keep;
    } rules[] = {
        {(added & IEMI(miScroll)) != 0, keep({miZoom, miScroll, miMovingScroll})},
        {(added & IEMI(miSelect)) != 0, keep({miZoom, miSelect, miMovingScroll})},
        {(added & IEMI(miSelectPolygon)) != 0, keep({miSelectPolygon, miMovingScroll})},
        {(added & IEMI(miSelectCircle)) != 0, keep({miZoom, miSelectCircle, miMovingScroll})},
        {(added & IEMI(miSelectLasso)) != 0, keep({miZoom, miSelectLasso, miMovingScroll})},
        {(added & IEMI(miSelectZoom)) != 0, keep({miZoom, miSelectZoom, miMovingScroll})},
        {(added & IEMI(miZoom)) != 0, keep({miZoom, miScroll, miSelect, miSelectCircle,
                                            miSelectZoom, miSelectLasso, miMovingScroll})},
        {(added & IEMI(miSelectMagicWand)) != 0, keep({miSelectMagicWand, miMovingScroll})},
        {(Value & IEMI(miRotateLayers)) != 0, keep({miMoveLayers, miRotateLayers, miMovingScroll})},
        {(Value & IEMI(miResizeLayers)) != 0, keep({miMoveLayers, miResizeLayers, miMovingScroll})},
        {(Value & IEMI(miMoveLayers)) != 0,
         keep({miMoveLayers, miResizeLayers, miRotateLayers, miMovingScroll})},
    };
    // A polygon in progress ends without its rubber point.
    if (fPolygonActive && (fMouseInteract & IEMI(miSelectPolygon))) {
        // Reached on a change of the set even if miSelectPolygon stays in it. The test reads the
        // old fMouseInteract, so this has to come before the assignment at the end.
        DropTrailingPoint();
        fMask->Empty();
        fSelected = true;
        CommitSelection();
        fPolygonActive = fLassoActive = false;
        Invalidate();
    }
    for (const auto& rule : rules)
        if (rule.Applies) {
            // With miScroll and miSelect added together the miScroll rule comes first, so miSelect
            // is dropped. If no rule applies, for example when only miMovingScroll is added to an
            // empty set, Value stays as passed.
            Value &= rule.Keep;
            break;
        }
    // Rotations become pixels when the rotating mode ends; entering it trims the layers.
    if ((Value & IEMI(miRotateLayers)) == 0)
        BakeLayerRotations(-1);
    else if (CropLayersOnRotate)
        CropLayerBorders(-1);
    fMouseInteract = Value;
}

// Points kept in client coordinates have to follow when the view's contents shift, or the next
// move would measure its step from the wrong place. A DX of 10 turns an x of 100 into 90.
void TZazodEdView::ShiftMouseAnchors(int32_t DX, int32_t DY) {
    fRubberEnd.X -= DX;
    fRubberEnd.Y -= DY;
    fPrevPoint.X -= DX;
    fPrevPoint.Y -= DY;
    fRawPrevPoint.X -= DX;
    fRawPrevPoint.Y -= DY;
}

// Needs a current layer. A drag outside the layer acts at its edge, and the right and bottom edges
// belong to the range: between Left 10 and Right 110, an x of 130 becomes 110.
void TZazodEdView::ClampToLayer(int32_t& X, int32_t& Y) const {
    const TIELayer* layer = CurrentLayer();
    platform::TRect r = layer->DisplayRect;
    if (fCurrentLayer == 0 && layer->PosX == 0 && layer->PosY == 0 && layer->Width == 0 &&
        layer->Height == 0)
        r = {fX.Offset, fY.Offset, fX.Offset + fX.DstSize, fY.Offset + fY.DstSize};
    // std::clamp needs a low bound that is not above the high one. The inner max ensures this for
    // an inverted rectangle, where the result is Left or Top.
    X = std::clamp(X, r.Left, std::max(r.Left, r.Right));
    Y = std::clamp(Y, r.Top, std::max(r.Top, r.Bottom));
}

// Shift rules a move out because it is used to add another part. The mask decides, not the
// polygon's bounding box, so a press in a gap between two parts does not count. The mask is read
// in layer pixels, hence the conversion.
bool TZazodEdView::MouseOnMoveableSelection(int32_t X, int32_t Y, TShiftState Shift) const {
    if ((Shift & ssShift) || fMask->IsEmpty() || AnyDrag() ||
        !(fSelectionOptions & IESO(iesoMoveable)))
        return false;
    const TIELayer* layer = CurrentLayer();
    return fMask->GetPixel(layer->ClientToLayerX(X), layer->ClientToLayerY(Y)) != 0;
}

// Stores where the press began, then starts the drag the modes call for. The order of the tests is
// their priority: layers, wand, polygon or lasso, circle, zoom rectangle, rectangle. In the
// rectangle mode a grip beats a move and a move beats a new rectangle. MouseMove and MouseUp rely
// on fDrag, fLayerDrag and the down points set here.
void TZazodEdView::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    fMousePoint = {X, Y};
    if (window()->isVisible() && focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    // Comes before the returns below because MouseUp puts this value back whichever button is
    // released.
    fSavedZoomFilter = ZoomFilter;
    // A right press during a left drag would overwrite the down points the drag still needs.
    if (Button == mbRight && (Shift & ssLeft))
        return;
    if (Button != mbLeft && !(fMouseInteract & IEMI(miZoom)) &&
        !(Button == mbRight && (fSelectionOptions & IESO(iesoRightButtonSelectLayers))))
        return;
    // Painting goes unfiltered until MouseUp restores the filter; in scroll mode the filter stays
    // on.
    if (!(fMouseInteract & IEMI(miScroll)) && DelayZoomFilter)
        ZoomFilter = rfNone;
    TBaseExchange base(SelectionBase);
    // The unclamped point serves layer drags, scrolling and zoom clicks, which may go beyond the
    // layer. Selections use the clamped X and Y.
    const TPoint raw{X, Y};
    ClampToLayer(X, Y);
    fDownPoint = fPrevPoint = {X, Y};
    fRawDownPoint = fRawPrevPoint = raw;
    // A Shift drag compares the polygon's count with this one to tell whether it has already added
    // a part that the next move must replace.
    fDownCount = fPolygon.Count();
    fDownOrigin = {fX.View, fY.View};
    fLayerMoved = false;
    const bool layerButton =
        Button == mbLeft ||
        (Button == mbRight && (fSelectionOptions & IESO(iesoRightButtonSelectLayers)));
    // LayerModesDown fires OnLayerNotify itself, so it runs as a whole under the caller's
    // SelectionBase.
    if (layerButton && !(fMouseInteract & kSelectionModes))
        base.WithCallers([&] { LayerModesDown(Shift, raw.X, raw.Y); });
    // Other buttons stop here without capture, but with the down points set, which MouseUp needs
    // to tell a zoom click from a drag.
    if (Button != mbLeft)
        return;
    fMouseCaptured = true;
    // The press may end as a zoom click, which leaves the selection as it found it: kept here
    // for the shapes a press begins (the zoom rectangle's press pushes it on the stack).
    fSelectionAtPress.reset();
    if ((fMouseInteract & IEMI(miZoom)) &&
        (fMouseInteract & (IEMI(miSelect) | IEMI(miSelectCircle)))) {
        // Has to be written before the branches below, since a shape of fixed size changes the
        // polygon right at the press.
        fSelectionAtPress = std::make_unique<platform::TMemoryStream>();
        WriteSelectionToStream(*fSelectionAtPress);
    }
    if ((fMouseInteract & IEMI(miScroll)) && HasScrollRange())
        SetTempCursor(crIEHand);
    const auto changing = [&] {
        base.WithCallers([&] {
            if (OnSelectionChanging)
                OnSelectionChanging(this);
        });
    };
    // The wand selects at the release, so the press only finds out whether this is a move.
    if (fMouseInteract & IEMI(miSelectMagicWand)) {
        BakeLayerRotations(-1);
        base.WithCallers([&] {
            if (OnBeforeSelectionChange)
                OnBeforeSelectionChange(this);
        });
        if (MouseOnMoveableSelection(X, Y, Shift))
            fDrag = dragMove;
        return;
    }
    if (fMouseInteract & (IEMI(miSelectPolygon) | IEMI(miSelectLasso))) {
        BakeLayerRotations(-1);
        base.WithCallers([&] {
            if (OnBeforeSelectionChange)
                OnBeforeSelectionChange(this);
        });
        // Tested before PolygonDown, which would deselect or add a point where the user wants to
        // move the selection.
        if (MouseOnMoveableSelection(X, Y, Shift)) {
            fDrag = dragMove;
            return;
        }
        PolygonDown(Shift, X, Y);
        changing();
        return;
    }
    if (fMouseInteract & IEMI(miSelectCircle)) {
        BakeLayerRotations(-1);
        base.WithCallers([&] {
            if (OnBeforeSelectionChange)
                OnBeforeSelectionChange(this);
        });
        if (MouseOnMoveableSelection(X, Y, Shift)) {
            fDrag = dragMove;
            return;
        }
        fDrag = dragCircle;
        fPolygon.Visible = true;
        // A fixed size (ratio 0) can be drawn at once. Otherwise the radius is still 0 and the
        // first move draws the circle.
        if (fSelectionAspectRatio == 0)
            DragCircle(Shift, X, Y);
        changing();
        return;
    }
    if (fMouseInteract & IEMI(miSelectZoom)) {
        fDrag = dragRect;
        changing();
        // The dragged rectangle takes the place of the selection, so the old one goes on the stack
        // until MouseUp has zoomed.
        PushSelection();
        return;
    }
    if (!(fMouseInteract & IEMI(miSelect)))
        return;
    BakeLayerRotations(-1);
    base.WithCallers([&] {
        if (OnBeforeSelectionChange)
            OnBeforeSelectionChange(this);
    });
    // Shift starts another part, so grips are not looked for and a new rectangle can begin on top
    // of one.
    const TIEGrip grip = (Shift & ssShift) ? ieNone : SelectionGripAt(X, Y);
    if (grip != ieNone) {
        fDrag = dragGrip;
        fDragGrip = grip;
        fGripReference = fPolygon.BoundingBox;
        return;
    }
    if (MouseOnMoveableSelection(X, Y, Shift)) {
        fDrag = dragMove;
        return;
    }
    fDrag = dragRect;
    // Ratio 0 stands for a fixed size, shown at once around the mouse. A width of 100 at factor 2
    // gives hx = 100 and the span X - 100 to X + 99, which is 200 client pixels with both ends
    // counted.
    if (fSelectionAspectRatio == 0) {
        const int32_t hx = int32_t(SelectionFixedWidth * fX.Factor) / 2;
        const int32_t hy = int32_t(SelectionFixedHeight * fY.Factor) / 2;
        AddSelectionRect(X - hx, Y - hy, X + hx - 1, Y + hy - 1, 0, false,
                         !(fSelectionOptions & IESO(iesoSizeable)));
    }
    changing();
}

// The first matching branch handles the move, so their order matters: scrolling, layer drags,
// freehand points, the polygon's rubber line, selection drags, then the hover cursors. Whichever
// ran, the code after them does the moving scroll, reports a mouse over the selection and stores
// the point for the next move.
void TZazodEdView::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
    fMousePoint = {X, Y};
    TBaseExchange base(SelectionBase);
    const TPoint raw{X, Y};
    ClampToLayer(X, Y);
    const auto changing = [&] {
        base.WithCallers([&] {
            if (OnSelectionChanging)
                OnSelectionChanging(this);
        });
    };
    if (fMouseCaptured && (fMouseInteract & IEMI(miScroll))) {
        ScrollByDrag(raw.X, raw.Y);
    } else if (fMouseCaptured && fLayerDrag != ldNone) {
        base.WithCallers([&] { LayerModesMove(Shift, raw.X, raw.Y); });
    } else if (fMouseCaptured && fPolygonActive && fDrag == dragNone) {
        // Moving with the button held adds points in polygon mode as well as with the lasso, so a
        // polygon can have freehand stretches. AutoScroll runs before the conversion to layer
        // pixels, which depends on the view's position.
        AutoScroll();
        const TIELayer* layer = CurrentLayer();
        fPolygon.Add(layer->ClientToLayerX(X), layer->ClientToLayerY(Y));
        fRubberEnd = {X, Y};
        MarkDirty();
        Paint();
        changing();
    } else if (!fMouseCaptured && fPolygonActive && !fLassoActive) {
        // Between two clicks only the rubber end moves. PolygonDown applies the same constraint
        // when the next press makes the point real.
        if ((Shift & ssAlt) || ForceSquare)
            ConstrainToLastPoint(X, Y);
        fRubberEnd = {X, Y};
        Invalidate();
        changing();
    } else if (fMouseCaptured) {
        const bool alt = (Shift & ssAlt) || ForceSquare;
        switch (fDrag) {
        case dragRect: {
            // A scroll moves the layer's rectangle, so the point has to be limited again before it
            // becomes a corner.
            if (AutoScroll())
                ClampToLayer(X, Y);
            TPoint anchor = fDownPoint, corner{X, Y};
            // A rectangle of fixed size travels with the mouse, so the down point plays no part.
            if (fSelectionAspectRatio == 0) {
                const int32_t hx = int32_t(SelectionFixedWidth * fX.Factor) / 2;
                const int32_t hy = int32_t(SelectionFixedHeight * fY.Factor) / 2;
                anchor = {X - hx, Y - hy};
                corner = {X + hx - 1, Y + hy - 1};
            }
            int32_t op = 0;
            // The rectangle is added anew on every move, so without the drop a Shift drag of 20
            // moves would leave 20 parts. On the first move the count still equals fDownCount and
            // the earlier parts stay.
            if ((Shift & ssShift) && MultiSelect) {
                // Replace the sub-polygon this drag added.
                if (fPolygon.Count() > fDownCount)
                    DropLastSubPolygon();
                op = 1;
            }
            AddSelectionRect(anchor.X, anchor.Y, corner.X, corner.Y, op, alt,
                             !(fSelectionOptions & IESO(iesoSizeable)));
            changing();
            break;
        }
        case dragCircle:
            DragCircle(Shift, X, Y);
            changing();
            break;
        case dragGrip:
            AutoScroll();
            // The returned grip has to be stored, as the next move continues with it. A positive
            // aspect ratio passes the same flag as Alt.
            fDragGrip = ResizeSelectionByGrip(fDragGrip, X, Y, alt || fSelectionAspectRatio > 0);
            changing();
            break;
        case dragMove:
        case dragMoveAsPolygon: {
            if (fSelectionOptions & IESO(iesoCanScroll))
                AutoScroll();
            const TIELayer* layer = CurrentLayer();
            // Subtracting converted positions, instead of converting the difference, lets the
            // steps add up. At factor 2, client moves from 100 to 101 to 102 may give 0 and 1
            // layer pixels, but 1 in total.
            MoveSelection(layer->ClientToLayerX(X) - layer->ClientToLayerX(fPrevPoint.X),
                          layer->ClientToLayerY(Y) - layer->ClientToLayerY(fPrevPoint.Y));
            changing();
            break;
        }
        default:
            break;
        }
    } else if (!fMouseCaptured && (fMouseInteract & (IEMI(miMoveLayers) | IEMI(miResizeLayers) |
                                                     IEMI(miRotateLayers)))) {
        UpdateLayerHoverCursor(raw.X, raw.Y);
    } else if (fMouseInteract & kSelectionModes) {
        const TIEGrip grip = (Shift & ssShift) ? ieNone : SelectionGripAt(X, Y);
        // Fired with ieNone as well, so a handler also learns that the mouse is on no grip.
        base.WithCallers([&] {
            if (OnMouseInResizingGrip)
                OnMouseInResizingGrip(this, grip);
        });
        UpdateHoverCursor(Shift, X, Y);
    }
    // A repeated event at the same place must not start the scroll again.
    if (!fMouseCaptured && (fMouseInteract & IEMI(miMovingScroll)) &&
        (raw.X != fRawPrevPoint.X || raw.Y != fRawPrevPoint.Y))
        ScrollTowardMouse(raw.X, raw.Y);
    const TIELayer* layer = CurrentLayer();
    if (fMask->GetPixel(layer->ClientToLayerX(X), layer->ClientToLayerY(Y)) != 0)
        base.WithCallers([&] {
            if (OnMouseInSel)
                OnMouseInSel(this);
        });
    // Stored last, because the drags above measure their step from the previous point. Selection
    // moves use the clamped one, layer drags the raw one.
    fPrevPoint = {X, Y};
    fRawPrevPoint = raw;
}

// The order is that of MouseDown in rectangle mode, grip before move, so the cursor shows what a
// press would start. The plus cursors replace only the two cross cursors.
void TZazodEdView::UpdateHoverCursor(TShiftState Shift, int32_t X, int32_t Y) {
    const TIEGrip grip = (Shift & ssShift) ? ieNone : SelectionGripAt(X, Y);
    if (grip != ieNone)
        SetTempCursor(GripCursor(grip));
    else if (MouseOnMoveableSelection(X, Y, Shift))
        SetTempCursor(crIEMove);
    else if ((Shift & ssShift) && MultiSelect && fUserCursor == crIECross)
        SetTempCursor(crIECrossPlus);
    else if ((Shift & ssShift) && MultiSelect && fUserCursor == crIECross2)
        SetTempCursor(crIECross2Plus);
    else
        RestoreCursor();
}

// Ends what the press began. A zoom click is tested first; the mode branches after it need the
// left button and the capture. Layer drags end after them, and the state of the press is cleared
// last.
void TZazodEdView::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    fHintText.clear();
    fMousePoint = {X, Y};
    TBaseExchange base(SelectionBase);
    const TPoint raw{X, Y};
    ClampToLayer(X, Y);
    bool changed = false;
    // The points must be equal, so one pixel of movement already makes a drag.
    if ((fMouseInteract & IEMI(miZoom)) && raw.X == fRawDownPoint.X && raw.Y == fRawDownPoint.Y &&
        !IsEmptyImage()) {
        base.WithCallers([&] { ZoomClick(Button, raw.X, raw.Y); });
        // A zoom click is nothing else: the lasso its press began is dropped with its point, the
        // shape it began gives the selection back as the press found it.
        if (fLassoActive)
            DropLastSubPolygon();
        fPolygonActive = fLassoActive = false;
        if (Button == mbLeft && fSelectionAtPress) {
            // After writing, the stream's position is at its end; reading has to start from the
            // beginning.
            fSelectionAtPress->SetPosition(0);
            ReadSelectionFromStream(*fSelectionAtPress, 0);
        } else if (Button == mbLeft && fMouseCaptured && fDrag == dragRect &&
                   (fMouseInteract & IEMI(miSelectZoom))) {
            PopSelection(true, 0);
        }
    } else if (Button == mbLeft && fMouseCaptured && (fMouseInteract & IEMI(miScroll)) &&
               HasScrollRange()) {
        // The release can come at a point that no move reported, so the scroll is brought up to
        // it.
        ScrollByDrag(raw.X, raw.Y);
        RestoreCursor();
    } else if (Button == mbLeft && fMouseCaptured && (fMouseInteract & IEMI(miSelectLasso))) {
        // A click without movement deselects instead of committing a lasso of one point. A move
        // has done its work already and is left as it is.
        if (fDrag == dragMove || (X == fDownPoint.X && Y == fDownPoint.Y && fLassoActive)) {
            if (fDrag != dragMove)
                Deselect();
        } else if (fLassoActive) {
            // With Shift and MultiSelect the mask keeps its earlier areas and the new one joins
            // them.
            if (!((Shift & ssShift) && MultiSelect))
                fMask->Empty();
            fSelected = true;
            CommitSelection();
        }
        fPolygonActive = fLassoActive = false;
        fDrag = dragNone;
        changed = true;
        Update();
    } else if (Button == mbLeft && fMouseCaptured && (fMouseInteract & IEMI(miSelectPolygon)) &&
               fDrag == dragMove) {
        // Only a move ends at the release. A polygon in progress goes on until a double click or a
        // change of modes ends it.
        fDrag = dragNone;
        changed = true;
        Update();
    } else if (Button == mbLeft && fMouseCaptured && (fMouseInteract & IEMI(miSelectCircle))) {
        const bool moved = X != fDownPoint.X || Y != fDownPoint.Y;
        // A circle of fixed size was drawn by the press, so a click without movement commits it
        // instead of deselecting.
        if (!moved && fDrag == dragCircle && fSelectionAspectRatio != 0) {
            Deselect();
        } else if (fDrag == dragCircle) {
            if (!((Shift & ssShift) && MultiSelect))
                fMask->Empty();
            fSelected = true;
            CommitSelection();
        }
        fDrag = dragNone;
        changed = true;
        Update();
    } else if (Button == mbLeft && fMouseCaptured && (fMouseInteract & IEMI(miSelectZoom))) {
        // The zoom reads the dragged rectangle as the selection, so it must come before
        // PopSelection brings back the earlier one.
        ZoomToSelection(ZoomSelectionKeepAspect, true);
        fDrag = dragNone;
        PopSelection(true, 1);
    } else if (Button == mbLeft && fMouseCaptured && (fMouseInteract & IEMI(miSelectMagicWand))) {
        if (fDrag != dragMove) {
            SetTempCursor(platform::crHourGlass);
            // X and Y are client coordinates, which MagicWandSelect converts because SelectionBase
            // is set to the client area here.
            MagicWandSelect(X, Y, (Shift & ssShift) && MultiSelect);
            RestoreCursor();
        }
        changed = true;
        Update();
    } else if (Button == mbLeft && fMouseCaptured && (fMouseInteract & IEMI(miSelect))) {
        const bool moved = X != fDownPoint.X || Y != fDownPoint.Y;
        // A grip or a move counts even without movement, so that a click on the selection does not
        // clear it. A click elsewhere deselects.
        if (moved || fDrag == dragGrip || fDrag == dragMove || fDrag == dragMoveAsPolygon) {
            if (fDrag == dragRect || fDrag == dragGrip) {
                if (!((Shift & ssShift) && MultiSelect))
                    fMask->Empty();
                CommitSelection();
            } else if (fDrag == dragMoveAsPolygon) {
                fMask->Empty();
                CommitSelection();
            }
            fDrag = dragNone;
            Update();
        } else {
            Deselect();
        }
        changed = true;
    }
    // The right button can own a layer drag too, started through iesoRightButtonSelectLayers.
    if (Button == mbLeft || fLayerDrag != ldNone)
        base.WithCallers([&] { LayerModesUp(raw.X, raw.Y); });
    // This state belongs to the left button; releasing another one must not end a left drag.
    if (Button == mbLeft) {
        fDrag = dragNone;
        fDragGrip = ieNone;
        fMouseCaptured = false;
        fSelectionAtPress.reset();
        if (changed && OnSelectionChange)
            OnSelectionChange(this);
    }
    ZoomFilter = fSavedZoomFilter;
}

void TZazodEdView::mousePressEvent(QMouseEvent* Event) {
    TMouseButton button;
    if (ButtonOf(Event, button)) {
        const QPoint p = Event->position().toPoint();
        MouseDown(button, IEShiftState(Event->modifiers(), Event->buttons()), p.x(), p.y());
    }
    // Accepted for unmapped buttons as well, so their events don't travel on to the parent widget.
    Event->accept();
}

// Qt sends press, release, double click, release: the double click is the second press, which
// adds the polygon's last point before the polygon ends.
void TZazodEdView::mouseDoubleClickEvent(QMouseEvent* Event) {
    TMouseButton button;
    if (ButtonOf(Event, button)) {
        const QPoint p = Event->position().toPoint();
        const TShiftState shift = IEShiftState(Event->modifiers(), Event->buttons());
        MouseDown(button, shift, p.x(), p.y());
        // The two presses of a double click at P add P twice. EndPolygonSelection drops the
        // trailing one, so P stays in the polygon once.
        if (button == mbLeft)
            EndPolygonSelection((shift & ssShift) != 0);
    }
    Event->accept();
}

// Qt sends moves without a held button only while mouse tracking is on, and the hover branches of
// MouseMove depend on those.
void TZazodEdView::mouseMoveEvent(QMouseEvent* Event) {
    const QPoint p = Event->position().toPoint();
    MouseMove(IEShiftState(Event->modifiers(), Event->buttons()), p.x(), p.y());
    Event->accept();
}

void TZazodEdView::mouseReleaseEvent(QMouseEvent* Event) {
    TMouseButton button;
    if (ButtonOf(Event, button)) {
        const QPoint p = Event->position().toPoint();
        MouseUp(button, IEShiftState(Event->modifiers(), Event->buttons()), p.x(), p.y());
    }
    Event->accept();
}

} // namespace imaging
