// Reads and seeks an inflating stream over the input: the first eight bytes steer eight steps
// (read sizes, forward skips, rewinds, seeks to the end), the rest is the source. Whatever the
// stream delivers must be the block's own bytes at the stream's position, as the block inflater
// gives them.
#include "FuzzInput.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/core/iezlib.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint64_t steps = input.Take<uint64_t>();
    // What the whole block inflates to, when it does.
    void* whole = nullptr;
    int32_t wholeBytes = 0;
    bool wholeOk = true;
    try {
        IEZDecompressBuffer(input.Rest(), int32_t(input.RestSize()), whole, wholeBytes, 0);
    } catch (const EZLibError&) {
        wholeOk = false;
    }

    TIEMemStream source(input.Rest(), int64_t(input.RestSize()));
    std::vector<uint8_t> buffer(70000);
    try {
        TZDecompressionStream z(source);
        for (int i = 0; i < 8; ++i) {
            const uint8_t step = uint8_t(steps >> (8 * i));
            const int64_t at = z.Position();
            switch (step & 3) {
            case 0:
            case 1: {
                const int64_t count = int64_t(step >> 2) * int64_t(step >> 2) * 17 + 1;
                const int64_t got = z.Read(buffer.data(), count);
                if (got < 0 || got > count || z.Position() != at + got)
                    std::abort();
                if (wholeOk && (at + got > wholeBytes ||
                                std::memcmp(buffer.data(), static_cast<uint8_t*>(whole) + at,
                                            size_t(got)) != 0))
                    std::abort();
                break;
            }
            case 2:
                if (z.Seek(step >> 2, platform::soCurrent) != at + (step >> 2))
                    std::abort();
                break;
            default:
                if ((step >> 2) & 1 ? z.Seek(0, platform::soEnd) < at
                                    : z.Seek(0, platform::soBeginning) != 0)
                    std::abort();
                break;
            }
        }
    } catch (const platform::Exception&) {
        // Corrupt or truncated data raises; that is all it may do.
    }
    std::free(whole);
    return 0;
}
