// The JPEG 2000 codec and the camera RAW reader beside their libraries and peers, in one run:
//   - JPEG 2000 decode and encode of a 4000 x 3000 RGB picture, lossless and at rate 0.1,
//     against a bare OpenJPEG loop in this program with the same parameters (goal: <= 1.05),
//     against opj_decompress -threads 1 and opj_compress, and ImageMagick on one thread
//     (goal: <= 1.0);
//   - camera RAW decode of a 6000 x 4000 DNG against a bare LibRaw pipeline with the same
//     options (goal: <= 1.05).
// Every figure is CPU time (the machine is shared): ours and the bare loops by the process's
// CPU clock around each run, the peer tools by the CPU time of the finished child processes.
// The repetitions of all benchmarks run in random interleaving, so that a change of the
// machine's load falls on both sides of a ratio. Run it with OMP_NUM_THREADS=1: LibRaw's
// OpenMP threads otherwise spin on a loaded machine and their spinning counts as CPU time.
// Needs opj_compress, opj_decompress, convert-im6.q16 and /usr/bin/python3.
#include <benchmark/benchmark.h>

#include "BenchPeers.h"
#include "BenchRatio.h"

#include <openjpeg.h>
#include <sys/resource.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/iej2000.h"
#include "imaging/codecs/ieraw.h"
#include "imaging/codecs/ieraw_libraw.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/ielibrary.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr double kRate = 0.1;

using bench::CPUTimed;
using bench::File;
using bench::Output;
using bench::Peer;

void Repeated(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly()->Unit(
        benchmark::kMillisecond);
}

// The CPU time of a shell command and every process it waited for.
double ChildCpuSeconds(const std::string& command) {
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    if (std::system(command.c_str()) != 0)
        return 0;
    getrusage(RUSAGE_CHILDREN, &after);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) -
           seconds(before.ru_stime);
}

// ---- JPEG 2000 ----

TIEBitmap& Picture() {
    static TIEBitmap picture;
    return picture;
}

void WriteOurs(const std::string& path, TIEBitmap& bitmap, double rate) {
    platform::TFileStream stream(path, platform::fmCreate);
    TIOParamsVals params(nullptr);
    params.J2000ColorSpace = 1;
    params.J2000Rate = rate;
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    IEWriteJ2000(stream, bitmap, params, ieJ2000FormatJP2, progress);
}

void ReadOurs(const std::string& path, TIEBitmap& bitmap) {
    platform::TFileStream stream(path, platform::fmOpenRead);
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    IEReadJ2000(stream, bitmap, params, progress, false);
}

// A photograph-like picture: smooth gradients with a fine texture; also as PPM for the peers.
void MakeJ2000Fixtures() {
    TIEBitmap& image = Picture();
    image.Allocate(kWidth, kHeight, ie24RGB);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<TIERGBPixel*>(image.GetScanline(y));
        for (int x = 0; x < kWidth; ++x)
            row[x] = TIERGBPixel{uint8_t(x * 255 / kWidth + ((x * y) & 7)),
                                 uint8_t(y * 255 / kHeight), uint8_t(((x + y) / 3) & 0xFF)};
    }
    WriteOurs(File("lossless.jp2"), image, 1);
    WriteOurs(File("rate.jp2"), image, kRate);
    Output("convert-im6.q16 '" + File("lossless.jp2") + "' '" + File("picture.ppm") + "'");
}

// The bare library: the same decoder set-up on a file stream, no conversion afterwards.
void BareDecode(const std::string& path) {
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* image = nullptr;
    if (opj_setup_decoder(codec, &parameters) && opj_read_header(stream, codec, &image) &&
        opj_decode(codec, stream, image))
        opj_end_decompress(codec, stream);
    opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
}

