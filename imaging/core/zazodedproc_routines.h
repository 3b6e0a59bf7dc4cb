#pragma once

#include "imaging/core/hyiedefs.h"

#include <array>
#include <cstdint>

// The processing unit's free pixel routines that the image container and the rest of the
// library share: bit-row copies, black-and-white reductions, resamplers and their kernels.
// The processing component itself lives in imaging/proc.
namespace imaging {

// ---- Bits ----------------------------------------------------------------------------------

// Copies BitCount bits (most significant bit first) from bit SourceBit of the Source row to
// bit DestBit of the Dest row; the other bits of Dest are kept. Source bytes at or beyond
// SourceBytes (counted from Source) read as 0. Nothing for BitCount < 1 or a negative position.
void IECopyBits(uint8_t* Dest, const uint8_t* Source, int32_t DestBit, int32_t SourceBit,
                int32_t BitCount, int32_t SourceBytes);

// ---- Ordered dither ----------------------------------------------------------------------

// The 8 x 8 Bayer index matrix, read as IEBayerMatrix[x mod 8][y mod 8] (x the column): a
// pixel of level L (0..64) is white when the entry is below L.
inline constexpr std::array<std::array<uint8_t, 8>, 8> IEBayerMatrix{{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};

// ---- Resampling kernels ------------------------------------------------------------------

// sin(pi x) / (pi x), 1 at 0.
double IESinc(double X);
double IEFilterTriangle(double X);
double IEFilterHermite(double X);
double IEFilterBell(double X);
double IEFilterBSpline(double X);
double IEFilterLanczos3(double X);
double IEFilterMitchell(double X);
double IEFilterBox(double X);
double IEFilterLinear(double X);

struct TIEResampleKernel {
    double (*Filter)(double);
    double Support;
};
// Indexed by the filter ordinal: entries rfTriangle (1) to rfLinear (8); entry 0 is empty.
extern const std::array<TIEResampleKernel, 9> IEResampleKernels;

// Keys' cubic convolution (a = -1) of the samples A (at -1), B (0), C (+1), D (+2) at the
// fraction T, clamped to Low..High.
double IECubicInterpolate(double A, double B, double C, double D, double High, double Low,
                          double T);

} // namespace imaging
