// The container's canvas resizing, its unfiltered stretch and the raw bitmap layout.
#include "imaging/core/iebitmap.h"
#include "imaging/core/iebitmap_filebuffer.h"

#include "platform/gui/Bitmap.h"
#include "platform/rtl/Stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace imaging {
namespace {

// Copies the bytes out of the stream before it ends. The tests compare these bytes to show that
// two bitmaps agree in pixels, palette, alpha and the saved settings at once.
std::vector<uint8_t> Saved(TIEBitmap& bitmap) {
    platform::TMemoryStream stream;
    bitmap.SaveRawToStream(&stream);
    const auto* data = static_cast<const uint8_t*>(stream.Memory());
    return std::vector<uint8_t>(data, data + stream.Size());
}

bool Load(TIEBitmap& bitmap, const std::vector<uint8_t>& bytes) {
    return bitmap.LoadRawFromStream(bytes.data(), int64_t(bytes.size()), nullptr);
}

TEST(BitmapRaw, TwoByTwoLayoutIsByteExact) {
    TIEBitmap image(2, 2, ie24RGB);
    image.WritePixel24(0, 0, TIERGBPixel{1, 2, 3});
    image.WritePixel24(1, 0, TIERGBPixel{4, 5, 6});
    image.WritePixel24(0, 1, TIERGBPixel{7, 8, 9});
    image.WritePixel24(1, 1, TIERGBPixel{10, 11, 12});
    // Rows are 8 bytes for 6 bytes of pixels, and the padding is saved with them; left unset, it
    // would make the exact comparison depend on old memory.
    image.GetScanline(0)[6] = image.GetScanline(0)[7] = 0; // row padding
    image.GetScanline(1)[6] = image.GetScanline(1)[7] = 0;
    image.DisplayLow = 0.25;
    image.DisplayHigh = 2;
    image.Contrast = -3;
    image.ChannelShifts = {1, -2, 3, 4};
    image.ChannelShiftsOn = true;
    image.UsedPaletteEntries = 17;
    const std::vector<uint8_t> bytes = Saved(image);
    // 12 bytes of signature, 4 of version, 4 of palette length, 55 of fields, 2 x 8 of rows and 1
    // alpha flag make 92. The memcmp below also depends on this length.
    ASSERT_EQ(bytes.size(), 92u);
    EXPECT_EQ(image.RawSize(), 92);
    const uint8_t expected[] = {
        'T', 'I',  'E',  'B',  'I',  'T',  'M',  'A',  'P',     'R', 'A', 'W', //
        0,   0,    0,    0,    0,    0,    0,    0, // version, palette length
        2,   0,    0,    0,    2,    0,    0,    0,    ie24RGB, 0,   17,  0,   0,  0, //
        0,   0,    0,    0,    0,    0,    0xD0, 0x3F, 0,       0,   0,   0,   0,  0,
        0,   0x40, // 0.25, 2.0
        1,   0,    0,    0,    0xFE, 0xFF, 0xFF, 0xFF, 3,       0,   0,   0,   4,  0,
        0,   0,                                           //
        1,   0xFD, 0xFF, 0xFF, 0xFF, 32,   0,    0,    0, //
        1,   2,    3,    4,    5,    6,    0,    0,    7,       8,   9,   10,  11, 12,
        0,   0, // rows, top first
        0,      // no alpha
    };
    EXPECT_EQ(std::memcmp(bytes.data(), expected, sizeof expected), 0);

    TIEBitmap loaded;
    ASSERT_TRUE(Load(loaded, bytes));
    EXPECT_EQ(Saved(loaded), bytes);
    EXPECT_EQ(loaded.DisplayHigh, 2);
    EXPECT_EQ(loaded.ChannelShifts[1], -2);
    EXPECT_EQ(loaded.Contrast, -3);

    // The buffer form writes the same bytes and advances the pointer.
    std::vector<uint8_t> buffer(92);
    // The caller sizes the buffer, here from the known 92; RawSize gives the figure in general.
    // The pointer is taken by reference and ends just past the last byte.
    uint8_t* cursor = buffer.data();
    image.SaveRawToStream(cursor, nullptr);
    EXPECT_EQ(cursor, buffer.data() + 92);
    EXPECT_EQ(buffer, bytes);
}

TEST(BitmapRaw, EveryFormatRoundTripsWithPaletteAndAlpha) {
    for (int format = ie1g; format <= ie32RGB; ++format) {
        TIEBitmap image(7, 3, TIEPixelFormat(format));
        // RowLen includes the padding, so no unset byte of a row reaches the saved data.
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < image.RowLen(); ++x)
                image.GetScanline(y)[x] = uint8_t(x * 11 + y * 5);
        if (format == ie8p)
            for (int i = 0; i < 256; ++i)
                image.SetPaletteColor(i, TIERGBPixel{uint8_t(i), uint8_t(255 - i), 7});
        image.WriteAlpha(2, 1, 99);
        image.EnsureAlphaChannel()->GetScanline(0)[7] = 0; // alpha padding
        const std::vector<uint8_t> bytes = Saved(image);
        EXPECT_EQ(int64_t(bytes.size()), image.RawSize());
        if (format == ie8p) {
            // The palette length is a little-endian integer at offset 16: 256 is 00 01 00 00, so
            // its second byte is 1.
            EXPECT_EQ(bytes[17], 1); // 256 entries
        }
        TIEBitmap loaded;
        // Odd format values load into file storage, even ones keep the default threshold, so both
        // ways of loading are used.
        loaded.FileThreshold = format % 2 ? 0 : loaded.FileThreshold; // some into files
        ASSERT_TRUE(Load(loaded, bytes)) << format;
        EXPECT_EQ(loaded.PixelFormat(), format);
        EXPECT_EQ(loaded.ReadAlpha(2, 1), 99);
        EXPECT_FALSE(loaded.EnsureAlphaChannel()->Full);
        EXPECT_EQ(Saved(loaded), bytes) << format;
    }
}

