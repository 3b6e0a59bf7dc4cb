// Runs the JPEG stream scanners over the fuzz input: the stream length, the signature test and
// the ICC chunk collection. None raises or reads outside the stream, and each keeps the
// stream's position.
#include "FuzzInput.h"

#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream stream;
    if (size > 0)
        stream.WriteBuffer(data, int64_t(size));
    stream.SetPosition(0);
    const int32_t length = imaging::IEJpegStreamLength(stream);
    if (length < 0 || length > int64_t(size) || stream.Position() != 0)
        std::abort();
    const int64_t at = imaging::IETryJPEG(stream);
    if (at < -1 || at >= 150 || stream.Position() != 0)
        std::abort();
    imaging::TIOParamsVals params(nullptr);
    imaging::IEJpegReadICCProfile(stream, params);
    if (stream.Position() != 0)
        std::abort();
    return 0;
}
