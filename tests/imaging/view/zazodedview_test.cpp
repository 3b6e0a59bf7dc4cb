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

class ZazodEdView : public test::ViewTest {};

// The frame is the border exactly: 676 x 377 draws in 672 x 373.
TEST_F(ZazodEdView, FrameIsTheBorder) {
    TZazodEdView& view = MakeView(672, 373);
    EXPECT_EQ(view.GetDrawAreaWidth(), 672);
    EXPECT_EQ(view.GetDrawAreaHeight(), 373);
    view.SetCtl3D(false);
    EXPECT_EQ(view.GetDrawAreaWidth(), 674);
    view.SetBorderStyle(bsNone);
    EXPECT_EQ(view.GetDrawAreaWidth(), 676);
    int32_t mx = -1, my = -1;
    view.GetBorderMargins(mx, my);
    EXPECT_EQ(mx, 0);

    // Without a parent window nothing paints and the draw area is 50 x 50.
    TZazodEdView orphan;
    EXPECT_EQ(orphan.GetDrawAreaWidth(), 50);
    EXPECT_EQ(orphan.GetDrawAreaHeight(), 50);
}

TEST_F(ZazodEdView, EmptyImageAndResolution) {
    TZazodEdView& view = MakeView(100, 100);
    view.GetImageBitmap()->Allocate(1, 5, ie24RGB);
    EXPECT_FALSE(view.IsEmptyImage());
    view.GetImageBitmap()->Allocate(1, 1, ie24RGB);
    EXPECT_TRUE(view.IsEmptyImage());
    view.SetResolutionX(150);
    view.SetResolutionX(0);
    EXPECT_EQ(view.ResolutionX(), 150);
}

// Mapping by the lookup tables at several zooms and origins, against floor and first-pixel
// rules computed here.
TEST_F(ZazodEdView, MappingFollowsTheTables) {
    TZazodEdView& view = MakeView(400, 300);
    FillPattern(*view.GetImageBitmap(), 1000, 800);
    view.Update();
    struct Case {
        double Zoom;
        int32_t ViewX;
    } cases[] = {{300, 0}, {300, 37}, {50, 0}, {50, 97}, {100, 250}, {75, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Zoom);
        view.SetZoom(c.Zoom);
        view.SetViewOrigin(c.ViewX, 0);
        ASSERT_EQ(view.ViewX(), c.ViewX);
        const int32_t zoom = int32_t(c.Zoom);
        for (int32_t d = 0; d < 60; ++d) {
            const int32_t j = view.AxisX().Snapped() + d;
            // Zoom above 100: floor; otherwise the first pixel that lands on the column.
            const int32_t expected = zoom > 100 ? j * 100 / zoom : (j * 100 + zoom - 1) / zoom;
            EXPECT_EQ(view.ClientToBitmapX(view.OffsetX() + d), expected) << d;
        }
    }
    // The zoom and origin examples the view is documented with.
    view.SetZoom(300);
    view.SetViewOrigin(0, 0);
    EXPECT_EQ(view.ClientToBitmapX(view.OffsetX() + 5), 1);
    EXPECT_EQ(view.BitmapToClientX(1), view.OffsetX() + 3);
    view.SetZoom(50);
    view.SetViewOrigin(0, 0);
    EXPECT_EQ(view.ClientToBitmapX(view.OffsetX() + 5), 10);
    // A layer shown at its bitmap size maps client points like the view.
    EXPECT_EQ(view.GetLayer(0)->ClientToLayerX(view.OffsetX() + 5), 10);
}

// The composed back buffer holds, inside the image area, the image pixel given by a nearest
// mapping written here; the background elsewhere.
TEST_F(ZazodEdView, BackBufferIsTheNearestPixelMapping) {
    TZazodEdView& view = MakeView(320, 200);
    view.SetBackground(0x00FF00);
    FillPattern(*view.GetImageBitmap(), 300, 260);
    view.Update();
    for (double zoom : {300.0, 50.0, 100.0}) {
        SCOPED_TRACE(zoom);
        view.SetZoom(zoom);
        view.SetViewOrigin(zoom == 50 ? 0 : 21, zoom == 50 ? 0 : 13);
        view.viewport()->grab();
        TIEBitmap* back = view.BackBuffer();
        ASSERT_EQ(back->Width(), 320);
        const int32_t z = int32_t(zoom);
        const int32_t vx = view.AxisX().Snapped(), vy = view.AxisY().Snapped();
        for (int32_t y = 0; y < back->Height(); y += 3)
            for (int32_t x = 0; x < back->Width(); x += 3) {
                const TIERGBPixel p = back->ReadPixel24(x, y);
                const int32_t dx = x - view.OffsetX(), dy = y - view.OffsetY();
                const bool inside =
                    dx >= 0 && dy >= 0 && dx < view.AxisX().DstSize && dy < view.AxisY().DstSize;
                if (!inside) {
                    ASSERT_EQ(p.g, 255) << x << "," << y;
                    continue;
                }
                const auto pick = [z](int32_t j) {
                    return z > 100 ? j * 100 / z : (j * 100 + z - 1) / z;
                };
                const int32_t bx = pick(vx + dx), by = pick(vy + dy);
                ASSERT_EQ(p.b, uint8_t(bx)) << x << "," << y;
                ASSERT_EQ(p.g, uint8_t(by)) << x << "," << y;
            }
    }
}

