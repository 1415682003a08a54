// Colour and depth fills: the rasteriser walks the rectangle writing a constant, through the
// block-fill path when the render word allows it and the pattern is whole 32-bit words.
#include "ddraw/src/blt.h"
#include "ddraw/src/fifo.h"

using namespace board;

namespace {

// The bytes of a 32-bit word from pixel (x and 3) to its end, and before it.
const uint32_t sMasks[4] = {0, 0xFFFFFF00, 0xFFFF0000, 0xFF000000};
const uint32_t eMasks[4] = {0, 0xFF, 0xFFFF, 0xFFFFFF};

// The pitch, in the units the codes count, that three 3-bit pitch codes describe.
uint32_t CodedPitch(uint32_t codes)
{
    uint32_t pitch = 0;
    for (uint32_t i = 0; i < 3; ++i)
        if (uint32_t c = (codes >> (3 * i)) & 7)
            pitch += 1u << (c + 4);
    return pitch;
}

SurfaceData* SurfaceDataOfGlobal(const DDRAWI_DDRAWSURFACE_GBL* gbl)
{
    auto* sd = reinterpret_cast<SurfaceData*>(gbl->dwReserved1);
    return sd && sd->Magic == kSurfaceMagic ? sd : nullptr;
}

} // namespace

void FastVovezoziClear(DriverData* dd, DDRAWI_DDRAWSURFACE_GBL* dest, RECTL* rDest, uint32_t offset, uint32_t value)
{
    SurfaceData* sd = SurfaceDataOfGlobal(dest);
    if (!sd || !(sd->Flags & kSurfPitchCodesSet))
        return;
    uint32_t pattern = value;
    bool blockable = true;
    switch (sd->PixelSize) {
    case kSurf8: pattern = (value & 0xff) * 0x01010101u; break;
    case kSurf16: pattern = (value & 0xffff) | (value << 16); break;
    case kSurf24:
        pattern = (value & 0xffffff) | (value << 24);
        // Only grey repeats every byte, which a word-wide pattern needs.
        blockable = (value & 0xff) == ((value >> 8) & 0xff) && (value & 0xff) == ((value >> 16) & 0xff);
        break;
    default: break;
    }
    Batch b;
    BeginBatch(b, dd, 200);
    BatchWait(b, OwnDepth(dd, sd) ? 13 : 12);
    uint32_t render = dd->ClearRenderBits;
    if ((render & 8) && blockable) {
        BatchWrite(b, BlockFillColour, pattern);
    } else {
        BatchWrite(b, FillWriteData, pattern);
        render &= ~8u;
    }
    BatchWrite(b, SourceReadControl, sd->PPCode);
    BatchWrite(b, LogicOpControl, 0x20);
    BatchWrite(b, DestWindowBase, offset);
    BatchWrite(b, MainEdgeX, Fix16(rDest->left));
    BatchWrite(b, SideEdgeX, Fix16(rDest->right));
    BatchWrite(b, SpanStartY, Fix16(rDest->top));
    BatchWrite(b, SpanStepY, 0x10000);
    BatchWrite(b, SpanCount, uint32_t(rDest->bottom - rDest->top));
    // A texture at another depth is filled at its own pixel size.
    TargetOwnDepth(b, dd, sd);
    BatchWrite(b, RenderCommand, render);
    BatchWrite(b, TargetPixelSize, dd->PixelSize);
    BatchWrite(b, LogicOpControl, 0);
    EndBatch(b);
}

void FastLBVovezoziClear(DriverData* dd, DDRAWI_DDRAWSURFACE_GBL* dest, RECTL* rDest, uint32_t offset, uint32_t depth)
{
    const uint32_t pattern = (depth & 0xffff) | (depth << 16);
    SurfaceData* sd = SurfaceDataOfGlobal(dest);
    if (!sd || !(sd->Flags & kSurfPitchCodesSet))
        return;
    int32_t left = rDest->left, right = rDest->right;
    Batch b;
    BeginBatch(b, dd, 200);
    BatchWait(b, 5);
    if (!(dd->ClearRenderBits & 8)) {
        // The plain path walks the 16-bit depth buffer in 32-bit units.
        BatchWrite(b, FillWriteData, pattern);
        left >>= 1;
        right >>= 1;
    } else {
        BatchWrite(b, BlockFillColour, pattern);
    }
    BatchWrite(b, SourceReadControl, sd->PPCode);
    BatchWrite(b, TargetPixelSize, 1);
    BatchWrite(b, LogicOpControl, 0x20);
    BatchWrite(b, DestWindowBase, offset);
    BatchWait(b, 9);
    BatchGrouped(b, MainEdgeX, 0xF5,
                 {Fix16(left), Fix16(right), Fix16(rDest->top), 0x10000, uint32_t(rDest->bottom - rDest->top),
                  dd->ClearRenderBits});
    BatchWrite(b, TargetPixelSize, dd->PixelSize);
    BatchWrite(b, LogicOpControl, 0);
    EndBatch(b);
}

