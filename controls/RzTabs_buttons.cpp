// The tab control's auxiliary buttons: their shared face and press logic, the scroller with
// its auto-repeat, the two close buttons, and the menu button with the tab menu.
#include "controls/DeletionGuard.h"
#include "controls/RzGrafx.h"
#include "controls/RzTabs.h"
#include "platform/gui/Guard.h"

#include <QCollator>
#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <algorithm>

namespace controls {

namespace {

// Arrow glyph directions.
constexpr int kArrowUp = 0;
constexpr int kArrowDown = 1;
constexpr int kArrowLeft = 2;
constexpr int kArrowRight = 3;

} // namespace

// Shared by the scroller, the close buttons and the menu button, so that their faces match. A
// disabled face is painted flat and ignores both pressed and hot. The pen and brush are left
// changed, with the brush solid on each path, and callers paint their glyph on top afterwards.
void DrawTabButtonFace(TCanvas& canvas, const TRect& rect, const TRzCustomTabControl& tabControl,
                       bool pressed, bool hot, TColor frameColor, bool enabled) {
    canvas.Pen().Color = frameColor;
    canvas.Pen().Style = platform::psSolid;
    canvas.Brush().Style = platform::bsSolid;
    if (!enabled) {
        canvas.Brush().Color = ShadeLighter(platform::clBtnShadow, 30);
        canvas.Rectangle(rect);
        return;
    }
    const TColor face = tabControl.ButtonColor();
    auto shaded = [&](TColor color) {
        // Pressed is tested first because a button under the mouse is usually hot as well; the
        // other order would hide the pressed look.
        return pressed ? ShadeDarker(color, 30) : hot ? ShadeLighter(color, 30) : color;
    };
    if (tabControl.UseGradients()) {
        const TRect inner{rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1};
        DrawGradient(canvas, inner, gdHorizontalEnd, shaded(ShadeLighter(face, 20)),
                     shaded(ShadeDarker(face, 20)), 1);
        // With a clear brush, Rectangle draws just the frame and leaves the gradient inside it
        // intact.
        canvas.Brush().Style = platform::bsClear;
        canvas.Rectangle(rect);
        canvas.Brush().Style = platform::bsSolid;
    } else {
        canvas.Brush().Color = shaded(face);
        canvas.Rectangle(rect);
    }
}

// ---- Shared press logic ----

TRzTabButtonBase::TRzTabButtonBase(TRzCustomTabControl* owner)
    : TCustomControl(owner), fOwner(owner) {
    // Buttons start hidden and have to be shown explicitly.
    hide();
}

void TRzTabButtonBase::SetFrameColor(TColor value) {
    if (value == fFrameColor)
        return;
    fFrameColor = value;
    update();
}

// A windowless button is painted at once; otherwise the repaint is queued and can merge with
// others.
void TRzTabButtonBase::Refresh() {
    if (Windowless())
        repaint();
    else
        update();
}

void TRzTabButtonBase::mousePressEvent(QMouseEvent* event) {
    TCustomControl::mousePressEvent(event);
    if (!Presses(event->button()))
        return;
    // Two flags describe a press: fMouseCaptured lasts until the release, while fPressedInside
    // follows whether the pointer is still over the button. A click needs the second one at
    // release time.
    fPressedInside = true;
    fMouseCaptured = true;
    Refresh();
}

void TRzTabButtonBase::mouseMoveEvent(QMouseEvent* event) {
    TCustomControl::mouseMoveEvent(event);
    const QPoint at = event->position().toPoint();
    if (fMouseCaptured) {
        // Dragging off the button lifts it and dragging back presses it again, so a user can
        // cancel by releasing outside. For a button 20 wide, x = 20 already counts as outside.
        const bool inside = rect().contains(at);
        if (inside != fPressedInside) {
            fPressedInside = inside;
            Refresh();
        }
    } else if (!fHot && rect().contains(at)) {
        // Catches a pointer that is over the button while fHot is still clear, for example after
        // hideEvent reset it.
        MouseEnter();
    }
}

void TRzTabButtonBase::mouseReleaseEvent(QMouseEvent* event) {
    TCustomControl::mouseReleaseEvent(event);
    // The press state is cleared before Clicked runs, so a handler that repaints or hides the
    // button finds the press already over. A release without a press that was accepted earlier
    // finds fPressedInside false and does nothing here.
    fMouseCaptured = false;
    if (fPressedInside) {
        fPressedInside = false;
        // A close may delete the tab control, and this button with it.
        const TDeletionGuard guard(this);
        Clicked();
        // Once the handler has destroyed the button, no member may be touched, not even for the
        // hover check below.
        if (guard.Gone())
            return;
        Refresh();
    }
    // The visibility test matters because the click may have hidden the button; hideEvent has then
    // cleared fHot, and it must not be set again.
    if (Windowless() && isVisible()) {
        // The click may have moved things: is the mouse still over the button?
        const bool over = rect().contains(event->position().toPoint());
        if (over && !fHot)
            MouseEnter();
        else if (!over && fHot)
            MouseLeave();
    }
}

void TRzTabButtonBase::hideEvent(QHideEvent* event) {
    // A hidden button loses the mouse: a press in progress ends without a click.
    TCustomControl::hideEvent(event);
    fMouseCaptured = false;
    fPressedInside = false;
    // Without this the button would still look hot when it is next shown.
    fHot = false;
}

// Repaints immediately, so anything the painting depends on must be set before the call, as the
// scroller does with its hovered half.
void TRzTabButtonBase::MouseEnter() {
    fHot = true;
    repaint();
}

void TRzTabButtonBase::MouseLeave() {
    fHot = false;
    repaint();
}

void TRzTabButtonBase::enterEvent(QEnterEvent* event) {
    TCustomControl::enterEvent(event);
    MouseEnter();
}

void TRzTabButtonBase::leaveEvent(QEvent* event) {
    TCustomControl::leaveEvent(event);
    MouseLeave();
}

// ---- Scroller ----

TRzTabScroller::TRzTabScroller(TRzCustomTabControl* owner) : TRzTabButtonBase(owner) {
    // Without tracking, Qt sends moves only while a mouse button is down, and the hot look could
    // not pass from one half to the other.
    setMouseTracking(true);
}

void TRzTabScroller::SetOrientation(TOrientation value) {
    if (value == fOrientation)
        return;
    fOrientation = value;
    update();
}

// Returns 0 for the left or bottom half, 1 for the right or top half, and -1 outside. With a width
// of 31 the split is at 15: x = 14 gives 0 and x = 15 gives 1. Vertically the numbering runs
// upward, so y = 15 of 31 gives 1 and y = 16 gives 0. HalfRect, Paint and FireHalf rely on the
// same numbering.
int TRzTabScroller::HalfAt(QPoint point) const {
    if (!rect().contains(point))
        return -1;
    if (fOrientation == orHorizontal)
        return point.x() >= width() / 2 ? 1 : 0;
    return point.y() <= height() / 2 ? 1 : 0;
}

TRect TRzTabScroller::HalfRect(int half) const {
    // The halves share their middle line.
    const int w = width(), h = height();
    // For a width of 31 the halves span 0 to 16 and 15 to 31, so their frames overlap instead of
    // forming a double line.
    if (fOrientation == orHorizontal)
        return half == 0 ? TRect{0, 0, w / 2 + 1, h} : TRect{w - w / 2 - 1, 0, w, h};
    return half == 0 ? TRect{0, h - h / 2 - 1, w, h} : TRect{0, 0, w, h / 2 + 1};
}

void TRzTabScroller::Paint(TCanvas& canvas) {
    const TColor frame = ShadeLighter(FrameColor(), 30);
    const bool horizontal = fOrientation == orHorizontal;
    for (int half = 0; half < 2; ++half) {
        const TRect r = HalfRect(half);
        // Each half is enabled on its own, so at one end of the scroll range a single arrow greys
        // out.
        const bool enabled = Owner()->CanScroll(Owner()->ScrollsForward(half));
        const bool pressed = fPressedInside && half == fPressedHalf;
        const bool hot = fHot && half == fHoveredHalf;
        DrawTabButtonFace(canvas, r, *Owner(), pressed, hot, frame, enabled);
        const int direction = horizontal ? (half == 0 ? kArrowLeft : kArrowRight)
                                         : (half == 0 ? kArrowDown : kArrowUp);
        PaintArrowGlyph(canvas, r, 0, enabled, pressed, direction);
    }
}

void TRzTabScroller::mousePressEvent(QMouseEvent* event) {
    TCustomControl::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    // HalfAt can return -1 here; it is raised to 0 so that fPressedHalf stays a valid half.
    fPressedHalf = std::max(HalfAt(at), 0);
    fPressedInside = true;
    fMouseCaptured = true;
    update();
    // The timer is created on the first press and reused; as a child of the scroller it is
    // destroyed with it.
    if (!fRepeatTimer) {
        fRepeatTimer = new platform::TTimer(this);
        fRepeatTimer->OnTimer = [this](platform::TTimer&) { RepeatTick(); };
    }
    // The last repeat may have left the interval at 100 ms. Stopping, setting 400 and starting
    // again gives every press the full initial delay. Nothing is fired on the press itself: the
    // first step comes from the release or from the first tick.
    fRepeatTimer->SetEnabled(false);
    fRepeatTimer->SetInterval(400);
    fRepeatTimer->SetEnabled(true);
}

void TRzTabScroller::mouseMoveEvent(QMouseEvent* event) {
    TCustomControl::mouseMoveEvent(event);
    const int half = HalfAt(event->position().toPoint());
    if (fMouseCaptured) {
        // The other half counts as outside, just like leaving the control. Pressing the left half
        // and sliding to the right one stops the stepping, and sliding back resumes it.
        const bool inside = half == fPressedHalf;
        if (inside != fPressedInside) {
            fPressedInside = inside;
            update();
        }
    } else if (!fHot) {
        if (half >= 0) {
            // Set before MouseEnter, which repaints at once and needs to know which half is hot.
            fHoveredHalf = half;
            MouseEnter();
        }
    } else if (half != fHoveredHalf) {
        // Also settles the half after an enter event, which sets fHot without choosing one. A
        // value of -1 leaves neither half hot.
        fHoveredHalf = half;
        update();
    }
}

void TRzTabScroller::mouseReleaseEvent(QMouseEvent* event) {
    TCustomControl::mouseReleaseEvent(event);
    // Stopped before the handler runs, so no repeat can fire while it is working.
    if (fRepeatTimer)
        fRepeatTimer->SetEnabled(false);
    fMouseCaptured = false;
    if (fPressedInside) {
        fPressedInside = false;
        const TDeletionGuard guard(this);
        FireHalf(fPressedHalf);
        if (!guard.Gone())
            update();
    }
}

void TRzTabScroller::FireHalf(int half) {
    FireEvent(half == 0 ? OnDownLeftClick : OnUpRightClick, this);
}

void TRzTabScroller::RepeatTick() {
    // The first tick comes after 400 ms, later ones every 100 ms.
    fRepeatTimer->SetInterval(100);
    // Repeats pause while the mouse is outside the pressed half.
    if (!fPressedInside || !fMouseCaptured)
        return;
    const TDeletionGuard guard(this);
    try {
        FireHalf(fPressedHalf);
    } catch (...) {
        // A handler that throws would otherwise be called again 100 ms later while the button is
        // held. The guard is needed since the handler may have destroyed the scroller, and its
        // timer, before throwing.
        if (!guard.Gone())
            fRepeatTimer->SetEnabled(false);
        throw;
    }
}

// ---- Close buttons ----

void TRzTabControlCloseButton::Paint(TCanvas& canvas) {
    const TRect r{0, 0, width(), height()};
    DrawTabButtonFace(canvas, r, *Owner(), fPressedInside, fHot, ShadeLighter(FrameColor(), 30),
                      true);
    PaintCloseGlyph(canvas, r, 0, true, fPressedInside);
}

// The handler may destroy this button; mouseReleaseEvent in the base class checks for that after
// the call.
void TRzTabControlCloseButton::Clicked() {
    FireEvent(OnClose, this);
}

TRzActiveTabCloseButton::TRzActiveTabCloseButton(TRzCustomTabControl* owner)
    : TRzTabButtonBase(owner) {
    // Away from the mouse only the cross is painted, so Qt must not assume that the button fills
    // its whole rectangle; the tab behind it has to show through.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TRzActiveTabCloseButton::Paint(TCanvas& canvas) {
    const TRect r{0, 0, width(), height()};
    if (fHot) {
        DrawTabButtonFace(canvas, r, *Owner(), fPressedInside, true, FrameColor(), true);
        PaintCrossGlyph(canvas, r, Owner()->TabColors().HighlightBar(), true, fPressedInside);
    } else {
        PaintCrossGlyph(canvas, r, FrameColor(), true, fPressedInside);
    }
}

void TRzActiveTabCloseButton::paintEvent(QPaintEvent*) {
    // Painting goes through a transparent layer so that pixels left untouched by Paint keep the
    // tab's background. The fill is required because a new QImage holds undefined pixels.
    QImage layer(size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        TCanvas canvas(&layer);
        Paint(canvas);
    }
    QPainter(this).drawImage(0, 0, layer);
}

void TRzActiveTabCloseButton::Clicked() {
    FireEvent(OnClose, this);
}

// ---- Menu button and the tab menu ----

std::vector<int> TabMenuOrder(const TRzTabDataList& tabs, bool sorted) {
    // The result holds tab indices, not positions in the menu, so a chosen entry maps straight
    // back to its tab even when hidden tabs are skipped or the list is sorted.
    std::vector<int> order;
    for (int i = 0; i < tabs.Count(); ++i)
        if (tabs.Items(i).Visible)
            order.push_back(i);
    if (!sorted)
        return order;
    // Keys are stored by tab index, so hidden tabs leave unused empty slots. Folding once here
    // saves repeating it in each comparison.
    std::vector<QString> keys(size_t(tabs.Count()));
    for (int i : order)
        keys[size_t(i)] = QString::fromStdString(tabs.Items(i).Caption).toCaseFolded();
    const QCollator collator;
    // Stable sorting keeps equal captions in tab order: "b", "A", "a" gives the indices 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return collator.compare(keys[size_t(a)], keys[size_t(b)]) < 0;
    });
    return order;
}

