// Runs the magic wand (outline and mask) and the colour-range selection on a small image of
// any pixel format: every outline vertex lies on the image's pixel edges.
#include "FuzzInput.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines_wand.h"

#include <algorithm>
#include <cstdlib>

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const int32_t width = 1 + input.Take<uint8_t>() % 40;
    const int32_t height = 1 + input.Take<uint8_t>() % 40;
    const auto format = TIEPixelFormat(1 + input.Take<uint8_t>() % 10);
    const int32_t x = int32_t(input.Take<int8_t>());
    const int32_t y = int32_t(input.Take<int8_t>());
    const int32_t tolerance = int32_t(input.Take<int8_t>());
    const bool maxFilter = input.Take<uint8_t>() & 1;
    TIEBitmap image(width, height, format);
    if (image.IsEmpty())
        return 0;
    // The rest of the input fills the rows, repeated as needed.
    for (int32_t row = 0; row < height && input.RestSize() > 0; ++row) {
        uint8_t* bytes = image.GetScanline(row);
        for (int32_t i = 0; i < image.RowLen(); ++i)
            bytes[i] = input.Rest()[size_t(row * image.RowLen() + i) % input.RestSize()];
    }
    for (const platform::TPoint& p : IEMagicWandPolygon(image, x, y, maxFilter, tolerance))
        if (p.X < 0 || p.Y < 0 || p.X > width || p.Y > height)
            std::abort();
    TIEMask mask;
    mask.AllocateBits(width, height, 8);
    IEMagicWandMask(image, x, y, maxFilter, tolerance, mask, 255);
    IEColorSelectMask(image, x, y, tolerance, mask, 128);
    return 0;
}
