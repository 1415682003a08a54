// Records exchanged between DirectDraw and the HAL driver.
//
// Everything except DDHAL_GETDRIVERINFODATA lives on the 32-bit virtual bus, so
// pointers and entry points inside these records are bus values, not host pointers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ddk/ddcaps.h"
#include "platform/ddk/ddresult.h"

using BusPtr32 = std::uint32_t;      // address on the virtual bus, 0 = none
using EntryToken32 = std::uint32_t;  // identifies a driver entry point, 0 = not provided

// A 16-byte identifier laid out as one 32-bit word, two 16-bit words and eight bytes; Data4 starts
// at 8 because 4 + 2 + 2 bytes come before it, so the type has no padding.
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    // Compares field by field rather than as raw bytes, and returns at the first mismatch. It is
    // constexpr, so identifiers can be compared in constant expressions and static_asserts.
    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (std::size_t i = 0; i < 8; ++i) {
            if (a.Data4[i] != b.Data4[i]) return false;
        }
        return true;
    }
};
static_assert(sizeof(GUID) == 16);
static_assert(offsetof(GUID, Data4) == 8);

// Identifiers for the optional callback blocks a driver can hand out through
// GetDriverInfo. These are this platform's own values; only their distinctness matters.
inline constexpr GUID GUID_D3DCallbacks2{0x7a3e0001, 0x4152, 0x564e, {0x9d, 0x01, 0x5a, 0x3c, 0x00, 0x00, 0x44, 0x48}};
// These identifiers share Data2, Data3 and Data4 and differ only in Data1, so operator== tells
// them apart at its first test.
inline constexpr GUID GUID_MiscellaneousCallbacks{0x7a3e0002, 0x4152, 0x564e, {0x9d, 0x01, 0x5a, 0x3c, 0x00, 0x00, 0x44, 0x48}};
inline constexpr GUID GUID_KernelCallbacks{0x7a3e0003, 0x4152, 0x564e, {0x9d, 0x01, 0x5a, 0x3c, 0x00, 0x00, 0x44, 0x48}};
inline constexpr GUID GUID_VideoPortCallbacks{0x7a3e0004, 0x4152, 0x564e, {0x9d, 0x01, 0x5a, 0x3c, 0x00, 0x00, 0x44, 0x48}};
inline constexpr GUID GUID_ColorControlCallbacks{0x7a3e0005, 0x4152, 0x564e, {0x9d, 0x01, 0x5a, 0x3c, 0x00, 0x00, 0x44, 0x48}};
inline constexpr GUID GUID_D3DExtendedCaps{0x7a3e0006, 0x4152, 0x564e, {0x9d, 0x01, 0x5a, 0x3c, 0x00, 0x00, 0x44, 0x48}};

// The display mode and memory layout, 80 bytes on the bus. The offsets pin the embedded pixel
// format at 20 and the next field at 52, so DDPIXELFORMAT takes 32 bytes here. pvmList at 76 plus
// its 4 bytes ends exactly at 80, so there is no tail padding.
struct VIDMEMINFO {
    // Bus address of the primary surface, not a host pointer.
    BusPtr32 fpPrimary;
    std::uint32_t dwFlags;
    std::uint32_t dwDisplayWidth;
    std::uint32_t dwDisplayHeight;
    std::int32_t lDisplayPitch;
    DDPIXELFORMAT ddpfDisplay;
    std::uint32_t dwOffscreenAlign;
    std::uint32_t dwOverlayAlign;
    std::uint32_t dwTextureAlign;
    std::uint32_t dwZBufferAlign;
    std::uint32_t dwAlphaAlign;
    std::uint32_t dwNumHeaps;
    // A bus value like every pointer in this record; 0 means none.
    BusPtr32 pvmList;
};
static_assert(sizeof(VIDMEMINFO) == 80);
static_assert(offsetof(VIDMEMINFO, ddpfDisplay) == 20);
static_assert(offsetof(VIDMEMINFO, dwOffscreenAlign) == 52);
static_assert(offsetof(VIDMEMINFO, pvmList) == 76);

inline constexpr std::uint32_t DDHALINFO_GETDRIVERINFOSET = 0x4;

