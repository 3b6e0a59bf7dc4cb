/*
 * Measures and tests integer points against lines, polylines, rectangles, ellipses and polygons,
 * and computes angles, rotations and fitted sizes. The distances to outlines all come down to
 * IEDistPointSegment, taking the minimum over the edges and over shifted or resized copies that
 * stand for the pen's thickness. Both polygon tests share one even-odd routine, and both
 * three-point angles share AngleBetween. The functions keep no state between calls; results come
 * back as return values or through reference parameters and spans.
 */
#include "imaging/core/hyieutils_geometry.h"

#include "imaging/core/hyieutils_numeric.h"
#include "platform/rtl/Round.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace imaging {

namespace {

constexpr double pi = std::numbers::pi;
// Beyond this many pixels on an axis a point counts as far from a segment's end.
constexpr int64_t kNearLimit = 45000;

// The angle between two directions, 0..pi: the arc cosine of their normalised dot product, computed
// as atan2(|cross|, dot) so that opposite directions give exactly pi and equal ones exactly 0 (a
// cosine from rounded lengths lands just inside or past -1 and 1).
double AngleBetween(double ux, double uy, double vx, double vy) {
    // The absolute cross product drops the turning direction, so a caller that needs the side must
    // find it separately, as IEAngleAtVertex does with IEPointSide.
    return std::atan2(std::abs(ux * vy - uy * vx), ux * vx + uy * vy);
}

// Rounds toward zero, so -2.7 becomes -2. The value must fit in 32 bits, as the conversion is
// undefined beyond that.
int32_t Trunc(double value) {
    return int32_t(std::trunc(value));
}

struct TPointF {
    double X;
    double Y;
};

// Even-odd test over a closed outline given by vertex(i), i = 0 .. count - 1.
template <typename Vertex> bool PointInOutline(double x, double y, int32_t count, Vertex vertex) {
    bool inside = false;
    // j trails i by one and starts at the last vertex, so the closing edge is tested first. A
    // count of 0 runs no step and answers false.
    for (int32_t i = 0, j = count - 1; i < count; j = i++) {
        const TPointF a = vertex(i);
        const TPointF b = vertex(j);
        // Each edge includes its upper end in y but not its lower one, so a ray through a shared
        // vertex is not counted twice. Horizontal edges meet neither condition, which also keeps
        // the division away from zero.
        if (((y >= a.Y && y < b.Y) || (y >= b.Y && y < a.Y)) &&
            x < a.X + (b.X - a.X) * (y - a.Y) / (b.Y - a.Y))
            inside = !inside;
    }
    return inside;
}

} // namespace

double IEDistance(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    return std::hypot(double(X2) - X1, double(Y2) - Y1);
}

// Distance to the infinite line, not to the stretch between the points. For (0,0)-(10,0) and the
// point (3,4), dx is 10 and dy is 0, giving 40 / 10 = 4. Coinciding points define no line, so the
// distance to that point is used.
double IEDistPointLine(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    const double dx = double(X2) - X1;
    const double dy = double(Y1) - Y2;
    const double length = std::hypot(dx, dy);
    if (length == 0)
        return IEDistance(X, Y, X1, Y1);
    return std::abs(dy * X + dx * Y + double(X1) * Y2 - double(X2) * Y1) / length;
}

double IEDistPointSegment(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    if (X1 == X2 && Y1 == Y2)
        return IEDistance(X, Y, X1, Y1);
    const double dx = double(X2) - X1;
    const double dy = double(Y2) - Y1;
    // t is the position of the point's projection along the segment, 0 at the first end and 1 at
    // the second. For (0,0)-(10,0) and the point (13,4), t is 1.3, so the distance is taken to
    // (10,0) and is 5.
    const double t = ((double(X) - X1) * dx + (double(Y) - Y1) * dy) / (dx * dx + dy * dy);
    const auto toEnd = [&](int32_t ex, int32_t ey) {
        // The limit applies only past the ends. A point whose projection falls within the segment
        // gets its true distance, however large.
        if (std::abs(int64_t(X) - ex) <= kNearLimit && std::abs(int64_t(Y) - ey) <= kNearLimit)
            return IEDistance(X, Y, ex, ey);
        return IEFarDistance;
    };
    if (t > 1)
        return toEnd(X2, Y2);
    if (t < 0)
        return toEnd(X1, Y1);
    return IEDistPointLine(X, Y, X1, Y1, X2, Y2);
}

