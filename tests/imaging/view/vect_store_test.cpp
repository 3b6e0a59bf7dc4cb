// The vector object store: handles, the template, copies, the shared picture table, selection,
// measuring units, the object undo list and the change events.
#include "VectTestSupport.h"

#include "imaging/core/zazodedproc_routines_geometry.h"
#include "imaging/proc/zazodedproc.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using imaging::TIEVObject;
using imaging::TZazodEdVect;
using namespace imaging;

// A custom object holding one number; counts its live instances.
class TCounter : public TIEVCustomObject {
public:
    // Construction, copying and destruction each adjust Live, so it equals the number of existing
    // instances; a test finds a leaked or missing clone by comparing that number.
    TCounter() { ++Live; }
    // Copies Value but not Keys and Shifts, so a clone starts with no recorded key presses even
    // when its source has some.
    TCounter(const TCounter& Other) : TIEVCustomObject(Other), Value(Other.Value) { ++Live; }
    ~TCounter() override { --Live; }
    std::unique_ptr<TIEVCustomObject> Clone() const override {
        return std::make_unique<TCounter>(*this);
    }
    // Leaves Key as it came, although it is passed by reference. Both vectors grow together, so
    // the same index in Keys and Shifts belongs to one key press.
    void KeyDown(uint16_t& Key, TShiftState Shift) override {
        Keys.push_back(Key);
        Shifts.push_back(Shift);
    }
    int32_t Value = 0;
    std::vector<uint16_t> Keys;
    std::vector<TShiftState> Shifts;
    // Shared by the whole process and not reset between tests, so the exact counts expected below
    // hold only if earlier tests have destroyed their counters.
    static inline int Live = 0;
};

class VectStore : public test::VectTest {};

TEST_F(VectStore, TemplateHoldsTheNewObjectValuesAndTheStopIconAsEntryZero) {
    TZazodEdVect& view = MakeVect();
    TIEVObject* t = view.GetObjectRecord(IEV_TEMPLATE);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::vector<int32_t>({t->X1, t->Y1, t->X2, t->Y2}),
              std::vector<int32_t>({0, 0, 63, 63}));
    EXPECT_EQ(t->BrushColor, 0xFFFFFFu);
    EXPECT_EQ(t->BrushStyle, platform::bsClear);
    // This value includes the vosSelectable bit; the selection test below masks that bit out to
    // get an object that refuses SelectObject.
    EXPECT_EQ(t->Style, 15);
    EXPECT_EQ(t->Shadow.OffsetX, 0);
    EXPECT_EQ(t->Shadow.OffsetY, 0);
    EXPECT_EQ(t->Transparency, 255);
    ASSERT_TRUE(t->Font);
    EXPECT_EQ(t->Font->FaceName(), "Arial");
    EXPECT_EQ(t->BitmapIndex, 0);
    ASSERT_NE(view.GetSharedBitmap(0), nullptr);
    EXPECT_EQ(view.GetSharedBitmap(0)->Width(), 64);
    EXPECT_EQ(view.GetSharedBitmap(0)->PixelFormat(), ie24RGB);
    // The single reference is the template's own, which keeps entry 0 filled while no object uses
    // it.
    EXPECT_EQ(view.SharedBitmapRefCount(0), 1);
}

TEST_F(VectStore, HandlesOutsideTheArrayLookUpAsNilAndChangeNothing) {
    TZazodEdVect& view = MakeVect();
    EXPECT_EQ(view.GetObjectRecord(IEV_LAST_ADDED), nullptr); // nothing added yet
    view.GetObjectRecord(IEV_TEMPLATE)->Kind = vokBox;
    const int32_t h = view.AddObjectFromTemplate(*view.GetObjectRecord(IEV_TEMPLATE));
    EXPECT_EQ(h, 0);
    EXPECT_EQ(view.GetObjectRecord(IEV_LAST_ADDED), view.GetObjectRecord(0));
    // With one object at handle 0, handle 1 is the first past the end and 513 lies well beyond it;
    // the two named handles stand for no single record.
    for (int32_t bad : {IEV_ALL_OBJECTS, IEV_NONE, 1, 513, -7}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(view.GetObjectRecord(bad), nullptr);
        // These setters must return quietly when the handle has no record. The two checks after
        // the loop show that neither a selection entry nor a stored picture was left behind.
        view.SetObjectFont(bad, platform::TFont());
        view.SetObjectBitmap(bad, test::VectTest::Picture(4, 4, 1).get());
        view.SetObjectBitmapIndex(bad, 0);
        view.SetObjectUserDataLength(bad, 5);
        view.SelectObject(bad);
        view.AddToSelection(bad);
    }
    EXPECT_EQ(view.SelectedObjectsCount(), 0);
    EXPECT_EQ(view.SharedBitmapsCount(), 1);
}

