/*
 * Runs the modal font and colour choosers through two replaceable runners, which start out as the
 * Qt dialogs. A runner takes only the value to edit, so the parent widget travels beside it in a
 * file-level variable that is set just for the duration of the call. The value is written only
 * after the user accepts.
 */
#include "platform/gui/ChooseDialogs.h"

#include <QColorDialog>
#include <QFontDialog>
#include <cmath>

namespace platform {
namespace {

QWidget* gParent = nullptr;

bool QtFontDialog(TFont& Font) {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, Font.ToQFont(), gParent);
    if (!ok)
        return false;
    Font.Name = chosen.family().toStdString();
    // A font sized in points reports a pixel size of -1, so its height is converted at 96 dots per
    // inch: 12 points give 12 * 96 / 72 = 16, stored as -16.
    Font.Height = chosen.pixelSize() > 0 ? -chosen.pixelSize()
                                         : -int(std::lround(chosen.pointSizeF() * 96.0 / 72.0));
    TFontStyles style;
    if (chosen.bold())
        style.Include(fsBold);
    if (chosen.italic())
        style.Include(fsItalic);
    if (chosen.underline())
        style.Include(fsUnderline);
    if (chosen.strikeOut())
        style.Include(fsStrikeOut);
    Font.Style = style;
    return true;
}

bool QtColorDialog(TColor& Color) {
    // A system colour is resolved first, so accepting it unchanged still stores a plain RGB value.
    const TColor rgb = ColorToRGB(Color);
    const QColor chosen =
        QColorDialog::getColor(QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF), gParent);
    if (!chosen.isValid())
        return false;
    Color = RGB(uint8_t(chosen.red()), uint8_t(chosen.green()), uint8_t(chosen.blue()));
    return true;
}

TFontDialogRunner fontRunner = QtFontDialog;
TColorDialogRunner colorRunner = QtColorDialog;

template <typename Runner, typename Value>
bool RunOver(const Runner& run, Value& value, QWidget* Parent) {
    gParent = Parent;
    const bool chosen = run(value);
    // Cleared so that no pointer to the widget outlives the call.
    gParent = nullptr;
    return chosen;
}

} // namespace

bool ExecuteFontDialog(TFont& Font, QWidget* Parent) {
    return RunOver(fontRunner, Font, Parent);
}

bool ExecuteColorDialog(TColor& Color, QWidget* Parent) {
    return RunOver(colorRunner, Color, Parent);
}

TFontDialogRunner SetFontDialogRunner(TFontDialogRunner Runner) {
    TFontDialogRunner previous = std::move(fontRunner);
    fontRunner = Runner ? std::move(Runner) : QtFontDialog;
    return previous;
}

TColorDialogRunner SetColorDialogRunner(TColorDialogRunner Runner) {
    TColorDialogRunner previous = std::move(colorRunner);
    colorRunner = Runner ? std::move(Runner) : QtColorDialog;
    return previous;
}

} // namespace platform
