// Memory a program hands to others: the process's 32-bit address table for records whose
// fields hold addresses, the global memory calls, and the global atom table.
//
// A record field that holds an address holds a 32-bit address from the table, never a host
// pointer. The receiver resolves it with the size it needs; a null, unknown, freed or too short
// address is an answer it can give, never undefined behaviour.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace win32 {

enum class AddressFault { None, Null, Unknown, Freed, TooShort };
const char* AddressFaultName(AddressFault fault);

struct ResolvedAddress {
    std::span<BYTE> bytes;
    AddressFault fault = AddressFault::None;
    explicit operator bool() const { return fault == AddressFault::None; }
};

// Gives a block of the current process a 32-bit address (never 0); a block's addresses are
// never handed out again in that process, so a stale one is known as freed.
DWORD RegisterAddressBlock(void* block, size_t size);
// The block goes; false when the address does not start a live block.
bool ReleaseAddressBlock(DWORD address);
// size bytes from address, which may point inside a block.
ResolvedAddress ResolveAddress(DWORD address, size_t size);

using HGLOBAL = DWORD;
using ATOM = WORD;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;

// Every block is movable and zero-filled; the handle is never a host pointer. Blocks of a
// process go when it ends.
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
void* GlobalLock(HGLOBAL memory);
// Nonzero while the block stays locked.
BOOL GlobalUnlock(HGLOBAL memory);
// 0 when freed, the handle when it is not a block.
HGLOBAL GlobalFree(HGLOBAL memory);
DWORD GlobalSize(HGLOBAL memory);
// The next count GlobalAlloc calls fail with ERROR_NOT_ENOUGH_MEMORY.
void FailGlobalAlloc(uint32_t count);

// Names compared ignoring case; each add counts, each delete takes one back. Adds are recorded
// in the root's record.
ATOM GlobalAddAtom(const char* name);
ATOM GlobalFindAtom(const char* name);
ATOM GlobalDeleteAtom(ATOM atom);
UINT GlobalGetAtomName(ATOM atom, char* buffer, int size);

namespace detail {
// The process's blocks, addresses and shared memory go (its end).
void ReleaseProcessMemory(uint32_t process);
// Every table emptied and the failure cleared (test isolation).
void ResetMemory();
} // namespace detail

} // namespace win32
