// The processing component's resampling beside Pillow and libvips, one thread, one run:
// a 6000 x 4000 ie24RGB image made by code to 1500 x 1000 by TZazodEdProc::ResampleTo, each
// filter against the peer operation of the same support:
//   rfNone                          Pillow NEAREST, vips_resize nearest
//   rfTriangle                      Pillow BILINEAR, vips_resize linear
//   rfBSpline                       Pillow BICUBIC, vips_resize cubic
//   rfMitchell                      Pillow BICUBIC, vips_resize mitchell
//   rfLanczos3                      Pillow LANCZOS, vips_resize lanczos3
//   rfFastLinear/Bilinear/Bicubic   Pillow BOX, vips_shrink 4 4
// Pillow runs in /usr/bin/python3 (resize alone timed, reducing_gap None, median of runs);
// libvips in-process (concurrency 1, no operation cache, gap 0, result written to memory).
// The ratios take CPU time of the whole process: libvips works in a thread of its own.
// Also Resample against ResampleTo doing the same job (it must not copy twice), the release
// of the source image that job includes, the undo snapshot alone, and the triangle filter
// reading the image from a temporary file against reading it from memory.
// Ratios (ours / peer) are printed at the end. Goals: kernels and area <= 1.0 of Pillow and
// 1.3 of libvips; the rest <= 1.1 of the faster peer; Resample <= 1.05 of ResampleTo.
#include <benchmark/benchmark.h>

#include "BenchRatio.h"

// libvips (GLib) before Qt, whose keyword macros clash with GLib's headers.
#include <vips/vips.h>

#include <QGuiApplication>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/proc/zazodedproc.h"

using namespace imaging;

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 6000, kHeight = 4000, kToWidth = 1500, kToHeight = 1000;

struct TCase {
    const char* Name;
    TResampleFilter Filter;
    const char* Pillow; // Pillow's filter name
    const char* Vips;   // vips_resize kernel, or "shrink"
};
constexpr std::array<TCase, 8> kCases = {{
    {"None", rfNone, "NEAREST", "nearest"},
    {"Triangle", rfTriangle, "BILINEAR", "linear"},
    {"BSpline", rfBSpline, "BICUBIC", "cubic"},
    {"Mitchell", rfMitchell, "BICUBIC", "mitchell"},
    {"Lanczos3", rfLanczos3, "LANCZOS", "lanczos3"},
    {"FastLinear", rfFastLinear, "BOX", "shrink"},
    {"Bilinear", rfBilinear, "BOX", "shrink"},
    {"Bicubic", rfBicubic, "BOX", "shrink"},
}};

// Packed RGB, rows top-down: smooth colour fields, edges and a little noise.
const std::vector<uint8_t>& Packed() {
    static const std::vector<uint8_t> packed = [] {
        std::vector<uint8_t> bytes(size_t(kWidth) * kHeight * 3);
        std::mt19937 random(1);
        std::uniform_int_distribution<int> noise(-6, 6);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double v =
                        128 + 90 * std::sin(x / (140.0 + 40 * c)) * std::cos(y / (110.0 + 30 * c)) +
                        ((x / 500 + y / 400) % 2 ? 20 : -20);
                    bytes[(size_t(y) * kWidth + x) * 3 + c] =
                        uint8_t(std::clamp(int(v) + noise(random), 0, 255));
                }
        return bytes;
    }();
    return packed;
}

// The component over an ie24RGB image of the packed pixels.
TZazodEdProc& Proc() {
    static TZazodEdProc* proc = [] {
        auto* p = new TZazodEdProc;
        TIEBitmap& image = *p->IEBitmap();
        image.Allocate(kWidth, kHeight, ie24RGB);
        const std::vector<uint8_t>& packed = Packed();
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = image.GetScanline(y);
            const uint8_t* from = packed.data() + size_t(y) * kWidth * 3;
            for (int x = 0; x < kWidth; ++x) {
                row[x * 3] = from[x * 3 + 2];
                row[x * 3 + 1] = from[x * 3 + 1];
                row[x * 3 + 2] = from[x * 3];
            }
        }
        return p;
    }();
    return *proc;
}

// A new destination each time, as a caller's would be (and as Resample's is).
void Ours(benchmark::State& state, TResampleFilter Filter) {
    for (auto _ : state) {
        TIEBitmap dest;
        Proc().ResampleTo(dest, kToWidth, kToHeight, Filter);
        benchmark::DoNotOptimize(dest.GetScanline(0));
    }
}

// Runs Body on a component holding a fresh copy of the image each time; the copy is not
// timed.
template <typename TBody> void OnFreshCopy(benchmark::State& state, TBody Body) {
    TZazodEdProc proc;
    for (auto _ : state) {
        state.PauseTiming();
        proc.IEBitmap()->Assign(Proc().IEBitmap());
        state.ResumeTiming();
        Body(proc);
    }
}

// Resample replaces the image by the result: it makes the result as ResampleTo does and
// releases the source image (72 MB, back to the system), which ResampleTo leaves alone. Its
// counterpart therefore does the same job through ResampleTo: the image then takes the
// result's storage, releasing the source likewise. Resample must add no second copy to that.
void BM_Resample(benchmark::State& state) {
    OnFreshCopy(state, [](TZazodEdProc& proc) { proc.Resample(kToWidth, kToHeight, rfTriangle); });
}

void BM_ResampleToReplacing(benchmark::State& state) {
    OnFreshCopy(state, [](TZazodEdProc& proc) {
        TIEBitmap dest;
        proc.ResampleTo(dest, kToWidth, kToHeight, rfTriangle);
        dest.TransferImageTo(proc.IEBitmap());
    });
}

// The release alone: what Resample does beyond ResampleTo into a caller's bitmap.
void BM_ReleaseSource(benchmark::State& state) {
    OnFreshCopy(state, [](TZazodEdProc& proc) { proc.IEBitmap()->FreeImage(true); });
}

// The same image in a temporary file (as an image past the storage threshold lives), resampled
// by ResampleTo: rows come out of the file one at a time.
void BM_FileResample(benchmark::State& state) {
    static TZazodEdProc* proc = [] {
        auto* p = new TZazodEdProc;
        p->IEBitmap()->FileThreshold = 0;
        p->IEBitmap()->Assign(Proc().IEBitmap());
        return p;
    }();
    if (proc->IEBitmap()->Location() != ieFile) {
        state.SkipWithError("no temporary file");
        return;
    }
    for (auto _ : state) {
        TIEBitmap dest;
        proc->ResampleTo(dest, kToWidth, kToHeight, rfTriangle);
        benchmark::DoNotOptimize(dest.GetScanline(0));
    }
}

void BM_UndoSnapshot(benchmark::State& state) {
    for (auto _ : state)
        Proc().SaveUndo(ieuImage);
    Proc().ClearAllUndo();
}

void Vips(benchmark::State& state, const char* Kernel) {
    VipsImage* in = vips_image_new_from_memory(Packed().data(), Packed().size(), kWidth, kHeight, 3,
                                               VIPS_FORMAT_UCHAR);
    const int kernel = std::string(Kernel) == "shrink"
                           ? -1
                           : vips_enum_from_nick("bench", VIPS_TYPE_KERNEL, Kernel);
    for (auto _ : state) {
        VipsImage* out = nullptr;
        const int failed = kernel < 0
                               ? vips_shrink(in, &out, 4.0, 4.0, nullptr)
                               : vips_resize(in, &out, 0.25, "kernel", kernel, "gap", 0.0, nullptr);
        if (failed) {
            state.SkipWithError(vips_error_buffer());
            break;
        }
        size_t size = 0;
        void* memory = vips_image_write_to_memory(out, &size);
        benchmark::DoNotOptimize(memory);
        g_free(memory);
        g_object_unref(out);
    }
    g_object_unref(in);
}

// Pillow's resize times in seconds by filter name: the median of five runs each.
std::map<std::string, double> PillowTimes() {
    const fs::path folder = fs::temp_directory_path() / "vantrel-bench";
    fs::create_directories(folder);
    const fs::path raw = folder / "proc-resample.rgb", script = folder / "proc-resample.py";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(Packed().data()), std::streamsize(Packed().size()));
    std::ofstream(script) << "import sys, time, statistics\n"
                             "from PIL import Image\n"
                             "im = Image.frombytes('RGB', (" +
                                 std::to_string(kWidth) + ", " + std::to_string(kHeight) +
                                 "), open(sys.argv[1], 'rb').read())\n"
                                 "for name in ('NEAREST', 'BILINEAR', 'BICUBIC', 'LANCZOS', "
                                 "'BOX'):\n"
                                 "    f = getattr(Image.Resampling, name)\n"
                                 "    runs = []\n"
                                 "    for _ in range(5):\n"
                                 "        t = time.process_time()\n"
                                 "        im.resize((" +
                                 std::to_string(kToWidth) + ", " + std::to_string(kToHeight) +
                                 "), f, reducing_gap=None)\n"
                                 "        runs.append(time.process_time() - t)\n"
                                 "    print(name, statistics.median(runs))\n";
    std::map<std::string, double> times;
    const std::string command = "/usr/bin/python3 " + script.string() + " " + raw.string();
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char name[32];
        double seconds;
        while (std::fscanf(pipe, "%31s %lf", name, &seconds) == 2)
            times[name] = seconds;
        pclose(pipe);
    }
    return times;
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    if (VIPS_INIT(argv[0]))
        vips_error_exit(nullptr);
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    Proc();
    for (const TCase& c : kCases) {
        benchmark::RegisterBenchmark((std::string("Ours_") + c.Name).c_str(), Ours, c.Filter)
            ->Repetitions(3)
            ->ReportAggregatesOnly()
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Vips_") + c.Name).c_str(), Vips, c.Vips)
            ->Repetitions(3)
            ->ReportAggregatesOnly()
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMillisecond);
    }
    using TBench = void (*)(benchmark::State&);
    const std::pair<const char*, TBench> jobs[] = {
        {"Resample_Triangle", BM_Resample},
        {"ResampleToReplacing_Triangle", BM_ResampleToReplacing},
        {"ReleaseSource", BM_ReleaseSource},
        {"FileResample_Triangle", BM_FileResample},
        {"UndoSnapshot", BM_UndoSnapshot}};
    for (const auto& [name, function] : jobs)
        benchmark::RegisterBenchmark(name, function)
            ->Repetitions(3)
            ->ReportAggregatesOnly()
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    bench::TRatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const std::map<std::string, double> pillow = PillowTimes();
    for (const TCase& c : kCases) {
        const std::string ours = std::string("Ours_") + c.Name;
        reporter.PrintRatio(c.Name, ours, std::string("Vips_") + c.Name);
        const auto found = pillow.find(c.Pillow);
        if (found != pillow.end() && reporter.Time(ours) > 0)
            std::printf("%s: %s / Pillow %s = %.3f\n", c.Name, ours.c_str(), c.Pillow,
                        reporter.Time(ours) / 1000 / found->second);
    }
    reporter.PrintRatio("Resample vs ResampleTo", "Resample_Triangle",
                        "ResampleToReplacing_Triangle");
    reporter.PrintRatio("Resample vs ResampleTo keeping the source", "Resample_Triangle",
                        "Ours_Triangle");
    reporter.PrintRatio("file-backed vs memory Triangle", "FileResample_Triangle", "Ours_Triangle");
    std::printf("Release of the source image: %.1f ms\n", reporter.Time("ReleaseSource"));
    std::printf("Undo snapshot: %.1f ms\n", reporter.Time("UndoSnapshot"));
    benchmark::Shutdown();
    vips_shutdown();
    return 0;
}
