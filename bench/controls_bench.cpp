// The controls' hot paths beside Qt doing the same work, in one run:
//   DrawGradient of 1000 x 1000 (gdHorizontalEnd) against a QLinearGradient fill;
//   one drag step of the main window's 967 x 24 slider (move the thumb, paint the control)
//   against QSlider::render of the same size.
#include "BenchRatio.h"
#include "controls/RXSlider.h"
#include "controls/RzGrafx.h"

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QSlider>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

void DrawGradientBench(benchmark::State& state) {
    QImage image(1000, 1000, QImage::Format_RGB32);
    // The canvas is bound to the image once, before the loop, so only the gradient drawing is
    // timed; the QPainter of the Qt version is built and ended in every pass.
    platform::TCanvas canvas(&image);
    for (auto _ : state) {
        controls::DrawGradient(canvas, {0, 0, 1000, 1000}, controls::gdHorizontalEnd,
                               platform::clWhite, platform::clBtnFace, 1);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(DrawGradientBench)->Unit(benchmark::kMicrosecond);

void QLinearGradientFill(benchmark::State& state) {
    QImage image(1000, 1000, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        // The axis runs from y = 0 to y = 1000 at a fixed x, so the colour changes from row to row
        // and is constant along a row.
        QLinearGradient gradient(0, 0, 0, 1000);
        gradient.setColorAt(0, Qt::white);
        gradient.setColorAt(1, QColor(240, 240, 240));
        painter.fillRect(image.rect(), gradient);
        // Ends painting before the pixels are read, while the painter is still in scope.
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(QLinearGradientFill)->Unit(benchmark::kMicrosecond);

void SliderDragStep(benchmark::State& state) {
    controls::TRxSlider slider;
    slider.resize(967, 24);
    slider.SetIncrement(1);
    slider.SetMaxValue(10000);
    int value = 0;
    for (auto _ : state) {
        // 37 shares no factor with 10000, so all 10000 values come up before one repeats, and each
        // step moves the thumb: 9990 is followed by 10027 % 10000 = 27.
        value = (value + 37) % 10000;
        slider.SetValue(value);
        const QImage image = slider.PaintToImage();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(SliderDragStep)->Unit(benchmark::kMicrosecond);

void QSliderRender(benchmark::State& state) {
    QSlider slider(Qt::Horizontal);
    slider.resize(967, 24);
    slider.setRange(0, 10000);
    QImage image(967, 24, QImage::Format_RGB32);
    int value = 0;
    for (auto _ : state) {
        // The same sequence as in SliderDragStep, so both sliders are set to equal positions; it
        // peaks at 9999, inside the range.
        value = (value + 37) % 10000;
        slider.setValue(value);
        slider.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(QSliderRender)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt picks its platform plugin here, so the variable must be set before; widgets need the
    // application object, and the benchmark bodies create theirs only during the run below.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The strings must match the registered function names, so renaming a benchmark means changing
    // them too.
    reporter.PrintRatio("gradient 1000 x 1000", "DrawGradientBench", "QLinearGradientFill");
    reporter.PrintRatio("slider drag step 967 x 24", "SliderDragStep", "QSliderRender");
    benchmark::Shutdown();
    return 0;
}
