#include "imaging/core/iebitmap_filebuffer.h"
#include "imaging/core/zazodedproc_routines.h"
#include "imaging/proc/zazodedproc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace imaging;

namespace {

void Ramp(TIEBitmap& b) {
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x)
            b.WritePixel24(x, y, {uint8_t(x * 9), uint8_t(y * 13), uint8_t(x * y)});
}

size_t DistinctColors(TIEBitmap& b) {
    std::set<uint32_t> seen;
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
            const TIERGBPixel p = b.ReadPixel24(x, y);
            seen.insert(uint32_t(p.r << 16 | p.g << 8 | p.b));
        }
    return seen.size();
}

struct Watched {
    TIEBitmap image{24, 20, ie24RGB};
    TZazodEdProc proc;
    int32_t finished = 0;
    Watched() {
        Ramp(image);
        proc.SetAttachedBitmap(&image);
        proc.AutoUndo = true;
        proc.OnFinishWork = [this](void*) { ++finished; };
    }
};

} // namespace

TEST(ColorComponentTest, ConvertToByColourCount) {
    struct Case {
        int32_t colors;
        TIEPixelFormat format;
        size_t mostColors; // in the ie24RGB result
    };
    const Case cases[] = {
        {-1, ie1g, 0}, {2, ie1g, 0}, {3, ie24RGB, 3}, {256, ie24RGB, 256}, {2000, ie24RGB, 480}};
    for (const Case& c : cases)
        for (uint8_t dither : {0, 1}) {
            Watched w;
            w.proc.ConvertTo(c.colors, dither);
            EXPECT_EQ(w.image.PixelFormat(), c.format) << c.colors;
            ASSERT_EQ(w.proc.UndoCount(), 1);
            EXPECT_EQ(w.proc.GetUndoCaption(0), "ConvertTo " + std::to_string(c.colors));
            EXPECT_EQ(w.finished, 1);
            if (c.format == ie24RGB) {
                EXPECT_LE(DistinctColors(w.image), c.mostColors) << c.colors;
            }
        }
    // 2000 colours keep every pixel.
    Watched w;
    TIEBitmap original;
    original.Assign(&w.image);
    w.proc.ConvertTo(2000, 0);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 24; ++x)
            ASSERT_EQ(w.image.ReadPixel24(x, y), original.ReadPixel24(x, y));
    // A white image ordered-dithered to 2 colours is all ones.
    Watched white;
    white.image.Fill(0xFFFFFF);
    white.proc.ConvertTo(2, 0);
    EXPECT_EQ(white.image.GetScanline(7)[1], 0xFF);
}

TEST(ColorComponentTest, ConvertToPaletteFillsAtMostTheCallersPalette) {
    Watched w;
    std::array<TIERGBPixel, 4> palette{};
    w.proc.ConvertToPalette(0, palette, 0);
    EXPECT_EQ(w.proc.UndoCount(), 0);
    EXPECT_EQ(w.finished, 0);
    w.proc.ConvertToPalette(16, palette, 0); // room for 4 only
    EXPECT_EQ(w.proc.GetUndoCaption(0), "ConvertToPalette");
    EXPECT_LE(DistinctColors(w.image), 4u);
    std::array<TIERGBPixel, 1> one{{{9, 9, 9}}};
    w.proc.ConvertToPalette(2, one, 1);
    EXPECT_EQ(w.image.PixelFormat(), ie1g);
    EXPECT_EQ(one[0], (TIERGBPixel{0, 0, 0}));
}

TEST(ColorComponentTest, GrayClearAndFill) {
    Watched w;
    w.proc.ConvertToGray();
    EXPECT_EQ(w.proc.GetUndoCaption(0), "ConvertToGray");
    const TIERGBPixel p = w.image.ReadPixel24(5, 7);
    EXPECT_EQ(p.r, p.g);
    EXPECT_EQ(p.g, p.b);
    EXPECT_EQ(p.r, (35 * 21 + 91 * 71 + 45 * 8) / 100); // red x y, green 13 y, blue 9 x

    w.proc.SetBackground(0x0000FF); // red
    w.proc.Clear();
    EXPECT_EQ(w.image.ReadPixel24(23, 19), (TIERGBPixel{0, 0, 255}));
    w.proc.Fill({1, 2, 3});
    EXPECT_EQ(w.image.ReadPixel24(0, 0), (TIERGBPixel{1, 2, 3}));
    EXPECT_EQ(w.finished, 3);

    // A palette image keeps its pixels but still saves undo and finishes.
    TIEBitmap palette(4, 4, ie8p);
    palette.Fill(3);
    TZazodEdProc proc;
    proc.SetAttachedBitmap(&palette);
    proc.AutoUndo = true;
    proc.ConvertToGray();
    EXPECT_EQ(proc.UndoCount(), 1);
    EXPECT_EQ(palette.PixelFormat(), ie8p);
    EXPECT_EQ(palette.GetScanline(2)[2], 3);
    // Filling a 1-bit image with cyan (red 0) clears its bits.
    TIEBitmap bits(12, 2, ie1g);
    bits.Fill(1);
    proc.SetAttachedBitmap(&bits);
    proc.Fill({255, 255, 0});
    EXPECT_EQ(bits.GetScanline(1)[0], 0);
}

