/*
 * Checks that scroll bar calls in the Windows style act correctly on Qt scroll bars. The tests set
 * range, page and position through the IE functions and then read the QScrollBar itself. Windows
 * counts the page as part of the range while Qt's maximum is the last reachable position, so most
 * expected numbers are max - page + 1. The steps within a test build on each other, because the
 * position set earlier is kept apart from the one Qt shows.
 */
#include "imaging/core/hyieutils_scroll.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace imaging;

namespace {

struct QtBar {
    int min, max, page, value;
    friend bool operator==(const QtBar&, const QtBar&) = default;
};

QtBar Seen(const QScrollBar* bar) {
    return {bar->minimum(), bar->maximum(), bar->pageStep(), bar->value()};
}

// Stands in the same namespace as QtBar so that GoogleTest finds it by argument lookup and prints
// a failed comparison in readable form.
std::ostream& operator<<(std::ostream& out, const QtBar& bar) {
    return out << bar.min << ".." << bar.max << " page " << bar.page << " at " << bar.value;
}

} // namespace

TEST(ScrollParams, NewParameterObjectsHoldTheirDefaults) {
    const TIEScrollBarParams bar;
    EXPECT_EQ(bar.LineStep, -1);
    EXPECT_EQ(bar.PageStep, -1);
    EXPECT_TRUE(bar.Tracking);
    // Zoom by 8 percent per notch about the view's centre.
    const TIEMouseWheelParams wheel;
    EXPECT_FALSE(wheel.InvertDirection);
    EXPECT_EQ(wheel.Action, 2);
    EXPECT_EQ(wheel.Variation, 1);
    EXPECT_EQ(wheel.Value, 8);
    EXPECT_EQ(wheel.ZoomPosition, 0);
}

TEST(ScrollParams, QtSeesTheRangeLessThePageAndThePageAloneKeepsRangeAndPosition) {
    QAbstractScrollArea area;
    QScrollBar* bar = area.verticalScrollBar();
    TScrollInfo info{.fMask = SIF_ALL, .nMin = 0, .nMax = 100, .nPage = 10, .nPos = 50};
    EXPECT_EQ(IESetScrollInfo(&area, SB_VERT, info, true, false), 50);

    // Each step: the page set alone, then what Qt shows.
    const struct {
        // The order matters, since only the page changes from step to step. Page 60 leaves a
        // maximum of 100 - 60 + 1 = 41, so the position 50 shows as 41; page 200 is cut to the 101
        // units of the range and leaves only 0. The next page of 10 brings back 50, the position
        // set at the start. Pages 1 and 0 both leave the full range.
        int32_t page;
        QtBar seen;
    } steps[] = {
        {10, {0, 91, 10, 50}}, {60, {0, 41, 60, 41}}, {200, {0, 0, 101, 0}},
        {10, {0, 91, 10, 50}}, {1, {0, 100, 1, 50}},  {0, {0, 100, 0, 50}},
    };
    for (const auto& step : steps) {
        IESetScrollPage(&area, SB_VERT, step.page, true, false);
        EXPECT_EQ(Seen(bar), step.seen) << "page " << step.page;
    }
    EXPECT_EQ(Seen(area.horizontalScrollBar()).max, 0) << "the other bar is untouched";
}

TEST(ScrollParams, PositionsAreKeptWithinTheRangeAndAUserScrollCountsAsSet) {
    QAbstractScrollArea area;
    QScrollBar* bar = area.horizontalScrollBar();
    ASSERT_TRUE(IESetScrollRange(&area, SB_HORZ, 10, 110, true, true));
    IESetScrollPage(&area, SB_HORZ, 21, true, false);
    // The bar starts at its minimum of 10, and the maximum is 110 - 21 + 1 = 90.
    EXPECT_EQ(Seen(bar), (QtBar{10, 90, 21, 10}));

    EXPECT_EQ(IESetScrollPos(&area, SB_HORZ, 70, true, false), 10) << "the previous position";
    // The call returns the old position even though the new one is out of range. Qt shows 90
    // because of the page, but the kept position is 110, as the next step reveals.
    EXPECT_EQ(IESetScrollPos(&area, SB_HORZ, 500, true, false), 70);
    EXPECT_EQ(bar->value(), 90);
    IESetScrollPage(&area, SB_HORZ, 1, true, false);
    EXPECT_EQ(bar->value(), 110) << "a position past the range is kept as the range's end";

    // This goes past the IE functions, straight to Qt. The next page change must start from 30 and
    // not restore the kept 110.
    bar->setValue(30); // the user drags the thumb
    IESetScrollPage(&area, SB_HORZ, 41, true, false);
    EXPECT_EQ(Seen(bar), (QtBar{10, 70, 41, 30}));

    // A new range pulls the kept position into it.
    IESetScrollRange(&area, SB_HORZ, 40, 50, true, false);
    // The page of 41 is cut to the 11 units of 40..50, so 40 is the only position left and the old
    // 30 moves up to it.
    EXPECT_EQ(Seen(bar), (QtBar{40, 40, 11, 40}));
}

TEST(ScrollParams, EnableAndShowActOnOneOrBothBarsAndRefuseOtherHandles) {
    QAbstractScrollArea area;
    QScrollBar* h = area.horizontalScrollBar();
    QScrollBar* v = area.verticalScrollBar();

    EXPECT_TRUE(IEEnableScrollBar(&area, SB_BOTH, ESB_DISABLE_BOTH, false));
    EXPECT_FALSE(h->isEnabled());
    EXPECT_FALSE(v->isEnabled());
    EXPECT_FALSE(IEEnableScrollBar(&area, SB_VERT, ESB_DISABLE_BOTH, false)) << "no change";
    EXPECT_TRUE(IEEnableScrollBar(&area, SB_VERT, ESB_ENABLE_BOTH, false));
    EXPECT_TRUE(v->isEnabled());
    EXPECT_FALSE(h->isEnabled());
    // Disabling a single arrow is refused with false and leaves the bar as it was.
    for (uint32_t oneArrow : {ESB_DISABLE_LTUP, ESB_DISABLE_RTDN}) {
        EXPECT_FALSE(IEEnableScrollBar(&area, SB_VERT, oneArrow, false));
        EXPECT_TRUE(v->isEnabled());
    }

    // Showing or hiding is expressed as the area's scroll bar policy, and the bar that is not
    // named keeps its own.
    EXPECT_TRUE(IEShowScrollBar(&area, SB_HORZ, true, false));
    EXPECT_EQ(area.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_TRUE(IEShowScrollBar(&area, SB_BOTH, false, true));
    EXPECT_EQ(area.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // A scroll bar as its own handle (SB_CTL); a plain widget has no bars.
    QScrollBar own(Qt::Horizontal);
    // nMin is left out and so is zero. The range 0..9 with page 5 ends at 9 - 5 + 1 = 5, which is
    // returned in place of the requested 7.
    EXPECT_EQ(IESetScrollInfo(&own, SB_CTL, {.fMask = SIF_ALL, .nMax = 9, .nPage = 5, .nPos = 7},
                              true, false),
              5);
    // Without a bar to act on, the calls report failure by false, or by 0 where a position is
    // returned.
    QWidget plain;
    EXPECT_FALSE(IESetScrollRange(&plain, SB_HORZ, 0, 10, true, false));
    EXPECT_EQ(IESetScrollPos(&plain, SB_VERT, 3, true, false), 0);
    EXPECT_FALSE(IEEnableScrollBar(&plain, SB_BOTH, ESB_DISABLE_BOTH, false));
    EXPECT_FALSE(IEShowScrollBar(&plain, SB_CTL, true, false));
}