TEST_F(VectStore, GrowingPastMultiplesOf512KeepsEveryHandleAndRecord) {
    TZazodEdVect& view = MakeVect();
    TIEVObject& t = *view.GetObjectRecord(IEV_TEMPLATE);
    t.Kind = vokLine;
    std::vector<TIEVObject*> records;
    for (int32_t i = 0; i < 1030; ++i) {
        t.Tag = i;
        // X1 stays 0, so a negative X2 gives reversed corners. A kind whose corners are put in
        // order would store -i in X1, and the X2 check below would fail.
        t.X2 = -i; // lines keep their corner order
        ASSERT_EQ(view.AddObjectFromTemplate(t), i);
        records.push_back(view.GetObjectRecord(i));
    }
    // Picks the handles on both sides of 512 and 1024, besides the first and the last one.
    for (int32_t i : {0, 511, 512, 513, 1023, 1024, 1029}) {
        SCOPED_TRACE(i);
        // Compares addresses, not contents: code that holds a record pointer across an add relies
        // on records not moving when the store grows.
        EXPECT_EQ(view.GetObjectRecord(i), records[i]);
        EXPECT_EQ(records[i]->Tag, i);
        EXPECT_EQ(records[i]->X2, -i);
    }
    EXPECT_EQ(view.ObjectsCount(), 1030);
    EXPECT_EQ(view.DrawingOrder().back(), 1029);
}

TEST_F(VectStore, CopiesOwnTheirDataAndOutliveTheirSource) {
    TZazodEdVect& view = MakeVect();
    TIEVObject source;
    source.Kind = vokMemo;
    source.X1 = 50, source.Y1 = 40, source.X2 = 10, source.Y2 = 5;
    source.Name = "memo";
    source.Text = "ab";
    source.Font = TIELogFont{};
    source.Font->SetFaceName("Serif");
    source.CharFormatIndex = {0, 0};
    source.CharFormats.resize(1);
    source.CharFormats[0].Height = 7;
    source.PathPoints = {{0.5, 0.25}};
    source.Points = {{1, 2}};
    // The block is left unfilled because its contents do not matter: the copy is expected to hold
    // a null pointer and length 0, not a duplicate of the data.
    source.UserData = std::malloc(3);
    source.UserDataLength = 3;
    source.Custom = std::make_unique<TCounter>();
    static_cast<TCounter&>(*source.Custom).Value = 42;
    const int32_t h = view.AddObjectFromTemplate(source);

    // The source is changed after the add. If the copy shared storage with it, the checks below
    // would see "changed", "Other", 9 and 1 instead of the first values.
    source.Name = "changed";
    source.Text.clear();
    source.Font->SetFaceName("Other");
    source.CharFormats[0].Height = 9;
    source.PathPoints.clear();
    static_cast<TCounter&>(*source.Custom).Value = 1;

    TIEVObject& copy = *view.GetObjectRecord(h);
    EXPECT_EQ(copy.Name, "memo");
    EXPECT_EQ(copy.Text, "ab");
    EXPECT_EQ(copy.Font->FaceName(), "Serif");
    EXPECT_EQ(copy.CharFormats[0].Height, 7);
    EXPECT_EQ(copy.PathPoints.size(), 1u);
    EXPECT_TRUE(copy.Points.empty()); // only polylines keep points
    EXPECT_EQ(copy.UserData, nullptr);
    EXPECT_EQ(copy.UserDataLength, 0);
    ASSERT_NE(copy.Custom, nullptr);
    EXPECT_EQ(static_cast<TCounter&>(*copy.Custom).Value, 42);
    // Adding binds the clone to its view, handle and record. An instance that was never added has
    // handle -1 and no owner, as the registry test shows.
    EXPECT_EQ(copy.Custom->Owner, &view);
    EXPECT_EQ(copy.Custom->Handle, h);
    EXPECT_EQ(copy.Custom->Record, &copy);
    EXPECT_EQ(std::vector<int32_t>({copy.X1, copy.Y1, copy.X2, copy.Y2}),
              std::vector<int32_t>({10, 5, 50, 40}));
    // One instance belongs to the source and one to the view; a third would be a clone left over
    // from the add. Removing the objects then destroys the view's instance, while the source keeps
    // its own.
    EXPECT_EQ(TCounter::Live, 2);
    view.RemoveAllObjects();
    EXPECT_EQ(TCounter::Live, 1);
}

