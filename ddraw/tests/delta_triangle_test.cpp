// Triangles through the setup unit of the boards with a Delta: the same triangles drawn by the
// host set-up of a twin board give the same pixels; the vertex banks, the fan continuation and
// the per-triangle choices are checked on the register trace the chip received.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ddraw/src/delta_tri.h"
#include "ddraw/src/renderstate.h"
#include "ddraw/tests/d3d_fixture.h"

namespace {

using namespace board;

using States = std::vector<D3DSTATE>;

struct Vertex {
    float x, y, z, rhw;
    uint32_t color, specular;
    float s, t;
};
struct Tri {
    uint16_t a, b, c, flags;
};

const DisplayMode k32{640, 480, kPixel32};
const DisplayMode k1555{640, 480, kPixel16, true};

// A 64x64 target and Z buffer, a context on them, buffers for one instruction's records and
// vertices; culling, dithering and specular off.
struct DeltaMachine : D3DMachine {
    DeltaMachine(const char* profile, bool fifo, Options options = {}, const DisplayMode& mode = k32)
        : D3DMachine(profile, WithFifo(options, fifo), mode), bytes(mode.pixelSize == kPixel32 ? 4 : 2)
    {
        handle = Create();
        exeBuf = d3d->CreateExecuteBuffer(4096);
        tlBuf = d3d->CreateExecuteBuffer(64 * sizeof(D3DTLVERTEX));
        EXPECT_TRUE(handle && exeBuf && tlBuf);
        Set({{D3DRENDERSTATE_CULLMODE, D3DCULL_NONE}, {D3DRENDERSTATE_DITHERENABLE, 0}, {D3DRENDERSTATE_SPECULARENABLE, 0}});
        Clear();
        // The farthest depth in either layout (16 bits, or a local-buffer word holding it twice).
        for (int y = 0; y < 64; ++y)
            std::memset(d.runtime->SurfaceBytes(*zBuffer).data() + y * zBuffer->gbl.lPitch, 0xFF,
                        64 * (zBuffer->gbl.lPitch == 256 ? 4 : 2));
        TheChip().SetTraceEnabled(true);
    }
    static Options WithFifo(Options o, bool fifo)
    {
        if (fifo)
            o.push_back({"Direct3DHAL.NoDMA", "1"});
        return o;
    }
    void Set(const States& states) { ASSERT_EQ(d3d->RenderState(handle, states), DD_OK); }
    RenderContext* Ctx() { return ContextOfHandle(handle); }
    const char* Routine() { return RoutineName(Ctx()->TriangleRoutine); }

