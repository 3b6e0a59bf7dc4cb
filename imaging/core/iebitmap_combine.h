#pragma once

#include "imaging/core/hyiedefs.h"

#include <cstdint>

// The 38 ways of merging a 24-bit source pixel into a destination pixel, by operation code:
//   0 copy, 1 add, 2 difference, 3 divide, 4 multiply, 5 or, 6 and, 7 xor, 8 lighten,
//   9 darken, 10 average, 11 screen, 12 negation, 13 exclusion, 14 overlay, 15 hard light,
//   16 soft light (floating point), 17 soft light (integer), 18 colour dodge, 19 colour burn,
//   20 reverse dodge, 21 reverse burn, 22 soft dodge, 23 soft burn, 24 reflect, 25 glow,
//   26 freeze, 27 heat, 28 subtract, 29 interpolation, 30 stamp, 31 red only, 32 green only,
//   33 blue only, 34 hue, 35 saturation, 36 colour, 37 hue and lightness.
// Codes above 37 leave the destination unchanged. Codes 0 to 30 work on each channel alone.
namespace imaging {

// Combines Source into Dest in place.
void IECombineRGB(const TIERGBPixel& Source, TIERGBPixel& Dest, uint8_t Operation);
// The same over Count pixels of two rows (which may not overlap).
void IECombineRGBRow(const TIERGBPixel* Source, TIERGBPixel* Dest, int32_t Count,
                     uint8_t Operation);

} // namespace imaging
