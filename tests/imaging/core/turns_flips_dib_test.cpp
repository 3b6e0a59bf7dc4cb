// Exact quarter and half turns, mirrors in every pixel format, and the packed DIB both ways.
#include "imaging/codecs/iecodecglobals.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines_geometry.h"
#include "platform/rtl/ByteOrder.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace imaging;

namespace {

// A bitmap whose pixel (x, y) holds a value made of x and y in every byte (bits for ie1g).
void Paint(TIEBitmap& Bitmap) {
    // This is zero for ie1g, where one byte holds eight pixels, so only the whole-byte branch
    // below uses it.
    const int32_t bytes = Bitmap.BitCount() / 8;
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        uint8_t* row = Bitmap.GetScanline(y);
        for (int32_t x = 0; x < Bitmap.Width(); ++x) {
            if (Bitmap.BitCount() == 1) {
                // Row 0 repeats 1,0,1,0,0 and row 1 repeats 1,0,0,1,0. A period of five does not
                // fit the eight bits of a byte, so moving bytes without reordering their bits
                // shows up. Both branches write the bit, so what the row held before does not
                // matter.
                if ((x * 3 + y) % 5 < 2)
                    row[x / 8] |= uint8_t(0x80 >> (x % 8));
                else
                    row[x / 8] &= uint8_t(~(0x80 >> (x % 8)));
            } else {
                // With x and y below 16 the first byte, x * 16 + y, is different for each pixel,
                // and b * 3 tells the channels apart. Pixel (2, 1) of an ie32RGB bitmap becomes
                // 33, 36, 39, 42.
                for (int32_t b = 0; b < bytes; ++b)
                    row[x * bytes + b] = uint8_t(x * 16 + y + b * 3);
            }
        }
    }
}

// The pixel at (x, y) as bytes (one byte 0/1 for ie1g).
std::vector<uint8_t> At(TIEBitmap& Bitmap, int32_t X, int32_t Y) {
    const uint8_t* row = Bitmap.GetScanline(Y);
    // The leftmost pixel sits in the highest bit, as in Paint: X = 10 reads byte 1 and shifts it
    // right by 7 - 2 = 5.
    if (Bitmap.BitCount() == 1)
        return {uint8_t((row[X / 8] >> (7 - X % 8)) & 1)};
    // Comparing raw bytes makes a float format match bit for bit, whatever number the painted
    // pattern happens to spell.
    const int32_t bytes = Bitmap.BitCount() / 8;
    return std::vector<uint8_t>(row + X * bytes, row + (X + 1) * bytes);
}

const TIEPixelFormat AllFormats[] = {ie1g,  ie8p,   ie8g,    ie16g,    ie24RGB,
                                     ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};

} // namespace

// Checks each turn against a hand-written map from destination to source pixel. The source is 13 x
// 5, so swapped sides are visible, and 13 is not a multiple of 8, so ie1g rows end inside a byte.
TEST(Turns, QuarterAndHalfTurnsOfEveryFormat) {
    for (TIEPixelFormat format : AllFormats) {
        TIEBitmap source(13, 5, format);
        Paint(source);
        const int32_t w = 13, h = 5;
        struct TCase {
            double Angle;
            int32_t Width, Height;
            // Takes a destination pixel and answers the source pixel that must have landed there,
            // so the check loop covers the whole destination without gaps.
            std::function<std::pair<int32_t, int32_t>(int32_t, int32_t)> SourceOf;
        };
        const std::vector<TCase> cases = {
            {-90, h, w,
             [&](int32_t x, int32_t y) {
                 // Clockwise: the destination's (0, 0) comes from source (0, 4), the bottom left
                 // corner. The 270 case shares this map because the two angles differ by a full
                 // turn.
                 return std::pair{y, h - 1 - x};
             }},
            {270, h, w,
             [&](int32_t x, int32_t y) {
                 return std::pair{y, h - 1 - x};
             }},
            {90, h, w,
             [&](int32_t x, int32_t y) {
                 // Counterclockwise: the destination's (0, 0) comes from source (12, 0), the top
                 // right corner.
                 return std::pair{w - 1 - y, x};
             }},
            {450, h, w,
             [&](int32_t x, int32_t y) {
                 // 450 is 360 + 90, so angles beyond a full turn must be reduced to the same
                 // quarter turn.
                 return std::pair{w - 1 - y, x};
             }},
            {-180, w, h,
             [&](int32_t x, int32_t y) {
                 return std::pair{w - 1 - x, h - 1 - y};
             }},
            {360, w, h,
             [&](int32_t x, int32_t y) {
                 return std::pair{x, y};
             }},
        };
        for (const TCase& c : cases) {
            // The destination starts out empty for each angle, so its size and pixel format can
            // only come from IERotateInto.
            TIEBitmap dest;
            ASSERT_TRUE(IERotateInto(source, dest, c.Angle));
            ASSERT_EQ(dest.Width(), c.Width) << int(format) << " " << c.Angle;
            ASSERT_EQ(dest.Height(), c.Height);
            ASSERT_EQ(dest.PixelFormat(), format);
            for (int32_t y = 0; y < dest.Height(); ++y)
                for (int32_t x = 0; x < dest.Width(); ++x) {
                    const auto [sx, sy] = c.SourceOf(x, y);
                    ASSERT_EQ(At(dest, x, y), At(source, sx, sy))
                        << int(format) << " " << c.Angle << " at " << x << "," << y;
                }
        }
        // Angles that are not whole quarter turns are refused with false, also when close to one,
        // as 90.5 is.
        TIEBitmap dest;
        EXPECT_FALSE(IERotateInto(source, dest, 45));
        EXPECT_FALSE(IERotateInto(source, dest, 90.5));
    }
}

