// Unscaled rectangle copies: the rasteriser walks the destination while the read unit fetches
// the source at a fixed offset; and the processor copy into AGP memory.
#include <cstring>

#include "ddraw/src/blt.h"
#include "ddraw/src/fifo.h"

using namespace board;

namespace {

// The routines move the rectangles' top and left edges while they work and put them back.
struct KeepEdges {
    RECTL* dest;
    RECTL* source;
    int32_t destTop, destLeft, sourceTop, sourceLeft;
    KeepEdges(RECTL* d, RECTL* s) : dest(d), source(s), destTop(d->top), destLeft(d->left), sourceTop(s->top), sourceLeft(s->left) {}
    ~KeepEdges()
    {
        dest->top = destTop;
        dest->left = destLeft;
        source->top = sourceTop;
        source->left = sourceLeft;
    }
};

// A source wholly above or left of the surface draws nothing; one that starts above or left of
// it is cut there, moving the destination edge by as much. The chip is set to the screen depth.
bool OpenCopy(DriverData* dd, RECTL* rDest, RECTL* rSrc)
{
    if ((rSrc->top < 0 && rSrc->bottom < 0) || (rSrc->left < 0 && rSrc->right < 0))
        return false;
    if (rSrc->top < 0) {
        rDest->top -= rSrc->top;
        rSrc->top = 0;
    }
    if (rSrc->left < 0) {
        rDest->left -= rSrc->left;
        rSrc->left = 0;
    }
    if (dd->CurrentDepth != dd->PixelSize)
        vRuzizChangeFBDepth(dd, dd->PixelSize);
    return true;
}

// The span walk of a copy: top-down left to right, or bottom-up right to left when the source
// lies before the destination so that overlapping copies read each pixel before writing it.
void Walk(Batch& b, bool forward, uint32_t left, uint32_t right)
{
    BatchWrite(b, MainEdgeX, forward ? left : right);
    BatchWrite(b, SideEdgeX, forward ? right : left);
}

// The rows of a copy, top-down or bottom-up, and the render command that starts it.
void Rows(Batch& b, bool forward, const RECTL* rDest, uint32_t render)
{
    BatchWrite(b, SpanStartY, forward ? Fix16(rDest->top) : Fix16(rDest->bottom - 1));
    BatchWrite(b, SpanStepY, forward ? 0x10000 : 0xFFFF0000);
    BatchWrite(b, SpanCount, uint32_t(rDest->bottom - rDest->top));
    BatchWrite(b, RenderCommand, render);
}

// The twelve writes of a packed copy. The walk counts 32-bit words (`firstWord`, `endWord`);
// PackedSpanLimits masks the pixels of the partial words at both ends.
void EmitPackedCopy(DriverData* dd, SurfaceData* dest, SurfaceData* source, const RECTL* rDest, uint32_t destOffset,
                    int32_t s, uint32_t a, uint32_t firstWord, uint32_t endWord)
{
    Batch b;
    BeginBatch(b, dd, 200);
    BatchWait(b, OwnDepth(dd, dest) ? 14 : 12);
    const bool forward = s >= 0;
    const uint32_t a7 = a & 7;
    BatchWrite(b, DestWindowBase, destOffset);
    BatchWrite(b, SourceReadControl, source->PPCode | (a7 << 20) | 0x80200);
    BatchWrite(b, DestReadControl, dest->PPCode | (a7 << 20) | 0x80200);
    BatchWrite(b, LogicOpControl, 0);
    BatchWrite(b, CopySourceOffset, uint32_t(s));
    Walk(b, forward, firstWord << 16, endWord << 16);
    BatchWrite(b, PackedSpanLimits,
               forward ? (uint32_t(rDest->right) << 16) | (a << 29) | uint32_t(rDest->left)
                       : (uint32_t(rDest->left) << 16) | (a << 29) | uint32_t(rDest->right));
    TargetOwnDepth(b, dd, dest);
    Rows(b, forward, rDest, dd->CopyRenderBits);
    TargetScreenDepth(b, dd, dest);
    EndBatch(b);
}

// A patched source copied into a linear destination of 8, 16 or 32 bits with the processor.
// Element (c, r) of a patched surface lies where byte column c, row r of a 4-bit one does,
// counted in elements.
void PatchedCopyByProcessor(DriverData* dd, const SurfaceData* dest, int32_t sourcePitch, int32_t destPitch,
                            const RECTL& rDest, const RECTL& rSrc, uint32_t destOffset, uint32_t sourceOffset)
{
    if (!SyncWithChip(dd))
        return;
    Bus& bus = TheBus();
    const uint32_t bytes = 1u << dest->PixelSize;
    for (int32_t y = rDest.top; y < rDest.bottom; ++y)
        for (int32_t x = rDest.left; x < rDest.right; ++x) {
            const uint32_t c = uint32_t(x - rDest.left + rSrc.left), r = uint32_t(y - rDest.top + rSrc.top);
            const uint32_t from = dd->FrameBufferBase + (sourceOffset + Patched4BitOffset(c, r, sourcePitch)) * bytes;
            const uint32_t to = dd->FrameBufferBase + (destOffset + uint32_t(y * destPitch + x)) * bytes;
            std::memcpy(bus.Span(to, bytes).data(), bus.Span(from, bytes).data(), bytes);
        }
}

} // namespace

