// URL downloads, AVI frames and asynchronous loads beside their peers, in one run:
//   - 64 MB over loopback HTTP into memory against the curl tool on the same libcurl, which
//     writes the body into a file in the scratch folder (the same job: every byte is kept;
//     goal: ratio <= 1.05); curl -o /dev/null, which keeps nothing, is printed beside it;
//   - frame 500 of a 1000-frame 1920 x 1080 MJPEG AVI (open, seek, decode, copy, close) against
//     ffmpeg -ss T -i f.avi -frames:v 1 -f rawvideo (goal: <= 0.5);
//   - a 6000 x 4000 BMP loaded on a worker into a caller's bitmap against the same load on the
//     caller's thread (goal: <= 1.02: the loaded image is handed over, not copied); the first
//     two loads of fresh components, where the worker's side allocates its second storage, are
//     printed beside it.
// The download and frame sides are timed by wall clock (both peers are separate processes whose
// start-up is in their figures, a few milliseconds); the load sides by process CPU time.
// Needs /usr/bin/python3, curl and ffmpeg.
#include <benchmark/benchmark.h>

#include "BenchPeers.h"
#include "BenchRatio.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/ielibrary_units.h"
#include "imaging/io/ieurl.h"
#include "imaging/io/zazodedio.h"
#include "platform/rtl/Stream.h"

using namespace imaging;

