// Textures as an application uses them: a texture surface filled by a blit from system memory,
// registered with the device for a handle, selected by TEXTUREHANDLE and drawn by the host
// set-up of a VOVEZOZI; the texels drawn are compared with the source image sampled at the
// coordinates the vertices give. Also the handles and records, the four texture entries and
// their failures, the colour-key expansion and the RUZIZ registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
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

// Tests the driver's texture support by building textures the way an application does, then
// reading back the drawn pixels, the driver's records and the chip's registers. TextureMachine
// owns a context, an execute buffer and a vertex buffer. MakeTexture fills a system-memory surface
// and blits it into a texture, Handle registers it, Select puts its handle in the TEXTUREHANDLE
// state, and Draw or DrawQuad copy vertices and triangle records into the buffers and render them
// in their own scene. Expected pixels come from host functions: Sampled and CheckPixels predict
// where each pixel samples, while Widen565, Yuv, Brightened and Fogged model the conversions.
// Other tests call the texture entries directly and inspect the handle hash, level records, key
// bounds and register values.
const DDPIXELFORMAT k565 = DDrawMachine::Rgb(16, 0xf800, 0x07e0, 0x001f);
// Alpha is in the top bit, which Widen1555 turns into 0 or 255.
const DDPIXELFORMAT k1555 = DDrawMachine::Rgb(16, 0x7c00, 0x03e0, 0x001f, 0x8000);
const DDPIXELFORMAT k4444 = DDrawMachine::Rgb(16, 0x0f00, 0x00f0, 0x000f, 0xf000);
const DDPIXELFORMAT k8888 = DDrawMachine::Rgb(32, 0xff0000, 0xff00, 0xff, 0xff000000);
// Palettised formats give their index width in the bit-count field, so Fill reads 4 here and packs
// two texels into each byte.
const DDPIXELFORMAT kIndex4 = {32, DDPF_PALETTEINDEXED4 | DDPF_RGB, 0, 4, 0, 0, 0, 0};
const DDPIXELFORMAT kIndex8 = {32, DDPF_PALETTEINDEXED8 | DDPF_RGB, 0, 8, 0, 0, 0, 0};
// The YUY2 test writes this texture's bytes itself instead of going through Fill.
const DDPIXELFORMAT kYuy2 = DDrawMachine::FourCC(FOURCC_YUY2);

using States = std::vector<D3DSTATE>;

// A colour as the target holds it: 0xAARRGGBB.
struct Rgba {
    int r, g, b, a;
};
// Example: {0x12, 0x34, 0x56, 0xFF} gives 0xFF123456. FromWord is the inverse and returns the
// fields in r, g, b, a order.
uint32_t Word(Rgba c) { return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b); }
Rgba FromWord(uint32_t w) { return {int(w >> 16 & 255), int(w >> 8 & 255), int(w & 255), int(w >> 24)}; }

// A texel of the source image in its format, and what the chip widens it to.
struct Format {
    const char* name;
    DDPIXELFORMAT pf;
    // Bytes per texel. This also picks Pattern's mask.
    uint32_t bytes;
    // Maps a raw texel to the 8-bit components the chip is expected to draw.
    std::function<Rgba(uint32_t raw)> widen;
};
// Each field moves to the top of its byte without bit replication: full red 31 gives 248 (0xF8),
// and full green 63 gives 252.
Rgba Widen565(uint32_t v) { return {int(v >> 11 & 31) << 3, int(v >> 5 & 63) << 2, int(v & 31) << 3, 255}; }
// The single alpha bit chooses between fully transparent and opaque.
Rgba Widen1555(uint32_t v) { return {int(v >> 10 & 31) << 3, int(v >> 5 & 31) << 3, int(v & 31) << 3, v & 0x8000 ? 255 : 0}; }
Rgba Widen4444(uint32_t v) { return {int(v >> 8 & 15) << 4, int(v >> 4 & 15) << 4, int(v & 15) << 4, int(v >> 12 & 15) << 4}; }
const Format kF565{"565", k565, 2, Widen565};
const Format kF1555{"1555", k1555, 2, Widen1555};
const Format kF4444{"4444", k4444, 2, Widen4444};
// 8888 texels are already 0xAARRGGBB words, so the inverse of Word is all the widening they need.
const Format kF8888{"8888", k8888, 4, FromWord};

// A texel value that differs from its neighbours in every component.
uint32_t Pattern(uint32_t x, uint32_t y, uint32_t bytes)
{
    // The multiply scatters the coordinates across all bits, and the XOR mixes x and y in again,
    // so neighbouring texels rarely share a field.
    const uint32_t v = (x * 37 + y * 101 + 7) * 2654435761u ^ (x << 9 | y << 3);
    // A 4-byte texel keeps all 32 bits, which also avoids shifting 1u by 32. Two bytes keep the
    // low 16.
    return bytes == 4 ? v : v & ((1u << (8 * bytes)) - 1);
}

// Vertex fields appear in the order Draw copies them into a D3DTLVERTEX. rhw is one over w and
// drives perspective.
struct Vertex {
    float x, y, z, rhw;
    uint32_t color, specular;
    float s, t;
};

// A 64x64 32-bit target and a context on it, buffers for instructions, and textures made the
// way an application makes them.
struct TextureMachine : D3DMachine {
    // Builds the device on a 640x480 32-bit target, of which the tests use only the top-left 64 x
    // 64. The default profile and linear downloads are used unless a test names others.
    explicit TextureMachine(const char* profile = "vovezozi", const char* patchMode = "2", bool fifo = false)
        : D3DMachine(profile, MachineOptions(patchMode, fifo), {640, 480, kPixel32})
    {
        // Create returns the new context handle, or 0 on failure; the check below catches that
        // together with the buffers.
        handle = Create();
        // At 8 bytes per triangle record, 4096 bytes allow 512 triangles per Draw.
        exeBuf = d3d->CreateExecuteBuffer(4096);
        // Room for 64 vertices, so callers of Draw pass at most that many.
        tlBuf = d3d->CreateExecuteBuffer(64 * sizeof(D3DTLVERTEX));
        EXPECT_TRUE(handle && exeBuf && tlBuf);
        // These states keep drawn colours exact: no culling, so either winding draws; no
        // dithering, specular or Z; and copy blending, so a pixel is its texel.
        Set({{D3DRENDERSTATE_CULLMODE, D3DCULL_NONE},
             {D3DRENDERSTATE_DITHERENABLE, 0},
             {D3DRENDERSTATE_SPECULARENABLE, 0},
             {D3DRENDERSTATE_ZENABLE, 0},
             {D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_COPY}});
        Clear(0);
    }
    static Options MachineOptions(const char* patchMode, bool fifo)
    {
        // PatchMode "1" makes downloads patched and "2" makes them linear, as DrawCase notes.
        Options o{{"Direct3DHAL.PatchMode", patchMode}};
        // With fifo the NoDMA option is added. Without it the option is left out entirely.
        if (fifo)
            o.push_back({"Direct3DHAL.NoDMA", "1"});
        return o;
    }
    // An ASSERT in a void helper returns only from the helper, so a failed state change is
    // reported but the calling test goes on.
    void Set(const States& states) { ASSERT_EQ(d3d->RenderState(handle, states), DD_OK); }
    RenderContext* Ctx() { return ContextOfHandle(handle); }

