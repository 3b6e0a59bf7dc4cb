/*
 * Converts small images between pixel formats and compares each result with rules written out here
 * on their own. MakeSource builds an image from fixed colours or floats, ReadSource reads a pixel
 * back by the rules of its format, Expected turns that into the target's bytes, and
 * ExpectConverted walks the image comparing them. Later tests pin single rules with hand-worked
 * numbers, then what survives a conversion, a failed allocation and storage in a platform bitmap.
 * Gray weights, the allocation hook and the temporary directory are globals, so a test that
 * changes one must put it back.
 */
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iebitmap_color.h"
#include "imaging/core/iebitmap_filebuffer.h"
#include "imaging/core/zazodedproc_routines.h"
#include "platform/gui/Bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace imaging;

namespace {

constexpr int W = 8, H = 2;
constexpr TIEPixelFormat AllFormats[] = {ie1g,  ie8p,   ie8g,    ie16g,    ie24RGB,
                                         ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};

// The test colours, one per pixel: edges, near-white for the dither's white rule, mid tones.
const TIERGBPixel Colors[W * H] = {
    {0, 0, 0},     {255, 255, 255}, {50, 100, 200},  {252, 251, 253}, {10, 20, 30}, {128, 128, 128},
    {0, 0, 255},   {251, 251, 250}, {200, 100, 50},  {1, 2, 3},       {90, 90, 90}, {255, 0, 0},
    {17, 201, 99}, {64, 32, 16},    {240, 250, 251}, {77, 77, 77}};
// Holds values below 0, above 1 and NaN to exercise the clamp. 0.99 becomes 252 as a byte and
// counts as white for the dither, while 0.984 becomes 250 and just misses the limit of 251.
const float Floats[W * H] = {
    0.0f,  1.0f,  0.5f, 1.5f,  -0.25f, std::numeric_limits<float>::quiet_NaN(),
    0.25f, 0.99f, 0.1f, 0.75f, 0.984f, 0.0039f,
    0.33f, 0.66f, 2.0f, 0.8f};

// Reads the global weights at every call and truncates the division, so it follows whatever
// weights are in force when the expectation is computed.
int Gray(const TIERGBPixel& c) {
    return (c.r * IEGrayWeightRed + c.g * IEGrayWeightGreen + c.b * IEGrayWeightBlue) / 100;
}

// NaN needs its own branch: std::clamp would hand it back unchanged, and converting NaN to an
// integer is undefined.
float Clamped(float f) {
    return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
}

// A source image of each format, pixel i made from Colors[i] or Floats[i].
std::unique_ptr<TIEBitmap> MakeSource(TIEPixelFormat format) {
    auto b = std::make_unique<TIEBitmap>(W, H, format);
    for (int i = 0; i < W * H; ++i) {
        const int x = i % W, y = i / W;
        const TIERGBPixel c = Colors[i];
        uint8_t* row = b->GetScanline(y);
        switch (format) {
        case ie1g:
            // The bits below are only ever ORed in, so the row has to be cleared before its first
            // pixel.
            if (x == 0)
                std::memset(row, 0, size_t(b->RowLen()));
            if (Gray(c) >= 128)
                row[x >> 3] |= uint8_t(0x80 >> (x & 7));
            break;
        case ie8p:
            // Each pixel gets a palette entry of its own, so the index equals the pixel number:
            // pixel (1, 1) uses entry 9.
            b->Palette()[i] = c;
            row[x] = uint8_t(i);
            break;
        case ie8g:
            row[x] = c.g;
            break;
        case ie16g:
            // The low byte is filled from another channel, so a conversion that mixes up the bytes
            // or drops the low one too early gives a different number.
            reinterpret_cast<uint16_t*>(row)[x] = uint16_t(c.g * 256 + c.r);
            break;
        case ie24RGB:
            reinterpret_cast<TIERGBPixel*>(row)[x] = c;
            break;
        case ie32f:
            reinterpret_cast<float*>(row)[x] = Floats[i];
            break;
        case ieCMYK:
            reinterpret_cast<uint32_t*>(row)[x] = IERGBToCMYK(c);
            break;
        case ieRGB48: {
            uint16_t* w = reinterpret_cast<uint16_t*>(row) + x * 3;
            w[0] = uint16_t(c.r * 256 + c.b);
            w[1] = uint16_t(c.g * 256 + c.r);
            w[2] = uint16_t(c.b * 256 + c.g);
            break;
        }
        case ieCIELab:
            reinterpret_cast<TCIELab*>(row)[x] = IERGB2CIELab(c);
            break;
        case ie32RGB:
            std::memcpy(row + x * 4, &c, 3);
            // An arbitrary fourth byte: a conversion must not let it leak into the colour.
            row[x * 4 + 3] = 9;
            break;
        default:
            break;
        }
    }
    return b;
}

// What a source pixel is, read by the rules of its format.
struct TSourcePixel {
    TIEPixelFormat Format;
    TIERGBPixel Rgb;   // its ie24RGB value
    uint16_t Words[3]; // ieRGB48 words red, green, blue; ie16g word in [0]
    float F;           // ie32f, clamped
    bool Bit;          // ie1g
};

// Rgb is the colour every rule can fall back on, while Words and F keep the full precision for
// targets that can use it. Fields that don't belong to the format stay zero.
TSourcePixel ReadSource(TIEBitmap& b, int x, int y) {
    TSourcePixel p{b.PixelFormat(), {}, {}, 0, false};
    const uint8_t* row = b.GetScanline(y);
    switch (p.Format) {
    case ie1g:
        p.Bit = row[x >> 3] & (0x80 >> (x & 7));
        p.Rgb = p.Bit ? TIERGBPixel{255, 255, 255} : TIERGBPixel{0, 0, 0};
        break;
    case ie16g:
        p.Words[0] = reinterpret_cast<const uint16_t*>(row)[x];
        p.Rgb = {uint8_t(p.Words[0] >> 8), uint8_t(p.Words[0] >> 8), uint8_t(p.Words[0] >> 8)};
        break;
    case ie32f: {
        p.F = Clamped(reinterpret_cast<const float*>(row)[x]);
        const auto v = uint8_t(p.F * 255);
        p.Rgb = {v, v, v};
        break;
    }
    case ieRGB48:
        std::memcpy(p.Words, row + x * 6, 6);
        // The words run red, green, blue but TIERGBPixel starts with blue, so the order is
        // reversed here. Only the high byte of each word is kept.
        p.Rgb = {uint8_t(p.Words[2] >> 8), uint8_t(p.Words[1] >> 8), uint8_t(p.Words[0] >> 8)};
        break;
    default:
        p.Rgb = b.ReadPixelAsRGB(x, y);
    }
    return p;
}

// The comparison is strict and x picks the first matrix index, so level 0 gives no white pixel at
// all and level 64 turns every matrix value up to 63 white.
bool Dithered(int x, int y, int level) {
    return IEBayerMatrix[size_t(x & 7)][size_t(y & 7)] < level;
}

// The expected target pixel of a source pixel, by the rules as written per format pair; pairs
// without a rule go through the ie24RGB value.
std::vector<uint8_t> Expected(const TSourcePixel& s, TIEPixelFormat to, int x, int y) {
    const TIERGBPixel c = s.Rgb;
    auto bytes = [](const auto& v) {
        std::vector<uint8_t> out(sizeof(v));
        std::memcpy(out.data(), &v, sizeof(v));
        return out;
    };
    const auto gray16 = [](int r, int g, int b) {
        // The weights add up to 1000, so equal channels keep their value: 65535 in all three gives
        // 65535. The largest sum, 65,535,000, still fits an int.
        return uint16_t((r * 212 + g * 713 + b * 75) / 1000);
    };
    // gray >> 2 reaches 63 at most, which would leave the matrix cell holding 63 black even for
    // pure white; level 64 closes that gap. The colour {251, 251, 250} misses the white rule
    // through its red of 250.
    const auto level = [&](int gray, bool white) { return white ? 64 : gray >> 2; };
    const bool allWhite = c.r >= 251 && c.g >= 251 && c.b >= 251;
    switch (to) {
    case ie1g:
        return {uint8_t(Dithered(x, y, level(Gray(c), allWhite)))};
    case ie8g:
        // These sources are gray already and hand over their value directly. Sending them through
        // Gray would make the result depend on the adjustable weights.
        if (s.Format == ie1g || s.Format == ie16g || s.Format == ie32f)
            return {c.g};
        return {uint8_t(Gray(c))};
    case ie16g:
        switch (s.Format) {
        case ie1g:
            return bytes(uint16_t(s.Bit ? 65535 : 0));
        case ie8g:
            // Multiplying by 257 repeats the byte in both halves of the word, so 255 becomes 65535
            // and 0 stays 0.
            return bytes(uint16_t(c.g * 257));
        case ie32f:
            return bytes(uint16_t(s.F * 65535));
        case ieRGB48:
            return bytes(gray16(s.Words[0], s.Words[1], s.Words[2]));
        default:
            return bytes(gray16(c.r * 257, c.g * 257, c.b * 257));
        }
    case ie24RGB:
        return bytes(c);
    case ie32f:
        // The result is compared byte for byte without a tolerance, so the type and the order of
        // the arithmetic matter: dividing in double instead of float can change the last bit.
        switch (s.Format) {
        case ie1g:
            return bytes(float(s.Bit));
        case ie8g:
            return bytes(float(c.g / 255.0f));
        case ie16g:
            return bytes(float(s.Words[0] / 65535.0f));
        case ieRGB48:
            return bytes(float((0.2126 * (s.Words[0] / 256.0) + 0.7152 * (s.Words[1] / 256.0) +
                                0.0722 * (s.Words[2] / 256.0)) /
                               255));
        default:
            return bytes(float((0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) / 255));
        }
    case ieCMYK:
        return bytes(IERGBToCMYK(c));
    case ieRGB48: {
        uint16_t w[3] = {uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257)};
        // 16-bit and float grays skip the byte value in Rgb, which would lose their low bits, and
        // put the same full word in all three channels.
        if (s.Format == ie16g)
            w[0] = w[1] = w[2] = s.Words[0];
        if (s.Format == ie32f)
            w[0] = w[1] = w[2] = uint16_t(s.F * 65535);
        return bytes(w);
    }
    case ieCIELab:
        return bytes(IERGB2CIELab(c));
    case ie32RGB:
        // The fourth byte is expected to be 255 whatever the source held there.
        return {c.b, c.g, c.r, 255};
    default:
        return {};
    }
}

