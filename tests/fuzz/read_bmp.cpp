// Reads a BMP from the fuzz input with the reader's options taken from its first byte: the
// reader never reads or writes outside its buffers, whatever the headers claim, and it never
// raises.
#include "FuzzInput.h"

#include "imaging/codecs/bmpfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const auto options = input.Take<uint8_t>();
    const bool insideIcon = options & 4;
    platform::TMemoryStream stream;
    stream.WriteBuffer(input.Rest(), int64_t(input.RestSize()));
    stream.SetPosition(0);
    imaging::TIEBitmap bitmap;
    imaging::TIOParamsVals params(nullptr);
    params.NativePixelFormat = options & 1;
    bool aborting = false;
    imaging::TIEProgressRecord progress;
    progress.Aborting = &aborting;
    std::unique_ptr<imaging::TIEMask> mask;
    try {
        imaging::IEReadBMP(stream, bitmap, (options & 8) ? stream.Size() : 0, params, progress,
                           options & 2, insideIcon, mask, !(options & 16));
    } catch (...) {
        std::abort(); // the reader reports bad data through the abort flag only
    }
    if (mask && (mask->Width != bitmap.Width() || mask->Height != bitmap.Height()))
        std::abort();
    return 0;
}