// Painting into a 32-bit image puts the back buffer's pixels there exactly, shifted by the
// painter's translation and inside its clip, and nothing elsewhere; odd widths end the rows.
TEST_F(ZazodEdView, PaintingShowsTheBackBufferInsideTheClip) {
    TZazodEdView& view = MakeView(37, 23);
    FillPattern(*view.GetImageBitmap(), 37, 23);
    view.Update();
    struct Case {
        QImage::Format Format;
        QPoint Shift;
        QRect Clip; // empty: none
    };
    const Case cases[] = {
        {QImage::Format_RGB32, {0, 0}, {}},
        {QImage::Format_ARGB32_Premultiplied, {5, 3}, {}},
        {QImage::Format_RGB32, {2, 1}, {3, 4, 11, 9}},
        {QImage::Format_ARGB32, {-4, 0}, {0, 0, 40, 6}},
    };
    const QRgb blank = qRgb(1, 2, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Format));
        QImage screen(45, 30, c.Format);
        screen.fill(blank);
        {
            QPainter painter(&screen);
            painter.translate(c.Shift);
            if (!c.Clip.isEmpty())
                painter.setClipRect(c.Clip);
            view.PaintTo(painter, QRect(0, 0, 37, 23));
        }
        TIEBitmap* back = view.BackBuffer();
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x) {
                const QPoint at = QPoint(x, y) - c.Shift;
                const bool inside = at.x() >= 0 && at.y() >= 0 && at.x() < 37 && at.y() < 23 &&
                                    (c.Clip.isEmpty() || c.Clip.contains(at));
                QRgb expected = blank;
                if (inside) {
                    const TIERGBPixel p = back->ReadPixel24(at.x(), at.y());
                    expected = qRgb(p.r, p.g, p.b);
                }
                ASSERT_EQ(screen.pixel(x, y), expected) << x << ", " << y;
            }
    }
}

// A window drawn into an image shows the view's pixels at the view's place in it.
TEST_F(ZazodEdView, RenderedWindowShowsTheViewInItsPlace) {
    TZazodEdView& view = MakeView(37, 23);
    view.move(7, 5);
    FillPattern(*view.GetImageBitmap(), 37, 23);
    view.Update();
    QImage window(fParent->size(), QImage::Format_RGB32);
    window.fill(Qt::black);
    fParent->render(&window);
    TIEBitmap* back = view.BackBuffer();
    const QPoint origin = view.viewport()->mapTo(fParent.get(), QPoint(0, 0));
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            const TIERGBPixel p = back->ReadPixel24(x, y);
            ASSERT_EQ(window.pixel(origin + QPoint(x, y)), qRgb(p.r, p.g, p.b)) << x << ", " << y;
        }
}

// What a paint step raises (a paint handler, or a back buffer the draw area has no room for)
// stays inside the paint: nothing leaves the Qt handler, and the next paint without the fault
// shows the image again.
TEST_F(ZazodEdView, PaintingKeepsWhatItsStepsRaise) {
    TZazodEdView& view = MakeView(60, 40);
    view.SetBackground(0x00FF00);
    FillPattern(*view.GetImageBitmap(), 30, 20);
    view.Update();
    const auto raise = [](auto&&...) { throw platform::Exception("painting fault"); };
    // The viewport's centre shows image pixel (15, 10).
    const auto imageShown = [&] {
        const TIERGBPixel p = view.GetImageBitmap()->ReadPixel24(15, 10);
        return view.viewport()->grab().toImage().pixel(30, 20) == qRgb(p.r, p.g, p.b);
    };
    struct Case {
        const char* Fault;
        std::function<void()> Arm; // makes the fault happen at the next paint
        // The faulty paint still shows the image. Where the fault comes before the back buffer
        // reaches the window, that paint draws nothing and the window's pixels are undefined.
        bool ImageShown;
    };
    const Case cases[] = {
        {"OnDrawBackground", [&] { view.OnDrawBackground = raise; }, false},
        {"OnDrawBackBuffer", [&] { view.OnDrawBackBuffer = raise; }, false},
        {"OnDrawCanvas", [&] { view.OnDrawCanvas = raise; }, true},
        {"OnPaint", [&] { view.OnPaint = raise; }, true},
        {"no room for the back buffer",
         [&] {
             // A draw area of 16 million pixels square: its buffer is beyond any memory.
             view.setFixedSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
             QImage screen(60, 40, QImage::Format_RGB32);
             QPainter painter(&screen);
             view.PaintTo(painter, QRect(0, 0, 60, 40));
             view.setFixedSize(64, 44);
             // A stale buffer would still show the pixel as it was.
             view.GetImageBitmap()->GetScanline(10)[15 * 3] ^= 0xFF;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Fault);
        c.Arm();
        view.Update();
        bool shown = false;
        EXPECT_NO_THROW(shown = imageShown());
        EXPECT_TRUE(shown || !c.ImageShown);
        view.OnDrawBackground = nullptr;
        view.OnDrawBackBuffer = view.OnPaint = nullptr;
        view.OnDrawCanvas = nullptr;
        view.Update();
        EXPECT_TRUE(imageShown());
    }
}

TEST_F(ZazodEdView, FitZoom) {
    TZazodEdView& view = MakeView(600, 400);
    view.SetAutoFit(true);
    struct Case {
        int32_t Width, Height;
        double Zoom;
    } cases[] = {{2000, 1000, 30}, {1, 1, 100}, {100000, 10, 1}, {300, 100, 200}};
    for (const Case& c : cases) {
        view.GetImageBitmap()->Allocate(c.Width, c.Height, ie24RGB);
        view.Update();
        EXPECT_DOUBLE_EQ(view.ZoomX(), c.Zoom) << c.Width;
        EXPECT_DOUBLE_EQ(view.ZoomY(), c.Zoom) << c.Width;
    }
    // With AutoFit the wheel does nothing.
    view.GetImageBitmap()->Allocate(2000, 1000, ie24RGB);
    view.Update();
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &wheel);
    EXPECT_DOUBLE_EQ(view.ZoomX(), 30);
    // Without it a notch away from the user takes 8 percent off.
    view.SetAutoFit(false);
    view.SetZoom(100);
    QCoreApplication::sendEvent(view.viewport(), &wheel);
    EXPECT_DOUBLE_EQ(view.ZoomX(), 92);
    EXPECT_DOUBLE_EQ(view.GetAutoZoom(0, 10, true, true, 10, 10), 100);
}

