// The page control as a dock site: a docked window gets a page of its own; dragging a docked
// page's tab drags its window to another site or out as a window of its own, and a double
// click on that tab floats it.
#include "controls/RzTabs.h"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace controls {

TRzTabSheet* TRzPageControl::HostingPage(QWidget* window) const {
    for (const auto& docked : fDockedWindows)
        if (docked == window)
            for (TRzTabSheet* page : fPages)
                if (page->isAncestorOf(window))
                    return page;
    return nullptr;
}

QWidget* TRzPageControl::DockedWindow(TRzTabSheet* page) const {
    for (const auto& docked : fDockedWindows)
        if (docked && page->isAncestorOf(docked))
            return docked;
    return nullptr;
}

TRzTabSheet* TRzPageControl::DockClient(QWidget* window) {
    if (!fDockSite || !window || HostingPage(window))
        return nullptr;
    const bool visible = window->isVisible();
    auto page = std::make_unique<TRzTabSheet>();
    if (window->isWindow())
        page->SetCaption(window->windowTitle().toStdString());
    page->SetPageControl(this);
    auto* layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(0, 0, 0, 0);
    window->setParent(page.get());
    layout->addWidget(window);
    TRzTabSheet* docked = page.release(); // owned by the control from here on
    fDockedWindows.emplace_back(window);
    window->setVisible(visible);
    docked->SetTabVisible(visible);
    if (visible)
        SetActivePage(docked);
    return docked;
}

bool TRzPageControl::UndockClient(QWidget* window) {
    return window && FloatDockClient(window, ScreenRect(*window));
}

void TRzPageControl::RemoveDockClient(QWidget* window, const std::function<void()>& move) {
    TRzTabSheet* page = HostingPage(window);
    std::erase_if(fDockedWindows, [window](const QPointer<QWidget>& w) { return w == window; });
    move();
    if (!page)
        return;
    if (page == fActivePage)
        ActivateNeighbourPage(true);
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
    TRzCustomTabControl::mousePressEvent(event);
    // A press on a docked page's tab drags its window once the mouse has moved past the
    // threshold; the press of a double click (which Qt hands on as a press) does not.
    if (event->type() != QEvent::MouseButtonPress || event->button() != Qt::LeftButton ||
        !isEnabled() || platform::DragSource())
        return;
    QWidget* window = DockedWindowAt(event->position().toPoint());
    if (!window)
        return;
    TDragDockObject object{window, ScreenRect(*window)};
    if (OnStartDock)
        OnStartDock(this, object);
    BeginDockDrag(*this, object,
                  [self = QPointer<TRzPageControl>(this)](QWidget* target, int x, int y) {
                      if (self && self->OnEndDock)
                          self->OnEndDock(self, target, x, y);
                  });
}

void TRzPageControl::mouseDoubleClickEvent(QMouseEvent* event) {
    TRzCustomTabControl::mouseDoubleClickEvent(event);
    if (!fDblClickUndocks || event->button() != Qt::LeftButton)
        return;
    if (QWidget* window = DockedWindowAt(event->position().toPoint()))
        UndockClient(window);
}

} // namespace controls
