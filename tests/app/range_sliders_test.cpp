/*
 * Checks the arithmetic between slider steps, times and pixels: how many steps a video's slider
 * gets, which time a position stands for, and where the bar of the selected part is drawn.
 * Durations are in microseconds. The expected values pin the rounding, where ties go to the even
 * number, and the results when a duration, rate or range is missing.
 */
#include <gtest/gtest.h>

#include "app/p_main_range.h"
#include "app/p_main_rules.h"

using namespace app;

TEST(RangeSliders, SliderRange) {
    struct Case {
        const char* name;
        int32_t n, d;
        int64_t streamDuration, fileDuration;
        int64_t range;
    };
    const Case cases[] = {
        {"10 s at 25 fps", 25, 1, 10000000, 10000000, 250},
        {"the stream's own duration counts first", 25, 1, 4000000, 10000000, 100},
        {"29.97 fps for 10 s", 30000, 1001, 10000000, -1, 300}, // 299.7
        {"no stream duration: the file's", 25, 1, -1, 10000000, 250},
        {"a stream duration of 0 is none", 25, 1, 0, 8000000, 200},
        {"no rate denominator: tenths of a second", 0, 0, 10000000, 10000000, 100},
        {"no duration at all keeps the old range", 25, 1, -1, -1, 77},
        {"no rate and no file duration", 25, 0, 10000000, -1, 77},
        {"a tie rounds to even", 25, 1, 100000, -1, 2}, // 2.5
    };
    for (const Case& c : cases) {
        SourceInfo video;
        video.Video.FrameRate = {c.n, c.d};
        video.Video.DurationUS = c.streamDuration;
        video.File.Duration = c.fileDuration;
        // 77 is the range before the call and comes back when none can be computed. Tenths of a
        // second need the file's duration, so a 10-second stream with rate 25/0 and no file
        // duration keeps 77.
        EXPECT_EQ(SliderRange(video, 77), c.range) << c.name;
    }
}

TEST(RangeSliders, TimesOfTheLabels) {
    // A 100-second video with a range from 25 to 75 of 100.
    const int64_t duration = 100000000;
    EXPECT_EQ("Start " + formatmicrotime(SliderTime(25, 100, duration)), "Start 00:00:25.000");
    EXPECT_EQ("End " + formatmicrotime(SliderTime(75, 100, duration)), "End 00:01:15.000");
    EXPECT_EQ(formatmicrotime(SliderTime(75 - 25, 100, duration)), "00:00:50.000");
    EXPECT_EQ(SliderTime(1, 3, 10), 3); // 3.33
    EXPECT_EQ(SliderTime(1, 4, 10), 2); // 2.5: ties to even
    EXPECT_EQ(SliderTime(5, 0, 10), 0); // no room
    EXPECT_EQ(RangeTimeText(75 - 25, 100, duration), "00:00:50.000");
    EXPECT_EQ(RangeTimeText(75 - 25, 100, UnknownVideoDuration), "unknown");
}

TEST(RangeSliders, Bar) {
    EXPECT_EQ(RangeBarOf(0, 250, 250, 11, 950), (RangeBar{11, 950}));
    // The width is scaled by itself: 50 of 100 steps over 950 is 475. Subtracting rounded edges
    // would give 712 - 238 = 474.
    EXPECT_EQ(RangeBarOf(25, 75, 100, 11, 950), (RangeBar{249, 475})); // 11 + 237.5 -> 238
    EXPECT_EQ(RangeBarOf(1, 3, 4, 0, 10), (RangeBar{2, 5}));           // 2.5 -> 2, 5
    EXPECT_EQ(RangeBarOf(0, 0, 0, 11, 950), (RangeBar{11, 0}));
}
