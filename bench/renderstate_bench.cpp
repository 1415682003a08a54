// Render state: state records per second through RenderState32 for a typical batch of 20 states
// (DMA mode, the chip model taking each transfer without decoding it; and FIFO mode), beside a
// loop that only stores each record's value into a 256-entry array; and the register writes of
// one deferred-handling pass after such a batch.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "bench/d3d_rig.h"
#include "bench/ratio.h"
#include "ddraw/src/renderstate.h"

using namespace board;

namespace {

constexpr uint32_t kBatch = 20;

// Two typical batches of a scene that changes depth, shading, fog, blending and filtering
// between objects; sent in turn, so that every flag really changes.
constexpr D3DSTATE kBatches[2][kBatch] = {
    {{D3DRENDERSTATE_ZENABLE, 1},
     {D3DRENDERSTATE_ZWRITEENABLE, 1},
     {D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL},
     {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD},
     {D3DRENDERSTATE_FOGENABLE, 1},
     {D3DRENDERSTATE_FOGCOLOR, 0x00406080},
     {D3DRENDERSTATE_ALPHABLENDENABLE, 1},
     {D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA},
     {D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA},
     {D3DRENDERSTATE_TEXTUREHANDLE, 0},
     {D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE},
     {D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEAR},
     {D3DRENDERSTATE_TEXTUREMIN, D3DFILTER_LINEAR},
     {D3DRENDERSTATE_TEXTUREPERSPECTIVE, 1},
     {D3DRENDERSTATE_DITHERENABLE, 1},
     {D3DRENDERSTATE_CULLMODE, D3DCULL_CCW},
     {D3DRENDERSTATE_SPECULARENABLE, 1},
     {D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID},
     {D3DRENDERSTATE_STIPPLEENABLE, 0},
     {D3DRENDERSTATE_PLANEMASK, 0xFFFFFFFF}},
    {{D3DRENDERSTATE_ZENABLE, 1},
     {D3DRENDERSTATE_ZWRITEENABLE, 0},
     {D3DRENDERSTATE_ZFUNC, D3DCMP_LESS},
     {D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT},
     {D3DRENDERSTATE_FOGENABLE, 0},
     {D3DRENDERSTATE_FOGCOLOR, 0x00804020},
     {D3DRENDERSTATE_ALPHABLENDENABLE, 0},
     {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE},
     {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO},
     {D3DRENDERSTATE_TEXTUREHANDLE, 0},
     {D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECAL},
     {D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_NEAREST},
     {D3DRENDERSTATE_TEXTUREMIN, D3DFILTER_NEAREST},
     {D3DRENDERSTATE_TEXTUREPERSPECTIVE, 0},
     {D3DRENDERSTATE_DITHERENABLE, 0},
     {D3DRENDERSTATE_CULLMODE, D3DCULL_CW},
     {D3DRENDERSTATE_SPECULARENABLE, 0},
     {D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID},
     {D3DRENDERSTATE_STIPPLEENABLE, 1},
     {D3DRENDERSTATE_PLANEMASK, 0x00FFFFFF}},
};

// A context and an execute buffer holding the two batches one after the other.
struct StateRig : D3DRig {
    StateRig(const char* profile, bool fifo) : D3DRig(profile, fifo, false)
    {
        if (!ctx)
            return;
        buffer = d3d->CreateExecuteBuffer(sizeof kBatches);
        if (!buffer)
            ctx = nullptr;
        else
            std::memcpy(ddraw->SurfaceBytes(*buffer).data(), kBatches, sizeof kBatches);
    }
    // RenderState32 with batch `which` (0 or 1), as the runtime calls it.
    HRESULT Send(uint32_t which)
    {
        D3DHAL_RENDERSTATEDATA data{handle, which * uint32_t(sizeof kBatches[0]), kBatch, &buffer->lcl, DDERR_GENERIC};
        RenderState32(&data);
        return data.ddrval;
    }

    DDSurface* buffer = nullptr;
};

void SendBatches(benchmark::State& state, const char* profile, bool fifo)
{
    StateRig rig(profile, fifo);
    if (!rig.ctx || rig.ctx->TransferMode != (fifo ? kTransferFifo : kTransferDma)) {
        state.SkipWithError("no context in the wanted mode");
        return;
    }
    rig.board.GetChip().SetDiscardTransfers(true);
    uint32_t which = 0;
    for (auto _ : state) {
        if (rig.Send(which) != DD_OK) {
            state.SkipWithError("RenderState32 failed");
            return;
        }
        which ^= 1;
    }
    state.counters["records/s"] = benchmark::Counter(double(state.iterations()) * kBatch, benchmark::Counter::kIsRate);
}

void BM_RenderState32Dma(benchmark::State& state) { SendBatches(state, "ruziz500tx", false); }
void BM_RenderState32DmaVovezozi(benchmark::State& state) { SendBatches(state, "vovezozi2-pci", false); }
void BM_RenderState32Fifo(benchmark::State& state) { SendBatches(state, "ruziz500tx", true); }
BENCHMARK(BM_RenderState32Dma);
BENCHMARK(BM_RenderState32DmaVovezozi);
BENCHMARK(BM_RenderState32Fifo);

// The least a state record can cost: its value stored by its type.
void BM_StoreStates(benchmark::State& state)
{
    std::array<uint32_t, 256> values{};
    uint32_t which = 0;
    for (auto _ : state) {
        for (const D3DSTATE& s : kBatches[which])
            values[s.dwStateType & 0xFF] = s.dwArg;
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
        which ^= 1;
    }
    state.counters["records/s"] = benchmark::Counter(double(state.iterations()) * kBatch, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreStates);

// Register writes the chip receives from one deferred-handling pass after each batch in turn.
double WritesPerDeferredPass(const char* profile)
{
    StateRig rig(profile, false);
    if (!rig.ctx)
        return 0;
    Chip& chip = rig.board.GetChip();
    HandleDirtyStateBeforeDrawing(rig.ctx);
    rig.d3d->EndScene(rig.handle);
    constexpr uint32_t kPasses = 16;
    uint64_t writes = 0;
    for (uint32_t i = 0; i < kPasses; ++i) {
        rig.Send(i & 1);
        rig.d3d->EndScene(rig.handle);
        const uint64_t before = chip.WritesReceived();
        HandleDirtyStateBeforeDrawing(rig.ctx);
        rig.d3d->EndScene(rig.handle);
        writes += chip.WritesReceived() - before;
    }
    return double(writes) / kPasses;
}

} // namespace

int main(int argc, char** argv)
{
    const double vovezozi = WritesPerDeferredPass("vovezozi2-pci"), tx = WritesPerDeferredPass("ruziz500tx");
    return bench::RunWithRatios(argc, argv,
                                {{"renderstate-dma", "BM_RenderState32Dma", "BM_StoreStates", "records/s", 0},
                                 {"renderstate-fifo", "BM_RenderState32Fifo", "BM_StoreStates", "records/s", 0}},
                                [&](const bench::RatioReporter& r) {
                                    std::printf("renderstate-dma %.1f M records/s goal 20\n",
                                                r.Rate("BM_RenderState32Dma", "records/s") / 1e6);
                                    std::printf("renderstate-dma-vovezozi2 %.1f M records/s goal 20\n",
                                                r.Rate("BM_RenderState32DmaVovezozi", "records/s") / 1e6);
                                    std::printf("deferred pass: %.1f register writes on the VOVEZOZI 2, %.1f on the "
                                                "500TX\n",
                                                vovezozi, tx);
                                });
}
