// Cuts of a range (-ss before the input, -t on the output) run through the engine and through
// the `ffmpeg` tool with the same option strings: both must start on the same picture, write
// the same number of pictures and the same number of samples; a target of a constant frame rate
// fills gaps in the timeline as the tool does; pictures passed through keep the tool's times.
// Both results are decoded or listed by the tool.

#include "engine/EncoderTestSupport.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

#include "engine/FFEncode.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <utility>

namespace {

// 4 s of a moving test pattern in H.264 (one key frame at the start) with AAC, 160x120 at 25 fps.
const test::TMediaRecipe kPatternClip{
    .FileName = "pattern4s.mp4",
    .Format = "mp4",
    .Source = "testsrc2=size=160x120:rate=25:duration=4,format=yuv420p[out0];"
              "sine=frequency=440:sample_rate=44100:duration=4[out1]",
    .VideoEncoder = "libx264",
    .VideoOptions = "preset=veryfast",
    .AudioEncoder = "aac",
};

QStringList Words(const std::string& options) {
    return QString::fromStdString(options).split(' ', Qt::SkipEmptyParts);
}

// Runs the tool; answers its standard output, empty when it failed.
QByteArray RunTool(const QStringList& arguments) {
    return test::RunMediaTool("ffmpeg", QStringList{"-nostdin", "-v", "error"} + arguments);
}

// One line per decoded picture of the first video stream, with its checksum.
std::vector<std::string> PictureSums(const std::string& file) {
    const QByteArray text = RunTool({"-i", QString::fromStdString(file), "-map", "0:v:0",
                                     "-fps_mode", "passthrough", "-f", "framemd5", "-"});
    std::vector<std::string> sums;
    for (const QByteArray& line : text.split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#'))
            sums.push_back(line.split(',').last().trimmed().toStdString());
    }
    return sums;
}

// The samples of the first sound stream, decoded.
int64_t SampleCount(const std::string& file) {
    return RunTool({"-i", QString::fromStdString(file), "-map", "0:a:0", "-ac", "1", "-f", "s16le",
                    "-"})
               .size() /
           2;
}

// Where the first sound stream's last packet ends, in seconds, as ffprobe lists the packets.
double SoundEnd(const std::string& file) {
    const QByteArray text =
        test::RunMediaTool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                       "packet=pts_time,duration_time", "-of", "csv=p=0",
                                       QString::fromStdString(file)});
    double end = 0;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() == 2)
            end = std::max(end, fields[0].toDouble() + fields[1].toDouble());
    }
    return end;
}

// When the first video frame is shown, in seconds, as ffprobe lists the frames.
std::string FirstPictureTime(const std::string& file) {
    const QByteArray text =
        test::RunMediaTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-read_intervals",
                                       "%+#1", "-show_entries", "frame=best_effort_timestamp_time",
                                       "-of", "csv=p=0", QString::fromStdString(file)});
    return text.split('\n').first().split(',').first().trimmed().toStdString();
}

// The times of the first video stream's packets, "pts,dts" a line each, as ffprobe lists them.
std::vector<std::string> VideoPacketTimes(const std::string& file) {
    const QByteArray text = test::RunMediaTool(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts,dts",
                    "-of", "csv=p=0", QString::fromStdString(file)});
    std::vector<std::string> times;
    for (const QByteArray& line : text.split('\n')) {
        if (!line.trimmed().isEmpty())
            times.push_back(line.trimmed().toStdString());
    }
    return times;
}

class CutBesideToolTest : public ::testing::Test {
protected:
    void SetUp() override { test::LoadMediaLibraries(); }
    test::TempFolder folder;

    // Runs the engine and the tool with the same options; answers their targets, engine_NAME
    // and tool_NAME in the folder.
    std::pair<std::string, std::string> RunBoth(const std::string& source, const std::string& input,
                                                const std::string& output,
                                                const std::string& name) {
        const std::string engineFile = folder.File("engine_" + name);
        const std::string toolFile = folder.File("tool_" + name);
        EXPECT_EQ(test::RunConversion({{source, input}}, engineFile, output), "") << output;
        RunTool(Words(input) + QStringList{"-i", QString::fromStdString(source)} + Words(output) +
                QStringList{QString::fromStdString(toolFile)});
        return {engineFile, toolFile};
    }
};

