// Opening input files with their options, the input stream records, per-stream lookups and
// the target presets that depend on the inputs.
#include "engine/EncoderTestSupport.h"
#include "engine/EngineTestSupport.h"
#include "support/TestSupport.h"

#include "engine/FFmpegOpt.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace engine;

namespace {

// The lavfi device: test inputs without files.
constexpr const char* kLavfiClip = "testsrc=duration=4:rate=25:size=64x48";

// Gives each test its own task and temporary folder. Tests that go through a table of cases make a
// further task for each case, so that inputs and durations do not add up.
class OpenInputTest : public ::testing::Test {
protected:
    void SetUp() override { test::LoadMediaLibraries(); }

    // Opens an input with a fresh option record, as the encoder does.
    int Open(const std::string& fileName, const std::string& options) {
        // The result is the index of the new input, or a negative error code. Some bad options
        // raise FFmpegException instead, which is what OpenRaising is for.
        TOptionsContext context(task.Options);
        return task.OpenInputFile(context, options, fileName, "");
    }
    // The text of the exception an open raises, or "" when it raises none.
    std::string OpenRaising(const std::string& fileName, const std::string& options) {
        try {
            Open(fileName, options);
        } catch (const FFmpegException& e) {
            // The message must also stay on the task, for callers that look there after the
            // exception.
            EXPECT_EQ(task.LastErrMsg, e.what());
            return e.what();
        }
        // An open that fails with a code instead of an exception ends here too, so this result
        // alone does not prove success.
        return "";
    }

    test::TTestTask task;
    test::TempFolder folder;
};

} // namespace

TEST_F(OpenInputTest, StartTimeAndOffsetGiveTheFileOffset) {
    // 100 frames at 25 per second last 4 s, the 4000000 microseconds used below.
    const std::string clip = test::WriteY4m(folder.File("clip.y4m"), "25:1", 100);
    // The offset is -itsoffset minus -ss, in microseconds: "-ss 1 -itsoffset 2" gives 2000000 -
    // 1000000 = 1000000. With -copyts the start time is not subtracted, so the offset stays 0.
    const struct {
        const char* Options;
        int64_t TsOffset;
    } kCases[] = {
        {"", 0},
        {" -ss 00:00:02.000", -2000000},
        {" -itsoffset 3", 3000000},
        {" -ss 00:00:00.000 -itsoffset 2", 2000000},
        {"-ss 1 -itsoffset 2", 1000000},
        {"-ss 1 -copyts", 0},
    };
    for (const auto& c : kCases) {
        test::TTestTask caseTask;
        TOptionsContext context(caseTask.Options);
        ASSERT_EQ(caseTask.OpenInputFile(context, c.Options, clip, ""), 0)
            << c.Options << ": " << caseTask.LastErrMsg;
        ASSERT_EQ(caseTask.InputFiles.size(), 1u);
        EXPECT_EQ(caseTask.InputFiles[0]->TsOffset, c.TsOffset) << c.Options;
        // The part before the start time does not count: with -ss at 2 s the duration left is
        // 2000000.
        EXPECT_EQ(caseTask.LongestInputDuration, 4000000 - context.StartTime) << c.Options;
    }
}

TEST_F(OpenInputTest, StreamsOfSeveralInputsFollowEachOther) {
    // 16000 samples at 8000 per second make 2 s, of which the later -ss 0.5 leaves 1.5 s.
    const std::string wav = test::WriteWav(folder.File("tone.wav"), 8000, 1, 8000 * 2);
    const std::string clip = test::WriteY4m(folder.File("clip.y4m"), "25:1", 100);
    ASSERT_EQ(Open(clip, ""), 0) << task.LastErrMsg;
    ASSERT_EQ(Open(wav, "-ss 0.5 -itsscale 2 -guess_layout_max 0"), 1) << task.LastErrMsg;
    ASSERT_EQ(task.InputStreams.size(), 2u);
    const TInputStream& video = *task.InputStreams[0];
    const TInputStream& audio = *task.InputStreams[1];
    EXPECT_EQ(video.FileIndex, 0);
    EXPECT_EQ(audio.FileIndex, 1);
    // InputStreams is one flat list over all inputs. IstIndex is where a file's streams begin in
    // it and NbStreams how many follow, so the WAV file owns just entry 1.
    EXPECT_EQ(task.InputFiles[1]->IstIndex, 1);
    EXPECT_EQ(task.InputFiles[1]->NbStreams, 1);
    // No output uses the stream yet, so it starts out discarded, both in the record and in the
    // demuxer.
    EXPECT_EQ(video.Discard, 1);
    EXPECT_EQ(video.St->discard, AVDISCARD_ALL);
    // The resampling fields start from the decoder's parameters: 16 by 16 is the size of the clip.
    EXPECT_EQ(video.ResampleWidth, 16);
    EXPECT_EQ(video.ResampleHeight, 16);
    // Neither setting was given for this input, and -1 marks that, since 0 would be a real choice.
    EXPECT_EQ(video.TopFieldFirst, -1);
    EXPECT_EQ(video.ReinitFilters, -1);
    // The scale was given only with the second input and belongs to its streams alone.
    EXPECT_DOUBLE_EQ(audio.TsScale, 2.0);
    EXPECT_EQ(audio.ResampleSampleRate, 8000);
    EXPECT_EQ(audio.ResampleChannels, 1);
    ASSERT_TRUE(audio.Dec);
    EXPECT_STREQ(audio.Dec->name, "pcm_s16le");
    // The longest input counts from each input's own start: 4 s of video against 1.5 s.
    EXPECT_EQ(task.LongestInputDuration, 4000000);
}

