// Frames, glyphs, gradients and keyed bitmap drawing, probed pixel by pixel.
#include "controls/MaxMin.h"
#include "controls/RzCommon.h"
#include "controls/RzGrafx.h"
#include "controls/VCLUtils.h"

#include <QImage>
#include <gtest/gtest.h>
#include <memory>

using namespace controls;
using platform::RGB;

namespace {

// Runs the control library's paint routines on small in-memory images and compares chosen pixels,
// and the rectangles the frame routines return, with values worked out by hand. The drawing tests
// build a Surface, call a routine on its canvas and read pixels back through that same canvas.
// kBack fills the image beforehand and is never expected as a painted colour, so a pixel still
// holding it was left alone. Surfaces are local to each test, so no drawing carries over to
// another. The last test needs no canvas: it covers the rectangle, memory, string and integer
// helpers.
constexpr TColor kBack = RGB(1, 2, 3);

// An image filled with kBack and a canvas on it.
struct Surface {
    // The canvas keeps drawing on this image through a pointer, so the image must be declared
    // first: members are destroyed in reverse order, and the canvas then goes before it.
    QImage image;
    std::unique_ptr<TCanvas> canvas;
    Surface(int w, int h) : image(w, h, QImage::Format_RGB32) {
        // A new QImage of a given size has uninitialised pixels; without the fill the checks for
        // kBack would read garbage.
        image.fill(platform::ToQColor(kBack));
        canvas = std::make_unique<TCanvas>(&image);
    }
    TColor At(int x, int y) { return canvas->Pixel(x, y); }
};

// Turns a system colour such as clBtnShadow into the plain RGB value that a pixel read gives back.
// Plain colours such as clRed are compared without it.
TColor Rgb(TColor c) {
    return platform::ColorToRGB(c);
}

} // namespace

TEST(FrameDrawing, FlatAndLoweredRingsOnTenByTen) {
    // fsFlat: one ring of the dark shadow. fsLowered: shadow/highlight outside, dark
    // shadow/light inside. Each corner belongs to the upper-left colour's lines except the
    // far ends of the lower-right lines.
    const TRect r{0, 0, 10, 10};
    {
        Surface s(10, 10);
        // The returned rectangle is what remains inside the frame. Right and Bottom are exclusive,
        // so {1, 1, 9, 9} covers pixels 1 to 8, and (1, 1) below is the first one left unpainted.
        EXPECT_EQ(PaintFrameStyle(*s.canvas, r, fsFlat, sdAllSides), (TRect{1, 1, 9, 9}));
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(s.At(i, 0), Rgb(platform::cl3DDkShadow));
            EXPECT_EQ(s.At(0, i), Rgb(platform::cl3DDkShadow));
            EXPECT_EQ(s.At(9, i), Rgb(platform::cl3DDkShadow));
            EXPECT_EQ(s.At(i, 9), Rgb(platform::cl3DDkShadow));
        }
        EXPECT_EQ(s.At(1, 1), kBack);
    }
    {
        Surface s(10, 10);
        // Two rings take 2 pixels from each side, leaving pixels 2 to 7. The probes at (2, 2) and
        // (7, 7) are the opposite corners of that interior.
        EXPECT_EQ(PaintFrameStyle(*s.canvas, r, fsLowered, sdAllSides), (TRect{2, 2, 8, 8}));
        const struct {
            int x, y;
            TColor color;
        } probes[] = {
            {0, 0, platform::clBtnShadow},
            {5, 0, platform::clBtnShadow},
            {0, 5, platform::clBtnShadow},
            {9, 5, platform::clBtnHighlight},
            {5, 9, platform::clBtnHighlight},
            {9, 0, platform::clBtnHighlight},
            {1, 1, platform::cl3DDkShadow},
            {5, 1, platform::cl3DDkShadow},
            {8, 5, platform::cl3DLight},
            {5, 8, platform::cl3DLight},
            {2, 2, kBack},
            {7, 7, kBack},
        };
        for (const auto& p : probes)
            EXPECT_EQ(s.At(p.x, p.y), Rgb(p.color)) << p.x << "," << p.y;
    }
}

