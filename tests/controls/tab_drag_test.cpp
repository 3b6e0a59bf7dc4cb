// Reordering tabs by dragging: the drop that moves a page, the drags that change nothing, the
// drop indicator over the parent, and scrolling while the mouse is held beyond the row's end.
#include "controls/RzPanel.h"
#include "controls/TabFixtures.h"
#include "platform/gui/Drag.h"
#include "platform/gui/Timer.h"
#include "support/TestSupport.h"

#include <QCursor>
#include <QDialog>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <utility>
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

namespace {

// What the docked window is: a plain window, a dock site itself, a window holding one, or a
// window owning a tool dialog that holds one (the dialog is a window of its own, so the site
// lies inside the docked window only through the dialog's parent).
enum class ToolKind {
    plain,
    pageControl,
    holdsPageControl,
    holdsPanel,
    ownsDialogWithPageControl,
    ownsDialogWithPanel
};

QWidget* NewSite(bool pageControl) {
    if (pageControl) {
        auto* control = new TRzPageControl;
        control->SetDockSite(true);
        return control;
    }
    auto* panel = new TRzCustomPanel;
    panel->SetDockSite(true);
    return panel;
}

// Docks window into site, a page control or a panel, by code.
void DockInto(QWidget& site, QWidget* window) {
    if (auto* control = qobject_cast<TRzPageControl*>(&site))
        control->DockClient(window);
    else
        qobject_cast<TRzCustomPanel*>(&site)->DockClient(window);
}

// The docked window of a kind, and the dock site inside it (nullptr for a plain window).
std::pair<QWidget*, QWidget*> NewTool(ToolKind kind) {
    if (kind == ToolKind::pageControl) {
        QWidget* control = NewSite(true);
        return {control, control};
    }
    auto* tool = new QWidget;
    if (kind == ToolKind::plain)
        return {tool, nullptr};
    QWidget* holder = tool;
    if (kind == ToolKind::ownsDialogWithPageControl || kind == ToolKind::ownsDialogWithPanel)
        holder = new QDialog(tool, Qt::Tool);
    QWidget* site =
        NewSite(kind == ToolKind::holdsPageControl || kind == ToolKind::ownsDialogWithPageControl);
    (new QVBoxLayout(holder))->addWidget(site);
    return {tool, site};
}

// Two page controls side by side and a panel below the second that take docked windows;
// the first control hosts a window on its second page. Docking events of both controls go to
// a log.
struct DockPages {
    Log log;
    Backdrop window;
    TRzPageControl* first;
    TRzPageControl* second;
    TRzCustomPanel* panel;
    QWidget* tool;
    QWidget* toolSite;       // the dock site inside the tool, or nullptr
    bool secondTakes = true; // what the second control's OnGetSiteInfo answers
    bool firstLets = true;   // what the first control's OnUnDock answers
    TRect dockRect;          // what the second control's OnDockOver was offered