    HRESULT Draw(const std::vector<Vertex>& v, const std::vector<Tri>& tris)
    {
        std::vector<D3DTLVERTEX> tl;
        for (const Vertex& x : v)
            tl.push_back({x.x, x.y, x.z, x.rhw, x.color, x.specular, x.s, x.t});
        std::memcpy(d.runtime->SurfaceBytes(*tlBuf).data(), tl.data(), tl.size() * sizeof tl[0]);
        if (!tris.empty())
            std::memcpy(d.runtime->SurfaceBytes(*exeBuf).data(), tris.data(), tris.size() * sizeof tris[0]);
        EXPECT_EQ(d3d->BeginScene(handle), DD_OK);
        const HRESULT r = d3d->RenderPrimitive(handle, {D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), uint16_t(tris.size())},
                                               exeBuf, 0, tlBuf, 0);
        EXPECT_EQ(d3d->EndScene(handle), DD_OK);
        return r;
    }
    // A routine called through its own entry point on the context as the last primitive left it,
    // then the stream sent.
    void Run(Renderer routine, std::vector<Vertex> v, const std::vector<Tri>& tris)
    {
        std::vector<D3DTLVERTEX> tl;
        for (const Vertex& x : v)
            tl.push_back({x.x, x.y, x.z, x.rhw, x.color, x.specular, x.s, x.t});
        const D3DINSTRUCTION in{D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), uint16_t(tris.size())};
        EXPECT_EQ(d3d->BeginScene(handle), DD_OK);
        routine(Ctx(), &in, tl.data(), tris.data());
        EXPECT_EQ(d3d->EndScene(handle), DD_OK);
    }

    // A texture of `pf` (a mip chain of `levels` when above 1) with texel(level, x, y), each
    // level stored through a blit from system memory; selected, with copy blending.
    using Texel = uint32_t (*)(uint32_t level, uint32_t x, uint32_t y);
    uint32_t Texture(const DDPIXELFORMAT& pf, uint32_t size, uint32_t levels, Texel texel,
                     DDRAWI_DDRAWPALETTE_GBL* palette = nullptr, const DDCOLORKEY* key = nullptr)
    {
        std::vector<DDSurface*> chain;
        const uint32_t caps = levels > 1 ? DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX : DDSCAPS_TEXTURE;
        DDSURFACEDESC desc = DDrawMachine::Desc(caps, size, size, pf);
        if (levels > 1) {
            desc.dwFlags |= DDSD_MIPMAPCOUNT;
            desc.dwMipMapCount = levels;
        }
        EXPECT_EQ(d.runtime->CreateSurface(desc, chain), DD_OK);
        EXPECT_EQ(chain.size(), levels);
        const uint32_t bytes = pf.dwRGBBitCount / 8;
        for (uint32_t level = 0; level < chain.size(); ++level) {
            DDSurface* tex = chain[level];
            const uint32_t w = tex->gbl.wWidth, h = tex->gbl.wHeight;
            DDSurface* src = d.Create(DDrawMachine::Desc(DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE, w, h, pf));
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const uint32_t v = texel(level, x, y);
                    std::memcpy(d.runtime->SurfaceBytes(*src).data() + y * src->gbl.lPitch + bytes * x, &v, bytes);
                }
            DDBLTFX fx{};
            fx.dwROP = SRCCOPY;
            EXPECT_EQ(d.runtime->Blt(tex, nullptr, src, nullptr, DDBLT_ROP | DDBLT_WAIT, &fx), DD_OK);
            d.runtime->DestroySurface(src);
        }
        if (chain.empty())
            return 0;
        chain[0]->lcl.lpDDPalette = palette;
        if (key)
            d.runtime->SetColorKey(chain[0], key);
        uint32_t h = 0;
        EXPECT_EQ(d3d->TextureHandle(handle, chain[0], &h), DD_OK);
        Set({{D3DRENDERSTATE_TEXTUREHANDLE, h}, {D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_COPY}});
        levelSurfaces = chain;
        return h;
    }
    uint32_t Texture(uint32_t size, uint32_t levels, Texel texel) { return Texture(k565, size, levels, texel); }
    static constexpr DDPIXELFORMAT k565 = {sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 16, 0xf800, 0x07e0, 0x001f, 0};
    std::vector<DDSurface*> levelSurfaces;

    uint32_t Pixel(int x, int y)
    {
        uint32_t v = 0;
        std::memcpy(&v, d.runtime->SurfaceBytes(*target).data() + y * target->gbl.lPitch + x * bytes, bytes);
        return v;
    }
    std::vector<uint32_t> Pixels()
    {
        std::vector<uint32_t> out;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                out.push_back(Pixel(x, y));
        return out;
    }
    void Clear()
    {
        for (int y = 0; y < 64; ++y)
            std::memset(d.runtime->SurfaceBytes(*target).data() + y * target->gbl.lPitch, 0, 64 * bytes);
    }
    // The tags of the trace, in order, that are one of `tags`.
    std::vector<uint32_t> Tags(std::initializer_list<uint32_t> tags)
    {
        std::vector<uint32_t> out;
        for (const TraceEntry& e : TheChip().Trace())
            if (std::find(tags.begin(), tags.end(), e.tag) != tags.end())
                out.push_back(e.tag);
        return out;
    }
    std::vector<uint32_t> Values(uint32_t tag)
    {
        std::vector<uint32_t> out;
        for (const TraceEntry& e : TheChip().Trace())
            if (e.tag == tag)
                out.push_back(e.value);
        return out;
    }

    uint32_t bytes;
    uint32_t handle = 0;
    DDSurface* exeBuf = nullptr;
    DDSurface* tlBuf = nullptr;
};

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Triangles of both windings, shapes with flat tops and bottoms, colours in every channel and
// the specular's fog byte.
const std::vector<Vertex> kScene = {
    {3.2f, 2.7f, 0.1f, 1, 0xFF20C040, 0x40102030, 0, 0},   {40.6f, 9.1f, 0.5f, 1, 0x80E01080, 0xC0304050, 0, 0},
    {12.4f, 38.8f, 0.9f, 1, 0x10406090, 0xFF000000, 0, 0}, {60.2f, 20.0f, 0.3f, 1, 0xC0FFFFFF, 0x20808080, 0, 0},
    {50.5f, 60.4f, 0.7f, 1, 0xFF102030, 0x80202020, 0, 0}, {20.0f, 60.0f, 0.2f, 1, 0x4090A0B0, 0x00405060, 0, 0},
    {62.0f, 60.0f, 0.6f, 1, 0xFF808080, 0xFF101010, 0, 0},
};
const std::vector<Tri> kSceneTris = {{0, 1, 2, 0}, {1, 3, 4, 0}, {2, 4, 5, 0}, {4, 6, 3, 0}, {5, 2, 0, 0}};

struct StateCase {
    const char* name;
    States states;
    // Stippled alpha: the host takes the pattern from the bottom vertex, the Delta routines from
    // the first, so the twins compare on vertices of one alpha.
    bool oneAlpha = false;
};
const StateCase kUntexturedStates[] = {
    {"flat", {{D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT}}},
    {"flat, depth", {{D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT}, {D3DRENDERSTATE_ZENABLE, 1}}},
    {"gouraud, depth", {{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRENDERSTATE_ZENABLE, 1}}},
    {"gouraud, specular, fog",
     {{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRENDERSTATE_SPECULARENABLE, 1}, {D3DRENDERSTATE_FOGENABLE, 1},
      {D3DRENDERSTATE_FOGCOLOR, 0x00204080}}},
    {"gouraud, alpha blend",
     {{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRENDERSTATE_ALPHABLENDENABLE, 1},
      {D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA}}},
    {"gouraud, stippled alpha",
     {{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRENDERSTATE_ALPHABLENDENABLE, 1}, {D3DRENDERSTATE_STIPPLEDALPHA, 1}},
     true},
};

