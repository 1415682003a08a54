/*
 * Wraps the driver's Direct3D HAL entries as the DirectDraw runtime exposes them. Each call fills
 * a D3DHAL data record with ddrval preset to DDERR_GENERIC and calls the entry through
 * ddraw_.Call. It returns the driver's ddrval only when the driver answers DDHAL_DRIVER_HANDLED,
 * and DDERR_UNSUPPORTED when the entry is 0 or not handled. Texture handles are cached per context
 * and surface in textures_, which DestroyDevice and ProcessEnded prune. The span form of
 * RenderState keeps one execute buffer, states_, made on first use and replaced when too small.
 */
#include "platform/board/d3d_runtime.h"

#include <algorithm>
#include <cstring>

namespace board {

// pid_ is fixed at construction from the loader's current process number, and CreateDevice always
// uses it.
Direct3DRuntime::Direct3DRuntime(DirectDrawRuntime& ddraw) : ddraw_(ddraw), pid_(win32::ProcessNumber()) {}

Direct3DRuntime::~Direct3DRuntime()
{
    // ended_ is set only by ProcessEnded(pid_), so the destroy-all for this process runs once,
    // whether called explicitly or here.
    if (!ended_)
        ProcessEnded(pid_);
    if (states_)
        ddraw_.DestroySurface(states_);
}

HRESULT Direct3DRuntime::CreateDevice(DDSurface* target, DDSurface* zBuffer, uint32_t* handle)
{
    return CreateDeviceFor(pid_, target, zBuffer, handle);
}

HRESULT Direct3DRuntime::CreateDeviceFor(uint32_t pid, DDSurface* target, DDSurface* zBuffer, uint32_t* handle)
{
    *handle = 0;
    const uint32_t entry = ddraw_.D3DCallbacks().ContextCreate;
    // A zero entry means the driver did not fill that callback; the DDERR_UNSUPPORTED answer
    // leaves *handle at 0.
    if (!ddraw_.HasD3DHal() || entry == 0)
        return DDERR_UNSUPPORTED;
    D3DHAL_CONTEXTCREATEDATA data{};
    data.lpDDGbl = &ddraw_.Object();
    data.lpDDS = target ? &target->lcl : nullptr;
    data.lpDDSZ = zBuffer ? &zBuffer->lcl : nullptr;
    data.dwPID = pid;
    // The preset means a driver that reports handled without setting ddrval yields DDERR_GENERIC
    // rather than a stale value.
    data.ddrval = DDERR_GENERIC;
    if (ddraw_.Call(entry, &data) != DDHAL_DRIVER_HANDLED)
        return DDERR_UNSUPPORTED;
    // On any failure *handle stays 0 from the first line.
    if (data.ddrval == DD_OK)
        *handle = data.dwhContext;
    return data.ddrval;
}

HRESULT Direct3DRuntime::DestroyDevice(uint32_t handle)
{
    // The cached handles of the context are dropped before the driver is asked, so they are gone
    // even if the destroy fails.
    std::erase_if(textures_, [&](const Texture& t) { return t.context == handle; });
    D3DHAL_CONTEXTDESTROYDATA data{handle, DDERR_GENERIC};
    const uint32_t entry = ddraw_.D3DCallbacks().ContextDestroy;
    return entry && ddraw_.Call(entry, &data) == DDHAL_DRIVER_HANDLED ? data.ddrval : DDERR_UNSUPPORTED;
}

HRESULT Direct3DRuntime::Scene(uint32_t handle, uint32_t flag)
{
    D3DHAL_SCENECAPTUREDATA data{handle, flag, DDERR_GENERIC};
    const uint32_t entry = ddraw_.D3DCallbacks().SceneCapture;
    return entry && ddraw_.Call(entry, &data) == DDHAL_DRIVER_HANDLED ? data.ddrval : DDERR_UNSUPPORTED;
}

HRESULT Direct3DRuntime::ProcessEnded(uint32_t pid)
{
    // Only this runtime's own process clears the cache and marks the end; another pid leaves
    // textures_ untouched, since entries carry no process number.
    if (pid == pid_) {
        ended_ = true;
        textures_.clear();
    }
    D3DHAL_CONTEXTDESTROYALLDATA data{pid, DDERR_GENERIC};
    const uint32_t entry = ddraw_.D3DCallbacks().ContextDestroyAll;
    return entry && ddraw_.Call(entry, &data) == DDHAL_DRIVER_HANDLED ? data.ddrval : DDERR_UNSUPPORTED;
}

DDSurface* Direct3DRuntime::CreateExecuteBuffer(uint32_t bytes)
{
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_EXECUTEBUFFER;
    desc.dwWidth = kExecuteRowBytes;
    // Rows round up with a minimum of one: 600 bytes give (600 + 255) / 256 = 3 rows, and 0 bytes
    // give 1 row.
    desc.dwHeight = std::max((bytes + kExecuteRowBytes - 1) / kExecuteRowBytes, 1u);
    desc.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 8, 0xE0, 0x1C, 0x03, 0};
    std::vector<DDSurface*> out;
    if (ddraw_.CreateSurface(desc, out) != DD_OK)
        return nullptr;
    // dwLinearSize records the requested size (600 in the example), not the 768 bytes of the rows.
    out.front()->gbl.dwLinearSize = bytes;
    return out.front();
}

HRESULT Direct3DRuntime::RenderState(uint32_t handle, DDSurface* exeBuf, uint32_t offset, uint32_t count)
{
    const uint32_t entry = ddraw_.D3DCallbacks().RenderState;
    if (!entry)
        return DDERR_UNSUPPORTED;
    D3DHAL_RENDERSTATEDATA data{handle, offset, count, exeBuf ? &exeBuf->lcl : nullptr, DDERR_GENERIC};
    return ddraw_.Call(entry, &data) == DDHAL_DRIVER_HANDLED ? data.ddrval : DDERR_UNSUPPORTED;
}

HRESULT Direct3DRuntime::RenderPrimitive(uint32_t handle, D3DINSTRUCTION instruction, DDSurface* exeBuf,
                                         uint32_t offset, DDSurface* tlBuf, uint32_t tlOffset, uint32_t* status)
{
    const uint32_t entry = ddraw_.D3DCallbacks().RenderPrimitive;
    if (!entry)
        return DDERR_UNSUPPORTED;
    D3DHAL_RENDERPRIMITIVEDATA data{};
    data.dwhContext = handle;
    data.dwOffset = offset;
    // dwStatus is in and out: the caller's value goes in, or 0 without a pointer, and is copied
    // back only when the driver handled the call.
    data.dwStatus = status ? *status : 0;
    data.lpExeBuf = exeBuf ? &exeBuf->lcl : nullptr;
    data.dwTLOffset = tlOffset;
    data.lpTLBuf = tlBuf ? &tlBuf->lcl : nullptr;
    data.diInstruction = instruction;
    data.ddrval = DDERR_GENERIC;
    if (ddraw_.Call(entry, &data) != DDHAL_DRIVER_HANDLED)
        return DDERR_UNSUPPORTED;
    if (status)
        *status = data.dwStatus;
    return data.ddrval;
}

HRESULT Direct3DRuntime::RenderState(uint32_t handle, std::span<const D3DSTATE> states)
{
    const uint32_t bytes = uint32_t(states.size_bytes());
    // The buffer is reused while its surface holds at least `bytes`; otherwise it is replaced. If
    // creation fails states_ stays null, and the next call tries again.
    if (!states_ || ddraw_.SurfaceBytes(*states_).size() < bytes) {
        if (states_)
            ddraw_.DestroySurface(states_);
        states_ = CreateExecuteBuffer(bytes);
        if (!states_)
            return DDERR_OUTOFMEMORY;
    }
    // With no states the copy is skipped and RenderState still goes to the driver with a count of
    // 0.
    if (bytes > 0)
        std::memcpy(ddraw_.SurfaceBytes(*states_).data(), states.data(), bytes);
    return RenderState(handle, states_, 0, uint32_t(states.size()));
}

