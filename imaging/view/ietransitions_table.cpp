/*
 * Paints the steps of a picture transition by mixing a target picture into a frame, with one table
 * row for an effect's name and its painter. A context turns the progress P into the lengths pw and
 * ph, and a painter uses them to stretch target pixels into the frame, move pixels the frame
 * already holds, or build a region through which the target shows. The first thirty rows have a
 * null painter, so a row must be tested before its painter is called. Order matters inside a
 * painter: the pushes move the frame's own pixels before target pixels cover them, and the unrolls
 * draw the mirrored strip before the wipe that borders it. The random effects draw from the
 * generator given to the context, so their edges differ from call to call.
 */
#include "imaging/view/ietransitions_table.h"

#include "imaging/core/hyieutils_numeric.h"

#include "platform/rtl/Round.h"

#include <cmath>
#include <numbers>

namespace imaging {

using platform::TPoint;
using platform::TRect;
using platform::TRegion;

// R gives just its size: the painters count from 0, 0, so R's own position is not kept. P is a
// percentage, and s is K ninetieths of the longer side. With W = 200, H = 100, P = 50 and K = 9
// the results are pw = 100, ph = 50 and s = 20.
TIETransitionContext::TIETransitionContext(const TIEPixels24& Frame, const TIEPixels24& Target,
                                           const TRect& R, int32_t K, int32_t P,
                                           std::mt19937& Random)
    : W(R.Right - R.Left), H(R.Bottom - R.Top), pw(0), ph(0), s(0), P(P), fFrame(Frame),
      fTarget(Target), fRandom(Random) {
    // The longer side takes P directly and the shorter one follows from that whole-number result,
    // so pw to ph stays close to W to H. At P = 100 both reach the full sides, which the painters
    // need to end on the complete target.
    if (W >= H) {
        pw = platform::MulDiv(W, P, 100);
        // An empty R comes through this branch with W = 0, where the ratio would divide by zero.
        // The other branch needs no such test: there H is greater than W, so it is not zero for a
        // size that is not negative.
        ph = W != 0 ? platform::MulDiv(pw, H, W) : 0;
        // The painters use s in two ways: as the distance at which bars jump to full length, and
        // through SafeS() as the divisor that sets how many grid cells or blinds fit along a side.
        s = platform::MulDiv(W, K, 90);
    } else {
        ph = platform::MulDiv(H, P, 100);
        pw = platform::MulDiv(ph, W, H);
        s = platform::MulDiv(H, K, 90);
    }
}

// The sizes of the two rectangles choose the effect: equal sizes give a shifted plain copy, as in
// the slides, and unequal ones a stretch, as in the expansions. Dest may reach outside the frame;
// "Slide in from Left" starts at pw - W, which is negative until P = 100.
void TIETransitionContext::Copy(const TRect& Dest, const TRect& Source) const {
    IECopyRect(fFrame, Dest, fTarget, Source);
}

// Source and destination are both the frame, which IECopyRect permits and IEStretchRect does not.
// It reads what the frame holds at the moment of the call, so a painter must call it before
// writing target pixels over Source.
void TIETransitionContext::CopyFrame(const TRect& Dest, const TRect& Source) const {
    IECopyRect(fFrame, Dest, fFrame, Source);
}

// Used for the curling strip of the unrolls. The stretch spills two pixels past Dest on its right
// or bottom side: Dest columns 10 to 20 give origin 21 and extent -12, covering 10 .. 21. For an
// unroll from the right or bottom the spill falls on the unrolled part, which the wipe that
// follows paints over.
void TIETransitionContext::MirroredCopy(const TRect& Dest, const TRect& Source,
                                        bool Horizontal) const {
    const TRect source = Source.Intersect(fTarget.Bounds());
    // At the start and end of an unroll the strip has no thickness. Without this return the extent
    // would still be -2, and two stray columns or rows would be painted.
    if (source.IsEmpty())
        return;
    // The edges swap and move out by one: origin Right + 1 with a negative extent covers
    // the columns Left .. Right + 1 backwards.
    if (Horizontal)
        IEStretchRect(fFrame, Dest.Right + 1, Dest.Top, Dest.Left - 1 - (Dest.Right + 1),
                      Dest.Height(), fTarget, source);
    else
        IEStretchRect(fFrame, Dest.Left, Dest.Bottom + 1, Dest.Width(),
                      Dest.Top - 1 - (Dest.Bottom + 1), fTarget, source);
}

// Pixels move to the same coordinates without scaling, and those outside the region keep what the
// frame had. Effects of this kind therefore depend on the frame's earlier content for the rest of
// the picture.
void TIETransitionContext::Reveal(const TRegion& Region) const {
    IERevealRegion(fFrame, fTarget, Region.ToQRegion());
}

// Draws a whole number from 0 to Count - 1. A Count of zero or less gives 0 without a draw, which
// the shreds use to turn their jitter off.
int32_t TIETransitionContext::Random(int32_t Count) const {
    // The distribution requires its lower bound not to exceed the upper one, and Count = 0 would
    // ask for 0 to -1.
    if (Count <= 0)
        return 0;
    // Both bounds are included, so Count = 5 yields 0 to 4. The draw advances the generator even
    // though the method is const.
    return std::uniform_int_distribution<int32_t>(0, Count - 1)(fRandom);
}

namespace {

using E = TIETransitionContext;

// ---- measures shared by several families ----

// Unroll thickness along a side of length Side progressed by Done.
int32_t UnrollThickness(int32_t Done, int32_t Side) {
    // The strip thickens over the first fifth, stays at a tenth of the side, then thins over the
    // last fifth. For Side = 100, Done = 10 gives 5, Done = 50 gives 10 and Done = 90 gives 5.
    if (Done < Side / 5)
        return Done / 2;
    // Halving what is left keeps Done + 2 * thickness within Side. The unrolls need this, since
    // they mirror the stretch of that thickness lying just beyond the strip.
    if (Side - Done < Side / 5)
        return (Side - Done) / 2;
    return Side / 10;
}

// Returns the region instead of revealing it, so that a table row can unite several triangles and
// reveal them together.
TRegion Triangle(TPoint A, TPoint B, TPoint C) {
    const TPoint points[] = {A, B, C};
    return TRegion::Polygon(points, true);
}

// ---- bars ----

void BarRows(std::vector<TRect>& Out, int32_t W, int32_t H, int32_t A, int32_t K, int32_t N,
             bool Columns) {
    // Written for rows; columns exchange the axes.
    auto add = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
        // With Columns set, l and r run down the picture and t and b across it: add(0, 5, 40, 10)
        // stores {5, 0, 10, 40}. The caller passes W and H exchanged to match.
        Out.push_back(Columns ? TRect{t, l, b, r} : TRect{l, t, r, b});
    };
    // Bars are 5 thick and come in two interleaved sets, so the step is 10. While A is at most W
    // the first set grows; beyond W the second set grows. Starting at 5 in that later phase puts
    // the finished first set at i - 5 and the growing one at i.
    for (int32_t i = W < A ? 5 : 0; i < H + 5; i += 10) {
        if (W < A) {
            add(0, i - 5, W, i);
            // The second set enters from the far end for K 1 and 4. With W = 100 and A = 150 it
            // covers 50 .. 100.
            if (K == 1 || K == 4)
                add(2 * W - A, i, W, i + 5);
            // The second set enters from the near end for K 2 and 5. With W = 100 and A = 150 it
            // covers 0 .. 50.
            if (K == 2 || K == 5)
                add(0, i, A - W, i + 5);
            continue;
        }
        // Within N of the end the first set jumps to full length: W = 100, A = 96 and N = 5 give A
        // = 100. The assignment does not change the phase, because W < A stays false for the
        // remaining rows.
        if (W < A + N)
            A = W;
        // K 1 and 2 use the same side in both phases. K 4 and 5 change sides between them: 5
        // starts from the far end here and finishes from the near one, and 4 does the reverse.
        if (K == 1 || K == 5)
            add(W - A, i, W, i + 5);
        else if (K == 2 || K == 4)
            add(0, i, A, i + 5);
        else if (K == 3) {
            // K 3 grows both sets at once from opposite ends, so it is complete at A = W. Its
            // callers pass pw or ph, whereas the two-phase kinds used alone pass twice that.
            add(0, i + 5, A, i + 10);
            add(W - A, i, W, i + 5);
        }
    }
}

// Kept apart from the reveal because one crisscross effect intersects two such regions before
// showing the result.
TRegion Bars(const E& e, int32_t A, int32_t B, int32_t K, int32_t T, int32_t N) {
    const std::vector<TRect> rects = IETransitionBars(e, A, B, K, T, N);
    return TRegion::FromRects(rects);
}

void RevealBars(E& e, int32_t A, int32_t B, int32_t K, int32_t T, int32_t N) {
    e.Reveal(Bars(e, A, B, K, T, N));
}

// ---- shreds ----

void ShredRows(std::vector<TRect>& Out, const E& e, int32_t W, int32_t H, int32_t A, int32_t K,
               bool Columns) {
    auto add = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
        Out.push_back(Columns ? TRect{t, l, b, r} : TRect{l, t, r, b});
    };
    // Largest jitter of the ragged edge, a seventh of the length. It drops to 0 once A reaches W,
    // so the last step has straight edges and leaves no random gaps.
    const int32_t c = A < W ? W / 7 : 0;
    for (int32_t y = 0; y < H; y += 5) {
        // Each strip is lengthened by the remainder of H, so neighbours overlap by that much: H =
        // 103 gives 0 .. 8, then 5 .. 13. In the overlap the longer of the two strips decides what
        // shows.
        const int32_t bottom = y + 5 + H % 5;
        // The difference of two draws spreads evenly to both sides of A and favours small offsets.
        // For W = 70, c is 10 and the edge lies within 9 pixels of A.
        const int32_t edge = A + e.Random(c) - e.Random(c);
        if (K == 1)
            add(W - edge, y, W, bottom);
        else if (K == 2)
            add(0, y, edge, bottom);
        else if (K == 3) {
            // K 3 opens from the middle, with A as the total width of both halves. Without jitter,
            // W = 100 and A = 40 give 30 .. 50 and 50 .. 70.
            add((W - edge) / 2, y, W / 2, bottom);
            // The right half takes its own two draws, so the opening is not symmetrical.
            add(W / 2, y, (W + A + e.Random(c) - e.Random(c)) / 2, bottom);
        } else if (K == 4) {
            // K 4 closes in from both ends, each side covering about half of A, and again with
            // separate draws for the two edges. W = 100 and A = 40 without jitter give 80 .. 100
            // and 0 .. 20.
            add(W - edge / 2, y, W, bottom);
            add(0, y, (A + e.Random(c) - e.Random(c)) / 2, bottom);
        }
    }
}

