// Reordering tabs by dragging: the drop that moves a page, the drags that change nothing, the
// drop indicator over the parent, and scrolling while the mouse is held beyond the row's end.
#include "controls/TabFixtures.h"
#include "platform/gui/Drag.h"
#include "platform/gui/Timer.h"
#include "support/TestSupport.h"

#include <QCursor>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace controls;
using namespace tabtest;
using namespace std::chrono_literals;

namespace {

using Log = std::vector<std::string>;

// A move of the mouse with the left button held, as the platform's drag sees it.
void Drag(QWidget& widget, QPoint at) {
    QCursor::setPos(widget.mapToGlobal(at));
    QMouseEvent event(QEvent::MouseMove, QPointF(at), QPointF(widget.mapToGlobal(at)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// Presses on a tab and moves a pixel with the button held: the drag is asked for and starts
// at the next move past the threshold.
void Press(QWidget& widget, QPoint at) {
    QCursor::setPos(widget.mapToGlobal(at));
    Mouse(widget, QEvent::MouseButtonPress, at);
    Drag(widget, at + QPoint(1, 0));
}

void Release(QWidget& widget, QPoint at) {
    QCursor::setPos(widget.mapToGlobal(at));
    Mouse(widget, QEvent::MouseButtonRelease, at);
}

// A shown page control with three pages, the first one active, tab dragging on and an
// OnDragOver handler that accepts; order changes go to a log.
struct DragPages {
    Log log;
    Backdrop window;
    TRzPageControl* control;
    std::vector<TRzTabSheet*> pages;

    DragPages() {
        window.resize(500, 220);
        control = new TRzPageControl(&window);
        control->setGeometry(20, 30, 400, 160);
        for (int i = 0; i < 3; ++i) {
            pages.push_back(new TRzTabSheet(control));
            pages.back()->SetCaption("Page " + std::to_string(i));
        }
        control->SetActivePage(pages[0]);
        control->SetAllowTabDragging(true);
        control->SetHotTrack(false); // tabs keep their look while the mouse moves
        control->OnDragOver = [](QObject*, QWidget*, int, int, platform::TDragState, bool&) {};
        control->OnTabOrderChange = [this](QObject*, int from, int to) {
            log.push_back("order " + std::to_string(from) + " " + std::to_string(to));
        };
        window.show();
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return window.isVisible(); }));
        control->UpdateLayout();
    }
    QPoint TabCentre(int index) const { return Centre(control->TabDisplayRect(index)); }
    QImage Shown() { return window.grab().toImage(); }
    // The window's pixels where the indicator for a drop on tab would lie.
    QImage IndicatorArea(int tab) {
        const TRect r = control->DragIndicatorRect(tab);
        return Shown().copy(
            QRect(control->pos() + QPoint(r.Left, r.Top), QSize(r.Width(), r.Height())));
    }
};

} // namespace

TEST(TabDrag, DroppingTheThirdTabOnTheFirstMakesItsPageTheFirst) {
    DragPages d;
    Press(*d.control, d.TabCentre(2)); // selects the third tab
    EXPECT_EQ(d.control->TabIndex(), 2);
    Drag(*d.control, d.TabCentre(0));
    EXPECT_TRUE(platform::Dragging());
    EXPECT_TRUE(d.control->DragIndicatorShown());
    Release(*d.control, d.TabCentre(0));
    EXPECT_FALSE(platform::Dragging());
    EXPECT_EQ(d.pages[2]->PageIndex(), 0);
    EXPECT_EQ(d.pages[0]->PageIndex(), 1);
    EXPECT_EQ(d.control->ActivePage(), d.pages[2]);
    EXPECT_EQ(d.control->TabIndex(), 0);
    EXPECT_EQ(d.log, (Log{"order 2 0"}));
    EXPECT_FALSE(d.control->DragIndicatorShown());
}

