// The page control: the order of events for clicks and for code, refusal, keys, the page
// list and its errors, closing, set-up without events, colours, resources and docking.
#include "controls/RzPanel.h"
#include "controls/TabFixtures.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace controls;
using namespace tabtest;

namespace {

// A shown page control with three captioned pages and every event written to a log.
struct LoggedPages {
    std::vector<std::string> log; // outlives the window, whose pages log as they go
    // OnChanging copies this into its answer on each call, so a test can flip it between two
    // actions to refuse tab changes without replacing the handler.
    bool allow = true;
    Backdrop window;
    TRzPageControl* control;
    std::vector<TRzTabSheet*> pages;

    // Builds count pages, logged as p0, p1 and so on. The handlers capture this, so the object
    // must stay where it was built and not be copied. count must be at least 1, because pages[0]
    // is made active without a check.
    explicit LoggedPages(int count = 3) {
        window.resize(400, 300);
        control = new TRzPageControl(&window);
        control->setGeometry(0, 0, 400, 300);
        for (int i = 0; i < count; ++i) {
            auto* page = new TRzTabSheet(control);
            page->SetCaption("Page " + std::to_string(i));
            const std::string name = "p" + std::to_string(i);
            // The name is captured by value, since the loop's string ends with its pass while the
            // handler lives as long as the page.
            page->OnShow = [this, name](QObject*) { log.push_back("show " + name); };
            page->OnHide = [this, name](QObject*) { log.push_back("hide " + name); };
            pages.push_back(page);
        }
        control->SetActivePage(pages[0]);
        window.show();
        control->UpdateLayout();
        control->OnMouseDown = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
            log.push_back("mousedown");
        };
        control->OnChanging = [this](QObject*, int index, bool& allowChange) {
            log.push_back("changing " + std::to_string(index));
            allowChange = allow;
        };
        control->OnChange = [this](QObject*) { log.push_back("change"); };
        control->OnPageChange = [this](QObject*) { log.push_back("pagechange"); };
        control->OnTabClick = [this](QObject*) { log.push_back("tabclick"); };
        // The page handlers were already attached when page 0 was activated and the window shown,
        // so the log may hold entries from the set-up. Clearing it lets a test compare the whole
        // log with what its own actions caused.
        log.clear();
    }
    // The rectangle is read on each call, so the point follows tabs that have moved. The index
    // counts tabs, which differ from pages once a tab is hidden.
    QPoint TabCentre(int index) const { return Centre(control->TabDisplayRect(index)); }
};

using Log = std::vector<std::string>;

} // namespace

TEST(PageControl, ClickSelectsOnThePressInTheGivenOrder) {
    LoggedPages p;
    Mouse(*p.control, QEvent::MouseButtonPress, p.TabCentre(1));
    // The question comes before any page moves. Then the new page shows before the old one hides,
    // and the tab click closes the sequence.
    EXPECT_EQ(p.log, (Log{"mousedown", "changing 1", "show p1", "hide p0", "change", "pagechange",
                          "tabclick"}));
    EXPECT_EQ(p.control->ActivePage(), p.pages[1]);
    EXPECT_EQ(p.control->TabIndex(), 1);
    EXPECT_FALSE(p.control->hasFocus()); // an unselected tab does not take focus
    EXPECT_TRUE(p.pages[1]->isVisible());
    EXPECT_FALSE(p.pages[0]->isVisible());
}

TEST(PageControl, RefusalKeepsTheTabAndThePage) {
    LoggedPages p;
    p.allow = false;
    Mouse(*p.control, QEvent::MouseButtonPress, p.TabCentre(2));
    // A refused click ends at the question: no page is shown and not even the tab click is fired.
    EXPECT_EQ(p.log, (Log{"mousedown", "changing 2"}));
    EXPECT_EQ(p.control->TabIndex(), 0);
    EXPECT_EQ(p.control->ActivePage(), p.pages[0]);

    // From code the refused page has been made visible, behind the active one.
    p.log.clear();
    p.control->SetActivePage(p.pages[2]);
    // A click asks first and shows afterwards, while SetActivePage shows first and asks
    // afterwards. That is why a refusal leaves a trace here and none after the click above.
    EXPECT_EQ(p.log, (Log{"show p2", "changing 2"}));
    EXPECT_EQ(p.control->ActivePage(), p.pages[0]);
    EXPECT_TRUE(p.pages[2]->isVisible());
}

