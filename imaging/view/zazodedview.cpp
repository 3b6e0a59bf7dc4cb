/*
 * Shows an image and its layers in a scrolling, zooming widget. Update is the hub: it brings
 * layers, fit zoom, mask, scroll bars and coordinate tables in line with the image, marks the back
 * buffer dirty and asks for a repaint. Painting then composes the layers into the back buffer if
 * it is dirty and copies it to the window, by way of a 32-bit copy when something is drawn on top.
 * A transition frame or the window canvas's surface takes the place of that picture until the next
 * effective Update. fUpdateLock and fSetup hold Update back, while fPaintLock holds back only the
 * composition. Worker jobs reach the view through posted messages, handled in event().
 */
#include "imaging/view/zazodedview.h"

#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iegdiplus.h"
#include "imaging/core/iehintbox.h"
#include "imaging/io/zazodedio.h"
#include "imaging/proc/zazodedproc.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <bit>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/gui/Bitmap.h"
#include "platform/gui/Cursors.h"
#include "platform/gui/Graphic.h"
#include "platform/gui/Guard.h"
#include "platform/gui/Keys.h"

namespace imaging {

namespace {

// Qt shapes of the view's cursor ids; ids without an entry show a cross.
struct TViewCursor {
    int32_t Id;
    Qt::CursorShape Shape;
};
constexpr TViewCursor kViewCursors[] = {
    {crIEHand, Qt::OpenHandCursor}, {crIEMoveDiag1, Qt::SizeFDiagCursor},
    {crIEMoveY, Qt::SizeVerCursor}, {crIEMoveDiag2, Qt::SizeBDiagCursor},
    {crIEMoveX, Qt::SizeHorCursor}, {crIEMove, Qt::SizeAllCursor},
};

// Carries a message number as the event type, counted from QEvent::User; event() subtracts the
// same base to get the number back. WParam holds the percent of a progress message.
class TViewMessage : public QEvent {
public:
    TViewMessage(int32_t Message, int32_t WParam)
        : QEvent(Type(QEvent::User + Message)), WParam(WParam) {}
    int32_t WParam;
};

// The keys a window keeps for itself (focus and dialog keys) unless the focused control asks
// for them.
bool IsSpecialKey(int32_t Code) {
    // The range test takes in the four arrows, whose codes follow one another as left, up, right,
    // down.
    return Code == platform::VK_TAB || Code == platform::VK_RETURN || Code == platform::VK_ESCAPE ||
           (Code >= platform::VK_LEFT && Code <= platform::VK_DOWN);
}

} // namespace

// Draws on the view's window surface, made ready from the shown picture at the first drawing
// after an Update; every drawing asks for a repaint.
class TZazodEdView::TWindowCanvas final : public platform::TCanvas {
public:
    explicit TWindowCanvas(TZazodEdView& View) : fView(View) {}
    // Gives the surface as it stands; only AcquireSurface makes it ready first.
    const QImage* SourceImage() const override { return &fView.fWindowSurface; }

protected:
    QImage* AcquireSurface() override { return fView.WindowSurface(); }
    void Changed() override { fView.viewport()->update(); }

private:
    TZazodEdView& fView;
};

// Posting hands the event to Qt's queue, which deletes it after delivery, so it must come from
// new. The call returns at once and may be made from a worker thread as long as the view is alive.
void IEPostViewMessage(TZazodEdView* View, int32_t Message, int32_t WParam) {
    QCoreApplication::postEvent(View, new TViewMessage(Message, WParam));
}

void IELoadViewCursors() {
    // The cross goes to the whole range first and the table then overwrites its own ids; the other
    // way round, listed ids inside the range would end up as crosses.
    for (int32_t id = 1778; id <= 1814; ++id)
        platform::SetCursorById(id, QCursor(Qt::CrossCursor));
    for (const TViewCursor& c : kViewCursors)
        platform::SetCursorById(c.Id, QCursor(c.Shape));
}

void IEZazodEdViewUnitInit() {
    // Without a primary screen the two screen resolutions keep the values they had.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        IEScreenDPIX = int32_t(screen->logicalDotsPerInchX());
        IEScreenDPIY = int32_t(screen->logicalDotsPerInchY());
    }
    IEDefaultDPIX = 300;
    IEDefaultDPIY = 300;
    IEGridMinZoom = 400;
}

void IEZazodEdViewUnitFinal() {}

// ---- construction ----

