// Triangles a second through the VOVEZOZI 2's set-up, the chip model taking each DMA transfer
// without decoding it, so that only the driver's work is timed: 256 textured Gouraud triangles
// with depth on a 64 x 64 target, as an indexed strip (each triangle sharing two vertices with
// the last) and as a list of the same triangles with vertices of their own, through the general
// routine and each fast routine on its own state, beside Delta_Tri_XYZ_STQ_RGBF on a VOVEZOZI +
// Delta. Also the vertex groups a triangle sends, counted on the trace of a chip model that
// decodes the stream.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/d3d_rig.h"
#include "bench/ratio.h"
#include "bench/triangle_buffers.h"
#include "ddraw/src/delta_tri.h"
#include "ddraw/src/p2_tri.h"
#include "ddraw/src/renderstate.h"

namespace {

constexpr uint16_t kTriangles = 256;

enum Shape { kStrip, kList };

// Two rows of vertices across the target, 129 each, zig-zagging: vertex 2i on the top row, 2i + 1
// on the bottom, every colour, depth and coordinate different.
std::vector<D3DTLVERTEX> StripVertices()
{
    std::vector<D3DTLVERTEX> v;
    for (uint32_t i = 0; i < kTriangles + 2u; ++i) {
        const float x = 2 + 60.0f * float(i / 2) / (kTriangles / 2), y = i % 2 ? 60.0f - float(i % 7) : 3.0f + float(i % 5);
        v.push_back({x, y, 0.1f + 0.003f * float(i), 1.0f - 0.002f * float(i), 0xFF000000u | (i * 0x030507u & 0xFFFFFF),
                     (i * 0x01020304u) | 0x80000000u, x / 64, y / 64});
    }
    return v;
}

// The state a routine draws on: textured, Gouraud, perspective, depth, and its own extra.
struct Member {
    const char* name;
    Renderer routine;
    const char* profile;
    uint32_t extra; // render flags beyond textured Gouraud perspective depth
};

// A board with its context set for the member's state (the routine forced on the slot), the
// instruction's records and vertices in execute buffers.
struct Setup {
    Setup(const Member& m, Shape shape, bool discard) : rig(m.profile, false, discard)
    {
        if (!rig.ctx)
            return;
        const std::vector<D3DTLVERTEX> strip = StripVertices();
        // Odd triangles reversed, so that every triangle has the facing of the first.
        auto triangle = [](uint16_t n) {
            return n % 2 ? std::array<uint16_t, 3>{uint16_t(n + 1), n, uint16_t(n + 2)}
                         : std::array<uint16_t, 3>{n, uint16_t(n + 1), uint16_t(n + 2)};
        };
        const D3DTLVERTEX &a = strip[0], &b = strip[1], &c = strip[2];
        const float area = (b.sy - c.sy) * (a.sx - c.sx) - (b.sx - c.sx) * (a.sy - c.sy);
        const std::vector<D3DSTATE> states = {{D3DRENDERSTATE_CULLMODE, area > 0 ? D3DCULL_CCW : D3DCULL_CW},
                                              {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD},
                                              {D3DRENDERSTATE_DITHERENABLE, 0},
                                              {D3DRENDERSTATE_SPECULARENABLE, 0},
                                              {D3DRENDERSTATE_ZENABLE, 1}};
        rig.d3d->RenderState(rig.handle, states);
        std::vector<D3DTLVERTEX> v;
        std::vector<uint16_t> records;
        for (uint16_t i = 0; i < kTriangles; ++i) {
            const std::array<uint16_t, 3> t = triangle(i);
            if (shape == kStrip) {
                records.insert(records.end(), {t[0], t[1], t[2], 0});
            } else {
                AppendListTriangle(v, records, strip[t[0]], strip[t[1]], strip[t[2]]);
            }
        }
        if (shape == kStrip)
            v = strip;
        buffers.Load(rig, v, records);
        ok = Draw(); // the state reaches the chip; nothing picks again after this
        RenderContext* ctx = rig.ctx;
        ctx->RenderTriangle = m.routine;
        ctx->RenderFlags |= kRenderTextured | kRenderGouraud | kRenderPerspective | kRenderZBuffer | m.extra;
        SetTexture256(ctx);
        if (m.extra & kRenderMipmap) {
            // A 256 x 256 chain of nine levels, each after the last.
            texture.Width = texture.Height = 256;
            texture.LevelCount = 9;
            for (uint32_t i = 0; i < 9; ++i)
                texture.Levels[i] = {8 - i, 8 - i, 0, 0, 4, 4, 0, 0x10000 * i};
            ctx->Texture = &texture;
        }
        board::Chip& chip = rig.board.GetChip();
        chip.SetTraceEnabled(!discard);
        chip.ClearTrace();
        ok = ok && Draw() && chip.Errors().empty();
        if (!discard) {
            uint32_t groups = 0;
            for (const board::TraceEntry& e : chip.Trace())
                groups += e.tag == board::FloatVertexBank0 + 10 || e.tag == board::FloatVertexBank1 + 10 ||
                          e.tag == board::FloatVertexBank2 + 10;
            vertexGroups = double(groups) / kTriangles;
        }
    }
    bool Draw() { return buffers.Draw(rig); }