// The seek lands on the key frame at 0 s; the pictures decoded ahead of the start are not
// written, so both start on the picture at 2 s. Lossless video, so that equal pictures have
// equal checksums whichever encoder settings each side chose.
TEST_F(CutBesideToolTest, ARangeStartsOnThePictureAtItsStart) {
    const std::string clip = test::MediaFixture(kPatternClip);
    const std::vector<std::string> source = PictureSums(clip);
    ASSERT_GT(source.size(), 75u);
    const struct {
        const char* Extension;
        const char* Codec;
    } kTargets[] = {{".mp4", " -c:v libx264 -qp 0"}, {".mkv", " -c:v ffv1"}};
    for (const auto& t : kTargets) {
        const std::string output = std::string(" -y -map 0:0 -t 00:00:01.000") + t.Codec;
        const auto [engineFile, toolFile] =
            RunBoth(clip, " -ss 00:00:02.000", output, std::string("range") + t.Extension);
        const std::vector<std::string> engine = PictureSums(engineFile);
        const std::vector<std::string> tool = PictureSums(toolFile);
        EXPECT_EQ(engine.size(), 25u) << t.Extension;
        EXPECT_EQ(engine, tool) << t.Extension;
        ASSERT_FALSE(engine.empty()) << t.Extension;
        EXPECT_EQ(engine.front(), source[50]) << t.Extension;
    }
}

// A target of a constant frame rate (MP4) fills a gap in the timeline, before a delayed start
// or between pictures, with copies of the picture before it, as many as the tool writes: the
// pictures after the gap keep their times. Lossless video, as above.
TEST_F(CutBesideToolTest, AGapIsFilledWithAsManyPicturesAsTheToolWrites) {
    const std::string pattern = test::MediaFixture(kPatternClip);
    // 2 s at 25 fps with the pictures 10 to 19 left out, their times kept: a gap of 0.4 s.
    // Made by the tool, as the fixture writer numbers the pictures anew.
    const std::string gap = folder.File("gap.mp4");
    RunTool({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-vf",
             "select=not(between(n\\,10\\,19))", "-fps_mode", "vfr", "-c:v", "libx264", "-preset",
             "veryfast", "-pix_fmt", "yuv420p", QString::fromStdString(gap)});
    const struct {
        const std::string& Source;
        const char* Input;
        const char* Name;
        size_t Pictures;
    } kCases[] = {
        {pattern, " -itsoffset 1", "delayed", 75}, // 1 s filled, then the clip's first 2 s
        {gap, "", "gap", 50},
    };
    for (const auto& c : kCases) {
        const std::string output = " -y -map 0:0 -t 00:00:03.000 -c:v libx264 -qp 0";
        const auto [engineFile, toolFile] =
            RunBoth(c.Source, c.Input, output, std::string(c.Name) + ".mp4");
        const std::vector<std::string> engine = PictureSums(engineFile);
        EXPECT_EQ(engine.size(), c.Pictures) << c.Name;
        EXPECT_EQ(engine, PictureSums(toolFile)) << c.Name;
    }
}

// The sound ends at the output's end time to the sample, on every audio target, as the tool's,
// and its last packet ends where the tool's does. An input moved back by a negative offset
// gives as much sound as the end time asks for, counted from its first sample, also when all of
// it lies before the output's start.
TEST_F(CutBesideToolTest, TheSoundEndsAtTheEndTimeToTheSample) {
    const std::string clip = test::MediaFixture(kPatternClip);
    const std::string wave = test::MediaFixture(test::kWave);
    const struct {
        const std::string& Source;
        const char* Input;
        const char* Output;
        const char* Target;
        int64_t Samples; // 0: whatever the tool writes
    } kCases[] = {
        {wave, "", " -y -t 0.5", "plain.wav", 22050},
        {clip, " -ss 00:00:00.500", " -y -vn -t 00:00:01.000", "cut.wav", 44100},
        {clip, " -ss 00:00:00.500", " -y -vn -t 00:00:01.000", "cut.aiff", 44100},
        {clip, " -ss 00:00:00.500", " -y -vn -t 00:00:01.000", "cut.au", 44100},
        {clip, " -ss 00:00:00.500", " -y -vn -t 00:00:01.000", "cut.flac", 44100},
        {clip, " -ss 00:00:00.500", " -y -vn -t 00:00:01.000", "cut.m4a", 0},
        {clip, " -ss 00:00:00.500", " -y -vn -t 00:00:01.000", "cut.ogg", 0},
        {clip, " -ss 00:00:00.500", " -y -vn -t 00:00:01.000", "cut.mka", 0},
        {clip, " -itsoffset -1", " -y -vn -t 0.5", "back.wav", 22050},
        {clip, " -itsoffset -1", " -y -vn -t 0.5", "back.mka", 0},
        {clip, " -itsoffset -10", " -y -vn -t 0.5", "far_back.mka", 0},
    };
    for (const auto& c : kCases) {
        const auto [engineFile, toolFile] = RunBoth(c.Source, c.Input, c.Output, c.Target);
        const int64_t samples = SampleCount(engineFile);
        EXPECT_EQ(samples, SampleCount(toolFile)) << c.Target;
        if (c.Samples) {
            EXPECT_EQ(samples, c.Samples) << c.Target;
        }
        EXPECT_NEAR(SoundEnd(engineFile), SoundEnd(toolFile), 0.001) << c.Target;
    }
}

