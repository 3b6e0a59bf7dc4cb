#include "MuxFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <functional>

#include "app/p_crop.h"
#include "app/p_effects.h"
#include "app/p_jobs.h"
#include "app/p_main_fields.h"
#include "platform/gui/Timer.h"

// The Mux request and the cut request up to their start: what the window reads of its
// controls, its refusals and the save dialog; and the job helpers.

namespace {

using test::MuxTest;

} // namespace

TEST_F(MuxTest, EveryOptionReachesTheJobState) {
    app::Tmain& m = Main();
    const app::MainState initial = m.JobState();
    EXPECT_EQ(initial.Sound, app::SoundMode::Remove);
    EXPECT_EQ(initial.Sync, app::SyncMode::Original);
    EXPECT_EQ(initial.Size, app::SizeMode::Original);
    EXPECT_FALSE(initial.ChangeVolume || initial.ChangeTempo || initial.ChangeMotion);
    EXPECT_FALSE(initial.HFlip || initial.VFlip || initial.Transpose1 || initial.Transpose2);
    EXPECT_TRUE(initial.Pad);

    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<bool(const app::MainState&)> holds;
    };
    const app::Teffects& effects = *app::Windows().effects;
    const Case cases[] = {
        {"mix", [&] { m.radio_mix->setChecked(true); },
         [](const auto& s) { return s.Sound == app::SoundMode::Mix; }},
        {"delay video 7",
         [&] {
             m.radio_delayvideo->setChecked(true);
             m.edit_delaytime->setText("7");
         },
         [](const auto& s) { return s.Sync == app::SyncMode::DelayVideo && s.DelayTime == "7"; }},
        {"delay audio", [&] { m.radio_delayaudio->setChecked(true); },
         [](const auto& s) { return s.Sync == app::SyncMode::DelayAudio; }},
        {"volume 150",
         [&] {
             m.radio_changevolume->setChecked(true);
             m.spin_volume->setValue(150);
         },
         [](const auto& s) { return s.ChangeVolume && s.Volume == 150; }},
        {"tempo 120",
         [&] {
             m.radio_changetempo->setChecked(true);
             m.spin_tempo->setValue(120);
         },
         [](const auto& s) { return s.ChangeTempo && s.Tempo == 120; }},
        {"motion 150",
         [&] {
             m.radio_changemotion->setChecked(true);
             m.spin_motion->setValue(150);
         },
         [](const auto& s) { return s.ChangeMotion && s.Motion == 150; }},
        {"custom 640 x 360 without padding",
         [&] {
             m.radio_custom2->click();
             m.cb_proportion2->setChecked(false);
             m.EdCustomWidth2->setValue(640);
             m.EdCustomHeight2->setValue(360);
             m.cb_pad->setChecked(false);
         },
         [](const auto& s) {
             return s.Size == app::SizeMode::Custom && s.CustomWidth == 640 &&
                    s.CustomHeight == 360 && !s.Pad;
         }},
        {"crop", [&] { m.radio_crop->click(); },
         [](const auto& s) { return s.Size == app::SizeMode::Crop; }},
        {"flips and turns",
         [&] {
             effects.ck_hflip->setChecked(true);
             effects.ck_vflip->setChecked(true);
             effects.ck_transpose1->setChecked(true);
             effects.ck_transpose2->setChecked(true);
         },
         [](const auto& s) { return s.HFlip && s.VFlip && s.Transpose1 && s.Transpose2; }},
        {"range",
         [&] {
             m.split_begin->SetValue(10);
             m.split_end->SetValue(60);
         },
         [](const auto& s) {
             return s.SplitBegin == 10 && s.SplitEnd == 60 && s.SplitBeginMax == 100 &&
                    s.SplitEndMax == 100;
         }},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_TRUE(c.holds(m.JobState())) << c.name;
    }
}

