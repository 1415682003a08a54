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
using Fix9_15 = Fixed<15>;  // colour planes; whole signed words, so a gradient may pass 256
using Fix2_22 = Fixed<22>;  // fog planes
using Fix2_30 = Fixed<30>;  // texture q planes

// Depth planes: a signed 32-bit integer part (the "high" register) and 16 fraction bits (bits
// 16-31 of the "low" register), added as one 48-bit quantity.
struct Fix32_16 {
    uint64_t raw = 0;

    static constexpr Fix32_16 FromHighLow(uint32_t high, uint32_t low)
    {
        return {(uint64_t(int64_t(int32_t(high))) << 16) | (low >> 16)};
    }
    constexpr int64_t Floor() const { return int64_t(raw) >> 16; }
    constexpr Fix32_16 Advanced(Fix32_16 step, uint32_t steps) const { return {raw + step.raw * steps}; }
};

// An interpolant: its value at the walk's start, and its steps per pixel along a span (away
// from the main edge) and per scan line along the main edge.
template <typename F> struct Plane {
    F start, stepX, stepY;

    // The value `pixel` pixels into line `line`, counted from the main-edge end of the span.
    constexpr F At(uint32_t line, uint32_t pixel) const { return start.Advanced(stepY, line).Advanced(stepX, pixel); }
};

} // namespace board
