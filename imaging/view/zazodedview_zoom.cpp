/*
 * Zooms and scrolls an image view whose horizontal and vertical axes each keep their own zoom and
 * view origin. Explicit zooms go through SetZoomAxes, which keeps the centre of the view in place,
 * while AutoZoom writes the zoom to both axes directly. Scroll bars and the smooth and automatic
 * scrolls move the view by an origin that SetViewOrigin limits to the range from GetMaxViewOrigin.
 * After a change of zoom or origin, UpdateVisibleArea must run before RebuildCoordTables, and then
 * listeners are told through FireViewChange, with 1 for a zoom and 0 for a scroll.
 */
#include "imaging/view/zazodedview.h"

#include "imaging/core/iebitmap.h"
#include "platform/gui/Guard.h"

#include <QAbstractSlider>
#include <QGuiApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace imaging {

namespace {
constexpr int32_t kZoomFilterDelay = 4;
constexpr int32_t kOutlineDelay = 2;
} // namespace

// Limits a zoom so that the longer image side, once scaled, does not exceed IEMaxExtent. The 1 in
// the list keeps the division valid for an empty image.
double TZazodEdView::CapZoom(double Zoom) const {
    const int32_t largest = std::max({fImageWidth, fImageHeight, 1});
    return std::min(Zoom, double(IEMaxExtent) * 100 / largest);
}

// Restarts the delays after a zoom or scroll. The filter is only delayed when one is set and an
// affected axis is not at 100, since at 100 nothing is resampled; the outline countdown restarts
// regardless.
void TZazodEdView::SetFilterCountdowns(bool OnX, bool OnY) {
    if (DelayZoomFilter && ZoomFilter != rfNone &&
        ((OnX && fX.Zoom != 100) || (OnY && fY.Zoom != 100)))
        fFilterCountdown = kZoomFilterDelay;
    fOutlineCountdown = kOutlineDelay;
}

// Changes the zoom of one axis around the middle of the draw area. With a draw size of 400, View
// 100, Offset 0 and InvFactor 1, the middle shows bitmap position 300; at zoom 200 View becomes
// 600 - 200 = 400. The result may lie outside the scroll range, so SetZoomAxes clamps it
// afterwards.
void TZazodEdView::ApplyZoomAxis(TIEViewAxis& Axis, double Zoom, int32_t DrawSize) {
    const int32_t c = DrawSize / 2;
    const int32_t b = IERoundEven((c + Axis.View - Axis.Offset) * Axis.InvFactor);
    Axis.View = int32_t(b * Zoom / 100 - c);
    // Must come after the lines above, which need InvFactor of the old zoom to find the bitmap
    // position in the middle.
    Axis.SetZoom(Zoom);
}

void TZazodEdView::SetZoomAxes(double Zoom, bool OnX, bool OnY) {
    // Written as a negation so that NaN is rejected along with zero and negative zooms.
    if (!(Zoom > 0))
        return;
    // Capping comes before the comparison, so asking again for a zoom beyond the cap changes
    // nothing and fires no event.
    Zoom = CapZoom(Zoom);
    if ((!OnX || Zoom == fX.Zoom) && (!OnY || Zoom == fY.Zoom))
        return;
    SetFilterCountdowns(OnX, OnY);
    BeginPaintLock();
    if (OnX)
        ApplyZoomAxis(fX, Zoom, GetDrawAreaWidth());
    if (OnY)
        ApplyZoomAxis(fY, Zoom, GetDrawAreaHeight());
    int32_t maxX = 0, maxY = 0;
    // The scroll range depends on the new zoom, so the origins computed by ApplyZoomAxis can only
    // be clamped from here on.
    UpdateExtents();
    GetMaxViewOrigin(maxX, maxY);
    fX.View = std::clamp(fX.View, 0, std::max(maxX, 0));
    fY.View = std::clamp(fY.View, 0, std::max(maxY, 0));
    Update();
    Update();
    UpdateVisibleArea();
    RebuildCoordTables();
    EndPaintLockNoUpdate();
    Paint();
    FireViewChange(1);
}

void TZazodEdView::SetZoom(double Zoom) {
    SetZoomAxes(Zoom, true, true);
}

void TZazodEdView::SetZoomX(double Zoom) {
    SetZoomAxes(Zoom, true, false);
}

void TZazodEdView::SetZoomY(double Zoom) {
    SetZoomAxes(Zoom, false, true);
}

