// The tab control's layout: the main window's geometry, tab sizes, rows and cards in every
// style, orientation and sequence, the mapping to the client area, rows and scrolling.
#include "controls/TabFixtures.h"

#include <QFontMetrics>
#include <gtest/gtest.h>
#include <tuple>

using namespace controls;
using namespace tabtest;
using platform::TRect;

namespace {

// A tab control with count image-only tabs (images 30 x 16), so that sizes do not depend on
// the font: the content is 2 + 30 by 16 in every style.
struct ImageTabs {
    QWidget parent;
    TRzCustomTabControl* control;
    explicit ImageTabs(int count, int width = 400, int height = 300) {
        control = new TRzCustomTabControl(&parent);
        control->resize(width, height);
        control->SetImages(MakeImages(30, 16, 1, &parent));
        for (int i = 0; i < count; ++i) {
            auto tab = std::make_unique<TRzTabData>();
            tab->ImageIndex = 0;
            control->Tabs().Add(std::move(tab));
        }
        control->TabsChanged();
    }
};

} // namespace

TEST(TabLayout, MainWindowGeometry) {
    MainWindowPages pages;
    TRzPageControl& control = *pages.control;
    control.UpdateLayout();
    EXPECT_EQ(control.FixedDimension(), 67);
    EXPECT_EQ(control.RowCount(), 1);
    EXPECT_EQ(control.TabRowRect(), (TRect{0, 0, 984, 67}));
    EXPECT_EQ(control.CardRect(0), (TRect{0, 67, 986, 446}));
    EXPECT_EQ(control.PageRect(), (TRect{1, 68, 984, 444}));
    for (TRzTabSheet* page : {pages.video, pages.audio})
        EXPECT_EQ(page->geometry(), QRect(1, 68, 983, 376));

    EXPECT_EQ(control.TabContentSize(0), (platform::TSize{220, 61}));
    const TRect first = control.TabDisplayRect(0);
    const TRect second = control.TabDisplayRect(1);
    EXPECT_EQ(first, (TRect{2, 0, 294, 67})); // 292 x 67 after the margin of 2
    EXPECT_EQ(second.Left - first.Left, 260); // 292 - 33 + 1
    EXPECT_EQ(second.Right, 554);
    EXPECT_FALSE(control.ScrollingNeeded());
    EXPECT_EQ(control.Scroller(), nullptr);
    EXPECT_EQ(control.TabIndex(), 0);
    EXPECT_EQ(control.ActivePage(), pages.video);
}

