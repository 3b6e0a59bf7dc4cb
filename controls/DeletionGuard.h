#pragma once

// A handler may delete the control that fired it: a program closes the last tab and drops the
// whole page control in OnClose, or removes a slider in its OnChanged. A control that goes on
// after firing an event holds a TDeletionGuard across the call and, once the guard says the
// control is gone, returns at once without touching anything of itself, as Qt's own widgets do
// around their signals. GUI thread.

#include <QObject>
#include <QPointer>
#include <utility>

namespace controls {

class TDeletionGuard {
public:
    explicit TDeletionGuard(QObject* control) : fControl(control) {}
    // True once the control has been destroyed.
    bool Gone() const { return fControl.isNull(); }

private:
    QPointer<QObject> fControl;
};

// Calls an event's handler, when assigned, through a copy: a handler that deletes its control
// also deletes the event it is stored in, and the copy lets it run to its end with its own
// captures intact.
template <typename Handler, typename... Args>
void FireEvent(const Handler& handler, Args&&... args) {
    if (!handler)
        return;
    const Handler running = handler;
    running(std::forward<Args>(args)...);
}

} // namespace controls
