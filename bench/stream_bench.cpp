// The driver's command stream: words per second written through DriverData's FIFO-mode stream
// into the chip model, beside a plain loop storing the same words into memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ddraw/src/driver.h"
#include "ddraw/src/entries.h"
#include "ddraw/src/fifo.h"
#include "platform/board/board.h"
#include "platform/win32/module.h"

using namespace board;

namespace {

constexpr uint32_t kGroups = 64; // groups of 16 writes per batch

void BM_StreamIntoChip(benchmark::State& state)
{
    win32::Clock clock;
    Board board(*FindBoardProfile("ruziz500tx"), clock);
    board.Boot();
    RegisterArvn32Module();
    win32::LoadLibrary("ARVN32.DLL");
    DriverData* dd = DriverDataAt(DriverInit(board.Display().ContextValue()));
    for (auto _ : state) {
        Batch b;
        BeginBatch(b, dd, 16 * 8);
        for (uint32_t g = 0; g < kGroups; ++g) {
            BatchWait(b, 16);
            for (uint32_t i = 0; i < 16; ++i)
                BatchWrite(b, FillWriteData, i);
            EndBatch(b);
            ReserveStream(dd, b.stream, 16 * 8);
            b.wp = dd->WritePointer;
        }
        EndBatch(b);
        board.GetChip().ClearTrace();
    }
    win32::EndProcess();
    const double words = double(state.iterations()) * kGroups * 16 * 2;
    state.counters["words/s"] = benchmark::Counter(words, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamIntoChip);

void BM_PlainMemoryStores(benchmark::State& state)
{
    std::vector<uint32_t> memory(kGroups * 16 * 2);
    for (auto _ : state) {
        uint32_t* p = memory.data();
        for (uint32_t g = 0; g < kGroups; ++g)
            for (uint32_t i = 0; i < 16; ++i) {
                p[0] = FillWriteData;
                p[1] = i;
                p += 2;
            }
        benchmark::DoNotOptimize(memory.data());
        benchmark::ClobberMemory();
    }
    const double words = double(state.iterations()) * kGroups * 16 * 2;
    state.counters["words/s"] = benchmark::Counter(words, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainMemoryStores);

// Prints the results as usual, then the stream's cost relative to plain stores.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.counters.count("words/s"))
                rates_[r.benchmark_name()] = r.counters.at("words/s");
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        double stream = rates_["BM_StreamIntoChip"], plain = rates_["BM_PlainMemoryStores"];
        if (stream > 0 && plain > 0)
            std::printf("plain stores are %.1f times as fast as the stream into the chip model\n", plain / stream);
    }

private:
    std::map<std::string, double> rates_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