TEST_F(ZazodEdView, ZoomAndOriginLimits) {
    TZazodEdView& view = MakeView(200, 100);
    FillPattern(*view.GetImageBitmap(), 400, 300);
    view.Update();
    view.SetZoom(0);
    view.SetZoom(-5);
    EXPECT_EQ(view.ZoomX(), 100);
    view.SetViewOrigin(-10, -10);
    EXPECT_EQ(view.ViewX(), 0);
    EXPECT_EQ(view.ViewY(), 0);
    int32_t maxX = 0, maxY = 0;
    view.GetMaxViewOrigin(maxX, maxY);
    EXPECT_GT(maxX, 0);
    view.SetViewOrigin(100000, 100000);
    EXPECT_EQ(view.ViewX(), maxX);
    EXPECT_EQ(view.ViewY(), maxY);
    // Thumb tracking off leaves the origin where it is.
    view.HScrollBarParams.Tracking = false;
    view.DoScroll(SB_HORZ, 5, 0);
    EXPECT_EQ(view.ViewX(), maxX);
    view.DoScroll(SB_HORZ, 6, 0);
    EXPECT_EQ(view.ViewX(), 0);
    // Zoom is capped so that no extent passes 2^22 pixels.
    view.SetZoom(1e9);
    EXPECT_LE(view.ExtentX(), int32_t(IEMaxExtent));
    EXPECT_GT(view.ExtentX(), 1 << 21);
}

TEST_F(ZazodEdView, ZoomToSelectionAndSmoothScroll) {
    TZazodEdView& view = MakeView(200, 100);
    FillPattern(*view.GetImageBitmap(), 1000, 800);
    view.Update();
    view.SelectionBase = iesbBitmap;
    view.SelectRect(400, 300, 500, 350, 0);
    view.ZoomToSelection(true, false);
    EXPECT_FALSE(view.Selected());
    EXPECT_DOUBLE_EQ(view.ZoomX(), 204); // the control's 204 pixels over 100 columns
    EXPECT_NEAR(view.ClientToBitmapX(view.GetDrawAreaWidth() / 2), 450, 1);
    // Without a selection nothing changes.
    view.ZoomToSelection(true, false);
    EXPECT_DOUBLE_EQ(view.ZoomX(), 204);

    view.SetZoom(100);
    view.SmoothScrollDivisor = 0;
    view.SmoothScrollTo(120, 80);
    EXPECT_EQ(view.ViewX(), 120);
    EXPECT_EQ(view.ViewY(), 80);
    view.SmoothScrollDivisor = 2;
    view.SmoothScrollTo(0, 0);
    EXPECT_EQ(view.ViewX(), 60); // the first step at once, half of the way
}

TEST_F(ZazodEdView, LegacyBitmapAndAssign) {
    TZazodEdView& view = MakeView(100, 100);
    FillPattern(*view.GetImageBitmap(), 30, 20);
    ASSERT_NE(view.GetLegacyBitmap(), nullptr);
    view.SetLegacyBitmap(false);
    EXPECT_EQ(view.GetLegacyBitmap(), nullptr);
    EXPECT_EQ(view.GetImageBitmap()->ReadPixel24(7, 3).b, 7);
    view.SetLegacyBitmap(true);
    ASSERT_NE(view.GetLegacyBitmap(), nullptr);
    EXPECT_EQ(view.GetLegacyBitmap()->Width(), 30);
    EXPECT_EQ(view.GetLegacyBitmap()->ScanLine(3)[7 * 3], 7);

    view.GetAlphaBitmap();
    EXPECT_TRUE(view.HasAlphaBitmap());
    view.SetBackground(platform::RGB(10, 20, 30));
    view.Assign(static_cast<TZazodEdView*>(nullptr));
    EXPECT_FALSE(view.HasAlphaBitmap());
    const TIERGBPixel p = view.GetImageBitmap()->ReadPixel24(29, 19);
    EXPECT_EQ(p.r, 10);
    EXPECT_EQ(p.g, 20);
    EXPECT_EQ(p.b, 30);
}

TEST_F(ZazodEdView, UpdateAndPaintLocks) {
    TZazodEdView& view = MakeView(600, 400);
    view.SetAutoFit(true);
    int changes = 0;
    view.OnViewChange = [&](TZazodEdView*, int32_t change) { changes += change == 1; };
    view.GetImageBitmap()->Allocate(2000, 1000, ie24RGB);
    view.BeginUpdateLock();
    view.Update();
    EXPECT_EQ(changes, 0);
    IEPostViewMessage(&view, IEM_UPDATE, 0);
    QCoreApplication::sendPostedEvents(&view);
    EXPECT_EQ(changes, 0);
    view.EndUpdateLock();
    EXPECT_EQ(changes, 1);
    EXPECT_DOUBLE_EQ(view.ZoomX(), 30);
    view.EndUpdateLockNoRefresh();
    EXPECT_EQ(view.UpdateLockCount(), 0);
    // EndPaintLock at 0 stays at 0 and still updates.
    EXPECT_EQ(view.EndPaintLock(), 0);
    EXPECT_EQ(changes, 2);
    int progress = -1;
    view.SetOnProgress([&](void*, int32_t percent) { progress = percent; });
    IEPostViewMessage(&view, IEM_PROGRESS, 40);
    QCoreApplication::sendPostedEvents(&view);
    EXPECT_EQ(progress, 40);
}

TEST_F(ZazodEdView, SelectRectAndGetters) {
    TZazodEdView& view = MakeView(300, 200);
    view.GetImageBitmap()->Allocate(200, 100, ie24RGB);
    view.Update();
    view.SelectionBase = iesbBitmap;
    const auto getters = [&] {
        return std::vector<int32_t>{view.GetSelectionLeft(), view.GetSelectionTop(),
                                    view.GetSelectionRight(), view.GetSelectionBottom()};
    };
    EXPECT_EQ(getters(), (std::vector<int32_t>{INT_MAX, INT_MAX, 0, 0}));
    struct Case {
        int32_t X1, Y1, X2, Y2;
        std::vector<int32_t> Expected;
    } cases[] = {{10, 20, 110, 70, {10, 20, 109, 69}},
                 {-5, -5, 1000, 1000, {0, 0, 199, 99}},
                 {0, 0, 1, 1, {0, 0, 0, 0}},
                 {110, 70, 10, 20, {10, 20, 109, 69}}};
    for (const Case& c : cases) {
        view.SelectRect(c.X1, c.Y1, c.X2, c.Y2, 0);
        EXPECT_EQ(getters(), c.Expected) << c.X1;
    }
    view.SelectRect(10, 20, 110, 70, 0);
    int set = 0;
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x)
            set += view.SelectionMask().GetPixel(x, y) != 0;
    EXPECT_EQ(set, 100 * 50);
    // A degenerate rectangle leaves the polygon; Op 0 refills the mask from it.
    view.SelectRect(30, 30, 30, 60, 0);
    EXPECT_EQ(getters(), (std::vector<int32_t>{10, 20, 109, 69}));
    // A second rectangle added with Op 1.
    view.SelectRect(150, 80, 160, 90, 1);
    EXPECT_EQ(getters(), (std::vector<int32_t>{10, 20, 159, 89}));
    // A ratio of 0.5 makes the height half the width.
    view.SetSelectionAspectRatio(0.5);
    view.SelectRect(0, 0, 100, 10, 0);
    EXPECT_EQ(getters(), (std::vector<int32_t>{0, 0, 99, 49}));
    view.Deselect();
    EXPECT_EQ(getters(), (std::vector<int32_t>{INT_MAX, INT_MAX, 0, 0}));
}