    explicit DockPages(ToolKind kind = ToolKind::plain) {
        window.resize(700, 260);
        first = new TRzPageControl(&window);
        first->setGeometry(10, 10, 300, 200);
        second = new TRzPageControl(&window);
        second->setGeometry(360, 10, 300, 200);
        panel = new TRzCustomPanel(&window);
        panel->setGeometry(360, 215, 300, 40);
        panel->SetDockSite(true);
        for (TRzPageControl* control : {first, second}) {
            control->SetDockSite(true);
            control->SetHotTrack(false);
            (new TRzTabSheet(control))->SetCaption("Plain");
            control->SetActivePage(control->PageAt(0));
        }
        window.show();
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return window.isVisible(); }));
        std::tie(tool, toolSite) = NewTool(kind);
        tool->setWindowTitle("Tool");
        tool->show();
        first->DockClient(tool);
        if (QWidget* dialog = toolSite ? toolSite->window() : nullptr; dialog && dialog != tool) {
            // Below the outer window, the tool's site filling it.
            dialog->setGeometry(QRect(window.mapToGlobal(QPoint(10, 280)), QSize(300, 150)));
            dialog->show();
            EXPECT_TRUE(test::ProcessEventsUntil([&] { return dialog->isVisible(); }));
        }
        first->SetActivePage(first->PageAt(0));
        for (TRzPageControl* control : {first, second}) {
            const std::string name = control == first ? "first" : "second";
            control->OnStartDock = [this, name](QObject*, TDragDockObject& object) {
                log.push_back("startdock " + name + (object.Control == tool ? " tool" : ""));
            };
            control->OnEndDock = [this, name](QObject*, QWidget* target, int, int) {
                log.push_back("enddock " + name + " " + Name(target));
            };
            control->OnUnDock = [this, name](QObject*, QWidget*, QWidget* target, bool& allow) {
                log.push_back("undock " + name + " " + Name(target));
                allow = firstLets;
            };
            control->OnGetSiteInfo = [this, name, control](QObject*, QWidget*, TRect& influence,
                                                           QPoint mouse, bool& canDock) {
                log.push_back("siteinfo " + name + " " + std::to_string(canDock));
                EXPECT_EQ(influence, ScreenRect(*control));
                EXPECT_TRUE(influence.Contains(mouse.x(), mouse.y()));
                if (control == second)
                    canDock = secondTakes;
            };
            control->OnDockOver = [this, name](QObject*, TDragDockObject& source, int, int,
                                               platform::TDragState state, bool&) {
                log.push_back("dockover " + name + " " + std::to_string(state));
                dockRect = source.DockRect;
            };
            control->OnDockDrop = [this, name](QObject*, TDragDockObject&, int, int) {
                log.push_back("dockdrop " + name);
            };
        }
        first->UpdateLayout();
    }
    ~DockPages() { delete tool; }
    std::string Name(QWidget* target) const {
        return target == first    ? "first"
               : target == second ? "second"
               : target == panel  ? "panel"
               : target           ? "?"
                                  : "none";
    }
    QPoint ToolTab() const { return Centre(first->TabDisplayRect(1)); }
    // A point of the window in first's client coordinates.
    QPoint FromWindow(QPoint at) const { return first->mapFrom(&window, at); }
};

} // namespace

