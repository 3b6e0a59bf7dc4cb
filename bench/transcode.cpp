// Whole transcode jobs through the encoder component beside the ffmpeg tool given the same
// options on the same libraries:
// - the mux pass of a 60-second 1080p H.264 + AAC source with a WAV sound track to .mp4 (H.264)
//   and to .avi (MPEG-4), and a stream-copy cut;
// - three 10-second 720p clips joined into one output, against the tool's concat demuxer;
// - decoding the 60-second 1080p H.264 video alone (into the null muxer), and a 240-second one,
//   whose peak memory should be that of the short one;
// - the .mp4 mux pass again with a video input hook that changes nothing, once leaving Update
//   set (each frame goes to a 32-bit bitmap and back) and once clearing it (each frame goes to
//   a bitmap only), against the same job without hooks.
// Each job runs in a child process of its own, so wall time, CPU time (user + system) and peak
// memory are measured the same way for both; the ratios are printed at the end. Sources are
// made once with the tool in $TMPDIR/vantrel-bench.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "engine/FFEncode.h"
#include "engine/FFSystemLibraries.h"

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

// Makes file with the tool unless it is there already.
std::string Made(const std::string& name, const std::string& arguments) {
    const std::string file = Folder() + "/" + name;
    if (!fs::exists(file))
        Tool("-y " + arguments + " " + file);
    return file;
}

struct TSources {
    std::string Video;              // 60 s of 1080p H.264 + AAC
    std::string LongVideo;          // 240 s of 1080p H.264
    std::string Sound;              // 60 s of a stereo tone in WAV
    std::vector<std::string> Clips; // three 10 s 720p H.264 + AAC clips
    std::string ClipList;           // the concat demuxer's list of the clips
};

const TSources& Sources() {
    static const TSources sources = [] {
        TSources made;
        made.Video = Made("source1080.mp4",
                          "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=60 -f lavfi -i "
                          "sine=frequency=440:sample_rate=44100:duration=60 -c:v libx264 -preset "
                          "veryfast -c:a aac -b:a 128k");
        made.LongVideo = Made("source1080long.mp4",
                              "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=240 -c:v "
                              "libx264 -preset veryfast");
        made.Sound = Made("sound60.wav",
                          "-f lavfi -i sine=frequency=220:sample_rate=44100:duration=60 -ac 2");
        made.ClipList = Folder() + "/clips.txt";
        std::ofstream list(made.ClipList);
        for (int i = 0; i < 3; ++i) {
            made.Clips.push_back(
                Made("clip720_" + std::to_string(i) + ".mp4",
                     "-f lavfi -i testsrc2=size=1280x720:rate=25:duration=10 -f lavfi -i "
                     "sine=frequency=" +
                         std::to_string(300 + 100 * i) +
                         ":sample_rate=44100:duration=10 -c:v libx264 -preset veryfast -c:a aac"));
            list << "file '" << made.Clips.back() << "'\n";
        }
        return made;
    }();
    return sources;
}

// A video input hook that changes nothing: none, one that leaves Update set, one that clears it.
enum class THook { None, Update, NoUpdate };

struct TJob {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Inputs; // file, options
    std::string Output;
    std::string Options;
    bool Join = false;
    THook Hook = THook::None;
};

// One job through the encoder component, run on this thread; answers whether it finished.
bool Engine(const TJob& job) {
    try {
        engine::FFLoadSystemLibraries();
        engine::TFFEncoder encoder;
        encoder.TriggerEventInMainThread = false;
        bool finished = false;
        encoder.OnTerminate = [&](engine::TObject*, const engine::TTerminateInfo& info) {
            if (info.TaskIndex == 0)
                finished = info.Finished && !info.ExceptionRaised;
        };
        encoder.OnVideoInputHook = [&job](engine::TObject*, engine::THookInfo* info) {
            if (job.Hook == THook::NoUpdate)
                info->Update = false;
        };
        for (size_t i = 0; i < job.Inputs.size(); ++i) {
            engine::TInputOptions input;
            engine::InitInputOptions(input);
            input.Options = job.Inputs[i].second;
            const int answer = i == 0 ? encoder.AddTask(job.Inputs[i].first, &input)
                                      : encoder.AddInput(0, job.Inputs[i].first, &input);
            if (answer < 0)
                return false;
        }
        engine::TOutputOptions output;
        engine::InitOutputOptions(output);
        output.Options = job.Options;
        output.Join = job.Join;
        output.VideoInputHook = job.Hook != THook::None;
        if (encoder.SetOutput(0, job.Output, &output) < 0)
            return false;
        encoder.StartTask(0);
        return finished;
    } catch (const std::exception&) {
        return false;
    }
}

