#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class TStream;
}

// Photoshop documents ("8BPS", version 1): the header, the palette, the image resources
// (resolution, IPTC, JPEG thumbnail, ICC profile, transparency index, XMP), the layers with
// their user masks and the merged image. Both routines follow the codec convention: trouble
// sets *Progress.Aborting, nothing raises for bad data (the writer's JPEG thumbnail may raise
// EIEJpegException).
namespace imaging {

class TIEBitmap;
class TIELayer;
class TIOParamsVals;
struct TIEProgressRecord;

// True when the 26 bytes at the stream's position are a document header: "8BPS", version 1,
// 1 to 24 channels, depth 1 to 16, colour mode below 10. The position is put back.
bool IETryPSD(platform::TStream& Stream);

// Reads a document from the stream's position. Bitmap nil reads the header and the resources
// into Params alone. Layers (may be nil) receives the layers, bottom first, each followed by
// its user mask as an invisible mask layer: when LoadLayers, or when the document has a single
// layer. Layer channels may be raw, PackBits or ZIP-compressed (with or without differences
// along the rows); a layer with a channel that cannot be decoded is left out with its mask. The
// merged image is read into Bitmap unless LoadLayers filled Layers or a thumbnail replaced it
// (Params.ThumbnailOnly). Without Params.NativePixelFormat everything but 1-bit images and
// masks arrives as ie24RGB.
void IEReadPSD(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params,
               TIEProgressRecord& Progress, bool LoadLayers,
               std::vector<std::unique_ptr<TIELayer>>* Layers);

// Writes a run-length compressed document of Bitmap (the merged image; may be nil when Layers
// is not) and Layers (mask layers follow the layer they belong to; may be empty, then the
// merged image is the one layer). Neither the bitmaps nor the layers are changed: conversions
// and resampling work on copies. A pixel format without a colour mode (ie32f, none) sets the
// abort flag before anything is written.
void IEWritePSD(platform::TStream& Stream, TIOParamsVals& Params, TIEProgressRecord& Progress,
                TIEBitmap* Bitmap, const std::vector<TIELayer*>& Layers);

} // namespace imaging
