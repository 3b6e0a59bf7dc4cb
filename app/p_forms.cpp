/*
 * Gives dialogs a fixed size and a frame chosen by TBorder. FlagsOf turns the border kind into
 * window flags for the constructor, and showEvent centres the window at each showing, so one the
 * user has moved starts from the centre again.
 */
#include "app/p_forms.h"

#include <QScreen>

namespace app {

namespace {

Qt::WindowFlags FlagsOf(TBorder border, bool stayOnTop) {
    Qt::WindowFlags flags = Qt::Dialog;
    switch (border) {
    case TBorder::Dialog:
        // CustomizeWindowHint drops the default title bar hints, so the wanted ones must be named.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        break;
    case TBorder::DialogNoIcons:
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        break;
    case TBorder::None:
        flags |= Qt::FramelessWindowHint;
        break;
    }
    if (stayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

} // namespace

TForm::TForm(const std::string& caption, int clientWidth, int clientHeight, TBorder border,
             bool stayOnTop)
    : QDialog(nullptr, FlagsOf(border, stayOnTop)) {
    setWindowTitle(QString::fromStdString(caption));
    setFixedSize(clientWidth, clientHeight);
    // Only the main window's closing ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
}

void TForm::showEvent(QShowEvent* event) {
    CentreOnScreen(*this);
    QDialog::showEvent(event);
}

void CentreOnScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen)
        return;
    // The frame rectangle includes the title bar and borders, and move also places the frame, so
    // the two agree.
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

} // namespace app
