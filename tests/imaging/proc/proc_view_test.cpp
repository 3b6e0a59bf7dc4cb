/*
 * Tests the processing component together with a real view: sharing of image and events, work on a
 * selection, and recovery from handlers that throw. The view creates the component on the first
 * request and passes its events on to the handlers set on the view. Work on a selection runs as a
 * pair: a begin call copies the selected area out and an end call writes it back. Where a test
 * writes pixels straight into the view's bitmap it calls Update afterwards, so that the view takes
 * notice before an operation runs.
 */
#include "../view/ViewTestSupport.h"

#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap_filebuffer.h"
#include "imaging/proc/zazodedproc.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace imaging;

namespace {

class ProcOnView : public test::ViewTest {};

// The view makes one component on request, attached and with its events.
TEST_F(ProcOnView, GetAttachedProcSharesTheViewsImageAndEvents) {
    TZazodEdView& view = MakeView(200, 100);
    std::vector<std::string> events;
    // This handler is set before the component exists and the finish handler after it, so the
    // events have to arrive in either order of set-up.
    view.SetOnSaveUndo([&](void*, TIEUndoSource) { events.push_back("undo"); });
    TZazodEdProc* proc = view.GetAttachedProc();
    ASSERT_EQ(proc, view.GetAttachedProc());
    EXPECT_EQ(proc->AttachedZazodEd(), &view);
    EXPECT_TRUE(proc->AutoUndo);
    EXPECT_EQ(proc->IEBitmap(), view.GetImageBitmap());
    view.SetOnFinishWork([&](void*) { events.push_back("finish"); });

    FillPattern(*view.GetImageBitmap(), 40, 30);
    view.Update();
    proc->Resample(20, 15, rfNone);
    EXPECT_EQ(view.GetImageBitmap()->Width(), 20);
    // No Update is called after the operation: the component itself makes the view take the new
    // size.
    EXPECT_EQ(view.ImageWidth(), 20);
    EXPECT_EQ(events, (std::vector<std::string>{"undo", "finish"}));
    EXPECT_EQ(const_cast<TIEBitmap*>(proc->GetUndoImage(0))->UndoTag, 0);

    // Switching layers hands the component the new current bitmap.
    const int32_t layer = view.AddLayer();
    // Going to layer 0 and back ensures there is a real change to the new layer, whatever AddLayer
    // left as current.
    view.SetCurrentLayer(0);
    view.SetCurrentLayer(layer);
    EXPECT_EQ(proc->IEBitmap(), view.GetLayer(layer)->Bitmap());
    proc->SaveUndo(ieuImage);
    EXPECT_EQ(const_cast<TIEBitmap*>(proc->GetUndoImage(0))->UndoTag, layer);
}

// Only the selected pixels change, and a work alpha that is not Full goes into the image's
// alpha channel.
TEST_F(ProcOnView, SelectionFrameChangesOnlyTheSelection) {
    TZazodEdView& view = MakeView(200, 100);
    FillPattern(*view.GetImageBitmap(), 12, 10);
    view.Update();
    TZazodEdProc& proc = *view.GetAttachedProc();

    int32_t x1, y1, x2, y2, count;
    TIEMask* mask;
    const platform::TPoint* points;
    // Without a selection the answer is false, but the outputs are still filled in: the view's
    // mask and the rectangle of the whole image.
    EXPECT_FALSE(proc.GetSelectionArea(x1, y1, x2, y2, mask, count, points));
    EXPECT_EQ(mask, &view.SelectionMask());
    EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{0, 0, 12, 10}));

    view.SelectionBase = iesbBitmap;
    view.SelectRect(3, 2, 7, 5, 0);
    ASSERT_TRUE(proc.GetSelectionArea(x1, y1, x2, y2, mask, count, points));
    // Right and bottom are exclusive, so this selection is 7 - 3 = 4 pixels wide and 5 - 2 = 3
    // high.
    EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{3, 2, 7, 5}));
    EXPECT_EQ(count, view.SelectionPolygon().Count());

    TIEBitmap before;
    before.Assign(view.GetImageBitmap());
    std::unique_ptr<TIEBitmap> work;
    ASSERT_TRUE(proc.BeginSelectionWork({ie24RGB}, x1, y1, x2, y2, "Test", work, mask));
    ASSERT_NE(work, nullptr);
    // After the begin call the coordinates belong to the work bitmap and start at 0, 0. Work pixel
    // (0, 0) is image pixel (3, 2).
    EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{0, 0, 4, 3}));
    EXPECT_EQ(work->ReadPixel24(0, 0), before.ReadPixel24(3, 2));
    EXPECT_EQ(proc.GetUndoCaption(0), "Test");
    work->Fill(0xFFFFFF);
    // One transparent pixel is set in the work alpha, and Full is cleared to say that the channel
    // is not wholly opaque. Both have to reach the image.
    work->EnsureAlphaChannel()->WritePixel8(1, 1, 0);
    work->EnsureAlphaChannel()->Full = false;
    proc.EndSelectionWork(std::move(work), mask);

    TIEBitmap& image = *view.GetImageBitmap();
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 12; ++x) {
            const bool inside = x >= 3 && x < 7 && y >= 2 && y < 5;
            const TIERGBPixel expected =
                inside ? TIERGBPixel{255, 255, 255} : before.ReadPixel24(x, y);
            EXPECT_EQ(image.ReadPixel24(x, y), expected) << x << "," << y;
        }
    ASSERT_TRUE(image.HasAlphaChannel());
    EXPECT_FALSE(image.EnsureAlphaChannel()->Full);
    // Work pixel (1, 1) plus the selection's corner (3, 2) is image pixel (4, 3). The other
    // selected pixel checked stays opaque.
    EXPECT_EQ(image.EnsureAlphaChannel()->ReadPixel8(4, 3), 0);
    EXPECT_EQ(image.EnsureAlphaChannel()->ReadPixel8(3, 2), 255);

    // The selection's 4 x 3 bitmap (a block of 36 + 128 bytes) finds no storage while the
    // snapshot does: the operation changes nothing and does not report finishing.
    int32_t finished = 0;
    view.SetOnFinishWork([&](void*) { ++finished; });
    TIEBitmap filled;
    filled.Assign(&image);
    // Refusing memory alone would not be enough, since a bitmap can also be kept in a temporary
    // file; the folder that does not exist closes that way too. Blocks of 200 bytes or more still
    // succeed, which lets the larger snapshot through.
    IEBitmapAllocationRefused = [](int64_t Bytes) { return Bytes < 200; };
    IETempDirectory = "/nonexistent-vantrel-folder/";
    proc.Fill({1, 2, 3});
    // Both settings are global, so they are put back before anything else can allocate a bitmap.
    IEBitmapAllocationRefused = nullptr;
    IETempDirectory.clear();
    EXPECT_EQ(finished, 0);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 12; ++x)
            ASSERT_EQ(image.ReadPixel24(x, y), filled.ReadPixel24(x, y)) << x << "," << y;
}

