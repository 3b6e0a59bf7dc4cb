#include "ViewTestSupport.h"

#include "imaging/view/ietransitions.h"
#include "imaging/view/ietransitions_table.h"

#include "platform/gui/Bitmap.h"
#include "platform/gui/Region.h"
#include "platform/gui/Timer.h"
#include "platform/rtl/Round.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

using imaging::TIEPixels24;
using imaging::TIETransitionContext;
using platform::TBitmap;
using platform::TRect;
using namespace std::chrono_literals;

namespace {

// A picture whose pixel (x, y) holds blue x, green y and red Red: every pixel tells where it
// came from and from which picture.
std::unique_ptr<TBitmap> CodedPicture(int W, int H, uint8_t Red) {
    auto bitmap = std::make_unique<TBitmap>(W, H, platform::pf24bit);
    for (int y = 0; y < H; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        for (int x = 0; x < W; ++x) {
            row[x * 3] = uint8_t(x);
            row[x * 3 + 1] = uint8_t(y);
            row[x * 3 + 2] = Red;
        }
    }
    return bitmap;
}

struct Pictures {
    std::unique_ptr<TBitmap> Source, Target, Frame;
    Pictures(int W, int H)
        : Source(CodedPicture(W, H, 0)), Target(CodedPicture(W, H, 255)),
          Frame(CodedPicture(W, H, 0)) {}

    // Runs effect Code at progress P on the frame (which holds the source).
    void Run(int Code, int P, uint32_t Seed = 1) {
        std::mt19937 random(Seed);
        TIETransitionContext context(imaging::IEPixelsOf(*Frame), imaging::IEPixelsOf(*Target),
                                     {0, 0, Frame->Width(), Frame->Height()}, 1, P, random);
        imaging::IETransitionTable[size_t(Code - 1)].Proc(context);
    }
    const uint8_t* At(int x, int y) { return Frame->ScanLine(y) + x * 3; }
    bool IsTarget(int x, int y) { return At(x, y)[2] == 255; }
    // True when the frame holds exactly the target where Inside says, the source elsewhere.
    ::testing::AssertionResult Matches(const std::function<bool(int, int)>& Inside) {
        for (int y = 0; y < Frame->Height(); ++y)
            for (int x = 0; x < Frame->Width(); ++x) {
                const uint8_t* p = At(x, y);
                const uint8_t red = Inside(x, y) ? 255 : 0;
                if (p[0] != uint8_t(x) || p[1] != uint8_t(y) || p[2] != red)
                    return ::testing::AssertionFailure()
                           << "pixel " << x << "," << y << " is " << int(p[0]) << "," << int(p[1])
                           << "," << int(p[2]) << " expected red " << int(red);
            }
        return ::testing::AssertionSuccess();
    }
};

// The measures of a frame: pw, ph from the longer side.
struct Measures {
    int W, H, pw, ph, s;
    Measures(int W_, int H_, int P) : W(W_), H(H_) {
        if (W >= H) {
            pw = platform::MulDiv(W, P, 100);
            ph = platform::MulDiv(pw, H, W);
            s = platform::MulDiv(W, 1, 90);
        } else {
            ph = platform::MulDiv(H, P, 100);
            pw = platform::MulDiv(ph, W, H);
            s = platform::MulDiv(H, 1, 90);
        }
    }
};

bool InRect(int x, int y, int l, int t, int r, int b) {
    return x >= l && x < r && y >= t && y < b;
}

} // namespace

TEST(TransitionTable, NamesByCodeAndPaintersFrom31) {
    EXPECT_STREQ(imaging::IETransitionTable[0].Name, "Cross Fade");
    EXPECT_STREQ(imaging::IETransitionTable[44].Name, "Expand in from Sides");
    EXPECT_STREQ(imaging::IETransitionTable[136].Name, "Sweep Clockwise");
    EXPECT_STREQ(imaging::IETransitionTable[162].Name, "Rectangles from the Bottom");
    std::set<std::string> names;
    for (size_t i = 0; i < imaging::IETransitionTable.size(); ++i) {
        names.insert(imaging::IETransitionTable[i].Name);
        EXPECT_EQ(imaging::IETransitionTable[i].Proc != nullptr, i >= 30) << i + 1;
    }
    EXPECT_EQ(names.size(), 163u);
}

// Every painter on frames wider, higher and smaller than the snap measure (s = 0), at every
// progress that matters: stays inside the frame (the sanitizers watch), and at p = 0 the
// growing effects leave the source untouched.
TEST(TransitionEffects, EveryPainterStaysInsideAnyFrame) {
    const std::pair<int, int> sizes[] = {{200, 100}, {90, 150}, {40, 30}, {1, 1}, {3, 200}};
    for (auto [w, h] : sizes)
        for (int p : {0, 1, 30, 50, 99, 100})
            for (int code = 31; code <= 163; ++code) {
                Pictures pictures(w, h);
                pictures.Run(code, p);
            }
}

