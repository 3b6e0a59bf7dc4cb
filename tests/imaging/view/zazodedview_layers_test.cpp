// The view's layers: adding, removing and the current layer, masks, backgrounds, the outer mode,
// outlines, composition and flattening, and magnifiers.

#include "ViewTestSupport.h"

#include "imaging/codecs/RxGIF.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap_render.h"
#include "imaging/io/zazodedio.h"
#include "imaging/proc/zazodedproc.h"
#include "imaging/support/IOTestSupport.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Graphic.h"
#include "platform/gui/Keys.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "support/TestSupport.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace imaging;
using platform::TRect;

namespace {

class ZazodEdViewLayers : public test::ViewTest {};

TEST_F(ZazodEdViewLayers, LayersAddRemoveAndCurrent) {
    TZazodEdView& view = MakeView(100, 100);
    view.GetImageBitmap()->Allocate(50, 40, ie24RGB);
    view.Update();
    EXPECT_EQ(view.GetLayerCount(), 1);
    view.RemoveLayer(0);
    EXPECT_EQ(view.GetLayerCount(), 1);
    struct Case {
        int Current, Remove, MaskAt; // MaskAt: index of a mask layer, -1 none
        int Count, NewCurrent;
    } cases[] = {
        {3, 1, -1, 3, 2}, // one removed below: the current index drops by one
        {3, 1, 2, 2, 1},  // the layer and its mask below the current: drops by two
        {2, 1, 2, 2, 1},  // the current is the removed mask: min(Index, count - 1)
        {3, 3, -1, 3, 2}, // the current removed at the top
        {0, 2, -1, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Remove);
        view.ClearLayers();
        for (int i = 0; i < 3; ++i)
            view.AddLayer();
        ASSERT_EQ(view.GetLayerCount(), 4);
        if (c.MaskAt >= 0)
            view.GetLayer(c.MaskAt)->MaskLayer = true;
        TIELayer* kept = view.GetLayer(c.NewCurrent < c.Remove ? c.NewCurrent : c.Current);
        view.SetCurrentLayer(c.Current);
        view.RemoveLayer(c.Remove);
        EXPECT_EQ(view.GetLayerCount(), c.Count);
        EXPECT_EQ(view.CurrentLayerIndex(), c.NewCurrent);
        EXPECT_EQ(view.GetImageBitmap(), view.CurrentLayer()->Bitmap());
        if (c.Current != c.Remove && c.MaskAt != c.Current) {
            EXPECT_EQ(view.CurrentLayer(), kept);
        }
    }
    // A non-selectable layer steps down to a selectable one.
    view.GetLayer(2)->Selectable = false;
    view.SetCurrentLayer(0);
    view.SetCurrentLayer(2);
    EXPECT_EQ(view.CurrentLayerIndex(), 1);
    // Rotation: whole turns are 0.
    view.GetLayer(1)->SetRotate(720);
    EXPECT_EQ(view.GetLayer(1)->Rotate(), 0);
    view.GetLayer(1)->SetRotate(720.5);
    EXPECT_EQ(view.GetLayer(1)->Rotate(), 720.5);
}

// A layer under a mask layer is drawn with the smaller of its own alpha and the mask's level.
// The combined alpha is built once and kept: a repaint without Update draws with that same
// plane. The layer keeps its own alpha channel (or none) all the while, not even lent out.
TEST_F(ZazodEdViewLayers, MaskedLayersDrawWithTheirCachedCombinedAlpha) {
    TZazodEdView& view = MakeView(40, 30);
    view.GetImageBitmap()->Allocate(40, 30, ie24RGB);
    view.GetImageBitmap()->Fill(0);
    view.DrawAllLayerBoxes = true;
    struct Case {
        int OwnAlpha; // -1: none
        uint8_t Mask;
        int Drawn; // the layer's white at this level over the black image
    } cases[] = {{-1, 100, 100}, {200, 100, 100}, {60, 100, 60}, {200, 255, 200}, {-1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.OwnAlpha << " under " << int(c.Mask));
        view.ClearLayers();
        view.GetImageBitmap()->Fill(0);
        view.AddLayer();
        TIEBitmap* layer = view.CurrentLayer()->Bitmap();
        layer->Allocate(20, 10, ie24RGB);
        layer->Fill(0xFFFFFF);
        if (c.OwnAlpha >= 0)
            layer->EnsureAlphaChannel()->Fill(c.OwnAlpha);
        const TIEBitmap* own = layer->HasAlphaChannel() ? layer->EnsureAlphaChannel() : nullptr;
        view.AddLayer();
        view.CurrentLayer()->MaskLayer = true;
        view.CurrentLayer()->Visible = false; // a mask, not a picture of its own
        view.CurrentLayer()->Bitmap()->Allocate(20, 10, ie8g);
        view.CurrentLayer()->Bitmap()->Fill(c.Mask);
        for (int i : {1, 2})
            view.GetLayer(i)->PosX = view.GetLayer(i)->PosY = 10;
        view.SetCurrentLayer(0);
        view.Update();
        // The layer's alpha channel while it is drawn, and the combined alpha after each paint.
        std::vector<const TIEBitmap*> whileDrawn, combined;
        view.OnDrawLayerBox = [&](TZazodEdView*, platform::TBitmap&, TIELayer* Layer) {
            if (Layer == view.GetLayer(1))
                whileDrawn.push_back(layer->HasAlphaChannel() ? layer->EnsureAlphaChannel()
                                                              : nullptr);
        };
        for (int paint = 0; paint < 2; ++paint) {
            view.InvalidateArea(TRect{0, 0, 40, 30});
            view.viewport()->grab();
            EXPECT_NEAR(view.BackBuffer()->ReadPixel24(15, 15).g, c.Drawn, 1);
            EXPECT_EQ(view.BackBuffer()->ReadPixel24(5, 5).g, 0);
            combined.push_back(view.GetLayer(1)->CachedMaskAlpha.get());
        }
        EXPECT_EQ(whileDrawn, (std::vector<const TIEBitmap*>{own, own}));
        ASSERT_NE(combined[0], nullptr);
        EXPECT_EQ(combined[0], combined[1]);
        ASSERT_EQ(layer->HasAlphaChannel(), c.OwnAlpha >= 0);
        if (own) {
            EXPECT_EQ(layer->EnsureAlphaChannel(), own);
            EXPECT_EQ(layer->ReadAlpha(5, 5), c.OwnAlpha);
        }
    }
}

TEST_F(ZazodEdViewLayers, LayerAssignCopiesUserData) {
    TZazodEdView& view = MakeView(100, 100);
    view.GetImageBitmap()->Allocate(10, 10, ie24RGB);
    view.AddLayer();
    view.AddLayer();
    TIELayer* a = view.GetLayer(1);
    a->UserData = std::malloc(16);
    std::memset(a->UserData, 0x5A, 16);
    a->UserDataSize = 16;
    a->Name = "a";
    TIELayer* b = view.GetLayer(2);
    b->Assign(a);
    EXPECT_NE(b->UserData, a->UserData);
    EXPECT_EQ(b->UserDataSize, 16);
    EXPECT_EQ(static_cast<uint8_t*>(b->UserData)[15], 0x5A);
    EXPECT_EQ(b->Name, "a");
    view.RemoveLayer(1); // both free their own copy (the sanitizers watch)
}

TEST_F(ZazodEdViewLayers, ExternalBitmapAndNil) {
    TZazodEdView& view = MakeView(100, 100);
    TIEBitmap own;
    FillPattern(own, 20, 10);
    TZazodEdIO* io = view.GetAttachedIO();
    view.SetExternalBitmap(&own);
    EXPECT_EQ(view.GetImageBitmap(), &own);
    EXPECT_EQ(io->IEBitmap(), &own);
    EXPECT_EQ(view.ImageWidth(), 20);
    view.SetExternalBitmap(nullptr);
    EXPECT_NE(view.GetImageBitmap(), &own);
    EXPECT_NE(io->IEBitmap(), &own);
    EXPECT_EQ(view.GetImageBitmap(), view.CurrentLayer()->Bitmap());
}

// Background styles pixel by pixel, through the composed back buffer.
TEST_F(ZazodEdViewLayers, BackgroundStyles) {
    TZazodEdView& view = MakeView(40, 20);
    view.GetImageBitmap()->Allocate(1, 1, ie24RGB);
    view.SetBackground(platform::clWhite);
    view.SetBackgroundStyle(iebsDiagonals);
    view.viewport()->grab();
    TIEBitmap* back = view.BackBuffer();
    EXPECT_EQ(back->ReadPixel24(10, 5).r, 0); // on the diagonal: white inverted is black
    EXPECT_EQ(back->ReadPixel24(30, 2).r, 255);

    view.SetBackground(0x000000);
    view.SetBackgroundStyle(iebsChessboard);
    view.viewport()->grab();
    // Cells of 16: columns 0..15 black, 16..31 white, 32..39 black; rows 16..19 swap.
    const struct {
        int X, Y, R;
    } cells[] = {{0, 0, 0},   {15, 15, 0},  {16, 0, 255}, {32, 0, 0},
                 {39, 15, 0}, {0, 16, 255}, {16, 19, 0},  {35, 19, 255}};
    for (const auto& c : cells)
        EXPECT_EQ(back->ReadPixel24(c.X, c.Y).r, c.R) << c.X << "," << c.Y;
    // A size below 1 is 1: no endless loop.
    view.SetChessboardParams(0, platform::bsSolid);
    view.Update();
    view.viewport()->grab();
    EXPECT_NE(back->ReadPixel24(0, 0).r, back->ReadPixel24(1, 0).r);
    // An empty wallpaper draws nothing and does not hang.
    platform::TPicture empty;
    empty.Bitmap();
    view.SetWallPaper(&empty);
    view.SetWallPaperStyle(iewoTile);
    view.viewport()->grab();
}

// A picture loaded from a ".gif" file as the wallpaper, placed by each wallpaper style.
TEST_F(ZazodEdViewLayers, GIFPictureAsWallPaper) {
    // Four colours in a 2 x 2 frame: red, green above blue, white.
    platform::TBitmap frame(2, 2, platform::pf8bit);
    frame.SetPalette({platform::RGB(255, 0, 0), platform::RGB(0, 255, 0), platform::RGB(0, 0, 255),
                      platform::RGB(255, 255, 255)});
    frame.ScanLine(0)[0] = 0;
    frame.ScanLine(0)[1] = 1;
    frame.ScanLine(1)[0] = 2;
    frame.ScanLine(1)[1] = 3;
    TGIFImage gif;
    gif.Assign(frame);
    QTemporaryDir dir;
    const std::string path = dir.filePath("wall.gif").toStdString();
    gif.SaveToFile(path);

    TZazodEdView& view = MakeView(40, 20);
    view.GetImageBitmap()->Allocate(1, 1, ie24RGB);
    view.SetBackground(platform::RGB(10, 20, 30));
    platform::TPicture picture;
    picture.LoadFromFile(path);
    ASSERT_NE(dynamic_cast<TGIFImage*>(picture.Graphic()), nullptr);
    view.SetWallPaper(&picture);
    ASSERT_NE(view.WallPaper(), &picture);
    ASSERT_NE(dynamic_cast<TGIFImage*>(view.WallPaper()->Graphic()), nullptr);

    const TIERGBPixel red{0, 0, 255}, green{0, 255, 0}, blue{255, 0, 0}, white{255, 255, 255},
        back{30, 20, 10};
    const struct {
        TIEWallPaperStyle Style;
        int X, Y;
        TIERGBPixel Expected;
    } cases[] = {
        {iewoNormal, 0, 0, red},      {iewoNormal, 1, 0, green},   {iewoNormal, 0, 1, blue},
        {iewoNormal, 1, 1, white},    {iewoNormal, 2, 0, back},    {iewoNormal, 0, 2, back},
        {iewoTile, 2, 0, red},        {iewoTile, 3, 2, green},     {iewoTile, 39, 19, white},
        {iewoStretch, 0, 0, red},     {iewoStretch, 39, 0, green}, {iewoStretch, 0, 19, blue},
        {iewoStretch, 39, 19, white}, {iewoStretch, 9, 4, red},
    };
    for (const auto& c : cases) {
        view.SetWallPaperStyle(c.Style);
        view.viewport()->grab();
        const TIERGBPixel p = view.BackBuffer()->ReadPixel24(c.X, c.Y);
        EXPECT_EQ((std::vector<int>{p.r, p.g, p.b}),
                  (std::vector<int>{c.Expected.r, c.Expected.g, c.Expected.b}))
            << int(c.Style) << " at " << c.X << "," << c.Y;
    }

    // nullptr takes the wallpaper away again.
    view.SetWallPaper(nullptr);
    EXPECT_TRUE(view.WallPaper()->Empty());
    view.viewport()->grab();
    EXPECT_EQ(view.BackBuffer()->ReadPixel24(0, 0).r, 10);
}

TEST_F(ZazodEdViewLayers, OpaqueImageSkipsTheBackground) {
    TZazodEdView& view = MakeView(100, 50);
    int calls = 0;
    view.OnDrawBackground = [&](TZazodEdView*, platform::TCanvas&, const platform::TRect&,
                                bool& handled) {
        ++calls;
        handled = true;
    };
    FillPattern(*view.GetImageBitmap(), 100, 50);
    view.Update();
    view.viewport()->grab();
    EXPECT_EQ(calls, 0);
    view.GetImageBitmap()->Allocate(40, 20, ie24RGB);
    view.Update();
    view.viewport()->grab();
    EXPECT_EQ(calls, 1);
}

TEST_F(ZazodEdViewLayers, OuterModeLightensOutsideLayerZero) {
    TZazodEdView& view = MakeView(60, 40);
    view.SetBackground(platform::RGB(250, 100, 0));
    view.GetImageBitmap()->Allocate(20, 10, ie24RGB);
    view.GetImageBitmap()->Fill(0);
    view.LayersOuterMode = 3;
    view.Update();
    view.viewport()->grab();
    const TIERGBPixel p = view.BackBuffer()->ReadPixel24(0, 0);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.g, 160);
    EXPECT_EQ(p.b, 60);
    const TIERGBPixel inside =
        view.BackBuffer()->ReadPixel24(view.OffsetX() + 1, view.OffsetY() + 1);
    EXPECT_EQ(inside.r, 0);
}

