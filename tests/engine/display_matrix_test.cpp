// A phone's portrait video stores landscape pixels with a display matrix of -90 degrees on its
// video track. The matrix travels with the stream metadata to the output's video stream, copied
// or encoded, into every container that stores a track matrix; the pixels stay as stored (the
// main window's turns and flips work on them as before); stream metadata left to the user
// (-map_metadata -1, -map_metadata:s -1) leaves the matrix out as well. A turn given as the
// stream's "rotate" tag becomes that same matrix, on either source.
//
// The jobs are the main window's own option strings for an H.264 .mp4 source (the "Mux" pass
// with "Remove" over the whole range, "Cut Video", "Cut Mute Video"; tests/app checks how they
// are built) and a few more. Each job also runs on an upright twin of the source: ffprobe must
// describe both outputs alike but for the matrix, so nothing else is lost, in the containers
// that cannot store a matrix too.
//
// The sources: ffmpeg's lavfi test pattern and tone written to .mp4 (the twin), and a copy to
// which exiftool gives a rotation of 90 degrees clockwise, which ffprobe reports as -90 (its
// angles turn counter-clockwise).

#include "engine/EncoderTestSupport.h"
#include "engine/EngineTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>

namespace {

enum class TMatrix {
    Rotated,      // the output's video shows a rotation of -90
    Upright,      // stream metadata is manual: no matrix
    NoPlaceForIt, // FFmpeg 5.1's muxer for the container writes no track matrix (Matroska
                  // and WebM included), so only the rest is compared
    Given,        // "-metadata:s:v rotate=90": both outputs show the portrait's -90
};

struct TJob {
    const char* Name;
    const char* Target;     // the output's file name
    const char* VideoInput; // the video input's options
    bool NewSound;          // the mux's second input, the user's sound
    std::string Output;
    TMatrix Matrix;
    int Width = 640;
    int Height = 360;
};

constexpr const char* kWhole = " -ss 00:00:00.000";
constexpr bool kMux = true, kCut = false;
using enum TMatrix;

// Test names and failure lines show the job by its name.
void PrintTo(const TJob& job, std::ostream* out) {
    *out << job.Name;
}

// The heads of the "Mux" pass's and the cut jobs' output options; the codec rules of the
// target follow. A target of the source's type keeps the source's bit rate, another type asks
// for the best quality.
const std::string kMuxHead = " -y -map 0:0 -map 1:0 -t 00:00:01.000";
const std::string kCutHead = " -y -t 00:00:01.000";
const TJob kJobs[] = {
    {"MuxMp4", "out.mp4", kWhole, kMux, kMuxHead + " -c:v libx264 -b:v 500000", Rotated},
    {"MuxMov", "out.mov", kWhole, kMux, kMuxHead + " -q:v 0", Rotated},
    {"MuxM4v", "out.m4v", kWhole, kMux, kMuxHead + " -c:v libx264 -q:v 0", Rotated},
    {"Mux3gp", "out.3gp", kWhole, kMux, kMuxHead + " -c:v libx264 -ar 8000 -ac 1 -c:a aac -q:v 0",
     Rotated},
    {"MuxMkv", "out.mkv", kWhole, kMux, kMuxHead + " -c:v libx264 -q:v 0", NoPlaceForIt},
    {"MuxWebm", "out.webm", kWhole, kMux, kMuxHead + " -f webm -c:v libvpx -c:a libvorbis -q:v 0",
     NoPlaceForIt},
    {"MuxAvi", "out.avi", kWhole, kMux, kMuxHead + " -c:v libx264 -q:v 0", NoPlaceForIt},
    {"MuxFlv", "out.flv", kWhole, kMux, kMuxHead + " -ar 44100 -c:v libx264 -q:v 0", NoPlaceForIt},
    {"MuxSwf", "out.swf", kWhole, kMux, kMuxHead + " -ar 44100 -q:v 0", NoPlaceForIt},
    {"MuxWmv", "out.wmv", kWhole, kMux, kMuxHead + " -c:v mpeg4 -c:a wmav2 -q:v 0", NoPlaceForIt},
    {"MuxAsf", "out.asf", kWhole, kMux, kMuxHead + " -q:v 0", NoPlaceForIt},
    {"MuxMpg", "out.mpg", kWhole, kMux, kMuxHead + " -q:v 0", NoPlaceForIt},
    {"MuxVob", "out.vob", kWhole, kMux, kMuxHead + " -q:v 0", NoPlaceForIt},
    {"MuxTs", "out.ts", kWhole, kMux, kMuxHead + " -q:v 0", NoPlaceForIt},
    {"MuxMts", "out.mts", kWhole, kMux, kMuxHead + " -c:v libx264 -q:v 0", NoPlaceForIt},
    {"MuxRm", "out.rm", kWhole, kMux, kMuxHead + " -c:v rv20 -q:v 0", NoPlaceForIt},
    // "Rotate CW" turns the stored pixels; the matrix still travels as it is.
    {"MuxTurnedMp4", "out.mp4", kWhole, kMux,
     kMuxHead + " -c:v libx264 -b:v 500000 -vf transpose=1", Rotated, 360, 640},
    {"CutVideoMp4", "out.mp4", kWhole, kCut, kCutHead + " -c:v libx264 -b:v 500000", Rotated},
    {"CutVideoMov", "out.mov", kWhole, kCut, kCutHead + " -q:v 0", Rotated},
    {"CutVideoMkv", "out.mkv", kWhole, kCut, kCutHead + " -c:v libx264 -q:v 0", NoPlaceForIt},
    {"CutMuteVideoMp4", "out.mp4", kWhole, kCut, kCutHead + " -an -c:v libx264 -b:v 500000",
     Rotated},
    {"CutMuteVideoMov", "out.mov", kWhole, kCut, kCutHead + " -an -q:v 0", Rotated},
    {"CutMuteVideoMkv", "out.mkv", kWhole, kCut, kCutHead + " -an -c:v libx264 -q:v 0",
     NoPlaceForIt},
    {"CopyMp4", "out.mp4", "", kMux, kMuxHead + " -c:v copy", Rotated},
    {"CopyMov", "out.mov", "", kMux, kMuxHead + " -c:v copy", Rotated},
    {"CopyMkv", "out.mkv", "", kMux, kMuxHead + " -c:v copy", NoPlaceForIt},
    {"NoMetadataMp4", "out.mp4", kWhole, kMux, kMuxHead + " -c:v libx264 -map_metadata -1",
     Upright},
    {"NoStreamMetadataCopyMov", "out.mov", "", kMux, kMuxHead + " -c:v copy -map_metadata:s -1",
     Upright},
    {"NoStreamMetadataCutVideo3gp", "out.3gp", kWhole, kCut,
     kCutHead + " -c:v libx264 -ar 8000 -ac 1 -c:a aac -q:v 0 -map_metadata:s -1", Upright},
    // A turn given as the "rotate" tag is the same matrix, in place of the source's (the ffmpeg
    // 5.1 tool writes the opposite turn for it, and none when it encodes).
    {"RotateTagMp4", "out.mp4", kWhole, kCut,
     kCutHead + " -c:v libx264 -b:v 500000 -metadata:s:v rotate=90", Given},
    {"RotateTagCopyMov", "out.mov", "", kCut, kCutHead + " -c:v copy -metadata:s:v rotate=90",
     Given},
    {"RotateTagUprightMov", "out.mov", kWhole, kCut, kCutHead + " -q:v 0 -metadata:s:v rotate=0",
     Upright},
};

// What ffprobe tells of a file's streams, the display matrix taken apart: the rotation it
// shows on the first video stream.
struct TProbe {
    QJsonArray Streams; // without display matrices
    std::optional<double> Rotation;
    QJsonObject Video; // the first video stream
};

TProbe Probe(const std::string& file) {
    const QByteArray json = test::RunMediaTool(
        "ffprobe", {"-v", "error", "-show_entries",
                    "stream=index,codec_type,codec_name,width,height,pix_fmt,sample_rate,"
                    "channels,nb_frames,duration:stream_tags:stream_side_data",
                    "-of", "json", QString::fromStdString(file)});
    TProbe probe;
    for (QJsonValue value : QJsonDocument::fromJson(json).object()["streams"].toArray()) {
        QJsonObject stream = value.toObject();
        const bool firstVideo = stream["codec_type"] == "video" && probe.Video.isEmpty();
        QJsonArray sideData;
        for (const QJsonValue entry : stream["side_data_list"].toArray()) {
            if (entry["side_data_type"] != "Display Matrix")
                sideData.append(entry);
            else if (firstVideo)
                probe.Rotation = entry["rotation"].toDouble();
        }
        if (sideData.isEmpty())
            stream.remove("side_data_list");
        else
            stream["side_data_list"] = sideData;
        if (firstVideo)
            probe.Video = stream;
        probe.Streams.append(stream);
    }
    return probe;
}

class DisplayMatrixTest : public ::testing::TestWithParam<TJob> {
protected:
    static void SetUpTestSuite() {
        test::LoadMediaLibraries();
        folder = std::make_unique<test::TempFolder>();
        test::RunMediaTool("ffmpeg",
                           {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                            "testsrc=size=640x360:rate=25:duration=1", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=1", "-c:v", "libx264", "-pix_fmt",
                            "yuv420p", "-c:a", "aac", QString::fromStdString(UprightSource())});
        std::filesystem::copy_file(UprightSource(), PortraitSource());
        test::RunMediaTool("exiftool", {"-q", "-overwrite_original", "-Rotation=90",
                                        QString::fromStdString(PortraitSource())});
        test::WriteWav(SoundFile(), 44100, 2, 44100);
    }
    static void TearDownTestSuite() { folder.reset(); }

