#pragma once

// The main window's engine jobs end to end: sources made at test time, the save dialog
// answered with a chosen file, and the results read back.

#include "MainWindowFixture.h"

#include <QCoreApplication>
#include <QPushButton>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/p_main_options.h"
#include "audioeditor/AudioEditor2.h"
#include "audioeditor/AudioFileReader.h"
#include "controls/RXSlider.h"
#include "controls/RzPathBar.h"
#include "platform/rtl/FileUtils.h"
#include "support/TestSupport.h"

namespace test {

// 4 s of H.264 at 160 x 120 and 25 fps, with a 300 Hz tone as its sound, in MP4.
inline const TMediaRecipe kToneVideo{
    .FileName = "tone_video.mp4",
    .Format = "mp4",
    .Source = "testsrc=size=160x120:rate=25:duration=4,format=yuv420p[out0];"
              "sine=frequency=300:sample_rate=44100:duration=4[out1]",
    .VideoEncoder = "libx264",
    .AudioEncoder = "aac"};

// 4 s of a 1000 Hz tone, mono 16-bit PCM at 44100 Hz in WAV.
inline const TMediaRecipe kTone1k{.FileName = "tone1k.wav",
                                  .Format = "wav",
                                  .Source =
                                      "sine=frequency=1000:sample_rate=44100:duration=4[out0]",
                                  .AudioEncoder = "pcm_s16le"};

// The amplitude (full scale 1) of a tone of `frequency` in the first channel of `audio`
// between two times in seconds (Goertzel's single-frequency transform).
inline double ToneLevel(const audioeditor::TPcmBuffer& audio, double from, double to,
                        double frequency) {
    const int rate = audio.Format.SampleRate;
    const int channels = audio.Format.Channels;
    const auto first = static_cast<size_t>(from * rate);
    const auto last = std::min(static_cast<size_t>(to * rate), audio.Samples.size() / channels);
    const double coeff = 2 * std::cos(2 * M_PI * frequency / rate);
    double previous = 0, beforePrevious = 0;
    for (size_t n = first; n < last; ++n) {
        const double s = audio.Samples[n * channels] / 32768.0 + coeff * previous - beforePrevious;
        beforePrevious = previous;
        previous = s;
    }
    const double power =
        previous * previous + beforePrevious * beforePrevious - coeff * previous * beforePrevious;
    return last > first ? 2 * std::sqrt(std::max(power, 0.0)) / double(last - first) : 0;
}

// The first sound stream of a media file, decoded through a WAV copy made by the engine.
inline audioeditor::TPcmBuffer ReadSound(const std::string& file) {
    TempFolder folder;
    const std::string wav = folder.File("sound.wav");
    engine::TFFEncoder encoder;
    const int task = encoder.AddTask(file);
    EXPECT_GE(task, 0) << encoder.LastErrMsg;
    engine::TOutputOptions options;
    options.Options = "-vn";
    EXPECT_GE(encoder.SetOutput(task, wav, &options), 0) << encoder.LastErrMsg;
    encoder.StartTask(0);
    return audioeditor::ReadAudioFile(wav, {}, {});
}

inline std::string ReadText(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names in a folder, sorted.
inline std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class MuxTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // Questions are answered with Answer.
        platform::SetMessageBoxHandler([this](const platform::TMessageBoxRequest& request) {
            Messages.push_back(request);
            return (request.Flags & platform::MB_YESNO) ? Answer : platform::IDOK;
        });
        fPreviousRunner = platform::SetFileDialogRunner([this](platform::TFileDialogRequest& r) {
            DialogFilter = Main().SaveDialog1.Filter;
            DialogDefaultExt = Main().SaveDialog1.DefaultExt;
            if (Target.empty())
                return false;
            r.FileName = Target;
            return true;
        });
    }
    void TearDown() override {
        platform::SetFileDialogRunner(fPreviousRunner);
        MainWindowTest::TearDown();
    }

    // Loads the video (kToneVideo unless named) and kTone1k, and silences the edited audio
    // from 1 to 2 s; the audio range is the whole audio.
    void LoadSources(const std::string& video = MediaFixture(kToneVideo)) {
        Main().loadvideofile(video);
        Main().openaudiofile(MediaFixture(kTone1k));
        ASSERT_TRUE(Messages.empty()) << Messages[0].Text;
        audioeditor::TAudioEditor2& editor = *Main().AudioEditor1;
        editor.SetSelStart(editor.TimeToPosition(1000));
        editor.SetSelEnd(editor.TimeToPosition(2000));
        editor.Amplify(0);
        Main().split_begin2->SetValue(0);
        Main().split_end2->SetValue(Main().split_end2->MaxValue());
    }

    // Runs a job by clicking button and waits until it showed its last message.
    void RunJob(QPushButton* button, const std::string& target) {
        Target = target;
        button->click();
        ProcessEventsUntil(
            [&] {
                return !Messages.empty() && !Main().timer_mix_pre->Enabled() &&
                       !Main().timer_mux->Enabled() && !Main().timer_ffmux->Enabled() &&
                       !Main().timer_ffvideo->Enabled();
            },
            std::chrono::seconds(120));
    }

    // No intermediate file of the mux is left in the work folder.
    static void ExpectNoIntermediateFiles() {
        for (const std::string_view name : {app::MixaVtoaFile, app::MixaResultFile,
                                            app::SaveAudioDataFile, app::PrepareVideoFile})
            EXPECT_FALSE(platform::FileExists(platform::WorkFile(name))) << name;
    }

    int Answer = platform::IDYES;
    std::string Target; // what the save dialog answers; empty: Cancel
    std::string DialogFilter;
    std::string DialogDefaultExt;

private:
    platform::TFileDialogRunner fPreviousRunner;
};

} // namespace test
