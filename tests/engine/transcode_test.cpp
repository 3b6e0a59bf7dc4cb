// Real transcode jobs on short media made at test time: the application's prepare and mux
// passes (also with a damaged sound), every output type it writes, stream copy, stops, failures,
// two-pass encoding, forced key frames and the progress report. Outputs are read back with the
// decoder component and by decoding every packet of every stream.

#include "engine/EncoderTestSupport.h"
#include "engine/EngineTestSupport.h"
#include "support/TestSupport.h"

#include "engine/FFClock.h"
#include "engine/FFDecode.h"
#include "engine/FFEncode.h"
#include "engine/FFLog.h"
#include "engine/FFTranscoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <utility>

using namespace engine;

namespace {

// 3 s of H.264 (B-frames, a key frame every second) and AAC, 160x120 at 25 fps.
const test::TMediaRecipe kClip{
    .FileName = "clip3s.mp4",
    .Format = "mp4",
    .Source = "testsrc2=size=160x120:rate=25:duration=3,format=yuv420p[out0];"
              "sine=frequency=440:sample_rate=44100:duration=3,"
              "aformat=sample_fmts=fltp:channel_layouts=stereo[out1]",
    .VideoEncoder = "libx264",
    .VideoOptions = "preset=veryfast:bf=2:g=25:threads=1",
    .AudioEncoder = "aac",
    .AudioOptions = "b=64000",
};

// 3 s of stereo sound whose left channel is positive and right channel negative, in AAC
// (decoded as planar float).
const test::TMediaRecipe kSplitChannels{
    .FileName = "split.m4a",
    .Format = "ipod",
    .Source = "aevalsrc=0.5|-0.5:sample_rate=44100:duration=3[out0]",
    .AudioEncoder = "aac",
    .AudioOptions = "b=128000",
};

// What decoding a whole file gives, per stream type.
struct TDecoded {
    int VideoFrames = 0;
    int AudioSamples = 0;
    int Width = 0;
    int Height = 0;
    int SampleRate = 0;
    int Channels = 0;
    int VideoStreams = 0;
    int AudioStreams = 0;
    std::vector<int64_t> KeyFrameTimes; // microseconds, video packets flagged as key
    std::vector<double> LumaMeans;      // of each 8-bit planar video frame, in decoding order
    int64_t FirstVideoPts = AV_NOPTS_VALUE;
    bool Failed = false;
};

// Decodes every packet of every audio and video stream of the file.
TDecoded DecodeAll(const std::string& path) {
    TDecoded result;
    AVFormatContext* context = nullptr;
    if (FFAVFormat.avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) {
        result.Failed = true;
        return result;
    }
    TInputFormatPtr owner(context);
    if (FFAVFormat.avformat_find_stream_info(context, nullptr) < 0) {
        result.Failed = true;
        return result;
    }
    std::vector<TAVCodecContextPtr> decoders(context->nb_streams);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* par = context->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        (par->codec_type == AVMEDIA_TYPE_VIDEO ? result.VideoStreams : result.AudioStreams)++;
        const AVCodec* codec = FFAVCodec.avcodec_find_decoder(par->codec_id);
        if (!codec) {
            result.Failed = true;
            continue;
        }
        decoders[i].reset(FFAVCodec.avcodec_alloc_context3(codec));
        FFAVCodec.avcodec_parameters_to_context(decoders[i].get(), par);
        decoders[i]->pkt_timebase = context->streams[i]->time_base;
        if (FFAVCodec.avcodec_open2(decoders[i].get(), codec, nullptr) < 0)
            result.Failed = true;
    }
    TPacketPtr packet = NewPacket();
    TAVFramePtr frame(FFAVUtil.av_frame_alloc());
    auto receive = [&](AVCodecContext* dec) {
        while (FFAVCodec.avcodec_receive_frame(dec, frame.get()) >= 0) {
            if (dec->codec_type == AVMEDIA_TYPE_VIDEO) {
                ++result.VideoFrames;
                result.Width = frame->width;
                result.Height = frame->height;
                if (frame->format == AV_PIX_FMT_YUV420P) {
                    double sum = 0;
                    for (int y = 0; y < frame->height; ++y)
                        for (int x = 0; x < frame->width; ++x)
                            sum += frame->data[0][y * frame->linesize[0] + x];
                    result.LumaMeans.push_back(sum / (frame->width * frame->height));
                }
            } else {
                result.AudioSamples += frame->nb_samples;
                result.SampleRate = frame->sample_rate;
                result.Channels = frame->ch_layout.nb_channels;
            }
            FFAVUtil.av_frame_unref(frame.get());
        }
    };
    while (FFAVFormat.av_read_frame(context, packet.get()) >= 0) {
        AVCodecContext* dec = decoders[size_t(packet->stream_index)].get();
        if (dec) {
            if (dec->codec_type == AVMEDIA_TYPE_VIDEO) {
                const AVStream* st = context->streams[packet->stream_index];
                if (packet->pts != AV_NOPTS_VALUE) {
                    const int64_t pts =
                        FFAVUtil.av_rescale_q(packet->pts, st->time_base, AV_TIME_BASE_Q);
                    if (packet->flags & AV_PKT_FLAG_KEY)
                        result.KeyFrameTimes.push_back(pts);
                    if (result.FirstVideoPts == AV_NOPTS_VALUE || pts < result.FirstVideoPts)
                        result.FirstVideoPts = pts;
                }
            }
            if (FFAVCodec.avcodec_send_packet(dec, packet.get()) < 0)
                result.Failed = true;
            receive(dec);
        }
        FFAVCodec.av_packet_unref(packet.get());
    }
    for (auto& dec : decoders) {
        if (dec) {
            FFAVCodec.avcodec_send_packet(dec.get(), nullptr);
            receive(dec.get());
        }
    }
    return result;
}

// The container's duration in microseconds, through the decoder component.
int64_t Duration(const std::string& path) {
    TFFDecoder decoder;
    if (!decoder.LoadFile(path))
        return -1;
    TFileStreamInfo info;
    decoder.GetFileStreamInfo(info);
    return info.Duration;
}

// One task: inputs and outputs opened as the encoder does, then transcoded.
class TJob {
public:
    TJob() { test::LoadMediaLibraries(); }

    void AddInput(const std::string& fileName, const std::string& options = "") {
        TOptionsContext context(task.Options);
        ASSERT_GE(task.OpenInputFile(context, options, fileName, ""), 0) << task.LastErrMsg;
    }
    void SetOutput(const std::string& fileName, const std::string& options) {
        TOptionsContext context(task.Options);
        ASSERT_GE(task.OpenOutputFile(context, options, false, fileName, ""), 0) << task.LastErrMsg;
    }
    // Runs the transcode; answers whether it finished. Failures are left in Error.
    bool Run(int64_t progressInterval = 500000) {
        events.InitSimpleFilterGraph = [this](TInputStream& ist, TOutputStream& ost) {
            return &task.InitSimpleFilterGraph(ist, ost);
        };
        events.ConfigureFilterGraph = [this](TFilterGraph& graph) {
            return task.ConfigureFilterGraph(graph);
        };
        bool finished = false;
        try {
            TTranscoder transcoder(task, events, progressInterval);
            finished = transcoder.Run();
            VideoSize = transcoder.VideoSize;
            DupFrames = transcoder.DupFrames;
            DropFrames = transcoder.DropFrames;
        } catch (const FFmpegException& e) {
            Error = e.what();
        }
        task.OutputFiles.clear(); // closes the files, so that they can be read back
        return finished;
    }

    test::TTestTask task;
    TTranscodeEvents events;
    std::string Error;
    int64_t VideoSize = 0;
    int32_t DupFrames = 0;
    int32_t DropFrames = 0;
};

