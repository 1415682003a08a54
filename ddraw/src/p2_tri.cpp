// The VOVEZOZI 2's textured triangle routines: one template, instanced per routine. The general
// routines take their vertex header and every per-triangle step from the render state; the fast
// ones are made for exactly one state (Gouraud, perspective, depth) and test nothing else.
#include "ddraw/src/p2_tri.h"

#include <bit>
#include <cstring>

#include "ddraw/src/d3dcontext.h"
#include "ddraw/src/delta_tri.h"
#include "ddraw/src/driver.h"

using namespace board;

namespace {

// The value a fast routine sends between Q and X.
enum class Extra { None, Fog, Intensity };

struct Routine {
    bool general; // header from the render state, rebase and wrap, stipple, flat colour
    Extra extra;  // fast routines only
    bool mip;     // a level chosen per triangle
};

// Float-bank groups of vertex 0; vertex k's lies 0x10 x k further on.
constexpr uint32_t kStqXyzHeader = 0x1C078230;   // S, T, Q, X, Y, Z
constexpr uint32_t kIntensityBit = 0x0008u << 16; // specular intensity after Q
constexpr uint32_t kFogBit = 0x0200u << 16;       // fog after that
constexpr uint32_t kColourBit = 0x4000u << 16;    // the packed colour after Z
constexpr uint32_t kFastHeader[] = {kStqXyzHeader | kColourBit, kStqXyzHeader | kFogBit | kColourBit,
                                    kStqXyzHeader | kIntensityBit | kColourBit};
constexpr uint32_t kBankStep = 0x10;
constexpr uint32_t kAreaCommand = 0x40;
constexpr uint32_t kGeneralBytes = 256;
constexpr uint32_t kFastBytes = 128;
// Culled areas below this pattern (3.0) are checked for collapsing onto one line or column.
constexpr uint32_t kSliverArea = 0x40400000;
constexpr float kSnap = 8388608.0f; // 2^23: the sum keeps no fraction

// Everything about one call that does not change from triangle to triangle.
struct Call {
    RenderContext* ctx;
    bool cull;
    uint32_t cullSign;
    bool specular, fog, gouraud, stippled, perspective;
    bool sameBanks;     // every vertex of every triangle goes to banks 0, 1, 2
    uint32_t alphaMask; // the packed colour and ConstantColour go through it
    uint32_t header;    // of vertex 0
    uint32_t render;
    uint32_t lastLevel;
};

// A vertex the banks hold: the last drawn triangle's first, second and third.
struct Cached {
    const D3DTLVERTEX* vertex;
    uint32_t bank;
};

// Three values that all snap to the same integer.
bool SnapAlike(float a, float b, float c)
{
    const float sa = a + kSnap, sb = b + kSnap, sc = c + kSnap;
    return sa == sb && sb == sc;
}

// The sign word culls a triangle of the wrong facing; a tiny one whose corners collapse onto
// one scan line or one column goes too.
bool Culled(const Call& c, const D3DTLVERTEX* const (&v)[3])
{
    const uint32_t w = FloatBits(SetupArea(*v[0], *v[1], *v[2])) ^ c.cullSign;
    if (int32_t(w) < 0)
        return true;
    return w < kSliverArea && (SnapAlike(v[0]->sy, v[1]->sy, v[2]->sy) || SnapAlike(v[0]->sx, v[1]->sx, v[2]->sx));
}

// The bank each vertex goes to, and which of them must be sent: the first may be in the bank of
// the last triangle's third or first vertex, the second in that of its third or second, the
// third is always sent. `fresh` sends all three to banks 0, 1, 2.
uint32_t Banks(const Cached (&cache)[3], const D3DTLVERTEX* const (&v)[3], bool fresh, uint32_t (&bank)[3])
{
    constexpr uint32_t kNone = 3;
    bank[0] = bank[1] = bank[2] = kNone;
    if (!fresh) {
        if (v[0] == cache[2].vertex)
            bank[0] = cache[2].bank;
        else if (v[0] == cache[0].vertex)
            bank[0] = cache[0].bank;
        if (v[1] == cache[2].vertex)
            bank[1] = cache[2].bank;
        else if (v[1] == cache[1].vertex)
            bank[1] = cache[1].bank;
        // A vertex named twice still needs a bank of its own, or a stale one would be drawn.
        if (bank[1] == bank[0])
            bank[1] = kNone;
    }
    if (bank[0] == kNone && bank[1] == kNone) {
        bank[0] = 0, bank[1] = 1, bank[2] = 2;
        return 7;
    }
    uint32_t used = 0, send = 0;
    for (uint32_t k = 0; k < 3; ++k)
        if (bank[k] != kNone)
            used |= 1u << bank[k];
    for (uint32_t k = 0; k < 3; ++k)
        if (bank[k] == kNone) {
            bank[k] = uint32_t(std::countr_one(used));
            used |= 1u << bank[k];
            send |= 1u << k;
        }
    return send;
}

template <const Routine& R>
void P2Triangles(RenderContext* ctx, const D3DINSTRUCTION* instruction, D3DTLVERTEX* vertices, const void* primitives)
{
    const uint32_t flags = ctx->RenderFlags;
    Call c{};
    c.ctx = ctx;
    c.cull = ctx->CullMode != D3DCULL_NONE;
    c.cullSign = ctx->CullSignB;
    c.render = ctx->RenderCommandBase | kAreaCommand;
    c.lastLevel = kNoMipLevel;
    if constexpr (R.general) {
        c.specular = flags & kRenderSpecular;
        c.fog = flags & kRenderFog;
        c.gouraud = flags & kRenderGouraud;
        c.stippled = flags & kRenderStippledAlpha;
        c.perspective = flags & kRenderPerspective;
        // Without shading every vertex takes the first one's intensity, so nothing is kept.
        c.sameBanks = c.specular && !c.gouraud;
        c.alphaMask = (flags & kRenderAlphaBlend) && ctx->BlendSpecial == 1 ? 0x00FFFFFFu : ~0u;
        c.header = kStqXyzHeader | (c.specular ? kIntensityBit : 0) | (c.fog ? kFogBit : 0) | (c.gouraud ? kColourBit : 0);
    } else {
        c.header = kFastHeader[uint32_t(R.extra)];
    }

    // What each sent vertex carries, fixed for the fast routines.
    const bool intensity = R.general ? c.specular : R.extra == Extra::Intensity;
    const bool fog = R.general ? c.fog : R.extra == Extra::Fog;
    const bool packed = !R.general || c.gouraud;
    const bool perspective = !R.general || c.perspective;
    const bool firstIntensity = R.general && c.specular && !c.gouraud;
    const float scaleS = ctx->TexScaleS, scaleT = ctx->TexScaleT;

    PrimitiveStream s;
    BeginPrimitives(s, ctx);
    Cached cache[3] = {};
    bool resendAll = false;
    const uint8_t* record = static_cast<const uint8_t*>(primitives);
    for (uint32_t n = instruction->wCount; n > 0 && !s.dead; --n, record += instruction->bSize) {
        D3DTRIANGLE tri;
        std::memcpy(&tri, record, sizeof tri);
        const D3DTLVERTEX* const v[3] = {vertices + tri.wV1, vertices + tri.wV2, vertices + tri.wV3};
        if (c.cull && Culled(c, v))
            continue;

        float st[3], tt[3];
        bool moved = false;
        if constexpr (R.general) {
            // A coordinate moved by the rebase or the wrap holds only for this triangle: what the
            // banks keep of it must not be used by the next.
            PrepareTextureCoordinates(ctx, *v[0], *v[1], *v[2], st, tt);
            for (uint32_t k = 0; k < 3; ++k)
                moved |= st[k] != v[k]->tu || tt[k] != v[k]->tv;
        } else {
            for (uint32_t k = 0; k < 3; ++k)
                st[k] = v[k]->tu, tt[k] = v[k]->tv;
        }
        uint32_t bank[3];
        const uint32_t send = Banks(cache, v, resendAll || moved || c.sameBanks, bank);
        for (uint32_t k = 0; k < 3; ++k)
            cache[k] = {v[k], bank[k]};
        resendAll = moved;

        uint32_t* p = ReservePrimitive(s, R.general ? kGeneralBytes : kFastBytes);
        if constexpr (R.mip)
            p = SendMipLevel(ctx, c.lastLevel, v, p);
        uint32_t render = c.render;
        if constexpr (R.general) {
            if (c.stippled) {
                p = StippleBlock(ctx, v[0]->color, p);
                render |= kCommandAreaStipple;
            }
            if (!c.gouraud) {
                p[0] = ConstantColour;
                p[1] = RedBlueSwapped(v[0]->color & c.alphaMask);
                p += 2;
            }
        }
        const float ks0 = firstIntensity ? Luminance(v[0]->specular) : 0.0f;
        for (uint32_t k = 0; k < 3; ++k) {
            if (!(send >> k & 1))
                continue;
            const D3DTLVERTEX& x = *v[k];
            const float q = perspective ? x.rhw : 1.0f;
            *p++ = c.header + kBankStep * bank[k];
            *p++ = FloatBits(st[k] * scaleS * q);
            *p++ = FloatBits(tt[k] * scaleT * q);
            *p++ = FloatBits(q);
            if (intensity)
                *p++ = FloatBits(firstIntensity ? ks0 : Luminance(x.specular));
            if (fog)
                *p++ = FloatBits(float(x.specular) * 0x1p-32f);
            *p++ = FloatBits(x.sx);
            *p++ = FloatBits(x.sy);
            *p++ = FloatBits(x.sz);
            if (packed)
                *p++ = R.general ? x.color & c.alphaMask : x.color;
        }
        p[0] = DrawTriangle;
        p[1] = render;
        CommitPrimitive(s, p + 2);
    }
}

// The routines, as data: general, the fast routines' extra value, mip.
constexpr Routine kGeneral{true, Extra::None, false};
constexpr Routine kGeneralMip{true, Extra::None, true};
constexpr Routine kFast{false, Extra::None, false};
constexpr Routine kFastMip{false, Extra::None, true};
constexpr Routine kFastFog{false, Extra::Fog, false};
constexpr Routine kFastIntensity{false, Extra::Intensity, false};

} // namespace

#define ARVN_P2(name, routine)                                                                     \
    void name(RenderContext* ctx, const D3DINSTRUCTION* instruction, D3DTLVERTEX* vertices, const void* primitives) \
    {                                                                                              \
        P2Triangles<routine>(ctx, instruction, vertices, primitives);                              \
    }
ARVN_P2(P2_Tri_XYZ_STQ_RGBFS, kGeneral)
ARVN_P2(P2_MipTri_XYZ_STQ_RGBFS, kGeneralMip)
ARVN_P2(P2_GouraudTextureZ, kFast)
ARVN_P2(P2_GouraudTextureZMM, kFastMip)
ARVN_P2(P2_GouraudTextureFogZ, kFastFog)
ARVN_P2(P2_GouraudTextureKSZ, kFastIntensity)
#undef ARVN_P2
