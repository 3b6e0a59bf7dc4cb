// The BMP codec and the CMYK rows beside real peers, in one run:
//   - decoding and encoding a 6000 x 4000 24-bit file against Pillow (goal: ratio <= 1.1);
//   - decoding and encoding a 6000 x 4000 RLE8 file against ImageMagick (goal: <= 1.0);
//   - CMYK to RGB rows against one Little CMS transform per row (goal: <= 1.2).
// The peers time themselves inside their own process (no start-up in the figures): Pillow by
// time.perf_counter around its calls, ImageMagick by its -bench option on one thread; the
// encode of ImageMagick starts from its memory-mapped cache format, less that format's read.
// Needs /usr/bin/python3 with PIL and convert-im6.q16.
#include <benchmark/benchmark.h>

#include "BenchPeers.h"
#include "BenchRatio.h"

#include <lcms2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "imaging/codecs/bmpfilt.h"
#include "imaging/codecs/zazodedio_cmyk.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/ielibrary.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

using bench::File;
using bench::Output;
using bench::Peer;

void Read(const std::string& path, TIEBitmap& bitmap, bool native) {
    platform::TFileStream stream(path, platform::fmOpenRead);
    TIOParamsVals params(nullptr);
    params.NativePixelFormat = native;
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TIEMask> mask;
    IEReadBMP(stream, bitmap, 0, params, progress, false, false, mask, true);
}

void Write(const std::string& path, TIEBitmap& bitmap, uint8_t samples, uint8_t compression) {
    platform::TFileStream stream(path, platform::fmCreate);
    TIOParamsVals params(nullptr);
    params.SamplesPerPixel = samples;
    params.BMPCompression = compression;
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    IEWriteBMP(stream, bitmap, params, progress, false);
}

// The fixtures: a 24-bit picture with smooth gradients and an RLE8 file of 60 colours in
// bands, as photographs and drawings have them.
void MakeFixtures() {
    TIEBitmap image(kWidth, kHeight, ie24RGB);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<TIERGBPixel*>(image.GetScanline(y));
        for (int x = 0; x < kWidth; ++x)
            row[x] = TIERGBPixel{uint8_t(x * 255 / kWidth), uint8_t(y * 255 / kHeight),
                                 uint8_t((x + y) & 0xFF)};
    }
    Write(File("rgb24.bmp"), image, 3, 0);
    TIEBitmap bands(kWidth, kHeight, ie8p);
    for (int i = 0; i < 256; ++i)
        bands.SetPaletteColor(i, TIERGBPixel{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = bands.GetScanline(y);
        for (int x = 0; x < kWidth; ++x)
            row[x] = uint8_t(((x / 37) + (y / 23)) % 60);
    }
    Write(File("rle8.bmp"), bands, 1, 1);
}

// Seconds per call of the peer, measured inside the peer.
double PillowSeconds(const std::string& work) {
    return bench::PillowSeconds({"src = Image.open(sys.argv[1]); src.load()",
                                 work,
                                 {File("rgb24.bmp"), File("pillow-out.bmp")},
                                 5,
                                 "perf_counter"});
}

double ImageMagickSeconds(const std::string& arguments) {
    const std::string out =
        Output("convert-im6.q16 -limit thread 1 -bench 5 " + arguments + " 2>&1");
    std::smatch match;
    static const std::regex ips(R"(([0-9.]+)ips)");
    return std::regex_search(out, match, ips) ? 1.0 / std::stod(match[1]) : 0;
}

void Ours_Decode24(benchmark::State& state) {
    TIEBitmap bitmap;
    for (auto _ : state)
        Read(File("rgb24.bmp"), bitmap, false);
}

void Ours_Encode24(benchmark::State& state) {
    TIEBitmap bitmap;
    Read(File("rgb24.bmp"), bitmap, false);
    for (auto _ : state)
        Write(File("ours-out.bmp"), bitmap, 3, 0);
}

