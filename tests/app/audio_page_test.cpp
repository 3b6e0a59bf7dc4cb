// The audio page: the sliders in step with the editor's selection, the edits and the pop-up
// menu, opening a type the editor cannot read through the conversion window, and saving the
// audio range directly or through the conversion window, read back with the decoder.
#include "MainWindowFixture.h"

#include "app/p_extractnewaudio.h"
#include "app/p_main_options.h"
#include "app/p_main_source.h"
#include "app/p_processing.h"
#include "app/p_s_amplify_plus.h"
#include "app/p_s_amplify_reduce.h"
#include "app/p_savenewaudio.h"
#include "audioeditor/AudioEditor2.h"
#include "controls/RXSlider.h"
#include "controls/RzPathBar.h"
#include "controls/RzTabs.h"
#include "platform/gui/Image.h"
#include "platform/gui/Timer.h"
#include "platform/rtl/FileUtils.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using audioeditor::TAudioEditor2;

// Five seconds of a 440 Hz tone, stereo 44100 Hz PCM in WAV.
const test::TMediaRecipe kFiveSecondWave{
    .FileName = "tone5.wav",
    .Format = "wav",
    .Source = "sine=frequency=440:sample_rate=44100:duration=5,aformat=channel_layouts=stereo"
              "[out0]",
    .AudioEncoder = "pcm_s16le"};

// Two seconds of a mono 48000 Hz tone in FLAC, a type the editor does not open itself.
const test::TMediaRecipe kTwoSecondFlac{.FileName = "tone2.flac",
                                        .Format = "flac",
                                        .Source =
                                            "sine=frequency=440:sample_rate=48000:duration=2[out0]",
                                        .AudioEncoder = "flac"};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The names in folder, without the folder.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What the decoder component reads from a written file.
app::SourceInfo Probe(const std::string& file) {
    engine::TFFDecoder decoder;
    EXPECT_TRUE(decoder.LoadFile(file)) << file << ": " << decoder.LastErrMsg;
    return app::DescribeSource(decoder);
}