TEST_F(VectStore, CornersStayAsGivenOnlyForLinesRulersPolylinesAndLabelLines) {
    TZazodEdVect& view = MakeVect();
    const struct {
        TIEVObjectKind Kind;
        bool Ordered;
    } cases[] = {{vokLine, false},      {vokRuler, false}, {vokPolyline, false},
                 {vokLabelLine, false}, {vokBox, true},    {vokEllipse, true},
                 {vokText, true},       {vokAngle, true},  {vokCustom, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Kind));
        TIEVObject r;
        r.Kind = c.Kind;
        r.X1 = 30, r.Y1 = 20, r.X2 = 3, r.Y2 = 2;
        // The points are given to every kind in the table, so the size check also shows that kinds
        // other than vokPolyline drop them.
        r.Points = {{4, 4}, {9, 9}};
        TIEVObject& copy = *view.GetObjectRecord(view.AddObjectFromTemplate(r));
        // The corners go in as (30, 20) and (3, 2). An ordered kind stores (3, 2) and (30, 20), so
        // X1 is 3 and Y2 is 20; the others keep 30 and 2.
        EXPECT_EQ(copy.X1, c.Ordered ? 3 : 30);
        EXPECT_EQ(copy.Y2, c.Ordered ? 20 : 2);
        EXPECT_EQ(copy.Points.size(), c.Kind == vokPolyline ? 2u : 0u);
    }
}

TEST_F(VectStore, EqualPicturesShareOneEntryAndPackingRenumbers) {
    TZazodEdVect& view = MakeVect();
    TIEVObject pictureObject;
    pictureObject.Kind = vokBitmap;
    const int32_t a = view.AddObjectFromTemplate(pictureObject);
    const int32_t b = view.AddObjectFromTemplate(pictureObject);
    const int32_t c = view.AddObjectFromTemplate(pictureObject);
    // Both pictures have the same size, so sharing has to be decided by the pixels and not by the
    // dimensions.
    auto red = Picture(8, 8, 10), blue = Picture(8, 8, 99);
    view.SetObjectBitmap(a, red.get());
    view.SetObjectBitmap(b, blue.get());
    view.SetObjectBitmap(c, red.get());
    // Entry 0 is the template's stop icon.
    EXPECT_EQ(view.GetObjectRecord(a)->BitmapIndex, 1);
    // By the time c gets its picture, blue has taken entry 2. The equal picture at entry 1 is
    // still found, so no fourth entry appears and entry 1 counts two users.
    EXPECT_EQ(view.GetObjectRecord(c)->BitmapIndex, 1);
    EXPECT_EQ(view.SharedBitmapRefCount(1), 2);
    EXPECT_EQ(view.SharedBitmapRefCount(2), 1);
    EXPECT_TRUE(IEBitmapsEqual(*view.GetSharedBitmap(2), *blue));

    view.SetObjectBitmap(a, nullptr);
    EXPECT_EQ(view.GetObjectRecord(a)->BitmapIndex, -1);
    EXPECT_EQ(view.SharedBitmapRefCount(1), 1);
    // The last reference goes, so the picture is released but its slot stays. Removing the slot
    // would shift blue from entry 2 and leave b with a wrong index.
    view.SetObjectBitmap(c, nullptr);
    EXPECT_EQ(view.GetSharedBitmap(1), nullptr); // emptied, not removed
    EXPECT_EQ(view.SharedBitmapsCount(), 3);

    // A new picture fills the first free entry.
    auto green = Picture(8, 8, 50);
    view.SetObjectBitmap(a, green.get());
    EXPECT_EQ(view.GetObjectRecord(a)->BitmapIndex, 1);
    view.SetObjectBitmap(a, nullptr);

    // The table holds the icon, an empty slot and blue. Packing closes the gap, so blue moves from
    // 2 to 1 and the index stored in b has to move with it.
    view.PackSharedBitmaps();
    EXPECT_EQ(view.SharedBitmapsCount(), 2);
    EXPECT_EQ(view.GetObjectRecord(IEV_TEMPLATE)->BitmapIndex, 0);
    EXPECT_EQ(view.GetObjectRecord(b)->BitmapIndex, 1);
    EXPECT_TRUE(IEBitmapsEqual(*view.GetSharedBitmap(1), *blue));
}

