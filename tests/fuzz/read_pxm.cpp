// Reads an anymap from the fuzz input, native pixel formats by its first byte: the reader never
// reads or writes outside its buffers and never raises.
#include "FuzzInput.h"

#include "imaging/codecs/pxmfilt.h"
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
    imaging::TIOParamsVals params(nullptr);
    params.NativePixelFormat = options & 1;
    bool aborting = false;
    imaging::TIEProgressRecord progress;
    progress.Aborting = &aborting;
    imaging::TIEBitmap bitmap;
    try {
        imaging::IEReadPXM(stream, bitmap, params, options & 2, progress);
    } catch (...) {
        std::abort();
    }
    return 0;
}