// Zooms around a client point. With CenterIt the image pixel under the point moves to the middle
// of the draw area; otherwise it stays near the point.
void TZazodEdView::ZoomAt(int32_t X, int32_t Y, double Zoom, bool CenterIt) {
    BeginPaintLock();
    // Taken before SetZoom, because the mapping from client to bitmap coordinates changes with the
    // zoom.
    const int32_t bx = ClientToBitmapX(X), by = ClientToBitmapY(Y);
    SetZoom(Zoom);
    // Read back after SetZoom, since CapZoom may have lowered the requested zoom.
    const double fx = fX.Factor, fy = fY.Factor;
    if (CenterIt)
        SetViewOrigin(int32_t(bx * fx - GetDrawAreaWidth() / 2),
                      int32_t(by * fy - GetDrawAreaHeight() / 2));
    else
        SetViewOrigin(int32_t(bx * fx - X + fx), int32_t(by * fy - Y + fy));
    EndPaintLock();
    UpdateVisibleArea();
    RebuildCoordTables();
    FireViewChange(1);
}

// Gives the margin of one side; callers subtract it twice per axis.
void TZazodEdView::GetBorderMargins(int32_t& X, int32_t& Y) const {
    switch (fBackgroundStyle) {
    case iebsCropped:
        X = Y = IESystemEdge;
        return;
    case iebsCropShadow:
        X = Y = 5;
        return;
    case iebsSoftShadow:
        X = Y = 9;
        return;
    default:
        X = Y = BorderStyle() == bsNone ? 0 : (Ctl3D() ? IESystemEdge : 1);
    }
}

// Computes, for each axis alone, the zoom at which the image fills the widget less its margins. A
// width of 410 with margins of 5 and an image 200 wide gives 400 / 2 = 200. A widget smaller than
// its margins gives a negative result, which SetZoom ignores and GetAutoZoom turns into 100.
void TZazodEdView::GetFitZoomXY(double& X, double& Y) {
    int32_t mx = 0, my = 0;
    GetBorderMargins(mx, my);
    // Zero sides give 100 (there is nothing to fit).
    X = fImageWidth > 0 ? (width() - 2 * mx) / (fImageWidth / 100.0) : 100;
    Y = fImageHeight > 0 ? (height() - 2 * my) / (fImageHeight / 100.0) : 100;
}

double TZazodEdView::GetFitZoom() {
    double x = 0, y = 0;
    GetFitZoomXY(x, y);
    // The smaller zoom lets both sides fit.
    return std::min(x, y);
}

void TZazodEdView::ZoomToFit() {
    if (fImageWidth == 0 || fImageHeight == 0)
        return;
    // The fit is measured on the whole widget, so the bars are taken away before zooming.
    IEShowScrollBar(this, SB_HORZ, false, false);
    IEShowScrollBar(this, SB_VERT, false, false);
    fX.BarShown = fY.BarShown = false;
    SetZoom(GetFitZoom());
}

void TZazodEdView::ZoomToSelection(bool KeepAspect, bool FireEvent) {
    const int32_t left = GetSelectionLeft(), top = GetSelectionTop();
    // Selection edges are inclusive, hence the + 1; 64 bits keep the difference from overflowing.
    // Selections under 2 pixels in either direction are ignored.
    const int64_t w = int64_t(GetSelectionRight()) - left + 1;
    const int64_t h = int64_t(GetSelectionBottom()) - top + 1;
    if (left < 0 || top < 0 || w < 2 || h < 2)
        return;
    // The selection's edges were read above, before it is dropped here.
    Deselect();
    const double zoomX = width() / (w / 100.0), zoomY = height() / (h / 100.0);
    double zoom = std::min(zoomX, zoomY);
    if (FireEvent && OnZoomIn)
        OnZoomIn(this, zoom);
    if (KeepAspect) {
        SetZoom(zoom);
    } else {
        SetZoomX(zoomX);
        SetZoomY(zoomY);
    }
    const double fx = fX.Factor, fy = fY.Factor;
    // Centres the selection using the factors really reached. With left 50, w 100, factor 3 and a
    // draw width of 400, the origin is 150 - (400 - 300) / 2 = 100; SetViewOrigin clamps it near
    // the image edges.
    SetViewOrigin(int32_t(left * fx) - (GetDrawAreaWidth() - int32_t(w * fx)) / 2,
                  int32_t(top * fy) - (GetDrawAreaHeight() - int32_t(h * fy)) / 2);
}