TEST(FrameDrawing, SidesLimitWhatIsDrawn) {
    const TRect r{0, 0, 10, 10};
    // fsGroove only has its blank surface checked in this loop; its drawing is tested on a single
    // side below.
    for (TFrameStyleEx style : {fsNone, fsFlat, fsGroove, fsRaised, fsFlatBold}) {
        Surface s(10, 10);
        // fsNone and an empty side set draw nothing and keep the rectangle.
        if (style == fsNone) {
            EXPECT_EQ(PaintFrameStyle(*s.canvas, r, style, sdAllSides), r);
        } else if (style != fsGroove) {
            EXPECT_EQ(PaintFrameStyle(*s.canvas, r, style, TSides{}), r);
        }
        // ASSERT_EQ leaves the test at the first wrong pixel, so one stray line does not report a
        // failure for every pixel it covers.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                ASSERT_EQ(s.At(x, y), kBack) << int(style);
    }
    Surface s(10, 10);
    // A groove is two lines thick, shadow then highlight, so only Top moves, from 0 to 2. The
    // sides not in the set keep their edges and their background.
    EXPECT_EQ(PaintFrameStyle(*s.canvas, r, fsGroove, TSides{sdTop}), (TRect{0, 2, 10, 10}));
    EXPECT_EQ(s.At(5, 0), Rgb(platform::clBtnShadow));
    EXPECT_EQ(s.At(5, 1), Rgb(platform::clBtnHighlight));
    EXPECT_EQ(s.At(0, 5), kBack);
    EXPECT_EQ(s.At(5, 9), kBack);
}

TEST(FrameDrawing, RoundedFrameAndPanelBorders) {
    Surface s(10, 10);
    EXPECT_EQ(PaintRoundedFlatFrame(*s.canvas, {0, 0, 10, 10}, platform::clRed, sdAllSides),
              (TRect{2, 2, 8, 8}));
    EXPECT_EQ(s.At(0, 0), kBack); // the corner is cut
    // This pixel belongs to the second ring, but is painted to join the top and left lines
    // diagonally where the corner is missing.
    EXPECT_EQ(s.At(1, 1), platform::clRed);
    EXPECT_EQ(s.At(5, 0), platform::clRed);
    EXPECT_EQ(s.At(9, 5), platform::clRed);

    Surface p(10, 10);
    TPanelBorders borders;
    borders.OuterStyle = fsFlat;
    borders.BorderWidth = 1;
    borders.BorderColor = platform::clBlue;
    borders.FlatColor = platform::clRed;
    borders.FlatColorAdjustment = 0;
    // The flat outer style takes 1 pixel and BorderWidth another, hence the inset of 2. With an
    // adjustment of 0 the outer ring shows FlatColor unchanged.
    EXPECT_EQ(PaintPanelBorders(*p.canvas, {0, 0, 10, 10}, borders), (TRect{2, 2, 8, 8}));
    EXPECT_EQ(p.At(0, 5), platform::clRed);
    EXPECT_EQ(p.At(1, 5), platform::clBlue);
    EXPECT_EQ(p.At(2, 5), kBack);
}

TEST(Glyphs, ArrowAndCrossPixels) {
    Surface s(11, 11);
    // Set to a known colour before the call, so that the check after it can tell whether the glyph
    // put the brush back.
    s.canvas->Brush().Color = platform::clWhite;
    PaintArrowGlyph(*s.canvas, {0, 0, 11, 11}, 0, true, false, 0); // up; centre (5, 5) + 1 down
    EXPECT_EQ(s.At(5, 3), platform::clBlack);                      // tip at cy - 3
    // The rows widen by one pixel on each side: y = 3 has x = 5 alone, y = 4 has 4 to 6, and y = 6
    // has 2 to 8. The neighbours at x = 3 and x = 1 must therefore stay background.
    EXPECT_EQ(s.At(4, 4), platform::clBlack);
    EXPECT_EQ(s.At(3, 4), kBack);
    EXPECT_EQ(s.At(2, 6), platform::clBlack); // the 7-pixel row
    EXPECT_EQ(s.At(1, 6), kBack);
    EXPECT_EQ(s.canvas->Brush().Color, platform::clWhite);
    EXPECT_EQ(s.canvas->Pen().Style, platform::psSolid);

    Surface d(11, 11);
    PaintArrowGlyph(*d.canvas, {0, 0, 11, 11}, 0, false, false, 3); // right, disabled
    EXPECT_EQ(d.At(6, 5), Rgb(platform::clBtnShadow));              // tip at cx - 2 + 3

    Surface c(20, 20);
    PaintCloseGlyph(*c.canvas, {0, 0, 20, 20}, 0, true, false);
    EXPECT_EQ(c.At(9, 9), platform::clBlack); // the centre of the cross
    // Straight above the centre, between the two upper arms of the cross.
    EXPECT_EQ(c.At(9, 3), kBack);
}

