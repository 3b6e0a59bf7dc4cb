/*
 * Checks TIECanvas, which wraps a platform canvas and draws through the antialiased layer when
 * that is loaded and allowed, or through the plain canvas otherwise. Black shapes are drawn on
 * white and the red channel is read back as coverage: 255 is untouched, 0 is fully covered and
 * about 128 is half covered. Loading is counted in state shared by the whole process, so the tests
 * reset it with IEGDIPlusUnitInit before they load the layer and again when they end. A TIECanvas
 * is created only after the load state and the allowed flag are set as the test needs them.
 */
#include "imaging/core/iegdiplus.h"
#include "imaging/core/ielibrary.h"

#include "platform/gui/Bitmap.h"
#include "platform/rtl/Exception.h"

#include <gtest/gtest.h>

using namespace imaging;
using platform::TBitmap;
using platform::TColor;

namespace {

// The antialiased layer loaded for the test, as a view would load it.
class GDIPlusCanvas : public ::testing::Test {
protected:
    // The reset comes before the load, so loads or a cleared IEGDIPlusAllowed left by an earlier
    // test cannot change the outcome.
    void SetUp() override {
        IEGDIPlusUnitInit();
        IEGDIPlusLoad();
        bitmap.Canvas().Brush().Color = platform::clWhite;
        bitmap.Canvas().FillRect({0, 0, 20, 12});
    }
    // Resetting drops the load without a matching unload and also sets IEGDIPlusAllowed back to
    // true for a test that turned it off.
    void TearDown() override { IEGDIPlusUnitInit(); }

    // The red channel of a pixel on the white background drawn over in black.
    int Red(int x, int y) const { return platform::GetRValue(bitmap.Canvas().Pixel(x, y)); }

    TBitmap bitmap{20, 12, platform::pf32bit};
};

} // namespace

TEST(GDIPlusLoading, CountsLoadsAndFillsTheFirstStartUpSlot) {
    IEGDIPlusUnitInit();
    EXPECT_FALSE(IEGDIPlusActive());
    IEGDIPlusLoad();
    IEGDIPlusLoad();
    // Two loads and one unload leave one load open, so the layer stays active until the second
    // unload.
    IEGDIPlusUnload();
    EXPECT_TRUE(IEGDIPlusActive());
    IEGDIPlusUnload();
    EXPECT_FALSE(IEGDIPlusLoaded());
    // Loaded while disallowed: counted, never active.
    IEGDIPlusAllowed = false;
    IEGDIPlusLoad();
    EXPECT_FALSE(IEGDIPlusActive());
    IEGDIPlusUnitInit();
    EXPECT_TRUE(IEGDIPlusAllowed);
    EXPECT_EQ(IEUnitTable()[iusGDIPlus].Start, &IEGDIPlusUnitInit);
    EXPECT_EQ(IEUnitTable()[iusGDIPlus].Stop, &IEGDIPlusUnitFinal);
}

// Coordinates name pixel centres here. A line from 2 to 12 thus starts halfway through pixel 2 and
// ends halfway through pixel 12, with 3 to 11 fully covered.
TEST_F(GDIPlusCanvas, AOnePixelLineCoversOneRowWithHalfCoveredEnds) {
    TIECanvas canvas(bitmap.Canvas());
    ASSERT_TRUE(canvas.UseGDIPlus());
    canvas.Pen().SetColor(platform::clBlack);
    canvas.MoveTo(2, 5);
    canvas.LineTo(12, 5);
    EXPECT_EQ(canvas.PenPos(), (platform::TPoint{12, 5}));
    for (int x = 0; x < 20; ++x) {
        EXPECT_EQ(Red(x, 4), 255) << x;
        EXPECT_EQ(Red(x, 6), 255) << x;
    }
    for (int x = 3; x <= 11; ++x)
        EXPECT_EQ(Red(x, 5), 0) << x;
    // Half of 255 is 127.5, and the tolerance leaves room for how the blend rounds.
    EXPECT_NEAR(Red(2, 5), 128, 2);
    EXPECT_NEAR(Red(12, 5), 128, 2);
    EXPECT_EQ(Red(1, 5), 255);
    EXPECT_EQ(Red(13, 5), 255);
}

