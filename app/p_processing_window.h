#pragma once

// What the two processing windows share: the progress of a waveform editor's long block
// operation with a Cancel button. The editor's OnBlockOperation handler calls
// BlockOperation; Cancel sets the window's cancel flag, and the next progress report then
// stops the editor. A timer closes the window and clears the flag as soon as the editor is
// idle again (its state 2 or less).

#include "app/p_forms.h"

class QProgressBar;
class QPushButton;

namespace audioeditor {
class TAudioEditor2;
}
namespace platform {
class TTimer;
}

namespace app {

class TProcessingWindow : public TForm {
public:
    // For the editor's OnBlockOperation on the GUI thread: with the cancel flag set, stops the
    // editor and nothing else; otherwise processes pending events, shows the window without
    // waiting and sets the bar to percent.
    void BlockOperation(int percent);
    // The cancel flag.
    bool CancelRequested() const { return fCancel; }

    QProgressBar* ProgressBar1;
    QPushButton* Button1; // "Cancel"
    platform::TTimer* Timer1;

protected:
    // The editor outlives the window.
    TProcessingWindow(audioeditor::TAudioEditor2& editor, int clientWidth, int clientHeight,
                      bool stayOnTop);

    void showEvent(QShowEvent* event) override;

private:
    void CancelClick();
    void PollEditor();
    // The timer watches the editor while there is something to undo: the window shown or
    // the flag set.
    void UpdateTimer();

    audioeditor::TAudioEditor2& fEditor;
    bool fCancel = false;
};

} // namespace app
