#include "imaging/codecs/ieraw.h"

#include "imaging/core/iebitmap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

// The turn for pixels of three Channel values: the diagonal cells of the sensor are laid on a
// grid, then every grid row gives one output row of twice its cells, the cells between them
// the mean of their four neighbours.
template <typename Channel> void FujiRotate(TIEBitmap& Bitmap, TIEPixelFormat Format) {
    using TPixel = std::array<Channel, 3>;
    if (Bitmap.PixelFormat() != Format || Bitmap.IsEmpty())
        return;
    const int32_t width = Bitmap.Width(), height = Bitmap.Height();
    const auto* top = reinterpret_cast<const TPixel*>(Bitmap.GetScanline(0));
    const auto lit = [](const TPixel& p) { return p[0] != 0 || p[1] != 0 || p[2] != 0; };
    int32_t left = -1, right = -1;
    for (int32_t x = 0; x < width; ++x)
        if (lit(top[x])) {
            if (left < 0)
                left = x;
            right = x;
        }
    const int64_t outHeight = (int64_t(width) - left) * 2 - 4;
    if (left < 0 || right < 1 || outHeight < 2)
        return;

    std::vector<TPixel> grid(size_t(outHeight) * size_t(right), TPixel{});
    for (int32_t r = 0; r < height; ++r) {
        const auto* row = reinterpret_cast<const TPixel*>(Bitmap.GetScanline(r));
        for (int32_t c = 0; c < width; ++c) {
            const int64_t gy = int64_t(r) + c - right + 5;
            const int64_t gx = (int64_t(c) - r + right - 1) / 2;
            if (gy >= 0 && gy < outHeight && gx >= 0 && gx < right)
                grid[size_t(gy) * size_t(right) + size_t(gx)] = row[c];
        }
    }

    const int32_t outWidth = 2 * right;
    TIEBitmap turned;
    if (!turned.Allocate(outWidth, int32_t(outHeight), Format))
        return;
    for (int32_t y = 0; y < int32_t(outHeight); ++y)
        std::memset(turned.GetScanline(y), 0, size_t(outWidth) * sizeof(TPixel));
    const auto cell = [&](int64_t y, int64_t x) -> const TPixel& {
        return grid[size_t(y) * size_t(right) + size_t(x)];
    };
    // One row buffer: a pixel that is neither a cell nor between four keeps the previous row's.
    std::vector<TPixel> line(size_t(outWidth), TPixel{});
    for (int64_t y = 1; y < outHeight; ++y) {
        for (int64_t x = 1; x < outWidth; ++x) {
            const int64_t gx = x / 2;
            if ((y + x) % 2 == 0) {
                line[size_t(x)] = cell(y, gx);
            } else if (y - 1 < outHeight - 2 && x - 1 < outWidth - 2) {
                const int64_t odd = y & 1;
                for (size_t k = 0; k < 3; ++k)
                    line[size_t(x)][k] =
                        Channel((uint32_t(cell(y - 1, gx)[k]) + cell(y + 1, gx)[k] +
                                 cell(y, gx - odd)[k] + cell(y, gx + 1 - odd)[k]) >>
                                2);
            }
        }
        std::memcpy(turned.GetScanline(int32_t(y - 1)), line.data(),
                    size_t(outWidth) * sizeof(TPixel));
    }
    Bitmap.Assign(&turned);
}

} // namespace

void IERAWFujiRotate24(TIEBitmap& Bitmap) {
    FujiRotate<uint8_t>(Bitmap, ie24RGB);
}

void IERAWFujiRotate48(TIEBitmap& Bitmap) {
    FujiRotate<uint16_t>(Bitmap, ieRGB48);
}

} // namespace imaging