    static std::string PortraitSource() { return folder->File("portrait.mp4"); }
    static std::string UprightSource() { return folder->File("upright.mp4"); }
    static std::string SoundFile() { return folder->File("sound.wav"); }

    // The job on source into a file of its own; answers the engine's error text.
    static std::string Run(const TJob& job, const std::string& source, const std::string& name) {
        std::vector<test::TConversionInput> inputs{{source, job.VideoInput}};
        if (job.NewSound)
            inputs.push_back({SoundFile(), ""});
        return test::RunConversion(inputs, folder->File(name + "_" + job.Target), job.Output);
    }

    static std::unique_ptr<test::TempFolder> folder;
};

std::unique_ptr<test::TempFolder> DisplayMatrixTest::folder;

TEST_P(DisplayMatrixTest, TheOrientationTravelsAndNothingElseChanges) {
    // The sources differ in the matrix only.
    const TProbe portrait = Probe(PortraitSource());
    const TProbe upright = Probe(UprightSource());
    ASSERT_EQ(portrait.Rotation, -90.0);
    ASSERT_EQ(upright.Rotation, std::nullopt);
    ASSERT_EQ(portrait.Streams, upright.Streams);

    const TJob& job = GetParam();
    ASSERT_EQ(Run(job, PortraitSource(), "portrait"), "");
    ASSERT_EQ(Run(job, UprightSource(), "upright"), "");
    const TProbe output = Probe(folder->File(std::string("portrait_") + job.Target));
    const TProbe twin = Probe(folder->File(std::string("upright_") + job.Target));

    EXPECT_EQ(output.Video["width"].toInt(), job.Width);
    EXPECT_EQ(output.Video["height"].toInt(), job.Height);
    EXPECT_EQ(output.Streams, twin.Streams)
        << QJsonDocument(output.Streams).toJson().toStdString() << "\n"
        << QJsonDocument(twin.Streams).toJson().toStdString();
    if (job.Matrix == Given) {
        EXPECT_EQ(twin.Rotation, -90.0);
    } else {
        EXPECT_EQ(twin.Rotation, std::nullopt);
    }
    if (job.Matrix == Rotated || job.Matrix == Given) {
        EXPECT_EQ(output.Rotation, -90.0);
    } else if (job.Matrix == Upright) {
        EXPECT_EQ(output.Rotation, std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, DisplayMatrixTest, ::testing::ValuesIn(kJobs),
                         [](const ::testing::TestParamInfo<TJob>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace
