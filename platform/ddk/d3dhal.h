// The Direct3D HAL records a driver hands the Direct3D runtime (its device description, global
// driver data and callback table) and the capability bits they carry. The records live on the
// bus: pointers are bus addresses and routines are entry tokens.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/ddk/d3dtypes.h"
#include "platform/ddk/ddcaps.h"
#include "platform/ddk/ddhal.h"

// --- device description flags (which fields of D3DDEVICEDESC are valid) ------------------------

inline constexpr std::uint32_t D3DDD_COLORMODEL = 0x1;
// Each flag is its own bit, from 0x1 up to 0x100, so any mix fits one word. The nine match the
// nine field groups of D3DDEVICEDESC from dcmColorModel to dwDeviceZBufferBitDepth, while
// dwMaxBufferSize and dwMaxVertexCount have no flag.
inline constexpr std::uint32_t D3DDD_DEVCAPS = 0x2;
inline constexpr std::uint32_t D3DDD_TRANSFORMCAPS = 0x4;
inline constexpr std::uint32_t D3DDD_LIGHTINGCAPS = 0x8;
inline constexpr std::uint32_t D3DDD_BCLIPPING = 0x10;
inline constexpr std::uint32_t D3DDD_LINECAPS = 0x20;
inline constexpr std::uint32_t D3DDD_TRICAPS = 0x40;
inline constexpr std::uint32_t D3DDD_DEVICERENDERBITDEPTH = 0x80;
inline constexpr std::uint32_t D3DDD_DEVICEZBUFFERBITDEPTH = 0x100;

// Pairs each flag with its printable name, in bit order. The array size must grow with the list:
// one initializer too many fails to compile, while one too few leaves a value-initialized entry at
// the end.
inline constexpr std::array<FlagName, 9> kD3DddNames{{
    {D3DDD_COLORMODEL, "COLORMODEL"},
    {D3DDD_DEVCAPS, "DEVCAPS"},
    {D3DDD_TRANSFORMCAPS, "TRANSFORMCAPS"},
    {D3DDD_LIGHTINGCAPS, "LIGHTINGCAPS"},
    {D3DDD_BCLIPPING, "BCLIPPING"},
    {D3DDD_LINECAPS, "LINECAPS"},
    {D3DDD_TRICAPS, "TRICAPS"},
    {D3DDD_DEVICERENDERBITDEPTH, "DEVICERENDERBITDEPTH"},
    {D3DDD_DEVICEZBUFFERBITDEPTH, "DEVICEZBUFFERBITDEPTH"},
}};

// A plain value, 2, rather than a bit of a flags word, and no name table in this header lists it.
inline constexpr std::uint32_t D3DCOLOR_RGB = 2;

// --- device capabilities -----------------------------------------------------------------------

inline constexpr std::uint32_t D3DDEVCAPS_FLOATTLVERTEX = 0x1;
inline constexpr std::uint32_t D3DDEVCAPS_SORTINCREASINGZ = 0x2;
inline constexpr std::uint32_t D3DDEVCAPS_SORTDECREASINGZ = 0x4;
inline constexpr std::uint32_t D3DDEVCAPS_SORTEXACT = 0x8;
inline constexpr std::uint32_t D3DDEVCAPS_EXECUTESYSTEMMEMORY = 0x10;
inline constexpr std::uint32_t D3DDEVCAPS_EXECUTEVIDEOMEMORY = 0x20;
inline constexpr std::uint32_t D3DDEVCAPS_TLVERTEXSYSTEMMEMORY = 0x40;
inline constexpr std::uint32_t D3DDEVCAPS_TLVERTEXVIDEOMEMORY = 0x80;
inline constexpr std::uint32_t D3DDEVCAPS_TEXTURESYSTEMMEMORY = 0x100;
inline constexpr std::uint32_t D3DDEVCAPS_TEXTUREVIDEOMEMORY = 0x200;
// The bits jump from 0x200 to 0x1000, so 0x400 and 0x800 have no constant here, and a caps word
// carrying them holds bits that kD3DDevCapsNames has no entry for.
inline constexpr std::uint32_t D3DDEVCAPS_TEXTURENONLOCALVIDMEM = 0x1000;