// An ie8p image whose platform bitmap took another layout behind its back saves no palette
// and loads back.
TEST(BitmapRaw, APlatformBitmapThatLeftEightBitsLoadsBack) {
    const struct {
        platform::TPixelFormat layout;
        TIEPixelFormat format;
    } cases[] = {
        {platform::pf24bit, ie24RGB}, {platform::pf32bit, ie32RGB}, {platform::pf1bit, ie1g}};
    for (const auto& c : cases) {
        TIEBitmap image(7, 3, ie8p);
        image.Fill(1);
        image.ChangeLocation(ieTBitmap);
        // Changes the layout on the platform bitmap directly, not through the container, which has
        // to take its format from there on the next call.
        image.GetVclBitmap()->SetPixelFormat(c.layout);
        ASSERT_EQ(image.PixelFormat(), c.format);
        EXPECT_EQ(image.GetPaletteLength(), 0);
        const std::vector<uint8_t> bytes = Saved(image);
        EXPECT_EQ(int64_t(bytes.size()), image.RawSize());
        // The count has to be 0 because the loader turns down a palette on a format without one,
        // as BadInputIsRefused shows for ie8g.
        EXPECT_EQ(bytes[16] | bytes[17] << 8, 0); // no palette entries
        TIEBitmap loaded;
        ASSERT_TRUE(Load(loaded, bytes)) << c.format;
        EXPECT_EQ(loaded.PixelFormat(), c.format);
        EXPECT_EQ(Saved(loaded), bytes);
    }
}

TEST(BitmapRaw, RowsOfAnotherAlignmentLoadIntoFileStorage) {
    TIEBitmap image(5, 2, ie8g);
    // The saved rows are 5 bytes long, the loaded ones 8. Pixel (4, 1) is byte 9 of the saved
    // rows; stepping by 8 would look for it at 12 and miss.
    image.ChangeBitAlignment(8);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 5; ++x)
            image.WritePixel8(x, y, uint8_t(10 * x + y));
    const std::vector<uint8_t> bytes = Saved(image);
    TIEBitmap loaded;
    loaded.FileThreshold = 0; // alignment cannot change there: rows read at the saved length
    ASSERT_TRUE(Load(loaded, bytes));
    EXPECT_EQ(loaded.RowAlignment(), 32);
    EXPECT_EQ(loaded.ReadPixel8(4, 1), 41);
}

