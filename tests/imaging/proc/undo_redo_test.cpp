// The processing component's undo and redo stacks: their bounds, and each kind of snapshot
// taken from a real view, undone and redone.
#include "imaging/view/VectTestSupport.h"
#include "imaging/view/ViewTestSupport.h"

#include "imaging/core/iebitmap.h"
#include "imaging/proc/zazodedproc.h"
#include "imaging/view/ielayer.h"
#include "imaging/view/zazodedvect.h"
#include "imaging/view/zazodedview.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace imaging;

// The whole image filled with one gray level.
void Paint(TIEBitmap& Image, uint8_t Level) {
    for (int32_t y = 0; y < Image.Height(); ++y)
        for (int32_t x = 0; x < Image.Width(); ++x)
            Image.WritePixel24(x, y, {Level, Level, Level});
}

uint8_t LevelOf(TIEBitmap& Image) {
    return Image.ReadPixel24(1, 1).r;
}

class UndoRedoTest : public test::ViewTest {
protected:
    // A 20 x 10 view with three layers above the image, layer L filled with gray 10 * L, its
    // position (L, 2 * L) and name "L<index>"; the current layer is the last.
    TZazodEdView& MakeLayered() {
        TZazodEdView& view = MakeView(20, 10);
        view.GetImageBitmap()->Allocate(20, 10, ie24RGB);
        for (int32_t i = 0; i < 4; ++i) {
            if (i > 0)
                view.AddLayer();
            TIELayer& layer = *view.GetLayer(i);
            Paint(*layer.Bitmap(), uint8_t(10 * i));
            layer.Name = "L" + std::to_string(i);
            if (i > 0) {
                layer.PosX = i;
                layer.PosY = 2 * i;
            }
        }
        view.Update();
        return view;
    }
    TZazodEdProc& Proc(TZazodEdView& View) {
        TZazodEdProc& proc = *View.GetAttachedProc();
        proc.UndoLimit = 4;
        return proc;
    }
};

// The stack's bounds and positions, on a component without a view.
TEST(UndoStacks, BoundsPositionsAndRedo) {
    TZazodEdProc proc;
    std::vector<TIEUndoSource> events;
    proc.OnSaveUndo = [&](void*, TIEUndoSource Source) { events.push_back(Source); };
    proc.IEBitmap()->Allocate(4, 3, ie24RGB);
    proc.UndoLimit = 3;
    for (const uint8_t level : {1, 2, 3, 4}) {
        Paint(*proc.IEBitmap(), level);
        proc.SaveUndoCaptioned("c" + std::to_string(level), ieuImage);
    }
    // The oldest went; sources and captions count from the oldest, positions from the newest.
    ASSERT_EQ(proc.UndoCount(), 3);
    EXPECT_EQ(proc.GetUndoCaption(0), "c2");
    EXPECT_EQ(proc.GetUndoSource(-1), ieuUnknown);
    EXPECT_EQ(proc.GetUndoSource(proc.UndoCount()), ieuUnknown);
    Paint(*proc.IEBitmap(), 9);
    proc.UndoAt(2, false);
    EXPECT_EQ(LevelOf(*proc.IEBitmap()), 2);
    proc.UndoAt(3, true);
    proc.UndoAt(-1, true);
    EXPECT_EQ(LevelOf(*proc.IEBitmap()), 2);
    EXPECT_EQ(proc.RedoCount(), 0);

    // Undo with a redo save, twice: the same entry each time, a redo entry each time.
    Paint(*proc.IEBitmap(), 7);
    proc.Undo(true);
    EXPECT_EQ(LevelOf(*proc.IEBitmap()), 4);
    Paint(*proc.IEBitmap(), 8);
    proc.Undo(true);
    EXPECT_EQ(LevelOf(*proc.IEBitmap()), 4);
    EXPECT_EQ(proc.UndoCount(), 3);
    ASSERT_EQ(proc.RedoCount(), 2);
    proc.RedoAt(1);
    EXPECT_EQ(LevelOf(*proc.IEBitmap()), 7);
    proc.Redo();
    EXPECT_EQ(LevelOf(*proc.IEBitmap()), 8);
    EXPECT_EQ(proc.RedoCount(), 2);
    // The redo stack is bounded by the same limit; redo saves fire nothing.
    for (int i = 0; i < 3; ++i)
        proc.Undo(true);
    EXPECT_EQ(proc.RedoCount(), 3);
    EXPECT_EQ(events.size(), 4u);

    proc.ClearUndoAt(0);
    ASSERT_EQ(proc.UndoCount(), 2);
    EXPECT_EQ(proc.GetUndoCaption(1), "c3");
    proc.ClearUndoAt(2);
    EXPECT_EQ(proc.UndoCount(), 2);
    proc.ClearOneRedo();
    EXPECT_EQ(proc.RedoCount(), 2);

    // Limit 0: operations run, and neither stack nor caption changes.
    proc.UndoLimit = 0;
    proc.AutoUndo = true;
    proc.Fill({5, 5, 5});
    proc.SaveRedo(ieuImage);
    proc.Undo(true);
    EXPECT_EQ(LevelOf(*proc.IEBitmap()), 3);
    EXPECT_EQ(proc.UndoCount(), 2);
    EXPECT_EQ(proc.RedoCount(), 2);
    EXPECT_EQ(proc.GetUndoCaption(1), "c3");
    EXPECT_EQ(events.size(), 4u);

    proc.ClearAllUndo();
    proc.ClearAllRedo();
    EXPECT_EQ(proc.UndoCount() + proc.RedoCount(), 0);
    // Sources other than the image need a view: no entry, but the event.
    proc.UndoLimit = 2;
    for (const TIEUndoSource source : {ieuSelection, ieuLayer, ieuFullLayer, ieuUnknown})
        proc.SaveUndoCaptioned("none", source);
    EXPECT_EQ(proc.UndoCount(), 0);
    EXPECT_EQ(events.size(), 8u);
}

