#pragma once

#include <cstdint>
#include <utility>

#include "imaging/core/hyiedefs.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Color.h"

// Free numeric, colour and bit helpers of the image library. They hold no state; the only
// settings they read are the gray weights. The small ones are inline: pixel loops call them.
namespace imaging {

// ---- Rounding, comparison and exchange ----

// Truncation of X, plus 1 when the fraction is above 0.
int32_t IECeil(double X);
// Truncation of X, minus 1 when the fraction is below 0.
int32_t IEFloor(double X);

// The smaller / larger Double; A when they are equal.
inline double IEMinDouble(double A, double B) {
    return B < A ? B : A;
}
inline double IEMaxDouble(double A, double B) {
    return B > A ? B : A;
}
inline int32_t IEMin(int32_t A, int32_t B) {
    return B < A ? B : A;
}
inline int32_t IEMax(int32_t A, int32_t B) {
    return B > A ? B : A;
}
// Min when Value <= Min, else Max when Value >= Max, else Value.
inline int32_t IEClamp(int32_t Value, int32_t Min, int32_t Max) {
    if (Value <= Min)
        return Min;
    if (Value >= Max)
        return Max;
    return Value;
}
inline uint8_t IEClampByte(int32_t Value) {
    return static_cast<uint8_t>(Value < 0 ? 0 : (Value > 255 ? 255 : Value));
}
inline void IESwapInt(int32_t& A, int32_t& B) {
    std::swap(A, B);
}
inline void IESwapByte(uint8_t& A, uint8_t& B) {
    std::swap(A, B);
}
// Exchanges X1 and X2 when X2 < X1, Y1 and Y2 when Y2 < Y1.
inline void IEOrderCorners(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2) {
    if (X2 < X1)
        std::swap(X1, X2);
    if (Y2 < Y1)
        std::swap(Y1, Y2);
}
inline int32_t IEIfThen(bool Cond, int32_t A, int32_t B) {
    return Cond ? A : B;
}
inline double IEIfThenFloat(bool Cond, double A, double B) {
    return Cond ? A : B;
}
// True when the 16 bytes at P and Q are equal (layer identifiers).
bool IESameGUID(const void* P, const void* Q);

// ---- Pixel packing ----

// A packed CMYK value: bytes in memory order C, M, Y, K (C in the low byte).
using TIECMYKValue = uint32_t;
// A drawing-layer colour: blue in bits 0-7, green 8-15, red 16-23, alpha 24-31.
using TIEARGB = uint32_t;
// A packed L*a*b* pixel, bytes in memory order L, a, b; L unsigned, a and b signed.
struct TCIELab {
    uint8_t l;
    int8_t a, b;
    friend bool operator==(const TCIELab&, const TCIELab&) = default;
};
static_assert(sizeof(TCIELab) == 3);

inline TIERGBPixel IEMakeRGB(uint8_t R, uint8_t G, uint8_t B) {
    return TIERGBPixel{B, G, R};
}
inline TIECMYKValue IEMakeCMYK(uint8_t C, uint8_t M, uint8_t Y, uint8_t K) {
    return TIECMYKValue(C) | TIECMYKValue(M) << 8 | TIECMYKValue(Y) << 16 | TIECMYKValue(K) << 24;
}
inline bool IESameRGB(const TIERGBPixel& A, const TIERGBPixel& B) {
    return A == B;
}
inline platform::TColor IERGB2TColor(const TIERGBPixel& P) {
    return platform::RGB(P.r, P.g, P.b);
}
// System colours are resolved to RGB first.
TIERGBPixel IETColor2RGB(platform::TColor C);
TIEARGB IETColor2ARGB(platform::TColor C, uint8_t Alpha);
// (R * IEGrayWeightRed + G * IEGrayWeightGreen + B * IEGrayWeightBlue) div 100.
inline int32_t IERGB2Gray(const TIERGBPixel& P) {
    return (P.r * IEGrayWeightRed + P.g * IEGrayWeightGreen + P.b * IEGrayWeightBlue) / 100;
}

// ---- Colour spaces ----

// sRGB (D65) to CIE L*a*b*: L byte 0..255 for L 0..100, a and b truncated to signed bytes.
TCIELab IERGB2CIELab(const TIERGBPixel& P);
// The inverse; channels rounded and clamped to 0..255.
TIERGBPixel IECIELab2RGB(const TCIELab& Lab);
// JFIF YCbCr to RGB, each channel truncated and clamped to 0..255.
void IEYCbCrToRGB(TIERGBPixel& P, int32_t Y, int32_t Cb, int32_t Cr);

// ---- Bits, bytes and rows ----

// Bytes of one image row of Width pixels of BitCount bits, padded to Alignment bits. Computed
// in 64 bits: 0 for Alignment <= 0, a negative size, or a row longer than 2^31 - 1 bytes, so a
// caller multiplying by the height never works with a wrapped length.
int32_t IEBitmapRowLength(int32_t Width, int32_t BitCount, int32_t Alignment);
// Bits per pixel of a platform bitmap format.
int32_t IEVclPixelFormatBits(platform::TPixelFormat PF);
inline int32_t IEVclRowLength(int32_t Width, platform::TPixelFormat PF) {
    return IEBitmapRowLength(Width, IEVclPixelFormatBits(PF), 32);
}
// Consecutive set bits from the lowest set bit among bits 0-30 (bit 31 when none is set);
// 0 for 0.
int32_t IEBitFieldWidth(uint32_t Mask);
// -1 for 0; the bit index for a power of two; the highest set bit index + 1 otherwise.
int32_t IECeilLog2(uint32_t N);
// (1 shl BitsPerSample) ^ SamplesPerPixel wrapped to 32 bits; 1 for SamplesPerPixel 0.
int32_t IEColorsFromBits(int32_t BitsPerSample, int32_t SamplesPerPixel);
void IEReverseBitsByte(uint8_t& B);
void IEReverseBits32(uint32_t& V);
// The two low bytes exchanged, the high 16 bits kept.
inline uint32_t IESwapWord(uint32_t V) {
    return (V & 0xFFFF0000u) | (V & 0xFFu) << 8 | (V >> 8 & 0xFFu);
}
inline uint32_t IESwapDWord(uint32_t V) {
    return __builtin_bswap32(V);
}
inline uint16_t IESwapWordIf(uint16_t V, bool BigEndian) {
    return BigEndian ? __builtin_bswap16(V) : V;
}
inline uint32_t IESwapDWordIf(uint32_t V, bool BigEndian) {
    return BigEndian ? __builtin_bswap32(V) : V;
}

// ---- Powers ----

// By repeated squaring; a negative Exponent gives the reciprocal, 0 gives 1.
double IEIntPower(double Base, int32_t Exponent);
double IEPower(double Base, double Exponent);
double IEPowerDouble(double Base, double Exponent);

} // namespace imaging
