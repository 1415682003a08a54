// Putting the chip into a known state: the reset of every rendering unit, the per-mode
// register set-up, the frame-buffer depth, and the 2D routine table that follows the mode.
#include "ddraw/src/blt.h"
#include "ddraw/src/context.h"
#include "ddraw/src/driver.h"
#include "ddraw/src/fifo.h"

using namespace board;

namespace {

// Set in the shared flags just after each batch below is opened, and cleared only after that batch
// has been ended, so the flag covers every register write the batch makes.
constexpr uint32_t kCursorHoldOff = kSharedCursorHoldOff;

// code(a, b, c) and "code minus d": each of the three codes reduced by d, never below 0.
uint32_t PPCodeMinus(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t d)
{
    // Clamps at zero, so a code smaller than d gives 0 instead of wrapping round as an unsigned
    // number.
    auto less = [d](uint32_t v) { return v > d ? v - d : 0; };
    // Each reduced code goes into its own 3-bit field at bit 0, 3 or 6. Example: codes (3, 2, 1)
    // with d = 2 reduce to (1, 0, 0), so the result is (0 << 6) | (0 << 3) | 1 = 1.
    return (less(p2) << 6) | (less(p1) << 3) | less(p0);
}

} // namespace

// Writes zero to a fixed list of registers in one batch, adds the texture registers of the chip's
// family, and writes AlphaStart as 0x7f8000 instead of zero. The hold-off flag is raised only
// while the batch is open.
void DisableAllUnits(DriverData* dd)
{
    SharedInfo* si = SharedInfoOf(dd);
    Batch b;
    BeginBatch(b, dd, 800);
    si->Flags |= kCursorHoldOff;
    BatchGroup(b, {{PrimitiveFillMode, 0}, {RasteriserControl, 0}, {0x035, 0}, {0x030, 0}, {ShadingControl, 0},
                   {FogControl, 0}, {0x101, 0}, {0x100, 0}, {DepthReadControl, 0}, {WindowControl, 0}, {0x131, 0},
                   {DepthTestControl, 0}, {DepthWriteControl, 0}, {SourceReadControl, 0}, {0x15f, 0}});
    BatchGroup(b, {{DitherControl, 0}, {LogicOpControl, 0}, {DestWriteControl, 0}, {0x181, 0}, {BlendControl, 0},
                   {OutputFilter, 0}, {RuzizTargetPixelSize, 0}, {0x155, 0}, {0x119, 0}});
    // The VOVEZOZI family has its own texel registers, and the VOVEZOZI 2 has three more. Every
    // other chip gets the TX texture registers, and device 6 also gets the chroma group.
    if (si->Family == kFamilyVovezozi) {
        BatchGroup(b, {{TexelReadControl, 0}, {TexelLayout, 0}, {TexelFormat, 0}, {TexelLutEnable, 0},
                       {TexelBlendControl, 0}, {ChromaTestControl, 0}, {AlphaStart, 0x7f8000}});
        if (IsVovezozi2(si))
            BatchGroup(b, {{TexelBase, 0}, {0x098, 0}, {0x09b, 0}});
    } else {
        BatchGroup(b, {{TextureReadControlTX, 0}, {TextureAddressControl, 0}, {TexelBlendControl, 0}});
        if (si->DeviceId == 6)
            BatchGroup(b, {{ChromaSourceTest, 0}, {0x09c, 0}, {0x09b, 0}, {0x098, 0}, {0x09a, 0}});
    }
    EndBatch(b);
    si->Flags &= ~kCursorHoldOff;
}

