/*
 * Tests resampling at two levels. The component tests cover how sizes are worked out, the order of
 * events, the undo entry and refused calls. The others call IEResampleBitmap directly and check
 * pixels, formats, palette and alpha, ending with seeded random calls. The helpers at the top fill
 * a bitmap of any listed format with a repeatable pattern and read its pixels back as raw bytes,
 * so one comparison serves all formats.
 */
#include "imaging/core/iebitmap_filebuffer.h"
#include "imaging/core/zazodedproc_routines_resamplebitmap.h"
#include "imaging/proc/zazodedproc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// The random test picks from this list by remainder, so adding or moving a format changes what its
// fixed seed produces.
constexpr TIEPixelFormat kFormats[] = {ie1g,  ie8p,   ie8g,    ie16g,    ie24RGB,
                                       ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};

// Every row byte a value of its position; 32-bit float pixels get small finite numbers.
void FillPattern(TIEBitmap& b, uint32_t Seed) {
    for (int32_t y = 0; y < b.Height(); ++y) {
        uint8_t* row = b.GetScanline(y);
        // The sum is cut to a byte: byte 2 of row 1 with seed 24 is 74 + 11 + 24 = 109.
        // Neighbouring bytes differ by 37, so a shift by one pixel or channel shows.
        for (int32_t i = 0; i < b.RowLen(); ++i)
            row[i] = uint8_t(i * 37 + y * 11 + Seed);
        // Arbitrary bytes could form a NaN, which is not equal to itself, or a huge number. These
        // values stay from 0 up to below 1: x = 5, y = 4, seed 1 gives 48 / 97.
        if (b.PixelFormat() == ie32f)
            for (int32_t x = 0; x < b.Width(); ++x)
                b.WritePixel32f(x, y, float((x * 7 + y * 3 + Seed) % 97) / 97);
    }
}

// Gives the stored bytes of one pixel, or a single 0 or 1 for a 1-bit image. There the leftmost
// pixel is the highest bit: x = 10 is in byte 1, shifted right by 7 - 2 = 5.
std::vector<uint8_t> Pixel(TIEBitmap& b, int32_t x, int32_t y) {
    const uint8_t* row = b.GetScanline(y);
    if (b.PixelFormat() == ie1g)
        return {uint8_t((row[x >> 3] >> (7 - (x & 7))) & 1)};
    const int32_t size = b.BitCount() / 8;
    return {row + x * size, row + (x + 1) * size};
}

// Collects pixel by pixel, not whole scanlines, so padding bytes and unused bits at the end of a
// row cannot make equal images differ. An empty bitmap gives an empty vector.
std::vector<uint8_t> Rows(TIEBitmap& b) {
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
            const std::vector<uint8_t> p = Pixel(b, x, y);
            bytes.insert(bytes.end(), p.begin(), p.end());
        }
    return bytes;
}

} // namespace

TEST(ResampleComponent, ResampleToSizes) {
    struct Case {
        int32_t W, H, ExpectW, ExpectH;
    };
    // The source is 400 x 200. A side of -1 follows the other in proportion: height 300 gives
    // width 600, and width 7 gives height 3.5, cut to 3. A side of 0 takes the source's size.
    // {-50, 100} gives width 50, not the proportional 200. Two sides of -1 are refused, and so is
    // height 2000000000, whose width of 4000000000 does not fit an int32_t; Dest then stays 3 x 2.
    const Case cases[] = {
        {-1, 300, 600, 300}, {0, -1, 400, 200}, {-1, 0, 1, 200},        {-50, 100, 50, 100},
        {0, 0, 400, 200},    {-1, -1, 3, 2},    {-1, 2000000000, 3, 2}, {7, -1, 7, 3},
    };
    TZazodEdProc proc;
    proc.IEBitmap()->Allocate(400, 200, ie24RGB);
    proc.IEBitmap()->Fill(0);
    for (const Case& c : cases) {
        // Dest starts at a size that no accepted case produces, so a refused call can be
        // recognised by it.
        TIEBitmap dest(3, 2, ie8g);
        proc.ResampleTo(dest, c.W, c.H, rfFastLinear);
        EXPECT_EQ(dest.Width(), c.ExpectW) << c.W << "," << c.H;
        EXPECT_EQ(dest.Height(), c.ExpectH) << c.W << "," << c.H;
        EXPECT_EQ(proc.IEBitmap()->Width(), 400);
    }
}