// The vertices are scaled about the origin, offset and rounded to whole pixels before measuring,
// so X and Y must be in the transformed coordinates. No points, or a single point of an open line,
// gives IEFarDistance.
double IEDistPointPolyline(int32_t X, int32_t Y, const TPoint* Points, int32_t Count,
                           double OriginX, double OriginY, double OffsetX, double OffsetY,
                           double ScaleX, double ScaleY, int32_t PenWidth, bool Closed) {
    double result = IEFarDistance;
    if (Count <= 0)
        return result;
    const auto transformed = [&](int32_t i) {
        return TPoint{int32_t(platform::Round(ScaleX * (Points[i].X - OriginX) + OffsetX)),
                      int32_t(platform::Round(ScaleY * (Points[i].Y - OriginY) + OffsetY))};
    };
    const int32_t half = PenWidth / 2;
    const int32_t edges = Closed ? Count : Count - 1;
    for (int32_t i = 0; i < edges; ++i) {
        const TPoint a = transformed(i);
        // The modulo leads the last edge of a closed line back to vertex 0. A closed line of one
        // point becomes a zero-length segment, which measures the distance to that point.
        const TPoint b = transformed((i + 1) % Count);
        double d = IEDistPointSegment(X, Y, a.X, a.Y, b.X, b.Y);
        if (PenWidth > 1)
            for (int32_t k = -half; k <= half; ++k)
                for (int32_t m = 2; m <= half; ++m)
                    d = std::min(d, IEDistPointSegment(X, Y, a.X + k, a.Y + m, b.X + k, b.Y + m));
        result = std::min(result, d);
    }
    return result;
}

double IEDistanceToRectEdges(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                             bool InsideIsZero, int32_t PenWidth) {
    double result = 2147483647;
    const int32_t half = PenWidth / 2;
    // The rectangle is moved diagonally by k for each step of the pen. Width 3 gives k = -1, 0, 1;
    // for the rectangle (10,10)-(20,20) and the point (15,9), the copy at k = -1 has its top edge
    // on row 9, so the distance is 0.
    for (int32_t k = -half; k <= half; ++k) {
        const int32_t x1 = X1 + k, y1 = Y1 + k, x2 = X2 + k, y2 = Y2 + k;
        result = std::min({result, IEDistPointSegment(X, Y, x1, y1, x2, y1),
                           IEDistPointSegment(X, Y, x2, y1, x2, y2),
                           IEDistPointSegment(X, Y, x1, y2, x2, y2),
                           IEDistPointSegment(X, Y, x1, y1, x1, y2)});
        if (InsideIsZero && IEPointInRectAnyOrder(X, Y, x1, y1, x2, y2))
            return 0;
    }
    return result;
}

double IEDistanceToEllipse(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                           bool Filled, int32_t PenWidth) {
    double result = 2147483647;
    const int32_t half = PenWidth / 2;
    for (int32_t k = -half; k <= half; ++k) {
        const int32_t rx = (X2 - X1) / 2 + k;
        const int32_t ry = (Y2 - Y1) / 2 + k;
        // rx already contains k, so adding k again cancels it: the centre stays in place while the
        // radii grow and shrink with the pen.
        const int32_t px = X - (X1 + rx) + k;
        const int32_t py = Y - (Y1 + ry) + k;
        // Corners given backwards make negative radii: the same ellipse, as many segments.
        int32_t n = Trunc(2 * pi * std::min(std::abs(rx), std::abs(ry)));
        // An outline needs far fewer segments than a fill needs spokes. Radii 50 and 30 give 188
        // steps when filled and 188 >> 3 = 23 when not.
        if (!Filled)
            n >>= 3;
        // Guarantees a non-zero divisor and at least one measured segment, even when a radius is
        // 0.
        n = std::max(n, 2);
        TPoint previous{rx, 0};
        for (int32_t i = 1; i < n; ++i) {
            const double angle = 2 * pi * i / n;
            const TPoint point{Trunc(std::cos(angle) * rx), Trunc(std::sin(angle) * ry)};
            // A filled ellipse is measured against spokes from its centre. Truncation makes any
            // point less than one pixel from a spoke count as 0, which closes small gaps between
            // them.
            const double d =
                Filled ? std::trunc(IEDistPointSegment(px, py, 0, 0, point.X, point.Y))
                       : IEDistPointSegment(px, py, previous.X, previous.Y, point.X, point.Y);
            result = std::min(result, d);
            previous = point;
        }
    }
    return result;
}