// Runs the ffmpeg tool with arguments; answers what it wrote to its standard output.
QByteArray Ffmpeg(const QStringList& arguments) {
    QProcess tool;
    tool.start("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
    EXPECT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    return tool.readAllStandardOutput();
}

// The file's audio as the ffmpeg tool decodes it to interleaved 16-bit samples, with options
// for the channels (none: the file's own).
std::vector<int16_t> SixteenBit(const std::string& file, const QStringList& options = {}) {
    const QByteArray raw = Ffmpeg(QStringList{"-i", QString::fromStdString(file)} + options +
                                  QStringList{"-f", "s16le", "-"});
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// The file's audio in 16-bit stereo; a mono sound copied into both channels at its own level.
std::vector<int16_t> SixteenBitStereo(const std::string& file, bool mono = false) {
    return SixteenBit(file, mono ? QStringList{"-af", "pan=stereo|c0=c0|c1=c0"}
                                 : QStringList{"-ac", "2"});
}

// The RMS level in dBFS of one channel of interleaved samples, from 0.25 s to 0.75 s at 44100 Hz.
double MiddleLevel(const std::vector<int16_t>& samples, int channels, int channel) {
    double sum = 0;
    const size_t first = 11025, last = 33075;
    for (size_t n = first; n < last; ++n) {
        const double s = samples.at(n * channels + channel) / 32768.0;
        sum += s * s;
    }
    return 10 * std::log10(sum / double(last - first));
}

class AudioPageTest : public test::MainWindowTest {
protected:
    TAudioEditor2& Editor() { return *Main().AudioEditor1; }
    controls::TRxSlider& Begin() { return *Main().split_begin2; }
    controls::TRxSlider& End() { return *Main().split_end2; }

    // Selects startMs to endMs in the editor as the mouse would: start, then end.
    void SelectInEditor(int64_t startMs, int64_t endMs) {
        Editor().SetCursor(Editor().TimeToPosition(startMs));
        Editor().SetSelEnd(Editor().TimeToPosition(endMs));
    }
    std::pair<int64_t, int64_t> EditorSelectionMs() {
        return {Editor().PositionToTime(Editor().GetSelStart()),
                Editor().PositionToTime(Editor().GetSelEnd())};
    }
    std::pair<int32_t, int32_t> Sliders() { return {Begin().Value(), End().Value()}; }

    // Saves the audio range with "Cut Audio", choosing target in the save dialog; answers the
    // dialog's request.
    platform::TFileDialogRequest SaveAs(const std::string& target) {
        platform::TFileDialogRequest asked;
        const auto previous = platform::SetFileDialogRunner([&](platform::TFileDialogRequest& r) {
            asked = r;
            r.FileName = target;
            return true;
        });
        Main().BitBtn12->click();
        platform::SetFileDialogRunner(previous);
        return asked;
    }

    // Runs work inside the next modal loop: posted now, it runs once the loop turns.
    static void Soon(std::function<void()> work) { QTimer::singleShot(0, std::move(work)); }
    // Runs work once window is on the screen (events processed on the way there, by the
    // editor's progress, do not run it early).
    static void WhenShown(QWidget& window, std::function<void()> work) {
        Soon([&window, work = std::move(work)]() mutable {
            if (window.isVisible())
                work();
            else
                WhenShown(window, std::move(work));
        });
    }
};

TEST_F(AudioPageTest, SlidersFollowTheEditorsSelection) {
    Main().openaudiofile(test::MediaFixture(kFiveSecondWave));
    ASSERT_EQ(Main().audiolength, 5000);
    EXPECT_EQ(Sliders(), std::make_pair(0, 5000));

    SelectInEditor(1500, 4250);
    EXPECT_EQ(Sliders(), std::make_pair(1500, 4250));
    EXPECT_EQ(Main().label_begintime2->text(), "Start 00:00:01.5");
    EXPECT_EQ(Main().label_endtime2->text(), "End 00:00:04.2");
    EXPECT_EQ(Main().label_totaltime2->text(), "< Total Time 00:00:02.7 >");

    // Each selection in turn, whether it lies after, before or around the one before.
    const std::pair<int64_t, int64_t> selections[] = {
        {1000, 2000}, {3000, 4000}, {500, 800}, {100, 4900}, {2000, 2500}};
    for (const auto& [start, end] : selections) {
        SelectInEditor(start, end);
        EXPECT_EQ(Sliders(), std::make_pair(int32_t(start), int32_t(end))) << start;
        EXPECT_EQ(EditorSelectionMs(), std::make_pair(start, end)) << start;
    }

    // A mere cursor move leaves the sliders alone.
    Editor().SetCursor(Editor().TimeToPosition(4000));
    EXPECT_EQ(Sliders(), std::make_pair(2000, 2500));
}

TEST_F(AudioPageTest, SlidersMoveTheEditorsSelection) {
    Main().openaudiofile(test::MediaFixture(kFiveSecondWave));
    Begin().SetValue(1000);
    End().SetValue(3000);
    EXPECT_EQ(EditorSelectionMs(), std::make_pair(int64_t{1000}, int64_t{3000}));
    EXPECT_EQ(Main().label_totaltime2->text(), "< Total Time 00:00:02.0 >");
    const QRect track = Main().split_position_back2->geometry();
    const QRect bar = Main().split_position_front2->geometry();
    EXPECT_EQ(bar.left(), track.left() + 190); // 1000 of 5000 over 950 pixels
    EXPECT_EQ(bar.width(), 380);

    // Neither slider passes the other: each snaps back to it.
    Begin().SetValue(4000);
    EXPECT_EQ(Sliders(), std::make_pair(3000, 3000));
    End().SetValue(500);
    EXPECT_EQ(Sliders(), std::make_pair(3000, 3000));
}

TEST_F(AudioPageTest, EditsRefreshLengthSlidersAndLabels) {
    Main().openaudiofile(test::MediaFixture(kFiveSecondWave));
    // Undo with nothing to undo does nothing.
    Main().button_undo->click();
    EXPECT_EQ(Main().audiolength, 5000);

    SelectInEditor(1000, 3000);
    Main().button_delete->click();
    EXPECT_EQ(Main().audiolength, 3000);
    EXPECT_EQ(Begin().MaxValue(), 3000);
    EXPECT_EQ(End().MaxValue(), 3000);
    EXPECT_LE(End().Value(), 3000);

    Main().button_undo->click();
    EXPECT_EQ(Main().audiolength, 5000);
    Main().button_redo->click();
    EXPECT_EQ(Main().audiolength, 3000);

    // Copy a second and paste it at the start: the pasted range does not move the sliders.
    SelectInEditor(0, 1000);
    Main().button_copy->click();
    Editor().SetCursor(0);
    const auto before = Sliders();
    Main().button_paste->click();
    EXPECT_EQ(Main().audiolength, 4000);
    EXPECT_EQ(Sliders(), before);
    EXPECT_EQ(Main().label_begintime2->text(), "Start 00:00:00.0");
    EXPECT_EQ(Main().label_totaltime2->text(), "< Total Time 00:00:01.0 >");
    EXPECT_TRUE(Messages.empty()) << Messages.front().Text;
}

TEST_F(AudioPageTest, PopUpMenuItemsShortcutsAndHints) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Delete", "Del"},   {"Copy", "Ctrl+C"}, {"Cut", "Ctrl+X"},
        {"Paste", "Ctrl+V"}, {"Mix", "Ctrl+M"},  {"", ""},
        {"Undo", "Ctrl+Z"},  {"Redo", "Ctrl+Y"}, {"", ""}};
    std::vector<std::pair<std::string, std::string>> items;
    for (QAction* action : Main().PopupMenu1->actions())
        items.emplace_back(action->text().toStdString(),
                           action->shortcut().toString(QKeySequence::PortableText).toStdString());
    EXPECT_EQ(items, expected);

    const std::pair<QPushButton*, const char*> hints[] = {{Main().button_play, "Play"},
                                                          {Main().button_pause, "Pause"},
                                                          {Main().button_continue, "Continue"},
                                                          {Main().button_stop, "Stop"},
                                                          {Main().button_delete, "Delete"},
                                                          {Main().button_copy, "Copy"},
                                                          {Main().button_cut, "Cut"},
                                                          {Main().button_paste, "Paste"},
                                                          {Main().button_pastemix, "Paste Mix"},
                                                          {Main().button_undo, "Undo"},
                                                          {Main().button_redo, "Redo"},
                                                          {Main().btn_amplifyplus, "Amplify +"},
                                                          {Main().btn_amplifyreduce, "Amplify -"}};
    for (const auto& [button, hint] : hints)
        EXPECT_EQ(button->toolTip().toStdString(), hint);

    // A menu item runs its button's handler.
    Main().openaudiofile(test::MediaFixture(kFiveSecondWave));
    SelectInEditor(0, 2000);
    Main().PopupMenu1->actions()[2]->trigger(); // "Cut"
    EXPECT_EQ(Main().audiolength, 3000);
}

