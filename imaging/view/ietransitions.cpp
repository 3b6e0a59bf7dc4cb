/*
 * Plays a timed change from one picture to another on a view. Start copies both pictures as
 * 24-bit, takes the view's paint lock and enables the timer. Each tick runs Step, which paints the
 * frame for the stored position, shows it, calls Stop once the duration has passed, and derives
 * the next position from the elapsed time. The painters share one frame bitmap that keeps its
 * content between ticks, so several effects only add to it and need a first tick at position 0 to
 * lay down the source.
 */
#include "imaging/view/ietransitions.h"

#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap.h"
#include "imaging/view/ietransitions_table.h"
#include "imaging/view/zazodedview.h"

#include "platform/gui/Timer.h"
#include "platform/rtl/Round.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imaging {

using platform::TRect;

namespace {

// Every pixel and channel: (A x (1024 - Position) + B x Position) shr 10.
void Blend(const TIEPixels24& To, const TIEPixels24& A, const TIEPixels24& B, int32_t Position) {
    // The weights add up to 1024, so position 0 gives A and 1024 gives B exactly. With a = 100, b
    // = 200 and Position 512 the result is (51200 + 102400) shr 10 = 150. A position outside
    // 0..1024 would wrap one of the unsigned weights.
    const uint32_t wb = uint32_t(Position), wa = 1024 - wb;
    const size_t bytes = size_t(To.Width) * 3;
    for (int32_t y = 0; y < To.Height; ++y) {
        const uint8_t* a = A.Row(y);
        const uint8_t* b = B.Row(y);
        uint8_t* o = To.Row(y);
        for (size_t i = 0; i < bytes; ++i)
            o[i] = uint8_t((a[i] * wa + b[i] * wb) >> 10);
    }
}

// Blend of one colour (weight 1024 - Position) with a picture (weight Position).
void BlendColour(const TIEPixels24& To, const TIERGBPixel& Colour, const TIEPixels24& Picture,
                 int32_t Position) {
    const uint32_t wp = uint32_t(Position), wc = 1024 - wp;
    const uint32_t c[3] = {Colour.b * wc, Colour.g * wc, Colour.r * wc};
    for (int32_t y = 0; y < To.Height; ++y) {
        const uint8_t* p = Picture.Row(y);
        uint8_t* o = To.Row(y);
        for (int32_t x = 0; x < To.Width * 3; x += 3)
            for (int k = 0; k < 3; ++k)
                o[x + k] = uint8_t((c[k] + p[x + k] * wp) >> 10);
    }
}

// Each row: pixels 0..Split-1 from Left's columns LeftFrom.., the rest from Right's columns
// RightFrom...
void JoinColumns(const TIEPixels24& To, int32_t Split, const TIEPixels24& Left, int32_t LeftFrom,
                 const TIEPixels24& Right, int32_t RightFrom) {
    // Nothing is clipped here: Split must lie in 0..To.Width and both column ranges inside their
    // pictures. memcpy also needs To to be a different picture from Left and Right.
    for (int32_t y = 0; y < To.Height; ++y) {
        std::memcpy(To.Row(y), Left.Row(y) + LeftFrom * 3, size_t(Split) * 3);
        std::memcpy(To.Row(y) + Split * 3, Right.Row(y) + RightFrom * 3,
                    size_t(To.Width - Split) * 3);
    }
}

// Rows 0..Split-1 from Top's rows TopFrom.., the rest from Bottom's rows BottomFrom...
void JoinRows(const TIEPixels24& To, int32_t Split, const TIEPixels24& Top, int32_t TopFrom,
              const TIEPixels24& Bottom, int32_t BottomFrom) {
    const size_t bytes = size_t(To.Width) * 3;
    for (int32_t y = 0; y < Split; ++y)
        std::memcpy(To.Row(y), Top.Row(TopFrom + y), bytes);
    for (int32_t y = Split; y < To.Height; ++y)
        std::memcpy(To.Row(y), Bottom.Row(BottomFrom + y - Split), bytes);
}

void CopyWhole(const TIEPixels24& To, const TIEPixels24& From) {
    IECopyRect(To, To.Bounds(), From, From.Bounds());
}

// A one-pixel red line: column X (Vertical) or row X, the whole height or width.
void RedLine(const TIEPixels24& To, int32_t X, bool Vertical) {
    if (Vertical)
        IEFillRect(To, {X, 0, X + 1, To.Height}, 0, 0, 255);
    else
        IEFillRect(To, {0, X, To.Width, X + 1}, 0, 0, 255);
}

int32_t RoundDiv1024(int64_t Value) {
    return int32_t(platform::Round(double(Value) / 1024));
}

// (Position x Length) shr 10, the product in 64 bits: Length may be any frame side.
int32_t Shr10(int32_t Position, int32_t Length) {
    return int32_t((int64_t(Position) * Length) >> 10);
}

} // namespace

