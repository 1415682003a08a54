// Texture and surface downloads from system memory: the chip draws the destination rectangle
// while the host supplies its pixels through the command stream (or, for 4-bit patched
// textures on VOVEZOZI, the host writes the patched layout itself).
#include <algorithm>
#include <cstring>
#include <span>
#include <type_traits>

#include "ddraw/src/blt.h"
#include "ddraw/src/d3dcontext.h"
#include "ddraw/src/fifo.h"
#include "platform/board/vector_clones.h"

using namespace board;

namespace {

// FIFO disconnect around a download in FIFO mode: the chip may hold the bus while host data
// streams in.
void Disconnect(DriverData* dd, Batch& b, uint32_t on)
{
    if (dd->TransferMode != kTransferFifo)
        return;
    if (on)
        BatchWait(b, 1);
    const bool delta = SharedInfoOf(dd)->Flags & kSharedDeltaPresent;
    WriteRegister(dd, FifoDisconnect + (delta ? kDeltaControlOffset : 0), on);
}

// A 5:5:5:1, 4:4:4:4 or 5:6:5 texel widened to 8:8:8:8 (blue in the low byte), the fields at
// the top of their bytes.
inline uint32_t Widen16(uint32_t v, uint32_t redMask)
{
    if (redMask == 0x7C00)
        return ((v & 0x8000) << 16) | ((v & 0x7C00) << 9) | ((v & 0x3E0) << 6) | ((v & 0x1F) << 3);
    if (redMask == 0xF00)
        return ((v & 0xF000) << 16) | ((v & 0xF00) << 12) | ((v & 0xF0) << 8) | ((v & 0xF) << 4);
    return ((v & 0xF800) << 8) | ((v & 0x7E0) << 5) | ((v & 0x1F) << 3);
}

// `n` texels from `from` (two bytes each) widened into `out`, which never overlap; built for the
// wider vector units too, where the processor has them.
ARVN_AVX2_CLONES void Widen16Run(const uint8_t* __restrict from, uint32_t n, uint32_t redMask, uint32_t* __restrict out)
{
    const auto run = [&](auto red) {
        for (uint32_t j = 0; j < n; ++j) {
            uint16_t v;
            std::memcpy(&v, from + 2 * size_t(j), 2);
            out[j] = Widen16(v, decltype(red)::value);
        }
    };
    if (redMask == 0x7C00)
        run(std::integral_constant<uint32_t, 0x7C00>{});
    else if (redMask == 0xF00)
        run(std::integral_constant<uint32_t, 0xF00>{});
    else
        run(std::integral_constant<uint32_t, 0xF800>{});
}

uint32_t BytesPerTexel(uint32_t pixelSize) { return pixelSize == kSurf24 ? 3 : 1u << pixelSize; }

// Packed downloads ignore rectangles wholly at negative coordinates and clip a negative source
// top or left to 0, moving the destination edge as much; both are restored on return.
struct ClippedRects {
    RECTL* dest;
    RECTL* source;
    RECTL keepDest, keepSource;
    bool empty;
    ClippedRects(RECTL* d, RECTL* s) : dest(d), source(s), keepDest(*d), keepSource(*s)
    {
        empty = (s->left < 0 && s->right < 0) || (s->top < 0 && s->bottom < 0);
        if (s->top < 0) {
            d->top -= s->top;
            s->top = 0;
        }
        if (s->left < 0) {
            d->left -= s->left;
            s->left = 0;
        }
    }
    ~ClippedRects()
    {
        *dest = keepDest;
        *source = keepSource;
    }
};

} // namespace

