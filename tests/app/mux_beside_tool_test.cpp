// The mux pass's option strings for every combination of a range, Remove or Mix and the two
// delays, run through the engine and through the `ffmpeg` tool on the same inputs: both write
// streams that end at the same time, and none runs past the range (plus the video's delay).

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <map>

#include "MuxFixture.h"
#include "app/p_main_options.h"
#include "app/p_main_source.h"
#include "engine/FFEncode.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

using namespace app;

namespace {

QStringList Words(const std::string& options) {
    return QString::fromStdString(options).split(' ', Qt::SkipEmptyParts);
}

} // namespace

TEST(MuxBesideTool, EveryCombinationEndsWithTheRange) {
    test::LoadMediaLibraries();
    test::TempFolder folder;
    const std::string video = test::MediaFixture(test::kToneVideo); // 4 s
    const std::string audio = test::MediaFixture(test::kTone1k);    // 4 s
    engine::TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(video)) << decoder.LastErrMsg;

    MainState state;
    state.VideoFile = video;
    state.AudioFile = audio;
    state.Video = DescribeSource(decoder);
    state.videoduration = state.Video.File.Duration;
    state.SplitBeginMax = state.SplitEndMax = 100;
    state.DelayTime = "1";
    for (const SoundMode sound : {SoundMode::Remove, SoundMode::Mix}) {
        for (const SyncMode sync :
             {SyncMode::Original, SyncMode::DelayVideo, SyncMode::DelayAudio}) {
            for (const auto& [begin, end] : {std::pair{0, 50}, std::pair{25, 75}}) {
                state.Sound = sound;
                state.Sync = sync;
                state.SplitBegin = begin;
                state.SplitEnd = end;
                // With the prepared video the loaded one stands in for it: the mux reads it
                // from its start as it would the prepared copy of the range.
                const MuxOptions options = muxoptions(ReadMuxRequest(state, "out.mkv"), 0, 0);
                const std::string name = std::to_string(int(sound)) + std::to_string(int(sync)) +
                                         "_" + std::to_string(begin);
                const std::string engineFile = folder.File("engine" + name + ".mkv");
                const std::string toolFile = folder.File("tool" + name + ".mkv");

                engine::TFFEncoder encoder;
                engine::TInputOptions videoInput, audioInput;
                videoInput.Options = options.VideoInput;
                audioInput.Options = options.AudioInput;
                const int task = encoder.AddTask(video, &videoInput);
                ASSERT_GE(task, 0) << encoder.LastErrMsg;
                ASSERT_GE(encoder.AddInput(task, audio, &audioInput), 0) << encoder.LastErrMsg;
                engine::TOutputOptions output;
                output.Options = options.Output;
                ASSERT_GE(encoder.SetOutput(task, engineFile, &output), 0) << encoder.LastErrMsg;
                encoder.StartTask(0);

                QProcess tool;
                tool.start("ffmpeg", QStringList{"-nostdin", "-v", "error"} +
                                         Words(options.VideoInput) +
                                         QStringList{"-i", QString::fromStdString(video)} +
                                         Words(options.AudioInput) +
                                         QStringList{"-i", QString::fromStdString(audio)} +
                                         Words(options.Output) +
                                         QStringList{QString::fromStdString(toolFile)});
                tool.waitForFinished(60000);
                ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

                // The range is 2 s; a delayed video adds its second.
                const double limit = sync == SyncMode::DelayVideo ? 3 : 2;
                const std::map<std::string, double> engineEnds = test::StreamEnds(engineFile);
                const std::map<std::string, double> toolEnds = test::StreamEnds(toolFile);
                ASSERT_EQ(engineEnds.size(), 2u) << name;
                for (const auto& [type, toolEnd] : toolEnds) {
                    EXPECT_NEAR(engineEnds.at(type), toolEnd, 0.05) << name << " " << type;
                    EXPECT_LE(engineEnds.at(type), limit + 0.05) << name << " " << type;
                }
            }
        }
    }
}
