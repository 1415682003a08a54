// Runs a bench program's benchmarks, then prints each ratio between two of them measured in the
// same run, one a line: "ratio NAME VALUE goal GOAL" (or "ratio NAME VALUE" where no goal is set).
// Both benchmarks of a ratio report the named rate counter, so VALUE is numerator ÷ denominator.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct Ratio {
    const char* name;
    const char* numerator;   // benchmark name
    const char* denominator; // benchmark name
    const char* counter;     // rate counter both report
    double goal;             // 0: none
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            for (const auto& [name, counter] : r.counters)
                rates_[r.benchmark_name() + "#" + name] = counter;
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const Ratio& r : ratios_) {
            double n = Rate(r.numerator, r.counter), d = Rate(r.denominator, r.counter);
            if (n <= 0 || d <= 0)
                continue;
            if (r.goal > 0)
                std::printf("ratio %s %.3f goal %.2f\n", r.name, n / d, r.goal);
            else
                std::printf("ratio %s %.3f\n", r.name, n / d);
        }
    }
    double Rate(const std::string& benchmark, const std::string& counter) const
    {
        auto it = rates_.find(benchmark + "#" + counter);
        return it == rates_.end() ? 0 : it->second;
    }

private:
    std::vector<Ratio> ratios_;
    std::map<std::string, double> rates_;
};

// `after` prints figures of the program's own from the collected rates.
inline int RunWithRatios(int argc, char** argv, std::vector<Ratio> ratios,
                         const std::function<void(const RatioReporter&)>& after = {})
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(ratios));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (after)
        after(reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
