// The combine operations, the HSL pair and the CMYK formulas; multiply is also checked against
// Pillow's ImageChops.multiply run by Debian's Python.
#include "imaging/core/iebitmap_color.h"
#include "imaging/core/iebitmap_combine.h"
#include "imaging/core/ielibrary.h"

#include "imaging/support/PeerProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace imaging {
namespace {

// Feeds gray pixels through the combine, so one byte in and one byte out describe the operation.
// This fits only codes that treat the channels alike, which the check on equal channels confirms.
// The check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
uint8_t CombineChannel(uint8_t s, uint8_t d, uint8_t operation) {
    TIERGBPixel dest{d, d, d};
    IECombineRGB(TIERGBPixel{s, s, s}, dest, operation);
    EXPECT_TRUE(dest.b == dest.g && dest.g == dest.r) << int(operation);
    return dest.r;
}

TEST(Combine, ChannelOperations) {
    IEUtilsUnitInit(); // the cosine ramp of operation 29
    // Source comes before destination, and the order matters: code 14 gives 156 for (200, 100) but
    // 189 for (100, 200), and code 15 gives the reverse. Sums are capped, as in code 1, where 300
    // becomes 255. Codes 38 and 255 leave the destination as it was.
    const struct {
        uint8_t code, s, d, result;
    } cases[] = {
        {0, 200, 100, 200},  {1, 200, 100, 255},  {2, 100, 200, 100},  {3, 200, 100, 0},
        {3, 0, 100, 100},    {4, 200, 100, 78},   {4, 255, 255, 255},  {4, 200, 200, 157},
        {4, 0, 255, 0},      {5, 200, 100, 236},  {6, 200, 100, 64},   {7, 200, 100, 172},
        {8, 200, 100, 200},  {9, 200, 100, 100},  {10, 200, 100, 150}, {11, 200, 100, 222},
        {12, 200, 100, 210}, {13, 200, 100, 144}, {13, 255, 255, 2},   {14, 200, 100, 156},
        {14, 100, 200, 189}, {15, 200, 100, 189}, {15, 100, 200, 156}, {16, 200, 100, 133},
        {17, 200, 100, 134}, {18, 200, 100, 255}, {18, 255, 10, 255},  {18, 0, 100, 100},
        {18, 0, 255, 255},   {19, 200, 100, 57},  {19, 0, 100, 0},     {20, 200, 100, 255},
        {20, 10, 255, 255},  {21, 200, 100, 115}, {21, 100, 0, 0},     {22, 200, 100, 185},
        {22, 100, 50, 41},   {23, 200, 100, 156}, {23, 50, 100, 41},   {24, 200, 100, 181},
        {24, 255, 3, 255},   {25, 200, 100, 255}, {26, 200, 100, 135}, {26, 0, 100, 0},
        {27, 200, 100, 225}, {27, 100, 0, 0},     {28, 200, 100, 44},  {28, 10, 20, 0},
        {29, 0, 0, 0},       {29, 255, 255, 255}, {30, 200, 100, 244}, {30, 10, 20, 0},
        {38, 200, 100, 100}, {255, 1, 2, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CombineChannel(c.s, c.d, c.code), c.result)
            << "code " << int(c.code) << " s " << int(c.s) << " d " << int(c.d);
}

TEST(Combine, MultiplyIsTheRoundedProduct) {
    // Every source level meets every fifth destination level, both 0 and 255 included. Rounding to
    // nearest matters: 200 * 200 / 255 is 156.86 and must give 157.
    for (int s = 0; s < 256; ++s)
        for (int d = 0; d < 256; d += 5)
            ASSERT_EQ(CombineChannel(uint8_t(s), uint8_t(d), 4),
                      int(std::floor(s * d / 255.0 + 0.5)))
                << s << " " << d;
}

TEST(Combine, PixelOperations) {
    const TIERGBPixel source{10, 20, 250}; // red-ish: blue 10, green 20, red 250
    const TIERGBPixel dest{200, 100, 50};
    // Each of these codes takes a single channel from the source, red for 31, green for 32 and
    // blue for 33, and keeps the destination's other two.
    const struct {
        uint8_t code;
        TIERGBPixel result;
    } cases[] = {
        {31, {200, 100, 250}},
        {32, {200, 20, 50}},
        {33, {10, 100, 50}},
    };
    for (const auto& c : cases) {
        TIERGBPixel d = dest;
        IECombineRGB(source, d, c.code);
        EXPECT_EQ(d, c.result) << int(c.code);
    }
    // Hue of the source with the destination's saturation and lightness, and so on.
    double sh, ss, sl, dh, ds, dl;
    // The expected colours come from the library's own HSL pair, so this part checks which pixel
    // supplies which component; the conversion itself is tested in HSLPair.
    IERGB2HSL(source, sh, ss, sl);
    IERGB2HSL(dest, dh, ds, dl);
    const struct {
        uint8_t code;
        TIERGBPixel result;
    } hsl[] = {
        {34, IEHSL2RGB(sh, ds, dl)},
        {35, IEHSL2RGB(dh, ss, dl)},
        {36, IEHSL2RGB(sh, ss, dl)},
        {37, IEHSL2RGB(sh, ds, sl)},
    };
    for (const auto& c : hsl) {
        TIERGBPixel d = dest;
        IECombineRGB(source, d, c.code);
        EXPECT_EQ(d, c.result) << int(c.code);
    }
    TIERGBPixel d = dest;
    IECombineRGB(source, d, 36); // the source's colour at the destination's lightness
    // This check does not lean on the conversion functions: the destination is mostly blue, yet
    // red must lead after taking the source's hue and saturation.
    EXPECT_GT(d.r, d.g);
    EXPECT_GT(d.r, d.b);
}

TEST(Combine, RowMatchesSinglePixels) {
    // A fixed seed repeats the same pixels on every run, and the braces below evaluate their draws
    // from left to right, so each channel gets the same draw too.
    std::mt19937 random(7);
    // 33 pixels are 99 bytes, which do not divide into blocks of 4, 8 or 16, so a row loop working
    // in blocks would have to handle a remainder.
    std::vector<TIERGBPixel> source(33), dest(33);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = TIERGBPixel{uint8_t(random()), uint8_t(random()), uint8_t(random())};
        dest[i] = TIERGBPixel{uint8_t(random()), uint8_t(random()), uint8_t(random())};
    }
    for (int code = 0; code <= 38; ++code) {
        // The combine overwrites its destination, so each code needs a fresh copy.
        std::vector<TIERGBPixel> row = dest;
        IECombineRGBRow(source.data(), row.data(), int32_t(row.size()), uint8_t(code));
        for (size_t i = 0; i < row.size(); ++i) {
            TIERGBPixel single = dest[i];
            IECombineRGB(source[i], single, uint8_t(code));
            ASSERT_EQ(row[i], single) << code << " " << i;
        }
    }
}

TEST(Combine, MultiplyWithinOneOfPillow) {
    std::vector<uint8_t> a(3 * 4096), b(3 * 4096);
    std::mt19937 random(11);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = uint8_t(random());
        b[i] = uint8_t(random());
    }
    // Forces one product where rounding and truncation differ, 156.86, so the two checks on the
    // first byte hold whatever the random data.
    a[0] = b[0] = 200;
    QByteArray input(reinterpret_cast<const char*>(a.data()), int(a.size()));
    // Both images travel as one block, the second right after the first; the script splits it in
    // the middle.
    input.append(reinterpret_cast<const char*>(b.data()), int(b.size()));
    const QByteArray output =
        test::RunPeer("/usr/bin/python3",
                      {"-c", "import sys\nfrom PIL import Image, ImageChops\n"
                             "data = sys.stdin.buffer.read()\nn = len(data) // 2\n"
                             "a = Image.frombytes('RGB', (n // 3, 1), data[:n])\n"
                             "b = Image.frombytes('RGB', (n // 3, 1), data[n:])\n"
                             "sys.stdout.buffer.write(ImageChops.multiply(a, b).tobytes())\n"},
                      input);
    // Has to stop the test on a short answer, since the loop below indexes the output by the size
    // of the input.
    ASSERT_EQ(size_t(output.size()), a.size());
    // Starts as a copy of b because the row combine reads its second operand from the destination
    // and writes the result there.
    std::vector<uint8_t> ours = b;
    // Pillow reads the bytes as RGB and the pixel type as blue first, which makes no difference
    // here: multiply treats each byte alike.
    IECombineRGBRow(reinterpret_cast<const TIERGBPixel*>(a.data()),
                    reinterpret_cast<TIERGBPixel*>(ours.data()), 4096, 4);
    EXPECT_EQ(uint8_t(output[0]), 156); // Pillow truncates
    EXPECT_EQ(ours[0], 157);
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_LE(std::abs(int(ours[i]) - int(uint8_t(output[int(i)]))), 1) << i;
}

