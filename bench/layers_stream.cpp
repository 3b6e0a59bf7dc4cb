// The layers stream with raw images: four 4000 x 3000 24-bit layers written and read, against
// zlib's compress2 and uncompress at the default level over the same raw bitmap bytes. Beside
// the read, libdeflate inflates the same blocks whole into buffers of their known size: what a
// reader that took each block whole could gain over zlib's inflate. The peers inflate into fresh
// blocks in huge pages, as the layers' bitmaps are, so that the ratios compare the inflaters and
// not the first touch of fresh memory.
#include "BenchPeers.h"
#include "BenchRatio.h"

#include "imaging/core/iebitmap.h"
#include "imaging/core/ielibrary.h"
#include "imaging/ielibrary_units.h"
#include "imaging/view/zazodedview.h"
#include "platform/rtl/Stream.h"
#include "platform/sys/LargeBlock.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <memory>
#include <vector>

namespace {

using namespace imaging;

constexpr int kLayers = 4, kWidth = 4000, kHeight = 3000;

// A photograph-like gradient with some noise, so that deflate has work to do.
void FillLayer(TIEBitmap& Bitmap, uint32_t Seed) {
    Bitmap.Allocate(kWidth, kHeight, ie24RGB);
    uint32_t r = Seed;
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = Bitmap.GetScanline(y);
        for (int x = 0; x < kWidth; ++x) {
            r = r * 1103515245u + 12345u;
            row[x * 3] = uint8_t(x / 16 + ((r >> 16) & 7));
            row[x * 3 + 1] = uint8_t(y / 12 + ((r >> 20) & 7));
            row[x * 3 + 2] = uint8_t((x + y) / 28);
        }
    }
}

struct Scene {
    std::unique_ptr<TZazodEdView> view;
    std::vector<std::vector<uint8_t>> raw; // each layer's raw layout
    platform::TMemoryStream written;

    Scene() {
        view = std::make_unique<TZazodEdView>();
        for (int i = 0; i < kLayers; ++i) {
            if (i > 0)
                view->AddLayer();
            FillLayer(*view->CurrentLayer()->Bitmap(), uint32_t(i + 1));
            platform::TMemoryStream s;
            view->CurrentLayer()->Bitmap()->SaveRawToStream(&s);
            const auto* p = static_cast<const uint8_t*>(s.Memory());
            raw.emplace_back(p, p + s.Size());
        }
        view->WriteLayersStream(written, -1);
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void LayersStream_Write(benchmark::State& State) {
    Scene& scene = TheScene();
    for (auto _ : State) {
        platform::TMemoryStream out;
        scene.view->WriteLayersStream(out, -1);
        benchmark::DoNotOptimize(out.Memory());
    }
}

void Zlib_Compress(benchmark::State& State) {
    Scene& scene = TheScene();
    for (auto _ : State)
        for (const auto& raw : scene.raw) {
            std::vector<uint8_t> out(compressBound(uLong(raw.size())));
            uLongf size = uLongf(out.size());
            compress2(out.data(), &size, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION);
            benchmark::DoNotOptimize(out.data());
        }
}

void LayersStream_Read(benchmark::State& State) {
    Scene& scene = TheScene();
    TZazodEdView target;
    for (auto _ : State) {
        scene.written.SetPosition(0);
        target.ReadLayersStream(scene.written);
    }
}

// Each layer's raw bytes as one zlib stream at the default level.
std::vector<std::vector<uint8_t>> Packed(const Scene& scene) {
    std::vector<std::vector<uint8_t>> packed;
    for (const auto& raw : scene.raw) {
        std::vector<uint8_t> out(compressBound(uLong(raw.size())));
        uLongf size = uLongf(out.size());
        compress2(out.data(), &size, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION);
        out.resize(size);
        packed.push_back(std::move(out));
    }
    return packed;
}

void Zlib_Uncompress(benchmark::State& State) {
    Scene& scene = TheScene();
    const std::vector<std::vector<uint8_t>> packed = Packed(scene);
    for (auto _ : State)
        for (size_t i = 0; i < packed.size(); ++i) {
            const platform::TLargeBlock out(scene.raw[i].size());
            uLongf size = uLongf(out.Size());
            uncompress(out.Data(), &size, packed[i].data(), uLong(packed[i].size()));
            benchmark::DoNotOptimize(out.Data());
        }
}

void Libdeflate_Uncompress(benchmark::State& State) {
    Scene& scene = TheScene();
    const std::vector<std::vector<uint8_t>> packed = Packed(scene);
    const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)>
        decompressor(libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    for (auto _ : State)
        for (size_t i = 0; i < packed.size(); ++i) {
            // A fresh block of the layer's size, as a reader taking the layer whole would need.
            const size_t size = scene.raw[i].size();
            const platform::TLargeBlock out(size);
            if (libdeflate_zlib_decompress(decompressor.get(), packed[i].data(), packed[i].size(),
                                           out.Data(), size, nullptr) != LIBDEFLATE_SUCCESS) {
                State.SkipWithError("libdeflate cannot inflate a layer");
                return;
            }
            benchmark::DoNotOptimize(out.Data());
        }
}

} // namespace

BENCHMARK(LayersStream_Write)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(Zlib_Compress)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(LayersStream_Read)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(Zlib_Uncompress)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(Libdeflate_Uncompress)->Apply(bench::RepeatedProcessCPU);

int main(int argc, char** argv) {
    IEWireLibrary();
    bench::TBenchMain program;
    program.CPUTime = true;
    program.Ratios = {
        {"layers stream write", "LayersStream_Write", "Zlib_Compress"},
        {"layers stream read", "LayersStream_Read", "Zlib_Uncompress"},
        {"layers stream read over libdeflate", "LayersStream_Read", "Libdeflate_Uncompress"},
        {"zlib over libdeflate", "Zlib_Uncompress", "Libdeflate_Uncompress"},
    };
    return bench::RunBenchmarks(argc, argv, program);
}
