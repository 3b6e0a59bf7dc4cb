#pragma once

#include <cstdint>
#include <memory>

namespace platform {
class TStream;
}

// The GIF codec: one frame of a GIF 87a or 89a file read, one frame written with a global
// colour table. LZW data goes through Params.GIFLZWDecoder / GIFLZWEncoder (else the library's
// IEGIFLZWDecoder / IEGIFLZWEncoder). Both routines follow the codec convention: trouble sets
// *Progress.Aborting, nothing raises for bad data. They run on the caller's thread and neither
// keeps the stream. Progress: 0, 30, 70 and 100.
namespace imaging {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;
struct TIEProgressRecord;

// Reads frame Params.GIFImageIndex from the stream's position and counts every image
// descriptor of the file into FrameCount (and Params' image count). Params gets the screen,
// the frame's position, size, delay, disposal, interlace and transparency, the comments of the
// whole file, and the frame's colour table as FilePalette (BitsPerSample entries' worth).
// Pixels: ie1g for a black-then-white two-colour table, ie8p with NativePixelFormat, else
// ie24RGB; indices past the table read black, a frame without any table reads a gray ramp.
// Unless NoMask, a frame with a transparent index that it uses hands back a mask (created when
// nil, 8 bits, 0 where transparent; the caller owns it); otherwise Mask ends nil. ParamsOnly
// reads the frame's parameters and table but no pixels.
void IEReadGIF(platform::TStream& Stream, TIEBitmap& Bitmap, int32_t& FrameCount,
               TIOParamsVals& Params, TIEProgressRecord& Progress, bool ParamsOnly,
               std::unique_ptr<TIEMask>& Mask, bool NoMask);

// Writes Bitmap as a one-frame file with a Params.BitsPerSample-bit global table (1 to 8),
// the graphic control extension and the comment extension. Colours are reduced by the
// quantizer; an image with an alpha channel reserves the table's last entry for its pixels
// below 255 and sets Params.GIFHasTransparentColor (at 1 bit a partly transparent image is
// written with 2 bits: black, white and the reserved entry 3). Bitmap is not changed.
void IEWriteGIF(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                TIEProgressRecord& Progress);

} // namespace imaging
