// Surfaces in the chip's terms: the private record of each surface, the partial-product codes of
// pitches, surface creation and destruction, and DirectDraw's heap questions.
#include "ddraw/src/surface.h"

#include <cstring>

#include "ddraw/src/ddreg.h"
#include "ddraw/src/fifo.h"
#include "ddraw/src/linalloc.h"
#include "platform/win32/heap.h"

using namespace board;

namespace {

// Largest pitch unit (as a power of two) and number of codes a pitch register holds.
uint32_t PitchUnit(const SharedInfo* si) { return si->Family == kFamilyRuziz ? 11 : IsVovezozi2(si) ? 10 : 9; }

// Keeps a SurfaceData record for each DirectDraw surface, found through the global surface's
// dwReserved1 and checked by its Magic, and implements the surface and heap HAL calls. A pitch is
// held as partial-product codes: DeterminePPCode splits it into up to three (VOVEZOZI) or four
// (RUZIZ) power-of-two terms, and SetCodes packs them. SearchPitch raises a width to the first
// multiple of 32 that needs at most three terms. The create calls attach a record, lay out
// surfaces that need their own pitch, and give the rest the screen's codes; DestroySurface32
// releases the record.
void SetCodes(SurfaceData* sd, uint32_t pp0, uint32_t pp1, uint32_t pp2, uint32_t pp3)
{
    sd->PP0 = pp0;
    sd->PP1 = pp1;
    sd->PP2 = pp2;
    sd->PP3 = pp3;
    // PPCode packs the first three codes at three bits each, with PP0 lowest; PP3 is kept only in
    // its own field. Codes 5, 1, 0 give 5 | 1<<3 = 13.
    sd->PPCode = (pp2 << 6) | (pp1 << 3) | pp0;
    // The same pitch counted in 32-bit words, for 8- and 16-bit pixels.
    if (sd->PixelSize == kSurf8 || sd->PixelSize == kSurf16) {
        // A code c stands for a term of 2^(c+4) pixels. Subtracting 2 (four 8-bit pixels per word)
        // or 1 (two 16-bit pixels per word) gives the same term counted in words, and codes no
        // larger than that clamp to 0. For 8-bit pixels, code 5 becomes 3.
        uint32_t d = sd->PixelSize == kSurf8 ? 2 : 1;
        auto less = [d](uint32_t v) { return v > d ? v - d : 0; };
        sd->PackedPP0 = less(pp0);
        sd->PackedPP1 = less(pp1);
        sd->PackedPP2 = less(pp2);
        sd->PackedPPCode = (sd->PackedPP2 << 6) | (sd->PackedPP1 << 3) | sd->PackedPP0;
    }
}

void CodesOfPitch(DriverData* dd, SurfaceData* sd, uint32_t pitchInPixels)
{
    uint32_t p[4];
    // DeterminePPCode always fills all four slots, with zero in any unused one.
    DeterminePPCode(dd, pitchInPixels, &p[0], &p[1], &p[2], &p[3]);
    SetCodes(sd, p[0], p[1], p[2], p[3]);
}

// Surfaces that share the screen's stride take its codes, with the chip at the screen depth.
void ScreenCodes(DriverData* dd, SurfaceData* sd)
{
    // The depth switch runs before the screen codes are copied.
    if (dd->CurrentDepth != dd->PixelSize)
        vRuzizChangeFBDepth(dd, dd->PixelSize);
    // ScreenPPCode holds three 3-bit fields; PP3 is always 0 on this path.
    SetCodes(sd, dd->ScreenPPCode & 7, (dd->ScreenPPCode >> 3) & 7, (dd->ScreenPPCode >> 6) & 7, 0);
}

uint32_t OwnPitchCodeWidth(const SurfaceData* sd, const DDRAWI_DDRAWSURFACE_GBL* gbl)
{
    // Gets the row length in pixels from the byte pitch: 24-bit divides by 3, and other sizes
    // shift right by PixelSize. Anything under 32 is raised to 32.
    uint32_t pixels = sd->PixelSize == kSurf24 ? uint32_t(gbl->lPitch) / 3 : uint32_t(gbl->lPitch) >> sd->PixelSize;
    return pixels < 32 ? 32 : pixels;
}

const DDPIXELFORMAT& PixelFormatOf(DriverData* dd, const DDRAWI_DDRAWSURFACE_LCL* surface)
{
    // The primary surface, and any surface without its own format, take the screen's format.
    if ((surface->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) || !(surface->dwFlags & DDRAWISURF_HASPIXELFORMAT))
        return dd->ScreenPixelFormat;
    return surface->lpGbl->ddpfSurface;
}

// The rasteriser takes rows and columns as 16.16 values: a surface must lie within 32,767 of each.
constexpr uint32_t kMaxSurfaceExtent = 32767;

bool Addressable(const DDRAWI_DDRAWSURFACE_GBL* gbl)
{
    return gbl->wWidth <= kMaxSurfaceExtent && gbl->wHeight <= kMaxSurfaceExtent;
}

// Reuses the record in dwReserved1 (cleared) or makes a new one.
SurfaceData* AttachSurfaceData(DriverData* dd, DDRAWI_DDRAWSURFACE_LCL* surface)
{
    // A record that is already attached and carries the magic is zeroed and reused, so the surface
    // never gets a second allocation. Otherwise a zero-filled block comes from the shared heap,
    // and if that allocation fails, null is returned with nothing attached.
    SurfaceData* sd = SurfaceDataOf(surface);
    if (sd)
        std::memset(sd, 0, sizeof *sd);
    else
        sd = static_cast<SurfaceData*>(win32::HeapAlloc(DXGlobals.SharedHeap, win32::HEAP_ZERO_MEMORY, sizeof(SurfaceData)));
    if (!sd)
        return nullptr;
    sd->Magic = kSurfaceMagic;
    sd->Surface = surface;
    // The pointer is stored before SetupPrivateSurfaceData runs, so SurfaceDataOf finds the record
    // from this point on.
    surface->lpGbl->dwReserved1 = reinterpret_cast<uintptr_t>(sd);
    SetupPrivateSurfaceData(dd, sd, surface);
    return sd;
}

// Textures of 8-bit palette indices on the chips with a texel palette keep 1024 bytes for it.
void ReservePalette(DDRAWI_DDRAWSURFACE_GBL* gbl, bool laidOut)
{
    uint32_t pitch = uint32_t(gbl->lPitch);
    // Whole rows are added until they cover 1024 bytes: a 256-byte pitch adds 4 rows (1024 bytes),
    // and a 640-byte pitch adds 2 rows (1280 bytes).
    uint32_t lines = (1024 + pitch - 1) / pitch;
    // A surface that is not yet laid out first asks DirectDraw for a linear block of wHeight rows.
    // The palette rows then extend whichever block is set.
    if (!laidOut) {
        gbl->fpVidMem = DDHAL_PLEASEALLOC_BLOCKSIZE;
        gbl->dwBlockSizeX = gbl->wHeight * pitch;
        gbl->dwBlockSizeY = 1;
    }
    gbl->dwBlockSizeX += lines * pitch;
}

} // namespace

