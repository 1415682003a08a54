// DirectDraw's own objects as the driver sees them (the DirectDraw object, surfaces), and the
// call records of the surface, flip, lock and status callbacks. All of these are host structs:
// DirectDraw passes them by pointer. Fields that carry video-memory addresses (fpVidMem,
// lpSurfData) hold bus addresses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ddk/ddhal.h"

inline constexpr std::uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 | std::uint32_t(std::uint8_t(c)) << 16 |
           std::uint32_t(std::uint8_t(d)) << 24;
}
inline constexpr std::uint32_t FOURCC_YUY2 = MakeFourCC('Y', 'U', 'Y', '2');
inline constexpr std::uint32_t FOURCC_Y411 = MakeFourCC('Y', '4', '1', '1');

inline constexpr HRESULT E_FAIL = HRESULT(0x80004005);
inline constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057);

// fpVidMem values a create-surface callback may answer with instead of an address.
inline constexpr std::uint32_t DDHAL_PLEASEALLOC_BLOCKSIZE = 0x00000002;

inline constexpr std::uint32_t DDRAWISURF_HASCKEYSRCBLT = 0x00000800; // ddckCKSrcBlt holds a key
inline constexpr std::uint32_t DDRAWISURF_HASPIXELFORMAT = 0x00002000;
inline constexpr std::uint32_t DDRAWISURF_INVALID = 0x10000000; // the surface was lost

inline constexpr std::uint32_t DDWAITVB_BLOCKBEGIN = 0x00000001;
inline constexpr std::uint32_t DDWAITVB_BLOCKEND = 0x00000004;
inline constexpr std::uint32_t DDWAITVB_I_TESTVB = 0x80000006;
inline constexpr std::uint32_t DDLOCK_WAIT = 0x00000001;
inline constexpr std::uint32_t DDGBS_CANBLT = 0x00000001;
inline constexpr std::uint32_t DDGBS_ISBLTDONE = 0x00000002;
inline constexpr std::uint32_t DDGFS_CANFLIP = 0x00000001;
inline constexpr std::uint32_t DDGFS_ISFLIPDONE = 0x00000002;
inline constexpr std::uint32_t DDFLIP_WAIT = 0x00000001;

struct RECTL {
    std::int32_t left, top, right, bottom;
};

struct DDCOLORKEY {
    std::uint32_t dwColorSpaceLowValue;
    std::uint32_t dwColorSpaceHighValue;
};

// Which fields of a DDSURFACEDESC are valid.
inline constexpr std::uint32_t DDSD_CAPS = 0x1;
inline constexpr std::uint32_t DDSD_HEIGHT = 0x2;
inline constexpr std::uint32_t DDSD_WIDTH = 0x4;
inline constexpr std::uint32_t DDSD_PITCH = 0x8;
inline constexpr std::uint32_t DDSD_BACKBUFFERCOUNT = 0x20;
inline constexpr std::uint32_t DDSD_ZBUFFERBITDEPTH = 0x40;
inline constexpr std::uint32_t DDSD_PIXELFORMAT = 0x1000;
inline constexpr std::uint32_t DDSD_MIPMAPCOUNT = 0x20000;

// DirectDraw's surface description. Besides its use as a call record, it is the record of the
// Direct3D texture-format list in DriverData, so it keeps its full 108-byte layout.
struct DDSURFACEDESC {
    std::uint32_t dwSize;
    std::uint32_t dwFlags;
    std::uint32_t dwHeight;
    std::uint32_t dwWidth;
    std::int32_t lPitch;
    std::uint32_t dwBackBufferCount;
    union {
        std::uint32_t dwZBufferBitDepth;
        std::uint32_t dwMipMapCount; // with DDSD_MIPMAPCOUNT: levels of a mip chain, the top counted
    };
    std::uint32_t dwAlphaBitDepth;
    std::uint32_t dwReserved;
    BusPtr32 lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};
static_assert(sizeof(DDSURFACEDESC) == 108);
static_assert(offsetof(DDSURFACEDESC, dwWidth) == 12);
static_assert(offsetof(DDSURFACEDESC, lPitch) == 16);
static_assert(offsetof(DDSURFACEDESC, dwBackBufferCount) == 20);
static_assert(offsetof(DDSURFACEDESC, dwZBufferBitDepth) == 24);
static_assert(offsetof(DDSURFACEDESC, lpSurface) == 36);
static_assert(offsetof(DDSURFACEDESC, ddckCKSrcBlt) == 64);
static_assert(offsetof(DDSURFACEDESC, ddpfPixelFormat) == 72);
static_assert(offsetof(DDSURFACEDESC, ddsCaps) == 104);

