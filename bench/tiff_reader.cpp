// The TIFF page reader beside libtiff (in-process, one thread, every strip decoded into a
// whole-page buffer) and "vips copy" at concurrency 1 (its own process; its CPU time, start-up
// included), in one run:
//   - a 6000 x 4000 RGB page uncompressed, LZW with predictor and PackBits (goal: ratio <= 1.0),
//     Deflate and JPEG (goal: <= 1.05: libdeflate and libjpeg-turbo do most of the work);
//   - a 4960 x 7016 bilevel page (A4 at 600 dpi, text drawn by ImageMagick) in Group 3 one- and
//     two-dimensional and Group 4 (goal: <= 1.2).
// Our side reads through an 8192-byte buffered file stream into a bitmap, as the component does.
// The uncompressed page's goal is against libtiff doing the same job: its strips read, then
// swapped from red, green, blue into the blue, green, red rows of a bitmap as our reader does;
// libtiff's plain read into a page buffer (a copy) is printed beside it. Beside the Deflate
// page, libdeflate alone inflates the same strips from memory (the floor under our reader and
// libtiff, which both inflate with it).
// The ratios compare CPU time (medians of five runs), which a loaded machine stretches less
// than real time; the runs of all benchmarks interleave at random, so that a change in the
// machine's memory traffic falls on both sides of a ratio (the uncompressed and PackBits pages
// take about 10 ms, all of it moving memory). The fixtures are made by ImageMagick and tiffcp
// in a scratch folder.
#include <benchmark/benchmark.h>

#include "BenchPeers.h"
#include "BenchRatio.h"

#include <QTemporaryDir>

#include <libdeflate.h>
#include <tiffio.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/codecs/tiffilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iezlib.h"
#include "imaging/core/zazodedproc_routines.h"
#include "imaging/ielibrary_units.h"
#include "platform/rtl/Stream.h"
#include "platform/sys/LargeBlock.h"

using namespace imaging;

