/*
 * Filters the mouse events of registered areas and calls fMove when a press turns into a drag.
 * fPressedAt carries the state: a press sets it, later moves are measured from it, and a release
 * or the start of the move clears it. Events are observed, not consumed.
 */
#include "app/p_windowdrag.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace app {

TWindowDrag::TWindowDrag(QObject* parent, std::function<void()> move)
    : QObject(parent), fMove(std::move(move)) {}

void TWindowDrag::AddArea(QWidget* area) {
    fAreas.push_back(area);
    area->installEventFilter(this);
}

bool TWindowDrag::eventFilter(QObject* watched, QEvent* event) {
    auto* area = qobject_cast<QWidget*>(watched);
    if (!area || !fAreas.contains(area))
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // Only a press on the area itself arms, not one that a control inside passed on.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && !area->childAt(mouse->position().toPoint()))
            fPressedAt = mouse->globalPosition().toPoint();
        break;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!fPressedAt)
            break;
        // The release may have gone elsewhere, so a move without the button disarms.
        if (!(mouse->buttons() & Qt::LeftButton)) {
            fPressedAt.reset();
            break;
        }
        // With a drag distance of 10, 6 right and 4 down is enough.
        if ((mouse->globalPosition().toPoint() - *fPressedAt).manhattanLength() >=
            QApplication::startDragDistance()) {
            // Cleared first, so events arriving during fMove cannot start a second move.
            fPressedAt.reset();
            fMove();
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        fPressedAt.reset();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace app
