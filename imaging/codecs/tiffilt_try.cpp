/*
 * Tells from the first image directory whether a stream holds a TIFF image and whether that TIFF
 * is a raw camera file. Both tests go through ReadFirstIFD, which checks the header and loads the
 * directory, and both put the stream back where it stood. The TIFF is taken to begin at the
 * stream's current position, not at its start.
 */
#include "imaging/codecs/tiffilt.h"

#include "imaging/codecs/tiffilt_exif.h"
#include "imaging/core/hyieutils_streams.h"
#include "platform/rtl/Stream.h"

namespace imaging {

namespace {

constexpr uint16_t tagTIFFEPStandardID = 37398, tagDNGVersion = 50706;

// Restores a stream's position when it goes out of scope.
class TKeepPosition {
public:
    explicit TKeepPosition(platform::TStream& Stream)
        : fStream(Stream), fPosition(Stream.Position()) {}
    ~TKeepPosition() { fStream.SetPosition(fPosition); }
    TKeepPosition(const TKeepPosition&) = delete;
    TKeepPosition& operator=(const TKeepPosition&) = delete;

private:
    platform::TStream& fStream;
    int64_t fPosition;
};

// The first IFD of the TIFF at the stream's position; False without a valid header or a
// readable first IFD.
bool ReadFirstIFD(platform::TStream& Stream, TTIFFDirectory& Directory) {
    Directory.Stream = &Stream;
    Directory.Base = Stream.Position();
    const int64_t size = Stream.Size() - Directory.Base;
    uint8_t head[9] = {};
    // The ninth byte, just past the header, is read for the test on head[8] below.
    if (size <= 8 || !TTIFFDirectory::ReadAt(Stream, Directory.Base, head, 9))
        return false;
    const bool intel = head[0] == 'I' && head[1] == 'I';
    const bool motorola = head[0] == 'M' && head[1] == 'M';
    if (!intel && !motorola)
        return false;
    // Must be set before Get32, which reads the offset in this byte order.
    Directory.Intel = intel;
    const int64_t offset = Directory.Get32(head + 4);
    if (offset >= size || (motorola && head[8] == 0xBA))
        return false;
    return Directory.ReadIFD(offset);
}

} // namespace

bool IETryTIFF(platform::TStream& Stream) {
    // Declared first, so that it is destroyed last and restores the position after the buffered
    // reader is gone.
    TKeepPosition keep(Stream);
    TIEBufferedReadStream buffered(Stream, false, 1024);
    TTIFFDirectory first;
    return ReadFirstIFD(buffered, first) && first.Find(tagImageWidth) && first.Find(tagImageLength);
}

bool IEIsRawInTIFF(platform::TStream& Stream) {
    TKeepPosition keep(Stream);
    TTIFFDirectory first;
    if (!ReadFirstIFD(Stream, first))
        return false;
    const TTIFFEntry* dng = first.Find(tagDNGVersion);
    if (dng && dng->Type == tiffBYTE && dng->Count == 4)
        return true;
    const TTIFFEntry* photometric = first.Find(tagPhotometric);
    if (photometric && photometric->Type == tiffSHORT && photometric->Count == 1) {
        const int32_t value = first.Get16(photometric->Raw);
        if (value == 32803 || value == 34892)
            return true;
    }
    // A first image of 160 x 120 passes as small, one of 200 x 150 does not.
    return first.Find(tagSubIFDs) && first.Find(tagTIFFEPStandardID) &&
           first.ReadInteger(tagImageWidth, 0) < 200 && first.ReadInteger(tagImageLength, 0) < 200;
}

} // namespace imaging