// A copy that finds no storage, for the image or for its alpha channel, is not pushed: the
// entry before it stays, the event still comes, and an operation goes on without a snapshot.
TEST(UndoStacks, AFailedImageSnapshotKeepsTheEntryBefore) {
    // 6 x 4 ie24RGB: a block of 96 + 128 bytes, its alpha channel one of 24 + 128.
    const struct {
        const char* refused;
        int64_t below;
    } cases[] = {{"everything", INT64_MAX}, {"the alpha channel", 200}};
    for (const auto& c : cases) {
        TZazodEdProc proc;
        int32_t events = 0;
        proc.OnSaveUndo = [&](void*, TIEUndoSource) { ++events; };
        proc.IEBitmap()->Allocate(6, 4, ie24RGB);
        proc.IEBitmap()->EnsureAlphaChannel();
        Paint(*proc.IEBitmap(), 50);
        proc.SaveUndoCaptioned("good", ieuImage);
        Paint(*proc.IEBitmap(), 60);
        IEBitmapAllocationRefused = [&c](int64_t Bytes) { return Bytes < c.below; };
        IETempDirectory = "/nonexistent-vantrel-folder/";
        proc.SaveUndo(ieuImage);
        proc.AutoUndo = true;
        proc.Fill({70, 70, 70});
        IEBitmapAllocationRefused = nullptr;
        IETempDirectory.clear();
        EXPECT_EQ(events, 3) << c.refused;
        ASSERT_EQ(proc.UndoCount(), 1) << c.refused;
        EXPECT_EQ(proc.GetUndoCaption(0), "good") << c.refused;
        EXPECT_EQ(LevelOf(*proc.IEBitmap()), 70) << c.refused;
        proc.Undo(false);
        EXPECT_EQ(LevelOf(*proc.IEBitmap()), 50) << c.refused;
        EXPECT_EQ(proc.IEBitmap()->EnsureAlphaChannel()->Width(), 6) << c.refused;
    }
}

TEST_F(UndoRedoTest, SelectionDrawnAndChanged) {
    TZazodEdView& view = MakeView(40, 30);
    view.GetImageBitmap()->Allocate(40, 30, ie24RGB);
    view.Update();
    view.SelectionBase = iesbBitmap;
    TZazodEdProc& proc = Proc(view);
    const auto box = [&] {
        return std::array<int32_t, 4>{view.GetSelectionLeft(), view.GetSelectionTop(),
                                      view.GetSelectionRight(), view.GetSelectionBottom()};
    };
    view.SelectRect(2, 3, 12, 13, 0);
    const auto first = box();
    proc.SaveUndo(ieuSelection);
    view.SelectRect(20, 5, 30, 25, 0);
    const auto second = box();
    ASSERT_NE(first, second);
    proc.Undo(true);
    EXPECT_EQ(box(), first);
    EXPECT_EQ(proc.GetUndoSource(0), ieuSelection);
    proc.Redo();
    EXPECT_EQ(box(), second);

    // Without the view the entry stays and restores nothing.
    proc.SetAttachedZazodEd(nullptr);
    proc.Undo(false);
    EXPECT_EQ(box(), second);
    EXPECT_EQ(proc.UndoCount(), 1);
}

