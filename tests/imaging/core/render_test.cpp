// Drawing a bitmap into a 24-bit destination: the edge cases of the geometry, every source
// format, effects, alpha and operations, the equivalences between the drawing paths, and a
// seeded random geometry over every storage (run under the sanitizers).
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iebitmap_color.h"
#include "imaging/core/iebitmap_combine.h"
#include "imaging/core/iebitmap_render.h"
#include "imaging/core/zazodedproc_routines.h"

#include "platform/gui/Bitmap.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace imaging {
namespace {

// A bitmap in the given storage (FileThreshold 0 forces ieFile); nil when that storage cannot
// hold the format.
std::unique_ptr<TIEBitmap> Make(int32_t width, int32_t height, TIEPixelFormat format,
                                TIELocation location = ieMemory) {
    auto bitmap = std::make_unique<TIEBitmap>();
    if (location == ieFile)
        bitmap->FileThreshold = 0;
    bitmap->ChangeLocation(location);
    // Success of Allocate alone is not enough: the storage and the format are compared with those
    // asked for, so a bitmap that ended up elsewhere counts as unavailable and the caller gets
    // nil.
    if (!bitmap->Allocate(width, height, format) || bitmap->Location() != location ||
        bitmap->PixelFormat() != format)
        return nullptr;
    return bitmap;
}

// A pattern that tells every pixel apart.
TIERGBPixel PatternAt(int32_t x, int32_t y) {
    // The middle byte depends on the row alone and 13 is odd, so 256 rows differ; within a row the
    // first byte steps by 7, also odd, so 256 columns differ. Pixel (2, 1) gives 15, 18, 17.
    return {uint8_t(x * 7 + y), uint8_t(y * 13 + 5), uint8_t(x * 3 + y * 11)};
}

// The result of Make is used unchecked, so the location passed must be one that can hold ie24RGB.
std::unique_ptr<TIEBitmap> Pattern(int32_t width, int32_t height, TIELocation location = ieMemory) {
    auto bitmap = Make(width, height, ie24RGB, location);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap->WritePixel24(x, y, PatternAt(x, y));
    return bitmap;
}

// Writes each pixel explicitly, so comparisons of whole destinations do not depend on what a new
// bitmap holds.
std::unique_ptr<TIEBitmap> Solid(int32_t width, int32_t height, TIERGBPixel color,
                                 TIELocation location = ieMemory) {
    auto bitmap = Make(width, height, ie24RGB, location);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap->WritePixel24(x, y, color);
    return bitmap;
}

// Collects the pixels row by row, so pixel (x, y) sits at y * Width + x and two bitmaps of one
// size can be compared as vectors whatever storage they use.
std::vector<TIERGBPixel> PixelsOf(TIEBitmap& bitmap) {
    std::vector<TIERGBPixel> pixels;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x)
            pixels.push_back(bitmap.ReadPixel24(x, y));
    return pixels;
}

// Takes the destination rectangle first, then the source rectangle, both as position and size. The
// other parameters keep their defaults, and p.Dest only points at the bitmap, which must outlive
// the call that draws.
TIERenderParams Rect(TIEBitmap& dest, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                     int32_t sy, int32_t sw, int32_t sh) {
    TIERenderParams p;
    p.Dest = &dest;
    p.DstX = dx;
    p.DstY = dy;
    p.DstWidth = dw;
    p.DstHeight = dh;
    p.SrcX = sx;
    p.SrcY = sy;
    p.SrcWidth = sw;
    p.SrcHeight = sh;
    return p;
}

constexpr TIERGBPixel kBlack{0, 0, 0};

} // namespace

TEST(Render, NegativePositionShiftsTheSourceByTheRatioAndOverhangIsCut) {
    auto source = Pattern(100, 10);
    auto dest = Solid(30, 10, kBlack);
    // DstX -10 at ratio 2: drawing starts at column 0 from source column 20 + SrcX.
    source->RenderToTIEBitmap(Rect(*dest, -10, 0, 40, 10, 4, 0, 80, 10));
    // The first ten of the 40 columns fall left of the destination and take 20 source columns with
    // them: column 0 shows source column 24, column 29 shows 82.
    for (int32_t x = 0; x < 30; ++x)
        ASSERT_EQ(dest->ReadPixel24(x, 3), PatternAt(24 + 2 * x, 3)) << x;

    // Overhanging right and bottom: the visible part keeps the same mapping.
    auto small = Solid(8, 6, kBlack);
    // Each column steps two source columns, while two rows share one source row. Destination (7,
    // 5) is column 2, row 1 of the rectangle, hence source column 4 and row 0.5, cut to 0.
    source->RenderToTIEBitmap(Rect(*small, 5, 4, 10, 10, 0, 0, 20, 5));
    EXPECT_EQ(small->ReadPixel24(4, 4), kBlack);
    EXPECT_EQ(small->ReadPixel24(5, 4), PatternAt(0, 0));
    EXPECT_EQ(small->ReadPixel24(7, 5), PatternAt(4, 0));

    // Zero sizes and rectangles past the destination draw nothing.
    auto untouched = Solid(8, 6, kBlack);
    // In turn: no destination width, no source height, a start at column 8 just past the width, a
    // start at row 6 just past the height, and a rectangle from -20 that ends at -10, left of the
    // image.
    for (const TIERenderParams& p :
         {Rect(*untouched, 0, 0, 0, 6, 0, 0, 10, 10), Rect(*untouched, 0, 0, 8, 6, 0, 0, 10, 0),
          Rect(*untouched, 8, 0, 8, 6, 0, 0, 10, 10), Rect(*untouched, 0, 6, 8, 6, 0, 0, 10, 10),
          Rect(*untouched, -20, 0, 10, 6, 0, 0, 10, 10)})
        source->RenderToTIEBitmap(p);
    // All five draws went into the one bitmap, so a single pixel written by any of them shows up
    // here.
    for (const TIERGBPixel& pixel : PixelsOf(*untouched))
        ASSERT_EQ(pixel, kBlack);
}

