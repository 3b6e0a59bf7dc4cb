#include "MuxFixture.h"

#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTimer>

#include "app/p_batchaudioc.h"
#include "app/p_processing2.h"

// "  Mux" end to end: the prepare and mux passes on sources made at test time, the result read
// back with the decoder component, and what a cancelled, stopped or failed job leaves behind.

namespace {

using test::MuxTest;

struct Expected {
    int64_t duration; // microseconds
    int channels;
    bool ownSound; // the video's 300 Hz tone is in the result
    bool newSound; // the edited 1000 Hz tone is in the result, silent from 1 to 2 s
};

void CheckResult(const std::string& file, const Expected& expected) {
    engine::TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(file)) << decoder.LastErrMsg;
    EXPECT_EQ(decoder.VideoStreamCount, 1);
    EXPECT_EQ(decoder.AudioStreamCount, 1);
    engine::TVideoStreamInfo video;
    decoder.GetFirstVideoStreamInfo(video);
    EXPECT_EQ(video.CodecName.substr(0, 4), "h264") << video.CodecName;
    EXPECT_EQ(video.Width, 160);
    EXPECT_EQ(video.Height, 120);
    EXPECT_NEAR(double(video.DurationUS), double(expected.duration), 40000);
    engine::TAudioStreamInfo audio;
    decoder.GetFirstAudioStreamInfo(audio);
    EXPECT_EQ(audio.CodecName.substr(0, 3), "aac") << audio.CodecName;
    EXPECT_EQ(audio.Channels, expected.channels);
    EXPECT_EQ(audio.SampleRate, 44100);

    const audioeditor::TPcmBuffer sound = test::ReadSound(file);
    // Each tone is either clearly there or absent.
    const auto expectTone = [&](double from, double frequency, bool there) {
        const double level = test::ToneLevel(sound, from, from + 0.6, frequency);
        if (there)
            EXPECT_GT(level, 0.05) << frequency << " Hz at " << from << " s";
        else
            EXPECT_LT(level, 0.01) << frequency << " Hz at " << from << " s";
    };
    for (const double from : {0.2, 1.2, 2.2}) {
        expectTone(from, 1000, expected.newSound && (from < 1 || from > 2));
        expectTone(from, 300, expected.ownSound);
    }
}

// Runs a peer tool and answers its standard output; a tool that fails fails the test.
QByteArray RunTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    const bool ended = tool.waitForFinished(60000);
    EXPECT_TRUE(ended && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
        << program.toStdString() << ": " << tool.readAllStandardError().toStdString();
    return tool.readAllStandardOutput();
}

// The rotation in degrees that ffprobe shows for the display matrix of the file's first video
// stream, "" when it has none.
std::string ProbedRotation(const std::string& file) {
    return RunTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                               "stream_side_data=rotation", "-of", "default=nw=1:nk=1",
                               QString::fromStdString(file)})
        .trimmed()
        .toStdString();
}

} // namespace

TEST_F(MuxTest, RemoveReplacesTheSound) {
    test::TempFolder folder;
    LoadSources();
    RunJob(Main().BitBtn9, folder.File("new.mp4"));
    ASSERT_EQ(MessageTexts(), std::vector<std::string>{"Process is finished!"});
    EXPECT_EQ(Messages[0].Caption, "");
    EXPECT_EQ(Messages[0].Flags, platform::MB_ICONWARNING);
    // The dialog offered the source's type first.
    EXPECT_EQ(DialogFilter.rfind("*.MP4|*.mp4|*.AVI|*.avi|", 0), 0u) << DialogFilter;
    EXPECT_EQ(DialogDefaultExt, "mp4");

    CheckResult(folder.File("new.mp4"),
                {.duration = 4000000, .channels = 1, .ownSound = false, .newSound = true});
    EXPECT_EQ(test::FolderNames(folder.Path()), std::vector<std::string>{"new.mp4"});
    ExpectNoIntermediateFiles();
}

