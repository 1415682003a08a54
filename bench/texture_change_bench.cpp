// The cost of a texture change: triangles per second through RenderState32 and RenderPrimitive
// when every triangle selects another of eight textures, beside the same triangles with one
// texture selected throughout (its TEXTUREHANDLE record sent all the same), for each family's
// routine: VOVEZOZI (host set-up, the triangles drawn), RUZIZ 500TX and RUZIZ MX (without a setup
// unit: the texture unit programmed, the triangle routine the empty one). DMA mode, the chip
// model taking each transfer without decoding it, so the driver's own work is timed.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/d3d_rig.h"
#include "bench/ratio.h"
#include "ddraw/src/renderstate.h"

using namespace board;

namespace {

constexpr uint32_t kTextures = 8;

struct ChangeRig : D3DRig {
    explicit ChangeRig(const char* profile) : D3DRig(profile, false, true)
    {
        if (!ctx)
            return;
        DDSURFACEDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
        desc.dwWidth = desc.dwHeight = 64;
        desc.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 16, 0xF800, 0x07E0, 0x001F, 0};
        D3DSTATE states[kTextures];
        for (uint32_t i = 0; i < kTextures; ++i) {
            std::vector<DDSurface*> out;
            uint32_t h = 0;
            if (ddraw->CreateSurface(desc, out) != DD_OK || d3d->TextureHandle(handle, out[0], &h) != DD_OK) {
                ctx = nullptr;
                return;
            }
            states[i] = {D3DRENDERSTATE_TEXTUREHANDLE, h};
        }
        stateBuf = d3d->CreateExecuteBuffer(sizeof states);
        exeBuf = d3d->CreateExecuteBuffer(64);
        tlBuf = d3d->CreateExecuteBuffer(3 * sizeof(D3DTLVERTEX));
        if (!stateBuf || !exeBuf || !tlBuf) {
            ctx = nullptr;
            return;
        }
        std::memcpy(ddraw->SurfaceBytes(*stateBuf).data(), states, sizeof states);
        const uint16_t record[4] = {0, 1, 2, 0};
        std::memcpy(ddraw->SurfaceBytes(*exeBuf).data(), record, sizeof record);
        const D3DTLVERTEX v[3] = {{4, 40, 0.5f, 1, 0xFFFFFFFF, 0xFF000000, 0.1f, 0.9f},
                                  {30, 34, 0.5f, 1, 0xFFFFFFFF, 0xFF000000, 0.9f, 0.8f},
                                  {12, 20, 0.5f, 1, 0xFFFFFFFF, 0xFF000000, 0.3f, 0.1f}};
        std::memcpy(ddraw->SurfaceBytes(*tlBuf).data(), v, sizeof v);
        d3d->RenderState(handle, std::vector<D3DSTATE>{{D3DRENDERSTATE_CULLMODE, D3DCULL_NONE}});
    }
    // Texture `which` selected, then one triangle, as the runtime hands an execute buffer over.
    bool Triangle(uint32_t which)
    {
        D3DHAL_RENDERSTATEDATA state{handle, which * uint32_t(sizeof(D3DSTATE)), 1, &stateBuf->lcl, DDERR_GENERIC};
        RenderState32(&state);
        D3DHAL_RENDERPRIMITIVEDATA prim{};
        prim.dwhContext = handle;
        prim.lpExeBuf = &exeBuf->lcl;
        prim.lpTLBuf = &tlBuf->lcl;
        prim.diInstruction = {D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), 1};
        prim.ddrval = DDERR_GENERIC;
        RenderPrimitive(&prim);
        return state.ddrval == DD_OK && prim.ddrval == DD_OK;
    }

    DDSurface* stateBuf = nullptr;
    DDSurface* exeBuf = nullptr;
    DDSurface* tlBuf = nullptr;
};

void Triangles(benchmark::State& state, const char* profile, bool change)
{
    ChangeRig rig(profile);
    if (!rig.ctx) {
        state.SkipWithError("no context with textures");
        return;
    }
    uint32_t i = 0;
    for (auto _ : state) {
        if (!rig.Triangle(change ? i++ % kTextures : 0)) {
            state.SkipWithError("a call failed");
            return;
        }
    }
    state.counters["triangles/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_VovezoziOneTexture(benchmark::State& s) { Triangles(s, "vovezozi", false); }
void BM_VovezoziChangeEach(benchmark::State& s) { Triangles(s, "vovezozi", true); }
void BM_TXOneTexture(benchmark::State& s) { Triangles(s, "ruziz500tx", false); }
void BM_TXChangeEach(benchmark::State& s) { Triangles(s, "ruziz500tx", true); }
void BM_MXOneTexture(benchmark::State& s) { Triangles(s, "ruzizmx", false); }
void BM_MXChangeEach(benchmark::State& s) { Triangles(s, "ruzizmx", true); }
BENCHMARK(BM_VovezoziOneTexture);
BENCHMARK(BM_VovezoziChangeEach);
BENCHMARK(BM_TXOneTexture);
BENCHMARK(BM_TXChangeEach);
BENCHMARK(BM_MXOneTexture);
BENCHMARK(BM_MXChangeEach);

} // namespace

int main(int argc, char** argv)
{
    return bench::RunWithRatios(argc, argv,
                                {{"texture-change-vovezozi", "BM_VovezoziChangeEach", "BM_VovezoziOneTexture", "triangles/s", 0.2},
                                 {"texture-change-500tx", "BM_TXChangeEach", "BM_TXOneTexture", "triangles/s", 0.2},
                                 {"texture-change-mx", "BM_MXChangeEach", "BM_MXOneTexture", "triangles/s", 0.2}});
}
