// Parsing the option string of the application's mux pass, opening its output on opened inputs
// (streams, encoders and filter descriptions; the codecs open later, in the transcode set-up),
// opening its file as the run's start does, and opening an input file in the engine beside the
// `ffprobe` tool opening the same file; prints the ratio at the end.
#include "engine/FFLoad.h"
#include "engine/FFmpegOpt.h"

#include <benchmark/benchmark.h>

#include "BenchRatio.h"
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace {

using namespace engine;

class TBenchTask : public TCustomFFmpegOpt {
public:
    TBenchTask() { BuildOptionTable(); }
    int OptVHook(const std::string&, const std::string&) override { return 0; }
    int OptVideoHookBitsPixel(const std::string&, const std::string&) override { return 0; }
};

// A 4-second 25 fps YUV4MPEG2 clip of 64x48 gray frames and a 4-second mono WAV of silence.
struct TFixtures {
    std::string Folder;
    std::string Clip;
    std::string Wav;

    TFixtures() {
        Folder = (std::filesystem::temp_directory_path() /
                  ("vantrel-bench-" + std::to_string(::getpid())))
                     .string();
        std::filesystem::create_directories(Folder);
        Clip = Folder + "/clip.y4m";
        std::ofstream clip(Clip, std::ios::binary);
        clip << "YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420jpeg\n";
        const std::string frame(64 * 48 * 3 / 2, '\x80');
        for (int i = 0; i < 100; ++i)
            clip << "FRAME\n" << frame;
        Wav = Folder + "/tone.wav";
        std::ofstream wav(Wav, std::ios::binary);
        const uint32_t dataSize = 8000 * 2 * 4;
        const auto put = [&](uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                wav.put(static_cast<char>(value >> (8 * i)));
        };
        wav << "RIFF";
        put(36 + dataSize, 4);
        wav << "WAVEfmt ";
        put(16, 4), put(1, 2), put(1, 2), put(8000, 4), put(16000, 4), put(2, 2), put(16, 2);
        wav << "data";
        put(dataSize, 4);
        wav << std::string(dataSize, '\0');
    }
    ~TFixtures() { std::filesystem::remove_all(Folder); }
};

TFixtures& Fixtures() {
    static TFixtures fixtures;
    return fixtures;
}

bool LoadLibraries() {
    return FFLoader().LibrariesLoaded(FF_ENCODER_LIBRARIES) ||
           FFLoader().LoadLibraries(FF_ENCODER_LIBRARIES);
}

// The output options of a mux pass with a custom frame size and padding.
const char* kMuxOptions =
    " -y -map 0:0 -map 1:0 -t 00:00:03.500 -vcodec mpeg4 -acodec aac -ar 44100 -q:v 0"
    " -vf scale=640:640/(iw/ih),pad=640:360:0:(oh-ow/(iw/ih))/2:black -aspect 640:360"
    " -af volume=1.5";

// Opens the mux pass's two inputs into task; false, with the benchmark skipped, without the
// media libraries.
bool OpenMuxInputs(benchmark::State& state, TBenchTask& task) {
    if (!LoadLibraries()) {
        state.SkipWithError("media libraries not loaded");
        return false;
    }
    TOptionsContext video(task.Options);
    task.OpenInputFile(video, " -ss 00:00:00.500", Fixtures().Clip, "");
    TOptionsContext audio(task.Options);
    task.OpenInputFile(audio, "", Fixtures().Wav, "");
    return true;
}

void BM_ParseMuxOptions(benchmark::State& state) {
    if (!LoadLibraries()) {
        state.SkipWithError("media libraries not loaded");
        return;
    }
    TBenchTask task;
    {
        TOptionsContext video(task.Options);
        task.OpenInputFile(video, " -ss 00:00:00.500", Fixtures().Clip, "");
        TOptionsContext audio(task.Options);
        task.OpenInputFile(audio, " -itsoffset 2", Fixtures().Wav, "");
    }
    for (auto _ : state) {
        TOptionsContext context(task.Options);
        benchmark::DoNotOptimize(task.ParseOptions(context, kMuxOptions, "output file", ""));
    }
}
BENCHMARK(BM_ParseMuxOptions)->Unit(benchmark::kMicrosecond);

void BM_OpenMuxOutput(benchmark::State& state) {
    TBenchTask task;
    if (!OpenMuxInputs(state, task))
        return;
    const std::string output = Fixtures().Folder + "/mux.mp4";
    for (auto _ : state) {
        TOptionsContext context(task.Options);
        if (task.OpenOutputFile(context, kMuxOptions, false, output, "") != 0) {
            state.SkipWithError(task.LastErrMsg.c_str());
            return;
        }
        task.OutputStreams.clear();
        task.OutputFiles.clear();
    }
}
BENCHMARK(BM_OpenMuxOutput)->Unit(benchmark::kMicrosecond);

// Setting the mux pass's output onto an existing file and opening that file as the run does
// before its first header: the whole of the job's start that touches the output file.
void BM_StartMuxOutput(benchmark::State& state) {
    TBenchTask task;
    if (!OpenMuxInputs(state, task))
        return;
    const std::string output = Fixtures().Folder + "/start.mp4";
    std::ofstream(output) << "an earlier result";
    for (auto _ : state) {
        TOptionsContext context(task.Options);
        if (task.OpenOutputFile(context, kMuxOptions, false, output, "") != 0 ||
            task.OpenOutputTargets() != 0) {
            state.SkipWithError(task.LastErrMsg.c_str());
            return;
        }
        task.OutputStreams.clear();
        task.OutputFiles.clear();
    }
}
BENCHMARK(BM_StartMuxOutput)->Unit(benchmark::kMicrosecond);

// The run's start alone for the mux pass's output, set once onto an existing file: opening the
// file (and emptying it) and closing it again.
void BM_OpenMuxOutputFile(benchmark::State& state) {
    TBenchTask task;
    if (!OpenMuxInputs(state, task))
        return;
    const std::string output = Fixtures().Folder + "/file.mp4";
    std::ofstream(output) << "an earlier result";
    TOptionsContext context(task.Options);
    if (task.OpenOutputFile(context, kMuxOptions, false, output, "") != 0) {
        state.SkipWithError(task.LastErrMsg.c_str());
        return;
    }
    for (auto _ : state) {
        if (task.OpenOutputTargets() != 0) {
            state.SkipWithError(task.LastErrMsg.c_str());
            return;
        }
        FFAVFormat.avio_closep(&task.OutputFiles[0]->Ctx->pb);
    }
}
BENCHMARK(BM_OpenMuxOutputFile)->Unit(benchmark::kMicrosecond);

void BM_OpenInputEngine(benchmark::State& state) {
    if (!LoadLibraries()) {
        state.SkipWithError("media libraries not loaded");
        return;
    }
    for (auto _ : state) {
        TBenchTask task;
        TOptionsContext context(task.Options);
        benchmark::DoNotOptimize(
            task.OpenInputFile(context, " -ss 00:00:01.000", Fixtures().Clip, ""));
    }
}
BENCHMARK(BM_OpenInputEngine)->Unit(benchmark::kMillisecond);

void BM_OpenInputFFprobe(benchmark::State& state) {
    const std::string command =
        "ffprobe -v quiet -show_streams '" + Fixtures().Clip + "' >/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffprobe failed");
            return;
        }
    }
}
BENCHMARK(BM_OpenInputFFprobe)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("open input: engine / ffprobe", "BM_OpenInputEngine",
                        "BM_OpenInputFFprobe");
    benchmark::Shutdown();
    return 0;
}
