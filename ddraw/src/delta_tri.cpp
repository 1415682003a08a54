// The Delta triangle routines: one template, instanced per routine with the vertex data,
// colour, fog and mip handling it was built for, so that a feature a routine lacks costs it no
// test per triangle.
#include "ddraw/src/delta_tri.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "ddraw/src/d3dcontext.h"
#include "ddraw/src/driver.h"
#include "ddraw/src/p2_tri.h"

using namespace board;

namespace {

// What a routine sends of each vertex into the float bank.
enum class Data { XY, XYZ, STQ, STQFog, STQKs };
// How the colour is given: a block fill (true colour or 5-5-5), a block fill in the blue
// component's grey, or per vertex / constant.
enum class Fill { Block, MonoBlock, Shaded };

// The float-bank group of vertex 0 for each kind; vertex k's is 0x10 x k further on.
constexpr uint32_t kFloatHeader[] = {0x0C008230, 0x1C008230, 0x1C078230, 0x1E078230, 0x1C0F8230};
constexpr uint32_t kRgbHeader = 0x00E08200;  // fixed bank red, green, blue
constexpr uint32_t kRgbaHeader = 0x01E08200; // the same with alpha
constexpr uint32_t kPackedHeader = 0x40008200; // the packed colour word into the fixed bank
constexpr uint32_t kOpaqueAlpha = 255u << 22;
constexpr uint32_t kBankStep = 0x10;
constexpr uint32_t kFixedFogTag = 0x209;
constexpr uint32_t kBlockFillCommand = 0x48;
constexpr uint32_t kAreaCommand = 0x40;
constexpr uint32_t kVovezoziClearedBit = 0x40000;

struct Routine {
    Data data;
    Fill fill;
    bool gamma;     // texture-modulated colours are brightened
    bool fixedFog;  // vertex fog from the specular's alpha into the fixed bank
    bool floatFog;  // specular emulated through fog into the float bank
    bool intensity; // specular intensity at bank offset +3
    bool mip;       // a level chosen per triangle
    bool p2;        // VOVEZOZI 2: culled by the sign word, colours packed and alpha-masked

