// Parsing option strings and preset lines into a task and a file's option record.
#include "engine/EngineTestSupport.h"
#include "support/TestSupport.h"

#include "engine/FFmpegOpt.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace engine;

namespace {

// Cases that answer -22, which is AVERROR(EINVAL), expect LastErrMsg to end with this text; cases
// that answer AVERROR_OPTION_NOT_FOUND end with "Option not found" instead.
const std::string kInvalid = "Invalid argument / Invalid data found when processing input";

// GoogleTest builds a new fixture for each test, so one test's parsed values never reach the next.
// Within a test they pile up, which is why the table-driven tests make their own task and context
// for each case.
class OptionParserTest : public ::testing::Test {
protected:
    // Parses into the fixture's shared context, so a second call in the same test would add to the
    // lists filled by the first.
    int Parse(const std::string& options, const std::string& presets = "") {
        return task.ParseOptions(context, options, "output file", presets);
    }

    // Copies a specifier list into plain pairs, so that one EXPECT_EQ checks values, stream
    // specifiers, order and duplicates together and prints them on failure.
    template <typename T>
    static std::vector<std::pair<std::string, T>> Pairs(const TSpecifierList<T>& list) {
        std::vector<std::pair<std::string, T>> pairs;
        for (const auto& pair : list)
            pairs.emplace_back(pair.Specifier, pair.Value);
        return pairs;
    }

    // Members are built in this order and destroyed in reverse: the libraries outlive the task,
    // and the task's Options exist before the context is built on them.
    test::TMediaLibraries libraries;
    test::TTestTask task;
    TOptionsContext context{task.Options};
};

using StringPairs = std::vector<std::pair<std::string, std::string>>;

} // namespace

TEST_F(OptionParserTest, TableHasTheVocabularyInOrderWithStorageFittingEachKind) {
    const auto table = task.OptionTable();
    // An ASSERT, because the rows are then read by index up to 148, the last of 149.
    ASSERT_EQ(table.size(), 149u);
    // A few sampled positions pin the order: a row inserted or moved ahead of one of them shifts
    // it and fails here.
    EXPECT_STREQ(table[0].Name, "L");
    EXPECT_STREQ(table[21].Name, "f");
    EXPECT_STREQ(table[36].Name, "ss");
    EXPECT_STREQ(table[136].Name, "vhook");
    EXPECT_STREQ(table[148].Name, "Join");
    for (const TOptionDef& def : table) {
        SCOPED_TRACE(def.Name);
        // A row has either a storage locator or a handler, never both and never neither.
        ASSERT_NE(def.Locate == nullptr, def.Handler == nullptr);
        if (!def.Locate)
            continue;
        // Locate answers a variant of typed pointers; the alternative it holds tells what type the
        // parser would write through it.
        const TOptionSlot slot = def.Locate(task, &context);
        const uint32_t f = def.Flags;
        const bool spec = f & ofSpec;
        // The kind flags are tested in turn, and a row with none of the earlier ones must be a
        // double. A mismatch, such as an ofTime row located in an int32_t, would leave the parser
        // without the storage type it needs. Float has no per-stream form here.
        if (f & ofString)
            EXPECT_TRUE(spec ? std::holds_alternative<TSpecifierList<std::string>*>(slot)
                             : std::holds_alternative<std::string*>(slot));
        else if (f & (ofBool | ofInt))
            EXPECT_TRUE(spec ? std::holds_alternative<TSpecifierList<int32_t>*>(slot)
                             : std::holds_alternative<int32_t*>(slot));
        else if (f & (ofInt64 | ofTime))
            EXPECT_TRUE(spec ? std::holds_alternative<TSpecifierList<int64_t>*>(slot)
                             : std::holds_alternative<int64_t*>(slot));
        else if (f & ofFloat)
            EXPECT_TRUE(std::holds_alternative<float*>(slot));
        else
            EXPECT_TRUE(spec ? std::holds_alternative<TSpecifierList<double>*>(slot)
                             : std::holds_alternative<double*>(slot));
        // Per-file and per-stream rows store into the file's record, the others into the task.
        const auto* address = static_cast<const char*>(std::visit(
            [](auto p) -> const void* {
                // An alternative that is no pointer yields null, which then counts as lying
                // outside the record.
                if constexpr (std::is_pointer_v<decltype(p)>)
                    return p;
                return nullptr;
            },
            slot));
        // The test is on addresses: a field belongs to the record if it lies within the bytes of
        // the context object itself. For a per-stream row that is the list object, not its
        // elements.
        const auto* record = reinterpret_cast<const char*>(&context);
        const bool inRecord = address >= record && address < record + sizeof context;
        EXPECT_EQ(inRecord, bool(f & (ofOffset | ofSpec)));
    }
}

