// Real joined jobs: two and three 2-second clips into one output whose timestamps go on across
// each seam; read back packet by packet and with the decoder component. Stream-copied clips
// with B-frames and AAC are read back by ffprobe.

#include "engine/EncoderTestSupport.h"
#include "engine/EngineTestSupport.h"
#include "support/TestSupport.h"

#include "engine/FFDecode.h"
#include "engine/FFLog.h"
#include "engine/FFTranscoder.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <fstream>
#include <map>
#include <ostream>

using namespace engine;

namespace {

struct TPacketCheck {
    int VideoPackets = 0;
    int64_t VideoEnd = 0; // microseconds: the largest video PTS
    bool DtsIncreasing = true;
    bool PtsNotBeforeDts = true;
    bool AudioNotSqueezed = true; // an audio packet starts where the one before ends, or later
};

TPacketCheck ReadPackets(const std::string& path) {
    TPacketCheck check;
    AVFormatContext* raw = nullptr;
    EXPECT_EQ(FFAVFormat.avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
    TInputFormatPtr context(raw);
    if (!context || FFAVFormat.avformat_find_stream_info(raw, nullptr) < 0)
        return check;
    std::vector<int64_t> lastDts(raw->nb_streams, AV_NOPTS_VALUE);
    std::vector<int64_t> lastDuration(raw->nb_streams, 0);
    TPacketPtr packet = NewPacket();
    while (FFAVFormat.av_read_frame(raw, packet.get()) >= 0) {
        const AVStream* st = raw->streams[packet->stream_index];
        int64_t& last = lastDts[size_t(packet->stream_index)];
        if (packet->dts != AV_NOPTS_VALUE) {
            check.DtsIncreasing =
                check.DtsIncreasing && (last == AV_NOPTS_VALUE || packet->dts > last);
            // One tick less: the container's rounding of each time.
            if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && last != AV_NOPTS_VALUE)
                check.AudioNotSqueezed =
                    check.AudioNotSqueezed &&
                    packet->dts - last >= lastDuration[size_t(packet->stream_index)] - 1;
            last = packet->dts;
            lastDuration[size_t(packet->stream_index)] = packet->duration;
            if (packet->pts != AV_NOPTS_VALUE)
                check.PtsNotBeforeDts = check.PtsNotBeforeDts && packet->pts >= packet->dts;
        }
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++check.VideoPackets;
            check.VideoEnd = std::max(
                check.VideoEnd, FFAVUtil.av_rescale_q(packet->pts, st->time_base, AV_TIME_BASE_Q));
        }
        FFAVCodec.av_packet_unref(packet.get());
    }
    return check;
}

// The logger's messages while it lives (the jobs log on the thread that runs them).
struct TLogText {
    TLogText() {
        FFLoggerInstance()->SetTriggerEventInMainThread(false);
        FFLoggerInstance()->SetLogLevel(llInfo);
        FFLoggerInstance()->SetOnLog(
            [this](TObject*, int, TLogLevel, const std::string& text) { Text += text + "\n"; });
    }
    ~TLogText() { FFLoggerInstance()->SetOnLog(nullptr); }
    std::string Text;
};

// One job joining the inputs into output with the output's option string.
void RunJoined(const std::vector<std::string>& inputs, const std::string& output,
               const std::string& options) {
    test::TTestTask task;
    for (const std::string& input : inputs) {
        TOptionsContext context(task.Options);
        ASSERT_GE(task.OpenInputFile(context, "", input, ""), 0) << task.LastErrMsg;
    }
    {
        TOptionsContext context(task.Options);
        ASSERT_EQ(task.OpenOutputFile(context, options, true, output, ""), 0) << task.LastErrMsg;
    }
    TTranscodeEvents events;
    events.InitSimpleFilterGraph = [&task](TInputStream& ist, TOutputStream& ost) {
        return &task.InitSimpleFilterGraph(ist, ost);
    };
    events.ConfigureFilterGraph = [&task](TFilterGraph& graph) {
        return task.ConfigureFilterGraph(graph);
    };
    TTranscoder transcoder(task, events, 500000);
    ASSERT_TRUE(transcoder.Run()) << task.LastErrMsg;
}

// A joined job: the number of clips, the output's start time option ("" for none), whether
// its streams are copied rather than encoded, and whether the clips' video has B-frames.
struct TJoinJob {
    int Clips;
    const char* Start;
    bool Copy;
    bool BFrames = true;
};

