// Tests and reads a Targa image from the fuzz input with the options taken from its first
// byte: whatever the header, colour map and packets claim, the reader stays inside its
// buffers and never raises; an image the content test refuses is refused by the reader too.
#include "FuzzInput.h"

#include "imaging/codecs/targafilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const auto options = input.Take<uint8_t>();
    platform::TMemoryStream stream;
    stream.WriteBuffer(input.Rest(), int64_t(input.RestSize()));
    stream.SetPosition(0);
    imaging::TIEBitmap bitmap;
    imaging::TIOParamsVals params(nullptr);
    bool aborting = false;
    imaging::TIEProgressRecord progress;
    progress.Aborting = &aborting;
    std::unique_ptr<imaging::TIEMask> mask;
    try {
        const bool known = imaging::IETryTGA(stream);
        if (stream.Position() != 0)
            std::abort();
        imaging::IEReadTGA(stream, bitmap, params, progress, options & 2, mask, options & 4);
        if (!known && !aborting)
            std::abort();
    } catch (...) {
        std::abort(); // the reader reports bad data through the abort flag only
    }
    if (mask && (mask->Width != bitmap.Width() || mask->Height != bitmap.Height()))
        std::abort();
    return 0;
}