// Every style on every side in both sequences: sizes, steps, the place of the first tab,
// tabs standing on their card, the card and page rectangles, and hits at tab centres.
TEST(TabLayout, StylesOrientationsAndSequences) {
    struct Style {
        TRzTabStyle style;
        int length; // along the row, tabs on top or bottom
        int depth;  // across it
        int sideLength, sideDepth;
        int overlap; // of neighbours (on top or bottom)
        int sideOverlap;
    };
    // Content 32 x 16; cut corners of 6.
    const Style styles[] = {
        {tsSingleSlant, 60, 22, 60, 38, 11, 19}, {tsDoubleSlant, 74, 22, 90, 38, 22, 38},
        {tsCutCorner, 52, 23, 26, 45, -1, -1},   {tsRoundCorners, 38, 22, 22, 38, -1, -1},
        {tsBackSlant, 60, 22, 60, 38, 11, 19},   {tsSquareCorners, 38, 22, 22, 38, 0, 0},
    };
    const int W = 400, H = 300, margin = 3;
    for (const Style& s : styles)
        for (TRzTabOrientation o : {toTop, toLeft, toBottom, toRight})
            for (TRzTabSequence q : {tsStandard, tsReverse}) {
                SCOPED_TRACE(testing::Message() << "style " << int(s.style) << " side " << int(o)
                                                << " sequence " << int(q));
                ImageTabs tabs(3, W, H);
                TRzCustomTabControl& c = *tabs.control;
                c.SetTabStyle(s.style);
                c.SetTabOrientation(o);
                c.SetTabSequence(q);
                c.SetMargin(margin);
                c.UpdateLayout();
                const bool horizontal = o == toTop || o == toBottom;
                const int length = horizontal ? s.length : s.sideLength;
                const int depth = horizontal ? s.depth : s.sideDepth;
                const int overlap = horizontal ? s.overlap : s.sideOverlap;
                const bool round = s.style == tsRoundCorners || s.style == tsSquareCorners;
                const int area = depth + (round ? 3 : 0);
                EXPECT_EQ(c.FixedDimension(), depth);
                EXPECT_EQ(c.TabAreaDepth(), area);

                // Card and pages: the card starts where the tab area ends.
                const TRect card = c.CardRect(0);
                const TRect expectedCard = o == toTop      ? TRect{0, area, W - 1, H - 1}
                                           : o == toLeft   ? TRect{area, 0, W - 1, H - 1}
                                           : o == toBottom ? TRect{0, 0, W - 1, H - 1 - area}
                                                           : TRect{0, 0, W - 1 - area, H - 1};
                EXPECT_EQ(card, expectedCard);
                const bool shadowed = o == toTop && q == tsStandard;
                EXPECT_EQ(c.PageRect(),
                          (TRect{card.Left + 1, card.Top + 1, card.Right - (shadowed ? 2 : 0),
                                 card.Bottom - (shadowed ? 2 : 0)}));

                // Where the row starts and which way it runs on screen.
                const TRect row = c.TabRowRect();
                const int g = round ? 2 : 0;
                for (int i = 0; i < 3; ++i) {
                    const TRect r = c.TabDisplayRect(i);
                    EXPECT_EQ(horizontal ? r.Width() : r.Height(), length) << "tab " << i;
                    EXPECT_EQ(horizontal ? r.Height() : r.Width(), depth) << "tab " << i;
                    // Tab i's leading edge lies this far from the row's start edge.
                    const int offset = margin + g + i * (length - overlap + 1);
                    const int lead =
                        o == toTop || o == toBottom
                            ? (q == tsStandard ? r.Left - row.Left : row.Right - r.Right)
                            : ((o == toLeft) == (q == tsStandard) ? row.Bottom - r.Bottom
                                                                  : r.Top - row.Top);
                    EXPECT_EQ(lead, offset) << "tab " << i;
                    // Standing on the card.
                    const int base = o == toTop      ? r.Bottom - card.Top
                                     : o == toLeft   ? r.Right - card.Left
                                     : o == toBottom ? r.Top - card.Bottom
                                                     : r.Left - card.Right;
                    EXPECT_EQ(base, 0) << "tab " << i;
                    const QPoint centre = Centre(r);
                    EXPECT_EQ(c.TabAtPoint(centre.x(), centre.y()), i);
                }
            }
}

TEST(TabLayout, SizeOverridesAndCloseRoom) {
    ImageTabs tabs(2);
    TRzCustomTabControl& c = *tabs.control;
    c.SetTabWidth(100);
    c.SetMultiLine(true);
    c.SetAlignTabs(true); // no effect on a fixed width
    c.UpdateLayout();
    EXPECT_EQ(c.TabDisplayRect(0).Width(), 100);
    EXPECT_EQ(c.TabDisplayRect(1).Width(), 100);

    ImageTabs room(1);
    room.control->SetShowCloseButtonOnActiveTab(true);
    EXPECT_EQ(room.control->TabContentSize(0), (platform::TSize{52, 16}));
    room.control->SetTextOrientation(orVertical); // text across the row: no room
    EXPECT_EQ(room.control->TabContentSize(0).cx, 32);
}

