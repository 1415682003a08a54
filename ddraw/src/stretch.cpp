// Scaled, mirrored and colour-keyed copies: the source is read through the texture unit (or, for
// the RUZIZ MX unscaled keyed copy, by the frame-buffer read unit with a colour test) while the
// rasteriser walks the destination.
#include "ddraw/src/blt.h"
#include "ddraw/src/fifo.h"
#include "ddraw/src/fixedpoint.h"

using namespace board;

namespace {

// Copies a source rectangle into a destination rectangle with scaling, mirroring or a source
// colour key, by queuing register writes in a Batch. Five of the six entries go through
// VovezoziTextureCopy or MXTextureCopy. These convert the key with VovezoziKey or MXKey, choose
// step directions with PlanWalk, derive each axis's fixed-point start and step with SourceAxis,
// then call Raster and zero the state they set. MXSourceChromaBlt copies one pixel per pixel from
// a computed offset, clipping negative source edges and restoring the caller's rectangles.
// SwapRedBlue exchanges bytes 0 and 2 of a value and keeps bytes 1 and 3.
uint32_t SwapRedBlue(uint32_t v) { return (v & 0xff00ff00) | ((v & 0xff) << 16) | ((v >> 16) & 0xff); }

// Lower and upper bounds of the source key, written to KeyColourLow and KeyColourHigh in that
// order.
struct KeyRange {
    uint32_t low, high;
};

// The colour key in the layout the VOVEZOZI texture unit compares against.
KeyRange VovezoziKey(const SurfaceData* source, uint32_t lo, uint32_t hi)
{
    // Each case moves the packed components of the DirectDraw key to the positions that suit the
    // source's TexelFormat; these format numbers are the ones SetupPrivateSurfaceData assigns in
    // surface.cpp. For format 4, and format 0 with ColorOrder not 1, the bytes are reordered: a
    // low key of 0x00112233 becomes 0x00332211, and the top byte of the high bound is forced to
    // 0xFF. Formats with no case pass the key through unchanged.
    switch (source->TexelFormat) {
    case 0:
        // Bits 0–4 go to bits 19–23, bits 6–10 to 11–15 and bits 11–15 to 3–7, so a low key of
        // 0xF800 becomes 0xF8. The 0x07070707 sets, in the high bound, the three low bits of every
        // byte that these shifts leave clear.
        if (source->ColorOrder == 1)
            return {((lo & 0x1F) << 19) | ((lo & 0x7C0) << 5) | ((lo & 0xF800) >> 8),
                    ((hi | 0xFFFFFFE0) << 19) | ((hi & 0x7E0) << 5) | ((hi & 0xF800) >> 8) | 0x07070707};
        return {SwapRedBlue(lo), SwapRedBlue(hi) | 0xFF000000};
    case 4: return {SwapRedBlue(lo), SwapRedBlue(hi) | 0xFF000000};
    case 1:
        return {((lo & 0x1F) << 19) | ((lo & 0x7C00) >> 7) | ((lo & 0x3E0) << 6),
                ((hi | 0xFFFFFFE0) << 19) | ((hi & 0x7C00) >> 7) | ((hi & 0x3E0) << 6) | 0x07070707};
    case 5:
        return {((lo & 3) << 22) | ((lo & 0x1C) << 11) | (lo & 0xE0),
                ((hi | 0xFFFFFFFC) << 22) | ((hi & 0x1C) << 11) | (hi & 0xE0)};
    case 9:
        return {(((lo & 3) << 21) | ((lo & 0x1C) << 10) | (lo & 0x60)) * 2,
                (((hi | 0xFFFFFFFC) << 21) | ((hi & 0x1C) << 10) | (hi & 0x60)) * 2};
    case 14:
    case 15:
        // An 8-bit index is repeated into bytes 0, 1 and 2 of the low bound, so 0x12 becomes
        // 0x121212.
        return {(lo & 0xFF) * 0x010101u, (((hi & 0xFF) | 0xFFFF0000) << 8) | (hi << 16) | (hi & 0xFF)};
    default: return {lo, hi};
    }
}

// The colour key as the RUZIZ MX source test wants it: components in the low bits of each byte.
KeyRange MXKey(const SurfaceData* source, uint32_t lo, uint32_t hi)
{
    // Works like VovezoziKey, but each component sits at the bottom of its byte. For format 0 with
    // ColorOrder 1, bits 0–4 go to 16–20, bits 5–10 to 8–13 and bits 11–15 to 0–4, so 0xFFFF
    // becomes 0x1F3F1F.
    switch (source->TexelFormat) {
    case 0:
        if (source->ColorOrder == 1)
            return {((lo & 0x7E0) << 3) | ((lo & 0xF800) >> 11) | ((lo & 0x1F) << 16),
                    (((hi & 0x1F) | 0xFFFFFF00) << 16) | ((hi & 0x7E0) << 3) | ((hi & 0xF800) >> 11)};
        return {SwapRedBlue(lo), SwapRedBlue(hi) | 0xFF000000};
    case 4: return {SwapRedBlue(lo), SwapRedBlue(hi) | 0xFF000000};
    case 1:
        return {((lo & 0x3E0) << 3) | ((lo & 0x7C00) >> 10) | ((lo & 0x1F) << 16),
                (((hi & 0x1F) | 0xFFFFFF00) << 16) | ((hi & 0x7C00) >> 10) | ((hi & 0x3E0) << 3)};
    case 5:
        return {((lo & 0xE0) >> 5) | ((lo & 3) << 16) | ((lo & 0x1C) << 6),
                (((hi & 3) | 0xFFFFFF00) << 16) | ((hi & 0xE0) >> 5) | ((hi & 0x1C) << 6)};
    case 9:
        return {((lo & 3) << 16) | ((lo & 0x1C) << 6) | ((lo & 0x60) >> 5),
                (((hi & 3) | 0xFFFFFF00) << 16) | ((hi & 0x1C) << 6) | ((hi & 0x60) >> 5)};
    // Indexed formats keep only the low byte (format 14) or the low four bits (format 15) of the
    // low bound, and pass the high bound unchanged.
    case 14: return {lo & 0xFF, hi};
    case 15: return {lo & 0xF, hi};
    default: return {lo, hi};
    }
}

// How the source is walked: which way each axis steps. Runs backward when a copy within one
// surface could read what it already wrote; a mirror steps that axis backward through the same
// source rectangle.
struct Walk {
    // Set when the whole copy must run bottom-to-top and right-to-left; Raster then starts from
    // the far corner.
    bool backward = false;
    // Per-axis flags that make SourceAxis start at the rectangle's far edge with a negated step.
    bool sBack = false, tBack = false;
};

Walk PlanWalk(const DDHAL_BLTDATA* data, const RECTL& rDest, const RECTL& rSrc, bool mirrors)
{
    Walk w;
    // Only the relative position is tested, not whether the rectangles overlap. On the same
    // surface, a source that starts on a higher row, or on the same row further left, forces a
    // backward walk; for example, source top 10 and destination top 20 gives backward.
    w.backward = data->lpDDSrcSurface == data->lpDDDestSurface &&
                 (rSrc.top < rDest.top || (rSrc.top == rDest.top && rSrc.left < rDest.left));
    // A backward walk reverses both axes and ignores any mirror flags. Mirroring applies only when
    // the caller allows it and DDBLT_DDFX is set.
    if (w.backward) {
        w.sBack = w.tBack = true;
    } else if (mirrors && (data->dwFlags & DDBLT_DDFX)) {
        w.tBack = data->bltFX.dwDDFX & DDBLTFX_MIRRORUPDOWN;
        w.sBack = data->bltFX.dwDDFX & DDBLTFX_MIRRORLEFTRIGHT;
    }
    return w;
}

// One axis of the source walk in fixed point with `frac` fraction bits: where it starts and its
// step. Every sample lies in the source rectangle [lo, hi): forward from lo, backward from just
// below hi. A filtered sample blends texel floor(S) with the next one, so a filtered walk runs
// from the first texel to the last exactly and never blends in the texel past the rectangle.
struct Axis {
    // The texture coordinate of the first sample and the increment per destination pixel, both
    // with frac fraction bits.
    uint32_t start, step;
};

Axis SourceAxis(int32_t lo, int32_t hi, int32_t pixels, uint32_t step, bool back, bool filtered, int frac)
{
    // A filtered step spreads the samples over texels lo to hi-1 inclusive. With lo 0, hi 5, 3
    // pixels and frac 20, the step is (4<<20)/2 = 2<<20, which samples texels 0, 2 and 4. A single
    // pixel gets step 0 and samples only the start.
    if (filtered)
        step = pixels > 1 ? (uint32_t(hi - lo - 1) << frac) / uint32_t(pixels - 1) : 0;
    // An unfiltered backward walk starts one fraction unit below hi, so floor(S) stays inside the
    // rectangle: hi 5 with frac 20 gives 0x4FFFFF, which is texel 4. A filtered walk starts
    // exactly on texel hi-1.
    const uint32_t end = filtered ? uint32_t(hi - 1) << frac : (uint32_t(hi) << frac) - 1;
    // The backward step is negated modulo 2^32, so adding it to the unsigned coordinate moves the
    // coordinate down.
    return back ? Axis{end, 0u - step} : Axis{uint32_t(lo) << frac, step};
}

// Queues the rasteriser setup for r, with edges in 16.16. A backward raster starts on the right
// edge and on row bottom-1, since bottom is exclusive, and steps -1.0 per row (0xFFFF0000).
// Otherwise it starts top-left and steps +1.0. The row count is the height either way, and
// RenderCommand is written after every edge and span register.
void Raster(Batch& b, bool backward, const RECTL& r, uint32_t render)
{
    BatchWrite(b, MainEdgeX, backward ? Fix16(r.right) : Fix16(r.left));
    BatchWrite(b, SideEdgeX, backward ? Fix16(r.left) : Fix16(r.right));
    BatchWrite(b, SpanStartY, backward ? Fix16(r.bottom - 1) : Fix16(r.top));
    BatchWrite(b, SpanStepY, backward ? 0xFFFF0000 : 0x10000);
    BatchWrite(b, SpanCount, uint32_t(r.bottom - r.top));
    BatchWrite(b, RenderCommand, render);
}

// Stretch scales without a key, Chroma keys at one texel per pixel with no filtering or mirroring,
// and StretchChroma scales with a key.
enum class VovezoziKind { Stretch, Chroma, StretchChroma };

// The VOVEZOZI texture-unit copy in its three forms.
void VovezoziTextureCopy(VovezoziKind kind, DriverData* dd, DDHAL_BLTDATA* data, SurfaceData* dest, SurfaceData* source,
                         RECTL* rDest, RECTL* rSrc, uint32_t destOffset, uint32_t sourceOffset)
{
    const bool keyed = kind != VovezoziKind::Stretch;
    // Filtering follows the global FilterStretch setting, except for Chroma, which is never
    // filtered.
    const bool filter = DXGlobals.FilterStretch && kind != VovezoziKind::Chroma;
    const int32_t dw = rDest->right - rDest->left, dh = rDest->bottom - rDest->top;
    // An empty or inverted destination queues nothing, which also keeps the step divisions below
    // from dividing by zero.
    if (dw <= 0 || dh <= 0)
        return;
    // Source texels per destination pixel in 12.20 fixed point: a 100-texel source drawn onto 50
    // pixels gives (100<<20)/50 = 0x200000, two texels per pixel.
    uint32_t xs = (uint32_t(rSrc->right - rSrc->left) << 20) / uint32_t(dw);
    uint32_t ys = (uint32_t(rSrc->bottom - rSrc->top) << 20) / uint32_t(dh);
    if (kind == VovezoziKind::Chroma)
        xs = ys = 0x100000; // one texel a pixel
    // The depth switch happens before the batch is opened.
    if (dd->CurrentDepth != dd->PixelSize)
        vRuzizChangeFBDepth(dd, dd->PixelSize);
    Batch b;
    BeginBatch(b, dd, 280);
    BatchWait(b, keyed ? 16 : 15);
    if (keyed) {
        KeyRange key = VovezoziKey(source, data->bltFX.ddckSrcColorkey.dwColorSpaceLowValue,
                                   data->bltFX.ddckSrcColorkey.dwColorSpaceHighValue);
        BatchWrite(b, ChromaTestControl, 4);
        BatchWrite(b, KeyColourLow, key.low);
        BatchWrite(b, KeyColourHigh, key.high);
    }
    // Dither is programmed for every source except 8-bit ones, and is cleared again after the
    // raster.
    const bool dither = source->PixelSize != kSurf8;
    if (dither)
        BatchWrite(b, DitherControl, (source->ColorOrder << 16) | (source->TexelFormat << 2) | 0x401);
    BatchWrite(b, DestWindowBase, destOffset);
    BatchWrite(b, SourceReadControl, dest->PPCode);
    BatchWrite(b, LogicOpControl, 0);
    BatchWrite(b, TexelBase, sourceOffset);
    BatchWrite(b, TextureAddressControl, 1);
    BatchWrite(b, TexelBlendControl, 7);
    // The two read-control values differ only in bit 17, which is set for a filtered copy.
    BatchWrite(b, TexelReadControl, filter ? 0x37601 : 0x17601);
    BatchWrite(b, TexelFormat, (source->ColorOrder << 6) | source->TexelFormat | 0x20);
    BatchWrite(b, TexelLayout, (source->PixelSize << 19) | source->PPCode);

    // Mirroring is honoured for both stretch kinds but not for Chroma.
    const Walk w = PlanWalk(data, *rDest, *rSrc, kind != VovezoziKind::Chroma);
    const Axis sAxis = SourceAxis(rSrc->left, rSrc->right, dw, xs, w.sBack, filter, 20);
    const Axis tAxis = SourceAxis(rSrc->top, rSrc->bottom, dh, ys, w.tBack, filter, 20);
    // When OwnDepth holds for the destination, TargetOwnDepth and TargetScreenDepth bracket the
    // raster and the wait counts below grow by 2.
    const uint32_t retarget = OwnDepth(dd, dest) ? 2 : 0;
    if (keyed)
        BatchWait(b, 16 + retarget);
    // S changes only along X and T only along Y, so each destination row samples a single source
    // row and no skew is applied.
    BatchWrite(b, TexS, sAxis.start);
    BatchWrite(b, TexT, tAxis.start);
    BatchWrite(b, TexSStepX, sAxis.step);
    BatchWrite(b, TexSStepY, 0);
    BatchWrite(b, TexTStepX, 0);
    if (!keyed)
        BatchWait(b, 11 + retarget);
    BatchWrite(b, TexTStepY, tAxis.step);
    TargetOwnDepth(b, dd, dest);
    Raster(b, w.backward, *rDest, 0x2040);
    TargetScreenDepth(b, dd, dest);
    // Once the raster is queued, the dither, texture and chroma-test registers go back to zero;
    // the chroma test gets its own one-slot wait.
    if (dither)
        BatchWrite(b, DitherControl, 0);
    BatchWrite(b, TextureAddressControl, 0);
    BatchWrite(b, TexelBlendControl, 0);
    BatchWrite(b, TexelReadControl, 0);
    if (keyed) {
        BatchWait(b, 1);
        BatchWrite(b, ChromaTestControl, 0);
    }
    EndBatch(b);
}

// The RUZIZ MX texture-unit copy, reading the frame buffer as a texture.
void MXTextureCopy(bool keyed, DriverData* dd, DDHAL_BLTDATA* data, SurfaceData* source, RECTL* rDest, RECTL* rSrc,
                   uint32_t destOffset, uint32_t sourceOffset)
{
    const int32_t dw = rDest->right - rDest->left, dh = rDest->bottom - rDest->top;
    if (dw <= 0 || dh <= 0)
        return;
    // The scale is in 11.21 fixed point, from a float division by the destination extent plus one:
    // a 100-wide source onto 49 pixels gives 100/50 = 2.0.
    const uint32_t xs = uint32_t(float_to_fix_11_21(float(rSrc->right - rSrc->left) / float(dw + 1)));
    const uint32_t ys = uint32_t(float_to_fix_11_21(float(rSrc->bottom - rSrc->top) / float(dh + 1)));
    if (dd->CurrentDepth != dd->PixelSize)
        vRuzizChangeFBDepth(dd, dd->PixelSize);
    Batch b;
    BeginBatch(b, dd, 280);
    BatchWait(b, 16);
    if (keyed) {
        KeyRange key = MXKey(source, data->bltFX.ddckSrcColorkey.dwColorSpaceLowValue,
                             data->bltFX.ddckSrcColorkey.dwColorSpaceHighValue);
        BatchWrite(b, KeyColourLow, key.low);
        BatchWrite(b, KeyColourHigh, key.high);
        BatchWrite(b, ChromaSourceTest, 9);
    }
    // Source reads use the screen's pitch codes rather than the source surface's.
    BatchWrite(b, SourceReadControl, dd->ScreenPPCode | 0x20000200);
    BatchWrite(b, LogicOpControl, 0);
    BatchWrite(b, CopySourceOffset, sourceOffset);
    BatchWrite(b, DestWindowBase, destOffset);
    BatchWrite(b, TextureFormatControlTX, 0);
    // The texture read control is built from the source's PixelSize, with the other fields fixed.
    BatchWrite(b, TextureReadControlTX, ((((3 + source->PixelSize) << 8) | (11 << 4) | 11) << 1) | 0x4400001);
    BatchWrite(b, TextureAddressControl, 1);
    BatchWrite(b, TexelBlendControl, 0);
    // The MX path always honours mirror flags and never filters, so SourceAxis keeps the steps it
    // is given, using 21 fraction bits to match xs and ys.
    const Walk w = PlanWalk(data, *rDest, *rSrc, true);
    const Axis sAxis = SourceAxis(rSrc->left, rSrc->right, dw, xs, w.sBack, false, 21);
    const Axis tAxis = SourceAxis(rSrc->top, rSrc->bottom, dh, ys, w.tBack, false, 21);
    BatchWrite(b, TexS, sAxis.start);
    BatchWrite(b, TexT, tAxis.start);
    BatchWrite(b, TexSStepX, sAxis.step);
    BatchWrite(b, TexSStepY, 0);
    BatchWrite(b, TexTStepX, 0);
    BatchWait(b, 10);
    BatchWrite(b, TexTStepY, tAxis.step);
    Raster(b, w.backward, *rDest, 0x2040);
    BatchWrite(b, TextureAddressControl, 0);
    BatchWrite(b, TextureReadControlTX, 0);
    // Only the keyed form turned the source test on, so only the keyed form turns it off.
    if (keyed)
        BatchWrite(b, ChromaSourceTest, 0);
    EndBatch(b);
}

} // namespace