void PackedVovezoziCopyBlt(DriverData* dd, int32_t, int32_t sourcePitch, SurfaceData* dest, SurfaceData* source,
                           RECTL* rDest, RECTL* rSrc, uint32_t destOffset, int32_t sourceOffset, uint32_t)
{
    KeepEdges keep(rDest, rSrc);
    if (!OpenCopy(dd, rDest, rSrc))
        return;
    // Words are counted in the destination's own pixels, which a texture may have at another depth.
    const uint32_t shift = OwnDepth(dd, dest) ? 2 - dest->PixelSize : dd->PackShift;
    const int32_t mask = (1 << shift) - 1;
    const uint32_t a = uint32_t((mask & rDest->left) - (mask & rSrc->left)) & 7;
    const int32_t m = ~int32_t(3u >> dest->PixelSize);
    const int32_t s = sourceOffset + (rSrc->top - rDest->top) * sourcePitch - (rDest->left & m) + (rSrc->left & m);
    EmitPackedCopy(dd, dest, source, rDest, destOffset, s, a, uint32_t(rDest->left >> shift),
                   uint32_t((rDest->right >> shift) + mask));
}

void Packed24BitVovezoziCopyBlt(DriverData* dd, int32_t, int32_t sourcePitch, SurfaceData* dest, SurfaceData* source,
                                RECTL* rDest, RECTL* rSrc, uint32_t destOffset, int32_t sourceOffset, uint32_t)
{
    KeepEdges keep(rDest, rSrc);
    if (!OpenCopy(dd, rDest, rSrc))
        return;
    // Three 32-bit words hold four 24-bit pixels.
    const int32_t a = (4 * ((3 * rSrc->left) / 4)) / 3 - rSrc->left + rDest->left - 4 * (rDest->left / 4);
    const int32_t s = sourceOffset + (rSrc->top - rDest->top) * sourcePitch - 4 * (rDest->left / 4) + rSrc->left;
    EmitPackedCopy(dd, dest, source, rDest, destOffset, s, uint32_t(a), uint32_t((3 * rDest->left) / 4),
                   uint32_t((3 * rDest->right) / 4 + 1));
}