// K selects how the row strips grow along W by A, and T how the column strips grow along H by B; 0
// leaves that direction out. Both go into one list, so a pixel shows the target if a strip of
// either direction reaches it.
void RevealShreds(E& e, int32_t A, int32_t B, int32_t K, int32_t T) {
    std::vector<TRect> rects;
    if (K != 0)
        ShredRows(rects, e, e.W, e.H, A, K, false);
    if (T != 0)
        ShredRows(rects, e, e.H, e.W, B, T, true);
    e.Reveal(TRegion::FromRects(rects));
}

// ---- speckles ----

void SpeckleRows(std::vector<TRect>& Out, const E& e, int32_t W, int32_t H, int32_t A, int32_t K,
                 bool Columns) {
    auto add = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
        Out.push_back(Columns ? TRect{t, l, b, r} : TRect{l, t, r, b});
    };
    // Depth of the speckled zone ahead of the solid front, a tenth of the length. It becomes 0
    // when A reaches W, which leaves the cell loop with nothing to do and the final step as a
    // plain fill.
    const int32_t z = A < W ? W / 10 : 0;
    // Cell size, a twentieth of the zone but at least 2. The minimum also keeps the row step f / 2
    // from becoming 0, which would make the loop endless.
    const int32_t f = std::max(z / 20, 2);
    // Number of cells in the nearer three quarters of the zone, where speckles are denser. W =
    // 1000 gives z = 100, f = 5, 20 cells and q = 15.
    const int32_t q = ((3 * z) / f) / 4;
    // Rows advance by half a cell while cells are a full f high, so speckles of neighbouring rows
    // overlap and look less like a grid.
    for (int32_t y = 0; y < H; y += f / 2) {
        // The solid part behind the front: from the far end for K 1, from the near end for other
        // values.
        if (K == 1)
            add(W - A, y, W, y + f);
        else
            add(0, y, A, y + f);
        // Here i is the distance from the front in cells, and the zone is walked from its outer
        // edge inward.
        for (int32_t i = z / f; i >= 1; --i) {
            const int32_t r = e.Random(i);
            // A cell is kept with chance 1 in i, or 2 in i up to q, so speckles thin out with
            // distance. The cells at i = 1 and 2 are certain for q of at least 2; with q = 15, i =
            // 15 has 2 in 15 and i = 20 has 1 in 20.
            if (!(i <= q ? r <= 1 : r == 0))
                continue;
            if (K == 1)
                add(W - A - f * i, y, W - A - f * i + f, y + f);
            else
                add(A + f * i - f, y, A + f * i, y + f);
        }
    }
}

