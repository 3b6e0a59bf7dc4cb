/*
 * Packs an image that holds exactly two colours into one bit per pixel. One pass learns the
 * colours as it meets them and sets a bit for each pixel of the second; the first colour met stays
 * 0. A luma comparison afterwards decides whether the bits and the colours trade places, so that 0
 * ends up as the darker colour.
 */
#include "imaging/core/zazodedproc_routines_bilevel.h"

#include "imaging/core/iebitmap.h"
#include "platform/rtl/Round.h"

#include <cstring>

namespace imaging {

void IEInvertBitmap(TIEBitmap& Bitmap) {
    const int32_t rowLen = Bitmap.RowLen();
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        uint8_t* row = Bitmap.GetScanline(y);
        for (int32_t k = 0; k < rowLen; ++k)
            row[k] = uint8_t(~row[k]);
    }
}

namespace {

// The weighted sum divided by 100 and rounded (half to even).
int64_t RoundedLuma(const TIERGBPixel& c) {
    return platform::Round(
        (c.r * IEGrayWeightRed + c.g * IEGrayWeightGreen + c.b * IEGrayWeightBlue) / 100.0);
}

} // namespace

std::unique_ptr<TIEBitmap> IEMakeBilevelFromTwoColors(TIEBitmap& Bitmap, TIERGBPixel& Color0,
                                                      TIERGBPixel& Color1) {
    const int32_t width = Bitmap.Width(), height = Bitmap.Height();
    auto result = std::make_unique<TIEBitmap>();
    if (width <= 0 || height <= 0 || !result->Allocate(width, height, ie1g))
        return nullptr;
    int colors = 0;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* out = result->GetScanline(y);
        std::memset(out, 0, size_t(result->RowLen()));
        for (int32_t x = 0; x < width; ++x) {
            const TIERGBPixel c = Bitmap.ReadPixelAsRGB(x, y);
            if (colors == 0) {
                Color0 = c;
                colors = 1;
            }
            // A first pixel falls through to here and matches itself, so its bit stays 0.
            if (c == Color0)
                continue;
            if (colors == 1) {
                Color1 = c;
                colors = 2;
            } else if (c != Color1) {
                // Color0 and Color1 are already overwritten here, so callers must use them only
                // with a non-null result.
                return nullptr; // a third colour
            }
            out[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    }
    if (colors != 2)
        return nullptr;
    // Bits and colours must flip together: white then black gives bits 01, inverted to 10 with
    // Color0 black. The inversion also sets the padding bits.
    if (RoundedLuma(Color1) < RoundedLuma(Color0)) {
        IEInvertBitmap(*result);
        std::swap(Color0, Color1);
    }
    return result;
}

} // namespace imaging
