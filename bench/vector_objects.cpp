// The vector layer's drawing beside bare QPainter, in one run, on a 1920 x 1080 back buffer:
// 2,000 mixed antialiased objects (lines, filled boxes, ellipses, closed polylines) drawn by
// RenderObjects into the 24-bit back buffer against QPainter drawing the same shapes into a
// Format_RGB32 image (goal at most 1.2); and 200 of them at Transparency 128 with soft shadows,
// which go through the render cache, against QPainter drawing each into its own transparent
// layer and compositing it (goal at most 1.3).
#include <benchmark/benchmark.h>

#include "BenchPeers.h"
#include "BenchRatio.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <memory>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/ielibrary_units.h"
#include "imaging/view/zazodedvect.h"
#include "platform/gui/Bitmap.h"

using namespace imaging;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// One shape of the scene: its kind, box, colours and width.
struct TShape {
    TIEVObjectKind Kind;
    int X1, Y1, X2, Y2;
    platform::TColor Pen, Brush;
    int Width;
};

std::vector<TShape> Scene(int Count) {
    static constexpr TIEVObjectKind kinds[] = {vokLine, vokBox, vokEllipse, vokPolyline};
    std::vector<TShape> shapes;
    uint32_t seed = 12345;
    const auto next = [&seed](int Range) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(Range));
    };
    for (int i = 0; i < Count; ++i) {
        const int x = next(kWidth - 220), y = next(kHeight - 220);
        shapes.push_back({kinds[i % 4], x, y, x + 20 + next(200), y + 20 + next(200),
                          platform::TColor(next(0xFFFFFF)), platform::TColor(next(0xFFFFFF)),
                          1 + next(4)});
    }
    return shapes;
}

// A shown vector view of the back buffer's size holding the scene.
struct VectSetup {
    QWidget parent;
    TZazodEdVect* view;
    platform::TBitmap buffer{kWidth, kHeight, platform::pf24bit};

    VectSetup(const std::vector<TShape>& Shapes, int32_t Transparency, bool Shadow) {
        view = new TZazodEdVect(&parent);
        view->SetScrollBars(ssNone);
        view->resize(kWidth + 4, kHeight + 4);
        parent.resize(kWidth + 4, kHeight + 4);
        parent.show();
        view->GetImageBitmap()->Allocate(kWidth, kHeight, ie24RGB);
        view->Update();
        TIEVObject& t = *view->GetObjectRecord(IEV_TEMPLATE);
        for (const TShape& s : Shapes) {
            t.Kind = s.Kind;
            t.X1 = s.X1;
            t.Y1 = s.Y1;
            t.X2 = s.X2;
            t.Y2 = s.Y2;
            t.PenColor = s.Pen;
            t.PenWidth = s.Width;
            t.BrushColor = s.Brush;
            t.BrushStyle = s.Kind == vokLine ? platform::bsClear : platform::bsSolid;
            t.Transparency = Transparency;
            t.Shadow.Enabled = Shadow;
            t.Points = {{0, 0}, {100, 30}, {40, 100}};
            t.PointsBase = {0, 0, 100, 100};
            t.Closed = true;
            view->AddObjectFromTemplate(t);
        }
    }
    void Draw() {
        view->RenderObjects(view->GetImageBitmap(), false, -1, true, buffer);
        benchmark::DoNotOptimize(buffer.Image().constBits()); // back into the 24-bit rows
    }
};

QColor Qt(platform::TColor C, int Alpha) {
    return QColor(platform::GetRValue(C), platform::GetGValue(C), platform::GetBValue(C), Alpha);
}

// The same shapes with the same pens as the vector layer draws: flat caps, round joins, an
// ellipse pulled in by half a wider pen so that its stroke stays inside the box, polygon corners
// on whole pixels. The painters are moved by half a pixel, as the layer's antialiased canvas
// is, so that both sides paint the same pixels.
void PaintShape(QPainter& Painter, const TShape& S, int Alpha) {
    Painter.setPen(QPen(Qt(S.Pen, Alpha), S.Width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    Painter.setBrush(S.Kind == vokLine ? QBrush() : QBrush(Qt(S.Brush, Alpha)));
    const QRectF box(S.X1, S.Y1, S.X2 - S.X1, S.Y2 - S.Y1);
    const double pull = S.Width == 1 ? 0 : std::nearbyint(S.Width / 2.0); // halves to even
    switch (S.Kind) {
    case vokLine:
        Painter.drawLine(QPointF(S.X1, S.Y1), QPointF(S.X2, S.Y2));
        break;
    case vokBox:
        Painter.drawRect(box);
        break;
    case vokEllipse:
        Painter.drawEllipse(box.adjusted(pull, pull, -pull, -pull));
        break;
    default: {
        const double sx = box.width() / 100, sy = box.height() / 100;
        const QPointF points[] = {{double(S.X1), double(S.Y1)},
                                  {std::round(S.X1 + 100 * sx), std::round(S.Y1 + 30 * sy)},
                                  {std::round(S.X1 + 40 * sx), std::round(S.Y1 + 100 * sy)}};
        // Stroked first, then filled over the stroke's inner half, as the layer does.
        const QBrush brush = Painter.brush();
        Painter.setBrush(Qt::NoBrush);
        Painter.drawPolygon(points, 3);
        Painter.setPen(Qt::NoPen);
        Painter.setBrush(brush);
        Painter.drawPolygon(points, 3);
        break;
    }
    }
}

void Vect_Mixed2000(benchmark::State& State) {
    VectSetup setup(Scene(2000), 255, false);
    for (auto _ : State)
        setup.Draw();
}

void QPainter_Mixed2000(benchmark::State& State) {
    const std::vector<TShape> shapes = Scene(2000);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (auto _ : State) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0.5, 0.5);
        for (const TShape& s : shapes)
            PaintShape(painter, s, 255);
    }
}

void Vect_Shadow200(benchmark::State& State) {
    VectSetup setup(Scene(200), 128, true);
    for (auto _ : State)
        setup.Draw();
}

void QPainter_Layers200(benchmark::State& State) {
    const std::vector<TShape> shapes = Scene(200);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QImage layer(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : State) {
        for (const TShape& s : shapes) {
            layer.fill(Qt::transparent);
            {
                QPainter painter(&layer);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.translate(0.5, 0.5);
                PaintShape(painter, s, 255);
            }
            QPainter painter(&image);
            painter.setOpacity(128 / 255.0);
            painter.drawImage(0, 0, layer);
        }
    }
}

} // namespace

BENCHMARK(Vect_Mixed2000)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(QPainter_Mixed2000)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(Vect_Shadow200)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(QPainter_Layers200)->Apply(bench::RepeatedProcessCPU);

int main(int argc, char** argv) {
    IEWireLibrary();
    bench::TBenchMain program;
    program.CPUTime = true;
    program.Ratios = {
        {"2,000 mixed antialiased objects", "Vect_Mixed2000", "QPainter_Mixed2000"},
        {"200 objects at 128 with shadows", "Vect_Shadow200", "QPainter_Layers200"},
    };
    return bench::RunBenchmarks(argc, argv, program);
}
