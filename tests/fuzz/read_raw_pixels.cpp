// Reads headerless pixels from the fuzz input into a small bitmap whose size, pixel format and
// layout come from the input's first bytes: the reader stays inside the bitmap and never
// raises.
#include "FuzzInput.h"

#include "imaging/codecs/bmpfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const auto width = input.Take<uint8_t>();
    const auto height = input.Take<uint8_t>();
    const auto format = input.Take<uint8_t>();
    const auto layout = input.Take<uint8_t>();
    const auto header = input.Take<int8_t>();
    imaging::TIOParamsVals params(nullptr);
    params.RawPixelsPlanar = layout & 1;
    params.RawPixelsBGR = layout & 2;
    params.RawPixelsRowAlign = int32_t(layout >> 2) - 8; // -8 .. 55: refusals included
    params.RawPixelsHeaderSize = header;
    imaging::TIEBitmap bitmap;
    const auto pixelFormat = imaging::TIEPixelFormat(format % 12);
    if (width > 0 && height > 0 && pixelFormat != imaging::ieNoPixelFormat)
        bitmap.Allocate(width % 64 + 1, height % 64 + 1, pixelFormat);
    platform::TMemoryStream stream;
    stream.WriteBuffer(input.Rest(), int64_t(input.RestSize()));
    stream.SetPosition(0);
    bool aborting = false;
    imaging::TIEProgressRecord progress;
    progress.Aborting = &aborting;
    try {
        imaging::IEReadRawPixels(stream, bitmap, params, progress);
    } catch (...) {
        std::abort();
    }
    return 0;
}
