// ARVN32's entry: the library entry point, DriverInit and the start-up it runs, the HAL
// tables and capabilities handed to DirectDraw, and GetDriverInfo.
#include <cstring>

#include "ddraw/src/context.h"
#include "ddraw/src/ddreg.h"
#include "ddraw/src/direct3d.h"
#include "ddraw/src/driver.h"
#include "ddraw/src/entries.h"
#include "ddraw/src/fifo.h"
#include "platform/board/miniport.h"
#include "platform/win32/device.h"
#include "platform/win32/heap.h"
#include "platform/win32/module.h"
#include "platform/win32/sysinfo.h"

using namespace board;

// Indexed by the low four bits of a raster-operation code, as the blit paths do with rop & 15, so
// any index from 0 to 15 is in range.
const uint8_t WindowsR2toRuzizLogicop[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
const uint32_t LogicopReadDest[16] = {0, 0x400, 0x400, 0, 0x400, 0x400, 0x400, 0x400,
                                      0x400, 0x400, 0x400, 0x400, 0, 0x400, 0x400, 0};

namespace {

const uint8_t kRops[] = {0xcc, 0xff, 0x00}; // source copy, whiteness, blackness

constexpr uint32_t kSharedHeapInitialBytes = 2500;
// Each sub-buffer spans exactly one FIFO window, so step 6 ends sub-buffer 0 this many bytes past
// its start.
constexpr uint32_t kFifoSubBufferBytes = kFifoWindowBytes;

// A machine with one processor of the family-6 kind: bits 1 and 2 of the CPUID family field.
bool IsSingleP6()
{
    win32::SYSTEM_INFO info{};
    win32::GetSystemInfo(&info);
    // Only a processor reported as the Pentium type can qualify; any other type returns false
    // before CPUID is issued.
    if (info.dwProcessorType != win32::PROCESSOR_INTEL_PENTIUM)
        return false;
    uint32_t regs[4] = {};
    win32::Cpuid(1, regs);
    // The family is bits 8 to 11 of EAX from leaf 1. Family 6 gives 6 & 6 = 6 and passes, as do 7
    // and 0xE; family 5 gives 4 and fails.
    uint32_t family = (regs[0] >> 8) & 0xf;
    return (family & 6) == 6 && info.dwNumberOfProcessors <= 1;
}

} // namespace

int32_t DllMain(uint32_t instance, uint32_t reason, void*)
{
    // The module handle is stored on every notification, not only on attach; InitDDHAL32Bit later
    // copies it into each record.
    DXGlobals.ModuleHandle = instance;
    if (reason == win32::DLL_PROCESS_ATTACH)
        win32::DisableThreadLibraryCalls(instance);
    // Returning 1 unconditionally means loading never fails here.
    return 1;
}

// Returns the DriverData address the miniport gives for this context, or 0 if the device won't
// open, the query fails or gives 0, or start-up fails.
uint32_t DriverInit(uint32_t context)
{
    win32::HANDLE device = win32::CreateFile(kMiniportDevice, win32::GENERIC_READ,
                                             win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE, nullptr,
                                             win32::OPEN_EXISTING, 0, 0);
    if (device == win32::INVALID_HANDLE_VALUE)
        return 0;
    uint32_t address = 0;
    win32::DWORD returned = 0;
    win32::BOOL ok = win32::DeviceIoControl(device, kCodeDriverDataAddress, &context, 4, &address, 4, &returned, nullptr);
    // The handle is closed before the result is checked, so neither path leaves it open.
    win32::CloseHandle(device);
    if (!ok || address == 0)
        return 0;
    DriverData* dd = DriverDataAt(address);
    SharedInfo* si = SharedInfoOf(dd);
    // The global record is set only when DMA is enabled; GetDriverInfo32 uses it when DirectDraw
    // passes no context.
    if (si && si->DmaEnabled == 1)
        pDriverData = dd;
    return InitDDHAL32Bit(dd) ? address : 0;
}

void SetupGlobalData(DriverData* dd)
{
    // Every option with a global member pointer is copied into DXGlobals through that
    // pointer-to-member; options without one are skipped.
    for (const OptionDef& def : kOptions)
        if (def.global)
            DXGlobals.*def.global = ReadOption(def.id);
    SharedInfo* si = SharedInfoOf(dd);
    // The Ruziz family always gets RectAlloc 1, whatever the option says; other families take the
    // option.
    dd->RectAlloc = si->Family == kFamilyRuziz ? 1 : ReadOption(OptRectAlloc);
}

// Returns 1 only when the shared heap exists and the chip never stopped answering during the steps
// below, which run in the numbered order.
uint32_t InitDDHAL32Bit(DriverData* dd)
{
    SharedInfo* si = SharedInfoOf(dd);
    // Cleared first, so the final return reflects only failures seen during this start-up.
    bChipNotAnswering = 0;

    // 1. Per-record state that start-up owns.
    dd->Win16LockAddress = 0;
    dd->LockKind = 0;
    dd->DeviceLost = 0;
    dd->FlipLimit = 0;
    dd->VideoPortRunning = 0;
    dd->AgpHeapLinear = 0;
    dd->AgpHeapDevice = 0;
    dd->ChipTouched = 1;
    // Must precede step 6, which computes the FIFO window's start from RegisterBase.
    dd->RegisterBase = dd->RegisterBaseIn;

    // 2. The chip must be idle before anything is changed.
    SyncWithChip(dd);

    // 3. Options.
    vRuzizInitializeRegistryKey(dd);
    SetupGlobalData(dd);

    // 4. Mode words start from their base values.
    flipRecord.DurationStale = 1;
    dd->WriteModeWord = 1;
    dd->FillRenderBits = dd->CopyRenderBits = dd->ClearRenderBits = dd->SpareRenderBits = 64;

    // 5. Once per process.
    if (bHALInitialisedOnce != 1) {
        bool singleP6 = IsSingleP6();
        uint32_t initialised = 0;
        // Only when the Initialised option reads successfully as 0 is it set to 1; on a single
        // family-6 processor NoDMA is also written as 0. If the query fails, nothing is written.
        if (bRuzizQueryRegistryValueUlong(kOptions[OptInitialised].name, &initialised) && initialised == 0) {
            bRuzizSetRegistryValueString(kOptions[OptInitialised].name, 1);
            if (singleP6)
                bRuzizSetRegistryValueString(kOptions[OptNoDMA].name, 0);
        }
        // An existing shared heap is kept, so it is created at most once per process.
        if (DXGlobals.SharedHeap == 0)
            DXGlobals.SharedHeap = win32::HeapCreate(win32::HEAP_SHARED, kSharedHeapInitialBytes, 0);
        // Every DMA pool entry is released, so the pool starts empty.
        for (uint32_t i = 0; i < kDmaPoolSize; ++i)
            FreeDMABuffer(dd, i);
        bHALInitialisedOnce = 1;
    }

    // 6. Once per record: DriverData's own stream runs through the FIFO window.
    if (dd->BuffersReady != 1) {
        std::memset(dd->SubBuffers, 0, sizeof dd->SubBuffers);
        uint32_t start = dd->RegisterBase + FifoPort;
        // The stream starts with one sub-buffer covering one FIFO window from the register base
        // plus FifoPort.
        dd->SubBuffers[0] = {0, start, start + kFifoSubBufferBytes};
        dd->SubBufferCount = 1;
        dd->CurrentSubBuffer = 0;
        dd->SendBuffer = 0;
        // CloseBlt sends buffers only in kTransferDma mode, so in FIFO mode it has nothing to send
        // or wrap.
        dd->TransferMode = kTransferFifo;
        dd->StreamReserved = 0;
        dd->WritePointer = start;
        // DirectDraw's context end index starts at 0, matching the empty stream.
        SetEndIndex(si, kDirectDrawContext, 0);
        dd->BuffersReady = 1;
    }

    // 7-8. DirectDraw's context, then a clean chip in the current mode.
    if (si->CurrentContext != kDirectDrawContext)
        ChangeContext(dd, si, kDirectDrawContext);
    DisableAllUnits(dd);
    ChangeDDHAL32Mode(dd);

    // 9. Callback tables.
    std::memset(&dd->DDCallbacks, 0, sizeof dd->DDCallbacks);
    std::memset(&dd->SurfaceCallbacks, 0, sizeof dd->SurfaceCallbacks);
    DDHAL_DDCALLBACKS& ddcb = dd->DDCallbacks;
    ddcb.dwSize = sizeof(DDHAL_DDCALLBACKS);
    // Any family other than Ruziz gets the Vovezozi CreateSurface; Blt is chosen the same way.
    ddcb.CreateSurface = si->Family == kFamilyRuziz ? kTokenRuzizCreateSurface32 : kTokenVovezoziCreateSurface32;
    ddcb.WaitForVerticalBlank = kTokenWaitForVerticalBlank32;
    ddcb.CanCreateSurface = kTokenCanCreateSurface32;
    ddcb.GetScanLine = kTokenGetScanLine32;
    ddcb.dwFlags = DDHAL_CB32_CREATESURFACE | DDHAL_CB32_WAITFORVERTICALBLANK | DDHAL_CB32_CANCREATESURFACE |
                   DDHAL_CB32_GETSCANLINE;
    DDHAL_DDSURFACECALLBACKS& surfcb = dd->SurfaceCallbacks;
    surfcb.dwSize = sizeof(DDHAL_DDSURFACECALLBACKS);
    surfcb.DestroySurface = kTokenDestroySurface32;
    surfcb.Flip = kTokenFlip32;
    surfcb.Lock = kTokenLock32;
    surfcb.GetBltStatus = kTokenGetBltStatus32;
    surfcb.GetFlipStatus = kTokenGetFlipStatus32;
    surfcb.Blt = si->Family == kFamilyRuziz ? kTokenRuzizBlt32 : kTokenVovezoziBlt32;
    surfcb.dwFlags = DDHAL_SURFCB32_DESTROYSURFACE | DDHAL_SURFCB32_FLIP | DDHAL_SURFCB32_LOCK | DDHAL_SURFCB32_BLT |
                     DDHAL_SURFCB32_GETBLTSTATUS | DDHAL_SURFCB32_GETFLIPSTATUS;
    dd->ModuleHandle = DXGlobals.ModuleHandle;

    // 10. The DMA control word of AGP boards.
    if (IsVovezozi2(si) && OnAgp(dd)) {
        // The chip is brought idle again before a register is written.
        SyncWithChip(dd);
        bool read = false;
        uint32_t value = ReadOption(OptDMAControl, &read);
        // The register is written only when the option was actually read, so a missing option
        // leaves it untouched.
        if (read)
            WriteRegister(dd, DmaControlReg, value);
    }

    // 11. Capabilities and the Direct3D HAL.
    GetDDHALInfo(dd, &dd->HalInfo);
    D3DHALCreateDriver(dd, &dd->D3DDriverData, &dd->D3DCallbacks, &dd->D3DExeBufCallbacks);

    return DXGlobals.SharedHeap != 0 && !bChipNotAnswering ? 1 : 0;
}

void setupRops(const uint8_t* list, uint32_t* mask, uint32_t count)
{
    // Each listed code sets bit (code & 31) of word (code >> 5), so mask needs 8 words for byte
    // codes. For 0xcc that is word 6, bit 12; 0xff gives word 7, bit 31; 0x00 gives word 0, bit 0.
    // Bits are ORed, so duplicates are harmless.
    for (uint32_t i = 0; i < count; ++i)
        mask[list[i] >> 5] |= 1u << (list[i] & 31);
}

void GetDDHALInfo(DriverData* dd, DDHALINFO* info)
{
    SharedInfo* si = SharedInfoOf(dd);
    // Only Vovezozi takes the first branch; every other family, Ruziz included, takes the else
    // branch.
    const bool vovezozi = si->Family == kFamilyVovezozi;
    const bool agp2 = IsVovezozi2(si) && OnAgp(dd);
    // Zeroing first makes every field not set below read as 0.
    std::memset(info, 0, sizeof *info);
    info->dwSize = sizeof(DDHALINFO);
    DDCORECAPS& caps = info->ddCaps;
    // The count is the byte size of kRops, which equals its three entries because they are
    // uint8_t.
    setupRops(kRops, caps.dwRops, sizeof kRops);

    if (vovezozi) {
        caps.dwCaps = 0x94C207C1;
        caps.dwCaps2 = DDCAPS2_NOPAGELOCKREQUIRED | (agp2 ? DDCAPS2_NONLOCALVIDMEM : 0);
        caps.dwCKeyCaps = DDCKEYCAPS_SRCBLT | DDCKEYCAPS_SRCBLTCLRSPACE | DDCKEYCAPS_SRCBLTCLRSPACEYUV;
        caps.dwFXCaps = 0x3FCC0;
        caps.ddsCaps.dwCaps = 0x23252;
        if (ReadOption(OptVovezoziMip))
            caps.ddsCaps.dwCaps |= DDSCAPS_MIPMAP;
        if (agp2)
            caps.ddsCaps.dwCaps |= DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM;
        caps.dwZBufferBitDepths = DDBD_16;
    } else {
        caps.dwCaps = 0x948204C1;
        caps.dwCaps2 = DDCAPS2_NOPAGELOCKREQUIRED;
        caps.ddsCaps.dwCaps = 0x23252;
        // DeviceId 6 always gets colour keying, stretching, effects and mipmaps. DeviceId 2 gets
        // colour keying only when the transparency option is set; any other device gets none of
        // these.
        bool mx = si->DeviceId == 6;
        bool keyed = mx || (si->DeviceId == 2 && ReadOption(OptReportTransparency));
        if (keyed) {
            caps.dwCaps |= DDCAPS_COLORKEY;
            caps.dwCKeyCaps = DDCKEYCAPS_SRCBLT | DDCKEYCAPS_SRCBLTCLRSPACE;
        }
        if (mx) {
            caps.dwCaps |= DDCAPS_BLTSTRETCH;
            caps.dwFXCaps = 0x3FCC0;
            caps.ddsCaps.dwCaps |= DDSCAPS_MIPMAP;
        }
        caps.dwZBufferBitDepths = DDBD_16 | DDBD_32;
    }
    caps.dwAlphaBltConstBitDepths = caps.dwAlphaOverlayConstBitDepths = DDBD_2 | DDBD_4 | DDBD_8;
    caps.dwAlphaBltPixelBitDepths = caps.dwAlphaOverlayPixelBitDepths = DDBD_1 | DDBD_8;
    caps.dwAlphaBltSurfaceBitDepths = caps.dwAlphaOverlaySurfaceBitDepths = DDBD_1 | DDBD_2 | DDBD_4 | DDBD_8;
    caps.dwSVBCaps = DDCAPS_BLT;

    info->GetDriverInfo = kTokenGetDriverInfo32;
    // The flag marks the GetDriverInfo entry above as filled in.
    info->dwFlags |= DDHALINFO_GETDRIVERINFOSET;
}

namespace {

// Copies as much of an answer block as the caller expects and reports its whole size.
void Answer(DDHAL_GETDRIVERINFODATA* data, const void* block, uint32_t size)
{
    // The full size is always reported, so a caller with a short buffer can tell. For example, an
    // expected size of 8 with a 24-byte block copies 8 bytes and reports 24.
    data->dwActualSize = size;
    std::memcpy(data->lpvData, block, data->dwExpectedSize < size ? data->dwExpectedSize : size);
    data->ddRVal = DD_OK;
}

} // namespace

uint32_t GetDriverInfo32(DDHAL_GETDRIVERINFODATA* data)
{
    // A GUID matching none of the branches keeps this error while the call still returns handled.
    data->ddRVal = DDERR_CURRENTLYNOTAVAIL;
    if (data->guidInfo == GUID_D3DCallbacks2) {
        D3DHAL_CALLBACKS2 callbacks{};
        callbacks.dwSize = sizeof callbacks;
        Answer(data, &callbacks, sizeof callbacks);
    } else if (data->guidInfo == GUID_MiscellaneousCallbacks) {
        // A non-null dwContext is read as a DriverData address, the value DriverInit returns; a
        // null one falls back to the global record.
        DriverData* dd = data->dwContext ? DriverDataAt(uint32_t(reinterpret_cast<uintptr_t>(data->dwContext))) : pDriverData;
        SharedInfo* si = SharedInfoOf(dd);
        DDHAL_DDMISCELLANEOUSCALLBACKS callbacks{};
        callbacks.dwSize = sizeof callbacks;
        callbacks.GetHeapAlignment = kTokenGetHeapAlignment32;
        callbacks.dwFlags = DDHAL_MISCCB32_GETHEAPALIGNMENT;
        // Offered only when the option reads as 0 (missing reads as its default, 0); any other
        // number means DirectDraw's rectangular heap, whose memory this callback cannot count.
        uint32_t rectAlloc = 0;
        bRuzizQueryRegistryValueUlong(kOptions[OptRectAlloc].name, &rectAlloc);
        if (dd->OwnHeapInUse && rectAlloc == 0) {
            callbacks.GetAvailDriverMemory = kTokenGetAvailDriverMemory32;
            callbacks.dwFlags |= DDHAL_MISCCB32_GETAVAILDRIVERMEMORY;
        }
        // The non-local heap update is offered only on a Vovezozi2 board on AGP, matching the
        // non-local capabilities GetDDHALInfo reports.
        if (IsVovezozi2(si) && OnAgp(dd)) {
            callbacks.UpdateNonLocalHeap = kTokenUpdateNonLocalHeap32;
            callbacks.dwFlags |= DDHAL_MISCCB32_UPDATENONLOCALHEAP;
        }
        Answer(data, &callbacks, sizeof callbacks);
    } else if (data->guidInfo == GUID_KernelCallbacks) {
        DDHAL_DDKERNELCALLBACKS callbacks{};
        callbacks.dwSize = sizeof callbacks;
        callbacks.dwFlags = 3;
        callbacks.SyncSurfaceData = kTokenSyncSurfaceData32;
        callbacks.SyncVideoPortData = kTokenSyncVideoPortData32;
        Answer(data, &callbacks, sizeof callbacks);
    }
    // The call always returns handled; success or failure is carried in ddRVal.
    return DDHAL_DRIVER_HANDLED;
}