namespace {

using bench::File;
using bench::Output;

constexpr int64_t kDownloadBytes = 64 << 20;
std::string gURL;
FILE* gServer = nullptr;

double WallSeconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void MakeFixtures() {
    {
        std::ofstream big(File("big.bin"), std::ios::binary);
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = char(i * 131 + (i >> 9));
        for (int64_t written = 0; written < kDownloadBytes; written += int64_t(block.size()))
            big.write(block.data(), std::streamsize(block.size()));
    }
    // A server that prints its port and serves the folder until its input closes.
    const std::string script =
        "import http.server, functools, sys, threading\n"
        "h = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])\n"
        "http.server.SimpleHTTPRequestHandler.log_message = lambda *a: None\n"
        "s = http.server.ThreadingHTTPServer((\"127.0.0.1\", 0), h)\n"
        "print(s.server_address[1], flush=True)\n"
        "threading.Thread(target=s.serve_forever, daemon=True).start()\n"
        "sys.stdin.read()\n";
    std::ofstream(File("serve.py")) << script;
    gServer = ::popen(("/usr/bin/python3 '" + File("serve.py") + "' '" + bench::gFolder + "' > '" +
                       File("port") + "'")
                          .c_str(),
                      "w");
    std::string port;
    for (int i = 0; i < 100 && port.empty(); ++i) {
        std::ifstream(File("port")) >> port;
        if (port.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    gURL = "http://127.0.0.1:" + port + "/big.bin";

    Output("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=40 -c:v "
           "mjpeg -q:v 5 '" +
           File("clip.avi") + "'");

    TIEBitmap image(6000, 4000, ie24RGB);
    for (int y = 0; y < 4000; ++y) {
        auto* row = reinterpret_cast<TIERGBPixel*>(image.GetScanline(y));
        for (int x = 0; x < 6000; ++x)
            row[x] = TIERGBPixel{uint8_t(x), uint8_t(y), uint8_t(x + y)};
    }
    TZazodEdIO writer;
    writer.IEBitmap()->Assign(&image);
    writer.SaveToFile(File("big.bmp"));
}

void Ours_Download(benchmark::State& state) {
    for (auto _ : state) {
        state.SetIterationTime(WallSeconds([] {
            platform::TMemoryStream stream;
            std::string hint;
            if (!IEDownloadURL(gURL, stream, "", hint, {}, nullptr, {}, "", "") ||
                stream.Size() != kDownloadBytes)
                std::fprintf(stderr, "download failed: %lld bytes\n", (long long)stream.Size());
        }));
    }
}

void CurlDownload(benchmark::State& state, const std::string& target) {
    for (auto _ : state)
        state.SetIterationTime(
            WallSeconds([&] { Output("curl -s -o '" + target + "' '" + gURL + "'"); }));
}

void Curl_DownloadToFile(benchmark::State& state) {
    CurlDownload(state, File("curl.bin"));
}

void Curl_DownloadToNull(benchmark::State& state) {
    CurlDownload(state, "/dev/null");
}

void Ours_Frame500(benchmark::State& state) {
    for (auto _ : state) {
        state.SetIterationTime(WallSeconds([] {
            TZazodEdIO io;
            io.OpenAVIFile(File("clip.avi"));
            io.LoadFromAVI(500);
            io.CloseAVIFile();
            if (io.Aborting || io.IEBitmap()->Width() != 1920)
                std::fprintf(stderr, "frame failed\n");
        }));
    }
}

void Ffmpeg_Frame500(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(WallSeconds([] {
            Output("ffmpeg -v error -ss 20 -i '" + File("clip.avi") +
                   "' -frames:v 1 -f rawvideo -pix_fmt bgr24 -y /dev/null");
        }));
}

// A 6000 x 4000 BMP loaded into an image: on the caller's thread into the component's own, or
// on a worker into a caller's bitmap that the component is attached to.
struct TBMPLoader {
    explicit TBMPLoader(bool Async) {
        if (Async) {
            io.SetAttachedIEBitmap(&shared);
            io.AsyncMode = true;
        }
    }
    void Load() {
        io.LoadFromFile(File("big.bmp"));
        if (io.AsyncMode)
            io.WaitThreads(false);
    }
    TIEBitmap shared;
    TZazodEdIO io;
};

// Loads after the first two. Those allocate, untimed, the storages that every later load
// reuses: the image's, and on a worker also the job's own bitmap, which the handover swaps with
// the shared one. Timing them would add the one-off cost of a fresh bitmap's page faults, spread
// over an iteration count that differs between the two sides.
void SteadyLoads(benchmark::State& state, bool Async) {
    TBMPLoader loader(Async);
    loader.Load();
    loader.Load();
    for (auto _ : state)
        loader.Load();
}

// The first two loads of fresh components, with the one-off costs shown apart.
void FirstTwoLoads(benchmark::State& state, bool Async) {
    for (auto _ : state) {
        TBMPLoader loader(Async);
        loader.Load();
        loader.Load();
    }
}

void Ours_AsyncBMP(benchmark::State& state) {
    SteadyLoads(state, true);
}

void Ours_SyncBMP(benchmark::State& state) {
    SteadyLoads(state, false);
}

void Ours_AsyncBMPFirstTwo(benchmark::State& state) {
    FirstTwoLoads(state, true);
}

void Ours_SyncBMPFirstTwo(benchmark::State& state) {
    FirstTwoLoads(state, false);
}

void Wall(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
}

} // namespace

BENCHMARK(Ours_Download)->Apply(Wall);
BENCHMARK(Curl_DownloadToFile)->Apply(Wall);
BENCHMARK(Curl_DownloadToNull)->Apply(Wall);
BENCHMARK(Ours_Frame500)->Apply(Wall);
BENCHMARK(Ffmpeg_Frame500)->Apply(Wall);
BENCHMARK(Ours_AsyncBMP)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(Ours_SyncBMP)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(Ours_AsyncBMPFirstTwo)->Apply(bench::RepeatedProcessCPU);
BENCHMARK(Ours_SyncBMPFirstTwo)->Apply(bench::RepeatedProcessCPU);

int main(int argc, char** argv) {
    bench::TBenchMain program;
    IEWireLibrary();
    program.MakeFixtures = MakeFixtures;
    program.CPUTime = true;
    program.Ratios = {
        {"64 MB over HTTP", "Ours_Download", "Curl_DownloadToFile"},
        {"64 MB over HTTP, curl keeping nothing", "Ours_Download", "Curl_DownloadToNull"},
        {"AVI frame 500", "Ours_Frame500", "Ffmpeg_Frame500"},
        {"6000 x 4000 BMP async / sync", "Ours_AsyncBMP", "Ours_SyncBMP"},
        {"6000 x 4000 BMP, first two loads, async / sync", "Ours_AsyncBMPFirstTwo",
         "Ours_SyncBMPFirstTwo"},
    };
    program.Release = [] {
        if (gServer)
            ::pclose(gServer);
    };
    return bench::RunBenchmarks(argc, argv, program);
}
