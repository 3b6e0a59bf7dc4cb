#include <cstring>

#include "imaging/io/zazodedio.h"
#include "imaging/io/zazodedio_builtin.h"
#include "imaging/io/zazodedio_threads.h"
#include "platform/rtl/Stream.h"

// The component's TIFF loads.
namespace imaging {

void TZazodEdIO::LoadFromFileTIFF(const std::string& FileName) {
    LoadBuiltinFile(*IEBuiltinFormat(iefTIFF), FileName);
}

void TZazodEdIO::LoadFromStreamTIFF(platform::TStream& Stream) {
    if (QueueJob(iojStreamProc, iojLoads, [this, &Stream] { LoadFromStreamTIFF(Stream); }))
        return;
    if (!StreamHeaders)
        return SyncLoadBuiltinStream(*IEBuiltinFormat(iefTIFF), &Stream, nullptr);
    // "TIFF", zero bytes, and the length of the image after the 12 bytes (little-endian).
    const int64_t start = Stream.Position();
    uint8_t header[kIEStreamHeaderSize] = {};
    if (ReadStreamHeader(Stream, header) != kIEStreamHeaderSize ||
        std::memcmp(header, "TIFF", 5) != 0)
        return RefuseJob(true);
    LoadBehindStreamHeader(*IEBuiltinFormat(iefTIFF), Stream, start, header);
}

} // namespace imaging