TIETransitionEffects::TIETransitionEffects(TZazodEdView* View)
    : fView(View), fTimer(new platform::TTimer(View)) {
    fTimer->SetEnabled(false);
    fTimer->SetInterval(1);
    fTimer->OnTimer = [this](platform::TTimer&) { Step(); };
}

TIETransitionEffects::~TIETransitionEffects() {
    delete fTimer;
}

bool TIETransitionEffects::Start(const platform::TBitmap& Source, const platform::TBitmap& Target,
                                 uint8_t Code, uint32_t Duration, TIETransitionTiming Timing,
                                 bool UpdateViewAtEnd, TIEBitmap* PanZoom,
                                 platform::TRect PanZoomStart, platform::TRect PanZoomEnd) {
    // Checked before Stop, so a refused call leaves a running transition playing.
    if (Code < 1 || Code > iettPanZoom || Source.Empty() || Source.Width() != Target.Width() ||
        Source.Height() != Target.Height() || (Code == iettPanZoom && !PanZoom))
        return false;
    // Has to come before the new pictures are stored, because it shrinks all three bitmaps; it
    // also releases the previous transition's paint lock.
    Stop();
    fSource.Assign(Source);
    fSource.SetPixelFormat(platform::pf24bit);
    fTarget.Assign(Target);
    fTarget.SetPixelFormat(platform::pf24bit);
    fFrame.SetPixelFormat(platform::pf24bit);
    fFrame.SetSize(Source.Width(), Source.Height());
    fWidth = Source.Width();
    fHeight = Source.Height();
    fPanZoom = Code == iettPanZoom ? PanZoom : nullptr;
    fPanZoomStart = PanZoomStart;
    fPanZoomEnd = PanZoomEnd;
    fEffect = Code;
    fDuration = Duration;
    fTiming = Timing;
    fUpdateViewAtEnd = UpdateViewAtEnd;
    // The first tick must see position 0, where the effects that build on the previous frame copy
    // the source. The draw count restarts too, since the random effects paint only the increase
    // since the last tick.
    fPosition = 0;
    fPreviousRandomCount = 0;
    fView->BeginPaintLock();
    fStartTick = platform::TickCount();
    fRunning = true;
    fTimer->SetEnabled(true);
    return true;
}

void TIETransitionEffects::Stop() {
    if (!fRunning || fEffect == 0)
        return;
    fTimer->SetEnabled(false);
    // Cleared before the view update and the event, so a Stop called from inside either returns at
    // once and the paint lock is released only once.
    fRunning = false;
    for (platform::TBitmap* picture : {&fFrame, &fSource, &fTarget}) {
        picture->SetWidth(1);
        picture->SetHeight(1);
    }
    fWidth = fHeight = 1;
    fView->EndPaintLockNoUpdate();
    if (fUpdateViewAtEnd)
        fView->Update();
    if (OnTransitionStop)
        OnTransitionStop(fView);
}

void TIETransitionEffects::Step() {
    if (!fRunning)
        return;
    if (OnTransitionStep) {
        OnTransitionStep(fView, fPosition);
        // The handler may have stopped the transition, shrinking the pictures.
        if (!fRunning)
            return;
    }
    if (fEffect <= 30)
        PaintBuiltIn(fPosition);
    else if (fEffect == iettPanZoom)
        PaintPanZoom(fPosition);
    else
        RunExtraEffect(fEffect, fPosition);
    ShowOnView(fFrame);
    const uint32_t elapsed = platform::TickCount() - fStartTick;
    // The frame just shown belongs to the position worked out on the previous tick and may fall
    // short of 1024. In a linear run of 1000 ms with ticks at 990 and 1005 ms it is at 1013, so
    // the target itself follows when asked for. Pan-zoom is left out because its pictures come
    // from the image, not from fTarget.
    if (elapsed >= fDuration) {
        if (fUpdateViewAtEnd && fEffect != iettPanZoom)
            ShowOnView(fTarget);
        Stop();
    }
    NextPosition(elapsed);
}

