#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/iemarkers.h"

// The EXIF and XMP blocks of JPEG APP1 markers (an EXIF block is "Exif", two zero bytes and a
// TIFF stream read and written by the TIFF directory layer), the search for a TIFF header in
// camera RAW files, their embedded preview, and turning a bitmap upright by its EXIF
// orientation.
namespace imaging {

class TIEBitmap;
class TIEBufferedReadStream;
class TIOParamsVals;

// The EXIF APP1 payload of Params' EXIF tags and its thumbnail, a second IFD holding an
// old-style JPEG (a thumbnail whose write fails is left out, never written half).
void IESaveEXIFToBuffer(TIOParamsVals& Params, std::vector<uint8_t>& Buffer);
// Reads an EXIF payload into Params (fields, has-EXIF flag, thumbnail turned upright). False
// only when Data is not an EXIF block; errors of the TIFF layer propagate.
bool IELoadEXIFFromBuffer(const uint8_t* Data, int32_t Length, TIOParamsVals& Params);
// Copies the EXIF group (fields, orientation, maker-note directory); not the thumbnail and not
// the has-EXIF flag. The resolutions are copied as plain values.
void IECopyEXIF(const TIOParamsVals& Source, TIOParamsVals& Dest);

// The XMP packet of an APP1 payload: the address after the signature's zero byte, or nil.
const uint8_t* IEFindXMPPacket(const uint8_t* Data, int32_t Length);
// Copies the packet's text into Params' XMPPacket; False (text unchanged) when not XMP.
bool IEReadXMPPacket(const uint8_t* Data, int32_t Length, TIOParamsVals& Params);
// The XMP APP1 payload of Params' XMPPacket.
void IEBuildXMPPacket(const TIOParamsVals& Params, std::vector<uint8_t>& Buffer);

// Offset, from the stream's position, of the first TIFF header in the next 131,072 bytes, or
// -1. The position is restored.
int64_t IEFindTIFFHeader(TIEBufferedReadStream& Stream);
// A camera RAW file in TIFF form at the stream's position: its EXIF tags into Params and the
// narrower non-black one of its first two images as the EXIF thumbnail. The position is
// restored, also when the TIFF layer raises.
bool IEReadRawTIFFPreview(TIEBufferedReadStream& Stream, TIOParamsVals& Params);

// Turns the bitmap upright for an EXIF orientation 2 to 8 (mirrors and exact quarter turns,
// the alpha channel too); other values do nothing.
void IEApplyExifOrientation(TIEBitmap& Bitmap, int32_t Orientation);

} // namespace imaging