// 1 s of a moving test pattern, 64x48 at 25 fps, lossless: a job that re-encodes it losslessly
// writes the very pictures it decoded unless something changed them.
const test::TMediaRecipe kLossless{
    .FileName = "pattern.mkv",
    .Format = "matroska",
    .Source = "testsrc2=size=64x48:rate=25:duration=1,format=yuv420p[out0]",
    .VideoEncoder = "ffv1",
};

const std::string kInvertPlugin = std::string(VANTREL_VHOOK_FOLDER) + "/libvantrel_vhook_invert.so";

// Runs one task through the encoder component on this thread (its events assigned before):
// source with no options into output; answers whether the task finished, its failure in error.
bool RunTask(TFFEncoder& encoder, const std::string& source, const std::string& output,
             TOutputOptions& options, std::string& error) {
    test::TReportRecorder reports(encoder);
    if (encoder.AddTask(source) != 0 || encoder.SetOutput(0, output, &options) != 0) {
        error = encoder.LastErrMsg;
        return false;
    }
    encoder.StartTask(0);
    const std::vector<TTerminateInfo> got = reports.Reports();
    if (got.empty())
        return false;
    error = got.front().ExceptionMsg;
    return got.front().Finished;
}

// Collects the logger's messages for the time of a test.
class TLogLines {
public:
    TLogLines() {
        FFLoggerInstance()->SetTriggerEventInMainThread(false);
        FFLoggerInstance()->SetLogLevel(llInfo);
        FFLoggerInstance()->SetOnLog([this](TObject*, int, TLogLevel, const std::string& text) {
            std::lock_guard lock(fMutex);
            fText += text + "\n";
        });
    }
    ~TLogLines() { FFLoggerInstance()->SetOnLog(nullptr); }
    std::string Text() {
        std::lock_guard lock(fMutex);
        return fText;
    }

private:
    std::mutex fMutex;
    std::string fText;
};

// Runs the job on a thread of its own; one that has not ended long after the few seconds a job
// takes is stopped, and the test fails. Answers whether the job finished.
bool RunToItsEnd(TJob& job) {
    std::future<bool> run = std::async(std::launch::async, [&job] { return job.Run(); });
    if (run.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
        job.task.StopRequested = true;
        ADD_FAILURE() << "the job did not end";
    }
    return run.get();
}

class TranscodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::LoadMediaLibraries();
        clip = test::MediaFixture(kClip);
    }
    // Writes "engine<ext>" from source by a job and "tool<ext>" by the ffmpeg tool, both with
    // the output options given; answers the two paths. The job is expected to finish.
    std::pair<std::string, std::string>
    WriteAsTheTool(const std::string& source, const std::string& options, const std::string& ext) {
        TJob job;
        job.AddInput(source);
        const std::string out = folder.File("engine" + ext);
        job.SetOutput(out, options);
        EXPECT_TRUE(RunToItsEnd(job)) << job.Error;
        const std::string tool = folder.File("tool" + ext);
        test::RunMediaTool(
            "ffmpeg", QStringList{"-nostdin", "-v", "error", "-i", QString::fromStdString(source)} +
                          QString::fromStdString(options).split(' ') +
                          QStringList{QString::fromStdString(tool)});
        return {out, tool};
    }
    std::string clip;
    test::TempFolder folder;
};

constexpr int64_t kFrame = 40000; // one frame at 25 fps, microseconds

TEST_F(TranscodeTest, PreparePassWritesTheSoundAndASoundlessVideoFromOneTask) {
    TJob job;
    job.AddInput(clip, "-ss 0.5");
    job.SetOutput(folder.File("sound.wav"), "-y -t 2 -vn");
    job.SetOutput(folder.File("video.mkv"), "-y -t 2 -an -c:v libx264 -q:v 0 -vf scale=80:60");
    ASSERT_TRUE(job.Run()) << job.Error;

    const TDecoded sound = DecodeAll(folder.File("sound.wav"));
    EXPECT_FALSE(sound.Failed);
    EXPECT_EQ(sound.VideoStreams, 0);
    EXPECT_NEAR(sound.AudioSamples, 2 * 44100, 44100 / 25);
    const TDecoded video = DecodeAll(folder.File("video.mkv"));
    EXPECT_FALSE(video.Failed);
    EXPECT_EQ(video.AudioStreams, 0);
    EXPECT_NEAR(video.VideoFrames, 50, 1);
    EXPECT_EQ(video.Width, 80);
    EXPECT_EQ(video.Height, 60);
    EXPECT_NEAR(double(Duration(folder.File("video.mkv"))), 2000000.0, double(kFrame));
}

// The mux pass: the video of one input and the sound of another, filtered on both sides.
TEST_F(TranscodeTest, MuxPassTakesVideoAndSoundFromTwoInputsThroughTheirFilters) {
    const std::string sound = test::MediaFixture(kSplitChannels);
    struct TCase {
        const char* Filter;
        int Width, Height;
    } const cases[] = {
        {"crop=120:90:10:10", 120, 90},
        {"scale=360*(iw/ih):360,pad=640:360:(ow-oh*(iw/ih))/2:0:black", 640, 360},
        {"hflip,transpose=1", 120, 160},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Filter);
        TJob job;
        job.AddInput(clip);
        job.AddInput(sound);
        const std::string out = folder.File("mux.mp4");
        job.SetOutput(out, std::string("-y -map 0:0 -map 1:0 -t 2.5 -c:v libx264 -q:v 0 -vf ") +
                               c.Filter + " -af volume=1.5");
        ASSERT_TRUE(job.Run()) << job.Error;
        const TDecoded decoded = DecodeAll(out);
        EXPECT_FALSE(decoded.Failed);
        EXPECT_EQ(decoded.VideoStreams, 1);
        EXPECT_EQ(decoded.AudioStreams, 1);
        EXPECT_EQ(decoded.Width, c.Width);
        EXPECT_EQ(decoded.Height, c.Height);
        EXPECT_NEAR(decoded.VideoFrames, 63, 1);
        EXPECT_NEAR(double(decoded.AudioSamples), 2.5 * 44100, 2048);
        EXPECT_NEAR(double(Duration(out)), 2500000.0, double(kFrame) * 1.5);
    }
}

// 3 s of a 440 Hz tone, mono 44100 Hz, in FLAC and in ALAC. The ALAC file has its index first,
// as a downloaded one often has, so that a run cut out of its samples leaves it readable.
const test::TMediaRecipe kFlacTone{
    .FileName = "tone.flac",
    .Format = "flac",
    .Source = "sine=frequency=440:sample_rate=44100:duration=3[out0]",
    .AudioEncoder = "flac",
};
const test::TMediaRecipe kAlacTone{
    .FileName = "tone.m4a",
    .Format = "ipod",
    .Source = "sine=frequency=440:sample_rate=44100:duration=3[out0]",
    .AudioEncoder = "alac",
    .FormatOptions = "movflags=faststart",
};