TEST(Gradients, HorizontalEndRowsAndColumns) {
    Surface s(10, 4);
    DrawGradient(*s.canvas, {0, 0, 10, 4}, gdHorizontalEnd, platform::clWhite, platform::clBlack,
                 1);
    // Row y holds 255 - 255 * (y + 1) / 4, rounded down: 191.25 gives 191 and 127.5 gives 127. The
    // blend is already one step in at the first row and reaches the second colour exactly in the
    // last.
    const int rows[] = {191, 127, 63, 0};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(s.At(x, y), RGB(rows[y], rows[y], rows[y])) << x << "," << y;

    Surface v(4, 3);
    DrawGradient(*v.canvas, {0, 0, 4, 3}, gdVerticalEnd, platform::clWhite, platform::clBlack, 1);
    // Four columns give the same four steps as the four rows above, so the table is used again.
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(v.At(x, 2), RGB(rows[x], rows[x], rows[x]));
}

TEST(Gradients, EmptyFlatAndSymmetricLayouts) {
    Surface s(10, 10);
    // Left equals Right, so the width is 0 although the height is 6. Column 3 would be painted if
    // the right edge were taken as inclusive.
    DrawGradient(*s.canvas, {3, 3, 3, 9}, gdHorizontalEnd, platform::clWhite, platform::clBlack, 1);
    EXPECT_EQ(s.At(3, 5), kBack);
    // A box 4 pixels high is one flat fill in the first colour.
    for (TGradientDirection box : {gdHorizontalBox, gdVerticalBox, gdSquareBox, gdBigSquareBox}) {
        Surface b(12, 4);
        DrawGradient(*b.canvas, {0, 0, 12, 4}, box, platform::clRed, platform::clBlue, 1);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(b.At(x, y), platform::clRed) << int(box);
    }
    // The square box: the first colour at the edges, the second near the centre, and the
    // same left and right, top and bottom.
    Surface q(41, 41);
    DrawGradient(*q.canvas, {0, 0, 41, 41}, gdSquareBox, platform::clWhite, platform::clBlack, 1);
    // The limits are loose on purpose of the probe: they fix which end each colour is at, not the
    // exact size of the blend steps.
    EXPECT_GT(platform::GetRValue(q.At(0, 20)), 200);
    EXPECT_LT(platform::GetRValue(q.At(20, 20)), 20);
    // Across 41 pixels the mirror of x is 40 - x, so 5 pairs with 35, and 20 is the exact centre.
    EXPECT_EQ(q.At(5, 20), q.At(35, 20));
    EXPECT_EQ(q.At(20, 5), q.At(20, 35));
    // The centre layout: the second colour in the middle row, the first at both ends.
    Surface c(8, 21);
    DrawGradient(*c.canvas, {0, 0, 8, 21}, gdHorizontalCenter, platform::clWhite, platform::clBlack,
                 1);
    // With 21 rows, y = 10 has ten rows on each side, so one row is the exact middle and can be
    // compared with the second colour itself.
    EXPECT_EQ(c.At(3, 10), platform::clBlack);
    EXPECT_GT(platform::GetRValue(c.At(3, 0)), 200);
    EXPECT_GT(platform::GetRValue(c.At(3, 20)), 200);
    // Diagonal up: the first colour at the bottom-left, the second at the top-right.
    Surface d(30, 20);
    DrawGradient(*d.canvas, {0, 0, 30, 20}, gdDiagonalUp, platform::clWhite, platform::clBlack, 1);
    EXPECT_GT(platform::GetRValue(d.At(0, 19)), 200);
    EXPECT_LT(platform::GetRValue(d.At(29, 0)), 55);
}

