// Surfaces in the chip's terms: the driver's private record of every video-memory surface, the
// partial-product codes of pitches, and the create, destroy and heap callbacks.
#pragma once

#include <cstdint>

#include "ddraw/src/driver.h"
#include "platform/ddk/ddrawi.h"

constexpr uint32_t kSurfaceMagic = 0xD3D10110;

enum SurfaceFlag : uint32_t {
    kSurfPatched = 0x1,
    kSurfPitchCodesSet = 0x2,
    kSurfFormatKnown = 0x8,
    kSurfPrimary = 0x10,
    kSurfDepthNot32 = 0x20,
    kSurfDownloadedPatched = 0x40,
    kSurfVideoPort = 0x80,
};

enum SurfacePixelSize : uint32_t { kSurf8 = 0, kSurf16 = 1, kSurf32 = 2, kSurf4 = 3, kSurf24 = 4 };

struct SurfaceData {
    uint32_t Magic;
    uint32_t Flags;
    uint32_t PP0, PP1, PP2, PP3;
    uint32_t PPCode;
    uint32_t PackedPP0, PackedPP1, PackedPP2;
    uint32_t Word10;
    uint32_t PackedPPCode;
    uint32_t Word12, Word13;
    uint32_t PixelSize;
    uint32_t Log2Bpp;
    uint32_t TexelFormat;
    uint32_t ColorOrder;
    uint32_t FormatMode;
    uint32_t AlphaBit;
    uint32_t RedMask, GreenMask, BlueMask, AlphaMask;
    uint32_t HasAlpha;
    DDRAWI_DDRAWSURFACE_LCL* Surface;
    uint32_t Word26;
    uint32_t LutAddress;
    uint32_t RenderContext; // record block of the Direct3D context drawing into it, or 0
};

// The surface's record, or nullptr when dwReserved1 holds none.
SurfaceData* SurfaceDataOf(const DDRAWI_DDRAWSURFACE_LCL* surface);
// DriverData of a call's DirectDraw object, falling back to the process's own.
DriverData* DriverDataOf(const DDRAWI_DIRECTDRAW_GBL* lpDD);

void SetupPrivateSurfaceData(DriverData* dd, SurfaceData* data, DDRAWI_DDRAWSURFACE_LCL* surface);
// Smallest pitch (in pixels) from `width` up, in steps of 32, that three codes of units up to
// 2^unit can write; 0 when no pitch can.
uint32_t SearchPitch(uint32_t width, uint32_t unit);

uint32_t CanCreateSurface32(DDHAL_CANCREATESURFACEDATA* data);
uint32_t VovezoziCreateSurface32(DDHAL_CREATESURFACEDATA* data);
uint32_t RuzizCreateSurface32(DDHAL_CREATESURFACEDATA* data);
uint32_t DestroySurface32(DDHAL_DESTROYSURFACEDATA* data);
uint32_t GetHeapAlignment32(DDHAL_GETHEAPALIGNMENTDATA* data);
uint32_t GetAvailDriverMemory32(DDHAL_GETAVAILDRIVERMEMORYDATA* data);
uint32_t UpdateNonLocalHeap32(DDHAL_UPDATENONLOCALHEAPDATA* data);