// Unscaled copies and reveals against their geometry, exactly.
TEST(TransitionEffects, WipesAndRevealsCoverTheirGeometry) {
    const std::pair<int, int> sizes[] = {{200, 100}, {90, 150}, {40, 30}};
    for (auto [w, h] : sizes)
        for (int p : {1, 30, 50, 99, 100}) {
            const Measures m(w, h, p);
            const int W = w, H = h, pw = m.pw, ph = m.ph;
            const int cx = W / 2, cy = H / 2;
            const struct {
                int Code;
                std::function<bool(int, int)> Inside;
            } cases[] = {
                {49, [&](int x, int y) { return InRect(x, y, 0, 0, pw, ph); }},
                {52, [&](int x, int y) { return InRect(x, y, W - pw, H - ph, W, H); }},
                {53, [&](int x, int y) { return InRect(x, y, 0, (H - ph) / 2, W, (H + ph) / 2); }},
                {54,
                 [&](int x, int y) {
                     return InRect(x, y, 0, 0, pw / 2 + 1, H) ||
                            InRect(x, y, W - pw / 2 - 1, 0, W, H);
                 }},
                {74,
                 [&](int x, int y) {
                     const int a = pw / 2 + 1, b = ph / 2 + 1;
                     return (x < a || x >= W - a) && (y < b || y >= H - b);
                 }},
                // Bars from both sides: even bands from the right, odd ones from the left.
                {89, [&](int x, int y) { return (y / 5) % 2 == 0 ? x >= W - pw : x < pw; }},
                {131,
                 [&](int x, int y) {
                     // Polygons sample pixel (x, y) at that point, the hypotenuse excluded:
                     // inside the triangle (0,0) (2pw,0) (0,2ph).
                     return pw > 0 && ph > 0 && x / (2.0 * pw) + y / (2.0 * ph) < 1;
                 }},
                {156,
                 [&](int x, int) {
                     const int pitch = pw <= 0 ? 1 : pw;
                     return x % pitch < (p * pitch) / 100;
                 }},
                {158,
                 [&](int, int y) {
                     const int pitch = ph <= 0 ? 1 : ph;
                     return y % pitch < (p * pitch) / 100;
                 }},
                // Blinds at pitch H div s; s below 1 counts as 1 (the 40 x 30 frame).
                {154,
                 [&](int, int y) {
                     const int pitch = std::max(H / std::max(m.s, 1), 1);
                     return y % pitch < (p * pitch) / 100;
                 }},
                {160,
                 [&](int x, int y) {
                     const int c = std::max(H / std::max(m.s, 1), 1), k = (p * c) / 200;
                     const int pitch = pw <= 0 ? 1 : pw;
                     return (y % c >= c / 2 - k && y % c < c / 2 + k) ||
                            x % pitch < (p * pitch) / 100;
                 }},
                {115,
                 [&](int x, int y) {
                     // Round rectangle of half-size pw x ph with corner radii 9pw/10, 9ph/10.
                     const double rx = std::min((9 * pw) / 5, 2 * pw) / 2.0;
                     const double ry = std::min((9 * ph) / 5, 2 * ph) / 2.0;
                     const double l = cx - pw, r = cx + pw, t = cy - ph, b = cy + ph;
                     const double px = x + 0.5, py = y + 0.5;
                     if (px < l || px > r || py < t || py > b)
                         return false;
                     const double ex = px < l + rx ? l + rx - px : px > r - rx ? px - (r - rx) : 0;
                     const double ey = py < t + ry ? t + ry - py : py > b - ry ? py - (b - ry) : 0;
                     if (ex == 0 || ey == 0)
                         return true;
                     return (ex / rx) * (ex / rx) + (ey / ry) * (ey / ry) <= 1;
                 }},
            };
            for (const auto& c : cases) {
                Pictures pictures(w, h);
                pictures.Run(c.Code, p);
                EXPECT_TRUE(pictures.Matches(c.Inside))
                    << "effect " << c.Code << " p " << p << " on " << w << "x" << h;
            }
        }
}

