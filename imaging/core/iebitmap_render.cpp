/*
 * Draws a rectangle of one bitmap onto an ie24RGB bitmap, scaling, blending, combining and
 * adjusting colours on the way. The public drawing calls pack their arguments into TIERenderParams
 * and end in RenderToTIEBitmap, which fits both rectangles to the bitmaps before a pixel is
 * touched. A filtered drawing resamples into a temporary bitmap and comes back through the same
 * entry point at 1:1; the rest goes straight to the nearest-pixel path. That path maps destination
 * positions to source positions through index tables, which a caller may hand in and get back for
 * the next drawing.
 */
#include "imaging/core/iebitmap_render.h"

#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iebitmap_color.h"
#include "imaging/core/iebitmap_combine.h"
#include "imaging/core/zazodedproc_routines.h"

#include "platform/gui/Bitmap.h"
#include "platform/rtl/Round.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>

namespace imaging {

namespace {

// Bounds the default update rectangle on all four sides, so that taking the max or min against it
// leaves the drawn rectangle as it is.
constexpr int32_t kUnlimited = 2147483646;
constexpr int64_t kOneToOne = 16384; // 18.14 fixed point

// The rectangles after the negative-position shift, the overhang cut and the clamps.
struct Geometry {
    // After Fit succeeds the position lies inside the destination and the sizes are at least 1.
    // SrcX + SrcWidth may still pass the source's edge, because position and size are clamped
    // separately; code that reads spans has to check the sum itself.
    int32_t DstX, DstY, DstWidth, DstHeight;
    int32_t SrcX, SrcY, SrcWidth, SrcHeight;
    // Source pixels per destination pixel of the rectangle as requested, before any cut, so that a
    // partly visible image keeps the scale of the whole one.
    double RatioX, RatioY;
};

// Trunc of a product that may leave the 64-bit range at absurd sizes.
int64_t Trunc64(double Value) {
    // Converting a double outside the int64_t range is undefined in C++; 9e18 is just below the
    // limit of about 9.22e18.
    return int64_t(std::clamp(std::trunc(Value), -9e18, 9e18));
}

// False when nothing is to be drawn.
bool Fit(const TIERenderParams& P, int32_t SourceWidth, int32_t SourceHeight, int32_t DestWidth,
         int32_t DestHeight, Geometry& G) {
    // Zero sizes must leave here, since the destination sizes are divisors just below. Negative
    // sizes get through but are clamped to 0 further down, which makes the final test fail.
    if (P.DstWidth == 0 || P.DstHeight == 0 || P.SrcWidth == 0 || P.SrcHeight == 0 ||
        P.DstY > DestHeight - 1 || P.DstX > DestWidth - 1)
        return false;
    G.RatioX = double(P.SrcWidth) / P.DstWidth;
    G.RatioY = double(P.SrcHeight) / P.DstHeight;
    // Worked in 64 bits, because sums such as DstX + DstWidth can pass the 32-bit range.
    int64_t dx = P.DstX, dy = P.DstY, dw = P.DstWidth, dh = P.DstHeight;
    int64_t sx = P.SrcX, sy = P.SrcY, sw = P.SrcWidth, sh = P.SrcHeight;
    if (dy < 0) {
        const int64_t k = platform::Round(std::min(double(-dy) * G.RatioY, 9e18));
        dh += dy;
        sh -= k;
        sy += k;
        dy = 0;
    }
    // The part left of the destination is dropped from both rectangles in proportion. With DstX =
    // -10, DstWidth = 100 and SrcWidth = 50 the ratio is 0.5 and k is 5: the destination becomes 0
    // with width 90, the source starts 5 columns later and is 45 wide.
    if (dx < 0) {
        const int64_t k = platform::Round(std::min(double(-dx) * G.RatioX, 9e18));
        dw += dx;
        sw -= k;
        sx += k;
        dx = 0;
    }
    if (dy + dh > DestHeight) {
        sh -= Trunc64(double(dy + dh - DestHeight) * G.RatioY);
        dh = DestHeight - dy;
    }
    // Runs after the negative shift, so it sees the shortened width. Continuing that example on a
    // destination 60 wide, 90 - 60 = 30 columns hang over, the source loses Trunc(30 x 0.5) = 15
    // and keeps 30, and the width becomes 60.
    if (dx + dw > DestWidth) {
        sw -= Trunc64(double(dx + dw - DestWidth) * G.RatioX);
        dw = DestWidth - dx;
    }
    // std::clamp needs its low bound not above the high one, so both bitmaps must measure at least
    // 1 x 1 here; RenderToTIEBitmap turns empty ones away first.
    G.DstX = int32_t(std::clamp<int64_t>(dx, 0, DestWidth - 1));
    G.DstY = int32_t(std::clamp<int64_t>(dy, 0, DestHeight - 1));
    G.DstWidth = int32_t(std::clamp<int64_t>(dw, 0, DestWidth));
    G.DstHeight = int32_t(std::clamp<int64_t>(dh, 0, DestHeight));
    G.SrcX = int32_t(std::clamp<int64_t>(sx, 0, SourceWidth - 1));
    G.SrcY = int32_t(std::clamp<int64_t>(sy, 0, SourceHeight - 1));
    G.SrcWidth = int32_t(std::clamp<int64_t>(sw, 0, SourceWidth));
    G.SrcHeight = int32_t(std::clamp<int64_t>(sh, 0, SourceHeight));
    return G.DstWidth > 0 && G.DstHeight > 0 && G.SrcWidth > 0 && G.SrcHeight > 0;
}

// Source index of each destination position from the rectangle's origin: Trunc(i * Ratio +
// Origin), clamped into the source.
std::vector<int32_t> BuildTable(int32_t Count, double Ratio, int32_t Origin, int32_t Limit) {
    // With Ratio 0.5 and Origin 5 the entries run 5, 5, 6, 6, 7 and so on. The clamp repeats the
    // last source pixel where the rectangle reaches past the image.
    std::vector<int32_t> table(static_cast<size_t>(Count));
    for (int32_t i = 0; i < Count; ++i)
        table[i] = int32_t(std::clamp<double>(std::trunc(i * Ratio + Origin), 0, Limit - 1));
    return table;
}

// A table handed in is used when it covers positions First..Last and every entry read lies
// inside the source.
bool UsableTable(std::span<const int32_t> Table, int32_t First, int32_t Last, int32_t Limit) {
    // First and Last count from the rectangle's origin, not from destination column 0. The check
    // covers range, not scale: a table made for another zoom or source origin passes if its
    // indices fit, so the caller must drop its tables when the geometry changes.
    if (Table.empty() || int64_t(Table.size()) <= Last)
        return false;
    return std::all_of(Table.begin() + First, Table.begin() + Last + 1,
                       [&](int32_t v) { return v >= 0 && v < Limit; });
}

// Keeps the effect table's product inside 64 bits: the factor is at most 2^25 and a 32-bit channel
// offset adds about 2^31, giving roughly 2^56.
constexpr double kFactorLimit = 512.0 * 65536;

// The contrast factor in 16.16 fixed point (and as a plain number for 16-bit channels).
double ContrastFactor(int32_t Contrast) {
    // Contrast 0 gives 1 (no change), 10 gives 2, -25 gives 0.5 and -100 gives 0, a flat mid grey.
    // Below -100 the factor turns negative and the channel is mirrored about its middle.
    return Contrast < 0 ? 1 - std::sqrt(-double(Contrast)) / 10 : Contrast / 10.0 + 1;
}

// The new values of one source format, written for drawn columns as TIERGBPixel.
class PixelSource {
public:
    // Builds the lookup tables once per drawing, so that Fetch does little more than index them.
    // It keeps a reference to Source, which must outlive this object and keep its settings
    // meanwhile, as ie32f reads the display range for each pixel.
    PixelSource(TIEBitmap& Source, bool Effects) : fSource(Source), fFormat(Source.PixelFormat()) {
        fEffects = Effects && (fFormat == ie24RGB || fFormat == ie32RGB || fFormat == ieRGB48);
        const std::array<int32_t, 3> offsets =
            Source.ChannelShiftsOn
                ? std::array<int32_t, 3>{Source.ChannelShifts[0], Source.ChannelShifts[1],
                                         Source.ChannelShifts[2]}
                : std::array<int32_t, 3>{0, 0, 0};
        fFactor48 = ContrastFactor(Source.Contrast);
        fOffsets = offsets;
        // With Contrast 10 and no offset f is 131072, so level 100 becomes 2 x (100 - 128) + 128 =
        // 72. ieRGB48 has too many levels for this table and is computed per pixel in Word.
        if (fEffects && fFormat != ieRGB48) {
            // Factors beyond 512 saturate every channel that is not exactly 128 anyway.
            const int64_t f =
                int64_t(std::clamp(std::trunc(fFactor48 * 65536), -kFactorLimit, kFactorLimit));
            // Per channel red, green, blue: offset, then the contrast about 128 (64 bits).
            for (int ch = 0; ch < 3; ++ch)
                for (int c = 0; c < 256; ++c)
                    fEffectTable[ch][c] = uint8_t(std::clamp<int64_t>(
                        f * (int64_t(c) + offsets[ch] - 128) / 65536 + 128, 0, 255));
        }
        switch (fFormat) {
        case ie8p:
            fPalette = Source.Palette();
            // All 256 entries are filled whatever the palette's length, so any index byte in a row
            // finds an entry.
            for (int32_t i = 0; i < 256; ++i)
                fLevels8[i] = Source.GetPaletteColor(i);
            break;
        case ie8g:
            BuildWindow(256, [](int32_t v) { return v; });
            break;
        case ie16g:
            BuildWindow(65536, [](int32_t v) { return v >> 8; });
            break;
        default:
            break;
        }
    }

