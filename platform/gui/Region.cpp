#include "platform/gui/Region.h"

#include <QPolygon>

namespace platform {

TRegion::TRegion(const TRect& rect) : fRegion(ToQRect(rect.Normalized())) {}

TRegion TRegion::Polygon(std::span<const TPoint> points) {
    if (points.size() < 3)
        return {};
    QPolygon polygon;
    polygon.reserve(qsizetype(points.size()));
    for (const TPoint& p : points)
        polygon.append(QPoint(p.X, p.Y));
    return TRegion(QRegion(polygon, Qt::OddEvenFill));
}

bool TRegion::Contains(int x, int y) const {
    return fRegion.contains(QPoint(x, y));
}

TRect TRegion::Bounds() const {
    return FromQRect(fRegion.boundingRect());
}

} // namespace platform
