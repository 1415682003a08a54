// Surfaces in the chip's terms: partial-product codes of pitches.
#include "ddraw/src/driver.h"

void DeterminePPCode(DriverData* dd, uint32_t pitch, uint32_t* pp0, uint32_t* pp1, uint32_t* pp2, uint32_t* pp3)
{
    SharedInfo* si = SharedInfoOf(dd);
    // The largest unit is 2^U pixels; VOVEZOZI holds three codes, RUZIZ four.
    const uint32_t unit = si->Family == board::kFamilyRuziz ? 11 : IsVovezozi2(si) ? 10 : 9;
    const uint32_t limit = si->Family == board::kFamilyRuziz ? 4 : 3;
    uint32_t code[4] = {0, 0, 0, 0};
    uint32_t n = pitch >> unit;
    if (n >= 1 && n <= limit)
        for (uint32_t i = 0; i < n; ++i)
            code[i] = unit - 4;
    for (uint32_t bit = 5; bit < unit; ++bit) {
        if (!(pitch & (1u << bit)))
            continue;
        if (n < limit)
            code[n] = bit - 4;
        ++n;
    }
    *pp0 = code[0];
    *pp1 = code[1];
    *pp2 = code[2];
    *pp3 = code[3];
}
