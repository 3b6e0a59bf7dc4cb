// Reads an icon or a cursor from the fuzz input with the options of its first byte and the
// image index of its second: the reader never reads or writes outside its buffers, whatever
// the directory and headers claim, and never raises.
#include "FuzzInput.h"

#include "imaging/codecs/icofilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const auto options = input.Take<uint8_t>();
    const auto index = input.Take<uint8_t>();
    platform::TMemoryStream stream;
    stream.WriteBuffer(input.Rest(), int64_t(input.RestSize()));
    stream.SetPosition(0);
    imaging::TIEBitmap bitmap;
    imaging::TIOParamsVals params(nullptr);
    params.ICOImageIndex = params.CURImageIndex = index % 4;
    if (options & 8)
        params.ICOBackground = params.CURBackground = {0, 0, 0};
    bool aborting = false;
    imaging::TIEProgressRecord progress;
    progress.Aborting = &aborting;
    std::unique_ptr<imaging::TIEMask> mask;
    const auto read = options & 1 ? imaging::IEReadCUR : imaging::IEReadICO;
    try {
        read(stream, bitmap, params, options & 2, progress, mask, options & 4);
    } catch (...) {
        std::abort(); // the readers report bad data through the abort flag only
    }
    if (mask && (mask->Width != bitmap.Width() || mask->Height != bitmap.Height()))
        std::abort();
    return 0;
}