    // A texture of `w` x `h` texels of `pf` (caps added to DDSCAPS_TEXTURE), filled through a
    // blit from a system-memory surface holding `texel(x, y)`.
    DDSurface* MakeTexture(const DDPIXELFORMAT& pf, uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& texel,
                           uint32_t caps = 0)
    {
        // The caps are ORed onto DDSCAPS_TEXTURE, so a caller can add flags but can never drop the
        // texture cap.
        DDSurface* tex = d.Create(DDrawMachine::Desc(DDSCAPS_TEXTURE | caps, w, h, pf));
        EXPECT_NE(tex, nullptr);
        // On failure the null is recorded by the EXPECT and still returned, so callers check it
        // again.
        if (tex)
            Fill(tex, pf, texel);
        return tex;
    }
    void Fill(DDSurface* tex, const DDPIXELFORMAT& pf, const std::function<uint32_t(uint32_t, uint32_t)>& texel)
    {
        // The staging surface matches the texture's size and format, so the blit is a plain copy.
        const uint32_t w = tex->gbl.wWidth, h = tex->gbl.wHeight;
        DDSurface* src = d.Create(DDrawMachine::Desc(DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE, w, h, pf));
        ASSERT_NE(src, nullptr);
        // A bit count of zero falls back to 16 bits per texel.
        const uint32_t bits = pf.dwRGBBitCount ? pf.dwRGBBitCount : 16;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // Offsets are counted in bits so 4-bit texels work. For x = 3 the offset is row
                // start + 12: byte 1, with the nibble starting at bit 4.
                const uint32_t bit = (y * uint32_t(src->gbl.lPitch)) * 8 + x * bits;
                uint8_t* p = d.runtime->SurfaceBytes(*src).data() + bit / 8;
                const uint32_t v = texel(x, y);
                // Odd texels go in the high nibble and even ones in the low nibble, keeping the
                // other half of the byte. Index bits above 15 are lost.
                if (bits == 4)
                    *p = uint8_t(bit % 8 ? (*p & 0x0F) | (v << 4) : (*p & 0xF0) | (v & 0x0F));
                else
                    std::memcpy(p, &v, bits / 8);
            }
        DDBLTFX fx{};
        fx.dwROP = SRCCOPY;
        // After this blit the texture carries the download flag that
        // TexelsReadInTheLayoutOfTheirDownload checks, whether linear or patched.
        EXPECT_EQ(d.runtime->Blt(tex, nullptr, src, nullptr, DDBLT_ROP | DDBLT_WAIT, &fx), DD_OK);
        // The staging surface is destroyed at once, and only the texture keeps the texels.
        d.runtime->DestroySurface(src);
    }
    // Registers the texture with this context. A failure leaves 0, and selecting 0 means no
    // texture.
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
        // Vertices go to the front of tlBuf in the given order, and triangle indices refer to
        // these positions.
        std::vector<D3DTLVERTEX> tl;
        for (const Vertex& x : v)
            tl.push_back({x.x, x.y, x.z, x.rhw, x.color, x.specular, x.s, x.t});
        std::memcpy(d.runtime->SurfaceBytes(*tlBuf).data(), tl.data(), tl.size() * sizeof tl[0]);
        std::vector<uint16_t> records;
        // Each record is three 16-bit indices and a zero flags word, 8 bytes, matching
        // sizeof(D3DTRIANGLE). One or two trailing indices are dropped.
        for (size_t i = 0; i + 2 < tris.size(); i += 3)
            records.insert(records.end(), {tris[i], tris[i + 1], tris[i + 2], 0});
        std::memcpy(d.runtime->SurfaceBytes(*exeBuf).data(), records.data(), records.size() * 2);
        // Begin and end bracket every call, so each Draw is its own scene even when the primitive
        // fails.
        EXPECT_EQ(d3d->BeginScene(handle), DD_OK);
        const HRESULT r =
            d3d->RenderPrimitive(handle, {D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), uint16_t(tris.size() / 3)}, exeBuf, 0, tlBuf, 0);
        EXPECT_EQ(d3d->EndScene(handle), DD_OK);
        // The primitive's own result is returned for tests that expect a refusal. The scene calls
        // are only EXPECTed.
        return r;
    }
    // The axis-aligned square (x0, y0)-(x1, y1) as two triangles, S and T from the corners.
    HRESULT DrawQuad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                     uint32_t color = 0xFFFFFFFF, uint32_t specular = 0xFF000000)
    {
        // Corners run (x0,y0), (x1,y0), (x1,y1), (x0,y1), split along the 0-2 diagonal. z 0.5 and
        // rhw 1 keep the quad flat. The specular's top byte is the D3D vertex fog factor, so 0xFF
        // leaves it unfogged.
        return Draw({{x0, y0, 0.5f, 1, color, specular, s0, t0},
                     {x1, y0, 0.5f, 1, color, specular, s1, t0},
                     {x1, y1, 0.5f, 1, color, specular, s1, t1},
                     {x0, y1, 0.5f, 1, color, specular, s0, t1}},
                    {0, 1, 2, 0, 2, 3});
    }

    uint32_t Pixel(int x, int y)
    {
        uint32_t v = 0;
        // Reads 32 bits at row y by the target's pitch. x and y must stay within the target.
        std::memcpy(&v, d.runtime->SurfaceBytes(*target).data() + y * target->gbl.lPitch + x * 4, 4);
        return v;
    }
    void Clear(uint32_t v)
    {
        // Only the 64 x 64 corner the tests draw into is written.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                std::memcpy(d.runtime->SurfaceBytes(*target).data() + y * target->gbl.lPitch + x * 4, &v, 4);
    }
    // Errors the chip has recorded. Tests stream front() only when this turns out non-empty.
    std::vector<std::string> ChipErrors() { return TheChip().Errors(); }
    // Writes of `tag` the chip received since its trace was cleared.
    uint32_t Writes(uint32_t tag)
    {
        uint32_t n = 0;
        // Counts entries in the chip's trace. PalettesLoadOnceAndSmallOnesGoToTheLutEntries clears
        // and enables the trace before relying on it.
        for (const TraceEntry& e : TheChip().Trace())
            n += e.tag == tag;
        return n;
    }

    // The context handle from Create, passed to every device call.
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
    // A span may sample up to two pixels to the right, so only x % 4 of 0 or 1 stays inside texel
    // x / 4. For example, x = 5 samples 5 to 7 (texel 1), while x = 6 could reach 8 (texel 2).
    // Rows sample at y + 1, and (y + 1) % 4 == 0 lands on a texel's top edge. So y = 3 is skipped,
    // and y = 2 samples 3, in texel row 0.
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
    // Windows step 16 texels in each direction, so a 64 x 64 texture takes 16 draws.
    for (uint32_t v0 = 0; v0 < size; v0 += 16)
        for (uint32_t u0 = 0; u0 < size; u0 += 16) {
            m.Clear(kMarker);
            const float n = float(size);
            // S and T run from u0 / size to (u0 + 16) / size, putting 16 texels across 64 pixels,
            // four pixels per texel.
            EXPECT_EQ(m.DrawQuad(0, 0, 64, 64, u0 / n, v0 / n, (u0 + 16) / n, (v0 + 16) / n), DD_OK);
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    int u = 0, v = 0;
                    if (!Sampled(x, y, int(u0), int(v0), int(size), &u, &v))
                        continue;
                    const std::optional<Rgba> want = texel(u, v);
                    const Rgba got = FromWord(m.Pixel(x, y));
                    // Only red, green and blue are compared. A left-out texel must still show the
                    // marker in its low 24 bits, meaning nothing was written there.
                    const bool ok = want ? std::abs(want->r - got.r) <= tolerance && std::abs(want->g - got.g) <= tolerance &&
                                               std::abs(want->b - got.b) <= tolerance
                                         : (m.Pixel(x, y) & 0xFFFFFF) == kMarker;
                    // Every mismatch is counted, but only the first four are reported.
                    if (!ok && bad++ < 4)
                        ADD_FAILURE() << "pixel (" << x << "," << y << ") of texel (" << u << "," << v << ") is 0x" << std::hex
                                      << m.Pixel(x, y) << ", expected 0x" << (want ? Word(*want) : kMarker);
                }
        }
    // Zero means every compared pixel matched across all windows.
    return bad;
}

struct PaletteHolder {
    PALETTEENTRY entries[256];
    // gbl points at entries, so the holder must outlive any surface whose lpDDPalette refers to
    // it. Members are built in declaration order, so the array comes first.
    DDRAWI_DDRAWPALETTE_GBL gbl{entries};
    PaletteHolder()
    {
        for (uint32_t i = 0; i < 256; ++i)
            entries[i] = {uint8_t(i * 53 + 9), uint8_t(i * 101 + 77), uint8_t(i * 29 + 200), 0};
    }
    // Returned as opaque; the entry's flags byte is not part of the colour.
    Rgba Colour(uint32_t i) const { return {entries[i].peRed, entries[i].peGreen, entries[i].peBlue, 255}; }
};

struct DrawCase {
    const char* name;
    const char* profile;
    const char* patchMode; // "1" patched, "2" linear
    // Supplies both the pixel format and the widening used for the expected colours.
    const Format* format;
};

// Copy mode: every pixel is its texel, read through the texture unit from the layout its
// download left.
TEST(TextureUnit, TexelsReadInTheLayoutOfTheirDownload)
{
    // Linear and patched downloads are both covered for 565 and 8888. 1555 is tested patched only,
    // and 4444 linear only.
    const DrawCase cases[] = {
        {"565 linear", "vovezozi", "2", &kF565},        {"565 patched", "vovezozi", "1", &kF565},
        {"1555 patched", "vovezozi", "1", &kF1555},     {"4444 linear", "vovezozi", "2", &kF4444},
        {"8888 patched", "vovezozi", "1", &kF8888},     {"8888 linear", "vovezozi", "2", &kF8888},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextureMachine m(c.profile, c.patchMode);
        const uint32_t bytes = c.format->bytes;
        // Pattern is masked to the format's width, so texels differ from their neighbours in every
        // field.
        DDSurface* tex = m.MakeTexture(c.format->pf, 64, 64, [&](uint32_t x, uint32_t y) { return Pattern(x, y, bytes); });
        ASSERT_NE(tex, nullptr);
        // For a 64 x 64 texture the download flag follows PatchMode alone.
        EXPECT_EQ((SurfaceDataOf(&tex->lcl)->Flags & kSurfDownloadedPatched) != 0, c.patchMode[0] == '1');
        m.Select(m.Handle(tex));
        EXPECT_EQ(DrawAndCompare(m, 64, [&](int u, int v) { return std::optional(c.format->widen(Pattern(u, v, bytes))); }), 0);
        // Bit 17 of TexelLayout tells the texture unit which layout to read, and it must match the
        // download.
        EXPECT_EQ((m.TheChip().Register(TexelLayout) >> 17) & 1, c.patchMode[0] == '1' ? 1u : 0u);
        EXPECT_TRUE(m.ChipErrors().empty()) << m.ChipErrors().front();
    }
}

