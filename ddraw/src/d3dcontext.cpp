// Direct3D contexts: creation and destruction, the context's own command stream, the chip's
// initial state and the render-target registers.
#include "ddraw/src/d3dcontext.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "ddraw/src/context.h"
#include "ddraw/src/ddreg.h"
#include "ddraw/src/direct3d.h"
#include "ddraw/src/linalloc.h"
#include "ddraw/src/renderstate.h"
#include "platform/board/miniport.h"
#include "platform/win32/heap.h"

using namespace board;

namespace {

// Bytes a group of writes reserves in the stream.
constexpr uint32_t kRestoreBytes = 64;
// Reserved by FlipSurfaces, whose batch holds the target offset and, when a z-buffer is set, the
// depth window base.
constexpr uint32_t kStateBytes = 128;
// Reserved by SetupCommonContext and by both target-data routines for their register lists.
constexpr uint32_t kTargetBytes = 256;
// The largest reservation, used for the unit-disabling list and the per-family setup lists, so a
// sub-buffer must have room for it after its header.
constexpr uint32_t kSetupBytes = 512;
// Both the starting FlushThreshold and the amount ReserveContextStream adds to it each time a
// reservation overflows; it is always capped at SubBufferDwords in DMA mode.
constexpr uint32_t kThresholdStep = 256; // words
// Six tag/value pairs make twelve words, or 48 bytes. kLeastSubBufferBytes is therefore 48 + 512 =
// 560, and a DMA buffer split three ways must hold at least 1680 bytes (info[0] / 3 >= 560).
constexpr uint32_t kHeaderWords = 12;    // the VOVEZOZI sub-buffer header: six writes
// A sub-buffer must hold the header and the largest group after a submit.
constexpr uint32_t kLeastSubBufferBytes = 4 * kHeaderWords + kSetupBytes;

using Write = std::pair<uint32_t, uint32_t>;

// The shared record of the display this context draws on; the chip checks below all go through it.
SharedInfo* InfoOf(const RenderContext* ctx) { return SharedInfoOf(ctx->Display); }
bool Vovezozi1(const RenderContext* ctx) { return IsVovezozi1(InfoOf(ctx)); }
bool VovezoziFamily(const RenderContext* ctx) { return InfoOf(ctx)->Family == kFamilyVovezozi; }

// The fog colour the chip is given. It is the context's own colour only while kRenderFog is set in
// RenderFlags, and all bits set otherwise; the sub-buffer header and ClaimChip both send this
// value.
uint32_t FogColourOut(const RenderContext* ctx)
{
    return (ctx->RenderFlags & kRenderFog) ? ctx->FogColour : 0xFFFFFFFFu;
}

// The six writes that head every VOVEZOZI sub-buffer.
void StoreSubBufferHeader(const RenderContext* ctx, uint32_t* out)
{
    // Every value comes from the shadows or BlendModeOut, so the header replays state already sent
    // and a sub-buffer can run no matter which one the chip ran before.
    const Write header[] = {{FogControl, ctx->Shadow.FogControl},
                            {TextureAddressControl, ctx->Shadow.TextureAddressControlVovezozi},
                            {TexelBlendControl, ctx->Shadow.TexelBlendControl},
                            {TexelReadControl, ctx->Shadow.TexelReadControl},
                            {BlendControl, ctx->BlendModeOut},
                            {FogColourValue, FogColourOut(ctx)}};
    // Tag then value, twelve words in a row: `out` must have room for all of them.
    for (const auto& [tag, value] : header) {
        *out++ = tag;
        *out++ = value;
    }
}

// Starts the current sub-buffer again: its header first on VOVEZOZI.
void RestartSubBuffer(RenderContext* ctx)
{
    // A reference into the context's own array, read again by each call, so it always names the
    // sub-buffer CurrentSubBuffer selects.
    const SubBuffer& sub = ctx->SubBuffers[ctx->CurrentSubBuffer];
    ctx->WritePointer = sub.Start;
    // Only VOVEZOZI 1 (IsVovezozi1) gets the header; other chips restart at an empty sub-buffer.
    if (!Vovezozi1(ctx))
        return;
    // The header is stored straight into the sub-buffer's memory through the bus, not through a
    // batch, so it takes no reservation.
    std::span<uint8_t> room = TheBus().Span(sub.Start, 4 * kHeaderWords);
    StoreSubBufferHeader(ctx, reinterpret_cast<uint32_t*>(room.data()));
    // Commands written afterwards follow the 48-byte header.
    ctx->WritePointer = sub.Start + 4 * kHeaderWords;
}

// Submits the current sub-buffer and moves on to the next one.
void SubmitAndAdvance(DriverData* dd, RenderContext* ctx)
{
    // Taken before CurrentSubBuffer moves, so the submit names the buffer just filled.
    const SubBuffer& sub = ctx->SubBuffers[ctx->CurrentSubBuffer];
    // SubmitDma is set only for DMA contexts; the zero-filled record leaves it null for FIFO ones,
    // which submit nothing here. The word count includes any header, e.g. a pointer 560 bytes past
    // Start sends 140 words.
    if (ctx->SubmitDma)
        ctx->SubmitDma(dd, ctx->HwContext, (ctx->WritePointer - sub.Start) / 4, sub.Physical, sub.Start, 0);
    // The sub-buffers are used as a ring: with three of them the index runs 0, 1, 2, 0.
    ctx->CurrentSubBuffer = ctx->CurrentSubBuffer + 1 >= ctx->SubBufferCount ? 0 : ctx->CurrentSubBuffer + 1;
    RestartSubBuffer(ctx);
}

// Handed to batches through ContextStream with the context as `owner`, so a batch short of room
// asks ReserveContextStream for it.
void ReserveHook(DriverData* dd, void* owner, uint32_t bytes)
{
    ReserveContextStream(dd, static_cast<RenderContext*>(owner), bytes);
}

// Writes `writes` as groups of at most 16, each after one FIFO wait.
void WriteGroups(Batch& b, std::span<const Write> writes)
{
    // Writes go out in chunks of at most 16, each after its own wait: 22 writes become a group of
    // 16, then a group of 6.
    while (!writes.empty()) {
        const size_t n = std::min<size_t>(writes.size(), 16);
        // A failed wait drops this group and every later one with no report to the caller.
        if (!BatchWait(b, uint32_t(n)))
            return;
        for (const auto& [tag, value] : writes.first(n))
            BatchWrite(b, tag, value);
        writes = writes.subspan(n);
    }
}

// One batch on the context's own stream holding the listed writes in order.
void Send(RenderContext* ctx, uint32_t bytes, std::initializer_list<Write> writes)
{
    Batch b;
    BeginStreamBatch(b, ctx->Display, ContextStream(ctx), bytes);
    WriteGroups(b, {writes.begin(), writes.size()});
    EndBatch(b);
}

// The pitch codes of a surface in bits 0-2, 3-5 and 6-8: its own when set, else from its width.
uint32_t PitchCodes(DriverData* dd, const DDRAWI_DDRAWSURFACE_LCL* surface)
{
    // A surface may have no driver record; the codes are then worked out from its width.
    const SurfaceData* sd = SurfaceDataOf(surface);
    uint32_t pp0 = 0, pp1 = 0, pp2 = 0, pp3 = 0;
    // Codes set on the surface's record take precedence; the fourth code is never used.
    if (sd && (sd->Flags & kSurfPitchCodesSet)) {
        pp0 = sd->PP0;
        pp1 = sd->PP1;
        pp2 = sd->PP2;
    } else {
        DeterminePPCode(dd, surface->lpGbl->wWidth, &pp0, &pp1, &pp2, &pp3);
    }
    // Each code takes three bits, so each must be below 8 or it spills into the next field.
    return pp0 | pp1 << 3 | pp2 << 6;
}

// The screen's codes, which SetupContext computes from the screen width.
uint32_t ContextPitchCodes(const RenderContext* ctx) { return ctx->PPCode0 | ctx->PPCode1 << 3 | ctx->PPCode2 << 6; }

// The depth pitch codes into the DepthReadControl shadow; written with the target's extent.
void DepthCodesAndExtent(RenderContext* ctx, Batch& b, DDRAWI_DDRAWSURFACE_LCL* target, DDRAWI_DDRAWSURFACE_LCL* zBuffer)
{
    // With no z-buffer the depth window uses the screen's pitch codes.
    const uint32_t codes = zBuffer ? PitchCodes(ctx->Display, zBuffer) : ContextPitchCodes(ctx);
    // Only the low nine bits are replaced; the shadow's other bits, such as the ZPatch bit, are
    // kept.
    ctx->Shadow.DepthReadControl = (ctx->Shadow.DepthReadControl & ~0x1FFu) | codes;
    const DDRAWI_DDRAWSURFACE_GBL* g = target->lpGbl;
    // Height in the high half and width in the low one: a 640 x 480 target gives 0x01E00280.
    WriteGroups(b, std::initializer_list<Write>{{DepthReadControl, ctx->Shadow.DepthReadControl},
                                                {TargetExtent, uint32_t(g->wHeight) << 16 | g->wWidth}});
}

// A target with no driver record counts as 16-bit.
uint32_t TargetPixelSizeOf(const DDRAWI_DDRAWSURFACE_LCL* target)
{
    const SurfaceData* sd = SurfaceDataOf(target);
    return sd ? sd->PixelSize : kSurf16;
}

// The colour format into bits 2-5 of DitherControl and 8-11 of BlendControl.
void SetColourFormat(RenderContext* ctx, uint32_t format)
{
    // With the setup values, format 1 turns DitherControl 0x401 into 0x405 and BlendControl
    // 0x62002 into 0x62102; only the shadows change here, and the caller writes them.
    ctx->Shadow.DitherControl = (ctx->Shadow.DitherControl & ~(0xFu << 2)) | format << 2;
    ctx->Shadow.BlendControl = (ctx->Shadow.BlendControl & ~(0xFu << 8)) | format << 8;
}

// Written as zero to disable the drawing units, on every chip.
constexpr uint32_t kDisabledUnits[] = {
    PrimitiveFillMode, RasteriserControl, 0x035,     0x030,           ShadingControl,  FogControl,
    0x101,             0x100,             DepthReadControl, WindowControl, 0x131,      DepthTestControl,
    DepthWriteControl, SourceReadControl, 0x15F,     DitherControl,   BlendControl,    LogicOpControl,
    DestWriteControl,  0x181,             OutputFilter, RuzizTargetPixelSize, 0x155,   0x119,
};
// Added after the common list on the VOVEZOZI family only.
constexpr uint32_t kDisabledVovezozi[] = {TexelReadControl, TexelLayout, TexelFormat, TexelLutEnable,
                                          TexelBlendControl};
// Added only when IsVovezozi2 holds.
constexpr uint32_t kDisabledVovezozi2[] = {TexelBase, 0x098, 0x09B};
// Added on every chip outside the VOVEZOZI family; kDisabledMX is added as well for device 6.
constexpr uint32_t kDisabledRuziz[] = {0x108, TextureReadControlTX, TextureAddressControl, TexelBlendControl};
constexpr uint32_t kDisabledMX[] = {0x1E3, 0x09C, 0x09B, 0x098, 0x09A};

// Appends one write of zero for each tag, in the table's order.
void Zeroes(std::vector<Write>& out, std::span<const uint32_t> tags)
{
    for (uint32_t tag : tags)
        out.push_back({tag, 0});
}

// The same as Send, but for a list built at run time.
void SendList(RenderContext* ctx, uint32_t bytes, const std::vector<Write>& writes)
{
    Batch b;
    BeginStreamBatch(b, ctx->Display, ContextStream(ctx), bytes);
    WriteGroups(b, writes);
    EndBatch(b);
}

// Frees the context's textures: each bucket is scanned again after every unlink.
void FreeTextures(RenderContext* ctx)
{
    // `head` is a reference into the bucket, so unlinking a bucket's first record updates the
    // bucket itself.
    for (TextureRecord*& head : ctx->TextureBuckets) {
        for (;;) {
            TextureRecord* t = head;
            // A record is freed when it carries either texture magic and belongs to this context's
            // handle; records of other contexts are passed over.
            while (t && !((t->Magic == kTextureMagic || t->Magic == kTextureInvalidated) && t->Owner == ctx->Handle))
                t = t->Next;
            if (!t)
                break;
            // The record is unlinked from both neighbours before it is freed. Because `t` is then
            // gone, the search starts again at the head.
            if (t->Previous)
                t->Previous->Next = t->Next;
            else
                head = t->Next;
            if (t->Next)
                t->Next->Previous = t->Previous;
            // Texture records live in the shared heap, not in the context's block.
            win32::HeapFree(DXGlobals.SharedHeap, 0, t);
        }
    }
}

// Returns a context's record block and its slot.
void FreeContext(RenderContext* ctx)
{
    // These fields are read first because FreeMem releases the block that holds the record itself.
    const uint32_t handle = ctx->Handle, memHandle = ctx->MemHandle, memAddress = ctx->MemAddress;
    // A cleared magic makes ContextOfHandle reject the record even if a stale slot still names it.
    ctx->Magic = 0;
    // The slot is cleared only if it still names this record. A context that failed in
    // CreateDirect3DContext still has Handle 0 from the zero fill, so no slot is touched.
    if (handle > 0 && handle < kContextSlotCount && ContextSlots[handle] == ctx)
        ContextSlots[handle] = nullptr;
    FreeMem(memHandle, memAddress);
}

} // namespace

