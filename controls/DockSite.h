#pragma once

// Docking windows into controls by dragging them. A control that hosts docked windows starts
// dragging one of them (BeginDockDrag) on the platform's drag, with the window as the drag's
// source and the dock sites as its targets. Over a site, the site first says whether the
// window may dock there (site information), then where it would go (dock over). Released over
// a site that takes it, the window docks there; released anywhere else it floats as a window
// of its own where it was dragged to. Escape, or a release before the drag threshold, changes
// nothing. All on the GUI thread; exceptions from the handlers stop at the platform's edge.

#include "platform/gui/Drag.h"
#include "platform/gui/Rect.h"

#include <QPoint>
#include <functional>

class QObject;
class QWidget;

namespace controls {

using platform::TRect;

// The window being dragged and the rectangle it would take, on the screen.
struct TDragDockObject {
    QWidget* Control = nullptr;
    TRect DockRect;
};

// X and Y in the sender's client coordinates; MousePos and the rectangles on the screen.
using TStartDockEvent = std::function<void(QObject* sender, TDragDockObject& DragObject)>;
// Target: the control the window docked in, nullptr when it floated or nothing changed.
using TEndDockEvent = std::function<void(QObject* sender, QWidget* Target, int X, int Y)>;
// Accept comes in true.
using TDockOverEvent = std::function<void(QObject* sender, TDragDockObject& Source, int X, int Y,
                                          platform::TDragState State, bool& Accept)>;
using TDockDropEvent = std::function<void(QObject* sender, TDragDockObject& Source, int X, int Y)>;
using TGetSiteInfoEvent = std::function<void(QObject* sender, QWidget* DockClient,
                                             TRect& InfluenceRect, QPoint MousePos, bool& CanDock)>;
// NewTarget: the site the window goes to, nullptr when it floats. Allow comes in true.
using TUnDockEvent =
    std::function<void(QObject* sender, QWidget* Client, QWidget* NewTarget, bool& Allow)>;

// A control that takes docked windows: the page control and the panel.
class TDockSite {
public:
    TDockSite() = default;
    virtual ~TDockSite();
    TDockSite(const TDockSite&) = delete;
    TDockSite& operator=(const TDockSite&) = delete;

    TDockDropEvent OnDockDrop;
    TDockOverEvent OnDockOver;
    TGetSiteInfoEvent OnGetSiteInfo;
    TUnDockEvent OnUnDock;
    // A drag of a window docked here: OnStartDock as it is asked for, OnEndDock when it ends,
    // whatever became of it.
    TStartDockEvent OnStartDock;
    TEndDockEvent OnEndDock;

    // The control itself.
    virtual QWidget& SiteControl() = 0;
    // Whether window is docked here.
    virtual bool HostsDockClient(QWidget* window) const = 0;
    // Makes window, docked here, a window of its own at rect (on the screen) once OnUnDock
    // allows it, shown unless it was hidden; false when refused or not docked here.
    bool FloatDockClient(QWidget* window, const TRect& rect);

protected:
    // Whether the control takes docked windows at all (its DockSite switch).
    virtual bool AcceptsDockClients() const = 0;
    // Whether client may dock here with the mouse at mousePos. influenceRect comes in as the
    // control's rectangle on the screen and canDock as true; this asks OnGetSiteInfo. The
    // window docks only where canDock stays true and the mouse lies in influenceRect.
    virtual void GetSiteInfo(QWidget* client, TRect& influenceRect, QPoint mousePos, bool& canDock);
    // Where the dragged window would dock: the control's rectangle on the screen; then asks
    // OnDockOver.
    virtual void DockOver(TDragDockObject& source, int x, int y, platform::TDragState state,
                          bool& accept);
    // Takes window (not nullptr) in, undocking it first from the site it is docked in (once that
    // site's OnUnDock allows it); dockRect is where it goes, on the screen. False, and nothing
    // changes, when the control takes no docked windows, already hosts window, is window or lies
    // inside it (also inside a window it owns, such as its tool dialog), or the old site keeps
    // it.
    bool TakeDockClient(QWidget* window, const TRect& dockRect);
    // Takes window, docked nowhere, in; dockRect is where it was dropped, on the screen.
    virtual void AddDockClient(QWidget* window, const TRect& dockRect) = 0;
    // Forgets window, docked here, as it leaves: move takes it out of the control (its new
    // parent is set there), and the control then tidies up after it.
    virtual void RemoveDockClient(QWidget* window, const std::function<void()>& move) = 0;
    // Lets window go to newTarget (nullptr: it floats) once OnUnDock allows it; false when
    // refused, not docked here, or when the handler destroyed the window, this site or
    // newTarget, or moved the window elsewhere.
    bool ReleaseDockClient(QWidget* window, QWidget* newTarget, const std::function<void()>& move);

    // Starts dragging window, docked here, once the mouse has moved past the drag threshold
    // (see BeginDockDrag): OnStartDock fires at once, OnEndDock when the drag ends. Nothing
    // starts while another drag is under way, or when OnStartDock destroyed or moved the window.
    void DragDockClient(QWidget* window);

    // The drag's calls on this control as a drag target, for a dock drag; false when the drag
    // is no dock drag (the control may then handle it as a drag of its own). Over a site that
    // is the dragged window or lies inside it (as for TakeDockClient), the site is not asked
    // and refuses.
    bool DockDragOver(QWidget* source, int x, int y, platform::TDragState state, bool& accept);
    bool DockDragDrop(QWidget* source, int x, int y);
};

// Starts dragging object.Control, docked in host, once the mouse has moved past the platform's
// drag threshold. onEnd hears the end of the drag in every case, also when the window is
// destroyed during it (then from the event loop, once the window has gone): the site it docked
// in, else nullptr, and the mouse position (in that site's client coordinates, else on the
// screen). A host destroyed during the drag, or before it hears the end, hears nothing.
// False, and nothing starts, while another drag is under way.
bool BeginDockDrag(TDockSite& host, const TDragDockObject& object,
                   std::function<void(QWidget* target, int x, int y)> onEnd);

// The dock drag under way (past its threshold or not), or nullptr.
const TDragDockObject* DockDragObject();

// A widget's rectangle on the screen.
TRect ScreenRect(const QWidget& widget);

} // namespace controls