TEST_F(MuxTest, MixAddsTheEditedAudioToTheVideosSound) {
    test::TempFolder folder;
    LoadSources();
    Main().radio_mix->setChecked(true);
    RunJob(Main().BitBtn9, folder.File("whole.mp4"));
    ASSERT_EQ(MessageTexts(), std::vector<std::string>{"Process is finished!"});
    EXPECT_FALSE(Main().muxrequest.Prepare);
    // The hidden editor's mix is written with two channels.
    CheckResult(folder.File("whole.mp4"),
                {.duration = 4000000, .channels = 2, .ownSound = true, .newSound = true});

    // A range from 1 s: the prepare pass copies the range of the video, which the mux takes.
    Messages.clear();
    Main().split_begin->SetValue(25);
    RunJob(Main().BitBtn9, folder.File("later.mp4"));
    ASSERT_EQ(MessageTexts(), std::vector<std::string>{"Process is finished!"});
    EXPECT_TRUE(Main().muxrequest.Prepare);
    CheckResult(folder.File("later.mp4"),
                {.duration = 3000000, .channels = 2, .ownSound = true, .newSound = true});
    EXPECT_EQ(test::FolderNames(folder.Path()),
              (std::vector<std::string>{"later.mp4", "whole.mp4"}));
    ExpectNoIntermediateFiles();
}

TEST_F(MuxTest, MixWithALaterStartKeepsAPortraitVideoUpright) {
    // A phone's portrait video stores landscape pixels and a display matrix that turns them:
    // kToneVideo given a rotation of 90 degrees by exiftool, which players apply as a matrix of
    // -90. A range from 1 s goes through the prepare pass's Matroska copy, which cannot store
    // the matrix; the target still takes the loaded video's wherever its container stores one,
    // as when the range starts at the beginning. The pixels are never turned.
    test::TempFolder folder;
    const std::string portrait = folder.File("portrait.mp4");
    std::filesystem::copy_file(test::MediaFixture(test::kToneVideo), portrait);
    RunTool("exiftool",
            {"-q", "-overwrite_original", "-Rotation=90", QString::fromStdString(portrait)});
    LoadSources(portrait);
    Main().radio_mix->setChecked(true);
    Main().split_begin->SetValue(25);
    const std::pair<const char*, const char*> cases[] = {
        {"later.mp4", "-90"}, {"later.mov", "-90"}, {"later.mkv", ""}};
    for (const auto& [name, rotation] : cases) {
        Messages.clear();
        const std::string target = folder.File(name);
        RunJob(Main().BitBtn9, target);
        ASSERT_EQ(MessageTexts(), std::vector<std::string>{"Process is finished!"}) << name;
        EXPECT_TRUE(Main().muxrequest.Prepare);
        EXPECT_EQ(ProbedRotation(target), rotation) << name;
        engine::TFFDecoder decoder;
        ASSERT_TRUE(decoder.LoadFile(target)) << decoder.LastErrMsg;
        engine::TVideoStreamInfo video;
        decoder.GetFirstVideoStreamInfo(video);
        EXPECT_EQ(video.Width, 160) << name;
        EXPECT_EQ(video.Height, 120) << name;
    }
    ExpectNoIntermediateFiles();
}

TEST_F(MuxTest, ACancelledMuxLeavesTheTargetAsItWas) {
    test::TempFolder folder;
    LoadSources();
    const std::string target = folder.File("kept.mp4");
    std::ofstream(target) << "the user's file";
    for (const bool mix : {false, true}) {
        Messages.clear();
        Main().radio_mix->setChecked(mix);
        // Cancel as soon as the progress window shows: the prepare pass or the mux pass.
        QTimer cancel;
        QObject::connect(&cancel, &QTimer::timeout, [] {
            app::Tbatchaudioc& progress = *app::Windows().batchaudioc;
            if (progress.isVisible())
                progress.Button1->click();
        });
        cancel.start(1);
        Target = target;
        Main().jobcancelled = false;
        Main().BitBtn9->click();
        test::ProcessEventsUntil(
            [&] {
                return Main().jobcancelled && !Main().timer_mix_pre->Enabled() &&
                       !Main().timer_mux->Enabled();
            },
            std::chrono::seconds(60));
        EXPECT_TRUE(Main().jobcancelled);
        cancel.stop();
        QCoreApplication::processEvents();
        // Only the question before replacing; no finish message.
        EXPECT_EQ(MessageTexts(),
                  std::vector<std::string>{target + " already exists. Do you want to replace it?"});
        EXPECT_EQ(test::ReadText(target), "the user's file");
        EXPECT_EQ(test::FolderNames(folder.Path()), std::vector<std::string>{"kept.mp4"});
        ExpectNoIntermediateFiles();
    }
}