// The bare library: the writer's parameters on an image already filled (filling not counted).
void BareEncode(benchmark::State& state, double rate) {
    std::vector<opj_image_cmptparm_t> parms(3);
    for (auto& p : parms) {
        p = {};
        p.dx = p.dy = 1;
        p.w = kWidth;
        p.h = kHeight;
        p.prec = 8;
    }
    opj_image_t* image = opj_image_create(3, parms.data(), OPJ_CLRSPC_SRGB);
    image->x1 = kWidth;
    image->y1 = kHeight;
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = Picture().GetScanline(y);
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                image->comps[c].data[size_t(y) * kWidth + size_t(x)] = row[3 * x + 2 - c];
    }
    CPUTimed(state, [&] {
        opj_cparameters_t parameters;
        opj_set_default_encoder_parameters(&parameters);
        parameters.tcp_numlayers = 1;
        parameters.cp_disto_alloc = 1;
        parameters.tcp_rates[0] = rate < 1 ? float(1 / rate) : 0;
        parameters.irreversible = 0;
        parameters.tcp_mct = 1;
        parameters.prog_order = OPJ_LRCP;
        opj_stream_t* stream =
            opj_stream_create_default_file_stream(File("bare.jp2").c_str(), OPJ_FALSE);
        opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
        if (opj_setup_encoder(codec, &parameters, image) &&
            opj_start_compress(codec, image, stream) && opj_encode(codec, stream))
            opj_end_compress(codec, stream);
        opj_destroy_codec(codec);
        opj_stream_destroy(stream);
    });
    opj_image_destroy(image);
}

void Ours_DecodeLossless(benchmark::State& state) {
    TIEBitmap bitmap;
    CPUTimed(state, [&] { ReadOurs(File("lossless.jp2"), bitmap); });
}
void Ours_DecodeRate(benchmark::State& state) {
    TIEBitmap bitmap;
    CPUTimed(state, [&] { ReadOurs(File("rate.jp2"), bitmap); });
}
void Bare_DecodeLossless(benchmark::State& state) {
    CPUTimed(state, [] { BareDecode(File("lossless.jp2")); });
}
void Bare_DecodeRate(benchmark::State& state) {
    CPUTimed(state, [] { BareDecode(File("rate.jp2")); });
}
void Ours_EncodeLossless(benchmark::State& state) {
    CPUTimed(state, [] { WriteOurs(File("ours.jp2"), Picture(), 1); });
}
void Ours_EncodeRate(benchmark::State& state) {
    CPUTimed(state, [] { WriteOurs(File("ours.jp2"), Picture(), kRate); });
}
void Bare_EncodeLossless(benchmark::State& state) {
    BareEncode(state, 1);
}
void Bare_EncodeRate(benchmark::State& state) {
    BareEncode(state, kRate);
}

std::string Quoted(const std::string& name) {
    return "'" + File(name) + "'";
}
double OpjDecompressLossless() {
    return ChildCpuSeconds("opj_decompress -threads 1 -i " + Quoted("lossless.jp2") + " -o " +
                           Quoted("peer.ppm") + " >/dev/null");
}
double OpjDecompressRate() {
    return ChildCpuSeconds("opj_decompress -threads 1 -i " + Quoted("rate.jp2") + " -o " +
                           Quoted("peer.ppm") + " >/dev/null");
}
double OpjCompressLossless() {
    return ChildCpuSeconds("OPJ_NUM_THREADS=1 opj_compress -i " + Quoted("picture.ppm") + " -o " +
                           Quoted("peer.jp2") + " >/dev/null");
}
double OpjCompressRate() {
    return ChildCpuSeconds("OPJ_NUM_THREADS=1 opj_compress -r 10 -i " + Quoted("picture.ppm") +
                           " -o " + Quoted("peer.jp2") + " >/dev/null");
}
double MagickDecodeLossless() {
    return ChildCpuSeconds("convert-im6.q16 -limit thread 1 " + Quoted("lossless.jp2") + " null:");
}
double MagickEncodeLossless() {
    return ChildCpuSeconds("convert-im6.q16 -limit thread 1 " + Quoted("picture.ppm") +
                           " -quality 100 " + Quoted("magick.jp2"));
}

// ---- camera RAW ----

void MakeRawFixture() {
    Output("/usr/bin/python3 " VANTREL_SOURCE_DIR "/tests/support/make_dng.py " +
           Quoted("big.dng") + " --width 6000 --height 4000 --preview");
}

