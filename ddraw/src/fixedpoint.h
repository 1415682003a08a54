// Float-to-fixed conversions.
//
// The integer-only ones take the float's 32-bit pattern b and never touch the floating-point
// unit: with e the biased exponent and T the significand with its leading one at bit 31, the
// magnitude is T >> (C - e), i.e. |v| x 2^(158 - C) truncated toward zero. Below a lower
// exponent bound the result is 0 (zero and denormals included); at or above an upper bound
// (infinities and NaN included) it saturates to MAX for a positive input and NOT MAX for a
// negative one. In range, a negative input gives the negated magnitude.
#pragma once

#include <bit>
#include <cstdint>

inline uint32_t FloatBits(float v) { return std::bit_cast<uint32_t>(v); }

// Shift constant C, exponent bounds [Low, High) and the saturation value of each conversion.
template <uint32_t C, uint32_t Low, uint32_t High, uint32_t Max> inline int32_t FixFromFloatBits(uint32_t b)
{
    static_assert(Low < High && High <= C && C - Low <= 31, "the shift stays inside 1..31");
    const uint32_t sign = uint32_t(int32_t(b) >> 31); // all ones for a negative input
    // The pattern without its sign, measured from the lower bound: one unsigned test finds
    // both ends of the range (below it the difference wraps round), and in range its top byte
    // is e - Low.
    const uint32_t above = (b << 1) - (Low << 24);
    if (above >= (High - Low) << 24) [[unlikely]]
        return above >= (256 - Low) << 24 ? 0 : int32_t(Max ^ sign);
    // T >> (C - e), formed as (T << (e - Low)) >> (C - Low) in 64 bits.
    const uint64_t significand = 0x80000000u | b << 8;
    const uint32_t magnitude = uint32_t((significand << (above >> 24)) >> (C - Low));
    return int32_t((magnitude ^ sign) - sign);
}

// Signed 12.20 (x 2^20): texture S and T planes.
inline int32_t flt_to_fix_12_20(uint32_t b) { return FixFromFloatBits<138, 107, 138, 0x7fffffff>(b); }
// Signed 16.16 (x 2^16): edge coordinates and slopes.
inline int32_t flt_to_fix_16_16(uint32_t b) { return FixFromFloatBits<142, 111, 142, 0x7fffffff>(b); }
// Signed 2.22 (x 2^22), saturating from 2.0: fog and specular-through-fog planes.
inline int32_t flt_to_fix_2_22(uint32_t b) { return FixFromFloatBits<136, 105, 128, 0x7fffff>(b); }
// Signed 9.15 (x 2^15), saturating from 65536: colour planes. Between 256 and 65536 the whole
// product comes back (wider than 24 bits); the chip reads its colour registers as full words.
inline int32_t D3Dflt_to_fix_9_15(uint32_t b) { return FixFromFloatBits<143, 112, 143, 0x7fffff>(b); }
// Signed with 14 fraction bits (x 2^14), saturating from 512: vertex fog.
inline int32_t D3Dflt_to_fix_2_22(uint32_t b) { return FixFromFloatBits<144, 113, 136, 0x7fffff>(b); }

// Depth: out[0] the signed integer part, out[1] 16 fraction bits in its upper half. The value is
// formed as the 64-bit 32.32 number X = T x 2^(e - 126); a negative input takes NOT X + 0x10000,
// which once the low 16 bits are dropped is the negated magnitude. Magnitudes of 2^31 and up
// (and infinities and NaN) saturate to (0x7FFFFFFF, 0xFFFF0000), or (0x80000000, 0) if negative.
inline void flt_to_fix_32_16(uint32_t b, uint32_t* out)
{
    const uint32_t sign = uint32_t(int32_t(b) >> 31);
    const uint32_t above = (b << 1) - (111u << 24); // as in FixFromFloatBits: top byte e - 111
    if (above >= (158u - 111u) << 24) [[unlikely]] {
        if (above >= (256u - 111u) << 24) {
            out[0] = out[1] = 0;
            return;
        }
        out[0] = 0x7fffffff ^ sign;
        out[1] = 0xffff0000 & ~sign;
        return;
    }
    const uint64_t significand = 0x80000000u | b << 8;
    uint64_t x = (significand << 32) >> (47 - (above >> 24)); // 158 - e
    const uint64_t wideSign = uint64_t(int64_t(int32_t(sign)));
    x = (x ^ wideSign) + (wideSign & 0x10000);
    out[0] = uint32_t(x >> 32);
    out[1] = uint32_t(x) & 0xffff0000;
}

// Through the floating-point unit: the product with 2^21 (stretch-blit source steps) or 2^30
// (texture q plane) in single precision, rounded to nearest (ties to even) into 32 bits; a
// product that does not fit, and NaN, give 0x80000000.
int32_t float_to_fix_11_21(float v);
int32_t float_to_fix_2_30(float v);
