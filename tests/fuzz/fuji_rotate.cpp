// Turns a small diagonal-sensor image made from the fuzz input: its size from the first two
// bytes, its pixels (8 or 16 bits) from the rest. The turn stays inside both images.
#include "FuzzInput.h"

#include "imaging/codecs/ieraw.h"
#include "imaging/core/iebitmap.h"

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const auto width = int32_t(input.Take<uint8_t>() % 64 + 1);
    const auto height = int32_t(input.Take<uint8_t>() % 64 + 1);
    const bool wide = input.Take<uint8_t>() & 1;
    imaging::TIEBitmap bitmap;
    if (!bitmap.Allocate(width, height, wide ? imaging::ieRGB48 : imaging::ie24RGB))
        return 0;
    const size_t rowBytes = size_t(width) * (wide ? 6 : 3);
    const uint8_t* pixels = input.Rest();
    size_t left = input.RestSize();
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        std::memset(row, 0, rowBytes);
        const size_t n = std::min(rowBytes, left);
        std::memcpy(row, pixels, n);
        pixels += n;
        left -= n;
    }
    if (wide)
        imaging::IERAWFujiRotate48(bitmap);
    else
        imaging::IERAWFujiRotate24(bitmap);
    return 0;
}
