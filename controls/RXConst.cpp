#include "controls/RXConst.h"

#include <QCursor>

namespace controls {

void InstallRxCursors() {
    // The desktop's own hand and drag cursors stand for the two pictures.
    static const bool installed = [] {
        platform::SetCursorById(crRxHand, QCursor(Qt::PointingHandCursor));
        platform::SetCursorById(crRxDrag, QCursor(Qt::DragMoveCursor));
        return true;
    }();
    (void)installed;
}

} // namespace controls
