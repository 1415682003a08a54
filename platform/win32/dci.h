// The DCI manager's direct access to the primary surface: DCIBeginAccess claims a rectangle of
// it, DCIEndAccess gives it back. A surface is named by the bus address of its description.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win32 {

// The description of a DCI surface, as far as it is used here.
struct DciSurfaceInfo {
    uint32_t Size;
    uint32_t Caps;
    uint32_t Compression;
    uint32_t Masks[3];
    uint32_t Width;  // +0x18
    uint32_t Height; // +0x1c
    int32_t Stride;
    uint32_t BitCount;
    uint32_t SurfaceOffset;
};
static_assert(offsetof(DciSurfaceInfo, Width) == 0x18 && offsetof(DciSurfaceInfo, Height) == 0x1c);

inline constexpr int32_t DCI_OK = 0;
inline constexpr int32_t DCI_FAIL_GENERIC = -1;

// DCI_OK, or a negative code when the manager refuses.
int32_t DCIBeginAccess(uint32_t surface, int32_t x, int32_t y, int32_t width, int32_t height);
void DCIEndAccess(uint32_t surface);

// What the manager has been asked, for tests.
struct DciAccess {
    uint32_t surface;
    int32_t x, y, width, height;
};
uint32_t DciAccessDepth();         // begun and not yet ended
DciAccess LastDciAccess();         // the last access begun
void SetDciRefusal(bool refuse);   // true: every DCIBeginAccess fails
void ResetDci();                   // a fresh machine
} // namespace win32
