// Transition frames at 1920 x 1080 on one thread: the player's step for a few effects beside
// FFmpeg's xfade filter (two testsrc2 inputs to the null muxer, the same run without xfade
// subtracted, CPU time per frame), and every effect's frame time against 8 ms.

#include "BenchPeers.h"
#include "BenchRatio.h"

#include "imaging/core/iebitmap.h"
#include "imaging/core/ielibrary.h"
#include "imaging/view/ietransitions.h"
#include "imaging/view/zazodedview.h"

#include "platform/gui/Bitmap.h"
#include "platform/gui/Timer.h"

#include <QWidget>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>

namespace {

// Times one whole 100-frame transition on each side, so that paired figures cover equal work. The
// fixtures are built in a callback; Ours then drives the shared view's player over the two global
// pictures with hand-advanced timers, while the Xfade functions run ffmpeg, parse its CPU seconds
// and subtract a baseline measured once. Benchmark names tie the parts together: the ratio table
// and ReportFrameTimes refer to results by name, so a renamed benchmark or a changed range has to
// be followed there.
constexpr int kWidth = 1920, kHeight = 1080, kFrames = 100;

imaging::TZazodEdView* gView = nullptr;
std::unique_ptr<platform::TBitmap> gSource, gTarget;
std::unique_ptr<imaging::TIEBitmap> gPanZoom;

std::unique_ptr<platform::TBitmap> Picture(int Seed) {
    auto bitmap = std::make_unique<platform::TBitmap>(kWidth, kHeight, platform::pf24bit);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        // Three bytes per pixel, each kept modulo 256: in row 0, byte 100 is 300 - 256 = 44 with
        // seed 3 and 500 - 256 = 244 with seed 5, so the two pictures differ.
        for (int x = 0; x < kWidth * 3; ++x)
            row[x] = uint8_t(x * Seed + y);
    }
    return bitmap;
}

// Frames of one effect over a transition of kFrames ms, one frame per step.
void Ours(benchmark::State& state) {
    const auto code = uint8_t(state.range(0));
    platform::TTimer::ManualTimers manual;
    imaging::TIETransitionEffects* player = gView->GetTransitionEffects();
    for (auto _ : state) {
        // Start sits inside the timed loop, so its cost is spread over the 100 frames that follow.
        player->Start(*gSource, *gTarget, code, kFrames, imaging::ttLinear, false, gPanZoom.get(),
                      {0, 0, kWidth, kHeight}, {480, 270, 1440, 810});
        for (int i = 0; i < kFrames; ++i)
            manual.Advance(std::chrono::milliseconds(1));
    }
}

// FFmpeg's user CPU seconds for kFrames frames of two 1080p test sources through Filter.
double FFmpegSeconds(const std::string& Filter) {
    // 100 frames at 25 per second give d=4 seconds; the same string serves for both inputs.
    const std::string input =
        "-f lavfi -i testsrc2=s=1920x1080:r=25:d=" + std::to_string(kFrames / 25.0) + " ";
    // ffmpeg writes its -benchmark line to stderr, so 2>&1 is needed for the search below to find
    // it.
    const std::string out =
        bench::Output("ffmpeg -hide_banner -nostdin -benchmark -filter_threads 1 -threads 1 " +
                      input + input + "-filter_complex \"" + Filter + "\" -f null - 2>&1");
    std::smatch match;
    // Zero marks a run whose output has no such line; XfadeFrame checks for it before subtracting.
    if (!std::regex_search(out, match, std::regex("utime=([0-9.]+)s")))
        return 0;
    return std::stod(match[1]);
}

// Negative means not measured yet. A failed measurement stores 0, which is not repeated and makes
// later XfadeFrame results 0.
double gBaseline = -1;

double XfadeFrame(const char* Transition) {
    // This graph still generates both inputs, dropping the second and passing the first through,
    // so the subtraction leaves the cost that xfade adds.
    if (gBaseline < 0)
        gBaseline = FFmpegSeconds("[1]nullsink;[0]null");
    // The last of 100 frames is at 99 x 0.04 = 3.96 s, which is the duration used, so the
    // transition spans the whole clip.
    const double seconds =
        FFmpegSeconds(std::string("[0][1]xfade=transition=") + Transition +
                      ":duration=" + std::to_string(kFrames / 25.0 - 0.04) + ":offset=0");
    // With 1.5 s measured and a baseline of 0.5 s, a frame costs 1.0 / 100 = 0.01 s.
    return seconds > 0 && gBaseline > 0 ? (seconds - gBaseline) / kFrames : 0;
}

// Multiplied back to 100 frames because one iteration of Ours is a whole transition; the four
// functions below do the same.
double XfadeFade() {
    return XfadeFrame("fade") * kFrames;
}
double XfadeWipe() {
    return XfadeFrame("wipeleft") * kFrames;
}
double XfadeSlide() {
    return XfadeFrame("slideleft") * kFrames;
}
double XfadeCircle() {
    return XfadeFrame("circleopen") * kFrames;
}
double XfadeRadial() {
    return XfadeFrame("radial") * kFrames;
}

} // namespace

using bench::Peer;

// The argument is the effect code, and the range has to match the loop in ReportFrameTimes.
BENCHMARK(Ours)->DenseRange(1, 164)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Peer, Xfade_fade, XfadeFade)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Peer, Xfade_wipeleft, XfadeWipe)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Peer, Xfade_slideleft, XfadeSlide)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Peer, Xfade_circleopen, XfadeCircle)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Peer, Xfade_radial, XfadeRadial)->Apply(bench::OneManualRun);

// Every effect's time per frame, and the slowest.
void ReportFrameTimes(const bench::TRatioReporter& reporter) {
    double worst = 0;
    int worstCode = 0;
    for (int code = 1; code <= 164; ++code) {
        // An iteration of 900 ms gives 9 ms per frame, which the check below prints as over the
        // limit.
        const double frame = reporter.Time("Ours/" + std::to_string(code)) / kFrames;
        // The strict comparison keeps the lowest code when two effects tie.
        if (frame > worst) {
            worst = frame;
            worstCode = code;
        }
        if (frame > 8)
            std::printf("effect %d: %.2f ms per frame (over 8 ms)\n", code, frame);
    }
    std::printf("slowest effect %d: %.2f ms per frame\n", worstCode, worst);
}

int main(int argc, char** argv) {
    // Declared before program because its callbacks capture this pointer by reference.
    std::unique_ptr<QWidget> parent;
    bench::TBenchMain program;
    program.MakeFixtures = [&] {
        parent = std::make_unique<QWidget>();
        gView = new imaging::TZazodEdView(parent.get());
        gView->resize(kWidth, kHeight);
        gSource = Picture(3);
        gTarget = Picture(5);
        gPanZoom = std::make_unique<imaging::TIEBitmap>();
        gPanZoom->Allocate(kWidth, kHeight, imaging::ie24RGB);
    };
    // Both sides per transition of kFrames frames.
    program.Ratios = {
        {"cross fade (goal 1.0)", "Ours/1", "Peer/Xfade_fade"},
        {"wipe (goal 1.0)", "Ours/5", "Peer/Xfade_wipeleft"},
        {"push (goal 1.0)", "Ours/17", "Peer/Xfade_slideleft"},
        {"circular wipe (goal 1.5)", "Ours/115", "Peer/Xfade_circleopen"},
        {"speckled wipe (goal 1.5)", "Ours/142", "Peer/Xfade_radial"},
    };
    program.Report = ReportFrameTimes;
    program.Release = [&] {
        gSource.reset();
        gTarget.reset();
        gPanZoom.reset();
        // The view goes before its parent: a QWidget deletes its remaining children, so the
        // reverse order would delete the view twice.
        delete gView;
        parent.reset();
    };
    return bench::RunBenchmarks(argc, argv, program);
}
