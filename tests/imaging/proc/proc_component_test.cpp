#include "imaging/support/StandInViews.h"

#include "imaging/core/ielibrary.h"
#include "imaging/proc/zazodedproc.h"
#include "imaging/view/ieview.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Image.h"
#include "platform/sys/Clipboard.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// A w x h ie24RGB image whose pixel (x, y) is (x, y, x + y).
void FillRamp(TIEBitmap& Image, int32_t W, int32_t H) {
    Image.Allocate(W, H, ie24RGB);
    // The initializer lists the triple from its last value to its first: pixel (3, 2) is written
    // as {5, 2, 3}.
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            Image.WritePixel24(x, y, {uint8_t(x + y), uint8_t(y), uint8_t(x)});
}

// Records the component's events in the order they come.
struct TEventLog {
    // The handlers capture this, so the log has to stay at its address while the component can
    // still raise events.
    std::vector<std::string> Events;
    void Listen(TZazodEdProc& Proc) {
        Proc.OnSaveUndo = [this](void*, TIEUndoSource Source) {
            Events.push_back("undo " + std::to_string(Source));
        };
        // Percentages below 100 are left out, so the log does not depend on how many steps an
        // operation reports.
        Proc.OnProgress = [this](void*, int32_t Percent) {
            if (Percent == 100)
                Events.push_back("progress 100");
        };
        Proc.OnFinishWork = [this](void*) { Events.push_back("finish"); };
    }
};

} // namespace

// AutoUndo is the one default compared for both: on when the component is built with an owner, off
// without one. Tests that build it without an owner and want snapshots therefore switch it on
// themselves.
TEST(ProcComponent, DefaultsFollowTheOwner) {
    QObject owner;
    TZazodEdProc owned(&owner), free;
    EXPECT_TRUE(owned.AutoUndo);
    EXPECT_FALSE(free.AutoUndo);
    EXPECT_TRUE(free.OwnsImage());
    ASSERT_NE(free.IEBitmap(), nullptr);
    EXPECT_TRUE(free.IEBitmap()->IsEmpty());
    EXPECT_EQ(free.UndoLimit, 1);
    EXPECT_TRUE(free.AutoConvertFormat);
    EXPECT_EQ(free.PreviewsParams, (TPRPreviewsParams{prppShowResetButton, prppHardReset}));
    EXPECT_EQ(free.DialogParams().Key(0), -1);
    EXPECT_EQ(free.DialogParams().Filter.Values[4], 1);
    EXPECT_DOUBLE_EQ(free.DialogParams().Double4, 1.7);
    free.SetBackground(0x123456);
    EXPECT_EQ(free.Background(), 0x123456u);
}

TEST(ProcComponent, StartUpRegistersTheRawClipboardFormat) {
    IEInitialize();
    EXPECT_NE(IERawClipboardFormat, 0u);
    // Registering a name again returns the number it already has, so equality here shows which
    // name the start-up used, and the next line that another name gets another number.
    EXPECT_EQ(IERawClipboardFormat, platform::RegisterClipboardFormatA("zazoded raw format"));
    EXPECT_NE(IERawClipboardFormat, platform::RegisterClipboardFormatA("ZAZODED VECT"));
    IEFinalize();
}

// The preference row first, then the ordinals from 10 down; a refused or failed conversion
// answers False and leaves the image as it was.
TEST(ProcComponent, CheckPixelFormatTable) {
    // After is the format the image must have once the call returns; where Result is false it
    // equals From.
    struct Case {
        TIEPixelFormat From;
        TIEPixelFormatSet Accepted;
        bool AutoConvert;
        bool Result;
        TIEPixelFormat After;
    };
    // An empty set accepts the image as it is, and so does a set that holds its format. In the row
    // from ie8g, the set {ie1g, ie16g} gives ie16g, the higher of the two. The last set is not
    // empty but names no format to convert to, so the call fails even with AutoConvert on.
    const Case cases[] = {
        {ie24RGB, {}, true, true, ie24RGB},
        {ie24RGB, {ie24RGB, ie8g}, true, true, ie24RGB},
        {ie24RGB, {ie8g, ie1g}, true, true, ie8g},
        {ie24RGB, {ie32RGB}, true, true, ie32RGB},
        {ie24RGB, {ie8g}, false, false, ie24RGB},
        {ie1g, {ie24RGB, ieCMYK}, true, true, ie24RGB},
        {ie8p, {ie8g, ie1g}, true, true, ie8g},
        {ie8g, {ie1g, ie16g}, true, true, ie16g},
        {ieCMYK, {ieRGB48, ie1g}, true, true, ieRGB48},
        {ie24RGB, {ieNoPixelFormat}, true, false, ie24RGB},
    };
    for (const Case& c : cases) {
        TZazodEdProc proc;
        proc.AutoConvertFormat = c.AutoConvert;
        proc.IEBitmap()->Allocate(4, 3, c.From);
        EXPECT_EQ(proc.CheckPixelFormat(c.Accepted), c.Result) << int(c.From);
        EXPECT_EQ(proc.IEBitmap()->PixelFormat(), c.After) << int(c.From);
    }
}