// Into the image itself, which is also the source: the same pixels as into another bitmap.
TEST(ResampleComponent, ResampleToTheImageItself) {
    for (TResampleFilter filter : {rfNone, rfTriangle, rfFastLinear}) {
        TZazodEdProc proc;
        TIEBitmap& image = *proc.IEBitmap();
        image.Allocate(40, 20, ie24RGB);
        // The largest values are 39 * 6 = 234, 19 * 12 = 228 and 58, so no channel wraps and the
        // ramps stay smooth for the filters.
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 40; ++x)
                image.WritePixel24(x, y, {uint8_t(x * 6), uint8_t(y * 12), uint8_t(x + y)});
        TIEBitmap other;
        // The separate bitmap has to be done first: the second call replaces the source with its
        // own result.
        proc.ResampleTo(other, 25, 30, filter);
        proc.ResampleTo(image, 25, 30, filter);
        ASSERT_EQ(image.Width(), 25);
        ASSERT_EQ(image.Height(), 30);
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 25; ++x)
                ASSERT_EQ(image.ReadPixel24(x, y), other.ReadPixel24(x, y)) << int(filter);
    }
}

// Resample ends once: one 100 % and one finish event, after the undo snapshot.
TEST(ResampleComponent, ResampleCaptionsAndEventOrder) {
    TZazodEdProc proc;
    proc.AutoUndo = true;
    std::vector<std::string> events;
    proc.OnSaveUndo = [&](void*, TIEUndoSource) { events.push_back("undo"); };
    proc.OnProgress = [&](void*, int32_t p) {
        if (p == 100)
            events.push_back("100");
    };
    proc.OnFinishWork = [&](void*) { events.push_back("finish"); };
    proc.IEBitmap()->Allocate(400, 200, ie24RGB);
    proc.IEBitmap()->Fill(0x20);

    proc.Resample(-1, 300, rfTriangle);
    EXPECT_EQ(proc.IEBitmap()->Width(), 600);
    EXPECT_EQ(proc.IEBitmap()->Height(), 300);
    ASSERT_EQ(proc.UndoCount(), 1);
    // The caption shows the sizes as the caller gave them, -1 included, not the 600 worked out
    // from them.
    EXPECT_EQ(proc.GetUndoCaption(0), "Resample -1,300");
    EXPECT_EQ(const_cast<TIEBitmap*>(proc.GetUndoImage(0))->Width(), 400);
    EXPECT_EQ(events, (std::vector<std::string>{"undo", "100", "finish"}));

    // Each filter family, the area filters too (whose routine ends at 100 itself).
    for (TResampleFilter filter : {rfNone, rfTriangle, rfFastLinear, rfBicubic}) {
        // ResampleTo writes into another bitmap and leaves the component's image alone, so no undo
        // event is expected from it, while Resample in the same round must report one first.
        events.clear();
        TIEBitmap dest;
        proc.ResampleTo(dest, 30, 20, filter);
        EXPECT_EQ(events, (std::vector<std::string>{"100", "finish"})) << int(filter);
        events.clear();
        proc.Resample(200, 100, filter);
        EXPECT_EQ(events, (std::vector<std::string>{"undo", "100", "finish"})) << int(filter);
    }
}

