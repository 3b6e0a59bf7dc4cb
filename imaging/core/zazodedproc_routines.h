#pragma once

#include "imaging/core/hyiedefs.h"
#include "imaging/core/iebitmap.h"

#include <array>
#include <cstdint>
#include <memory>

namespace platform {
class TBitmap;
}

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
// Bit N of Row (most significant bit first): the masked bit itself, non-zero exactly when set.
inline uint8_t IEGetBit(const uint8_t* Row, int32_t N) {
    return Row[N >> 3] & uint8_t(0x80 >> (N & 7));
}
// Sets (Value true) or clears bit N of Row.
inline void IESetBit(uint8_t* Row, int32_t N, bool Value) {
    const uint8_t mask = uint8_t(0x80 >> (N & 7));
    if (Value)
        Row[N >> 3] |= mask;
    else
        Row[N >> 3] &= uint8_t(~mask);
}
// Bitwise NOT of Length bytes.
void IEInvertBuffer(uint8_t* Buffer, int64_t Length);
// Copies N 3-byte pixels, swapping the first and third byte of each (BGR to RGB and back);
// Dest may be Source itself, not a partly overlapping range.
void IECopyRGBSwapped(uint8_t* Dest, const uint8_t* Source, int64_t N);
// The widest vector steps the red-blue swaps take: 32 bytes where the processor has AVX-512
// VBMI, 16 with SSSE3, 0 without. Tests lower it to hold each narrower path to the same output.
extern int IERGBSwapVectorBytes;
// The portable form of IECopyRGBSwapped, which runs where the processor has no SSSE3 (and
// finishes what the vector steps leave); the tests hold the two to the same output.
void IECopyRGBSwappedPlain(uint8_t* Dest, const uint8_t* Source, int64_t N);
// IECopyRGBSwapped with stores that bypass the cache, for large images written once and not
// read again soon: no line of Dest is read from memory only to be overwritten, a third of the
// memory traffic. Such stores are weakly ordered: after the last of an image call
// IEEndStreamedStores (once, as a fence per row would cost more than the rows), before the
// pixels are handed to another thread.
void IECopyRGBSwappedStreamed(uint8_t* Dest, const uint8_t* Source, int64_t N);
void IEEndStreamedStores();
// Swaps the first and third byte of N 3-byte pixels in place.
void IESwapRedBlue(uint8_t* Buffer, int64_t N);
// The same as IESwapRedBlue; the second argument is not used.
void IEBGR2RGB(uint8_t* Buffer, const void* Unused, int64_t N);
// Swaps the first and third 16-bit word of N 6-byte pixels in place.
void IESwapRedBlue48(uint16_t* Buffer, int64_t N);

// ---- Platform bitmaps ----------------------------------------------------------------------

// Dest becomes a copy of Source (size, pixel format, pixels); an empty Source leaves Dest 1 x 1
// in Source's format.
void IECopyTBitmap(const platform::TBitmap& Source, platform::TBitmap& Dest);
// A new platform bitmap holding a copy of Source; the caller owns it.
std::unique_ptr<platform::TBitmap> IECloneTBitmap(const platform::TBitmap& Source);
// Dest becomes the 24-bit expansion of the 1-bit Source (set bits white, whatever Source's
// palette says), row by row with progress.
void IEConvert1BitTBitmapTo24(const platform::TBitmap& Source, platform::TBitmap& Dest,
                              TIEProgressRecord& Progress);
// Entry b: the 8 pixels of byte b, 3 bytes each, most significant bit first; 255 for a set bit.
extern const std::array<std::array<uint8_t, 24>, 256> IE1BitExpandTable;

// ---- Black and white, average, histogram -------------------------------------------------

// Replaces an ie24RGB bitmap by its ie1g ordered dither (level luma shr 2, 64 when every channel
// is 251 or more); other formats are left alone. The alpha channel is kept.
void IEConvertToBWOrdered(TIEBitmap& Bitmap, TIEProgressRecord& Progress);
// Replaces an ie24RGB bitmap by IEConvertToBW with Threshold; other formats are left alone.
void IEConvertTo1BitThreshold(TIEBitmap& Bitmap, int32_t Threshold, TIEProgressRecord& Progress);
// Writes the ie1g reduction of Source (any format) into Dest (reallocated as ie1g of Source's
// size when it is not): white where the luma is at least the threshold. Threshold 0..255, -1
// the luma of the average colour, -2 the maximum-entropy threshold of the luma histogram.
void IEConvertToBW(TIEBitmap& Source, TIEBitmap& Dest, int32_t Threshold,
                   TIEProgressRecord& Progress);