TEST_F(VectStore, WithoutSharingEveryPictureGetsItsOwnEntry) {
    TZazodEdVect& view = MakeVect();
    view.ShareBitmaps = false;
    TIEVObject pictureObject;
    pictureObject.Kind = vokBitmap;
    const int32_t a = view.AddObjectFromTemplate(pictureObject);
    const int32_t b = view.AddObjectFromTemplate(pictureObject);
    auto red = Picture(8, 8, 10);
    view.SetObjectBitmap(a, red.get());
    view.SetObjectBitmap(b, red.get());
    EXPECT_NE(view.GetObjectRecord(a)->BitmapIndex, view.GetObjectRecord(b)->BitmapIndex);
    // With sharing off, pointing b at the entry of a must not add a second user: the count stays
    // 1.
    view.SetObjectBitmapIndex(b, view.GetObjectRecord(a)->BitmapIndex);
    EXPECT_EQ(view.SharedBitmapRefCount(view.GetObjectRecord(a)->BitmapIndex), 1);
}

TEST_F(VectStore, RemovingAllObjectsKeepsTheTemplatePictureAsEntryZero) {
    TZazodEdVect& view = MakeVect();
    TIEVObject pictureObject;
    pictureObject.Kind = vokBitmap;
    const int32_t a = view.AddObjectFromTemplate(pictureObject);
    auto red = Picture(8, 8, 10);
    view.SetObjectBitmap(a, red.get());
    // The template takes another picture, at a later entry.
    auto mark = Picture(5, 5, 3);
    // The template was the only user of the stop icon, so entry 0 is released and the new picture
    // lands there instead of at entry 2.
    view.SetObjectBitmap(IEV_TEMPLATE, mark.get());
    ASSERT_EQ(view.GetObjectRecord(IEV_TEMPLATE)->BitmapIndex, 0); // entry 0 was freed
    // Now the template and object a both use red at entry 1. The removal below therefore has to
    // move the template's picture to entry 0 and rewrite its index from 1 to 0.
    view.SetObjectBitmapIndex(IEV_TEMPLATE, 1);
    view.SelectObject(a);
    int changes = 0;
    view.OnVectorialChanged = [&](TZazodEdVect*) { ++changes; };

    view.RemoveAllObjects();
    EXPECT_EQ(view.ObjectsCount(), 0);
    EXPECT_EQ(view.SelectedObjectsCount(), 0);
    EXPECT_EQ(view.GetObjectRecord(0), nullptr);
    EXPECT_EQ(view.SharedBitmapsCount(), 1);
    EXPECT_EQ(view.GetObjectRecord(IEV_TEMPLATE)->BitmapIndex, 0);
    EXPECT_TRUE(IEBitmapsEqual(*view.GetSharedBitmap(0), *red));
    // The handler was set after the preparation, so it counts the removal alone: one event,
    // although objects, selection and picture table all changed.
    EXPECT_EQ(changes, 1);
}

