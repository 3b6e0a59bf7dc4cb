/*
 * Tests the widget side of the platform layer inside one process: file drops, drags between
 * widgets, masked image lists, a picture widget, an overlay and a floating tool window. Input is
 * made by sending Qt events straight to a widget, so its handlers have run by the time the next
 * expectation is checked. Output is checked by reading pixels, either from a canvas or from a grab
 * of the widget, and by callbacks that write into locals of the test. Within a test the steps
 * build on each other, since later checks rely on values and handlers left by earlier ones.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include "platform/gui/Bitmap.h"
#include "platform/gui/ControlCanvas.h"
#include "platform/gui/Drag.h"
#include "platform/gui/FileDrop.h"
#include "platform/gui/Image.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/Overlay.h"
#include "platform/gui/ToolWindow.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {

// The position is in the widget's own coordinates and may lie outside it, because sendEvent does
// no hit test. The global position is worked out before the event is sent, so a handler that moves
// the widget does not change it. The buttons argument is the state after the event: LeftButton for
// a press or a held move, NoButton for a release.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(local), QPointF(widget->mapToGlobal(local)), Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The widget's picture as its paint event draws it.
QImage Grab(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(FileDrop, DeliversTheDroppedLocalFilesInOrder) {
    QWidget page;
    std::vector<std::string> received;
    RegisterFileDrop(&page, [&](const std::vector<std::string>& files) { received = files; });
    EXPECT_TRUE(page.acceptDrops());
    QMimeData data;
    // The web address must be left out, and b.mkv comes before a.avi so that a sorted result would
    // fail.
    data.setUrls({QUrl::fromLocalFile("/media/b.mkv"), QUrl("https://example.org/x.avi"),
                  QUrl::fromLocalFile("/media/a.avi"), QUrl::fromLocalFile("/media/c d.mp4")});
    page.show();
    // The enter event has to come first: Qt delivers a drop only where the drag was accepted on
    // entering.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&page, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&page, &drop);
    EXPECT_EQ(received,
              (std::vector<std::string>{"/media/b.mkv", "/media/a.avi", "/media/c d.mp4"}));
    EXPECT_TRUE(drop.isAccepted());
}

TEST(Drag, StartsPastTheThresholdAsksTargetsAndDrops) {
    QWidget window;
    window.resize(300, 100);
    // Both children live on the stack and are declared after their parent, so they are destroyed
    // first and the window never tries to delete them.
    QWidget source(&window);
    source.setGeometry(0, 0, 100, 100);
    QWidget target(&window);
    target.setGeometry(150, 0, 100, 100);
    window.show();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window.isVisible(); }));

    std::vector<std::string> log;
    SetDragTarget(&target,
                  {[&](QWidget* from, int x, int, TDragState state, bool& accept) {
                       EXPECT_EQ(from, &source);
                       log.push_back("over " + std::to_string(state));
                       accept = x >= 10; // the first pixels refuse
                   },
                   [&](QWidget*, int x, int y) {
                       log.push_back("drop " + std::to_string(x) + "," + std::to_string(y));
                   }});
    // Starts as a widget that is neither source nor target, so the later check proves that the end
    // callback ran.
    QWidget* ended = &window;
    bool dropped = false;
    // BeginDrag is given no start point, so the cursor is put at a known place: the move to (53,
    // 52) is then 3 and 2 pixels away, the one to (155, 50) is 105.
    QCursor::setPos(source.mapToGlobal(QPoint(50, 50)));
    BeginDrag(&source, false, -1, [&](QWidget* t, int, int, bool d) {
        ended = t;
        dropped = d;
    });
    SendMouse(&source, QEvent::MouseMove, {53, 52}, Qt::LeftButton); // within the threshold
    EXPECT_FALSE(Dragging());
    SendMouse(&source, QEvent::MouseMove, {155, 50}, Qt::LeftButton); // target x 5: refused
    EXPECT_TRUE(Dragging());
    SendMouse(&source, QEvent::MouseMove, {170, 50}, Qt::LeftButton);
    SendMouse(&source, QEvent::MouseButtonRelease, {170, 60}, Qt::NoButton);
    // The target starts at x 150, so source x 170 becomes target x 20. State 0 comes with the
    // first call over the target and 2 with the next one inside it; the drop gets target
    // coordinates.
    EXPECT_EQ(log, (std::vector<std::string>{"over 0", "over 2", "drop 20,60"}));
    EXPECT_EQ(ended, &target);
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(Dragging());

    // Released where nothing accepts: the source hears the end without a target, where the
    // mouse was on the screen.
    log.clear();
    QPoint at;
    BeginDrag(&source, true, -1, [&](QWidget* t, int x, int y, bool d) {
        ended = t;
        at = {x, y};
        dropped = d;
    });
    SendMouse(&source, QEvent::MouseMove, {155, 50}, Qt::LeftButton);
    SendMouse(&source, QEvent::MouseButtonRelease, {155, 50}, Qt::NoButton);
    EXPECT_EQ(ended, nullptr);
    // True although no target accepted, so the flag tells that a drag was under way, not that
    // somebody took it.
    EXPECT_TRUE(dropped);
    EXPECT_EQ(at, source.mapToGlobal(QPoint(155, 50)));
    // The release at target x 5 is refused, so the target gets a last call with state 1 in place
    // of a drop.
    EXPECT_EQ(log, (std::vector<std::string>{"over 0", "over 1"}));

    // Released before the threshold was passed: no drop.
    QCursor::setPos(source.mapToGlobal(QPoint(50, 50)));
    // The flag is still true from the drag before, so reading false afterwards shows that this
    // callback ran.
    BeginDrag(&source, false, -1, [&](QWidget*, int, int, bool d) { dropped = d; });
    SendMouse(&source, QEvent::MouseButtonRelease, {51, 50}, Qt::NoButton);
    EXPECT_FALSE(dropped);

    // A source destroyed by the drop's handler still hears the end, with the target.
    auto* doomed = new QWidget(&window);
    SetDragTarget(&target, {[](QWidget*, int, int, TDragState, bool& accept) { accept = true; },
                            [&](QWidget*, int, int) { delete doomed; }});
    ended = nullptr;
    // The mouse events below go to another widget than the drag's source and still drive the drag.
    // The end callback must not touch the source, which the drop handler has deleted by then.
    BeginDrag(doomed, true, -1, [&](QWidget* t, int, int, bool) { ended = t; });
    SendMouse(&source, QEvent::MouseMove, {170, 50}, Qt::LeftButton);
    SendMouse(&source, QEvent::MouseButtonRelease, {170, 50}, Qt::NoButton);
    EXPECT_EQ(ended, &target);
    EXPECT_FALSE(Dragging());
}

TEST(ImageList, DrawsItsPiecesTransparentAndGreyWhenDisabled) {
    TBitmap strip(8, 4);
    strip.Canvas().Brush().Color = clFuchsia;
    strip.Canvas().FillRect(Rect(0, 0, 8, 4));
    strip.Canvas().Brush().Color = clRed;
    strip.Canvas().FillRect(Rect(1, 1, 3, 3)); // in the first piece
    strip.Canvas().Brush().Color = clBlue;
    strip.Canvas().FillRect(Rect(5, 1, 7, 3)); // in the second piece
    TImageList list(4, 4);
    int changes = 0;
    QObject::connect(&list, &TImageList::Changed, [&] { ++changes; });
    // The 8 pixel strip is cut into two pieces of 4. The result is the index of the first one, and
    // the change is signalled once for the whole strip.
    EXPECT_EQ(list.AddMasked(strip, clFuchsia), 0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(changes, 1);

    TBitmap target(12, 4);
    target.Canvas().Brush().Color = clWhite;
    target.Canvas().FillRect(Rect(0, 0, 12, 4));
    list.Draw(target.Canvas(), 0, 0, 1);
    // Piece 0 has its square at 1,1, so here it lands at 5,1; its masked corner at 4,0 must leave
    // the white showing.
    list.Draw(target.Canvas(), 4, 0, 0, false);
    list.Draw(target.Canvas(), 8, 0, 7); // no such image: nothing
    EXPECT_EQ(target.Canvas().Pixel(0, 0), clWhite);
    EXPECT_EQ(target.Canvas().Pixel(1, 1), clBlue);
    const TColor grey = target.Canvas().Pixel(5, 1);
    EXPECT_EQ(GetRValue(grey), GetGValue(grey));
    EXPECT_EQ(GetGValue(grey), GetBValue(grey));
    EXPECT_NE(grey, clWhite);
    EXPECT_EQ(target.Canvas().Pixel(4, 0), clWhite);
    EXPECT_EQ(target.Canvas().Pixel(9, 1), clWhite);
}

TEST(Image, ShowsItsPictureAndReportsClicks) {
    TImage image;
    image.resize(40, 20);
    image.Canvas().Brush().Color = clRed;
    image.Canvas().FillRect(Rect(0, 0, 40, 20));
    EXPECT_EQ(image.Picture().Width(), 40); // the canvas took the widget's size
    image.Canvas().SetPixel(39, 19, clBlue);
    const QImage shown = Grab(&image);
    EXPECT_EQ(FromPixel(shown.pixel(0, 0)), clRed);
    EXPECT_EQ(FromPixel(shown.pixel(39, 19)), clBlue);

    int clicks = 0;
    image.OnClick = [&](TImage& sender) {
        EXPECT_EQ(&sender, &image);
        ++clicks;
    };
    SendMouse(&image, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    SendMouse(&image, QEvent::MouseButtonRelease, {5, 5}, Qt::NoButton);
    // Sent to the image itself although x 60 is beyond its width of 40, so the image has to check
    // the position.
    SendMouse(&image, QEvent::MouseButtonRelease, {60, 5}, Qt::NoButton); // outside
    EXPECT_EQ(clicks, 1);
}

TEST(Overlay, ShowsItsDrawingOverTheParentUntilErased) {
    // Gives the parent a known colour from its own paint event, so lime in a grab means that the
    // overlay let it through.
    class Painted : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override {
            TControlCanvas canvas(this);
            canvas.Brush().Color = clLime;
            canvas.FillRect(Rect(0, 0, width(), height()));
        }
    } parent;
    parent.resize(30, 20);
    // A visible widget gets its resize event at once, a hidden one only when shown; the size check
    // at the end needs the former.
    parent.show();
    TOverlay overlay(&parent);
    overlay.Canvas().Brush().Color = clRed;
    overlay.Canvas().FillRect(Rect(10, 5, 14, 9));
    QImage shown = Grab(&parent);
    EXPECT_EQ(FromPixel(shown.pixel(0, 0)), clLime);
    EXPECT_EQ(FromPixel(shown.pixel(12, 6)), clRed);
    overlay.Erase(Rect(10, 5, 14, 9));
    shown = Grab(&parent);
    EXPECT_EQ(FromPixel(shown.pixel(12, 6)), clLime);
    parent.resize(50, 40);
    EXPECT_EQ(overlay.size(), QSize(50, 40));
}

TEST(ToolWindow, StaysOnTopShowsItsCanvasAndReportsClosing) {
    TToolWindow window;
    window.SetClientSize(32, 16);
    window.SetCaption("00:00:12.500");
    window.Canvas().Brush().Color = clBlue;
    window.Canvas().FillRect(Rect(0, 0, 8, 8));
    bool closed = false;
    window.OnClose = [&] { closed = true; };
    window.Show();
    EXPECT_TRUE(window.Visible());
    EXPECT_EQ(window.Caption(), "00:00:12.500");
    EXPECT_EQ(window.ClientWidth(), 32);
    auto* widget = qobject_cast<QWidget*>(QApplication::topLevelWidgets().last());
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(FromPixel(Grab(widget).pixel(3, 3)), clBlue);
    widget->close();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(window.Visible());
}

TEST(ToolWindow, DraggingAnywhereInsideMovesIt) {
    TToolWindow window;
    window.SetClientSize(40, 30);
    window.Show();
    auto* widget = qobject_cast<QWidget*>(QApplication::topLevelWidgets().last());
    ASSERT_NE(widget, nullptr);
    const QPoint before = widget->pos();
    SendMouse(widget, QEvent::MouseButtonPress, QPoint(20, 15), Qt::LeftButton);
    // From the press at (20, 15) this is a step of (30, 20), which the window must follow exactly.
    SendMouse(widget, QEvent::MouseMove, QPoint(50, 35), Qt::LeftButton);
    EXPECT_EQ(widget->pos(), before + QPoint(30, 20));
    // The window has moved along, so the pressed point (20, 15) is again under the mouse and the
    // release adds no movement.
    SendMouse(widget, QEvent::MouseButtonRelease, QPoint(20, 15), Qt::NoButton);
    // With the drag still active this would shift the window by (-20, -15).
    SendMouse(widget, QEvent::MouseMove, QPoint(0, 0), Qt::NoButton);
    EXPECT_EQ(widget->pos(), before + QPoint(30, 20));
}