TEST(Turns, InPlaceTurnsKeepOrTurnWhatTheyShould) {
    TIEBitmap rgb(3, 2, ie24RGB);
    Paint(rgb);
    // Both pixels are copied out first because the turn replaces the bitmap's own content.
    const std::vector<uint8_t> topLeft = At(rgb, 0, 0), bottomLeft = At(rgb, 0, 1);
    ASSERT_TRUE(IERotateShear24(rgb, -90)); // clockwise
    // The 3 x 2 bitmap becomes 2 x 3. The left column, read from the bottom up, becomes the top
    // row, so the old bottom left pixel comes first.
    EXPECT_EQ(rgb.Width(), 2);
    EXPECT_EQ(At(rgb, 0, 0), bottomLeft);
    EXPECT_EQ(At(rgb, 1, 0), topLeft);
    EXPECT_FALSE(IERotateShear24(rgb, 30)); // other angles belong to the shear engine
    EXPECT_EQ(rgb.Width(), 2);
    // The call still reports success here. The bitmap is now 2 wide and 3 high, so an unwanted
    // quarter turn would change the width to 3.
    ASSERT_TRUE(IERotateShear24(rgb, 360.0005)); // 360000.5 thousandths: nothing
    EXPECT_EQ(rgb.Width(), 2);

    // Another format through the shear step turns whole pixels, not bits.
    TIEBitmap gray(3, 2, ie8g);
    Paint(gray);
    const std::vector<uint8_t> grayTopRight = At(gray, 2, 0);
    // A positive angle turns counterclockwise, which brings the top right pixel to (0, 0).
    ASSERT_TRUE(IERotateShear24(gray, 90));
    EXPECT_EQ(gray.Width(), 2);
    EXPECT_EQ(At(gray, 0, 0), grayTopRight);

    TIEBitmap bits(13, 3, ie1g);
    Paint(bits);
    TIEBitmap copy;
    // The snapshot has to be taken before the loop, since IERotate1Bit works in place. Four
    // quarter turns go from 13 x 3 to 3 x 13 and back twice, and must lose no bit at the partly
    // filled row ends.
    copy.Assign(&bits);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(IERotate1Bit(bits, 90));
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 13; ++x)
            ASSERT_EQ(At(bits, x, y), At(copy, x, y));
    EXPECT_TRUE(IEIsMultipleOf90(270));
    EXPECT_TRUE(IEIsMultipleOf90(-180));
    EXPECT_FALSE(IEIsMultipleOf90(90.5));
}

TEST(Flip, MirrorsEveryFormatAndItsAlphaChannel) {
    for (TIEPixelFormat format : AllFormats) {
        TIEBitmap bitmap(13, 4, format);
        Paint(bitmap);
        bitmap.EnsureAlphaChannel();
        // Only alpha row 0 gets known values, each equal to its x, so one reading tells which
        // column and row a value came from.
        for (int32_t x = 0; x < 13; ++x)
            bitmap.WriteAlpha(x, 0, uint8_t(x));
        TIEBitmap original;
        original.Assign(&bitmap);
        // Direction 0 swaps left and right: column x now shows the old column 12 - x, and the
        // alpha channel has to move with it.
        IEFlipBitmap(bitmap, 0);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 13; ++x)
                ASSERT_EQ(At(bitmap, x, y), At(original, 12 - x, y)) << int(format);
        EXPECT_EQ(bitmap.ReadAlpha(0, 0), 12);
        // Direction 1 swaps top and bottom. With the first mirror still in effect, (0, 3) holds
        // what began at (12, 0), alpha 12 included.
        IEFlipBitmap(bitmap, 1);
        EXPECT_EQ(At(bitmap, 0, 3), At(original, 12, 0));
        EXPECT_EQ(bitmap.ReadAlpha(0, 3), 12);
        IEFlipBitmap(bitmap, 2); // no such direction
        // Each mirror undoes itself, so repeating both restores the original. The full comparison
        // below would also reveal a change made by the call with direction 2.
        IEFlipBitmap(bitmap, 1);
        IEFlipBitmap(bitmap, 0);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 13; ++x)
                ASSERT_EQ(At(bitmap, x, y), At(original, x, y)) << int(format);
    }
}