TEST_F(VectStore, ObjectsWithoutPicturesTakeNoReferenceToTheTemplatePicture) {
    TZazodEdVect& view = MakeVect();
    TIEVObject& t = *view.GetObjectRecord(IEV_TEMPLATE);
    t.Kind = vokBox;
    const int32_t box = view.AddObjectFromTemplate(t);
    t.Kind = vokBitmap;
    const int32_t picture = view.AddObjectFromTemplate(t);
    // The template itself has index 0 when both objects are copied from it. The box gets -1
    // instead, so entry 0 counts two users, the template and the picture object.
    EXPECT_EQ(view.GetObjectRecord(box)->BitmapIndex, -1);
    EXPECT_EQ(view.GetObjectRecord(picture)->BitmapIndex, 0);
    EXPECT_EQ(view.SharedBitmapRefCount(0), 2);
    view.RemoveAllObjects();
    EXPECT_EQ(view.SharedBitmapRefCount(0), 1);
}

TEST_F(VectStore, SelectionFollowsStylesBoxesAndEvents) {
    TZazodEdVect& view = MakeVect(200, 150);
    int events = 0;
    view.OnSelectObject = [&](TZazodEdVect*) { ++events; };
    TIEVObject r;
    r.Kind = vokBox;
    const auto add = [&](int x1, int y1, int x2, int y2, TIEVStyle style) {
        r.X1 = x1, r.Y1 = y1, r.X2 = x2, r.Y2 = y2, r.Style = style;
        return view.AddObjectFromTemplate(r);
    };
    const int32_t inside = add(10, 10, 20, 20, 15);
    const int32_t crossing = add(15, 15, 60, 60, 15);
    const int32_t fixed = add(30, 30, 40, 40, 15 & ~IEVS(vosSelectable));

    view.SelectObject(fixed);
    EXPECT_EQ(view.SelectedObjectsCount(), 0);
    EXPECT_EQ(events, 0);
    // The symbolic handle resolves to the object added last, which is fixed, so it is refused just
    // like the direct handle.
    view.SelectObject(IEV_LAST_ADDED);
    EXPECT_EQ(events, 0);

    view.SelectObject(crossing);
    // Selecting the same object again adds no duplicate and fires no event.
    view.SelectObject(crossing);
    EXPECT_EQ(view.SelectedObjects(), std::vector<int32_t>({crossing}));
    EXPECT_EQ(events, 1);

    // The corners are given bottom right first and must be put in order. The earlier selection
    // stays in front, and fixed is taken too: the rectangle does not look at vosSelectable, and it
    // fires no event.
    view.SelectObjectsInRect(50, 50, 5, 5);
    EXPECT_EQ(view.SelectedObjects(), std::vector<int32_t>({crossing, inside, fixed}));
    EXPECT_EQ(events, 1);
    EXPECT_EQ(view.GetSelectionBounds(), platform::TRect({10, 10, 60, 60}));

    view.DeselectObject(inside);
    EXPECT_FALSE(view.IsSelected(inside));
    EXPECT_EQ(events, 2);
    view.UnselectAll();
    EXPECT_EQ(events, 3);
    // An empty selection gives an inverted rectangle, with the view's size as left and top and 0
    // as right and bottom, so left is greater than right.
    EXPECT_EQ(view.GetSelectionBounds(), platform::TRect({200, 150, 0, 0}));
}

