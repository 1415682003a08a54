// ARVN32's per-process globals, the shared records as the driver sees them, and the way the
// driver reaches memory and the chip: everything goes through the machine's bus.
#pragma once

#include <cstdint>

#include "platform/board/bus.h"
#include "platform/board/records.h"
#include "platform/board/registers.h"
#include "platform/ddk/ddhal.h"

using board::DriverData;
using board::SharedInfo;

// --- process-wide option record ---------------------------------------------------------------

struct DXGLOBALS {
    uint32_t PatchMode;
    uint32_t ZPatch;
    uint32_t NoVBlankWait;
    uint32_t FilterStretch;
    uint32_t AlwaysDither;
    uint32_t NoFlip;
    uint32_t AdvancedDebug;
    uint32_t FilterVideo;
    uint32_t ForceAGPTextures;
    uint32_t ModuleHandle; // set by DllMain on every call
    uint32_t SharedHeap;   // handle of the heap shared between processes
};

// Flip bookkeeping of this process.
struct FLIPRECORD {
    uint32_t FlippedSurface;
    uint32_t FlipTime;
    uint32_t FrameDuration;
    uint32_t FlipPending;
    uint32_t DurationStale;
    uint32_t Wrapped;
    uint32_t WasOutsideBlank;
    uint32_t FlipLine;
};

// The 2D and download routines chosen for the chip and the pixel depth. Slot 0 caches the
// mode key the table was filled for; slots 1-19 hold routines. (A scoped enum: some slots share
// their routine's name.)
enum class ChipRenderSlot : uint32_t {
    ModeKeyCache = 0,
    PackedCopyBlt,
    PatchedCopyBlt,
    StretchCopyBlt,
    FastClear,
    FastDepthClear,
    SourceChromaBlt,
    YuvConvertBlt,
    PackedNarrowDownload,
    PackedDownload,
    PatchedDownload,
    Bypass4BitDownload,
    ScreenCopyBlt,
    LocalBufferCopyBlt,
    RuzizFastClear,
    RuzizFastDepthClear,
    TXPatchedDownload,
    TXPackedDownload,
    RuzizChromaBlt,
    RuzizStretchCopyBlt,
    kChipRenderSlots,
};
using ChipRoutine = void (*)();
struct CHIPRENDER {
    uint32_t ModeKeyCache;
    ChipRoutine Slot[uint32_t(ChipRenderSlot::kChipRenderSlots)]; // index by ChipRenderSlot; [0] unused
};

extern DXGLOBALS DXGlobals;
extern FLIPRECORD flipRecord;
extern CHIPRENDER CHIPRender;
extern uint32_t bHALInitialisedOnce;
extern DriverData* pDriverData;
// Set when a wait on the chip ran out: the chip stopped answering. Later waits try once.
extern uint32_t bChipNotAnswering;
// Sync markers sent by waits that gave up: they still come out of the output FIFO, ahead of
// the next sync's own marker, and must not be taken for it.
extern uint32_t StaleSyncMarkers;
// The toggling in-blank answer given when vertical-blank queries may not touch the chip.
extern uint32_t fakeInVerticalBlank;

// Forgets everything this process knew (the loader calls it when the process ends).
void ResetProcessGlobals();

// --- memory and registers ------------------------------------------------------------------

inline board::Bus& TheBus() { return board::SystemBus(); }

inline SharedInfo* SharedInfoOf(DriverData* dd)
{
    return dd && dd->SharedInfo ? &TheBus().Record<SharedInfo>(dd->SharedInfo) : nullptr;
}
inline DriverData* DriverDataAt(uint32_t address) { return address ? &TheBus().Record<DriverData>(address) : nullptr; }
inline uint32_t AddressOf(const void* record) { return TheBus().AddressOf(record); }

// Control registers of the register window.
inline uint32_t ReadRegister(DriverData* dd, uint32_t offset) { return TheBus().Read32(dd->RegisterBase + offset); }
inline void WriteRegister(DriverData* dd, uint32_t offset, uint32_t value) { TheBus().Write32(dd->RegisterBase + offset, value); }

inline bool IsVovezozi2(const SharedInfo* si) { return si->DeviceId == 7 || si->DeviceId == 0x3d07; }
inline bool IsVovezozi1(const SharedInfo* si) { return si->DeviceId == 4 || si->DeviceId == 0x3d04; }
inline bool OnAgp(const DriverData* dd) { return (dd->BoardFlags & 0x200) != 0; }

// --- start-up and mode (arvn32.cpp, modeset.cpp) -------------------------------------------

int32_t DllMain(uint32_t instance, uint32_t reason, void* reserved);
uint32_t DriverInit(uint32_t context);
uint32_t InitDDHAL32Bit(DriverData* dd);
void SetupGlobalData(DriverData* dd);
void DisableAllUnits(DriverData* dd);
void ChangeDDHAL32Mode(DriverData* dd);
void vRuzizChangeFBDepth(DriverData* dd, uint32_t pixelSize);
void SetupFnTable(DriverData* dd);
void GetDDHALInfo(DriverData* dd, DDHALINFO* info);
void setupRops(const uint8_t* list, uint32_t* mask, uint32_t count);
uint32_t GetDriverInfo32(DDHAL_GETDRIVERINFODATA* data);

extern const uint8_t WindowsR2toRuzizLogicop[16];
extern const uint32_t LogicopReadDest[16];

// --- video port (videoport.cpp) --------------------------------------------------------------

uint32_t SyncSurfaceData32(DDHAL_SYNCSURFACEDATA* data);
uint32_t SyncVideoPortData32(DDHAL_SYNCVIDEOPORTDATA* data);

// --- partial products (surface.cpp) ---------------------------------------------------------

void DeterminePPCode(DriverData* dd, uint32_t pitchInPixels, uint32_t* pp0, uint32_t* pp1, uint32_t* pp2, uint32_t* pp3);

// --- heap (linalloc.cpp) --------------------------------------------------------------------

void RepairHeapGroupRing(DriverData* dd);
