#pragma once

#include <QAbstractScrollArea>

#include <cstdint>
#include <functional>
#include <map>

#include "imaging/core/hyiedefs.h"
#include "platform/gui/Color.h"

namespace platform {
class TBitmap;
}

// The base of the library's view controls: a scroll area with a background colour, a
// horizontal and vertical resolution, mouse enter and leave events, and listeners told when the
// shown image changes or the view goes away. The image view derives from it; the I/O and
// processing components attach to it through the listeners. Everything runs on the GUI thread.
namespace imaging {

class TIEBitmap;

// The events a listener hears.
constexpr int32_t ielBitmapChanged = 0;
constexpr int32_t ielViewDestroying = 1;
// The view is about to free or replace its current image, or to make another one current.
constexpr int32_t ielImageLeaving = 2;

enum TBorderStyle : uint8_t { bsNone, bsSingle };

class TIEView : public QAbstractScrollArea {
public:
    // Called on the GUI thread with the view and the event; a listener may remove itself.
    using TIEViewListener = std::function<void(TIEView* View, int32_t Event)>;

    explicit TIEView(QWidget* Parent = nullptr);
    // Tells every listener ielViewDestroying, then forgets them.
    ~TIEView() override;

    // The frame: 2 pixels sunken for bsSingle with Ctl3D, 1 plain pixel without, none for
    // bsNone.
    TBorderStyle BorderStyle() const { return fBorderStyle; }
    void SetBorderStyle(TBorderStyle Value);
    bool Ctl3D() const { return fCtl3D; }
    void SetCtl3D(bool Value);

    platform::TColor Background() const { return fBackground; }
    virtual void SetBackground(platform::TColor Color);

    // The platform bitmap that holds the image, and the image itself; nil in this base.
    virtual platform::TBitmap* GetLegacyBitmap() { return nullptr; }
    virtual TIEBitmap* GetImageBitmap() { return nullptr; }

    int32_t ResolutionX() const { return fResolutionX; }
    int32_t ResolutionY() const { return fResolutionY; }
    // A zero value is ignored.
    virtual void SetResolutionX(int32_t Value);
    virtual void SetResolutionY(int32_t Value);
    virtual void SetResolution(int32_t X, int32_t Y);

    // Makes the view show its image anew; this base repaints its viewport.
    virtual void Update();
    // An update lock keeps Update from running (the I/O component sets resolutions inside
    // one); nothing in this base.
    virtual void BeginUpdateLock() {}
    virtual void EndUpdateLockNoRefresh() {}
    // The image changed (the components call it after changing the image); nothing here.
    virtual void NotifyImageChanged() {}
    // Calls every listener with ielBitmapChanged, in the order they were added.
    virtual void NotifyListeners();
    // Calls every listener with ielImageLeaving: a component working on the current image ends
    // that work before it returns. A derived view calls it before it frees, replaces or leaves
    // its current image, and reads its state afterwards (work that ends meanwhile may change it).
    void NotifyImageLeaving();

    // Adds a listener and answers its handle (0 and up).
    int32_t AddListener(TIEViewListener Callback);
    // Forgets a listener; a negative or unknown handle is ignored.
    void RemoveListener(int32_t Handle);

    std::function<void(TIEView* Sender)> OnMouseEnter;
    std::function<void(TIEView* Sender)> OnMouseLeave;

protected:
    // Tells every listener ielViewDestroying, then forgets them: a derived view calls it first
    // in its destructor, while its images still stand.
    void AnnounceDestruction();
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    void CallListeners(int32_t Event);
    void ApplyFrame();

    TBorderStyle fBorderStyle = bsSingle;
    bool fCtl3D = true;
    platform::TColor fBackground;
    int32_t fResolutionX;
    int32_t fResolutionY;
    std::map<int32_t, TIEViewListener> fListeners;
    int32_t fNextListener = 0;
};

} // namespace imaging
