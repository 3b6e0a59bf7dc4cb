#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <limits>

#include "platform/gui/Bitmap.h"
#include "platform/rtl/Exception.h"
#include "support/TestSupport.h"

using namespace platform;

namespace {

struct Layout {
    TPixelFormat format;
    QImage::Format qtFormat;
    int bits;
};

constexpr Layout Layouts[] = {
    {pf1bit, QImage::Format_Mono, 1},     {pf8bit, QImage::Format_Indexed8, 8},
    {pf15bit, QImage::Format_RGB555, 16}, {pf16bit, QImage::Format_RGB16, 16},
    {pf24bit, QImage::Format_BGR888, 24}, {pf32bit, QImage::Format_RGB32, 32},
};

// Colours every layout holds exactly (black and white for the 1-bit one).
TColor Exact(TPixelFormat format, int i) {
    static constexpr TColor colours[] = {clRed, clBlue, clWhite, clBlack, clLime};
    if (format == pf1bit)
        return i % 2 ? clWhite : clBlack;
    return colours[i % 5];
}

// Columns of a 15 x 5 bitmap in five colours, painted through the canvas.
void PaintStripes(TBitmap& bitmap) {
    for (int i = 0; i < 5; ++i) {
        bitmap.Canvas().Brush().Color = Exact(bitmap.PixelFormat(), i);
        bitmap.Canvas().FillRect(Rect(i * 3, 0, i * 3 + 3, bitmap.Height()));
    }
}

} // namespace

TEST(Bitmap, EveryLayoutIsWrappedByQImageWithoutACopy) {
    for (const Layout& layout : Layouts) {
        TBitmap bitmap(13, 5, layout.format);
        const QImage image = bitmap.Image();
        const int stride = (13 * layout.bits + 31) / 32 * 4;
        EXPECT_EQ(image.format(), layout.qtFormat) << layout.bits;
        EXPECT_EQ(bitmap.BitsPerPixel(), layout.bits);
        EXPECT_EQ(bitmap.BytesPerLine(), stride);
        EXPECT_EQ(image.bytesPerLine(), stride);
        EXPECT_EQ(image.constBits(), bitmap.ScanLine(0));
        EXPECT_EQ(bitmap.ScanLine(4) - bitmap.ScanLine(0), 4 * stride);
        EXPECT_EQ(bitmap.ScanLine(5), nullptr);
        EXPECT_EQ(bitmap.ScanLine(-1), nullptr);
    }
}

TEST(Bitmap, CanvasPaintsTheRowsOfEveryLayout) {
    // A red pixel in each layout's own encoding (white for the 1-bit layout).
    struct Case {
        TPixelFormat format;
        TColor colour;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {pf1bit, clWhite, {0x80}},
        {pf8bit, clRed, {0x07}},
        {pf15bit, clRed, {0x00, 0x7C}},
        {pf16bit, clRed, {0x00, 0xF8}},
        {pf24bit, clRed, {0x00, 0x00, 0xFF}},
        {pf32bit, clRed, {0x00, 0x00, 0xFF}},
    };
    for (const Case& c : cases) {
        TBitmap bitmap(4, 2, c.format);
        bitmap.Canvas().SetPixel(0, 1, c.colour);
        const uint8_t* row = bitmap.ScanLine(1);
        EXPECT_EQ(std::vector<uint8_t>(row, row + c.bytes.size()), c.bytes) << c.format;
        EXPECT_EQ(bitmap.ScanLine(0)[0], 0) << c.format;
        // Rows written directly are what the canvas paints over and reads next.
        std::memset(bitmap.ScanLine(0), 0xFF, size_t(bitmap.BytesPerLine()));
        EXPECT_EQ(bitmap.Canvas().Pixel(1, 0), clWhite) << c.format;
        EXPECT_EQ(bitmap.Canvas().Pixel(0, 1), c.colour) << c.format;
    }
}

TEST(Bitmap, SavedAsBmpIsReadBackByQtPixelForPixel) {
    test::TempFolder folder;
    for (const Layout& layout : Layouts) {
        TBitmap bitmap(15, 5, layout.format);
        PaintStripes(bitmap);
        bitmap.Canvas().SetPixel(14, 4, Exact(layout.format, 1));
        const std::string path = folder.File("layout" + std::to_string(layout.bits) + "_" +
                                             std::to_string(layout.format) + ".bmp");
        bitmap.SaveToFile(path);
        const QImage read(QString::fromStdString(path));
        ASSERT_FALSE(read.isNull()) << layout.bits;
        ASSERT_EQ(read.size(), QSize(15, 5));
        // Readers widen 5- and 6-bit channels in different ways: compare their top 5 bits.
        const uint32_t mask =
            layout.format == pf15bit || layout.format == pf16bit ? 0xF8F8F8 : 0xFFFFFF;
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 15; ++x) {
                ASSERT_EQ(FromPixel(read.pixel(x, y)) & mask, bitmap.Canvas().Pixel(x, y) & mask)
                    << layout.bits << " bits at " << x << "," << y;
            }
        }

        // And our own reader takes the layout back for the indexed and 32-bit files.
        TBitmap loaded;
        loaded.LoadFromFile(path);
        if (layout.format == pf1bit || layout.format == pf8bit) {
            EXPECT_EQ(loaded.PixelFormat(), layout.format);
        }
        EXPECT_EQ(loaded.Canvas().Pixel(14, 4) & mask, Exact(layout.format, 1) & mask);
    }
}

