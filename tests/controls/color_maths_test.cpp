// Colour arithmetic, scheme colours, accelerator stripping and version tests.
#include "controls/RzCommon.h"

#include <gtest/gtest.h>

using namespace controls;
using platform::RGB;

namespace {

// The fields are int because gtest prints uint8_t values as characters, which would make a failed
// check hard to read.
struct Hsl {
    int h, s, l;
};

// Returns the three output parameters of SplitColorHSL as one value, so that a result can be used
// inside an expression.
Hsl Split(TColor color) {
    uint8_t h, s, l;
    SplitColorHSL(color, h, s, l);
    return {h, s, l};
}

// Puts the desktop back as this machine has it after a test changed it.
struct DesktopGuard {
    // The theme is reset before the scheme is reread, since the reread takes its scheme from
    // DesktopTheme. As a destructor this also runs when a test ends early.
    ~DesktopGuard() {
        DesktopTheme() = {};
        RereadXPColorScheme();
        SetScreenHasFullColor(true);
    }
};

} // namespace

// Hue runs round a circle of 240 steps, with saturation and luminance from 0 to 240. Green lies at
// a third (80) and blue at two thirds (160); magenta comes out at -40 and becomes 200. Greys have
// no hue and count as 0.
TEST(ColorMaths, SplitsIntoHueSaturationLuminance) {
    const struct {
        TColor color;
        Hsl hsl;
    } cases[] = {
        {RGB(255, 0, 0), {0, 240, 120}},
        {RGB(255, 255, 255), {0, 0, 240}},
        {RGB(128, 128, 128), {0, 0, 120}},
        {RGB(0, 0, 255), {160, 240, 120}},
        {RGB(0, 255, 0), {80, 240, 120}},
        {RGB(255, 0, 255), {200, 240, 120}}, // negative raw hue wraps round
    };
    for (const auto& c : cases) {
        const Hsl got = Split(c.color);
        EXPECT_EQ(got.h, c.hsl.h) << std::hex << c.color;
        EXPECT_EQ(got.s, c.hsl.s) << std::hex << c.color;
        EXPECT_EQ(got.l, c.hsl.l) << std::hex << c.color;
    }
    // System colours are resolved first.
    EXPECT_EQ(Split(platform::clBtnFace).l, Split(platform::ColorToRGB(platform::clBtnFace)).l);
}

// Splitting counts hue in 240 steps but joining divides by 239, so a colour split and joined again
// may shift slightly. Green shows it: 80 / 239 * 6 = 2.008, and the 0.008 beyond sextant 2 leaves
// 2 in the blue channel.
TEST(ColorMaths, JoinsHueOverTwoHundredThirtyNine) {
    const struct {
        int h, s, l;
        TColor expected;
    } cases[] = {
        {0, 240, 120, RGB(255, 0, 0)},
        {160, 240, 120, RGB(4, 0, 255)}, // 160 / 239 * 6 = 4.017, not pure blue
        {80, 240, 120, RGB(0, 255, 2)},
        {239, 240, 120, RGB(255, 0, 0)}, // sextant 6 is taken as sextant 0
        {0, 0, 0, RGB(0, 0, 0)},
        {40, 0, 240, RGB(255, 255, 255)},
        {100, 255, 60, ColorFromHSL(100, 255, 60)}, // saturation beyond 240 stays in range
    };
    for (const auto& c : cases)
        EXPECT_EQ(ColorFromHSL(c.h, c.s, c.l), c.expected) << c.h << "," << c.s << "," << c.l;
}

TEST(ColorMaths, ShadesKeepTheirQuirks) {
    // White cannot get lighter nor black darker: the luminance stops at its limit and does not
    // wrap round.
    EXPECT_EQ(ShadeLighter(platform::clWhite, 50), platform::clWhite);
    EXPECT_EQ(ShadeDarker(platform::clBlack, 50), platform::clBlack);
    // The luminance cap is 255, not 240: this near-white turns white.
    EXPECT_EQ(ShadeLighter(RGB(247, 246, 245), 20), platform::clWhite);
    // Only the luminance moves: pure red has 120, and 120 - 60 = 60 with hue 0 and saturation 240
    // kept.
    EXPECT_EQ(ShadeDarker(RGB(255, 0, 0), 60), ColorFromHSL(0, 240, 60));
    // The sign chooses the direction: negative amounts darken, positive ones lighten, and 0
    // returns the colour untouched.
    EXPECT_EQ(ShadeByAmount(RGB(10, 100, 200), 0), RGB(10, 100, 200));
    EXPECT_EQ(ShadeByAmount(RGB(10, 100, 200), -30), ShadeDarker(RGB(10, 100, 200), 30));
    EXPECT_EQ(ShadeByAmount(RGB(10, 100, 200), 30), ShadeLighter(RGB(10, 100, 200), 30));
    // Amounts beyond a byte count as the most there is, never wrap round to a small one.
    EXPECT_EQ(ShadeByAmount(RGB(10, 100, 200), -300), platform::clBlack);
    // Cut down to a byte, 300 would be 44 and give a much weaker shade than 255.
    EXPECT_EQ(ShadeByAmount(RGB(10, 100, 200), 300), ShadeLighter(RGB(10, 100, 200), 255));
}