TEST(TabDrag, DragsThatChangeNothing) {
    const struct {
        const char* what;
        bool allowTabDragging;
        bool onDragOver;
        bool allowDrag; // OnTabDragging's answer
        bool drags;     // whether a drag starts at all
    } cases[] = {
        {"no OnDragOver handler", true, false, true, true},
        {"tab dragging off", false, true, true, false},
        {"OnTabDragging refuses", true, true, false, false},
    };
    for (const auto& k : cases) {
        DragPages d;
        d.control->SetAllowTabDragging(k.allowTabDragging);
        if (!k.onDragOver)
            d.control->OnDragOver = nullptr;
        d.control->OnTabDragging = [&](QObject*, int, bool& allow) { allow = k.allowDrag; };
        Press(*d.control, d.TabCentre(2));
        const QImage before = d.IndicatorArea(0);
        Drag(*d.control, d.TabCentre(0));
        EXPECT_EQ(platform::Dragging(), k.drags) << k.what;
        EXPECT_FALSE(d.control->DragIndicatorShown()) << k.what;
        EXPECT_TRUE(d.IndicatorArea(0) == before) << k.what;
        Release(*d.control, d.TabCentre(0));
        EXPECT_FALSE(platform::Dragging()) << k.what;
        EXPECT_EQ(d.pages[2]->PageIndex(), 2) << k.what;
        EXPECT_TRUE(d.log.empty()) << k.what;
    }
    // Dropping on the dragged tab itself or beside the tabs is refused.
    DragPages d;
    for (QPoint target : {d.TabCentre(2), QPoint(380, 10)}) {
        Press(*d.control, d.TabCentre(2));
        Drag(*d.control, d.TabCentre(0));
        Drag(*d.control, target);
        EXPECT_FALSE(d.control->DragIndicatorShown());
        Release(*d.control, target);
        EXPECT_EQ(d.pages[2]->PageIndex(), 2);
    }
    EXPECT_TRUE(d.log.empty());
}

TEST(TabDrag, TheIndicatorPointsAtTheGapBeforeOrAfterTheTargetTab) {
    DragPages d;
    TRzPageControl& c = *d.control;
    // A tab after the selected one gets the arrowhead at its end, drawn back by half the
    // slant; a tab before it at its start. Both stand on the row's outer edge.
    const TRect t1 = c.TabDisplayRect(1);
    const int half = c.FixedDimension() / 2;
    EXPECT_EQ(c.DragIndicatorRect(1),
              (TRect{t1.Right - 7 - half, t1.Top - 2, t1.Right + 8 - half, t1.Top + 6}));
    Press(c, d.TabCentre(2));
    const TRect t0 = c.TabDisplayRect(0);
    const TRect at0 = c.DragIndicatorRect(0);
    EXPECT_EQ(at0, (TRect{t0.Left - 8, t0.Top - 2, t0.Left + 7, t0.Top + 6}));
    const QImage before0 = d.IndicatorArea(0);
    const QImage before1 = d.IndicatorArea(1);

    // An arrowhead pointing down at the gap: the indicator colour along its top row and down
    // its middle, what lies beneath in the corners beside it.
    Drag(c, d.TabCentre(0));
    const QImage shown = d.IndicatorArea(0);
    const QRgb indicator = platform::ToQColor(c.DragIndicatorColor()).rgb();
    for (QPoint p : {QPoint(1, 0), QPoint(7, 0), QPoint(13, 0), QPoint(7, 5)})
        EXPECT_EQ(shown.pixel(p), indicator) << p.x() << "," << p.y();
    for (QPoint p : {QPoint(0, 7), QPoint(14, 7), QPoint(1, 5), QPoint(13, 5)})
        EXPECT_EQ(shown.pixel(p), before0.pixel(p)) << p.x() << "," << p.y();

    // Over the second tab the indicator moves there.
    Drag(c, d.TabCentre(1));
    EXPECT_EQ(d.IndicatorArea(1).pixel(7, 0), indicator);
    EXPECT_TRUE(d.IndicatorArea(0) == before0);

    // Over the dragged tab itself, and after leaving the control, no indicator remains.
    Drag(c, d.TabCentre(2));
    EXPECT_FALSE(c.DragIndicatorShown());
    EXPECT_TRUE(d.IndicatorArea(1) == before1);
    Drag(c, d.TabCentre(1));
    EXPECT_TRUE(c.DragIndicatorShown());
    Drag(c, QPoint(c.width() + 30, 10));
    EXPECT_FALSE(c.DragIndicatorShown());
    EXPECT_TRUE(d.IndicatorArea(1) == before1);
    Release(c, QPoint(c.width() + 30, 10));
    EXPECT_EQ(d.pages[2]->PageIndex(), 2);
}

