// The JPEG reader and writer beside libjpeg-turbo's own benchmark tool, in one run (goal for
// each: ratio <= 1.05):
//   - decoding a 6000 x 4000 4:2:0 file from memory into ie24RGB against tjbench decoding it
//     to BGR on one thread; the same at 1/8 scale and for a progressive file;
//   - encoding the picture at quality 80, 4:2:0, against tjbench's compression of it.
// tjbench reports megapixels per second of the full image by the wall clock; its figure is
// turned into seconds and scaled by the share of CPU time the tool had during its run, so both
// sides count CPU time on a loaded machine. Both sides do the same job: tjbench is told to use
// the accurate integer DCT (it compresses with the fast one unless told, our writer's default is
// the accurate one), and each of our cases decodes into a bitmap and encodes into a stream kept
// across runs, as tjbench keeps its output buffers (fresh memory would add page faults to our
// side only). Needs tjbench (libjpeg-turbo-progs).
#include <benchmark/benchmark.h>

#include "BenchPeers.h"
#include "BenchPictures.h"
#include "BenchRatio.h"

#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

using bench::File;
using bench::gFolder;
using bench::Output;
using bench::Peer;

TIEBitmap gPicture;
std::vector<uint8_t> gBaseline, gProgressive;
// The decoded images of the three decoding cases and the encoded file, kept across runs.
TIEBitmap gDecoded, gDecodedEighth, gDecodedProgressive;
platform::TMemoryStream gEncoded;

// Writes the bitmap at quality 80, 4:2:0, from the stream's start (whose memory a previous
// write left in place, as tjbench keeps its output buffer).
void Encode(platform::TMemoryStream& Stream, TIEBitmap& Bitmap, bool Progressive) {
    Stream.SetPosition(0);
    TIOParamsVals params(nullptr);
    params.JPEGQuality = 80;
    params.JPEGColorSpace = 2;
    params.JPEGChromaSubsampling = 1; // 4:2:0
    params.JPEGProgressive = Progressive;
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    IEWriteJPEG(Stream, Bitmap, params, progress);
}

std::vector<uint8_t> Encoded(TIEBitmap& Bitmap, bool Progressive) {
    platform::TMemoryStream stream;
    Encode(stream, Bitmap, Progressive);
    const auto* p = static_cast<const uint8_t*>(stream.Memory());
    return std::vector<uint8_t>(p, p + stream.Position());
}

void Save(const std::string& Name, const std::vector<uint8_t>& Data) {
    std::ofstream(File(Name), std::ios::binary)
        .write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
}

// The picture, and the same pixels as the PPM tjbench encodes.
void MakeFixtures() {
    bench::MakePhotoPicture(gPicture, kWidth, kHeight, "picture.ppm");
    gBaseline = Encoded(gPicture, false);
    gProgressive = Encoded(gPicture, true);
    Save("baseline.jpg", gBaseline);
    Save("progressive.jpg", gProgressive);
}

double Seconds(const timeval& Time) {
    return double(Time.tv_sec) + double(Time.tv_usec) / 1e6;
}

// Seconds per image of CPU time by tjbench: the last figure of its result row (decompression)
// or the one before the ratio (compression), in megapixels of the full image per second.
double Tjbench(const std::string& Arguments, bool Compress) {
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    const auto start = std::chrono::steady_clock::now();
    const std::string out =
        Output("tjbench " + Arguments +
               " -accuratedct -quiet -nowrite -benchtime 3 -warmup 1 2>&1 | grep '^BGR'");
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_CHILDREN, &after);
    const double cpu = Seconds(after.ru_utime) - Seconds(before.ru_utime) +
                       Seconds(after.ru_stime) - Seconds(before.ru_stime);
    std::istringstream row(out);
    std::vector<std::string> fields;
    for (std::string field; row >> field;)
        fields.push_back(field);
    if (fields.size() < 3 || wall <= 0)
        return 0;
    const double megapixels =
        std::atof(fields[Compress ? fields.size() - 3 : fields.size() - 1].c_str());
    if (megapixels <= 0)
        return 0;
    return double(kWidth) * kHeight / (megapixels * 1e6) * std::min(1.0, cpu / wall);
}

double TjDecode() {
    return Tjbench("'" + File("baseline.jpg") + "'", false);
}
double TjDecodeEighth() {
    return Tjbench("'" + File("baseline.jpg") + "' -scale 1/8", false);
}
double TjDecodeProgressive() {
    return Tjbench("'" + File("progressive.jpg") + "'", false);
}
double TjEncode() {
    return Tjbench("'" + File("picture.ppm") + "' 80 -subsamp 420 -componly", true);
}

void Decode(benchmark::State& state, const std::vector<uint8_t>* Data, int Scale,
            TIEBitmap* Bitmap) {
    TIOParamsVals params(nullptr);
    for (auto _ : state) {
        TIEMemStream stream(Data->data(), int64_t(Data->size()));
        params.JPEGScale = uint8_t(Scale);
        bool aborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &aborting;
        IEReadJPEG(stream, nullptr, *Bitmap, params, progress, false, false, false, false, false,
                   false, -1, false);
        if (aborting)
            state.SkipWithError("the read failed");
    }
}

void Ours_Encode(benchmark::State& state) {
    for (auto _ : state)
        Encode(gEncoded, gPicture, false);
}

} // namespace

BENCHMARK_CAPTURE(Decode, Ours_Decode, &gBaseline, 1, &gDecoded)->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Peer, Tjbench_Decode, TjDecode)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Decode, Ours_DecodeEighth, &gBaseline, 4, &gDecodedEighth)
    ->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Peer, Tjbench_DecodeEighth, TjDecodeEighth)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Decode, Ours_DecodeProgressive, &gProgressive, 1, &gDecodedProgressive)
    ->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Peer, Tjbench_DecodeProgressive, TjDecodeProgressive)->Apply(bench::OneManualRun);
BENCHMARK(Ours_Encode)->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Peer, Tjbench_Encode, TjEncode)->Apply(bench::OneManualRun);

int main(int argc, char** argv) {
    QTemporaryDir folder;
    gFolder = folder.path().toStdString();
    MakeFixtures();
    benchmark::Initialize(&argc, argv);
    bench::TRatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("JPEG decode", "Decode/Ours_Decode", "Peer/Tjbench_Decode");
    reporter.PrintRatio("JPEG decode 1/8", "Decode/Ours_DecodeEighth", "Peer/Tjbench_DecodeEighth");
    reporter.PrintRatio("JPEG decode progressive", "Decode/Ours_DecodeProgressive",
                        "Peer/Tjbench_DecodeProgressive");
    reporter.PrintRatio("JPEG encode at 80", "Ours_Encode", "Peer/Tjbench_Encode");
    return 0;
}
