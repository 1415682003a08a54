// Gouraud-shaded, depth-tested triangles of about 50 and about 1000 pixels on a 640 x 480
// 1:5:5:5 screen with a 16-bit depth buffer, drawn three ways in the same run:
//   - the chip model, fed by DMA the host set-up's register groups prepared before timing;
//   - OSMesa, the software OpenGL a user would reach for, single-threaded, smooth shading and a
//     16-bit depth test into a buffer of the same size;
//   - a plain scanline reference: the same coverage rule, Gouraud RGB and Z per pixel,
//     LESSEQUAL against a 16-bit Z array, 1:5:5:5 pack, single thread, no intrinsics.
// The depth buffers are never cleared, so after the first pass every pixel passes as equal.
#include <benchmark/benchmark.h>

#include <GL/osmesa.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/osmesa_target.h"
#include "bench/ratio.h"
#include "platform/board/board.h"
#include "platform/board/tests/host_setup.h"

using namespace board;
using drawing::Vertex;

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr uint32_t kTriangles = 200;
constexpr uint32_t kCodes = 5 | (3 << 3); // 512 + 128 pixels
constexpr uint32_t kDepthElement = 0x80000; // the depth buffer at 1 MB, in 16-bit elements

struct Triangle {
    Vertex v[3];
};

// Triangles of about `area` pixels, scattered over the screen, shaded and at random depths.
std::vector<Triangle> MakeTriangles(int area)
{
    std::mt19937 rng{uint32_t(area)};
    std::uniform_real_distribution<float> unit(0, 1);
    const float size = std::sqrt(2.0f * float(area));
    std::vector<Triangle> out;
    while (out.size() < kTriangles) {
        const float cx = size + unit(rng) * (kWidth - 2 * size), cy = size + unit(rng) * (kHeight - 2 * size);
        const float angle = unit(rng) * 6.2831853f;
        Triangle t;
        for (int i = 0; i < 3; ++i) {
            const float a = angle + float(i) * 2.0943951f;
            // An equilateral triangle of side s has area s^2 sqrt(3)/4; its circumradius is s/sqrt(3).
            const float radius = std::sqrt(4.0f * float(area) / std::sqrt(3.0f)) / std::sqrt(3.0f);
            t.v[i] = {cx + radius * std::cos(a), cy + radius * std::sin(a), unit(rng),
                      unit(rng) * 255, unit(rng) * 255, unit(rng) * 255, 255};
        }
        out.push_back(t);
    }
    return out;
}

void Rates(benchmark::State& state, uint64_t pixels)
{
    state.counters["triangles/s"] = benchmark::Counter(double(state.iterations()) * kTriangles, benchmark::Counter::kIsRate);
    state.counters["Mpixels/s"] = benchmark::Counter(double(state.iterations()) * double(pixels) / 1e6, benchmark::Counter::kIsRate);
}

// --- the plain scanline reference ---------------------------------------------------------------

struct Reference {
    std::vector<uint16_t> colour = std::vector<uint16_t>(size_t(kWidth) * kHeight);
    std::vector<uint16_t> depth = std::vector<uint16_t>(size_t(kWidth) * kHeight, 0xffff);
    uint64_t pixels = 0;

    static int32_t Round(double v) { return int32_t(std::floor(v + 0.5)); }

