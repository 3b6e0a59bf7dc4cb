// Reads a JPEG from the fuzz input: the first byte picks the options (native pixel format, raw
// colours, header only, a tables stream) and, with tables, the next two bytes where the tables
// end and the image begins. The reader never raises and never reads or writes outside its
// buffers.
#include "FuzzInput.h"

#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/Stream.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t options = input.Take<uint8_t>();
    size_t split = 0;
    if (options & 8)
        split = std::min<size_t>(input.Take<uint16_t>(), input.RestSize());
    platform::TMemoryStream tables, image;
    if (split > 0)
        tables.WriteBuffer(input.Rest(), int64_t(split));
    if (input.RestSize() > split)
        image.WriteBuffer(input.Rest() + split, int64_t(input.RestSize() - split));
    tables.SetPosition(0);
    image.SetPosition(0);
    imaging::TIEBitmap bitmap;
    imaging::TIOParamsVals params(nullptr);
    params.JPEGScale = uint8_t((options >> 4) & 7);
    // Huge claimed sizes are left out: the decoder would spend the run allocating them.
    params.Width = 64;
    params.Height = 64;
    bool aborting = false;
    imaging::TIEProgressRecord progress;
    progress.Aborting = &aborting;
    platform::TStream* tablesStream = (options & 8) ? &tables : nullptr;
    imaging::IEReadJPEG(image, tablesStream, bitmap, params, progress, true, false, false, false,
                        true, true, -1, false);
    if (!aborting && int64_t(params.Width) * params.Height <= 4000000)
        imaging::IEReadJPEG(image, tablesStream, bitmap, params, progress, false, options & 2,
                            options & 4, options & 1, true, true, -1, options & 1);
    return 0;
}
