/*
 * Saves the image as TIFF to a file or a stream through the built-in savers, with a "TIFF" stream
 * header when StreamHeaders is set.
 */
#include "imaging/io/zazodedio.h"
#include "imaging/io/zazodedio_builtin.h"

namespace imaging {

void TZazodEdIO::SaveToFileTIFF(const std::string& FileName) {
    SaveBuiltinFile(*IEBuiltinFormat(iefTIFF), FileName);
}

void TZazodEdIO::SaveToStreamTIFF(platform::TStream& Stream) {
    if (!StreamHeaders)
        return SyncSaveBuiltinStream(*IEBuiltinFormat(iefTIFF), Stream);
    SaveBuiltinStreamWithHeader(*IEBuiltinFormat(iefTIFF), Stream, "TIFF");
}

} // namespace imaging
