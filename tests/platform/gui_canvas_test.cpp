#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <utility>

#include "platform/gui/Bitmap.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/Region.h"

using namespace platform;

namespace {

using Pixels = std::set<std::pair<int, int>>;

// The pixels of a bitmap that are not the given background colour.
Pixels Painted(const TBitmap& bitmap, TColor background = clWhite) {
    Pixels painted;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            if (bitmap.Canvas().Pixel(x, y) != background)
                painted.insert({x, y});
    return painted;
}

Pixels RectPixels(const TRect& r) {
    Pixels pixels;
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x)
            pixels.insert({x, y});
    return pixels;
}

// A white 20 x 20 bitmap.
struct Sheet {
    TBitmap bitmap{20, 20};
    TCanvas& canvas = bitmap.Canvas();
    Sheet() {
        canvas.Brush().Color = clWhite;
        canvas.FillRect(Rect(0, 0, 20, 20));
    }
};

} // namespace

TEST(Canvas, LinesPaintTheStartPixelAndLeaveOutTheEndPixel) {
    struct Case {
        TPoint from, to;
        Pixels expected;
    };
    const Case cases[] = {
        {{2, 5}, {6, 5}, {{2, 5}, {3, 5}, {4, 5}, {5, 5}}}, // right
        {{6, 5}, {2, 5}, {{6, 5}, {5, 5}, {4, 5}, {3, 5}}}, // left
        {{5, 2}, {5, 6}, {{5, 2}, {5, 3}, {5, 4}, {5, 5}}}, // down
        {{5, 6}, {5, 2}, {{5, 6}, {5, 5}, {5, 4}, {5, 3}}}, // up
        {{1, 1}, {4, 4}, {{1, 1}, {2, 2}, {3, 3}}},         // diagonal down-right
        {{4, 4}, {1, 1}, {{4, 4}, {3, 3}, {2, 2}}},         // diagonal up-left
        {{1, 4}, {4, 1}, {{1, 4}, {2, 3}, {3, 2}}},         // diagonal up-right
        {{3, 3}, {3, 3}, {}},                               // no length, nothing
        {{0, 0}, {4, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}}, // shallow slope, rounded
    };
    for (const Case& c : cases) {
        Sheet sheet;
        sheet.canvas.Pen().Color = clBlack;
        sheet.canvas.MoveTo(c.from.X, c.from.Y);
        sheet.canvas.LineTo(c.to.X, c.to.Y);
        EXPECT_EQ(Painted(sheet.bitmap), c.expected)
            << c.from.X << "," << c.from.Y << " to " << c.to.X << "," << c.to.Y;
        EXPECT_EQ(sheet.canvas.PenPos(), c.to);
    }
}

// Lines reaching far beyond the surface paint what a surface holding them would show there,
// dashes in step, and take no longer than lines across it (each spans up to the whole int
// range, which a pixel-by-pixel walk would take minutes over).
TEST(Canvas, LinesBeyondTheSurfacePaintOnlyTheirVisiblePixels) {
    struct Case {
        TPoint from, to;
        TPenStyle style;
    };
    const int far = std::numeric_limits<int>::max();
    const int near = std::numeric_limits<int>::min();
    const Case cases[] = {
        {{-37, 5}, {60, 5}, psDash},     // across, starting off the left edge mid-dash
        {{60, 14}, {-45, 2}, psDashDot}, // leftwards and up, both ends outside
        {{3, -50}, {9, 70}, psDot},      // steep, through top and bottom
        {{-30, -30}, {50, 50}, psSolid}, // diagonal through a corner
        {{25, 25}, {-8, -3}, psDashDotDot},
    };
    for (const Case& c : cases) {
        // The reference: a sheet big enough for the whole line, read where the small one lies.
        TBitmap whole(200, 200);
        whole.Canvas().Brush().Color = clWhite;
        whole.Canvas().FillRect(Rect(0, 0, 200, 200));
        whole.Canvas().Pen().Color = clBlack;
        whole.Canvas().Pen().Style = c.style;
        whole.Canvas().MoveTo(c.from.X + 100, c.from.Y + 100);
        whole.Canvas().LineTo(c.to.X + 100, c.to.Y + 100);
        Pixels expected;
        for (const auto& [x, y] : Painted(whole))
            if (x >= 100 && x < 120 && y >= 100 && y < 120)
                expected.insert({x - 100, y - 100});

        Sheet sheet;
        sheet.canvas.Pen().Color = clBlack;
        sheet.canvas.Pen().Style = c.style;
        sheet.canvas.MoveTo(c.from.X, c.from.Y);
        sheet.canvas.LineTo(c.to.X, c.to.Y);
        EXPECT_EQ(Painted(sheet.bitmap), expected) << c.from.X << "," << c.from.Y;
    }
    Sheet sheet;
    sheet.canvas.Pen().Color = clBlack;
    sheet.canvas.Pen().Style = psDash;
    const TPoint ends[][2] = {
        {{near, 7}, {far, 7}}, {{near, near}, {far, far}}, {{4, far}, {5, near}}};
    for (const auto& end : ends) {
        sheet.canvas.MoveTo(end[0].X, end[0].Y);
        sheet.canvas.LineTo(end[1].X, end[1].Y);
    }
    EXPECT_FALSE(Painted(sheet.bitmap).empty());
}