// The display-wide DirectDraw object.
struct DDRAWI_DIRECTDRAW_GBL {
    std::uint32_t dwReserved3; // the driver context DriverInit returned (DriverData's address)
    VIDMEMINFO vmiData;        // the display mode as DirectDraw knows it
};

struct PALETTEENTRY {
    std::uint8_t peRed, peGreen, peBlue, peFlags;
};

// A palette attached to a surface: its 256 colours.
struct DDRAWI_DDRAWPALETTE_GBL {
    PALETTEENTRY* lpColorTable;
};

struct DDRAWI_DDRAWSURFACE_GBL {
    std::uint32_t fpVidMem; // bus address of the surface's first byte
    std::int32_t lPitch;
    std::uint16_t wWidth;
    std::uint16_t wHeight;
    std::uint32_t dwBlockSizeX; // with fpVidMem = DDHAL_PLEASEALLOC_BLOCKSIZE: bytes (or width in bytes)
    std::uint32_t dwBlockSizeY; // and lines
    DDPIXELFORMAT ddpfSurface;
    std::uintptr_t dwReserved1; // the driver's private record of the surface
    DDRAWI_DIRECTDRAW_GBL* lpDD;
    std::uint32_t fpPhysicalVidMem; // the chip's (device) address of AGP surfaces
    std::uint32_t dwLinearSize;     // execute buffers: their size in bytes
};

struct DDRAWI_DDRAWSURFACE_LCL;

// One link of the list of surfaces attached to a surface (a mip chain: the next smaller level).
struct ATTACHLIST {
    ATTACHLIST* lpLink; // the next attachment of the same surface, or none
    DDRAWI_DDRAWSURFACE_LCL* lpAttached;
};

struct DDRAWI_DDRAWSURFACE_LCL {
    DDRAWI_DDRAWSURFACE_GBL* lpGbl;
    std::uint32_t dwFlags;
    DDSCAPS ddsCaps;
    DDRAWI_DDRAWPALETTE_GBL* lpDDPalette; // attached palette, or none
    DDCOLORKEY ddckCKSrcBlt{};             // with DDRAWISURF_HASCKEYSRCBLT
    ATTACHLIST* lpAttachList = nullptr;    // attached surfaces, or none
};

struct DDHAL_CANCREATESURFACEDATA {
    DDRAWI_DIRECTDRAW_GBL* lpDD;
    DDSURFACEDESC* lpDDSurfaceDesc;
    std::uint32_t bIsDifferentPixelFormat;
    HRESULT ddRVal;
};

struct DDHAL_CREATESURFACEDATA {
    DDRAWI_DIRECTDRAW_GBL* lpDD;
    DDSURFACEDESC* lpDDSurfaceDesc;
    DDRAWI_DDRAWSURFACE_LCL** lplpSList;
    std::uint32_t dwSCnt;
    HRESULT ddRVal;
};

struct DDHAL_DESTROYSURFACEDATA {
    DDRAWI_DIRECTDRAW_GBL* lpDD;
    DDRAWI_DDRAWSURFACE_LCL* lpDDSurface;
    HRESULT ddRVal;
};

struct DDHAL_FLIPDATA {
    DDRAWI_DIRECTDRAW_GBL* lpDD;
    DDRAWI_DDRAWSURFACE_LCL* lpSurfCurr;
    DDRAWI_DDRAWSURFACE_LCL* lpSurfTarg;
    std::uint32_t dwFlags;
    HRESULT ddRVal;
};

struct DDHAL_WAITFORVERTICALBLANKDATA {
    DDRAWI_DIRECTDRAW_GBL* lpDD;
    std::uint32_t dwFlags;
    std::uint32_t bIsInVB;
    std::uint32_t hEvent;
    HRESULT ddRVal;
};

struct DDHAL_LOCKDATA {
    DDRAWI_DIRECTDRAW_GBL* lpDD;
    DDRAWI_DDRAWSURFACE_LCL* lpDDSurface;
    std::uint32_t bHasRect;
    RECTL rArea;
    std::uint32_t lpSurfData; // bus address handed back
    HRESULT ddRVal;
    std::uint32_t dwFlags;
};

