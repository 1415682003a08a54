// Download throughput: MB/s of source texels for a 256x256 16-bit texture downloaded from system
// memory, patched and linear, beside a plain memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ddraw/src/entries.h"
#include "platform/board/board.h"
#include "platform/board/ddraw_runtime.h"
#include "bench/ratio.h"

using namespace board;

namespace {

constexpr uint32_t kSide = 256;
// 256 x 256 texels at two bytes each is 131072 bytes, held as a double for the rate counters.
constexpr double kBytes = kSide * kSide * 2.0;

void BM_TextureDownload(benchmark::State& state)
{
    // The argument is registered under the name "patched", and any nonzero value asks for an
    // ALLOCONLOAD texture.
    const bool patched = state.range(0) != 0;
    win32::Clock clock;
    Board board(*FindBoardProfile("vovezozi2-pci"), clock);
    board.Boot({640, 480, kPixel16});
    // As in the Blt benchmark, vertical blanks have passed before DirectDraw opens.
    clock.AdvanceMillis(30);
    RegisterArvn32Module();
    {
        DirectDrawRuntime ddraw(board);
        ddraw.Open();
        DDSURFACEDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = 0x1000;
        // A 16-bit RGB format with 5:6:5 masks, shared by the source and the texture.
        desc.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 16, 0xf800, 0x7e0, 0x1f, 0};
        desc.dwWidth = desc.dwHeight = kSide;
        desc.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE;
        std::vector<DDSurface*> source, texture;
        ddraw.CreateSurface(desc, source);
        // The texture differs from the source only in its caps: it is not in system memory, and it
        // gets ALLOCONLOAD when patched.
        desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | (patched ? DDSCAPS_ALLOCONLOAD : 0);
        ddraw.CreateSurface(desc, texture);
        if (source.empty() || texture.empty()) {
            state.SkipWithError("surfaces could not be made");
            return;
        }
        DDBLTFX fx{};
        fx.dwROP = SRCCOPY;
        for (auto _ : state) {
            // Every iteration repeats the same whole-surface copy, and the chip's trace is cleared
            // after each one.
            ddraw.Blt(texture[0], nullptr, source[0], nullptr, DDBLT_ROP, &fx);
            board.GetChip().ClearTrace();
        }
    }
    win32::EndProcess();
    // Each iteration counts the full 131072 bytes, in millions.
    state.counters["MB/s"] = benchmark::Counter(kBytes * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextureDownload)->Arg(0)->Arg(1)->ArgName("patched");

void BM_Memcpy(benchmark::State& state)
{
    const size_t bytes = size_t(kBytes);
    std::vector<uint8_t> from(bytes, 0x5a), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.counters["MB/s"] = benchmark::Counter(kBytes * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Memcpy);

} // namespace

int main(int argc, char** argv)
{
    // The names built by ArgName, patched:0 and patched:1, are compared with the memcpy of the
    // same byte count.
    return bench::RunWithRatios(argc, argv,
                                {{"download", "BM_TextureDownload/patched:0", "BM_Memcpy", "MB/s", 0.05},
                                 {"download-patched", "BM_TextureDownload/patched:1", "BM_Memcpy", "MB/s", 0}});
}