// The row pass runs along W with pw and the column pass along H with ph. The table sets one of K
// and T and leaves the other at 0.
void RevealSpeckles(E& e, int32_t K, int32_t T) {
    std::vector<TRect> rects;
    if (K != 0)
        SpeckleRows(rects, e, e.W, e.H, e.pw, K, false);
    if (T != 0)
        SpeckleRows(rects, e, e.H, e.W, e.ph, T, true);
    e.Reveal(TRegion::FromRects(rects));
}

// ---- round rectangles ----

void RevealRound(E& e, TRect Rect, int32_t EllipseWidth, int32_t EllipseHeight) {
    // The rectangle may reach far beyond the picture. The curved wipes place its other edges at -2
    // * W or 3 * W and the like, so that just the rounded leading edge or corner crosses the view.
    e.Reveal(TRegion::RoundRect(Rect, EllipseWidth, EllipseHeight));
}

// ---- sweeps and rotating shapes ----

void RevealSweep(E& e, bool Clockwise) {
    // Nothing has been swept yet, and the angle step below divides by P.
    if (e.P == 0)
        return;
    const int32_t cx = e.W / 2, cy = e.H / 2;
    // Half the diagonal, rounded up, so that the rim points reach as far out as the corners of the
    // picture.
    const double r = std::ceil(std::sqrt(double(cx) * cx + double(cy) * cy));
    // Straight up. Rows count downward, so a growing angle turns clockwise on the screen.
    const double start = -std::numbers::pi / 2;
    // One percent is pi / 50, or 3.6 degrees, and 100 percent a full turn. The step d is therefore
    // 3.6 degrees in either direction, whatever P is.
    const double end = start + (Clockwise ? 1 : -1) * e.P * std::numbers::pi / 50;
    const double d = (end - start) / e.P;
    // The centre comes first, so the polygon is a fan: centre, then points along the rim, then
    // back to the centre.
    std::vector<TPoint> points{{cx, cy}};
    for (int32_t i = 0; i < e.P; ++i) {
        const double a = start + i * d;
        points.push_back({cx + int32_t(platform::Round(r * std::cos(a))),
                          cy + int32_t(platform::Round(r * std::sin(a)))});
    }
    e.Reveal(TRegion::Polygon(points, true));
}

// Turns the corners about the middle of the picture by 3.6 degrees for each percent, clockwise on
// the screen. The callers pass shapes already sized for P, so growth and rotation combine, and at
// P = 100 the shape is upright again after a full turn. Points is a copy, so it can be changed in
// place.
void RevealTurned(E& e, std::vector<TPoint> Points) {
    const int32_t cx = e.W / 2, cy = e.H / 2;
    const double a = e.P * std::numbers::pi / 50;
    const double c = std::cos(a), s = std::sin(a);
    for (TPoint& p : Points) {
        const double x = p.X - cx, y = p.Y - cy;
        // x and y were saved as offsets first, because both new coordinates need both old ones.
        p = {cx + int32_t(platform::Round(c * x - s * y)),
             cy + int32_t(platform::Round(s * x + c * y))};
    }
    e.Reveal(TRegion::Polygon(Points, true));
}

// ---- grids of shreds ----

int32_t GridCount(const E& e) {
    // Half of SafeS(), except that 1 is kept as it is, since halving it would give 0 and the
    // callers divide by the result.
    return e.SafeS() > 1 ? e.SafeS() / 2 : e.SafeS();
}

void RevealRectangularShred(E& e) {
    // These are half extents, because a rectangle reaches this far to both sides of its grid
    // point. With W = 100, P = 100 and SafeS() = 10, pw2 is 10 and the grid pitch 20, so
    // neighbours just meet.
    const int32_t pw2 = e.pw / e.SafeS(), ph2 = e.ph / e.SafeS();
    const int32_t m = GridCount(e);
    const int32_t w2 = e.W / m, h2 = e.H / m;
    std::vector<TRect> rects;
    // Counting from m down to 0 includes both outer borders, giving (m + 1) * (m + 1) shapes;
    // those on the borders lie partly outside the picture.
    for (int32_t c = m; c >= 0; --c)
        for (int32_t d = m; d >= 0; --d)
            rects.push_back({d * w2 - pw2, c * h2 - ph2, d * w2 + pw2, c * h2 + ph2});
    e.Reveal(TRegion::FromRects(rects));
}

// Right-angled triangles at the grid points, with the right angle at the top left and the long
// side running through the point itself. They need twice the reach of the rectangles: with W =
// 100, P = 100 and m = 5, pw2 equals the pitch of 20, so a triangle covers the whole cell above
// and to the left of its point.
void RevealTriangularShred(E& e) {
    const int32_t m = GridCount(e);
    const int32_t pw2 = e.pw / m, ph2 = e.ph / m, w2 = e.W / m, h2 = e.H / m;
    QRegion region;
    for (int32_t c = m; c >= 0; --c)
        for (int32_t d = m; d >= 0; --d)
            region |= Triangle({d * w2 - pw2, c * h2 - ph2}, {d * w2 + pw2, c * h2 - ph2},
                               {d * w2 - pw2, c * h2 + ph2})
                          .ToQRegion();
    e.Reveal(TRegion(region));
}

// ---- blinds ----

// A band moved by (StepX, StepY) while Continue holds for it.
template <typename TContinue>
void AddBands(std::vector<TRect>& Out, TRect Band, int32_t StepX, int32_t StepY,
              TContinue Continue) {
    // The test comes before the band is stored, so a band that fails is left out. The loop ends
    // only if the step moves the band toward failing, which is why callers force the pitch to be
    // at least 1.
    for (; Continue(Band); Band = Band.Offset(StepX, StepY))
        Out.push_back(Band);
}

int32_t AtLeastOne(int32_t Value) {
    return Value < 1 ? 1 : Value;
}