void PatchedVovezoziCopyBlt(DriverData* dd, int32_t destPitch, int32_t sourcePitch, SurfaceData* dest, SurfaceData* source,
                            RECTL* rDest, RECTL* rSrc, uint32_t destOffset, int32_t sourceOffset, uint32_t)
{
    KeepEdges keep(rDest, rSrc);
    if (!OpenCopy(dd, rDest, rSrc))
        return;
    // The chip finds a patched element by the rasteriser's coordinates, so the walk runs in the
    // patched surface's own coordinates and the linear side is offset to match, pixel for pixel.
    RECTL walk = *rDest;
    uint32_t window = destOffset;
    int32_t s = sourceOffset + (rSrc->top - rDest->top) * sourcePitch - rDest->left + rSrc->left;
    if (!(dest->Flags & kSurfPatched)) {
        // A patched source: whole bands of 32 rows and patches of 16 columns (512 elements)
        // move its base, which keeps the linear destination's window as high as it can be.
        const int32_t bandRows = rSrc->top & ~31, patchColumns = rSrc->left & ~15;
        walk = {rSrc->left - patchColumns, rSrc->top - bandRows, rSrc->right - patchColumns, rSrc->bottom - bandRows};
        const int64_t lowest = int64_t(destOffset) + (rDest->top - walk.top) * destPitch + rDest->left - walk.left;
        const uint32_t base = destOffset + uint32_t(sourceOffset + bandRows * sourcePitch + (patchColumns >> 4) * 512);
        if (lowest < 0 && dest->PixelSize <= kSurf32) {
            // The window would start before the frame buffer (a destination in its first rows):
            // the processor copies, element by element of the patched layout.
            PatchedCopyByProcessor(dd, dest, sourcePitch, destPitch, *rDest, *rSrc, destOffset, destOffset + uint32_t(sourceOffset));
            return;
        }
        window = uint32_t(lowest);
        s = int32_t(base - window);
    }
    Batch b;
    BeginBatch(b, dd, 200);
    BatchWait(b, OwnDepth(dd, dest) ? 14 : 12);
    const bool forward = s >= 0;
    BatchWrite(b, DestWindowBase, window);
    if (!(dest->Flags & kSurfPatched)) {
        dest->Flags &= ~uint32_t(kSurfDownloadedPatched);
        BatchWrite(b, SourceReadControl, source->PPCode | 0x2040200);
        BatchWrite(b, DestReadControl, dest->PPCode);
    } else {
        dest->Flags |= kSurfDownloadedPatched;
        BatchWrite(b, SourceReadControl, source->PPCode | 0x200);
        BatchWrite(b, DestReadControl, dest->PPCode | 0x2040000);
    }
    BatchWrite(b, LogicOpControl, 0);
    BatchWrite(b, CopySourceOffset, uint32_t(s));
    Walk(b, forward, Fix16(walk.left), Fix16(walk.right));
    TargetOwnDepth(b, dd, dest);
    Rows(b, forward, &walk, dd->CopyRenderBits);
    TargetScreenDepth(b, dd, dest);
    EndBatch(b);
}

void PackedTXCopyBlt(DriverData* dd, RECTL* rDest, RECTL* rSrc, int32_t pitch, uint32_t destOffset,
                     int32_t sourceOffset, uint32_t)
{
    KeepEdges keep(rDest, rSrc);
    if (!OpenCopy(dd, rDest, rSrc))
        return;
    const int32_t s = sourceOffset + (rSrc->top - rDest->top) * pitch - rDest->left + rSrc->left;
    // A source that lies before the destination is copied bottom-up and right to left, so that
    // a copy within one surface reads every pixel before it overwrites it.
    const bool forward = s >= 0;
    Batch b;
    BeginBatch(b, dd, 280);
    BatchWait(b, 11);
    BatchWrite(b, SourceReadControl, dd->ScreenPPCode | 0x200);
    BatchWrite(b, LogicOpControl, 0);
    BatchWrite(b, CopySourceOffset, uint32_t(s));
    BatchWrite(b, DestWindowBase, destOffset);
    Walk(b, forward, Fix16(rDest->left), Fix16(rDest->right));
    Rows(b, forward, rDest, dd->CopyRenderBits);
    EndBatch(b);
}

void vVovezoziCopyBlt(DriverData* dd, RECTL* rDest, RECTL* rSrc, int32_t pitch, uint32_t destOffset,
                      int32_t sourceOffset, uint32_t)
{
    KeepEdges keep(rDest, rSrc);
    if (!OpenCopy(dd, rDest, rSrc))
        return;
    const int32_t mask = int32_t(dd->PackMask);
    const int32_t a = (mask & rDest->left) - (mask & rSrc->left);
    const int32_t d = (rSrc->top - rDest->top) * pitch - (rDest->left & ~mask) + (rSrc->left & ~mask);
    const uint32_t shift = dd->PackShift;
    const int32_t s = sourceOffset + d;
    // As the other copies: a source before the destination is copied bottom-up, right to left.
    const bool forward = s >= 0;
    const uint32_t first = Fix16(rDest->left >> shift), end = Fix16((rDest->right >> shift) + mask);
    if (!WaitForFifo(dd, 10))
        return;
    DirectStore(dd, DestWindowBase, destOffset);
    DirectStore(dd, SourceReadControl, ((uint32_t(a) & 7) << 20) | dd->ScreenPPCode | 0x80200);
    DirectStore(dd, CopySourceOffset, uint32_t(s));
    DirectStore(dd, MainEdgeX, forward ? first : end);
    DirectStore(dd, SideEdgeX, forward ? end : first);
    DirectStore(dd, PackedSpanLimits, (uint32_t(rDest->left) << 16) | (uint32_t(a) << 29) | uint32_t(rDest->right));
    DirectStore(dd, SpanStartY, forward ? Fix16(rDest->top) : Fix16(rDest->bottom - 1));
    DirectStore(dd, SpanStepY, forward ? 0x10000 : 0xFFFF0000);
    DirectStore(dd, SpanCount, uint32_t(rDest->bottom - rDest->top));
    DirectStore(dd, RenderCommand, dd->CopyRenderBits);
}