struct Twins {
    const char* name;
    const char* delta;
    D3DMachine::Options deltaOptions;
    const char* host;
    D3DMachine::Options hostOptions;
};
const Twins kUntexturedTwins[] = {
    {"VOVEZOZI + Delta", "vovezozi-delta", {}, "vovezozi-delta", {{"Direct3DHAL.DisableDelta", "1"}}},
    {"RUZIZ 500TX", "ruziz500tx-delta", {}, "ruziz500tx", {}},
};

// --- the same pixels as the host set-up ---------------------------------------------------------

TEST(DeltaTriangles, UntexturedPixelsMatchTheHostSetUpTwin)
{
    for (const Twins& twins : kUntexturedTwins)
        for (bool fifo : {false, true})
            for (const DisplayMode& mode : {k32, k1555})
                for (const StateCase& sc : kUntexturedStates) {
                    SCOPED_TRACE(std::string(twins.name) + (fifo ? ", FIFO, " : ", DMA, ") +
                                 (mode.pixelSize == kPixel32 ? "32 bpp, " : "16 bpp, ") + sc.name);
                    std::vector<Vertex> scene = kScene;
                    if (sc.oneAlpha)
                        for (Vertex& v : scene)
                            v.color = (v.color & 0xFFFFFF) | 0x70000000;
                    // One board at a time: the machines share the bus.
                    std::vector<uint32_t> a, b;
                    {
                        DeltaMachine delta(twins.delta, fifo, twins.deltaOptions, mode);
                        ASSERT_EQ(delta.Ctx()->UseSetupUnit, 1u);
                        delta.Set(sc.states);
                        EXPECT_EQ(delta.Draw(scene, kSceneTris), DD_OK);
                        EXPECT_EQ(std::string(delta.Routine()).rfind("Delta_Tri_", 0), 0u) << delta.Routine();
                        EXPECT_EQ(delta.TheChip().Errors(), std::vector<std::string>{});
                        EXPECT_EQ(delta.Values(DrawTriangle).size(), kSceneTris.size());
                        a = delta.Pixels();
                    }
                    {
                        DeltaMachine host(twins.host, fifo, twins.hostOptions, mode);
                        ASSERT_EQ(host.Ctx()->UseSetupUnit, 0u);
                        host.Set(sc.states);
                        EXPECT_EQ(host.Draw(scene, kSceneTris), DD_OK);
                        b = host.Pixels();
                    }
                    int differ = 0;
                    for (size_t i = 0; i < a.size(); ++i)
                        if (a[i] != b[i] && differ++ < 4)
                            ADD_FAILURE() << "pixel (" << i % 64 << ", " << i / 64 << ") is 0x" << std::hex << a[i]
                                          << " through the Delta, 0x" << b[i] << " by the host";
                    EXPECT_GT(std::count_if(a.begin(), a.end(), [](uint32_t p) { return p != 0; }), 500);
                }
}

// --- fans, flat runs and culling ------------------------------------------------------------------

// A convex fan round (32, 32), every triangle wound the same way.
const std::vector<Vertex> kFan = {
    {32, 32, 0.5f, 1, 0xFF3060F0, 0, 0, 0}, {60, 10, 0.5f, 1, 0xFFF06030, 0, 0, 0}, {60, 54, 0.5f, 1, 0xFF30F060, 0, 0, 0},
    {10, 60, 0.5f, 1, 0xFF808080, 0, 0, 0}, {4, 8, 0.5f, 1, 0xFFC0C000, 0, 0, 0},
};
const std::vector<Tri> kFanTris = {{0, 1, 2, 0}, {0, 2, 3, 31}, {0, 3, 4, 31}, {0, 4, 1, 31}};

TEST(DeltaTriangles, AFanSendsOneVertexATriangleIntoAlternatingBanksWhileCulling)
{
    constexpr uint32_t X0 = FloatVertexBank0 + 10, X1 = FloatVertexBank1 + 10, X2 = FloatVertexBank2 + 10;
    for (bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "DMA");
        std::vector<uint32_t> culledPixels;
        {
            DeltaMachine culled("ruziz500tx-delta", fifo);
            culled.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRENDERSTATE_CULLMODE, D3DCULL_CCW}});
            culled.TheChip().ClearTrace();
            EXPECT_EQ(culled.Draw(kFan, kFanTris), DD_OK);
            EXPECT_EQ(culled.Tags({X0, X1, X2}), (std::vector<uint32_t>{X0, X1, X2, X1, X2, X1}));
            EXPECT_EQ(culled.Values(X1).back(), Bits(kFan[1].x)) << "the last triangle closes the fan on vertex 1";
            // Colours go with the vertices sent.
            EXPECT_EQ(culled.Tags({FixedVertexBank0 + 5, FixedVertexBank1 + 5, FixedVertexBank2 + 5}).size(), 6u);
            EXPECT_EQ(culled.Values(DrawTriangle).size(), 4u);
            EXPECT_EQ(culled.TheChip().Errors(), std::vector<std::string>{});
            culledPixels = culled.Pixels();
        }
        DeltaMachine plain("ruziz500tx-delta", fifo);
        plain.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}});
        plain.TheChip().ClearTrace();
        EXPECT_EQ(plain.Draw(kFan, kFanTris), DD_OK);
        EXPECT_EQ(plain.Tags({X0, X1, X2}), (std::vector<uint32_t>{X0, X1, X2, X0, X1, X2, X0, X1, X2, X0, X1, X2}));
        EXPECT_EQ(plain.Values(DrawTriangle).size(), 4u);
        EXPECT_EQ(culledPixels, plain.Pixels());
        EXPECT_GT(std::count_if(culledPixels.begin(), culledPixels.end(), [](uint32_t p) { return p != 0; }), 1500);
    }
}