namespace {

using bench::File;
using bench::Output;
using bench::Peer;

struct TFixture {
    const char* Name;
    const char* Source; // "photo" or "text"
    const char* Tiffcp; // tiffcp options
};

const TFixture kFixtures[] = {
    {"none", "photo", "-c none -r 16"},         {"lzw", "photo", "-c lzw:2 -r 16"},
    {"packbits", "photo", "-c packbits -r 16"}, {"deflate", "photo", "-c zip -r 16"},
    {"jpeg", "photo", "-c jpeg:90 -r 16"},      {"g3-1d", "text", "-c g3:1d -r 128"},
    {"g3-2d", "text", "-c g3:2d -r 128"},       {"g4", "text", "-c g4 -r 128"},
};

// A page buffer of a peer, in huge pages.
using TPage = std::vector<uint8_t, platform::TLargeBlockAllocator<uint8_t>>;

void MakeFixtures() {
    // A photograph-like picture: bands, gradients and some noise.
    std::vector<uint8_t> rgb(size_t(6000) * 4000 * 3);
    uint32_t noise = 1;
    size_t i = 0;
    for (int y = 0; y < 4000; ++y)
        for (int x = 0; x < 6000; ++x)
            for (int c = 0; c < 3; ++c) {
                noise = noise * 1103515245u + 12345u;
                rgb[i++] = uint8_t((x / 9 + y / 7 + c * 60) % 256 + ((noise >> 29) & 3));
            }
    std::ofstream(File("photo.rgb"), std::ios::binary)
        .write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    Output("convert-im6.q16 -size 6000x4000 -depth 8 rgb:'" + File("photo.rgb") +
           "' -compress none '" + File("photo.tif") + "'");
    // 110 lines of text down the page.
    std::string draw;
    for (int line = 0; line < 110; ++line)
        draw += "text 150," + std::to_string(200 + 60 * line) + " \"Line " + std::to_string(line) +
                ": the quick brown fox jumps over the lazy dog, 0123456789 and more words.\" ";
    Output("convert-im6.q16 -size 4960x7016 xc:white -fill black -pointsize 46 -draw '" + draw +
           "' -monochrome -depth 1 -compress none '" + File("text.tif") + "'");
    for (const TFixture& f : kFixtures)
        Output(std::string("tiffcp ") + f.Tiffcp + " '" + File(std::string(f.Source) + ".tif") +
               "' '" + File(std::string(f.Name) + ".tif") + "'");
}

void Ours(benchmark::State& state, const char* name) {
    const std::string path = File(std::string(name) + ".tif");
    TIEBitmap bitmap;
    for (auto _ : state) {
        platform::TFileStream file(path, platform::fmOpenRead);
        TIEBufferedReadStream stream(file, false, 8192);
        TIOParamsVals params(nullptr);
        bool aborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &aborting;
        TIEMask* mask = nullptr;
        int32_t pages = 0;
        IEReadTIFF(&bitmap, stream, pages, &params, progress, false, mask, false, false, false);
        delete mask;
        if (aborting)
            state.SkipWithError("the page did not read");
    }
}

// libtiff decodes each strip straight into its place in one whole-page buffer (rows of the
// file's scanline size, kept from run to run as our bitmap is), as a reader filling an image
// does. The buffer comes in huge pages, as our bitmap's pixels do: a fresh page buffer costs a
// fault per page on first touch, which in 4 KB pages can take longer than the decoding, and the
// ratios are to compare decoders, not allocators. Its rows keep the file's sample order: libtiff
// has no option to give blue, green, red, which our bitmap holds, so our side's swap has no
// counterpart here (LibtiffSwapped adds it).
void Libtiff(benchmark::State& state, const char* name) {
    const std::string path = File(std::string(name) + ".tif");
    TPage page;
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        if (!tiff) {
            state.SkipWithError("libtiff cannot open the page");
            return;
        }
        if (std::string(name) == "jpeg")
            TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        uint32_t height = 0, rowsPerStrip = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        const size_t rowBytes = size_t(TIFFScanlineSize(tiff));
        page.resize(rowBytes * height);
        for (uint32_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
            const size_t first = size_t(s) * rowsPerStrip;
            const size_t rows = std::min<size_t>(rowsPerStrip, height - first);
            TIFFReadEncodedStrip(tiff, s, page.data() + first * rowBytes,
                                 tmsize_t(rows * rowBytes));
        }
        TIFFClose(tiff);
    }
}

// libtiff doing our reader's whole job on the uncompressed RGB page: each strip read into a
// buffer, its rows swapped into the rows of a bitmap (kept from run to run as our side's is)
// by the swap our reader uses for a bitmap this large, which stores past the cache.
void LibtiffSwapped(benchmark::State& state, const char* name) {
    const std::string path = File(std::string(name) + ".tif");
    TIEBitmap bitmap;
    std::vector<uint8_t> strip;
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        if (!tiff) {
            state.SkipWithError("libtiff cannot open the page");
            return;
        }
        uint32_t width = 0, height = 0, rowsPerStrip = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        const size_t rowBytes = size_t(TIFFScanlineSize(tiff));
        bitmap.Allocate(int32_t(width), int32_t(height), ie24RGB);
        strip.resize(size_t(TIFFStripSize(tiff)));
        for (uint32_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
            const size_t first = size_t(s) * rowsPerStrip;
            const size_t rows = std::min<size_t>(rowsPerStrip, height - first);
            TIFFReadEncodedStrip(tiff, s, strip.data(), tmsize_t(rows * rowBytes));
            for (size_t r = 0; r < rows; ++r)
                IECopyRGBSwappedStreamed(bitmap.GetScanline(int32_t(first + r)),
                                         strip.data() + r * rowBytes, width);
        }
        IEEndStreamedStores();
        TIFFClose(tiff);
    }
}

