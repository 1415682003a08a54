// The DirectDraw Blt callback and the 2D routines behind it: copies, and colour and depth fills.
#pragma once

#include <cstdint>

#include "ddraw/src/surface.h"
#include "platform/ddk/ddrawi.h"

// The shapes of the 2D routines CHIPRender holds.
using SurfaceCopyRoutine = void (*)(DriverData* dd, int32_t destPitch, int32_t sourcePitch, SurfaceData* dest,
                                    SurfaceData* source, RECTL* rDest, RECTL* rSrc, uint32_t destOffset,
                                    int32_t sourceOffset, uint32_t logicOp);
using ScreenCopyRoutine = void (*)(DriverData* dd, RECTL* rDest, RECTL* rSrc, int32_t pitch, uint32_t destOffset,
                                   int32_t sourceOffset, uint32_t logicOp);
using SurfaceClearRoutine = void (*)(DriverData* dd, DDRAWI_DDRAWSURFACE_GBL* dest, RECTL* rDest, uint32_t offset,
                                     uint32_t value);
using RuzizClearRoutine = void (*)(DriverData* dd, RECTL* rDest, uint32_t offset, uint32_t value);
using RuzizDepthClearRoutine = void (*)(DriverData* dd, DDRAWI_DDRAWSURFACE_LCL* dest, RECTL* rDest,
                                        uint32_t offset, uint32_t value);

using StretchRoutine = void (*)(DriverData* dd, DDHAL_BLTDATA* data, SurfaceData* dest, SurfaceData* source,
                                RECTL* rDest, RECTL* rSrc, uint32_t destOffset, uint32_t sourceOffset);
using PitchedChromaRoutine = void (*)(DriverData* dd, DDHAL_BLTDATA* data, int32_t destPitch, SurfaceData* dest,
                                      SurfaceData* source, RECTL* rDest, RECTL* rSrc, uint32_t destOffset,
                                      uint32_t sourceOffset);

using DownloadRoutine = void (*)(DriverData* dd, SurfaceData* dest, DDRAWI_DDRAWSURFACE_LCL* source, RECTL* rSrc,
                                 DDRAWI_DDRAWSURFACE_LCL* destSurface, RECTL* rDest);

// A VOVEZOZI surface whose depth is not the screen's (a texture) is drawn at its own pixel size:
// its routines set the chip's target size to the surface's and back. 4-bit surfaces keep the
// screen's, as their downloads and copies drive their bytes at the screen's addressing.
inline bool OwnDepth(const DriverData* dd, const SurfaceData* sd)
{
    return sd->PixelSize != kSurf4 && sd->PixelSize != dd->PixelSize;
}

// A depth buffer's record has no colour pixel size; its pixels are 32-bit local-buffer words.
inline bool IsDepthBuffer(const SurfaceData* sd)
{
    return sd->Surface && (sd->Surface->ddsCaps.dwCaps & DDSCAPS_ZBUFFER);
}

struct Batch;
// The target size writes around the drawing into such a surface; nothing for the others.
void TargetOwnDepth(Batch& b, const DriverData* dd, const SurfaceData* sd);
void TargetScreenDepth(Batch& b, const DriverData* dd, const SurfaceData* sd);

template <typename Routine> Routine ChipRenderRoutine(ChipRenderSlot slot)
{
    return reinterpret_cast<Routine>(CHIPRender.Slot[uint32_t(slot)]);
}

uint32_t RuzizBlt32(DDHAL_BLTDATA* data);
uint32_t VovezoziBlt32(DDHAL_BLTDATA* data);

// Copies.
void PackedVovezoziCopyBlt(DriverData*, int32_t, int32_t, SurfaceData*, SurfaceData*, RECTL*, RECTL*, uint32_t, int32_t, uint32_t);
void Packed24BitVovezoziCopyBlt(DriverData*, int32_t, int32_t, SurfaceData*, SurfaceData*, RECTL*, RECTL*, uint32_t, int32_t, uint32_t);
void PatchedVovezoziCopyBlt(DriverData*, int32_t, int32_t, SurfaceData*, SurfaceData*, RECTL*, RECTL*, uint32_t, int32_t, uint32_t);
void vRuzizLBCopyBltNative(DriverData*, int32_t, int32_t, SurfaceData*, SurfaceData*, RECTL*, RECTL*, uint32_t, int32_t, uint32_t);
void PackedTXCopyBlt(DriverData*, RECTL*, RECTL*, int32_t, uint32_t, int32_t, uint32_t);
void vVovezoziCopyBlt(DriverData*, RECTL*, RECTL*, int32_t, uint32_t, int32_t, uint32_t);
void SysMemToSysMemSurfaceCopy(DDRAWI_DDRAWSURFACE_LCL* source, DDRAWI_DDRAWSURFACE_LCL* dest, RECTL* rSrc, RECTL* rDest);