TZazodEdView::TZazodEdView(QWidget* Parent) : TIEView(Parent) {
    // Holds back any Update that the calls below set off while members are still being built.
    // EndUpdateLock at the end of the constructor runs the first real one.
    ++fUpdateLock;
    fLegacyOwned = std::make_unique<platform::TBitmap>();
    fLegacyOwned->SetPixelFormat(platform::pf24bit);
    IEGDIPlusLoad();
    fBaseImage = std::make_unique<TIEBitmap>();
    // The image wraps the platform bitmap and does not replace it, so fLegacyOwned must outlive
    // fBaseImage; the destructor resets them in that order.
    fBaseImage->EncapsulateTBitmap(fLegacyOwned.get(), true);
    // fImage is a plain pointer that owns nothing: it points to the base image here, and to a
    // layer's or a caller's bitmap after SetExternalBitmap.
    fImage = fBaseImage.get();
    // Layer 0 stands for the image itself, so it is locked and shows no box.
    auto layer0 = std::make_unique<TIELayer>(this, true, fImage);
    layer0->BoxVisible = false;
    layer0->Locked = true;
    fLayers.push_back(std::move(layer0));
    fMask = std::make_unique<TIEMask>();
    fMask->AllocateBits(fImage->Width(), fImage->Height(), 1);
    IELoadViewCursors();
    fBackTBitmap = std::make_unique<platform::TBitmap>();
    fBackTBitmap->SetPixelFormat(platform::pf24bit);
    fBackBuffer = std::make_unique<TIEBitmap>();
    // The buffer wraps fBackTBitmap, and PaintBackBufferRect reads the composed pixels through
    // that bitmap. The 10 by 10 size lasts until the first paint fits it to the draw area.
    fBackBuffer->EncapsulateTBitmap(fBackTBitmap.get(), true);
    fBackBuffer->Allocate(10, 10, ie24RGB);

    // Qt no longer clears the viewport before a paint, so paintEvent has to cover the region it is
    // given.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Guarded keeps what a scroll handler raises from travelling on through Qt's signal code.
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            platform::Guarded([this](int Action) { OnScrollAction(SB_HORZ, Action); }));
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            platform::Guarded([this](int Action) { OnScrollAction(SB_VERT, Action); }));
    connect(horizontalScrollBar(), &QScrollBar::sliderReleased, this, platform::Guarded([this] {
                DoScroll(SB_HORZ, 4, horizontalScrollBar()->sliderPosition());
            }));
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, platform::Guarded([this] {
                DoScroll(SB_VERT, 4, verticalScrollBar()->sliderPosition());
            }));
    fOutlineTimer.setInterval(210);
    connect(&fOutlineTimer, &QTimer::timeout, this, platform::Guarded([this] { OutlineTick(); }));
    ApplyCursor(fUserCursor);
    resize(105, 105);
    EndUpdateLock();
}

TZazodEdView::~TZazodEdView() {
    // The timer and the transition end first, so that neither calls into a view that is half taken
    // apart.
    fOutlineTimer.stop();
    fTransition.reset();
    // The components go first: the I/O component waits for its jobs, which write into the
    // images; so do the components of others attached to the view.
    fIO.reset();
    AnnounceDestruction();
    fProc.reset();
    if (fNavigator)
        SetNavigator(nullptr);
    // Wrappers go before what they wrap: the back buffer before its platform bitmap and, below,
    // the layers before the base image and that before fLegacyOwned.
    fBackBuffer.reset();
    fBackTBitmap.reset();
    fMask.reset();
    fLayers.clear();
    fSelectionStack.clear();
    fWallPaper.reset();
    fBaseImage.reset();
    fLegacyOwned.reset();
    IEGDIPlusUnload();
}

// ---- transitions ----

TIETransitionEffects* TZazodEdView::GetTransitionEffects() {
    // Made at the first request. The handler getters below answer null without making it, while
    // setting a handler does make it.
    if (!fTransition)
        fTransition = std::make_unique<TIETransitionEffects>(this);
    return fTransition.get();
}

TIETransitionNotifyEvent TZazodEdView::GetOnTransitionStop() const {
    return fTransition ? fTransition->OnTransitionStop : nullptr;
}

void TZazodEdView::SetOnTransitionStop(TIETransitionNotifyEvent Value) {
    GetTransitionEffects()->OnTransitionStop = std::move(Value);
}

TIETransitionStepEvent TZazodEdView::GetOnTransitionStep() const {
    return fTransition ? fTransition->OnTransitionStep : nullptr;
}

void TZazodEdView::SetOnTransitionStep(TIETransitionStepEvent Value) {
    GetTransitionEffects()->OnTransitionStep = std::move(Value);
}

void TZazodEdView::StopTransitionAndUpdate() {
    if (fTransition)
        fTransition->Stop();
    Update();
}

