// The colour formats the chip reads and writes, keyed by the format code and colour-order bit
// the driver sends (DitherControl bits 2-5 and 16, TexelFormat bits 0-3 and 6).
//
// Inside the chip a colour is four 8-bit components. Narrow components widen by shifting left
// with zero fill (5-bit 0x1f becomes 0xf8) and narrow again by truncation, so every format
// round-trips exactly; a format without alpha reads as opaque (255).
#pragma once

#include <cstdint>
#include <string>

namespace board {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

enum class ColourFormat {
    Argb8888, // code 0, order 0: red in bits 16-23
    Rgb565,   // code 0, order 1
    Argb1555, // code 1
    Argb4444, // code 2
    Yuy2,     // code 3: Y0 U Y1 V, decoded by the texture unit
    Rgb888,   // code 4: packed 24-bit, red in bits 16-23
    Rgb332,   // code 5
    Argb1232, // code 9: alpha bit 7, red bits 5-6, green 2-4, blue 0-1
    Index8,   // code 14: palette index (r = g = b = index)
    Index4,   // code 15
    Unknown,
};

ColourFormat FormatFromCode(uint32_t code, bool colourOrder);
const char* FormatName(ColourFormat format);

Rgba Expand(ColourFormat format, uint32_t raw);
// Component narrowed to `bits` bits by truncation, placed at `shift`.
inline uint32_t NarrowComponent(uint8_t c, int shift, int bits) { return uint32_t(c >> (8 - bits)) << shift; }

// Inline: the per-pixel loops pack to a format they know before the loop.
inline uint32_t Pack(ColourFormat format, Rgba c)
{
    switch (format) {
    case ColourFormat::Argb8888: return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    case ColourFormat::Rgb888: return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    case ColourFormat::Rgb565: return NarrowComponent(c.r, 11, 5) | NarrowComponent(c.g, 5, 6) | NarrowComponent(c.b, 0, 5);
    case ColourFormat::Argb1555:
        return NarrowComponent(c.a, 15, 1) | NarrowComponent(c.r, 10, 5) | NarrowComponent(c.g, 5, 5) | NarrowComponent(c.b, 0, 5);
    case ColourFormat::Argb4444:
        return NarrowComponent(c.a, 12, 4) | NarrowComponent(c.r, 8, 4) | NarrowComponent(c.g, 4, 4) | NarrowComponent(c.b, 0, 4);
    case ColourFormat::Rgb332: return NarrowComponent(c.r, 5, 3) | NarrowComponent(c.g, 2, 3) | NarrowComponent(c.b, 0, 2);
    case ColourFormat::Argb1232:
        return NarrowComponent(c.a, 7, 1) | NarrowComponent(c.r, 5, 2) | NarrowComponent(c.g, 2, 3) | NarrowComponent(c.b, 0, 2);
    case ColourFormat::Index8: return c.r;
    case ColourFormat::Index4: return c.r & 15u;
    case ColourFormat::Yuy2:
    case ColourFormat::Unknown: break;
    }
    return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

// 32-bit colour words: the pipeline's own order (red in bits 0-7, alpha in 24-31) and the
// host's ARGB order (red in bits 16-23).
inline Rgba FromRedLow(uint32_t w) { return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)}; }
inline Rgba FromArgb(uint32_t w) { return {uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), uint8_t(w >> 24)}; }
inline uint32_t ToRedLow(Rgba c) { return c.r | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24; }

// ITU-R BT.601 studio range, integer form: C = Y - 16, D = U - 128, E = V - 128;
// R = (298C + 409E + 128) >> 8, G = (298C - 100D - 208E + 128) >> 8, B = (298C + 516D + 128) >> 8,
// each clamped to 0..255; alpha 255.
Rgba DecodeYuv(uint8_t y, uint8_t u, uint8_t v);

} // namespace board