// The crop window's road, with synthetic mouse events and the events recorded.
TEST_F(ZazodEdView, CropRoadDragsAndClicks) {
    TZazodEdView& view = MakeView(672, 373);
    view.SetMouseInteract(IEMI(miSelect));
    view.SetAutoFit(true);
    FillPattern(*view.GetImageBitmap(), 1920, 1080);
    view.Update();
    EXPECT_NEAR(view.ZoomX(), 373 / 10.8, 1e-9);
    EXPECT_EQ(view.OffsetY(), 0);
    std::vector<std::string> log;
    const auto record = [&](const char* name) {
        return [&log, name](TZazodEdView* v) {
            log.push_back(std::string(name) + " " + std::to_string(v->GetSelectionLeft()) + " " +
                          std::to_string(v->GetSelectionTop()) + " " +
                          std::to_string(v->GetSelectionRight()) + " " +
                          std::to_string(v->GetSelectionBottom()));
        };
    };
    view.OnBeforeSelectionChange = record("before");
    view.OnSelectionChanging = record("changing");
    view.OnSelectionChange = record("change");
    // From beyond the top-left: the drag starts at 0, 0.
    Press(0, 0);
    Move(100, 50);
    Move(200, 100);
    Release(200, 100);
    const int32_t right = view.ClientToBitmapX(200) - 1, bottom = view.ClientToBitmapY(100) - 1;
    const std::string box = std::to_string(right) + " " + std::to_string(bottom);
    const std::vector<std::string> expected{
        "before 2147483647 2147483647 0 0", "changing 0 0 -1 -1",
        "changing 0 0 " + std::to_string(view.ClientToBitmapX(100) - 1) + " " +
            std::to_string(view.ClientToBitmapY(50) - 1),
        "changing 0 0 " + box, "change 0 0 " + box};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(view.SelectionMask().IsEmpty());

    // A click without a move deselects, with one OnSelectionChange.
    log.clear();
    Press(400, 300);
    Release(400, 300);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2], "change 2147483647 2147483647 0 0");
    EXPECT_TRUE(view.SelectionMask().IsEmpty());
}

// The crop window edits the rectangle from OnSelectionChanging in bitmap coordinates: the drag
// goes on and the caller's SelectionBase is the one seen and restored.
TEST_F(ZazodEdView, SelectRectInsideChangingKeepsTheDrag) {
    TZazodEdView& view = MakeView(400, 300);
    view.SetMouseInteract(IEMI(miSelect));
    FillPattern(*view.GetImageBitmap(), 400, 300);
    view.SetCenter(false);
    view.Update();
    view.SelectionBase = iesbBitmap;
    std::vector<TIESelectionBase> seen;
    int edits = 0;
    view.OnSelectionChanging = [&](TZazodEdView* v) {
        seen.push_back(v->SelectionBase);
        if (edits++ == 1)
            v->SelectRect(5, 6, 50, 60, 0);
    };
    Press(10, 10);
    Move(80, 80);
    EXPECT_EQ(view.GetSelectionLeft(), 5);
    EXPECT_EQ(view.GetSelectionRight(), 49);
    Move(120, 90);
    Release(120, 90);
    EXPECT_EQ(view.GetSelectionLeft(), 10);
    EXPECT_EQ(view.GetSelectionTop(), 10);
    EXPECT_EQ(view.GetSelectionRight(), 119);
    EXPECT_EQ(view.GetSelectionBottom(), 89);
    EXPECT_EQ(seen, std::vector<TIESelectionBase>(3, iesbBitmap));
    EXPECT_EQ(view.SelectionBase, iesbBitmap);
}

TEST_F(ZazodEdView, GripsResizeAndFlip) {
    TZazodEdView& view = MakeView(400, 300);
    view.SetMouseInteract(IEMI(miSelect));
    FillPattern(*view.GetImageBitmap(), 400, 300);
    view.SetCenter(false);
    view.Update();
    view.SelectRect(100, 100, 200, 150, 0);
    struct Hit {
        int X, Y;
        TIEGrip Grip;
    } hits[] = {{100, 100, ieTopLeft},   {200, 100, ieTopRight},   {203, 152, ieBottomRight},
                {98, 150, ieBottomLeft}, {101, 125, ieLeftSide},   {200, 125, ieRightSide},
                {150, 101, ieTopSide},   {150, 149, ieBottomSide}, {150, 125, ieNone}};
    for (const Hit& h : hits)
        EXPECT_EQ(view.SelectionGripAt(h.X, h.Y), h.Grip) << h.X << "," << h.Y;
    std::vector<TIEGrip> grips;
    view.OnMouseInResizingGrip = [&](TZazodEdView*, TIEGrip g) { grips.push_back(g); };
    Hover(200, 125);
    EXPECT_EQ(grips.back(), ieRightSide);
    EXPECT_EQ(view.CurrentCursor(), crIEMoveX);
    // Dragging the right side past the left edge turns it into the left side.
    Press(200, 125);
    Move(150, 125);
    EXPECT_EQ(view.GetSelectionRight(), 150);
    Move(60, 125);
    Move(40, 125);
    Release(40, 125);
    EXPECT_EQ(view.GetSelectionLeft(), 40);
    EXPECT_EQ(view.GetSelectionRight(), 99);
    // Moving a rectangle by dragging inside it.
    Press(70, 120);
    Move(80, 130);
    Release(80, 130);
    EXPECT_EQ(view.GetSelectionLeft(), 50);
    EXPECT_EQ(view.GetSelectionTop(), 110);
    EXPECT_EQ(view.GetSelectionRight(), 109);
}

