/*
 * Text, time and size rules that work only on their arguments and touch no window state. Typed
 * numbers pass through two strict parsers that yield nothing unless the whole text is a number,
 * and the repair and proportion rules build on them to choose a fallback or a limit. The rest
 * builds file dialog filters, matches extensions against lists, formats times and fits rectangles.
 */
#include "app/p_main_rules.h"

#include <charconv>
#include <cmath>

#include "engine/FFBaseComponent.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Round.h"
#include "platform/rtl/StrUtils.h"

namespace app {

namespace {

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

std::optional<double> TextToFloat(std::string_view text) {
    text = TrimBlanks(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The parse must reach the end of the text, so "12a" is refused. The finite check is needed
    // because from_chars also reads "inf" and "nan".
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A time field with a "0" in front of single digits (hours may have more digits).
std::string TwoDigits(int64_t value) {
    return value <= 9 ? "0" + std::to_string(value) : std::to_string(value);
}

} // namespace

std::string VideoOpenFilter() {
    return "Video Files|" + std::string(VideoInputList) + "|";
}

std::string AudioOpenFilter() {
    return "Audio Files|" + std::string(NativeAudioList) + std::string(AudioInputList) + "|";
}

// Only the extension is put in upper case, so the list must already be written that way. A name
// without an extension never matches.
bool ExtInList(std::string_view fileName, std::string_view list) {
    const std::string ext = platform::UpperCase(platform::ExtractFileExt(fileName));
    return !ext.empty() && list.find(ext) != std::string_view::npos;
}

// The ";" added to the extension makes the match end where the list item ends: ".mp" does not
// match ".mp4;". The last item of a list needs its ";" too.
bool ExtItemInList(std::string_view fileName, std::string_view list) {
    const std::string item = platform::LowerCase(platform::ExtractFileExt(fileName)) + ";";
    return platform::LowerCase(list).find(item) != std::string::npos;
}

// Milliseconds are cut off, not rounded: 3725678900 microseconds give "01:02:05.678".
std::string formatmicrotime(int64_t t) {
    const int64_t s = t / engine::kTimeBase;
    return platform::Format("%.2d:%.2d:%.2d.%.3d", s / 3600, (s / 60) % 60, s % 60,
                            ((t % engine::kTimeBase) * 1000) / engine::kTimeBase);
}

// Shows tenths of a second, cut off: 3725678 gives "01:02:05.6".
std::string formatmillitime(int64_t ms) {
    const int64_t hours = ms / 3600000;
    const int64_t inHour = ms % 3600000;
    const int64_t minutes = inHour / 60000;
    const int64_t inMinute = inHour - minutes * 60000;
    return TwoDigits(hours) + ":" + TwoDigits(minutes) + ":" + TwoDigits(inMinute / 1000) + "." +
           std::to_string((inMinute % 1000) / 100);
}

// The larger of the two ratios decides the scale, so the whole source fits, centred. A 1600x800
// source in a 400x400 target has ratios 4 and 2: top and bottom each move in by 100, leaving
// 400x200. An empty rectangle on either side returns the target unchanged, which also avoids
// dividing by zero.
platform::TRect fitrect(const platform::TRect& source, const platform::TRect& target) {
    if (source.Width() <= 0 || source.Height() <= 0 || target.Width() <= 0 || target.Height() <= 0)
        return target;
    const double a = double(source.Width()) / target.Width();
    const double b = double(source.Height()) / target.Height();
    platform::TRect result = target;
    if (a >= b) {
        const int c = int(platform::Round((target.Height() - source.Height() / a) / 2));
        result.Top += c;
        result.Bottom -= c;
    } else {
        const int c = int(platform::Round((target.Width() - source.Width() / b) / 2));
        result.Left += c;
        result.Right -= c;
    }
    return result;
}

std::optional<int64_t> TextToInt(std::string_view text) {
    text = TrimBlanks(text);
    // from_chars takes a minus sign but no plus, so a leading plus is dropped first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Scales one typed side by the video's proportions: width 640 for a 1920x1080 video gives height
// 360. A result above partnerMax becomes partnerMax with the flag set, since the proportion no
// longer holds.
std::optional<ProportionalSize> ProportionalPartner(std::string_view text, int64_t ownVideo,
                                                    int64_t partnerVideo, int64_t partnerMax) {
    const std::optional<int64_t> value = TextToInt(text);
    if (!value || ownVideo <= 0 || partnerVideo <= 0)
        return std::nullopt;
    const double partner = double(*value) * double(partnerVideo) / double(ownVideo);
    // Far above the maximum the value is not rounded at all, so it cannot overflow.
    if (partner > double(partnerMax) + 1 || platform::Round(partner) > partnerMax)
        return ProportionalSize{partnerMax, true};
    return ProportionalSize{platform::Round(partner), false};
}

ProportionClick ProportionClicked(bool checked, std::string_view widthText,
                                  std::string_view heightText, int64_t videoWidth,
                                  int64_t videoHeight, int64_t heightMax) {
    ProportionClick result;
    if (checked) {
        if (const auto height =
                ProportionalPartner(widthText, videoWidth, videoHeight, heightMax)) {
            result.Height = height->Partner;
            result.Uncheck = height->Uncheck;
        }
    }
    // Without a computed height the typed one is checked, even when the box is unchecked. Height
    // stays empty if nothing needs to change.
    const std::optional<int64_t> height = result.Height ? result.Height : TextToInt(heightText);
    if (height && *height > heightMax)
        result.Height = heightMax;
    return result;
}

// Unreadable text becomes "1" and anything above 3600 becomes "3600". Other text is returned as
// typed, so a fraction such as "1.5" stays, although ReadMuxRequest accepts whole numbers only.
std::string RepairDelayText(std::string_view text) {
    const std::optional<double> value = TextToFloat(text);
    if (!value)
        return "1";
    if (*value > 3600)
        return "3600";
    return std::string(text);
}

// Unreadable text counts as the minimum. With limits 2 and 500, "700" gives "500" and "abc" gives
// "2".
std::string RepairSpinText(std::string_view text, int64_t minimum, int64_t maximum) {
    const int64_t value = TextToInt(text).value_or(minimum);
    return std::to_string(value < minimum ? minimum : value > maximum ? maximum : value);
}

} // namespace app
