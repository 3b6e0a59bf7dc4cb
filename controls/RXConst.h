#pragma once

// The two extra screen cursors of the controls and the "not yet implemented" text.

#include "platform/gui/Cursors.h"

namespace controls {

// A pointing hand (the slider shows it over its thumb) and a drag cursor.
using platform::crRxDrag;
using platform::crRxHand;

inline constexpr const char* SNotImplemented = "Function not yet implemented";

// Installs the two cursors under their ids; only the first call does anything.
void InstallRxCursors();

} // namespace controls