TEST_F(GDIPlusCanvas, FillRectHalfCoversItsEdgesWhicheverWayTheCornersCome) {
    TBitmap reversed(20, 12, platform::pf32bit);
    reversed.Canvas().Brush().Color = platform::clWhite;
    reversed.Canvas().FillRect({0, 0, 20, 12});
    for (TBitmap* target : {&bitmap, &reversed}) {
        TIECanvas canvas(target->Canvas());
        canvas.Brush().SetColor(platform::clBlack);
        // The same rectangle, once from top left to bottom right and once with its corners
        // swapped.
        canvas.FillRect(target == &bitmap ? platform::TRect{2, 2, 8, 8}
                                          : platform::TRect{8, 8, 2, 2});
    }
    EXPECT_EQ(Red(4, 4), 0);
    EXPECT_NEAR(Red(2, 4), 128, 2); // left edge, half covered
    EXPECT_NEAR(Red(7, 4), 128, 2); // right - 1, half covered
    // A corner pixel is covered by half in each direction, a quarter in all, which leaves three
    // quarters of 255, about 191.
    EXPECT_NEAR(Red(2, 2), 191, 2); // corner, a quarter
    EXPECT_EQ(Red(8, 4), 255);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(bitmap.Canvas().Pixel(x, y), reversed.Canvas().Pixel(x, y)) << x << "," << y;
}

TEST_F(GDIPlusCanvas, BrushOpacityBlendsAndHatchBackgroundsFillOnlyWhenVisible) {
    TIECanvas canvas(bitmap.Canvas());
    canvas.Brush().SetColor(platform::clBlack);
    canvas.Brush().SetTransparency(128);
    canvas.FillRect({0, 0, 6, 6});
    // Black at opacity 128 of 255 leaves 127/255 of the white, that is 127.
    EXPECT_NEAR(Red(2, 2), 127, 1);

    // A horizontal hatch over a transparent background leaves rows between its lines alone; an
    // opaque red background fills them first.
    canvas.Brush().SetTransparency(255);
    canvas.Brush().SetStyle(platform::bsHorizontal);
    canvas.FillRect({8, 0, 14, 12});
    // BackColor and BackTransparency are changed only after the first hatch is drawn, so the two
    // fills differ in nothing but their background.
    canvas.Brush().BackColor = platform::clRed;
    canvas.Brush().BackTransparency = 255;
    canvas.FillRect({14, 0, 20, 12});
    // Columns 10 and 16 lie inside the two fills, and rows 1 to 10 keep clear of the top and
    // bottom edges.
    int untouched = 0, red = 0;
    for (int y = 1; y < 11; ++y) {
        untouched += bitmap.Canvas().Pixel(10, y) == platform::clWhite;
        red += bitmap.Canvas().Pixel(16, y) == platform::clRed;
    }
    EXPECT_GT(untouched, 5);
    // Both fills place their hatch lines on the same rows, so as many rows show red in one as stay
    // white in the other.
    EXPECT_EQ(red, untouched);
}

TEST_F(GDIPlusCanvas, PenStylesDashesAndClear) {
    TIECanvas canvas(bitmap.Canvas());
    canvas.SetSmoothingMode(2);
    canvas.Pen().SetColor(platform::clBlack);
    canvas.Pen().SetStyle(platform::psDash); // 3 on, 1 off
    canvas.DrawLine(0, 1, 16, 1);
    // Writes row 1 as text, with # for a fully black pixel. Three on and one off, repeated four
    // times, fills the 16 pixels.
    std::string seen;
    for (int x = 0; x < 16; ++x)
        seen += Red(x, 1) == 0 ? '#' : '.';
    EXPECT_EQ(seen, "###.###.###.###.");

    // A clear pen draws nothing; set back to solid it draws again.
    canvas.Pen().SetStyle(platform::psClear);
    canvas.DrawLine(0, 3, 16, 3);
    EXPECT_EQ(Red(5, 3), 255);
    canvas.Pen().SetStyle(platform::psSolid);
    canvas.DrawLine(0, 3, 16, 3);
    EXPECT_EQ(Red(5, 3), 0);
    // The platform pen follows colour, style and the truncated width.
    canvas.Pen().SetWidth(2.7f);
    // 2.7 becomes 2, where rounding would have given 3.
    EXPECT_EQ(bitmap.Canvas().Pen().Width, 2);
    EXPECT_EQ(bitmap.Canvas().Pen().Style, platform::psSolid);
}

