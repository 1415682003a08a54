// A board with a 64x64 target and Z buffer and a Direct3D context on them, for the triangle
// routines of the boards with a setup unit: vertices and records into execute buffers, drawn
// through RenderPrimitive or a routine called directly; textures, pixels and the trace.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ddraw/src/renderstate.h"
#include "ddraw/tests/d3d_fixture.h"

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
struct SetupUnitMachine : D3DMachine {
    SetupUnitMachine(const char* profile, bool fifo, Options options = {}, const DisplayMode& mode = k32)
        : D3DMachine(profile, WithFifo(options, fifo), mode), bytes(BytesOf(mode.pixelSize))
    {
        handle = Create();
        exeBuf = d3d->CreateExecuteBuffer(4096);
        tlBuf = d3d->CreateExecuteBuffer(64 * sizeof(D3DTLVERTEX));
        EXPECT_TRUE(handle && exeBuf && tlBuf);
        Set({{D3DRENDERSTATE_CULLMODE, D3DCULL_NONE}, {D3DRENDERSTATE_DITHERENABLE, 0}, {D3DRENDERSTATE_SPECULARENABLE, 0}});
        Clear();
        TheChip().SetTraceEnabled(true);
    }
    static uint32_t BytesOf(uint32_t pixelSize)
    {
        return pixelSize == kPixel32 ? 4 : pixelSize == kPixel24 ? 3 : pixelSize == kPixel8 ? 1 : 2;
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
    // Black pixels, and the farthest depth in either layout (16 bits, or a local-buffer word
    // holding it twice).
    void Clear()
    {
        for (int y = 0; y < 64; ++y) {
            std::memset(d.runtime->SurfaceBytes(*target).data() + y * target->gbl.lPitch, 0, 64 * bytes);
            std::memset(d.runtime->SurfaceBytes(*zBuffer).data() + y * zBuffer->gbl.lPitch, 0xFF,
                        64 * (zBuffer->gbl.lPitch == 256 ? 4 : 2));
        }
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

inline uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// A texel that differs from its neighbours in every component.
inline uint32_t Checker(uint32_t, uint32_t x, uint32_t y) { return uint16_t((x * 37 + y * 101 + 7) * 2654435761u >> 7); }

// The 5:6:5 texel as a 32-bit target shows it under copy blending.
inline uint32_t Widened(uint32_t v) { return uint32_t(v >> 11 & 31) << 19 | uint32_t(v >> 5 & 63) << 10 | uint32_t(v & 31) << 3; }

// A 16 x 16 texture magnified over the target as two triangles.
const std::vector<Vertex> kTexturedQuad = {
    {0, 0, 0.5f, 1, 0xFFFFFFFF, 0xFF000000, 0, 0},
    {64, 0, 0.5f, 1, 0xFFFFFFFF, 0xFF000000, 1, 0},
    {64, 64, 0.5f, 1, 0xFFFFFFFF, 0xFF000000, 1, 1},
    {0, 64, 0.5f, 1, 0xFFFFFFFF, 0xFF000000, 0, 1},
};
const std::vector<Tri> kQuadTris = {{0, 1, 2, 0}, {0, 2, 3, 0}};

// A 16 x 16 window of texels magnified four times over the target; pixels whose texel the
// rounding at a texel's edge could decide are left out. Returns how many differ.
inline int CompareMagnified(SetupUnitMachine& m, const std::function<std::optional<uint32_t>(uint32_t u, uint32_t v)>& want)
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

inline std::vector<Vertex> Window(uint32_t size, uint32_t color = 0xFFFFFFFF)
{
    std::vector<Vertex> v = kTexturedQuad;
    for (Vertex& x : v) {
        x.s *= 16.0f / float(size), x.t *= 16.0f / float(size);
        x.color = color;
    }
    return v;
}

// A mip chain whose every level is one colour of its own.
const uint16_t kLevelColours[] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0xFFE0, 0x07FF, 0xF81F};
inline uint32_t LevelColour(uint32_t level, uint32_t, uint32_t) { return kLevelColours[level]; }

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
    // Stippled alpha: the host takes the pattern from the bottom vertex, the setup-unit routines
    // from the first, so the twins compare on vertices of one alpha.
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

// A convex fan round (32, 32), every triangle wound the same way.
const std::vector<Vertex> kFan = {
    {32, 32, 0.5f, 1, 0xFF3060F0, 0, 0, 0}, {60, 10, 0.5f, 1, 0xFFF06030, 0, 0, 0}, {60, 54, 0.5f, 1, 0xFF30F060, 0, 0, 0},
    {10, 60, 0.5f, 1, 0xFF808080, 0, 0, 0}, {4, 8, 0.5f, 1, 0xFFC0C000, 0, 0, 0},
};
const std::vector<Tri> kFanTris = {{0, 1, 2, 0}, {0, 2, 3, 31}, {0, 3, 4, 31}, {0, 4, 1, 31}};

// Pixels that differ in the bits of `mask`; the first few are reported (a through the setup
// unit, b by the host).
inline int DifferingPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, uint32_t mask)
{
    int differ = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if ((a[i] & mask) != (b[i] & mask) && differ++ < 4)
            ADD_FAILURE() << "pixel (" << i % 64 << ", " << i / 64 << ") is 0x" << std::hex << a[i]
                          << " through the setup unit, 0x" << b[i] << " by the host";
    return differ;
}

// Colours of a 32-bit target whose red, green and blue each lie within `tolerance`.
inline bool Close(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 255) - int(b >> shift & 255)) > tolerance)
            return false;
    return true;
}

