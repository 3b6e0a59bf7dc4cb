/*
 * Runs one background encoder task behind a modal window, with two timers handing control between
 * the event loop and the conversion. RunModal arms Timer1 before it enters exec, so the derived
 * StartConversion runs inside the modal loop and calls Start once its task is ready. Encoder
 * reports then reach Progress and Terminate, which work out the result from fRunning, fCancelled
 * and fFailed. An uncancelled run closes through Timer2 and AfterClose, while reject stops the
 * task and pumps events until Terminate has cleared fRunning.
 */
#include "app/p_audioconversion.h"

#include "app/p_jobs.h"
#include "app/p_main_engine.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Timer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>

namespace app {

TAudioConversionWindow::TAudioConversionWindow(int clientWidth, int clientHeight)
    : TForm("", clientWidth, clientHeight, TBorder::DialogNoIcons) {
    Gauge1 = new QProgressBar(this);
    Gauge1->setRange(0, 100);
    Gauge1->setGeometry((clientWidth - 330) / 2, 10, 330, 19);
    Gauge1->setStyleSheet(
        QStringLiteral("QProgressBar::chunk { background-color: rgb(0, 160, 0); }"));
    Button1 = new QPushButton(QStringLiteral("Cancel"), this);
    Button1->setGeometry((clientWidth - 75) / 2, clientHeight - 34, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &TAudioConversionWindow::reject);

    Timer1 = new platform::TTimer(this);
    Timer2 = new platform::TTimer(this);
    // Both timers are one-shots: each handler disables its timer first, so an event loop nested in
    // the handler cannot fire it again.
    for (platform::TTimer* timer : {Timer1, Timer2}) {
        timer->SetEnabled(false);
        timer->SetInterval(1);
    }
    Timer1->OnTimer = [this](platform::TTimer& timer) {
        timer.SetEnabled(false);
        StartConversion();
    };
    Timer2->OnTimer = [this](platform::TTimer& timer) {
        timer.SetEnabled(false);
        // The window is hidden before AfterClose runs, but exec has not returned yet, so
        // AfterClose finishes before RunModal does.
        done(QDialog::Accepted);
        AfterClose(fSucceeded);
    };

    FFconvert.OnProgress = [this](engine::TObject*, engine::TProgressInfo* info) {
        Progress(*info);
    };
    FFconvert.OnTerminate = [this](engine::TObject*, const engine::TTerminateInfo& info) {
        Terminate(info);
    };
    if (!LoadEngineLibraries(FFconvert))
        ShowError("load DLL error!", "");
}

TAudioConversionWindow::~TAudioConversionWindow() {
    // The handlers capture this, and FFconvert is destroyed only after this body, so a report made
    // during its destruction must find no handler.
    FFconvert.OnProgress = nullptr;
    FFconvert.OnTerminate = nullptr;
}

void TAudioConversionWindow::AfterClose(bool) {}

void TAudioConversionWindow::Reported(const engine::TProgressInfo&) {}

void TAudioConversionWindow::ShowError(const std::string& text, const std::string& caption) {
    platform::MessageBox(text, caption, platform::MB_ICONERROR);
}

void TAudioConversionWindow::RunModal() {
    Gauge1->setValue(0);
    Timer1->SetEnabled(true);
    exec();
}

void TAudioConversionWindow::ClearTasks() {
    if (FFconvert.GetTaskCount() > 0)
        FFconvert.ClearTasks();
}

void TAudioConversionWindow::Start() {
    fCancelled = false;
    fFailed = false;
    FFconvert.ThreadPriority = platform::tpNormal;
    FFconvert.StartTask(1);
    fRunning = true;
}

void TAudioConversionWindow::Progress(const engine::TProgressInfo& info) {
    // Without a known total duration there is no percentage, and the gauge keeps its last value.
    if (const std::optional<int> percent = TaskPercent(info.CurrentDuration, info.TotalDuration))
        Gauge1->setValue(*percent);
    Reported(info);
}

void TAudioConversionWindow::Terminate(const engine::TTerminateInfo& info) {
    if (info.ExceptionRaised) {
        fFailed = true;
        platform::MessageBox(info.ExceptionMsg,
                             QApplication::applicationDisplayName().toStdString(),
                             platform::MB_ICONWARNING);
    }
    // An index of 0 or more reports on a single task and can only record a failure; a negative
    // index is the final report and goes on below.
    if (info.TaskIndex >= 0) {
        if (!info.Finished)
            fFailed = true;
        return;
    }
    // A final report with no run in progress is dropped, so ConversionEnded is not called twice
    // for one run.
    if (!fRunning)
        return;
    fRunning = false;
    // The task lets go of its files before the windows act on them.
    try {
        ClearTasks();
    } catch (const std::exception& e) {
        platform::HandleException(e);
    }
    fSucceeded = !fCancelled && !fFailed;
    ConversionEnded(fSucceeded);
    // After a cancel, reject is waiting for fRunning to clear and closes the window itself.
    if (!fCancelled)
        Timer2->SetEnabled(true);
}

void TAudioConversionWindow::reject() {
    // Set before Stop, so that the final report counts this run as cancelled. Turning Timer2 off
    // covers a cancel that falls between the final report and the timer: the wait below is skipped
    // and AfterClose is not called.
    fCancelled = true;
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
    FFconvert.Stop(true);
    // The final report is on its way to this thread: take it before the window closes, so
    // that it ends this conversion and no later one.
    while (fRunning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QDialog::reject();
}

} // namespace app
