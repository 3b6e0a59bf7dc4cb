/*
 * Runs a drag between widgets of the program by filtering the application's events. BeginDrag
 * creates a DragTracker, and the pointer to it is what makes a drag count as under way. Mouse
 * moves first have to pass the threshold, then lead to enter, move and leave questions to the
 * registered target under the mouse, whose last answer sets the cursor and decides whether a
 * release drops. Release, Escape and CancelDrag end in Finish, which clears the pointer, calls the
 * drop and end handlers and schedules the tracker's deletion.
 */
#include "platform/gui/Drag.h"

#include "platform/gui/Cursors.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Guard.h"
#include "platform/rtl/Event.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <cstdlib>
#include <map>

namespace platform {
namespace {

constexpr int DefaultThreshold = 5;

std::map<QWidget*, TDragTarget>& Targets() {
    static std::map<QWidget*, TDragTarget> targets;
    return targets;
}

// Runs a handler of the drag's events at once, behind the handlers' guard.
template <typename Call> void RunGuarded(Call&& call) {
    Guarded(std::forward<Call>(call))();
}

// The one drag in progress; it watches every mouse and key event of the application.
class DragTracker : public QObject {
public:
    DragTracker(QWidget* source, bool immediate, int threshold, TEndDragEvent onEnd, int cursor)
        : fSource(source), fStart(QCursor::pos()),
          fThreshold(threshold < 0 ? DefaultThreshold : threshold), fOnEnd(std::move(onEnd)),
          fCursor(cursor) {
        qApp->installEventFilter(this);
        // An immediate drag asks the target under the mouse and sets the cursor here, without
        // waiting for a mouse event.
        if (immediate) {
            fStarted = true;
            Move(fStart);
        }
    }
    ~DragTracker() override { SetScreenCursor(crDefault); }

    QWidget* Source() const { return fSource; }
    bool Started() const { return fStarted; }
    void Cancel() { Finish(fStart, false); }

protected:
    // Returning true keeps an event from the widgets. Until the drag has begun, moves and the
    // release pass through, so a press that never leaves the threshold still ends as an ordinary
    // click.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseMove:
            Move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            // Read after Move, so the very move that begins the drag is already withheld.
            return fStarted;
        case QEvent::MouseButtonRelease:
            if (!fStarted) {
                Finish(fStart, false);
                return false;
            }
            Finish(static_cast<QMouseEvent*>(event)->globalPosition().toPoint(), true);
            return true;
        case QEvent::KeyPress:
            if (fStarted && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                Finish(fStart, false);
                return true;
            }
            return false;
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    // Climbs from the innermost widget to the nearest registered one, so a plain label inside a
    // registered panel counts as the panel. Gives nullptr when no widget of the program is under
    // the point.
    static QWidget* TargetAt(QPoint global) {
        for (QWidget* w = QApplication::widgetAt(global); w; w = w->parentWidget())
            if (Targets().count(w))
                return w;
        return nullptr;
    }

    void Ask(QWidget* target, QPoint global, TDragState state) {
        const QPoint local = target->mapFromGlobal(global);
        // A handler that does not set accept refuses.
        fAccept = false;
        const auto found = Targets().find(target);
        if (found != Targets().end())
            RunGuarded([&] {
                FireEvent(found->second.OnDragOver, fSource.data(), local.x(), local.y(), state,
                          fAccept);
            });
    }

    void Move(QPoint global) {
        if (!fStarted) {
            const QPoint moved = global - fStart;
            // Each axis is tested by itself: with a threshold of 5, a move of (5, 5) does not
            // begin the drag but (6, 0) does.
            if (std::abs(moved.x()) <= fThreshold && std::abs(moved.y()) <= fThreshold)
                return;
            fStarted = true;
        }
        // The old target's handler may destroy the new one.
        const QPointer<QWidget> target = TargetAt(global);
        if (target != fTarget) {
            // The pointer is null once the old target has been destroyed, and then no leave is
            // sent.
            if (fTarget)
                Ask(fTarget, global, dsDragLeave);
            fTarget = target;
            // The leave handler wrote its answer to the same field, which must not count for the
            // new target or for having none.
            fAccept = false;
            if (target)
                Ask(target, global, dsDragEnter);
        } else if (target) {
            Ask(target, global, dsDragMove);
        }
        SetScreenCursor(fAccept ? fCursor : crNoDrop);
    }

    // Drops when asked and accepted, tells the source, and ends this drag.
    void Finish(QPoint global, bool drop);

    // Becomes null when the source is destroyed; the target's handlers then receive nullptr as
    // source.
    QPointer<QWidget> fSource;
    QPoint fStart;
    int fThreshold;
    TEndDragEvent fOnEnd;
    int fCursor;
    bool fStarted = false;
    QPointer<QWidget> fTarget;
    bool fAccept = false;
};

DragTracker* tracker = nullptr;

void DragTracker::Finish(QPoint global, bool drop) {
    // Cleared, and the event filter removed, before any handler runs: in the drop and end handlers
    // Dragging() is false, CancelDrag does nothing, and a new drag can begin.
    tracker = nullptr;
    qApp->removeEventFilter(this);
    QWidget* target = nullptr;
    QPoint local = global;
    if (fTarget) {
        // The target is not asked again at the release; its answer to the last move decides.
        if (drop && fAccept) {
            local = fTarget->mapFromGlobal(global);
            target = fTarget;
            const auto found = Targets().find(target);
            if (found != Targets().end())
                RunGuarded([&] {
                    FireEvent(found->second.OnDragDrop, fSource.data(), local.x(), local.y());
                });
            // A target that the drop's handlers destroyed is none.
            if (!fTarget) {
                target = nullptr;
                local = global;
            }
        } else if (fStarted) {
            Ask(fTarget, global, dsDragLeave);
        }
    }
    // Told also when the source went during the drag (a drop handler may have destroyed it).
    if (fOnEnd)
        RunGuarded([&] { fOnEnd(target, local.x(), local.y(), drop); });
    // Finish may be running inside this object's own eventFilter or Move, so deletion has to wait
    // for the event loop.
    deleteLater();
}

} // namespace

void SetDragTarget(QWidget* widget, TDragTarget target) {
    if (!target.OnDragOver && !target.OnDragDrop) {
        Targets().erase(widget);
        return;
    }
    // The map is keyed by plain pointers, so a destroyed widget has to leave it before its address
    // can belong to another widget. Replacing the handlers of a registered widget needs no second
    // connection.
    if (!Targets().count(widget))
        QObject::connect(widget, &QObject::destroyed,
                         Guarded([widget] { Targets().erase(widget); }));
    Targets()[widget] = std::move(target);
}

void BeginDrag(QWidget* source, bool immediate, int threshold, TEndDragEvent onEndDrag,
               int dragCursor) {
    if (tracker)
        return;
    tracker = new DragTracker(source, immediate, threshold, std::move(onEndDrag), dragCursor);
}

// False while the mouse is still within the threshold, although DragSource already answers the
// source then.
bool Dragging() {
    return tracker && tracker->Started();
}

QWidget* DragSource() {
    return tracker ? tracker->Source() : nullptr;
}

void CancelDrag() {
    if (tracker)
        tracker->Cancel();
}

} // namespace platform
