// The canvas's hot paths beside the same work done with QPainter directly, in one run:
// a range slider's paint (a 967 x 24 fill, the keyed ruler and thumb, a line of text) and a
// 1920 x 1080 frame stretched into a 320 x 180 thumbnail. Each Canvas_ case is compared with
// its QPainter_ twin, and the ratios are printed at the end; the canvas should add under 20 %.
#include <benchmark/benchmark.h>

#include "BenchRatio.h"

#include <QGuiApplication>
#include <QPainter>
#include <cstdlib>

#include "platform/gui/Bitmap.h"

using namespace platform;

namespace {

constexpr TColor Key = clFuchsia;

// A ruler strip and a two-state thumb with key-coloured backgrounds, as the slider has them.
void MakeSliderImages(TBitmap& ruler, TBitmap& thumb) {
    ruler.SetSize(955, 8);
    ruler.Canvas().Brush().Color = Key;
    ruler.Canvas().FillRect(Rect(0, 0, 955, 8));
    ruler.Canvas().Brush().Color = clBtnShadow;
    ruler.Canvas().FillRect(Rect(0, 2, 955, 6));
    thumb.SetSize(18, 17);
    thumb.Canvas().Brush().Color = Key;
    thumb.Canvas().FillRect(Rect(0, 0, 18, 17));
    thumb.Canvas().Brush().Color = clBtnFace;
    thumb.Canvas().FillRect(Rect(1, 0, 8, 12));
}

void MakeFrame(TBitmap& frame) {
    frame.SetSize(1920, 1080);
    for (int y = 0; y < 1080; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(frame.ScanLine(y));
        for (int x = 0; x < 1920; ++x)
            row[x] = 0xFF000000u | uint32_t(x * 255 / 1920) << 16 | uint32_t(y * 255 / 1080) << 8;
    }
}

void Canvas_SliderPaint(benchmark::State& state) {
    TBitmap ruler, thumb;
    MakeSliderImages(ruler, thumb);
    TBitmap buffer(967, 24);
    TCanvas& canvas = buffer.Canvas();
    canvas.Font().Name = "Verdana";
    canvas.Font().SetSize(8);
    canvas.Font().Color = clWindowText;
    int x = 0;
    for (auto _ : state) {
        canvas.Brush().Style = bsSolid;
        canvas.Brush().Color = clBtnFace;
        canvas.FillRect(Rect(0, 0, 967, 24));
        canvas.StretchBltKeyed(6, 10, 955, 8, ruler.Canvas(), 0, 0, 955, 8, Key);
        canvas.StretchBltKeyed(6 + x, 6, 9, 17, thumb.Canvas(), 0, 0, 9, 17, Key);
        canvas.Brush().Style = bsClear;
        canvas.TextOut(10, 0, "Start 00:01:15.000");
        x = (x + 7) % 940;
        benchmark::DoNotOptimize(buffer.ScanLine(0));
    }
}

QImage KeyedPiece(const QImage& source, const QRect& rect, QRgb key) {
    QImage piece = source.copy(rect).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < piece.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(piece.scanLine(y));
        for (int x = 0; x < piece.width(); ++x)
            if ((row[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                row[x] = 0;
    }
    return piece;
}

void QPainter_SliderPaint(benchmark::State& state) {
    TBitmap rulerBitmap, thumbBitmap;
    MakeSliderImages(rulerBitmap, thumbBitmap);
    const QImage ruler = rulerBitmap.Image().copy();
    const QImage thumb = thumbBitmap.Image().copy();
    QImage buffer(967, 24, QImage::Format_RGB32);
    QPainter painter(&buffer);
    TFont font;
    font.Name = "Verdana";
    font.SetSize(8);
    painter.setFont(font.ToQFont());
    const int ascent = painter.fontMetrics().ascent();
    const QColor face = ToQColor(clBtnFace);
    const QColor text = ToQColor(clWindowText);
    const QRgb key = ToPixel(Key);
    int x = 0;
    for (auto _ : state) {
        painter.fillRect(QRect(0, 0, 967, 24), face);
        painter.drawImage(QRect(6, 10, 955, 8), KeyedPiece(ruler, QRect(0, 0, 955, 8), key));
        painter.drawImage(QRect(6 + x, 6, 9, 17), KeyedPiece(thumb, QRect(0, 0, 9, 17), key));
        painter.setPen(text);
        painter.drawText(QPoint(10, ascent), QStringLiteral("Start 00:01:15.000"));
        x = (x + 7) % 940;
        benchmark::DoNotOptimize(buffer.constBits());
    }
}

void Canvas_Thumbnail(benchmark::State& state) {
    TBitmap frame;
    MakeFrame(frame);
    TBitmap thumbnail(320, 180);
    for (auto _ : state) {
        thumbnail.Canvas().StretchDraw(Rect(0, 0, 320, 180), frame);
        benchmark::DoNotOptimize(thumbnail.ScanLine(0));
    }
}

void QPainter_Thumbnail(benchmark::State& state) {
    TBitmap frameBitmap;
    MakeFrame(frameBitmap);
    const QImage frame = frameBitmap.Image().copy();
    QImage thumbnail(320, 180, QImage::Format_RGB32);
    QPainter painter(&thumbnail);
    for (auto _ : state) {
        painter.drawImage(QRect(0, 0, 320, 180), frame);
        benchmark::DoNotOptimize(thumbnail.constBits());
    }
}

} // namespace

// Medians of repetitions: the two twins of a pair run at different moments of a shared machine.
BENCHMARK(Canvas_SliderPaint)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(QPainter_SliderPaint)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(Canvas_Thumbnail)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(QPainter_Thumbnail)->Repetitions(5)->ReportAggregatesOnly();

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("slider paint", "Canvas_SliderPaint", "QPainter_SliderPaint");
    reporter.PrintRatio("thumbnail", "Canvas_Thumbnail", "QPainter_Thumbnail");
    benchmark::Shutdown();
    return 0;
}