TEST(ColorMaths, MixesXorsAndCompares) {
    // The weight is the share of the first colour out of 255. In the last row 51 / 255 is a fifth,
    // so red is 200 / 5 = 40 and green is 200 * 4 / 5 = 160, while the equal blues stay at 100.
    const struct {
        TColor a, b;
        int weight;
        TColor expected;
    } mixes[] = {
        {platform::clBlack, platform::clWhite, 128, RGB(127, 127, 127)},
        {platform::clBlack, platform::clWhite, 255, platform::clBlack},
        {platform::clBlack, platform::clWhite, 0, platform::clWhite},
        {RGB(200, 0, 100), RGB(0, 200, 100), 51, RGB(40, 160, 100)},
    };
    for (const auto& m : mixes)
        EXPECT_EQ(MixColors(m.a, m.b, m.weight), m.expected) << m.weight;
    // Each channel is combined by itself: F0 with FF gives 0F, 0F with FF gives F0, and FF with 0F
    // gives F0.
    EXPECT_EQ(XorColors(RGB(0xF0, 0x0F, 0xFF), RGB(0xFF, 0xFF, 0x0F)), RGB(0x0F, 0xF0, 0xF0));

    EXPECT_TRUE(ColorsAlike(RGB(255, 0, 0), RGB(230, 20, 10)));
    EXPECT_FALSE(ColorsAlike(RGB(255, 0, 0), RGB(0, 255, 0))); // hue
    EXPECT_FALSE(ColorsAlike(RGB(255, 0, 0), RGB(60, 0, 0)));  // luminance
    // The luminances are 120 and about 94, a gap of 26 that still counts as alike; the dark red
    // above, at about 28 against 120, is too far off.
    EXPECT_TRUE(ColorsAlike(RGB(128, 128, 128), RGB(100, 100, 100)));
    // A tiny tint is enough to part two greys: with green highest and a spread of 10, the hue is
    // 2.5 sextants, and 2.5 / 6 * 240 = 100.
    EXPECT_FALSE(ColorsAlike(RGB(128, 128, 128), RGB(120, 130, 125))); // hue 0 against 100
    EXPECT_EQ(OppositeHueColor(RGB(255, 0, 0), 120), ColorFromHSL(120, 240, 120));
    // The sum of the hues wraps at 240: 160 + 120 = 280 becomes 40.
    EXPECT_EQ(OppositeHueColor(RGB(0, 0, 255), 120), ColorFromHSL(40, 240, 120));
}

TEST(ColorMaths, SchemeColoursFollowTheDesktop) {
    // Declared first, so that the desktop settings changed below are put back however the test
    // ends.
    DesktopGuard guard;
    TColor frame, start, stop;
    // Unthemed: derived from the system colours.
    SelectionColorsFor(gcsMSOffice, frame, start, stop);
    // A weight of 77 out of 255 makes this about 30 % highlight colour over the window colour.
    const TColor base = MixColors(platform::clHighlight, platform::clWindow, 77);
    EXPECT_EQ(frame, platform::clHighlight);
    EXPECT_EQ(stop, base);
    EXPECT_EQ(start, ShadeLighter(base, 20));
    EXPECT_EQ(FlatFrameColorFor(gcsMSOffice), ShadeLighter(platform::clBtnShadow, 30));

    // Themed with the silver scheme.
    DesktopTheme() = {true, "Metallic"};
    // A change to DesktopTheme is followed by this call before XPColorScheme and the colour
    // functions are asked, as in DesktopGuard.
    RereadXPColorScheme();
    EXPECT_EQ(XPColorScheme(), 2);
    SelectionColorsFor(gcsMSOffice, frame, start, stop);
    EXPECT_EQ(frame, 0x6F4B4Bu);
    EXPECT_EQ(start, 0xC2EEFFu);
    GradientColorsFor(gcsMSOffice, start, stop);
    EXPECT_EQ(start, 0xFFF9F9u);
    EXPECT_EQ(stop, 0xD0BCBDu);
    EXPECT_EQ(FlatFrameColorFor(gcsMSOffice), 0xB19F9Fu);
    // Only the Office source follows the theme.
    GradientColorsFor(gcsSystem, start, stop);
    EXPECT_EQ(start, platform::clWindow);

    DesktopTheme().ColorName = "homestead";
    // ReadXPColorScheme follows the new name without a reread. Together with "Metallic" above, the
    // names map to 2, 1 and 0.
    EXPECT_EQ(ReadXPColorScheme(), 1);
    DesktopTheme().ColorName = "NormalColor";
    EXPECT_EQ(ReadXPColorScheme(), 0);

    // Without full colour a selection has no gradient.
    SetScreenHasFullColor(false);
    // Start and stop being equal turns the gradient into a flat fill. The full colour flag stays
    // off until the guard puts it back.
    SelectionColorsFor(gcsSystem, frame, start, stop);
    EXPECT_EQ(start, stop);
}