// Layer properties come back by ID; the full-layer entry brings the current layer's pixels.
TEST_F(UndoRedoTest, LayersMovedAndPainted) {
    TZazodEdView& view = MakeLayered();
    TZazodEdProc& proc = Proc(view);
    std::vector<TIEUndoSource> events;
    view.SetOnSaveUndo([&](void*, TIEUndoSource Source) { events.push_back(Source); });

    proc.SaveUndo(ieuLayer);
    view.GetLayer(2)->PosX = 15;
    view.GetLayer(3)->Name = "moved";
    proc.Undo(true);
    EXPECT_EQ(view.GetLayer(2)->PosX, 2);
    EXPECT_EQ(view.GetLayer(3)->Name, "L3");
    proc.Redo();
    EXPECT_EQ(view.GetLayer(2)->PosX, 15);
    EXPECT_EQ(view.GetLayer(3)->Name, "moved");

    // Only the current layer's pixels are in the full-layer entry.
    view.SetCurrentLayer(1);
    proc.SaveUndo(ieuFullLayer);
    Paint(*view.GetLayer(1)->Bitmap(), 99);
    Paint(*view.GetLayer(2)->Bitmap(), 98);
    view.GetLayer(2)->PosX = 4;
    proc.Undo(true);
    EXPECT_EQ(LevelOf(*view.GetLayer(1)->Bitmap()), 10);
    EXPECT_EQ(LevelOf(*view.GetLayer(2)->Bitmap()), 98);
    EXPECT_EQ(view.GetLayer(2)->PosX, 15);
    proc.Redo();
    EXPECT_EQ(LevelOf(*view.GetLayer(1)->Bitmap()), 99);
    EXPECT_EQ(view.GetLayer(2)->PosX, 4);
    EXPECT_EQ(events, (std::vector<TIEUndoSource>{ieuLayer, ieuFullLayer}));
}

// Layers added after the snapshot stay; removed ones do not come back; an image snapshot of
// layer 3 goes to the last layer once layers are gone.
TEST_F(UndoRedoTest, LayersAddedAndRemovedSinceTheSnapshot) {
    TZazodEdView& view = MakeLayered();
    TZazodEdProc& proc = Proc(view);
    proc.SaveUndo(ieuImage);
    proc.SaveUndo(ieuLayer);
    view.AddLayer();
    view.GetLayer(4)->Name = "new";
    view.GetLayer(1)->PosY = 20;
    view.RemoveLayer(2);
    ASSERT_EQ(view.GetLayerCount(), 4);
    proc.Undo(false);
    EXPECT_EQ(view.GetLayerCount(), 4);
    EXPECT_EQ(view.GetLayer(1)->PosY, 2);
    EXPECT_EQ(view.GetLayer(2)->Name, "L3");
    EXPECT_EQ(view.GetLayer(3)->Name, "new");

    view.RemoveLayer(3);
    view.RemoveLayer(2);
    view.SetCurrentLayer(0);
    Paint(*view.GetLayer(1)->Bitmap(), 77);
    proc.UndoAt(1, false);
    EXPECT_EQ(LevelOf(*view.GetLayer(1)->Bitmap()), 30);
    EXPECT_EQ(LevelOf(*view.GetLayer(0)->Bitmap()), 0);
}

// Records the walk cannot place: an ID no layer has is skipped; a length that cannot be a
// record ends the walk before a good record that follows it.
TEST_F(UndoRedoTest, LayerRecordsThatCannotBePlaced) {
    TZazodEdView& view = MakeLayered();
    TIELayer& layer = *view.GetLayer(1);
    platform::TMemoryStream good;
    layer.WriteToStream(good, false);
    layer.PosX = 11;

    platform::TMemoryStream foreign;
    TIELayer stranger(&view, false, nullptr);
    stranger.PosX = 5;
    stranger.WriteToStream(foreign, false);
    foreign.CopyFrom(good, 0);
    IERestoreLayerRecords(view, foreign);
    EXPECT_EQ(layer.PosX, 1);

    struct Case {
        const char* name;
        int32_t length; // the broken record's length field
        int32_t size;   // its bytes in the stream
    };
    const std::array<uint8_t, 16> unknownId = {0xEE, 0xEE, 0xEE, 0xEE};
    for (const Case& c : {Case{"zero", 0, 123}, Case{"below the head", 19, 123},
                          Case{"below the fixed part", 122, 123}, Case{"past the end", 4000, 123},
                          Case{"a short tail", 123, 12}})
        for (const auto& id : {layer.RecordID(), unknownId}) {
            SCOPED_TRACE(std::string(c.name) + (id == unknownId ? ", unknown ID" : ", known ID"));
            layer.PosX = 11;
            platform::TMemoryStream broken;
            std::vector<uint8_t> bytes(size_t(c.size), 0);
            if (c.size >= 4)
                platform::PutLE<int32_t>(bytes.data(), c.length);
            if (c.size >= 20)
                std::copy(id.begin(), id.end(), bytes.begin() + 4);
            broken.WriteBuffer(bytes.data(), int64_t(bytes.size()));
            if (c.size >= 123)
                broken.CopyFrom(good, 0);
            IERestoreLayerRecords(view, broken);
            EXPECT_EQ(layer.PosX, 11);
        }
}

