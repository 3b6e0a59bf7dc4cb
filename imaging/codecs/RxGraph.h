#pragma once

// Turns a platform bitmap into a Windows bitmap file image of 1, 4 or 8 bits per pixel,
// reducing true-colour pictures to at most 256 colours by one of six methods.

#include "platform/gui/Bitmap.h"
#include "platform/rtl/Stream.h"

#include <cstdint>
#include <memory>

namespace imaging {

enum TReductionMethod : uint8_t {
    rmPopularity,
    rmMedianCut,
    rmTruncate7R8G4B,
    rmTruncate6R6G6B,
    rmChannelDither,
    rmGrayscale,
};

inline TReductionMethod DefaultReductionMethod = rmPopularity;

// A new stream at position 0 holding the bitmap as a BMP file image of targetBits (1, 4 or 8;
// 24 is accepted without a defined use). An empty bitmap fails with EInvalidGraphic "Bitmap
// image is not valid"; other depths stop through controls::AbortNotImplemented.
std::unique_ptr<platform::TMemoryStream> BitmapToDIBStream(platform::TBitmap& bitmap,
                                                           int targetBits, TReductionMethod method);

// Converts bottom-up 24-bit rows (blue, green, red; stride (3w + 3) & ~3) into 8-bit index rows
// (stride (w + 3) & ~3) and fills the 256-entry palette (blue, green, red, 0). Answers the
// colour count to record in the header (0 where the method leaves it open).
int ReduceRowsTo8Bits(TReductionMethod method, const uint8_t* rows24, int width, int height,
                      uint8_t* rows8, uint8_t* palette);

} // namespace imaging
