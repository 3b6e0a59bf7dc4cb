// Reads length-prefixed strings from the input until it raises: no string may claim more than
// the data holds.
#include "imaging/core/hyieutils_streams.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging::TIEMemStream stream(data, int64_t(size));
    std::string text;
    try {
        for (;;) {
            imaging::IELoadStringFromStream(stream, text);
            if (text.size() > size)
                std::abort();
        }
    } catch (const platform::EReadError&) {
    }
    return 0;
}