TEST(ProcComponent, AWrappedPlatformBitmapRefusesFormatsItCannotHold) {
    platform::TImage control;
    control.Picture().SetSize(5, 4);
    control.Picture().SetPixelFormat(platform::pf24bit);
    TZazodEdProc proc;
    proc.SetAttachedTImage(&control);
    // The refused format leaves the image at 24 bits. The accepted one is carried through to the
    // control's own picture, which shows that the component works on that picture and not on a
    // copy.
    EXPECT_FALSE(proc.PrepareImage({ie32f}));
    EXPECT_EQ(proc.IEBitmap()->PixelFormat(), ie24RGB);
    EXPECT_TRUE(proc.PrepareImage({ie8g}));
    EXPECT_EQ(control.Picture().PixelFormat(), platform::pf8bit);
}

// UndoLimit bounds the stack; 0 switches it off; images under 2 x 2 push nothing.
TEST(ProcComponent, PushRules) {
    TZazodEdProc proc;
    TEventLog log;
    log.Listen(proc);
    FillRamp(*proc.IEBitmap(), 6, 4);

    // The limit is still 1 here, so the second push drops the first entry. Index 0 is the oldest
    // entry on the stack.
    proc.SaveUndoCaptioned("one", ieuImage);
    proc.SaveUndoCaptioned("two", ieuImage);
    ASSERT_EQ(proc.UndoCount(), 1);
    EXPECT_EQ(proc.GetUndoCaption(0), "two");
    EXPECT_EQ(proc.GetUndoSource(0), ieuImage);
    // An index outside the stack, on either side, answers ieuUnknown.
    EXPECT_EQ(proc.GetUndoSource(-1), ieuUnknown);
    EXPECT_EQ(proc.GetUndoSource(1), ieuUnknown);

    proc.UndoLimit = 5;
    for (int i = 0; i < 4; ++i)
        proc.SaveUndoCaptioned("n" + std::to_string(i), ieuImage);
    ASSERT_EQ(proc.UndoCount(), 5);
    // Lowering the limit drops nothing by itself; the next push does. The stack holds two, n0, n1,
    // n2, n3, and pushing "last" under a limit of 2 leaves n3 and last.
    proc.UndoLimit = 2;
    EXPECT_EQ(proc.UndoCount(), 5);
    proc.SaveUndoCaptioned("last", ieuImage);
    ASSERT_EQ(proc.UndoCount(), 2);
    EXPECT_EQ(proc.GetUndoCaption(0), "n3");
    EXPECT_EQ(proc.GetUndoCaption(1), "last");

    log.Events.clear();
    // A limit of 0 stops new snapshots and their events but keeps the two entries already there.
    proc.UndoLimit = 0;
    proc.SaveUndo(ieuImage);
    proc.SaveUndoCaptioned("off", ieuImage);
    EXPECT_EQ(proc.UndoCount(), 2);
    EXPECT_TRUE(log.Events.empty());

    proc.UndoLimit = 2;
    // At one pixel wide the image is too small for a snapshot. SaveUndo still raises its event,
    // logged as "undo 1" with the number of ieuImage, while the captioned call adds none; the top
    // entry stays "last" after both.
    proc.IEBitmap()->Allocate(1, 9, ie24RGB);
    proc.SaveUndo(ieuImage);
    EXPECT_EQ(log.Events, std::vector<std::string>{"undo 1"});
    proc.SaveUndoCaptioned("thin", ieuImage);
    EXPECT_EQ(log.Events.size(), 1u);
    EXPECT_EQ(proc.GetUndoCaption(1), "last");
}

TEST(ProcComponent, AnImageSnapshotIsAFileCopyWithoutLayer) {
    TZazodEdProc proc;
    FillRamp(*proc.IEBitmap(), 7, 5);
    // A single odd value in the alpha channel is enough to tell a copied channel from a newly made
    // one.
    proc.IEBitmap()->EnsureAlphaChannel()->WritePixel8(2, 3, 40);
    proc.SaveUndo(ieuImage);
    const TIEBitmap* snapshot = proc.GetUndoImage(0);
    ASSERT_NE(snapshot, nullptr);
    // The cast only gives access to the bitmap's methods; the test changes nothing through it.
    auto* copy = const_cast<TIEBitmap*>(snapshot);
    EXPECT_EQ(copy->Location(), ieFile);
    // -1 marks a snapshot taken without a view. With a view attached the tag is the index of the
    // current layer.
    EXPECT_EQ(copy->UndoTag, -1);
    EXPECT_EQ(copy->Width(), 7);
    EXPECT_EQ(copy->ReadPixel24(6, 4), proc.IEBitmap()->ReadPixel24(6, 4));
    // Asserted first because EnsureAlphaChannel would add a missing channel, and the read below
    // would then not test the copy.
    ASSERT_TRUE(copy->HasAlphaChannel());
    EXPECT_EQ(copy->EnsureAlphaChannel()->ReadPixel8(2, 3), 40);
}

