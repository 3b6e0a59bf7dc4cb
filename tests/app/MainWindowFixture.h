#pragma once

// The program's windows on the offscreen platform, with message boxes answered and recorded
// instead of shown, and media made at test time.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/p_crop.h"
#include "app/p_main.h"
#include "app/p_windows.h"
#include "imaging/core/ielibrary.h"
#include "platform/gui/Dialogs.h"
#include "support/MediaFixtures.h"

namespace test {

// 10 s at 25 fps, 160 x 120: red for the first 5 s, blue for the last 5 s.
inline TMediaRecipe RedThenBlue(bool withSound) {
    TMediaRecipe recipe{.FileName = withSound ? "redblue_sound.avi" : "redblue.avi",
                        .Format = "avi",
                        .Source = "color=c=red:size=160x120:rate=25:duration=5[r];"
                                  "color=c=blue:size=160x120:rate=25:duration=5[b];"
                                  "[r][b]concat=n=2:v=1:a=0,format=yuv420p[out0]",
                        .VideoEncoder = "mpeg4",
                        .VideoOptions = "g=25"};
    if (withSound) {
        recipe.Source += ";sine=frequency=440:sample_rate=44100:duration=10[out1]";
        recipe.AudioEncoder = "pcm_s16le";
    }
    return recipe;
}

// 4 s of red at 25 fps, 160 x 120, with a 440 Hz tone, in WMV (WMV2 and WMA2 in ASF).
inline const TMediaRecipe kRedWmv{.FileName = "red.wmv",
                                  .Format = "asf",
                                  .Source = "color=c=red:size=160x120:rate=25:duration=4,"
                                            "format=yuv420p[out0];"
                                            "sine=frequency=440:sample_rate=44100:duration=4,"
                                            "asetnsamples=n=2048[out1]", // WMA2's frame
                                  .VideoEncoder = "wmv2",
                                  .AudioEncoder = "wmav2"};

// The first `size` bytes of kRedWmv (all of it when larger), as an interrupted copy leaves
// them, written into folder under name.
inline std::string CutWmv(const std::string& folder, size_t size, const std::string& name) {
    const std::string whole = MediaFixture(kRedWmv);
    std::string bytes(std::min<size_t>(size, std::filesystem::file_size(whole)), '\0');
    std::ifstream(whole, std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
    const std::string cut = folder + "/" + name;
    std::ofstream(cut, std::ios::binary) << bytes;
    return cut;
}

// kRedWmv cut short at half its size: its container then tells no duration (ffprobe shows
// N/A), while about 2 s of it play.
inline std::string CutShortWmv(const std::string& folder) {
    return CutWmv(folder, std::filesystem::file_size(MediaFixture(kRedWmv)) / 2, "cut_short.wmv");
}

// kRedWmv cut right after the header of its data: its streams are described, but it holds
// no packet, so nothing tells how long its video lasts.
inline std::string HeaderOnlyWmv(const std::string& folder) {
    const std::string whole = MediaFixture(kRedWmv);
    std::string bytes(std::filesystem::file_size(whole), '\0');
    std::ifstream(whole, std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
    // The data object: its GUID, then its size, file id, packet count and reserved bytes.
    const std::string dataGuid("\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C",
                               16);
    const size_t at = bytes.find(dataGuid);
    EXPECT_NE(at, std::string::npos);
    return CutWmv(folder, at + 50, "header_only.wmv");
}

// 3 s of H.264 with B-frames at 160 x 120 and 25 fps (75 frames) as a raw stream: no
// container, so no length, and packets that carry no time.
inline const TMediaRecipe kRawH264{.FileName = "raw.h264",
                                   .Format = "h264",
                                   .Source = "testsrc=size=160x120:rate=25:duration=3,"
                                             "format=yuv420p[out0]",
                                   .VideoEncoder = "libx264"};

// Runs ffprobe with arguments on file; its standard output.
inline QByteArray Probe(const QStringList& arguments, const std::string& file) {
    QProcess probe;
    probe.start("ffprobe",
                QStringList{"-v", "error"} + arguments + QStringList{QString::fromStdString(file)});
    probe.waitForFinished(60000);
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    return probe.readAllStandardOutput();
}

// What StreamEnds reads its times from: the packets, or the decoded frames (the times that
// the pictures are shown at, also where the packets carry decoding times only).
enum class TimesOf { Packets, Frames };

// Where each stream of the file ends, in seconds, from its packets or frames as ffprobe lists
// them: the latest time plus duration, followed by the durations of those that carry no time
// (all of a raw H.264 stream's; the last frames that a decoder gives at a stream's end).
inline std::map<std::string, double> StreamEnds(const std::string& file,
                                                TimesOf times = TimesOf::Packets) {
    std::map<std::string, double> ends, untimed;
    const QByteArray listed =
        Probe({"-show_entries",
               times == TimesOf::Packets
                   ? "packet=codec_type,pts_time,duration_time"
                   : "frame=media_type,best_effort_timestamp_time,pkt_duration_time",
               "-of", "csv=p=0"},
              file);
    for (const QByteArray& line : listed.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() < 3)
            continue;
        const std::string type = fields[0].toStdString();
        bool timed = false;
        const double time = fields[1].toDouble(&timed);
        if (timed)
            ends[type] = std::max(ends[type], time + fields[2].toDouble());
        else
            untimed[type] += fields[2].toDouble();
    }
    for (const auto& [type, sum] : untimed)
        ends[type] += sum;
    return ends;
}

// The number of video frames ffprobe decodes from the file (the first field: a stream with
// side data lists more).
inline int ProbedFrameCount(const std::string& file) {
    return Probe({"-count_frames", "-select_streams", "v:0", "-show_entries",
                  "stream=nb_read_frames", "-of", "csv=p=0"},
                 file)
        .split(',')
        .first()
        .trimmed()
        .toInt();
}

// A second of tone in an MP3 file.
inline const TMediaRecipe kToneMp3{.FileName = "tone.mp3",
                                   .Format = "mp3",
                                   .Source =
                                       "sine=frequency=440:sample_rate=44100:duration=1[out0]",
                                   .AudioEncoder = "libmp3lame"};

// Opens the crop window by calling open and calls drive inside it; OK is clicked whatever
// drive finds.
inline void DriveCropWindow(const std::function<void()>& open, const std::function<void()>& drive) {
    app::Tsetcrop& crop = *app::Windows().setcrop;
    bool driven = false;
    QTimer::singleShot(0, &crop, [&] {
        driven = true;
        drive();
        crop.Button1->click();
    });
    open();
    ASSERT_TRUE(driven);
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadMediaLibraries();
        fPreviousHandler =
            platform::SetMessageBoxHandler([this](const platform::TMessageBoxRequest& request) {
                Messages.push_back(request);
                return platform::IDOK;
            });
        // The image library is up before the windows, as in the program.
        imaging::IEInitialize();
        fWindows = std::make_unique<app::TProgramWindows>();
    }
    void TearDown() override {
        fWindows.reset();
        imaging::IEFinalize();
        platform::SetMessageBoxHandler(fPreviousHandler);
    }

    app::Tmain& Main() { return *app::Windows().main; }
    // The texts of the message boxes shown so far.
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const auto& message : Messages)
            texts.push_back(message.Text);
        return texts;
    }

    std::vector<platform::TMessageBoxRequest> Messages;

private:
    platform::TMessageBoxHandler fPreviousHandler;
    std::unique_ptr<app::TProgramWindows> fWindows;
};

} // namespace test
