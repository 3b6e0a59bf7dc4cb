// The tab control's selection rules, reselection after layout, property couplings, the hit
// test where tabs overlap, and per-tab hints.
#include "controls/TabFixtures.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace controls;
using namespace tabtest;

namespace {

// A tab control with captioned tabs whose selection events go to a log.
struct Tabs {
    std::vector<std::string> log;
    QWidget parent;
    TRzCustomTabControl* control;
    bool allow = true;

    explicit Tabs(int count) {
        control = new TRzCustomTabControl(&parent);
        control->resize(400, 100);
        for (int i = 0; i < count; ++i) {
            auto tab = std::make_unique<TRzTabData>();
            tab->Caption = "Tab " + std::to_string(i);
            tab->Hint = "hint " + std::to_string(i);
            control->Tabs().Add(std::move(tab));
        }
        control->TabsChanged();
        control->OnChanging = [this](QObject*, int index, bool& allowChange) {
            log.push_back("changing " + std::to_string(index));
            allowChange = allow;
        };
        control->OnChange = [this](QObject*) { log.push_back("change"); };
        control->OnPageChange = [this](QObject*) { log.push_back("pagechange"); };
        control->OnTabClick = [this](QObject*) { log.push_back("tabclick"); };
    }
    TRzTabData& Tab(int i) { return control->Tabs().Items(i); }
};

using Log = std::vector<std::string>;

} // namespace

TEST(TabSelection, AssignmentsFromCode) {
    const struct {
        const char* what;
        int start;
        int value;
        bool disableTarget;
        int expected;
        Log log;
    } cases[] = {
        {"out of range", 1, 5, false, -1, {}},
        {"negative", 1, -3, false, -1, {}},
        {"another tab", 0, 2, false, 2, {"changing 2", "change", "pagechange"}},
        {"the same tab", 1, 1, false, 1, {}},
        {"a disabled tab", 0, 2, true, 0, {}},
    };
    for (const auto& k : cases) {
        Tabs t(3);
        t.control->SetTabIndex(k.start);
        t.log.clear();
        t.Tab(2).Enabled = !k.disableTarget;
        t.control->SetTabIndex(k.value);
        EXPECT_EQ(t.control->TabIndex(), k.expected) << k.what;
        EXPECT_EQ(t.log, k.log) << k.what;
    }
    Tabs refused(3);
    refused.allow = false;
    refused.control->SetTabIndex(1);
    EXPECT_EQ(refused.control->TabIndex(), -1);
    EXPECT_EQ(refused.log, (Log{"changing 1"}));
}

TEST(TabSelection, ReselectionAfterLayout) {
    // Disabling the selected tab moves the selection to the next selectable one after it.
    Tabs t(4);
    t.control->SetTabIndex(1);
    t.Tab(1).Enabled = false;
    t.Tab(2).Enabled = false;
    t.log.clear();
    t.control->TabsChanged();
    t.control->UpdateLayout();
    EXPECT_EQ(t.control->TabIndex(), 3);
    EXPECT_EQ(t.log, (Log{"changing 3", "change", "pagechange"}));

    // With nothing after it, the nearest before it.
    t.Tab(3).Enabled = false;
    t.control->TabsChanged();
    t.control->UpdateLayout();
    EXPECT_EQ(t.control->TabIndex(), 0);

    // A list that shrank under the selection: the search starts at its last tab.
    Tabs shrunk(3);
    shrunk.control->SetTabIndex(2);
    auto& list = shrunk.control->Tabs();
    auto first = std::make_unique<TRzTabData>();
    first->Assign(list.Items(0));
    list.Clear();
    list.Add(std::move(first));
    shrunk.control->TabsChanged();
    shrunk.control->UpdateLayout();
    EXPECT_EQ(shrunk.control->TabIndex(), 0);
}

TEST(TabSelection, PropertyCouplingsAndIgnoredValues) {
    Tabs t(2);
    TRzCustomTabControl& c = *t.control;
    c.SetShowFullFrame(false);
    EXPECT_FALSE(c.ShowShadow());
    c.SetShowShadow(true);
    EXPECT_TRUE(c.ShowFullFrame());

    c.UpdateLayout();
    c.SetCutCornerSize(9); // stored, no layout for slanted tabs
    EXPECT_EQ(c.CutCornerSize(), 9);
    EXPECT_FALSE(c.LayoutDirty());
    c.SetTabStyle(tsCutCorner);
    c.UpdateLayout();
    c.SetCutCornerSize(4);
    EXPECT_TRUE(c.LayoutDirty());

    c.SetMargin(3);
    for (int bad : {-1, -5}) {
        c.SetMargin(bad);
        c.SetTabWidth(bad);
        c.SetRowIndent(bad);
    }
    EXPECT_EQ(c.Margin(), 3);
    EXPECT_EQ(c.TabWidth(), 0);
    EXPECT_EQ(c.RowIndent(), 5);
    c.SetRegionCacheSize(0);
    c.SetRegionCacheSize(-2);
    EXPECT_EQ(c.RegionCacheSize(), 1);
    c.SetRegionCacheSize(-1);
    EXPECT_EQ(c.RegionCache().Capacity(), -1);

    platform::TFont bitmapFont;
    bitmapFont.Name = "Fixed";
    c.SetFont(bitmapFont);
    c.SetTextOrientation(orVertical);
    // A bitmap font (if the machine has one by that name) gives way to "Verdana".
    EXPECT_EQ(c.Font().Name == "Verdana", !FontIsTrueType(bitmapFont));
}

TEST(TabSelection, OverlappingTabsHitTheSelectedOneFirst) {
    Tabs t(2);
    TRzCustomTabControl& c = *t.control;
    c.SetTabStyle(tsDoubleSlant); // neighbours overlap by the whole depth
    c.UpdateLayout();
    const platform::TRect first = c.TabDisplayRect(0);
    const platform::TRect second = c.TabDisplayRect(1);
    ASSERT_LT(second.Left, first.Right);
    // Near the base, inside both slants.
    const QPoint shared((second.Left + first.Right) / 2, first.Bottom - 2);
    EXPECT_EQ(c.TabAtPoint(shared.x(), shared.y()), 0);
    c.SetTabIndex(1);
    EXPECT_EQ(c.TabAtPoint(shared.x(), shared.y()), 1);
    EXPECT_EQ(c.TabAtPoint(first.Left + 1, first.Top + 1), -1); // outside the slant
    EXPECT_EQ(c.TabAtPoint(390, 50), -1);
}

TEST(TabSelection, MouseSelectsOnlyEnabledTabs) {
    Tabs t(3);
    TRzCustomTabControl& c = *t.control;
    t.parent.show();
    c.UpdateLayout();
    t.Tab(1).Enabled = false;
    Mouse(c, QEvent::MouseButtonPress, Centre(c.TabDisplayRect(1)));
    EXPECT_EQ(c.TabIndex(), -1);
    EXPECT_TRUE(t.log.empty());
    Mouse(c, QEvent::MouseButtonPress, Centre(c.TabDisplayRect(2)));
    EXPECT_EQ(t.log, (Log{"changing 2", "change", "pagechange", "tabclick"}));
}

TEST(TabSelection, TabHintsFollowTheMouse) {
    Tabs t(2);
    TRzCustomTabControl& c = *t.control;
    c.SetHint("own hint");
    c.SetTabHints(true);
    c.UpdateLayout();
    Mouse(c, QEvent::MouseMove, Centre(c.TabDisplayRect(1)));
    EXPECT_EQ(c.toolTip(), "hint 1");
    const platform::TRect row = c.TabRowRect();
    Mouse(c, QEvent::MouseMove, QPoint(row.Right - 3, row.Top + 3)); // empty part of the row
    EXPECT_EQ(c.toolTip(), "");
    Mouse(c, QEvent::MouseMove, QPoint(200, 90)); // over the card
    EXPECT_EQ(c.toolTip(), "own hint");
    EXPECT_EQ(c.HotTab(), -1);
}

TEST(TabSelection, DegenerateRowsAndKeysEndWithoutAHang) {
    // Row indents larger than the control leave no room: every tab still gets a length.
    Tabs t(4);
    TRzCustomTabControl& c = *t.control;
    c.SetTabWidth(200);
    c.SetMultiLine(true);
    c.SetRowIndent(500);
    c.UpdateLayout();
    EXPECT_GT(c.RowCount(), 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_GE(c.Tabs().Items(i).Right - c.Tabs().Items(i).Left, 1) << i;

    // No tab selected and none selectable: an arrow key selects nothing and returns.
    Tabs none(3);
    for (int i = 0; i < 3; ++i)
        none.Tab(i).Enabled = false;
    Key(*none.control, Qt::Key_Right);
    Key(*none.control, Qt::Key_Left);
    EXPECT_EQ(none.control->TabIndex(), -1);
    EXPECT_TRUE(none.log.empty());
}
