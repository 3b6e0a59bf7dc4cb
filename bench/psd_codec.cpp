// The Photoshop document codec beside real peers, in one run, in CPU time (user and system
// of the process, so the shared machine's load counts less):
//   - reading the merged image of a 6000 x 4000 RGB run-length document made by ImageMagick
//     against Pillow's load and ImageMagick's read on one thread (goal: <= 1.0 of the faster);
//   - reading ten 1000 x 1000 layers into a list against ImageMagick reading every layer
//     (goal: <= 1.0), run-length compressed and ZIP-compressed;
//   - writing the 6000 x 4000 image with one layer against ImageMagick's writer on one thread
//     (goal: <= 1.0).
// Pillow times itself inside its process (time.process_time around its calls); ImageMagick's
// runs are timed by their rusage, less its start-up; its write starts from its memory-mapped
// cache format, less that format's read. Needs /usr/bin/python3 with PIL and
// convert-im6.q16.
#include <benchmark/benchmark.h>

#include "BenchPeers.h"
#include "BenchRatio.h"

#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/iepsd.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "imaging/view/ielayer.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

using bench::CPUTimed;
using bench::File;
using bench::Output;
using bench::Peer;

void Read(const std::string& path, TIEBitmap* bitmap,
          std::vector<std::unique_ptr<TIELayer>>* layers) {
    platform::TFileStream stream(path, platform::fmOpenRead);
    TIOParamsVals params(nullptr);
    params.NativePixelFormat = true;
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    IEReadPSD(stream, bitmap, params, progress, layers != nullptr, layers);
}

void MakeFixtures() {
    Output("convert-im6.q16 -size 6000x4000 gradient:red-blue -attenuate 0.25 +noise Uniform "
           "-depth 8 -compress RLE '" +
           File("big.psd") + "'");
    std::string layers = "convert-im6.q16 -size 1000x1000 gradient:yellow-navy";
    for (int i = 0; i < 10; ++i)
        layers += " \\( -size 1000x1000 gradient:white-red -attenuate 0.1 +noise Uniform -set "
                  "label L" +
                  std::to_string(i) + " -repage +" + std::to_string(i * 10) + "+0 \\)";
    Output(layers + " -depth 8 '" + File("layers.psd") + "'");
    Output(layers + " -depth 8 -compress Zip '" + File("layers-zip.psd") + "'");
}

// Seconds of CPU per call of the peer, measured inside the peer.
double PillowLoad() {
    return bench::PillowSeconds({"", "Image.open(sys.argv[1]).load()", {File("big.psd")}});
}

// CPU seconds (user and system) of one ImageMagick run on one thread, less those of a run
// that reads and writes nothing (its start-up): the median of three, measured by Python's
// resource.getrusage over the child processes.
double ImageMagickSeconds(const std::string& arguments) {
    const std::string script =
        "import resource, shlex, subprocess, sys\n"
        "def cpu(args):\n"
        "    a = resource.getrusage(resource.RUSAGE_CHILDREN)\n"
        "    subprocess.run(['convert-im6.q16', '-limit', 'thread', '1'] + args, check=True)\n"
        "    b = resource.getrusage(resource.RUSAGE_CHILDREN)\n"
        "    return b.ru_utime + b.ru_stime - a.ru_utime - a.ru_stime\n"
        "base = min(cpu(['-size', '1x1', 'xc:', 'null:']) for i in range(3))\n"
        "print(sorted(cpu(shlex.split(sys.argv[1])) for i in range(3))[1] - base)\n";
    return std::atof(
        Output("/usr/bin/python3 -c \"" + script + "\" \"" + arguments + "\"").c_str());
}

double MagickReadMerged() {
    return ImageMagickSeconds("'" + File("big.psd") + "[0]' null:");
}
double MagickReadLayers() {
    return ImageMagickSeconds("'" + File("layers.psd") + "' null:");
}
double MagickReadZipLayers() {
    return ImageMagickSeconds("'" + File("layers-zip.psd") + "' null:");
}
double MagickWrite() {
    Output("convert-im6.q16 '" + File("big.psd") + "[0]' '" + File("big.mpc") + "'");
    const std::string cache = "'" + File("big.mpc") + "'";
    return ImageMagickSeconds(cache + " 'PSD:" + File("im-out.psd") + "'") -
           ImageMagickSeconds(cache + " null:");
}

void Ours_ReadMerged(benchmark::State& state) {
    TIEBitmap bitmap;
    CPUTimed(state, [&] { Read(File("big.psd"), &bitmap, nullptr); });
}

void ReadLayers(benchmark::State& state, const std::string& name) {
    TIEBitmap bitmap;
    CPUTimed(state, [&] {
        std::vector<std::unique_ptr<TIELayer>> layers;
        Read(File(name), &bitmap, &layers);
    });
}
void Ours_ReadLayers(benchmark::State& state) {
    ReadLayers(state, "layers.psd");
}
void Ours_ReadZipLayers(benchmark::State& state) {
    ReadLayers(state, "layers-zip.psd");
}

void Ours_Write(benchmark::State& state) {
    TIEBitmap bitmap;
    Read(File("big.psd"), &bitmap, nullptr);
    TIELayer layer(nullptr, true, &bitmap);
    CPUTimed(state, [&] {
        platform::TFileStream stream(File("ours-out.psd"), platform::fmCreate);
        TIOParamsVals params(nullptr);
        bool aborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &aborting;
        IEWritePSD(stream, params, progress, &bitmap, {&layer});
    });
}

void OursTimed(benchmark::internal::Benchmark* b) {
    b->Apply(bench::Repeated)->UseManualTime();
}

} // namespace

BENCHMARK(Ours_ReadMerged)->Apply(OursTimed);
BENCHMARK_CAPTURE(Peer, Pillow_ReadMerged, PillowLoad)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Peer, Magick_ReadMerged, MagickReadMerged)->Apply(bench::OneManualRun);
BENCHMARK(Ours_ReadLayers)->Apply(OursTimed);
BENCHMARK_CAPTURE(Peer, Magick_ReadLayers, MagickReadLayers)->Apply(bench::OneManualRun);
BENCHMARK(Ours_ReadZipLayers)->Apply(OursTimed);
BENCHMARK_CAPTURE(Peer, Magick_ReadZipLayers, MagickReadZipLayers)->Apply(bench::OneManualRun);
BENCHMARK(Ours_Write)->Apply(OursTimed);
BENCHMARK_CAPTURE(Peer, Magick_Write, MagickWrite)->Apply(bench::OneManualRun);

int main(int argc, char** argv) {
    bench::TBenchMain program;
    program.MakeFixtures = MakeFixtures;
    program.Ratios = {
        {"merged read vs Pillow", "Ours_ReadMerged", "Peer/Pillow_ReadMerged"},
        {"merged read vs ImageMagick", "Ours_ReadMerged", "Peer/Magick_ReadMerged"},
        {"ten layers read", "Ours_ReadLayers", "Peer/Magick_ReadLayers"},
        {"ten ZIP layers read", "Ours_ReadZipLayers", "Peer/Magick_ReadZipLayers"},
        {"write with one layer", "Ours_Write", "Peer/Magick_Write"},
    };
    return bench::RunBenchmarks(argc, argv, program);
}
