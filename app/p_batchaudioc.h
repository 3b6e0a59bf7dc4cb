#pragma once

// The modal progress window of the main window's engine jobs (prepare pass, mux pass, cut
// jobs): a caption, a bar and Cancel.

#include "app/p_forms.h"

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace app {

class Tbatchaudioc : public TForm {
public:
    Tbatchaudioc();

    // Sets the caption, puts the bar at 0, enables Cancel and shows the window modally; returns
    // when the job's end closes it (CloseJob) or the user cancels.
    void ShowJob(const std::string& caption);
    void SetProgress(int percent);
    // Closes the window after the job's final report.
    void CloseJob();

    // Cancel (the button or Escape): stops the running job, then the window closes.
    std::function<void()> OnCancel;

    QLabel* Label1;
    QProgressBar* progresstotal;
    QPushButton* Button1; // "Cancel"

protected:
    void reject() override;
};

} // namespace app
