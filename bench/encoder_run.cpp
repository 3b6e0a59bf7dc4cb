// The cost of the encoder's run machinery per task (claiming and starting the task on a worker,
// one progress report, the termination report and the final report) with an empty conversion
// body, beside the smallest real job of the `ffmpeg` tool; prints the ratio at the end.
#include "engine/FFEncode.h"
#include "engine/FFLoad.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace engine;

constexpr int kTasksPerRun = 20;

// A task whose conversion only reports its progress once.
class TEmptyTask : public TFFmpeg {
protected:
    void Transcode() override {
        if (OnProgress)
            OnProgress(this, TTranscodeProgress{});
        Finished = true;
    }
};

class TEmptyEncoder : public TCustomEncoder {
public:
    ~TEmptyEncoder() override { StopAndJoinAll(); }

protected:
    std::unique_ptr<TFFmpeg> CreateTask() override { return std::make_unique<TEmptyTask>(); }
};

// A YUV4MPEG2 clip of two gray 16x16 frames.
struct TClip {
    std::string Folder = (std::filesystem::temp_directory_path() /
                          ("vantrel-bench-run-" + std::to_string(::getpid())))
                             .string();
    std::string Path = Folder + "/clip.y4m";

    TClip() {
        std::filesystem::create_directories(Folder);
        std::ofstream clip(Path, std::ios::binary);
        clip << "YUV4MPEG2 W16 H16 F25:1 Ip A1:1 C420jpeg\n";
        for (int i = 0; i < 2; ++i)
            clip << "FRAME\n" << std::string(16 * 16 * 3 / 2, '\x80');
    }
    ~TClip() { std::filesystem::remove_all(Folder); }
};

double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_RunMachineryPerTask(benchmark::State& state) {
    if (!FFLoader().LibrariesLoaded(FF_ENCODER_LIBRARIES) &&
        !FFLoader().LoadLibraries(FF_ENCODER_LIBRARIES)) {
        state.SkipWithError("media libraries not loaded");
        return;
    }
    const TClip clip;
    TEmptyEncoder encoder;
    encoder.SetProgressInterval(100);
    std::mutex lock;
    std::condition_variable endedSignal;
    bool ended = false;
    std::atomic<int> progress{0};
    encoder.OnProgress = [&](TObject*, TProgressInfo*) { ++progress; };
    encoder.OnTerminate = [&](TObject*, const TTerminateInfo& info) {
        if (info.TaskIndex != -1)
            return;
        std::lock_guard guard(lock);
        ended = true;
        endedSignal.notify_one();
    };
    double cpuSeconds = 0; // of every thread of the process: insensitive to the machine's load
    for (auto _ : state) {
        state.PauseTiming();
        encoder.ClearTasks();
        TOutputOptions output;
        output.Options = "-f null";
        for (int i = 0; i < kTasksPerRun; ++i) {
            encoder.AddTask(clip.Path);
            encoder.SetOutput(i, "-", &output);
        }
        ended = false;
        state.ResumeTiming();
        const double cpuBefore = ProcessCpuSeconds();
        encoder.StartTask(1);
        std::unique_lock guard(lock);
        endedSignal.wait(guard, [&] { return ended; });
        cpuSeconds += ProcessCpuSeconds() - cpuBefore;
    }
    if (progress != state.iterations() * kTasksPerRun)
        state.SkipWithError("a progress report was lost");
    state.SetItemsProcessed(state.iterations() * kTasksPerRun);
    state.counters["cpu_us_per_task"] =
        cpuSeconds * 1e6 / static_cast<double>(state.iterations() * kTasksPerRun);
}
BENCHMARK(BM_RunMachineryPerTask)->Unit(benchmark::kMillisecond)->UseRealTime();

// The smallest job of the tool: one 16x16 frame into the null muxer.
void BM_FFmpegToolSmallestJob(benchmark::State& state) {
    const char* command =
        "ffmpeg -nostdin -v quiet -f lavfi -i color=size=16x16:duration=0.04 -f null - "
        ">/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
}
BENCHMARK(BM_FFmpegToolSmallestJob)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's time per iteration so that the ratio is printed in the same run.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            Times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto machinery = reporter.Times.find("BM_RunMachineryPerTask");
    const auto peer = reporter.Times.find("BM_FFmpegToolSmallestJob");
    if (machinery != reporter.Times.end() && peer != reporter.Times.end() && peer->second > 0) {
        std::printf("run machinery per task / smallest ffmpeg job = %.4g\n",
                    machinery->second / kTasksPerRun / peer->second);
    }
    benchmark::Shutdown();
    return 0;
}