void TZazodEdView::ShowTransitionFrame(platform::TBitmap& Frame) {
    // paintEvent prefers the window canvas's surface to a frame, so the surface has to step back
    // or the frame would not be seen.
    fWindowSurfaceShown = false;
    // Into the view's own buffer, kept between frames: the player reuses and then shrinks
    // its frame.
    const QImage image = Frame.Image();
    if (fTransitionFrame.size() != image.size() || fTransitionFrame.format() != image.format())
        fTransitionFrame = QImage(image.size(), image.format());
    // The two images may pad their rows differently, so rows are copied one by one and only as far
    // as the shorter row reaches.
    const size_t bytes = size_t(std::min(image.bytesPerLine(), fTransitionFrame.bytesPerLine()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(fTransitionFrame.scanLine(y), image.constScanLine(y), bytes);
    viewport()->update();
}

// ---- image ----

void TZazodEdView::SetLegacyBitmap(bool Value) {
    if (Value == fLegacy)
        return;
    // Announced while the image still has its old storage; NotifyListeners follows once it has
    // been moved.
    NotifyImageLeaving();
    fLegacy = Value;
    if (!Value)
        fImage->ChangeLocation(ieFile);
    else
        fImage->ChangeLocation(ieTBitmap);
    NotifyListeners();
    Update();
}

void TZazodEdView::SetExternalBitmap(TIEBitmap* Bitmap) {
    if (!CurrentLayer())
        return;
    NotifyImageLeaving();
    TIELayer* layer = CurrentLayer();
    if (!Bitmap) {
        // The view and its attached components take the layer's new bitmap, so that nothing
        // goes on writing into the caller's.
        layer->TakeOwnEmptyBitmap();
        fImage = layer->Bitmap();
    } else {
        // fImage then points straight at the caller's bitmap, which has to stay alive for as long
        // as the view shows it.
        layer->ShareBitmap(Bitmap);
        fImage = Bitmap;
    }
    NotifyListeners();
    Update();
}

platform::TBitmap* TZazodEdView::GetLegacyBitmap() {
    // Both must hold: legacy mode can be on while the shown image is kept elsewhere, and then
    // there is no platform bitmap to give.
    return fLegacy && fImage->Location() == ieTBitmap ? fImage->GetVclBitmap() : nullptr;
}

TIEBitmap* TZazodEdView::GetAlphaBitmap() {
    // Makes the channel if there is none; HasAlphaBitmap asks without making one.
    return fImage->EnsureAlphaChannel();
}

bool TZazodEdView::HasAlphaBitmap() {
    return fImage->HasAlphaChannel();
}

void TZazodEdView::DiscardAlpha(bool Merge) {
    // Without a channel nothing is announced. With one, the removal is not followed by an Update
    // here, so redrawing is up to the caller.
    if (!fImage->HasAlphaChannel())
        return;
    NotifyImageLeaving();
    fImage->RemoveAlphaChannel(Merge, Background());
}

bool TZazodEdView::IsEmptyImage() {
    // Both sides must be below 2: the 1 by 1 image that ResetToBlank leaves is empty, an image of
    // 1 by 50 is not.
    return fImage->Width() < 2 && fImage->Height() < 2;
}

double TZazodEdView::BackgroundPixelValue() const {
    // The colour's number, red in the low byte, in the form Fill takes: pure blue, 0xFF0000, gives
    // 16711680.
    return double(platform::ColorToRGB(Background()));
}

void TZazodEdView::FillWithBackground() {
    fImage->Fill(BackgroundPixelValue());
    // Nothing is merged, because the fill has just given the pixels the background colour.
    fImage->RemoveAlphaChannel(false, Background());
    Update();
}

void TZazodEdView::ResetToBlank() {
    NotifyImageLeaving();
    if (fTransition)
        fTransition->Stop();
    // The image object itself is kept and only shrunk, so pointers to it stay valid.
    fImage->ChangeWidth(1);
    fImage->ChangeHeight(1);
    FillWithBackground();
}

void TZazodEdView::Assign(TZazodEdView* Source) {
    NotifyImageLeaving();
    // A null source clears the picture but keeps its size, and OnImageChange is not fired by this
    // path.
    if (!Source) {
        FillWithBackground();
        return;
    }
    fImage->Assign(Source->GetImageBitmap());
    // The base method is called directly: the view's own SetBackground would add an Update and a
    // change notice of its own before the copy is finished.
    TIEView::SetBackground(Source->Background());
    SetResolution(Source->ResolutionX(), Source->ResolutionY());
    Update();
    NotifyImageChanged();
}

void TZazodEdView::Assign(platform::TBitmap* Source) {
    NotifyImageLeaving();
    if (!Source) {
        FillWithBackground();
        return;
    }
    fImage->CopyFromTBitmap(Source);
    // One-bit and 24-bit images stay as copied; other formats are converted to 24 bits.
    if (fImage->PixelFormat() != ie1g && fImage->PixelFormat() != ie24RGB)
        fImage->ChangePixelFormat(ie24RGB);
    Update();
    NotifyImageChanged();
}

void TZazodEdView::SetBackground(platform::TColor Color) {
    TIEView::SetBackground(Color);
    Update();
    NotifyImageChanged();
}

void TZazodEdView::SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
    setGeometry(Left, Top, Width, Height);
    // While fSetup is above 0 the image takes on the size of the widget; the Update inside
    // FillWithBackground then returns at once.
    if (fSetup > 0) {
        fImage->Allocate(Width, Height, ie24RGB);
        FillWithBackground();
    }
}

// ---- components ----

TZazodEdIO* TZazodEdView::GetAttachedIO() {
    // Made at the first request and given the handlers stored so far. SetOnProgress and
    // SetOnFinishWork pass later ones on, so it does not matter whether handler or component comes
    // first.
    if (!fIO) {
        fIO = std::make_unique<TZazodEdIO>();
        fIO->SetAttachedZazodEd(this);
        fIO->OnProgress = fOnProgress;
        fIO->OnFinishWork = fOnFinishWork;
    }
    return fIO.get();
}

TZazodEdProc* TZazodEdView::GetAttachedProc() {
    if (!fProc) {
        fProc = std::make_unique<TZazodEdProc>(this);
        fProc->SetAttachedZazodEd(this);
        fProc->OnProgress = fOnProgress;
        fProc->OnFinishWork = fOnFinishWork;
        fProc->OnSaveUndo = fOnSaveUndo;
    }
    return fProc.get();
}

void TZazodEdView::SetOnSaveUndo(TSaveUndoEvent Value) {
    // Kept in the view as well, so that a processing component made later still gets it.
    fOnSaveUndo = std::move(Value);
    if (fProc)
        fProc->OnSaveUndo = fOnSaveUndo;
}

void TZazodEdView::SetOnProgress(std::function<void(void* Sender, int32_t Percent)> Value) {
    fOnProgress = std::move(Value);
    if (fIO)
        fIO->OnProgress = fOnProgress;
    if (fProc)
        fProc->OnProgress = fOnProgress;
}

void TZazodEdView::SetOnFinishWork(std::function<void(void* Sender)> Value) {
    fOnFinishWork = std::move(Value);
    if (fIO)
        fIO->OnFinishWork = fOnFinishWork;
    if (fProc)
        fProc->OnFinishWork = fOnFinishWork;
}

// ---- locks and refresh ----

int32_t TZazodEdView::EndPaintLock() {
    // Never falls below 0, so one call too many does not spoil the next lock; it merely updates
    // once more.
    fPaintLock = std::max(0, fPaintLock - 1);
    if (fPaintLock == 0)
        Update();
    return fPaintLock;
}

void TZazodEdView::EndUpdateLock() {
    // Updates asked for under the lock were dropped, not queued. The single Update at the release
    // of the last lock makes up for them.
    fUpdateLock = std::max(0, fUpdateLock - 1);
    if (fUpdateLock == 0)
        Update();
}

void TZazodEdView::NotifyImageChanged() {
    if (OnImageChange)
        OnImageChange(this);
}

void TZazodEdView::FireViewChange(int32_t Change) {
    if (OnViewChange)
        OnViewChange(this, Change);
    RefreshNavigatorRect();
}

bool TZazodEdView::HasParentWindow() const {
    // A top-level view has no parent, so it counts only once Qt has created its window. Until then
    // the draw area is reported as 50 by 50, which keeps size calculations above zero.
    return parentWidget() != nullptr || testAttribute(Qt::WA_WState_Created);
}

int32_t TZazodEdView::GetDrawAreaWidth() const {
    return HasParentWindow() ? viewport()->width() : 50;
}

int32_t TZazodEdView::GetDrawAreaHeight() const {
    return HasParentWindow() ? viewport()->height() : 50;
}

void TZazodEdView::MarkDirty() {
    // The two flags do different work: the first makes the next paint compose the buffer again,
    // the second makes it cover the whole draw area. InvalidateArea sets only the first.
    fBackDirty = true;
    fFullRepaint = true;
}

void TZazodEdView::Update() {
    // Under a lock nothing at all: what the window canvas drew and a transition frame stay.
    if (fUpdateLock > 0 || fSetup > 0)
        return;
    fTransitionFrame = QImage();
    fWindowSurfaceShown = false;
    // Restores the earlier value instead of false, because Update can call itself and the outer
    // run must still count as running. resizeEvent reads the flag, so a resize that the scroll
    // bars cause does not start another Update.
    struct Guard {
        bool& Flag;
        bool Saved;
        explicit Guard(bool& F) : Flag(F), Saved(F) { Flag = true; }
        ~Guard() { Flag = Saved; }
    } inUpdate(fInUpdate);
    for (auto& layer : fLayers)
        layer->CachedMaskAlpha.reset();
    SyncLayers();
    if ((fAutoFit || fAutoStretch || fAutoShrink) && fImageWidth > 0 && fImageHeight > 0)
        AutoZoom();
    if (fImageWidth != fLastWidth || fImageHeight != fLastHeight) {
        fLastWidth = fImageWidth;
        fLastHeight = fImageHeight;
        if (fMask->Width != fImageWidth || fMask->Height != fImageHeight) {
            // With a selection the mask is resized to carry it over to the new size; without one a
            // fresh mask is enough.
            if (fSelected) {
                fMask->Resize(fImageWidth, fImageHeight);
                fMask->SyncFull();
                fMask->SyncRect();
            } else {
                fMask->AllocateBits(fImageWidth, fImageHeight, 1);
            }
        }
        if (fImage->HasAlphaChannel()) {
            TIEBitmap* alpha = fImage->EnsureAlphaChannel();
            // An alpha channel of another size no longer matches the pixels, so it is allocated
            // anew and filled with 255, fully opaque.
            if (alpha->Width() != fImage->Width() || alpha->Height() != fImage->Height()) {
                alpha->Allocate(fImage->Width(), fImage->Height(), ie8g);
                alpha->Fill(255);
            }
        }
    }
    if (HasParentWindow()) {
        const int32_t drawWidth = GetDrawAreaWidth(), drawHeight = GetDrawAreaHeight();
        int32_t maxX = 0, maxY = 0;
        GetMaxViewOrigin(maxX, maxY);
        // A smaller image or zoom can leave the origin past the end: at 500 with a maximum of 300
        // it moves to 300, and listeners are told.
        if (fX.View > maxX || fY.View > maxY) {
            fX.View = std::min(fX.View, maxX);
            fY.View = std::min(fY.View, maxY);
            FireViewChange(0);
        }
        LayoutScrollBars();
        // Showing or hiding a scroll bar changes the draw area, so the work is done once more for
        // the new size. fUpdateRecursion stops it at one repeat, since bars that come and go by
        // turns would otherwise never settle. The inner run has finished the job, hence the
        // return.
        if ((drawWidth != GetDrawAreaWidth() || drawHeight != GetDrawAreaHeight()) &&
            !fUpdateRecursion) {
            fUpdateRecursion = true;
            Update();
            fUpdateRecursion = false;
            return;
        }
    }
    UpdateExtents();
    UpdateVisibleArea();
    RebuildCoordTables();
    MarkDirty();
    if (HasParentWindow())
        Invalidate();
    RefreshNavigatorRect();
}

void TZazodEdView::Paint() {
    // Asks for a repaint without marking the buffer dirty: the composed picture is reused and only
    // what lies on top is drawn again.
    if (HasParentWindow())
        viewport()->update();
}

void TZazodEdView::InvalidateArea(const platform::TRect& R) {
    // Only the rectangle is repainted, but the dirty mark covers the whole buffer, so the next
    // paint composes it in full.
    fBackDirty = true;
    viewport()->update(QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top));
}

