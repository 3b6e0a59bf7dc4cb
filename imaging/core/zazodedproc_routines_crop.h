#pragma once

#include "imaging/core/iebitmap.h"
#include "platform/gui/Rect.h"

// The box of an image's visible pixels, for cropping away a transparent border.
namespace imaging {

// The inclusive box (Right and Bottom name pixels inside) of the pixels whose alpha is non-zero:
// the whole image without an alpha channel. False, Box untouched, for an empty or fully
// transparent image.
bool IEAlphaBoundingBox(TIEBitmap& Bitmap, platform::TRect& Box);

} // namespace imaging
