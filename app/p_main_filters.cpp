#include "app/p_main_filters.h"

#include "app/p_main_rules.h"
#include "platform/rtl/StrUtils.h"

namespace app {

namespace {

using platform::LowerCase;
using platform::UpperCase;

// The entry for a type: its upper-cased extension (with its dot) as the description and its
// lower-cased one as the pattern.
std::string Entry(std::string_view ext) {
    return "*" + UpperCase(ext) + "|*" + LowerCase(ext) + "|";
}

// A first entry and the default extension that goes with it.
SaveFilter First(std::string_view ext, std::string_view defaultExt) {
    return {Entry(ext), std::string(defaultExt)};
}

// The first entry for a video target: the source's own type when it can be written (unless an
// ".RM" or ".AVI" source is cut after its beginning), else the nearest type that can.
SaveFilter FirstVideoEntry(std::string_view videoFile, bool startAfterMinimum) {
    const std::string ext = platform::ExtractFileExt(videoFile);
    const std::string X = UpperCase(ext);
    const bool rmOrAvi = X == ".RM" || X == ".AVI";
    if (ExtInList(videoFile, VideoOutputList) && (!startAfterMinimum || !rmOrAvi))
        return First(ext, std::string_view(ext).substr(1));
    if (rmOrAvi)
        return First(".mpg", "mpg");
    if (X == ".RMVB")
        return startAfterMinimum ? First(".mpg", "mpg") : First(".rm", "rm");
    if (X == ".H264")
        return First(".mkv", "mkv");
    return startAfterMinimum ? First(".mpg", "mpg") : First(".avi", "avi");
}

struct WalkRules {
    bool DropRmAndAvi = false; // leave out "RM" and "AVI"
    bool Once = false;         // leave out a name that the filter already holds
};

// Appends the entry of every item of list ("*.WAV;*.MP3;...") other than the default type.
void Walk(std::string_view list, WalkRules rules, SaveFilter& filter) {
    const std::string defaultName = UpperCase(filter.DefaultExt.value_or(""));
    while (!list.empty()) {
        const size_t end = list.find(';');
        std::string_view item = list.substr(0, end);
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        if (item.starts_with("*."))
            item.remove_prefix(2);
        const std::string name = UpperCase(item);
        if (name.empty() || name == defaultName)
            continue;
        if (rules.DropRmAndAvi && (name == "RM" || name == "AVI"))
            continue;
        if (rules.Once && filter.Filter.find(name) != std::string::npos)
            continue;
        filter.Filter += Entry("." + std::string(item));
    }
}

} // namespace

SaveFilter MuxSaveFilter(std::string_view videoFile, bool startAfterMinimum) {
    if (!ExtInList(videoFile, VideoInputList))
        return {};
    SaveFilter filter = FirstVideoEntry(videoFile, startAfterMinimum);
    Walk(VideoOutputList, {}, filter);
    return filter;
}

SaveFilter CutSaveFilter(std::string_view videoFile, ExtractMode mode, bool startAfterMinimum) {
    if (!ExtInList(videoFile, VideoInputList))
        return {};
    const bool sound = mode == ExtractMode::v2a;
    SaveFilter filter =
        sound ? First(".wav", "wav") : FirstVideoEntry(videoFile, startAfterMinimum);
    Walk(sound ? AudioOutputList : VideoOutputList, {.DropRmAndAvi = startAfterMinimum}, filter);
    return filter;
}

SaveFilter AudioSaveFilter(std::string_view audioFile) {
    if (!ExtInList(audioFile, AudioInputList))
        return {};
    const std::string ext = platform::ExtractFileExt(audioFile);
    SaveFilter filter = ExtInList(audioFile, AudioOutputList)
                            ? First(ext, std::string_view(ext).substr(1))
                            : First(".wav", "wav");
    Walk(std::string(AudioOutputList) + std::string(EditorSaveList), {.Once = true}, filter);
    return filter;
}

} // namespace app