platform::TCanvas& TZazodEdView::GetCanvas() {
    if (!fWindowCanvas)
        fWindowCanvas = std::make_unique<TWindowCanvas>(*this);
    return *fWindowCanvas;
}

QImage* TZazodEdView::WindowSurface() {
    // At least one pixel each way, because a QImage of size 0 is null and cannot be painted on.
    const QSize area(std::max(GetDrawAreaWidth(), 1), std::max(GetDrawAreaHeight(), 1));
    // A ready surface of the right size is returned untouched, so that successive drawings add up.
    // After a size change it is built anew and earlier drawings are gone.
    if (fWindowSurfaceShown && fWindowSurface.size() == area)
        return &fWindowSurface;
    if (fWindowSurface.size() != area)
        fWindowSurface = QImage(area, QImage::Format_RGB32);
    fWindowSurface.fill(platform::ToQColor(Background()));
    {
        // The block ends the painter before the surface is handed out, as an image takes only one
        // painter at a time.
        QPainter painter(&fWindowSurface);
        if (!fTransitionFrame.isNull())
            painter.drawImage(0, 0, fTransitionFrame);
        else
            PaintRegion(painter, QRegion(0, 0, area.width(), area.height()));
    }
    // The frame is now part of the surface and can go. From here on paintEvent shows the surface
    // until an Update clears the flag.
    fTransitionFrame = QImage();
    fWindowSurfaceShown = true;
    return &fWindowSurface;
}

