/*
 * Describes a simulated machine to programs: one shared SimulatedMachine, guarded by a mutex, is
 * set by tests and read as a copy by each query. GetSystemInfo, Cpuid leaf 1, ReadPhysicalWord and
 * GetSystemDefaultLangID all answer from that copy, while the CPUID vendor words are fixed.
 */
#include "platform/win32/sysinfo.h"

#include <mutex>

namespace win32 {

namespace {

constexpr uint32_t kHighestLeaf = 1;

// CPUID leaf 0 hands back its 12-byte vendor string in ebx, edx, ecx order.
constexpr char kVendor[] = "SimulatedCPU";
static_assert(sizeof(kVendor) == 13);

// Packs four vendor characters little-endian: character index*4 lands in the low byte, so word 0
// holds the first four characters as ebx returns them.
constexpr uint32_t VendorWord(int index)
{
    uint32_t word = 0;
    for (int i = 3; i >= 0; --i)
        word = (word << 8) | static_cast<unsigned char>(kVendor[index * 4 + i]);
    return word;
}

struct MachineState {
    std::mutex lock;
    SimulatedMachine machine = kDefaultMachine;
};

MachineState& State()
{
    static MachineState state;
    return state;
}

} // namespace

SimulatedMachine CurrentSimulatedMachine()
{
    MachineState& state = State();
    std::lock_guard guard(state.lock);
    return state.machine;
}

void SetSimulatedMachine(const SimulatedMachine& machine)
{
    MachineState& state = State();
    std::lock_guard guard(state.lock);
    state.machine = machine;
}

void ResetSimulatedMachine() { SetSimulatedMachine(kDefaultMachine); }

void GetSystemInfo(SYSTEM_INFO* info)
{
    if (info == nullptr)
        return;
    const SimulatedMachine machine = CurrentSimulatedMachine();
    info->dwProcessorType = machine.processorType;
    info->dwNumberOfProcessors = machine.processorCount;
}

void Cpuid(uint32_t leaf, uint32_t out[4])
{
    // Any leaf other than 0 and 1 leaves all four registers zero.
    out[0] = out[1] = out[2] = out[3] = 0;
    if (leaf == 0) {
        out[0] = kHighestLeaf;
        out[1] = VendorWord(0);
        out[3] = VendorWord(1);
        out[2] = VendorWord(2);
    } else if (leaf == 1) {
        out[0] = CurrentSimulatedMachine().cpuidLeaf1Eax;
    }
}

WORD ReadPhysicalWord(uint32_t linear)
{
    const SimulatedMachine machine = CurrentSimulatedMachine();
    switch (linear) {
    case 0x400 + 0x80: return machine.biosWord80;
    case 0x400 + 0x82: return machine.biosWord82;
    case 0xFD802: return machine.wordFD802;
    default: return 0;
    }
}

LANGID GetSystemDefaultLangID() { return CurrentSimulatedMachine().languageId; }

} // namespace win32
