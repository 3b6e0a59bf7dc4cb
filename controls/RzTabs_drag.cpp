// Reordering tabs by dragging them: the drag start, the drop indicator drawn over the parent,
// scrolling while the mouse is held beyond the row's end, and the drop.
#include "controls/DeletionGuard.h"
#include "controls/RzTabs.h"
#include "platform/gui/Overlay.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPointer>

namespace controls {

namespace {

constexpr int kDragScrollFirstDelay = 400;
constexpr int kDragScrollRepeat = 300;

// The two corner triangles of the indicator that leave what lies beneath visible, in the
// indicator's own coordinates; what remains is an arrowhead pointing at the tabs.
struct IndicatorCorners {
    TPoint first[3];
    TPoint second[3];
};
constexpr IndicatorCorners kCorners[] = {
    {{{0, 0}, {8, 8}, {0, 8}}, {{7, 8}, {15, 0}, {15, 8}}},      // toTop: points down
    {{{1, 0}, {8, 0}, {8, 8}}, {{-1, 15}, {8, 7}, {8, 15}}},     // toLeft: points right
    {{{-1, 8}, {-1, -1}, {8, -1}}, {{7, -1}, {15, 0}, {15, 8}}}, // toBottom: points up
    {{{0, 0}, {7, 0}, {0, 7}}, {{0, 7}, {8, 15}, {0, 15}}},      // toRight: points left
};

// The indicator's picture: the colour where the arrowhead is, transparent in the corners.
QImage IndicatorImage(int width, int height, TRzTabOrientation orientation, TColor color) {
    QImage corners(width, height, QImage::Format_RGB32);
    {
        TCanvas canvas(&corners);
        canvas.Brush().Color = platform::clWhite;
        canvas.FillRect({0, 0, width, height});
        canvas.Brush().Color = platform::clBlack;
        canvas.Pen().Style = platform::psClear;
        canvas.Polygon(kCorners[orientation].first);
        canvas.Polygon(kCorners[orientation].second);
    }
    const QRgb shown = platform::ToQColor(color).rgb();
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRed(corners.pixel(x, y)) != 0 ? shown : 0);
    return image;
}

} // namespace

void TRzCustomTabControl::RegisterDragTarget() {
    platform::SetDragTarget(this,
                            {[this](QWidget* source, int x, int y, platform::TDragState state,
                                    bool& accept) { DragOver(source, x, y, state, accept); },
                             [this](QWidget* source, int x, int y) { DragDrop(source, x, y); }});
}

void TRzCustomTabControl::StartTabDrag(const QMouseEvent& event) {
    if (!fAllowTabDragging || !(event.buttons() & Qt::LeftButton) || platform::DragSource())
        return;
    if (fMouseDownTab < 0 || fMouseDownTab >= TabCount() || !fTabs.Items(fMouseDownTab).Enabled)
        return;
    const TDeletionGuard guard(this);
    if (!DoTabDragging(fMouseDownTab) || guard.Gone())
        return;
    platform::BeginDrag(this, false, -1,
                        [self = QPointer<TRzCustomTabControl>(this)](QWidget*, int, int, bool) {
                            if (self)
                                self->EndTabDrag();
                        });
}

void TRzCustomTabControl::EndTabDrag() {
    // Whatever ended the drag, the indicator and its layer go, and scrolling stops.
    RemoveDragIndicator();
    fDragOverTab = -1;
    if (fDragScrollTimer)
        fDragScrollTimer->SetEnabled(false);
    // The layer is the parent's child: Qt deletes it once the drop that ended the drag is
    // handled.
    if (fDragOverlay) {
        fDragOverlay->hide();
        fDragOverlay->deleteLater();
        fDragOverlay = nullptr;
    }
}

void TRzCustomTabControl::DragOver(QWidget* source, int x, int y, platform::TDragState state,
                                   bool& accept) {
    // A window dragged for docking is no drag for the tab control's handlers.
    if (DockDragObject()) {
        accept = false;
        return;
    }
    accept = bool(OnDragOver);
    const TDeletionGuard guard(this);
    FireEvent(OnDragOver, this, source, x, y, state, accept);
    if (guard.Gone() || !accept || !fAllowTabDragging || source != this)
        return;
    const int i = TabAtPoint(x, y);
    if (i == -1) {
        // Over no tab (or outside): scrolling starts when the mouse stays beyond the row's end.
        if (!fDragScrollTimer) {
            fDragScrollTimer = new platform::TTimer(this);
            fDragScrollTimer->OnTimer = [this](platform::TTimer&) { DragScrollTick(); };
        }
        fDragScrollTimer->SetInterval(kDragScrollFirstDelay);
        fDragScrollTimer->SetEnabled(true);
    }
    accept = i != -1 && i != fTabIndex;
    if (i != fDragOverTab) {
        fDragOverTab = i;
        RemoveDragIndicator();
        if (accept) {
            fDragIndicatorRect = DragIndicatorRect(i);
            DrawDragIndicator(fDragIndicatorRect);
            fDragIndicatorShown = true;
        }
    }
    if (state == platform::dsDragLeave) {
        RemoveDragIndicator();
        fDragOverTab = -1;
    }
}