// ---- painting ----

namespace {

#if defined(__x86_64__)
// Four pixels a step where the processor shuffles bytes (SSSE3): sixteen bytes are read at a
// pixel, of which the first twelve are the four pixels; the read stays inside the row while six
// pixels are left. Answers the pixels done.
[[gnu::target("ssse3")]] int32_t Expand24To32Shuffled(const uint8_t* From, uint32_t* To,
                                                      int32_t Count) {
    // An index of -1 makes the shuffle write a zero byte; the OR with opaque then sets that byte
    // to 255.
    const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(int32_t(0xFF000000u));
    int32_t x = 0;
    // With Count 10 the loop runs at x = 0 and x = 4, reading up to byte 28 of 30, and answers 8;
    // the caller's loop does the last two pixels.
    for (; x + 6 <= Count; x += 4) {
        const __m128i bytes =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(From + size_t(x) * 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(To + x),
                         _mm_or_si128(_mm_shuffle_epi8(bytes, order), opaque));
    }
    return x;
}
#endif

// The 24-bit rows B, G, R into 32-bit pixels 0xFFRRGGBB: what drawing an opaque 24-bit image
// unscaled onto a 32-bit one comes to. Each pixel is read as four bytes (little-endian), the
// last one of a row alone: its fourth byte may lie past the row.
void Expand24To32(const uint8_t* From, uint32_t* To, int32_t Count) {
    int32_t x = 0;
#if defined(__x86_64__)
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    if (shuffles)
        x = Expand24To32Shuffled(From, To, Count);
#endif
    for (; x + 1 < Count; ++x) {
        uint32_t v;
        std::memcpy(&v, From + size_t(x) * 3, 4);
        // The fourth byte read is the blue of the next pixel, and the OR covers it with 255: bytes
        // 10 20 30 40 (hex) read as 0x40302010 become 0xFF302010.
        To[x] = v | 0xFF000000u;
    }
    if (x < Count)
        To[x] = 0xFF000000u | uint32_t(From[size_t(x) * 3 + 2]) << 16 |
                uint32_t(From[size_t(x) * 3 + 1]) << 8 | From[size_t(x) * 3];
}

} // namespace