// Handle 0 is never given out, since slots are searched from 1.
RenderContext* ContextOfHandle(uint32_t handle)
{
    if (handle == 0 || handle >= kContextSlotCount)
        return nullptr;
    RenderContext* ctx = ContextSlots[handle];
    // A slot that holds a record without the live magic counts as empty.
    return ctx && ctx->Magic == kRenderContextMagic ? ctx : nullptr;
}

// A linear scan of the slots, matching the block address that FlipSurfaces stores in a surface's
// record; address 0 never matches.
RenderContext* ContextAtAddress(uint32_t memAddress)
{
    if (memAddress == 0)
        return nullptr;
    for (uint32_t h = 1; h < kContextSlotCount; ++h)
        if (RenderContext* ctx = ContextOfHandle(h); ctx && ctx->MemAddress == memAddress)
            return ctx;
    return nullptr;
}

// Passes pointers to the context's own counters, so stream batches move the same WritePointer and
// CurrentSubBuffer that this file uses. ReserveHook with the context as owner sends space requests
// back here.
StreamFields ContextStream(RenderContext* ctx)
{
    return {ctx->SubBuffers, nullptr,          &ctx->CurrentSubBuffer, &ctx->SubBufferCount, &ctx->TransferMode,
            &ctx->WritePointer, ctx->HwContext, &ReserveHook,          ctx,                  ctx->DisconnectMode == 1};
}