TEST_F(AudioPageTest, ShortcutsActWhileTheEditorHasTheFocus) {
    Main().openaudiofile(test::MediaFixture(kFiveSecondWave));
    Main().show();
    Main().activateWindow();
    QCoreApplication::processEvents();
    const auto press = [&](QWidget* focus, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        focus->setFocus();
        QTest::keyClick(focus, key, modifiers);
    };
    Main().RzPageControl1->SetActivePage(Main().TabSheet2);
    SelectInEditor(1000, 2000);
    // Del elsewhere in the window leaves the audio alone.
    press(Main().BitBtn11, Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(Main().audiolength, 5000);
    press(&Editor(), Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(Main().audiolength, 4000);
    press(&Editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Main().audiolength, 5000);
}

TEST_F(AudioPageTest, LongEditsShowTheProcessingWindowWhichStopsThem) {
    platform::TTimer::ManualTimers timers;
    Main().openaudiofile(test::MediaFixture(kFiveSecondWave));
    app::TProcessing& processing = *app::Windows().Processing;
    SelectInEditor(0, 1000);
    Main().button_copy->click();
    Main().button_paste->click();
    EXPECT_TRUE(processing.isVisible());
    EXPECT_EQ(Main().audiolength, 5000); // the selection was replaced by itself
    // Once the editor is idle the window goes.
    timers.Advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(processing.isVisible());

    // Cancel stops the next report's operation: the paste leaves the audio as it was.
    Editor().SetCursor(0);
    processing.show();
    processing.Button1->click();
    Main().button_paste->click();
    EXPECT_TRUE(Editor().LastOperationStopped());
    EXPECT_EQ(Main().audiolength, 5000);
    EXPECT_FALSE(processing.isVisible());

    // The amplify buttons show their dialogs without waiting.
    Main().btn_amplifyplus->click();
    Main().btn_amplifyreduce->click();
    EXPECT_TRUE(app::Windows().s_amplify_plus->isVisible());
    EXPECT_TRUE(app::Windows().s_amplify_reduce->isVisible());
}

TEST_F(AudioPageTest, AForeignTypeOpensThroughTheConversionWindow) {
    const std::string flac = test::MediaFixture(kTwoSecondFlac);
    const std::string wav = platform::WorkFile(app::NewAudioFile);
    Main().openaudiofile(flac);
    EXPECT_TRUE(Messages.empty()) << Messages.front().Text;
    EXPECT_FALSE(app::Windows().extractnewaudio->isVisible());
    EXPECT_EQ(Main().label_audioname->Text(), flac);
    EXPECT_EQ(Main().audiolength, 2000);
    EXPECT_EQ(Sliders(), std::make_pair(0, 2000));

    // The editor holds the conversion: 16-bit PCM, two channels, at the source's rate.
    const app::SourceInfo converted = Probe(wav);
    EXPECT_EQ(converted.Audio.CodecName.rfind("pcm_s16le(", 0), 0u) << converted.Audio.CodecName;
    EXPECT_EQ(converted.Audio.Channels, 2);
    EXPECT_EQ(converted.Audio.SampleRate, 48000);
}

TEST_F(AudioPageTest, AForeignTypeKeepsSixteenBitPrecision) {
    // A second of a quiet tone (440 Hz at -50 dBFS, where an 8-bit companded conversion loses
    // most of its bits), written by the ffmpeg tool in types the editor does not open itself.
    struct Case {
        const char* name;
        const char* layout;
        QStringList encoder;
    };
    const Case cases[] = {
        {"tone24.flac", "stereo", {"-c:a", "flac", "-sample_fmt", "s32"}},
        {"tone.m4a", "stereo", {"-c:a", "alac", "-sample_fmt", "s16p"}},
        {"tone.aiff", "mono", {"-c:a", "pcm_s16be"}},
    };
    test::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = folder.File(c.name);
        const QString tone =
            QString("aevalsrc=0.0031623*sin(2*PI*440*t):c=%1:s=44100:d=1").arg(c.layout);
        Ffmpeg(QStringList{"-f", "lavfi", "-i", tone} + c.encoder +
               QStringList{QString::fromStdString(source)});

        Main().openaudiofile(source);
        ASSERT_TRUE(Messages.empty()) << Messages.front().Text;
        ASSERT_EQ(Main().label_audioname->Text(), source);
        // The editor's samples, as its own 16-bit stereo WAV holds them, against ffmpeg's
        // 16-bit stereo decode of the source.
        const std::string edited = folder.File(std::string(c.name) + ".wav");
        Editor().SaveFile(edited, 0);
        const std::vector<int16_t> expected =
            SixteenBitStereo(source, std::strcmp(c.layout, "mono") == 0);
        const std::vector<int16_t> samples = SixteenBitStereo(edited);
        ASSERT_EQ(expected.size(), 2u * 44100);
        ASSERT_EQ(samples.size(), expected.size());
        int worst = 0;
        for (size_t i = 0; i < samples.size(); ++i)
            worst = std::max(worst, std::abs(samples[i] - expected[i]));
        EXPECT_LE(worst, 1);
    }
}

TEST_F(AudioPageTest, AMonoSoundOfAForeignTypeKeepsItsLevel) {
    // A second of a 440 Hz tone at -23 dBFS RMS in one channel, written by the ffmpeg tool in
    // types the editor does not open itself; the editor holds it in both channels at that level.
    struct Case {
        const char* name;
        QStringList encoder;
    };
    const Case cases[] = {
        {"mono.flac", {"-c:a", "flac"}},
        {"mono.aiff", {"-c:a", "pcm_s16be"}},
        {"mono.m4a", {"-c:a", "aac"}},
    };
    test::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = folder.File(c.name);
        Ffmpeg(QStringList{"-f", "lavfi", "-i", "aevalsrc=0.1*sin(2*PI*440*t):c=mono:s=44100:d=1"} +
               c.encoder + QStringList{QString::fromStdString(source)});
        Main().openaudiofile(source);
        ASSERT_TRUE(Messages.empty()) << Messages.front().Text;
        ASSERT_EQ(Main().label_audioname->Text(), source);
        const std::string edited = folder.File(std::string(c.name) + ".wav");
        Editor().SaveFile(edited, 0);
        const double level = MiddleLevel(SixteenBit(source), 1, 0);
        const std::vector<int16_t> samples = SixteenBit(edited);
        ASSERT_EQ(Probe(edited).Audio.Channels, 2);
        EXPECT_NEAR(MiddleLevel(samples, 2, 0), level, 0.1);
        EXPECT_NEAR(MiddleLevel(samples, 2, 1), level, 0.1);
    }
}