TEST(TabLayout, AcceleratorMarksAndLinesInMeasuredText) {
    ImageTabs tabs(0);
    TRzCustomTabControl& c = *tabs.control;
    const QFontMetrics metrics(c.Font().ToQFont());
    const struct {
        const char* caption;
        const char* measured;
    } cases[] = {{"&File", "File"}, {"Fi&&le", "Fi&le"}, {"File&", "File&"}, {"a&b&c", "ab&c"}};
    for (const auto& k : cases)
        EXPECT_EQ(c.MeasureText(k.caption, true).cx, metrics.horizontalAdvance(k.measured))
            << k.caption;
    const platform::TSize two = c.MeasureText("ab\r\ncdef\r\n", true);
    EXPECT_EQ(two.cx, metrics.horizontalAdvance("cdef"));
    EXPECT_EQ(two.cy, 2 * metrics.height());
    const platform::TSize vertical = c.MeasureText("ab\r\ncdef", false);
    EXPECT_EQ(vertical.cx, 2 * metrics.height());
    EXPECT_EQ(vertical.cy, metrics.horizontalAdvance("cdef"));
    EXPECT_EQ(c.MeasureText("", true), (platform::TSize{0, 0}));
}

TEST(TabLayout, MultiLineRowsIndentsAndBringingARowToFront) {
    // Tabs 100 long with single slants of depth 22 step 100 - 11 + 1 = 90 along the row.
    ImageTabs tabs(3, 300, 200);
    TRzCustomTabControl& c = *tabs.control;
    c.SetTabWidth(100);
    c.SetMultiLine(true);
    c.UpdateLayout();
    EXPECT_EQ(c.RowCount(), 1);

    ImageTabs more(4, 300, 200);
    TRzCustomTabControl& m = *more.control;
    m.SetTabWidth(100);
    m.SetMultiLine(true);
    m.UpdateLayout();
    ASSERT_EQ(m.RowCount(), 2);
    EXPECT_EQ(m.Tabs().Items(0).Row, 0);
    EXPECT_EQ(m.Tabs().Items(3).Row, 1);
    const TRect front = m.TabDisplayRect(0);
    const TRect back = m.TabDisplayRect(3);
    EXPECT_EQ(front.Top - back.Top, 22 - 5); // D - RowOverlap further from the card
    EXPECT_EQ(m.TabAreaDepth(), 22 + 17);
    // The card of row 1 is indented by RowIndent on the left of row 0's.
    EXPECT_EQ(m.CardRect(0).Left, 0);
    EXPECT_EQ(m.CardRect(0).Right, 299 - 5);
    EXPECT_EQ(m.CardRect(1).Left, 5);

    // Three rows: selecting a tab of row 2 makes it row 0, row 0 row 1, row 1 row 2.
    ImageTabs three(7, 300, 200);
    TRzCustomTabControl& t = *three.control;
    t.SetTabWidth(100);
    t.SetMultiLine(true);
    t.UpdateLayout();
    ASSERT_EQ(t.RowCount(), 3);
    std::vector<int> before;
    for (int i = 0; i < 7; ++i)
        before.push_back(t.Tabs().Items(i).Row);
    const int pick = int(std::find(before.begin(), before.end(), 2) - before.begin());
    const int topOfRow0 = t.Tabs().Items(0).Top;
    t.SetTabIndex(pick);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(t.Tabs().Items(i).Row, (before[size_t(i)] + 1) % 3) << "tab " << i;
    EXPECT_EQ(t.Tabs().Items(pick).Top, topOfRow0);
}

TEST(TabLayout, ARowThatDoesNotFitScrollsUntilTheLastTabIsInView) {
    ImageTabs tabs(10, 300, 100); // 10 tabs of 60, 50 apart: 512 long
    TRzCustomTabControl& c = *tabs.control;
    c.UpdateLayout();
    ASSERT_TRUE(c.ScrollingNeeded());
    c.PaintToImage(); // places the scroller
    ASSERT_NE(c.Scroller(), nullptr);
    EXPECT_TRUE(c.Scroller()->isVisibleTo(&tabs.parent));
    EXPECT_FALSE(c.TabInView(9));
    int scrolled = 0;
    c.OnScrolledTabs = [&](QObject*) { ++scrolled; };
    int steps = 0;
    while (!c.TabInView(9) && steps < 20) {
        c.ScrollTabs(true);
        ++steps;
    }
    EXPECT_TRUE(c.TabInView(9));
    const int first = c.FirstVisibleTab();
    c.ScrollTabs(true); // nothing more to show
    EXPECT_EQ(c.FirstVisibleTab(), first);
    EXPECT_EQ(scrolled, steps + 1);
    EXPECT_FALSE(c.TabInView(0));
    // The first tab in view starts at the row's start.
    EXPECT_EQ(c.TabDisplayRect(first).Left, 0);
}

