// Waits for the output side (OpenOutputFile and the filter graphs): kept as .cc, out of the
// bench build, until it lands; then it becomes bench/transcode.cpp.
//
// Whole transcode jobs beside the ffmpeg tool given the same options on the same libraries:
// the mux pass of a 60-second 1080p H.264 + AAC source with a WAV sound track to .mp4 (H.264)
// and to .avi (MPEG-4), and a stream-copy cut. Each job runs in a child process of its own, so
// wall time, CPU time (user + system) and peak memory are measured the same way for both; the
// ratios (engine / tool) are printed at the end. Sources are made once with the tool in
// $TMPDIR/vantrel-bench.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "engine/FFSystemLibraries.h"
#include "engine/FFmpeg_transcode.h"

namespace {

namespace fs = std::filesystem;

struct TUsage {
    double Wall = 0; // seconds
    double Cpu = 0;  // seconds
    long PeakKb = 0;
    bool Ok = false;
};

std::string Folder() {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = fs::path(tmp ? tmp : "/tmp") / "vantrel-bench";
    fs::create_directories(folder);
    return folder.string();
}

// Runs body in a child process and measures it.
template <typename Body> TUsage Measure(Body body) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0)
        _exit(body() ? 0 : 1);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    TUsage result;
    result.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.Cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.PeakKb = usage.ru_maxrss;
    result.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

bool Tool(const std::string& arguments) {
    return std::system(("ffmpeg -nostdin -v error " + arguments).c_str()) == 0;
}

// The 60-second 1080p source and its sound track, made once.
const std::pair<std::string, std::string>& Sources() {
    static const std::pair<std::string, std::string> sources = [] {
        const std::string video = Folder() + "/source1080.mp4";
        const std::string sound = Folder() + "/sound60.wav";
        if (!fs::exists(video))
            Tool("-y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=60 -f lavfi -i "
                 "sine=frequency=440:sample_rate=44100:duration=60 -c:v libx264 -preset "
                 "veryfast -c:a aac -b:a 128k " +
                 video);
        if (!fs::exists(sound))
            Tool("-y -f lavfi -i sine=frequency=220:sample_rate=44100:duration=60 -ac 2 " + sound);
        return std::pair{video, sound};
    }();
    return sources;
}

class TBenchTask : public engine::TCustomFFmpegOpt {
public:
    TBenchTask() { BuildOptionTable(); }
    int OptVHook(const std::string&, const std::string&) override { return 0; }
    int OptVideoHookBitsPixel(const std::string&, const std::string&) override { return 0; }
};

// One job through the engine: inputs with their options, one output.
bool Engine(const std::vector<std::pair<std::string, std::string>>& inputs,
            const std::string& output, const std::string& options) {
    if (!engine::FFLoadSystemLibraries())
        return false;
    TBenchTask task;
    try {
        for (const auto& [file, inputOptions] : inputs) {
            engine::TOptionsContext context(task.Options);
            if (task.OpenInputFile(context, inputOptions, file, "") < 0)
                return false;
        }
        engine::TOptionsContext context(task.Options);
        if (task.OpenOutputFile(context, options, false, output, "") < 0)
            return false;
        engine::TTranscodeEvents events;
        events.InitSimpleFilterGraph = [&](engine::TInputStream& ist, engine::TOutputStream& ost) {
            return task.InitSimpleFilterGraph(ist, ost);
        };
        events.ConfigureFilterGraph = [&](engine::TFilterGraph& graph) {
            return task.ConfigureFilterGraph(graph);
        };
        engine::TTranscoder transcoder(task, events, 500000);
        return transcoder.Run();
    } catch (const std::exception&) {
        return false;
    }
}

struct TJob {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Inputs; // file, options
    std::string Output;
    std::string Options;
};

std::vector<TJob> Jobs() {
    const auto& [video, sound] = Sources();
    const std::string mux = " -map 0:0 -map 1:0 -q:v 0 -af volume=1.5";
    return {
        {"MuxPassMp4", {{video, ""}, {sound, ""}}, Folder() + "/mux.mp4", "-y -c:v libx264" + mux},
        {"MuxPassAvi", {{video, ""}, {sound, ""}}, Folder() + "/mux.avi", "-y -c:v mpeg4" + mux},
        {"StreamCopyCut",
         {{video, "-ss 10"}, {sound, ""}},
         Folder() + "/cut.mp4",
         "-y -map 0:0 -map 0:1 -t 30 -c copy"},
    };
}

std::map<std::string, std::pair<TUsage, TUsage>> gResults; // engine, tool

void RunJob(benchmark::State& state, const TJob& job, bool tool) {
    TUsage usage;
    for (auto _ : state) {
        if (tool) {
            std::string arguments;
            for (const auto& [file, options] : job.Inputs)
                arguments += options + " -i " + file + " ";
            usage = Measure([&] { return Tool(arguments + job.Options + " " + job.Output); });
        } else {
            usage = Measure([&] { return Engine(job.Inputs, job.Output, job.Options); });
        }
        if (!usage.Ok) {
            state.SkipWithError("the job failed");
            return;
        }
        state.SetIterationTime(usage.Wall);
    }
    state.counters["cpu_s"] = usage.Cpu;
    state.counters["peak_MB"] = double(usage.PeakKb) / 1024;
    (tool ? gResults[job.Name].second : gResults[job.Name].first) = usage;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (const TJob& job : Jobs()) {
        for (bool tool : {false, true}) {
            benchmark::RegisterBenchmark(
                (std::string(job.Name) + (tool ? "/ffmpeg" : "/engine")).c_str(),
                [job, tool](benchmark::State& state) { RunJob(state, job, tool); })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%-14s %10s %10s %10s   (engine / ffmpeg)\n", "job", "wall", "cpu", "peak");
    for (const auto& [name, pair] : gResults) {
        const auto& [ours, theirs] = pair;
        if (ours.Ok && theirs.Ok)
            std::printf("%-14s %10.3f %10.3f %10.3f\n", name.c_str(), ours.Wall / theirs.Wall,
                        ours.Cpu / theirs.Cpu, double(ours.PeakKb) / double(theirs.PeakKb));
    }
    benchmark::Shutdown();
    return 0;
}
