#pragma once

#include <cstdint>
#include <string>

#include "imaging/core/hyiedefs.h"

// CMYK and RGB pixel rows, and the colour-row converter of the colour-managed readers.
//
// The library's CMYK storage is four bytes per pixel, C, M, Y, K, each inverted (255 = no ink).
// With IEUseCMYKProfile the rows go through Little CMS: a CMYK output profile (the file named by
// IECMYKProfileFile) against sRGB, one 16-bit transform each way, built once per process on the
// first conversion. When the file is missing or not a CMYK output profile the formulas of the
// container's per-pixel conversions serve instead.
namespace imaging {

class TIOParamsVals;

// CMYK conversions through the profile (else the formulas).
inline bool IEUseCMYKProfile = true;
// The CMYK output profile read on first use.
inline std::string IECMYKProfileFile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Builds both transforms on the first call (under std::call_once: a profile that failed stays
// failed until IEFreeCMYKProfile). True when they are usable.
bool IEInitCMYKProfile();
// Frees both transforms; the next conversion builds them again.
void IEFreeCMYKProfile();

// Count stored CMYK pixels to TIERGBPixel: through the profile the ink values 65535 - 257 x of
// each byte give 16-bit red, green and blue whose high bytes are taken; else the formula.
void IECMYKToRGBRow(const uint8_t* CMYK, TIERGBPixel* RGB, int32_t Count);
// Count TIERGBPixel to stored CMYK: through the profile red, green, blue widened by 257 give
// 16-bit ink values whose high bytes, inverted, are stored; else the formula.
void IERGBToCMYKRow(const TIERGBPixel* RGB, uint8_t* CMYK, int32_t Count);

// One pixel through the profile: False (nothing written) when the profile is off or unusable.
// The I/O unit's start-up makes them the container's colour-managed path.
bool IECMYKPixelThroughProfile(uint32_t CMYK, TIERGBPixel& RGB);
bool IERGBPixelThroughProfile(const TIERGBPixel& RGB, uint32_t& CMYK);

// Source layouts of IEConvertColorRow: 0 R,G,B; 1 TIERGBPixel; 2 stored CMYK; 3 six bytes per
// pixel whose first four are C, M, Y, K ink amounts (0 = no ink; inverted in the caller's buffer
// itself); 4 packed L*a*b*; 5 no conversion; 6 16-bit little-endian R, G, B (high bytes);
// 7 16-bit R, G, B (first byte of each); 8 Y, Cb, Cr. Destinations: 1 TIERGBPixel, 2 stored
// CMYK, 4 packed L*a*b*, 5 one gray byte. Pairs not listed leave Dest unchanged.
//
// Params is the image's parameter record or nil. With IEApplyICCProfiles its profile (the
// embedded one, or the fallback when there is no valid embedded one) converts the row into its
// TargetProfile when both are valid and the profile has not been applied yet; otherwise, and
// when that conversion fails, the conversion goes by layout alone.
void IEConvertColorRow(uint8_t* Source, int32_t SourceLayout, uint8_t* Dest, TIOParamsVals* Params,
                       int32_t Count, int32_t DestLayout);

// The row converter the colour-managed readers call; IEConvertColorRow after start-up.
using TIEConvertColorRowProc = void (*)(uint8_t* Source, int32_t SourceLayout, uint8_t* Dest,
                                        TIOParamsVals* Params, int32_t Count, int32_t DestLayout);
inline TIEConvertColorRowProc IEICCConvertProc = IEConvertColorRow;

} // namespace imaging
