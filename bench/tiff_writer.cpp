// The TIFF writer beside libtiff and Pillow, in one run: a 6000 x 4000 24-bit page and a
// 4960 x 7016 bilevel page written from memory to a file with each compression, against
// `tiffcp -c <codec>` from the uncompressed file and Pillow's save(compression=...) from a
// loaded image. Goals: none, PackBits, LZW with predictor <= 1.0 of the faster peer; Deflate and
// JPEG <= 1.05 (zlib and libjpeg-turbo do the work); modified Huffman, Group 3 two-dimensional,
// Group 4 <= 1.2 of tiffcp (modified Huffman against tiffcp's Group 3 one-dimensional, which it
// has instead).
// Deflate is level 6 without predictor on every side (tiffcp's and Pillow's defaults, and our
// default level): tiffcp deflates its 8 KB strips (one row of this page) with libdeflate, Pillow
// its 64 KB strips (three rows) with zlib through libtiff's row-by-row path, ours the one strip
// of all rows the format writer makes, with libdeflate. tiffcp's figure also holds reading the
// uncompressed file and starting the process, which ours has not.
// Every figure is CPU time (the machine is shared): ours by the process clock around the
// write, the peers' by their own process clock (tiffcp through its parent's child usage).
// Needs tiffcp (libtiff-tools) and /usr/bin/python3 with PIL.
#include <benchmark/benchmark.h>

#include "BenchPeers.h"
#include "BenchRatio.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "imaging/codecs/tiffilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/ielibrary.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

using bench::File;
using bench::gFolder;
using bench::Output;

struct TCodec {
    const char* Name;
    uint8_t Compression; // TIFFCompression
    bool Bilevel;
    const char* Tiffcp; // tiffcp's -c value
    const char* Pillow; // Pillow's compression, "" for none
};

// Indexes into this table are the benchmarks' arguments.
const TCodec kCodecs[] = {
    {"none", 0, false, "none", "raw"},
    {"packbits", 8, false, "packbits", "packbits"},
    {"lzw", 5, false, "lzw:2", "tiff_lzw"},
    {"deflate", 9, false, "zip", "tiff_adobe_deflate"},
    {"jpeg", 7, false, "jpeg:80 -r 4000", "jpeg"},
    {"mh", 1, true, "g3:1d", ""},
    {"g3-2d", 3, true, "g3:2d", ""},
    {"g4", 4, true, "g4", ""},
};

TIEBitmap* gPhoto = nullptr;
TIEBitmap* gPage = nullptr;

double CPUSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// False when the writer gave up.
bool Write(const std::string& Path, TIEBitmap& Bitmap, const TCodec& Codec) {
    platform::TFileStream stream(Path, platform::fmCreate);
    TIOParamsVals params(nullptr);
    params.TIFFCompression = Codec.Compression;
    params.TIFFJPEGQuality = 80;
    if (Codec.Bilevel) {
        params.BitsPerSample = 1;
        params.SamplesPerPixel = 1;
    }
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    return IEWriteTIFF(stream, false, &Bitmap, params, progress) == 1 && !aborting;
}

// A photograph's smooth gradients and a text page's short black runs on white.
void MakeFixtures() {
    static TIEBitmap photo(6000, 4000, ie24RGB);
    for (int y = 0; y < 4000; ++y) {
        auto* row = reinterpret_cast<TIERGBPixel*>(photo.GetScanline(y));
        for (int x = 0; x < 6000; ++x)
            row[x] = TIERGBPixel{uint8_t(x * 255 / 6000), uint8_t(y * 255 / 4000),
                                 uint8_t((x / 3 + y / 5) & 0xFF)};
    }
    static TIEBitmap page(4960, 7016, ie1g);
    page.Fill(1);
    for (int y = 300; y < 6700; ++y) {
        if (y % 60 > 40)
            continue; // line spacing
        uint8_t* row = page.GetScanline(y);
        for (int x = 300; x < 4660; ++x)
            if ((x * 7 + y * 3) % 23 < 6 && (x / 40 + y / 60) % 7 != 0)
                row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
    }
    gPhoto = &photo;
    gPage = &page;
    Write(File("photo.tif"), photo, kCodecs[0]);
    Write(File("page.tif"), page, TCodec{"none", 0, true, "", ""});
}

