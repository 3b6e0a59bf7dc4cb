// Converts random pixels of every format into every other (NaN floats, odd MonoReduction and
// UsedPaletteEntries included), resamples the result with a random filter, and fills and moves
// random polygons in a selection mask: nothing may read or write outside its buffers.
#include "FuzzInput.h"

#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines.h"

#include <cstdlib>
#include <vector>

namespace {

void FillRows(imaging::TIEBitmap& b, const uint8_t* data, size_t size) {
    size_t at = 0;
    for (int32_t y = 0; y < b.Height(); ++y) {
        uint8_t* row = b.GetScanline(y);
        for (int32_t i = 0; i < b.RowLen(); ++i)
            row[i] = size ? data[at++ % size] : 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace imaging;
    fuzz::FuzzInput in(data, size);
    const auto from = TIEPixelFormat(1 + in.Take<uint8_t>() % 10);
    const auto to = TIEPixelFormat(1 + in.Take<uint8_t>() % 10);
    const int32_t width = 1 + in.Take<uint8_t>() % 48, height = 1 + in.Take<uint8_t>() % 24;
    const auto reduction = in.Take<uint8_t>();
    const int32_t used = in.Take<int16_t>();
    const auto filter = TResampleFilter(in.Take<uint8_t>() % 14);
    const int32_t dw = 1 + in.Take<uint8_t>() % 80, dh = 1 + in.Take<uint8_t>() % 80;
    const auto maskBits = in.Take<uint8_t>() % 2 ? 8 : 1;
    const auto value = in.Take<uint8_t>();
    const int32_t dx = in.Take<int8_t>(), dy = in.Take<int8_t>();
    const bool cut = in.Take<uint8_t>() % 2;
    const auto pointCount = in.Take<uint8_t>() % 24;
    std::vector<platform::TPoint> points;
    for (int i = 0; i < pointCount; ++i) {
        const int32_t x = in.Take<int32_t>(), y = in.Take<int32_t>();
        // Mostly near the mask, now and then anywhere (lasso points are not clamped).
        points.push_back(i % 5 == 4 ? platform::TPoint{x, y}
                                    : platform::TPoint{x % 100 - 20, y % 60 - 10});
    }

    TIEBitmap source(width, height, from);
    FillRows(source, in.Rest(), in.RestSize());
    source.MonoReduction = reduction;
    source.UsedPaletteEntries = used;

    TIEBitmap copy(width, height, to);
    copy.MonoReduction = reduction;
    copy.UsedPaletteEntries = used;
    copy.ConvertCopyFrom(&source);
    if (source.PixelFormat() != from)
        std::abort();
    if (!source.ConvertPixelFormat(to) || source.PixelFormat() != to)
        std::abort();

    TIEBitmap resized(dw, dh, to);
    if (to == ie1g)
        IEResample1Bit(source, resized, filter);
    else
        IEResampleFiltered(source, resized, filter, nullptr, nullptr);

    TIEMask mask;
    mask.AllocateBits(width, height, maskBits);
    mask.FillPolygons(value, points);
    int32_t moveX = dx, moveY = dy;
    mask.Translate(moveX, moveY, cut);
    mask.SyncRect();
    if (!mask.IsEmpty() && (mask.X1 < 0 || mask.X2 >= width || mask.Y1 < 0 || mask.Y2 >= height))
        std::abort();
    TIEBitmap target(width, height, to);
    mask.CopyBitmap(target, source, false, false, true);
    return 0;
}
