#include "imaging/proc/zazodedproc.h"

#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/zazodedproc_routines_filter.h"
#include "imaging/view/ieview.h"
#include "imaging/view/zazodedview.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Guard.h"
#include "platform/gui/Image.h"
#include "platform/sys/Clipboard.h"

#include <QObject>

#include <array>
#include <initializer_list>
#include <optional>

namespace imaging {

namespace {

// The formats a format converts to first, in order, when an operation refuses it.
const std::array<std::initializer_list<TIEPixelFormat>, 11> kPreferenceRows = {{
    {},                                             // ieNoPixelFormat
    {ie8g, ie16g, ie32f, ie24RGB},                  // ie1g
    {ie24RGB, ieCMYK, ieRGB48, ieCIELab},           // ie8p
    {ie16g, ie32f, ie24RGB, ieCMYK, ieRGB48},       // ie8g
    {ie32f, ie8g, ieRGB48, ie24RGB, ieCMYK},        // ie16g
    {ieCMYK, ieCIELab, ieRGB48, ie8p, ie16g, ie8g}, // ie24RGB
    {ie16g, ie8g, ie24RGB, ieRGB48, ieCIELab},      // ie32f
    {ie24RGB, ieRGB48, ieCIELab, ie8g},             // ieCMYK
    {ie24RGB, ieCMYK, ieCIELab, ie16g},             // ieRGB48
    {ie24RGB, ieCMYK, ieRGB48, ie8g},               // ieCIELab
    {ie24RGB, ieCMYK, ieRGB48, ie8g},               // ie32RGB
}};

constexpr platform::TColor kWhite = 0xFFFFFF;

} // namespace

void IEProcStart() {
    IERawClipboardFormat = platform::RegisterClipboardFormatA("ZAZODED RAW FORMAT");
    IEBuildPredefinedFilters();
}

void IEProcStop() {
    IEFreePredefinedFilters();
}

// ---- construction and attachment ----

TZazodEdProc::TZazodEdProc(QObject* Owner)
    : AutoUndo(Owner != nullptr), fDialogParams(std::make_unique<TIPDialogParams>()) {
    TakeOwnImage();
}

TZazodEdProc::~TZazodEdProc() {
    RemoveViewListener();
    ForgetTImage();
}

void TZazodEdProc::TakeOwnImage() {
    fBitmap = nullptr;
    fOwnedImage = std::make_unique<TIEBitmap>();
    fImage = fOwnedImage.get();
}

void TZazodEdProc::RemoveViewListener() {
    if (fAttachedView && fViewListener >= 0)
        fAttachedView->RemoveListener(fViewListener);
    fViewListener = -1;
}

void TZazodEdProc::ForgetTImage() {
    QObject::disconnect(fImageDestroyed);
    fAttachedImage = nullptr;
}

void TZazodEdProc::SetAttachedZazodEd(TIEView* View) {
    RemoveViewListener();
    fAttachedView = View;
    if (!View) {
        TakeOwnImage();
        return;
    }
    if (TIEBitmap* image = View->GetImageBitmap()) {
        fOwnedImage.reset();
        fImage = image;
        fBitmap = nullptr;
    } else {
        TakeOwnImage();
        fBitmap = View->GetLegacyBitmap();
        if (fBitmap)
            fImage->EncapsulateTBitmap(fBitmap, true);
    }
    ForgetTImage();
    fViewListener = View->AddListener([this](TIEView*, int32_t Event) { ViewChanged(Event); });
}

void TZazodEdProc::ViewChanged(int32_t Event) {
    // The component runs no work of its own in the background: nothing to end before the view's
    // image leaves.
    if (!fAttachedView || Event == ielImageLeaving)
        return;
    if (Event == ielViewDestroying) {
        // The view's image or legacy bitmap goes with it: an own empty image rather than its
        // address.
        fAttachedView = nullptr;
        fViewListener = -1;
        TakeOwnImage();
        return;
    }
    fBitmap = fAttachedView->GetLegacyBitmap();
    if (fOwnedImage) {
        // A legacy bitmap the view no longer offers is let go of, as the view may free it.
        if (fBitmap || fImage->EncapsulatedTBitmap())
            fImage->EncapsulateTBitmap(fBitmap, true);
    } else if (TIEBitmap* image = fAttachedView->GetImageBitmap()) {
        fImage = image;
        fBitmap = nullptr;
    }
}

void TZazodEdProc::SetAttachedTImage(platform::TImage* Image) {
    RemoveViewListener();
    ForgetTImage();
    if (!Image) {
        fBitmap = nullptr;
        if (fImage)
            fImage->FreeImage(true);
        if (fAttachedView) {
            // The view shows its emptied image. Without its listener the component would not
            // hear of the view's end: it leaves the view for an own empty image.
            fAttachedView->Update();
            fAttachedView->NotifyImageChanged();
            fAttachedView = nullptr;
            TakeOwnImage();
        }
        return;
    }
    if (!fOwnedImage)
        TakeOwnImage();
    fBitmap = &Image->Picture();
    fImage->EncapsulateTBitmap(fBitmap, true);
    fAttachedImage = Image;
    fAttachedView = nullptr;
    // The control's picture goes with it: back to an own empty image.
    fImageDestroyed = QObject::connect(Image, &QObject::destroyed, platform::Guarded([this] {
                                           fAttachedImage = nullptr;
                                           TakeOwnImage();
                                       }));
}

void TZazodEdProc::SetAttachedBitmap(TIEBitmap* Bitmap) {
    // Nil while a view or a control is attached keeps the attachment and its listener, so a
    // later change of the view's image still reaches the component. So does the own image
    // handed back, which may wrap the attachment's platform bitmap.
    if ((!Bitmap && (fAttachedView || fAttachedImage)) || (Bitmap && Bitmap == fOwnedImage.get()))
        return;
    RemoveViewListener();
    SetIEBitmap(Bitmap);
    if (Bitmap) {
        fAttachedView = nullptr;
        ForgetTImage();
    }
}

void TZazodEdProc::SetIEBitmap(TIEBitmap* Bitmap) {
    // The own image handed back stays as it is: freeing it would leave Bitmap dangling.
    if (Bitmap && Bitmap == fOwnedImage.get())
        return;
    fBitmap = nullptr;
    fOwnedImage.reset();
    fImage = Bitmap;
}

platform::TColor TZazodEdProc::Background() const {
    return fAttachedView ? fAttachedView->Background() : fBackground;
}

void TZazodEdProc::SetBackground(platform::TColor Color) {
    if (fAttachedView)
        fAttachedView->SetBackground(Color);
    else
        fBackground = Color;
}

// ---- the frame of an operation ----

bool TZazodEdProc::PrepareImage(TIEPixelFormatSet Formats) {
    if (!fImage)
        return false;
    if (fBitmap)
        fImage->EncapsulateTBitmap(fBitmap, false);
    return CheckPixelFormat(Formats);
}

std::optional<TIEPixelFormat> TZazodEdProc::ConversionTarget(TIEPixelFormatSet Formats) const {
    if (!AutoConvertFormat)
        return std::nullopt;
    for (TIEPixelFormat to : kPreferenceRows[fImage->PixelFormat()])
        if (Formats.Contains(to))
            return to;
    for (int32_t to = ie32RGB; to >= ieNoPixelFormat; --to)
        if (Formats.Contains(TIEPixelFormat(to)))
            return TIEPixelFormat(to);
    return std::nullopt;
}

bool TZazodEdProc::CheckPixelFormat(TIEPixelFormatSet Formats) {
    if (Formats.IsEmpty() || Formats.Contains(fImage->PixelFormat()))
        return true;
    const std::optional<TIEPixelFormat> to = ConversionTarget(Formats);
    // A conversion the container refuses or cannot make leaves the operation undone.
    return to && fImage->ConvertPixelFormat(*to) && Formats.Contains(fImage->PixelFormat());
}

bool TZazodEdProc::GetSelectionArea(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2,
                                    TIEMask*& Mask, int32_t& PolyCount,
                                    const platform::TPoint*& PolyPoints) {
    X1 = 0;
    Y1 = 0;
    X2 = fImage ? fImage->Width() : 0;
    Y2 = fImage ? fImage->Height() : 0;
    Mask = nullptr;
    PolyCount = 0;
    PolyPoints = nullptr;
    auto* view = dynamic_cast<TZazodEdView*>(fAttachedView);
    if (!view)
        return false;
    Mask = &view->SelectionMask();
    if (!view->Selected())
        return false;
    if (!Mask->IsEmpty()) {
        // The mask's box is inclusive, the area's right and bottom exclusive.
        X1 = Mask->X1;
        Y1 = Mask->Y1;
        X2 = Mask->X2 + 1;
        Y2 = Mask->Y2 + 1;
    }
    const TIESelectionPolygon& polygon = view->SelectionPolygon();
    PolyCount = polygon.Count();
    PolyPoints = polygon.Points.data();
    return true;
}

bool TZazodEdProc::BeginSelectionWork(TIEPixelFormatSet Formats, int32_t& X1, int32_t& Y1,
                                      int32_t& X2, int32_t& Y2, const std::string& Caption,
                                      std::unique_ptr<TIEBitmap>& Work, TIEMask*& Mask) {
    Work.reset();
    if (!fImage)
        return false;
    if (fBitmap)
        fImage->EncapsulateTBitmap(fBitmap, false);
    // The snapshot shows the image before any conversion; an operation refused for its format
    // takes none, so it never pushes the last entry out.
    if (!Formats.IsEmpty() && !Formats.Contains(fImage->PixelFormat()) &&
        !ConversionTarget(Formats))
        return false;
    if (AutoUndo)
        SaveUndoCaptioned(Caption, ieuImage);
    if (!PrepareImage(Formats))
        return false;
    int32_t polyCount;
    const platform::TPoint* polyPoints;
    GetSelectionArea(X1, Y1, X2, Y2, Mask, polyCount, polyPoints);
    if (!Mask || Mask->IsEmpty())
        return true;
    Work = std::make_unique<TIEBitmap>(Mask->X2 - Mask->X1 + 1, Mask->Y2 - Mask->Y1 + 1,
                                       fImage->PixelFormat());
    if (Work->IsEmpty()) {
        // No storage for the selection's pixels: the operation cannot run.
        Work.reset();
        return false;
    }
    fImage->CopyPaletteTo(Work.get());
    fImage->CopyRectTo(Work.get(), Mask->X1, Mask->Y1, 0, 0, Work->Width(), Work->Height());
    X1 = 0;
    Y1 = 0;
    X2 = Work->Width();
    Y2 = Work->Height();
    return true;
}

void TZazodEdProc::EndSelectionWork(std::unique_ptr<TIEBitmap> Work, TIEMask* Mask) {
    if (Work && Mask) {
        Mask->CopyBitmap(*fImage, *Work, false, true, false);
        if (Work->HasAlphaChannel() && !Work->EnsureAlphaChannel()->Full) {
            TIEBitmap& alpha = *fImage->EnsureAlphaChannel();
            Mask->CopyBitmap(alpha, *Work->EnsureAlphaChannel(), false, true, false);
            alpha.Full = false;
        }
    }
    Work.reset();
    UpdateTarget();
}

void TZazodEdProc::UpdateTarget() {
    if (fBitmap && fImage)
        fImage->RemoveAlphaChannel(false, kWhite);
    if (fAttachedView) {
        fAttachedView->Update();
        fAttachedView->NotifyImageChanged();
    } else if (fAttachedImage) {
        fAttachedImage->update();
    }
}

void TZazodEdProc::Progress(void* Sender, int32_t Percent) {
    if (OnProgress)
        OnProgress(Sender, Percent);
}

void TZazodEdProc::DoFinishWork() {
    Progress(this, 100);
    if (OnFinishWork)
        OnFinishWork(this);
}

} // namespace imaging
