#pragma once

#include "platform/gui/Color.h"

#include <functional>

namespace platform {

// Lets the user pick a colour, starting from Color: true with Color set to the choice, false
// (Color unchanged) when the user cancelled. Modal; GUI thread only.
bool ChooseColor(TColor& Color);

// What ChooseColor shows: gets the starting colour, answers whether one was chosen and which.
using TColorDialogRunner = std::function<bool(TColor& Color)>;
// Replaces the dialog shown (tests pick a colour without a window); answers the runner it
// replaced. An empty runner puts Qt's colour dialog back.
TColorDialogRunner SetColorDialogRunner(TColorDialogRunner Runner);

} // namespace platform