// Where the painter draws straight into a 32-bit image (a raster backing store or an image)
// with no more than a shift and plain opaque drawing, the back buffer's rectangle is expanded
// into it row by row: the same pixels drawImage gives, without its fetch-convert-store passes.
// False where that does not hold.
bool TZazodEdView::BlitToRasterImage(QPainter& Painter, const QImage& Image, const QRect& Source) {
    QPaintEngine* engine = Painter.paintEngine();
    if (std::endian::native != std::endian::little || !engine ||
        engine->type() != QPaintEngine::Raster || Image.format() != QImage::Format_BGR888)
        return false;
    auto* target = dynamic_cast<QImage*>(engine->paintDevice());
    if (!target ||
        (target->format() != QImage::Format_RGB32 && target->format() != QImage::Format_ARGB32 &&
         target->format() != QImage::Format_ARGB32_Premultiplied))
        return false;
    const QTransform& transform = Painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate || Painter.opacity() != 1.0 ||
        (Painter.compositionMode() != QPainter::CompositionMode_SourceOver &&
         Painter.compositionMode() != QPainter::CompositionMode_Source))
        return false;
    // Only whole-pixel shifts can be copied straight: a shift of 10.5 rounds to 11, differs from
    // the original and is left to drawImage.
    const QPoint shift(qRound(transform.dx()), qRound(transform.dy()));
    if (QPointF(shift) != QPointF(transform.dx(), transform.dy()))
        return false;
    // From here on the region is in the target's coordinates. Cutting it to the target's rectangle
    // is what keeps the raw row writes below inside the image.
    QRegion region = QRegion(Source.translated(shift)) & target->rect();
    if (!engine->systemClip().isEmpty())
        region &= engine->systemClip();
    // The painter's clip is in its own coordinates, so it gets the same shift before it is
    // applied.
    if (Painter.hasClipping())
        region &= Painter.clipRegion().translated(shift);
    for (const QRect& r : region) {
        for (int32_t y = r.top(); y <= r.bottom(); ++y) {
            // Taking the shift off leads back to the source pixel: with a shift of (20, 5), target
            // pixel (25, 9) reads row 4 from byte 15.
            const uint8_t* from =
                Image.constScanLine(y - shift.y()) + size_t(r.left() - shift.x()) * 3;
            auto* to = reinterpret_cast<uint32_t*>(target->scanLine(y)) + r.left();
            Expand24To32(from, to, r.width());
        }
    }
    return true;
}

void TZazodEdView::paintEvent(QPaintEvent* Event) {
    platform::Guarded([this, Event] {
        QPainter painter(viewport());
        // The order decides what is seen: the window canvas's surface first, then a transition
        // frame, and the composed layers only when neither is there.
        if (fWindowSurfaceShown) {
            // The window canvas's painter ends first, so that everything drawn is in the image.
            if (const QImage* surface = fWindowCanvas->DirectSurface())
                painter.drawImage(0, 0, *surface);
            return;
        }
        if (!fTransitionFrame.isNull()) {
            painter.drawImage(0, 0, fTransitionFrame);
            return;
        }
        PaintRegion(painter, fFullRepaint ? QRegion(viewport()->rect()) : Event->region());
    })();
}

