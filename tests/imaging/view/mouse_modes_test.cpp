// Zoom clicks, scroll drags and the layer drags, driven by mouse events on the viewport.
#include "ViewTestSupport.h"

#include "imaging/core/iebitmap.h"
#include "imaging/proc/zazodedproc.h"
#include "imaging/view/zazodedview.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <cmath>
#include <string>
#include <vector>

namespace {

using imaging::TZazodEdView;

// Events are handed straight to the viewport with sendEvent, so they are handled before a helper
// returns and a test can check the view on the next line. The view and its parent window come from
// the base fixture. The positions passed in are viewport pixels, so a test that thinks in bitmap
// pixels converts them first with BitmapToClientX and BitmapToClientY.
class MouseModesTest : public test::ViewTest {
protected:
    // Button is the button whose state changed and Held the buttons still down after the event. A
    // press therefore names its button in both, a move during a drag passes NoButton with
    // LeftButton held, and a release names the button but holds nothing.
    void Mouse(QEvent::Type Type, int X, int Y, Qt::MouseButton Button, Qt::MouseButtons Held,
               Qt::KeyboardModifiers Mods = Qt::NoModifier) {
        QWidget* target = fView->viewport();
        const QPointF local(X, Y);
        QMouseEvent event(Type, local, target->mapToGlobal(local), Button, Held, Mods);
        QCoreApplication::sendEvent(target, &event);
    }
    // Press and release fall on the same pixel with no move between them, which is what tells a
    // click from a drag in these tests.
    void Click(int X, int Y, Qt::MouseButton Button) {
        Mouse(QEvent::MouseButtonPress, X, Y, Button, Button);
        Mouse(QEvent::MouseButtonRelease, X, Y, Button, Qt::NoButton);
    }
    // The drag makes two moves, one to the midpoint and one to the end, so code that acts on the
    // first step and code that acts on later ones both run. The release repeats the last position
    // and adds no distance. From 30 to 40 the moves go to 35 and then 40.
    void Drag(int X0, int Y0, int X1, int Y1, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
        Mouse(QEvent::MouseButtonPress, X0, Y0, Qt::LeftButton, Qt::LeftButton, Mods);
        Mouse(QEvent::MouseMove, (X0 + X1) / 2, (Y0 + Y1) / 2, Qt::NoButton, Qt::LeftButton, Mods);
        Mouse(QEvent::MouseMove, X1, Y1, Qt::NoButton, Qt::LeftButton, Mods);
        Mouse(QEvent::MouseButtonRelease, X1, Y1, Qt::LeftButton, Qt::NoButton, Mods);
    }
    // A view made again in a loop: the old one goes first, then its window.
    TZazodEdView& Remake(int Width, int Height) {
        fView.reset();
        fParent.reset();
        return MakeView(Width, Height);
    }
    // A 300 x 300 pattern and, above it, a 20 x 20 layer at (30, 40).
    TZazodEdView& MakeLayers() {
        // The order matters: the new layer is current right after AddLayer, so it is filled and
        // placed through CurrentLayer, and the base layer is made current again so that a later
        // press has to pick the upper one itself. The notification handler goes in last, which
        // keeps this set-up out of fEvents.
        TZazodEdView& view = Remake(300, 300);
        FillPattern(*view.GetImageBitmap(), 300, 300);
        view.AddLayer();
        FillPattern(*view.CurrentLayer()->Bitmap(), 20, 20);
        view.CurrentLayer()->PosX = 30;
        view.CurrentLayer()->PosY = 40;
        view.SetCurrentLayer(0);
        view.Update();
        view.viewport()->grab(); // lays the layers out
        view.OnLayerNotify = [this](TZazodEdView*, imaging::TIELayer*, int32_t Event) {
            fEvents.push_back(Event);
        };
        return view;
    }
    // Layer notification codes in the order they arrived. MakeLayers does not empty the list, so a
    // test that loops or checks several drags clears it between them.
    std::vector<int32_t> fEvents;
};

TEST_F(MouseModesTest, ZoomClicks) {
    struct Case {
        Qt::MouseButton Button;
        double From, To;
    };
    // A left click goes to the next zoom step above the current value and a right click to the
    // next below, whether or not the start is itself a step: 30 goes up to 33, and 250 comes down
    // to 150. At 2 a right click has nowhere lower to go and the zoom stays.
    const Case cases[] = {
        {Qt::LeftButton, 30, 33},    {Qt::LeftButton, 100, 200},  {Qt::LeftButton, 75, 100},
        {Qt::RightButton, 150, 100}, {Qt::RightButton, 250, 150}, {Qt::RightButton, 2, 2},
        {Qt::RightButton, 33, 25},
    };
    TZazodEdView& view = MakeView(100, 80);
    FillPattern(*view.GetImageBitmap(), 200, 150);
    view.Update();
    view.SetMouseInteract(imaging::IEMI(imaging::miZoom));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.From);
        view.SetZoom(c.From);
        int zoomIns = 0;
        // The handler counts and leaves its zoom argument alone, so the computed step is taken. It
        // is set again for each case because it counts into that pass's own zoomIns.
        view.OnZoomIn = [&](TZazodEdView*, double&) { ++zoomIns; };
        Click(20, 20, c.Button);
        EXPECT_EQ(view.ZoomX(), c.To);
        // A right click must not reach the zoom-in handler, hence the expected 0.
        EXPECT_EQ(zoomIns, c.Button == Qt::LeftButton ? 1 : 0);
    }
    // The handler's answer is the zoom taken.
    view.SetZoom(100);
    // From 100 the next step would be 200, as the table shows. The handler writes 150 through the
    // reference, and that value wins.
    view.OnZoomIn = [](TZazodEdView*, double& Zoom) { Zoom = 150; };
    Click(20, 20, Qt::LeftButton);
    EXPECT_EQ(view.ZoomX(), 150);
}

