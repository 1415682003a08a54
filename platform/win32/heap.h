// Heaps shared by every simulated process. On the real system a shared heap lives in the
// shared arena and outlives the process that made it, so heaps here sit in one process-wide
// table until HeapDestroy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/types.h"

namespace win32 {

// A 32-bit opaque handle value, never a host pointer; 0 = no heap.
using HANDLE = uint32_t;

inline constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;
inline constexpr DWORD HEAP_SHARED = 0x04000000;

// maximumSize 0 makes the heap growable; otherwise allocations past it fail, and so does a
// create whose initialSize is already past it.
HANDLE HeapCreate(DWORD options, DWORD initialSize, DWORD maximumSize);
void* HeapAlloc(HANDLE heap, DWORD flags, DWORD bytes);
// 0 for an unknown heap or a pointer that heap did not hand out.
BOOL HeapFree(HANDLE heap, DWORD flags, void* block);
// Releases every block still in the heap.
BOOL HeapDestroy(HANDLE heap);

// Test hooks.
void SetHeapCreateFailure(bool fail);  // true: the next HeapCreate returns 0
size_t HeapLiveAllocations(HANDLE heap);  // 0 for an unknown heap

} // namespace win32