TEST_F(OpenInputTest, ChannelLayoutIsGuessedUpToGuessLayoutMax) {
    const std::string wav = test::WriteWav(folder.File("mono.wav"), 8000, 1, 800);
    // A layout is guessed only if the channel count does not exceed the limit. One channel is
    // above 0, so the layout stays unspecified there, while a limit of 1 or the default allows the
    // guess.
    const struct {
        const char* Options;
        int Order;
    } kCases[] = {{"", AV_CHANNEL_ORDER_NATIVE},
                  {"-guess_layout_max 0", AV_CHANNEL_ORDER_UNSPEC},
                  {"-guess_layout_max 1", AV_CHANNEL_ORDER_NATIVE}};
    for (const auto& c : kCases) {
        test::TTestTask caseTask;
        TOptionsContext context(caseTask.Options);
        ASSERT_EQ(caseTask.OpenInputFile(context, c.Options, wav, ""), 0) << caseTask.LastErrMsg;
        const TInputStream& audio = *caseTask.InputStreams[0];
        EXPECT_EQ(audio.DecCtx->ch_layout.order, c.Order) << c.Options;
        // The mask used for resampling follows the decoder's layout and is zero when nothing was
        // guessed.
        EXPECT_EQ(audio.ResampleChannelLayout,
                  c.Order == AV_CHANNEL_ORDER_NATIVE ? AV_CH_LAYOUT_MONO : 0u)
            << c.Options;
    }
}

TEST_F(OpenInputTest, ForcedFormatAndDecoders) {
    const std::string clip = test::WriteY4m(folder.File("clip.y4m"), "25:1", 10);
    // Demuxer, decoder and frame rate are all forced. The clip's header says 25 frames per second,
    // so the 30 checked below can only come from -r.
    ASSERT_EQ(Open(clip, "-f yuv4mpegpipe -c:v rawvideo -r 30"), 0) << task.LastErrMsg;
    const TInputStream& video = *task.InputStreams[0];
    EXPECT_STREQ(video.Dec->name, "rawvideo");
    // The codec id is set on the format context as well, so that probing the streams uses the
    // forced codec.
    EXPECT_EQ(task.InputFiles[0]->Ctx->video_codec_id, AV_CODEC_ID_RAWVIDEO);
    EXPECT_EQ(video.Framerate.num, 30);
    EXPECT_EQ(video.Framerate.den, 1);
}