TEST_F(MuxTest, AFailedMuxLeavesTheTargetAsItWas) {
    // An MPEG-4 Part 2 source to ".flv" keeps its codec, which the FLV container refuses.
    test::TempFolder folder;
    Main().loadvideofile(test::MediaFixture(test::RedThenBlue(true)));
    Main().openaudiofile(test::MediaFixture(test::kTone1k));
    const std::string target = folder.File("kept.flv");
    std::ofstream(target) << "the user's file";
    RunJob(Main().BitBtn9, target);
    ASSERT_GE(Messages.size(), 2u);
    EXPECT_EQ(Messages[0].Text, target + " already exists. Do you want to replace it?");
    for (size_t i = 1; i < Messages.size(); ++i)
        EXPECT_NE(Messages[i].Text, "Process is finished!");
    EXPECT_EQ(test::ReadText(target), "the user's file");
    EXPECT_EQ(test::FolderNames(folder.Path()), std::vector<std::string>{"kept.flv"});
    ExpectNoIntermediateFiles();
}

TEST_F(MuxTest, AStoppedMixEndsThePass) {
    test::TempFolder folder;
    LoadSources();
    Main().radio_mix->setChecked(true);
    // Cancel in the hidden editor's processing window at its first report.
    audioeditor::TAudioEditor2& editor = *Main().AudioEditor2;
    const auto report = editor.OnBlockOperation;
    bool cancelled = false;
    editor.OnBlockOperation = [&](audioeditor::TAudioEditor2* sender, int percent) {
        if (!cancelled)
            app::Windows().processing2->Button1->click();
        cancelled = true;
        report(sender, percent);
    };
    Target = folder.File("none.mp4");
    Main().BitBtn9->click();
    test::ProcessEventsUntil([&] { return cancelled && !Main().timer_mux->Enabled(); },
                             std::chrono::seconds(60));
    QCoreApplication::processEvents();
    EXPECT_TRUE(editor.LastOperationStopped());
    EXPECT_TRUE(Messages.empty()) << Messages[0].Text;
    EXPECT_TRUE(test::FolderNames(folder.Path()).empty());
    ExpectNoIntermediateFiles();
}

TEST_F(MuxTest, CutJobs) {
    test::TempFolder folder;
    Main().loadvideofile(test::MediaFixture(test::kToneVideo));
    Main().split_begin->SetValue(25); // 1 s to 3 s
    Main().split_end->SetValue(75);
    struct Case {
        QPushButton* button;
        const char* target;
        int videoStreams, audioStreams;
        const char* filterStart;
    };
    const Case cases[] = {
        {Main().BitBtn7, "cut.mkv", 1, 1, "*.MP4|*.mp4|*.MPG|*.mpg|*.MPEG|"},
        {Main().BitBtn8, "cut.wav", 0, 1, "*.WAV|*.wav|*.MP3|*.mp3|"},
        {Main().BitBtn10, "mute.mp4", 1, 0, "*.MP4|*.mp4|*.MPG|*.mpg|*.MPEG|"},
    };
    for (const Case& c : cases) {
        Messages.clear();
        RunJob(c.button, folder.File(c.target));
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Process is finished!"}) << c.target;
        EXPECT_EQ(DialogFilter.rfind(c.filterStart, 0), 0u) << DialogFilter;
        engine::TFFDecoder decoder;
        ASSERT_TRUE(decoder.LoadFile(folder.File(c.target))) << decoder.LastErrMsg;
        EXPECT_EQ(decoder.VideoStreamCount, c.videoStreams) << c.target;
        EXPECT_EQ(decoder.AudioStreamCount, c.audioStreams) << c.target;
        engine::TFileStreamInfo file;
        decoder.GetFileStreamInfo(file);
        EXPECT_NEAR(double(file.Duration), 2000000, 50000) << c.target;
    }
    EXPECT_EQ(test::FolderNames(folder.Path()),
              (std::vector<std::string>{"cut.mkv", "cut.wav", "mute.mp4"}));
}

