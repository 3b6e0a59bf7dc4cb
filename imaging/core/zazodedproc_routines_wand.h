#pragma once

#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"
#include "platform/gui/Rect.h"

#include <cstdint>
#include <vector>

// Magic-wand and colour-range selection. A pixel is similar to the seed when each of red,
// green and blue (read as 8-bit RGB, any pixel format) differs by at most Tolerance; the
// wand's region is the 4-connected set of similar pixels holding the seed. A seed outside the
// bitmap selects nothing. Masks are not cleared first.
namespace imaging {

// The outline of the region as polygon vertices in bitmap pixels (pixel edges: the right and
// bottom edges lie one past the last pixel), traced once around the outer ring. MaxFilter
// grows the region by one pixel on every side within its bounding box. Empty for a seed
// outside the bitmap.
std::vector<platform::TPoint> IEMagicWandPolygon(TIEBitmap& Bitmap, int32_t X, int32_t Y,
                                                 bool MaxFilter, int32_t Tolerance);
// Sets the region's pixels in Mask to MaskValue; MaxFilter sets each one's 3 x 3
// neighbourhood, clipped to the image.
void IEMagicWandMask(TIEBitmap& Bitmap, int32_t X, int32_t Y, bool MaxFilter, int32_t Tolerance,
                     TIEMask& Mask, int32_t MaskValue);
// Sets every similar pixel of the image, connected or not, to MaskValue.
void IEColorSelectMask(TIEBitmap& Bitmap, int32_t X, int32_t Y, int32_t Tolerance, TIEMask& Mask,
                       int32_t MaskValue);

inline platform::TPoint IEAddPoints(const platform::TPoint& A, const platform::TPoint& B) {
    return {A.X + B.X, A.Y + B.Y};
}
inline platform::TPoint IESubPoints(const platform::TPoint& A, const platform::TPoint& B) {
    return {A.X - B.X, A.Y - B.Y};
}

} // namespace imaging
