// Moving the main window's start slider on a 1080p H.264 video (seek, decode, convert to 32
// bits, draw the start thumbnail) beside the ffmpeg tool extracting the same frame as 32-bit
// pixels: `ffmpeg -noaccurate_seek -ss T -i F -frames:v 1`. The window keeps its decoder warm,
// the tool starts a process each time. Both visit the same times in turn. Prints the ratio.
//
// The source is made once with the ffmpeg tool (30 s of test pattern, 25 fps, a key frame
// every 2 s) in the system's temporary folder.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "app/p_main.h"
#include "app/p_windows.h"
#include "controls/RXSlider.h"
#include "platform/gui/Dialogs.h"

extern char** environ;

namespace {

constexpr int kSeconds = 30;
constexpr int kFrameRate = 25;
// Slider values (frames) visited in turn; no two neighbours are equal, so each set moves.
const std::vector<int> kValues = {80, 410, 230, 655, 120, 530, 305, 700};

bool Run(std::vector<std::string> arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    int status = 0;
    const bool ran = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                     waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                     WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ran;
}

const std::string& Source() {
    static const std::string path = [] {
        const std::string file =
            (std::filesystem::temp_directory_path() / "vantrel-bench-1080p.mp4").string();
        if (!std::filesystem::exists(file) &&
            !Run({"ffmpeg", "-y", "-f", "lavfi", "-i",
                  "testsrc2=size=1920x1080:rate=25:duration=" + std::to_string(kSeconds), "-c:v",
                  "libx264", "-preset", "veryfast", "-g", "50", "-pix_fmt", "yuv420p", file}))
            return std::string();
        return file;
    }();
    return path;
}

void BM_WindowStartSlider(benchmark::State& state) {
    if (Source().empty()) {
        state.SkipWithError("the source could not be made with ffmpeg");
        return;
    }
    platform::SetMessageBoxHandler([](const platform::TMessageBoxRequest&) { return 0; });
    app::TProgramWindows windows;
    app::Tmain& main = *app::Windows().main;
    main.loadvideofile(Source());
    if (main.split_begin->MaxValue() != kSeconds * kFrameRate) {
        state.SkipWithError("the source did not load");
        return;
    }
    size_t next = 0;
    for (auto _ : state) {
        main.split_begin->SetValue(kValues[next]);
        next = (next + 1) % kValues.size();
    }
    if (main.framebitmap.Width() != 1920)
        state.SkipWithError("no frame was drawn");
}
BENCHMARK(BM_WindowStartSlider)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_FfmpegExtractsTheFrame(benchmark::State& state) {
    if (Source().empty()) {
        state.SkipWithError("the source could not be made with ffmpeg");
        return;
    }
    size_t next = 0;
    for (auto _ : state) {
        char time[32];
        std::snprintf(time, sizeof time, "%.3f", double(kValues[next]) / kFrameRate);
        next = (next + 1) % kValues.size();
        if (!Run({"ffmpeg", "-v", "error", "-noaccurate_seek", "-ss", time, "-i", Source(),
                  "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-y", "/dev/null"})) {
            state.SkipWithError("ffmpeg did not run");
            break;
        }
    }
}
BENCHMARK(BM_FfmpegExtractsTheFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred)
                Times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Times;
};

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double window = reporter.Times["BM_WindowStartSlider"];
    const double peer = reporter.Times["BM_FfmpegExtractsTheFrame"];
    if (window > 0 && peer > 0)
        std::printf("start slider move / ffmpeg frame extraction: %.3f\n", window / peer);
    benchmark::Shutdown();
    return 0;
}