// The driver's self-description, 460 bytes on the bus. Four 4-byte words put vmiData at 16, and 16
// + 80 puts ddCaps at 96. dwMonitorFrequency at 412 means DDCORECAPS takes 316 bytes. After
// GetDriverInfo at 416, nine 4-byte fields follow: dwModeIndex 420 through lpDDExeBufCallbacks
// 456, which ends at 460.
struct DDHALINFO {
    std::uint32_t dwSize;
    // These three callback-table fields are bus addresses, with 0 meaning none, and are never
    // dereferenced as host pointers.
    BusPtr32 lpDDCallbacks;
    BusPtr32 lpDDSurfaceCallbacks;
    BusPtr32 lpDDPaletteCallbacks;
    VIDMEMINFO vmiData;
    DDCORECAPS ddCaps;
    std::uint32_t dwMonitorFrequency;
    // A token, not a callable address; 0 means the driver supplies no GetDriverInfo.
    EntryToken32 GetDriverInfo;
    std::uint32_t dwModeIndex;
    BusPtr32 lpdwFourCC;
    std::uint32_t dwNumModes;
    BusPtr32 lpModeInfo;
    std::uint32_t dwFlags;
    BusPtr32 lpPDevice;
    std::uint32_t hInstance;
    BusPtr32 lpD3DGlobalDriverData;
    BusPtr32 lpD3DHALCallbacks;
    BusPtr32 lpDDExeBufCallbacks;
};
// Any field added, removed or resized shifts these offsets and fails the build, which keeps the
// bus image stable.
static_assert(sizeof(DDHALINFO) == 460);
static_assert(offsetof(DDHALINFO, vmiData) == 16);
static_assert(offsetof(DDHALINFO, ddCaps) == 96);
static_assert(offsetof(DDHALINFO, dwMonitorFrequency) == 412);
static_assert(offsetof(DDHALINFO, GetDriverInfo) == 416);
static_assert(offsetof(DDHALINFO, dwFlags) == 436);
static_assert(offsetof(DDHALINFO, lpD3DGlobalDriverData) == 448);
static_assert(offsetof(DDHALINFO, lpDDExeBufCallbacks) == 456);

// Bit i marks the entry at byte offset 8 + 4·i of DDHAL_DDCALLBACKS. For example, CreateSurface is
// bit 1, so 8 + 4 = 12, and GetScanLine is 0x80 (bit 7), so 8 + 28 = 36. Both match the asserted
// offsets.
inline constexpr std::uint32_t DDHAL_CB32_DESTROYDRIVER = 0x1;
inline constexpr std::uint32_t DDHAL_CB32_CREATESURFACE = 0x2;
inline constexpr std::uint32_t DDHAL_CB32_SETCOLORKEY = 0x4;
inline constexpr std::uint32_t DDHAL_CB32_SETMODE = 0x8;
inline constexpr std::uint32_t DDHAL_CB32_WAITFORVERTICALBLANK = 0x10;
inline constexpr std::uint32_t DDHAL_CB32_CANCREATESURFACE = 0x20;
inline constexpr std::uint32_t DDHAL_CB32_CREATEPALETTE = 0x40;
inline constexpr std::uint32_t DDHAL_CB32_GETSCANLINE = 0x80;
inline constexpr std::uint32_t DDHAL_CB32_SETEXCLUSIVEMODE = 0x100;
inline constexpr std::uint32_t DDHAL_CB32_FLIPTOGDISURFACE = 0x200;
// The set the driver fills in.
static_assert((DDHAL_CB32_CREATESURFACE | DDHAL_CB32_WAITFORVERTICALBLANK |
               DDHAL_CB32_CANCREATESURFACE | DDHAL_CB32_GETSCANLINE) == 0xB2u);

// The driver's filled-in set gives dwFlags 0x2 | 0x10 | 0x20 | 0x80 = 0xB2. A token of 0 in an
// entry means that entry is not provided.
struct DDHAL_DDCALLBACKS {
    std::uint32_t dwSize;
    std::uint32_t dwFlags;
    EntryToken32 DestroyDriver;
    EntryToken32 CreateSurface;
    EntryToken32 SetColorKey;
    EntryToken32 SetMode;
    EntryToken32 WaitForVerticalBlank;
    EntryToken32 CanCreateSurface;
    EntryToken32 CreatePalette;
    EntryToken32 GetScanLine;
    EntryToken32 SetExclusiveMode;
    EntryToken32 FlipToGDISurface;
};
static_assert(sizeof(DDHAL_DDCALLBACKS) == 48);
static_assert(offsetof(DDHAL_DDCALLBACKS, CreateSurface) == 12);
static_assert(offsetof(DDHAL_DDCALLBACKS, GetScanLine) == 36);
static_assert(offsetof(DDHAL_DDCALLBACKS, FlipToGDISurface) == 44);

