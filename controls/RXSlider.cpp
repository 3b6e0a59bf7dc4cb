/*
 * Draws a slider and turns mouse, key and property input into an integer value between fMinValue
 * and fMaxValue. UpdateLayout turns the control's size into the ruler bitmap, the thumb rectangle
 * and the tick mark area, and painting and hit tests work from these. Key and ruler steps go
 * through StepValue to SetValue, which places the thumb by the value; a drag goes through
 * MoveThumbTo, which takes the value from the thumb's pixel. OnChange follows a change of value,
 * OnChanged the end of a user's action. Handlers may destroy the slider, so the event methods hold
 * a TDeletionGuard across such calls.
 */
#include "controls/RXSlider.h"

#include "controls/DeletionGuard.h"
#include "controls/RXConst.h"
#include "controls/RzCommon.h"
#include "controls/VCLUtils.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Round.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

namespace controls {

using platform::Round;
using platform::TBitmap;
using platform::TPoint;
using platform::TRect;
using platform::TSize;

namespace {

constexpr int kTravelInset = 6;    // the ruler and the thumb start this far in
constexpr int kRulerHitBand = 3;   // a ruler click may miss the ruler by this much across
constexpr int kRepeatPeriod = 400; // ms between the steps of a held ruler click

// Values are computed in 64 bits, since a range from INT32_MIN to INT32_MAX does not fit in 32,
// and are brought back here by limiting instead of wrapping round.
int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

TRxCustomSlider::TRxCustomSlider(QWidget* parent) : TCustomControl(parent) {
    // Qt does not clear the background for an opaque widget, so Paint has to cover the whole
    // client area itself: the bevel rings, then a fill of what they leave.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true); // the hand cursor over the thumb
    SetParentColor(true);
    resize(150, 40);
    fRuler = std::make_unique<TBitmap>();
    for (int i = 0; i < 4; ++i)
        ReloadBuiltInImage(static_cast<TSliderImage>(i));
    InstallRxCursors();
    fRepeatTimer = new platform::TTimer(this);
    fRepeatTimer->SetEnabled(false);
    fRepeatTimer->SetInterval(kRepeatPeriod);
    fRepeatTimer->OnTimer = [this](platform::TTimer&) { AutoRepeatStep(); };
    // Until here UpdateLayout and SyncLayout do nothing, because a layout needs the ruler bitmap
    // and the four images. The first layout therefore comes last.
    fConstructing = false;
    UpdateLayout();
}

// The handlers go first, so that nothing happening in the rest of the teardown can call out with a
// half-destroyed slider.
TRxCustomSlider::~TRxCustomSlider() {
    OnChange = nullptr;
    OnChanged = nullptr;
    OnDrawPoints = nullptr;
}

void TRxCustomSlider::ReloadBuiltInImage(TSliderImage index) {
    fImages[index] = std::make_unique<TBitmap>();
    LoadBuiltInSliderImage(index, *fImages[index]);
}

// ---- Geometry ----

const TBitmap& TRxCustomSlider::ThumbImage() const {
    return *fImages[fOrientation == soHorizontal ? siHThumb : siVThumb];
}

const TBitmap& TRxCustomSlider::RulerImage() const {
    return *fImages[fOrientation == soHorizontal ? siHRuler : siVRuler];
}

TSize TRxCustomSlider::ThumbSize() const {
    // The thumb pictures of the states lie side by side in both orientations.
    return {ThumbImage().Width() / fNumThumbStates, ThumbImage().Height()};
}

TRect TRxCustomSlider::GetSliderRect() const {
    const TRect client{0, 0, width(), height()};
    return fBevelStyle == bvNone ? client : client.Inflate(-kBevelWidth, -kBevelWidth);
}

int TRxCustomSlider::TravelStart() const {
    const TRect r = GetSliderRect();
    return (fOrientation == soHorizontal ? r.Left : r.Top) + kTravelInset;
}

// The distance the thumb's leading edge can travel, not the length of the ruler bitmap. A
// horizontal slider 150 wide without a bevel has a ruler of 150 - 12 = 138 pixels; a thumb 20 wide
// leaves 118. In a very small control the result is zero or negative, so callers check for that.
int TRxCustomSlider::RulerLength() const {
    SyncLayout();
    if (fOrientation == soHorizontal)
        return fRuler->Width() - ThumbSize().cx;
    return fRuler->Height() - ThumbSize().cy;
}

void TRxCustomSlider::BuildRuler(const TRect& r) {
    const TBitmap& image = RulerImage();
    const bool horizontal = fOrientation == soHorizontal;
    const int length = std::max(0, (horizontal ? r.Width() : r.Height()) - 2 * kTravelInset);
    if (horizontal)
        fRuler->SetSize(length, image.Height());
    else
        fRuler->SetSize(image.Width(), length);
    const int imageLength = horizontal ? image.Width() : image.Height();
    if (length == 0 || imageLength == 0)
        return;

    // Two end caps of EdgeSize pixels kept as they are and the middle tiled between them. An
    // image too short for its caps keeps at least one pixel of middle.
    int edge = fEdgeSize;
    // With an image 10 pixels long and caps of 5, the caps shrink to 4 and leave a segment of 2.
    // The segment is never 0, which the division below relies on.
    if (2 * edge >= imageLength)
        edge = (imageLength - 1) / 2;
    const int segment = imageLength - 2 * edge;
    const auto copy = [&](int from, int count, int to) {
        if (count <= 0)
            return;
        const TRect source = horizontal ? TRect{from, 0, from + count, image.Height()}
                                        : TRect{0, from, image.Width(), from + count};
        fRuler->Canvas().CopyRect(horizontal ? TRect{to, 0, to + count, image.Height()}
                                             : TRect{0, to, image.Width(), to + count},
                                  image.Canvas(), source);
    };
    copy(0, edge, 0);
    // With an image of 20, caps of 5 and a ruler of 138, the segment is 10 and the middle 128:
    // twelve whole pieces fill 5 to 125, the last 8 pixels of the segment fill 125 to 133, and the
    // right cap follows. When the ruler has no room for a middle, only the caps are drawn.
    const int middle = length - 2 * edge;
    if (middle > 0) {
        const int whole = middle / segment;
        for (int i = 0; i < whole; ++i)
            copy(edge, segment, edge + i * segment);
        // A partial last piece takes the end of the segment, so it joins the right cap.
        const int rest = middle % segment;
        copy(edge + segment - rest, rest, edge + whole * segment);
    }
    copy(imageLength - edge, edge, length - edge);
}

// Qt holds back the resize event of a hidden widget until it is shown, so size() can be ahead of
// the layout. The getters and conversions call this first to avoid answering from the old size.
// The const_cast lets const getters bring the layout up to date.
void TRxCustomSlider::SyncLayout() const {
    if (size() != fLayoutSize && !fConstructing && !Loading())
        const_cast<TRxCustomSlider*>(this)->AdjustLayout();
}

const TRect& TRxCustomSlider::ThumbRect() const {
    SyncLayout();
    return fThumbRect;
}

TPoint TRxCustomSlider::RulerOrigin() const {
    SyncLayout();
    return fRulerOrigin;
}

const TBitmap& TRxCustomSlider::RulerBitmap() const {
    SyncLayout();
    return *fRuler;
}

const TRect& TRxCustomSlider::PointsRect() const {
    SyncLayout();
    return fPointsRect;
}

void TRxCustomSlider::UpdateLayout() {
    if (fConstructing)
        return;
    // Must be recorded before anything below runs: SetValue reaches SyncLayout again through
    // ValueToPixel, and a size that still differed would start another layout from inside this
    // one.
    fLayoutSize = size();
    const TRect r = GetSliderRect();
    BuildRuler(r);
    const TSize thumb = ThumbSize();
    const int start = TravelStart();
    if (fOrientation == soHorizontal) {
        const int rh = fRuler->Height();
        const int top = r.Top + kTravelInset;
        // The thicker of thumb and ruler sits at the inset and the thinner is centred on it. With
        // top at 6, a thumb 20 high and a ruler 8 high, the thumb stays at 6, the ruler goes to 6
        // + 6 = 12, and the tick marks begin at 6 + 20 + 1 = 27.
        const int thumbTop = thumb.cy > rh ? top : top + (rh - thumb.cy) / 2;
        const int rulerTop = thumb.cy > rh ? top + (thumb.cy - rh) / 2 : top;
        fThumbRect = platform::Bounds(start, thumbTop, thumb.cx, thumb.cy);
        fRulerOrigin = {start, rulerTop};
        fPointsRect = {fRulerOrigin.X, top + std::max(thumb.cy, rh) + 1,
                       fRulerOrigin.X + fRuler->Width(), r.Bottom - r.Top - 1};
    } else {
        const int rw = fRuler->Width();
        const int left = r.Left + kTravelInset;
        const int thumbLeft = thumb.cx > rw ? left : left + (rw - thumb.cx) / 2;
        const int rulerLeft = thumb.cx > rw ? left + (thumb.cx - rw) / 2 : left;
        fThumbRect = platform::Bounds(thumbLeft, start, thumb.cx, thumb.cy);
        fRulerOrigin = {rulerLeft, r.Top + kTravelInset};
        fPointsRect = {left + std::max(thumb.cx, rw) + 1, fRulerOrigin.Y, r.Right - r.Left - 1,
                       fRulerOrigin.Y + fRuler->Height()};
    }
    // The thumb was put at the start of its travel above; this moves it to the pixel of the
    // current value. It has to come after BuildRuler, as the travel length is read from the new
    // ruler bitmap.
    SetValue(fValue);
    update();
}

// ---- Values and pixels ----

int TRxCustomSlider::ValueToPixel(int32_t value) const {
    SyncLayout();
    const int start = TravelStart();
    const int64_t range = int64_t{fMaxValue} - fMinValue;
    const int length = RulerLength();
    // An empty range or a ruler without length puts the thumb at the start.
    int64_t p = start;
    if (range > 0 && length > 0)
        p += Round(length * (static_cast<double>(int64_t{value} - fMinValue) / range));
    // A vertical slider has its minimum at the bottom, so the position is mirrored within the
    // control. With a height of 150, no bevel and a thumb 20 high, the minimum goes from 6 to 150
    // - 6 - 20 = 124 and the maximum from 124 to 6.
    if (fOrientation == soVertical) {
        const TRect r = GetSliderRect();
        p = r.Top + r.Bottom - p - ThumbSize().cy;
    }
    return static_cast<int>(std::max<int64_t>(p, start));
}

// The reverse of ValueToPixel, rounded to the increment unless soSmooth is set. With a travel of
// 118 from pixel 6, a range of 0 to 100 and an increment of 10, pixel 40 is offset 34, which gives
// 29 and then 30.
int32_t TRxCustomSlider::PixelToValue(int pixel) const {
    SyncLayout();
    const int length = RulerLength();
    const int64_t range = int64_t{fMaxValue} - fMinValue;
    if (length <= 0 || range <= 0)
        return fMinValue;
    int64_t p = pixel;
    if (fOrientation == soVertical)
        p = height() - p - ThumbSize().cy;
    // Left serves both orientations, because the bevel takes the same width off each side and so
    // Left equals Top.
    const int64_t offset = p - GetSliderRect().Left - kTravelInset;
    int64_t v = Round(static_cast<double>(offset) * range / length);
    if (!fOptions.Contains(soSmooth))
        v = Round(static_cast<double>(v) / fIncrement) * fIncrement;
    // Rounding to the increment can pass the end of the range: with a range of 0 to 28 and an
    // increment of 10, the far end gives 30 and is limited to 28. The increments count from
    // fMinValue here, as it is added only after the rounding.
    return ClampToInt32(std::min(std::max<int64_t>(v, 0) + fMinValue, int64_t{fMaxValue}));
}

// Limits the pixel to the travel, then converts it to a value and back, so that without soSmooth
// the thumb rests only at pixels that stand for a whole number of increments or for an end of the
// range.
int TRxCustomSlider::SnapThumbPosition(int pixel) const {
    const int start = TravelStart();
    const int end = start + std::max(RulerLength(), 0);
    const int p = ValueToPixel(PixelToValue(std::clamp(pixel, start, end)));
    return std::min(p, end);
}

void TRxCustomSlider::InvalidateThumb() {
    update(platform::ToQRect(fThumbRect));
}

// Marks the thumb's rectangle for painting before and after the move; without the first call the
// old picture of the thumb would stay on the ruler. Returns the pixel the thumb really took, which
// may differ from the one asked for.
int TRxCustomSlider::PlaceThumb(int pixel) {
    const int p = SnapThumbPosition(pixel);
    InvalidateThumb();
    if (fOrientation == soHorizontal)
        fThumbRect = platform::Bounds(p, fThumbRect.Top, fThumbRect.Width(), fThumbRect.Height());
    else
        fThumbRect = platform::Bounds(fThumbRect.Left, p, fThumbRect.Width(), fThumbRect.Height());
    InvalidateThumb();
    return p;
}

// Used while dragging. The value is read from the pixel the thumb came to rest at, not from the
// mouse, so OnChange fires only when the drag reaches another value.
void TRxCustomSlider::MoveThumbTo(int pixel) {
    const int32_t old = fValue;
    fValue = PixelToValue(PlaceThumb(pixel));
    if (fValue != old)
        DoChange();
}

// Limits the value to the range and fires OnChange only for a real change, so calling it with
// fValue just places the thumb anew. Without soSmooth the thumb goes to the nearest increment
// while the value keeps its exact number: 33 with an increment of 10 in 0 to 100 stays 33, with
// the thumb at 30.
void TRxCustomSlider::SetValue(int32_t value) {
    value = std::max(std::min(value, fMaxValue), fMinValue);
    const bool changed = value != fValue;
    fValue = value;
    // The value stays as given, also while the thumb is held: a pixel spans many values of a
    // wide range, and the thumb's pixel would take back a key's step.
    PlaceThumb(ValueToPixel(value));
    if (changed)
        DoChange();
}

// An empty or reversed range is ignored, except while loading, when the two limits arrive one
// after the other and may be out of order for a time.
void TRxCustomSlider::ApplyRange(int32_t minValue, int32_t maxValue) {
    if (maxValue <= minValue && !Loading())
        return;
    fMinValue = minValue;
    fMaxValue = maxValue;
    // Keeps the increment within the range: narrowing to 0 to 5 with an increment of 10 makes the
    // increment 5. The sum is taken in 64 bits so that it cannot overflow near INT32_MAX.
    if (!Loading() && int64_t{maxValue} < int64_t{minValue} + fIncrement)
        fIncrement = maxValue - minValue;
    if (fOptions.Contains(soShowPoints))
        update();
    // The old value may lie outside the new range. This limits it, firing OnChange if it moves,
    // and places the thumb for the new scale even if it does not.
    SetValue(fValue);
    RangeChanged();
}

void TRxCustomSlider::SetMinValue(int32_t value) {
    if (value != fMinValue)
        ApplyRange(value, fMaxValue);
}

void TRxCustomSlider::SetMaxValue(int32_t value) {
    if (value != fMaxValue)
        ApplyRange(fMinValue, value);
}

// Takes 1 up to the width of the range and throws for anything else. While loading the range is
// not checked, and a value below 1 is dropped silently. fIncrement is a divisor in StepValue and
// PixelToValue, so it must not become 0.
void TRxCustomSlider::SetIncrement(int32_t value) {
    const int64_t range = int64_t{fMaxValue} - fMinValue;
    if (!Loading() && (value < 1 || value > range))
        throw platform::Exception(platform::Format("Value must be between %d and %d", 1, range));
    if (value > 0 && value != fIncrement) {
        fIncrement = value;
        SetValue(fValue);
        update();
    }
}

// Rounds the value to the nearest step point and steps from there: from 33 with an increment of
// 10, scUp gives 40 and scDown 20. The result is limited to the range in 64 bits, so a step near
// INT32_MAX cannot wrap. scNone does nothing.
void TRxCustomSlider::StepValue(TStepCode code) {
    // The step points are multiples of the increment counted from 0, not from MinValue.
    const int64_t snapped = Round(static_cast<double>(fValue) / fIncrement) * fIncrement;
    int64_t v;
    switch (code) {
    case scMin:
        v = fMinValue;
        break;
    case scMax:
        v = fMaxValue;
        break;
    case scUp:
        v = snapped + fIncrement;
        break;
    case scDown:
        v = snapped - fIncrement;
        break;
    default:
        return;
    }
    const int32_t limited = ClampToInt32(std::clamp<int64_t>(v, fMinValue, fMaxValue));
    if (limited != fValue)
        SetValue(limited);
}

void TRxCustomSlider::DoChange() {
    FireEvent(OnChange, this);
}

// Fired when a drag, a held ruler click or a key step ends, whether or not the value moved;
// setting the value from code fires only OnChange.
void TRxCustomSlider::DoChanged() {
    FireEvent(OnChanged, this);
}

// ---- Other properties ----

void TRxCustomSlider::SetBevelStyle(TBevelCut value) {
    if (value == fBevelStyle)
        return;
    fBevelStyle = value;
    AdjustLayout();
    repaint();
}

void TRxCustomSlider::SetNumThumbStates(int value) {
    value = std::clamp(value, 1, 2);
    if (value == fNumThumbStates)
        return;
    // The thumb's width is the picture's width divided by this count, so the travel and the
    // thumb's rectangle have to be worked out again.
    fNumThumbStates = value;
    UpdateLayout();
}

void TRxCustomSlider::SetOrientation(TSliderOrientation value) {
    if (value == fOrientation)
        return;
    fOrientation = value;
    AdjustLayout();
    // Turning the slider swaps its sides, so 150 by 40 becomes 40 by 150. While loading the size
    // is left as it is.
    if (!Loading())
        resize(height(), width());
}

void TRxCustomSlider::SetEdgeSize(int32_t value) {
    const TBitmap& ruler = RulerImage();
    const int length = fOrientation == soHorizontal ? ruler.Width() : ruler.Height();
    // Both caps must leave at least one pixel of the ruler image between them: an image 20 long
    // takes 9 and refuses 10. A refused value is ignored without an exception.
    if (value == fEdgeSize || int64_t{value} * 2 >= length || value < 0)
        return;
    fEdgeSize = value;
    AdjustLayout();
}

void TRxCustomSlider::SetOptions(TSliderOptions value) {
    if (value == fOptions)
        return;
    fOptions = value;
    update();
}

// A bitmap is assigned to one the slider owns, and the caller's pointer is not kept; nullptr
// brings the built-in picture back. fUserImages records which pictures were set from outside.
void TRxCustomSlider::SetImage(TSliderImage index, const TBitmap* bitmap) {
    if (bitmap) {
        fImages[index] = std::make_unique<TBitmap>();
        fImages[index]->Assign(*bitmap);
        fUserImages.Include(index);
    } else {
        ReloadBuiltInImage(index);
        fUserImages.Exclude(index);
        if (!Loading()) {
            const bool thumb = index == siHThumb || index == siVThumb;
            // The opaque option goes away with the user's picture, so the built-in one is drawn
            // with its transparent colour again. While loading the options are left alone.
            fOptions.Exclude(thumb ? soThumbOpaque : soRulerOpaque);
            update();
        }
    }
    AdjustLayout();
}

void TRxCustomSlider::Loaded() {
    // The images set while setting up take effect now, with the layout they need.
    AdjustLayout();
}

// ---- Painting ----

void TRxCustomSlider::DrawThumb(TCanvas& canvas, TPoint origin) {
    const TBitmap& image = ThumbImage();
    const bool pressed = fThumbDown || !isEnabled();
    TRect source{0, 0, image.Width(), image.Height()};
    // With two states the left half of the picture is the normal thumb and the right half the
    // pressed one, which also stands for a disabled slider: of a picture 40 wide, 0 to 20 or 20 to
    // 40 is drawn. With one state the whole picture is used.
    if (fNumThumbStates == 2)
        source = pressed ? TRect{image.Width() / 2, 0, image.Width(), image.Height()}
                         : TRect{0, 0, image.Width() / 2, image.Height()};
    const platform::TColor key =
        fOptions.Contains(soThumbOpaque) ? platform::clNone : image.TransparentColor();
    DrawBitmapRectKeyed(canvas, origin.X, origin.Y, source, image, key);
}

// The order is what puts things on top of each other: bevel, background, ruler, focus rectangle,
// tick marks and last the thumb, which would otherwise be covered by the ruler.
void TRxCustomSlider::Paint(TCanvas& canvas) {
    SyncLayout();
    TRect rect{0, 0, width(), height()};
    if (fBevelStyle != bvNone) {
        const bool lowered = fBevelStyle == bvLowered;
        rect = PaintFrameRings(
            canvas, rect, lowered ? platform::clBtnShadow : platform::clBtnHighlight,
            lowered ? platform::clBtnHighlight : platform::clBtnShadow, kBevelWidth, sdAllSides);
    }
    canvas.Brush().Color = Color();
    canvas.Brush().Style = platform::bsSolid;
    canvas.FillRect(rect);
    if (fRuler->Width() > 0) {
        const platform::TColor key =
            fOptions.Contains(soRulerOpaque) ? platform::clNone : fRuler->TransparentColor();
        DrawBitmapKeyed(canvas, fRulerOrigin.X, fRulerOrigin.Y, *fRuler, key);
    }
    if (fOptions.Contains(soShowFocus) && fFocused)
        canvas.DrawFocusRect(GetSliderRect().Inflate(-2, -2));
    if (fOptions.Contains(soShowPoints)) {
        if (OnDrawPoints) {
            // The canvas is held only for the length of the handler's call, as it belongs to this
            // paint and is not valid afterwards.
            fPaintCanvas = &canvas;
            OnDrawPoints(this);
            fPaintCanvas = nullptr;
        } else {
            PaintTickMarks(canvas, fIncrement, 3, 5);
        }
    }
    DrawThumb(canvas, fThumbRect.TopLeft());
}

void TRxCustomSlider::DrawPoints(TCanvas& canvas, int32_t step, int normalHeight,
                                 int extremeHeight) {
    PaintTickMarks(canvas, step, normalHeight, extremeHeight);
}

void TRxCustomSlider::PaintTickMarks(TCanvas& canvas, int32_t step, int normalHeight,
                                     int extremeHeight) {
    if (step < 1)
        return;
    const int length = RulerLength();
    const double range = static_cast<double>(int64_t{fMaxValue} - fMinValue);
    const auto countFor = [&](int64_t k) {
        return Round(range / (static_cast<double>(k) * step)) + 1;
    };
    // The points are spread at least 4 pixels apart (or over the whole ruler) by joining k
    // steps into one. The spacing grows with k, so the first k that fits is searched for.
    const auto fits = [&](int64_t k) {
        const int64_t n = countFor(k);
        const int64_t spacing = n > 1 ? length / (n - 1) : length;
        return spacing >= 4 || spacing >= length;
    };
    // For 0 to 100 with a step of 1 over 118 pixels, k = 3 gives 34 points 3 pixels apart and k =
    // 4 gives 26 points 4 apart, so 4 is taken. The upper bound always fits: beyond 2 * range /
    // step the quotient rounds to 0, leaving one point.
    int64_t low = 1;
    int64_t high = std::max<int64_t>(1, static_cast<int64_t>(2 * range / step) + 1);
    while (low < high) {
        const int64_t mid = low + (high - low) / 2;
        if (fits(mid))
            high = mid;
        else
            low = mid + 1;
    }
    const int64_t k = low;
    const int64_t n = countFor(k);
    canvas.Pen().Color = platform::clWindowText;
    const TSize thumb = ThumbSize();
    for (int64_t i = 0; i < n; ++i) {
        // The last point is put on fMaxValue itself, even where the steps do not end there: 0 to
        // 100 in steps of 30 is marked at 0, 30, 60 and 100.
        const int64_t v = i == n - 1 ? fMaxValue : fMinValue + i * k * step;
        const int32_t value = ClampToInt32(std::min<int64_t>(v, fMaxValue));
        const int size = value == fMinValue || value == fMaxValue ? extremeHeight : normalHeight;
        if (fOrientation == soHorizontal) {
            const int x = ValueToPixel(value) + thumb.cx / 2;
            canvas.MoveTo(x, fPointsRect.Top);
            canvas.LineTo(x, fPointsRect.Top + size);
        } else {
            const int y = ValueToPixel(value) + fImages[siVThumb]->Height() / 2;
            canvas.MoveTo(fPointsRect.Left, y);
            canvas.LineTo(fPointsRect.Left + size, y);
        }
    }
}

// ---- Mouse and keys ----

TRxCustomSlider::TStepCode TRxCustomSlider::HitTestRuler(int x, int y) const {
    if (fOrientation == soHorizontal) {
        if (x < fThumbRect.Left)
            return scDown;
        if (x > fThumbRect.Right)
            return scUp;
    } else {
        if (y < fThumbRect.Top)
            return scUp;
        if (y > fThumbRect.Bottom)
            return scDown;
    }
    return scNone;
}

void TRxCustomSlider::mousePressEvent(QMouseEvent* event) {
    TCustomControl::mousePressEvent(event);
    SyncLayout();
    // Only the left button goes on, and not for a double click (Qt hands that on as a press).
    if (event->button() != Qt::LeftButton || event->type() == QEvent::MouseButtonDblClick)
        return;
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    const int x = event->position().toPoint().x();
    const int y = event->position().toPoint().y();
    if (IsPointInsideRect({x, y}, fThumbRect)) {
        ThumbMouseDown(event->button(), x, y);
        return;
    }
    TRect band =
        platform::Bounds(fRulerOrigin.X, fRulerOrigin.Y, fRuler->Width(), fRuler->Height());
    band = fOrientation == soHorizontal ? band.Inflate(0, kRulerHitBand)
                                        : band.Inflate(kRulerHitBand, 0);
    if (band.Contains(x, y) && CanMoveThumb()) {
        fRulerClick = true;
        fMousePoint = {x, y};
        // The side is remembered, so that the repeated steps keep the direction of the click.
        fStartHit = HitTestRuler(x, y);
        AutoRepeatStep();
    }
}

// Does the first step at once on the click and the later ones from the timer, which the first call
// starts. Once the thumb has reached or passed the mouse the side no longer matches and stepping
// pauses; the timer runs on, so moving the mouse further along resumes it. StepValue may fire
// OnChange, hence the guard before the timer is touched.
void TRxCustomSlider::AutoRepeatStep() {
    const TDeletionGuard guard(this);
    if (HitTestRuler(fMousePoint.X, fMousePoint.Y) == fStartHit)
        StepValue(fStartHit);
    if (guard.Gone())
        return;
    if (!fRepeatTimer->Enabled())
        fRepeatTimer->SetEnabled(true);
}

void TRxCustomSlider::StopAutoRepeat() {
    if (!fRulerClick)
        return;
    fRepeatTimer->SetEnabled(false);
    // Cleared before OnChanged fires, as the handler may destroy the slider and nothing may be
    // touched after it.
    fRulerClick = false;
    DoChanged();
}

void TRxCustomSlider::mouseMoveEvent(QMouseEvent* event) {
    const int x = event->position().toPoint().x();
    const int y = event->position().toPoint().y();
    const TDeletionGuard guard(this);
    if ((event->buttons() & Qt::LeftButton) && fSliding)
        ThumbMouseMove(x, y);
    else if (fRulerClick)
        fMousePoint = {x, y};
    if (guard.Gone())
        return;
    setCursor(IsPointInsideRect({x, y}, fThumbRect) ? platform::CursorById(platform::crRxHand)
                                                    : QCursor(Qt::ArrowCursor));
    TCustomControl::mouseMoveEvent(event);
}

void TRxCustomSlider::mouseReleaseEvent(QMouseEvent* event) {
    const TDeletionGuard guard(this);
    StopAutoRepeat();
    if (guard.Gone())
        return;
    if (fSliding)
        ThumbMouseUp(event->button());
    if (!guard.Gone())
        TCustomControl::mouseReleaseEvent(event);
}

void TRxCustomSlider::ThumbMouseDown(Qt::MouseButton button, int x, int y) {
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    if (button != Qt::LeftButton || !CanMoveThumb())
        return;
    fSliding = true;
    fThumbDown = true;
    // Keeps the thumb from jumping to the mouse: grabbed at 45 with its left edge at 40, the
    // offset is 5, and a mouse at 60 then asks for an edge at 55.
    fGrabOffset = fOrientation == soHorizontal ? x - fThumbRect.Left : y - fThumbRect.Top;
    InvalidateThumb();
    repaint();
}

void TRxCustomSlider::ThumbMouseMove(int x, int y) {
    if (CanMoveThumb())
        MoveThumbTo((fOrientation == soHorizontal ? x : y) - fGrabOffset);
}

void TRxCustomSlider::ThumbMouseUp(Qt::MouseButton button) {
    if (button != Qt::LeftButton)
        return;
    // The drag is over, and the thumb repainted in its normal state, before OnChanged runs.
    fSliding = false;
    fThumbDown = false;
    InvalidateThumb();
    repaint();
    if (CanMoveThumb())
        DoChanged();
}

// Arrow keys work only along the slider's own axis. Other keys, combinations with Shift, Ctrl or
// Alt, and steps while CanMoveThumb refuses go on to the base class.
void TRxCustomSlider::keyPressEvent(QKeyEvent* event) {
    SyncLayout();
    TStepCode code = scNone;
    if ((event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0) {
        const bool horizontal = fOrientation == soHorizontal;
        switch (event->key()) {
        case Qt::Key_Home:
            code = scMin;
            break;
        case Qt::Key_End:
            code = scMax;
            break;
        case Qt::Key_Left:
            code = horizontal ? scDown : scNone;
            break;
        case Qt::Key_Right:
            code = horizontal ? scUp : scNone;
            break;
        case Qt::Key_Up:
            code = horizontal ? scNone : scUp;
            break;
        case Qt::Key_Down:
            code = horizontal ? scNone : scDown;
            break;
        default:
            break;
        }
    }
    if (code != scNone && CanMoveThumb()) {
        const TDeletionGuard guard(this);
        StepValue(code);
        if (!guard.Gone())
            DoChanged();
        event->accept();
        return;
    }
    TCustomControl::keyPressEvent(event);
}

void TRxCustomSlider::UpdateFocused(bool focused) {
    if (focused == fFocused)
        return;
    fFocused = focused;
    if (fOptions.Contains(soShowFocus))
        update();
}

void TRxCustomSlider::focusInEvent(QFocusEvent* event) {
    TCustomControl::focusInEvent(event);
    UpdateFocused(true);
}

void TRxCustomSlider::focusOutEvent(QFocusEvent* event) {
    TCustomControl::focusOutEvent(event);
    UpdateFocused(false);
}

void TRxCustomSlider::changeEvent(QEvent* event) {
    TCustomControl::changeEvent(event);
    // DrawThumb shows a disabled slider with the pressed picture, so only the thumb needs painting
    // again.
    if (event->type() == QEvent::EnabledChange)
        InvalidateThumb();
}

void TRxCustomSlider::resizeEvent(QResizeEvent* event) {
    TCustomControl::resizeEvent(event);
    // While loading the layout is left to Loaded, which does it once with the final images and
    // size.
    if (!Loading())
        AdjustLayout();
}

} // namespace controls
