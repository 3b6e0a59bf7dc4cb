// The option utilities: error texts, time parsing and time texts, the file reader, the
// per-thread option-error text and the routing of unknown options to the library classes.
#include "engine/EngineTestSupport.h"
#include "support/TestSupport.h"

#include "engine/FFUtils.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using namespace engine;

// Exercises the option helpers by direct calls, mostly through tables of inputs and expected
// results; no conversion is run. The tests that parse times or set library options load the media
// libraries first. Two kinds of state outlive a single call: the TZ variable, which the time text
// test puts back, and the option error text, which is kept per thread and which a refused library
// option fills in.
TEST(FFErrorTextTest, OwnRowsThenCTextsThenFallback) {
    const struct {
        int Code;
        const char* Text;
    } kCases[] = {
        {AVERROR_EOF, "End of file"},
        {AVERROR_OPTION_NOT_FOUND, "Option not found"},
        {AVERROR_EXPERIMENTAL, "Requested feature is flagged experimental. Set "
                               "strict_std_compliance if you really want to use it."},
        {AVERROR_BUG, "Internal bug, should not have happened"},
        {AVERROR_BUG2, "Internal bug, should not have happened"},
        {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
        {-22, "Invalid argument / Invalid data found when processing input"},
        {-12, "Not enough space / Out of memory"},
        {-11, "Resource temporarily unavailable / Try again"},
        {-2, "No such file or directory"},
        {-13, "Permission denied"},           // the C library's own text
        {-42, "Error number -42 occurred"},   // outside the table
        {-131, "State not recoverable"},      // the table's last C number
        {-132, "Error number -132 occurred"}, // past it
        {7, "Error number 7 occurred"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(FFErrorText("", c.Code), c.Text) << c.Code;
    // A non-empty first argument is put before the text with a colon and a space; the empty one in
    // the loop adds nothing.
    EXPECT_EQ(
        FFErrorText("check_stream_specifier", -22),
        "check_stream_specifier: Invalid argument / Invalid data found when processing input");
}

// The last argument of ParseTimeValue chooses the syntax: true reads a duration, false a date.
// Both give microseconds, and text that cannot be read throws with the option's name and the text
// in the message.
TEST(ParseTimeValueTest, DurationsAndDatesOfTheLibrarySyntax) {
    test::LoadMediaLibraries();
    const struct {
        const char* Text;
        int64_t Microseconds;
    } kDurations[] = {
        {"00:00:02.000", 2000000}, {"1.5", 1500000},  {"10", 10000000},      {"-2.5", -2500000},
        {"01:02:03", 3723000000},  {"500ms", 500000}, {"1:00.25", 60250000},
    };
    // For example, "01:02:03" is 3600 + 120 + 3 = 3723 s, and "1:00.25" is one minute and a
    // quarter second, 60250000 microseconds.
    for (const auto& c : kDurations)
        EXPECT_EQ(ParseTimeValue("ss", c.Text, true), c.Microseconds) << c.Text;
    // One day after the epoch is 86400 s; the "Z" fixes the text to UTC, so the machine's own zone
    // does not matter.
    EXPECT_EQ(ParseTimeValue("timestamp", "1970-01-02T00:00:00Z", false), 86400000000);

    try {
        ParseTimeValue("ss", "abc", true);
        FAIL() << "no exception";
    } catch (const FFmpegException& e) {
        EXPECT_STREQ(e.what(), "Invalid duration specification for \"ss\": \"abc\"");
    }
    EXPECT_THROW(ParseTimeValue("t", "1,5", true), FFmpegException);
    try {
        ParseTimeValue("timestamp", "yesterday", false);
        FAIL() << "no exception";
    } catch (const FFmpegException& e) {
        EXPECT_STREQ(e.what(), "Invalid date specification for \"timestamp\": \"yesterday\"");
    }
}

TEST(ParseTimeValueTest, ReadsAFullStopUnderACommaLocale) {
    test::LoadMediaLibraries();
    // German number formatting uses a decimal comma, so a parser that follows the C locale would
    // stop at the full stop and read "1.5" as 1.
    test::ScopedNumericLocale german("de_DE.UTF-8");
    if (!german.Ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    EXPECT_EQ(ParseTimeValue("ss", "00:00:02.500", true), 2500000);
    EXPECT_EQ(ParseTimeValue("ss", "1.5", true), 1500000);
}

// POSIX zone strings count hours west of UTC as positive, and the zone text keeps that sign. The
// instant lies in November, so the summer time rules do not apply: 22:13:20 UTC plus 5:30 gives
// 03:43:20 on the next day.
TEST(TimeTextTest, ZoneTextAndLocalDateTime) {
    const struct {
        const char* Zone;
        const char* Text;
        const char* DateTime; // of 1700000000 s after the epoch (2023-11-14 22:13:20 UTC)
    } kCases[] = {
        {"UTC0", "UTC", "2023-11-14 22:13:20"},
        {"CET-1CEST", "UTC-01:00", "2023-11-14 23:13:20"}, // ahead of UTC: minus sign
        {"EST5EDT", "UTC+05:00", "2023-11-14 17:13:20"},
        {"IST-5:30", "UTC-05:30", "2023-11-15 03:43:20"},
    };
    const char* saved = std::getenv("TZ");
    // Copied before the loop, because setenv may invalidate the pointer that getenv returned.
    const std::string savedZone = saved ? saved : "";
    for (const auto& c : kCases) {
        ::setenv("TZ", c.Zone, 1);
        EXPECT_EQ(TimeZoneText(), c.Text) << c.Zone;
        EXPECT_EQ(DateTimeText(UnixToLocalDateTime(1700000000)), c.DateTime) << c.Zone;
    }
    // An unset TZ has to be removed again rather than set to empty text, which would not mean the
    // system's default zone.
    if (saved)
        ::setenv("TZ", savedZone.c_str(), 1);
    else
        ::unsetenv("TZ");
    // The first character lands in the lowest byte: 'x' is 0x78 and 'd', 0x64, is on top.
    EXPECT_EQ(MakeTag('x', 'v', 'i', 'd'), 0x64697678u);
}

TEST(ReadFileToBufferTest, AddsAZeroByteAndReportsMissingFiles) {
    test::TempFolder folder;
    std::vector<uint8_t> buffer;
    std::ofstream(folder.File("empty")).close();
    EXPECT_EQ(ReadFileToBuffer(folder.File("empty"), buffer), 0);
    EXPECT_EQ(buffer, std::vector<uint8_t>{0});

    std::ofstream(folder.File("stats"), std::ios::binary) << "ab";
    // The buffer still holds the byte of the previous read; the expected three bytes show that a
    // read replaces the content instead of appending.
    EXPECT_EQ(ReadFileToBuffer(folder.File("stats"), buffer), 0);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{'a', 'b', 0}));

    EXPECT_EQ(ReadFileToBuffer(folder.File("missing"), buffer), -1);
}

TEST(OptionErrorTextTest, EachThreadHasItsOwn) {
    SetOptionErrorText("first");
    AppendOptionErrorText("second");
    // A starting value other than empty text tells "the thread read an empty text" from "the
    // thread never wrote here".
    std::string seenByOther = "unset";
    std::thread other([&] {
        seenByOther = OptionErrorText();
        SetOptionErrorText("other thread");
    });
    // The join must come before the checks, since the thread writes seenByOther by reference.
    other.join();
    EXPECT_EQ(seenByOther, "");
    EXPECT_EQ(OptionErrorText(), "first\r\nsecond");
    ClearOptionErrorText();
    // Appending to an empty text adds no line break, unlike the append after "first".
    AppendOptionErrorText("alone");
    EXPECT_EQ(OptionErrorText(), "alone");
}

TEST(SetLibraryOptionTest, RoutesNamesToTheClassesThatKnowThem) {
    test::LoadMediaLibraries();
    TFFOptions options;
    options.Init();
    EXPECT_EQ(options.SetLibraryOption("b:v", "2000k"), 0);      // codec, with specifier
    EXPECT_EQ(options.SetLibraryOption("vb", "1000k"), 0);       // codec, known without "v"
    EXPECT_EQ(options.SetLibraryOption("crf", "23"), 0);         // a codec's private class
    EXPECT_EQ(options.SetLibraryOption("probesize", "5000"), 0); // format
    EXPECT_EQ(options.SetLibraryOption("sws_flags", "bilinear"), 0);
    EXPECT_EQ(options.SetLibraryOption("dither_method", "triangular"), 0); // resampler
    EXPECT_EQ(options.SetLibraryOption("nosuchoption", "1"), kOptionNotFound);
    // A known option with a bad value gives EINVAL, apart from the code for an unknown name, and
    // leaves an error text naming the option.
    EXPECT_EQ(options.SetLibraryOption("sws_flags", "nosuchflag"), AVERROR(EINVAL));
    EXPECT_EQ(OptionErrorText(), "Error setting option \"sws_flags\"");

    EXPECT_STREQ(options.CurrentCodecOpts.Value("b:v"), "2000k");
    EXPECT_STREQ(options.CurrentCodecOpts.Value("vb"), "1000k");
    EXPECT_STREQ(options.CurrentCodecOpts.Value("crf"), "23");
    EXPECT_STREQ(options.CurrentFormatOpts.Value("probesize"), "5000");
    EXPECT_EQ(options.CurrentFormatOpts.Value("b:v"), nullptr);
    EXPECT_STREQ(options.CurrentSwrOpts.Value("dither_method"), "triangular");
    int64_t flags = 0;
    // The scaler's options are held in a context, not as name and text pairs, so the value is read
    // back through the library. It is still bilinear, so the refused flag changed nothing.
    FFAVUtil.av_opt_get_int(options.CurrentSwsOpts.get(), "sws_flags", 0, &flags);
    EXPECT_EQ(flags, SWS_BILINEAR);
}
