// Device files: CreateFile on "\\.\name", DeviceIoControl and CloseHandle, served by whatever
// device driver stand-in registered the name. Tests can make a device refuse to open or make
// its next calls fail. Other paths are files on drive C: (files.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <strings.h>

#include "platform/win32/types.h"

namespace win32 {

using HANDLE = uint32_t;

constexpr HANDLE INVALID_HANDLE_VALUE = 0xFFFFFFFF;
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD FILE_SHARE_WRITE = 2;
constexpr DWORD OPEN_EXISTING = 3;

class DeviceDriver {
public:
    virtual ~DeviceDriver() = default;
    // One device control request; false when the request fails.
    virtual bool Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) = 0;
};

struct DeviceFaults {
    bool refuseOpen = false;
    uint32_t failCalls = 0; // the next this-many control calls fail
};

namespace detail {
struct DeviceTable {
    struct Caseless {
        bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
    };
    std::map<std::string, DeviceDriver*, Caseless> drivers;
    std::map<std::string, DeviceFaults, Caseless> faults;
    std::map<HANDLE, std::string> open;
    HANDLE next = 0x100;
};
inline DeviceTable& Devices()
{
    static DeviceTable table;
    return table;
}
} // namespace detail

inline void RegisterDevice(const std::string& path, DeviceDriver* driver) { detail::Devices().drivers[path] = driver; }
inline void UnregisterDevice(const std::string& path)
{
    auto& t = detail::Devices();
    t.drivers.erase(path);
    t.faults.erase(path);
}
inline DeviceFaults& FaultsOf(const std::string& path) { return detail::Devices().faults[path]; }
inline size_t OpenDeviceHandles() { return detail::Devices().open.size(); }

namespace detail {
// Files on drive C:, in files.cpp; their handles never collide with device handles.
HANDLE CreateDiskFile(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
BOOL CloseDiskFile(HANDLE handle);
inline bool IsDevicePath(const char* path) { return path && std::string_view(path).starts_with("\\\\.\\"); }
// Process and thread handles, in process.cpp.
bool CloseProcessHandle(HANDLE handle);
// Shared memory handles, in mapping.cpp; nothing when the handle is not one.
std::optional<BOOL> CloseMappingHandle(HANDLE handle);
} // namespace detail

// Opens a device file ("\\.\name"); INVALID_HANDLE_VALUE when no such device exists or it
// refuses to open. Any other path opens or creates a file on drive C:.
inline HANDLE CreateFile(const char* path, DWORD access, DWORD share, void* /*security*/, DWORD disposition,
                         DWORD flags, HANDLE /*templateFile*/)
{
    if (path && !detail::IsDevicePath(path))
        return detail::CreateDiskFile(path, access, share, disposition, flags);
    auto& t = detail::Devices();
    if (!path || disposition != OPEN_EXISTING || !t.drivers.count(path) || t.faults[path].refuseOpen)
        return INVALID_HANDLE_VALUE;
    HANDLE h = t.next++;
    t.open[h] = path;
    return h;
}

inline BOOL DeviceIoControl(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                            void* /*overlapped*/)
{
    auto& t = detail::Devices();
    auto it = t.open.find(handle);
    if (it == t.open.end())
        return 0;
    auto drv = t.drivers.find(it->second);
    if (drv == t.drivers.end())
        return 0;
    DeviceFaults& f = t.faults[it->second];
    if (f.failCalls) {
        --f.failCalls;
        return 0;
    }
    DWORD got = 0;
    bool ok = drv->second->Control(code, in, inSize, out, outSize, &got);
    if (returned)
        *returned = got;
    return ok ? 1 : 0;
}

inline BOOL CloseHandle(HANDLE handle)
{
    if (detail::Devices().open.erase(handle) || detail::CloseProcessHandle(handle))
        return 1;
    if (const std::optional<BOOL> closed = detail::CloseMappingHandle(handle))
        return *closed;
    return detail::CloseDiskFile(handle);
}

} // namespace win32
