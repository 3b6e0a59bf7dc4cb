// Runs the icon, cursor, anymap and metafile content tests on the fuzz input from a position
// its first byte chooses: none reads outside the stream or raises, and each puts the position
// back.
#include "FuzzInput.h"

#include "imaging/codecs/bmpfilt.h"
#include "imaging/codecs/icofilt.h"
#include "imaging/codecs/pxmfilt.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const auto skip = input.Take<uint8_t>() % 8;
    platform::TMemoryStream stream;
    stream.WriteBuffer(input.Rest(), int64_t(input.RestSize()));
    const int64_t start = std::min<int64_t>(skip, stream.Size());
    for (const auto test : {imaging::IETryICO, imaging::IETryCUR, imaging::IETryPXM,
                            imaging::IETryWMF, imaging::IETryEMF}) {
        stream.SetPosition(start);
        try {
            test(stream);
        } catch (...) {
            std::abort();
        }
        if (stream.Position() != start)
            std::abort();
    }
    return 0;
}
