// The miniport stand-in: the device "\\.\vadiravi" (control codes 2, 3 and 4), the SharedInfo
// record it fills, the first hardware-context page with its register-list templates and
// DirectDraw's context 5, and the interrupt handler that consumes the DMA queue.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "platform/board/bus.h"
#include "platform/board/records.h"
#include "platform/win32/device.h"

namespace board {

class Chip;
struct BoardProfile;

constexpr const char* kMiniportDevice = "\\\\.\\vadiravi";

enum MiniportCode : uint32_t {
    kCodeAddContextPage = 2,
    kCodeMemoryService = 3,
    kCodeDriverDataAddress = 4,
};

enum MemoryServiceOp : uint32_t { kMemoryAllocate = 1, kMemoryFree = 2 };

// Register-list templates the miniport places in the first context page, by slot.
enum ContextTemplate : uint16_t {
    kTemplateDirectDraw = 0,
    kTemplateDisplay = 1, // the 16-bit display driver's own drawing state
    kTemplateOpenGL = 2,
    kTemplateDirect3D = 3,
};
constexpr uint32_t kTemplateCount = 4;

// The registers each template lists, as core-register tags.
std::span<const uint16_t> TemplateTags(ContextTemplate which);

class Miniport final : public win32::DeviceDriver {
public:
    Miniport(const BoardProfile& profile, Bus& bus, Chip& chip, SharedMemoryAllocator& shared);

    // Fills SharedInfo, the DMA pool and the first context page. `dma` gives the buffers'
    // linear and physical bases.
    void Boot(BusAddr registerBase, BusAddr dmaLinear, BusAddr dmaPhysical);

    bool Control(win32::DWORD code, const void* in, win32::DWORD inSize, void* out, win32::DWORD outSize,
                 win32::DWORD* returned) override;

    // The 16-bit display driver tells the miniport which record its context value names.
    void RegisterDriverData(uint32_t contextValue, BusAddr driverData) { driverData_[contextValue] = driverData; }

    BusAddr SharedInfoAddress() const { return sharedInfo_; }
    SharedInfo& Info() { return bus_.Record<SharedInfo>(sharedInfo_); }

    // Fault injection: how many more context pages and memory-service blocks may be handed out.
    void LimitContextPages(uint32_t more) { pagesLeft_ = more; }
    void LimitMemoryBlocks(uint32_t more) { blocksLeft_ = more; }
    uint32_t LiveMemoryBlocks() const { return uint32_t(blocks_.size()); }
    uint32_t ContextPages() const;

    // Interrupt handler (DMA done, vertical retrace) and the DmaKick that starts the queue.
    void Interrupt(uint32_t bits);
    void Kick(uint32_t value);
    uint32_t QueueTransfers() const { return queueTransfers_; }
    // Words of each queued transfer, in the order they were started.
    const std::vector<uint32_t>& QueuedTransferWords() const { return transferWords_; }

private:
    bool AddContextPage();
    BusAddr NewContextPage();
    void ServiceQueue();

    const BoardProfile& profile_;
    Bus& bus_;
    Chip& chip_;
    SharedMemoryAllocator& shared_;
    BusAddr sharedInfo_ = 0;
    std::map<uint32_t, BusAddr> driverData_;
    std::map<uint32_t, BusAddr> blocks_; // memory-service handle -> address
    uint32_t nextHandle_ = 1;
    uint32_t pagesLeft_ = UINT32_MAX;
    uint32_t blocksLeft_ = UINT32_MAX;
    bool queueActive_ = false;
    bool transferInFlight_ = false;
    bool servicing_ = false;
    uint32_t queueTransfers_ = 0;
    std::vector<uint32_t> transferWords_;
};

} // namespace board