// The picture follows the mouse, so the origin moves against the drag. Ten pixels to the right
// take ViewX from 50 to 40. With the rate at 2.5, ten pixels upward add 25 to ViewY, from 60 to
// 85.
TEST_F(MouseModesTest, ScrollDragMovesTheOriginByTheRate) {
    TZazodEdView& view = MakeView(100, 80);
    FillPattern(*view.GetImageBitmap(), 400, 300);
    view.Update();
    view.SetMouseInteract(imaging::IEMI(imaging::miScroll));
    // Starting away from zero leaves room to scroll in both directions, so neither drag is cut off
    // at the edge of the image.
    view.SetViewOrigin(50, 60);
    Drag(30, 30, 40, 30);
    EXPECT_EQ(view.ViewX(), 40);
    EXPECT_EQ(view.ViewY(), 60);
    view.MouseScrollRate = 2.5;
    Drag(30, 30, 30, 20);
    EXPECT_EQ(view.ViewY(), 85);
}

TEST_F(MouseModesTest, LayerPickingAndGrips) {
    TZazodEdView& view = MakeLayers();
    imaging::TIELayer& top = *view.GetLayer(1);
    // Five pixels inside the layer's rectangle on screen. The layer is shown at its own size, so
    // this is its bitmap pixel (5, 5), the one made transparent further down.
    const int x = top.DisplayRect.Left + 5, y = top.DisplayRect.Top + 5;
    EXPECT_EQ(view.LayerAt(x, y, true), 1);
    EXPECT_TRUE(view.IsMouseInLayer(x, y, 1));
    // An index of -1, meaning no layer, is answered with false.
    EXPECT_FALSE(view.IsMouseInLayer(x, y, -1));
    // A transparent pixel lets the layer below be found, unless transparent layers count.
    top.Bitmap()->EnsureAlphaChannel()->Fill(255);
    // One alpha value is cleared in an otherwise opaque channel. The neighbour at x + 1 still hits
    // the upper layer, which shows that picking looks at the single pixel and not at the layer as
    // a whole.
    top.Bitmap()->EnsureAlphaChannel()->GetScanline(5)[5] = 0;
    EXPECT_EQ(view.LayerAt(x, y, true), 0);
    EXPECT_EQ(view.LayerAt(x + 1, y, true), 1);
    view.SetSelectionOptions(view.SelectionOptions() |
                             imaging::IESO(imaging::iesoSelectTranspLayers));
    EXPECT_EQ(view.LayerAt(x, y, true), 1);
    // The last argument of LayerAt decides whether Selectable counts: with true the search passes
    // over this layer to the base, with false it still finds it. Visible, cleared next, hides the
    // layer even with false.
    top.Selectable = false;
    EXPECT_EQ(view.LayerAt(x, y, true), 0);
    EXPECT_EQ(view.LayerAt(x, y, false), 1);
    top.Visible = false;
    EXPECT_EQ(view.LayerAt(x, y, false), 0);

    top.Selectable = true;
    view.SetCurrentLayer(1);
    // Grip 1 is the top left corner, 3 the bottom right, 9 the inside of the layer and 0 a miss.
    // The layer is 20 pixels wide and high, so +10 is its middle and +30 lies 10 pixels beyond its
    // edges. Visible is still false here, and the grips of the current layer answer all the same.
    EXPECT_EQ(view.LayerGripAt(top.DisplayRect.Left, top.DisplayRect.Top), 1);
    EXPECT_EQ(view.LayerGripAt(top.DisplayRect.Right, top.DisplayRect.Bottom), 3);
    EXPECT_EQ(view.LayerGripAt(top.DisplayRect.Left + 10, top.DisplayRect.Top + 10), 9);
    EXPECT_EQ(view.LayerGripAt(top.DisplayRect.Left + 30, top.DisplayRect.Top + 30), 0);
}

TEST_F(MouseModesTest, MoveDragsAndLockedLayers) {
    TZazodEdView& view = MakeLayers();
    view.SetMouseInteract(imaging::IEMI(imaging::miMoveLayers));
    imaging::TIELayer& top = *view.GetLayer(1);
    const int x = top.DisplayRect.Left + 5, y = top.DisplayRect.Top + 5;
    int undos = 0;
    view.LayersAutoUndo = true;
    view.SetOnSaveUndo([&](void*, imaging::TIEUndoSource) { ++undos; });
    // The layer starts at (30, 40), so a drag by (7, -3) must leave it at (37, 37).
    Drag(x, y, x + 7, y - 3);
    EXPECT_EQ(view.CurrentLayerIndex(), 1);
    EXPECT_EQ(top.PosX, 37);
    EXPECT_EQ(top.PosY, 37);
    EXPECT_EQ(undos, 1);
    // The base layer was current, so the press first reports the selection. Drag's two moves then
    // give one ielMoving apiece, and the release gives ielMoved.
    const std::vector<int32_t> moved{imaging::ielSelected, imaging::ielMoving, imaging::ielMoving,
                                     imaging::ielMoved};
    EXPECT_EQ(fEvents, moved);

    // A click selects without a move event; a locked layer only reports the selection.
    fEvents.clear();
    // Repainting brings DisplayRect up to date with the moved layer. The next click aims by that
    // rectangle and would otherwise use the old place.
    view.viewport()->grab();
    Click(top.DisplayRect.Left + 2, top.DisplayRect.Top + 2, Qt::LeftButton);
    EXPECT_EQ(fEvents, std::vector<int32_t>{imaging::ielSelected});
    fEvents.clear();
    top.Locked = true;
    // The end point (5, 5) is an absolute viewport position, not a distance, so an unlocked layer
    // would clearly have moved.
    Drag(top.DisplayRect.Left + 2, top.DisplayRect.Top + 2, 5, 5);
    EXPECT_EQ(fEvents, std::vector<int32_t>{imaging::ielSelected});
    EXPECT_EQ(top.PosX, 37);

    // The layers snapshot the move took at its first step puts the layer back.
    imaging::TZazodEdProc& proc = *view.GetAttachedProc();
    // Still one: neither the plain click nor the drag on the locked layer saved an undo step.
    EXPECT_EQ(undos, 1);
    ASSERT_EQ(proc.UndoCount(), 1);
    EXPECT_EQ(proc.GetUndoSource(0), imaging::ieuLayer);
    proc.Undo(false);
    // The reference taken before the drag is still used here, so the undo has to restore the
    // position in the same layer object and not swap in a new one.
    EXPECT_EQ(top.PosX, 30);
    EXPECT_EQ(top.PosY, 40);
}

TEST_F(MouseModesTest, RotationDragsSnapWithShift) {
    struct Case {
        double Step;
        Qt::KeyboardModifiers Mods;
        bool Snapped;
    };
    // Snapping needs both Shift and a step above zero. A step of 0 or -5 with Shift held turns the
    // layer freely, as does a step of 45 without Shift.
    const Case cases[] = {{45, Qt::ShiftModifier, true},
                          {0, Qt::ShiftModifier, false},
                          {-5, Qt::ShiftModifier, false},
                          {45, Qt::NoModifier, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Step);
        // A new set of layers for each case makes the rotation start from 0, so angles do not add
        // up from one case to the next.
        TZazodEdView& view = MakeLayers();
        view.SetCurrentLayer(1);
        view.SetMouseInteract(imaging::IEMI(imaging::miRotateLayers));
        view.viewport()->grab();
        view.LayerRotationStep = c.Step;
        imaging::TIELayer& top = *view.GetLayer(1);
        // Outside the layer, below and right of its centre: dragging down turns it.
        const int x = top.DisplayRect.Right + 20, y = top.DisplayRect.Bottom + 20;
        // From the layer's centre the press lies about 30 pixels right and 30 down, at 45 degrees,
        // and the release 30 right and about 229 down, near 82 degrees. The turn is thus some 37
        // degrees: close enough to snap to 45, and clearly no multiple of 45 when left free.
        Drag(x, y, x, y + 199, c.Mods);
        const double angle = top.Rotate();
        EXPECT_NE(angle, 0);
        // The divisor is 45 for all cases, not c.Step, because a step of 0 could not be used with
        // fmod and the free cases must miss the same multiples.
        EXPECT_EQ(std::fmod(angle, 45) == 0, c.Snapped) << angle;
        EXPECT_EQ(fEvents.back(), imaging::ielRotated);
        fEvents.clear();
    }
}

} // namespace

namespace {

TEST_F(MouseModesTest, MagicWandModesOnKnownRegions) {
    struct Case {
        uint8_t Mode;
        int32_t Right, Bottom; // the selection's last column and row
    };
    // A white 10 x 8 block at (20, 30) and a lone white pixel at (60, 50), apart.
    const Case cases[] = {{0, 29, 37}, {1, 29, 37}, {2, 60, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Mode));
        TZazodEdView& view = Remake(100, 80);
        imaging::TIEBitmap& image = *view.GetImageBitmap();
        image.Allocate(100, 80, imaging::ie24RGB);
        image.Fill(0);
        // FillRect includes its last column and row: 20 to 29 is ten columns, and 60 to 60 a
        // single pixel.
        image.FillRect(20, 30, 29, 37, 0xFFFFFF);
        image.FillRect(60, 50, 60, 50, 0xFFFFFF);
        view.Update();
        view.SetMouseInteract(imaging::IEMI(imaging::miSelectMagicWand));
        view.MagicWandMode = c.Mode;
        // Bitmap pixel (24, 33) is inside the block and away from its edges.
        Click(view.BitmapToClientX(24), view.BitmapToClientY(33), Qt::LeftButton);
        ASSERT_TRUE(view.Selected());
        EXPECT_EQ(view.GetSelectionLeft(), 20);
        EXPECT_EQ(view.GetSelectionTop(), 30);
        EXPECT_EQ(view.GetSelectionRight(), c.Right);
        EXPECT_EQ(view.GetSelectionBottom(), c.Bottom);
    }
}

} // namespace

namespace {

TEST_F(MouseModesTest, CircleDragsGiveAtLeastFiftyPoints) {
    struct Case {
        double Ratio;
        int DX, DY;
        int32_t HalfWidth, HalfHeight; // of the selection's bounding box, in bitmap pixels
    };
    // The press is the centre and the drag gives half the width and height: from (100, 70), a drag
    // of (20, 10) puts left at 80 and top at 60. A ratio of -1 leaves both free. With 0.5 the
    // height comes from the width, 20 * 0.5 = 10, and the dragged 6 is ignored.
    const Case cases[] = {{-1, 3, 2, 3, 2}, {-1, 20, 10, 20, 10}, {0.5, 20, 6, 20, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.DX);
        TZazodEdView& view = Remake(200, 150);
        FillPattern(*view.GetImageBitmap(), 200, 150);
        view.Update();
        view.SetMouseInteract(imaging::IEMI(imaging::miSelectCircle));
        view.SetSelectionAspectRatio(c.Ratio);
        const int x = view.BitmapToClientX(100), y = view.BitmapToClientY(70);
        Drag(x, y, x + c.DX, y + c.DY);
        ASSERT_TRUE(view.Selected());
        // The minimum holds for the tiny 3 by 2 ellipse too, where a point count that followed the
        // size would fall short.
        EXPECT_GE(view.SelectionPolygon().Count(), 50);
        EXPECT_EQ(view.GetSelectionLeft(), 100 - c.HalfWidth);
        EXPECT_EQ(view.GetSelectionTop(), 70 - c.HalfHeight);
    }
}

} // namespace

namespace {

// While a shape is drawn the getters read it: OnSelectionChanging sees the shape so far (the
// polygon's box, right and bottom exclusive), not the selection before the drag.
TEST_F(MouseModesTest, GettersFollowTheShapeBeingDrawn) {
    struct Case {
        imaging::TIEMouseInteractItems Mode;
        std::vector<QPoint> Path;  // in bitmap pixels: pressed at the first, moved through the rest
        std::vector<int32_t> Seen; // left, top, right, bottom at the last OnSelectionChanging
    };
    // The shape's far edge is exclusive, so the getters give one less: a rectangle dragged to (50,
    // 40) reads 49 and 39. The circle dragged from (100, 70) to (120, 80) spans 80 to 120 and 60
    // to 80, and reads 80, 60, 119, 79.
    const Case cases[] = {
        {imaging::miSelect, {{10, 10}, {50, 40}}, {10, 10, 49, 39}},
        {imaging::miSelectCircle, {{100, 70}, {120, 80}}, {80, 60, 119, 79}},
        {imaging::miSelectLasso, {{100, 100}, {140, 100}, {140, 130}}, {100, 100, 139, 129}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Mode));
        TZazodEdView& view = Remake(200, 150);
        FillPattern(*view.GetImageBitmap(), 200, 150);
        view.Update();
        view.SetMouseInteract(imaging::IEMI(c.Mode));
        std::vector<int32_t> seen;
        // Each call overwrites the last reading, so after the moves seen holds the shape at the
        // end of the path. If the event did not fire at all, it would be empty and the comparison
        // would fail.
        view.OnSelectionChanging = [&seen](TZazodEdView* v) {
            seen = {v->GetSelectionLeft(), v->GetSelectionTop(), v->GetSelectionRight(),
                    v->GetSelectionBottom()};
        };
        const auto at = [&](QPoint P) {
            return QPoint(view.BitmapToClientX(P.x()), view.BitmapToClientY(P.y()));
        };
        const QPoint down = at(c.Path.front());
        Mouse(QEvent::MouseButtonPress, down.x(), down.y(), Qt::LeftButton, Qt::LeftButton);
        for (size_t i = 1; i < c.Path.size(); ++i) {
            const QPoint p = at(c.Path[i]);
            Mouse(QEvent::MouseMove, p.x(), p.y(), Qt::NoButton, Qt::LeftButton);
        }
        // Checked with the button still down, before the release turns the shape into the finished
        // selection.
        EXPECT_EQ(seen, c.Seen);
        const QPoint up = at(c.Path.back());
        Mouse(QEvent::MouseButtonRelease, up.x(), up.y(), Qt::LeftButton, Qt::NoButton);
    }
}

TEST_F(MouseModesTest, PolygonEndsAtADoubleClickAndLassoAtTheRelease) {
    TZazodEdView& view = Remake(200, 150);
    FillPattern(*view.GetImageBitmap(), 200, 150);
    view.Update();
    view.SetMouseInteract(imaging::IEMI(imaging::miSelectPolygon));
    // The viewport position of bitmap pixel (0, 0). At 100 percent zoom, adding to it gives bitmap
    // coordinates directly.
    const int ox = view.BitmapToClientX(0), oy = view.BitmapToClientY(0);
    int changes = 0;
    view.OnSelectionChange = [&](TZazodEdView*) { ++changes; };
    Click(ox + 10, oy + 10, Qt::LeftButton);
    Click(ox + 60, oy + 10, Qt::LeftButton);
    // Between clicks the rubber line follows the mouse: no point is added.
    Mouse(QEvent::MouseMove, ox + 50, oy + 40, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(view.SelectionPolygon().Count(), 2);
    // The system's order of a double click: press, release, double click, release.
    Click(ox + 60, oy + 50, Qt::LeftButton);
    // The click just before has already added the third corner at (60, 50). The double click at
    // the same place only closes the polygon, so the count ends at 3 and not 4.
    Mouse(QEvent::MouseButtonDblClick, ox + 60, oy + 50, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, ox + 60, oy + 50, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(view.PolygonInProgress());
    ASSERT_TRUE(view.Selected());
    EXPECT_EQ(view.SelectionPolygon().Count(), 3);
    // The change is reported once, when the polygon closes, and not for each corner.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(view.GetSelectionLeft(), 10);
    EXPECT_EQ(view.GetSelectionTop(), 10);

    view.SetMouseInteract(imaging::IEMI(imaging::miSelectLasso));
    Mouse(QEvent::MouseButtonPress, ox + 100, oy + 100, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, ox + 140, oy + 100, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, ox + 140, oy + 130, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, ox + 140, oy + 130, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(view.PolygonInProgress());
    ASSERT_TRUE(view.Selected());
    // The press and the two moves give one point apiece. The release repeats the last position and
    // adds none.
    EXPECT_EQ(view.SelectionPolygon().Count(), 3);
    EXPECT_EQ(view.GetSelectionLeft(), 100);
    // A click without a move deselects.
    Click(ox + 20, oy + 20, Qt::LeftButton);
    EXPECT_FALSE(view.Selected());
}

} // namespace

namespace {

TEST_F(MouseModesTest, GripDragsResizeTheCurrentLayer) {
    struct Case {
        int Grip;
        int DX, DY;
        Qt::KeyboardModifiers Mods;
        int32_t PosX, PosY, Width, Height;
    };
    // The layer: 20 x 20 at (30, 40); a side grip leaves the other size at 0 (the bitmap's).
    const Case cases[] = {
        {3, 10, 5, Qt::NoModifier, 30, 40, 30, 25},  {1, -4, 6, Qt::NoModifier, 26, 46, 24, 14},
        {6, 7, 9, Qt::NoModifier, 30, 40, 27, 0},    {8, 3, -5, Qt::NoModifier, 30, 40, 0, 15},
        {3, 10, 2, Qt::AltModifier, 30, 40, 30, 30}, {3, -60, -60, Qt::NoModifier, 30, 40, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Grip);
        TZazodEdView& view = MakeLayers();
        view.SetCurrentLayer(1);
        view.SetMouseInteract(imaging::IEMI(imaging::miResizeLayers));
        view.viewport()->grab();
        const auto rects = view.GetLayerGripRects(1);
        // Grips are numbered from 1 and the rectangles are indexed from 0.
        const auto& g = rects[size_t(c.Grip - 1)];
        const int x = (g.Left + g.Right) / 2, y = (g.Top + g.Bottom) / 2;
        // Makes sure the press will land on the intended grip; otherwise a wrong size later on
        // would say nothing about resizing.
        ASSERT_EQ(view.LayerGripAt(x, y), c.Grip);
        // Drops the events of earlier passes and of the set-up above, so the last entry belongs to
        // this drag.
        fEvents.clear();
        Drag(x, y, x + c.DX, y + c.DY, c.Mods);
        const imaging::TIELayer& top = *view.GetLayer(1);
        EXPECT_EQ(std::tie(top.PosX, top.PosY, top.Width, top.Height),
                  std::tie(c.PosX, c.PosY, c.Width, c.Height));
        EXPECT_EQ(fEvents.back(), imaging::ielResized);
    }
}

} // namespace

namespace {

// With the ratio kept, a 20 x 10 bitmap shown 40 x 40 at (100, 100): the mouse's y follows
// its x at half the rate, measured from the left for grips 1 and 3, from the right for 2 and
// from the left upward from the bottom for 4; the sides act as corners (5 as 4, 6 as 3, 7 as 1,
// 8 as 3).
TEST_F(MouseModesTest, KeepRatioGripsOnAnOblongBitmap) {
    struct Case {
        int Grip;
        int DX, DY;
        int32_t PosX, PosY, Width, Height;
    };
    // Grip 1 by 10: the width drops to 30, and the top moves 10 * 10 / 20 = 5, leaving a height of
    // 35. Grip 3 by -10: the width is 30, so the height is 30 / 2 = 15. Grip 8 sits mid-way along
    // the bottom at x = 120, which counts as a width of 20 and a height of 10, whatever the
    // vertical drag.
    const Case cases[] = {
        {1, 10, 0, 110, 105, 30, 35},    {2, -10, 0, 100, 105, 30, 35},
        {3, -10, 0, 100, 100, 30, 15},   {4, 10, 0, 110, 100, 30, 35},
        {5, 10, 7, 110, 100, 30, 35},    {6, -10, -7, 100, 100, 30, 15},
        {7, -10, -10, 110, 105, 30, 35}, {8, 0, 10, 100, 100, 20, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Grip);
        TZazodEdView& view = MakeLayers();
        imaging::TIELayer& layer = *view.GetLayer(1);
        // The new pattern replaces the 20 x 20 bitmap by an oblong one, while Width and Height
        // below show it as a square. The two ratios differ, so the results reveal that the
        // bitmap's ratio is the one kept.
        FillPattern(*layer.Bitmap(), 20, 10);
        layer.PosX = layer.PosY = 100;
        layer.Width = layer.Height = 40;
        view.SetCurrentLayer(1);
        view.SetMouseInteract(imaging::IEMI(imaging::miResizeLayers));
        view.viewport()->grab();
        const platform::TRect g = view.GetLayerGripRects(1)[size_t(c.Grip - 1)];
        const int x = (g.Left + g.Right) / 2, y = (g.Top + g.Bottom) / 2;
        ASSERT_EQ(view.LayerGripAt(x, y), c.Grip);
        Drag(x, y, x + c.DX, y + c.DY, Qt::AltModifier);
        EXPECT_EQ(std::tie(layer.PosX, layer.PosY, layer.Width, layer.Height),
                  std::tie(c.PosX, c.PosY, c.Width, c.Height));
    }
}

TEST_F(MouseModesTest, LayerHoverCursors) {
    TZazodEdView& view = MakeLayers();
    // Hovering beside the upper layer meets the base layer. Being locked, it offers no move cursor
    // and the view's own cursor must show.
    view.GetLayer(0)->Locked = true;
    view.SetCurrentLayer(1);
    view.SetMouseInteract(imaging::IEMI(imaging::miMoveLayers) |
                          imaging::IEMI(imaging::miResizeLayers));
    view.viewport()->grab();
    const platform::TRect d = view.GetLayer(1)->DisplayRect;
    // A move with no button held, after which the view's current cursor is read.
    const auto hover = [&](int X, int Y) {
        Mouse(QEvent::MouseMove, X, Y, Qt::NoButton, Qt::NoButton);
        return view.CurrentCursor();
    };
    EXPECT_EQ(hover(d.Right, d.Top), imaging::crIEMoveDiag2);
    EXPECT_EQ(hover(d.Left, d.Top + 10), imaging::crIEMoveX);
    EXPECT_EQ(hover(d.Left + 10, d.Bottom), imaging::crIEMoveY);
    EXPECT_EQ(hover(d.Right + 30, d.Bottom + 30), view.Cursor()); // the locked base layer
    view.SetMouseInteract(imaging::IEMI(imaging::miRotateLayers));
    view.viewport()->grab();
    // In rotation mode the cursor depends on the corner of the layer the mouse is beyond: 1 lower
    // left, 2 upper right, 3 lower right and 4 upper left.
    EXPECT_EQ(hover(d.Left - 30, d.Bottom + 30), imaging::crIERotate1);
    EXPECT_EQ(hover(d.Right + 30, d.Top - 30), imaging::crIERotate2);
    EXPECT_EQ(hover(d.Right + 30, d.Bottom + 30), imaging::crIERotate3);
    EXPECT_EQ(hover(d.Left - 20, d.Top - 20), imaging::crIERotate4);
}

} // namespace

namespace {

TEST_F(MouseModesTest, MovingScrollAimsAtTheMouseShareOfTheRange) {
    TZazodEdView& view = MakeView(100, 80);
    FillPattern(*view.GetImageBitmap(), 400, 300);
    view.Update();
    view.SmoothScrollDivisor = 0; // straight to the target
    view.SetMouseInteract(imaging::IEMI(imaging::miMovingScroll));
    int32_t maxX = 0, maxY = 0;
    view.GetMaxViewOrigin(maxX, maxY);
    Mouse(QEvent::MouseMove, 0, 0, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(view.ViewX(), 0); // the negative target is clamped
    Mouse(QEvent::MouseMove, 50, 40, Qt::NoButton, Qt::NoButton);
    // The share of the width is lowered by 0.02 and then stretched by 1.05, so both ends of the
    // range are reached before the mouse is at the very edge. With a drawing area 100 wide, the
    // middle gives (0.5 - 0.02) * 1.05 = 0.504 of the range, x = 0 gives -0.021 and x = 99 gives
    // 1.0185, and those two are clamped.
    EXPECT_EQ(view.ViewX(), int32_t((50.0 / view.GetDrawAreaWidth() - 0.02) * 1.05 * maxX));
    Mouse(QEvent::MouseMove, view.GetDrawAreaWidth() - 1, 79, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(view.ViewX(), maxX);
    EXPECT_EQ(view.ViewY(), maxY);
}

} // namespace

namespace {

// Every selection press turns the pending layer rotations into pixels first.
TEST_F(MouseModesTest, SelectionPressesBakeLayerRotations) {
    const imaging::TIEMouseInteractItems modes[] = {imaging::miSelect, imaging::miSelectPolygon,
                                                    imaging::miSelectLasso, imaging::miSelectCircle,
                                                    imaging::miSelectMagicWand};
    for (const auto mode : modes) {
        SCOPED_TRACE(int(mode));
        TZazodEdView& view = MakeLayers();
        view.SetMouseInteract(imaging::IEMI(mode));
        view.GetLayer(1)->SetRotate(30);
        // The press falls on the base layer, well away from the rotated one, so the baking does
        // not depend on which layer is hit.
        Mouse(QEvent::MouseButtonPress, 150, 150, Qt::LeftButton, Qt::LeftButton);
        // Checked before the release, since the press alone has to do it.
        EXPECT_EQ(view.GetLayer(1)->Rotate(), 0);
        Mouse(QEvent::MouseButtonRelease, 150, 150, Qt::LeftButton, Qt::NoButton);
    }
}

// Beside miZoom a click only zooms: the selection stays without OnSelectionChange, and the
// lasso its press began leaves nothing for the next one.
TEST_F(MouseModesTest, AZoomClickIsOnlyAZoomClick) {
    TZazodEdView& view = Remake(200, 150);
    FillPattern(*view.GetImageBitmap(), 200, 150);
    view.Update();
    int changes = 0;
    view.OnSelectionChange = [&](TZazodEdView*) { ++changes; };
    view.SetMouseInteract(imaging::IEMI(imaging::miZoom) | imaging::IEMI(imaging::miSelect));
    view.SelectionBase = imaging::iesbBitmap;
    // Right and bottom are exclusive here, so 40 reads back as 39. The handler is already set, and
    // the later check for no changes therefore covers this call as well.
    view.SelectRect(10, 20, 60, 40, 0);
    // The click is outside the selection, where a click in selection mode alone could have dropped
    // or replaced it.
    Click(view.BitmapToClientX(100), view.BitmapToClientY(70), Qt::LeftButton);
    EXPECT_EQ(view.ZoomX(), 200);
    ASSERT_TRUE(view.Selected());
    EXPECT_EQ(view.GetSelectionLeft(), 10);
    EXPECT_EQ(view.GetSelectionBottom(), 39);
    EXPECT_EQ(changes, 0);

    view.SetZoom(100);
    view.SetMouseInteract(imaging::IEMI(imaging::miZoom) | imaging::IEMI(imaging::miSelectLasso));
    Click(view.BitmapToClientX(150), view.BitmapToClientY(50), Qt::LeftButton);
    EXPECT_FALSE(view.PolygonInProgress());
    view.SetZoom(100);
    // Converts at the zoom in force when called, so it is used after the zoom is back at 100.
    const auto at = [&](int X, int Y) {
        return QPoint(view.BitmapToClientX(X), view.BitmapToClientY(Y));
    };
    const QPoint lasso[] = {at(100, 100), at(140, 100), at(140, 130)};
    Mouse(QEvent::MouseButtonPress, lasso[0].x(), lasso[0].y(), Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, lasso[1].x(), lasso[1].y(), Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, lasso[2].x(), lasso[2].y(), Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, lasso[2].x(), lasso[2].y(), Qt::LeftButton, Qt::NoButton);
    // A point left over from the zoom click at (150, 50) would make this 4.
    EXPECT_EQ(view.SelectionPolygon().Count(), 3);
    EXPECT_EQ(view.GetSelectionLeft(), 100);
    EXPECT_EQ(changes, 1);
}

// A zoom click beside a selection mode leaves the selection, its bounds, its outline and the
// selection stack as the press found them, with a selection and without one.
TEST_F(MouseModesTest, AZoomClickLeavesTheSelectionAsItFoundIt) {
    using imaging::IEMI;
    const struct {
        const char* Name;
        imaging::TIEMouseInteractItems Mode;
        double AspectRatio;
    } cases[] = {
        {"fixed-size rectangle", imaging::miSelect, 0},
        {"zoom rectangle", imaging::miSelectZoom, -1},
        {"fixed-size circle", imaging::miSelectCircle, 0},
    };
    // Puts the selected flag, the four bounds and the outline's points into one list, so that a
    // single comparison covers them all.
    const auto selection = [](const TZazodEdView& view) {
        std::vector<int32_t> state{view.Selected(), view.GetSelectionLeft(), view.GetSelectionTop(),
                                   view.GetSelectionRight(), view.GetSelectionBottom()};
        for (const auto& point : view.SelectionPolygon().Points)
            state.insert(state.end(), {point.X, point.Y});
        return state;
    };
    for (const auto& c : cases)
        for (const bool selected : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (selected ? " over a selection" : " over none"));
            TZazodEdView& view = Remake(200, 150);
            FillPattern(*view.GetImageBitmap(), 200, 150);
            view.Update();
            view.SetMouseInteract(IEMI(imaging::miZoom) | IEMI(c.Mode));
            view.SetSelectionAspectRatio(c.AspectRatio);
            view.SelectionBase = imaging::iesbBitmap;
            // This rectangle goes onto the selection stack as a marker. The current selection is
            // then replaced or dropped, so the two can be told apart by their left edges, 100 and
            // 10.
            view.SelectRect(100, 90, 150, 120, 0);
            view.PushSelection();
            if (selected)
                view.SelectRect(10, 20, 60, 40, 0);
            else
                view.Deselect();
            const std::vector<int32_t> before = selection(view);
            Click(view.BitmapToClientX(170), view.BitmapToClientY(70), Qt::LeftButton);
            EXPECT_EQ(view.ZoomX(), 200);
            EXPECT_EQ(selection(view), before);
            // The stack must hold exactly the one marker: the first pop brings back left = 100,
            // and the second finds nothing. An entry pushed by the click would show up here.
            ASSERT_TRUE(view.PopSelection(true, 0));
            EXPECT_EQ(view.GetSelectionLeft(), 100);
            EXPECT_FALSE(view.PopSelection(true, 0));
        }
}

} // namespace