    void Draw(const Triangle& t)
    {
        Vertex p[3] = {t.v[0], t.v[1], t.v[2]};
        for (Vertex& v : p)
            v.y = std::nearbyint(v.y);
        std::sort(p, p + 3, [](const Vertex& a, const Vertex& b) { return a.y > b.y; });
        const double dy02 = p[0].y - p[2].y;
        if (dy02 == 0)
            return;
        const double dx02 = p[0].x - p[2].x, dx12 = p[1].x - p[2].x, dy12 = p[1].y - p[2].y;
        const double area = dx02 * dy12 - dx12 * dy02;
        if (area == 0)
            return;
        // Gradients per pixel to the right and per line upward.
        auto gradient = [&](float Vertex::*q, double scale, double& gx, double& gy) {
            const double c02 = (p[0].*q - p[2].*q) * scale, c12 = (p[1].*q - p[2].*q) * scale;
            gx = (c02 * dy12 - c12 * dy02) / area;
            gy = -(dx02 * c12 - dx12 * c02) / area;
        };
        double gx[4], gy[4];
        gradient(&Vertex::r, 65536, gx[0], gy[0]);
        gradient(&Vertex::g, 65536, gx[1], gy[1]);
        gradient(&Vertex::b, 65536, gx[2], gy[2]);
        gradient(&Vertex::z, 65535.0 * 65536, gx[3], gy[3]);
        const double start[4] = {p[0].r * 65536.0, p[0].g * 65536.0, p[0].b * 65536.0, p[0].z * 65535.0 * 65536};
        const int32_t y0 = int32_t(p[0].y), y1 = int32_t(p[1].y);
        const double m02 = -dx02 / dy02, s01 = y0 != y1 ? -(p[0].x - p[1].x) / (y0 - y1) : 0,
                     s12 = dy12 != 0 ? -dx12 / dy12 : 0;
        for (int32_t line = 0; line < int32_t(dy02); ++line) {
            const int32_t y = y0 - 1 - line;
            const double main = p[0].x + line * m02;
            const double side = y0 == y1         ? p[1].x + line * s12
                                : line < y0 - y1 ? p[0].x + line * s01
                                                 : p[1].x + (line - (y0 - y1)) * s12;
            const int32_t a = Round(main), b = Round(side);
            const int32_t step = a <= b ? 1 : -1, n = std::abs(b - a);
            int32_t x = a <= b ? a : a - 1;
            int32_t c[4], d[4];
            for (int i = 0; i < 4; ++i) {
                c[i] = int32_t(start[i] + line * gy[i]);
                d[i] = int32_t(gx[i] * step);
            }
            if (y < 0 || y >= kHeight)
                continue;
            uint16_t* crow = &colour[size_t(y) * kWidth];
            uint16_t* zrow = &depth[size_t(y) * kWidth];
            for (int32_t k = 0; k < n; ++k, x += step) {
                if (x >= 0 && x < kWidth) {
                    const uint32_t z = uint32_t(std::clamp(c[3] >> 16, 0, 0xffff));
                    if (z <= zrow[x]) {
                        zrow[x] = uint16_t(z);
                        auto ch = [](int32_t v) { return uint32_t(std::clamp(v >> 16, 0, 255)) >> 3; };
                        crow[x] = uint16_t(0x8000 | ch(c[0]) << 10 | ch(c[1]) << 5 | ch(c[2]));
                    }
                    ++pixels;
                }
                for (int i = 0; i < 4; ++i)
                    c[i] += d[i];
            }
        }
    }
};

void BM_PlainReference(benchmark::State& state)
{
    const auto triangles = MakeTriangles(int(state.range(0)));
    Reference ref;
    for (const Triangle& t : triangles)
        ref.Draw(t);
    const uint64_t pixels = ref.pixels;
    for (auto _ : state) {
        for (const Triangle& t : triangles)
            ref.Draw(t);
        benchmark::DoNotOptimize(ref.colour.data());
    }
    Rates(state, pixels);
}
BENCHMARK(BM_PlainReference)->Arg(50)->Arg(1000);

// --- the chip model -------------------------------------------------------------------------------

