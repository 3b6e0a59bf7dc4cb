// The container's operations that run through the pixel routines: 1-bit rectangle copies,
// platform-bitmap imports, the filtered stretch, and the exchange with selection masks.
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"

#include "platform/gui/Bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace imaging;

namespace {

bool BitAt(TIEBitmap& b, int x, int y) {
    return (b.GetScanline(y)[x >> 3] >> (7 - (x & 7))) & 1;
}

} // namespace

TEST(ContainerRoutinesTest, OneBitRectangleCopiesKeepNeighbouringBits) {
    TIEBitmap source(20, 4, ie1g), dest(20, 4, ie1g);
    source.Fill(0);
    source.FillRect(3, 1, 9, 2, 1);
    dest.Fill(1);
    source.CopyRectTo(&dest, 2, 1, 11, 0, 9, 3);
    for (int x = 0; x < 20; ++x) {
        const bool copied = x >= 11 && x < 20;
        const bool expected = copied ? (x - 11 + 2 >= 3 && x - 11 + 2 <= 9) : true;
        EXPECT_EQ(BitAt(dest, x, 1), expected) << x;
        EXPECT_TRUE(BitAt(dest, x, 3)) << x;
    }
    // Within one bitmap, overlapping runs come out whole.
    source.CopyRectTo(&source, 3, 1, 5, 1, 7, 1);
    for (int x = 5; x < 12; ++x)
        EXPECT_TRUE(BitAt(source, x, 1)) << x;
    EXPECT_TRUE(BitAt(source, 3, 1));
}

TEST(ContainerRoutinesTest, PlatformBitmapImportIntoPlatformStorage) {
    platform::TBitmap bitmap(6, 3, platform::pf24bit);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 18; ++x)
            bitmap.ScanLine(y)[x] = uint8_t(x + y * 20);
    TIEBitmap b(1, 1, ie24RGB);
    b.ChangeLocation(ieTBitmap);
    b.CopyFromTBitmap(&bitmap);
    ASSERT_EQ(b.Width(), 6);
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    EXPECT_EQ(b.GetScanline(2)[17], 17 + 40);
}

TEST(ContainerRoutinesTest, FilteredStretch) {
    // A 24-bit source resampled into the destination rectangle, alpha from Transparency.
    TIEBitmap source(40, 40, ie24RGB);
    source.Fill(0x204080);
    TIEBitmap dest(30, 30, ie24RGB);
    dest.Fill(0);
    source.StretchRectTo(&dest, 5, 5, 20, 20, 0, 0, 40, 40, rfLanczos3, 200);
    EXPECT_EQ(dest.ReadPixel24(14, 14), (TIERGBPixel{0x20, 0x40, 0x80}));
    EXPECT_EQ(dest.ReadPixel24(2, 2), (TIERGBPixel{0, 0, 0}));
    EXPECT_EQ(dest.ReadAlpha(14, 14), 200);

    // Another format is made 24-bit first; its alpha channel is resampled too.
    TIEBitmap gray(10, 10, ie16g);
    gray.Fill(0x8000);
    gray.EnsureAlphaChannel()->Fill(90);
    gray.EnsureAlphaChannel()->Full = false;
    TIEBitmap wide(25, 25, ie24RGB);
    gray.StretchRectTo(&wide, 0, 0, 25, 25, 0, 0, 10, 10, rfBicubic, 255);
    EXPECT_EQ(wide.ReadPixel24(12, 12), (TIERGBPixel{0x80, 0x80, 0x80}));
    EXPECT_EQ(wide.ReadAlpha(12, 12), 90);
    EXPECT_EQ(gray.PixelFormat(), ie16g); // the source is left alone

    // A reduced 1-bit source is area-averaged into gray.
    TIEBitmap bits(16, 16, ie1g);
    bits.Fill(0);
    bits.FillRect(0, 0, 7, 15, 1);
    TIEBitmap small(4, 4, ie24RGB);
    bits.StretchRectTo(&small, 0, 0, 4, 4, 0, 0, 16, 16, rfTriangle, 255);
    EXPECT_EQ(small.ReadPixel24(0, 0).g, 255);
    EXPECT_EQ(small.ReadPixel24(3, 3).g, 0);
    // Enlarged with a projection, it stays black and white.
    TIEBitmap large(32, 32, ie24RGB);
    bits.StretchRectTo(&large, 0, 0, 32, 32, 0, 0, 16, 16, rfProjectWB, 255);
    for (int x = 0; x < 32; ++x)
        EXPECT_EQ(large.ReadPixel24(x, 9).g, x <= 16 ? 255 : 0) << x; // blocks overlap by one
}

