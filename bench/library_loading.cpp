// Loading the media libraries beside the start-up of a peer that maps the same libraries:
// loading the whole set from the system's search path and resolving every slot must stay a
// small part of the program's start. Mapping the seven libraries with their dependencies is
// most of any FFmpeg program's start, so the run also times the bare dlopen of the seven as
// the floor: the loader's own work is the difference. Prints both ratios at the end.
#include <benchmark/benchmark.h>

#include "BenchRatio.h"

#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/FFLoad.h"

extern char** environ;

namespace {

// Maps, resolves, checks and registers the whole set; the unloading between two rounds is not
// timed.
void BM_LoadWholeSetFromTheSystem(benchmark::State& state) {
    engine::TFFLoader& loader = engine::FFLoader();
    loader.SetLibraryPath("");
    for (auto _ : state) {
        if (!loader.LoadLibraries(engine::FF_ALL_LIBRARIES)) {
            state.SkipWithError(loader.GetLastError().c_str());
            break;
        }
        state.PauseTiming();
        loader.UnloadLibraries(engine::FF_ALL_LIBRARIES);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadWholeSetFromTheSystem)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// The floor: dlopen of the seven sonames in dependency order, nothing resolved.
void BM_DlopenOnly(benchmark::State& state) {
    const char* const files[] = {"libavutil.so.57",  "libswresample.so.4", "libswscale.so.6",
                                 "libavcodec.so.59", "libavformat.so.59",  "libavfilter.so.8",
                                 "libavdevice.so.59"};
    void* handles[std::size(files)] = {};
    for (auto _ : state) {
        for (size_t i = 0; i < std::size(files); ++i)
            handles[i] = dlopen(files[i], RTLD_NOW | RTLD_LOCAL);
        state.PauseTiming();
        for (void* handle : handles)
            if (handle)
                dlclose(handle);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DlopenOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// The peer: a whole start of `ffprobe -version`, output discarded.
void BM_FfprobeVersionStartUp(benchmark::State& state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "ffprobe";
    char option[] = "-version";
    char* arguments[] = {program, option, nullptr};
    for (auto _ : state) {
        pid_t child = 0;
        int status = 0;
        if (posix_spawnp(&child, program, &actions, nullptr, arguments, environ) != 0 ||
            waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("ffprobe -version did not run");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_FfprobeVersionStartUp)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("loading the set / ffprobe -version start-up",
                        "BM_LoadWholeSetFromTheSystem", "BM_FfprobeVersionStartUp");
    reporter.PrintRatio("loading the set / bare dlopen of the seven",
                        "BM_LoadWholeSetFromTheSystem", "BM_DlopenOnly");
    benchmark::Shutdown();
    return 0;
}
