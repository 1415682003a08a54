// Triangles a second through the Delta set-up against the host set-up, the chip model taking
// each DMA transfer without decoding it, so that only the driver's work is timed: 256 textured
// Gouraud triangles on a 64 x 64 target, as one fan round the centre and as a list of the same
// triangles, through Delta_Tri_XYZ_STQ_RGBF on a VOVEZOZI + Delta and Ruziz_Tri_XYZ_STQ_RGBF on
// a VOVEZOZI. Also the stream words a fan triangle takes with culling on (one new vertex a
// triangle) and off (three), counted by a chip model that decodes them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/d3d_rig.h"
#include "bench/ratio.h"
#include "bench/triangle_buffers.h"
#include "ddraw/src/delta_tri.h"
#include "ddraw/src/renderstate.h"

namespace {

constexpr uint16_t kTriangles = 256;

enum Shape { kFan, kList };

// The fan's vertices: the centre, then kTriangles + 1 points round it, every triangle wound
// the same way.
std::vector<D3DTLVERTEX> FanVertices()
{
    std::vector<D3DTLVERTEX> v = {{32, 32, 0.5f, 1.0f, 0xFF808080, 0xFF000000, 0.5f, 0.5f}};
    for (uint32_t i = 0; i <= kTriangles; ++i) {
        const float a = -6.2831853f * float(i) / kTriangles;
        const float c = std::cos(a), s = std::sin(a);
        v.push_back({32 + 30 * c, 32 + 30 * s, 0.5f, 1.0f, 0xFF000000u | (i * 0x010305u & 0xFFFFFF), 0xFF000000,
                     0.5f + 0.5f * c, 0.5f + 0.5f * s});
    }
    return v;
}

// A board with its context set for textured Gouraud triangles (the routine forced on the slot),
// the instruction's records and vertices in execute buffers.
struct Setup {
    Setup(const char* profile, bool discard, Shape shape, bool cull, Renderer routine) : rig(profile, false, discard)
    {
        if (!rig.ctx)
            return;
        const std::vector<D3DTLVERTEX> fan = FanVertices();
        // The cull mode that keeps the fan's winding.
        const D3DTLVERTEX &a = fan[0], &b = fan[1], &c = fan[2];
        const float area = (b.sy - c.sy) * (a.sx - c.sx) - (b.sx - c.sx) * (a.sy - c.sy);
        const uint32_t keeps = area > 0 ? D3DCULL_CCW : D3DCULL_CW;
        const std::vector<D3DSTATE> states = {{D3DRENDERSTATE_CULLMODE, cull ? keeps : uint32_t(D3DCULL_NONE)},
                                              {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD},
                                              {D3DRENDERSTATE_DITHERENABLE, 0},
                                              {D3DRENDERSTATE_SPECULARENABLE, 0},
                                              {D3DRENDERSTATE_ZENABLE, 0}};
        rig.d3d->RenderState(rig.handle, states);
        std::vector<D3DTLVERTEX> v;
        std::vector<uint16_t> records;
        for (uint16_t i = 0; i < kTriangles; ++i)
            if (shape == kFan) {
                records.insert(records.end(), {0, uint16_t(i + 1), uint16_t(i + 2), uint16_t(i ? 31 : 0)});
            } else {
                AppendListTriangle(v, records, fan[0], fan[i + 1u], fan[i + 2u]);
            }
        if (shape == kFan)
            v = fan;
        buffers.Load(rig, v, records);
        ok = Draw(); // the state reaches the chip; nothing picks again after this
        RenderContext* ctx = rig.ctx;
        ctx->RenderTriangle = routine;
        ctx->RenderFlags |= kRenderTextured | kRenderGouraud;
        SetTexture256(ctx);
        const uint64_t before = rig.board.GetChip().WordsDecoded();
        ok = ok && Draw() && rig.board.GetChip().Errors().empty();
        words = double(rig.board.GetChip().WordsDecoded() - before) / kTriangles;
    }
    bool Draw() { return buffers.Draw(rig); }

    D3DRig rig;
    TriangleBuffers buffers;
    bool ok = false;
    double words = 0; // a triangle, as a decoding chip model counted them
};

const char* Profile(Renderer routine) { return routine == &Ruziz_Tri_XYZ_STQ_RGBF ? "vovezozi" : "vovezozi-delta"; }

void Run(benchmark::State& state, Shape shape, bool cull, Renderer routine)
{
    Setup s(Profile(routine), true, shape, cull, routine);
    if (!s.ok) {
        state.SkipWithError("the triangles did not draw");
        return;
    }
    for (auto _ : state)
        s.Draw();
    state.counters["triangles/s"] = benchmark::Counter(double(state.iterations()) * kTriangles, benchmark::Counter::kIsRate);
    // The words a triangle takes, on a board whose chip model decodes them.
    const Setup counted(Profile(routine), false, shape, cull, routine);
    state.counters["words/triangle"] = counted.words;
}

void BM_DeltaList(benchmark::State& state) { Run(state, kList, true, &Delta_Tri_XYZ_STQ_RGBF); }
BENCHMARK(BM_DeltaList);
void BM_DeltaFanCulled(benchmark::State& state) { Run(state, kFan, true, &Delta_Tri_XYZ_STQ_RGBF); }
BENCHMARK(BM_DeltaFanCulled);
void BM_DeltaFan(benchmark::State& state) { Run(state, kFan, false, &Delta_Tri_XYZ_STQ_RGBF); }
BENCHMARK(BM_DeltaFan);
void BM_HostList(benchmark::State& state) { Run(state, kList, true, &Ruziz_Tri_XYZ_STQ_RGBF); }
BENCHMARK(BM_HostList);
void BM_HostFan(benchmark::State& state) { Run(state, kFan, true, &Ruziz_Tri_XYZ_STQ_RGBF); }
BENCHMARK(BM_HostFan);

} // namespace

int main(int argc, char** argv)
{
    return bench::RunWithRatios(argc, argv,
                                {{"delta-list-vs-host", "BM_DeltaList", "BM_HostList", "triangles/s", 1.0},
                                 {"delta-fan-vs-host", "BM_DeltaFanCulled", "BM_HostFan", "triangles/s", 0},
                                 {"delta-culled-fan-vs-list", "BM_DeltaFanCulled", "BM_DeltaList", "triangles/s", 1.5},
                                 {"delta-culled-fan-vs-fan", "BM_DeltaFanCulled", "BM_DeltaFan", "triangles/s", 0}},
                                [](const bench::RatioReporter& r) {
                                    for (const char* name : {"BM_DeltaFanCulled", "BM_DeltaFan", "BM_HostFan"})
                                        std::printf("figure words-a-triangle %s %.1f\n", name, r.Rate(name, "words/triangle"));
                                });
}