TEST(DeltaTriangles, ACulledTriangleTakesItsFlatRunWithIt)
{
    // Seven small squares' worth of triangles in a row; the first is wound against the cull mode.
    std::vector<Vertex> v;
    std::vector<Tri> tris;
    for (uint16_t i = 0; i < 7; ++i) {
        const float x = 2.0f + 8.0f * i;
        v.push_back({x, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0});
        v.push_back({x + 6, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0});
        v.push_back({x, 20, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0});
        const uint16_t b = uint16_t(3 * i);
        tris.push_back(i == 0 ? Tri{b, uint16_t(b + 2), uint16_t(b + 1), 5} : Tri{b, uint16_t(b + 1), uint16_t(b + 2), 0});
    }
    const float a = (v[1].y - v[2].y) * (v[0].x - v[2].x) - (v[1].x - v[2].x) * (v[0].y - v[2].y);
    const uint32_t keeps = a > 0 ? D3DCULL_CCW : D3DCULL_CW;
    for (bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "DMA");
        DeltaMachine m("vovezozi-delta", fifo);
        m.Set({{D3DRENDERSTATE_CULLMODE, keeps}});
        m.TheChip().ClearTrace();
        EXPECT_EQ(m.Draw(v, tris), DD_OK);
        EXPECT_EQ(m.Values(DrawTriangle).size(), 1u);
        for (int i = 0; i < 7; ++i) {
            const int x = 3 + 8 * i;
            EXPECT_EQ(m.Pixel(x, 12) != 0, i == 6) << "triangle " << i;
        }
        // A run longer than the records left ends with the instruction.
        m.TheChip().ClearTrace();
        EXPECT_EQ(m.Draw(v, {{0, 2, 1, 29}, {3, 4, 5, 0}}), DD_OK);
        EXPECT_EQ(m.Values(DrawTriangle).size(), 0u);
        // Culling off draws every triangle in full.
        m.Set({{D3DRENDERSTATE_CULLMODE, D3DCULL_NONE}});
        m.TheChip().ClearTrace();
        EXPECT_EQ(m.Draw(v, tris), DD_OK);
        EXPECT_EQ(m.Values(DrawTriangle).size(), 7u);
        EXPECT_EQ(m.Values(FloatVertexBank0 + 10).size(), 7u);
    }
}

TEST(DeltaTriangles, OddStripTrianglesGoInFull)
{
    constexpr uint32_t X0 = FloatVertexBank0 + 10, X1 = FloatVertexBank1 + 10, X2 = FloatVertexBank2 + 10;
    DeltaMachine m("ruziz500tx-delta", false);
    m.Set({{D3DRENDERSTATE_CULLMODE, D3DCULL_CCW}});
    m.TheChip().ClearTrace();
    // A strip 1-2-3-4: the second triangle, marked odd, keeps the strip's facing by its order.
    EXPECT_EQ(m.Draw(kFan, {{0, 1, 2, 0}, {0, 2, 3, 30}, {0, 3, 4, 31}}), DD_OK);
    EXPECT_EQ(m.Tags({X0, X1, X2}), (std::vector<uint32_t>{X0, X1, X2, X0, X1, X2, X1}));
    EXPECT_EQ(m.Values(DrawTriangle).size(), 3u);
}

TEST(DeltaTriangles, NoRecordsDrawNothing)
{
    DeltaMachine m("ruzizmx-delta", false);
    m.TheChip().ClearTrace();
    EXPECT_EQ(m.Draw(kFan, {}), DD_OK);
    m.Run(Delta_Tri_XYZ_RGBF, kFan, {});
    EXPECT_EQ(m.Values(DrawTriangle).size(), 0u);
}

// --- colours ----------------------------------------------------------------------------------------

TEST(DeltaTriangles, AdditiveBlendingSendsAlphaZeroAtEveryVertex)
{
    DeltaMachine m("vovezozi-delta", false);
    m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRENDERSTATE_ALPHABLENDENABLE, 1},
           {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE}, {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE}});
    m.TheChip().ClearTrace();
    EXPECT_EQ(m.Draw(kScene, kSceneTris), DD_OK);
    ASSERT_EQ(m.Ctx()->BlendSpecial, 1u);
    const std::vector<uint32_t> alphas = m.Tags({FixedVertexBank0 + 8, FixedVertexBank1 + 8, FixedVertexBank2 + 8});
    EXPECT_EQ(alphas.size(), 3 * kSceneTris.size());
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t a : m.Values(FixedVertexBank0 + 16 * k + 8))
            EXPECT_EQ(a, 0u);
    // Flat: the constant colour's alpha byte is cleared.
    m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT}});
    m.TheChip().ClearTrace();
    EXPECT_EQ(m.Draw(kScene, {{0, 1, 2, 0}}), DD_OK);
    EXPECT_EQ(m.Values(ConstantColour), std::vector<uint32_t>{0x0040C020u});
}