TEST(PageControl, ActivePageFromCodeShowsTheNewPageFirst) {
    LoggedPages p;
    p.control->SetActivePage(p.pages[2]);
    // Compared with a click, the show comes before the question, and there is neither a mouse
    // event nor a tab click.
    EXPECT_EQ(p.log, (Log{"show p2", "changing 2", "hide p0", "change", "pagechange"}));
    p.log.clear();
    p.control->SetActivePage(p.pages[2]); // already active
    EXPECT_TRUE(p.log.empty());

    // This control writes to a log of its own, so the empty check below speaks for p alone.
    LoggedPages other(1);
    p.control->SetActivePage(other.pages[0]); // a page of another control is ignored
    EXPECT_EQ(p.control->ActivePage(), p.pages[2]);
    EXPECT_TRUE(p.log.empty());
}

TEST(PageControl, HiddenTabsAreNotCountedAndTheirPagesShowWithoutATab) {
    LoggedPages p;
    p.pages[1]->SetTabVisible(false);
    EXPECT_EQ(p.control->TabCount(), 2);
    // Hiding tab 1 closes the gap: page 0 keeps tab 0, page 2 moves from tab 2 to tab 1, and the
    // hidden page answers -1.
    EXPECT_EQ(p.pages[0]->TabIndex(), 0);
    EXPECT_EQ(p.pages[1]->TabIndex(), -1);
    EXPECT_EQ(p.pages[2]->TabIndex(), 1);
    p.log.clear();
    p.control->SetActivePage(p.pages[1]);
    // With no tab to select, neither changing nor change is fired. The page events still come,
    // because the active page did change.
    EXPECT_EQ(p.log, (Log{"show p1", "hide p0", "pagechange"}));
    EXPECT_EQ(p.control->TabIndex(), -1);
    EXPECT_EQ(p.control->ActivePage(), p.pages[1]);
}

TEST(PageControl, ReorderingTabsReindexesWithoutAskingOnChanging) {
    LoggedPages p;
    p.control->SetActivePage(p.pages[2]);
    p.log.clear();
    p.allow = false; // would leave the index on another page's tab if it were asked
    p.pages[0]->SetTabVisible(false);
    // Page 2 was on tab 2. With tab 0 gone, page 1 takes tab 0 and page 2 takes tab 1, so the
    // index drops although the page stays the same.
    EXPECT_EQ(p.control->TabIndex(), 1);
    EXPECT_EQ(p.control->ActivePage(), p.pages[2]);
    // The new index is reported, but no page shows or hides, and the refusal set above is never
    // consulted.
    EXPECT_EQ(p.log, (Log{"change", "pagechange"}));
}

TEST(PageControl, KeysMoveBetweenSelectableTabsAndWrap) {
    LoggedPages p(4);
    p.pages[1]->SetTabEnabled(false);
    struct Step {
        int key;
        int expected;
    };
    // Right on the last tab wraps to 0; the disabled tab 1 is skipped both ways.
    const Step steps[] = {{Qt::Key_Right, 2}, {Qt::Key_Right, 3}, {Qt::Key_Right, 0},
                          {Qt::Key_Left, 3},  {Qt::Key_Home, 0},  {Qt::Key_Down, 2},
                          {Qt::Key_Up, 0},    {Qt::Key_End, 3}};
    // Each step starts on the tab where the last one ended, so the order of the table matters.
    // Down moves like Right, from 0 over the disabled tab to 2, and Up like Left, from 2 back to
    // 0.
    for (const Step& s : steps) {
        Key(*p.control, s.key);
        EXPECT_EQ(p.control->TabIndex(), s.expected) << "key " << s.key;
        // Tab and page numbers agree here because a disabled tab, unlike a hidden one, keeps its
        // place in the count.
        EXPECT_EQ(p.control->ActivePage(), p.pages[size_t(s.expected)]);
    }
    // A key step asks once and then fires the tab click.
    p.log.clear();
    // The End key above left the selection on tab 3, so Left asks about tab 2.
    Key(*p.control, Qt::Key_Left);
    EXPECT_EQ(p.log, (Log{"changing 2", "show p2", "hide p3", "change", "pagechange", "tabclick"}));
    // When every other tab is refused the selection stays.
    p.allow = false;
    // OnChanging now says no to each tab offered, so the search has to stop by itself. Without a
    // limit it would go round and this call would not return.
    Key(*p.control, Qt::Key_Right);
    EXPECT_EQ(p.control->TabIndex(), 2);
}

