// The DirectDraw runtime stand-in: what DirectDraw does around the HAL driver. It loads the
// driver the display driver names, calls DriverInit, keeps the HAL tables, creates and destroys
// surfaces (allocating video memory itself when the driver asks it to), and calls the flip, lock
// and status callbacks as DirectDraw does, retrying while the driver answers "still drawing"
// and the caller asked to wait.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/board/board.h"
#include "platform/ddk/d3dhal.h"
#include "platform/ddk/ddrawi.h"
#include "platform/win32/module.h"
#include "platform/win32/win16lock.h"

namespace board {

// Where a surface's memory came from.
enum class SurfaceMemory { None, Primary, Driver, FrameBufferRect, FrameBufferLinear, LocalBuffer, Agp, System };

struct DDSurface {
    DDRAWI_DDRAWSURFACE_GBL gbl{};
    DDRAWI_DDRAWSURFACE_LCL lcl{};
    SurfaceMemory memory = SurfaceMemory::None;
    DDSurface* next = nullptr; // the next buffer of a flip chain (the last points back to the front)
    DDSurface* mipNext = nullptr; // the next smaller level of a mip chain
    ATTACHLIST attached{};        // lcl.lpAttachList's link to mipNext
};

// Device (GART) address the runtime gives the AGP heap; the driver writes it to AgpHeapBase.
constexpr uint32_t kAgpDeviceBase = MemoryMap::kAgpDevice;

class DirectDrawRuntime {
public:
    // Attempts a waiting call makes before it gives up with the driver's last answer. Each
    // retry lets one millisecond pass on a virtual clock.
    static constexpr uint32_t kWaitRetries = 1000;

    explicit DirectDrawRuntime(Board& board);
    ~DirectDrawRuntime();
    DirectDrawRuntime(const DirectDrawRuntime&) = delete;
    DirectDrawRuntime& operator=(const DirectDrawRuntime&) = delete;

    // Loads the driver ("ARVN32.DLL", which must be registered with the loader) and runs
    // DriverInit. DD_OK, or DDERR_GENERIC when the driver cannot be loaded or refuses.
    HRESULT Open(const char* driverFile = "ARVN32.DLL");
    bool HasHal() const { return driverData_ != 0; }

    // Creates a surface, or a flip chain (primary plus desc.dwBackBufferCount back buffers)
    // when desc.ddsCaps has DDSCAPS_PRIMARYSURFACE and DDSCAPS_FLIP, or a mip chain when it has
    // DDSCAPS_MIPMAP and DDSCAPS_COMPLEX (each level half the size of the one before, attached
    // to it; desc.dwMipMapCount levels with DDSD_MIPMAPCOUNT, else down to 1x1). `out` receives
    // the surfaces, the front (or top level) first.
    HRESULT CreateSurface(const DDSURFACEDESC& desc, std::vector<DDSurface*>& out);
    // Destroys a surface (and the rest of its flip or mip chain).
    HRESULT DestroySurface(DDSurface* surface);
    // The source colour key for blits (and textures), or none with a null key.
    void SetColorKey(DDSurface* surface, const DDCOLORKEY* key);
    // Marks a surface lost (its memory given away, as after a mode change) or restored.
    void SetLost(DDSurface* surface, bool lost);

    HRESULT Flip(DDSurface* front, uint32_t flags = DDFLIP_WAIT);
    HRESULT Lock(DDSurface* surface, const RECTL* rect, uint32_t flags, uint32_t* address);
    HRESULT WaitForVerticalBlank(uint32_t flags, uint32_t* inBlank = nullptr);
    HRESULT GetScanLine(uint32_t* line);
    HRESULT GetBltStatus(DDSurface* surface, uint32_t flags);
    HRESULT GetFlipStatus(DDSurface* surface, uint32_t flags);
    HRESULT GetAvailableMemory(uint32_t caps, uint32_t* total, uint32_t* free);
    // A blit as DirectDraw issues it: null rectangles mean whole surfaces; the destination is
    // clipped to its surface (and, unscaled, the source with it); a source outside its surface
    // is refused, and so is what the driver's caps do not offer (with DirectDraw's error). With
    // DDBLT_WAIT, "still drawing" answers are retried. A request the driver leaves to DirectDraw
    // answers DDERR_UNSUPPORTED (this stand-in emulates nothing) unless the driver set another
    // result.
    HRESULT Blt(DDSurface* dest, const RECTL* rDest, DDSurface* source, const RECTL* rSrc, uint32_t flags,
                const DDBLTFX* fx = nullptr);
    uint32_t BltsIssued() const { return bltsIssued_; }
    uint32_t BltsHandled() const { return bltsHandled_; }
    // The display driver changed the mode: DirectDraw's picture of the display follows.
    void ModeChanged();

