// Triangle set-up on the VOVEZOZI 2, whose setup unit is on the chip: culling by the context's
// sign word, and for the textured routines a three-entry cache of the vertices the banks still
// hold, so that strips and fans send about one vertex a triangle. The untextured routines keep
// the Delta's fan continuation (delta_tri.cpp).
#pragma once

#include "ddraw/src/ruziz_tri.h"

#define ARVN_P2_TRIANGLES(X)                                                                       \
    X(P2_Tri_XYZ_STQ_RGBFS) X(P2_MipTri_XYZ_STQ_RGBFS) X(P2_GouraudTextureZ) X(P2_GouraudTextureZMM) \
    X(P2_GouraudTextureFogZ) X(P2_GouraudTextureKSZ) X(P2_Tri_XY_FLATS) X(P2_Tri_XYZ_RGBFS)

#define ARVN_DECLARE_P2(name)                                                                      \
    void name(RenderContext* ctx, const D3DINSTRUCTION* instruction, D3DTLVERTEX* vertices, const void* primitives);
ARVN_P2_TRIANGLES(ARVN_DECLARE_P2)
#undef ARVN_DECLARE_P2