// A copy of the file with the damage a bad download or a failing disk gives, the same for the
// same seed: one to four bytes changed and a run of 1 to 64 bytes cut out, anywhere.
std::string DamagedCopy(const std::string& source, uint32_t seed, const std::string& path) {
    std::ifstream in(source, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::mt19937 random(seed);
    const size_t flips = 1 + random() % 4;
    for (size_t i = 0; i < flips; ++i) {
        const size_t at = random() % bytes.size();
        bytes[at] = char(bytes[at] ^ (1 + random() % 255));
    }
    const size_t at = random() % bytes.size();
    const size_t length = std::min<size_t>(1 + random() % 64, bytes.size() - at);
    bytes.erase(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + length));
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

// The mux pass ("Remove" to .mp4, with the application's options) with a damaged FLAC or ALAC
// sound: the frames that cannot be decoded are skipped and reported, the end of the sound goes
// through its filters and encoder, and the job ends with the video and the sound that could be
// decoded, as the ffmpeg tool's does. These copies made the job wait for the sound for ever
// (FLAC's 10 and 14 only in some runs: the decoder's threads decide when an error comes out).
TEST_F(TranscodeTest, ADamagedSoundIsMuxedAsFarAsItDecodes) {
    struct TCase {
        const test::TMediaRecipe& Sound;
        uint32_t Seed;
        double MinSeconds; // of sound in the output
    } const cases[] = {
        // A FLAC frame is 0.1 s: the damage costs a frame or two.
        {kFlacTone, 10, 2.8},
        {kFlacTone, 14, 2.8},
        {kFlacTone, 20, 2.8},
        {kFlacTone, 89, 2.8},
        // After a cut the ALAC samples are read out of place and most of them fail.
        {kAlacTone, 0, 0.01},
        {kAlacTone, 7, 0.01},
        {kAlacTone, 42, 0.01},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sound.FileName + " damaged with seed " + std::to_string(c.Seed));
        TLogLines log;
        TJob job;
        job.AddInput(clip, "-ss 00:00:00.000");
        job.AddInput(DamagedCopy(test::MediaFixture(c.Sound), c.Seed,
                                 folder.File("damaged-" + c.Sound.FileName)));
        const std::string out = folder.File("mux.mp4");
        job.SetOutput(out, "-y -map 0:0 -map 1:0 -t 00:00:03.000 -c:v libx264 -q:v 0");
        EXPECT_TRUE(RunToItsEnd(job)) << job.Error;
        EXPECT_EQ(job.Error, "");
        EXPECT_NE(log.Text().find("Error while decoding stream #1:0: "), std::string::npos);
        const TDecoded decoded = DecodeAll(out);
        EXPECT_FALSE(decoded.Failed);
        EXPECT_EQ(decoded.VideoStreams, 1);
        EXPECT_EQ(decoded.AudioStreams, 1);
        EXPECT_NEAR(decoded.VideoFrames, 75, 1);
        EXPECT_GE(decoded.AudioSamples, c.MinSeconds * 44100);
    }
}

// When the input side's processing cannot hand on what it still holds at the end of a video (the
// deinterlacer's last picture), the end still reaches the stream's filters: the failure is
// reported as a decoding error (and fails the job with -xerror), and the output holds every
// picture that was decoded, also the one its own filter held back until the end. The same when
// the output ends first (-t) and the decoder is flushed after the loop.
TEST_F(TranscodeTest, AFailingEndOfTheVideoInputIsReportedAndTheFiltersStillEnd) {
    const std::string source = test::MediaFixture(kLossless);
    struct TCase {
        bool ExitOnError;
        const char* Options;
        int Frames;
    } const cases[] = {
        {false, "", 25},
        {true, "", 25},
        {true, " -t 0.4", 10},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.ExitOnError ? "-xerror" : "") + c.Options);
        TLogLines log;
        TJob job;
        job.task.ExitOnError = c.ExitOnError;
        job.AddInput(source);
        const std::string out = folder.File("ended.mkv");
        job.SetOutput(out, std::string("-y -c:v ffv1 -vf yadif") + c.Options);
        job.events.OnVideoInputEnd = [](TInputStream&, const TTranscodeEvents::TFrameSink&) {
            return AVERROR(EIO);
        };
        const bool finished = RunToItsEnd(job);
        const std::string error = "Error while decoding stream #0:0: I/O error";
        EXPECT_NE(log.Text().find(error), std::string::npos);
        EXPECT_EQ(finished, !c.ExitOnError);
        EXPECT_EQ(job.Error, c.ExitOnError ? error : "");
        EXPECT_EQ(DecodeAll(out).VideoFrames, c.Frames);
    }
}

// A filter graph that fails on the end of its input ends its output there, and keeps the end
// from none of the other graphs the same stream feeds: the failure is reported as a decoding
// error, and the other output gets every picture.
TEST_F(TranscodeTest, AGraphFailingAtTheEndLeavesTheStreamsOtherGraphsToEnd) {
    TLogLines log;
    TJob job;
    job.AddInput(test::MediaFixture(kLossless));
    // reverse gives its pictures only at the end; colorspace then refuses the pattern's unknown
    // primaries.
    job.SetOutput(folder.File("refused.mkv"), "-y -c:v ffv1 -vf reverse,colorspace=all=bt709");
    const std::string out = folder.File("reversed.mkv");
    job.SetOutput(out, "-y -c:v ffv1 -vf reverse");
    EXPECT_TRUE(RunToItsEnd(job)) << job.Error;
    EXPECT_NE(log.Text().find("Error while decoding stream #0:0: Invalid argument"),
              std::string::npos);
    EXPECT_EQ(DecodeAll(out).VideoFrames, 25);
}

// Subtitles laid over the video by a filter graph: the end of the subtitle stream reaches the
// graph, which then ends with the video.
TEST_F(TranscodeTest, TheEndOfASubtitleStreamReachesItsFilterGraph) {
    const std::string subtitles = folder.File("words.srt");
    std::ofstream(subtitles) << "1\n00:00:00,000 --> 00:00:00,500\nWords\n";
    TJob job;
    job.AddInput(test::MediaFixture(kLossless));
    job.AddInput(subtitles);
    const std::string out = folder.File("overlaid.mkv");
    job.SetOutput(out, "-y -filter_complex [0:v][1:s]overlay -c:v ffv1");
    EXPECT_TRUE(RunToItsEnd(job)) << job.Error;
    EXPECT_EQ(job.Error, "");
    EXPECT_EQ(DecodeAll(out).VideoFrames, 25);
}

