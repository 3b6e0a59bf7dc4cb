// Opening output files: the choice of streams (automatic, maps, filter-graph outputs), encoder
// choice and per-stream options, time limits, metadata and chapters, attachments, and what a
// failed open leaves behind. Checked in the task records and the output's format context.
#include "engine/EngineTestSupport.h"
#include "support/TestSupport.h"

#include "engine/FFmpegOpt.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace engine;
using platform::Format;

namespace {

// lavfi sources of video of a size and of audio of a channel layout.
std::string Video(const char* size) {
    // One second at 10 frames a second, so a source gives ten pictures; tests vary only the size,
    // which is what the automatic choice of video compares.
    return std::string("testsrc=d=1:r=10:s=") + size;
}
// The values hold one expression per channel, separated by "|", and their number must fit the
// layout: stereo takes "0|0", 5.1 takes six.
std::string Audio(const char* layout, const char* values) {
    return std::string("aevalsrc=") + values + ":c=" + layout + ":d=1:s=8000";
}

// Base of the tests below. GoogleTest builds a new object for each test, so the task and the
// folder start fresh and the numbers of inputs and outputs count from 0. A test adds inputs, opens
// outputs through Output or OutputError, then reads the records left in the task.
class OpenOutputTest : public ::testing::Test {
protected:
    // The helpers and tests call through FFAVUtil and the task opens media, so the libraries have
    // to be loaded before a test body runs.
    void SetUp() override { test::LoadMediaLibraries(); }

    // A lavfi source graph (its text holds "=") or a file.
    void AddInput(const std::string& name, const std::string& options = "") {
        // A context is built from the task's options for each open, so the per-file options of one
        // call don't reach the next.
        TOptionsContext context(task.Options);
        // The name alone decides how it is opened, so the path of a real file passed here must not
        // contain "=".
        const bool lavfi = name.find('=') != std::string::npos;
        // A fatal assertion in a helper returns from the helper only; the calling test runs on,
        // and its own checks then fail as well.
        ASSERT_GE(task.OpenInputFile(context, lavfi ? "-f lavfi " + options : options, name, ""), 0)
            << task.LastErrMsg;
    }
    // Opens an output as the encoder does; a raised failure answers -2 (its text is kept in
    // LastErrMsg too).
    int Output(const std::string& options, const std::string& name = "out.mkv") {
        // On success the result is the index of the new output within the task, which is why tests
        // expect 0, then 1, and so on. The name is placed in the temporary folder, so a test that
        // needs a name passed on unchanged has to call OpenOutputFile itself.
        TOptionsContext context(task.Options);
        try {
            return task.OpenOutputFile(context, options, false, folder.File(name), "");
        } catch (const FFmpegException& e) {
            // Both ways of reporting a failure must agree, so that callers can read LastErrMsg
            // whether the open raised or returned a negative code.
            EXPECT_EQ(task.LastErrMsg, e.what());
            return -2;
        }
    }
    // The failure text of an open that must fail.
    std::string OutputError(const std::string& options, const std::string& name = "out.mkv") {
        // Accepts a returned error code as well as the -2 of a raised failure; a test that cares
        // which of them happened calls Output directly.
        const int result = Output(options, name);
        EXPECT_LT(result, 0) << options;
        return task.LastErrMsg;
    }
    // Each output stream of the task: its type letter and its source ("-" for none), with
    // "~" and the sync stream when that differs; blank-separated.
    std::string Streams() const {
        // Source numbers are positions in the task's flat list of input streams, not indexes
        // within a file. With two inputs of video and audio, the second file's audio is 3, so it
        // reads "a3".
        std::string text;
        for (const auto& ost : task.OutputStreams) {
            const AVMediaType type = ost->St->codecpar->codec_type;
            text += text.empty() ? "" : " ";
            text += FFAVUtil.av_get_media_type_string(type)[0];
            text += ost->SourceIndex < 0 ? "-" : std::to_string(ost->SourceIndex);
            // SyncIst is a pointer, so its number is found by comparing addresses. Audio from
            // stream 1 synchronised to stream 2 gives "a1~2"; a stream that is its own sync source
            // gets no suffix.
            for (size_t i = 0; i < task.InputStreams.size(); ++i) {
                if (ost->SyncIst == task.InputStreams[i].get() &&
                    static_cast<int>(i) != ost->SourceIndex)
                    text += "~" + std::to_string(i);
            }
        }
        return text;
    }
    // The checked at() throws when the open left no such output, instead of reading past the end
    // of the list.
    AVFormatContext* OutputContext(size_t file = 0) const {
        return task.OutputFiles.at(file)->Ctx.get();
    }
    // A missing tag reads as "(none)" and a tag present with empty text as "", so the two can be
    // told apart. A null dictionary, which is how libavutil represents an empty one, also gives
    // "(none)".
    std::string Tag(AVDictionary* dict, const char* key) const {
        const AVDictionaryEntry* entry = FFAVUtil.av_dict_get(dict, key, nullptr, 0);
        return entry ? entry->value : "(none)";
    }

    test::TTestTask task;
    test::TempFolder folder;
    // H.264 video 320x240 and stereo AAC.
    const std::string kVideoAudio = test::MediaFixture(test::kBFramesMp4);
};

} // namespace

