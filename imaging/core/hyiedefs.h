#pragma once

#include <array>
#include <cstdint>
#include <string>

// The image library's shared types and its library-wide settings. The settings hold their
// start-up values from the first moment; the library's start-up sets them again each time it
// comes up.
namespace imaging {

// Pixel formats of the image container, by their fixed ordinals (stored in files).
enum TIEPixelFormat : uint8_t {
    ieNoPixelFormat = 0,
    ie1g = 1,
    ie8p = 2,
    ie8g = 3,
    ie16g = 4,
    ie24RGB = 5,
    ie32f = 6,
    ieCMYK = 7,
    ieRGB48 = 8,
    ieCIELab = 9,
    ie32RGB = 10,
};

// Where a container keeps its pixels: in memory, in a temporary file, or in a platform bitmap.
enum TIELocation : uint8_t { ieMemory = 0, ieFile = 1, ieTBitmap = 2 };

// One 24-bit pixel, bytes in memory order blue, green, red.
struct TIERGBPixel {
    uint8_t b, g, r;
    friend bool operator==(const TIERGBPixel&, const TIERGBPixel&) = default;
};
static_assert(sizeof(TIERGBPixel) == 3);

// The row of the dialog word table; ordinals fixed.
enum TMsgLanguage : uint8_t {
    msSystem,
    msEnglish,
    msItalian,
    msGerman,
    msSpanish,
    msFrench,
    msPortuguese,
    msGreek,
    msRussian,
    msDutch,
    msSwedish,
    msPolish,
    msJapanese,
    msCzech,
    msFinnish,
    msFarsi,
    msChinese,
    msChineseTraditional,
    msDanish,
    msTurkish,
    msKorean,
    msUser,
};

// Resampling filters; ordinals fixed.
enum TResampleFilter : uint8_t {
    rfNone,
    rfTriangle,
    rfHermite,
    rfBell,
    rfBSpline,
    rfLanczos3,
    rfMitchell,
    rfNearest,
    rfLinear,
    rfFastLinear,
    rfBilinear,
    rfBicubic,
    rfProjectBW,
    rfProjectWB,
};

// Gray level = (R * IEGrayWeightRed + G * IEGrayWeightGreen + B * IEGrayWeightBlue) div 100.
inline int32_t IEGrayWeightRed = 21;
inline int32_t IEGrayWeightGreen = 71;
inline int32_t IEGrayWeightBlue = 8;
// Background style of the library's dialogs: 0 plain, 1 striped, 2 noise.
inline uint8_t IEDialogsBackground = 0;
// Image size in bytes above which a new container keeps its pixels in a temporary file;
// -1 derives it from the physical memory.
inline int64_t IEStorageThreshold = -1;
// Entry i = round(64 - cos(i * pi / 255) * 64): a smooth ramp from 0 to 128, read by the
// combine operations. Filled at the library's start-up.
inline std::array<int32_t, 256> IECosineTable{};
inline const std::string IEVersionString = "3.0.2";
// Resolution of files that carry none, and of the screen (the view unit's start-up measures
// the screen).
inline int32_t IEDefaultDPIX = 300;
inline int32_t IEDefaultDPIY = 300;
inline int32_t IEScreenDPIX = 96;
inline int32_t IEScreenDPIY = 96;

// Start procedure of this unit: the gray weights and the dialogs' background to their defaults.
void IEDefsUnitInit();
// Stop procedure of this unit: nothing to release.
void IEDefsUnitFinal();

} // namespace imaging
