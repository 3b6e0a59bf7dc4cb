#pragma once

#include "platform/gui/Color.h"
#include "platform/gui/Font.h"

#include <functional>

class QWidget;

// The system's font and colour choosers, behind runners that tests replace.
namespace platform {

// Fills Font's face, height and style from the user's choice; colour and escapement stay.
// Answers False, Font unchanged, when the user cancels.
using TFontDialogRunner = std::function<bool(TFont& Font)>;
// Sets Color (0x00BBGGRR) to the user's choice; False, Color unchanged, on cancel.
using TColorDialogRunner = std::function<bool(TColor& Color)>;

// Run modally over Parent (may be nullptr). GUI thread only.
bool ExecuteFontDialog(TFont& Font, QWidget* Parent);
bool ExecuteColorDialog(TColor& Color, QWidget* Parent);
// Replace the dialogs shown; answer the runner replaced. An empty runner puts Qt's dialog back.
TFontDialogRunner SetFontDialogRunner(TFontDialogRunner Runner);
TColorDialogRunner SetColorDialogRunner(TColorDialogRunner Runner);

} // namespace platform