// With a kept ratio (width / height 2 here) a grip moves the edges it drives and the edge the
// ratio derives, never the anchored ones; a box the ratio would push out of the image (400 x
// 300) comes back by stepping the dragged edge toward its anchor.
TEST_F(ZazodEdView, KeepRatioGripsMoveOnlyTheDraggedEdges) {
    TZazodEdView& view = MakeView(400, 300);
    view.SetMouseInteract(IEMI(miSelect));
    FillPattern(*view.GetImageBitmap(), 400, 300);
    view.SetCenter(false);
    view.Update();
    view.SetSelectionAspectRatio(0.5);
    const TRect middle{100, 100, 200, 150}, high{100, 20, 200, 70}, low{100, 230, 200, 280};
    struct Case {
        TRect Box;
        TIEGrip Grip;
        QPoint Press, To;
        std::vector<int32_t> Box2; // left, top, right, bottom while the grip is held
    };
    const Case cases[] = {
        {middle, ieTopLeft, {100, 100}, {60, 90}, {60, 80, 199, 149}},
        {high, ieTopLeft, {100, 20}, {0, 0}, {59, 0, 199, 69}},
        {high, ieTopRight, {200, 20}, {399, 0}, {100, 0, 240, 69}},
        {low, ieBottomLeft, {100, 280}, {0, 299}, {59, 230, 199, 299}},
        {low, ieBottomRight, {200, 280}, {399, 299}, {100, 230, 240, 299}},
        {middle, ieLeftSide, {100, 125}, {40, 125}, {40, 70, 199, 149}},
        {middle, ieLeftSide, {100, 125}, {260, 125}, {200, 120, 259, 149}},
        {high, ieRightSide, {200, 45}, {399, 45}, {100, 0, 240, 69}},
        {middle, ieTopSide, {150, 100}, {150, 60}, {20, 60, 199, 149}},
        {middle, ieBottomSide, {150, 150}, {150, 250}, {0, 100, 199, 199}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Grip << " to " << c.To.x() << "," << c.To.y());
        view.SelectRect(c.Box.Left, c.Box.Top, c.Box.Right, c.Box.Bottom, 0);
        ASSERT_EQ(view.SelectionGripAt(c.Press.x(), c.Press.y()), c.Grip);
        Press(c.Press.x(), c.Press.y());
        Move(c.To.x(), c.To.y());
        EXPECT_EQ((std::vector<int32_t>{view.GetSelectionLeft(), view.GetSelectionTop(),
                                        view.GetSelectionRight(), view.GetSelectionBottom()}),
                  c.Box2);
        Release(c.To.x(), c.To.y());
    }
}

TEST_F(ZazodEdView, MouseInteractExclusions) {
    TZazodEdView& view = MakeView(100, 100);
    view.SetMouseInteract(IEMI(miSelect) | IEMI(miSelectPolygon));
    EXPECT_EQ(view.MouseInteract(), IEMI(miSelect));
    view.SetMouseInteract(0);
    view.SetMouseInteract(IEMI(miMoveLayers) | IEMI(miResizeLayers) | IEMI(miRotateLayers));
    EXPECT_EQ(view.MouseInteract(), IEMI(miMoveLayers) | IEMI(miRotateLayers));
}

TEST_F(ZazodEdView, SelectionStreamRoundTripAndHostileStreams) {
    TZazodEdView& view = MakeView(300, 200);
    view.GetImageBitmap()->Allocate(200, 100, ie24RGB);
    view.Update();
    view.SelectionBase = iesbBitmap;
    view.SelectRect(10, 20, 110, 70, 0);
    view.SelectRect(150, 5, 160, 15, 1);
    platform::TMemoryStream stream;
    view.WriteSelectionToStream(stream);
    view.Deselect();
    stream.SetPosition(0);
    ASSERT_TRUE(view.ReadSelectionFromStream(stream, 0));
    EXPECT_EQ(view.GetSelectionLeft(), 10);
    EXPECT_EQ(view.GetSelectionTop(), 5);
    EXPECT_EQ(view.GetSelectionRight(), 159);
    EXPECT_EQ(view.GetSelectionBottom(), 69);
    EXPECT_EQ(view.SelectionPolygon().Count(), 9);

    std::vector<uint8_t> bytes(size_t(stream.Size()));
    stream.SetPosition(0);
    stream.Read(bytes.data(), int64_t(bytes.size()));
    const auto read = [&](const std::vector<uint8_t>& data) {
        platform::TMemoryStream in;
        in.Write(data.data(), int64_t(data.size()));
        in.SetPosition(0);
        return view.ReadSelectionFromStream(in, 0);
    };
    // Short streams, a huge point count, 4 bits per pixel, a height beyond the bytes: refused,
    // selection unchanged.
    std::vector<std::vector<uint8_t>> bad{{bytes.begin(), bytes.begin() + 10},
                                          {bytes.begin(), bytes.end() - 1}};
    auto patch = [&](size_t at, int32_t value) {
        std::vector<uint8_t> b = bytes;
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
        return b;
    };
    bad.push_back(patch(8, 0x7FFFFFFF));
    const size_t bitsAt = 12 + 9 * 8 + 16 + 1 + 8;
    bad.push_back(patch(bitsAt, 4));
    bad.push_back(patch(4, 1000000));
    bad.push_back(patch(0, -1));
    for (const auto& b : bad) {
        EXPECT_FALSE(read(b));
        EXPECT_EQ(view.GetSelectionLeft(), 10);
        EXPECT_EQ(view.GetSelectionBottom(), 69);
    }
    // Mode 2 (after a layer switch) moves the mask by the stored layer position less the current
    // one; positions far apart move it out whole.
    struct Shift {
        int32_t Stored, Current;
        int32_t Left; // INT_MAX: nothing left selected
    } shifts[] = {{0, 0, 10},
                  {5, 0, 15},
                  {0, 7, 3},
                  {INT_MIN, 1, INT_MAX},
                  {INT_MAX, -1, INT_MAX},
                  {INT_MAX, INT_MIN, INT_MAX}};
    for (const Shift& c : shifts) {
        SCOPED_TRACE(c.Stored);
        view.CurrentLayer()->PosX = c.Current;
        platform::TMemoryStream in;
        const std::vector<uint8_t> b = patch(bitsAt - 8, c.Stored);
        in.Write(b.data(), int64_t(b.size()));
        in.SetPosition(0);
        EXPECT_TRUE(view.ReadSelectionFromStream(in, 2));
        EXPECT_EQ(view.GetSelectionLeft(), c.Left);
    }
    view.CurrentLayer()->PosX = 0;
    // Random damage never crashes (run under the sanitizers).
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> b = bytes;
        const int flips = 1 + int(random() % 6);
        for (int i = 0; i < flips; ++i)
            b[random() % b.size()] = uint8_t(random());
        if (random() % 3 == 0)
            b.resize(random() % b.size());
        read(b);
    }
}

