/*
 * Paints small text patterns into 24-bit images, runs the wand and colour selection on them, and
 * compares the result pixel by pixel with a slow search over the same text. The mask test uses the
 * searched region as it is. The polygon test fills the returned outline into a mask first and
 * compares it with the region after its holes are filled, because an outer ring cannot express a
 * hole. The last test checks edge cases against fixed pixels and borrows one pattern by its index,
 * so the order of the pattern table matters.
 */
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines_wand.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// A pattern: '#' gray 100, '+' gray 101, '.' gray 200, one row per string.
struct Pattern {
    const char* name;
    std::vector<std::string> rows;
    // Column and row of the start pixel, counted from the top left. They index the rows directly
    // in the oracle and must lie inside the pattern.
    int seedX, seedY;
};

// Any character other than the two marks counts as background. At 200 it is at least 99 away from
// both, so tolerances 0 and 1 cannot join it to them.
uint8_t LevelOf(char c) {
    return c == '#' ? 100 : c == '+' ? 101 : 200;
}

void Paint(TIEBitmap& image, const Pattern& p) {
    // The width comes from the first row, so all rows of a pattern must have the same length.
    image.Allocate(int32_t(p.rows[0].size()), int32_t(p.rows.size()), ie24RGB);
    for (size_t y = 0; y < p.rows.size(); ++y)
        for (size_t x = 0; x < p.rows[y].size(); ++x) {
            const uint8_t v = LevelOf(p.rows[y][x]);
            // The channels differ by one around v, so the pixel is not pure gray but its mean is
            // still v. Each channel of a '+' is one above that of a '#', which puts the two
            // exactly one tolerance step apart.
            image.WritePixel24(int32_t(x), int32_t(y), {uint8_t(v + 1), v, uint8_t(v - 1)});
        }
}

// Breadth-first oracle of the 4-connected similar region, grown by the 3 x 3 neighbourhood
// clipped to Clip (x1, y1, x2, y2) when MaxFilter.
std::vector<std::vector<bool>> Oracle(const Pattern& p, int tolerance, bool maxFilter,
                                      bool clipToBox) {
    const int w = int(p.rows[0].size()), h = int(p.rows.size());
    std::vector<std::vector<bool>> in(size_t(h), std::vector<bool>(size_t(w), false));
    // Candidates are compared with the seed's level and not with their neighbour's, so small
    // differences cannot add up along a path.
    const int seed = LevelOf(p.rows[size_t(p.seedY)][size_t(p.seedX)]);
    std::deque<std::pair<int, int>> queue{{p.seedX, p.seedY}};
    // Pixels are marked when queued, not when taken out, so that none enters the queue twice.
    in[size_t(p.seedY)][size_t(p.seedX)] = true;
    // The box starts inverted; the seed, taken out first, gives it its first real corners.
    int x1 = w, y1 = h, x2 = -1, y2 = -1;
    while (!queue.empty()) {
        auto [x, y] = queue.front();
        queue.pop_front();
        x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
        const int dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
        for (int d = 0; d < 4; ++d) {
            const int nx = x + dx[d], ny = y + dy[d];
            // The range checks come first, since the later terms index the rows with nx and ny.
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || in[size_t(ny)][size_t(nx)] ||
                std::abs(LevelOf(p.rows[size_t(ny)][size_t(nx)]) - seed) > tolerance)
                continue;
            in[size_t(ny)][size_t(nx)] = true;
            queue.push_back({nx, ny});
        }
    }
    if (!maxFilter)
        return in;
    // Without clipping, growth may use the whole image. A lone pixel at (2, 2) then becomes the
    // block 1..3 by 1..3; clipped to its own box 2..2 it stays one pixel.
    if (!clipToBox)
        x1 = 0, y1 = 0, x2 = w - 1, y2 = h - 1;
    // Growth is written to a copy. Written into the region being scanned, new pixels would grow
    // again and spread beyond one step.
    auto grown = in;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (in[size_t(y)][size_t(x)])
                for (int j = std::max(y - 1, y1); j <= std::min(y + 1, y2); ++j)
                    for (int i = std::max(x - 1, x1); i <= std::min(x + 1, x2); ++i)
                        grown[size_t(j)][size_t(i)] = true;
    return grown;
}

// The region with its holes filled: every pixel that no path of outside pixels joins to the
// image's border.
std::vector<std::vector<bool>> WithoutHoles(const std::vector<std::vector<bool>>& region) {
    const int h = int(region.size()), w = int(region[0].size());
    std::vector<std::vector<bool>> outside(size_t(h), std::vector<bool>(size_t(w), false));
    std::deque<std::pair<int, int>> queue;
    // The flood starts from the border pixels outside the region. If the region covers the whole
    // border, as in the "hole" pattern, the queue stays empty and everything counts as filled.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x == 0 || y == 0 || x == w - 1 || y == h - 1) && !region[size_t(y)][size_t(x)]) {
                outside[size_t(y)][size_t(x)] = true;
                queue.push_back({x, y});
            }
    while (!queue.empty()) {
        auto [x, y] = queue.front();
        queue.pop_front();
        const int dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
        for (int d = 0; d < 4; ++d) {
            const int nx = x + dx[d], ny = y + dy[d];
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || outside[size_t(ny)][size_t(nx)] ||
                region[size_t(ny)][size_t(nx)])
                continue;
            outside[size_t(ny)][size_t(nx)] = true;
            queue.push_back({nx, ny});
        }
    }
    auto filled = region;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            filled[size_t(y)][size_t(x)] = !outside[size_t(y)][size_t(x)];
    return filled;
}