    D3DRig rig;
    TriangleBuffers buffers;
    TextureRecord texture{};
    bool ok = false;
    double vertexGroups = 0; // a triangle, on a decoding chip model
};

void Run(benchmark::State& state, const Member& m, Shape shape)
{
    Setup s(m, shape, true);
    if (!s.ok) {
        state.SkipWithError("the triangles did not draw");
        return;
    }
    for (auto _ : state)
        s.Draw();
    state.counters["triangles/s"] = benchmark::Counter(double(state.iterations()) * kTriangles, benchmark::Counter::kIsRate);
    const Setup counted(m, shape, false);
    state.counters["groups/triangle"] = counted.vertexGroups;
}

const Member kDelta{"Delta", Delta_Tri_XYZ_STQ_RGBF, "vovezozi-delta", 0};
const Member kGeneral{"General", P2_Tri_XYZ_STQ_RGBFS, "vovezozi2-agp", 0};
const Member kGeneralKs{"GeneralKs", P2_Tri_XYZ_STQ_RGBFS, "vovezozi2-agp", kRenderSpecular};
const Member kGeneralFog{"GeneralFog", P2_Tri_XYZ_STQ_RGBFS, "vovezozi2-agp", kRenderFog};
const Member kGeneralMip{"GeneralMip", P2_MipTri_XYZ_STQ_RGBFS, "vovezozi2-agp", kRenderMipmap};
const Member kFast{"FastZ", P2_GouraudTextureZ, "vovezozi2-agp", 0};
const Member kFastKs{"FastKs", P2_GouraudTextureKSZ, "vovezozi2-agp", kRenderSpecular};
const Member kFastFog{"FastFog", P2_GouraudTextureFogZ, "vovezozi2-agp", kRenderFog};
const Member kFastMip{"FastMip", P2_GouraudTextureZMM, "vovezozi2-agp", kRenderMipmap};

#define ARVN_P2_BENCH(member)                                                                      \
    void BM_##member##List(benchmark::State& state) { Run(state, k##member, kList); }            \
    BENCHMARK(BM_##member##List);                                                                  \
    void BM_##member##Strip(benchmark::State& state) { Run(state, k##member, kStrip); }          \
    BENCHMARK(BM_##member##Strip);
ARVN_P2_BENCH(Delta)
ARVN_P2_BENCH(General)
ARVN_P2_BENCH(GeneralKs)
ARVN_P2_BENCH(GeneralFog)
ARVN_P2_BENCH(GeneralMip)
ARVN_P2_BENCH(Fast)
ARVN_P2_BENCH(FastKs)
ARVN_P2_BENCH(FastFog)
ARVN_P2_BENCH(FastMip)
#undef ARVN_P2_BENCH

} // namespace

int main(int argc, char** argv)
{
    return bench::RunWithRatios(
        argc, argv,
        {{"p2-general-vs-delta-list", "BM_GeneralList", "BM_DeltaList", "triangles/s", 1.0},
         {"p2-general-vs-delta-strip", "BM_GeneralStrip", "BM_DeltaStrip", "triangles/s", 0},
         {"p2-fast-vs-general-list", "BM_FastList", "BM_GeneralList", "triangles/s", 1.0},
         {"p2-fast-vs-general-strip", "BM_FastStrip", "BM_GeneralStrip", "triangles/s", 1.0},
         {"p2-fast-ks-vs-general-list", "BM_FastKsList", "BM_GeneralKsList", "triangles/s", 1.0},
         {"p2-fast-ks-vs-general-strip", "BM_FastKsStrip", "BM_GeneralKsStrip", "triangles/s", 1.0},
         {"p2-fast-fog-vs-general-list", "BM_FastFogList", "BM_GeneralFogList", "triangles/s", 1.0},
         {"p2-fast-fog-vs-general-strip", "BM_FastFogStrip", "BM_GeneralFogStrip", "triangles/s", 1.0},
         {"p2-fast-mip-vs-general-list", "BM_FastMipList", "BM_GeneralMipList", "triangles/s", 1.0},
         {"p2-fast-mip-vs-general-strip", "BM_FastMipStrip", "BM_GeneralMipStrip", "triangles/s", 1.0}},
        [](const bench::RatioReporter& r) {
            for (const char* name : {"BM_GeneralStrip", "BM_FastStrip", "BM_FastMipStrip", "BM_DeltaStrip", "BM_GeneralList"})
                std::printf("figure vertex-groups-a-triangle %s %.3f\n", name, r.Rate(name, "groups/triangle"));
        });
}
