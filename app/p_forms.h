#pragma once

// The base of the program's small windows: a fixed client size, centred on the screen every
// time it shows, with the frame the window asks for.

#include <QDialog>
#include <string>

namespace app {

enum class TBorder {
    Dialog,        // dialog frame with a caption and the system menu's close box
    DialogNoIcons, // dialog frame without border icons
    None,          // no frame at all
};

class TForm : public QDialog {
public:
    TForm(const std::string& caption, int clientWidth, int clientHeight, TBorder border,
          bool stayOnTop = false);

protected:
    void showEvent(QShowEvent* event) override;
};

// Moves window so that its frame is centred on the screen that holds it.
void CentreOnScreen(QWidget& window);

} // namespace app