TEST_F(MuxTest, RequestRefusals) {
    test::TempFolder folder;
    // Nothing loaded.
    Main().BitBtn9->click();
    Main().BitBtn7->click();
    EXPECT_EQ(MessageTexts(),
              (std::vector<std::string>{"Please load a video file!", "Please load a video file!"}));
    for (const auto& message : Messages) {
        EXPECT_EQ(message.Caption, "Error");
        EXPECT_EQ(message.Flags, platform::MB_ICONERROR);
    }

    Messages.clear();
    LoadSources();
    const auto request = [&](QPushButton* button, const std::string& target) {
        Messages.clear();
        Target = target;
        button->click();
        return MessageTexts();
    };
    // The crop window has nothing selected.
    Main().radio_crop->click();
    EXPECT_EQ(request(Main().BitBtn9, folder.File("x.mp4")),
              std::vector<std::string>{"Please set cropping area!"});
    Main().radio_original2->click();

    Main().radio_delayaudio->setChecked(true);
    Main().radio_changetempo->setChecked(true);
    Main().spin_tempo->setValue(120);
    EXPECT_EQ(request(Main().BitBtn9, folder.File("x.mp4")),
              std::vector<std::string>{
                  "<Delay Audio> and <Change Sound Tempo> can not process at the same time!"});
    EXPECT_EQ(Messages[0].Caption, "");
    Main().spin_tempo->setValue(100);

    // The source itself as the target; each request has its own text.
    const std::string source = Main().JobState().VideoFile;
    EXPECT_EQ(
        request(Main().BitBtn9, source),
        std::vector<std::string>{"The target file name is as same as source file: " + source});
    EXPECT_EQ(request(Main().BitBtn10, source),
              std::vector<std::string>{"The target file name is as same as source file"});
    // So is the source by another name: a link to it, or a path through its folder's parent.
    // From here on the question whether to replace a file gets No: a source taken for another
    // file starts no job.
    Answer = platform::IDNO;
    const std::string link = folder.File("link to the source.mp4");
    std::filesystem::create_symlink(source, link);
    const std::filesystem::path sourcePath = source;
    const std::string roundabout = (sourcePath.parent_path() / ".." /
                                    sourcePath.parent_path().filename() / sourcePath.filename())
                                       .string();
    for (const std::string& name : {link, roundabout})
        EXPECT_EQ(
            request(Main().BitBtn9, name),
            std::vector<std::string>{"The target file name is as same as source file: " + name});

    // An existing target that is not to be replaced, and a cancelled dialog, start nothing.
    const std::string existing = folder.File("there.mp4");
    std::ofstream(existing) << "x";
    EXPECT_EQ(request(Main().BitBtn9, existing),
              std::vector<std::string>{existing + " already exists. Do you want to replace it?"});
    EXPECT_EQ(Messages[0].Flags, platform::MB_YESNO | platform::MB_ICONQUESTION);
    EXPECT_TRUE(request(Main().BitBtn9, "").empty());
    EXPECT_FALSE(Main().timer_mux->Enabled());
    EXPECT_FALSE(Main().timer_mix_pre->Enabled());
    EXPECT_EQ(test::ReadText(existing), "x");
}

TEST(JobTarget, TemporaryNameKeepsFolderAndExtension) {
    struct Case {
        const char* target;
        const char* temporary;
    };
    const Case cases[] = {
        {"/out/new.mp4", "/out/.new~42.mp4"}, {"/out/film.part.MKV", "/out/.film.part~42.MKV"},
        {"/out/noext", "/out/.noext~42"},     {"/out.d/noext", "/out.d/.noext~42"},
        {"relative.avi", ".relative~42.avi"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::TemporaryTargetName(c.target, 42), c.temporary) << c.target;
}

TEST(JobTarget, CommitReplacesAndDiscardRemoves) {
    test::TempFolder folder;
    const std::string target = folder.File("out.mp4");
    std::ofstream(target) << "old";
    {
        app::TJobTarget job(target);
        std::ofstream(job.Temporary()) << "new";
        std::string error;
        EXPECT_TRUE(job.Commit(error)) << error;
    }
    EXPECT_EQ(test::ReadText(target), "new");
    {
        app::TJobTarget job(target);
        std::ofstream(job.Temporary()) << "half";
        job.Discard();
    }
    {
        app::TJobTarget job(target); // neither committed nor discarded
        std::ofstream(job.Temporary()) << "half";
    }
    {
        app::TJobTarget job(target); // the job wrote nothing
        std::string error;
        EXPECT_FALSE(job.Commit(error));
        EXPECT_FALSE(error.empty());
    }
    {
        app::TJobTarget job(target); // the job wrote an empty file
        std::ofstream{job.Temporary()};
        std::string error;
        EXPECT_FALSE(job.Commit(error));
        EXPECT_NE(error.find(target), std::string::npos) << error;
    }
    EXPECT_EQ(test::ReadText(target), "new");
    EXPECT_EQ(test::FolderNames(folder.Path()), std::vector<std::string>{"out.mp4"});
}

TEST(JobProgress, PercentPerTaskAndAverage) {
    EXPECT_EQ(app::TaskPercent(500000, 1000000), 50);
    EXPECT_EQ(app::TaskPercent(1000000, 3000000), 33);
    EXPECT_EQ(app::TaskPercent(1500000, 1000000), 100);
    EXPECT_EQ(app::TaskPercent(-5, 1000000), 0);
    EXPECT_EQ(app::TaskPercent(500000, 0), std::nullopt); // total unknown
    EXPECT_EQ(app::TaskPercent(500000, -1), std::nullopt);
    EXPECT_EQ(app::JobPercent({}), 0);
    EXPECT_EQ(app::JobPercent({100, 0}), 50);
    EXPECT_EQ(app::JobPercent({100, 0, 0}), 33);
    EXPECT_EQ(app::JobPercent({100, 100, 50}), 83);
}