TEST(TabLayout, RegionCacheKeepsTheMostRecent) {
    TRzTabRegionCache cache;
    cache.SetCapacity(2);
    const TRect a{0, 0, 5, 5}, b{1, 1, 6, 6}, c{2, 2, 7, 7};
    for (const TRect& r : {a, b, c})
        cache.Add(r, platform::TRegion(r));
    EXPECT_EQ(cache.Count(), 2);
    EXPECT_EQ(cache.Lookup(a), nullptr);
    ASSERT_NE(cache.Lookup(b), nullptr);
    ASSERT_NE(cache.Lookup(c), nullptr);
    EXPECT_TRUE(cache.Lookup(c)->Contains(6, 6));
    cache.SetCapacity(1);
    EXPECT_EQ(cache.Lookup(b), nullptr);
    EXPECT_NE(cache.Lookup(c), nullptr);
    for (int bad : {0, -2}) {
        try {
            cache.SetCapacity(bad);
            ADD_FAILURE() << bad;
        } catch (const ERzTabControlError& e) {
            EXPECT_STREQ(e.what(), "Capacity must be -1 (to cache all regions) or > 0");
        }
    }
    EXPECT_EQ(cache.Capacity(), 1);
}

// The row's end holds, from the end inward, the close button, the menu button and the
// scroller, side by side without overlapping each other or any tab in view.
TEST(TabLayout, ButtonsSitAtTheRowEndBesideTheTabsInView) {
    for (TRzTabOrientation o : {toTop, toLeft, toBottom, toRight})
        for (TRzTabSequence q : {tsStandard, tsReverse}) {
            SCOPED_TRACE(testing::Message() << "side " << int(o) << " sequence " << int(q));
            ImageTabs tabs(10, 300, 300);
            TRzCustomTabControl& c = *tabs.control;
            c.SetTabOrientation(o);
            c.SetTabSequence(q);
            c.SetShowCloseButton(true);
            c.SetShowMenuButton(true);
            c.UpdateLayout();
            c.PaintToImage(); // places the buttons
            ASSERT_TRUE(c.ScrollingNeeded());
            ASSERT_NE(c.CloseButton(), nullptr);
            ASSERT_NE(c.MenuButton(), nullptr);
            ASSERT_NE(c.Scroller(), nullptr);
            const QRect row = platform::ToQRect(c.TabRowRect()).adjusted(0, 0, 1, 1);
            const QRect close = c.CloseButton()->geometry();
            const QRect menu = c.MenuButton()->geometry();
            const QRect scroller = c.Scroller()->geometry();
            for (const QRect& button : {close, menu, scroller})
                EXPECT_TRUE(row.contains(button)) << button.x() << "," << button.y();
            EXPECT_FALSE(close.intersects(menu));
            EXPECT_FALSE(menu.intersects(scroller));
            // Distance from the row's end along the row.
            const bool horizontal = o == toTop || o == toBottom;
            const bool endAtStart =
                horizontal ? q == tsReverse : (o == toLeft) == (q == tsStandard);
            auto fromEnd = [&](const QRect& r) {
                return horizontal ? (endAtStart ? r.left() - row.left() : row.right() - r.right())
                                  : (endAtStart ? r.top() - row.top() : row.bottom() - r.bottom());
            };
            EXPECT_LT(fromEnd(close), fromEnd(menu));
            EXPECT_LT(fromEnd(menu), fromEnd(scroller));
            for (int i = 0; i < c.TabCount(); ++i) {
                const QRect tab = platform::ToQRect(c.TabDisplayRect(i));
                EXPECT_FALSE(c.TabInView(i) && tab.intersects(scroller)) << "tab " << i;
            }
        }
}
