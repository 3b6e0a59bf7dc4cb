// The page control as a dock site: a docked window gets a page of its own; dragging a docked
// page's tab drags its window to another site or out as a window of its own, and a double
// click on that tab floats it.
#include "controls/DeletionGuard.h"
#include "controls/RzTabs.h"

#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace controls {

TRzTabSheet* TRzPageControl::HostingPage(QWidget* window) const {
    for (const TDockedWindow& docked : fDockedWindows)
        if (window && docked.window == window && docked.page->isAncestorOf(window))
            return docked.page;
    return nullptr;
}

QWidget* TRzPageControl::DockedWindow(TRzTabSheet* page) const {
    for (const TDockedWindow& docked : fDockedWindows)
        if (docked.page == page && docked.window && page->isAncestorOf(docked.window))
            return docked.window;
    return nullptr;
}

TRzTabSheet* TRzPageControl::DockClient(QWidget* window) {
    const TDeletionGuard guard(this);
    if (!window || !TakeDockClient(window, ScreenRect(*window)) || guard.Gone())
        return nullptr;
    return HostingPage(window);
}

void TRzPageControl::AddDockClient(QWidget* window, const TRect&) {
    // Its own visibility: a window coming from a hidden page of another site is not hidden.
    const bool visible = !window->isHidden();
    auto page = std::make_unique<TRzTabSheet>();
    page->SetCaption(window->windowTitle().toStdString());
    page->SetPageControl(this);
    auto* layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(0, 0, 0, 0);
    window->setParent(page.get());
    layout->addWidget(window);
    TRzTabSheet* docked = page.release(); // owned by the control from here on
    fDockedWindows.push_back({window, docked});
    window->setVisible(visible);
    docked->SetTabVisible(visible);
    if (visible)
        SetActivePage(docked);
}

bool TRzPageControl::UndockClient(QWidget* window) {
    return window && FloatDockClient(window, ScreenRect(*window));
}

void TRzPageControl::RemoveDockClient(QWidget* window, const std::function<void()>& move) {
    TRzTabSheet* page = HostingPage(window);
    std::erase_if(fDockedWindows,
                  [window](const TDockedWindow& docked) { return docked.window == window; });
    const TDeletionGuard guard(this); // the new site's handlers may delete this control
    move();
    if (page && !guard.Gone())
        DiscardDockPage(page);
}

void TRzPageControl::DockPageChildRemoved(TRzTabSheet* page, const QObject* child) {
    // A window being destroyed has already left its pointers.
    const auto emptied = std::find_if(
        fDockedWindows.begin(), fDockedWindows.end(), [page, child](const TDockedWindow& docked) {
            return docked.page == page && (!docked.window || docked.window == child);
        });
    if (emptied == fDockedWindows.end())
        return;
    fDockedWindows.erase(emptied);
    DiscardDockPage(page);
}

void TRzPageControl::DiscardDockPage(TRzTabSheet* page) {
    const TDeletionGuard guard(this);
    if (page == fActivePage)
        ActivateNeighbourPage(true);
    if (!guard.Gone())
        DiscardPage(page);
}

void TRzPageControl::GetSiteInfo(QWidget* client, TRect& influenceRect, QPoint mousePos,
                                 bool& canDock) {
    // A window docked here already may not dock here again.
    canDock = !HostingPage(client);
    TDockSite::GetSiteInfo(client, influenceRect, mousePos, canDock);
}

void TRzPageControl::DragOver(QWidget* source, int x, int y, platform::TDragState state,
                              bool& accept) {
    if (!DockDragOver(source, x, y, state, accept))
        TRzCustomTabControl::DragOver(source, x, y, state, accept);
}

void TRzPageControl::DragDrop(QWidget* source, int x, int y) {
    if (!DockDragDrop(source, x, y))
        TRzCustomTabControl::DragDrop(source, x, y);
}

QWidget* TRzPageControl::DockedWindowAt(QPoint at) {
    TRzTabSheet* page = PageOfTab(TabAtPoint(at.x(), at.y()));
    return page ? DockedWindow(page) : nullptr;
}

void TRzPageControl::mousePressEvent(QMouseEvent* event) {
    const TDeletionGuard guard(this);
    TRzCustomTabControl::mousePressEvent(event);
    // A press on a docked page's tab drags its window once the mouse has moved past the
    // threshold; the press of a double click (which Qt hands on as a press) does not.
    if (guard.Gone() || event->type() != QEvent::MouseButtonPress ||
        event->button() != Qt::LeftButton || !isEnabled())
        return;
    if (QWidget* window = DockedWindowAt(event->position().toPoint()))
        DragDockClient(window);
}

void TRzPageControl::mouseDoubleClickEvent(QMouseEvent* event) {
    const TDeletionGuard guard(this);
    TRzCustomTabControl::mouseDoubleClickEvent(event);
    if (guard.Gone() || !fDblClickUndocks || event->button() != Qt::LeftButton)
        return;
    if (QWidget* window = DockedWindowAt(event->position().toPoint()))
        UndockClient(window);
}

} // namespace controls
