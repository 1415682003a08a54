// Chip-model benchmarks: how many pixels a second the drawing units fill, copy and stretch,
// fed the 2D routines' register sequences through the FIFO window at 640 x 480, 16 bpp, beside
// memset and memmove of the same rows; and the cost of 16 x 16 rectangles, whose fixed cost per
// blit is printed beside the per-pixel cost.
#include <benchmark/benchmark.h>

#include <cstring>
#include <utility>
#include <vector>

#include "bench/ratio.h"
#include "platform/board/board.h"

using namespace board;

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr uint32_t kCodes = 5 | (3 << 3); // 512 + 128 pixels

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

// Takes the left list by value and appends the right one, so neither operand changes; the
// benchmarks use it to put their own set-up writes in front of a Rectangle.
Writes operator+(Writes a, const Writes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each pair goes out as two FIFO-window words, tag first and value second, in list order.
void Send(Bus& bus, const Writes& writes)
{
    for (auto [tag, value] : writes) {
        bus.Write32(MemoryMap::kRegisters + FifoPort, tag);
        bus.Write32(MemoryMap::kRegisters + FifoPort, value);
    }
}

// Spans start at the origin, and the right edge is shifted into the upper half-word. With right
// 16, for example, SideEdgeX gets 0x100000. SpanCount is the number of lines, and RenderCommand
// comes last in the list, after the edges and span values.
Writes Rectangle(uint32_t right, uint32_t bottom, uint32_t command)
{
    return {{MainEdgeX, 0}, {SideEdgeX, right << 16}, {SpanStartY, 0}, {SpanStepY, 0x10000}, {SpanCount, bottom},
            {RenderCommand, command}};
}

// Boots the named board at 640 x 480, 16 bpp, and sends the destination state every benchmark
// shares once, before any timing.
struct Bench {
    explicit Bench(const char* profile) : board(*FindBoardProfile(profile), clock)
    {
        board.Boot({kWidth, kHeight, kPixel16});
        // The two families take the pixel size through different registers, so the profile's
        // family picks which tag is written.
        bool vovezozi = board.Profile().family == kFamilyVovezozi;
        Send(board.GetBus(), {{DestWriteControl, 1}, {PixelWriteMask, 0xffffffff}, {TargetPixelOffset, 0},
                              {vovezozi ? TargetPixelSize : RuzizTargetPixelSize, 1}});
    }
    // The same writes are sent on every iteration, and the board's register state carries over
    // from one iteration to the next.
    void Run(benchmark::State& state, const Writes& writes, uint64_t pixels)
    {
        for (auto _ : state)
            Send(board.GetBus(), writes);
        Rates(state, pixels);
    }
    // Static, so the processor baselines report the same two counters. Mpixels/s is pixels per
    // iteration in millions, and blits/s is the iteration count.
    static void Rates(benchmark::State& state, uint64_t pixels)
    {
        state.counters["Mpixels/s"] =
            benchmark::Counter(double(state.iterations()) * double(pixels) / 1e6, benchmark::Counter::kIsRate);
        state.counters["blits/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }
    // The clock must be declared before the board: members are built in declaration order, and the
    // board's constructor is handed this clock.
    win32::Clock clock;
    Board board;
};

// Rectangles of w x h pixels at the frame's origin; copies read the buffer after the frame.
void BM_BlockFill(benchmark::State& state)
{
    // Width and height come from the argument pairs Sizes registers.
    const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    Bench b("vovezozi");
    b.Run(state,
          Writes{{BlockFillColour, 0x12341234}, {SourceReadControl, kCodes}, {LogicOpControl, 0x20}, {DestWindowBase, 0}} +
              Rectangle(w, h, 0x48),
          w * h);
}

void BM_PlainFill(benchmark::State& state)
{
    const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    Bench b("ruziz300sx");
    // This extra register write is made once on this board, before the timed sends.
    b.board.GetBus().Write32(MemoryMap::kRegisters + MemoryControl, 0x0502);
    b.Run(state,
          Writes{{FillWriteData, 0x1234}, {SourceReadControl, kCodes}, {LogicOpControl, 0x20}, {DestWindowBase, 0}} +
              Rectangle(w, h, 0x40),
          w * h);
}

// A packed screen-to-screen copy from the buffer after the frame.
void BM_PackedCopy(benchmark::State& state)
{
    const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    Bench b("vovezozi");
    // The pixel offset just past the frame: 640 x 480 = 307200.
    uint32_t back = kWidth * kHeight;
    // CopySourceOffset is the two's-complement negative of back, 0xFFFB5000 for 307200. MainEdgeX
    // is ((w >> 1) + 1) << 16, which is 9 << 16 for w = 16 and 321 << 16 for w = 640. The start (h
    // - 1) << 16 with step 0xffff0000, the negative of Rectangle's 0x10000, runs the spans from
    // line h - 1 downwards.
    b.Run(state,
          {{DestWindowBase, back}, {SourceReadControl, kCodes | 0x80200}, {DestReadControl, kCodes | 0x80200},
           {LogicOpControl, 0}, {CopySourceOffset, uint32_t(-int32_t(back))}, {MainEdgeX, ((w >> 1) + 1) << 16},
           {SideEdgeX, 0}, {PackedSpanLimits, w}, {SpanStartY, (h - 1) << 16}, {SpanStepY, 0xffff0000},
           {SpanCount, h}, {RenderCommand, 0x40}},
          w * h);
}

void BM_RuzizCopy(benchmark::State& state)
{
    const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    Bench b("ruziz500tx");
    // Unlike the packed copy, the destination stays at 0 and the offset to the buffer after the
    // frame is positive.
    uint32_t back = kWidth * kHeight;
    b.Run(state,
          Writes{{SourceReadControl, kCodes | 0x200}, {LogicOpControl, 0}, {CopySourceOffset, back}, {DestWindowBase, 0}} +
              Rectangle(w, h, 0x40048),
          w * h);
}

// What the processor does for the same rows.
void BM_Memset(benchmark::State& state)
{
    // Two bytes a pixel, so 614400 bytes, filled row by row as the chip's fills cover the frame.
    std::vector<uint8_t> frame(kWidth * kHeight * 2);
    for (auto _ : state) {
        for (uint32_t y = 0; y < kHeight; ++y)
            std::memset(frame.data() + y * kWidth * 2, 0x34, kWidth * 2);
        // Keeps the compiler from dropping the stores that nothing reads.
        benchmark::ClobberMemory();
    }
    Bench::Rates(state, kWidth * kHeight);
}

void BM_Memmove(benchmark::State& state)
{
    // Two 16-bit frames, 1228800 bytes. Each row y of the first is copied from row y of the
    // second.
    std::vector<uint8_t> frames(kWidth * kHeight * 4, 0x5a);
    for (auto _ : state) {
        for (uint32_t y = 0; y < kHeight; ++y)
            std::memmove(frames.data() + y * kWidth * 2, frames.data() + (kHeight + y) * kWidth * 2, kWidth * 2);
        benchmark::ClobberMemory();
    }
    Bench::Rates(state, kWidth * kHeight);
}

// A 2x nearest stretch of a 320 x 240 5:6:5 source through the texture unit.
void BM_Stretch(benchmark::State& state)
{
    Bench b("vovezozi2-pci");
    // The texels are read from just past the frame.
    uint32_t source = kWidth * kHeight;
    b.Run(state,
          Writes{{DitherControl, (1u << 16) | 0x401}, {DestWindowBase, 0}, {SourceReadControl, kCodes}, {TexelBase, source},
                 {TextureAddressControl, 1}, {TexelBlendControl, 7}, {TexelReadControl, 0x17601},
                 {TexelFormat, (1u << 6) | 0x20}, {TexelLayout, (1u << 19) | kCodes}, {TexS, 0}, {TexT, 0},
                 {TexSStepX, 0x80000}, {TexSStepY, 0}, {TexTStepX, 0}, {TexTStepY, 0x80000}} +
              Rectangle(kWidth, kHeight, 0x2040),
          kWidth * kHeight);
}

// Registers each rectangle benchmark twice, producing the names BM_X/640/480 and BM_X/16/16 that
// main looks up.
void Sizes(benchmark::internal::Benchmark* b) { b->Args({kWidth, kHeight})->Args({16, 16}); }

BENCHMARK(BM_BlockFill)->Apply(Sizes);
BENCHMARK(BM_PlainFill)->Apply(Sizes);
BENCHMARK(BM_PackedCopy)->Apply(Sizes);
BENCHMARK(BM_RuzizCopy)->Apply(Sizes);
// Reported in milliseconds, since each iteration textures a whole 640 x 480 frame.
BENCHMARK(BM_Stretch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memset);
BENCHMARK(BM_Memmove);

} // namespace

int main(int argc, char** argv)
{
    // These three arrays are parallel: index i names the same benchmark in each.
    const char* full[] = {"BM_BlockFill/640/480", "BM_PlainFill/640/480", "BM_PackedCopy/640/480", "BM_RuzizCopy/640/480"};
    const char* small[] = {"BM_BlockFill/16/16", "BM_PlainFill/16/16", "BM_PackedCopy/16/16", "BM_RuzizCopy/16/16"};
    const char* names[] = {"fill-block", "fill-plain", "copy-packed", "copy-ruziz"};
    return bench::RunWithRatios(argc, argv,
                                {{names[0], full[0], "BM_Memset", "Mpixels/s", 0.5},
                                 {names[1], full[1], "BM_Memset", "Mpixels/s", 0.5},
                                 {names[2], full[2], "BM_Memmove", "Mpixels/s", 0.5},
                                 {names[3], full[3], "BM_Memmove", "Mpixels/s", 0.5}},
                                [&](const bench::RatioReporter& r) {
                                    for (int i = 0; i < 4; ++i) {
                                        double pixels = r.Rate(full[i], "Mpixels/s"), blits = r.Rate(small[i], "blits/s");
                                        // For example, 100 Mpixels/s gives 10 ns a pixel, and
                                        // 200000 blits/s gives 5000 ns a blit. A 16 x 16 blit is
                                        // 256 pixels, so its fixed cost prints as 5000 - 2560 =
                                        // 2440 ns.
                                        double perPixel = 1e3 / pixels, perBlit = 1e9 / blits;
                                        // The divisions above run even when a rate is zero, but
                                        // nothing is printed unless both rates are positive.
                                        if (pixels > 0 && blits > 0)
                                            std::printf("figure %s-16x16 %.0f ns fixed per blit, %.3f ns per pixel\n",
                                                        names[i], perBlit - 256 * perPixel, perPixel);
                                    }
                                });
}
