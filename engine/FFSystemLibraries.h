#pragma once

#include "engine/FFLoad.h"
#include "platform/rtl/Exception.h"

namespace engine {

// Loads every media library from the system's search path (no library folder), so that any
// part of the program, or a test of any layer, can call through the slots of FFEntries.h.
// Raises platform::Exception with the loader's error text when the set cannot be loaded.
inline void FFLoadSystemLibraries() {
    TFFLoader& loader = FFLoader();
    loader.SetLibraryPath("");
    if (!loader.LoadLibraries(FF_ALL_LIBRARIES))
        throw platform::Exception(loader.GetLastError());
}

} // namespace engine