TEST(Canvas, XorAndNotPensUndoThemselves) {
    for (TPenMode mode : {pmXor, pmNot}) {
        Sheet sheet;
        sheet.canvas.SetPixel(3, 3, clRed);
        sheet.canvas.Pen().Color = clWhite;
        sheet.canvas.Pen().Mode = mode;
        const TPoint frame[] = {{1, 1}, {8, 1}, {8, 8}, {1, 8}, {1, 1}};
        sheet.canvas.Polyline(frame);
        EXPECT_EQ(sheet.canvas.Pixel(1, 1), clBlack) << mode; // white inverted, corner once
        EXPECT_EQ(sheet.canvas.Pixel(8, 1), clBlack) << mode;
        sheet.canvas.MoveTo(0, 3);
        sheet.canvas.LineTo(6, 3);
        EXPECT_EQ(sheet.canvas.Pixel(3, 3), clAqua) << mode; // red inverted
        sheet.canvas.MoveTo(0, 3);
        sheet.canvas.LineTo(6, 3);
        sheet.canvas.Polyline(frame);
        Pixels expected{{3, 3}};
        EXPECT_EQ(Painted(sheet.bitmap), expected) << mode;
    }
}

TEST(Canvas, RectanglesCoverTheirPixelsWithoutRightAndBottomEdges) {
    Sheet sheet;
    sheet.canvas.Brush().Color = clRed;
    sheet.canvas.FillRect(Rect(2, 3, 6, 5));
    EXPECT_EQ(Painted(sheet.bitmap), RectPixels(Rect(2, 3, 6, 5)));

    Sheet framed;
    framed.canvas.Brush().Color = clBlue;
    framed.canvas.FrameRect(Rect(2, 2, 7, 6));
    EXPECT_EQ(Painted(framed.bitmap), [] {
        Pixels p = RectPixels(Rect(2, 2, 7, 6));
        for (const auto& inner : RectPixels(Rect(3, 3, 6, 5)))
            p.erase(inner);
        return p;
    }());

    Sheet outlined;
    outlined.canvas.Pen().Color = clBlack;
    outlined.canvas.Brush().Color = clLime;
    outlined.canvas.Rectangle(2, 2, 7, 6);
    EXPECT_EQ(Painted(outlined.bitmap), RectPixels(Rect(2, 2, 7, 6)));
    EXPECT_EQ(outlined.canvas.Pixel(6, 5), clBlack);
    EXPECT_EQ(outlined.canvas.Pixel(3, 3), clLime);

    Sheet clear;
    clear.canvas.Brush().Style = bsClear;
    clear.canvas.FillRect(Rect(0, 0, 5, 5));
    clear.canvas.Rectangle(1, 1, 5, 5);
    EXPECT_EQ(clear.canvas.Pixel(2, 2), clWhite);
    EXPECT_EQ(clear.canvas.Pixel(1, 1), clBlack);
}

TEST(Canvas, PolygonFillAndPolygonRegionAgree) {
    const TPoint triangle[] = {{2, 2}, {12, 2}, {2, 12}};
    Sheet sheet;
    sheet.canvas.Pen().Style = psClear;
    sheet.canvas.Brush().Color = clBlack;
    sheet.canvas.Polygon(triangle);
    const TRegion region = TRegion::Polygon(triangle);
    const Pixels filled = Painted(sheet.bitmap);
    EXPECT_TRUE(filled.count({2, 2}));
    EXPECT_FALSE(filled.count({12, 2})); // right edge excluded
    EXPECT_FALSE(filled.count({2, 12})); // bottom edge excluded
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(region.Contains(x, y), filled.count({x, y}) == 1) << x << "," << y;
    EXPECT_EQ(region.Bounds(), Rect(2, 2, 12, 12));
    EXPECT_TRUE(TRegion::Polygon(std::span<const TPoint>(triangle, 2)).IsEmpty());
}

