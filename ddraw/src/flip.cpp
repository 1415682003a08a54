/*
 * Implements the DirectDraw callbacks that flip the displayed buffer, wait on or report the
 * vertical blank and scan line, report blit and flip status, and lock surfaces. The flip,
 * blit-status, flip-status and lock callbacks go through updateFlipStatus first, so they return
 * DDERR_WASSTILLDRAWING until the previous flip has reached the screen. A nonzero DmaCount also
 * counts as busy. On the Ruziz family, the state of a pending flip lives in the shared flipRecord:
 * its time, its scan line and whether the beam has left and re-entered the blank. The Vovezozi
 * family instead reads a shared done flag or an interrupt bit.
 */
#include "ddraw/src/flip.h"

#include "ddraw/src/context.h"
#include "ddraw/src/d3dcontext.h"
#include "ddraw/src/fifo.h"
#include "ddraw/src/surface.h"
#include "platform/win32/clock.h"

using namespace board;

namespace {

// A board that reports no refresh rate is treated as running at 60 Hz.
constexpr uint32_t kFallbackRefreshRate = 60;

// The counter is taken relative to LineOrigin in unsigned arithmetic.
uint32_t ScanLine(DriverData* dd) { return ReadRegister(dd, LineCount) - ReadRegister(dd, LineOrigin); }

// Frame time not yet over since the last flip.
bool WithinFrameOfFlip() { return win32::GetTickCount() - flipRecord.FlipTime <= flipRecord.FrameDuration; }

} // namespace

bool InVerticalBlank(DriverData* dd)
{
    SharedInfo* si = SharedInfoOf(dd);
    // Ruziz boards treat LineOrigin as the end of the blank; other families read BlankEndLine.
    uint32_t blankEnd = ReadRegister(dd, si->Family == kFamilyRuziz ? LineOrigin : BlankEndLine);
    return ReadRegister(dd, LineCount) < blankEnd;
}

void getDisplayDuration(DriverData* dd)
{
    uint32_t rate = SharedInfoOf(dd)->RefreshRate;
    // Milliseconds per frame, truncated: 75 Hz gives 13, and a rate of 0 gives 1000/60 = 16.
    flipRecord.FrameDuration = 1000 / (rate ? rate : kFallbackRefreshRate);
    flipRecord.DurationStale = 0;
}

HRESULT updateFlipStatus(DriverData* dd, uint32_t surfaceAddress)
{
    if (DXGlobals.NoVBlankWait)
        return DD_OK;
    SharedInfo* si = SharedInfoOf(dd);
    if (si->Family == kFamilyVovezozi) {
        // With the handshake, the shared done flag decides; otherwise the same InterruptFlags bit
        // (mask 16) that Flip32 writes decides.
        bool done = (si->Flags & kSharedFlipHandshake) ? (si->Flags & kSharedFlipDone) != 0
                                                       : (ReadRegister(dd, InterruptFlags) & 16) != 0;
        return done ? DD_OK : DDERR_WASSTILLDRAWING;
    }
    if (flipRecord.DurationStale)
        getDisplayDuration(dd);
    // A surfaceAddress of 0 asks about any flip; a query for a surface other than the one flipped
    // away from is never held up.
    if (!flipRecord.FlipPending || (surfaceAddress != 0 && surfaceAddress != flipRecord.FlippedSurface))
        return DD_OK;
    if (InVerticalBlank(dd)) {
        // Being back in a blank after the beam was seen outside one means a blank has started
        // since the flip. FlipPending stays set until a later call outside the blank clears it at
        // the end.
        if (flipRecord.WasOutsideBlank) {
            flipRecord.Wrapped = 1;
            return DD_OK;
        }
        // Still in the blank during which the flip was issued: busy until one frame time has
        // passed.
        if (WithinFrameOfFlip())
            return DDERR_WASSTILLDRAWING;
    } else if (!flipRecord.Wrapped) {
        flipRecord.WasOutsideBlank = 1;
        if (ScanLine(dd) >= flipRecord.FlipLine && WithinFrameOfFlip())
            return DDERR_WASSTILLDRAWING;
    }
    // Reached once the frame time has run out, or once the beam has wrapped.
    flipRecord.FlipPending = 0;
    return DD_OK;
}

