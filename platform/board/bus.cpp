/*
 * Serves a 32-bit address space made of named regions. Memory regions own zero-filled storage,
 * aliases share it, and the register window has none and forwards aligned word accesses to the
 * attached decoder. Every access finds its region through Lookup, which tries the last hit first,
 * and MemoryAt checks that the access ends inside that region. SharedMemoryAllocator hands out
 * blocks of one region first-fit from an ascending, coalesced free list.
 */
#include "platform/board/bus.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace board {

const char* RegionKindName(RegionKind kind)
{
    switch (kind) {
    case RegionKind::SystemMemory: return "system memory";
    case RegionKind::Registers: return "register window";
    case RegionKind::FrameBuffer: return "frame buffer";
    case RegionKind::LocalBuffer: return "local buffer";
    case RegionKind::DmaBuffers: return "DMA buffers";
    case RegionKind::AgpMemory: return "AGP memory";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

namespace {
std::string Hex(uint64_t v)
{
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}
} // namespace

std::string Bus::Describe(const char* what, BusAddr address, uint32_t bytes) const
{
    std::string text = std::string("bus: ") + what + " at " + Hex(address) + " (" + std::to_string(bytes) + " bytes)";
    for (const Region& r : regions_)
        if (r.Contains(address))
            return text + " in " + r.name + " (" + RegionKindName(r.kind) + ") [" + Hex(r.base) + ".." + Hex(r.Last()) + "]";
    return text + ", outside every region";
}

void Bus::CheckPlacement(const std::string& name, BusAddr base, uint32_t size) const
{
    // The end is summed in 64 bits so it cannot wrap: base 0xFFFFF000 with size 0x2000 gives
    // 0x100001000 and is rejected. A zero size is refused because Last() would wrap.
    if (size == 0 || uint64_t(base) + size > 0x100000000ull)
        throw BusError("bus: region " + name + " does not fit the address space");
    for (const Region& r : regions_)
        if (base <= r.Last() && r.base <= base + (size - 1))
            throw BusError("bus: region " + name + " overlaps " + r.name);
}

const Region& Bus::AddRegion(std::string name, RegionKind kind, BusAddr base, uint32_t size)
{
    CheckPlacement(name, base, size);
    Region region{std::move(name), kind, base, size, nullptr};
    if (kind != RegionKind::Registers)
        region.storage = std::make_shared<std::vector<uint64_t>>((size_t(size) + 7) / 8);
    regions_.push_back(std::move(region));
    return regions_.back();
}

const Region& Bus::AddAlias(std::string name, const std::string& of, BusAddr base)
{
    const Region* target = RegionByName(of);
    // Only a region with storage can be aliased.
    if (!target || !target->storage)
        throw BusError("bus: alias " + name + " of unknown memory region " + of);
    // The copy keeps the target's storage pointer and offset, so both views address the same
    // bytes.
    Region view = *target;
    CheckPlacement(name, base, view.size);
    view.name = std::move(name);
    view.base = base;
    view.alias = true;
    regions_.push_back(std::move(view));
    return regions_.back();
}

const Region* Bus::RegionByName(const std::string& name) const
{
    for (const Region& r : regions_)
        if (r.name == name)
            return &r;
    return nullptr;
}

const Region* Bus::Lookup(BusAddr address) const
{
    // Accesses come in runs to one region: the last one found is tried first.
    if (last_ && last_->Contains(address))
        return last_;
    for (const Region& r : regions_)
        if (r.Contains(address))
            return last_ = &r;
    return nullptr;
}

const Region& Bus::FindRegion(BusAddr address) const
{
    if (const Region* r = Lookup(address))
        return *r;
    throw BusError(Describe("access", address, 1));
}

uint8_t* Bus::MemoryAt(BusAddr address, uint32_t bytes, const char* what)
{
    const Region* r = Lookup(address);
    // Region size 16 and an access of 4 bytes at offset 14 gives 18, past the end, so it throws
    // rather than crossing into a neighbour.
    if (!r || !r->storage || uint64_t(address - r->base) + bytes > r->size)
        throw BusError(Describe(what, address, bytes));
    return r->Bytes() + (address - r->base);
}

uint32_t Bus::Read32(BusAddr address)
{
    const Region& r = FindRegion(address);
    if (r.kind == RegionKind::Registers) {
        // The offset must leave room for a whole word: with a 0x1000-byte window the last valid
        // offset is 0xFFC.
        if (address % 4 != 0 || address - r.base > r.size - 4 || !decoder_)
            throw BusError(Describe("register read", address, 4));
        ++registerAccesses_;
        return decoder_->ReadRegister(address - r.base);
    }
    uint32_t v;
    std::memcpy(&v, MemoryAt(address, 4, "read"), 4);
    return v;
}

void Bus::Write32(BusAddr address, uint32_t value)
{
    const Region& r = FindRegion(address);
    if (r.kind == RegionKind::Registers) {
        if (address % 4 != 0 || address - r.base > r.size - 4 || !decoder_)
            throw BusError(Describe("register write", address, 4));
        ++registerAccesses_;
        decoder_->WriteRegister(address - r.base, value);
        return;
    }
    std::memcpy(MemoryAt(address, 4, "write"), &value, 4);
}

void Bus::WriteRegisterWords(BusAddr address, std::span<const uint32_t> words)
{
    if (words.empty())
        return;
    const Region& r = FindRegion(address);
    const uint64_t bytes = 4 * uint64_t(words.size());
    // The whole run is checked before the decoder sees any word, so a bad run writes nothing.
    if (r.kind != RegionKind::Registers || address % 4 != 0 || uint64_t(address - r.base) + bytes > r.size || !decoder_)
        throw BusError(Describe("register write", address, uint32_t(bytes)));
    registerAccesses_ += words.size();
    decoder_->WriteRegisters(address - r.base, words);
}

uint16_t Bus::Read16(BusAddr address)
{
    uint16_t v;
    std::memcpy(&v, MemoryAt(address, 2, "16-bit read"), 2);
    return v;
}

void Bus::Write16(BusAddr address, uint16_t value) { std::memcpy(MemoryAt(address, 2, "16-bit write"), &value, 2); }

uint8_t Bus::Read8(BusAddr address) { return *MemoryAt(address, 1, "byte read"); }

void Bus::Write8(BusAddr address, uint8_t value) { *MemoryAt(address, 1, "byte write") = value; }

std::span<uint8_t> Bus::Span(BusAddr address, uint32_t bytes)
{
    // A zero-length span succeeds at any address, even one outside every region.
    if (bytes == 0)
        return {};
    return {MemoryAt(address, bytes, "span"), bytes};
}

std::span<uint8_t> Bus::SpanWithin(BusAddr address, uint64_t maxBytes)
{
    const Region* r = Lookup(address);
    if (!r || !r->storage)
        return {};
    const uint32_t offset = address - r->base;
    // Clamped to the region's end, so a request longer than what is left returns only what
    // remains.
    return {r->Bytes() + offset, size_t(std::min<uint64_t>(maxBytes, r->size - offset))};
}

BusAddr Bus::AddressOf(const void* host) const
{
    auto p = static_cast<const uint8_t*>(host);
    for (const Region& r : regions_) {
        // Aliases are skipped, so a pointer maps back to its original region's address and not to
        // an alias of it.
        if (!r.storage || r.alias)
            continue;
        const uint8_t* base = r.Bytes();
        if (p >= base && p < base + r.size)
            return r.base + uint32_t(p - base);
    }
    throw BusError("bus: host pointer outside bus memory");
}

namespace {
Bus* g_systemBus = nullptr;
}

Bus& SystemBus()
{
    if (!g_systemBus)
        throw BusError("bus: no board is plugged in");
    return *g_systemBus;
}

bool HasSystemBus() { return g_systemBus != nullptr; }

void SetSystemBus(Bus* bus) { g_systemBus = bus; }

void Bus::Spin(uint32_t iterations)
{
    // Handlers run in the order they were added.
    for (auto& handler : spinHandlers_)
        handler(iterations);
}

SharedMemoryAllocator::SharedMemoryAllocator(Bus& bus, BusAddr base, uint32_t size) : bus_(bus)
{
    free_.push_back({base, size});
}

BusAddr SharedMemoryAllocator::Allocate(uint32_t bytes, uint32_t alignment)
{
    // 0 doubles as the failure value; a non-power-of-two alignment such as 12 fails here.
    if (bytes == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0)
        return 0;
    // Sizes round up to 8 bytes, for example 13 to 16.
    bytes = (bytes + 7) & ~7u;
    for (size_t i = 0; i < free_.size(); ++i) {
        Block b = free_[i];
        // With a free block at 0x400008 and alignment 16, the start becomes 0x400010, leaving an
        // 8-byte head.
        uint64_t start = (uint64_t(b.start) + alignment - 1) & ~uint64_t(alignment - 1);
        if (start + bytes > uint64_t(b.start) + b.size)
            continue;
        free_.erase(free_.begin() + long(i));
        uint32_t head = uint32_t(start - b.start);
        uint32_t tail = b.size - head - bytes;
        // Tail is inserted before head at the same index, so head lands first and the list stays
        // ascending.
        if (tail)
            free_.insert(free_.begin() + long(i), Block{uint32_t(start) + bytes, tail});
        if (head)
            free_.insert(free_.begin() + long(i), Block{b.start, head});
        used_.push_back({uint32_t(start), bytes});
        auto span = bus_.Span(uint32_t(start), bytes);
        std::fill(span.begin(), span.end(), uint8_t(0));
        return uint32_t(start);
    }
    return 0;
}

bool SharedMemoryAllocator::Free(BusAddr address)
{
    // Only the exact start of a live block frees it; an interior address returns false.
    auto it = std::find_if(used_.begin(), used_.end(), [&](const Block& b) { return b.start == address; });
    if (it == used_.end())
        return false;
    Block b = *it;
    used_.erase(it);
    // The block is inserted in address order, then merged with the following and preceding free
    // blocks when they touch, keeping the free list coalesced.
    auto pos = std::lower_bound(free_.begin(), free_.end(), b, [](const Block& x, const Block& y) { return x.start < y.start; });
    pos = free_.insert(pos, b);
    if (pos + 1 != free_.end() && pos->start + pos->size == (pos + 1)->start) {
        pos->size += (pos + 1)->size;
        free_.erase(pos + 1);
    }
    if (pos != free_.begin() && (pos - 1)->start + (pos - 1)->size == pos->start) {
        (pos - 1)->size += pos->size;
        free_.erase(pos);
    }
    return true;
}

uint32_t SharedMemoryAllocator::BytesInUse() const
{
    uint32_t total = 0;
    for (const Block& b : used_)
        total += b.size;
    return total;
}

} // namespace board