TEST_F(MuxTest, AJobThatEncodesNothingKeepsTheTarget) {
    // A range of no length: each job ends well, having written no frame and no sample. A WMV
    // whose header names its streams but which holds no packet: replacing its sound writes the
    // new sound alone, without the video the user asked for; mixing into its sound, which has
    // no length, writes nothing. A WMV whose video stream holds no packet beside 4 s of sound,
    // and an MP4 whose picture ends at 2 s while its sound runs to 6 s, cut from 3 s: a cut of
    // the video, or a mix that prepares a copy of the range, would give the sound alone.
    test::TempFolder sources;
    const std::string toneVideo = test::MediaFixture(test::kToneVideo);
    const std::string headerOnly = test::HeaderOnlyWmv(sources.Path());
    const std::string soundOnlyWmv = sources.File("sound_only.wmv");
    RunTool("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                       "color=c=red:size=160x120:rate=25:duration=4", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100:duration=4", "-vf", "select=0", "-c:v",
                       "wmv2", "-c:a", "wmav2", QString::fromStdString(soundOnlyWmv)});
    const std::string shortPicture = sources.File("short_picture.mp4");
    RunTool("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                       "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                       "sine=frequency=300:sample_rate=44100:duration=6", "-c:v", "libx264",
                       "-pix_fmt", "yuv420p", "-c:a", "aac", QString::fromStdString(shortPicture)});
    const std::string nothing = "nothing was encoded (no frame and no sample)";
    const std::string noPicture = "the video gave no picture";
    struct Case {
        const std::string& video;
        int begin, end; // the range, in percent of the sliders' span
        app::SoundMode sound;
        QPushButton* button;
        const char* target;
        bool existing; // the user has a file of that name
        const std::string& reason;
    };
    const Case cases[] = {
        {toneVideo, 50, 50, app::SoundMode::Remove, Main().BitBtn9, "kept.mp4", true, nothing},
        {toneVideo, 50, 50, app::SoundMode::Remove, Main().BitBtn7, "cut.mkv", false, nothing},
        {toneVideo, 50, 50, app::SoundMode::Remove, Main().BitBtn8, "cut.wav", false, nothing},
        {headerOnly, 0, 100, app::SoundMode::Remove, Main().BitBtn9, "kept.mp4", true, noPicture},
        {headerOnly, 0, 100, app::SoundMode::Mix, Main().BitBtn9, "kept.mp4", true, nothing},
        {soundOnlyWmv, 0, 100, app::SoundMode::Remove, Main().BitBtn7, "cut.mp4", false, noPicture},
        {soundOnlyWmv, 0, 100, app::SoundMode::Remove, Main().BitBtn7, "cut.mkv", false, noPicture},
        {soundOnlyWmv, 0, 100, app::SoundMode::Remove, Main().BitBtn7, "cut.avi", false, noPicture},
        {soundOnlyWmv, 0, 100, app::SoundMode::Remove, Main().BitBtn7, "kept.wmv", true, noPicture},
        {soundOnlyWmv, 25, 100, app::SoundMode::Mix, Main().BitBtn9, "kept.mp4", true, noPicture},
        {shortPicture, 50, 100, app::SoundMode::Remove, Main().BitBtn7, "kept.mp4", true,
         noPicture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.video + " to " + c.target);
        test::TempFolder folder;
        Messages.clear();
        LoadSources(c.video);
        Main().split_end->SetValue(Main().split_end->MaxValue() * c.end / 100);
        Main().split_begin->SetValue(Main().split_begin->MaxValue() * c.begin / 100);
        (c.sound == app::SoundMode::Mix ? Main().radio_mix : Main().radio_remove)->setChecked(true);
        const std::string target = folder.File(c.target);
        if (c.existing)
            std::ofstream(target) << "the user's file";
        RunJob(c.button, target);
        std::vector<std::string> expected;
        if (c.existing)
            expected.push_back(target + " already exists. Do you want to replace it?");
        expected.push_back("Cannot do convert, error: " + c.reason + ", so " + target +
                           " was not written.");
        EXPECT_EQ(MessageTexts(), expected);
        EXPECT_EQ(Messages.back().Caption, "Error");
        EXPECT_EQ(Messages.back().Flags, platform::MB_ICONERROR);
        if (c.existing) {
            EXPECT_EQ(test::ReadText(target), "the user's file");
            EXPECT_EQ(test::FolderNames(folder.Path()), std::vector<std::string>{c.target});
        } else {
            EXPECT_TRUE(test::FolderNames(folder.Path()).empty());
        }
        ExpectNoIntermediateFiles();
    }
}

