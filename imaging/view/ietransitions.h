#pragma once

#include "imaging/view/ietransitions_pixels.h"

#include "platform/gui/Bitmap.h"
#include "platform/gui/Rect.h"

#include <cstdint>
#include <functional>
#include <random>

namespace platform {
class TTimer;
}

namespace imaging {

class TIEBitmap;
class TZazodEdView;

using TIETransitionStepEvent = std::function<void(void* Sender, int32_t Step)>;
using TIETransitionNotifyEvent = std::function<void(void* Sender)>;

// Timing curves of the position over the elapsed time.
enum TIETransitionTiming : uint8_t { ttLinear, ttExponential, ttLogarithmic };

// The pan-zoom effect's code (1 to 163 are the rows of IETransitionTable).
constexpr uint8_t iettPanZoom = 164;

// Plays a transition on a view: composes each frame from the source picture (position 0) to
// the target picture (position 1024) with one of 164 effects, hands it to the view, and
// steps on a 1 ms timer that the view owns until the duration has passed. GUI thread only.
class TIETransitionEffects {
public:
    explicit TIETransitionEffects(TZazodEdView* View);
    ~TIETransitionEffects();
    TIETransitionEffects(const TIETransitionEffects&) = delete;
    TIETransitionEffects& operator=(const TIETransitionEffects&) = delete;

    // Starts effect Code (1 to 164) from Source to Target, both 24-bit pictures of the same
    // non-empty size, painted from the view's origin. Code 164 pans and zooms over PanZoom
    // from rectangle PanZoomStart to PanZoomEnd (image pixels). Answers false, changing
    // nothing, for other codes, empty or unequal pictures, or pan-zoom without an image.
    bool Start(const platform::TBitmap& Source, const platform::TBitmap& Target, uint8_t Code,
               uint32_t Duration, TIETransitionTiming Timing, bool UpdateViewAtEnd,
               TIEBitmap* PanZoom = nullptr, platform::TRect PanZoomStart = {},
               platform::TRect PanZoomEnd = {});
    // Ends a running transition: timer off, pictures 1 x 1, the view's paint lock released,
    // the view updated when asked, OnTransitionStop fired. Idle: nothing.
    void Stop();
    // One tick: the step event, the frame for the current position, the hand-over to the view,
    // the end check and the next position.
    void Step();
    // Paints effects 31 to 163 into the frame for the position.
    void RunExtraEffect(uint8_t Code, int32_t Position);

    bool Running() const { return fRunning; }
    int32_t Position() const { return fPosition; }
    uint8_t EffectCode() const { return fEffect; }
    platform::TBitmap& Frame() { return fFrame; }
    platform::TTimer& Timer() { return *fTimer; }
    // The generator of the random effects (seedable for reproducible frames).
    std::mt19937& Random() { return fRandom; }

    TIETransitionNotifyEvent OnTransitionStop;
    TIETransitionStepEvent OnTransitionStep;

private:
    void PaintBuiltIn(int32_t Position);
    void PaintPanZoom(int32_t Position);
    void PaintRandomPoints(int32_t Position);
    void PaintRandomBoxes(int32_t Position);
    void NextPosition(uint32_t Elapsed);
    void ShowOnView(platform::TBitmap& Picture);

    TZazodEdView* fView;
    platform::TBitmap fSource{1, 1, platform::pf24bit};
    platform::TBitmap fTarget{1, 1, platform::pf24bit};
    platform::TBitmap fFrame{1, 1, platform::pf24bit};
    TIEBitmap* fPanZoom = nullptr;
    int32_t fWidth = 1, fHeight = 1;
    bool fRunning = false;
    platform::TTimer* fTimer;
    int32_t fPosition = 0;
    int32_t fPreviousRandomCount = 0;
    uint8_t fEffect = 0;
    uint32_t fDuration = 1000;
    uint32_t fStartTick = 0;
    bool fUpdateViewAtEnd = false;
    platform::TRect fPanZoomStart, fPanZoomEnd;
    TIETransitionTiming fTiming = ttLinear;
    std::mt19937 fRandom;
};

} // namespace imaging