// --- textures ----------------------------------------------------------------------------------

HRESULT Direct3DRuntime::TextureCreate(uint32_t context, DDSurface* texture, uint32_t* handle)
{
    *handle = 0;
    const uint32_t entry = ddraw_.D3DCallbacks().TextureCreate;
    if (!entry)
        return DDERR_UNSUPPORTED;
    D3DHAL_TEXTURECREATEDATA data{context, texture ? &texture->lcl : nullptr, 0, DDERR_GENERIC};
    if (ddraw_.Call(entry, &data) != DDHAL_DRIVER_HANDLED)
        return DDERR_UNSUPPORTED;
    if (data.ddrval == DD_OK)
        *handle = data.dwHandle;
    return data.ddrval;
}

HRESULT Direct3DRuntime::TextureDestroy(uint32_t context, uint32_t handle)
{
    const uint32_t entry = ddraw_.D3DCallbacks().TextureDestroy;
    D3DHAL_TEXTUREDESTROYDATA data{context, handle, DDERR_GENERIC};
    return entry && ddraw_.Call(entry, &data) == DDHAL_DRIVER_HANDLED ? data.ddrval : DDERR_UNSUPPORTED;
}

HRESULT Direct3DRuntime::TextureGetSurf(uint32_t context, uint32_t handle, DDRAWI_DDRAWSURFACE_LCL** surface)
{
    *surface = nullptr;
    const uint32_t entry = ddraw_.D3DCallbacks().TextureGetSurf;
    D3DHAL_TEXTUREGETSURFDATA data{context, nullptr, handle, DDERR_GENERIC};
    if (!entry || ddraw_.Call(entry, &data) != DDHAL_DRIVER_HANDLED)
        return DDERR_UNSUPPORTED;
    if (data.ddrval == DD_OK)
        *surface = data.lpDDS;
    return data.ddrval;
}

HRESULT Direct3DRuntime::TextureHandle(uint32_t context, DDSurface* texture, uint32_t* handle)
{
    // A cached pair answers without calling the driver.
    for (const Texture& t : textures_)
        if (t.context == context && t.surface == texture) {
            *handle = t.handle;
            return DD_OK;
        }
    const HRESULT r = TextureCreate(context, texture, handle);
    // Only a successful create is cached, so a failed one is retried on the next use.
    if (r == DD_OK)
        textures_.push_back({context, *handle, texture});
    return r;
}

HRESULT Direct3DRuntime::ReleaseTexture(uint32_t context, DDSurface* texture)
{
    auto it = std::find_if(textures_.begin(), textures_.end(),
                           [&](const Texture& t) { return t.context == context && t.surface == texture; });
    // A surface that never got a handle through TextureHandle is refused without calling the
    // driver.
    if (it == textures_.end())
        return DDERR_INVALIDPARAMS;
    const HRESULT r = TextureDestroy(context, it->handle);
    // If the driver refuses the destroy, the entry stays cached with its handle.
    if (r == DD_OK)
        textures_.erase(it);
    return r;
}

HRESULT Direct3DRuntime::SwapTextures(uint32_t context, uint32_t handle1, uint32_t handle2)
{
    const uint32_t entry = ddraw_.D3DCallbacks().TextureSwap;
    D3DHAL_TEXTURESWAPDATA data{context, handle1, handle2, DDERR_GENERIC};
    if (!entry || ddraw_.Call(entry, &data) != DDHAL_DRIVER_HANDLED)
        return DDERR_UNSUPPORTED;
    if (data.ddrval != DD_OK)
        return data.ddrval;
    Texture* a = nullptr;
    Texture* b = nullptr;
    // When both handles are cached, their surfaces are exchanged; if either is missing the cache
    // is left as it was and DD_OK is still returned.
    for (Texture& t : textures_)
        if (t.context == context) {
            a = t.handle == handle1 ? &t : a;
            b = t.handle == handle2 ? &t : b;
        }
    if (a && b)
        std::swap(a->surface, b->surface);
    return DD_OK;
}

} // namespace board
