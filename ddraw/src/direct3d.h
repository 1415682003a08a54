// The Direct3D HAL driver: its creation at HAL start-up, the per-chip device descriptions and
// the texture-format list.
#pragma once

#include <cstdint>

#include "ddraw/src/d3dcontext.h"
#include "ddraw/src/driver.h"
#include "platform/ddk/d3dhal.h"

// Live Direct3D contexts by handle (a handle is its slot index); filled by context creation.
constexpr uint32_t kContextSlotCount = 200;

// Line and triangle capabilities are the same within each chip generation.
constexpr D3DPRIMCAPS PrimCaps(uint32_t misc, uint32_t raster, uint32_t srcBlend, uint32_t destBlend, uint32_t shade,
                               uint32_t texture, uint32_t filter, uint32_t textureBlend, uint32_t address)
{
    return {sizeof(D3DPRIMCAPS), misc, raster, 0xff, srcBlend, destBlend, 0, shade, texture, filter, textureBlend,
            address, 8, 8};
}

constexpr D3DDEVICEDESC DeviceDesc(uint32_t devCaps, uint32_t zDepths, const D3DPRIMCAPS& prim)
{
    D3DDEVICEDESC d{};
    d.dwSize = sizeof(D3DDEVICEDESC);
    d.dwFlags = D3DDD_COLORMODEL | D3DDD_DEVCAPS | D3DDD_LINECAPS | D3DDD_TRICAPS | D3DDD_DEVICERENDERBITDEPTH |
                D3DDD_DEVICEZBUFFERBITDEPTH;
    d.dcmColorModel = D3DCOLOR_RGB;
    d.dwDevCaps = devCaps;
    d.dtcTransformCaps.dwSize = sizeof(D3DTRANSFORMCAPS);
    d.dlcLightingCaps.dwSize = sizeof(D3DLIGHTINGCAPS);
    d.dpcLineCaps = d.dpcTriCaps = prim;
    d.dwDeviceRenderBitDepth = DDBD_16 | DDBD_32;
    d.dwDeviceZBufferBitDepth = zDepths;
    return d;
}

// The capability words of the three chip generations.
namespace d3dcaps {
constexpr uint32_t kSortAll = D3DDEVCAPS_SORTINCREASINGZ | D3DDEVCAPS_SORTDECREASINGZ | D3DDEVCAPS_SORTEXACT;
constexpr uint32_t kSXDevCaps = D3DDEVCAPS_FLOATTLVERTEX | kSortAll | D3DDEVCAPS_TEXTUREVIDEOMEMORY;
constexpr uint32_t kTXDevCaps = D3DDEVCAPS_FLOATTLVERTEX | D3DDEVCAPS_SORTINCREASINGZ | D3DDEVCAPS_SORTEXACT |
                                D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                                D3DDEVCAPS_TEXTUREVIDEOMEMORY;
constexpr uint32_t kCull = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW;
constexpr uint32_t kMasksAndCull = D3DPMISCCAPS_MASKPLANES | D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_LINEPATTERNREP | kCull;
constexpr uint32_t kSXRaster =
    D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_SUBPIXEL | D3DPRASTERCAPS_FOGVERTEX;
constexpr uint32_t kTXRaster = kSXRaster | D3DPRASTERCAPS_STIPPLE;
constexpr uint32_t kVovezoziRaster = kTXRaster | D3DPRASTERCAPS_PAT;
constexpr uint32_t kRuzizSrcBlend = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCALPHA |
                                    D3DPBLENDCAPS_INVSRCALPHA | D3DPBLENDCAPS_DESTALPHA | D3DPBLENDCAPS_INVDESTALPHA |
                                    D3DPBLENDCAPS_DESTCOLOR | D3DPBLENDCAPS_INVDESTCOLOR | D3DPBLENDCAPS_SRCALPHASAT;
constexpr uint32_t kRuzizDestBlend = 0xff; // ZERO through INVDESTALPHA
constexpr uint32_t kVovezoziSrcBlend = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCALPHA;
constexpr uint32_t kVovezoziDestBlend = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_INVSRCALPHA;
constexpr uint32_t kVovezoziShade = D3DPSHADECAPS_COLORFLATRGB | D3DPSHADECAPS_COLORGOURAUDRGB |
                                    D3DPSHADECAPS_SPECULARFLATRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                                    D3DPSHADECAPS_ALPHAFLATBLEND | D3DPSHADECAPS_ALPHAFLATSTIPPLED |
                                    D3DPSHADECAPS_FOGFLAT | D3DPSHADECAPS_FOGGOURAUD;
constexpr uint32_t kRuzizShade = kVovezoziShade | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
constexpr uint32_t kTexture =
    D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_TRANSPARENCY;
constexpr uint32_t kFilter = D3DPTFILTERCAPS_NEAREST | D3DPTFILTERCAPS_LINEAR;
constexpr uint32_t kTextureBlend = D3DPTBLENDCAPS_DECAL | D3DPTBLENDCAPS_MODULATE | D3DPTBLENDCAPS_DECALALPHA |
                                   D3DPTBLENDCAPS_MODULATEALPHA | D3DPTBLENDCAPS_COPY;
constexpr uint32_t kAddress = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP;
static_assert(kSXDevCaps == 0x20f && kTXDevCaps == 0x25b && kMasksAndCull == 0x77 && kVovezoziRaster == 0x2b9);
static_assert(kRuzizSrcBlend == 0x7f3 && kRuzizShade == 0xc728a && kVovezoziShade == 0xc328a);
static_assert(kTexture == 0xf && kTextureBlend == 0x4f && kAddress == 0x7);
} // namespace d3dcaps