TEST(Render, UpdateRectangleLimitsTheDrawnPixels) {
    auto source = Pattern(20, 20);
    auto dest = Solid(20, 20, kBlack);
    TIERenderParams p = Rect(*dest, 0, 0, 20, 20, 0, 0, 10, 10);
    // The four values are left, top, right and bottom, and the right and bottom edges are drawn
    // too: columns 5..8 and rows 6..9, 16 pixels in all.
    p.UpdateRect = std::array<int32_t, 4>{5, 6, 8, 9};
    source->RenderToTIEBitmap(p);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            // The limit must not move the mapping, which still counts from the whole rectangle: at
            // a ratio of one half, destination (5, 6) shows source (2, 3), not source (0, 0).
            const bool inside = x >= 5 && x <= 8 && y >= 6 && y <= 9;
            ASSERT_EQ(dest->ReadPixel24(x, y), inside ? PatternAt(x / 2, y / 2) : kBlack)
                << x << "," << y;
        }
}

TEST(Render, EverySourceFormatDrawsItsColour) {
    // One pixel per case: fill stores it in the source's own format, and expected is the 24-bit
    // result in blue, green, red order.
    struct Case {
        TIEPixelFormat format;
        std::function<void(TIEBitmap&)> fill;
        TIERGBPixel expected;
    };
    const TCIELab lab{200, 10, -20};
    const uint32_t cmyk = IEMakeCMYK(10, 200, 30, 240);
    TIERGBPixel fromCmyk;
    IECMYKToRGB(cmyk, fromCmyk);
    // Copies raw bytes to the start of row 0. The inner lambda holds its own copy of the vector,
    // because it runs long after the argument of the outer one is gone.
    auto bytes = [](std::vector<uint8_t> b) {
        return [b](TIEBitmap& bitmap) { std::memcpy(bitmap.GetScanline(0), b.data(), b.size()); };
    };
    auto word = [](uint16_t w) { return [w](TIEBitmap& bitmap) { bitmap.WritePixel16(0, 0, w); }; };
    auto real = [](float f) { return [f](TIEBitmap& bitmap) { bitmap.WritePixel32f(0, 0, f); }; };
    // The 1-bit rows show that the top bit is the leftmost pixel: 0x80 is white, while 0x7F, with
    // all the other bits set, is black. Fractions are cut, not rounded: 0.5 * 255 = 127.5 gives
    // 127. Floats outside 0..1 saturate, and NaN draws black.
    const std::vector<Case> cases{
        {ie1g, bytes({0x80}), {255, 255, 255}},
        {ie1g, bytes({0x7F}), kBlack},
        {ie8p,
         [](TIEBitmap& bitmap) {
             bitmap.SetPaletteColor(3, {1, 2, 3});
             bitmap.GetScanline(0)[0] = 3;
         },
         {1, 2, 3}},
        {ie8g, bytes({100}), {100, 100, 100}},
        {ie16g, word(0x1234), {0x12, 0x12, 0x12}},
        {ie24RGB, bytes({1, 2, 3}), {1, 2, 3}},
        {ie32f, real(0.5f), {127, 127, 127}},
        {ie32f, real(1.01f), {255, 255, 255}},
        {ie32f, real(-0.5f), kBlack},
        {ie32f, real(std::numeric_limits<float>::quiet_NaN()), kBlack},
        {ieCMYK, [&](TIEBitmap& bitmap) { bitmap.WritePixel32(0, 0, cmyk); }, fromCmyk},
        {ieRGB48,
         [](TIEBitmap& bitmap) {
             // The words are stored red, green, blue, whereas the expected pixel starts with blue.
             // Only the high byte counts: 0x11FF becomes 0x11 and is not rounded up to 0x12.
             bitmap.WritePixel48(0, 0, {0x11FF, 0x2200, 0x3380});
         },
         {0x33, 0x22, 0x11}},
        {ieCIELab, bytes({lab.l, uint8_t(lab.a), uint8_t(lab.b)}), IECIELab2RGB(lab)},
        {ie32RGB, bytes({7, 8, 9, 10}), {7, 8, 9}},
    };
    for (const Case& c : cases) {
        auto source = Make(1, 1, c.format);
        c.fill(*source);
        // At 255 the source colour replaces the destination; at 254 it has to be blended with it,
        // so each format is checked both opaque and blended.
        for (int32_t transparency : {255, 254}) {
            auto dest = Solid(3, 2, kBlack);
            TIERenderParams p = Rect(*dest, 0, 0, 3, 2, 0, 0, 1, 1);
            p.Transparency = transparency;
            source->RenderToTIEBitmap(p);
            TIERGBPixel expected = c.expected;
            if (transparency == 254)
                expected = {IEBlendByte(expected.b, 0, 254), IEBlendByte(expected.g, 0, 254),
                            IEBlendByte(expected.r, 0, 254)};
            // Pixel (2, 1) is the last of the 3 x 2 area, so the single source pixel must have
            // been spread over the whole rectangle.
            EXPECT_EQ(dest->ReadPixel24(2, 1), expected) << int(c.format) << " " << transparency;
        }
    }
    // An ie8p source without a palette draws nothing.
    auto indexed = Make(1, 1, ie8p);
    indexed->GetScanline(0)[0] = 0;
    auto dest = Solid(1, 1, {9, 9, 9});
    if (!indexed->Palette()) {
        indexed->RenderToTIEBitmap(Rect(*dest, 0, 0, 1, 1, 0, 0, 1, 1));
        EXPECT_EQ(dest->ReadPixel24(0, 0), (TIERGBPixel{9, 9, 9}));
    }
}