void VovezoziPatchedTextureDownload(DriverData* dd, SurfaceData* sd, DDRAWI_DDRAWSURFACE_LCL* source, RECTL* rSrc,
                                    DDRAWI_DDRAWSURFACE_LCL* dest, RECTL* rDest)
{
    const bool four = sd->PixelSize == kSurf4;
    if (four && ((rDest->left | rDest->right | rSrc->left) & 1)) {
        // Texels of one byte split between the rectangle and its outside: the processor writes
        // them, once the chip is done with the texture.
        if (SyncWithChip(dd))
            VovezoziBypass4BitPatchedTextureDownload(dd, sd, source, rSrc, dest, rDest);
        return;
    }
    Bus& bus = TheBus();
    const DDRAWI_DDRAWSURFACE_GBL* sg = source->lpGbl;
    const DDRAWI_DDRAWSURFACE_GBL* dg = dest->lpGbl;
    uint32_t w = uint32_t(rDest->right - rDest->left), h = uint32_t(rDest->bottom - rDest->top);
    uint32_t count = w * h;
    int32_t left = rDest->left, right = rDest->right;
    uint32_t offset = dg->fpVidMem - dd->FrameBufferBase;
    Batch b;
    BeginBatch(b, dd, 120);
    Disconnect(dd, b, 1);
    uint32_t codes = sd->PPCode;
    BatchWait(b, 16);
    if (four) {
        uint32_t p[4];
        DeterminePPCode(dd, uint32_t(dg->lPitch), &p[0], &p[1], &p[2], &p[3]);
        codes = (p[2] << 6) | (p[1] << 3) | p[0];
        count /= 2;
        w /= 2; // two texels a byte: the chip is driven as 8-bit
        left /= 2;
        right /= 2;
        BatchWrite(b, TargetPixelSize, 0);
        BatchWrite(b, DitherControl, 0);
    } else {
        offset = sd->PixelSize == kSurf24 ? offset / 3 : offset >> sd->PixelSize;
        BatchWrite(b, TargetPixelSize, sd->PixelSize);
        if (sd->PixelSize != kSurf8)
            BatchWrite(b, DitherControl, (sd->TexelFormat << 2) | (sd->ColorOrder << 16) | 1);
    }
    BatchWrite(b, TexelBlendControl, 0);
    BatchWrite(b, LogicOpControl, 0);
    if (sd->Flags & kSurfPatched) {
        sd->Flags |= kSurfDownloadedPatched;
        BatchWrite(b, SourceReadControl, codes | (four ? 0x4040000u : 0x2040000u));
    } else {
        sd->Flags &= ~uint32_t(kSurfDownloadedPatched);
        BatchWrite(b, SourceReadControl, codes);
    }
    // The walk covers the destination rectangle; the host data comes from the source's.
    BatchWait(b, 8);
    BatchWrite(b, TargetPixelOffset, 0);
    BatchWrite(b, DestWindowBase, offset);
    BatchWrite(b, MainEdgeX, Fix16(left));
    BatchWrite(b, SideEdgeX, Fix16(right));
    BatchWrite(b, SpanStartY, Fix16(rDest->top));
    BatchWrite(b, SpanStepY, 0x10000);
    BatchWrite(b, SpanCount, h);
    BatchWrite(b, RenderCommand, 0x1040);

    const uint32_t pitch = uint32_t(sg->lPitch), bytes = four ? 1 : BytesPerTexel(sd->PixelSize);
    const uint32_t from = sg->fpVidMem + uint32_t(rSrc->top) * pitch + uint32_t(four ? rSrc->left / 2 : rSrc->left) * bytes;
    // Texel i of the rectangle, row by row.
    auto at = [&](uint32_t i) { return from + i / w * pitch + i % w * bytes; };
    // The source rectangle viewed once when it lies in one memory region; else texel by texel,
    // each read checked where it falls.
    const uint64_t extent = h ? uint64_t(h - 1) * pitch + uint64_t(w) * bytes : 0;
    const std::span<uint8_t> view = extent ? bus.SpanWithin(from, extent) : std::span<uint8_t>{};
    const uint8_t* texels = view.size() == extent && view.data() ? view.data() : nullptr;
    switch (four ? 3u : sd->PixelSize) {
    case kSurf8:
        for (uint32_t y = 0; y < h; ++y)
            BatchHold(b, HostPixelData, w, [&](uint32_t x) { return bus.Read8(from + y * pitch + x) * 0x010101u; });
        break;
    case kSurf4:
        for (uint32_t y = 0; y < h; ++y)
            BatchHold(b, HostPixelData, w, [&](uint32_t x) { return uint32_t(bus.Read8(from + y * pitch + x)); });
        break;
    case kSurf16:
        BatchHoldChunks(b, HostPixelData, count, [&](uint32_t first, uint32_t n, uint32_t* out) {
            if (!texels) {
                for (uint32_t j = 0; j < n; ++j)
                    out[j] = Widen16(bus.Read16(at(first + j)), sd->RedMask);
                return;
            }
            // Row by row, the format fixed for each run.
            const uint32_t redMask = sd->RedMask;
            for (uint32_t x = first % w, y = first / w; n > 0; x = 0, ++y) {
                const uint32_t k = std::min(n, w - x);
                Widen16Run(texels + size_t(y) * pitch + 2 * size_t(x), k, redMask, out);
                out += k;
                n -= k;
            }
        });
        break;
    default:
        BatchHold(b, HostPixelData, count, [&](uint32_t i) {
            uint32_t v;
            if (!texels)
                return bus.Read32(at(i));
            std::memcpy(&v, texels + (at(i) - from), 4);
            return v;
        });
        break;
    }
    BatchWait(b, 3);
    if (sd->PixelSize != kSurf8)
        BatchWrite(b, DitherControl, 0);
    BatchWrite(b, TargetPixelSize, dd->PixelSize);
    BatchWrite(b, 0x017, 0);
    EndBatch(b);
    Disconnect(dd, b, 0);
}

