// The panel: painting, caption placement, children enabling, bounds, grid, transparency,
// docking, and the frame controller that pushes one look to many controls.
#include "controls/FramedWidget.h"
#include "controls/RzGrafx.h"
#include "controls/RzPanel.h"
#include "controls/VCLUtils.h"
#include "platform/gui/Dialogs.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace controls;
using platform::TRect;

namespace {

TColor PixelAt(const QImage& image, int x, int y) {
    return platform::FromPixel(image.pixel(x, y));
}

// A widget whose background is a known colour with a mark in it.
class Backdrop : public QWidget {
public:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(10, 200, 30));
        // The mark covers 25 to 29 in both directions. A small spot off the centre shows whether a
        // child that paints its parent's background uses the right offset.
        painter.fillRect(QRect(25, 25, 5, 5), QColor(200, 10, 30));
    }
};

} // namespace

TEST(Panel, PlainPanelFillsAndCentresItsCaption) {
    TRzCustomPanel panel;
    panel.resize(200, 40);
    // Without the frame the fill reaches the outermost pixels, so the corners can be tested below
    // along with the middle.
    panel.SetBorderOuter(fsNone);
    panel.SetColor(platform::RGB(50, 60, 70));
    const QImage empty = panel.PaintToImage();
    for (int x : {0, 100, 199})
        for (int y : {0, 20, 39})
            EXPECT_EQ(PixelAt(empty, x, y), platform::RGB(50, 60, 70));

    panel.SetCaption("Mid");
    QImage image(200, 40, QImage::Format_RGB32);
    TCanvas canvas(&image);
    // CaptionRect measures with the canvas it is given, so the canvas needs the panel's font for
    // the height to agree with h.
    canvas.Font() = panel.Font();
    uint32_t flags = 0;
    const int h = QFontMetrics(panel.Font().ToQFont()).height();
    const TRect r = panel.CaptionRect(canvas, {0, 0, 200, 40}, flags);
    // The caption is centred vertically by whole-number division. With a font height of 16, for
    // example, the top is (40 - 16) / 2 = 12 and the bottom 28.
    EXPECT_EQ(r.Top, (40 - h) / 2);
    EXPECT_EQ(r.Bottom, r.Top + h);
    // DT_NOPREFIX makes an ampersand in the caption print as itself and not underline the next
    // letter.
    EXPECT_TRUE(flags & platform::DT_NOPREFIX);
    EXPECT_TRUE(flags & platform::DT_CENTER);

    // The default raised frame: light outside at the top-left, dark at the bottom-right.
    TRzCustomPanel raised;
    raised.resize(20, 20);
    const QImage framed = raised.PaintToImage();
    // The frame is two pixels thick. Row 0 is the outer light line, row 1 the highlight inside it
    // and row 19 the outer shadow. System colours are turned into RGB first, because a pixel holds
    // only the resolved value.
    EXPECT_EQ(PixelAt(framed, 5, 0), platform::ColorToRGB(platform::cl3DLight));
    EXPECT_EQ(PixelAt(framed, 5, 19), platform::ColorToRGB(platform::cl3DDkShadow));
    EXPECT_EQ(PixelAt(framed, 5, 1), platform::ColorToRGB(platform::clBtnHighlight));
    EXPECT_EQ(PixelAt(framed, 10, 10), platform::ColorToRGB(platform::clBtnFace));
    // Two pixels of frame on each side leave 20 - 4 = 16 in each direction.
    EXPECT_EQ(raised.contentsRect(), QRect(2, 2, 16, 16));
}

TEST(Panel, DisablingKeepsChildrenThatWereDisabledOnTheirOwn) {
    TRzCustomPanel panel;
    auto* first = new QPushButton(&panel);
    auto* second = new QPushButton(&panel);
    auto* third = new QPushButton(&panel);
    // This has to come before the panel is disabled, because that is when the panel notes which
    // children were already off. They are the ones it leaves off when it is enabled again.
    second->setEnabled(false);
    panel.setEnabled(false);
    EXPECT_FALSE(first->isEnabled());
    delete third; // the list must not keep a freed child
    auto* late = new QPushButton(&panel);
    late->setEnabled(false);
    panel.setEnabled(true);
    EXPECT_TRUE(first->isEnabled());
    EXPECT_FALSE(second->isEnabled());
    EXPECT_TRUE(late->isEnabled()); // not in the list: enabled
}