TEST(BitmapRaw, BadInputIsRefused) {
    TIEBitmap image(3, 2, ie8p);
    image.WriteAlpha(0, 0, 1);
    const std::vector<uint8_t> good = Saved(image);
    // Works on a copy, so each case differs from the good data in one place. The patch has to lie
    // inside the data.
    const auto patched = [&](size_t offset, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> copy = good;
        std::copy(bytes.begin(), bytes.end(), copy.begin() + long(offset));
        return copy;
    };
    // 20 bytes of signature, version and palette length, then 256 colours of 3 bytes.
    const size_t fields = 20 + 768; // after the palette
    // Offsets from fields: width 0, height 4, format 8, Full 9, alignment 51. A height of {0, 0,
    // 1, 0} is 65,536 rows, far more than the data holds, and {1, 1, 0, 0} is a palette of 257.
    // The alpha flag lies ten bytes from the end.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool headerFault; // refused before anything changes
    } cases[] = {
        {"signature", patched(10, {'A', 'X'}), true},
        {"negative version", patched(12, {0xFF, 0xFF, 0xFF, 0xFF}), true},
        {"palette over 256", patched(16, {1, 1, 0, 0}), true},
        {"format 11", patched(fields + 8, {11}), true},
        {"Full 2", patched(fields + 9, {2}), true},
        {"alignment 12", patched(fields + 51, {12, 0, 0, 0}), true},
        {"alignment 0", patched(fields + 51, {0, 0, 0, 0}), true},
        {"negative width", patched(fields, {0xFF, 0xFF, 0xFF, 0xFF}), true},
        {"rows beyond the data", patched(fields + 4, {0, 0, 1, 0}), true},
        {"palette on ie8g", patched(fields + 8, {ie8g}), true},
        {"short", std::vector<uint8_t>(good.begin(), good.end() - 2), false},
        {"alpha flag 2", patched(good.size() - 10, {2}), false},
    };
    for (const auto& c : cases) {
        TIEBitmap target(4, 4, ie24RGB);
        target.Fill(0x010203);
        EXPECT_FALSE(Load(target, c.bytes)) << c.what;
        // Header faults are found before the target is touched, so its old pixels stay; a fault
        // met later, with the old image already gone, leaves it empty rather than half loaded.
        if (c.headerFault)
            EXPECT_EQ(target.ReadPixel24(3, 3), (TIERGBPixel{1, 2, 3})) << c.what;
        else
            EXPECT_TRUE(target.IsEmpty()) << c.what;
    }
    // Through a stream that ends early: refused, no exception.
    platform::TMemoryStream stream;
    stream.WriteBuffer(good.data(), int64_t(good.size()) - 5);
    stream.SetPosition(0);
    TIEBitmap target;
    EXPECT_FALSE(target.LoadRawFromStream(&stream));
    EXPECT_TRUE(target.IsEmpty());
}

TEST(BitmapRaw, StreamIsGrownWithoutMovingThePosition) {
    TIEBitmap image(20, 10, ie24RGB);
    image.EnsureAlphaChannel();
    platform::TMemoryStream stream;
    stream.WriteBuffer("abc", 3);
    image.SaveRawToStream(&stream);
    EXPECT_EQ(stream.Position(), 3 + image.RawSize());
    EXPECT_EQ(stream.Size(), 3 + image.RawSize());
    stream.SetPosition(3);
    TIEBitmap loaded;
    EXPECT_TRUE(loaded.LoadRawFromStream(&stream));
    EXPECT_EQ(loaded.Width(), 20);
}

// A stream that takes at most Room bytes.
class TShortStream : public platform::TMemoryStream {
public:
    explicit TShortStream(int64_t room) : fRoom(room) {}
    // Takes what still fits and returns that count, without an exception. With room for 5 and 4
    // stored, a write of 4 stores 1. The room left is reckoned from Size, so it suits writes that
    // append.
    int64_t Write(const void* buffer, int64_t count) override {
        const int64_t taken = std::min(count, fRoom - Size());
        return taken > 0 ? TMemoryStream::Write(buffer, taken) : 0;
    }

private:
    int64_t fRoom;
};

TEST(BitmapRaw, SafeWriteSetsButNeverClearsTheAbortFlag) {
    TShortStream stream(5);
    bool aborting = false;
    IESafeWrite(stream, aborting, "abcd", 4);
    EXPECT_FALSE(aborting);
    IESafeWrite(stream, aborting, "efgh", 4);
    EXPECT_TRUE(aborting);
    EXPECT_EQ(stream.Size(), 5);
    TShortStream roomy(100);
    IESafeWrite(roomy, aborting, "ijkl", 4);
    // A later write that succeeds leaves the flag set, so a run of writes can be checked once at
    // its end.
    EXPECT_TRUE(aborting);
}