// Times end up in microseconds whatever form they were given in, while the _microsecond options
// and -fs are stored unscaled.
TEST_F(OptionParserTest, TimeOptionsInEveryForm) {
    // A pointer to member lets one loop check different fields. Worked values: 1.5 seconds gives
    // 1500000; 0.0000015 seconds is 1.5 microseconds and gives 2, so the conversion rounds instead
    // of truncating; of two -to values, 00:01:00 and 5, the later one stays. The empty string
    // shows that an unset recording time is INT64_MAX.
    const struct {
        const char* Options;
        int64_t TOptionsContext::*Field;
        int64_t Expected;
    } kCases[] = {
        {" -ss 00:00:02.000", &TOptionsContext::StartTime, 2000000},
        {" -itsoffset 3", &TOptionsContext::InputTsOffset, 3000000},
        {" -ss 00:00:00.000 -itsoffset 2", &TOptionsContext::InputTsOffset, 2000000},
        {"-ss 1.5", &TOptionsContext::StartTime, 1500000},
        {"-ss_microsecond 1500000", &TOptionsContext::StartTime, 1500000},
        {"-TimeStart 1.5", &TOptionsContext::StartTime, 1500000},
        {"-timestart 0.0000015", &TOptionsContext::StartTime, 2},
        {"-t 10", &TOptionsContext::RecordingTime, 10000000},
        {"-t_microsecond 10000000", &TOptionsContext::RecordingTime, 10000000},
        {"-TimeLength 10", &TOptionsContext::RecordingTime, 10000000},
        {"-to 00:01:00 -to 5", &TOptionsContext::StopTime, 5000000},
        {"-to_microsecond 7", &TOptionsContext::StopTime, 7},
        {"-itsoffset_microsecond -250", &TOptionsContext::InputTsOffset, -250},
        {"-fs 1000000", &TOptionsContext::LimitFileSize, 1000000},
        {"", &TOptionsContext::RecordingTime, INT64_MAX},
    };
    for (const auto& c : kCases) {
        // A new task for each case keeps a StartTime set by one row from satisfying the next.
        test::TTestTask caseTask;
        TOptionsContext caseContext(caseTask.Options);
        // Stops the test on failure, since the field compared below means nothing after a failed
        // parse.
        ASSERT_EQ(caseTask.ParseOptions(caseContext, c.Options, "input file", ""), 0)
            << c.Options << ": " << caseTask.LastErrMsg;
        EXPECT_EQ(caseContext.*c.Field, c.Expected) << c.Options;
    }
}