TEST(Panel, BottomAlignedPanelKeepsItsBottomEdge) {
    TRzCustomPanel panel;
    panel.setGeometry(0, 100, 300, 20);
    panel.SetAlign(alBottom);
    panel.SetBounds(0, 100, 300, 30);
    // The bottom edge was at 100 + 20 = 120. A height of 30 must end there too, so the top becomes
    // 90 and the 100 passed in is overridden.
    EXPECT_EQ(panel.geometry(), QRect(0, 90, 300, 30));
    panel.SetAlign(alRight);
    panel.SetBounds(0, 90, 250, 30);
    // The same rule applies sideways: the right edge stays at 300, so a width of 250 starts at 50
    // and not at the 0 passed in.
    EXPECT_EQ(panel.geometry(), QRect(50, 90, 250, 30));
}

TEST(Panel, GridStyles) {
    TRzCustomPanel panel;
    panel.resize(20, 20);
    panel.SetBorderOuter(fsNone);
    panel.SetShowGrid(true);
    panel.SetGridColor(platform::clRed);
    QImage dots = panel.PaintToImage();
    // The points at 7 and 15 fit a spacing of 8 with each dot on the last pixel of its cell. The
    // pixel above a dot must stay clear, or it would be a line.
    EXPECT_EQ(PixelAt(dots, 7, 7), platform::clRed);
    EXPECT_EQ(PixelAt(dots, 15, 7), platform::clRed);
    EXPECT_NE(PixelAt(dots, 7, 6), platform::clRed);
    panel.SetGridStyle(gsSolidLines);
    const QImage lines = panel.PaintToImage();
    // The first point lies on the column at 7 and the second on the row at 15, each away from a
    // crossing, so both directions are tested separately.
    EXPECT_EQ(PixelAt(lines, 7, 3), platform::clRed);
    EXPECT_EQ(PixelAt(lines, 3, 15), platform::clRed);
    panel.SetGridStyle(gsDottedLines);
    const QImage dotted = panel.PaintToImage();
    // Along the same column, row 1 is painted and row 0 is not, which tells the dotted style from
    // the solid one.
    EXPECT_EQ(PixelAt(dotted, 7, 1), platform::clRed);
    EXPECT_NE(PixelAt(dotted, 7, 0), platform::clRed);
    // A zero step would keep a simple drawing loop from advancing, so the size has to be treated
    // as a case of its own.
    panel.SetGridXSize(0); // no columns, rows still drawn
    panel.SetGridStyle(gsSolidLines);
    const QImage rows = panel.PaintToImage();
    EXPECT_NE(PixelAt(rows, 7, 3), platform::clRed);
    EXPECT_EQ(PixelAt(rows, 3, 7), platform::clRed);
}

TEST(Panel, GradientBackgroundAndRoundedFrame) {
    TRzCustomPanel panel;
    panel.resize(30, 10);
    panel.SetBorderOuter(fsNone);
    panel.SetVisualStyle(vsGradient);
    panel.SetGradientColorStyle(gcsCustom);
    panel.SetGradientColorStart(platform::clWhite);
    panel.SetGradientColorStop(platform::clBlack);
    const QImage image = panel.PaintToImage();
    // The last row has reached the stop colour in full, while the first row is only required to be
    // near the start colour. From white to black the three channels stay equal, so looking at red
    // is enough.
    EXPECT_EQ(PixelAt(image, 15, 9), platform::clBlack);
    EXPECT_GT(platform::GetRValue(PixelAt(image, 15, 0)), 200);

    panel.SetBorderOuter(fsFlatRounded);
    panel.SetFlatColor(platform::clRed);
    // With no adjustment the flat colour is painted as given, so the frame can be compared with
    // plain red.
    panel.SetFlatColorAdjustment(0);
    const QImage rounded = panel.PaintToImage();
    EXPECT_EQ(PixelAt(rounded, 15, 0), platform::clRed);
    // In a square frame one pixel wide this point would lie inside. It is red here because the
    // rounded corner cuts across it.
    EXPECT_EQ(PixelAt(rounded, 1, 1), platform::clRed);
}

TEST(Panel, TransparentPanelShowsItsParent) {
    Backdrop parent;
    parent.resize(100, 100);
    // Declared after its parent, so it is destroyed first and the parent does not try to delete an
    // object on the stack.
    TRzCustomPanel panel(&parent);
    panel.setGeometry(20, 20, 30, 30);
    panel.SetBorderOuter(fsNone);
    panel.SetTransparent(true);
    const QImage image = panel.PaintToImage();
    EXPECT_EQ(PixelAt(image, 0, 0), platform::RGB(10, 200, 30));
    // The panel starts at (20, 20), so its pixel (6, 6) is the parent's (26, 26), inside the mark.
    // Its last pixel is the parent's (49, 49), which is plain background again.
    EXPECT_EQ(PixelAt(image, 6, 6), platform::RGB(200, 10, 30)); // the mark at (25, 25)
    EXPECT_EQ(PixelAt(image, 29, 29), platform::RGB(10, 200, 30));
}