void PrintTo(const TJoinJob& job, std::ostream* out) {
    *out << job.Clips << " clips " << job.Start << (job.Copy ? " copied" : " encoded")
         << (job.BFrames ? "" : " without B-frames");
}

// The clip without B-frames: each frame's DTS is its PTS, so a copy cut at a whole second
// starts with the key frame there (with B-frames that key frame's DTS lies before the cut, and
// a copy starts at the next key frame, as the tool's does).
std::string ClipWithoutBFrames() {
    test::TMediaRecipe recipe = test::kBFramesMp4;
    recipe.FileName = "nobframes.mp4";
    recipe.VideoOptions = "preset=veryfast:bf=0:g=25:threads=1";
    return test::MediaFixture(recipe);
}

class JoinTranscode : public ::testing::TestWithParam<TJoinJob> {
protected:
    void SetUp() override { test::LoadMediaLibraries(); }

    test::TempFolder folder;
    const std::string clip = test::MediaFixture(test::kBFramesMp4); // 2 s, 25 fps, v + a
};

// A file's packets as ffprobe reads them, by stream: DTS and duration in seconds (the packets
// without a DTS, as the first B-frame delay's in Matroska, are counted only).
struct TProbedPacket {
    double Dts;
    double Duration;
};
struct TProbedStream {
    size_t Count = 0;
    std::vector<TProbedPacket> Packets;
};
using TProbedStreams = std::map<int, TProbedStream>;

TProbedStreams ProbePackets(const std::string& path) {
    const QString file = QString::fromStdString(path);
    const QStringList timeBases =
        QString::fromUtf8(
            test::RunMediaTool("ffprobe", {"-v", "error", "-show_entries", "stream=time_base",
                                           "-of", "csv=p=0", file}))
            .split('\n', Qt::SkipEmptyParts);
    auto seconds = [&](int stream, const QString& ticks) {
        const QStringList tb = timeBases.value(stream).trimmed().split('/');
        return ticks.toDouble() * tb.value(0).toDouble() / tb.value(1).toDouble();
    };
    TProbedStreams streams;
    const QStringList lines =
        QString::fromUtf8(test::RunMediaTool("ffprobe", {"-v", "error", "-show_entries",
                                                         "packet=stream_index,dts,duration", "-of",
                                                         "csv=p=0", file}))
            .split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList fields = line.trimmed().split(',');
        if (fields.size() < 3)
            continue;
        const int stream = fields[0].toInt();
        ++streams[stream].Count;
        if (fields[1] != "N/A")
            streams[stream].Packets.push_back(
                {seconds(stream, fields[1]), seconds(stream, fields[2])});
    }
    return streams;
}

// From the first DTS to the end of the last packet, over the longest stream.
double PacketSpan(const TProbedStreams& streams) {
    double span = 0;
    for (const auto& [index, stream] : streams) {
        const std::vector<TProbedPacket>& packets = stream.Packets;
        span = std::max(span, packets.back().Dts + packets.back().Duration - packets.front().Dts);
    }
    return span;
}

// An output format by its file extension, with the tick of its time base (seconds).
struct TCopyTarget {
    const char* Extension;
    double Tick;
};

class JoinCopy : public ::testing::TestWithParam<TCopyTarget> {
protected:
    void SetUp() override { test::LoadMediaLibraries(); }

    test::TempFolder folder;
};

} // namespace