TEST(Render, DisplayWindowMapsTheRangeAndEqualBoundsMeanNone) {
    struct Case {
        TIEPixelFormat format;
        double low, high, value;
        uint8_t expected;
    };
    // Inside a window the value scales to 0..255 and is cut: (75 - 50) * 255 / 50 = 127.5 gives
    // 127. For ie8g, bounds of 50.2 and 50.7 count as equal, so 60 stays 60. Without a window
    // ie16g draws its high byte and ie32f draws 255 times the value, 0.2 giving 51.
    for (const Case c :
         {Case{ie8g, 50, 100, 40, 0}, Case{ie8g, 50, 100, 75, 127}, Case{ie8g, 50, 100, 200, 255},
          Case{ie8g, 50.2, 50.7, 60, 60}, Case{ie16g, 1000, 2000, 1500, 127},
          Case{ie16g, 0, 0, 0xAB00, 0xAB}, Case{ie32f, 0, 2, 1, 127}, Case{ie32f, 0, 2, 3, 255},
          Case{ie32f, 0.5, 0.5, 0.2, 51}}) {
        // The table keeps each value as a double; it is written through the accessor of the
        // format, cast to the sample type.
        auto source = Make(1, 1, c.format);
        if (c.format == ie8g)
            source->WritePixel8(0, 0, uint8_t(c.value));
        else if (c.format == ie16g)
            source->WritePixel16(0, 0, uint16_t(c.value));
        else
            source->WritePixel32f(0, 0, float(c.value));
        source->DisplayLow = c.low;
        source->DisplayHigh = c.high;
        auto dest = Solid(1, 1, kBlack);
        source->RenderToTIEBitmap(Rect(*dest, 0, 0, 1, 1, 0, 0, 1, 1));
        // Looking at green alone is enough, since these formats draw gray.
        EXPECT_EQ(dest->ReadPixel24(0, 0).g, c.expected)
            << int(c.format) << " " << c.low << ".." << c.high << " " << c.value;
    }
}

TEST(Render, AlphaAndTransparencyBlendByTheOneRule) {
    auto source = Solid(4, 1, {255, 255, 255});
    TIEBitmap* alpha = source->EnsureAlphaChannel();
    const uint8_t alphas[] = {255, 128, 0, 200};
    for (int32_t x = 0; x < 4; ++x)
        alpha->WritePixel8(x, 0, alphas[x]);
    // The flag is cleared after the values are written; while it is set, the channel is not
    // consulted, as the end of this test shows.
    alpha->Full = false;
    struct Case {
        bool enableAlpha;
        int32_t transparency;
        std::array<uint8_t, 4> expected;
    };
    // The weight of a pixel is the smaller of its alpha and Transparency, not their product: alpha
    // 200 with 150 gives 150, alpha 128 stays 128. Transparency is first held to 0..255, so 300
    // acts as 255 and -5 as 0.
    for (const Case c : {Case{true, 255, {255, 128, 0, 200}}, Case{true, 150, {150, 128, 0, 150}},
                         Case{false, 255, {255, 255, 255, 255}}, Case{false, 0, {0, 0, 0, 0}},
                         Case{false, 300, {255, 255, 255, 255}}, Case{true, -5, {0, 0, 0, 0}}}) {
        auto dest = Solid(4, 1, kBlack);
        TIERenderParams p = Rect(*dest, 0, 0, 4, 1, 0, 0, 4, 1);
        p.EnableAlpha = c.enableAlpha;
        p.Transparency = c.transparency;
        source->RenderToTIEBitmap(p);
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(dest->ReadPixel24(x, 0).r, IEBlendByte(255, 0, c.expected[x]))
                << c.enableAlpha << " " << c.transparency << " " << x;
    }
    // A Full alpha channel draws as none, even with values below 255 left in it.
    alpha->Full = true;
    auto dest = Solid(4, 1, kBlack);
    source->RenderToTIEBitmap(Rect(*dest, 0, 0, 4, 1, 0, 0, 4, 1));
    // Column 2 still holds alpha 0, so it would have stayed black if the channel had been read.
    EXPECT_EQ(dest->ReadPixel24(2, 0), (TIERGBPixel{255, 255, 255}));
}

