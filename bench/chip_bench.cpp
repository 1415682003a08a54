// Chip-model benchmarks: how many pixels a second the drawing units fill, copy and stretch,
// fed the 2D routines' register sequences through the FIFO window at 640 x 480, 16 bpp.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "platform/board/board.h"

using namespace board;

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr uint32_t kCodes = 5 | (3 << 3); // 512 + 128 pixels

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

Writes operator+(Writes a, const Writes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void Send(Bus& bus, const Writes& writes)
{
    for (auto [tag, value] : writes) {
        bus.Write32(MemoryMap::kRegisters + FifoPort, tag);
        bus.Write32(MemoryMap::kRegisters + FifoPort, value);
    }
}

Writes Rectangle(uint32_t right, uint32_t bottom, uint32_t command)
{
    return {{MainEdgeX, 0}, {SideEdgeX, right << 16}, {SpanStartY, 0}, {SpanStepY, 0x10000}, {SpanCount, bottom},
            {RenderCommand, command}};
}

struct Bench {
    explicit Bench(const char* profile) : board(*FindBoardProfile(profile), clock)
    {
        board.Boot({kWidth, kHeight, kPixel16});
        bool vovezozi = board.Profile().family == kFamilyVovezozi;
        Send(board.GetBus(), {{DestWriteControl, 1}, {PixelWriteMask, 0xffffffff}, {TargetPixelOffset, 0},
                              {vovezozi ? TargetPixelSize : RuzizTargetPixelSize, 1}});
    }
    void Run(benchmark::State& state, const Writes& writes, uint64_t pixels)
    {
        for (auto _ : state) {
            Send(board.GetBus(), writes);
            board.GetChip().ClearTrace();
        }
        state.counters["Mpixels/s"] =
            benchmark::Counter(double(state.iterations()) * double(pixels) / 1e6, benchmark::Counter::kIsRate);
    }
    win32::Clock clock;
    Board board;
};

void BM_BlockFill(benchmark::State& state)
{
    Bench b("vovezozi");
    b.Run(state,
          Writes{{BlockFillColour, 0x12341234}, {SourceReadControl, kCodes}, {LogicOpControl, 0x20}, {DestWindowBase, 0}} +
              Rectangle(kWidth, kHeight, 0x48),
          kWidth * kHeight);
}

void BM_PlainFill(benchmark::State& state)
{
    Bench b("ruziz300sx");
    b.board.GetBus().Write32(MemoryMap::kRegisters + MemoryControl, 0x0502);
    b.Run(state,
          Writes{{FillWriteData, 0x1234}, {SourceReadControl, kCodes}, {LogicOpControl, 0x20}, {DestWindowBase, 0}} +
              Rectangle(kWidth, kHeight, 0x40),
          kWidth * kHeight);
}

// A packed screen-to-screen copy between two 640 x 480 buffers.
void BM_PackedCopy(benchmark::State& state)
{
    Bench b("vovezozi");
    uint32_t back = kWidth * kHeight;
    b.Run(state,
          {{DestWindowBase, back}, {SourceReadControl, kCodes | 0x80200}, {DestReadControl, kCodes | 0x80200},
           {LogicOpControl, 0}, {CopySourceOffset, uint32_t(-int32_t(back))}, {MainEdgeX, ((kWidth >> 1) + 1) << 16},
           {SideEdgeX, 0}, {PackedSpanLimits, kWidth}, {SpanStartY, (kHeight - 1) << 16}, {SpanStepY, 0xffff0000},
           {SpanCount, kHeight}, {RenderCommand, 0x40}},
          kWidth * kHeight);
}

void BM_RuzizCopy(benchmark::State& state)
{
    Bench b("ruziz500tx");
    uint32_t back = kWidth * kHeight;
    b.Run(state,
          Writes{{SourceReadControl, kCodes | 0x200}, {LogicOpControl, 0}, {CopySourceOffset, back}, {DestWindowBase, 0}} +
              Rectangle(kWidth, kHeight, 0x40048),
          kWidth * kHeight);
}

// A 2x nearest stretch of a 320 x 240 5:6:5 source through the texture unit.
void BM_Stretch(benchmark::State& state)
{
    Bench b("vovezozi2-pci");
    uint32_t source = kWidth * kHeight;
    b.Run(state,
          Writes{{DitherControl, (1u << 16) | 0x401}, {DestWindowBase, 0}, {SourceReadControl, kCodes}, {TexelBase, source},
                 {TextureAddressControl, 1}, {TexelBlendControl, 7}, {TexelReadControl, 0x17601},
                 {TexelFormat, (1u << 6) | 0x20}, {TexelLayout, (1u << 19) | kCodes}, {TexS, 0}, {TexT, 0},
                 {TexSStepX, 0x80000}, {TexSStepY, 0}, {TexTStepX, 0}, {TexTStepY, 0x80000}} +
              Rectangle(kWidth, kHeight, 0x2040),
          kWidth * kHeight);
}

} // namespace

BENCHMARK(BM_BlockFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackedCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuzizCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stretch)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