// Eleven entries in bit order, one for each D3DDEVCAPS constant above.
inline constexpr std::array<FlagName, 11> kD3DDevCapsNames{{
    {D3DDEVCAPS_FLOATTLVERTEX, "FLOATTLVERTEX"},
    {D3DDEVCAPS_SORTINCREASINGZ, "SORTINCREASINGZ"},
    {D3DDEVCAPS_SORTDECREASINGZ, "SORTDECREASINGZ"},
    {D3DDEVCAPS_SORTEXACT, "SORTEXACT"},
    {D3DDEVCAPS_EXECUTESYSTEMMEMORY, "EXECUTESYSTEMMEMORY"},
    {D3DDEVCAPS_EXECUTEVIDEOMEMORY, "EXECUTEVIDEOMEMORY"},
    {D3DDEVCAPS_TLVERTEXSYSTEMMEMORY, "TLVERTEXSYSTEMMEMORY"},
    {D3DDEVCAPS_TLVERTEXVIDEOMEMORY, "TLVERTEXVIDEOMEMORY"},
    {D3DDEVCAPS_TEXTURESYSTEMMEMORY, "TEXTURESYSTEMMEMORY"},
    {D3DDEVCAPS_TEXTUREVIDEOMEMORY, "TEXTUREVIDEOMEMORY"},
    {D3DDEVCAPS_TEXTURENONLOCALVIDMEM, "TEXTURENONLOCALVIDMEM"},
}};

// --- primitive capabilities (D3DPRIMCAPS words) ---------------------------------------------------

inline constexpr std::uint32_t D3DPMISCCAPS_MASKPLANES = 0x1;
// Seven consecutive bits, 0x1 to 0x40, each with an entry in kD3DMiscCapsNames below.
inline constexpr std::uint32_t D3DPMISCCAPS_MASKZ = 0x2;
inline constexpr std::uint32_t D3DPMISCCAPS_LINEPATTERNREP = 0x4;
inline constexpr std::uint32_t D3DPMISCCAPS_CONFORMANT = 0x8;
inline constexpr std::uint32_t D3DPMISCCAPS_CULLNONE = 0x10;
inline constexpr std::uint32_t D3DPMISCCAPS_CULLCW = 0x20;
inline constexpr std::uint32_t D3DPMISCCAPS_CULLCCW = 0x40;

inline constexpr std::array<FlagName, 7> kD3DMiscCapsNames{{
    {D3DPMISCCAPS_MASKPLANES, "MASKPLANES"},
    {D3DPMISCCAPS_MASKZ, "MASKZ"},
    {D3DPMISCCAPS_LINEPATTERNREP, "LINEPATTERNREP"},
    {D3DPMISCCAPS_CONFORMANT, "CONFORMANT"},
    {D3DPMISCCAPS_CULLNONE, "CULLNONE"},
    {D3DPMISCCAPS_CULLCW, "CULLCW"},
    {D3DPMISCCAPS_CULLCCW, "CULLCCW"},
}};

// Ten consecutive bits, 0x1 to 0x200. A D3DPRIMCAPS holds them in dwRasterCaps, at byte 8 as
// asserted further down.
inline constexpr std::uint32_t D3DPRASTERCAPS_DITHER = 0x1;
inline constexpr std::uint32_t D3DPRASTERCAPS_ROP2 = 0x2;
inline constexpr std::uint32_t D3DPRASTERCAPS_XOR = 0x4;
inline constexpr std::uint32_t D3DPRASTERCAPS_PAT = 0x8;
inline constexpr std::uint32_t D3DPRASTERCAPS_ZTEST = 0x10;
inline constexpr std::uint32_t D3DPRASTERCAPS_SUBPIXEL = 0x20;
inline constexpr std::uint32_t D3DPRASTERCAPS_SUBPIXELX = 0x40;
inline constexpr std::uint32_t D3DPRASTERCAPS_FOGVERTEX = 0x80;
inline constexpr std::uint32_t D3DPRASTERCAPS_FOGTABLE = 0x100;
inline constexpr std::uint32_t D3DPRASTERCAPS_STIPPLE = 0x200;

