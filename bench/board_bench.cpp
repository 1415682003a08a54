// Board benchmarks: how fast the chip model decodes and consumes the register stream, by DMA
// (trace off and on) and through the FIFO window, beside the least any decoder must do: store
// each decoded value into a register file indexed by its tag.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "bench/ratio.h"
#include "platform/board/board.h"

using namespace board;

namespace {

// A stream mixing the three write kinds in the proportions a triangle set-up produces;
// `render` keeps the render commands (which draw nothing here but cost a set-up each).
std::vector<uint32_t> MixedStream(size_t words, bool render = true)
{
    std::vector<uint32_t> s;
    while (s.size() + 24 <= words) {
        s.insert(s.end(), {0x8000 | MainEdgeX | (0x7fu << 16), 1, 2, 3, 4, 5, 6, 7});
        s.insert(s.end(), {0x8000 | RedStart | (0x1ffu << 16), 1, 2, 3, 4, 5, 6, 7, 8, 9});
        s.insert(s.end(), {(1u << 16) | HostPixelData, 1, 2});
        if (render)
            s.insert(s.end(), {RenderCommand, 0x40});
        s.insert(s.end(), {LogicOpControl, 0});
    }
    return s;
}

// The {tag, value} writes a stream of the kinds above stands for.
std::vector<std::array<uint32_t, 2>> Writes(const std::vector<uint32_t>& stream)
{
    std::vector<std::array<uint32_t, 2>> writes;
    for (size_t i = 0; i < stream.size();) {
        uint32_t header = stream[i++];
        uint32_t tag = header & 0x7fff;
        if (header & 0x8000) {
            for (uint32_t mask = header >> 16; mask; mask &= mask - 1)
                writes.push_back({tag + uint32_t(__builtin_ctz(mask)), stream[i++]});
        } else {
            for (uint32_t n = (header >> 16) + 1; n > 0; --n)
                writes.push_back({tag, stream[i++]});
        }
    }
    return writes;
}

void Rates(benchmark::State& state, size_t writes, size_t words)
{
    state.counters["writes/s"] = benchmark::Counter(double(state.iterations()) * double(writes), benchmark::Counter::kIsRate);
    state.counters["words/s"] = benchmark::Counter(double(state.iterations()) * double(words), benchmark::Counter::kIsRate);
}

void BM_DecodeFifoWindow(benchmark::State& state)
{
    win32::Clock clock;
    Board board(*FindBoardProfile("ruziz500tx"), clock);
    board.Boot();
    Bus& bus = board.GetBus();
    auto stream = MixedStream(4096);
    const BusAddr fifo = MemoryMap::kRegisters + FifoPort;
    for (auto _ : state)
        for (uint32_t w : stream)
            bus.Write32(fifo, w);
    Rates(state, Writes(stream).size(), stream.size());
}
BENCHMARK(BM_DecodeFifoWindow);

void DecodeDma(benchmark::State& state, bool render, bool trace)
{
    win32::Clock clock;
    Board board(*FindBoardProfile("ruziz500tx"), clock);
    board.Boot();
    board.GetChip().SetTraceEnabled(trace);
    Bus& bus = board.GetBus();
    const SharedInfo& si = board.Info();
    auto stream = MixedStream(si.DmaBufferSize / 4, render);
    for (uint32_t i = 0; i < stream.size(); ++i)
        bus.Write32(si.DmaBufferLinear[0] + 4 * i, stream[i]);
    for (auto _ : state) {
        bus.Write32(MemoryMap::kRegisters + DmaAddress, si.DmaBufferPhysical[0]);
        bus.Write32(MemoryMap::kRegisters + DmaCount, uint32_t(stream.size()));
        board.GetChip().ClearTrace();
    }
    Rates(state, Writes(stream).size(), stream.size());
}

void BM_DecodeDma(benchmark::State& state) { DecodeDma(state, true, false); }
BENCHMARK(BM_DecodeDma);
void BM_DecodeDmaNoRender(benchmark::State& state) { DecodeDma(state, false, false); }
BENCHMARK(BM_DecodeDmaNoRender);
void BM_DecodeDmaNoRenderTraced(benchmark::State& state) { DecodeDma(state, false, true); }
BENCHMARK(BM_DecodeDmaNoRenderTraced);

// The same writes as BM_DecodeDmaNoRender, each value stored into a register file by tag.
void BM_StoreByTag(benchmark::State& state)
{
    win32::Clock clock;
    Board board(*FindBoardProfile("ruziz500tx"), clock);
    auto stream = MixedStream(board.Profile().dmaBufferBytes / 4, false);
    auto writes = Writes(stream);
    std::vector<uint32_t> file(4096);
    for (auto _ : state) {
        for (const auto& [tag, value] : writes)
            file[tag & 4095] = value;
        benchmark::DoNotOptimize(file.data());
        benchmark::ClobberMemory();
    }
    Rates(state, writes.size(), stream.size());
}
BENCHMARK(BM_StoreByTag);

} // namespace

int main(int argc, char** argv)
{
    return bench::RunWithRatios(argc, argv,
                                {{"decode-dma", "BM_DecodeDmaNoRender", "BM_StoreByTag", "writes/s", 0.25},
                                 {"decode-dma-traced", "BM_DecodeDmaNoRenderTraced", "BM_StoreByTag", "writes/s", 0},
                                 {"decode-dma-render", "BM_DecodeDma", "BM_StoreByTag", "writes/s", 0}});
}