TEST_F(AudioPageTest, CancelledOrFailedConversionsLeaveTheEditorAsItWas) {
    const std::string wave = test::MediaFixture(kFiveSecondWave);
    const std::string flac = test::MediaFixture(kTwoSecondFlac);
    const std::string wav = platform::WorkFile(app::NewAudioFile);
    Main().openaudiofile(wave);
    SelectInEditor(1000, 2000);
    app::Textractnewaudio& window = *app::Windows().extractnewaudio;

    const auto unchanged = [&](const std::string& when) {
        EXPECT_EQ(Main().label_audioname->Text(), wave) << when;
        EXPECT_EQ(Main().audiolength, 5000) << when;
        EXPECT_EQ(EditorSelectionMs(), std::make_pair(int64_t{1000}, int64_t{2000})) << when;
        EXPECT_FALSE(window.isVisible()) << when;
    };

    // Cancel right after the conversion started, and right after it ended (before the window
    // opened its result): the timers run by hand here.
    for (const bool waitForTheEnd : {false, true}) {
        platform::TTimer::ManualTimers timers;
        WhenShown(window, [&] {
            timers.Advance(std::chrono::milliseconds(1)); // Timer1 starts the conversion
            if (waitForTheEnd)
                while (!window.Timer2->Enabled())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            window.Button1->click();
        });
        Main().openaudiofile(flac);
        unchanged(waitForTheEnd ? "cancelled at the end" : "cancelled while running");
        // A conversion cancelled while it runs leaves no half-written file.
        if (!waitForTheEnd) {
            EXPECT_FALSE(platform::FileExists(wav));
        }
    }

    // A file that cannot be read stays in the window until the user cancels; a file whose
    // conversion fails closes it with the engine's message. A stale conversion left from
    // before is opened in neither case.
    test::TempFolder folder;
    struct Failure {
        const char* name;
        const char* content; // nullptr: no such file
        const char* message;
        uint32_t flags;
    };
    const Failure failures[] = {
        {"missing.flac", nullptr, "File load error: ", platform::MB_ICONERROR},
        {"text.flac", "not audio", "Output file #0 does not contain any stream",
         platform::MB_ICONWARNING},
    };
    for (const Failure& failure : failures) {
        std::filesystem::copy_file(wave, wav, std::filesystem::copy_options::overwrite_existing);
        const std::string file = folder.File(failure.name);
        if (failure.content)
            std::ofstream(file) << failure.content;
        Messages.clear();
        platform::SetMessageBoxHandler([&](const platform::TMessageBoxRequest& request) {
            Messages.push_back(request);
            Soon([&] { window.Button1->click(); });
            return platform::IDOK;
        });
        Main().openaudiofile(file);
        ASSERT_EQ(Messages.size(), 1u) << failure.name;
        EXPECT_EQ(Messages[0].Text.rfind(failure.message, 0), 0u) << Messages[0].Text;
        EXPECT_EQ(Messages[0].Flags, failure.flags) << failure.name;
        unchanged(failure.name);
        EXPECT_FALSE(platform::FileExists(wav)) << failure.name;
    }
}

