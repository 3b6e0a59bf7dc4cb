/*
 * Checks cropping and canvas resizing on a small image whose pixels hold their own coordinates, so
 * one read at (0, 0) tells where a result was cut from. A shared fixture attaches the image to the
 * processor and turns automatic undo on; the tests then compare size, pixels, alpha and undo
 * count. Crop rectangles and the alpha box include their last column and row.
 */
#include "imaging/core/zazodedproc_routines_crop.h"
#include "imaging/proc/zazodedproc.h"

#include <gtest/gtest.h>

#include <string>

using namespace imaging;

namespace {

// Blue holds the column and green the row. The image is declared before the processor that points
// to it, so it is destroyed after it.
struct Cropped {
    TIEBitmap image{8, 6, ie24RGB};
    TZazodEdProc proc;
    Cropped() {
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 8; ++x)
                image.WritePixel24(x, y, {uint8_t(x), uint8_t(y), 0});
        proc.SetAttachedBitmap(&image);
        proc.AutoUndo = true;
    }
};

} // namespace

TEST(CropCanvasTest, CropRectanglesAreInclusiveAndCut) {
    struct Case {
        int32_t x1, y1, x2, y2;
        int32_t w, h, left, top; // expected result; w 8 and h 6 mean unchanged
        int32_t undo;
    };
    const Case cases[] = {
        {0, 0, 7, 5, 8, 6, 0, 0, 0},    // the whole image: nothing, no undo
        {0, 0, 7, 4, 8, 5, 0, 0, 1},    // drops the last row
        {2, 1, 4, 3, 3, 3, 2, 1, 1},    // inclusive
        {-5, 3, 99, 99, 8, 3, 0, 3, 1}, // cut to the image
        {5, 5, 2, 2, 8, 6, 0, 0, 0},    // empty: nothing
        {20, 0, 30, 5, 8, 6, 0, 0, 0},  // outside: nothing
    };
    for (const Case& c : cases) {
        Cropped t;
        // The alpha mark sits at the expected origin and must arrive at (0, 0), which shows that
        // alpha is cropped along with the colours.
        t.image.EnsureAlphaChannel()->WritePixel8(c.left, c.top, 9);
        t.proc.Crop(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(t.image.Width(), c.w) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
        EXPECT_EQ(t.image.Height(), c.h);
        EXPECT_EQ(t.proc.UndoCount(), c.undo);
        EXPECT_EQ(t.image.ReadPixel24(0, 0), (TIERGBPixel{uint8_t(c.left), uint8_t(c.top), 0}));
        ASSERT_EQ(t.image.EnsureAlphaChannel()->Width(), c.w);
        EXPECT_EQ(t.image.EnsureAlphaChannel()->ReadPixel8(0, 0), 9);
        if (c.undo) {
            EXPECT_EQ(t.proc.GetUndoCaption(0), "Crop");
        }
    }
    Cropped r;
    // Columns 1 to 3 and rows 2 to 4, both ends included, give 3 x 3.
    r.proc.CropToRect({1, 2, 3, 4});
    EXPECT_EQ(r.image.Width(), 3);
    EXPECT_EQ(r.image.Height(), 3);
}

TEST(CropCanvasTest, AlphaBoxAndTransparentBorder) {
    Cropped t;
    platform::TRect box;
    ASSERT_TRUE(IEAlphaBoundingBox(t.image, box)); // no alpha: the whole image
    EXPECT_EQ(box.Right, 7);
    EXPECT_EQ(box.Bottom, 5);
    TIEBitmap* alpha = t.image.EnsureAlphaChannel();
    alpha->Fill(0);
    EXPECT_FALSE(IEAlphaBoundingBox(t.image, box)); // fully transparent: no box
    t.proc.CropTransparentBorder();
    EXPECT_EQ(t.image.Width(), 8);
    EXPECT_TRUE(t.proc.AutoUndo);
    // An alpha of 1 already counts as visible. Each pixel supplies two sides of the box: this one
    // left and bottom, the next one right and top.
    alpha->WritePixel8(2, 4, 1);
    alpha->WritePixel8(5, 1, 255);
    ASSERT_TRUE(IEAlphaBoundingBox(t.image, box));
    EXPECT_EQ(box.Left, 2);
    EXPECT_EQ(box.Top, 1);
    EXPECT_EQ(box.Right, 5);
    EXPECT_EQ(box.Bottom, 4);
    t.proc.CropTransparentBorder();
    EXPECT_EQ(t.image.Width(), 4);
    EXPECT_EQ(t.image.Height(), 4);
    // The border crop saves no undo even with AutoUndo on, and the flag must still be on
    // afterwards.
    EXPECT_EQ(t.proc.UndoCount(), 0);
    EXPECT_TRUE(t.proc.AutoUndo);
}

TEST(CropCanvasTest, ImageResizeCentresFillsAndClearsTinyImages) {
    Cropped t;
    t.proc.SetBackground(0x0000FF);
    // Four added columns are split evenly, (12 - 8) / 2 = 2 on the left, so source column 0 lands
    // at x = 2. Added pixels take the background and alpha 0.
    t.proc.ImageResize(12, 6, 1, 0, 0);
    ASSERT_EQ(t.image.Width(), 12);
    EXPECT_EQ(t.proc.GetUndoCaption(0), "ImageResize 12,6");
    EXPECT_EQ(t.image.ReadPixel24(2, 3), (TIERGBPixel{0, 3, 0})); // centred: 2 columns left
    EXPECT_EQ(t.image.ReadPixel24(0, 0), (TIERGBPixel{0, 0, 255}));
    EXPECT_EQ(t.image.EnsureAlphaChannel()->ReadPixel8(0, 0), 0);
    EXPECT_EQ(t.image.EnsureAlphaChannel()->ReadPixel8(5, 0), 255);
    // A zero width and an unchanged size both do nothing, so the undo count stays at 1.
    t.proc.ImageResize(0, 5, 0, 0, 255);
    t.proc.ImageResize(12, 6, 0, 0, 255);
    EXPECT_EQ(t.proc.UndoCount(), 1);

    TIEBitmap one(1, 1, ie24RGB);
    one.WritePixel24(0, 0, {9, 9, 9});
    TZazodEdProc proc;
    proc.SetAttachedBitmap(&one);
    proc.SetBackground(0xFF0000);
    // Growing a 1 x 1 image loses even its own pixel to the background, and a fill alpha of 255
    // creates no alpha channel.
    proc.ImageResize(3, 3, 0, 0, 255);
    EXPECT_EQ(one.ReadPixel24(0, 0), (TIERGBPixel{255, 0, 0}));
    EXPECT_FALSE(one.HasAlphaChannel());
}