void VovezoziStretchCopyBlt(DriverData* dd, DDHAL_BLTDATA* data, SurfaceData* dest, SurfaceData* source, RECTL* rDest,
                            RECTL* rSrc, uint32_t destOffset, uint32_t sourceOffset)
{
    VovezoziTextureCopy(VovezoziKind::Stretch, dd, data, dest, source, rDest, rSrc, destOffset, sourceOffset);
}

void VovezoziSourceChromaBlt(DriverData* dd, DDHAL_BLTDATA* data, SurfaceData* dest, SurfaceData* source, RECTL* rDest,
                             RECTL* rSrc, uint32_t destOffset, uint32_t sourceOffset)
{
    VovezoziTextureCopy(VovezoziKind::Chroma, dd, data, dest, source, rDest, rSrc, destOffset, sourceOffset);
}

void VovezoziStretchCopyChromaBlt(DriverData* dd, DDHAL_BLTDATA* data, SurfaceData* dest, SurfaceData* source,
                                  RECTL* rDest, RECTL* rSrc, uint32_t destOffset, uint32_t sourceOffset)
{
    VovezoziTextureCopy(VovezoziKind::StretchChroma, dd, data, dest, source, rDest, rSrc, destOffset, sourceOffset);
}

// The MX path has no use for the destination surface, so that parameter is unnamed.
void MXStretchCopyBlt(DriverData* dd, DDHAL_BLTDATA* data, SurfaceData*, SurfaceData* source, RECTL* rDest, RECTL* rSrc,
                      uint32_t destOffset, uint32_t sourceOffset)
{
    MXTextureCopy(false, dd, data, source, rDest, rSrc, destOffset, sourceOffset);
}

