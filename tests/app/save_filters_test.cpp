/*
 * Checks which file types are offered when saving from a given source, and which default extension
 * goes with them. A filter is one string of pattern pairs, upper case then lower case, each
 * pattern ended by a bar, with the suggested type first. The tests build the expected strings from
 * shared pieces and compare whole SaveFilter values, so order, duplicates and omissions all count.
 * Muxing, cutting and saving audio follow different rules, but a source that is not accepted gives
 * an empty filter and no default extension.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "app/p_main_filters.h"

using namespace app;

namespace {

// The video output types after a first entry, in list order.
std::string VideoTypesWithout(const std::string& name) {
    // The order here is part of the expected result. Leaving out one listed name yields the other
    // sixteen types, and the caller puts the missing pair in front.
    const char* const types[] = {"AVI", "MPG", "MPEG", "WMV", "MP4", "M4V", "3GP", "RM", "FLV",
                                 "SWF", "MKV", "WEBM", "MOV", "VOB", "ASF", "TS",  "MTS"};
    std::string filter;
    for (const std::string type : types) {
        // Whole names are compared, so leaving out MPG keeps MPEG, and leaving out TS keeps MTS.
        // The name has to be in upper case, as in the list.
        if (type == name)
            continue;
        std::string lower = type;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        filter += "*." + type + "|*." + lower + "|";
    }
    return filter;
}

struct Case {
    const char* source;
    bool later; // the start slider is after its minimum
    std::string filter;
    // Keeps the source's spelling when its own type is suggested: clip.Mov gives "Mov", although
    // the filter starts with "*.MOV|*.mov|".
    std::optional<std::string> defaultExt;
};

} // namespace

TEST(SaveFilters, MuxTarget) {
    // A later start moves RMVB, RM, AVI and IFO sources to MPG. MOV and MP4 keep their own type,
    // and raw H.264 goes to MKV from either position.
    const Case cases[] = {
        {"/v/film.rmvb", false, "*.RM|*.rm|" + VideoTypesWithout("RM"), "rm"},
        {"/v/film.rmvb", true, "*.MPG|*.mpg|" + VideoTypesWithout("MPG"), "mpg"},
        {"/v/clip.avi", false, "*.AVI|*.avi|" + VideoTypesWithout("AVI"), "avi"},
        {"/v/clip.avi", true, "*.MPG|*.mpg|" + VideoTypesWithout("MPG"), "mpg"}, // AVI stays
        {"/v/clip.rm", true, "*.MPG|*.mpg|" + VideoTypesWithout("MPG"), "mpg"},
        {"/v/clip.AVI", false, "*.AVI|*.avi|" + VideoTypesWithout("AVI"), "AVI"}, // as written
        {"/v/clip.Mov", true, "*.MOV|*.mov|" + VideoTypesWithout("MOV"), "Mov"},
        {"/v/clip.mp4", true, "*.MP4|*.mp4|" + VideoTypesWithout("MP4"), "mp4"},
        {"/v/disc.ifo", false, "*.AVI|*.avi|" + VideoTypesWithout("AVI"), "avi"},
        {"/v/disc.ifo", true, "*.MPG|*.mpg|" + VideoTypesWithout("MPG"), "mpg"},
        {"/v/raw.h264", false, "*.MKV|*.mkv|" + VideoTypesWithout("MKV"), "mkv"},
        {"/v/raw.h264", true, "*.MKV|*.mkv|" + VideoTypesWithout("MKV"), "mkv"},
        {"/v/song.mp3", false, "", std::nullopt}, // not a video input type
        {"/v/clip", false, "", std::nullopt},     // no extension
    };
    for (const Case& c : cases)
        EXPECT_EQ(MuxSaveFilter(c.source, c.later), (SaveFilter{c.filter, c.defaultExt}))
            << c.source << (c.later ? " later" : " at the beginning");
}

TEST(SaveFilters, CutTargets) {
    const std::string sound = "*.WAV|*.wav|*.MP3|*.mp3|*.WMA|*.wma|*.AAC|*.aac|*.AC3|*.ac3|"
                              "*.FLAC|*.flac|*.M4A|*.m4a|*.MKA|*.mka|*.MP2|*.mp2|*.OGG|*.ogg|"
                              "*.RA|*.ra|*.AIF|*.aif|*.AIFF|*.aiff|*.AIFC|*.aifc|*.AU|*.au|";
    std::string laterAvi = VideoTypesWithout("MPG");
    // Cutting an AVI from a later start drops AVI and RM from the list, while muxing still offers
    // both. Each pair must be present in the string, because erase throws std::out_of_range when
    // find returns npos.
    for (const char* dropped : {"*.AVI|*.avi|", "*.RM|*.rm|"})
        laterAvi.erase(laterAvi.find(dropped), std::string_view(dropped).size());
    struct CutCase {
        const char* source;
        ExtractMode mode;
        bool later;
        std::string filter;
        std::optional<std::string> defaultExt;
    };
    // Extracting sound suggests WAV from either start position, but the source must still be a
    // video type, so song.mp3 gets nothing even with v2a.
    const CutCase cases[] = {
        {"/v/clip.avi", ExtractMode::v2v, true, "*.MPG|*.mpg|" + laterAvi, "mpg"},
        {"/v/clip.avi", ExtractMode::v2mv, true, "*.MPG|*.mpg|" + laterAvi, "mpg"},
        {"/v/clip.avi", ExtractMode::v2v, false, "*.AVI|*.avi|" + VideoTypesWithout("AVI"), "avi"},
        {"/v/raw.h264", ExtractMode::v2mv, false, "*.MKV|*.mkv|" + VideoTypesWithout("MKV"), "mkv"},
        {"/v/clip.avi", ExtractMode::v2a, false, sound, "wav"},
        {"/v/clip.mp4", ExtractMode::v2a, true, sound, "wav"},
        {"/v/song.mp3", ExtractMode::v2a, false, "", std::nullopt},
        {"/v/clip", ExtractMode::v2v, false, "", std::nullopt},
    };
    for (const CutCase& c : cases)
        EXPECT_EQ(CutSaveFilter(c.source, c.mode, c.later), (SaveFilter{c.filter, c.defaultExt}))
            << c.source << (c.later ? " later" : " at the beginning");
}

TEST(SaveFilters, AudioRange) {
    const std::string outputs = "*.MP3|*.mp3|*.WMA|*.wma|*.AAC|*.aac|*.AC3|*.ac3|*.FLAC|*.flac|"
                                "*.M4A|*.m4a|*.MKA|*.mka|*.MP2|*.mp2|*.OGG|*.ogg|*.RA|*.ra|";
    const std::string editorOnly = "*.VOX|*.vox|*.RAW|*.raw|*.G726|*.g726|*.G721|*.g721|"
                                   "*.G723|*.g723|";
    // The source's own type comes first, then WAV, then the rest without a second entry for the
    // source. For song.mp3, substr skips the 12 characters of "*.MP3|*.mp3|" at the head of the
    // outputs. Starting from AIF still offers AIFF and AIFC, since the longer patterns are not
    // inside the shorter one. The later flag plays no part here.
    const Case cases[] = {
        // An input type that cannot be written: "*.WAV" first, every other type once.
        {"/a/tune.mid", false,
         "*.WAV|*.wav|" + outputs + "*.AIF|*.aif|*.AIFF|*.aiff|*.AIFC|*.aifc|*.AU|*.au|" +
             editorOnly,
         "wav"},
        // "*.AIF" is inside "*.AIFF": never offered after it.
        {"/a/take.aiff", false,
         "*.AIFF|*.aiff|*.WAV|*.wav|" + outputs + "*.AIFC|*.aifc|*.AU|*.au|" + editorOnly, "aiff"},
        {"/a/take.AIF", false,
         "*.AIF|*.aif|*.WAV|*.wav|" + outputs + "*.AIFF|*.aiff|*.AIFC|*.aifc|*.AU|*.au|" +
             editorOnly,
         "AIF"},
        {"/a/song.mp3", false,
         "*.MP3|*.mp3|*.WAV|*.wav|" + outputs.substr(std::string("*.MP3|*.mp3|").size()) +
             "*.AIF|*.aif|*.AIFF|*.aiff|*.AIFC|*.aifc|*.AU|*.au|" + editorOnly,
         "mp3"},
        {"/a/song.vox", false, "", std::nullopt}, // the editor's own, but not an input type
        {"/a/clip.avi", false, "", std::nullopt},
        {"/a/song", false, "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioSaveFilter(c.source), (SaveFilter{c.filter, c.defaultExt})) << c.source;
}