TEST_F(AudioPageTest, SavingTheRangeDirectlyAndThroughTheConversionWindow) {
    const std::string wave = test::MediaFixture(kFiveSecondWave);
    Main().openaudiofile(wave);
    test::TempFolder folder;

    // The whole audio, then a range, each road once: the editor's own type and a converted one.
    struct Case {
        const char* name;
        int32_t begin, end;
        int64_t durationMs;
        const char* codec;
    };
    const Case cases[] = {
        {"whole.wav", 0, 5000, 5000, "pcm_s16le"},
        {"range.wav", 1000, 3000, 2000, "pcm_s16le"},
        {"range.flac", 1000, 3000, 2000, "flac"},
        {"whole.flac", 0, 5000, 5000, "flac"},
    };
    for (const Case& c : cases) {
        Begin().SetValue(c.begin);
        End().SetValue(c.end);
        const platform::TFileDialogRequest asked = SaveAs(folder.File(c.name));
        ASSERT_FALSE(asked.Filters.empty());
        EXPECT_EQ(asked.Filters[0].rfind("*.WAV (", 0), 0u) << asked.Filters[0];
        const app::SourceInfo saved = Probe(folder.File(c.name));
        EXPECT_EQ(saved.Audio.CodecName.rfind(std::string(c.codec) + "(", 0), 0u)
            << c.name << ": " << saved.Audio.CodecName;
        EXPECT_EQ(saved.Audio.Channels, 2) << c.name;
        EXPECT_NEAR(saved.File.Duration, c.durationMs * 1000, 30000) << c.name;
        EXPECT_FALSE(app::Windows().savenewaudio->isVisible());
    }
    EXPECT_TRUE(Messages.empty()) << Messages.front().Text;
    // Nothing but the targets is left in their folder.
    EXPECT_EQ(FolderNames(folder.Path()),
              (std::vector<std::string>{"range.flac", "range.wav", "whole.flac", "whole.wav"}));
}

