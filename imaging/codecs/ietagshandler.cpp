/*
 * Keeps a tag directory as raw bytes in Data plus entries parsed from them. Whoever writes Data
 * must call ParseDirectory afterwards, as Assign does, for the entries to match.
 */
#include "imaging/codecs/ietagshandler.h"

#include <algorithm>

namespace imaging {

TIETagsHandler::TIETagsHandler() {
    Directory.Intel = true;
    Directory.Stream = &Data;
    Directory.Base = 0;
}

void TIETagsHandler::ParseDirectory() {
    const int64_t size = Data.Size();
    if (size == 0)
        return;
    Directory.Entries.clear();
    if (size < 2)
        return;
    const auto* bytes = static_cast<const uint8_t*>(Data.Memory());
    // The stored count is capped by what fits: 100 bytes claiming 20 entries give (100 - 2) / 12 =
    // 8.
    const int64_t count = std::min<int64_t>(Directory.Get16(bytes), (size - 2) / 12);
    Directory.ParseEntries(bytes + 2, count);
}

void TIETagsHandler::Clear() {
    Data.Clear();
    Directory.Entries.clear();
}

void TIETagsHandler::Assign(const TIETagsHandler& Source) {
    if (&Source == this)
        return;
    Clear();
    // Reading the size moves nothing: the stream is only const-qualified by its owner.
    const int64_t size = const_cast<platform::TMemoryStream&>(Source.Data).Size();
    if (size > 0)
        Data.WriteBuffer(Source.Data.Memory(), size);
    ParseDirectory();
}

} // namespace imaging
