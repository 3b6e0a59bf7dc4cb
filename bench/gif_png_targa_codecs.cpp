// The GIF, PNG and Targa codecs beside real peers, in one run, by CPU time (the machine is
// shared; wall time follows its load):
//   - PNG decode and encode of 6000 x 4000 RGB and RGBA against a bare libpng loop in this
//     process with the same transformations, zlib level 5, filters none and Paeth (goal:
//     ratio <= 1.05), and against ImageMagick on one thread (goal: <= 1.0);
//   - a 4000 x 3000 GIF frame read and written against Pillow's load() and save (goal: <= 1.0);
//   - run-length Targa, 24 and 32 bits, 6000 x 4000, read (and written at 24 bits) against
//     Pillow (goal: <= 1.0).
// Pillow times itself with time.process_time around its calls; ImageMagick's CPU time is that
// of its process, less the same command over a 1 x 1 image (start-up) or over its
// memory-mapped cache format (the read before an encode).
// Needs /usr/bin/python3 with PIL and convert-im6.q16.
#include <benchmark/benchmark.h>

#include "BenchPeers.h"
#include "BenchRatio.h"

#include <png.h>
#include <sys/resource.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/giffilt.h"
#include "imaging/codecs/giflzw.h"
#include "imaging/codecs/pngfilt.h"
#include "imaging/codecs/targafilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/ielibrary.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

// Times the codecs on files in the benchmark folder and compares the CPU time with libpng,
// ImageMagick and Pillow. MakeFixtures must run first: it draws the pictures into gFix and encodes
// them to the files that the decode benchmarks and the peers open. Encode benchmarks take pixels
// from gFix and write under other names, so the input files stay as they were made. Small wrappers
// set up stream, parameters and progress record for each codec call, and their settings have to
// match those of the peers. At the end main pairs benchmarks by name into ratios.
constexpr int kWidth = 6000, kHeight = 4000;
// The GIF frame has its own size, so it can't go through InterleavedRows or BareEncode, which
// assume kWidth by kHeight.
constexpr int kGIFWidth = 4000, kGIFHeight = 3000;

using bench::CPUTimed;
using bench::File;
using bench::Output;
using bench::Peer;

void OursTimed(benchmark::internal::Benchmark* b) {
    // Manual time makes the library use the seconds measured by the benchmark itself instead of
    // its own clock. Three repetitions are run, and only their mean, median and spread are
    // reported.
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();
}

// ---- Fixtures -----------------------------------------------------------------------------

// Smooth gradients with a little noise above, flat bands below: photograph and drawing.
std::unique_ptr<TIEBitmap> Picture(int width, int height, bool alpha) {
    auto image = std::make_unique<TIEBitmap>(width, height, ie24RGB);
    // A fixed start value makes the picture repeatable. The alpha branch draws no noise, so the
    // RGB and RGBA pictures of one size have identical colours.
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<TIERGBPixel*>(image->GetScanline(y));
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245 + 12345;
            const auto n = uint8_t(noise >> 29);
            // The upper half changes from pixel to pixel, with noise of 0..7 added, and wraps past
            // 255: at x = 5999 of 6000 red is 254 + 7 = 261, stored as 5. In the lower half the
            // integer division comes first, giving flat bands 97 pixels wide and 61 rows high: x =
            // 679 is band 7, whose red is 280 - 256 = 24. Those bands give the run-length coder
            // long runs and the upper half gives it few.
            row[x] = y < height / 2 ? TIERGBPixel{uint8_t(x * 255 / width + n),
                                                  uint8_t(y * 255 / height), uint8_t((x + y) + n)}
                                    : TIERGBPixel{uint8_t(x / 97 * 40), uint8_t(y / 61 * 20), 90};
        }
        // The left half is opaque, and the right half changes with each pixel: for width 6000, x =
        // 3000 in row 0 gives 21000 modulo 256 = 8. An encoder thus meets both constant and busy
        // alpha.
        if (alpha) {
            uint8_t* a = image->EnsureAlphaChannel()->GetScanline(y);
            for (int x = 0; x < width; ++x)
                a[x] = uint8_t(x < width / 2 ? 255 : x * 7 + y);
        }
    }
    return image;
}

// The record keeps the address of the caller's flag, so that flag must outlive it. The wrappers
// below declare the flag just before the record, in the same scope.
TIEProgressRecord NoProgress(bool& aborting) {
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    return progress;
}