uint32_t Flip32(DDHAL_FLIPDATA* data)
{
    DriverData* dd = DriverDataOf(data->lpDD);
    SharedInfo* si = SharedInfoOf(dd);
    // A new flip is refused while the previous one is still pending.
    HRESULT r = updateFlipStatus(dd, 0);
    if (r != DD_OK) {
        data->ddRVal = r;
        return DDHAL_DRIVER_HANDLED;
    }
    if (ReadRegister(dd, DmaCount) != 0) {
        data->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }
    // The back buffer is shown only once everything drawn into it has run.
    if (!SyncWithChip(dd)) {
        data->ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    }
    dd->ChipTouched = 1;
    data->ddRVal = DD_OK;
    if (DXGlobals.NoFlip)
        return DDHAL_DRIVER_HANDLED;

    const uint32_t offset = data->lpSurfTarg->lpGbl->fpVidMem - dd->FrameBufferBase;
    if (si->Family == kFamilyRuziz) {
        // Ruziz takes the start in 8 KB units. For example, an offset of 0x600000 gives 0x300, and
        // on devices 2 and 6 it selects bank 255.
        WriteRegister(dd, DisplayStart, offset >> 13);
        if (si->DeviceId == 2 || si->DeviceId == 6)
            WriteRegister(dd, DisplayBank, offset < 0x400000 ? 254 : 255);
        flipRecord.FlipPending = 1;
        flipRecord.Wrapped = 0;
        flipRecord.FlipTime = win32::GetTickCount();
        // The surface shown until now (lpSurfCurr) is recorded, so locks and blits on it wait
        // until the flip is seen.
        flipRecord.FlippedSurface = data->lpSurfCurr->lpGbl->fpVidMem;
        if (InVerticalBlank(dd)) {
            flipRecord.FlipLine = 0;
            flipRecord.WasOutsideBlank = 0;
        } else {
            flipRecord.FlipLine = ScanLine(dd);
            flipRecord.WasOutsideBlank = 1;
        }
    } else {
        // Other families take the start in 8-byte units.
        WriteRegister(dd, ScreenBase, offset >> 3);
        // Clears the done flag or writes the interrupt bit, so updateFlipStatus reports busy until
        // the flip completes.
        if (si->Flags & kSharedFlipHandshake)
            si->Flags &= ~uint32_t(kSharedFlipDone);
        else
            WriteRegister(dd, InterruptFlags, 16);
    }
    return DDHAL_DRIVER_HANDLED;
}

uint32_t WaitForVerticalBlank32(DDHAL_WAITFORVERTICALBLANKDATA* data)
{
    DriverData* dd = DriverDataOf(data->lpDD);
    data->ddRVal = DD_OK;
    if (DXGlobals.NoVBlankWait) {
        // With waits disabled, bIsInVB alternates between 1 and 0 on successive calls.
        fakeInVerticalBlank ^= 1;
        data->bIsInVB = fakeInVerticalBlank;
        return DDHAL_DRIVER_HANDLED;
    }
    auto inBlank = [dd] { return InVerticalBlank(dd); };
    auto outOfBlank = [dd] { return !InVerticalBlank(dd); };
    bool ok = true;
    switch (data->dwFlags) {
    case DDWAITVB_BLOCKBEGIN:
        // Leaves any current blank first, so the call returns at the start of a new blank.
        ok = ChipWait(outOfBlank, 1) && ChipWait(inBlank, 1);
        break;
    case DDWAITVB_BLOCKEND:
        // Waits for a blank if none is running, then for its end.
        if (!InVerticalBlank(dd))
            ok = ChipWait(inBlank, 1);
        ok = ok && ChipWait(outOfBlank, 1);
        break;
    case DDWAITVB_I_TESTVB:
        data->bIsInVB = InVerticalBlank(dd) ? 1 : 0;
        break;
    default:
        return DDHAL_DRIVER_NOTHANDLED;
    }
    if (!ok)
        data->ddRVal = DDERR_GENERIC; // the line counter stood still
    return DDHAL_DRIVER_HANDLED;
}

