// Drawing a large image into a view-sized buffer, beside QPainter and libvips in one run:
// a 6000 x 4000 ie24RGB zone plate drawn whole at 20 % into a 1280 x 800 buffer by nearest pixel
// (beside QPainter::drawImage without smoothing) and by fast linear filtering (beside drawImage
// with SmoothPixmapTransform and vips_resize with the linear kernel on one thread), and 400 % of
// a 320 x 200 region by nearest pixel, opaque and at transparency 128 (beside drawImage). The
// peers' images are made outside the timing. Ratios print at the end, then each 20 % result's
// PSNR against the exact 5 x 5 block average. Goal: at most 1.1 of each peer.
// libvips before Qt: glib names a field "signals", which Qt defines as a keyword.
#include <vips/vips.h>

#include <benchmark/benchmark.h>

#include "BenchRatio.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/core/iebitmap_render.h"

using namespace imaging;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr int kViewWidth = 1280, kViewHeight = 800;
constexpr int kReducedWidth = 1200, kReducedHeight = 800; // 20 %
const QRect kRegion(2500, 1800, 320, 200);                // drawn at 400 %

// Gray levels 128 + 127 cos(pi r^2 / 2R) about the centre: the local frequency rises from 0 to
// half a cycle per pixel at R, the half width.
struct Images {
    TIEBitmap plate{kWidth, kHeight, ie24RGB};
    QImage plateQt{kWidth, kHeight, QImage::Format_RGB32};
    std::vector<uint8_t> packed = std::vector<uint8_t>(size_t(kWidth) * kHeight * 3);

    Images() {
        const double r = kWidth / 2.0;
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = plate.GetScanline(y);
            auto* qt = reinterpret_cast<uint32_t*>(plateQt.scanLine(y));
            for (int x = 0; x < kWidth; ++x) {
                const double dx = x - kWidth / 2.0, dy = y - kHeight / 2.0;
                const uint8_t v =
                    uint8_t(128 + 127 * std::cos(std::numbers::pi * (dx * dx + dy * dy) / (2 * r)));
                std::memset(row + x * 3, v, 3);
                std::memset(packed.data() + (size_t(y) * kWidth + x) * 3, v, 3);
                qt[x] = 0xFF000000u | uint32_t(v) * 0x010101u;
            }
        }
    }
};

Images& TheImages() {
    static Images images;
    return images;
}

// The last result of each 20 % case, gray levels of the reduced area, for the PSNR report.
std::map<std::string, std::vector<uint8_t>>& Results() {
    static std::map<std::string, std::vector<uint8_t>> results;
    return results;
}

void KeepIE(const char* name, TIEBitmap& view) {
    std::vector<uint8_t>& out = Results()[name];
    out.resize(size_t(kReducedWidth) * kReducedHeight);
    for (int y = 0; y < kReducedHeight; ++y)
        for (int x = 0; x < kReducedWidth; ++x)
            out[size_t(y) * kReducedWidth + x] = view.GetScanline(y)[x * 3 + 1];
}

void KeepQt(const char* name, const QImage& view) {
    std::vector<uint8_t>& out = Results()[name];
    out.resize(size_t(kReducedWidth) * kReducedHeight);
    for (int y = 0; y < kReducedHeight; ++y)
        for (int x = 0; x < kReducedWidth; ++x)
            out[size_t(y) * kReducedWidth + x] = uint8_t(qGreen(view.pixel(x, y)));
}

void Vantrel_Reduce20(benchmark::State& state, TResampleFilter filter, const char* name) {
    Images& images = TheImages();
    TIEBitmap view(kViewWidth, kViewHeight, ie24RGB);
    for (auto _ : state) {
        images.plate.DrawToTIEBitmap(&view, 0, 0, kReducedWidth, kReducedHeight, 0, 0, kWidth,
                                     kHeight, 255, filter, 0);
        benchmark::DoNotOptimize(view.GetScanline(0));
    }
    KeepIE(name, view);
}

void QPainter_Reduce20(benchmark::State& state, bool smooth, const char* name) {
    Images& images = TheImages();
    QImage view(kViewWidth, kViewHeight, QImage::Format_RGB32);
    QPainter painter(&view);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    for (auto _ : state) {
        painter.drawImage(QRect(0, 0, kReducedWidth, kReducedHeight), images.plateQt);
        benchmark::DoNotOptimize(view.constBits());
    }
    painter.end();
    KeepQt(name, view);
}

void Vantrel_Nearest20(benchmark::State& state) {
    Vantrel_Reduce20(state, rfNone, "Vantrel_Nearest20");
}
void QPainter_Nearest20(benchmark::State& state) {
    QPainter_Reduce20(state, false, "QPainter_Nearest20");
}
void Vantrel_FastLinear20(benchmark::State& state) {
    Vantrel_Reduce20(state, rfFastLinear, "Vantrel_FastLinear20");
}
void QPainter_Smooth20(benchmark::State& state) {
    QPainter_Reduce20(state, true, "QPainter_Smooth20");
}

// vips_resize with the linear kernel; its other options (the reducing gap among them) keep
// their defaults. One worker thread, no operation cache, the result written to memory (freed by
// the caller with g_free); nil on failure.
void* VipsReduce(VipsImage* in, int& width) {
    VipsImage* out = nullptr;
    if (vips_resize(in, &out, 0.2, "kernel", VIPS_KERNEL_LINEAR, nullptr))
        return nullptr;
    size_t size = 0;
    void* memory = vips_image_write_to_memory(out, &size);
    width = vips_image_get_width(out);
    g_object_unref(out);
    return memory;
}

void Vips_Linear20(benchmark::State& state) {
    Images& images = TheImages();
    VipsImage* in = vips_image_new_from_memory(images.packed.data(), images.packed.size(), kWidth,
                                               kHeight, 3, VIPS_FORMAT_UCHAR);
    int width = 0;
    for (auto _ : state) {
        void* memory = VipsReduce(in, width);
        if (!memory) {
            state.SkipWithError(vips_error_buffer());
            break;
        }
        benchmark::DoNotOptimize(memory);
        g_free(memory);
    }
    if (void* memory = VipsReduce(in, width)) {
        std::vector<uint8_t>& out = Results()["Vips_Linear20"];
        out.resize(size_t(kReducedWidth) * kReducedHeight);
        for (int y = 0; y < kReducedHeight; ++y)
            for (int x = 0; x < kReducedWidth; ++x)
                out[size_t(y) * kReducedWidth + x] =
                    static_cast<uint8_t*>(memory)[(size_t(y) * width + x) * 3 + 1];
        g_free(memory);
    }
    g_object_unref(in);
}

void Vantrel_Zoom400(benchmark::State& state, int transparency) {
    Images& images = TheImages();
    TIEBitmap view(kViewWidth, kViewHeight, ie24RGB);
    for (auto _ : state) {
        images.plate.DrawToTIEBitmap(&view, 0, 0, kViewWidth, kViewHeight, kRegion.x(), kRegion.y(),
                                     kRegion.width(), kRegion.height(), transparency, rfNone, 0);
        benchmark::DoNotOptimize(view.GetScanline(0));
    }
}

void QPainter_Zoom400(benchmark::State& state, int transparency) {
    Images& images = TheImages();
    QImage view(kViewWidth, kViewHeight, QImage::Format_RGB32);
    QPainter painter(&view);
    painter.setOpacity(transparency / 255.0);
    for (auto _ : state) {
        painter.drawImage(QRect(0, 0, kViewWidth, kViewHeight), images.plateQt, kRegion);
        benchmark::DoNotOptimize(view.constBits());
    }
}

void Vantrel_Zoom400Opaque(benchmark::State& state) {
    Vantrel_Zoom400(state, 255);
}
void QPainter_Zoom400Opaque(benchmark::State& state) {
    QPainter_Zoom400(state, 255);
}
void Vantrel_Zoom400Alpha128(benchmark::State& state) {
    Vantrel_Zoom400(state, 128);
}
void QPainter_Zoom400Alpha128(benchmark::State& state) {
    QPainter_Zoom400(state, 128);
}

// PSNR of a result against the exact average of each 5 x 5 block of the plate.
double Psnr(const std::vector<uint8_t>& result) {
    Images& images = TheImages();
    double squares = 0;
    for (int y = 0; y < kReducedHeight; ++y)
        for (int x = 0; x < kReducedWidth; ++x) {
            int sum = 0;
            for (int j = 0; j < 5; ++j) {
                const uint8_t* row = images.plate.GetScanline(y * 5 + j);
                for (int i = 0; i < 5; ++i)
                    sum += row[(x * 5 + i) * 3];
            }
            const double d = result[size_t(y) * kReducedWidth + x] - sum / 25.0;
            squares += d * d;
        }
    const double mse = squares / (double(kReducedWidth) * kReducedHeight);
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : INFINITY;
}

} // namespace

// Medians of repetitions: the twins of each pair run at different moments of a shared machine.
BENCHMARK(Vantrel_Nearest20)->Repetitions(5)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond);
BENCHMARK(QPainter_Nearest20)
    ->Repetitions(5)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Vantrel_FastLinear20)
    ->Repetitions(5)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(QPainter_Smooth20)->Repetitions(5)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond);
BENCHMARK(Vips_Linear20)->Repetitions(5)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond);
BENCHMARK(Vantrel_Zoom400Opaque)
    ->Repetitions(5)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(QPainter_Zoom400Opaque)
    ->Repetitions(5)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Vantrel_Zoom400Alpha128)
    ->Repetitions(5)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(QPainter_Zoom400Alpha128)
    ->Repetitions(5)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    if (VIPS_INIT(argv[0]))
        vips_error_exit(nullptr);
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    TheImages();
    benchmark::Initialize(&argc, argv);
    bench::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("20 % nearest", "Vantrel_Nearest20", "QPainter_Nearest20");
    reporter.PrintRatio("20 % fast linear vs smooth", "Vantrel_FastLinear20", "QPainter_Smooth20");
    reporter.PrintRatio("20 % fast linear vs libvips", "Vantrel_FastLinear20", "Vips_Linear20");
    reporter.PrintRatio("400 % opaque", "Vantrel_Zoom400Opaque", "QPainter_Zoom400Opaque");
    reporter.PrintRatio("400 % at 128", "Vantrel_Zoom400Alpha128", "QPainter_Zoom400Alpha128");
    for (const auto& [name, result] : Results())
        if (!result.empty())
            std::printf("PSNR %s: %.2f dB\n", name.c_str(), Psnr(result));
    benchmark::Shutdown();
    vips_shutdown();
    return 0;
}
