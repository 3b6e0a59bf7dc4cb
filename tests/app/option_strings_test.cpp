#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "app/p_main_options.h"
#include "platform/rtl/Exception.h"
#include "support/TestSupport.h"

using namespace app;

namespace {

const char* const H264Text =
    "File Name: /media/film.mp4\r\nFormat Name: mov,mp4,m4a,3gp,3g2,mj2\r\n"
    "  Stream #0, 1/12800: Video: h264 (High) (avc1 / 0x31637661), "
    "yuv420p(progressive), 640x480, 25 fps, 25 tbr, 12800 tbn\r\n";

// A 10-second, 25 fps, 640 x 480 H.264 video with its whole range chosen, every option as the
// window starts.
MainState Whole() {
    MainState state;
    state.VideoFile = "/media/film.mp4";
    state.AudioFile = "/media/edit.wav";
    state.Video.FormatText = H264Text;
    state.Video.Video.Width = 640;
    state.Video.Video.Height = 480;
    state.Video.Video.FrameRate = {25, 1};
    state.Video.Video.BitRate = 900000;
    state.Video.File.BitRate = 1000000;
    state.Video.Audio.Channels = 2;
    state.videoduration = 10000000;
    state.SplitBeginMax = state.SplitEnd = state.SplitEndMax = 250;
    return state;
}

struct Case {
    const char* name;
    std::function<void(MainState&)> change;
    const char* target;
    std::string videoInput;
    std::string audioInput;
    std::string output;
};

void CheckMux(const Case& c) {
    MainState state = Whole();
    c.change(state);
    const MuxOptions options = muxoptions(ReadMuxRequest(state, c.target), 0, 1);
    EXPECT_EQ(options.VideoInput, c.videoInput) << c.name;
    EXPECT_EQ(options.AudioInput, c.audioInput) << c.name;
    EXPECT_EQ(options.Output, c.output) << c.name;
}

const char* const Head = " -y -map 0:0 -map 1:1 -t 00:00:10.000";

} // namespace

