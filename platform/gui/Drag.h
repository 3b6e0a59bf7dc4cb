#pragma once

#include <QPoint>
#include <cstdint>
#include <functional>

class QWidget;

namespace platform {

// Dragging between controls of this program in the system's manner, built on mouse events
// (the system's drag and drop would block in a loop of its own): a control starts a drag on
// a mouse press or move, the drag begins once the mouse has moved past a threshold, every
// registered target under the mouse is asked whether it accepts (enter, move, leave), the
// cursor shows the answer, releasing over an accepting target drops there, and the source
// hears the end of the drag in every case (target nullptr when nothing took the drop), also
// when it was destroyed during the drag: the end handler must not take its source to live.
// Escape cancels. All on the GUI thread; exceptions from the handlers go to HandleException.

enum TDragState : uint8_t { dsDragEnter, dsDragLeave, dsDragMove };

struct TDragTarget {
    // accept comes in false; x, y are in the target's client coordinates.
    std::function<void(QWidget* source, int x, int y, TDragState state, bool& accept)> OnDragOver;
    std::function<void(QWidget* source, int x, int y)> OnDragDrop;
};
// Registers (or replaces, or with empty handlers removes) a widget as a drag target.
void SetDragTarget(QWidget* widget, TDragTarget target);

// target: the target that took the drop, or nullptr (also when the drop's handlers destroyed
// it); x, y in its client coordinates, or on the screen when there is none. dropped: the mouse was
// released after the drag began (false when it was cancelled or released before the threshold was
// passed).
using TEndDragEvent = std::function<void(QWidget* target, int x, int y, bool dropped)>;

// Starts a drag of source: at once when immediate, else after the mouse has moved more than
// threshold pixels from where it is now (-1: the default of 5). Ignored while a drag is
// under way. dragCursor is the cursor id shown over accepting targets.
void BeginDrag(QWidget* source, bool immediate, int threshold = -1, TEndDragEvent onEndDrag = {},
               int dragCursor = -12);
bool Dragging();
QWidget* DragSource();
// Ends the drag without a drop (the source hears the end with target nullptr).
void CancelDrag();

} // namespace platform