void TZazodEdView::PaintTo(QPainter& Painter, const QRect& Rect) {
    PaintRegion(Painter, QRegion(Rect));
}

void TZazodEdView::PaintRegion(QPainter& Painter, const QRegion& Region) {
    const int32_t drawWidth = GetDrawAreaWidth(), drawHeight = GetDrawAreaHeight();
    if (!HasParentWindow() || drawWidth <= 0 || drawHeight <= 0)
        return;
    // Cursors set before the view had a parent are applied once more at the first paint with one.
    if (!fCursorApplied && parentWidget()) {
        ApplyCursor(fUserCursor);
        fCursorApplied = true;
    }
    const QRect area(0, 0, drawWidth, drawHeight);
    QRegion region = fFullRepaint ? QRegion(area) : Region & area;
    if (region.isEmpty())
        region = area;
    // Cleared before anything is drawn, so that a full repaint asked for by a handler during this
    // paint is kept for the next one.
    fFullRepaint = false;
    const bool decorated = (fPolygon.Visible && ShowSelection) || OnDrawCanvas || OnPaint ||
                           fDrawVersion || (!fHintText.empty() && EnableInteractionHints) ||
                           HasOverlay();
    // What the back buffer's composition, OnDrawCanvas, the outline and OnPaint raise ends
    // their part of this paint and goes no further: a paint handler is called again at every
    // repaint, so a message here would come back with each one.
    const auto swallowing = [](auto&& Steps) {
        try {
            Steps();
        } catch (...) {
        }
    };
    // With nothing to draw on top, the buffer goes straight to the painter and the 32-bit copy is
    // saved.
    if (!decorated) {
        swallowing([&] {
            for (const QRect& rect : region)
                PaintBackBufferRect(Painter, rect);
        });
        return;
    }
    // Decorations go onto a 32-bit copy of the region, which then goes to the window.
    if (fScreen.width() != drawWidth || fScreen.height() != drawHeight)
        fScreen = QImage(drawWidth, drawHeight, QImage::Format_RGB32);
    swallowing([&] {
        // This painter must end before the canvas below opens on the same image.
        QPainter screen(&fScreen);
        for (const QRect& rect : region)
            PaintBackBufferRect(screen, rect);
    });
    {
        platform::TCanvas canvas(&fScreen);
        const QRect bounds = (Region.isEmpty() ? QRegion(area) : region).boundingRect();
        // QRect's right and bottom are the last pixels inside while TRect's lie one past them,
        // hence the +1: left 10 and width 5 give right 14, so 15.
        canvas.IntersectClipRect(
            platform::TRect{bounds.left(), bounds.top(), bounds.right() + 1, bounds.bottom() + 1});
        // Has its own guard, so the version text and the hint are still drawn when a paint handler
        // raises.
        swallowing([&] { PaintEventsAndOutline(canvas); });
        PaintVersionAndHint(canvas);
    }
    for (const QRect& rect : region)
        Painter.drawImage(rect.topLeft(), fScreen, rect);
}

void TZazodEdView::PaintBackBufferRect(QPainter& Painter, const QRect& Rect) {
    const int32_t drawWidth = GetDrawAreaWidth(), drawHeight = GetDrawAreaHeight();
    // Under a paint lock the buffer is neither resized nor composed, and its last picture is shown
    // again.
    if (fPaintLock == 0) {
        if (fBackBuffer->Width() != drawWidth || fBackBuffer->Height() != drawHeight) {
            if (!fBackBuffer->Allocate(drawWidth, drawHeight, ie24RGB)) {
                // No room for a buffer of the draw area: nothing is shown, the buffer goes
                // on wrapping its platform bitmap, and the next paint tries again.
                fBackBuffer->EncapsulateTBitmap(fBackTBitmap.get(), true);
                return;
            }
            fBackBuffer->Fill(BackgroundPixelValue());
            fBackDirty = true;
        }
        if (fBackDirty) {
            // The whole buffer: a partial composition would leave the rest stale.
            RenderLayers(fBackBuffer.get(), true, true,
                         platform::TRect{0, 0, drawWidth, drawHeight});
            ++fComposeCount;
            if (OnDrawBackBuffer)
                OnDrawBackBuffer(this);
            // Cleared last: if composing or the handler raises, the mark stays and the next paint
            // composes again.
            fBackDirty = false;
        }
    }
    const QImage image = fBackTBitmap->Image();
    // Under a paint lock the buffer can be smaller than the draw area, so only the part it really
    // has is copied.
    const QRect source = Rect & image.rect();
    if (!BlitToRasterImage(Painter, image, source))
        Painter.drawImage(source.topLeft(), image, source);
}

