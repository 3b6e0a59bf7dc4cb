// The DIB bitmap, the work bitmap and the DIB drawing wrapper.
#include "imaging/core/iebitmap_dib.h"

#include "platform/gui/Canvas.h"
#include "platform/rtl/ByteOrder.h"

#include <gtest/gtest.h>

#include <vector>

namespace imaging {
namespace {

TEST(Dibbitmap, AllocationAndRows) {
    TIEDibbitmap dib;
    EXPECT_FALSE(dib.Allocate(10, 10, ie8g));
    EXPECT_EQ(dib.GetWidth(), 0);
    ASSERT_TRUE(dib.Allocate(3, 2, ie24RGB));
    EXPECT_EQ(dib.GetRowLen(), 12);
    EXPECT_EQ(dib.GetPixelFormat(), ie24RGB);
    EXPECT_EQ(dib.GetScanline(1) - dib.GetScanline(0), 12); // rows top-down
    for (auto size : {std::pair{0, 5}, std::pair{5, -1}}) {
        EXPECT_FALSE(dib.AllocateBits(size.first, size.second, 24));
        EXPECT_EQ(dib.GetWidth(), 3); // the current image stays
    }
    EXPECT_FALSE(dib.AllocateBits(4, 4, 8));
    dib.GetScanline(1)[2] = 99;
    TIEDibbitmap copy;
    copy.Assign(&dib);
    EXPECT_EQ(copy.GetScanline(1)[2], 99);
    ASSERT_NE(copy.Canvas(), nullptr);
    copy.FreeImage();
    EXPECT_EQ(copy.Canvas(), nullptr);
    EXPECT_EQ(copy.GetBitCount(), 0);
}

TEST(WorkBitmap, KeepsItsBufferForTheSameLayout) {
    TIEWorkBitmap work(5, 3, 24);
    ASSERT_NE(work.Bits, nullptr);
    EXPECT_EQ(work.RowLen, 16);
    EXPECT_EQ(work.GetScanline(0), work.Bits + 32); // bottom-up
    work.GetScanline(1)[0] = 42;
    uint8_t* bits = work.Bits;
    EXPECT_TRUE(work.Allocate(5, 3, 24));
    EXPECT_EQ(work.Bits, bits);
    EXPECT_EQ(work.GetScanline(1)[0], 42);
    EXPECT_TRUE(work.Allocate(6, 3, 8));
    EXPECT_EQ(work.RowLen, 8);
    work.FreeBits();
    EXPECT_EQ(work.Bits, nullptr);
    TIEWorkBitmap empty(0, 4, 8);
    EXPECT_EQ(empty.Bits, nullptr);
}

// A packed DIB header of 40 bytes followed by Extra (colours or bit fields).
std::vector<uint8_t> Header(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                            std::vector<uint32_t> extra = {}) {
    std::vector<uint8_t> header(40 + 4 * extra.size());
    platform::PutLE32(&header[0], 40);
    platform::PutLE32(&header[4], uint32_t(width));
    platform::PutLE32(&header[8], uint32_t(height));
    platform::PutLE16(&header[12], 1);
    platform::PutLE16(&header[14], bits);
    platform::PutLE32(&header[16], compression);
    if (bits <= 8)
        platform::PutLE32(&header[32], uint32_t(extra.size())); // colours used
    for (size_t i = 0; i < extra.size(); ++i)
        platform::PutLE32(&header[40 + 4 * i], extra[i]);
    return header;
}

TEST(DrawDib, DrawsUncompressedDibsThroughTheCanvas) {
    TIEDibbitmap target;
    ASSERT_TRUE(target.AllocateBits(4, 2, 24));
    const intptr_t handle = IEDrawDibOpen();
    EXPECT_EQ(handle, 1);
    // 2 x 1 at 16 bits with 5-6-5 bit fields: red, then blue.
    const auto fields = Header(2, 1, 16, 3, {0xF800, 0x07E0, 0x001F});
    const uint8_t pixels16[] = {0x00, 0xF8, 0x1F, 0x00};
    EXPECT_TRUE(
        IEDrawDibDraw(handle, target.Canvas(), 0, 0, 2, 1, fields.data(), pixels16, 0, 0, 2, 1, 0));
    // 1 x 2 bottom-up at 8 bits with a palette, stretched to 2 x 2 at (2, 0).
    const auto indexed = Header(1, 2, 8, 0, {0x00FF00, 0x0000FF});
    const uint8_t pixels8[] = {1, 0, 0, 0, 0, 0, 0, 0}; // bottom row first: blue, then green
    EXPECT_TRUE(
        IEDrawDibDraw(handle, target.Canvas(), 2, 0, 2, 2, indexed.data(), pixels8, 0, 0, 1, 2, 0));
    const uint8_t* top = target.GetScanline(0);
    const uint8_t* bottom = target.GetScanline(1);
    EXPECT_EQ(top[2], 255);     // red at (0, 0)
    EXPECT_EQ(top[3], 255);     // blue at (1, 0)
    EXPECT_EQ(top[6 + 1], 255); // green at (2, 0)
    EXPECT_EQ(bottom[9], 255);  // blue at (3, 1)
    // Compressed or unknown layouts are not drawn.
    const auto rle = Header(2, 1, 8, 1);
    EXPECT_FALSE(
        IEDrawDibDraw(handle, target.Canvas(), 0, 0, 2, 1, rle.data(), pixels8, 0, 0, 2, 1, 0));
    const auto odd = Header(2, 1, 7, 0);
    EXPECT_FALSE(
        IEDrawDibDraw(handle, target.Canvas(), 0, 0, 2, 1, odd.data(), pixels8, 0, 0, 2, 1, 0));
    EXPECT_EQ(IEDrawDibRealize(handle, target.Canvas(), false), 0u);
    EXPECT_TRUE(IEDrawDibClose(handle));
}

} // namespace
} // namespace imaging
