// The PostScript and PDF writers and the source-text export beside real peers, in one run
// (goal: every ratio <= 1.0):
//   - a 6000 x 4000 bilevel PDF page in Group 4 and a colour one in JPEG at quality 80 against
//     Pillow's PDF save (libtiff's Group 4, the same libjpeg-turbo);
//   - a 6000 x 4000 colour PostScript page in RunLength and ASCII85 against
//     pnmtops -level=2 -rle -psfilter -ascii85;
//   - 16 MB as a C array against xxd -i and as Base64 lines against base64.
// Ratios take CPU time: ours as Google Benchmark measures it, the peers' own (Pillow's process
// time around its save, the command-line tools' CPU time as their parent sees it).
// Needs /usr/bin/python3 with PIL, pnmtops, xxd and base64.
#include <benchmark/benchmark.h>

#include "BenchPeers.h"
#include "BenchRatio.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "imaging/codecs/pdffilt.h"
#include "imaging/codecs/psfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_text.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/ielibrary.h"
#include "imaging/io/zazodedio.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
// About 16 MB as a 24-bit BMP.
constexpr int kSourceWidth = 2400, kSourceHeight = 2300;

using bench::File;
using bench::Output;
using bench::Peer;

TIEBitmap gColour, gBilevel;

// A photograph-like colour picture and a page of text-like black marks on white.
void MakeFixtures() {
    gColour.Allocate(kWidth, kHeight, ie24RGB);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<TIERGBPixel*>(gColour.GetScanline(y));
        for (int x = 0; x < kWidth; ++x)
            row[x] = TIERGBPixel{uint8_t(x * 255 / kWidth), uint8_t(y * 255 / kHeight),
                                 uint8_t((x / 40 + y / 30) * 17)};
    }
    gBilevel.Allocate(kWidth, kHeight, ie1g);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = gBilevel.GetScanline(y);
        for (int x = 0; x < kWidth; ++x) {
            const bool ink = (y % 60 < 40) && (x % 37 < 5 || (y % 60) % 13 == 0) && x % 400 < 360;
            const uint8_t bit = uint8_t(0x80 >> (x & 7));
            row[x >> 3] = ink ? row[x >> 3] & ~bit : row[x >> 3] | bit; // 1 = white
        }
    }
    // The same pictures for the peers, as binary anymaps (P4: 1 = black).
    platform::TFileStream ppm(File("colour.ppm"), platform::fmCreate);
    const std::string header =
        "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    ppm.WriteBuffer(header.data(), int64_t(header.size()));
    std::string rgb(size_t(kWidth) * 3, '\0');
    for (int y = 0; y < kHeight; ++y) {
        const auto* row = reinterpret_cast<const TIERGBPixel*>(gColour.GetScanline(y));
        for (int x = 0; x < kWidth; ++x) {
            rgb[size_t(x) * 3] = char(row[x].r);
            rgb[size_t(x) * 3 + 1] = char(row[x].g);
            rgb[size_t(x) * 3 + 2] = char(row[x].b);
        }
        ppm.WriteBuffer(rgb.data(), int64_t(rgb.size()));
    }
    platform::TFileStream pbm(File("bilevel.pbm"), platform::fmCreate);
    const std::string pbmHeader =
        "P4\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n";
    pbm.WriteBuffer(pbmHeader.data(), int64_t(pbmHeader.size()));
    std::string bits(size_t(kWidth + 7) / 8, '\0');
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = gBilevel.GetScanline(y);
        for (size_t i = 0; i < bits.size(); ++i)
            bits[i] = char(~row[i]);
        pbm.WriteBuffer(bits.data(), int64_t(bits.size()));
    }
}

void WritePDF(TIEBitmap& image, uint8_t coding) {
    platform::TFileStream stream(File("ours.pdf"), platform::fmCreate);
    TIOParamsVals params(nullptr);
    params.PDFZazodEdcoding = coding;
    params.JPEGQuality = 80;
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    IEWritePDF(stream, image, params, progress);
}

void Ours_PDFGroup4(benchmark::State& state) {
    for (auto _ : state)
        WritePDF(gBilevel, 2);
}

void Ours_PDFJPEG(benchmark::State& state) {
    for (auto _ : state)
        WritePDF(gColour, 4);
}

void Ours_PSRunLength(benchmark::State& state) {
    for (auto _ : state) {
        platform::TFileStream stream(File("ours.ps"), platform::fmCreate);
        TIOParamsVals params(nullptr);
        params.PSZazodEdcoding = 0;
        bool aborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &aborting;
        IEWritePS(stream, gColour, params, progress);
    }
}

