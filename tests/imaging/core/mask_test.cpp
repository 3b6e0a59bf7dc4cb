/*
 * Checks the selection mask: its pixels, the bounding box X1..Y2, the Full flag, polygon filling,
 * moving, resizing and drawing. The box and the flag are stored beside the pixels, and not every
 * operation updates them: FillSpan leaves the box alone, so the tests call SyncRect or SyncFull
 * before they rely on either. Polygon filling is compared with a separate even-odd test that
 * tolerates differences next to an edge. The drawing tests paint onto plain bitmaps and sample
 * single pixels inside and outside the selection.
 */
#include "imaging/core/hyiedefs_mask.h"

#include "platform/gui/Bitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using imaging::TIEMask;
using platform::TPoint;

namespace {

// The even-odd rule at the pixel centre (x + 0.5, y + 0.5), independent of the mask's edge
// stepping: a pixel is inside when a ray to the right crosses an odd number of edges.
bool EvenOddInside(const std::vector<TPoint>& poly, double x, double y) {
    bool inside = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const double xi = poly[i].X, yi = poly[i].Y, xj = poly[j].X, yj = poly[j].Y;
        // The first comparison is true only when the edge's ends lie on different sides of y. This
        // skips horizontal edges, so the division is never by zero, and a vertex on the ray counts
        // once for two edges that pass through it.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

// Whether an edge crosses row y within a pixel of column x.
bool EdgeNear(const std::vector<TPoint>& poly, int x, int y) {
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const double xi = poly[i].X, yi = poly[i].Y, xj = poly[j].X, yj = poly[j].Y;
        if ((yi > y) != (yj > y)) {
            const double cross = (xj - xi) * (y - yi) / (yj - yi) + xi;
            // Pixel x spans x to x + 1; the window adds one pixel on each side.
            if (cross >= x - 1 && cross <= x + 2)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(MaskTest, EmptyFillAndFullFlags) {
    TIEMask mask;
    mask.AllocateBits(20, 10, 1);
    EXPECT_TRUE(mask.IsEmpty());
    // An empty box has its left edge at the largest integer, so any real column is smaller.
    EXPECT_EQ(mask.X1, INT32_MAX);
    // 20 one-bit pixels need 3 bytes, and rows are padded to a multiple of 4.
    EXPECT_EQ(mask.RowLen, 4);
    mask.Fill(255);
    EXPECT_TRUE(mask.Full);
    mask.Empty();
    EXPECT_FALSE(mask.Full);
    EXPECT_TRUE(mask.IsEmpty());
    EXPECT_EQ(mask.GetPixel(3, 3), 0);
}

TEST(MaskTest, SetPixelGrowsTheBoxAndIgnoresOutside) {
    TIEMask mask;
    mask.AllocateBits(8, 8, 1);
    // A write outside the mask must not touch the box either.
    mask.SetPixel(-1, 0, 1);
    EXPECT_TRUE(mask.IsEmpty());
    mask.SetPixel(3, 5, 7); // any non-zero value sets a bit
    EXPECT_EQ(mask.GetPixel(3, 5), 1);
    EXPECT_EQ(mask.X1, 3);
    EXPECT_EQ(mask.Y2, 5);
    // Row 5 counted from the top lies at the bottom-up position Height - 1 - 5.
    EXPECT_EQ(mask.Bits[size_t(mask.RowLen) * 2], 0x10);

    TIEMask gray;
    gray.AllocateBits(4, 4, 8);
    // Fill sets Full, which the write of 200 must take back: on an 8-bit mask a pixel below 255 is
    // not fully selected.
    gray.Fill(255);
    gray.SetPixel(1, 1, 200);
    EXPECT_EQ(gray.GetPixel(1, 1), 200);
    EXPECT_FALSE(gray.Full);
}

TEST(MaskTest, FillSpanSetsOnlyForOneAndKeepsTheBox) {
    TIEMask mask;
    mask.AllocateBits(30, 4, 1);
    EXPECT_EQ(mask.FillSpan(1, -5, 12, 9), 13); // row clamped to 3, columns to 0..12
    EXPECT_EQ(mask.GetPixel(12, 3), 1);
    EXPECT_EQ(mask.GetPixel(13, 3), 0);
    // The span is painted but the box is unchanged, and IsEmpty still answers true. Callers have
    // to run SyncRect after painting spans.
    EXPECT_TRUE(mask.IsEmpty());
    EXPECT_EQ(mask.FillSpan(2, 0, 29, 3), 30); // 2 clears on a 1-bit mask
    EXPECT_EQ(mask.GetPixel(5, 3), 0);
    // Recomputed from the pixels, which the second span has all cleared, the box is still empty.
    mask.SyncRect();
    EXPECT_TRUE(mask.IsEmpty());
}

TEST(MaskTest, SyncRectAndSyncFull) {
    TIEMask mask;
    mask.AllocateBits(13, 5, 1);
    // Row 1 gives columns 2 to 11 and row 3 only column 4, so the box runs from (2, 1) to (11, 3).
    mask.FillSpan(1, 2, 11, 1);
    mask.FillSpan(1, 4, 4, 3);
    mask.SyncRect();
    EXPECT_EQ(std::vector<int>({mask.X1, mask.Y1, mask.X2, mask.Y2}),
              std::vector<int>({2, 1, 11, 3}));
    // 13 columns end in the middle of a byte, so fullness has to be judged by the width and not by
    // whole bytes.
    for (int y = 0; y < 5; ++y)
        mask.FillSpan(1, 0, 12, y);
    mask.SyncFull();
    EXPECT_TRUE(mask.Full);
    mask.SetPixel(12, 4, 0);
    mask.SyncFull();
    EXPECT_FALSE(mask.Full);
    // A mask without storage has no unselected pixel, so it counts as full.
    TIEMask none;
    none.SyncFull();
    EXPECT_TRUE(none.Full);
}

TEST(MaskTest, TriangleFillsRowsZeroToNine) {
    TIEMask mask;
    mask.AllocateBits(20, 20, 1);
    // Right and bottom edges are exclusive: on row 0 the edge at x = 10 leaves columns 0 to 9, and
    // row 10 gets nothing.
    const std::vector<TPoint> triangle{{0, 0}, {10, 0}, {0, 10}};
    mask.FillPolygon(1, triangle);
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(mask.GetPixel(x, 0), x <= 9 ? 1 : 0) << x;
    for (int y = 0; y < 12; ++y)
        EXPECT_EQ(mask.GetPixel(0, y), y <= 9 ? 1 : 0) << y;
}

TEST(MaskTest, PolygonThatFillsNothingKeepsTheBox) {
    TIEMask mask;
    mask.AllocateBits(20, 20, 1);
    mask.SetPixel(5, 5, 1);
    // Two points on one row enclose no area. The box must stay at the one pixel set before and not
    // widen to the line.
    const std::vector<TPoint> line{{1, 1}, {9, 1}};
    mask.FillPolygon(1, line);
    EXPECT_EQ(std::vector<int>({mask.X1, mask.Y1, mask.X2, mask.Y2}),
              std::vector<int>({5, 5, 5, 5}));
}

TEST(MaskTest, PolygonsMatchAnIndependentEvenOddTest) {
    // The fixed seed makes each run draw the same polygons, so a reported round can be repeated.
    std::mt19937 random(7);
    // The range reaches 15 or more beyond the 40 x 40 mask on each side, so clipping is exercised
    // as well.
    std::uniform_int_distribution<int> coordinate(-15, 55);
    for (int round = 0; round < 200; ++round) {
        TIEMask mask;
        // Odd rounds use a 1-bit mask filled with 1, even rounds an 8-bit mask filled with 255.
        mask.AllocateBits(40, 40, round % 2 ? 1 : 8);
        std::vector<TPoint> poly(3 + round % 6);
        for (TPoint& p : poly)
            p = {coordinate(random), coordinate(random)};
        mask.FillPolygon(round % 2 ? 1 : 255, poly);
        int mismatches = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                // The edge stepping rounds each edge's x per row: a pixel next to an edge
                // may go either way.
                const bool here = mask.GetPixel(x, y) != 0;
                // Columns are sampled at their centre but rows at y itself, which agrees with the
                // triangle test, where an edge at y = 0 includes row 0.
                const bool expected = EvenOddInside(poly, x + 0.5, y);
                if (here != expected && EdgeNear(poly, x, y))
                    continue;
                mismatches += here != expected;
            }
        EXPECT_EQ(mismatches, 0) << "round " << round;
        // Rows outside the mask are not painted into the edge rows.
        if (mask.IsEmpty())
            continue;
        EXPECT_GE(mask.X1, 0);
        EXPECT_LT(mask.X2, 40);
    }
}

TEST(MaskTest, PolygonFarOutsideStaysOutOfTheEdgeRows) {
    TIEMask mask;
    mask.AllocateBits(10, 10, 1);
    // The polygon ends at row -5. If its rows were clamped into the mask, it would wrongly paint
    // row 0.
    const std::vector<TPoint> above{{0, -2000000000}, {9, -2000000000}, {9, -5}, {0, -5}};
    mask.FillPolygon(1, above);
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(mask.GetPixel(x, 0), 0);
    // Large polygons crossing the mask fill it without walking their rows outside it.
    const std::vector<TPoint> huge{{-2000000000, -2000000000},
                                   {2000000000, -2000000000},
                                   {2000000000, 2000000000},
                                   {-2000000000, 2000000000}};
    // This polygon is 4,000,000,000 wide and high, more than a 32-bit integer holds, so
    // differences between its corners need a wider type.
    mask.FillPolygon(1, huge);
    mask.SyncFull();
    EXPECT_TRUE(mask.Full);
}

TEST(MaskTest, FillPolygonsSplitsAtTheSeparator) {
    TIEMask mask;
    mask.AllocateBits(20, 10, 8);
    // The point whose X is PolygonSeparator ends one ring and starts the next. It is not a corner,
    // so nothing may be painted between the squares, as at (7, 2).
    const std::vector<TPoint> points{
        {0, 0},  {4, 0},  {4, 4},  {0, 4}, {TIEMask::PolygonSeparator, 0},
        {10, 0}, {14, 0}, {14, 4}, {10, 4}};
    mask.FillPolygons(255, points);
    EXPECT_EQ(mask.GetPixel(2, 2), 255);
    EXPECT_EQ(mask.GetPixel(12, 2), 255);
    EXPECT_EQ(mask.GetPixel(7, 2), 0);
    EXPECT_FALSE(mask.Full);
}

TEST(MaskTest, TranslateMovesAndReducesTheMove) {
    for (int bits : {1, 8}) {
        TIEMask mask;
        mask.AllocateBits(20, 10, bits);
        // A 1-bit mask stores 255 as 1, so the loop compares with zero and not with the value
        // written.
        mask.SetPixel(17, 2, 255);
        mask.SetPixel(19, 4, 255);
        // Both offsets are passed by reference and come back as the move really made.
        int dx = 5, dy = 0;
        mask.Translate(dx, dy, false); // the box touches the right border
        EXPECT_EQ(dx, 0);
        EXPECT_NE(mask.GetPixel(19, 4), 0);

        dx = -10;
        dy = 3;
        // (17, 2) goes to (7, 5) and (19, 4) to (9, 7); the box has to follow.
        mask.Translate(dx, dy, false);
        EXPECT_EQ(mask.GetPixel(17, 2), 0);
        EXPECT_NE(mask.GetPixel(7, 5), 0);
        EXPECT_NE(mask.GetPixel(9, 7), 0);
        EXPECT_EQ(std::vector<int>({mask.X1, mask.Y1, mask.X2, mask.Y2}),
                  std::vector<int>({7, 5, 9, 7}));

        dx = 11; // with CutBorders the column that leaves the mask is dropped
        dy = 0;
        // The pixel in column 7 moves to 18, while the one in column 9 would land on 20, past the
        // last column 19. The offset is not reduced this time.
        mask.Translate(dx, dy, true);
        EXPECT_EQ(dx, 11);
        EXPECT_NE(mask.GetPixel(18, 5), 0);
        EXPECT_EQ(mask.GetPixel(19, 7), 0);
    }
}

TEST(MaskTest, ResizeKeepsTheTopLeftAndClipsANarrowBox) {
    TIEMask mask;
    mask.AllocateBits(16, 8, 1);
    mask.SetPixel(2, 1, 1);
    mask.SetPixel(12, 1, 1);
    mask.SyncRect();
    // Column 12 is cut off. The box is clipped to the new last column 9 and not shrunk to the
    // pixel left at column 2.
    mask.Resize(10, 4);
    EXPECT_EQ(mask.GetPixel(2, 1), 1);
    EXPECT_EQ(mask.RowLen, 4);
    EXPECT_EQ(mask.X2, 9);

    TIEMask narrow;
    narrow.AllocateBits(16, 8, 8);
    narrow.SetPixel(12, 6, 1); // a box one pixel wide
    // The box starts at column 12 and row 6, both beyond the new size, so its left and top edges
    // must be clamped too; otherwise X1 = 12 would exceed X2 = 9.
    narrow.Resize(10, 5);
    EXPECT_EQ(narrow.X1, 9);
    EXPECT_EQ(narrow.X2, 9);
    EXPECT_EQ(narrow.Y1, 4);
}

TEST(MaskTest, DrawOutlineDashesAndInvert) {
    TIEMask mask;
    mask.AllocateBits(16, 16, 1);
    for (int y = 0; y < 16; ++y)
        mask.FillSpan(1, 0, 15, y);
    // FillSpan did not update the box, so it is recomputed before drawing.
    mask.SyncRect();
    platform::TBitmap bitmap(16, 16, platform::pf32bit);
    bitmap.Canvas().Brush().Color = platform::clWhite;
    bitmap.Canvas().FillRect({0, 0, 16, 16});
    mask.DrawOutline(bitmap.Canvas(), 0, 0, 16, 16, 0, 0, 16, 16, 0, platform::clRed,
                     platform::clBlue);
    EXPECT_EQ(bitmap.Canvas().Pixel(0, 0), platform::clBlue);
    EXPECT_EQ(bitmap.Canvas().Pixel(4, 0), platform::clRed);
    EXPECT_EQ(bitmap.Canvas().Pixel(8, 8), platform::clWhite); // inside: no outline

    TIEMask square;
    square.AllocateBits(16, 16, 1);
    for (int y = 4; y < 8; ++y)
        square.FillSpan(1, 4, 7, y);
    square.SyncRect();
    platform::TBitmap view(32, 32, platform::pf32bit);
    view.Canvas().Brush().Color = platform::clWhite;
    view.Canvas().FillRect({0, 0, 32, 32});
    // The 16 x 16 mask is drawn onto 32 x 32 pixels, a scale of two. The checks accept either
    // outline colour.
    square.DrawOutline(view.Canvas(), 0, 0, 32, 32, 0, 0, 16, 16, 1, platform::clRed,
                       platform::clBlue);
    // The doubled square covers 8..15: its edge pixels are drawn, its inside is not.
    EXPECT_NE(view.Canvas().Pixel(8, 8), platform::clWhite);
    EXPECT_NE(view.Canvas().Pixel(15, 12), platform::clWhite);
    EXPECT_EQ(view.Canvas().Pixel(12, 12), platform::clWhite);
    EXPECT_EQ(view.Canvas().Pixel(7, 12), platform::clWhite);

    square.DrawInvert(view.Canvas(), 0, 0, 32, 32, 0, 0, 16, 16);
    // White inverts to black inside the doubled square, while (20, 20) outside it stays white.
    // Only the colour may flip: the alpha is checked below and must remain opaque.
    EXPECT_EQ(view.Canvas().Pixel(12, 12), platform::clBlack);
    EXPECT_EQ(view.Canvas().Pixel(20, 20), platform::clWhite);
    EXPECT_EQ(qAlpha(view.Image().pixel(12, 12)), 255);
}

TEST(MaskTest, DrawMarkOuterShadesTheOutsideAsACheckerboard) {
    TIEMask mask;
    mask.AllocateBits(8, 8, 1);
    for (int y = 0; y < 4; ++y)
        mask.FillSpan(1, 0, 3, y);
    mask.SyncRect();
    platform::TBitmap bitmap(8, 8, platform::pf24bit);
    // 24 bytes are one row of 8 pixels at 3 bytes each.
    for (int y = 0; y < 8; ++y)
        std::fill_n(bitmap.ScanLine(y), 24, uint8_t(200));
    mask.DrawMarkOuter(bitmap, 0, 0, 8, 8, 0, 0, 8, 8);
    // Reads the first of the pixel's three bytes, hence the factor 3.
    auto value = [&](int x, int y) { return bitmap.ScanLine(y)[x * 3]; };
    EXPECT_EQ(value(0, 0), 200); // selected
    EXPECT_EQ(value(6, 6), 97);  // unselected, equal parity
    EXPECT_EQ(value(6, 5), 200); // unselected, unequal parity
}