TEST_F(OptionParserTest, OutputStringFillsRecordTaskAndLibraryOptions) {
    // Mixes per-file, per-stream, task-wide and library options in one string. The quotes keep
    // "scale=320:240, pad=iw" together as one value despite its space, and they also work in the
    // middle of a word, as in title="A b".
    ASSERT_EQ(Parse("-y -c:v copy -an -vtag xvid -b:a 128k -b 800k -vf \"scale=320:240, "
                    "pad=iw\" -r 25 -qscale 3 -q:a 2 -frames:v 10 -metadata title=\"A b\" "
                    "-vol 512 -async 1 -adrift_threshold 0.5 -copyts -vsync drop -dc 9 -stats "
                    "-nodump -muxdelay 0.25 -vn -map_chapters 1 -crf 23 -probesize 5000"),
              0)
        << task.LastErrMsg;
    EXPECT_EQ(Pairs(context.CodecNames), (StringPairs{{"v", "copy"}}));
    EXPECT_EQ(context.AudioDisable, 1);
    // Parsing only records: -vn is stored next to the video codec, tag and filter given earlier
    // and removes none of them.
    EXPECT_EQ(context.VideoDisable, 1);
    EXPECT_EQ(Pairs(context.CodecTags), (StringPairs{{"v", "xvid"}}));
    EXPECT_EQ(Pairs(context.Filters), (StringPairs{{"v", "scale=320:240, pad=iw"}}));
    // -r has no implied stream type, so without a specifier it is kept under an empty one.
    EXPECT_EQ(Pairs(context.FrameRates), (StringPairs{{"", "25"}}));
    // A bare -qscale is stored for video, while -q:a keeps its own specifier; the entries stay in
    // the order of the string.
    EXPECT_EQ(Pairs(context.QScales),
              (std::vector<std::pair<std::string, double>>{{"v", 3}, {"a", 2}}));
    EXPECT_EQ(Pairs(context.MaxFrames), (std::vector<std::pair<std::string, int64_t>>{{"v", 10}}));
    EXPECT_EQ(Pairs(context.Metadata), (StringPairs{{"", "title=A b"}}));
    EXPECT_FLOAT_EQ(context.MuxMaxDelay, 0.25f);
    EXPECT_EQ(context.ChaptersInputFile, 1);
    EXPECT_STREQ(context.Group->CodecOpts.Value("b:a"), "128k");
    // A bare -b is filed as b:v, so it does not disturb the audio rate given as b:a.
    EXPECT_STREQ(context.Group->CodecOpts.Value("b:v"), "800k");
    EXPECT_STREQ(context.Group->CodecOpts.Value("crf"), "23");
    // Library options are sorted by their owner: probesize goes to the format options, crf above
    // to the codec options.
    EXPECT_STREQ(context.Group->FormatOpts.Value("probesize"), "5000");

    EXPECT_EQ(task.FileOverwrite, 1);
    EXPECT_EQ(task.AudioVolume, 512);
    EXPECT_EQ(task.AudioSyncMethod, 1);
    EXPECT_FLOAT_EQ(task.AudioDriftThreshold, 0.5f);
    EXPECT_EQ(task.CopyTs, 1);
    // The word "drop" is translated to a number, 255, before it is stored.
    EXPECT_EQ(task.VideoSyncMethod, 255);
    EXPECT_EQ(task.IntraDcPrecision, 9);
    EXPECT_EQ(task.PrintStats, 1);
    // The "no" prefix on a boolean writes 0, here for -nodump.
    EXPECT_EQ(task.DoPktDump, 0);
    // Not named in the string, so it must still have its initial value.
    EXPECT_EQ(task.DebugTs, 0);
}