const std::vector<Pattern>& Patterns() {
    // In "corner contact" the pixel (3, 3) meets the block only diagonally. In "tolerance" the
    // marks in the last row are cut off by a background row, so they stay out even at tolerance 1.
    static const std::vector<Pattern> patterns = {
        {"corner contact", {".....", ".##..", ".##..", "...#.", "....."}, 1, 1},
        {"single pixel", {".....", ".....", "..#..", ".....", "....."}, 2, 2},
        {"hole",
         {"#######", "#######", "##...##", "##...##", "#######", "#######", "#######"},
         0,
         0},
        {"tolerance",
         {"..##++..", "..#...+.", "..#..++.", "..####..", "........", "++....##"},
         2,
         0},
        {"snake",
         {"#########", "........#", "#######.#", "#.....#.#", "#.###.#.#", "#.#...#.#", "#.#####.#",
          "#.......#", "#########"},
         0,
         0},
        {"edge to edge", {"#....", "#####", "....#", "#####", "#...."}, 4, 2},
    };
    return patterns;
}

} // namespace

// The mask region against the breadth-first oracle: tolerance 0 and 1 (101 joins 100 only at
// 1), MaxFilter growing within the image, corner contact not joining, a hole kept.
TEST(MagicWandTest, MaskMatchesTheOracle) {
    for (const Pattern& p : Patterns())
        for (int tolerance : {0, 1})
            for (bool maxFilter : {false, true}) {
                TIEBitmap image;
                Paint(image, p);
                TIEMask mask;
                // Eight bits per pixel let the mask hold the fill value 200 itself, which the
                // comparison expects back unchanged.
                mask.AllocateBits(image.Width(), image.Height(), 8);
                IEMagicWandMask(image, p.seedX, p.seedY, maxFilter, tolerance, mask, 200);
                const auto expected = Oracle(p, tolerance, maxFilter, false);
                for (int y = 0; y < image.Height(); ++y)
                    for (int x = 0; x < image.Width(); ++x)
                        EXPECT_EQ(mask.GetPixel(x, y), expected[size_t(y)][size_t(x)] ? 200 : 0)
                            << p.name << " tol " << tolerance << " max " << maxFilter << " at " << x
                            << "," << y;
            }
}

// The outline, filled back, covers the region (MaxFilter: grown within the region's box);
// holes are not part of the outer ring, so they are filled too.
TEST(MagicWandTest, PolygonFillsBackToTheRegion) {
    for (const Pattern& p : Patterns())
        for (bool maxFilter : {false, true}) {
            TIEBitmap image;
            Paint(image, p);
            const auto points = IEMagicWandPolygon(image, p.seedX, p.seedY, maxFilter, 1);
            ASSERT_GE(points.size(), 4u) << p.name;
            TIEMask mask;
            mask.AllocateBits(image.Width(), image.Height(), 1);
            mask.FillPolygons(1, points);
            // Growth comes before hole filling, so the holes are judged on the grown region.
            const auto expected = WithoutHoles(Oracle(p, 1, maxFilter, true));
            for (int y = 0; y < image.Height(); ++y)
                for (int x = 0; x < image.Width(); ++x)
                    EXPECT_EQ(mask.GetPixel(x, y), expected[size_t(y)][size_t(x)] ? 1 : 0)
                        << p.name << " max " << maxFilter << " at " << x << "," << y;
        }
}

// A seed outside gives nothing; a single pixel gives the four corners of its square; colour
// selection takes similar pixels that are not connected, and keeps what the mask held.
TEST(MagicWandTest, SeedsOutsideSinglePixelAndColourRange) {
    TIEBitmap image;
    Paint(image, Patterns()[1]);
    EXPECT_TRUE(IEMagicWandPolygon(image, -1, 0, false, 0).empty());
    // The image is 5 x 5, so row 5 is the first one below it.
    EXPECT_TRUE(IEMagicWandPolygon(image, 0, 5, false, 0).empty());
    const auto square = IEMagicWandPolygon(image, 2, 2, false, 0);
    // Points are pixel corners, not centres: pixel 2 spans the coordinates 2 to 3.
    for (const platform::TPoint& p : square) {
        EXPECT_TRUE(p.X == 2 || p.X == 3) << p.X;
        EXPECT_TRUE(p.Y == 2 || p.Y == 3) << p.Y;
    }
    EXPECT_GE(square.size(), 4u);

    TIEBitmap spots;
    // The gray 101 spot at (2, 2) is within tolerance 1 of the seed at (0, 0), though background
    // separates them.
    Paint(spots, {"", {"#...#", ".....", "..+..", "....."}, 0, 0});
    TIEMask mask;
    mask.AllocateBits(5, 4, 8);
    // This pixel lies on background that does not match the seed, so its 7 must survive the
    // selection.
    mask.SetPixel(1, 1, 7);
    IEColorSelectMask(spots, 0, 0, 1, mask, 255);
    EXPECT_EQ(mask.GetPixel(0, 0), 255);
    EXPECT_EQ(mask.GetPixel(4, 0), 255);
    EXPECT_EQ(mask.GetPixel(2, 2), 255);
    EXPECT_EQ(mask.GetPixel(1, 1), 7);
    EXPECT_EQ(mask.GetPixel(3, 3), 0);
    // (9, 9) lies outside the 5 x 4 image, as does column -3 in the next call; neither may select
    // the background at (3, 3).
    IEColorSelectMask(spots, 9, 9, 1, mask, 255);
    IEMagicWandMask(spots, -3, 0, true, 1, mask, 255);
    EXPECT_EQ(mask.GetPixel(3, 3), 0);
}