    constexpr bool Textured() const { return data >= Data::STQ; }
};

// Everything about one call that does not change from triangle to triangle.
struct Call {
    RenderContext* ctx;
    bool cull, keepPositive;
    uint32_t cullSign; // VOVEZOZI 2: areas whose pattern XOR this is negative are culled
    bool specular, fog, gouraud, alphaBlend, alphaZero, stippled, perspective;
    bool scale; // a VOVEZOZI behind the Delta
    bool opaqueAlpha;
    uint32_t render;
    uint32_t lastLevel;
};

template <const Routine& R> bool Kept(const Call& c, float area)
{
    if constexpr (R.p2)
        return int32_t(FloatBits(area) ^ c.cullSign) >= 0;
    return c.keepPositive ? area > 0.0f : area < 0.0f;
}

// One vertex into bank k: the float group, then fixed fog and colour.
template <const Routine& R>
uint32_t* SendVertex(const Call& c, uint32_t k, const D3DTLVERTEX& v, float s, float t, uint32_t* p)
{
    *p++ = kFloatHeader[uint32_t(R.data)] + kBankStep * k;
    if constexpr (R.Textured()) {
        // Scaled to the texture on a VOVEZOZI; with perspective, q = rhw and s, t times q.
        float q = 1.0f;
        if (c.scale)
            s *= c.ctx->TexScaleS, t *= c.ctx->TexScaleT;
        if (c.perspective)
            q = v.rhw, s *= q, t *= q;
        *p++ = FloatBits(s);
        *p++ = FloatBits(t);
        *p++ = FloatBits(q);
        if constexpr (R.intensity)
            *p++ = FloatBits(c.specular ? Luminance(v.specular) : 0.0f);
        if constexpr (R.floatFog)
            *p++ = FloatBits(c.specular ? SpecularFog(v.specular) : 1.0f);
    }
    *p++ = FloatBits(v.sx);
    *p++ = FloatBits(v.sy);
    if constexpr (R.data != Data::XY)
        *p++ = FloatBits(v.sz);
    if constexpr (R.fixedFog) {
        if (c.fog) {
            *p++ = kFixedFogTag + kBankStep * k;
            *p++ = (v.specular >> 24) << 14;
        }
    }
    if constexpr (R.fill == Fill::Shaded) {
        if (c.gouraud) {
            uint32_t colour = v.color;
            if constexpr (R.gamma)
                colour = Gamma(colour);
            else if constexpr (!R.Textured())
                colour = c.specular ? SaturatingAdd(colour, v.specular) : colour;
            if constexpr (R.p2) {
                p[0] = kPackedHeader + kBankStep * k;
                p[1] = c.alphaZero ? colour & 0xFFFFFF : colour;
                return p + 2;
            }
            // The unit sets up an alpha plane from its banks whatever the blend state: a
            // VOVEZOZI not blending gets the opaque alpha its host path leaves in the chip, and
            // so does an MX keying through alpha.
            const bool alpha = c.alphaBlend || c.opaqueAlpha;
            *p++ = (alpha ? kRgbaHeader : kRgbHeader) + kBankStep * k;
            *p++ = ((colour >> 16) & 0xFF) << 22;
            *p++ = ((colour >> 8) & 0xFF) << 22;
            *p++ = (colour & 0xFF) << 22;
            if (alpha)
                *p++ = !c.alphaBlend ? kOpaqueAlpha : c.alphaZero ? 0u : (colour >> 24) << 22;
        }
    }
    return p;
}

// The triangle's flat colour, its stipple pattern and the draw command.
template <const Routine& R> uint32_t* Finish(const Call& c, const D3DTLVERTEX& leading, uint32_t* p)
{
    uint32_t colour = leading.color;
    if constexpr (!R.Textured()) {
        if (c.specular)
            colour = SaturatingAdd(colour, leading.specular);
    }
    if constexpr (R.fill == Fill::Block) {
        p[0] = BlockFillColour;
        p[1] = c.ctx->BytesPerPixel == 2 ? Packed555Twice(colour) : colour & 0xFFFFFF;
        p += 2;
    } else if constexpr (R.fill == Fill::MonoBlock) {
        const uint32_t grey = (colour & 0xF8) >> 3;
        p[0] = BlockFillColour;
        p[1] = (grey << 10 | grey << 5 | grey) * 0x10001;
        p += 2;
    } else if (!c.gouraud) {
        if constexpr (R.gamma)
            colour = Gamma(colour);
        p[0] = ConstantColour;
        p[1] = RedBlueSwapped(c.alphaZero ? colour & 0xFFFFFF : colour);
        p += 2;
    }
    uint32_t render = c.render;
    if (c.stippled) {
        p = StippleBlock(c.ctx, leading.color, p);
        render |= kCommandAreaStipple;
    }
    p[0] = DrawTriangle;
    p[1] = render;
    return p + 2;
}

template <const Routine& R>
void DeltaTriangles(RenderContext* ctx, const D3DINSTRUCTION* instruction, D3DTLVERTEX* vertices, const void* primitives)
{
    constexpr bool BlockFill = R.fill != Fill::Shaded;
    const uint32_t flags = ctx->RenderFlags;
    Call c{};
    c.ctx = ctx;
    c.cull = ctx->CullMode != D3DCULL_NONE;
    c.keepPositive = ctx->CullMode == D3DCULL_CCW;
    c.specular = flags & kRenderSpecular;
    c.fog = flags & kRenderFog;
    c.gouraud = flags & kRenderGouraud;
    c.alphaBlend = flags & kRenderAlphaBlend;
    c.cullSign = ctx->CullSignB;
    // The VOVEZOZI 2 clears alpha only where it blends.
    c.alphaZero = ctx->BlendSpecial == 1 && (!R.p2 || c.alphaBlend);
    c.stippled = flags & kRenderStippledAlpha;
    c.perspective = flags & kRenderPerspective;
    c.scale = SharedInfoOf(ctx->Display)->Family == kFamilyVovezozi;
    c.opaqueAlpha = c.scale || (flags & kRenderKeyAlpha);
    c.lastLevel = kNoMipLevel;
    if constexpr (BlockFill) {
        c.render = ctx->RenderCommandBase | kBlockFillCommand;
        if (c.scale)
            c.render &= ~kVovezoziClearedBit;
    } else {
        // The specular colour reaches the pixels only through the fog unit.
        c.render = ctx->RenderCommandBase | kAreaCommand | (R.floatFog && c.specular ? uint32_t(kCommandFog) : 0u);
    }

    PrimitiveStream s;
    BeginPrimitives(s, ctx);
    if constexpr (BlockFill)
        SendShadingControl(s, 0);

    bool needFull = true;
    int32_t flatRun = 0;
    uint32_t slot = 1; // the bank the next fan continuation loads
    const uint8_t* record = static_cast<const uint8_t*>(primitives);
    for (uint32_t n = instruction->wCount; n > 0 && !s.dead; --n, record += instruction->bSize) {
        D3DTRIANGLE tri;
        std::memcpy(&tri, record, sizeof tri);
        const D3DTLVERTEX* const v[3] = {vertices + tri.wV1, vertices + tri.wV2, vertices + tri.wV3};
        uint32_t run = tri.wFlags & 31;
        const bool continuation = !needFull && run == 31;
        if (continuation) {
            const bool test = flatRun < 1 && c.cull;
            --flatRun;
            if (test && !Kept<R>(c, SetupArea(*v[0], *v[1], *v[2]))) {
                needFull = true;
                continue;
            }
        } else {
            if (run > 29)
                run = 0;
            slot = 1;
            if (c.cull) {
                if (!Kept<R>(c, SetupArea(*v[0], *v[1], *v[2]))) {
                    // The run of triangles that share its facing goes with it, within the
                    // instruction's own records.
                    const uint32_t skip = std::min(run, n - 1);
                    n -= skip;
                    record += size_t(skip) * instruction->bSize;
                    needFull = true;
                    continue;
                }
                needFull = false;
                flatRun = int32_t(run);
            }
        }

        uint32_t* p = ReservePrimitive(s);
        float st[3] = {}, tt[3] = {};
        if constexpr (R.Textured())
            PrepareTextureCoordinates(ctx, *v[0], *v[1], *v[2], st, tt);
        if constexpr (R.mip)
            p = SendMipLevel(ctx, c.lastLevel, v, p);
        if (continuation) {
            p = SendVertex<R>(c, slot, *v[2], st[2], tt[2], p);
            slot = 3 - slot;
        } else {
            for (uint32_t k = 0; k < 3; ++k)
                p = SendVertex<R>(c, k, *v[k], st[k], tt[k], p);
        }
        p = Finish<R>(c, *v[0], p);
        CommitPrimitive(s, p);
    }

    if constexpr (BlockFill)
        SendShadingControl(s, ctx->Shadow.ShadingControl);
}

// The routines, as data: vertex data, fill, gamma, fixed fog, float fog, specular intensity, mip,
// VOVEZOZI 2.
constexpr Routine kXyFlat{Data::XY, Fill::Block, false, false, false, false, false, false};
constexpr Routine kXyMonoFlat{Data::XY, Fill::MonoBlock, false, false, false, false, false, false};
constexpr Routine kXyzRgbf{Data::XYZ, Fill::Shaded, false, true, false, false, false, false};
constexpr Routine kStqRgbf{Data::STQ, Fill::Shaded, true, true, false, false, false, false};
constexpr Routine kStqFogSpecular{Data::STQFog, Fill::Shaded, true, false, true, false, false, false};
constexpr Routine kStqRgbfs{Data::STQKs, Fill::Shaded, false, true, false, true, false, false};
constexpr Routine kMipStqRgbf{Data::STQ, Fill::Shaded, true, true, false, false, true, false};
constexpr Routine kMipStqFogSpecular{Data::STQFog, Fill::Shaded, true, false, true, false, true, false};
constexpr Routine kP2XyFlat{Data::XY, Fill::Block, false, false, false, false, false, true};
constexpr Routine kP2XyzRgbfs{Data::XYZ, Fill::Shaded, false, true, false, false, false, true};

} // namespace

