/*
 * Finds overlaps and enclosing rectangles, and carries points and rectangles over to Qt's types
 * and back by position and size.
 */
#include "platform/gui/Rect.h"

#include <QPoint>
#include <QRect>

namespace platform {

TRect TRect::Intersect(const TRect& other) const {
    const TRect r{std::max(Left, other.Left), std::max(Top, other.Top),
                  std::min(Right, other.Right), std::min(Bottom, other.Bottom)};
    // Disjoint inputs cross their edges: (0, 0, 4, 4) and (6, 0, 9, 4) give Left 6, Right 4.
    return r.IsEmpty() ? TRect{} : r;
}

TRect TRect::Union(const TRect& other) const {
    if (other.IsEmpty())
        return *this;
    if (IsEmpty())
        return other;
    return {std::min(Left, other.Left), std::min(Top, other.Top), std::max(Right, other.Right),
            std::max(Bottom, other.Bottom)};
}

QRect ToQRect(const TRect& rect) {
    return QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
}

TRect FromQRect(const QRect& rect) {
    // QRect::right() is left + width - 1, so left 2 and width 3 must give Right 5, not 4.
    return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

QPoint ToQPoint(TPoint point) {
    return QPoint(point.X, point.Y);
}

} // namespace platform