// Returns null for a picture without an alpha channel, the same value that the RGB callers pass to
// WritePNG as their mask.
std::unique_ptr<TIEMask> MaskOf(TIEBitmap& image) {
    if (!image.HasAlphaChannel())
        return nullptr;
    auto mask = std::make_unique<TIEMask>();
    image.EnsureAlphaChannel()->CopyToMask(mask.get());
    // Set by hand instead of being worked out from the pixels. It fits the alpha drawn by Picture,
    // whose right half goes below 255.
    mask->Full = false;
    return mask;
}

// Filled once by MakeFixtures. Frame is the palette picture for the GIF writer, and Alpha is the
// mask taken from RGBA and has to accompany it into WritePNG.
struct TFixtures {
    std::unique_ptr<TIEBitmap> RGB, RGBA, Frame;
    std::unique_ptr<TIEMask> Alpha;
    std::vector<uint8_t> RGBPixels, RGBAPixels; // blue-green-red(-alpha) rows for bare libpng
} gFix;

// A null mask writes the RGB file, and a mask adds the alpha. The filter is 0 for none or 2 for
// Paeth, the same numbers BareEncode takes. Level 5 is also set in BareEncode and implied by
// ImageMagick's quality 50; changing one alone would compare different amounts of compression.
void WritePNG(const std::string& path, TIEBitmap& image, TIEMask* mask, int filter) {
    platform::TFileStream stream(path, platform::fmCreate);
    TIOParamsVals params(nullptr);
    params.SamplesPerPixel = 3;
    params.PNGRowFilter = uint8_t(filter);
    params.PNGCompressionLevel = 5;
    bool aborting = false;
    TIEProgressRecord progress = NoProgress(aborting);
    IEWritePNG(stream, image, params, progress, mask);
}

void ReadPNG(const std::string& path, TIEBitmap& image) {
    // Opening the file falls inside the timed call, as it does in BareDecode, so both sides pay
    // for it.
    platform::TFileStream stream(path, platform::fmOpenRead);
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TIEProgressRecord progress = NoProgress(aborting);
    IEReadPNG(stream, image, params, progress, false);
}

void WriteGIF(const std::string& path, TIEBitmap& image) {
    platform::TFileStream stream(path, platform::fmCreate);
    TIOParamsVals params(nullptr);
    params.BitsPerSample = 8;
    // The LZW coder reaches the GIF writer as a function in the parameters, and ReadGIF passes the
    // decoder in the same way.
    params.GIFLZWEncoder = GIFLZWCompress;
    bool aborting = false;
    TIEProgressRecord progress = NoProgress(aborting);
    IEWriteGIF(stream, image, params, progress);
}

void ReadGIF(const std::string& path, TIEBitmap& image) {
    platform::TFileStream stream(path, platform::fmOpenRead);
    TIOParamsVals params(nullptr);
    params.NativePixelFormat = true; // as Pillow's palette image
    params.GIFLZWDecoder = GIFLZWDecompress;
    bool aborting = false;
    TIEProgressRecord progress = NoProgress(aborting);
    // The reader needs somewhere to put a mask and a frame count. Neither is used here, and a mask
    // it creates is freed on return, within the timed call.
    std::unique_ptr<TIEMask> mask;
    int32_t frames = 0;
    IEReadGIF(stream, image, frames, params, progress, false, mask, false);
}

void WriteTGA(const std::string& path, TIEBitmap& image) {
    platform::TFileStream stream(path, platform::fmCreate);
    TIOParamsVals params(nullptr);
    params.SamplesPerPixel = 3;
    // Without this flag the pixels would be stored uncompressed, and the comparison with Pillow's
    // tga_rle would mean nothing.
    params.TGARunLength = true;
    bool aborting = false;
    TIEProgressRecord progress = NoProgress(aborting);
    IEWriteTGA(stream, image, params, progress, nullptr);
}

void ReadTGA(const std::string& path, TIEBitmap& image) {
    platform::TFileStream stream(path, platform::fmOpenRead);
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TIEProgressRecord progress = NoProgress(aborting);
    std::unique_ptr<TIEMask> mask;
    IEReadTGA(stream, image, params, progress, false, mask, false);
}

// Flattens a picture into rows without padding, ready for png_write_row. It works only for
// pictures of kWidth by kHeight. With alpha, the pixel x = 2, y = 1 starts at (6000 + 2) * 4 =
// 24008.
std::vector<uint8_t> InterleavedRows(TIEBitmap& image, bool alpha) {
    const int channels = alpha ? 4 : 3;
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * channels);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &out[(size_t(y) * kWidth + x) * channels];
            // The three colour bytes are copied in memory order, blue first; png_set_bgr in
            // BareEncode turns them round for the file.
            std::memcpy(p, image.GetScanline(y) + x * 3, 3);
            if (alpha)
                p[3] = image.EnsureAlphaChannel()->GetScanline(y)[x];
        }
    return out;
}

