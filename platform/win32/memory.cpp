/*
 * Backs three independent services with one process-wide Memory record reached through Mem(). Each
 * process has its own address table mapping 32-bit addresses to host blocks; ResolveAddress checks
 * a lookup against it and names why it fails rather than reading stray memory. Global memory
 * handles and the atom table are plain maps keyed by handle and atom. ReleaseProcessMemory removes
 * a process's table and global blocks and then releases its shared-memory handles and views.
 */
#include "platform/win32/memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/win32/ansi.h"
#include "platform/win32/mapping.h"
#include "platform/win32/module.h"
#include "platform/win32/process.h"
#include "platform/win32/scheduler.h"

namespace win32 {

namespace {

// Addresses start where a Win32 program's heap would and leave a gap after each block, so the
// byte after a block never belongs to the next one.
constexpr DWORD kFirstAddress = 0x00520000;
constexpr DWORD kBlockGap = 16;

struct AddressBlock {
    BYTE* host;
    size_t size;
    // Cleared on release; the entry and its address range stay, so a later lookup answers Freed
    // and the addresses are not handed out again.
    bool live;
};

struct AddressTable {
    std::map<DWORD, AddressBlock> blocks; // by start address
    DWORD next = kFirstAddress;
};

struct GlobalBlock {
    uint32_t process;
    std::vector<BYTE> bytes;
    uint32_t locks = 0;
};

struct Memory {
    std::map<uint32_t, AddressTable> tables;
    std::map<HGLOBAL, GlobalBlock> globals;
    // Handles start at 8 and step by 8, so none is 0.
    HGLOBAL nextGlobal = 0x0008;
    uint32_t failAllocs = 0;
    struct Atom {
        std::string name;
        // Adds not yet matched by a delete.
        uint32_t count;
    };
    std::map<ATOM, Atom> atoms;
};

Memory& Mem()
{
    static Memory memory;
    return memory;
}

constexpr ATOM kFirstAtom = 0xC000;

ATOM FindAtom(const char* name)
{
    for (const auto& [atom, entry] : Mem().atoms)
        if (AnsiEqualNoCase(entry.name, name))
            return atom;
    return 0;
}

GlobalBlock* FindGlobal(HGLOBAL memory)
{
    const auto it = Mem().globals.find(memory);
    return it == Mem().globals.end() ? nullptr : &it->second;
}

} // namespace

const char* AddressFaultName(AddressFault fault)
{
    switch (fault) {
    case AddressFault::None: return "none";
    case AddressFault::Null: return "null";
    case AddressFault::Unknown: return "unknown";
    case AddressFault::Freed: return "freed";
    case AddressFault::TooShort: return "too short";
    }
    return "?";
}

DWORD RegisterAddressBlock(void* block, size_t size)
{
    PlatformCall();
    // operator[] creates an empty table on a process's first call.
    AddressTable& table = Mem().tables[CurrentProcessId()];
    const DWORD address = table.next;
    table.blocks[address] = {static_cast<BYTE*>(block), size, true};
    const uint64_t end = uint64_t(address) + size + kBlockGap;
    // Rounds up to 16 past the gap: a 100-byte block at 0x00520000 ends with its gap at
    // 0x00520074, so the next block starts at 0x00520080.
    table.next = DWORD((end + 15) & ~uint64_t(15));
    return address;
}

bool ReleaseAddressBlock(DWORD address)
{
    PlatformCall();
    AddressTable& table = Mem().tables[CurrentProcessId()];
    const auto it = table.blocks.find(address);
    if (it == table.blocks.end() || !it->second.live)
        return false;
    it->second.live = false;
    it->second.host = nullptr;
    return true;
}

ResolvedAddress ResolveAddress(DWORD address, size_t size)
{
    PlatformCall();
    if (address == 0)
        return {{}, AddressFault::Null};
    AddressTable& table = Mem().tables[CurrentProcessId()];
    // upper_bound gives the first block starting after the address; stepping back gives the one
    // starting at or before it.
    auto it = table.blocks.upper_bound(address);
    if (it == table.blocks.begin())
        return {{}, AddressFault::Unknown};
    --it;
    const DWORD offset = address - it->first;
    // Addresses in the gap after a block are Unknown; max(size, 1) still lets a zero-size block
    // claim its own address, where a request of 0 bytes succeeds and any more is TooShort.
    if (offset >= std::max<size_t>(it->second.size, 1))
        return {{}, AddressFault::Unknown};
    // Checked after the range test, so any address inside a released block reports Freed rather
    // than Unknown.
    if (!it->second.live)
        return {{}, AddressFault::Freed};
    // offset is below size here (or both are 0), so the subtraction cannot wrap; a 100-byte block
    // asked for 8 bytes at offset 96 has 4 left and is TooShort.
    if (size > it->second.size - offset)
        return {{}, AddressFault::TooShort};
    return {std::span<BYTE>(it->second.host + offset, size), AddressFault::None};
}

HGLOBAL GlobalAlloc(UINT /*flags*/, DWORD bytes)
{
    PlatformCall();
    Memory& m = Mem();
    if (m.failAllocs) {
        --m.failAllocs;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    const HGLOBAL handle = m.nextGlobal;
    m.nextGlobal += 8;
    // flags are not read; the vector zero-fills, and a request for 0 bytes still gets 1, which
    // GlobalSize then reports.
    m.globals[handle] = {CurrentProcessId(), std::vector<BYTE>(std::max<DWORD>(bytes, 1)), 0};
    return handle;
}

void* GlobalLock(HGLOBAL memory)
{
    PlatformCall();
    GlobalBlock* block = FindGlobal(memory);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ++block->locks;
    // The vector is never resized, so this pointer stays valid until the block is freed or its
    // process ends.
    return block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL memory)
{
    PlatformCall();
    GlobalBlock* block = FindGlobal(memory);
    if (!block || block->locks == 0) {
        // Unlocking a block that is not locked fails with ERROR_SUCCESS; only an unknown handle
        // sets ERROR_INVALID_HANDLE.
        SetLastError(block ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
        return 0;
    }
    // A block locked twice returns 1 on the first unlock and 0 on the second.
    return --block->locks != 0;
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
    PlatformCall();
    // Neither the lock count nor the owning process is consulted.
    if (!Mem().globals.erase(memory)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    return 0;
}

DWORD GlobalSize(HGLOBAL memory)
{
    PlatformCall();
    const GlobalBlock* block = FindGlobal(memory);
    return block ? static_cast<DWORD>(block->bytes.size()) : 0;
}

void FailGlobalAlloc(uint32_t count) { Mem().failAllocs = count; }

ATOM GlobalAddAtom(const char* name)
{
    PlatformCall();
    // Empty names and names over 255 bytes are refused.
    if (!name || !*name || std::strlen(name) > 255) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Memory& m = Mem();
    ATOM atom = FindAtom(name);
    if (atom) {
        ++m.atoms[atom].count;
    } else {
        // Takes the lowest free value from 0xC000: with 0xC000 and 0xC002 in use, a new name gets
        // 0xC001.
        atom = kFirstAtom;
        while (m.atoms.count(atom))
            ++atom;
        m.atoms[atom] = {name, 1};
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", atom);
    // When the name does not convert to UTF-8 its raw bytes are recorded.
    RecordProcessEvent("atom " + std::string(text) + " \"" + AnsiToUtf8(name).value_or(name) + "\"");
    return atom;
}

ATOM GlobalFindAtom(const char* name)
{
    PlatformCall();
    return name ? FindAtom(name) : 0;
}

ATOM GlobalDeleteAtom(ATOM atom)
{
    PlatformCall();
    const auto it = Mem().atoms.find(atom);
    // Returns the atom itself when unknown and 0 once one add is taken back; the name goes with
    // its last add.
    if (it == Mem().atoms.end())
        return atom;
    if (--it->second.count == 0)
        Mem().atoms.erase(it);
    return 0;
}

UINT GlobalGetAtomName(ATOM atom, char* buffer, int size)
{
    PlatformCall();
    const auto it = Mem().atoms.find(atom);
    if (it == Mem().atoms.end() || !buffer || size <= 0)
        return 0;
    // Truncates to size - 1 and always terminates: "Hello" into a 4-byte buffer gives "Hel" and
    // returns 3.
    const size_t copied = std::min(it->second.name.size(), size_t(size - 1));
    std::memcpy(buffer, it->second.name.data(), copied);
    buffer[copied] = '\0';
    return static_cast<UINT>(copied);
}

namespace detail {

void ReleaseProcessMemory(uint32_t process)
{
    Memory& m = Mem();
    m.tables.erase(process);
    std::erase_if(m.globals, [&](const auto& entry) { return entry.second.process == process; });
    ReleaseProcessMappings(process);
}

void ResetMemory()
{
    Mem() = {};
    ResetMappings();
}

} // namespace detail

} // namespace win32