TEST(TextureUnit, FourBitIndicesLookUpTheTexturesPalette)
{
    // Linear first, then patched, each on a fresh machine.
    for (const char* mode : {"2", "1"}) {
        SCOPED_TRACE(mode[0] == '1' ? "patched" : "linear");
        TextureMachine m("vovezozi", mode);
        PaletteHolder palette;
        // Masked to 15, so every value is a valid 4-bit index.
        auto index = [](uint32_t x, uint32_t y) { return (x * 3 + y * 7 + x / 8) & 15; };
        DDSurface* tex = m.MakeTexture(kIndex4, 64, 64, index);
        ASSERT_NE(tex, nullptr);
        // The palette is attached before Handle, so the texture has it when registered and
        // selected.
        tex->lcl.lpDDPalette = &palette.gbl;
        m.Select(m.Handle(tex));
        EXPECT_EQ(DrawAndCompare(m, 64, [&](int u, int v) { return std::optional(palette.Colour(index(u, v))); }), 0);
        // 4-bit indices go through the texel lookup table, which this register enables.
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
    // Low and high are both 0xF800, so the key is a single colour.
    const DDCOLORKEY key{0xF800, 0xF800};
    m.d.runtime->SetColorKey(tex, &key);
    m.Select(m.Handle(tex));
    EXPECT_EQ(DrawAndCompare(m, 64,
                             [&](int u, int v) {
                                 const uint32_t t = texel(uint32_t(u), uint32_t(v));
                                 // Keyed texels are expected to leave the marker untouched.
                                 return t == 0xF800 ? std::nullopt : std::optional(Widen565(t));
                             }),
              0);
    // The bounds are in the chip's order, with red in the low byte: the key's red of 31 widens to
    // 0xF8.
    EXPECT_EQ(m.TheChip().Register(KeyColourLow), 0x000000F8u);
    EXPECT_EQ(m.TheChip().Register(KeyColourHigh), 0xFF0707FFu);
    // Without the key the same texels are drawn.
    m.d.runtime->SetColorKey(tex, nullptr);
    // Passing through 0 makes the next selection a change of handle, not a repeat of the same one.
    m.Select(0);
    m.Select(m.Handle(tex));
    EXPECT_EQ(DrawAndCompare(m, 64, [&](int u, int v) { return std::optional(Widen565(texel(uint32_t(u), uint32_t(v)))); }), 0);
}

// BT.601 studio range, as the texture unit converts a Y U Y V pair.
Rgba Yuv(int y, int u, int v)
{
    // Example: Y 235 with U and V at 128 gives (298 x 219 + 128) >> 8 = 255 in every channel,
    // which is white. Y 16 gives 0.
    const int c = y - 16, d = u - 128, e = v - 128;
    auto clamp = [](int x) { return std::clamp(x, 0, 255); };
    // Results are clamped to 0..255 because saturated chroma can push them outside that range.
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
                                 // Even texels take Y0 (byte 0) and odd ones take Y1 (byte 2).
                                 // Both share U (byte 1) and V (byte 3).
                                 return std::optional(Yuv(byte(x, y, (x & 1) * 2), byte(x, y, 1), byte(x, y, 3)));
                             }),
              0);
    // Bit 0 of ChromaTestControl is expected to be set for this YUY2 texture.
    EXPECT_EQ(m.TheChip().Register(ChromaTestControl) & 1, 1u);
}

// --- handles and records ------------------------------------------------------------------------------------

TEST(TextureHandles, CountFromOneAndShareBucketsByTheLowByte)
{
    TextureMachine m;
    DDSurface* tex = m.MakeTexture(k565, 8, 8, [](uint32_t, uint32_t) { return 0u; });
    ASSERT_NE(tex, nullptr);
    // The same surface may be registered repeatedly, and each call gets the next number, from 1 to
    // 257.
    for (uint32_t want = 1; want <= 257; ++want) {
        uint32_t h = 0;
        ASSERT_EQ(m.d3d->TextureCreate(m.handle, tex, &h), DD_OK);
        ASSERT_EQ(h, want);
    }
    RenderContext* ctx = m.Ctx();
    TextureRecord* r257 = TextureHandleToPtr(257, ctx);
    ASSERT_NE(r257, nullptr);
    // Buckets are chosen by the handle's low byte. 257 & 0xFF is 1, the same bucket as handle 1,
    // and the newer record sits at the head.
    EXPECT_EQ(ctx->TextureBuckets[1], r257);
    ASSERT_NE(r257->Next, nullptr);
    EXPECT_EQ(r257->Next->Handle, 1u);
    EXPECT_EQ(TextureHandleToPtr(1, ctx), r257->Next);
    // 258 was never issued, so the lookup returns null.
    EXPECT_EQ(TextureHandleToPtr(258, ctx), nullptr);
    // Each record remembers the context that created it.
    EXPECT_EQ(r257->Owner, m.handle);
}

TEST(TextureHandles, AreNeverReusedNotEvenAfterAFailedCreation)
{
    TextureMachine m;
    DDSurface* tex = m.MakeTexture(k565, 8, 8, [](uint32_t, uint32_t) { return 0u; });
    uint32_t h = 0;
    ASSERT_EQ(m.d3d->TextureCreate(m.handle, tex, &h), DD_OK);
    EXPECT_EQ(h, 1u);
    // No room for the record: the number is gone all the same.
    const win32::HANDLE heap = DXGlobals.SharedHeap;
    // With no shared heap the record can't be allocated. The heap is restored before any later
    // call needs it.
    DXGlobals.SharedHeap = 0;
    EXPECT_EQ(m.d3d->TextureCreate(m.handle, tex, &h), DDERR_OUTOFMEMORY);
    DXGlobals.SharedHeap = heap;
    ASSERT_EQ(m.d3d->TextureDestroy(m.handle, 1), DD_OK);
    ASSERT_EQ(m.d3d->TextureCreate(m.handle, tex, &h), DD_OK);
    // Handle 1 was destroyed and 2 was consumed by the failed call, so the next is 3: neither
    // freed nor failed numbers come back.
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(TextureHandleToPtr(2, m.Ctx()), nullptr);
    EXPECT_EQ(m.d3d->TextureCreate(m.handle + 7, tex, &h), D3DHAL_CONTEXT_BAD);
}

TEST(TextureRecords, SizesAndLevelCountsComeFromTheLargerSide)
{
    struct Case {
        uint32_t w, h, log2w, log2h, levels;
    } cases[] = {{256, 64, 8, 6, 9}, {100, 100, 7, 7, 8}, {1, 1, 0, 0, 1}, {64, 3, 6, 2, 7}};
    TextureMachine m;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        // Created directly without Fill, since only the record's bookkeeping is checked.
        DDSurface* tex = m.d.Create(DDrawMachine::Desc(DDSCAPS_TEXTURE, c.w, c.h, k565));
        ASSERT_NE(tex, nullptr);
        uint32_t h = 0;
        ASSERT_EQ(m.d3d->TextureCreate(m.handle, tex, &h), DD_OK);
        const TextureRecord* t = TextureHandleToPtr(h, m.Ctx());
        ASSERT_NE(t, nullptr);
        // Word12 and Word13 of the record's surface copy must hold the log2 width and height.
        EXPECT_EQ(t->SurfaceCopy.Word12, c.log2w);
        EXPECT_EQ(t->SurfaceCopy.Word13, c.log2h);
        EXPECT_EQ(t->Levels[0].Log2Width, c.log2w);
        EXPECT_EQ(t->Levels[0].Log2Height, c.log2h);
        // Area is the unrounded texel count: 100 x 100 gives 10000, not 128 x 128.
        EXPECT_EQ(t->Area, float(c.w * c.h));
        // Not mipmapped: one level whatever the size.
        EXPECT_EQ(t->LevelCount, 1u);
        EXPECT_EQ(t->Mipmapped, 0u);
        EXPECT_EQ(t->MemoryKind, uint32_t(kTextureLocal));
        // Level 0's offset counts 2-byte units from the frame buffer base, one 565 texel each.
        EXPECT_EQ(t->Levels[0].TexelOffset, (tex->gbl.fpVidMem - m.d.m.Data().FrameBufferBase) / 2);
        DDSURFACEDESC mip = DDrawMachine::Desc(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, c.w, c.h, k565);
        DDSurface* chain = m.d.Create(mip);
        ASSERT_NE(chain, nullptr);
        ASSERT_EQ(m.d3d->TextureCreate(m.handle, chain, &h), DD_OK);
        const TextureRecord* tm = TextureHandleToPtr(h, m.Ctx());
        EXPECT_EQ(tm->LevelCount, c.levels);
        // A 1 x 1 chain has one level, so it is not marked mipmapped.
        EXPECT_EQ(tm->Mipmapped, c.levels > 1 ? 1u : 0u);
    }
}

// The level records of a chain: each level's own offset and sizes.
void ExpectLevel(const TextureMachine& m, const TextureLevel& l, const DDSurface* s, bool agp)
{
    const DriverData& dd = const_cast<TextureMachine&>(m).d.m.Data();
    // AGP levels count from the device's view of the AGP heap, using the physical address. Local
    // levels count from the frame buffer base.
    const uint32_t bytes = agp ? s->gbl.fpPhysicalVidMem - dd.AgpHeapDevice : s->gbl.fpVidMem - dd.FrameBufferBase;
    // Offsets are in 2-byte units, and bit 30 marks an AGP level. For example, 0x800 bytes into
    // the AGP heap gives 0x40000400.
    EXPECT_EQ(l.TexelOffset, bytes / 2 | (agp ? 0x40000000u : 0u));
    // The chain's widths are powers of two, so 1 << Log2Width must equal the width, with a floor
    // of 1.
    EXPECT_EQ(1u << l.Log2Width, std::max<uint32_t>(s->gbl.wWidth, 1));
    // The scales are each side over 2048, so a 64-wide level gives 0.03125.
    EXPECT_EQ(l.ScaleWidth, s->gbl.wWidth / 2048.0f);
    EXPECT_EQ(l.ScaleHeight, s->gbl.wHeight / 2048.0f);
}

