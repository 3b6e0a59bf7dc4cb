// The image container's hot paths beside real peers, in one run:
// - combine codes 4, 11 and 14 (multiply, screen, overlay) on 4096 x 4096 images beside
//   Pillow's ImageChops.multiply, screen and overlay (timed inside Debian's Python);
// - the unfiltered StretchRectTo 8000 x 6000 -> 2000 x 1500 beside
//   "vips resize --kernel nearest" (a vips-format file in and out, the tool's own start-up
//   included, so the ratio flatters us a little);
// - a sweep over every row of an image in a temporary file beside the same image in memory
//   (the file is in the page cache: this measures the row access, not the disk).
// Prints one ratio per pair; the goal is at most 1.1, 1.1 and 1.3.
#include "BenchRatio.h"

#include "imaging/core/iebitmap.h"
#include "imaging/core/iebitmap_combine.h"

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using imaging::TIEBitmap;

constexpr int kCombineSide = 4096;

std::unique_ptr<TIEBitmap> Noise(int32_t width, int32_t height, uint32_t seed) {
    auto bitmap = std::make_unique<TIEBitmap>();
    bitmap->FileThreshold = int64_t(1) << 40;
    bitmap->Allocate(width, height, imaging::ie24RGB);
    uint32_t state = seed;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap->GetScanline(y);
        for (int32_t x = 0; x < bitmap->RowLen(); ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = uint8_t(state >> 24);
        }
    }
    return bitmap;
}

void Combine_Ours(benchmark::State& state) {
    static auto source = Noise(kCombineSide, kCombineSide, 1);
    static auto dest = Noise(kCombineSide, kCombineSide, 2);
    const auto operation = uint8_t(state.range(0));
    for (auto _ : state)
        for (int32_t y = 0; y < kCombineSide; ++y)
            imaging::IECombineRGBRow(
                reinterpret_cast<const imaging::TIERGBPixel*>(source->GetScanline(y)),
                reinterpret_cast<imaging::TIERGBPixel*>(dest->GetScanline(y)), kCombineSide,
                operation);
}

// Seconds per call of ImageChops.<name> on two 4096 x 4096 RGB noise images, the median of 5
// calls timed inside Python; 0 when Python or Pillow is missing.
double PillowSeconds(const std::string& name) {
    static std::map<std::string, double> cache;
    if (const auto found = cache.find(name); found != cache.end())
        return found->second;
    const std::string script = "import os, time, statistics\n"
                               "from PIL import Image, ImageChops\n"
                               "n = 4096\n"
                               "a = Image.frombytes('RGB', (n, n), os.urandom(n * n * 3))\n"
                               "b = Image.frombytes('RGB', (n, n), os.urandom(n * n * 3))\n"
                               "t = []\n"
                               "for i in range(5):\n"
                               "    s = time.perf_counter(); ImageChops." +
                               name +
                               "(a, b); t.append(time.perf_counter() - s)\n"
                               "print(statistics.median(t))\n";
    double seconds = 0;
    if (FILE* pipe = ::popen(("/usr/bin/python3 -c \"" + script + "\"").c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &seconds) != 1)
            seconds = 0;
        ::pclose(pipe);
    }
    return cache[name] = seconds;
}

void Combine_Pillow(benchmark::State& state) {
    const char* names[] = {"multiply", "screen", "overlay"};
    const int index = state.range(0) == 4 ? 0 : state.range(0) == 11 ? 1 : 2;
    const double seconds = PillowSeconds(names[index]);
    if (seconds <= 0) {
        state.SkipWithError("Pillow is not available");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(seconds);
}

constexpr int kStretchWidth = 8000, kStretchHeight = 6000;

void Stretch_Ours(benchmark::State& state) {
    static auto source = Noise(kStretchWidth, kStretchHeight, 3);
    TIEBitmap dest(kStretchWidth / 4, kStretchHeight / 4, imaging::ie24RGB);
    for (auto _ : state)
        source->StretchRectTo(&dest, 0, 0, dest.Width(), dest.Height(), 0, 0, kStretchWidth,
                              kStretchHeight, imaging::rfNone, 255);
}

void Stretch_Vips(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("ie-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string in = (folder / "in.v").string(), out = (folder / "out.v").string();
    const std::string make = "vips black " + in + " " + std::to_string(kStretchWidth) + " " +
                             std::to_string(kStretchHeight) + " --bands 3 >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
        state.SkipWithError("vips is not available");
        return;
    }
    const std::string resize = "vips resize " + in + " " + out + " 0.25 --kernel nearest";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(resize.c_str()) != 0) {
            state.SkipWithError("vips resize failed");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    fs::remove_all(folder);
}

void RowSweep(benchmark::State& state) {
    const bool inFile = state.range(0) == 1;
    TIEBitmap bitmap;
    bitmap.FileThreshold = inFile ? 0 : int64_t(1) << 40;
    bitmap.Allocate(kCombineSide, kCombineSide, imaging::ie24RGB);
    if (bitmap.Location() != (inFile ? imaging::ieFile : imaging::ieMemory)) {
        state.SkipWithError("storage not available");
        return;
    }
    bitmap.Fill(0x404040); // every page touched once: the file is cached
    const int32_t length = bitmap.RowLen();
    for (auto _ : state)
        for (int32_t y = 0; y < kCombineSide; ++y) {
            uint8_t* row = bitmap.GetScanline(y);
            for (int32_t x = 0; x < length; ++x)
                row[x] = uint8_t(row[x] + 1);
        }
}

} // namespace

BENCHMARK(Combine_Ours)
    ->Arg(4)
    ->Arg(11)
    ->Arg(14)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(Combine_Pillow)
    ->Arg(4)
    ->Arg(11)
    ->Arg(14)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(Stretch_Ours)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(Stretch_Vips)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(RowSweep)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("multiply", "Combine_Ours/4", "Combine_Pillow/4");
    reporter.PrintRatio("screen", "Combine_Ours/11", "Combine_Pillow/11");
    reporter.PrintRatio("overlay", "Combine_Ours/14", "Combine_Pillow/14");
    reporter.PrintRatio("nearest stretch", "Stretch_Ours", "Stretch_Vips");
    reporter.PrintRatio("row sweep file / memory", "RowSweep/1", "RowSweep/0");
    benchmark::Shutdown();
    return 0;
}