SurfaceData* SurfaceDataOf(const DDRAWI_DDRAWSURFACE_LCL* surface)
{
    auto* sd = reinterpret_cast<SurfaceData*>(surface->lpGbl->dwReserved1);
    // A dwReserved1 without the magic yields null, so an unrelated value there is never treated as
    // a record.
    return sd && sd->Magic == kSurfaceMagic ? sd : nullptr;
}

DriverData* DriverDataOf(const DDRAWI_DIRECTDRAW_GBL* lpDD)
{
    // A non-zero dwReserved3 selects that instance's DriverData; a null lpDD or a zero value falls
    // back to the global pDriverData.
    return lpDD && lpDD->dwReserved3 ? DriverDataAt(lpDD->dwReserved3) : pDriverData;
}

// Splits a pitch in pixels into codes, each standing for a term of 2^(code+4) pixels. On RUZIZ
// (unit 11), 2560 = 2048 + 512 gives n = 1, so code[0] = 7; bit 9 then gives code[1] = 5, for
// codes 7, 5, 0, 0. Bits below 5 are ignored, and terms beyond the slot limit are counted in n but
// not stored.
void DeterminePPCode(DriverData* dd, uint32_t pitch, uint32_t* pp0, uint32_t* pp1, uint32_t* pp2, uint32_t* pp3)
{
    SharedInfo* si = SharedInfoOf(dd);
    // The largest unit is 2^U pixels; VOVEZOZI holds three codes, RUZIZ four.
    const uint32_t unit = PitchUnit(si);
    const uint32_t limit = si->Family == kFamilyRuziz ? 4 : 3;
    uint32_t code[4] = {0, 0, 0, 0};
    uint32_t n = pitch >> unit;
    // The first n slots get whole largest units only when there are between one and limit of them.
    // With more than that, none are written, and n is already past the limit, so the bit loop
    // stores nothing either.
    if (n >= 1 && n <= limit)
        for (uint32_t i = 0; i < n; ++i)
            code[i] = unit - 4;
    for (uint32_t bit = 5; bit < unit; ++bit) {
        if (!(pitch & (1u << bit)))
            continue;
        if (n < limit)
            code[n] = bit - 4;
        ++n;
    }
    *pp0 = code[0];
    *pp1 = code[1];
    *pp2 = code[2];
    *pp3 = code[3];
}

