// The GIF and TIFF LZW coders beside real peers, in one run:
//   - GIF LZW decode and encode of 4000 x 3000 indexes against Pillow (goal: ratio <= 1.0);
//   - TIFF LZW coding alone on the 16-row strips of a 6000 x 4000 RGB image held in memory,
//     against libtiff's LZW codec on the same strips (goal: <= 1.0).
// Pillow times itself inside its own process by time.process_time around its calls (the GIF
// container around the data is part of its figure). Needs /usr/bin/python3 with PIL.
#include <benchmark/benchmark.h>

#include "BenchPeers.h"
#include "BenchRatio.h"

#include <tiffio.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/codecs/giflzw.h"
#include "imaging/codecs/tiflzw.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

// Two generated pictures feed the whole run: palette indexes for GIF and RGB rows for TIFF.
// MakeFixtures builds them together with the coded inputs, namely the LZW data cut out of a GIF
// that Pillow saved and our own coded TIFF strips. The benchmarks then read these globals, and the
// three decoders run in this process compare their last result with the source pixels after timing
// ends. Pillow's cases run in Python on files in the bench folder, while libtiff's two cases pass
// a TIFF file from the encoder to the decoder.
constexpr int kGIFWidth = 4000, kGIFHeight = 3000;
constexpr int kTIFFWidth = 6000, kTIFFHeight = 4000, kRowsPerStrip = 16;
// 6000 pixels of 3 bytes make 18000 bytes a row, so a strip of 16 rows holds 288000 bytes and the
// 4000 rows divide into exactly 250 full strips.
constexpr int kRowBytes = kTIFFWidth * 3;

using bench::File;
using bench::Output;
using bench::Peer;

// Bands and gradients with some noise, as a photograph reduced to a palette or held as RGB.
std::vector<uint8_t> Picture(int Width, int Height, int Channels, int Levels) {
    std::vector<uint8_t> out(size_t(Width) * size_t(Height) * size_t(Channels));
    uint32_t noise = 1;
    size_t i = 0;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            for (int c = 0; c < Channels; ++c) {
                // The generator starts from a fixed seed and wraps modulo 2^32, so each run codes
                // the same picture and results stay comparable.
                noise = noise * 1103515245u + 12345u;
                const int base = (x / 7 + y / 5 + c * 40) % Levels;
                // The top four bits are zero for about one sample in 16, which is then raised by
                // one level. With 256 levels, x = 1400, y = 500 and c = 0 give 200 + 100 = 300, so
                // base is 44 and a noisy sample 45; a noisy 255 wraps to 0.
                out[i++] = uint8_t((noise >> 28) == 0 ? (base + 1) % Levels : base);
            }
    return out;
}

std::vector<uint8_t> gIndexes;
std::vector<uint8_t> gGIFData; // the LZW data of Pillow's GIF, from its code size byte
std::vector<uint8_t> gRGB;
std::vector<std::vector<uint8_t>> gStrips; // our coded strips

