// Textures as an application uses them: a texture surface filled by a blit from system memory,
// registered with the device for a handle, selected by TEXTUREHANDLE and drawn by the host
// set-up of a VOVEZOZI; the texels drawn are compared with the source image sampled at the
// coordinates the vertices give. Also the handles and records, the four texture entries and
// their failures, the colour-key expansion and the RUZIZ registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ddraw/src/renderstate.h"
#include "ddraw/src/textures.h"
#include "ddraw/tests/d3d_fixture.h"
#include "platform/win32/heap.h"

namespace {

using namespace board;

const DDPIXELFORMAT k565 = DDrawMachine::Rgb(16, 0xf800, 0x07e0, 0x001f);
const DDPIXELFORMAT k1555 = DDrawMachine::Rgb(16, 0x7c00, 0x03e0, 0x001f, 0x8000);
const DDPIXELFORMAT k4444 = DDrawMachine::Rgb(16, 0x0f00, 0x00f0, 0x000f, 0xf000);
const DDPIXELFORMAT k8888 = DDrawMachine::Rgb(32, 0xff0000, 0xff00, 0xff, 0xff000000);
const DDPIXELFORMAT kIndex4 = {32, DDPF_PALETTEINDEXED4 | DDPF_RGB, 0, 4, 0, 0, 0, 0};
const DDPIXELFORMAT kIndex8 = {32, DDPF_PALETTEINDEXED8 | DDPF_RGB, 0, 8, 0, 0, 0, 0};
const DDPIXELFORMAT kYuy2 = DDrawMachine::FourCC(FOURCC_YUY2);

using States = std::vector<D3DSTATE>;

// A colour as the target holds it: 0xAARRGGBB.
struct Rgba {
    int r, g, b, a;
};
uint32_t Word(Rgba c) { return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b); }
Rgba FromWord(uint32_t w) { return {int(w >> 16 & 255), int(w >> 8 & 255), int(w & 255), int(w >> 24)}; }

// A texel of the source image in its format, and what the chip widens it to.
struct Format {
    const char* name;
    DDPIXELFORMAT pf;
    uint32_t bytes;
    std::function<Rgba(uint32_t raw)> widen;
};
Rgba Widen565(uint32_t v) { return {int(v >> 11 & 31) << 3, int(v >> 5 & 63) << 2, int(v & 31) << 3, 255}; }
Rgba Widen1555(uint32_t v) { return {int(v >> 10 & 31) << 3, int(v >> 5 & 31) << 3, int(v & 31) << 3, v & 0x8000 ? 255 : 0}; }
Rgba Widen4444(uint32_t v) { return {int(v >> 8 & 15) << 4, int(v >> 4 & 15) << 4, int(v & 15) << 4, int(v >> 12 & 15) << 4}; }
const Format kF565{"565", k565, 2, Widen565};
const Format kF1555{"1555", k1555, 2, Widen1555};
const Format kF4444{"4444", k4444, 2, Widen4444};
const Format kF8888{"8888", k8888, 4, FromWord};

// A texel value that differs from its neighbours in every component.
uint32_t Pattern(uint32_t x, uint32_t y, uint32_t bytes)
{
    const uint32_t v = (x * 37 + y * 101 + 7) * 2654435761u ^ (x << 9 | y << 3);
    return bytes == 4 ? v : v & ((1u << (8 * bytes)) - 1);
}

struct Vertex {
    float x, y, z, rhw;
    uint32_t color, specular;
    float s, t;
};

// A 64x64 32-bit target and a context on it, buffers for instructions, and textures made the
// way an application makes them.
struct TextureMachine : D3DMachine {
    explicit TextureMachine(const char* profile = "vovezozi", const char* patchMode = "2", bool fifo = false)
        : D3DMachine(profile, MachineOptions(patchMode, fifo), {640, 480, kPixel32})
    {
        handle = Create();
        exeBuf = d3d->CreateExecuteBuffer(4096);
        tlBuf = d3d->CreateExecuteBuffer(64 * sizeof(D3DTLVERTEX));
        EXPECT_TRUE(handle && exeBuf && tlBuf);
        Set({{D3DRENDERSTATE_CULLMODE, D3DCULL_NONE},
             {D3DRENDERSTATE_DITHERENABLE, 0},
             {D3DRENDERSTATE_SPECULARENABLE, 0},
             {D3DRENDERSTATE_ZENABLE, 0},
             {D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_COPY}});
        Clear(0);
    }
    static Options MachineOptions(const char* patchMode, bool fifo)
    {
        Options o{{"Direct3DHAL.PatchMode", patchMode}};
        if (fifo)
            o.push_back({"Direct3DHAL.NoDMA", "1"});
        return o;
    }
    void Set(const States& states) { ASSERT_EQ(d3d->RenderState(handle, states), DD_OK); }
    RenderContext* Ctx() { return ContextOfHandle(handle); }

