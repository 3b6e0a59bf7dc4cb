/*
 * Cuts the image down to a rectangle or changes its canvas size, keeping the alpha channel in step
 * with the pixels. The crop entry points end in Crop, which clips the rectangle, builds the
 * smaller bitmaps aside and only then touches the image. ImageResize works on the image in place.
 */
#include "imaging/core/zazodedproc_routines_crop.h"
#include "imaging/proc/zazodedproc.h"

#include <algorithm>

namespace imaging {

namespace {

// Rect of Source (already cut to it) as a new bitmap of its format; nil when it cannot be had.
std::unique_ptr<TIEBitmap> CopyOfRect(TIEBitmap& Source, int32_t X, int32_t Y, int32_t W,
                                      int32_t H) {
    auto copy = std::make_unique<TIEBitmap>();
    if (!copy->Allocate(W, H, Source.PixelFormat()))
        return nullptr;
    Source.CopyPaletteTo(copy.get());
    Source.CopyRectTo(copy.get(), X, Y, 0, 0, W, H);
    return copy;
}

} // namespace

void TZazodEdProc::Crop(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    if (!PrepareImage({}))
        return;
    const int32_t w = fImage->Width(), h = fImage->Height();
    X1 = std::max(X1, 0);
    Y1 = std::max(Y1, 0);
    X2 = std::min(X2, w - 1);
    Y2 = std::min(Y2, h - 1);
    // Both corners are inclusive. For a 100 x 50 image, (-5, 0, 200, 49) is clipped to (0, 0, 99,
    // 49), which is the whole image, so nothing happens.
    if (X1 > X2 || Y1 > Y2 || (X1 == 0 && Y1 == 0 && X2 == w - 1 && Y2 == h - 1))
        return;
    const int32_t cw = X2 - X1 + 1, ch = Y2 - Y1 + 1;
    auto cropped = CopyOfRect(*fImage, X1, Y1, cw, ch);
    std::unique_ptr<TIEBitmap> alpha;
    if (fImage->HasAlphaChannel())
        alpha = CopyOfRect(*fImage->EnsureAlphaChannel(), X1, Y1, cw, ch);
    // Both copies must exist before the snapshot and the assignment; a failed allocation thus
    // leaves the image and the undo stack as they were.
    if (!cropped || (fImage->HasAlphaChannel() && !alpha))
        return;
    if (AutoUndo)
        SaveUndoCaptioned("Crop", ieuImage);
    fImage->AssignImage(cropped.get());
    if (alpha)
        fImage->AttachAlphaChannel(std::move(alpha));
    UpdateTarget();
    DoFinishWork();
}

void TZazodEdProc::CropToRect(const platform::TRect& Rect) {
    // Right and Bottom count as the last column and row kept, not as one past them.
    Crop(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom);
}

void TZazodEdProc::CropTransparentBorder() {
    platform::TRect box;
    if (!PrepareImage({}) || !IEAlphaBoundingBox(*fImage, box))
        return;
    // AutoUndo comes back on every way out.
    struct TRestore {
        bool& Flag;
        bool Saved;
        ~TRestore() { Flag = Saved; }
    } restore{AutoUndo, AutoUndo};
    // Crop reads this flag, so this way of cropping pushes no undo entry. The saved value was
    // taken just before.
    AutoUndo = false;
    CropToRect(box);
}

void TZazodEdProc::ImageResize(int32_t NewWidth, int32_t NewHeight, uint8_t HorizAlign,
                               uint8_t VertAlign, int32_t FillAlpha) {
    if (!PrepareImage({}) || NewWidth < 1 || NewHeight < 1 ||
        (NewWidth == fImage->Width() && NewHeight == fImage->Height()))
        return;
    if (AutoUndo)
        SaveUndoCaptioned(
            "ImageResize " + std::to_string(NewWidth) + "," + std::to_string(NewHeight), ieuImage);
    const double background = double(Background());
    // A 1 x 1 image is painted over first, so its single old pixel does not show up in the new
    // canvas.
    if (fImage->Width() < 2 && fImage->Height() < 2)
        fImage->Fill(background);
    // The channel has to exist before ResizeCanvas is handed a FillAlpha below opaque.
    if (FillAlpha < 255)
        fImage->EnsureAlphaChannel();
    fImage->ResizeCanvas(NewWidth, NewHeight, background, FillAlpha, HorizAlign, VertAlign);
    UpdateTarget();
    DoFinishWork();
}

} // namespace imaging
