// Float-to-fixed conversions.
#pragma once

#include <cstdint>

// Scaled by 2^21 in single precision, rounded to nearest (ties to even) into 32 bits; a product
// that does not fit gives 0x80000000.
int32_t float_to_fix_11_21(float v);