// The menu has no parent, so the destructor has to dispose of it.
TRzTabMenuButton::TRzTabMenuButton(TRzCustomTabControl* owner)
    : TRzTabButtonBase(owner), fMenu(new QMenu) {}

TRzTabMenuButton::~TRzTabMenuButton() {
    // Deleted by a choice's handler: the menu is still at work and goes once it returns.
    if (fChoosing)
        fMenu->deleteLater();
    else
        delete fMenu;
}

void TRzTabMenuButton::Paint(TCanvas& canvas) {
    const TRect r{0, 0, width(), height()};
    DrawTabButtonFace(canvas, r, *Owner(), fPressedInside, fHot, ShadeLighter(FrameColor(), 30),
                      true);
    // The arrow points toward the card.
    static constexpr int kTowardCard[] = {kArrowDown, kArrowRight, kArrowUp, kArrowLeft};
    // The table is indexed by the numeric orientation, so its entries must stay in the order of
    // that enumeration.
    PaintArrowGlyph(canvas, r, 0, true, fPressedInside, kTowardCard[Owner()->TabOrientation()]);
}

// Runs on every click, so the entries reflect the current captions, enabled states and selection.
// Clearing the menu also deletes its old actions together with their connections.
void TRzTabMenuButton::FillMenu() {
    fMenu->clear();
    TRzCustomTabControl* owner = Owner();
    const platform::TImageList* images = owner->Images();
    for (int index : TabMenuOrder(owner->Tabs(), owner->SortTabMenu())) {
        const TRzTabData& tab = owner->Tabs().Items(index);
        QAction* item = fMenu->addAction(QString::fromStdString(tab.Caption));
        item->setEnabled(tab.Enabled);
        item->setCheckable(true);
        item->setChecked(index == owner->TabIndex());
        item->setData(index);
        // A disabled tab prefers its own picture: with ImageIndex 2 and DisabledIndex 5 it shows
        // 5, and with DisabledIndex -1 it shows 2. The range check below drops -1 and indices
        // beyond the list.
        const int image =
            !tab.Enabled && tab.DisabledIndex != -1 ? tab.DisabledIndex : tab.ImageIndex;
        if (images && image >= 0 && image < images->Count()) {
            QImage picture(images->Width(), images->Height(), QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            {
                TCanvas canvas(&picture);
                images->Draw(canvas, 0, 0, image);
            }
            item->setIcon(QIcon(QPixmap::fromImage(picture)));
        }
        connect(item, &QAction::triggered, this,
                platform::Guarded([this, index] { Choose(index); }));
    }
}

void TRzTabMenuButton::Choose(int index) {
    // Tells the destructor that a menu action is still on the call stack. Changing the tab can
    // destroy this button, so the reset goes through a QPointer; as a scope guard it also runs
    // when SetTabIndex throws.
    fChoosing = true;
    const auto chosen = qScopeGuard([self = QPointer(this)] {
        if (self)
            self->fChoosing = false;
    });
    Owner()->SetTabIndex(index);
}

QPoint TRzTabMenuButton::MenuPosition() const {
    // The button's corner the menu hangs from, and whether the menu's right edge lies there.
    const bool standard = Owner()->TabSequence() == tsStandard;
    QPoint corner;
    bool rightAligned = false;
    switch (Owner()->TabOrientation()) {
    case toTop:
        corner = standard ? QPoint(width() - 1, height()) : QPoint(0, height());
        rightAligned = standard;
        break;
    case toLeft:
        corner = QPoint(width(), 0);
        break;
    case toBottom:
        corner = standard ? QPoint(width(), 0) : QPoint(0, 0);
        rightAligned = standard;
        break;
    case toRight:
        corner = QPoint(0, 0);
        rightAligned = true;
        break;
    }
    // The menu must be filled by now, because its size hint depends on the entries. With a corner
    // at global x = 500 and a menu 120 wide, a right-aligned menu starts at 380.
    QPoint at = mapToGlobal(corner);
    if (rightAligned)
        at.rx() -= fMenu->sizeHint().width();
    return at;
}

void TRzTabMenuButton::Clicked() {
    FillMenu();
    // popup returns at once, so the choice arrives later through the triggered connection and not
    // within this click.
    fMenu->popup(MenuPosition());
}

} // namespace controls