// A progress or finish handler that raises, in the operations of the whole image and of a
// selection: the exception reaches the caller, nothing stays locked or half-attached, and the
// same operation then runs through on the view's image.
TEST_F(ProcOnView, RaisingHandlersLeaveTheComponentWorking) {
    struct Operation {
        const char* Name;
        std::function<void(TZazodEdProc&)> Run;
    };
    const Operation operations[] = {
        {"resample", [](TZazodEdProc& p) { p.Resample(30, 20, rfFastLinear); }},
        {"convert", [](TZazodEdProc& p) { p.ConvertTo(16, 0); }},
        {"gray", [](TZazodEdProc& p) { p.ConvertToGray(); }},
        {"rotate", [](TZazodEdProc& p) { p.Rotate(30, true, 1, 0); }},
        {"crop", [](TZazodEdProc& p) { p.Crop(2, 2, 30, 20); }},
        {"canvas", [](TZazodEdProc& p) { p.ImageResize(50, 40, 1, 1, 255); }},
        {"fill",
         [](TZazodEdProc& p) {
             p.Fill({1, 2, 3});
         }},
    };
    TZazodEdView& view = MakeView(200, 100);
    TZazodEdProc& proc = *view.GetAttachedProc();
    // Each handler is tried with all seven operations, with and without a selection: 2 x 3 x 7 =
    // 42 rounds on the same view and component, so damage from one round would show in the next.
    enum Handler { kProgress, kFinish, kUndo };
    for (const bool selection : {false, true})
        for (const Handler handler : {kProgress, kFinish, kUndo})
            for (const Operation& operation : operations) {
                SCOPED_TRACE(testing::Message()
                             << operation.Name << (selection ? ", selection" : "") << ", handler "
                             << int(handler));
                // The last round may have changed the size, so every round starts from a fresh 40
                // x 30 image and no selection.
                FillPattern(*view.GetImageBitmap(), 40, 30);
                view.Update();
                view.Deselect();
                if (selection) {
                    view.SelectionBase = iesbBitmap;
                    view.SelectRect(3, 2, 20, 15, 0);
                }
                int raised = 0;
                const auto raise = [&] {
                    ++raised;
                    throw std::runtime_error("handler");
                };
                if (handler == kFinish)
                    view.SetOnFinishWork([&](void*) { raise(); });
                else if (handler == kProgress)
                    view.SetOnProgress([&](void*, int32_t) { raise(); });
                else
                    view.SetOnSaveUndo([&](void*, TIEUndoSource) { raise(); });
                bool reached = false;
                try {
                    operation.Run(proc);
                } catch (const std::runtime_error&) {
                    reached = true;
                }
                // An operation need not raise every kind of event. The test asks only that a
                // handler that threw was noticed by the caller, and that nothing was thrown
                // otherwise.
                EXPECT_EQ(reached, raised > 0);
                // A lock taken by the operation must be released while the exception passes
                // through; a count above 0 would keep the view from updating.
                EXPECT_EQ(view.UpdateLockCount(), 0);
                // The throwing handlers are taken off before the second run, which must complete.
                // They also refer to locals of this round and must not outlast it.
                view.SetOnFinishWork(nullptr);
                view.SetOnProgress(nullptr);
                view.SetOnSaveUndo(nullptr);
                int finished = 0;
                view.SetOnFinishWork([&](void*) { ++finished; });
                // The interrupted run may have left the image changed or not, so the pattern is
                // written again. Only the second run's result is checked.
                FillPattern(*view.GetImageBitmap(), 40, 30);
                view.Update();
                operation.Run(proc);
                EXPECT_EQ(finished, 1);
                EXPECT_EQ(view.UpdateLockCount(), 0);
                EXPECT_EQ(view.ImageWidth(), view.GetImageBitmap()->Width());
                EXPECT_EQ(view.ImageHeight(), view.GetImageBitmap()->Height());
                view.SetOnFinishWork(nullptr);
            }
}

} // namespace
