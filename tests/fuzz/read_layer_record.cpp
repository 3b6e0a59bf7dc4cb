// Reads layer records one after another until the data ends or one is refused: a refused
// record raises the read error and leaves the layer as it was; a read one leaves the stream
// at its end.
#include "FuzzInput.h"

#include "imaging/core/iebitmap.h"
#include "imaging/view/ielayer.h"
#include "platform/rtl/Stream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging::TIELayer layer(nullptr, false, nullptr);
    platform::TMemoryStream stream;
    stream.WriteBuffer(data, int64_t(size));
    stream.SetPosition(0);
    while (stream.Position() < stream.Size()) {
        const int64_t start = stream.Position();
        layer.Name = "kept";
        try {
            layer.ReadFromStream(stream);
        } catch (const platform::EReadError&) {
            if (layer.Name != "kept")
                std::abort();
            break;
        }
        if (stream.Position() <= start)
            std::abort();
    }
    return 0;
}
