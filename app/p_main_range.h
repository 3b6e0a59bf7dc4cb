#pragma once

// The range sliders of the video and audio pages: their extent, the times their values stand
// for, and the coloured bar between them.

#include <array>
#include <cstdint>
#include <string>

#include "app/p_main_source.h"

namespace app {

// The video sliders' maximum for a loaded video: its frame count from the first video
// stream's frame rate and duration (or the file's duration), tenths of a second when the rate
// has no denominator, else `previous`.
int64_t SliderRange(const SourceInfo& video, int64_t previous);

// The time in microseconds that slider value `value` of `maximum` stands for; 0 for a slider
// without room.
int64_t SliderTime(int64_t value, int64_t maximum, int64_t videoduration);

// The text of that time on the range labels: formatmicrotime's, or "unknown" for a video
// of unknown length (UnknownVideoDuration).
std::string RangeTimeText(int64_t value, int64_t maximum, int64_t videoduration);

// The seek flags tried in turn for a thumbnail, each only while the previous one failed
// (1 backward, 4 any frame, 5 both, 0 none).
inline constexpr std::array<int, 7> SeekFlagSequence = {1, 5, 0, 4, 0, 1, 4};

// The coloured bar over a slider track of trackWidth pixels at trackLeft, between the two
// slider values `begin` and `end` of `maximum`. Without room the bar is empty at the track's
// left.
struct RangeBar {
    int64_t Left = 0;
    int64_t Width = 0;
    bool operator==(const RangeBar&) const = default;
};
RangeBar RangeBarOf(int64_t begin, int64_t end, int64_t maximum, int64_t trackLeft,
                    int64_t trackWidth);

} // namespace app
