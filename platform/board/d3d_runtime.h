// The Direct3D side of the runtime stand-in: devices on a render target with a Z buffer, their
// scenes and their end, and the state records of execute buffers, called through the driver's
// entries as Direct3D calls them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/board/ddraw_runtime.h"

namespace board {

class Direct3DRuntime {
public:
    // Devices of this process (the loader's current process number unless told otherwise).
    explicit Direct3DRuntime(DirectDrawRuntime& ddraw);
    // The process's end: Direct3D has the driver destroy every context the process left.
    ~Direct3DRuntime();
    Direct3DRuntime(const Direct3DRuntime&) = delete;
    Direct3DRuntime& operator=(const Direct3DRuntime&) = delete;

    // ContextCreate on `target` with `zBuffer` (or none); the driver's answer, and its handle.
    // DDERR_UNSUPPORTED when the driver has no context entries.
    HRESULT CreateDevice(DDSurface* target, DDSurface* zBuffer, uint32_t* handle);
    // The same as another process would (its number given).
    HRESULT CreateDeviceFor(uint32_t pid, DDSurface* target, DDSurface* zBuffer, uint32_t* handle);
    HRESULT DestroyDevice(uint32_t handle);
    HRESULT BeginScene(uint32_t handle) { return Scene(handle, D3DHAL_SCENE_CAPTURE_START); }
    HRESULT EndScene(uint32_t handle) { return Scene(handle, D3DHAL_SCENE_CAPTURE_END); }
    // A process went away: ContextDestroyAll with its number.
    HRESULT ProcessEnded(uint32_t pid);

    // An execute buffer of `bytes` bytes (its dwLinearSize): a system-memory execute-buffer
    // surface, allocated in rows of kExecuteRowBytes. Null when memory ran out.
    static constexpr uint32_t kExecuteRowBytes = 256;
    DDSurface* CreateExecuteBuffer(uint32_t bytes);
    // A state instruction: RenderState with `count` D3DSTATE records at `offset` bytes into
    // `exeBuf`, as Direct3D hands the driver each state instruction of a buffer it executes.
    HRESULT RenderState(uint32_t handle, DDSurface* exeBuf, uint32_t offset, uint32_t count);
    // The same with `states` put at the start of the runtime's own execute buffer.
    HRESULT RenderState(uint32_t handle, std::span<const D3DSTATE> states);
    // A drawing instruction: RenderPrimitive with `instruction`'s records at `offset` bytes into
    // `exeBuf` and the D3DTLVERTEX array at `tlOffset` bytes into `tlBuf`, as Direct3D hands the
    // driver each point, line or triangle instruction. `status` (when given) goes in as dwStatus
    // and takes the driver's dwStatus back.
    HRESULT RenderPrimitive(uint32_t handle, D3DINSTRUCTION instruction, DDSurface* exeBuf, uint32_t offset,
                            DDSurface* tlBuf, uint32_t tlOffset, uint32_t* status = nullptr);
    uint32_t ProcessId() const { return pid_; }

    // Texture handles as Direct3D keeps them: one per texture surface and device, created with
    // TextureCreate on first use, destroyed with TextureDestroy when the texture is released.
    HRESULT TextureHandle(uint32_t context, DDSurface* texture, uint32_t* handle);
    HRESULT ReleaseTexture(uint32_t context, DDSurface* texture);
    // TextureSwap: on success the two handles name each other's surfaces.
    HRESULT SwapTextures(uint32_t context, uint32_t handle1, uint32_t handle2);
    // The driver's entries as they are, for handles Direct3D would not hand out.
    HRESULT TextureCreate(uint32_t context, DDSurface* texture, uint32_t* handle);
    HRESULT TextureDestroy(uint32_t context, uint32_t handle);
    HRESULT TextureGetSurf(uint32_t context, uint32_t handle, DDRAWI_DDRAWSURFACE_LCL** surface);

private:
    HRESULT Scene(uint32_t handle, uint32_t flag);

    DirectDrawRuntime& ddraw_;
    uint32_t pid_;
    bool ended_ = false;
    DDSurface* states_ = nullptr; // the runtime's own execute buffer, grown as needed
    struct Texture {
        uint32_t context, handle;
        DDSurface* surface;
    };
    std::vector<Texture> textures_;
};

} // namespace board
