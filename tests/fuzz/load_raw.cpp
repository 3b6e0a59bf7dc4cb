// Loads the raw bitmap layout from a buffer and from a stream: a bad header or short data is
// refused, never read past the end, and whatever loads saves again at its announced size.
#include "imaging/core/iebitmap.h"

#include "platform/rtl/Stream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging::TIEBitmap fromBuffer;
    fromBuffer.FileThreshold = 4096; // larger images go through file storage
    const bool loaded = fromBuffer.LoadRawFromStream(data, int64_t(size), nullptr);
    if (loaded) {
        platform::TMemoryStream saved;
        fromBuffer.SaveRawToStream(&saved);
        if (saved.Size() != fromBuffer.RawSize())
            std::abort();
    } else if (!fromBuffer.IsEmpty()) {
        std::abort();
    }
    platform::TMemoryStream stream;
    stream.WriteBuffer(data, int64_t(size));
    stream.SetPosition(0);
    imaging::TIEBitmap fromStream;
    if (fromStream.LoadRawFromStream(&stream) != loaded)
        std::abort();
    return 0;
}