// These bits follow the surface table's entries in the same way: bit i marks offset 8 + 4·i. Lock
// is 0x8 (bit 3) at 20 and Blt is 0x20 (bit 5) at 28. No bit is defined for the reserved4 slot
// (bit 12), so SetPalette is 0x2000 (bit 13), at 8 + 52 = 60.
inline constexpr std::uint32_t DDHAL_SURFCB32_DESTROYSURFACE = 0x1;
inline constexpr std::uint32_t DDHAL_SURFCB32_FLIP = 0x2;
inline constexpr std::uint32_t DDHAL_SURFCB32_SETCLIPLIST = 0x4;
inline constexpr std::uint32_t DDHAL_SURFCB32_LOCK = 0x8;
inline constexpr std::uint32_t DDHAL_SURFCB32_UNLOCK = 0x10;
inline constexpr std::uint32_t DDHAL_SURFCB32_BLT = 0x20;
inline constexpr std::uint32_t DDHAL_SURFCB32_SETCOLORKEY = 0x40;
inline constexpr std::uint32_t DDHAL_SURFCB32_ADDATTACHEDSURFACE = 0x80;
inline constexpr std::uint32_t DDHAL_SURFCB32_GETBLTSTATUS = 0x100;
inline constexpr std::uint32_t DDHAL_SURFCB32_GETFLIPSTATUS = 0x200;
inline constexpr std::uint32_t DDHAL_SURFCB32_UPDATEOVERLAY = 0x400;
inline constexpr std::uint32_t DDHAL_SURFCB32_SETOVERLAYPOSITION = 0x800;
inline constexpr std::uint32_t DDHAL_SURFCB32_SETPALETTE = 0x2000;
// The set the driver fills in.
static_assert((DDHAL_SURFCB32_DESTROYSURFACE | DDHAL_SURFCB32_FLIP | DDHAL_SURFCB32_LOCK |
               DDHAL_SURFCB32_BLT | DDHAL_SURFCB32_GETBLTSTATUS | DDHAL_SURFCB32_GETFLIPSTATUS) ==
              0x32Bu);

// The filled-in set is DestroySurface, Flip, Lock, Blt, GetBltStatus and GetFlipStatus: 0x1 | 0x2
// | 0x8 | 0x20 | 0x100 | 0x200 = 0x32B.
struct DDHAL_DDSURFACECALLBACKS {
    std::uint32_t dwSize;
    std::uint32_t dwFlags;
    EntryToken32 DestroySurface;
    EntryToken32 Flip;
    EntryToken32 SetClipList;
    EntryToken32 Lock;
    EntryToken32 Unlock;
    EntryToken32 Blt;
    EntryToken32 SetColorKey;
    EntryToken32 AddAttachedSurface;
    EntryToken32 GetBltStatus;
    EntryToken32 GetFlipStatus;
    EntryToken32 UpdateOverlay;
    EntryToken32 SetOverlayPosition;
    // Keeps SetPalette at offset 60 and the table at 64 bytes; removing it would shift SetPalette
    // and break the bit-to-offset pairing.
    EntryToken32 reserved4;
    EntryToken32 SetPalette;
};
static_assert(sizeof(DDHAL_DDSURFACECALLBACKS) == 64);
static_assert(offsetof(DDHAL_DDSURFACECALLBACKS, Lock) == 20);
static_assert(offsetof(DDHAL_DDSURFACECALLBACKS, Blt) == 28);
static_assert(offsetof(DDHAL_DDSURFACECALLBACKS, GetFlipStatus) == 44);
static_assert(offsetof(DDHAL_DDSURFACECALLBACKS, SetPalette) == 60);

