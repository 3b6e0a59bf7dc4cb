// Walks a CIFF heap from the fuzz input: counts, offsets and sizes that point anywhere, heaps
// that contain themselves, embedded JPEG data of any shape. The walk ends and never raises.
#include "imaging/codecs/ieraw.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_streams.h"
#include "platform/rtl/Stream.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream stream;
    stream.WriteBuffer(data, int64_t(size));
    stream.SetPosition(0);
    imaging::TIOParamsVals params(nullptr);
    try {
        imaging::TIEBufferedReadStream buffered(stream, false, 8192);
        imaging::IEReadCIFFInfo(buffered, params);
    } catch (...) {
        std::abort();
    }
    return 0;
}
