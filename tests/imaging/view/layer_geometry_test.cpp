#include "ViewTestSupport.h"

#include "imaging/core/iebitmap.h"
#include "platform/gui/Color.h"

#include <cmath>

using namespace imaging;

namespace {

// A layer of W x H in one colour, fully opaque where Opaque is set (an alpha channel given).
TIELayer* AddSolidLayer(TZazodEdView& View, int32_t W, int32_t H, platform::TColor Color) {
    View.AddLayer();
    TIELayer* layer = View.GetLayer(View.GetLayerCount() - 1);
    layer->Bitmap()->Allocate(W, H, ie24RGB);
    layer->Bitmap()->Fill(double(Color));
    layer->Bitmap()->EnsureAlphaChannel()->Fill(255);
    return layer;
}

class LayerGeometry : public test::ViewTest {
protected:
    TZazodEdView& Red100x80() {
        TZazodEdView& view = MakeView(200, 150);
        view.SetCenter(false);
        view.GetImageBitmap()->Allocate(100, 80, ie24RGB);
        view.GetImageBitmap()->Fill(double(platform::RGB(200, 0, 0)));
        return view;
    }
};

} // namespace

// Display sizes become pixels; layers without one are left alone; an index beyond the list
// does nothing.
TEST_F(LayerGeometry, ApplyLayerSizesResamplesIntoTheBitmaps) {
    TZazodEdView& view = Red100x80();
    TIELayer* sized = AddSolidLayer(view, 20, 10, platform::RGB(0, 0, 90));
    TIELayer* plain = AddSolidLayer(view, 7, 5, platform::RGB(0, 90, 0));
    sized->Width = 40;
    sized->Height = 30;
    view.ApplyLayerSizes(5);
    EXPECT_EQ(sized->Bitmap()->Width(), 20);
    view.ApplyLayerSizes(-1);
    EXPECT_EQ(sized->Bitmap()->Width(), 40);
    EXPECT_EQ(sized->Bitmap()->Height(), 30);
    EXPECT_EQ(sized->Width, 0);
    EXPECT_EQ(sized->Bitmap()->EnsureAlphaChannel()->Width(), 40);
    EXPECT_EQ(plain->Bitmap()->Width(), 7);
    EXPECT_EQ(view.GetLayer(0)->Bitmap()->Width(), 100);
}

// Cropping the transparent border moves the layer by it, so the picture stays in place; an
// explicit display size shrinks in proportion.
TEST_F(LayerGeometry, CropLayerBordersKeepsThePictureInPlace) {
    TZazodEdView& view = Red100x80();
    TIELayer* layer = AddSolidLayer(view, 30, 20, platform::RGB(0, 0, 90));
    TIEBitmap* alpha = layer->Bitmap()->EnsureAlphaChannel();
    alpha->Fill(0);
    alpha->FillRect(5, 3, 14, 9, 255);
    layer->PosX = 12;
    layer->PosY = 7;
    TIELayer* doubled = AddSolidLayer(view, 30, 20, platform::RGB(0, 90, 0));
    doubled->Bitmap()->EnsureAlphaChannel()->Fill(0);
    doubled->Bitmap()->EnsureAlphaChannel()->FillRect(6, 4, 29, 19, 255);
    doubled->Width = 60;
    doubled->Height = 40;
    TIELayer* empty = AddSolidLayer(view, 8, 8, platform::RGB(0, 90, 0));
    empty->Bitmap()->EnsureAlphaChannel()->Fill(0);
    view.CropLayerBorders(-1);
    EXPECT_EQ(layer->Bitmap()->Width(), 10);
    EXPECT_EQ(layer->Bitmap()->Height(), 7);
    EXPECT_EQ(layer->PosX, 17);
    EXPECT_EQ(layer->PosY, 10);
    EXPECT_EQ(doubled->PosX, 12);
    EXPECT_EQ(doubled->PosY, 8);
    EXPECT_EQ(doubled->Width, 48);
    EXPECT_EQ(doubled->Height, 32);
    EXPECT_EQ(empty->Bitmap()->Width(), 8);
    EXPECT_EQ(view.GetLayer(0)->Bitmap()->Width(), 100);
}