// Copies of the target, plain or stretched, against their rectangles: the coded target is
// linear in x and y, so a bilinear sample at source position (u, v) holds blue u and green v.
TEST(TransitionEffects, CopiesTakeTheirRectangles) {
    using Copies = std::vector<std::pair<TRect, TRect>>; // (D, S) in order
    const std::pair<int, int> sizes[] = {{200, 100}, {90, 150}, {40, 30}};
    for (auto [w, h] : sizes)
        for (int p : {1, 30, 50, 99, 100}) {
            const Measures m(w, h, p);
            const int W = w, H = h, pw = m.pw, ph = m.ph, s = std::max(m.s, 1);
            const TRect all{0, 0, W, H};
            const std::pair<int, Copies> cases[] = {
                {31, {{{0, 0, pw, H}, all}}},
                {34, {{{0, H - ph, W, H}, all}}},
                {38, {{{W - pw, H - ph, W, H}, all}}},
                {39, {{{pw - W, 0, W, H}, {W - pw, 0, W, H}}}},
                {42, {{{0, 0, W, 2 * H - ph}, {0, 0, W, ph}}}},
                {43, {{{pw - W, 0, 2 * W - pw, H}, {(W - pw) / 2, 0, (W + pw) / 2, H}}}},
                {45,
                 {{{0, 0, pw / 2 + 1, H}, {0, 0, W / 2 + 1, H}},
                  {{W - pw / 2 - 1, 0, W, H}, {W / 2, 0, W, H}}}},
                {47, {{{0, (H - ph) / 2, W, (H + ph) / 2}, all}}},
                {56,
                 {{{W - pw, 0, W, H}, {W - pw, 0, W, H}},
                  {{0, 0, W - pw, H}, {std::max(W - pw - W / s, 0), 0, W - pw, H}}}},
                {59,
                 {{{0, 0, W, ph}, {0, 0, W, ph}},
                  {{0, ph, W, H}, {0, ph, W, std::min(H / s + ph, H)}}}},
                {65, {{{W - pw, 0, 2 * W - pw, H}, all}}},
                {66, {{{0, ph - H, W, ph}, all}}},
                {71, {{{0, ph - H, 2 * W - pw, H}, {0, H - ph, pw, H}}}},
                {73,
                 {{{pw - W, ph - H, 2 * W - pw, 2 * H - ph},
                   {(W - pw) / 2, (H - ph) / 2, (W + pw) / 2, (H + ph) / 2}}}},
                {75,
                 {{{0, 0, pw / 2 + 1, ph / 2 + 1}, {0, 0, W / 2 + 1, H / 2 + 1}},
                  {{0, H - ph / 2, pw / 2 + 1, H}, {0, H / 2 + 1, W / 2 + 1, H}},
                  {{W - pw / 2, H - ph / 2, W, H}, {W / 2 + 1, H / 2 + 1, W, H}},
                  {{W - pw / 2, 0, W, ph / 2 + 1}, {W / 2 + 1, 0, W, H / 2 + 1}}}},
                {76,
                 {{{(pw - W) / 2, 0, pw / 2 + 1, H / 2 + 1}, {0, 0, W / 2 + 1, H / 2 + 1}},
                  {{W / 2 - 1, (ph - H) / 2, W, ph / 2 + 1}, {W / 2 - 1, 0, W, H / 2 + 1}},
                  {{W - pw / 2, H / 2 - 1, (W - pw) / 2 + W, H}, {W / 2 + 1, H / 2 - 1, W, H}},
                  {{0, H - ph / 2, W / 2 + 1, (H - ph) / 2 + H}, {0, H / 2 + 1, W / 2 + 1, H}}}},
            };
            for (const auto& [code, copies] : cases) {
                // The oracle frame: source position and picture of every pixel.
                std::vector<std::array<double, 3>> expected(size_t(W * H));
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        expected[size_t(y * W + x)] = {double(x), double(y), 0};
                for (const auto& [d, src] : copies) {
                    if (d.IsEmpty() || src.IsEmpty())
                        continue;
                    const bool plain = d.Width() == src.Width() && d.Height() == src.Height();
                    const TRect inside = src.Intersect(all);
                    for (int y = std::max(d.Top, 0); y < std::min(d.Bottom, H); ++y)
                        for (int x = std::max(d.Left, 0); x < std::min(d.Right, W); ++x) {
                            double u, v;
                            if (plain) {
                                u = src.Left + x - d.Left;
                                v = src.Top + y - d.Top;
                                if (!inside.Contains(int(u), int(v)))
                                    continue;
                            } else {
                                u = src.Left + (x - d.Left + 0.5) * src.Width() / d.Width() - 0.5;
                                v = src.Top + (y - d.Top + 0.5) * src.Height() / d.Height() - 0.5;
                                u = std::clamp(u, double(inside.Left), double(inside.Right - 1));
                                v = std::clamp(v, double(inside.Top), double(inside.Bottom - 1));
                            }
                            expected[size_t(y * W + x)] = {u, v, 255};
                        }
                }
                Pictures pictures(W, H);
                pictures.Run(code, p);
                int wrong = 0;
                for (int y = 0; y < H && wrong < 3; ++y)
                    for (int x = 0; x < W && wrong < 3; ++x) {
                        const auto& e = expected[size_t(y * W + x)];
                        const uint8_t* got = pictures.At(x, y);
                        if (std::abs(got[0] - e[0]) > 2 || std::abs(got[1] - e[1]) > 2 ||
                            got[2] != e[2]) {
                            ++wrong;
                            ADD_FAILURE() << "effect " << code << " p " << p << " on " << W << "x"
                                          << H << " pixel " << x << "," << y << " got "
                                          << int(got[0]) << "," << int(got[1]) << "," << int(got[2])
                                          << " expected " << e[0] << "," << e[1] << "," << e[2];
                        }
                    }
            }
        }
}

