// The Blt callback: classifies DirectDraw's request and hands it to a 2D routine from CHIPRender.
#include "ddraw/src/blt.h"

#include "ddraw/src/context.h"
#include "ddraw/src/entries.h"
#include "ddraw/src/fifo.h"
#include "ddraw/src/flip.h"

using namespace board;

namespace {

constexpr uint32_t kRopCodeSourceCopy = 0xCC;

uint32_t RopCode(const DDHAL_BLTDATA* data) { return (data->bltFX.dwROP >> 16) & 0xff; }

bool Mirrored(const DDHAL_BLTDATA* data)
{
    return (data->dwFlags & DDBLT_DDFX) && (data->bltFX.dwDDFX & (DDBLTFX_MIRRORLEFTRIGHT | DDBLTFX_MIRRORUPDOWN));
}

bool Unscaled(const DDHAL_BLTDATA* data, const RECTL& d, const RECTL& s)
{
    return d.right - d.left == s.right - s.left && d.bottom - d.top == s.bottom - s.top && !Mirrored(data);
}

uint32_t Caps(const DDRAWI_DDRAWSURFACE_LCL* s) { return s ? s->ddsCaps.dwCaps : 0; }

// A mirrored blit within one surface: which pixels it must produce where the rectangles overlap
// is not settled, so DirectDraw is left to do it.
bool MirroredInPlace(const DDHAL_BLTDATA* data) { return Mirrored(data) && data->lpDDSrcSurface == data->lpDDDestSurface; }

template <typename Routine> void SetChipRenderSlot(ChipRenderSlot slot, Routine routine)
{
    CHIPRender.Slot[uint32_t(slot)] = reinterpret_cast<ChipRoutine>(routine);
}

// The part every request goes through before it is classified. Returns false when the call is
// answered already (a pending flip, a busy DMA engine with DDBLT_ASYNC).
bool OpenBlt(DDHAL_BLTDATA* data, DriverData*& dd, SharedInfo*& si)
{
    dd = DriverDataOf(data->lpDD);
    si = SharedInfoOf(dd);
    if (dd->ModeChangePending)
        ChangeDDHAL32Mode(dd);
    HRESULT r = updateFlipStatus(dd, data->lpDDDestSurface->lpGbl->fpVidMem);
    if (r != DD_OK) {
        data->ddRVal = r;
        return false;
    }
    if ((data->dwFlags & DDBLT_ASYNC) && ReadRegister(dd, DmaCount) != 0) {
        data->ddRVal = DDERR_WASSTILLDRAWING;
        return false;
    }
    // A chip known not to answer must first answer a sync; until it does, nothing is drawn.
    if (bChipNotAnswering && !SyncWithChip(dd)) {
        data->ddRVal = DDERR_GENERIC;
        return false;
    }
    si->Flags |= kSharedCursorHoldOff;
    if (dd->ModeKey != CHIPRender.ModeKeyCache)
        SetupFnTable(dd);
    if (si->CurrentContext != kDirectDrawContext)
        ChangeContext(dd, si, kDirectDrawContext);
    return true;
}

// Everything queued: send what a DMA-mode stream holds, and answer. A wait that ran out on the
// way (the chip stopped answering) means part of the work was dropped: the blit failed.
uint32_t CloseBlt(DDHAL_BLTDATA* data, DriverData* dd, SharedInfo* si)
{
    if (dd->TransferMode == kTransferDma) {
        const SubBuffer& sub = dd->SubBuffers[dd->CurrentSubBuffer];
        if (dd->WritePointer > sub.Start) {
            if (auto send = ResolveSendBuffer(dd->SendBuffer))
                send(dd, kDirectDrawContext, (dd->WritePointer - sub.Start) / 4, sub.Physical, sub.Start, 0);
            dd->CurrentSubBuffer = dd->CurrentSubBuffer + 1 >= dd->SubBufferCount ? 0 : dd->CurrentSubBuffer + 1;
            dd->WritePointer = dd->SubBuffers[dd->CurrentSubBuffer].Start;
        }
    }
    data->ddRVal = bChipNotAnswering ? DDERR_GENERIC : DD_OK;
    si->Flags &= ~uint32_t(kSharedCursorHoldOff);
    return DDHAL_DRIVER_HANDLED;
}

uint32_t NotHandled(SharedInfo* si)
{
    si->Flags &= ~uint32_t(kSharedCursorHoldOff);
    return DDHAL_DRIVER_NOTHANDLED;
}

// Raster operations the chip cannot do go back to DirectDraw; those that are their own mirror
// image in the low bits keep DirectDraw's result code.
uint32_t UnsupportedRop(DDHAL_BLTDATA* data, SharedInfo* si)
{
    const uint32_t rop = RopCode(data);
    if ((rop & 7) != ((rop >> 4) & 7))
        data->ddRVal = DDERR_NORASTEROPHW;
    return NotHandled(si);
}

} // namespace