// The whole content of a file.
std::string FileText(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// Text subtitles encoded again as text: the encoders start from the header the subtitle decoder
// makes, and each file is the one the ffmpeg tool writes.
TEST_F(TranscodeTest, TextSubtitlesAreEncodedAgainAsText) {
    const std::string source = test::MediaFixture(test::kMatroskaExtras);
    struct TCase {
        const char* Ext;
        const char* Encoder;
    } const cases[] = {{".srt", "srt"}, {".vtt", "webvtt"}, {".ass", "ass"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Encoder);
        const auto [out, tool] =
            WriteAsTheTool(source, std::string("-y -map 0:s -c:s ") + c.Encoder, c.Ext);
        EXPECT_NE(FileText(out).find("Hello"), std::string::npos);
        EXPECT_EQ(FileText(out), FileText(tool));
    }
}

// The streams of a file as ffprobe reports them: type, tag, pixel format, average frame rate
// and timecode, a line each.
std::string StreamList(const std::string& path) {
    return test::RunMediaTool("ffprobe", {"-v", "error", "-show_entries",
                                          "stream=codec_type,codec_tag_string,pix_fmt,avg_frame_"
                                          "rate:stream_tags=timecode",
                                          "-of", "csv=p=0", QString::fromStdString(path)})
        .toStdString();
}

// 1.2 s of black, 64x48 at 25 fps, lossless, with bitmap subtitles: a white box from 0.4 s to
// 0.8 s (over frames 10 to 19), and another from 1 s to 1.12 s (frames 25 to 27).
const test::TMediaRecipe kSubtitledBlack{
    .FileName = "subtitled.mkv",
    .Format = "matroska",
    .Source = "color=c=black:size=64x48:rate=25:duration=1.2,format=yuv420p[out0]",
    .VideoEncoder = "ffv1",
    .BitmapSubtitle = true,
};

// Bitmap subtitles laid over the video by a filter graph are drawn on the pictures they are
// shown on, and gone from the pictures after them, also when the next subtitle is still to come
// and when the stream ends while one is shown; from a stream of the video's own file and from
// another file. An overlay in RGB takes the subtitle pictures as they are pushed, without a
// conversion in between: drawing the next one must not change those it still holds.
TEST_F(TranscodeTest, BitmapSubtitlesAreLaidOverThePicturesTheyAreShownOn) {
    const std::string source = test::MediaFixture(kSubtitledBlack);
    const double black = 16, white = 235, area = 64 * 48;
    // The mean luma of frame i: black with the box of the cue shown at its time.
    const auto expected = [&](size_t i) {
        const int64_t time = int64_t(i) * kFrame / 1000;
        for (const test::TBitmapCue& cue : test::kBitmapCues) {
            if (time >= cue.Start && time < cue.End)
                return black + (white - black) * cue.W * cue.H / area;
        }
        return black;
    };
    struct TCase {
        const char* Graph;
        bool SecondInput;
    } const cases[] = {
        {"[0:v][0:s]overlay", false},
        {"[0:v][1:s]overlay", true},
        {"[0:v][1:s]overlay=format=rgb,format=yuv420p", true},
        {"[0:v][0:s]overlay=format=rgb,format=yuv420p", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Graph);
        TJob job;
        job.AddInput(source);
        if (c.SecondInput)
            job.AddInput(source);
        const std::string out = folder.File("boxed.mkv");
        job.SetOutput(out, std::string("-y -sn -filter_complex ") + c.Graph + " -c:v ffv1");
        EXPECT_TRUE(RunToItsEnd(job)) << job.Error;
        const TDecoded decoded = DecodeAll(out);
        ASSERT_EQ(decoded.LumaMeans.size(), 30u);
        for (size_t i = 0; i < decoded.LumaMeans.size(); ++i)
            EXPECT_NEAR(decoded.LumaMeans[i], expected(i), 0.5) << "frame " << i;
    }
}

// A bitmap subtitle mapped to a subtitle encoder that cannot take it (Matroska's default is
// text) fails the job, and what was decoded is freed on the way.
TEST_F(TranscodeTest, ABitmapSubtitleTheEncoderCannotTakeFailsTheJob) {
    TJob job;
    job.AddInput(test::MediaFixture(kSubtitledBlack));
    job.SetOutput(folder.File("text.mkv"), "-y -map 0:v -map 0:s -c:v ffv1");
    EXPECT_FALSE(RunToItsEnd(job));
    EXPECT_EQ(job.Error, "Subtitle encoding failed");
}

// kSubtitledBlack with a sound.
const test::TMediaRecipe kSubtitledClip{
    .FileName = "subtitled-sound.mkv",
    .Format = "matroska",
    .Source = "color=c=black:size=64x48:rate=25:duration=1.2,format=yuv420p[out0];"
              "sine=frequency=440:sample_rate=48000:duration=1.2[out1]",
    .VideoEncoder = "ffv1",
    .AudioEncoder = "flac",
    .BitmapSubtitle = true,
};

// Without maps, a subtitle stream the output's subtitle encoder cannot take is not chosen: DVD
// subtitles into Matroska (whose encoder takes text) leave the video and the sound to be
// written whole, also when they are laid over the video, with the streams and frames the
// tool writes.
TEST_F(TranscodeTest, ASubtitleTheEncoderCannotTakeIsNotChosenAutomatically) {
    const std::string source = test::MediaFixture(kSubtitledClip);
    for (const char* options : {"-y -c:v ffv1", "-y -filter_complex [0:v][0:s]overlay -c:v ffv1"}) {
        SCOPED_TRACE(options);
        const auto [out, tool] = WriteAsTheTool(source, options, ".mkv");
        EXPECT_EQ(StreamList(out), StreamList(tool));
        const TDecoded engine = DecodeAll(out);
        const TDecoded byTool = DecodeAll(tool);
        EXPECT_EQ(engine.VideoFrames, 30);
        EXPECT_EQ(engine.VideoFrames, byTool.VideoFrames);
        EXPECT_EQ(engine.AudioSamples, byTool.AudioSamples);
        EXPECT_EQ(engine.LumaMeans, byTool.LumaMeans);
    }
}

// The times of the packets of one stream of a file ("s:0"), a line each, as ffprobe gives them.
std::string PacketTimes(const std::string& path, const char* stream) {
    return test::RunMediaTool("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries",
                                          "packet=pts_time", "-of", "default=nw=1:nk=1",
                                          QString::fromStdString(path)})
        .toStdString();
}

// A bitmap subtitle encoded for two output streams is encoded from the decoded one each time:
// both streams carry the same times, and DVB's second packet (which clears the screen and
// carries no rectangles) leaves the subtitle's rectangles to be freed.
TEST_F(TranscodeTest, ASubtitleEncodedTwiceKeepsItsTimesAndRectangles) {
    TJob job;
    job.AddInput(test::MediaFixture(kSubtitledBlack));
    const std::string out = folder.File("twice.ts");
    job.SetOutput(out, "-y -map 0:v -map 0:s -map 0:s -c:v ffv1 -c:s dvbsub");
    EXPECT_TRUE(RunToItsEnd(job)) << job.Error;
    EXPECT_EQ(job.Error, "");
    const std::string first = PacketTimes(out, "s:0");
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 2 * std::ssize(test::kBitmapCues));
    EXPECT_EQ(PacketTimes(out, "s:1"), first);
}

// DVB subtitles: the second packet of each cue clears the screen at the cue's end time, in the
// output stream's own time base (Matroska's milliseconds as well as MPEG-TS's 90 kHz clock), so
// the packet times are the tool's.
TEST_F(TranscodeTest, DvbSubtitlesAreClearedAtTheirEndTime) {
    const std::string source = test::MediaFixture(kSubtitledBlack);
    for (const char* ext : {".mkv", ".ts"}) {
        SCOPED_TRACE(ext);
        const auto [out, tool] =
            WriteAsTheTool(source, "-y -map 0:v -map 0:s -c:v ffv1 -c:s dvbsub", ext);
        const std::string times = PacketTimes(out, "s:0");
        EXPECT_EQ(std::count(times.begin(), times.end(), '\n'), 2 * std::ssize(test::kBitmapCues));
        EXPECT_EQ(times, PacketTimes(tool, "s:0"));
    }
}

// Each output type the application writes, with the codec options its rules give.
TEST_F(TranscodeTest, EveryOutputTypeWritesAFileThatDecodes) {
    struct TCase {
        const char* Ext;
        const char* Options;
        bool Video;
    } const cases[] = {
        {".avi", "-c:v mpeg4 -q:v 0", true},
        {".mp4", "-c:v libx264 -q:v 0", true},
        {".m4v", "-c:v libx264 -q:v 0", true},
        {".mkv", "-c:v libx264 -q:v 0", true},
        {".webm", "-f webm -c:v libvpx -c:a libvorbis -q:v 0", true},
        {".flv", "-c:v libx264 -q:v 0", true},
        {".wmv", "-c:v mpeg4 -c:a wmav2 -q:v 0", true},
        {".asf", "-q:v 0", true},
        {".mpg", "-q:v 0", true},
        {".mpeg", "-q:v 0", true},
        {".vob", "-q:v 0", true},
        {".mov", "-q:v 0", true},
        {".ts", "-q:v 0", true},
        {".mts", "-c:v libx264 -q:v 0", true},
        {".3gp", "-c:v libx264 -ar 8000 -ac 1 -c:a aac -q:v 0", true},
        {".rm", "-c:v rv20 -q:v 0", true},
        {".swf", "-q:v 0", true},
        {".wav", "-vn", false},
        {".mp3", "-vn", false},
        {".wma", "-vn", false},
        {".aac", "-vn", false},
        {".ac3", "-vn", false},
        {".flac", "-vn", false},
        {".m4a", "-vn", false},
        {".mka", "-vn", false},
        {".mp2", "-vn", false},
        {".ogg", "-vn", false},
        {".ra", "-vn", false},
        {".aif", "-vn", false},
        {".aiff", "-vn", false},
        {".aifc", "-vn", false},
        {".au", "-vn", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Ext);
        TJob job;
        job.AddInput(clip);
        const std::string out = folder.File(std::string("out") + c.Ext);
        job.SetOutput(out, std::string("-y -t 2 ") + c.Options);
        ASSERT_TRUE(job.Run()) << job.Error;
        const TDecoded decoded = DecodeAll(out);
        EXPECT_FALSE(decoded.Failed);
        EXPECT_EQ(decoded.AudioStreams, 1);
        EXPECT_GT(decoded.AudioSamples, decoded.SampleRate) << "at least a second of sound";
        if (c.Video) {
            EXPECT_EQ(decoded.VideoStreams, 1);
            EXPECT_GE(decoded.VideoFrames, 45);
            EXPECT_EQ(decoded.Width, 160);
        }
    }
}