std::vector<uint8_t> TargetPixel(TIEBitmap& b, int x, int y) {
    const uint8_t* row = b.GetScanline(y);
    // A single bit comes back as a whole byte of 0 or 1, the same shape Expected returns for ie1g,
    // so both can be compared as vectors.
    if (b.PixelFormat() == ie1g)
        return {uint8_t((row[x >> 3] >> (7 - (x & 7))) & 1)};
    const int size = b.BitCount() / 8;
    return std::vector<uint8_t>(row + x * size, row + (x + 1) * size);
}

// Checks every pixel of a converted image against its source.
void ExpectConverted(TIEBitmap& source, TIEBitmap& target, const char* how) {
    const TIEPixelFormat from = source.PixelFormat(), to = target.PixelFormat();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const TSourcePixel s = ReadSource(source, x, y);
            if (to == ie8p) {
                // Gray sources index the gray ramp (1-bit: black and white); colours map onto
                // their own exact palette.
                const uint8_t index = target.GetScanline(y)[x];
                // An index means nothing without its palette, so the entry it points at is
                // compared. The images have 16 pixels, far fewer than 256 colours, so the palette
                // can hold every colour exactly.
                const TIERGBPixel entry = target.GetPaletteColor(index);
                const TIERGBPixel expected = from == ie1g ? s.Rgb
                                             : (from == ie8g || from == ie16g || from == ie32f)
                                                 ? TIERGBPixel{s.Rgb.g, s.Rgb.g, s.Rgb.g}
                                                 : s.Rgb;
                EXPECT_EQ(entry, expected)
                    << how << " " << int(from) << "->8p at " << x << "," << y;
                // For 1-bit sources the position is fixed too: black must be entry 0 and white
                // entry 1.
                if (from == ie1g) {
                    EXPECT_EQ(index, s.Bit ? 1 : 0);
                }
                continue;
            }
            EXPECT_EQ(TargetPixel(target, x, y), Expected(s, to, x, y))
                << how << " " << int(from) << "->" << int(to) << " at " << x << "," << y;
        }
}

} // namespace