inline constexpr std::array<FlagName, 10> kD3DRasterCapsNames{{
    {D3DPRASTERCAPS_DITHER, "DITHER"},
    {D3DPRASTERCAPS_ROP2, "ROP2"},
    {D3DPRASTERCAPS_XOR, "XOR"},
    {D3DPRASTERCAPS_PAT, "PAT"},
    {D3DPRASTERCAPS_ZTEST, "ZTEST"},
    {D3DPRASTERCAPS_SUBPIXEL, "SUBPIXEL"},
    {D3DPRASTERCAPS_SUBPIXELX, "SUBPIXELX"},
    {D3DPRASTERCAPS_FOGVERTEX, "FOGVERTEX"},
    {D3DPRASTERCAPS_FOGTABLE, "FOGTABLE"},
    {D3DPRASTERCAPS_STIPPLE, "STIPPLE"},
}};

// Eight bits, one per comparison, 0x1 to 0x80. The names carry no Z or alpha prefix, so the one
// table fits either of D3DPRIMCAPS's dwZCmpCaps and dwAlphaCmpCaps.
inline constexpr std::uint32_t D3DPCMPCAPS_NEVER = 0x1;
inline constexpr std::uint32_t D3DPCMPCAPS_LESS = 0x2;
inline constexpr std::uint32_t D3DPCMPCAPS_EQUAL = 0x4;
inline constexpr std::uint32_t D3DPCMPCAPS_LESSEQUAL = 0x8;
inline constexpr std::uint32_t D3DPCMPCAPS_GREATER = 0x10;
inline constexpr std::uint32_t D3DPCMPCAPS_NOTEQUAL = 0x20;
inline constexpr std::uint32_t D3DPCMPCAPS_GREATEREQUAL = 0x40;
inline constexpr std::uint32_t D3DPCMPCAPS_ALWAYS = 0x80;

inline constexpr std::array<FlagName, 8> kD3DCmpCapsNames{{
    {D3DPCMPCAPS_NEVER, "NEVER"},
    {D3DPCMPCAPS_LESS, "LESS"},
    {D3DPCMPCAPS_EQUAL, "EQUAL"},
    {D3DPCMPCAPS_LESSEQUAL, "LESSEQUAL"},
    {D3DPCMPCAPS_GREATER, "GREATER"},
    {D3DPCMPCAPS_NOTEQUAL, "NOTEQUAL"},
    {D3DPCMPCAPS_GREATEREQUAL, "GREATEREQUAL"},
    {D3DPCMPCAPS_ALWAYS, "ALWAYS"},
}};

// Eleven consecutive bits, 0x1 to 0x400. As with the comparisons, the names have no source or
// destination prefix, so the table fits either dwSrcBlendCaps or dwDestBlendCaps.
inline constexpr std::uint32_t D3DPBLENDCAPS_ZERO = 0x1;
inline constexpr std::uint32_t D3DPBLENDCAPS_ONE = 0x2;
inline constexpr std::uint32_t D3DPBLENDCAPS_SRCCOLOR = 0x4;
inline constexpr std::uint32_t D3DPBLENDCAPS_INVSRCCOLOR = 0x8;
inline constexpr std::uint32_t D3DPBLENDCAPS_SRCALPHA = 0x10;
inline constexpr std::uint32_t D3DPBLENDCAPS_INVSRCALPHA = 0x20;
inline constexpr std::uint32_t D3DPBLENDCAPS_DESTALPHA = 0x40;
inline constexpr std::uint32_t D3DPBLENDCAPS_INVDESTALPHA = 0x80;
inline constexpr std::uint32_t D3DPBLENDCAPS_DESTCOLOR = 0x100;
inline constexpr std::uint32_t D3DPBLENDCAPS_INVDESTCOLOR = 0x200;
inline constexpr std::uint32_t D3DPBLENDCAPS_SRCALPHASAT = 0x400;

