#include "imaging/core/zazodedproc_routines_resamplebitmap.h"
#include "imaging/proc/zazodedproc.h"

namespace imaging {

bool TZazodEdProc::AllocateResampled(TIEBitmap& Dest, int32_t NewWidth, int32_t NewHeight) {
    return PrepareImage({}) && IEAllocateResampled(*fImage, Dest, NewWidth, NewHeight);
}

void TZazodEdProc::ResampleTo(TIEBitmap& Dest, int32_t NewWidth, int32_t NewHeight,
                              TResampleFilter Filter) {
    // Into the image itself, which is the source: resampled aside, then taken over.
    TIEBitmap aside;
    TIEBitmap& target = &Dest == fImage ? aside : Dest;
    if (!AllocateResampled(target, NewWidth, NewHeight))
        return;
    ResampleAllocated(target, Filter);
    if (&target == &aside)
        IEAdoptResampled(*fImage, aside);
    DoFinishWork();
}

void TZazodEdProc::ResampleAllocated(TIEBitmap& Dest, TResampleFilter Filter) {
    // The routine's own 100 (the area filters send one) is left to DoFinishWork, which follows.
    IEResampleBitmap(*fImage, Dest, Filter, this, [this](void* Sender, int32_t Percent) {
        if (Percent < 100)
            Progress(Sender, Percent);
    });
}

void TZazodEdProc::Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter Filter) {
    // The copy is made before the snapshot: a size that cannot be had changes nothing.
    TIEBitmap resized;
    if (!AllocateResampled(resized, NewWidth, NewHeight))
        return;
    if (AutoUndo)
        SaveUndoCaptioned("Resample " + std::to_string(NewWidth) + "," + std::to_string(NewHeight),
                          ieuImage);
    ResampleAllocated(resized, Filter);
    IEAdoptResampled(*fImage, resized);
    UpdateTarget();
    // Once, when the image shows the result: the resampling itself ends no work of its own.
    DoFinishWork();
}

} // namespace imaging
