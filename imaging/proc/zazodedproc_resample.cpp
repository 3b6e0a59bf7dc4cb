#include "imaging/core/zazodedproc_routines_resamplebitmap.h"
#include "imaging/proc/zazodedproc.h"

#include <cstdlib>
#include <limits>

namespace imaging {

bool TZazodEdProc::AllocateResampled(TIEBitmap& Dest, int32_t NewWidth, int32_t NewHeight) {
    if (!PrepareImage({}))
        return false;
    const int64_t width = fImage->Width(), height = fImage->Height();
    if (width == 0 || height == 0 || (NewWidth < 0 && NewHeight < 0))
        return false;
    // In 64 bits: the aspect products of large sides do not overflow.
    int64_t w = NewWidth == -1  ? NewHeight * width / height
                : NewWidth == 0 ? width
                                : std::llabs(NewWidth);
    w = std::max<int64_t>(w, 1);
    int64_t h = NewHeight == -1  ? w * height / width
                : NewHeight == 0 ? height
                                 : std::llabs(NewHeight);
    h = std::max<int64_t>(h, 1);
    constexpr int64_t most = std::numeric_limits<int32_t>::max();
    if (w > most || h > most)
        return false;
    return Dest.Allocate(int32_t(w), int32_t(h), fImage->PixelFormat());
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
        TakeResampled(aside);
    DoFinishWork();
}

void TZazodEdProc::TakeResampled(TIEBitmap& Resized) {
    // A wrapped platform bitmap takes the pixels by copy; any other image takes the storage.
    if (fImage->Location() == ieTBitmap)
        fImage->Assign(&Resized);
    else
        Resized.TransferImageTo(fImage);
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
    TakeResampled(resized);
    UpdateTarget();
    // Once, when the image shows the result: the resampling itself ends no work of its own.
    DoFinishWork();
}

} // namespace imaging
