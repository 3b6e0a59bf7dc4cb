/*
 * Checks the row converters between 24-bit and 32-bit pixels and the gray packer, mostly with Qt's
 * own conversion as the reference. The first two tests call the row functions on bare arrays. The
 * last one goes through a bitmap: it fills the rows through ScanLine, paints one pixel through the
 * canvas and reads the rows back. Random input comes from fixed seeds, so a failing row can be
 * produced again.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <random>
#include <vector>

#include "platform/gui/Bitmap.h"
#include "platform/gui/PixelRows.h"

using namespace platform;

namespace {

// Widths around the sixteen-pixel steps of the shuffle kernels, and a screen row.
constexpr int kWidths[] = {0, 1, 3, 15, 16, 17, 31, 32, 33, 47, 1920};

// The same seed gives the same bytes on each run; each byte is the low eight bits of one draw.
std::vector<uint8_t> RandomBytes(size_t Count, uint32_t Seed) {
    std::mt19937 random(Seed);
    std::vector<uint8_t> bytes(Count);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

// A one-row image holding the bytes, the way the bitmap wraps its rows.
QImage Row(std::vector<uint8_t>& Bytes, int Width, QImage::Format Format) {
    // The image borrows the vector's memory, so the vector must outlive it. The whole vector is
    // passed as the line length, spare byte included: a BGR row of width 3 has 10 bytes, of which
    // 9 are pixels.
    return QImage(Bytes.data(), Width, 1, int(Bytes.size()), Format);
}

} // namespace

TEST(PixelRows, EveryKernelConvertsAsQtDoes) {
    const TPixelRowKernels* kernels[] = {&PlainPixelRowKernels(), &PixelRowKernels()};
    for (int width : kWidths) {
        // The spare byte keeps the vector from being empty at width 0.
        std::vector<uint8_t> bgr = RandomBytes(size_t(width) * 3 + 1, uint32_t(width));
        std::vector<uint8_t> argb = RandomBytes(size_t(width) * 4 + 1, uint32_t(width) + 99);
        const QImage wantExpanded =
            Row(bgr, width, QImage::Format_BGR888).convertToFormat(QImage::Format_RGB32);
        // The fourth byte of each pixel is random too; RGB32 ignores it, so it must not reach the
        // packed row.
        const QImage wantPacked =
            Row(argb, width, QImage::Format_RGB32).convertToFormat(QImage::Format_BGR888);
        for (const TPixelRowKernels* k : kernels) {
            // One guard element past the row shows a write beyond it.
            std::vector<uint32_t> expanded(size_t(width) + 1, 0x5A5A5A5Au);
            k->ExpandBGR(expanded.data(), bgr.data(), width);
            std::vector<uint8_t> packed(size_t(width) * 3 + 1, 0x5A);
            k->PackBGR(packed.data(), reinterpret_cast<const uint32_t*>(argb.data()), width);
            for (int x = 0; x < width; ++x) {
                // Qt's pixel() reports RGB32 as opaque, so the kernel has to write 0xFF as the
                // alpha byte.
                ASSERT_EQ(expanded[size_t(x)], wantExpanded.pixel(x, 0)) << width << " " << x;
                ASSERT_EQ(packed[size_t(x) * 3], wantPacked.constScanLine(0)[x * 3]) << width;
                ASSERT_EQ(packed[size_t(x) * 3 + 1], wantPacked.constScanLine(0)[x * 3 + 1]);
                ASSERT_EQ(packed[size_t(x) * 3 + 2], wantPacked.constScanLine(0)[x * 3 + 2]);
            }
            // At width 0 the guard is the only element, so a kernel that writes anything for an
            // empty row fails here.
            EXPECT_EQ(expanded.back(), 0x5A5A5A5Au) << width;
            EXPECT_EQ(packed.back(), 0x5A) << width;
        }
    }
}

TEST(PixelRows, GrayRowsPackToTheirLevelsAndColoursAreFound) {
    // The 33 pixels are two groups of sixteen and one left over. The highest level is 32 * 7 =
    // 224, which still fits in a byte.
    std::vector<uint32_t> row(33);
    for (size_t x = 0; x < row.size(); ++x)
        row[x] = 0xFF000000u | uint32_t(x * 7) * 0x010101u;
    std::vector<uint8_t> levels(row.size());
    EXPECT_TRUE(PackGrayRow(levels.data(), row.data(), int(row.size())));
    for (size_t x = 0; x < row.size(); ++x)
        EXPECT_EQ(levels[x], x * 7);
    // The alpha byte does not count; any channel differing does, at any position.
    row[5] = 0x00404040u;
    EXPECT_TRUE(PackGrayRow(levels.data(), row.data(), int(row.size())));
    // Each value is one step off gray in a single channel: blue, green, then red.
    for (uint32_t odd : {0xFF404041u, 0xFF404140u, 0xFF414040u}) {
        for (size_t at : {size_t(0), size_t(16), size_t(32)}) {
            std::vector<uint32_t> colour = row;
            colour[at] = odd;
            EXPECT_FALSE(PackGrayRow(levels.data(), colour.data(), int(colour.size())))
                << std::hex << odd << " at " << at;
        }
    }
}

TEST(PixelRows, BitmapsPaintedThroughTheirCopyKeepQtsConversion) {
    // A 24-bit and a gray 8-bit bitmap of random rows, painted with gray and with coloured
    // pixels: the rows read back are Qt's conversion of the painted copy (the nearest gray
    // entry for a colour).
    struct Case {
        TPixelFormat format;
        TColor paint;
    };
    const Case cases[] = {
        {pf24bit, RGB(10, 200, 30)}, {pf8bit, RGB(77, 77, 77)}, {pf8bit, RGB(200, 10, 90)}};
    // Entry i is the gray of level i, so in the 8-bit cases an index and its level are the same
    // number.
    std::vector<TColor> gray(256);
    for (int i = 0; i < 256; ++i)
        gray[size_t(i)] = RGB(uint8_t(i), uint8_t(i), uint8_t(i));
    for (const Case& c : cases) {
        TBitmap bitmap(37, 3, c.format);
        bitmap.SetPalette(gray);
        const std::vector<uint8_t> bytes = RandomBytes(size_t(bitmap.BytesPerLine()) * 3, 7);
        for (int y = 0; y < 3; ++y)
            std::copy_n(bytes.data() + y * bitmap.BytesPerLine(), bitmap.BytesPerLine(),
                        bitmap.ScanLine(y));
        // Taken before the canvas paints, so the expected rows do not depend on the canvas.
        QImage want = bitmap.Image().convertToFormat(QImage::Format_RGB32);
        want.setPixel(20, 1, ToPixel(c.paint));
        bitmap.Canvas().SetPixel(20, 1, c.paint);
        EXPECT_EQ(bitmap.Canvas().Pixel(20, 1), FromPixel(want.pixel(20, 1))) << c.format;
        if (c.format == pf8bit)
            want = want.convertToFormat(QImage::Format_Indexed8, bitmap.Image().colorTable(),
                                        Qt::ThresholdDither | Qt::AvoidDither);
        else
            want = want.convertToFormat(QImage::Format_BGR888);
        for (int y = 0; y < 3; ++y) {
            // Only pixel bytes are compared, 37 or 111 a row; any padding up to BytesPerLine is
            // left out.
            const size_t used = size_t(37 * (c.format == pf8bit ? 1 : 3));
            EXPECT_EQ(std::vector<uint8_t>(bitmap.ScanLine(y), bitmap.ScanLine(y) + used),
                      std::vector<uint8_t>(want.constScanLine(y), want.constScanLine(y) + used))
                << c.format << " row " << y;
        }
    }
}
