// One triangle instruction's records and vertices in execute buffers of a rig's runtime, drawn as
// one RenderPrimitive in a scene; and the texture sizes the set-up routines read, for benches that
// force a routine on the context without a texture of its own.
#pragma once

#include <cstring>
#include <vector>

#include "bench/d3d_rig.h"

struct TriangleBuffers {
    // Records of four words (three vertex indices and the flags) and the vertices they index.
    void Load(D3DRig& rig, const std::vector<D3DTLVERTEX>& vertices, const std::vector<uint16_t>& records)
    {
        count = uint16_t(records.size() / 4);
        exe = rig.d3d->CreateExecuteBuffer(uint32_t(records.size() * 2));
        tl = rig.d3d->CreateExecuteBuffer(uint32_t(vertices.size() * sizeof(D3DTLVERTEX)));
        std::memcpy(rig.ddraw->SurfaceBytes(*tl).data(), vertices.data(), vertices.size() * sizeof vertices[0]);
        std::memcpy(rig.ddraw->SurfaceBytes(*exe).data(), records.data(), records.size() * 2);
    }
    bool Draw(D3DRig& rig) const
    {
        rig.d3d->BeginScene(rig.handle);
        const HRESULT r = rig.d3d->RenderPrimitive(rig.handle, {D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), count}, exe, 0, tl, 0);
        rig.d3d->EndScene(rig.handle);
        return r == DD_OK;
    }

    board::DDSurface* exe = nullptr;
    board::DDSurface* tl = nullptr;
    uint16_t count = 0;
};

// A triangle of a list: three vertices of its own after those of `vertices`, and its record.
inline void AppendListTriangle(std::vector<D3DTLVERTEX>& vertices, std::vector<uint16_t>& records, const D3DTLVERTEX& a,
                               const D3DTLVERTEX& b, const D3DTLVERTEX& c)
{
    const uint16_t first = uint16_t(vertices.size());
    vertices.insert(vertices.end(), {a, b, c});
    records.insert(records.end(), {first, uint16_t(first + 1), uint16_t(first + 2), 0});
}

// The texture-size fields of a 256 x 256 texture, as a texture change would leave them.
inline void SetTexture256(RenderContext* ctx)
{
    ctx->TexWidth = ctx->TexHeight = 256;
    ctx->TexLimitS = ctx->TexLimitT = 8;
    ctx->TexRebaseS = ctx->TexRebaseT = 7;
    ctx->TexScaleS = ctx->TexScaleT = 0.125f;
}
