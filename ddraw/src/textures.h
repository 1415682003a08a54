// Texture management: the record of each texture handle in its context's hash, the four texture
// entry points of the Direct3D HAL, and the programming of the texture unit from a record when
// the current texture changes.
#pragma once

#include <cstdint>
#include <span>

#include "ddraw/src/d3dcontext.h"

uint32_t GetNewTextureHandle(RenderContext* ctx);
// The record of `handle` in the context's hash (whoever created it), or null.
TextureRecord* TextureHandleToPtr(uint32_t handle, RenderContext* ctx);

// Direct3D HAL entry points.
uint32_t TextureCreate(D3DHAL_TEXTURECREATEDATA* data);
uint32_t TextureDestroy(D3DHAL_TEXTUREDESTROYDATA* data);
uint32_t TextureSwap(D3DHAL_TEXTURESWAPDATA* data);
uint32_t TextureGetSurf(D3DHAL_TEXTUREGETSURFDATA* data);

// The texture step of the deferred state handler (dirty bit 0x8), by family: VOVEZOZI and
// VOVEZOZI 2, RUZIZ 500TX, RUZIZ MX. A handle that no longer names a usable texture is dropped
// and the texture unit turned off.
void ChangeTextureVovezozi(RenderContext* ctx);
void ChangeTextureTX(RenderContext* ctx);
void ChangeTextureMX(RenderContext* ctx);

// --- colour keys --------------------------------------------------------------------------------

// One bit field of a key value moved into the chip's 8:8:8:8 order (red in bits 0-7).
struct KeyField {
    uint8_t from, width, to;
};
enum class KeyAlphaMask : uint8_t { Any, With, Without };
// How a surface format's key values become the chip's bounds: the first row whose pixel size,
// red mask (0: any) and alpha mask hold. A palettised row takes the palette entry of the index.
struct KeyExpansionRow {
    const char* name;
    uint32_t pixelSize; // SurfacePixelSize
    uint32_t texelFormat; // 14 or 15 for the palettised rows, else kAnyTexelFormat
    uint32_t redMask;
    KeyAlphaMask alpha;
    uint32_t indexMask; // palettised: the bits of the index
    KeyField fields[4];
    bool hasAlpha; // the format's alpha goes into bits 24-31; otherwise the high bound is opaque
};
constexpr uint32_t kAnyTexelFormat = ~0u;
extern const std::span<const KeyExpansionRow> kKeyExpansion;

struct KeyBounds {
    uint32_t low, high;
};
// The source colour key of `surface` (format `format`) as the chip's low and high bounds, before
// the widening to 5- and 6-bit components.
KeyBounds ExpandColourKey(const SurfaceData& format, const DDRAWI_DDRAWSURFACE_LCL* surface);
