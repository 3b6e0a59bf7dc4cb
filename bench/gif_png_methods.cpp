// The I/O component's GIF and PNG methods, in one run, by CPU time (the machine is shared):
//   - frame 99 of a 100-frame 640 x 480 animation (frames at offsets, disposal 2) composed by
//     LoadFromFileGIF, against Pillow's seek(99) + convert("RGB") and ImageMagick's -coalesce
//     on one thread (goal: <= 1.0 of the faster);
//   - SaveToStreamPNG / LoadFromStreamPNG of a 6000 x 4000 RGBA image against the bare codec
//     calls on the same streams (goal: <= 1.02).
// The peers time themselves: Pillow by time.process_time around its calls, ImageMagick by the
// user time of its -bench option. Needs /usr/bin/python3 with PIL and convert-im6.q16.
#include <benchmark/benchmark.h>

#include "BenchPeers.h"
#include "BenchRatio.h"

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>

#include "imaging/codecs/pngfilt.h"
#include "imaging/core/hyiedefs_mask.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/ielibrary.h"
#include "imaging/ielibrary_units.h"
#include "imaging/io/zazodedio.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

using bench::CPUTimed;
using bench::File;
using bench::Output;
using bench::Peer;

constexpr int kWidth = 6000, kHeight = 4000;

void OursTimed(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();
}

// 100 frames on a 640 x 480 screen: rectangles of changing sizes in a region that moves, so
// that each frame is stored as that region at its offset, cleared to the background after it
// is shown.
void MakeAnimation() {
    const std::string script =
        "import sys\n"
        "from PIL import Image, ImageDraw\n"
        "frames = []\n"
        "for i in range(100):\n"
        "    im = Image.new('P', (640, 480), 0)\n"
        "    im.putpalette([(c * 37) % 256 for c in range(768)])\n"
        "    d = ImageDraw.Draw(im)\n"
        "    ox = (i * 3) % 300; oy = (i * 2) % 250\n"
        "    for k in range(40):\n"
        "        x = ox + (i * 7 + k * 53) % 260; y = oy + (i * 5 + k * 29) % 180\n"
        "        d.rectangle([x, y, x + 40 + k % 30, y + 30 + k % 20], fill=1 + (i + k) % 200)\n"
        "    frames.append(im)\n"
        "frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], disposal=2,\n"
        "               optimize=False, loop=0)\n";
    Output("/usr/bin/python3 -c \"" + script + "\" '" + File("anim.gif") + "'");
}

void Ours_GIFFrame99(benchmark::State& state) {
    TZazodEdIO io;
    io.Params().GIFImageIndex = 99;
    CPUTimed(state, [&] {
        if (io.LoadFromFileGIF(File("anim.gif")) != 100 || io.Aborting)
            state.SkipWithError("the animation did not load");
    });
}

double PillowGIFFrame99() {
    return bench::PillowSeconds({"",
                                 "im = Image.open(sys.argv[1]); im.seek(99); im.convert(\"RGB\")",
                                 {File("anim.gif")},
                                 3});
}

double MagickGIFCoalesce() {
    const std::string out = Output("convert-im6.q16 -limit thread 1 -bench 3 '" + File("anim.gif") +
                                   "' -coalesce null: 2>&1");
    std::smatch match;
    static const std::regex user(R"(([0-9.]+)u)");
    return std::regex_search(out, match, user) ? std::stod(match[1]) / 3 : 0;
}

struct TPNGFixture {
    TIEBitmap Image;
    platform::TMemoryStream Encoded;
};
TPNGFixture gPNG;

void MakeRGBA() {
    TIEBitmap& image = gPNG.Image;
    image.Allocate(kWidth, kHeight, ie24RGB);
    TIEBitmap* alpha = image.EnsureAlphaChannel();
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<TIERGBPixel*>(image.GetScanline(y));
        uint8_t* a = alpha->GetScanline(y);
        for (int x = 0; x < kWidth; ++x) {
            row[x] = TIERGBPixel{uint8_t(x * 255 / kWidth), uint8_t(y * 255 / kHeight),
                                 uint8_t((x ^ y) & 0xFF)};
            a[x] = uint8_t((x + y) & 0xFF);
        }
    }
    TZazodEdIO io;
    io.ReplaceIEBitmap(&image);
    io.SaveToStreamPNG(gPNG.Encoded);
}

void Ours_PNGSaveMethod(benchmark::State& state) {
    TZazodEdIO io;
    io.ReplaceIEBitmap(&gPNG.Image);
    platform::TMemoryStream out;
    CPUTimed(state, [&] {
        out.SetPosition(0);
        io.SaveToStreamPNG(out);
    });
}

// With the component's parameters, so that both sides write the same file.
void Bare_PNGWrite(benchmark::State& state) {
    TZazodEdIO io;
    TIOParamsVals& params = io.Params();
    platform::TMemoryStream out;
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    CPUTimed(state, [&] {
        out.SetPosition(0);
        TIEMask mask;
        gPNG.Image.EnsureAlphaChannel()->CopyToMask(&mask);
        mask.SyncFull();
        IEWritePNG(out, gPNG.Image, params, progress, &mask);
    });
}

void Ours_PNGLoadMethod(benchmark::State& state) {
    TZazodEdIO io;
    CPUTimed(state, [&] {
        gPNG.Encoded.SetPosition(0);
        io.LoadFromStreamPNG(gPNG.Encoded);
    });
}

void Bare_PNGRead(benchmark::State& state) {
    TIOParamsVals params(nullptr);
    TIEBitmap image;
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    CPUTimed(state, [&] {
        gPNG.Encoded.SetPosition(0);
        IEReadPNG(gPNG.Encoded, image, params, progress, false);
    });
}

} // namespace

BENCHMARK(Ours_GIFFrame99)->Apply(OursTimed);
BENCHMARK_CAPTURE(Peer, Pillow_GIFFrame99, PillowGIFFrame99)->Apply(bench::OneManualRun);
BENCHMARK_CAPTURE(Peer, Magick_GIFCoalesce, MagickGIFCoalesce)->Apply(bench::OneManualRun);
BENCHMARK(Ours_PNGSaveMethod)->Apply(OursTimed);
BENCHMARK(Bare_PNGWrite)->Apply(OursTimed);
BENCHMARK(Ours_PNGLoadMethod)->Apply(OursTimed);
BENCHMARK(Bare_PNGRead)->Apply(OursTimed);

int main(int argc, char** argv) {
    bench::TBenchMain program;
    IEWireLibrary();
    program.MakeFixtures = [] {
        MakeAnimation();
        MakeRGBA();
    };
    program.Ratios = {
        {"GIF frame 99", "Ours_GIFFrame99", "Peer/Pillow_GIFFrame99"},
        {"GIF frame 99", "Ours_GIFFrame99", "Peer/Magick_GIFCoalesce"},
        {"PNG save method", "Ours_PNGSaveMethod", "Bare_PNGWrite"},
        {"PNG load method", "Ours_PNGLoadMethod", "Bare_PNGRead"},
    };
    return bench::RunBenchmarks(argc, argv, program);
}
