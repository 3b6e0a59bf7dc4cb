#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace platform {
class TStream;
}

// Windows icon and cursor files: the content tests, the readers (one image of the directory,
// its transparency as an alpha mask) and the icon writer (several sizes and depths of one
// picture). Trouble sets *Progress.Aborting; nothing raises for bad data.
namespace imaging {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;
struct TIEProgressRecord;

// True when the stream holds an icon (type 1) or cursor (type 2) directory from its position:
// more than 22 bytes, reserved 0, at least one image, every entry with reserved byte 0, a
// non-zero byte count and an image offset (from the icon's start) past that entry. The position
// is put back.
bool IETryICO(platform::TStream& Stream);
bool IETryCUR(platform::TStream& Stream);

// Reads the image at Params.ICOImageIndex (a stream starting "BM" reads as a bitmap file) and
// fills ICOImageSizes / ICOImageDepths by directory position. Two-colour images give ie1g,
// others ie24RGB. Unless IgnoreAlpha, the transparency comes back in AlphaMask (8 bits; freed
// when every pixel is opaque). Transparent pixels take Params.ICOBackground. A file cut inside
// the directory or the image aborts; colour rows not read are black.
void IEReadICO(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
               TIEProgressRecord& Progress, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha);
// Reads the cursor image at Params.CURImageIndex (1, 4 or 8 bits) with its hot spot; the mask
// always comes back (unless IgnoreAlpha) with Full False. Transparent pixels take
// Params.CURBackground.
void IEReadCUR(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
               TIEProgressRecord& Progress, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha);

// Writes Bitmap as an icon holding one image per entry of Sizes (width, height; 1 to 256),
// each resampled to its size and written at BitCounts' depth (1, 4, 8, 24, 32; 0 takes
// Params' BitsPerSample and SamplesPerPixel), with transparency rows from the alpha channel.
// Offsets count from the stream's position at the call. A size out of range aborts before
// anything is written.
void IEWriteICO(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                TIEProgressRecord& Progress, std::span<const std::array<int32_t, 2>> Sizes,
                std::span<const int32_t> BitCounts);

} // namespace imaging