// A target of a constant frame rate chosen for it (MP4) starts with the first picture of an input
// that holds the video alone, where the input's times put it, as the tool does: no copies fill
// the time before it (a raw MPEG-2 stream shows its first picture a frame late, a transport
// stream at its own start time). An input moved by an offset, an input with other streams, or a
// constant rate asked for fill that time as before. Lossless video, as above.
TEST_F(CutBesideToolTest, ALateFirstPictureIsCopiedAsTheToolCopiesIt) {
    const std::string raw = folder.File("raw.m2v");
    RunTool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "200", "-c:v",
             "mpeg2video", QString::fromStdString(raw)});
    const std::string bframes = test::MediaFixture(test::kElementaryStream);
    const std::string ts = test::MediaFixture(test::kBFramesTransportStream);
    const std::string twoStreams = test::MediaFixture(test::kTransportStream);
    const struct {
        const std::string& Source;
        const char* Input;
        const char* Output;
        const char* Name;
        size_t Pictures; // 0: as many as the tool writes
    } kCases[] = {
        {raw, "", "", "raw", 200},
        {raw, "", " -vsync cfr", "raw_cfr", 201},
        {bframes, "", "", "bframes", 0},
        {ts, "", "", "ts", 0},
        {ts, " -itsoffset 1", "", "ts_offset", 0},
        {twoStreams, "", " -an", "two_streams", 0},
        {twoStreams, " -copyts", " -an", "copied_times", 0},
    };
    for (const auto& c : kCases) {
        const std::string output = std::string(" -y -map 0:v:0 -c:v libx264 -qp 0") + c.Output;
        const auto [engineFile, toolFile] =
            RunBoth(c.Source, c.Input, output, std::string(c.Name) + ".mp4");
        const std::vector<std::string> engine = PictureSums(engineFile);
        EXPECT_EQ(engine, PictureSums(toolFile)) << c.Name;
        if (c.Pictures) {
            EXPECT_EQ(engine.size(), c.Pictures) << c.Name;
        }
        EXPECT_EQ(FirstPictureTime(engineFile), FirstPictureTime(toolFile)) << c.Name;
    }
}

// Pictures passed through keep their own times, also the last ones of a raw stream with
// B-frames, which its decoder gives at the end without a time: every packet carries the tool's
// times, so that an encoder that refuses a repeated time (MPEG-1 in MPEG-PS) takes every picture.
TEST_F(CutBesideToolTest, PassedThroughPicturesKeepTheToolsTimes) {
    const std::string h264 = folder.File("raw.h264");
    RunTool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "100", "-c:v",
             "libx264", "-bf", "2", QString::fromStdString(h264)});
    const std::string mpeg2 = folder.File("raw.m2v");
    RunTool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "100", "-c:v",
             "mpeg2video", "-bf", "2", QString::fromStdString(mpeg2)});
    const struct {
        const std::string& Source;
        const char* Input;
        const char* Target;
    } kCases[] = {
        {h264, "", "h264.mpg"},
        {h264, "", "h264.mp4"},
        {mpeg2, " -itsoffset 0.5", "mpeg2.ts"},
        {mpeg2, " -itsoffset 0.5", "mpeg2.mkv"},
    };
    for (const auto& c : kCases) {
        const auto [engineFile, toolFile] =
            RunBoth(c.Source, c.Input, " -y -vsync passthrough", c.Target);
        const std::vector<std::string> engine = VideoPacketTimes(engineFile);
        EXPECT_EQ(engine.size(), 100u) << c.Target;
        EXPECT_EQ(engine, VideoPacketTimes(toolFile)) << c.Target;
    }
}

} // namespace
