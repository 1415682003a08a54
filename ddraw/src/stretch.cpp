// Scaled, mirrored and colour-keyed copies: the source is read through the texture unit (or, for
// the RUZIZ MX unscaled keyed copy, by the frame-buffer read unit with a colour test) while the
// rasteriser walks the destination.
#include "ddraw/src/blt.h"
#include "ddraw/src/fifo.h"
#include "ddraw/src/fixedpoint.h"

using namespace board;

namespace {

uint32_t SwapRedBlue(uint32_t v) { return (v & 0xff00ff00) | ((v & 0xff) << 16) | ((v >> 16) & 0xff); }

struct KeyRange {
    uint32_t low, high;
};

// The colour key in the layout the VOVEZOZI texture unit compares against.
KeyRange VovezoziKey(const SurfaceData* source, uint32_t lo, uint32_t hi)
{
    switch (source->TexelFormat) {
    case 0:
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
        return {(lo & 0xFF) * 0x010101u, (((hi & 0xFF) | 0xFFFF0000) << 8) | (hi << 16) | (hi & 0xFF)};
    default: return {lo, hi};
    }
}

// The colour key as the RUZIZ MX source test wants it: components in the low bits of each byte.
KeyRange MXKey(const SurfaceData* source, uint32_t lo, uint32_t hi)
{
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
    case 14: return {lo & 0xFF, hi};
    case 15: return {lo & 0xF, hi};
    default: return {lo, hi};
    }
}

// How the source is walked: which way each axis steps and where it starts. Runs backward when
// a copy within one surface could read what it already wrote; mirrors flip the source rectangle
// and step that axis backward.
struct Walk {
    bool backward = false;
    bool sBack = false, tBack = false;
    RECTL src{};
};

Walk PlanWalk(const DDHAL_BLTDATA* data, const SurfaceData* source, const RECTL& rDest, const RECTL& rSrc)
{
    Walk w;
    w.src = rSrc;
    w.backward = data->lpDDSrcSurface == data->lpDDDestSurface &&
                 (rSrc.top < rDest.top || (rSrc.top == rDest.top && rSrc.left < rDest.left));
    if (w.backward) {
        w.sBack = w.tBack = true;
        return w;
    }
    if (data->dwFlags & DDBLT_DDFX) {
        const int32_t width = source->Surface->lpGbl->wWidth, height = source->Surface->lpGbl->wHeight;
        if (data->bltFX.dwDDFX & DDBLTFX_MIRRORUPDOWN) {
            w.src.top = height - rSrc.bottom;
            w.src.bottom = height - rSrc.top;
            w.tBack = true;
        }
        if (data->bltFX.dwDDFX & DDBLTFX_MIRRORLEFTRIGHT) {
            w.src.left = width - rSrc.right;
            w.src.right = width - rSrc.left;
            w.sBack = true;
        }
    }
    return w;
}

void Raster(Batch& b, bool backward, const RECTL& r, uint32_t render)
{
    BatchWrite(b, MainEdgeX, backward ? Fix16(r.right) : Fix16(r.left));
    BatchWrite(b, SideEdgeX, backward ? Fix16(r.left) : Fix16(r.right));
    BatchWrite(b, SpanStartY, backward ? Fix16(r.bottom - 1) : Fix16(r.top));
    BatchWrite(b, SpanStepY, backward ? 0xFFFF0000 : 0x10000);
    BatchWrite(b, SpanCount, uint32_t(r.bottom - r.top));
    BatchWrite(b, RenderCommand, render);
}

enum class VovezoziKind { Stretch, Chroma, StretchChroma };