TEST(DeltaTriangles, MonoFlatFillsWithTheBluesTopFiveBitsInEveryField)
{
    DeltaMachine m("ruziz500tx-delta", false, {}, k1555);
    EXPECT_EQ(m.Draw(kFan, {}), DD_OK); // the state reaches the chip
    m.TheChip().ClearTrace();
    std::vector<Vertex> v = kFan;
    v[0].color = 0xFF1234B7; // blue 10110111: top five bits 10110
    m.Run(Delta_Tri_XY_16BIT_MONO_FLAT, v, {{0, 1, 2, 0}});
    const uint32_t grey = 0x16 << 10 | 0x16 << 5 | 0x16;
    EXPECT_EQ(m.Values(BlockFillColour), std::vector<uint32_t>{grey * 0x10001});
    EXPECT_EQ(m.Values(ShadingControl).size(), 2u) << "off during the call, back after";
    EXPECT_EQ(m.Pixel(50, 30) & 0x7FFF, grey);
}

TEST(DeltaTriangles, SpecularIntensityGoesToBankOffsetThree)
{
    DeltaMachine m("vovezozi-delta", false);
    m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRENDERSTATE_SPECULARENABLE, 1}});
    EXPECT_EQ(m.Draw(kFan, {}), DD_OK);
    ASSERT_NE(m.Ctx()->RenderFlags & kRenderSpecular, 0u);
    m.TheChip().ClearTrace();
    std::vector<Vertex> v = kScene;
    m.Run(Delta_Tri_XYZ_STQ_RGBFS, v, {{0, 1, 2, 0}});
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t s = v[k].specular;
        const float ks = (0.299f * float(s >> 16 & 255) + 0.587f * float(s >> 8 & 255) + 0.114f * float(s & 255)) / 255.0f;
        EXPECT_EQ(m.Values(FloatVertexBank0 + 16 * k + 3), std::vector<uint32_t>{Bits(ks)}) << "vertex " << k;
        // No brightening: the colour goes as it is.
        EXPECT_EQ(m.Values(FixedVertexBank0 + 16 * k + 6), std::vector<uint32_t>{(v[k].color >> 8 & 255) << 22});
    }
    EXPECT_EQ(m.Values(DrawTriangle).size(), 1u);
}

// --- textures --------------------------------------------------------------------------------------

// A texel that differs from its neighbours in every component.
uint32_t Checker(uint32_t, uint32_t x, uint32_t y) { return uint16_t((x * 37 + y * 101 + 7) * 2654435761u >> 7); }

// The 5:6:5 texel as a 32-bit target shows it under copy blending.
uint32_t Widened(uint32_t v) { return uint32_t(v >> 11 & 31) << 19 | uint32_t(v >> 5 & 63) << 10 | uint32_t(v & 31) << 3; }

// A 16 x 16 texture magnified over the target as two triangles.
const std::vector<Vertex> kTexturedQuad = {
    {0, 0, 0.5f, 1, 0xFFFFFFFF, 0xFF000000, 0, 0},
    {64, 0, 0.5f, 1, 0xFFFFFFFF, 0xFF000000, 1, 0},
    {64, 64, 0.5f, 1, 0xFFFFFFFF, 0xFF000000, 1, 1},
    {0, 64, 0.5f, 1, 0xFFFFFFFF, 0xFF000000, 0, 1},
};
const std::vector<Tri> kQuadTris = {{0, 1, 2, 0}, {0, 2, 3, 0}};