struct DDHAL_GETSCANLINEDATA {
    DDRAWI_DIRECTDRAW_GBL* lpDD;
    std::uint32_t dwScanLine;
    HRESULT ddRVal;
};

struct DDHAL_GETBLTSTATUSDATA {
    DDRAWI_DIRECTDRAW_GBL* lpDD;
    DDRAWI_DDRAWSURFACE_LCL* lpDDSurface;
    std::uint32_t dwFlags;
    HRESULT ddRVal;
};

struct DDHAL_GETFLIPSTATUSDATA {
    DDRAWI_DIRECTDRAW_GBL* lpDD;
    DDRAWI_DDRAWSURFACE_LCL* lpDDSurface;
    std::uint32_t dwFlags;
    HRESULT ddRVal;
};

struct SURFACEALIGNMENT {
    std::uint32_t dwStartAlignment;
    std::uint32_t dwPitchAlignment;
    std::uint32_t dwReserved1;
    std::uint32_t dwReserved2;
};

struct HEAPALIGNMENT {
    std::uint32_t dwSize;
    DDSCAPS ddsCaps;
    std::uint32_t dwReserved;
    SURFACEALIGNMENT ExecuteBuffer;
    SURFACEALIGNMENT Overlay;
    SURFACEALIGNMENT Texture;
    SURFACEALIGNMENT ZBuffer;
    SURFACEALIGNMENT AlphaBuffer;
    SURFACEALIGNMENT Offscreen;
    SURFACEALIGNMENT FlipTarget;
};

struct DDHAL_GETHEAPALIGNMENTDATA {
    std::uint32_t dwInstance; // the driver context
    std::uint32_t dwHeap;
    HRESULT ddRVal;
    HEAPALIGNMENT Alignment;
};

struct DDHAL_GETAVAILDRIVERMEMORYDATA {
    DDRAWI_DIRECTDRAW_GBL* lpDD;
    DDSCAPS DDSCaps;
    std::uint32_t dwTotal;
    std::uint32_t dwFree;
    HRESULT ddRVal;
};

struct DDHAL_UPDATENONLOCALHEAPDATA {
    DDRAWI_DIRECTDRAW_GBL* lpDD;
    std::uint32_t dwHeap;
    std::uint32_t fpGARTLin;
    std::uint32_t fpGARTDev;
    std::uint32_t ulPolicyMaxBytes;
    HRESULT ddRVal;
};

// Callback shapes, as DirectDraw calls them once it has resolved a table entry.
template <typename Data> using DDHalCallback = std::uint32_t (*)(Data*);

// --- blits -------------------------------------------------------------------------------------

inline constexpr std::uint32_t DDBLT_ASYNC = 0x00000200;
inline constexpr std::uint32_t DDBLT_COLORFILL = 0x00000400;
inline constexpr std::uint32_t DDBLT_DDFX = 0x00000800;
inline constexpr std::uint32_t DDBLT_KEYSRCOVERRIDE = 0x00010000;
inline constexpr std::uint32_t DDBLT_ROP = 0x00020000;
inline constexpr std::uint32_t DDBLT_WAIT = 0x01000000;
inline constexpr std::uint32_t DDBLT_DEPTHFILL = 0x02000000;

inline constexpr std::uint32_t DDBLTFX_MIRRORLEFTRIGHT = 0x00000002;
inline constexpr std::uint32_t DDBLTFX_MIRRORUPDOWN = 0x00000004;

// Raster operations (the code in bits 16-23).
inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;
inline constexpr std::uint32_t BLACKNESS = 0x00000042;
inline constexpr std::uint32_t WHITENESS = 0x00FF0062;

struct DDBLTFX {
    std::uint32_t dwSize;
    std::uint32_t dwDDFX;
    std::uint32_t dwROP;
    std::uint32_t dwFillColor; // also the fill depth of depth fills
    DDCOLORKEY ddckSrcColorkey;
    DDCOLORKEY ddckDestColorkey;
};

struct DDHAL_BLTDATA {
    DDRAWI_DIRECTDRAW_GBL* lpDD;
    DDRAWI_DDRAWSURFACE_LCL* lpDDDestSurface;
    RECTL rDest;
    DDRAWI_DDRAWSURFACE_LCL* lpDDSrcSurface;
    RECTL rSrc;
    std::uint32_t dwFlags;
    std::uint32_t dwROPFlags;
    DDBLTFX bltFX;
    HRESULT ddRVal;
};