void MakeFixtures() {
    gFix.RGB = Picture(kWidth, kHeight, false);
    gFix.RGBA = Picture(kWidth, kHeight, true);
    // Has to come before the loop that writes the PNG files, which passes this mask for the RGBA
    // ones.
    gFix.Alpha = MaskOf(*gFix.RGBA);
    gFix.RGBPixels = InterleavedRows(*gFix.RGB, false);
    gFix.RGBAPixels = InterleavedRows(*gFix.RGBA, true);
    // The filter number becomes part of the file name, so rgb-2.png is the Paeth file that the
    // benchmarks ask for.
    for (int filter : {0, 2}) {
        WritePNG(File("rgb-" + std::to_string(filter) + ".png"), *gFix.RGB, nullptr, filter);
        WritePNG(File("rgba-" + std::to_string(filter) + ".png"), *gFix.RGBA, gFix.Alpha.get(),
                 filter);
    }
    auto frame = Picture(kGIFWidth, kGIFHeight, false);
    WriteGIF(File("frame.gif"), *frame);
    gFix.Frame = std::make_unique<TIEBitmap>();
    // Writing the 24-bit picture reduces it to a palette, and reading it back in its native format
    // keeps that palette. Ours_GIFWrite then starts from an indexed frame, as Pillow does, and not
    // from true colour.
    ReadGIF(File("frame.gif"), *gFix.Frame);
    WriteTGA(File("rgb-rle.tga"), *gFix.RGB);
    // Run-length 32-bit files come from Pillow (this writer keeps 32 bits uncompressed).
    Output("/usr/bin/python3 -c 'import sys\nfrom PIL import Image\n"
           "im = Image.open(sys.argv[1])\n"
           "im.save(sys.argv[2], compression=\"tga_rle\")' '" +
           File("rgba-0.png") + "' '" + File("rgba-rle.tga") + "'");
    // These commands read the PNG files written above, so they can't move before the loop. The
    // cache files let ImageMagick start an encode from pixels that are already decoded.
    Output("convert-im6.q16 '" + File("rgb-0.png") + "' '" + File("rgb.mpc") + "'");
    Output("convert-im6.q16 '" + File("rgba-0.png") + "' '" + File("rgba.mpc") + "'");
    // The smallest possible input, whose run time stands for ImageMagick's start-up.
    Output("convert-im6.q16 -size 1x1 xc:red '" + File("tiny.png") + "'");
}

// ---- The bare libpng loops ----------------------------------------------------------------

void BareRead(png_structp png, png_bytep data, size_t length) {
    // A libpng read callback has no return value, so a short read can be reported only through
    // png_error, which does not come back.
    if (std::fread(data, 1, length, static_cast<FILE*>(png_get_io_ptr(png))) != length)
        png_error(png, "short");
}

void BareWrite(png_structp png, png_bytep data, size_t length) {
    std::fwrite(data, 1, length, static_cast<FILE*>(png_get_io_ptr(png)));
}

// An empty function and not null, because null would make libpng use its own flush. The fclose in
// BareEncode writes out what is still buffered.
void BareFlush(png_structp) {}

[[noreturn]] void BareError(png_structp png, png_const_charp) {
    // libpng requires that an error handler does not return. The jump lands at the setjmp of
    // BareDecode or BareEncode, with a value of 1.
    png_longjmp(png, 1);
}

void BareWarning(png_structp, png_const_charp) {}

// Decodes into Pixels (blue-green-red, alpha when the file has it), row after row.
void BareDecode(const std::string& path, std::vector<uint8_t>& pixels) {
    FILE* file = std::fopen(path.c_str(), "rb");
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, BareError, BareWarning);
    png_infop info = png_create_info_struct(png);
    // The direct call gives 0 and enters the block; an error comes back here with 1 and goes
    // straight to the clean-up, so both paths free the structures and close the file. The
    // variables used there are set before setjmp and not changed after it. Avoid objects with
    // destructors inside the block, since the jump would skip them.
    if (!setjmp(png_jmpbuf(png))) {
        png_set_read_fn(png, file, BareRead);
        png_read_info(png, info);
        png_set_bgr(png);
        png_read_update_info(png, info);
        // Asked for after png_read_update_info, so that it reflects the requested transformations.
        // An 8-bit RGB row of 6000 pixels takes 18000 bytes, an RGBA row 24000.
        const size_t rowBytes = png_get_rowbytes(png, info);
        const uint32_t height = png_get_image_height(png, info);
        pixels.resize(rowBytes * height);
        // One pass over the rows is enough only because the file is not interlaced.
        for (uint32_t y = 0; y < height; ++y)
            png_read_row(png, pixels.data() + rowBytes * y, nullptr);
        // Reads the chunks after the pixels up to the end of the file, so that the whole PNG is
        // parsed.
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
}

