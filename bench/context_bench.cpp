// A Direct3D context's command stream: words per second of triangle-sized groups stored into
// the stream in DMA mode (the chip model takes each transfer without decoding it) and in FIFO
// mode (every word a store into the chip's FIFO window, decoded), each beside a plain loop
// storing the same words into memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/d3d_rig.h"
#include "bench/ratio.h"

using namespace board;

namespace {

constexpr uint32_t kTriangles = 4096;  // per iteration
constexpr uint32_t kTriangleWrites = 15; // about a Gouraud + Z triangle: 30 words

// The chip takes the transfers without decoding them; the context has claimed the chip.
struct ContextRig : D3DRig {
    explicit ContextRig(bool fifo) : D3DRig("ruziz500tx", fifo, true)
    {
        if (ctx)
            ClaimChip(ctx);
    }
};

void StreamTriangles(benchmark::State& state, bool fifo)
{
    ContextRig rig(fifo);
    if (!rig.ctx || rig.ctx->TransferMode != (fifo ? kTransferFifo : kTransferDma)) {
        state.SkipWithError("no context in the wanted mode");
        return;
    }
    uint32_t v = 0;
    for (auto _ : state) {
        for (uint32_t t = 0; t < kTriangles; ++t, ++v) {
            Batch b;
            BeginStreamBatch(b, rig.ctx->Display, ContextStream(rig.ctx), 128);
            BatchGroup(b, {{RedStart, v}, {RedStepX, v}, {RedStepY, v}, {GreenStart, v}, {GreenStepX, v},
                           {GreenStepY, v}, {BlueStart, v}, {BlueStepX, v}, {BlueStepY, v}, {DepthStartHigh, v},
                           {DepthStartLow, v}, {DepthStepXHigh, v}, {DepthStepXLow, v}, {DepthStepYHigh, v},
                           {DepthStepYLow, v}});
            EndBatch(b);
        }
    }
    const double words = double(state.iterations()) * kTriangles * kTriangleWrites * 2;
    state.counters["words/s"] = benchmark::Counter(words, benchmark::Counter::kIsRate);
}

void BM_ContextStreamDma(benchmark::State& state) { StreamTriangles(state, false); }
void BM_ContextStreamFifo(benchmark::State& state) { StreamTriangles(state, true); }
BENCHMARK(BM_ContextStreamDma);
BENCHMARK(BM_ContextStreamFifo);

// The same words stored into memory by a plain loop, a triangle at a time.
void BM_PlainStores(benchmark::State& state)
{
    std::vector<uint32_t> memory(kTriangles * kTriangleWrites * 2);
    static constexpr uint32_t kTags[kTriangleWrites] = {
        RedStart,  RedStepX,       RedStepY,      GreenStart,     GreenStepX,    GreenStepY,     BlueStart,    BlueStepX,
        BlueStepY, DepthStartHigh, DepthStartLow, DepthStepXHigh, DepthStepXLow, DepthStepYHigh, DepthStepYLow};
    uint32_t v = 0;
    for (auto _ : state) {
        uint32_t* out = memory.data();
        for (uint32_t t = 0; t < kTriangles; ++t, ++v)
            for (uint32_t tag : kTags) {
                *out++ = tag;
                *out++ = v;
            }
        benchmark::DoNotOptimize(memory.data());
        benchmark::ClobberMemory();
    }
    const double words = double(state.iterations()) * kTriangles * kTriangleWrites * 2;
    state.counters["words/s"] = benchmark::Counter(words, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainStores);

} // namespace

int main(int argc, char** argv)
{
    return bench::RunWithRatios(argc, argv,
                                {{"context-dma", "BM_ContextStreamDma", "BM_PlainStores", "words/s", 0},
                                 {"context-fifo", "BM_ContextStreamFifo", "BM_PlainStores", "words/s", 0}},
                                [](const bench::RatioReporter& r) {
                                    std::printf("context-dma %.0f M words/s goal 600\n",
                                                r.Rate("BM_ContextStreamDma", "words/s") / 1e6);
                                });
}