uint32_t Patched4BitOffset(uint32_t x, uint32_t y, int32_t lPitch)
{
    // Bits of x and y interleaved (y first) within a patch of 16 bytes by 32 rows; patches run
    // along the row, bands of 32 rows follow each other.
    uint32_t a = (y & 1) | ((x & 1) << 1) | ((y & 2) << 1) | ((x & 2) << 2) | ((y & 4) << 2) | ((x & 4) << 3) |
                 ((y & 8) << 3) | ((x & 8) << 4) | ((y & 16) << 4) | ((x >> 4) << 9);
    return (y & ~31u) * uint32_t(lPitch) + a;
}

void VovezoziBypass4BitPatchedTextureDownload(DriverData*, SurfaceData* sd, DDRAWI_DDRAWSURFACE_LCL* source, RECTL* rSrc,
                                              DDRAWI_DDRAWSURFACE_LCL* dest, RECTL* rDest)
{
    Bus& bus = TheBus();
    const DDRAWI_DDRAWSURFACE_GBL* sg = source->lpGbl;
    const DDRAWI_DDRAWSURFACE_GBL* dg = dest->lpGbl;
    const bool patched = sd->Flags & kSurfPatched;
    // Texel x of a row is the low nibble of byte x / 2 when x is even.
    auto nibble = [](uint32_t byte, uint32_t x) { return (byte >> (4 * (x & 1))) & 15; };
    for (int32_t y = 0; y < rDest->bottom - rDest->top; ++y) {
        const uint32_t dy = uint32_t(rDest->top + y), row = sg->fpVidMem + uint32_t(rSrc->top + y) * uint32_t(sg->lPitch);
        for (int32_t x = 0; x < rDest->right - rDest->left; ++x) {
            const uint32_t dx = uint32_t(rDest->left + x), sx = uint32_t(rSrc->left + x);
            const uint32_t to = dg->fpVidMem + (patched ? Patched4BitOffset(dx / 2, dy, dg->lPitch) : dy * uint32_t(dg->lPitch) + dx / 2);
            const uint32_t keep = bus.Read8(to) & (0xf0u >> (4 * (dx & 1)));
            bus.Write8(to, uint8_t(keep | nibble(bus.Read8(row + sx / 2), sx) << (4 * (dx & 1))));
        }
    }
    sd->Flags = patched ? sd->Flags | kSurfDownloadedPatched : sd->Flags & ~uint32_t(kSurfDownloadedPatched);
}

