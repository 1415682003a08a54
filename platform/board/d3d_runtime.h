// The Direct3D side of the runtime stand-in: devices on a render target with a Z buffer, their
// scenes and their end, called through the driver's context entries as Direct3D calls them.
#pragma once

#include <cstdint>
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
    uint32_t ProcessId() const { return pid_; }

private:
    HRESULT Scene(uint32_t handle, uint32_t flag);

    DirectDrawRuntime& ddraw_;
    uint32_t pid_;
    bool ended_ = false;
};

} // namespace board
