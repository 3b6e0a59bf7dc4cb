/*
 * Slider positions are turned into times, label text and bar pixels by plain arithmetic on the
 * arguments, with nothing kept between calls. A video's frame rate and length give the sliders'
 * maximum, and a value's share of that maximum then gives a time or a place on the track.
 */
#include "app/p_main_range.h"

#include "app/p_main_rules.h"
#include "engine/FFBaseComponent.h"
#include "platform/rtl/Round.h"

namespace app {

int64_t SliderRange(const SourceInfo& video, int64_t previous) {
    const auto [n, d] = video.Video.FrameRate;
    const int64_t streamDuration = video.Video.DurationUS;
    const int64_t fileDuration = video.File.Duration;
    // The stream's own length is preferred to the file's. Ten seconds at 30000/1001 come to 299.7
    // frames, so the maximum is 300.
    if (d >= 1 && streamDuration > 0)
        return platform::Round(double(streamDuration) / engine::kTimeBase * n / d);
    if (d >= 1 && fileDuration != -1)
        return platform::Round(double(fileDuration) / engine::kTimeBase * n / d);
    if (d < 1 && fileDuration != -1)
        return platform::Round(double(fileDuration) / engine::kTimeBase * 10.0);
    return previous;
}

int64_t SliderTime(int64_t value, int64_t maximum, int64_t videoduration) {
    if (maximum <= 0)
        return 0;
    return platform::Round(double(value) / double(maximum) * double(videoduration));
}

std::string RangeTimeText(int64_t value, int64_t maximum, int64_t videoduration) {
    if (videoduration == UnknownVideoDuration)
        return "unknown";
    return formatmicrotime(SliderTime(value, maximum, videoduration));
}

RangeBar RangeBarOf(int64_t begin, int64_t end, int64_t maximum, int64_t trackLeft,
                    int64_t trackWidth) {
    if (maximum <= 0)
        return {trackLeft, 0};
    return {platform::Round(double(begin) * double(trackWidth) / double(maximum)) + trackLeft,
            platform::Round(double(end - begin) * double(trackWidth) / double(maximum))};
}

} // namespace app
