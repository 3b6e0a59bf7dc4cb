// Reads a wireless bitmap from the fuzz input: the reader never reads or writes outside its
// buffers and never raises.
#include "FuzzInput.h"

#include "imaging/codecs/wbmpfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream stream;
    stream.WriteBuffer(data, int64_t(size));
    stream.SetPosition(0);
    imaging::TIOParamsVals params(nullptr);
    bool aborting = false;
    imaging::TIEProgressRecord progress;
    progress.Aborting = &aborting;
    imaging::TIEBitmap bitmap;
    try {
        imaging::IEReadWBMP(stream, bitmap, params, true, progress);
        const bool large = int64_t(params.Width) * params.Height > (1 << 22);
        stream.SetPosition(0);
        if (!aborting && !large)
            imaging::IEReadWBMP(stream, bitmap, params, false, progress);
    } catch (...) {
        std::abort();
    }
    return 0;
}
