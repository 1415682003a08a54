// The driver's command stream: words per second written by a DMA-mode batch into a DMA buffer
// (nothing sent to the chip) and through DriverData's FIFO-mode stream into the chip model,
// beside a plain loop storing the same words into memory.
#include <benchmark/benchmark.h>

#include <vector>

#include "ddraw/src/driver.h"
#include "ddraw/src/entries.h"
#include "ddraw/src/fifo.h"
#include "platform/board/board.h"
#include "platform/win32/module.h"
#include "bench/ratio.h"
#include "bench/stream_rig.h"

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
        StreamGroupsIntoChip(dd, kGroups);
        board.GetChip().ClearTrace();
    }
    win32::EndProcess();
    const double words = double(state.iterations()) * kGroups * 16 * 2;
    state.counters["words/s"] = benchmark::Counter(words, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamIntoChip);

// A DMA sub-buffer of the driver's pool as a stream of its own; nothing is sent to the chip.
struct DmaStream {
    DmaStream()
    {
        board.Boot();
        RegisterArvn32Module();
        win32::LoadLibrary("ARVN32.DLL");
        dd = DriverDataAt(DriverInit(board.Display().ContextValue()));
        uint32_t info[3];
        if (GetDMABuffer(dd, info) >= 0 && info[0] > kGroups * 16 * 8)
            sub = {info[2], info[1], info[1] + info[0]};
    }
    ~DmaStream() { win32::EndProcess(); }
    win32::Clock clock;
    Board board{*FindBoardProfile("ruziz500tx"), clock};
    DriverData* dd = nullptr;
    SubBuffer sub{};
    uint32_t send = 0, current = 0, count = 1, mode = kTransferDma, wp = 0;
    const StreamFields stream{&sub, &send, &current, &count, &mode, &wp, 0};
};

// 64 groups of 16 writes: each group one BatchGroup.
void EmitGroups(Batch& b)
{
    for (uint32_t g = 0; g < kGroups; ++g)
        BatchGroup(b, {{FillWriteData, 0}, {FillWriteData, 1}, {FillWriteData, 2}, {FillWriteData, 3},
                       {FillWriteData, 4}, {FillWriteData, 5}, {FillWriteData, 6}, {FillWriteData, 7},
                       {FillWriteData, 8}, {FillWriteData, 9}, {FillWriteData, 10}, {FillWriteData, 11},
                       {FillWriteData, 12}, {FillWriteData, 13}, {FillWriteData, 14}, {FillWriteData, 15}});
}

// The same writes one BatchWrite at a time after a wait for the group.
void EmitWrites(Batch& b)
{
    for (uint32_t g = 0; g < kGroups; ++g) {
        BatchWait(b, 16);
        for (uint32_t i = 0; i < 16; ++i)
            BatchWrite(b, FillWriteData, i);
    }
}

// One batch written from the start of the sub-buffer each time.
template <void (*Emit)(Batch&)> void BM_StreamEmitDma(benchmark::State& state)
{
    DmaStream s;
    if (s.sub.Start == 0) {
        state.SkipWithError("no DMA buffer large enough");
        return;
    }
    for (auto _ : state) {
        s.wp = s.sub.Start;
        Batch b;
        BeginStreamBatch(b, s.dd, s.stream, kGroups * 16 * 8);
        Emit(b);
        EndBatch(b);
        benchmark::ClobberMemory();
    }
    const double words = double(state.iterations()) * kGroups * 16 * 2;
    state.counters["words/s"] = benchmark::Counter(words, benchmark::Counter::kIsRate);
}
BENCHMARK_TEMPLATE(BM_StreamEmitDma, EmitGroups)->Name("BM_StreamEmitDma");
BENCHMARK_TEMPLATE(BM_StreamEmitDma, EmitWrites)->Name("BM_StreamEmitDmaWriteByWrite");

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

} // namespace

int main(int argc, char** argv)
{
    return bench::RunWithRatios(argc, argv,
                                {{"stream-emit", "BM_StreamEmitDma", "BM_PlainMemoryStores", "words/s", 0.25},
                                 {"stream-emit-write-by-write", "BM_StreamEmitDmaWriteByWrite", "BM_PlainMemoryStores", "words/s", 0},
                                 {"stream-fifo", "BM_StreamIntoChip", "BM_PlainMemoryStores", "words/s", 0}});
}
