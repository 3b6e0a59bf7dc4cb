// ICC conversion of a 6000 x 4000 CMYK image (a CMYK table profile to sRGB) three ways in one
// run: TIEICC::TransformBitmap into ie24RGB, bare Little CMS (cmsDoTransform row by row with
// the same profiles, formats, intent and flags, the transform made in each run as
// TransformBitmap makes it), and ImageMagick's -profile on the same raw pixels. Prints the
// ratios; the goal is at most 1.1 of bare Little CMS.
#include "BenchRatio.h"

#include "imaging/core/iebitmap.h"
#include "imaging/core/ieicc.h"
#include "imaging/support/TestProfiles.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <lcms2.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Two inputs built once and shared, the profile bytes and the stored CMYK pixels, feed three
// benchmarks that convert the same image by different routes. The TIEICC run refills its bitmap
// before each conversion, the Little CMS run reads the shared pixels directly, and the ImageMagick
// run goes through files and a separate process. main hands the reporter to the benchmark run
// first, then asks it for ratios by benchmark name.
constexpr int32_t Width = 6000, Height = 4000;

const std::vector<uint8_t>& CMYKProfile() {
    static const std::vector<uint8_t> bytes = test::CMYKTableProfileBytes();
    return bytes;
}

// Stored CMYK (255 = no ink), smooth gradients with some noise.
const std::vector<uint8_t>& Pixels() {
    // 96,000,000 bytes, built on the first call and then reused; the fixed seed gives the same
    // noise in every run.
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> p(size_t(Width) * Height * 4);
        std::mt19937 random(7);
        for (int32_t y = 0; y < Height; ++y)
            for (int32_t x = 0; x < Width; ++x) {
                uint8_t* q = p.data() + (size_t(y) * Width + x) * 4;
                // Stays within a byte: x = 5999 gives 1529745 / 6000 = 254.
                q[0] = uint8_t(x * 255 / Width);
                q[1] = uint8_t(y * 255 / Height);
                q[2] = uint8_t((x + y) & 255);
                // 200 to 255, so black ink is at most 55 and the other channels stay visible in
                // the result.
                q[3] = uint8_t(200 + random() % 56);
            }
        return p;
    }();
    return pixels;
}

void FillBitmap(imaging::TIEBitmap& Bitmap) {
    Bitmap.Allocate(Width, Height, imaging::ieCMYK);
    // Copied by row, 24000 bytes each, so the bitmap alone decides where its rows lie.
    for (int32_t y = 0; y < Height; ++y)
        std::memcpy(Bitmap.GetScanline(y), Pixels().data() + size_t(y) * Width * 4,
                    size_t(Width) * 4);
}

void BM_TransformBitmap(benchmark::State& State) {
    imaging::TIEICC cmyk, srgb;
    cmyk.LoadFromBuffer(CMYKProfile().data(), int32_t(CMYKProfile().size()));
    srgb.LoadSRGBProfile();
    for (auto _ : State) {
        // The conversion changes the bitmap's format, so each run needs a new CMYK one; filling it
        // is kept off the clock.
        State.PauseTiming();
        imaging::TIEBitmap bitmap;
        FillBitmap(bitmap);
        State.ResumeTiming();
        if (!cmyk.TransformBitmap(bitmap, imaging::ie24RGB, srgb))
            State.SkipWithError("TransformBitmap failed");
        benchmark::DoNotOptimize(bitmap.GetScanline(0));
    }
}

void BM_cmsDoTransform(benchmark::State& State) {
    cmsHPROFILE cmyk =
        cmsOpenProfileFromMem(CMYKProfile().data(), cmsUInt32Number(CMYKProfile().size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    for (auto _ : State) {
        // A fresh output image, as TransformBitmap makes one.
        std::vector<uint8_t> out(size_t(Width) * Height * 3);
        // The _REV input format reads 255 as no ink, as the pixels are stored, so no separate
        // inversion is needed.
        cmsHTRANSFORM t = cmsCreateTransform(cmyk, TYPE_CMYK_8_REV, srgb, TYPE_BGR_8,
                                             INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC);
        // The last argument counts pixels, not bytes: each row advances 24000 bytes in the source
        // and 18000 in the output.
        for (int32_t y = 0; y < Height; ++y)
            cmsDoTransform(t, Pixels().data() + size_t(y) * Width * 4,
                           out.data() + size_t(y) * Width * 3, Width);
        cmsDeleteTransform(t);
        benchmark::DoNotOptimize(out.data());
    }
    cmsCloseProfile(cmyk);
    cmsCloseProfile(srgb);
}

void BM_ImageMagickProfile(benchmark::State& State) {
    QTemporaryDir dir;
    const QString in = dir.filePath("in.cmyk"), out = dir.filePath("out.rgb");
    const QString cmykPath = dir.filePath("cmyk.icc"), srgbPath = dir.filePath("srgb.icc");
    test::SaveProfile(CMYKProfile(), cmykPath.toStdString());
    test::SaveProfile(test::SRGBProfileBytes(), srgbPath.toStdString());
    // ImageMagick's raw CMYK holds ink amounts.
    QByteArray ink(reinterpret_cast<const char*>(Pixels().data()), qsizetype(Pixels().size()));
    // Inverts the stored values: 200 becomes 55.
    for (char& c : ink)
        c = char(255 - uint8_t(c));
    QFile file(in);
    file.open(QIODevice::WriteOnly);
    file.write(ink);
    file.close();
    // Raw input has no header, so size and depth must precede it. The first -profile assigns the
    // CMYK profile, the second converts to sRGB; swapping them changes the meaning.
    const QStringList arguments = {"-size",      QString("%1x%2").arg(Width).arg(Height),
                                   "-depth",     "8",
                                   "cmyk:" + in, "-intent",
                                   "Perceptual", "-profile",
                                   cmykPath,     "-profile",
                                   srgbPath,     "rgb:" + out};
    for (auto _ : State) {
        // Waits for the process to end, so its start-up and file access are timed too. A tool that
        // can't start also returns nonzero.
        if (QProcess::execute("convert-im6.q16", arguments) != 0)
            State.SkipWithError("convert-im6.q16 failed");
    }
}

BENCHMARK(BM_TransformBitmap)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->UseRealTime();
BENCHMARK(BM_cmsDoTransform)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->UseRealTime();
// Wall time is needed here, since the work happens in a child process whose CPU time isn't this
// one's.
BENCHMARK(BM_ImageMagickProfile)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered functions; rename both together.
    reporter.PrintRatio("TransformBitmap vs bare Little CMS", "BM_TransformBitmap",
                        "BM_cmsDoTransform");
    reporter.PrintRatio("TransformBitmap vs ImageMagick -profile", "BM_TransformBitmap",
                        "BM_ImageMagickProfile");
    return 0;
}