// Encoded video streams carry their frame rate as the ffmpeg tool's do: MOV and MP4 build the
// timecode track of a given timecode from it, Matroska writes it as the frames' duration.
TEST_F(TranscodeTest, EncodedVideoCarriesItsFrameRateAndTimecode) {
    const std::string options = "-y -t 1 -an -c:v mpeg4 -timecode 01:00:00:00";
    struct TCase {
        const char* Ext;
        bool TimecodeTrack;
    } const cases[] = {{".mov", true}, {".mp4", true}, {".mkv", false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Ext);
        const auto [out, tool] = WriteAsTheTool(clip, options, c.Ext);
        const std::string streams = StreamList(out);
        EXPECT_EQ(streams.find("data,tmcd,") != std::string::npos, c.TimecodeTrack) << streams;
        EXPECT_EQ(streams, StreamList(tool));
    }
}

// Streams from sources the ffmpeg tool made, written as the tool writes them: a copied MOV
// timecode track (with the frame rate its muxer builds it from), nine channel maps (a count no
// named layout has) and the source's "encoder" tag, which a copied stream keeps. A re-encoded
// stream's tag never names the source's encoder: the engine leaves it out (where the tool names
// its own encoder), and a muxer may put its library's name there (Ogg does).
TEST_F(TranscodeTest, StreamsAreWrittenWithTheRatesChannelsAndTagsTheToolGives) {
    const std::string timecoded = folder.File("timecoded.mov");
    const std::string tagged = folder.File("tagged.mkv");
    for (const std::string& source : {timecoded, tagged})
        test::RunMediaTool(
            "ffmpeg",
            QString("-nostdin -v error -f lavfi -i testsrc=size=160x120:rate=25:duration=1 "
                    "-f lavfi -i sine=sample_rate=44100:duration=1 -ac 2 -c:v mpeg4 "
                    "-c:a aac -timecode 01:00:00:00")
                    .split(' ')
                << QString::fromStdString(source));
    ASSERT_FALSE(HasFailure());
    std::string nineMaps;
    for (int i = 0; i < 9; ++i)
        nineMaps += " -map_channel 0.1." + std::to_string(i % 2);
    struct TCase {
        const std::string& Source;
        std::string Options;
        const char* Ext;
        const char* Entries;       // what ffprobe shows of the streams
        const char* SourceEncoder; // re-encoded: a name the tags must not hold; else nullptr
    } const cases[] = {
        {timecoded, "-map 0 -c copy", ".mov",
         "stream=codec_type,codec_tag_string,avg_frame_rate:stream_tags=timecode,encoder", nullptr},
        {tagged, "-vn" + nineMaps + " -c:a pcm_s16le", ".wav", "stream=codec_type,channels",
         nullptr},
        {tagged, "-c copy", ".mkv", "stream=codec_type:stream_tags=encoder", nullptr},
        {tagged, "-an -c:v libtheora", ".ogv", "stream_tags=encoder", "mpeg4"},
        {tagged, "-an -c:v libvpx-vp9 -deadline realtime", ".webm", "stream_tags=encoder", "mpeg4"},
        {tagged, "-vn -c:a libopus", ".webm", "stream_tags=encoder", "aac"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Options);
        const auto [out, tool] = WriteAsTheTool(c.Source, "-y " + c.Options, c.Ext);
        const auto probe = [&c](const std::string& file) {
            return test::RunMediaTool("ffprobe", {"-v", "error", "-show_entries", c.Entries, "-of",
                                                  "csv=p=0", QString::fromStdString(file)})
                .trimmed()
                .toStdString();
        };
        const std::string written = probe(out);
        if (c.SourceEncoder)
            EXPECT_EQ(written.find(c.SourceEncoder), std::string::npos) << written;
        else
            EXPECT_EQ(written, probe(tool));
    }
}

// MJPEG takes the full-range formats under normal compliance and also the limited-range ones
// under unofficial compliance, choosing as the ffmpeg tool does; every frame is encoded.
TEST_F(TranscodeTest, MjpegEncodesEveryFrameInTheFormatTheToolChooses) {
    struct TCase {
        const char* Ext;
        const char* Options;
    } const cases[] = {
        {".avi", "-c:v mjpeg"},
        {".mov", "-c:v mjpeg -pix_fmt yuv444p"},
        {".avi", "-c:v mjpeg -strict unofficial"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Options);
        const auto [out, tool] =
            WriteAsTheTool(clip, std::string("-y -t 1 -an ") + c.Options, c.Ext);
        EXPECT_EQ(DecodeAll(out).VideoFrames, 25);
        EXPECT_EQ(StreamList(out), StreamList(tool));
    }
}

// Two transport streams one after the other in one file, the second's clock 30 s ahead: the
// jump shifts the input's offset, so the output's time goes on without a gap.
TEST_F(TranscodeTest, ATimestampJumpInATransportStreamIsClosed) {
    test::TMediaRecipe later = test::kTransportStream;
    later.FileName = "later.ts";
    later.FormatOptions = "output_ts_offset=40";
    const std::string joined = folder.File("jump.ts");
    {
        std::ofstream out(joined, std::ios::binary);
        for (const std::string& part :
             {test::MediaFixture(test::kTransportStream), test::MediaFixture(later)})
            out << std::ifstream(part, std::ios::binary).rdbuf();
    }
    TLogLines log;
    FFLoggerInstance()->SetLogLevel(llDebug);
    TJob job;
    job.AddInput(joined);
    const std::string out = folder.File("continuous.mkv");
    job.SetOutput(out, "-y -c:v mpeg4 -c:a mp2");
    ASSERT_TRUE(job.Run()) << job.Error;
    EXPECT_NE(log.Text().find("timestamp discontinuity"), std::string::npos);
    const TDecoded decoded = DecodeAll(out);
    EXPECT_NEAR(decoded.VideoFrames, 50, 2);
    EXPECT_NEAR(double(Duration(out)), 2000000.0, 200000.0);
}

// MP2 sound in MPEG-TS, made by the tool: 3 s from start seconds on, of the rate and channels.
std::string Mp2Sound(const std::string& path, int rate, int channels, int start) {
    test::RunMediaTool(
        "ffmpeg", QString("-nostdin -v error -f lavfi -i sine=sample_rate=%1:duration=3 -ac %2 "
                          "-c:a mp2 -output_ts_offset %3")
                          .arg(rate)
                          .arg(channels)
                          .arg(start)
                          .split(' ')
                      << QString::fromStdString(path));
    return path;
}

