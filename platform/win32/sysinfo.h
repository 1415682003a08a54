// What the machine says about its processors: the system-information call and CPUID.
// Tests choose the machine being described.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

namespace win32 {

inline constexpr DWORD PROCESSOR_INTEL_386 = 386;
inline constexpr DWORD PROCESSOR_INTEL_486 = 486;
inline constexpr DWORD PROCESSOR_INTEL_PENTIUM = 586;

struct SYSTEM_INFO {
    DWORD dwProcessorType;
    DWORD dwNumberOfProcessors;
};

struct SimulatedMachine {
    DWORD processorType;
    DWORD processorCount;
    uint32_t cpuidLeaf1Eax;  // family in bits 8-11, model in 4-7, stepping in 0-3
};

// One family-6 Pentium-class processor.
inline constexpr SimulatedMachine kDefaultMachine{PROCESSOR_INTEL_PENTIUM, 1, 0x0633};

void SetSimulatedMachine(const SimulatedMachine& machine);
void ResetSimulatedMachine();

void GetSystemInfo(SYSTEM_INFO* info);

// Fills out[] with eax, ebx, ecx, edx for the leaf. Leaf 0 gives the highest leaf and a
// vendor string; leaf 1 gives the signature; leaves past the highest read as zeros.
void Cpuid(uint32_t leaf, uint32_t out[4]);

} // namespace win32
