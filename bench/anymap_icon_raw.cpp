// The anymap, icon and headerless-pixel readers and writers beside real peers, in one run
// (goal: every ratio <= 1.0):
//   - P6 and P5 6000 x 4000 read and written, against Pillow's open().load() and save (P5
//     converted to and from RGB by Pillow, as ours reads and writes it from 24-bit images);
//   - a 12-bit P6 (maximum 4095, two bytes a sample) read into 24-bit pixels, against
//     ImageMagick -limit thread 1 (Pillow scales such samples in Python, a thousand times
//     slower);
//   - a plain P3 read, against netpbm's pamtopnm (the whole process, as it has no timer);
//   - a 256 x 256 32-bit icon read, against Pillow;
//   - planar 6000 x 4000 RGB read, against ImageMagick -limit thread 1 -interlace plane.
// Pillow and ImageMagick time themselves inside their process; all figures are CPU time. Needs
// /usr/bin/python3 with PIL, netpbm and convert-im6.q16.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "BenchPeers.h"
#include "BenchRatio.h"

#include <memory>
#include <regex>
#include <string>

#include "imaging/codecs/bmpfilt.h"
#include "imaging/codecs/icofilt.h"
#include "imaging/codecs/pxmfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

using bench::File;
using bench::Output;
using bench::Peer;

TIEProgressRecord Progress(bool& aborting) {
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    return progress;
}

void ReadPXM(const std::string& path, TIEBitmap& bitmap) {
    platform::TFileStream stream(path, platform::fmOpenRead);
    TIOParamsVals params(nullptr);
    bool aborting = false;
    auto progress = Progress(aborting);
    IEReadPXM(stream, bitmap, params, false, progress);
}

void WritePXM(const std::string& path, TIEBitmap& bitmap, int32_t samples) {
    platform::TFileStream stream(path, platform::fmCreate);
    TIOParamsVals params(nullptr);
    params.BitsPerSample = 8;
    params.SamplesPerPixel = samples;
    bool aborting = false;
    auto progress = Progress(aborting);
    IEWritePXM(stream, bitmap, params, progress);
}

void MakeFixtures() {
    TIEBitmap image(kWidth, kHeight, ie24RGB);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<TIERGBPixel*>(image.GetScanline(y));
        for (int x = 0; x < kWidth; ++x)
            row[x] = TIERGBPixel{uint8_t(x * 255 / kWidth), uint8_t(y * 255 / kHeight),
                                 uint8_t((x + y) & 0xFF)};
    }
    WritePXM(File("p6.ppm"), image, 3);
    WritePXM(File("p5.pgm"), image, 1);
    Output("pamdepth 4095 '" + File("p6.ppm") + "' > '" + File("p6-12bit.ppm") + "'");
    Output("convert-im6.q16 -size 1000x1000 gradient:red-blue -compress none 'PPM:" +
           File("p3.ppm") + "'");
    Output("convert-im6.q16 '" + File("p6.ppm") +
           "' -interlace plane -depth 8 'rgb:" + File("planar.rgb") + "'");
    TIEBitmap icon(256, 256, ie24RGB);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            icon.WritePixel24(x, y, TIERGBPixel{uint8_t(x), uint8_t(y), uint8_t(x ^ y)});
            icon.WriteAlpha(x, y, uint8_t(x + y));
        }
    platform::TFileStream stream(File("icon.ico"), platform::fmCreate);
    TIOParamsVals params(nullptr);
    bool aborting = false;
    auto progress = Progress(aborting);
    const std::array<int32_t, 2> size{256, 256};
    const int32_t depth = 32;
    IEWriteICO(stream, icon, params, progress, std::span(&size, 1), std::span(&depth, 1));
}

// Work's median CPU time over five runs, src being the file loaded; Work saves to a file of
// the extension Saved (the input's when empty).
double PillowSeconds(const std::string& file, const std::string& work,
                     const std::string& saved = "") {
    const std::string out =
        File("pillow-out." + (saved.empty() ? file.substr(file.size() - 3) : saved));
    return bench::PillowSeconds(
        {"src = Image.open(sys.argv[1]); src.load()", work, {File(file), out}});
}

// ImageMagick's CPU seconds per iteration: the user time -bench reports over its iterations.
double ImageMagickSeconds(const std::string& arguments) {
    const std::string out =
        Output("convert-im6.q16 -limit thread 1 -bench 5 " + arguments + " 2>&1");
    std::smatch match;
    static const std::regex figures(R"(([0-9]+)i [0-9.]+ips [0-9.e+]+e ([0-9.]+)u)");
    return std::regex_search(out, match, figures) ? std::stod(match[2]) / std::stod(match[1]) : 0;
}

double ChildCPUSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The median CPU time of five runs of a whole process.
double ProcessSeconds(const std::string& command) {
    std::array<double, 5> times{};
    for (double& t : times) {
        const double before = ChildCPUSeconds();
        Output(command);
        t = ChildCPUSeconds() - before;
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

void Ours_ReadP6(benchmark::State& state) {
    TIEBitmap bitmap;
    for (auto _ : state)
        ReadPXM(File("p6.ppm"), bitmap);
}
void Ours_ReadP6TwelveBit(benchmark::State& state) {
    TIEBitmap bitmap;
    for (auto _ : state)
        ReadPXM(File("p6-12bit.ppm"), bitmap);
}
void Ours_ReadP5(benchmark::State& state) {
    TIEBitmap bitmap;
    for (auto _ : state)
        ReadPXM(File("p5.pgm"), bitmap);
}
void Ours_WriteP6(benchmark::State& state) {
    TIEBitmap bitmap;
    ReadPXM(File("p6.ppm"), bitmap);
    for (auto _ : state)
        WritePXM(File("ours.ppm"), bitmap, 3);
}
void Ours_WriteP5(benchmark::State& state) {
    TIEBitmap bitmap;
    ReadPXM(File("p6.ppm"), bitmap);
    for (auto _ : state)
        WritePXM(File("ours.pgm"), bitmap, 1);
}
void Ours_ReadP3(benchmark::State& state) {
    TIEBitmap bitmap;
    for (auto _ : state)
        ReadPXM(File("p3.ppm"), bitmap);
}
void Ours_ReadIcon(benchmark::State& state) {
    TIEBitmap bitmap;
    for (auto _ : state) {
        platform::TFileStream stream(File("icon.ico"), platform::fmOpenRead);
        TIOParamsVals params(nullptr);
        bool aborting = false;
        auto progress = Progress(aborting);
        std::unique_ptr<TIEMask> mask;
        IEReadICO(stream, bitmap, params, false, progress, mask, false);
    }
}
void Ours_ReadPlanar(benchmark::State& state) {
    TIEBitmap bitmap(kWidth, kHeight, ie24RGB);
    for (auto _ : state) {
        platform::TFileStream stream(File("planar.rgb"), platform::fmOpenRead);
        TIOParamsVals params(nullptr);
        params.RawPixelsPlanar = true;
        bool aborting = false;
        auto progress = Progress(aborting);
        IEReadRawPixels(stream, bitmap, params, progress);
    }
}

double PillowReadP6() {
    return PillowSeconds("p6.ppm", "Image.open(sys.argv[1]).load()");
}
// Ours reads gray files into 24-bit images and writes them from 24-bit images: Pillow does
// the same conversions.
double PillowReadP5() {
    // Opened by name, Pillow maps an 8-bit gray file instead of reading its pixels.
    return PillowSeconds("p5.pgm", "Image.open(open(sys.argv[1], \"rb\")).convert(\"RGB\")");
}
double PillowWriteP6() {
    return PillowSeconds("p6.ppm", "src.save(sys.argv[2])");
}
double PillowWriteP5() {
    return PillowSeconds("p6.ppm", "src.convert(\"L\").save(sys.argv[2])", "pgm");
}
double PillowReadIcon() {
    return PillowSeconds("icon.ico", "Image.open(sys.argv[1]).load()");
}
double NetpbmReadP3() {
    return ProcessSeconds("pamtopnm '" + File("p3.ppm") + "' > /dev/null");
}
double MagickReadP6TwelveBit() {
    return ImageMagickSeconds("'" + File("p6-12bit.ppm") + "' null:");
}
double MagickReadPlanar() {
    return ImageMagickSeconds(
        "-size 6000x4000 -depth 8 -interlace plane 'rgb:" + File("planar.rgb") + "' null:");
}

#define OURS(name) BENCHMARK(name)->Apply(bench::Repeated)
#define PEER(name, measure) BENCHMARK_CAPTURE(Peer, name, measure)->Apply(bench::OneManualRun)

OURS(Ours_ReadP6);
PEER(Pillow_ReadP6, PillowReadP6);
OURS(Ours_ReadP6TwelveBit);
PEER(Magick_ReadP6TwelveBit, MagickReadP6TwelveBit);
OURS(Ours_ReadP5);
PEER(Pillow_ReadP5, PillowReadP5);
OURS(Ours_WriteP6);
PEER(Pillow_WriteP6, PillowWriteP6);
OURS(Ours_WriteP5);
PEER(Pillow_WriteP5, PillowWriteP5);
OURS(Ours_ReadP3);
PEER(Netpbm_ReadP3, NetpbmReadP3);
OURS(Ours_ReadIcon);
PEER(Pillow_ReadIcon, PillowReadIcon);
OURS(Ours_ReadPlanar);
PEER(Magick_ReadPlanar, MagickReadPlanar);

} // namespace

int main(int argc, char** argv) {
    bench::TBenchMain program;
    program.MakeFixtures = MakeFixtures;
    program.CPUTime = true;
    program.Ratios = {
        {"P6 read", "Ours_ReadP6", "Peer/Pillow_ReadP6"},
        {"12-bit P6 read", "Ours_ReadP6TwelveBit", "Peer/Magick_ReadP6TwelveBit"},
        {"P5 read", "Ours_ReadP5", "Peer/Pillow_ReadP5"},
        {"P6 write", "Ours_WriteP6", "Peer/Pillow_WriteP6"},
        {"P5 write", "Ours_WriteP5", "Peer/Pillow_WriteP5"},
        {"P3 read", "Ours_ReadP3", "Peer/Netpbm_ReadP3"},
        {"32-bit icon read", "Ours_ReadIcon", "Peer/Pillow_ReadIcon"},
        {"planar RGB read", "Ours_ReadPlanar", "Peer/Magick_ReadPlanar"},
    };
    return bench::RunBenchmarks(argc, argv, program);
}