    // A texture of `w` x `h` texels of `pf` (caps added to DDSCAPS_TEXTURE), filled through a
    // blit from a system-memory surface holding `texel(x, y)`.
    DDSurface* MakeTexture(const DDPIXELFORMAT& pf, uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& texel,
                           uint32_t caps = 0)
    {
        DDSurface* tex = d.Create(DDrawMachine::Desc(DDSCAPS_TEXTURE | caps, w, h, pf));
        EXPECT_NE(tex, nullptr);
        if (tex)
            Fill(tex, pf, texel);
        return tex;
    }
    void Fill(DDSurface* tex, const DDPIXELFORMAT& pf, const std::function<uint32_t(uint32_t, uint32_t)>& texel)
    {
        const uint32_t w = tex->gbl.wWidth, h = tex->gbl.wHeight;
        DDSurface* src = d.Create(DDrawMachine::Desc(DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE, w, h, pf));
        ASSERT_NE(src, nullptr);
        const uint32_t bits = pf.dwRGBBitCount ? pf.dwRGBBitCount : 16;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t bit = (y * uint32_t(src->gbl.lPitch)) * 8 + x * bits;
                uint8_t* p = d.runtime->SurfaceBytes(*src).data() + bit / 8;
                const uint32_t v = texel(x, y);
                if (bits == 4)
                    *p = uint8_t(bit % 8 ? (*p & 0x0F) | (v << 4) : (*p & 0xF0) | (v & 0x0F));
                else
                    std::memcpy(p, &v, bits / 8);
            }
        DDBLTFX fx{};
        fx.dwROP = SRCCOPY;
        EXPECT_EQ(d.runtime->Blt(tex, nullptr, src, nullptr, DDBLT_ROP | DDBLT_WAIT, &fx), DD_OK);
        d.runtime->DestroySurface(src);
    }
    uint32_t Handle(DDSurface* tex)
    {
        uint32_t h = 0;
        EXPECT_EQ(d3d->TextureHandle(handle, tex, &h), DD_OK);
        return h;
    }
    void Select(uint32_t textureHandle) { Set({{D3DRENDERSTATE_TEXTUREHANDLE, textureHandle}}); }

    // Triangles over `v`, three indices each, in a scene.
    HRESULT Draw(const std::vector<Vertex>& v, const std::vector<uint16_t>& tris)
    {
        std::vector<D3DTLVERTEX> tl;
        for (const Vertex& x : v)
            tl.push_back({x.x, x.y, x.z, x.rhw, x.color, x.specular, x.s, x.t});
        std::memcpy(d.runtime->SurfaceBytes(*tlBuf).data(), tl.data(), tl.size() * sizeof tl[0]);
        std::vector<uint16_t> records;
        for (size_t i = 0; i + 2 < tris.size(); i += 3)
            records.insert(records.end(), {tris[i], tris[i + 1], tris[i + 2], 0});
        std::memcpy(d.runtime->SurfaceBytes(*exeBuf).data(), records.data(), records.size() * 2);
        EXPECT_EQ(d3d->BeginScene(handle), DD_OK);
        const HRESULT r =
            d3d->RenderPrimitive(handle, {D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), uint16_t(tris.size() / 3)}, exeBuf, 0, tlBuf, 0);
        EXPECT_EQ(d3d->EndScene(handle), DD_OK);
        return r;
    }
    // The axis-aligned square (x0, y0)-(x1, y1) as two triangles, S and T from the corners.
    HRESULT DrawQuad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                     uint32_t color = 0xFFFFFFFF, uint32_t specular = 0xFF000000)
    {
        return Draw({{x0, y0, 0.5f, 1, color, specular, s0, t0},
                     {x1, y0, 0.5f, 1, color, specular, s1, t0},
                     {x1, y1, 0.5f, 1, color, specular, s1, t1},
                     {x0, y1, 0.5f, 1, color, specular, s0, t1}},
                    {0, 1, 2, 0, 2, 3});
    }

    uint32_t Pixel(int x, int y)
    {
        uint32_t v = 0;
        std::memcpy(&v, d.runtime->SurfaceBytes(*target).data() + y * target->gbl.lPitch + x * 4, 4);
        return v;
    }
    void Clear(uint32_t v)
    {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                std::memcpy(d.runtime->SurfaceBytes(*target).data() + y * target->gbl.lPitch + x * 4, &v, 4);
    }
    std::vector<std::string> ChipErrors() { return TheChip().Errors(); }

    uint32_t handle = 0;
    DDSurface* exeBuf = nullptr;
    DDSurface* tlBuf = nullptr;
};