void FastRuzizClear(DriverData* dd, RECTL* rDest, uint32_t offset, uint32_t value)
{
    if (dd->CurrentDepth != dd->PixelSize)
        vRuzizChangeFBDepth(dd, dd->PixelSize);
    Batch b;
    BeginBatch(b, dd, 200);
    BatchWait(b, 12);
    const uint32_t render = dd->FillRenderBits;
    int32_t left = rDest->left, right = rDest->right;
    if (!(render & 8)) {
        BatchWrite(b, FillWriteData, value);
    } else {
        uint32_t pattern = dd->PixelSize == kPixel16 ? (value & 0xffff) | (value << 16)
                           : dd->PixelSize == kPixel8 ? (value & 0xff) * 0x01010101u
                                                      : value;
        BatchWrite(b, BlockFillColour, pattern);
        if (SharedInfoOf(dd)->DeviceId == 1) {
            // The 300SX block fill starts its window on a 32-pixel boundary.
            left += int32_t(offset & 31);
            right += int32_t(offset & 31);
            offset &= ~31u;
        }
    }
    BatchWrite(b, SourceReadControl, dd->ScreenPPCode);
    BatchWrite(b, MainEdgeX, Fix16(left));
    BatchWrite(b, SideEdgeX, Fix16(right));
    BatchWrite(b, LogicOpControl, 0x20);
    BatchWrite(b, DestWindowBase, offset);
    BatchWrite(b, SpanStartY, Fix16(rDest->top));
    BatchWrite(b, SpanStepY, 0x10000);
    BatchWrite(b, SpanCount, uint32_t(rDest->bottom - rDest->top));
    BatchWrite(b, RenderCommand, render);
    BatchWrite(b, LogicOpControl, 0);
    EndBatch(b);
}

void FastLBRuzizClear(DriverData* dd, DDRAWI_DDRAWSURFACE_LCL* dest, RECTL* rDest, uint32_t offset, uint32_t value)
{
    DDRAWI_DDRAWSURFACE_GBL* gbl = dest->lpGbl;
    const uint32_t bits = (dest->ddsCaps.dwCaps & DDSCAPS_TEXTURE) ? gbl->ddpfSurface.dwRGBBitCount : 32;
    if (bits != 8 && bits != 16 && bits != 32)
        return;
    SurfaceData* sd = SurfaceDataOf(dest);
    const bool chip = sd && (sd->Flags & kSurfPitchCodesSet);
    Bus& bus = TheBus();
    int32_t left = rDest->left, right = rDest->right;
    const uint32_t pitch = uint32_t(gbl->lPitch);
    if (chip && (CodedPitch(bits == 32 ? sd->PPCode : sd->PackedPPCode) != pitch / 4 || pitch % 4)) {
        // A pitch in words that the codes cannot describe (DirectDraw's own, for a texture whose
        // rows end inside a word): the processor fills, once the chip is done with the surface.
        if (!SyncWithChip(dd))
            return;
        const uint32_t bytes = bits / 8;
        for (int32_t y = rDest->top; y < rDest->bottom; ++y)
            for (int32_t x = left; x < right; ++x)
                for (uint32_t i = 0, at = gbl->fpVidMem + uint32_t(y) * pitch + uint32_t(x) * bytes; i < bytes; ++i)
                    bus.Write8(at + i, uint8_t(value >> (8 * i)));
        return;
    }
    if (bits == 16) {
        // The edge pixels outside whole 32-bit words go in with the processor.
        for (int32_t y = rDest->top; y < rDest->bottom; ++y) {
            uint32_t row = gbl->fpVidMem + uint32_t(y) * pitch;
            if (left & 1)
                bus.Write16(row + uint32_t(left) * 2, uint16_t(value));
            if ((right & 1) || !(left & 1))
                bus.Write16(row + uint32_t(right - 1) * 2, uint16_t(value));
        }
        left = (left + 1) >> 1;
        right >>= 1;
        value = (value & 0xffff) | (value << 16);
    } else if (bits == 8) {
        value = (value & 0xff) * 0x01010101u;
        // Both edges in one word: only the bytes between them.
        const bool oneWord = (left >> 2) == ((right - 1) >> 2);
        for (int32_t y = rDest->top; y < rDest->bottom; ++y) {
            uint32_t row = gbl->fpVidMem + uint32_t(y) * pitch;
            auto merge = [&](int32_t x, uint32_t mask) {
                uint32_t at = row + (uint32_t(x) & ~3u);
                bus.Write32(at, (bus.Read32(at) & ~mask) | (value & mask));
            };
            if (oneWord && ((left & 3) || (right & 3))) {
                merge(left, ~eMasks[left & 3] & (right & 3 ? eMasks[right & 3] : 0xFFFFFFFF));
            } else {
                if (left & 3)
                    merge(left, sMasks[left & 3]);
                if (right & 3)
                    merge(right, eMasks[right & 3]);
            }
        }
        left = (left + 3) >> 2;
        right >>= 2;
    }
    // Nothing left for the chip once the edges held the whole rectangle.
    if (!chip || right <= left)
        return;
    Batch b;
    BeginBatch(b, dd, 200);
    // The chip walks 32-bit words, so the window's pitch is the pitch in words.
    BatchGroup(b, {{DepthReadControl, bits == 32 ? sd->PPCode : sd->PackedPPCode},
                   {SourceReadControl, dd->ScreenPPCode},
                   {DestWriteControl, 0},
                   {DepthWriteControl, 1},
                   {DepthWindowBase, offset},
                   {DepthFillValue, value},
                   {MainEdgeX, Fix16(left)},
                   {SideEdgeX, Fix16(right)},
                   {SpanStartY, Fix16(rDest->top)},
                   {SpanStepY, 0x10000},
                   {SpanCount, uint32_t(rDest->bottom - rDest->top)},
                   {RenderCommand, dd->ClearRenderBits},
                   {DestWriteControl, dd->WriteModeWord},
                   {DepthWriteControl, 0}});
    EndBatch(b);
}