// The bands of the uneven blinds: 156 from the left, 157 from the right, 158 from the top,
// 159 from the bottom.
void UnevenBlinds(std::vector<TRect>& Out, const E& e, int32_t Code) {
    const int32_t W = e.W, H = e.H;
    // The pitch itself grows with progress, so the bands get fewer and wider. At P = 0 it would be
    // 0 and the band would not move, hence the minimum.
    const int32_t pitch = AtLeastOne(Code <= 157 ? e.pw : e.ph);
    // The band fills P percent of a pitch that is itself P percent of the side. For W = 200, P =
    // 10 gives bands of 2 every 20, P = 50 bands of 50 every 100, and P = 100 one band over the
    // whole side.
    const int32_t band = (e.P * pitch) / 100;
    switch (Code) {
    case 156:
        AddBands(Out, {0, 0, band, H}, pitch, 0, [&](const TRect& b) { return b.Left < W; });
        break;
    case 157:
        // Starts at the right edge and steps left. W = 200 and P = 50 give 150 .. 200 and 50 ..
        // 100; a last band ending exactly at 0 is also stored but lies outside the picture.
        AddBands(Out, {W - band, 0, W, H}, -pitch, 0, [](const TRect& b) { return b.Right >= 0; });
        break;
    case 158:
        AddBands(Out, {0, 0, W, band}, 0, pitch, [&](const TRect& b) { return b.Top < H; });
        break;
    default:
        AddBands(Out, {0, H - band, W, H}, 0, -pitch, [](const TRect& b) { return b.Bottom >= 0; });
        break;
    }
}

void RevealUnevenBlinds(E& e, int32_t Code) {
    std::vector<TRect> rects;
    UnevenBlinds(rects, e, Code);
    e.Reveal(TRegion::FromRects(rects));
}

// Even blinds: horizontal bands at pitch H div s, or vertical ones at W div s.
void EvenBlinds(std::vector<TRect>& Out, const E& e, bool Horizontal) {
    if (Horizontal) {
        // The pitch stays fixed for given H and s, and the minimum covers a picture with fewer
        // rows than SafeS(). With H = 200 and SafeS() = 10 the pitch is 20, and P = 50 opens 0 ..
        // 10, 20 .. 30 and so on; at P = 100 the bands meet.
        const int32_t pitch = AtLeastOne(e.H / e.SafeS());
        AddBands(Out, {0, 0, e.W, (e.P * pitch) / 100}, 0, pitch,
                 [&](const TRect& b) { return b.Top < e.H; });
    } else {
        const int32_t pitch = AtLeastOne(e.W / e.SafeS());
        AddBands(Out, {0, 0, (e.P * pitch) / 100, e.H}, pitch, 0,
                 [&](const TRect& b) { return b.Left < e.W; });
    }
}

// Rectangles: bands growing from their middles at pitch H div s (rows) or W div s
// (columns), plus the uneven blinds of Code.
void RevealRectangles(E& e, bool Rows, int32_t UnevenCode) {
    std::vector<TRect> rects;
    if (Rows) {
        const int32_t c = AtLeastOne(e.H / e.SafeS());
        // The band opens from the middle of its pitch: c = 20 and P = 50 give 5 .. 15. Halves are
        // cut off, so an odd c = 15 gives just 0 .. 14 at P = 100.
        AddBands(rects, {0, c / 2 - (e.P * c) / 200, e.W, c / 2 + (e.P * c) / 200}, 0, c,
                 [&](const TRect& b) { return b.Top < e.H; });
    } else {
        const int32_t c = AtLeastOne(e.W / e.SafeS());
        AddBands(rects, {c / 2 - (e.P * c) / 200, 0, c / 2 + (e.P * c) / 200, e.H}, c, 0,
                 [&](const TRect& b) { return b.Left < e.W; });
    }
    // The uneven blinds run across the bands above, and the union of both is shown. At P = 100
    // they form one band over the whole picture, which also covers pixels the middle bands miss
    // through rounding.
    UnevenBlinds(rects, e, UnevenCode);
    e.Reveal(TRegion::FromRects(rects));
}

// ---- the table ----

// A row whose painter is the braced body, run with the context e.
#define EFFECT(name, ...)                                                                          \
    { name, [](E & e) __VA_ARGS__ }

} // namespace

// Lists the bar rectangles without painting. K picks how the horizontal bars grow along W by A,
// and T how the vertical ones grow along H by B; 0 leaves a direction out, and N is the end jump
// for both. Rectangles of the two directions overlap where they cross.
std::vector<TRect> IETransitionBars(const TIETransitionContext& Context, int32_t A, int32_t B,
                                    int32_t K, int32_t T, int32_t N) {
    std::vector<TRect> rects;
    if (K != 0)
        BarRows(rects, Context.W, Context.H, A, K, N, false);
    // The sides are passed exchanged and BarRows swaps the coordinates back when storing, so K and
    // T share one meaning: 1 is the right or the bottom, 2 the left or the top.
    if (T != 0)
        BarRows(rects, Context.H, Context.W, B, T, N, true);
    return rects;
}

