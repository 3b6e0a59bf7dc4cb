/*
 * Changes the colours of the component's image by reducing their number, turning them gray or
 * filling with one colour. The whole-image operations pass PrepareImage, take an undo snapshot
 * when AutoUndo is set, change fImage, and then call UpdateTarget and DoFinishWork. The gray and
 * colour fill operations work between BeginSelectionWork and EndSelectionWork instead, on the
 * rectangle handed from one to the other.
 */
#include "imaging/core/zazodedproc_routines.h"
#include "imaging/core/zazodedproc_routines_color.h"
#include "imaging/proc/zazodedproc.h"

#include <algorithm>

namespace imaging {

namespace {

// Colour counts that the palette quantizer takes; fewer make a 1-bit image, more change nothing.
constexpr int32_t kFewestPaletteColors = 3;
constexpr int32_t kMostPaletteColors = 1024;

} // namespace

void TZazodEdProc::ConvertTo(int32_t NumColors, uint8_t DitherMethod) {
    if (!PrepareImage({ie24RGB}))
        return;
    if (AutoUndo)
        SaveUndoCaptioned("ConvertTo " + std::to_string(NumColors), ieuImage);
    const auto progress = [this](void* Sender, int32_t Percent) { Progress(Sender, Percent); };
    // Zero and negative counts land here too, so ConvertTo(0, 0) gives an ordered 1-bit image. A
    // count of 1025 matches neither branch: the pixels stay, but the snapshot and the finishing
    // calls still happen.
    if (NumColors < kFewestPaletteColors) {
        TIEProgressRecord record;
        record.OnProgress = progress;
        record.Sender = this;
        if (DitherMethod != 0)
            IEConvertTo1BitThreshold(*fImage, -1, record);
        else
            IEConvertToBWOrdered(*fImage, record);
    } else if (NumColors <= kMostPaletteColors) {
        IEQuantizeBitmap(*fImage, NumColors, {}, this, progress);
    }
    UpdateTarget();
    DoFinishWork();
}

void TZazodEdProc::ConvertToPalette(int32_t NumColors, std::span<TIERGBPixel> Palette,
                                    uint8_t DitherMethod) {
    // Unlike ConvertTo, a count of 0 is refused here, before the snapshot.
    if (NumColors == 0 || !PrepareImage({ie24RGB}))
        return;
    if (AutoUndo)
        SaveUndoCaptioned("ConvertToPalette", ieuImage);
    const auto progress = [this](void* Sender, int32_t Percent) { Progress(Sender, Percent); };
    if (NumColors < kFewestPaletteColors) {
        TIEProgressRecord record;
        record.OnProgress = progress;
        record.Sender = this;
        if (DitherMethod != 0)
            IEConvertTo1BitThreshold(*fImage, -1, record);
        else
            IEConvertToBWOrdered(*fImage, record);
        const TIERGBPixel blackWhite[2] = {{0, 0, 0}, {255, 255, 255}};
        // The caller's Palette receives black, then white, cut to its length: one entry gets black
        // alone, and an empty span is left untouched.
        std::copy_n(blackWhite, std::min<size_t>(2, Palette.size()), Palette.begin());
    } else if (NumColors <= kMostPaletteColors && !Palette.empty()) {
        IEQuantizeBitmap(*fImage, NumColors, Palette, this, progress);
    }
    UpdateTarget();
    DoFinishWork();
}

void TZazodEdProc::ConvertToGray() {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::unique_ptr<TIEBitmap> work;
    TIEMask* mask = nullptr;
    if (!BeginSelectionWork({}, x1, y1, x2, y2, "ConvertToGray", work, mask))
        return;
    IEGrayRect(*WorkImage(work), x1, y1, x2, y2, this,
               [this](void* Sender, int32_t Percent) { Progress(Sender, Percent); });
    // EndSelectionWork takes ownership of the work bitmap, so work must not be used after this
    // call.
    EndSelectionWork(std::move(work), mask);
    DoFinishWork();
}

void TZazodEdProc::Clear() {
    if (!PrepareImage({}))
        return;
    if (AutoUndo)
        SaveUndoCaptioned("Clear", ieuImage);
    // Fills the whole image whatever the selection, whereas Fill below goes through
    // BeginSelectionWork.
    fImage->Fill(double(Background()));
    UpdateTarget();
    DoFinishWork();
}

void TZazodEdProc::Fill(const TIERGBPixel& Color) {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::unique_ptr<TIEBitmap> work;
    TIEMask* mask = nullptr;
    if (!BeginSelectionWork({}, x1, y1, x2, y2, "Fill", work, mask))
        return;
    IEFillRect(
        *WorkImage(work), x1, y1, x2, y2, this,
        [this](void* Sender, int32_t Percent) { Progress(Sender, Percent); }, Color);
    EndSelectionWork(std::move(work), mask);
    DoFinishWork();
}

} // namespace imaging
