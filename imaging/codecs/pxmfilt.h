#pragma once

namespace platform {
class TStream;
}

// The portable anymaps: bitmaps, graymaps and pixmaps in text ("P1" to "P3") and binary ("P4" to
// "P6") form. Header comments travel in Params.PXMComments. Trouble sets *Progress.Aborting;
// nothing raises for bad data.
namespace imaging {

class TIEBitmap;
class TIOParamsVals;
struct TIEProgressRecord;

// True when the stream's first tokens are "P1" to "P6", a positive width and a positive
// height. The position is put back.
bool IETryPXM(platform::TStream& Stream);

// Reads an anymap: bitmaps give ie1g; graymaps and 8-bit pixmaps ie24RGB, samples scaled to
// 0..255 by the maximum value; 16-bit pixmaps (and graymaps) ieRGB48 (ie16g) with
// Params.NativePixelFormat, samples kept, else ie24RGB (a Bitmap kept in a platform bitmap
// takes a 16-bit graymap as ie8g, and refuses ieRGB48). 300 dpi.
void IEReadPXM(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
               TIEProgressRecord& Progress);

// Writes the binary form Params and the image's layout choose: P4 for one bit (or ie1g), P5 for
// 8-bit gray, P6 with maximum 65535 for 16 bits per sample or ieRGB48, else P6 with maximum
// 255. Images of other layouts are written from a converted copy.
void IEWritePXM(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                TIEProgressRecord& Progress);

} // namespace imaging
