#include "imaging/core/iegaussblur.h"

#include "imaging/core/iebitmap.h"

#include "platform/rtl/Round.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace imaging {

void IEBuildGaussKernel(TIEGaussKernel& Kernel, double Radius) {
    std::array<double, 201> w{};
    double sum = 0;
    for (int i = 0; i <= 200; ++i) {
        const double t = (i - 100) / Radius;
        w[i] = std::exp(-t * t / 2);
        sum += w[i];
    }
    for (int i = 0; i <= 200; ++i)
        Kernel.Taps[i] = int32_t(platform::Round(w[i] * 65536 / sum));
    int32_t k = 100;
    while (k > 1 && Kernel.Taps[100 - k] == 0 && Kernel.Taps[100 + k] == 0)
        --k;
    Kernel.HalfWidth = k;
}

void IEBlurLine(const TIEGaussKernel& Kernel, const uint8_t* Source, uint8_t* Dest, int32_t Count) {
    if (Count < 1)
        return;
    const int32_t k = Kernel.HalfWidth;
    const int32_t* taps = Kernel.Taps.data() + 100;
    auto store = [&](int32_t p, uint32_t sum) {
        Dest[p] = uint8_t(std::min<uint32_t>((sum + 32768) >> 16, 255));
    };
    // Positions whose window reaches past an end read the end pixels.
    auto edge = [&](int32_t p) {
        uint32_t sum = 0;
        for (int32_t j = -k; j <= k; ++j)
            sum += uint32_t(taps[j]) * Source[std::clamp(p + j, 0, Count - 1)];
        store(p, sum);
    };
    const int32_t innerFirst = std::min(k, Count);
    const int32_t innerEnd = std::max(innerFirst, Count - k);
    for (int32_t p = 0; p < innerFirst; ++p)
        edge(p);
    for (int32_t p = innerFirst; p < innerEnd; ++p) {
        const uint8_t* s = Source + p;
        uint32_t sum = uint32_t(taps[0]) * s[0];
        for (int32_t j = 1; j <= k; ++j)
            sum += uint32_t(taps[j]) * s[j] + uint32_t(taps[-j]) * s[-j];
        store(p, sum);
    }
    for (int32_t p = innerEnd; p < Count; ++p)
        edge(p);
}

void IEBlurRows(std::span<uint8_t* const> Rows, int32_t X1, int32_t X2, double Radius) {
    const int32_t columns = X2 - X1 + 1, rows = int32_t(Rows.size());
    if (!(Radius > 0) || columns < 1 || rows < 1)
        return;
    TIEGaussKernel kernel;
    IEBuildGaussKernel(kernel, Radius);
    std::vector<uint8_t> line(static_cast<size_t>(std::max(columns, rows)));
    std::vector<uint8_t> blurred(line.size());
    for (uint8_t* row : Rows) {
        std::copy_n(row + X1, columns, line.data());
        IEBlurLine(kernel, line.data(), row + X1, columns);
    }
    for (int32_t x = X1; x <= X2; ++x) {
        for (int32_t y = 0; y < rows; ++y)
            line[y] = Rows[y][x];
        IEBlurLine(kernel, line.data(), blurred.data(), rows);
        for (int32_t y = 0; y < rows; ++y)
            Rows[y][x] = blurred[y];
    }
}

void IEBlurGray8(TIEBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, double Radius) {
    if (!Bitmap || Bitmap->PixelFormat() != ie8g || !(Radius > 0))
        return;
    const int32_t width = Bitmap->Width(), height = Bitmap->Height();
    if (width < 1 || height < 1)
        return;
    X1 = std::clamp(X1, 0, width - 1);
    X2 = std::clamp(X2, 0, width - 1);
    Y1 = std::clamp(Y1, 0, height - 1);
    Y2 = std::clamp(Y2, 0, height - 1);
    if (Y1 > Y2)
        return;
    std::vector<uint8_t*> rows;
    for (int32_t y = Y1; y <= Y2; ++y)
        rows.push_back(Bitmap->GetScanline(y));
    IEBlurRows(rows, X1, X2, Radius);
}

} // namespace imaging
