// The mux pass as the main window runs it, from the press of "  Mux" to "Process is finished!":
// "Remove" over the whole range of a 60-second 1080p H.264 + AAC source with a 60-second WAV
// sound track to ".mp4", beside the one `ffmpeg` command that does the same work with the same
// option strings, in the same run; the ratio (window / tool) is printed at the end. The prepare
// and mix passes ("Mix with Audio File") are measured on top of that and reported beside the
// "Remove" pass. Sources are made once with the tool in $TMPDIR/vantrel-bench.
#include "BenchRatio.h"
#include "app/p_main.h"
#include "app/p_main_options.h"
#include "app/p_windows.h"
#include "controls/RXSlider.h"
#include "platform/gui/Dialogs.h"
#include "platform/rtl/FileUtils.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <benchmark/benchmark.h>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Folder() {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = fs::path(tmp ? tmp : "/tmp") / "vantrel-bench";
    fs::create_directories(folder);
    return folder.string();
}

bool Tool(const std::string& arguments) {
    return std::system(("ffmpeg -nostdin -v error " + arguments).c_str()) == 0;
}

struct TSources {
    std::string Video = Folder() + "/source1080.mp4";
    std::string Sound = Folder() + "/sound60.wav";
    std::string Target = Folder() + "/muxpass.mp4";

    TSources() {
        if (!fs::exists(Video))
            Tool("-y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=60 -f lavfi -i "
                 "sine=frequency=440:sample_rate=44100:duration=60 -c:v libx264 -preset "
                 "veryfast -c:a aac -b:a 128k " +
                 Video);
        if (!fs::exists(Sound))
            Tool("-y -f lavfi -i sine=frequency=220:sample_rate=44100:duration=60 -ac 2 " + Sound);
    }
};

using Clock = std::chrono::steady_clock;

// Presses "  Mux" and serves the window until the job showed its last message; the seconds it
// took, or a negative number when the job did not finish.
double RunWindowPass(app::Tmain& main, const std::vector<std::string>& messages) {
    const size_t before = messages.size();
    const Clock::time_point start = Clock::now();
    main.BitBtn9->click();
    while (messages.size() == before)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return messages.back() == "Process is finished!" ? seconds : -1;
}

void WindowPass(benchmark::State& state, app::Tmain& main, const TSources& sources,
                const std::vector<std::string>& messages, bool mix) {
    main.radio_mix->setChecked(mix);
    for (auto _ : state) {
        fs::remove(sources.Target);
        const double seconds = RunWindowPass(main, messages);
        if (seconds < 0) {
            state.SkipWithError(messages.back().c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
}

// The same job as one command of the tool, with the option strings the window hands the engine.
void ToolPass(benchmark::State& state, app::Tmain& main, const TSources& sources) {
    main.radio_mix->setChecked(false);
    const app::MuxOptions options =
        app::muxoptions(app::ReadMuxRequest(main.JobState(), sources.Target), 0, 0);
    const std::string command = options.VideoInput + " -i " + sources.Video + options.AudioInput +
                                " -i " + sources.Sound + options.Output + " " + sources.Target;
    for (auto _ : state) {
        fs::remove(sources.Target);
        const Clock::time_point start = Clock::now();
        if (!Tool(command)) {
            state.SkipWithError("the ffmpeg command failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetLabel(command);
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);

    const TSources sources;
    std::vector<std::string> messages;
    platform::SetMessageBoxHandler([&](const platform::TMessageBoxRequest& request) {
        messages.push_back(request.Text);
        return platform::IDYES;
    });
    platform::SetFileDialogRunner([&](platform::TFileDialogRequest& request) {
        request.FileName = sources.Target;
        return true;
    });
    const std::unique_ptr<app::TProgramWindows> windows = app::StartProgram();
    app::Tmain& main = *app::Windows().main;
    main.loadvideofile(sources.Video);
    main.openaudiofile(sources.Sound);
    main.split_begin2->SetValue(0);
    main.split_end2->SetValue(main.split_end2->MaxValue());
    if (!messages.empty()) {
        std::fprintf(stderr, "loading the sources failed: %s\n", messages.front().c_str());
        return 1;
    }

    const auto configure = [](benchmark::internal::Benchmark* b) {
        b->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);
    };
    configure(benchmark::RegisterBenchmark("MuxPass/window", [&](benchmark::State& state) {
        WindowPass(state, main, sources, messages, false);
    }));
    configure(benchmark::RegisterBenchmark(
        "MuxPass/ffmpeg", [&](benchmark::State& state) { ToolPass(state, main, sources); }));
    benchmark::RegisterBenchmark(
        "MixPass/window",
        [&](benchmark::State& state) { WindowPass(state, main, sources, messages, true); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);

    bench::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("mux pass, Remove (window / ffmpeg)", "MuxPass/window", "MuxPass/ffmpeg");
    reporter.PrintRatio("prepare and mix passes on top (Mix / Remove)", "MixPass/window",
                        "MuxPass/window");
    fs::remove(sources.Target);
    benchmark::Shutdown();
    return 0;
}
