#pragma once

#include <algorithm>

class QRect;
class QPoint;

namespace platform {

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

// A rectangle whose right and bottom edges are exclusive: (0, 0, 10, 4) covers the columns
// 0 to 9 and the rows 0 to 3. Width and height may come out negative for rectangles that a
// caller builds backwards; Normalized() orders the edges.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    TPoint TopLeft() const { return {Left, Top}; }
    TPoint BottomRight() const { return {Right, Bottom}; }
    // True when the rectangle covers no pixel.
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    // True when the pixel (x, y) lies inside: right and bottom edges excluded.
    bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    bool Contains(TPoint p) const { return Contains(p.X, p.Y); }

    TRect Offset(int dx, int dy) const { return {Left + dx, Top + dy, Right + dx, Bottom + dy}; }
    // Grows by dx on the left and right and by dy on the top and bottom (negative shrinks).
    TRect Inflate(int dx, int dy) const { return {Left - dx, Top - dy, Right + dx, Bottom + dy}; }
    TRect Normalized() const {
        return {std::min(Left, Right), std::min(Top, Bottom), std::max(Left, Right),
                std::max(Top, Bottom)};
    }
    // The common part; an empty rectangle (all 0) when they do not overlap.
    TRect Intersect(const TRect& other) const;
    // The smallest rectangle holding both; an empty one does not count.
    TRect Union(const TRect& other) const;

    friend bool operator==(const TRect&, const TRect&) = default;
};

constexpr TRect Rect(int left, int top, int right, int bottom) {
    return {left, top, right, bottom};
}
constexpr TRect Bounds(int left, int top, int width, int height) {
    return {left, top, left + width, top + height};
}

// Qt's rectangles have an inclusive right and bottom: these convert at the painter's edge.
QRect ToQRect(const TRect& rect);
TRect FromQRect(const QRect& rect);
QPoint ToQPoint(TPoint point);

} // namespace platform