// clang-format off
const std::array<TEffect, 163> IETransitionTable = {{
    {"Cross Fade", nullptr},
    {"Fade Out", nullptr},
    {"Fade In", nullptr},
    {"Fade Out then In", nullptr},
    {"Wipe Left to Right", nullptr},
    {"Wipe Left to Right 2", nullptr},
    {"Wipe Right to Left", nullptr},
    {"Wipe Right to Left 2", nullptr},
    {"Wipe Top to Bottom", nullptr},
    {"Wipe Top to Bottom 2", nullptr},
    {"Wipe Bottom to Top", nullptr},
    {"Wipe Bottom to Top 2", nullptr},
    {"Slide from Top Left", nullptr},
    {"Slide from Top Right", nullptr},
    {"Slide from Bottom Left", nullptr},
    {"Slide from Bottom Right", nullptr},
    {"Push Left to Right", nullptr},
    {"Slide Out Left to Right", nullptr},
    {"Push Right to Left", nullptr},
    {"Slide Out Right to Left", nullptr},
    {"Push Top to Bottom", nullptr},
    {"Slide Out Top to Bottom", nullptr},
    {"Push Bottom to Top", nullptr},
    {"Slide Out Bottom to Top", nullptr},
    {"Random Points", nullptr},
    {"Random Boxes", nullptr},
    {"Wipe Out from Center", nullptr},
    {"Wipe In to Center", nullptr},
    {"Expand Out from Center", nullptr},
    {"Expand In to Center", nullptr},
    // 31: growing or sliding copies of the whole target
    EFFECT("Expand from Left", { e.Copy({0, 0, e.pw, e.H}); }),
    EFFECT("Expand from Right", { e.Copy({e.W - e.pw, 0, e.W, e.H}); }),
    EFFECT("Expand from Top", { e.Copy({0, 0, e.W, e.ph}); }),
    EFFECT("Expand from Bottom", { e.Copy({0, e.H - e.ph, e.W, e.H}); }),
    EFFECT("Expand from Top Left", { e.Copy({0, 0, e.pw, e.ph}); }),
    EFFECT("Expand from Top Right", { e.Copy({e.W - e.pw, 0, e.W, e.ph}); }),
    EFFECT("Expand from Bottom Left", { e.Copy({0, e.H - e.ph, e.pw, e.H}); }),
    EFFECT("Expand from Bottom Right", { e.Copy({e.W - e.pw, e.H - e.ph, e.W, e.H}); }),
    // 39: magnified parts shrinking to full size
    EFFECT("Expand in from Left", { e.Copy({e.pw - e.W, 0, e.W, e.H}, {e.W - e.pw, 0, e.W, e.H}); }),
    EFFECT("Expand in from Right", { e.Copy({0, 0, 2 * e.W - e.pw, e.H}, {0, 0, e.pw, e.H}); }),
    EFFECT("Expand in from Top", { e.Copy({0, e.ph - e.H, e.W, e.H}, {0, e.H - e.ph, e.W, e.H}); }),
    EFFECT("Expand in from Bottom", { e.Copy({0, 0, e.W, 2 * e.H - e.ph}, {0, 0, e.W, e.ph}); }),
    EFFECT("Expand in to Vertical Center", {
        e.Copy({e.pw - e.W, 0, 2 * e.W - e.pw, e.H}, {(e.W - e.pw) / 2, 0, (e.W + e.pw) / 2, e.H});
    }),
    EFFECT("Expand in to Horizon", {
        e.Copy({0, e.ph - e.H, e.W, 2 * e.H - e.ph}, {0, (e.H - e.ph) / 2, e.W, (e.H + e.ph) / 2});
    }),
    // 45: halves squeezed toward the centre
    EFFECT("Expand in from Sides", {
        e.Copy({0, 0, e.pw / 2 + 1, e.H}, {0, 0, e.W / 2 + 1, e.H});
        e.Copy({e.W - e.pw / 2 - 1, 0, e.W, e.H}, {e.W / 2, 0, e.W, e.H});
    }),
    EFFECT("Expand in from Top and Bottom", {
        e.Copy({0, 0, e.W, e.ph / 2 + 1}, {0, 0, e.W, e.H / 2 + 1});
        e.Copy({0, e.H - e.ph / 2 - 1, e.W, e.H}, {0, e.H / 2, e.W, e.H});
    }),
    EFFECT("Expand out from Horizon", { e.Copy({0, (e.H - e.ph) / 2, e.W, (e.H + e.ph) / 2}); }),
    EFFECT("Expand out from Vertical Center", { e.Copy({(e.W - e.pw) / 2, 0, (e.W + e.pw) / 2, e.H}); }),
    // 49: wipes in place
    EFFECT("Wipe from Top Left", { e.Wipe({0, 0, e.pw, e.ph}); }),
    EFFECT("Wipe from Top Right", { e.Wipe({e.W - e.pw, 0, e.W, e.ph}); }),
    EFFECT("Wipe from Bottom Left", { e.Wipe({0, e.H - e.ph, e.pw, e.H}); }),
    EFFECT("Wipe from Bottom Right", { e.Wipe({e.W - e.pw, e.H - e.ph, e.W, e.H}); }),
    EFFECT("Wipe from Horizon", { e.Wipe({0, (e.H - e.ph) / 2, e.W, (e.H + e.ph) / 2}); }),
    EFFECT("Wipe in from Sides", {
        e.Wipe({0, 0, e.pw / 2 + 1, e.H});
        e.Wipe({e.W - e.pw / 2 - 1, 0, e.W, e.H});
    }),
    EFFECT("Wipe out from Vertical Center", { e.Wipe({(e.W - e.pw) / 2, 0, (e.W + e.pw) / 2, e.H}); }),
    // 56: build-up, the rest showing a stretched strip next to the boundary
    EFFECT("Build up from Left", {
        e.Wipe({e.W - e.pw, 0, e.W, e.H});
        e.Copy({0, 0, e.W - e.pw, e.H}, {IEMax(e.W - e.pw - e.W / e.SafeS(), 0), 0, e.W - e.pw, e.H});
    }),
    EFFECT("Build up from Right", {
        e.Wipe({0, 0, e.pw, e.H});
        e.Copy({e.pw, 0, e.W, e.H}, {e.pw, 0, IEMin(e.W / e.SafeS() + e.pw, e.W), e.H});
    }),
    EFFECT("Build up from Top", {
        e.Wipe({0, e.H - e.ph, e.W, e.H});
        e.Copy({0, 0, e.W, e.H - e.ph}, {0, IEMax(e.H - e.ph - e.H / e.SafeS(), 0), e.W, e.H - e.ph});
    }),
    EFFECT("Build up from Bottom", {
        e.Wipe({0, 0, e.W, e.ph});
        e.Copy({0, e.ph, e.W, e.H}, {0, e.ph, e.W, IEMin(e.H / e.SafeS() + e.ph, e.H)});
    }),
    // 60: unroll, a mirrored strip next to the unrolled part
    EFFECT("Unroll from Left", {
        const int32_t t = UnrollThickness(e.pw, e.W);
        e.MirroredCopy({e.pw, 0, e.pw + t, e.H}, {e.pw + t, 0, e.pw + 2 * t, e.H}, true);
        e.Wipe({0, 0, e.pw, e.H});
    }),
    EFFECT("Unroll from Right", {
        const int32_t t = UnrollThickness(e.pw, e.W);
        e.MirroredCopy({e.W - e.pw - t, 0, e.W - e.pw, e.H}, {e.W - e.pw - 2 * t, 0, e.W - e.pw - t, e.H}, true);
        e.Wipe({e.W - e.pw, 0, e.W, e.H});
    }),
    EFFECT("Unroll from Top", {
        const int32_t t = UnrollThickness(e.ph, e.H);
        e.MirroredCopy({0, e.ph, e.W, e.ph + t}, {0, e.ph + t, e.W, e.ph + 2 * t}, false);
        e.Wipe({0, 0, e.W, e.ph});
    }),
    EFFECT("Unroll from Bottom", {
        const int32_t t = UnrollThickness(e.ph, e.H);
        e.MirroredCopy({0, e.H - e.ph - t, e.W, e.H - e.ph}, {0, e.H - e.ph - 2 * t, e.W, e.H - e.ph - t}, false);
        e.Wipe({0, e.H - e.ph, e.W, e.H});
    }),
    // 64: slides
    EFFECT("Slide in from Left", { e.Copy({e.pw - e.W, 0, e.pw, e.H}); }),
    EFFECT("Slide in from Right", { e.Copy({e.W - e.pw, 0, 2 * e.W - e.pw, e.H}); }),
    EFFECT("Slide in from Top", { e.Copy({0, e.ph - e.H, e.W, e.ph}); }),
    EFFECT("Slide in from Bottom", { e.Copy({0, e.H - e.ph, e.W, 2 * e.H - e.ph}); }),
    EFFECT("Slide in from Top and Bottom", {
        e.Wipe({0, 0, e.W, e.ph / 2 + 1});
        e.Wipe({0, e.H - e.ph / 2 - 1, e.W, e.H});
    }),
    // 69: shrinking magnified parts
    EFFECT("Shrink to Top Left", { e.Copy({0, 0, 2 * e.W - e.pw, 2 * e.H - e.ph}, {0, 0, e.pw, e.ph}); }),
    EFFECT("Shrink to Top Right", { e.Copy({e.pw - e.W, 0, e.W, 2 * e.H - e.ph}, {e.W - e.pw, 0, e.W, e.ph}); }),
    EFFECT("Shrink to Bottom Left", { e.Copy({0, e.ph - e.H, 2 * e.W - e.pw, e.H}, {0, e.H - e.ph, e.pw, e.H}); }),
    EFFECT("Shrink to Bottom Right", { e.Copy({e.pw - e.W, e.ph - e.H, e.W, e.H}, {e.W - e.pw, e.H - e.ph, e.W, e.H}); }),
    EFFECT("Shrink to Center", {
        e.Copy({e.pw - e.W, e.ph - e.H, 2 * e.W - e.pw, 2 * e.H - e.ph},
               {(e.W - e.pw) / 2, (e.H - e.ph) / 2, (e.W + e.pw) / 2, (e.H + e.ph) / 2});
    }),
    // 74: quarters
    EFFECT("Quarters Wipe in to Center", {
        const int32_t x = e.pw / 2 + 1, y = e.ph / 2 + 1;
        e.Wipe({0, 0, x, y});
        e.Wipe({0, e.H - y, x, e.H});
        e.Wipe({e.W - x, e.H - y, e.W, e.H});
        e.Wipe({e.W - x, 0, e.W, y});
    }),
    EFFECT("Quarters Expand to Center", {
        const int32_t W = e.W, H = e.H, x = e.pw / 2, y = e.ph / 2;
        e.Copy({0, 0, x + 1, y + 1}, {0, 0, W / 2 + 1, H / 2 + 1});
        e.Copy({0, H - y, x + 1, H}, {0, H / 2 + 1, W / 2 + 1, H});
        e.Copy({W - x, H - y, W, H}, {W / 2 + 1, H / 2 + 1, W, H});
        e.Copy({W - x, 0, W, y + 1}, {W / 2 + 1, 0, W, H / 2 + 1});
    }),
    EFFECT("Quarters Slide in to Center", {
        const int32_t W = e.W, H = e.H, pw = e.pw, ph = e.ph;
        e.Copy({(pw - W) / 2, 0, pw / 2 + 1, H / 2 + 1}, {0, 0, W / 2 + 1, H / 2 + 1});
        e.Copy({W / 2 - 1, (ph - H) / 2, W, ph / 2 + 1}, {W / 2 - 1, 0, W, H / 2 + 1});
        e.Copy({W - pw / 2, H / 2 - 1, (W - pw) / 2 + W, H}, {W / 2 + 1, H / 2 - 1, W, H});
        e.Copy({0, H - ph / 2, W / 2 + 1, (H - ph) / 2 + H}, {0, H / 2 + 1, W / 2 + 1, H});
    }),
    // 77: rounded rectangles
    EFFECT("Curved Wipe from Left", { RevealRound(e, {-2 * e.W, -5, 2 * e.pw, e.H + 5}, 2 * e.W, 2 * e.W); }),
    EFFECT("Curved Wipe from Right", { RevealRound(e, {e.W - 2 * e.pw, -5, 3 * e.W, e.H + 5}, 2 * e.W, 2 * e.W); }),
    EFFECT("Curved Wipe from Top", { RevealRound(e, {-5, -2 * e.H, e.W + 5, 2 * e.ph}, 2 * e.H, 2 * e.H); }),
    EFFECT("Curved Wipe from Bottom", { RevealRound(e, {-5, e.H - 2 * e.ph, e.W + 5, 3 * e.H}, 2 * e.H, 2 * e.H); }),
    // 81: bars
    EFFECT("Bars in from Left", { RevealBars(e, 2 * e.pw, 0, 2, 0, e.s); }),
    EFFECT("Bars in from Right", { RevealBars(e, 2 * e.pw, 0, 1, 0, e.s); }),
    EFFECT("Bars from Top", { RevealBars(e, 0, 2 * e.ph, 0, 2, e.s); }),
    EFFECT("Bars from Bottom", { RevealBars(e, 0, 2 * e.ph, 0, 1, e.s); }),
    EFFECT("Bars Left then Right", { RevealBars(e, 2 * e.pw, 0, 4, 0, e.s); }),
    EFFECT("Bars Right then Left", { RevealBars(e, 2 * e.pw, 0, 5, 0, e.s); }),
    EFFECT("Bars Top then Bottom", { RevealBars(e, 0, 2 * e.ph, 0, 4, e.s); }),
    EFFECT("Bars Bottom then Top", { RevealBars(e, 0, 2 * e.ph, 0, 5, e.s); }),
    EFFECT("Bars from both Sides", { RevealBars(e, e.pw, 0, 3, 0, 0); }),
    EFFECT("Bars from Top and Bottom", { RevealBars(e, 0, e.ph, 0, 3, 0); }),
    // 91: shreds
    EFFECT("Shredded from Left", { RevealShreds(e, e.pw, 0, 2, 0); }),
    EFFECT("Shredded from Right", { RevealShreds(e, e.pw, 0, 1, 0); }),
    EFFECT("Shredded from Top", { RevealShreds(e, 0, e.ph, 0, 2); }),
    EFFECT("Shredded from Bottom", { RevealShreds(e, 0, e.ph, 0, 1); }),
    EFFECT("Shredded from Top and Left", { RevealShreds(e, e.pw, e.ph, 2, 2); }),
    EFFECT("Shredded from Top and Right", { RevealShreds(e, e.pw, e.ph, 1, 2); }),
    EFFECT("Shredded from Bottom and Left", { RevealShreds(e, e.pw, e.ph, 2, 1); }),
    EFFECT("Shredded from Bottom and Right", { RevealShreds(e, e.pw, e.ph, 1, 1); }),
    EFFECT("Shredded from Horizon and Left", { RevealShreds(e, e.pw, e.ph, 2, 3); }),
    EFFECT("Shredded from Horizon and Right", { RevealShreds(e, e.pw, e.ph, 1, 3); }),
    EFFECT("Shredded from Top and Vertical Center", { RevealShreds(e, e.pw, e.ph, 3, 2); }),
    EFFECT("Shredded from Bottom and Vertical Center", { RevealShreds(e, e.pw, e.ph, 3, 1); }),
    EFFECT("Shredded to Center", { RevealShreds(e, e.pw, e.ph, 4, 4); }),
    EFFECT("Shredded from Center", { RevealShreds(e, e.pw, e.ph, 3, 3); }),
    EFFECT("Shredded in to Horizon", { RevealShreds(e, 0, e.ph, 0, 4); }),
    EFFECT("Shredded in to Vertical Center", { RevealShreds(e, e.pw, 0, 4, 0); }),
    EFFECT("Shredded out from Horizon", { RevealShreds(e, 0, e.ph, 0, 3); }),
    EFFECT("Shredded out from Vertical Center", { RevealShreds(e, e.pw, 0, 3, 0); }),
    // 109: grids of shreds
    EFFECT("Rectangular Shred", { RevealRectangularShred(e); }),
    EFFECT("Triangular Shred to Top Left", { RevealTriangularShred(e); }),
    // 111: rounded corners
    EFFECT("Curved Wipe from Top Left", { RevealRound(e, {-2 * e.W, -2 * e.H, 2 * e.pw, 2 * e.ph}, 2 * e.W, 2 * e.H); }),
    EFFECT("Curved Wipe from Top Right", { RevealRound(e, {e.W - 2 * e.pw, -2 * e.H, 3 * e.W, 2 * e.ph}, 2 * e.W, 2 * e.H); }),
    EFFECT("Curved Wipe from Bottom Left", { RevealRound(e, {-2 * e.W, e.H - 2 * e.ph, 2 * e.pw, 3 * e.H}, 2 * e.W, 2 * e.H); }),
    EFFECT("Curved Wipe from Bottom Right", { RevealRound(e, {e.W - 2 * e.pw, e.H - 2 * e.ph, 3 * e.W, 3 * e.H}, 2 * e.H, 2 * e.H); }),
    EFFECT("Circular Wipe from Center", {
        RevealRound(e, {e.W / 2 - e.pw, e.H / 2 - e.ph, e.W / 2 + e.pw, e.H / 2 + e.ph}, (9 * e.pw) / 5, (9 * e.ph) / 5);
    }),
    EFFECT("Circular Wipe to Center", {
        const TRegion hole = TRegion::RoundRect({e.pw - e.W / 2, e.ph - e.H / 2, (3 * e.W) / 2 - e.pw, (3 * e.H) / 2 - e.ph},
                                                (9 * (e.W - e.pw)) / 5, (9 * (e.H - e.ph)) / 5);
        e.Reveal(TRegion(TRect{0, 0, e.W, e.H}).Xor(hole));
    }),
    // 117: crisscross bars
    EFFECT("Crisscross Wipe from Top Left", { RevealBars(e, 2 * e.pw, 2 * e.ph, 2, 2, e.s); }),
    EFFECT("Crisscross Wipe from Top Right", { RevealBars(e, 2 * e.pw, 2 * e.ph, 1, 2, e.s); }),
    EFFECT("Crisscross Wipe from Bottom Left", { RevealBars(e, 2 * e.pw, 2 * e.ph, 2, 1, e.s); }),
    EFFECT("Crisscross Wipe from Bottom Right", { RevealBars(e, 2 * e.pw, 2 * e.ph, 1, 1, e.s); }),
    EFFECT("Crisscross Wipe Bounce from Top Left", { RevealBars(e, 2 * e.pw, 2 * e.ph, 4, 4, e.s); }),
    EFFECT("Crisscross Wipe Bounce from Top Right", { RevealBars(e, 2 * e.pw, 2 * e.ph, 5, 4, e.s); }),
    EFFECT("Crisscross Wipe Bounce from Bottom Left", { RevealBars(e, 2 * e.pw, 2 * e.ph, 4, 5, e.s); }),
    EFFECT("Crisscross Wipe Bounce from Bottom Right", { RevealBars(e, 2 * e.pw, 2 * e.ph, 5, 5, e.s); }),
    EFFECT("Crisscross Wipe from Left Right and Top", { RevealBars(e, e.pw, e.ph, 3, 2, e.s); }),
    EFFECT("Crisscross Wipe from Left Right and Bottom", { RevealBars(e, e.pw, e.ph, 3, 1, e.s); }),
    EFFECT("Crisscross Wipe from Left Top and Bottom", { RevealBars(e, e.pw, e.ph, 2, 3, e.s); }),
    EFFECT("Crisscross Wipe from Top Left Right and Bottom", { RevealBars(e, e.pw, e.ph, 3, 3, 0); }),
    EFFECT("Crisscross Wipe from Right Top and Bottom", { RevealBars(e, e.pw, e.ph, 1, 3, e.s); }),
    EFFECT("Crisscross Wipe from Bottom Left Top Right", {
        e.Reveal(Bars(e, 2 * e.pw, 2 * e.ph, 1, 1, e.s).Intersect(Bars(e, 2 * e.pw, 2 * e.ph, 2, 2, e.s)));
    }),
    // 131: triangles
    EFFECT("Wipe diagonal from Top Left", { e.Reveal(Triangle({0, 0}, {2 * e.pw, 0}, {0, 2 * e.ph})); }),
    EFFECT("Wipe diagonal from Top Right", { e.Reveal(Triangle({e.W, 0}, {e.W - 2 * e.pw, 0}, {e.W, 2 * e.ph})); }),
    EFFECT("Wipe diagonal from Bottom Left", { e.Reveal(Triangle({0, e.H}, {2 * e.pw, e.H}, {0, e.H - 2 * e.ph})); }),
    EFFECT("Wipe diagonal from Bottom Right", { e.Reveal(Triangle({e.W, e.H}, {e.W - 2 * e.pw, e.H}, {e.W, e.H - 2 * e.ph})); }),
    EFFECT("Diagonal Sweep Clockwise", {
        e.Reveal(Triangle({e.W, 0}, {0, 0}, {e.W, e.ph}).Union(Triangle({e.W, e.H}, {0, e.H}, {0, e.H - e.ph})));
    }),
    EFFECT("Diagonal Sweep Counter-Clockwise", {
        e.Reveal(Triangle({0, e.H}, {0, 0}, {e.pw, e.H}).Union(Triangle({e.W, e.H}, {e.W, 0}, {e.W - e.pw, 0})));
    }),
    EFFECT("Sweep Clockwise", { RevealSweep(e, true); }),
    EFFECT("Sweep Counter-Clockwise", { RevealSweep(e, false); }),
    EFFECT("Starburst Clockwise from Center", {
        const TPoint c{e.W / 2, e.H / 2};
        e.Reveal(Triangle(c, {0, e.H}, {0, e.H - e.ph})
                     .Union(Triangle({0, 0}, {e.pw, 0}, c))
                     .Union(Triangle({e.W - e.pw, e.H}, c, {e.W, e.H}))
                     .Union(Triangle(c, {e.W, 0}, {e.W, e.ph})));
    }),
    EFFECT("Rotational Rectangle", {
        const int32_t cx = e.W / 2, cy = e.H / 2, x = e.pw / 2, y = e.ph / 2;
        RevealTurned(e, {{cx - x, cy - y}, {cx + x, cy - y}, {cx + x, cy + y}, {cx - x, cy + y}});
    }),
    EFFECT("Rotational Star", {
        const int32_t cx = e.W / 2, cy = e.H / 2, x = e.pw / 2, y = e.ph / 2;
        RevealTurned(e, {{cx - 2 * e.pw, cy}, {cx - x, cy - y}, {cx, cy - 2 * e.ph}, {cx + x, cy - y},
                         {cx + 2 * e.pw, cy}, {cx + x, cy + y}, {cx, cy + 2 * e.ph}, {cx - x, cy + y}});
    }),
    // 142: speckles
    EFFECT("Speckled Wipe from Left", { RevealSpeckles(e, 2, 0); }),
    EFFECT("Speckled Wipe from Right", { RevealSpeckles(e, 1, 0); }),
    EFFECT("Speckled Wipe from Top", { RevealSpeckles(e, 0, 2); }),
    EFFECT("Speckled Wipe from Bottom", { RevealSpeckles(e, 0, 1); }),
    // 146: pushes, moving what the frame holds
    EFFECT("Push Left and Slide out", {
        e.CopyFrame({0, 0, e.W - e.pw, e.H}, {e.pw, 0, e.W, e.H});
        e.Copy({e.W - e.pw, 0, e.W, e.H}, {0, 0, e.pw, e.H});
    }),
    EFFECT("Push Right and Slide out", {
        e.CopyFrame({e.pw, 0, e.W, e.H}, {0, 0, e.W - e.pw, e.H});
        e.Copy({0, 0, e.pw, e.H}, {e.W - e.pw, 0, e.W, e.H});
    }),
    EFFECT("Push up and Slide out", {
        e.CopyFrame({0, 0, e.W, e.H - e.ph}, {0, e.ph, e.W, e.H});
        e.Copy({0, e.H - e.ph, e.W, e.H}, {0, 0, e.W, e.ph});
    }),
    EFFECT("Push down and Slide out", {
        e.CopyFrame({0, e.ph, e.W, e.H}, {0, 0, e.W, e.H - e.ph});
        e.Copy({0, 0, e.W, e.ph}, {0, e.H - e.ph, e.W, e.H});
    }),
    EFFECT("Push and Squeeze Left", {
        e.CopyFrame({0, 0, e.W - e.pw, e.H}, {0, 0, e.W, e.H});
        e.Copy({e.W - e.pw, 0, e.W, e.H}, {0, 0, e.pw, e.H});
    }),
    EFFECT("Push and Squeeze Right", {
        e.CopyFrame({e.pw, 0, e.W, e.H}, {0, 0, e.W, e.H});
        e.Copy({0, 0, e.pw, e.H}, {e.W - e.pw, 0, e.W, e.H});
    }),
    EFFECT("Push and Squeeze up", {
        e.CopyFrame({0, 0, e.W, e.H - e.ph}, {0, 0, e.W, e.H});
        e.Copy({0, e.H - e.ph, e.W, e.H}, {0, 0, e.W, e.ph});
    }),
    EFFECT("Push and Squeeze down", {
        e.CopyFrame({0, e.ph, e.W, e.H}, {0, 0, e.W, e.H});
        e.Copy({0, 0, e.W, e.ph}, {0, e.H - e.ph, e.W, e.H});
    }),
    // 154: blinds and rectangles
    EFFECT("Horizontal Blinds", {
        std::vector<TRect> rects;
        EvenBlinds(rects, e, true);
        e.Reveal(TRegion::FromRects(rects));
    }),
    EFFECT("Vertical Blinds", {
        std::vector<TRect> rects;
        EvenBlinds(rects, e, false);
        e.Reveal(TRegion::FromRects(rects));
    }),
    EFFECT("Uneven Blinds from Left", { RevealUnevenBlinds(e, 156); }),
    EFFECT("Uneven Blinds from Right", { RevealUnevenBlinds(e, 157); }),
    EFFECT("Uneven Blinds from Top", { RevealUnevenBlinds(e, 158); }),
    EFFECT("Uneven Blinds from Bottom", { RevealUnevenBlinds(e, 159); }),
    EFFECT("Rectangles from the Left", { RevealRectangles(e, true, 156); }),
    EFFECT("Rectangles from the Right", { RevealRectangles(e, true, 157); }),
    EFFECT("Rectangles from the Top", { RevealRectangles(e, false, 158); }),
    EFFECT("Rectangles from the Bottom", { RevealRectangles(e, false, 159); }),
}};
// clang-format on

} // namespace imaging
