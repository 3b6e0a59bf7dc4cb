/*
 * Drives the small windows around the main window by setting sliders and clicking buttons in code,
 * then checks the effect on the editor or the running job. The amplify dialogs are judged by the
 * peak of files saved before and after. The processing window is fed by the editor's progress
 * reports and closed by a timer once the editor is idle. The job window blocks inside ShowJob, so
 * whatever acts on it has to be scheduled beforehand.
 */
#include "MainWindowFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <cmath>

#include "app/p_about.h"
#include "app/p_batchaudioc.h"
#include "app/p_effects.h"
#include "app/p_processing.h"
#include "app/p_processing2.h"
#include "app/p_s_amplify_plus.h"
#include "app/p_s_amplify_reduce.h"
#include "app/p_showdragaudio.h"
#include "app/p_showdragvideo.h"
#include "audioeditor/AudioEditor2.h"
#include "audioeditor/AudioFileReader.h"
#include "controls/RXSlider.h"
#include "platform/gui/Timer.h"
#include "support/TestSupport.h"

// The progress windows and the amplify dialogs, on the main window's editor.

namespace {

using test::MainWindowTest;

// Returns the largest distance from zero over all samples, or 0 for a buffer without samples.
// Widening to int lets -32768 count as 32768, which int16_t cannot hold.
int Peak(const std::string& file) {
    const audioeditor::TPcmBuffer audio = audioeditor::ReadAudioFile(file, {}, {});
    int peak = 0;
    for (const int16_t sample : audio.Samples)
        peak = std::max(peak, std::abs(int(sample)));
    return peak;
}

} // namespace

TEST_F(MainWindowTest, SmallWindowsWithTheirCaptionsAndSizes) {
    const app::TWindowSet& w = app::Windows();
    struct Case {
        QWidget* window;
        const char* caption;
        // Compared with QWidget::size(), which leaves out the window frame.
        QSize client;
        bool onTop;
    };
    const Case cases[] = {
        {w.about, "About", {337, 131}, false},
        {w.batchaudioc, "", {347, 89}, false},
        {w.processing2, "Processing...", {295, 66}, false},
        {w.showdragvideo, "", {237, 40}, false},
        {w.showdragaudio, "", {240, 40}, false},
        {w.s_amplify_plus, "Option of Amplify +", {254, 110}, true},
        {w.s_amplify_reduce, "Option of Amplify -", {256, 111}, true},
        {w.Processing, "Processing...", {306, 68}, true},
        {w.effects, "Transform", {550, 391}, false},
    };
    for (const Case& c : cases) {
        // ASSERT ends the test here on a null window, before the checks below dereference it.
        ASSERT_NE(c.window, nullptr) << c.caption;
        EXPECT_EQ(c.window->windowTitle().toStdString(), c.caption);
        EXPECT_EQ(c.window->size(), c.client) << c.caption;
        EXPECT_EQ(c.window->windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.onTop) << c.caption;
        EXPECT_FALSE(c.window->isVisible()) << c.caption;
    }
    // The transform window's choices start unchecked.
    for (const QCheckBox* box : {w.effects->ck_hflip, w.effects->ck_vflip, w.effects->ck_transpose1,
                                 w.effects->ck_transpose2})
        EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
}