// With the outer fade a layer is drawn by an alpha of its own size that is LayersOuterValue
// where its pixels lie outside layer 0; a turned layer carries that alpha through the turn (it
// is worked out before the turn). The layer's own planes stay as they were, also while it is
// drawn: no alpha channel.
TEST_F(ZazodEdViewLayers, TheOuterFadeReachesTurnedLayers) {
    TZazodEdView& view = MakeView(60, 40);
    view.SetBackground(0);
    view.GetImageBitmap()->Allocate(20, 20, ie24RGB);
    view.GetImageBitmap()->Fill(0);
    view.LayersOuterMode = 1;
    view.AddLayer();
    TIELayer* layer = view.CurrentLayer();
    layer->Bitmap()->Allocate(10, 10, ie24RGB);
    layer->Bitmap()->Fill(0xFFFFFF);
    layer->PosX = 15;
    layer->PosY = 5;
    view.SetCurrentLayer(0);
    view.DrawAllLayerBoxes = true;
    std::vector<bool> alphaWhileDrawn;
    view.OnDrawLayerBox = [&](TZazodEdView*, platform::TBitmap&, TIELayer* Drawn) {
        if (Drawn == layer)
            alphaWhileDrawn.push_back(layer->Bitmap()->HasAlphaChannel());
    };
    for (const double angle : {0.0, 180.0}) {
        SCOPED_TRACE(angle);
        layer->SetRotate(angle);
        view.Update();
        view.viewport()->grab();
        const auto shown = [&](int32_t x, int32_t y) {
            return view.BackBuffer()
                ->ReadPixel24(view.BitmapToClientX(x), view.BitmapToClientY(y))
                .r;
        };
        const uint8_t faded = IEBlendByte(255, 0, 60);
        EXPECT_EQ(shown(17, 10), angle == 0 ? 255 : faded);
        EXPECT_EQ(shown(22, 10), angle == 0 ? faded : 255);
    }
    EXPECT_EQ(alphaWhileDrawn, (std::vector<bool>{false, false}));
}