// Both sizes negative, or no room for the new image: image, stack and events stay.
TEST(ResampleComponent, ARefusedResampleChangesNothing) {
    TZazodEdProc proc;
    proc.AutoUndo = true;
    int32_t finished = 0;
    proc.OnFinishWork = [&](void*) { ++finished; };
    proc.IEBitmap()->Allocate(40, 20, ie24RGB);
    proc.IEBitmap()->Fill(0x333333);
    // With the default limit of 1, a snapshot pushed by a refused call would replace this entry,
    // so its caption shows that the stack was not touched.
    proc.SaveUndoCaptioned("kept", ieuImage);

    proc.Resample(-5, -6, rfNone);
    // Neither memory nor a temporary file can be had.
    IEBitmapAllocationRefused = [](int64_t) { return true; };
    IETempDirectory = "/nonexistent-vantrel-folder/";
    proc.Resample(30, 10, rfNone);
    IEBitmapAllocationRefused = nullptr;
    IETempDirectory.clear();

    EXPECT_EQ(proc.IEBitmap()->Width(), 40);
    EXPECT_EQ(proc.IEBitmap()->ReadPixel24(5, 5), (TIERGBPixel{0x33, 0x33, 0x33}));
    ASSERT_EQ(proc.UndoCount(), 1);
    EXPECT_EQ(proc.GetUndoCaption(0), "kept");
    EXPECT_EQ(finished, 0);
}

// rfNone takes source pixel (Trunc(sw / dw * i), Trunc(sh / dh * j)) in every format.
TEST(ResampleBitmap, NearestFollowsTheIndexFormulaInEveryFormat) {
    // Each row is source width and height, then the same for Dest: smaller, larger and unchanged.
    // For width 7 to 3 the columns taken are 0, 2 and 4, from 0, 2.33 and 4.67.
    const int32_t sizes[][4] = {{7, 5, 3, 4}, {5, 3, 11, 7}, {9, 9, 9, 9}};
    for (TIEPixelFormat format : kFormats)
        for (const auto& s : sizes) {
            TIEBitmap source(s[0], s[1], format), dest(s[2], s[3], format);
            FillPattern(source, format);
            // One known palette entry is set, because equal pixel indexes would say nothing about
            // whether the palette was copied along.
            if (format == ie8p)
                source.SetPaletteColor(3, {1, 2, 3});
            IEResampleBitmap(source, dest, rfNone, nullptr, nullptr);
            ASSERT_EQ(dest.PixelFormat(), format);
            for (int32_t j = 0; j < s[3]; ++j) {
                for (int32_t i = 0; i < s[2]; ++i) {
                    // The order of the arithmetic matters: dividing first and then multiplying can
                    // round to a different whole number than the reverse, and the test has to pick
                    // the same pixel as the routine.
                    ASSERT_EQ(Pixel(dest, i, j), Pixel(source, int32_t(double(s[0]) / s[2] * i),
                                                       int32_t(double(s[1]) / s[3] * j)))
                        << int(format) << " " << i << "," << j;
                }
            }
            if (format == ie8p) {
                EXPECT_EQ(dest.GetPaletteColor(3), (TIERGBPixel{1, 2, 3}));
            }
        }
}

// Transparent pixels resample as gray 128 from a copy; the source keeps its colours.
TEST(ResampleBitmap, TransparentPixelsTurnGrayOnlyInTheResult) {
    for (TResampleFilter filter : {rfNone, rfTriangle, rfFastLinear}) {
        // Dest starts in another format, so the check below also shows that the call gave it the
        // source's format.
        TIEBitmap source(4, 4, ie24RGB), dest(4, 4, ie8g);
        source.Fill(0);
        TIEBitmap& alpha = *source.EnsureAlphaChannel();
        alpha.Fill(0);
        // Full has to be cleared by hand after filling the channel with 0; left set, it would
        // claim that all pixels are opaque.
        alpha.Full = false;
        IEResampleBitmap(source, dest, filter, nullptr, nullptr);
        EXPECT_EQ(source.ReadPixel24(1, 1), (TIERGBPixel{0, 0, 0})) << int(filter);
        ASSERT_EQ(dest.PixelFormat(), ie24RGB);
        EXPECT_EQ(dest.ReadPixel24(1, 1), (TIERGBPixel{128, 128, 128})) << int(filter);
        ASSERT_TRUE(dest.HasAlphaChannel());
        EXPECT_EQ(dest.EnsureAlphaChannel()->ReadPixel8(2, 2), 0);
        EXPECT_FALSE(dest.EnsureAlphaChannel()->Full);
    }
}