// --- the texels drawn ------------------------------------------------------------------------------------

constexpr uint32_t kMarker = 0x00123456; // the target before drawing

// Which texel pixel (x, y) samples when a 16 x 16 window of texels from (u0, v0) covers the
// target four times magnified: rows sample at y + 1 (the walk starts on the line above the bottom
// vertex) and a span samples up to two pixels right of its pixel, by the side its triangle's
// main edge lies on. Pixels where that choice or the rounding at a texel's edge could matter
// are not compared: the others must show their texel exactly.
bool Sampled(int x, int y, int u0, int v0, int size, int* u, int* v)
{
    if (x % 4 >= 2 || (y + 1) % 4 == 0)
        return false;
    *u = (u0 + x / 4) % size;
    *v = (v0 + (y + 1) / 4) % size;
    return true;
}

// Draws every 16 x 16 window of a size x size texture magnified over the target and compares the
// pixels with `texel(u, v)` (nullopt: the texel is left out and the pixel keeps the marker).
int DrawAndCompare(TextureMachine& m, uint32_t size, const std::function<std::optional<Rgba>(int u, int v)>& texel,
                   int tolerance = 0)
{
    int bad = 0;
    for (uint32_t v0 = 0; v0 < size; v0 += 16)
        for (uint32_t u0 = 0; u0 < size; u0 += 16) {
            m.Clear(kMarker);
            const float n = float(size);
            EXPECT_EQ(m.DrawQuad(0, 0, 64, 64, u0 / n, v0 / n, (u0 + 16) / n, (v0 + 16) / n), DD_OK);
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    int u = 0, v = 0;
                    if (!Sampled(x, y, int(u0), int(v0), int(size), &u, &v))
                        continue;
                    const std::optional<Rgba> want = texel(u, v);
                    const Rgba got = FromWord(m.Pixel(x, y));
                    const bool ok = want ? std::abs(want->r - got.r) <= tolerance && std::abs(want->g - got.g) <= tolerance &&
                                               std::abs(want->b - got.b) <= tolerance
                                         : (m.Pixel(x, y) & 0xFFFFFF) == kMarker;
                    if (!ok && bad++ < 4)
                        ADD_FAILURE() << "pixel (" << x << "," << y << ") of texel (" << u << "," << v << ") is 0x" << std::hex
                                      << m.Pixel(x, y) << ", expected 0x" << (want ? Word(*want) : kMarker);
                }
        }
    return bad;
}

struct PaletteHolder {
    PALETTEENTRY entries[256];
    DDRAWI_DDRAWPALETTE_GBL gbl{entries};
    PaletteHolder()
    {
        for (uint32_t i = 0; i < 256; ++i)
            entries[i] = {uint8_t(i * 53 + 9), uint8_t(i * 101 + 77), uint8_t(i * 29 + 200), 0};
    }
    Rgba Colour(uint32_t i) const { return {entries[i].peRed, entries[i].peGreen, entries[i].peBlue, 255}; }
};

struct DrawCase {
    const char* name;
    const char* profile;
    const char* patchMode; // "1" patched, "2" linear
    const Format* format;
};

// Copy mode: every pixel is its texel, read through the texture unit from the layout its
// download left.
TEST(TextureUnit, TexelsReadInTheLayoutOfTheirDownload)
{
    const DrawCase cases[] = {
        {"565 linear", "vovezozi", "2", &kF565},        {"565 patched", "vovezozi", "1", &kF565},
        {"1555 patched", "vovezozi", "1", &kF1555},     {"4444 linear", "vovezozi", "2", &kF4444},
        {"8888 patched", "vovezozi", "1", &kF8888},     {"8888 linear", "vovezozi", "2", &kF8888},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextureMachine m(c.profile, c.patchMode);
        const uint32_t bytes = c.format->bytes;
        DDSurface* tex = m.MakeTexture(c.format->pf, 64, 64, [&](uint32_t x, uint32_t y) { return Pattern(x, y, bytes); });
        ASSERT_NE(tex, nullptr);
        EXPECT_EQ((SurfaceDataOf(&tex->lcl)->Flags & kSurfDownloadedPatched) != 0, c.patchMode[0] == '1');
        m.Select(m.Handle(tex));
        EXPECT_EQ(DrawAndCompare(m, 64, [&](int u, int v) { return std::optional(c.format->widen(Pattern(u, v, bytes))); }), 0);
        EXPECT_EQ((m.TheChip().Register(TexelLayout) >> 17) & 1, c.patchMode[0] == '1' ? 1u : 0u);
        EXPECT_TRUE(m.ChipErrors().empty()) << m.ChipErrors().front();
    }
}

