#include <gtest/gtest.h>

#include <QProcess>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "audioeditor/AudioEditor2.h"
#include "audioeditor/AudioFileReader.h"
#include "engine/FFEncode.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

using namespace audioeditor;

// "Mix with Audio File" on videos whose sound has 1, 2, 4, 6 or 8 channels: each track of the
// stereo result keeps the level the ffmpeg tool gives it (the two sounds summed by amix with
// weights 1, then downmixed to stereo by -ac 2): the video's tone, a mono new sound's tone
// (-3 dB on each side, whether it is spread over two channels or placed in the centre) and a
// stereo new sound's two tones, each on its own side.

namespace {

struct TLayoutCase {
    const char* Name;
    const char* Layout; // of the video's sound
    int Channels;
};

void PrintTo(const TLayoutCase& row, std::ostream* out) {
    *out << row.Layout;
}

const TLayoutCase kLayouts[] = {
    {"Mono", "mono", 1},   {"Stereo", "stereo", 2}, {"Quad", "4.0", 4},
    {"FiveOne", "5.1", 6}, {"SevenOne", "7.1", 8},
};

constexpr double kVideoTone = 440;
constexpr double kMonoTone = 1000;
constexpr double kLeftTone = 700;
constexpr double kRightTone = 1300;

// 2 s of a small FFV1 picture with a 440 Hz tone at 1/8 of full scale as its 16-bit sound of
// the given layout (a tone upmixed by the media libraries: in the centre where there is one,
// on both sides at -3 dB for stereo).
test::TMediaRecipe VideoRecipe(const TLayoutCase& row) {
    return {.FileName = std::string("tone_video_") + row.Name + ".mkv",
            .Format = "matroska",
            .Source = std::string("testsrc=size=64x48:rate=10:duration=2,format=yuv420p[out0];"
                                  "sine=frequency=440:sample_rate=48000:duration=2,"
                                  "aformat=sample_fmts=s16:channel_layouts=") +
                      row.Layout + "[out1]",
            .VideoEncoder = "ffv1",
            .AudioEncoder = "pcm_s16le"};
}

// 2 s MP3 files: a mono 1000 Hz tone, and 700 Hz on the left with 1300 Hz on the right; all at
// 1/8 of full scale.
const test::TMediaRecipe kMonoSound{.FileName = "mono_tone.mp3",
                                    .Format = "mp3",
                                    .Source =
                                        "sine=frequency=1000:sample_rate=44100:duration=2[out0]",
                                    .AudioEncoder = "libmp3lame"};
const test::TMediaRecipe kStereoSound{
    .FileName = "stereo_tones.mp3",
    .Format = "mp3",
    .Source = "aevalsrc=0.125*sin(2*PI*700*t)|0.125*sin(2*PI*1300*t):s=44100:d=2[out0]",
    .AudioEncoder = "libmp3lame"};

// The mix as the main window runs it: the prepare pass extracts the video's sound with the
// program's options, the audio page's editor saves the new sound as a WAV file, and the hidden
// editor opens the extracted sound, mixes the saved one in at 100 % each and saves the result
// at 44100 Hz, 2 channels, 16 bits.
TPcmBuffer MixAsTheProgramDoes(const std::string& video, const std::string& sound,
                               int videoChannels, const test::TempFolder& folder) {
    const std::string extracted = folder.File("mixa_vtoa.wav");
    engine::TFFEncoder prepare;
    engine::TInputOptions input;
    input.Options = " -ss 00:00:00.000";
    const int task = prepare.AddTask(video, &input);
    EXPECT_GE(task, 0) << prepare.LastErrMsg;
    engine::TOutputOptions output;
    output.Options = " -t 00:00:02.000";
    EXPECT_GE(prepare.SetOutput(task, extracted, &output), 0) << prepare.LastErrMsg;
    prepare.StartTask(0);
    EXPECT_EQ(ReadAudioFile(extracted, {}, {}).Format.Channels, videoChannels);

    const std::string edited = folder.File("saveaudiodata.wav");
    TAudioEditor2 audioPage;
    audioPage.OpenFile(sound);
    audioPage.SaveFile(edited, 0);

    const std::string result = folder.File("mixa_result.wav");
    TAudioEditor2 mixer;
    mixer.OpenFile(extracted);
    mixer.MixFile(edited, 100.0, 100.0);
    mixer.SetFormat(44100, 2, 16);
    mixer.SaveFile(result, 0);
    return ReadAudioFile(result, {}, {});
}

// The same two sounds mixed by the ffmpeg tool.
TPcmBuffer MixWithTheTool(const std::string& video, const std::string& sound,
                          const test::TempFolder& folder) {
    const std::string result = folder.File("tool.wav");
    EXPECT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-i", QString::fromStdString(video),
                                           "-i", QString::fromStdString(sound), "-filter_complex",
                                           "[0:a][1:a]amix=inputs=2:weights=1 1:normalize=0", "-ac",
                                           "2", "-ar", "44100", "-c:a", "pcm_s16le",
                                           QString::fromStdString(result)}),
              0);
    return ReadAudioFile(result, {}, {});
}

class MixLevels : public testing::TestWithParam<TLayoutCase> {};

TEST_P(MixLevels, EachTrackKeepsTheLevelTheToolGivesIt) {
    const TLayoutCase& row = GetParam();
    const std::string video = test::MediaFixture(VideoRecipe(row));
    // A mono video sound holds the mix in one channel: a stereo file is folded into it at half
    // level per side (as the media libraries fold to 16-bit mono, so that a loud file never
    // clips) and the stereo save spreads the mono at -3 dB. Each of its tones then comes out on
    // both sides at the mean of the tool's two sides, -3 dB.
    const bool folds = row.Channels == 1;
    const struct {
        const test::TMediaRecipe& sound;
        std::vector<double> tones;
        bool folded;
    } sounds[] = {{kMonoSound, {kMonoTone}, false}, {kStereoSound, {kLeftTone, kRightTone}, folds}};
    for (const auto& s : sounds) {
        SCOPED_TRACE(s.sound.FileName);
        test::TempFolder folder;
        const std::string sound = test::MediaFixture(s.sound);
        const TPcmBuffer mixed = MixAsTheProgramDoes(video, sound, row.Channels, folder);
        const TPcmBuffer tool = MixWithTheTool(video, sound, folder);
        ASSERT_EQ(mixed.Format, (TPcmFormat{44100, 2}));
        ASSERT_EQ(tool.Format, (TPcmFormat{44100, 2}));
        std::vector<std::pair<double, bool>> tones{{kVideoTone, false}};
        for (const double hz : s.tones)
            tones.emplace_back(hz, s.folded);
        for (const auto& [hz, folded] : tones)
            for (int channel = 0; channel < 2; ++channel) {
                const double ours = test::ToneLevel(mixed, channel, hz);
                const double theirs =
                    folded ? (test::ToneLevel(tool, 0, hz) + test::ToneLevel(tool, 1, hz)) / 2 *
                                 M_SQRT1_2
                           : test::ToneLevel(tool, channel, hz);
                SCOPED_TRACE(testing::Message() << hz << " Hz, channel " << channel << ": " << ours
                                                << " against " << theirs);
                // A tone the tool leaves out of a side (one side of the stereo sound) stays out.
                if (theirs < 0.005) {
                    EXPECT_LT(ours, 0.005);
                    continue;
                }
                EXPECT_NEAR(20 * std::log10(ours / theirs), 0, 1.0);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(VideoSounds, MixLevels, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<TLayoutCase>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace
