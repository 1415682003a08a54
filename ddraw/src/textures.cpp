// Texture management. Each texture handle of a context has a record in the context's 256-bucket
// hash: the texture's size, memory, mip levels (texel offsets and pitch codes) and a copy of its
// surface record. When the current texture changes, the family's routine programs the texture
// unit from it: address, layout, size, format, palette, colour key and levels.
#include "ddraw/src/textures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "ddraw/src/renderstate.h"
#include "ddraw/src/surface.h"
#include "platform/win32/heap.h"

using namespace board;

namespace {

// The flag sits above the texel count, so an offset stays distinguishable from local ones only
// while it is below 2^30 texels.
constexpr uint32_t kAgpTexels = 0x40000000; // a texel offset in AGP memory
constexpr uint32_t kLutEntries = 16;        // the texture unit's own palette registers

uint32_t Caps(const DDRAWI_DDRAWSURFACE_LCL* s) { return s->ddsCaps.dwCaps; }
// Every handle lookup that hands out or swaps a record checks this flag first.
bool Lost(const DDRAWI_DDRAWSURFACE_LCL* s) { return (s->dwFlags & DDRAWISURF_INVALID) != 0; }

// ceil(log2(n)): floor(log2(n)) + 1 when n is not a power of two.
uint32_t Log2Up(uint32_t n)
{
    // Zero and one both give 0. For n = 5, bit_width is 3, so floor is 2 and the result is 3; for
    // n = 8, floor is 3 and, as a power of two, stays 3.
    if (n <= 1)
        return 0;
    const uint32_t floor = uint32_t(std::bit_width(n)) - 1;
    return std::has_single_bit(n) ? floor : floor + 1;
}

// Bytes to texels by the texel size.
uint32_t BytesToTexels(uint32_t bytes, uint32_t pixelSize)
{
    // 4-bit texels pack two to a byte, hence the doubling. kSurf8 and any unlisted size fall to
    // the default, one texel a byte. A 256-byte pitch at kSurf16 gives 128 texels.
    switch (pixelSize) {
    case kSurf16: return bytes / 2;
    case kSurf32: return bytes / 4;
    case kSurf4: return bytes * 2;
    case kSurf24: return bytes / 3;
    default: return bytes;
    }
}

// Only the first attachment is followed, so a mip chain is walked as a single line of surfaces.
DDRAWI_DDRAWSURFACE_LCL* AttachedLevel(const DDRAWI_DDRAWSURFACE_LCL* s)
{
    return s->lpAttachList ? s->lpAttachList->lpAttached : nullptr;
}

bool RuzizFamily(const RenderContext* ctx) { return SharedInfoOf(ctx->Display)->Family == kFamilyRuziz; }

// The level record of one surface of the texture.
TextureLevel LevelOf(const RenderContext* ctx, const TextureRecord* t, const DDRAWI_DDRAWSURFACE_LCL* s)
{
    const DriverData* dd = ctx->Display;
    const DDRAWI_DDRAWSURFACE_GBL* g = s->lpGbl;
    TextureLevel level{};
    if (RuzizFamily(ctx)) {
        // The RUZIZ family keeps only an offset in 4-byte units from the local buffer; pitch
        // codes, log2 sizes and scales stay zero from the value-initialised level.
        level.TexelOffset = (g->fpVidMem - dd->LocalBufferBase) / 4;
        return level;
    }
    const uint32_t size = t->SurfaceCopy.PixelSize;
    // AGP levels are measured from the heap's device address using the physical address; local
    // ones from the frame buffer base. A 16-bit surface 512 bytes past FrameBufferBase gives
    // offset 256.
    if (t->MemoryKind == kTextureAgp)
        level.TexelOffset = BytesToTexels(g->fpPhysicalVidMem - dd->AgpHeapDevice, size) | kAgpTexels;
    else
        level.TexelOffset = BytesToTexels(g->fpVidMem - dd->FrameBufferBase, size);
    // Pitches under 32 texels are raised to 32 before coding. The fourth code is computed but not
    // kept in the level.
    const uint32_t pitch = std::max(BytesToTexels(uint32_t(g->lPitch), size), 32u);
    uint32_t pp3 = 0;
    DeterminePPCode(ctx->Display, pitch, &level.PP0, &level.PP1, &level.PP2, &pp3);
    level.Log2Width = Log2Up(g->wWidth);
    level.Log2Height = Log2Up(g->wHeight);
    // Sizes are scaled against 2048: a 256-wide level gives 0.125.
    level.ScaleWidth = g->wWidth * (1.0f / 2048);
    level.ScaleHeight = g->wHeight * (1.0f / 2048);
    return level;
}

// Records the levels of a mip chain from the top down its attachments. Only the twelve level
// records exist, whatever the level count a large side gives.
void RecordMipLevels(const RenderContext* ctx, TextureRecord* t)
{
    // Levels[0] is filled by the caller before this runs, so counting starts at 1. With LevelCount
    // 13 (a 4096 side), only twelve are wanted.
    const uint32_t wanted = std::min(t->LevelCount, kTextureLevels);
    uint32_t recorded = 1;
    for (const DDRAWI_DDRAWSURFACE_LCL* s = AttachedLevel(t->Surface); s && recorded < wanted; s = AttachedLevel(s))
        t->Levels[recorded++] = LevelOf(ctx, t, s);
    // No attached level found: the texture is treated as a plain one-level texture even though its
    // caps ask for mipmaps.
    if (recorded == 1) {
        t->Mipmapped = 0;
        t->LevelCount = 1;
        return;
    }
    // For a 256x256 texture (LevelCount 9) with three attached levels, recorded ends at 4 and
    // Levels[4] through the last record copy Levels[3]. LevelCount itself is left at 9.
    t->Mipmapped = 1;
    // A chain shorter than the level count repeats its last level up to the last record.
    if (recorded < t->LevelCount)
        std::fill(t->Levels + recorded, t->Levels + kTextureLevels, t->Levels[recorded - 1]);
}

// Buckets are keyed by the handle's low byte. A record with no Previous is the bucket head, so the
// head pointer moves instead. The record's own links are left as they were.
void Unlink(RenderContext* ctx, TextureRecord* t)
{
    if (t->Previous)
        t->Previous->Next = t->Next;
    else
        ctx->TextureBuckets[t->Handle & 0xFF] = t->Next;
    if (t->Next)
        t->Next->Previous = t->Previous;
}

// Palette entries as the texture unit reads them: 0xFF000000 | blue << 16 | green << 8 | red.
uint32_t PaletteWord(const PALETTEENTRY& e)
{
    // Alpha is forced opaque: red 0x10, green 0x20, blue 0x30 gives 0xFF302010.
    return 0xFF000000u | uint32_t(e.peBlue) << 16 | uint32_t(e.peGreen) << 8 | e.peRed;
}

const PALETTEENTRY* PaletteOf(const DDRAWI_DDRAWSURFACE_LCL* s)
{
    // Null when no palette is attached; callers then skip the LUT load or use colour 0.
    return s->lpDDPalette ? s->lpDDPalette->lpColorTable : nullptr;
}

// The first 16 palette entries into the texture unit's own LUT.
void LoadLutEntries(Group& g, const PALETTEENTRY* p)
{
    // Entries 0 to 15 are read unconditionally, so the palette must hold at least sixteen.
    g.Send({{TexelLutEntry + 0, PaletteWord(p[0])},
            {TexelLutEntry + 1, PaletteWord(p[1])},
            {TexelLutEntry + 2, PaletteWord(p[2])},
            {TexelLutEntry + 3, PaletteWord(p[3])},
            {TexelLutEntry + 4, PaletteWord(p[4])},
            {TexelLutEntry + 5, PaletteWord(p[5])},
            {TexelLutEntry + 6, PaletteWord(p[6])},
            {TexelLutEntry + 7, PaletteWord(p[7])}});
    g.Send({{TexelLutEntry + 8, PaletteWord(p[8])},
            {TexelLutEntry + 9, PaletteWord(p[9])},
            {TexelLutEntry + 10, PaletteWord(p[10])},
            {TexelLutEntry + 11, PaletteWord(p[11])},
            {TexelLutEntry + 12, PaletteWord(p[12])},
            {TexelLutEntry + 13, PaletteWord(p[13])},
            {TexelLutEntry + 14, PaletteWord(p[14])},
            {TexelLutEntry + 15, PaletteWord(p[15])}});
    static_assert(kLutEntries == 16);
}

// The record the current handle names when it can be drawn with; otherwise the handle is
// dropped: a record found with a lost surface is marked invalidated, and the texture unit is
// turned off so that nothing reads a record that may be gone. A system-memory record keeps
// primitives refused.
TextureRecord* SelectedTexture(RenderContext* ctx, void (*noTexture)(RenderContext*))
{
    // Handle 0 means no texture; TextureUsable is left untouched on this path.
    if (ctx->TextureHandle == 0) {
        noTexture(ctx);
        return nullptr;
    }
    TextureRecord* t = TextureHandleToPtr(ctx->TextureHandle, ctx);
    if (t && t->Magic == kTextureMagic && !Lost(t->Surface))
        return t;
    // A handle whose lookup fails leaves t null, so TextureUsable becomes 1. Only a found
    // system-memory record sets it to 0.
    const bool system = t && t->MemoryKind == kTextureSystem;
    if (t)
        t->Magic = kTextureInvalidated;
    // Clearing the handle sends later calls straight to the handle-0 path instead of looking up
    // again.
    ctx->TextureHandle = 0;
    noTexture(ctx);
    ctx->TextureUsable = system ? 0 : 1;
    return nullptr;
}

// The context's texture sizes: the texture's size, and the limit and rebase of coordinates.
void TextureSizes(RenderContext* ctx, const TextureRecord* t)
{
    ctx->TexWidth = float(t->Width);
    ctx->TexHeight = float(t->Height);
    // Integer division: width 256 gives limit 8 and rebase 7; width 300 gives 2048/300 = 6, so
    // limit 6 and rebase 5. The max guards a zero size; sides above 2048 give limit 0 and rebase
    // -1.
    ctx->TexLimitS = float(2048 / std::max<uint32_t>(t->Width, 1));
    ctx->TexLimitT = float(2048 / std::max<uint32_t>(t->Height, 1));
    ctx->TexRebaseS = int32_t(std::lround(ctx->TexLimitS)) - 1;
    ctx->TexRebaseT = int32_t(std::lround(ctx->TexLimitT)) - 1;
}

// Key bounds as the chip compares them: the bottom bits of each component open, so that keys of
// 5- and 6-bit components match their widened texels.
KeyBounds WidenedKey(const TextureRecord* t)
{
    const KeyBounds k = ExpandColourKey(t->SurfaceCopy, t->Surface);
    // For a 5:6:5 key widened to low and high 0x00080808 (high with opaque alpha 0xFF000000), the
    // bounds become 0x00080808 and 0xFF0F0F0F.
    return {k.low & 0xF8F8F8F8, k.high | 0x07070707};
}

bool HasColourKey(const TextureRecord* t)
{
    // Without a surface record the texture never keys, even when the surface carries a source key.
    return SurfaceDataOf(t->Surface) && (t->Surface->dwFlags & DDRAWISURF_HASCKEYSRCBLT);
}

// The surface's own record (where downloads and palette loads leave their marks), or null.
SurfaceData* LiveData(const TextureRecord* t) { return SurfaceDataOf(t->Surface); }

bool DownloadedPatched(const TextureRecord* t)
{
    const SurfaceData* live = LiveData(t);
    return live && (live->Flags & kSurfDownloadedPatched);
}

// The RUZIZ family's steps for a texture, shared by the 500TX and the MX.
void RuzizTexture(RenderContext* ctx, TextureRecord* t)
{
    // Only shadows and context state change here. The callers send the registers inside their own
    // group.
    RegisterShadows& s = ctx->Shadow;
    const SurfaceData& f = t->SurfaceCopy;
    ctx->Texture = t;
    s.TextureAddressControlRuziz |= 1;
    // Word12 and Word13 hold the log2 width and height that TextureCreate stored.
    SetField(s.TextureReadControlTX, 1, 4, f.Word12);
    SetField(s.TextureReadControlTX, 5, 4, f.Word13);
    SetField(s.TextureReadControlTX, 9, 3, f.Log2Bpp);
    SetBits(s.TextureReadControlTX, 1u << 13, DownloadedPatched(t));
    s.TextureReadControlTX |= 1;
    TextureSizes(ctx, t);
    ctx->RenderFlags |= kRenderTextured;
    ctx->RenderCommandBase |= kCommandTexture;
    SetBits(s.TextureFormatControlTX, 0x2, f.AlphaBit);
    SetField(s.TextureFormatControlTX, 3, 2, f.FormatMode);
    s.Tag09C |= 1;
    // A format-control value of 1 in bits 5–6 clears shading bit 0; any other value sets it.
    const bool decal = ((s.TextureFormatControlTX >> 5) & 3) == 1;
    SetBits(s.ShadingControl, 1, !decal);
    // With fog and specular both on, specular is dropped.
    if ((ctx->RenderFlags & kRenderFog) && (ctx->RenderFlags & kRenderSpecular))
        ctx->RenderFlags &= ~uint32_t(kRenderSpecular);
    ctx->TextureUsable = t->MemoryKind == kTextureSystem ? 0 : 1;
}

} // namespace

// --- colour-key expansion -------------------------------------------------------------------------

namespace {

using A = KeyAlphaMask;
// Wildcard texel format; RowHolds still keeps formats 14 and 15 out of wildcard rows.
constexpr uint32_t kAny = kAnyTexelFormat;

// The first row that holds wins, so order matters. Fields are {from, width, to}. For 5:6:5, a key
// of 0xF800 moves red (bits 11–15, value 31) to bit 3, giving 0xF8 in the low byte, where
// PaletteWord puts red. Each component lands at the top of its byte, which WidenedKey then opens
// downward.
constexpr KeyExpansionRow kKeyRows[] = {
    {"4-bit palettised", kSurf4, 15, 0, A::Any, 0xF, {}, false},
    {"8-bit palettised", kSurf8, 14, 0, A::Any, 0xFF, {}, false},
    {"8-bit 3:3:2", kSurf8, kAny, 0xE0, A::Any, 0, {{5, 3, 5}, {2, 3, 13}, {0, 2, 22}}, false},
    {"8-bit 1:2:3:2", kSurf8, kAny, 0, A::With, 0, {{5, 2, 6}, {2, 3, 13}, {0, 2, 22}, {7, 1, 31}}, true},
    {"8-bit 2:3:2", kSurf8, kAny, 0, A::Without, 0, {{5, 2, 6}, {2, 3, 13}, {0, 2, 22}}, false},
    {"16-bit 4:4:4:4", kSurf16, kAny, 0xF00, A::Any, 0, {{8, 4, 4}, {4, 4, 12}, {0, 4, 20}, {12, 4, 28}}, true},
    {"16-bit 1:5:5:5", kSurf16, kAny, 0x7C00, A::With, 0, {{10, 5, 3}, {5, 5, 11}, {0, 5, 19}, {15, 1, 31}}, true},
    {"16-bit 5:5:5", kSurf16, kAny, 0x7C00, A::Without, 0, {{10, 5, 3}, {5, 5, 11}, {0, 5, 19}}, false},
    {"16-bit 5:6:5", kSurf16, kAny, 0, A::Any, 0, {{11, 5, 3}, {5, 6, 10}, {0, 5, 19}}, false},
    {"24-bit", kSurf24, kAny, 0, A::Without, 0, {{16, 8, 0}, {8, 8, 8}, {0, 8, 16}}, false},
    {"24-bit with alpha", kSurf24, kAny, 0, A::With, 0, {{0, 8, 0}, {8, 8, 8}, {16, 8, 16}, {24, 8, 24}}, true},
    {"32-bit", kSurf32, kAny, 0, A::Without, 0, {{16, 8, 0}, {8, 8, 8}, {0, 8, 16}}, false},
    {"32-bit with alpha", kSurf32, kAny, 0, A::With, 0, {{0, 8, 0}, {8, 8, 8}, {16, 8, 16}, {24, 8, 24}}, true},
};

bool RowHolds(const KeyExpansionRow& row, const SurfaceData& f)
{
    // A row with a fixed texel format must match it exactly. Palettised formats 14 and 15 reach
    // only the index rows. A redMask of 0 accepts any mask. With and Without split on whether the
    // surface has an alpha mask.
    if (row.pixelSize != f.PixelSize)
        return false;
    if (row.texelFormat != kAny ? row.texelFormat != f.TexelFormat : (f.TexelFormat == 14 || f.TexelFormat == 15))
        return false;
    if (row.redMask && row.redMask != f.RedMask)
        return false;
    return row.alpha == A::Any || (row.alpha == A::With) == (f.AlphaMask != 0);
}

// Field entries a row leaves out are value-initialised with width 0 and are skipped.
uint32_t MoveFields(const KeyExpansionRow& row, uint32_t v)
{
    uint32_t out = 0;
    for (const KeyField& k : row.fields)
        if (k.width)
            out |= ((v >> k.from) & ((1u << k.width) - 1)) << k.to;
    return out;
}

} // namespace

// The table is exposed read-only through this span.
const std::span<const KeyExpansionRow> kKeyExpansion = kKeyRows;

KeyBounds ExpandColourKey(const SurfaceData& format, const DDRAWI_DDRAWSURFACE_LCL* surface)
{
    // Only the source-blit key is used.
    const DDCOLORKEY key = surface->ddckCKSrcBlt;
    for (const KeyExpansionRow& row : kKeyRows) {
        if (!RowHolds(row, format))
            continue;
        if (row.indexMask) {
            // Both bounds are the palette's colour of the low value's index.
            const PALETTEENTRY* p = PaletteOf(surface);
            // Only the low value picks the index, masked to the row's index width: a 4-bit low
            // value of 0x13 reads entry 3. With no palette, both bounds use colour 0.
            const uint32_t colour = p ? PaletteWord(p[key.dwColorSpaceLowValue & row.indexMask]) & 0xFFFFFF : 0;
            return {colour, colour | 0xFF000000};
        }
        // Rows without alpha give the high bound an opaque alpha, so with the low bound's alpha of
        // 0 any texel alpha falls inside the range.
        const uint32_t opaque = row.hasAlpha ? 0 : 0xFF000000;
        return {MoveFields(row, key.dwColorSpaceLowValue), MoveFields(row, key.dwColorSpaceHighValue) | opaque};
    }
    // A format no row describes keys nothing: an empty range.
    return {0xFFFFFFFF, 0};
}

// --- handles and records ---------------------------------------------------------------------------

uint32_t GetNewTextureHandle(RenderContext* ctx) { return ++ctx->LastTextureHandle; }

TextureRecord* TextureHandleToPtr(uint32_t handle, RenderContext* ctx)
{
    // Handles sharing a low byte, such as 0x105 and 0x5, share bucket 5 and are told apart by full
    // comparison. Returns null when no record matches.
    for (TextureRecord* t = ctx->TextureBuckets[handle & 0xFF]; t; t = t->Next)
        if (t->Handle == handle)
            return t;
    return nullptr;
}

uint32_t TextureCreate(D3DHAL_TEXTURECREATEDATA* data)
{
    RenderContext* ctx = ContextOfHandle(data->dwhContext);
    // A bad context is reported through ddrval, but the call still counts as handled.
    if (!ctx) {
        data->ddrval = D3DHAL_CONTEXT_BAD;
        return DDHAL_DRIVER_HANDLED;
    }
    // The number is taken before the surface and allocation are checked, so a failed create still
    // uses one up.
    const uint32_t handle = GetNewTextureHandle(ctx);
    DDRAWI_DDRAWSURFACE_LCL* surface = data->lpDDS;
    // The record is zero-filled, so Previous, Mipmapped and every level start at zero.
    auto* t = surface ? static_cast<TextureRecord*>(win32::HeapAlloc(DXGlobals.SharedHeap, win32::HEAP_ZERO_MEMORY,
                                                                       sizeof(TextureRecord)))
                      : nullptr;
    if (!t) {
        data->ddrval = surface ? DDERR_OUTOFMEMORY : DDERR_INVALIDPARAMS;
        return DDHAL_DRIVER_HANDLED;
    }
    t->Surface = surface;
    t->Handle = handle;
    // The record copies the surface's own record when there is one; otherwise it builds one,
    // setting the magic first.
    if (const SurfaceData* sd = SurfaceDataOf(surface)) {
        t->SurfaceCopy = *sd;
    } else {
        t->SurfaceCopy.Magic = kSurfaceMagic;
        SetupPrivateSurfaceData(ctx->Display, &t->SurfaceCopy, surface);
    }
    const DDRAWI_DDRAWSURFACE_GBL* g = surface->lpGbl;
    t->Width = g->wWidth;
    t->Height = g->wHeight;
    t->Area = float(t->Width) * float(t->Height);
    t->SurfaceCopy.Word12 = Log2Up(t->Width);
    t->SurfaceCopy.Word13 = Log2Up(t->Height);
    t->Magic = kTextureMagic;
    // The largest side decides the count: 256x64 gives 9 levels, and a 300-wide side gives 10.
    t->LevelCount = Log2Up(std::max(t->Width, t->Height)) + 1;
    const uint32_t caps = Caps(surface);
    t->MemoryKind = !(caps & DDSCAPS_VIDEOMEMORY)        ? kTextureSystem
                    : (caps & DDSCAPS_NONLOCALVIDMEM) ? kTextureAgp
                                                         : kTextureLocal;

    // This must come before RecordMipLevels, which starts filling at index 1.
    t->Levels[0] = LevelOf(ctx, t, surface);
    const SharedInfo* si = SharedInfoOf(ctx->Display);
    const bool mipsRecorded = si->Family == kFamilyVovezozi || si->DeviceId == 6; // the 500TX has none
    if ((caps & DDSCAPS_MIPMAP) && mipsRecorded) {
        RecordMipLevels(ctx, t);
    } else {
        t->Mipmapped = 0;
        t->LevelCount = 1;
    }

    // The new record goes in at the head of its bucket; its Previous stays null from the zero
    // fill.
    TextureRecord*& head = ctx->TextureBuckets[handle & 0xFF];
    t->Next = head;
    if (head)
        head->Previous = t;
    head = t;
    // A context that already selected this handle number before creation is marked to reprogram
    // the texture unit.
    if (ctx->TextureHandle == handle)
        ctx->Dirty |= kDirtyTexture;
    t->Owner = data->dwhContext;
    data->dwHandle = handle;
    data->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

uint32_t TextureDestroy(D3DHAL_TEXTUREDESTROYDATA* data)
{
    RenderContext* ctx = ContextOfHandle(data->dwhContext);
    TextureRecord* t = ctx ? TextureHandleToPtr(data->dwHandle, ctx) : nullptr;
    if (!t) {
        data->ddrval = D3DHAL_CONTEXT_BAD;
        return DDHAL_DRIVER_HANDLED;
    }
    // An invalidated record is restored to the valid magic before the lost check.
    if (t->Magic == kTextureInvalidated)
        t->Magic = kTextureMagic;
    // When the surface is lost, the record stays linked in its bucket and nothing is freed.
    if (Lost(t->Surface)) {
        data->ddrval = D3DHAL_CONTEXT_BAD;
        return DDHAL_DRIVER_HANDLED;
    }
    // The record is unlinked before it is freed, so the bucket never points at freed memory.
    Unlink(ctx, t);
    win32::HeapFree(DXGlobals.SharedHeap, 0, t);
    // The next primitive finds no record and drops the handle.
    if (ctx->TextureHandle == data->dwHandle)
        ctx->Dirty |= kDirtyTexture;
    data->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

uint32_t TextureSwap(D3DHAL_TEXTURESWAPDATA* data)
{
    RenderContext* ctx = ContextOfHandle(data->dwhContext);
    TextureRecord* a = ctx ? TextureHandleToPtr(data->dwhDDTexture1, ctx) : nullptr;
    TextureRecord* b = ctx ? TextureHandleToPtr(data->dwhDDTexture2, ctx) : nullptr;
    if (!a || !b || Lost(a->Surface) || Lost(b->Surface)) {
        data->ddrval = DDERR_INVALIDPARAMS;
        return DDHAL_DRIVER_HANDLED;
    }
    SharedInfo* si = SharedInfoOf(ctx->Display);
    // The flag is set for the duration of the swap and cleared before return.
    si->Flags |= kSharedCursorHoldOff;
    // Each handle takes the other's texture; the links and handles stay with the bucket.
    TextureRecord keep = *a;
    *a = *b;
    *b = keep;
    std::swap(a->Handle, b->Handle);
    std::swap(a->Next, b->Next);
    std::swap(a->Previous, b->Previous);
    // Both records become valid, even if one had been invalidated.
    a->Magic = b->Magic = kTextureMagic;
    if (ctx->TextureHandle == a->Handle || ctx->TextureHandle == b->Handle)
        ctx->Dirty |= kDirtyTexture;
    si->Flags &= ~uint32_t(kSharedCursorHoldOff);
    data->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

uint32_t TextureGetSurf(D3DHAL_TEXTUREGETSURFDATA* data)
{
    RenderContext* ctx = ContextOfHandle(data->dwhContext);
    TextureRecord* t = ctx ? TextureHandleToPtr(data->dwHandle, ctx) : nullptr;
    // Unlike destroy, an invalidated record is refused here.
    if (!t || t->Magic != kTextureMagic || Lost(t->Surface)) {
        data->ddrval = D3DHAL_CONTEXT_BAD;
        return DDHAL_DRIVER_HANDLED;
    }
    data->lpDDS = t->Surface;
    data->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// --- the texture unit ---------------------------------------------------------------------------------

void ChangeTextureVovezozi(RenderContext* ctx)
{
    TextureRecord* t = SelectedTexture(ctx, NoTextureVovezozi);
    if (!t)
        return;
    RegisterShadows& s = ctx->Shadow;
    const bool p2 = IsVovezozi2(SharedInfoOf(ctx->Display));
    const SurfaceData& f = t->SurfaceCopy;
    SurfaceData* live = LiveData(t);
    // The palette of 8-bit indices is stored once, beside the texels.
    if (f.TexelFormat == 14 && live && live->LutAddress == 0)
        P2LUTDownload(ctx->Display, live, ctx, t->Surface);

    Group g(ctx, kTextureBytes);
    ctx->Texture = t;
    s.TextureAddressControlVovezozi |= 1;
    s.TexelBlendControl |= 1;
    // Only the first model drops specular under fog. The second instead programs specular into the
    // setup and blend shadows and sends the setup mode at once.
    if (!p2) {
        if ((ctx->RenderFlags & kRenderFog) && (ctx->RenderFlags & kRenderSpecular))
            ctx->RenderFlags &= ~uint32_t(kRenderSpecular);
    } else {
        const bool specular = ctx->RenderFlags & kRenderSpecular;
        SetBits(s.SetupUnitMode, 1u << 8, specular);
        SetBits(s.TexelBlendControl, 1u << 3 | 1u << 6, specular);
        g.Send({{SetupUnitMode, s.SetupUnitMode}});
    }
    const TextureLevel& top = t->Levels[0];
    // The three pitch codes pack three bits each: PP0 = 2, PP1 = 3, PP2 = 1 gives 2 + 24 + 64 =
    // 90.
    SetField(s.TexelLayout, 0, 9, top.PP0 + 8 * top.PP1 + 64 * top.PP2);
    SetField(s.TexelLayout, 19, 3, f.PixelSize);
    SetBits(s.TexelLayout, 1u << 17, DownloadedPatched(t));
    SetField(s.TexelReadControl, 9, 4, f.Word12);
    SetField(s.TexelReadControl, 13, 4, f.Word13);
    s.TexelReadControl |= 1;
    TextureSizes(ctx, t);
    ctx->TexScaleS = t->Width * (1.0f / 2048);
    ctx->TexScaleT = t->Height * (1.0f / 2048);
    ctx->RenderFlags |= kRenderTextured;
    ctx->RenderCommandBase |= kCommandTexture;
    SetField(s.TexelFormat, 0, 4, f.TexelFormat);
    SetBits(s.TexelFormat, 1u << 6, f.ColorOrder);
    SetBits(s.TexelFormat, 1u << 4, !f.HasAlpha);
    // Decal and copy take the texel as the colour.
    SetBits(s.ShadingControl, 1, ((s.TexelBlendControl >> 1) & 7) != 3);
    // The top level's offset goes out as the base, carrying the AGP bit when it is set.
    g.Send({{TexelBase, top.TexelOffset}});

    // Format 14 prefers the live record's LUT address, which the download above may just have set,
    // over the snapshot's.
    if (f.TexelFormat == 14) {
        g.Send({{TexelLutAddress, live ? live->LutAddress : f.LutAddress}, {TexelLutSource, 0x10000}, {TexelLutEnable, 1}});
        if (p2)
            g.Send({{TexelLutMode, 0}});
    } else if (f.TexelFormat == 15) {
        g.Send({{TexelLutEnable, 1}});
        // Format 15 enables the LUT even when no palette is attached; the entries are loaded only
        // when one is.
        if (const PALETTEENTRY* p = PaletteOf(t->Surface))
            LoadLutEntries(g, p);
        if (p2)
            g.Send({{TexelLutMode, 0}, {TexelLutSource, 0}});
    } else {
        g.Send({{TexelLutEnable, 0}});
    }

    // The second model clears TexelFormat bits 7–8 whether or not a key is set; the first model
    // clears them only when there is no key.
    if (HasColourKey(t)) {
        ctx->ChromaKeyActive = 1;
        const KeyBounds k = WidenedKey(t);
        if (p2)
            s.TexelFormat &= ~0x180u;
        s.ChromaTestControl = (s.ChromaTestControl & ~2u) | 4u;
        g.Send({{KeyColourHigh, k.high}, {KeyColourLow, k.low}});
    } else {
        ctx->ChromaKeyActive = 0;
        s.TexelFormat &= ~0x180u;
        s.ChromaTestControl &= ~6u;
    }
    // Only non-mipmapped textures take the magnification filter into bit 17; mipmapped ones leave
    // that bit as it was.
    if (t->Mipmapped) {
        ctx->RenderFlags |= kRenderMipmap;
    } else {
        ctx->RenderFlags &= ~uint32_t(kRenderMipmap);
        SetBits(s.TexelReadControl, 1u << 17, ctx->MagFilterLinear);
    }
    // Format 3 sets ChromaTestControl bit 0 and clears TexelFormat bit 5, after the key settings
    // above.
    const bool yuy2 = f.TexelFormat == 3;
    SetBits(s.ChromaTestControl, 1, yuy2);
    SetBits(s.TexelFormat, 1u << 5, !yuy2);
    // The shadow edits above reach the chip only in this one batch.
    g.Send({{TexelReadControl, s.TexelReadControl},
            {TexelFormat, s.TexelFormat},
            {ShadingControl, s.ShadingControl},
            {TexelLayout, s.TexelLayout},
            {TexelBlendControl, s.TexelBlendControl},
            {ChromaTestControl, s.ChromaTestControl},
            {TextureAddressControl, s.TextureAddressControlVovezozi}});
    ctx->TextureUsable = t->MemoryKind == kTextureSystem ? 0 : 1;
}

void ChangeTextureTX(RenderContext* ctx)
{
    TextureRecord* t = SelectedTexture(ctx, NoTextureTX);
    if (!t)
        return;
    RegisterShadows& s = ctx->Shadow;
    Group g(ctx, kTextureBytes);
    RuzizTexture(ctx, t);
    // Only the top level's base is written on this model, matching TextureCreate, which records no
    // mip levels for it.
    g.Send({{TextureBaseTX, t->Levels[0].TexelOffset * 32},
            {TextureAddressControl, s.TextureAddressControlRuziz},
            {TextureReadControlTX, s.TextureReadControlTX},
            {TextureFormatControlTX, s.TextureFormatControlTX}});
    // Only format 15 loads LUT entries here; format 14 gets no LUT programming on this model.
    if (const PALETTEENTRY* p = PaletteOf(t->Surface); p && t->SurfaceCopy.TexelFormat == 15)
        LoadLutEntries(g, p);
    g.Send({{ShadingControl, s.ShadingControl}});
}

void ChangeTextureMX(RenderContext* ctx)
{
    TextureRecord* t = SelectedTexture(ctx, NoTextureMX);
    if (!t)
        return;
    RegisterShadows& s = ctx->Shadow;
    const SurfaceData& f = t->SurfaceCopy;
    SurfaceData* live = LiveData(t);
    if (f.TexelFormat == 14 && live && live->LutAddress == 0)
        MXLUTDownload(ctx->Display, live, ctx, t->Surface);

    Group g(ctx, kTextureBytes);
    RuzizTexture(ctx, t);
    // One base a level; the chip has twelve.
    Batch& b = g.Raw();
    // A non-mipmapped texture has LevelCount 1, so one base is written.
    const uint32_t levels = std::min(t->LevelCount, kTextureLevels);
    BatchWait(b, levels);
    for (uint32_t i = 0; i < levels; ++i)
        BatchWrite(b, TextureBaseTX + i, t->Levels[i].TexelOffset * 32);
    // Sets bits 0 and 9 and clears bit 8. Bit 7 then follows FormatMode 3.
    s.TexelBlendControl = (s.TexelBlendControl | 0x201) & ~0x100u;
    SetBits(s.TexelBlendControl, 0x80, f.FormatMode == 3);
    SetBits(s.TextureReadControlTX, 1u << 23, t->Mipmapped);
    SetBits(s.TextureAddressControlRuziz, 0x180, t->Mipmapped);
    g.Send({{TextureAddressControl, s.TextureAddressControlRuziz},
            {TextureReadControlTX, s.TextureReadControlTX},
            {TextureFormatControlTX, s.TextureFormatControlTX}});

    if (f.TexelFormat == 14) {
        g.Send({{TexelLutAddress, live ? live->LutAddress : f.LutAddress}, {TexelLutSource, 0x10000}});
    } else if (const PALETTEENTRY* p = PaletteOf(t->Surface); p && f.TexelFormat == 15) {
        LoadLutEntries(g, p);
        g.Send({{TexelLutSource, 0}, {TexelLutMode, 0}});
    } else {
        g.Send({{TexelLutSource, 0}});
    }

    // The key works through alpha: keyed texels get alpha 0 and the blend unit hides them.
    if (HasColourKey(t)) {
        ctx->ChromaKeyActive = 1;
        ctx->RenderFlags |= kRenderKeyAlpha;
        const KeyBounds k = WidenedKey(t);
        // The keyed blend value is built from the unkeyed one, so both are kept in the shadows.
        s.BlendControlKeyed = s.BlendControl | 1;
        // With the application's blending off, source-alpha and inverse-source-alpha factors are
        // written in. With blending on, its own factors stay. The table is indexed by the D3DBLEND
        // value minus 1.
        if (!(ctx->RenderFlags & kRenderAlphaBlend)) {
            SetField(s.BlendControlKeyed, 1, 4, uint32_t(kBlendCodes[D3DBLEND_SRCALPHA - 1].gSource));
            SetField(s.BlendControlKeyed, 5, 3, uint32_t(kBlendCodes[D3DBLEND_INVSRCALPHA - 1].gDest));
        }
        s.SourceReadControl |= 0x400;
        // Bit 7 is forced on here whatever FormatMode set above.
        s.TexelBlendControl = (s.TexelBlendControl | 0x280) & ~0x100u;
        s.Tag09C |= 2;
        g.Send({{TexelKeyHighMX, k.high},
                {TexelKeyLowMX, k.low},
                {ChromaSourceTest, 0},
                {0x108, 0},
                {BlendControl, s.BlendControlKeyed},
                {0x100, s.Tag100Keyed}});
    } else {
        ctx->ChromaKeyActive = 0;
        ctx->RenderFlags &= ~uint32_t(kRenderKeyAlpha);
        s.Tag09C &= ~2u;
        // Without a key, SourceReadControl bit 10 follows bit 0 of the unkeyed blend control.
        SetBits(s.SourceReadControl, 0x400, s.BlendControl & 1);
        g.Send({{BlendControl, s.BlendControl}, {0x100, s.Tag100}, {ChromaSourceTest, 0}, {0x108, 1}});
    }
    // Bit 0 is already set by RuzizTexture; the value goes out here after the key branch has set
    // or cleared bit 1.
    s.Tag09C |= 1;
    g.Send({{TextureControlMX, s.Tag09C},
            {SourceReadControl, s.SourceReadControl},
            {TexelBlendControl, s.TexelBlendControl},
            {ShadingControl, s.ShadingControl}});
}
