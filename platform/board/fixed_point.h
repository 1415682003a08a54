// Fixed-point register formats, named so that the conversion used at each register is visible
// where the register is read. Values wrap modulo 2^32 as the chip's adders do.
#pragma once

#include <cstdint>

namespace board {

template <int FractionBits> struct Fixed {
    static constexpr int kFractionBits = FractionBits;
    static constexpr uint32_t kOne = 1u << FractionBits;

    uint32_t raw = 0;

    static constexpr Fixed FromRaw(uint32_t value) { return {value}; }
    static constexpr Fixed FromInt(int32_t value) { return {uint32_t(value) << FractionBits}; }

    // The integer part, rounded toward minus infinity.
    constexpr int32_t Floor() const { return int32_t(raw) >> FractionBits; }
    // The integer nearest to the value; halves round up.
    constexpr int32_t Round() const { return int32_t((int64_t(int32_t(raw)) + (kOne >> 1)) >> FractionBits); }
    constexpr uint32_t Fraction() const { return raw & (kOne - 1); }
    // `steps` increments of `step` added to this value, wrapping as the hardware does.
    constexpr Fixed Advanced(Fixed step, uint32_t steps) const { return {raw + step.raw * steps}; }
};

using Fix16_16 = Fixed<16>; // rasteriser edges and scan lines
using Fix12_20 = Fixed<20>; // VOVEZOZI texture coordinates
using Fix11_21 = Fixed<21>; // RUZIZ MX texture coordinates

} // namespace board
