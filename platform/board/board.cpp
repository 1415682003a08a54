/*
 * Builds one board for a profile and makes it the machine's board: the constructor lays out the
 * bus regions, puts a KERNEL32 image on the bus, creates the shared-memory allocator, chip,
 * miniport and display driver in dependency order, wires chip interrupts, DMA kicks, spins and
 * clock ticks to them, then registers the miniport and sets the system bus. The destructor undoes
 * this, and Boot starts the miniport before the display driver.
 */
#include "platform/board/board.h"

#include "platform/win32/dci.h"
#include "platform/win32/kernel32.h"

namespace board {

Board::Board(const BoardProfile& profile, win32::Clock& clock) : profile_(profile), clock_(clock)
{
    bus_.AddRegion("shared memory", RegionKind::SystemMemory, MemoryMap::kSharedMemory, MemoryMap::kSharedMemoryBytes);
    bus_.AddRegion("register window", RegionKind::Registers, MemoryMap::kRegisters, kRegisterWindowSize);
    bus_.AddRegion("frame buffer", RegionKind::FrameBuffer, MemoryMap::kFrameBuffer, profile.frameBufferBytes);
    // AddRegion rejects a size of zero, so optional memories are added only when the profile gives
    // them bytes.
    if (profile.localBufferBytes)
        bus_.AddRegion("local buffer", RegionKind::LocalBuffer, MemoryMap::kLocalBuffer, profile.localBufferBytes);
    if (profile.agpBytes)
        bus_.AddRegion("AGP memory", RegionKind::AgpMemory, MemoryMap::kAgpMemory, profile.agpBytes);
    if (profile.dmaBufferCount) {
        bus_.AddRegion("DMA buffers", RegionKind::DmaBuffers, MemoryMap::kDmaLinear,
                       uint32_t(profile.dmaBufferCount) * profile.dmaBufferBytes);
        // The alias shares the DMA buffers' storage, so a write at the linear address is seen at
        // the physical address.
        bus_.AddAlias("DMA buffers (physical)", "DMA buffers", MemoryMap::kDmaPhysical);
    }
    // The system's own KERNEL32 image, which the driver walks to find the Win16 lock.
    bus_.AddRegion("KERNEL32", RegionKind::SystemMemory, win32::kKernel32Base, win32::kKernel32ImageBytes);
    win32::InstallKernel32(bus_.Span(win32::kKernel32Base, win32::kKernel32ImageBytes));
    win32::ResetDci();
    shared_ = std::make_unique<SharedMemoryAllocator>(bus_, MemoryMap::kSharedMemory, MemoryMap::kSharedMemoryBytes);
    // Each part takes references to those built before it, so this order must hold.
    chip_ = std::make_unique<Chip>(profile, bus_, clock);
    bus_.AttachRegisterDecoder(chip_.get());
    miniport_ = std::make_unique<Miniport>(profile, bus_, *chip_, *shared_);
    display_ = std::make_unique<DisplayDriver16>(profile, bus_, *chip_, *miniport_, *shared_);

    chip_->OnInterrupt([this](uint32_t bits) { miniport_->Interrupt(bits); });
    chip_->OnDmaKick([this](uint32_t value) { miniport_->Kick(value); });
    // A processor spinning in a wait loop lets time pass: a microsecond an iteration on a
    // virtual clock (a real clock moves by itself).
    bus_.OnSpin([this](uint32_t iterations) {
        if (clock_.GetMode() == win32::Clock::Mode::Virtual)
            clock_.Advance(iterations);
        chip_->Tick();
    });
    // The listener id is kept so the destructor can remove this callback before the board goes
    // away.
    clockListener_ = clock_.AddListener([this] { chip_->PollVideoAndInterrupts(); });
    win32::RegisterDevice(kMiniportDevice, miniport_.get());
    SetSystemBus(&bus_);
}

Board::~Board()
{
    clock_.RemoveListener(clockListener_);
    // Clears the system bus only if it still points at this board's bus, so destroying an older
    // board leaves a newer board plugged in.
    if (HasSystemBus() && &SystemBus() == &bus_) {
        SetSystemBus(nullptr);
        win32::RemoveKernel32();
    }
    win32::UnregisterDevice(kMiniportDevice);
}

bool Board::Boot(const DisplayMode& mode)
{
    miniport_->Boot(MemoryMap::kRegisters, MemoryMap::kDmaLinear, MemoryMap::kDmaPhysical);
    // Passes 0 as the local buffer address when the profile has none.
    return display_->Boot(MemoryMap::kRegisters, MemoryMap::kFrameBuffer,
                          profile_.localBufferBytes ? MemoryMap::kLocalBuffer : 0, mode);
}

} // namespace board
