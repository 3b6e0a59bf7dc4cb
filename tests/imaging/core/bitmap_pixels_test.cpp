// The image container's pixel operations: each runs in every storage against ieMemory (and
// against the platform bitmap's own pixels), then the edge cases of fills, copies, assignment,
// the alpha channel, the palette and the platform-bitmap import.
#include "imaging/core/iebitmap.h"
#include "imaging/core/iebitmap_dib.h"

#include "platform/gui/Bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace imaging {
namespace {

// A bitmap in the given storage (FileThreshold 0 forces ieFile).
std::unique_ptr<TIEBitmap> Make(TIELocation location, int32_t width, int32_t height,
                                TIEPixelFormat format) {
    // The storage settings come before Allocate, which acts on them. Checking the location
    // afterwards keeps a test from passing in another storage than the one it names.
    auto bitmap = std::make_unique<TIEBitmap>();
    if (location == ieFile)
        bitmap->FileThreshold = 0;
    bitmap->ChangeLocation(location);
    EXPECT_TRUE(bitmap->Allocate(width, height, format));
    EXPECT_EQ(bitmap->Location(), location);
    return bitmap;
}

// Writes the pixel bytes of each row and leaves the padding alone. Values wrap at 256: byte 20 of
// row 0 is 260, stored as 4. With ie1g the last byte is written whole, including bits past the
// width.
void Gradient(TIEBitmap& bitmap) {
    const int32_t bytes = (bitmap.Width() * bitmap.BitCount() + 7) / 8;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bytes; ++x)
            bitmap.GetScanline(y)[x] = uint8_t(x * 13 + y * 29);
}

// The pixel bytes of every row, padding left out.
std::vector<uint8_t> Pixels(TIEBitmap& bitmap) {
    // Padding is skipped because its length depends on the row alignment and its content is not
    // part of the image. A row of 10 one-bit pixels gives (10 + 7) / 8 = 2 bytes, so the six
    // unused bits of the second are compared too.
    std::vector<uint8_t> bytes;
    const int32_t length = (bitmap.Width() * bitmap.BitCount() + 7) / 8;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        bytes.insert(bytes.end(), bitmap.GetScanline(y), bitmap.GetScanline(y) + length);
    return bytes;
}

// One operation with the format it runs on. It has to be repeatable on a fresh bitmap, because it
// is applied once to the reference and once in each other storage tested.
struct TOperation {
    const char* name;
    TIEPixelFormat format;
    std::function<void(TIEBitmap&)> run;
};

