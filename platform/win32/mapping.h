// Named shared memory: blocks backed by the page file, found by name from any process and
// mapped into each as a view of the same bytes.
//
// A block is zero-filled when created and lives while any process holds a handle to it or a
// view of it; handles and views belong to the process that obtained them and go when it ends.
// Tests can make the next calls of each kind fail.
#pragma once

#include <cstddef>

#include "platform/win32/device.h"

namespace win32 {

inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;

inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

inline constexpr LONG ERROR_MAPPED_ALIGNMENT = 1132;

// Only the page file (INVALID_HANDLE_VALUE) backs a block. An existing name opens that block
// (its size stays) and sets ERROR_ALREADY_EXISTS; a new one sets 0. Names compare exactly.
HANDLE CreateFileMapping(HANDLE file, void* security, DWORD protect, DWORD sizeHigh, DWORD sizeLow, const char* name);
// 0 with ERROR_FILE_NOT_FOUND when no block has the name.
HANDLE OpenFileMapping(DWORD access, BOOL inheritHandle, const char* name);
// The whole block from offset 0 (bytes 0, or up to its size); writable only for a read/write
// block asked for FILE_MAP_WRITE or all access.
void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, DWORD bytes);
BOOL UnmapViewOfFile(const void* view);

enum class MappingCall { Create, Open, MapView, UnmapView, Close };
// The next count calls of that kind fail (ERROR_NOT_ENOUGH_MEMORY, or ERROR_INVALID_HANDLE for
// the releasing calls) and change nothing.
void FailMappingCall(MappingCall call, uint32_t count);

struct MappingCounts {
    size_t blocks = 0;
    size_t handles = 0;
    size_t views = 0;
};
MappingCounts CountMappings();
// Whether a block of that name exists.
bool NamedMappingExists(const char* name);

namespace detail {
void ReleaseProcessMappings(uint32_t process);
void ResetMappings();
} // namespace detail

} // namespace win32