    // ie8p without a palette draws nothing.
    bool Drawable() const { return fFormat != ie8p || fPalette; }
    // True when effects were asked for and the format takes them; RenderNearest also uses it to
    // decide whether an operation is applied.
    bool Effects() const { return fEffects; }

    // Fills Out[0..Count) from source row Row at the columns Columns[0..Count).
    void Fetch(int32_t Row, const int32_t* Columns, int32_t Count, TIERGBPixel* Out) const {
        // Out may be the destination row itself, so nothing may be written past Out[Count - 1].
        // Columns must already lie inside the source, as no index is checked here.
        const uint8_t* s = fSource.GetScanline(Row);
        switch (fFormat) {
        case ie1g:
            for (int32_t i = 0; i < Count; ++i) {
                const int32_t x = Columns[i];
                // The leftmost pixel is the highest bit: x = 10 reads byte 1 with mask 0x80 >> 2 =
                // 0x20.
                const uint8_t v = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                Out[i] = {v, v, v};
            }
            break;
        case ie8p:
        case ie8g:
            for (int32_t i = 0; i < Count; ++i)
                Out[i] = fLevels8[s[Columns[i]]];
            break;
        case ie16g: {
            const auto* w = reinterpret_cast<const uint16_t*>(s);
            for (int32_t i = 0; i < Count; ++i) {
                const uint8_t v = fLevels16[w[Columns[i]]];
                Out[i] = {v, v, v};
            }
            break;
        }
        case ie24RGB: {
            // Four bytes at a time where the read stays inside the row; the fourth byte lands on
            // the next pixel, which is written after it.
            const int32_t wide = (fSource.RowLen() - 4) / 3;
            // The loop stops one short of Count, because a four-byte write for the last pixel
            // would spill into the pixel after the span, which may be a destination pixel outside
            // the update rectangle. With RowLen 12, wide is 2: column 2 reads bytes 6 to 9, while
            // column 3 would reach byte 12.
            int32_t i = 0;
            for (; i + 1 < Count; ++i) {
                const int32_t x = Columns[i];
                if (x <= wide) {
                    uint32_t v;
                    std::memcpy(&v, s + x * 3, 4);
                    std::memcpy(&Out[i], &v, 4);
                } else {
                    std::memcpy(&Out[i], s + x * 3, 3);
                }
            }
            if (i < Count)
                std::memcpy(&Out[i], s + Columns[i] * 3, 3);
            ApplyEffects(Out, Count);
            break;
        }
        case ie32RGB:
            for (int32_t i = 0; i < Count; ++i)
                std::memcpy(&Out[i], s + Columns[i] * 4, 3);
            ApplyEffects(Out, Count);
            break;
        case ie32f: {
            const auto* f = reinterpret_cast<const float*>(s);
            for (int32_t i = 0; i < Count; ++i) {
                const uint8_t v = FloatLevel(f[Columns[i]]);
                Out[i] = {v, v, v};
            }
            break;
        }
        case ieCMYK:
            for (int32_t i = 0; i < Count; ++i) {
                uint32_t cmyk;
                std::memcpy(&cmyk, s + Columns[i] * 4, 4);
                IECMYKToRGB(cmyk, Out[i]);
            }
            break;
        case ieRGB48: {
            const auto* w = reinterpret_cast<const uint16_t*>(s);
            for (int32_t i = 0; i < Count; ++i) {
                const uint16_t* p = w + Columns[i] * 3; // red, green, blue
                // The source holds red first and TIERGBPixel blue first, hence the reversed order;
                // the second argument picks the matching channel offset.
                Out[i] = {Word(p[2], 2), Word(p[1], 1), Word(p[0], 0)};
            }
            break;
        }
        case ieCIELab:
            for (int32_t i = 0; i < Count; ++i) {
                TCIELab lab;
                std::memcpy(&lab, s + Columns[i] * 3, 3);
                Out[i] = IECIELab2RGB(lab);
            }
            break;
        default:
            break;
        }
    }

private:
    // Maps DisplayLow..DisplayHigh to 0..255. With a window of 50 to 150, level 100 gives 50 / 100
    // x 255 = 127.5, cut to 127. Equal ends mean no window, and PlainLevel supplies the byte.
    template <typename Plain> void BuildWindow(int32_t Levels, Plain PlainLevel) {
        // Limiting both ends to 1e9 keeps high - low, at most 2e9, inside int32_t.
        const int32_t low = int32_t(std::trunc(std::clamp(fSource.DisplayLow, -1e9, 1e9)));
        const int32_t high = int32_t(std::trunc(std::clamp(fSource.DisplayHigh, -1e9, 1e9)));
        std::vector<uint8_t> levels(static_cast<size_t>(Levels));
        for (int32_t v = 0; v < Levels; ++v) {
            if (low == high) {
                levels[v] = uint8_t(PlainLevel(v));
            } else {
                const int32_t c = std::min(std::max(v, low), high);
                levels[v] = uint8_t(std::clamp<double>(
                    std::trunc(double(c - low) / double(high - low) * 255), 0, 255));
            }
        }
        if (Levels == 256)
            for (int32_t v = 0; v < 256; ++v)
                fLevels8[v] = {levels[v], levels[v], levels[v]};
        else
            fLevels16 = std::move(levels);
    }