TEST(MuxOptions, EveryOption) {
    const std::string head = Head;
    const std::string mp4 = head + " -c:v libx264 -b:v 900000";
    const Case cases[] = {
        {"whole H.264 .mp4, no options", [](MainState&) {}, "/out/new.mp4", " -ss 00:00:00.000", "",
         mp4},
        {"volume 150",
         [](MainState& s) {
             s.ChangeVolume = true;
             s.Volume = 150;
         },
         "/out/new.mp4", " -ss 00:00:00.000", "", (mp4 + " -af volume=1.5")},
        {"volume 150 without Change To", [](MainState& s) { s.Volume = 150; }, "/out/new.mp4",
         " -ss 00:00:00.000", "", mp4},
        {"volume 100 is not counted",
         [](MainState& s) {
             s.ChangeVolume = true;
             s.Volume = 100;
         },
         "/out/new.mp4", " -ss 00:00:00.000", "", mp4},
        {"delay video 2 with motion 150",
         [](MainState& s) {
             s.Sync = SyncMode::DelayVideo;
             s.DelayTime = "2";
             s.ChangeMotion = true;
             s.Motion = 150;
         },
         // 10 s / 1.5 = 6.666667 s, plus the 2 s of delay
         "/out/new.mp4", " -ss 00:00:00.000 -itsoffset 3", "",
         " -y -map 0:0 -map 1:1 -t 00:00:08.666 -c:v libx264 -b:v 900000"},
        {"delay video 3 with motion 110",
         [](MainState& s) {
             s.Sync = SyncMode::DelayVideo;
             s.DelayTime = "3";
             s.ChangeMotion = true;
             s.Motion = 110;
         },
         "/out/new.mp4", " -ss 00:00:00.000 -itsoffset 3.3", "",
         " -y -map 0:0 -map 1:1 -t 00:00:12.090 -c:v libx264 -b:v 900000"},
        {"delay video 2",
         [](MainState& s) {
             s.Sync = SyncMode::DelayVideo;
             s.DelayTime = "2";
         },
         "/out/new.mp4", " -ss 00:00:00.000 -itsoffset 2", "",
         " -y -map 0:0 -map 1:1 -t 00:00:12.000 -c:v libx264 -b:v 900000"},
        {"motion 150 alone",
         [](MainState& s) {
             s.ChangeMotion = true;
             s.Motion = 150;
         },
         "/out/new.mp4", " -ss 00:00:00.000", "",
         " -y -map 0:0 -map 1:1 -t 00:00:06.666 -c:v libx264 -b:v 900000"},
        {"delay audio 5",
         [](MainState& s) {
             s.Sync = SyncMode::DelayAudio;
             s.DelayTime = "5";
         },
         "/out/new.mp4", " -ss 00:00:00.000", " -itsoffset 5", mp4},
        {"custom with padding, 4:3 source to 640 x 360 (rw > rh)",
         [](MainState& s) {
             s.Size = SizeMode::Custom;
             s.CustomWidth = 640;
             s.CustomHeight = 360;
         },
         "/out/new.mp4", " -ss 00:00:00.000", "",
         (mp4 +
          " -aspect 640:360 -vf scale=360*(iw/ih):360,pad=640:360:(ow-oh*(iw/ih))/2:0:black")},
        {"custom with padding, 16:9 source to 640 x 480 (rw < rh)",
         [](MainState& s) {
             s.Video.Video.Width = 1280;
             s.Video.Video.Height = 720;
             s.Size = SizeMode::Custom;
             s.CustomWidth = 640;
             s.CustomHeight = 480;
         },
         "/out/new.mp4", " -ss 00:00:00.000", "",
         (mp4 +
          " -aspect 640:480 -vf scale=640:640/(iw/ih),pad=640:480:0:(oh-ow/(iw/ih))/2:black")},
        {"custom with padding, same proportions",
         [](MainState& s) {
             s.Video.Video.Width = 1280;
             s.Video.Video.Height = 720;
             s.Size = SizeMode::Custom;
             s.CustomWidth = 640;
             s.CustomHeight = 360;
         },
         "/out/new.mp4", " -ss 00:00:00.000", "", (mp4 + " -aspect 640:360 -vf scale=640:360")},
        {"custom without padding",
         [](MainState& s) {
             s.Size = SizeMode::Custom;
             s.Pad = false;
             s.CustomWidth = 640;
             s.CustomHeight = 360;
         },
         "/out/new.mp4", " -ss 00:00:00.000", "", (mp4 + " -aspect 640:360 -vf scale=640:360")},
        {"custom odd size with padding to .mp4",
         [](MainState& s) {
             s.Size = SizeMode::Custom;
             s.CustomWidth = 641;
             s.CustomHeight = 361;
         },
         "/out/new.mp4", " -ss 00:00:00.000", "",
         (mp4 +
          " -aspect 642:362 -vf scale=362*(iw/ih):362,pad=642:362:(ow-oh*(iw/ih))/2:0:black")},
        {"custom odd size without padding to .mpg keeps it",
         [](MainState& s) {
             s.Video.FormatText = "Video: wmv2 (WMV2 / 0x32564D57), 640x480";
             s.Size = SizeMode::Custom;
             s.Pad = false;
             s.CustomWidth = 641;
             s.CustomHeight = 361;
         },
         "/out/new.mpg", " -ss 00:00:00.000", "",
         (head + " -q:v 0 -aspect 641:361 -vf scale=641:361")},
        {"hflip and rotate clockwise", [](MainState& s) { s.HFlip = s.Transpose1 = true; },
         "/out/new.mp4", " -ss 00:00:00.000", "", (mp4 + " -vf hflip,transpose=1")},
        {"every transform",
         [](MainState& s) { s.HFlip = s.VFlip = s.Transpose1 = s.Transpose2 = true; },
         "/out/new.mp4", " -ss 00:00:00.000", "",
         (mp4 + " -vf hflip,vflip,transpose=1,transpose=2")},
        {"a sound target skips size, padding and crop",
         [](MainState& s) {
             s.Size = SizeMode::Custom;
             s.CustomWidth = 641;
             s.CustomHeight = 361;
             s.ChangeVolume = true;
             s.Volume = 50;
         },
         "/out/new.mp3", " -ss 00:00:00.000", "", (head + " -q:v 0 -af volume=0.5")},
        {"a target without extension skips them too", [](MainState& s) { s.Size = SizeMode::Crop; },
         "/out/new", " -ss 00:00:00.000", "", (head + " -q:v 0")},
        {".flv always gets -ar 44100", [](MainState&) {}, "/out/new.flv", " -ss 00:00:00.000", "",
         (head + " -ar 44100 -c:v libx264 -q:v 0")},
        {"crop",
         [](MainState& s) {
             s.Size = SizeMode::Crop;
             s.Crop = {10, 20, 110, 70};
         },
         "/out/new.mp4", " -ss 00:00:00.000", "", (mp4 + " -vf crop=100:50:10:20")},
        {"crop of an odd size",
         [](MainState& s) {
             s.Size = SizeMode::Crop;
             s.Crop = {10, 20, 111, 71};
         },
         "/out/new.mp4", " -ss 00:00:00.000", "", (mp4 + " -vf crop=102:52:10:20")},
        {"crop and flip: the rectangle is cut from the frame as decoded",
         [](MainState& s) {
             s.Size = SizeMode::Crop;
             s.Crop = {10, 20, 110, 70};
             s.HFlip = s.Transpose2 = true;
         },
         "/out/new.mp4", " -ss 00:00:00.000", "",
         (mp4 + " -vf crop=100:50:10:20,hflip,transpose=2")},
        {"original odd size",
         [](MainState& s) {
             s.Video.Video.Width = 641;
             s.Video.Video.Height = 361;
         },
         "/out/new.mp4", " -ss 00:00:00.000", "", (mp4 + " -aspect 642:362 -vf scale=642:362")},
        {"original odd size turned: the size is the turned frame's",
         [](MainState& s) {
             s.Video.Video.Width = 641;
             s.Video.Video.Height = 361;
             s.Transpose1 = true;
         },
         "/out/new.mp4", " -ss 00:00:00.000", "",
         (mp4 + " -aspect 362:642 -vf transpose=1,scale=362:642")},
        {"padding of a turned 16:9 frame to 640 x 480",
         [](MainState& s) {
             s.Video.Video.Width = 1280;
             s.Video.Video.Height = 720;
             s.Transpose1 = true;
             s.Size = SizeMode::Custom;
             s.CustomWidth = 640;
             s.CustomHeight = 480;
         },
         "/out/new.mp4", " -ss 00:00:00.000", "",
         (mp4 + " -aspect 640:480 -vf "
                "transpose=1,scale=480*(iw/ih):480,pad=640:480:(ow-oh*(iw/ih))/2:0:black")},
        {"mix with the range starting at the beginning",
         [](MainState& s) { s.Sound = SoundMode::Mix; }, "/out/new.mp4", " -ss 00:00:00.000", "",
         mp4},
        {"mix with a later start takes the prepared video",
         [](MainState& s) {
             s.Sound = SoundMode::Mix;
             s.SplitBegin = 50;
             s.Sync = SyncMode::DelayVideo;
         },
         "/out/new.mp4", " -itsoffset 1", "",
         " -y -map 0:0 -map 1:1 -t 00:00:09.000 -c:v libx264 -b:v 900000"},
        {"the prepared video with a delayed sound ends with the range",
         [](MainState& s) {
             s.Sound = SoundMode::Mix;
             s.SplitBegin = 50;
             s.SplitEnd = 150;
             s.Sync = SyncMode::DelayAudio;
             s.DelayTime = "2";
         },
         "/out/new.mp4", "", " -itsoffset 2",
         " -y -map 0:0 -map 1:1 -t 00:00:04.000 -c:v libx264 -b:v 900000"},
        {"a range of 25 to 75 of 100 in 100 seconds",
         [](MainState& s) {
             s.videoduration = 100000000;
             s.SplitBegin = 25;
             s.SplitEnd = 75;
             s.SplitBeginMax = s.SplitEndMax = 100;
         },
         "/out/new.mp4", " -ss 00:00:25.000", "",
         " -y -map 0:0 -map 1:1 -t 00:00:50.000 -c:v libx264 -b:v 900000"},
        {"sliders without room take the whole video",
         [](MainState& s) { s.SplitBegin = s.SplitEnd = s.SplitBeginMax = s.SplitEndMax = 0; },
         "/out/new.mp4", " -ss 00:00:00.000", "", mp4},
        {"another source type gets -q:v 0", [](MainState& s) { s.VideoFile = "/media/film.MOV"; },
         "/out/new.mp4", " -ss 00:00:00.000", "", (head + " -c:v libx264 -q:v 0")},
        {"a video of unknown length is taken whole",
         [](MainState& s) { s.videoduration = UnknownVideoDuration; }, "/out/new.mp4", "", "",
         " -y -map 0:0 -map 1:1 -c:v libx264 -b:v 900000"},
        {"a video of unknown length delayed by 2",
         [](MainState& s) {
             s.videoduration = UnknownVideoDuration;
             s.Sync = SyncMode::DelayVideo;
             s.DelayTime = "2";
         },
         "/out/new.mp4", " -itsoffset 2", "", " -y -map 0:0 -map 1:1 -c:v libx264 -b:v 900000"},
    };
    for (const Case& c : cases)
        CheckMux(c);
}