TEST_F(OpenOutputTest, AutomaticChoiceTakesTheLargestPictureAndTheMostChannels) {
    // Equal picture sizes keep the first stream, hence "v0" for the two 320x240 sources. In the
    // -an case the 5.1 source is stream 2, after the two streams of the file, and goes unused. A
    // WAV output has no place for video, so only the sound is taken.
    const struct {
        std::vector<std::string> Inputs;
        const char* Options;
        const char* Name;
        const char* Streams;
    } kCases[] = {
        {{Video("640x480"), Video("1280x720")}, "", "out.mkv", "v1"},
        {{Video("320x240"), Video("320x240")}, "", "out.mkv", "v0"},
        {{Audio("stereo", "0|0"), Audio("5.1", "0|0|0|0|0|0")}, "", "out.mkv", "a1"},
        {{kVideoAudio, Audio("5.1", "0|0|0|0|0|0")}, "-an", "out.mkv", "v0"},
        {{kVideoAudio}, "-vn", "out.mkv", "a1"},
        {{kVideoAudio}, "", "out.wav", "a1"},
        // The mp3 muxer takes pictures only as cover art: a moving picture is passed over.
        {{kVideoAudio}, "", "out.mp3", "a1"},
    };
    for (const auto& c : kCases) {
        // Each case needs empty lists because both the stream numbers and the expected result 0
        // count from the start. Outputs go before inputs, since output streams hold plain pointers
        // to input streams.
        task.OutputFiles.clear();
        task.OutputStreams.clear();
        task.InputStreams.clear();
        task.InputFiles.clear();
        for (const std::string& input : c.Inputs)
            AddInput(input);
        ASSERT_EQ(Output(c.Options, c.Name), 0) << c.Options << ": " << task.LastErrMsg;
        EXPECT_EQ(Streams(), c.Streams) << c.Name << " " << c.Options;
        // An input stream starts out discarded and is switched on when an output takes it; without
        // that its packets would be dropped and the output would stay empty.
        for (const auto& ost : task.OutputStreams)
            EXPECT_EQ(task.InputStreams[static_cast<size_t>(ost->SourceIndex)]->Discard, 0);
    }
}

TEST_F(OpenOutputTest, SubtitlesAreChosenAutomaticallyAndAttachmentsNever) {
    AddInput(test::MediaFixture(test::kMatroskaExtras));
    ASSERT_EQ(Output(""), 0) << task.LastErrMsg;
    EXPECT_EQ(Streams(), "v0 s1");
    // The result 1 is the index of the second output. With subtitles switched off only the video
    // is left, so this open adds a single stream.
    ASSERT_EQ(Output("-sn", "second.mkv"), 1) << task.LastErrMsg;
    // OstIndex is the position of the file's first stream in the task-wide list: the first output
    // filled 0 and 1, so this one begins at 2.
    EXPECT_EQ(task.OutputFiles[1]->OstIndex, 2);
    EXPECT_EQ(task.OutputStreams.back()->FileIndex, 1);
    EXPECT_EQ(task.OutputStreams.size(), 3u);
}

TEST_F(OpenOutputTest, StreamMaps) {
    // Both inputs are the same file, so the flat numbers are 0 video, 1 audio, 2 video, 3 audio. A
    // map with a minus takes away streams mapped before it: "-map 1" adds 2 and 3, and "-map -1:v"
    // removes 2. The part after a comma names the sync stream. -an drops audio even when a map
    // asks for it.
    const struct {
        const char* Options;
        const char* Streams;
    } kCases[] = {
        {"-map 0:0 -map 1:1", "v0 a3"},   {"-map 0:v -map 1:a", "v0 a3"},
        {"-map 1 -map -1:v", "a3"},       {"-map 0:1,1:0", "a1~2"},
        {"-map 1:v:0 -map 0:a", "v2 a1"}, {"-an -map 0 -map 1", "v0 v2"},
    };
    AddInput(kVideoAudio);
    AddInput(kVideoAudio);
    for (const auto& c : kCases) {
        ASSERT_GE(Output(c.Options), 0) << c.Options << ": " << task.LastErrMsg;
        EXPECT_EQ(Streams(), c.Streams) << c.Options;
        // The inputs stay open across the cases; only the outputs are dropped, so Streams()
        // describes the current case alone.
        task.OutputFiles.clear();
        task.OutputStreams.clear();
    }
}