TEST(DeltaTexturedTriangles, TexelsMatchTheHostSetUpTwinWithinATexelStep)
{
    struct Case {
        const char* name;
        States states;
        const char* routine;
    } cases[] = {
        {"copy", {}, "Delta_Tri_XYZ_STQ_RGBF"},
        {"modulated, specular", {{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE}, {D3DRENDERSTATE_SPECULARENABLE, 1}},
         "Delta_Tri_XYZ_STQ_RGB_FogSpecular"},
        {"modulated, fog", {{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE}, {D3DRENDERSTATE_FOGENABLE, 1},
          {D3DRENDERSTATE_FOGCOLOR, 0x00806040}}, "Delta_Tri_XYZ_STQ_RGBF"},
    };
    // Colours and specular colours that differ at every corner; fog falls off across the quad.
    std::vector<Vertex> quad = kTexturedQuad;
    const uint32_t colours[] = {0xFFFFFFFF, 0xFF80C0FF, 0xFFFF8040, 0xFF60FF60};
    const uint32_t speculars[] = {0xFF000000, 0x80404040, 0x20FF8000, 0xC0202020};
    for (size_t i = 0; i < quad.size(); ++i)
        quad[i].color = colours[i], quad[i].specular = speculars[i];
    for (const Case& c : cases)
    for (bool fifo : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (fifo ? ", FIFO" : ", DMA"));
        std::vector<uint32_t> a, b;
        for (bool delta : {true, false}) {
            DeltaMachine m("vovezozi-delta", fifo, delta ? D3DMachine::Options{} : D3DMachine::Options{{"Direct3DHAL.DisableDelta", "1"}});
            m.Texture(16, 1, Checker);
            m.Set(c.states);
            EXPECT_EQ(m.Draw(c.states.empty() ? kTexturedQuad : quad, kQuadTris), DD_OK);
            EXPECT_EQ(m.TheChip().Errors(), std::vector<std::string>{});
            if (delta) {
                EXPECT_STREQ(m.Routine(), c.routine);
            }
            (delta ? a : b) = m.Pixels();
        }
        // Every pixel shows its texel or, where the two set-ups round differently, a neighbour's.
        int exact = 0, bad = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint32_t got = a[size_t(y * 64 + x)] & 0xFFFFFF;
                exact += got == (b[size_t(y * 64 + x)] & 0xFFFFFF);
                bool near = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int X = std::clamp(x + dx, 0, 63), Y = std::clamp(y + dy, 0, 63);
                        near |= got == (b[size_t(Y * 64 + X)] & 0xFFFFFF);
                    }
                if (!near && bad++ < 4)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is 0x" << std::hex << got;
            }
        EXPECT_GT(exact, 64 * 64 * 9 / 10);
        if (c.states.empty()) {
            EXPECT_EQ(a[size_t(5 * 64 + 5)] & 0xFFFFFF, Widened(Checker(0, 1, 1)));
        }
    }
}

TEST(DeltaTexturedTriangles, AVovezoziGetsCoordinatesScaledToItsTextureAndA500TxRawOnes)
{
    struct Case {
        const char* profile;
        float scale;
    } cases[] = {{"vovezozi-delta", 64.0f / 2048}, {"ruziz500tx-delta", 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        DeltaMachine m(c.profile, false);
        m.Texture(64, 1, Checker);
        m.Set({{D3DRENDERSTATE_TEXTUREPERSPECTIVE, 0}});
        EXPECT_EQ(m.Draw(kFan, {}), DD_OK);
        m.TheChip().ClearTrace();
        std::vector<Vertex> v = kTexturedQuad;
        v[1].s = 0.75f, v[2].s = 0.75f, v[2].t = 0.5f;
        EXPECT_EQ(m.Draw(v, {{0, 1, 2, 0}}), DD_OK);
        EXPECT_EQ(m.Values(FloatVertexBank1 + 0), std::vector<uint32_t>{Bits(0.75f * c.scale)});
        EXPECT_EQ(m.Values(FloatVertexBank2 + 1), std::vector<uint32_t>{Bits(0.5f * c.scale)});
        EXPECT_EQ(m.Values(FloatVertexBank0 + 2), std::vector<uint32_t>{Bits(1.0f)});
        // Pixel (40, 10) samples texel row 0.5 x 11 and, by where its span starts, a column of
        // 0.75 x 39 to 0.75 x 42: whole texels, unscaled by the chip's own factor.
        bool texel = false;
        for (uint32_t u = 29; u <= 31; ++u)
            texel |= (m.Pixel(40, 10) & 0xFFFFFF) == Widened(Checker(0, u, 5));
        EXPECT_TRUE(texel) << std::hex << m.Pixel(40, 10);
        EXPECT_EQ(m.TheChip().Errors(), std::vector<std::string>{});
    }
}

// --- mip levels ----------------------------------------------------------------------------------------

const uint16_t kLevelColours[] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0xFFE0, 0x07FF, 0xF81F};
uint32_t LevelColour(uint32_t level, uint32_t, uint32_t) { return kLevelColours[level]; }

