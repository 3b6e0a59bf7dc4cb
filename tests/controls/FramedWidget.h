#pragma once

#include <QEvent>
#include <QWidget>

// A plain widget with a few Qt properties of the names a frame controller pushes.
class FramedWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(uint Color MEMBER Color)
    Q_PROPERTY(int FrameStyle MEMBER FrameStyle)
    Q_PROPERTY(int FrameSides MEMBER FrameSides)
    Q_PROPERTY(uint FrameControllerNotifications MEMBER Notifications)
public:
    uint Color = 0;
    int FrameStyle = -1;
    int FrameSides = -1;
    uint Notifications = 0xFFFF;
    int pushes = 0;
    bool event(QEvent* e) override {
        if (e->type() == QEvent::DynamicPropertyChange)
            ++pushes;
        return QWidget::event(e);
    }
};
