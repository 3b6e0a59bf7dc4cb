/*
 * Checks the colour routines: nearest palette entry, row depth conversion, channel reordering,
 * histogram matching, quantizing and rectangle fills. Image builds a 24-bit bitmap from a function
 * of the coordinates, so a test can call the same function again to know what an untouched pixel
 * must hold. Pixels are written blue, green, red throughout. Several tests also collect the
 * progress values, and formats a routine does not handle are expected to come back unchanged.
 */
#include "imaging/core/iebitmap.h"
#include "imaging/core/neurquant.h"
#include "imaging/core/zazodedproc_routines_color.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <vector>

using namespace imaging;

namespace {

template <typename F> std::unique_ptr<TIEBitmap> Image(int width, int height, F color) {
    auto b = std::make_unique<TIEBitmap>(width, height, ie24RGB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b->WritePixel24(x, y, color(x, y));
    return b;
}

// The casts wrap modulo 256: at (39, 29) blue is 302 and is stored as 46. The 6 by 4 image stays
// below that limit.
TIERGBPixel Ramp(int x, int y) {
    return {uint8_t(x * 7 + y), uint8_t(x * 3 + 5 * y), uint8_t(200 - x - y)};
}

} // namespace

TEST(FindNearestColorTest, SmallestManhattanDistanceFirstOnTiesZeroWhenEmpty) {
    const std::vector<TIERGBPixel> palette{{0, 0, 0}, {10, 10, 10}, {20, 0, 0}, {0, 0, 20}};
    EXPECT_EQ(IEFindNearestColor(palette, {9, 11, 10}), 1);
    // The distances to the four entries are 23, 11, 39 and 19, so entry 1 wins although entry 3
    // matches blue and red fairly well.
    EXPECT_EQ(IEFindNearestColor(palette, {2, 9, 12}), 1);
    EXPECT_EQ(IEFindNearestColor(palette, {10, 0, 0}), 0); // 10 to 0 and to 2: the lower wins
    EXPECT_EQ(IEFindNearestColor({}, {1, 2, 3}), 0);
}

TEST(ConvertRowDepthTest, TableOfConversions) {
    const std::vector<TIERGBPixel> palette{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    struct Case {
        // Count is in pixels, while result is the length in bytes of the converted row: 3 pixels
        // at 4 bits take 2 bytes.
        uint16_t from, to, count;
        std::vector<uint8_t> source, before, expected;
        int32_t result;
    };
    const std::vector<Case> cases{
        {1, 1, 10, {0xA5, 0xC0}, {0, 0}, {0xA5, 0xC0}, 2},
        // 1 to 4: zeroed, then ORed (the 0xFF already there must not survive).
        {1, 4, 3, {0xA0}, {0xFF, 0xFF}, {0x10, 0x10}, 2},
        {1, 8, 3, {0xA0}, {9, 9, 9}, {1, 0, 1}, 3},
        {1, 24, 2, {0x80}, std::vector<uint8_t>(6, 0), {4, 5, 6, 1, 2, 3}, 6},
        {4, 4, 3, {0x12, 0x30}, {0, 0}, {0x12, 0x30}, 2},
        {4, 8, 3, {0x12, 0x30}, {0, 0, 0}, {1, 2, 3}, 3},
        // 4 to 24: index 3 lies past the 3-entry palette and gives black.
        {4, 24, 2, {0x23}, std::vector<uint8_t>(6, 0xEE), {7, 8, 9, 0, 0, 0}, 6},
        // 8 to 1 with Count 10: two bytes, the last 6 bits of the second cleared.
        {8, 1, 10, {1, 0, 1, 0, 1, 0, 1, 0, 1, 1}, {0xFF, 0xFF}, {0xAA, 0xC0}, 2},
        {8, 8, 2, {7, 9}, {0, 0}, {7, 9}, 2},
        {8, 24, 1, {2}, {0, 0, 0}, {7, 8, 9}, 3},
        {24, 24, 1, {1, 2, 3}, {0, 0, 0}, {1, 2, 3}, 3},
        {32, 24, 2, {1, 2, 3, 4, 5, 6, 7, 8}, std::vector<uint8_t>(6, 0), {1, 2, 3, 5, 6, 7}, 6},
        // Unlisted pairs leave Dest unchanged but still answer the destination length.
        {4, 1, 8, {0x11, 0x11, 0x11, 0x11}, {0x5A}, {0x5A}, 1},
        {16, 24, 1, {1, 2}, {9, 9, 9}, {9, 9, 9}, 3},
        {8, 16, 4, {1, 2, 3, 4}, {9}, {9}, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> dest = c.before;
        // No quantizer is passed here; the conversions from 24 to 8 and 4 bits get one in the next
        // test.
        const int32_t result = IEConvertRowDepth(c.source.data(), dest.data(), c.from, c.to,
                                                 c.count, palette, nullptr);
        EXPECT_EQ(result, c.result) << c.from << " to " << c.to;
        EXPECT_EQ(dest, c.expected) << c.from << " to " << c.to;
    }
}

TEST(ConvertRowDepthTest, TwentyFourBitsThroughTheQuantizer) {
    const TIERGBPixel colors[3] = {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}};
    auto image = Image(3, 1, [&](int x, int) { return colors[x]; });
    // Sixteen entries keep every index within 4 bits, so one palette serves both depths. It starts
    // all black, so red and green can be found below only once it has been filled.
    std::array<TIERGBPixel, 16> palette{};
    TIEQuantizer quantizer(*image, palette, 0, 16);
    std::vector<uint8_t> row(9);
    // Copying 9 bytes from 3 pixels relies on TIERGBPixel being three packed bytes.
    std::memcpy(row.data(), colors, 9);
    std::vector<uint8_t> eight(3), four{0xFF, 0xFF};
    EXPECT_EQ(IEConvertRowDepth(row.data(), eight.data(), 24, 8, 3, palette, &quantizer), 3);
    EXPECT_EQ(IEConvertRowDepth(row.data(), four.data(), 24, 4, 3, palette, &quantizer), 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(palette[eight[size_t(i)]], colors[i]);
        // Even pixels sit in the high half of a byte and odd ones in the low half, so pixel 2 is
        // the high half of byte 1.
        EXPECT_EQ((four[size_t(i / 2)] >> (i % 2 ? 0 : 4)) & 15, eight[size_t(i)]);
    }
    // The unused half after the third pixel must be cleared, although the buffer began as 0xFF.
    EXPECT_EQ(four[1] & 15, 0);
}

TEST(ReorderChannelsTest, OrdersFormatsAndProgress) {
    struct Case {
        const char* order;
        bool accepted;
        TIERGBPixel expected; // of the pixel {1, 2, 3}
    };
    // Each letter names the source channel that goes to that byte, counted from blue. For {1, 2,
    // 3}, "GGB" puts green 2 in blue and green, and blue 1 in red. A short string or an unknown
    // letter is refused with the pixels untouched.
    const Case cases[] = {{"RGB", true, {3, 2, 1}}, {"rgb", true, {3, 2, 1}},
                          {"BGR", true, {1, 2, 3}}, {"GGB", true, {2, 2, 1}},
                          {"RG", false, {1, 2, 3}}, {"RXB", false, {1, 2, 3}}};
    for (const Case& c : cases) {
        auto b = Image(3, 4, [](int, int) { return TIERGBPixel{1, 2, 3}; });
        std::vector<int32_t> progress;
        const bool accepted = IEReorderChannels(*b, c.order, nullptr,
                                                [&](void*, int32_t p) { progress.push_back(p); });
        EXPECT_EQ(accepted, c.accepted) << c.order;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(b->ReadPixel24(x, y), c.expected) << c.order;
        if (c.accepted) {
            // Reports come as 100 * y / 4 for the rows y = 0 to 3, so the last one is 75 and not
            // 100.
            EXPECT_EQ(progress, (std::vector<int32_t>{0, 25, 50, 75}));
        }
    }
    TIEBitmap gray(5, 1, ie8g);
    EXPECT_FALSE(IEReorderChannels(gray, "RGB", nullptr, {}));
}

TEST(MatchHistogramTest, SameReferenceKeepsPixelsCloseAndOddFormatsAreLeft) {
    // Every level once per channel: the equalize and inverse steps move a level by at most 1.
    const auto levels = [](int x, int y) {
        // x + 16 * y runs through 0 to 255 once over the 16 by 16 image, and both 255 - v and v ^
        // 0x55 only reorder those values.
        const int v = x + 16 * y;
        return TIERGBPixel{uint8_t(v), uint8_t(255 - v), uint8_t(v ^ 0x55)};
    };
    auto target = Image(16, 16, levels);
    auto reference = Image(16, 16, levels);
    // The reference comes first and the target, which is rewritten, second.
    IEMatchHistogram(*reference, *target);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const TIERGBPixel a = target->ReadPixel24(x, y), b = levels(x, y);
            EXPECT_NEAR(a.r, b.r, 1);
            EXPECT_NEAR(a.g, b.g, 1);
            EXPECT_NEAR(a.b, b.b, 1);
        }
    // A dark target matched to a bright reference becomes bright.
    auto dark = Image(8, 8, [](int x, int) {
        return TIERGBPixel{uint8_t(x), uint8_t(x), uint8_t(x)};
    });
    auto bright = Image(8, 8, [](int x, int) {
        return TIERGBPixel{uint8_t(200 + x), uint8_t(200 + x), uint8_t(200 + x)};
    });
    IEMatchHistogram(*bright, *dark);
    // The reference starts at 200; the limit of 195 leaves some slack for rounding in the level
    // tables.
    EXPECT_GE(dark->ReadPixel24(0, 0).g, 195);
    TIEBitmap gray(4, 4, ie8g);
    gray.Fill(7);
    IEMatchHistogram(*bright, gray);
    EXPECT_EQ(gray.GetScanline(0)[0], 7);
}

TEST(QuantizeBitmapTest, AtMostTheColoursAndTheCallersPalette) {
    auto b = Image(40, 30, Ramp);
    std::array<TIERGBPixel, 8> palette{};
    std::vector<int32_t> progress;
    // Asking for 64 colours with room for 8: the palette bounds the count.
    IEQuantizeBitmap(*b, 64, palette, nullptr, [&](void*, int32_t p) { progress.push_back(p); });
    std::set<uint32_t> seen;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const TIERGBPixel p = b->ReadPixel24(x, y);
            // Packing the three channels into one number lets the set count distinct colours.
            seen.insert(uint32_t(p.r << 16 | p.g << 8 | p.b));
        }
    EXPECT_LE(seen.size(), 8u);
    ASSERT_FALSE(progress.empty());
    // For 30 rows this is 98.36, cut to 98, so the last report stays short of 100.
    EXPECT_EQ(progress.back(), int32_t(100 / 30.5 * 30));
}