inline constexpr std::array<FlagName, 11> kD3DBlendCapsNames{{
    {D3DPBLENDCAPS_ZERO, "ZERO"},
    {D3DPBLENDCAPS_ONE, "ONE"},
    {D3DPBLENDCAPS_SRCCOLOR, "SRCCOLOR"},
    {D3DPBLENDCAPS_INVSRCCOLOR, "INVSRCCOLOR"},
    {D3DPBLENDCAPS_SRCALPHA, "SRCALPHA"},
    {D3DPBLENDCAPS_INVSRCALPHA, "INVSRCALPHA"},
    {D3DPBLENDCAPS_DESTALPHA, "DESTALPHA"},
    {D3DPBLENDCAPS_INVDESTALPHA, "INVDESTALPHA"},
    {D3DPBLENDCAPS_DESTCOLOR, "DESTCOLOR"},
    {D3DPBLENDCAPS_INVDESTCOLOR, "INVDESTCOLOR"},
    {D3DPBLENDCAPS_SRCALPHASAT, "SRCALPHASAT"},
}};

// These bits are sparse: 0x2, 0x8, 0x80, 0x200, 0x1000 to 0x4000, and 0x40000 to 0x80000. A
// dwShadeCaps word with a bit in one of the gaps has no table entry for that bit.
inline constexpr std::uint32_t D3DPSHADECAPS_COLORFLATRGB = 0x2;
inline constexpr std::uint32_t D3DPSHADECAPS_COLORGOURAUDRGB = 0x8;
inline constexpr std::uint32_t D3DPSHADECAPS_SPECULARFLATRGB = 0x80;
inline constexpr std::uint32_t D3DPSHADECAPS_SPECULARGOURAUDRGB = 0x200;
inline constexpr std::uint32_t D3DPSHADECAPS_ALPHAFLATBLEND = 0x1000;
inline constexpr std::uint32_t D3DPSHADECAPS_ALPHAFLATSTIPPLED = 0x2000;
inline constexpr std::uint32_t D3DPSHADECAPS_ALPHAGOURAUDBLEND = 0x4000;
inline constexpr std::uint32_t D3DPSHADECAPS_FOGFLAT = 0x40000;
inline constexpr std::uint32_t D3DPSHADECAPS_FOGGOURAUD = 0x80000;

inline constexpr std::array<FlagName, 9> kD3DShadeCapsNames{{
    {D3DPSHADECAPS_COLORFLATRGB, "COLORFLATRGB"},
    {D3DPSHADECAPS_COLORGOURAUDRGB, "COLORGOURAUDRGB"},
    {D3DPSHADECAPS_SPECULARFLATRGB, "SPECULARFLATRGB"},
    {D3DPSHADECAPS_SPECULARGOURAUDRGB, "SPECULARGOURAUDRGB"},
    {D3DPSHADECAPS_ALPHAFLATBLEND, "ALPHAFLATBLEND"},
    {D3DPSHADECAPS_ALPHAFLATSTIPPLED, "ALPHAFLATSTIPPLED"},
    {D3DPSHADECAPS_ALPHAGOURAUDBLEND, "ALPHAGOURAUDBLEND"},
    {D3DPSHADECAPS_FOGFLAT, "FOGFLAT"},
    {D3DPSHADECAPS_FOGGOURAUD, "FOGGOURAUD"},
}};

// Four consecutive bits, 0x1 to 0x8, each with an entry in kD3DTextureCapsNames.
inline constexpr std::uint32_t D3DPTEXTURECAPS_PERSPECTIVE = 0x1;
inline constexpr std::uint32_t D3DPTEXTURECAPS_POW2 = 0x2;
inline constexpr std::uint32_t D3DPTEXTURECAPS_ALPHA = 0x4;
inline constexpr std::uint32_t D3DPTEXTURECAPS_TRANSPARENCY = 0x8;