namespace {

// Three bytes a pixel: the destination window is counted in pixels (the byte offset divided by
// 3) and each row's words are built from the source bytes they cover, so no alignment is needed.
void Vovezozi24BitPackedDownload(DriverData* dd, SurfaceData* sd, DDRAWI_DDRAWSURFACE_LCL* source, RECTL* rSrc,
                                 DDRAWI_DDRAWSURFACE_LCL* dest, RECTL* rDest)
{
    Bus& bus = TheBus();
    const uint32_t first = uint32_t(3 * rDest->left) / 4, end = uint32_t(3 * rDest->right + 3) / 4;
    Batch b;
    BeginBatch(b, dd, 200);
    Disconnect(dd, b, 1);
    BatchGroup(b, {{LogicOpControl, 0},
                   {SourceReadControl, sd->PPCode | 0x80000},
                   {TargetPixelSize, kSurf24},
                   {TargetPixelOffset, 0},
                   {DestWindowBase, (dest->lpGbl->fpVidMem - dd->FrameBufferBase) / 3},
                   {MainEdgeX, Fix16(int32_t(first))},
                   {SideEdgeX, Fix16(int32_t(end))},
                   {PackedSpanLimits, (uint32_t(rDest->left) << 16) | uint32_t(rDest->right)},
                   {SpanStartY, Fix16(rDest->top)},
                   {SpanStepY, 0x10000},
                   {SpanCount, uint32_t(rDest->bottom - rDest->top)},
                   {RenderCommand, 0x1040}});
    const DDRAWI_DDRAWSURFACE_GBL* sg = source->lpGbl;
    const uint32_t lo = uint32_t(3 * rDest->left), hi = uint32_t(3 * rDest->right);
    for (int32_t y = 0; y < rDest->bottom - rDest->top; ++y) {
        const uint32_t row = sg->fpVidMem + uint32_t((rSrc->top + y) * sg->lPitch) + uint32_t(3 * rSrc->left) - lo;
        BatchHold(b, HostPixelData, end - first, [&](uint32_t i) {
            uint32_t word = 0;
            for (uint32_t k = 0, at = 4 * (first + i); k < 4; ++k, ++at)
                if (at >= lo && at < hi)
                    word |= uint32_t(bus.Read8(row + at)) << (8 * k);
            return word;
        });
    }
    BatchGroup(b, {{TargetPixelSize, dd->PixelSize}});
    EndBatch(b);
    Disconnect(dd, b, 0);
}

} // namespace

void VovezoziPackedDownload(DriverData* dd, SurfaceData* sd, DDRAWI_DDRAWSURFACE_LCL* source, RECTL* rSrc,
                            DDRAWI_DDRAWSURFACE_LCL* dest, RECTL* rDest)
{
    ClippedRects clip(rDest, rSrc);
    if (clip.empty)
        return;
    if (sd->PixelSize == kSurf24) {
        Vovezozi24BitPackedDownload(dd, sd, source, rSrc, dest, rDest);
        return;
    }
    Bus& bus = TheBus();
    const uint32_t size = sd->PixelSize;
    const uint32_t perWord = size == kSurf8 ? 4 : size == kSurf16 ? 2 : size == kSurf4 ? 8 : 1;
    const uint32_t mask = 3u >> (size <= kSurf32 ? size : 2);
    const int32_t d = int32_t(uint32_t(rDest->left) & mask) - int32_t(uint32_t(rSrc->left) & mask);
    int32_t first = rDest->left, end = rDest->right;
    if (size == kSurf8) {
        first = rDest->left >> 2;
        end = (rDest->right + 7) >> 2;
    } else if (size == kSurf16) {
        first = rDest->left >> 1;
        end = (rDest->right + 3) >> 1;
    }
    const uint32_t n = uint32_t(end - first);
    Batch b;
    BeginBatch(b, dd, 200);
    Disconnect(dd, b, 1);
    BatchGroup(b, {{LogicOpControl, 0},
                   {SourceReadControl, sd->PPCode | ((uint32_t(d) & 7) << 20) | 0x80000},
                   {TargetPixelSize, size},
                   {TargetPixelOffset, 0},
                   {DestWindowBase, (dest->lpGbl->fpVidMem - dd->FrameBufferBase) >> size},
                   {MainEdgeX, Fix16(first)},
                   {SideEdgeX, Fix16(end)},
                   {PackedSpanLimits, (uint32_t(rDest->left) << 16) | (uint32_t(d) << 29) | uint32_t(rDest->right)},
                   {SpanStartY, Fix16(rDest->top)},
                   {SpanStepY, 0x10000},
                   {SpanCount, uint32_t(rDest->bottom - rDest->top)},
                   {RenderCommand, 0x1040}});
    const DDRAWI_DDRAWSURFACE_GBL* sg = source->lpGbl;
    const uint32_t firstRow = sg->fpVidMem + uint32_t(rSrc->top * sg->lPitch) + ((uint32_t(rSrc->left) & ~(perWord - 1)) << size);
    for (int32_t y = 0; y < rDest->bottom - rDest->top; ++y) {
        const uint32_t row = firstRow + uint32_t(y * sg->lPitch);
        BatchHold(b, HostPixelData, n, [&](uint32_t i) { return bus.Read32(row + 4 * i); });
    }
    BatchGroup(b, {{TargetPixelSize, dd->PixelSize}});
    EndBatch(b);
    Disconnect(dd, b, 0);
}