uint32_t SearchPitch(uint32_t width, uint32_t unit)
{
    // Wider than three of the largest units: no pitch can be written.
    if (width == 0 || width > 3u << unit)
        return 0;
    // Candidates start at the width rounded up to a multiple of 32 and rise by 32 until the
    // largest units plus set bits 5..unit-1 come to three or fewer. With unit 9, width 700 gives
    // 704 = 512 + 128 + 64, three terms, so 704 is returned. The loop always stops by 3<<unit,
    // which itself needs three terms.
    for (uint32_t pitch = (width + 31) & ~31u;; pitch += 32) {
        uint32_t codes = pitch >> unit;
        for (uint32_t bit = 5; bit < unit; ++bit)
            codes += (pitch >> bit) & 1;
        if (codes <= 3)
            return pitch;
    }
}

// Fills the format fields from the surface's pixel format, and the flags from its caps. Every
// set() call marks the format known; RGB depths that have no case here clear that mark again.
void SetupPrivateSurfaceData(DriverData* dd, SurfaceData* sd, DDRAWI_DDRAWSURFACE_LCL* surface)
{
    SharedInfo* si = SharedInfoOf(dd);
    const DDPIXELFORMAT& pf = PixelFormatOf(dd, surface);
    auto set = [sd](uint32_t size, uint32_t format, uint32_t order, uint32_t mode, uint32_t log2) {
        sd->PixelSize = size;
        sd->TexelFormat = format;
        sd->ColorOrder = order;
        sd->FormatMode = mode;
        sd->Log2Bpp = log2;
        sd->Flags |= kSurfFormatKnown;
    };
    if (pf.dwFlags & DDPF_FOURCC) {
        if (pf.dwFourCC == FOURCC_Y411) {
            set(kSurf32, 2, 1, 3, 5);
            sd->HasAlpha = 1;
        } else if (pf.dwFourCC == FOURCC_YUY2) {
            set(kSurf16, 3, 1, 2, 4);
        } else {
            // An unrecognised FourCC is marked known without any format field being set.
            sd->Flags |= kSurfFormatKnown;
        }
    } else if (pf.dwFlags & DDPF_PALETTEINDEXED4) {
        set(kSurf4, 15, 0, 3, 2);
    } else if (pf.dwFlags & DDPF_PALETTEINDEXED8) {
        set(kSurf8, 14, 0, 3, 3);
        sd->AlphaBit = 1;
    } else if (pf.dwFlags & DDPF_RGB) {
        const bool alpha = pf.dwRGBAlphaBitMask != 0;
        switch (pf.dwRGBBitCount) {
        // A zero bit count is treated as 8-bit with the indexed texel format 14.
        case 0: set(kSurf8, 14, 0, 0, 3); break;
        case 8:
            // An 8-bit red mask of 0xE0 selects format 5; any other 8-bit layout gets format 9 and
            // is marked as having alpha.
            if (pf.dwRBitMask == 0xE0) {
                set(kSurf8, 5, 0, 2, 3);
            } else {
                set(kSurf8, 9, 0, 3, 3);
                sd->HasAlpha = 1;
            }
            break;
        case 16:
            // 16-bit layouts are told apart by their red mask. 0xF00 selects format 2, and 0x7C00
            // selects format 1, with FormatMode 3 only if an alpha mask is present. Anything else
            // gets format 0 with ColorOrder 1.
            if (pf.dwRBitMask == 0xF00) {
                set(kSurf16, 2, 0, 3, 4);
                sd->HasAlpha = 1;
            } else if (pf.dwRBitMask == 0x7C00) {
                set(kSurf16, 1, 0, alpha ? 3 : 2, 4);
                sd->AlphaBit = 1;
                sd->HasAlpha = 1;
            } else {
                set(kSurf16, 0, 1, 2, 4);
            }
            break;
        case 24:
            // 24-bit surfaces get a format only on VOVEZOZI2; elsewhere they stay unknown and
            // their masks are not copied.
            if (IsVovezozi2(si)) {
                set(kSurf24, 4, 1, 3, 0);
                sd->HasAlpha = alpha;
            } else {
                sd->Flags &= ~kSurfFormatKnown;
            }
            break;
        case 32:
            set(kSurf32, 0, 0, 3, 5);
            sd->HasAlpha = alpha;
            break;
        default: sd->Flags &= ~kSurfFormatKnown; break;
        }
        // Masks are copied only for RGB formats that remain known.
        if (sd->Flags & kSurfFormatKnown) {
            sd->RedMask = pf.dwRBitMask;
            sd->GreenMask = pf.dwGBitMask;
            sd->BlueMask = pf.dwBBitMask;
            sd->AlphaMask = pf.dwRGBAlphaBitMask;
        }
    }
    const uint32_t caps = surface->ddsCaps.dwCaps;
    if (caps & DDSCAPS_PRIMARYSURFACE)
        sd->Flags |= kSurfPrimary;
    if (caps & DDSCAPS_VIDEOPORT)
        sd->Flags |= kSurfVideoPort;
    if (caps & DDSCAPS_TEXTURE) {
        // PatchMode 1 patches every texture, PatchMode 0 only those with DDSCAPS_ALLOCONLOAD, and
        // any other value none. RUZIZ textures with a pitch under 128 bytes are never patched.
        bool patched = DXGlobals.PatchMode == 1 || (DXGlobals.PatchMode == 0 && (caps & DDSCAPS_ALLOCONLOAD));
        if (si->Family == kFamilyRuziz && surface->lpGbl->lPitch < 128)
            patched = false;
        if (patched)
            sd->Flags |= kSurfPatched;
    }
}