inline constexpr std::array<FlagName, 4> kD3DTextureCapsNames{{
    {D3DPTEXTURECAPS_PERSPECTIVE, "PERSPECTIVE"},
    {D3DPTEXTURECAPS_POW2, "POW2"},
    {D3DPTEXTURECAPS_ALPHA, "ALPHA"},
    {D3DPTEXTURECAPS_TRANSPARENCY, "TRANSPARENCY"},
}};

// Bits 0 to 5 in order. The four from 0x4 on are the mipmapping filters that kD3DMipFilterCaps
// gathers.
inline constexpr std::uint32_t D3DPTFILTERCAPS_NEAREST = 0x1;
inline constexpr std::uint32_t D3DPTFILTERCAPS_LINEAR = 0x2;
inline constexpr std::uint32_t D3DPTFILTERCAPS_MIPNEAREST = 0x4;
inline constexpr std::uint32_t D3DPTFILTERCAPS_MIPLINEAR = 0x8;
inline constexpr std::uint32_t D3DPTFILTERCAPS_LINEARMIPNEAREST = 0x10;
inline constexpr std::uint32_t D3DPTFILTERCAPS_LINEARMIPLINEAR = 0x20;

inline constexpr std::array<FlagName, 6> kD3DFilterCapsNames{{
    {D3DPTFILTERCAPS_NEAREST, "NEAREST"},
    {D3DPTFILTERCAPS_LINEAR, "LINEAR"},
    {D3DPTFILTERCAPS_MIPNEAREST, "MIPNEAREST"},
    {D3DPTFILTERCAPS_MIPLINEAR, "MIPLINEAR"},
    {D3DPTFILTERCAPS_LINEARMIPNEAREST, "LINEARMIPNEAREST"},
    {D3DPTFILTERCAPS_LINEARMIPLINEAR, "LINEARMIPLINEAR"},
}};
// The four mipmapping filters, added together by the driver.
inline constexpr std::uint32_t kD3DMipFilterCaps = D3DPTFILTERCAPS_MIPNEAREST | D3DPTFILTERCAPS_MIPLINEAR |
                                                   D3DPTFILTERCAPS_LINEARMIPNEAREST |
                                                   D3DPTFILTERCAPS_LINEARMIPLINEAR;
// 0x4 | 0x8 | 0x10 | 0x20 = 0x3C, bits 2 to 5. Changing any of the four constants fails the build
// here, so the mask cannot change unnoticed.
static_assert(kD3DMipFilterCaps == 0x3Cu);

// COPY jumps to 0x40, so 0x10 and 0x20 have no constant or name here.
inline constexpr std::uint32_t D3DPTBLENDCAPS_DECAL = 0x1;
inline constexpr std::uint32_t D3DPTBLENDCAPS_MODULATE = 0x2;
inline constexpr std::uint32_t D3DPTBLENDCAPS_DECALALPHA = 0x4;
inline constexpr std::uint32_t D3DPTBLENDCAPS_MODULATEALPHA = 0x8;
inline constexpr std::uint32_t D3DPTBLENDCAPS_COPY = 0x40;

inline constexpr std::array<FlagName, 5> kD3DTextureBlendCapsNames{{
    {D3DPTBLENDCAPS_DECAL, "DECAL"},
    {D3DPTBLENDCAPS_MODULATE, "MODULATE"},
    {D3DPTBLENDCAPS_DECALALPHA, "DECALALPHA"},
    {D3DPTBLENDCAPS_MODULATEALPHA, "MODULATEALPHA"},
    {D3DPTBLENDCAPS_COPY, "COPY"},
}};

// Capability bits for dwTextureAddressCaps, not WrapTexel's mode numbers. They agree only for
// repeat (1) and mirror (2); clamping is 0x4 here but mode 0 there, so neither can stand for the
// other directly.
inline constexpr std::uint32_t D3DPTADDRESSCAPS_WRAP = 0x1;
inline constexpr std::uint32_t D3DPTADDRESSCAPS_MIRROR = 0x2;
inline constexpr std::uint32_t D3DPTADDRESSCAPS_CLAMP = 0x4;

