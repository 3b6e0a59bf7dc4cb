#pragma once

#include <cstdint>

// What the I/O component does around the JPEG codec: the metadata markers brought up to date
// before a save.
namespace imaging {

class TIEMarkerList;
class TIOParamsVals;

// Rewrites the resolution record (resource 0x03ED) inside the first APP13 marker: DpiX and
// DpiY as 16.16 fixed point, in pixels per inch. A record that does not fit the marker is left.
void IEUpdateAPP13Resolution(TIEMarkerList& Markers, int32_t DpiX, int32_t DpiY);

// The markers of Params made to match its fields before a save: the APP13 resolution, then
// IPTC (when edited, or when there are records and no markers), EXIF (when present) and XMP
// (when there is a packet). A block no marker can hold is left out (an EXIF block is first
// tried without its thumbnail).
void IEUpdateJPEGMarkers(TIOParamsVals& Params);

} // namespace imaging