uint32_t GetScanLine32(DDHAL_GETSCANLINEDATA* data)
{
    DriverData* dd = DriverDataOf(data->lpDD);
    if (InVerticalBlank(dd)) {
        data->dwScanLine = 0;
        data->ddRVal = DDERR_VERTICALBLANKINPROGRESS;
    } else {
        data->dwScanLine = ScanLine(dd);
        data->ddRVal = DD_OK;
    }
    return DDHAL_DRIVER_HANDLED;
}

uint32_t GetBltStatus32(DDHAL_GETBLTSTATUSDATA* data)
{
    DriverData* dd = DriverDataOf(data->lpDD);
    HRESULT r = DD_OK;
    // Only the DDGBS_CANBLT query consults the flip state for this surface.
    if (data->dwFlags == DDGBS_CANBLT)
        r = updateFlipStatus(dd, data->lpDDSurface->lpGbl->fpVidMem);
    if (r == DD_OK && ReadRegister(dd, DmaCount) != 0)
        r = DDERR_WASSTILLDRAWING;
    data->ddRVal = r;
    return DDHAL_DRIVER_HANDLED;
}

uint32_t GetFlipStatus32(DDHAL_GETFLIPSTATUSDATA* data)
{
    DriverData* dd = DriverDataOf(data->lpDD);
    HRESULT r = updateFlipStatus(dd, 0);
    if (data->dwFlags == DDGFS_CANFLIP && r == DD_OK && ReadRegister(dd, DmaCount) != 0)
        r = DDERR_WASSTILLDRAWING;
    data->ddRVal = r;
    return DDHAL_DRIVER_HANDLED;
}

uint32_t Lock32(DDHAL_LOCKDATA* data)
{
    DriverData* dd = DriverDataOf(data->lpDD);
    DDRAWI_DDRAWSURFACE_LCL* surface = data->lpDDSurface;
    DDRAWI_DDRAWSURFACE_GBL* gbl = surface->lpGbl;
    HRESULT r = updateFlipStatus(dd, gbl->fpVidMem);
    if (r != DD_OK) {
        data->ddRVal = r;
        return DDHAL_DRIVER_HANDLED;
    }
    // With DDLOCK_WAIT, busy DMA does not fail the lock; SyncWithChip below waits for it.
    if (ReadRegister(dd, DmaCount) != 0 && !(data->dwFlags & DDLOCK_WAIT)) {
        data->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }
    // A Direct3D context rendering into the surface by DMA sends what it has written first.
    if (const SurfaceData* sd = SurfaceDataOf(surface))
        if (RenderContext* ctx = ContextAtAddress(sd->RenderContext);
            ctx && ctx->RenderTarget == surface && PendingWords(ctx) > 0) {
            SharedInfo* si = SharedInfoOf(dd);
            const uint32_t remembered = si->CurrentContext;
            // The pending words are pushed under the context's own hardware context, and the
            // remembered one is restored afterwards.
            if (remembered != ctx->HwContext)
                ChangeContext(dd, si, ctx->HwContext);
            PushPendingCommands(dd, ctx);
            if (remembered != ctx->HwContext)
                ChangeContext(dd, si, remembered);
        }
    uint32_t address = gbl->fpVidMem;
    if (data->bHasRect) {
        // The bit depth comes from the surface's own pixel format if it has one, else from the
        // display's.
        uint32_t bits = (surface->dwFlags & DDRAWISURF_HASPIXELFORMAT) ? gbl->ddpfSurface.dwRGBBitCount
                                                                       : data->lpDD->vmiData.ddpfDisplay.dwRGBBitCount;
        const DDPIXELFORMAT& pf = (surface->dwFlags & DDRAWISURF_HASPIXELFORMAT) ? gbl->ddpfSurface
                                                                                 : data->lpDD->vmiData.ddpfDisplay;
        uint32_t left = uint32_t(data->rArea.left);
        // Byte offset of the column. For left = 10: 4 bpp gives 5, 24 bpp gives 30, 16 bpp gives
        // 20.
        uint32_t across = (pf.dwFlags & DDPF_PALETTEINDEXED4) || bits == 4 ? left / 2 : bits == 24 ? left * 3 : left * bits / 8;
        address += uint32_t(data->rArea.top) * uint32_t(gbl->lPitch) + across;
    }
    // The surface is handed out only once the chip has finished drawing into it.
    if (!SyncWithChip(dd)) {
        data->ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    }
    data->lpSurfData = address;
    data->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