TEST_F(MuxTest, AVideoOfUnknownLengthIsWrittenWhole) {
    // A WMV cut short tells no duration; about 2 s of it play. After a fresh start the mux and
    // the cut take all of it.
    test::TempFolder folder;
    LoadSources(test::CutShortWmv(folder.Path()));
    for (QPushButton* button : {Main().BitBtn9, Main().BitBtn7}) {
        Messages.clear();
        const std::string target = folder.File(button == Main().BitBtn9 ? "mux.wmv" : "cut.wmv");
        RunJob(button, target);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Process is finished!"}) << target;
        engine::TFFDecoder decoder;
        ASSERT_TRUE(decoder.LoadFile(target)) << decoder.LastErrMsg;
        engine::TVideoStreamInfo video;
        decoder.GetFirstVideoStreamInfo(video);
        EXPECT_GT(video.DurationUS, 1500000) << target;
    }
    ExpectNoIntermediateFiles();
}

TEST_F(MuxTest, AVideoOfUnknownLengthEndsTheOutput) {
    // Videos whose containers tell no length, each with the 4 s sound, which is longer: the
    // output ends with the video's last picture, within a frame, as ffprobe reads both. Raw
    // streams have no sound, so they cannot be mixed; every one of their frames comes out (a raw
    // MPEG-2 stream's pictures are shown a frame after their packets' decoding times).
    test::TempFolder folder;
    struct Case {
        std::string video;
        app::SoundMode sound;
        const char* target;
        bool everyFrame; // as many frames as the video holds
        // The output ends with the video and its sound; not so for the 8 s stream, longer than
        // the sound, whose times start at 0.5 s in MPEG-PS: only its frames are counted.
        bool endsWithVideo = true;
    };
    const std::string cutWmv = test::CutShortWmv(folder.Path());
    // 200 pictures in the tool's default MPEG-2 settings, the first shown at 0.04 s: targets of
    // a constant frame rate start with it rather than with a copy of it.
    const std::string rawMpeg2 = folder.File("default.m2v");
    RunTool("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25",
                       "-frames:v", "200", "-c:v", "mpeg2video", QString::fromStdString(rawMpeg2)});
    const Case cases[] = {
        {cutWmv, app::SoundMode::Remove, "replaced.wmv", false},
        {cutWmv, app::SoundMode::Mix, "mixed.wmv", false},
        {test::MediaFixture(test::kRawH264), app::SoundMode::Remove, "replaced.mkv", true},
        {test::MediaFixture(test::kElementaryStream), app::SoundMode::Remove, "replaced_m2v.mkv",
         true},
        {rawMpeg2, app::SoundMode::Remove, "default_m2v.mp4", true, false},
        {rawMpeg2, app::SoundMode::Remove, "default_m2v.avi", true, false},
        {rawMpeg2, app::SoundMode::Remove, "default_m2v.mpg", true, false},
        {rawMpeg2, app::SoundMode::Remove, "default_m2v.mkv", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        Messages.clear();
        LoadSources(c.video);
        (c.sound == app::SoundMode::Mix ? Main().radio_mix : Main().radio_remove)->setChecked(true);
        const std::string target = folder.File(c.target);
        RunJob(Main().BitBtn9, target);
        ASSERT_EQ(MessageTexts(), std::vector<std::string>{"Process is finished!"});
        // A frame at 25 fps, and a millisecond for the times' rounding. In mix mode the sound
        // is the video's own, mixed, which may end a little before the video.
        const double frame = 0.041;
        const double length = test::StreamEnds(c.video, test::TimesOf::Frames).at("video");
        const std::map<std::string, double> ends = test::StreamEnds(target);
        ASSERT_EQ(ends.size(), 2u);
        if (c.endsWithVideo) {
            EXPECT_NEAR(ends.at("video"), length, frame);
            EXPECT_LE(ends.at("audio"), length + frame);
        }
        if (c.endsWithVideo && c.sound == app::SoundMode::Remove) {
            EXPECT_NEAR(ends.at("audio"), length, frame);
        }
        if (c.everyFrame) {
            EXPECT_EQ(test::ProbedFrameCount(target), test::ProbedFrameCount(c.video));
        }
    }
    ExpectNoIntermediateFiles();
}

