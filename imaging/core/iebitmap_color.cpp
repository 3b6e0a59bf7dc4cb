/*
 * Converts single pixels between RGB, the stored CMYK form, and hue, saturation and lightness.
 * Both CMYK functions first offer the pixel to a profile hook and fall back to integer arithmetic
 * when the hook is null or returns false. For coloured pixels IEHSL2RGB asks IEHSLValue for red,
 * green and blue at hues a third of a turn apart.
 */
#include "imaging/core/iebitmap_color.h"

#include "platform/rtl/Round.h"

#include <algorithm>

namespace imaging {

void IECMYKToRGB(uint32_t CMYK, TIERGBPixel& RGB) {
    if (IECMYKProfileToRGB && IECMYKProfileToRGB(CMYK, RGB))
        return;
    const uint32_t c = CMYK & 0xFF, m = (CMYK >> 8) & 0xFF, y = (CMYK >> 16) & 0xFF;
    const uint32_t k = CMYK >> 24;
    RGB.r = uint8_t(c * k / 255);
    RGB.g = uint8_t(m * k / 255);
    RGB.b = uint8_t(y * k / 255);
}

uint32_t IERGBToCMYK(const TIERGBPixel& RGB) {
    uint32_t profiled = 0;
    if (IERGBProfileToCMYK && IERGBProfileToCMYK(RGB, profiled))
        return profiled;
    // The floor of 1 keeps black from dividing by zero. RGB 200, 100, 50 gives K 200 and C, M, Y
    // 255, 127, 63, which the formula above turns back into 200, 99, 49 because both divisions
    // truncate.
    const uint32_t k = std::max<uint32_t>({RGB.r, RGB.g, RGB.b, 1});
    const uint32_t c = RGB.r * 255u / k, m = RGB.g * 255u / k, y = RGB.b * 255u / k;
    return c | m << 8 | y << 16 | k << 24;
}

void IERGB2HSL(const TIERGBPixel& RGB, double& H, double& S, double& L) {
    const double r = RGB.r / 255.0, g = RGB.g / 255.0, b = RGB.b / 255.0;
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    L = (max + min) / 2;
    // Grays must leave here, since d would be 0 and the hue divides by it.
    if (max == min) {
        H = S = 0;
        return;
    }
    const double d = max - min;
    S = L >= 0.5 ? d / (2 - max - min) : d / (max + min);
    double h;
    if (max == r)
        h = (g - b) / d;
    else if (max != g)
        h = (r - g) / d + 4;
    else
        h = (b - r) / d + 2;
    H = h / 6;
    // Only the red case goes below zero, when blue exceeds green.
    if (H < 0)
        H += 1;
}

double IEHSLValue(double h, double q, double p) {
    // One wrap is enough because IEHSL2RGB passes a hue at most a third outside 0..1.
    if (h < 0)
        h += 1;
    else if (h > 1)
        h -= 1;
    if (6 * h < 1)
        return p + (q - p) * 6 * h;
    if (2 * h < 1)
        return q;
    if (3 * h < 2)
        return p + (q - p) * (2.0 / 3 - h) * 6;
    return p;
}

TIERGBPixel IEHSL2RGB(double H, double S, double L) {
    if (H < 0)
        H += 1;
    else if (H > 1)
        H -= 1;
    S = std::clamp(S, 0.0, 1.0);
    L = std::clamp(L, 0.0, 1.0);
    double r = L, g = L, b = L;
    if (S != 0) {
        const double q = L > 0.5 ? S + L - S * L : L * (S + 1);
        const double p = 2 * L - q;
        r = IEHSLValue(H + 1.0 / 3, q, p);
        g = IEHSLValue(H, q, p);
        b = IEHSLValue(H - 1.0 / 3, q, p);
    }
    const auto channel = [](double v) {
        return uint8_t(std::clamp<int64_t>(platform::Round(v * 255), 0, 255));
    };
    // The pixel is initialised blue first, so the order here is the reverse of the usual r, g, b.
    return TIERGBPixel{channel(b), channel(g), channel(r)};
}

} // namespace imaging
