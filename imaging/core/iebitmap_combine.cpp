/*
 * Merges rows of source pixels into destination pixels by an operation code. Codes 0 to 30 pick a
 * row function from a table, and that function applies one byte formula to every channel byte
 * without regard to pixel borders. Codes 31 to 37 need the whole pixel and go through
 * CombinePixel, which copies one channel or swaps components in hue, saturation and lightness. The
 * single-pixel entry is a row of length one, so both entries share the same dispatch.
 */
#include "imaging/core/iebitmap_combine.h"

#include "imaging/core/iebitmap_color.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace imaging {

namespace {

// Each per-channel operation maps (source s, destination d), both 0..255, to the new d.
using TChannelOp = uint8_t (*)(int s, int d);

constexpr uint8_t Clamp(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

// clang-format off
constexpr uint8_t Copy(int s, int) { return uint8_t(s); }
constexpr uint8_t Add(int s, int d) { return Clamp(d + s); }
constexpr uint8_t Difference(int s, int d) { return uint8_t(std::abs(d - s)); }
// A zero source counts as 1 and leaves the destination as it was.
constexpr uint8_t Divide(int s, int d) { return Clamp(d / std::max(s, 1)); }
// Rounded so that an opaque white source keeps the destination: 255 over 255 gives 255.
constexpr uint8_t Multiply(int s, int d) { return uint8_t((s * d + 127) / 255); }
constexpr uint8_t Or(int s, int d) { return uint8_t(d | s); }
constexpr uint8_t And(int s, int d) { return uint8_t(d & s); }
constexpr uint8_t Xor(int s, int d) { return uint8_t(d ^ s); }
constexpr uint8_t Lighten(int s, int d) { return uint8_t(std::max(d, s)); }
constexpr uint8_t Darken(int s, int d) { return uint8_t(std::min(d, s)); }
constexpr uint8_t Average(int s, int d) { return uint8_t((d + s) >> 1); }
constexpr uint8_t Screen(int s, int d) { return uint8_t(255 - (((255 - d) * (255 - s)) >> 8)); }
// The result peaks where s + d is 255 and falls off on both sides: 200 with 100 gives 255 - 45 =
// 210.
constexpr uint8_t Negation(int s, int d) { return uint8_t(255 - std::abs(255 - s - d)); }
// No clamp is needed, as the result stays within 0..255: 255 with 255 gives 510 - 508 = 2.
constexpr uint8_t Exclusion(int s, int d) { return uint8_t(d + s - ((s * d) >> 7)); }
// The destination picks the branch here; HardLight is the same formula with the source picking it.
constexpr uint8_t Overlay(int s, int d) {
    return uint8_t(d < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7));
}
constexpr uint8_t HardLight(int s, int d) {
    return uint8_t(s < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7));
}
uint8_t SoftLightFloat(int s, int d) {
    const double S = s / 255.0, D = d / 255.0;
    const double v = S >= 0.5 ? std::sqrt(D) * (2 * S - 1) + 2 * D * (1 - S)
                              : D * D * (1 - 2 * S) + 2 * S * D;
    return uint8_t(int(v * 255));
}
// Mixes a multiply result m and a screen result k, weighted by the destination, so dark pixels
// stay near m and bright ones move towards k.
constexpr uint8_t SoftLight(int s, int d) {
    const int m = (s * d) >> 8;
    const int k = 255 - (((255 - d) * (255 - s)) >> 8);
    return uint8_t(m + (((k - m) * d) >> 8));
}
// The test for 255 avoids a zero divisor. Source 128 over destination 100 gives 25600 / 127 = 201.
constexpr uint8_t ColorDodge(int s, int d) { return s == 255 ? 255 : uint8_t(std::min(d * 256 / (255 - s), 255)); }
// Mirror of the dodge, with zero as the guarded divisor: source 128 over destination 200 gives 255
// - 14080 / 128 = 145.
constexpr uint8_t ColorBurn(int s, int d) { return s == 0 ? 0 : uint8_t(std::max(255 - ((255 - d) << 8) / s, 0)); }
constexpr uint8_t ReverseDodge(int s, int d) { return ColorDodge(d, s); }
constexpr uint8_t ReverseBurn(int s, int d) { return ColorBurn(d, s); }
constexpr uint8_t SoftDodge(int s, int d) {
    // In this branch a source of 255 implies a destination of 0. Past it s + d is at least 256, so
    // d is at least 1 and can divide: 200 with 100 gives 255 - 7040 / 100 = 185.
    if (s + d < 256)
        return s == 255 ? 255 : uint8_t(std::min(d * 128 / (255 - s), 255));
    return uint8_t(std::max(255 - ((255 - s) << 7) / d, 0));
}
constexpr uint8_t SoftBurn(int s, int d) { return SoftDodge(d, s); }
// Glow swaps the arguments of this formula, so the guard against a zero divisor covers both.
constexpr uint8_t Reflect(int s, int d) { return s == 255 ? 255 : uint8_t(std::min(d * d / (255 - s), 255)); }
constexpr uint8_t Glow(int s, int d) { return Reflect(d, s); }
constexpr uint8_t Freeze(int s, int d) { return s == 0 ? 0 : uint8_t(std::max(255 - (255 - d) * (255 - d) / s, 0)); }
constexpr uint8_t Heat(int s, int d) { return Freeze(d, s); }
constexpr uint8_t Subtract(int s, int d) { return Clamp(d + s - 256); }
// Both bytes serve as table indexes, so the table must cover 0..255; the sum is capped before
// narrowing.
uint8_t Interpolation(int s, int d) { return uint8_t(std::min(IECosineTable[s] + IECosineTable[d], 255)); }
// A source of 128 is neutral; lower values darken and higher ones brighten by twice the distance.
constexpr uint8_t Stamp(int s, int d) { return Clamp(d + 2 * s - 256); }
// clang-format on

