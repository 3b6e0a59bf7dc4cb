// The formatted text control's layout and drawing beside QTextLayout, in one run: 20,000
// characters of words in 50 character formats (faces, heights, styles, colours, backgrounds)
// wrapped at 800 pixels and drawn into the same 32-bit image, our LayOutAndDraw against
// QTextLayout laying out the same text with the same formats at word boundaries and drawing
// it. Goal: at most 1.0 of Qt.
#include <benchmark/benchmark.h>

#include "BenchPeers.h"
#include "BenchRatio.h"

#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QWidget>

#include <string>
#include <vector>

#include "imaging/core/iegdiplus.h"
#include "imaging/ielibrary_units.h"
#include "imaging/view/ietextc.h"
#include "platform/gui/Bitmap.h"

using namespace imaging;

namespace {

// The run length times the format count is 400 * 50 = 20,000, so the text uses every format
// exactly once, in one unbroken run.
constexpr int kChars = 20000, kFormats = 50, kRun = 400, kWidth = 800, kHeight = 4000;

// Indices runs parallel to Text, one format index per byte. The text is plain ASCII, so a byte
// position here is also a character position in the QString.
struct Document {
    std::string Text;
    std::vector<int32_t> Indices;
    std::vector<TIECharFormat> Formats;

    // The fixed seed makes the text identical from run to run, so timings stay comparable.
    Document() {
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            // Takes the upper bits because the low bits of a generator modulo a power of two
            // repeat after short periods.
            return (seed >> 16) & 0x7FFF;
        };
        while (int(Text.size()) < kChars) {
            // Words are 2 to 9 letters long; the last may be cut short at kChars.
            const int length = 2 + int(next() % 8);
            for (int i = 0; i < length && int(Text.size()) < kChars; ++i)
                Text += char('a' + next() % 26);
            if (int(Text.size()) < kChars)
                Text += ' ';
        }
        const char* faces[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"};
        // Faces, heights and styles cycle with periods 3, 7 and 4, which repeat together only
        // after 84 steps, so all 50 combinations differ. The colour sums stay within a byte: at k
        // = 49 they reach 245, 147, 10 and 249.
        for (int k = 0; k < kFormats; ++k) {
            TIECharFormat f = IEEmptyCharFormat();
            IESetCharFormatFace(f, faces[k % 3]);
            f.Height = -(10 + k % 7);
            f.Style = uint8_t(k % 4);
            f.Color = platform::RGB(uint8_t(k * 5), uint8_t(k * 3), uint8_t(255 - k * 5));
            f.BackColor = platform::RGB(255, 255, uint8_t(200 + k));
            f.BrushStyle = k % 2 ? platform::bsSolid : platform::bsClear;
            Formats.push_back(f);
        }
        // Characters 0 to 399 get format 0, 400 to 799 format 1, and the last 400 format 49.
        for (int i = 0; i < kChars; ++i)
            Indices.push_back((i / kRun) % kFormats);
    }
};

// Both benchmarks first call this ahead of their timed loops, so building the text is not
// measured.
const Document& Doc() {
    static const Document doc;
    return doc;
}

QColor Qt(platform::TColor C) {
    // Red sits in the lowest byte: 0x0000FF becomes QColor(255, 0, 0).
    return QColor(int(C & 0xFF), int(C >> 8 & 0xFF), int(C >> 16 & 0xFF));
}

void TextControl_LayOutAndDraw(benchmark::State& State) {
    TIETextControl control;
    control.LendBuffers(Doc().Text, Doc().Indices, Doc().Formats);
    control.Reset();
    platform::TBitmap bitmap(kWidth, kHeight);
    for (auto _ : State) {
        TIECanvas canvas(bitmap.Canvas(), false);
        control.LayOutAndDraw(canvas, 0, 0, kWidth, kHeight);
        benchmark::DoNotOptimize(bitmap.Canvas().Pixel(10, 10));
    }
}

void QTextLayout_LayOutAndDraw(benchmark::State& State) {
    const QString text = QString::fromStdString(Doc().Text);
    QList<QTextLayout::FormatRange> ranges;
    for (int start = 0; start < kChars; start += kRun) {
        // The index at the start stands for the whole range, since indices change only at
        // multiples of kRun.
        const TIECharFormat& f = Doc().Formats[size_t(Doc().Indices[size_t(start)])];
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = std::min(kRun, kChars - start);
        range.format.setFont(IECharFormatFont(f).ToQFont());
        range.format.setForeground(Qt(f.Color));
        if (f.BrushStyle == platform::bsSolid)
            range.format.setBackground(Qt(f.BackColor));
        ranges.push_back(range);
    }
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : State) {
        // A new layout each time makes Qt shape and wrap the text again in every iteration.
        QTextLayout layout(text);
        layout.setFormats(ranges);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 1;
        while (true) {
            QTextLine line = layout.createLine();
            // createLine returns an invalid line once all text is placed, which ends the loop.
            if (!line.isValid())
                break;
            // Lines are 798 pixels wide from x = 1, leaving one pixel free at either side.
            line.setLineWidth(kWidth - 2);
            line.setPosition(QPointF(1, y));
            y += line.height();
        }
        layout.endLayout();
        QPainter painter(&image);
        layout.draw(&painter, QPointF(0, 0));
        benchmark::DoNotOptimize(image.pixel(10, 10));
    }
}

} // namespace

BENCHMARK(TextControl_LayOutAndDraw)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(QTextLayout_LayOutAndDraw)->Apply(bench::RepeatedProcessCPU);

int main(int argc, char** argv) {
    IEWireLibrary();
    bench::TBenchMain program;
    program.CPUTime = true;
    // The last two strings must match the function names given to BENCHMARK, which registers each
    // benchmark under that name.
    program.Ratios = {
        {"20,000 characters in 50 formats at 800 pixels", "TextControl_LayOutAndDraw",
         "QTextLayout_LayOutAndDraw"},
    };
    return bench::RunBenchmarks(argc, argv, program);
}