inline constexpr std::array<FlagName, 3> kD3DAddressCapsNames{{
    {D3DPTADDRESSCAPS_WRAP, "WRAP"},
    {D3DPTADDRESSCAPS_MIRROR, "MIRROR"},
    {D3DPTADDRESSCAPS_CLAMP, "CLAMP"},
}};

// --- records -----------------------------------------------------------------------------------

struct D3DTRANSFORMCAPS {
    std::uint32_t dwSize;
    std::uint32_t dwCaps;
};
// Two 32-bit words with no padding. Any added or widened field fails this check, which keeps the
// record's bytes matching those on the bus.
static_assert(sizeof(D3DTRANSFORMCAPS) == 8);

// Four words, 16 bytes, with nothing between them.
struct D3DLIGHTINGCAPS {
    std::uint32_t dwSize;
    std::uint32_t dwCaps;
    std::uint32_t dwLightingModel;
    std::uint32_t dwNumLights;
};
static_assert(sizeof(D3DLIGHTINGCAPS) == 16);

// Fourteen 32-bit words, 56 bytes. The word at index i lies at byte 4 × i; for example,
// dwShadeCaps, the eighth word, sits at 28, and dwStippleHeight, the fourteenth, at 52.
struct D3DPRIMCAPS {
    std::uint32_t dwSize;
    std::uint32_t dwMiscCaps;
    std::uint32_t dwRasterCaps;
    std::uint32_t dwZCmpCaps;
    std::uint32_t dwSrcBlendCaps;
    std::uint32_t dwDestBlendCaps;
    std::uint32_t dwAlphaCmpCaps;
    std::uint32_t dwShadeCaps;
    std::uint32_t dwTextureCaps;
    std::uint32_t dwTextureFilterCaps;
    std::uint32_t dwTextureBlendCaps;
    std::uint32_t dwTextureAddressCaps;
    std::uint32_t dwStippleWidth;
    std::uint32_t dwStippleHeight;
};
static_assert(sizeof(D3DPRIMCAPS) == 56);
// The offset checks sample the record from front to back, so inserting, dropping or reordering a
// field moves one of them and stops the build.
static_assert(offsetof(D3DPRIMCAPS, dwRasterCaps) == 8);
static_assert(offsetof(D3DPRIMCAPS, dwShadeCaps) == 28);
static_assert(offsetof(D3DPRIMCAPS, dwTextureFilterCaps) == 36);
static_assert(offsetof(D3DPRIMCAPS, dwStippleHeight) == 52);

// The device description in its first (172-byte) form.
struct D3DDEVICEDESC {
    // Offsets add up as follows: four words reach 16, and the 8-byte transform caps reach 24.
    // bClipping takes 24 to 28, and the 16-byte lighting caps reach 44. The two 56-byte primitive
    // caps reach 100 and 156, then four words end at 172.
    std::uint32_t dwSize;
    std::uint32_t dwFlags;
    std::uint32_t dcmColorModel;
    std::uint32_t dwDevCaps;
    D3DTRANSFORMCAPS dtcTransformCaps;
    // A full 32-bit word rather than a one-byte bool, which keeps dlcLightingCaps at 28.
    std::uint32_t bClipping;
    D3DLIGHTINGCAPS dlcLightingCaps;
    // Line and triangle capabilities share one type, so the same flag constants and name tables
    // apply to both.
    D3DPRIMCAPS dpcLineCaps;
    D3DPRIMCAPS dpcTriCaps;
    std::uint32_t dwDeviceRenderBitDepth;
    std::uint32_t dwDeviceZBufferBitDepth;
    std::uint32_t dwMaxBufferSize;
    std::uint32_t dwMaxVertexCount;
};
static_assert(sizeof(D3DDEVICEDESC) == 172);
static_assert(offsetof(D3DDEVICEDESC, dwDevCaps) == 12);
static_assert(offsetof(D3DDEVICEDESC, dtcTransformCaps) == 16);
static_assert(offsetof(D3DDEVICEDESC, bClipping) == 24);
static_assert(offsetof(D3DDEVICEDESC, dlcLightingCaps) == 28);
static_assert(offsetof(D3DDEVICEDESC, dpcLineCaps) == 44);
static_assert(offsetof(D3DDEVICEDESC, dpcTriCaps) == 100);
static_assert(offsetof(D3DDEVICEDESC, dwDeviceRenderBitDepth) == 156);
static_assert(offsetof(D3DDEVICEDESC, dwDeviceZBufferBitDepth) == 160);
static_assert(offsetof(D3DDEVICEDESC, dwMaxVertexCount) == 168);

