// One virtual board: the bus with its regions, the chip, the miniport and the 16-bit display
// driver, wired together for a profile. While the board lives it is the machine's board: its
// bus is the system bus and the miniport's device is registered.
#pragma once

#include <memory>

#include "platform/board/bus.h"
#include "platform/board/chip.h"
#include "platform/board/display16.h"
#include "platform/board/miniport.h"
#include "platform/board/profiles.h"
#include "platform/win32/clock.h"

namespace board {

// Where the regions sit in the address space.
struct MemoryMap {
    static constexpr BusAddr kSharedMemory = 0x00400000;
    static constexpr uint32_t kSharedMemoryBytes = 4 * 1024 * 1024;
    static constexpr BusAddr kDmaLinear = 0x01000000;
    static constexpr BusAddr kDmaPhysical = 0x0c000000;
    static constexpr BusAddr kRegisters = 0x40000000;
    static constexpr BusAddr kFrameBuffer = 0x80000000;
    static constexpr BusAddr kLocalBuffer = 0x90000000;
    static constexpr BusAddr kAgpMemory = 0xa0000000;
    // Where the chip sees AGP memory through the GART: its device address (AgpHeapBase).
    static constexpr uint32_t kAgpDevice = 0xc0000000;
};

class Board {
public:
    explicit Board(const BoardProfile& profile, win32::Clock& clock = win32::TheClock());
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Powers the board up: the miniport fills SharedInfo, the display driver sets `mode`.
    bool Boot(const DisplayMode& mode = {640, 480, kPixel16});

    const BoardProfile& Profile() const { return profile_; }
    Bus& GetBus() { return bus_; }
    Chip& GetChip() { return *chip_; }
    Miniport& GetMiniport() { return *miniport_; }
    DisplayDriver16& Display() { return *display_; }
    SharedMemoryAllocator& Shared() { return *shared_; }
    win32::Clock& Clock() { return clock_; }

    SharedInfo& Info() { return miniport_->Info(); }
    DriverData& Data() { return display_->Data(); }

private:
    const BoardProfile& profile_;
    win32::Clock& clock_;
    int clockListener_ = 0;
    Bus bus_;
    std::unique_ptr<SharedMemoryAllocator> shared_;
    std::unique_ptr<Chip> chip_;
    std::unique_ptr<Miniport> miniport_;
    std::unique_ptr<DisplayDriver16> display_;
};

} // namespace board
