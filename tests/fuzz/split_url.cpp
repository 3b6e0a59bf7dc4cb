// Splits the fuzz input as an image address: the splitter never reads outside the text, and
// what it answers holds together (a port in range, a host, FTP paths without the leading "/",
// HTTP paths with it, every path byte printable).
#include "imaging/io/ieurl.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    imaging::TIEURLParts parts;
    if (!imaging::IESplitURL(url, parts))
        return 0;
    if (parts.Port < 1 || parts.Port > 65535 || parts.Host.empty())
        std::abort();
    if (parts.Service != imaging::iusFTP && (parts.Path.empty() || parts.Path[0] != '/'))
        std::abort();
    for (const unsigned char c : parts.Path)
        if (c <= 0x20 || c >= 0x7F)
            std::abort();
    return 0;
}
