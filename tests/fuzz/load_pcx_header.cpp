// Loads a PC Paintbrush image behind a stream header from the fuzz input through the I/O
// component: whatever length the header claims, the reader stays inside the stream, the stream
// is left inside it, and the load never raises.
#include "imaging/core/ielibrary.h"
#include "imaging/io/zazodedio.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialized = (imaging::IEInitialize(), true);
    (void)initialized;
    platform::TMemoryStream stream;
    stream.WriteBuffer(data, int64_t(size));
    stream.SetPosition(0);
    imaging::TZazodEdIO io;
    io.StreamHeaders = true;
    try {
        io.LoadFromStreamPCX(stream);
    } catch (...) {
        std::abort(); // bad data ends the load through Aborting only
    }
    if (stream.Position() < 0 || stream.Position() > stream.Size())
        std::abort();
    return 0;
}
