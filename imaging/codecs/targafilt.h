#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform {
class TStream;
}

// The Targa codec: colour-mapped, true-colour and gray images, plain or run-length, with the
// extension area and footer of version 2 files. Both routines follow the codec convention:
// trouble sets *Progress.Aborting, nothing raises for bad data. They run on the caller's
// thread and neither keeps the stream. Offsets in a file count from the stream's position at
// entry, so a Targa image may sit inside a larger stream.
namespace imaging {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;
struct TIEProgressRecord;

// True when the 18 bytes at the position read as a header this codec knows: image type 1, 2,
// 3, 9, 10 or 11, colour map type 0 or 1, pixel depth 1, 4, 8, 15, 16, 24 or 32, width and
// height above 0. The position is put back.
bool IETryTGA(platform::TStream& Stream);

// Reads an image from the stream's position. Params gets the size, depth, origin, run-length
// flag, ID, the extension area's author, job name, date, key colour, aspect and gamma
// (defaults when the file has none), the colour map as FilePalette and the resolution
// defaults; ParamsOnly stops there. Pixels: ie1g for 1 bit, ie24RGB otherwise. Unless NoMask,
// 32-bit pixels or 32-bit map entries hand their alpha back in Mask (created when nil; 8 bits,
// image size; the caller owns it); a mask without any non-zero value is freed (Mask nil).
// 4-bit and run-length 1-bit pixels are not decoded (abort); data that ends early leaves the
// missing rows black and aborts.
void IEReadTGA(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
               TIEProgressRecord& Progress, bool ParamsOnly, std::unique_ptr<TIEMask>& Mask,
               bool NoMask);

// Writes Bitmap top to bottom at the stream's position, then the extension area and footer.
// With SamplesPerPixel 1, BitsPerSample 1 or 4 chooses that depth and any other value 8 bits
// (gray with TGAWriteGray, else colour-mapped); otherwise 32 bits when Mask (8 bits, alpha
// values, 255 opaque) is set and not full, else 24. Run-length rows at 8 and 24 bits when
// TGARunLength; 1-, 4- and 32-bit output sets TGARunLength False in Params. A palette made by
// colour reduction replaces Params.FilePalette. Bitmap is not changed; formats other than
// ie24RGB and ie1g are written from an ie24RGB copy.
void IEWriteTGA(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                TIEProgressRecord& Progress, const TIEMask* Mask);

// Run-length packets of one row of Count pixels of PixelBytes bytes each (1 or 3), appended
// to Out. Runs of 2 to 128 equal pixels become repeat packets; other pixels literal packets of
// at most 127 pixels, 128 when the packet ends the row.
void IEEncodeTGARow(std::span<const uint8_t> Row, int32_t PixelBytes, std::vector<uint8_t>& Out);

} // namespace imaging
