#pragma once

#include "imaging/view/ietransitions_pixels.h"

#include "platform/gui/Rect.h"
#include "platform/gui/Region.h"

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace imaging {

// What an effect procedure draws with: the frame (holding the previous frame), the target,
// the measures derived from the rectangle R, the step factor and the progress, and the
// generator of the random effects. Rectangles are (Left, Top, Right, Bottom) in frame pixels.
class TIETransitionContext {
public:
    TIETransitionContext(const TIEPixels24& Frame, const TIEPixels24& Target,
                         const platform::TRect& R, int32_t K, int32_t P, std::mt19937& Random);

    // W, H: the rectangle's size; pw, ph: the progressed width and height (both from the
    // longer side); s: the longer side over 90 times k; P: progress in percent.
    int32_t W, H, pw, ph, s, P;
    // s where it divides: at least 1.
    int32_t SafeS() const { return s < 1 ? 1 : s; }

    // Copies rectangle Source of the target into Dest (stretched when the sizes differ).
    void Copy(const platform::TRect& Dest, const platform::TRect& Source) const;
    // The whole target into Dest.
    void Copy(const platform::TRect& Dest) const { Copy(Dest, {0, 0, W, H}); }
    // The target's pixels of Rect in place.
    void Wipe(const platform::TRect& Rect) const { Copy(Rect, Rect); }
    // Copies rectangle Source of the frame itself into Dest.
    void CopyFrame(const platform::TRect& Dest, const platform::TRect& Source) const;
    // Source (clipped to the target) stretched backwards over the columns Dest.Left ..
    // Dest.Right (horizontal) or the rows Dest.Top .. Dest.Bottom (vertical).
    void MirroredCopy(const platform::TRect& Dest, const platform::TRect& Source,
                      bool Horizontal) const;
    // Draws the target through the region.
    void Reveal(const platform::TRegion& Region) const;
    // A uniform integer in 0..Count-1 (0 when Count is 0 or less).
    int32_t Random(int32_t Count) const;

private:
    TIEPixels24 fFrame, fTarget;
    std::mt19937& fRandom;
};

using TIETransitionProc = void (*)(TIETransitionContext& E);

// A row of the effect table: its display name and painter (none for the effects that the
// player paints itself).
struct TEffect {
    const char* Name;
    TIETransitionProc Proc;
};

// The transition effects by code - 1 (codes 1 to 163).
extern const std::array<TEffect, 163> IETransitionTable;

// The region shapes of the clip-region effects, exposed for their own checks.
// Bars of 5-pixel bands growing with extents A (rows) and B (columns), row mode K, column
// mode T and snap distance N.
std::vector<platform::TRect> IETransitionBars(const TIETransitionContext& Context, int32_t A,
                                              int32_t B, int32_t K, int32_t T, int32_t N);

} // namespace imaging