TEST(ContainerRoutinesTest, AlphaFromAndToMasks) {
    TIEMask mask;
    mask.AllocateBits(10, 4, 1);
    mask.FillSpan(1, 2, 5, 1);
    TIEBitmap alpha;
    alpha.CopyFromMask(&mask);
    ASSERT_EQ(alpha.PixelFormat(), ie1g);
    EXPECT_TRUE(BitAt(alpha, 5, 1));
    EXPECT_FALSE(BitAt(alpha, 6, 1));

    TIEMask back;
    alpha.CopyToMask(&back);
    EXPECT_EQ(back.BitsPerPixel, 1);
    EXPECT_EQ(back.GetPixel(2, 1), 1);
    EXPECT_EQ(back.X1, 2); // the box follows the bits

    TIEBitmap colours(3, 1, ie24RGB);
    colours.Fill(0xFFFFFF);
    TIEMask levels;
    colours.CopyToMask(&levels);
    EXPECT_EQ(levels.BitsPerPixel, 8);
    EXPECT_EQ(levels.GetPixel(2, 0), 63);

    TIEBitmap opaque(2, 2, ie8g);
    opaque.CopyFromMask(nullptr);
    EXPECT_EQ(opaque.ReadPixel8(1, 1), 255);

    // An alpha channel takes a 1-bit mask as levels, one byte a pixel.
    TIEMask wide;
    wide.AllocateBits(4001, 2, 1);
    wide.FillSpan(1, 3990, 4000, 1);
    TIEBitmap image(4001, 2, ie24RGB);
    image.EnsureAlphaChannel()->CopyFromMask(&wide);
    EXPECT_EQ(image.EnsureAlphaChannel()->PixelFormat(), ie8g);
    EXPECT_EQ(image.ReadAlpha(4000, 1), 255);
    EXPECT_EQ(image.ReadAlpha(3989, 1), 0);
    EXPECT_EQ(image.ReadAlpha(4000, 0), 0);
}

TEST(ContainerRoutinesTest, CopyBitmapThroughMasks) {
    TIEBitmap source(6, 6, ie24RGB), dest(6, 6, ie24RGB);
    source.Fill(0xC8C8C8); // 200
    dest.Fill(0x646464);   // 100
    TIEMask hard;
    hard.AllocateBits(6, 6, 1);
    hard.SetPixel(2, 3, 1);
    hard.CopyBitmap(dest, source, false, false, false);
    EXPECT_EQ(dest.ReadPixel24(2, 3).r, 200);
    EXPECT_EQ(dest.ReadPixel24(3, 3).r, 100);

    // An 8-bit mask blends: 255 copies, 128 halfway (rounded), 0 keeps.
    TIEMask soft;
    soft.AllocateBits(6, 6, 8);
    soft.SetPixel(0, 0, 255);
    soft.SetPixel(1, 0, 128);
    soft.SetPixel(2, 0, 1);
    soft.SetPixel(4, 0, 255);
    dest.Fill(0x646464);
    soft.CopyBitmap(dest, source, false, false, true);
    EXPECT_EQ(dest.ReadPixel24(0, 0).r, 200);
    EXPECT_EQ(dest.ReadPixel24(1, 0).r, (200 * 128 + 100 * 127 + 127) / 255);
    EXPECT_EQ(dest.ReadPixel24(2, 0).r, 100);
    EXPECT_EQ(dest.ReadAlpha(1, 0), 128); // min(source alpha 255, m)
    EXPECT_EQ(dest.ReadAlpha(3, 0), 0);   // unselected inside the box

    // Box-relative source and destination stay inside both bitmaps.
    TIEBitmap boxOnly(2, 2, ie24RGB);
    boxOnly.Fill(0x0000FF);
    TIEMask far;
    far.AllocateBits(100, 100, 1);
    far.FillSpan(1, 50, 60, 50);
    far.SetPixel(50, 50, 1);
    far.SetPixel(60, 60, 1);
    TIEBitmap big(100, 100, ie24RGB);
    big.Fill(0);
    far.CopyBitmap(big, boxOnly, false, true, false);
    EXPECT_EQ(big.ReadPixel24(51, 50).r, 255);
    EXPECT_EQ(big.ReadPixel24(52, 50).r, 0); // beyond the source's two columns
}