TEST(PixelFormatConversionTest, EveryPairByItsRule) {
    for (TIEPixelFormat from : AllFormats)
        for (TIEPixelFormat to : AllFormats) {
            if (from == to)
                continue;
            // Conversion in place destroys the original, so the expectations are read from a
            // separate image built the same way.
            const auto reference = MakeSource(from);

            // In place: the image takes the new format.
            auto converted = MakeSource(from);
            // 0 selects the ordered dither that Expected assumes; any other value means a
            // threshold.
            converted->MonoReduction = 0;
            ASSERT_TRUE(converted->ConvertPixelFormat(to));
            ASSERT_EQ(converted->PixelFormat(), to);
            ASSERT_EQ(converted->Width(), W);
            ExpectConverted(*reference, *converted, "in place");

            // Into another bitmap: the source is left as it was.
            auto source = MakeSource(from);
            TIEBitmap target(W, H, to);
            // When copying, the reduction is set on the target, not on the source.
            target.MonoReduction = 0;
            target.ConvertCopyFrom(source.get());
            // Checked against the reference and not the source, so damage done to the source by
            // the copy can't hide an error. The loop below then looks for such damage.
            ExpectConverted(*reference, target, "copy");
            ASSERT_EQ(source->PixelFormat(), from);
            for (int y = 0; y < H; ++y)
                EXPECT_EQ(std::memcmp(source->GetScanline(y), reference->GetScanline(y),
                                      size_t(W * source->BitCount() / 8)),
                          0);
        }
}