void TIETransitionEffects::NextPosition(uint32_t Elapsed) {
    // A duration of 0 is over at once.
    const double t = fDuration == 0 ? 1.0 : double(Elapsed) / fDuration;
    double position;
    switch (fTiming) {
    case ttLinear:
        position = t * 1024;
        break;
    case ttExponential:
        // Runs from 6 at t = 0 to 1003 at t = 1, slowly at first.
        position = std::exp(5 * t - 2.718) / 10 * 1024;
        break;
    case ttLogarithmic:
        // Rises fast, then flattens: 886 at t = 0.5 and 1028 at t = 1, which the limit below cuts
        // to 1024.
        position = (std::log(10 * t) + 2.718) / 5 * 1024;
        break;
    default:
        return;
    }
    // The painters index rows and blend with the position: keep it in 0..1024 (the
    // logarithmic curve gives minus infinity at t = 0 and negatives just after).
    if (!std::isfinite(position) || position < 0)
        position = 0;
    fPosition = int32_t(std::trunc(std::min(position, 1024.0)));
}

void TIETransitionEffects::ShowOnView(platform::TBitmap& Picture) {
    fView->ShowTransitionFrame(Picture);
}

void TIETransitionEffects::RunExtraEffect(uint8_t Code, int32_t Position) {
    const TIEPixels24 frame = IEPixelsOf(fFrame);
    // The context below is given the frame and the target but not the source, so the source has to
    // be in the frame before the first painter runs.
    if (Position == 0) {
        CopyWhole(frame, IEPixelsOf(fSource));
        return;
    }
    if (Code < 1 || Code > IETransitionTable.size())
        return;
    const TIETransitionProc proc = IETransitionTable[Code - 1].Proc;
    if (!proc)
        return;
    // The table's painters get whole percents: position 300 becomes 29.
    const int32_t p = int32_t(platform::Round(Position / 1024.0 * 100));
    TIETransitionContext context(frame, IEPixelsOf(fTarget), {0, 0, frame.Width, frame.Height}, 1,
                                 p, fRandom);
    proc(context);
}