// The three device descriptions as the library is loaded; creation ORs patches into the live
// copies, and the end of a process puts these back.
inline constexpr D3DDEVICEDESC kInitialSXCaps =
    DeviceDesc(d3dcaps::kSXDevCaps, DDBD_32,
               PrimCaps(d3dcaps::kCull, d3dcaps::kSXRaster, d3dcaps::kRuzizSrcBlend, d3dcaps::kRuzizDestBlend,
                        d3dcaps::kRuzizShade, 0, 0, 0, 0));
inline constexpr D3DDEVICEDESC kInitialTXCaps =
    DeviceDesc(d3dcaps::kTXDevCaps, DDBD_16 | DDBD_32,
               PrimCaps(d3dcaps::kMasksAndCull, d3dcaps::kTXRaster, d3dcaps::kRuzizSrcBlend, d3dcaps::kRuzizDestBlend,
                        d3dcaps::kRuzizShade, d3dcaps::kTexture, d3dcaps::kFilter, d3dcaps::kTextureBlend,
                        d3dcaps::kAddress));
inline constexpr D3DDEVICEDESC kInitialVovezoziCaps =
    DeviceDesc(d3dcaps::kTXDevCaps, DDBD_16,
               PrimCaps(d3dcaps::kMasksAndCull, d3dcaps::kVovezoziRaster, d3dcaps::kVovezoziSrcBlend,
                        d3dcaps::kVovezoziDestBlend, d3dcaps::kVovezoziShade, d3dcaps::kTexture, d3dcaps::kFilter,
                        d3dcaps::kTextureBlend, d3dcaps::kAddress));

extern uint32_t D3DInitialised;
extern RenderContext* ContextSlots[kContextSlotCount];
extern D3DDEVICEDESC SXCaps;
extern D3DDEVICEDESC TXCaps;
extern D3DDEVICEDESC VovezoziCaps;

// Fills the three result slots: the global-driver-data block, the callbacks block and no
// execute-buffer callbacks; or three nulls when Direct3D is disabled or memory ran out.
void D3DHALCreateDriver(DriverData* dd, uint32_t* globalData, uint32_t* callbacks, uint32_t* exeBufCallbacks);
// Fill DriverData's texture-format list and return the number of valid entries.
uint32_t BuildTextureFormatsVovezozi(DriverData* dd);
uint32_t BuildTextureFormatsTX(DriverData* dd);