TEST_F(GDIPlusCanvas, ShapesStayInsideTheirBoxAndTheViewportOriginApplies) {
    // The origin is set before the TIECanvas is created. It moves the ellipse's box to 4..14 by
    // 2..10 and the rounded rectangle's to 15..18 by 2..10.
    bitmap.Canvas().SetViewportOrg({4, 2});
    TIECanvas canvas(bitmap.Canvas());
    canvas.Brush().SetColor(platform::clBlack);
    canvas.Pen().SetColor(platform::clBlack);
    canvas.EllipseXY(0, 0, 10, 8);
    canvas.RoundRect(11, 0, 14, 8, 40, 40); // corners capped at the box
    // With the origin back at zero, the coordinates below are those of the bitmap itself.
    bitmap.Canvas().SetViewportOrg({0, 0});
    EXPECT_EQ(Red(9, 6), 0); // ellipse centre, shifted by the origin
    EXPECT_EQ(Red(17, 6), 0);
    // Column 2 is left of both moved boxes and column 19 is right of them. Row 11, checked next,
    // is below them.
    for (int y = 0; y < 12; ++y) {
        EXPECT_EQ(Red(2, y), 255) << y; // left of the ellipse's box
        EXPECT_EQ(Red(19, y), 255) << y;
    }
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(Red(x, 11), 255) << x;
}

TEST_F(GDIPlusCanvas, WithoutTheLayerEveryCallGoesToThePlainCanvas) {
    // The layer is still loaded from SetUp. Disallowing it before the canvas is created is enough
    // to send the drawing to the plain canvas.
    IEGDIPlusAllowed = false;
    TIECanvas canvas(bitmap.Canvas());
    EXPECT_FALSE(canvas.UseGDIPlus());
    canvas.Pen().SetColor(platform::clBlack);
    canvas.MoveTo(2, 5);
    canvas.LineTo(6, 5); // the plain canvas leaves out the end pixel
    EXPECT_EQ(bitmap.Canvas().PenPos(), (platform::TPoint{6, 5}));
    EXPECT_EQ(Red(2, 5), 0);
    EXPECT_EQ(Red(5, 5), 0);
    EXPECT_EQ(Red(6, 5), 255);
    // A line by DrawLine includes both ends.
    canvas.DrawLine(2, 8, 6, 8);
    EXPECT_EQ(Red(6, 8), 0);
}

TEST(GDIPlusCanvasCreation, RefusesACanvasWithoutSurfaceOnlyWhenTheLayerIsUsed) {
    IEGDIPlusUnitInit();
    platform::TCanvas none;
    // Nothing is loaded yet, so asking for the layer with true has no effect and the missing
    // surface is not noticed.
    EXPECT_NO_THROW(TIECanvas(none, true));
    IEGDIPlusLoad();
    try {
        TIECanvas canvas(none, true);
        // Reached only if the constructor did not throw. It records a failure without ending the
        // test, so the final reset still runs.
        ADD_FAILURE() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot create TIECanvas. GdipCreateFromHDC failed.");
    }
    // Passing false declines the layer even while it is loaded, so no surface is needed.
    EXPECT_NO_THROW(TIECanvas(none, false));
    IEGDIPlusUnitInit();
}

TEST(GDIPlusArc, RunsCounterClockwiseFromTheStartPointToTheEndPoint) {
    IEGDIPlusUnitInit();
    IEGDIPlusLoad();
    for (const bool antialiased : {true, false}) {
        // The layer stays loaded and only the flag changes, so both drawing paths must follow the
        // same direction.
        IEGDIPlusAllowed = antialiased;
        TBitmap bitmap(30, 30, platform::pf32bit);
        bitmap.Canvas().Brush().Color = platform::clWhite;
        bitmap.Canvas().FillRect({0, 0, 30, 30});
        TIECanvas canvas(bitmap.Canvas());
        canvas.Pen().SetColor(platform::clBlack);
        // The box has its centre at (14, 14). Counter-clockwise from (26, 14) to (14, 2) is the
        // short quarter, and the other direction would draw the remaining three.
        canvas.Arc(2, 2, 26, 26, 26, 14, 14, 2); // from the right to the top
        int upperRight = 0, elsewhere = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x)
                if (bitmap.Canvas().Pixel(x, y) != platform::clWhite)
                    (x >= 14 && y <= 14 ? upperRight : elsewhere) += 1;
        // A quarter circle of radius 12 is about 19 pixels long, so more than 10 must be marked. A
        // few marked pixels outside the quarter are tolerated.
        EXPECT_GT(upperRight, 10) << antialiased;
        EXPECT_LT(elsewhere, 4) << antialiased;
    }
    IEGDIPlusUnitInit();
}