// dwSize at 0 moves the 172-byte hwCaps to 4, ending at 176. Three counts follow at 176, 180 and
// 184, then lpTextureFormats at 188.
struct D3DHAL_GLOBALDRIVERDATA {
    std::uint32_t dwSize;
    D3DDEVICEDESC hwCaps;
    std::uint32_t dwNumVertices;
    std::uint32_t dwNumClipVertices;
    std::uint32_t dwNumTextureFormats;
    BusPtr32 lpTextureFormats; // dwNumTextureFormats DDSURFACEDESC records
};
// The 192-byte total requires BusPtr32 to take four bytes; an 8-byte host pointer in its place
// would fail this check.
static_assert(sizeof(D3DHAL_GLOBALDRIVERDATA) == 192);
static_assert(offsetof(D3DHAL_GLOBALDRIVERDATA, hwCaps) == 4);
static_assert(offsetof(D3DHAL_GLOBALDRIVERDATA, dwNumVertices) == 176);
static_assert(offsetof(D3DHAL_GLOBALDRIVERDATA, dwNumClipVertices) == 180);
static_assert(offsetof(D3DHAL_GLOBALDRIVERDATA, dwNumTextureFormats) == 184);
static_assert(offsetof(D3DHAL_GLOBALDRIVERDATA, lpTextureFormats) == 188);

// The execute-buffer model's entry points; an entry of 0 is not provided.
struct D3DHAL_CALLBACKS {
    // Each entry takes 4 bytes. Reserved20 fills 20 to 27, Reserved36 fills 36 to 39, and
    // Reserved56's twenty entries fill 56 to 135. That places GetState at 136 and makes the record
    // 140 bytes.
    std::uint32_t dwSize;
    EntryToken32 ContextCreate;
    EntryToken32 ContextDestroy;
    EntryToken32 ContextDestroyAll;
    EntryToken32 SceneCapture;
    // The reserved slots keep the named entries at their asserted offsets; dropping one would
    // shift every later entry and fail the checks below.
    EntryToken32 Reserved20[2];
    EntryToken32 RenderState;
    EntryToken32 RenderPrimitive;
    EntryToken32 Reserved36;
    EntryToken32 TextureCreate;
    EntryToken32 TextureDestroy;
    EntryToken32 TextureSwap;
    EntryToken32 TextureGetSurf;
    EntryToken32 Reserved56[20];
    EntryToken32 GetState;
};
static_assert(sizeof(D3DHAL_CALLBACKS) == 140);
static_assert(offsetof(D3DHAL_CALLBACKS, ContextCreate) == 4);
static_assert(offsetof(D3DHAL_CALLBACKS, ContextDestroyAll) == 12);
static_assert(offsetof(D3DHAL_CALLBACKS, SceneCapture) == 16);
static_assert(offsetof(D3DHAL_CALLBACKS, RenderState) == 28);
static_assert(offsetof(D3DHAL_CALLBACKS, RenderPrimitive) == 32);
static_assert(offsetof(D3DHAL_CALLBACKS, TextureCreate) == 40);
static_assert(offsetof(D3DHAL_CALLBACKS, TextureGetSurf) == 52);
static_assert(offsetof(D3DHAL_CALLBACKS, GetState) == 136);