TEST_F(OptionParserTest, AliasesAndHandlers) {
    // -VideoInputHook, -Join and -help stand without arguments. If one of them took the next word,
    // the options after it would be misread and the checks on -vhook and -channel_layout below
    // would fail.
    ASSERT_EQ(Parse("-vcodec mpeg4 -acodec aac -scodec mov_text -dcodec copy -aq 4 -af volume=2 "
                    "-vframes 5 -atag mp4a -absf aac_adtstoasc -qscale:a 1 -profile main "
                    "-timecode 01:00:00:00 -attach cover.jpg -filter_complex "
                    "[0:v]null[out] -deinterlace -vstats_file v.log -VideoInputHook "
                    "-Join -help -vhook \"m.so arg\" -channel_layout:a 5.1 -nostats -streamid 2:7"),
              0)
        << task.LastErrMsg;
    // The four aliases share one list and differ only in the specifier they imply.
    EXPECT_EQ(Pairs(context.CodecNames),
              (StringPairs{{"v", "mpeg4"}, {"a", "aac"}, {"s", "mov_text"}, {"d", "copy"}}));
    // -aq 4 and -qscale:a 1 both land under "a"; the list keeps both instead of overwriting the
    // first.
    EXPECT_EQ(Pairs(context.QScales),
              (std::vector<std::pair<std::string, double>>{{"a", 4}, {"a", 1}}));
    EXPECT_EQ(Pairs(context.Filters), (StringPairs{{"a", "volume=2"}}));
    EXPECT_EQ(Pairs(context.MaxFrames), (std::vector<std::pair<std::string, int64_t>>{{"v", 5}}));
    EXPECT_EQ(Pairs(context.CodecTags), (StringPairs{{"a", "mp4a"}}));
    EXPECT_EQ(Pairs(context.BitstreamFilters), (StringPairs{{"a", "aac_adtstoasc"}}));
    // One -channel_layout fills two places: 5.1 gives a count of 6 channels here and, in the codec
    // options below, the mask 63, which has six bits set.
    EXPECT_EQ(Pairs(context.AudioChannels),
              (std::vector<std::pair<std::string, int32_t>>{{"a", 6}}));
    EXPECT_STREQ(context.Group->CodecOpts.Value("channel_layout:a"), "63");
    EXPECT_STREQ(context.Group->CodecOpts.Value("profile:v"), "main");
    // -timecode is also stored twice, as a codec option and as global metadata under the specifier
    // "g".
    EXPECT_STREQ(context.Group->CodecOpts.Value("gop_timecode"), "01:00:00:00");
    EXPECT_EQ(Pairs(context.Metadata), (StringPairs{{"g", "timecode=01:00:00:00"}}));
    EXPECT_EQ(context.Attachments, std::vector<std::string>{"cover.jpg"});
    // 2:7 sets index 2 to 7; the map grows to three entries and the skipped indexes 0 and 1 are
    // filled with 0.
    EXPECT_EQ(context.StreamIdMap, (std::vector<int32_t>{0, 0, 7}));
    // Must hold before the graph is indexed on the next line.
    ASSERT_EQ(task.FilterGraphs.size(), 1u);
    EXPECT_EQ(task.FilterGraphs[0]->GraphDesc, "[0:v]null[out]");
    EXPECT_EQ(task.DoDeinterlace, 1);
    EXPECT_EQ(task.VStatsFilename, "v.log");
    EXPECT_EQ(task.PrintStats, 0);
    // Only -vhook reaches the recorded calls, with its quoted value passed on as one argument.
    EXPECT_EQ(task.HookCalls, std::vector<std::string>{"vhook=m.so arg"});
}

// ParseOneOption answers how many arguments it used, 0 for a boolean and 1 for an option with a
// value, or a negative error code. A caller can advance by that count.
TEST_F(OptionParserTest, NoPrefixWritesZeroToBooleansAndPassesOthersTheirArgument) {
    const std::string zero = "0";
    EXPECT_EQ(ParseOneOption(task, &context, "noshortest", nullptr, task.OptionTable()), 0);
    EXPECT_EQ(context.Shortest, 0);
    EXPECT_EQ(ParseOneOption(task, &context, "shortest", nullptr, task.OptionTable()), 0);
    EXPECT_EQ(context.Shortest, 1);
    const std::string rate = "22050";
    // The prefix is stripped to find "ar", but as that is no boolean it has no further effect:
    // 22050 is stored, not 0.
    EXPECT_EQ(ParseOneOption(task, &context, "noar", &rate, task.OptionTable()), 1);
    EXPECT_EQ(Pairs(context.AudioSampleRates),
              (std::vector<std::pair<std::string, int32_t>>{{"", 22050}}));
    // A null argument is fine for the booleans above but an error for an option that needs a
    // value. The text is read before the next failing call sets another.
    EXPECT_EQ(ParseOneOption(task, &context, "ar", nullptr, task.OptionTable()), AVERROR(EINVAL));
    EXPECT_EQ(OptionErrorText(), "Missing argument for option \"ar\"");
    // An argument is supplied, so the unknown name is the only thing that can fail.
    EXPECT_EQ(ParseOneOption(task, &context, "nosuch", &zero, task.OptionTable()), AVERROR(EINVAL));
    EXPECT_EQ(OptionErrorText(), "Unrecognized option \"nosuch\"");
}

