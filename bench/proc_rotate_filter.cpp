// Rotation, the 3 x 3 filter, the YUV frame decoders and the magic wand beside their peers,
// one thread, one run, CPU time on both sides (the machine is shared):
//   IERotateAnyFormat, 4000 x 3000 ie24RGB at 30 degrees   Pillow rotate(30, NEAREST, expand)
//   IERotateAntialias24 bicubic, the same                   Pillow rotate(30, BICUBIC, expand)
//   IERotateShear24 with antialiasing, the same             ImageMagick -rotate 30 (shears)
//   IEApplyFilter3x3 "Low Pass 2" on 8000 x 6000 ie8g       Pillow ImageFilter.Kernel
//   IEDecodeYUY2 and IEDecodeI420, 1920 x 1080              sws_scale to BGR24, SWS_POINT
//   IEMagicWandMask over a 4000 x 3000 field                ImageMagick -floodfill
// Pillow runs in /usr/bin/python3 (process_time of the operation alone, median of runs);
// ImageMagick (one thread) is timed by its children's CPU time, less the same command without
// the operation; swscale runs in-process through the engine's loader. Ratios are ours / peer.
// Goals: nearest 1.0, bicubic 1.2, shears 1.0, filter 1.0, YUV 1.3.
#include <benchmark/benchmark.h>

#include "BenchPeers.h"
#include "BenchRatio.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "engine/FFEntries.h"
#include "engine/FFLoad.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines_filter.h"
#include "imaging/core/zazodedproc_routines_rotate.h"
#include "imaging/core/zazodedproc_routines_wand.h"
#include "imaging/core/zazodedproc_routines_yuv.h"

using namespace imaging;

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kFilterWidth = 8000, kFilterHeight = 6000;
constexpr int kVideoWidth = 1920, kVideoHeight = 1080;
constexpr double kAngle = 30;
constexpr TGraphFilter kLowPass2{{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16};

// Packed RGB, rows top-down: smooth colour fields and edges.
uint8_t Sample(int x, int y, int c) {
    const double v = 128 + 90 * std::sin(x / (140.0 + 40 * c)) * std::cos(y / (110.0 + 30 * c)) +
                     ((x / 500 + y / 400) % 2 ? 20 : -20);
    return uint8_t(std::clamp(int(v), 0, 255));
}

const std::vector<uint8_t>& Packed() {
    static const std::vector<uint8_t> packed = [] {
        std::vector<uint8_t> bytes(size_t(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    bytes[(size_t(y) * kWidth + x) * 3 + size_t(c)] = Sample(x, y, c);
        return bytes;
    }();
    return packed;
}

TIEBitmap& Source() {
    static TIEBitmap* image = [] {
        auto* b = new TIEBitmap(kWidth, kHeight, ie24RGB);
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = b->GetScanline(y);
            const uint8_t* from = Packed().data() + size_t(y) * kWidth * 3;
            for (int x = 0; x < kWidth; ++x) {
                row[x * 3] = from[x * 3 + 2];
                row[x * 3 + 1] = from[x * 3 + 1];
                row[x * 3 + 2] = from[x * 3];
            }
        }
        return b;
    }();
    return *image;
}

const std::vector<uint8_t>& Gray() {
    static const std::vector<uint8_t> gray = [] {
        std::vector<uint8_t> bytes(size_t(kFilterWidth) * kFilterHeight);
        for (int y = 0; y < kFilterHeight; ++y)
            for (int x = 0; x < kFilterWidth; ++x)
                bytes[size_t(y) * kFilterWidth + size_t(x)] = Sample(x, y, 1);
        return bytes;
    }();
    return gray;
}

// Our side: each iteration on a fresh copy (not timed), CPU time of the call alone.
template <typename Call> void OursTimed(benchmark::State& state, TIEBitmap& Original, Call call) {
    TIEBitmap work;
    for (auto _ : state) {
        work.Assign(&Original);
        const double start = bench::CPUSeconds();
        call(work);
        state.SetIterationTime(bench::CPUSeconds() - start);
    }
}

void Ours(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();
}

// The packed RGB image and the gray one as raw files for the peers.
void WriteRawImages() {
    std::ofstream(bench::File("rotate.rgb"), std::ios::binary)
        .write(reinterpret_cast<const char*>(Packed().data()), std::streamsize(Packed().size()));
    std::ofstream(bench::File("filter.gray"), std::ios::binary)
        .write(reinterpret_cast<const char*>(Gray().data()), std::streamsize(Gray().size()));
}

// Pillow's CPU seconds of an operation: the median of three runs. The packed RGB image is im,
// the gray one g.
double PillowSeconds(const std::string& Operation) {
    bench::TPillowRun run;
    run.Setup = "from PIL import ImageFilter\n"
                "im = Image.frombytes(\"RGB\", (" +
                std::to_string(kWidth) + ", " + std::to_string(kHeight) +
                "), open(sys.argv[1], \"rb\").read())\n"
                "g = Image.frombytes(\"L\", (" +
                std::to_string(kFilterWidth) + ", " + std::to_string(kFilterHeight) +
                "), open(sys.argv[2], \"rb\").read())\n"
                "k = ImageFilter.Kernel((3, 3), [1, 2, 1, 2, 4, 2, 1, 2, 1], 16)";
    run.Work = Operation;
    run.Files = {bench::File("rotate.rgb"), bench::File("filter.gray")};
    run.Runs = 3;
    return bench::PillowSeconds(run);
}

// CPU seconds of the children a shell command runs, the best of three.
double ChildCpuSeconds(const std::string& command) {
    double best = 0;
    for (int i = 0; i < 3; ++i) {
        rusage before{}, after{};
        getrusage(RUSAGE_CHILDREN, &before);
        if (std::system(command.c_str()) != 0)
            return 0;
        getrusage(RUSAGE_CHILDREN, &after);
        const auto seconds = [](const rusage& r) {
            return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                   double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
        };
        const double spent = seconds(after) - seconds(before);
        best = i == 0 ? spent : std::min(best, spent);
    }
    return best;
}

// ImageMagick's CPU seconds for an operation on a raw RGB image of the benchmark size: with it,
// less without.
double MagickSeconds(const std::string& Operation, const std::string& Raw) {
    const std::string base = "convert-im6.q16 -limit thread 1 -size " + std::to_string(kWidth) +
                             "x" + std::to_string(kHeight) + " -depth 8 rgb:" + Raw;
    const double with = ChildCpuSeconds(base + " " + Operation + " null: 2>/dev/null");
    const double without = ChildCpuSeconds(base + " null: 2>/dev/null");
    return with > without ? with - without : 0;
}

// A YUY2 and an I420 frame of the video size made from the colour field.
struct TFrames {
    std::vector<uint8_t> YUY2, I420;
};
const TFrames& Frames() {
    static const TFrames frames = [] {
        TFrames f;
        const int w = kVideoWidth, h = kVideoHeight;
        f.YUY2.resize(size_t(w) * h * 2);
        f.I420.resize(size_t(w) * h * 3 / 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t l = Sample(x, y, 0), u = Sample(x, y, 1), v = Sample(x, y, 2);
                f.YUY2[(size_t(y) * w + size_t(x)) * 2] = l;
                f.YUY2[(size_t(y) * w + size_t(x)) * 2 + 1] = x % 2 ? v : u;
                f.I420[size_t(y) * w + size_t(x)] = l;
                if (x % 2 == 0 && y % 2 == 0) {
                    const size_t c = size_t(y / 2) * size_t(w / 2) + size_t(x / 2);
                    f.I420[size_t(w) * h + c] = u;
                    f.I420[size_t(w) * h * 5 / 4 + c] = v;
                }
            }
        return f;
    }();
    return frames;
}

void OursYUV(benchmark::State& state, bool Planar) {
    TIEBitmap image(kVideoWidth, kVideoHeight, ie24RGB);
    const std::vector<uint8_t>& frame = Planar ? Frames().I420 : Frames().YUY2;
    bench::CPUTimed(state, [&] {
        (Planar ? IEDecodeI420 : IEDecodeYUY2)(frame.data(), int64_t(frame.size()), image, true);
    });
}

void Swscale(benchmark::State& state, bool Planar) {
    auto& sws = engine::FFSwScale;
    const int w = kVideoWidth, h = kVideoHeight;
    SwsContext* context =
        sws.sws_getContext(w, h, Planar ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUYV422, w, h,
                           AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr);
    if (!context) {
        state.SkipWithError("no scaler");
        return;
    }
    std::vector<uint8_t> out(size_t(w) * h * 3);
    const std::vector<uint8_t>& frame = Planar ? Frames().I420 : Frames().YUY2;
    const uint8_t* planes[4] = {frame.data(), nullptr, nullptr, nullptr};
    int strides[4] = {w * 2, 0, 0, 0};
    if (Planar) {
        planes[1] = frame.data() + size_t(w) * h;
        planes[2] = planes[1] + size_t(w) * h / 4;
        strides[0] = w;
        strides[1] = strides[2] = w / 2;
    }
    uint8_t* outPlanes[4] = {out.data(), nullptr, nullptr, nullptr};
    const int outStrides[4] = {w * 3, 0, 0, 0};
    bench::CPUTimed(state,
                    [&] { sws.sws_scale(context, planes, strides, 0, h, outPlanes, outStrides); });
    sws.sws_freeContext(context);
}

// A field of one colour with scattered islands: the wand fills the field around them.
TIEBitmap& WandField() {
    static TIEBitmap* field = [] {
        auto* b = new TIEBitmap(kWidth, kHeight, ie24RGB);
        b->Fill(0xFFFFFF);
        for (int y = 0; y < kHeight; y += 37)
            for (int x = (y / 37) % 29; x < kWidth; x += 41)
                b->FillRect(x, y, std::min(x + 9, kWidth - 1), std::min(y + 5, kHeight - 1),
                            0x204080);
        return b;
    }();
    return *field;
}

// The field as raw bytes for ImageMagick (channel order does not matter to the fill).
std::string WandRaw() {
    const std::string raw = bench::File("wand.rgb");
    std::ofstream file(raw, std::ios::binary);
    for (int y = 0; y < kHeight; ++y)
        file.write(reinterpret_cast<const char*>(WandField().GetScanline(y)), kWidth * 3);
    return raw;
}

void OursWand(benchmark::State& state) {
    TIEMask mask;
    for (auto _ : state) {
        mask.AllocateBits(kWidth, kHeight, 8);
        const double start = bench::CPUSeconds();
        IEMagicWandMask(WandField(), 20, 10, false, 10, mask, 255);
        state.SetIterationTime(bench::CPUSeconds() - start);
    }
}

// Writes the peers' files, loads the scaler and registers the benchmarks (the scaler's only
// when it loaded).
void Register() {
    WriteRawImages();
    const bool haveScaler =
        engine::FFLoader().LoadLibraries(1 << engine::lrAVUtil | 1 << engine::lrSwScale);
    Source();

    benchmark::RegisterBenchmark("Ours_Nearest", [](benchmark::State& s) {
        OursTimed(s, Source(), [](TIEBitmap& b) { IERotateAnyFormat(b, 0, nullptr, {}, kAngle); });
    })->Apply(Ours);
    benchmark::RegisterBenchmark("Ours_Bicubic", [](benchmark::State& s) {
        OursTimed(s, Source(),
                  [](TIEBitmap& b) { IERotateAntialias24(b, 0, 2, nullptr, {}, kAngle); });
    })->Apply(Ours);
    benchmark::RegisterBenchmark("Ours_Shears", [](benchmark::State& s) {
        OursTimed(s, Source(), [](TIEBitmap& b) {
            IERotateShear24(b, true, nullptr, {}, {0, 0, 0}, kAngle);
        });
    })->Apply(Ours);
    static TIEBitmap gray(kFilterWidth, kFilterHeight, ie8g);
    for (int y = 0; y < kFilterHeight; ++y)
        std::copy_n(Gray().data() + size_t(y) * kFilterWidth, kFilterWidth, gray.GetScanline(y));
    benchmark::RegisterBenchmark("Ours_Filter3x3", [](benchmark::State& s) {
        OursTimed(s, gray, [](TIEBitmap& b) {
            IEApplyFilter3x3(b, kLowPass2, 0, 0, kFilterWidth, kFilterHeight);
        });
    })->Apply(Ours);
    benchmark::RegisterBenchmark("Ours_YUY2", OursYUV, false)->Apply(Ours);
    benchmark::RegisterBenchmark("Ours_I420", OursYUV, true)->Apply(Ours);
    if (haveScaler) {
        benchmark::RegisterBenchmark("Swscale_YUY2", Swscale, false)->Apply(Ours);
        benchmark::RegisterBenchmark("Swscale_I420", Swscale, true)->Apply(Ours);
    }
    benchmark::RegisterBenchmark("Ours_Wand", OursWand)->Apply(Ours);
}

// The lines comparing ours with the peers timed after our runs.
void Report(const bench::TRatioReporter& reporter) {
    const auto versus = [&](const char* what, const std::string& ours, double peerSeconds) {
        if (peerSeconds > 0 && reporter.Time(ours) > 0)
            std::printf("%s: %s / peer = %.3f (peer %.1f ms)\n", what, ours.c_str(),
                        reporter.Time(ours) / 1000 / peerSeconds, peerSeconds * 1000);
    };
    versus("Nearest vs Pillow NEAREST", "Ours_Nearest",
           PillowSeconds("im.rotate(30, resample=Image.Resampling.NEAREST, expand=True)"));
    versus("Bicubic vs Pillow BICUBIC", "Ours_Bicubic",
           PillowSeconds("im.rotate(30, resample=Image.Resampling.BICUBIC, expand=True)"));
    versus("Shears vs ImageMagick -rotate", "Ours_Shears",
           MagickSeconds("-rotate 30", bench::File("rotate.rgb")));
    versus("Filter3x3 vs Pillow Kernel", "Ours_Filter3x3", PillowSeconds("g.filter(k)"));
    reporter.PrintRatio("YUY2 vs sws_scale", "Ours_YUY2", "Swscale_YUY2");
    reporter.PrintRatio("I420 vs sws_scale", "Ours_I420", "Swscale_I420");
    versus("Wand vs ImageMagick -floodfill", "Ours_Wand",
           MagickSeconds("-fuzz 4% -fill red -floodfill +20+10 white", WandRaw()));
}

} // namespace

int main(int argc, char** argv) {
    bench::TBenchMain program;
    program.MakeFixtures = Register;
    program.Report = Report;
    return bench::RunBenchmarks(argc, argv, program);
}
