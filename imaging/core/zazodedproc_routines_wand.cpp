/*
 * Selects pixels whose colour is close to that of a seed pixel and delivers them as a polygon or
 * as mask values. The two wand functions flood-fill first, one similarity row at a time, into a
 * cell array with a bounding box; the polygon form then traces the region's edge on a grid four
 * times as fine, while the mask form paints the cells. Colour selection skips the fill and tests
 * each row by itself. The fill has to finish before anything reads the region, since the box is
 * stored only at its end.
 */
#include "imaging/core/zazodedproc_routines_wand.h"

#include "imaging/core/zazodedproc_routines_rows.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>

namespace imaging {

namespace {

// Tells for each pixel whether it is similar to the seed colour, reading each row once.
class TSimilarity {
public:
    // Keeps a reference to the bitmap, which must therefore outlive this object. The row buffer is
    // sized once for the bitmap's width, so the width must not change while the object is in use.
    TSimilarity(TIEBitmap& Bitmap, const TIERGBPixel& Seed, int32_t Tolerance)
        : fBitmap(Bitmap), fSeed(Seed), fTolerance(Tolerance), fRow(size_t(Bitmap.Width())) {}

    // Writes 1 into Out for each similar pixel of row Y, 0 for the others.
    void Row(int32_t Y, uint8_t* Out) {
        rows::ReadRowAsRGB(fBitmap, fBitmap.GetScanline(Y), fBitmap.Width(), fRow.data());
        for (size_t x = 0; x < fRow.size(); ++x) {
            const TIERGBPixel& p = fRow[x];
            // The differences are taken in int, so they can be negative without wrapping. A
            // negative tolerance matches nothing, not even the seed.
            Out[x] = std::abs(p.r - fSeed.r) <= fTolerance &&
                     std::abs(p.g - fSeed.g) <= fTolerance && std::abs(p.b - fSeed.b) <= fTolerance;
        }
    }

private:
    TIEBitmap& fBitmap;
    TIERGBPixel fSeed;
    int32_t fTolerance;
    std::vector<TIERGBPixel> fRow;
};

// The region of a flood fill: Cells holds 2 for each pixel of the region (1 for similar pixels
// outside it, rows read as the fill reaches them), with its bounding box.
struct TRegion {
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Cells;
    // Right and Bottom are inclusive; -1 against 0 makes the initial box empty.
    int32_t Left = 0, Top = 0, Right = -1, Bottom = -1;
    bool Has(int32_t X, int32_t Y) const {
        return Cells[size_t(Y) * size_t(Width) + size_t(X)] == 2;
    }
};

// Scan-line seed fill over the 4-connected similar pixels holding (X, Y). False for a seed
// outside the bitmap or memory that cannot be had.
bool FloodFill(TIEBitmap& Bitmap, int32_t X, int32_t Y, int32_t Tolerance, TRegion& Region) {
    const int32_t w = Bitmap.Width(), h = Bitmap.Height();
    if (X < 0 || Y < 0 || X >= w || Y >= h)
        return false;
    std::vector<uint8_t> rowRead;
    try {
        Region.Cells.assign(size_t(w) * size_t(h), 0);
        rowRead.assign(size_t(h), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    Region.Width = w;
    Region.Height = h;
    // The seed colour is read once and stays fixed, so similarity does not drift along a gradient
    // as the fill moves away from the seed.
    TSimilarity similarity(Bitmap, Bitmap.ReadPixelAsRGB(X, Y), Tolerance);
    const auto row = [&](int32_t R) {
        uint8_t* cells = Region.Cells.data() + size_t(R) * size_t(w);
        // A row is classified once only: a second read would turn its 2s back into 1s, and the
        // fill would visit those pixels again. Rows the fill never reaches stay 0.
        if (!rowRead[size_t(R)]) {
            similarity.Row(R, cells);
            rowRead[size_t(R)] = 1;
        }
        return cells;
    };
    struct TSpan {
        int32_t Row, First, Last, Step;
    };
    std::vector<TSpan> stack;
    stack.reserve(size_t(2) * size_t(w));
    // A span on row R whose next row R + Step is still to be explored.
    const auto push = [&](int32_t R, int32_t First, int32_t Last, int32_t Step) {
        // Only the row to be explored is checked, so R itself may lie just outside. A seed on the
        // bottom row relies on this, as its second span starts from row h.
        if (R + Step >= 0 && R + Step < h)
            stack.push_back({R, First, Last, Step});
    };
    push(Y, X, X, 1);
    // Pushed last and so popped first: it steps back from row Y + 1 onto the seed's own row. The
    // span above it on the stack's bottom then continues downwards.
    push(Y + 1, X, X, -1);
    int32_t left = w, right = -1, top = h, bottom = -1;
    while (!stack.empty()) {
        const TSpan span = stack.back();
        stack.pop_back();
        const int32_t step = span.Step, y = span.Row + step;
        const int32_t x1 = span.First, x2 = span.Last;
        uint8_t* cells = row(y);
        // Marked cells hold 2 and no longer count as fillable, which keeps overlapping spans from
        // looping for ever.
        const auto fillable = [&](int32_t At) { return cells[At] == 1; };
        const auto mark = [&](int32_t At) {
            cells[At] = 2;
            left = std::min(left, At);
            right = std::max(right, At);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        };
        // Extends left from the parent span's first pixel, possibly beyond it. If that pixel
        // itself is not fillable, x stays at x1 and the first run is skipped.
        int32_t x = x1;
        for (; x >= 0 && fillable(x); --x)
            mark(x);
        int32_t l = x + 1;
        bool skip = x >= x1;
        if (!skip) {
            if (l < x1)
                push(y, l, x1 - 1, -step); // leak on the left
            x = x1 + 1;
        }
        // One pass per run touching the parent span. With a parent of 5..8 and a run of 3..10, the
        // run goes on in the same direction as 3..10, and the overhangs 3..4 and 9..10 are sent
        // back towards the parent's row, where they may open new pixels.
        do {
            if (!skip) {
                for (; x < w && fillable(x); ++x)
                    mark(x);
                push(y, l, x - 1, step);
                if (x > x2 + 1)
                    push(y, x2 + 1, x - 1, -step); // leak on the right
            }
            skip = false;
            // x stands on a pixel known not to be fillable, so the search starts one further. It
            // stops at x2 because pixels beyond the parent span are reached only through a run
            // that touches it.
            for (++x; x <= x2 && !fillable(x); ++x) {
            }
            l = x;
        } while (x <= x2);
    }
    // Nothing was marked, as with a negative tolerance.
    if (right < 0)
        return false;
    Region.Left = left;
    Region.Top = top;
    Region.Right = right;
    Region.Bottom = bottom;
    return true;
}

// Directions in search order and their chain codes (45-degree steps counter-clockwise from
// east, y down).
constexpr std::array<int32_t, 8> kDX = {1, 0, -1, 0, 1, -1, -1, 1};
constexpr std::array<int32_t, 8> kDY = {0, -1, 0, 1, -1, -1, 1, 1};
// Indexed by search position, not by chain code: the four straight directions come first, then the
// diagonals.
constexpr std::array<int32_t, 8> kChainCode = {0, 2, 4, 6, 1, 3, 5, 7};
// Steps of each chain code.
constexpr std::array<int32_t, 8> kCodeDX = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr std::array<int32_t, 8> kCodeDY = {0, -1, -1, -1, 0, 1, 1, 1};

// Enlarges each pixel to 4 x 4 cells, marks the cells just outside the shape and walks along them,
// noting a vertex at each turn. Grid values: 0 empty, 1 shape, 3 boundary not yet visited, 2
// boundary visited.
std::vector<platform::TPoint> TraceOutline(const TRegion& Region, bool MaxFilter) {
    const int32_t bw = Region.Right - Region.Left + 1, bh = Region.Bottom - Region.Top + 1;
    // Two spare cells on each side leave room for the boundary. The sizes are 64-bit because a
    // 12000 x 12000 box already needs 48004 x 48004 cells, more than 32 signed bits hold.
    const int64_t gw = 4 * int64_t(bw) + 4, gh = 4 * int64_t(bh) + 4;
    std::vector<uint8_t> grid, box;
    try {
        grid.assign(size_t(gw * gh), 0);
        box.assign(size_t(bw) * size_t(bh), 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    for (int32_t y = 0; y < bh; ++y)
        for (int32_t x = 0; x < bw; ++x) {
            if (!Region.Has(Region.Left + x, Region.Top + y))
                continue;
            if (!MaxFilter) {
                box[size_t(y) * size_t(bw) + size_t(x)] = 1;
                continue;
            }
            // Growth goes into a separate array; written into the region itself, it would be
            // picked up by later pixels and spread further.
            for (int32_t j = std::max(y - 1, 0); j <= std::min(y + 1, bh - 1); ++j)
                for (int32_t i = std::max(x - 1, 0); i <= std::min(x + 1, bw - 1); ++i)
                    box[size_t(j) * size_t(bw) + size_t(i)] = 1;
        }
    const auto cell = [&](int64_t X, int64_t Y) -> uint8_t& { return grid[size_t(Y * gw + X)]; };
    for (int32_t y = 0; y < bh; ++y)
        for (int32_t x = 0; x < bw; ++x)
            if (box[size_t(y) * size_t(bw) + size_t(x)])
                for (int64_t j = 4 * int64_t(y) + 2; j < 4 * int64_t(y) + 6; ++j)
                    std::fill_n(&cell(4 * int64_t(x) + 2, j), 4, uint8_t(1));
    // Boundary cells: the cell before and after each run of 1s along rows and columns.
    for (int64_t y = 0; y < gh; ++y) {
        for (int64_t x = 1; x < gw; ++x)
            if (cell(x, y) == 1 && cell(x - 1, y) != 1)
                cell(x - 1, y) = 3;
        for (int64_t x = gw - 2; x >= 0; --x)
            if (cell(x, y) == 1 && cell(x + 1, y) != 1)
                cell(x + 1, y) = 3;
    }
    // The row passes replaced only cells that were not 1, so the columns still see the same shape.
    // Outer corner cells are left unmarked, and the walk crosses them diagonally.
    for (int64_t x = 0; x < gw; ++x) {
        for (int64_t y = 1; y < gh; ++y)
            if (cell(x, y) == 1 && cell(x, y - 1) != 1)
                cell(x, y - 1) = 3;
        for (int64_t y = gh - 2; y >= 0; --y)
            if (cell(x, y) == 1 && cell(x, y + 1) != 1)
                cell(x, y + 1) = 3;
    }
    // Start: the boundary cell nearest the top-left corner of all boundary cells.
    int64_t minX = gw, minY = gh;
    for (int64_t y = 0; y < gh; ++y)
        for (int64_t x = 1; x < gw; ++x)
            if (cell(x, y) == 3) {
                minX = std::min(minX, x);
                minY = std::min(minY, y);
            }
    if (minY == gh)
        return {};
    int64_t sx = -1, sy = -1, best = INT64_MAX;
    for (int64_t y = 0; y < gh; ++y)
        for (int64_t x = 1; x < gw; ++x)
            if (cell(x, y) == 3) {
                const int64_t d = (x - minX) * (x - minX) + (y - minY) * (y - minY);
                // The strict comparison keeps the first of equally near cells in row order.
                if (d < best) {
                    best = d;
                    sx = x;
                    sy = y;
                }
            }
    // Tracing along the boundary cells, preferring the last direction taken.
    std::vector<int32_t> codes;
    int64_t cx = sx, cy = sy;
    cell(cx, cy) = 2;
    // A search position (up and right), not a chain code.
    int32_t preferred = 4;
    const auto holds3 = [&](int32_t D) {
        const int64_t x = cx + kDX[size_t(D)], y = cy + kDY[size_t(D)];
        return x >= 0 && y >= 0 && x < gw && y < gh && cell(x, y) == 3;
    };
    const auto step = [&](int32_t D) {
        cx += kDX[size_t(D)];
        cy += kDY[size_t(D)];
        cell(cx, cy) = 2;
        codes.push_back(kChainCode[size_t(D)]);
    };
    // Each step turns a 3 into a 2, so the walk ends when no unvisited neighbour is left. One
    // round may take two steps: one straight on, then one from the full search.
    for (;;) {
        if (holds3(preferred))
            step(preferred);
        int32_t found = -1;
        for (int32_t d = 0; d < 8 && found < 0; ++d)
            if (holds3(d))
                found = d;
        if (found < 0)
            break;
        step(found);
        preferred = found;
    }
    // The start cell is already 2 and cannot be stepped on again, so the closing step is added
    // here if the walk ended beside it.
    if ((cx != sx || cy != sy) && std::abs(sx - cx) <= 1 && std::abs(sy - cy) <= 1)
        for (int32_t d = 0; d < 8; ++d)
            if (cx + kDX[size_t(d)] == sx && cy + kDY[size_t(d)] == sy)
                codes.push_back(kChainCode[size_t(d)]);
    // Vertices where the chain changes direction, in the image's 4x coordinates.
    int64_t px = sx + 4 * int64_t(Region.Left) - 1, py = sy + 4 * int64_t(Region.Top) - 1;
    std::vector<platform::TPoint> points;
    const auto vertex = [&] { points.push_back({int32_t(px / 4), int32_t(py / 4)}); };
    vertex();
    int32_t previous = codes.empty() ? -1 : codes.front();
    for (int32_t code : codes) {
        // Diagonal corner steps can repeat a point: a single pixel at (0, 0) gives (0,0), (1,0),
        // (1,0), (1,1), (1,1), (0,1), (0,1), (0,0).
        if (code != previous)
            vertex();
        previous = code;
        px += kCodeDX[size_t(code)];
        py += kCodeDY[size_t(code)];
    }
    return points;
}

} // namespace

std::vector<platform::TPoint> IEMagicWandPolygon(TIEBitmap& Bitmap, int32_t X, int32_t Y,
                                                 bool MaxFilter, int32_t Tolerance) {
    TRegion region;
    if (!FloodFill(Bitmap, X, Y, Tolerance, region))
        return {};
    return TraceOutline(region, MaxFilter);
}

void IEMagicWandMask(TIEBitmap& Bitmap, int32_t X, int32_t Y, bool MaxFilter, int32_t Tolerance,
                     TIEMask& Mask, int32_t MaskValue) {
    TRegion region;
    // The fill is complete before the mask is first written, so a failed fill leaves the mask as
    // it was.
    if (!FloodFill(Bitmap, X, Y, Tolerance, region))
        return;
    const int32_t w = Bitmap.Width(), h = Bitmap.Height();
    for (int32_t y = region.Top; y <= region.Bottom; ++y)
        for (int32_t x = region.Left; x <= region.Right; ++x) {
            if (!region.Has(x, y))
                continue;
            if (!MaxFilter) {
                Mask.SetPixel(x, y, MaskValue);
                continue;
            }
            // Clipped to the image rather than to the region's box, so the mask can reach one
            // pixel beyond the grown polygon.
            for (int32_t j = std::max(y - 1, 0); j <= std::min(y + 1, h - 1); ++j)
                for (int32_t i = std::max(x - 1, 0); i <= std::min(x + 1, w - 1); ++i)
                    Mask.SetPixel(i, j, MaskValue);
        }
}

void IEColorSelectMask(TIEBitmap& Bitmap, int32_t X, int32_t Y, int32_t Tolerance, TIEMask& Mask,
                       int32_t MaskValue) {
    const int32_t w = Bitmap.Width(), h = Bitmap.Height();
    if (X < 0 || Y < 0 || X >= w || Y >= h)
        return;
    TSimilarity similarity(Bitmap, Bitmap.ReadPixelAsRGB(X, Y), Tolerance);
    // One row of flags is reused for the whole image, so no cell array of the image's size is
    // needed.
    std::vector<uint8_t> similar(size_t(w), 0);
    for (int32_t y = 0; y < h; ++y) {
        similarity.Row(y, similar.data());
        for (int32_t x = 0; x < w; ++x)
            if (similar[size_t(x)])
                Mask.SetPixel(x, y, MaskValue);
    }
}

} // namespace imaging