TEST(TextureRecords, AShortMipChainRepeatsItsLastLevel)
{
    struct Case {
        const char* profile;
        uint32_t caps;
        bool agp;
    } cases[] = {{"vovezozi", 0, false}, {"vovezozi2-agp", DDSCAPS_NONLOCALVIDMEM, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        TextureMachine m(c.profile);
        DDSURFACEDESC desc = DDrawMachine::Desc(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX | c.caps, 64, 64, k565);
        desc.dwFlags |= DDSD_MIPMAPCOUNT;
        desc.dwMipMapCount = 4; // 64, 32, 16, 8: three attached levels
        std::vector<DDSurface*> chain;
        // CreateSurface returns the whole chain, top level first.
        ASSERT_EQ(m.d.runtime->CreateSurface(desc, chain), DD_OK);
        ASSERT_EQ(chain.size(), 4u);
        uint32_t h = 0;
        ASSERT_EQ(m.d3d->TextureCreate(m.handle, chain[0], &h), DD_OK);
        const TextureRecord* t = TextureHandleToPtr(h, m.Ctx());
        // The count still follows the 64-texel side, 7 levels, even though only 4 surfaces exist.
        EXPECT_EQ(t->LevelCount, 7u);
        EXPECT_EQ(t->Mipmapped, 1u);
        EXPECT_EQ(t->MemoryKind, uint32_t(c.agp ? kTextureAgp : kTextureLocal));
        for (uint32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE("level " + std::to_string(i));
            ExpectLevel(m, t->Levels[i], chain[i], c.agp);
        }
        // Records past the chain are byte-for-byte copies of the last real level, the 8 x 8 one.
        for (uint32_t i = 4; i < kTextureLevels; ++i)
            EXPECT_EQ(std::memcmp(&t->Levels[i], &t->Levels[3], sizeof(TextureLevel)), 0) << "level " << i;
    }
}

TEST(TextureRecords, AChainLongerThanTheLevelRecordsFillsTwelve)
{
    // 8 x 4096: thirteen levels down to 1 x 1.
    TextureMachine m("vovezozi2-pci");
    std::vector<DDSurface*> chain;
    ASSERT_EQ(m.d.runtime->CreateSurface(DDrawMachine::Desc(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, 8, 4096, k565), chain),
              DD_OK);
    // Height 4096 halves down to 1 over 13 surfaces.
    ASSERT_EQ(chain.size(), 13u);
    uint32_t h = 0;
    ASSERT_EQ(m.d3d->TextureCreate(m.handle, chain[0], &h), DD_OK);
    const TextureRecord* t = TextureHandleToPtr(h, m.Ctx());
    // LevelCount keeps the full 13, while only the kTextureLevels records exist, each checked
    // against its own surface.
    EXPECT_EQ(t->LevelCount, 13u);
    EXPECT_EQ(t->Mipmapped, 1u);
    for (uint32_t i = 0; i < kTextureLevels; ++i) {
        SCOPED_TRACE("level " + std::to_string(i));
        ExpectLevel(m, t->Levels[i], chain[i], false);
    }
    // Its record sits in the hash as any other.
    EXPECT_EQ(t->Handle, h);
    // On this fresh context it is alone in its bucket.
    EXPECT_EQ(t->Next, nullptr);
}

// --- the entries' answers ---------------------------------------------------------------------------------

TEST(TextureEntries, UnknownHandlesAndLostSurfacesGetTheirCodes)
{
    TextureMachine m;
    DDSurface* a = m.MakeTexture(k565, 8, 8, [](uint32_t, uint32_t) { return 0u; });
    DDSurface* b = m.MakeTexture(k565, 8, 8, [](uint32_t, uint32_t) { return 0u; });
    const uint32_t ha = m.Handle(a), hb = m.Handle(b);
    DDRAWI_DDRAWSURFACE_LCL* got = nullptr;
    EXPECT_EQ(m.d3d->TextureGetSurf(m.handle, ha, &got), DD_OK);
    EXPECT_EQ(got, &a->lcl);
    // 99 was never issued. It gets the same D3DHAL_CONTEXT_BAD as a wrong context does.
    EXPECT_EQ(m.d3d->TextureGetSurf(m.handle, 99, &got), D3DHAL_CONTEXT_BAD);
    EXPECT_EQ(m.d3d->TextureGetSurf(m.handle + 1, ha, &got), D3DHAL_CONTEXT_BAD);
    EXPECT_EQ(m.d3d->TextureDestroy(m.handle, 99), D3DHAL_CONTEXT_BAD);
    EXPECT_EQ(m.d3d->TextureDestroy(m.handle + 1, ha), D3DHAL_CONTEXT_BAD);
    // SwapTextures reports the same two failures as DDERR_INVALIDPARAMS instead.
    EXPECT_EQ(m.d3d->SwapTextures(m.handle, ha, 99), DDERR_INVALIDPARAMS);
    EXPECT_EQ(m.d3d->SwapTextures(m.handle + 1, ha, hb), DDERR_INVALIDPARAMS);

    // Once the surface is lost, all three entries refuse the handle even though the record
    // remains.
    m.d.runtime->SetLost(a, true);
    EXPECT_EQ(m.d3d->TextureGetSurf(m.handle, ha, &got), D3DHAL_CONTEXT_BAD);
    EXPECT_EQ(m.d3d->SwapTextures(m.handle, ha, hb), DDERR_INVALIDPARAMS);
    EXPECT_EQ(m.d3d->TextureDestroy(m.handle, ha), D3DHAL_CONTEXT_BAD);
    EXPECT_NE(TextureHandleToPtr(ha, m.Ctx()), nullptr) << "the record of a lost surface stays";
    // Selecting it finds the surface lost: the handle is dropped and the record invalidated.
    m.Select(ha);
    // The draw itself still succeeds; what gets dropped is the selection.
    EXPECT_EQ(m.DrawQuad(0, 0, 8, 8, 0, 0, 1, 1), DD_OK);
    EXPECT_EQ(m.Ctx()->TextureHandle, 0u);
    EXPECT_EQ(TextureHandleToPtr(ha, m.Ctx())->Magic, kTextureInvalidated);
    // Restored, it can go: destroying makes it valid first.
    m.d.runtime->SetLost(a, false);
    // Restoring the surface does not revalidate the record.
    EXPECT_EQ(m.d3d->TextureGetSurf(m.handle, ha, &got), D3DHAL_CONTEXT_BAD) << "still invalidated";
    // ReleaseTexture works by surface rather than by handle, and it removes the record even while
    // invalidated.
    EXPECT_EQ(m.d3d->ReleaseTexture(m.handle, a), DD_OK);
    EXPECT_EQ(TextureHandleToPtr(ha, m.Ctx()), nullptr);
}

TEST(TextureEntries, DestroyingTheCurrentTextureDropsItsHandleAtTheNextPrimitive)
{
    TextureMachine m;
    DDSurface* tex = m.MakeTexture(k565, 64, 64, [](uint32_t x, uint32_t y) { return Pattern(x, y, 2); });
    const uint32_t h = m.Handle(tex);
    m.Select(h);
    ASSERT_EQ(m.DrawQuad(0, 0, 64, 64, 0, 0, 1, 1), DD_OK);
    TextureRecord* t = TextureHandleToPtr(h, m.Ctx());
    // After a draw, the context holds a pointer to the selected record, not just its handle.
    ASSERT_EQ(m.Ctx()->Texture, t);
    // Whatever a reader would take from the record is poisoned; only the links stay for the unlink.
    t->Width = t->Height = 0xDEAD;
    std::memset(t->Levels, 0xCD, sizeof t->Levels);
    std::memset(&t->SurfaceCopy, 0xCD, sizeof t->SurfaceCopy);
    ASSERT_EQ(m.d3d->ReleaseTexture(m.handle, tex), DD_OK);
    m.Clear(kMarker);
    // A distinct vertex colour, so an untextured draw can be told apart by its pixels.
    EXPECT_EQ(m.DrawQuad(0, 0, 64, 64, 0, 0, 1, 1, 0xFF336699), DD_OK);
    EXPECT_EQ(m.Ctx()->TextureHandle, 0u);
    EXPECT_EQ(m.Ctx()->Texture, nullptr);
    EXPECT_EQ(m.Ctx()->RenderFlags & kRenderTextured, 0u);
    // With bit 0 of TexelReadControl clear, the texture unit is off.
    EXPECT_EQ(m.TheChip().Register(TexelReadControl) & 1, 0u);
    // Untextured, the square takes its colour.
    EXPECT_EQ(m.Pixel(20, 20) & 0xFFFFFF, 0x336699u);
    EXPECT_TRUE(m.ChipErrors().empty()) << m.ChipErrors().front();
}

TEST(TextureEntries, SwappingTheCurrentTextureChangesTheNextPrimitive)
{
    TextureMachine m;
    // Solid red and solid blue, so a single pixel shows which surface was drawn. Red 0xF800 widens
    // to 0xF80000.
    DDSurface* a = m.MakeTexture(k565, 16, 16, [](uint32_t, uint32_t) { return 0xF800u; });
    DDSurface* b = m.MakeTexture(k565, 16, 16, [](uint32_t, uint32_t) { return 0x001Fu; });
    const uint32_t ha = m.Handle(a), hb = m.Handle(b);
    m.Select(ha);
    ASSERT_EQ(m.DrawQuad(0, 0, 64, 64, 0, 0, 1, 1), DD_OK);
    EXPECT_EQ(m.Pixel(20, 20) & 0xFFFFFF, 0xF80000u);
    // The swap exchanges the surfaces behind the two handles. The current handle ha stays selected
    // and now draws b.
    ASSERT_EQ(m.d3d->SwapTextures(m.handle, ha, hb), DD_OK);
    ASSERT_EQ(m.DrawQuad(0, 0, 64, 64, 0, 0, 1, 1), DD_OK);
    EXPECT_EQ(m.Pixel(20, 20) & 0xFFFFFF, 0x0000F8u);
    DDRAWI_DDRAWSURFACE_LCL* got = nullptr;
    EXPECT_EQ(m.d3d->TextureGetSurf(m.handle, ha, &got), DD_OK);
    EXPECT_EQ(got, &b->lcl);
    // Handle numbers stay with their records; only the surfaces moved.
    EXPECT_EQ(TextureHandleToPtr(ha, m.Ctx())->Handle, ha);
    EXPECT_EQ(TextureHandleToPtr(hb, m.Ctx())->Handle, hb);
}

TEST(TextureEntries, ASystemMemoryTextureRefusesPrimitivesUntilAnotherIsSelected)
{
    TextureMachine m;
    // Left unfilled, since only where the texture lives matters here.
    DDSurface* sys = m.d.Create(DDrawMachine::Desc(DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE, 16, 16, k565));
    ASSERT_NE(sys, nullptr);
    m.Select(m.Handle(sys));
    EXPECT_EQ(TextureHandleToPtr(m.Ctx()->TextureHandle, m.Ctx())->MemoryKind, uint32_t(kTextureSystem));
    m.Clear(kMarker);
    // Refused on every attempt, not just the first, and nothing is drawn.
    EXPECT_EQ(m.DrawQuad(0, 0, 64, 64, 0, 0, 1, 1), DDERR_INVALIDPARAMS);
    EXPECT_EQ(m.DrawQuad(0, 0, 64, 64, 0, 0, 1, 1), DDERR_INVALIDPARAMS);
    EXPECT_EQ(m.Pixel(20, 20) & 0xFFFFFF, kMarker);
    // Selecting 0 clears the refusal, and an untextured draw succeeds.
    m.Select(0);
    EXPECT_EQ(m.DrawQuad(0, 0, 64, 64, 0, 0, 1, 1, 0xFF336699), DD_OK);
    EXPECT_EQ(m.Pixel(20, 20) & 0xFFFFFF, 0x336699u);
}

TEST(TextureEntries, AContextsEndFreesItsTexturesAndOnlyThose)
{
    TextureMachine m;
    DDSurface* tex = m.MakeTexture(k565, 8, 8, [](uint32_t, uint32_t) { return 0u; });
    // A second context of this process.
    const uint32_t other = m.Create();
    const uint32_t stranger = [&] {
        uint32_t h = 0;
        // A context registered for another process id, later ended through ProcessEnded.
        EXPECT_EQ(m.d3d->CreateDeviceFor(m.d3d->ProcessId() + 1, m.target, m.zBuffer, &h), DD_OK);
        return h;
    }();
    ASSERT_TRUE(other && stranger);
    // Counts live allocations in the shared heap. Each TextureCreate here must add exactly one
    // record.
    const size_t before = win32::HeapLiveAllocations(DXGlobals.SharedHeap);
    uint32_t h = 0;
    // Three records per context, nine in total.
    for (uint32_t ctx : {m.handle, other, stranger})
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(m.d3d->TextureCreate(ctx, tex, &h), DD_OK);
    EXPECT_EQ(win32::HeapLiveAllocations(DXGlobals.SharedHeap), before + 9);
    // Destroying a context frees exactly its three records.
    ASSERT_EQ(m.d3d->DestroyDevice(other), DD_OK);
    EXPECT_EQ(win32::HeapLiveAllocations(DXGlobals.SharedHeap), before + 6);
    // Ending the other process frees its context's three.
    ASSERT_EQ(m.d3d->ProcessEnded(m.d3d->ProcessId() + 1), DD_OK);
    EXPECT_EQ(win32::HeapLiveAllocations(DXGlobals.SharedHeap), before + 3);
    // This context's records, the first three created, survive both.
    for (uint32_t i = 1; i <= 3; ++i)
        EXPECT_NE(TextureHandleToPtr(i, m.Ctx()), nullptr);
}

// --- colour-key expansion -----------------------------------------------------------------------------------

TEST(ColourKeyExpansion, EveryTextureFormatGivesTheChipsBounds)
{
    struct Case {
        const char* row; // the expansion row the format takes
        uint32_t pixelSize, texelFormat, redMask, alphaMask;
        uint32_t low, high; // the key
        uint32_t wantLow, wantHigh;
    } cases[] = {
        {"4-bit palettised", kSurf4, 15, 0, 0, 0x13, 0x99, 0, 0}, // entry 3 (from the low value)
        {"8-bit palettised", kSurf8, 14, 0, 0, 0x1A3, 0, 0, 0},   // entry 0xA3
        {"8-bit 3:3:2", kSurf8, 5, 0xE0, 0, 0xFF, 0x20, 0x00C0E0E0, 0xFF000020},
        {"8-bit 1:2:3:2", kSurf8, 9, 0x60, 0x80, 0xE0, 0x1F, 0x800000C0, 0x00C0E000},
        {"8-bit 2:3:2", kSurf8, 9, 0x60, 0, 0xE0, 0x1F, 0x000000C0, 0xFFC0E000},
        {"16-bit 4:4:4:4", kSurf16, 2, 0xF00, 0xF000, 0x8421, 0x0F00, 0x80102040, 0x000000F0},
        {"16-bit 1:5:5:5", kSurf16, 1, 0x7C00, 0x8000, 0x8000 | 31 << 10, 0x001F, 0x800000F8, 0x00F80000},
        {"16-bit 5:5:5", kSurf16, 1, 0x7C00, 0, 0x83E0, 0x83E0, 0x0000F800, 0xFF00F800},
        {"16-bit 5:6:5", kSurf16, 0, 0xF800, 0, 0xF800, 0xF800, 0x000000F8, 0xFF0000F8},
        {"16-bit 5:6:5", kSurf16, 0, 0xF800, 0, 0x07E0, 0x001F, 0x0000FC00, 0xFFF80000},
        {"24-bit", kSurf24, 4, 0xFF0000, 0, 0x112233, 0x445566, 0x00332211, 0xFF665544},
        {"32-bit", kSurf32, 0, 0xFF0000, 0, 0x00112233, 0x00445566, 0x00332211, 0xFF665544},
        {"32-bit with alpha", kSurf32, 0, 0xFF0000, 0xFF000000, 0x80112233, 0x7F445566, 0x80112233, 0x7F445566},
    };
    PaletteHolder palette;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        SurfaceData f{};
        f.PixelSize = c.pixelSize;
        f.TexelFormat = c.texelFormat;
        f.RedMask = c.redMask;
        f.AlphaMask = c.alphaMask;
        // Asserting that the row exists ties each case's name to the expansion table.
        const auto row = std::find_if(kKeyExpansion.begin(), kKeyExpansion.end(),
                                      [&](const KeyExpansionRow& r) { return std::string(r.name) == c.row; });
        ASSERT_NE(row, kKeyExpansion.end()) << "no such row";
        DDRAWI_DDRAWSURFACE_GBL gbl{};
        DDRAWI_DDRAWSURFACE_LCL lcl{};
        lcl.lpGbl = &gbl;
        lcl.ddckCKSrcBlt = {c.low, c.high};
        // Palettised keys read the palette through lpDDPalette, so every case gets the holder.
        lcl.lpDDPalette = &palette.gbl;
        const KeyBounds k = ExpandColourKey(f, &lcl);
        uint32_t wantLow = c.wantLow, wantHigh = c.wantHigh;
        // For texel formats 14 and 15 the bounds are computed from the palette. The other rows
        // give theirs literally.
        if (c.texelFormat == 14 || c.texelFormat == 15) {
            // The index is the key's low value masked to 4 or 8 bits: 0x13 gives entry 3, and
            // 0x1A3 gives entry 0xA3.
            wantLow = Word(palette.Colour(c.low & (c.texelFormat == 15 ? 0xF : 0xFF)));
            // The colour in the chip's order: red in the low byte.
            const Rgba p = FromWord(wantLow);
            wantLow = uint32_t(p.b) << 16 | uint32_t(p.g) << 8 | uint32_t(p.r);
            // Both bounds are that one colour; the high bound only adds an opaque alpha.
            wantHigh = wantLow | 0xFF000000;
        }
        // In the 3:3:2 row, key 0xFF has red 7, green 7 and blue 3, each moved to the top of its
        // byte: 0xE0, 0xE0 and 0xC0. So low is 0x00C0E0E0, with red lowest. The high key 0x20
        // gives red 0x20 and an opaque alpha, 0xFF000020.
        EXPECT_EQ(k.low, wantLow) << std::hex << k.low;
        // Formats with an alpha mask keep the key's own alpha, as the last row shows. Without one,
        // high gets 0xFF on top. 24-bit keys are byte-reversed: 0x112233 becomes 0x00332211.
        EXPECT_EQ(k.high, wantHigh) << std::hex << k.high;
    }
}