// Sets contrast and shifts first, then an operation, on three colour formats, and ends with a gray
// source, which must take neither. Expected values come from the arithmetic written out here or
// from IECombineRGB and IEBlendByte.
TEST(Render, ContrastChannelShiftsAndOperationsActOnColourSourcesOnly) {
    const TIERGBPixel value{100, 150, 200};
    // Shifts red +10, green -20, blue +30 and contrast 10 (factor 2) about 128.
    auto expect = [](int32_t c, int32_t offset) {
        // 131072 is 2 in units of 1/65536. The 64-bit product leaves room before the clamp to a
        // byte.
        return uint8_t(std::clamp(int64_t(131072) * (c + offset - 128) / 65536 + 128, int64_t(0),
                                  int64_t(255)));
    };
    // Blue is 100 + 30 = 130, two above 128, so it becomes 132; green is 150 - 20 = 130 and also
    // becomes 132; red is 210, which would become 292 and is held at 255.
    const TIERGBPixel contrasted{expect(100, 30), expect(150, -20), expect(200, 10)};
    for (TIEPixelFormat format : {ie24RGB, ie32RGB, ieRGB48}) {
        auto source = Make(1, 1, format);
        // The 48-bit pixel starts with red and the byte formats with blue, so the same colour is
        // written in opposite orders.
        if (format == ieRGB48)
            source->WritePixel48(0, 0, {200 << 8, 150 << 8, 100 << 8});
        else
            std::memcpy(source->GetScanline(0), &value, 3);
        source->ChannelShiftsOn = true;
        source->ChannelShifts = {10, -20, 30, 0};
        source->Contrast = 10;
        auto dest = Solid(1, 1, kBlack);
        source->RenderToTIEBitmap(Rect(*dest, 0, 0, 1, 1, 0, 0, 1, 1));
        // The shifts are added to the 16-bit words unscaled, so they barely move the result: blue
        // is (25600 + 30 - 32768) * 2 + 32768 = 18492, high byte 72, where the 8-bit formats reach
        // 132.
        if (format == ieRGB48) {
            // (w + offset - 32768) x 2 + 32768, shifted right by 8.
            auto word = [](int32_t w, int32_t offset) {
                return uint8_t(std::clamp(((w + offset - 32768) * 2 + 32768) >> 8, 0, 255));
            };
            EXPECT_EQ(dest->ReadPixel24(0, 0),
                      (TIERGBPixel{word(100 << 8, 30), word(150 << 8, -20), word(200 << 8, 10)}));
        } else {
            EXPECT_EQ(dest->ReadPixel24(0, 0), contrasted) << int(format);
        }
        // Operation 1 (add) combines with the destination, also under alpha.
        source->ChannelShiftsOn = false;
        // With the shifts off and the contrast back at 0, the operation works on the stored colour
        // itself.
        source->Contrast = 0;
        auto added = Solid(1, 1, {50, 50, 50});
        TIERenderParams p = Rect(*added, 0, 0, 1, 1, 0, 0, 1, 1);
        p.Operation = 1;
        source->RenderToTIEBitmap(p);
        // IECombineRGB writes its result into its second argument, so sum starts as the
        // destination colour and ends as the expected one.
        TIERGBPixel sum{50, 50, 50};
        IECombineRGB(value, sum, 1);
        EXPECT_EQ(added->ReadPixel24(0, 0), sum) << int(format);
        auto blended = Solid(1, 1, {50, 50, 50});
        // The same parameters are drawn again with only the target and the weight changed. The
        // operation comes first, and its result is then blended with the old destination value 50
        // at weight 100.
        p.Dest = blended.get();
        p.Transparency = 100;
        source->RenderToTIEBitmap(p);
        EXPECT_EQ(blended->ReadPixel24(0, 0),
                  (TIERGBPixel{IEBlendByte(sum.b, 50, 100), IEBlendByte(sum.g, 50, 100),
                               IEBlendByte(sum.r, 50, 100)}))
            << int(format);
    }
    // Extreme settings saturate without overflowing.
    for (TIEPixelFormat format : {ie24RGB, ieRGB48}) {
        auto source = Make(1, 1, format);
        if (format == ieRGB48)
            source->WritePixel48(0, 0, {200 << 8, 150 << 8, 100 << 8});
        else
            std::memcpy(source->GetScanline(0), &value, 3);
        source->ChannelShiftsOn = true;
        // Red is pushed as far up and green as far down as the type allows, while blue is left
        // alone.
        source->ChannelShifts = {std::numeric_limits<int32_t>::max(),
                                 std::numeric_limits<int32_t>::min(), 0, 0};
        for (int32_t contrast :
             {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
            source->Contrast = contrast;
            auto dest = Solid(1, 1, kBlack);
            source->RenderToTIEBitmap(Rect(*dest, 0, 0, 1, 1, 0, 0, 1, 1));
            const TIERGBPixel p = dest->ReadPixel24(0, 0);
            // Red, shifted far up, must end at 255 under the largest contrast and at 0 under the
            // smallest. The other channels are not compared; drawing them still runs their
            // arithmetic under the sanitizers.
            EXPECT_EQ(p.r, contrast > 0 ? 255 : 0) << int(format) << " " << contrast;
        }
    }
    // Gray formats ignore both.
    auto gray = Make(1, 1, ie8g);
    gray->WritePixel8(0, 0, 90);
    gray->Contrast = 50;
    auto dest = Solid(1, 1, {50, 50, 50});
    TIERenderParams p = Rect(*dest, 0, 0, 1, 1, 0, 0, 1, 1);
    p.Operation = 1;
    gray->RenderToTIEBitmap(p);
    // Adding would give 140 and the contrast would move 90 away from its level, so 90 means the
    // source pixel simply replaced the destination.
    EXPECT_EQ(dest->ReadPixel24(0, 0), (TIERGBPixel{90, 90, 90}));
}

TEST(Render, DestinationsOtherThan24BitDrawNothing) {
    auto source = Pattern(4, 4);
    for (TIEPixelFormat format : {ie32RGB, ie8g, ie1g}) {
        auto dest = Make(4, 4, format);
        // The first row is marked with 0x5A so that a write to its first byte shows, even for
        // ie32RGB, which also stores colour.
        std::memset(dest->GetScanline(0), 0x5A, size_t(dest->RowLen()));
        source->RenderToTIEBitmap(Rect(*dest, 0, 0, 4, 4, 0, 0, 4, 4));
        EXPECT_EQ(dest->GetScanline(0)[0], 0x5A) << int(format);
    }
}

TEST(Render, SpanCopyEqualsTheTablePathAndClampsASourceOutsideTheImage) {
    auto source = Pattern(30, 20);
    // The drawn area is 20 x 14. From (25, 15) it would need columns up to 44 and rows up to 28 of
    // a 30 x 20 source, so both paths have to clamp the overhang alike.
    for (const auto& [sx, sy] : {std::pair{0, 0}, std::pair{5, 3}, std::pair{25, 15}}) {
        // The destinations are larger than the drawn rectangle, so the comparison also covers the
        // margin that must stay black.
        auto spans = Solid(24, 16, kBlack);
        auto tables = Solid(24, 16, kBlack);
        source->RenderToTIEBitmap(Rect(*spans, 2, 1, 20, 14, sx, sy, 20, 14));
        // Channel shifts switched on with zero offsets take the table path without changing
        // the values.
        source->ChannelShiftsOn = true;
        source->RenderToTIEBitmap(Rect(*tables, 2, 1, 20, 14, sx, sy, 20, 14));
        // Switched off again, otherwise the next round would draw its first bitmap by the table
        // path too and compare that path with itself.
        source->ChannelShiftsOn = false;
        EXPECT_EQ(PixelsOf(*spans), PixelsOf(*tables)) << sx << "," << sy;
    }
}

TEST(Render, DuplicateRowsOnAUniformDestinationEqualsOff) {
    auto source = Pattern(10, 10);
    TIEBitmap* alpha = source->EnsureAlphaChannel();
    // Only row 3 gets varying alpha, 0 to 225 in steps of 25, so opaque and translucent rows
    // follow each other among the repeated ones.
    for (int32_t x = 0; x < 10; ++x)
        alpha->WritePixel8(x, 3, uint8_t(x * 25));
    alpha->Full = false;
    for (TIEPixelFormat format : {ie24RGB, ie32RGB, ie1g}) {
        auto converted = std::make_unique<TIEBitmap>();
        // Each format is converted from a new copy, so the source stays ie24RGB and no conversion
        // builds on an earlier one.
        converted->Assign(source.get());
        if (format != ie24RGB)
            converted->ChangePixelFormat(format);
        // A blended row depends on what lay beneath it, so a finished row can stand for its
        // repeats only where the rows below it held the same colours. With 10 rows drawn as 37,
        // each source row is repeated three or four times.
        auto on = Solid(40, 37, {9, 99, 199});
        auto off = Solid(40, 37, {9, 99, 199});
        for (TIEBitmap* dest : {on.get(), off.get()}) {
            TIERenderParams p = Rect(*dest, 0, 0, 40, 37, 0, 0, 10, 10);
            p.DuplicateRows = dest == on.get();
            p.Transparency = 180;
            converted->RenderToTIEBitmap(p);
        }
        EXPECT_EQ(PixelsOf(*on), PixelsOf(*off)) << int(format);
    }
}

TEST(Render, AnAllOpaqueAlphaChannelEqualsNone) {
    auto source = Pattern(12, 9);
    // Drawn before EnsureAlphaChannel is called, because the same source object serves both runs.
    auto without = Solid(30, 20, {1, 2, 3});
    source->RenderToTIEBitmap(Rect(*without, 1, 1, 25, 17, 0, 0, 12, 9));
    source->EnsureAlphaChannel()->Full = false; // all 255, not marked
    auto with = Solid(30, 20, {1, 2, 3});
    source->RenderToTIEBitmap(Rect(*with, 1, 1, 25, 17, 0, 0, 12, 9));
    EXPECT_EQ(PixelsOf(*with), PixelsOf(*without));
}

TEST(Render, FilteredEqualsTheResamplerThenOneToOne) {
    auto source = Pattern(40, 30);
    for (const TResampleFilter filter : {rfFastLinear, rfTriangle, rfBicubic}) {
        auto dest = Solid(30, 20, kBlack);
        // The drawn area is 17 x 11 at (2, 3), taken from the 30 x 20 part of the source at (5,
        // 4); the steps below rebuild it from separate calls.
        TIERenderParams p = Rect(*dest, 2, 3, 17, 11, 5, 4, 30, 20);
        p.Filter = filter;
        source->RenderToTIEBitmap(p);

        // The part is cut out before it is resampled, so the filter cannot reach source pixels
        // outside the rectangle. Filtering the whole image and cutting afterwards could differ
        // along the edges.
        auto part = Make(30, 20, ie24RGB);
        source->CopyRectTo(part.get(), 5, 4, 0, 0, 30, 20);
        auto resampled = Make(17, 11, ie24RGB);
        IEResampleFiltered(*part, *resampled, filter, nullptr, {});
        auto expected = Solid(30, 20, kBlack);
        resampled->CopyRectTo(expected.get(), 0, 0, 2, 3, 17, 11);
        EXPECT_EQ(PixelsOf(*dest), PixelsOf(*expected)) << int(filter);
    }
    // The whole image is resampled directly, to the same result.
    auto whole = Solid(20, 15, kBlack);
    TIERenderParams p = Rect(*whole, 0, 0, 20, 15, 0, 0, 40, 30);
    p.Filter = rfFastLinear;
    source->RenderToTIEBitmap(p);
    auto resampled = Make(20, 15, ie24RGB);
    IEResampleFiltered(*source, *resampled, rfFastLinear, nullptr, {});
    EXPECT_EQ(PixelsOf(*whole), PixelsOf(*resampled));
    // A 1-bit source wider than the destination is area-averaged to gray.
    auto bits = Make(16, 2, ie1g);
    // 0xAA sets every second pixel, so each 2 x 2 block that shrinks to one destination pixel
    // holds two ones and two zeros. Picking a nearest pixel could give only black or white.
    std::memset(bits->GetScanline(0), 0xAA, 2);
    std::memset(bits->GetScanline(1), 0xAA, 2);
    auto gray = Solid(8, 1, kBlack);
    TIERenderParams q = Rect(*gray, 0, 0, 8, 1, 0, 0, 16, 2);
    q.Filter = rfTriangle;
    bits->RenderToTIEBitmap(q);
    auto averaged = Make(8, 1, ie24RGB);
    // The corners are inclusive: 0, 0, 15, 1 is the whole 16 x 2 image.
    IEStretch1BitToGray(*bits, 0, 0, 15, 1, *averaged);
    EXPECT_EQ(PixelsOf(*gray), PixelsOf(*averaged));
}

TEST(Render, KeptTablesCoverTheWholeRectangleAndReusedTheyDrawAsFresh) {
    auto source = Pattern(50, 40);
    auto first = Solid(60, 50, kBlack);
    TIERenderTables kept;
    TIERenderParams p = Rect(*first, 3, 2, 55, 45, 1, 2, 30, 25);
    // Only a small part is drawn, yet the tables kept must serve later draws of the full
    // rectangle, so they may not be cut to this area.
    p.UpdateRect = std::array<int32_t, 4>{20, 20, 30, 30};
    p.FreeTables = false;
    p.KeptTables = &kept;
    p.Transparency = 200;
    source->RenderToTIEBitmap(p);
    // One entry per destination column and row of the rectangle, 55 and 45, although only 11 of
    // each were drawn. The entries are source positions, so the first column entry equals SrcX,
    // which is 1.
    ASSERT_EQ(kept.ColumnTable.size(), 55u);
    ASSERT_EQ(kept.RowTable.size(), 45u);
    EXPECT_EQ(kept.ColumnTable[0], 1);
    // This table is sized by the destination bitmap, 50 rows high, and not by the 45 rows of the
    // rectangle.
    EXPECT_EQ(kept.DestRows.size(), 50u);

    // The kept tables handed in for the whole rectangle draw what fresh tables draw.
    auto reused = Solid(60, 50, kBlack);
    auto fresh = Solid(60, 50, kBlack);
    for (TIEBitmap* dest : {reused.get(), fresh.get()}) {
        TIERenderParams q = Rect(*dest, 3, 2, 55, 45, 1, 2, 30, 25);
        q.Transparency = 200;
        // The tables belong to one geometry, so q repeats the rectangle they were made for. The
        // other bitmap gets none and has them computed.
        if (dest == reused.get()) {
            q.ColumnTable = kept.ColumnTable;
            q.RowTable = kept.RowTable;
        }
        source->RenderToTIEBitmap(q);
    }
    EXPECT_EQ(PixelsOf(*reused), PixelsOf(*fresh));

    // Tables too short or pointing outside the source are rebuilt, not read.
    std::vector<int32_t> shortColumns(5, 0), wildRows(45, 1000);
    auto checked = Solid(60, 50, kBlack);
    TIERenderParams r = Rect(*checked, 3, 2, 55, 45, 1, 2, 30, 25);
    r.Transparency = 200;
    // The two are unusable for different reasons: 5 entries are too few for 55 columns, whereas 45
    // entries fit the rows, but row 1000 lies outside a source of 40 rows.
    r.ColumnTable = shortColumns;
    r.RowTable = wildRows;
    source->RenderToTIEBitmap(r);
    EXPECT_EQ(PixelsOf(*checked), PixelsOf(*fresh));
}

TEST(Render, FragmentedDestinationRowsAreAddressedOneByOne) {
    auto source = Pattern(16, 16);
    // 2000 x 2000 ie24RGB is 12 MB: refusing the one block leaves four fragments.
    IEBitmapAllocationRefused = [](int64_t bytes) { return bytes >= int64_t(6000) * 2000; };
    TIEBitmap fragmented;
    const bool allocated = fragmented.Allocate(2000, 2000, ie24RGB);
    // The hook is global, so it is cleared before the first assertion; an ASSERT that left the
    // test earlier would make allocations in later tests fail as well.
    IEBitmapAllocationRefused = nullptr;
    ASSERT_TRUE(allocated);
    ASSERT_GT(fragmented.FragmentCount(), 1);
    // The first row of the second fragment, where consecutive rows stop being adjacent in memory.
    const int32_t boundary = fragmented.RowsPerFragment();
    auto memory = Make(2000, 2000, ie24RGB);
    for (TIEBitmap* dest : {&fragmented, memory.get()}) {
        // Only the rows compared below are cleared, since a new bitmap's contents are not relied
        // on. Forty rows each way contain both draws, which reach from 30 rows above the boundary
        // to 29 below it.
        for (int32_t y = boundary - 40; y < boundary + 40; ++y)
            std::memset(dest->GetScanline(y), 0, 6000);
        // Two draws cross the boundary: one enlarges 16 x 16 to 60 x 60, the other copies at the
        // same size.
        source->RenderToTIEBitmap(Rect(*dest, 10, boundary - 30, 60, 60, 0, 0, 16, 16));
        source->RenderToTIEBitmap(Rect(*dest, 100, boundary - 8, 16, 16, 0, 0, 16, 16));
    }
    for (int32_t y = boundary - 40; y < boundary + 40; ++y)
        ASSERT_EQ(std::memcmp(fragmented.GetScanline(y), memory->GetScanline(y), 6000), 0) << y;
}

TEST(Render, IntoAPlatformBitmapWithoutACopy) {
    auto source = Pattern(8, 8);
    platform::TBitmap bitmap(10, 10, platform::pf24bit);
    bitmap.Canvas().Brush().Color = platform::clRed;
    bitmap.Canvas().FillRect({0, 0, 10, 10});
    // Drawn one pixel in from the corner, so (0, 0) keeps the brush colour and (3, 2) shows source
    // pixel (2, 1).
    source->DrawToTBitmap(&bitmap, 1, 1, 8, 8, 0, 0, 8, 8, 255, rfNone, 0);
    EXPECT_EQ(bitmap.Canvas().Pixel(0, 0), platform::clRed);
    EXPECT_EQ(bitmap.Canvas().Pixel(3, 2), IERGB2TColor(PatternAt(2, 1)));
    // A 32-bit platform bitmap is no 24-bit destination.
    platform::TBitmap wide(10, 10, platform::pf32bit);
    source->DrawToTBitmap(&wide, 0, 0, 8, 8, 0, 0, 8, 8, 255, rfNone, 0);
    // The new bitmap was never painted, so black means the draw left it alone.
    EXPECT_EQ(wide.Canvas().Pixel(3, 2), platform::clBlack);
}

// A paint while an operation holds a row of a file-backed image (a progress handler that
// repaints) draws what the row holds so far and leaves the row to the operation.
TEST(Render, APaintInsideAnOperationLeavesTheRowItHolds) {
    auto source = Make(8, 8, ie24RGB, ieFile);
    ASSERT_TRUE(source);
    // This pointer is kept across the draw below, standing for an operation that is halfway
    // through the row.
    uint8_t* row = source->GetScanline(5);
    row[0] = 1;
    auto dest = Solid(8, 8, {10, 20, 30});
    source->RenderToTIEBitmap(Rect(*dest, 0, 0, 8, 8, 0, 0, 8, 8));
    EXPECT_EQ(dest->GetScanline(5)[0], 1);
    row[3] = 9; // the operation goes on writing its row
    // Asking for another row and then for row 5 again shows that the byte written after the paint
    // was kept with the image and not lost in a stale buffer.
    source->GetScanline(6);
    EXPECT_EQ(source->GetScanline(5)[3], 9);
}

TEST(Render, RandomGeometryDrawsAlikeInEveryStorage) {
    // The fixed seed makes a failing round come back on the next run. Inserting or removing a pick
    // call shifts the values of everything drawn after it.
    std::mt19937 random(24);
    auto pick = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    const std::vector<TIEPixelFormat> formats{ie1g,  ie8p,   ie8g,    ie16g,    ie24RGB,
                                              ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};
    for (int round = 0; round < 60; ++round) {
        // Sixty rounds over ten formats give each format six geometries.
        const TIEPixelFormat format = formats[round % formats.size()];
        const int32_t sw = pick(1, 40), sh = pick(1, 30);
        std::vector<std::unique_ptr<TIEBitmap>> sources;
        for (TIELocation location : {ieMemory, ieFile, ieTBitmap}) {
            auto source = Make(sw, sh, format, location);
            if (!source)
                continue; // formats a platform bitmap cannot hold
            // Seeded by the round and not taken from the shared generator, so the three storages
            // get identical bytes and a skipped storage does not disturb the geometry that
            // follows.
            std::mt19937 bytes(round);
            // Bits are rounded up to whole bytes: 13 pixels of 1 bit take 2 bytes.
            const int32_t length = (sw * source->BitCount() + 7) / 8;
            for (int32_t y = 0; y < sh; ++y)
                for (int32_t x = 0; x < length; ++x)
                    source->GetScanline(y)[x] = uint8_t(bytes());
            if (format == ie8p)
                for (int32_t i = 0; i < 256; ++i)
                    source->SetPaletteColor(i, PatternAt(i, 3));
            // Random bytes could form NaN or huge floats, so they are replaced by values from 0 to
            // 299/256, a little above 1 to include saturation.
            if (format == ie32f)
                for (int32_t y = 0; y < sh; ++y)
                    for (int32_t x = 0; x < sw; ++x)
                        source->WritePixel32f(x, y, float(bytes() % 300) / 256);
            if (round % 3 == 0) {
                TIEBitmap* alpha = source->EnsureAlphaChannel();
                for (int32_t y = 0; y < sh; ++y)
                    for (int32_t x = 0; x < sw; ++x)
                        alpha->WritePixel8(x, y, uint8_t(x * 40 + y));
                alpha->Full = false;
            }
            sources.push_back(std::move(source));
        }
        // The ranges go past what can be drawn on purpose: sizes may be zero or negative, and
        // positions may lie outside either image.
        TIERenderParams p;
        p.DstX = pick(-50, 50);
        p.DstY = pick(-50, 50);
        p.DstWidth = pick(-5, 90);
        p.DstHeight = pick(-5, 90);
        p.SrcX = pick(-20, sw + 10);
        p.SrcY = pick(-20, sh + 10);
        p.SrcWidth = pick(-5, sw + 20);
        p.SrcHeight = pick(-5, sh + 20);
        // About one round in four draws a random transparency; the others are opaque, so both the
        // copying and the blending paths are reached.
        p.Transparency = pick(0, 3) == 0 ? pick(0, 255) : 255;
        p.DuplicateRows = pick(0, 1) == 1;
        p.Operation = uint8_t(pick(0, 4) == 0 ? pick(0, 40) : 0);
        p.Filter = pick(0, 3) == 0 ? rfFastLinear : rfNone;
        // The corners are picked independently, so right may be less than left and the update area
        // empty.
        if (pick(0, 2) == 0)
            p.UpdateRect =
                std::array<int32_t, 4>{pick(-10, 30), pick(-10, 30), pick(0, 60), pick(0, 60)};
        std::vector<std::vector<TIERGBPixel>> results;
        for (auto& source : sources)
            for (TIELocation location : {ieMemory, ieFile, ieTBitmap}) {
                auto dest = Solid(48, 40, {10, 20, 30}, location);
                // Only the destination changes between these draws; the geometry was picked once
                // for the round.
                p.Dest = dest.get();
                source->RenderToTIEBitmap(p);
                results.push_back(PixelsOf(*dest));
            }
        // The first result, memory into memory, is the reference. With all three source storages
        // present, i / 3 tells the source and i % 3 the destination of a mismatch.
        for (size_t i = 1; i < results.size(); ++i)
            ASSERT_EQ(results[i], results[0]) << "round " << round << " case " << i;
    }
}

} // namespace imaging