double TZazodEdView::GetAutoZoom(int32_t W, int32_t H, bool Shrink, bool Stretch, int32_t AreaW,
                                 int32_t AreaH) {
    // Division never raises in C++: what would fail there answers 100 explicitly.
    if (W <= 0 || H <= 0 || AreaW <= 0 || AreaH <= 0)
        return 100;
    // The axis with the higher ratio of image to area decides whether the image counts as larger.
    // A 200 x 100 image in a 100 x 100 area has ratios 2 and 1, so the width decides, 100 < 200,
    // and Shrink applies; an exact match falls under Stretch.
    const bool larger = double(W) / AreaW > double(H) / AreaH ? AreaW < W : AreaH < H;
    const double zoom = (larger ? Shrink : Stretch) ? GetFitZoom() : 100;
    return std::isfinite(zoom) && zoom > 0 ? zoom : 100;
}

void TZazodEdView::AutoZoom() {
    int32_t mx = 0, my = 0;
    const int32_t drawWidth = GetDrawAreaWidth(), drawHeight = GetDrawAreaHeight();
    switch (fBackgroundStyle) {
    case iebsCropped:
    case iebsCropShadow:
    case iebsSoftShadow:
        GetBorderMargins(mx, my);
        break;
    default:
        mx = (width() - drawWidth) / 2;
        my = (height() - drawHeight) / 2;
    }
    double zoom = 100;
    if (fImageWidth > 1 || fImageHeight > 1)
        zoom = GetAutoZoom(fImageWidth, fImageHeight, fAutoShrink || fAutoFit,
                           fAutoStretch || fAutoFit, drawWidth - 2 * mx, drawHeight - 2 * my);
    // The floor of 1 keeps a huge image from getting a zoom near zero; the cap is applied last so
    // that it wins.
    zoom = CapZoom(std::max(zoom, 1.0));
    fX.SetZoom(zoom);
    fY.SetZoom(zoom);
    UpdateVisibleArea();
    RebuildCoordTables();
    FireViewChange(1);
    // Clears pending delays, unlike SetZoomAxes, which starts them.
    fFilterCountdown = fOutlineCountdown = 0;
}

// Gives the largest origin of each axis in zoomed pixels, never negative; an empty image gives 0
// for both. Once the scaled image exceeds the draw area by more than 10, one more image pixel is
// added to the extent: 100 pixels at factor 8 in a draw width of 400 count as 808, so X is 408.
void TZazodEdView::GetMaxViewOrigin(int32_t& X, int32_t& Y) {
    const int32_t drawWidth = GetDrawAreaWidth(), drawHeight = GetDrawAreaHeight();
    int64_t a = int64_t(fImageWidth * fX.Factor), b = int64_t(fImageHeight * fY.Factor);
    const bool equal = fX.Zoom == fY.Zoom;
    if (!equal) {
        if (drawWidth + 10 < a)
            a = int64_t((fImageWidth + 1) * fX.Factor);
        if (drawHeight + 10 < b)
            b = int64_t((fImageHeight + 1) * fY.Factor);
    } else if ((drawWidth + 10 < a || drawHeight + 10 < b) && fScrollBars != ssNone) {
        a = int64_t((fImageWidth + 1) * fX.Factor);
        b = int64_t((fImageHeight + 1) * fY.Factor);
    }
    X = Y = 0;
    if (a < 1 || b < 1)
        return;
    X = int32_t(a - drawWidth);
    Y = int32_t(b - drawHeight);
    if (X < 0 || ClientToBitmapX(X) == 0)
        X = 0;
    if (Y < 0 || ClientToBitmapY(Y) == 0)
        Y = 0;
    // With different zooms each axis loses its range when the widget alone can hold it. With equal
    // zooms both ranges go only if the widget holds the image in both directions.
    if (!equal) {
        if (width() >= a)
            X = 0;
        if (height() >= b)
            Y = 0;
    } else if (!(width() < a || height() < b)) {
        X = Y = 0;
    }
}

bool TZazodEdView::HasScrollRange() {
    int32_t x = 0, y = 0;
    GetMaxViewOrigin(x, y);
    return x > 0 || y > 0;
}