// The outline's dashes while dragging: four pixels in Color1, four in Color2, each side from
// its first corner (not animated), the end pixel of a side left to the next one.
TEST_F(ZazodEdViewLayers, OutlineDashesAndTicks) {
    TZazodEdView& view = MakeView(200, 150);
    view.SetMouseInteract(IEMI(miSelect));
    FillPattern(*view.GetImageBitmap(), 200, 150);
    view.Update();
    view.SetSelectionOptions(IESO(iesoMoveable));
    Press(20, 30);
    Move(70, 90);
    QImage shot = view.viewport()->grab().toImage();
    const auto dark = [&](int x, int y) { return QColor(shot.pixel(x, y)) == QColor(Qt::black); };
    const auto light = [&](int x, int y) { return QColor(shot.pixel(x, y)) == QColor(Qt::white); };
    for (int x = 20; x < 69; ++x) // top side: (20, 30) .. (68, 30)
        EXPECT_TRUE((x - 20) % 8 < 4 ? dark(x, 30) : light(x, 30)) << x;
    for (int y = 30; y < 89; ++y) // right side from (69, 30), counter restarted
        EXPECT_TRUE((y - 30) % 8 < 4 ? dark(69, y) : light(69, y)) << y;
    Release(70, 90);
    EXPECT_EQ(view.SelectionTimerInterval(), 210);

    // An animated outline's tick repaints its strips without composing anything.
    view.SetSelectionOptions(IESO(iesoMoveable) | IESO(iesoAnimated));
    view.viewport()->grab();
    const int64_t composed = view.ComposeCount();
    const int32_t phase = view.SelectionPolygon().Phase;
    view.OutlineTick();
    view.viewport()->grab(QRect(20, 30, 1, 1));
    EXPECT_EQ(view.ComposeCount(), composed);
    EXPECT_EQ(view.SelectionPolygon().Phase, (phase + 1) % 10);
}