TEST(Canvas, ClipRegionsLimitPaintingAndSaveRestoreBringsStateBack) {
    const TPoint triangle[] = {{0, 0}, {10, 0}, {0, 10}};
    const TRegion region = TRegion::Polygon(triangle);
    Sheet sheet;
    const int saved = sheet.canvas.SaveDC();
    sheet.canvas.SelectClipRegion(&region);
    sheet.canvas.IntersectClipRect(Rect(0, 0, 20, 4));
    sheet.canvas.Brush().Color = clRed;
    sheet.canvas.Pen().Color = clBlue;
    sheet.canvas.FillRect(Rect(0, 0, 20, 20));
    EXPECT_EQ(sheet.canvas.ClipRect(), Rect(0, 0, 10, 4));
    EXPECT_EQ(Painted(sheet.bitmap), [&] {
        Pixels p;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 20; ++x)
                if (region.Contains(x, y))
                    p.insert({x, y});
        return p;
    }());
    EXPECT_TRUE(sheet.canvas.RestoreDC(saved));
    EXPECT_FALSE(sheet.canvas.RestoreDC(saved)); // already restored
    EXPECT_EQ(sheet.canvas.Brush().Color, clWhite);
    EXPECT_EQ(sheet.canvas.Pen().Color, clBlack);
    EXPECT_EQ(sheet.canvas.ClipRect(), Rect(0, 0, 20, 20));
    sheet.canvas.Brush().Color = clLime;
    sheet.canvas.FillRect(Rect(15, 15, 16, 16));
    EXPECT_EQ(sheet.canvas.Pixel(15, 15), clLime);
}

TEST(Canvas, ViewportOriginMovesEverything) {
    Sheet sheet;
    sheet.canvas.SetViewportOrg({5, 3});
    sheet.canvas.Brush().Color = clRed;
    sheet.canvas.FillRect(Rect(0, 0, 2, 2));
    sheet.canvas.MoveTo(0, 4);
    sheet.canvas.LineTo(2, 4);
    EXPECT_EQ(sheet.canvas.Pixel(0, 0), clRed);
    sheet.canvas.SetViewportOrg({0, 0});
    Pixels expected = RectPixels(Rect(5, 3, 7, 5));
    expected.insert({{5, 7}, {6, 7}});
    EXPECT_EQ(Painted(sheet.bitmap), expected);
}

TEST(Canvas, CopyingPartOfASurfaceOntoItselfIsSafe) {
    for (TPixelFormat format : {pf32bit, pf24bit, pf8bit}) {
        TBitmap bitmap(8, 1, format);
        static constexpr TColor colours[] = {clRed, clLime, clBlue, clWhite, clBlack, clRed};
        for (int x = 0; x < 6; ++x)
            bitmap.Canvas().SetPixel(x, 0, colours[x]);
        // Overlapping moves to the right and to the left, as memmove would do them.
        bitmap.Canvas().CopyRect(Rect(2, 0, 8, 1), bitmap.Canvas(), Rect(0, 0, 6, 1));
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(bitmap.Canvas().Pixel(x + 2, 0), colours[x]) << format << " at " << x;
        bitmap.Canvas().CopyRect(Rect(0, 0, 6, 1), bitmap.Canvas(), Rect(2, 0, 8, 1));
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(bitmap.Canvas().Pixel(x, 0), colours[x]) << format << " at " << x;
    }
}

TEST(Canvas, StretchedCopiesAreNearestNeighbourAndNegativeExtentsMirror) {
    TBitmap source(2, 2);
    source.Canvas().SetPixel(0, 0, clRed);
    source.Canvas().SetPixel(1, 0, clLime);
    source.Canvas().SetPixel(0, 1, clBlue);
    source.Canvas().SetPixel(1, 1, clYellow);

    Sheet sheet;
    sheet.canvas.StretchDraw(Rect(0, 0, 4, 4), source);
    EXPECT_EQ(sheet.canvas.Pixel(1, 1), clRed);
    EXPECT_EQ(sheet.canvas.Pixel(2, 1), clLime);
    EXPECT_EQ(sheet.canvas.Pixel(3, 3), clYellow);
    EXPECT_EQ(sheet.canvas.Pixel(4, 4), clWhite);

    // Origin 9 with width -2 covers columns 8 and 9, mirrored; height -2 from row 11 flips.
    sheet.canvas.StretchBlt(9, 11, -2, -2, source.Canvas(), 0, 0, 2, 2, cmSrcCopy);
    EXPECT_EQ(sheet.canvas.Pixel(8, 10), clYellow);
    EXPECT_EQ(sheet.canvas.Pixel(9, 10), clBlue);
    EXPECT_EQ(sheet.canvas.Pixel(8, 11), clLime);
    EXPECT_EQ(sheet.canvas.Pixel(9, 11), clRed);
    EXPECT_EQ(sheet.canvas.Pixel(7, 10), clWhite);
    EXPECT_EQ(sheet.canvas.Pixel(10, 11), clWhite);
}