TEST(TextureUnit, FourBitIndicesLookUpTheTexturesPalette)
{
    for (const char* mode : {"2", "1"}) {
        SCOPED_TRACE(mode[0] == '1' ? "patched" : "linear");
        TextureMachine m("vovezozi", mode);
        PaletteHolder palette;
        auto index = [](uint32_t x, uint32_t y) { return (x * 3 + y * 7 + x / 8) & 15; };
        DDSurface* tex = m.MakeTexture(kIndex4, 64, 64, index);
        ASSERT_NE(tex, nullptr);
        tex->lcl.lpDDPalette = &palette.gbl;
        m.Select(m.Handle(tex));
        EXPECT_EQ(DrawAndCompare(m, 64, [&](int u, int v) { return std::optional(palette.Colour(index(u, v))); }), 0);
        EXPECT_EQ(m.TheChip().Register(TexelLutEnable), 1u);
        EXPECT_TRUE(m.ChipErrors().empty()) << m.ChipErrors().front();
    }
}

TEST(TextureUnit, ColourKeyedTexelsAreLeftOut)
{
    TextureMachine m;
    // Every third texel pure red, the key; others never red.
    auto texel = [](uint32_t x, uint32_t y) { return (x + y) % 3 == 0 ? 0xF800u : Pattern(x, y, 2) & 0x07FF; };
    DDSurface* tex = m.MakeTexture(k565, 64, 64, texel);
    ASSERT_NE(tex, nullptr);
    const DDCOLORKEY key{0xF800, 0xF800};
    m.d.runtime->SetColorKey(tex, &key);
    m.Select(m.Handle(tex));
    EXPECT_EQ(DrawAndCompare(m, 64,
                             [&](int u, int v) {
                                 const uint32_t t = texel(uint32_t(u), uint32_t(v));
                                 return t == 0xF800 ? std::nullopt : std::optional(Widen565(t));
                             }),
              0);
    EXPECT_EQ(m.TheChip().Register(KeyColourLow), 0x000000F8u);
    EXPECT_EQ(m.TheChip().Register(KeyColourHigh), 0xFF0707FFu);
    // Without the key the same texels are drawn.
    m.d.runtime->SetColorKey(tex, nullptr);
    m.Select(0);
    m.Select(m.Handle(tex));
    EXPECT_EQ(DrawAndCompare(m, 64, [&](int u, int v) { return std::optional(Widen565(texel(uint32_t(u), uint32_t(v)))); }), 0);
}

// BT.601 studio range, as the texture unit converts a Y U Y V pair.
Rgba Yuv(int y, int u, int v)
{
    const int c = y - 16, d = u - 128, e = v - 128;
    auto clamp = [](int x) { return std::clamp(x, 0, 255); };
    return {clamp((298 * c + 409 * e + 128) >> 8), clamp((298 * c - 100 * d - 208 * e + 128) >> 8), clamp((298 * c + 516 * d + 128) >> 8),
            255};
}

TEST(TextureUnit, Yuy2TexelsAreConvertedPairByPair)
{
    TextureMachine m;
    DDSurface* tex = m.d.Create(DDrawMachine::Desc(DDSCAPS_TEXTURE, 64, 64, kYuy2));
    ASSERT_NE(tex, nullptr);
    // Written in place: Y0 U Y1 V, one pair a word.
    auto byte = [](uint32_t x, uint32_t y, uint32_t k) { return uint8_t(Pattern(x / 2 * 4 + k, y, 4) % 200 + 30); };
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; x += 2)
            for (uint32_t k = 0; k < 4; ++k)
                m.d.runtime->SurfaceBytes(*tex)[y * uint32_t(tex->gbl.lPitch) + x * 2 + k] = byte(x, y, k);
    m.Select(m.Handle(tex));
    EXPECT_EQ(DrawAndCompare(m, 64,
                             [&](int u, int v) {
                                 const uint32_t x = uint32_t(u), y = uint32_t(v);
                                 return std::optional(Yuv(byte(x, y, (x & 1) * 2), byte(x, y, 1), byte(x, y, 3)));
                             }),
              0);
    EXPECT_EQ(m.TheChip().Register(ChromaTestControl) & 1, 1u);
}

} // namespace
