/*
 * Checks how an image's colours are reduced to a palette, through TIEQuantizer and through the two
 * algorithms beneath it called directly. A quantizer fills the caller's palette on construction
 * and afterwards maps colours to indexes with RGBIndex. The tests cover exact palettes, gray
 * ramps, palettes taken over from indexed images and the choice of method, then bound the average
 * error of the variance split and the neural net. The method setting is a global, so the test that
 * changes it restores it through a scope object.
 */
#include "imaging/core/iebitmap.h"
#include "imaging/core/neurquant.h"
#include "imaging/core/stdquant.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

using namespace imaging;

namespace {

// An ie24RGB image whose pixel i is Colors(i).
template <typename F> std::unique_ptr<TIEBitmap> Image(int width, int height, F color) {
    auto b = std::make_unique<TIEBitmap>(width, height, ie24RGB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b->WritePixel24(x, y, color(x, y));
    return b;
}

TIERGBPixel Smooth(int x, int y) {
    // The divisors fit an image of 100 by 80: x ends at 99, y at 79 and x + y at 178, so each
    // channel runs from 0 to 255. All 8000 pixels differ in colour, far too many for an exact
    // palette.
    return {uint8_t(x * 255 / 99), uint8_t(y * 255 / 79), uint8_t((x + y) * 255 / 178)};
}

// Saves the global on construction and restores it on destruction, so it is put back even when a
// failed ASSERT leaves the test early.
struct MethodScope {
    int32_t saved = IEQuantizerMethod;
    ~MethodScope() { IEQuantizerMethod = saved; }
};

} // namespace

TEST(QuantizerTest, ExactPaletteInFirstSeenOrderUntilOneColourTooMany) {
    const TIERGBPixel colors[4] = {{1, 2, 3}, {200, 0, 0}, {0, 90, 0}, {5, 5, 250}};
    // The first row already shows the four colours in array order, which fixes the expected
    // indexes 0 to 3.
    auto b = Image(4, 2, [&](int x, int y) { return colors[(x + y) % 4]; });
    std::array<TIERGBPixel, 256> palette{};
    TIEQuantizer exact(*b, palette, 255, 4);
    EXPECT_TRUE(exact.HasExactPalette());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(palette[size_t(i)], colors[i]);
        EXPECT_EQ(exact.RGBIndex(colors[i]), i);
    }
    // An exact palette has no nearest match: a colour that isn't in the image gives -1.
    EXPECT_EQ(exact.RGBIndex({9, 9, 9}), -1);

    TIEQuantizer tooMany(*b, palette, 255, 3);
    EXPECT_FALSE(tooMany.HasExactPalette());
    EXPECT_EQ(tooMany.Method(), 1); // below 128 colours: the variance split
}

// The kept indexes equal RGBIndex for every pixel: runs of every length, neighbours that differ
// in one channel only, and runs that go on across a row end.
TEST(QuantizerTest, KeptIndexesEqualEachPixelsIndex) {
    const auto color = [](int x, int y) {
        // Runs are 1, 5, 9, 13 or 17 pixels long depending on the row. The colours vary one
        // channel over 0 to 6 and keep the others at 1, which makes 19 distinct ones, well within
        // the limit of 256.
        const int run = (x + 3 * y) / (1 + (y % 5) * 4);
        const uint8_t c = uint8_t(run % 7);
        switch (run % 3) {
        case 0:
            return TIERGBPixel{c, 1, 1};
        case 1:
            return TIERGBPixel{1, c, 1};
        default:
            return TIERGBPixel{1, 1, c};
        }
    };
    const int width = 37, height = 9;
    auto b = Image(width, height, color);
    std::array<TIERGBPixel, 256> palette{};
    TIEQuantizer kept(*b, palette, 255, 256, true);
    ASSERT_TRUE(kept.HasExactPalette());
    ASSERT_NE(kept.ExactIndexes(), nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(kept.ExactIndexes()[y * width + x], kept.RGBIndex(color(x, y)))
                << x << ", " << y;

    // The indexes exist only when they are asked for and the palette is exact; 19 colours don't
    // fit a limit of 3.
    EXPECT_EQ(TIEQuantizer(*b, palette, 255, 256).ExactIndexes(), nullptr);
    EXPECT_EQ(TIEQuantizer(*b, palette, 255, 3, true).ExactIndexes(), nullptr);
}

TEST(QuantizerTest, GrayImagesTakeTheRampAndOwnPalettesStay) {
    auto gray = Image(8, 8, [](int x, int y) {
        const auto v = uint8_t(x * 30 + y);
        return TIERGBPixel{v, v, v};
    });
    std::array<TIERGBPixel, 256> palette{};
    // The image has 64 different grays, more than the 16 entries allowed, so the result is an even
    // ramp in steps of 16.
    TIEQuantizer ramp(*gray, palette, 255, 16);
    EXPECT_TRUE(ramp.IsGray());
    EXPECT_EQ(palette[1], (TIERGBPixel{16, 16, 16}));
    EXPECT_EQ(ramp.RGBIndex({10, 10, 200}), 12); // only red counts: 200 * 16 / 256

    TIEBitmap indexed(2, 2, ie8p);
    for (int i = 0; i < 256; ++i)
        indexed.Palette()[i] = {uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i)};
    // Clears the ramp left by the previous quantizer, so the values checked next can only come
    // from the indexed image.
    palette.fill({});
    TIEQuantizer own(indexed, palette, 255, 256);
    EXPECT_EQ(palette[0], (TIERGBPixel{255, 255, 255}));
    // The palette runs downwards, so 250 sits at entry 255 - 250 = 5.
    EXPECT_EQ(own.RGBIndex({250, 250, 250}), 5);

    TIEBitmap colour32(2, 2, ie32RGB);
    colour32.Fill(0x0000FF);
    TIEQuantizer none(colour32, palette, 255, 16);
    EXPECT_EQ(none.RGBIndex({0, 0, 255}), 0);
}

