// Reads a camera RAW file from the fuzz input with options from its first byte (header only,
// half size, 16 bits, preview). LibRaw may take no more than a little memory for the raw data,
// so that claimed sizes only end the read. The reader never raises.
#include "FuzzInput.h"

#include "imaging/codecs/ieraw.h"
#include "imaging/codecs/ieraw_libraw.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging::IERAWMaxRawMemoryMB = 64;
    fuzz::FuzzInput input(data, size);
    const auto options = input.Take<uint8_t>();
    platform::TMemoryStream stream;
    stream.WriteBuffer(input.Rest(), int64_t(input.RestSize()));
    stream.SetPosition(0);
    imaging::TIEBitmap bitmap;
    imaging::TIOParamsVals params(nullptr);
    params.RAWHalfSize = options & 2;
    params.NativePixelFormat = options & 4;
    params.RAWLoadPreview = options & 8;
    params.RAWMatchColors = options & 16;
    bool aborting = false;
    imaging::TIEProgressRecord progress;
    progress.Aborting = &aborting;
    try {
        imaging::IEReadRAW(stream, bitmap, params, progress, options & 1);
    } catch (...) {
        std::abort(); // the reader reports bad data through the abort flag only
    }
    return 0;
}
