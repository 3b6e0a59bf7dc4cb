#pragma once

// A handler may delete the control that fired it: a program closes the last tab and drops the
// whole page control in OnClose, or removes a slider in its OnChanged. A control that goes on
// after firing an event holds a TDeletionGuard across the call and, once the guard says the
// control is gone, returns at once without touching anything of itself, as Qt's own widgets do
// around their signals; it calls the handler through FireEvent, which keeps the handler alive
// to its end. GUI thread.
//
// Every event of these controls may delete its control at once, except those that Qt's own
// code delivers and goes on with afterwards, where the freed widget is beyond any control's
// reach. Their handlers delete the control with deleteLater(), Qt's rule for a widget in the
// middle of its own event:
// - OnMouseDown of a right-button press (the tab control's and a page's): Qt sends the widget
//   its context-menu event next;
// - the panel's OnMouseEnter and OnMouseLeave, and the path bar's OnMouseOverItem with no item
//   (the mouse left the bar): Qt's enter and leave delivery;
// - the events fired while the control paints: OnPaint, OnDrawPoints, OnGetTextColor and the
//   paint-background events, and OnChanging, OnChange and OnPageChange when the layout step
//   run by a paint or a resize moves the selection off a tab that can no longer hold it;
// - a page's OnShow and OnHide when a window showing or hiding the page control fires them
//   (those fired by a change of the active page come once the change is done, and may).

#include "platform/rtl/Event.h"

#include <QObject>
#include <QPointer>

namespace controls {

using platform::FireEvent;

class TDeletionGuard {
public:
    explicit TDeletionGuard(QObject* control) : fControl(control) {}
    // True once the control has been destroyed.
    bool Gone() const { return fControl.isNull(); }

private:
    QPointer<QObject> fControl;
};

} // namespace controls