namespace {

// A local-buffer copy done with the processor, its rows in the order that reads each of them
// before it is overwritten. Offsets and pitches count pixels of `bytes` bytes.
void LocalBufferCopyByProcessor(DriverData* dd, uint32_t bytes, int32_t destPitch, int32_t sourcePitch, const RECTL& rDest,
                                const RECTL& rSrc, uint32_t destOffset, int32_t sourceOffset)
{
    const int32_t w = rDest.right - rDest.left, h = rDest.bottom - rDest.top;
    if (w <= 0 || h <= 0 || !SyncWithChip(dd))
        return;
    Bus& bus = TheBus();
    auto to = [&](int32_t y) { return dd->LocalBufferBase + uint32_t(int32_t(destOffset) + (rDest.top + y) * destPitch + rDest.left) * bytes; };
    auto from = [&](int32_t y) {
        return dd->LocalBufferBase + uint32_t(int32_t(destOffset) + sourceOffset + (rSrc.top + y) * sourcePitch + rSrc.left) * bytes;
    };
    const bool down = from(0) >= to(0);
    for (int32_t i = 0; i < h; ++i) {
        const int32_t y = down ? i : h - 1 - i;
        auto d = bus.Span(to(y), uint32_t(w) * bytes);
        auto s = bus.Span(from(y), uint32_t(w) * bytes);
        std::memmove(d.data(), s.data(), d.size());
    }
}

} // namespace

void vRuzizLBCopyBltNative(DriverData* dd, int32_t destPitch, int32_t sourcePitch, SurfaceData* dest, SurfaceData* source,
                           RECTL* rDest, RECTL* rSrc, uint32_t destOffset, int32_t sourceOffset, uint32_t)
{
    KeepEdges keep(rDest, rSrc);
    if (!OpenCopy(dd, rDest, rSrc))
        return;
    // The local buffer is addressed in 32-bit words: k is log2 of the source's pixels a word.
    // Depth buffers hold one 32-bit word a pixel whatever their record's pixel size says.
    const uint32_t size = IsDepthBuffer(source) ? kSurf32 : source->PixelSize;
    const uint32_t k = size == kSurf8 ? 2 : size == kSurf16 ? 1 : size == kSurf4 ? 3 : 0;
    int32_t left = rDest->left, right = rDest->right, sourceLeft = rSrc->left;
    if (k < 3) {
        // The chip moves whole words, and one pitch serves both windows. Copies it cannot do so
        // go by the processor; so do the partial words at the edges, unless the copy stays
        // within one surface, where the processor's rows and the chip's words could overlap.
        const int32_t mask = (1 << k) - 1, first = (left + mask) & ~mask, last = right & ~mask;
        const uint32_t bytes = 4u >> k;
        const bool edges = first != left || last != right;
        if (destPitch != sourcePitch || (sourceLeft & mask) != (left & mask) || (edges && (dest == source || first >= last))) {
            LocalBufferCopyByProcessor(dd, bytes, destPitch, sourcePitch, *rDest, *rSrc, destOffset, sourceOffset);
            return;
        }
        if (edges) {
            const RECTL leftDest{left, rDest->top, first, rDest->bottom}, rightDest{last, rDest->top, right, rDest->bottom};
            const RECTL leftSource{sourceLeft, rSrc->top, sourceLeft + first - left, rSrc->bottom};
            const RECTL rightSource{sourceLeft + last - left, rSrc->top, rSrc->right, rSrc->bottom};
            LocalBufferCopyByProcessor(dd, bytes, destPitch, sourcePitch, leftDest, leftSource, destOffset, sourceOffset);
            LocalBufferCopyByProcessor(dd, bytes, destPitch, sourcePitch, rightDest, rightSource, destOffset, sourceOffset);
            sourceLeft += first - left;
            left = first;
            right = last;
        }
    }
    const int32_t sl = sourceLeft >> k, dl = left >> k, dr = right >> k;
    const int32_t o = (rSrc->top - rDest->top) * (sourcePitch >> k) - dl + sl + (sourceOffset >> k);
    if (!WaitForFifo(dd, 16))
        return;
    DirectStore(dd, LogicOpControl, 0);
    // The window's pitch in words: a word-sized pixel's own codes, the packed codes otherwise.
    DirectStore(dd, DepthReadControl, (k == 0 ? source->PPCode : source->PackedPPCode) | 0x200);
    DirectStore(dd, DepthWriteControl, 1);
    DirectStore(dd, DepthSourceOffset, uint32_t(o));
    DirectStore(dd, DepthWindowBase, destOffset >> k);
    DirectStore(dd, DestWriteControl, 0);
    DirectStore(dd, SourceReadControl, 0);
    DirectStore(dd, WindowControl, 8);
    // As the other copies: a source before the destination is copied bottom-up, right to left.
    const bool forward = o >= 0;
    DirectStore(dd, MainEdgeX, Fix16(forward ? dl : dr));
    DirectStore(dd, SideEdgeX, Fix16(forward ? dr : dl));
    DirectStore(dd, SpanStartY, Fix16(forward ? rDest->top : rDest->bottom - 1));
    DirectStore(dd, SpanStepY, forward ? 0x10000 : 0xFFFF0000);
    DirectStore(dd, SpanCount, uint32_t(rDest->bottom - rDest->top));
    DirectStore(dd, RenderCommand, 0x40);
    DirectStore(dd, DepthWriteControl, 0);
    DirectStore(dd, WindowControl, 0x18);
    if (!WaitForFifo(dd, 2))
        return;
    DirectStore(dd, SourceReadControl, dd->ScreenPPCode);
    DirectStore(dd, DestWriteControl, dd->WriteModeWord);
}