// libdeflate alone: the Deflate page's strips, read into memory once before timing, inflated
// into their places in one preallocated page buffer. Beside libtiff it tells what libtiff adds
// to the inflation, and beside ours what our reader adds (the red-blue swap into the bitmap).
void Libdeflate(benchmark::State& state, const char* name) {
    const std::string path = File(std::string(name) + ".tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) {
        state.SkipWithError("libtiff cannot open the page");
        return;
    }
    uint32_t height = 0, rowsPerStrip = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    const size_t rowBytes = size_t(TIFFScanlineSize(tiff));
    const uint32_t strips = TIFFNumberOfStrips(tiff);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets);
    TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts);
    const std::vector<uint64_t> stripOffsets(offsets, offsets + strips),
        stripCounts(counts, counts + strips);
    TIFFClose(tiff);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    const TIEDeflateDecompressor decompressor(libdeflate_alloc_decompressor());
    // Sized in the timed loop, as libtiff's page buffer is and our bitmap is: the first
    // iteration pays for touching fresh memory on every side alike (in huge pages on each).
    TPage page;
    for (auto _ : state) {
        page.resize(rowBytes * height);
        for (uint32_t s = 0; s < strips; ++s) {
            const size_t first = size_t(s) * rowsPerStrip;
            const size_t size = std::min<size_t>(rowsPerStrip, height - first) * rowBytes;
            if (libdeflate_zlib_decompress(decompressor.get(), file.data() + stripOffsets[s],
                                           size_t(stripCounts[s]), page.data() + first * rowBytes,
                                           size, nullptr) != LIBDEFLATE_SUCCESS) {
                state.SkipWithError("libdeflate cannot inflate a strip");
                return;
            }
        }
    }
}

double ChildSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The least CPU time of three "vips copy" runs of the fixture into vips' own format.
double VipsCopy(const char* name) {
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        const double before = ChildSeconds();
        const std::string command = "VIPS_CONCURRENCY=1 vips copy '" +
                                    File(std::string(name) + ".tif") + "' '" + File("copy.v") +
                                    "' > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return 0;
        const double seconds = ChildSeconds() - before;
        best = run == 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

template <size_t Index> double Vips() {
    return VipsCopy(kFixtures[Index].Name);
}

} // namespace

BENCHMARK_CAPTURE(Peer, none, Vips<0>)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Peer, lzw, Vips<1>)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Peer, packbits, Vips<2>)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Peer, deflate, Vips<3>)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Peer, jpeg, Vips<4>)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Peer, g3_1d, Vips<5>)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Peer, g3_2d, Vips<6>)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Peer, g4, Vips<7>)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Ours, none, "none")->Apply(bench::Repeated);
BENCHMARK_CAPTURE(LibtiffSwapped, none, "none")->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Libtiff, none, "none")->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Ours, lzw, "lzw")->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Libtiff, lzw, "lzw")->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Ours, packbits, "packbits")->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Libtiff, packbits, "packbits")->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Ours, deflate, "deflate")->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Libtiff, deflate, "deflate")->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Libdeflate, deflate, "deflate")->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Ours, jpeg, "jpeg")->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Libtiff, jpeg, "jpeg")->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Ours, g3_1d, "g3-1d")->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Libtiff, g3_1d, "g3-1d")->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Ours, g3_2d, "g3-2d")->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Libtiff, g3_2d, "g3-2d")->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Ours, g4, "g4")->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Libtiff, g4, "g4")->Apply(bench::Repeated);

int main(int argc, char** argv) {
    IEWireLibrary();
    bench::TBenchMain program;
    program.MakeFixtures = MakeFixtures;
    program.CPUTime = true;
    program.Flags = {"--benchmark_enable_random_interleaving=true"};
    // The uncompressed page against libtiff doing the same job (the goal), then its copy.
    program.Ratios.push_back({"none, same job", "Ours/none", "LibtiffSwapped/none"});
    for (const char* name : {"none", "lzw", "packbits", "deflate", "jpeg", "g3_1d", "g3_2d", "g4"})
        for (const char* peer : {"Libtiff/", "Peer/"})
            program.Ratios.push_back({name, std::string("Ours/") + name, std::string(peer) + name});
    // How the Deflate ratio splits: libtiff over libdeflate, and what we add on top of it.
    program.Ratios.push_back(
        {"deflate, libtiff over libdeflate", "Libtiff/deflate", "Libdeflate/deflate"});
    program.Ratios.push_back(
        {"deflate, ours over libdeflate", "Ours/deflate", "Libdeflate/deflate"});
    return bench::RunBenchmarks(argc, argv, program);
}
