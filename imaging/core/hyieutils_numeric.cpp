/*
 * Converts colours between RGB, L*a*b* and YCbCr, and supplies rounding, row length, bit and power
 * helpers. The L*a*b* path linearises the channels, applies a matrix and then a transfer curve;
 * the way back undoes these steps in reverse order and clamps at the end. Both directions take
 * their fractional powers from IEPowerDouble. The power routines hand whole exponents to
 * IEIntPower and use logarithms for fractional ones. Nothing here keeps state between calls.
 */
#include "imaging/core/hyieutils_numeric.h"

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/rtl/Round.h"

namespace imaging {

// trunc goes towards zero, so only a positive fraction needs the step up: 2.1 gives 3, -2.5 gives
// -2. X must fit in 32 bits for the cast.
int32_t IECeil(double X) {
    const double whole = std::trunc(X);
    return static_cast<int32_t>(whole) + (X - whole > 0 ? 1 : 0);
}

// The mirror of IECeil: -2.5 truncates to -2 and steps down to -3, while 2.9 stays 2.
int32_t IEFloor(double X) {
    const double whole = std::trunc(X);
    return static_cast<int32_t>(whole) - (X - whole < 0 ? 1 : 0);
}

bool IESameGUID(const void* P, const void* Q) {
    return std::memcmp(P, Q, 16) == 0;
}

TIERGBPixel IETColor2RGB(platform::TColor C) {
    const platform::TColor rgb = platform::ColorToRGB(C);
    return IEMakeRGB(platform::GetRValue(rgb), platform::GetGValue(rgb), platform::GetBValue(rgb));
}

TIEARGB IETColor2ARGB(platform::TColor C, uint8_t Alpha) {
    const platform::TColor rgb = platform::ColorToRGB(C);
    return TIEARGB(Alpha) << 24 | TIEARGB(platform::GetRValue(rgb)) << 16 |
           TIEARGB(platform::GetGValue(rgb)) << 8 | platform::GetBValue(rgb);
}

namespace {

// CIE thresholds of the L*a*b* transfer function.
constexpr double kLabEpsilon = 0.008856;
// Slope and offset make the straight part meet the cube root at the threshold: 7.787 * 0.008856 +
// 16 / 116 is about 0.2069, as is the cube root of 0.008856.
constexpr double kLabKappa = 7.787;
constexpr double kLabOffset = 16.0 / 116.0;

// Channel 10 (0.0392) still takes the straight part; 11 (0.0431) is the first on the power curve.
double LineariseSRGB(uint8_t channel) {
    const double v = channel / 255.0;
    return v <= 0.03928 ? v / 12.92 : IEPowerDouble((v + 0.055) / 1.055, 2.4);
}

double LabForward(double t) {
    return t > kLabEpsilon ? IEPowerDouble(t, 1.0 / 3.0) : kLabKappa * t + kLabOffset;
}

// The threshold applies to t, not f, so the cube is formed first and compared.
double LabInverse(double f) {
    const double cube = f * f * f;
    return cube > kLabEpsilon ? cube : (f - 0.13793103448) / kLabKappa;
}

uint8_t EncodeSRGB(double v) {
    // Negative values take the linear branch, so the fractional power never sees a negative base.
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * IEPowerDouble(v, 1 / 2.4) - 0.055;
    const double scaled = v * 255;
    // Out-of-gamut values may be far outside 0..255 (or NaN); clamp before converting.
    if (!(scaled > 0))
        return 0;
    if (scaled >= 255)
        return 255;
    return static_cast<uint8_t>(platform::Round(scaled));
}

} // namespace

TCIELab IERGB2CIELab(const TIERGBPixel& P) {
    const double r = LineariseSRGB(P.r), g = LineariseSRGB(P.g), b = LineariseSRGB(P.b);
    // Dividing x and z by the white point brings white to about 1 on all three axes, so a and b
    // truncate to 0 for it.
    const double x = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.95047;
    const double y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
    const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088883;
    const double fx = LabForward(x), fy = LabForward(y), fz = LabForward(z);
    // The two formulas meet near L = 8 at the threshold, so dark colours pass over without a jump.
    const double l = y > kLabEpsilon ? 116 * fy - 16 : 903.3 * y;
    // The L byte spans 0..255 for L 0..100, as the inverse reads it: white is 255.
    return TCIELab{static_cast<uint8_t>(platform::Round(l * 2.55)),
                   static_cast<int8_t>(static_cast<int32_t>(500 * (fx - fy))),
                   static_cast<int8_t>(static_cast<int32_t>(200 * (fy - fz)))};
}

TIERGBPixel IECIELab2RGB(const TCIELab& Lab) {
    // 0.39215686275 is 100 / 255, turning the L byte back into 0..100: byte 255 gives L 100 and fy
    // 1.
    const double fy = (Lab.l * 0.39215686275 + 16) / 116;
    const double fx = fy + Lab.a / 500.0;
    const double fz = fy - Lab.b / 200.0;
    const double y = LabInverse(fy);
    const double x = 0.95047 * LabInverse(fx);
    const double z = 1.08883 * LabInverse(fz);
    return IEMakeRGB(EncodeSRGB(3.2406 * x - 1.5372 * y - 0.4986 * z),
                     EncodeSRGB(-0.9689 * x + 1.8758 * y + 0.0415 * z),
                     EncodeSRGB(0.0557 * x - 0.2040 * y + 1.0570 * z));
}

// Chroma is centred on 128, so Cb = Cr = 128 gives a gray of Y. With Y 100 and Cr 200, red is 100
// + 1.402 * 72 = 200.9, truncated to 200.
void IEYCbCrToRGB(TIERGBPixel& P, int32_t Y, int32_t Cb, int32_t Cr) {
    P.r = IEClampByte(static_cast<int32_t>(Y + 1.402 * (Cr - 128)));
    P.g = IEClampByte(static_cast<int32_t>(Y - 0.34414 * (Cb - 128) - 0.71414 * (Cr - 128)));
    P.b = IEClampByte(static_cast<int32_t>(Y + 1.772 * (Cb - 128)));
}

int32_t IEBitmapRowLength(int32_t Width, int32_t BitCount, int32_t Alignment) {
    if (Alignment <= 0)
        return 0;
    const int64_t bits = int64_t(Width) * BitCount;
    if (bits < 0)
        return 0;
    // Five pixels of 24 bits are 120 bits: alignment 32 rounds up to 4 words, 16 bytes; alignment
    // 8 gives 15. Alignment / 8 drops a remainder, so Alignment must be a multiple of 8.
    const int64_t bytes = Alignment == 32 ? ((bits + 31) >> 5) << 2
                                          : (bits + Alignment - 1) / Alignment * (Alignment / 8);
    return bytes > INT32_MAX ? 0 : static_cast<int32_t>(bytes);
}

int32_t IEVclPixelFormatBits(platform::TPixelFormat PF) {
    switch (PF) {
    case platform::pf1bit:
        return 1;
    case platform::pf8bit:
        return 8;
    case platform::pf15bit:
        return 15;
    case platform::pf16bit:
        return 16;
    case platform::pf24bit:
        return 24;
    case platform::pf32bit:
        return 32;
    }
    // Any other format counts as 0 bits, which makes IEVclRowLength answer 0 as well.
    return 0;
}

int32_t IEBitFieldWidth(uint32_t Mask) {
    if (Mask == 0)
        return 0;
    // Mask 0x07E0 starts at bit 5 and has 6 set bits. Counting stops at the first gap, so binary
    // 1011 gives 2.
    const uint32_t low = Mask & 0x7FFFFFFFu;
    const int start = low ? std::countr_zero(low) : 31;
    return std::countr_one(Mask >> start);
}

// Rounds up between powers of two: 8 gives 3, 9 gives 4, and 1 gives 0.
int32_t IECeilLog2(uint32_t N) {
    if (N == 0)
        return -1;
    const int highest = 31 - std::countl_zero(N);
    return std::has_single_bit(N) ? highest : highest + 1;
}

int32_t IEColorsFromBits(int32_t BitsPerSample, int32_t SamplesPerPixel) {
    // The mathematical value wrapped to 32 bits: a base of 2^32 or more wraps to 0.
    const uint32_t base = BitsPerSample >= 0 && BitsPerSample < 32 ? 1u << BitsPerSample : 0;
    // Unsigned arithmetic keeps the wrap well defined: 8 bits and 3 samples give 16777216, while 4
    // samples reach 2^32 and give 0.
    uint32_t result = 1;
    for (int32_t i = 0; i < SamplesPerPixel; ++i)
        result *= base;
    return static_cast<int32_t>(result);
}

namespace {

constexpr std::array<uint8_t, 256> kReversedBytes = [] {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        int reversed = 0;
        for (int bit = 0; bit < 8; ++bit)
            reversed |= (i >> bit & 1) << (7 - bit);
        table[i] = static_cast<uint8_t>(reversed);
    }
    return table;
}();

} // namespace

