// Reads a DICOM file from the fuzz input: the element walk and every pixel decoder stay inside
// their buffers and end, whatever the lengths, offsets and image elements claim.
#include "FuzzInput.h"

#include "imaging/codecs/dicomfilt.h"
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
    params.SetImageIndex(options >> 4);
    bool aborting = false;
    imaging::TIEProgressRecord progress;
    progress.Aborting = &aborting;
    try {
        imaging::IEReadDICOM(stream, params, &bitmap, options & 1, progress);
    } catch (...) {
        std::abort(); // bad data is reported through the abort flag only
    }
    return 0;
}