TEST(DeltaMipTriangles, TheLevelFollowsTheTexelAreaAgainstTheScreenArea)
{
    // A 16-pixel right triangle over `span` texture widths of a 64 x 64 chain of seven levels.
    struct Case {
        float span;
        uint32_t level;
    } cases[] = {{0.25f, 0}, {0.5f, 1}, {1.0f, 2}, {2.0f, 3}, {16.0f, 6}, {31.0f, 6}};
    for (uint32_t cull : {uint32_t(D3DCULL_NONE), uint32_t(D3DCULL_CCW), uint32_t(D3DCULL_CW)})
        for (const Case& c : cases) {
            SCOPED_TRACE("span " + std::to_string(c.span) + ", cull mode " + std::to_string(cull));
            DeltaMachine m("vovezozi-delta", false);
            m.Texture(64, 7, LevelColour);
            m.Set({{D3DRENDERSTATE_CULLMODE, cull}});
            // Wound so that each cull mode keeps it.
            const std::vector<Vertex> v = {
                {0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
                {16, 0, 0.5f, 1, 0xFFFFFFFF, 0, c.span, 0},
                {0, 16, 0.5f, 1, 0xFFFFFFFF, 0, 0, c.span},
            };
            const Tri tri = cull == D3DCULL_CW ? Tri{0, 2, 1, 0} : Tri{0, 1, 2, 0};
            EXPECT_EQ(m.Draw(v, {tri}), DD_OK);
            EXPECT_STREQ(m.Routine(), "Delta_MipPMTri_XYZ_STQ_RGBF");
            EXPECT_EQ(m.Pixel(4, 4) & 0xFFFFFF, Widened(kLevelColours[c.level]));
            EXPECT_EQ(m.TheChip().Errors(), std::vector<std::string>{});
        }
}

TEST(DeltaMipTriangles, AFanContinuationTakesTheLevelOfItsOwnArea)
{
    DeltaMachine m("vovezozi-delta", false);
    m.Texture(64, 7, LevelColour);
    const std::vector<Vertex> v = {
        {0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},         {16, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0.25f, 0},
        {16, 16, 0.5f, 1, 0xFFFFFFFF, 0, 0.25f, 0.25f}, {0, 16, 0.5f, 1, 0xFFFFFFFF, 0, 0, 1.0f},
    };
    const float a = (v[1].y - v[2].y) * (v[0].x - v[2].x) - (v[1].x - v[2].x) * (v[0].y - v[2].y);
    m.Set({{D3DRENDERSTATE_CULLMODE, a > 0 ? D3DCULL_CCW : D3DCULL_CW}});
    m.TheChip().ClearTrace();
    EXPECT_EQ(m.Draw(v, {{0, 1, 2, 0}, {0, 2, 3, 31}}), DD_OK);
    EXPECT_EQ(m.Values(FloatVertexBank1 + 10).size(), 2u) << "the second triangle went as a continuation";
    EXPECT_EQ(m.Values(FloatVertexBank0 + 10).size(), 1u);
    EXPECT_EQ(m.Pixel(12, 4) & 0xFFFFFF, Widened(kLevelColours[0]));
    EXPECT_EQ(m.Pixel(4, 12) & 0xFFFFFF, Widened(kLevelColours[1]));
    // The level's base, sizes and layout went with each change.
    EXPECT_EQ(m.Values(TexelBase).back(), m.Ctx()->Texture->Levels[1].TexelOffset);
    EXPECT_EQ(m.TheChip().Register(TexelReadControl) >> 9 & 15, 5u);
}

// --- the RUZIZ texture unit behind a Delta --------------------------------------------------------------

uint32_t Pattern(uint32_t, uint32_t x, uint32_t y) { return (x * 37 + y * 101 + 7) * 2654435761u ^ (x << 9 | y << 3); }
uint32_t Widen565(uint32_t v) { return Widened(v & 0xFFFF); }
uint32_t Widen1555(uint32_t v) { return (v >> 10 & 31) << 19 | (v >> 5 & 31) << 11 | (v & 31) << 3; }
uint32_t Widen4444(uint32_t v) { return (v >> 8 & 15) << 20 | (v >> 4 & 15) << 12 | (v & 15) << 4; }
uint32_t Widen8888(uint32_t v) { return v & 0xFFFFFF; }

// A 16 x 16 window of texels magnified four times over the target; pixels whose texel the
// rounding at a texel's edge could decide are left out. Returns how many differ.
int CompareMagnified(DeltaMachine& m, const std::function<std::optional<uint32_t>(uint32_t u, uint32_t v)>& want)
{
    int bad = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            if (x % 4 >= 2 || (y + 1) % 4 == 0)
                continue;
            const uint32_t u = uint32_t(x / 4), v = uint32_t((y + 1) / 4);
            const std::optional<uint32_t> w = want(u, v);
            const uint32_t got = m.Pixel(x, y) & 0xFFFFFF;
            if (got != (w ? *w : 0u) && bad++ < 4)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") of texel (" << u << ", " << v << ") is 0x" << std::hex << got
                              << ", expected 0x" << (w ? *w : 0u);
        }
    return bad;
}

std::vector<Vertex> Window(uint32_t size, uint32_t color = 0xFFFFFFFF)
{
    std::vector<Vertex> v = kTexturedQuad;
    for (Vertex& x : v) {
        x.s *= 16.0f / float(size), x.t *= 16.0f / float(size);
        x.color = color;
    }
    return v;
}