void BareEncode(const std::string& path, const std::vector<uint8_t>& pixels, bool alpha,
                int filter) {
    FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, BareError, BareWarning);
    png_infop info = png_create_info_struct(png);
    if (!setjmp(png_jmpbuf(png))) {
        png_set_write_fn(png, file, BareWrite, BareFlush);
        png_set_IHDR(png, info, kWidth, kHeight, 8,
                     alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Naming a single filter stops libpng from trying several on each row, which would cost
        // time our writer doesn't spend. Any value other than 0 selects Paeth.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, filter == 0 ? PNG_FILTER_NONE : PNG_FILTER_PAETH);
        png_set_compression_level(png, 5);
        png_set_bgr(png);
        png_write_info(png, info);
        // Must agree with the channel count InterleavedRows used for these pixels, or the rows
        // would be read at wrong offsets.
        const size_t rowBytes = size_t(kWidth) * (alpha ? 4 : 3);
        for (int y = 0; y < kHeight; ++y)
            png_write_row(png, pixels.data() + rowBytes * y);
        png_write_end(png, info);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// ---- Peers --------------------------------------------------------------------------------

// Pillow's median CPU seconds of five runs of Work on the file a (writing to b).
double PillowSeconds(const std::string& setup, const std::string& work, const std::string& a,
                     const std::string& b = "") {
    // In the scripts a is sys.argv[1] and b is sys.argv[2]. Scripts that only read leave b out and
    // don't touch the second argument.
    return bench::PillowSeconds({setup, work, {File(a), File(b)}});
}

// The median CPU seconds of three runs of a command's child processes.
double ChildSeconds(const std::string& command) {
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i) {
        rusage before{}, after{};
        // The system adds up the usage of all children already waited for, so one run's share is
        // the difference between two readings. std::system waits for its shell, which puts the
        // command into the second reading.
        getrusage(RUSAGE_CHILDREN, &before);
        // A failed command yields 0, which Magick takes as no result.
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
            return 0;
        getrusage(RUSAGE_CHILDREN, &after);
        const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec * 1e-6; };
        runs.push_back(seconds(after.ru_utime) - seconds(before.ru_utime) +
                       seconds(after.ru_stime) - seconds(before.ru_stime));
    }
    // With three sorted values the middle one is the median: 0.9, 0.7 and 1.4 seconds give 0.9, so
    // a single disturbed run has no effect.
    std::sort(runs.begin(), runs.end());
    return runs[1];
}

// Takes the cost of the baseline command off the full one: 1.30 seconds less 0.05 for start-up
// leaves 1.25 for the codec. When the full command fails the result is 0 and the baseline is not
// run. One thread keeps the work comparable with codecs timed on a single thread.
double Magick(const std::string& arguments, const std::string& baseline) {
    const std::string convert = "convert-im6.q16 -limit thread 1 ";
    const double full = ChildSeconds(convert + arguments);
    return full > 0 ? full - ChildSeconds(convert + baseline) : 0;
}

// The trailing space lets callers join several names and options into one command line without
// separators.
std::string Quoted(const std::string& name) {
    return "'" + File(name) + "' ";
}

// ---- Benchmarks ---------------------------------------------------------------------------

void Ours_PNGDecode(benchmark::State& state, const char* name) {
    // Declared outside the timed function, so one bitmap serves all iterations, just as
    // Bare_PNGDecode keeps one pixel vector.
    TIEBitmap image;
    CPUTimed(state, [&] { ReadPNG(File(name), image); });
}

void Bare_PNGDecode(benchmark::State& state, const char* name) {
    std::vector<uint8_t> pixels;
    CPUTimed(state, [&] { BareDecode(File(name), pixels); });
}