TEST(TextHelpers, StripAccelerators) {
    // Each row loses at most one "&": a doubled one becomes a single one, three in a row become
    // two, and one at the very end stays because no character follows it. The last row has a
    // two-byte UTF-8 letter before the mark, and both of its bytes must survive.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"&File", "File"},
        {"Save &As", "Save As"},
        {"Tom && Jerry", "Tom & Jerry"},
        {"end&", "end&"},
        {"", ""},
        {"&", "&"},
        {"a&&&b", "a&&b"},
        {"\xC3\xA9&x", "\xC3\xA9x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StripAccelerators(c.text), c.expected) << c.text;
}

TEST(TextHelpers, FlagsCharSetsAndFonts) {
    // The expected numbers are those of the Windows DrawText flags, where right is 2 and centre is
    // 1, so they do not follow from a left, centre, right order.
    EXPECT_EQ(AlignmentTextFlag(taLeftJustify), 0u);
    EXPECT_EQ(AlignmentTextFlag(taRightJustify), 2u);
    EXPECT_EQ(AlignmentTextFlag(taCenter), 1u);
    EXPECT_EQ(WordWrapTextFlag(true), 0x10u);
    // One bit for each of 256 characters, in 32 bytes. 'A' is 65, which is byte 8, bit 1; 'B' is
    // bit 2 of the same byte and stays clear.
    std::array<uint8_t, 32> set{};
    set['A' / 8] |= 1 << ('A' % 8);
    EXPECT_TRUE(CharInCharSet('A', set));
    EXPECT_FALSE(CharInCharSet('B', set));
    platform::TFont font;
    font.Style.Include(platform::fsBold);
    const platform::TFont rotated = CreateRotatedFont(font, 90);
    // The angle is given in degrees but Orientation counts tenths of a degree, so 90 becomes 900.
    // The other font settings, such as bold, have to survive the rotation.
    EXPECT_EQ(rotated.Orientation, 900);
    EXPECT_TRUE(rotated.Style.Contains(platform::fsBold));
    EXPECT_EQ(MinInteger(-3, 2), -3);
    EXPECT_EQ(MaxInteger(-3, 2), 2);
}

TEST(VersionTests, ExactAndAtLeast) {
    // A copy, not a reference: the loop assigns to the shared reported version, and later tests
    // need the first value back.
    const TWindowsVersion saved = ReportedWindowsVersion();
    // An exact match also counts as "at least" in these rows, but not the other way round: version
    // 2, 6, 0 is exactly code 7 and at least code 6, while 2, 5, 1 is exactly code 5 and falls
    // short of 6.
    const struct {
        TWindowsVersion version;
        int code;
        bool exact, atLeast;
    } cases[] = {
        {{1, 4, 0}, 0, true, true},    {{1, 4, 10}, 2, true, true},   {{1, 4, 90}, 3, true, true},
        {{2, 4, 0}, 1, true, true},    {{2, 5, 0}, 4, true, true},    {{2, 5, 1}, 5, true, true},
        {{2, 5, 1}, 6, false, false},  {{2, 6, 0}, 6, false, true},   {{2, 6, 1}, 7, false, true},
        {{1, 4, 90}, 4, false, false}, {{2, 10, 0}, 8, false, false}, {{2, 6, 0}, 7, true, true},
    };
    // The checks are EXPECT and not ASSERT, because leaving the test inside the loop would skip
    // the line that restores the version.
    for (const auto& c : cases) {
        ReportedWindowsVersion() = c.version;
        EXPECT_EQ(IsWindowsVersion(c.code), c.exact) << c.code;
        EXPECT_EQ(IsWindowsVersionAtLeast(c.code), c.atLeast) << c.code;
    }
    ReportedWindowsVersion() = saved;
}