void TargetOwnDepth(Batch& b, const DriverData* dd, const SurfaceData* sd)
{
    if (OwnDepth(dd, sd))
        BatchWrite(b, TargetPixelSize, sd->PixelSize);
}

void TargetScreenDepth(Batch& b, const DriverData* dd, const SurfaceData* sd)
{
    if (OwnDepth(dd, sd))
        BatchWrite(b, TargetPixelSize, dd->PixelSize);
}

uint32_t RuzizBlt32(DDHAL_BLTDATA* data)
{
    DriverData* dd;
    SharedInfo* si;
    if (!OpenBlt(data, dd, si))
        return DDHAL_DRIVER_HANDLED;
    RECTL rDest = data->rDest, rSrc = data->rSrc;
    const uint32_t rop = RopCode(data);
    DDRAWI_DDRAWSURFACE_LCL* dest = data->lpDDDestSurface;
    DDRAWI_DDRAWSURFACE_LCL* source = data->lpDDSrcSurface;
    DDRAWI_DDRAWSURFACE_GBL* dg = dest->lpGbl;
    SurfaceData* dsd = SurfaceDataOf(dest);
    // A depth buffer is cleared and colour-filled as the depth fill does: the colour routines
    // would address it as a screen-depth surface, outside its memory.
    const bool depthDest = dsd && IsDepthBuffer(dsd);
    bool depthFill = (data->dwFlags & DDBLT_DEPTHFILL) || ((data->dwFlags & DDBLT_COLORFILL) && depthDest);
    uint32_t fill = data->bltFX.dwFillColor;
    const uint32_t destOffset = (dg->fpVidMem - dd->FrameBufferBase) >> dd->PixelSize;

    if (data->dwFlags & DDBLT_ROP) {
        if (data->bltFX.dwROP == SRCCOPY) {
            if (!source)
                return NotHandled(si);
            SurfaceData* ssd = SurfaceDataOf(source);
            if ((Caps(source) & DDSCAPS_SYSTEMMEMORY) && (Caps(dest) & DDSCAPS_VIDEOMEMORY)) {
                if (dsd)
                    ChipRenderRoutine<DownloadRoutine>((Caps(dest) & DDSCAPS_TEXTURE) ? ChipRenderSlot::TXPatchedDownload : ChipRenderSlot::TXPackedDownload)(
                        dd, dsd, source, &rSrc, dest, &rDest);
                return CloseBlt(data, dd, si);
            }
            if (!dsd || !ssd)
                return NotHandled(si);
            const int32_t relative = int32_t(source->lpGbl->fpVidMem - dg->fpVidMem) >> dd->PixelSize;
            // The texel fetch of the stretches reads from the frame buffer's start.
            const uint32_t absolute = (source->lpGbl->fpVidMem - dd->FrameBufferBase) >> dd->PixelSize;
            if (data->dwFlags & DDBLT_KEYSRCOVERRIDE) {
                const bool unscaled = Unscaled(data, rDest, rSrc);
                SetChipRenderSlot(ChipRenderSlot::RuzizChromaBlt, unscaled ? &MXSourceChromaBlt : &MXStretchCopyChromaBlt);
                ChipRenderRoutine<PitchedChromaRoutine>(ChipRenderSlot::RuzizChromaBlt)(
                    dd, data, dg->lPitch >> dd->PixelSize, dsd, ssd, &rDest, &rSrc, destOffset, unscaled ? uint32_t(relative) : absolute);
                return CloseBlt(data, dd, si);
            }
            if (!Unscaled(data, rDest, rSrc)) {
                if (MirroredInPlace(data))
                    return NotHandled(si);
                ChipRenderRoutine<StretchRoutine>(ChipRenderSlot::RuzizStretchCopyBlt)(dd, data, dsd, ssd, &rDest, &rSrc,
                                                                                       destOffset, absolute);
                return CloseBlt(data, dd, si);
            }
            if ((dsd->Flags ^ ssd->Flags) & kSurfPatched)
                return CloseBlt(data, dd, si); // patched and linear layouts do not copy into each other here
            const uint32_t logicOp = WindowsR2toRuzizLogicop[rop & 15];
            const uint32_t special = DDSCAPS_TEXTURE | DDSCAPS_ZBUFFER;
            if (!(Caps(dest) & special) && !(Caps(source) & special)) {
                ChipRenderRoutine<ScreenCopyRoutine>(ChipRenderSlot::ScreenCopyBlt)(dd, &rDest, &rSrc, int32_t(dd->ScreenWidth), destOffset,
                                                                 relative, logicOp);
            } else {
                // Both surfaces are addressed in the local buffer: a texture or depth buffer
                // copied to or from a surface elsewhere is left to DirectDraw.
                auto inLocalBuffer = [&](const DDRAWI_DDRAWSURFACE_LCL* s) {
                    return s->lpGbl->fpVidMem - dd->LocalBufferBase < si->LocalBufferBytes;
                };
                if (!inLocalBuffer(dest) || !inLocalBuffer(source))
                    return NotHandled(si);
                // Counted in each surface's own pixels; a depth buffer's are 32-bit words.
                auto shift = [](const SurfaceData* sd) { return IsDepthBuffer(sd) ? uint32_t(kSurf32) : sd->PixelSize; };
                const int32_t lbRelative = int32_t(source->lpGbl->fpVidMem - dg->fpVidMem) >> shift(dsd);
                ChipRenderRoutine<SurfaceCopyRoutine>(ChipRenderSlot::LocalBufferCopyBlt)(
                    dd, dg->lPitch >> shift(dsd), source->lpGbl->lPitch >> shift(ssd), dsd, ssd, &rDest, &rSrc,
                    (dg->fpVidMem - dd->LocalBufferBase) >> shift(dsd), lbRelative, logicOp);
            }
            return CloseBlt(data, dd, si);
        }
        if (rop != 0x00 && rop != 0xFF)
            return UnsupportedRop(data, si);
        if (!depthDest) {
            ChipRenderRoutine<RuzizClearRoutine>(ChipRenderSlot::RuzizFastClear)(dd, &rDest, destOffset, rop ? 0xFFFFFFFF : 0);
            return CloseBlt(data, dd, si);
        }
        fill = rop ? 0xFFFFFFFF : 0;
        depthFill = true;
    }
    if ((data->dwFlags & DDBLT_COLORFILL) && !depthFill) {
        if (Caps(dest) & DDSCAPS_TEXTURE)
            ChipRenderRoutine<RuzizDepthClearRoutine>(ChipRenderSlot::RuzizFastDepthClear)(
                dd, dest, &rDest, (dg->fpVidMem - dd->LocalBufferBase) >> dd->DepthShift, data->bltFX.dwFillColor);
        else
            ChipRenderRoutine<RuzizClearRoutine>(ChipRenderSlot::RuzizFastClear)(dd, &rDest, destOffset, data->bltFX.dwFillColor);
        return CloseBlt(data, dd, si);
    }
    if (depthFill) {
        uint32_t value = fill;
        if (dsd && (dsd->Flags & kSurfDepthNot32))
            value = (value << 16) | (value & 0xffff);
        ChipRenderRoutine<RuzizDepthClearRoutine>(ChipRenderSlot::RuzizFastDepthClear)(
            dd, dest, &rDest, (dg->fpVidMem - dd->LocalBufferBase) >> dd->DepthShift, value);
        return CloseBlt(data, dd, si);
    }
    return NotHandled(si);
}