TEST(PixelFormatConversionTest, GrayWeightsAreReadAtEachCall) {
    auto b = MakeSource(ie24RGB);
    // With the weights in force at the start this pixel gives 117; with 30, 59 and 11 it gives
    // 12450 / 100 = 124, so the two calls can't be confused.
    reinterpret_cast<TIERGBPixel*>(b->GetScanline(0))[0] = {50, 100, 200}; // R 200, G 100, B 50
    auto copy = MakeSource(ie24RGB);
    reinterpret_cast<TIERGBPixel*>(copy->GetScanline(0))[0] = {50, 100, 200};
    b->ConvertPixelFormat(ie8g);
    EXPECT_EQ(b->GetScanline(0)[0], 117);
    IEGrayWeightRed = 30;
    IEGrayWeightGreen = 59;
    IEGrayWeightBlue = 11;
    copy->ConvertPixelFormat(ie8g);
    // The weights are shared by the whole process, so they are reset before the check, whose
    // expected value uses literal numbers and no longer needs them.
    IEDefsUnitInit();
    EXPECT_EQ(copy->GetScanline(0)[0], (200 * 30 + 100 * 59 + 50 * 11) / 100);
}

TEST(PixelFormatConversionTest, ExactRoundTrips) {
    // Widening multiplies by 257 and narrowing takes the high byte, which undoes it: 200 becomes
    // 51400, and 51400 >> 8 is 200 again.
    const std::vector<std::vector<TIEPixelFormat>> trips{{ie8g, ie16g, ie8g},
                                                         {ie24RGB, ieRGB48, ie32RGB, ie24RGB},
                                                         {ie24RGB, ie32RGB, ieRGB48, ie24RGB}};
    for (const auto& trip : trips) {
        auto b = MakeSource(trip.front());
        const auto reference = MakeSource(trip.front());
        for (size_t i = 1; i < trip.size(); ++i)
            ASSERT_TRUE(b->ConvertPixelFormat(trip[i]));
        for (int y = 0; y < H; ++y)
            EXPECT_EQ(std::memcmp(b->GetScanline(y), reference->GetScanline(y),
                                  size_t(W * b->BitCount() / 8)),
                      0);
    }
}

