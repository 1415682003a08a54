// Small texel arithmetic shared by the texture unit's general path and its span loops.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/board/pixel_formats.h"

namespace board {

// Texel coordinate under the wrap mode: 0 (and 3) clamps to the edge, 1 repeats, 2 mirrors.
inline int32_t WrapTexel(int32_t c, uint32_t size, uint32_t mode)
{
    const int32_t n = int32_t(size);
    switch (mode) {
    case 1: return c & (n - 1);
    case 2: {
        const int32_t m = c & (2 * n - 1);
        return m < n ? m : 2 * n - 1 - m;
    }
    default: return std::clamp(c, 0, n - 1);
    }
}

// Bilinear weight of four texels' component, the weights in 256ths.
inline uint8_t Lerp2(uint8_t c00, uint8_t c10, uint8_t c01, uint8_t c11, uint32_t fs, uint32_t ft)
{
    const uint32_t v = c00 * (256 - fs) * (256 - ft) + c10 * fs * (256 - ft) + c01 * (256 - fs) * ft + c11 * fs * ft;
    return uint8_t((v + 32768) >> 16);
}

inline Rgba Lerp2(Rgba c00, Rgba c10, Rgba c01, Rgba c11, uint32_t fs, uint32_t ft)
{
    return {Lerp2(c00.r, c10.r, c01.r, c11.r, fs, ft), Lerp2(c00.g, c10.g, c01.g, c11.g, fs, ft),
            Lerp2(c00.b, c10.b, c01.b, c11.b, fs, ft), Lerp2(c00.a, c10.a, c01.a, c11.a, fs, ft)};
}

// S x 2^30 / Q: a 12.20 coordinate divided by a 2.30 one, truncated toward zero.
inline uint32_t PerspectiveDivide(uint32_t v, int64_t q)
{
    return uint32_t(int32_t(std::clamp<int64_t>((int64_t(int32_t(v)) << 30) / q, INT32_MIN, INT32_MAX)));
}

} // namespace board
