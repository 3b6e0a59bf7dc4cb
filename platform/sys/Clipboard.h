#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Registers a clipboard format by name and answers its identifier: the same non-zero number for
// the same name (ASCII case ignored) for the life of the process, a new one for a new name.
// Only the table of names is kept; the system clipboard is not touched. Any thread.
uint32_t RegisterClipboardFormatA(std::string_view Name);

} // namespace platform
