#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/zazodedproc_routines_geometry.h"
#include "imaging/core/zazodedproc_routines_rotate.h"
#include "imaging/proc/zazodedproc.h"

#include <cstdio>
#include <functional>

namespace imaging {

void TZazodEdProc::Rotate(double Angle, bool Antialias, uint8_t AntialiasMode,
                          platform::TColor Background) {
    if (Angle == 0 || !PrepareImage({}))
        return;
    if (AutoUndo) {
        char text[40];
        std::snprintf(text, sizeof text, "%.15g", Angle);
        SaveUndoCaptioned(std::string("Rotate ") + text, ieuImage);
    }
    if (Background == platform::TColor(0xFFFFFFFF))
        Background = this->Background();
    std::unique_ptr<TIEBitmap> alpha;
    if (fImage->HasAlphaChannel()) {
        alpha = std::make_unique<TIEBitmap>();
        alpha->Assign(fImage->EnsureAlphaChannel());
    }
    // The engine for the image and the one for its alpha channel (background 0).
    const auto progress = [this](void* Sender, int32_t Percent) { Progress(Sender, Percent); };
    const TIEPixelFormat format = fImage->PixelFormat();
    std::function<bool(TIEBitmap&)> turnImage, turnAlpha;
    if (!Antialias || (format != ie24RGB && format != ie1g)) {
        turnImage = [&](TIEBitmap& B) {
            return IERotateAnyFormat(B, Background, this, progress, Angle);
        };
        turnAlpha = [&](TIEBitmap& B) { return IERotateAnyFormat(B, 0, nullptr, {}, Angle); };
    } else if ((AntialiasMode == 1 || AntialiasMode == 2) && !IEIsMultipleOf90(Angle) &&
               format == ie24RGB) {
        turnImage = [&](TIEBitmap& B) {
            return IERotateAntialias24(B, Background, AntialiasMode, this, progress, Angle);
        };
        turnAlpha = [&](TIEBitmap& B) { return IERotateAntialias8(B, 0, AntialiasMode, Angle); };
    } else {
        turnImage = [&](TIEBitmap& B) {
            return IERotateShear24(B, Antialias, this, progress, IETColor2RGB(Background), Angle);
        };
        // The 1-bit image turns by the nearest engine, and its alpha channel with it.
        turnAlpha = [&](TIEBitmap& B) {
            return format == ie1g ? IERotate8Nearest(B, 0, Angle)
                                  : IERotateShear8(B, Antialias, 0, this, progress, Angle);
        };
    }
    // The alpha channel turns first: when its copy or its turn cannot be had, the image is left
    // as it is.
    const bool alphaTurned = !alpha || (!alpha->IsEmpty() && turnAlpha(*alpha));
    if (alphaTurned && turnImage(*fImage) && alpha)
        fImage->AttachAlphaChannel(std::move(alpha));
    // An alpha channel that did not turn with the image (an engine that failed half-way) no
    // longer fits it.
    if (fImage->HasAlphaChannel() && (fImage->EnsureAlphaChannel()->Width() != fImage->Width() ||
                                      fImage->EnsureAlphaChannel()->Height() != fImage->Height()))
        fImage->RemoveAlphaChannel(false, 0);
    UpdateTarget();
    DoFinishWork();
}

} // namespace imaging
