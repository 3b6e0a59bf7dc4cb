/*
 * Checks the free functions behind shape drawing on plain numbers and small images, without
 * building a view. The geometry tests compare results with worked coordinates, mostly from tables,
 * and include degenerate input such as zero sizes, infinities and NaN. The last two tests form a
 * chain: IEVExtractPlanes cuts a colour image and an alpha image into one TIEBitmap, and
 * IEVMergeBitmap then blends that bitmap into a destination.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imaging/core/iebitmap.h"
#include "imaging/view/zazodedvect_shapes.h"

using namespace imaging;

TEST(VectShapes, EndShapeTrianglesPointAlongTheLine) {
    const struct {
        TPoint End, Other;
        uint8_t Shape;
        std::array<TPoint, 3> Expected; // tip, then the two base corners
    } cases[] = {
        // Inward: base centred on the end, tip 20 into the line.
        {{0, 0}, {100, 0}, kLineEndInward, {TPoint{20, 0}, {0, 5}, {0, -5}}},
        // Outward: tip on the end, base 20 into the line.
        {{100, 0}, {0, 0}, kLineEndOutward, {TPoint{100, 0}, {80, -5}, {80, 5}}},
        // Vertical lines by the sign of their height.
        {{0, 0}, {0, 50}, kLineEndOutward, {TPoint{0, 0}, {-5, 20}, {5, 20}}},
        {{0, 50}, {0, 0}, kLineEndInward, {TPoint{0, 30}, {5, 50}, {-5, 50}}},
    };
    for (const auto& c : cases) {
        // The 10 is the full base width, so the corners lie 5 to each side of the line, and the 20
        // is the distance from base to tip. Points are compared by index, so the order of the two
        // base corners counts too.
        const auto t = IEVLineEndTriangle(c.End, c.Other, c.Shape, 10, 20);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(t[i].X, c.Expected[i].X) << int(c.Shape) << " point " << i;
            EXPECT_EQ(t[i].Y, c.Expected[i].Y) << int(c.Shape) << " point " << i;
        }
    }
}

TEST(VectShapes, RulerTicksEveryTenthUnitWithLongTicksEveryUnit) {
    // Centimetres at 300 dpi and zoom 100: a millimetre tick every 11.811 pixels.
    const double spacing = 1.0 / (2.54 / 300 * 10);
    const TRect all{-1000, -1000, 1000, 1000};
    const auto ticks = IEVRulerTicks({10, 50}, {410, 50}, spacing, 1, all);
    // 400 pixels / 11.811 = 33.9, so ticks 0 to 33 fit, counting the one on the start point.
    ASSERT_EQ(ticks.size(), 34u);
    EXPECT_NEAR(ticks[10].FootX, 10 + 118.11, 0.001);
    EXPECT_DOUBLE_EQ(ticks[10].EndY - ticks[10].FootY, 12); // below a left-to-right line
    EXPECT_DOUBLE_EQ(ticks[5].EndY - ticks[5].FootY, 8);
    EXPECT_DOUBLE_EQ(ticks[3].EndY - ticks[3].FootY, 6);
    // The fourth argument scales the tick length: 2 turns the 12 of a unit tick into 24. Tick 10
    // lies exactly on the end of the line and is still produced.
    EXPECT_DOUBLE_EQ(IEVRulerTicks({0, 0}, {100, 0}, 10, 2, all)[10].EndY, 24);
    // Only the ticks that can show: a ruler of 2e9 pixels over a 100-pixel clip.
    const auto clipped =
        IEVRulerTicks({-1000000000, 5}, {1000000000, 5}, 1, 1, TRect{0, 0, 100, 10});
    ASSERT_FALSE(clipped.empty());
    // The bounds below leave room for ticks from -13 to 113, at most 127 at spacing 1, where an
    // unclipped ruler would need two billion.
    EXPECT_LT(clipped.size(), 150u);
    EXPECT_GE(clipped.front().FootX, -13);
    EXPECT_LE(clipped.back().FootX, 113);
    // Spacings that would place ticks without end give none.
    for (double bad : {0.5, 0.0, -3.0, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()})
        EXPECT_TRUE(IEVRulerTicks({0, 0}, {100, 0}, bad, 1, all).empty()) << bad;
}

TEST(VectShapes, TextOffsetsByAlignmentAndEscapement) {
    // Without rotation y is (60 - 20) / 2 = 20, and x is 0, 100 - 40 = 60 or (100 - 40) / 2 = 30.
    // A pen that is not clear insets the two side alignments by 4 but leaves the centred one at
    // 30. At escapement 900 the text's extents swap, so the centred row gives x = (100 - 20) / 2 =
    // 40 and y = (60 + 40) / 2 = 50.
    const struct {
        int32_t Escapement;
        uint8_t Align;
        bool PenClear;
        TPoint Expected;
    } cases[] = {
        {0, 0, true, {0, 20}},    {0, 0, false, {4, 20}},   {0, 1, true, {60, 20}},
        {0, 1, false, {56, 20}},  {0, 2, false, {30, 20}},  {0, 3, true, {30, 20}},
        {900, 0, true, {20, 50}}, {900, 2, true, {40, 50}},
    };
    for (const auto& c : cases) {
        const TPoint p = IEVTextOffset(100, 60, 40, 20, c.Escapement, c.Align, c.PenClear, 1, 2);
        EXPECT_EQ(p.X, c.Expected.X) << c.Escapement << " " << int(c.Align) << " " << c.PenClear;
        EXPECT_EQ(p.Y, c.Expected.Y) << c.Escapement << " " << int(c.Align) << " " << c.PenClear;
    }
}

TEST(VectShapes, KeepAspectEdgeAndItsDegenerateBases) {
    int32_t edge = -7;
    // The base is 100 x 40, so a width of 50 needs a height of 50 * 40 / 100 = 20. The sign sets
    // the direction: 10 + 20 = 30 here, 100 - 20 = 80 below.
    ASSERT_TRUE(IEVKeepAspectEdge(10, 50, 100, 40, 1, edge));
    EXPECT_EQ(edge, 30);
    ASSERT_TRUE(IEVKeepAspectEdge(100, 50, 100, 40, -1, edge));
    EXPECT_EQ(edge, 80);
    // A zero in the base or in the new size gives no ratio. The call then returns false and must
    // leave the output alone, which the -7 shows.
    edge = -7;
    EXPECT_FALSE(IEVKeepAspectEdge(10, 50, 0, 40, 1, edge));
    EXPECT_FALSE(IEVKeepAspectEdge(10, 50, 100, 0, 1, edge));
    EXPECT_FALSE(IEVKeepAspectEdge(10, 0, 100, 40, 1, edge));
    EXPECT_EQ(edge, -7);
}

TEST(VectShapes, ShadowLimits) {
    double radius = 1e300;
    int32_t ox = INT32_MAX, oy = INT32_MIN;
    IEVLimitShadow(radius, ox, oy, 640, 480);
    EXPECT_EQ(radius, 1000);
    // Both offsets are held to the larger dimension, so oy stops at -640 and not at -480.
    // INT32_MIN is the hard case, since its negation does not fit in an int32_t.
    EXPECT_EQ(ox, 640);
    EXPECT_EQ(oy, -640);
    radius = std::numeric_limits<double>::quiet_NaN();
    IEVLimitShadow(radius, ox, oy, 10, 10);
    EXPECT_EQ(radius, 0);
    radius = 3;
    ox = 4;
    oy = -2;
    IEVLimitShadow(radius, ox, oy, 10, 10);
    EXPECT_EQ(radius, 3);
    EXPECT_EQ(ox, 4);
    EXPECT_EQ(oy, -2);
}

TEST(VectShapes, SelectionPolygonAreaAndPerimeter) {
    constexpr int32_t sep = -1000000;
    // A 10 x 10 square and, after a separator, a right triangle with legs 6 and 8.
    const std::vector<TPoint> points{{0, 0},   {10, 0}, {10, 10}, {0, 10},
                                     {sep, 0}, {0, 0},  {6, 0},   {0, 8}};
    EXPECT_DOUBLE_EQ(IEVPolygonArea(points, sep), 100 + 24);
    EXPECT_DOUBLE_EQ(IEVPolygonPerimeter(points, sep, 1, 1, true), 40 + 24);
    // Without closing, only the last polygon loses its final edge: the triangle counts 6 + 10 and
    // drops the 8, while the square before the separator still counts all four sides.
    EXPECT_DOUBLE_EQ(IEVPolygonPerimeter(points, sep, 1, 1, false), 40 + 6 + 10);
    // Only the square is passed. Horizontal sides scale by 0.5 to 5 and vertical ones by 2 to 20.
    EXPECT_DOUBLE_EQ(IEVPolygonPerimeter(std::span(points).first(4), sep, 0.5, 2, true),
                     2 * 5 + 2 * 20);
}

TEST(VectShapes, MergeBlendsByAlphaAndAveragesSupersampledBlocks) {
    QImage dest(4, 2, QImage::Format_RGB32);
    dest.fill(0xFFFFFFFF);
    QImage color(8, 4, QImage::Format_RGB32), alpha(8, 4, QImage::Format_RGB32);
    color.fill(0xFF0000FF); // blue
    alpha.fill(0xFF000000);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            alpha.setPixel(x, y, 0xFF808080); // 128 over the left half
    TIEBitmap planes;
    IEVExtractPlanes(color, alpha, TRect{0, 0, 8, 4}, planes);
    ASSERT_EQ(planes.Width(), 8);
    IEVMergeBitmap(dest, planes, 0, 0, 2);
    // Each destination pixel covers a 2 x 2 block of the planes. Here all four alphas are 128, so
    // red is 255 * 127 / 255 = 127 (0x7F), while blue stays 255.
    EXPECT_EQ(dest.pixel(0, 0), 0xFF7F7FFFu);
    EXPECT_EQ(dest.pixel(3, 1), 0xFFFFFFFFu);
    IEVMergeBitmap(dest, planes, 0, 1, 1); // one row down, clipped at the bottom
    // This pixel already held 0x7F from the first merge, so red becomes (127 * 127 + 127) / 255 =
    // 63 (0x3F).
    EXPECT_EQ(dest.pixel(0, 1), 0xFF3F3FFFu);
}

TEST(VectShapes, ExtractAndMergeAtFullSizeBlendEveryPixelByTheFormula) {
    // Random colours and alphas (with runs of 0 and 255) cut from an offset area and merged at
    // places inside, clipped left and top, and clipped right and bottom.
    QImage color(45, 7, QImage::Format_RGB32), alpha(45, 7, QImage::Format_RGB32);
    // A fixed seed gives the same pixels on every run, so a reported mismatch can be reproduced.
    uint32_t seed = 3;
    const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 45; ++x) {
            color.setPixel(x, y, 0xFF000000u | next());
            const uint32_t a = x % 9 < 3 ? 0 : x % 9 < 5 ? 255 : next() & 0xFF;
            alpha.setPixel(x, y, 0xFF000000u | a * 0x010101u);
        }
    // Right and bottom are exclusive, giving 40 x 5. The non-zero corner exposes a mix-up between
    // area and image coordinates.
    const TRect area{3, 1, 43, 6};
    TIEBitmap planes;
    IEVExtractPlanes(color, alpha, area, planes);
    ASSERT_EQ(planes.Width(), 40);
    ASSERT_EQ(planes.Height(), 5);
    for (const TPoint at : {TPoint{2, 1}, TPoint{-5, -2}, TPoint{20, 3}}) {
        QImage dest(50, 6, QImage::Format_RGB32);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 50; ++x)
                dest.setPixel(x, y, (x % 2 ? 0x12000000u : 0xFF000000u) | next());
        QImage want = dest.copy();
        for (int y = std::max(at.Y, 0); y < std::min(at.Y + 5, 6); ++y)
            for (int x = std::max(at.X, 0); x < std::min(at.X + 40, 50); ++x) {
                // Maps a destination pixel back to its source: with the planes placed at (2, 1),
                // pixel (2, 1) reads (3, 1), the corner of the area.
                const QRgb c = color.pixel(x - at.X + area.Left, y - at.Y + area.Top);
                const int o = qBlue(alpha.pixel(x - at.X + area.Left, y - at.Y + area.Top));
                if (o == 0)
                    continue;
                const QRgb old = want.pixel(x, y);
                // Adding 127 before dividing rounds to nearest; at o = 255 the result is exactly
                // New.
                const auto mix = [o](int New, int Was) {
                    return (New * o + Was * (255 - o) + 127) / 255;
                };
                want.setPixel(x, y,
                              qRgb(mix(qRed(c), qRed(old)), mix(qGreen(c), qGreen(old)),
                                   mix(qBlue(c), qBlue(old))));
            }
        IEVMergeBitmap(dest, planes, at.X, at.Y, 1);
        // The whole destination is compared, so a write outside the overlap fails as well.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 50; ++x)
                ASSERT_EQ(dest.pixel(x, y), want.pixel(x, y))
                    << at.X << "," << at.Y << " pixel " << x << "," << y;
    }
}
