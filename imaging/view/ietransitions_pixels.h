#pragma once

#include "platform/gui/Rect.h"

#include <QRegion>
#include <cstddef>
#include <cstdint>

namespace platform {
class TBitmap;
}

namespace imaging {

// The rows of a 24-bit picture (blue, green, red), row y at Bits + y * Stride. Taken afresh
// from the picture before each frame: a canvas paint moves the picture's pixels.
struct TIEPixels24 {
    uint8_t* Bits = nullptr;
    ptrdiff_t Stride = 0;
    int32_t Width = 0;
    int32_t Height = 0;

    uint8_t* Row(int32_t Y) const { return Bits + Y * Stride; }
    platform::TRect Bounds() const { return {0, 0, Width, Height}; }
};

// The rows of a pf24bit bitmap (it must have that format).
TIEPixels24 IEPixelsOf(platform::TBitmap& Bitmap);

// Copies rectangle Source of From into rectangle Dest of To: a plain copy when the sizes are
// equal (the part inside both pictures), else a bilinear stretch. From may be To.
void IECopyRect(const TIEPixels24& To, const platform::TRect& Dest, const TIEPixels24& From,
                const platform::TRect& Source);

// The system's stretched copy with signed extents: a negative width (height) mirrors, the
// origin X with extent -n covering X - n + 1 .. X. Bilinear over pixel centres; samples are
// clamped to the source rectangle and the picture. From must not be To.
void IEStretchRect(const TIEPixels24& To, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                   const TIEPixels24& From, const platform::TRect& Source);

// Copies the pixels of Region (inside both pictures) from From into To at the same places.
void IERevealRegion(const TIEPixels24& To, const TIEPixels24& From, const QRegion& Region);

// Fills rectangle Rect (clipped) with one colour.
void IEFillRect(const TIEPixels24& To, const platform::TRect& Rect, uint8_t Blue, uint8_t Green,
                uint8_t Red);

} // namespace imaging
