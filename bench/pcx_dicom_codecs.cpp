// The PCX codec and the DICOM pixel decoders beside real peers, in one run:
//   - decoding and encoding 6000 x 4000 PCX files of 8 bits (256 colours) and 24 bits against
//     Pillow (goal: ratio <= 1.0);
//   - loading a 2048 x 2048 16-bit DICOM file coded lossless (predictor 1) against dcmdjpeg, and
//     coded RLE against dcmdrle, both peers decoding to a native file (goal: <= 1.0).
// Every figure is processor time: ours per call, Pillow's by time.process_time inside its
// process, dcmtk's as the child process's user and system time.
// Needs /usr/bin/python3 with PIL and dcmtk (dump2dcm, dcmcjpeg, dcmcrle, dcmdjpeg, dcmdrle).
#include <benchmark/benchmark.h>

#include "BenchPeers.h"
#include "BenchRatio.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/codecs/dicomfilt.h"
#include "imaging/codecs/pcxfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

constexpr int kWidth = 6000, kHeight = 4000, kSide = 2048;

using bench::CPUTimed;
using bench::File;
using bench::Output;
using bench::Peer;

// The processor time of the children that ended so far.
double ChildSeconds() {
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

TIEProgressRecord Progress(bool& aborting) {
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    return progress;
}

void ReadPCX(const std::string& path, TIEBitmap& bitmap) {
    platform::TFileStream stream(path, platform::fmOpenRead);
    TIOParamsVals params(nullptr);
    bool aborting = false;
    auto progress = Progress(aborting);
    IEReadPCX(stream, bitmap, params, false, progress, stream.Size());
}

void WritePCX(const std::string& path, TIEBitmap& bitmap, int32_t samples) {
    platform::TFileStream stream(path, platform::fmCreate);
    TIOParamsVals params(nullptr);
    params.BitsPerSample = 8;
    params.SamplesPerPixel = samples;
    bool aborting = false;
    auto progress = Progress(aborting);
    IEWritePCX(stream, bitmap, params, progress);
}

void ReadDICOM(const std::string& path, TIEBitmap& bitmap) {
    platform::TFileStream stream(path, platform::fmOpenRead);
    TIOParamsVals params(nullptr);
    bool aborting = false;
    auto progress = Progress(aborting);
    IEReadDICOM(stream, params, &bitmap, false, progress);
}

// A 24-bit picture with smooth gradients, a 256-colour one in bands, and a 16-bit DICOM image
// (smooth anatomy-like shading with fine texture) coded lossless and RLE.
void MakeFixtures() {
    TIEBitmap image(kWidth, kHeight, ie24RGB);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<TIERGBPixel*>(image.GetScanline(y));
        for (int x = 0; x < kWidth; ++x)
            row[x] = TIERGBPixel{uint8_t(x * 255 / kWidth), uint8_t(y * 255 / kHeight),
                                 uint8_t((x + y) & 0xFF)};
    }
    WritePCX(File("rgb24.pcx"), image, 3);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<TIERGBPixel*>(image.GetScanline(y));
        for (int x = 0; x < kWidth; ++x) {
            const int i = ((x / 37) + (y / 23)) % 256;
            row[x] = TIERGBPixel{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
        }
    }
    WritePCX(File("pal8.pcx"), image, 1);

    std::vector<uint16_t> pixels(size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const int dx = x - kSide / 2, dy = y - kSide / 2;
            pixels[size_t(y) * kSide + size_t(x)] =
                uint16_t(30000 - (dx * dx + dy * dy) / 200 + ((x * 7 + y * 13) % 61) * 9);
        }
    FILE* raw = std::fopen(File("pixels.raw").c_str(), "wb");
    std::fwrite(pixels.data(), 2, pixels.size(), raw);
    std::fclose(raw);
    FILE* dump = std::fopen(File("image.dump").c_str(), "w");
    std::fprintf(dump,
                 "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI "
                 "=SecondaryCaptureImageStorage\n(0008,0018) UI [1.2.3.4]\n"
                 "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US %d\n"
                 "(0028,0011) US %d\n(0028,0100) US 16\n(0028,0101) US 16\n(0028,0102) US 15\n"
                 "(0028,0103) US 0\n(7fe0,0010) OW =%s\n",
                 kSide, kSide, File("pixels.raw").c_str());
    std::fclose(dump);
    Output("dump2dcm '" + File("image.dump") + "' '" + File("native.dcm") + "'");
    Output("dcmcjpeg +e1 '" + File("native.dcm") + "' '" + File("lossless.dcm") + "'");
    Output("dcmcrle '" + File("native.dcm") + "' '" + File("rle.dcm") + "'");
}

// Our side: processor time per call, five repetitions.
void Ours(benchmark::internal::Benchmark* b) {
    b->Apply(bench::Repeated)->UseManualTime();
}

