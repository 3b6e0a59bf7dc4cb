#include "imaging/core/zazodedproc_routines_rotate.h"

#include "imaging/core/zazodedproc_routines_geometry.h"
#include "imaging/core/zazodedproc_routines_rows.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace imaging {

namespace {

// Round half to even of a size computed in doubles; False when it is no usable side.
bool RotatedSide(double Value, int32_t& Side) {
    const double rounded = std::nearbyint(Value);
    if (!(rounded >= 1 && rounded <= INT32_MAX))
        return false;
    Side = int32_t(rounded);
    return true;
}

} // namespace

bool IERotateInto(TIEBitmap& Source, TIEBitmap& Dest, platform::TColor Background, void* Sender,
                  const TIEProgressEvent& OnProgress, double Angle) {
    if (!std::isfinite(Angle))
        return false;
    if (IEIsMultipleOf90(Angle))
        return IERotateInto(Source, Dest, Angle);
    const int32_t w = Source.Width();
    const int32_t h = Source.Height();
    const TIEPixelFormat format = Source.PixelFormat();
    if (w < 1 || h < 1 || format == ieNoPixelFormat)
        return false;
    const double theta = Angle * std::numbers::pi / 180;
    const double cosT = std::cos(theta), sinT = std::sin(theta);
    int32_t dw = 0, dh = 0;
    if (!RotatedSide(std::abs(cosT * w) + std::abs(sinT * h), dw) ||
        !RotatedSide(std::abs(sinT * w) + std::abs(cosT * h), dh) || !Dest.Allocate(dw, dh, format))
        return false;
    if (format == ie8p)
        Source.CopyPaletteTo(&Dest);
    Dest.Fill(format == ie1g ? 0.0 : double(Background));

    std::vector<const uint8_t*> sourceRows(static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y)
        sourceRows[size_t(y)] = Source.GetScanline(y);
    const size_t pixelBytes = size_t(IEBitsPerPixel[format] / 8);
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
    const double dcx = (dw - 1) / 2.0, dcy = (dh - 1) / 2.0;
    // Inverse mapping kept in range of the source before any conversion to an integer.
    const double maxX = w - 0.5, maxY = h - 0.5;
    int32_t last = -1;
    for (int32_t j = 0; j < dh; ++j) {
        uint8_t* out = Dest.GetScanline(j);
        const double dy = j - dcy;
        for (int32_t i = 0; i < dw; ++i) {
            const double dx = i - dcx;
            const double sx = cx + dx * cosT - dy * sinT;
            const double sy = cy + dx * sinT + dy * cosT;
            if (!(sx >= -0.5 && sx <= maxX && sy >= -0.5 && sy <= maxY))
                continue;
            const int32_t x = int32_t(std::nearbyint(sx));
            const int32_t y = int32_t(std::nearbyint(sy));
            if (x < 0 || x >= w || y < 0 || y >= h)
                continue;
            const uint8_t* in = sourceRows[size_t(y)];
            if (format == ie1g) {
                if (in[x >> 3] & (0x80 >> (x & 7)))
                    out[i >> 3] |= uint8_t(0x80 >> (i & 7));
            } else {
                std::memcpy(out + size_t(i) * pixelBytes, in + size_t(x) * pixelBytes, pixelBytes);
            }
        }
        rows::ReportProgress(OnProgress, Sender, int32_t(int64_t(j) * 100 / dh), last);
    }
    return true;
}

bool IERotateAnyFormat(TIEBitmap& Bitmap, platform::TColor Background, void* Sender,
                       const TIEProgressEvent& OnProgress, double Angle) {
    if (std::isfinite(Angle) && IEIsMultipleOf90(Angle))
        return IERotateAnyFormat(Bitmap, Angle);
    TIEBitmap rotated;
    if (!IERotateInto(Bitmap, rotated, Background, Sender, OnProgress, Angle))
        return false;
    Bitmap.AssignImage(&rotated);
    return true;
}

} // namespace imaging