// Layers: a second layer placed and blended over the first, and all layers rendered to a
// bitmap that covers a negative position.
TEST_F(ZazodEdViewLayers, LayersComposeAndFlatten) {
    TZazodEdView& view = MakeView(200, 150);
    view.SetCenter(false);
    view.GetImageBitmap()->Allocate(100, 80, ie24RGB);
    view.GetImageBitmap()->Fill(double(platform::RGB(200, 0, 0)));
    view.AddLayer();
    TIELayer* top = view.GetLayer(1);
    top->Bitmap()->Allocate(30, 20, ie24RGB);
    top->Bitmap()->Fill(double(platform::RGB(0, 0, 100)));
    top->PosX = 10;
    top->PosY = 5;
    top->Transparency = 128;
    view.Update();
    view.viewport()->grab();
    const TIERGBPixel inside = view.BackBuffer()->ReadPixel24(15, 10);
    EXPECT_EQ(inside.r, IEBlendByte(0, 200, 128));
    EXPECT_EQ(inside.b, IEBlendByte(100, 0, 128));
    EXPECT_EQ(view.BackBuffer()->ReadPixel24(45, 10).r, 200);

    top->PosX = -10;
    top->PosY = -5;
    top->Transparency = 255;
    TIEBitmap flat;
    view.RenderAllLayersTo(&flat);
    EXPECT_EQ(flat.Width(), 110);
    EXPECT_EQ(flat.Height(), 85);
    EXPECT_EQ(flat.ReadPixel24(10 + 40, 5 + 40).r, 200); // layer 0 drawn at (10, 5)
    EXPECT_EQ(flat.ReadPixel24(0, 0).b, 100);            // the layer at (-10, -5)
    EXPECT_EQ(view.ZoomX(), 100);
    view.FlattenLayers();
    EXPECT_EQ(view.GetLayerCount(), 1);
    EXPECT_EQ(view.ImageWidth(), 110);
}

