#pragma once

// Ratios between benchmarks of one run: a console reporter that also keeps each benchmark's
// time per iteration (the median when it runs in repetitions, which a shared machine makes
// steadier than one long round), and a line that prints one ratio.

#include <benchmark/benchmark.h>

#include "BenchPeers.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "imaging/core/ielibrary.h"

namespace bench {

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    // With CPUTime the ratios take the CPU time of the benchmarks timed here (a loaded machine
    // stretches their real time); a peer's manual time is always taken as it reported it.
    explicit TRatioReporter(bool CPUTime = false) : fCPUTime(CPUTime) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1))
                fTimes[NameWithArguments(run.run_name)] =
                    fCPUTime && run.run_name.time_type.find("manual_time") == std::string::npos
                        ? run.GetAdjustedCPUTime()
                        : run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The time per iteration of the benchmark (its name with arguments, "BM_X/32"); 0 when it
    // did not run or failed.
    double Time(const std::string& name) const {
        const auto found = fTimes.find(name);
        return found == fTimes.end() ? 0 : found->second;
    }

    // Prints "what: a / b = ratio" when both ran.
    void PrintRatio(const char* what, const std::string& a, const std::string& b) const {
        const double ta = Time(a), tb = Time(b);
        if (ta > 0 && tb > 0)
            std::printf("%s: %s / %s = %.3f\n", what, a.c_str(), b.c_str(), ta / tb);
    }

private:
    static std::string NameWithArguments(const benchmark::BenchmarkName& name) {
        return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
    }

    bool fCPUTime;
    std::map<std::string, double> fTimes;
};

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
