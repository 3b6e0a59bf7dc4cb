#pragma once

#include "imaging/core/hyiedefs.h"

#include <cstdint>

// Per-pixel colour conversions of the container: the library's CMYK storage to and from RGB by
// formula, and RGB to and from hue, saturation and lightness.
namespace imaging {

// The colour-managed path of the two conversions below, set by the I/O unit's start-up (nil
// before it): each converts through the CMYK profile and answers True, or answers False when
// the profile is off or unusable, and the formula serves.
inline bool (*IECMYKProfileToRGB)(uint32_t CMYK, TIERGBPixel& RGB) = nullptr;
inline bool (*IERGBProfileToCMYK)(const TIERGBPixel& RGB, uint32_t& CMYK) = nullptr;

// One stored CMYK pixel (bytes C, M, Y, K from the low byte; 255 = no ink) to RGB, through the
// profile when there is one, else by the formula:
// red = C * K div 255, green = M * K div 255, blue = Y * K div 255.
void IECMYKToRGB(uint32_t CMYK, TIERGBPixel& RGB);
// RGB to the stored CMYK value, through the profile when there is one, else K = max(R, G, B) (1 for
// black), C = R * 255 div K, M = G * 255 div K, Y = B * 255 div K.
uint32_t IERGBToCMYK(const TIERGBPixel& RGB);

// Hue (a full turn), saturation and lightness as Doubles 0..1; hue and saturation 0 for grays.
void IERGB2HSL(const TIERGBPixel& RGB, double& H, double& S, double& L);
// The inverse: H wrapped once into 0..1, S and L clamped to 0..1, channels rounded half to even.
TIERGBPixel IEHSL2RGB(double H, double S, double L);
// One channel of IEHSL2RGB for hue h between the levels p and q.
double IEHSLValue(double h, double q, double p);

} // namespace imaging