// A quarter turn about the centre keeps the centre; 30 degrees turns the pixels, crops the
// clear corners and keeps the picture's centre within a pixel; leaving the rotating mode
// bakes pending rotations.
TEST_F(LayerGeometry, BakeLayerRotationsTurnsAboutThePivot) {
    TZazodEdView& view = Red100x80();
    TIELayer* layer = AddSolidLayer(view, 20, 10, platform::RGB(0, 0, 90));
    layer->PosX = 50;
    layer->PosY = 40;
    layer->SetRotate(90);
    view.BakeLayerRotations(-1);
    EXPECT_EQ(layer->Rotate(), 0);
    EXPECT_EQ(layer->Bitmap()->Width(), 10);
    EXPECT_EQ(layer->Bitmap()->Height(), 20);
    EXPECT_EQ(layer->PosX, 55);
    EXPECT_EQ(layer->PosY, 35);

    TIELayer* tilted = AddSolidLayer(view, 40, 20, platform::RGB(0, 90, 0));
    tilted->PosX = 20;
    tilted->PosY = 30;
    tilted->Width = 80; // applied before turning
    tilted->Height = 40;
    tilted->SetRotate(30);
    view.SetMouseInteract(IEMI(miRotateLayers));
    EXPECT_EQ(tilted->Rotate(), 30);
    view.SetMouseInteract(IEMI(miSelect));
    EXPECT_EQ(tilted->Rotate(), 0);
    EXPECT_EQ(tilted->Width, 0);
    const double turnedW = 80 * std::cos(M_PI / 6) + 40 * 0.5;
    const double turnedH = 80 * 0.5 + 40 * std::cos(M_PI / 6);
    EXPECT_NEAR(tilted->Bitmap()->Width(), turnedW, 2);
    EXPECT_NEAR(tilted->Bitmap()->Height(), turnedH, 2);
    EXPECT_NEAR(tilted->PosX + tilted->Bitmap()->Width() / 2.0, 20 + 40, 1.5);
    EXPECT_NEAR(tilted->PosY + tilted->Bitmap()->Height() / 2.0, 30 + 20, 1.5);
    // The corners are clear, the middle is the layer's colour.
    TIEBitmap* bits = tilted->Bitmap();
    EXPECT_EQ(bits->ReadAlpha(0, 0), 0);
    EXPECT_EQ(bits->ReadAlpha(bits->Width() / 2, bits->Height() / 2), 255);
    EXPECT_EQ(bits->ReadPixel24(bits->Width() / 2, bits->Height() / 2).g, 90);
}

// A rotated layer is drawn turned about its pivot without changing its own geometry, and its
// turned corners are kept for the grips.
TEST_F(LayerGeometry, RotatedLayersDrawTurned) {
    TZazodEdView& view = Red100x80();
    TIELayer* layer = AddSolidLayer(view, 20, 10, platform::RGB(0, 0, 90));
    layer->Bitmap()->RemoveAlphaChannel(false, 0); // opaque without an alpha channel
    layer->PosX = 60;
    layer->PosY = 40;
    layer->SetRotate(90);
    view.Update();
    view.viewport()->grab();
    TIEBitmap* buffer = view.BackBuffer();
    EXPECT_EQ(buffer->ReadPixel24(70, 45).b, 90);  // the centre
    EXPECT_EQ(buffer->ReadPixel24(70, 37).b, 90);  // above the unturned box, inside the turned
    EXPECT_EQ(buffer->ReadPixel24(62, 41).r, 200); // in the unturned box only: layer 0
    EXPECT_EQ(layer->PosX, 60);
    EXPECT_EQ(layer->Width, 0);
    EXPECT_EQ(layer->Bitmap()->Width(), 20);
    EXPECT_FALSE(layer->Bitmap()->HasAlphaChannel());
    const auto& corners = layer->RotatedCorners;
    EXPECT_EQ(corners[0].X, 65);
    EXPECT_EQ(corners[0].Y, 55);
    EXPECT_EQ(corners[2].X, 75);
    EXPECT_EQ(corners[2].Y, 35);
}
