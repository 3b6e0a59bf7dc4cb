#pragma once

#include "platform/gui/Rect.h"

#include <QRegion>
#include <span>

namespace platform {

// A clip region in device pixels: a set of whole pixels, built from rectangles or polygons.
// A polygon covers the pixels whose top-left corners lie inside it under the alternate
// (even-odd) rule, a corner on a left or top edge counting as inside and one on a right or
// bottom edge as outside.
class TRegion {
public:
    TRegion() = default;
    explicit TRegion(const TRect& rect);
    explicit TRegion(QRegion region) : fRegion(std::move(region)) {}

    // The polygon of the given points (at least 3; fewer give an empty region), even-odd fill
    // or, with winding, the nonzero winding rule.
    static TRegion Polygon(std::span<const TPoint> points, bool winding = false);
    // The pixels of [left, right) x [top, bottom) whose centres lie inside the rectangle with
    // rounded corners, the corner ellipses being ellipseWidth x ellipseHeight, each clamped
    // to the rectangle's side.
    static TRegion RoundRect(const TRect& rect, int ellipseWidth, int ellipseHeight);
    // The union of many rectangles, built at once (empty rectangles are skipped).
    static TRegion FromRects(std::span<const TRect> rects);

    bool IsEmpty() const { return fRegion.isEmpty(); }
    // True when the pixel (x, y) belongs to the region.
    bool Contains(int x, int y) const;
    TRect Bounds() const;
    TRegion Offset(int dx, int dy) const { return TRegion(fRegion.translated(dx, dy)); }
    TRegion Intersect(const TRegion& other) const { return TRegion(fRegion & other.fRegion); }
    TRegion Union(const TRegion& other) const { return TRegion(fRegion | other.fRegion); }
    TRegion Subtract(const TRegion& other) const { return TRegion(fRegion - other.fRegion); }
    TRegion Xor(const TRegion& other) const { return TRegion(fRegion.xored(other.fRegion)); }

    const QRegion& ToQRegion() const { return fRegion; }
    friend bool operator==(const TRegion& a, const TRegion& b) { return a.fRegion == b.fRegion; }

private:
    QRegion fRegion;
};

} // namespace platform
