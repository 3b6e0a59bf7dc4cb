// The waveform editor beside its peers, in one run: opening a 10-minute stereo MP3 against
// ffmpeg decoding it to 16-bit PCM, mixing two 10-minute WAV files (open, mix, save) against
// "sox -m", and repainting the waveform of an hour of stereo audio at several zooms.
// Prints the editor-to-peer ratios at the end. Needs ffmpeg and sox on the PATH.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchRatio.h"
#include "audioeditor/AudioEditor2.h"

using audioeditor::TAudioEditor2;

namespace {

std::filesystem::path gFolder;

std::string File(const char* name) {
    return (gFolder / name).string();
}

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

void MakeFixtures() {
    gFolder = std::filesystem::temp_directory_path() / "vantrel-bench-audioeditor";
    std::filesystem::create_directories(gFolder);
    auto make = [](const char* name, const std::string& args) {
        if (!std::filesystem::exists(File(name)))
            Run("ffmpeg -v error -y " + args + " '" + File(name) + "'");
    };
    make("ten.mp3", "-f lavfi -i 'sine=f=440:sample_rate=44100:d=600' -ac 2 -b:a 192k");
    make("a.wav", "-f lavfi -i 'sine=f=440:sample_rate=44100:d=600' -ac 2");
    make("b.wav", "-f lavfi -i 'anoisesrc=d=600:a=0.2:r=44100' -ac 2");
    make("hour.wav", "-f lavfi -i 'sine=f=3:sample_rate=44100:d=3600' -ac 2");
}

void BM_OpenMp3_Editor(benchmark::State& state) {
    TAudioEditor2 editor;
    for (auto _ : state)
        editor.OpenFile(File("ten.mp3"));
}

void BM_OpenMp3_Ffmpeg(benchmark::State& state) {
    for (auto _ : state)
        Run("ffmpeg -v error -i '" + File("ten.mp3") + "' -f s16le -y /dev/null");
}

void BM_MixWav_Editor(benchmark::State& state) {
    TAudioEditor2 editor;
    for (auto _ : state) {
        editor.OpenFile(File("a.wav"));
        editor.MixFile(File("b.wav"), 100.0, 100.0);
        editor.SaveFile(File("mixed-editor.wav"), 0);
    }
}

void BM_MixWav_Sox(benchmark::State& state) {
    for (auto _ : state)
        Run("sox -m '" + File("a.wav") + "' '" + File("b.wav") + "' '" + File("mixed-sox.wav") +
            "'");
}

// Repaints the whole widget at a zoom of 2^range(0) frames per pixel (0: the whole hour).
void BM_Repaint(benchmark::State& state) {
    TAudioEditor2 view;
    TAudioEditor2* editor = &view;
    editor->resize(975, 224);
    editor->OpenFile(File("hour.wav"));
    editor->SetSelStart(editor->GetLength() / 3);
    editor->SetSelEnd(editor->GetLength() / 2);
    // Zoom in around the middle with the wheel until the wanted frames per pixel is reached.
    const int64_t wanted = state.range(0);
    for (int i = 0; i < 200 && wanted > 0; ++i) {
        const QPointF middle(editor->width() / 2.0, editor->height() / 2.0);
        QWheelEvent wheel(middle, editor->mapToGlobal(middle), {}, {0, 120}, Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(editor, &wheel);
        if (editor->GetLength() / 925.0 / std::pow(1.25, i + 1) <= static_cast<double>(wanted))
            break;
    }
    QImage image(editor->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        editor->render(&painter);
    }
}

} // namespace

BENCHMARK(BM_OpenMp3_Editor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenMp3_Ffmpeg)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MixWav_Editor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MixWav_Sox)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Repaint)
    ->Unit(benchmark::kMillisecond)
    ->Arg(0)
    ->Arg(4096)
    ->Arg(64)
    ->Arg(1)
    ->Iterations(50);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    MakeFixtures();
    bench::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("open a 10-minute MP3", "BM_OpenMp3_Editor", "BM_OpenMp3_Ffmpeg");
    reporter.PrintRatio("mix two 10-minute WAV files", "BM_MixWav_Editor", "BM_MixWav_Sox");
    benchmark::Shutdown();
    return 0;
}