void Ours_DecodeRLE8(benchmark::State& state) {
    TIEBitmap bitmap;
    for (auto _ : state)
        Read(File("rle8.bmp"), bitmap, true);
}

void Ours_EncodeRLE8(benchmark::State& state) {
    TIEBitmap bitmap;
    Read(File("rle8.bmp"), bitmap, true);
    for (auto _ : state)
        Write(File("ours-rle8.bmp"), bitmap, 1, 1);
}

// A peer's own figure as the benchmark's time.
double PillowDecode() {
    return PillowSeconds("Image.open(sys.argv[1]).load()");
}
double PillowEncode() {
    return PillowSeconds("src.save(sys.argv[2])");
}
double MagickDecodeRLE8() {
    return ImageMagickSeconds("'" + File("rle8.bmp") + "' null:");
}
// From ImageMagick's own memory-mapped cache format, whose read costs next to nothing; the
// read that remains is taken off.
double MagickEncodeRLE8() {
    Output("convert-im6.q16 '" + File("rle8.bmp") + "' '" + File("rle8.mpc") + "'");
    const std::string cache = "'" + File("rle8.mpc") + "'";
    return ImageMagickSeconds(cache + " -compress RLE 'BMP3:" + File("im-rle8.bmp") + "'") -
           ImageMagickSeconds(cache + " null:");
}

void Ours_CMYKRows(benchmark::State& state) {
    std::vector<uint8_t> cmyk(size_t(kWidth) * 4);
    for (size_t i = 0; i < cmyk.size(); ++i)
        cmyk[i] = uint8_t(i * 31);
    std::vector<TIERGBPixel> rgb(kWidth);
    for (auto _ : state)
        for (int row = 0; row < 400; ++row)
            IECMYKToRGBRow(cmyk.data(), rgb.data(), kWidth);
}

void LittleCMS_CMYKRows(benchmark::State& state) {
    cmsHPROFILE profile = cmsOpenProfileFromFile(IECMYKProfileFile.c_str(), "r");
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(profile, TYPE_CMYK_8_REV, srgb, TYPE_BGR_8,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    std::vector<uint8_t> cmyk(size_t(kWidth) * 4);
    for (size_t i = 0; i < cmyk.size(); ++i)
        cmyk[i] = uint8_t(i * 31);
    std::vector<uint8_t> rgb(size_t(kWidth) * 3);
    for (auto _ : state)
        for (int row = 0; row < 400; ++row)
            cmsDoTransform(transform, cmyk.data(), rgb.data(), kWidth);
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(profile);
}

} // namespace

BENCHMARK(Ours_Decode24)->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Peer, Pillow_Decode24, PillowDecode)->Apply(bench::OneManualRun);
BENCHMARK(Ours_Encode24)->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Peer, Pillow_Encode24, PillowEncode)->Apply(bench::OneManualRun);
BENCHMARK(Ours_DecodeRLE8)->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Peer, Magick_DecodeRLE8, MagickDecodeRLE8)->Apply(bench::OneManualRun);
BENCHMARK(Ours_EncodeRLE8)->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Peer, Magick_EncodeRLE8, MagickEncodeRLE8)->Apply(bench::OneManualRun);
BENCHMARK(Ours_CMYKRows)->Apply(bench::Repeated);
BENCHMARK(LittleCMS_CMYKRows)->Apply(bench::Repeated);

int main(int argc, char** argv) {
    bench::TBenchMain program;
    program.MakeFixtures = MakeFixtures;
    program.Ratios = {
        {"24-bit decode", "Ours_Decode24", "Peer/Pillow_Decode24"},
        {"24-bit encode", "Ours_Encode24", "Peer/Pillow_Encode24"},
        {"RLE8 decode", "Ours_DecodeRLE8", "Peer/Magick_DecodeRLE8"},
        {"RLE8 encode", "Ours_EncodeRLE8", "Peer/Magick_EncodeRLE8"},
        {"CMYK rows", "Ours_CMYKRows", "LittleCMS_CMYKRows"},
    };
    return bench::RunBenchmarks(argc, argv, program);
}
