// Runs the TIFF signature test and the camera RAW test on the input: they read nothing outside
// it, never raise, and leave the stream where it was.
#include "FuzzInput.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/core/hyieutils_streams.h"

#include <cstdlib>

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TIEMemStream stream(data, int64_t(size));
    const int64_t start = size > 0 ? 1 : 0;
    stream.SetPosition(start);
    try {
        IETryTIFF(stream);
        if (stream.Position() != start)
            std::abort();
        IEIsRawInTIFF(stream);
        if (stream.Position() != start)
            std::abort();
    } catch (...) {
        std::abort();
    }
    return 0;
}