// The window canvas draws over the picture until the next Update; drawing into the back buffer
// shows until InvalidateArea has it composed again.
TEST_F(ZazodEdView, WindowCanvasAndBackBufferDrawing) {
    TZazodEdView& view = MakeView(40, 30);
    FillPattern(*view.GetImageBitmap(), 40, 30);
    view.Update();
    const auto shot = [&] { return view.viewport()->grab().toImage(); };
    const auto pattern = [](int x, int y) { return qRgb(x ^ y, y, x); };
    platform::TCanvas& canvas = view.GetCanvas();
    canvas.Brush().Color = platform::clRed;
    canvas.FillRect(TRect{10, 10, 20, 20});
    QImage s = shot();
    EXPECT_EQ(s.pixel(15, 15), qRgb(255, 0, 0));
    EXPECT_EQ(s.pixel(5, 6), pattern(5, 6));
    view.Update();
    EXPECT_EQ(shot().pixel(15, 15), pattern(15, 15));

    platform::TCanvas& back = view.GetBackBuffer()->Canvas();
    back.Brush().Color = platform::clBlue;
    back.FillRect(TRect{0, 0, 5, 5});
    EXPECT_EQ(shot().pixel(2, 2), qRgb(0, 0, 255));
    const int64_t composed = view.ComposeCount();
    view.InvalidateArea(TRect{0, 0, 5, 5});
    EXPECT_EQ(shot().pixel(2, 2), pattern(2, 2));
    EXPECT_EQ(view.ComposeCount(), composed + 1);
}

// An Update under an update lock does nothing: what the window canvas drew and a transition
// frame stay on the screen until the lock ends.
TEST_F(ZazodEdView, UpdateUnderALockKeepsTheScreen) {
    TZazodEdView& view = MakeView(40, 30);
    FillPattern(*view.GetImageBitmap(), 40, 30);
    view.Update();
    const auto shot = [&] { return view.viewport()->grab().toImage(); };
    const QRgb picture = shot().pixel(15, 15);
    platform::TBitmap frame(40, 30);
    frame.Canvas().Brush().Color = platform::clBlue;
    frame.Canvas().FillRect(TRect{0, 0, 40, 30});
    const std::function<void()> shows[] = {[&] {
                                               view.GetCanvas().Brush().Color = platform::clRed;
                                               view.GetCanvas().FillRect(TRect{10, 10, 20, 20});
                                           },
                                           [&] { view.ShowTransitionFrame(frame); }};
    for (const auto& show : shows) {
        show();
        const QRgb shown = shot().pixel(15, 15);
        ASSERT_NE(shown, picture);
        view.BeginUpdateLock();
        view.Update();
        EXPECT_EQ(shot().pixel(15, 15), shown);
        view.EndUpdateLock();
        EXPECT_EQ(shot().pixel(15, 15), picture);
    }
}

// What a raising OnDrawBackground leaves: no saved canvas state and no clip on the back buffer,
// however many paints it spoils; the first paint after it shows its background again.
TEST_F(ZazodEdView, RaisingBackgroundHandlerLeavesNoCanvasState) {
    TZazodEdView& view = MakeView(60, 40);
    view.GetImageBitmap()->Allocate(20, 10, ie24RGB);
    view.GetImageBitmap()->Fill(0);
    int raises = 3, calls = 0;
    view.OnDrawBackground = [&](TZazodEdView*, platform::TCanvas& Canvas, const TRect&,
                                bool& Handled) {
        ++calls;
        if (raises-- > 0)
            throw platform::Exception("background");
        Canvas.Brush().Color = platform::clLime;
        Canvas.FillRect(TRect{0, 0, 60, 40});
        Handled = true;
    };
    view.Update();
    for (int paint = 0; paint < 4; ++paint) {
        view.InvalidateArea(TRect{0, 0, 60, 40});
        view.viewport()->grab();
    }
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(view.BackBuffer()->ReadPixel24(0, 0).g, 255);
    platform::TCanvas& canvas = view.GetBackBuffer()->Canvas();
    EXPECT_EQ(canvas.ClipRect(), (TRect{0, 0, 60, 40}));
    EXPECT_EQ(canvas.SaveDC(), 1);
    canvas.RestoreDC(-1);
}

// The legacy bitmap is the current image's platform bitmap as it stands: a magnifier's is laid
// out anew at its display size while painting, and the old one is freed (the sanitizers watch).
TEST_F(ZazodEdView, LegacyBitmapFollowsAReallocatedImage) {
    TZazodEdView& view = MakeView(100, 80);
    FillPattern(*view.GetImageBitmap(), 100, 80);
    view.AddLayer();
    TIELayer* lens = view.CurrentLayer();
    ASSERT_EQ(view.GetLegacyBitmap(), view.GetImageBitmap()->GetVclBitmap());
    lens->LensEnabled = true;
    lens->Width = 30;
    lens->Height = 20;
    view.Update();
    view.viewport()->grab();
    ASSERT_EQ(lens->Bitmap()->Width(), 30);
    platform::TBitmap* legacy = view.GetLegacyBitmap();
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(legacy, view.GetImageBitmap()->GetVclBitmap());
    EXPECT_EQ(legacy->Width(), 30);
    view.SetLegacyBitmap(false);
    EXPECT_EQ(view.GetLegacyBitmap(), nullptr);
}