TEST_F(OptionParserTest, FailuresAnswerACodeWithTheirTexts) {
    // "warn" is refused although "warning" is listed, so a name has to match in full. The list
    // ends with its own line break and the case below adds another, leaving an empty line in the
    // message.
    const std::string levels = "Invalid loglevel \"warn\". Possible levels are numbers or:\r\n"
                               "\"quiet\"\r\n\"panic\"\r\n\"fatal\"\r\n\"error\"\r\n\"warning\"\r\n"
                               "\"info\"\r\n\"verbose\"\r\n\"debug\"\r\n";
    const struct {
        // Boolean options such as -report show "1" as the value that failed, and names are quoted
        // as typed, so TimeStart and timestart differ in their messages. For pal-cd the text names
        // only "cd", what is left once the norm prefix is taken off.
        const char* Options;
        // Handler failures answer -22; only the unknown option has a code of its own.
        int Result;
        // Built from the inside out: the handler's reason if it gives one, then the option and
        // value that failed, then the text for the code. For -timelength, 9223372036855 seconds
        // would be 9223372036855000000 microseconds, just past the 64-bit maximum. For nan, a
        // check written as "below minimum or above maximum" would let it through, since both
        // comparisons are false.
        std::string Text;
    } kCases[] = {
        {"-report", -22,
         "options \"report\" not supported\r\nFailed to set value \"1\" for option \"report\"\r\n" +
             kInvalid},
        {"-y -stdin", -22,
         "options \"stdin\" not supported\r\nFailed to set value \"1\" for option \"stdin\"\r\n" +
             kInvalid},
        {"-nosuchopt 1", AVERROR_OPTION_NOT_FOUND, "Option not found"},
        {"-an -ss", -22, kInvalid},
        {"clip.avi", -22, "Failed to parse options on clip.avi\r\n" + kInvalid},
        {"-vsync 3", -22,
         "The value for \"vsync\" was \"3\" which is invalid\r\nFailed to set value \"3\" for "
         "option \"vsync\"\r\n" +
             kInvalid},
        {"-target pal-cd", -22,
         "Unknown target: cd\r\nFailed to set value \"pal-cd\" for option \"target\"\r\n" +
             kInvalid},
        {"-streamid 1024:5", -22,
         "The value for \"streamid\" was \"1024\" which is not within 0 - 1023\r\nFailed to set "
         "value \"1024:5\" for option \"streamid\"\r\n" +
             kInvalid},
        {"-streamid 1:x", -22,
         "Invalid value \"1:x\" for option \"streamid\", required syntax is \"index:value\"\r\n"
         "Failed to set value \"1:x\" for option \"streamid\"\r\n" +
             kInvalid},
        {"-TimeStart 1,5", -22,
         "'1,5' is not a valid floating point value\r\nFailed to set value \"1,5\" for option "
         "\"TimeStart\"\r\n" +
             kInvalid},
        // Times that are no finite number, or past what 64-bit microseconds hold.
        {"-TimeStart inf", -22,
         "The value for \"TimeStart\" was \"inf\" which is not within -1e+12 - 1e+12\r\n"
         "Failed to set value \"inf\" for option \"TimeStart\"\r\n" +
             kInvalid},
        {"-TimeLength nan", -22,
         "The value for \"TimeLength\" was \"nan\" which is not within -1e+12 - 1e+12\r\n"
         "Failed to set value \"nan\" for option \"TimeLength\"\r\n" +
             kInvalid},
        {"-timestart -1e300", -22,
         "The value for \"timestart\" was \"-1e300\" which is not within -1e+12 - 1e+12\r\n"
         "Failed to set value \"-1e300\" for option \"timestart\"\r\n" +
             kInvalid},
        {"-timelength 9223372036855", -22,
         "The value for \"timelength\" was \"9223372036855\" which is not within -1e+12 - "
         "1e+12\r\nFailed to set value \"9223372036855\" for option \"timelength\"\r\n" +
             kInvalid},
        {"-loglevel warn", -22,
         levels + "\r\nFailed to set value \"warn\" for option \"loglevel\"\r\n" + kInvalid},
        {"-channel_layout nolayout", -22,
         "Unknown channel layout: nolayout\r\nFailed to set value \"nolayout\" for option "
         "\"channel_layout\"\r\n" +
             kInvalid},
        {"-VideoHookBitsPixel 12", -22,
         "Failed to set value \"12\" for option \"VideoHookBitsPixel\"\r\n" + kInvalid},
        {"-max_alloc 1k", -22,
         "Invalid max_alloc \"1k\".\r\nFailed to set value \"1k\" for option \"max_alloc\"\r\n" +
             kInvalid},
        {"-sameq", -22,
         "Option \"sameq\" was removed. If you are looking for an option to preserve the quality "
         "(which is not what -sameq was for), use -qscale 0 or an equivalent quality factor "
         "option.\r\nFailed to set value \"1\" for option \"sameq\"\r\n" +
             kInvalid},
        {"-sws_flags nosuchflag", -22, "Error setting option \"sws_flags\"\r\n" + kInvalid},
    };
    for (const auto& c : kCases) {
        test::TTestTask caseTask;
        TOptionsContext caseContext(caseTask.Options);
        EXPECT_EQ(caseTask.ParseOptions(caseContext, c.Options, "output file", ""), c.Result)
            << c.Options;
        // Compares the whole message, so the order of its lines and the CR LF breaks count too.
        EXPECT_EQ(caseTask.LastErrMsg, c.Text) << c.Options;
    }
}