// Per row the channel sums div the width, summed and div the height.
void IEAverageColor(TIEBitmap& Bitmap, int32_t& R, int32_t& G, int32_t& B);
// 256 bins of the luma of every pixel (ie1g to bins 0 and 1).
void IEGrayHistogram(TIEBitmap& Bitmap, std::array<int32_t, 256>& Histogram);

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

// ---- Resampling ------------------------------------------------------------------------------
// Each routine fills an already allocated Dest from Source; Source is only read. Progress
// goes to OnProgress (with Sender) when it is set, in percent, only when the value changes.

// rfNone for every format: the nearest source pixel (column Trunc(sw / dw * i)); ie8p copies the
// palette. A Dest of another format is reallocated in Source's format at its own size; zero
// sides write nothing.
void IEResampleNearest(TIEBitmap& Source, TIEBitmap& Dest, void* Sender,
                       const TIEProgressEvent& OnProgress);
// Every other filter for a source that is not 1-bit: the area routines for rfBilinear and
// rfBicubic (ie24RGB, ie8g, ieRGB48, ie16g), IEResampleGray8 for ie8g, and for ie24RGB the fast
// linear, projection and kernel routines. Other sources write nothing. A Dest of another
// format than the one written is reallocated at its own size.
void IEResampleFiltered(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter, void* Sender,
                        const TIEProgressEvent& OnProgress);
// One 8-bit channel (an ie8g image or an alpha channel): every fast code to the fast linear
// routine, the kernels by two passes. No progress.
void IEResampleGray8(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter);
// A 1-bit source: projections into ie1g, the other filters into ie24RGB gray. No progress.
void IEResample1Bit(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter);

// Fast linear: 17-bit fixed-point interpolation when enlarging, averages of the covered
// columns or rows when reducing; equal sizes assign.
void IEResampleFastLinear24(TIEBitmap& Source, TIEBitmap& Dest, void* Sender,
                            const TIEProgressEvent& OnProgress);
void IEResampleFastLinear8(TIEBitmap& Source, TIEBitmap& Dest, void* Sender,
                           const TIEProgressEvent& OnProgress);
// ie1g to ie24RGB gray: interpolated when enlarging in either direction, else area averaged.
void IEResample1BitLinear(TIEBitmap& Source, TIEBitmap& Dest, void* Sender,
                          const TIEProgressEvent& OnProgress);
// ie1g or ie24RGB to ie1g: a destination pixel is black (WhiteWins False) or white (True) when
// any pixel of its source block is. Dest is reallocated as ie1g at its size when it is not.
void IEProject1Bit(TIEBitmap& Source, TIEBitmap& Dest, bool WhiteWins, void* Sender,
                   const TIEProgressEvent& OnProgress);
void IEProject24To1Bit(TIEBitmap& Source, TIEBitmap& Dest, bool WhiteWins, void* Sender,
                       const TIEProgressEvent& OnProgress);
// Area-interpolating resample: overlap areas of source and destination pixels, bilinear or
// bicubic within source pixels in the enlarged directions. 8-bit: ie24RGB, ie8g; 16-bit:
// ieRGB48, ie16g; other formats write nothing.
void IEResampleAreaInterp8(TIEBitmap& Source, TIEBitmap& Dest, bool Bicubic, void* Sender,
                           const TIEProgressEvent& OnProgress);
void IEResampleAreaInterp16(TIEBitmap& Source, TIEBitmap& Dest, bool Bicubic, void* Sender,
                            const TIEProgressEvent& OnProgress);
// Area average of the inclusive rectangle (X1, Y1)-(X2, Y2) of an ie1g Source into the whole
// ie24RGB Dest as gray; reads only inside the rectangle and the image.
void IEStretch1BitToGray(TIEBitmap& Source, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                         TIEBitmap& Dest);

// Keys' cubic convolution (a = -1) of the samples A (at -1), B (0), C (+1), D (+2) at the
// fraction T, clamped to Low..High.
double IECubicInterpolate(double A, double B, double C, double D, double High, double Low,
                          double T);

} // namespace imaging
