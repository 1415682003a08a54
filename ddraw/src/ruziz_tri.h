// Host triangle set-up for the chips without a setup unit: the global tables the set-up code
// reads.
#pragma once

#include <array>
#include <cstdint>

// Entry i (1 to 2048) is -1/i as a ten-place decimal taken to single precision; entry 0 is 0.
// It turns scan-line counts into per-line steps without a division.
inline constexpr uint32_t kReciprocalEntries = 2049;
extern const std::array<float, kReciprocalEntries> reciprocalTable;

// Square-root brightening of texture-modulated colours: blue, green and red bytes of entry k
// at [3k], [3k + 1] and [3k + 2].
extern const std::array<uint8_t, 768> gammaTable;

// The stipple patterns of stippled alpha, one per alpha nibble; 8 rows, low 8 bits used.
extern const uint32_t FlatStipplePatterns[16][8];