void BM_ChipModel(benchmark::State& state)
{
    const auto triangles = MakeTriangles(int(state.range(0)));
    win32::Clock clock;
    Board board(*FindBoardProfile("vovezozi"), clock);
    if (!board.Boot({kWidth, kHeight, kPixel16, true})) {
        state.SkipWithError("the board did not boot");
        return;
    }
    Bus& bus = board.GetBus();
    const std::pair<uint32_t, uint32_t> context[] = {
        {DestWriteControl, 1}, {PixelWriteMask, 0xffffffff}, {TargetPixelOffset, 0}, {DestWindowBase, 0},
        {TargetPixelSize, 1}, {SourceReadControl, kCodes}, {DepthReadControl, kCodes}, {DepthWindowBase, kDepthElement},
        {ScissorControl, 2}, {TargetExtent, uint32_t(kHeight) << 16 | kWidth}, {DitherControl, 0x405},
        {BlendControl, 0x100}, {LogicOpControl, 0}, {ShadingControl, 3}, {FogControl, 0}, {WindowControl, 0},
        {DepthTestControl, 1 | 3 << 4}, {DepthWriteControl, 1}, {AlphaStart, 0x7f8000}, {AlphaStepX, 0},
        {AlphaStepY, 0}};
    for (auto [tag, value] : context) {
        bus.Write32(MemoryMap::kRegisters + FifoPort, tag);
        bus.Write32(MemoryMap::kRegisters + FifoPort, value);
    }
    std::vector<uint32_t> stream;
    drawing::SetupFlags flags;
    flags.depth = true;
    for (const Triangle& t : triangles) {
        const auto words = drawing::TriangleWords(t.v[0], t.v[1], t.v[2], flags);
        stream.insert(stream.end(), words.begin(), words.end());
    }
    const SharedInfo& si = board.Info();
    if (stream.size() * 4 > si.DmaBufferSize) {
        state.SkipWithError("the stream does not fit one DMA buffer");
        return;
    }
    for (uint32_t i = 0; i < stream.size(); ++i)
        bus.Write32(si.DmaBufferLinear[0] + 4 * i, stream[i]);
    // The depth buffer starts cleared to the far plane, as the reference's and OSMesa's do.
    std::span<uint8_t> depth = bus.Span(MemoryMap::kFrameBuffer + 2 * kDepthElement, 2u * kWidth * kHeight);
    std::fill(depth.begin(), depth.end(), 0xff);
    Chip& chip = board.GetChip();
    auto pass = [&] {
        bus.Write32(MemoryMap::kRegisters + DmaAddress, si.DmaBufferPhysical[0]);
        bus.Write32(MemoryMap::kRegisters + DmaCount, uint32_t(stream.size()));
    };
    const uint64_t before = chip.PixelsWritten();
    pass();
    const uint64_t written = chip.PixelsWritten() - before;
    Reference counter; // the pixels the same triangles cover, counted as for the other two
    for (const Triangle& t : triangles)
        counter.Draw(t);
    if (!chip.Errors().empty())
        state.SkipWithError(chip.Errors().front().c_str());
    if (written == 0)
        state.SkipWithError("the chip drew nothing");
    for (auto _ : state)
        pass();
    Rates(state, counter.pixels);
}
BENCHMARK(BM_ChipModel)->Arg(50)->Arg(1000);

// --- OSMesa ------------------------------------------------------------------------------------------

void BM_OSMesa(benchmark::State& state)
{
    const auto triangles = MakeTriangles(int(state.range(0)));
    const bench::OsMesaTarget gl(kWidth, kHeight, 16);
    if (!gl.context) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT);
    std::vector<float> xyz, rgb;
    for (const Triangle& t : triangles)
        for (const Vertex& v : t.v) {
            xyz.insert(xyz.end(), {v.x, v.y, v.z});
            rgb.insert(rgb.end(), {v.r / 255, v.g / 255, v.b / 255});
        }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, xyz.data());
    glColorPointer(3, GL_FLOAT, 0, rgb.data());
    Reference counter; // the pixels the same triangles cover
    for (const Triangle& t : triangles)
        counter.Draw(t);
    for (auto _ : state) {
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(3 * triangles.size()));
        glFinish();
    }
    Rates(state, counter.pixels);
}
BENCHMARK(BM_OSMesa)->Arg(50)->Arg(1000);

} // namespace

int main(int argc, char** argv)
{
    return bench::RunWithRatios(argc, argv,
                                {{"triangles-50-vs-osmesa", "BM_ChipModel/50", "BM_OSMesa/50", "triangles/s", 1.5},
                                 {"triangles-1000-vs-osmesa", "BM_ChipModel/1000", "BM_OSMesa/1000", "triangles/s", 1.5},
                                 {"triangles-50-vs-plain", "BM_ChipModel/50", "BM_PlainReference/50", "triangles/s", 0.8},
                                 {"triangles-1000-vs-plain", "BM_ChipModel/1000", "BM_PlainReference/1000", "triangles/s", 0.8}});
}
