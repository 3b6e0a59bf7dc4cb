#pragma once

namespace platform {
class TStream;
}

// Wireless bitmaps (type 0): a black-and-white image of at most 255 by 255 pixels, 1 = white.
// The header values are multi-byte integers (7 bits a byte, most significant group first).
// Trouble sets *Progress.Aborting; nothing raises for bad data.
namespace imaging {

class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRecord;

// Reads the header (type and fixed header 0, sides 1 to 2^28 - 1) and the rows into an ie1g
// bitmap; rows past the end of the stream are not read. 300 dpi.
void IEReadWBMP(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                bool ParamsOnly, TIEProgressRecord& Progress);

// Writes the image as ie1g (a converted copy when it is not); an image wider or taller than
// 255 is cut, keeping its top-left part, to 255 on its longer side and the other in proportion.
void IEWriteWBMP(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                 TIEProgressRecord& Progress);

} // namespace imaging