TEST_F(OpenInputTest, FailuresLeaveNothingBehind) {
    const std::string clip = test::WriteY4m(folder.File("clip.y4m"), "25:1", 10);
    // This input stays open through all the failures below and shows that they do not disturb
    // earlier ones.
    ASSERT_EQ(Open(kLavfiClip, "-f lavfi"), 0);

    // These failures come back as a negative code with the text in LastErrMsg. The code -22 is
    // EINVAL negated.
    const struct {
        std::string FileName;
        std::string Options;
        int Result;
        std::string Text;
    } kAnswered[] = {
        {clip, "-f nosuchformat", -22, "Unknown input format: \"nosuchformat\""},
        {folder.File("missing.avi"), "", AVERROR(ENOENT),
         folder.File("missing.avi") + ": No such file or directory"},
        {clip, "-report", -22,
         "options \"report\" not supported\r\nFailed to set value \"1\" for option \"report\"\r\n"
         "Invalid argument / Invalid data found when processing input"},
    };
    for (const auto& c : kAnswered) {
        EXPECT_EQ(Open(c.FileName, c.Options), c.Result) << c.Options;
        EXPECT_EQ(task.LastErrMsg, c.Text);
    }

    // These failures raise an exception. They include a decoder of the wrong type, an option that
    // no stream takes, a malformed stream specifier and an unreadable frame rate.
    const struct {
        std::string FileName;
        std::string Options;
        std::string Text;
    } kRaised[] = {
        {clip, "-c:v nosuchcodec", "Unknown decoder \"nosuchcodec\""},
        {clip, "-c:v mp3", "Invalid decoder type \"mp3\""},
        {clip, "-ar 22050", "Option sample_rate not found."},
        {clip, "-c:x1 copy",
         "check_stream_specifier: Invalid argument / Invalid data found when processing input"},
        {clip, "-r:v 25x", "Error parsing framerate 25x."},
    };
    for (const auto& c : kRaised)
        EXPECT_EQ(OpenRaising(c.FileName, c.Options), c.Text) << c.Options;

    // Only the first input is left, and the next input gets index 1.
    EXPECT_EQ(task.InputFiles.size(), 1u);
    EXPECT_EQ(task.InputStreams.size(), 1u);
    // A failed open that had left a record in either list would shift this index.
    EXPECT_EQ(Open(clip, ""), 1);
    EXPECT_EQ(task.InputStreams[1]->FileIndex, 1);
}

TEST_F(OpenInputTest, ANameWhoseTextBeforeAColonIsNoProtocolOpensAsAFile) {
    // The file is opened by its bare name from within the folder, because with an absolute path
    // the text before the colon would contain slashes and could not be taken for a protocol.
    test::WriteY4m(folder.File("clip:1.y4m"), "25:1", 10);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    const int result = Open("clip:1.y4m", "");
    // The current folder belongs to the whole process, so it is put back before the result is
    // checked.
    std::filesystem::current_path(previous);
    EXPECT_EQ(result, 0) << task.LastErrMsg;
}

TEST_F(OpenInputTest, BeforeFindStreamInfoSeesTheOpenedInput) {
    const std::string clip = test::WriteY4m(folder.File("clip.y4m"), "25:1", 10);
    AVFormatContext* seen = nullptr;
    // The event runs within the open, before stream probing. The pointer is kept only to show that
    // the task ends up owning the same context.
    task.OnBeforeFindStreamInfo = [&](TCustomFFmpegOpt* sender, AVFormatContext* context) {
        EXPECT_EQ(sender, &task);
        seen = context;
    };
    ASSERT_EQ(Open(clip, "-ss 60"), 0) << task.LastErrMsg; // past the end: still opens
    EXPECT_EQ(seen, task.InputFiles[0]->Ctx.get());
}

