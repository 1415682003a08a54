// The board's one 32-bit address space. Every party (driver, 16-bit display driver, miniport,
// chip) addresses shared memory, the register window, the frame buffer, the local buffer and
// the DMA buffers through it, with 32-bit addresses, as on the real machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <deque>
#include <vector>

namespace board {

using BusAddr = uint32_t;

// An access the bus cannot serve: outside every region, across a region's end, misaligned for
// the register window, or bulk access to the register window.
class BusError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class RegionKind { SystemMemory, Registers, FrameBuffer, LocalBuffer, DmaBuffers, AgpMemory };

const char* RegionKindName(RegionKind kind);

// Reads and writes inside the register window are decoded by the chip model.
class RegisterDecoder {
public:
    virtual ~RegisterDecoder() = default;
    virtual uint32_t ReadRegister(uint32_t offset) = 0;
    virtual void WriteRegister(uint32_t offset, uint32_t value) = 0;
    // Consecutive writes at offset, offset + 4, ...; the same as writing them one by one.
    virtual void WriteRegisters(uint32_t offset, std::span<const uint32_t> values)
    {
        for (uint32_t v : values) {
            WriteRegister(offset, v);
            offset += 4;
        }
    }
};

struct Region {
    std::string name;
    RegionKind kind;
    BusAddr base;
    uint32_t size;
    std::shared_ptr<std::vector<uint64_t>> storage; // shared by aliases; 8-byte aligned
    uint32_t storageOffset = 0;                      // where this view starts in the storage
    bool alias = false;

    BusAddr Last() const { return base + (size - 1); }
    bool Contains(BusAddr a) const { return a >= base && a - base < size; }
    uint8_t* Bytes() const { return reinterpret_cast<uint8_t*>(storage->data()) + storageOffset; }
};

class Bus {
public:
    Bus() = default;
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Adds a memory region (zero-filled) or the register window. Regions may not overlap.
    const Region& AddRegion(std::string name, RegionKind kind, BusAddr base, uint32_t size);
    // A second view of an existing region's bytes at another address (for example the
    // physical addresses of the DMA buffers, as the chip fetches them).
    const Region& AddAlias(std::string name, const std::string& of, BusAddr base);
    void AttachRegisterDecoder(RegisterDecoder* decoder) { decoder_ = decoder; }

    const Region& FindRegion(BusAddr address) const; // throws BusError
    const Region* RegionAt(BusAddr address) const { return Lookup(address); } // null outside every region
    const Region* RegionByName(const std::string& name) const;
    const std::deque<Region>& Regions() const { return regions_; }

    uint32_t Read32(BusAddr address);
    void Write32(BusAddr address, uint32_t value);
    // Word writes to consecutive addresses of the register window (a FIFO window chunk), checked
    // as a whole before any is written: one register access a word, one lookup for all.
    void WriteRegisterWords(BusAddr address, std::span<const uint32_t> words);
    uint16_t Read16(BusAddr address);
    void Write16(BusAddr address, uint16_t value);
    uint8_t Read8(BusAddr address);
    void Write8(BusAddr address, uint8_t value);

    // Reads and writes that reached the register window (the cost of driver operations).
    uint64_t RegisterAccesses() const { return registerAccesses_; }

    // Checked host view of bus memory for bulk access; never the register window.
    std::span<uint8_t> Span(BusAddr address, uint32_t bytes);
    // The memory from `address` up to `maxBytes` or the end of its region, whichever comes
    // first; empty when `address` is not in a memory region.
    std::span<uint8_t> SpanWithin(BusAddr address, uint64_t maxBytes);

    // A fixed-layout record that lives in bus memory, viewed in place.
    template <typename T> T& Record(BusAddr address)
    {
        static_assert(std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>);
        if (address % alignof(T) != 0)
            throw BusError(Describe("misaligned record", address, sizeof(T)));
        return *reinterpret_cast<T*>(Span(address, sizeof(T)).data());
    }

    // The bus address of a host pointer into bus memory (a record viewed in place); throws
    // BusError for a pointer outside every memory region.
    BusAddr AddressOf(const void* host) const;

    // Busy-wait hook: a processor spinning in a wait loop gives the other parties on the
    // board (chip, interrupt handler) the chance to make progress.
    void Spin(uint32_t iterations);
    void OnSpin(std::function<void(uint32_t)> handler) { spinHandlers_.push_back(std::move(handler)); }

private:
    std::string Describe(const char* what, BusAddr address, uint32_t bytes) const;
    void CheckPlacement(const std::string& name, BusAddr base, uint32_t size) const;
    uint8_t* MemoryAt(BusAddr address, uint32_t bytes, const char* what);
    const Region* Lookup(BusAddr address) const; // null outside every region

    std::deque<Region> regions_; // deque: references to regions stay valid
    mutable const Region* last_ = nullptr;
    RegisterDecoder* decoder_ = nullptr;
    uint64_t registerAccesses_ = 0;
    std::vector<std::function<void(uint32_t)>> spinHandlers_;
};

// The bus of the machine the programs run on: the board that is plugged in. Driver code
// reaches memory and registers through it.
Bus& SystemBus();
bool HasSystemBus();
void SetSystemBus(Bus* bus);

// First-fit allocator over one memory region, for the shared system memory the stand-ins hand
// out (DriverData, SharedInfo, context pages, memory-service blocks).
class SharedMemoryAllocator {
public:
    SharedMemoryAllocator(Bus& bus, BusAddr base, uint32_t size);

    // Zero-filled block aligned to `alignment` (a power of two); 0 when nothing fits.
    BusAddr Allocate(uint32_t bytes, uint32_t alignment = 16);
    // Returns false (and changes nothing) for an address that is not a live block.
    bool Free(BusAddr address);
    uint32_t BytesInUse() const;
    uint32_t LiveBlocks() const { return static_cast<uint32_t>(used_.size()); }

private:
    struct Block {
        BusAddr start;
        uint32_t size;
    };
    Bus& bus_;
    std::vector<Block> free_; // ascending, coalesced
    std::vector<Block> used_;
};

} // namespace board