TEST_F(AudioPageTest, AStoppedEditorSaveWritesNothing) {
    platform::TTimer::ManualTimers timers;
    test::TempFolder folder;
    Main().openaudiofile(test::MediaFixture(kFiveSecondWave));
    platform::SetMessageBoxHandler([&](const platform::TMessageBoxRequest& request) {
        Messages.push_back(request);
        return platform::IDYES;
    });
    // The user cancels the editor's save in the processing window, on either road.
    for (const char* name : {"keep.wav", "keep.flac"}) {
        const std::string existing = folder.File(name);
        std::ofstream(existing) << "the user's file";
        app::Windows().Processing->Button1->click();
        SaveAs(existing);
        EXPECT_TRUE(Editor().LastOperationStopped()) << name;
        EXPECT_EQ(ReadFile(existing), "the user's file") << name;
        EXPECT_FALSE(app::Windows().savenewaudio->isVisible());
        timers.Advance(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(FolderNames(folder.Path()), (std::vector<std::string>{"keep.flac", "keep.wav"}));
}

TEST_F(AudioPageTest, SaveRequestsThatEndEarly) {
    test::TempFolder folder;
    const std::string wave = folder.File("take.wav");
    std::filesystem::copy_file(test::MediaFixture(kFiveSecondWave), wave);

    // Nothing loaded yet.
    Main().BitBtn12->click();
    Main().openaudiofile(wave);
    // The source itself is refused; an existing file is replaced only after a Yes.
    SaveAs(wave);
    const std::string existing = folder.File("keep.flac");
    std::ofstream(existing) << "the user's file";
    platform::SetMessageBoxHandler([&](const platform::TMessageBoxRequest& request) {
        Messages.push_back(request);
        return platform::IDNO;
    });
    SaveAs(existing);

    const std::vector<std::string> expected = {
        "Please load an audio file!", "The target file name is as same as source file",
        existing + " already exists. Do you want to replace it?"};
    EXPECT_EQ(MessageTexts(), expected);
    EXPECT_EQ(Messages[0].Caption, "Error");
    EXPECT_EQ(Messages[1].Caption, "Error");
    EXPECT_EQ(Messages[2].Caption, "Confirm");
    EXPECT_EQ(Messages[2].Flags & platform::MB_YESNO, platform::MB_YESNO);
    EXPECT_EQ(ReadFile(existing), "the user's file");
}

TEST_F(AudioPageTest, ACancelledOrFailedSaveKeepsTheUsersFile) {
    test::TempFolder folder;
    Main().openaudiofile(test::MediaFixture(kFiveSecondWave));
    const std::string existing = folder.File("keep.flac");
    std::ofstream(existing) << "the user's file";
    app::Tsavenewaudio& window = *app::Windows().savenewaudio;

    // Yes to replacing; then Cancel right after the conversion started.
    platform::SetMessageBoxHandler([&](const platform::TMessageBoxRequest& request) {
        Messages.push_back(request);
        return platform::IDYES;
    });
    {
        platform::TTimer::ManualTimers timers;
        WhenShown(window, [&] {
            timers.Advance(std::chrono::milliseconds(1));
            window.Button1->click();
        });
        SaveAs(existing);
    }
    EXPECT_EQ(ReadFile(existing), "the user's file");
    EXPECT_EQ(FolderNames(folder.Path()), std::vector<std::string>{"keep.flac"});

    // A conversion that fails: a source that is not audio.
    const std::string notAudio = folder.File("not_audio.wav");
    std::ofstream(notAudio) << "not audio";
    Messages.clear();
    platform::SetMessageBoxHandler([&](const platform::TMessageBoxRequest& request) {
        Messages.push_back(request);
        Soon([&] { window.Button1->click(); });
        return platform::IDOK;
    });
    EXPECT_FALSE(window.Convert(notAudio, existing, " -y"));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Add source file error! "});
    EXPECT_EQ(ReadFile(existing), "the user's file");
    EXPECT_EQ(FolderNames(folder.Path()), (std::vector<std::string>{"keep.flac", "not_audio.wav"}));

    // A conversion that ends well having written no sample, into types whose empty file
    // cannot be read back.
    for (const char* name : {"keep.flac", "keep.mka"}) {
        SCOPED_TRACE(name);
        const std::string target = folder.File(name);
        std::ofstream(target) << "the user's file";
        Messages.clear();
        platform::SetMessageBoxHandler([&](const platform::TMessageBoxRequest& request) {
            Messages.push_back(request);
            return platform::IDOK;
        });
        EXPECT_FALSE(window.Convert(test::MediaFixture(kFiveSecondWave), target, " -y -t 0"));
        EXPECT_EQ(MessageTexts(),
                  std::vector<std::string>{"Cannot do convert, error: nothing was encoded (no "
                                           "frame and no sample), so " +
                                           target + " was not written."});
        EXPECT_EQ(ReadFile(target), "the user's file");
    }
    EXPECT_EQ(FolderNames(folder.Path()),
              (std::vector<std::string>{"keep.flac", "keep.mka", "not_audio.wav"}));
}

} // namespace