// Answers whether a described surface can be created. Every outcome is reported through ddRVal,
// and the call always returns DDHAL_DRIVER_HANDLED.
uint32_t CanCreateSurface32(DDHAL_CANCREATESURFACEDATA* data)
{
    DriverData* dd = DriverDataOf(data->lpDD);
    SharedInfo* si = SharedInfoOf(dd);
    // A pending mode change is applied before any screen field is read.
    if (dd->ModeChangePending)
        ChangeDDHAL32Mode(dd);
    DDSURFACEDESC* desc = data->lpDDSurfaceDesc;
    DDPIXELFORMAT& pf = desc->ddpfPixelFormat;
    const uint32_t caps = desc->ddsCaps.dwCaps;
    data->ddRVal = DD_OK;
    // VOVEZOZI video-memory depth buffers must be 16-bit; this is checked even when the format
    // matches the screen's.
    if (si->Family == kFamilyVovezozi && (caps & DDSCAPS_ZBUFFER) && (caps & DDSCAPS_VIDEOMEMORY) &&
        desc->dwZBufferBitDepth != 16) {
        data->ddRVal = DDERR_INVALIDPIXELFORMAT;
        return DDHAL_DRIVER_HANDLED;
    }
    // A surface in the screen's own format needs no further checks.
    if (!data->bIsDifferentPixelFormat)
        return DDHAL_DRIVER_HANDLED;
    if (pf.dwFlags & DDPF_FOURCC) {
        const uint32_t screenBits = dd->ScreenPixelFormat.dwRGBBitCount;
        bool accepted = false;
        if (si->Family == kFamilyVovezozi && pf.dwFourCC == FOURCC_YUY2) {
            // YUY2 is refused in 8-bit modes, and also when RectAlloc is 1 with a screen deeper
            // than 16 bits and wider than 640 pixels; once accepted, its bit count is set to 16.
            // Only this branch sets accepted.
            accepted = screenBits != 8 && !(dd->RectAlloc == 1 && screenBits > 16 && dd->ScreenWidth > 640);
            if (accepted)
                pf.dwRGBBitCount = 16;
        } else if (si->Family == kFamilyVovezozi && pf.dwFourCC == FOURCC_Y411 && screenBits != 8) {
            pf.dwRGBBitCount = 32;
        }
        if (!accepted)
            data->ddRVal = DDERR_INVALIDPIXELFORMAT;
        return DDHAL_DRIVER_HANDLED;
    }
    // Non-RGB formats are refused, and RUZIZ also refuses plain surfaces whose depth differs from
    // the screen's.
    if (!(pf.dwFlags & DDPF_RGB))
        data->ddRVal = DDERR_INVALIDPIXELFORMAT;
    // RUZIZ draws frame-buffer surfaces at the screen's depth only; textures and depth buffers
    // in the local buffer are drawn at their own.
    else if (si->Family == kFamilyRuziz && !(caps & (DDSCAPS_TEXTURE | DDSCAPS_ZBUFFER)) &&
             pf.dwRGBBitCount != dd->ScreenPixelFormat.dwRGBBitCount)
        data->ddRVal = DDERR_INVALIDPIXELFORMAT;
    return DDHAL_DRIVER_HANDLED;
}