    uint8_t FloatLevel(float v) const {
        const double low = fSource.DisplayLow, high = fSource.DisplayHigh;
        double level;
        // Without a window the values 0 to 1 span the full range, so 0.5 gives 127.
        if (high - low != 0)
            level = (std::min(std::max(double(v), low), high) - low) / (high - low) * 255;
        else
            level = double(v) * 255;
        // NaN has to be caught first: it passes through std::clamp unchanged, and converting it to
        // an integer is undefined.
        if (std::isnan(level))
            return 0;
        return uint8_t(std::clamp(std::trunc(level), 0.0, 255.0));
    }

    void ApplyEffects(TIERGBPixel* Out, int32_t Count) const {
        if (!fEffects)
            return;
        // The tables are ordered red, green, blue and the pixel blue, green, red, so the table
        // indices run backwards.
        for (int32_t i = 0; i < Count; ++i)
            Out[i] = {fEffectTable[2][Out[i].b], fEffectTable[1][Out[i].g],
                      fEffectTable[0][Out[i].r]};
    }

    // A 16-bit channel (0 red, 1 green, 2 blue) as a byte.
    uint8_t Word(uint16_t W, int Channel) const {
        if (!fEffects)
            return uint8_t(W >> 8);
        // The same adjustment as the byte table, but about 32768, and the offset counts in 16-bit
        // steps. With factor 2 and no offset, 40000 becomes 7232 x 2 + 32768 = 47232, and the high
        // byte is 184.
        const double v = std::trunc((double(W) + fOffsets[Channel] - 32768) * fFactor48 + 32768);
        return uint8_t(std::clamp<int64_t>(int64_t(std::clamp(v, -1e12, 1e12)) >> 8, 0, 255));
    }