void IEReverseBitsByte(uint8_t& B) {
    B = kReversedBytes[B];
}

// Reverses the bits within each byte and mirrors the byte order, so bit 0 lands in bit 31.
void IEReverseBits32(uint32_t& V) {
    V = uint32_t(kReversedBytes[V & 0xFF]) << 24 | uint32_t(kReversedBytes[V >> 8 & 0xFF]) << 16 |
        uint32_t(kReversedBytes[V >> 16 & 0xFF]) << 8 | kReversedBytes[V >> 24];
}

double IEIntPower(double Base, int32_t Exponent) {
    // Negating as unsigned also works for the lowest int32_t, whose magnitude has no signed form.
    uint32_t n = Exponent < 0 ? 0u - static_cast<uint32_t>(Exponent) : uint32_t(Exponent);
    double result = 1;
    double square = Base;
    // For 3^5, n is binary 101: result takes 3, skips 9, then takes 81, giving 243.
    while (n) {
        if (n & 1)
            result *= square;
        square *= square;
        n >>= 1;
    }
    return Exponent < 0 ? 1 / result : result;
}

double IEPower(double Base, double Exponent) {
    if (Exponent == 0)
        return 1;
    if (Base == 0 && Exponent > 0)
        return 0;
    // Whole exponents avoid the logarithm, so negative bases work: (-2)^3 is -8. With a fractional
    // exponent a negative base gives NaN. The limit keeps the cast in range.
    if (std::trunc(Exponent) == Exponent && std::fabs(Exponent) <= 2147483647.0)
        return IEIntPower(Base, static_cast<int32_t>(Exponent));
    return std::exp(Exponent * std::log(Base));
}

double IEPowerDouble(double Base, double Exponent) {
    // Exponents this large are handled before the cast to int32_t below, which they might not fit.
    if (std::fabs(Exponent) >= 2147483647.0)
        return Base == 0 ? 0 : std::exp2(Exponent * std::log2(Base));
    if (std::trunc(Exponent) != Exponent)
        return std::exp2(Exponent * std::log2(Base));
    const int32_t n = static_cast<int32_t>(Exponent);
    // Zero to a negative whole power gives 0 here, whereas IEPower reaches 1 / 0 and gives
    // infinity.
    if (Base == 0)
        return n == 0 ? 1 : 0;
    switch (n) {
    case 0:
        return 1;
    case 1:
        return Base;
    case 2:
        return Base * Base;
    case -1:
        return 1 / Base;
    case -2:
        return 1 / (Base * Base);
    default:
        return IEIntPower(Base, n);
    }
}

} // namespace imaging