void Ours_DecodeRAW(benchmark::State& state) {
    TIEBitmap bitmap;
    CPUTimed(state, [&] {
        platform::TFileStream stream(File("big.dng"), platform::fmOpenRead);
        TIOParamsVals params(nullptr);
        bool aborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &aborting;
        IEReadRAW(stream, bitmap, params, progress, false);
    });
}

// The same options on LibRaw's own file input; the image made and freed as ours is.
void Bare_DecodeRAW(benchmark::State& state) {
    const TIOParamsVals params(nullptr);
    CPUTimed(state, [&] {
        auto raw = std::make_unique<LibRaw>();
        if (raw->open_file(File("big.dng").c_str()) != LIBRAW_SUCCESS)
            return;
        IERAWSetOptions(*raw, params, false);
        raw->unpack();
        raw->dcraw_process();
        int error = 0;
        LibRaw::dcraw_clear_mem(raw->dcraw_make_mem_image(&error));
    });
}

} // namespace

BENCHMARK(Ours_DecodeLossless)->Apply(Repeated);
BENCHMARK(Bare_DecodeLossless)->Apply(Repeated);
BENCHMARK_CAPTURE(Peer, OpjDecompress_Lossless, OpjDecompressLossless)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Peer, Magick_DecodeLossless, MagickDecodeLossless)->Apply(bench::OneManualRun);
BENCHMARK(Ours_DecodeRate)->Apply(Repeated);
BENCHMARK(Bare_DecodeRate)->Apply(Repeated);
BENCHMARK_CAPTURE(Peer, OpjDecompress_Rate, OpjDecompressRate)->Apply(bench::OneManualRun);
BENCHMARK(Ours_EncodeLossless)->Apply(Repeated);
BENCHMARK(Bare_EncodeLossless)->Apply(Repeated);
BENCHMARK_CAPTURE(Peer, OpjCompress_Lossless, OpjCompressLossless)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Peer, Magick_EncodeLossless, MagickEncodeLossless)->Apply(bench::OneManualRun);
BENCHMARK(Ours_EncodeRate)->Apply(Repeated);
BENCHMARK(Bare_EncodeRate)->Apply(Repeated);
BENCHMARK_CAPTURE(Peer, OpjCompress_Rate, OpjCompressRate)->Apply(bench::OneManualRun);
BENCHMARK(Ours_DecodeRAW)->Apply(Repeated);
BENCHMARK(Bare_DecodeRAW)->Apply(Repeated);

int main(int argc, char** argv) {
    bench::TBenchMain program;
    program.MakeFixtures = [] {
        MakeJ2000Fixtures();
        MakeRawFixture();
    };
    program.Flags = {"--benchmark_enable_random_interleaving=true"};
    program.Ratios = {
        {"decode lossless vs bare OpenJPEG", "Ours_DecodeLossless", "Bare_DecodeLossless"},
        {"decode lossless vs opj_decompress", "Ours_DecodeLossless", "Peer/OpjDecompress_Lossless"},
        {"decode lossless vs ImageMagick", "Ours_DecodeLossless", "Peer/Magick_DecodeLossless"},
        {"decode rate 0.1 vs bare OpenJPEG", "Ours_DecodeRate", "Bare_DecodeRate"},
        {"decode rate 0.1 vs opj_decompress", "Ours_DecodeRate", "Peer/OpjDecompress_Rate"},
        {"encode lossless vs bare OpenJPEG", "Ours_EncodeLossless", "Bare_EncodeLossless"},
        {"encode lossless vs opj_compress", "Ours_EncodeLossless", "Peer/OpjCompress_Lossless"},
        {"encode lossless vs ImageMagick", "Ours_EncodeLossless", "Peer/Magick_EncodeLossless"},
        {"encode rate 0.1 vs bare OpenJPEG", "Ours_EncodeRate", "Bare_EncodeRate"},
        {"encode rate 0.1 vs opj_compress", "Ours_EncodeRate", "Peer/OpjCompress_Rate"},
        {"RAW decode vs bare LibRaw", "Ours_DecodeRAW", "Bare_DecodeRAW"},
    };
    return bench::RunBenchmarks(argc, argv, program);
}