// The selection frame without a view works on the whole image; its snapshot shows the image
// before the conversion, and a format refusal leaves the only entry in place.
TEST(ProcComponent, SelectionWorkWithoutAView) {
    TZazodEdProc proc;
    proc.AutoUndo = true;
    FillRamp(*proc.IEBitmap(), 8, 6);
    // With the limit at 1, any push would replace this entry, so finding it again after the
    // refusal shows that no snapshot was taken.
    proc.SaveUndoCaptioned("kept", ieuImage);

    proc.AutoConvertFormat = false;
    int32_t x1, y1, x2, y2;
    std::unique_ptr<TIEBitmap> work;
    TIEMask* mask = nullptr;
    EXPECT_FALSE(proc.BeginSelectionWork({ie8g}, x1, y1, x2, y2, "Gray", work, mask));
    ASSERT_EQ(proc.UndoCount(), 1);
    EXPECT_EQ(proc.GetUndoCaption(0), "kept");

    proc.AutoConvertFormat = true;
    // Without a view there is no separate work bitmap and no mask: work stays null, and WorkImage
    // then answers the component's own image. The coordinates cover the whole 8 x 6 image.
    ASSERT_TRUE(proc.BeginSelectionWork({ie8g}, x1, y1, x2, y2, "Gray", work, mask));
    EXPECT_EQ(work, nullptr);
    EXPECT_EQ(mask, nullptr);
    EXPECT_EQ(proc.WorkImage(work), proc.IEBitmap());
    EXPECT_EQ(proc.IEBitmap()->PixelFormat(), ie8g);
    EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{0, 0, 8, 6}));
    EXPECT_EQ(proc.GetUndoCaption(0), "Gray");
    // The snapshot is still 24-bit while the image is ie8g, so it was taken before the conversion
    // and undo can bring the colours back.
    EXPECT_EQ(const_cast<TIEBitmap*>(proc.GetUndoImage(0))->PixelFormat(), ie24RGB);
    // A successful begin is closed by this call, which takes the work bitmap over even when it is
    // null.
    proc.EndSelectionWork(std::move(work), mask);
}

// The image follows the view's changes; a departing view leaves an own empty image; nil while
// attached keeps the listener.
TEST(ProcComponent, AttachmentToAViewBase) {
    // Shown can be pointed at another bitmap, which imitates a view that switches to a different
    // image.
    struct TOneImageView : TIEView {
        TIEBitmap Image;
        TIEBitmap* Shown = &Image;
        TIEBitmap* GetImageBitmap() override { return Shown; }
    };
    TZazodEdProc proc;
    auto view = std::make_unique<TOneImageView>();
    proc.SetAttachedZazodEd(view.get());
    EXPECT_EQ(proc.IEBitmap(), &view->Image);
    EXPECT_FALSE(proc.OwnsImage());
    view->SetBackground(0x00FF00);
    EXPECT_EQ(proc.Background(), 0x00FF00u);

    proc.SetAttachedBitmap(nullptr);
    TIEBitmap layer;
    view->Shown = &layer;
    // Changing Shown tells nobody; the component takes the new bitmap when the view notifies its
    // listeners. That it does so here proves that the nil call above left the listener in place.
    view->NotifyListeners();
    EXPECT_EQ(proc.IEBitmap(), &layer);

    view.reset();
    EXPECT_EQ(proc.AttachedZazodEd(), nullptr);
    ASSERT_TRUE(proc.OwnsImage());
    EXPECT_TRUE(proc.IEBitmap()->IsEmpty());
}

