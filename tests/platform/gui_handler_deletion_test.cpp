// A handler that destroys the object whose event it handles, and goes on with what it captured
// afterwards: it runs to its end, and nothing touches the freed object (the sanitizer reports
// any touch). One row per object; each row builds its object in a shown window, gives it the
// destroying handler and does what the user does.
#include "platform/gui/Drag.h"
#include "platform/gui/FileDrop.h"
#include "platform/gui/Image.h"
#include "platform/gui/Timer.h"
#include "platform/gui/ToolWindow.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

using namespace platform;

namespace {

struct Scene {
    QWidget window;
    // Destroys the row's object.
    std::function<void()> destroy;
    std::string heard;

    Scene() {
        window.resize(300, 100);
        window.show();
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return window.isVisible(); }));
    }
    // A handler of any event's signature that destroys the object and then reads its capture.
    auto Destroyer() {
        return [this, name = std::string("the handler's own capture")](auto&&...) {
            destroy();
            heard = name;
        };
    }
};

// Whether the widget (or a parent) accepted the event.
bool SendMouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), Qt::LeftButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
    return event.isAccepted();
}

// A child of the window at the right, destroyed by the row's handler.
QWidget& Doomed(Scene& s) {
    auto* widget = new QWidget(&s.window);
    widget->setGeometry(150, 0, 100, 100);
    widget->show();
    s.destroy = [widget] { delete widget; };
    return *widget;
}

// A drag from the window's left side over the doomed widget, a drag target.
void DragOver(Scene& s, TDragTarget target) {
    QWidget& doomed = Doomed(s);
    SetDragTarget(&doomed, std::move(target));
    BeginDrag(&s.window, true);
    SendMouse(s.window, QEvent::MouseMove, {170, 50}, Qt::LeftButton);
}

struct Row {
    const char* name;
    void (*act)(Scene&);
};
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

const Row kRows[] = {
    {"ImageOnClick",
     [](Scene& s) {
         auto* image = new TImage(&s.window);
         image->setGeometry(0, 0, 40, 20);
         image->show();
         s.destroy = [image] { delete image; };
         image->OnClick = s.Destroyer();
         SendMouse(*image, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
         // Accepted by the image: Qt hands the release to no parent from the freed image.
         EXPECT_TRUE(SendMouse(*image, QEvent::MouseButtonRelease, {5, 5}, Qt::NoButton));
     }},
    {"ToolWindowCloseCrossOnClose",
     [](Scene& s) {
         auto* tool = new TToolWindow;
         tool->SetCaption("Preview");
         tool->SetClientSize(40, 30);
         tool->Show();
         s.destroy = [tool] { delete tool; };
         tool->OnClose = s.Destroyer();
         QWindow* shown = nullptr;
         for (QWidget* top : QApplication::topLevelWidgets())
             if (top->windowTitle() == "Preview")
                 shown = top->windowHandle();
         ASSERT_NE(shown, nullptr);
         shown->close(); // as the window system's close cross does
     }},
    {"TimerOnTimerDeletesItsTimer",
     [](Scene& s) {
         auto* timer = new TTimer(&s.window);
         timer->SetInterval(1);
         s.destroy = [timer] { delete timer; };
         timer->OnTimer = s.Destroyer();
         EXPECT_TRUE(test::ProcessEventsUntil([&] { return !s.heard.empty(); }));
     }},
    {"FileDropDeletesItsWidget",
     [](Scene& s) {
         QWidget& doomed = Doomed(s);
         RegisterFileDrop(&doomed, s.Destroyer());
         QMimeData data;
         data.setUrls({QUrl::fromLocalFile("/media/a.avi")});
         QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(&doomed, &enter);
         QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(&doomed, &drop);
     }},
    {"DragOnDragOverDeletesItsTarget",
     [](Scene& s) {
         DragOver(s, {s.Destroyer(), {}});
     }},
    {"DragOnDragDropDeletesItsTarget",
     [](Scene& s) {
         DragOver(s, {[](QWidget*, int, int, TDragState, bool& accept) { accept = true; },
                      s.Destroyer()});
         SendMouse(s.window, QEvent::MouseButtonRelease, {170, 50}, Qt::NoButton);
     }},
};

class HandlerDestroysItsObject : public testing::TestWithParam<Row> {};

} // namespace

TEST_P(HandlerDestroysItsObject, RunsToItsEndAndNothingTouchesTheObject) {
    Scene s;
    GetParam().act(s);
    EXPECT_EQ(s.heard, "the handler's own capture");
    CancelDrag();
}

INSTANTIATE_TEST_SUITE_P(Rows, HandlerDestroysItsObject, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });
