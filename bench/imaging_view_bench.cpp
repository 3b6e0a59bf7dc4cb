// The image view's full repaint beside QPainter::drawImage, in one run: the crop window's view
// (676 x 377, AutoFit) showing a 1920 x 1080 ie24RGB frame composed at the fit zoom into the
// back buffer and blitted, against drawImage of the same frame as Format_BGR888 into the same
// rectangle without smoothing; then the same frame at 100 % in a 1920 x 1080 view against an
// unscaled drawImage. Both paint into a 32-bit image of the viewport's size. Goal: at most 1.2
// of Qt.
#include <benchmark/benchmark.h>

#include "BenchPeers.h"
#include "BenchRatio.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <memory>

#include "imaging/core/iebitmap.h"
#include "imaging/core/ielibrary.h"
#include "imaging/ielibrary_units.h"
#include "imaging/view/zazodedview.h"

using namespace imaging;

namespace {

constexpr int kFrameWidth = 1920, kFrameHeight = 1080;

void FillFrame(TIEBitmap& Bitmap) {
    Bitmap.Allocate(kFrameWidth, kFrameHeight, ie24RGB);
    for (int y = 0; y < kFrameHeight; ++y) {
        uint8_t* row = Bitmap.GetScanline(y);
        for (int x = 0; x < kFrameWidth * 3; ++x)
            row[x] = uint8_t(x * 7 + y * 3);
    }
}

// A shown view of the given client size holding the frame.
struct ViewSetup {
    QWidget parent;
    TZazodEdView* view;
    QImage screen;

    ViewSetup(int ClientWidth, int ClientHeight, bool Fit) {
        view = new TZazodEdView(&parent);
        view->SetScrollBars(ssNone);
        view->resize(ClientWidth + 4, ClientHeight + 4);
        parent.resize(ClientWidth + 4, ClientHeight + 4);
        parent.show();
        view->SetAutoFit(Fit);
        FillFrame(*view->GetImageBitmap());
        view->Update();
        screen = QImage(view->GetDrawAreaWidth(), view->GetDrawAreaHeight(), QImage::Format_RGB32);
    }
    QImage Frame() {
        TIEBitmap* image = view->GetImageBitmap();
        return QImage(image->GetScanline(0), kFrameWidth, kFrameHeight, image->RowLen(),
                      QImage::Format_BGR888)
            .copy();
    }
};

void ViewRepaint(benchmark::State& State, int ClientWidth, int ClientHeight, bool Fit) {
    ViewSetup setup(ClientWidth, ClientHeight, Fit);
    for (auto _ : State) {
        setup.view->Update();
        QPainter painter(&setup.screen);
        setup.view->PaintTo(painter, setup.screen.rect());
    }
}

void QtDrawImage(benchmark::State& State, int ClientWidth, int ClientHeight, bool Fit) {
    ViewSetup setup(ClientWidth, ClientHeight, Fit);
    const QImage frame = setup.Frame();
    const QRect target(setup.view->OffsetX(), setup.view->OffsetY(), setup.view->AxisX().DstSize,
                       setup.view->AxisY().DstSize);
    for (auto _ : State) {
        QPainter painter(&setup.screen);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(target, frame);
    }
}

void View_CropFit(benchmark::State& State) {
    ViewRepaint(State, 672, 373, true);
}
void QPainter_CropFit(benchmark::State& State) {
    QtDrawImage(State, 672, 373, true);
}
void View_Full100(benchmark::State& State) {
    ViewRepaint(State, kFrameWidth, kFrameHeight, false);
}
void QPainter_Full100(benchmark::State& State) {
    QtDrawImage(State, kFrameWidth, kFrameHeight, false);
}

} // namespace

BENCHMARK(View_CropFit)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(QPainter_CropFit)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(View_Full100)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(QPainter_Full100)->Apply(bench::RepeatedProcessCPU);

int main(int argc, char** argv) {
    IEWireLibrary();
    bench::TBenchMain program;
    program.CPUTime = true;
    program.Ratios = {
        {"crop view at the fit zoom", "View_CropFit", "QPainter_CropFit"},
        {"1920 x 1080 view at 100 %", "View_Full100", "QPainter_Full100"},
    };
    return bench::RunBenchmarks(argc, argv, program);
}