// The level is the difference of the two areas' float patterns: one level per factor of four.
uint32_t* SendMipLevel(RenderContext* ctx, uint32_t& lastLevel, const D3DTLVERTEX* const (&v)[3], uint32_t* p)
{
    const TextureRecord* tex = ctx->Texture;
    if (!tex)
        return p;
    const float ds0 = v[0]->tu - v[1]->tu, ds2 = v[2]->tu - v[1]->tu;
    const float dt0 = v[0]->tv - v[1]->tv, dt2 = v[2]->tv - v[1]->tv;
    const float texels = std::fabs(dt0 * ds2 - dt2 * ds0) * (float(tex->Width) * float(tex->Height));
    const float screen = std::fabs(SetupArea(*v[0], *v[1], *v[2]));
    const int32_t diff = int32_t(std::bit_cast<uint32_t>(texels) - std::bit_cast<uint32_t>(screen));
    const int32_t last = int32_t(std::min(std::max(tex->LevelCount, 1u), kTextureLevels)) - 1;
    const uint32_t level = uint32_t(std::clamp(diff >> 24, 0, last));
    if (level == lastLevel)
        return p;
    lastLevel = level;
    const TextureLevel& l = tex->Levels[level];
    RegisterShadows& s = ctx->Shadow;
    s.TexelReadControl = (s.TexelReadControl & ~0x3FE00u) | (l.Log2Width & 15) << 9 | (l.Log2Height & 15) << 13 |
                         ((level > 0 ? ctx->MinFilterLinear : ctx->MagFilterLinear) ? 1u << 17 : 0u);
    s.TexelLayout = (s.TexelLayout & ~0x1FFu) | (l.PP0 & 7) | (l.PP1 & 7) << 3 | (l.PP2 & 7) << 6;
    p[0] = TexelReadControl, p[1] = s.TexelReadControl;
    p[2] = TexelLayout, p[3] = s.TexelLayout;
    p[4] = TexelBase, p[5] = l.TexelOffset;
    return p + 6;
}