// MP2 sound decoded into WAV as long as the tool's: one whose parameters stay, which logs no
// change of them (the stream starts with the format its decoder gives), and one that switches
// from 44.1 kHz mono to 48 kHz stereo, whose switching frame goes through the graph built again
// for it.
TEST_F(TranscodeTest, AnMp2SoundIsDecodedWholeAlsoWhenItsParametersChange) {
    const std::string steady = Mp2Sound(folder.File("mono.ts"), 44100, 1, 0);
    const std::string switching = folder.File("switching.ts");
    {
        std::ofstream out(switching, std::ios::binary);
        for (const std::string& part : {steady, Mp2Sound(folder.File("stereo.ts"), 48000, 2, 3)})
            out << std::ifstream(part, std::ios::binary).rdbuf();
    }
    for (const std::string& source : {steady, switching}) {
        SCOPED_TRACE(source);
        TLogLines log;
        const auto [out, tool] = WriteAsTheTool(source, "-y", ".wav");
        const std::string text = log.Text();
        EXPECT_EQ(text.find("Error while decoding"), std::string::npos) << text;
        if (source == steady) {
            EXPECT_EQ(text.find("frame changed from"), std::string::npos) << text;
        }
        // Within half of a 48 kHz frame: losing the switching frame costs a whole one.
        EXPECT_NEAR(double(Duration(out)), double(Duration(tool)), 0.5 * 1152 * 1e6 / 48000);
    }
}

// A constant frame rate output repeats or drops frames to keep the rate.
TEST_F(TranscodeTest, ConstantFrameRateDuplicatesAndDropsFrames) {
    struct TCase {
        const char* Rate;
        int Frames, Dups, Drops;
    } const cases[] = {
        {"50", 150, 75, 0},
        {"12.5", 38, 0, 37},
        {"25", 75, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Rate);
        TLogLines log;
        FFLoggerInstance()->SetLogLevel(llVerbose);
        TJob job;
        job.AddInput(clip);
        const std::string out = folder.File("rate.avi");
        job.SetOutput(out, std::string("-y -an -c:v mpeg4 -r ") + c.Rate);
        ASSERT_TRUE(job.Run()) << job.Error;
        // The ends of the clip may lose a repeat or two.
        EXPECT_NEAR(job.DupFrames, c.Dups, 4);
        EXPECT_NEAR(job.DropFrames, c.Drops, 2);
        EXPECT_NEAR(DecodeAll(out).VideoFrames, c.Frames, 5);
        EXPECT_EQ(log.Text().find("*** 1 dup!") != std::string::npos, c.Dups > 0);
        EXPECT_EQ(log.Text().find("*** drop!") != std::string::npos, c.Drops > 0);
    }
}

// Frames passed through keep their times, also the several frames the decoder gives at its end;
// "null" passes frames through unless told otherwise.
TEST_F(TranscodeTest, PassedThroughFramesKeepTheirTimes) {
    struct TCase {
        const char* FileName;
        const char* Options;
    } const cases[] = {
        {"passed.mkv", "-y -an -c:v mpeg4 -vsync 0"},
        {"nothing", "-y -an -c:v mpeg4 -f null"},
    };
    const int frames = DecodeAll(clip).VideoFrames;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Options);
        TJob job;
        job.AddInput(clip);
        const std::string out = folder.File(c.FileName);
        job.SetOutput(out, c.Options);
        ASSERT_TRUE(job.Run()) << job.Error;
        EXPECT_EQ(job.DupFrames + job.DropFrames, 0);
        if (std::filesystem::exists(out)) {
            const TDecoded decoded = DecodeAll(out);
            EXPECT_FALSE(decoded.Failed);
            EXPECT_EQ(decoded.VideoFrames, frames);
            EXPECT_EQ(decoded.FirstVideoPts, 0);
        }
    }
}

// Frames that reach a stream after its end (held by the decoders and filters when the recording
// time or the frame limit ended it) are neither written nor counted as repeated or dropped.
TEST_F(TranscodeTest, FramesAfterTheEndOfAStreamAreNotCounted) {
    struct TCase {
        const char* Options;
        int Frames;
    } const cases[] = {
        {"-y -c:v mpeg4 -t 1", 25},
        {"-y -c:v mpeg4 -frames:v 10", 10},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Options);
        TJob job;
        job.AddInput(clip);
        const std::string out = folder.File("ended.avi");
        job.SetOutput(out, c.Options);
        ASSERT_TRUE(job.Run()) << job.Error;
        EXPECT_EQ(job.DupFrames, 0);
        EXPECT_EQ(job.DropFrames, 0);
        EXPECT_EQ(DecodeAll(out).VideoFrames, c.Frames);
    }
}

TEST_F(TranscodeTest, StreamCopyCutStartsOnAKeyFrame) {
    TJob job;
    job.AddInput(clip, "-ss 1");
    const std::string out = folder.File("cut.mp4");
    job.SetOutput(out, "-y -t 1 -c copy");
    ASSERT_TRUE(job.Run()) << job.Error;
    const TDecoded decoded = DecodeAll(out);
    EXPECT_FALSE(decoded.Failed);
    // A copy ends by decoding time (as the ffmpeg tool's does): the frames that the two
    // B-frames hold back come along.
    EXPECT_GE(decoded.VideoFrames, 25);
    EXPECT_LE(decoded.VideoFrames, 27);
    ASSERT_FALSE(decoded.KeyFrameTimes.empty());
    EXPECT_EQ(decoded.KeyFrameTimes.front(), decoded.FirstVideoPts);
    EXPECT_NEAR(double(decoded.AudioSamples), 44100.0, 2048);
}

TEST_F(TranscodeTest, BitstreamFiltersSeeEveryPacketOfTheirStream) {
    TLogLines log; // the header tracer logs each packet it is given
    TJob job;
    job.AddInput(clip);
    const std::string out = folder.File("traced.mkv");
    job.SetOutput(out, "-y -t 1 -c copy -bsf:v trace_headers");
    ASSERT_TRUE(job.Run()) << job.Error;
    const std::string text = log.Text();
    int packets = 0;
    for (size_t at = text.find("Packet: "); at != std::string::npos;
         at = text.find("Packet: ", at + 1))
        ++packets;
    const TDecoded decoded = DecodeAll(out);
    EXPECT_FALSE(decoded.Failed);
    EXPECT_GE(decoded.VideoFrames, 25);
    EXPECT_EQ(packets, decoded.VideoFrames);
}

TEST_F(TranscodeTest, AStopEndsTheJobButLeavesAFileThatOpens) {
    TFFManualClock clock; // the job's time is the clip's, however busy the machine
    TJob job;
    job.AddInput(clip, "-re"); // read at the clip's rate, so the stop comes early
    const std::string out = folder.File("stopped.mp4");
    job.SetOutput(out, "-y -c:v libx264");
    int reports = 0;
    job.events.OnProgress = [&](const TTranscodeProgress&) {
        if (++reports == 2)
            job.task.StopRequested = true;
    };
    EXPECT_FALSE(job.Run(100000));
    EXPECT_EQ(job.Error, "");
    const TDecoded decoded = DecodeAll(out);
    EXPECT_FALSE(decoded.Failed);
    EXPECT_GT(decoded.VideoFrames, 0);
    EXPECT_LT(decoded.VideoFrames, 75);
}