TEST(Color, HSLPair) {
    double h, s, l;
    IERGB2HSL(TIERGBPixel{0, 0, 255}, h, s, l); // red
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(l, 0.5);
    IERGB2HSL(TIERGBPixel{255, 0, 0}, h, s, l); // blue
    // Hue runs over 0 to 1 for the full circle, so blue at 240 degrees is 2/3.
    EXPECT_DOUBLE_EQ(h, 2.0 / 3);
    IERGB2HSL(TIERGBPixel{128, 128, 128}, h, s, l);
    // A gray has no hue of its own; 0 is the value reported for it.
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    EXPECT_DOUBLE_EQ(l, 128.0 / 255);
    EXPECT_EQ(IEHSL2RGB(0, 1, 0.5), (TIERGBPixel{0, 0, 255}));
    // Hue wraps by whole turns rather than being clamped like saturation and lightness.
    EXPECT_EQ(IEHSL2RGB(1.25, 1, 0.5), IEHSL2RGB(0.25, 1, 0.5));
    EXPECT_EQ(IEHSL2RGB(0.3, 2, -1), (TIERGBPixel{0, 0, 0})); // clamped
    EXPECT_EQ(IEHSLValue(-0.5, 1, 0), IEHSLValue(0.5, 1, 0));
    // Round trip of every 17th colour.
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 17) {
                // Steps of 17 reach 255 exactly, giving 16 levels a channel and 4096 colours, with
                // black, white and the grays among them.
                const TIERGBPixel p{uint8_t(b), uint8_t(g), uint8_t(r)};
                IERGB2HSL(p, h, s, l);
                ASSERT_EQ(IEHSL2RGB(h, s, l), p) << r << " " << g << " " << b;
            }
}