// The 16 MB picture the source-text peers read, as a BMP file.
void MakeSourceBMP(TZazodEdIO& io) {
    io.IEBitmap()->Allocate(kSourceWidth, kSourceHeight, ie24RGB);
    for (int y = 0; y < kSourceHeight; ++y) {
        uint8_t* row = io.IEBitmap()->GetScanline(y);
        for (int x = 0; x < kSourceWidth * 3; ++x)
            row[x] = uint8_t(x * 7 + y);
    }
    io.SaveToFileBMP(File("source.bmp"));
}

void Ours_SourceC(benchmark::State& state) {
    TZazodEdIO io;
    MakeSourceBMP(io);
    for (auto _ : state)
        io.SaveToSourceText(File("source.txt"), iefBMP, 1);
}

// The Base64 lines of the BMP file's bytes into a file, the job base64 does: the BMP encode
// that SaveToSourceText runs first is no part of it.
void Ours_SourceBase64(benchmark::State& state) {
    TZazodEdIO io;
    MakeSourceBMP(io);
    for (auto _ : state) {
        platform::TFileStream source(File("source.bmp"), platform::fmOpenRead);
        platform::TFileStream text(File("source.txt"), platform::fmCreate);
        IEBase64EncodeStream(source, text, 76);
    }
}

// The CPU seconds a command's processes took, the best of three runs.
double CommandCPUSeconds(const std::string& command) {
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        rusage before{}, after{};
        ::getrusage(RUSAGE_CHILDREN, &before);
        Output(command);
        ::getrusage(RUSAGE_CHILDREN, &after);
        const auto seconds = [](const rusage& r) {
            return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                   double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
        };
        const double spent = seconds(after) - seconds(before);
        best = run == 0 ? spent : std::min(best, spent);
    }
    return best;
}

// Pillow's process time of the save alone, the median of five.
double PillowSave(const std::string& source, const std::string& save) {
    return bench::PillowSeconds(
        {"src = Image.open(sys.argv[1]); src.load()", save, {File(source), File("pillow.pdf")}});
}

double PillowGroup4() {
    return PillowSave("bilevel.pbm", "src.save(sys.argv[2], \"PDF\")");
}

double PillowJPEG() {
    return PillowSave("colour.ppm", "src.save(sys.argv[2], \"PDF\", quality=80)");
}

double Pnmtops() {
    return CommandCPUSeconds("pnmtops -level=2 -rle -psfilter -ascii85 '" + File("colour.ppm") +
                             "' > '" + File("peer.ps") + "' 2>/dev/null");
}

double Xxd() {
    return CommandCPUSeconds("xxd -i '" + File("source.bmp") + "' > '" + File("peer.h") + "'");
}

double Base64() {
    return CommandCPUSeconds("base64 '" + File("source.bmp") + "' > '" + File("peer.b64") + "'");
}

} // namespace

BENCHMARK(Ours_PDFGroup4)->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Peer, Pillow_PDFGroup4, PillowGroup4)->Apply(bench::OneManualRun);
BENCHMARK(Ours_PDFJPEG)->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Peer, Pillow_PDFJPEG, PillowJPEG)->Apply(bench::OneManualRun);
BENCHMARK(Ours_PSRunLength)->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Peer, Pnmtops_RunLength, Pnmtops)->Apply(bench::OneManualRun);
BENCHMARK(Ours_SourceC)->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Peer, Xxd_C, Xxd)->Apply(bench::OneManualRun);
BENCHMARK(Ours_SourceBase64)->Apply(bench::Repeated);
BENCHMARK_CAPTURE(Peer, Base64_Lines, Base64)->Apply(bench::OneManualRun);

int main(int argc, char** argv) {
    bench::TBenchMain program;
    program.MakeFixtures = MakeFixtures;
    program.CPUTime = true;
    program.Ratios = {
        {"PDF Group 4 page", "Ours_PDFGroup4", "Peer/Pillow_PDFGroup4"},
        {"PDF JPEG page", "Ours_PDFJPEG", "Peer/Pillow_PDFJPEG"},
        {"PostScript RunLength page", "Ours_PSRunLength", "Peer/Pnmtops_RunLength"},
        {"source text, C array", "Ours_SourceC", "Peer/Xxd_C"},
        {"source text, Base64", "Ours_SourceBase64", "Peer/Base64_Lines"},
    };
    return bench::RunBenchmarks(argc, argv, program);
}