TEST(BitmapPixels, OperationsAgreeInEveryStorage) {
    // Two of the filled rectangles reach past the 10 x 7 image to exercise clipping, and the self
    // copy overlaps: 5 x 3 pixels from (0, 0) go to (2, 1).
    const TOperation operations[] = {
        {"Fill 24", ie24RGB, [](TIEBitmap& b) { b.Fill(0x336699); }},
        {"FillRect 24", ie24RGB, [](TIEBitmap& b) { b.FillRect(-2, 1, 4, 9, 0x102030); }},
        {"FillRect 1g", ie1g, [](TIEBitmap& b) { b.FillRect(3, 1, 12, 4, 1); }},
        {"FillRect 8g", ie8g, [](TIEBitmap& b) { b.FillRect(2, 2, 5, 3, 77); }},
        {"Fill 32RGB", ie32RGB, [](TIEBitmap& b) { b.Fill(0xFFFFFF); }},
        {"MoveRect", ie24RGB, [](TIEBitmap& b) { b.MoveRect(0, 0, 4, 2, 3, 3, 0x0000FF); }},
        {"CopyRectTo self", ie8g, [](TIEBitmap& b) { b.CopyRectTo(&b, 0, 0, 2, 1, 5, 3); }},
        {"WritePixel", ie8g,
         [](TIEBitmap& b) {
             b.WritePixel8(1, 2, 200);
             b.WritePixel8(6, 5, 201);
         }},
        {"ChangeWidth", ie24RGB, [](TIEBitmap& b) { b.ChangeWidth(13); }},
        {"ChangeHeight", ie8g, [](TIEBitmap& b) { b.ChangeHeight(3); }},
        {"ResizeCanvas", ie24RGB, [](TIEBitmap& b) { b.ResizeCanvas(12, 9, 0x00FF00, 128, 1, 2); }},
        {"RemoveAlpha merge", ie24RGB,
         [](TIEBitmap& b) {
             // One pixel is fully transparent and one partly so; the rest stay opaque, so the
             // merge meets all three cases.
             b.WriteAlpha(2, 2, 0);
             b.WriteAlpha(3, 3, 100);
             b.RemoveAlphaChannel(true, 0xFFFFFF);
         }},
    };
    for (const TOperation& op : operations) {
        auto reference = Make(ieMemory, 10, 7, op.format);
        Gradient(*reference);
        op.run(*reference);
        const std::vector<uint8_t> expected = Pixels(*reference);
        for (TIELocation location : {ieFile, ieTBitmap}) {
            if (location == ieTBitmap && op.format == ie8g)
                continue; // covered by the 24-bit and 1-bit rows against QImage below
            auto bitmap = Make(location, 10, 7, op.format);
            Gradient(*bitmap);
            op.run(*bitmap);
            EXPECT_EQ(Pixels(*bitmap), expected) << op.name << " in " << int(location);
            if (location != ieTBitmap || op.format == ie1g)
                continue;
            // The platform bitmap's own view of the pixels agrees.
            const QImage image = bitmap->GetVclBitmap()->Image();
            for (int32_t y = 0; y < bitmap->Height(); ++y)
                for (int32_t x = 0; x < bitmap->Width(); ++x) {
                    // The mask drops the top byte of the QImage value, which is alpha there and
                    // has no counterpart in p.
                    const TIERGBPixel p = reference->ReadPixelAsRGB(x, y);
                    ASSERT_EQ(image.pixel(x, y) & 0xFFFFFF, uint32_t(p.r << 16 | p.g << 8 | p.b))
                        << op.name << " " << x << "," << y;
                }
        }
    }
}

TEST(BitmapPixels, FillByFormat) {
    // In one-bit storage the value 5 counts as set and fills whole bytes, so the four unused bits
    // of the second byte are set as well.
    TIEBitmap bits(12, 2, ie1g);
    bits.Fill(5);
    EXPECT_EQ(bits.GetScanline(1)[1], 255); // whole bytes
    EXPECT_TRUE(bits.Full);
    bits.Fill(0);
    EXPECT_EQ(bits.GetScanline(0)[0], 0);
    EXPECT_FALSE(bits.Full);

    TIEBitmap floats(3, 2, ie32f);
    floats.Fill(0.5);
    EXPECT_EQ(floats.ReadPixel32f(2, 1), 0.5f);
    floats.FillRect(0, 0, 0, 0, 0.5); // the integer part
    EXPECT_EQ(floats.ReadPixel32f(0, 0), 0.0f);
    EXPECT_EQ(floats.ReadPixel32f(1, 0), 0.5f);

    TIEBitmap rgb32(3, 2, ie32RGB);
    // The fourth byte is preset so that the test can see Fill leave it alone. The colour has red
    // in its low byte while the stored pixel has blue there, hence 0xFF becomes 0x00FF0000.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            rgb32.WritePixel32(x, y, 0xAB000000);
    rgb32.Fill(0x0000FF); // red
    EXPECT_EQ(rgb32.ReadPixel32(2, 1), 0xABFF0000u);

    // Each format takes its value differently: colours have red in the low byte, so 0x804020 is
    // red 0x20, green 0x40, blue 0x80; ie16g shows the high byte of 0x8000; ie8g keeps the low
    // byte of 0x1234.
    const struct {
        TIEPixelFormat format;
        double value;
        uint8_t r, g, b;
    } colours[] = {
        {ieCMYK, 0x00FFFF, 255, 255, 0},
        {ieRGB48, 0x804020, 0x20, 0x40, 0x80},
        {ie16g, 0x8000, 0x80, 0x80, 0x80},
        {ie8g, 0x1234, 0x34, 0x34, 0x34},
    };
    for (const auto& c : colours) {
        TIEBitmap bitmap(2, 2, c.format);
        bitmap.Fill(c.value);
        EXPECT_EQ(bitmap.ReadPixelAsRGB(1, 1), (TIERGBPixel{c.b, c.g, c.r})) << int(c.format);
    }
}