TEST_F(VectStore, UnitsScaleByResolutionAndMeasureScale) {
    TZazodEdVect& view = MakeVect();
    // The two resolutions differ so that a swap of the axes would show.
    view.SetResolution(300, 150);
    const struct {
        TIEUnits Unit;
        const char* Name;
        double PerInch; // units per inch
    } cases[] = {
        {ieuPIXELS, "pixels", 0},       {ieuINCHES, "inches", 1},
        {ieuKM, "km", 2.54 / 100000},   {ieuMETERS, "mt", 2.54 / 100},
        {ieuCENTIMETERS, "cm", 2.54},   {ieuMILLIMETERS, "mm", 25.4},
        {ieuMICRONS, "microns", 25400}, {ieuNANOMETERS, "nanometers", 25400000},
    };
    for (int scale : {1, 3}) {
        view.SetMeasureScale(scale);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            EXPECT_STREQ(IEUnitName(c.Unit), c.Name);
            double x = 0, y = 0;
            view.ComputeUnitScale(x, y, c.Unit);
            // Units per pixel are units per inch divided by pixels per inch, times the scale.
            // Millimetres at 300 pixels per inch and scale 3 give 25.4 / 300 * 3 = 0.254. A
            // PerInch of 0 marks pixels, which ignore the resolution.
            const double expectX = c.PerInch ? c.PerInch / 300 * scale : scale;
            const double expectY = c.PerInch ? c.PerInch / 150 * scale : scale;
            // The tolerance is relative because the values run from about 8.5e-8 for kilometres to
            // 508000 for nanometres; one absolute tolerance could not suit both.
            EXPECT_NEAR(x, expectX, expectX * 1e-12);
            EXPECT_NEAR(y, expectY, expectY * 1e-12);
        }
    }
    view.SetMUnit(ieuMILLIMETERS);
    EXPECT_EQ(view.GetObjectRecord(IEV_TEMPLATE)->RulerUnit, ieuMILLIMETERS);
    // The factor 3 is the measure scale left by the last pass of the loop. A later change of
    // resolution must update the result without setting the unit again.
    EXPECT_NEAR(view.UnitsPerPixelX(), 25.4 / 300 * 3, 1e-12);
    view.SetResolutionX(600);
    EXPECT_NEAR(view.UnitsPerPixelX(), 25.4 / 600 * 3, 1e-12);
}

TEST_F(VectStore, UndoListKeepsTheNewestStatesUpToItsLimit) {
    TZazodEdVect& view = MakeVect();
    std::vector<TIEUndoSource> saved;
    view.SetOnSaveUndo([&](void*, TIEUndoSource Source) { saved.push_back(Source); });
    view.ObjUndoLimit = 2;
    TIEVObject r;
    r.Kind = vokBox;
    // The saved states hold one, two and three objects. With a limit of 2 the first is dropped,
    // yet the callback has run three times.
    for (int32_t i = 0; i < 3; ++i) {
        r.Tag = i;
        view.AddObjectFromTemplate(r);
        view.SaveObjectsUndo();
    }
    ASSERT_EQ(view.ObjectsUndoCount(), 2);
    EXPECT_EQ(saved, std::vector<TIEUndoSource>(3, ieuObject));
    // The oldest kept state holds two objects.
    TZazodEdVect& other = MakeVect();
    view.ObjectsUndoEntry(0).SetPosition(0);
    ASSERT_TRUE(other.ReadObjectsStream(view.ObjectsUndoEntry(0)));
    EXPECT_EQ(other.ObjectsCount(), 2);
    view.DropLastObjectsUndo();
    EXPECT_EQ(view.ObjectsUndoCount(), 1);
    view.ClearObjectsUndo();
    EXPECT_EQ(view.ObjectsUndoCount(), 0);

    // A limit of 0 turns saving off completely: no state is stored and the callback does not run,
    // so saved stays at three entries.
    view.ObjUndoLimit = 0;
    view.SaveObjectsUndo();
    EXPECT_EQ(view.ObjectsUndoCount(), 0);
    EXPECT_EQ(saved.size(), 3u);

    // An edit saves by the undo mode, only when automatic undo is on.
    view.ObjUndoLimit = 1;
    view.BeginObjectsEdit();
    EXPECT_EQ(view.ObjectsUndoCount(), 0);
    view.ObjAutoUndo = true;
    view.BeginObjectsEdit();
    EXPECT_EQ(view.ObjectsUndoCount(), 1);
    // The limit of 1 keeps the count at 1 whether or not this edit saves, so the proof that it
    // does is saved growing from 4 to 5.
    view.ObjUndoMode = ieumShared;
    view.BeginObjectsEdit();
    EXPECT_EQ(view.ObjectsUndoCount(), 1);
    EXPECT_EQ(saved.size(), 5u);
    EXPECT_EQ(saved.back(), ieuObject);
}