    // Direct3D, as its runtime reads the driver's three results at start-up: the global driver
    // data, the callback table and the texture formats behind lpTextureFormats. A device is
    // offered only when the driver provides ContextCreate and RenderPrimitive.
    bool HasD3DHal() const { return d3dData_.dwSize != 0; }
    bool OffersD3DDevice() const { return HasD3DHal() && d3dCallbacks_.ContextCreate != 0 && d3dCallbacks_.RenderPrimitive != 0; }
    const D3DHAL_GLOBALDRIVERDATA& D3DDriverData() const { return d3dData_; }
    const D3DHAL_CALLBACKS& D3DCallbacks() const { return d3dCallbacks_; }
    uint32_t D3DExeBufCallbacks() const { return d3dExeBuf_; }
    const std::vector<DDSURFACEDESC>& TextureFormats() const { return textureFormats_; }

    DDRAWI_DIRECTDRAW_GBL& Object() { return object_; }
    uint32_t DriverDataAddress() const { return driverData_; }
    const DDHAL_DDCALLBACKS& Callbacks() const { return ddCallbacks_; }
    const DDHAL_DDSURFACECALLBACKS& SurfaceCallbacks() const { return surfaceCallbacks_; }
    const DDHAL_DDMISCELLANEOUSCALLBACKS& MiscCallbacks() const { return miscCallbacks_; }
    uint32_t Retries() const { return retries_; }
    // Host view of a locked surface's bytes (lPitch x height from its address).
    std::span<uint8_t> SurfaceBytes(const DDSurface& surface);

    // Calls a HAL entry the way DirectDraw does: resolve the token, call with the record, the
    // Win16 lock held throughout.
    template <typename Data> uint32_t Call(uint32_t token, Data* data)
    {
        auto fn = reinterpret_cast<uint32_t (*)(Data*)>(win32::ResolveEntryToken(token));
        if (!fn)
            return DDHAL_DRIVER_NOTHANDLED;
        win32::Win16LockHold hold;
        return fn(data);
    }

private:
    struct Block {
        uint32_t start, bytes;
    };
    struct Rect {
        uint32_t x, y, w, h; // bytes and lines from the heap's start, at the screen pitch
    };
    class LinearHeap {
    public:
        void Reset(uint32_t start, uint32_t bytes);
        uint32_t Allocate(uint32_t bytes, uint32_t alignment);
        bool Free(uint32_t address);

    private:
        uint32_t start_ = 0, end_ = 0;
        std::vector<Block> used_;
    };

    DDSurface* NewSurface(const DDSURFACEDESC& desc, uint32_t caps);
    bool Allocate(DDSurface& s);
    void Release(DDSurface& s);
    uint32_t ScreenPitch() const;
    uint32_t AllocateRect(uint32_t widthBytes, uint32_t lines, uint32_t alignment);
    void SimulatedWait();
    HRESULT Refused(const DDSurface* dest, const DDSurface* source, uint32_t flags, const DDBLTFX* fx, bool unscaled) const;
    // Calls `attempt` again while it answers "still drawing" and the caller asked to wait.
    template <typename Attempt> void RetryWhileDrawing(bool wait, Attempt attempt)
    {
        for (uint32_t tries = 0; attempt() == DDERR_WASSTILLDRAWING && wait && tries < kWaitRetries; ++tries)
            SimulatedWait();
    }
    void ResetHeaps();
    void ReadDirect3D(const DriverData& dd);

    Board& board_;
    win32::HMODULE module_ = 0;
    uint32_t driverData_ = 0;
    DDRAWI_DIRECTDRAW_GBL object_{};
    DDHAL_DDCALLBACKS ddCallbacks_{};
    DDHAL_DDSURFACECALLBACKS surfaceCallbacks_{};
    DDHAL_DDMISCELLANEOUSCALLBACKS miscCallbacks_{};
    D3DHAL_GLOBALDRIVERDATA d3dData_{};
    D3DHAL_CALLBACKS d3dCallbacks_{};
    uint32_t d3dExeBuf_ = 0;
    std::vector<DDSURFACEDESC> textureFormats_;
    std::vector<std::unique_ptr<DDSurface>> surfaces_;
    std::vector<Rect> rects_;
    LinearHeap localBuffer_, agp_;
    uint32_t retries_ = 0;
    uint32_t flipAlignment_ = 8;
    uint32_t bltsIssued_ = 0, bltsHandled_ = 0;
};

} // namespace board
