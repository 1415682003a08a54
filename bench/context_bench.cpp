// A Direct3D context's command stream: words per second of triangle-sized groups stored into
// the stream in DMA mode (the chip model takes each transfer without decoding it) and in FIFO
// mode (every word a store into the chip's FIFO window, decoded), each beside a plain loop
// storing the same words into memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "ddraw/src/d3dcontext.h"
#include "platform/board/board.h"
#include "platform/board/d3d_runtime.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"

using namespace board;

namespace {

constexpr uint32_t kTriangles = 4096;  // per iteration
constexpr uint32_t kTriangleWrites = 15; // about a Gouraud + Z triangle: 30 words

// A board with ARVN32 loaded and one context on a 64x64 target with a Z buffer.
struct ContextRig {
    explicit ContextRig(bool fifo)
    {
        win32::TheRegistry().Clear();
        win32::HKEY key{};
        win32::RegCreateKey(win32::HKEY_LOCAL_MACHINE, "SOFTWARE\\3Rozed\\DirectX", &key);
        if (fifo)
            win32::RegSetValueEx(key, "Direct3DHAL.NoDMA", 0, win32::REG_SZ, reinterpret_cast<const win32::BYTE*>("1"), 2);
        win32::RegCloseKey(key);
        board.Boot();
        board.GetChip().SetDiscardTransfers(true);
        RegisterArvn32Module();
        ddraw = std::make_unique<DirectDrawRuntime>(board);
        if (ddraw->Open() != DD_OK)
            return;
        std::vector<DDSurface*> target, z;
        DDSURFACEDESC desc{};
        desc.dwSize = sizeof desc;
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
        desc.dwWidth = desc.dwHeight = 64;
        ddraw->CreateSurface(desc, target);
        desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER;
        desc.dwFlags = DDSD_ZBUFFERBITDEPTH;
        desc.dwZBufferBitDepth = 16;
        ddraw->CreateSurface(desc, z);
        d3d = std::make_unique<Direct3DRuntime>(*ddraw);
        uint32_t handle = 0;
        if (!target.empty() && !z.empty() && d3d->CreateDevice(target[0], z[0], &handle) == DD_OK)
            ctx = ContextOfHandle(handle);
        if (ctx)
            ClaimChip(ctx);
    }
    ~ContextRig()
    {
        d3d.reset();
        ddraw.reset();
        win32::EndProcess();
    }
    win32::Clock clock;
    Board board{*FindBoardProfile("ruziz500tx"), clock};
    std::unique_ptr<DirectDrawRuntime> ddraw;
    std::unique_ptr<Direct3DRuntime> d3d;
    RenderContext* ctx = nullptr;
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
