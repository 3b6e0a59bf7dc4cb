/*
 * Lets the user pick a colour through a replaceable runner, by default Qt's dialog over the active
 * window. Cancelling yields an invalid colour, which leaves the caller's value untouched.
 */
#include "platform/gui/ColorDialog.h"

#include <QApplication>
#include <QColorDialog>

#include <utility>

namespace platform {

namespace {

bool QtColorDialog(TColor& Color) {
    const QColor chosen = QColorDialog::getColor(ToQColor(Color), QApplication::activeWindow());
    if (!chosen.isValid())
        return false;
    // Red goes in the low byte: red 255, green 128, blue 0 gives 0x0080FF.
    Color = TColor(chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16));
    return true;
}

TColorDialogRunner colorDialogRunner = QtColorDialog;

} // namespace

bool ChooseColor(TColor& Color) {
    return colorDialogRunner(Color);
}

TColorDialogRunner SetColorDialogRunner(TColorDialogRunner Runner) {
    TColorDialogRunner previous = std::move(colorDialogRunner);
    colorDialogRunner = Runner ? std::move(Runner) : QtColorDialog;
    return previous;
}

} // namespace platform
