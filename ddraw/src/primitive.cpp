// The drawing entry of the execute-buffer model: one point, line or triangle instruction.
#include <algorithm>
#include <cstring>
#include <span>

#include "ddraw/src/d3dcontext.h"
#include "ddraw/src/driver.h"
#include "ddraw/src/renderstate.h"
#include "platform/ddk/d3dhal.h"

using board::kSharedCursorHoldOff;

namespace {

// The bytes of an execute-buffer surface from `offset` on; empty when there are none.
std::span<uint8_t> BufferFrom(const DDRAWI_DDRAWSURFACE_LCL* surface, uint32_t offset)
{
    const DDRAWI_DDRAWSURFACE_GBL* gbl = surface ? surface->lpGbl : nullptr;
    if (!gbl || gbl->fpVidMem == 0)
        return {};
    const uint64_t size = (surface->ddsCaps.dwCaps & DDSCAPS_EXECUTEBUFFER)
                              ? gbl->dwLinearSize
                              : gbl->lPitch > 0 ? uint64_t(gbl->lPitch) * gbl->wHeight : 0;
    if (offset >= size)
        return {};
    return TheBus().SpanWithin(gbl->fpVidMem + offset, size - offset);
}

// How many of the instruction's records lie wholly in `records` and index only vertices
// below `vertices`: the renderers read them unchecked, so the instruction ends before the
// first that does not.
uint32_t UsableRecords(const D3DINSTRUCTION& in, std::span<const uint8_t> records, uint32_t vertices)
{
    const uint32_t recordBytes = in.bOpcode == D3DOP_TRIANGLE ? sizeof(D3DTRIANGLE) : sizeof(D3DLINE);
    for (uint32_t k = 0; k < in.wCount; ++k) {
        const uint64_t at = uint64_t(k) * in.bSize;
        if (at + recordBytes > records.size())
            return k;
        const uint8_t* r = records.data() + at;
        uint16_t v[3] = {};
        std::memcpy(v, r, in.bOpcode == D3DOP_TRIANGLE ? 6 : 4);
        uint32_t highest = 0;
        if (in.bOpcode == D3DOP_TRIANGLE)
            highest = std::max({v[0], v[1], v[2]});
        else if (in.bOpcode == D3DOP_LINE)
            highest = std::max(v[0], v[1]);
        else if (v[0] > 0) // a point record: wCount vertices from wFirst
            highest = uint32_t(v[1]) + v[0] - 1;
        if (highest >= vertices)
            return k;
    }
    return in.wCount;
}

} // namespace

uint32_t RenderPrimitive(D3DHAL_RENDERPRIMITIVEDATA* data)
{
    if (data->diInstruction.wCount == 0) {
        data->ddrval = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    }
    RenderContext* ctx = ContextOfHandle(data->dwhContext);
    if (!ctx) {
        data->ddrval = D3DHAL_CONTEXT_BAD;
        return DDHAL_DRIVER_HANDLED;
    }
    DriverData* dd = ctx->Display;
    if (ctx->DisplayGeneration != dd->ModeChangeCount) {
        ctx->DisplayGeneration = dd->ModeChangeCount;
        dd->ChipTouched = 1;
    }
    ClaimChip(ctx);

    D3DINSTRUCTION instruction = data->diInstruction;
    const bool draws = instruction.bOpcode >= D3DOP_POINT && instruction.bOpcode <= D3DOP_TRIANGLE;
    const std::span<const uint8_t> records = BufferFrom(data->lpExeBuf, data->dwOffset);
    const std::span<uint8_t> vertexBytes = BufferFrom(data->lpTLBuf, data->dwTLOffset);
    // Vertices are read as floats in place, so a misaligned array holds none.
    const uint32_t vertexCount = reinterpret_cast<uintptr_t>(vertexBytes.data()) % alignof(D3DTLVERTEX) == 0
                                     ? uint32_t(vertexBytes.size() / sizeof(D3DTLVERTEX))
                                     : 0;
    HRESULT result = DD_OK;
    if (draws) {
        const uint32_t usable = UsableRecords(instruction, records, vertexCount);
        if (usable < instruction.wCount) {
            instruction.wCount = uint16_t(usable);
            result = DDERR_INVALIDPARAMS;
        }
    }

    SharedInfo* si = SharedInfoOf(dd);
    si->Flags |= kSharedCursorHoldOff;
    if (dd->ChipTouched)
        ctx->Dirty |= kDirtyTarget;
    if (ctx->ZVisibleMode) {
        data->dwStatus &= ~D3DSTATUS_ZNOTVISIBLE;
        data->ddrval = DD_OK;
        si->Flags &= ~uint32_t(kSharedCursorHoldOff);
        return DDHAL_DRIVER_HANDLED;
    }
    if (ctx->Dirty) {
        ctx->HandleDirtyState(dd, ctx);
        ctx->Dirty = 0;
        if (!ctx->TextureUsable) {
            ctx->Dirty = kDirtyTexture;
            data->ddrval = DDERR_INVALIDPARAMS;
            si->Flags &= ~uint32_t(kSharedCursorHoldOff);
            return DDHAL_DRIVER_HANDLED;
        }
    }
    if (draws && instruction.wCount > 0) {
        // The vertex array is written too: the set-up stores each rounded sy back.
        auto* vertices = reinterpret_cast<D3DTLVERTEX*>(vertexBytes.data());
        const Renderer renderer = instruction.bOpcode == D3DOP_TRIANGLE ? ctx->RenderTriangle
                                  : instruction.bOpcode == D3DOP_LINE   ? ctx->RenderLine
                                                                        : ctx->RenderPoint;
        renderer(ctx, &instruction, vertices, records.data());
    }
    si->Flags &= ~uint32_t(kSharedCursorHoldOff);
    data->ddrval = result;
    return DDHAL_DRIVER_HANDLED;
}