// Every pixel of a shows the colour of its own pixel in b or, where the two set-ups round
// differently, of a neighbour's, each channel within `tolerance` (a failure for each that does
// not). Returns how many are exact.
inline int WithinATexelStep(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance = 0)
{
    int exact = 0, bad = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t got = a[size_t(y * 64 + x)] & 0xFFFFFF;
            exact += got == (b[size_t(y * 64 + x)] & 0xFFFFFF);
            bool near = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int X = std::clamp(x + dx, 0, 63), Y = std::clamp(y + dy, 0, 63);
                    near |= Close(got, b[size_t(Y * 64 + X)], tolerance);
                }
            if (!near && bad++ < 4)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is 0x" << std::hex << got;
        }
    return exact;
}

// A 16-pixel right triangle over `span` texture widths of a 64 x 64 chain of seven levels, wound
// so that each cull mode keeps it, drawn by `routine` on `states`: the level's colour shows, one
// level for each factor of four of texel area against screen area, whatever the cull mode.
inline void ExpectTheLevelToFollowTheArea(const char* profile, const char* routine, const States& states)
{
    struct Case {
        float span;
        uint32_t level;
    } cases[] = {{0.25f, 0}, {0.5f, 1}, {1.0f, 2}, {2.0f, 3}, {16.0f, 6}, {31.0f, 6}};
    for (uint32_t cull : {uint32_t(D3DCULL_NONE), uint32_t(D3DCULL_CCW), uint32_t(D3DCULL_CW)})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(routine) + ", span " + std::to_string(c.span) + ", cull mode " + std::to_string(cull));
            SetupUnitMachine m(profile, false);
            m.Texture(64, 7, LevelColour);
            m.Set(states);
            m.Set({{D3DRENDERSTATE_CULLMODE, cull}});
            const std::vector<Vertex> v = {
                {0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
                {16, 0, 0.5f, 1, 0xFFFFFFFF, 0, c.span, 0},
                {0, 16, 0.5f, 1, 0xFFFFFFFF, 0, 0, c.span},
            };
            const Tri tri = cull == D3DCULL_CW ? Tri{0, 2, 1, 0} : Tri{0, 1, 2, 0};
            EXPECT_EQ(m.Draw(v, {tri}), DD_OK);
            EXPECT_STREQ(m.Routine(), routine);
            EXPECT_EQ(m.Pixel(4, 4) & 0xFFFFFF, Widened(kLevelColours[c.level]));
            EXPECT_EQ(m.TheChip().Errors(), std::vector<std::string>{});
        }
}