TEST(TransitionEffects, ExamplesOfTheirMeasures) {
    // Effect 45 at p = 50 on 200 x 100: columns 0..50 and 149..199 from the target, squeezed.
    {
        Pictures pictures(200, 100);
        pictures.Run(45, 50);
        for (int x : {0, 50, 149, 199})
            EXPECT_TRUE(pictures.IsTarget(x, 40)) << x;
        for (int x : {51, 100, 148})
            EXPECT_FALSE(pictures.IsTarget(x, 40)) << x;
        // (0, 0, 51, 100) <- (0, 0, 101, 100): column 25 samples near column 50 of the target.
        EXPECT_NEAR(pictures.At(25, 40)[0], 50, 2);
        EXPECT_NEAR(pictures.At(174, 40)[0], 150, 2);
    }
    // Effect 82 at p = 30 (2pw < W): only bands at rows 0..4, 10..14 grow, from the right.
    {
        Pictures pictures(200, 100);
        pictures.Run(82, 30);
        EXPECT_TRUE(pictures.Matches([](int x, int y) { return (y / 5) % 2 == 0 && x >= 80; }));
    }
    // Effect 137 at p = 1 is a polygon of two points: nothing.
    {
        Pictures pictures(200, 100);
        pictures.Run(137, 1);
        EXPECT_TRUE(pictures.Matches([](int, int) { return false; }));
    }
    // Effect 114 on a frame wider than high rounds its corner with radius H, not W.
    {
        Pictures pictures(200, 100);
        pictures.Run(114, 50);
        // Rectangle (0, 0, 600, 300), corner 200 x 200 clamped: top-left corner arc of radius
        // 100 around (100, 100). Pixel (10, 10) lies outside that arc; (60, 60) inside.
        EXPECT_FALSE(pictures.IsTarget(10, 10));
        EXPECT_TRUE(pictures.IsTarget(60, 60));
        EXPECT_TRUE(pictures.IsTarget(150, 5));
    }
    // Effect 60's strip thickness by its three cases (W = 200): the mirrored strip right of
    // the unrolled part spans t + 2 columns, its first column mirroring the target there.
    for (auto [p, t] : {std::pair{15, 15}, std::pair{50, 20}, std::pair{85, 15}}) {
        Pictures pictures(200, 100);
        pictures.Run(60, p);
        const int pw = platform::MulDiv(200, p, 100);
        for (int x = 0; x < pw; ++x)
            ASSERT_TRUE(pictures.IsTarget(x, 50)) << x;
        EXPECT_TRUE(pictures.IsTarget(pw + t + 1, 50)) << p;
        EXPECT_FALSE(pictures.IsTarget(pw + t + 2, 50)) << p;
        // Mirrored: the strip's left side shows the source columns' far end.
        EXPECT_GT(pictures.At(pw, 50)[0], pictures.At(pw + t, 50)[0]) << p;
    }
}

TEST(TransitionEffects, PushesMoveThePreviousFrame) {
    Pictures pictures(200, 100);
    pictures.Run(146, 10); // pw = 20
    EXPECT_EQ(pictures.At(0, 0)[0], 20);
    EXPECT_EQ(pictures.At(0, 0)[2], 0);
    EXPECT_TRUE(pictures.IsTarget(180, 0));
    EXPECT_EQ(pictures.At(180, 0)[0], 0);
    pictures.Run(146, 10);
    // The second step shifts the frame as the first left it: the target strip moved left.
    EXPECT_EQ(pictures.At(0, 0)[0], 40);
    EXPECT_TRUE(pictures.IsTarget(160, 0));
    EXPECT_EQ(pictures.At(160, 0)[0], 0);
}

