// Colour arithmetic of the controls: a hue-saturation-luminance model on a 0..240 scale,
// shades and mixes, and the colours of the themed look's three desktop schemes.
#include "controls/RzCommon.h"

#include "platform/rtl/Round.h"
#include "platform/rtl/StrUtils.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace controls {

using platform::Round;

namespace {

// Works on a resolved RGB value with red in the low byte and blue in bits 16 to 23, so 0xC2EEFF is
// red 255, green 238, blue 194.
uint8_t RedOf(TColor rgb) {
    return static_cast<uint8_t>(rgb & 0xFF);
}
uint8_t GreenOf(TColor rgb) {
    return static_cast<uint8_t>((rgb >> 8) & 0xFF);
}
uint8_t BlueOf(TColor rgb) {
    return static_cast<uint8_t>((rgb >> 16) & 0xFF);
}
// Each component must already lie in 0..255: nothing is masked here, so a larger one would spill
// into its neighbour.
TColor RGBOf(int r, int g, int b) {
    return static_cast<TColor>(r | (g << 8) | (b << 16));
}

// One component of 0..1 (values outside are clipped) as a byte.
int ComponentByte(double component) {
    return static_cast<int>(Round(std::clamp(component, 0.0, 1.0) * 255));
}

// The table below fills these fields by position, so their order must match its columns.
struct TSchemeColors {
    TColor SelectionFrame, SelectionStart, SelectionStop, GradientStart, GradientStop, FlatFrame;
};

// Blue (the default), olive and silver.
constexpr TSchemeColors kSchemes[3] = {
    {0x800000, 0xC2EEFF, 0xA0D9FF, 0xFFEFE3, 0xEABB99, 0xBF7F57},
    {0x385D3F, 0xC2EEFF, 0xA0D9FF, 0xEDFFFF, 0x92C7B8, 0x77A17F},
    {0x6F4B4B, 0xC2EEFF, 0xA0D9FF, 0xFFF9F9, 0xD0BCBD, 0xB19F9F},
};

struct TUnitState {
    bool Initialised = false;
    bool FullColor = true;
    int Scheme = 0;
    TDesktopTheme Theme;
};

// A function-local static exists from the first call on, whatever the order in which other units
// start up.
TUnitState& UnitState() {
    static TUnitState state;
    return state;
}

// The unit's two values are computed on first use, as the unit's start-up did.
TUnitState& InitialisedState() {
    TUnitState& state = UnitState();
    if (!state.Initialised) {
        // ReadXPColorScheme goes to UnitState directly, not through this function, so the call
        // below cannot recurse.
        state.Initialised = true;
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Without a primary screen full colour is assumed; a depth of 8 bits is 256 colours and
        // counts as reduced.
        state.FullColor = !screen || screen->depth() > 8;
        state.Scheme = ReadXPColorScheme();
    }
    return state;
}

// ThemesEnabled is read live at each call, whereas the scheme index stays cached until
// RereadXPColorScheme.
bool Themed(TRzGradientColorStyle source) {
    return source == gcsMSOffice && UnitState().Theme.ThemesEnabled;
}

const TSchemeColors& CurrentScheme() {
    // The index stays within 0..2 because Scheme is only set from ReadXPColorScheme.
    return kSchemes[InitialisedState().Scheme];
}

} // namespace

// Pure blue gives l = 0.5, s = 1 and h = 4 / 6, which is stored as hue 160, saturation 240,
// luminance 120.
void SplitColorHSL(TColor color, uint8_t& hue, uint8_t& saturation, uint8_t& luminance) {
    const TColor rgb = platform::ColorToRGB(color);
    const double r = RedOf(rgb) / 255.0;
    const double g = GreenOf(rgb) / 255.0;
    const double b = BlueOf(rgb) / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double l = (max + min) / 2;
    double h = 0;
    double s = 0;
    // Greys skip this block, which would divide by zero for them, and report hue 0 and saturation
    // 0.
    if (max != min) {
        const double d = max - min;
        s = l < 0.5 ? d / (max + min) : d / (2 - max - min);
        if (r == max)
            h = (g - b) / d;
        else if (g == max)
            h = 2 + (b - r) / d;
        else
            h = 4 + (r - g) / d;
        h /= 6;
        // Reds leaning to blue come out negative and wrap round: (255, 0, 128) gives about -0.08,
        // then 0.92, hue 220.
        if (h < 0)
            h += 1;
    }
    hue = static_cast<uint8_t>(Round(h * 240));
    saturation = static_cast<uint8_t>(Round(s * 240));
    luminance = static_cast<uint8_t>(Round(l * 240));
}

