/*
 * Checks the main window's rules for times, file extensions, dialog filters, thumbnail fitting and
 * number fields, without opening a window. The rules are plain functions that share no state, so
 * the tests can run in any order. The table-driven tests pass each row through one or two
 * functions and print the row's input when it fails. Unreadable text is an ordinary input here: it
 * gives an empty optional or a fallback text.
 */
#include <gtest/gtest.h>

#include "app/p_main_rules.h"

using namespace app;

// The input is in microseconds. Hours do not wrap at 24 and may take three digits. Digits below a
// millisecond are cut, so 59999999 stays 00:00:59.999; rounding would carry it into the next
// minute.
TEST(MainRules, FormatMicroTime) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "00:00:00.000"},
        {3723004000, "01:02:03.004"},    // 1 h 2 min 3.004 s
        {360000000000, "100:00:00.000"}, // 100 hours
        {25000000, "00:00:25.000"},
        {75000000, "00:01:15.000"},
        {12500000, "00:00:12.500"},
        {999, "00:00:00.000"}, // below a millisecond: truncated
        {59999999, "00:00:59.999"},
    };
    for (const auto& [t, text] : cases)
        EXPECT_EQ(formatmicrotime(t), text) << t;
}

// The input is in milliseconds and the text ends in tenths, also cut and not rounded: 2750 gives
// 2.7, and 59999 gives 59.9 instead of turning into a full minute.
TEST(MainRules, FormatMilliTime) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "00:00:00.0"},        {3723450, "01:02:03.4"}, // 1 h 2 min 3.45 s: tenths truncated
        {59999, "00:00:59.9"},    {1500, "00:00:01.5"},       {2750, "00:00:02.7"},
        {9999, "00:00:09.9"},     {10000, "00:00:10.0"},      {600000, "00:10:00.0"},
        {36000000, "10:00:00.0"}, {360000000, "100:00:00.0"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(formatmillitime(ms), text) << ms;
}

// The two lookups differ in where a match may end. For "song.mp", ".MP" is found inside "*.MP3;",
// so the substring test accepts it. The item test looks for the extension with its semicolon,
// which must follow at once, so it refuses the same name.
TEST(MainRules, ExtensionTests) {
    struct Case {
        const char* name;
        std::string_view list;
        bool inList;     // upper-cased extension as a substring
        bool itemInList; // lower-cased extension plus ";"
    };
    const Case cases[] = {
        {"/v/film.rm", VideoInputList, true, true},
        {"/v/film.RM", VideoOutputList, true, true},
        {"/v/film.rmvb", VideoOutputList, false, false},
        {"/v/film.rm", "*.RMVB;", true, false},     // ".RM" is found inside "*.RMVB;"
        {"/v/clip", VideoInputList, false, true},   // no extension: in no list; ";" is
        {"/v.d/clip", VideoInputList, false, true}, // a dot in a folder is no extension
        {"/a/song.mp3", NativeAudioList, true, true},
        {"/a/song.Mp3", NativeAudioList, true, true},
        {"/a/song.flac", NativeAudioList, false, false},
        {"/a/song.flac", AudioInputList, true, true},
        {"/a/song.wave", AudioInputList, true, true},
        {"/a/song.aif", AudioOutputList, true, true},
        {"/a/song.mpc", EditorSaveList, false, false},
        {"/a/song.mpc", NativeAudioList, true, true},
        {"/a/song.mp", NativeAudioList, true, false}, // ".MP" is inside "*.MP3;"
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtInList(c.name, c.list), c.inList) << c.name << " in " << c.list;
        EXPECT_EQ(ExtItemInList(c.name, c.list), c.itemInList) << c.name << " in " << c.list;
    }
}