TEST(Color, CMYKFormulas) {
    // Cyan is the lowest byte and black the highest.
    const auto cmyk = [](uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
        return uint32_t(c) | uint32_t(m) << 8 | uint32_t(y) << 16 | uint32_t(k) << 24;
    };
    TIERGBPixel rgb;
    // 255 stands for no ink: all four at 255 give white, cyan at 0 removes red, and black at 0
    // gives black whatever the others hold.
    IECMYKToRGB(cmyk(255, 255, 255, 255), rgb);
    EXPECT_EQ(rgb, (TIERGBPixel{255, 255, 255}));
    IECMYKToRGB(cmyk(0, 255, 255, 255), rgb);
    EXPECT_EQ(rgb, (TIERGBPixel{255, 255, 0}));
    IECMYKToRGB(cmyk(200, 100, 50, 0), rgb);
    EXPECT_EQ(rgb, (TIERGBPixel{0, 0, 0}));
    // Black comes back with a key of 1, not 0.
    EXPECT_EQ(IERGBToCMYK(TIERGBPixel{0, 0, 0}), cmyk(0, 0, 0, 1));
    // The key equals the largest channel, red at 255; red goes to cyan, green to magenta and blue
    // to yellow.
    EXPECT_EQ(IERGBToCMYK(TIERGBPixel{0, 128, 255}), cmyk(255, 128, 0, 255));
    IECMYKToRGB(IERGBToCMYK(TIERGBPixel{30, 60, 90}), rgb);
    // The inks are whole bytes, so the way there and back may shift a channel by one.
    EXPECT_NEAR(rgb.r, 90, 1);
    EXPECT_NEAR(rgb.b, 30, 1);
}

} // namespace
} // namespace imaging