TEST(RotateComponentTest, EnginesUndoAndAlpha) {
    struct Case {
        double angle;
        bool antialias;
        uint8_t mode;
        const char* caption;
    };
    const Case cases[] = {{30, false, 0, "Rotate 30"},      {-12.5, true, 1, "Rotate -12.5"},
                          {-12.5, true, 2, "Rotate -12.5"}, {30, true, 0, "Rotate 30"},
                          {30, true, 7, "Rotate 30"}, // other modes take the shears
                          {90, true, 2, "Rotate 90"}};
    for (const Case& c : cases) {
        Watched w;
        w.image.EnsureAlphaChannel()->Fill(200);
        w.proc.SetBackground(0x00FF00);
        w.proc.Rotate(c.angle, c.antialias, c.mode, 0xFFFFFFFF);
        ASSERT_EQ(w.proc.UndoCount(), 1);
        EXPECT_EQ(w.proc.GetUndoCaption(0), c.caption);
        EXPECT_EQ(w.finished, 1);
        ASSERT_TRUE(w.image.HasAlphaChannel());
        TIEBitmap* alpha = w.image.EnsureAlphaChannel();
        EXPECT_EQ(alpha->Width(), w.image.Width()) << c.angle << " " << int(c.mode);
        EXPECT_EQ(alpha->Height(), w.image.Height());
        const int32_t cx = w.image.Width() / 2, cy = w.image.Height() / 2;
        EXPECT_EQ(alpha->ReadPixel8(cx, cy), 200);
        if (c.angle != 90) {
            EXPECT_EQ(w.image.ReadPixel24(0, 0), (TIERGBPixel{0, 255, 0})) << c.angle;
            EXPECT_EQ(alpha->ReadPixel8(0, 0), 0);
        } else {
            EXPECT_EQ(w.image.Width(), 20);
        }
    }
    Watched none;
    none.proc.Rotate(0, true, 2, 0);
    EXPECT_EQ(none.proc.UndoCount(), 0);
    EXPECT_EQ(none.finished, 0);
}

// When the copy of the alpha channel cannot be made or turned, no engine turns the image: image
// and alpha channel stay as they were, of one size.
TEST(RotateComponentTest, ARefusedAlphaTurnLeavesTheImage) {
    const struct {
        double angle;
        bool antialias;
        uint8_t mode;
    } engines[] = {{30, false, 0}, {-12.5, true, 1}, {30, true, 0}, {90, false, 0}};
    for (const auto& e : engines) {
        Watched w;
        w.image.EnsureAlphaChannel()->Fill(200);
        const TIERGBPixel corner = w.image.ReadPixel24(23, 0);
        // 24 x 20: the alpha channel's blocks are under 1000 bytes, the image's above.
        IEBitmapAllocationRefused = [](int64_t Bytes) { return Bytes < 1000; };
        IETempDirectory = "/nonexistent-vantrel-folder/";
        w.proc.Rotate(e.angle, e.antialias, e.mode, 0xFFFFFFFF);
        IEBitmapAllocationRefused = nullptr;
        IETempDirectory.clear();
        ASSERT_EQ(w.image.Width(), 24) << e.angle;
        ASSERT_EQ(w.image.Height(), 20) << e.angle;
        ASSERT_EQ(w.image.EnsureAlphaChannel()->Width(), 24);
        ASSERT_EQ(w.image.EnsureAlphaChannel()->Height(), 20);
        EXPECT_EQ(w.image.ReadAlpha(23, 19), 200);
        EXPECT_EQ(w.image.ReadPixel24(23, 0), corner);
        w.image.RemoveAlphaChannel(true, 0xFFFFFF); // reads the alpha by the image's size
    }
}

// A 1-bit image with antialiasing turns by the 1-bit nearest engine (sizes truncated from cos
// and sin cut to four decimals), a white background setting the uncovered bits, and its alpha
// channel turns with it by the 8-bit nearest engine.
TEST(RotateComponentTest, OneBitTakesTheNearestEngines) {
    Watched w;
    w.image.Allocate(24, 20, ie1g);
    w.image.Fill(0);
    w.image.EnsureAlphaChannel()->Fill(200);
    w.proc.Rotate(30, true, 2, 0xFFFFFF);
    const double c = std::trunc(std::cos(-30 * M_PI / 180) * 10000) / 10000;
    const double s = std::trunc(std::sin(-30 * M_PI / 180) * 10000) / 10000;
    EXPECT_EQ(w.image.PixelFormat(), ie1g);
    EXPECT_EQ(w.image.Width(), int32_t(std::abs(24 * c) + std::abs(20 * s)));
    EXPECT_EQ(w.image.Height(), int32_t(std::abs(24 * s) + std::abs(20 * c)));
    EXPECT_TRUE(w.image.GetScanline(0)[0] & 0x80);                         // background bit
    EXPECT_FALSE(IEGetBit(w.image.GetScanline(w.image.Height() / 2), 12)); // the image
    TIEBitmap* alpha = w.image.EnsureAlphaChannel();
    ASSERT_EQ(alpha->Width(), w.image.Width());
    EXPECT_EQ(alpha->ReadPixel8(0, 0), 0);
    EXPECT_EQ(alpha->ReadPixel8(alpha->Width() / 2, alpha->Height() / 2), 200);
}

TEST(RotateComponentTest, BicubicFoldsOvershootOnALine) {
    // A black line on white: the cubic weights overshoot; no value wraps below 0.
    Watched w;
    w.image.Fill(0xFFFFFF);
    for (int32_t y = 0; y < 20; ++y)
        w.image.WritePixel24(12, y, {0, 0, 0});
    w.proc.Rotate(17, true, 2, 0xFFFFFF);
    // Every row through the line's middle keeps a dark pixel (a wrapped negative would be white).
    for (int32_t y = 6; y < w.image.Height() - 6; ++y) {
        int32_t darkest = 255;
        for (int32_t x = 0; x < w.image.Width(); ++x)
            darkest = std::min<int32_t>(darkest, w.image.ReadPixel24(x, y).g);
        EXPECT_LT(darkest, 128) << y;
    }
}