TEST(TabDrag, ADockedPagesTabDragsItsWindow) {
    const Log floatsFromItself{"startdock first tool", "undock first none", "enddock first none"};
    const struct {
        const char* what;
        QPoint drop; // in the window
        bool secondTakes;
        bool firstLets;
        Log log;
        int docked; // 0 stays in first, 1 floats, 2 docked in second, 3 in the panel
        ToolKind tool = ToolKind::plain;
    } cases[] = {
        {"dropped outside any site",
         {330, 240},
         true,
         true,
         {"startdock first tool", "siteinfo first 0", "undock first none", "enddock first none"},
         1},
        {"dropped on a second page control",
         {500, 120},
         true,
         true,
         {"startdock first tool", "siteinfo first 0", "siteinfo second 1", "dockover second 0",
          "siteinfo second 1", "dockover second 2", "undock first second", "dockdrop second",
          "enddock first second"},
         2},
        {"dropped on a site that refuses in OnGetSiteInfo",
         {500, 120},
         false,
         true,
         {"startdock first tool", "siteinfo first 0", "siteinfo second 1", "siteinfo second 1",
          "undock first none", "enddock first none"},
         1},
        {"dropped on a panel",
         {500, 235},
         true,
         true,
         {"startdock first tool", "siteinfo first 0", "undock first panel", "enddock first panel"},
         3},
        {"OnUnDock keeps it",
         {500, 120},
         true,
         false,
         {"startdock first tool", "siteinfo first 0", "siteinfo second 1", "dockover second 0",
          "siteinfo second 1", "dockover second 2", "undock first second", "enddock first none"},
         0},
        // A site inside the dragged window refuses it: the window floats where dropped.
        {"dropped on its own body, a page control",
         {160, 150},
         true,
         true,
         floatsFromItself,
         1,
         ToolKind::pageControl},
        {"dropped on a page control inside it",
         {160, 150},
         true,
         true,
         floatsFromItself,
         1,
         ToolKind::holdsPageControl},
        {"dropped on a panel inside it",
         {160, 150},
         true,
         true,
         floatsFromItself,
         1,
         ToolKind::holdsPanel},
        {"dropped on a page control in a dialog it owns",
         {160, 350},
         true,
         true,
         {"startdock first tool", "siteinfo first 0", "undock first none", "enddock first none"},
         1,
         ToolKind::ownsDialogWithPageControl},
        {"dropped on a panel in a dialog it owns",
         {160, 350},
         true,
         true,
         {"startdock first tool", "siteinfo first 0", "undock first none", "enddock first none"},
         1,
         ToolKind::ownsDialogWithPanel},
    };
    for (const auto& k : cases) {
        DockPages d(k.tool);
        d.secondTakes = k.secondTakes;
        d.firstLets = k.firstLets;
        const QPoint start = d.tool->mapToGlobal(QPoint(0, 0));
        const QPoint tab = d.first->mapToGlobal(d.ToolTab());
        Press(*d.first, d.ToolTab());
        EXPECT_EQ(d.first->ActivePage(), d.first->HostingPage(d.tool)) << k.what;
        EXPECT_FALSE(platform::Dragging()) << k.what; // not past the threshold yet
        Drag(*d.first, d.FromWindow({160, 150}));     // over its own control
        Drag(*d.first, d.FromWindow(k.drop));
        Drag(*d.first, d.FromWindow(k.drop + QPoint(1, 1)));
        Release(*d.first, d.FromWindow(k.drop + QPoint(1, 1)));
        EXPECT_FALSE(platform::Dragging()) << k.what;
        EXPECT_EQ(d.log, k.log) << k.what;
        EXPECT_EQ(d.first->PageCount(), k.docked == 0 ? 2 : 1) << k.what;
        EXPECT_EQ(d.second->PageCount(), k.docked == 2 ? 2 : 1) << k.what;
        EXPECT_EQ(d.tool->isWindow(), k.docked == 1) << k.what;
        EXPECT_EQ(d.panel->HostsDockClient(d.tool), k.docked == 3) << k.what;
        if (k.docked == 1) { // where it was dragged to
            const QPoint moved = d.window.mapToGlobal(k.drop + QPoint(1, 1)) - tab;
            EXPECT_EQ(d.tool->geometry().topLeft(), start + moved) << k.what;
        }
        if (k.docked == 2) {
            EXPECT_EQ(d.second->HostingPage(d.tool), d.second->ActivePage()) << k.what;
            EXPECT_EQ(d.second->ActivePage()->Caption(), "Tool") << k.what;
            EXPECT_EQ(d.dockRect, ScreenRect(*d.second)) << k.what; // the whole control
            EXPECT_EQ(d.first->ActivePage(), d.first->PageAt(0)) << k.what;
        }
    }
}

TEST(TabDrag, DoubleClickOnADockedPagesTabFloatsItsWindowWithoutASecondDrag) {
    DockPages d;
    const QPoint tab = d.ToolTab();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease})
        Mouse(*d.first, type, tab);
    EXPECT_EQ(d.log, (Log{"startdock first tool", "enddock first none", "undock first none"}));
    EXPECT_TRUE(d.tool->isWindow());
    EXPECT_FALSE(platform::Dragging());
    EXPECT_EQ(d.first->PageCount(), 1);
}