void MakeFixtures() {
    gIndexes = Picture(kGIFWidth, kGIFHeight, 1, 256);
    std::ofstream(File("indexes.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(gIndexes.data()), std::streamsize(gIndexes.size()));
    // The script stands in single quotes for the shell, so its own strings use double quotes. Its
    // 256 grey entries give the colour table the fixed length that the offset below relies on.
    Output("/usr/bin/python3 -c 'import sys\nfrom PIL import Image\n"
           "im = Image.frombytes(\"P\", (4000, 3000), open(sys.argv[1], \"rb\").read())\n"
           "im.putpalette([v for i in range(256) for v in (i, i, i)])\n"
           "im.save(sys.argv[2], \"GIF\", optimize=False, interlace=False)' '" +
           File("indexes.raw") + "' '" + File("pillow.gif") + "'");
    std::ifstream in(File("pillow.gif"), std::ios::binary);
    const std::vector<uint8_t> gif((std::istreambuf_iterator<char>(in)), {});
    // Header, screen descriptor, global table, image descriptor: the data follows.
    const size_t at = 13 + 768 + 10;
    // The data begins at byte 791, so the image descriptor must start at byte 781 with its
    // separator 0x2C. If the file is missing, too short or has another block there, gGIFData stays
    // empty.
    if (gif.size() > at && gif[at - 10] == 0x2C)
        gGIFData.assign(gif.begin() + long(at), gif.end());

    gRGB = Picture(kTIFFWidth, kTIFFHeight, 3, 256);
    for (int row = 0; row < kTIFFHeight; row += kRowsPerStrip) {
        platform::TMemoryStream stream;
        // A null state starts each strip as an independent LZW sequence, and the call with null
        // data ends it before the stream's bytes are copied.
        TIETIFFLZWEncoderState* state = nullptr;
        TIFFLZWCompress(gRGB.data() + size_t(row) * kRowBytes, int64_t(kRowsPerStrip) * kRowBytes,
                        stream, state);
        TIFFLZWCompress(nullptr, 0, stream, state);
        const auto* p = static_cast<const uint8_t*>(stream.Memory());
        gStrips.emplace_back(p, p + stream.Size());
    }
}

// Both scripts get the same arguments: sys.argv[1] is the GIF and sys.argv[2] the raw indexes.
// Loading and preparation belong in setup, to keep them out of the measured work.
double PillowSeconds(const std::string& setup, const std::string& work) {
    return bench::PillowSeconds({setup, work, {File("pillow.gif"), File("indexes.raw")}});
}

double PillowGIFDecode() {
    // Image.open reads just the header; load() is what forces the pixels to be decoded.
    return PillowSeconds("data = open(sys.argv[1], \"rb\").read()",
                         "Image.open(io.BytesIO(data)).load()");
}
double PillowGIFEncode() {
    return PillowSeconds("im = Image.frombytes(\"P\", (4000, 3000), open(sys.argv[2], "
                         "\"rb\").read())\n"
                         "im.putpalette([v for i in range(256) for v in (i, i, i)])",
                         "im.save(io.BytesIO(), \"GIF\", optimize=False, interlace=False)");
}

void Ours_GIFDecode(benchmark::State& state) {
    platform::TMemoryStream stream;
    stream.WriteBuffer(gGIFData.data(), int64_t(gGIFData.size()));
    std::vector<uint8_t> pixels(gIndexes.size());
    for (auto _ : state) {
        // Writing left the position at the end of the data, and each decode moves it again, so it
        // must be rewound every time.
        stream.SetPosition(0);
        GIFLZWDecompress(stream, kGIFHeight, kGIFWidth, false, pixels.data());
    }
    if (pixels != gIndexes)
        state.SkipWithError("decoded indexes differ");
}

void Ours_GIFEncode(benchmark::State& state) {
    platform::TMemoryStream stream;
    for (auto _ : state) {
        // Emptying the stream keeps one iteration's output from piling up behind the last.
        stream.SetSize(0);
        GIFLZWCompress(stream, kGIFHeight, kGIFWidth, false, gIndexes.data(), 8);
    }
}

void Ours_TIFFEncode(benchmark::State& state) {
    platform::TMemoryStream stream;
    for (auto _ : state) {
        stream.SetSize(0);
        for (int row = 0; row < kTIFFHeight; row += kRowsPerStrip) {
            TIETIFFLZWEncoderState* coder = nullptr;
            // Rows go in one at a time through the same coder, unlike the fixture, which hands
            // over a strip in one call.
            for (int r = 0; r < kRowsPerStrip; ++r)
                TIFFLZWCompress(gRGB.data() + size_t(row + r) * kRowBytes, kRowBytes, stream,
                                coder);
            TIFFLZWCompress(nullptr, 0, stream, coder);
        }
    }
}

void Ours_TIFFDecode(benchmark::State& state) {
    std::vector<uint8_t> out(gRGB.size());
    for (auto _ : state)
        for (size_t s = 0; s < gStrips.size(); ++s) {
            TIETIFFLZWDecoderState* coder = nullptr;
            for (int r = 0; r < kRowsPerStrip; ++r) {
                // Each call gets the whole strip again and returns one row; the coder carries the
                // place reached between calls.
                const uint8_t* row = TIFFLZWDecompress(
                    gStrips[s].data(), int64_t(gStrips[s].size()), kRowBytes, coder, 1);
                // Strip 2, row 3 is image row 35 and lands at byte 630000.
                std::memcpy(out.data() + (s * kRowsPerStrip + size_t(r)) * kRowBytes, row,
                            kRowBytes);
            }
            TIFFLZWDecompress(nullptr, 0, kRowBytes, coder, 1);
        }
    if (out != gRGB)
        state.SkipWithError("decoded strips differ");
}

TIFF* OpenLibtiff(const char* mode) {
    TIFF* tiff = TIFFOpen(File("libtiff.tif").c_str(), mode);
    // The layout tags must be set before the first strip is written; when reading, they come from
    // the file itself.
    if (mode[0] == 'w') {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kTIFFWidth);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kTIFFHeight);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
    }
    return tiff;
}