// Reserves `bytes` below the flush threshold. For example, with a threshold of 256 words (1024
// bytes), WritePointer at Start + 1000 and 64 bytes asked for, 1064 > 1024, so the threshold rises
// to 512 words and a DMA context submits and moves on.
void ReserveContextStream(DriverData* dd, RenderContext* ctx, uint32_t bytes)
{
    const SubBuffer& sub = ctx->SubBuffers[ctx->CurrentSubBuffer];
    // Enough room below Start + 4 x FlushThreshold: nothing to do.
    if (sub.Start + 4 * ctx->FlushThreshold >= ctx->WritePointer + bytes)
        return;
    // In FIFO mode SubBufferDwords stays zero, so the threshold falls to zero. Every later
    // reservation then returns the pointer to the start of the window.
    ctx->FlushThreshold = std::min(ctx->FlushThreshold + kThresholdStep, ctx->SubBufferDwords);
    if (ctx->TransferMode == kTransferDma)
        SubmitAndAdvance(dd, ctx);
    else
        ctx->WritePointer = ctx->SubBuffers[0].Start;
}

// Loads this context's hardware context into the chip before FIFO writes. DMA contexts skip this
// step, as does a context that is already loaded.
void ClaimChip(RenderContext* ctx)
{
    SharedInfo* si = InfoOf(ctx);
    if (ctx->TransferMode != kTransferFifo || si->CurrentContext == ctx->HwContext)
        return;
    ChangeContext(ctx->Display, si, ctx->HwContext);
    // On VOVEZOZI 1, after a switch, five registers that the sub-buffer header covers for DMA are
    // sent again from the shadows.
    if (Vovezozi1(ctx))
        Send(ctx, kRestoreBytes,
             {{FogControl, ctx->Shadow.FogControl},
              {FogColourValue, FogColourOut(ctx)},
              {TexelBlendControl, ctx->Shadow.TexelBlendControl},
              {TextureAddressControl, ctx->Shadow.TextureAddressControlVovezozi},
              {BlendControl, ctx->BlendModeOut}});
}

// Words written after the header; DMA contexts only, FIFO ones always report zero.
uint32_t PendingWords(const RenderContext* ctx)
{
    if (ctx->TransferMode != kTransferDma)
        return 0;
    // On VOVEZOZI 1 the first 48 bytes are the header, so a pointer 560 bytes past Start gives 128
    // pending words.
    const uint32_t start = ctx->SubBuffers[ctx->CurrentSubBuffer].Start + (Vovezozi1(ctx) ? 4 * kHeaderWords : 0);
    return ctx->WritePointer > start ? (ctx->WritePointer - start) / 4 : 0;
}

// Pushes the current sub-buffer straight through the DMA registers: DrainDma first, then address
// and count, then a bounded wait for the count to reach zero. It returns false if the chip never
// answers.
bool PushPendingCommands(DriverData* dd, RenderContext* ctx)
{
    const SubBuffer& sub = ctx->SubBuffers[ctx->CurrentSubBuffer];
    const uint32_t words = (ctx->WritePointer - sub.Start) / 4;
    bool answered = DrainDma(dd);
    if (answered) {
        WriteRegister(dd, DmaAddress, sub.Physical);
        WriteRegister(dd, DmaCount, words);
        // The pushed count includes any header, since it is measured from Start.
        answered = ChipWait([dd] { return ReadRegister(dd, DmaCount) == 0; }, 1);
    }
    // Pushed or not (a stopped chip), the words are not sent twice.
    RestartSubBuffer(ctx);
    // The sub-buffer is restarted before this return whatever the outcome.
    return answered;
}