// The same job for the tool: joined inputs go through its concat demuxer.
std::string ToolArguments(const TJob& job) {
    std::string arguments;
    if (job.Join)
        arguments = "-f concat -safe 0 -i " + Sources().ClipList + " ";
    else
        for (const auto& [file, options] : job.Inputs)
            arguments += options + " -i " + file + " ";
    return arguments + job.Options + " " + job.Output;
}

std::vector<TJob> Jobs() {
    const TSources& s = Sources();
    const std::string mux = " -map 0:0 -map 1:0 -q:v 0 -af volume=1.5";
    std::vector<std::pair<std::string, std::string>> clips;
    for (const std::string& clip : s.Clips)
        clips.emplace_back(clip, "");
    return {
        {"MuxPassMp4",
         {{s.Video, ""}, {s.Sound, ""}},
         Folder() + "/mux.mp4",
         "-y -c:v libx264" + mux},
        {"Decode1080", {{s.Video, ""}}, Folder() + "/decode.null", "-y -map 0:0 -f null"},
        {"Decode1080Long", {{s.LongVideo, ""}}, Folder() + "/decode.null", "-y -map 0:0 -f null"},
        {"MuxPassAvi",
         {{s.Video, ""}, {s.Sound, ""}},
         Folder() + "/mux.avi",
         "-y -c:v mpeg4" + mux},
        {"StreamCopyCut",
         {{s.Video, "-ss 10"}},
         Folder() + "/cut.mp4",
         "-y -map 0:0 -map 0:1 -t 30 -c copy"},
        {"Joined", clips, Folder() + "/joined.mp4", "-y -c:v libx264 -c:a aac", true},
        {"MuxPassMp4Hooked",
         {{s.Video, ""}, {s.Sound, ""}},
         Folder() + "/hooked.mp4",
         "-y -c:v libx264" + mux,
         false,
         THook::Update},
        {"MuxPassMp4HookedNoUpdate",
         {{s.Video, ""}, {s.Sound, ""}},
         Folder() + "/hooked.mp4",
         "-y -c:v libx264" + mux,
         false,
         THook::NoUpdate},
    };
}

std::map<std::string, TUsage> gResults; // by benchmark name

void RunJob(benchmark::State& state, const std::string& name, const TJob& job, bool tool) {
    TUsage usage;
    for (auto _ : state) {
        usage = tool ? Measure([&] { return Tool(ToolArguments(job)); })
                     : Measure([&] { return Engine(job); });
        if (!usage.Ok) {
            state.SkipWithError("the job failed");
            return;
        }
        state.SetIterationTime(usage.Wall);
    }
    state.counters["cpu_s"] = usage.Cpu;
    state.counters["peak_MB"] = double(usage.PeakKb) / 1024;
    gResults[name] = usage;
}

void PrintRatio(const std::string& a, const std::string& b) {
    const auto ours = gResults.find(a), theirs = gResults.find(b);
    if (ours == gResults.end() || theirs == gResults.end())
        return;
    const TUsage& x = ours->second;
    const TUsage& y = theirs->second;
    std::printf("%-34s / %-22s %8.3f %8.3f %8.3f\n", a.c_str(), b.c_str(), x.Wall / y.Wall,
                x.Cpu / y.Cpu, double(x.PeakKb) / double(y.PeakKb));
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::vector<TJob> jobs = Jobs();
    for (const TJob& job : jobs) {
        // The hooked job is compared with the engine's own job without hooks.
        const bool hooked = job.Hook != THook::None;
        for (bool tool : hooked ? std::vector<bool>{false} : std::vector<bool>{false, true}) {
            const std::string name = std::string(job.Name) + (tool ? "/ffmpeg" : "/engine");
            benchmark::RegisterBenchmark(
                name.c_str(),
                [name, job, tool](benchmark::State& state) { RunJob(state, name, job, tool); })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%-34s   %-22s %8s %8s %8s\n", "", "", "wall", "cpu", "peak");
    for (const TJob& job : jobs) {
        const std::string name = job.Name;
        if (job.Hook != THook::None)
            PrintRatio(name + "/engine", "MuxPassMp4/engine");
        else
            PrintRatio(name + "/engine", name + "/ffmpeg");
    }
    benchmark::Shutdown();
    return 0;
}
