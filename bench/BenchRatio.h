#pragma once

// Ratios between benchmarks of one run: a console reporter that also keeps each benchmark's
// time per iteration (the median when it runs in repetitions, which a shared machine makes
// steadier than one long round), and a line that prints one ratio.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

} // namespace bench