// The VOVEZOZI texture-unit copy in its three forms.
void VovezoziTextureCopy(VovezoziKind kind, DriverData* dd, DDHAL_BLTDATA* data, SurfaceData* dest, SurfaceData* source,
                         RECTL* rDest, RECTL* rSrc, uint32_t destOffset, uint32_t sourceOffset)
{
    const bool keyed = kind != VovezoziKind::Stretch;
    const bool filter = DXGlobals.FilterStretch && kind != VovezoziKind::Chroma;
    const int32_t dw = rDest->right - rDest->left, dh = rDest->bottom - rDest->top;
    if (dw <= 0 || dh <= 0)
        return;
    const int32_t divX = kind == VovezoziKind::StretchChroma && filter ? dw + 1 : dw;
    const int32_t divY = kind == VovezoziKind::StretchChroma && filter ? dh + 1 : dh;
    uint32_t xs = (uint32_t(rSrc->right - rSrc->left) << 20) / uint32_t(divX);
    uint32_t ys = (uint32_t(rSrc->bottom - rSrc->top) << 20) / uint32_t(divY);
    if (kind == VovezoziKind::Chroma)
        xs = ys = 0x100000; // one texel a pixel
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
    const bool dither = source->PixelSize != kSurf8;
    if (dither)
        BatchWrite(b, DitherControl, (source->ColorOrder << 16) | (source->TexelFormat << 2) | 0x401);
    BatchWrite(b, DestWindowBase, destOffset);
    BatchWrite(b, SourceReadControl, dest->PPCode);
    BatchWrite(b, LogicOpControl, 0);
    BatchWrite(b, TexelBase, sourceOffset);
    BatchWrite(b, TextureAddressControl, 1);
    BatchWrite(b, TexelBlendControl, 7);
    BatchWrite(b, TexelReadControl, filter ? 0x37601 : 0x17601);
    BatchWrite(b, TexelFormat, (source->ColorOrder << 6) | source->TexelFormat | 0x20);
    BatchWrite(b, TexelLayout, (source->PixelSize << 19) | source->PPCode);

    Walk w = kind == VovezoziKind::Chroma ? Walk{} : PlanWalk(data, source, *rDest, *rSrc);
    if (kind == VovezoziKind::Chroma) {
        w.src = *rSrc;
        w.backward = w.sBack = w.tBack = data->lpDDSrcSurface == data->lpDDDestSurface &&
                                         (rSrc->top < rDest->top || (rSrc->top == rDest->top && rSrc->left < rDest->left));
    }
    // The keyed unscaled copy starts a backward row just past its last texel.
    const int32_t s0 = w.sBack ? (kind == VovezoziKind::Chroma ? w.src.right : w.src.right - 1) : w.src.left;
    const int32_t t0 = w.tBack ? w.src.bottom - 1 : w.src.top;
    if (keyed)
        BatchWait(b, 16);
    BatchWrite(b, TexS, uint32_t(s0) << 20);
    BatchWrite(b, TexT, uint32_t(t0) << 20);
    BatchWrite(b, TexSStepX, w.sBack ? 0u - xs : xs);
    BatchWrite(b, TexSStepY, 0);
    BatchWrite(b, TexTStepX, 0);
    if (!keyed)
        BatchWait(b, 11);
    BatchWrite(b, TexTStepY, w.tBack ? 0u - ys : ys);
    Raster(b, w.backward, *rDest, 0x2040);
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
    BatchWrite(b, SourceReadControl, dd->ScreenPPCode | 0x20000200);
    BatchWrite(b, LogicOpControl, 0);
    BatchWrite(b, CopySourceOffset, sourceOffset);
    BatchWrite(b, DestWindowBase, destOffset);
    BatchWrite(b, TextureFormatControlTX, 0);
    BatchWrite(b, TextureReadControlTX, ((((3 + source->PixelSize) << 8) | (11 << 4) | 11) << 1) | 0x4400001);
    BatchWrite(b, TextureAddressControl, 1);
    BatchWrite(b, TexelBlendControl, 0);
    Walk w = PlanWalk(data, source, *rDest, *rSrc);
    const int32_t s0 = w.sBack ? w.src.right : w.src.left;
    const int32_t t0 = w.tBack ? w.src.bottom - 1 : w.src.top;
    BatchWrite(b, TexS, uint32_t(s0) << 21);
    BatchWrite(b, TexT, uint32_t(t0) << 21);
    BatchWrite(b, TexSStepX, w.sBack ? 0u - xs : xs);
    BatchWrite(b, TexSStepY, 0);
    BatchWrite(b, TexTStepX, 0);
    BatchWait(b, 10);
    BatchWrite(b, TexTStepY, w.tBack ? 0u - ys : ys);
    Raster(b, w.backward, *rDest, 0x2040);
    BatchWrite(b, TextureAddressControl, 0);
    BatchWrite(b, TextureReadControlTX, 0);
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

void MXStretchCopyBlt(DriverData* dd, DDHAL_BLTDATA* data, SurfaceData*, SurfaceData* source, RECTL* rDest, RECTL* rSrc,
                      uint32_t destOffset, uint32_t sourceOffset)
{
    MXTextureCopy(false, dd, data, source, rDest, rSrc, destOffset, sourceOffset);
}

void MXStretchCopyChromaBlt(DriverData* dd, DDHAL_BLTDATA* data, int32_t, SurfaceData*, SurfaceData* source,
                            RECTL* rDest, RECTL* rSrc, uint32_t destOffset, uint32_t sourceOffset)
{
    MXTextureCopy(true, dd, data, source, rDest, rSrc, destOffset, sourceOffset);
}

void MXSourceChromaBlt(DriverData* dd, DDHAL_BLTDATA* data, int32_t destPitch, SurfaceData*, SurfaceData* source,
                       RECTL* rDest, RECTL* rSrc, uint32_t destOffset, uint32_t sourceOffset)
{
    const RECTL keepDest = *rDest, keepSrc = *rSrc;
    if ((rSrc->top < 0 && rSrc->bottom < 0) || (rSrc->left < 0 && rSrc->right < 0))
        return;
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
    Raster(b, s < 0, *rDest, 0x40);
    BatchWrite(b, ChromaSourceTest, 0);
    EndBatch(b);
    rDest->top = keepDest.top;
    rDest->left = keepDest.left;
    rSrc->top = keepSrc.top;
    rSrc->left = keepSrc.left;
}