// The int32_t pitch argument is ignored here; only MXSourceChromaBlt uses it.
void MXStretchCopyChromaBlt(DriverData* dd, DDHAL_BLTDATA* data, int32_t, SurfaceData*, SurfaceData* source,
                            RECTL* rDest, RECTL* rSrc, uint32_t destOffset, uint32_t sourceOffset)
{
    MXTextureCopy(true, dd, data, source, rDest, rSrc, destOffset, sourceOffset);
}

// A keyed copy at one source pixel per destination pixel through the frame-buffer read unit, with
// the source located as an offset from the destination.
void MXSourceChromaBlt(DriverData* dd, DDHAL_BLTDATA* data, int32_t destPitch, SurfaceData*, SurfaceData* source,
                       RECTL* rDest, RECTL* rSrc, uint32_t destOffset, uint32_t sourceOffset)
{
    // Only top and left are changed below, so only those are restored at the end, and the caller
    // gets its rectangles back unchanged.
    const RECTL keepDest = *rDest, keepSrc = *rSrc;
    // A source lying wholly above row 0, or wholly left of column 0, queues nothing.
    if ((rSrc->top < 0 && rSrc->bottom < 0) || (rSrc->left < 0 && rSrc->right < 0))
        return;
    // A negative source edge is clipped to 0 and the matching destination edge moves by the same
    // amount: a source top of -3 moves the destination top down 3 rows.
    if (rSrc->top < 0) {
        rDest->top -= rSrc->top;
        rSrc->top = 0;
    }
    if (rSrc->left < 0) {
        rDest->left -= rSrc->left;
        rSrc->left = 0;
    }
    KeyRange key = MXKey(source, data->bltFX.ddckSrcColorkey.dwColorSpaceLowValue,
                         data->bltFX.ddckSrcColorkey.dwColorSpaceHighValue);
    // The offset of the source start from the destination start, in destPitch-sized rows plus
    // columns. With sourceOffset 0, source row 0 against destination row 10, pitch 640 and equal
    // left edges, this gives -6400.
    const int32_t s = int32_t(sourceOffset) + (rSrc->top - rDest->top) * destPitch - rDest->left + rSrc->left;
    if (dd->CurrentDepth != dd->PixelSize)
        vRuzizChangeFBDepth(dd, dd->PixelSize);
    Batch b;
    BeginBatch(b, dd, 280);
    BatchWait(b, 14);
    BatchWrite(b, ChromaSourceTest, 9);
    BatchWrite(b, SourceReadControl, dd->ScreenPPCode | 0x200);
    BatchWrite(b, LogicOpControl, 0);
    BatchWrite(b, KeyColourLow, key.low);
    BatchWrite(b, KeyColourHigh, key.high);
    BatchWrite(b, CopySourceOffset, uint32_t(s));
    BatchWrite(b, DestWindowBase, destOffset);
    // A negative offset runs the raster backward. The render command here lacks bit 13, which the
    // texture copies set.
    Raster(b, s < 0, *rDest, 0x40);
    BatchWrite(b, ChromaSourceTest, 0);
    EndBatch(b);
    rDest->top = keepDest.top;
    rDest->left = keepDest.left;
    rSrc->top = keepSrc.top;
    rSrc->left = keepSrc.left;
}