// Clamps the origin and repaints only if it really moved. SmoothScrollStep and AutoScroll rely on
// this: an unchanged View after the call tells them to stop.
void TZazodEdView::SetViewOrigin(int32_t X, int32_t Y) {
    if (X == fX.View && Y == fY.View)
        return;
    int32_t maxX = 0, maxY = 0;
    GetMaxViewOrigin(maxX, maxY);
    X = std::max(std::min(X, maxX), 0);
    Y = std::max(std::min(Y, maxY), 0);
    if (X == fX.View && Y == fY.View)
        return;
    fX.View = X;
    fY.View = Y;
    SetFilterCountdowns(true, true);
    UpdateVisibleArea();
    RebuildCoordTables();
    MarkDirty();
    Paint();
    FireViewChange(0);
    if (fX.BarShown)
        IESetScrollPos(this, SB_HORZ, int32_t(fX.View / fX.ScrollFactor), true, false);
    if (fY.BarShown)
        IESetScrollPos(this, SB_VERT, int32_t(fY.View / fY.ScrollFactor), true, false);
}

void TZazodEdView::UpdateExtents() {
    fX.UpdateExtent(fImageWidth);
    fY.UpdateExtent(fImageHeight);
}

void TZazodEdView::UpdateVisibleArea() {
    // The extents are refreshed first, so callers need not call UpdateExtents after a zoom.
    UpdateExtents();
    fX.UpdateVisible(fImageWidth, GetDrawAreaWidth(), fCenter);
    fY.UpdateVisible(fImageHeight, GetDrawAreaHeight(), fCenter);
}

void TZazodEdView::RebuildCoordTables() {
    fX.RebuildTables(fImageWidth);
    fY.RebuildTables(fImageHeight);
}

void TZazodEdView::SetCenter(bool Value) {
    fCenter = Value;
    Update();
}

void TZazodEdView::SetAutoFit(bool Value) {
    fAutoFit = Value;
    Update();
}

void TZazodEdView::SetAutoStretch(bool Value) {
    fAutoStretch = Value;
    Update();
}

void TZazodEdView::SetAutoShrink(bool Value) {
    fAutoShrink = Value;
    Update();
}

// Hides the bars the new style excludes, because LayoutScrollBars only touches those it includes
// and would leave the others showing.
void TZazodEdView::SetScrollBars(TScrollStyle Value) {
    fScrollBars = Value;
    if (Value != ssVertical && Value != ssBoth) {
        IEShowScrollBar(this, SB_VERT, false, false);
        fY.BarShown = false;
    }
    if (Value != ssHorizontal && Value != ssBoth) {
        IEShowScrollBar(this, SB_HORZ, false, false);
        fX.BarShown = false;
    }
    Update();
}

void TZazodEdView::LayoutScrollBar(int32_t Bar, TIEViewAxis& Axis, int32_t Max, int32_t DrawSize) {
    if (Max < 1) {
        Axis.BarShown = KeepScrollBarsVisible;
        if (KeepScrollBarsVisible)
            IEEnableScrollBar(this, Bar, ESB_DISABLE_BOTH, false);
        IEShowScrollBar(this, Bar, KeepScrollBarsVisible, false);
        return;
    }
    Axis.BarShown = true;
    // ScrollFactor is the number of view pixels per bar unit. With DrawSize 400 and Max 600 the
    // page is 26214 units, and the last origin, 600, lands at 39321; together they make 65535, so
    // the thumb just reaches the end.
    Axis.ScrollFactor = (DrawSize + Max) / 65536.0;
    IESetScrollRange(this, Bar, 0, 65535, true, false);
    IESetScrollPage(this, Bar, int32_t(DrawSize / Axis.ScrollFactor), true, false);
    IESetScrollPos(this, Bar, int32_t(Axis.View / Axis.ScrollFactor), true, false);
    IEEnableScrollBar(this, Bar, ESB_ENABLE_BOTH, false);
    IEShowScrollBar(this, Bar, true, false);
}

void TZazodEdView::LayoutScrollBars() {
    int32_t maxX = 0, maxY = 0;
    GetMaxViewOrigin(maxX, maxY);
    if (fScrollBars == ssHorizontal || fScrollBars == ssBoth)
        LayoutScrollBar(SB_HORZ, fX, maxX, GetDrawAreaWidth());
    if (fScrollBars == ssVertical || fScrollBars == ssBoth)
        LayoutScrollBar(SB_VERT, fY, maxY, GetDrawAreaHeight());
}

