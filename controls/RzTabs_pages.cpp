// The page control and its pages: the page list and the tabs built from it, the active page
// with the order of its events, focus hand-over, page colours, keyboard page cycling, closing,
// resource saving and docked windows.
#include "controls/DeletionGuard.h"
#include "controls/RzTabs.h"
#include "platform/gui/Dialogs.h"
#include "platform/rtl/Format.h"

#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

namespace controls {

namespace {

// The first widget inside container that takes focus by the keyboard, in focus order.
QWidget* FirstFocusableChild(QWidget* container) {
    // Qt's focus chain is a ring through the whole window, so the walk ends on coming back to
    // container and must skip widgets that lie outside it. isVisibleTo(container) asks whether the
    // widget would show once container does, so a page that is still hidden can be searched too.
    for (QWidget* w = container->nextInFocusChain(); w && w != container; w = w->nextInFocusChain())
        if (container->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
            w->isVisibleTo(container))
            return w;
    return nullptr;
}

// isAncestorOf is false for the widget itself, hence the separate comparison. A null widget counts
// as not contained, so the result of focusWidget() or a failed cast can be passed directly.
bool Contains(const QWidget* container, const QWidget* widget) {
    return widget && (widget == container || container->isAncestorOf(widget));
}

} // namespace

// ---- Pages ----

TRzTabSheet::TRzTabSheet(TRzPageControl* pageControl) {
    // Hidden explicitly, because Qt shows a parent's children along with it unless they were
    // hidden by a call of their own. A page appears only when the page control shows it.
    hide();
    if (pageControl)
        SetPageControl(pageControl);
}

TRzTabSheet::~TRzTabSheet() {
    // The link is already null when the control was destroyed first or the page was removed
    // before, and then nothing is left to undo.
    if (fPageControl)
        fPageControl->RemovePage(this);
}

void TRzTabSheet::SetPageControl(TRzPageControl* value) {
    if (value == fPageControl)
        return;
    // The old control must let go first, while the page is still its child and in its list. Only
    // then is the page reparented and entered in the new control, which places it in its own
    // coordinates. Passing null leaves the page without parent and control.
    if (fPageControl)
        fPageControl->RemovePage(this);
    setParent(value);
    if (value)
        value->AddPage(this);
}

// Returns -1 without a control. A page that still has its link but is no longer in the list gets
// the page count, one past the last valid index; this can occur while RemovePage rebuilds the
// tabs, so callers that index with the result check the range.
int TRzTabSheet::PageIndex() const {
    if (!fPageControl)
        return -1;
    const auto& pages = fPageControl->fPages;
    return int(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TRzTabSheet::SetPageIndex(int value) {
    if (fPageControl)
        fPageControl->MovePage(this, value);
}

// Counts only pages with visible tabs that come before this one. With pages A, B, C and B's tab
// hidden, A gives 0, B gives -1 and C gives 1, although C's page index is 2.
int TRzTabSheet::TabIndex() const {
    if (!fTabVisible || !fPageControl)
        return -1;
    int index = 0;
    for (const TRzTabSheet* page : fPageControl->fPages) {
        if (page == this)
            return index;
        if (page->fTabVisible)
            ++index;
    }
    return -1;
}

// Setting an equal value returns early, which saves the full rebuild of the tabs that any real
// change causes.
template <typename T> void TRzTabSheet::SetTabProperty(T& field, const T& value) {
    if (field == value)
        return;
    field = value;
    if (fPageControl)
        fPageControl->TabsChanged();
}

void TRzTabSheet::SetCaption(const std::string& value) {
    SetTabProperty(fCaption, value);
}
void TRzTabSheet::SetImageIndex(int value) {
    SetTabProperty(fImageIndex, value);
}
void TRzTabSheet::SetDisabledIndex(int value) {
    SetTabProperty(fDisabledIndex, value);
}
void TRzTabSheet::SetTabEnabled(bool value) {
    SetTabProperty(fTabEnabled, value);
}
void TRzTabSheet::SetTabVisible(bool value) {
    SetTabProperty(fTabVisible, value);
}

void TRzTabSheet::SetColor(TColor value) {
    if (value == Color())
        return;
    // While coloured tabs are off, ColorChanged gives every page the control's colour. A page that
    // asks for a different one therefore turns coloured tabs on first, or its colour would be
    // overwritten at the next change.
    if (fPageControl && !fPageControl->UseColoredTabs() && value != fPageControl->Color())
        fPageControl->SetUseColoredTabs(true);
    TCustomControl::SetColor(value);
    if (fPageControl)
        fPageControl->TabsChanged();
}

// Showing belongs to the page control, which has to keep one active page in step with the tabs.
// Its own code goes through QWidget::setVisible and so bypasses this.
void TRzTabSheet::SetVisible(bool) {
    throw ERzTabControlError("You cannot change the Visible property of a page");
}

void TRzTabSheet::DestroyHandle() {
    // internalWinId() only reports an existing native window, whereas winId() would create one
    // just to have it destroyed.
    if (internalWinId())
        destroy(true, true);
}

void TRzTabSheet::AssignTo(TRzTabData& tab) const {
    tab.Caption = fCaption;
    tab.Color = Color();
    tab.Enabled = fTabEnabled;
    tab.Visible = fTabVisible;
    tab.Hint = Hint();
    tab.ImageIndex = fImageIndex;
    tab.DisabledIndex = fDisabledIndex;
}

void TRzTabSheet::Paint(TCanvas& canvas) {
    const TRect client{0, 0, width(), height()};
    bool handled = false;
    // A handler that sets handled has painted the background itself, and the plain fill is left
    // out.
    if (OnPaintBackground)
        OnPaintBackground(this, canvas, client, handled);
    if (!handled) {
        canvas.Brush().Style = platform::bsSolid;
        canvas.Brush().Color = Color();
        canvas.FillRect(client);
    }
}

// During ChangeShowing the event is queued, so that handlers run after the page switch is
// complete; outside it the event fires at once.
void TRzTabSheet::ShowingChanged(bool showing) {
    if (fPageControl && fPageControl->fHeldShowing)
        fPageControl->fHeldShowing->push_back({this, showing});
    else
        FireShowing(showing);
}

void TRzTabSheet::FireShowing(bool showing) {
    try {
        FireEvent(showing ? OnShow : OnHide, this);
    } catch (const std::exception& error) {
        // Reported here and not passed on, so a failing handler neither stops the remaining queued
        // events nor throws through Qt's event dispatch.
        platform::HandleException(error);
    }
}

// Only changes made by the program count; a window being minimised is no change of showing.
void TRzTabSheet::showEvent(QShowEvent* event) {
    TCustomControl::showEvent(event);
    if (!event->spontaneous())
        ShowingChanged(true);
}

void TRzTabSheet::hideEvent(QHideEvent* event) {
    TCustomControl::hideEvent(event);
    if (!event->spontaneous())
        ShowingChanged(false);
}

void TRzTabSheet::mousePressEvent(QMouseEvent* event) {
    TCustomControl::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    FireEvent(OnMouseDown, this, event->button(), event->modifiers(), at.x(), at.y());
}

// A docked window leaves its page when it is destroyed or moved away.
void TRzTabSheet::childEvent(QChildEvent* event) {
    TCustomControl::childEvent(event);
    if (event->removed() && fPageControl)
        fPageControl->DockPageChildRemoved(this, event->child());
}

// ---- The page control ----

TRzPageControl::TRzPageControl(QWidget* parent) : TRzCustomTabControl(parent) {
    resize(width(), 150);
}

TRzPageControl::~TRzPageControl() {
    // Pages freed with the control must not call back into it.
    for (TRzTabSheet* page : fPages)
        page->fPageControl = nullptr;
}

void TRzPageControl::AddPage(TRzTabSheet* page) {
    fPages.push_back(page);
    // The link must be set before TabsChanged, since TabIndex returns -1 for a page without a
    // control. The new page is listed but not made active.
    page->fPageControl = this;
    const TRect r = PageRect();
    page->setGeometry(r.Left, r.Top, r.Width(), r.Height());
    TabsChanged();
}

void TRzPageControl::RemovePage(TRzTabSheet* page) {
    const TDeletionGuard guard(this);
    // Deactivated while still in the list, so the switch works on a complete set of pages. This
    // runs event handlers, which may delete the control; the guard then ends the method before any
    // member is touched.
    if (page == fActivePage)
        SetActivePage(nullptr);
    if (guard.Gone())
        return;
    // The default page, the list and the docked window records all hold plain references to the
    // page, so each is cleared before the tabs are rebuilt.
    if (page == fActivePageDefault)
        fActivePageDefault = nullptr;
    std::erase(fPages, page);
    std::erase_if(fDockedWindows,
                  [page](const TDockedWindow& docked) { return docked.page == page; });
    TabsChanged();
    page->fPageControl = nullptr;
}

void TRzPageControl::DiscardPage(TRzTabSheet* page) {
    const TDeletionGuard guard(this);
    RemovePage(page);
    if (guard.Gone()) // the page went with the control
        return;
    page->hide();
    // Deletion waits for the event loop, so a handler of the page that led here can still return
    // into a living object. The page is hidden at once and has no control left by the time its
    // destructor runs.
    page->deleteLater();
}

void TRzPageControl::MovePage(TRzTabSheet* page, int newIndex) {
    const int count = PageCount();
    if (newIndex < 0 || newIndex > count - 1)
        throw ERzTabControlError(
            platform::Format("%d is an invalid PageIndex value. PageIndex must be between 0 and %d",
                             newIndex, count - 1));
    // newIndex is the place in the finished list, not in the list before removal. With A, B, C,
    // moving A to 2 first leaves B, C and then inserts at 2, giving B, C, A.
    const int oldIndex = page->PageIndex();
    fPages.erase(fPages.begin() + oldIndex);
    fPages.insert(fPages.begin() + newIndex, page);
    const TDeletionGuard guard(this);
    TabsChanged();
    if (!guard.Gone())
        DoTabOrderChange(oldIndex, newIndex);
}

// The inverse of TabIndex. The test for a negative index matters because pages with hidden tabs
// all report -1 and would otherwise match it.
TRzTabSheet* TRzPageControl::PageOfTab(int tabIndex) const {
    for (TRzTabSheet* page : fPages)
        if (tabIndex >= 0 && page->TabIndex() == tabIndex)
            return page;
    return nullptr;
}

void TRzPageControl::TabsChanged() {
    // Tabs are rebuilt from scratch in page order, leaving out hidden ones, so tab data never has
    // to be patched. Anything stored directly in a tab is lost here; the pages hold the lasting
    // values.
    Tabs().Clear();
    for (const TRzTabSheet* page : fPages) {
        if (!page->TabVisible())
            continue;
        auto tab = std::make_unique<TRzTabData>();
        page->AssignTo(*tab);
        Tabs().Add(std::move(tab));
    }
    // Selecting a tab can run handlers that delete the control, so the base class is called only
    // if it still exists.
    const TDeletionGuard guard(this);
    if (fActivePage) {
        if (!fActivePage->TabVisible())
            SetTabIndex(-1);
        else if (fActivePage->TabIndex() != TabIndex())
            // The active page stays: its tab moved, which is no change to ask about.
            SetTabIndexInternally(fActivePage->TabIndex());
    }
    if (!guard.Gone())
        TRzCustomTabControl::TabsChanged();
}

int TRzPageControl::ActivePagePosition() const {
    return fActivePage ? fActivePage->PageIndex() : -1;
}

// A position outside the list clears the tab selection instead of raising an error, unlike
// MovePage.
void TRzPageControl::SetActivePagePosition(int value) {
    if (value < 0 || value >= PageCount())
        SetTabIndex(-1);
    else
        SetActivePage(fPages[size_t(value)]);
}

void TRzPageControl::SetActivePage(TRzTabSheet* page) {
    // A page of another control is ignored; null is accepted and means no active page.
    if (page && page->fPageControl != this)
        return;
    const TDeletionGuard guard(this);
    // Shown first, even when the change is refused: it then stays behind the active page.
    if (page) {
        // QWidget::setVisible is named outright because the page's own SetVisible throws.
        // ChangeShowing delays OnShow until the page is really shown.
        ChangeShowing([page] { page->QWidget::setVisible(true); });
        if (guard.Gone())
            return;
    }
    // While loading, the page is only noted; Loaded activates it once all pages and tabs are
    // there.
    if (Loading()) {
        fActivePage = page;
        return;
    }
    const int tabIndex = page ? page->TabIndex() : -1;
    // Without a tab there is no tab change to carry the switch, so the pages are exchanged and the
    // page change announced here. A page with a tab is switched in DoChanging, after the handlers
    // have allowed it.
    if (tabIndex < 0) {
        SwitchPage(page);
        if (guard.Gone())
            return;
        DoPageChange();
        if (guard.Gone())
            return;
    }
    SetTabIndex(tabIndex);
}

void TRzPageControl::SwitchPage(TRzTabSheet* page) {
    if (page == fActivePage)
        return;
    ChangeShowing([this, page] { ExchangePages(page); });
}

void TRzPageControl::ExchangePages(TRzTabSheet* page) {
    TRzTabSheet* old = fActivePage;
    const bool focusInOld = old && Contains(old, QApplication::focusWidget());
    if (page) {
        // The new page is raised and shown before the old one is hidden, so the area is never left
        // empty between the two.
        page->raise();
        page->QWidget::setVisible(true);
    }
    // This must precede hiding: Qt moves focus away from a widget being hidden by itself, and
    // could pick any control in the window. If the page has no suitable control the page itself
    // gets focus, and with no new page the tab control does.
    if (focusInOld) {
        // Focus leaves the page about to be hidden for the new page's first control.
        QWidget* target = page ? FirstFocusableChild(page) : nullptr;
        if (!target)
            target = page ? static_cast<QWidget*>(page) : this;
        target->setFocus(Qt::OtherFocusReason);
    }
    if (old) {
        old->QWidget::setVisible(false);
        if (fSaveResources)
            old->DestroyHandle();
    }
    // Assigned last, so the steps above still see the old page as active. The queued OnShow and
    // OnHide handlers run later and see the new one.
    fActivePage = page;
}

// Runs change while collecting the pages' showing events, then fires them in order. When a tab
// change goes from A to a hidden B, the queue holds B shown, then A hidden, and both handlers find
// B active.
void TRzPageControl::ChangeShowing(const std::function<void()>& change) {
    if (fHeldShowing) { // within another change, which fires them all
        change();
        return;
    }
    fHeldShowing.emplace();
    try {
        change();
    } catch (...) {
        // If the queue stayed set after an exception, later events would be collected and never
        // fired.
        fHeldShowing.reset();
        throw;
    }
    // The queue is taken out and closed before firing, so a handler that switches pages starts a
    // queue of its own instead of growing the one being walked.
    const std::vector<TShowingChange> changes = std::move(*fHeldShowing);
    fHeldShowing.reset();
    const TDeletionGuard guard(this);
    for (const TShowingChange& held : changes) {
        if (guard.Gone())
            return;
        if (held.page)
            held.page->FireShowing(held.showing);
    }
}

void TRzPageControl::DoChanging(int newIndex, bool& allowChange) {
    const TDeletionGuard guard(this);
    // During Loaded the handlers are not asked, but the page is still switched. Otherwise a
    // handler may refuse by clearing allowChange, and the old page stays. An index of -1 finds no
    // page and so switches to none.
    if (!fLoadingGuard)
        TRzCustomTabControl::DoChanging(newIndex, allowChange);
    if (allowChange && !guard.Gone())
        SwitchPage(PageOfTab(newIndex));
}

void TRzPageControl::DoChange() {
    if (!fLoadingGuard)
        TRzCustomTabControl::DoChange();
}

void TRzPageControl::DoPageChange() {
    if (!fLoadingGuard)
        TRzCustomTabControl::DoPageChange();
}

TRzTabSheet* TRzPageControl::NeighbourPage(TRzTabSheet* current, bool forward,
                                           bool visibleTabsOnly) const {
    const int count = PageCount();
    if (count == 0)
        return nullptr;
    int index = current ? current->PageIndex() : -1;
    // Covers no current page and one that is not in this list. The start is chosen so the first
    // step lands on an end: with three pages, forward starts at 2 and goes to 0, backward starts
    // at 0 and goes to 2.
    if (index < 0 || index >= count || fPages[size_t(index)] != current)
        index = forward ? count - 1 : 0;
    for (int step = 0; step < count; ++step) {
        // Adding count before taking the remainder keeps the backward index from going negative.
        // After count steps every page has been tried once, so the loop ends even when none
        // qualifies.
        index = forward ? (index + 1) % count : (index + count - 1) % count;
        TRzTabSheet* page = fPages[size_t(index)];
        if (page != current && (!visibleTabsOnly || page->TabVisible()))
            return page;
    }
    return nullptr;
}

void TRzPageControl::ActivateNeighbourPage(bool forward) {
    if (TRzTabSheet* page = NeighbourPage(fActivePage, forward, true))
        SetActivePage(page);
}

void TRzPageControl::ShowControl(QWidget* control) {
    if (auto* page = qobject_cast<TRzTabSheet*>(control); page && page->fPageControl == this)
        SetActivePage(page);
    TRzCustomTabControl::ShowControl(control);
}

void TRzPageControl::CloseActiveTab() {
    if (!fActivePage)
        return;
    // Read before the page is discarded, as removal changes the selection. Closing tab 2 selects
    // tab 1; closing tab 0 selects 0 again, now the tab that followed it.
    const int closed = TabIndex();
    const TDeletionGuard guard(this);
    DiscardPage(fActivePage);
    if (!guard.Gone())
        SetTabIndex(closed == 0 ? 0 : closed - 1);
}

void TRzPageControl::MoveActiveTab(int newIndex) {
    if (fActivePage)
        fActivePage->SetPageIndex(newIndex);
}

void TRzPageControl::HideAllTabs() {
    // Each call rebuilds the tabs and can run handlers that change the page list, so the loop
    // walks a copy whose iterators stay valid.
    for (TRzTabSheet* page : std::vector<TRzTabSheet*>(fPages))
        page->SetTabVisible(false);
}

void TRzPageControl::ShowAllTabs() {
    for (TRzTabSheet* page : std::vector<TRzTabSheet*>(fPages))
        page->SetTabVisible(true);
}

void TRzPageControl::AlignControls() {
    const TDeletionGuard guard(this);
    TRzCustomTabControl::AlignControls();
    if (guard.Gone())
        return;
    const TRect r = PageRect();
    // Hidden pages are resized as well, so a page already has the right size when it is shown.
    for (TRzTabSheet* page : fPages)
        page->setGeometry(r.Left, r.Top, r.Width(), r.Height());
}

void TRzPageControl::Loaded() {
    TRzCustomTabControl::Loaded();
    // Mutes the change events while the starting page is set up, since no user or program has
    // changed pages yet.
    fLoadingGuard = true;
    try {
        UpdateLayout();
        SetTabIndex(-1);
        TRzTabSheet* shown = fActivePage;
        if (fActivePageDefault && fActivePageDefault != fActivePage) {
            // A page made active during loading was already shown. It is hidden here because
            // fActivePage is cleared below, and the exchange would then not know of it.
            if (fActivePage)
                fActivePage->QWidget::setVisible(false);
            shown = fActivePageDefault;
        }
        // Cleared so that SwitchPage sees a real change; with the page already recorded as active
        // it would return without doing anything.
        fActivePage = nullptr;
        TabsChanged();
        SetActivePage(shown);
    } catch (...) {
        // Left set, the flag would silence change events for the rest of the control's life.
        fLoadingGuard = false;
        throw;
    }
    fLoadingGuard = false;
}

// ---- Colours ----

void TRzPageControl::SetUseColoredTabs(bool value) {
    if (value == UseColoredTabs())
        return;
    TRzCustomTabControl::SetUseColoredTabs(value);
    // Turning coloured tabs off gives the pages the control's colour again, replacing their own.
    // Turning them on leaves the page colours as they are.
    if (!value && parentWidget())
        ColorChanged();
}

void TRzPageControl::ColorChanged() {
    if (!UseColoredTabs())
        for (TRzTabSheet* page : fPages)
            page->TCustomControl::SetColor(Color());
    TRzCustomTabControl::ColorChanged();
    TabsChanged();
}

void TRzPageControl::DoPaintCardBackground(TCanvas& canvas, int row, bool& handled,
                                           const TRect& rect) {
    TRzCustomTabControl::DoPaintCardBackground(canvas, row, handled, rect);
    // The active page's colour is used only for row 0 with a tab selected, and only if nothing has
    // painted the background before.
    if (!handled && row == 0 && TabIndex() >= 0 && fActivePage) {
        canvas.Brush().Style = platform::bsSolid;
        canvas.Brush().Color = fActivePage->Color();
        canvas.FillRect(rect);
        handled = true;
    }
}

void TRzPageControl::SetSaveResources(bool value) {
    if (value == fSaveResources)
        return;
    fSaveResources = value;
    // Pages already hidden give up their native windows at once; from then on ExchangePages does
    // it for each page it hides.
    if (value)
        for (TRzTabSheet* page : fPages)
            if (page != fActivePage)
                page->DestroyHandle();
}

// ---- Focus and keys ----

void TRzPageControl::focusInEvent(QFocusEvent* event) {
    TRzCustomTabControl::focusInEvent(event);
    // With its tab hidden, the active page has nothing in the tab row to receive focus, so focus
    // passes on to its first control. If it has none, focus stays here.
    if (fActivePage && !fActivePage->TabVisible())
        if (QWidget* child = FirstFocusableChild(fActivePage))
            child->setFocus(Qt::OtherFocusReason);
}

bool TRzPageControl::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl+Tab and Ctrl+Shift+Tab (Backtab) typed anywhere inside the control cycle the pages;
    // the focused control would otherwise see them first.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            (key->modifiers() & Qt::ControlModifier) &&
            Contains(this, qobject_cast<QWidget*>(watched))) {
            ActivateNeighbourPage(key->key() == Qt::Key_Tab &&
                                  !(key->modifiers() & Qt::ShiftModifier));
            // The key is consumed even when there is no other page to go to, so the focused
            // control never receives it.
            return true;
        }
    }
    // A docked window's title and visibility follow its page's caption and tab.
    const QEvent::Type type = event->type();
    if (!fDockedWindows.empty() && (type == QEvent::WindowTitleChange ||
                                    type == QEvent::ShowToParent || type == QEvent::HideToParent))
        if (auto* window = qobject_cast<QWidget*>(watched))
            if (TRzTabSheet* page = HostingPage(window)) {
                if (type == QEvent::WindowTitleChange) {
                    const std::string title = window->windowTitle().toStdString();
                    // Only the first line of the title becomes the caption: "Report\nDraft" gives
                    // "Report". Without a line break find_first_of returns npos and the whole
                    // title is used.
                    page->SetCaption(title.substr(0, title.find_first_of("\r\n")));
                } else {
                    // Qt sends these two events when the window itself is shown or hidden, not
                    // when its parent is. Switching pages therefore hides the docked window with
                    // its page but leaves the tab visible.
                    page->SetTabVisible(type == QEvent::ShowToParent);
                }
            }
    return TRzCustomTabControl::eventFilter(watched, event);
}

} // namespace controls
