// Gouraud-shaded, depth-tested triangles of about 50 and about 1000 pixels on a 640 x 480
// 1:5:5:5 screen with a 16-bit depth buffer, drawn three ways in the same run:
//   - the chip model, fed by DMA the host set-up's register groups prepared before timing;
//   - OSMesa, the software OpenGL a user would reach for, single-threaded, smooth shading and a
//     16-bit depth test into a buffer of the same size;
//   - a plain scanline reference: the same coverage rule, Gouraud RGB and Z per pixel,
//     LESSEQUAL against a 16-bit Z array, 1:5:5:5 pack, single thread, no intrinsics.
// The depth buffers are never cleared, so after the first pass every pixel passes as equal.
//
// The whole pipeline on the same triangles, sent as instructions of 256 through RenderPrimitive
// into a 640 x 480 target (VOVEZOZI: 16-bit Z in the frame buffer; RUZIZ 500TX: 32-bit Z in the
// local buffer), Ruziz_Tri_XYZ_RGB picked by the render states:
//   - the driver alone, DMA, the chip model taking each transfer without decoding it; beside it
//     a plain loop storing the same words, and Ruziz_Tri_XY_FLAT and Ruziz_Tri_XYZ_STQ_RGBF;
//   - the chip model alone, fed the driver's recorded stream by DMA;
//   - driver and chip model together, the chip consuming each transfer at once.
#include <benchmark/benchmark.h>

#include <GL/osmesa.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/d3d_rig.h"
#include "bench/osmesa_target.h"
#include "bench/ratio.h"
#include "ddraw/src/fifo.h"
#include "ddraw/src/renderstate.h"
#include "ddraw/src/ruziz_tri.h"
#include "platform/board/board.h"
#include "platform/board/tests/host_setup.h"

using namespace board;
using drawing::Vertex;

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr uint32_t kTriangles = 256; // one instruction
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

// The pixels the triangles cover, counted as for the baselines.
uint64_t PixelsOf(const std::vector<Triangle>& triangles)
{
    Reference counter;
    for (const Triangle& t : triangles)
        counter.Draw(t);
    return counter.pixels;
}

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

// --- the whole pipeline ------------------------------------------------------------------------------

const char* const kPipelineProfiles[] = {"vovezozi", "ruziz500tx"};

// The words a context hands the chip, recorded at each submission.
std::vector<uint32_t>* gRecording = nullptr;
int32_t RecordingSubmit(DriverData* dd, uint32_t hwContext, uint32_t words, uint32_t physical, uint32_t start,
                        uint32_t reserved)
{
    if (gRecording) {
        const std::span<uint8_t> bytes = TheBus().Span(start, 4 * words);
        const uint32_t* w = reinterpret_cast<const uint32_t*>(bytes.data());
        gRecording->insert(gRecording->end(), w, w + words);
    }
    return StartDMA(dd, hwContext, words, physical, start, reserved);
}

// A context on the 640 x 480 1:5:5:5 screen's target with its Z buffer, the triangles in its
// buffers as one instruction.
struct Pipeline : D3DRig {
    Pipeline(const char* profile, bool discard, const std::vector<Triangle>& triangles, bool gouraud, bool depth)
        : D3DRig(profile, false, discard, kWidth, kHeight, {kWidth, kHeight, kPixel16, true})
    {
        if (!ctx)
            return;
        std::vector<D3DSTATE> states = {{D3DRENDERSTATE_CULLMODE, D3DCULL_NONE},
                                        {D3DRENDERSTATE_SPECULARENABLE, 0},
                                        {D3DRENDERSTATE_DITHERENABLE, 0},
                                        {D3DRENDERSTATE_SHADEMODE, gouraud ? D3DSHADE_GOURAUD : D3DSHADE_FLAT},
                                        {D3DRENDERSTATE_ZENABLE, depth},
                                        {D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL},
                                        {D3DRENDERSTATE_ZWRITEENABLE, 1}};
        d3d->RenderState(handle, states);
        exe = d3d->CreateExecuteBuffer(kTriangles * sizeof(D3DTRIANGLE));
        tl = d3d->CreateExecuteBuffer(3 * kTriangles * sizeof(D3DTLVERTEX));
        std::vector<D3DTLVERTEX> v;
        std::vector<uint16_t> records;
        for (const Triangle& t : triangles) {
            for (const Vertex& p : t.v)
                v.push_back({p.x, p.y, p.z, 1.0f,
                             0xFF000000u | uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | uint32_t(p.b), 0, 0, 0});
            const uint16_t first = uint16_t(v.size() - 3);
            records.insert(records.end(), {first, uint16_t(first + 1), uint16_t(first + 2), 0});
        }
        std::memcpy(ddraw->SurfaceBytes(*tl).data(), v.data(), v.size() * sizeof v[0]);
        std::memcpy(ddraw->SurfaceBytes(*exe).data(), records.data(), records.size() * 2);
        // The depth buffer starts cleared to the far plane.
        const std::span<uint8_t> z = ddraw->SurfaceBytes(*zBuffer);
        std::fill(z.begin(), z.end(), 0xff);
        ok = Draw() && board.GetChip().Errors().empty();
    }
    bool Draw()
    {
        d3d->BeginScene(handle);
        const HRESULT r = d3d->RenderPrimitive(handle, {D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), uint16_t(kTriangles)},
                                               exe, 0, tl, 0);
        d3d->EndScene(handle);
        return r == DD_OK;
    }
    // The words one instruction sends, as the chip receives them.
    std::vector<uint32_t> Record()
    {
        std::vector<uint32_t> words;
        const SendBufferRoutine submit = ctx->SubmitDma;
        ctx->SubmitDma = &RecordingSubmit;
        gRecording = &words;
        Draw();
        gRecording = nullptr;
        ctx->SubmitDma = submit;
        return words;
    }

    board::DDSurface* exe = nullptr;
    board::DDSurface* tl = nullptr;
    bool ok = false;
};