// --- entry points -------------------------------------------------------------------------

uint32_t CreateDirect3DContext(D3DHAL_CONTEXTCREATEDATA* data)
{
    // Cleared first, so every failure path below reports no handle.
    data->dwhContext = 0;
    // 1-2. The display, and driver records behind both surfaces.
    DriverData* dd = DriverDataOf(data->lpDDGbl);
    // The record shared with the miniport; without it no hardware context can be made.
    SharedInfo* si = SharedInfoOf(dd);
    const SurfaceData* targetData = data->lpDDS ? SurfaceDataOf(data->lpDDS) : nullptr;
    // A z-buffer is optional, but one that is given must have a driver record.
    const bool zOk = !data->lpDDSZ || SurfaceDataOf(data->lpDDSZ);
    if (!si || !targetData || !zOk) {
        data->ddrval = D3DHAL_OUTOFCONTEXTS;
        return DDHAL_DRIVER_HANDLED;
    }
    // 3. The lowest free slot.
    uint32_t slot = 1;
    // The lowest free slot from 1 upwards; slot 0 is never used.
    while (slot < kContextSlotCount && ContextSlots[slot])
        ++slot;
    if (slot == kContextSlotCount) {
        data->ddrval = D3DHAL_OUTOFCONTEXTS;
        return DDHAL_DRIVER_HANDLED;
    }
    // 4. The record.
    uint32_t memHandle = 0;
    // AllocMem returns the block's address and fills in its handle; both are kept so FreeContext
    // can release it.
    const uint32_t memAddress = AllocMem(sizeof(RenderContext), &memHandle);
    if (!memAddress) {
        data->ddrval = DDERR_OUTOFMEMORY;
        return DDHAL_DRIVER_HANDLED;
    }
    RenderContext* ctx = &TheBus().Record<RenderContext>(memAddress);
    // The zero fill leaves Handle, HwContext, TransferMode and SubmitDma at zero, which is what
    // lets CleanDirect3DContext and FreeContext undo a half-built context.
    std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
    ctx->MemHandle = memHandle;
    ctx->MemAddress = memAddress;
    ctx->Display = dd;
    ctx->Magic = kRenderContextMagic;
    // The target is unbound here; FlipSurfaces, run during SetupContext, binds it to this record.
    SurfaceDataOf(data->lpDDS)->RenderContext = 0;

    // 5. Sub-buffers.
    uint32_t count = ReadOption(OptSubBuffers);
    // Shared info that asks for two sub-buffers takes precedence over the option.
    if (si->Flags & kSharedTwoSubBuffers)
        count = 2;
    // With three or more sub-buffers the end index is the last one, e.g. 3 gives 2; fewer give 0.
    // It goes to SetEndIndex once the hardware context exists.
    uint32_t endIndex = count >= 3 ? count - 1 : 0;

    // 6. DMA when a buffer is free and large enough to split, else the FIFO window.
    uint32_t info[3] = {};
    // -1 means no DMA, either by option or because no buffer was free. info[0] is the buffer's
    // size in bytes, and info[1] and info[2] are the two base addresses used for the sub-buffers.
    int32_t buffer = ReadOption(OptNoDMA) ? -1 : GetDMABuffer(dd, info);
    // A buffer too small to split into `count` sub-buffers of 560 bytes each is given back, and
    // the context falls back to the FIFO.
    if (buffer >= 0 && info[0] / count < kLeastSubBufferBytes) {
        FreeDMABuffer(dd, uint32_t(buffer));
        buffer = -1;
    }
    // One sub-buffer whose start and end are the chip's FIFO window in the register space.
    if (buffer < 0) {
        ctx->TransferMode = kTransferFifo;
        ctx->SubBufferCount = 1;
        ctx->SubBuffers[0] = {0, dd->RegisterBase + FifoPort, dd->RegisterBase + FifoPort + kFifoWindowBytes};
        endIndex = 0;
    } else {
        ctx->TransferMode = kTransferDma;
        ctx->DmaBuffer = uint32_t(buffer);
        ctx->SubmitDma = &StartDMA;
        ctx->SubBufferCount = count;
        // For example, a 4096-byte buffer in three parts gives 341 words (1364 bytes) each and a
        // starting threshold of min(256, 341) = 256 words.
        ctx->SubBufferDwords = info[0] / count / 4;
        ctx->FlushThreshold = std::min(kThresholdStep, ctx->SubBufferDwords);
        const uint32_t size = 4 * ctx->SubBufferDwords;
        // Sub-buffer i lies at each base plus i x size; the last entry is the address of its final
        // word.
        for (uint32_t i = 0; i < count; ++i)
            ctx->SubBuffers[i] = {info[2] + i * size, info[1] + i * size, info[1] + i * size + size - 4};
    }
    // 7.
    ctx->WritePointer = ctx->SubBuffers[0].Start;
    ctx->CurrentSubBuffer = 0;

    // 8. The hardware context; the page names this record by its block.
    const int32_t hw = CreateContext(dd, si, kTemplateDirect3D, memHandle, memAddress);
    // CreateContext failed. HwContext and Handle are still zero, so cleanup frees the DMA buffer
    // and the block without deleting a hardware context or touching a slot.
    if (hw < 0) {
        CleanDirect3DContext(ctx);
        FreeContext(ctx);
        data->ddrval = DDERR_OUTOFMEMORY;
        return DDHAL_DRIVER_HANDLED;
    }
    ctx->HwContext = uint32_t(hw);
    // Sets the end index on the hardware context's page entry.
    SetEndIndex(si, ctx->HwContext, endIndex);

    // 9.
    ctx->RenderTarget = data->lpDDS;
    // These two surfaces are read by SetupContext, through FlipSurfaces and the target-data
    // routines.
    ctx->ZBuffer = data->lpDDSZ;
    ctx->Handle = slot;
    data->dwhContext = slot;
    // The record is published only now, so ContextOfHandle cannot return a half-built one.
    ContextSlots[slot] = ctx;
    ctx->TextureHandle = 0;
    // Empties the texture buckets before any texture is made.
    InitTextureHashTable(ctx);

    // 10-11.
    ctx->UseSetupUnit = (si->Flags & kSharedDeltaPresent) || IsVovezozi2(si) ? 1 : 0;
    // On VOVEZOZI 1 the option can turn the setup unit off even when it is present.
    if (IsVovezozi1(si) && ReadOption(OptDisableDelta))
        ctx->UseSetupUnit = 0;
    // The override mask starts all clear.
    std::memset(ctx->OverrideMask, 0, sizeof ctx->OverrideMask);
    ctx->ZVisibleMode = 0;
    // DeleteBadProcess matches contexts by this id.
    ctx->ProcessId = data->dwPID;

    // 12. The chip is a 3D client's while the context programs it.
    si->Flags |= kSharedCursorHoldOff;
    // SetupContext writes the initial state; the hold-off flag is set only for its duration.
    SetupContext(ctx);
    si->Flags &= ~uint32_t(kSharedCursorHoldOff);

    // 13.
    ctx->CullMode = 3;
    // Render defaults set after the chip setup.
    ctx->TextureUsable = 1;
    ctx->StippleIndex = 16;
    // Records the display's mode-change count at creation.
    ctx->DisplayGeneration = dd->ModeChangeCount;
    data->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

uint32_t DeleteDirect3DContext(D3DHAL_CONTEXTDESTROYDATA* data)
{
    // An unknown handle or a freed record is reported as a bad context.
    RenderContext* ctx = ContextOfHandle(data->dwhContext);
    if (!ctx) {
        data->ddrval = D3DHAL_CONTEXT_BAD;
        return DDHAL_DRIVER_HANDLED;
    }
    // The chip finishes what it has; a chip that does not answer is given up on (the wait is
    // bounded and marks it), and the context goes all the same.
    SyncWithChip(ctx->Display);
    // Cleaning before freeing matters: cleanup reads fields of the record that FreeContext
    // releases.
    CleanDirect3DContext(ctx);
    FreeContext(ctx);
    data->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// Frees every live context of the given process. FreeContext clears each slot, so the scan passes
// through the whole table once without revisiting a freed record.
uint32_t DeleteBadProcess(D3DHAL_CONTEXTDESTROYALLDATA* data)
{
    for (uint32_t h = 1; h < kContextSlotCount; ++h)
        if (RenderContext* ctx = ContextOfHandle(h); ctx && ctx->ProcessId == data->dwPID) {
            CleanDirect3DContext(ctx);
            FreeContext(ctx);
        }
    data->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

uint32_t SceneCapture(D3DHAL_SCENECAPTUREDATA* data)
{
    // Scene calls on an unknown handle fail with a bad-context code.
    RenderContext* ctx = ContextOfHandle(data->dwhContext);
    if (!ctx) {
        data->ddrval = D3DHAL_CONTEXT_BAD;
        return DDHAL_DRIVER_HANDLED;
    }
    // Each scene starts with the threshold back at 256 words, capped by the sub-buffer's size in
    // DMA mode.
    if (data->dwFlag == D3DHAL_SCENE_CAPTURE_START) {
        // A FIFO context gets 256 here, but its first overflow drops the threshold to zero again.
        ctx->FlushThreshold = ctx->TransferMode == kTransferDma ? std::min(kThresholdStep, ctx->SubBufferDwords)
                                                                : kThresholdStep;
    } else if (data->dwFlag == D3DHAL_SCENE_CAPTURE_END && PendingWords(ctx) > 0) {
        // A header alone is nothing written.
        SubmitAndAdvance(ctx->Display, ctx);
    }
    // Any other flag value is accepted and changes nothing.
    data->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// --- cleaning ----------------------------------------------------------------------------

void CleanDirect3DContext(RenderContext* ctx)
{
    // Safe to run on a context that failed in creation, given the zero fill.
    DriverData* dd = ctx->Display;
    if (ctx->TransferMode == kTransferFifo) {
        // A FIFO context owns no buffer; its window entry is only cleared.
        ctx->SubBuffers[0] = {};
    } else if (ctx->TransferMode == kTransferDma && !ctx->KeepDmaBuffer) {
        // With KeepDmaBuffer set, the DMA buffer is left allocated.
        FreeDMABuffer(dd, ctx->DmaBuffer);
    }
    // A zero TransferMode makes a second clean free nothing again.
    ctx->TransferMode = 0;
    // Zero means no hardware context was made.
    if (ctx->HwContext != 0) {
        DeleteContext(dd, SharedInfoOf(dd), ctx->HwContext);
        ctx->HwContext = 0;
    }
    // Texture records are freed last, matched by this context's Handle.
    FreeTextures(ctx);
}

void InitTextureHashTable(RenderContext* ctx)
{
    // Empties every bucket.
    std::fill(std::begin(ctx->TextureBuckets), std::end(ctx->TextureBuckets), nullptr);
    ctx->LastTextureHandle = 0;
}

// --- initial state -----------------------------------------------------------------------

void SetupContext(RenderContext* ctx)
{
    // Runs once per new context; the order below matters because later steps read fields set by
    // earlier ones.
    DriverData* dd = ctx->Display;
    SharedInfo* si = InfoOf(ctx);
    // 1.
    ClaimChip(ctx);
    // 2. FIFO disconnect, when asked for and the stream writes the window.
    ctx->Shadow = {};
    // Both the shadows and the disconnect mode start from zero, so every shadow not set below
    // reads as zero.
    ctx->DisconnectMode = 0;
    // Disconnect is only set up for FIFO contexts and only when the option asks for it. With the
    // setup unit present, its copy of the register is written; otherwise a flag bit in the shared
    // record must be set.
    if (ReadOption(OptEnableDisconnects) && ctx->TransferMode == kTransferFifo) {
        if (ctx->UseSetupUnit) {
            WriteRegister(dd, FifoDisconnect + kDeltaControlOffset, 1);
            ctx->DisconnectMode = 1;
        } else if (si->Flags & 0x1) {
            WriteRegister(dd, FifoDisconnect, 1);
            ctx->DisconnectMode = 1;
        }
    }
    // 3-5.
    __RuzizDisableUnits(ctx);
    // A 16-bit screen gives 2. FlipSurfaces divides by this value, so it has to be set before that
    // call.
    ctx->BytesPerPixel = dd->ScreenPixelFormat.dwRGBBitCount / 8;
    uint32_t pp3 = 0;
    // The fourth code is discarded.
    DeterminePPCode(dd, dd->ScreenWidth, &ctx->PPCode0, &ctx->PPCode1, &ctx->PPCode2, &pp3);
    // Writes the target's pixel offset and the depth window base, and binds the target to this
    // record.
    FlipSurfaces(dd, ctx);
    // 6.
    ctx->RenderFlags = kRenderGouraud;
    // RenderFlags must be set first: the Ruziz setup clears the fog flag and may add the textured
    // one.
    SetupCommonContext(ctx);
    // Each family setup also installs that family's state handlers.
    if (VovezoziFamily(ctx))
        SetupVovezoziContext(ctx);
    else
        SetupRuzizContext(ctx);
    // 7.
    ctx->SpecularEnable = 1;
    ctx->FogColour = 0;
    ctx->StippleEnable = 0;
    ctx->DitherEnable = 0;
    ctx->ChromaKeyActive = 0;
    ctx->BlendSpecial = 0;
    // Forces texture and renderer state to be worked out again before drawing.
    ctx->Dirty |= kDirtyTexture | kDirtyRenderers;
    // The base value of render commands.
    ctx->RenderCommandBase = 0x10000;
    // 8. The triangle slot holds a routine that draws nothing until the first pick.
    ctx->RenderPoint = &Dummy_Point_Renderer;
    // Points take a renderer that draws nothing as well.
    SetTriangleRoutine(ctx, Routine::Dummy_Triangle_Renderer);
    // The line routine depends on the chip: VOVEZOZI 2, then the setup unit, then the plain Ruziz
    // routine.
    if (IsVovezozi2(si))
        SetLineRoutine(ctx, Routine::P2_Line_XYZ_STQ_RGBFS);
    else if (ctx->UseSetupUnit)
        SetLineRoutine(ctx, Routine::Delta_Line_XYZ_STQ_RGBF);
    else
        SetLineRoutine(ctx, Routine::Ruziz_Line_XYZ_STQ_RGBF);
}

// Builds one list of zero writes (and one AlphaStart value) for the whole chip and sends it as a
// single batch.
void __RuzizDisableUnits(RenderContext* ctx)
{
    const SharedInfo* si = InfoOf(ctx);
    std::vector<Write> writes;
    Zeroes(writes, kDisabledUnits);
    // The VOVEZOZI family adds its texel units and a starting alpha; other chips add their texture
    // units instead.
    if (si->Family == kFamilyVovezozi) {
        Zeroes(writes, kDisabledVovezozi);
        writes.push_back({AlphaStart, 0x7F8000});
        if (IsVovezozi2(si))
            Zeroes(writes, kDisabledVovezozi2);
    } else {
        Zeroes(writes, kDisabledRuziz);
        // Device 6 is the same chip that SetupRuzizContext treats as `mx`.
        if (si->DeviceId == 6)
            Zeroes(writes, kDisabledMX);
    }
    // On VOVEZOZI 2 that is 24 + 5 + 1 + 3 = 33 writes, sent as groups of 16, 16 and 1.
    SendList(ctx, kSetupBytes, writes);
}

// The state every chip shares, set before the family-specific setup.
void SetupCommonContext(RenderContext* ctx)
{
    // Shading changes later start from this value, so the shadow holds it.
    ctx->Shadow.ShadingControl = 3;
    // Thirteen writes; the setup unit turns the fill-mode value from 32 to 0.
    Send(ctx, kTargetBytes,
         {{ScissorControl, 2},
          {ShadingControl, ctx->Shadow.ShadingControl},
          {CopySourceOffset, 0},
          {0x104, 0xFFFFFFFF},
          {PixelWriteMask, 0xFFFFFFFF},
          {OutputFilter, 0},
          {0x181, 0},
          {DepthSourceOffset, 0},
          {0x039, 0},
          {DestWindowBase, 0},
          {PrimitiveFillMode, ctx->UseSetupUnit ? 0u : 32u},
          {SpanStepY, 0xFFFF0000},
          {FogColourValue, 0xFFFFFFFF}});
}

// Seeds the blend and dither shadows, has the target routine merge colour format and pitch codes
// into them, then sends the remaining fixed state.
void SetupVovezoziContext(RenderContext* ctx)
{
    const SharedInfo* si = InfoOf(ctx);
    // The ZPatch setting puts one bit into the depth read shadow before the pitch codes are added.
    ctx->Shadow.DepthReadControl = DXGlobals.ZPatch ? 0x80000 : 0;
    ctx->Shadow.BlendControl = 0x62002;
    ctx->Shadow.DitherControl = 0x401;
    // Must come after seeding DitherControl and BlendControl, whose colour-format bits it fills
    // in, and before the list below, which does not resend them.
    SetupVovezoziTargetData(ctx, ctx->RenderTarget, ctx->ZBuffer);

    RegisterShadows& s = ctx->Shadow;
    s.DestWriteControl = 1;
    s.Tag111And119 = 0;
    s.DepthWriteControl = 0;
    s.DepthTestControl = 0x32;
    s.Tag131 = 0;
    s.FogControl = 1;
    s.WindowControl = 0x40000;
    s.Tag1E3 = 0xFFFFFFFF;
    // Bit 1 is always set; 4 is added by the fast-perspective option, and 8 on VOVEZOZI 1 when the
    // setup unit is in use.
    s.TextureAddressControlVovezozi = 1 | (ReadOption(OptFastPerspective) ? 4 : 0) |
                                      (IsVovezozi1(si) && ctx->UseSetupUnit ? 8 : 0);
    s.TexelBlendControl = 1;
    // The screen's pitch codes packed as in ContextPitchCodes, plus bit 19: codes 1, 2 and 3 give
    // 0x800D1.
    s.TexelLayout = ctx->PPCode0 + 8 * ctx->PPCode1 + 64 * ctx->PPCode2 + 0x80000;
    s.TexelFormat = 0x31;
    s.TexelReadControl = 0x1100B;
    s.ChromaTestControl = 0;
    // VOVEZOZI 2 gets an extra bit in the setup unit's mode.
    s.SetupUnitMode = IsVovezozi2(si) ? 0x44C76 : 0x4C76;
    std::vector<Write> writes = {{DestWriteControl, s.DestWriteControl},
                                 {0x111, s.Tag111And119},
                                 {0x119, s.Tag111And119},
                                 {DepthWriteControl, s.DepthWriteControl},
                                 {DepthTestControl, s.DepthTestControl},
                                 {0x131, s.Tag131},
                                 {FogControl, s.FogControl},
                                 {WindowControl, s.WindowControl},
                                 {KeyColourHigh, 0},
                                 {KeyColourLow, 0},
                                 {0x1E3, s.Tag1E3},
                                 {0x1E4, 0x11000000},
                                 {BlockFillColour, 0},
                                 {TextureAddressControl, s.TextureAddressControlVovezozi},
                                 {TexelBlendControl, s.TexelBlendControl},
                                 {TexelLayout, s.TexelLayout},
                                 {TexelFormat, s.TexelFormat},
                                 {TexelBase, 0},
                                 {TexelReadControl, s.TexelReadControl},
                                 {ChromaTestControl, s.ChromaTestControl},
                                 {TexelLutEnable, 0},
                                 {RasteriserControl, 1}};
    // The mode is sent only when the setup unit is used; the shadow is set either way.
    if (ctx->UseSetupUnit)
        writes.push_back({SetupUnitMode, s.SetupUnitMode});
    // The list has 22 or 23 writes, sent as two groups.
    SendList(ctx, kSetupBytes, writes);
    ctx->ForceCopyMode = ReadOption(OptForceCopyMode);
    // The state handlers the rest of the driver calls for this family.
    ctx->HandleDirtyState = &HandleDirtyVovezoziState;
    ctx->ProcessStates = &ProcessVovezoziStates;
}

void SetupRuzizContext(RenderContext* ctx)
{
    const SharedInfo* si = InfoOf(ctx);
    // Device 1 (`sx`) and device 6 (`mx`) each get their own setup values below.
    const bool sx = si->DeviceId == 1, mx = si->DeviceId == 6;
    ctx->Shadow.DitherControl = 0x401;
    // The blend seed differs from the VOVEZOZI one; SetupRuzizTargetData then merges the colour
    // format into it.
    ctx->Shadow.BlendControl = 0x32002;
    SetupRuzizTargetData(ctx, ctx->RenderTarget, ctx->ZBuffer);

    RegisterShadows& s = ctx->Shadow;
    s.Tag111And119 = 2;
    // The screen's pitch codes in bits 0-8, as ContextPitchCodes packs them.
    s.SourceReadControl = ctx->PPCode0 + 8 * ctx->PPCode1 + 64 * ctx->PPCode2;
    s.DestWriteControl = 1;
    s.DepthWriteControl = 1;
    s.DepthTestControl = 0x72;
    s.Tag131 = 0;
    s.FogControl = 1;
    // Fog starts off for this family.
    ctx->RenderFlags &= ~uint32_t(kRenderFog);
    s.WindowControl = 0;
    s.Tag100 = 8;
    s.Tag1E3 = 0xA;
    // Device 1 has its own setup unit mode.
    s.SetupUnitMode = sx ? 0xC5C : 0x8C7D;
    std::vector<Write> writes = {{0x111, s.Tag111And119},
                                 {0x119, s.Tag111And119},
                                 {SourceReadControl, s.SourceReadControl},
                                 {DestWriteControl, s.DestWriteControl},
                                 {DepthWriteControl, s.DepthWriteControl},
                                 {DepthTestControl, s.DepthTestControl},
                                 {0x131, s.Tag131},
                                 {FogControl, s.FogControl},
                                 {WindowControl, s.WindowControl},
                                 {0x09D, 0},
                                 {0x09E, 0},
                                 {0x095, 0},
                                 {0x100, s.Tag100},
                                 {0x1E3, s.Tag1E3},
                                 {RasteriserControl, 0x25}};
    if (ctx->UseSetupUnit)
        writes.push_back({SetupUnitMode, s.SetupUnitMode});
    // Device 1 gets no texture state and is not marked textured.
    if (!sx) {
        s.TextureAddressControlRuziz = 0x2002B;
        s.TextureReadControlTX = 0x9540911;
        s.TextureFormatControlTX = 0x4001E;
        s.TexelBlendControl = 1;
        writes.insert(writes.end(), {{TextureAddressControl, s.TextureAddressControlRuziz},
                                     {TextureReadControlTX, s.TextureReadControlTX},
                                     {TextureFormatControlTX, s.TextureFormatControlTX},
                                     {TexelBlendControl, s.TexelBlendControl},
                                     {0x092, 3},
                                     {0x0CD, 0},
                                     {0x0A0, 0},
                                     {0x0A1, 0},
                                     {0x108, 1}});
        // The list already queued Tag1E3 as 0xA; this later write of 9 goes out after it, so both
        // the chip and the shadow end at 9.
        if (mx) {
            s.Tag1E3 = 9;
            s.Tag09C = 5;
            writes.insert(writes.end(), {{0x1E3, s.Tag1E3}, {0x09C, s.Tag09C}});
        }
        ctx->RenderFlags |= kRenderTextured;
    }
    SendList(ctx, kSetupBytes, writes);
    // The state handlers for this family.
    ctx->HandleDirtyState = &HandleDirtyRuzizState;
    ctx->ProcessStates = &ProcessRuzizStates;
}

// --- render target -----------------------------------------------------------------------

void SetupVovezoziTargetData(RenderContext* ctx, DDRAWI_DDRAWSURFACE_LCL* target, DDRAWI_DDRAWSURFACE_LCL* zBuffer)
{
    DriverData* dd = ctx->Display;
    Batch b;
    BeginStreamBatch(b, dd, ContextStream(ctx), kTargetBytes);
    // Colour pitch codes: the screen's under rectangular allocation, else the target's.
    const uint32_t codes = dd->RectAlloc ? ContextPitchCodes(ctx) : PitchCodes(dd, target);
    // Only the low nine bits are replaced; the shadow's other bits are kept.
    ctx->Shadow.SourceReadControl = (ctx->Shadow.SourceReadControl & ~0x1FFu) | codes;
    WriteGroups(b, std::initializer_list<Write>{{SourceReadControl, ctx->Shadow.SourceReadControl}});
    // Adds the depth pitch codes and the target's extent to the same batch.
    DepthCodesAndExtent(ctx, b, target, zBuffer);
    // By the target's pixel size: the chip's size word and the colour format (24 bits keeps it).
    const uint32_t pixelSize = TargetPixelSizeOf(target);
    // A pixel size other than these four writes no size word.
    if (pixelSize == kSurf8 || pixelSize == kSurf16 || pixelSize == kSurf32 || pixelSize == kSurf24)
        WriteGroups(b, std::initializer_list<Write>{{TargetPixelSize, pixelSize}});
    // The format is 0xB for 8 bits, 1 for 16 and 0 for 32; at 24 bits the format already in the
    // shadows is kept.
    if (pixelSize == kSurf8 || pixelSize == kSurf16 || pixelSize == kSurf32)
        SetColourFormat(ctx, pixelSize == kSurf8 ? 0xB : pixelSize == kSurf16 ? 1 : 0);
    // Bit 16 is cleared in both shadows each time a target is set.
    ctx->Shadow.DitherControl &= ~(1u << 16);
    ctx->Shadow.BlendControl &= ~(1u << 16);
    // The copy that sub-buffer headers and ClaimChip resend.
    ctx->BlendModeOut = ctx->Shadow.BlendControl;
    WriteGroups(b, std::initializer_list<Write>{{BlendControl, ctx->BlendModeOut},
                                                {DitherControl, ctx->Shadow.DitherControl}});
    EndBatch(b);
    // The new surfaces are recorded only after their registers are queued.
    ctx->RenderTarget = target;
    ctx->ZBuffer = zBuffer;
}

void SetupRuzizTargetData(RenderContext* ctx, DDRAWI_DDRAWSURFACE_LCL* target, DDRAWI_DDRAWSURFACE_LCL* zBuffer)
{
    Batch b;
    BeginStreamBatch(b, ctx->Display, ContextStream(ctx), kTargetBytes);
    DepthCodesAndExtent(ctx, b, target, zBuffer);
    // {chip's pixel size, colour format} by the target's pixel size.
    uint32_t chipSize = 0, format = 0;
    // An 8-bit target gives size 2 and format 0xE, a 16-bit one gives 1 and 1; any other size
    // leaves both at 0.
    switch (TargetPixelSizeOf(target)) {
    case kSurf8:
        chipSize = 2, format = 0xE;
        break;
    case kSurf16:
        chipSize = 1, format = 1;
        break;
    default:
        break;
    }
    // Called even for format 0, so an earlier format is always overwritten.
    SetColourFormat(ctx, format);
    WriteGroups(b, std::initializer_list<Write>{{RuzizTargetPixelSize, chipSize},
                                                {DitherControl, ctx->Shadow.DitherControl},
                                                {BlendControl, ctx->Shadow.BlendControl}});
    EndBatch(b);
    ctx->RenderTarget = target;
    ctx->ZBuffer = zBuffer;
}

void FlipSurfaces(DriverData* display, RenderContext* ctx)
{
    Batch b;
    BeginStreamBatch(b, display, ContextStream(ctx), kStateBytes);
    // Cleared on every flip.
    display->ChipTouched = 0;
    const DDRAWI_DDRAWSURFACE_GBL* target = ctx->RenderTarget->lpGbl;
    // The offset is counted in pixels: 614400 bytes past the frame buffer at 2 bytes a pixel is
    // 307200. The max keeps a zero BytesPerPixel from dividing by zero.
    ctx->TargetOffset = (target->fpVidMem - display->FrameBufferBase) / std::max(ctx->BytesPerPixel, 1u);
    std::vector<Write> writes = {{TargetPixelOffset, ctx->TargetOffset}};
    // ContextAtAddress can map this stored block address back to the context.
    if (SurfaceData* sd = SurfaceDataOf(ctx->RenderTarget))
        sd->RenderContext = ctx->MemAddress;
    if (ctx->ZBuffer) {
        const uint32_t z = ctx->ZBuffer->lpGbl->fpVidMem;
        // The VOVEZOZI family counts the depth window in 16-bit units from the frame buffer; other
        // chips count 32-bit words from the local buffer.
        ctx->ZOffset = VovezoziFamily(ctx) ? (z - display->FrameBufferBase) / 2 : (z - display->LocalBufferBase) / 4;
        writes.push_back({DepthWindowBase, ctx->ZOffset});
    }
    WriteGroups(b, writes);
    EndBatch(b);
}

// --- renderers ---------------------------------------------------------------------------

void Dummy_Line_Renderer(RenderContext*, const D3DINSTRUCTION*, D3DTLVERTEX*, const void*) {}
// SetupContext installs this as the triangle routine until a real one is picked.
void Dummy_Triangle_Renderer(RenderContext*, const D3DINSTRUCTION*, D3DTLVERTEX*, const void*) {}
// Installed by SetupContext as the point renderer.
void Dummy_Point_Renderer(RenderContext*, const D3DINSTRUCTION*, D3DTLVERTEX*, const void*) {}
