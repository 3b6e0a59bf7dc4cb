#pragma once

#include "platform/gui/Rect.h"

#include <cstdint>
#include <span>

// Free routines on integer points, rectangles and polygons: distances and hit tests, angles,
// rotation, constrained drawing and fitting a size into a box. Coordinates are in screen
// orientation (y grows downwards); distances and angles (radians) are Doubles.
namespace imaging {

using platform::TPoint;

// The answer of the distance routines for a point too far away to measure.
inline constexpr double IEFarDistance = 1000000;

double IEDistance(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// Distance from (X, Y) to the infinite line through (X1, Y1) and (X2, Y2); to the point when the
// two coincide.
double IEDistPointLine(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// Distance from (X, Y) to the segment (X1, Y1)-(X2, Y2). Beyond an end, the distance to that end,
// or IEFarDistance when it lies more than 45000 pixels away on either axis.
double IEDistPointSegment(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// Smallest distance from (X, Y) to the polyline of Count points, each moved to
// round(Scale (p - Origin) + Offset); Closed adds the edge from the last point back to the first.
// A pen wider than 1 also measures to copies of each edge moved by (k, m) for k within half the
// pen on either side and m from 2 to half the pen. IEFarDistance without points.
double IEDistPointPolyline(int32_t X, int32_t Y, const TPoint* Points, int32_t Count,
                           double OriginX, double OriginY, double OffsetX, double OffsetY,
                           double ScaleX, double ScaleY, int32_t PenWidth, bool Closed);
// Smallest distance from (X, Y) to the four edges of the rectangle, the rectangle also moved by
// (k, k) for k within half the pen on either side; with InsideIsZero, 0 when the point lies in
// one of those rectangles (edges included).
double IEDistanceToRectEdges(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                             bool InsideIsZero, int32_t PenWidth);
// Distance from (X, Y) to the ellipse inscribed in (X1, Y1)-(X2, Y2), measured on a polygon through
// the perimeter: to its outline, or, when Filled, to the spokes from the centre (whole numbers, so
// 0 inside).
double IEDistanceToEllipse(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                           bool Filled, int32_t PenWidth);

// X1 <= X <= X2 and Y1 <= Y <= Y2.
bool IEPointInRect(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// The same with the corners in any order.
bool IEPointInRectAnyOrder(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// Whether the first rectangle (corners in any order) and the second (ordered) share a point;
// touching edges overlap.
bool IERectsOverlap(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
                    int32_t X4, int32_t Y4);
// Moves R's edges out so that (X, Y) lies within them (edges inclusive).
void IEExtendRectToPoint(platform::TRect& R, int32_t X, int32_t Y);

// Even-odd rule; the left and top edges of a polygon belong to it, the right and bottom ones do
// not.
bool IEPointInPolygon(int32_t X, int32_t Y, std::span<const TPoint> Points);
// The same on the first Count points, each moved to Scale (p - Origin) + Offset without rounding.
bool IEPointInScaledPolygon(int32_t X, int32_t Y, const TPoint* Points, int32_t Count,
                            double OriginX, double OriginY, double OffsetX, double OffsetY,
                            double ScaleX, double ScaleY);
// Turns every point about (CX, CY) by Angle degrees, counter-clockwise on the screen for a positive
// Angle; the turned offsets are truncated.
void IERotatePoints(std::span<TPoint> Points, double CX, double CY, double Angle);
// Snaps (X, Y) to the horizontal, vertical or diagonal through (X0, Y0) that it lies nearest;
// horizontal and vertical hold within 30 pixels of the diagonal band's edge.
void IEConstrainLine45(int32_t X0, int32_t Y0, int32_t& X, int32_t& Y);
// The size Width x Height scaled to fit BoxWidth x BoxHeight (small sizes grow), each side at least
// 1; Out* are left alone when Width or Height is 0.
void IEFitSizeInto(int32_t Width, int32_t Height, int32_t BoxWidth, int32_t BoxHeight,
                   int32_t& OutWidth, int32_t& OutHeight);

// Angle between the directions P1->P2 and P2->P3, 0..pi: 0 going straight on, pi turning back; 0
// when either direction has no length.
double IEVectorAngle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3);
// Direction of P1->P2 counter-clockwise from the positive x axis with y pointing up the screen, 0
// <= angle < 2 pi; 0 for two equal points.
double IELineAngle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// Orientation of P0, P1, P2: 1 or -1 by the turning side; on one line -1 when P2 lies behind P0, 1
// when beyond P1, else 0.
int32_t IEPointSide(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// Angle at P2 from P1 to P3, 0..2 pi: pi for a straight angle, above pi when P1, P2, P3 turn the
// other way (IEPointSide -1); 0 when P1 or P3 coincides with P2.
double IEAngleAtVertex(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3);

} // namespace imaging
