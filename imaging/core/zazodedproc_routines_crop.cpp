/*
 * Finds the smallest box around the visible pixels by scanning each alpha row inwards from both
 * ends and merging the extremes of the rows.
 */
#include "imaging/core/zazodedproc_routines_crop.h"

#include <algorithm>

namespace imaging {

bool IEAlphaBoundingBox(TIEBitmap& Bitmap, platform::TRect& Box) {
    const int32_t w = Bitmap.Width(), h = Bitmap.Height();
    if (w < 1 || h < 1)
        return false;
    if (!Bitmap.HasAlphaChannel()) {
        Box = {0, 0, w - 1, h - 1};
        return true;
    }
    TIEBitmap& alpha = *Bitmap.EnsureAlphaChannel();
    // One pass: the extremes of the non-zero pixels.
    int32_t left = w, right = -1, top = h, bottom = -1;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = alpha.GetScanline(y);
        int32_t first = 0;
        while (first < w && row[first] == 0)
            ++first;
        if (first == w)
            continue;
        int32_t last = w - 1;
        // Needs no lower bound: row[first] is non-zero, so the walk stops there at the latest.
        while (row[last] == 0)
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    // Right is still -1 only when every row was skipped as transparent.
    if (right < 0)
        return false;
    Box = {left, top, right, bottom};
    return true;
}

} // namespace imaging