TEST_F(VectStore, ChangedOnceFiresOnceAfterEachChange) {
    TZazodEdVect& view = MakeVect();
    int fired = 0;
    view.OnVectorialChanged = [&](TZazodEdVect*) { ++fired; };
    view.FireVectorialChanged();
    EXPECT_TRUE(view.ObjectsChanged());
    // The first call fires and clears the pending change, so the second does nothing. Together
    // with the direct event this makes 2, and the next round makes 4.
    view.FireVectorialChangedOnce();
    view.FireVectorialChangedOnce();
    EXPECT_EQ(fired, 2);
    view.FireVectorialChanged();
    view.FireVectorialChangedOnce();
    view.FireVectorialChangedOnce();
    EXPECT_EQ(fired, 4);
}

TEST_F(VectStore, AViewInteractionClearsTheObjectEditingInteractions) {
    TZazodEdVect& view = MakeVect();
    view.SetVectInteract(0x1FFFF);
    view.SetMouseInteract(0);
    EXPECT_EQ(view.VectInteract(), 0x1FFFFu);
    // A mouse interaction other than 0 clears the object interactions except the three expected
    // below; setting 0 above left them alone.
    view.SetMouseInteract(IEMI(miZoom));
    EXPECT_EQ(view.VectInteract(),
              IEVI(viMeasureArea) | IEVI(viMeasurePerimeter) | IEVI(viNoClickCreate));
}

TEST_F(VectStore, MoveResizeEventGetsTheGripsLowBits) {
    TZazodEdVect& view = MakeVect();
    int32_t grip = 0;
    view.OnObjectMoveResize = [&](TZazodEdVect*, int32_t, int32_t Grip, int32_t& X, int32_t&) {
        grip = Grip;
        X = 7;
    };
    int32_t x = 1, y = 2;
    // The grip 0x83 reaches the handler as 3, without its 0x80 bit. X is passed by reference, so
    // the handler's 7 comes back in x.
    view.FireObjectMoveResize(0, 0x83, x, y);
    EXPECT_EQ(grip, 3);
    EXPECT_EQ(x, 7);
}

TEST_F(VectStore, FontsCopyIntoTheObjectWithColourAndStyle) {
    TZazodEdVect& view = MakeVect();
    TIEVObject r;
    r.Kind = vokText;
    const int32_t h = view.AddObjectFromTemplate(r);
    platform::TFont font;
    font.Name = "A face name longer than thirty-one bytes, cut";
    font.Height = -20;
    font.Color = 0x123456;
    font.Style.Include(platform::fsBold).Include(platform::fsUnderline);
    view.SetObjectFont(h, font);
    const TIEVObject& o = *view.GetObjectRecord(h);
    // The colour of the font goes to the object's pen colour, not into its font record.
    EXPECT_EQ(o.PenColor, 0x123456u);
    EXPECT_EQ(o.Font->Height(), -20);
    EXPECT_EQ(o.Font->Weight(), 700);
    EXPECT_EQ(o.Font->Charset(), 1);
    EXPECT_EQ(o.Font->FaceName(), font.Name.substr(0, 31));
    EXPECT_EQ(view.GetObjectFontStyle(h),
              platform::TFontStyles().Include(platform::fsBold).Include(platform::fsUnderline));
    // A multi-byte character is never cut in half.
    TIELogFont lf;
    // Thirty letters and one two-byte character make 32 bytes. A cut at 31 would split the
    // character, so it is dropped whole and 30 bytes remain.
    lf.SetFaceName(std::string(30, 'x') + "\xC3\xA9");
    EXPECT_EQ(lf.FaceName(), std::string(30, 'x'));
}