TEST(TabDrag, DockingAWindowDockedElsewhereTakesItFromItsHost) {
    const struct {
        const char* what;
        bool toPanel;    // else to the second page control
        bool toolActive; // the tool's page is the first control's active page
        bool firstLets;
        Log log;
        // A site inside a dialog the window owns takes the place of the second control or
        // the panel; it refuses the window, docked in first or floating.
        ToolKind tool = ToolKind::plain;
        bool floating = false;
    } cases[] = {
        {"to a page control", false, true, true, {"undock first second"}},
        {"from a page not shown", false, false, true, {"undock first second"}},
        {"to a panel", true, true, true, {"undock first panel"}},
        {"OnUnDock keeps it", false, true, false, {"undock first second"}},
        {"to a page control in a dialog it owns",
         false,
         true,
         true,
         {},
         ToolKind::ownsDialogWithPageControl},
        {"floating, to a panel in a dialog it owns",
         true,
         true,
         true,
         {},
         ToolKind::ownsDialogWithPanel,
         true},
    };
    for (const auto& k : cases) {
        DockPages d(k.tool);
        d.firstLets = k.firstLets;
        if (k.floating) {
            d.first->UndockClient(d.tool);
            d.log.clear();
        }
        TRzTabSheet* page = d.first->HostingPage(d.tool);
        if (k.toolActive && page)
            d.first->SetActivePage(page);
        if (d.toolSite)
            DockInto(*d.toolSite, d.tool);
        else if (k.toPanel)
            d.panel->DockClient(d.tool);
        else
            EXPECT_EQ(d.second->DockClient(d.tool) != nullptr, k.firstLets) << k.what;
        EXPECT_EQ(d.log, k.log) << k.what;
        if (!k.firstLets || d.toolSite) { // nothing changed
            EXPECT_EQ(d.tool->isWindow(), k.floating) << k.what;
            EXPECT_EQ(d.first->HostingPage(d.tool), page) << k.what;
            EXPECT_EQ(d.first->ActivePage(), page ? page : d.first->PageAt(0)) << k.what;
            EXPECT_EQ(d.second->PageCount(), 1) << k.what;
            continue;
        }
        // The old host loses the page; its other page is shown with its tab selected.
        EXPECT_EQ(d.first->PageCount(), 1) << k.what;
        EXPECT_EQ(d.first->ActivePage(), d.first->PageAt(0)) << k.what;
        EXPECT_EQ(d.first->TabIndex(), 0) << k.what;
        EXPECT_EQ(d.panel->HostsDockClient(d.tool), k.toPanel) << k.what;
        if (!k.toPanel) {
            EXPECT_EQ(d.second->ActivePage(), d.second->HostingPage(d.tool)) << k.what;
            EXPECT_EQ(d.second->ActivePage()->Caption(), "Tool") << k.what;
            EXPECT_TRUE(d.second->ActivePage()->TabVisible()) << k.what;
        }
    }
}

TEST(TabDrag, APanelsGrabberDragsItsWindow) {
    const struct {
        const char* what;
        QPoint drop; // in the window
        Log log;
        int docked; // 1 floats, 2 docked in second, 3 stays in the panel
    } cases[] = {
        {"dropped outside any site",
         {330, 240},
         {"startdock panel tool", "undock panel none", "enddock panel none"},
         1},
        {"dropped on a page control",
         {500, 120},
         {"startdock panel tool", "siteinfo second 1", "dockover second 0", "siteinfo second 1",
          "dockover second 2", "undock panel second", "dockdrop second", "enddock panel second"},
         2},
        {"dropped back on its panel",
         {500, 240},
         {"startdock panel tool", "enddock panel none"},
         3},
    };
    for (const auto& k : cases) {
        DockPages d;
        d.panel->DockClient(d.tool);
        ASSERT_TRUE(d.panel->HostsDockClient(d.tool)) << k.what;
        d.log.clear();
        d.panel->OnStartDock = [&](QObject*, TDragDockObject& object) {
            d.log.push_back(std::string("startdock panel") +
                            (object.Control == d.tool ? " tool" : ""));
        };
        d.panel->OnEndDock = [&](QObject*, QWidget* target, int, int) {
            d.log.push_back("enddock panel " + d.Name(target));
        };
        d.panel->OnUnDock = [&](QObject*, QWidget*, QWidget* target, bool&) {
            d.log.push_back("undock panel " + d.Name(target));
        };
        const TRect grabber = d.panel->DockManager()->GrabberRect(d.panel->DockRect(d.tool));
        const QPoint press(grabber.Left + 30, grabber.Top + 7);
        const QPoint start = d.tool->mapToGlobal(QPoint(0, 0));
        Press(*d.panel, press);
        EXPECT_FALSE(platform::Dragging()) << k.what; // not past the threshold yet
        const QPoint drop = d.panel->mapFrom(&d.window, k.drop);
        Drag(*d.panel, drop);
        Drag(*d.panel, drop + QPoint(1, 1));
        Release(*d.panel, drop + QPoint(1, 1));
        EXPECT_FALSE(platform::Dragging()) << k.what;
        EXPECT_EQ(d.log, k.log) << k.what;
        EXPECT_EQ(d.tool->isWindow(), k.docked == 1) << k.what;
        EXPECT_EQ(d.second->HostingPage(d.tool) != nullptr, k.docked == 2) << k.what;
        EXPECT_EQ(d.panel->HostsDockClient(d.tool), k.docked == 3) << k.what;
        if (k.docked == 1) { // where it was dragged to
            EXPECT_EQ(d.tool->geometry().topLeft(), start + drop + QPoint(1, 1) - press) << k.what;
        }
    }
}