// --- the RUZIZ texture registers ------------------------------------------------------------------------------
// A RUZIZ without a setup unit draws no textured triangle, so its texture unit is checked as the
// register values the chip holds after a primitive selected the texture.

struct RuzizCase {
    const char* name;
    const char* profile;
    const char* patchMode;
    const Format* format;
    uint32_t w, h;
    uint32_t log2Bpp, alphaBit, formatMode;
};

TEST(RuzizTextureRegisters, BaseReadControlAndFormatOfTheTexture)
{
    // Pitches are 128, 256, 128 and 128 bytes, so every patched case qualifies. log2Bpp is 4 for
    // 16-bit texels and 5 for 32-bit ones.
    const RuzizCase cases[] = {
        {"500TX 565 linear", "ruziz500tx", "2", &kF565, 64, 32, 4, 0, 2},
        {"500TX 1555 patched", "ruziz500tx", "1", &kF1555, 128, 16, 4, 1, 3},
        {"MX 4444 patched", "ruzizmx", "1", &kF4444, 64, 64, 4, 0, 3},
        {"MX 8888 linear", "ruzizmx", "2", &kF8888, 32, 128, 5, 0, 3},
    };
    for (const RuzizCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextureMachine m(c.profile, c.patchMode);
        const uint32_t bytes = c.format->bytes;
        DDSurface* tex = m.MakeTexture(c.format->pf, c.w, c.h, [&](uint32_t x, uint32_t y) { return Pattern(x, y, bytes); });
        ASSERT_NE(tex, nullptr);
        const bool patched = SurfaceDataOf(&tex->lcl)->Flags & kSurfDownloadedPatched;
        // Patching needs both PatchMode "1" and a pitch of at least 128 bytes.
        EXPECT_EQ(patched, c.patchMode[0] == '1' && tex->gbl.lPitch >= 128);
        m.Select(m.Handle(tex));
        EXPECT_EQ(m.DrawQuad(0, 0, 64, 64, 0, 0, 1, 1), DD_OK);
        const Chip& chip = m.TheChip();
        // The base is the offset from the local buffer in 4-byte words, times 32. For example,
        // 0x1000 bytes gives 0x8000.
        EXPECT_EQ(chip.Register(TextureBaseTX), (tex->gbl.fpVidMem - m.d.m.Data().LocalBufferBase) / 4 * 32);
        const uint32_t read = chip.Register(TextureReadControlTX);
        EXPECT_EQ(read & 1, 1u);
        // Read control fields: bit 0 enable, bits 1-4 log2 width, bits 5-8 log2 height, bits 9-11
        // log2 bits per texel, and bit 13 patched.
        EXPECT_EQ(read >> 1 & 15, uint32_t(std::countr_zero(c.w)));
        EXPECT_EQ(read >> 5 & 15, uint32_t(std::countr_zero(c.h)));
        EXPECT_EQ(read >> 9 & 7, c.log2Bpp);
        EXPECT_EQ(read >> 13 & 1, patched ? 1u : 0u);
        const uint32_t format = chip.Register(TextureFormatControlTX);
        EXPECT_EQ(format >> 1 & 1, c.alphaBit);
        // Bit 1 holds the case's alpha bit, and bits 3-4 its format mode.
        EXPECT_EQ(format >> 3 & 3, c.formatMode);
        EXPECT_EQ(chip.Register(TextureAddressControl) & 1, 1u);
        EXPECT_EQ(m.Ctx()->RenderFlags & kRenderTextured, uint32_t(kRenderTextured));
        EXPECT_EQ(m.Ctx()->TexWidth, float(c.w));
        // TexRebaseS is 2048 / width - 1: 64 gives 31, 128 gives 15, and 32 gives 63.
        EXPECT_EQ(m.Ctx()->TexRebaseS, int32_t(2048 / c.w) - 1);
        // Selecting none turns the unit off again.
        m.Select(0);
        EXPECT_EQ(m.DrawQuad(0, 0, 8, 8, 0, 0, 1, 1), DD_OK);
        EXPECT_EQ(chip.Register(TextureReadControlTX) & 1, 0u);
        EXPECT_EQ(m.Ctx()->Texture, nullptr);
    }
}