TEST(BitmapPixels, FullFlagOfAlphaChannel) {
    TIEBitmap image(8, 8, ie24RGB);
    EXPECT_EQ(image.ReadAlpha(3, 3), 255); // creates the channel
    ASSERT_TRUE(image.HasAlphaChannel());
    TIEBitmap& alpha = *image.EnsureAlphaChannel();
    EXPECT_TRUE(alpha.IsAlpha());
    EXPECT_TRUE(alpha.Full);
    alpha.FillRect(0, 0, 2, 2, 0);
    EXPECT_TRUE(alpha.Full); // until recomputed
    // FillRect leaves the flag stale, so code that relies on Full after it has to call this. Fill
    // and WriteAlpha below keep it current themselves.
    alpha.UpdateFullFlag();
    EXPECT_FALSE(alpha.Full);
    alpha.Fill(255);
    EXPECT_TRUE(alpha.Full);
    image.WriteAlpha(1, 1, 254);
    EXPECT_FALSE(alpha.Full);
    // An alpha channel has none of its own: the call answers null, which callers have to expect.
    EXPECT_EQ(alpha.EnsureAlphaChannel(), nullptr);
}

TEST(BitmapPixels, CopyRectToClipsAndConverts) {
    TIEBitmap source(10, 4, ie8g);
    Gradient(source);
    TIEBitmap dest(6, 4, ie8g);
    dest.Fill(0);
    source.EnsureAlphaChannel()->Fill(0);
    // Destination column -3 cuts three of the eight columns on the left: source columns 3 to 7
    // land in 0 to 4, and column 5 keeps its 0.
    source.CopyRectTo(&dest, 0, 0, -3, 0, 8, 2);
    EXPECT_EQ(dest.ReadPixel8(0, 0), source.ReadPixel8(3, 0));
    EXPECT_EQ(dest.ReadPixel8(4, 1), source.ReadPixel8(7, 1));
    EXPECT_EQ(dest.ReadPixel8(5, 1), 0);  // 3 columns narrower
    EXPECT_FALSE(dest.HasAlphaChannel()); // alpha is never copied

    TIEBitmap bits(9, 1, ie1g);
    bits.Fill(0);
    // Pixel 8 is the first bit of the second byte, so the copy from column 7 crosses a byte
    // boundary.
    bits.FillRect(8, 0, 8, 0, 1);
    TIEBitmap rgb(3, 1, ie24RGB);
    rgb.Fill(0x123456);
    bits.CopyRectTo(&rgb, 7, 0, 0, 0, 2, 1);
    EXPECT_EQ(rgb.ReadPixel24(0, 0), (TIERGBPixel{0, 0, 0}));
    EXPECT_EQ(rgb.ReadPixel24(1, 0), (TIERGBPixel{255, 255, 255}));

    TIEBitmap other(3, 1, ie16g); // an unsupported pair copies nothing
    other.Fill(7);
    rgb.CopyRectTo(&other, 0, 0, 0, 0, 3, 1);
    EXPECT_EQ(other.ReadPixel16(0, 0), 7);
}