namespace {

// Bits per pixel of a surface: its own format's, else the display's.
uint32_t BitsOf(const DDHAL_BLTDATA* data, const DDRAWI_DDRAWSURFACE_LCL* s)
{
    return (s->dwFlags & DDRAWISURF_HASPIXELFORMAT) ? s->lpGbl->ddpfSurface.dwRGBBitCount
                                                    : data->lpDD->vmiData.ddpfDisplay.dwRGBBitCount;
}

int32_t PitchInPixels(int32_t pitch, uint32_t bits)
{
    return bits == 24 ? pitch / 3 : pitch >> (bits == 32 ? 2 : bits == 16 ? 1 : 0);
}

} // namespace

uint32_t VovezoziBlt32(DDHAL_BLTDATA* data)
{
    DriverData* dd;
    SharedInfo* si;
    if (!OpenBlt(data, dd, si))
        return DDHAL_DRIVER_HANDLED;
    // A video port still delivering into either surface keeps the blit waiting.
    auto videoPort = [](DDRAWI_DDRAWSURFACE_LCL* s) {
        SurfaceData* sd = s ? SurfaceDataOf(s) : nullptr;
        return sd && (sd->Flags & kSurfVideoPort);
    };
    if ((videoPort(data->lpDDDestSurface) || videoPort(data->lpDDSrcSurface)) && CheckVideoPortStatus(dd, 0)) {
        data->ddRVal = DDERR_WASSTILLDRAWING;
        si->Flags &= ~uint32_t(kSharedCursorHoldOff);
        return DDHAL_DRIVER_HANDLED;
    }
    RECTL rDest = data->rDest, rSrc = data->rSrc;
    const uint32_t rop = RopCode(data);
    DDRAWI_DDRAWSURFACE_LCL* dest = data->lpDDDestSurface;
    DDRAWI_DDRAWSURFACE_LCL* source = data->lpDDSrcSurface;
    DDRAWI_DDRAWSURFACE_GBL* dg = dest->lpGbl;
    SurfaceData* dsd = SurfaceDataOf(dest);
    // A depth buffer is cleared and colour-filled as the depth fill does: the colour routines
    // would address it as a screen-depth surface, outside its memory.
    const bool depthDest = dsd && IsDepthBuffer(dsd);
    bool depthFill = (data->dwFlags & DDBLT_DEPTHFILL) || ((data->dwFlags & DDBLT_COLORFILL) && depthDest);
    uint32_t fill = data->bltFX.dwFillColor;
    const uint32_t destBits = BitsOf(data, dest);
    const uint32_t destBytes = dg->fpVidMem - dd->FrameBufferBase;
    const uint32_t destOffset = destBits == 24 ? destBytes / 3 : destBytes >> (destBits == 32 ? 2 : destBits == 16 ? 1 : 0);
    const int32_t destPitch = PitchInPixels(dg->lPitch, destBits);

    if ((data->dwFlags & DDBLT_ROP) && rop == kRopCodeSourceCopy) {
        if (!source)
            return NotHandled(si);
        SurfaceData* ssd = SurfaceDataOf(source);
        if ((Caps(source) & DDSCAPS_SYSTEMMEMORY) && (Caps(dest) & DDSCAPS_VIDEOMEMORY)) {
            if (Caps(dest) & DDSCAPS_NONLOCALVIDMEM) {
                SysMemToSysMemSurfaceCopy(source, dest, &rSrc, &rDest);
            } else if (dsd) {
                ChipRenderSlot slot = ChipRenderSlot::PackedDownload;
                if (Caps(dest) & DDSCAPS_TEXTURE)
                    slot = !IsVovezozi2(si) && dsd->PixelSize == kSurf4 && (dsd->Flags & kSurfPatched)
                               ? ChipRenderSlot::Bypass4BitDownload
                               : ChipRenderSlot::PatchedDownload;
                ChipRenderRoutine<DownloadRoutine>(slot)(dd, dsd, source, &rSrc, dest, &rDest);
            }
            return CloseBlt(data, dd, si);
        }
        if (!dsd || !ssd)
            return NotHandled(si);
        // The texture-unit copies address both surfaces from the frame buffer's start.
        auto textureOffset = [&](const DDRAWI_DDRAWSURFACE_GBL* g, const SurfaceData* sd) {
            const uint32_t bytes = g->fpVidMem - dd->FrameBufferBase;
            return dsd->PixelSize == kSurf24 ? bytes / 3 : bytes >> sd->PixelSize;
        };
        const uint32_t texDest = textureOffset(dg, dsd), texSource = textureOffset(source->lpGbl, ssd);
        if (ssd->TexelFormat == 3 && ssd->ColorOrder == 1) {
            // A YUY2 source converts only onto the primary surface.
            if (!(Caps(dest) & DDSCAPS_PRIMARYSURFACE)) {
                data->ddRVal = DD_OK;
                return NotHandled(si);
            }
            ChipRenderRoutine<YuvRoutine>(ChipRenderSlot::YuvConvertBlt)(dd, &data->bltFX, dsd, ssd, &rDest, &rSrc, texDest,
                                                                         texSource);
            return CloseBlt(data, dd, si);
        }
        if (data->dwFlags & DDBLT_KEYSRCOVERRIDE) {
            SetChipRenderSlot(ChipRenderSlot::SourceChromaBlt, Unscaled(data, rDest, rSrc) ? &VovezoziSourceChromaBlt
                                                                           : &VovezoziStretchCopyChromaBlt);
            ChipRenderRoutine<StretchRoutine>(ChipRenderSlot::SourceChromaBlt)(dd, data, dsd, ssd, &rDest, &rSrc, texDest, texSource);
            return CloseBlt(data, dd, si);
        }
        if (!Unscaled(data, rDest, rSrc)) {
            if (MirroredInPlace(data))
                return NotHandled(si);
            ChipRenderRoutine<StretchRoutine>(ChipRenderSlot::StretchCopyBlt)(dd, data, dsd, ssd, &rDest, &rSrc, texDest, texSource);
            return CloseBlt(data, dd, si);
        }
        // A copy moves pixels unchanged: between surfaces of different depths it is DirectDraw's.
        // A depth buffer's record carries the screen's size, its pixel format its own.
        if (dsd->PixelSize != ssd->PixelSize || BitsOf(data, dest) != BitsOf(data, source))
            return NotHandled(si);
        const uint32_t logicOp = WindowsR2toRuzizLogicop[rop & 15];
        const int32_t sourcePitch = PitchInPixels(source->lpGbl->lPitch, BitsOf(data, source));
        // The sign of the offset between the surfaces chooses the copy direction.
        const int32_t difference = int32_t(source->lpGbl->fpVidMem - dg->fpVidMem);
        const int32_t relative = dsd->PixelSize == kSurf24 ? difference / 3 : difference >> (OwnDepth(dd, dsd) ? dsd->PixelSize : dd->PixelSize);
        if ((dsd->Flags ^ ssd->Flags) & kSurfPatched) {
            if (dsd->PixelSize == kSurf4)
                ChipRenderRoutine<DownloadRoutine>(ChipRenderSlot::Bypass4BitDownload)(dd, dsd, source, &rSrc, dest, &rDest);
            ChipRenderRoutine<SurfaceCopyRoutine>(ChipRenderSlot::PatchedCopyBlt)(dd, destPitch, sourcePitch, dsd, ssd, &rDest, &rSrc,
                                                               destOffset, relative, logicOp);
        } else {
            // The packed copy for the surface's own depth, which a texture may not share with the screen.
            SurfaceCopyRoutine copy = ChipRenderRoutine<SurfaceCopyRoutine>(ChipRenderSlot::PackedCopyBlt);
            if ((dsd->PixelSize == kSurf24) != (dd->PixelSize == kPixel24))
                copy = dsd->PixelSize == kSurf24 ? &Packed24BitVovezoziCopyBlt : &PackedVovezoziCopyBlt;
            copy(dd, destPitch, sourcePitch, dsd, ssd, &rDest, &rSrc, destOffset, relative, logicOp);
        }
        return CloseBlt(data, dd, si);
    }
    if (data->dwFlags & DDBLT_ROP) {
        if (rop != 0x00 && rop != 0xFF)
            return UnsupportedRop(data, si);
        if (!depthDest) {
            ChipRenderRoutine<SurfaceClearRoutine>(ChipRenderSlot::FastClear)(dd, dg, &rDest, destOffset, rop ? 0xFFFFFFFF : 0);
            return CloseBlt(data, dd, si);
        }
        fill = rop ? 0xFFFFFFFF : 0;
        depthFill = true;
    }
    if ((data->dwFlags & DDBLT_COLORFILL) && !depthFill) {
        ChipRenderRoutine<SurfaceClearRoutine>(ChipRenderSlot::FastClear)(dd, dg, &rDest, destOffset, data->bltFX.dwFillColor);
        return CloseBlt(data, dd, si);
    }
    if (depthFill) {
        ChipRenderRoutine<SurfaceClearRoutine>(ChipRenderSlot::FastDepthClear)(dd, dg, &rDest, destBytes >> dd->DepthShift, fill);
        return CloseBlt(data, dd, si);
    }
    return NotHandled(si);
}
