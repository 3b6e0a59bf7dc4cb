#include "imaging/core/iegaussblur.h"

#include "imaging/core/iebitmap.h"

#include "platform/rtl/Round.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace imaging {

namespace {

// Sums[i] += TapA * A[i] + TapB * B[i], one tap pair (the kernel's offsets +j and -j) over a
// run of positions; with equal taps the pixels are added first, one multiply for both. Plain
// loops that the compiler vectorises; inlined into each processor's variant.
__attribute__((always_inline)) inline void AddTapPairBody(uint32_t* Sums, const uint8_t* A,
                                                          uint32_t TapA, const uint8_t* B,
                                                          uint32_t TapB, int32_t Count) {
    if (TapA == TapB) {
        for (int32_t i = 0; i < Count; ++i)
            Sums[i] += TapA * (uint32_t(A[i]) + B[i]);
    } else {
        for (int32_t i = 0; i < Count; ++i)
            Sums[i] += TapA * A[i] + TapB * B[i];
    }
}

void AddTapPairPlain(uint32_t* Sums, const uint8_t* A, uint32_t TapA, const uint8_t* B,
                     uint32_t TapB, int32_t Count) {
    AddTapPairBody(Sums, A, TapA, B, TapB, Count);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void AddTapPairAVX2(uint32_t* Sums, const uint8_t* A, uint32_t TapA,
                                                    const uint8_t* B, uint32_t TapB,
                                                    int32_t Count) {
    AddTapPairBody(Sums, A, TapA, B, TapB, Count);
}
#endif

// Centre * Source[i] as the sums' start.
void StartSums(uint32_t* Sums, const uint8_t* Source, uint32_t Centre, int32_t Count) {
    for (int32_t i = 0; i < Count; ++i)
        Sums[i] = Centre * Source[i];
}

// The 16.16 sums rounded to bytes.
void StoreSums(uint8_t* Dest, const uint32_t* Sums, int32_t Count) {
    for (int32_t i = 0; i < Count; ++i)
        Dest[i] = uint8_t(std::min<uint32_t>((Sums[i] + 32768) >> 16, 255));
}

// The buffers one blur reuses for each of its lines.
struct TBlurScratch {
    std::vector<uint32_t> Sums;
    std::vector<uint8_t> Padded;
};

// One line blurred: the line with its end pixels repeated HalfWidth times on either side, so
// that every position reads its whole window, then the tap pairs added over all positions.
void BlurLine(const TIEGaussKernel& Kernel, const uint8_t* Source, uint8_t* Dest, int32_t Count,
              TBlurScratch& Scratch) {
    const int32_t k = Kernel.HalfWidth;
    const int32_t* taps = Kernel.Taps.data() + 100;
    Scratch.Padded.resize(size_t(Count) + 2 * size_t(k));
    Scratch.Sums.resize(size_t(Count));
    uint8_t* line = Scratch.Padded.data() + k;
    std::fill_n(line - k, k, Source[0]);
    std::copy_n(Source, Count, line);
    std::fill_n(line + Count, k, Source[Count - 1]);
    uint32_t* sums = Scratch.Sums.data();
    StartSums(sums, line, uint32_t(taps[0]), Count);
    const TIEBlurTapPair addPair = IEBlurTapPairKernel();
    for (int32_t j = 1; j <= k; ++j)
        addPair(sums, line + j, uint32_t(taps[j]), line - j, uint32_t(taps[-j]), Count);
    StoreSums(Dest, sums, Count);
}

} // namespace

TIEBlurTapPair IEBlurTapPairPlain() {
    return AddTapPairPlain;
}

TIEBlurTapPair IEBlurTapPairKernel() {
#if defined(__x86_64__)
    static const TIEBlurTapPair fastest =
        __builtin_cpu_supports("avx2") ? AddTapPairAVX2 : AddTapPairPlain;
    return fastest;
#else
    return AddTapPairPlain;
#endif
}

void IEBuildGaussKernel(TIEGaussKernel& Kernel, double Radius) {
    // The weights are even in the offset ((-t)^2 is t^2 exactly), so each is computed once.
    std::array<double, 201> w{};
    for (int i = 0; i <= 100; ++i) {
        const double t = (i - 100) / Radius;
        w[i] = w[200 - i] = std::exp(-t * t / 2);
    }
    double sum = 0;
    for (int i = 0; i <= 200; ++i)
        sum += w[i];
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
    TBlurScratch scratch;
    BlurLine(Kernel, Source, Dest, Count, scratch);
}

void IEBlurRows(std::span<uint8_t* const> Rows, int32_t X1, int32_t X2, double Radius) {
    const int32_t columns = X2 - X1 + 1, rows = int32_t(Rows.size());
    if (!(Radius > 0) || columns < 1 || rows < 1)
        return;
    TIEGaussKernel kernel;
    IEBuildGaussKernel(kernel, Radius);
    TBlurScratch scratch;
    // The rows' segments blurred into one block; the columns are then blurred a whole row at a
    // time, each output row summing the block's rows above and below it (the ends repeated).
    std::vector<uint8_t> block(size_t(columns) * size_t(rows));
    const auto blockRow = [&](int32_t Y) {
        return block.data() + size_t(std::clamp(Y, 0, rows - 1)) * size_t(columns);
    };
    for (int32_t y = 0; y < rows; ++y)
        BlurLine(kernel, Rows[size_t(y)] + X1, blockRow(y), columns, scratch);
    const int32_t* taps = kernel.Taps.data() + 100;
    const TIEBlurTapPair addPair = IEBlurTapPairKernel();
    uint32_t* sums = scratch.Sums.data();
    for (int32_t y = 0; y < rows; ++y) {
        StartSums(sums, blockRow(y), uint32_t(taps[0]), columns);
        for (int32_t j = 1; j <= kernel.HalfWidth; ++j)
            addPair(sums, blockRow(y + j), uint32_t(taps[j]), blockRow(y - j), uint32_t(taps[-j]),
                    columns);
        StoreSums(Rows[size_t(y)] + X1, sums, columns);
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
    const TIERowTable rows(*Bitmap, Y1, Y2);
    IEBlurRows(rows.Rows(), X1, X2, Radius);
}

} // namespace imaging
