#pragma once

namespace platform {
class TStream;
}

// The PNG codec over libpng 1.6. The reader never raises: every failure (not a PNG, damaged
// data, a short stream, libpng running out of memory) sets *Progress.Aborting and leaves the
// bitmap as far as it was filled. The writer raises platform::EInvalidGraphic "Error on
// creating PNG" for what libpng refuses; a short write sets the abort flag. Both run on the
// caller's thread, neither keeps the stream, and no C++ exception crosses libpng.
namespace imaging {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;
struct TIEProgressRecord;

// True when the 8 bytes at the position are the PNG signature. The position is put back.
bool IETryPNG(platform::TStream& Stream);

// Reads a PNG file from the stream's position, consuming exactly its bytes: the stream ends
// right after the end chunk. Params gets the size, header depth, samples of the colour type,
// interlacing, resolution (IEDefaultDPIX/Y unless the file gives pixels per metre), texts
// (UTF-8), background and the palette of palette files; ParamsOnly stops there. Pixels: ie1g
// for 1-bit gray; with NativePixelFormat ie8p for 8-bit palette, ie8g / ie16g for 8- / 16-bit
// gray files (a Bitmap kept in a platform bitmap takes 16-bit gray as ie8g); ie24RGB otherwise,
// with an alpha channel (not full) when the file has alpha or a transparency chunk. A file that
// ends inside its image data fails the load; the pixels it does not reach are zero bytes.
void IEReadPNG(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
               TIEProgressRecord& Progress, bool ParamsOnly);

// Writes Bitmap (not changed). SamplesPerPixel 1 asks for a 1-bit gray file (BitsPerSample 1),
// else a gray file of BitsPerSample 8 or 16 (other values become 8 in Params) or, for a colour
// image, a palette file of 8 bits; other SamplesPerPixel values give RGB, RGBA when Mask (8
// bits, alpha values, 255 opaque) is set and not full. Params gives interlacing, row filter (0
// none, 1 sub, 2 Paeth, others libpng's choice), compression level, resolution, background and
// texts.
void IEWritePNG(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                TIEProgressRecord& Progress, const TIEMask* Mask);

} // namespace imaging
