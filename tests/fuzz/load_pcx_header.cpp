// Loads a PC Paintbrush image behind a stream header from the fuzz input through the I/O
// component: whatever length the header claims, the reader stays inside the stream, the stream
// is left inside it, and the load never raises.
#include "FuzzInput.h"

#include "imaging/core/ielibrary.h"
#include "imaging/io/zazodedio.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialized = (imaging::IEInitialize(), true);
    (void)initialized;
    fuzz::FuzzInput input(data, size);
    // Images the size of a photograph and beyond only take time: left out (the PCX window
    // follows the 12-byte header, or the older 4-byte one).
    for (const size_t at : {size_t(12), size_t(4)})
        if (input.RestSize() >= at + 12) {
            const uint8_t* pcx = input.Rest() + at;
            const int64_t width = int64_t(platform::GetLE<uint16_t>(pcx + 8)) -
                                  platform::GetLE<uint16_t>(pcx + 4) + 1;
            const int64_t height = int64_t(platform::GetLE<uint16_t>(pcx + 10)) -
                                   platform::GetLE<uint16_t>(pcx + 6) + 1;
            if (std::abs(width) * std::abs(height) > (1 << 20))
                return 0;
        }
    platform::TMemoryStream stream;
    stream.WriteBuffer(input.Rest(), int64_t(input.RestSize()));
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
