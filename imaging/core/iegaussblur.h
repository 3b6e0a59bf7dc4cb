#pragma once

#include <array>
#include <cstdint>
#include <span>

// Separable Gaussian blur of 8-bit single-channel images (gray images and alpha channels), in
// 16.16 fixed point with the kernel trimmed to its non-zero taps.
namespace imaging {

class TIEBitmap;

// 201 taps for the offsets -100..100 (Taps[100] is offset 0), 65536 = 1.0, and the half-width
// 1..100 beyond which every tap is 0.
struct TIEGaussKernel {
    std::array<int32_t, 201> Taps{};
    int32_t HalfWidth = 1;
};

// Taps Round(w(i) * 65536 / sum w) with w(i) = exp(-((i - 100) / Radius)^2 / 2); the half-width
// shrinks from 100 while both outermost taps are 0 (not below 1). Radius > 0.
void IEBuildGaussKernel(TIEGaussKernel& Kernel, double Radius);

// Dest[p] = (sum of Taps[j] * Source[p + j] + 32768) >> 16 over the kernel, positions before
// the line reading Source[0] and after it Source[Count - 1]. Source and Dest hold Count bytes
// and do not overlap; nothing for Count < 1.
void IEBlurLine(const TIEGaussKernel& Kernel, const uint8_t* Source, uint8_t* Dest, int32_t Count);

// The step both blur passes repeat: Sums[i] += TapA * A[i] + TapB * B[i] for i < Count.
using TIEBlurTapPair = void (*)(uint32_t* Sums, const uint8_t* A, uint32_t TapA, const uint8_t* B,
                                uint32_t TapB, int32_t Count);
// The plain loop, on every processor; and the fastest variant this processor runs (the same
// sums).
TIEBlurTapPair IEBlurTapPairPlain();
TIEBlurTapPair IEBlurTapPairKernel();

// Blurs columns X1..X2 (0 <= X1 <= X2, inside every row) of the given rows in place: each row's
// segment, then each column's. Nothing for Radius <= 0.
void IEBlurRows(std::span<uint8_t* const> Rows, int32_t X1, int32_t X2, double Radius);

// Blurs the rectangle (X1, Y1)-(X2, Y2), both corners included and clamped into the image, of
// an ie8g bitmap in place: rows first, then columns. Nothing for other formats or Radius <= 0.
void IEBlurGray8(TIEBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, double Radius);

} // namespace imaging