// A magnifier of layer 0's image draws only an area wholly inside the image; at any of its
// edges the layer keeps its own pixels (here cyan), with no background filled in.
TEST_F(ZazodEdView, MagnifierOfTheImageStopsAtItsEdges) {
    TZazodEdView& view = MakeView(240, 140);
    view.SetCenter(false);
    view.SetBackground(platform::clRed);
    FillPattern(*view.GetImageBitmap(), 200, 100);
    view.AddLayer();
    TIELayer* lens = view.CurrentLayer();
    lens->Bitmap()->Allocate(20, 20, ie24RGB);
    lens->LensEnabled = true;
    lens->LensSource = 0;
    lens->LensRate = 2;
    view.SetCurrentLayer(0);
    const struct {
        int32_t X, Y;
        bool Magnified;
    } cases[] = {
        {90, 40, true}, {190, 40, false}, {-10, 40, false}, {90, -10, false}, {90, 90, false}};
    TIEBitmap* base = view.GetLayer(0)->Bitmap();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.X << "," << c.Y);
        lens->Bitmap()->Fill(double(platform::RGB(0, 255, 255)));
        lens->PosX = c.X;
        lens->PosY = c.Y;
        view.Update();
        view.viewport()->grab();
        for (int32_t dy = 0; dy < 20; ++dy)
            for (int32_t dx = 0; dx < 20; ++dx) {
                const int32_t x = c.X + dx, y = c.Y + dy;
                if (x < 0 || y < 0)
                    continue;
                const TIERGBPixel got = view.BackBuffer()->ReadPixel24(x, y);
                // Magnified: the 10 x 10 area from (95, 45), each pixel twice as large.
                const TIERGBPixel want = c.Magnified ? base->ReadPixel24(95 + dx / 2, 45 + dy / 2)
                                                     : TIERGBPixel{255, 255, 0};
                ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b)
                    << dx << "," << dy;
            }
    }
}

// The keys a window keeps for itself are offered to OnSpecialKey; a claimed Tab stays in the
// view, an unclaimed one moves the focus on. Other keys are not offered.
TEST_F(ZazodEdView, SpecialKeysAreOffered) {
    TZazodEdView& view = MakeView(40, 30);
    auto* next = new QLineEdit(fParent.get());
    next->move(0, 40);
    next->show();
    fParent->activateWindow();
    view.setFocus();
    if (!test::ProcessEventsUntil([&] { return view.hasFocus(); }, std::chrono::seconds(2)))
        GTEST_SKIP() << "no keyboard focus on this platform";
    std::vector<std::pair<int32_t, TShiftState>> offered;
    bool claim = true;
    view.OnSpecialKey = [&](TZazodEdView*, int32_t Code, TShiftState Shift, bool& Handled) {
        offered.push_back({Code, Shift});
        Handled = claim;
    };
    QTest::keyClick(&view, Qt::Key_A);
    QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_TRUE(view.hasFocus());
    claim = false;
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_EQ(offered,
              (std::vector<std::pair<int32_t, TShiftState>>{
                  {platform::VK_LEFT, ssShift}, {platform::VK_TAB, 0}, {platform::VK_TAB, 0}}));
}

// Records the keys that reach the object it watches.
class TKeyRecorder : public QObject {
public:
    std::vector<int> Keys;

protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::KeyPress)
            Keys.push_back(static_cast<QKeyEvent*>(Event)->key());
        return false;
    }
};

// Keys the view does not claim go on to its window (a dialog's Escape and Return, the window's
// own keys); a special key OnSpecialKey claims stays in the view.
TEST_F(ZazodEdView, UnclaimedKeysReachTheParent) {
    TZazodEdView& view = MakeView(40, 30);
    TKeyRecorder parent;
    fParent->installEventFilter(&parent);
    view.OnSpecialKey = [](TZazodEdView*, int32_t Code, TShiftState, bool& Handled) {
        Handled = Code == platform::VK_ESCAPE;
    };
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Shift}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &press);
    }
    EXPECT_EQ(parent.Keys, (std::vector<int>{Qt::Key_A, Qt::Key_Return, Qt::Key_Shift}));
}

// OnDrawPolygon follows each side of the plotted outline: a dragged rectangle's four corners,
// a polygon's points and its closing side.
TEST_F(ZazodEdView, DrawPolygonFollowsEachSide) {
    TZazodEdView& view = MakeView(200, 150);
    view.SetMouseInteract(IEMI(miSelect));
    FillPattern(*view.GetImageBitmap(), 200, 150);
    view.Update();
    std::vector<std::array<int32_t, 3>> sides;
    view.OnDrawPolygon = [&](TZazodEdView*, const TIESelectionPolygon& Polygon, int32_t Point,
                             platform::TCanvas&, int32_t X, int32_t Y) {
        EXPECT_EQ(&Polygon, &view.SelectionPolygon());
        sides.push_back({Point, X, Y});
    };
    Press(20, 30);
    Move(70, 90);
    sides.clear();
    view.viewport()->grab();
    EXPECT_EQ(sides, (std::vector<std::array<int32_t, 3>>{
                         {1, 69, 30}, {2, 69, 89}, {3, 20, 89}, {0, 20, 30}}));
    Release(70, 90);
    view.Deselect();
    view.SelectionBase = iesbBitmap;
    for (const auto& [x, y] : {std::pair{10, 10}, {60, 10}, {30, 50}})
        view.AddSelectionPoint(x, y);
    sides.clear();
    view.viewport()->grab();
    EXPECT_EQ(sides, (std::vector<std::array<int32_t, 3>>{{1, 60, 10}, {2, 30, 50}, {0, 10, 10}}));
}