// Lays out each surface in the list in turn, and stops at the first failure with the error in
// ddRVal.
uint32_t VovezoziCreateSurface32(DDHAL_CREATESURFACEDATA* data)
{
    DriverData* dd = DriverDataOf(data->lpDD);
    SharedInfo* si = SharedInfoOf(dd);
    if (dd->ModeChangePending)
        ChangeDDHAL32Mode(dd);
    // The largest pitch unit is 2^10 pixels on VOVEZOZI2 and 2^9 otherwise, which allows pitches
    // up to 3072 or 1536 pixels.
    const uint32_t unit = IsVovezozi2(si) ? 10 : 9;
    bool anyLaidOut = false;
    for (uint32_t i = 0; i < data->dwSCnt; ++i) {
        DDRAWI_DDRAWSURFACE_LCL* surface = data->lplpSList[i];
        DDRAWI_DDRAWSURFACE_GBL* gbl = surface->lpGbl;
        uint32_t& caps = surface->ddsCaps.dwCaps;
        const bool texture = caps & DDSCAPS_TEXTURE;
        // fpVidMem starts at 0, so a surface rejected below carries no address.
        gbl->fpVidMem = 0;
        if (!Addressable(gbl)) {
            data->ddRVal = DDERR_INVALIDPARAMS;
            return DDHAL_DRIVER_HANDLED;
        }
        SurfaceData* sd = AttachSurfaceData(dd, surface);
        if (!sd) {
            data->ddRVal = DDERR_OUTOFMEMORY;
            return DDHAL_DRIVER_HANDLED;
        }

        // Bits per pixel come from PixelSize as 8 << size, with 24-bit handled separately.
        uint32_t bpp = sd->PixelSize == kSurf24 ? 24 : 8u << sd->PixelSize;
        const bool ownFormat = surface->dwFlags & DDRAWISURF_HASPIXELFORMAT;
        // A surface gets its own pitch when the driver allocates linearly (RectAlloc 0) or when it
        // is a texture. Depth buffers and YUY2/Y411 surfaces always do, with bpp taken from their
        // format.
        bool own = dd->RectAlloc == 0 || texture;
        bool yuv = false;
        if (ownFormat && (gbl->ddpfSurface.dwFlags & DDPF_ZBUFFER)) {
            own = true;
            bpp = gbl->ddpfSurface.dwRGBBitCount;
        }
        if (ownFormat && (gbl->ddpfSurface.dwFlags & DDPF_FOURCC) &&
            (gbl->ddpfSurface.dwFourCC == FOURCC_YUY2 || gbl->ddpfSurface.dwFourCC == FOURCC_Y411)) {
            own = yuv = true;
            bpp = gbl->ddpfSurface.dwFourCC == FOURCC_YUY2 ? 16 : 32;
            gbl->ddpfSurface.dwRGBBitCount = bpp;
        }
        // VOVEZOZI2 textures in the 8-bit indexed format also need palette space.
        const bool palette = IsVovezozi2(si) && texture && sd->TexelFormat == 14;

        if (own) {
            // 4-bit surfaces search on half the width, and the result is then used directly as the
            // byte pitch.
            uint32_t width = sd->PixelSize == kSurf4 ? gbl->wWidth / 2u : gbl->wWidth;
            uint32_t pitch = SearchPitch(width, unit);
            if (pitch == 0) {
                // No pitch the chip can describe: the surface cannot be made.
                gbl->fpVidMem = 0;
                data->ddRVal = DDERR_INVALIDPARAMS;
                return DDHAL_DRIVER_HANDLED;
            }
            // Other depths shift the pixel pitch by bpp>>4: by 0 for 8-bit, 1 for 16-bit and 2 for
            // 32-bit, so a 16-bit pitch of 704 pixels is 1408 bytes.
            uint32_t pitchBytes = sd->PixelSize == kSurf4 ? pitch : bpp == 24 ? pitch * 3 : pitch << (bpp >> 4);
            gbl->fpVidMem = DDHAL_PLEASEALLOC_BLOCKSIZE;
            sd->Flags |= kSurfPitchCodesSet;
            // Non-YUV surfaces: a patched one rounds its height up to a multiple of 32 (100 rows
            // become 128), and any other one takes at least 32 rows (10 rows become 32).
            if (!yuv) {
                // The patched layout stores whole bands of 32 rows.
                const uint32_t rows = (sd->Flags & kSurfPatched) ? (gbl->wHeight + 31u) & ~31u
                                                                 : gbl->wHeight > 32 ? gbl->wHeight : 32u;
                gbl->dwBlockSizeX = rows * pitchBytes;
                gbl->dwBlockSizeY = 1;
                gbl->lPitch = int32_t(pitchBytes);
                CodesOfPitch(dd, sd, pitch);
            } else if (dd->RectAlloc == 1 && !texture) {
                gbl->dwBlockSizeX = pitchBytes;
                gbl->dwBlockSizeY = gbl->wHeight;
                gbl->lPitch = int32_t(dd->ScreenWidth * (dd->ScreenPixelFormat.dwRGBBitCount / 8));
                uint32_t screen = dd->ScreenWidth;
                const bool yuy2 = gbl->ddpfSurface.dwFourCC == FOURCC_YUY2;
                switch (dd->ScreenPixelFormat.dwRGBBitCount) {
                case 8: screen = yuy2 ? screen / 2 : screen; break;
                case 16: screen = yuy2 ? screen : screen * 2; break;
                case 32: screen = yuy2 ? screen * 2 : screen * 4; break;
                default: break;
                }
                CodesOfPitch(dd, sd, screen);
            } else {
                // Any other YUV surface gets a linear block of exactly wHeight rows, with no
                // 32-row minimum.
                gbl->dwBlockSizeX = gbl->wHeight * pitchBytes;
                gbl->dwBlockSizeY = 1;
                gbl->lPitch = int32_t(pitchBytes);
                CodesOfPitch(dd, sd, pitch);
            }
        }
        // Palette space is added to the block just laid out, or requested as a new block when
        // there is none.
        if (palette)
            ReservePalette(gbl, own);
        const bool laidOut = own || palette;
        anyLaidOut = anyLaidOut || laidOut;

        // A surface without its own pitch takes the screen's codes under RectAlloc 1, or codes
        // from its current lPitch otherwise.
        if (!(sd->Flags & kSurfPitchCodesSet)) {
            if (dd->RectAlloc == 1)
                ScreenCodes(dd, sd);
            else
                CodesOfPitch(dd, sd, OwnPitchCodeWidth(sd, gbl));
            sd->Flags |= kSurfPitchCodesSet;
        }

        // Under RectAlloc 0 the driver places local video-memory surfaces itself; the primary,
        // nonlocal surfaces and textures forced to AGP are left to DirectDraw. The size requested
        // is the laid-out block, or else wHeight rows of lPitch.
        if (dd->RectAlloc == 0 && !(caps & DDSCAPS_PRIMARYSURFACE) && !(caps & DDSCAPS_NONLOCALVIDMEM) &&
            !(texture && DXGlobals.ForceAGPTextures)) {
            HeapRequest request{sizeof(HeapRequest), texture ? kAllocFirstFit | 0x2u : kAllocFirstFit | kAllocBottomUp,
                                sd->PixelSize == kSurf24 ? 12u : 4u,
                                laidOut ? gbl->dwBlockSizeX * gbl->dwBlockSizeY : gbl->wHeight * uint32_t(gbl->lPitch), 0};
            // If allocation fails, a texture moves to nonlocal memory when UpdateNonLocalHeap32
            // has recorded an AGP device address. Anything else fails the whole call with
            // DDERR_OUTOFVIDEOMEMORY.
            if (AllocateVideoMemory(dd, &request) == kAllocOk) {
                gbl->fpVidMem = request.Address;
            } else if (texture && dd->AgpHeapDevice != 0) {
                caps |= DDSCAPS_NONLOCALVIDMEM;
            } else {
                gbl->fpVidMem = 0;
                data->ddRVal = DDERR_OUTOFVIDEOMEMORY;
                return DDHAL_DRIVER_HANDLED;
            }
        }

        // Exactly one of the local and nonlocal caps is left set on each surface.
        if (caps & DDSCAPS_NONLOCALVIDMEM) {
            caps &= ~DDSCAPS_LOCALVIDMEM;
        } else if (texture && DXGlobals.ForceAGPTextures) {
            caps = (caps & ~DDSCAPS_LOCALVIDMEM) | DDSCAPS_NONLOCALVIDMEM;
        } else {
            caps = (caps & ~DDSCAPS_NONLOCALVIDMEM) | DDSCAPS_LOCALVIDMEM;
        }
    }
    // Under RectAlloc 1, a list in which nothing was laid out is returned unhandled, and
    // DirectDraw allocates it itself.
    if (dd->RectAlloc == 1 && !anyLaidOut)
        return DDHAL_DRIVER_NOTHANDLED;
    data->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

uint32_t RuzizCreateSurface32(DDHAL_CREATESURFACEDATA* data)
{
    DriverData* dd = DriverDataOf(data->lpDD);
    SharedInfo* si = SharedInfoOf(dd);
    if (dd->ModeChangePending)
        ChangeDDHAL32Mode(dd);
    bool anyLaidOut = false;
    for (uint32_t i = 0; i < data->dwSCnt; ++i) {
        DDRAWI_DDRAWSURFACE_LCL* surface = data->lplpSList[i];
        DDRAWI_DDRAWSURFACE_GBL* gbl = surface->lpGbl;
        const uint32_t caps = surface->ddsCaps.dwCaps;
        if (!Addressable(gbl)) {
            gbl->fpVidMem = 0;
            data->ddRVal = DDERR_INVALIDPARAMS;
            return DDHAL_DRIVER_HANDLED;
        }
        // With FlipLimit set, flip and back-buffer surfaces are counted up to two, and a third
        // fails with DDERR_OUTOFVIDEOMEMORY; DestroySurface32 decrements the count.
        if (dd->FlipLimit && (caps & (DDSCAPS_FLIP | DDSCAPS_BACKBUFFER))) {
            if (dd->FlipSurfaceCount == 2) {
                gbl->fpVidMem = 0;
                data->ddRVal = DDERR_OUTOFVIDEOMEMORY;
                return DDHAL_DRIVER_HANDLED;
            }
            dd->FlipSurfaceCount++;
        }
        SurfaceData* sd = AttachSurfaceData(dd, surface);
        if (!sd) {
            data->ddRVal = DDERR_OUTOFMEMORY;
            return DDHAL_DRIVER_HANDLED;
        }
        bool laidOut = false;
        if ((surface->dwFlags & DDRAWISURF_HASPIXELFORMAT) && (gbl->ddpfSurface.dwFlags & DDPF_ZBUFFER)) {
            // Depth buffers live in the local buffer at 32 bits per pixel.
            if (gbl->ddpfSurface.dwRGBBitCount != 32)
                sd->Flags |= kSurfDepthNot32;
            // The depth pitch is searched in pixels and stored at 4 bytes per pixel, whatever
            // depth was requested; a request for other than 32 bits is only flagged.
            uint32_t pitch = SearchPitch(gbl->wWidth, PitchUnit(si));
            if (pitch == 0) {
                gbl->fpVidMem = 0;
                data->ddRVal = DDERR_INVALIDPARAMS;
                return DDHAL_DRIVER_HANDLED;
            }
            gbl->fpVidMem = DDHAL_PLEASEALLOC_BLOCKSIZE;
            gbl->lPitch = int32_t(pitch * 4);
            gbl->dwBlockSizeX = gbl->wHeight * pitch * 4;
            gbl->dwBlockSizeY = 1;
            CodesOfPitch(dd, sd, pitch);
            sd->Flags |= kSurfPitchCodesSet;
            laidOut = true;
        }
        // Device 6 textures in the 8-bit indexed format get palette space, and that also counts as
        // laid out.
        if (si->DeviceId == 6 && (caps & DDSCAPS_TEXTURE) && sd->TexelFormat == 14) {
            ReservePalette(gbl, laidOut);
            laidOut = true;
        }
        anyLaidOut = anyLaidOut || laidOut;
        // Textures take codes from their own lPitch; all other surfaces share the screen's codes.
        if (!(sd->Flags & kSurfPitchCodesSet)) {
            if (caps & DDSCAPS_TEXTURE)
                CodesOfPitch(dd, sd, OwnPitchCodeWidth(sd, gbl));
            else
                ScreenCodes(dd, sd);
            sd->Flags |= kSurfPitchCodesSet;
        }
    }
    // A list in which nothing was laid out is left to DirectDraw.
    if (!anyLaidOut)
        return DDHAL_DRIVER_NOTHANDLED;
    data->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

uint32_t DestroySurface32(DDHAL_DESTROYSURFACEDATA* data)
{
    DriverData* dd = DriverDataOf(data->lpDD);
    SharedInfo* si = SharedInfoOf(dd);
    DDRAWI_DDRAWSURFACE_LCL* surface = data->lpDDSurface;
    DDRAWI_DDRAWSURFACE_GBL* gbl = surface->lpGbl;
    const uint32_t caps = surface->ddsCaps.dwCaps;
    // Undoes the count that RuzizCreateSurface32 keeps for flip and back-buffer surfaces.
    if (dd->FlipLimit && (caps & (DDSCAPS_FLIP | DDSCAPS_BACKBUFFER)))
        dd->FlipSurfaceCount--;
    // A non-zero dwReserved1 without the magic fails the call with E_FAIL and frees nothing.
    if (gbl->dwReserved1) {
        SurfaceData* sd = SurfaceDataOf(surface);
        if (!sd) {
            data->ddRVal = E_FAIL;
            return DDHAL_DRIVER_NOTHANDLED;
        }
        // Magic is cleared before the free and dwReserved1 after it, so SurfaceDataOf on this
        // surface returns null from then on.
        sd->Magic = 0;
        win32::HeapFree(DXGlobals.SharedHeap, 0, sd);
        gbl->dwReserved1 = 0;
    }
    data->ddRVal = DD_OK;
    // Video memory is freed here only for surfaces that VovezoziCreateSurface32 placed itself:
    // RectAlloc 0, not RUZIZ, and neither primary nor nonlocal.
    if (dd->RectAlloc == 1 || si->Family == kFamilyRuziz || (caps & (DDSCAPS_PRIMARYSURFACE | DDSCAPS_NONLOCALVIDMEM)))
        return DDHAL_DRIVER_NOTHANDLED;
    FreeVideoMemory(dd, gbl->fpVidMem);
    gbl->fpVidMem = 0;
    return DDHAL_DRIVER_HANDLED;
}

uint32_t GetHeapAlignment32(DDHAL_GETHEAPALIGNMENTDATA* data)
{
    // The instance comes from dwInstance, or else from the global driver data.
    DriverData* dd = data->dwInstance ? DriverDataAt(data->dwInstance) : pDriverData;
    SharedInfo* si = SharedInfoOf(dd);
    data->ddRVal = DD_OK;
    // RUZIZ devices 2 and 6 accept heaps 0 to 2, and ask that flip surfaces start on 8192-byte
    // boundaries with no pitch constraint. Other chips return no alignment.
    if (si->Family == kFamilyRuziz && (si->DeviceId == 2 || si->DeviceId == 6)) {
        if (data->dwHeap > 2) {
            data->ddRVal = E_INVALIDARG;
            return DDHAL_DRIVER_NOTHANDLED;
        }
        data->Alignment.ddsCaps.dwCaps = DDSCAPS_FLIP;
        data->Alignment.FlipTarget.dwStartAlignment = 8192;
        data->Alignment.FlipTarget.dwPitchAlignment = 0;
    }
    return DDHAL_DRIVER_HANDLED;
}

uint32_t GetAvailDriverMemory32(DDHAL_GETAVAILDRIVERMEMORYDATA* data)
{
    DriverData* dd = DriverDataOf(data->lpDD);
    data->ddRVal = DD_OK;
    if (data->DDSCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM)
        return DDHAL_DRIVER_NOTHANDLED;
    // HeapEnd is inclusive, so a heap from 0 to 0xFFFF reports 0x10000 bytes. Nonlocal queries are
    // left to DirectDraw.
    data->dwTotal = dd->HeapEnd - dd->HeapStart + 1;
    data->dwFree = GetFreeMemInHeap(dd);
    return DDHAL_DRIVER_HANDLED;
}

uint32_t UpdateNonLocalHeap32(DDHAL_UPDATENONLOCALHEAPDATA* data)
{
    DriverData* dd = DriverDataOf(data->lpDD);
    // The device address stored here lets VovezoziCreateSurface32 move textures to nonlocal memory
    // when local allocation fails. The same address is written to AgpHeapBase after waiting on the
    // FIFO with a count of 2.
    dd->AgpHeapLinear = data->fpGARTLin;
    dd->AgpHeapDevice = data->fpGARTDev;
    WaitForFifo(dd, 2);
    WriteRegister(dd, AgpHeapBase, data->fpGARTDev);
    data->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