void Libtiff_TIFFEncode(benchmark::State& state) {
    for (auto _ : state) {
        TIFF* tiff = OpenLibtiff("w");
        for (int s = 0; s < kTIFFHeight / kRowsPerStrip; ++s)
            TIFFWriteEncodedStrip(tiff, uint32_t(s),
                                  gRGB.data() + size_t(s) * kRowsPerStrip * kRowBytes,
                                  tmsize_t(kRowsPerStrip) * kRowBytes);
        // Closing writes out the directory that makes the file readable, so it belongs to the
        // timed work.
        TIFFClose(tiff);
    }
}

void Libtiff_TIFFDecode(benchmark::State& state) {
    std::vector<uint8_t> out(gRGB.size());
    for (auto _ : state) {
        // This opens the file that Libtiff_TIFFEncode leaves behind, so that benchmark has to run
        // first.
        TIFF* tiff = OpenLibtiff("r");
        for (int s = 0; s < kTIFFHeight / kRowsPerStrip; ++s)
            TIFFReadEncodedStrip(tiff, uint32_t(s),
                                 out.data() + size_t(s) * kRowsPerStrip * kRowBytes,
                                 tmsize_t(kRowsPerStrip) * kRowBytes);
        TIFFClose(tiff);
    }
    if (out != gRGB)
        state.SkipWithError("libtiff's strips differ");
}

} // namespace

BENCHMARK(Ours_GIFDecode)->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Peer, Pillow_GIFDecode, PillowGIFDecode)->Apply(bench::OneManualRun);
BENCHMARK(Ours_GIFEncode)->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Peer, Pillow_GIFEncode, PillowGIFEncode)->Apply(bench::OneManualRun);
BENCHMARK(Ours_TIFFEncode)->Apply(bench::Repeated);
// Benchmarks run in the order of registration, which puts this writer ahead of libtiff's reader.
BENCHMARK(Libtiff_TIFFEncode)->Apply(bench::Repeated);
BENCHMARK(Ours_TIFFDecode)->Apply(bench::Repeated);
BENCHMARK(Libtiff_TIFFDecode)->Apply(bench::Repeated);

int main(int argc, char** argv) {
    bench::TBenchMain program;
    program.MakeFixtures = MakeFixtures;
    program.CPUTime = true;
    // Each row gives a label, our benchmark and its peer. The names must match the registered ones
    // exactly, and BENCHMARK_CAPTURE joins function and case with a slash, as in
    // "Peer/Pillow_GIFDecode".
    program.Ratios = {
        {"GIF LZW decode", "Ours_GIFDecode", "Peer/Pillow_GIFDecode"},
        {"GIF LZW encode", "Ours_GIFEncode", "Peer/Pillow_GIFEncode"},
        {"TIFF LZW encode", "Ours_TIFFEncode", "Libtiff_TIFFEncode"},
        {"TIFF LZW decode", "Ours_TIFFDecode", "Libtiff_TIFFDecode"},
    };
    return bench::RunBenchmarks(argc, argv, program);
}
