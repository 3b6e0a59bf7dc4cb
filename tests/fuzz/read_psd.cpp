// Reads a Photoshop document from the fuzz input with the reader's options taken from its
// first byte (native formats, layers into a list, header only): the reader never reads or
// writes outside its buffers, never raises, and hands back only layers with pixels.
#include "FuzzInput.h"

#include "imaging/codecs/iepsd.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "imaging/view/ielayer.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const auto options = input.Take<uint8_t>();
    platform::TMemoryStream stream;
    stream.WriteBuffer(input.Rest(), int64_t(input.RestSize()));
    stream.SetPosition(0);
    const bool looksRight = imaging::IETryPSD(stream);
    if (stream.Position() != 0)
        std::abort();
    imaging::TIEBitmap bitmap;
    imaging::TIOParamsVals params(nullptr);
    params.NativePixelFormat = options & 1;
    params.SetThumbnailOnly(options & 16);
    bool aborting = false;
    imaging::TIEProgressRecord progress;
    progress.Aborting = &aborting;
    std::vector<std::unique_ptr<imaging::TIELayer>> layers;
    try {
        imaging::IEReadPSD(stream, (options & 4) ? nullptr : &bitmap, params, progress, options & 2,
                           (options & 8) ? nullptr : &layers);
    } catch (...) {
        std::abort(); // the reader reports bad data through the abort flag only
    }
    if (!looksRight && !aborting)
        std::abort(); // a header the test refuses is refused by the reader too
    for (const auto& layer : layers)
        if (layer->Bitmap()->Width() < 1 || layer->Bitmap()->Height() < 1)
            std::abort();
    return 0;
}
