// Reads a PCX image, or a DCX page, from the fuzz input: the readers never read or write outside
// their buffers, whatever the headers and the page table claim, and they never raise.
#include "FuzzInput.h"

#include "imaging/codecs/pcxfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const auto options = input.Take<uint8_t>();
    const auto page = input.Take<uint8_t>();
    platform::TMemoryStream stream;
    stream.WriteBuffer(input.Rest(), int64_t(input.RestSize()));
    stream.SetPosition(0);
    imaging::TIEBitmap bitmap;
    imaging::TIOParamsVals params(nullptr);
    params.DCXImageIndex = page;
    bool aborting = false;
    imaging::TIEProgressRecord progress;
    progress.Aborting = &aborting;
    const bool paramsOnly = options & 2;
    try {
        if (options & 1) {
            imaging::IETryDCX(stream);
            if (stream.Position() != 0)
                std::abort(); // the test keeps the position
            imaging::IEReadDCX(stream, bitmap, params, paramsOnly, progress);
        } else {
            imaging::IEReadPCX(stream, bitmap, params, paramsOnly, progress,
                               (options & 4) ? stream.Size() + 1000 : stream.Size());
        }
    } catch (...) {
        std::abort(); // bad data is reported through the abort flag only
    }
    return 0;
}
