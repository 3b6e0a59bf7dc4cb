// Loads a frame of a GIF from the fuzz input through the I/O component, which composes every
// frame up to it on the logical screen: frames placed anywhere, of any size and disposal, never
// make it read or write outside its canvas, and the load never raises.
#include "FuzzInput.h"

#include "imaging/core/ielibrary.h"
#include "imaging/io/zazodedio.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialized = (imaging::IEInitialize(), true);
    (void)initialized;
    fuzz::FuzzInput input(data, size);
    const auto options = input.Take<uint8_t>();
    platform::TMemoryStream stream;
    stream.WriteBuffer(input.Rest(), int64_t(input.RestSize()));
    stream.SetPosition(0);
    imaging::TZazodEdIO io;
    io.Params().GIFImageIndex = options & 15;
    io.SetNativePixelFormat(options & 16);
    try {
        io.LoadFromStreamGIF(stream);
    } catch (...) {
        std::abort(); // bad data ends the load through Aborting only
    }
    imaging::TIEBitmap& image = *io.IEBitmap();
    if (image.HasAlphaChannel() && (image.EnsureAlphaChannel()->Width() != image.Width() ||
                                    image.EnsureAlphaChannel()->Height() != image.Height()))
        std::abort();
    return 0;
}