void TIETransitionEffects::PaintBuiltIn(int32_t a) {
    const TIEPixels24 F = IEPixelsOf(fFrame), S = IEPixelsOf(fSource), T = IEPixelsOf(fTarget);
    const int32_t w = F.Width, h = F.Height;
    const TRect whole = F.Bounds();
    // Painters that add to the previous frame start from the source.
    auto startFromSource = [&] {
        if (a == 0)
            CopyWhole(F, S);
    };
    auto blitTarget = [&](const TRect& Rect) { IECopyRect(F, Rect, T, Rect); };
    const TIERGBPixel bg = IETColor2RGB(fView->Background());
    switch (fEffect) {
    case 1:
        Blend(F, S, T, a);
        break;
    case 2:
        BlendColour(F, bg, S, 1024 - a);
        break;
    case 3:
        BlendColour(F, bg, T, a);
        break;
    case 4:
        // Two fades in a row: at 256 the source still has weight 512, at 512 the frame is plain
        // background, and at 1024 the target has full weight.
        if (a < 512)
            BlendColour(F, bg, S, 1024 - 2 * a);
        else
            BlendColour(F, bg, T, (a - 512) * 2);
        break;
    case 5:
    case 6: {
        startFromSource();
        // With w = 200 and a = 512 the left 100 columns show the target. The line sits just past
        // them, so the next wider copy paints over it, and at 1024 it falls outside the frame and
        // is clipped away.
        const int32_t x = Shr10(a, w);
        blitTarget({0, 0, x, h});
        if (fEffect == 6)
            RedLine(F, x, true);
        break;
    }
    case 7:
    case 8: {
        startFromSource();
        const int32_t x = RoundDiv1024(int64_t(1024 - a) * w), cx = RoundDiv1024(int64_t(a) * w);
        blitTarget(platform::Bounds(x, 0, cx, h));
        if (fEffect == 8)
            RedLine(F, x, true);
        break;
    }
    case 9:
    case 10: {
        startFromSource();
        const int32_t y = RoundDiv1024(int64_t(a) * h);
        blitTarget({0, 0, w, y});
        if (fEffect == 10)
            RedLine(F, y, false);
        break;
    }
    case 11:
    case 12: {
        startFromSource();
        const int32_t y = RoundDiv1024(int64_t(1024 - a) * h), cy = RoundDiv1024(int64_t(a) * h);
        blitTarget(platform::Bounds(0, y, w, cy));
        if (fEffect == 12)
            RedLine(F, y, false);
        break;
    }
    case 13:
    case 14:
    case 15:
    case 16: {
        startFromSource();
        // The whole target slides in from a corner: 13 top left, 14 top right, 15 bottom left, 16
        // bottom right. With w = 200, h = 100 and a = 512 it is still 100 columns and 50 rows
        // away. IECopyRect clips what lies outside the frame.
        const int32_t dx = Shr10(1024 - a, w), dy = Shr10(1024 - a, h);
        const int32_t x = fEffect == 14 || fEffect == 16 ? dx : -dx;
        const int32_t y = fEffect >= 15 ? dy : -dy;
        IECopyRect(F, whole.Offset(x, y), T, whole);
        break;
    }
    case 17: {
        // Both pictures move right: with w = 200 and c = 50, target columns 150..199 come first
        // and source columns 0..149 follow.
        const int32_t c = Shr10(a, w);
        JoinColumns(F, c, T, w - c, S, 0);
        break;
    }
    case 18: {
        const int32_t c = Shr10(a, w);
        JoinColumns(F, c, T, 0, S, 0);
        break;
    }
    case 19: {
        const int32_t c = Shr10(1024 - a, w);
        JoinColumns(F, c, S, w - c, T, 0);
        break;
    }
    case 20: {
        const int32_t c = Shr10(1024 - a, w);
        JoinColumns(F, c, S, 0, T, 0);
        break;
    }
    case 21: {
        const int32_t c = Shr10(a, h);
        JoinRows(F, c, T, h - c, S, 0);
        break;
    }
    case 22: {
        const int32_t c = Shr10(a, h);
        JoinRows(F, c, T, 0, S, 0);
        break;
    }
    case 23: {
        const int32_t c = Shr10(1024 - a, h);
        JoinRows(F, c, S, h - c, T, 0);
        break;
    }
    case 24: {
        const int32_t c = Shr10(1024 - a, h);
        // Starting the target at row c keeps its rows in place while the source slides up and off
        // it; effect 23 starts it at row 0, so both move.
        JoinRows(F, c, S, h - c, T, c);
        break;
    }
    case 25:
        PaintRandomPoints(a);
        break;
    case 26:
        PaintRandomBoxes(a);
        break;
    case 27:
    case 28:
    case 29:
    case 30: {
        // 27 and 29 open the target from the centre, 28 and 30 close the source towards it; 29 and
        // 30 also scale the picture into the rectangle. With w = 200, h = 100 and d = 512 the
        // rectangle is 100 x 50 at (50, 25).
        const bool inward = fEffect == 28 || fEffect == 30;
        const int32_t d = inward ? 1024 - a : a;
        const TRect rect = platform::Bounds(w / 2 - Shr10(d, w / 2), h / 2 - Shr10(d, h / 2),
                                            Shr10(d, w), Shr10(d, h));
        // A shrinking rectangle has to uncover the target, so the frame is rebuilt on each tick; a
        // growing one covers its own previous state.
        if (inward)
            CopyWhole(F, T);
        else
            startFromSource();
        const TIEPixels24& picture = inward ? S : T;
        if (fEffect <= 28)
            IECopyRect(F, rect, picture, rect);
        else
            IECopyRect(F, rect, picture, whole);
        break;
    }
    default:
        break;
    }
}

void TIETransitionEffects::PaintRandomPoints(int32_t a) {
    const TIEPixels24 F = IEPixelsOf(fFrame), T = IEPixelsOf(fTarget);
    if (a == 0) {
        CopyWhole(F, IEPixelsOf(fSource));
        return;
    }
    // The total of draws per row up to this position, growing with the square of a: a width of 180
    // gives 256 at position 512 and 1024 at position 1024. Columns can repeat, so some pixels may
    // stay unpainted even at the end.
    const int32_t n = int32_t(platform::Round(double(F.Width) * a * (a / 180.0) / 1024));
    const int32_t d = n - fPreviousRandomCount;
    fPreviousRandomCount = n;
    if (d <= 0)
        return;
    std::uniform_int_distribution<int32_t> column(0, F.Width - 1);
    for (int32_t y = 0; y < F.Height; ++y) {
        uint8_t* out = F.Row(y);
        const uint8_t* in = T.Row(y);
        for (int32_t i = 0; i < d; ++i) {
            const int32_t x = column(fRandom) * 3;
            out[x] = in[x];
            out[x + 1] = in[x + 1];
            out[x + 2] = in[x + 2];
        }
    }
}

