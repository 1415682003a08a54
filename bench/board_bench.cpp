// Board benchmarks: how fast the chip model decodes and consumes the register stream.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/board/board.h"

using namespace board;

namespace {

// A stream mixing the three write kinds in the proportions a triangle set-up produces.
std::vector<uint32_t> MixedStream(size_t words)
{
    std::vector<uint32_t> s;
    while (s.size() + 24 <= words) {
        s.insert(s.end(), {0x8000 | MainEdgeX | (0x7fu << 16), 1, 2, 3, 4, 5, 6, 7});
        s.insert(s.end(), {0x8000 | RedStart | (0x1ffu << 16), 1, 2, 3, 4, 5, 6, 7, 8, 9});
        s.insert(s.end(), {(1u << 16) | HostPixelData, 1, 2, RenderCommand, 0x40});
        s.insert(s.end(), {LogicOpControl, 0});
    }
    return s;
}

void BM_DecodeFifoWindow(benchmark::State& state)
{
    win32::Clock clock;
    Board board(*FindBoardProfile("ruziz500tx"), clock);
    board.Boot();
    Bus& bus = board.GetBus();
    auto stream = MixedStream(4096);
    const BusAddr fifo = MemoryMap::kRegisters + FifoPort;
    for (auto _ : state) {
        for (uint32_t w : stream)
            bus.Write32(fifo, w);
        board.GetChip().ClearTrace();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    state.counters["words/s"] = benchmark::Counter(double(state.iterations()) * double(stream.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeFifoWindow);

void BM_DecodeDma(benchmark::State& state)
{
    win32::Clock clock;
    Board board(*FindBoardProfile("ruziz500tx"), clock);
    board.Boot();
    Bus& bus = board.GetBus();
    const SharedInfo& si = board.Info();
    auto stream = MixedStream(si.DmaBufferSize / 4);
    for (uint32_t i = 0; i < stream.size(); ++i)
        bus.Write32(si.DmaBufferLinear[0] + 4 * i, stream[i]);
    for (auto _ : state) {
        bus.Write32(MemoryMap::kRegisters + DmaAddress, si.DmaBufferPhysical[0]);
        bus.Write32(MemoryMap::kRegisters + DmaCount, uint32_t(stream.size()));
        board.GetChip().ClearTrace();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    state.counters["words/s"] = benchmark::Counter(double(state.iterations()) * double(stream.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeDma);

} // namespace

BENCHMARK_MAIN();