// --- context call records (host records, like the DDHAL_*DATA ones) ----------------------------

struct D3DHAL_CONTEXTCREATEDATA {
    // These records hold host pointers and carry no size or offset checks. Unlike the bus records
    // above, their layout follows the host's pointer width.
    DDRAWI_DIRECTDRAW_GBL* lpDDGbl;
    DDRAWI_DDRAWSURFACE_LCL* lpDDS;  // render target
    DDRAWI_DDRAWSURFACE_LCL* lpDDSZ; // Z buffer, or null
    std::uint32_t dwPID;             // the creating process
    std::uint32_t dwhContext;        // out
    HRESULT ddrval;
};

struct D3DHAL_CONTEXTDESTROYDATA {
    std::uint32_t dwhContext;
    HRESULT ddrval;
};

// Carries a process number rather than a context handle, unlike D3DHAL_CONTEXTDESTROYDATA.
struct D3DHAL_CONTEXTDESTROYALLDATA {
    std::uint32_t dwPID;
    HRESULT ddrval;
};

// Two plain values, not bits. START is 0, so it cannot be found by masking; the flag word has to
// be compared whole.
inline constexpr std::uint32_t D3DHAL_SCENE_CAPTURE_START = 0;
inline constexpr std::uint32_t D3DHAL_SCENE_CAPTURE_END = 1;

struct D3DHAL_SCENECAPTUREDATA {
    std::uint32_t dwhContext;
    std::uint32_t dwFlag;
    HRESULT ddrval;
};

// A batch of state records for the driver: dwCount D3DSTATE records at dwOffset bytes into the
// execute buffer, a system-memory surface.
struct D3DHAL_RENDERSTATEDATA {
    std::uint32_t dwhContext;
    std::uint32_t dwOffset;
    std::uint32_t dwCount;
    // A host surface pointer rather than a BusPtr32, as in the other call records.
    DDRAWI_DDRAWSURFACE_LCL* lpExeBuf;
    HRESULT ddrval;
};

// One drawing instruction for the driver: diInstruction.wCount records at dwOffset bytes into the
// execute buffer, indexing the D3DTLVERTEX array at dwTLOffset bytes into the TL buffer; both
// system-memory execute-buffer surfaces.
struct D3DHAL_RENDERPRIMITIVEDATA {
    std::uint32_t dwhContext;
    std::uint32_t dwOffset;
    std::uint32_t dwStatus; // in and out: D3DSTATUS_ZNOTVISIBLE
    DDRAWI_DDRAWSURFACE_LCL* lpExeBuf;
    std::uint32_t dwTLOffset;
    DDRAWI_DDRAWSURFACE_LCL* lpTLBuf;
    D3DINSTRUCTION diInstruction;
    HRESULT ddrval;
};

// --- texture call records ------------------------------------------------------------------------

struct D3DHAL_TEXTURECREATEDATA {
    // dwhContext selects the context. dwHandle is filled on return, and the destroy, swap and
    // get-surface records below each carry a 32-bit handle field of the same kind.
    std::uint32_t dwhContext;
    DDRAWI_DDRAWSURFACE_LCL* lpDDS;
    std::uint32_t dwHandle; // out
    HRESULT ddrval;
};

struct D3DHAL_TEXTUREDESTROYDATA {
    std::uint32_t dwhContext;
    std::uint32_t dwHandle;
    HRESULT ddrval;
};

// Swap carries two texture handles and no surface pointer.
struct D3DHAL_TEXTURESWAPDATA {
    std::uint32_t dwhContext;
    std::uint32_t dwhDDTexture1;
    std::uint32_t dwhDDTexture2;
    HRESULT ddrval;
};

// The reverse of create: dwHandle goes in and lpDDS comes back.
struct D3DHAL_TEXTUREGETSURFDATA {
    std::uint32_t dwhContext;
    DDRAWI_DDRAWSURFACE_LCL* lpDDS; // out
    std::uint32_t dwHandle;
    HRESULT ddrval;
};