// The pipeline of a benchmark's area and profile; null (and the benchmark skipped) when it does
// not draw.
std::unique_ptr<Pipeline> Ready(benchmark::State& state, const std::vector<Triangle>& triangles, bool discard,
                                bool gouraud = true, bool depth = true)
{
    auto p = std::make_unique<Pipeline>(kPipelineProfiles[state.range(1)], discard, triangles, gouraud, depth);
    if (p->ok)
        return p;
    state.SkipWithError("the pipeline did not draw");
    return nullptr;
}

// Args: area, profile.
void PipelineArgs(benchmark::internal::Benchmark* b)
{
    for (int area : {50, 1000})
        for (int profile : {0, 1})
            b->Args({area, profile});
}

void DriverRun(benchmark::State& state, bool gouraud, bool depth, Renderer routine)
{
    const auto triangles = MakeTriangles(int(state.range(0)));
    const auto p = Ready(state, triangles, true, gouraud, depth);
    if (!p)
        return;
    if (routine)
        p->ctx->RenderTriangle = routine; // the state is handled: nothing picks again
    for (auto _ : state)
        p->Draw();
    state.SetLabel(routine ? "Ruziz_Tri_XYZ_STQ_RGBF" : RoutineName(p->ctx->TriangleRoutine));
    Rates(state, PixelsOf(triangles));
}

// 1. The driver alone.
void BM_Driver(benchmark::State& state) { DriverRun(state, true, true, nullptr); }
BENCHMARK(BM_Driver)->Apply(PipelineArgs);
void BM_Driver_XY_FLAT(benchmark::State& state) { DriverRun(state, false, false, nullptr); }
BENCHMARK(BM_Driver_XY_FLAT)->Apply(PipelineArgs);
void BM_Driver_XYZ_STQ_RGBF(benchmark::State& state) { DriverRun(state, true, true, &Ruziz_Tri_XYZ_STQ_RGBF); }
BENCHMARK(BM_Driver_XYZ_STQ_RGBF)->Apply(PipelineArgs);

