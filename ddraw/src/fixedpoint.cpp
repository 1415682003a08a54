#include "ddraw/src/fixedpoint.h"

#include <cmath>

int32_t float_to_fix_11_21(float v)
{
    const float scaled = v * 2097152.0f;
    if (!(scaled >= -2147483648.0f && scaled < 2147483648.0f))
        return INT32_MIN;
    return int32_t(std::nearbyint(scaled));
}