TEST_F(OpenOutputTest, MapAndChannelMapErrors) {
    AddInput(kVideoAudio);
    AddInput(kVideoAudio);
    // The inputs have file indexes 0 and 1, each with stream 0 video and stream 1 stereo audio. So
    // file 2, stream 9 and channel 5 don't exist, and 0.0 is no audio stream. The message for a
    // negative map shows the specifier without its minus.
    const struct {
        const char* Options;
        const char* Text;
    } kCases[] = {
        {"-map 2:0", "Invalid input file index: 2."},
        {"-map 0:9", "Stream map \"0:9\" matches no streams."},
        {"-map -0:9", "Stream map \"0:9\" matches no streams."},
        {"-map 0:0,5:0", "Invalid sync file index: 5."},
        {"-map 0:0,1:s", "Sync stream specification in map 0:0,1:s does not match any streams."},
        {"-map [nothing]", "Output with label \"nothing\" does not exist in any defined filter "
                           "graph, or was already used elsewhere."},
        {"-map_channel 0.1.5", "mapchan: invalid audio channel #0.1.5"},
        {"-map_channel 0.0.0", "mapchan: stream #0.0 is not an audio stream."},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(OutputError(c.Options), c.Text) << c.Options;
    // The index before the colon must lie within 0 - 1023, so 1024 is the first value refused. The
    // text gathers the range message, the option that failed and the error code's own text, joined
    // by CR LF.
    EXPECT_EQ(OutputError("-streamid 1024:5"),
              "The value for \"streamid\" was \"1024\" which is not within 0 - 1023\r\n"
              "Failed to set value \"1024:5\" for option \"streamid\"\r\n" +
                  FFErrorText("", AVERROR(EINVAL)));
    // The checks stand after all the failures, so records or a file left by one of them would show
    // up here.
    EXPECT_TRUE(task.OutputStreams.empty());
    EXPECT_FALSE(std::filesystem::exists(folder.File("out.mkv")));
}

TEST_F(OpenOutputTest, ChannelMapsOfAudioStreams) {
    AddInput(kVideoAudio);
    // A channel map without a target goes to both audio outputs, while ":0.1" limits one to stream
    // 1 of output 0. The first stream therefore collects 1 and -1, and the second 1, -1 and 0. The
    // entry -1 stands for a silent channel.
    ASSERT_EQ(Output("-map 0:1 -map 0:1 -map_channel 0.1.1 -map_channel -1 "
                     "-map_channel 0.1.0:0.1"),
              0)
        << task.LastErrMsg;
    const TOutputStream& first = *task.OutputStreams[0];
    const TOutputStream& second = *task.OutputStreams[1];
    EXPECT_EQ(std::vector<int>(first.AudioChannelsMap, first.AudioChannelsMap + 2),
              (std::vector<int>{1, -1}));
    EXPECT_EQ(first.AudioChannelsMapped, 2);
    EXPECT_EQ(std::vector<int>(second.AudioChannelsMap, second.AudioChannelsMap + 3),
              (std::vector<int>{1, -1, 0}));
}

TEST_F(OpenOutputTest, EncodersAndVideoOptions) {
    AddInput(kVideoAudio);
    // Check runs on the video stream, or is null where the encoder's name is all that matters.
    // "flv1" is the name of a codec and not of an encoder, so it also covers finding the encoder
    // through the codec.
    const struct {
        const char* Options;
        const char* Name;
        const char* Encoder; // "" for stream copy
        void (*Check)(const TOutputStream& video);
    } kCases[] = {
        {"", "out.mp3", "libmp3lame", nullptr},
        {"-c:v flv1", "out.flv", "flv", nullptr},
        {"-c:v copy -r 30 -s 320x240 -aspect 16:9 -pix_fmt yuv420p", "out.mkv", "",
         [](const TOutputStream& v) {
             // With stream copy no encoder runs, so size, aspect and pixel format stay at their
             // unset values although the options were given; the frame rate is still recorded.
             EXPECT_EQ(v.StreamCopy, 1);
             EXPECT_EQ(av_cmp_q(v.FrameRate, AVRational{30, 1}), 0);
             EXPECT_EQ(v.EncCtx->width, 0);
             EXPECT_EQ(v.FrameAspectRatio, 0.0f);
             EXPECT_EQ(v.EncCtx->pix_fmt, AV_PIX_FMT_NONE);
         }},
        {"-c:v mpeg4 -s 320x240 -aspect 16:9 -pix_fmt +yuv420p -q:v 2", "out.mkv", "mpeg4",
         [](const TOutputStream& v) {
             EXPECT_EQ(v.EncCtx->width, 320);
             EXPECT_EQ(v.EncCtx->height, 240);
             EXPECT_FLOAT_EQ(v.FrameAspectRatio, 16.0f / 9);
             // The "+" before the format asks to keep exactly that format. A "+" alone, as in the
             // AVI case, sets the same flag and leaves the format itself unset.
             EXPECT_EQ(v.KeepPixFmt, 1);
             EXPECT_EQ(v.EncCtx->pix_fmt, AV_PIX_FMT_YUV420P);
             EXPECT_TRUE(v.EncCtx->flags & AV_CODEC_FLAG_QSCALE);
             // A quality scale is stored in lambda units, FF_QP2LAMBDA being 118: 2 * 118 = 236.
             // The QSCALE flag tells the encoder to use it.
             EXPECT_EQ(v.EncCtx->global_quality, 236);
             // Without -vf a video stream gets the pass-through filter "null", so the filter text
             // is not left empty.
             EXPECT_EQ(v.AvFilter, "null");
         }},
        {"-pix_fmt + -vf hflip -rc_override 0,100,2/101,200,-50 -tag:v XVID -streamid 0:33",
         "out.avi", "mpeg4",
         [](const TOutputStream& v) {
             EXPECT_EQ(v.KeepPixFmt, 1);
             EXPECT_EQ(v.EncCtx->pix_fmt, AV_PIX_FMT_NONE);
             EXPECT_EQ(v.AvFilter, "hflip");
             // Entries are separated by "/" and hold start, end and a quality. A positive quality
             // becomes qscale with factor 1; a negative one becomes a percentage, so -50 gives
             // qscale 0 and factor 50 / 100 = 0.5.
             ASSERT_EQ(v.EncCtx->rc_override_count, 2);
             const RcOverride* o = v.EncCtx->rc_override;
             EXPECT_EQ((std::vector<int>{o[0].start_frame, o[0].end_frame, o[0].qscale}),
                       (std::vector<int>{0, 100, 2}));
             EXPECT_FLOAT_EQ(o[0].quality_factor, 1.0f);
             EXPECT_EQ((std::vector<int>{o[1].start_frame, o[1].end_frame, o[1].qscale}),
                       (std::vector<int>{101, 200, 0}));
             EXPECT_FLOAT_EQ(o[1].quality_factor, 0.5f);
             EXPECT_EQ(v.EncCtx->codec_tag, MakeTag('X', 'V', 'I', 'D'));
             EXPECT_EQ(v.St->id, 33);
         }},
        {"-c:v mpeg4 -intra -psnr -pass 3 -dc 10 -bsf:v dump_extra,null -frames:v 7 "
         "-intra_matrix 8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,"
         "33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,"
         "62,63,64,65,66,67,68,69,70,71,72",
         "out.mkv", "mpeg4",
         [](const TOutputStream& v) {
             const AVCodecContext* c = v.EncCtx.get();
             EXPECT_EQ(c->gop_size, 0);
             // The option counts bits and the field stores the excess over 8: 10 - 8 = 2.
             EXPECT_EQ(c->intra_dc_precision, 2);
             // The value of -pass is a bit set, so 3 = 1 + 2 asks for both passes. They are
             // checked in the context's flags and again in the option dictionary as
             // "+pass1+pass2".
             EXPECT_EQ(c->flags & (AV_CODEC_FLAG_PSNR | AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2),
                       AV_CODEC_FLAG_PSNR | AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2);
             EXPECT_STREQ(v.Opts.Value("flags"), "+pass1+pass2");
             ASSERT_NE(c->intra_matrix, nullptr);
             // The 64 values run from 8 to 71, so checking both ends shows that the list was read
             // whole and in order.
             EXPECT_EQ(c->intra_matrix[0], 8);
             EXPECT_EQ(c->intra_matrix[63], 71);
             ASSERT_EQ(v.BitstreamFilters.size(), 2u);
             EXPECT_STREQ(v.BitstreamFilters[0]->name, "dump_extra");
             EXPECT_EQ(v.MaxFrames, 7);
         }},
    };
    for (const auto& c : kCases) {
        ASSERT_EQ(Output(c.Options, c.Name), 0) << c.Options << ": " << task.LastErrMsg;
        const TOutputStream* video = nullptr;
        for (const auto& ost : task.OutputStreams) {
            if (ost->St->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                video = ost.get();
        }
        // Some outputs, such as the MP3 one, have no video stream; the first stream is then the
        // one whose encoder is compared.
        const TOutputStream& checked = video ? *video : *task.OutputStreams[0];
        EXPECT_STREQ(checked.Enc ? checked.Enc->name : "", c.Encoder) << c.Options;
        if (c.Check)
            c.Check(checked);
        task.OutputFiles.clear();
        task.OutputStreams.clear();
    }
}

TEST_F(OpenOutputTest, StreamOptionErrorsRaise) {
    AddInput(kVideoAudio);
    // One value short of the 64 a matrix needs. The parser finds no comma after the last value,
    // index 62, and names that coefficient in its error.
    const std::string sixtyThree = [] {
        std::string text = "1";
        for (int i = 1; i < 63; ++i)
            text += ",1";
        return text;
    }();
    // Whole matrices with a coefficient that the encoders cannot divide by or store.
    const std::string zeroAt5 = "1,1,1,1,1,0," + sixtyThree.substr(10);
    // zeroAt5 above replaces the first five ones (ten characters) with five ones and a zero: 6 +
    // 58 = 64 values, the zero at index 5. Here 65536 comes first; cut to the 16 bits of a matrix
    // entry it would become 0, so the range has to be checked before it is stored.
    const std::string wrapsToZero = "65536," + sixtyThree;
    // 63 ones and then -1 make 64 values, so the length is right and only the last coefficient,
    // index 63, is out of range.
    const std::string negative = sixtyThree + ",-1";
    const struct {
        std::string Options;
        std::string Text;
    } kCases[] = {
        {"-r:v abc", "Invalid framerate value: abc"},
        {"-s 12x", "Invalid frame size: 12x."},
        {"-aspect 0:1", "Invalid aspect ratio: 0:1"},
        {"-pix_fmt nopix", "Unknown pixel format requested: nopix."},
        {"-intra_matrix " + sixtyThree,
         "Syntax error in matrix \"" + sixtyThree + "\" at coeff 62"},
        {"-intra_matrix " + zeroAt5,
         "Coefficient 5 of intra_matrix \"" + zeroAt5 + "\" is not within 1 - 65535"},
        {"-inter_matrix " + wrapsToZero,
         "Coefficient 0 of inter_matrix \"" + wrapsToZero + "\" is not within 1 - 65535"},
        {"-inter_matrix " + negative,
         "Coefficient 63 of inter_matrix \"" + negative + "\" is not within 1 - 65535"},
        {"-rc_override 1,2", "error parsing rc_override"},
        {"-sample_fmt xyz", "Invalid sample format \"xyz\""},
        {"-c:v nosuch", "Unknown encoder \"nosuch\""},
        {"-c:v aac", "Invalid encoder type \"aac\""},
        {"-bsf:a mp3_header_compress", "Unknown bitstream filter \"mp3_header_compress\""},
        {"-c:x1 copy", FFErrorText("check_stream_specifier", AVERROR(EINVAL))},
    };
    // These failures must be raised, not returned, so -2 is compared exactly. No record may stay
    // behind after any case, or later cases would start from a changed task.
    for (const auto& c : kCases) {
        EXPECT_EQ(Output(c.Options), -2) << c.Options;
        EXPECT_EQ(task.LastErrMsg, c.Text) << c.Options;
        EXPECT_TRUE(task.OutputStreams.empty()) << c.Options;
        EXPECT_TRUE(task.OutputFiles.empty()) << c.Options;
    }
    // No failed open may leave an input stream switched on: the video is still discarded, as it
    // was before the first case.
    EXPECT_EQ(task.InputStreams[0]->Discard, 1);
}

TEST_F(OpenOutputTest, TimeLimitsAndTheTaskDuration) {
    AddInput(kVideoAudio);
    std::vector<std::string> warnings;
    TFFLogger* logger = FFLoggerInstance();
    logger->SetTriggerEventInMainThread(false);
    // The handler writes to the local list through a reference, so it is detached again at the end
    // of the test, before the list goes away. Other levels are ignored.
    logger->SetOnLog([&](TObject*, int, TLogLevel level, const std::string& text) {
        if (level == llWarning)
            warnings.push_back(text);
    });
    // Limits are in microseconds. -to is a position, so the start is taken off: 13 s - 1 s = 12 s,
    // or 12000000. Given together, -t wins over -to, and only that case warns.
    const struct {
        const char* Options;
        int64_t RecordingTime;
        const char* Warning;
    } kCases[] = {
        {"-t 10 -to 20", 10000000, "-t and -to cannot be used together; using -t."},
        {"-ss 1 -to 13", 12000000, nullptr},
        {"-t 2", 2000000, nullptr},
    };
    for (const auto& c : kCases) {
        warnings.clear();
        ASSERT_EQ(Output(c.Options), 0) << c.Options << ": " << task.LastErrMsg;
        EXPECT_EQ(task.OutputFiles[0]->RecordingTime, c.RecordingTime) << c.Options;
        if (c.RecordingTime != INT64_MAX) {
            EXPECT_EQ(OutputContext()->duration, c.RecordingTime) << c.Options;
        }
        // Only warnings that mention "-to" are counted, so an unrelated warning from the libraries
        // doesn't disturb the result.
        const auto timeWarnings = std::count_if(warnings.begin(), warnings.end(), [](auto& w) {
            return w.find("-to") != std::string::npos;
        });
        EXPECT_EQ(timeWarnings, c.Warning ? 1 : 0) << c.Options;
        if (c.Warning) {
            EXPECT_NE(std::find(warnings.begin(), warnings.end(), c.Warning), warnings.end());
        }
        // Dropping the outputs doesn't lower the task's duration: the 12 s of the second case must
        // still stand after the third case's 2 s, as checked at the end.
        task.OutputFiles.clear();
        task.OutputStreams.clear();
    }
    logger->SetOnLog(nullptr);
    // The task's duration is the longest limit of its outputs, -to included.
    EXPECT_EQ(task.TotalDuration, 12000000);
}

// A negative or reversed range would write an empty file or the whole input: the open is
// refused, leaves no file and no task records, and says why.
TEST_F(OpenOutputTest, NegativeAndReversedDurationsAreRefused) {
    AddInput(kVideoAudio);
    // Without -ss the start is 0, so "-to -1" already ends before it. A value that begins with "-"
    // must still be taken as the value of its option, in clock form as well as in seconds.
    const struct {
        const char* Options;
        const char* Text;
    } kCases[] = {
        {"-t -1", "-t value is negative; aborting."},
        {"-t -00:00:01", "-t value is negative; aborting."},
        {"-t -0.5", "-t value is negative; aborting."},
        {"-to -1", "-to value smaller than -ss; aborting."},
        {"-ss 5 -to 1", "-to value smaller than -ss; aborting."},
        {"-ss 30 -to 20", "-to value smaller than -ss; aborting."},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(OutputError(c.Options), c.Text) << c.Options;
        EXPECT_TRUE(task.OutputFiles.empty()) << c.Options;
        EXPECT_TRUE(task.OutputStreams.empty()) << c.Options;
        EXPECT_FALSE(std::filesystem::exists(folder.File("out.mkv"))) << c.Options;
    }
}

TEST_F(OpenOutputTest, MetadataAndChapters) {
    AddInput(test::MediaFixture(test::kMatroskaExtras));
    AddInput(kVideoAudio);
    // Lists chapters as "start-end title;" in milliseconds.
    const auto chapters = [&] {
        std::string text;
        AVFormatContext* oc = OutputContext();
        for (unsigned i = 0; i < oc->nb_chapters; ++i) {
            const AVChapter* c = oc->chapters[i];
            // Chapters may have differing time bases, so times are converted before they are
            // printed; the expected texts then don't depend on the base in use.
            const auto ms = [&](int64_t t) {
                return FFAVUtil.av_rescale_q(t, c->time_base, AVRational{1, 1000});
            };
            text += Format("%d-%d %s;", ms(c->start), ms(c->end), Tag(c->metadata, "title"));
        }
        return text;
    };
    // Chapters move with -ss and are cut to the range. For -ss 0.6 the first ends at 500 ms and is
    // dropped; the second becomes -100 to 400, clipped to 0-400. For -t 0.3 the first is cut to
    // 300 and the second, starting at 500, is dropped. An empty value, as in "title=", removes the
    // tag. Any manual map for chapters turns off the copy of their titles but keeps their times.
    const struct {
        const char* Options;
        const char* Title;
        const char* Chapters;
    } kCases[] = {
        {"", "Line one\nline two", "0-500 Opening;500-1000 Rest;"},
        {"-map_metadata 1 -metadata comment=", "Remix test clip", "0-500 Opening;500-1000 Rest;"},
        {"-metadata title=", "(none)", "0-500 Opening;500-1000 Rest;"},
        {"-map_metadata -1 -map_chapters -1", "(none)", ""},
        {"-ss 0.6", "Line one\nline two", "0-400 Rest;"},
        {"-t 0.3", "Line one\nline two", "0-300 Opening;"},
        {"-map_chapters 0 -map_metadata:c -1", "Line one\nline two",
         "0-500 (none);500-1000 (none);"},
        {"-metadata:c:1 title=Last", "Line one\nline two", "0-500 Opening;500-1000 Last;"},
    };
    for (const auto& c : kCases) {
        ASSERT_EQ(Output(c.Options), 0) << c.Options << ": " << task.LastErrMsg;
        EXPECT_EQ(Tag(OutputContext()->metadata, "title"), c.Title) << c.Options;
        EXPECT_EQ(Tag(OutputContext()->metadata, "comment"), "(none)") << c.Options;
        EXPECT_EQ(Tag(OutputContext()->metadata, "creation_time"), "(none)") << c.Options;
        EXPECT_EQ(chapters(), c.Chapters) << c.Options;
        task.OutputFiles.clear();
        task.OutputStreams.clear();
    }
}

TEST_F(OpenOutputTest, StreamMetadata) {
    AddInput(kVideoAudio);
    AddInput(kVideoAudio);
    // Marks each input stream with its index within its file, so a copied tag tells which stream
    // it came from. With flags 0 the dictionary makes its own copy of the text, so the temporary
    // string may go.
    for (const auto& ist : task.InputStreams)
        FFAVUtil.av_dict_set(&ist->St->metadata, "handler_name",
                             ("input " + std::to_string(ist->St->index)).c_str(), 0);
    // The outputs are video, audio and audio. ":s:a" sets the language on both audio streams, and
    // the map copies the tags of file 0's stream 1, the audio, onto output stream 0, the video;
    // "input 1" there cannot come from the ordinary copy.
    ASSERT_EQ(Output("-map 0 -map 1:a -metadata:s:a language=eng -map_metadata:s:0 0:s:1"), 0)
        << task.LastErrMsg;
    AVFormatContext* oc = OutputContext();
    ASSERT_EQ(oc->nb_streams, 3u);
    EXPECT_EQ(Tag(oc->streams[0]->metadata, "handler_name"), "input 1");
    // A manual stream map switches off the automatic copy of the other streams.
    EXPECT_EQ(Tag(oc->streams[1]->metadata, "handler_name"), "(none)");
    EXPECT_EQ(Tag(oc->streams[1]->metadata, "language"), "eng");
    EXPECT_EQ(Tag(oc->streams[2]->metadata, "language"), "eng");
}

TEST_F(OpenOutputTest, MetadataErrorsFailTheOpen) {
    AddInput(test::MediaFixture(test::kMatroskaExtras));
    // The index errors need inputs 0 and 1 at most and a chapter, stream or program that isn't
    // there. In "sx" the letter after "s" is neither the end nor a colon, so the message names
    // "x". The double blank in the stream message is part of the expected text.
    const struct {
        const char* Options;
        const char* Text;
    } kCases[] = {
        {"-metadata foo", "No \"=\" character in metadata string foo."},
        {"-metadata:c:5 a=b", "Invalid chapter index 5 in metadata specifier."},
        {"-metadata:p a=b", "Invalid metadata specifier p."},
        {"-metadata:sx a=b", "Invalid metadata specifier x."},
        {"-map_metadata 3", "Invalid input file index 3 while processing metadata maps"},
        {"-map_metadata:x 0", "Invalid metadata type x."},
        {"-map_metadata 0:s:9", "Stream specifier 9 does not match  any streams."},
        {"-map_metadata 0:c:7", "Invalid chapter index 7 while processing metadata maps."},
        {"-map_metadata:p:0 0", "Invalid program index 0 while processing metadata maps."},
        {"-map_chapters 4", "Invalid input file index 4 in chapter mapping."},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(OutputError(c.Options), c.Text) << c.Options;
        // The file this open made is gone again.
        EXPECT_FALSE(std::filesystem::exists(folder.File("out.mkv"))) << c.Options;
        EXPECT_TRUE(task.OutputFiles.empty());
        EXPECT_TRUE(task.OutputStreams.empty());
    }
}

TEST_F(OpenOutputTest, ExistingFilesAndFileNames) {
    AddInput(kVideoAudio);
    const std::string existing = folder.File("out.mkv");
    // The temporary stream is closed at the end of this statement, so the four bytes are on disk
    // before the next open looks at the file.
    std::ofstream(existing) << "kept";
    // A failed open never deletes a file that was there before.
    EXPECT_EQ(OutputError("-metadata foo"), "No \"=\" character in metadata string foo.");
    EXPECT_EQ(std::filesystem::file_size(existing), 4u);
    // "-n" refuses it before anything is opened; by default it is overwritten, once the run
    // opens it to start writing.
    EXPECT_EQ(OutputError("-n"), "File \"" + existing + "\" already exists.");
    EXPECT_EQ(std::filesystem::file_size(existing), 4u);
    // Allows overwriting again, since the next open gives no option for it and has to accept the
    // existing file.
    task.NoFileOverwrite = 0;
    ASSERT_EQ(Output(""), 0) << task.LastErrMsg;
    EXPECT_EQ(std::filesystem::file_size(existing), 4u);
    // Setting the output left the old bytes alone; opening the target truncates the file. The size
    // is 0 because no header has been written yet.
    ASSERT_EQ(task.OpenOutputTargets(), 0) << task.LastErrMsg;
    EXPECT_EQ(std::filesystem::file_size(existing), 0u);

    const std::string unknown = folder.File("out.unknownext");
    EXPECT_EQ(OutputError("", "out.unknownext"), unknown + ": " + FFErrorText("", AVERROR(EINVAL)));
    EXPECT_EQ(OutputError("", "missing/out.mkv"),
              folder.File("missing/out.mkv") + ": " + FFErrorText("", AVERROR(ENOENT)));
    // The one record is the output accepted above; neither the unknown extension nor the missing
    // folder added another.
    EXPECT_EQ(task.OutputFiles.size(), 1u);

    // A link to a file not there yet: the try creates no file behind it and keeps the link.
    const std::string link = folder.File("link.mkv");
    std::filesystem::create_symlink(folder.File("behind.mkv"), link);
    ASSERT_EQ(Output("", "link.mkv"), 1) << task.LastErrMsg;
    EXPECT_FALSE(std::filesystem::exists(folder.File("behind.mkv")));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST_F(OpenOutputTest, NoOverwriteHoldsUntilTheRunOpensTheFile) {
    AddInput(kVideoAudio);
    task.NoFileOverwrite = 1;
    // A file that an earlier output of the task names is refused, as one on disk is; and a
    // file that came meanwhile is refused when the run opens it, keeping its bytes.
    const std::string name = folder.File("out.mkv");
    const std::string refusal = "File \"" + name + "\" already exists.";
    // Accepting the output leaves nothing on disk under that name, so the refusal of the second
    // open must come from the task's own records.
    ASSERT_EQ(Output(""), 0) << task.LastErrMsg;
    EXPECT_EQ(OutputError(""), refusal);
    std::ofstream(name) << "came";
    EXPECT_LT(task.OpenOutputTargets(), 0);
    EXPECT_EQ(task.LastErrMsg, refusal);
    EXPECT_EQ(std::filesystem::file_size(name), 4u);
}

// Under "-n", a link to a file not there yet is accepted when the output is set and written
// through when the run opens it, wherever the link points; the names stay links.
TEST_F(OpenOutputTest, NoOverwriteWritesThroughALinkToAFileNotThereYet) {
    namespace fs = std::filesystem;
    AddInput(kVideoAudio);
    task.NoFileOverwrite = 1;
    fs::create_directory(folder.File("sub"));
    // A relative target counts from the folder that holds the link, not from the working
    // directory: "../behind-up.mkv" in "sub" leads to the top folder. The chain needs two steps,
    // to relative.mkv and on to its target.
    const struct {
        const char* Link;
        std::string Target; // as the link holds it
        const char* Behind; // the file written, in the folder
    } kLinks[] = {
        {"relative.mkv", "behind-relative.mkv", "behind-relative.mkv"},
        {"absolute.mkv", folder.File("behind-absolute.mkv"), "behind-absolute.mkv"},
        {"sub/up.mkv", "../behind-up.mkv", "behind-up.mkv"},
        {"chain.mkv", "relative.mkv", "behind-relative.mkv"},
    };
    for (const auto& link : kLinks)
        fs::create_symlink(link.Target, folder.File(link.Link));
    // Stops before the last link, which has to be refused, so the accepted outputs get the indexes
    // 0 to 2.
    for (size_t i = 0; i + 1 < std::size(kLinks); ++i)
        ASSERT_EQ(Output("", kLinks[i].Link), int(i)) << kLinks[i].Link << ": " << task.LastErrMsg;
    // The last link reaches the first one's file, which that output writes.
    EXPECT_EQ(OutputError("", "chain.mkv"),
              "File \"" + folder.File("chain.mkv") + "\" already exists.");
    ASSERT_EQ(task.OpenOutputTargets(), 0) << task.LastErrMsg;
    // Runs over the refused link too: its file exists because the first output wrote it, and the
    // link itself must be unharmed.
    for (const auto& link : kLinks) {
        EXPECT_TRUE(fs::is_symlink(folder.File(link.Link))) << link.Link;
        EXPECT_TRUE(fs::is_regular_file(folder.File(link.Behind))) << link.Link;
    }
}

// An output that is one of the task's inputs, by whatever name, is refused when it is set, and
// when the run opens it where its name came to give an input since; the input keeps its bytes.
TEST_F(OpenOutputTest, AnOutputThatIsAnInputIsRefused) {
    namespace fs = std::filesystem;
    const std::string input = folder.File("in.mp4");
    fs::copy_file(kVideoAudio, input);
    // The generated source takes index 0 and has no file to compare with, so the file becomes
    // input 1. It is added twice, and the message must name the first match, "#1".
    AddInput("testsrc=d=1:r=10:s=64x48");
    AddInput(input);
    AddInput(input);
    fs::create_directory(folder.File("sub"));
    fs::create_symlink("in.mp4", folder.File("link.mp4"));
    fs::create_hard_link(input, folder.File("hard.mp4"));
    const std::string relative = fs::relative(input).string();
    ASSERT_FALSE(relative.empty() || relative[0] == '/');
    // Comparing texts would catch only the first name. The others reach the same file through a
    // symbolic link, a path with "..", a hard link and a path relative to the working directory,
    // so the identity of the file has to be compared.
    for (const std::string& name : {input, folder.File("link.mp4"), folder.File("sub/../in.mp4"),
                                    folder.File("hard.mp4"), relative}) {
        // Calls the task directly because Output would put the folder before the name, which would
        // spoil the full and the relative paths.
        TOptionsContext context(task.Options);
        EXPECT_LT(task.OpenOutputFile(context, "", false, name, ""), 0) << name;
        EXPECT_EQ(task.LastErrMsg, "Output " + name + " same as Input #1.");
    }
    EXPECT_TRUE(task.OutputFiles.empty());
    // A link to the input that comes in place of the output after it was set.
    ASSERT_EQ(Output("", "later.mp4"), 0) << task.LastErrMsg;
    fs::create_symlink("in.mp4", folder.File("later.mp4"));
    EXPECT_LT(task.OpenOutputTargets(), 0);
    EXPECT_EQ(task.LastErrMsg, "Output " + folder.File("later.mp4") + " same as Input #1.");
    EXPECT_EQ(fs::file_size(input), fs::file_size(kVideoAudio));
    // Another file of the same content is not an input.
    fs::copy_file(input, folder.File("copy.mp4"));
    // The result is 1 because later.mp4 keeps its record as output 0 even though opening its
    // target failed.
    EXPECT_EQ(Output("", "copy.mp4"), 1) << task.LastErrMsg;
}

TEST_F(OpenOutputTest, Attachments) {
    AddInput(kVideoAudio);
    const std::string notes = folder.File("notes.txt");
    std::ofstream(notes) << "notes";
    const std::string empty = folder.File("empty.txt");
    // The braces matter: with parentheses this would declare a new variable named "empty" instead
    // of creating the file.
    std::ofstream{empty};
    const std::string huge = folder.File("huge.bin");
    std::ofstream{huge};
    // 3 GiB is 3221225472 bytes, more than the int that holds the extra data's size can count
    // (2147483647). The suffix keeps the shift itself from overflowing an int.
    std::filesystem::resize_file(huge, 3ull << 30); // sparse: nothing is written

    ASSERT_EQ(Output("-attach " + notes + " -flags:t +bitexact"), 0) << task.LastErrMsg;
    const TOutputStream& attachment = *task.OutputStreams.back();
    EXPECT_EQ(attachment.St->codecpar->codec_type, AVMEDIA_TYPE_ATTACHMENT);
    EXPECT_EQ(attachment.StreamCopy, 0);
    // The whole content already lies in the extra data and no packets will follow, so the stream
    // counts as finished from the start.
    EXPECT_EQ(attachment.Finished, 1);
    EXPECT_EQ(attachment.AttachmentFilename, notes);
    EXPECT_EQ(Tag(attachment.St->metadata, "filename"), "notes.txt");
    const AVCodecParameters* par = attachment.St->codecpar;
    ASSERT_EQ(par->extradata_size, 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(par->extradata), 5), "notes");
    // The buffer is longer than the stated size: zeroed padding follows the data, as libavcodec
    // requires of extra data, so reading index 5 is within bounds.
    EXPECT_EQ(par->extradata[5], 0);
    EXPECT_TRUE(attachment.EncCtx->flags & AV_CODEC_FLAG_BITEXACT);

    const struct {
        std::string File;
        std::string Text;
    } kCases[] = {
        {folder.File("none.txt"),
         "Could not open attachment file " + folder.File("none.txt") + "."},
        {empty, "Could not get size of the attachment " + empty + "."},
        {huge, "Attachment " + huge + " too large for the extra data of a stream."},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(OutputError("-attach " + c.File, "second.mkv"), c.Text);
    // Video, audio and attachment of the first output. The refused ones take their own streams
    // back out of the list.
    EXPECT_EQ(task.OutputStreams.size(), 3u);
}

TEST_F(OpenOutputTest, FilterDescriptionsOfTheApplicationsOutputs) {
    // The user's locale writes numbers with ",": the option texts keep theirs.
    const test::ScopedNumericLocale german("de_DE.UTF-8");
    // The file gives streams 0 (video) and 1 (stereo audio), and the mono WAV added next gives
    // stream 2. The expected source numbers below refer to these.
    AddInput(test::MediaFixture(test::kBFramesMp4), "-ss 0.5");
    AddInput(test::WriteWav(folder.File("tone.wav"), 8000, 1, 8000));
    // The prepare pass: a WAV of the sound and a soundless video from the same task.
    ASSERT_EQ(Output(" -t 1.5", "mixa_vtoa.wav"), 0) << task.LastErrMsg;
    // Each option text begins with a blank, which the parser has to skip.
    ASSERT_EQ(Output(" -t 1.5 -an -c:v libx264 -q:v 0 -vf scale=160:120 -aspect 160:120",
                     "prepare_video.mkv"),
              1)
        << task.LastErrMsg;
    // The mux pass, the cuts and the padding.
    ASSERT_EQ(Output(" -y -map 0:0 -map 2:0 -t 1 -c:v libx264 -q:v 0 -vf hflip,transpose=1 -af "
                     "volume=1.5",
                     "mux.mp4"),
              -2);
    EXPECT_EQ(task.LastErrMsg, "Invalid input file index: 2.");
    // The same options with a valid second map. The result 2 shows that the refused open before it
    // used up no index.
    ASSERT_EQ(Output(" -y -map 0:0 -map 1:0 -t 1 -c:v libx264 -q:v 0 -vf hflip,transpose=1 -af "
                     "volume=1.5",
                     "mux.mp4"),
              2)
        << task.LastErrMsg;
    // The stereo track, stream 1, wins over the mono WAV, stream 2, so the list below shows "<1"
    // for this output.
    ASSERT_EQ(Output(" -vn -c:a aac", "cut.m4a"), 3) << task.LastErrMsg;
    ASSERT_EQ(
        Output(" -an -vf scale=360*(iw/ih):360,pad=640:360:(ow-oh*(iw/ih))/2:0:black", "pad.mkv"),
        4)
        << task.LastErrMsg;
    ASSERT_EQ(Output(" -an -vf crop=160:120:10:10", "crop.avi"), 5) << task.LastErrMsg;

    // One line per stream: file and stream index, type, source number, encoder and filter text.
    // The filter texts must come through character for character, and a sound stream without -af
    // gets "anull".
    std::vector<std::string> described;
    for (const auto& ost : task.OutputStreams)
        described.push_back(Format("%d:%d %s<%d %s %s", ost->FileIndex, ost->Index,
                                   FFAVUtil.av_get_media_type_string(ost->St->codecpar->codec_type),
                                   ost->SourceIndex, ost->Enc ? ost->Enc->name : "-",
                                   ost->AvFilter));
    EXPECT_EQ(described, (std::vector<std::string>{
                             "0:0 audio<1 pcm_s16le anull",
                             "1:0 video<0 libx264 scale=160:120",
                             "2:0 video<0 libx264 hflip,transpose=1",
                             "2:1 audio<2 aac volume=1.5",
                             "3:0 audio<1 aac anull",
                             "4:0 video<0 libx264 scale=360*(iw/ih):360,pad=640:360:"
                             "(ow-oh*(iw/ih))/2:0:black",
                             "5:0 video<0 mpeg4 crop=160:120:10:10",
                         }));
    EXPECT_EQ(task.OutputFiles[1]->OstIndex, 1);
    EXPECT_EQ(task.OutputFiles[2]->OstIndex, 2);
    EXPECT_FLOAT_EQ(task.OutputStreams[1]->FrameAspectRatio, 4.0f / 3);
    // An explicit quality of 0 is also multiplied by 118 and stays 0.
    EXPECT_EQ(task.OutputStreams[1]->EncCtx->global_quality, 0);
    // The longest limit among the outputs, 1.5 s. Number parsing that followed the German locale
    // would stop at the point and give 1000000.
    EXPECT_EQ(task.TotalDuration, 1500000);
}
