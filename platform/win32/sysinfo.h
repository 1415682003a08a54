// What the machine says about itself: its processors (the system-information call and CPUID),
// the memory words programs probe to tell a PC/AT from a PC-98, and the system's default
// language. Tests choose the machine being described; a Windows root applies its facts here.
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
    // The BIOS data words at segment 0x40, offsets 0x80 and 0x82 (the keyboard buffer's start
    // and end on a PC/AT), and the word at linear 0xFD802.
    WORD biosWord80 = 0x1E;
    WORD biosWord82 = 0x3E;
    WORD wordFD802 = 0;
    LANGID languageId = 0x0409;
};

// One family-6 Pentium-class processor.
inline constexpr SimulatedMachine kDefaultMachine{PROCESSOR_INTEL_PENTIUM, 1, 0x0633};
// A PC-98: its BIOS data area holds other things at 0x40:0x80 and 0x40:0x82.
inline constexpr SimulatedMachine kPc98Machine{PROCESSOR_INTEL_PENTIUM, 1, 0x0633, 0x0000, 0x0000, 0, 0x0409};

void SetSimulatedMachine(const SimulatedMachine& machine);
void ResetSimulatedMachine();
SimulatedMachine CurrentSimulatedMachine();

// Stands in for a 16-bit read of physical memory; the addresses above are known, every other
// one reads 0.
WORD ReadPhysicalWord(uint32_t linear);

LANGID GetSystemDefaultLangID();

void GetSystemInfo(SYSTEM_INFO* info);

// Fills out[] with eax, ebx, ecx, edx for the leaf. Leaf 0 gives the highest leaf and a
// vendor string; leaf 1 gives the signature; leaves past the highest read as zeros.
void Cpuid(uint32_t leaf, uint32_t out[4]);

} // namespace win32