// A polygon still being clicked is drawn open: its two sides, not the closing one, each
// followed by OnDrawPolygon; the closing diagonal shows the image under it.
TEST_F(ZazodEdView, PolygonInProgressIsDrawnOpen) {
    TZazodEdView& view = MakeView(200, 150);
    view.SetMouseInteract(IEMI(miSelectPolygon));
    FillPattern(*view.GetImageBitmap(), 200, 150);
    view.Update();
    view.SetSelectionOptions(IESO(iesoMoveable));
    std::vector<std::array<int32_t, 3>> sides;
    view.OnDrawPolygon = [&](TZazodEdView*, const TIESelectionPolygon&, int32_t Point,
                             platform::TCanvas&, int32_t X, int32_t Y) {
        sides.push_back({Point, X, Y});
    };
    for (const auto& [x, y] : {std::pair{20, 20}, {80, 20}, {80, 60}}) {
        Press(x, y);
        Release(x, y);
    }
    ASSERT_TRUE(view.PolygonInProgress());
    sides.clear();
    const QImage shot = view.viewport()->grab().toImage();
    EXPECT_EQ(sides, (std::vector<std::array<int32_t, 3>>{{1, 80, 20}, {2, 80, 60}}));
    const auto outline = [&](int x, int y) {
        const QColor c(shot.pixel(x, y));
        return c == QColor(Qt::black) || c == QColor(Qt::white);
    };
    for (int x = 21; x < 79; ++x)
        EXPECT_TRUE(outline(x, 20)) << x;
    for (int y = 21; y < 59; ++y)
        EXPECT_TRUE(outline(80, y)) << y;
    // The closing side would run from (80, 60) to (20, 20): on it, the pattern.
    for (int x = 23; x < 80; x += 3) {
        const int y = 20 + (x - 20) * 2 / 3;
        EXPECT_EQ(shot.pixel(x, y), qRgb((x ^ y) & 255, y, x)) << x << "," << y;
    }
}

// A current layer's box and nine grips go to OnDrawLayerBox and OnDrawLayerGrip in place of the
// view's own drawing.
TEST_F(ZazodEdView, LayerBoxAndGripEvents) {
    TZazodEdView& view = MakeView(100, 80);
    view.GetImageBitmap()->Allocate(100, 80, ie24RGB);
    view.GetImageBitmap()->Fill(0);
    view.AddLayer();
    TIELayer* layer = view.GetLayer(1);
    layer->Bitmap()->Allocate(40, 30, ie24RGB);
    layer->Bitmap()->Fill(0);
    layer->PosX = 20;
    layer->PosY = 10;
    view.SetMouseInteract(IEMI(miResizeLayers));
    int boxes = 0;
    std::vector<TRect> grips;
    view.OnDrawLayerBox = [&](TZazodEdView*, platform::TBitmap& Buffer, TIELayer* Layer) {
        EXPECT_EQ(&Buffer, view.GetBackBuffer());
        EXPECT_EQ(Layer, layer);
        ++boxes;
    };
    view.OnDrawLayerGrip = [&](TZazodEdView*, platform::TBitmap&, TIELayer*, int32_t Grip,
                               const TRect& Rect) {
        EXPECT_EQ(Grip, int32_t(grips.size()));
        grips.push_back(Rect);
    };
    view.Update();
    view.viewport()->grab();
    EXPECT_EQ(boxes, 1);
    const auto rects = view.GetLayerGripRects(1);
    EXPECT_EQ(grips, std::vector<TRect>(rects.begin(), rects.end()));
    // Nothing of the view's own: the box's edge and a grip's centre keep the layer's black.
    const TIERGBPixel edge = view.BackBuffer()->ReadPixel24(30, 10);
    const TIERGBPixel grip = view.BackBuffer()->ReadPixel24(20, 10);
    EXPECT_EQ(edge.r + edge.g + edge.b + grip.r + grip.g + grip.b, 0);
}

// A navigator shows the whole image; moving its rectangle scrolls the view and scrolling the
// view moves the rectangle, without feeding each other.
TEST_F(ZazodEdView, NavigatorFollowsAndDrives) {
    TZazodEdView& view = MakeView(200, 100);
    FillPattern(*view.GetImageBitmap(), 800, 600);
    view.Update();
    view.SetZoom(100);
    TZazodEdView navigator(fParent.get());
    navigator.resize(84, 64);
    view.SetNavigator(&navigator);
    EXPECT_EQ(navigator.GetImageBitmap(), view.GetImageBitmap());
    EXPECT_EQ(navigator.GetSelectionLeft(), 0);
    view.SetViewOrigin(300, 200);
    EXPECT_EQ(navigator.GetSelectionLeft(), 300);
    EXPECT_EQ(navigator.GetSelectionTop(), 200);
    navigator.SelectRect(100, 50, 300, 150, 0);
    navigator.OnSelectionChanging(&navigator);
    EXPECT_EQ(view.ViewX(), 100);
    EXPECT_EQ(view.ViewY(), 50);
    view.SetNavigator(nullptr);
    EXPECT_NE(navigator.GetImageBitmap(), view.GetImageBitmap());
}

// The I/O component's main road through GetAttachedIO: a 24-bit BMP saved and loaded back.
TEST_F(ZazodEdView, LoadsThroughTheAttachedIO) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("test.bmp").toStdString();
    {
        TZazodEdView writer;
        FillPattern(*writer.GetImageBitmap(), 64, 48);
        writer.GetAttachedIO()->SaveToFile(path);
        ASSERT_FALSE(writer.GetAttachedIO()->Aborting);
    }
    TZazodEdView& view = MakeView(672, 373);
    view.SetAutoFit(true);
    std::vector<std::string> log;
    view.OnImageChange = [&](TZazodEdView*) { log.push_back("image"); };
    view.SetOnFinishWork([&](void*) { log.push_back("finish"); });
    TZazodEdIO* io = view.GetAttachedIO();
    EXPECT_EQ(io, view.GetAttachedIO());
    io->LoadFromFile(path);
    EXPECT_FALSE(io->Aborting);
    EXPECT_EQ(log, (std::vector<std::string>{"image", "finish"}));
    EXPECT_EQ(view.ImageWidth(), 64);
    EXPECT_EQ(view.GetImageBitmap()->ReadPixel24(5, 7).g, 7);
    EXPECT_DOUBLE_EQ(view.ZoomX(), 373 / 0.48);
    EXPECT_EQ(view.UpdateLockCount(), 0);
    // The processing component works on the same image.
    TZazodEdProc* proc = view.GetAttachedProc();
    EXPECT_EQ(proc, view.GetAttachedProc());
    EXPECT_EQ(proc->IEBitmap(), view.GetImageBitmap());
    EXPECT_EQ(proc->AttachedZazodEd(), &view);
}

} // namespace
