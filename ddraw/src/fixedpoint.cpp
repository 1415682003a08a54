#include "ddraw/src/fixedpoint.h"

#include <cmath>

namespace {

// The range test is explicit: converting an out-of-range float to an integer is undefined.
int32_t RoundScaled(float v, float scale)
{
    const float scaled = v * scale;
    if (!(scaled >= -2147483648.0f && scaled < 2147483648.0f))
        return INT32_MIN;
    return int32_t(std::nearbyint(scaled));
}

} // namespace

int32_t float_to_fix_11_21(float v) { return RoundScaled(v, 2097152.0f); }

int32_t float_to_fix_2_30(float v) { return RoundScaled(v, 1073741824.0f); }