// All four borders belong to the rectangle. The corners must be in ascending order; reversed ones
// contain nothing.
bool IEPointInRect(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    return X1 <= X && X <= X2 && Y1 <= Y && Y <= Y2;
}

bool IEPointInRectAnyOrder(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    IEOrderCorners(X1, Y1, X2, Y2);
    return IEPointInRect(X, Y, X1, Y1, X2, Y2);
}

// Touching borders count as overlap: 0..10 and 10..20 meet at 10. The first rectangle's corners
// may come in any order, but the second's must be ascending.
bool IERectsOverlap(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
                    int32_t X4, int32_t Y4) {
    return !(std::max(X1, X2) < X3 || X4 < std::min(X1, X2) || std::max(Y1, Y2) < Y3 ||
             Y4 < std::min(Y1, Y2));
}

void IEExtendRectToPoint(platform::TRect& R, int32_t X, int32_t Y) {
    R.Left = std::min(R.Left, X);
    R.Top = std::min(R.Top, Y);
    R.Right = std::max(R.Right, X);
    R.Bottom = std::max(R.Bottom, Y);
}

// Borders are not treated alike: for the square (0,0)-(10,10), points on the left and top edges
// are inside, those on the right and bottom edges outside.
bool IEPointInPolygon(int32_t X, int32_t Y, std::span<const TPoint> Points) {
    return PointInOutline(X, Y, int32_t(Points.size()), [&](int32_t i) {
        return TPointF{double(Points[size_t(i)].X), double(Points[size_t(i)].Y)};
    });
}

// The transformed vertices stay unrounded here, unlike in IEDistPointPolyline, so the two can
// differ by a fraction of a pixel near an edge. A negative Count is treated as 0.
bool IEPointInScaledPolygon(int32_t X, int32_t Y, const TPoint* Points, int32_t Count,
                            double OriginX, double OriginY, double OffsetX, double OffsetY,
                            double ScaleX, double ScaleY) {
    return PointInOutline(X, Y, std::max(Count, 0), [&](int32_t i) {
        return TPointF{ScaleX * (Points[i].X - OriginX) + OffsetX,
                       ScaleY * (Points[i].Y - OriginY) + OffsetY};
    });
}

void IERotatePoints(std::span<TPoint> Points, double CX, double CY, double Angle) {
    // Angle is in degrees. The negation makes positive angles turn counter-clockwise with y
    // pointing down: 90 degrees about (0,0) takes (10,0) to (0,-10).
    const double d = -Angle * pi / 180;
    const double c = std::cos(d), s = std::sin(d);
    for (TPoint& p : Points) {
        const double x = p.X - CX, y = p.Y - CY;
        // Both the rotated offset and the final sum lose their fractions, so repeated small
        // rotations accumulate error; rotating from the original points avoids that.
        p = {Trunc(CX + std::trunc(c * x - s * y)), Trunc(CY + std::trunc(s * x + c * y))};
    }
}

