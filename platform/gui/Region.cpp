/*
 * Turns rectangles, polygons and rounded outlines into sets of pixels and answers point and bounds
 * queries on them. Each builder ends in a QRegion that TRegion wraps, so storage and merging are
 * Qt's work. Rectangles cross to Qt and back through the conversions of Rect.h, which keep the
 * right and bottom edges exclusive.
 */
#include "platform/gui/Region.h"

#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace platform {

TRegion::TRegion(const TRect& rect) : fRegion(ToQRect(rect.Normalized())) {}

TRegion TRegion::Polygon(std::span<const TPoint> points, bool winding) {
    if (points.size() < 3)
        return {};
    QPolygon polygon;
    polygon.reserve(qsizetype(points.size()));
    for (const TPoint& p : points)
        polygon.append(QPoint(p.X, p.Y));
    return TRegion(QRegion(polygon, winding ? Qt::WindingFill : Qt::OddEvenFill));
}

TRegion TRegion::RoundRect(const TRect& rect, int ellipseWidth, int ellipseHeight) {
    const TRect r = rect.Normalized();
    if (r.IsEmpty())
        return {};
    // The clamp keeps opposite corners from crossing: an ellipse 30 wide on a rectangle 20 wide
    // gives rx 10.
    const double rx = std::min(std::abs(ellipseWidth), r.Width()) / 2.0;
    const double ry = std::min(std::abs(ellipseHeight), r.Height()) / 2.0;
    // One rectangle per row: the span of pixel centres inside the rounded outline.
    QList<QRect> rows;
    rows.reserve(r.Height());
    for (int y = r.Top; y < r.Bottom; ++y) {
        const double yc = y + 0.5;
        double dy = 0;
        // The distance from the row's centre to the nearer corner ellipse's centre line stays 0
        // between the corners. With ry 0 neither branch is taken, so the division by ry below is
        // never reached.
        if (yc < r.Top + ry)
            dy = r.Top + ry - yc;
        else if (yc > r.Bottom - ry)
            dy = yc - (r.Bottom - ry);
        double dx = rx;
        if (dy > 0) {
            const double f = dy / ry;
            dx = f >= 1 ? 0 : rx * std::sqrt(1 - f * f);
        }
        // Pixel x is inside when its centre x + 0.5 lies in [Left + rx - dx, Right - rx + dx].
        const int left = int(std::ceil(r.Left + rx - dx - 0.5));
        // For (0, 0, 10, 10) with a 10 x 10 ellipse, row 0 has dy 4.5 and dx about 2.18, so left
        // is 3 and right 7.
        const int right = int(std::floor(r.Right - rx + dx - 0.5)) + 1;
        if (right > left)
            rows.append(QRect(left, y, right - left, 1));
    }
    QRegion region;
    // setRects() takes the list as it is and needs it sorted and free of overlaps; one span per
    // row, top to bottom, meets that.
    region.setRects(rows.constData(), int(rows.size()));
    return TRegion(std::move(region));
}

TRegion TRegion::FromRects(std::span<const TRect> rects) {
    // Pairwise unions, level by level: far fewer region merges than one union per rectangle.
    std::vector<QRegion> level;
    level.reserve(rects.size());
    for (const TRect& rect : rects)
        if (!rect.IsEmpty())
            level.emplace_back(ToQRect(rect));
    // Five rectangles shrink to 3, 2 and then 1 region, the odd one moving up unmerged.
    while (level.size() > 1) {
        std::vector<QRegion> next;
        next.reserve(level.size() / 2 + 1);
        for (size_t i = 0; i + 1 < level.size(); i += 2)
            next.push_back(level[i] | level[i + 1]);
        if (level.size() % 2 != 0)
            next.push_back(std::move(level.back()));
        level = std::move(next);
    }
    return level.empty() ? TRegion() : TRegion(std::move(level.front()));
}

bool TRegion::Contains(int x, int y) const {
    return fRegion.contains(QPoint(x, y));
}

TRect TRegion::Bounds() const {
    return FromQRect(fRegion.boundingRect());
}

} // namespace platform
