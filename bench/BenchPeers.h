#pragma once

// What the benchmarks that run a peer tool share: a scratch folder for the files both sides
// read and write, a shell command's output, and how our side and a peer's side are registered.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace bench {

// The folder a benchmark keeps its files in, set by its main before the benchmarks run.
inline std::string gFolder;

inline std::string File(const std::string& name) {
    return gFolder + "/" + name;
}

// What a shell command prints on its standard output; "" when it cannot be run.
inline std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// A peer's run timed by the peer itself: measure answers its seconds (0 or less when it did not
// run), reported as the one iteration's time.
inline void Peer(benchmark::State& state, double (*measure)()) {
    const double seconds = measure();
    if (seconds <= 0)
        state.SkipWithError("the peer did not run");
    for (auto _ : state)
        state.SetIterationTime(seconds);
}

// Our side: five repetitions in milliseconds, reported by their aggregates (the median is what
// the ratios take).
inline void Repeated(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
}

// A peer's side: one run with the time it reported.
inline void OneManualRun(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

} // namespace bench