// Fills the CHIPRender slots for the current mode, so it must run after dd->ModeKey and
// dd->PixelSize are set; ChangeDDHAL32Mode calls it at that point. Only the packed copy and the
// screen copy depend on the mode or the family.
void SetupFnTable(DriverData* dd)
{
    SharedInfo* si = SharedInfoOf(dd);
    if (!dd || !si)
        return;
    // Each routine is cast to the generic ChipRoutine type and stored at the slot's index.
    auto set = [](ChipRenderSlot slot, auto routine) { CHIPRender.Slot[uint32_t(slot)] = reinterpret_cast<ChipRoutine>(routine); };
    // Keeps a copy of the key the table was built for.
    CHIPRender.ModeKeyCache = dd->ModeKey;
    set(ChipRenderSlot::PackedCopyBlt, dd->PixelSize == kPixel24 ? &Packed24BitVovezoziCopyBlt : &PackedVovezoziCopyBlt);
    set(ChipRenderSlot::PatchedCopyBlt, &PatchedVovezoziCopyBlt);
    set(ChipRenderSlot::StretchCopyBlt, &VovezoziStretchCopyBlt);
    set(ChipRenderSlot::YuvConvertBlt, &YUVtoRGB);
    set(ChipRenderSlot::PackedDownload, &VovezoziPackedDownload);
    set(ChipRenderSlot::PatchedDownload, &VovezoziPatchedTextureDownload);
    set(ChipRenderSlot::Bypass4BitDownload, &VovezoziBypass4BitPatchedTextureDownload);
    set(ChipRenderSlot::TXPatchedDownload, &TXPatchedTextureDownload);
    set(ChipRenderSlot::TXPackedDownload, &TXPackedDownload);
    set(ChipRenderSlot::FastClear, &FastVovezoziClear);
    set(ChipRenderSlot::FastDepthClear, &FastLBVovezoziClear);
    if (si->Family == kFamilyVovezozi)
        set(ChipRenderSlot::ScreenCopyBlt, &vVovezoziCopyBlt);
    else
        set(ChipRenderSlot::ScreenCopyBlt, &PackedTXCopyBlt);
    set(ChipRenderSlot::LocalBufferCopyBlt, &vRuzizLBCopyBltNative);
    set(ChipRenderSlot::RuzizFastClear, &FastRuzizClear);
    set(ChipRenderSlot::RuzizFastDepthClear, &FastLBRuzizClear);
    set(ChipRenderSlot::RuzizStretchCopyBlt, &MXStretchCopyBlt);
}