void TRzCustomTabControl::DragDrop(QWidget* source, int x, int y) {
    if (fAllowTabDragging && source == this) {
        if (fDragScrollTimer)
            fDragScrollTimer->SetEnabled(false);
        RemoveDragIndicator();
        const int i = TabAtPoint(x, y);
        const TDeletionGuard guard(this);
        if (i != -1)
            MoveActiveTab(i);
        if (guard.Gone())
            return;
    }
    FireEvent(OnDragDrop, this, source, x, y);
}

void TRzCustomTabControl::DragScrollTick() {
    fDragScrollTimer->SetInterval(kDragScrollRepeat);
    if (!platform::Dragging())
        return;
    const QPoint at = mapFromGlobal(QCursor::pos());
    // Beyond the end of the row: on top or bottom past the right or left edge, on the sides
    // past the edge the row runs toward.
    int beyond = 0; // 1 forward, -1 backward
    switch (fTabOrientation) {
    case toTop:
    case toBottom:
        beyond = at.x() > width() ? 1 : at.x() < 0 ? -1 : 0;
        break;
    case toLeft:
        beyond = at.y() < 0 ? 1 : at.y() > height() ? -1 : 0;
        break;
    case toRight:
        beyond = at.y() > height() ? 1 : at.y() < 0 ? -1 : 0;
        break;
    }
    if (fTabSequence == tsReverse)
        beyond = -beyond;
    if (beyond == 0)
        return;
    try {
        ScrollTabs(beyond > 0);
    } catch (...) {
        fDragScrollTimer->SetEnabled(false);
        throw;
    }
}

TRect TRzCustomTabControl::DragIndicatorRect(int tab) const {
    const TRect t = TabDisplayRect(tab);
    const int half = fFixedDimension / 2;
    const bool before = fTabSequence == tsStandard ? tab < fTabIndex : tab > fTabIndex;
    // Slanted edges lean the tab's start (double and back slant) or its end (single and
    // double slant) into the neighbour; cut, round and square tabs end one pixel further.
    const bool slantStart = fTabStyle == tsDoubleSlant || fTabStyle == tsBackSlant;
    const bool slantEnd = fTabStyle == tsSingleSlant || fTabStyle == tsDoubleSlant;
    const bool square = !slantStart && !slantEnd;
    if (Horizontal()) {
        const int top = fTabOrientation == toTop ? t.Top - 2 : t.Bottom - 6;
        const int left = before ? t.Left - 8 + (slantStart ? half : 0)
                                : t.Right - 7 +
                                      (slantEnd ? -half
                                       : square ? 1
                                                : 0);
        return {left, top, left + 15, top + 8};
    }
    const int left = fTabOrientation == toLeft ? t.Left - 2 : t.Right - 5;
    int top = 0;
    if (fTabOrientation == toLeft)
        top = before ? t.Bottom - 7 +
                           (slantStart ? -half
                            : square   ? 1
                                       : 0)
                     : t.Top - 8 + (slantEnd ? half : 0);
    else
        top = before ? t.Top - 8 + (slantStart ? half + 1 : 0)
                     : t.Bottom - 7 +
                           (slantEnd ? -half
                            : square ? 1
                                     : 0);
    return {left, top, left + 8, top + 15};
}

void TRzCustomTabControl::DrawDragIndicator(const TRect& rect) {
    QWidget* parent = parentWidget();
    if (!parent || rect.IsEmpty())
        return;
    // The indicator lies over the parent, partly outside this control.
    if (!fDragOverlay)
        fDragOverlay = new platform::TOverlay(parent);
    const QPoint at = mapTo(parent, QPoint(rect.Left, rect.Top));
    fDragOverlay->Canvas().DrawQImage(
        at.x(), at.y(),
        IndicatorImage(rect.Width(), rect.Height(), fTabOrientation, fDragIndicatorColor));
}

void TRzCustomTabControl::RemoveDragIndicator() {
    if (!fDragIndicatorShown)
        return;
    fDragIndicatorShown = false;
    if (fDragOverlay) {
        const QPoint at =
            mapTo(parentWidget(), QPoint(fDragIndicatorRect.Left, fDragIndicatorRect.Top));
        fDragOverlay->Erase(platform::Bounds(at.x(), at.y(), fDragIndicatorRect.Width(),
                                             fDragIndicatorRect.Height()));
    }
}

} // namespace controls
