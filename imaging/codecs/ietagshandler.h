#pragma once

#include "imaging/codecs/tiffilt.h"
#include "platform/rtl/Stream.h"

// A TIFF directory kept in memory (the EXIF maker note) so that it survives a load and a save
// and can be queried with the TIFF tag readers. Data holds, in Intel byte order, a 16-bit entry
// count, the 12-byte entries, then the values longer than four bytes, whose offsets count from
// the start of Data.
namespace imaging {

class TIETagsHandler {
public:
    TIETagsHandler();
    TIETagsHandler(const TIETagsHandler&) = delete;
    TIETagsHandler& operator=(const TIETagsHandler&) = delete;

    // Reads the entries from Data (no more than Data holds); empty Data leaves them as they are.
    void ParseDirectory();
    // Empty Data, no entries.
    void Clear();
    // A copy of Source's bytes, parsed.
    void Assign(const TIETagsHandler& Source);

    platform::TMemoryStream Data;
    // The reader over Data: Intel order, base 0.
    TTIFFDirectory Directory;
};

} // namespace imaging