TEST(TabDrag, IndicatorPlacesForEachSideAndStyle) {
    using Place = TRect (*)(const TRect& t, int d);
    const struct {
        TRzTabOrientation orientation;
        TRzTabStyle style;
        TRzTabSequence sequence;
        Place before; // for the tab before the selected one in the row's direction
        Place after;
    } cases[] = {
        {toLeft, tsCutCorner, tsStandard,
         [](const TRect& t, int) {
             return TRect{t.Left - 2, t.Bottom - 6, t.Left + 6, t.Bottom + 9};
         },
         [](const TRect& t, int) {
             return TRect{t.Left - 2, t.Top - 8, t.Left + 6, t.Top + 7};
         }},
        {toRight, tsDoubleSlant, tsStandard,
         [](const TRect& t, int d) {
             return TRect{t.Right - 5, t.Top - 7 + d / 2, t.Right + 3, t.Top + 8 + d / 2};
         },
         [](const TRect& t, int d) {
             return TRect{t.Right - 5, t.Bottom - 7 - d / 2, t.Right + 3, t.Bottom + 8 - d / 2};
         }},
        {toBottom, tsBackSlant, tsStandard,
         [](const TRect& t, int d) {
             return TRect{t.Left - 8 + d / 2, t.Bottom - 6, t.Left + 7 + d / 2, t.Bottom + 2};
         },
         [](const TRect& t, int) {
             return TRect{t.Right - 7, t.Bottom - 6, t.Right + 8, t.Bottom + 2};
         }},
        {toTop, tsRoundCorners, tsReverse,
         [](const TRect& t, int) {
             return TRect{t.Left - 8, t.Top - 2, t.Left + 7, t.Top + 6};
         },
         [](const TRect& t, int) {
             return TRect{t.Right - 6, t.Top - 2, t.Right + 9, t.Top + 6};
         }},
    };
    for (const auto& k : cases) {
        QWidget parent;
        TRzCustomTabControl control(&parent);
        control.resize(300, 300);
        for (int i = 0; i < 3; ++i) {
            auto tab = std::make_unique<TRzTabData>();
            tab->Caption = "Tab " + std::to_string(i);
            control.Tabs().Add(std::move(tab));
        }
        control.SetTabOrientation(k.orientation);
        control.SetTabStyle(k.style);
        control.SetTabSequence(k.sequence);
        control.TabsChanged();
        control.SetTabIndex(1);
        control.UpdateLayout();
        const int d = control.FixedDimension();
        const int before = k.sequence == tsStandard ? 0 : 2;
        const int after = 2 - before;
        EXPECT_EQ(control.DragIndicatorRect(before), k.before(control.TabDisplayRect(before), d))
            << int(k.orientation);
        EXPECT_EQ(control.DragIndicatorRect(after), k.after(control.TabDisplayRect(after), d))
            << int(k.orientation);
    }
}

TEST(TabDrag, HeldBeyondTheRowsEndTheTabsScrollAfter400ThenEvery300Ms) {
    platform::TTimer::ManualTimers timers;
    Backdrop window;
    window.resize(400, 150);
    auto* control = new TRzCustomTabControl(&window);
    control->setGeometry(10, 10, 200, 100);
    for (int i = 0; i < 10; ++i) {
        auto tab = std::make_unique<TRzTabData>();
        tab->Caption = "Tab number " + std::to_string(i);
        control->Tabs().Add(std::move(tab));
    }
    control->TabsChanged();
    control->SetTabIndex(0);
    control->SetAllowTabDragging(true);
    control->OnDragOver = [](QObject*, QWidget*, int, int, platform::TDragState, bool&) {};
    window.show();
    window.activateWindow(); // a press on the selected tab needs the focus
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window.isActiveWindow(); }));
    control->UpdateLayout();
    ASSERT_TRUE(control->ScrollingNeeded());
    ASSERT_EQ(control->FirstVisibleTab(), 0);

    const QPoint beyond(control->width() + 20, 20);
    Press(*control, Centre(control->TabDisplayRect(0)));
    Drag(*control, QPoint(100, 80)); // the drag starts over the control
    Drag(*control, beyond);
    ASSERT_TRUE(platform::Dragging());
    timers.Advance(399ms);
    EXPECT_EQ(control->FirstVisibleTab(), 0);
    timers.Advance(1ms);
    EXPECT_EQ(control->FirstVisibleTab(), 1);
    timers.Advance(299ms);
    EXPECT_EQ(control->FirstVisibleTab(), 1);
    timers.Advance(1ms);
    EXPECT_EQ(control->FirstVisibleTab(), 2);
    // Back inside the control the tabs stay; the drag's end stops the scrolling.
    Drag(*control, QPoint(100, 80));
    timers.Advance(400ms);
    EXPECT_EQ(control->FirstVisibleTab(), 2);
    Drag(*control, QPoint(-20, 20));
    timers.Advance(400ms);
    EXPECT_EQ(control->FirstVisibleTab(), 1);
    Release(*control, QPoint(-20, 20));
    timers.Advance(1000ms);
    EXPECT_EQ(control->FirstVisibleTab(), 1);
}