namespace {
uint32_t SurfaceBits(const DDRAWI_DDRAWSURFACE_LCL* s)
{
    if (s->dwFlags & DDRAWISURF_HASPIXELFORMAT)
        return s->lpGbl->ddpfSurface.dwRGBBitCount;
    return s->lpGbl->lpDD ? s->lpGbl->lpDD->vmiData.ddpfDisplay.dwRGBBitCount : 0;
}
} // namespace

void SysMemToSysMemSurfaceCopy(DDRAWI_DDRAWSURFACE_LCL* source, DDRAWI_DDRAWSURFACE_LCL* dest, RECTL* rSrc, RECTL* rDest)
{
    Bus& bus = TheBus();
    const DDRAWI_DDRAWSURFACE_GBL* s = source->lpGbl;
    const DDRAWI_DDRAWSURFACE_GBL* d = dest->lpGbl;
    const int32_t w = rSrc->right - rSrc->left, h = rSrc->bottom - rSrc->top;
    if (w <= 0 || h <= 0)
        return;
    const uint32_t sBits = SurfaceBits(source), dBits = SurfaceBits(dest);
    uint32_t sRow = s->fpVidMem + uint32_t(rSrc->top * s->lPitch);
    uint32_t dRow = d->fpVidMem + uint32_t(rDest->top * d->lPitch);
    for (int32_t y = 0; y < h; ++y, sRow += uint32_t(s->lPitch), dRow += uint32_t(d->lPitch)) {
        if (sBits == 4) {
            // Two pixels a byte, the even-numbered one in the low nibble.
            auto nibble = [&](uint32_t row, int32_t x) { return (bus.Read8(row + uint32_t(x) / 2) >> (x & 1 ? 4 : 0)) & 0xf; };
            for (int32_t x = 0; x < w; ++x) {
                int32_t dx = rDest->left + x;
                uint32_t at = dRow + uint32_t(dx) / 2;
                uint8_t byte = bus.Read8(at);
                uint8_t v = uint8_t(nibble(sRow, rSrc->left + x));
                byte = dx & 1 ? uint8_t((byte & 0x0f) | (v << 4)) : uint8_t((byte & 0xf0) | v);
                bus.Write8(at, byte);
            }
            continue;
        }
        const uint32_t bytes = sBits / 8 * uint32_t(w);
        auto from = bus.Span(sRow + sBits / 8 * uint32_t(rSrc->left), bytes);
        auto to = bus.Span(dRow + dBits / 8 * uint32_t(rDest->left), bytes);
        std::memmove(to.data(), from.data(), bytes);
    }
}
