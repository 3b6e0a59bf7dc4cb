#pragma once

// The program's windows on the offscreen platform, with message boxes answered and recorded
// instead of shown, and media made at test time.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

// kRedWmv cut short at half its size, as an interrupted copy leaves it, written into folder:
// its container then tells no duration (ffprobe shows N/A), while about 2 s of it play.
inline std::string CutShortWmv(const std::string& folder) {
    const std::string whole = MediaFixture(kRedWmv);
    std::string bytes(std::filesystem::file_size(whole) / 2, '\0');
    std::ifstream(whole, std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
    const std::string cut = folder + "/cut_short.wmv";
    std::ofstream(cut, std::ios::binary) << bytes;
    return cut;
}

// A second of tone in an MP3 file.
inline const TMediaRecipe kToneMp3{.FileName = "tone.mp3",
                                   .Format = "mp3",
                                   .Source =
                                       "sine=frequency=440:sample_rate=44100:duration=1[out0]",
                                   .AudioEncoder = "libmp3lame"};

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