TEST(ResampleBitmap, PaintTransparentPixelsOnlyTouches24BitsWithAlpha) {
    TIEBitmap rgb(3, 1, ie24RGB), gray(3, 1, ie8g);
    rgb.Fill(0);
    gray.Fill(0);
    // Without an alpha channel no pixel counts as transparent, so the first call must change
    // nothing.
    IEPaintTransparentPixels(rgb, 0x0A0B0C);
    EXPECT_EQ(rgb.ReadPixel24(0, 0), (TIERGBPixel{0, 0, 0}));
    // Only the middle pixel becomes transparent, while the first keeps the opaque value of a new
    // channel. The gray image is transparent all over, so its format alone must keep it from being
    // painted.
    rgb.EnsureAlphaChannel()->WritePixel8(1, 0, 0);
    gray.EnsureAlphaChannel()->Fill(0);
    IEPaintTransparentPixels(rgb, 0x0A0B0C);
    IEPaintTransparentPixels(gray, 0x0A0B0C);
    EXPECT_EQ(rgb.ReadPixel24(0, 0), (TIERGBPixel{0, 0, 0}));
    EXPECT_EQ(rgb.ReadPixel24(1, 0), (TIERGBPixel{0x0C, 0x0B, 0x0A}));
    EXPECT_EQ(gray.ReadPixel8(0, 0), 0);
}

TEST(ResampleBitmap, DestFormatsAlphaAndZeroSides) {
    // A 1-bit source: ie1g for the projections, ie24RGB for the rest.
    TIEBitmap bits(8, 8, ie1g);
    bits.Fill(1);
    for (TResampleFilter filter : {rfProjectBW, rfProjectWB, rfTriangle, rfFastLinear}) {
        // Dest starts as ie8g, which is neither expected result, so the format read back must have
        // been set by the call.
        TIEBitmap dest(4, 4, ie8g);
        IEResampleBitmap(bits, dest, filter, nullptr, nullptr);
        EXPECT_EQ(dest.PixelFormat(),
                  filter == rfProjectBW || filter == rfProjectWB ? ie1g : ie24RGB)
            << int(filter);
    }
    // A stale alpha channel of Dest goes when the source has none.
    TIEBitmap source(6, 6, ie24RGB), dest(3, 3, ie24RGB);
    source.Fill(0x404040);
    dest.EnsureAlphaChannel()->Fill(7);
    // The source has a single colour, so weighted averages of its pixels give that colour again
    // and the expected value is exact.
    IEResampleBitmap(source, dest, rfBicubic, nullptr, nullptr);
    EXPECT_FALSE(dest.HasAlphaChannel());
    EXPECT_EQ(dest.ReadPixel24(1, 1), (TIERGBPixel{0x40, 0x40, 0x40}));
    // A Full source alpha stays Full.
    source.EnsureAlphaChannel()->Full = true;
    IEResampleBitmap(source, dest, rfLanczos3, nullptr, nullptr);
    ASSERT_TRUE(dest.HasAlphaChannel());
    EXPECT_TRUE(dest.EnsureAlphaChannel()->Full);
    EXPECT_EQ(dest.EnsureAlphaChannel()->ReadPixel8(2, 2), 255);
    // Zero sides write nothing.
    TIEBitmap empty, untouched(2, 2, ie8g);
    untouched.Fill(9);
    // A default-constructed bitmap has no pixels. Dest keeps its format and its contents, not just
    // its size.
    IEResampleBitmap(empty, untouched, rfTriangle, nullptr, nullptr);
    EXPECT_EQ(untouched.PixelFormat(), ie8g);
    EXPECT_EQ(untouched.ReadPixel8(1, 1), 9);
}