void TZazodEdView::PaintEventsAndOutline(platform::TCanvas& Canvas) {
    // The paint lock silences this handler only. The outline, rubber line and overlay follow on
    // top of what it drew, and OnPaint comes last.
    if (fPaintLock == 0 && OnDrawCanvas)
        OnDrawCanvas(this, Canvas, platform::TRect{0, 0, fScreen.width(), fScreen.height()});
    if (fDrag != dragMoveAsPolygon)
        DrawOutline(Canvas);
    DrawRubberLine(Canvas);
    PaintOverlay(Canvas);
    if (OnPaint)
        OnPaint(this);
}

void TZazodEdView::PaintVersionAndHint(platform::TCanvas& Canvas) {
    if (fDrawVersion)
        DrawVersionText(Canvas);
    if (!fHintText.empty() && EnableInteractionHints) {
        int32_t x = fHintX, y = fHintY;
        IEDrawAlphaHintBox(Canvas, x, y, fHintText, fHintTemplate);
    }
}

// ---- events ----

bool TZazodEdView::event(QEvent* Event) {
    if (Event->type() == QEvent::KeyPress && OnSpecialKey) {
        auto* key = static_cast<QKeyEvent*>(Event);
        const int32_t code = platform::VirtualKeyFromQt(key->key());
        bool handled = false;
        if (IsSpecialKey(code))
            OnSpecialKey(this, code, IEShiftState(key->modifiers()), handled);
        if (handled) {
            // keyPressEvent ends by ignoring the event, so accept has to follow it or the claimed
            // key would still go on to the parent. Returning here also skips the base class, which
            // would use Tab to move the focus.
            keyPressEvent(key);
            key->accept();
            return true;
        }
    }
    const int type = int(Event->type()) - int(QEvent::User);
    // Only the three message numbers are handled here. They are expected to come from
    // IEPostViewMessage, as the progress branch casts the event to TViewMessage.
    if (type != IEM_UPDATE && type != IEM_PROGRESS && type != IEM_FINISHWORK)
        return TIEView::event(Event);
    // A worker job's message: no caller of the job is here to take what a handler raises, so
    // it stops at this edge.
    platform::Guarded([this, type, Event] {
        if (type == IEM_UPDATE)
            Update();
        else if (type == IEM_PROGRESS && fOnProgress)
            fOnProgress(this, static_cast<TViewMessage*>(Event)->WParam);
        else if (type == IEM_FINISHWORK && fOnFinishWork)
            fOnFinishWork(this);
    })();
    return true;
}

void TZazodEdView::resizeEvent(QResizeEvent* Event) {
    TIEView::resizeEvent(Event);
    // A resize that Update itself caused is left alone, as Update compares the draw area before
    // and after and repeats its work if needed.
    if (!fInUpdate) {
        if (fTransition)
            fTransition->Stop();
        Update();
    }
}

void TZazodEdView::focusInEvent(QFocusEvent* Event) {
    TIEView::focusInEvent(Event);
    Invalidate();
}

void TZazodEdView::focusOutEvent(QFocusEvent* Event) {
    TIEView::focusOutEvent(Event);
    Invalidate();
}

// The view only watches Shift for its cursor: every key goes on to the parent window (a dialog's
// Escape and Return, a window's own key handling), save those OnSpecialKey claimed in event().
void TZazodEdView::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Shift && MultiSelect) {
        if (fCurrentCursor == crIECross)
            SetTempCursor(crIECrossPlus);
        else if (fCurrentCursor == crIECross2)
            SetTempCursor(crIECross2Plus);
    }
    Event->ignore();
}

void TZazodEdView::keyReleaseEvent(QKeyEvent* Event) {
    // Looks at the modifiers and not at the key released: letting go of another key while Shift is
    // held keeps the plus cursor.
    if (!(Event->modifiers() & Qt::ShiftModifier))
        RestoreCursor();
    Event->ignore();
}

// ---- cursors ----

void TZazodEdView::ApplyCursor(int32_t Id) {
    // Changes only the cursor shown. SetCursor also stores the id as the user's choice, which is
    // what RestoreCursor returns to after a SetTempCursor.
    fCurrentCursor = Id;
    viewport()->setCursor(platform::CursorById(Id));
}

void TZazodEdView::SetCursor(int32_t Id) {
    fUserCursor = Id;
    ApplyCursor(Id);
}

void TZazodEdView::SetTempCursor(int32_t Id) {
    if (parentWidget() && Id != fCurrentCursor)
        ApplyCursor(Id);
}

void TZazodEdView::RestoreCursor() {
    if (fCurrentCursor != fUserCursor)
        ApplyCursor(fUserCursor);
}

void TZazodEdView::SetInteractionHint(const std::string& Text, int32_t X,
                                      const std::string& Template, int32_t Y) {
    // An empty text removes the hint, since painting skips it then. A plain repaint is enough
    // because the hint lies on top of the composed picture.
    fHintText = Text;
    fHintTemplate = Template;
    fHintX = X;
    fHintY = Y;
    Paint();
}

} // namespace imaging
