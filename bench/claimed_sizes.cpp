// The readers beside the size bombs of the tests (tests/imaging/support/SizeBombs.h): each file
// claims far more pixels than its bytes can encode, and its load is refused in a time bounded
// by the file, not by the claim (microseconds, where the claims once took seconds and
// gigabytes). Run by hand: bench_claimed_sizes.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "imaging/core/ielibrary.h"
#include "imaging/ielibrary_units.h"
#include "imaging/io/zazodedio.h"
#include "imaging/support/SizeBombs.h"

#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    imaging::IEWireLibrary();
    imaging::IEInitialize();
    const std::vector<test::TSizeBomb> bombs = test::SizeBombs();
    for (const test::TSizeBomb& bomb : bombs)
        benchmark::RegisterBenchmark(bomb.Name.c_str(), [&bomb](benchmark::State& state) {
            imaging::TZazodEdIO io;
            for (auto _ : state) {
                io.LoadFromBuffer(bomb.Bytes.data(), int64_t(bomb.Bytes.size()), bomb.Format);
                if (!io.Aborting) {
                    state.SkipWithError("the claim was not refused");
                    break;
                }
            }
        });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    imaging::IEFinalize();
    return 0;
}