// The clips as the ffmpeg tool's concat demuxer gives them, encoded or copied alike: the joined
// job has as many frames over as long a time, also from an output start time on (which takes
// the same time off the whole, not off each clip, even all of the first).
TEST_P(JoinTranscode, ClipsFollowOneAnotherWithTimestampsGoingOnAtEachSeam) {
    const TJoinJob job = GetParam();
    const std::string options =
        std::string(job.Start) + (job.Copy ? " -c copy" : " -vcodec mpeg4 -bf 2 -acodec aac");
    const std::vector<std::string> clips(size_t(job.Clips),
                                         job.BFrames ? clip : ClipWithoutBFrames());
    const std::string output = folder.File("joined.mkv");
    TLogText log;
    RunJoined(clips, output, options);
    ASSERT_FALSE(HasFatalFailure());
    // The one output file is shown once in the log, whatever the number of joined inputs.
    EXPECT_NE(log.Text.find("Output #0, matroska, to '" + output + "'"), std::string::npos);
    EXPECT_EQ(log.Text.find("Output #1"), std::string::npos);

    const std::string list = folder.File("clips.txt");
    {
        std::ofstream text(list);
        for (const std::string& path : clips)
            text << "file '" << path << "'\n";
    }
    const std::string concat = folder.File("concat.mkv");
    test::RunMediaTool("ffmpeg",
                       QStringList{"-nostdin", "-v", "error", "-f", "concat", "-safe", "0", "-i",
                                   QString::fromStdString(list)} +
                           QString::fromStdString(options).split(' ', Qt::SkipEmptyParts) +
                           QStringList{QString::fromStdString(concat)});
    ASSERT_FALSE(HasFailure());

    const TPacketCheck check = ReadPackets(output);
    const TPacketCheck tool = ReadPackets(concat);
    EXPECT_TRUE(check.DtsIncreasing);
    EXPECT_TRUE(check.PtsNotBeforeDts);
    EXPECT_TRUE(check.AudioNotSqueezed);
    // At most one frame per seam goes to the frame-rate keeping at the seam.
    EXPECT_NEAR(check.VideoPackets, tool.VideoPackets, job.Clips);
    EXPECT_NEAR(double(check.VideoEnd), double(tool.VideoEnd), 100000);

    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(output)) << decoder.LastErrMsg;
    TFileStreamInfo info;
    decoder.GetFileStreamInfo(info);
    ASSERT_TRUE(decoder.LoadFile(concat)) << decoder.LastErrMsg;
    TFileStreamInfo toolInfo;
    decoder.GetFileStreamInfo(toolInfo);
    EXPECT_NEAR(double(info.Duration), double(toolInfo.Duration), 150000);
}

INSTANTIATE_TEST_SUITE_P(Jobs, JoinTranscode,
                         ::testing::Values(TJoinJob{2, "", false}, TJoinJob{3, "", false},
                                           TJoinJob{2, "-ss 1", false}, TJoinJob{2, "-ss 1", true},
                                           TJoinJob{2, "-ss 1", true, false},
                                           TJoinJob{2, "-ss 3", false}));

// Clips whose first video DTS lies two frames before their start (B-frames) and whose first
// audio packet is the encoder's priming: copied one after another, each stream goes on after
// its own last packet, with the spacing its packets had.
TEST_P(JoinCopy, EachStreamGoesOnAfterItsLastPacketAtEachSeam) {
    const QString encode = "-nostdin -v error -f lavfi -i testsrc=size=160x120:rate=25:duration=1 "
                           "-f lavfi -i sine=frequency=%1:sample_rate=48000:duration=1 "
                           "-c:v libx264 -bf 2 -g 12 -c:a aac";
    std::vector<std::string> clips;
    for (const char* frequency : {"330", "440", "550"}) {
        clips.push_back(folder.File(std::string("clip") + frequency + ".mp4"));
        test::RunMediaTool("ffmpeg", encode.arg(frequency).split(' ')
                                         << QString::fromStdString(clips.back()));
    }
    ASSERT_FALSE(HasFailure());
    const TCopyTarget target = GetParam();
    const std::string output = folder.File(std::string("joined.") + target.Extension);
    RunJoined(clips, output, "-c copy");
    ASSERT_FALSE(HasFatalFailure());

    const TProbedStreams streams = ProbePackets(output);
    ASSERT_EQ(streams.size(), 2U);
    for (const auto& [index, stream] : streams) {
        EXPECT_EQ(stream.Count, index == 0 ? 75U : 144U) << "stream " << index;
        const std::vector<TProbedPacket>& packets = stream.Packets;
        for (size_t i = 1; i < packets.size(); ++i) {
            const TProbedPacket& before = packets[i - 1];
            EXPECT_GT(packets[i].Dts, before.Dts) << "stream " << index << " packet " << i;
            // Not squeezed: a packet starts where the one before ends, or later.
            EXPECT_GE(packets[i].Dts - before.Dts, before.Duration - target.Tick * 1.01)
                << "stream " << index << " packet " << i;
        }
    }
    double inputs = 0;
    for (const std::string& input : clips)
        inputs += PacketSpan(ProbePackets(input));
    EXPECT_NEAR(PacketSpan(streams), inputs, 0.04); // a frame
}

INSTANTIATE_TEST_SUITE_P(TsAndMatroska, JoinCopy,
                         ::testing::Values(TCopyTarget{"ts", 1.0 / 90000},
                                           TCopyTarget{"mkv", 1.0 / 1000}));
