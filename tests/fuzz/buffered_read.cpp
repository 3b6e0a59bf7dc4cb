// Reads and seeks a buffered stream and, beside it, the memory stream it buffers: the first
// bytes pick the buffer size, whether it is relative and where the source stands; sixteen
// steps of reads and seeks follow. Both must deliver the same bytes and positions.
#include "FuzzInput.h"
#include "imaging/core/hyieutils_streams.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace imaging;
using platform::soBeginning;
using platform::soCurrent;
using platform::soEnd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const int32_t bufferSize = input.Take<uint8_t>() + 1;
    const uint8_t start = input.Take<uint8_t>();
    const bool relative = start & 1;
    const uint64_t stepsLow = input.Take<uint64_t>(), stepsHigh = input.Take<uint64_t>();
    const int64_t length = int64_t(input.RestSize());

    TIEMemStream source(input.Rest(), length), direct(input.Rest(), length);
    source.SetPosition(start >> 1);
    TIEBufferedReadStream stream(source, relative, bufferSize);
    const int64_t origin = relative ? start >> 1 : 0;
    direct.SetPosition(start >> 1);

    std::vector<uint8_t> got(2000), want(2000);
    for (int i = 0; i < 16; ++i) {
        const uint8_t step = uint8_t((i < 8 ? stepsLow : stepsHigh) >> (8 * (i % 8)));
        const int64_t amount = (step >> 2) * 31 - 200;
        switch (step & 3) {
        case 0: {
            const int64_t count = (step >> 2) * 31 + 1;
            const int64_t n = stream.Read(got.data(), count);
            if (n != direct.Read(want.data(), count) ||
                std::memcmp(got.data(), want.data(), size_t(n)) != 0)
                std::abort();
            break;
        }
        case 1:
            stream.Seek(amount, soBeginning);
            direct.Seek(origin + amount, soBeginning);
            break;
        case 2:
            stream.Seek(amount, soCurrent);
            direct.Seek(amount, soCurrent);
            break;
        default:
            // From the end the buffered stream counts back by the offset.
            stream.Seek(amount, soEnd);
            direct.Seek(-amount, soEnd);
            break;
        }
        if (stream.Position() != direct.Position() - origin)
            std::abort();
    }
    try {
        stream.Write(data, 1);
        std::abort();
    } catch (const platform::Exception&) {
    }
    return 0;
}