TEST(RuzizTextureRegisters, MxMipLevelsEachHaveTheirBase)
{
    TextureMachine m("ruzizmx");
    DDSURFACEDESC desc = DDrawMachine::Desc(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, 64, 64, k565);
    std::vector<DDSurface*> chain;
    ASSERT_EQ(m.d.runtime->CreateSurface(desc, chain), DD_OK);
    ASSERT_EQ(chain.size(), 7u);
    m.Select(m.Handle(chain[0]));
    EXPECT_EQ(m.DrawQuad(0, 0, 64, 64, 0, 0, 1, 1), DD_OK);
    const uint32_t lb = m.d.m.Data().LocalBufferBase;
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(m.TheChip().Register(TextureBaseTX + i), (chain[i]->gbl.fpVidMem - lb) / 4 * 32) << "level " << i;
    // Bit 23 of read control and bits 7-8 of address control are expected set for this mipmapped
    // texture.
    EXPECT_EQ(m.TheChip().Register(TextureReadControlTX) >> 23 & 1, 1u);
    EXPECT_EQ(m.TheChip().Register(TextureAddressControl) >> 7 & 3, 3u);
    // The 500TX keeps one level.
    TextureMachine tx("ruziz500tx");
    chain.clear();
    ASSERT_EQ(tx.d.runtime->CreateSurface(desc, chain), DD_OK);
    uint32_t h = tx.Handle(chain[0]);
    // The 500TX records a single unmipmapped level for the same 7-surface chain.
    EXPECT_EQ(TextureHandleToPtr(h, tx.Ctx())->LevelCount, 1u);
    EXPECT_EQ(TextureHandleToPtr(h, tx.Ctx())->Mipmapped, 0u);
}

TEST(RuzizTextureRegisters, MxKeyWorksThroughAlphaAndTheBlendUnit)
{
    TextureMachine m("ruzizmx");
    DDSurface* tex = m.MakeTexture(k565, 32, 32, [](uint32_t x, uint32_t y) { return Pattern(x, y, 2); });
    const DDCOLORKEY key{0xF800, 0xF800};
    m.d.runtime->SetColorKey(tex, &key);
    m.Select(m.Handle(tex));
    EXPECT_EQ(m.DrawQuad(0, 0, 8, 8, 0, 0, 1, 1), DD_OK);
    const Chip& chip = m.TheChip();
    // The same bounds as ColourKeyedTexelsAreLeftOut, here held in the MX key registers.
    EXPECT_EQ(chip.Register(TexelKeyLowMX), 0x000000F8u);
    EXPECT_EQ(chip.Register(TexelKeyHighMX), 0xFF0707FFu);
    EXPECT_EQ(chip.Register(TextureControlMX) & 3, 3u);
    const uint32_t blend = chip.Register(BlendControl);
    EXPECT_EQ(blend & 1, 1u);
    // kBlendCodes is indexed by the D3DBLEND value minus one, since that enum starts at 1.
    EXPECT_EQ(blend >> 1 & 15, uint32_t(kBlendCodes[D3DBLEND_SRCALPHA - 1].gSource));
    EXPECT_EQ(blend >> 5 & 7, uint32_t(kBlendCodes[D3DBLEND_INVSRCALPHA - 1].gDest));
    EXPECT_EQ(chip.Register(SourceReadControl) >> 10 & 1, 1u);
    EXPECT_EQ(chip.Register(TexelBlendControl) & 0x380, 0x280u);
    // The context notes that the key is being carried through alpha.
    EXPECT_NE(m.Ctx()->RenderFlags & kRenderKeyAlpha, 0u);
    // Without a texture the blend unit is the application's again.
    m.Select(0);
    EXPECT_EQ(m.DrawQuad(0, 0, 8, 8, 0, 0, 1, 1), DD_OK);
    // Deselecting restores the blend value the context shadows for the application's own states.
    EXPECT_EQ(chip.Register(BlendControl), m.Ctx()->Shadow.BlendControl);
    EXPECT_EQ(m.Ctx()->RenderFlags & kRenderKeyAlpha, 0u);
    EXPECT_EQ(m.Ctx()->ChromaKeyActive, 0u);
}

TEST(RuzizTextureRegisters, PalettesLoadOnceAndSmallOnesGoToTheLutEntries)
{
    struct Case {
        const char* profile;
        bool eightBit;
    } cases[] = {{"ruzizmx", true}, {"vovezozi2-pci", true}, {"ruzizmx", false}, {"ruziz500tx", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + (c.eightBit ? " 8-bit" : " 4-bit"));
        TextureMachine m(c.profile);
        PaletteHolder palette;
        // Indices x & 15 fit both widths.
        DDSurface* tex = m.MakeTexture(c.eightBit ? kIndex8 : kIndex4, 32, 32, [](uint32_t x, uint32_t) { return x & 15; });
        ASSERT_NE(tex, nullptr);
        tex->lcl.lpDDPalette = &palette.gbl;
        const uint32_t h = m.Handle(tex);
        // The trace starts after the handle exists, so only the two select-and-draw rounds are
        // counted.
        m.TheChip().ClearTrace();
        m.TheChip().SetTraceEnabled(true);
        // Two rounds, each deselecting first so the texture is selected anew.
        for (int i = 0; i < 2; ++i) {
            m.Select(0);
            m.Select(h);
            EXPECT_EQ(m.DrawQuad(0, 0, 8, 8, 0, 0, 1, 1), DD_OK);
        }
        const Chip& chip = m.TheChip();
        if (c.eightBit) {
            const SurfaceData* sd = SurfaceDataOf(&tex->lcl);
            EXPECT_NE(sd->LutAddress, 0u);
            EXPECT_EQ(chip.Register(TexelLutAddress), sd->LutAddress);
            EXPECT_EQ(chip.Register(TexelLutSource), 0x10000u);
            // 256 direct writes over two rounds: one per entry, made in only one round.
            EXPECT_EQ(m.Writes(DirectWriteData), 256u) << "the palette is stored once";
        } else {
            for (uint32_t i = 0; i < 16; ++i)
                EXPECT_EQ(chip.Register(TexelLutEntry + i), 0xFF000000u | uint32_t(palette.entries[i].peBlue) << 16 |
                                                               uint32_t(palette.entries[i].peGreen) << 8 | palette.entries[i].peRed);
        }
    }
}

