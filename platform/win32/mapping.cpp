/*
 * Keeps every page-file block, handle and view in one process-wide table reached through Maps().
 * Each handle and each view adds one to its block's reference count, and Drop takes one back, so a
 * block is erased only when its last handle is closed and its last view unmapped, in whichever
 * processes held them. A handle is honoured only in the process that got it, and a view is found
 * again by the host pointer it returned. A countdown per call kind lets tests fail the next calls
 * before they change anything.
 */
#include "platform/win32/mapping.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/memory.h"
#include "platform/win32/module.h"
#include "platform/win32/scheduler.h"

namespace win32 {

namespace {

// Every mapping handle carries these high bits, which is how CloseMappingHandle tells it from
// other handles; the counter fills only the low 24 bits, so the first handle is 0x7D000001.
constexpr HANDLE kMappingHandles = 0x7D000000;
constexpr HANDLE kHandleMask = 0x00FFFFFF;

struct Block {
    std::string name; // empty: unnamed
    std::unique_ptr<BYTE[]> bytes;
    DWORD size;
    bool writable;
    // Counts handles and views together; when it reaches zero, Drop erases the block.
    uint32_t references = 0; // handles and views
};

struct Handle {
    uint32_t process;
    uint32_t block;
};

struct View {
    uint32_t process;
    uint32_t block;
};

struct Mappings {
    std::map<uint32_t, Block> blocks;
    std::map<HANDLE, Handle> handles;
    std::vector<View> views;
    uint32_t nextBlock = 1;
    HANDLE nextHandle = 1;
    // Indexed by MappingCall; each entry is how many more calls of that kind fail.
    std::array<uint32_t, 5> failures{};
};

Mappings& Maps()
{
    static Mappings mappings;
    return mappings;
}

bool Failing(MappingCall call)
{
    // After FailMappingCall(MappingCall::Open, 2), the next two OpenFileMapping calls fail and the
    // third goes through.
    uint32_t& left = Maps().failures[size_t(call)];
    if (!left)
        return false;
    --left;
    return true;
}

// One reference fewer; the block goes with its last.
void Drop(uint32_t block)
{
    Mappings& m = Maps();
    const auto it = m.blocks.find(block);
    if (it != m.blocks.end() && --it->second.references == 0)
        m.blocks.erase(it);
}

HANDLE NewHandle(uint32_t block)
{
    Mappings& m = Maps();
    const HANDLE handle = kMappingHandles | (m.nextHandle++ & kHandleMask);
    m.handles[handle] = {CurrentProcessId(), block};
    ++m.blocks[block].references;
    return handle;
}

uint32_t FindNamed(const char* name)
{
    // Unnamed blocks hold an empty name and are skipped, so they are never found by name; the
    // lowest block id with the name wins.
    for (const auto& [id, block] : Maps().blocks)
        if (!block.name.empty() && block.name == name)
            return id;
    return 0;
}

const Handle* OwnHandle(HANDLE handle)
{
    const auto it = Maps().handles.find(handle);
    // A handle that another process obtained counts as unknown here, though it is in the table.
    return it != Maps().handles.end() && it->second.process == CurrentProcessId() ? &it->second : nullptr;
}

} // namespace

// Checks run in order: backing file, then size and protection, then the injected failure, so a
// failure is only used up by an otherwise valid call. When the name exists, this call's size and
// protection are ignored and the handle gets the existing block's.
HANDLE CreateFileMapping(HANDLE file, void* /*security*/, DWORD protect, DWORD sizeHigh, DWORD sizeLow, const char* name)
{
    PlatformCall();
    if (file != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (sizeHigh != 0 || sizeLow == 0 || (protect != PAGE_READONLY && protect != PAGE_READWRITE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (Failing(MappingCall::Create)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    Mappings& m = Maps();
    if (name && *name) {
        if (const uint32_t existing = FindNamed(name)) {
            const HANDLE handle = NewHandle(existing);
            SetLastError(ERROR_ALREADY_EXISTS);
            return handle;
        }
    }
    const uint32_t id = m.nextBlock++;
    // The array is value-initialised, so a new block starts zero-filled; references starts at 0
    // and NewHandle makes it 1.
    m.blocks[id] = {name ? name : "", std::make_unique<BYTE[]>(sizeLow), sizeLow, protect == PAGE_READWRITE, 0};
    const HANDLE handle = NewHandle(id);
    SetLastError(0);
    return handle;
}

HANDLE OpenFileMapping(DWORD /*access*/, BOOL /*inheritHandle*/, const char* name)
{
    PlatformCall();
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (Failing(MappingCall::Open)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    const uint32_t block = FindNamed(name);
    if (!block) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // Success leaves the last error as it was.
    return NewHandle(block);
}

void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, DWORD bytes)
{
    PlatformCall();
    const Handle* handle = OwnHandle(mapping);
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    Mappings& m = Maps();
    // at() finds the block, because the handle's reference keeps it in the table.
    Block& block = m.blocks.at(handle->block);
    if (offsetHigh != 0 || offsetLow != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    // A count of 0, or any count up to the block's size, passes, and the view is always the whole
    // block.
    if (bytes > block.size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if ((access & FILE_MAP_WRITE) && !block.writable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (Failing(MappingCall::MapView)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The view holds its own reference, so closing the mapping handle afterwards leaves the block
    // and this pointer alive until UnmapViewOfFile.
    m.views.push_back({CurrentProcessId(), handle->block});
    ++block.references;
    // Every view of a block, in every process, gets this same pointer.
    return block.bytes.get();
}

BOOL UnmapViewOfFile(const void* view)
{
    PlatformCall();
    Mappings& m = Maps();
    // Takes the first view of this process on the block at that pointer; with two views of one
    // block, each call removes one view and one reference.
    const auto it = std::find_if(m.views.begin(), m.views.end(), [&](const View& v) {
        return v.process == CurrentProcessId() && m.blocks.at(v.block).bytes.get() == view;
    });
    // Short-circuit: an injected failure is only used up when the pointer names a view of this
    // process.
    if (it == m.views.end() || Failing(MappingCall::UnmapView)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const uint32_t block = it->block;
    m.views.erase(it);
    Drop(block);
    return 1;
}

void FailMappingCall(MappingCall call, uint32_t count) { Maps().failures[size_t(call)] = count; }

MappingCounts CountMappings()
{
    const Mappings& m = Maps();
    return {m.blocks.size(), m.handles.size(), m.views.size()};
}

bool NamedMappingExists(const char* name) { return name && *name && FindNamed(name) != 0; }

namespace detail {

std::optional<BOOL> CloseMappingHandle(HANDLE handle)
{
    // nullopt means the handle lacks the mapping bits and this module does not answer for it; such
    // handles count no platform call.
    if ((handle & ~kHandleMask) != kMappingHandles)
        return std::nullopt;
    PlatformCall();
    if (!OwnHandle(handle) || Failing(MappingCall::Close)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return BOOL{0};
    }
    Mappings& m = Maps();
    const uint32_t block = m.handles[handle].block;
    m.handles.erase(handle);
    Drop(block);
    return BOOL{1};
}

void ReleaseProcessMappings(uint32_t process)
{
    Mappings& m = Maps();
    std::vector<uint32_t> dropped;
    // Blocks are collected first and dropped only after the process's handles and views are gone,
    // one Drop each, so a block the process held twice loses both references while another
    // process's hold keeps it alive.
    for (auto it = m.handles.begin(); it != m.handles.end();) {
        if (it->second.process == process) {
            dropped.push_back(it->second.block);
            it = m.handles.erase(it);
        } else {
            ++it;
        }
    }
    for (const View& view : m.views)
        if (view.process == process)
            dropped.push_back(view.block);
    std::erase_if(m.views, [&](const View& view) { return view.process == process; });
    for (const uint32_t block : dropped)
        Drop(block);
}

// Replacing the whole table also clears pending failures and restarts block and handle numbering
// at 1.
void ResetMappings() { Maps() = {}; }

} // namespace detail

} // namespace win32