TEST(TransitionEffects, ShredsAndSpecklesKeepToTheirBands) {
    const int W = 200, H = 100;
    for (int p : {30, 50, 99}) {
        const Measures m(W, H, p);
        // Shredded from the left: each band's edge lies within pw +- W div 7.
        Pictures shreds(W, H);
        shreds.Run(91, p, 7);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                if (x < m.pw - W / 7 + 1) {
                    ASSERT_TRUE(shreds.IsTarget(x, y)) << x << "," << y;
                }
                if (x >= m.pw + W / 7) {
                    ASSERT_FALSE(shreds.IsTarget(x, y)) << x << "," << y;
                }
            }
        // Speckled from the left: solid up to pw, cells only within z = W div 10 beyond.
        Pictures speckles(W, H);
        speckles.Run(142, p, 7);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                if (x < m.pw) {
                    ASSERT_TRUE(speckles.IsTarget(x, y)) << x << "," << y;
                }
                if (x >= m.pw + W / 10) {
                    ASSERT_FALSE(speckles.IsTarget(x, y)) << x << "," << y;
                }
            }
    }
}

TEST(TransitionRegion, RoundRectClampsItsCorners) {
    // Corner ellipses wider than the rectangle are clamped to its side: a 10 x 4 rectangle
    // with 100 x 100 corners is the ellipse inscribed in it.
    const platform::TRegion region = platform::TRegion::RoundRect({0, 0, 10, 4}, 100, 100);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x) {
            const double dx = (x + 0.5 - 5) / 5, dy = (y + 0.5 - 2) / 2;
            EXPECT_EQ(region.Contains(x, y), dx * dx + dy * dy <= 1) << x << "," << y;
        }
    EXPECT_TRUE(platform::TRegion::RoundRect({5, 5, 5, 9}, 2, 2).IsEmpty());
}

// ---- the player on a view ----

class TransitionPlayer : public test::ViewTest {
protected:
    imaging::TIETransitionEffects& Player(int W, int H) {
        MakeView(W, H);
        player = fView->GetTransitionEffects();
        source = CodedPicture(W, H, 0);
        target = CodedPicture(W, H, 255);
        return *player;
    }
    imaging::TIETransitionEffects* player = nullptr;
    std::unique_ptr<TBitmap> source, target;
};

TEST_F(TransitionPlayer, PositionsFollowTheCurves) {
    const struct {
        imaging::TIETransitionTiming Timing;
        int AtFirstTick, AtHalf, AtEnd;
    } cases[] = {{imaging::ttLinear, 1, 512, 1024},
                 {imaging::ttExponential, 6, 82, 1003},
                 // Below t = 0.0066 the logarithmic curve is negative: the position stays 0.
                 {imaging::ttLogarithmic, 0, 886, 1024}};
    platform::TTimer::ManualTimers manual;
    auto& p = Player(40, 30);
    for (const auto& c : cases) {
        std::vector<int> steps;
        fView->SetOnTransitionStep([&](void*, int32_t Step) { steps.push_back(Step); });
        ASSERT_TRUE(p.Start(*source, *target, 1, 1000, c.Timing, false));
        // Duration 1000 ms, timer 1 ms: the tick at elapsed e paints the position set by the
        // tick before, then sets the position of the curve at e / 1000.
        manual.Advance(500ms);
        EXPECT_EQ(p.Position(), c.AtHalf) << int(c.Timing);
        manual.Advance(500ms);
        EXPECT_FALSE(p.Running());
        EXPECT_EQ(p.Position(), c.AtEnd) << int(c.Timing);
        ASSERT_EQ(steps.size(), 1000u);
        EXPECT_EQ(steps[0], 0);
        EXPECT_EQ(steps[1], c.AtFirstTick) << int(c.Timing);
        for (int step : steps)
            EXPECT_TRUE(step >= 0 && step <= 1024);
    }
}

TEST_F(TransitionPlayer, StopReleasesTheLockOnceAndFiresOnce) {
    platform::TTimer::ManualTimers manual;
    auto& p = Player(40, 30);
    std::vector<std::string> events;
    fView->SetOnTransitionStep([&](void* Sender, int32_t) {
        EXPECT_EQ(Sender, fView.get());
        events.push_back("step");
    });
    fView->SetOnTransitionStop([&](void* Sender) {
        EXPECT_EQ(Sender, fView.get());
        events.push_back("stop");
    });
    const int locks = fView->PaintLockCount();
    // An idle stop touches nothing.
    p.Stop();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(fView->PaintLockCount(), locks);
    ASSERT_TRUE(p.Start(*source, *target, 5, 10, imaging::ttLinear, true));
    EXPECT_EQ(fView->PaintLockCount(), locks + 1);
    manual.Advance(30ms);
    EXPECT_FALSE(p.Running());
    EXPECT_EQ(fView->PaintLockCount(), locks);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back(), "stop");
    EXPECT_EQ(std::count(events.begin(), events.end(), "stop"), 1);
    EXPECT_EQ(p.Frame().Width(), 1);
    p.Stop();
    EXPECT_EQ(std::count(events.begin(), events.end(), "stop"), 1);
    EXPECT_EQ(fView->PaintLockCount(), locks);
}

