// Host triangle set-up for the chips without a setup unit: the 24 triangle routines, the
// per-primitive stream they write through, and the global tables the set-up code reads.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ddraw/src/d3dcontext.h"
#include "ddraw/src/fixedpoint.h"
#include "platform/ddk/d3dtypes.h"


// Entry i (1 to 2048) is -1/i as a ten-place decimal taken to single precision; entry 0 is 0.
// It turns scan-line counts into per-line steps without a division.
inline constexpr uint32_t kReciprocalEntries = 2049;
extern const std::array<float, kReciprocalEntries> reciprocalTable;

// Square-root brightening of texture-modulated colours: blue, green and red bytes of entry k
// at [3k], [3k + 1] and [3k + 2].
extern const std::array<uint8_t, 768> gammaTable;

// The stipple patterns of stippled alpha, one per alpha nibble; 8 rows, low 8 bits used.
extern const uint32_t FlatStipplePatterns[16][8];

// --- the primitive stream ----------------------------------------------------------------------

// The room one primitive reserves; the largest triangle takes 62 words.
inline constexpr uint32_t kPrimitiveBytes = 512;

// A context's command stream as the per-primitive code writes it: one reservation a primitive,
// whose words are plain stores. By DMA they go straight into the current sub-buffer, which is
// looked up on the bus once a sub-buffer; in FIFO mode they are gathered here and handed to the
// window in runs, each after a bounded wait for FIFO space.
struct PrimitiveStream {
    RenderContext* ctx;
    bool fifo;
    bool fifoWaits; // FIFO mode without FIFO disconnect
    bool dead;      // the chip stopped answering: the rest of the call is dropped
    int32_t fifoFree;
    uint32_t mappedSub; // the sub-buffer `mapped` holds, or ~0u
    uint32_t* mapped;   // host address of that sub-buffer's first word
    uint32_t mappedWords;
    uint32_t* reserved; // the current primitive's first word
    uint32_t gather[kPrimitiveBytes / 4];
};

void BeginPrimitives(PrimitiveStream& s, RenderContext* ctx);
// The primitive reserve step: room for `bytes` at the write pointer (submitting the sub-buffer
// or going back to the window start past the flush threshold); where the words go.
uint32_t* ReservePrimitive(PrimitiveStream& s, uint32_t bytes = kPrimitiveBytes);
// The words stored from the reservation up to `end` are the primitive's.
void CommitPrimitive(PrimitiveStream& s, uint32_t* end);

// --- what every set-up routine does to colours and texture coordinates ------------------------

// Red, green and blue each min(254, (d & 0xFE) + (s & 0xFE)); d's alpha kept.
inline uint32_t SaturatingAdd(uint32_t d, uint32_t s)
{
    const uint32_t t = (s & 0xFEFEFE) + (d & 0xFEFEFE);
    return (t & 0xFEFEFE) | (((t & 0x1010100) >> 8) * 0xFE) | (d & 0xFF000000);
}

// A colour through the brightening curve that texture modulation asks for; alpha kept.
inline uint32_t Gamma(uint32_t c)
{
    return (c & 0xFF000000) | uint32_t(gammaTable[3 * ((c >> 16) & 0xFF) + 2]) << 16 |
           uint32_t(gammaTable[3 * ((c >> 8) & 0xFF) + 1]) << 8 | gammaTable[3 * (c & 0xFF)];
}

// The block-fill colour of a 16-bit target: 5-5-5 in both halves.
inline uint32_t Packed555Twice(uint32_t c)
{
    return ((((c & 0xF80000) >> 3 | (c & 0xF800)) >> 3 | (c & 0xF8)) >> 3) * 0x10001;
}

// ConstantColour takes red in the low byte.
inline uint32_t RedBlueSwapped(uint32_t c) { return (c & 0xFF) << 16 | (c & 0xFF0000) >> 16 | (c & 0xFF00FF00); }

inline float Channel(uint32_t c, int shift) { return float((c >> shift) & 0xFF); }

// The brightness of a specular colour, 0 to 1.
inline float Luminance(uint32_t c)
{
    return (0.299f * Channel(c, 16) + 0.587f * Channel(c, 8) + 0.114f * Channel(c, 0)) / 255.0f;
}
// 1 - luminance of the specular colour: the fog factor that lightens towards white.
inline float SpecularFog(uint32_t specular) { return 1.0f - Luminance(specular); }

// The largest of three as signed integers of their patterns.
inline float LargestByPattern(float a, float b, float c)
{
    const int32_t ia = int32_t(FloatBits(a)), ib = int32_t(FloatBits(b)), ic = int32_t(FloatBits(c));
    const int32_t m = std::max({ia, ib, ic});
    return m == ia ? a : m == ib ? b : c;
}