    TIEBitmap& fSource;
    TIEPixelFormat fFormat;
    bool fEffects = false;
    std::array<int32_t, 3> fOffsets{};
    double fFactor48 = 1;
    std::array<std::array<uint8_t, 256>, 3> fEffectTable{};
    std::array<TIERGBPixel, 256> fLevels8{};
    std::vector<uint8_t> fLevels16;
    // Serves only as a sign that a palette exists; the colours are read from fLevels8.
    const TIERGBPixel* fPalette = nullptr;
};

// Bytes of a row blended at one opacity, in 16-bit lanes the compiler vectorises:
// (v + 127) div 255 = (t + t shr 8) shr 8 with t = v + 128, exact for v up to 255 x 255.
void BlendRow(const uint8_t* New, uint8_t* Dest, int32_t Count, int32_t Opacity) {
    // New 200 over Dest 100 at opacity 128 gives 25600 + 12700 + 128 = 38428 = t, then (38428 +
    // 150) >> 8 = 150. The largest t is 65025 + 128 = 65153, which still fits 16 bits.
    const uint16_t o = uint16_t(Opacity), keep = uint16_t(255 - Opacity);
    for (int32_t i = 0; i < Count; ++i) {
        const uint16_t t = uint16_t(New[i] * o + Dest[i] * keep + 128);
        Dest[i] = uint8_t((t + (t >> 8)) >> 8);
    }
}

// The formats for which TIERenderParams::DuplicateRows has an effect.
bool DuplicatesRows(TIEPixelFormat Format) {
    return Format == ie1g || Format == ie24RGB || Format == ie32RGB;
}

// The alpha plane the source is drawn by: the one given in its place, else its own; nil when
// alpha is off or there is none.
TIEBitmap* BlendingAlpha(TIEBitmap& Source, const TIERenderParams& P) {
    if (!P.EnableAlpha)
        return nullptr;
    if (P.Alpha)
        return P.Alpha;
    return Source.HasAlphaChannel() ? Source.EnsureAlphaChannel() : nullptr;
}

// Steps 8 to 15 for a nearest-pixel drawing of G.
void RenderNearest(TIEBitmap& Source, const TIERenderParams& P, const Geometry& G) {
    // Clips to the update rectangle, picks the cheapest path that gives the right result and
    // writes the rows from top to bottom. That order matters, because a repeated row is copied
    // from the finished one above it.
    TIEBitmap& dest = *P.Dest;
    const int32_t destWidth = dest.Width(), destHeight = dest.Height();
    const int32_t transparency = std::clamp(P.Transparency, 0, 255);
    if (transparency == 0)
        return;
    // Left, top, right, bottom, with right and bottom inclusive.
    const std::array<int32_t, 4> update = P.UpdateRect.value_or(
        std::array<int32_t, 4>{-kUnlimited, -kUnlimited, kUnlimited, kUnlimited});
    const int32_t x1 = std::clamp(std::max(update[0], G.DstX), 0, destWidth - 1);
    const int32_t x2 =
        std::clamp(std::min({update[2], G.DstX + G.DstWidth - 1, destWidth - 1}), 0, destWidth - 1);
    const int32_t y1 = std::clamp(std::max(update[1], G.DstY), 0, destHeight - 1);
    const int32_t y2 = std::clamp(std::min({update[3], G.DstY + G.DstHeight - 1, destHeight - 1}),
                                  0, destHeight - 1);
    if (x1 > x2 || y1 > y2)
        return;

    // Destination rows, each through its own address.
    std::optional<TIERowTable> builtRows;
    std::span<uint8_t* const> rows = P.DestRows;
    // The caller's row addresses are taken when they cover the full destination height and none in
    // y1..y2 is null. They must point into Dest's present pixel memory, since that is not
    // compared.
    if (int64_t(rows.size()) < destHeight ||
        std::any_of(rows.begin() + y1, rows.begin() + y2 + 1, [](uint8_t* r) { return !r; })) {
        builtRows.emplace(dest);
        rows = builtRows->Rows();
    }

    TIEBitmap* alpha = BlendingAlpha(Source, P);
    // An alpha channel of another size than the image is not read.
    if (alpha && (alpha->Full || alpha->Width() != Source.Width() ||
                  alpha->Height() != Source.Height() || alpha->PixelFormat() != ie8g))
        alpha = nullptr;
    const TIEPixelFormat format = Source.PixelFormat();
    // A pending operation counts as an effect, because combining further down depends on
    // pixels.Effects(). With no shifts and Contrast 0 the effect tables then map each level to
    // itself.
    const bool effects = Source.ChannelShiftsOn || Source.Contrast != 0 || P.Operation != 0;
    const int32_t count = x2 - x1 + 1;

    // Plain 1:1 ie24RGB inside the image: row spans copied, no tables.
    const int64_t zoomX = int64_t(double(G.SrcWidth) / G.DstWidth * kOneToOne);
    // The ratio is cut to 14 fraction bits, so 20001 source rows on 20000 destination rows also
    // count as 1:1 (16384.8 becomes 16384).
    const int64_t zoomY = int64_t(double(G.SrcHeight) / G.DstHeight * kOneToOne);
    if (zoomX == kOneToOne && zoomY == kOneToOne && format == ie24RGB && transparency == 255 &&
        !alpha && !effects && int64_t(G.SrcX) + G.SrcWidth <= Source.Width() &&
        int64_t(G.SrcY) + G.SrcHeight <= Source.Height()) {
        const int32_t sx = x1 - G.DstX + G.SrcX;
        const int32_t last = std::min(y2, G.DstY + G.SrcHeight - 1);
        const int32_t n = std::min(count, G.SrcX + G.SrcWidth - sx);
        for (int32_t y = y1; y <= last && n > 0; ++y)
            std::memcpy(rows[y] + x1 * 3, Source.GetScanline(y - G.DstY + G.SrcY) + sx * 3,
                        size_t(n) * 3);
        // No index tables are built on this path, and KeptTables stays untouched.
        return;
    }

    // Column and row tables from the rectangle's origin: the caller's when usable.
    std::vector<int32_t> builtColumns, builtRowTable;
    std::span<const int32_t> columns = P.ColumnTable, rowTable = P.RowTable;
    if (!UsableTable(columns, x1 - G.DstX, x2 - G.DstX, Source.Width())) {
        // Built for the whole fitted rectangle, not just the update part, so a kept table also
        // serves a later drawing with another UpdateRect.
        builtColumns = BuildTable(G.DstWidth, G.RatioX, G.SrcX, Source.Width());
        columns = builtColumns;
    }
    if (!UsableTable(rowTable, y1 - G.DstY, y2 - G.DstY, Source.Height())) {
        builtRowTable = BuildTable(G.DstHeight, G.RatioY, G.SrcY, Source.Height());
        rowTable = builtRowTable;
    }

    const PixelSource pixels(Source, effects);
    if (pixels.Drawable()) {
        const bool blend = transparency < 255 || alpha;
        // Operations take effect for ie24RGB, ie32RGB and ieRGB48 alone; other formats are drawn
        // as if Operation were 0.
        const bool combine = P.Operation != 0 && pixels.Effects();
        const bool duplicate = P.DuplicateRows && DuplicatesRows(format);
        // Without blending or combining a row depends on its source row alone.
        const bool repeatable = !blend && !combine;
        std::vector<TIERGBPixel> line(static_cast<size_t>(count));
        std::vector<TIERGBPixel> combined(combine ? line.size() : 0);
        const int32_t* cols = columns.data() + (x1 - G.DstX);
        for (int32_t y = y1; y <= y2; ++y) {
            const int32_t sy = rowTable[y - G.DstY];
            auto* d = reinterpret_cast<TIERGBPixel*>(rows[y] + x1 * 3);
            // At double size the row table reads 0, 0, 1, 1, and each second row is a plain copy.
            // With DuplicateRows this holds for blended rows too: the copy carries the background
            // of the row above rather than blending with its own.
            if ((duplicate || repeatable) && y > y1 && sy == rowTable[y - 1 - G.DstY]) {
                std::memcpy(d, rows[y - 1] + x1 * 3, size_t(count) * 3);
                continue;
            }
            // Nothing of the old destination is needed here, so the pixels are fetched straight
            // into it. Blending and combining go through line, since they still have to read the
            // old values.
            if (repeatable) {
                pixels.Fetch(sy, cols, count, d);
                continue;
            }
            TIERGBPixel* n = line.data();
            pixels.Fetch(sy, cols, count, n);
            if (combine) {
                // The operation on a copy of the destination gives the new values.
                std::memcpy(combined.data(), d, size_t(count) * 3);
                IECombineRGBRow(n, combined.data(), count, P.Operation);
                n = combined.data();
            }
            if (!blend) {
                std::memcpy(d, n, size_t(count) * 3);
            } else if (!alpha) {
                BlendRow(reinterpret_cast<const uint8_t*>(n), reinterpret_cast<uint8_t*>(d),
                         count * 3, transparency);
            } else {
                const uint8_t* a = alpha->GetScanline(sy);
                for (int32_t i = 0; i < count; ++i) {
                    // The smaller of the two opacities counts, not their product: transparency 200
                    // gives 100 over alpha 100 and 200 over alpha 255. Alpha is read at the
                    // source's own row and column, which is why its size had to match.
                    const int32_t o = std::min<int32_t>(transparency, a[cols[i]]);
                    if (o == 255)
                        d[i] = n[i];
                    else if (o != 0)
                        d[i] = {IEBlendByte(n[i].b, d[i].b, o), IEBlendByte(n[i].g, d[i].g, o),
                                IEBlendByte(n[i].r, d[i].r, o)};
                }
            }
        }
    }

    // Hands over just what was built here; tables the caller supplied and that were used are left
    // alone. The vectors are moved, so this has to stay after the last read of columns and
    // rowTable.
    if (!P.FreeTables && P.KeptTables) {
        if (!builtColumns.empty())
            P.KeptTables->ColumnTable = std::move(builtColumns);
        if (!builtRowTable.empty())
            P.KeptTables->RowTable = std::move(builtRowTable);
        if (builtRows)
            P.KeptTables->DestRows = builtRows->Rows();
    }
}

// Step 7: the source rectangle resampled to the destination size, then drawn 1:1. False when
// the source is not drawn this way.
bool RenderFiltered(TIEBitmap& Source, const TIERenderParams& P, const Geometry& G) {
    const TIEPixelFormat format = Source.PixelFormat();
    // Returning false sends the caller on to RenderNearest. A failed allocation below returns true
    // instead, so nothing is drawn and there is no fallback to nearest pixels.
    if (P.Filter == rfNone || (G.DstWidth == G.SrcWidth && G.DstHeight == G.SrcHeight) ||
        (format != ie1g && format != ie24RGB))
        return false;
    const bool projection = P.Filter == rfProjectBW || P.Filter == rfProjectWB;
    TIEBitmap* alpha = BlendingAlpha(Source, P);
    TIEBitmap resampled;
    // A 1-bit image at least as wide as the drawing goes straight to grey and needs no cut-out, as
    // the stretch takes the source rectangle with inclusive ends. With alpha or a projection
    // filter it takes the general way.
    if (format == ie1g && Source.Width() >= G.DstWidth && !alpha && !projection) {
        if (!resampled.Allocate(G.DstWidth, G.DstHeight, ie24RGB))
            return true;
        IEStretch1BitToGray(Source, G.SrcX, G.SrcY, G.SrcX + G.SrcWidth - 1,
                            G.SrcY + G.SrcHeight - 1, resampled);
    } else {
        // The whole image is resampled in place of a copy of it.
        const bool whole = G.SrcX == 0 && G.SrcY == 0 && G.SrcWidth == Source.Width() &&
                           G.SrcHeight == Source.Height();
        TIEBitmap copy;
        TIEBitmap* from = &Source;
        // The resamplers below take whole bitmaps, so a partial rectangle is cut out first to give
        // them just those pixels.
        if (!whole) {
            if (!copy.Allocate(G.SrcWidth, G.SrcHeight, format))
                return true;
            if (format == ie1g) {
                for (int32_t y = 0; y < G.SrcHeight; ++y)
                    IECopyBits(copy.GetScanline(y), Source.GetScanline(G.SrcY + y), 0, G.SrcX,
                               G.SrcWidth, Source.RowLen());
            } else {
                Source.CopyRectTo(&copy, G.SrcX, G.SrcY, 0, 0, G.SrcWidth, G.SrcHeight);
            }
            // The alpha plane is cut to the same rectangle so that both stay aligned. From here
            // alpha points into copy, which lives to the end of this block; the code after it must
            // use resampled alone.
            if (alpha) {
                TIEBitmap* copyAlpha = copy.EnsureAlphaChannel();
                alpha->CopyRectTo(copyAlpha, G.SrcX, G.SrcY, 0, 0, G.SrcWidth, G.SrcHeight);
                copyAlpha->Full = alpha->Full;
                alpha = copyAlpha;
            }
            from = &copy;
        }
        const TIEPixelFormat target = format == ie1g && projection ? ie1g : ie24RGB;
        if (!resampled.Allocate(G.DstWidth, G.DstHeight, target))
            return true;
        if (format == ie1g)
            IEResample1Bit(*from, resampled, P.Filter);
        else
            IEResampleFiltered(*from, resampled, P.Filter, nullptr, {});
        if (alpha) {
            TIEBitmap* resampledAlpha = resampled.EnsureAlphaChannel();
            IEResampleGray8(*alpha, *resampledAlpha, P.Filter);
            resampledAlpha->Full = alpha->Full;
        }
    }
    // Shifts and contrast are carried over rather than applied now, so they act once, on the
    // resampled pixels, during the 1:1 drawing.
    resampled.ChannelShifts = Source.ChannelShifts;
    resampled.ChannelShiftsOn = Source.ChannelShiftsOn;
    resampled.Contrast = Source.Contrast;
    // The copy keeps Dest, UpdateRect, Transparency, Operation and DestRows. The index tables are
    // dropped because they point into the original source, and Alpha is cleared so that the
    // resampled plane is found as the bitmap's own.
    TIERenderParams oneToOne = P;
    oneToOne.Alpha = nullptr;
    oneToOne.ColumnTable = {};
    oneToOne.RowTable = {};
    oneToOne.DstX = G.DstX;
    oneToOne.DstY = G.DstY;
    oneToOne.DstWidth = G.DstWidth;
    oneToOne.DstHeight = G.DstHeight;
    oneToOne.SrcX = 0;
    oneToOne.SrcY = 0;
    oneToOne.SrcWidth = G.DstWidth;
    oneToOne.SrcHeight = G.DstHeight;
    // Ends the recursion: with rfNone the nested call goes to RenderNearest.
    oneToOne.Filter = rfNone;
    // Tables of the temporary bitmap must not reach the caller, whose next drawing would use them
    // on the original source.
    oneToOne.FreeTables = true;
    oneToOne.KeptTables = nullptr;
    resampled.RenderToTIEBitmap(oneToOne);
    return true;
}

} // namespace

void TIEBitmap::RenderToTIEBitmap(const TIERenderParams& Params) {
    TIEBitmap* dest = Params.Dest;
    // 3-byte writes need an ie24RGB destination; drawing into oneself would read what it wrote.
    if (!dest || dest == this || dest->PixelFormat() != ie24RGB || dest->IsEmpty() || IsEmpty())
        return;
    Geometry g;
    if (!Fit(Params, Width(), Height(), dest->Width(), dest->Height(), g))
        return;
    try {
        if (!RenderFiltered(*this, Params, g))
            RenderNearest(*this, Params, g);
    } catch (const std::exception&) {
        // A failed drawing leaves what was drawn; the call never raises.
    }
}

void TIEBitmap::RenderToTBitmap(platform::TBitmap* Dest, const TIERenderParams& Params) {
    if (!Dest)
        return;
    // The wrapper replaces whatever Dest the parameters named, and the checks in
    // RenderToTIEBitmap, the ie24RGB one included, then apply to it.
    TIEBitmap wrapper;
    wrapper.EncapsulateTBitmap(Dest, true);
    TIERenderParams params = Params;
    params.Dest = &wrapper;
    RenderToTIEBitmap(params);
}

namespace {

TIERenderParams DrawParams(int32_t DstX, int32_t DstY, int32_t DstWidth, int32_t DstHeight,
                           int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight,
                           int32_t Transparency, TResampleFilter Filter, uint8_t Operation) {
    // Fields not set here keep the defaults of TIERenderParams; Dest is left for the caller to
    // fill in.
    TIERenderParams p;
    p.DstX = DstX;
    p.DstY = DstY;
    p.DstWidth = DstWidth;
    p.DstHeight = DstHeight;
    p.SrcX = SrcX;
    p.SrcY = SrcY;
    p.SrcWidth = SrcWidth;
    p.SrcHeight = SrcHeight;
    p.Transparency = Transparency;
    p.Filter = Filter;
    p.Operation = Operation;
    return p;
}

} // namespace

void TIEBitmap::DrawToTIEBitmap(TIEBitmap* Dest, int32_t DstX, int32_t DstY, int32_t DstWidth,
                                int32_t DstHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                                int32_t SrcHeight, int32_t Transparency, TResampleFilter Filter,
                                uint8_t Operation) {
    TIERenderParams p = DrawParams(DstX, DstY, DstWidth, DstHeight, SrcX, SrcY, SrcWidth, SrcHeight,
                                   Transparency, Filter, Operation);
    p.Dest = Dest;
    RenderToTIEBitmap(p);
}

void TIEBitmap::DrawToTBitmap(platform::TBitmap* Dest, int32_t DstX, int32_t DstY, int32_t DstWidth,
                              int32_t DstHeight, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                              int32_t SrcHeight, int32_t Transparency, TResampleFilter Filter,
                              uint8_t Operation) {
    RenderToTBitmap(Dest, DrawParams(DstX, DstY, DstWidth, DstHeight, SrcX, SrcY, SrcWidth,
                                     SrcHeight, Transparency, Filter, Operation));
}

} // namespace imaging
