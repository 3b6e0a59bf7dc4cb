#pragma once

namespace platform {
class TStream;
}

// Camera RAW files through LibRaw: the content test, the reader (a decoded image or the
// camera's embedded preview) and the reader of Canon CIFF heaps. Images of diagonal sensors
// come turned upright by LibRaw's own output stage. LibRaw reads from the caller's stream, from
// its position on, through an adapter that never raises. Trouble sets *Progress.Aborting; nothing
// raises for bad data.
namespace imaging {

class TIEBitmap;
class TIEBufferedReadStream;
class TIOParamsVals;
struct TIEProgressRecord;

// True when LibRaw identifies the stream as a camera RAW file; the position is put back.
bool IETryRAW(platform::TStream& Stream);

// Reads a camera RAW file with the RAW options of Params: metadata and the embedded preview
// (EXIFThumbnail) from its TIFF structure or CIFF heap, then LibRaw's decoded image as
// ie24RGB, or ieRGB48 with NativePixelFormat. Width, Height, StoredWidth and StoredHeight are
// the full-size output, also when RAWHalfSize halves the bitmap. With RAWLoadPreview the
// preview is the result when there is one; with RAWMatchColors the result takes the preview's
// histograms. A file LibRaw cannot identify sets the abort flag.
void IEReadRAW(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
               TIEProgressRecord& Progress, bool ParamsOnly);

// Reads the CIFF heap of a Canon CRW file at the stream's position into Params: description,
// make, model, firmware, image size, the maker-note records (as EXIFMakerNote) and the smaller
// of its embedded JPEG images (as EXIFThumbnail, which is made and emptied in any case). False
// when the stream does not start with a CIFF header.
bool IEReadCIFFInfo(TIEBufferedReadStream& Stream, TIOParamsVals& Params);

} // namespace imaging
