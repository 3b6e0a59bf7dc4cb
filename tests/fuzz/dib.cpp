// Reads a packed DIB: nothing outside the given bytes may be read.
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines_geometry.h"

#include <cstdlib>
#include <vector>

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that the sanitizer sees every overrun.
    const std::vector<uint8_t> dib(data, data + size);
    TIEBitmap bitmap;
    const int32_t bits = IECopyDIBToBitmap(dib.data(), int64_t(dib.size()), bitmap);
    if (bits != 0 && bitmap.IsEmpty())
        std::abort();
    return 0;
}