TEST_F(VectStore, CopiesGoToAnotherViewWithTheirOwnPictures) {
    TZazodEdVect& source = MakeVect();
    TZazodEdVect& target = MakeVect();
    TIEVObject r;
    r.Kind = vokBitmap;
    const int32_t a = source.AddObjectFromTemplate(r);
    auto red = Picture(6, 6, 20);
    source.SetObjectBitmap(a, red.get());
    r.Kind = vokLine;
    source.AddObjectFromTemplate(r);
    source.SetMeasureScale(2.5);
    target.Assign(&source);
    ASSERT_EQ(target.ObjectsCount(), 2);
    EXPECT_EQ(target.GetObjectRecord(1)->Kind, vokLine);
    EXPECT_DOUBLE_EQ(target.MeasureScale(), 2.5);
    const int32_t index = target.GetObjectRecord(0)->BitmapIndex;
    ASSERT_NE(target.GetSharedBitmap(index), nullptr);
    // The pointers must differ while the pixels are equal: the target holds a picture of its own
    // and does not depend on the source view.
    EXPECT_NE(target.GetSharedBitmap(index), source.GetSharedBitmap(1));
    EXPECT_TRUE(IEBitmapsEqual(*target.GetSharedBitmap(index), *red));
    // The cast selects the overload taking a view pointer; assigning null leaves the target
    // without objects.
    target.Assign(static_cast<TZazodEdView*>(nullptr));
    EXPECT_EQ(target.ObjectsCount(), 0);
}

TEST_F(VectStore, RegistryMakesInstancesByExactName) {
    MakeVect();
    IEVectRegisterClass<TCounter>("Counter");
    EXPECT_EQ(IEVectCreateRegisteredObject("counter"), nullptr);
    auto made = IEVectCreateRegisteredObject("Counter");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Handle, -1);
    EXPECT_EQ(made->Owner, nullptr);
    EXPECT_EQ(IEVectRegisteredClassName(*made), "Counter");
    // Once the registry is cleared, an instance made earlier has no class name any more, and an
    // empty string is returned instead of an error.
    IEVectClearClassRegistry();
    EXPECT_EQ(IEVectRegisteredClassName(*made), "");
}

TEST_F(VectStore, IconsBecome24BitPicturesOverWhite) {
    TZazodEdVect& view = MakeVect();
    TIEVObject r;
    r.Kind = vokBitmap;
    const int32_t a = view.AddObjectFromTemplate(r);
    view.SetObjectBitmapFromIcon(a, 32516, 32, 24);
    TIEBitmap* picture = view.GetSharedBitmap(view.GetObjectRecord(a)->BitmapIndex);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width(), 32);
    EXPECT_EQ(picture->Height(), 24);
    EXPECT_EQ(picture->PixelFormat(), ie24RGB);
    view.SetObjectBitmapFromIcon(a, 1, 4, 4); // no such icon: white
    // The picture is looked up again because setting a new one may change the index and release
    // the old picture, which would leave the earlier pointer dangling.
    picture = view.GetSharedBitmap(view.GetObjectRecord(a)->BitmapIndex);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(picture->GetScanline(y)[x], 255);
}

TEST_F(VectStore, KeysGoToTheOneSelectedCustomObject) {
    TZazodEdVect& view = MakeVect();
    TIEVObject r;
    r.Kind = vokCustom;
    r.Custom = std::make_unique<TCounter>();
    // The store clones r.Custom on both adds, so a and b have separate counters.
    const int32_t a = view.AddObjectFromTemplate(r);
    const int32_t b = view.AddObjectFromTemplate(r);
    const auto press = [&](int Key, Qt::KeyboardModifiers Mods) {
        QKeyEvent event(QEvent::KeyPress, Key, Mods);
        // sendEvent delivers the event before it returns, so the recorded keys can be checked
        // directly afterwards.
        QCoreApplication::sendEvent(&view, &event);
    };
    auto& first = static_cast<TCounter&>(*view.GetObjectRecord(a)->Custom);
    press(Qt::Key_A, Qt::NoModifier); // nothing selected
    view.SelectObject(a);
    press(Qt::Key_Escape, Qt::ShiftModifier);
    view.SelectObject(b);
    // SelectObject adds to the selection instead of replacing it, so a and b are both selected and
    // the first counter gets no second key. Its one entry is Escape, which arrives as 27.
    press(Qt::Key_B, Qt::NoModifier); // two selected
    EXPECT_EQ(first.Keys, std::vector<uint16_t>({27}));
    EXPECT_EQ(first.Shifts, std::vector<TShiftState>({ssShift}));
}

} // namespace