// Unlike the failures above, these leave ParseOptions as an FFmpegException instead of a return
// code.
TEST_F(OptionParserTest, MalformedValuesRaiseConversionErrors) {
    const struct {
        const char* Options;
        // Aliases are reported under the option they turn into, so -aq appears as "q:a". The
        // limits can be tighter than the storage: 9223372036854 seconds would still fit in 64-bit
        // microseconds, yet -itsoffset refuses it because it is beyond 1e+12.
        const char* Message;
    } kCases[] = {
        {"-t abc", "Invalid duration specification for \"t\": \"abc\""},
        {"-ar x", "Expected integer for \"ar\" but found \"x\""},
        {"-frames:v 1.5", "Expected int64 for \"frames:v\" but found \"1.5\""},
        {"-muxdelay fast", "Expected float for \"muxdelay\" but found \"fast\""},
        {"-itsscale 1,5", "Expected double for \"itsscale\" but found \"1,5\""},
        // Floating-point values that are no finite number.
        {"-itsscale inf", "Expected double for \"itsscale\" but found \"inf\""},
        {"-muxdelay nan", "Expected float for \"muxdelay\" but found \"nan\""},
        {"-muxpreload -inf", "Expected float for \"muxpreload\" but found \"-inf\""},
        {"-aq inf", "Expected double for \"q:a\" but found \"inf\""},
        {"-qscale nan", "Expected double for \"q:v\" but found \"nan\""},
        {"-dts_error_threshold -inf",
         "Expected float for \"dts_error_threshold\" but found \"-inf\""},
        // Numbers past what their use can take.
        {"-q:v 1e300",
         "The value for \"q:v\" was \"1e300\" which is not within -18199013 - 18199013"},
        {"-muxdelay 1e30",
         "The value for \"muxdelay\" was \"1e30\" which is not within -2147.483648 - "
         "2147.483647"},
        {"-dts_error_threshold -1",
         "The value for \"dts_error_threshold\" was \"-1\" which is not within 0 - "
         "3.402823466e+38"},
        {"-dc -2147483648", "The value for \"dc\" was \"-2147483648\" which is not within -8 - 16"},
        {"-dc 17", "The value for \"dc\" was \"17\" which is not within -8 - 16"},
        {"-fs 0", "The value for \"fs\" was \"0\" which is not within 1 - 9.223372037e+18"},
        {"-fs -9223372036854775808", "The value for \"fs\" was \"-9223372036854775808\" which "
                                     "is not within 1 - 9.223372037e+18"},
        {"-ss_microsecond -9223372036854775808",
         "The value for \"ss_microsecond\" was \"-9223372036854775808\" which is not within "
         "-1e+18 - 1e+18"},
        {"-itsoffset_microsecond 9223372036854775807",
         "The value for \"itsoffset_microsecond\" was \"9223372036854775807\" which is not "
         "within -1e+18 - 1e+18"},
        {"-itsoffset 9223372036854",
         "The value for \"itsoffset\" was \"9223372036854\" which is not within -1e+12 - "
         "1e+12"},
    };
    for (const auto& c : kCases) {
        test::TTestTask caseTask;
        TOptionsContext caseContext(caseTask.Options);
        try {
            caseTask.ParseOptions(caseContext, c.Options, "input file", "");
            // Reached only when the call above did not throw; without it such a case would pass
            // unnoticed.
            ADD_FAILURE() << c.Options << " raised nothing";
        } catch (const FFmpegException& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
}

TEST_F(OptionParserTest, WithoutFailOnOptionErrorBadArgumentsAreSkipped) {
    // Has to be set before Parse, which reads it while it works through the string and the preset
    // lines.
    task.FailOnOptionError = false;
    // Has an unknown option, a stray word, a preset line without "=" and one whose key is "b "
    // with a space, and still answers 0.
    EXPECT_EQ(Parse("-nosuchopt 1 -an stray", "novalue\nb = 1"), 0);
    // Comes after the unknown option, so it shows that parsing went on past it.
    EXPECT_EQ(context.AudioDisable, 1);
    EXPECT_EQ(task.LastErrMsg, "");
}

TEST_F(OptionParserTest, PresetLinesComeBetweenGlobalAndPerFileOptions) {
    // The preset text mixes the separators to be accepted: CR LF, a literal <CRLF>, LF and a lone
    // CR. Comment and empty lines are passed over, leading blanks are dropped, and ACODEC works
    // like acodec.
    ASSERT_EQ(Parse("-c:v mpeg4 -crf 30 -b:v 1000k -y",
                    "  vcodec=mpeg2video\r\ncrf=20<CRLF># a comment\n\n ACODEC=mp2\rb:v=1 "),
              0)
        << task.LastErrMsg;
    // Per-stream values of the string come after the preset's: the string's win.
    EXPECT_EQ(Pairs(context.CodecNames),
              (StringPairs{{"v", "mpeg2video"}, {"a", "mp2"}, {"v", "mpeg4"}}));
    // A library option of a preset line replaces the string's; a row of the table ("b") is
    // applied with the file's options, after the preset lines.
    EXPECT_STREQ(context.Group->CodecOpts.Value("crf"), "20");
    // The preset's b:v=1 was written first and then replaced by the string's 1000k, the reverse of
    // what happened to crf, where 30 gave way to 20.
    EXPECT_STREQ(context.Group->CodecOpts.Value("b:v"), "1000k");
    EXPECT_EQ(task.FileOverwrite, 1);
}

TEST_F(OptionParserTest, PresetFailures) {
    // Blanks around "=" are kept as part of key and value, so "b = 2040000" looks up "b " and
    // finds nothing. In the last case the codec name passes because it is not looked up while
    // parsing, and the message quotes only the line that failed.
    const struct {
        const char* Presets;
        int Result;
        const char* Text;
    } kCases[] = {
        {"novalue", -22, "Invalid syntax: \"novalue\""},
        {"=1", -22, "Invalid syntax: \"=1\""},
        {"b = 2040000", AVERROR_OPTION_NOT_FOUND,
         "Invalid option or argument: \"b = 2040000\", parsed as \"b \" = \" 2040000\"\r\n"
         "Option not found"},
        {"vcodec=nosuchcodec\nnosuchkey=1", AVERROR_OPTION_NOT_FOUND,
         "Invalid option or argument: \"nosuchkey=1\", parsed as \"nosuchkey\" = \"1\"\r\n"
         "Option not found"},
    };
    for (const auto& c : kCases) {
        test::TTestTask caseTask;
        TOptionsContext caseContext(caseTask.Options);
        // The option string is empty, so any failure comes from the preset lines alone.
        EXPECT_EQ(caseTask.ParseOptions(caseContext, "", "output file", c.Presets), c.Result)
            << c.Presets;
        // Only the -22 cases get kInvalid appended; the others already carry the text for their
        // code.
        EXPECT_EQ(caseTask.LastErrMsg,
                  std::string(c.Text) + (c.Result == -22 ? "\r\n" + kInvalid : std::string()))
            << c.Presets;
    }
}

TEST_F(OptionParserTest, PresetFiles) {
    test::TempFolder folder;
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before Parse opens it. The mixed line ends check that no CR stays in the value 900k.
    std::ofstream(folder.File("good.ffpreset")) << "vcodec=mpeg4\n# note\nb=900k\r\n";
    std::ofstream(folder.File("bad.ffpreset")) << "g=12\nbroken\n";
    ASSERT_EQ(Parse("-fpre " + folder.File("good.ffpreset")), 0) << task.LastErrMsg;
    EXPECT_EQ(Pairs(context.CodecNames), (StringPairs{{"v", "mpeg4"}}));
    // A key from a preset file is kept as "b", whereas -b in an option string becomes "b:v".
    EXPECT_STREQ(context.Group->CodecOpts.Value("b"), "900k");

    // A syntax error is prefixed with the file's path. In bad.ffpreset the valid g=12 comes first,
    // so the failure is found on a later line.
    const struct {
        std::string Options;
        std::string Text;
    } kFailures[] = {
        {"-vpre " + folder.File("missing"), "Preset file \"" + folder.File("missing") +
                                                "\" not found\r\nFailed to set value \"" +
                                                folder.File("missing") + "\" for option \"vpre\""},
        {"-apre " + folder.File("bad.ffpreset"),
         folder.File("bad.ffpreset") + ": Invalid syntax: \"broken\"\r\nFailed to set value \"" +
             folder.File("bad.ffpreset") + "\" for option \"apre\""},
    };
    for (const auto& c : kFailures) {
        test::TTestTask caseTask;
        TOptionsContext caseContext(caseTask.Options);
        EXPECT_EQ(caseTask.ParseOptions(caseContext, c.Options, "output file", ""), -22);
        EXPECT_EQ(caseTask.LastErrMsg, c.Text + "\r\n" + kInvalid);
    }
}

TEST_F(OptionParserTest, SameNumbersUnderACommaLocale) {
    // This locale writes the decimal mark as a comma, so a locale-dependent conversion would stop
    // at the point and read 1.5 as 1.
    test::ScopedNumericLocale german("de_DE.UTF-8");
    if (!german.Ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    ASSERT_EQ(Parse("-TimeStart 1.5 -TimeLength 2.25 -adrift_threshold 0.5 -muxdelay 0.25 "
                    "-itsscale 1.5 -ss 00:00:02.500"),
              0)
        << task.LastErrMsg;
    // -ss comes last and writes the same field as -TimeStart, so 2.5 seconds remain and not 1.5.
    EXPECT_EQ(context.StartTime, 2500000);
    EXPECT_EQ(context.RecordingTime, 2250000);
    EXPECT_FLOAT_EQ(task.AudioDriftThreshold, 0.5f);
    EXPECT_FLOAT_EQ(context.MuxMaxDelay, 0.25f);
    EXPECT_EQ(Pairs(context.TsScales), (std::vector<std::pair<std::string, double>>{{"", 1.5}}));
}

// The callbacks get the task as an untyped pointer; a nonzero answer tells the library to abort
// its blocking call.
TEST_F(OptionParserTest, InterruptCallbacksAbortOnStopOrTimeOut) {
    EXPECT_EQ(TCustomFFmpegOpt::FFInputInterruptCallback(&task), 0); // nothing timed
    // av_gettime counts in microseconds, so this input operation appears to have begun five
    // seconds ago, longer than the timeout set next allows.
    task.InputIoStartTime = FFAVUtil.av_gettime() - 5000000;
    task.ReadTimeout = 1000;
    EXPECT_EQ(TCustomFFmpegOpt::FFInputInterruptCallback(&task), 1);
    // Zero switches the timeout off: the start time is still five seconds old, yet the answer goes
    // back to 0.
    task.ReadTimeout = 0;
    EXPECT_EQ(TCustomFFmpegOpt::FFInputInterruptCallback(&task), 0);
    task.OutputIoStartTime = 0; // cancelled
    EXPECT_EQ(TCustomFFmpegOpt::FFOutputInterruptCallback(&task), 1);
    // A current start time lifts the cancelled state; otherwise the check after StopRequested
    // would answer 1 even if the flag were ignored.
    task.OutputIoStartTime = FFAVUtil.av_gettime();
    EXPECT_EQ(TCustomFFmpegOpt::FFOutputInterruptCallback(&task), 0);
    // With the output start current and the read timeout off, only this flag can make both
    // callbacks answer 1.
    task.StopRequested = true;
    EXPECT_EQ(TCustomFFmpegOpt::FFOutputInterruptCallback(&task), 1);
    EXPECT_EQ(TCustomFFmpegOpt::FFInputInterruptCallback(&task), 1);
}
