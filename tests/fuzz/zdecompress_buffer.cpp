// Inflates a whole block in memory: the first byte picks the first size tried and a limit, the
// rest is the block. A block that fails must raise zlib's error and leave nothing allocated.
#include "FuzzInput.h"
#include "imaging/core/iezlib.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t steer = input.Take<uint8_t>();
    const int32_t estimate = (steer & 0x0F) * 97;
    const int32_t limit = (steer >> 4) * 4099;
    void* out = nullptr;
    int32_t bytes = -1;
    try {
        imaging::IEZDecompressBuffer(input.Rest(), int32_t(input.RestSize()), out, bytes, estimate,
                                     limit);
    } catch (const imaging::EZDecompressionError&) {
        if (out || bytes != 0)
            std::abort();
        return 0;
    }
    if (bytes < 0 || (limit > 0 && bytes > limit) || (out == nullptr) != (bytes == 0))
        std::abort();
    std::free(out);
    return 0;
}
