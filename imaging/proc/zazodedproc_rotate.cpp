#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/zazodedproc_routines_geometry.h"
#include "imaging/core/zazodedproc_routines_rotate.h"
#include "imaging/proc/zazodedproc.h"

#include <cstdio>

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
    const auto progress = [this](void* Sender, int32_t Percent) { Progress(Sender, Percent); };
    const TIEPixelFormat format = fImage->PixelFormat();
    bool turned = false, alphaTurned = false;
    if (!Antialias || (format != ie24RGB && format != ie1g)) {
        turned = IERotateAnyFormat(*fImage, Background, this, progress, Angle);
        alphaTurned = alpha && IERotateAnyFormat(*alpha, 0, nullptr, {}, Angle);
    } else if ((AntialiasMode == 1 || AntialiasMode == 2) && !IEIsMultipleOf90(Angle) &&
               format == ie24RGB) {
        turned = IERotateAntialias24(*fImage, Background, AntialiasMode, this, progress, Angle);
        alphaTurned = alpha && IERotateAntialias8(*alpha, 0, AntialiasMode, Angle);
    } else {
        turned =
            IERotateShear24(*fImage, Antialias, this, progress, IETColor2RGB(Background), Angle);
        // The 1-bit image turns by the nearest engine, and its alpha channel with it.
        alphaTurned =
            alpha && (format == ie1g ? IERotate8Nearest(*alpha, 0, Angle)
                                     : IERotateShear8(*alpha, Antialias, 0, this, progress, Angle));
    }
    if (turned && alphaTurned && alpha->Width() == fImage->Width() &&
        alpha->Height() == fImage->Height())
        fImage->AttachAlphaChannel(std::move(alpha));
    UpdateTarget();
    DoFinishWork();
}

} // namespace imaging
