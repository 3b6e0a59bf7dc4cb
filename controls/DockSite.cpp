#include "controls/DockSite.h"

#include <QCursor>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace controls {

namespace {

// The one dock drag under way.
struct DockDrag {
    TDockSite* host;
    QPointer<QWidget> hostControl; // host, while it lives
    QPointer<QWidget> window;
    TDragDockObject object;
    QPoint startMouse;
    TRect startRect;        // the window's rectangle when the drag began
    QPointer<QWidget> over; // the site whose information last let the window dock
    bool docked = false;    // a site took the window in
    // Where the window floats with the mouse at mouse (on the screen).
    TRect FloatRect(QPoint mouse) const {
        return startRect.Offset(mouse.x() - startMouse.x(), mouse.y() - startMouse.y());
    }
};

std::unique_ptr<DockDrag> current;

// The dock drag that source's drag is, or nullptr.
DockDrag* DragOf(QWidget* source) {
    return current && source && current->window == source ? current.get() : nullptr;
}

} // namespace

TRect ScreenRect(const QWidget& widget) {
    const QPoint origin = widget.mapToGlobal(QPoint(0, 0));
    return platform::Bounds(origin.x(), origin.y(), widget.width(), widget.height());
}

const TDragDockObject* DockDragObject() {
    return current && current->window ? &current->object : nullptr;
}

bool BeginDockDrag(TDockSite& host, const TDragDockObject& object,
                   std::function<void(QWidget* target, int x, int y)> onEnd) {
    if (platform::DragSource() || !object.Control)
        return false;
    current = std::make_unique<DockDrag>();
    current->host = &host;
    current->window = object.Control;
    current->object = object;
    current->startMouse = QCursor::pos();
    current->startRect = object.DockRect;
    current->hostControl = &host.SiteControl();
    platform::BeginDrag(
        object.Control, false, -1,
        [onEnd = std::move(onEnd)](QWidget* target, int x, int y, bool dropped) {
            const std::unique_ptr<DockDrag> drag = std::move(current);
            // Released where no site took it: the window floats there.
            if (dropped && !target && drag && drag->window && drag->hostControl &&
                drag->host->HostsDockClient(drag->window))
                drag->host->FloatDockClient(drag->window, drag->FloatRect(QPoint(x, y)));
            // A site that took the drop but did not get the window (its
            // host kept it) is no target.
            const bool docked = drag && drag->docked;
            const QPoint at = target && !docked ? target->mapToGlobal(QPoint(x, y)) : QPoint(x, y);
            if (onEnd)
                onEnd(docked ? target : nullptr, at.x(), at.y());
        });
    return true;
}

bool TDockSite::FloatDockClient(QWidget* window, const TRect& rect) {
    return ReleaseDockClient(window, nullptr, [window, rect] {
        window->setParent(nullptr, Qt::Window);
        window->setGeometry(platform::ToQRect(rect));
        window->show();
    });
}

bool TDockSite::ReleaseDockClient(QWidget* window, QWidget* newTarget,
                                  const std::function<void()>& move) {
    if (!window || !HostsDockClient(window))
        return false;
    bool allow = true;
    if (OnUnDock)
        OnUnDock(&SiteControl(), window, newTarget, allow);
    if (!allow)
        return false;
    RemoveDockClient(window, move);
    return true;
}

void TDockSite::GetSiteInfo(QWidget* client, TRect& influenceRect, QPoint mousePos, bool& canDock) {
    if (OnGetSiteInfo)
        OnGetSiteInfo(&SiteControl(), client, influenceRect, mousePos, canDock);
}

void TDockSite::DockOver(TDragDockObject& source, int x, int y, platform::TDragState state,
                         bool& accept) {
    source.DockRect = ScreenRect(SiteControl());
    if (OnDockOver)
        OnDockOver(&SiteControl(), source, x, y, state, accept);
}

bool TDockSite::DockDragOver(QWidget* source, int x, int y, platform::TDragState state,
                             bool& accept) {
    DockDrag* drag = DragOf(source);
    if (!drag)
        return false;
    accept = false;
    QWidget& site = SiteControl();
    const QPoint mouse = site.mapToGlobal(QPoint(x, y));
    bool canDock = false;
    if (state != platform::dsDragLeave && AcceptsDockClients()) {
        TRect influence = ScreenRect(site);
        canDock = true;
        GetSiteInfo(drag->window, influence, mouse, canDock);
        canDock = canDock && influence.Contains(mouse.x(), mouse.y());
    }
    const bool wasOver = drag->over == &site;
    if (canDock) {
        drag->over = &site;
        accept = true;
        DockOver(drag->object, x, y, wasOver ? state : platform::dsDragEnter, accept);
    } else if (wasOver) {
        drag->over = nullptr;
        bool ignored = false;
        if (OnDockOver)
            OnDockOver(&site, drag->object, x, y, platform::dsDragLeave, ignored);
    }
    if (!accept)
        drag->object.DockRect = drag->FloatRect(mouse);
    return true;
}

bool TDockSite::DockDragDrop(QWidget* source, int x, int y) {
    DockDrag* drag = DragOf(source);
    if (!drag)
        return false;
    QWidget* window = drag->window;
    const TRect rect = drag->object.DockRect;
    const auto dock = [this, window, rect] { AddDockClient(window, rect); };
    if (drag->hostControl && drag->host->HostsDockClient(window)) {
        if (!drag->host->ReleaseDockClient(window, &SiteControl(), dock))
            return true;
    } else {
        dock();
    }
    drag->docked = true;
    if (OnDockDrop)
        OnDockDrop(&SiteControl(), drag->object, x, y);
    return true;
}

} // namespace controls