TEST(QuantizerTest, AutomaticMethodByColourCount) {
    MethodScope scope;
    IEQuantizerMethod = -1;
    auto b = Image(100, 80, Smooth);
    std::array<TIERGBPixel, 256> palette{};
    // With -1 the number of colours decides, and the switch lies between 127 and 128. A set value
    // overrides that: 1 holds even for 200 colours, and 7 gives method 0 for 20, where the
    // automatic choice would be 1.
    EXPECT_EQ(TIEQuantizer(*b, palette, 255, 127).Method(), 1);
    EXPECT_EQ(TIEQuantizer(*b, palette, 255, 128).Method(), 0);
    IEQuantizerMethod = 1;
    EXPECT_EQ(TIEQuantizer(*b, palette, 255, 200).Method(), 1);
    IEQuantizerMethod = 7;
    EXPECT_EQ(TIEQuantizer(*b, palette, 255, 20).Method(), 0);
}

TEST(QuantizerTest, VarianceSplit) {
    auto b = Image(100, 80, Smooth);
    std::array<TIERGBPixel, 256> palette{};
    // One box: the mean cell of the whole image.
    const auto one = IEStdQuantCreate(*b, palette, 0, 1);
    EXPECT_EQ(IEStdQuantBoxCount(*one), 1);
    EXPECT_NEAR(palette[0].r, 128, 8);
    EXPECT_NEAR(palette[0].g, 128, 8);
    EXPECT_EQ(IEStdQuantIndex(*one, {0, 0, 0}), 0);

    const auto many = IEStdQuantCreate(*b, palette, 0, 64);
    EXPECT_EQ(IEStdQuantBoxCount(*many), 64);
    // Remainders of bytes can't be negative, so a sum of 0 means that each channel is a multiple
    // of 8.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(palette[size_t(i)].r % 8 + palette[size_t(i)].g % 8 + palette[size_t(i)].b % 8,
                  0);
    // Every pixel lands in a box whose colour is near it.
    double error = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
            const TIERGBPixel c = Smooth(x, y);
            const TIERGBPixel p = palette[size_t(IEStdQuantIndex(*many, c))];
            error += std::abs(c.r - p.r) + std::abs(c.g - p.g) + std::abs(c.b - p.b);
        }
    // The error adds up three channels over 100 * 80 = 8000 pixels, so the limit of 30 is about 10
    // per channel.
    EXPECT_LT(error / 8000, 30);

    // Fewer occupied cells than boxes asked for: it stops early.
    auto twoCells = Image(4, 4, [](int x, int) {
        return x < 2 ? TIERGBPixel{0, 0, 0} : TIERGBPixel{255, 255, 255};
    });
    const auto few = IEStdQuantCreate(*twoCells, palette, 0, 16);
    EXPECT_EQ(IEStdQuantBoxCount(*few), 2);
}

TEST(QuantizerTest, NeuralNet) {
    EXPECT_EQ(IENeuQuantSampleFactor(1999), 1);
    EXPECT_EQ(IENeuQuantSampleFactor(2000), 2);
    EXPECT_EQ(IENeuQuantSampleFactor(12000000), 30);

    auto b = Image(100, 80, Smooth);
    for (int n : {4, 256}) { // 4: no neighbour updates at all
        std::array<TIERGBPixel, 256> palette{};
        const auto state = IENeuQuantCreate(*b, palette, 0, n, -1);
        double error = 0;
        std::set<int> used;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 100; ++x) {
                const TIERGBPixel c = Smooth(x, y);
                const int index = IENeuQuantIndex(*state, c);
                // Asserted before the index is used, since a value out of range would read past
                // the palette.
                ASSERT_GE(index, 0);
                ASSERT_LT(index, n);
                used.insert(index);
                const TIERGBPixel p = palette[size_t(index)];
                error += std::abs(c.r - p.r) + std::abs(c.g - p.g) + std::abs(c.b - p.b);
            }
        // Four colours can only cover the gradient coarsely, hence the loose limit. The count of
        // used entries catches a net that sends most pixels to a few of them: at least 3 of 4, or
        // 129 of 256, must occur.
        EXPECT_LT(error / 8000, n == 4 ? 200 : 20) << n;
        EXPECT_GT(used.size(), size_t(n / 2)) << n;
    }
}