// Beside 1: a plain loop storing the words the driver sends, into memory of the same size.
void BM_StoreLoop(benchmark::State& state)
{
    const auto triangles = MakeTriangles(int(state.range(0)));
    const auto p = Ready(state, triangles, true);
    if (!p)
        return;
    const std::vector<uint32_t> words = p->Record();
    std::vector<uint32_t> out(words.size());
    for (auto _ : state) {
        for (size_t i = 0; i < words.size(); ++i)
            out[i] = words[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["words"] = double(words.size());
    Rates(state, 0);
}
BENCHMARK(BM_StoreLoop)->Apply(PipelineArgs);

// 2. The chip model alone, fed the recorded stream by DMA.
void BM_ChipRecorded(benchmark::State& state)
{
    const auto triangles = MakeTriangles(int(state.range(0)));
    const auto p = Ready(state, triangles, false);
    if (!p)
        return;
    const std::vector<uint32_t> words = p->Record();
    const SharedInfo& si = p->board.Info();
    if (words.size() * 4 > si.DmaBufferSize) {
        state.SkipWithError("the stream does not fit one DMA buffer");
        return;
    }
    Bus& bus = p->board.GetBus();
    for (uint32_t i = 0; i < words.size(); ++i)
        bus.Write32(si.DmaBufferLinear[0] + 4 * i, words[i]);
    for (auto _ : state) {
        bus.Write32(MemoryMap::kRegisters + DmaAddress, si.DmaBufferPhysical[0]);
        bus.Write32(MemoryMap::kRegisters + DmaCount, uint32_t(words.size()));
    }
    if (!p->board.GetChip().Errors().empty())
        state.SkipWithError(p->board.GetChip().Errors().front().c_str());
    Rates(state, PixelsOf(triangles));
}
BENCHMARK(BM_ChipRecorded)->Apply(PipelineArgs);

// 3. Driver and chip model together.
void BM_EndToEnd(benchmark::State& state)
{
    const auto triangles = MakeTriangles(int(state.range(0)));
    const auto p = Ready(state, triangles, false);
    if (!p)
        return;
    for (auto _ : state)
        p->Draw();
    if (!p->board.GetChip().Errors().empty())
        state.SkipWithError(p->board.GetChip().Errors().front().c_str());
    Rates(state, PixelsOf(triangles));
}
BENCHMARK(BM_EndToEnd)->Apply(PipelineArgs);

} // namespace

int main(int argc, char** argv)
{
    // End to end against the two baselines, and the chip model's share of the end-to-end time
    // (its rate alone over the rate of both: time alone over time together, inverted).
    return bench::RunWithRatios(
        argc, argv,
        {{"triangles-50-vs-osmesa", "BM_ChipModel/50", "BM_OSMesa/50", "triangles/s", 1.5},
         {"triangles-1000-vs-osmesa", "BM_ChipModel/1000", "BM_OSMesa/1000", "triangles/s", 1.5},
         {"triangles-50-vs-plain", "BM_ChipModel/50", "BM_PlainReference/50", "triangles/s", 0.8},
         {"triangles-1000-vs-plain", "BM_ChipModel/1000", "BM_PlainReference/1000", "triangles/s", 0.8},
         {"pipeline-50-vs-osmesa", "BM_EndToEnd/50/0", "BM_OSMesa/50", "triangles/s", 1.5},
         {"pipeline-1000-vs-osmesa", "BM_EndToEnd/1000/0", "BM_OSMesa/1000", "triangles/s", 1.5},
         {"pipeline-50-vs-plain", "BM_EndToEnd/50/0", "BM_PlainReference/50", "triangles/s", 0.5},
         {"pipeline-1000-vs-plain", "BM_EndToEnd/1000/0", "BM_PlainReference/1000", "triangles/s", 0.5},
         {"pipeline-500tx-50-vs-osmesa", "BM_EndToEnd/50/1", "BM_OSMesa/50", "triangles/s", 1.5},
         {"pipeline-500tx-1000-vs-osmesa", "BM_EndToEnd/1000/1", "BM_OSMesa/1000", "triangles/s", 1.5},
         {"pipeline-500tx-50-vs-plain", "BM_EndToEnd/50/1", "BM_PlainReference/50", "triangles/s", 0.5},
         {"pipeline-500tx-1000-vs-plain", "BM_EndToEnd/1000/1", "BM_PlainReference/1000", "triangles/s", 0.5},
         {"chip-share-50", "BM_EndToEnd/50/0", "BM_ChipRecorded/50/0", "triangles/s", 0},
         {"chip-share-1000", "BM_EndToEnd/1000/0", "BM_ChipRecorded/1000/0", "triangles/s", 0},
         {"chip-share-500tx-50", "BM_EndToEnd/50/1", "BM_ChipRecorded/50/1", "triangles/s", 0},
         {"chip-share-500tx-1000", "BM_EndToEnd/1000/1", "BM_ChipRecorded/1000/1", "triangles/s", 0}},
        [](const bench::RatioReporter& r) {
            // The driver's own rate against its goal of 20 M triangles a second on one core.
            for (const char* area : {"50", "1000"})
                for (const char* profile : {"0", "1"}) {
                    const std::string name = std::string("BM_Driver/") + area + "/" + profile;
                    const double rate = r.Rate(name, "triangles/s");
                    if (rate > 0)
                        std::printf("figure driver-%s-%s %.2f Mtriangles/s goal 20\n", area,
                                    kPipelineProfiles[profile[0] - '0'], rate / 1e6);
                }
        });
}
