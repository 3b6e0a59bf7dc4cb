// The GIF picture class beside Pillow, in one run:
//   - a 4000 x 3000 8-bit frame decoded (Pillow: Image.open().load()) and encoded from a pf8bit
//     bitmap (Pillow: save of a P image); goal: ratio <= 1.0;
//   - median-cut reduction of a 1920 x 1080 photograph-like image to 256 colours against
//     Pillow's quantize(256, MEDIANCUT) (goal <= 1.0), with the popularity method beside it.
// Pillow times itself inside its own process by time.perf_counter around its calls.
#include <benchmark/benchmark.h>

#include "BenchPeers.h"
#include "BenchRatio.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/codecs/RxGIF.h"
#include "imaging/codecs/RxGraph.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

// Decodes a GIF, encodes one and reduces a true-colour picture to 256 colours, and sets each time
// against Pillow on the same pixels. MakeFixtures has to run before the benchmarks: it fills the
// three globals that the Ours_ functions read and writes the files that Pillow's scripts read. The
// Pillow functions hand a time in seconds to Peer instead of being timed from outside. The two
// sides meet again by benchmark name in the ratio table of main, so a renamed benchmark must be
// renamed there too.
constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kPhotoWidth = 1920, kPhotoHeight = 1080;

using bench::File;
using bench::Output;
using bench::Peer;

// The whole file as Pillow wrote it, kept in memory so that Ours_Decode reads no disk while it is
// timed.
std::vector<uint8_t> gGIF;
platform::TBitmap gIndexed;
platform::TBitmap gPhoto;