void TZazodEdView::OnScrollAction(int32_t Bar, int Action) {
    QScrollBar* bar = Bar == SB_HORZ ? horizontalScrollBar() : verticalScrollBar();
    // Maps slider actions to the codes DoScroll understands; an action not listed does nothing.
    // Code 4 has no entry here.
    static constexpr struct {
        int Action;
        int32_t Code;
    } kCodes[] = {
        {QAbstractSlider::SliderSingleStepSub, 0}, {QAbstractSlider::SliderSingleStepAdd, 1},
        {QAbstractSlider::SliderPageStepSub, 2},   {QAbstractSlider::SliderPageStepAdd, 3},
        {QAbstractSlider::SliderMove, 5},          {QAbstractSlider::SliderToMinimum, 6},
        {QAbstractSlider::SliderToMaximum, 7},
    };
    for (const auto& entry : kCodes)
        if (entry.Action == Action) {
            DoScroll(Bar, entry.Code, bar->sliderPosition());
            // The thumb shows the view's origin, not the bar's own step.
            const TIEViewAxis& axis = Bar == SB_HORZ ? fX : fY;
            // During a drag the thumb stays where the user holds it; with Tracking off the view
            // has not moved, and writing its origin back would pull the thumb away.
            if (entry.Code != 5)
                bar->setSliderPosition(int(axis.View / axis.ScrollFactor));
            return;
        }
}

void TZazodEdView::DoScroll(int32_t Bar, int32_t Code, int32_t Pos) {
    TIEViewAxis& axis = Bar == SB_HORZ ? fX : fY;
    const TIEScrollBarParams& params = Bar == SB_HORZ ? HScrollBarParams : VScrollBarParams;
    const int32_t draw = Bar == SB_HORZ ? GetDrawAreaWidth() : GetDrawAreaHeight();
    // One image pixel in view pixels, at least 1 so that scrolling still moves when zoomed out:
    // factor 2.5 gives 2, factor 0.5 gives 1. A step of -1 means one unit for a line and the whole
    // draw area for a page.
    const int32_t unit = std::max(1, int32_t(axis.Factor));
    const int32_t line = params.LineStep == -1 ? unit : unit * params.LineStep;
    const int32_t page = params.PageStep == -1 ? draw : unit * params.PageStep;
    int32_t maxX = 0, maxY = 0;
    GetMaxViewOrigin(maxX, maxY);
    int32_t origin = axis.View;
    switch (Code) {
    case 0:
        origin -= line;
        break;
    case 1:
        origin += line;
        break;
    case 2:
        origin -= page;
        break;
    case 3:
        origin += page;
        break;
    case 5:
        // Without Tracking, drag moves are dropped; otherwise they are handled like code 4, the
        // only other one that uses Pos.
        if (!params.Tracking)
            return;
        [[fallthrough]];
    case 4:
        origin = IERoundEven(Pos * axis.ScrollFactor);
        break;
    case 6:
        origin = 0;
        break;
    case 7:
        origin = Bar == SB_HORZ ? maxX : maxY;
        break;
    default:
        break;
    }
    if (Bar == SB_HORZ)
        SetViewX(origin);
    else
        SetViewY(origin);
}

void TZazodEdView::wheelEvent(QWheelEvent* Event) {
    const QPoint p = Event->position().toPoint();
    DoWheel(Event->angleDelta().y(), Event->modifiers() & Qt::ControlModifier, p.x(), p.y());
    // Accepted even when DoWheel ignores the turn, so a parent widget does not scroll instead.
    Event->accept();
}

void TZazodEdView::DoWheel(int32_t Delta, bool Ctrl, int32_t X, int32_t Y) {
    const TIEMouseWheelParams& p = MouseWheelParams;
    if (p.Action == 0 || fAutoFit || Delta == 0)
        return;
    // Only the sign of Delta counts, so a large turn in one event still makes a single step.
    int32_t d = Delta > 0 ? -1 : 1;
    if (p.InvertDirection)
        d = -d;
    if (p.Action == 1) {
        int32_t maxX = 0, maxY = 0;
        GetMaxViewOrigin(maxX, maxY);
        // Ctrl forces horizontal scrolling; it is also chosen when only that direction has a
        // range.
        const bool horizontal = Ctrl || (maxX > 0 && maxY == 0);
        const TIEViewAxis& axis = horizontal ? fX : fY;
        const int32_t draw = horizontal ? GetDrawAreaWidth() : GetDrawAreaHeight();
        // Variation 0 counts Value in image pixels, otherwise as a percentage of the draw area: 15
        // of 400 gives 60.
        const int32_t step = p.Variation == 0 ? p.Value * std::max(1, int32_t(axis.Factor))
                                              : std::max(1, IERoundEven(draw * p.Value / 100.0));
        if (horizontal)
            SetViewX(axis.View + d * step);
        else
            SetViewY(axis.View + d * step);
        return;
    }
    if (p.Action != 2)
        return;
    // Variation 0 adds Value to the zoom, otherwise a percentage of it: from 200 with Value 8 the
    // steps lead to 208 or 216. The relative step is at least 1, so small zooms still change. A
    // result of zero or below is ignored by SetZoom.
    double zoom = p.Variation == 0
                      ? fX.Zoom + d * p.Value
                      : fX.Zoom + d * std::max(1, IERoundEven(p.Value * fX.Zoom / 100));
    if (zoom > fX.Zoom && OnZoomIn)
        OnZoomIn(this, zoom);
    else if (zoom < fX.Zoom && OnZoomOut)
        OnZoomOut(this, zoom);
    if (p.ZoomPosition == 0)
        SetZoom(zoom);
    else
        ZoomAt(X, Y, zoom, false);
}