// ---- DIB

TEST(DIB, RoundTripsEachDepth) {
    for (TIEPixelFormat format : {ie1g, ie8g, ie24RGB}) {
        TIEBitmap bitmap(13, 5, format);
        Paint(bitmap);
        // Four zeros for the rectangle stand for the whole bitmap, as the 13 x 5 result shows.
        const std::vector<uint8_t> dib = _CopyBitmaptoDIBEx(bitmap, 0, 0, 0, 0, 300, 300);
        ASSERT_FALSE(dib.empty());
        // Offset 24 holds the horizontal resolution in pixels per metre: 300 dpi / 0.0254 =
        // 11811.02, stored as 11811.
        EXPECT_EQ(platform::GetLE32(dib.data() + 24), 11811u);
        TIEBitmap back;
        const int32_t bits = IECopyDIBToBitmap(dib.data(), int64_t(dib.size()), back);
        ASSERT_EQ(bits, format == ie1g ? 1 : format == ie8g ? 8 : 24);
        ASSERT_EQ(back.Width(), 13);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 13; ++x) {
                // The 8-bit case is compared by colour, not by raw bytes, so it does not depend on
                // the pixel format the reader picks for gray.
                if (format == ie8g)
                    ASSERT_EQ(back.ReadPixel24(x, y).r, bitmap.ReadPixel8(x, y));
                else
                    ASSERT_EQ(At(back, x, y), At(bitmap, x, y));
            }
    }
}

TEST(DIB, RectanglesOtherFormatsAndPalettes) {
    TIEBitmap rgba(6, 4, ie32RGB);
    Paint(rgba);
    // The right edge is exclusive and a bottom of 0 means down to the last row: columns 2 to 4 and
    // rows 1 to 3, hence 3 x 3.
    const std::vector<uint8_t> dib = _CopyBitmaptoDIBEx(rgba, 2, 1, 5, 0, 96, 96);
    EXPECT_EQ(platform::GetLE16(dib.data() + 14), 24);
    EXPECT_EQ(platform::GetLE32(dib.data() + 4), 3u);
    EXPECT_EQ(platform::GetLE32(dib.data() + 8), 3u);
    TIEBitmap back;
    ASSERT_EQ(IECopyDIBToBitmap(dib.data(), int64_t(dib.size()), back), 24);
    // Blue is the first byte of a pixel, so this is byte 8 of source row 1, which Paint set to 2 *
    // 16 + 1 = 33.
    EXPECT_EQ(back.ReadPixel24(0, 0).b, rgba.GetScanline(1)[2 * 4]);

    TIEBitmap palette(3, 1, ie8p);
    palette.SetPaletteColor(1, TIERGBPixel{1, 2, 3});
    palette.GetScanline(0)[2] = 1;
    const std::vector<uint8_t> paletted = _CopyBitmaptoDIBEx(palette, 0, 0, 0, 0, 96, 96);
    // The same bitmap is reused after a 24-bit read, so the reader must replace its earlier size
    // and content.
    ASSERT_EQ(IECopyDIBToBitmap(paletted.data(), int64_t(paletted.size()), back), 8);
    EXPECT_EQ(back.ReadPixel24(2, 0), (TIERGBPixel{1, 2, 3}));
}