void Ours(benchmark::State& state) {
    const TCodec& codec = kCodecs[state.range(0)];
    TIEBitmap& bitmap = codec.Bilevel ? *gPage : *gPhoto;
    for (auto _ : state) {
        const double start = CPUSeconds();
        if (!Write(File("ours.tif"), bitmap, codec))
            state.SkipWithError("the writer gave up");
        state.SetIterationTime(CPUSeconds() - start);
    }
    state.SetLabel(codec.Name);
}

// The median of five runs' CPU seconds, as the peer script prints them.
double Median(const std::string& Command) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i)
        runs.push_back(std::atof(Output(Command).c_str()));
    std::sort(runs.begin(), runs.end());
    return runs[2];
}

// The peers' figures, measured once per codec before the benchmarks run.
double gTiffcp[std::size(kCodecs)], gPillow[std::size(kCodecs)];

void MeasurePeers() {
    for (size_t i = 0; i < std::size(kCodecs); ++i) {
        const TCodec& codec = kCodecs[i];
        const std::string input = File(codec.Bilevel ? "page.tif" : "photo.tif");
        gTiffcp[i] =
            Median("/usr/bin/python3 -c 'import resource, subprocess, sys\n"
                   "subprocess.run(sys.argv[1:], check=True)\n"
                   "r = resource.getrusage(resource.RUSAGE_CHILDREN)\n"
                   "print(r.ru_utime + r.ru_stime)' tiffcp -c " +
                   std::string(codec.Tiffcp) + " '" + input + "' '" + File("tiffcp.tif") + "'");
        if (codec.Pillow[0] != 0)
            gPillow[i] = Median("/usr/bin/python3 -c 'import sys, time\n"
                                "from PIL import Image\n"
                                "im = Image.open(sys.argv[1]); im.load()\n"
                                "t = time.process_time()\n"
                                "extra = {\"quality\": 80} if sys.argv[3] == \"jpeg\" else {}\n"
                                "im.save(sys.argv[2], compression=sys.argv[3], **extra)\n"
                                "print(time.process_time() - t)' '" +
                                input + "' '" + File("pillow.tif") + "' " + codec.Pillow);
    }
}

void PeerTiffcp(benchmark::State& state) {
    const double seconds = gTiffcp[state.range(0)];
    if (seconds <= 0)
        state.SkipWithError("tiffcp did not run");
    for (auto _ : state)
        state.SetIterationTime(seconds);
    state.SetLabel(kCodecs[state.range(0)].Name);
}

void PeerPillow(benchmark::State& state) {
    const double seconds = gPillow[state.range(0)];
    if (seconds <= 0)
        state.SkipWithError("Pillow did not run");
    for (auto _ : state)
        state.SetIterationTime(seconds);
    state.SetLabel(kCodecs[state.range(0)].Name);
}

} // namespace

BENCHMARK(Ours)->DenseRange(0, 7)->UseManualTime()->Apply(bench::Repeated);
BENCHMARK(PeerTiffcp)->DenseRange(0, 7)->Apply(bench::OneManualRun);
BENCHMARK(PeerPillow)->DenseRange(0, 4)->Apply(bench::OneManualRun);

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    QTemporaryDir folder;
    gFolder = folder.path().toStdString();
    IEInitialize();
    MakeFixtures();
    MeasurePeers();
    benchmark::Initialize(&argc, argv);
    bench::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (size_t i = 0; i < std::size(kCodecs); ++i) {
        const std::string arg = std::to_string(i);
        const std::string what = std::string(kCodecs[i].Name) + " (CPU)";
        reporter.PrintRatio(what.c_str(), "Ours/" + arg, "PeerTiffcp/" + arg);
        if (kCodecs[i].Pillow[0] != 0)
            reporter.PrintRatio(what.c_str(), "Ours/" + arg, "PeerPillow/" + arg);
    }
    benchmark::Shutdown();
    IEFinalize();
    return 0;
}