uint8_t HueOfColor(TColor color) {
    uint8_t hue, saturation, luminance;
    SplitColorHSL(color, hue, saturation, luminance);
    return hue;
}

TColor ColorFromHSL(uint8_t hue, uint8_t saturation, uint8_t luminance) {
    // The hue is taken over 239, not 240: hue 160 is (4, 0, 255) rather than pure blue.
    const double h = hue / 239.0;
    const double s = saturation / 240.0;
    const double l = luminance / 240.0;
    // v is the largest component and m, below, the smallest; their mean is the luminance.
    const double v = l < 0.5 ? l * (1 + s) : l + s - l * s;
    // Only luminance 0 gets here; leaving now keeps the division by v below from dividing by zero.
    if (v <= 0)
        return 0;
    const double m = 2 * l - v;
    const double sv = (v - m) / v;
    const double h6 = h * 6;
    const int sextant = static_cast<int>(h6);
    const double f = h6 - sextant;
    // f is the way through the sextant: mid1 climbs from m to v with it while mid2 falls from v to
    // m.
    const double vsf = v * sv * f;
    const double mid1 = m + vsf;
    const double mid2 = v - vsf;
    double r, g, b;
    // The default branch serves sextant 0 and also 6, which hues from 239 up reach, so the circle
    // closes at red.
    switch (sextant) {
    case 1:
        r = mid2, g = v, b = m;
        break;
    case 2:
        r = m, g = v, b = mid1;
        break;
    case 3:
        r = m, g = mid2, b = v;
        break;
    case 4:
        r = mid1, g = m, b = v;
        break;
    case 5:
        r = v, g = m, b = mid2;
        break;
    default:
        r = v, g = mid1, b = m;
        break;
    }
    return RGBOf(ComponentByte(r), ComponentByte(g), ComponentByte(b));
}

// The colour makes a round trip through HSL, so even amount 0 can shift it: pure blue returns as
// (4, 0, 255).
TColor ShadeDarker(TColor color, uint8_t amount) {
    uint8_t hue, saturation, luminance;
    SplitColorHSL(color, hue, saturation, luminance);
    // The subtraction is done in int, so it can go below zero before the floor applies; luminance
    // 5 less 20 gives 0, black.
    return ColorFromHSL(hue, saturation, static_cast<uint8_t>(std::max(luminance - amount, 0)));
}

TColor ShadeLighter(TColor color, uint8_t amount) {
    // Capped at 255, not 240: a luminance above 240 clips every component to white.
    uint8_t hue, saturation, luminance;
    SplitColorHSL(color, hue, saturation, luminance);
    return ColorFromHSL(hue, saturation, static_cast<uint8_t>(std::min(luminance + amount, 255)));
}

TColor ShadeByAmount(TColor color, int32_t amount) {
    // The negation below is done in 64 bits because the lowest int32_t has no positive
    // counterpart.
    if (amount < 0)
        return ShadeDarker(
            color, static_cast<uint8_t>(std::min(-static_cast<int64_t>(amount), int64_t{255})));
    if (amount > 0)
        return ShadeLighter(color, static_cast<uint8_t>(std::min(amount, 255)));
    // Zero hands the colour back as passed, with neither the HSL round trip nor system colours
    // resolved.
    return color;
}