TEST_F(MuxTest, AnEditorFailureIsShownAndEndsThePass) {
    // The path bar names an audio file, but the editor holds none: saving the range raises.
    test::TempFolder folder;
    Main().loadvideofile(test::MediaFixture(test::kToneVideo));
    Main().label_audioname->SetText(test::MediaFixture(test::kTone1k));
    RunJob(Main().BitBtn9, folder.File("none.mp4"));
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(Messages[0].Text, "Process is finished!");
    EXPECT_EQ(Messages[0].Caption, "Error");
    EXPECT_EQ(Messages[0].Flags, platform::MB_ICONERROR);
    EXPECT_TRUE(test::FolderNames(folder.Path()).empty());
    ExpectNoIntermediateFiles();
}

TEST_F(MuxTest, AFailureNamesTheUsersTarget) {
    // The engine refuses an unknown extension while it opens the file it writes: the message
    // names the file the user chose, not the hidden file written in its place.
    test::TempFolder folder;
    LoadSources();
    const std::string target = folder.File("weird.xyz");
    for (QPushButton* button : {Main().BitBtn9, Main().BitBtn7}) {
        Messages.clear();
        RunJob(button, target);
        ASSERT_EQ(Messages.size(), 1u);
        const std::string& text = Messages[0].Text;
        EXPECT_EQ(text.rfind("Cannot do convert, error: " + target + ": ", 0), 0u) << text;
        EXPECT_EQ(text.find(".weird~"), std::string::npos) << text;
        EXPECT_TRUE(test::FolderNames(folder.Path()).empty());
    }
    ExpectNoIntermediateFiles();
}

TEST_F(MuxTest, MixingKeepsTheLevelOfASurroundSound) {
    // The video's 300 Hz tone is in the centre of an AC-3 5.1 sound, at amplitude 1/8: mixed
    // down to stereo with FFmpeg's default matrix it comes out at -3 dB on each side.
    const test::TMediaRecipe surround{
        .FileName = "tone_video51.mkv",
        .Format = "matroska",
        .Source = "testsrc=size=160x120:rate=25:duration=2,format=yuv420p[out0];"
                  "sine=frequency=300:sample_rate=48000:duration=2:samples_per_frame=1536,"
                  "aformat=sample_fmts=fltp:channel_layouts=5.1[out1]",
        .VideoEncoder = "libx264",
        .AudioEncoder = "ac3"};
    test::TempFolder folder;
    Main().loadvideofile(test::MediaFixture(surround));
    Main().openaudiofile(test::MediaFixture(test::kTone1k));
    Main().radio_mix->setChecked(true);
    RunJob(Main().BitBtn9, folder.File("mixed.mp4"));
    ASSERT_EQ(MessageTexts(), std::vector<std::string>{"Process is finished!"});
    const audioeditor::TPcmBuffer sound = test::ReadSound(folder.File("mixed.mp4"));
    ASSERT_EQ(sound.Format.Channels, 2);
    EXPECT_NEAR(test::ToneLevel(sound, 0.5, 1.5, 300), 0.125 * M_SQRT1_2, 0.01);
}
