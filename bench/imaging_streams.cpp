// The image library's zlib streams beside zlib's one-call routines, and byte reads through the
// buffered read stream beside the C library's getc, in one run:
// - deflating 64 MB of image rows written row by row through TZCompressionStream against
//   compress2 at the same level (target: at most 1.05);
// - inflating them in 4 KB reads through TZDecompressionStream against uncompress (at most 1.1);
// - inflating their first 20 MB at zlib's default level in one call through IEZDecompressBuffer
//   against uncompress (at most 1.0);
// - reading a 16 MB file byte by byte through TIEBufferedReadStream against getc (at most 1.0).
#include <benchmark/benchmark.h>

#include "BenchRatio.h"

#include "imaging/core/hyieutils_streams.h"
#include "imaging/core/iezlib.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using namespace imaging;

namespace {

constexpr size_t kRowBytes = 2048 * 3;
constexpr size_t kImageBytes = 64u << 20;
// The streams' levels 1 and 2 are zlib's 1 and its default.
constexpr int kZLevel[] = {0, 1, Z_DEFAULT_COMPRESSION};

// A 24-bit picture: smooth gradients with a little noise, as photographs compress.
const std::vector<uint8_t>& ImageRows() {
    static const std::vector<uint8_t> rows = [] {
        std::vector<uint8_t> out(kImageBytes);
        uint32_t seed = 1;
        for (size_t i = 0; i < out.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            const size_t x = (i % kRowBytes) / 3, y = i / kRowBytes;
            out[i] = uint8_t((x + y) / 16 + (i % 3) * 40 + ((seed >> 24) & 3));
        }
        return out;
    }();
    return rows;
}

const std::vector<uint8_t>& Deflated(int level) {
    static std::vector<uint8_t> deflated[3];
    if (deflated[level].empty()) {
        uLongf size = compressBound(kImageBytes);
        deflated[level].resize(size);
        compress2(deflated[level].data(), &size, ImageRows().data(), kImageBytes, kZLevel[level]);
        deflated[level].resize(size);
    }
    return deflated[level];
}

void Stream_Deflate(benchmark::State& state) {
    const int level = int(state.range(0));
    const auto& rows = ImageRows();
    // The destination is allocated once, as compress2's is.
    platform::TMemoryStream dest;
    dest.SetSize(int64_t(compressBound(kImageBytes)));
    for (auto _ : state) {
        dest.SetPosition(0);
        TZCompressionStream z(dest, level);
        for (size_t at = 0; at < kImageBytes; at += kRowBytes)
            z.WriteBuffer(rows.data() + at, int64_t(std::min(kRowBytes, kImageBytes - at)));
        z.Finish();
        benchmark::DoNotOptimize(dest.Memory());
    }
}

void ZLib_Compress2(benchmark::State& state) {
    const int level = int(state.range(0));
    const auto& rows = ImageRows();
    std::vector<uint8_t> out(compressBound(kImageBytes));
    for (auto _ : state) {
        uLongf size = out.size();
        compress2(out.data(), &size, rows.data(), kImageBytes, kZLevel[level]);
        benchmark::DoNotOptimize(out.data());
    }
}

void Stream_Inflate4K(benchmark::State& state) {
    const auto& deflated = Deflated(int(state.range(0)));
    std::vector<uint8_t> out(kImageBytes);
    for (auto _ : state) {
        TIEMemStream source(deflated.data(), int64_t(deflated.size()));
        TZDecompressionStream z(source);
        for (size_t at = 0; at < kImageBytes; at += 4096)
            z.ReadBuffer(out.data() + at, 4096);
        benchmark::DoNotOptimize(out.data());
    }
}

void ZLib_Uncompress(benchmark::State& state) {
    const auto& deflated = Deflated(int(state.range(0)));
    std::vector<uint8_t> out(kImageBytes);
    for (auto _ : state) {
        uLongf size = out.size();
        uncompress(out.data(), &size, deflated.data(), deflated.size());
        benchmark::DoNotOptimize(out.data());
    }
}

constexpr size_t kBufferBytes = 20u << 20;

// The picture's first 20 MB deflated at zlib's default level.
const std::vector<uint8_t>& DeflatedBuffer() {
    static const std::vector<uint8_t> deflated = [] {
        uLongf size = compressBound(kBufferBytes);
        std::vector<uint8_t> out(size);
        compress2(out.data(), &size, ImageRows().data(), kBufferBytes, Z_DEFAULT_COMPRESSION);
        out.resize(size);
        return out;
    }();
    return deflated;
}

// The block inflater allocates its output, given the size as the estimate; uncompress is given
// an output of that size allocated at each call too.
void Buffer_Inflate(benchmark::State& state) {
    const auto& deflated = DeflatedBuffer();
    for (auto _ : state) {
        void* out = nullptr;
        int32_t bytes = 0;
        IEZDecompressBuffer(deflated.data(), int32_t(deflated.size()), out, bytes,
                            int32_t(kBufferBytes));
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
}

void ZLib_UncompressBuffer(benchmark::State& state) {
    const auto& deflated = DeflatedBuffer();
    for (auto _ : state) {
        auto* out = static_cast<uint8_t*>(std::malloc(kBufferBytes));
        uLongf size = kBufferBytes;
        uncompress(out, &size, deflated.data(), deflated.size());
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
}

// A 16 MB file of the picture's first rows, removed at exit.
const std::string& ByteFile() {
    static const struct File {
        std::string name = "/tmp/vantrel-bench-bytes-" + std::to_string(::getpid());
        File() {
            FILE* f = std::fopen(name.c_str(), "wb");
            std::fwrite(ImageRows().data(), 1, 16u << 20, f);
            std::fclose(f);
        }
        ~File() { std::remove(name.c_str()); }
    } file;
    return file.name;
}

void Buffered_ByteReads(benchmark::State& state) {
    for (auto _ : state) {
        platform::TFileStream file(ByteFile(), platform::fmOpenRead);
        TIEBufferedReadStream stream(file, false, 65536);
        uint32_t sum = 0;
        uint8_t b;
        while (stream.Read(&b, 1) == 1)
            sum += b;
        benchmark::DoNotOptimize(sum);
    }
}

void C_Getc(benchmark::State& state) {
    for (auto _ : state) {
        FILE* f = std::fopen(ByteFile().c_str(), "rb");
        uint32_t sum = 0;
        int c;
        while ((c = std::getc(f)) != EOF)
            sum += uint32_t(c);
        std::fclose(f);
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

BENCHMARK(Stream_Deflate)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(ZLib_Compress2)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(Stream_Inflate4K)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(ZLib_Uncompress)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(Buffer_Inflate)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);
BENCHMARK(ZLib_UncompressBuffer)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);
BENCHMARK(Buffered_ByteReads)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);
BENCHMARK(C_Getc)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* level : {"1", "2"}) {
        const std::string arg = std::string("/") + level;
        reporter.PrintRatio((std::string("deflate, level ") + level).c_str(),
                            "Stream_Deflate" + arg, "ZLib_Compress2" + arg);
        reporter.PrintRatio((std::string("inflate in 4 KB reads, level ") + level).c_str(),
                            "Stream_Inflate4K" + arg, "ZLib_Uncompress" + arg);
    }
    reporter.PrintRatio("inflate 20 MB in one call", "Buffer_Inflate", "ZLib_UncompressBuffer");
    reporter.PrintRatio("byte reads", "Buffered_ByteReads", "C_Getc");
    benchmark::Shutdown();
    return 0;
}