void TZazodEdView::HideHorzScrollBar() {
    if (fX.BarShown)
        IEShowScrollBar(this, SB_HORZ, false, false);
    fX.BarShown = false;
}

void TZazodEdView::HideVertScrollBar() {
    if (fY.BarShown)
        IEShowScrollBar(this, SB_VERT, false, false);
    fY.BarShown = false;
}

void TZazodEdView::SmoothScrollTo(int32_t X, int32_t Y) {
    // Stored before the timer check, so a call during a running scroll just redirects it.
    fSmoothTarget = {X, Y};
    if (SmoothScrollDivisor == 0) {
        SetViewOrigin(X, Y);
        return;
    }
    if (fSmoothTimer)
        return;
    fSmoothTimer = std::make_unique<QTimer>();
    fSmoothTimer->setInterval(30);
    connect(fSmoothTimer.get(), &QTimer::timeout, this,
            platform::Guarded([this] { SmoothScrollStep(); }));
    fSmoothTimer->start();
    SmoothScrollStep();
}

// Covers 1 / SmoothScrollDivisor of the remaining distance, so the scroll slows down as it nears
// the target: with 4, from 0 to 100, it reaches 25 and then 44. It ends when rounding leaves no
// movement, as at 99, where 99.25 gives 99 again, or when the left button is pressed.
void TZazodEdView::SmoothScrollStep() {
    const auto step = [this](int32_t Current, int32_t Target) {
        return IERoundEven(Current - double(Current - Target) / SmoothScrollDivisor);
    };
    const int32_t oldX = fX.View, oldY = fY.View;
    SetViewOrigin(step(oldX, fSmoothTarget.X), step(oldY, fSmoothTarget.Y));
    if ((fX.View == oldX && fY.View == oldY) ||
        (QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        // This runs inside the timer's own signal: it goes once control returns to the loop.
        fSmoothTimer->stop();
        // Releasing the pointer leaves fSmoothTimer null, which lets SmoothScrollTo start a new
        // scroll.
        fSmoothTimer.release()->deleteLater();
    }
}

// Scrolls until the mouse point lies inside the visible area or the view can move no further, and
// tells whether it moved.
bool TZazodEdView::AutoScroll() {
    // Resets fAutoScrolling on each way out, exceptions included.
    struct Flag {
        bool& F;
        explicit Flag(bool& f) : F(f) { F = true; }
        ~Flag() { F = false; }
    } scrolling(fAutoScrolling);
    bool moved = false;
    for (;;) {
        const int32_t x = fMousePoint.X, y = fMousePoint.Y;
        // Signed distance from the visible range, 0 inside it: with Offset 0 and Visible 400,
        // position 420 gives 420 - 399 = 21.
        const auto outside = [](int32_t v, const TIEViewAxis& a) {
            if (v < a.Offset)
                return v - a.Offset;
            if (v > a.Offset + a.Visible - 1)
                return v - (a.Offset + a.Visible - 1);
            return 0;
        };
        const int32_t dx = outside(x, fX), dy = outside(y, fY);
        if (dx == 0 && dy == 0)
            break;
        const int32_t oldX = fX.View, oldY = fY.View;
        SetViewOrigin(oldX + dx, oldY + dy);
        if (fX.View == oldX && fY.View == oldY)
            break;
        // The distance really moved, which clamping may have made shorter than dx and dy. The
        // press point shifts by it so that it stays on the same part of the image.
        const int32_t mx = fX.View - oldX, my = fY.View - oldY;
        ShiftMouseAnchors(mx, my);
        fDownPoint.X -= mx;
        fDownPoint.Y -= my;
        moved = true;
    }
    return moved;
}

} // namespace imaging