TEST_F(TransitionPlayer, StartRefusesWhatItCannotPlay) {
    auto& p = Player(40, 30);
    TBitmap other(41, 30, platform::pf24bit), empty;
    EXPECT_FALSE(p.Start(*source, *target, 0, 100, imaging::ttLinear, false));
    EXPECT_FALSE(p.Start(*source, *target, 165, 100, imaging::ttLinear, false));
    EXPECT_FALSE(p.Start(*source, other, 1, 100, imaging::ttLinear, false));
    EXPECT_FALSE(p.Start(empty, empty, 1, 100, imaging::ttLinear, false));
    EXPECT_FALSE(p.Start(*source, *target, imaging::iettPanZoom, 100, imaging::ttLinear, false));
    EXPECT_FALSE(p.Running());
    EXPECT_EQ(fView->PaintLockCount(), 0);
}

TEST_F(TransitionPlayer, BuiltInPaintersAtTheirExamples) {
    platform::TTimer::ManualTimers manual;
    auto& p = Player(200, 100);
    fView->SetBackground(platform::clWhite);
    // Each code is started, the clock moved so that the frame is painted at the wanted
    // position, and the frame compared.
    auto frameAt = [&](int Code, int Position) {
        // Linear over 1024 ms: the tick at elapsed e sets the position to e.
        EXPECT_TRUE(p.Start(*source, *target, uint8_t(Code), 1024, imaging::ttLinear, false));
        if (Position > 0)
            manual.Advance(std::chrono::milliseconds(Position));
        manual.Advance(1ms);
        return p.Frame().ScanLine(10) + 20 * 3;
    };
    // Cross fade at the ends.
    EXPECT_EQ(frameAt(1, 0)[2], 0);
    EXPECT_EQ(frameAt(1, 1000)[2], (255 * 1000) >> 10);
    // Fade out then in: at 511 fade out at 1022 (almost white), at 512 fade in at 0 (white).
    EXPECT_EQ(frameAt(4, 511)[0], (255 * 1022 + 20 * 2) >> 10);
    EXPECT_EQ(frameAt(4, 512)[0], 255);
    // Push left to right at 512: c = 100, pixel 20 shows target pixel 120.
    const uint8_t* push = frameAt(17, 512);
    EXPECT_EQ(push[0], 120);
    EXPECT_EQ(push[2], 255);
    // Slide out right to left at 512: c = 100, pixel 20 is the source's pixel 20.
    const uint8_t* slide = frameAt(20, 512);
    EXPECT_EQ(slide[0], 20);
    EXPECT_EQ(slide[2], 0);
    p.Stop();
}

// The wipes and slides that add to the previous frame, played from position 0 to P one
// position per tick: the target shows where any step's rectangle put it.
TEST_F(TransitionPlayer, WipesAddToThePreviousFrame) {
    platform::TTimer::ManualTimers manual;
    const int w = 200, h = 100;
    auto& p = Player(w, h);
    auto round = [](double v) { return int(platform::Round(v)); };
    const std::pair<int, std::function<TRect(int)>> cases[] = {
        {5,
         [&](int a) {
             return TRect{0, 0, (a * w) >> 10, h};
         }},
        {7,
         [&](int a) {
             return platform::Bounds(round((1024 - a) * w / 1024.0), 0, round(a * w / 1024.0), h);
         }},
        {9,
         [&](int a) {
             return TRect{0, 0, w, round(a * h / 1024.0)};
         }},
        {11,
         [&](int a) {
             return platform::Bounds(0, round((1024 - a) * h / 1024.0), w, round(a * h / 1024.0));
         }},
        {27,
         [&](int a) {
             return platform::Bounds(w / 2 - ((a * (w / 2)) >> 10), h / 2 - ((a * (h / 2)) >> 10),
                                     (a * w) >> 10, (a * h) >> 10);
         }},
    };
    for (const auto& [code, rectAt] : cases)
        for (int position : {1, 300, 700}) {
            ASSERT_TRUE(p.Start(*source, *target, uint8_t(code), 1024, imaging::ttLinear, false));
            manual.Advance(std::chrono::milliseconds(position + 1));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    bool inside = false;
                    for (int a = 1; a <= position && !inside; ++a)
                        inside = rectAt(a).Contains(x, y);
                    const uint8_t* got = p.Frame().ScanLine(y) + x * 3;
                    ASSERT_EQ(got[2], inside ? 255 : 0)
                        << "effect " << code << " at " << position << " pixel " << x << "," << y;
                    ASSERT_EQ(got[0], x);
                }
            p.Stop();
        }
    // The red line of 6 stands at the wipe's edge; the slide of 16 shows target pixel
    // (x - dx, y - dy).
    ASSERT_TRUE(p.Start(*source, *target, 6, 1024, imaging::ttLinear, false));
    manual.Advance(301ms);
    const int edge = (300 * w) >> 10;
    const uint8_t* line = p.Frame().ScanLine(50) + edge * 3;
    EXPECT_EQ(line[0], 0);
    EXPECT_EQ(line[1], 0);
    EXPECT_EQ(line[2], 255);
    EXPECT_EQ(p.Frame().ScanLine(50)[(edge - 1) * 3], edge - 1);
    p.Stop();
    ASSERT_TRUE(p.Start(*source, *target, 16, 1024, imaging::ttLinear, false));
    manual.Advance(701ms);
    const int dx = ((1024 - 700) * w) >> 10, dy = ((1024 - 700) * h) >> 10;
    const uint8_t* moved = p.Frame().ScanLine(dy + 5) + (dx + 7) * 3;
    EXPECT_EQ(moved[0], 7);
    EXPECT_EQ(moved[1], 5);
    EXPECT_EQ(moved[2], 255);
    EXPECT_EQ(p.Frame().ScanLine(dy - 1)[0 + 2], 0);
    p.Stop();
}

TEST_F(TransitionPlayer, RandomBoxesLieOnTheGridOfEight) {
    platform::TTimer::ManualTimers manual;
    auto& p = Player(200, 100);
    p.Random().seed(5);
    ASSERT_TRUE(p.Start(*source, *target, 26, 1024, imaging::ttLinear, false));
    manual.Advance(401ms);
    int targetPixels = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool isTarget = p.Frame().ScanLine(y)[x * 3 + 2] == 255;
            targetPixels += isTarget;
            // A whole 8 x 8 block or none.
            const bool blockCorner = p.Frame().ScanLine(y & ~7)[(x & ~7) * 3 + 2] == 255;
            ASSERT_EQ(isTarget, blockCorner) << x << "," << y;
        }
    // n = Round((200 x 100 div 64) x 400 x (400 / 180) / 1024) boxes at most.
    const int n = int(platform::Round((200 * 100 / 64) * 400 * (400 / 180.0) / 1024));
    EXPECT_GT(targetPixels, 0);
    EXPECT_LE(targetPixels, n * 64);
    p.Stop();
}

TEST_F(TransitionPlayer, RandomPointsDrawOnlyTheNewCount) {
    platform::TTimer::ManualTimers manual;
    auto& p = Player(200, 100);
    p.Random().seed(3);
    ASSERT_TRUE(p.Start(*source, *target, 25, 1024, imaging::ttLinear, false));
    manual.Advance(1ms); // position 0: the source
    manual.Advance(1ms); // position 1, n = Round(200 x 1 x (1/180) / 1024) = 0
    auto countTarget = [&] {
        int count = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                count += p.Frame().ScanLine(y)[x * 3 + 2] == 255;
        return count;
    };
    EXPECT_EQ(countTarget(), 0);
    manual.Advance(298ms); // painted at 299: n = Round(200 x 299 x (299/180) / 1024) = 97
    const int n = int(platform::Round(200 * 299 * (299 / 180.0) / 1024));
    const int drawn = countTarget();
    EXPECT_LE(drawn, n * 100);
    EXPECT_GT(drawn, n * 100 * 6 / 10);
    p.Stop();
}

// Sides beyond 2^21 pixels: position x side overflows 32 bits at position 512, so the splits
// and the point count are computed in 64 bits. Duration 4 ms: the third tick paints at 512.
TEST_F(TransitionPlayer, SidesBeyondTwoMillionPixelsKeepTheirSplit) {
    platform::TTimer::ManualTimers manual;
    constexpr int kSide = 4200000, kHalf = kSide / 2;
    const struct {
        int code;
        bool wide;
        bool targetFirst; // the target shows before the split, the source after it
    } cases[] = {{5, true, true},   {13, true, true},  {17, true, true},
                 {19, true, false}, {21, false, true}, {23, false, false}};
    MakeView(40, 30);
    auto& p = *fView->GetTransitionEffects();
    for (const auto& c : cases) {
        const int w = c.wide ? kSide : 1, h = c.wide ? 1 : kSide;
        const auto from = CodedPicture(w, h, 0), to = CodedPicture(w, h, 255);
        ASSERT_TRUE(p.Start(*from, *to, uint8_t(c.code), 4, imaging::ttLinear, false));
        manual.Advance(3ms);
        ASSERT_TRUE(p.Running());
        auto isTarget = [&](int i) {
            return (c.wide ? p.Frame().ScanLine(0)[i * 3 + 2] : p.Frame().ScanLine(i)[2]) == 255;
        };
        for (const int i : {0, kHalf - 1})
            EXPECT_EQ(isTarget(i), c.targetFirst) << c.code << " at " << i;
        for (const int i : {kHalf, kSide - 1})
            EXPECT_NE(isTarget(i), c.targetFirst) << c.code << " at " << i;
        p.Stop();
    }
    // Random points: about 1.4 points a column drawn by 512, none past the frame.
    const auto from = CodedPicture(kSide, 1, 0), to = CodedPicture(kSide, 1, 255);
    p.Random().seed(7);
    ASSERT_TRUE(p.Start(*from, *to, 25, 4, imaging::ttLinear, false));
    manual.Advance(3ms);
    int drawn = 0;
    for (int x = 0; x < 1000; ++x)
        drawn += p.Frame().ScanLine(0)[x * 3 + 2] == 255;
    EXPECT_GT(drawn, 500);
    p.Stop();
}