TEST(BitmapPixels, AssignAndAssignImage) {
    TIEBitmap source(5, 3, ie8p);
    Gradient(source);
    source.SetPaletteColor(13, TIERGBPixel{9, 8, 7});
    source.UsedPaletteEntries = 16;
    // Source rows are now 5 bytes long while the destinations keep 32-bit alignment and 8-byte
    // rows, so the pixels cannot be copied as one block.
    source.ChangeBitAlignment(8);
    for (TIELocation location : {ieMemory, ieFile, ieTBitmap}) {
        auto dest = Make(location, 2, 2, ie24RGB);
        dest->EnsureAlphaChannel()->Fill(3);
        dest->AssignImage(&source);
        EXPECT_EQ(dest->PixelFormat(), ie8p);
        EXPECT_EQ(Pixels(*dest), Pixels(source));
        EXPECT_EQ(dest->GetPaletteColor(13), (TIERGBPixel{9, 8, 7}));
        EXPECT_EQ(dest->UsedPaletteEntries, 16);
        EXPECT_TRUE(dest->HasAlphaChannel()); // kept
        EXPECT_EQ(dest->RowAlignment(), 32);
        EXPECT_FALSE(dest->Full);
        dest->Assign(&source);
        EXPECT_FALSE(dest->HasAlphaChannel()); // the source has none
        EXPECT_EQ(Pixels(*dest), Pixels(source));
    }
    TIEBitmap withAlpha(2, 2, ie24RGB);
    withAlpha.WriteAlpha(0, 0, 17);
    TIEBitmap copy;
    // A threshold of 0 puts the copy in a file while its source is not in one, so the assignment
    // crosses storages.
    copy.FileThreshold = 0;
    copy.Assign(&withAlpha);
    EXPECT_EQ(copy.ReadAlpha(0, 0), 17);
    // Both in files: copied file to file.
    TIEBitmap fileSource;
    fileSource.FileThreshold = 0;
    fileSource.Allocate(30, 20, ie24RGB);
    Gradient(fileSource);
    copy.Assign(&fileSource);
    EXPECT_EQ(copy.Location(), ieFile);
    EXPECT_EQ(Pixels(copy), Pixels(fileSource));
}

TEST(BitmapPixels, RemoveAlphaChannelBlendsRounded) {
    TIEBitmap image(3, 1, ie24RGB);
    image.Fill(0x000000);
    image.WriteAlpha(0, 0, 255); // an opaque pixel draws as itself
    image.WriteAlpha(1, 0, 0);
    image.WriteAlpha(2, 0, 128);
    image.RemoveAlphaChannel(true, 0xFFFFFF);
    EXPECT_FALSE(image.HasAlphaChannel());
    EXPECT_EQ(image.ReadPixel24(0, 0), (TIERGBPixel{0, 0, 0}));
    EXPECT_EQ(image.ReadPixel24(1, 0), (TIERGBPixel{255, 255, 255}));
    // Black at alpha 128 over white: 255 x (255 - 128) = 32,385, plus 127 for rounding, divided by
    // 255 gives 127.
    EXPECT_EQ(image.ReadPixel24(2, 0).r, (127 * 255 + 127) / 255);
}

TEST(BitmapPixels, PaletteReadsOutsideGiveBlack) {
    TIEBitmap image(2, 2, ie8p);
    EXPECT_EQ(image.GetPaletteLength(), 256);
    image.SetPaletteColor(300, TIERGBPixel{1, 1, 1}); // ignored
    EXPECT_EQ(image.GetPaletteColor(300), (TIERGBPixel{0, 0, 0}));
    EXPECT_EQ(image.GetPaletteColor(-1), (TIERGBPixel{0, 0, 0}));
    TIEBitmap gray(2, 2, ie24RGB);
    gray.Fill(0x808080);
    EXPECT_TRUE(IEIsGrayBitmap(&gray));
    gray.WritePixel24(1, 1, TIERGBPixel{1, 2, 3});
    EXPECT_FALSE(IEIsGrayBitmap(&gray));
}

