/*
 * Shows how far an editor's block operation has come and lets the user cancel it. Progress reports
 * drive the window while the operation runs, and a timer tidies up after it. The two meet in
 * fCancel, which the Cancel button sets, the next report acts on and the timer clears.
 */
#include "app/p_processing_window.h"

#include "audioeditor/AudioEditor2.h"
#include "platform/gui/Guard.h"
#include "platform/gui/Timer.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>

namespace app {

TProcessingWindow::TProcessingWindow(audioeditor::TAudioEditor2& editor, int clientWidth,
                                     int clientHeight, bool stayOnTop)
    : TForm("Processing...", clientWidth, clientHeight, TBorder::Dialog, stayOnTop),
      fEditor(editor) {
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(10, 10, clientWidth - 20, 18);
    Button1 = new QPushButton(QStringLiteral("Cancel"), this);
    Button1->setGeometry((clientWidth - 75) / 2, clientHeight - 32, 75, 25);
    connect(Button1, &QPushButton::clicked, this, platform::Guarded([this] { CancelClick(); }));

    Timer1 = new platform::TTimer(this);
    Timer1->SetInterval(1);
    Timer1->OnTimer = [this](platform::TTimer&) { PollEditor(); };
    UpdateTimer();
}

void TProcessingWindow::BlockOperation(int percent) {
    if (fCancel) {
        fEditor.Stop();
        return;
    }
    // The operation reports from the GUI thread, so without this call a click on Cancel would wait
    // until the operation was over.
    QCoreApplication::processEvents();
    show();
    ProgressBar1->setValue(percent);
}

void TProcessingWindow::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    UpdateTimer();
}

void TProcessingWindow::CancelClick() {
    // Set before UpdateTimer, so the timer keeps running although the window is now hidden;
    // otherwise nothing would clear the flag.
    fCancel = true;
    close();
    UpdateTimer();
}

void TProcessingWindow::PollEditor() {
    if (fEditor.EditorState() <= audioeditor::esPlaying) {
        close();
        // A flag left set would stop the next operation at its first report.
        fCancel = false;
    }
    UpdateTimer();
}

void TProcessingWindow::UpdateTimer() {
    Timer1->SetEnabled(isVisible() || fCancel);
}

} // namespace app