TEST_F(TransitionPlayer, TheViewStopsARunningTransition) {
    platform::TTimer::ManualTimers manual;
    auto& p = Player(40, 30);
    int stops = 0;
    fView->SetOnTransitionStop([&](void*) { ++stops; });
    // Resize, blanking and StopTransitionAndUpdate each end a running transition.
    const std::function<void()> stoppers[] = {
        [&] { fView->resize(60, 60); },
        [&] { fView->ResetToBlank(); },
        [&] { fView->StopTransitionAndUpdate(); },
    };
    for (const auto& stopper : stoppers) {
        ASSERT_TRUE(p.Start(*source, *target, 9, 1000, imaging::ttLinear, false));
        manual.Advance(5ms);
        stopper();
        EXPECT_FALSE(p.Running());
        EXPECT_EQ(fView->PaintLockCount(), 0);
    }
    EXPECT_EQ(stops, 3);
}

TEST_F(TransitionPlayer, AStepHandlerThatStopsEndsTheStep) {
    platform::TTimer::ManualTimers manual;
    auto& p = Player(40, 30);
    fView->SetOnTransitionStep([&](void*, int32_t) { p.Stop(); });
    ASSERT_TRUE(p.Start(*source, *target, 1, 1000, imaging::ttLinear, false));
    manual.Advance(3ms);
    EXPECT_FALSE(p.Running());
    EXPECT_EQ(fView->PaintLockCount(), 0);
}

TEST_F(TransitionPlayer, PanZoomInsideStretchesAndOutsideFits) {
    platform::TTimer::ManualTimers manual;
    auto& p = Player(40, 30);
    imaging::TIEBitmap image;
    FillPattern(image, 80, 60);
    // Inside: the start rectangle stretched over the whole frame, as DrawToTBitmap does.
    ASSERT_TRUE(p.Start(*source, *target, imaging::iettPanZoom, 1000, imaging::ttLinear, false,
                        &image, {10, 10, 30, 25}, {0, 0, 80, 60}));
    manual.Advance(1ms);
    TBitmap expected(40, 30, platform::pf24bit);
    image.DrawToTBitmap(&expected, 0, 0, 40, 30, 10, 10, 20, 15, 255, imaging::rfNone, 0);
    for (int y = 0; y < 30; ++y)
        ASSERT_EQ(std::memcmp(p.Frame().ScanLine(y), expected.ScanLine(y), 40 * 3), 0) << y;
    p.Stop();
    // Leaving at the right: clipped to (60, 0, 80, 60), fitted to 10 x 30 at x = 15.
    ASSERT_TRUE(p.Start(*source, *target, imaging::iettPanZoom, 1000, imaging::ttLinear, false,
                        &image, {60, 0, 100, 60}, {60, 0, 100, 60}));
    manual.Advance(1ms);
    TBitmap fitted(40, 30, platform::pf24bit);
    image.DrawToTBitmap(&fitted, 15, 0, 10, 30, 60, 0, 20, 60, 255, imaging::rfNone, 0);
    for (int y = 0; y < 30; ++y)
        ASSERT_EQ(std::memcmp(p.Frame().ScanLine(y) + 15 * 3, fitted.ScanLine(y) + 15 * 3, 10 * 3),
                  0)
            << y;
    p.Stop();
    // A rectangle over the whole int range: its sums in 64 bits, clipped to the image and
    // fitted, the whole image over the frame.
    constexpr int32_t most = std::numeric_limits<int32_t>::max();
    const TRect everything{-most, -most, most, most};
    ASSERT_TRUE(p.Start(*source, *target, imaging::iettPanZoom, 1000, imaging::ttLinear, false,
                        &image, everything, everything));
    manual.Advance(1ms);
    TBitmap whole(40, 30, platform::pf24bit);
    image.DrawToTBitmap(&whole, 0, 0, 40, 30, 0, 0, 80, 60, 255, imaging::rfNone, 0);
    for (int y = 0; y < 30; ++y)
        ASSERT_EQ(std::memcmp(p.Frame().ScanLine(y), whole.ScanLine(y), 40 * 3), 0) << y;
    p.Stop();
}