TEST(Panel, DocksAWindowAndGivesItBack) {
    TRzCustomPanel panel;
    panel.resize(200, 100);
    panel.SetBorderOuter(fsNone);
    panel.SetDockSite(true);
    // Becoming a dock site also provides the dock manager. The test stops here without one, since
    // it is dereferenced below.
    ASSERT_NE(panel.DockManager(), nullptr);
    QWidget* window = new QWidget;
    window->setWindowTitle("Tool");
    window->show();
    panel.DockClient(window);
    EXPECT_EQ(window->parentWidget(), &panel);
    // The grabber takes the top 14 pixels, which leaves 100 - 14 = 86 for the window.
    EXPECT_EQ(window->geometry(), QRect(0, 14, 200, 86)); // below the grabber
    const QImage image = panel.PaintToImage();
    EXPECT_EQ(PixelAt(image, 100, 5), platform::ColorToRGB(platform::clInactiveCaption));
    // The close cross undocks it.
    const TRect close = panel.DockManager()->CloseGlyphRect(panel.DockRect(window));
    // A point a few pixels inside the cross. DockRect gives the client's slot, and the manager
    // works out from it where the cross is drawn.
    const QPointF at(close.Left + 6, close.Top + 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, panel.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&panel, &press);
    EXPECT_EQ(window->parentWidget(), nullptr);
    EXPECT_TRUE(panel.DockClients().empty());
    // The window has no parent after undocking, so the test must free it itself.
    delete window;
}

TEST(Panel, AHiddenDockedWindowTakesNoSlotUntilShown) {
    TRzCustomPanel panel;
    panel.resize(200, 100);
    panel.SetBorderOuter(fsNone);
    panel.SetDockSite(true);
    auto* shown = new QWidget;
    shown->show();
    panel.DockClient(shown);
    auto* hidden = new QWidget; // a window not shown yet
    panel.DockClient(hidden);
    EXPECT_EQ(panel.DockClients(), (std::vector<QWidget*>{shown, hidden}));
    EXPECT_TRUE(hidden->isHidden());
    // One client gets the whole height less its grabber. Two share it in slots of 50: the first
    // window runs from 14 to 49, and the second slot has its grabber at 50 and its window from 64,
    // each 100 / 2 - 14 = 36 high.
    const QRect whole(0, 14, 200, 86), upper(0, 14, 200, 36), lower(0, 64, 200, 36);
    EXPECT_EQ(shown->geometry(), whole);
    // Row 55 lies in the second slot's grabber, which exists only while two clients have slots.
    // With one client the only grabber ends at row 13.
    const auto grabberShown = [&] {
        return PixelAt(panel.PaintToImage(), 100, 55) ==
               platform::ColorToRGB(platform::clInactiveCaption);
    };
    EXPECT_FALSE(grabberShown());
    // Nothing is called on the panel here. It has to notice that its client was shown and lay out
    // the slots again, and the same goes for the hide below.
    hidden->show();
    EXPECT_EQ(shown->geometry(), upper);
    EXPECT_EQ(hidden->geometry(), lower);
    EXPECT_TRUE(grabberShown());
    hidden->hide();
    EXPECT_EQ(shown->geometry(), whole);
    EXPECT_FALSE(grabberShown());
    // Undocked by code, it floats still hidden.
    EXPECT_TRUE(panel.UndockClient(hidden));
    EXPECT_TRUE(hidden->isWindow());
    EXPECT_TRUE(hidden->isHidden());
    // This window was undocked and belongs to nobody, while the other is still docked and is freed
    // with the panel.
    delete hidden;
}

namespace {

// Gathers the regions a widget is asked to repaint.
class PaintRecorder : public QObject {
public:
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        // Returning false passes the event on, so the panel still paints while it is being
        // watched.
        return false;
    }
};

} // namespace