#define ARVN_DELTA(name, routine)                                                                  \
    void name(RenderContext* ctx, const D3DINSTRUCTION* instruction, D3DTLVERTEX* vertices, const void* primitives) \
    {                                                                                              \
        DeltaTriangles<routine>(ctx, instruction, vertices, primitives);                           \
    }
ARVN_DELTA(Delta_Tri_XY_FLAT, kXyFlat)
ARVN_DELTA(Delta_Tri_XY_16BIT_MONO_FLAT, kXyMonoFlat)
ARVN_DELTA(Delta_Tri_XYZ_RGBF, kXyzRgbf)
ARVN_DELTA(Delta_Tri_XYZ_STQ_RGBF, kStqRgbf)
ARVN_DELTA(Delta_Tri_XYZ_STQ_RGB_FogSpecular, kStqFogSpecular)
ARVN_DELTA(Delta_Tri_XYZ_STQ_RGBFS, kStqRgbfs)
ARVN_DELTA(Delta_MipPMTri_XYZ_STQ_RGBF, kMipStqRgbf)
ARVN_DELTA(Delta_MipPMTri_XYZ_STQ_RGB_FogSpecular, kMipStqFogSpecular)
ARVN_DELTA(P2_Tri_XY_FLATS, kP2XyFlat)
ARVN_DELTA(P2_Tri_XYZ_RGBFS, kP2XyzRgbfs)
#undef ARVN_DELTA