TEST(PageControl, CtrlTabCyclesPagesFromAControlInsideAPage) {
    LoggedPages p;
    p.pages[1]->SetTabVisible(false);
    auto* edit = new QLineEdit(p.pages[0]);
    // The key goes to an edit inside page 0, not to the control, so the control has to pick up
    // keys sent to widgets within its pages.
    Key(*edit, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(p.control->ActivePage(), p.pages[2]); // the hidden tab's page is skipped
    Key(*p.control, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(p.control->ActivePage(), p.pages[0]); // wraps from the last
    // Qt delivers Ctrl+Shift+Tab as Backtab.
    Key(*edit, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    // Backwards from the first page wraps to the last, and page 1 is passed over in this direction
    // too.
    EXPECT_EQ(p.control->ActivePage(), p.pages[2]);

    // Outside the control the keys are left alone.
    QLineEdit outside(&p.window);
    Key(outside, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(p.control->ActivePage(), p.pages[2]);
}

TEST(PageControl, AcceleratorSelectsAnEnabledVisibleTab) {
    LoggedPages p;
    p.pages[1]->SetCaption("&Video");
    p.pages[2]->SetCaption("&Audio");
    p.pages[2]->SetTabEnabled(false);
    // The edit is a child of the window and not of the control, so the accelerator has to work
    // from outside the pages.
    auto* edit = new QLineEdit(&p.window);
    edit->show();
    p.window.activateWindow();
    // Activation arrives through the event loop, so it is waited for. Where no window becomes
    // active the test is skipped and not failed.
    if (!test::ProcessEventsUntil([&] { return p.window.isActiveWindow(); },
                                  std::chrono::seconds(2)))
        GTEST_SKIP() << "no active window on this platform";
    Key(*edit, Qt::Key_A, Qt::AltModifier); // a disabled tab's key is passed on
    EXPECT_EQ(p.control->TabIndex(), 0);
    Key(*edit, Qt::Key_V, Qt::AltModifier);
    // An accelerator moves the focus to the control, whereas a click on an unselected tab does
    // not.
    EXPECT_TRUE(p.control->hasFocus());
    EXPECT_EQ(p.control->TabIndex(), 1);
    EXPECT_EQ(p.log.back(), "tabclick");
}

TEST(PageControl, PageListErrorsUseTheirTexts) {
    LoggedPages p;
    // With three pages the range is 0 to 2, so the cases sit just past each end of it.
    const struct {
        int index;
        const char* text;
    } cases[] = {{3, "3 is an invalid PageIndex value. PageIndex must be between 0 and 2"},
                 {-1, "-1 is an invalid PageIndex value. PageIndex must be between 0 and 2"}};
    for (const auto& k : cases) {
        try {
            p.pages[0]->SetPageIndex(k.index);
            ADD_FAILURE() << k.index;
        } catch (const ERzTabControlError& e) {
            EXPECT_STREQ(e.what(), k.text);
        }
        // The failed call must leave the page where it was, so the second case starts from the
        // same order as the first.
        EXPECT_EQ(p.pages[0]->PageIndex(), 0);
    }
    try {
        p.pages[1]->SetVisible(true);
        ADD_FAILURE();
    } catch (const ERzTabControlError& e) {
        EXPECT_STREQ(e.what(), "You cannot change the Visible property of a page");
    }
    EXPECT_FALSE(p.pages[1]->isVisible());

    // Both start at -1, which is no page index, so a handler that is not called shows up as a
    // failure.
    int oldIndex = -1, newIndex = -1;
    p.control->OnTabOrderChange = [&](QObject*, int from, int to) {
        oldIndex = from;
        newIndex = to;
    };
    // The order goes from 0, 1, 2 to 2, 0, 1. Page 0 is still active and is now the second in the
    // row.
    p.pages[2]->SetPageIndex(0);
    EXPECT_EQ(oldIndex, 2);
    EXPECT_EQ(newIndex, 0);
    EXPECT_EQ(p.control->PageAt(0), p.pages[2]);
    EXPECT_EQ(p.control->Tabs().Items(0).Caption, "Page 2");
    EXPECT_EQ(p.control->TabIndex(), 1); // the active page's tab moved with it
}

TEST(PageControl, ClosingTheActiveTabSelectsItsNeighbour) {
    LoggedPages p;
    p.control->CloseRequest(); // OnClose not assigned: nothing closes
    EXPECT_EQ(p.control->PageCount(), 3);
    p.control->OnClose = [](QObject*, bool& allowClose) { allowClose = true; };
    p.control->CloseRequest();
    // An assertion, because the checks that follow make sense only if exactly one page went. Page
    // 1 has slid into the first place, so its tab index is 0. The pages vector is not updated by
    // closing, so its numbers no longer match the control's.
    ASSERT_EQ(p.control->PageCount(), 2);
    EXPECT_EQ(p.control->ActivePage(), p.pages[1]);
    EXPECT_EQ(p.control->TabIndex(), 0);

    p.control->SetActivePage(p.pages[2]);
    // Page 2 is the last in the row and has no neighbour to its right, so the selection goes left
    // to page 1.
    p.control->CloseRequest();
    EXPECT_EQ(p.control->ActivePage(), p.pages[1]);
    p.control->CloseRequest();
    EXPECT_EQ(p.control->ActivePage(), nullptr);
    EXPECT_EQ(p.control->TabIndex(), -1);
}

TEST(PageControl, SettingUpByCodeFiresNoEvents) {
    std::vector<std::string> log;
    Backdrop window;
    auto* control = new TRzPageControl(&window);
    // The handlers are attached before the pages are made, so an event let through during the
    // set-up would be logged.
    control->OnChanging = [&](QObject*, int, bool&) { log.push_back("changing"); };
    control->OnChange = [&](QObject*) { log.push_back("change"); };
    control->OnPageChange = [&](QObject*) { log.push_back("pagechange"); };
    control->BeginSetup();
    auto* first = new TRzTabSheet(control);
    auto* second = new TRzTabSheet(control);
    control->SetActivePage(second);
    // Called after SetActivePage, and it is this page that is active once the set-up ends.
    control->SetActivePageDefault(first);
    control->EndSetup();
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_EQ(control->ActivePage(), first);
    EXPECT_EQ(control->TabIndex(), 0);
    // The window is never shown, so isVisible would be false for both pages. isVisibleTo asks
    // whether a page would show if the control did.
    EXPECT_FALSE(second->isVisibleTo(control));
    EXPECT_TRUE(first->isVisibleTo(control));
}

TEST(PageControl, PageColoursTurnColouredTabsOn) {
    LoggedPages p;
    p.control->SetColor(platform::RGB(200, 200, 200));
    EXPECT_FALSE(p.control->UseColoredTabs());
    EXPECT_EQ(p.pages[1]->Color(), platform::RGB(200, 200, 200)); // pages follow the control
    p.pages[1]->SetColor(platform::RGB(10, 20, 30));
    // One page with a colour other than the control's is enough. Giving the control itself a new
    // colour above did not switch this on.
    EXPECT_TRUE(p.control->UseColoredTabs());
    EXPECT_EQ(p.control->Tabs().Items(1).Color, platform::RGB(10, 20, 30));
    p.control->SetUseColoredTabs(false); // resets every page to the control's colour
    EXPECT_EQ(p.pages[1]->Color(), platform::RGB(200, 200, 200));
}

TEST(PageControl, SavingResourcesLetsHiddenPagesWindowsGo) {
    LoggedPages p;
    // Asking for the handle makes the native window, so each page has one to lose when saving is
    // turned on.
    for (TRzTabSheet* page : p.pages)
        page->Handle();
    p.control->SetSaveResources(true);
    EXPECT_TRUE(p.pages[0]->HandleAllocated());
    EXPECT_FALSE(p.pages[1]->HandleAllocated());
    // Page 1 gets its window back before it is activated, and page 0, now hidden, loses its own on
    // the switch.
    p.pages[1]->Handle();
    p.control->SetActivePage(p.pages[1]);
    EXPECT_FALSE(p.pages[0]->HandleAllocated());
    EXPECT_TRUE(p.pages[1]->HandleAllocated());
    EXPECT_NE(p.pages[0]->Handle(), WId(0)); // made again on request
}

TEST(PageControl, DockedWindowsGetPagesOfTheirOwn) {
    LoggedPages p;
    auto* tool = new QWidget;
    tool->setWindowTitle("Tools");
    tool->show();
    EXPECT_EQ(p.control->DockClient(tool), nullptr); // not a dock site
    p.control->SetDockSite(true);
    TRzTabSheet* page = p.control->DockClient(tool);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Caption(), "Tools");
    EXPECT_EQ(p.control->ActivePage(), page);
    EXPECT_EQ(tool->parentWidget(), page);
    tool->setWindowTitle("Tools\nmore");
    // The new title has a line break, and the caption does not take it over whole: it still reads
    // as the first line.
    EXPECT_EQ(page->Caption(), "Tools");
    tool->hide();
    // The page's tab follows the docked window, so hiding the window takes the tab away while the
    // page stays in the list.
    EXPECT_FALSE(page->TabVisible());
    tool->show();
    p.control->UndockClient(tool);
    // The page made for the window goes with it, which brings the count from 4 back to 3.
    EXPECT_EQ(p.control->PageCount(), 3);
    EXPECT_TRUE(tool->isWindow());
    EXPECT_NE(p.control->ActivePage(), nullptr);
    delete tool;
}

TEST(PageControl, ShowingAControlOnAPageMakesThatPageActive) {
    // An outer control whose second page holds an inner control with a line edit on its
    // second page.
    LoggedPages outer(2);
    auto* inner = new TRzPageControl(outer.pages[1]);
    auto* first = new TRzTabSheet(inner);
    auto* second = new TRzTabSheet(inner);
    inner->SetActivePage(first);
    auto* edit = new QLineEdit(second);
    // Both controls start on their first page. The call works outwards from the edit: it activates
    // the inner page and then the outer page that holds the inner control.
    second->ShowControl(edit);
    EXPECT_EQ(inner->ActivePage(), second);
    EXPECT_EQ(outer.control->ActivePage(), outer.pages[1]);
    // A control that is no page of its own is left to the enclosing controls.
    outer.control->SetActivePage(outer.pages[0]);
    inner->ShowControl(edit);
    EXPECT_EQ(outer.control->ActivePage(), outer.pages[1]);
    LoggedPages other(1);
    // This page belongs to another control, so the outer one finds nothing to activate and keeps
    // its page.
    outer.control->ShowControl(other.pages[0]);
    EXPECT_EQ(outer.control->ActivePage(), outer.pages[1]);
}

TEST(PageControl, ASiteRefusesToDockItselfOrAWindowAroundIt) {
    // A page control docked in an outer one hosts a window that holds an inner page control
    // and a panel, all three dock sites.
    std::vector<std::string> log;
    Backdrop window;
    window.resize(400, 300);
    auto* outer = new TRzPageControl(&window);
    outer->setGeometry(0, 0, 400, 300);
    outer->SetDockSite(true);
    auto* tool = new QWidget;
    auto* layout = new QVBoxLayout(tool);
    auto* inner = new TRzPageControl;
    auto* panel = new TRzCustomPanel;
    // Adding a widget to the layout makes tool its parent, so inner and panel are freed along with
    // tool.
    layout->addWidget(inner);
    layout->addWidget(panel);
    inner->SetDockSite(true);
    panel->SetDockSite(true);
    tool->show();
    outer->DockClient(tool);
    window.show();
    outer->OnUnDock = [&](QObject*, QWidget*, QWidget*, bool&) { log.push_back("undock"); };
    TRzTabSheet* toolPage = outer->HostingPage(tool);

    // From the inside out, inner and panel lie in tool, tool in a page of outer, and outer in
    // window. Docking one of these into itself or into something it contains would close the
    // parent chain into a ring.
    const struct {
        const char* what;
        std::function<void()> dock;
        QWidget* window;
    } cases[] = {
        {"a page control itself", [&] { EXPECT_EQ(inner->DockClient(inner), nullptr); }, inner},
        {"the docked window around a page control",
         [&] { EXPECT_EQ(inner->DockClient(tool), nullptr); }, tool},
        {"the window around a page control",
         [&] { EXPECT_EQ(outer->DockClient(&window), nullptr); }, &window},
        {"a panel itself", [&] { panel->DockClient(panel); }, panel},
        {"the docked window around a panel", [&] { panel->DockClient(tool); }, tool},
        {"the window around a panel", [&] { panel->DockClient(&window); }, &window},
    };
    for (const auto& k : cases) {
        // Read before the attempt and compared after it. The cases share the same widgets, so each
        // one has to leave the parents, the pages and the docked clients untouched for the next to
        // mean anything.
        QWidget* parent = k.window->parentWidget();
        k.dock();
        EXPECT_EQ(k.window->parentWidget(), parent) << k.what;
        EXPECT_EQ(outer->HostingPage(tool), toolPage) << k.what;
        EXPECT_EQ(outer->PageCount(), 1) << k.what;
        EXPECT_EQ(inner->PageCount(), 0) << k.what;
        EXPECT_TRUE(panel->DockClients().empty()) << k.what;
        EXPECT_TRUE(log.empty()) << k.what;
    }
}