void TIETransitionEffects::PaintRandomBoxes(int32_t a) {
    const TIEPixels24 F = IEPixelsOf(fFrame), T = IEPixelsOf(fTarget);
    if (a == 0) {
        CopyWhole(F, IEPixelsOf(fSource));
        return;
    }
    const int64_t boxes = int64_t(F.Width) * F.Height / 64;
    const int32_t n = int32_t(platform::Round(double(boxes) * a * (a / 180.0) / 1024));
    const int32_t d = n - fPreviousRandomCount;
    fPreviousRandomCount = n;
    std::uniform_int_distribution<int32_t> column(0, F.Width - 1), row(0, F.Height - 1);
    for (int32_t i = 0; i < d; ++i) {
        // Clearing the low three bits puts the boxes on a grid of 8, so 29 becomes 24. IECopyRect
        // clips a box that crosses the right or bottom edge.
        const int32_t x = column(fRandom) & ~7;
        const int32_t y = row(fRandom) & ~7;
        const TRect box = platform::Bounds(x, y, 8, 8);
        IECopyRect(F, box, T, box);
    }
}

void TIETransitionEffects::PaintPanZoom(int32_t a) {
    const int32_t w = fFrame.Width(), h = fFrame.Height();
    // In 64 bits: the rectangles may reach to either end of the int range.
    auto at = [a](int32_t Start, int32_t End) {
        return int64_t(std::trunc(Start - a * ((double(Start) - End) / 1024.0)));
    };
    int64_t x = at(fPanZoomStart.Left, fPanZoomEnd.Left);
    int64_t y = at(fPanZoomStart.Top, fPanZoomEnd.Top);
    int64_t cw = at(fPanZoomStart.Right, fPanZoomEnd.Right) - x;
    int64_t ch = at(fPanZoomStart.Bottom, fPanZoomEnd.Bottom) - y;
    const int64_t imageWidth = fPanZoom->Width(), imageHeight = fPanZoom->Height();
    // The part of the rectangle inside the image, on all four sides.
    bool clipped = false;
    // Cutting the left side keeps the right edge where it was: x = -10 with cw = 100 becomes 0 and
    // 90. The right side is tested afterwards because its new width depends on the corrected x.
    if (x < 0) {
        cw += x;
        x = 0;
        clipped = true;
    }
    if (x + cw > imageWidth) {
        cw = imageWidth - x;
        clipped = true;
    }
    if (y < 0) {
        ch += y;
        y = 0;
        clipped = true;
    }
    if (y + ch > imageHeight) {
        ch = imageHeight - y;
        clipped = true;
    }
    TRect dest{0, 0, w, h};
    if (clipped) {
        // Fitted into the frame with its proportions, centred on the background.
        dest = {};
        if (cw > 0 && ch > 0) {
            // Takes the smaller of the two ratios so that both sides fit: a 50 x 50 part in a 200
            // x 100 frame gets scale 2 and lands as 100 x 100 at (50, 0).
            const double scale = double(cw) / w > double(ch) / h ? double(w) / cw : double(h) / ch;
            const int32_t fw = int32_t(platform::Round(cw * scale));
            const int32_t fh = int32_t(platform::Round(ch * scale));
            dest = platform::Bounds(int32_t(std::trunc(w / 2.0 - fw / 2.0)),
                                    int32_t(std::trunc(h / 2.0 - fh / 2.0)), fw, fh);
        }
        // Comes before the return below, so a rectangle wholly outside the image still gets the
        // background.
        fView->DrawBackgroundOn(fFrame.Canvas());
    }
    if (cw <= 0 || ch <= 0 || dest.IsEmpty())
        return;
    // What is left lies inside the image.
    fPanZoom->DrawToTBitmap(&fFrame, dest.Left, dest.Top, dest.Width(), dest.Height(), int32_t(x),
                            int32_t(y), int32_t(cw), int32_t(ch), 255, rfNone, 0);
}

} // namespace imaging