namespace {

// A patched local-buffer window interleaves, within each block of 512 words, the offset's
// column bits (0-4) and row bits (5-8) as u0 v0 u1 v1 u2 v2 u3 v3 u4.
uint32_t RuzizPatchedWord(uint32_t offset)
{
    uint32_t word = offset & ~511u;
    for (uint32_t bit = 0; bit < 5; ++bit)
        word |= ((offset >> bit) & 1) << (2 * bit) | (bit < 4 ? ((offset >> (5 + bit)) & 1) << (2 * bit + 1) : 0);
    return word;
}

} // namespace

void TXPatchedTextureDownload(DriverData* dd, SurfaceData* sd, DDRAWI_DDRAWSURFACE_LCL* source, RECTL* rSrc,
                              DDRAWI_DDRAWSURFACE_LCL* dest, RECTL* rDest)
{
    Bus& bus = TheBus();
    const DDRAWI_DDRAWSURFACE_GBL* sg = source->lpGbl;
    const DDRAWI_DDRAWSURFACE_GBL* dg = dest->lpGbl;
    const bool patched = sd->Flags & kSurfPatched;
    // Rows are counted in units of nibbles for 4-bit textures, of bytes otherwise; the words
    // at the rectangle's edges keep the units outside it.
    const bool four = sd->PixelSize == kSurf4;
    const uint32_t unit = four ? 4 : 8, perWord = 32 / unit, perTexel = four ? 1 : BytesPerTexel(sd->PixelSize);
    const uint32_t mask = (1u << unit) - 1;
    const uint32_t lo = uint32_t(rDest->left) * perTexel, hi = uint32_t(rDest->right) * perTexel;
    const uint32_t first = lo / perWord, words = (hi + perWord - 1) / perWord - first;
    const uint32_t pitch = uint32_t(dg->lPitch) / 4;
    if ((lo % perWord || hi % perWord) && !SyncWithChip(dd))
        return;
    auto unitAt = [&](uint32_t row, uint32_t u) { return (uint32_t(bus.Read8(row + u * unit / 8)) >> (u * unit % 8)) & mask; };
    Batch b;
    BeginBatch(b, dd, 120);
    Disconnect(dd, b, 1);
    BatchWait(b, 4);
    BatchWrite(b, DepthWindowBase, (dg->fpVidMem - dd->LocalBufferBase) / 4);
    BatchWrite(b, 0x092, 3);
    uint32_t next = uint32_t(rDest->top) * pitch + first;
    BatchWrite(b, DirectWriteAddress, next);
    if (patched) {
        sd->Flags |= kSurfDownloadedPatched;
        BatchWrite(b, DepthReadControl, ((uint32_t(dg->lPitch) >> 8) << 22) | 0x80000);
    } else {
        sd->Flags &= ~uint32_t(kSurfDownloadedPatched);
        BatchWrite(b, DepthReadControl, 0);
    }
    for (int32_t y = 0; y < rDest->bottom - rDest->top; ++y) {
        const uint32_t row = uint32_t(rDest->top + y) * pitch + first;
        if (row != next)
            BatchGroup(b, {{DirectWriteAddress, row}});
        next = row + words;
        const uint32_t from = sg->fpVidMem + uint32_t(rSrc->top + y) * uint32_t(sg->lPitch);
        const uint32_t shift = uint32_t(rSrc->left) * perTexel - lo;
        BatchHold(b, DirectWriteData, words, [&](uint32_t i) {
            const uint32_t u0 = (first + i) * perWord;
            const bool edge = u0 < lo || u0 + perWord > hi;
            uint32_t word = edge ? bus.Read32(dg->fpVidMem + 4 * (patched ? RuzizPatchedWord(row + i) : row + i)) : 0;
            for (uint32_t u = std::max(u0, lo); u < std::min(u0 + perWord, hi); ++u) {
                const uint32_t at = (u - u0) * unit;
                word = (word & ~(mask << at)) | unitAt(from, u + shift) << at;
            }
            return word;
        });
    }
    BatchGroup(b, {{0x017, 0}});
    EndBatch(b);
    Disconnect(dd, b, 0);
}