TEST_F(MainWindowTest, AmplifyDialogs) {
    app::TAmplifyDialog& plus = *app::Windows().s_amplify_plus;
    app::TAmplifyDialog& reduce = *app::Windows().s_amplify_reduce;
    EXPECT_EQ(plus.windowTitle(), "Option of Amplify +");
    EXPECT_EQ(reduce.windowTitle(), "Option of Amplify -");
    struct Case {
        // A reference, so each row moves the slider of the real dialog and leaves it there for the
        // steps that follow.
        app::TAmplifyDialog& dialog;
        int value;
        float percent;
    };
    // The slider holds the change, and AmplifyPercent the resulting level: plus 50 is 100 + 50 =
    // 150, reduce 50 is 100 - 50 = 50. Reduce 100 therefore means silence, and plus 0 leaves the
    // sound as it is.
    const Case cases[] = {{plus, 50, 150}, {reduce, 50, 50}, {reduce, 100, 0}, {plus, 0, 100}};
    for (const Case& c : cases) {
        c.dialog.trackbar->SetValue(c.value);
        EXPECT_EQ(c.dialog.Label1->text().toInt(), c.value);
        EXPECT_EQ(c.dialog.AmplifyPercent(), c.percent);
    }
    // The last row left this slider at 0, so the click has to move it. The 50 it restores is also
    // the 150 percent that OK applies below.
    plus.ButtonDefault->click();
    EXPECT_EQ(plus.trackbar->Value(), 50);

    // OK amplifies the editor's selection: the whole tone by 150 percent, then to silence.
    test::TempFolder folder;
    Main().openaudiofile(test::MediaFixture(test::kWave));
    const std::string before = folder.File("before.wav");
    Main().AudioEditor1->SaveFile(before, 0);
    plus.show();
    plus.ButtonOK->click();
    EXPECT_FALSE(plus.isVisible());
    const std::string louder = folder.File("louder.wav");
    Main().AudioEditor1->SaveFile(louder, 0);
    // Samples stop at the 16-bit limit: a peak of 10000 should become 15000, but 30000 would reach
    // 45000 and is held at 32767. The tolerance of 2 leaves room for rounding.
    EXPECT_NEAR(Peak(louder), std::min(32767.0, Peak(before) * 1.5), 2);

    // This works on the sound already made louder. At 0 percent the earlier level does not matter,
    // and every sample must end as 0.
    reduce.trackbar->SetValue(100);
    reduce.ButtonOK->click();
    const std::string silent = folder.File("silent.wav");
    Main().AudioEditor1->SaveFile(silent, 0);
    EXPECT_EQ(Peak(silent), 0);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(MainWindowTest, ProcessingWindowFollowsTheEditor) {
    // Timers advance by hand in this test, so the window closes at a known step and not after a
    // real delay.
    platform::TTimer::ManualTimers timers;
    app::TProcessing& processing = *app::Windows().Processing;
    EXPECT_EQ(processing.windowTitle(), "Processing...");

    processing.BlockOperation(40);
    EXPECT_TRUE(processing.isVisible());
    EXPECT_EQ(processing.ProgressBar1->value(), 40);
    // The editor is idle: the next tick closes the window.
    timers.Advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(processing.isVisible());

    // Cancel during a block operation stops the editor at its next report.
    Main().openaudiofile(test::MediaFixture(test::kWave));
    audioeditor::TAudioEditor2& editor = *Main().AudioEditor1;
    std::vector<int> reports;
    // The report is passed on before the click, so the first one shows the window and the second
    // is the first to meet the cancel request. That is why exactly two reports are expected.
    editor.OnBlockOperation = [&](audioeditor::TAudioEditor2*, int percent) {
        reports.push_back(percent);
        processing.BlockOperation(percent);
        if (reports.size() == 1)
            processing.Button1->click();
    };
    editor.Amplify(200);
    EXPECT_TRUE(editor.LastOperationStopped());
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_FALSE(processing.isVisible());
    // The request outlives the hidden window until a timer tick finds the editor idle. Without
    // that reset, the next operation would start out cancelled.
    EXPECT_TRUE(processing.CancelRequested());
    // Once the editor is idle the flag is cleared, and a new operation shows the window again.
    timers.Advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(processing.CancelRequested());
    processing.BlockOperation(10);
    EXPECT_TRUE(processing.isVisible());
}

TEST_F(MainWindowTest, JobProgressWindow) {
    app::Tbatchaudioc& progress = *app::Windows().batchaudioc;
    // Queued before ShowJob because that call returns only when the window closes. The lambda runs
    // from the event loop inside it, and CloseJob is what lets it return.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(progress.isVisible());
        EXPECT_EQ(progress.Label1->text(), "Mux......");
        progress.SetProgress(30);
        EXPECT_EQ(progress.progresstotal->value(), 30);
        progress.CloseJob();
    });
    progress.ShowJob("Mux......");
    EXPECT_FALSE(progress.isVisible());
    // CloseJob is the normal end and leaves the flag unset, whereas the Cancel button below must
    // set it.
    EXPECT_FALSE(Main().jobcancelled);

    // Cancel stops the encoder of the running job.
    Main().runningjob = app::MainJob::Cut;
    QTimer::singleShot(0, [&] {
        // The first job left the bar at 30, so ShowJob must have reset it.
        EXPECT_EQ(progress.progresstotal->value(), 0);
        progress.Button1->click();
    });
    progress.ShowJob("Extract......");
    EXPECT_FALSE(progress.isVisible());
    EXPECT_TRUE(Main().jobcancelled);
}

// The final report may arrive while Cancel waits for the stopped job; it must find the job
// cancelled already, or it would arm the next step. Reports delivered on the worker make it
// arrive inside the wait every time.
TEST_F(MainWindowTest, CancelMarksTheJobBeforeStoppingIt) {
    test::TempFolder folder;
    engine::TFFEncoder& encoder = Main().FFvideo;
    engine::TInputOptions input;
    input.Options = " -re"; // at the native rate the 10-second job runs until it is cancelled
    ASSERT_GE(encoder.AddTask(test::MediaFixture(test::RedThenBlue(false)), &input), 0)
        << encoder.LastErrMsg;
    engine::TOutputOptions output;
    output.Options = " -y";
    ASSERT_GE(encoder.SetOutput(0, folder.File("cut.avi"), &output), 0) << encoder.LastErrMsg;
    encoder.TriggerEventInMainThread = false;
    // Atomic because the handler writes them on the worker thread while the test reads them on the
    // main thread.
    std::atomic<int> finalReports{0};
    std::atomic<bool> cancelledAtTheEnd{false};
    encoder.OnTerminate = [&](engine::TObject*, const engine::TTerminateInfo& info) {
        // A negative index marks the report for the whole run, so reports of single tasks are not
        // counted.
        if (info.TaskIndex < 0) {
            cancelledAtTheEnd = Main().jobcancelled;
            ++finalReports;
        }
    };

    encoder.StartTask(5);
    Main().runningjob = app::MainJob::Cut;
    // Cleared first, so that a true value seen by the handler can only come from Cancel.
    Main().jobcancelled = false;
    // Fires inside ShowJob's event loop after 300 ms, long before the 10-second job could finish
    // by itself.
    QTimer::singleShot(300, [&] { app::Windows().batchaudioc->Button1->click(); });
    app::Windows().batchaudioc->ShowJob("Extract......");
    // The count must already be 1 when ShowJob returns, which shows that Cancel waited for the
    // encoder to end.
    EXPECT_EQ(finalReports, 1);
    EXPECT_TRUE(cancelledAtTheEnd);
    EXPECT_TRUE(Main().jobcancelled);
}
