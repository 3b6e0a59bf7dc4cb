// The save-parameters dialog's preview of a 3000 x 2000 picture, in one run, on one thread, by
// CPU time (the machine is shared):
//   - the JPEG page (encode into memory, decode into the result view) at quality 75, against
//     Pillow encoding and decoding the same pixels at the same quality in one process (both
//     on libjpeg-turbo; goal <= 1.1);
//   - the PNG page at 256 colours (the size by a full encoding, the result reduced to a
//     256-entry palette) against Pillow's quantize(256) and save into memory (goal <= 1.3).
// Pillow times itself by time.process_time around its calls. Needs /usr/bin/python3 with PIL.
#include <benchmark/benchmark.h>

#include "BenchPeers.h"
#include "BenchPictures.h"
#include "BenchRatio.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QTabWidget>

#include <memory>
#include <string>

#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "imaging/ielibrary_units.h"
#include "imaging/io/iefileformats.h"
#include "imaging/proc/iopreviews.h"
#include "imaging/view/zazodedview.h"

using namespace imaging;

namespace {

using bench::CPUTimed;
using bench::File;
using bench::Peer;

constexpr int kWidth = 3000, kHeight = 2000;
constexpr int kQuality = 75;

TIEBitmap gPicture;

// The picture, and the same pixels as a PPM file for Pillow.
void MakePicture() {
    bench::MakePhotoPicture(gPicture, kWidth, kHeight, "picture.ppm");
}

// A dialog over the picture, activated on the page of Params' FileType.
std::unique_ptr<TfIOPreviews> OpenDialog(TIOParamsVals& Params) {
    auto form = std::make_unique<TfIOPreviews>();
    form->Params = &Params;
    form->Simplified = false;
    form->SetPreviewPages(ppAuto);
    form->ZazodEd1->SetExternalBitmap(&gPicture);
    form->show();
    while (!form->Activated())
        QCoreApplication::processEvents();
    return form;
}

void Ours_JPEGPreview(benchmark::State& state) {
    TIOParamsVals params(nullptr);
    params.FileType = iefJPEG;
    params.JPEGQuality = kQuality;
    const auto form = OpenDialog(params);
    CPUTimed(state, [&] { form->UpdatePreview(); });
    form->ZazodEd1->SetExternalBitmap(nullptr);
}

double PillowJPEG() {
    return bench::PillowSeconds(
        {"im = Image.open(sys.argv[1]); im.load()",
         "b = io.BytesIO(); im.save(b, \"JPEG\", quality=" + std::to_string(kQuality) +
             "); b.seek(0); Image.open(b).load()",
         {File("picture.ppm")}});
}

void Ours_PNGPreview256(benchmark::State& state) {
    TIOParamsVals params(nullptr);
    params.FileType = iefPNG;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 1;
    const auto form = OpenDialog(params);
    CPUTimed(state, [&] { form->UpdatePreview(); });
    form->ZazodEd1->SetExternalBitmap(nullptr);
}

double PillowPNG256() {
    // The same compression level as the PNG page's default.
    return bench::PillowSeconds({"im = Image.open(sys.argv[1]); im.load()",
                                 "b = io.BytesIO(); im.quantize(256).save(b, \"PNG\", "
                                 "compress_level=5)",
                                 {File("picture.ppm")}});
}

void OursTimed(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
}

} // namespace

BENCHMARK(Ours_JPEGPreview)->Apply(OursTimed);
BENCHMARK_CAPTURE(Peer, Pillow_JPEG, PillowJPEG)->Apply(bench::OneManualRun);
BENCHMARK(Ours_PNGPreview256)->Apply(OursTimed);
BENCHMARK_CAPTURE(Peer, Pillow_PNG256, PillowPNG256)->Apply(bench::OneManualRun);

int main(int argc, char** argv) {
    bench::TBenchMain program;
    IEWireLibrary();
    program.MakeFixtures = MakePicture;
    program.Ratios = {
        {"JPEG page preview", "Ours_JPEGPreview", "Peer/Pillow_JPEG"},
        {"PNG page preview, 256 colours", "Ours_PNGPreview256", "Peer/Pillow_PNG256"},
    };
    return bench::RunBenchmarks(argc, argv, program);
}
