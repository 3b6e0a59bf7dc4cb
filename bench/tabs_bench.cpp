// The page control's hot paths beside Qt's tab widgets doing the same work, in one run:
//   a full paint of the main window's 987 x 447 page control (two image tabs of 220 x 59,
//   coloured tabs, the shadow blended from the window behind) against QTabWidget::render of
//   the same size with the same two icons;
//   TabAtPoint for a mouse move across the tab row against QTabBar::tabAt.
#include "BenchRatio.h"
#include "controls/RzTabs.h"
#include "platform/gui/Bitmap.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTabBar>
#include <QTabWidget>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

namespace {

class Backdrop : public QWidget {
public:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(240, 240, 240));
    }
};

// The main window's configuration of its page control.
struct MainWindowPages {
    Backdrop window;
    controls::TRzPageControl* control;

    MainWindowPages() {
        using namespace controls;
        window.resize(1000, 460);
        auto* images = new platform::TImageList(220, 59, &window);
        platform::TBitmap strip(440, 59);
        strip.Canvas().Brush().Color = platform::RGB(30, 90, 160);
        strip.Canvas().FillRect({0, 0, 440, 59});
        images->Add(strip);
        control = new TRzPageControl(&window);
        control->BeginSetup();
        control->setGeometry(1, 1, 987, 447);
        for (int i = 0; i < 2; ++i) {
            auto* page = new TRzTabSheet(control);
            page->SetColor(16119543);
            page->SetImageIndex(i);
            if (i == 0)
                control->SetActivePage(page);
        }
        control->SetColor(16119543);
        control->SetUseColoredTabs(true);
        control->SetFlatColor(10263441);
        control->SetImagePosition(ipTop);
        control->SetImages(images);
        control->SetMargin(2);
        control->TabColors().SetHighlightBar(1350640);
        control->EndSetup();
        // Shown, as the main window is when it paints (the parent's picture behind the
        // shadow is rendered from a shown window).
        window.show();
        QApplication::processEvents();
        control->UpdateLayout();
    }
};

struct QtTabs {
    QTabWidget widget;
    QtTabs() {
        widget.resize(987, 447);
        widget.show();
        QApplication::processEvents();
        QPixmap picture(220, 59);
        picture.fill(QColor(160, 90, 30));
        widget.setIconSize(QSize(220, 59));
        widget.addTab(new QWidget, QIcon(picture), QString());
        widget.addTab(new QWidget, QIcon(picture), QString());
    }
};

void PageControlPaint(benchmark::State& state) {
    MainWindowPages pages;
    for (auto _ : state) {
        const QImage image = pages.control->PaintToImage();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(PageControlPaint)->Unit(benchmark::kMicrosecond);

void QTabWidgetRender(benchmark::State& state) {
    QtTabs tabs;
    QImage image(987, 447, QImage::Format_RGB32);
    for (auto _ : state) {
        tabs.widget.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(QTabWidgetRender)->Unit(benchmark::kMicrosecond);

// A mouse crossing the tab row from left to right, one pixel per move.
void PageControlTabAtPoint(benchmark::State& state) {
    MainWindowPages pages;
    int x = 0;
    for (auto _ : state) {
        x = (x + 1) % 987;
        benchmark::DoNotOptimize(pages.control->TabAtPoint(x, 30));
    }
}
BENCHMARK(PageControlTabAtPoint);

void QTabBarTabAt(benchmark::State& state) {
    QtTabs tabs;
    QTabBar* bar = tabs.widget.tabBar();
    const int width = std::max(1, bar->width());
    int x = 0;
    for (auto _ : state) {
        x = (x + 1) % width;
        benchmark::DoNotOptimize(bar->tabAt(QPoint(x, 30)));
    }
}
BENCHMARK(QTabBarTabAt);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("page control paint 987 x 447", "PageControlPaint", "QTabWidgetRender");
    reporter.PrintRatio("tab hit test per mouse move", "PageControlTabAtPoint", "QTabBarTabAt");
    benchmark::Shutdown();
    return 0;
}