// Bits 0 to 2 pair with the first three entries at offsets 8, 12 and 16. No constant here names a
// bit for GetSysmemBltStatus at 20.
inline constexpr std::uint32_t DDHAL_MISCCB32_GETAVAILDRIVERMEMORY = 0x1;
inline constexpr std::uint32_t DDHAL_MISCCB32_UPDATENONLOCALHEAP = 0x2;
inline constexpr std::uint32_t DDHAL_MISCCB32_GETHEAPALIGNMENT = 0x4;

struct DDHAL_DDMISCELLANEOUSCALLBACKS {
    std::uint32_t dwSize;
    std::uint32_t dwFlags;
    EntryToken32 GetAvailDriverMemory;
    EntryToken32 UpdateNonLocalHeap;
    EntryToken32 GetHeapAlignment;
    EntryToken32 GetSysmemBltStatus;
};
static_assert(sizeof(DDHAL_DDMISCELLANEOUSCALLBACKS) == 24);
static_assert(offsetof(DDHAL_DDMISCELLANEOUSCALLBACKS, GetAvailDriverMemory) == 8);
static_assert(offsetof(DDHAL_DDMISCELLANEOUSCALLBACKS, GetSysmemBltStatus) == 20);

// Two entry tokens after the size and flag words, 16 bytes on the bus.
struct DDHAL_DDKERNELCALLBACKS {
    std::uint32_t dwSize;
    std::uint32_t dwFlags;
    EntryToken32 SyncSurfaceData;
    EntryToken32 SyncVideoPortData;
};
static_assert(sizeof(DDHAL_DDKERNELCALLBACKS) == 16);
static_assert(offsetof(DDHAL_DDKERNELCALLBACKS, SyncVideoPortData) == 12);

// Five entry tokens after the size and flag words: 8 + 5 × 4 = 28 bytes, with DrawPrimitives last
// at 24.
struct D3DHAL_CALLBACKS2 {
    std::uint32_t dwSize;
    std::uint32_t dwFlags;
    EntryToken32 SetRenderTarget;
    EntryToken32 Clear;
    EntryToken32 DrawOnePrimitive;
    EntryToken32 DrawOneIndexedPrimitive;
    EntryToken32 DrawPrimitives;
};
static_assert(sizeof(D3DHAL_CALLBACKS2) == 28);
static_assert(offsetof(D3DHAL_CALLBACKS2, SetRenderTarget) == 8);
static_assert(offsetof(D3DHAL_CALLBACKS2, DrawPrimitives) == 24);

// Passed to GetDriverInfo by host pointer; it never goes onto the bus.
struct DDHAL_GETDRIVERINFODATA {
    // This record holds host pointers, so its size changes with the host pointer width; for that
    // reason it carries no layout asserts, unlike the bus records.
    std::uint32_t dwSize;
    std::uint32_t dwFlags;
    // Selects which optional block is requested, by value comparison with the GUID_* identifiers.
    GUID guidInfo;
    std::uint32_t dwExpectedSize;
    void* lpvData;
    std::uint32_t dwActualSize;
    HRESULT ddRVal;
    void* dwContext;
};

// Kernel-mode callbacks' call records (host structs, like every DDHAL_*DATA call record).
struct DDHAL_SYNCSURFACEDATA {
    // Like the video-port record below, this holds host pointers and so has no fixed bus layout.
    std::uint32_t dwSize;
    void* lpDD;
    void* lpDDSurface;
    std::uint32_t dwSurfaceOffset;
    std::uint32_t fpLockPtr;
    std::int32_t lPitch;
    std::uint32_t dwOverlayOffset;
    std::uint32_t dwDriverReserved1;
    std::uint32_t dwDriverReserved2;
    std::uint32_t dwDriverReserved3;
    std::uint32_t dwDriverReserved4;
    // The result code the callee reports back through the record.
    HRESULT ddRVal;
};

struct DDHAL_SYNCVIDEOPORTDATA {
    std::uint32_t dwSize;
    void* lpDD;
    void* lpVideoPort;
    std::uint32_t dwOriginOffset;
    std::uint32_t dwHeight;
    std::uint32_t dwVBIHeight;
    std::uint32_t dwDriverReserved1;
    std::uint32_t dwDriverReserved2;
    std::uint32_t dwDriverReserved3;
    HRESULT ddRVal;
};
