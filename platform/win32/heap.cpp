/*
 * Keeps every heap in one process-wide table behind a single mutex, each heap mapping the
 * addresses it handed out to the storage that backs them. HeapCreate takes handles from a counter
 * that only grows. HeapAlloc and HeapFree keep a running byte count that HeapAlloc checks against
 * the heap's maximum. HeapDestroy drops a heap together with all its blocks. SetHeapCreateFailure
 * arms a one-shot failure of the next create, and HeapLiveAllocations counts a heap's blocks.
 */
#include "platform/win32/heap.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace win32 {

namespace {

// Handles look like addresses and are never reused, so a stale handle stays invalid.
constexpr HANDLE kFirstHandle = 0x00510000;
constexpr HANDLE kHandleStep = 0x00010000;

struct Block {
    std::unique_ptr<std::byte[]> storage;
    DWORD bytes;
};

struct Heap {
    DWORD maximumSize;
    // Sum of the requested sizes of live blocks, held in 64 bits so adding a request near the
    // DWORD limit cannot wrap.
    uint64_t bytesInUse = 0;
    // Keyed by the address given to the caller; the unique_ptr owns the bytes, so erasing an entry
    // frees them.
    std::unordered_map<const void*, Block> blocks;
};

struct HeapTable {
    std::mutex lock;
    std::map<HANDLE, Heap> heaps;
    HANDLE nextHandle = kFirstHandle;
    bool failNextCreate = false;
};

HeapTable& Table()
{
    static HeapTable table;
    return table;
}

} // namespace

HANDLE HeapCreate([[maybe_unused]] DWORD options, DWORD initialSize, DWORD maximumSize)
{
    HeapTable& table = Table();
    std::lock_guard guard(table.lock);
    // The failure is one-shot: it is cleared as it fires.
    if (table.failNextCreate) {
        table.failNextCreate = false;
        return 0;
    }
    // initialSize is only checked against the maximum, never reserved.
    if (maximumSize != 0 && initialSize > maximumSize)
        return 0;
    const HANDLE handle = table.nextHandle;
    table.nextHandle += kHandleStep;
    table.heaps.emplace(handle, Heap{maximumSize, 0, {}});
    return handle;
}

void* HeapAlloc(HANDLE heap, DWORD flags, DWORD bytes)
{
    HeapTable& table = Table();
    std::lock_guard guard(table.lock);
    auto found = table.heaps.find(heap);
    if (found == table.heaps.end())
        return nullptr;
    Heap& h = found->second;
    // With a maximum of 100 and 60 in use, a 50-byte request fails (110 > 100) while a 40-byte one
    // fits.
    if (h.maximumSize != 0 && h.bytesInUse + bytes > h.maximumSize)
        return nullptr;
    // A zero-byte request still gets a distinct block, as on the real heap.
    auto storage = std::make_unique_for_overwrite<std::byte[]>(bytes == 0 ? 1 : bytes);
    if ((flags & HEAP_ZERO_MEMORY) != 0)
        std::memset(storage.get(), 0, bytes);
    void* block = storage.get();
    h.blocks.emplace(block, Block{std::move(storage), bytes});
    h.bytesInUse += bytes;
    return block;
}

BOOL HeapFree(HANDLE heap, [[maybe_unused]] DWORD flags, void* block)
{
    HeapTable& table = Table();
    std::lock_guard guard(table.lock);
    auto found = table.heaps.find(heap);
    if (found == table.heaps.end())
        return 0;
    Heap& h = found->second;
    auto entry = h.blocks.find(block);
    // A block freed twice is gone from the map by then, so the second free returns 0.
    if (entry == h.blocks.end())
        return 0;
    h.bytesInUse -= entry->second.bytes;
    h.blocks.erase(entry);
    return 1;
}

BOOL HeapDestroy(HANDLE heap)
{
    HeapTable& table = Table();
    std::lock_guard guard(table.lock);
    // Erasing the heap frees every block through its unique_ptr; the handle is never given out
    // again.
    return table.heaps.erase(heap) != 0 ? 1 : 0;
}

void SetHeapCreateFailure(bool fail)
{
    HeapTable& table = Table();
    std::lock_guard guard(table.lock);
    table.failNextCreate = fail;
}

size_t HeapLiveAllocations(HANDLE heap)
{
    HeapTable& table = Table();
    std::lock_guard guard(table.lock);
    auto found = table.heaps.find(heap);
    return found == table.heaps.end() ? 0 : found->second.blocks.size();
}

} // namespace win32