TEST(Panel, FocusMovingBetweenDockedClientsRepaintsBothGrabbers) {
    TRzCustomPanel panel;
    panel.resize(200, 100);
    panel.SetBorderOuter(fsNone);
    panel.SetDockSite(true);
    QLineEdit* edits[2];
    // The loop runs by reference so that each new edit is stored in the array. Its client is
    // docked straight away and is then owned by the panel.
    for (QLineEdit*& edit : edits) {
        auto* client = new QWidget;
        edit = new QLineEdit(client);
        client->show();
        panel.DockClient(client);
    }
    panel.show();
    panel.activateWindow();
    // Focus counts only in an active window, so the grabber colours cannot be tested without one.
    if (!test::ProcessEventsUntil([&] { return panel.isActiveWindow(); }, std::chrono::seconds(2)))
        GTEST_SKIP() << "no active window on this platform";
    edits[0]->setFocus();
    // Lets the repaints caused by the first focus change finish, so that they are not mistaken for
    // those of the second.
    QApplication::processEvents();

    PaintRecorder recorder;
    panel.installEventFilter(&recorder);
    edits[1]->setFocus();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !recorder.painted.isEmpty(); }));
    for (QWidget* client : panel.DockClients()) {
        // Both grabbers must be repainted: the one that loses the active colour and the one that
        // gains it. Missing either would leave two alike on the screen.
        const TRect grabber = panel.DockManager()->GrabberRect(panel.DockRect(client));
        EXPECT_TRUE(recorder.painted.contains(platform::ToQRect(grabber))) << grabber.Top;
    }
    const QImage shown = panel.grab().toImage();
    // Each slot is 50 high, so row 5 is the first client's grabber and row 55 the second's, which
    // now holds the focus.
    EXPECT_EQ(PixelAt(shown, 100, 5), platform::ColorToRGB(platform::clInactiveCaption));
    EXPECT_EQ(PixelAt(shown, 100, 55), platform::ColorToRGB(platform::clActiveCaption));
}

TEST(FrameController, PushesToLinkedControls) {
    TRzFrameController controller;
    FramedWidget widget;
    controller.LinkControl(&widget);
    controller.LinkControl(&widget); // linked once, pushed once
    EXPECT_EQ(controller.LinkedCount(), 1);
    // Linking pushes the controller's present look at once, without waiting for a later change.
    EXPECT_EQ(widget.Color, platform::clWindow);
    EXPECT_EQ(widget.FrameStyle, int(fsFlat));
    EXPECT_EQ(widget.FrameSides, int(sdAllSides.Bits()));

    // Changes made between BeginChanges and EndChanges are held back and reach the linked controls
    // together at the end.
    controller.BeginChanges();
    controller.SetFrameStyle(fsGroove);
    controller.SetColor(platform::clRed);
    EXPECT_EQ(widget.FrameStyle, int(fsFlat)); // nothing until the end
    controller.EndChanges();
    EXPECT_EQ(widget.FrameStyle, int(fsGroove));
    EXPECT_EQ(widget.Color, platform::clRed);
    EXPECT_EQ(controller.FocusColor(), platform::clRed); // it followed the colour

    // With ParentColor on a full push leaves Color alone.
    controller.SetParentColor(true);
    // A marker value that differs from the controller's red, so a push that did write the colour
    // would be seen.
    widget.Color = 0;
    controller.Loaded();
    EXPECT_EQ(widget.Color, 0u);

    // A control that does not take Color keeps its own.
    widget.Notifications =
        TRzFrameControllerNotifications(fcpAllNotifications).Exclude(fcpColor).Bits();
    controller.SetColor(platform::clBlue);
    EXPECT_EQ(widget.Color, 0u);

    controller.UnlinkControl(&widget);
    EXPECT_EQ(controller.LinkedCount(), 0);
    {
        // The widget ends with this block while it is still linked. The controller has to drop it,
        // or the next push would write to a freed object.
        FramedWidget gone;
        controller.LinkControl(&gone);
    }
    controller.SetFrameStyle(fsBump); // a destroyed control is skipped
    EXPECT_EQ(controller.LinkedCount(), 0);

    // Hot tracking turns the frame on and frames every side.
    controller.SetFrameSides({sdTop});
    controller.SetFrameHotTrack(true);
    EXPECT_TRUE(controller.FrameVisible());
    EXPECT_EQ(controller.FrameSides(), sdAllSides);

    TRzFrameController copy;
    copy.Assign(controller);
    EXPECT_EQ(copy.FrameStyle(), fsBump);
    EXPECT_EQ(copy.ParentColor(), controller.ParentColor());
    EXPECT_EQ(copy.FocusColor(), controller.FocusColor());
}

