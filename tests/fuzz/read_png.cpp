// Reads a PNG from the fuzz input with the options taken from its first byte: nothing crosses
// libpng but its own jumps, the reader never raises and never reads past the stream.
#include "FuzzInput.h"

#include "imaging/codecs/pngfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const auto options = input.Take<uint8_t>();
    platform::TMemoryStream stream;
    stream.WriteBuffer(input.Rest(), int64_t(input.RestSize()));
    stream.SetPosition(0);
    imaging::TIEBitmap bitmap;
    imaging::TIOParamsVals params(nullptr);
    params.NativePixelFormat = options & 1;
    bool aborting = false;
    imaging::TIEProgressRecord progress;
    progress.Aborting = &aborting;
    try {
        imaging::IETryPNG(stream);
        imaging::IEReadPNG(stream, bitmap, params, progress, options & 2);
    } catch (...) {
        std::abort(); // the reader reports bad data through the abort flag only
    }
    if (stream.Position() > stream.Size())
        std::abort();
    return 0;
}
