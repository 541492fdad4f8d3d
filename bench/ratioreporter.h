#pragma once
// The console reporter the paired benchmarks print their ratios with: it keeps
// each benchmark's time per iteration (real or CPU time, as the pair compares
// them) by function name, for main to divide after the run.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    explicit TRatioReporter(bool realTime) : realTime_(realTime) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.run_name.function_name] = realTime_ ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;

private:
    bool realTime_;
};
