#pragma once

#include <memory>

#include "imaging/core/hyiedefs.h"

// Two-colour images as 1 bit per pixel, for the file writers, and the bitwise inversion of an
// image's rows.
namespace imaging {

class TIEBitmap;

// Bitwise NOT of every byte of every row (row length bytes, padding included).
void IEInvertBitmap(TIEBitmap& Bitmap);

// When Bitmap holds exactly two colours, an ie1g image of its size whose 0 bits are the darker
// colour (the lower rounded luma; the first one met when equal), with Color0 the darker and
// Color1 the lighter colour. Nil for one colour or more than two. Bitmap is not changed; the
// result is the caller's.
std::unique_ptr<TIEBitmap> IEMakeBilevelFromTwoColors(TIEBitmap& Bitmap, TIERGBPixel& Color0,
                                                      TIERGBPixel& Color1);

} // namespace imaging
