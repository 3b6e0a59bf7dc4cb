#pragma once

// What the two audio conversion windows share: a modal window with a gauge and Cancel that runs
// one conversion task on an encoder of its own. Showing the window arms Timer1, which starts the
// conversion once the window is on the screen; the task's final report arms Timer2, which
// closes the window. Cancel stops the task, waits for its final report and closes the window.
//
// A conversion counts as done well only when its task ran to its end without an exception
// and the user did not cancel; the windows act on nothing else.

#include "app/p_forms.h"
#include "engine/FFEncode.h"

class QProgressBar;
class QPushButton;

namespace platform {
class TTimer;
}

namespace app {

class TAudioConversionWindow : public TForm {
public:
    ~TAudioConversionWindow() override;

    QProgressBar* Gauge1;
    QPushButton* Button1; // "Cancel"
    platform::TTimer* Timer1;
    platform::TTimer* Timer2;
    // Its libraries are loaded when the window is created ("load DLL error!" when they load
    // from no folder; the program goes on).
    engine::TFFEncoder FFconvert;

protected:
    TAudioConversionWindow(int clientWidth, int clientHeight);

    // Shows the window modally until the conversion ends or the user cancels.
    void RunModal();
    // Timer1: builds the task and starts it with Start(), or tells the user why it cannot.
    virtual void StartConversion() = 0;
    // The final report, on the GUI thread: succeeded tells whether the conversion was done well.
    virtual void ConversionEnded(bool succeeded) = 0;
    // Timer2, after the window closed following a final report.
    virtual void AfterClose(bool succeeded);
    // Each progress report of the task, the final one (FileIndex -1) included, on the GUI
    // thread after the gauge took it.
    virtual void Reported(const engine::TProgressInfo& info);

    // Starts FFconvert's one task in the background at normal priority.
    void Start();
    // Clears FFconvert's tasks when it has any.
    void ClearTasks();
    // A message box with the error icon.
    static void ShowError(const std::string& text, const std::string& caption);

    void reject() override; // Cancel, the button or Escape

private:
    void Progress(const engine::TProgressInfo& info);
    void Terminate(const engine::TTerminateInfo& info);

    bool fRunning = false;   // from Start() until the final report was handled
    bool fCancelled = false; // the user cancelled this conversion
    bool fFailed = false;    // a task ended stopped or with an exception
    bool fSucceeded = false; // what the final report found, for Timer2
};

} // namespace app