void TXPackedDownload(DriverData* dd, SurfaceData* sd, DDRAWI_DDRAWSURFACE_LCL* source, RECTL* rSrc,
                      DDRAWI_DDRAWSURFACE_LCL* dest, RECTL* rDest)
{
    ClippedRects clip(rDest, rSrc);
    if (clip.empty)
        return;
    Bus& bus = TheBus();
    if (dd->CurrentDepth != dd->PixelSize)
        vRuzizChangeFBDepth(dd, dd->PixelSize);
    const uint32_t size = sd->PixelSize;
    Batch b;
    BeginBatch(b, dd, 200);
    Disconnect(dd, b, 1);
    int32_t first = rDest->left;
    uint32_t n = uint32_t(rDest->right - rDest->left);
    if (size == kSurf8 || size == kSurf16) {
        BatchGroup(b, {{0x030, 3}, {0x031, uint32_t(rDest->left)}});
        if (size == kSurf8) {
            first = rDest->left - (rSrc->left & 3);
            n = uint32_t(rDest->right - first + 3) >> 2;
        } else {
            first = rDest->left - (rSrc->left & 1);
            n = uint32_t(rDest->right - first + 1) >> 1;
        }
    }
    BatchGroup(b, {{LogicOpControl, 0},
                   {SourceReadControl, sd->PPCode},
                   {TargetPixelOffset, 0},
                   {DestWindowBase, (dest->lpGbl->fpVidMem - dd->FrameBufferBase) >> size},
                   {MainEdgeX, Fix16(first)},
                   {SideEdgeX, Fix16(rDest->right)},
                   {SpanStartY, Fix16(rDest->top)},
                   {SpanStepY, 0x10000},
                   {SpanCount, uint32_t(rDest->bottom - rDest->top)},
                   {RenderCommand, 0x41048}});
    const DDRAWI_DDRAWSURFACE_GBL* sg = source->lpGbl;
    const uint32_t firstRow = sg->fpVidMem + uint32_t(rSrc->top * sg->lPitch) + (uint32_t(rSrc->left) << size);
    for (int32_t y = 0; y < rDest->bottom - rDest->top; ++y) {
        const uint32_t row = firstRow + uint32_t(y * sg->lPitch);
        BatchHold(b, HostPixelData, n, [&](uint32_t i) { return bus.Read32(row + 4 * i); });
    }
    BatchGroup(b, {{0x030, 0}, {0x017, 0}});
    EndBatch(b);
    Disconnect(dd, b, 0);
    SharedInfoOf(dd)->Flags &= ~uint32_t(kSharedCursorHoldOff);
}

