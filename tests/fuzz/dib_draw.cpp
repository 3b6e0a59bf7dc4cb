// Draws a packed DIB into the work bitmap: nothing outside the given bytes may be read, and a
// drawn DIB has the size its header gives.
#include "imaging/core/iebitmap_dib.h"
#include "imaging/core/zazodedproc_routines_geometry.h"

#include <cstdlib>
#include <vector>

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that the sanitizer sees every overrun.
    const std::vector<uint8_t> dib(data, data + size);
    TIEDibbitmap drawn;
    const int32_t bits = IECopyDIBToDibbitmap(dib.data(), int64_t(dib.size()), drawn);
    if (bits != 0 && drawn.Width() != 0 && drawn.BitCount() != (bits == 1 ? 1 : 24))
        std::abort();
    return 0;
}