TEST(DeltaRuzizTextures, FormatsFromPatchedAndLinearTexturesDrawTheirTexels)
{
    const DDPIXELFORMAT k1555 = DDrawMachine::Rgb(16, 0x7c00, 0x03e0, 0x001f, 0x8000);
    const DDPIXELFORMAT k4444 = DDrawMachine::Rgb(16, 0x0f00, 0x00f0, 0x000f, 0xf000);
    const DDPIXELFORMAT k8888 = DDrawMachine::Rgb(32, 0xff0000, 0xff00, 0xff, 0xff000000);
    struct Case {
        const char* name;
        const char* profile;
        const char* patchMode; // "1" patched, "2" linear
        DDPIXELFORMAT pf;
        uint32_t (*widen)(uint32_t);
        uint32_t log2Bpp;
    } cases[] = {
        {"500TX 565 linear", "ruziz500tx-delta", "2", DeltaMachine::k565, Widen565, 4},
        {"500TX 1555 patched", "ruziz500tx-delta", "1", k1555, Widen1555, 4},
        {"MX 4444 patched", "ruzizmx-delta", "1", k4444, Widen4444, 4},
        {"MX 8888 linear", "ruzizmx-delta", "2", k8888, Widen8888, 5},
    };
    for (const Case& c : cases)
        for (bool fifo : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fifo ? ", FIFO" : ", DMA"));
            DeltaMachine m(c.profile, fifo, {{"Direct3DHAL.PatchMode", c.patchMode}});
            m.Texture(c.pf, 64, 1, Pattern);
            const bool patched = SurfaceDataOf(&m.levelSurfaces[0]->lcl)->Flags & kSurfDownloadedPatched;
            EXPECT_EQ(patched, c.patchMode[0] == '1');
            EXPECT_EQ(m.Draw(Window(64), kQuadTris), DD_OK);
            EXPECT_STREQ(m.Routine(), "Delta_Tri_XYZ_STQ_RGBF");
            EXPECT_EQ(m.TheChip().Register(TextureReadControlTX) >> 9 & 7, c.log2Bpp);
            const uint32_t mask = c.pf.dwRGBBitCount == 32 ? ~0u : 0xFFFFu;
            EXPECT_EQ(CompareMagnified(m, [&](uint32_t u, uint32_t v) { return c.widen(Pattern(0, u, v) & mask); }), 0);
            EXPECT_EQ(m.TheChip().Errors(), std::vector<std::string>{});
        }
}

TEST(DeltaRuzizTextures, DecalOnA500TxTakesTheTexelWhateverTheColour)
{
    DeltaMachine m("ruziz500tx-delta", false);
    m.Texture(64, 1, Checker);
    m.Set({{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECAL}});
    EXPECT_EQ(m.Draw(Window(64, 0xFF404040), kQuadTris), DD_OK);
    EXPECT_EQ(CompareMagnified(m, [](uint32_t u, uint32_t v) { return Widened(Checker(0, u, v)); }), 0);
    // Modulation darkens the same texels.
    m.Set({{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE}});
    EXPECT_EQ(m.Draw(Window(64, 0xFF404040), kQuadTris), DD_OK);
    EXPECT_NE(m.Pixel(4, 4) & 0xFFFFFF, Widened(Checker(0, 1, 1)));
}

TEST(DeltaRuzizTextures, MxPalettesKeysAndMipBases)
{
    PALETTEENTRY entries[256];
    for (uint32_t i = 0; i < 256; ++i)
        entries[i] = {uint8_t(i * 53 + 9), uint8_t(i * 101 + 77), uint8_t(i * 29 + 200), 0};
    DDRAWI_DDRAWPALETTE_GBL palette{entries};
    const DDPIXELFORMAT kIndex8 = {32, DDPF_PALETTEINDEXED8 | DDPF_RGB, 0, 8, 0, 0, 0, 0};
    for (bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "DMA");
        {
            DeltaMachine m("ruzizmx-delta", fifo);
            m.Texture(kIndex8, 32, 1, [](uint32_t, uint32_t x, uint32_t y) { return (x * 7 + y * 13) & 255; }, &palette);
            EXPECT_EQ(m.Draw(Window(32), kQuadTris), DD_OK);
            EXPECT_NE(SurfaceDataOf(&m.levelSurfaces[0]->lcl)->LutAddress, 0u) << "the palette went through the stream";
            EXPECT_EQ(CompareMagnified(m, [&](uint32_t u, uint32_t v) {
                          const PALETTEENTRY& e = entries[(u * 7 + v * 13) & 255];
                          return uint32_t(e.peRed) << 16 | uint32_t(e.peGreen) << 8 | e.peBlue;
                      }),
                      0);
        }
        {
            // Magenta texels are keyed out: the target shows through.
            DeltaMachine m("ruzizmx-delta", fifo);
            const DDCOLORKEY key{0xF81F, 0xF81F};
            m.Texture(DeltaMachine::k565, 32, 1, [](uint32_t, uint32_t x, uint32_t y) { return (x + y) & 1 ? 0xF81Fu : 0x07E0u | x; },
                      nullptr, &key);
            EXPECT_EQ(m.Draw(Window(32), kQuadTris), DD_OK);
            EXPECT_NE(m.Ctx()->RenderFlags & kRenderKeyAlpha, 0u);
            EXPECT_EQ(CompareMagnified(m, [](uint32_t u, uint32_t v) {
                          return (u + v) & 1 ? std::nullopt : std::optional<uint32_t>(Widened(0x07E0u | u));
                      }),
                      0);
        }
        {
            // Every level has its base; the unit samples the top one.
            DeltaMachine m("ruzizmx-delta", fifo);
            m.Texture(64, 7, LevelColour);
            EXPECT_EQ(m.Draw(Window(64), kQuadTris), DD_OK);
            const uint32_t lb = m.d.m.Data().LocalBufferBase;
            for (uint32_t i = 0; i < 7; ++i)
                EXPECT_EQ(m.Values(TextureBaseTX + i).back(), (m.levelSurfaces[i]->gbl.fpVidMem - lb) / 4 * 32) << "level " << i;
            EXPECT_EQ(m.Pixel(5, 5) & 0xFFFFFF, Widened(kLevelColours[0]));
        }
    }
}

} // namespace