TEST(PixelFormatConversionTest, OrderedDitherLevels) {
    // 16-bit 40000 gives level 39: white where the matrix holds less than 39.
    TIEBitmap b(16, 8, ie16g);
    // The level comes from the high byte: 40000 >> 8 is 156 and 156 >> 2 is 39. The width of 16
    // covers two matrix tiles, so the second byte of a row is checked as well.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            b.WritePixel16(x, y, 40000);
    b.MonoReduction = 0;
    b.ConvertPixelFormat(ie1g);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ((b.GetScanline(y)[x >> 3] >> (7 - (x & 7))) & 1,
                      IEBayerMatrix[size_t(x & 7)][size_t(y & 7)] < 39);
    // A white tile stays white (no black dot at the matrix's 63).
    TIEBitmap white(8, 8, ie8g);
    white.Fill(255);
    white.MonoReduction = 0;
    white.ConvertPixelFormat(ie1g);
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(white.GetScanline(y)[0], 0xFF);
}

TEST(PixelFormatConversionTest, ThresholdReductionUsesTheAverageLuma) {
    for (uint8_t reduction : {1, 2}) { // any value but 0 means threshold
        TIEBitmap b(4, 1, ie8g);
        const uint8_t levels[4] = {10, 20, 200, 250}; // average 120
        std::memcpy(b.GetScanline(0), levels, 4);
        b.MonoReduction = reduction;
        b.ConvertPixelFormat(ie1g);
        // 200 and 250 lie above the average and set the third and fourth bit, 0011. The mask drops
        // the low four bits, which belong to no pixel in an image 4 wide.
        EXPECT_EQ(b.GetScanline(0)[0] & 0xF0, 0x30) << int(reduction);
    }
}

TEST(PixelFormatConversionTest, FloatsAreClampedBeforeIntegerRules) {
    TIEBitmap b(3, 1, ie32f);
    b.WritePixel32f(0, 0, 1.5f);
    b.WritePixel32f(1, 0, std::numeric_limits<float>::quiet_NaN());
    b.WritePixel32f(2, 0, -3.0f);
    b.ConvertPixelFormat(ie8g);
    EXPECT_EQ(b.GetScanline(0)[0], 255);
    EXPECT_EQ(b.GetScanline(0)[1], 0);
    EXPECT_EQ(b.GetScanline(0)[2], 0);
}

TEST(PixelFormatConversionTest, SettingsAndAlphaSurviveInPlace) {
    TIEBitmap b(5, 3, ie24RGB);
    b.Fill(0x336699);
    b.MonoReduction = 0;
    b.UsedPaletteEntries = 16;
    // 0.25 and 0.75 are exact in binary, so the equality checks further down need no tolerance.
    b.DisplayLow = 0.25;
    b.DisplayHigh = 0.75;
    b.Contrast = 7;
    b.ChannelShifts = {1, 2, 3, 4};
    b.ChannelShiftsOn = true;
    b.EnsureAlphaChannel()->Fill(77);
    ASSERT_TRUE(b.ConvertPixelFormat(ie8p));
    EXPECT_EQ(b.Width(), 5);
    EXPECT_EQ(b.Height(), 3);
    EXPECT_EQ(b.MonoReduction, 0);
    EXPECT_EQ(b.UsedPaletteEntries, 16);
    EXPECT_EQ(b.DisplayLow, 0.25);
    EXPECT_EQ(b.DisplayHigh, 0.75);
    EXPECT_EQ(b.Contrast, 7);
    EXPECT_TRUE(b.ChannelShiftsOn);
    ASSERT_TRUE(b.HasAlphaChannel());
    // The last pixel of the 5 by 3 image, so the whole alpha channel has to have come through and
    // not just its start.
    EXPECT_EQ(b.ReadAlpha(4, 2), 77);
    EXPECT_EQ(b.GetPaletteColor(b.GetScanline(0)[0]),
              (TIERGBPixel{0x33, 0x66, 0x99})); // TColor 0x336699: red 0x99

    // ConvertCopyFrom copies the alpha and leaves the source's.
    TIEBitmap copy(5, 3, ie24RGB);
    copy.ConvertCopyFrom(&b);
    EXPECT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(copy.ReadAlpha(0, 0), 77);
}