TEST(BitmapResize, ResizeCanvasAlignsAndFills) {
    TIEBitmap image(100, 100, ie8g);
    image.Fill(9);
    image.EnsureAlphaChannel()->Fill(200);
    // The fills are 5 for pixels and 7 for alpha; 1 centres across and 0 keeps the top. (200 -
    // 100) / 2 = 50, so the old columns land in 50 to 149.
    image.ResizeCanvas(200, 100, 5, 7, 1, 0);
    ASSERT_EQ(image.Width(), 200);
    EXPECT_EQ(image.ReadPixel8(49, 50), 5);
    EXPECT_EQ(image.ReadPixel8(50, 50), 9);
    EXPECT_EQ(image.ReadPixel8(149, 99), 9);
    EXPECT_EQ(image.ReadPixel8(150, 0), 5);
    EXPECT_EQ(image.ReadAlpha(10, 10), 7);
    EXPECT_EQ(image.ReadAlpha(100, 10), 200);

    TIEBitmap shrink(100, 100, ie8g);
    for (int32_t x = 0; x < 100; ++x)
        shrink.FillRect(x, 0, x, 99, x);
    // Alignment 2 keeps the right edge: old columns 50 to 99 become 0 to 49.
    shrink.ResizeCanvas(50, 100, 0, 255, 2, 0);
    EXPECT_EQ(shrink.ReadPixel8(0, 0), 50);
    EXPECT_EQ(shrink.ReadPixel8(49, 99), 99);

    TIEBitmap down(4, 4, ie8g);
    for (int32_t y = 0; y < 4; ++y)
        down.FillRect(0, y, 3, y, y + 1);
    down.ResizeCanvas(4, 8, 0, 255, 0, 2); // bottom
    EXPECT_EQ(down.ReadPixel8(0, 3), 0);
    EXPECT_EQ(down.ReadPixel8(0, 4), 1);
    EXPECT_EQ(down.ReadPixel8(0, 7), 4);
}

TEST(BitmapResize, ChangeWidthZeroesNewPixelsAndKeepsThePalette) {
    TIEBitmap bits(5, 2, ie1g);
    bits.Fill(1);
    bits.ChangeWidth(12);
    // Filling sets the whole first byte, also the three bits past the width; widening has to clear
    // those, as they become pixels: 11111000.
    EXPECT_EQ(bits.GetScanline(1)[0], 0xF8); // five kept, the rest cleared
    EXPECT_EQ(bits.GetScanline(1)[1], 0);

    TIEBitmap indexed(3, 3, ie8p);
    indexed.SetPaletteColor(1, TIERGBPixel{4, 5, 6});
    indexed.Fill(1);
    indexed.ChangeHeight(5);
    EXPECT_EQ(indexed.ReadPixel8(2, 2), 1);
    EXPECT_EQ(indexed.ReadPixel8(2, 4), 0);
    EXPECT_EQ(indexed.GetPaletteColor(1), (TIERGBPixel{4, 5, 6}));
}

// A resize whose image or alpha channel finds no storage leaves the two as they were, of one
// size, so that reading the alpha by the image's size stays inside it.
TEST(BitmapResize, ARefusedResizeKeepsImageAndAlphaOfOneSize) {
    // 100 x 100 ieRGB48 to 4000 columns or rows: the alpha channel's block is 400,128 bytes,
    // every block and fragment of the image is larger.
    constexpr int64_t alphaBlock = 4000 * 100 + 128;
    enum TRefused { kNothing, kImage, kAlpha };
    for (const bool wide : {true, false})
        for (const TRefused refused : {kNothing, kImage, kAlpha}) {
            TIEBitmap image(100, 100, ieRGB48);
            image.Fill(0x102030);
            image.WriteAlpha(99, 99, 7);
            // A folder that does not exist keeps a refused block from going to a file instead.
            IETempDirectory = "/nonexistent-vantrel-folder/";
            // True refuses. Size tells the two apart: up to 400,128 bytes is the alpha channel,
            // anything larger the image, which needs 2,400,000 bytes for its pixels.
            IEBitmapAllocationRefused = [refused](int64_t bytes) {
                return refused == kImage ? bytes > alphaBlock
                                         : refused == kAlpha && bytes <= alphaBlock;
            };
            if (wide)
                image.ChangeWidth(4000);
            else
                image.ChangeHeight(4000);
            // Both globals are put back before the assertions, because a failing ASSERT leaves the
            // test and they would stay set for later ones.
            IEBitmapAllocationRefused = nullptr;
            IETempDirectory.clear();
            const int32_t side = refused == kNothing ? 4000 : 100;
            ASSERT_EQ(image.Width(), wide ? side : 100) << wide << refused;
            ASSERT_EQ(image.Height(), wide ? 100 : side) << wide << refused;
            TIEBitmap& alpha = *image.EnsureAlphaChannel();
            ASSERT_EQ(alpha.Width(), image.Width()) << wide << refused;
            ASSERT_EQ(alpha.Height(), image.Height()) << wide << refused;
            EXPECT_EQ(image.ReadAlpha(99, 99), 7);
            EXPECT_EQ(image.ReadPixelAsRGB(99, 99), (TIERGBPixel{0x10, 0x20, 0x30}));
            image.ConvertPixelFormat(ie24RGB);
            image.RemoveAlphaChannel(true, 0xFFFFFF); // reads the alpha by the image's size
        }
    // An alpha channel of another size is refused; the one in place stays.
    TIEBitmap image(10, 10, ie24RGB);
    image.AttachAlphaChannel(std::make_unique<TIEBitmap>(11, 10, ie8g));
    EXPECT_FALSE(image.HasAlphaChannel());
    image.WriteAlpha(3, 3, 9);
    image.AttachAlphaChannel(std::make_unique<TIEBitmap>(10, 9, ie8g));
    EXPECT_EQ(image.ReadAlpha(3, 3), 9);
}