TEST_F(TranscodeTest, FailuresAreReportedWithTheirText) {
    const std::string encoderLine = "Error while opening encoder for output stream #0:0 (Video)";
    struct TCase {
        const char* Options;
        const char* Error; // the start of the task's text
        const char* Logged;
    } const cases[] = {
        // libx264 refuses an odd width for 4:2:0 when its encoder opens.
        {"-y -c:v libx264 -vf scale=161:120", "transcode_init() error: ", encoderLine.c_str()},
        // H.263 knows only its five picture sizes.
        {"-y -c:v h263 -vf scale=200:120", "transcode_init() error: ", encoderLine.c_str()},
        // The scaler refuses a picture larger than the libraries allow.
        {"-y -c:v mpeg4 -vf scale=100000:100000", "Error opening filters!",
         "Error opening filters!"},
        // A device that refuses every write: the writes fail after the set-up; the encoders
        // are still flushed and the trailer written (and fail too), and the first error counts.
        {"-y -f mpegts -c:v mpeg4", "av_interleaved_write_frame(): ", "No space left on device"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Options);
        TLogLines log;
        TJob job;
        job.AddInput(clip);
        const bool toDevice = std::string(c.Options).find("mpegts") != std::string::npos;
        job.SetOutput(toDevice ? "/dev/full" : folder.File("failed.mp4"), c.Options);
        EXPECT_FALSE(job.Run());
        EXPECT_TRUE(job.Error.starts_with(c.Error)) << job.Error;
        EXPECT_EQ(job.task.LastErrMsg, job.Error);
        EXPECT_NE(log.Text().find(c.Logged), std::string::npos);
    }
}

// A size limit that the header alone passes still lets the first packets in: the output ends
// readable with what fits, as the tool's does, in formats that cannot be read without a packet.
TEST_F(TranscodeTest, ASizeLimitSmallerThanTheHeaderEndsAReadableOutput) {
    for (const char* name : {"limited.mkv", "limited.avi"}) {
        SCOPED_TRACE(name);
        TJob job;
        job.AddInput(clip);
        job.SetOutput(folder.File(name), "-y -fs 1 -c:v mpeg4");
        ASSERT_TRUE(job.Run()) << job.Error;
        const TDecoded decoded = DecodeAll(folder.File(name));
        EXPECT_FALSE(decoded.Failed);
        EXPECT_GE(decoded.VideoFrames, 1);
        EXPECT_LT(decoded.VideoFrames, 75);
    }
}

TEST_F(TranscodeTest, TwoPassEncodingWritesAndReadsItsLogFile) {
    const std::string prefix = folder.File("passlog");
    for (int pass : {1, 2}) {
        TJob job;
        job.AddInput(clip);
        job.SetOutput(folder.File("twopass.avi"), "-y -an -c:v mpeg4 -b:v 200k -pass " +
                                                      std::to_string(pass) + " -passlogfile " +
                                                      prefix);
        ASSERT_TRUE(job.Run()) << job.Error;
        EXPECT_GT(std::filesystem::file_size(prefix + "-0.log"), 0u);
    }
    const TDecoded decoded = DecodeAll(folder.File("twopass.avi"));
    EXPECT_FALSE(decoded.Failed);
    EXPECT_NEAR(decoded.VideoFrames, 75, 1); // the ffmpeg tool writes 74 into AVI
}

TEST_F(TranscodeTest, ForcedKeyFramesAreKeyFrames) {
    struct TCase {
        const char* Spec;
        std::vector<int64_t> Times;
    } const cases[] = {
        {"0.52,1.6", {0, 520000, 1600000}},
        {"expr:gte(t,n_forced*1)", {0, 1000000, 2000000}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Spec);
        TJob job;
        job.AddInput(clip);
        const std::string out = folder.File("keys.mkv");
        job.SetOutput(out, std::string("-y -an -c:v mpeg4 -g 1000 -force_key_frames ") + c.Spec);
        ASSERT_TRUE(job.Run()) << job.Error;
        const TDecoded decoded = DecodeAll(out);
        std::vector<int64_t> keys;
        for (int64_t t : decoded.KeyFrameTimes)
            keys.push_back(t - decoded.FirstVideoPts);
        EXPECT_EQ(keys, c.Times);
    }
}

// Also with B-frames and with an encoder that holds its frames back until it is drained; each line
// names the frames given to the encoder so far.
TEST_F(TranscodeTest, VideoStatisticsHaveALinePerCodedFrame) {
    for (const char* encoder : {"mpeg4", "mpeg4 -bf 2", "libx264"}) {
        SCOPED_TRACE(encoder);
        TJob job;
        job.AddInput(clip);
        const std::string stats = folder.File("vstats.log");
        std::filesystem::remove(stats);
        job.SetOutput(folder.File("stats.avi"),
                      std::string("-y -an -t 1 -vstats_file ") + stats + " -c:v " + encoder);
        ASSERT_TRUE(job.Run()) << job.Error;
        std::ifstream in(stats);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        ASSERT_EQ(lines.size(), 25u);
        EXPECT_TRUE(lines.back().starts_with("frame=    25 q= ")) << lines.back();
        for (const std::string& line : lines) {
            EXPECT_TRUE(line.starts_with("frame= ")) << line;
            EXPECT_NE(line.find(" f_size= "), std::string::npos) << line;
            EXPECT_NE(line.find("kbits/s avg_br= "), std::string::npos) << line;
            EXPECT_TRUE(line.ends_with(" type= I") || line.ends_with(" type= P") ||
                        line.ends_with(" type= B"))
                << line;
        }
    }
}

TEST_F(TranscodeTest, ProgressReportsItsValuesAndTheProgressFile) {
    TFFManualClock clock; // the job's time is the clip's, however busy the machine
    TJob job;
    job.AddInput(clip, "-re");
    const std::string progressFile = folder.File("progress.txt");
    job.SetOutput(folder.File("progress.mp4"), "-y -t 1.5 -c:v libx264 -progress " + progressFile);
    std::vector<TTranscodeProgress> reports;
    job.events.OnProgress = [&](const TTranscodeProgress& p) { reports.push_back(p); };
    ASSERT_TRUE(job.Run(200000)) << job.Error;

    ASSERT_GE(reports.size(), 3u);
    for (size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].FileIndex, 0);
        EXPECT_EQ(reports[i].TotalDuration, 1500000);
    }
    const TTranscodeProgress& last = reports.back();
    EXPECT_EQ(last.FileIndex, -1);
    EXPECT_EQ(last.FrameNumber, 38);
    EXPECT_GT(last.TotalSize, 0);
    EXPECT_GT(last.BitRate, 0);
    EXPECT_NEAR(double(last.CurrentDuration), 1500000.0, 2.0 * kFrame);

    std::ifstream in(progressFile);
    std::stringstream text;
    text << in.rdbuf();
    const std::string blocks = text.str();
    EXPECT_NE(blocks.find("progress=continue\n"), std::string::npos);
    EXPECT_TRUE(blocks.ends_with("progress=end\n")) << blocks;
    EXPECT_NE(blocks.find("frame=38\n"), std::string::npos);
    EXPECT_NE(blocks.find("out_time=00:00:01."), std::string::npos);
}

// The closing summary comes for every job, also one that wrote nothing: then without an
// overhead figure, and followed by the warning.
TEST_F(TranscodeTest, TheSummaryLineEndsEveryJob) {
    const std::string source = test::MediaFixture(kLossless);
    const struct {
        const char* Options;
        const char* Start; // of the summary line
        const char* End;
        bool Empty;
    } cases[] = {
        {"-t 0", "video:0kB audio:0kB subtitle:0 global headers:0kB", " muxing overhead unknown",
         true},
        {"-frames:v 5", "video:", "%", false},
    };
    const std::string kWarning =
        "Output file is empty, nothing was encoded (check -ss / -t / -frames parameters if used)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Options);
        TLogLines log;
        TJob job;
        job.AddInput(source);
        job.SetOutput(folder.File("summary.mkv"), std::string("-y -c:v ffv1 ") + c.Options);
        EXPECT_TRUE(job.Run()) << job.Error;
        const std::string text = log.Text();
        const size_t overhead = text.find(" muxing overhead ");
        ASSERT_NE(overhead, std::string::npos) << text;
        const size_t start = text.rfind('\n', overhead) + 1;
        const std::string line = text.substr(start, text.find("\r\n", overhead) - start);
        EXPECT_TRUE(line.starts_with(c.Start)) << line;
        EXPECT_TRUE(line.ends_with(c.End)) << line;
        EXPECT_NE(line.starts_with("video:0kB"), !c.Empty) << line;
        const size_t warning = text.find(kWarning);
        EXPECT_EQ(warning != std::string::npos, c.Empty) << text;
        if (c.Empty) {
            EXPECT_GT(warning, overhead);
        }
    }
}

