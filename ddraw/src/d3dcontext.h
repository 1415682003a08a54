// A Direct3D context's record, as far as the driver's 2D side and the texture loaders reach it:
// its command stream (the same layout as DriverData's, with up to 32 DMA sub-buffers) and the
// register shadows the loaders put back. The Direct3D HAL grows it.
#pragma once

#include <cstdint>

#include "ddraw/src/fifo.h"
#include "ddraw/src/surface.h"

constexpr uint32_t kRenderContextMagic = 0xD3D00100;
constexpr uint32_t kContextSubBuffers = 32;

struct RenderContext {
    uint32_t Magic;
    board::SubBuffer SubBuffers[kContextSubBuffers];
    uint32_t SendBuffer;
    uint32_t CurrentSubBuffer;
    uint32_t SubBufferCount;
    uint32_t TransferMode;
    uint32_t WritePointer;
    uint32_t HwContext;        // the hardware context its transfers run in
    uint32_t DisconnectMode;   // 1: FIFO disconnect stays on for the whole context
    uint32_t DepthReadControl; // shadow of the register
    uint32_t ZOffset;          // local-buffer window of the context's depth buffer
};

StreamFields ContextStream(RenderContext* ctx);

// Palette loaders of 8-bit palettised textures (VOVEZOZI family, RUZIZ MX).
void P2LUTDownload(DriverData* dd, SurfaceData* sd, RenderContext* ctx, DDRAWI_DDRAWSURFACE_LCL* texture);
void MXLUTDownload(DriverData* dd, SurfaceData* sd, RenderContext* ctx, DDRAWI_DDRAWSURFACE_LCL* texture);
