/*
 * Chooses between the caller's bitmap and a converted copy. The two work-image helpers return a
 * reference either to Source or to the image Holder now owns, so Holder must outlive the
 * reference. On the reading side, an image decoded apart reaches its target through HandOver and
 * IEAssignReadImage, which itself borrows the RGB helper for formats a platform bitmap cannot
 * hold.
 */
#include "imaging/codecs/iecodecwork.h"

#include "imaging/codecs/iefiltstep.h"
#include "imaging/core/zazodedproc_routines_bilevel.h"

namespace imaging {

TIEBitmap& IEBilevelWorkImage(TIEBitmap& Source, std::unique_ptr<TIEBitmap>& Holder) {
    if (Source.PixelFormat() == ie1g)
        return Source;
    TIERGBPixel dark{}, light{};
    Holder = IEMakeBilevelFromTwoColors(Source, dark, light);
    if (!Holder) {
        Holder = std::make_unique<TIEBitmap>(Source.Width(), Source.Height(), ie1g);
        Holder->ConvertCopyFrom(&Source);
    }
    return *Holder;
}

TIEBitmap& IERGBWorkImage(TIEBitmap& Source, std::unique_ptr<TIEBitmap>& Holder) {
    if (Source.PixelFormat() == ie24RGB)
        return Source;
    Holder = std::make_unique<TIEBitmap>();
    Holder->Assign(&Source);
    Holder->ChangePixelFormat(ie24RGB);
    return *Holder;
}

void IEAssignReadImage(TIEBitmap& Image, TIEBitmap& Target, TIEProgressRecord& Progress) {
    std::unique_ptr<TIEBitmap> converted;
    TIEBitmap& source =
        Target.Location() == ieTBitmap && !TIEBitmap::TBitmapHolds(Image.PixelFormat())
            ? IERGBWorkImage(Image, converted)
            : Image;
    Target.Assign(&source);
    // A target that did not take the image is recognised only by its differing size; an empty
    // image passes unchecked.
    if (!source.IsEmpty() &&
        (Target.Width() != source.Width() || Target.Height() != source.Height()))
        IESetAbort(Progress);
}

TIEReadImage::TIEReadImage(TIEBitmap& Target, TIEPixelFormat Format) : fTarget(Target) {
    if (Target.Location() == ieTBitmap && Format == ie16g)
        fApart = std::make_unique<TIEBitmap>();
}

void TIEReadImage::HandOver(TIEProgressRecord& Progress) {
    if (fApart)
        IEAssignReadImage(*fApart, fTarget, Progress);
}

} // namespace imaging
