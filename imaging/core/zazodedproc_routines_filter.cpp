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

namespace {

// Trunc(W / 255 x A + (1 - W / 255) x B) as doubles give it, for W, A and B in 0..255. The exact
// value is (W x A + (255 - W) x B) / 255; unless that is a whole number it lies at least 1/255
// from one, far beyond the doubles' rounding, so its integer quotient is the answer. Only a
// whole number, where the doubles may land just below it, is worked out in doubles.
inline int32_t MixTrunc(int32_t W, int32_t A, int32_t B) {
    const int32_t n = W * A + (255 - W) * B;
    if (n % 255 != 0)
        return n / 255;
    const double w = W / 255.0;
    return int32_t(std::trunc(w * A + (1 - w) * B));
}

// Trunc((A / 255 + S / 255 x (1 - A / 255)) x 255) as doubles give it, on the same grounds: the
// alpha of an object pixel of alpha A over a shadow of alpha S.
inline int32_t OverAlphaTrunc(int32_t A, int32_t S) {
    const int32_t n = 255 * A + S * (255 - A);
    if (n % 255 != 0)
        return n / 255;
    const double af = A / 255.0, o = S / 255.0;
    return int32_t(std::trunc((af + o * (1 - af)) * 255));
}

// The shadow mixed under a half-transparent object pixel, then the pixel over that by its own
// alpha. Runs of equal pixels over equal alphas (the inside of a filled shape) reuse the last
// answer.
struct TShadowMixer {
    uint8_t Shadow[3];
    int32_t LastA = -1, LastS = -1;
    uint8_t LastIn[3] = {}, LastOut[3] = {};
    uint8_t LastAlpha = 0;

    // Mixes the pixel Px (blue, green, red) of alpha A over the shadow of alpha S; answers the
    // new alpha.
    uint8_t Over(uint8_t* Px, int32_t A, int32_t S) {
        if (A != LastA || S != LastS || !std::equal(Px, Px + 3, LastIn)) {
            LastA = A;
            LastS = S;
            std::copy_n(Px, 3, LastIn);
            for (int k = 0; k < 3; ++k)
                LastOut[k] = uint8_t(MixTrunc(A, Px[k], MixTrunc(S, Shadow[k], Px[k])));
            LastAlpha = uint8_t(OverAlphaTrunc(A, S));
        }
        std::copy_n(LastOut, 3, Px);
        return LastAlpha;
    }
};

// The object's own alpha over a rectangle, kept before the blur changes it.
struct TKeptAlpha {
    int32_t X1, Y1, Width;
    std::vector<uint8_t> Values;

    TKeptAlpha(TIEBitmap& Alpha, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom)
        : X1(Left), Y1(Top), Width(std::max(Right - Left + 1, 0)) {
        const int32_t rows = std::max(Bottom - Top + 1, 0);
        Values.resize(size_t(Width) * size_t(rows));
        for (int32_t y = 0; y < rows && Width > 0; ++y)
            std::copy_n(Alpha.GetScanline(Y1 + y) + X1, Width,
                        Values.data() + size_t(y) * size_t(Width));
    }
    // The kept values of row Y from X1 on.
    const uint8_t* Row(int32_t Y) const { return Values.data() + size_t(Y - Y1) * size_t(Width); }
};

} // namespace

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
    X1 = std::max(X1, 0);
    Y1 = std::max(Y1, 0);
    // The composition rectangle: the box grown by the margin. Only its part of the object's
    // alpha is kept, as only it is composed.
    const int32_t cx1 = std::max(X1 - margin, 0), cy1 = std::max(Y1 - margin, 0);
    const int32_t cx2 = int32_t(std::min(int64_t(X2) + margin, int64_t(w - 1)));
    const int32_t cy2 = int32_t(std::min(int64_t(Y2) + margin, int64_t(h - 1)));
    const TKeptAlpha object(alpha, cx1, cy1, cx2, cy2);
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
    const TIEPixelFormat format = Bitmap.PixelFormat();
    if (format != ie24RGB && format != ie1g)
        return margin;
    // The shadow's alpha outside the object, by blurred alpha: divided by d unless d is 1.
    Intensity = std::clamp(Intensity, 0, 100);
    const double d = 3 - 2.0 * Intensity / 100;
    uint8_t shadowAlpha[256];
    for (int32_t s = 0; s < 256; ++s)
        shadowAlpha[s] = d != 1 ? uint8_t(std::trunc(s / d)) : uint8_t(s);
    TShadowMixer mixer{{ShadowColor.b, ShadowColor.g, ShadowColor.r}};
    for (int32_t y = cy1; y <= cy2; ++y) {
        const uint8_t* kept = object.Row(y);
        uint8_t* blurred = alpha.GetScanline(y);
        uint8_t* row = Bitmap.GetScanline(y);
        for (int32_t x = cx1; x <= cx2; ++x) {
            const int32_t a = kept[x - cx1], s = blurred[x];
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
                std::copy_n(mixer.Shadow, 3, px);
                blurred[x] = shadowAlpha[s];
            } else if (a > 0 && a < 255) {
                blurred[x] = mixer.Over(px, a, s);
            } else {
                blurred[x] = uint8_t(a);
            }
        }
    }
    return margin;
}

} // namespace imaging