TEST(KeyedBlits, DefaultKeyIsTheBottomLeftPixel) {
    platform::TBitmap bitmap(3, 2);
    const TColor magenta = platform::clFuchsia;
    const TColor pixels[2][3] = {{platform::clRed, magenta, platform::clBlue},
                                 {magenta, platform::clLime, magenta}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            bitmap.Canvas().SetPixel(x, y, pixels[y][x]);
    Surface s(8, 8);
    // The bottom-left pixel is pixels[1][0], magenta. The top-left one is red, so a key taken from
    // there would drop the red pixel and copy the magenta ones.
    DrawBitmapKeyed(*s.canvas, 2, 3, bitmap, platform::clDefault);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(s.At(2 + x, 3 + y), pixels[y][x] == magenta ? kBack : pixels[y][x]);
    // No key: everything copied. A destination width of 0 takes the bitmap's width.
    Surface o(8, 8);
    StretchDrawBitmapKeyed(*o.canvas, 0, 0, 0, 0, 0, 0, 0, 0, bitmap, platform::clNone);
    EXPECT_EQ(o.At(1, 0), magenta);
    // The last pixel of the second row: the height of 0 is replaced by the bitmap's height as
    // well.
    EXPECT_EQ(o.At(2, 1), magenta);
    EXPECT_EQ(o.At(3, 0), kBack);
    // A part of the bitmap, stretched to twice its size.
    Surface p(8, 8);
    // The source rectangle holds two pixels, lime at (1, 1) and magenta at (2, 1). Each becomes a
    // 2 by 2 block, so lime fills x = 0 and 1, while x = 2 and 3 are keyed out.
    StretchDrawBitmapRectKeyed(*p.canvas, 0, 0, 4, 2, {1, 1, 3, 2}, bitmap, magenta);
    EXPECT_EQ(p.At(0, 0), platform::clLime);
    EXPECT_EQ(p.At(1, 1), platform::clLime);
    EXPECT_EQ(p.At(2, 0), kBack);
}

TEST(DrawingUtilities, RectanglesMemoryAndIntegers) {
    const TRect r{2, 3, 7, 9};
    EXPECT_EQ(RectWidthOf(r), 5);
    EXPECT_EQ(RectHeightOf(r), 6);
    // Here the right and bottom edges count as inside, unlike in the width and height above: (7,
    // 9) is accepted and (8, 9) is the first point out.
    EXPECT_TRUE(IsPointInsideRect({7, 9}, r));
    EXPECT_TRUE(IsPointInsideRect({2, 3}, r));
    EXPECT_FALSE(IsPointInsideRect({8, 9}, r));
    // Red stays in the low byte, and 0x02 in the high byte marks the colour as palette-relative.
    EXPECT_EQ(ToPaletteRelativeColor(platform::clRed), 0x020000FFu);

    EXPECT_EQ(AllocGlobalBlock(0), nullptr);
    EXPECT_EQ(AllocGlobalBlock(-5), nullptr);
    void* block = AllocGlobalBlock(7);
    ASSERT_NE(block, nullptr);
    const uint8_t zeros[7] = {};
    // A new block must read as zeros before anything is written to it.
    EXPECT_TRUE(BytesEqual(block, zeros, 7));
    const uint8_t data[7] = {1, 2, 3, 4, 5, 6, 7};
    CopyBytes(block, data, 7);
    EXPECT_TRUE(BytesEqual(block, data, 7));
    EXPECT_FALSE(BytesEqual(block, zeros, 7));
    // Offset 5 reaches the bytes 6 and 7, as data + 5 does; offset 4 reaches 5 and 6, so the next
    // comparison must fail.
    EXPECT_TRUE(BytesEqual(OffsetPointer(block, 5), data + 5, 2));
    EXPECT_FALSE(BytesEqual(OffsetPointer(block, 4), data + 5, 2));
    // A length of 0 compares as equal, even with null pointers.
    EXPECT_TRUE(BytesEqual(nullptr, nullptr, 0));
    // The call also sets the caller's pointer to null, which is what makes the repeated call below
    // a no-op.
    FreeGlobalBlock(block);
    EXPECT_EQ(block, nullptr);
    FreeGlobalBlock(block); // nothing to free

    std::string text;
    AssignStringTo("abc", text);
    EXPECT_EQ(text, "abc");
    // The negative operand shows that the comparison is signed: as an unsigned number, -2 would be
    // the larger.
    EXPECT_EQ(MaxOfTwo(-2, 5), 5);
    EXPECT_EQ(MinOfTwo(-2, 5), -2);
}