TEST(GrayFillRectTest, RectanglesAreCutAndOnlyTheirFormatsChange) {
    auto b = Image(6, 4, Ramp);
    std::vector<int32_t> progress;
    // The rectangle is cut to columns 0 to 3 and rows 1 to 3; its right and bottom edges are
    // exclusive.
    IEGrayRect(*b, -3, 1, 4, 99, nullptr, [&](void*, int32_t p) { progress.push_back(p); });
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const TIERGBPixel o = Ramp(x, y), p = b->ReadPixel24(x, y);
            if (x < 4 && y >= 1) {
                // The weights add up to 100, and the division drops the fraction. Ramp(0, 1) has
                // red 199, green 5 and blue 1: 4542 / 100 gives 45.
                const uint8_t l = uint8_t((o.r * 21 + o.g * 71 + o.b * 8) / 100);
                EXPECT_EQ(p, (TIERGBPixel{l, l, l}));
            } else {
                EXPECT_EQ(p, o);
            }
        }
    EXPECT_EQ(progress.back(), 100); // 3 rows: 3 x 100 / 2.5 would be 120
    // Only the corner pixel (5, 3) lies inside the 6 by 4 image, so its left neighbour must keep
    // its ramp colour.
    IEFillRect(*b, 5, 3, 9, 9, nullptr, {}, {1, 2, 3});
    EXPECT_EQ(b->ReadPixel24(5, 3), (TIERGBPixel{1, 2, 3}));
    EXPECT_EQ(b->ReadPixel24(4, 3), Ramp(4, 3));

    TIEBitmap bits(10, 2, ie1g);
    bits.Fill(1);
    IEFillRect(bits, 2, 0, 9, 1, nullptr, {}, {255, 255, 0}); // cyan: red 0 clears
    // Columns 2 to 8 are cleared: 0xC0 keeps pixels 0 and 1, and 0x7F loses only pixel 8. Row 1 is
    // outside because the bottom edge is exclusive.
    EXPECT_EQ(bits.GetScanline(0)[0], 0xC0);
    EXPECT_EQ(bits.GetScanline(0)[1], 0x7F);
    EXPECT_EQ(bits.GetScanline(1)[0], 0xFF);
    // Red 1 is enough to count as set, so the bits that are already on stay on.
    IEFillRect(bits, 0, 1, 3, 2, nullptr, {}, {0, 0, 1});
    EXPECT_EQ(bits.GetScanline(1)[0], 0xFF);
    TIEBitmap pal(3, 3, ie8p);
    pal.Fill(4);
    // Palette indexes are not colours to gray or fill here, so both calls must leave every index
    // at 4.
    IEGrayRect(pal, 0, 0, 3, 3, nullptr, {});
    IEFillRect(pal, 0, 0, 3, 3, nullptr, {}, {9, 9, 9});
    EXPECT_EQ(pal.GetScanline(1)[1], 4);
}