TEST(FrameController, PanelAppliesWhatItTakes) {
    TRzFrameController controller;
    TRzCustomPanel panel;
    panel.SetFrameController(&controller);
    // The panel still has its own raised border. Linking alone changes nothing while FrameVisible
    // is off, and turning it on below brings the controller's flat style.
    EXPECT_EQ(panel.BorderOuter(), fsRaised); // FrameVisible is off
    controller.SetFrameVisible(true);
    EXPECT_EQ(panel.BorderOuter(), fsFlat);
    controller.SetFrameColor(platform::clRed);
    EXPECT_EQ(panel.FlatColor(), platform::clRed);
    // The adjustment is set to zero together with the colour, so the frame shows the controller's
    // colour as it is.
    EXPECT_EQ(panel.FlatColorAdjustment(), 0);
    controller.SetColor(platform::RGB(100, 100, 100));
    EXPECT_EQ(panel.Color(), platform::RGB(100, 100, 100));
    // The border colours are derived from the panel's colour, so a pushed colour has to update the
    // highlight as well.
    EXPECT_EQ(panel.BorderHighlight(), ShadeLighter(platform::RGB(100, 100, 100), 100));

    panel.SetFrameControllerNotifications(
        TRzFrameControllerNotifications(fcpAllNotifications).Exclude(fcpColor));
    controller.SetColor(platform::clBlue);
    // The controller has moved on to blue, but the panel no longer takes colours and keeps the
    // last one it accepted.
    EXPECT_EQ(panel.Color(), platform::RGB(100, 100, 100));

    // Either side may go first.
    auto second = std::make_unique<TRzCustomPanel>();
    second->SetFrameController(&controller);
    // The panel goes first here. The style change that follows would reach a destroyed panel if
    // the link had stayed.
    second.reset();
    controller.SetFrameStyle(fsGroove);
    EXPECT_EQ(panel.BorderOuter(), fsGroove);
    {
        TRzFrameController temporary;
        // Here the controller goes first. It replaces the earlier one, and its end must clear the
        // panel's pointer and not leave it dangling.
        panel.SetFrameController(&temporary);
    }
    EXPECT_EQ(panel.FrameController(), nullptr);
}

TEST(SettingsStore, ChangesMarkTheStorageForReopening) {
    TRzRegIniFile store;
    // A new store has not been opened yet, so it starts out asking for a refresh.
    EXPECT_TRUE(store.NeedsRefresh());
    EXPECT_EQ(store.PathType(), ptIniFile);
    EXPECT_EQ(store.RegKey(), hkeyCurrentUser);
    EXPECT_EQ(store.RegAccess(), TRzRegAccess{keyAllAccess});
    store.SetPath("settings.ini");
    EXPECT_EQ(store.Path(), "settings.ini");
    TRzFrameController controller;
    {
        TRzRegIniFile temporary;
        controller.SetRegIniFile(&temporary);
        EXPECT_EQ(controller.RegIniFile(), &temporary);
    }
    // The controller does not own the store. When the store is destroyed the reference is cleared,
    // so later reads give null and not a stale pointer.
    EXPECT_EQ(controller.RegIniFile(), nullptr);
}

namespace {

class AbortingPanel : public TRzCustomPanel {
public:
    // Throws from inside an event handler. Qt does not support exceptions passing through its
    // event loop, so the exception has to be caught before it gets there.
    void mousePressEvent(QMouseEvent*) override { AbortNotImplemented(); }
};

} // namespace

TEST(DrawingUtilities, AbortNotImplementedEndsQuietlyAtTheEventEdge) {
    // Requests are collected here in place of real message boxes, which would wait for a user. The
    // handler answers OK to each one.
    std::vector<platform::TMessageBoxRequest> shown;
    const auto previous =
        platform::SetMessageBoxHandler([&shown](const platform::TMessageBoxRequest& request) {
            shown.push_back(request);
            return platform::IDOK;
        });
    // The call shows its message first and then throws, so one request has been recorded by the
    // time the exception is caught.
    EXPECT_THROW(AbortNotImplemented(), EAbort);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text, "Function not yet implemented");
    EXPECT_EQ(shown[0].Flags, platform::MB_OK | platform::MB_ICONINFORMATION);
    AbortingPanel panel;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&panel, &press); // no exception leaves the handler
    EXPECT_EQ(shown.size(), 2u);             // the message, and no error box after it
    // The handler holds a reference to the local list, so it must be replaced before the list goes
    // out of scope.
    platform::SetMessageBoxHandler(previous);
}
