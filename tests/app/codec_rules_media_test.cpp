/*
 * Makes short clips with FFmpeg's encoders, has the decoder describe them and checks what the
 * codec rules choose from that description. A recipe becomes a file through test::MediaFixture,
 * Describe loads it into a SourceInfo, and ffcodec turns that into the option text under test. One
 * test reads DescribeSource itself, before and after a load. The last encodes with the chosen
 * options and describes the result.
 */
#include "MainWindowFixture.h"

#include <filesystem>

#include "app/p_main_codec.h"
#include "app/p_main_engine.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

// The codec rules over what the decoder component reports for sources made at test time with
// FFmpeg 5.1's own encoders.

using namespace app;

namespace {

test::TMediaRecipe VideoRecipe(const std::string& encoder, const std::string& format = "avi",
                               const std::string& fileName = "clip.avi") {
    return {.FileName = fileName,
            .Format = format,
            .Source = "testsrc=size=160x120:rate=25:duration=1,format=yuv420p[out0]",
            .VideoEncoder = encoder};
}

// A failed load is reported with EXPECT_TRUE because gtest's ASSERT macros cannot be used in a
// function that returns a value. The caller then still gets a description to compare.
SourceInfo Describe(const std::string& path) {
    engine::TFFDecoder decoder;
    EXPECT_TRUE(decoder.LoadFile(path)) << decoder.LastErrMsg;
    return DescribeSource(decoder);
}

} // namespace

TEST(CodecRulesOnMedia, SourcesMadeAtTestTime) {
    test::TMediaRecipe mp3 = VideoRecipe("mpeg4");
    mp3.FileName = "sound.avi";
    // The semicolon starts a second filter chain, whose pad out1 supplies the sound beside the
    // picture from out0. The samples are s16p because libmp3lame takes planar samples only.
    mp3.Source += ";sine=frequency=440:sample_rate=44100:duration=1,"
                  "aformat=sample_fmts=s16p:channel_layouts=stereo[out1]";
    mp3.AudioEncoder = "libmp3lame";
    struct Case {
        test::TMediaRecipe recipe;
        const char* target;
        const char* fragment;
    };
    // The sound source passed below is an empty SourceInfo with no known sample rate, which is why
    // the .flv rows expect -ar 44100.
    const Case cases[] = {
        {VideoRecipe("libx264"), "/out/a.avi", " -c:v libx264"},
        {VideoRecipe("libx264"), "/out/a.flv", " -ar 44100 -c:v libx264"},
        {VideoRecipe("mpeg4"), "/out/a.avi", " -c:v mpeg4"},
        {VideoRecipe("mpeg4"), "/out/a.flv", " -ar 44100 -c:v mpeg4"},
        {VideoRecipe("libxvid"), "/out/a.avi", " -c:v libxvid"},
        {VideoRecipe("wmv2", "asf", "clip.wmv"), "/out/a.wmv", " -c:v wmv2 -c:a wmav2"},
        {VideoRecipe("wmv2", "asf", "clip.wmv"), "/out/a.avi", " -c:v mpeg4"},
        {mp3, "/out/a.mp4", " -c:v mpeg4 -c:a libmp3lame"},
    };
    for (const Case& c : cases) {
        const SourceInfo V = Describe(test::MediaFixture(c.recipe));
        EXPECT_EQ(ffcodec(c.target, V, SourceInfo{}, true), c.fragment) << c.target << " from\n"
                                                                        << V.FormatText;
    }
}

// The format text holds the file's name, so a name with a codec word counts like the codec.
TEST(CodecRulesOnMedia, FileNameCountsAsCodecText) {
    test::TempFolder folder;
    const std::string named = folder.File("clip264.avi");
    // The bytes are those of a clip that gives mpeg4 under the name clip.avi, so only the new name
    // can bring libx264.
    std::filesystem::copy_file(test::MediaFixture(VideoRecipe("mpeg4")), named);
    EXPECT_EQ(ffcodec("/out/a.avi", Describe(named), SourceInfo{}, true), " -c:v libx264");
}

TEST(CodecRulesOnMedia, DescribeSource) {
    test::LoadMediaLibraries();
    engine::TFFDecoder decoder;
    const SourceInfo none = DescribeSource(decoder);
    EXPECT_EQ(none.FormatText, "");
    EXPECT_EQ(none.Audio.SampleRate, -1);
    EXPECT_EQ(none.FirstVideoStreamIndex, -1);
    EXPECT_EQ(decoder.LastErrMsg, "");

    // Has to stop the test on failure: the frame rate is divided by its denominator below, which
    // may be zero without a file.
    ASSERT_TRUE(decoder.LoadFile(test::MediaFixture(test::kBFramesMp4)));
    // The marker would be lost if DescribeSource either set or cleared the message.
    decoder.LastErrMsg = "kept";
    const SourceInfo info = DescribeSource(decoder);
    EXPECT_EQ(decoder.LastErrMsg, "kept");
    EXPECT_NE(info.FormatText.find("h264"), std::string::npos);
    EXPECT_EQ(info.Video.Width, 320);
    EXPECT_EQ(info.Video.Height, 240);
    EXPECT_EQ(info.Video.FrameRate.num / info.Video.FrameRate.den, 25);
    EXPECT_EQ(info.Audio.SampleRate, 44100);
    EXPECT_EQ(info.Audio.Channels, 2);
    EXPECT_GT(info.File.Duration, 0);
    EXPECT_EQ(info.FirstVideoStreamIndex, 0);
    EXPECT_EQ(info.FirstAudioStreamIndex, 1);
}

// The window asks the loaded libraries once whether they encode AMR-NB, the 3GP container's
// default sound codec. Debian's do not: the fragment then names AAC, and the job runs.
using ThreeGppTarget = test::MainWindowTest;
TEST_F(ThreeGppTarget, RunsWithTheLoadedLibraries) {
    EXPECT_EQ(Main().HasAmrNbEncoder, LibrariesHaveAmrNbEncoder());
    test::TempFolder folder;
    const std::string video = test::MediaFixture(test::RedThenBlue(true));
    Main().loadvideofile(video);
    const std::string target = folder.File("phone.3gp");
    engine::TFFEncoder& encoder = Main().FFvideo;
    ASSERT_GE(encoder.AddTask(video), 0) << encoder.LastErrMsg;
    engine::TOutputOptions output;
    // A fragment that is not empty begins with a space, so it can be appended as it is.
    output.Options = " -y -t 1" + ffcodec(target, Main().VideoInfo(), Main().VideoInfo(),
                                          Main().HasAmrNbEncoder);
    ASSERT_GE(encoder.SetOutput(0, target, &output), 0) << encoder.LastErrMsg;
    encoder.StartTask(0);

    const SourceInfo written = Describe(target);
    // 8000 and 1 come from the "-ar 8000 -ac 1" of the .3gp rule, which is there with or without
    // an AMR-NB encoder.
    EXPECT_EQ(written.Audio.SampleRate, 8000);
    EXPECT_EQ(written.Audio.Channels, 1);
    EXPECT_EQ(written.Video.Width, 160);
}
