/*
 * Holds the fixed table of board profiles and finds a profile by key or display name. Each
 * initializer lists its values in BoardProfile's field order.
 */
#include "platform/board/profiles.h"

#include <strings.h>

namespace board {

namespace {

constexpr uint32_t MB = 1024 * 1024;

// MemoryControl on the RUZIZ boards: bits 8-9 and 10-11 describe the memory banks (the 300SX
// derives its 32-bit write-mode from them), bit 0 the interleave.
constexpr BoardProfile kProfiles[] = {
    {"RUZIZ 300SX", "ruziz300sx", kFamilyRuziz, 1, kNoSecondaryId, false, false, false, 8 * MB, 8 * MB, 0, 64 * 1024, 8, 60, 0x0500, "3Rozed"},
    {"RUZIZ 300SX + Delta", "ruziz300sx-delta", kFamilyRuziz, 1, kNoSecondaryId, true, false, false, 8 * MB, 8 * MB, 0, 64 * 1024, 8, 60, 0x0500, "3Rozed"},
    {"RUZIZ 500TX", "ruziz500tx", kFamilyRuziz, 2, kNoSecondaryId, false, false, false, 8 * MB, 8 * MB, 0, 64 * 1024, 8, 75, 0x0500, "3Rozed"},
    {"RUZIZ 500TX + Delta", "ruziz500tx-delta", kFamilyRuziz, 2, kNoSecondaryId, true, false, false, 8 * MB, 8 * MB, 0, 64 * 1024, 8, 75, 0x0500, "3Rozed"},
    {"RUZIZ MX", "ruzizmx", kFamilyRuziz, 6, kNoSecondaryId, false, false, false, 16 * MB, 16 * MB, 0, 64 * 1024, 10, 85, 0x0900, "3Rozed"},
    {"RUZIZ MX + Delta", "ruzizmx-delta", kFamilyRuziz, 6, kNoSecondaryId, true, false, false, 16 * MB, 16 * MB, 0, 64 * 1024, 10, 85, 0x0900, "3Rozed"},
    {"VOVEZOZI", "vovezozi", kFamilyVovezozi, 0x3d04, kNoSecondaryId, false, false, false, 8 * MB, 0, 0, 32 * 1024, 4, 60, 0, "3Rozed"},
    {"VOVEZOZI 2 PCI", "vovezozi2-pci", kFamilyVovezozi, 0x3d07, kNoSecondaryId, false, false, true, 16 * MB, 0, 0, 64 * 1024, 8, 75, 0, "3Rozed"},
    {"VOVEZOZI 2 AGP", "vovezozi2-agp", kFamilyVovezozi, 7, kNoSecondaryId, false, true, true, 16 * MB, 0, 32 * MB, 64 * 1024, 8, 85, 0, "3Rozed"},
    {"VOVEZOZI + Delta", "vovezozi-delta", kFamilyVovezozi, 0x3d04, kNoSecondaryId, true, false, false, 8 * MB, 0, 0, 32 * 1024, 4, 60, 0, "3Rozed"},
};

} // namespace

// The table has static storage, so the span and the pointers FindBoardProfile returns stay valid
// for the whole run.
std::span<const BoardProfile> BoardProfiles() { return kProfiles; }

const BoardProfile* FindBoardProfile(const std::string& keyOrName)
{
    // The search goes through the table in order and the first match wins. It compares
    // case-insensitively with POSIX strcasecmp against both the key and the name, so "ruzizmx" and
    // "RUZIZ MX" find the same entry.
    for (const BoardProfile& p : kProfiles)
        if (strcasecmp(p.key, keyOrName.c_str()) == 0 || strcasecmp(p.name, keyOrName.c_str()) == 0)
            return &p;
    return nullptr;
}

} // namespace board