TEST(MainRules, OpenDialogFilters) {
    EXPECT_EQ(VideoOpenFilter(), "Video Files|" + std::string(VideoInputList) + "|");
    // Written out in full to pin the order and the repeats: entries such as *.WAV and *.MP3 occur
    // twice, and the filter keeps both.
    EXPECT_EQ(AudioOpenFilter(),
              "Audio Files|*.WAV;*.MP3;*.VOX;*.RAW;*.G726;*.OGG;*.G721;*.G723;*.MPC;*.WMA;*.MP2;"
              "*.WAV;*.WAVE;*.MP3;*.WMA;*.AAC;*.AC3;*.FLAC;*.ALAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;"
              "*.MPC;*.APE;*.OFR;*.OGG;*.RA;*.WV;*.TTA;*.DTS;*.G726;*.GSM;*.AIF;*.AIFF;*.AIFC;"
              "*.AU;*.SND;*.PCM;*.DSP;*.COOK;*.DCA;*.IMC;*.TTA;|");
}

// The fitted rectangle keeps the source's proportions and is centred by equal insets on two
// opposite sides. For 1920 x 1080 in 465 x 219, the full height gives a width of 389.33; half of
// the remaining 75.67 is 37.83, so the inset is 38 and the columns run from 38 to 427.
TEST(MainRules, FitRect) {
    struct Case {
        platform::TRect source, target, fitted;
    };
    // The row with the target at 10, 20 shows that insets count from the target's own corner: 100
    // x 400 in 200 x 200 is 50 wide, the inset is 75, and the left edge is 10 + 75 = 85.
    const Case cases[] = {
        // 16:9 frames in the thumbnail: full height, left and right inset.
        {{0, 0, 1920, 1080}, {0, 0, 465, 219}, {38, 0, 427, 219}},
        {{0, 0, 640, 360}, {0, 0, 465, 219}, {38, 0, 427, 219}},
        {{0, 0, 400, 300}, {0, 0, 200, 200}, {0, 25, 200, 175}},
        {{0, 0, 400, 100}, {0, 0, 200, 200}, {0, 75, 200, 125}},
        {{0, 0, 100, 400}, {10, 20, 210, 220}, {85, 20, 135, 220}},
        {{0, 0, 300, 300}, {0, 0, 100, 50}, {25, 0, 75, 50}},
        {{0, 0, 50, 50}, {0, 0, 100, 100}, {0, 0, 100, 100}}, // same proportions: a >= b
        {{0, 0, 1000, 10}, {0, 0, 200, 200}, {0, 99, 200, 101}},
        // Insets of a half round to even.
        {{0, 0, 100, 100}, {0, 0, 100, 101}, {0, 0, 100, 101}},
        {{0, 0, 100, 100}, {0, 0, 100, 103}, {0, 2, 100, 101}},
        // Nothing to fit: the target stays.
        {{0, 0, 0, 0}, {0, 0, 465, 219}, {0, 0, 465, 219}},
        {{0, 0, 640, 360}, {5, 5, 5, 219}, {5, 5, 5, 219}},
    };
    for (const Case& c : cases) {
        const platform::TRect fitted = fitrect(c.source, c.target);
        EXPECT_EQ(fitted, c.fitted)
            << c.source.Width() << "x" << c.source.Height() << " in " << c.target.Width() << "x"
            << c.target.Height() << ": " << fitted.Left << "," << fitted.Top << "," << fitted.Right
            << "," << fitted.Bottom;
    }
}

// An empty result keeps unreadable text apart from a real number. The whole text must be a number:
// "12a" does not give 12, and a value too large for the integer is refused, not wrapped.
TEST(MainRules, TextToInt) {
    EXPECT_EQ(TextToInt("321"), 321);
    EXPECT_EQ(TextToInt(" 42 "), 42);
    EXPECT_EQ(TextToInt("-7"), -7);
    EXPECT_EQ(TextToInt("+7"), 7);
    EXPECT_EQ(TextToInt(""), std::nullopt);
    EXPECT_EQ(TextToInt("1.5"), std::nullopt);
    EXPECT_EQ(TextToInt("12a"), std::nullopt);
    EXPECT_EQ(TextToInt("99999999999999999999"), std::nullopt);
}

