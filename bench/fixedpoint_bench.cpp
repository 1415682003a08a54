// Float-to-fixed conversions per second, on in-range inputs and on a mixed set (zero, denormal,
// saturating, in range), beside a scalar loop of the same call shape that multiplies by the
// scale and truncates. The summary prints each rate as a ratio to that loop on in-range inputs
// (the loop itself is not run on the mixed set: truncating an out-of-range float is undefined).
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ddraw/src/fixedpoint.h"

namespace {

constexpr size_t kInputs = 4096;

struct Inputs {
    std::vector<uint32_t> bits;
    std::vector<float> values;
};

// Uniform in (-limit, limit), fixed seed.
Inputs InRange(float limit)
{
    std::mt19937 random(1213);
    std::uniform_real_distribution<float> pick(-limit, limit);
    Inputs in;
    for (size_t i = 0; i < kInputs; ++i) {
        in.values.push_back(pick(random));
        in.bits.push_back(FloatBits(in.values.back()));
    }
    return in;
}

// A quarter each of zeros, denormals, saturating magnitudes and in-range values, interleaved.
Inputs Mixed(float limit)
{
    Inputs in = InRange(limit);
    for (size_t i = 0; i < kInputs; ++i) {
        switch (i % 4) {
        case 0: in.values[i] = (i & 4) ? -0.0f : 0.0f; break;
        case 1: in.values[i] = std::bit_cast<float>(uint32_t(0x00012345u + i)); break;
        case 2: in.values[i] = (i & 4) ? -4.0f * limit : 1e30f; break;
        default: break;
        }
        in.bits[i] = FloatBits(in.values[i]);
    }
    return in;
}

struct Conversion {
    const char* name;
    float limit; // magnitude bound of the in-range inputs
    float scale; // of the baseline loop
};

// One loop shape for everything: a value in, a word added to a running sum the optimiser keeps.
template <typename Input, typename F> void Run(benchmark::State& state, const std::vector<Input>& in, F convert)
{
    uint32_t sum = 0;
    for (auto _ : state) {
        for (Input v : in) {
            sum += uint32_t(convert(v));
            benchmark::DoNotOptimize(sum);
        }
    }
    state.counters["conv/s"] = benchmark::Counter(double(state.iterations()) * double(in.size()), benchmark::Counter::kIsRate);
}

template <int32_t (*Convert)(uint32_t)> void BM_Integer(benchmark::State& state, Conversion c, bool mixed)
{
    const Inputs in = mixed ? Mixed(c.limit) : InRange(c.limit);
    Run(state, in.bits, [](uint32_t b) { return Convert(b); });
}

void BM_Wide(benchmark::State& state, Conversion c, bool mixed)
{
    const Inputs in = mixed ? Mixed(c.limit) : InRange(c.limit);
    Run(state, in.bits, [](uint32_t b) {
        uint32_t out[2];
        flt_to_fix_32_16(b, out);
        return out[0] ^ out[1];
    });
}

void BM_Rounded(benchmark::State& state, Conversion c, bool mixed)
{
    const Inputs in = mixed ? Mixed(c.limit) : InRange(c.limit);
    Run(state, in.values, [](float v) { return float_to_fix_2_30(v); });
}

void BM_Baseline(benchmark::State& state, Conversion c, bool)
{
    const Inputs in = InRange(c.limit);
    const float scale = c.scale;
    Run(state, in.values, [scale](float v) { return int32_t(v * scale); });
}

const Conversion k12_20{"flt_to_fix_12_20", 2000.0f, 0x1p20f};
const Conversion k16_16{"flt_to_fix_16_16", 30000.0f, 0x1p16f};
const Conversion k2_22{"flt_to_fix_2_22", 1.99f, 0x1p22f};
const Conversion k9_15{"D3Dflt_to_fix_9_15", 255.0f, 0x1p15f};
const Conversion kD2_22{"D3Dflt_to_fix_2_22", 500.0f, 0x1p14f};
const Conversion k32_16{"flt_to_fix_32_16", 60000.0f, 0x1p16f};
const Conversion k2_30{"float_to_fix_2_30", 1.99f, 0x1p30f};

// Each conversion: its in-range and mixed runs, and the baseline with its scale.
void Register()
{
    struct Entry {
        Conversion c;
        void (*fn)(benchmark::State&, Conversion, bool);
    };
    const Entry entries[] = {
        {k12_20, &BM_Integer<&flt_to_fix_12_20>}, {k16_16, &BM_Integer<&flt_to_fix_16_16>},
        {k2_22, &BM_Integer<&flt_to_fix_2_22>},   {k9_15, &BM_Integer<&D3Dflt_to_fix_9_15>},
        {kD2_22, &BM_Integer<&D3Dflt_to_fix_2_22>}, {k32_16, &BM_Wide},
        {k2_30, &BM_Rounded},
    };
    for (const Entry& e : entries) {
        benchmark::RegisterBenchmark((std::string("baseline/") + e.c.name).c_str(), &BM_Baseline, e.c, false);
        benchmark::RegisterBenchmark((std::string("inrange/") + e.c.name).c_str(), e.fn, e.c, false);
        benchmark::RegisterBenchmark((std::string("mixed/") + e.c.name).c_str(), e.fn, e.c, true);
    }
}

// Keeps every run's rate for the ratio table.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            auto it = r.counters.find("conv/s");
            if (it != r.counters.end())
                rates[r.benchmark_name()] = double(it->second);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Register();
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-20s %14s %14s %14s %9s %9s\n", "conversion", "baseline/s", "in-range/s", "mixed/s", "in-range", "mixed");
    for (const Conversion& c : {k12_20, k16_16, k2_22, k9_15, kD2_22, k32_16, k2_30}) {
        const double base = reporter.rates[std::string("baseline/") + c.name];
        const double in = reporter.rates[std::string("inrange/") + c.name];
        const double mixed = reporter.rates[std::string("mixed/") + c.name];
        if (base > 0)
            std::printf("%-20s %14.3g %14.3g %14.3g %8.2fx %8.2fx\n", c.name, base, in, mixed, in / base, mixed / base);
    }
    benchmark::Shutdown();
    return 0;
}