// A filter a format cannot be filtered by gives the nearest pixels, never Dest's old contents.
TEST(ResampleBitmap, AFilterTheFormatDoesNotTakeResamplesByTheNearestPixel) {
    // These are the formats of kFormats without ie1g, ie8g and ie24RGB.
    for (TIEPixelFormat format : {ie8p, ie16g, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB})
        for (TResampleFilter filter : {rfTriangle, rfLanczos3, rfFastLinear}) {
            SCOPED_TRACE(testing::Message() << int(format) << " " << int(filter));
            TIEBitmap source(9, 7, format), nearest(5, 4, format), filtered(5, 4, format);
            FillPattern(source, 1);
            // The filtered bitmap starts with a different seed, so pixels the call failed to write
            // would not match the nearest result.
            FillPattern(filtered, 99);
            IEResampleBitmap(source, nearest, rfNone, nullptr, nullptr);
            IEResampleBitmap(source, filtered, filter, nullptr, nullptr);
            EXPECT_EQ(filtered.PixelFormat(), format);
            EXPECT_EQ(Rows(filtered), Rows(nearest));
        }
}

// Random formats, filters, sides 0 to 5 and alpha under the sanitizers: Source is never
// changed, Dest keeps its size and has alpha exactly when Source has.
TEST(ResampleBitmap, SeededRandomCallsNeverHarmTheSource) {
    // The fixed seed makes each run repeat the same calls, and a failure prints the round. The
    // draws depend on their order, so inserting one changes every later round.
    std::mt19937 random(28);
    for (int round = 0; round < 600; ++round) {
        const TIEPixelFormat format = kFormats[random() % std::size(kFormats)];
        // The draw covers the filters from 0 up to and including rfProjectWB; a filter placed
        // after it in the enumeration would not be drawn.
        const auto filter = TResampleFilter(random() % (rfProjectWB + 1));
        const int32_t sw = int32_t(random() % 6), sh = int32_t(random() % 6);
        const int32_t dw = int32_t(random() % 6), dh = int32_t(random() % 6);
        TIEBitmap source, dest;
        // A side of 0 leaves the bitmap unallocated, and the call is still made, so empty sources
        // and empty destinations are covered as well.
        if (sw && sh) {
            source.Allocate(sw, sh, format);
            FillPattern(source, uint32_t(round));
            if (random() % 2) {
                TIEBitmap& alpha = *source.EnsureAlphaChannel();
                FillPattern(alpha, uint32_t(round) * 3);
                alpha.Full = false;
            }
        }
        // Dest gets a format of its own, often not the source's, so the call also has to cope with
        // replacing it.
        if (dw && dh)
            dest.Allocate(dw, dh, kFormats[random() % std::size(kFormats)]);
        const std::vector<uint8_t> before = Rows(source);
        IEResampleBitmap(source, dest, filter, nullptr, nullptr);
        ASSERT_EQ(Rows(source), before) << round;
        // If either drawn side was 0, Dest was not allocated and must still be empty; otherwise it
        // keeps the drawn size.
        EXPECT_EQ(dest.Width(), dw && dh ? dw : 0) << round;
        EXPECT_EQ(dest.Height(), dw && dh ? dh : 0) << round;
        // Alpha and format are compared only when both bitmaps have pixels, since a call with a
        // zero side writes nothing. Other filters may change the format, so only rfNone is held to
        // the source's.
        if (sw && sh && dw && dh) {
            EXPECT_EQ(dest.HasAlphaChannel(), source.HasAlphaChannel()) << round;
            if (filter == rfNone) {
                EXPECT_EQ(dest.PixelFormat(), format) << round;
            }
        }
    }
}
