// Reads a JPEG 2000 file or code stream from the fuzz input: first its header, then, for
// images of a modest size, the whole image. The reader never raises, and what it allocates
// matches the sizes it reports.
#include "FuzzInput.h"

#include "imaging/codecs/iej2000.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream stream;
    stream.WriteBuffer(data, int64_t(size));
    imaging::TIEBitmap bitmap;
    imaging::TIOParamsVals params(nullptr);
    bool aborting = false;
    imaging::TIEProgressRecord progress;
    progress.Aborting = &aborting;
    try {
        stream.SetPosition(0);
        imaging::IEReadJ2000(stream, bitmap, params, progress, true);
        if (aborting)
            return 0;
        stream.SetPosition(0);
        imaging::IEReadJ2000(stream, bitmap, params, progress, false);
    } catch (...) {
        std::abort(); // the reader reports bad data through the abort flag only
    }
    if (!aborting && (bitmap.Width() != params.Width || bitmap.Height() != params.Height))
        std::abort();
    return 0;
}