TEST(Canvas, KeyedCopyLeavesKeyPixelsAndXorCopyInverts) {
    TBitmap thumb(3, 2);
    thumb.Canvas().Brush().Color = clFuchsia;
    thumb.Canvas().FillRect(Rect(0, 0, 3, 2));
    thumb.Canvas().SetPixel(1, 0, clBlack);

    Sheet sheet;
    sheet.canvas.Brush().Color = clGray;
    sheet.canvas.FillRect(Rect(0, 0, 20, 20));
    sheet.canvas.StretchBltKeyed(4, 4, 6, 4, thumb.Canvas(), 0, 0, 3, 2, clFuchsia);
    EXPECT_EQ(Painted(sheet.bitmap, clGray), RectPixels(Rect(6, 4, 8, 6)));

    // A transparent bitmap draws keyed on its own colour, the bottom-left pixel.
    thumb.SetTransparent(true);
    sheet.canvas.Draw(12, 12, thumb);
    EXPECT_EQ(sheet.canvas.Pixel(13, 12), clBlack);
    EXPECT_EQ(sheet.canvas.Pixel(12, 12), clGray);

    sheet.canvas.SetCopyMode(cmSrcInvert);
    TBitmap white(2, 1);
    white.Canvas().Brush().Color = clWhite;
    white.Canvas().FillRect(Rect(0, 0, 2, 1));
    sheet.canvas.CopyRect(Rect(0, 0, 2, 1), white.Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(sheet.canvas.Pixel(0, 0), RGB(127, 127, 127));
    sheet.canvas.CopyRect(Rect(0, 0, 2, 1), white.Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(sheet.canvas.Pixel(1, 0), clGray);
}

TEST(Canvas, FocusRectangleIsDottedAndDrawingItTwiceRemovesIt) {
    Sheet sheet;
    sheet.canvas.DrawFocusRect(Rect(2, 2, 9, 6));
    const Pixels dots = Painted(sheet.bitmap);
    EXPECT_TRUE(dots.count({2, 2}));
    EXPECT_FALSE(dots.count({3, 2}));
    EXPECT_TRUE(dots.count({4, 2}));
    EXPECT_FALSE(dots.count({5, 4})); // inside stays
    for (const auto& [x, y] : dots) {
        EXPECT_EQ((x + y) % 2, 0);
        EXPECT_EQ(sheet.canvas.Pixel(x, y), clBlack);
    }
    sheet.canvas.DrawFocusRect(Rect(2, 2, 9, 6));
    EXPECT_TRUE(Painted(sheet.bitmap).empty());
}

TEST(Canvas, ABorrowedPainterHasClipAndOriginAndComesBackUnchanged) {
    Sheet sheet;
    sheet.canvas.SetViewportOrg({4, 2});
    sheet.canvas.IntersectClipRect(Rect(0, 0, 3, 20));
    int changes = 0;
    sheet.bitmap.OnChange = [&](TBitmap&) { ++changes; };
    QPainter* painter = sheet.canvas.BorrowPainter();
    ASSERT_NE(painter, nullptr);
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->translate(100, 100); // the borrower's own state goes with the return
    painter->fillRect(QRect(-100, -100, 10, 1), Qt::red);
    sheet.canvas.ReturnPainter();
    EXPECT_EQ(changes, 1);
    // Drawn from the origin and clipped to logical columns 0..2.
    sheet.canvas.SetViewportOrg({0, 0});
    EXPECT_EQ(Painted(sheet.bitmap), RectPixels(Rect(4, 2, 7, 3)));
    // The canvas draws on as before.
    sheet.canvas.SelectClipRegion(nullptr);
    sheet.canvas.Brush().Color = clBlue;
    sheet.canvas.FillRect(Rect(0, 10, 2, 11));
    EXPECT_EQ(sheet.canvas.Pixel(0, 10), clBlue);
    EXPECT_EQ(sheet.canvas.Pixel(4, 10), clWhite);
    TCanvas none;
    EXPECT_EQ(none.BorrowPainter(), nullptr);
}
