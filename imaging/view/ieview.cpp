/*
 * Holds what the view controls share: frame look, background colour, resolutions and a table of
 * listeners. Both frame setters end in ApplyFrame, which turns the two stored settings into Qt's
 * frame style and width. The notifying methods all pass through CallListeners, which is written so
 * that callbacks may change the listener table while it runs.
 */
#include "imaging/view/ieview.h"

#include <QEnterEvent>
#include <QFrame>

#include <vector>

namespace imaging {

// ApplyFrame has to run here: the setters return early on an unchanged value, so the default
// border would otherwise never reach Qt.
TIEView::TIEView(QWidget* Parent)
    : QAbstractScrollArea(Parent), fBackground(platform::clBtnFace), fResolutionX(IEDefaultDPIX),
      fResolutionY(IEDefaultDPIY) {
    ApplyFrame();
}

// When a derived destructor has already announced, the table is empty and this second call reaches
// nobody.
TIEView::~TIEView() {
    AnnounceDestruction();
}

void TIEView::AnnounceDestruction() {
    CallListeners(ielViewDestroying);
    fListeners.clear();
}

void TIEView::SetBorderStyle(TBorderStyle Value) {
    if (Value == fBorderStyle)
        return;
    fBorderStyle = Value;
    ApplyFrame();
}

void TIEView::SetCtl3D(bool Value) {
    if (Value == fCtl3D)
        return;
    fCtl3D = Value;
    ApplyFrame();
}

void TIEView::ApplyFrame() {
    if (fBorderStyle == bsNone) {
        setFrameStyle(QFrame::NoFrame);
        return;
    }
    setFrameStyle(fCtl3D ? QFrame::Panel | QFrame::Sunken : QFrame::Box | QFrame::Plain);
    setLineWidth(fCtl3D ? 2 : 1);
}

void TIEView::SetBackground(platform::TColor Color) {
    fBackground = Color;
}

void TIEView::SetResolutionX(int32_t Value) {
    if (Value != 0)
        fResolutionX = Value;
}

void TIEView::SetResolutionY(int32_t Value) {
    if (Value != 0)
        fResolutionY = Value;
}

void TIEView::SetResolution(int32_t X, int32_t Y) {
    SetResolutionX(X);
    SetResolutionY(Y);
}

void TIEView::Update() {
    viewport()->update();
}

void TIEView::NotifyListeners() {
    CallListeners(ielBitmapChanged);
}

void TIEView::NotifyImageLeaving() {
    CallListeners(ielImageLeaving);
}

// Handles count up and are not reused after a removal, so a stale handle cannot remove a later
// listener. The map sorts by handle, which gives the calling order.
int32_t TIEView::AddListener(TIEViewListener Callback) {
    const int32_t handle = fNextListener++;
    fListeners.emplace(handle, std::move(Callback));
    return handle;
}

void TIEView::RemoveListener(int32_t Handle) {
    fListeners.erase(Handle);
}

void TIEView::CallListeners(int32_t Event) {
    // Handles first: a listener may remove itself (or another) while it is called.
    std::vector<int32_t> handles;
    for (const auto& [handle, callback] : fListeners)
        handles.push_back(handle);
    for (int32_t handle : handles) {
        // Looked up again because an earlier callback may have erased this entry. A listener added
        // during the loop is not among the handles and first hears the next event.
        const auto it = fListeners.find(handle);
        if (it == fListeners.end())
            continue;
        // The copy keeps the function object alive while it runs, even if it erases its own entry.
        const TIEViewListener callback = it->second;
        callback(this, Event);
    }
}

void TIEView::enterEvent(QEnterEvent* Event) {
    QAbstractScrollArea::enterEvent(Event);
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TIEView::leaveEvent(QEvent* Event) {
    QAbstractScrollArea::leaveEvent(Event);
    if (OnMouseLeave)
        OnMouseLeave(this);
}

} // namespace imaging
