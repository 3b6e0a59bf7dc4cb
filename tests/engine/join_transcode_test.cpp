// Real joined jobs: two and three 2-second clips into one output whose timestamps go on across
// each seam; read back packet by packet and with the decoder component.

#include "engine/EngineTestSupport.h"
#include "support/TestSupport.h"

#include "engine/FFDecode.h"
#include "engine/FFLog.h"
#include "engine/FFTranscoder.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

struct TPacketCheck {
    int VideoPackets = 0;
    int64_t VideoEnd = 0; // microseconds: the largest video PTS
    bool DtsIncreasing = true;
    bool PtsNotBeforeDts = true;
};

TPacketCheck ReadPackets(const std::string& path) {
    TPacketCheck check;
    AVFormatContext* raw = nullptr;
    EXPECT_EQ(FFAVFormat.avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
    TInputFormatPtr context(raw);
    if (!context || FFAVFormat.avformat_find_stream_info(raw, nullptr) < 0)
        return check;
    std::vector<int64_t> lastDts(raw->nb_streams, AV_NOPTS_VALUE);
    TPacketPtr packet = NewPacket();
    while (FFAVFormat.av_read_frame(raw, packet.get()) >= 0) {
        const AVStream* st = raw->streams[packet->stream_index];
        int64_t& last = lastDts[size_t(packet->stream_index)];
        if (packet->dts != AV_NOPTS_VALUE) {
            check.DtsIncreasing =
                check.DtsIncreasing && (last == AV_NOPTS_VALUE || packet->dts > last);
            last = packet->dts;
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

class JoinTranscode : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { test::LoadMediaLibraries(); }

    test::TTestTask task;
    test::TempFolder folder;
    const std::string clip = test::MediaFixture(test::kBFramesMp4); // 2 s, 25 fps, v + a
};

} // namespace

TEST_P(JoinTranscode, ClipsFollowOneAnotherWithTimestampsGoingOnAtEachSeam) {
    const int clips = GetParam();
    for (int i = 0; i < clips; ++i) {
        TOptionsContext context(task.Options);
        ASSERT_GE(task.OpenInputFile(context, "", clip, ""), 0) << task.LastErrMsg;
    }
    const std::string output = folder.File("joined.mkv");
    {
        TOptionsContext context(task.Options);
        ASSERT_EQ(task.OpenOutputFile(context, "-vcodec mpeg4 -bf 2 -acodec aac", true, output, ""),
                  0)
            << task.LastErrMsg;
    }
    TTranscodeEvents events;
    events.InitSimpleFilterGraph = [this](TInputStream& ist, TOutputStream& ost) {
        return &task.InitSimpleFilterGraph(ist, ost);
    };
    events.ConfigureFilterGraph = [this](TFilterGraph& graph) {
        return task.ConfigureFilterGraph(graph);
    };
    TLogText log;
    {
        TTranscoder transcoder(task, events, 500000);
        ASSERT_TRUE(transcoder.Run()) << task.LastErrMsg;
    }
    task.OutputFiles.clear();
    // The one output file is shown once in the log, whatever the number of joined inputs.
    EXPECT_NE(log.Text.find("Output #0, matroska, to '" + output + "'"), std::string::npos);
    EXPECT_EQ(log.Text.find("Output #1"), std::string::npos);

    const TPacketCheck check = ReadPackets(output);
    EXPECT_TRUE(check.DtsIncreasing);
    EXPECT_TRUE(check.PtsNotBeforeDts);
    // At most one frame per seam goes to the frame-rate keeping at the seam.
    EXPECT_NEAR(check.VideoPackets, 50 * clips, clips);
    EXPECT_NEAR(double(check.VideoEnd), 2e6 * clips, 100000);

    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(output)) << decoder.LastErrMsg;
    TFileStreamInfo info;
    decoder.GetFileStreamInfo(info);
    EXPECT_NEAR(double(info.Duration), 2e6 * clips, 150000);
}

INSTANTIATE_TEST_SUITE_P(TwoAndThree, JoinTranscode, ::testing::Values(2, 3));
