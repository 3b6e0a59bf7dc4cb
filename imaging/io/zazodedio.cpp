#include "imaging/io/zazodedio.h"

#include "engine/FFDecode.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/zazodedproc_routines.h"
#include "imaging/io/ieacquisition.h"
#include "imaging/io/zazodedio_documents.h"
#include "imaging/io/zazodedio_threads.h"
#include "imaging/view/ieview.h"
#include "imaging/view/zazodedview.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Guard.h"
#include "platform/gui/Image.h"
#include "platform/sys/GuiThread.h"

#include <QObject>

#include <limits>

namespace imaging {

namespace {

constexpr platform::TColor kWhite = 0xFFFFFF;

} // namespace

TZazodEdIO::TZazodEdIO() : fThreads(std::make_unique<TIEIOThreads>()) {
    SetOwnBitmap(std::make_unique<TIEBitmap>());
    fParams = std::make_unique<TIOParamsVals>(this);
    fOpenDocuments = std::make_unique<TIEOpenDocuments>();
    fTWainParams = std::make_unique<TIETWainParams>(this);
    ProgressProc = [this](void* Sender, int32_t Percent) { DoProgress(Sender, Percent); };
}

TZazodEdIO::~TZazodEdIO() {
    WaitThreads(false);
    try {
        CloseMediaFile();
        CloseAVIFile();
        ClosePSFile();
        ClosePDFFile();
    } catch (...) { // a stream that fails while finishing: the documents are dropped
    }
    DetachView();
    DetachImage();
}

// ---- attachment ----

void TZazodEdIO::SetOwnBitmap(std::unique_ptr<TIEBitmap> Bitmap) {
    fOwnedBitmap = std::move(Bitmap);
    fIEBitmap = fOwnedBitmap.get();
}

void TZazodEdIO::FinishJobsOnImage() {
    // Queued jobs work on the current image: a load hands its result over to it, a save reads
    // it, and a view's jobs reach the view. They end before the component moves to another
    // image, as the caller may free this one as soon as the setter returns. Without jobs it
    // returns at once: waiting would serve other workers' calls into the GUI here, in the
    // middle of whatever the caller is doing.
    if (ThreadCount() > 0)
        WaitThreads(false);
}

void TZazodEdIO::DetachView() {
    if (!fAttachedView)
        return;
    if (fViewListener >= 0)
        fAttachedView->RemoveListener(fViewListener);
    fViewListener = -1;
    fAttachedView = nullptr;
}

void TZazodEdIO::DetachImage() {
    QObject::disconnect(fImageDestroyed);
    fAttachedImage = nullptr;
}

void TZazodEdIO::SetAttachedZazodEd(TIEView* View) {
    FinishJobsOnImage();
    DetachView();
    if (!View) {
        fBitmap = nullptr;
        SetOwnBitmap(std::make_unique<TIEBitmap>());
        return;
    }
    fBitmap = View->GetLegacyBitmap();
    if (TIEBitmap* image = View->GetImageBitmap()) {
        fOwnedBitmap.reset();
        fIEBitmap = image;
        fBitmap = nullptr;
    } else {
        SetOwnBitmap(std::make_unique<TIEBitmap>());
        if (fBitmap)
            fIEBitmap->EncapsulateTBitmap(fBitmap, true);
    }
    DetachImage();
    fAttachedView = View;
    fViewListener =
        View->AddListener([this](TIEView*, int32_t Event) { AttachedViewChange(Event); });
}

void TZazodEdIO::AttachedViewChange(int32_t Event) {
    if (!fAttachedView)
        return;
    if (Event == ielImageLeaving) {
        // The jobs end on the image before the view frees it or moves the component off it; a
        // job's own work on the view cannot wait for the job.
        if (fJobViewWork == 0)
            FinishJobsOnImage();
        return;
    }
    if (Event == ielViewDestroying) {
        // The jobs end before the view's images go.
        FinishJobsOnImage();
        // The view's image or legacy bitmap goes with it: the component keeps an own empty image
        // instead of a reference into the view.
        fAttachedView = nullptr;
        fViewListener = -1;
        fBitmap = nullptr;
        SetOwnBitmap(std::make_unique<TIEBitmap>());
        return;
    }
    // A queued job works on the component meanwhile: only the image it hands over follows the
    // view; its Params stay the job's.
    const bool jobs = ThreadCount() > 0;
    platform::TBitmap* legacy = fAttachedView->GetLegacyBitmap();
    if (fBitmap != legacy)
        fBitmap = legacy;
    if (fOwnedBitmap) {
        // A legacy bitmap the view no longer offers is let go of, as the view may free it.
        if (!jobs && (fBitmap || fIEBitmap->EncapsulatedTBitmap()))
            fIEBitmap->EncapsulateTBitmap(fBitmap, true);
    } else if (TIEBitmap* image = fAttachedView->GetImageBitmap()) {
        SetWorkImage(image);
        if (fBitmap)
            fBitmap = nullptr;
    }
    if (jobs)
        return;
    fParams->SetDpiX(fAttachedView->ResolutionX());
    fParams->SetDpiY(fAttachedView->ResolutionY());
}

void TZazodEdIO::SetAttachedTImage(platform::TImage* Image) {
    FinishJobsOnImage();
    TIEView* view = fAttachedView;
    DetachView();
    DetachImage();
    if (!Image) {
        // The image is emptied. A view's image stays with the view, which shows it so; the
        // component no longer hears of the view's end and goes on with an own empty image.
        fBitmap = nullptr;
        if (fIEBitmap)
            fIEBitmap->FreeImage(true);
        if (view) {
            view->Update();
            view->NotifyImageChanged();
            SetOwnBitmap(std::make_unique<TIEBitmap>());
        }
        return;
    }
    fBitmap = &Image->Picture();
    if (!fOwnedBitmap)
        SetOwnBitmap(std::make_unique<TIEBitmap>());
    fIEBitmap->EncapsulateTBitmap(fBitmap, true);
    fAttachedImage = Image;
    // The control's picture goes with it: back to an own empty image.
    fImageDestroyed = QObject::connect(Image, &QObject::destroyed, platform::Guarded([this] {
                                           fAttachedImage = nullptr;
                                           fBitmap = nullptr;
                                           SetOwnBitmap(std::make_unique<TIEBitmap>());
                                       }));
}

void TZazodEdIO::SetAttachedIEBitmap(TIEBitmap* Bitmap) {
    // Nil while a view or image control is attached changes nothing: the attachment keeps its
    // listener, so the component still hears of the view's end. Nor does the own image handed
    // back, which may wrap the attachment's platform bitmap.
    if ((!Bitmap && (fAttachedView || fAttachedImage)) || (Bitmap && Bitmap == fOwnedBitmap.get()))
        return;
    FinishJobsOnImage();
    DetachView();
    ReplaceIEBitmap(Bitmap);
    if (Bitmap)
        DetachImage();
}

void TZazodEdIO::ReplaceIEBitmap(TIEBitmap* Bitmap) {
    // The own image handed back stays as it is: freeing it would leave Bitmap dangling.
    if (Bitmap && Bitmap == fOwnedBitmap.get())
        return;
    FinishJobsOnImage();
    fBitmap = nullptr;
    fOwnedBitmap.reset();
    fIEBitmap = Bitmap;
}

platform::TBitmap* TZazodEdIO::GetBitmap() {
    if (fIEBitmap && fIEBitmap->Location() == ieTBitmap)
        return fIEBitmap->GetVclBitmap();
    return fBitmap;
}

platform::TColor TZazodEdIO::Background() const {
    if (!fAttachedView)
        return fBackground;
    // The view's setting is read on the GUI thread, also from a job's worker.
    platform::TColor colour = 0;
    platform::CallInGuiThread([&] { colour = fAttachedView->Background(); });
    return colour;
}

void TZazodEdIO::SetBackground(platform::TColor Value) {
    if (!fAttachedView)
        fBackground = Value;
}

void TZazodEdIO::SetDefaultDitherMethod(uint8_t Method) {
    fDefaultDitherMethod = Method;
    if (fIEBitmap)
        fIEBitmap->MonoReduction = Method;
}

// ---- the steps jobs share ----

bool TZazodEdIO::PrepareBitmap(std::initializer_list<TIEPixelFormat> Formats) {
    if (!fIEBitmap)
        return false;
    if (fBitmap)
        fIEBitmap->EncapsulateTBitmap(fBitmap, false);
    if (Formats.size() == 0)
        return true;
    for (TIEPixelFormat format : Formats)
        if (fIEBitmap->PixelFormat() == format)
            return true;
    return false;
}

TIEProgressRecord TZazodEdIO::NewProgress(bool WithEvent) {
    TIEProgressRecord progress;
    progress.Aborting = &Aborting;
    if (WithEvent) {
        progress.OnProgress = [this](void* Sender, int32_t Percent) {
            CheckAbort();
            if (ProgressProc)
                ProgressProc(Sender, Percent);
        };
        progress.Sender = this;
    }
    return progress;
}

void TZazodEdIO::Update() {
    if (fBitmap && fIEBitmap)
        fIEBitmap->RemoveAlphaChannel(false, kWhite);
    if (CurrentJob()) {
        // The loaded image goes to the shared one before the view hears of it.
        HandOverJobImage();
        PostViewMessage(IEM_UPDATE, 0);
        WithView([](TIEView& View) { View.NotifyImageChanged(); });
        return;
    }
    if (fAttachedView) {
        fAttachedView->Update();
        fAttachedView->NotifyImageChanged();
    } else if (fAttachedImage) {
        fAttachedImage->update();
    }
}

void TZazodEdIO::DoProgress(void* Sender, int32_t Percent) {
    if (OnProgress && !PostViewMessage(IEM_PROGRESS, Percent))
        OnProgress(Sender, Percent);
}

void TZazodEdIO::DoFinishWork() {
    if (ProgressProc)
        ProgressProc(this, 100);
    if (OnFinishWork && !PostViewMessage(IEM_FINISHWORK, 0))
        OnFinishWork(this);
}

void TZazodEdIO::SetViewResolutionX(int32_t Value) {
    WithView([Value](TIEView& View) { View.SetResolutionX(Value); });
}

void TZazodEdIO::SetViewResolutionY(int32_t Value) {
    WithView([Value](TIEView& View) { View.SetResolutionY(Value); });
}

void TZazodEdIO::SetViewDPI(int32_t DpiX, int32_t DpiY) {
    // The view must not redraw for a resolution change alone.
    WithView([DpiX, DpiY](TIEView& View) {
        View.BeginUpdateLock();
        View.SetResolution(DpiX, DpiY);
        View.EndUpdateLockNoRefresh();
    });
}

void TZazodEdIO::FixDefaultDPI() {
    if (fParams->DpiX() < 2)
        fParams->SetDpiX(IEDefaultDPIX);
    if (fParams->DpiY() < 2)
        fParams->SetDpiY(IEDefaultDPIY);
}

void TZazodEdIO::AdjustDPI() {
    TIOParamsVals& p = *fParams;
    const int32_t dpiX = p.DpiX(), dpiY = p.DpiY();
    if (!PrepareBitmap() || dpiX == dpiY || dpiX <= 0 || dpiY <= 0)
        return;
    if (fIEBitmap->Width() == 0 || fIEBitmap->Height() == 0)
        return;
    // The smaller side changes, computed in 64 bits; a side outside 1..2^31-1 changes nothing.
    int64_t w = p.Width, h = p.Height;
    int32_t newDpiX = dpiX, newDpiY = dpiY;
    if (h < w) {
        h = int64_t(double(h) / dpiY * dpiX);
        newDpiY = dpiX;
    } else {
        w = int64_t(double(w) / dpiX * dpiY);
        newDpiX = dpiY;
    }
    if (w < 1 || h < 1 || w > std::numeric_limits<int32_t>::max() ||
        h > std::numeric_limits<int32_t>::max())
        return;
    std::unique_ptr<TIEBitmap> alpha;
    if (fIEBitmap->HasAlphaChannel()) {
        alpha = std::make_unique<TIEBitmap>();
        alpha->Assign(fIEBitmap->EnsureAlphaChannel());
    }
    TIEBitmap resized;
    if (FilteredAdjustDPI) {
        if (!resized.Allocate(int32_t(w), int32_t(h), ie24RGB))
            return;
        fIEBitmap->ChangePixelFormat(ie24RGB);
        IEResampleFiltered(*fIEBitmap, resized, rfFastLinear, nullptr, nullptr);
    } else {
        if (!resized.Allocate(int32_t(w), int32_t(h), fIEBitmap->PixelFormat()))
            return;
        IEResampleNearest(*fIEBitmap, resized, nullptr, nullptr);
    }
    p.Width = int32_t(w);
    p.Height = int32_t(h);
    p.StoreDpi(newDpiX, newDpiY);
    fIEBitmap->Assign(&resized);
    if (alpha)
        IEResampleNearest(*alpha, *fIEBitmap->EnsureAlphaChannel(), nullptr, nullptr);
}

// ---- acquisition ----

void TZazodEdIO::ReceiveAcquiredBitmap(TIEBitmap& Bitmap, TIOParamsVals*& Params) {
    if (!PrepareBitmap())
        return;
    bool handled = false;
    DoAcquireBitmapEvent(Bitmap, handled);
    if (handled)
        return;
    Params = fParams.get();
    fIEBitmap->Assign(&Bitmap);
    if (AutoAdjustDPI)
        AdjustDPI();
    Update();
}

void TZazodEdIO::DoAcquireBitmapEvent(TIEBitmap& Bitmap, bool& Handled) {
    if (OnAcquireBitmap)
        OnAcquireBitmap(this, &Bitmap, Handled);
}

void TZazodEdIO::ClearSessionRecord() {
    AcquisitionRecord = nullptr;
}

namespace {
constexpr int32_t kDShowNewFrameMessage = 0x1F59, kDShowEventMessage = 0x1F5A;
}

TIEWia* TZazodEdIO::GetWIAParams() {
    if (!fWia) {
        fWia = std::make_unique<TIEWia>(this);
        fWia->OnProgress = [this](void*, int32_t Percent) { return WIAProgress(Percent); };
    }
    return fWia.get();
}

bool TZazodEdIO::WIAProgress(int32_t Percent) {
    if (ProgressProc)
        ProgressProc(this, Percent);
    return !CheckAbort();
}

TIEDirectShow* TZazodEdIO::GetDShowParams() {
    if (!fDShow)
        fDShow = std::make_unique<TIEDirectShow>();
    if (fAttachedView)
        fDShow->SetNotifyWindow(fAttachedView, kDShowNewFrameMessage, kDShowEventMessage);
    return fDShow.get();
}

void TZazodEdIO::SyncDShowNotifyWindow() {
    if (fAttachedView && fDShow && fDShow->NotifyWindow != fAttachedView)
        fDShow->SetNotifyWindow(fAttachedView, kDShowNewFrameMessage, kDShowEventMessage);
}

void TZazodEdIO::CloseMediaFile() {
    if (fMediaFile) {
        fMediaFile->Disconnect();
        fMediaFile.reset();
    }
}

void TZazodEdIO::RefuseJob(bool Finish) {
    Aborting = true;
    if (Finish)
        DoFinishWork();
}

} // namespace imaging
