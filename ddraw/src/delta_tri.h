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
