// Direct3D HAL driver creation: the global driver data (device description and texture
// formats) and the callback table, both in memory-service blocks that every process can read.
#include "ddraw/src/direct3d.h"

#include <cstring>

#include "ddraw/src/ddreg.h"
#include "ddraw/src/entries.h"
#include "ddraw/src/linalloc.h"

namespace {

// What the texture-format rows depend on.
struct TextureFacts {
    bool vovezozi;  // the first VOVEZOZI
    bool vovezozi2;
    bool mx;
    bool rgb8;      // "Direct3DHAL.Enable8BitRGBTextures"
    bool pal8;      // "Direct3DHAL.Enable8BitP2Textures" (VOVEZOZI family only)
    bool trueColor; // "Direct3DHAL.EnableTrueColorTextures"
    bool noAlpha;   // "Direct3DHAL.DisableAlphaTextures"
};

struct TextureFormatRow {
    bool (*offered)(const TextureFacts&);
    uint32_t flags, bits, red, green, blue, alpha;
};

bool Always(const TextureFacts&) { return true; }
bool TrueColor(const TextureFacts& f) { return f.trueColor; }
bool Alpha(const TextureFacts& f) { return !f.noAlpha; }
bool AlphaTrueColor(const TextureFacts& f) { return !f.noAlpha && f.trueColor; }
bool TXRgb8(const TextureFacts& f) { return f.rgb8; }
bool TXRgb8Alpha(const TextureFacts& f) { return f.rgb8 && !f.noAlpha; }
bool MX(const TextureFacts& f) { return f.mx; }
bool P2Pal4(const TextureFacts& f) { return f.vovezozi || f.pal8; }
bool P2Pal8(const TextureFacts& f) { return f.pal8 && f.vovezozi2; }
bool P2Rgb8(const TextureFacts& f) { return f.rgb8 && (f.vovezozi || (f.vovezozi2 && f.pal8)); }
bool P2Rgb8Alpha(const TextureFacts& f) { return P2Rgb8(f) && !f.noAlpha; }

constexpr uint32_t kRgb = DDPF_RGB;
constexpr uint32_t kRgbAlpha = DDPF_RGB | DDPF_ALPHAPIXELS;

// Order is part of the interface: 5:5:5 first, 5:6:5 last.
const TextureFormatRow kVovezoziFormats[] = {
    {Always, kRgb, 16, 0x7c00, 0x3e0, 0x1f, 0},
    {TrueColor, kRgb, 32, 0xff0000, 0xff00, 0xff, 0},
    {P2Pal4, kRgb | DDPF_PALETTEINDEXED4, 4, 0, 0, 0, 0},
    {P2Pal8, kRgb | DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0},
    {P2Rgb8, kRgb, 8, 0xe0, 0x1c, 0x3, 0},
    {P2Rgb8Alpha, kRgbAlpha, 8, 0x60, 0x1c, 0x3, 0x80},
    {Alpha, kRgbAlpha, 16, 0x7c00, 0x3e0, 0x1f, 0x8000},
    {Alpha, kRgbAlpha, 16, 0xf00, 0xf0, 0xf, 0xf000},
    {AlphaTrueColor, kRgbAlpha, 32, 0xff0000, 0xff00, 0xff, 0xff000000},
    {Always, kRgb, 16, 0xf800, 0x7e0, 0x1f, 0},
};

const TextureFormatRow kTXFormats[] = {
    {Always, kRgb, 16, 0x7c00, 0x3e0, 0x1f, 0},
    {Always, kRgb | DDPF_PALETTEINDEXED4, 4, 0, 0, 0, 0},
    {MX, kRgb | DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0},
    {TXRgb8, kRgb, 8, 0xe0, 0x1c, 0x3, 0},
    {TXRgb8Alpha, kRgbAlpha, 8, 0x60, 0x1c, 0x3, 0x80},
    {Alpha, kRgbAlpha, 16, 0x7c00, 0x3e0, 0x1f, 0x8000},
    {Alpha, kRgbAlpha, 16, 0xf00, 0xf0, 0xf, 0xf000},
    {AlphaTrueColor, kRgbAlpha, 32, 0xff0000, 0xff00, 0xff, 0xff000000},
    {Always, kRgb, 16, 0xf800, 0x7e0, 0x1f, 0},
};
static_assert(std::size(kVovezoziFormats) <= board::kTextureFormatSlots);

// Every slot becomes an empty texture description, then the offered rows are appended.
template <size_t N> uint32_t BuildTextureFormats(DriverData* dd, const TextureFormatRow (&rows)[N], const TextureFacts& f)
{
    for (DDSURFACEDESC& slot : dd->D3DTextureFormats) {
        slot = {};
        slot.dwSize = sizeof(DDSURFACEDESC);
        slot.dwFlags = DDSD_CAPS | DDSD_PIXELFORMAT;
        slot.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
        slot.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    }
    uint32_t count = 0;
    for (const TextureFormatRow& row : rows) {
        if (!row.offered(f))
            continue;
        DDPIXELFORMAT& pf = dd->D3DTextureFormats[count++].ddpfPixelFormat;
        pf.dwFlags = row.flags;
        pf.dwRGBBitCount = row.bits;
        pf.dwRBitMask = row.red;
        pf.dwGBitMask = row.green;
        pf.dwBBitMask = row.blue;
        pf.dwRGBAlphaBitMask = row.alpha;
    }
    return count;
}

TextureFacts CommonTextureOptions()
{
    TextureFacts f{};
    f.rgb8 = ReadOption(OptEnable8BitRGBTextures) != 0;
    f.trueColor = ReadOption(OptEnableTrueColorTextures) != 0;
    f.noAlpha = ReadOption(OptDisableAlphaTextures) != 0;
    return f;
}

} // namespace

uint32_t BuildTextureFormatsVovezozi(DriverData* dd)
{
    const SharedInfo* si = SharedInfoOf(dd);
    TextureFacts f = CommonTextureOptions();
    f.vovezozi = IsVovezozi1(si);
    f.vovezozi2 = IsVovezozi2(si);
    f.pal8 = ReadOption(OptEnable8BitP2Textures) != 0;
    return BuildTextureFormats(dd, kVovezoziFormats, f);
}

uint32_t BuildTextureFormatsTX(DriverData* dd)
{
    TextureFacts f = CommonTextureOptions();
    f.mx = SharedInfoOf(dd)->DeviceId == 6;
    return BuildTextureFormats(dd, kTXFormats, f);
}

void D3DHALCreateDriver(DriverData* dd, uint32_t* globalData, uint32_t* callbacks, uint32_t* exeBufCallbacks)
{
    // 1. Once per load of the library.
    if (D3DInitialised == 0) {
        std::memset(ContextSlots, 0, sizeof ContextSlots);
        D3DInitialised = 1;
    }
    *globalData = *callbacks = *exeBufCallbacks = 0;

    // 2. Disabled: no HAL, and no memory taken.
    if (ReadOption(OptDisable))
        return;

    // 3-4. The two blocks. A record that already holds them (an earlier process created the
    // driver on this display) keeps them and has them rewritten: clearing the words would lose
    // the blocks, and freeing them would pull them from under the process still using them.
    if (dd->D3DDriverDataBlock == 0 || dd->D3DCallbacksBlock == 0) {
        dd->D3DDriverDataHandle = dd->D3DDriverDataBlock = dd->D3DCallbacksHandle = dd->D3DCallbacksBlock = 0;
        uint32_t dataHandle = 0, callbacksHandle = 0;
        const uint32_t dataBlock = AllocMem(sizeof(D3DHAL_GLOBALDRIVERDATA), &dataHandle);
        if (!dataBlock)
            return;
        const uint32_t callbacksBlock = AllocMem(sizeof(D3DHAL_CALLBACKS), &callbacksHandle);
        if (!callbacksBlock) {
            FreeMem(dataHandle, dataBlock);
            return;
        }
        dd->D3DDriverDataHandle = dataHandle;
        dd->D3DDriverDataBlock = dataBlock;
        dd->D3DCallbacksHandle = callbacksHandle;
        dd->D3DCallbacksBlock = callbacksBlock;
    }

    // 5. Device description and texture formats by chip; the patches go into the static records.
    const SharedInfo* si = SharedInfoOf(dd);
    D3DHAL_GLOBALDRIVERDATA data{};
    data.dwSize = sizeof data;
    bool textures = false;
    if (si->Family == board::kFamilyVovezozi) {
        if (ReadOption(OptVovezoziMip))
            VovezoziCaps.dpcTriCaps.dwTextureFilterCaps |= kD3DMipFilterCaps;
        if (IsVovezozi2(si)) {
            VovezoziCaps.dwDeviceRenderBitDepth |= DDBD_24;
            VovezoziCaps.dwDevCaps |= D3DDEVCAPS_TEXTURENONLOCALVIDMEM;
        }
        data.hwCaps = VovezoziCaps;
        data.dwNumTextureFormats = BuildTextureFormatsVovezozi(dd);
        textures = true;
    } else if (si->DeviceId == 1) {
        data.hwCaps = SXCaps;
    } else if (si->DeviceId == 2 || si->DeviceId == 6) {
        if (si->DeviceId == 6)
            TXCaps.dpcTriCaps.dwTextureFilterCaps |= kD3DMipFilterCaps;
        data.hwCaps = TXCaps;
        data.dwNumTextureFormats = BuildTextureFormatsTX(dd);
        textures = true;
    }
    if (textures)
        data.lpTextureFormats = AddressOf(dd->D3DTextureFormats);

    // 6. The execute-buffer model's entries; the texture entries only where there are textures.
    D3DHAL_CALLBACKS table{};
    table.dwSize = sizeof table;
    // With the diagnostic option the context callbacks also keep the list of live contexts.
    table.ContextCreate = DXGlobals.AdvancedDebug ? kTokenAddDirect3DContext : kTokenCreateDirect3DContext;
    table.ContextDestroy = DXGlobals.AdvancedDebug ? kTokenRemoveDirect3DContext : kTokenDeleteDirect3DContext;
    table.ContextDestroyAll = kTokenDeleteBadProcess;
    table.SceneCapture = kTokenSceneCapture;
    table.RenderState = kTokenRenderState32;
    table.RenderPrimitive = kTokenRenderPrimitive;
    if (textures) {
        table.TextureCreate = kTokenTextureCreate;
        table.TextureDestroy = kTokenTextureDestroy;
        table.TextureSwap = kTokenTextureSwap;
        table.TextureGetSurf = kTokenTextureGetSurf;
    }

    // 7. Into the shared blocks.
    TheBus().Record<D3DHAL_GLOBALDRIVERDATA>(dd->D3DDriverDataBlock) = data;
    TheBus().Record<D3DHAL_CALLBACKS>(dd->D3DCallbacksBlock) = table;
    *globalData = dd->D3DDriverDataBlock;
    *callbacks = dd->D3DCallbacksBlock;
}