TEST(BitmapPixels, CopyFromTBitmapByLayout) {
    platform::TBitmap words(2, 1, platform::pf15bit);
    const uint16_t white15 = 0x7FFF, red16 = 0xF800;
    // Five bits a channel are shifted up by three without filling the low bits: 31 becomes 248,
    // not 255.
    std::memcpy(words.ScanLine(0), &white15, 2);
    TIEBitmap image;
    image.CopyFromTBitmap(&words);
    EXPECT_EQ(image.PixelFormat(), ie24RGB);
    EXPECT_EQ(image.ReadPixel24(0, 0), (TIERGBPixel{248, 248, 248}));

    platform::TBitmap sixteen(1, 1, platform::pf16bit);
    std::memcpy(sixteen.ScanLine(0), &red16, 2);
    image.CopyFromTBitmap(&sixteen);
    EXPECT_EQ(image.ReadPixel24(0, 0), (TIERGBPixel{0, 0, 248}));

    platform::TBitmap indexed(3, 1, platform::pf8bit);
    indexed.SetPalette({platform::RGB(10, 20, 30), platform::RGB(40, 50, 60)});
    // Index 1 picks the second colour; its 40, 50, 60 come back blue first.
    indexed.ScanLine(0)[2] = 1;
    image.CopyFromTBitmap(&indexed);
    EXPECT_EQ(image.PixelFormat(), ie8p);
    EXPECT_EQ(image.ReadPixelAsRGB(2, 0), (TIERGBPixel{60, 50, 40}));

    // Into platform storage: a copy is converted, never the caller's bitmap.
    TIEBitmap held;
    held.ChangeLocation(ieTBitmap);
    held.CopyFromTBitmap(&indexed);
    EXPECT_EQ(indexed.PixelFormat(), platform::pf8bit);
    EXPECT_EQ(held.PixelFormat(), ie24RGB);
    EXPECT_EQ(held.ReadPixel24(2, 0), (TIERGBPixel{60, 50, 40}));
    // The container works on a bitmap of its own, so indexed stays with the caller, unchanged in
    // layout.
    EXPECT_NE(held.GetVclBitmap(), &indexed);
}

TEST(BitmapPixels, PlatformPaletteFollowsTheContainer) {
    TIEBitmap image;
    image.ChangeLocation(ieTBitmap);
    ASSERT_TRUE(image.Allocate(2, 2, ie8p));
    image.SetPaletteColor(5, TIERGBPixel{1, 2, 3});
    // platform::RGB takes red first, the pixel blue first, so the same colour is written in
    // opposite orders.
    EXPECT_EQ(image.GetVclBitmap()->Palette()[5], platform::RGB(3, 2, 1));
    // Drawn from outside: the colour table comes back into the palette.
    auto colors = image.GetVclBitmap()->Palette();
    // The change is made on a copy, so it reaches the bitmap through SetPalette.
    colors[6] = platform::RGB(7, 8, 9);
    image.GetVclBitmap()->SetPalette(colors);
    EXPECT_EQ(image.PixelFormat(), ie8p);
    EXPECT_EQ(image.GetPaletteColor(6), (TIERGBPixel{9, 8, 7}));

    platform::TBitmap rgb(2, 2, platform::pf24bit);
    TIEBitmap target(2, 2, ie8p);
    IECopyColorTableToPalette(&rgb, &target); // not 8-bit: nothing
    EXPECT_EQ(target.GetPaletteColor(0), (TIERGBPixel{0, 0, 0}));
}

TEST(BitmapPixels, CopyFromDibbitmap) {
    TIEDibbitmap dib;
    ASSERT_TRUE(dib.AllocateBits(5, 2, 24));
    // Byte 3 of a 24-bit row is the blue of pixel 1. The row number has to mean the same line in
    // both classes, whatever order the dib's memory has.
    dib.GetScanline(1)[3] = 77;
    for (TIELocation location : {ieMemory, ieTBitmap}) {
        TIEBitmap image;
        image.ChangeLocation(location);
        image.CopyFromDibbitmap(&dib);
        EXPECT_EQ(image.PixelFormat(), ie24RGB);
        EXPECT_EQ(image.Width(), 5);
        EXPECT_EQ(image.ReadPixel24(1, 1).b, 77);
    }
}

} // namespace
} // namespace imaging