// Flattening composes as the view does: a layer under a mask layer shows through the mask
// (its own alpha is opaque), and the outer mode lightens what lies outside layer 0. The result
// equals the view's back buffer at zoom 100 pixel by pixel and, for the mask, a blend computed
// here; a PSD saved from the view carries that merged image to ImageMagick.
TEST_F(ZazodEdViewLayers, FlatteningComposesAsTheViewShows) {
    QTemporaryDir dir;
    for (const bool masked : {true, false}) {
        SCOPED_TRACE(masked ? "mask layer" : "outer mode 3");
        fView.reset(); // the view of the case before goes ahead of its window
        TZazodEdView& view = MakeView(80, 60);
        view.SetCenter(false);
        view.SetBackground(platform::RGB(40, 50, 60));
        FillPattern(*view.GetImageBitmap(), 60, 40);
        view.AddLayer();
        TIELayer* top = view.CurrentLayer();
        top->Bitmap()->Allocate(30, 20, ie24RGB);
        top->Bitmap()->Fill(double(platform::RGB(250, 200, 10)));
        top->PosX = 10;
        top->PosY = 5;
        const auto maskLevel = [](int32_t x, int32_t y) { return uint8_t(x * 9 + y * 5); };
        if (masked) {
            view.AddLayer();
            TIELayer* mask = view.CurrentLayer();
            mask->MaskLayer = true;
            mask->Visible = false;
            mask->Bitmap()->Allocate(30, 20, ie8g);
            for (int32_t y = 0; y < 20; ++y)
                for (int32_t x = 0; x < 30; ++x)
                    mask->Bitmap()->GetScanline(y)[x] = maskLevel(x, y);
            mask->PosX = 15;
            mask->PosY = 8;
        } else {
            top->PosX = 45; // reaches 15 pixels beyond layer 0's right side
            view.LayersOuterMode = 3;
        }
        view.SetCurrentLayer(0);
        view.Update();
        view.viewport()->grab();
        TIEBitmap flat;
        view.RenderAllLayersTo(&flat);
        ASSERT_EQ(flat.Width(), masked ? 60 : 75);
        ASSERT_EQ(flat.Height(), 40);
        TIEBitmap* back = view.BackBuffer();
        TIEBitmap* base = view.GetLayer(0)->Bitmap();
        for (int32_t y = 0; y < flat.Height(); ++y)
            for (int32_t x = 0; x < flat.Width(); ++x) {
                const TIERGBPixel f = flat.ReadPixel24(x, y), b = back->ReadPixel24(x, y);
                ASSERT_TRUE(f.r == b.r && f.g == b.g && f.b == b.b) << x << "," << y;
                if (!masked || x < 10 || y < 5 || x >= 40 || y >= 25)
                    continue;
                const bool underMask = x >= 15 && y >= 8 && x < 45 && y < 28;
                const int o = underMask ? maskLevel(x - 15, y - 8) : 0;
                const TIERGBPixel under = base->ReadPixel24(x, y);
                const auto blend = [o](int n, int d) { return (n * o + d * (255 - o)) / 255.0; };
                ASSERT_NEAR(f.r, blend(250, under.r), 1) << x << "," << y;
                ASSERT_NEAR(f.b, blend(10, under.b), 1) << x << "," << y;
            }
        if (!masked)
            continue;
        const std::string path = dir.filePath("masked.psd").toStdString();
        view.GetAttachedIO()->SaveToFilePSD(path);
        ASSERT_FALSE(view.GetAttachedIO()->Aborting);
        EXPECT_EQ(test::ImageMagickRGB(path + "[0]"), test::BitmapRGB(flat));
    }
}