TColor MixColors(TColor color1, TColor color2, uint8_t weight) {
    const TColor c1 = platform::ColorToRGB(color1);
    const TColor c2 = platform::ColorToRGB(color2);
    const double f = static_cast<float>(weight) / 255.0f; // single precision, as stored
    const auto mix = [f](uint8_t a, uint8_t b) {
        // With weight 77, components 0 and 255 mix to 178. As f lies in 0..1, the result stays in
        // the byte range RGBOf needs.
        return static_cast<int>(Round(a * f + b * (1 - f)));
    };
    return RGBOf(mix(RedOf(c1), RedOf(c2)), mix(GreenOf(c1), GreenOf(c2)),
                 mix(BlueOf(c1), BlueOf(c2)));
}

TColor XorColors(TColor color1, TColor color2) {
    return (platform::ColorToRGB(color1) ^ platform::ColorToRGB(color2)) & 0xFFFFFF;
}

bool ColorsAlike(TColor color1, TColor color2) {
    uint8_t h1, s1, l1, h2, s2, l2;
    SplitColorHSL(color1, h1, s1, l1);
    SplitColorHSL(color2, h2, s2, l2);
    // Saturation plays no part. All greys have hue 0, so two greys are judged by luminance alone.
    return std::abs(h1 - h2) < 20 && std::abs(l1 - l2) < 60;
}

TColor OppositeHueColor(TColor color, uint8_t luminance) {
    const int hue = HueOfColor(color);
    // Half the circle is 120: hue 160 becomes 40 and hue 119 becomes 239. The result is fully
    // saturated whatever the input was, so a grey turns into a near cyan.
    const int opposite = hue < 120 ? hue + 120 : hue - 120;
    return ColorFromHSL(static_cast<uint8_t>(opposite), 240, luminance);
}

// The reference is writable. A new ColorName reaches an already cached scheme index only through
// RereadXPColorScheme.
TDesktopTheme& DesktopTheme() {
    return UnitState().Theme;
}

int ReadXPColorScheme() {
    const std::string name = platform::UpperCase(UnitState().Theme.ColorName);
    if (name == "HOMESTEAD")
        return 1;
    if (name == "METALLIC")
        return 2;
    return 0;
}

int XPColorScheme() {
    return InitialisedState().Scheme;
}

void RereadXPColorScheme() {
    InitialisedState().Scheme = ReadXPColorScheme();
}

bool ScreenHasFullColor() {
    return InitialisedState().FullColor;
}

void SetScreenHasFullColor(bool fullColor) {
    // Going through InitialisedState makes the screen detection run first, so it cannot later
    // overwrite the value set here.
    InitialisedState().FullColor = fullColor;
}

void SelectionColorsFor(TRzGradientColorStyle source, TColor& frame, TColor& start, TColor& stop) {
    if (Themed(source)) {
        const TSchemeColors& scheme = CurrentScheme();
        frame = scheme.SelectionFrame;
        start = scheme.SelectionStart;
        stop = scheme.SelectionStop;
    } else {
        frame = platform::clHighlight;
        // Weight 77 of 255 is about 30 percent highlight colour on the window colour.
        const TColor base = MixColors(platform::clHighlight, platform::clWindow, 77);
        start = ShadeLighter(base, 20);
        stop = base;
    }
    // With reduced colours both ends become equal, so the selection is one flat colour; this
    // applies to the themed colours too.
    if (!ScreenHasFullColor())
        start = stop;
}

void GradientColorsFor(TRzGradientColorStyle source, TColor& start, TColor& stop) {
    if (Themed(source)) {
        start = CurrentScheme().GradientStart;
        stop = CurrentScheme().GradientStop;
    } else {
        // start stays a system colour here, while stop comes back resolved to RGB by the shading.
        start = platform::clWindow;
        stop = ShadeDarker(platform::clBtnFace, 10);
    }
}

TColor FlatFrameColorFor(TRzGradientColorStyle source) {
    if (Themed(source))
        return CurrentScheme().FlatFrame;
    return ShadeLighter(platform::clBtnShadow, 30);
}

} // namespace controls