TEST_F(OpenInputTest, WarningsThatDoNotStopTheOpen) {
    std::vector<std::string> lines;
    TFFLogger* logger = FFLoggerInstance();
    // Lines have to arrive within the calls below, because no events run before they are checked.
    logger->SetTriggerEventInMainThread(false);
    logger->SetOnLog([&](TObject*, int, TLogLevel level, const std::string& text) {
        if (level == llWarning || level == llInfo)
            lines.push_back(text);
    });
    const std::string wav = test::WriteWav(folder.File("mono.wav"), 8000, 1, 800);
    // The generated source cannot seek and -help is not supported, yet the open succeeds with a
    // message for each.
    ASSERT_EQ(Open(kLavfiClip, "-f lavfi -ss 1 -help"), 0);
    ASSERT_EQ(Open(wav, ""), 1);
    TOptionsContext output(task.Options);
    // The target has no norm prefix, so the norm is taken from the inputs: the first runs at 25
    // frames per second, hence PAL.
    ASSERT_EQ(task.ParseOptions(output, "-target vcd", "output file", ""), 0);
    // The callback refers to local variables, while the logger lives on after this test.
    logger->SetOnLog(nullptr);
    const auto logged = [&](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    // Whole lines are compared, so spacing counts too, including the double space in the layout
    // message.
    EXPECT_TRUE(logged("options \"help\" not supported, ignore"));
    EXPECT_TRUE(logged(std::string(kLavfiClip) + ": could not seek to position 1.000"));
    EXPECT_TRUE(logged("Guessed Channel Layout for  Input Stream #1.0 : mono"));
    EXPECT_TRUE(logged("Assuming PAL for target."));
}

TEST_F(OpenInputTest, PerStreamLookupsLastMatchingPairWins) {
    const std::string wav = test::WriteWav(folder.File("a.wav"), 8000, 1, 800);
    ASSERT_EQ(Open(kLavfiClip, "-f lavfi"), 0);
    ASSERT_EQ(Open(wav, ""), 1);
    TOptionsContext context(task.Options);
    // Parsing stores each specifier with its value and does not check it, so even x1 is accepted
    // here. A specifier is examined only when it is matched against a stream.
    ASSERT_EQ(task.ParseOptions(context, "-c copy -c:a aac -r:v 25 -c:x1 copy", "output file", ""),
              0);
    AVFormatContext* videoFile = task.InputFiles[0]->Ctx.get();
    AVFormatContext* audioFile = task.InputFiles[1]->Ctx.get();
    context.CodecNames.pop_back(); // the malformed pair is tried last
    // Two pairs are left. The one without a specifier matches every stream and the a pair does not
    // match video, so the result is copy.
    EXPECT_EQ(*task.MatchPerStreamOpt(context.CodecNames, videoFile, videoFile->streams[0]),
              "copy");
    // Both pairs match the audio stream, and the later one wins.
    EXPECT_EQ(*task.MatchPerStreamOpt(context.CodecNames, audioFile, audioFile->streams[0]), "aac");
    EXPECT_TRUE(task.MatchPerStreamOpt(context.FrameRates, videoFile, videoFile->streams[0]));
    // The only rate was given for video, so there is nothing for the audio stream.
    EXPECT_FALSE(task.MatchPerStreamOpt(context.FrameRates, audioFile, audioFile->streams[0]));
    EXPECT_EQ(*CodecNameForType(context, "a"), "aac");
    // This lookup wants a pair given for exactly that type. The pair without a specifier would
    // match a video stream but does not count here.
    EXPECT_EQ(CodecNameForType(context, "v"), nullptr);

    // Order decides, not how specific a pair is: with the general pair last, audio gets copy as
    // well.
    TOptionsContext reversed(task.Options);
    ASSERT_EQ(task.ParseOptions(reversed, "-c:a aac -c copy", "output file", ""), 0);
    EXPECT_EQ(*task.MatchPerStreamOpt(reversed.CodecNames, audioFile, audioFile->streams[0]),
              "copy");
}

TEST_F(OpenInputTest, AttachmentsAreDumpedInsideTheFolder) {
    // A Matroska file with one audio packet and one attachment whose "filename" tag tries to leave
    // the folder.
    const std::string mkv = folder.File("with-attachment.mkv");
    {
        AVFormatContext* output = nullptr;
        ASSERT_GE(
            FFAVFormat.avformat_alloc_output_context2(&output, nullptr, "matroska", mkv.c_str()),
            0);
        AVStream* audio = FFAVFormat.avformat_new_stream(output, nullptr);
        audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        audio->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
        audio->codecpar->sample_rate = 8000;
        audio->codecpar->ch_layout = AV_CHANNEL_LAYOUT_MONO;
        audio->codecpar->format = AV_SAMPLE_FMT_S16;
        AVStream* attachment = FFAVFormat.avformat_new_stream(output, nullptr);
        attachment->codecpar->codec_type = AVMEDIA_TYPE_ATTACHMENT;
        attachment->codecpar->codec_id = AV_CODEC_ID_TEXT;
        // sizeof includes the terminating zero, so the attachment has 14 bytes. That is why the
        // text read back at the end must have a zero after it.
        const char payload[] = "attached text";
        // Must come from the library's allocator, as avformat_free_context frees it, and needs the
        // padding that library readers may touch beyond the data.
        attachment->codecpar->extradata = static_cast<uint8_t*>(
            FFAVUtil.av_mallocz(sizeof payload + AV_INPUT_BUFFER_PADDING_SIZE));
        memcpy(attachment->codecpar->extradata, payload, sizeof payload);
        attachment->codecpar->extradata_size = sizeof payload;
        FFAVUtil.av_dict_set(&attachment->metadata, "filename", "../escape.txt", 0);
        FFAVUtil.av_dict_set(&attachment->metadata, "mimetype", "text/plain", 0);
        ASSERT_GE(
            FFAVFormat.avio_open2(&output->pb, mkv.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr), 0);
        ASSERT_GE(FFAVFormat.avformat_write_header(output, nullptr), 0);
        AVPacket* packet = FFAVCodec.av_packet_alloc();
        uint8_t silence[160] = {};
        // The packet only borrows this array. av_interleaved_write_frame copies data that is not
        // reference-counted, so the array has to live only until that call returns.
        packet->data = silence;
        packet->size = sizeof silence;
        packet->pts = packet->dts = 0;
        packet->duration = 80;
        packet->time_base = audio->time_base;
        FFAVFormat.av_interleaved_write_frame(output, packet);
        FFAVCodec.av_packet_free(&packet);
        FFAVFormat.av_write_trailer(output);
        // Closing writes out what is still buffered. It has to be done here, since
        // avformat_free_context does not close the output.
        FFAVFormat.avio_closep(&output->pb);
        FFAVFormat.avformat_free_context(output);
    }
    // The attachment is dumped from a subfolder, so a name followed literally would put escape.txt
    // into the parent, which is still inside the temporary folder and can be checked.
    const std::filesystem::path work = folder.File("work");
    std::filesystem::create_directory(work);
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(work);
    const int result = Open(mkv, "-dump_attachment:t \"\"");
    std::filesystem::current_path(saved);
    ASSERT_EQ(result, 0) << task.LastErrMsg;
    EXPECT_FALSE(std::filesystem::exists(folder.File("escape.txt")));
    // Only the last part of the tagged name is kept, which puts the file in the working folder.
    std::ifstream dumped(work / "escape.txt", std::ios::binary);
    std::stringstream text;
    text << dumped.rdbuf();
    EXPECT_EQ(text.str(), std::string("attached text") + '\0');
}

TEST_F(OpenInputTest, TargetNormFromTheInputsOrThePrefix) {
    // A prefix on the target settles the norm. Otherwise the inputs' frame rate does: 25 gives
    // PAL, while 30000/1001 and 24000/1001 give NTSC. A rate of 10, or no input at all, leaves it
    // undecided.
    const struct {
        const char* Rate; // of the input, "" for none
        const char* Target;
        const char* Size; // "" when the norm cannot be found
        const char* FrameRate;
        // A null here means that the group size is not checked for the row.
        const char* Group;
        const char* Muxer = nullptr; // of an encoded input; none: a YUV4MPEG2 clip
        const char* Extension = "";
    } kCases[] = {
        {"", "pal-dvd", "720x576", "25", "15"},
        {"", "ntsc-vcd", "352x240", "30000/1001", "18"},
        {"", "film-dv50", "720x480", "24000/1001", nullptr},
        {"25:1", "dvd", "720x576", "25", "15"},
        {"30000:1001", "svcd", "480x480", "30000/1001", "18"},
        {"24000:1001", "dv", "720x480", "30000/1001", nullptr},
        {"10:1", "dvd", "", "", nullptr},
        {"", "dvd", "", "", nullptr},
        // The frame rate each container gives, whatever time base its codec has.
        {"25:1", "dvd", "720x576", "25", "15", "avi", ".avi"},
        {"30000:1001", "dvd", "720x480", "30000/1001", "18", "avi", ".avi"},
        {"25:1", "dvd", "720x576", "25", "15", "matroska", ".mkv"},
        {"30000:1001", "dvd", "720x480", "30000/1001", "18", "matroska", ".mkv"},
        {"25:1", "dvd", "720x576", "25", "15", "mp4", ".mp4"},
        {"30000:1001", "dvd", "720x480", "30000/1001", "18", "mp4", ".mp4"},
        {"25:1", "dvd", "720x576", "25", "15", "mpegts", ".ts"},
        {"30000:1001", "dvd", "720x480", "30000/1001", "18", "mpegts", ".ts"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.Rate) + " " + c.Target + " " + (c.Muxer ? c.Muxer : ""));
        test::TTestTask caseTask;
        if (*c.Rate) {
            std::string rate = c.Rate;
            // The YUV4MPEG2 header writes a rate as 25:1, but the tool's source filter wants 25/1,
            // as the colon separates its options.
            std::replace(rate.begin(), rate.end(), ':', '/');
            // Written by the tool: MPEG-4 part 2 in AVI, H.264 elsewhere, whose codec time
            // bases are no frame durations (1/30000 at 29.97 fps, 1/50 at 25 fps).
            const std::string encoded = folder.File(std::string("in") + c.Extension);
            if (c.Muxer)
                test::RunMediaTool("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                              QString("testsrc=size=64x48:duration=0.2:rate=") +
                                                  QString(rate.c_str()),
                                              "-pix_fmt", "yuv420p", "-c:v",
                                              std::string(c.Muxer) == "avi" ? "mpeg4" : "libx264",
                                              "-f", c.Muxer, QString::fromStdString(encoded)});
            const std::string input =
                c.Muxer ? encoded : test::WriteY4m(folder.File("in.y4m"), c.Rate, 3);
            TOptionsContext context(caseTask.Options);
            ASSERT_EQ(caseTask.OpenInputFile(context, "", input, ""), 0) << caseTask.LastErrMsg;
        }
        // A new record for the output. The one used to open the input ended with its block.
        TOptionsContext context(caseTask.Options);
        const std::string options = std::string("-target ") + c.Target;
        if (!*c.Size) {
            EXPECT_THROW(caseTask.ParseOptions(context, options, "output file", ""),
                         FFmpegException);
            // The text is left on the task as well as raised, and it tells the user both ways to
            // settle the norm.
            EXPECT_EQ(caseTask.LastErrMsg,
                      "Could not determine norm (PAL/NTSC/NTSC-Film) for target.\r\n"
                      "Please prefix target with \"pal-\", \"ntsc-\" or \"film-\",\r\n"
                      "or set a framerate with \"-r xxx\".");
            continue;
        }
        ASSERT_EQ(caseTask.ParseOptions(context, options, "output file", ""), 0)
            << caseTask.LastErrMsg;
        // A target appends its values to the same lists as the options, so the last entry is the
        // one it has just set.
        EXPECT_EQ(context.FrameSizes.back().Value, c.Size);
        // A 24000/1001 input still gets 30000/1001 here: the film rate is used only when the
        // target asks for it by prefix.
        EXPECT_EQ(context.FrameRates.back().Value, c.FrameRate);
        if (c.Group) {
            EXPECT_STREQ(context.Group->CodecOpts.Value("g"), c.Group);
        }
    }
}

