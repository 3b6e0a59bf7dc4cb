#include "controls/DockSite.h"

#include "controls/DeletionGuard.h"
#include "platform/gui/Guard.h"

#include <QCursor>
#include <QPointer>
#include <QScopedValueRollback>
#include <QWidget>
#include <memory>

namespace controls {

namespace {

// The one dock drag under way.
struct DockDrag {
    TDockSite* host; // cleared when the host goes
    QPointer<QWidget> window;
    TDragDockObject object;
    QPoint startMouse;
    TRect startRect;        // the window's rectangle when the drag began
    QPointer<QWidget> over; // the site whose information last let the window dock
    bool docked = false;    // a site took the window in
    std::function<void(QWidget* target, int x, int y)> onEnd; // the host's; cleared with it
    QMetaObject::Connection windowGone;
    DockDrag() = default;
    DockDrag(const DockDrag&) = delete;
    DockDrag& operator=(const DockDrag&) = delete;
    ~DockDrag() { QObject::disconnect(windowGone); }
    // Where the window floats with the mouse at mouse (on the screen).
    TRect FloatRect(QPoint mouse) const {
        return startRect.Offset(mouse.x() - startMouse.x(), mouse.y() - startMouse.y());
    }
};

std::unique_ptr<DockDrag> current;

// Set while the drag ends because its window is being destroyed.
bool windowBeingDestroyed = false;

// The dock drag that source's drag is, or nullptr.
DockDrag* DragOf(QWidget* source) {
    return current && source && current->window == source ? current.get() : nullptr;
}

// Whether drag is still the one under way: a handler that destroyed the dragged window (or its
// host) ended it and freed it.
bool Running(const DockDrag* drag) {
    return current.get() == drag;
}

// The platform drag's end: released where no site took it, the window floats there; then the
// host hears the end.
void EndDockDrag(QWidget* target, int x, int y, bool dropped) {
    const std::unique_ptr<DockDrag> drag = std::move(current);
    if (!drag)
        return;
    if (dropped && !target && drag->window && drag->host &&
        drag->host->HostsDockClient(drag->window)) {
        // The drag is no longer current, so a host that its OnUnDock destroys cannot clear
        // itself from it: it hears nothing then.
        const TDeletionGuard host(&drag->host->SiteControl());
        drag->host->FloatDockClient(drag->window, drag->FloatRect(QPoint(x, y)));
        if (host.Gone())
            return;
    }
    // A site that took the drop but did not get the window (its host kept it) is no target.
    const QPoint at = target && !drag->docked ? target->mapToGlobal(QPoint(x, y)) : QPoint(x, y);
    if (!drag->onEnd)
        return;
    if (windowBeingDestroyed) {
        // The window is still a child of its host: a handler that deleted the host now would
        // delete the window a second time. The host hears the end once the window has gone.
        QMetaObject::invokeMethod(&drag->host->SiteControl(),
                                  platform::Guarded([onEnd = std::move(drag->onEnd), at] {
                                      onEnd(nullptr, at.x(), at.y());
                                  }),
                                  Qt::QueuedConnection);
        return;
    }
    drag->onEnd(drag->docked ? target : nullptr, at.x(), at.y());
}

// Whether site is window or lies inside it, also through the windows window owns (a tool
// dialog is a child of its owner): docking window there would put it inside itself.
bool Within(const QWidget& site, const QWidget* window) {
    for (const QWidget* w = &site; w; w = w->parentWidget())
        if (w == window)
            return true;
    return false;
}

// The site window is docked in, or nullptr.
TDockSite* HostOf(QWidget* window) {
    for (QWidget* w = window->parentWidget(); w; w = w->parentWidget())
        if (auto* site = dynamic_cast<TDockSite*>(w); site && site->HostsDockClient(window))
            return site;
    return nullptr;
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
    current->onEnd = std::move(onEnd);
    // A window destroyed during its drag ends the drag at once, as Escape does (destroyed by a
    // drop handler, it ends with the drop); the platform's drag reports the end either way.
    current->windowGone =
        QObject::connect(object.Control, &QObject::destroyed, platform::Guarded([] {
                             const QScopedValueRollback destroying(windowBeingDestroyed, true);
                             platform::CancelDrag();
                         }));
    platform::BeginDrag(object.Control, false, -1, EndDockDrag);
    return true;
}

TDockSite::~TDockSite() {
    // A drag from here goes on without its host, which neither floats the window nor hears
    // the end.
    if (current && current->host == this) {
        current->host = nullptr;
        current->onEnd = nullptr;
    }
}

bool TDockSite::FloatDockClient(QWidget* window, const TRect& rect) {
    return ReleaseDockClient(window, nullptr, [window, rect] {
        // A window hidden while docked floats hidden, as it took no place in its site.
        const bool shown = !window->isHidden();
        window->setParent(nullptr, Qt::Window);
        window->setGeometry(platform::ToQRect(rect));
        window->setVisible(shown);
    });
}

void TDockSite::DragDockClient(QWidget* window) {
    if (platform::DragSource())
        return;
    QWidget& site = SiteControl();
    TDragDockObject object{window, ScreenRect(*window)};
    const TDeletionGuard guard(&site);
    const TDeletionGuard client(window);
    FireEvent(OnStartDock, &site, object);
    if (guard.Gone() || client.Gone() || !HostsDockClient(window))
        return;
    // Heard only while the site lives: its destructor clears the drag's end handler.
    BeginDockDrag(*this, object, [this](QWidget* target, int x, int y) {
        FireEvent(OnEndDock, &SiteControl(), target, x, y);
    });
}

bool TDockSite::TakeDockClient(QWidget* window, const TRect& dockRect) {
    if (!AcceptsDockClients() || Within(SiteControl(), window) || HostsDockClient(window))
        return false;
    const auto dock = [this, window, dockRect] { AddDockClient(window, dockRect); };
    if (TDockSite* host = HostOf(window))
        return host->ReleaseDockClient(window, &SiteControl(), dock);
    dock();
    return true;
}

bool TDockSite::ReleaseDockClient(QWidget* window, QWidget* newTarget,
                                  const std::function<void()>& move) {
    if (!window || !HostsDockClient(window))
        return false;
    bool allow = true;
    const TDeletionGuard guard(&SiteControl());
    const TDeletionGuard client(window);
    const TDeletionGuard target(newTarget);
    FireEvent(OnUnDock, &SiteControl(), window, newTarget, allow);
    // A handler that destroyed this site, the window or the site it was going to, or that
    // moved the window elsewhere, leaves it where it is now.
    if (!allow || guard.Gone() || client.Gone() || (newTarget && target.Gone()) ||
        !HostsDockClient(window))
        return false;
    RemoveDockClient(window, move);
    return true;
}

void TDockSite::GetSiteInfo(QWidget* client, TRect& influenceRect, QPoint mousePos, bool& canDock) {
    FireEvent(OnGetSiteInfo, &SiteControl(), client, influenceRect, mousePos, canDock);
}

void TDockSite::DockOver(TDragDockObject& source, int x, int y, platform::TDragState state,
                         bool& accept) {
    source.DockRect = ScreenRect(SiteControl());
    FireEvent(OnDockOver, &SiteControl(), source, x, y, state, accept);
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
    if (state != platform::dsDragLeave && AcceptsDockClients() && !Within(site, drag->window)) {
        TRect influence = ScreenRect(site);
        canDock = true;
        const TDeletionGuard guard(&site);
        GetSiteInfo(drag->window, influence, mouse, canDock);
        if (guard.Gone() || !Running(drag))
            return true;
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
        FireEvent(OnDockOver, &site, drag->object, x, y, platform::dsDragLeave, ignored);
    }
    if (!accept && Running(drag))
        drag->object.DockRect = drag->FloatRect(mouse);
    return true;
}

bool TDockSite::DockDragDrop(QWidget* source, int x, int y) {
    DockDrag* drag = DragOf(source);
    if (!drag)
        return false;
    const TDeletionGuard guard(&SiteControl());
    if (!TakeDockClient(drag->window, drag->object.DockRect))
        return true;
    drag->docked = true;
    if (!guard.Gone())
        FireEvent(OnDockDrop, &SiteControl(), drag->object, x, y);
    return true;
}

} // namespace controls
