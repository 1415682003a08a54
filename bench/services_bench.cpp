// The OpenGL driver's services: words per second that ARVN_StartDMA hands the chip (which
// consumes them at once), beside DriverData's FIFO-mode stream into the chip; and the
// diagnostic request's memory reads in MB/s, beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/ratio.h"
#include "bench/stream_rig.h"
#include "ddraw/src/context.h"
#include "ddraw/src/entries.h"
#include "ddraw/src/services.h"
#include "platform/board/board.h"
#include "platform/win32/module.h"

using namespace board;

namespace {

// Each group is 16 register writes, and each write takes two stream words (a tag word and a data
// word), so one transfer is 64 × 16 × 2 = 2048 words, or 8 KB.
constexpr uint32_t kGroups = 64;                  // groups of 16 writes
constexpr uint32_t kWords = kGroups * 16 * 2;     // stream words of one transfer
// One diagnostic read is 65536 words, 256 KB, and both MB/s benchmarks move this many bytes an
// iteration.
constexpr uint32_t kReadWords = 64 * 1024;        // words of one diagnostic read

// A 500TX with ARVN32 started; the services taken by name as the OpenGL driver takes them.
struct Rig {
    Rig()
    {
        // The board boots before the module is registered and loaded, and DriverInit runs only
        // after the load, on the display's context value.
        board.Boot();
        RegisterArvn32Module();
        module = win32::LoadLibrary("ARVN32.DLL");
        dd = DriverInit(board.Display().ContextValue());
    }
    // Ends the emulated process the constructor's LoadLibrary started, so that each benchmark
    // begins on a fresh process.
    ~Rig() { win32::EndProcess(); }
    template <typename F> F Export(const char* name) { return reinterpret_cast<F>(win32::GetProcAddress(module, name)); }

    win32::Clock clock;
    // The board is declared after the clock, which it takes by reference, so the clock is built
    // first.
    Board board{*FindBoardProfile("ruziz500tx"), clock};
    win32::HMODULE module = 0;
    uint32_t dd = 0;
};

void BM_StartDmaIntoChip(benchmark::State& state)
{
    Rig rig;
    const auto getBuffer = rig.Export<decltype(&ARVN_GetDMABuffer)>("ARVN_GetDMABuffer");
    const auto startDma = rig.Export<decltype(&ARVN_StartDMA)>("ARVN_StartDMA");
    const auto waitDma = rig.Export<decltype(&ARVN_WaitForDMA)>("ARVN_WaitForDMA");
    const auto create = rig.Export<decltype(&ARVN_CreateContext)>("ARVN_CreateContext");
    // Sixteen bytes for the buffer description ARVN_GetDMABuffer fills: size in bytes at 0, linear
    // address at 4, physical address at 8.
    const uint32_t info = rig.board.Shared().Allocate(16);
    const int32_t context = create(rig.dd, 2);
    // The buffer must hold one whole transfer, 4 × 2048 = 8192 bytes, or the benchmark is skipped.
    if (getBuffer(rig.dd, info) < 0 || context < 0 || rig.board.GetBus().Read32(info) < 4 * kWords) {
        state.SkipWithError("no DMA buffer or context");
        return;
    }
    const uint32_t linear = rig.board.GetBus().Read32(info + 4), physical = rig.board.GetBus().Read32(info + 8);
    // Fills 1024 pairs once, before timing: each pair is the FillWriteData tag and its index as
    // data, 8 bytes apart.
    for (uint32_t i = 0; i < kWords / 2; ++i) {
        rig.board.GetBus().Write32(linear + 8 * i, FillWriteData);
        rig.board.GetBus().Write32(linear + 8 * i + 4, i);
    }
    for (auto _ : state) {
        // Waiting after each start means every iteration times one complete 2048-word transfer,
        // with no overlap between iterations.
        startDma(rig.dd, uint32_t(context), kWords, physical, 0, 0);
        waitDma(rig.dd);
    }
    state.counters["words/s"] = benchmark::Counter(double(state.iterations()) * kWords, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StartDmaIntoChip);

void BM_FifoStreamIntoChip(benchmark::State& state)
{
    Rig rig;
    // No context is created here: the stream goes straight through DriverData in FIFO mode.
    DriverData* dd = DriverDataAt(rig.dd);
    for (auto _ : state)
        StreamGroupsIntoChip(dd, kGroups);
    state.counters["words/s"] = benchmark::Counter(double(state.iterations()) * kWords, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FifoStreamIntoChip);

void BM_DebugHelpMemoryRead(benchmark::State& state)
{
    Rig rig;
    const auto debugHelp = rig.Export<decltype(&ARVN_DebugHelp)>("ARVN_DebugHelp");
    const uint32_t request = rig.board.Shared().Allocate(24), buffer = rig.board.Shared().Allocate(4 * kReadWords);
    Bus& bus = rig.board.GetBus();
    // The request's fields sit at offsets 4 to 16 of a 24-byte block, and the destination buffer
    // is 262144 bytes.
    bus.Write32(request + 4, 3);      // read memory
    bus.Write32(request + 8, 0);      // from the frame buffer's start
    bus.Write32(request + 12, buffer);
    bus.Write32(request + 16, kReadWords);
    for (auto _ : state)
        if (debugHelp(request) != 0) {
            state.SkipWithError("the request was refused");
            return;
        }
    state.counters["MB/s"] =
        benchmark::Counter(double(state.iterations()) * 4 * kReadWords / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DebugHelpMemoryRead);

void BM_MemcpySameBytes(benchmark::State& state)
{
    std::vector<uint32_t> from(kReadWords, 0x5a5a5a5a), to(kReadWords);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), 4 * kReadWords);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["MB/s"] =
        benchmark::Counter(double(state.iterations()) * 4 * kReadWords / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpySameBytes);

} // namespace

int main(int argc, char** argv)
{
    // The DMA words/s are set against the FIFO stream with a goal of 1.0, and the diagnostic read
    // against memcpy with a goal of 0.25.
    return bench::RunWithRatios(argc, argv,
                                {{"services-dma", "BM_StartDmaIntoChip", "BM_FifoStreamIntoChip", "words/s", 1.0},
                                 {"debughelp-read", "BM_DebugHelpMemoryRead", "BM_MemcpySameBytes", "MB/s", 0.25}});
}