// Moves (X, Y) so that its line from the anchor becomes vertical, horizontal or diagonal. An axis
// is chosen when one offset exceeds the other by more than 30 pixels, whatever the line's length.
void IEConstrainLine45(int32_t X0, int32_t Y0, int32_t& X, int32_t& Y) {
    const int64_t dx = int64_t(X0) - X, dy = int64_t(Y0) - Y;
    const int64_t ax = std::abs(dx), ay = std::abs(dy);
    if (ay > ax + 30) {
        X = X0;
        return;
    }
    if (ay < ax - 30) {
        Y = Y0;
        return;
    }
    // Onto the diagonal: one offset from the anchor changes by s so that both are as long. sx, sy:
    // the directions away from the anchor (a point on an axis lies on the side its quadrant below
    // names).
    const int32_t s = int32_t(std::abs(ax - ay));
    const int32_t sx = dx <= 0 ? 1 : -1, sy = dy <= 0 ? 1 : -1;
    const bool xShorter = ax < ay;
    // With the anchor at (0,0), the point (50,40) has s = 10 and becomes (50,50), while (-50,-40)
    // takes the other branch and becomes (-40,-40).
    if ((dx < 0 && dy < 0) || (dx <= 0 && dy > 0) || (dx > 0 && dy <= 0)) {
        // Right and below, right and above, left and below: the shorter offset grows.
        if (xShorter)
            X += sx * s;
        else
            Y += sy * s;
    } else if (dx > 0 && dy > 0) {
        // Left and above: the longer offset shrinks.
        if (xShorter)
            Y -= sy * s;
        else
            X -= sx * s;
    }
}

void IEFitSizeInto(int32_t Width, int32_t Height, int32_t BoxWidth, int32_t BoxHeight,
                   int32_t& OutWidth, int32_t& OutHeight) {
    // The outputs are left unwritten here, so the caller must have set them beforehand.
    if (Width == 0 || Height == 0)
        return;
    // The smaller ratio keeps both sides within the box: 400 x 200 into 100 x 100 scales by 0.25
    // to 100 x 50. Smaller images are enlarged. The floor of 1 below keeps very thin images from
    // vanishing.
    const double scale = std::min(double(BoxHeight) / Height, double(BoxWidth) / Width);
    OutWidth = std::max(Trunc(Width * scale), 1);
    OutHeight = std::max(Trunc(Height * scale), 1);
}

// The change of direction at the second point: 0 when the path runs straight on, pi when it
// doubles back. A zero-length leg has no direction and gives 0.
double IEVectorAngle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
    if ((X1 == X2 && Y1 == Y2) || (X2 == X3 && Y2 == Y3))
        return 0;
    return AngleBetween(double(X2) - X1, double(Y2) - Y1, double(X3) - X2, double(Y3) - Y2);
}

double IELineAngle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    // The y difference is reversed because rows grow downwards, so a line going up the screen has
    // pi / 2 and one going down 3 * pi / 2.
    const double angle = std::atan2(double(Y1) - Y2, double(X2) - X1);
    return angle < 0 ? angle + 2 * pi : angle;
}

int32_t IEPointSide(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    // Differences take 33 bits, so their products 66.
    using Wide = __int128;
    const Wide dx1 = Wide(X1) - X0, dy1 = Wide(Y1) - Y0;
    const Wide dx2 = Wide(X2) - X0, dy2 = Wide(Y2) - Y0;
    // The sign of the cross product decides first: from (0,0), with (10,0) and (5,5), 0 < 50
    // answers 1. Only collinear points reach the tests below.
    if (dy1 * dx2 < dx1 * dy2)
        return 1;
    if (dx1 * dy2 < dy1 * dx2)
        return -1;
    // Collinear with the two points on opposite sides of the first one.
    if (dx1 * dx2 < 0 || dy1 * dy2 < 0)
        return -1;
    // Same direction: 1 when the last point lies beyond the middle one, otherwise 0.
    if (dx1 * dx1 + dy1 * dy1 < dx2 * dx2 + dy2 * dy2)
        return 1;
    return 0;
}

double IEAngleAtVertex(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
    if ((X1 == X2 && Y1 == Y2) || (X3 == X2 && Y3 == Y2))
        return 0;
    const double angle =
        AngleBetween(double(X1) - X2, double(Y1) - Y2, double(X3) - X2, double(Y3) - Y2);
    // The side extends the angle to 0..2 pi, so the order of the outer points matters: (10,0),
    // (0,0), (0,10) gives 3 * pi / 2, and swapping the outer two gives pi / 2.
    return IEPointSide(X1, Y1, X2, Y2, X3, Y3) == -1 ? 2 * pi - angle : angle;
}

} // namespace imaging
