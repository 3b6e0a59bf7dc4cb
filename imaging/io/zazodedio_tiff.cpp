/*
 * Loads TIFF images from a file or a stream, at once or as a queued job. Each method first offers
 * itself to QueueJob: if accepted, the caller gets -1 and the same method runs again on the
 * worker, where QueueJob declines and the load goes ahead. The result is then fReaderResult,
 * cleared before reading.
 */
#include <cstring>

#include "imaging/io/zazodedio.h"
#include "imaging/io/zazodedio_builtin.h"
#include "imaging/io/zazodedio_threads.h"
#include "platform/rtl/Stream.h"

// The component's TIFF loads.
namespace imaging {

int32_t TZazodEdIO::LoadFromFileTIFF(const std::string& FileName) {
    if (QueueJob(iojFileFunc, iojLoads, [this, FileName] { LoadFromFileTIFF(FileName); }))
        return -1;
    fReaderResult = 0;
    LoadBuiltinFile(*IEBuiltinFormat(iefTIFF), FileName);
    return fReaderResult;
}

int32_t TZazodEdIO::LoadFromStreamTIFF(platform::TStream& Stream) {
    if (QueueJob(iojStreamFunc, iojLoads, [this, &Stream] { LoadFromStreamTIFF(Stream); }))
        return -1;
    fReaderResult = 0;
    const TIEBuiltinFormat& tiff = *IEBuiltinFormat(iefTIFF);
    if (!StreamHeaders) {
        SyncLoadBuiltinStream(tiff, &Stream, nullptr);
        return fReaderResult;
    }
    // "TIFF", zero bytes, and the length of the image after the 12 bytes (little-endian).
    const int64_t start = Stream.Position();
    uint8_t header[kIEStreamHeaderSize] = {};
    // Five bytes are compared, so the zero after "TIFF" counts too.
    if (ReadStreamHeader(Stream, header) != kIEStreamHeaderSize ||
        std::memcmp(header, "TIFF", 5) != 0) {
        RefuseJob(true);
        return 0;
    }
    LoadBehindStreamHeader(tiff, Stream, start, header);
    return fReaderResult;
}

} // namespace imaging