TEST(TabDrag, ADockedWindowDestroyedTakesItsPageAlong) {
    const struct {
        const char* what;
        int moves; // 0: no drag; 1: pressed, short of the threshold; 2: dragged over second;
                   // 3: dropped there, destroyed by its OnDockDrop
        Log log;
        bool destroyed = true; // else moved into the outer window by other code
    } cases[] = {
        {"outside a drag", 0, {}},
        {"moved away by other code", 0, {}, false},
        {"pressed on its tab", 1, {"startdock first tool", "enddock first none"}},
        {"during its drag",
         2,
         {"startdock first tool", "siteinfo first 0", "siteinfo second 1", "dockover second 0",
          "dockover second 1", "enddock first none"}},
        {"by the drop's handler",
         3,
         {"startdock first tool", "siteinfo first 0", "siteinfo second 1", "dockover second 0",
          "siteinfo second 1", "dockover second 2", "undock first second", "dockdrop second",
          "enddock first second"}},
    };
    for (const auto& k : cases) {
        DockPages d;
        d.first->SetActivePage(d.first->HostingPage(d.tool));
        if (k.moves > 0)
            Press(*d.first, d.ToolTab());
        if (k.moves > 1) {
            Drag(*d.first, d.FromWindow({160, 150}));
            Drag(*d.first, d.FromWindow({500, 120}));
            ASSERT_TRUE(platform::Dragging()) << k.what;
        }
        if (k.moves == 3) {
            d.second->OnDockDrop = [&](QObject*, TDragDockObject&, int, int) {
                d.log.push_back("dockdrop second");
                delete d.tool;
                d.tool = nullptr;
            };
            Drag(*d.first, d.FromWindow({501, 121}));
            Release(*d.first, d.FromWindow({501, 121}));
        } else if (k.destroyed) {
            delete d.tool;
            d.tool = nullptr;
        } else {
            d.tool->setParent(&d.window);
        }
        // The end of a drag whose window was destroyed is heard once the window has gone.
        test::ProcessEventsUntil([&] { return d.log.size() >= k.log.size(); });
        EXPECT_EQ(d.log, k.log) << k.what;
        EXPECT_EQ(platform::DragSource(), nullptr) << k.what;
        EXPECT_EQ(d.first->PageCount(), 1) << k.what;
        EXPECT_EQ(d.first->ActivePage(), d.first->PageAt(0)) << k.what;
        EXPECT_EQ(d.first->TabIndex(), 0) << k.what;
        Release(*d.first, d.FromWindow({500, 120})); // nothing more happens
        EXPECT_EQ(d.log, k.log) << k.what;
        EXPECT_EQ(d.second->PageCount(), 1) << k.what;
    }
}