void Ours_PNGEncode(benchmark::State& state, bool alpha, int filter) {
    CPUTimed(state, [&] {
        // One flag picks both picture and mask, so RGBA is never written without its alpha.
        WritePNG(File("ours.png"), alpha ? *gFix.RGBA : *gFix.RGB,
                 alpha ? gFix.Alpha.get() : nullptr, filter);
    });
}

void Bare_PNGEncode(benchmark::State& state, bool alpha, int filter) {
    CPUTimed(state, [&] {
        // The flag chooses the pixel buffer and also tells BareEncode its row length, so the two
        // can't disagree.
        BareEncode(File("bare.png"), alpha ? gFix.RGBAPixels : gFix.RGBPixels, alpha, filter);
    });
}

double MagickDecodeRGB() {
    // The null: output discards the picture, which leaves reading and decoding as the measured
    // work.
    return Magick(Quoted("rgb-0.png") + "null:", Quoted("tiny.png") + "null:");
}
double MagickDecodeRGBA() {
    return Magick(Quoted("rgba-0.png") + "null:", Quoted("tiny.png") + "null:");
}
// -quality 50: zlib level 5, filter none; 54: Paeth.
double MagickEncodeRGB() {
    // The baseline reads the same cache file and writes nothing, so the difference is the encoding
    // and writing of the PNG.
    return Magick(Quoted("rgb.mpc") + "-quality 50 " + Quoted("im.png"),
                  Quoted("rgb.mpc") + "null:");
}
double MagickEncodeRGBA() {
    return Magick(Quoted("rgba.mpc") + "-quality 50 " + Quoted("im.png"),
                  Quoted("rgba.mpc") + "null:");
}

void Ours_GIFRead(benchmark::State& state) {
    TIEBitmap image;
    CPUTimed(state, [&] { ReadGIF(File("frame.gif"), image); });
}

void Ours_GIFWrite(benchmark::State& state) {
    CPUTimed(state, [&] { WriteGIF(File("ours.gif"), *gFix.Frame); });
}

double PillowGIFRead() {
    return PillowSeconds("", "Image.open(sys.argv[1]).load()", "frame.gif");
}
double PillowGIFWrite() {
    // Image.open is lazy, so load() in the setup decodes the source first; otherwise the first
    // save would include that decoding.
    return PillowSeconds("src = Image.open(sys.argv[1]); src.load()", "src.save(sys.argv[2])",
                         "frame.gif", "pillow.gif");
}

void Ours_TGARead(benchmark::State& state, const char* name) {
    TIEBitmap image;
    CPUTimed(state, [&] { ReadTGA(File(name), image); });
}

void Ours_TGAWrite24(benchmark::State& state) {
    CPUTimed(state, [&] { WriteTGA(File("ours.tga"), *gFix.RGB); });
}

double PillowTGARead24() {
    return PillowSeconds("", "Image.open(sys.argv[1]).load()", "rgb-rle.tga");
}
double PillowTGARead32() {
    return PillowSeconds("", "Image.open(sys.argv[1]).load()", "rgba-rle.tga");
}
double PillowTGAWrite24() {
    // The source is our own run-length file, holding the same pixels that Ours_TGAWrite24 writes,
    // and it is decoded in the setup.
    return PillowSeconds("src = Image.open(sys.argv[1]); src.load()",
                         "src.save(sys.argv[2], compression=\"tga_rle\")", "rgb-rle.tga",
                         "pillow.tga");
}

} // namespace