TEST(PixelFormatConversionTest, FailedAllocationKeepsTheImage) {
    TIEBitmap b(64, 64, ie8g);
    b.Fill(42);
    // Neither memory nor a temporary file can be had.
    IEBitmapAllocationRefused = [](int64_t) { return true; };
    IETempDirectory = "/nonexistent/folder";
    const bool converted = b.ConvertPixelFormat(ie24RGB);
    // The result is held in a variable so that both globals are restored before any check runs.
    IEBitmapAllocationRefused = nullptr;
    IETempDirectory.clear();
    EXPECT_FALSE(converted);
    EXPECT_EQ(b.PixelFormat(), ie8g);
    EXPECT_EQ(b.Width(), 64);
    EXPECT_EQ(b.ReadPixel8(63, 63), 42);
}

TEST(PixelFormatConversionTest, ChangePixelFormatToTheSameFormatDoesNothing) {
    auto b = MakeSource(ie8p);
    const TIERGBPixel entry = b->GetPaletteColor(3);
    b->ChangePixelFormat(ie8p);
    EXPECT_EQ(b->GetPaletteColor(3), entry);
    TIEBitmap target(W, H, ie8g);
    target.Fill(9);
    auto same = MakeSource(ie8g);
    target.ConvertCopyFrom(same.get());
    // The source's first pixel is 0, so a 9 here shows that nothing was copied between equal
    // formats.
    EXPECT_EQ(target.ReadPixel8(0, 0), 9);
}

TEST(PixelFormatConversionTest, PlatformBitmapStorage) {
    // 1 bit to 24 bits expands the platform bitmap directly.
    auto bits = MakeSource(ie1g);
    bits->ChangeLocation(ieTBitmap);
    ASSERT_EQ(bits->Location(), ieTBitmap);
    ASSERT_TRUE(bits->ConvertPixelFormat(ie24RGB));
    EXPECT_EQ(bits->GetVclBitmap()->PixelFormat(), platform::pf24bit);
    const auto reference = MakeSource(ie1g);
    for (int x = 0; x < W; ++x)
        EXPECT_EQ(bits->ReadPixelAsRGB(x, 1), reference->ReadPixelAsRGB(x, 1));

    // Other pairs go through memory; 16-bit gray becomes 8-bit gray.
    auto colors = MakeSource(ie24RGB);
    colors->ChangeLocation(ieTBitmap);
    ASSERT_TRUE(colors->ConvertPixelFormat(ie16g));
    // The request was for ie16g and the call succeeds, so callers have to read the format back
    // instead of relying on the one they asked for.
    EXPECT_EQ(colors->PixelFormat(), ie8g);
    EXPECT_EQ(colors->ReadPixel8(8 % W, 1), Gray(Colors[8]));

    // Formats the platform bitmap cannot hold are refused, the image unchanged.
    auto kept = MakeSource(ie24RGB);
    kept->ChangeLocation(ieTBitmap);
    // The same image goes through all four refusals, so each one has to leave it intact for the
    // next.
    for (TIEPixelFormat refused : {ie32f, ieCMYK, ieRGB48, ieCIELab}) {
        EXPECT_FALSE(kept->ConvertPixelFormat(refused));
        EXPECT_EQ(kept->PixelFormat(), ie24RGB);
    }
    EXPECT_EQ(kept->ReadPixelAsRGB(3, 0), Colors[3]);

    // ConvertCopyFrom into a platform bitmap does nothing.
    TIEBitmap target(W, H, ie24RGB);
    target.ChangeLocation(ieTBitmap);
    // Black is the marker: the gray source holds 255 at (1, 0), so a copy would show up there as
    // white.
    target.Fill(0);
    auto gray = MakeSource(ie8g);
    target.ConvertCopyFrom(gray.get());
    EXPECT_EQ(target.ReadPixelAsRGB(1, 0), (TIERGBPixel{0, 0, 0}));
}