// The channels of a row are independent for these operations: one loop over all the bytes,
// which the compiler vectorises for the integer ones.
template <TChannelOp Op> void CombineBytes(const uint8_t* s, uint8_t* d, size_t count) {
    for (size_t i = 0; i < count; ++i)
        d[i] = Op(s[i], d[i]);
}

using TByteRow = void (*)(const uint8_t*, uint8_t*, size_t);
// The position in this list is the operation code, so the order must follow the list in the
// header. A list with fewer than 31 entries would still compile and leave null pointers at the
// end.
constexpr std::array<TByteRow, 31> kChannelRows = {
    CombineBytes<Copy>,
    CombineBytes<Add>,
    CombineBytes<Difference>,
    CombineBytes<Divide>,
    CombineBytes<Multiply>,
    CombineBytes<Or>,
    CombineBytes<And>,
    CombineBytes<Xor>,
    CombineBytes<Lighten>,
    CombineBytes<Darken>,
    CombineBytes<Average>,
    CombineBytes<Screen>,
    CombineBytes<Negation>,
    CombineBytes<Exclusion>,
    CombineBytes<Overlay>,
    CombineBytes<HardLight>,
    CombineBytes<SoftLightFloat>,
    CombineBytes<SoftLight>,
    CombineBytes<ColorDodge>,
    CombineBytes<ColorBurn>,
    CombineBytes<ReverseDodge>,
    CombineBytes<ReverseBurn>,
    CombineBytes<SoftDodge>,
    CombineBytes<SoftBurn>,
    CombineBytes<Reflect>,
    CombineBytes<Glow>,
    CombineBytes<Freeze>,
    CombineBytes<Heat>,
    CombineBytes<Subtract>,
    CombineBytes<Interpolation>,
    CombineBytes<Stamp>,
};

// Operations 31 to 37 on a whole pixel.
void CombinePixel(const TIERGBPixel& s, TIERGBPixel& d, uint8_t operation) {
    // The single-channel codes return before the costlier conversion to hue, saturation and
    // lightness.
    switch (operation) {
    case 31:
        d.r = s.r;
        return;
    case 32:
        d.g = s.g;
        return;
    case 33:
        d.b = s.b;
        return;
    default:
        break;
    }
    double sh, ss, sl, dh, ds, dl;
    IERGB2HSL(s, sh, ss, sl);
    IERGB2HSL(d, dh, ds, dl);
    switch (operation) {
    // A gray source has hue 0, so this code turns a coloured destination red while keeping its
    // saturation and lightness.
    case 34: // hue
        d = IEHSL2RGB(sh, ds, dl);
        break;
    case 35: // saturation
        d = IEHSL2RGB(dh, ss, dl);
        break;
    case 36: // colour
        d = IEHSL2RGB(sh, ss, dl);
        break;
    case 37: // hue and lightness
        d = IEHSL2RGB(sh, ds, sl);
        break;
    default:
        break;
    }
}

} // namespace

void IECombineRGBRow(const TIERGBPixel* Source, TIERGBPixel* Dest, int32_t Count,
                     uint8_t Operation) {
    if (Count <= 0)
        return;
    if (Operation < kChannelRows.size()) {
        // Treats the row as plain bytes, which relies on TIERGBPixel being exactly three bytes
        // without padding. The count is widened before the multiplication so that it is not done
        // in 32-bit signed arithmetic.
        kChannelRows[Operation](reinterpret_cast<const uint8_t*>(Source),
                                reinterpret_cast<uint8_t*>(Dest), size_t(Count) * 3);
    } else if (Operation <= 37) {
        for (int32_t i = 0; i < Count; ++i)
            CombinePixel(Source[i], Dest[i], Operation);
    }
}

void IECombineRGB(const TIERGBPixel& Source, TIERGBPixel& Dest, uint8_t Operation) {
    IECombineRGBRow(&Source, &Dest, 1, Operation);
}

} // namespace imaging