TEST(BitmapStretch, UnfilteredStretch) {
    TIEBitmap source(4, 2, ie24RGB);
    for (int32_t x = 0; x < 4; ++x)
        source.FillRect(x, 0, x, 1, x * 10);
    TIEBitmap dest(8, 4, ie24RGB);
    dest.Fill(0xFFFFFF);
    // Twice the size each way: destination column 3 takes source column 3 / 2 = 1, and column 7
    // takes 3.
    source.StretchRectTo(&dest, 0, 0, 8, 4, 0, 0, 4, 2, rfNone, 128);
    EXPECT_EQ(dest.ReadPixel24(3, 3).r, 10);
    EXPECT_EQ(dest.ReadPixel24(7, 0).r, 30);
    EXPECT_EQ(dest.ReadAlpha(5, 2), 128); // Transparency over the drawn area

    // Source alpha that is not Full: min(Transparency, value). A source rectangle beyond the
    // source stays inside it.
    source.WriteAlpha(3, 0, 50);
    source.WriteAlpha(0, 0, 250);
    TIEBitmap small(2, 1, ie24RGB);
    // Four source columns from 2 go into two, a step of 2: column 0 takes source column 2, opaque,
    // so min(200, 255) = 200; column 1 takes column 4, held at 3, so min(200, 50) = 50.
    source.StretchRectTo(&small, 0, 0, 2, 1, 2, 0, 4, 1, rfNone, 200);
    EXPECT_EQ(small.ReadAlpha(0, 0), 200);
    EXPECT_EQ(small.ReadAlpha(1, 0), 50); // column 4 is taken as column 3
    EXPECT_EQ(small.ReadPixel24(1, 0).r, 30);
    // Two columns starting at -1, of which column 0 is the visible one. It shows source column 0,
    // so the alpha is min(255, 250).
    source.StretchRectTo(&small, -1, 0, 2, 1, 0, 0, 1, 1, rfNone, 255);
    EXPECT_EQ(small.ReadAlpha(0, 0), 250);

    // Other formats draw through their RGB value.
    TIEBitmap gray(2, 2, ie8g);
    gray.Fill(77);
    gray.StretchRectTo(&dest, 0, 0, 1, 1, 0, 0, 2, 2, rfNone, 255);
    EXPECT_EQ(dest.ReadPixel24(0, 0), (TIERGBPixel{77, 77, 77}));
    TIEBitmap bits(3, 1, ie1g);
    bits.Fill(0);
    // Only the middle bit is set. Destination column 2 held red 10 from the first stretch, so
    // black there proves that clear bits are drawn too.
    bits.FillRect(1, 0, 1, 0, 1);
    bits.StretchRectTo(&dest, 0, 0, 3, 1, 0, 0, 3, 1, rfNone, 255);
    EXPECT_EQ(dest.ReadPixel24(1, 0), (TIERGBPixel{255, 255, 255}));
    EXPECT_EQ(dest.ReadPixel24(2, 0), (TIERGBPixel{0, 0, 0}));
}

} // namespace
} // namespace imaging
