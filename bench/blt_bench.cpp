// Blits per second through the Blt callback (chip consuming at once), beside the chip model's
// own cost for the same register writes, so that the driver's share is visible.
#include <benchmark/benchmark.h>

#include <vector>

#include "ddraw/src/entries.h"
#include "platform/board/board.h"
#include "platform/board/ddraw_runtime.h"
#include "bench/ratio.h"

using namespace board;

namespace {

struct Scene {
    win32::Clock clock;
    Board board{*FindBoardProfile("vovezozi2-pci"), clock};
    std::unique_ptr<DirectDrawRuntime> ddraw;
    DDSurface* a = nullptr;
    DDSurface* b = nullptr;
    Scene()
    {
        board.Boot({640, 480, kPixel16});
        clock.AdvanceMillis(30); // the display has been running: vertical blanks have passed
        RegisterArvn32Module();
        ddraw = std::make_unique<DirectDrawRuntime>(board);
        ddraw->Open();
        DDSURFACEDESC desc{};
        desc.dwSize = sizeof desc;
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
        desc.dwWidth = desc.dwHeight = 64;
        std::vector<DDSurface*> out;
        ddraw->CreateSurface(desc, out);
        a = out[0];
        ddraw->CreateSurface(desc, out);
        b = out[0];
    }
    ~Scene()
    {
        ddraw.reset();
        win32::EndProcess();
    }
    HRESULT Fill()
    {
        DDBLTFX fx{};
        fx.dwFillColor = 0x1234;
        RECTL r{8, 8, 24, 24};
        return ddraw->Blt(a, &r, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    }
    HRESULT Copy()
    {
        DDBLTFX fx{};
        fx.dwROP = SRCCOPY;
        return ddraw->Blt(b, nullptr, a, nullptr, DDBLT_ROP, &fx);
    }
};

template <HRESULT (Scene::*Blit)()> void BM_Blt(benchmark::State& state)
{
    Scene scene;
    if ((scene.*Blit)() != DD_OK) {
        state.SkipWithError("the blit was not carried out");
        return;
    }
    for (auto _ : state)
        (scene.*Blit)();
    state.counters["blits/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The same register writes fed straight into the chip's FIFO window.
template <HRESULT (Scene::*Blit)()> void BM_ChipOnly(benchmark::State& state)
{
    Scene scene;
    scene.board.GetChip().SetTraceEnabled(true); // to learn the blit's writes
    (scene.*Blit)();
    std::vector<TraceEntry> writes = scene.board.GetChip().Trace();
    scene.board.GetChip().SetTraceEnabled(false);
    if (writes.empty()) {
        state.SkipWithError("the blit wrote nothing");
        return;
    }
    Bus& bus = scene.board.GetBus();
    const BusAddr fifo = MemoryMap::kRegisters + FifoPort;
    for (auto _ : state) {
        for (const TraceEntry& e : writes) {
            bus.Write32(fifo, e.tag);
            bus.Write32(fifo, e.value);
        }
    }
    state.counters["blits/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_TEMPLATE(BM_Blt, &Scene::Fill)->Name("Blt/fill 16x16");
BENCHMARK_TEMPLATE(BM_ChipOnly, &Scene::Fill)->Name("ChipOnly/fill 16x16");
BENCHMARK_TEMPLATE(BM_Blt, &Scene::Copy)->Name("Blt/copy 64x64");
BENCHMARK_TEMPLATE(BM_ChipOnly, &Scene::Copy)->Name("ChipOnly/copy 64x64");

} // namespace

// The chip model's share of a blit: Blt's rate over the model's own rate for the same writes
// (the driver's share is the rest).
int main(int argc, char** argv)
{
    return bench::RunWithRatios(argc, argv,
                                {{"blt-fill-model-share", "Blt/fill 16x16", "ChipOnly/fill 16x16", "blits/s", 0},
                                 {"blt-copy-model-share", "Blt/copy 64x64", "ChipOnly/copy 64x64", "blits/s", 0}});
}