// --- shading, addressing and perspective --------------------------------------------------------------------

// Checks every pixel against what the vertices describe. Row y samples at y + 1 and a span from
// a pixel left of its pixel to two right of it (by where its main edge crosses the row), so
// `expected` is asked at those points: where they
// all give one colour (nearest) the pixel must be it within `tolerance`; with `range` the pixel
// must lie within what they give (filtered texels), widened by `tolerance`.
int CheckPixels(TextureMachine& m, const std::function<std::optional<Rgba>(double x, double y)>& expected, int tolerance,
                bool range = false, int* checked = nullptr)
{
    int bad = 0, n = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            std::vector<Rgba> seen;
            bool outside = false;
            // Fourteen points per pixel: just above and just below y + 1, with x from 0.999 left
            // of the pixel to 1.999 right of it.
            for (double dy : {-0.001, 0.001})
                for (double dx : {-0.999, -0.5, 0.001, 0.5, 1.0, 1.5, 1.999}) {
                    const std::optional<Rgba> c = expected(x + dx, y + 1 + dy);
                    // A point outside the drawn area makes the pixel uncertain, so the pixel is
                    // skipped.
                    if (!c)
                        outside = true;
                    else
                        seen.push_back(*c);
                }
            if (outside || seen.empty())
                continue;
            Rgba lo = seen[0], hi = seen[0];
            for (const Rgba& c : seen) {
                lo = {std::min(lo.r, c.r), std::min(lo.g, c.g), std::min(lo.b, c.b), 0};
                hi = {std::max(hi.r, c.r), std::max(hi.g, c.g), std::max(hi.b, c.b), 0};
            }
            // Without range, a pixel whose points disagree straddles a texel edge, so it is
            // skipped.
            if (!range && (lo.r != hi.r || lo.g != hi.g || lo.b != hi.b))
                continue;
            ++n;
            const Rgba got = FromWord(m.Pixel(x, y));
            // Alpha is not compared; lo and hi carry 0 there.
            auto in = [&](int v, int a, int b) { return v >= a - tolerance && v <= b + tolerance; };
            if (!(in(got.r, lo.r, hi.r) && in(got.g, lo.g, hi.g) && in(got.b, lo.b, hi.b)) && bad++ < 4)
                ADD_FAILURE() << "pixel (" << x << "," << y << ") is 0x" << std::hex << m.Pixel(x, y) << ", expected 0x"
                              << Word(lo) << " to 0x" << Word(hi);
        }
    // Reports how many pixels were compared, so callers can require enough coverage.
    if (checked)
        *checked = n;
    return bad;
}

// Rounded product over 255: Mul(0x90, 128) = (18432 + 127) / 255 = 72.
int Mul(int a, int b) { return (a * b + 127) / 255; }
int IntegerRoot(int v)
{
    int r = 0;
    // Floor square root found by counting up. Inputs are at most 255 x 255, so r ends at 255 at
    // most.
    while ((r + 1) * (r + 1) <= v)
        ++r;
    return r;
}
// The brightening curve a Gouraud colour takes with a texture: the root of 255 x k, one more for
// red and one less for green.
Rgba Brightened(Rgba c)
{
    // For the test colour {0x90, 0x50, 0xC0}: red root 36720 is 191, plus one gives 192; green
    // root 20400 is 142, less one gives 141; blue root 48960 is 221.
    auto q = [](int k) { return IntegerRoot(255 * k); };
    return {c.r == 0 ? 0 : std::min(q(c.r) + 1, 255), std::max(q(c.g) - 1, 0), q(c.b), c.a};
}
Rgba Fogged(Rgba c, int f, Rgba fog)
{
    // f is the colour's weight out of 256. With f = 0x60 each channel is (96 v + 160 fog + 128) >>
    // 8.
    auto mix = [&](int v, int g) { return (f * v + (256 - f) * g + 128) >> 8; };
    return {mix(c.r, fog.r), mix(c.g, fog.g), mix(c.b, fog.b), c.a};
}

// A 16 x 16 texture over the whole target: texel u covers pixels 4u to 4u + 3.
std::optional<Rgba> Magnified(double x, double y, const std::function<Rgba(int u, int v)>& texel)
{
    // Points at 64 or beyond fall off the quad, so CheckPixels skips their pixel.
    if (x >= 64 || y >= 64)
        return std::nullopt;
    return texel(int(std::floor(x / 4)) & 15, int(std::floor(y / 4)) & 15);
}

