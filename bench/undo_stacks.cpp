// The undo stacks: pushing and restoring a 6000 x 4000 24-bit image snapshot (a temporary file)
// against writing and reading the same 72 MB with write and read to a file in the same folder,
// the floor for a file-backed copy; and a layers push and restore of 100 layers without pixels.
#include "BenchPeers.h"
#include "BenchRatio.h"

#include "imaging/core/iebitmap.h"
#include "imaging/core/iebitmap_filebuffer.h"
#include "imaging/ielibrary_units.h"
#include "imaging/proc/zazodedproc.h"
#include "imaging/view/zazodedview.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

using namespace imaging;

constexpr int kWidth = 6000, kHeight = 4000, kLayers = 100;

struct ImageScene {
    TZazodEdProc proc;
    std::vector<uint8_t> raw; // the image's bytes, for the file floor

    ImageScene() {
        TIEBitmap& image = *proc.IEBitmap();
        image.Allocate(kWidth, kHeight, ie24RGB);
        uint32_t r = 1;
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = image.GetScanline(y);
            for (int x = 0; x < kWidth * 3; ++x) {
                r = r * 1103515245u + 12345u;
                row[x] = uint8_t(r >> 24);
            }
        }
        raw.resize(size_t(image.RowLen()) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            std::copy_n(image.GetScanline(y), image.RowLen(),
                        raw.begin() + ptrdiff_t(y) * image.RowLen());
        proc.SaveUndo(ieuImage);
    }
};

ImageScene& TheImage() {
    static ImageScene scene;
    return scene;
}

void Undo_ImagePush(benchmark::State& State) {
    ImageScene& scene = TheImage();
    for (auto _ : State) {
        State.PauseTiming();
        scene.proc.ClearAllUndo();
        State.ResumeTiming();
        scene.proc.SaveUndo(ieuImage);
    }
}

void Undo_ImageRestore(benchmark::State& State) {
    ImageScene& scene = TheImage();
    for (auto _ : State)
        scene.proc.Undo(false);
}

void File_Write(benchmark::State& State) {
    ImageScene& scene = TheImage();
    const std::string name = bench::File("floor.raw");
    for (auto _ : State) {
        // The last round's file goes untimed, as the last snapshot does on our side.
        State.PauseTiming();
        ::unlink(name.c_str());
        State.ResumeTiming();
        const int handle = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        size_t done = 0;
        while (done < scene.raw.size()) {
            const ssize_t n = ::write(handle, scene.raw.data() + done, scene.raw.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ::close(handle);
    }
}

void File_Read(benchmark::State& State) {
    ImageScene& scene = TheImage();
    const std::string name = bench::File("floor.raw");
    std::vector<uint8_t> back(scene.raw.size());
    for (auto _ : State) {
        const int handle = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        size_t done = 0;
        while (done < back.size()) {
            const ssize_t n = ::read(handle, back.data() + done, back.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ::close(handle);
        benchmark::DoNotOptimize(back.data());
    }
}

void Undo_LayersPushRestore(benchmark::State& State) {
    TZazodEdView view;
    view.GetImageBitmap()->Allocate(32, 32, ie24RGB);
    while (view.GetLayerCount() < kLayers)
        view.AddLayer();
    TZazodEdProc& proc = *view.GetAttachedProc();
    for (auto _ : State) {
        proc.SaveUndo(ieuLayer);
        proc.Undo(false);
    }
}

} // namespace

BENCHMARK(Undo_ImagePush)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(File_Write)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(Undo_ImageRestore)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(File_Read)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(Undo_LayersPushRestore)->Apply(bench::RepeatedProcessCPU)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    IEWireLibrary();
    bench::TBenchMain program;
    program.CPUTime = true;
    // The snapshots' temporary files go where the floor's file goes.
    program.MakeFixtures = [] { IETempDirectory = bench::gFolder; };
    program.Ratios = {
        {"image snapshot push", "Undo_ImagePush", "File_Write"},
        {"image snapshot restore", "Undo_ImageRestore", "File_Read"},
    };
    return bench::RunBenchmarks(argc, argv, program);
}