// The middle argument becomes the part after the slash in the benchmark's name, and main builds
// its ratio names from the same words.
BENCHMARK_CAPTURE(Ours_PNGDecode, RGB, "rgb-0.png")->Apply(OursTimed);
BENCHMARK_CAPTURE(Bare_PNGDecode, RGB, "rgb-0.png")->Apply(OursTimed);
BENCHMARK_CAPTURE(Ours_PNGDecode, RGBA, "rgba-0.png")->Apply(OursTimed);
BENCHMARK_CAPTURE(Bare_PNGDecode, RGBA, "rgba-0.png")->Apply(OursTimed);
BENCHMARK_CAPTURE(Ours_PNGDecode, RGBPaeth, "rgb-2.png")->Apply(OursTimed);
BENCHMARK_CAPTURE(Bare_PNGDecode, RGBPaeth, "rgb-2.png")->Apply(OursTimed);
// The last two arguments are alpha and filter. Each pair of our codec and bare libpng must receive
// the same values.
BENCHMARK_CAPTURE(Ours_PNGEncode, RGB, false, 0)->Apply(OursTimed);
BENCHMARK_CAPTURE(Bare_PNGEncode, RGB, false, 0)->Apply(OursTimed);
BENCHMARK_CAPTURE(Ours_PNGEncode, RGBA, true, 0)->Apply(OursTimed);
BENCHMARK_CAPTURE(Bare_PNGEncode, RGBA, true, 0)->Apply(OursTimed);
BENCHMARK_CAPTURE(Ours_PNGEncode, RGBPaeth, false, 2)->Apply(OursTimed);
BENCHMARK_CAPTURE(Bare_PNGEncode, RGBPaeth, false, 2)->Apply(OursTimed);
BENCHMARK_CAPTURE(Ours_PNGEncode, RGBAPaeth, true, 2)->Apply(OursTimed);
BENCHMARK_CAPTURE(Bare_PNGEncode, RGBAPaeth, true, 2)->Apply(OursTimed);
BENCHMARK_CAPTURE(Peer, Magick_PNGDecodeRGB, MagickDecodeRGB)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Peer, Magick_PNGDecodeRGBA, MagickDecodeRGBA)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Peer, Magick_PNGEncodeRGB, MagickEncodeRGB)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Peer, Magick_PNGEncodeRGBA, MagickEncodeRGBA)->Apply(bench::OneManualRun);
BENCHMARK(Ours_GIFRead)->Apply(OursTimed);
BENCHMARK_CAPTURE(Peer, Pillow_GIFRead, PillowGIFRead)->Apply(bench::OneManualRun);
BENCHMARK(Ours_GIFWrite)->Apply(OursTimed);
BENCHMARK_CAPTURE(Peer, Pillow_GIFWrite, PillowGIFWrite)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Ours_TGARead, RLE24, "rgb-rle.tga")->Apply(OursTimed);
BENCHMARK_CAPTURE(Peer, Pillow_TGARead24, PillowTGARead24)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Ours_TGARead, RLE32, "rgba-rle.tga")->Apply(OursTimed);
BENCHMARK_CAPTURE(Peer, Pillow_TGARead32, PillowTGARead32)->Apply(bench::OneManualRun);
BENCHMARK(Ours_TGAWrite24)->Apply(OursTimed);
BENCHMARK_CAPTURE(Peer, Pillow_TGAWrite24, PillowTGAWrite24)->Apply(bench::OneManualRun);

int main(int argc, char** argv) {
    bench::TBenchMain program;
    program.MakeFixtures = MakeFixtures;
    // Only the first element spells out its type, and the others follow it. Each name must match a
    // case registered for both decode benchmarks.
    for (const auto& [what, name] : {std::pair{"PNG decode RGB", "RGB"},
                                     {"PNG decode RGBA", "RGBA"},
                                     {"PNG decode RGB Paeth", "RGBPaeth"}})
        program.Ratios.push_back(
            {what, std::string("Ours_PNGDecode/") + name, std::string("Bare_PNGDecode/") + name});
    // Encoding has a fourth case, RGBA with Paeth, for which no decode benchmark is registered.
    for (const char* name : {"RGB", "RGBA", "RGBPaeth", "RGBAPaeth"})
        program.Ratios.push_back({"PNG encode", std::string("Ours_PNGEncode/") + name,
                                  std::string("Bare_PNGEncode/") + name});
    // These rows use the external tools, whose cases all run through Peer and so carry its name
    // before the slash.
    program.Ratios.insert(
        program.Ratios.end(),
        {
            {"PNG decode RGB", "Ours_PNGDecode/RGB", "Peer/Magick_PNGDecodeRGB"},
            {"PNG decode RGBA", "Ours_PNGDecode/RGBA", "Peer/Magick_PNGDecodeRGBA"},
            {"PNG encode RGB", "Ours_PNGEncode/RGB", "Peer/Magick_PNGEncodeRGB"},
            {"PNG encode RGBA", "Ours_PNGEncode/RGBA", "Peer/Magick_PNGEncodeRGBA"},
            {"GIF read", "Ours_GIFRead", "Peer/Pillow_GIFRead"},
            {"GIF write", "Ours_GIFWrite", "Peer/Pillow_GIFWrite"},
            {"Targa RLE 24 read", "Ours_TGARead/RLE24", "Peer/Pillow_TGARead24"},
            {"Targa RLE 32 read", "Ours_TGARead/RLE32", "Peer/Pillow_TGARead32"},
            {"Targa RLE 24 write", "Ours_TGAWrite24", "Peer/Pillow_TGAWrite24"},
        });
    return bench::RunBenchmarks(argc, argv, program);
}
