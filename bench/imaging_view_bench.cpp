// The image view's full repaint beside QPainter::drawImage, in one run: the crop window's view
// (676 x 377, AutoFit) showing a 1920 x 1080 ie24RGB frame composed at the fit zoom into the
// back buffer and blitted, against drawImage of the same frame as Format_BGR888 into the same
// rectangle without smoothing; then the same frame at 100 % in a 1920 x 1080 view against an
// unscaled drawImage. Both paint into a 32-bit image of the viewport's size. Goal: at most 1.2
// of Qt. Last, a repaint without Update (as scrolling does) of the 1920 x 1080 view holding a
// 1280 x 720 layer with an alpha channel of its own and a mask layer over it, against drawImage
// of the frame and of the layer with both alphas already combined (Format_ARGB32). The first
// two again with the frame in a temporary file, as an image past the storage threshold.
#include <benchmark/benchmark.h>

#include "BenchPeers.h"
#include "BenchRatio.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstring>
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

    // FileBacked: the frame lives in a temporary file, as an image past the storage threshold.
    ViewSetup(int ClientWidth, int ClientHeight, bool Fit, bool FileBacked = false) {
        view = new TZazodEdView(&parent);
        view->SetScrollBars(ssNone);
        view->resize(ClientWidth + 4, ClientHeight + 4);
        parent.resize(ClientWidth + 4, ClientHeight + 4);
        parent.show();
        view->SetAutoFit(Fit);
        if (FileBacked) {
            view->GetImageBitmap()->FileThreshold = 0;
            view->SetLegacyBitmap(false);
        }
        FillFrame(*view->GetImageBitmap());
        view->Update();
        screen = QImage(view->GetDrawAreaWidth(), view->GetDrawAreaHeight(), QImage::Format_RGB32);
    }
    QImage Frame() {
        TIEBitmap* image = view->GetImageBitmap();
        QImage frame(kFrameWidth, kFrameHeight, QImage::Format_BGR888);
        for (int y = 0; y < kFrameHeight; ++y)
            std::memcpy(frame.scanLine(y), image->GetScanline(y), size_t(kFrameWidth) * 3);
        return frame;
    }
};

void ViewRepaint(benchmark::State& State, int ClientWidth, int ClientHeight, bool Fit,
                 bool FileBacked = false) {
    ViewSetup setup(ClientWidth, ClientHeight, Fit, FileBacked);
    if (FileBacked && setup.view->GetImageBitmap()->Location() != ieFile) {
        State.SkipWithError("no temporary file");
        return;
    }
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

constexpr int kLayerWidth = 1280, kLayerHeight = 720, kLayerX = 320, kLayerY = 180;

// The layer's own alpha and the mask's gray level at (x, y).
uint8_t LayerAlpha(int X, int Y) {
    return uint8_t(X + Y);
}
uint8_t MaskLevel(int X, int Y) {
    return uint8_t(X * 3 - Y);
}

// The full-size view with a layer over the frame and a mask layer over that, laid out once.
struct MaskedSetup : ViewSetup {
    MaskedSetup() : ViewSetup(kFrameWidth, kFrameHeight, false) {
        view->AddLayer();
        TIEBitmap* layer = view->CurrentLayer()->Bitmap();
        layer->Allocate(kLayerWidth, kLayerHeight, ie24RGB);
        TIEBitmap* alpha = layer->EnsureAlphaChannel();
        for (int y = 0; y < kLayerHeight; ++y)
            for (int x = 0; x < kLayerWidth; ++x) {
                layer->GetScanline(y)[x * 3] = uint8_t(x);
                layer->GetScanline(y)[x * 3 + 1] = uint8_t(y);
                layer->GetScanline(y)[x * 3 + 2] = uint8_t(x ^ y);
                alpha->GetScanline(y)[x] = LayerAlpha(x, y);
            }
        view->AddLayer();
        TIELayer* mask = view->CurrentLayer();
        mask->MaskLayer = true;
        mask->Bitmap()->Allocate(kLayerWidth, kLayerHeight, ie8g);
        for (int y = 0; y < kLayerHeight; ++y)
            for (int x = 0; x < kLayerWidth; ++x)
                mask->Bitmap()->GetScanline(y)[x] = MaskLevel(x, y);
        for (TIELayer* l : {view->GetLayer(1), mask}) {
            l->PosX = kLayerX;
            l->PosY = kLayerY;
        }
        view->SetCurrentLayer(0);
        view->Update();
    }
};

void View_MaskedLayer(benchmark::State& State) {
    MaskedSetup setup;
    const platform::TRect whole{0, 0, kFrameWidth, kFrameHeight};
    for (auto _ : State) {
        setup.view->InvalidateArea(whole);
        QPainter painter(&setup.screen);
        setup.view->PaintTo(painter, setup.screen.rect());
    }
}

void QPainter_MaskedLayer(benchmark::State& State) {
    MaskedSetup setup;
    const QImage frame = setup.Frame();
    QImage layer(kLayerWidth, kLayerHeight, QImage::Format_ARGB32);
    for (int y = 0; y < kLayerHeight; ++y)
        for (int x = 0; x < kLayerWidth; ++x)
            layer.setPixel(x, y,
                           qRgba((x ^ y) & 255, y & 255, x & 255,
                                 std::min(LayerAlpha(x, y), MaskLevel(x, y))));
    for (auto _ : State) {
        QPainter painter(&setup.screen);
        painter.drawImage(0, 0, frame);
        painter.drawImage(kLayerX, kLayerY, layer);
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
void View_CropFitFile(benchmark::State& State) {
    ViewRepaint(State, 672, 373, true, true);
}
void View_Full100File(benchmark::State& State) {
    ViewRepaint(State, kFrameWidth, kFrameHeight, false, true);
}

} // namespace

BENCHMARK(View_CropFit)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(QPainter_CropFit)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(View_Full100)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(QPainter_Full100)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(View_MaskedLayer)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(View_CropFitFile)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(View_Full100File)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(QPainter_MaskedLayer)->Apply(bench::RepeatedProcessCPU);

int main(int argc, char** argv) {
    IEWireLibrary();
    bench::TBenchMain program;
    program.CPUTime = true;
    program.Ratios = {
        {"crop view at the fit zoom", "View_CropFit", "QPainter_CropFit"},
        {"1920 x 1080 view at 100 %", "View_Full100", "QPainter_Full100"},
        {"masked layer repainted", "View_MaskedLayer", "QPainter_MaskedLayer"},
        {"file-backed crop view at the fit zoom", "View_CropFitFile", "QPainter_CropFit"},
        {"file-backed 1920 x 1080 view at 100 %", "View_Full100File", "QPainter_Full100"},
    };
    return bench::RunBenchmarks(argc, argv, program);
}