namespace {

// Palette entries as the texel unit reads them: 0xFF000000 | blue << 16 | green << 8 | red.
uint32_t LutEntry(const PALETTEENTRY& e) { return 0xFF000000u | uint32_t(e.peBlue) << 16 | uint32_t(e.peGreen) << 8 | e.peRed; }

const PALETTEENTRY* ColourTable(const DDRAWI_DDRAWSURFACE_LCL* texture)
{
    return texture->lpDDPalette ? texture->lpDDPalette->lpColorTable : nullptr;
}

// FIFO disconnect for a context's stream in FIFO mode; the wait is skipped for contexts that
// keep disconnect on throughout.
bool ContextDisconnect(DriverData* dd, RenderContext* ctx, Batch& b, uint32_t on)
{
    if (ctx->TransferMode != kTransferFifo)
        return false;
    if (on && ctx->DisconnectMode != 1)
        BatchWait(b, 1);
    const bool delta = SharedInfoOf(dd)->Flags & kSharedDeltaPresent;
    WriteRegister(dd, FifoDisconnect + (delta ? kDeltaControlOffset : 0), on);
    return true;
}

// A hold write leaves no room behind its last chunk: the writes after it reserve their own.
void RoomAfterHold(Batch& b, DriverData* dd, RenderContext* ctx, uint32_t bytes)
{
    EndBatch(b);
    BeginStreamBatch(b, dd, ContextStream(ctx), bytes);
}

} // namespace

void P2LUTDownload(DriverData* dd, SurfaceData* sd, RenderContext* ctx, DDRAWI_DDRAWSURFACE_LCL* texture)
{
    const DDRAWI_DDRAWSURFACE_GBL* g = texture->lpGbl;
    const uint32_t after = uint32_t(g->lPitch) * g->wHeight; // the palette follows the texels
    const PALETTEENTRY* colours = ColourTable(texture);
    if (texture->ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM) {
        if (colours)
            for (uint32_t i = 0; i < 256; ++i)
                TheBus().Write32(g->fpVidMem + after + 4 * i, LutEntry(colours[i]));
        sd->LutAddress = (g->fpPhysicalVidMem - dd->AgpHeapDevice + after) / 4;
        return;
    }
    Batch b;
    BeginStreamBatch(b, dd, ContextStream(ctx), 128);
    const bool fifo = ContextDisconnect(dd, ctx, b, 1);
    const uint32_t address = (g->fpVidMem - dd->FrameBufferBase + after) / 4;
    BatchGroup(b, {{DirectWriteAddress, address}});
    sd->LutAddress = address;
    if (colours)
        BatchHold(b, DirectWriteData, 256, [&](uint32_t i) { return LutEntry(colours[i]); });
    RoomAfterHold(b, dd, ctx, 8);
    BatchGroup(b, {{0x017, 0}});
    EndBatch(b);
    if (fifo && ctx->DisconnectMode != 1) // a context that keeps disconnect on keeps it
        ContextDisconnect(dd, ctx, b, 0);
}

void MXLUTDownload(DriverData* dd, SurfaceData* sd, RenderContext* ctx, DDRAWI_DDRAWSURFACE_LCL* texture)
{
    const DDRAWI_DDRAWSURFACE_GBL* g = texture->lpGbl;
    const PALETTEENTRY* colours = ColourTable(texture);
    Batch b;
    BeginStreamBatch(b, dd, ContextStream(ctx), 128);
    const bool fifo = ContextDisconnect(dd, ctx, b, 1);
    // The local-buffer window is borrowed from the context's depth buffer and given back.
    const uint32_t address = (g->fpVidMem - dd->LocalBufferBase + g->wHeight * uint32_t(g->lPitch)) / 4;
    BatchGroup(b, {{DepthWindowBase, address}, {DirectWriteAddress, 0}, {DepthReadControl, 0}});
    sd->LutAddress = address;
    if (colours)
        BatchHold(b, DirectWriteData, 256, [&](uint32_t i) { return LutEntry(colours[i]); });
    RoomAfterHold(b, dd, ctx, 16);
    BatchGroup(b, {{DepthReadControl, ctx->Shadow.DepthReadControl}, {DepthWindowBase, ctx->ZOffset}});
    EndBatch(b);
    if (fifo && ctx->DisconnectMode != 1) // a context that keeps disconnect on keeps it
        ContextDisconnect(dd, ctx, b, 0);
}
