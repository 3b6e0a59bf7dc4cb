#include "platform/gui/Color.h"

#include <QColor>
#include <array>

namespace platform {
namespace {

constexpr std::array<TColor, SystemColorCount> DefaultSysColors = {
    RGB(200, 200, 200), // scroll bar
    RGB(0, 0, 0),       // desktop background
    RGB(153, 180, 209), // active caption
    RGB(191, 205, 219), // inactive caption
    RGB(240, 240, 240), // menu
    RGB(255, 255, 255), // window
    RGB(100, 100, 100), // window frame
    RGB(0, 0, 0),       // menu text
    RGB(0, 0, 0),       // window text
    RGB(0, 0, 0),       // caption text
    RGB(180, 180, 180), // active border
    RGB(244, 247, 252), // inactive border
    RGB(171, 171, 171), // application work space
    RGB(0, 120, 215),   // highlight
    RGB(255, 255, 255), // highlight text
    RGB(240, 240, 240), // button face
    RGB(160, 160, 160), // button shadow
    RGB(109, 109, 109), // gray text
    RGB(0, 0, 0),       // button text
    RGB(0, 0, 0),       // inactive caption text
    RGB(255, 255, 255), // button highlight
    RGB(105, 105, 105), // 3-D dark shadow
    RGB(227, 227, 227), // 3-D light
    RGB(0, 0, 0),       // info text
    RGB(255, 255, 225), // info background
    RGB(0, 0, 0),       // (unused index 25)
    RGB(0, 102, 204),   // hot light
    RGB(185, 209, 234), // gradient of the active caption
    RGB(215, 228, 242), // gradient of the inactive caption
    RGB(51, 153, 255),  // menu highlight
    RGB(240, 240, 240), // menu bar
};

std::array<TColor, SystemColorCount> sysColors = DefaultSysColors;

} // namespace

TColor ColorToRGB(TColor color) {
    if (IsSystemColor(color))
        return GetSysColor(int(color & 0xFF));
    if (color == clNone || color == clDefault)
        return clBlack;
    return color & 0x00FFFFFF;
}

TColor GetSysColor(int index) {
    if (index < 0 || index >= SystemColorCount)
        return clBlack;
    return sysColors[size_t(index)];
}

void SetSysColor(int index, TColor rgb) {
    if (index >= 0 && index < SystemColorCount)
        sysColors[size_t(index)] = rgb & 0x00FFFFFF;
}

void ResetSysColors() {
    sysColors = DefaultSysColors;
}

QColor ToQColor(TColor color) {
    const TColor rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TColor FromQColor(const QColor& color) {
    return RGB(uint8_t(color.red()), uint8_t(color.green()), uint8_t(color.blue()));
}

uint32_t ToPixel(TColor color) {
    const TColor rgb = ColorToRGB(color);
    return 0xFF000000u | uint32_t(GetRValue(rgb)) << 16 | uint32_t(GetGValue(rgb)) << 8 |
           GetBValue(rgb);
}

} // namespace platform
