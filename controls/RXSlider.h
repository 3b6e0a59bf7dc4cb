#pragma once

// The value slider: a ruler drawn from a bitmap, a thumb drawn from a second bitmap, an
// integer range with an increment, tick points, keys, dragging and ruler clicks that repeat.

#include "controls/CustomControl.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Cursors.h"
#include "platform/gui/Rect.h"
#include "platform/gui/Timer.h"
#include "platform/rtl/Set.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace controls {

enum TSliderOrientation : uint8_t { soHorizontal, soVertical };
enum TSliderOption : uint8_t { soShowFocus, soShowPoints, soSmooth, soRulerOpaque, soThumbOpaque };
using TSliderOptions = platform::Set<TSliderOption>;
enum TBevelCut : uint8_t { bvNone, bvLowered, bvRaised, bvSpace };
// The slider's images by index.
enum TSliderImage : uint8_t { siHThumb, siHRuler, siVThumb, siVRuler };

// Draws the built-in picture of an image index into bitmap.
void LoadBuiltInSliderImage(TSliderImage index, platform::TBitmap& bitmap);

class TRxCustomSlider;
using TNotifyEvent = std::function<void(QObject* sender)>;

class TRxCustomSlider : public TCustomControl {
    Q_OBJECT
public:
    explicit TRxCustomSlider(QWidget* parent = nullptr);
    ~TRxCustomSlider() override;

    TBevelCut BevelStyle() const { return fBevelStyle; }
    void SetBevelStyle(TBevelCut value);
    // The four images; a user image replaces the built-in one, nullptr puts it back.
    const platform::TBitmap& Image(TSliderImage index) const { return *fImages[index]; }
    void SetImage(TSliderImage index, const platform::TBitmap* bitmap);
    bool IsUserImage(TSliderImage index) const { return fUserImages.Contains(index); }
    int32_t Increment() const { return fIncrement; }
    // Raises "Value must be between 1 and MaxValue - MinValue" outside that range, except
    // while setting up.
    void SetIncrement(int32_t value);
    int32_t MinValue() const { return fMinValue; }
    void SetMinValue(int32_t value);
    int32_t MaxValue() const { return fMaxValue; }
    void SetMaxValue(int32_t value);
    int NumThumbStates() const { return fNumThumbStates; }
    void SetNumThumbStates(int value); // 1 or 2
    TSliderOrientation Orientation() const { return fOrientation; }
    void SetOrientation(TSliderOrientation value);
    int32_t EdgeSize() const { return fEdgeSize; }
    void SetEdgeSize(int32_t value);
    TSliderOptions Options() const { return fOptions; }
    void SetOptions(TSliderOptions value);
    int32_t Value() const { return fValue; }
    void SetValue(int32_t value);

    // Draws the tick points on canvas (for an OnDrawPoints handler, which gets the canvas of
    // the paint under way through PaintCanvas()).
    void DrawPoints(TCanvas& canvas, int32_t step, int normalHeight, int extremeHeight);
    TCanvas* PaintCanvas() const { return fPaintCanvas; }

    // After every change of Value, also by code.
    TNotifyEvent OnChange;
    // At the end of a user interaction (thumb or ruler released, a key step).
    TNotifyEvent OnChanged;
    // Replaces the built-in tick points.
    TNotifyEvent OnDrawPoints;

    // Geometry as laid out: the thumb, the ruler bitmap's place, where tick points start.
    const platform::TRect& ThumbRect() const;
    platform::TPoint RulerOrigin() const;
    const platform::TBitmap& RulerBitmap() const;
    const platform::TRect& PointsRect() const;
    // The thumb's travel in pixels.
    int RulerLength() const;

    int ValueToPixel(int32_t value) const;
    int32_t PixelToValue(int pixel) const;

protected:
    virtual bool CanMoveThumb() const { return true; }
    virtual platform::TRect GetSliderRect() const;
    virtual int32_t ThumbValue() const { return fValue; }
    virtual void AdjustLayout() { UpdateLayout(); }
    virtual void RangeChanged() {}
    virtual void ThumbMouseDown(Qt::MouseButton button, int x, int y);
    virtual void ThumbMouseMove(int x, int y);
    virtual void ThumbMouseUp(Qt::MouseButton button);
    virtual void DoChange();
    virtual void DoChanged();

    void Loaded() override;
    void Paint(TCanvas& canvas) override;
    void EraseBackground(TCanvas&) override {} // Paint covers the whole client area

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum TStepCode : uint8_t { scNone = 0, scMin = 1, scMax = 2, scUp = 3, scDown = 4 };

    const platform::TBitmap& ThumbImage() const;
    const platform::TBitmap& RulerImage() const;
    platform::TSize ThumbSize() const;
    int TravelStart() const;
    void BuildRuler(const platform::TRect& sliderRect);
    void UpdateLayout();
    // Qt tells a hidden widget of its new size only when it shows: the layout follows the
    // size whenever geometry is asked for.
    void SyncLayout() const;
    void ApplyRange(int32_t minValue, int32_t maxValue);
    void StepValue(TStepCode code);
    int SnapThumbPosition(int pixel) const;
    // Puts the thumb at pixel, snapped; answers where it went.
    int PlaceThumb(int pixel);
    // Puts the dragged thumb at pixel and takes the value from where it went.
    void MoveThumbTo(int pixel);
    void InvalidateThumb();
    void DrawThumb(TCanvas& canvas, platform::TPoint origin);
    void PaintTickMarks(TCanvas& canvas, int32_t step, int normalHeight, int extremeHeight);
    TStepCode HitTestRuler(int x, int y) const;
    void AutoRepeatStep();
    void StopAutoRepeat();
    void UpdateFocused(bool focused);
    void ReloadBuiltInImage(TSliderImage index);

    platform::Set<TSliderImage> fUserImages;
    std::array<std::unique_ptr<platform::TBitmap>, 4> fImages;
    int32_t fEdgeSize = 2;
    std::unique_ptr<platform::TBitmap> fRuler;
    platform::TPoint fRulerOrigin;
    platform::TRect fThumbRect;
    bool fThumbDown = false;
    int fNumThumbStates = 2;
    platform::TRect fPointsRect;
    TSliderOrientation fOrientation = soHorizontal;
    TSliderOptions fOptions{soShowFocus, soShowPoints, soSmooth};
    TBevelCut fBevelStyle = bvNone;
    static constexpr int kBevelWidth = 1;
    int32_t fMinValue = 0;
    int32_t fMaxValue = 100;
    int32_t fIncrement = 10;
    int32_t fValue = 0;
    int fGrabOffset = 0;
    bool fFocused = false;
    bool fSliding = false;
    bool fRulerClick = false;
    platform::TPoint fMousePoint;
    TStepCode fStartHit = scNone;
    platform::TTimer* fRepeatTimer; // owned as a Qt child
    TCanvas* fPaintCanvas = nullptr;
    bool fConstructing = true;
    QSize fLayoutSize;
};

// The slider as the windows place it; it only makes the properties public.
class TRxSlider : public TRxCustomSlider {
    Q_OBJECT
public:
    using TRxCustomSlider::TRxCustomSlider;
};

} // namespace controls