// The whole number that moves three texture coordinates so that the largest lies inside the
// range the chip's coordinate registers hold.
inline float RebaseShift(float a, float b, float c, float limit, int32_t rebase)
{
    const float m = LargestByPattern(a, b, c);
    if (int32_t(FloatBits(m)) >= int32_t(FloatBits(limit)))
        return std::nearbyint(m) - float(rebase);
    if (m <= -limit)
        return std::nearbyint(m) + float(rebase);
    return 0.0f;
}

// A coordinate that crosses the wrap seam between vertices is moved on by one.
inline void Wrap(float (&u)[3])
{
    const float d01 = std::fabs(u[1] - u[0]), d20 = std::fabs(u[0] - u[2]), d12 = std::fabs(u[2] - u[1]);
    if (d01 > 0.5f && d12 > 0.5f) {
        if (u[1] < u[2])
            u[1] += 1.0f;
        else
            u[2] += 1.0f, u[0] += 1.0f;
    } else if (d12 > 0.5f && d20 > 0.5f) {
        if (u[2] < u[0])
            u[2] += 1.0f;
        else
            u[0] += 1.0f, u[1] += 1.0f;
    } else if (d20 > 0.5f && d01 > 0.5f) {
        if (u[1] <= u[0])
            u[1] += 1.0f, u[2] += 1.0f;
        else
            u[0] += 1.0f;
    }
}

// The triangle's s and t from its vertices, rebased and, by the wrap flags (kRenderWrapU,
// kRenderWrapV), moved across the seam. The shifts come from the vertices themselves, not from
// the arrays just stored, which would stall on reading back two stores as one.
[[gnu::always_inline]] inline void PrepareTextureCoordinates(const RenderContext* ctx, const D3DTLVERTEX& a,
                                                             const D3DTLVERTEX& b, const D3DTLVERTEX& c, float (&s)[3],
                                                             float (&t)[3])
{
    const float ns = RebaseShift(a.tu, b.tu, c.tu, ctx->TexLimitS, ctx->TexRebaseS);
    const float nt = RebaseShift(a.tv, b.tv, c.tv, ctx->TexLimitT, ctx->TexRebaseT);
    s[0] = a.tu - ns, s[1] = b.tu - ns, s[2] = c.tu - ns;
    t[0] = a.tv - nt, t[1] = b.tv - nt, t[2] = c.tv - nt;
    if (ctx->RenderFlags & kRenderWrapU)
        Wrap(s);
    if (ctx->RenderFlags & kRenderWrapV)
        Wrap(t);
}

// Stippled alpha: the pattern of the colour's alpha nibble, loaded when it is not the one the
// chip holds; returns past the words written.
uint32_t* StippleBlock(RenderContext* ctx, uint32_t colour, uint32_t* p);

// The block-fill routines turn shading off for their call and back to the shadow after it.
void SendShadingControl(PrimitiveStream& s, uint32_t value);

// --- the triangle routines ---------------------------------------------------------------------

#define ARVN_RUZIZ_TRIANGLES(X)                                                                    \
    X(Ruziz_Tri_XY_FLAT) X(Ruziz_Tri_XY_FLAT_F) X(Ruziz_Tri_XY_RGB) X(Ruziz_Tri_XY_RGBF)            \
    X(Ruziz_Tri_XYZ_FLAT) X(Ruziz_Tri_XYZ_FLAT_F) X(Ruziz_Tri_XYZ_RGB) X(Ruziz_Tri_XYZ_RGBF)        \
    X(Ruziz_Tri_XY_ST_FLAT) X(Ruziz_Tri_XY_ST_FLAT_F) X(Ruziz_Tri_XY_ST_RGB) X(Ruziz_Tri_XY_ST_RGBF) \
    X(Ruziz_Tri_XY_STQ_FLAT) X(Ruziz_Tri_XY_STQ_FLAT_F) X(Ruziz_Tri_XY_STQ_RGB)                    \
    X(Ruziz_Tri_XY_STQ_RGBF) X(Ruziz_Tri_XYZ_ST_FLAT) X(Ruziz_Tri_XYZ_ST_FLAT_F)                    \
    X(Ruziz_Tri_XYZ_ST_RGB) X(Ruziz_Tri_XYZ_ST_RGBF) X(Ruziz_Tri_XYZ_STQ_FLAT)                      \
    X(Ruziz_Tri_XYZ_STQ_FLAT_F) X(Ruziz_Tri_XYZ_STQ_RGB) X(Ruziz_Tri_XYZ_STQ_RGBF)

#define ARVN_DECLARE_TRIANGLES(name)                                                               \
    void name(RenderContext* ctx, const D3DINSTRUCTION* instruction, D3DTLVERTEX* vertices, const void* primitives);
ARVN_RUZIZ_TRIANGLES(ARVN_DECLARE_TRIANGLES)
#undef ARVN_DECLARE_TRIANGLES
