// A handler that deletes the control that fired it, or a control its event is about (the docked
// window, the site the window leaves): nothing touches the freed control afterwards (the
// sanitizer reports any touch). One row per event path; each row builds its control, makes one
// handler delete it, and does what the user does.
#include "controls/RXSlider.h"
#include "controls/RzPanel.h"
#include "controls/RzPathBar.h"
#include "controls/TabFixtures.h"
#include "platform/gui/Drag.h"
#include "support/TestSupport.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

using namespace controls;
using namespace tabtest;

namespace {

// The window the control lives in, and the deletion every row's handler performs.
struct Scene {
    Backdrop window;
    QPointer<QWidget> control;
    int deletions = 0;

    Scene() { window.resize(500, 220); }
    void Show() {
        window.show();
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return window.isVisible(); }));
    }
    void Delete() {
        delete control.data();
        ++deletions;
    }
    // A handler of any event's signature that deletes the control and then goes on with what
    // it captured, as a program's handler that forgets the control would.
    auto Deleter() {
        return [this](auto&&...) {
            delete control.data();
            ++deletions;
        };
    }
};

void Send(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
          Qt::MouseButtons held) {
    QCursor::setPos(widget.mapToGlobal(at));
    QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}
void Press(QWidget& widget, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    Send(widget, QEvent::MouseButtonPress, at, button, button);
}
void Release(QWidget& widget, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    Send(widget, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}
void HeldMove(QWidget& widget, QPoint at) {
    Send(widget, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
}
// A press and, unless the press deleted the widget, its release.
void Click(QWidget& widget, QPoint at) {
    const QPointer<QWidget> alive(&widget);
    Press(widget, at);
    if (alive)
        Release(widget, at);
}
QPoint Middle(const QWidget& widget) {
    return {widget.width() / 2, widget.height() / 2};
}

// A shown page control with pages "Page 0", "Page 1", ..., the first one active, laid out and
// painted once (which places its buttons).
TRzPageControl& Pages(Scene& s, int count = 3) {
    auto* control = new TRzPageControl(&s.window);
    s.control = control;
    control->setGeometry(20, 30, 400, 160);
    for (int i = 0; i < count; ++i)
        (new TRzTabSheet(control))->SetCaption("Page " + std::to_string(i));
    control->SetActivePage(control->PageAt(0));
    control->SetHotTrack(false);
    s.Show();
    control->UpdateLayout();
    control->PaintToImage();
    return *control;
}

QPoint TabCentre(TRzCustomTabControl& control, int index) {
    return Centre(control.TabDisplayRect(index));
}

void PressTab(Scene& s, int index) {
    auto& control = static_cast<TRzPageControl&>(*s.control);
    Press(control, TabCentre(control, index));
}

// How the user chooses an item of a shown menu: a click on it, or Return with it active.
enum class MenuChoice { Click, Return };

// Opens the tab menu and chooses its item for tab 1 through the menu itself, which goes on
// with its own work after the choice's handlers have run: the menu must outlive that work even
// when a handler deletes the control (the sanitizer does not see Qt's own reads of a freed
// menu), and go later, back in the event loop.
void ChooseFromTabMenu(TRzPageControl& control, MenuChoice how) {
    control.SetShowMenuButton(true);
    control.UpdateLayout();
    control.PaintToImage();
    TRzTabMenuButton& button = *control.MenuButton();
    Click(button, Middle(button));
    QMenu* menu = button.PopupMenu();
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return menu->isVisible(); }));
    QAction* item = menu->actions().at(1);
    const QPointer<QMenu> alive(menu);
    if (how == MenuChoice::Click) {
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                          menu->actionGeometry(item).center());
    } else {
        menu->setActiveAction(item);
        QTest::keyClick(menu, Qt::Key_Return);
    }
    EXPECT_FALSE(alive.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

// Presses the close button on the row's end (or on the active tab) with OnClose answering allow
// and deleting the control.
void CloseTab(Scene& s, TRzPageControl& control, bool onActiveTab, bool allow) {
    control.OnClose = [&s, allow](QObject*, bool& allowClose) {
        s.Delete();
        allowClose = allow;
    };
    if (onActiveTab)
        control.SetShowCloseButtonOnActiveTab(true);
    else
        control.SetShowCloseButton(true);
    control.UpdateLayout();
    control.PaintToImage();
    QWidget* button = onActiveTab ? static_cast<QWidget*>(control.ActiveTabCloseButton())
                                  : static_cast<QWidget*>(control.CloseButton());
    Click(*button, Middle(*button));
}

// A drag of tab `from` onto tab `to` with the left button held; released when drop is set.
void DragTab(Scene& s, TRzPageControl& control, int from, int to, bool drop) {
    control.SetAllowTabDragging(true);
    Press(control, TabCentre(control, from));
    HeldMove(control, TabCentre(control, from) + QPoint(1, 0));
    for (QPoint at : {TabCentre(control, to), TabCentre(control, to) + QPoint(1, 0)})
        if (s.control)
            HeldMove(control, at);
    if (drop && s.control)
        Release(control, TabCentre(control, to));
    platform::CancelDrag();
}

// A page control whose fourth page hosts a docked window, that page active.
TRzPageControl& DockedPages(Scene& s) {
    TRzPageControl& control = Pages(s);
    control.SetDockSite(true);
    auto* tool = new QWidget;
    tool->setWindowTitle("Tools");
    tool->show();
    control.DockClient(tool);
    control.UpdateLayout();
    control.PaintToImage();
    return control;
}

// The window docked on control's fourth page (see DockedPages).
QWidget* DockedTool(TRzPageControl& control) {
    return control.PageAt(3)->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

// A second dock site with one page, below the first control; the control the row deletes.
TRzPageControl& SecondSite(Scene& s) {
    s.window.resize(500, 420);
    auto* site = new TRzPageControl(&s.window);
    s.control = site;
    site->setGeometry(20, 220, 400, 160);
    site->SetActivePage(new TRzTabSheet(site));
    site->SetDockSite(true);
    site->show();
    return *site;
}

// Presses the tab of host's docked window and drags the window over site.
void DragDockedWindowOver(TRzPageControl& host, TRzPageControl& site) {
    Press(host, TabCentre(host, 3));
    HeldMove(host, TabCentre(host, 3) + QPoint(1, 0));
    HeldMove(site, Middle(site));
}

// A shown panel with a window docked in it.
TRzCustomPanel& DockedPanel(Scene& s) {
    auto* panel = new TRzCustomPanel(&s.window);
    s.control = panel;
    panel->setGeometry(0, 0, 200, 100);
    panel->SetBorderOuter(fsNone);
    panel->SetDockSite(true);
    auto* tool = new QWidget;
    tool->setWindowTitle("Tool");
    tool->show();
    panel->DockClient(tool);
    s.Show();
    return *panel;
}

QWidget* DockedTool(TRzCustomPanel& panel) {
    return panel.DockClients().at(0);
}

// A point on the docked window's grabber, off its close cross.
QPoint OnGrabber(TRzCustomPanel& panel) {
    const TRect grabber = panel.DockManager()->GrabberRect(panel.DockRect(DockedTool(panel)));
    return {grabber.Left + 20, grabber.Top + 5};
}

// The main window's range slider, shown.
TRxSlider& Slider(Scene& s) {
    auto* slider = new TRxSlider(&s.window);
    s.control = slider;
    slider->setGeometry(0, 0, 967, 24);
    s.window.resize(980, 40);
    slider->SetIncrement(1);
    s.Show();
    return *slider;
}

// A path bar of three items with click handlers, painted once (which places the items).
TRzPathBar& PathBar(Scene& s) {
    auto* bar = new TRzPathBar(&s.window);
    s.control = bar;
    bar->setGeometry(0, 0, 300, 24);
    for (const char* caption : {"home", "user", "clip.mp4"})
        bar->AddItem().SetCaption(caption);
    bar->Item(0).OnClick = [](TRzPathItem&) {};
    bar->Item(1).OnClick = [](TRzPathItem&) {};
    s.Show();
    bar->PaintToImage();
    return *bar;
}

QPoint ItemPoint(TRzPathBar& bar, int index) {
    const TRect r = bar.Item(index).DisplayRect;
    return {r.Left + 3, 12};
}

// A page control whose Event handler deletes it, then a press on tab 1, a choice of tab 1 from the
// tab menu, or the right arrow key.
template <auto Event> void TabPressDeletesIn(Scene& s) {
    (Pages(s).*Event) = s.Deleter();
    PressTab(s, 1);
}
template <auto Event, MenuChoice How> void TabMenuDeletesIn(Scene& s) {
    TRzPageControl& control = Pages(s);
    (control.*Event) = s.Deleter();
    ChooseFromTabMenu(control, How);
}
// A page control whose page Page's Event handler deletes it, then a press on tab 1 (page 1
// shows, page 0 hides).
template <auto Event, int Page> void PageShowingDeletesIn(Scene& s) {
    (Pages(s).PageAt(Page)->*Event) = s.Deleter();
    PressTab(s, 1);
}
template <auto Event> void ArrowKeyDeletesIn(Scene& s) {
    TRzPageControl& control = Pages(s);
    (control.*Event) = s.Deleter();
    Key(control, Qt::Key_Right);
}

struct Row {
    const char* name;
    void (*act)(Scene&);
};
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

const Row kRows[] = {
    // Selecting a tab by a press.
    {"TabPressOnMouseDown", TabPressDeletesIn<&TRzPageControl::OnMouseDown>},
    {"TabPressOnChanging", TabPressDeletesIn<&TRzPageControl::OnChanging>},
    {"TabPressOnChange", TabPressDeletesIn<&TRzPageControl::OnChange>},
    {"TabPressOnPageChange", TabPressDeletesIn<&TRzPageControl::OnPageChange>},
    {"TabPressOnTabClick", TabPressDeletesIn<&TRzPageControl::OnTabClick>},
    {"TabPressNewPageOnShow", PageShowingDeletesIn<&TRzTabSheet::OnShow, 1>},
    {"TabPressOldPageOnHide", PageShowingDeletesIn<&TRzTabSheet::OnHide, 0>},
    // Selecting a tab from the tab menu and by the keyboard.
    {"TabMenuClickOnChange", TabMenuDeletesIn<&TRzPageControl::OnChange, MenuChoice::Click>},
    {"TabMenuReturnOnChange", TabMenuDeletesIn<&TRzPageControl::OnChange, MenuChoice::Return>},
    {"TabMenuClickOnPageChange",
     TabMenuDeletesIn<&TRzPageControl::OnPageChange, MenuChoice::Click>},
    {"ArrowKeyOnChanging", ArrowKeyDeletesIn<&TRzPageControl::OnChanging>},
    {"ArrowKeyOnChange", ArrowKeyDeletesIn<&TRzPageControl::OnChange>},
    {"AcceleratorOnChange",
     [](Scene& s) {
         TRzPageControl& control = Pages(s);
         control.PageAt(1)->SetCaption("&Second");
         control.OnChange = s.Deleter();
         s.window.activateWindow();
         ASSERT_TRUE(test::ProcessEventsUntil([&] { return s.window.isActiveWindow(); }));
         Key(control, Qt::Key_S, Qt::AltModifier);
     }},
    {"LayoutReselectionOnChanging",
     [](Scene& s) {
         // The active tab no longer selectable: the next layout asks to move to tab 1.
         TRzPageControl& control = Pages(s);
         control.OnChanging = s.Deleter();
         control.PageAt(0)->SetTabEnabled(false);
         control.UpdateLayout();
     }},
    {"MouseMoveOnMouseMove",
     [](Scene& s) {
         TRzPageControl& control = Pages(s);
         control.OnMouseMove = s.Deleter();
         HeldMove(control, TabCentre(control, 1));
     }},
    {"DoubleClickOnDblClick",
     [](Scene& s) {
         TRzPageControl& control = Pages(s);
         control.OnDblClick = s.Deleter();
         Send(control, QEvent::MouseButtonDblClick, TabCentre(control, 0), Qt::LeftButton,
              Qt::LeftButton);
     }},
    {"DoubleClickOnMouseDown",
     [](Scene& s) {
         TRzPageControl& control = Pages(s);
         control.OnMouseDown = s.Deleter();
         Send(control, QEvent::MouseButtonDblClick, TabCentre(control, 1), Qt::LeftButton,
              Qt::LeftButton);
     }},
    // Closing tabs.
    {"CloseButtonOnCloseAllowed", [](Scene& s) { CloseTab(s, Pages(s), false, true); }},
    {"CloseButtonOnCloseRefused", [](Scene& s) { CloseTab(s, Pages(s), false, false); }},
    {"ActiveTabCloseButtonOnCloseAllowed", [](Scene& s) { CloseTab(s, Pages(s), true, true); }},
    {"ActiveTabCloseButtonOnCloseRefused", [](Scene& s) { CloseTab(s, Pages(s), true, false); }},
    {"CloseButtonOnPageChange",
     [](Scene& s) {
         TRzPageControl& control = Pages(s);
         control.OnClose = [](QObject*, bool& allowClose) { allowClose = true; };
         control.OnPageChange = s.Deleter();
         control.SetShowCloseButton(true);
         control.UpdateLayout();
         control.PaintToImage();
         Click(*control.CloseButton(), Middle(*control.CloseButton()));
     }},
    {"LastTabOnCloseDeletesThePageControl",
     [](Scene& s) { CloseTab(s, Pages(s, 1), false, true); }},
    // Scrolling and dragging tabs.
    {"ScrollerClickOnScrolledTabs",
     [](Scene& s) {
         TRzPageControl& control = Pages(s, 12);
         control.resize(200, 160);
         control.UpdateLayout();
         control.PaintToImage();
         ASSERT_TRUE(control.ScrollingNeeded());
         control.OnScrolledTabs = s.Deleter();
         TRzTabScroller& scroller = *control.Scroller();
         Click(scroller, QPoint(scroller.width() * 3 / 4, scroller.height() / 2));
     }},
    {"TabDragOnDragOverSecondCall",
     [](Scene& s) {
         TRzPageControl& control = Pages(s);
         int calls = 0;
         control.OnDragOver = [&s, &calls](QObject*, QWidget*, int, int, platform::TDragState,
                                           bool&) {
             if (++calls == 2)
                 s.Delete();
         };
         DragTab(s, control, 1, 2, false);
     }},
    {"TabDropOnTabOrderChange",
     [](Scene& s) {
         TRzPageControl& control = Pages(s);
         control.OnDragOver = [](QObject*, QWidget*, int, int, platform::TDragState, bool&) {};
         control.OnTabOrderChange = s.Deleter();
         DragTab(s, control, 2, 0, true);
     }},
    // Docked windows on pages.
    {"DockedTabPressOnStartDock",
     [](Scene& s) {
         TRzPageControl& control = DockedPages(s);
         control.OnStartDock = s.Deleter();
         PressTab(s, 3);
     }},
    {"DockedTabDoubleClickOnUnDock",
     [](Scene& s) {
         TRzPageControl& control = DockedPages(s);
         control.OnUnDock = s.Deleter();
         Send(control, QEvent::MouseButtonDblClick, TabCentre(control, 3), Qt::LeftButton,
              Qt::LeftButton);
     }},
    {"DockedTabDropOutsideOnUnDock",
     [](Scene& s) {
         TRzPageControl& control = DockedPages(s);
         control.OnUnDock = s.Deleter();
         Press(control, TabCentre(control, 3));
         HeldMove(control, TabCentre(control, 3) + QPoint(1, 0));
         HeldMove(s.window, QPoint(450, 200));
         Release(s.window, QPoint(450, 200));
     }},
    {"DockDragOnGetSiteInfo",
     [](Scene& s) {
         TRzPageControl& host = DockedPages(s);
         TRzPageControl& site = SecondSite(s);
         site.OnGetSiteInfo = s.Deleter();
         DragDockedWindowOver(host, site);
         platform::CancelDrag();
     }},
    {"DockDragOnGetSiteInfoDeletesTheHost",
     [](Scene& s) {
         TRzPageControl& host = DockedPages(s);
         TRzPageControl& site = SecondSite(s);
         s.control = &host;
         site.OnGetSiteInfo = s.Deleter();
         DragDockedWindowOver(host, site);
         platform::CancelDrag();
     }},
    {"DockDragOnDockOverDeletesTheWindow",
     [](Scene& s) {
         // Deleted as it enters; it leaves the site as it goes.
         TRzPageControl& host = DockedPages(s);
         TRzPageControl& site = SecondSite(s);
         s.control = DockedTool(host);
         site.OnDockOver = [&s](QObject*, TDragDockObject&, int, int, platform::TDragState state,
                                bool&) {
             if (state == platform::dsDragEnter)
                 s.Delete();
         };
         DragDockedWindowOver(host, site);
         platform::CancelDrag();
     }},
    {"DockDragOnDockOver",
     [](Scene& s) {
         TRzPageControl& host = DockedPages(s);
         SecondSite(s).OnDockOver = s.Deleter();
         DragDockedWindowOver(host, static_cast<TRzPageControl&>(*s.control));
         platform::CancelDrag();
     }},
    {"DockDragLeaveOnDockOverDeletesTheNextSite",
     [](Scene& s) {
         TRzPageControl& host = DockedPages(s);
         TRzPageControl& site = SecondSite(s);
         auto* panel = new TRzCustomPanel(&s.window);
         panel->setGeometry(20, 385, 400, 30);
         panel->SetDockSite(true);
         panel->show();
         s.control = panel;
         site.OnDockOver = [&s](QObject*, TDragDockObject&, int, int, platform::TDragState state,
                                bool&) {
             if (state == platform::dsDragLeave)
                 s.Delete();
         };
         DragDockedWindowOver(host, site);
         HeldMove(*panel, Middle(*panel));
         platform::CancelDrag();
     }},
    {"DockDropOnDockDrop",
     [](Scene& s) {
         TRzPageControl& host = DockedPages(s);
         TRzPageControl& site = SecondSite(s);
         site.OnDockDrop = s.Deleter();
         DragDockedWindowOver(host, site);
         Release(site, Middle(site));
     }},
    {"DockDropOnEndDock",
     [](Scene& s) {
         TRzPageControl& host = DockedPages(s);
         TRzPageControl& site = SecondSite(s);
         s.control = &host;
         host.OnEndDock = s.Deleter();
         DragDockedWindowOver(host, site);
         Release(site, Middle(site));
     }},
    {"DockedWindowDestroyedDuringItsDragOnEndDock",
     [](Scene& s) {
         // The window is still on its page as it is destroyed: deleting the control then would
         // delete it a second time.
         TRzPageControl& host = DockedPages(s);
         TRzPageControl& site = SecondSite(s);
         s.control = &host;
         host.OnEndDock = s.Deleter();
         DragDockedWindowOver(host, site);
         delete DockedTool(host);
         EXPECT_TRUE(test::ProcessEventsUntil([&] { return s.control.isNull(); }));
     }},
    {"DockedTabPressOnStartDockDeletesTheWindow",
     [](Scene& s) {
         TRzPageControl& control = DockedPages(s);
         s.control = DockedTool(control);
         control.OnStartDock = s.Deleter();
         Press(control, TabCentre(control, 3));
         EXPECT_EQ(platform::DragSource(), nullptr);
     }},
    // A window docked elsewhere taken by code: its old site lets it go first.
    {"DockClientOnUnDockDeletesTheWindow",
     [](Scene& s) {
         TRzPageControl& host = DockedPages(s);
         TRzPageControl& site = SecondSite(s);
         QWidget* tool = DockedTool(host);
         s.control = tool;
         host.OnUnDock = s.Deleter();
         EXPECT_EQ(site.DockClient(tool), nullptr);
         EXPECT_EQ(host.PageCount(), 3);
     }},
    {"DockClientOnUnDockDeletesTheNewSite",
     [](Scene& s) {
         TRzPageControl& host = DockedPages(s);
         QWidget* tool = DockedTool(host);
         host.OnUnDock = s.Deleter();
         SecondSite(s).DockClient(tool);
         EXPECT_EQ(host.HostingPage(tool), host.PageAt(3));
     }},
    {"DockClientOnChange",
     [](Scene& s) {
         TRzPageControl& host = DockedPages(s);
         TRzPageControl& site = SecondSite(s);
         site.OnChange = s.Deleter();
         EXPECT_EQ(site.DockClient(DockedTool(host)), nullptr);
     }},
    {"DockClientOnChangeDeletesTheOldSite",
     [](Scene& s) {
         TRzPageControl& host = DockedPages(s);
         TRzPageControl& site = SecondSite(s);
         s.control = &host;
         site.OnChange = s.Deleter();
         QWidget* tool = DockedTool(host);
         EXPECT_NE(site.DockClient(tool), nullptr);
     }},
    {"DockClientOnChangeDeletesTheOldPanel",
     [](Scene& s) {
         auto* panel = new TRzCustomPanel(&s.window);
         panel->SetDockSite(true);
         auto* tool = new QWidget;
         tool->show();
         panel->DockClient(tool);
         TRzPageControl& site = SecondSite(s);
         s.control = panel;
         site.OnChange = s.Deleter();
         EXPECT_NE(site.DockClient(tool), nullptr);
     }},
    {"DockDropOnChange",
     [](Scene& s) {
         // The second site selects the dropped window's new page; the first hears the drag's
         // end with no site, the one the window went to being gone.
         TRzPageControl& host = DockedPages(s);
         TRzPageControl& site = SecondSite(s);
         site.OnChange = s.Deleter();
         QWidget* ended = &host;
         host.OnEndDock = [&ended](QObject*, QWidget* target, int, int) { ended = target; };
         DragDockedWindowOver(host, site);
         Release(site, Middle(site));
         EXPECT_EQ(ended, nullptr);
     }},
    // The slider.
    {"SliderThumbDragOnChange",
     [](Scene& s) {
         TRxSlider& slider = Slider(s);
         slider.OnChange = s.Deleter();
         const int y = 12;
         Press(slider, QPoint(slider.ThumbRect().Left + 4, y));
         HeldMove(slider, QPoint(slider.ValueToPixel(57) + 4, y));
     }},
    {"SliderThumbReleaseOnChanged",
     [](Scene& s) {
         TRxSlider& slider = Slider(s);
         slider.OnChanged = s.Deleter();
         Click(slider, QPoint(slider.ThumbRect().Left + 4, 12));
     }},
    {"SliderRulerClickOnChange",
     [](Scene& s) {
         TRxSlider& slider = Slider(s);
         slider.OnChange = s.Deleter();
         Press(slider, QPoint(slider.ValueToPixel(30) + 4, 8));
     }},
    {"SliderRulerReleaseOnChanged",
     [](Scene& s) {
         TRxSlider& slider = Slider(s);
         slider.OnChanged = s.Deleter();
         Click(slider, QPoint(slider.ValueToPixel(30) + 4, 8));
     }},
    {"SliderKeyOnChange",
     [](Scene& s) {
         TRxSlider& slider = Slider(s);
         slider.OnChange = s.Deleter();
         Key(slider, Qt::Key_Right);
     }},
    {"SliderKeyDuringThumbDragOnChange",
     [](Scene& s) {
         TRxSlider& slider = Slider(s);
         slider.SetMaxValue(100000);
         slider.resize(400, 24);
         Press(slider, QPoint(slider.ThumbRect().Left + 4, 12));
         HeldMove(slider, QPoint(slider.ValueToPixel(10554) + 4, 12));
         slider.OnChange = s.Deleter();
         Key(slider, Qt::Key_Right);
     }},
    // The path bar and the panel.
    {"PathBarMoveOnMouseOverItem",
     [](Scene& s) {
         TRzPathBar& bar = PathBar(s);
         bar.OnMouseOverItem = s.Deleter();
         Send(bar, QEvent::MouseMove, ItemPoint(bar, 0), Qt::NoButton, Qt::NoButton);
     }},
    {"PathBarLeaveOnMouseOverItem",
     [](Scene& s) {
         TRzPathBar& bar = PathBar(s);
         bar.OnMouseOverItem = s.Deleter();
         QEvent leave(QEvent::Leave);
         QApplication::sendEvent(&bar, &leave);
     }},
    {"PathBarLeaveOnMouseLeave",
     [](Scene& s) {
         TRzPathBar& bar = PathBar(s);
         bar.OnMouseLeave = s.Deleter();
         QEvent leave(QEvent::Leave);
         QApplication::sendEvent(&bar, &leave);
     }},
    {"PathBarDragMoveOnDragOver",
     [](Scene& s) {
         TRzPathBar& bar = PathBar(s);
         bar.setAcceptDrops(true);
         bar.OnDragOver = [&s](QObject*, QDragMoveEvent* event) {
             event->accept();
             s.Delete();
         };
         QMimeData data;
         QDragEnterEvent enter(ItemPoint(bar, 1), Qt::CopyAction, &data, Qt::LeftButton,
                               Qt::NoModifier);
         QApplication::sendEvent(&bar, &enter);
     }},
    {"PathBarContextMenuOnItemPopupMenu",
     [](Scene& s) {
         TRzPathBar& bar = PathBar(s);
         bar.OnItemPopupMenu = s.Deleter();
         const QPoint at = ItemPoint(bar, 1);
         Press(bar, at, Qt::RightButton);
         QContextMenuEvent context(QContextMenuEvent::Mouse, at, bar.mapToGlobal(at));
         QApplication::sendEvent(&bar, &context);
     }},
    {"PanelCloseCrossOnUnDock",
     [](Scene& s) {
         TRzCustomPanel& panel = DockedPanel(s);
         panel.OnUnDock = s.Deleter();
         const TRect close = panel.DockManager()->CloseGlyphRect(panel.DockRect(DockedTool(panel)));
         Press(panel, QPoint(close.Left + 6, close.Top + 5));
     }},
    {"PanelGrabberPressOnStartDock",
     [](Scene& s) {
         TRzCustomPanel& panel = DockedPanel(s);
         panel.OnStartDock = s.Deleter();
         Press(panel, OnGrabber(panel));
         EXPECT_EQ(platform::DragSource(), nullptr);
     }},
    {"PanelGrabberDropOutsideOnUnDock",
     [](Scene& s) {
         TRzCustomPanel& panel = DockedPanel(s);
         panel.OnUnDock = s.Deleter();
         Press(panel, OnGrabber(panel));
         HeldMove(panel, OnGrabber(panel) + QPoint(1, 0));
         HeldMove(s.window, QPoint(400, 200));
         Release(s.window, QPoint(400, 200));
     }},
    {"PanelGrabberPressOnStartDockDeletesTheWindow",
     [](Scene& s) {
         TRzCustomPanel& panel = DockedPanel(s);
         s.control = DockedTool(panel);
         panel.OnStartDock = s.Deleter();
         Press(panel, OnGrabber(panel));
         EXPECT_EQ(platform::DragSource(), nullptr);
     }},
};

class HandlerDeletesControl : public testing::TestWithParam<Row> {};

} // namespace

TEST_P(HandlerDeletesControl, NothingOfTheControlIsTouchedAfterwards) {
    Scene s;
    GetParam().act(s);
    EXPECT_EQ(s.deletions, 1);
    EXPECT_TRUE(s.control.isNull());
}

INSTANTIATE_TEST_SUITE_P(Rows, HandlerDeletesControl, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });
