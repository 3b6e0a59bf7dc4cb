#include "VectSceneSupport.h"
#include "imaging/proc/zazodedproc.h"
#include "platform/gui/Timer.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// A view with the centre-move grip on.
class CenterGripVect : public TZazodEdVect {
public:
    explicit CenterGripVect(QWidget* Parent) : TZazodEdVect(Parent) { fCenterMoveGrip = true; }
};

class VectMouse : public test::VectSceneTest {
protected:
    template <typename View = TZazodEdVect> TZazodEdVect& Make() {
        MakeVect<View>(200, 150);
        fNew.clear();
        fVect->OnNewObject = [this](TZazodEdVect*, int32_t h) { fNew.push_back(h); };
        return *fVect;
    }
    platform::TRect Box(int32_t h) {
        const TIEVObject* o = fVect->GetObjectRecord(h);
        return {o->X1, o->Y1, o->X2, o->Y2};
    }
    // A selected box (20, 20)-(60, 50).
    int32_t SelectedBox() {
        const int32_t h =
            Add(vokBox, 20, 20, 60, 50, [](TIEVObject& t) { t.BrushStyle = platform::bsSolid; });
        fVect->SelectObject(h);
        fVect->SetVectInteract(IEVI(viSelectObjects));
        return h;
    }
    std::vector<int32_t> fNew;
};

::testing::AssertionResult SameRect(const platform::TRect& A, const platform::TRect& B) {
    if (A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << A.Left << ", " << A.Top << ", " << A.Right << ", " << A.Bottom << ") is not ("
           << B.Left << ", " << B.Top << ", " << B.Right << ", " << B.Bottom << ")";
}

} // namespace

TEST_F(VectMouse, EachKindByDragAndByClick) {
    const struct {
        TIEVInteractItem Item;
        TIEVObjectKind Kind;
    } cases[] = {
        {viPutLine, vokLine},       {viPutBox, vokBox},
        {viPutEllipse, vokEllipse}, {viPutBitmap, vokBitmap},
        {viPutText, vokText},       {viPutRuler, vokRuler},
        {viPutMemo, vokMemo},       {viPutLabelLine, vokLabelLine},
    };
    for (const auto& c : cases) {
        Make();
        fVect->SetVectInteract(IEVI(c.Item));
        Drag(10, 12, 40, 30);
        ASSERT_EQ(fNew.size(), 1u) << int(c.Kind);
        const TIEVObject* o = fVect->GetObjectRecord(fNew[0]);
        EXPECT_EQ(o->Kind, c.Kind);
        EXPECT_TRUE(SameRect(Box(fNew[0]), {10, 12, 40, 30})) << int(c.Kind);
        EXPECT_TRUE(fVect->IsSelected(fNew[0]));
        EXPECT_TRUE(fVect->ObjectsChanged());
        // A click makes the template's 64 x 64 box with its corner at the click.
        Click(100, 70);
        ASSERT_EQ(fNew.size(), 2u) << int(c.Kind);
        EXPECT_TRUE(SameRect(Box(fNew[1]), {100, 70, 163, 133})) << int(c.Kind);
        EXPECT_EQ(fVect->SelectedObjectsCount(), 1);
    }
    // With viNoClickCreate a click creates nothing.
    Make();
    fVect->SetVectInteract(IEVI(viPutBox) | IEVI(viNoClickCreate));
    Click(50, 50);
    EXPECT_TRUE(fNew.empty());
    EXPECT_EQ(fVect->ObjectsCount(), 0);
}

TEST_F(VectMouse, CtrlConstrainsLinesAndSquaresBoxes) {
    Make();
    fVect->SetVectInteract(IEVI(viPutBox));
    Drag(10, 10, 40, 22, Qt::ControlModifier);
    ASSERT_EQ(fNew.size(), 1u);
    EXPECT_TRUE(SameRect(Box(fNew[0]), {10, 10, 40, 40}));
    fVect->SetVectInteract(IEVI(viPutLine));
    Drag(10, 100, 60, 104, Qt::ControlModifier);
    ASSERT_EQ(fNew.size(), 2u);
    EXPECT_TRUE(SameRect(Box(fNew[1]), {10, 100, 60, 100}));
}

TEST_F(VectMouse, GripsResizeAndMove) {
    // Dragging each grip of the box (20, 20)-(60, 50) by (+6, +4).
    const struct {
        int X, Y;
        platform::TRect Expected;
    } cases[] = {
        {20, 20, {26, 24, 60, 50}}, // 1
        {60, 50, {20, 20, 66, 54}}, // 2
        {40, 20, {20, 24, 60, 50}}, // 8: top edge middle
        {60, 20, {20, 24, 66, 50}}, // 4
        {20, 50, {26, 20, 60, 54}}, // 5
        {20, 35, {26, 20, 60, 50}}, // 6
        {60, 35, {20, 20, 66, 50}}, // 7
        {40, 50, {20, 20, 60, 54}}, // 9
        {30, 30, {26, 24, 66, 54}}, // 3: inside, a move
    };
    for (const auto& c : cases) {
        Make();
        const int32_t h = SelectedBox();
        Drag(c.X, c.Y, c.X + 6, c.Y + 4);
        EXPECT_TRUE(SameRect(Box(h), c.Expected)) << c.X << ", " << c.Y;
    }
    // Alt keeps the box's proportion from the press: grip 4 moved right by 20.
    Make();
    const int32_t h = SelectedBox();
    Drag(60, 20, 80, 20, Qt::AltModifier);
    EXPECT_TRUE(SameRect(Box(h), {20, 5, 80, 50}));
}

TEST_F(VectMouse, MoveResizeEventChangesTheStep) {
    Make();
    const int32_t h = SelectedBox();
    std::vector<int32_t> grips;
    fVect->OnObjectMoveResize = [&](TZazodEdVect*, int32_t, int32_t Grip, int32_t& X, int32_t& Y) {
        grips.push_back(Grip);
        X = 0; // only vertical moves
        (void)Y;
    };
    Drag(30, 30, 40, 40);
    EXPECT_TRUE(SameRect(Box(h), {20, 30, 60, 60}));
    ASSERT_FALSE(grips.empty());
    EXPECT_EQ(grips.front(), 3);
}

TEST_F(VectMouse, ClickShiftClickAndRubberSelection) {
    Make();
    fVect->SetVectInteract(IEVI(viSelectObjects));
    const int32_t a =
        Add(vokBox, 10, 10, 30, 30, [](TIEVObject& t) { t.BrushStyle = platform::bsSolid; });
    const int32_t b =
        Add(vokBox, 100, 10, 120, 30, [](TIEVObject& t) { t.BrushStyle = platform::bsSolid; });
    std::vector<int32_t> clicked;
    fVect->OnObjectClick = [&](TZazodEdVect*, int32_t h) { clicked.push_back(h); };
    Click(20, 20);
    EXPECT_EQ(fVect->SelectedObjects(), std::vector<int32_t>{a});
    Click(110, 20, Qt::ShiftModifier);
    EXPECT_EQ(fVect->SelectedObjects(), (std::vector<int32_t>{a, b}));
    Click(110, 20, Qt::ShiftModifier);
    EXPECT_EQ(fVect->SelectedObjects(), std::vector<int32_t>{a});
    // Far from every object the nearest is still hit.
    Click(190, 140);
    EXPECT_EQ(fVect->SelectedObjects(), std::vector<int32_t>{b});
    EXPECT_EQ(clicked.back(), b);
    // A rubber rectangle from empty space selects the objects wholly inside it.
    fVect->UnselectAll();
    Drag(5, 5, 60, 60);
    EXPECT_EQ(fVect->SelectedObjects(), std::vector<int32_t>{a});
}

TEST_F(VectMouse, PolylinesAndAnglesByClicks) {
    Make();
    fVect->SetVectInteract(IEVI(viPutPolyline));
    Click(10, 10);
    Click(50, 10);
    Click(50, 40);
    DoubleClick(10, 40);
    ASSERT_EQ(fNew.size(), 1u);
    const TIEVObject* p = fVect->GetObjectRecord(fNew[0]);
    EXPECT_EQ(p->Kind, vokPolyline);
    EXPECT_EQ(p->Points.size(), 4u);
    EXPECT_TRUE(SameRect(Box(fNew[0]), {10, 10, 50, 40}));
    EXPECT_TRUE(fVect->IsSelected(fNew[0]));

    fVect->SetVectInteract(IEVI(viPutAngle));
    Click(100, 100);
    Click(150, 100);
    EXPECT_EQ(fNew.size(), 1u);
    Click(150, 60);
    ASSERT_EQ(fNew.size(), 2u);
    const TIEVObject* a = fVect->GetObjectRecord(fNew[1]);
    EXPECT_EQ(a->Kind, vokAngle);
    EXPECT_EQ(a->AnglePoints[0].X, 100);
    EXPECT_EQ(a->AnglePoints[1].X, 150);
    EXPECT_EQ(a->AnglePoints[2].Y, 60);
    // Box centred on the vertex, half sizes to the larger outer coordinates.
    EXPECT_TRUE(SameRect(Box(fNew[1]), {150, 100, 150, 100}));
}

TEST_F(VectMouse, PointInsertionAndCtrlDeletion) {
    Make();
    const auto polyline = [&](std::vector<platform::TPoint> Points) {
        const int32_t h = Add(vokPolyline, 0, 0, 0, 0, [&](TIEVObject& t) {
            t.Points = Points;
            t.BrushStyle = platform::bsClear;
        });
        TIEVObject* o = fVect->GetObjectRecord(h);
        o->PointsBase = {0, 0, 0, 0};
        fVect->NormalizePolyline(*o);
        fVect->UnselectAll();
        fVect->SelectObject(h);
        Screen(); // the grip points come from drawing
        return h;
    };
    fVect->SetVectInteract(IEVI(viEditPolylinePoints));
    const int32_t h = polyline({{20, 20}, {100, 20}, {100, 80}});
    // A click on the first segment inserts a point there.
    Click(60, 20);
    EXPECT_EQ(fVect->GetObjectRecord(h)->Points.size(), 4u);
    Screen();
    // Ctrl on a point deletes it while more than two remain.
    Click(60, 20, Qt::ControlModifier);
    EXPECT_EQ(fVect->GetObjectRecord(h)->Points.size(), 3u);
    fVect->RemoveAllObjects();
    const int32_t two = polyline({{20, 20}, {100, 20}});
    Click(100, 20, Qt::ControlModifier);
    EXPECT_EQ(fVect->GetObjectRecord(two)->Points.size(), 2u);
    // Dragging a point moves it and the box follows.
    Drag(100, 20, 110, 30);
    EXPECT_TRUE(SameRect(Box(two), {20, 20, 110, 30}));
}

TEST_F(VectMouse, DragLengthMeasuresAndHints) {
    Make();
    fVect->SetVectInteract(IEVI(viDragLength));
    std::vector<std::string> hints;
    fVect->OnMeasureHint = [&](TZazodEdVect*, std::string& Text, double) {
        hints.push_back(Text);
        Text += "!";
    };
    double measured = -1;
    fVect->OnDragLenEnd = [&](TZazodEdVect*, double Value) { measured = Value; };
    Drag(10, 10, 39, 49);
    // (39 - 10 + 1, 49 - 10 + 1) = (30, 40): 50 pixels.
    EXPECT_DOUBLE_EQ(measured, 50);
    ASSERT_FALSE(hints.empty());
    EXPECT_EQ(hints.back(), "50.00 pixels");
    EXPECT_EQ(fVect->ObjectsCount(), 0);
}

TEST_F(VectMouse, AGestureThatChangesNothingLeavesTheUndoList) {
    Make();
    const int32_t h = SelectedBox();
    fVect->ObjAutoUndo = true;
    fVect->SaveObjectsUndo();
    ASSERT_EQ(fVect->ObjectsUndoCount(), 1);
    platform::TMemoryStream& before = fVect->ObjectsUndoEntry(0);
    // A click on the selected box moves nothing: the entry saved before stays.
    Click(30, 30);
    ASSERT_EQ(fVect->ObjectsUndoCount(), 1);
    EXPECT_EQ(&fVect->ObjectsUndoEntry(0), &before);
    // A drag that moves it replaces the entry (limit 1) with the state before the drag.
    Drag(30, 30, 40, 30);
    EXPECT_TRUE(SameRect(Box(h), {30, 20, 70, 50}));
    ASSERT_EQ(fVect->ObjectsUndoCount(), 1);
    EXPECT_NE(&fVect->ObjectsUndoEntry(0), &before);
}

TEST_F(VectMouse, AGestureThatChangesNothingLeavesTheSharedUndoStack) {
    Make();
    const int32_t h = SelectedBox();
    TZazodEdProc& proc = *fVect->GetAttachedProc();
    proc.UndoLimit = 4;
    proc.SaveUndo(ieuImage);
    fVect->ObjAutoUndo = true;
    fVect->ObjUndoMode = ieumShared;
    const auto sources = [&] {
        std::vector<TIEUndoSource> all;
        for (int32_t i = 0; i < proc.UndoCount(); ++i)
            all.push_back(proc.GetUndoSource(i));
        return all;
    };
    // A click on the selected box moves nothing: its state leaves the stack again.
    Click(30, 30);
    EXPECT_EQ(sources(), std::vector<TIEUndoSource>{ieuImage});
    // A drag that moves the box keeps the state before it.
    Drag(30, 30, 40, 30);
    EXPECT_TRUE(SameRect(Box(h), {30, 20, 70, 50}));
    EXPECT_EQ(sources(), (std::vector<TIEUndoSource>{ieuImage, ieuObject}));
    // An idle click takes only its own state, under an image entry pushed since.
    proc.SaveUndo(ieuImage);
    Click(50, 30);
    EXPECT_EQ(sources(), (std::vector<TIEUndoSource>{ieuImage, ieuObject, ieuImage}));
    // At the limit the push moves the stack along; the idle click still drops only its own.
    proc.UndoLimit = 3;
    Click(50, 30);
    EXPECT_EQ(sources(), (std::vector<TIEUndoSource>{ieuObject, ieuImage}));
    // A press that pushed nothing drops nothing: the older object state stays.
    proc.UndoLimit = 0;
    Click(50, 30);
    EXPECT_EQ(sources(), (std::vector<TIEUndoSource>{ieuObject, ieuImage}));
    // Separated mode leaves the component's stack alone.
    fVect->ObjUndoMode = ieumSeparated;
    proc.UndoLimit = 4;
    Click(50, 30);
    EXPECT_EQ(sources(), (std::vector<TIEUndoSource>{ieuObject, ieuImage}));
}

TEST_F(VectMouse, QuickDrawingWhileTheButtonIsHeld) {
    platform::TTimer::ManualTimers timers;
    Make();
    SelectedBox();
    Screen();
    EXPECT_FALSE(fVect->QuickDrawing()) << "no button, no quick drawing";
    Press(30, 30);
    Move(35, 30);
    Screen();
    EXPECT_TRUE(fVect->QuickDrawing());
    timers.Advance(std::chrono::milliseconds(60));
    EXPECT_TRUE(fVect->QuickDrawing()) << "the button is still down";
    Release(35, 30);
    timers.Advance(std::chrono::milliseconds(60));
    EXPECT_FALSE(fVect->QuickDrawing());
}

TEST_F(VectMouse, NewTextAndDoubleClickedMemosEnterEditing) {
    Make();
    fVect->SetVectInteract(IEVI(viPutText));
    Drag(10, 10, 80, 30);
    ASSERT_EQ(fNew.size(), 1u);
    EXPECT_EQ(fVect->EditedHandle(), fNew[0]);
    // The next press commits the edit.
    fVect->SetVectInteract(IEVI(viSelectObjects));
    Click(150, 120);
    EXPECT_FALSE(fVect->IsEditingText());
    const int32_t memo = Add(vokMemo, 100, 20, 180, 60, [](TIEVObject& t) { t.Text = "m"; });
    DoubleClick(140, 40);
    EXPECT_EQ(fVect->EditedHandle(), memo);
    EXPECT_EQ(fVect->SelectedObjects(), std::vector<int32_t>{memo});
}

// Ending the interaction, a view interaction and a resize each end a polyline or an angle
// being made by clicks: it keeps its points and the next click starts a new object.
TEST_F(VectMouse, APolylineOrAngleBeingMadeEndsWithTheInteraction) {
    const struct {
        const char* Name;
        std::function<void(TZazodEdVect&)> End;
    } enders[] = {
        {"EndInteraction", [](TZazodEdVect& v) { v.EndInteraction(); }},
        {"MouseInteract",
         [](TZazodEdVect& v) {
             v.SetMouseInteract(IEMI(miSelect));
             v.SetMouseInteract(0);
         }},
        {"resize",
         [](TZazodEdVect& v) {
             v.resize(v.width() + 10, v.height());
             v.resize(v.width() - 10, v.height());
         }},
    };
    for (const TIEVInteractItem item : {viPutPolyline, viPutAngle})
        for (const auto& e : enders) {
            SCOPED_TRACE(testing::Message() << e.Name << " " << int(item));
            Make();
            fVect->SetVectInteract(IEVI(item));
            Click(10, 10);
            Click(50, 10);
            e.End(*fVect);
            fVect->SetVectInteract(IEVI(item));
            Click(100, 100);
            ASSERT_EQ(fVect->ObjectsCount(), 2);
            const TIEVObject* first = fVect->GetObjectRecord(0);
            if (item == viPutPolyline) {
                EXPECT_EQ(first->Points.size(), 2u);
            } else {
                EXPECT_EQ(first->AnglePoints[1].X, 50);
                EXPECT_EQ(first->AnglePoints[2].X, IEVUnsetCoord);
            }
        }
}

// The measure on show follows a change of unit, scale or resolution at once.
TEST_F(VectMouse, TheMeasureOnShowFollowsUnitScaleAndResolution) {
    Make();
    fVect->SetVectInteract(IEVI(viDragLength));
    fVect->SetResolution(300, 300);
    std::vector<std::string> hints;
    fVect->OnMeasureHint = [&](TZazodEdVect*, std::string& Text, double) { hints.push_back(Text); };
    Press(10, 10);
    Move(24, 29);
    Move(39, 49); // (30, 40): 50 pixels
    ASSERT_FALSE(hints.empty());
    EXPECT_EQ(hints.back(), "50.00 pixels");
    const struct {
        std::function<void()> Change;
        const char* Hint;
    } steps[] = {
        {[&] { fVect->SetMUnit(ieuINCHES); }, "0.17 inches"},
        {[&] { fVect->SetMeasureScale(3); }, "0.50 inches"},
        {[&] { fVect->SetResolution(100, 100); }, "1.50 inches"},
    };
    for (const auto& step : steps) {
        hints.clear();
        step.Change();
        ASSERT_FALSE(hints.empty()) << step.Hint;
        EXPECT_EQ(hints.back(), step.Hint);
    }
    Release(39, 49);
}

// With the centre-move option a diamond marks the centre of a selected box and dragging it
// moves the box, even inside a box without fill; without it that press selects by rectangle.
TEST_F(VectMouse, TheCenterMoveGripIsDrawnAndMoves) {
    const struct {
        bool On;
        int32_t Grip;
        platform::TRect After;
    } cases[] = {{false, 0, {20, 20, 80, 60}}, {true, 3, {26, 24, 86, 64}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.On);
        if (c.On)
            Make<CenterGripVect>();
        else
            Make();
        const int32_t h = Add(vokBox, 20, 20, 80, 60, [](TIEVObject&) {});
        fVect->SelectObject(h);
        fVect->SetVectInteract(IEVI(viSelectObjects));
        int32_t grip = 0;
        fVect->FindGripAt(50, 40, grip);
        EXPECT_EQ(grip, c.Grip);
        const QRgb centre = Screen().pixel(50, 40);
        EXPECT_EQ(centre != qRgb(255, 255, 255), c.On);
        Drag(50, 40, 56, 44);
        EXPECT_TRUE(SameRect(Box(h), c.After));
    }
}
