// Triangle set-up on the boards with a Delta: the host culls, prepares texture coordinates and
// packs colours, loads the setup unit's three vertex banks and starts each triangle with one
// command; the unit computes edges and gradients.
#pragma once

#include "ddraw/src/ruziz_tri.h"

#define ARVN_DELTA_TRIANGLES(X)                                                                    \
    X(Delta_Tri_XY_FLAT) X(Delta_Tri_XY_16BIT_MONO_FLAT) X(Delta_Tri_XYZ_RGBF) X(Delta_Tri_XYZ_STQ_RGBF) \
    X(Delta_Tri_XYZ_STQ_RGB_FogSpecular) X(Delta_Tri_XYZ_STQ_RGBFS) X(Delta_MipPMTri_XYZ_STQ_RGBF)      \
    X(Delta_MipPMTri_XYZ_STQ_RGB_FogSpecular)

#define ARVN_DECLARE_DELTA(name)                                                                   \
    void name(RenderContext* ctx, const D3DINSTRUCTION* instruction, D3DTLVERTEX* vertices, const void* primitives);
ARVN_DELTA_TRIANGLES(ARVN_DECLARE_DELTA)
#undef ARVN_DECLARE_DELTA

// --- shared with the VOVEZOZI 2's own set-up ----------------------------------------------------

// Twice the signed screen area of a triangle on its unsnapped positions, in the order given.
inline float SetupArea(const D3DTLVERTEX& a, const D3DTLVERTEX& b, const D3DTLVERTEX& c)
{
    return (b.sy - c.sy) * (a.sx - c.sx) - (b.sx - c.sx) * (a.sy - c.sy);
}

// No mip level sent yet in this call.
inline constexpr uint32_t kNoMipLevel = ~0u;
// The mip level of a triangle from its texel area against its screen area; when it is not
// `lastLevel`, the level's registers are stored at p and `lastLevel` follows. Returns past them.
uint32_t* SendMipLevel(RenderContext* ctx, uint32_t& lastLevel, const D3DTLVERTEX* const (&v)[3], uint32_t* p);
