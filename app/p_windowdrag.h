#pragma once

// Dragging a window by areas of it that hold no control of their own (its background, the
// page control, option panels). A left-button press on an area itself (not on a control inside
// it) arms the drag; the window move starts only once the pointer has moved the platform's
// drag distance with the button still held. A release disarms it, so a click stays a click.
// GUI thread.

#include <QList>
#include <QObject>
#include <QPoint>
#include <functional>
#include <optional>

class QWidget;

namespace app {

class TWindowDrag : public QObject {
public:
    // move starts the window's system move; it is called while the button is held.
    TWindowDrag(QObject* parent, std::function<void()> move);

    // Watches the area's mouse events; the area still gets them (the page control selects the
    // tab under a press).
    void AddArea(QWidget* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> fMove;
    QList<QWidget*> fAreas;
    std::optional<QPoint> fPressedAt; // global position of the arming press
};

} // namespace app
