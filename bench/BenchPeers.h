#pragma once

// What the benchmarks that run a peer tool share: a scratch folder for the files both sides
// read and write, a shell command's output, how our side and a peer's side are timed and
// registered, Pillow's timing of its own calls, and the main that runs them with their ratios.

#include <benchmark/benchmark.h>

#include "BenchRatio.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/ielibrary.h"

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

// The same, timed by the whole process's CPU time (for work that other threads share).
inline void RepeatedProcessCPU(benchmark::internal::Benchmark* b) {
    Repeated(b);
    b->MeasureProcessCPUTime();
}

// A peer's side: one run with the time it reported.
inline void OneManualRun(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

// The CPU seconds (user and system) this process has spent.
inline double CPUSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs Work once per iteration and reports its CPU time as the iteration's (manual) time.
template <typename F> void CPUTimed(benchmark::State& state, F&& Work) {
    for (auto _ : state) {
        const double start = CPUSeconds();
        Work();
        state.SetIterationTime(CPUSeconds() - start);
    }
}

// What Pillow runs and how it times it: Setup once, untimed, then Work Runs times, each timed
// by Python's time.<Clock>() ("process_time" for CPU, "perf_counter" for wall time). The
// script sees Files as sys.argv[1], sys.argv[2], ...
struct TPillowRun {
    std::string Setup;
    std::string Work;
    std::vector<std::string> Files;
    int Runs = 5;
    const char* Clock = "process_time";
};

// The median seconds of one run of Work, measured inside Pillow's process; 0 when Python or
// Pillow cannot run it.
inline double PillowSeconds(const TPillowRun& run) {
    const std::string clock = std::string("time.") + run.Clock + "()";
    const std::string script = "import sys, time, io\n"
                               "from PIL import Image\n" +
                               run.Setup +
                               "\ntimes = []\n"
                               "for i in range(" +
                               std::to_string(run.Runs) +
                               "):\n"
                               "    t = " +
                               clock + "\n    " + run.Work +
                               "\n"
                               "    times.append(" +
                               clock +
                               " - t)\n"
                               "print(sorted(times)[" +
                               std::to_string(run.Runs / 2) + "])\n";
    std::string command = "/usr/bin/python3 -c '" + script + "'";
    for (const std::string& file : run.Files)
        command += " '" + file + "'";
    return std::atof(Output(command).c_str());
}

// One ratio line: "What: A / B = ratio".
struct TRatioRow {
    std::string What, A, B;
};

// What a benchmark program's main does besides running the benchmarks.
struct TBenchMain {
    // Makes the files and images the benchmarks use, once the image library and the scratch
    // folder (gFolder) are ready.
    std::function<void()> MakeFixtures;
    std::vector<TRatioRow> Ratios;
    // Whether ratios take the CPU time of the benchmarks timed here (see TRatioReporter).
    bool CPUTime = false;
    // Flags put before those of the command line (which may override them).
    std::vector<std::string> Flags;
    // Further lines after the ratios, and the release of what the fixtures hold.
    std::function<void(const TRatioReporter&)> Report;
    std::function<void()> Release;
};

// The whole main: an offscreen application, a scratch folder, the image library, the
// fixtures, the benchmarks with a ratio reporter, the ratio lines and the shutdown.
inline int RunBenchmarks(int argc, char** argv, const TBenchMain& program) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QTemporaryDir folder;
    gFolder = folder.path().toStdString();
    imaging::IEInitialize();
    if (program.MakeFixtures)
        program.MakeFixtures();
    std::vector<std::string> flags = program.Flags;
    std::vector<char*> arguments{argv[0]};
    for (std::string& flag : flags)
        arguments.push_back(flag.data());
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    TRatioReporter reporter(program.CPUTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const TRatioRow& row : program.Ratios)
        reporter.PrintRatio(row.What.c_str(), row.A, row.B);
    if (program.Report)
        program.Report(reporter);
    benchmark::Shutdown();
    if (program.Release)
        program.Release();
    imaging::IEFinalize();
    return 0;
}

} // namespace bench