// However the component followed a view (its image, its legacy bitmap alone, a legacy bitmap
// the view then dropped, or with the listener taken away by SetAttachedTImage (nil), which
// empties the image first), once the view goes it works on an own empty image and never on
// what went with the view.
TEST(ProcComponent, AViewThatGoesLeavesNothingBehind) {
    // The flags select what happens between attaching and the view's end. legacyDropped is set
    // only together with legacy, because the step casts the view to TLegacyView.
    const struct {
        const char* how;
        bool legacy, controlCleared, legacyDropped;
    } cases[] = {{"image", false, false, false},
                 {"legacy bitmap", true, false, false},
                 {"legacy bitmap dropped", true, false, true},
                 {"image, control cleared", false, true, false},
                 {"legacy bitmap, control cleared", true, true, false}};
    for (const auto& c : cases) {
        std::unique_ptr<TIEView> view;
        if (c.legacy)
            view = std::make_unique<test::TLegacyView>();
        else
            view = std::make_unique<test::TImageView>();
        TZazodEdProc proc;
        proc.SetAttachedZazodEd(view.get());
        EXPECT_EQ(proc.IEBitmap()->Width(), 6) << c.how;
        // The view is still attached but has no bitmap left to offer. The component must already
        // have an empty image to work on, so Clear is called before the view goes as well as
        // after.
        if (c.legacyDropped) {
            static_cast<test::TLegacyView&>(*view).DropLegacy();
            EXPECT_TRUE(proc.IEBitmap()->IsEmpty()) << c.how;
            proc.Clear();
        }
        if (c.controlCleared) {
            // Passing nil for the control also ends the attachment to the view, so the later end
            // of the view can no longer reach the component through its listener.
            proc.SetAttachedTImage(nullptr);
            EXPECT_EQ(proc.AttachedZazodEd(), nullptr);
            EXPECT_TRUE(proc.IEBitmap()->IsEmpty()) << c.how;
            // The view's image is emptied; a legacy bitmap only let go of.
            if (c.legacy)
                EXPECT_EQ(static_cast<test::TLegacyView&>(*view).Legacy->Width(), 6);
            else
                EXPECT_EQ(static_cast<test::TImageView&>(*view).Image.Width(), 0);
        }
        view.reset();
        EXPECT_EQ(proc.AttachedZazodEd(), nullptr) << c.how;
        // This call uses the image once more after the view is gone; a pointer still held to the
        // view's bitmap would be read here.
        proc.Clear();
        ASSERT_TRUE(proc.OwnsImage()) << c.how;
        EXPECT_TRUE(proc.IEBitmap()->IsEmpty()) << c.how;
    }
}

TEST(ProcComponent, AnImageControlIsWrappedAndForgottenWhenItGoes) {
    auto control = std::make_unique<platform::TImage>();
    control->Picture().SetSize(6, 2);
    control->Picture().SetPixelFormat(platform::pf24bit);
    TZazodEdProc proc;
    proc.SetAttachedTImage(control.get());
    EXPECT_EQ(proc.IEBitmap()->Width(), 6);
    EXPECT_EQ(proc.IEBitmap()->Location(), ieTBitmap);
    // The wrapped picture has no alpha channel of its own. One added to the wrapper lasts only
    // until UpdateTarget, which removes it.
    proc.IEBitmap()->EnsureAlphaChannel();
    proc.UpdateTarget();
    EXPECT_FALSE(proc.IEBitmap()->HasAlphaChannel());
    // The component has to learn of the control's end by itself: no call detaches it first.
    control.reset();
    EXPECT_EQ(proc.AttachedTImage(), nullptr);
    EXPECT_TRUE(proc.IEBitmap()->IsEmpty());
}

// The component handed its own image (alone, wrapping a control's picture, or a legacy view's
// bitmap) keeps it and its attachment: nothing is freed under the caller, and the attachment's
// end still reaches the component.
TEST(ProcComponent, HandedItsOwnImageTheComponentKeepsIt) {
    for (const bool direct : {false, true})
        for (const char* attached : {"nothing", "control", "legacy view"}) {
            SCOPED_TRACE(testing::Message() << attached << (direct ? ", direct" : ", attach"));
            TZazodEdProc proc;
            auto control = std::make_unique<platform::TImage>();
            control->Picture().SetSize(6, 4);
            auto view = std::make_unique<test::TLegacyView>();
            // The conversion to std::string makes this compare the text; two const char pointers
            // would compare their addresses.
            if (attached == std::string("control"))
                proc.SetAttachedTImage(control.get());
            else if (attached == std::string("legacy view"))
                proc.SetAttachedZazodEd(view.get());
            TIEBitmap* own = proc.IEBitmap();
            // Both entry points are tried with the image the component already holds. Treating it
            // as a new one could free it before it is stored.
            if (direct)
                proc.SetIEBitmap(own);
            else
                proc.SetAttachedBitmap(own);
            EXPECT_EQ(proc.IEBitmap(), own);
            EXPECT_TRUE(proc.OwnsImage());
            // Both objects are destroyed in every case, attached or not. The image is then
            // allocated anew, filled and cleared: its last pixel (4, 2) goes from {6, 2, 4} to
            // black, so the component's bitmap can still be written.
            control.reset();
            view.reset();
            FillRamp(*proc.IEBitmap(), 5, 3);
            proc.Clear();
            EXPECT_EQ(proc.IEBitmap()->ReadPixel24(4, 2), (TIERGBPixel{0, 0, 0}));
        }
}