// The partner is the typed value times the partner's extent divided by the field's own, so 321 at
// 640 x 480 gives 321 * 480 / 640 = 240.75, hence 241. The maximum of 10000 is tested after
// rounding, which is why 10000.5 does not uncheck "Proportion".
TEST(MainRules, ProportionalSize) {
    struct Case {
        const char* text;
        int64_t own, partner; // the video's extent along the changed field and the partner
        std::optional<int64_t> result;
        bool uncheck;
    };
    const Case cases[] = {
        {"321", 640, 480, 241, false}, // 240.75 rounded
        {"320", 640, 480, 240, false},
        {"241", 480, 640, 321, false},     // the height field drives the width: 321.33
        {"3", 640, 480, 2, false},         // 2.25
        {"5", 8, 9, 6, false},             // 5.625
        {"2", 4, 5, 2, false},             // 2.5: ties go to even
        {"6", 4, 5, 8, false},             // 7.5
        {"13334", 640, 480, 10000, false}, // 10000.5 rounds to 10000: no clamp
        {"13336", 640, 480, 10000, true},  // 10002: clamped, "Proportion" unchecked
        {"9000", 100, 10000, 10000, true}, // far above the maximum
        {"abc", 640, 480, std::nullopt, false},
        {"", 640, 480, std::nullopt, false},
        {"320", 0, 0, std::nullopt, false}, // no video size known
    };
    for (const Case& c : cases) {
        const auto result = ProportionalPartner(c.text, c.own, c.partner);
        // Stops the test when only one side has a value; the checks below would otherwise read an
        // empty expected result.
        ASSERT_EQ(result.has_value(), c.result.has_value()) << c.text;
        if (result) {
            EXPECT_EQ(result->Partner, *c.result) << c.text;
            EXPECT_EQ(result->Uncheck, c.uncheck) << c.text;
        }
    }
}

TEST(MainRules, ProportionClick) {
    struct Case {
        bool checked;
        const char* width;
        const char* height;
        // Empty when the click leaves the height field as it is.
        std::optional<int64_t> height2;
        bool uncheck;
    };
    const Case cases[] = {
        {true, "321", "2", 241, false},    // the height follows the width
        {true, "20000", "2", 10000, true}, // clamped and unchecked again
        {false, "321", "2", std::nullopt, false},
        {false, "321", "12000", 10000, false}, // lowered without unchecking
        {true, "x", "12000", 10000, false},    // no width: only the height's maximum
        {true, "x", "300", std::nullopt, false},
    };
    for (const Case& c : cases) {
        // With the fixed 640 x 480 video, a width of 20000 asks for a height of 15000, which is
        // lowered to 10000.
        const ProportionClick result = ProportionClicked(c.checked, c.width, c.height, 640, 480);
        EXPECT_EQ(result.Height, c.height2) << c.width << " " << c.height;
        EXPECT_EQ(result.Uncheck, c.uncheck) << c.width << " " << c.height;
    }
}

// Text that passes is returned as typed, including its spaces. Only the upper limit of 3600 is
// applied to numbers, so "0" stays; text that is no number, "nan" included, becomes "1".
TEST(MainRules, RepairDelayText) {
    const std::pair<const char*, const char*> cases[] = {
        {"5000", "3600"}, {"3600", "3600"}, {"3601", "3600"}, {"", "1"},    {"abc", "1"},
        {"2", "2"},       {"0", "0"},       {"1.5", "1.5"},   {" 7", " 7"}, {"nan", "1"},
    };
    for (const auto& [text, repaired] : cases)
        EXPECT_EQ(RepairDelayText(text), repaired) << text;
}

// Unlike the delay text, the result is written anew from the number, so "0150" loses its zero.
// Values are held between 20 and 800, and unreadable text gives the minimum.
TEST(MainRules, RepairSpinText) {
    const std::tuple<const char*, const char*> cases[] = {
        {"150", "150"}, {"0150", "150"}, {"5", "20"}, {"900", "800"}, {"", "20"}, {"x", "20"},
    };
    for (const auto& [text, repaired] : cases)
        EXPECT_EQ(RepairSpinText(text, 20, 800), repaired) << text;
}