TEST(MuxOptions, MapsTheGivenStreams) {
    const MuxOptions options = muxoptions(ReadMuxRequest(Whole(), "/out/new.mov"), 2, 0);
    EXPECT_EQ(options.Output, " -y -map 0:2 -map 1:0 -t 00:00:10.000 -q:v 0");
}

TEST(MuxOptions, NumbersUseADotInEveryLocale) {
    test::ScopedNumericLocale locale("de_DE.UTF-8");
    if (!locale.Ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    MainState state = Whole();
    state.ChangeVolume = true;
    state.Volume = 125;
    state.ChangeMotion = true;
    state.Motion = 110;
    state.Sync = SyncMode::DelayVideo;
    state.DelayTime = "3";
    const MuxOptions options = muxoptions(ReadMuxRequest(state, "/out/new.mp4"), 0, 1);
    EXPECT_EQ(options.VideoInput, " -ss 00:00:00.000 -itsoffset 3.3");
    EXPECT_EQ(options.Output,
              " -y -map 0:0 -map 1:1 -t 00:00:12.090 -c:v libx264 -b:v 900000 -af volume=1.25");
}

// The request reads the delay once, as a whole number, and only when a delay is chosen.
TEST(MuxRequest, ReadsThePrepareFlagAndTheDelay) {
    MainState state = Whole();
    state.DelayTime = "1.5";
    EXPECT_EQ(ReadMuxRequest(state, "/out/new.mp4").Delay, 0); // "Original" reads no delay
    for (const SyncMode sync : {SyncMode::DelayVideo, SyncMode::DelayAudio}) {
        state.Sync = sync;
        EXPECT_THROW(ReadMuxRequest(state, "/out/new.mp4"), platform::Exception);
    }
    state.DelayTime = "7";
    const MuxRequest request = ReadMuxRequest(state, "/out/new.mp4");
    EXPECT_EQ(request.Delay, 7);
    EXPECT_EQ(request.Target, "/out/new.mp4");
    EXPECT_FALSE(request.Prepare);
    state.Sound = SoundMode::Mix;
    state.SplitBegin = 1;
    EXPECT_TRUE(ReadMuxRequest(state, "/out/new.mp4").Prepare);
}

TEST(PrepareOptions, SoundAndPreparedVideo) {
    MainState state = Whole();
    state.Sound = SoundMode::Mix;
    PrepareOptions options =
        prepareoptions(ReadMuxRequest(state, "/out/new.mp4"), "/work/prepare_video.mkv");
    EXPECT_EQ(options.Input, " -ss 00:00:00.000");
    EXPECT_EQ(options.WavOutput, " -t 00:00:10.000");
    EXPECT_EQ(options.VideoOutput, ""); // the range starts at the beginning: no prepared video

    state.SplitBegin = 50; // 2 s
    options = prepareoptions(ReadMuxRequest(state, "/out/new.mp4"), "/work/prepare_video.mkv");
    EXPECT_EQ(options.Input, " -ss 00:00:02.000");
    EXPECT_EQ(options.WavOutput, " -t 00:00:08.000");
    EXPECT_EQ(options.VideoOutput, " -t 00:00:08.000 -an -c:v libx264 -q:v 0");

    // An ".mkv" source keeps its bit rate; an odd size is made even; more than two channels.
    state.VideoFile = "/media/film.mkv";
    state.Video.Video.Width = 641;
    state.Video.Video.Height = 361;
    state.Video.Audio.Channels = 6;
    options = prepareoptions(ReadMuxRequest(state, "/out/new.mp4"), "/work/prepare_video.mkv");
    EXPECT_EQ(options.VideoOutput, " -t 00:00:08.000 -an -c:v libx264 -ac 2 -b:v 900000"
                                   " -aspect 642:362 -vf scale=642:362");

    state.Sound = SoundMode::Remove;
    EXPECT_EQ(prepareoptions(ReadMuxRequest(state, "/out/new.mp4"), "/work/prepare_video.mkv")
                  .VideoOutput,
              "");

    // A video of unknown length gives its whole sound.
    state = Whole();
    state.Sound = SoundMode::Mix;
    state.videoduration = UnknownVideoDuration;
    options = prepareoptions(ReadMuxRequest(state, "/out/new.mp4"), "/work/prepare_video.mkv");
    EXPECT_EQ(options.Input, "");
    EXPECT_EQ(options.WavOutput, "");
}

TEST(CutOptions, EachMode) {
    struct CutCase {
        ExtractMode mode;
        const char* target;
        int32_t width, height;
        const char* output;
    };
    const CutCase cases[] = {
        {ExtractMode::v2v, "/out/cut.avi", 640, 480, " -y -t 00:00:08.000 -c:v libx264 -q:v 0"},
        {ExtractMode::v2v, "/out/cut.mp4", 641, 361,
         " -y -t 00:00:08.000 -c:v libx264 -b:v 900000 -aspect 642:362 -vf scale=642:362"},
        {ExtractMode::v2mv, "/out/cut.mp4", 640, 480,
         " -y -t 00:00:08.000 -an -c:v libx264 -b:v 900000"},
        {ExtractMode::v2mv, "/out/cut.wmv", 640, 480,
         " -y -t 00:00:08.000 -an -c:v mpeg4 -c:a wmav2 -q:v 0"},
        {ExtractMode::v2a, "/out/cut.wav", 641, 361, " -y -t 00:00:08.000 -vn"},
        {ExtractMode::v2a, "/out/cut.mp3", 641, 361, " -y -t 00:00:08.000 -vn"},
    };
    for (const CutCase& c : cases) {
        MainState state = Whole();
        state.SplitBegin = 50;
        state.Video.Video.Width = c.width;
        state.Video.Video.Height = c.height;
        const CutOptions options = cutoptions(state, c.mode, c.target);
        EXPECT_EQ(options.Input, " -ss 00:00:02.000") << c.target;
        EXPECT_EQ(options.Output, c.output) << c.target;
    }

    // A video of unknown length is cut whole.
    MainState state = Whole();
    state.videoduration = UnknownVideoDuration;
    const CutOptions options = cutoptions(state, ExtractMode::v2a, "/out/cut.wav");
    EXPECT_EQ(options.Input, "");
    EXPECT_EQ(options.Output, " -y -vn");
}

TEST(SaveNewAudioOptions, KeepsTheBitRateOfTheSameType) {
    SourceInfo audio;
    audio.FormatText = "  Stream #0, 1/44100: Audio: aac (LC), 44100 Hz, stereo, fltp, 128 kb/s";
    audio.Audio.BitRate = 128000;
    audio.File.BitRate = 130000;
    EXPECT_EQ(savenewaudiooptions("/a/song.aac", audio, "/out/x.aac", true), " -y -b:a 128000");
    EXPECT_EQ(savenewaudiooptions("/a/song.aac", audio, "/out/x.m4a", true), " -y -q:a 0");
    audio.File.BitRate = 0;
    EXPECT_EQ(savenewaudiooptions("/a/song.aac", audio, "/out/x.aac", true), " -y -q:a 0");
}

TEST(MuxRequest, ChecksInOrder) {
    test::TempFolder folder;
    const std::string video = folder.File("film.mp4");
    const std::string audio = folder.File("edit.wav");
    std::ofstream(video) << "v";
    std::ofstream(audio) << "a";
    const Refusal noVideo{"Please load a video file!", "Error"};
    const Refusal noAudio{"Please load an audio file!", "Error"};
    const Refusal noCrop{"Please set cropping area!", "Error"};
    const Refusal tempo{"<Delay Audio> and <Change Sound Tempo> can not process at the same time!",
                        ""};
    struct RequestCase {
        const char* name;
        std::function<void(MainState&)> change;
        std::optional<Refusal> refusal;
    };
    const RequestCase cases[] = {
        {"ready", [](MainState&) {}, std::nullopt},
        {"no video", [](MainState& s) { s.VideoFile = ""; }, noVideo},
        {"missing video", [&](MainState& s) { s.VideoFile = folder.File("gone.mp4"); }, noVideo},
        {"missing both",
         [](MainState& s) {
             s.VideoFile = "";
             s.AudioFile = "";
         },
         noVideo},
        {"missing audio", [&](MainState& s) { s.AudioFile = folder.File("gone.wav"); }, noAudio},
        {"crop without a selection", [](MainState& s) { s.Size = SizeMode::Crop; }, noCrop},
        {"crop with a selection",
         [](MainState& s) {
             s.Size = SizeMode::Crop;
             s.Crop = {0, 0, 10, 1};
         },
         std::nullopt},
        {"crop of no height",
         [](MainState& s) {
             s.Size = SizeMode::Crop;
             s.Crop = {0, 0, 10, 0};
         },
         noCrop},
        {"crop as the view reads without a selection",
         [](MainState& s) {
             s.Size = SizeMode::Crop;
             s.Crop = {2147483647, 2147483647, 0, 0};
         },
         noCrop},
        {"delay audio with tempo 120",
         [](MainState& s) {
             s.Sync = SyncMode::DelayAudio;
             s.ChangeTempo = true;
             s.Tempo = 120;
         },
         tempo},
        {"delay audio with tempo Change To 100",
         [](MainState& s) {
             s.Sync = SyncMode::DelayAudio;
             s.ChangeTempo = true;
         },
         std::nullopt},
        {"delay audio with tempo 120 not chosen",
         [](MainState& s) {
             s.Sync = SyncMode::DelayAudio;
             s.Tempo = 120;
         },
         std::nullopt},
        {"delay video with tempo 120",
         [](MainState& s) {
             s.Sync = SyncMode::DelayVideo;
             s.ChangeTempo = true;
             s.Tempo = 120;
         },
         std::nullopt},
    };
    for (const RequestCase& c : cases) {
        MainState state = Whole();
        state.VideoFile = video;
        state.AudioFile = audio;
        c.change(state);
        EXPECT_EQ(CheckMuxRequest(state), c.refusal) << c.name;
    }
}

TEST(MuxRequest, NeedPrepare) {
    MainState state = Whole();
    EXPECT_FALSE(needprepare(state));
    state.SplitBegin = 1;
    EXPECT_FALSE(needprepare(state)); // "Remove"
    state.Sound = SoundMode::Mix;
    EXPECT_TRUE(needprepare(state));
    state.SplitBegin = 0;
    EXPECT_FALSE(needprepare(state));
}
