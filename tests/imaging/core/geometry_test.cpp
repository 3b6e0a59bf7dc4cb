/*
 * Checks the geometry helpers on integer points: distances to lines, outlines and ellipses,
 * containment and overlap tests, rotation, snapping, fitting and angles. The y axis points down,
 * yet angles grow counter-clockwise as seen on the screen, so a direction with negative y has an
 * angle between 0 and pi. Most tests run a table of inputs with their expected results, and the
 * degenerate cases, such as coinciding points or an empty list, have fixed answers of their own. A
 * distance of 1000000 stands for one that could not be measured.
 */
#include "imaging/core/hyieutils_geometry.h"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

using namespace imaging;
using platform::TPoint;

namespace {
constexpr double pi = std::numbers::pi;
}

// A line runs on past its two points and a segment does not: (25, 0) lies on the line through (10,
// 0) and (20, 0) but is 5 away from the segment.
TEST(Geometry, DistancesToLinesAndSegments) {
    EXPECT_DOUBLE_EQ(IEDistance(0, 0, 3, 4), 5);
    EXPECT_DOUBLE_EQ(IEDistPointLine(5, 7, 0, 0, 10, 0), 7);
    EXPECT_DOUBLE_EQ(IEDistPointLine(3, 4, 0, 0, 0, 0), 5) << "a line through one point";
    const struct {
        int x, y, x1, y1, x2, y2;
        double distance;
    } cases[] = {
        {0, 0, 10, 0, 20, 0, 10},            // before the first end
        {25, 0, 10, 0, 20, 0, 5},            // past the second end
        {15, -3, 10, 0, 20, 0, 3},           // beside the segment
        {3, 4, 0, 0, 0, 0, 5},               // a segment of one point
        {0, 0, 50000, 0, 60000, 0, 1000000}, // too far to measure
        {0, 0, 10, 0, -50000, 0, 0},         // far ends, but the point lies on it
        {-50000, 0, 0, 0, 10, 0, 1000000},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(IEDistPointSegment(c.x, c.y, c.x1, c.y1, c.x2, c.y2), c.distance)
            << c.x << "," << c.y << " to " << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
}

TEST(Geometry, DistanceToTransformedPolyline) {
    const std::vector<TPoint> line{{0, 0}, {10, 0}, {10, 10}};
    // Plain, then scaled by 2 and moved by 5 about the origin (0, 0).
    EXPECT_DOUBLE_EQ(IEDistPointPolyline(4, 3, line.data(), 3, 0, 0, 0, 0, 1, 1, 1, false), 3);
    // The corner (10, 0) becomes (25, 5), so the first edge runs along y = 5 and (15, 8) is 3
    // below it.
    EXPECT_DOUBLE_EQ(IEDistPointPolyline(15, 8, line.data(), 3, 0, 0, 5, 5, 2, 2, 1, false), 3);
    // The closing edge (10, 10)-(0, 0) only when Closed.
    EXPECT_DOUBLE_EQ(IEDistPointPolyline(3, 3, line.data(), 3, 0, 0, 0, 0, 1, 1, 1, true), 0);
    // Without the closing diagonal the nearest edge is the one along y = 0, 3 away.
    EXPECT_DOUBLE_EQ(IEDistPointPolyline(3, 3, line.data(), 3, 0, 0, 0, 0, 1, 1, 1, false), 3);
    // A wide pen also measures to the edges moved down by 2.
    EXPECT_DOUBLE_EQ(IEDistPointPolyline(4, 3, line.data(), 3, 0, 0, 0, 0, 1, 1, 4, false), 1);
    // With a count of 0 there is no edge to measure, even though the pointer is valid.
    EXPECT_DOUBLE_EQ(IEDistPointPolyline(4, 3, line.data(), 0, 0, 0, 0, 0, 1, 1, 1, false),
                     1000000);
}

TEST(Geometry, DistanceToRectangleEdgesAndEllipses) {
    EXPECT_DOUBLE_EQ(IEDistanceToRectEdges(5, 4, 0, 0, 20, 10, true, 1), 0);
    // The flag decides whether the inside counts as distance 0. When it is false only the edges
    // count, and the nearest one to (5, 4) is the top, 4 away.
    EXPECT_DOUBLE_EQ(IEDistanceToRectEdges(5, 4, 0, 0, 20, 10, false, 1), 4);
    EXPECT_DOUBLE_EQ(IEDistanceToRectEdges(5, 4, 20, 10, 0, 0, true, 1), 0) << "any corner order";
    EXPECT_DOUBLE_EQ(IEDistanceToRectEdges(25, 4, 0, 0, 20, 10, true, 1), 5);
    // The right edge moves from 20 to 22, and 25 - 22 is 3.
    EXPECT_DOUBLE_EQ(IEDistanceToRectEdges(25, 4, 0, 0, 20, 10, false, 5), 3) << "moved by 2";

    // The ellipse inscribed in (0, 0)-(200, 100): centre (100, 50), radii 100 and 50.
    EXPECT_NEAR(IEDistanceToEllipse(100, 50, 0, 0, 200, 100, false, 1), 50, 2);
    EXPECT_NEAR(IEDistanceToEllipse(100, 120, 0, 0, 200, 100, false, 1), 20, 2);
    // (130, 60) is inside the ellipse, so with the flag set the distance is exactly 0.
    EXPECT_DOUBLE_EQ(IEDistanceToEllipse(130, 60, 0, 0, 200, 100, true, 1), 0);
    EXPECT_NEAR(IEDistanceToEllipse(350, 50, 0, 0, 200, 100, true, 1), 150, 2);
    // Corners given backwards describe the same ellipse.
    EXPECT_NEAR(IEDistanceToEllipse(100, 120, 200, 100, 0, 0, false, 1),
                IEDistanceToEllipse(100, 120, 0, 0, 200, 100, false, 1), 2);
}

TEST(Geometry, PointsRectanglesAndPolygons) {
    // The borders belong to the rectangle, so its corner (10, 0) is inside.
    EXPECT_TRUE(IEPointInRect(10, 0, 0, 0, 10, 10));
    // IEPointInRect expects the smaller corner first and finds nothing in a reversed rectangle.
    // IEPointInRectAnyOrder accepts either order.
    EXPECT_FALSE(IEPointInRect(5, 5, 10, 10, 0, 0));
    EXPECT_TRUE(IEPointInRectAnyOrder(5, 5, 10, 10, 0, 0));
    EXPECT_TRUE(IERectsOverlap(10, 10, 0, 0, 10, 5, 20, 20)) << "touching edges overlap";
    // The first rectangle ends at 10 and the other starts at 11, so they share no coordinate. The
    // next case has the same gap vertically.
    EXPECT_FALSE(IERectsOverlap(0, 0, 10, 10, 11, 0, 20, 10));
    EXPECT_FALSE(IERectsOverlap(0, 0, 10, 10, 0, -10, 10, -1));

    platform::TRect r{5, 5, 6, 6};
    // The point (2, 9) moves left to 2 and bottom to 9, then (7, 4) moves top to 4 and right to 7.
    // Sides take the point's own coordinate, with nothing added.
    IEExtendRectToPoint(r, 2, 9);
    IEExtendRectToPoint(r, 7, 4);
    EXPECT_EQ(r, (platform::TRect{2, 4, 7, 9}));

    const std::vector<TPoint> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // Points on the left and top edges count as inside and those on the right and bottom do not,
    // so two squares sharing an edge never both claim a point on it.
    const struct {
        int x, y;
        bool inside;
    } cases[] = {{5, 5, true},   {0, 5, true},   {10, 5, false}, {5, 0, true},
                 {5, 10, false}, {-1, 5, false}, {11, 5, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IEPointInPolygon(c.x, c.y, square), c.inside) << c.x << "," << c.y;
        // The square scaled by 2 about (0, 0) and moved by (-10, -10) covers the same again.
        EXPECT_EQ(IEPointInScaledPolygon(2 * c.x - 10, 2 * c.y - 10, square.data(), 4, 0, 0, -10,
                                         -10, 2, 2),
                  c.inside)
            << c.x << "," << c.y;
    }
    // Even-odd: the inner square of a doubled outline is outside.
    const std::vector<TPoint> ring{{0, 0},   {30, 0},  {30, 30}, {0, 30},  {0, 0},
                                   {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}};
    // A ray from (15, 15) crosses both the inner and the outer outline, an even number. From (5,
    // 15) the count is odd.
    EXPECT_FALSE(IEPointInPolygon(15, 15, ring));
    EXPECT_TRUE(IEPointInPolygon(5, 15, ring));
}

TEST(Geometry, RotationConstrainedLinesAndFitting) {
    std::vector<TPoint> points{{20, 10}, {10, 20}, {10, 10}};
    IERotatePoints(points, 10, 10, 90); // counter-clockwise on the screen
    EXPECT_EQ(points, (std::vector<TPoint>{{10, 0}, {20, 10}, {10, 10}}));
    // Turning by -270 is the same as another 90, so the first point goes on from the top (10, 0)
    // to the left (0, 10). The centre (10, 10) never moves.
    IERotatePoints(points, 10, 10, -270);
    EXPECT_EQ(points, (std::vector<TPoint>{{0, 10}, {10, 0}, {10, 10}}));

    const struct {
        int x, y, outX, outY;
    } lines[] = {
        {100, 10, 100, 0},    {10, 100, 0, 100},    {20, 10, 20, 20}, // right and below
        {20, -10, 20, -20},   {-10, 20, -20, 20},                     // right above, left below
        {-20, -10, -10, -10}, {-10, -20, -10, -10},                   // left and above: shrinks
        {0, -20, 20, -20},    {-20, 0, -20, 20},                      // on the axes
        {20, 0, 20, 0},       {0, 20, 0, 20},       {0, 0, 0, 0},     // left as they are
    };
    for (const auto& c : lines) {
        // IEConstrainLine45 changes the end point in place, so it works on copies. (100, 10) is
        // close to horizontal and becomes (100, 0), while (20, 10) is nearer the diagonal and
        // becomes (20, 20).
        int x = c.x, y = c.y;
        IEConstrainLine45(0, 0, x, y);
        EXPECT_EQ((TPoint{x, y}), (TPoint{c.outX, c.outY})) << c.x << "," << c.y;
    }

    // 3 x 1000 would scale to a width of 0.03, which is raised to 1. 2 x 1 is enlarged to fill the
    // box.
    const struct {
        int w, h, boxW, boxH, outW, outH;
    } fits[] = {{100, 50, 10, 10, 10, 5},
                {3, 1000, 10, 10, 1, 10},
                {2, 1, 10, 10, 10, 5},
                {0, 50, 10, 10, -7, -7}};
    for (const auto& c : fits) {
        // -7 is no possible size, so finding it afterwards proves that a width of 0 leaves both
        // outputs untouched.
        int outW = -7, outH = -7;
        IEFitSizeInto(c.w, c.h, c.boxW, c.boxH, outW, outH);
        EXPECT_EQ((TPoint{outW, outH}), (TPoint{c.outW, c.outH})) << c.w << "x" << c.h;
    }
}

TEST(Geometry, AnglesOfDirectionsAndVertices) {
    // Results cover the full turn from 0 up to 2 pi: straight down is 3 pi / 2 and not -pi / 2.
    // Two equal points give 0.
    const struct {
        int x2, y2;
        double angle;
    } directions[] = {
        {10, 0, 0},          {0, -10, pi / 2},  {-10, 0, pi},           {0, 10, 3 * pi / 2},
        {0, 0, 0},           {10, -10, pi / 4}, {-10, -10, 3 * pi / 4}, {-10, 10, 5 * pi / 4},
        {10, 10, 7 * pi / 4}};
    for (const auto& c : directions)
        EXPECT_NEAR(IELineAngle(0, 0, c.x2, c.y2), c.angle, 1e-12) << c.x2 << "," << c.y2;

    EXPECT_DOUBLE_EQ(IEVectorAngle(0, 0, 5, 5, 10, 10), 0) << "straight on";
    EXPECT_DOUBLE_EQ(IEVectorAngle(0, 0, 5, 5, 0, 0), pi) << "turning back";
    // The angle is the turn at the middle point between arriving and leaving, so going right and
    // then down is a quarter turn.
    EXPECT_NEAR(IEVectorAngle(0, 0, 10, 0, 10, 10), pi / 2, 1e-12);
    EXPECT_DOUBLE_EQ(IEVectorAngle(0, 0, 0, 0, 10, 10), 0) << "no direction";
    // Lengths whose cosine rounds past -1 still measure a reversal.
    EXPECT_DOUBLE_EQ(IEVectorAngle(0, 0, 3, 7, -3, -7), pi);

    // For points on the line itself the result tells where they lie: -1 before the first point, 1
    // past the second, 0 between them or on an end.
    const struct {
        int x0, y0, x1, y1, x2, y2, side;
    } sides[] = {{0, 0, 10, 0, 5, 5, 1},
                 {0, 0, 10, 0, 5, -5, -1},
                 {0, 0, 10, 0, -5, 0, -1},
                 {0, 0, 10, 0, 20, 0, 1},
                 {0, 0, 10, 0, 5, 0, 0},
                 {0, 0, 0, 0, 0, 0, 0},
                 {0, 0, 2000000000, 0, 2000000000, 0, 0}}; // products past 32 bits
    for (const auto& c : sides)
        EXPECT_EQ(IEPointSide(c.x0, c.y0, c.x1, c.y1, c.x2, c.y2), c.side) << c.x2 << "," << c.y2;

    EXPECT_DOUBLE_EQ(IEAngleAtVertex(10, 0, 0, 0, -10, 0), pi) << "a straight angle is 180";
    EXPECT_DOUBLE_EQ(IEAngleAtVertex(-10, 0, 0, 0, 10, 0), pi);
    // Measured counter-clockwise from the first side to the second, so the order of the outer
    // points matters: up from the right is a quarter turn, down is three quarters. IEVectorAngle
    // gives pi / 2 for a turn downwards.
    EXPECT_NEAR(IEAngleAtVertex(10, 0, 0, 0, 0, -10), pi / 2, 1e-12);
    EXPECT_NEAR(IEAngleAtVertex(10, 0, 0, 0, 0, 10), 3 * pi / 2, 1e-12);
    EXPECT_DOUBLE_EQ(IEAngleAtVertex(0, 0, 5, 5, 10, 10), pi) << "oblique, lengths irrational";
    EXPECT_DOUBLE_EQ(IEAngleAtVertex(-3, 7, 0, 0, 3, -7), pi);
    // The first point coincides with the vertex, so that side has no direction and the angle is 0.
    EXPECT_DOUBLE_EQ(IEAngleAtVertex(5, 5, 5, 5, 10, 10), 0) << "no side at the vertex";
}