// Scaled, mirrored and colour-keyed copies.
void VovezoziStretchCopyBlt(DriverData*, DDHAL_BLTDATA*, SurfaceData*, SurfaceData*, RECTL*, RECTL*, uint32_t, uint32_t);
void VovezoziSourceChromaBlt(DriverData*, DDHAL_BLTDATA*, SurfaceData*, SurfaceData*, RECTL*, RECTL*, uint32_t, uint32_t);
void VovezoziStretchCopyChromaBlt(DriverData*, DDHAL_BLTDATA*, SurfaceData*, SurfaceData*, RECTL*, RECTL*, uint32_t, uint32_t);
void MXStretchCopyBlt(DriverData*, DDHAL_BLTDATA*, SurfaceData*, SurfaceData*, RECTL*, RECTL*, uint32_t, uint32_t);
void MXSourceChromaBlt(DriverData*, DDHAL_BLTDATA*, int32_t, SurfaceData*, SurfaceData*, RECTL*, RECTL*, uint32_t, uint32_t);
void MXStretchCopyChromaBlt(DriverData*, DDHAL_BLTDATA*, int32_t, SurfaceData*, SurfaceData*, RECTL*, RECTL*, uint32_t, uint32_t);

// Downloads from system memory.
void VovezoziPatchedTextureDownload(DriverData*, SurfaceData*, DDRAWI_DDRAWSURFACE_LCL*, RECTL*, DDRAWI_DDRAWSURFACE_LCL*, RECTL*);
void VovezoziBypass4BitPatchedTextureDownload(DriverData*, SurfaceData*, DDRAWI_DDRAWSURFACE_LCL*, RECTL*,
                                              DDRAWI_DDRAWSURFACE_LCL*, RECTL*);
void VovezoziPackedDownload(DriverData*, SurfaceData*, DDRAWI_DDRAWSURFACE_LCL*, RECTL*, DDRAWI_DDRAWSURFACE_LCL*, RECTL*);
void TXPatchedTextureDownload(DriverData*, SurfaceData*, DDRAWI_DDRAWSURFACE_LCL*, RECTL*, DDRAWI_DDRAWSURFACE_LCL*, RECTL*);
void TXPackedDownload(DriverData*, SurfaceData*, DDRAWI_DDRAWSURFACE_LCL*, RECTL*, DDRAWI_DDRAWSURFACE_LCL*, RECTL*);
// Byte offset of byte column x, row y in a 4-bit patched texture of pitch lPitch.
uint32_t Patched4BitOffset(uint32_t x, uint32_t y, int32_t lPitch);

// The YUV conversion blit and the video-port status.
uint32_t YUVtoRGB(DriverData*, DDBLTFX*, SurfaceData*, SurfaceData*, RECTL*, RECTL*, uint32_t, uint32_t);
uint32_t CheckVideoPortStatus(DriverData* dd, uint32_t wait);
using YuvRoutine = uint32_t (*)(DriverData*, DDBLTFX*, SurfaceData*, SurfaceData*, RECTL*, RECTL*, uint32_t, uint32_t);

// Fills.
void FastVovezoziClear(DriverData*, DDRAWI_DDRAWSURFACE_GBL*, RECTL*, uint32_t, uint32_t);
void FastLBVovezoziClear(DriverData*, DDRAWI_DDRAWSURFACE_GBL*, RECTL*, uint32_t, uint32_t);
void FastRuzizClear(DriverData*, RECTL*, uint32_t, uint32_t);
void FastLBRuzizClear(DriverData*, DDRAWI_DDRAWSURFACE_LCL*, RECTL*, uint32_t, uint32_t);
