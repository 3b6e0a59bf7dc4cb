/*
 * Runs the black-and-white reductions, the gray statistics and the platform bitmap copies on
 * images small enough to work out by hand. Some routines rewrite their bitmap in place, others
 * fill a destination, and the tests then read the packed rows directly. Where a row does not end
 * on a byte boundary, the checks look only at the bits that belong to pixels.
 */
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines.h"

#include "platform/gui/Bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace imaging;

namespace {

// The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1, shifted right by 5.
bool BitAt(TIEBitmap& b, int x, int y) {
    return (b.GetScanline(y)[x >> 3] >> (7 - (x & 7))) & 1;
}

} // namespace

TEST(BlackWhiteTest, OrderedReduction) {
    TIEProgressRecord progress;
    int reports = 0;
    progress.OnProgress = [&](void*, int32_t) { ++reports; };
    TIEBitmap white(8, 8, ie24RGB);
    white.Fill(0xFFFFFF);
    white.EnsureAlphaChannel()->Fill(33);
    IEConvertToBWOrdered(white, progress);
    ASSERT_EQ(white.PixelFormat(), ie1g);
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(white.GetScanline(y)[0], 0xFF);
    EXPECT_EQ(white.ReadAlpha(0, 0), 33); // the alpha channel stays
    // One report for each of the 8 rows.
    EXPECT_EQ(reports, 8);

    // Luma 128 (level 32): white where the matrix holds 0..31.
    TIEBitmap gray(8, 8, ie24RGB);
    gray.Fill(0x808080);
    IEConvertToBWOrdered(gray, progress);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(BitAt(gray, x, y), IEBayerMatrix[size_t(x)][size_t(y)] < 32);

    // A format other than 24-bit RGB: the 8-bit gray bitmap must keep its format.
    TIEBitmap other(4, 4, ie8g);
    IEConvertToBWOrdered(other, progress);
    EXPECT_EQ(other.PixelFormat(), ie8g);
}

TEST(BlackWhiteTest, MaximumEntropyThreshold) {
    TIEProgressRecord progress;
    // A single gray level has no split: every pixel white.
    TIEBitmap flat(4, 4, ie8g), dest(4, 4, ie1g);
    flat.Fill(90);
    IEConvertToBW(flat, dest, -2, progress);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(dest.GetScanline(y)[0] & 0xF0, 0xF0);
    // Two levels split between them (the best E starts below every real E).
    TIEBitmap two(4, 1, ie8g);
    const uint8_t levels[4] = {20, 20, 220, 220};
    std::memcpy(two.GetScanline(0), levels, 4);
    TIEBitmap out(4, 1, ie1g);
    IEConvertToBW(two, out, -2, progress);
    // 0x30 is 0011: the two pixels at 20 turn black, the two at 220 white.
    EXPECT_EQ(out.GetScanline(0)[0] & 0xF0, 0x30);
}

TEST(BlackWhiteTest, ThresholdAverageAndHistogram) {
    TIEBitmap b(3, 2, ie24RGB);
    b.Fill(0);
    b.WritePixel24(0, 0, {0, 0, 255}); // red 255
    b.WritePixel24(2, 1, {255, 255, 255});
    int32_t r, g, bl;
    IEAverageColor(b, r, g, bl);
    // Rows: (255 / 3, 0, 0) = 85 and (255 / 3) = 85 each; summed and div 2.
    EXPECT_EQ(r, 85);
    // Row 1 alone adds 85, and 85 / 2 is cut to 42.
    EXPECT_EQ(g, 42);
    EXPECT_EQ(bl, 42);

    std::array<int32_t, 256> histogram;
    IEGrayHistogram(b, histogram);
    EXPECT_EQ(histogram[0], 4);
    EXPECT_EQ(histogram[53], 1); // red 255 * 21 / 100
    EXPECT_EQ(histogram[255], 1);

    TIEBitmap bits(10, 1, ie1g);
    std::memset(bits.GetScanline(0), 0, 2);
    bits.GetScanline(0)[0] = 0xE0;
    // The same array is passed again, so the earlier counts must be gone: 7 zeros, not 4 + 7. Only
    // the 10 pixels count, not the 6 padding bits.
    IEGrayHistogram(bits, histogram);
    EXPECT_EQ(histogram[1], 3);
    EXPECT_EQ(histogram[0], 7);

    TIEProgressRecord progress;
    IEConvertTo1BitThreshold(b, 100, progress);
    ASSERT_EQ(b.PixelFormat(), ie1g);
    EXPECT_FALSE(BitAt(b, 0, 0)); // luma 53
    EXPECT_TRUE(BitAt(b, 2, 1));
}

TEST(BlackWhiteTest, PlatformBitmapCopies) {
    platform::TBitmap empty;
    empty.SetPixelFormat(platform::pf8bit);
    platform::TBitmap dest(5, 5, platform::pf24bit);
    // An empty source still gives a bitmap one pixel wide, in the source's format.
    IECopyTBitmap(empty, dest);
    EXPECT_EQ(dest.Width(), 1);
    EXPECT_EQ(dest.PixelFormat(), platform::pf8bit);

    platform::TBitmap bits(11, 3, platform::pf1bit);
    for (int y = 0; y < 3; ++y)
        std::memset(bits.ScanLine(y), 0, size_t(bits.BytesPerLine()));
    // 0x81 sets pixels 0 and 7 of the middle row.
    bits.ScanLine(1)[0] = 0x81;
    bits.ScanLine(1)[1] = 0x20; // pixel 10
    const auto clone = IECloneTBitmap(bits);
    EXPECT_EQ(std::memcmp(clone->ScanLine(1), bits.ScanLine(1), 2), 0);

    TIEProgressRecord progress;
    platform::TBitmap wide;
    IEConvert1BitTBitmapTo24(bits, wide, progress);
    ASSERT_EQ(wide.PixelFormat(), platform::pf24bit);
    ASSERT_EQ(wide.Width(), 11);
    const uint8_t* row = wide.ScanLine(1);
    EXPECT_EQ(row[0], 255);
    EXPECT_EQ(row[3], 0);
    EXPECT_EQ(row[7 * 3], 255);
    EXPECT_EQ(row[10 * 3 + 2], 255);
    EXPECT_EQ(row[9 * 3], 0);
}