// A magnifier shows the area under its centre enlarged LensRate times, of what is drawn below
// it (source 1) or of layer 0's image (source 0), as a rectangle or an ellipse; outside an
// ellipse the picture below shows. References: the picture composed without the magnifier, and
// layer 0's bitmap.
TEST_F(ZazodEdViewLayers, MagnifierEnlargesTheAreaUnderIt) {
    TZazodEdView& view = MakeView(200, 100);
    FillPattern(*view.GetImageBitmap(), 200, 100);
    view.Update();
    // A cover on the magnified area, drawn below the magnifier but not part of layer 0.
    view.AddLayer();
    TIELayer* cover = view.GetLayer(1);
    cover->Bitmap()->Allocate(6, 100, ie24RGB);
    cover->Bitmap()->Fill(double(platform::RGB(0, 255, 255)));
    cover->PosX = 72;
    view.AddLayer();
    TIELayer* lens = view.GetLayer(2);
    lens->Bitmap()->Allocate(10, 10, ie24RGB); // takes the display size
    lens->Width = lens->Height = 40;
    lens->PosX = 60;
    lens->PosY = 30;
    lens->LensRate = 2;
    // Shown over (60, 30)..(100, 70), centre (80, 50): the 20 x 20 area from (70, 40), client
    // pixel (60 + dx, 30 + dy) showing (70 + dx / 2, 40 + dy / 2).
    const auto compose = [&] {
        view.Update();
        view.viewport()->grab();
        auto copy = std::make_unique<TIEBitmap>();
        copy->Assign(view.BackBuffer());
        return copy;
    };
    TIEBitmap* base = view.GetLayer(0)->Bitmap();
    for (uint8_t source : {0, 1})
        for (uint8_t shape : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "source " << int(source) << " shape " << int(shape));
            lens->LensEnabled = false;
            lens->Visible = false;
            const auto below = compose();
            lens->LensEnabled = lens->Visible = true;
            lens->LensSource = source;
            lens->LensShape = shape;
            const auto shown = compose();
            EXPECT_EQ(lens->Bitmap()->Width(), 40);
            int checked = 0;
            for (int dy = 0; dy < 40; ++dy)
                for (int dx = 0; dx < 40; ++dx) {
                    const double nx = (dx + 0.5 - 20) / 20, ny = (dy + 0.5 - 20) / 20;
                    const double d = nx * nx + ny * ny;
                    if (shape == 1 && d > 0.8 && d < 1.2)
                        continue; // the ellipse's edge
                    const bool magnified = shape == 0 || d <= 0.8;
                    const int sx = magnified ? 70 + dx / 2 : 60 + dx;
                    const int sy = magnified ? 40 + dy / 2 : 30 + dy;
                    const TIERGBPixel want = magnified && source == 0 ? base->ReadPixel24(sx, sy)
                                                                      : below->ReadPixel24(sx, sy);
                    const TIERGBPixel got = shown->ReadPixel24(60 + dx, 30 + dy);
                    ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b)
                        << dx << ", " << dy;
                    ++checked;
                }
            EXPECT_GT(checked, 1000);
        }
}

} // namespace