TEST_F(OpenInputTest, TargetSettingsAndLaterOptionsOverride) {
    TOptionsContext context(task.Options);
    // The size after the target is appended behind the target's own, and the last matching entry
    // wins.
    ASSERT_EQ(task.ParseOptions(context, "-target ntsc-vcd -s 320x240", "output file", ""), 0);
    EXPECT_EQ(context.Format, "vcd");
    EXPECT_EQ(context.FrameSizes.back().Value, "320x240");
    EXPECT_FLOAT_EQ(context.MuxPreload, 0.44f);
    EXPECT_STREQ(context.Group->FormatOpts.Value("packetsize"), "2324");
    EXPECT_STREQ(context.Group->FormatOpts.Value("muxrate"), "1411200");
    EXPECT_STREQ(context.Group->CodecOpts.Value("b:a"), "224000");
    // The lookup gives null when no codec was set for the type, so it is tested before it is read.
    EXPECT_EQ(CodecNameForType(context, "v") ? *CodecNameForType(context, "v") : "", "mpeg1video");

    TOptionsContext dv(task.Options);
    ASSERT_EQ(task.ParseOptions(dv, "-target ntsc-dv", "output file", ""), 0);
    EXPECT_EQ(dv.FramePixFmts.back().Value, "yuv411p");
    EXPECT_EQ(dv.AudioChannels.back().Value, 2);

    // Library options too: those after the target win, those before it give way.
    const struct {
        const char* Options;
        const char* Group;
        const char* MaxRate;
        const char* PacketSize;
    } kLibraryCases[] = {
        {"-target pal-dvd -g 5 -maxrate 8000000 -packetsize 4096", "5", "8000000", "4096"},
        {"-g 5 -maxrate 8000000 -packetsize 4096 -target pal-dvd", "15", "9000000", "2048"},
        {"-g 5 -target pal-dvd -maxrate 8000000 -target pal-vcd -packetsize 4096", "15", "1150000",
         "4096"},
    };
    for (const auto& c : kLibraryCases) {
        TOptionsContext later(task.Options);
        ASSERT_EQ(task.ParseOptions(later, c.Options, "output file", ""), 0) << c.Options;
        EXPECT_STREQ(later.Group->CodecOpts.Value("g"), c.Group) << c.Options;
        EXPECT_STREQ(later.Group->CodecOpts.Value("maxrate"), c.MaxRate) << c.Options;
        // The packet size belongs to the container, so it is kept with the format options, apart
        // from the codec options above.
        EXPECT_STREQ(later.Group->FormatOpts.Value("packetsize"), c.PacketSize) << c.Options;
    }
}
