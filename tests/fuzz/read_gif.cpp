// Reads a GIF from the fuzz input with the frame and options taken from its first bytes: the
// reader never reads or writes outside its buffers, whatever the descriptors claim, and it
// never raises.
#include "FuzzInput.h"

#include "imaging/codecs/giffilt.h"
#include "imaging/codecs/giflzw.h"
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
    params.GIFLZWDecoder = imaging::GIFLZWDecompress;
    params.GIFImageIndex = options >> 4;
    params.NativePixelFormat = options & 1;
    bool aborting = false;
    imaging::TIEProgressRecord progress;
    progress.Aborting = &aborting;
    std::unique_ptr<imaging::TIEMask> mask;
    int32_t frames = 0;
    try {
        imaging::IEReadGIF(stream, bitmap, frames, params, progress, options & 2, mask,
                           options & 4);
    } catch (...) {
        std::abort(); // the reader reports bad data through the abort flag only
    }
    if (mask && (mask->Width != bitmap.Width() || mask->Height != bitmap.Height()))
        std::abort();
    return 0;
}