// Through the wiring, the steps reach the I/O unit's debug log.
TEST(DIB, WritesItsStepsToTheDebugLogAndEndsTheBlockInFourZeroBytes) {
    QTemporaryDir dir;
    IEDebugLogFileName = dir.filePath("debug.log").toStdString();
    TIEBitmap rgba(6, 4, ie32RGB);
    Paint(rgba);
    const std::vector<uint8_t> dib = _CopyBitmaptoDIBEx(rgba, 2, 1, 5, 0, 96, 96);
    TIEBitmap gray(5, 2, ie8g);
    const std::vector<uint8_t> grayDib = _CopyBitmaptoDIBEx(gray, 0, 0, 0, 0, 96, 96);
    // Cleared before the first ASSERT, which may leave the test early; otherwise later tests would
    // go on logging into a directory that is deleted with dir.
    IEDebugLogFileName.clear();

    // 40-byte header, three rows of 12 bytes, four zero bytes; with a 256-entry table, rows of 8.
    ASSERT_EQ(dib.size(), 40 + 3 * 12 + 4u);
    EXPECT_EQ(std::vector<uint8_t>(dib.end() - 4, dib.end()), std::vector<uint8_t>(4, 0));
    // Rows are padded to multiples of four bytes: 3 pixels of 3 bytes take 9 and become 12, 5 gray
    // pixels become 8. The totals, 80 and 1084, return in the allocation messages below.
    EXPECT_EQ(grayDib.size(), 40 + 1024 + 2 * 8 + 4u);
    QFile file(dir.filePath("debug.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList messages;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
        messages << line.section(" : ", 1);
    // The ie32RGB bitmap logs a second begin because the function calls itself with a 24-bit copy;
    // the gray one is written directly and begins once.
    EXPECT_EQ(messages, QStringList({
                            "_CopyBitmaptoDIBEx: begin",
                            "_CopyBitmaptoDIBEx: not supported pixel format, converting to 24bit "
                            "and recurse",
                            "_CopyBitmaptoDIBEx: begin",
                            "_CopyBitmaptoDIBEx: allocate 80 bytes",
                            "_CopyBitmaptoDIBEx: ie24RGB",
                            "_CopyBitmaptoDIBEx: begin",
                            "_CopyBitmaptoDIBEx: allocate 1084 bytes",
                            "_CopyBitmaptoDIBEx: ie8g or ie8p",
                        }));
}

TEST(DIB, ReadsFourAndSixteenBitsAndRefusesWhatDoesNotFit) {
    // 5-pixel 4-bit rows: the fifth pixel from the high nibble of the third byte.
    std::vector<uint8_t> dib(40 + 16 * 4 + 4, 0);
    // Only size, width, height and bit count are set. The colour count at offset 32 stays zero,
    // which for 4 bits means the full 16 entries, so pixels start at 40 + 64.
    platform::PutLE32(dib.data(), 40);
    platform::PutLE32(dib.data() + 4, 5);
    platform::PutLE32(dib.data() + 8, 1);
    platform::PutLE16(dib.data() + 14, 4);
    dib[40 + 4 * 7 + 2] = 200; // entry 7: red 200
    dib[40 + 64 + 2] = 0x70;   // pixels 4 = entry 7, 5 = entry 0
    TIEBitmap bitmap;
    ASSERT_EQ(IECopyDIBToBitmap(dib.data(), int64_t(dib.size()), bitmap), 4);
    EXPECT_EQ(bitmap.ReadPixel24(4, 0).r, 200);
    // Pixel 3 comes from the low nibble of the second byte, which is zero, so a reader that is off
    // by one nibble fails here.
    EXPECT_EQ(bitmap.ReadPixel24(3, 0).r, 0);

    std::vector<uint8_t> rgb555(40 + 4, 0);
    platform::PutLE32(rgb555.data(), 40);
    platform::PutLE32(rgb555.data() + 4, 2);
    platform::PutLE32(rgb555.data() + 8, 1);
    platform::PutLE16(rgb555.data() + 14, 16);
    // The word is 0 11111 00000 11111 in binary. Each 5-bit level is only shifted left by three,
    // so 31 becomes 0xF8 and not 0xFF.
    platform::PutLE16(rgb555.data() + 40, 0x7C1F); // red and blue full
    ASSERT_EQ(IECopyDIBToBitmap(rgb555.data(), int64_t(rgb555.size()), bitmap), 16);
    EXPECT_EQ(bitmap.ReadPixel24(0, 0), (TIERGBPixel{0xF8, 0, 0xF8}));

    struct TCase {
        const char* Name;
        std::function<void(std::vector<uint8_t>&)> Spoil;
    };
    // Each entry damages one thing in a copy of the valid 4-bit DIB above, so a refusal can only
    // come from that change. The row is exactly four bytes long, which makes one missing byte
    // enough.
    const std::vector<TCase> cases = {
        {"rows cut", [](auto& d) { d.resize(d.size() - 1); }},
        {"header cut", [](auto& d) { d.resize(30); }},
        {"colour table past the end", [](auto& d) { platform::PutLE32(d.data() + 32, 100000); }},
        {"FourCC frame", [](auto& d) { std::memcpy(d.data() + 16, "YUY2", 4); }},
        {"negative height", [](auto& d) { platform::PutLE32(d.data() + 8, uint32_t(-1)); }},
        {"huge width", [](auto& d) { platform::PutLE32(d.data() + 4, 0x7FFFFFFF); }},
    };
    for (const TCase& c : cases) {
        std::vector<uint8_t> spoilt = dib;
        c.Spoil(spoilt);
        TIEBitmap untouched;
        EXPECT_EQ(IECopyDIBToBitmap(spoilt.data(), int64_t(spoilt.size()), untouched), 0) << c.Name;
        EXPECT_TRUE(untouched.IsEmpty()) << c.Name;
    }
}