// resources/bitmaps/probe.bmp is built into this test program: a 3 x 2 24-bit file written
// by a few lines of Python, top row red, green, blue, bottom row white, black, (10, 20, 30).
TEST(Bitmap, LoadsTheProgramsBuiltInBitmapsByName) {
    TBitmap bitmap;
    bitmap.LoadFromResourceName("probe");
    ASSERT_EQ(bitmap.Width(), 3);
    ASSERT_EQ(bitmap.Height(), 2);
    const TColor expected[2][3] = {{clRed, clLime, clBlue}, {clWhite, clBlack, RGB(10, 20, 30)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(bitmap.Canvas().Pixel(x, y), expected[y][x]) << x << "," << y;
    EXPECT_THROW(bitmap.LoadFromResourceName("no-such-bitmap"), Exception);
    EXPECT_EQ(bitmap.Width(), 3);
}

TEST(Bitmap, UnreadableFilesAndFoldersRaise) {
    test::TempFolder folder;
    TBitmap bitmap(2, 2);
    EXPECT_THROW(bitmap.LoadFromFile(folder.File("missing.bmp")), Exception);
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_THROW(bitmap.SaveToFile(folder.File("no/such/folder.bmp")), Exception);
}

TEST(Bitmap, ResizingKeepsTheTopLeftPixels) {
    for (const Layout& layout : Layouts) {
        TBitmap bitmap(15, 5, layout.format);
        PaintStripes(bitmap);
        bitmap.SetSize(20, 3);
        EXPECT_EQ(bitmap.Canvas().Pixel(4, 2), Exact(layout.format, 1)) << layout.bits;
        EXPECT_EQ(bitmap.Canvas().Pixel(12, 0), Exact(layout.format, 4)) << layout.bits;
        EXPECT_EQ(bitmap.Canvas().Pixel(19, 2), clBlack) << layout.bits;
    }
}

// A row must stay addressable as a QImage row (at most 2^31 - 32 bits): longer rows are
// refused, by size or by layout, and the bitmap stays as it was.
TEST(Bitmap, RowsTooLongToAddressAreRefused) {
    for (const Layout& layout : Layouts) {
        const int tooWide = (std::numeric_limits<int>::max() - 31) / layout.bits + 1;
        EXPECT_THROW(TBitmap(tooWide, 1, layout.format), Exception) << layout.bits;
        TBitmap bitmap(15, 5, layout.format);
        PaintStripes(bitmap);
        EXPECT_THROW(bitmap.SetSize(tooWide, 1), Exception) << layout.bits;
        EXPECT_EQ(bitmap.Width(), 15);
        EXPECT_EQ(bitmap.Height(), 5);
        EXPECT_EQ(bitmap.Canvas().Pixel(4, 2), Exact(layout.format, 1)) << layout.bits;
    }
    // 1-bit rows of 2^26 pixels fit; the same pixels at 32 bits do not.
    TBitmap bits(1 << 26, 1, pf1bit);
    EXPECT_THROW(bits.SetPixelFormat(pf32bit), Exception);
    EXPECT_EQ(bits.PixelFormat(), pf1bit);
    EXPECT_EQ(bits.BytesPerLine(), (1 << 26) / 8);
}

TEST(Bitmap, ConvertingTheLayoutKeepsTheColours) {
    TBitmap bitmap(15, 5, pf24bit);
    PaintStripes(bitmap);
    for (TPixelFormat format : {pf8bit, pf16bit, pf15bit, pf32bit, pf24bit}) {
        bitmap.SetPixelFormat(format);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(bitmap.Canvas().Pixel(i * 3 + 1, 2), Exact(pf24bit, i)) << format;
    }
    bitmap.SetMonochrome(true);
    EXPECT_TRUE(bitmap.Monochrome());
    EXPECT_EQ(bitmap.Canvas().Pixel(7, 0), clWhite); // the white stripe
    EXPECT_EQ(bitmap.Canvas().Pixel(10, 0), clBlack);
}

TEST(Bitmap, TransparentColourIsTheBottomLeftPixelUnlessSet) {
    TBitmap bitmap(4, 4);
    bitmap.Canvas().SetPixel(0, 3, clFuchsia);
    EXPECT_EQ(bitmap.TransparentColor(), clFuchsia);
    bitmap.SetTransparentColor(clLime);
    EXPECT_EQ(bitmap.TransparentColor(), clLime);
    bitmap.SetTransparentColor(clDefault);
    EXPECT_EQ(bitmap.TransparentColor(), clFuchsia);
}

TEST(Bitmap, ChangeEventFollowsSizeDrawingAndAssignment) {
    TBitmap bitmap;
    int changes = 0;
    bitmap.OnChange = [&](TBitmap& sender) {
        EXPECT_EQ(&sender, &bitmap);
        ++changes;
    };
    bitmap.SetSize(8, 8);
    bitmap.SetSize(8, 8); // unchanged: no event
    EXPECT_EQ(changes, 1);
    bitmap.Canvas().FillRect(Rect(0, 0, 8, 8));
    EXPECT_EQ(changes, 2);
    TBitmap other(3, 2, pf8bit);
    other.Canvas().SetPixel(2, 1, clRed);
    bitmap.Assign(other);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
    EXPECT_EQ(bitmap.Canvas().Pixel(2, 1), clRed);
}
