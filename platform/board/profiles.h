// The boards the virtual machine can be: one chip model, configured by a profile.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/board/records.h"

namespace board {

struct BoardProfile {
    const char* name;           // "RUZIZ 500TX + Delta"
    const char* key;            // short id for command lines and file names: "ruziz500tx-delta"
    ChipFamily family;
    uint32_t deviceId;
    uint32_t secondaryId;       // kNoSecondaryId when none
    bool delta;                 // a Delta set-up chip sits in front of the rasteriser
    bool agp;                   // the board sits on AGP (DriverData.BoardFlags bit 9)
    bool setupUnit;             // triangle set-up built in (VOVEZOZI 2)
    uint32_t frameBufferBytes;
    uint32_t localBufferBytes;  // RUZIZ depth buffer; 0 on VOVEZOZI
    uint32_t agpBytes;          // AGP aperture for non-local video memory; 0 without AGP
    uint32_t dmaBufferBytes;    // size of each DMA buffer
    uint16_t dmaBufferCount;    // at most 10
    uint16_t refreshRate;       // Hz
    uint32_t memoryControl;     // power-on MemoryControl word (RUZIZ)
    const char* registryName;   // SharedInfo.RegistryName
};

std::span<const BoardProfile> BoardProfiles();
// Finds a profile by key or name (ignoring case); nullptr when none matches.
const BoardProfile* FindBoardProfile(const std::string& keyOrName);

} // namespace board