// A mux of a long video with a short sound: the reported time follows the video after the sound
// has ended, as the line's "time=" does, and is never negative (B-frames start before 0).
TEST_F(TranscodeTest, ProgressFollowsTheStreamStillRunning) {
    TFFManualClock clock; // the job's time is the clip's, however busy the machine
    TJob job;
    job.AddInput(clip, "-re");
    job.AddInput(test::MediaFixture(test::kWave));
    job.SetOutput(folder.File("mux.mkv"), "-y -map 0:0 -map 1:0 -c:v mpeg4 -bf 2");
    std::vector<TTranscodeProgress> reports;
    job.events.OnProgress = [&](const TTranscodeProgress& p) { reports.push_back(p); };
    ASSERT_TRUE(job.Run(200000)) << job.Error;

    ASSERT_GE(reports.size(), 8u);
    int64_t latest = 0;
    for (size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_GE(reports[i].CurrentDuration, 0) << i;
        latest = std::max(latest, reports[i].CurrentDuration);
    }
    EXPECT_GT(latest, 2000000); // the sound ended at 1 s
    // The last packet's time: the last frame's, less the B-frames' delay.
    EXPECT_NEAR(double(reports.back().CurrentDuration), 2900000.0, 3.0 * kFrame);
}

// Video hooks and plug-ins in real jobs through the encoder component: an inverting hook or
// plug-in inverts what is written; a hook that asks for no update, and a plug-in beside a bound
// video input hook (which then does not run), leave the pictures as they were.
TEST_F(TranscodeTest, VideoHooksAndPlugInsChangeWhatIsWritten) {
    const std::string source = test::MediaFixture(kLossless);
    enum class THook { None, Input, Output };
    struct TCase {
        const char* Name;
        const char* Options;
        THook Hook;
        bool Update;
        bool Inverted;
    } const cases[] = {
        {"no hook", "", THook::None, false, false},
        {"inverting input hook", "", THook::Input, true, true},
        {"inverting output hook", "", THook::Output, true, true},
        {"input hook without update", "", THook::Input, false, false},
        {"plug-in", "-vhook ", THook::None, false, true},
        {"plug-in beside an input hook", "-vhook ", THook::Input, false, false},
    };
    std::vector<double> plain;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFFEncoder encoder;
        int calls = 0;
        const TVideoHookEvent hook = [&](TObject*, THookInfo* info) {
            ++calls;
            info->Bitmap->invertPixels();
            info->Update = c.Update;
        };
        (c.Hook == THook::Input ? encoder.OnVideoInputHook : encoder.OnVideoOutputHook) = hook;
        TOutputOptions output;
        output.Options = "-y -c:v ffv1";
        if (*c.Options)
            output.Options += " " + std::string(c.Options) + kInvertPlugin;
        output.VideoInputHook = c.Hook == THook::Input;
        output.VideoOutputHook = c.Hook == THook::Output;
        const std::string out = folder.File("hooked.mkv");
        std::string error;
        ASSERT_TRUE(RunTask(encoder, source, out, output, error)) << error;
        EXPECT_EQ(calls, c.Hook == THook::None ? 0 : 25);

        const std::vector<double> lumas = DecodeAll(out).LumaMeans;
        if (c.Hook == THook::None && !*c.Options) {
            plain = lumas;
            continue;
        }
        ASSERT_EQ(lumas.size(), plain.size());
        for (size_t i = 0; i < lumas.size(); ++i) {
            if (c.Inverted) // through 32-bit RGB the inverse of limited-range luma is 251 - Y
                EXPECT_NEAR(lumas[i], (c.Hook == THook::None ? 255 : 251) - plain[i], 3) << i;
            else
                EXPECT_EQ(lumas[i], plain[i]) << i;
        }
    }
}

// Previews of a real job: the bitmap event about every 100 ms of a job read at its own rate,
// and the refusal of a stream copy, whose frames are never decoded.
TEST_F(TranscodeTest, PreviewsOfARealJob) {
    TFFManualClock clock; // the job's time is the clip's, however busy the machine
    const std::string source = test::MediaFixture(kLossless);
    TFFEncoder encoder;
    test::TReportRecorder reports(encoder);
    encoder.SetPreviewBitmap(true);
    int previews = 0;
    encoder.OnPreviewBitmap = [&](TObject*, const TPreviewInfo& info) {
        ++previews;
        EXPECT_EQ(info.Bitmap->width(), 64);
        EXPECT_EQ(info.Bitmap->height(), 48);
    };
    const char* const outputs[] = {"-y -c:v ffv1", "-y -c copy"};
    for (int i = 0; i < 2; ++i) {
        TInputOptions input;
        input.Options = "-re";
        ASSERT_EQ(encoder.AddTask(source, &input), i) << encoder.LastErrMsg;
        TOutputOptions output;
        output.Options = outputs[i];
        const std::string name = folder.File("previewed" + std::to_string(i) + ".mkv");
        ASSERT_EQ(encoder.SetOutput(i, name, &output), 0) << encoder.LastErrMsg;
    }
    encoder.StartTask(0);
    const std::vector<TTerminateInfo> got = reports.Reports();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0].Finished) << got[0].ExceptionMsg;
    EXPECT_GE(previews, 5);
    EXPECT_LE(previews, 11);
    EXPECT_EQ(got[1].ExceptionMsg,
              "-vcodec copy and PostHooks are incompatible (frames are not decoded)");
}

// "-deinterlace" in a task: the filter changes the moving pictures and holds a frame back,
// which the end of the input lets out.
TEST_F(TranscodeTest, DeinterlacingChangesThePicturesAndKeepsEveryFrame) {
    const std::string source = test::MediaFixture(kLossless);
    TFFEncoder encoder;
    TOutputOptions output;
    output.Options = "-y -deinterlace -c:v ffv1";
    const std::string out = folder.File("deinterlaced.mkv");
    std::string error;
    ASSERT_TRUE(RunTask(encoder, source, out, output, error)) << error;
    const std::vector<double> before = DecodeAll(source).LumaMeans;
    const std::vector<double> after = DecodeAll(out).LumaMeans;
    ASSERT_EQ(after.size(), 25u);
    EXPECT_NE(after, before);
}

TEST_F(TranscodeTest, AudioHooksGetInterleavedSamples) {
    const std::string sound = test::MediaFixture(kSplitChannels);
    TJob job;
    job.AddInput(sound);
    job.SetOutput(folder.File("hooked.wav"), "-y -t 1");
    int calls = 0;
    int positiveLeft = 0;
    int negativeRight = 0;
    int samples = 0;
    job.events.OnAudioInputHook = [&](const uint8_t* data, int size, int rate, int channels,
                                      AVSampleFormat format, int64_t) {
        ++calls;
        EXPECT_EQ(format, AV_SAMPLE_FMT_FLT);
        EXPECT_EQ(rate, 44100);
        ASSERT_EQ(channels, 2);
        const auto* values = reinterpret_cast<const float*>(data);
        for (int i = 0; i + 1 < size / 4; i += 2) {
            positiveLeft += values[i] > 0.25f;
            negativeRight += values[i + 1] < -0.25f;
            ++samples;
        }
    };
    ASSERT_TRUE(job.Run()) << job.Error;
    EXPECT_GT(calls, 0);
    EXPECT_GT(positiveLeft, samples * 9 / 10);
    EXPECT_GT(negativeRight, samples * 9 / 10);
}

} // namespace