// Bands and gradients with some noise, as a photograph reduced to a palette.
void MakeFixtures() {
    std::vector<uint8_t> indexes(size_t(kWidth) * kHeight);
    uint32_t noise = 1;
    for (size_t i = 0; i < indexes.size(); ++i) {
        // Unsigned arithmetic wraps modulo 2^32, and the start value is fixed, so each run gets
        // the same picture. The top bits are the ones used, as the low bits of such a generator
        // repeat quickly.
        noise = noise * 1103515245u + 12345u;
        const int x = int(i % kWidth), y = int(i / kWidth);
        // The index grows by one every 7 columns and every 5 rows: x = 70, y = 10 gives 10 + 2 =
        // 12. The shifted noise below lies in 0..15, so about one pixel in 16 takes the next
        // index, and 255 wraps to 0.
        const int base = (x / 7 + y / 5) % 256;
        indexes[i] = uint8_t((noise >> 28) == 0 ? (base + 1) % 256 : base);
    }
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // Python opens it.
    std::ofstream(File("indexes.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(indexes.data()), std::streamsize(indexes.size()));
    Output("/usr/bin/python3 -c 'import sys\nfrom PIL import Image\n"
           "im = Image.frombytes(\"P\", (4000, 3000), open(sys.argv[1], \"rb\").read())\n"
           "im.putpalette([v for i in range(256) for v in (i, i, i)])\n"
           "im.save(sys.argv[2], \"GIF\", optimize=False, interlace=False)' '" +
           File("indexes.raw") + "' '" + File("pillow.gif") + "'");
    std::ifstream in(File("pillow.gif"), std::ios::binary);
    gGIF.assign(std::istreambuf_iterator<char>(in), {});

    gIndexed.SetPixelFormat(platform::pf8bit);
    gIndexed.SetSize(kWidth, kHeight);
    std::vector<platform::TColor> grey;
    for (int i = 0; i < 256; ++i)
        grey.push_back(platform::RGB(uint8_t(i), uint8_t(i), uint8_t(i)));
    gIndexed.SetPalette(grey);
    // Copied row by row through ScanLine, so nothing here depends on how the bitmap pads or orders
    // its rows.
    for (int y = 0; y < kHeight; ++y)
        std::copy_n(indexes.data() + size_t(y) * kWidth, kWidth, gIndexed.ScanLine(y));

    // Smooth gradients with texture, as a photograph.
    gPhoto.SetPixelFormat(platform::pf24bit);
    gPhoto.SetSize(kPhotoWidth, kPhotoHeight);
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(kPhotoWidth) * kPhotoHeight * 3);
    for (int y = 0; y < kPhotoHeight; ++y) {
        uint8_t* row = gPhoto.ScanLine(y);
        for (int x = 0; x < kPhotoWidth; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = int(noise >> 29);
            // The noise is 0..7, and sums past 255 wrap: at x = 1919 the gradient is 254, so noise
            // 7 gives 261, stored as 5.
            const uint8_t r = uint8_t((x * 255 / kPhotoWidth + n) & 255);
            const uint8_t g = uint8_t((y * 255 / kPhotoHeight + (x ^ y) % 24) & 255);
            const uint8_t b = uint8_t(((x + y) / 12 + n * 3) & 255);
            // The bitmap's row takes blue first, while the raw file takes red first, as Pillow's
            // "RGB" mode expects. Both describe the same picture.
            row[3 * x] = b;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
            rgb.insert(rgb.end(), {r, g, b});
        }
    }
    std::ofstream(File("photo.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
}

// Pillow's median wall seconds of five runs of Work, inside its process.
double PillowSeconds(const std::string& setup, const std::string& work) {
    // The order of these files fixes the script arguments: sys.argv[1] is the GIF, [2] the indexes
    // and [3] the photograph.
    return bench::PillowSeconds({setup,
                                 work,
                                 {File("pillow.gif"), File("indexes.raw"), File("photo.raw")},
                                 5,
                                 "perf_counter"});
}

// Image.open only reads the header, so load() is needed to make Pillow decode the pixels. The file
// is read into memory beforehand, as on our side.
double PillowDecode() {
    return PillowSeconds("data = open(sys.argv[1], \"rb\").read()",
                         "Image.open(io.BytesIO(data)).load()");
}
double PillowEncode() {
    return PillowSeconds("im = Image.frombytes(\"P\", (4000, 3000), open(sys.argv[2], "
                         "\"rb\").read())\n"
                         "im.putpalette([v for i in range(256) for v in (i, i, i)])",
                         "im.save(io.BytesIO(), \"GIF\", optimize=False, interlace=False)");
}
double PillowMedianCut() {
    return PillowSeconds("im = Image.frombytes(\"RGB\", (1920, 1080), open(sys.argv[3], "
                         "\"rb\").read())",
                         "im.quantize(256, method=Image.Quantize.MEDIANCUT)");
}

void Ours_Decode(benchmark::State& state) {
    for (auto _ : state) {
        platform::TMemoryStream stream;
        stream.WriteBuffer(gGIF.data(), int64_t(gGIF.size()));
        // Writing leaves the position at the end, so the stream is rewound before the picture is
        // loaded from it.
        stream.SetPosition(0);
        TGIFImage image;
        image.LoadFromStream(stream);
        benchmark::DoNotOptimize(image.Frame(0).Bitmap().ScanLine(0));
    }
}

void Ours_Encode(benchmark::State& state) {
    TGIFImage image;
    image.Assign(gIndexed);
    for (auto _ : state) {
        // A fresh item: the frame is encoded again from its bitmap.
        image.Frame(0).Item = std::make_shared<TGIFItem>();
        // Empties the global colour table as well, so that no save starts with entries left by the
        // one before.
        image.Header->GlobalTable.Count = 0;
        platform::TMemoryStream stream;
        image.SaveToStream(stream);
    }
}

// 8 bits per pixel means at most 256 colours, the number Pillow's quantize is asked for.
void Ours_Reduce(benchmark::State& state, TReductionMethod method) {
    for (auto _ : state)
        benchmark::DoNotOptimize(BitmapToDIBStream(gPhoto, 8, method));
}

} // namespace

BENCHMARK(Ours_Decode)->Apply(bench::Repeated);
// The macro joins function and case with a slash, which gives Peer/Pillow_Decode, the spelling
// used in main.
BENCHMARK_CAPTURE(Peer, Pillow_Decode, PillowDecode)->Apply(bench::OneManualRun);
BENCHMARK(Ours_Encode)->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Peer, Pillow_Encode, PillowEncode)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Ours_Reduce, MedianCut, rmMedianCut)->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Ours_Reduce, Popularity, rmPopularity)->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Peer, Pillow_MedianCut, PillowMedianCut)->Apply(bench::OneManualRun);

int main(int argc, char** argv) {
    bench::TBenchMain program;
    program.MakeFixtures = MakeFixtures;
    // Each row holds a label, our benchmark and the peer it is divided by. Popularity has no
    // Pillow counterpart here, so it is set against median cut.
    program.Ratios = {
        {"GIF picture decode", "Ours_Decode", "Peer/Pillow_Decode"},
        {"GIF picture encode", "Ours_Encode", "Peer/Pillow_Encode"},
        {"Median cut", "Ours_Reduce/MedianCut", "Peer/Pillow_MedianCut"},
        {"Popularity vs Pillow median cut", "Ours_Reduce/Popularity", "Peer/Pillow_MedianCut"},
    };
    return bench::RunBenchmarks(argc, argv, program);
}
