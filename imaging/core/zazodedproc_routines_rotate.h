#pragma once

#include "imaging/core/hyiedefs.h"
#include "imaging/core/iebitmap.h"
#include "platform/gui/Color.h"

#include <cstdint>

// Rotation at any angle by nearest-neighbour inverse mapping, every pixel format. Angles are
// degrees, positive counter-clockwise; the exact quarter turns are the geometry routines'.
namespace imaging {

// Writes Source turned by Angle into Dest. Multiples of 90 turn exactly (450 a quarter turn
// counter-clockwise, 360 a copy). Other angles: Dest is allocated Round(abs(cos W) + abs(sin H))
// x Round(abs(sin W) + abs(cos H)) in Source's format (an ie8p palette copied), filled with
// Background (1-bit: 0), and each pixel takes the source pixel nearest to its inverse mapping
// about the centres; 1-bit pixels copy set bits only. Dest's alpha channel is not touched.
// After row j OnProgress, when set, gets Trunc(j x 100 / Dest height). False, Dest unchanged,
// for an angle that is not finite or a size that cannot be allocated.
bool IERotateInto(TIEBitmap& Source, TIEBitmap& Dest, platform::TColor Background, void* Sender,
                  const TIEProgressEvent& OnProgress, double Angle);
// IERotateInto in place; the bitmap's own alpha channel is kept as it is.
bool IERotateAnyFormat(TIEBitmap& Bitmap, platform::TColor Background, void* Sender,
                       const TIEProgressEvent& OnProgress, double Angle);

// Three-shear rotation in place. The angle is taken in thousandths of a degree (Trunc(Angle x
// 1000) mod 360000, sign kept), brought into -45..45 by exact quarter turns, then sheared by
// rows, columns and rows again into the grown image, the uncovered area Background. With
// Antialias each shear blends neighbouring pixels by 12-bit weights ((previous x B + current x
// C + 2048) shr 12, clamped). Progress Trunc(n x 100 / (H + W1 + H2)) per line. ie24RGB here;
// ie8g and ie8p go to IERotateShear8 (the luma of Background), ie1g to IERotate1Bit (a set
// background bit when the three channels are non-zero), other formats to IERotateAnyFormat. False,
// the image as it was, when a buffer cannot be had.
bool IERotateShear24(TIEBitmap& Bitmap, bool Antialias, void* Sender,
                     const TIEProgressEvent& OnProgress, const TIERGBPixel& Background,
                     double Angle);
// The same on ie8g and ie8p (the palette kept) with a background byte; other formats: nothing,
// False.
bool IERotateShear8(TIEBitmap& Bitmap, bool Antialias, uint8_t Background, void* Sender,
                    const TIEProgressEvent& OnProgress, double Angle);

// Interpolating rotation in place inside a 3-pixel Background border: each pixel maps back
// about the centres; Mode 1 bilinear, 2 bicubic (Keys, a = -1; negatives folded by abs, above
// 255 cut). Other modes, other formats (ie24RGB here, ie8g, ie8p or an alpha channel for the
// 8-bit form) and sizes that cannot be had: False, the bitmap as it was. Progress (24-bit) per
// row.
bool IERotateAntialias24(TIEBitmap& Bitmap, platform::TColor Background, uint8_t Mode, void* Sender,
                         const TIEProgressEvent& OnProgress, double Angle);
bool IERotateAntialias8(TIEBitmap& Bitmap, uint8_t Background, uint8_t Mode, double Angle);

// Nearest rotation in place of an ie1g bitmap. 90, -90, 270, 180 and -180 turn exactly; other
// angles map each pixel back about the centres with cos and sin cut to four decimals and the
// two products truncated apart, into Trunc(abs(W cos) + abs(H sin)) x Trunc(abs(W sin) + abs(H
// cos)); pixels from outside take BackgroundBit. Progress Trunc(j x 100 / new height) per row.
// False, the bitmap as it was, for another format, an angle that is not finite or an empty
// result.
bool IERotate1Bit(TIEBitmap& Bitmap, bool BackgroundBit, TIEProgressRecord& Progress, double Angle);
// The same mapping for ie8g and ie8p (the palette kept) with a background byte; no progress.
bool IERotate8Nearest(TIEBitmap& Bitmap, uint8_t Background, double Angle);

} // namespace imaging
