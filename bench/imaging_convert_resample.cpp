// The container's hot conversions and resamplers beside real peers, single-threaded, in one run:
// - ie24RGB 4000 x 3000 to ie8g, to ie1g by the 8 x 8 ordered dither and to ie8p (256 colours)
//   against `vips colourspace b-w`, ImageMagick's `-ordered-dither o8x8` and `-colors 256`;
// - Lanczos3 and bicubic 4000 x 3000 to 1000 x 750 against `vips resize` with that kernel;
// - one animation tick of a selection outline over 1920 x 1080.
// A peer's time is its command's time less the same command without the operation (reading and
// writing the image in the tool's own fast format), the median of a few runs; ours is the
// routine alone. Ratios (ours / peer) are printed at the end. Goals: 1.1 converting, 1.3
// resampling, an outline tick under 2 ms.
#include <benchmark/benchmark.h>

#include "BenchRatio.h"

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines.h"
#include "platform/gui/Bitmap.h"

using namespace imaging;

namespace {

namespace fs = std::filesystem;

constexpr int SourceWidth = 4000, SourceHeight = 3000;

std::string Folder() {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = fs::path(tmp ? tmp : "/tmp") / "vantrel-bench";
    fs::create_directories(folder);
    return folder.string();
}

// A photograph-like test image: smooth colour fields, edges and a little noise.
TIEBitmap& Source() {
    static TIEBitmap* image = [] {
        auto* b = new TIEBitmap(SourceWidth, SourceHeight, ie24RGB);
        std::mt19937 random(1);
        std::uniform_int_distribution<int> noise(-6, 6);
        for (int y = 0; y < SourceHeight; ++y) {
            uint8_t* row = b->GetScanline(y);
            for (int x = 0; x < SourceWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double v =
                        128 + 90 * std::sin(x / (140.0 + 40 * c)) * std::cos(y / (110.0 + 30 * c)) +
                        ((x / 500 + y / 400) % 2 ? 20 : -20);
                    row[x * 3 + c] = uint8_t(std::clamp(int(v) + noise(random), 0, 255));
                }
        }
        return b;
    }();
    return *image;
}

// The source as a PPM file for the peers, and in vips' own format.
std::string SourceFile(const std::string& extension) {
    const std::string ppm = Folder() + "/convert-source.ppm";
    if (!fs::exists(ppm)) {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << SourceWidth << " " << SourceHeight << "\n255\n";
        std::vector<char> line(size_t(SourceWidth) * 3);
        for (int y = 0; y < SourceHeight; ++y) {
            const uint8_t* row = Source().GetScanline(y);
            for (int x = 0; x < SourceWidth; ++x) {
                line[size_t(x) * 3] = char(row[x * 3 + 2]);
                line[size_t(x) * 3 + 1] = char(row[x * 3 + 1]);
                line[size_t(x) * 3 + 2] = char(row[x * 3]);
            }
            out.write(line.data(), std::streamsize(line.size()));
        }
    }
    const std::string file = Folder() + "/convert-source" + extension;
    if (!fs::exists(file))
        std::system(("vips copy " + ppm + " " + file).c_str());
    return file;
}

double Seconds(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The peer's operation time: command with the operation less the same command without it.
void Peer(benchmark::State& state, const std::string& withOperation,
          const std::string& withoutOperation) {
    for (auto _ : state) {
        std::vector<double> times;
        for (int i = 0; i < 3; ++i) {
            const double a = Seconds(withOperation), b = Seconds(withoutOperation);
            if (a < 0 || b < 0) {
                state.SkipWithError("peer failed");
                return;
            }
            times.push_back(std::max(a - b, 1e-4));
        }
        std::sort(times.begin(), times.end());
        state.SetIterationTime(times[1]);
    }
}

const std::string Vips = "VIPS_CONCURRENCY=1 vips ";
const std::string Magick = "convert-im6.q16 -limit thread 1 ";

void Ours_To8g(benchmark::State& state) {
    TIEBitmap target(SourceWidth, SourceHeight, ie8g);
    for (auto _ : state)
        target.ConvertCopyFrom(&Source());
}
void Peer_To8g(benchmark::State& state) {
    const std::string in = SourceFile(".v"), out = Folder() + "/out.v";
    Peer(state, Vips + "colourspace " + in + " " + out + " b-w", Vips + "copy " + in + " " + out);
}

void Ours_To1gOrdered(benchmark::State& state) {
    TIEBitmap target(SourceWidth, SourceHeight, ie1g);
    target.MonoReduction = 0;
    for (auto _ : state)
        target.ConvertCopyFrom(&Source());
}
void Peer_To1gOrdered(benchmark::State& state) {
    const std::string in = SourceFile(".ppm"), out = Folder() + "/out.pgm";
    Peer(state, Magick + in + " -colorspace gray -ordered-dither o8x8 " + out,
         Magick + in + " -colorspace gray " + out);
}

void Ours_To8p(benchmark::State& state) {
    TIEBitmap target(SourceWidth, SourceHeight, ie8p);
    for (auto _ : state)
        target.ConvertCopyFrom(&Source());
}
void Peer_To8p(benchmark::State& state) {
    const std::string in = SourceFile(".ppm"), out = Folder() + "/out.ppm";
    Peer(state, Magick + in + " -colors 256 " + out, Magick + in + " " + out);
}

void Ours_Resample(benchmark::State& state, TResampleFilter filter) {
    TIEBitmap target(1000, 750, ie24RGB);
    for (auto _ : state)
        IEResampleFiltered(Source(), target, filter, nullptr, nullptr);
}
void Ours_Lanczos3(benchmark::State& state) {
    Ours_Resample(state, rfLanczos3);
}
void Ours_Bicubic(benchmark::State& state) {
    Ours_Resample(state, rfBicubic);
}
void Peer_Resample(benchmark::State& state, const char* kernel) {
    const std::string in = SourceFile(".v"), out = Folder() + "/out.v";
    Peer(state, Vips + "resize " + in + " " + out + " 0.25 --kernel " + kernel,
         Vips + "copy " + in + " " + out);
}
void Peer_Lanczos3(benchmark::State& state) {
    Peer_Resample(state, "lanczos3");
}
void Peer_Bicubic(benchmark::State& state) {
    Peer_Resample(state, "cubic");
}

// One tick of the animated outline of an elliptical selection shown 1:1 in a 1920 x 1080 view.
void OutlineTick(benchmark::State& state) {
    TIEMask mask;
    mask.AllocateBits(1920, 1080, 1);
    std::vector<platform::TPoint> ellipse;
    for (int i = 0; i < 720; ++i)
        ellipse.push_back(
            {int(960 + 900 * std::cos(i * M_PI / 360)), int(540 + 500 * std::sin(i * M_PI / 360))});
    mask.FillPolygon(1, ellipse);
    mask.SyncRect();
    platform::TBitmap view(1920, 1080, platform::pf32bit);
    int phase = 0;
    for (auto _ : state)
        mask.DrawOutline(view.Canvas(), 0, 0, 1920, 1080, 0, 0, 1920, 1080, phase++,
                         platform::clBlack, platform::clWhite);
}

} // namespace

BENCHMARK(Ours_To8g)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(Peer_To8g)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(Ours_To1gOrdered)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(Peer_To1gOrdered)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(Ours_To8p)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(Peer_To8p)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(Ours_Lanczos3)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(Peer_Lanczos3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(Ours_Bicubic)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(Peer_Bicubic)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(OutlineTick)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("ie24RGB to ie8g vs vips colourspace b-w", "Ours_To8g", "Peer_To8g");
    reporter.PrintRatio("ie24RGB to ie1g ordered vs ImageMagick -ordered-dither o8x8",
                        "Ours_To1gOrdered", "Peer_To1gOrdered");
    reporter.PrintRatio("ie24RGB to ie8p vs ImageMagick -colors 256", "Ours_To8p", "Peer_To8p");
    reporter.PrintRatio("Lanczos3 to 1000 x 750 vs vips resize", "Ours_Lanczos3", "Peer_Lanczos3");
    reporter.PrintRatio("bicubic to 1000 x 750 vs vips resize", "Ours_Bicubic", "Peer_Bicubic");
    const double tick = reporter.Time("OutlineTick");
    if (tick > 0)
        std::printf("outline tick 1920 x 1080: %.3f ms (goal 2 ms)\n", tick);
    return 0;
}