TEST(TextureShading, ApplicationModesColourAndFog)
{
    const Rgba colour{0x90, 0x50, 0xC0, 0xFF};
    const Rgba fogColour{0x20, 0x40, 0xF0, 0};
    // The fog factor, sent in the top byte of the specular.
    const int fogByte = 0x60;
    struct Case {
        const char* name;
        uint32_t blend, shade;
        bool fog, specular;
        std::function<Rgba(Rgba t)> expected;
    } cases[] = {
        {"copy leaves the colour alone", D3DTBLEND_COPY, D3DSHADE_FLAT, false, false, [](Rgba t) { return t; }},
        {"decal leaves the colour alone", D3DTBLEND_DECAL, D3DSHADE_GOURAUD, false, false, [](Rgba t) { return t; }},
        {"modulate, flat", D3DTBLEND_MODULATE, D3DSHADE_FLAT, false, false,
         [&](Rgba t) { return Rgba{Mul(colour.r, t.r), Mul(colour.g, t.g), Mul(colour.b, t.b), 0}; }},
        {"modulate, Gouraud through the curve", D3DTBLEND_MODULATE, D3DSHADE_GOURAUD, false, false,
         [&](Rgba t) {
             const Rgba c = Brightened(colour);
             return Rgba{Mul(c.r, t.r), Mul(c.g, t.g), Mul(c.b, t.b), 0};
         }},
        {"decal alpha", D3DTBLEND_DECALALPHA, D3DSHADE_FLAT, false, false,
         [&](Rgba t) {
             auto mix = [&](int tex, int col) { return (tex * t.a + col * (255 - t.a) + 127) / 255; };
             return Rgba{mix(t.r, colour.r), mix(t.g, colour.g), mix(t.b, colour.b), 0};
         }},
        {"modulate and fog", D3DTBLEND_MODULATE, D3DSHADE_FLAT, true, false,
         [&](Rgba t) { return Fogged({Mul(colour.r, t.r), Mul(colour.g, t.g), Mul(colour.b, t.b), 0}, fogByte, fogColour); }},
        {"copy and fog", D3DTBLEND_COPY, D3DSHADE_GOURAUD, true, false, [&](Rgba t) { return Fogged(t, fogByte, fogColour); }},
        // Specular lightens through fog towards white by one minus its luminance.
        {"modulate and specular", D3DTBLEND_MODULATE, D3DSHADE_GOURAUD, false, true,
         [&](Rgba t) {
             const Rgba c = Brightened(colour);
             // The specular 0x408020 has luminance (19.1 + 75.1 + 3.6) / 255 = 0.384. So f = (1 -
             // 0.384) x 256 = 157, giving the colour weight 157 and white 99.
             const double lum = (0.299 * 0x40 + 0.587 * 0x80 + 0.114 * 0x20) / 255.0;
             return Fogged({Mul(c.r, t.r), Mul(c.g, t.g), Mul(c.b, t.b), 0}, int((1.0 - lum) * 256), {255, 255, 255, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureMachine m;
        DDSurface* tex = m.MakeTexture(k8888, 16, 16, [](uint32_t x, uint32_t y) { return Pattern(x, y, 4); });
        m.Select(m.Handle(tex));
        // TEXTUREMAPBLEND overrides the constructor's copy mode. The fog colour goes in as a
        // 0xAARRGGBB word.
        m.Set({{D3DRENDERSTATE_TEXTUREMAPBLEND, c.blend},
               {D3DRENDERSTATE_SHADEMODE, c.shade},
               {D3DRENDERSTATE_FOGENABLE, c.fog ? 1u : 0u},
               {D3DRENDERSTATE_FOGCOLOR, Word(fogColour)},
               {D3DRENDERSTATE_SPECULARENABLE, c.specular ? 1u : 0u}});
        m.Clear(kMarker);
        // Specular 0x60408020: fog factor 0x60 on top, with the specular colour below.
        ASSERT_EQ(m.DrawQuad(0, 0, 64, 64, 0, 0, 1, 1, Word(colour), uint32_t(fogByte) << 24 | 0x408020), DD_OK);
        int checked = 0;
        EXPECT_EQ(CheckPixels(m, [&](double x, double y) {
                      return Magnified(x, y, [&](int u, int v) { return c.expected(FromWord(Pattern(u, v, 4))); });
                  }, c.fog || c.specular ? 1 : 0, false, &checked),
                  0);
        // Requiring over 1000 compared pixels stops a blank or misplaced draw from passing on
        // skipped pixels alone.
        EXPECT_GT(checked, 1000);
        EXPECT_TRUE(m.ChipErrors().empty()) << m.ChipErrors().front();
    }
}

TEST(TextureShading, BilinearTexelsBlendTheirNeighbours)
{
    TextureMachine m;
    // A smooth texture: red and green climb with u and v.
    auto texel = [](uint32_t u, uint32_t v) { return 0xFF000000u | (u * 12 + 20) << 16 | (v * 9 + 30) << 8 | 0x40; };
    DDSurface* tex = m.MakeTexture(k8888, 16, 16, texel);
    m.Select(m.Handle(tex));
    m.Set({{D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEAR}, {D3DRENDERSTATE_TEXTUREADDRESS, D3DTADDRESS_CLAMP}});
    ASSERT_EQ(m.DrawQuad(0, 0, 64, 64, 0, 0, 1, 1), DD_OK);
    // Bit 17 of TexelReadControl is expected set with linear magnification.
    EXPECT_EQ(m.TheChip().Register(TexelReadControl) >> 17 & 1, 1u);
    // Texel k's value sits at coordinate k: between two texels the blend of both, within one step.
    auto lerp = [](double c, int scale, int base) {
        // Clamping holds texels 0 and 15 beyond the ends. For example, x = 10 is coordinate 2.5,
        // giving red 12 x 2.5 + 20 = 50.
        const double k = std::clamp(c, 0.0, 15.0);
        return int(std::lround(k * scale + base));
    };
    EXPECT_EQ(CheckPixels(m,
                          [&](double x, double y) -> std::optional<Rgba> {
                              if (x >= 64 || y >= 64)
                                  return std::nullopt;
                              return Rgba{lerp(x / 4, 12, 20), lerp(y / 4, 9, 30), 0x40, 255};
                          },
                          1, true),
              0);
}

// Draws one triangle with these S (T follows the other axis) and returns the target.
std::vector<uint32_t> DrawTriangle(TextureMachine& m, const float (&s)[3], const float (&t)[3])
{
    m.Clear(kMarker);
    // Screen corners (4,60), (60,50) and (20,4). Every call uses the same triangle, so targets can
    // be compared pixel by pixel.
    EXPECT_EQ(m.Draw({{4, 60, 0.5f, 1, 0xFFFFFFFF, 0, s[0], t[0]},
                      {60, 50, 0.5f, 1, 0xFFFFFFFF, 0, s[1], t[1]},
                      {20, 4, 0.5f, 1, 0xFFFFFFFF, 0, s[2], t[2]}},
                     {0, 1, 2}),
              DD_OK);
    std::vector<uint32_t> out;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            out.push_back(m.Pixel(x, y));
    // A row-major copy of the 64 x 64 target.
    return out;
}

TEST(TextureAddressing, WrapTakesTheShortWayAcrossTheSeam)
{
    TextureMachine m;
    DDSurface* tex = m.MakeTexture(k565, 64, 64, [](uint32_t x, uint32_t y) { return Pattern(x, y, 2); });
    m.Select(m.Handle(tex));
    // The other coordinate stays within 0.3..0.5, so only the wrapped one crosses a seam.
    const float mid[3] = {0.3f, 0.35f, 0.5f};
    for (uint32_t state : {D3DRENDERSTATE_WRAPU, D3DRENDERSTATE_WRAPV}) {
        SCOPED_TRACE(state == D3DRENDERSTATE_WRAPU ? "WRAPU" : "WRAPV");
        const bool u = state == D3DRENDERSTATE_WRAPU;
        // Going from 0.9 to 0.1 is 0.8 back the long way, but 0.2 forward across 1.0. The
        // unwrapped set writes that short path as 0.9 to 1.1.
        const float seam[3] = {0.9f, 0.1f, 0.2f}, unwrapped[3] = {0.9f, 1.1f, 1.2f};
        m.Set({{state, 0}});
        const auto straight = u ? DrawTriangle(m, unwrapped, mid) : DrawTriangle(m, mid, unwrapped);
        const auto across = u ? DrawTriangle(m, seam, mid) : DrawTriangle(m, mid, seam);
        EXPECT_NE(straight, across) << "without wrapping the seam is crossed the long way";
        m.Set({{state, 1}});
        const auto wrapped = u ? DrawTriangle(m, seam, mid) : DrawTriangle(m, mid, seam);
        EXPECT_EQ(wrapped, straight);
        // Switched off again, so the next pass starts unwrapped.
        m.Set({{state, 0}});
    }
}

TEST(TextureAddressing, LargeCoordinatesAreRebasedOntoTheSameTexels)
{
    TextureMachine m;
    DDSurface* tex = m.MakeTexture(k565, 256, 16, [](uint32_t x, uint32_t y) { return Pattern(x, y, 2); });
    m.Select(m.Handle(tex));
    m.Set({{D3DRENDERSTATE_TEXTUREADDRESS, D3DTADDRESS_WRAP}});
    const float t[3] = {0.1f, 0.6f, 0.9f};
    // Each far S is exactly 14 more than its near S, a whole number of repeats, so with wrapping
    // both name the same texels.
    const float far[3] = {20.3f, 20.5f, 21.0f}, near[3] = {6.3f, 6.5f, 7.0f};
    const auto a = DrawTriangle(m, far, t);
    const auto b = DrawTriangle(m, near, t);
    // The rebase is done in single precision, so a coordinate right on a texel's edge may fall
    // the other way; everything else is the same texel.
    const auto drawn = std::count_if(b.begin(), b.end(), [](uint32_t p) { return (p & 0xFFFFFF) != kMarker; });
    size_t differ = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differ += a[i] != b[i];
    EXPECT_GT(drawn, 500);
    // Fewer than one drawn pixel in 50 may differ.
    EXPECT_LT(differ * 50, size_t(drawn)) << differ << " of " << drawn << " pixels differ";
    // 2048 / 256 - 1 = 7 for this 256-wide texture.
    EXPECT_EQ(m.Ctx()->TexRebaseS, 7);
}

TEST(TexturePerspective, AQuadRecedingIntoTheScreenIsSampledThroughQ)
{
    TextureMachine m;
    auto texel = [](uint32_t x, uint32_t y) { return Pattern(x, y, 4); };
    DDSurface* tex = m.MakeTexture(k8888, 8, 8, texel);
    m.Select(m.Handle(tex));
    // A floor: the near edge 64 wide at the bottom, the far edge a quarter of that, as w says.
    const std::vector<Vertex> quad = {{0, 62, 0.5f, 1.0f, 0xFFFFFFFF, 0xFF000000, 0, 1},
                                      {64, 62, 0.5f, 1.0f, 0xFFFFFFFF, 0xFF000000, 1, 1},
                                      {40, 6, 0.5f, 0.25f, 0xFFFFFFFF, 0xFF000000, 1, 0},
                                      {24, 6, 0.5f, 0.25f, 0xFFFFFFFF, 0xFF000000, 0, 0}};
    // S/w, T/w and 1/w are planes over the screen; their quotient is the texel.
    auto plane = [&](auto value, double x, double y) {
        // Interpolates with barycentric weights l1 and l2 over vertices 0 to 2. Vertex 3 lies on
        // the same plane for 1/w, S/w and T/w, so one plane serves both triangles.
        const Vertex &a = quad[0], &b = quad[1], &c = quad[2];
        const double det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
        const double l1 = ((x - a.x) * (c.y - a.y) - (c.x - a.x) * (y - a.y)) / det;
        const double l2 = ((b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y)) / det;
        return value(a) + l1 * (value(b) - value(a)) + l2 * (value(c) - value(a));
    };
    auto inside = [](double x, double y) {
        if (y < 6 || y > 62)
            return false;
        // The trapezoid's sides run from 0..64 at y 62 to 24..40 at y 6.
        const double k = (y - 6) / 56.0;
        return x >= 24 - 24 * k && x <= 40 + 24 * k;
    };
    auto perspective = [&](double x, double y) -> std::optional<Rgba> {
        if (!inside(x, y))
            return std::nullopt;
        // Example at y 34: 1/w is 0.625 and T/w is 0.5, so T is 0.8. That row samples texel row 6,
        // not the 4 a linear T would give.
        const double w = plane([](const Vertex& v) { return double(v.rhw); }, x, y);
        const double s = plane([](const Vertex& v) { return double(v.s * v.rhw); }, x, y) / w;
        const double t = plane([](const Vertex& v) { return double(v.t * v.rhw); }, x, y) / w;
        // Clamping keeps S or T of exactly 1 on texel 7.
        return FromWord(texel(std::clamp(int(std::floor(s * 8)), 0, 7), std::clamp(int(std::floor(t * 8)), 0, 7)));
    };
    m.Set({{D3DRENDERSTATE_TEXTUREPERSPECTIVE, 1}, {D3DRENDERSTATE_TEXTUREADDRESS, D3DTADDRESS_CLAMP}});
    m.Clear(kMarker);
    ASSERT_EQ(m.Draw(quad, {0, 1, 2, 0, 2, 3}), DD_OK);
    int checked = 0;
    EXPECT_EQ(CheckPixels(m, perspective, 0, false, &checked), 0);
    // More than 500 pixels must have been compared.
    EXPECT_GT(checked, 500);
    // The last triangle starts at a near vertex, the largest 1/w: it went as Q 1.0.
    EXPECT_EQ(m.TheChip().Register(TexQ), 0x40000000u);
    std::vector<uint32_t> correct;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            correct.push_back(m.Pixel(x, y));
    // Without perspective the same quad is visibly wrong.
    m.Set({{D3DRENDERSTATE_TEXTUREPERSPECTIVE, 0}});
    m.Clear(kMarker);
    ASSERT_EQ(m.Draw(quad, {0, 1, 2, 0, 2, 3}), DD_OK);
    int differ = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            differ += m.Pixel(x, y) != correct[size_t(y * 64 + x)];
    // Dropping perspective must change over 300 pixels of the drawing.
    EXPECT_GT(differ, 300);
}

} // namespace