class VectUndoTest : public test::VectTest {
protected:
    // A vector layer with a box at (10, 10, 40, 30) and a layer above the image at (3, 4).
    TZazodEdVect& MakeScene() {
        TZazodEdVect& view = MakeVect(80, 60);
        TIEVObject& t = *view.GetObjectRecord(IEV_TEMPLATE);
        t.Kind = vokBox;
        t.X1 = 10, t.Y1 = 10, t.X2 = 40, t.Y2 = 30;
        fBox = view.AddObjectFromTemplate(t);
        view.AddLayer();
        view.GetLayer(1)->PosX = 3;
        view.GetLayer(1)->PosY = 4;
        view.GetAttachedProc()->UndoLimit = 3;
        return view;
    }
    static std::string Objects(TZazodEdVect& View) {
        platform::TMemoryStream stream;
        View.WriteObjectsStream(stream);
        return std::string(static_cast<const char*>(stream.Memory()), size_t(stream.Size()));
    }
    void MoveBox(TZazodEdVect& View, int32_t DX, int32_t DY) {
        TIEVObject& box = *View.GetObjectRecord(fBox);
        box.X1 += DX, box.X2 += DX;
        box.Y1 += DY, box.Y2 += DY;
    }
    int32_t fBox = -1;
};

TEST_F(VectUndoTest, AnObjectMoved) {
    TZazodEdVect& view = MakeScene();
    TZazodEdProc& proc = *view.GetAttachedProc();
    const std::string before = Objects(view);
    proc.SaveUndo(ieuObject);
    MoveBox(view, 5, 7);
    const std::string moved = Objects(view);
    ASSERT_NE(moved, before);
    proc.Undo(true);
    EXPECT_EQ(Objects(view), before);
    EXPECT_EQ(proc.GetUndoSource(0), ieuObject);
    proc.Redo();
    EXPECT_EQ(Objects(view), moved);
    ASSERT_EQ(view.ObjectsCount(), 1);
    EXPECT_EQ(view.GetObjectRecord(view.DrawingOrder()[0])->X1, 15);

    // A plain view in its place: the entry stays and restores nothing.
    TZazodEdView plain;
    proc.SetAttachedZazodEd(&plain);
    proc.SaveUndo(ieuObject);
    EXPECT_EQ(proc.UndoCount(), 1);
    proc.Undo(false);
    proc.SetAttachedZazodEd(nullptr);
}

TEST_F(VectUndoTest, LayersAndObjectsTogether) {
    TZazodEdVect& view = MakeScene();
    TZazodEdProc& proc = *view.GetAttachedProc();
    const std::string before = Objects(view);
    proc.SaveUndo(ieuObjectsAndLayers);
    MoveBox(view, -4, 2);
    view.GetLayer(1)->PosX = 30;
    const std::string moved = Objects(view);
    proc.Undo(true);
    EXPECT_EQ(Objects(view), before);
    ASSERT_EQ(view.GetLayerCount(), 2);
    EXPECT_EQ(view.GetLayer(1)->PosX, 3);
    proc.Redo();
    EXPECT_EQ(Objects(view), moved);
    EXPECT_EQ(view.GetLayer(1)->PosX, 30);
}

// The shared undo mode puts the edit's state on the component's stack, where the vector
// layer finds and drops it by its source.
TEST_F(VectUndoTest, SharedModeEditsGoOnTheComponentStack) {
    TZazodEdVect& view = MakeScene();
    TZazodEdProc& proc = *view.GetAttachedProc();
    proc.SaveUndo(ieuImage);
    view.ObjAutoUndo = true;
    view.ObjUndoMode = ieumShared;
    view.BeginObjectsEdit();
    EXPECT_EQ(view.ObjectsUndoCount(), 0);
    ASSERT_EQ(proc.UndoCount(), 2);
    EXPECT_EQ(proc.GetUndoSource(proc.UndoCount() - 1), ieuObject);
    proc.ClearUndoAt(0);
    EXPECT_EQ(proc.UndoCount(), 1);
    EXPECT_EQ(proc.GetUndoSource(0), ieuImage);
}

} // namespace
