#pragma once

#include <cstdint>

class QColor;

namespace platform {

// A colour as the system stores it: 0x00BBGGRR for an RGB colour, 0xFF0000nn for the system
// colour with index nn, and two special values. Colours go into form data and computations
// as these numbers, so they stay plain integers.
using TColor = uint32_t;

constexpr TColor clNone = 0x1FFFFFFF;    // no colour: no fill, no transparency key
constexpr TColor clDefault = 0x20000000; // the owner's default (a bitmap's bottom-left pixel)

constexpr TColor RGB(uint8_t red, uint8_t green, uint8_t blue) {
    return TColor(red) | TColor(green) << 8 | TColor(blue) << 16;
}
constexpr uint8_t GetRValue(TColor color) {
    return uint8_t(color);
}
constexpr uint8_t GetGValue(TColor color) {
    return uint8_t(color >> 8);
}
constexpr uint8_t GetBValue(TColor color) {
    return uint8_t(color >> 16);
}

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;

// System colours by index.
constexpr TColor SystemColor(uint8_t index) {
    return 0xFF000000u | index;
}
constexpr bool IsSystemColor(TColor color) {
    return (color & 0xFF000000u) == 0xFF000000u;
}

constexpr TColor clScrollBar = SystemColor(0);
constexpr TColor clBackground = SystemColor(1);
constexpr TColor clActiveCaption = SystemColor(2);
constexpr TColor clInactiveCaption = SystemColor(3);
constexpr TColor clMenu = SystemColor(4);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowFrame = SystemColor(6);
constexpr TColor clMenuText = SystemColor(7);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clCaptionText = SystemColor(9);
constexpr TColor clActiveBorder = SystemColor(10);
constexpr TColor clInactiveBorder = SystemColor(11);
constexpr TColor clAppWorkSpace = SystemColor(12);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnShadow = SystemColor(16);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clBtnText = SystemColor(18);
constexpr TColor clInactiveCaptionText = SystemColor(19);
constexpr TColor clBtnHighlight = SystemColor(20);
constexpr TColor cl3DDkShadow = SystemColor(21);
constexpr TColor cl3DLight = SystemColor(22);
constexpr TColor clInfoText = SystemColor(23);
constexpr TColor clInfoBk = SystemColor(24);
constexpr TColor clHotLight = SystemColor(26);
constexpr TColor clGradientActiveCaption = SystemColor(27);
constexpr TColor clGradientInactiveCaption = SystemColor(28);
constexpr TColor clMenuHighlight = SystemColor(29);
constexpr TColor clMenuBar = SystemColor(30);

constexpr int SystemColorCount = 31;

// The RGB value of a colour: system colours through the table below, everything else with
// its top byte cleared. clNone and clDefault have no RGB value; they give black.
TColor ColorToRGB(TColor color);

// The table of system colours, seeded with the usual desktop defaults (button face
// 240,240,240; shadow 160,160,160; ...). GUI thread only. Tests may change entries and put
// the defaults back; an index outside the table is ignored.
TColor GetSysColor(int index);
void SetSysColor(int index, TColor rgb);
void ResetSysColors();

// Qt's colour for a TColor (system colours resolved, fully opaque), and back.
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

// The 32-bit pixel value (0xFFRRGGBB) of a colour, as QImage::Format_RGB32 stores it.
uint32_t ToPixel(TColor color);
constexpr TColor FromPixel(uint32_t pixel) {
    return RGB(uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel));
}

} // namespace platform
