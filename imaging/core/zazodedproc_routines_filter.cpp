#include "imaging/core/zazodedproc_routines_filter.h"

#include "imaging/core/iegaussblur.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace imaging {

std::vector<TGraphFilter> IEPredefinedFilters;
std::vector<std::string> IEPredefinedFilterNames;

namespace {

constexpr TGraphFilter kBlur{{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9};

struct TNamedFilter {
    const char* Name;
    TGraphFilter Kernel;
};

constexpr TNamedFilter kNamedFilters[] = {
    {"None", {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0}},
    {"Blur", kBlur},
    {"Edges", {{1, 1, 1, 1, -8, 1, 1, 1, 1}, 1}},
    {"Emboss", {{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1}},
    {"High Pass 1", {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1}},
    {"High Pass 2", {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1}},
    {"High Pass 3", {{1, -2, 1, -2, 5, -2, 1, -2, 1}, 1}},
    {"Low Pass 1", {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 10}},
    {"Low Pass 2", {{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16}},
};

} // namespace

void IEAddPredefinedFilter(const TGraphFilter& Kernel, const std::string& Name) {
    IEPredefinedFilters.push_back(Kernel);
    IEPredefinedFilterNames.push_back(Name);
}

void IEBuildPredefinedFilters() {
    IEFreePredefinedFilters();
    for (const TNamedFilter& f : kNamedFilters)
        IEAddPredefinedFilter(f.Kernel, f.Name);
}

void IEFreePredefinedFilters() {
    IEPredefinedFilters.clear();
    IEPredefinedFilterNames.clear();
}

void IEApplyFilter3x3(TIEBitmap& Bitmap, const TGraphFilter& Kernel, int32_t X1, int32_t Y1,
                      int32_t X2, int32_t Y2) {
    if (Bitmap.PixelFormat() != ie8g)
        return;
    const int32_t w = Bitmap.Width(), h = Bitmap.Height();
    X1 = std::max(X1, 0);
    Y1 = std::max(Y1, 0);
    X2 = std::min(X2, w);
    Y2 = std::min(Y2, h);
    if (X1 >= X2 || Y1 >= Y2)
        return;
    const int32_t divisor = Kernel.Divisor == 0 ? 1 : Kernel.Divisor;
    // Coefficient times value for each of the nine places.
    std::vector<int32_t> products(9 * 256);
    for (size_t k = 0; k < 9; ++k)
        for (int32_t v = 0; v < 256; ++v)
            products[k * 256 + size_t(v)] = Kernel.Values[k] * v;
    const int32_t* const p = products.data();
    const int32_t rw = X2 - X1;
    std::vector<uint8_t> result(size_t(rw) * size_t(Y2 - Y1));
    // A source row with one repeated edge pixel on each side, so the inner loop has no clamps.
    std::vector<uint8_t> padded(3 * (size_t(w) + 2));
    const auto loadRow = [&](int32_t Y, uint8_t* Out) {
        const uint8_t* in = Bitmap.GetScanline(std::clamp(Y, 0, h - 1));
        std::copy(in, in + w, Out + 1);
        Out[0] = in[0];
        Out[w + 1] = in[w - 1];
    };
    for (int32_t y = Y1; y < Y2; ++y) {
        uint8_t* rowsAt[3];
        for (int32_t r = 0; r < 3; ++r) {
            rowsAt[r] = padded.data() + size_t(r) * (size_t(w) + 2);
            loadRow(y - 1 + r, rowsAt[r]);
        }
        const uint8_t *a = rowsAt[0] + X1, *b = rowsAt[1] + X1, *c = rowsAt[2] + X1;
        uint8_t* out = result.data() + size_t(y - Y1) * size_t(rw);
        for (int32_t x = 0; x < rw; ++x) {
            const int32_t sum = p[a[x]] + p[256 + a[x + 1]] + p[512 + a[x + 2]] + p[768 + b[x]] +
                                p[1024 + b[x + 1]] + p[1280 + b[x + 2]] + p[1536 + c[x]] +
                                p[1792 + c[x + 1]] + p[2048 + c[x + 2]];
            out[x] = uint8_t(std::clamp(std::abs(sum) / divisor, 0, 255));
        }
    }
    for (int32_t y = Y1; y < Y2; ++y)
        std::copy_n(result.data() + size_t(y - Y1) * size_t(rw), rw, Bitmap.GetScanline(y) + X1);
}

int32_t IEAddSoftShadow(TIEBitmap& Bitmap, double Radius, int32_t OffsetX, int32_t OffsetY,
                        int32_t Intensity, const TIERGBPixel& ShadowColor, int32_t X1, int32_t Y1,
                        int32_t X2, int32_t Y2) {
    const bool boxBlur = Radius == 0;
    const double spread = boxBlur ? 2.0 : Radius;
    // The margin is computed in doubles and kept within the integers.
    const double offset = std::max(std::abs(double(OffsetX)), std::abs(double(OffsetY)));
    const double reach = std::isfinite(spread) ? std::trunc(spread * 5) : 0;
    const int32_t margin = int32_t(std::clamp(2 * offset + reach, 1.0, double(INT32_MAX / 4)));
    const int32_t half = margin / 2;
    if (!Bitmap.HasAlphaChannel() || Bitmap.Width() < 1 || Bitmap.Height() < 1)
        return margin;
    const int32_t w = Bitmap.Width(), h = Bitmap.Height();
    TIEBitmap& alpha = *Bitmap.EnsureAlphaChannel();
    alpha.Full = false;
    TIEBitmap object;
    object.Assign(&alpha);
    X1 = std::max(X1, 0);
    Y1 = std::max(Y1, 0);
    const int32_t bx1 = std::max(X1 - half, 0), by1 = std::max(Y1 - half, 0);
    const int32_t bx2 = int32_t(std::min(int64_t(X2) + half, int64_t(w - 1)));
    const int32_t by2 = int32_t(std::min(int64_t(Y2) + half, int64_t(h - 1)));
    if (bx1 <= bx2 && by1 <= by2) {
        if (boxBlur)
            IEApplyFilter3x3(alpha, kBlur, bx1, by1, bx2 + 1, by2 + 1);
        else
            IEBlurGray8(&alpha, bx1, by1, bx2, by2, Radius);
        if (OffsetX != 0 || OffsetY != 0)
            alpha.MoveRect(bx1, by1, bx2, by2, bx1 + OffsetX, by1 + OffsetY, 0);
    }
    Intensity = std::clamp(Intensity, 0, 100);
    const double d = 3 - 2.0 * Intensity / 100;
    const int32_t cx1 = std::max(X1 - margin, 0), cy1 = std::max(Y1 - margin, 0);
    const int32_t cx2 = int32_t(std::min(int64_t(X2) + margin, int64_t(w - 1)));
    const int32_t cy2 = int32_t(std::min(int64_t(Y2) + margin, int64_t(h - 1)));
    const TIEPixelFormat format = Bitmap.PixelFormat();
    if (format != ie24RGB && format != ie1g)
        return margin;
    const uint8_t shadow[3] = {ShadowColor.b, ShadowColor.g, ShadowColor.r};
    for (int32_t y = cy1; y <= cy2; ++y) {
        const uint8_t* kept = object.GetScanline(y);
        uint8_t* blurred = alpha.GetScanline(y);
        uint8_t* row = Bitmap.GetScanline(y);
        for (int32_t x = cx1; x <= cx2; ++x) {
            const int32_t a = kept[x], s = blurred[x];
            const bool objectPixel = a != 0 || a == s;
            if (format == ie1g) {
                if (objectPixel)
                    blurred[x] = uint8_t(a);
                else
                    row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
                continue;
            }
            uint8_t* px = row + size_t(x) * 3;
            if (!objectPixel) {
                std::copy_n(shadow, 3, px);
                if (d != 1)
                    blurred[x] = uint8_t(std::trunc(s / d));
            } else if (a > 0 && a < 255) {
                const double o = s / 255.0, af = a / 255.0;
                for (int k = 0; k < 3; ++k) {
                    const double shadowed = std::trunc(o * shadow[k] + (1 - o) * px[k]);
                    px[k] = uint8_t(std::trunc(af * px[k] + (1 - af) * shadowed));
                }
                blurred[x] = uint8_t(std::trunc((af + o * (1 - af)) * 255));
            } else {
                blurred[x] = uint8_t(a);
            }
        }
    }
    return margin;
}

} // namespace imaging