void Ours_PCXDecode24(benchmark::State& state) {
    TIEBitmap bitmap;
    CPUTimed(state, [&] { ReadPCX(File("rgb24.pcx"), bitmap); });
}
void Ours_PCXEncode24(benchmark::State& state) {
    TIEBitmap bitmap;
    ReadPCX(File("rgb24.pcx"), bitmap);
    CPUTimed(state, [&] { WritePCX(File("ours24.pcx"), bitmap, 3); });
}
void Ours_PCXDecode8(benchmark::State& state) {
    TIEBitmap bitmap;
    CPUTimed(state, [&] { ReadPCX(File("pal8.pcx"), bitmap); });
}
void Ours_PCXEncode8(benchmark::State& state) {
    TIEBitmap bitmap;
    ReadPCX(File("pal8.pcx"), bitmap);
    CPUTimed(state, [&] { WritePCX(File("ours8.pcx"), bitmap, 1); });
}
void Ours_DICOMLossless(benchmark::State& state) {
    TIEBitmap bitmap;
    CPUTimed(state, [&] { ReadDICOM(File("lossless.dcm"), bitmap); });
}
void Ours_DICOMRLE(benchmark::State& state) {
    TIEBitmap bitmap;
    CPUTimed(state, [&] { ReadDICOM(File("rle.dcm"), bitmap); });
}

// Pillow's median processor time of five calls on the file.
double PillowSeconds(const std::string& file, const std::string& work) {
    return bench::PillowSeconds(
        {"src = Image.open(sys.argv[1]); src.load()", work, {File(file), File("pillow-out.pcx")}});
}

double PillowDecode24() {
    return PillowSeconds("rgb24.pcx", "Image.open(sys.argv[1]).load()");
}
double PillowEncode24() {
    return PillowSeconds("rgb24.pcx", "src.save(sys.argv[2])");
}
double PillowDecode8() {
    return PillowSeconds("pal8.pcx", "Image.open(sys.argv[1]).load()");
}
double PillowEncode8() {
    return PillowSeconds("pal8.pcx", "src.save(sys.argv[2])");
}

// The median processor time of five runs of a dcmtk tool.
double DcmtkSeconds(const std::string& command) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        const double before = ChildSeconds();
        if (std::system(command.c_str()) != 0)
            return 0;
        times.push_back(ChildSeconds() - before);
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

double DcmtkLossless() {
    return DcmtkSeconds("dcmdjpeg '" + File("lossless.dcm") + "' '" + File("peer.dcm") + "'");
}
double DcmtkRLE() {
    return DcmtkSeconds("dcmdrle '" + File("rle.dcm") + "' '" + File("peer.dcm") + "'");
}

} // namespace

BENCHMARK(Ours_PCXDecode8)->Apply(Ours);
BENCHMARK_CAPTURE(Peer, Pillow_PCXDecode8, PillowDecode8)->Apply(bench::OneManualRun);
BENCHMARK(Ours_PCXEncode8)->Apply(Ours);
BENCHMARK_CAPTURE(Peer, Pillow_PCXEncode8, PillowEncode8)->Apply(bench::OneManualRun);
BENCHMARK(Ours_PCXDecode24)->Apply(Ours);
BENCHMARK_CAPTURE(Peer, Pillow_PCXDecode24, PillowDecode24)->Apply(bench::OneManualRun);
BENCHMARK(Ours_PCXEncode24)->Apply(Ours);
BENCHMARK_CAPTURE(Peer, Pillow_PCXEncode24, PillowEncode24)->Apply(bench::OneManualRun);
BENCHMARK(Ours_DICOMLossless)->Apply(Ours);
BENCHMARK_CAPTURE(Peer, Dcmtk_Lossless, DcmtkLossless)->Apply(bench::OneManualRun);
BENCHMARK(Ours_DICOMRLE)->Apply(Ours);
BENCHMARK_CAPTURE(Peer, Dcmtk_RLE, DcmtkRLE)->Apply(bench::OneManualRun);

int main(int argc, char** argv) {
    bench::TBenchMain program;
    program.MakeFixtures = MakeFixtures;
    program.Ratios = {
        {"PCX 8-bit decode", "Ours_PCXDecode8", "Peer/Pillow_PCXDecode8"},
        {"PCX 8-bit encode", "Ours_PCXEncode8", "Peer/Pillow_PCXEncode8"},
        {"PCX 24-bit decode", "Ours_PCXDecode24", "Peer/Pillow_PCXDecode24"},
        {"PCX 24-bit encode", "Ours_PCXEncode24", "Peer/Pillow_PCXEncode24"},
        {"DICOM lossless load", "Ours_DICOMLossless", "Peer/Dcmtk_Lossless"},
        {"DICOM RLE load", "Ours_DICOMRLE", "Peer/Dcmtk_RLE"},
    };
    return bench::RunBenchmarks(argc, argv, program);
}