void ChangeDDHAL32Mode(DriverData* dd)
{
    SharedInfo* si = SharedInfoOf(dd);
    const bool vovezozi = si->Family == kFamilyVovezozi;

    // 1. Batch set-up, DirectDraw's context, the heap's group ring, the mode key.
    Batch b;
    BeginBatch(b, dd, 400);
    si->Flags |= kCursorHoldOff;
    // The open batch is ended before ChangeContext, so its writes go out first. A new batch is
    // then opened for the remaining steps.
    if (si->CurrentContext != kDirectDrawContext) {
        EndBatch(b);
        ChangeContext(dd, si, kDirectDrawContext);
        BeginBatch(b, dd, 400);
    }
    dd->FlipLimit = 0;
    RepairHeapGroupRing(dd);
    // Height goes in from bit 17 up, and width times four leaves the low two bits clear for the
    // pixel size. Example: 640 x 480 at pixel size 2 gives (480 << 17) | 2560 | 2 = 62917122.
    dd->ModeKey = (dd->ScreenHeight << 17) | (dd->ScreenWidth * 4) | dd->PixelSize;
    SetupFnTable(dd);

    // 2. Memory-control base value.
    uint32_t m = 0;
    if (vovezozi) {
        dd->DepthShift = 1;
    } else {
        dd->DepthShift = 2;
        // Bits 1 and 2 are cleared here because the depth table entries below set them per depth:
        // m | 4, m | 2 or m.
        m = ReadRegister(dd, MemoryControl) & ~6u;
    }

    // 3. Per-chip mode words.
    if (vovezozi) {
        dd->FillRenderBits |= 8;
        dd->ClearRenderBits |= 8;
    } else if (si->DeviceId == 1) {
        uint32_t n = 8;
        if (dd->PixelSize == kPixel32) {
            uint32_t t = (m >> 10) & 3;
            // Only a field value t of 1 or 2 gives a nonzero n. Example: t = 1, bits 8-9 = 1 and
            // bit 0 = 1 give 2 << 3 = 16. Depths other than 32 keep n = 8.
            n = (t == 1 || t == 2) ? 2u << (((m >> 8) & 3) + (m & 1) + t) : 0;
        }
        if (si->SecondaryId != kNoSecondaryId && n != 0) {
            // For n = 16, FillRenderBits gains 24 and WriteModeWord gains 16 >> 3 = 2. For n = 8,
            // FillRenderBits gains 8 and WriteModeWord gains 0.
            dd->FillRenderBits |= (n & ~7u) | 8;
            dd->WriteModeWord |= (n & ~8u) >> 3;
        }
    } else if (si->DeviceId == 2 || si->DeviceId == 6) {
        // The depth-dependent base word is sent to BlendControl at once, inside the open batch.
        uint32_t w = dd->PixelSize == kPixel8 ? 0xe00 : dd->PixelSize == kPixel16 ? 0x100 : 0;
        w |= (1u << 1) | (1u << 13) | (1u << 16) | (1u << 17);
        BatchGroup(b, {{BlendControl, w}});
        dd->FillRenderBits |= 8;
        dd->CopyRenderBits |= 0x40008;
    }

    // 4. Pitch codes of the screen stride for every pixel size this depth can address.
    uint32_t p0, p1, p2, p3;
    DeterminePPCode(dd, dd->ScreenWidth, &p0, &p1, &p2, &p3);
    uint32_t code = PPCodeMinus(p0, p1, p2, 0);
    // The screen's own pixel size takes the unreduced code. Each deeper row takes the code reduced
    // by one more step, paired with the memory-control word carrying bit 2, bit 1 or neither.
    switch (dd->PixelSize) {
    case kPixel8:
        dd->DepthTable[0][0] = code;
        dd->DepthTable[1][0] = PPCodeMinus(p0, p1, p2, 1);
        dd->DepthTable[2][0] = PPCodeMinus(p0, p1, p2, 2);
        dd->DepthTable[0][1] = m | 4;
        dd->DepthTable[1][1] = m | 2;
        dd->DepthTable[2][1] = m;
        break;
    case kPixel16:
        dd->DepthTable[1][0] = code;
        dd->DepthTable[2][0] = PPCodeMinus(p0, p1, p2, 1);
        dd->DepthTable[1][1] = m | 2;
        dd->DepthTable[2][1] = m;
        break;
    case kPixel32:
        dd->DepthTable[2][0] = code;
        dd->DepthTable[2][1] = m;
        break;
    case kPixel24:
        dd->DepthTable[4][0] = code;
        dd->DepthTable[2][1] = m;
        break;
    default:
        break;
    }

    // 5. The chip is now set for the screen depth.
    dd->ScreenPPCode = dd->DepthTable[dd->PixelSize][0];
    dd->CurrentDepth = dd->PixelSize;

    // 6. Frame-buffer read and write modes, target and extent.
    const uint32_t extent = (dd->ScreenExtentY << 16) | dd->ScreenExtentX;
    BatchGroup(b, {{DepthReadControl, dd->ScreenPPCode}, {SourceReadControl, dd->ScreenPPCode},
                   {DestWriteControl, dd->WriteModeWord}, {TargetPixelOffset, 0}, {PixelWriteMask, 0xffffffff},
                   {0x104, 0xffffffff}, {0x031, 0}, {0x032, extent}, {TargetExtent, extent}, {0x039, 0},
                   {MainEdgeStepX, 0}, {SideEdgeStepX, 0}});

    // 7. Per-family texture and window state.
    if (vovezozi) {
        // An 8-bit screen format uses 14; every other format uses the pack mask. Both are offset
        // by 32.
        uint32_t format = 32 + (dd->ScreenPixelFormat.dwRGBBitCount == 8 ? 14 : dd->PackMask);
        BatchGroup(b, {{TexelReadControl, 0x17601}, {TexelLayout, (dd->PixelSize << 19) + dd->ScreenPPCode},
                       {TexelFormat, format}, {0x119, 0}, {WindowControl, 0x40000}});
    } else {
        BatchGroup(b, {{0x09c, 0}, {TexelBlendControl, 0}, {TextureReadControlTX, 0}, {TextureAddressControl, 0},
                       {0x119, 2}, {WindowControl, 24}, {DepthTestControl, 121}});
    }

    // 8. Done: the depth, the change count and the pending flag.
    EndBatch(b);
    // Runs after EndBatch because on the 300SX it drains DMA and writes MemoryControl directly
    // instead of through a batch.
    vRuzizChangeFBDepth(dd, dd->PixelSize);
    // RenderPrimitive compares each context's DisplayGeneration with this count and marks the chip
    // touched when they differ.
    dd->ModeChangeCount++;
    dd->ModeChangePending = 0;
    si->Flags &= ~kCursorHoldOff;
}

void vRuzizChangeFBDepth(DriverData* dd, uint32_t pixelSize)
{
    SharedInfo* si = SharedInfoOf(dd);
    // The same table row and current depth that ChangeDDHAL32Mode sets, so this can be called
    // alone to change depth.
    dd->ScreenPPCode = dd->DepthTable[pixelSize][0];
    dd->CurrentDepth = pixelSize;
    if (si->Family == kFamilyRuziz && si->DeviceId == 1) {
        // The 300SX takes its pixel size from MemoryControl, which must not change under
        // work still in the chip.
        DrainDma(dd);
        SyncWithChip(dd);
        // Writes the memory-control word stored for this depth, with bits 1-2 as the mode change
        // set them.
        WriteRegister(dd, MemoryControl, dd->DepthTable[pixelSize][1]);
        return;
    }
    Batch b;
    BeginBatch(b, dd, 40);
    if (si->Family == kFamilyRuziz) // 2 = 8 bpp, 1 = 16 bpp, 0 = 32 and packed 24 bpp
        BatchGroup(b, {{RuzizTargetPixelSize, pixelSize == kPixel24 ? 0 : 2 - pixelSize}});
    else
        BatchGroup(b, {{TargetPixelSize, pixelSize}});
    EndBatch(b);
}
