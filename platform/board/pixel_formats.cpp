/*
 * Decodes chip colour format codes, names the formats, and widens packed pixels to four 8-bit
 * components. Expand mirrors the header's Pack, with the same shift and width for each component.
 * DecodeYuv turns one luma and chroma sample into opaque RGB with integer arithmetic.
 */
#include "platform/board/pixel_formats.h"

#include <algorithm>

namespace board {

ColourFormat FormatFromCode(uint32_t code, bool colourOrder)
{
    // Only code 0 depends on the colour-order bit. Codes 6 to 8, 10 to 13 and above 15 give
    // Unknown.
    switch (code) {
    case 0: return colourOrder ? ColourFormat::Rgb565 : ColourFormat::Argb8888;
    case 1: return ColourFormat::Argb1555;
    case 2: return ColourFormat::Argb4444;
    case 3: return ColourFormat::Yuy2;
    case 4: return ColourFormat::Rgb888;
    case 5: return ColourFormat::Rgb332;
    case 9: return ColourFormat::Argb1232;
    case 14: return ColourFormat::Index8;
    case 15: return ColourFormat::Index4;
    default: return ColourFormat::Unknown;
    }
}

const char* FormatName(ColourFormat format)
{
    switch (format) {
    case ColourFormat::Argb8888: return "8:8:8:8";
    case ColourFormat::Rgb565: return "5:6:5";
    case ColourFormat::Argb1555: return "1:5:5:5";
    case ColourFormat::Argb4444: return "4:4:4:4";
    case ColourFormat::Yuy2: return "YUY2";
    case ColourFormat::Rgb888: return "8:8:8";
    case ColourFormat::Rgb332: return "3:3:2";
    case ColourFormat::Argb1232: return "1:2:3:2";
    case ColourFormat::Index8: return "8-bit index";
    case ColourFormat::Index4: return "4-bit index";
    case ColourFormat::Unknown: break;
    }
    return "unknown";
}

namespace {

// Component of `bits` bits at `shift`, widened to 8 bits with zero fill.
uint8_t Widen(uint32_t raw, int shift, int bits) { return uint8_t(((raw >> shift) & ((1u << bits) - 1)) << (8 - bits)); }

} // namespace

Rgba Expand(ColourFormat format, uint32_t raw)
{
    switch (format) {
    case ColourFormat::Argb8888: return FromArgb(raw);
    case ColourFormat::Rgb888: return {uint8_t(raw >> 16), uint8_t(raw >> 8), uint8_t(raw), 255};
    case ColourFormat::Rgb565: return {Widen(raw, 11, 5), Widen(raw, 5, 6), Widen(raw, 0, 5), 255};
    case ColourFormat::Argb1555: return {Widen(raw, 10, 5), Widen(raw, 5, 5), Widen(raw, 0, 5), Widen(raw, 15, 1)};
    case ColourFormat::Argb4444: return {Widen(raw, 8, 4), Widen(raw, 4, 4), Widen(raw, 0, 4), Widen(raw, 12, 4)};
    case ColourFormat::Rgb332: return {Widen(raw, 5, 3), Widen(raw, 2, 3), Widen(raw, 0, 2), 255};
    case ColourFormat::Argb1232: return {Widen(raw, 5, 2), Widen(raw, 2, 3), Widen(raw, 0, 2), Widen(raw, 7, 1)};
    // Index formats put the index in every colour channel and are opaque; Index4 keeps the low 4
    // bits, not widened.
    case ColourFormat::Index8: return {uint8_t(raw), uint8_t(raw), uint8_t(raw), 255};
    case ColourFormat::Index4: return {uint8_t(raw & 15), uint8_t(raw & 15), uint8_t(raw & 15), 255};
    case ColourFormat::Yuy2:
    case ColourFormat::Unknown: break;
    }
    // Yuy2 and Unknown words are read as 8:8:8:8 ARGB.
    return FromArgb(raw);
}

Rgba DecodeYuv(uint8_t y, uint8_t u, uint8_t v)
{
    // Worked values: Y = 235, U = V = 128 gives 298 * 219 + 128 = 65390, shifted to 255, so white.
    // Y = 16 gives 0, black. Y = 255 gives 278, which is clamped to 255.
    int c = int(y) - 16, d = int(u) - 128, e = int(v) - 128;
    auto clamp = [](int x) { return uint8_t(std::clamp(x, 0, 255)); };
    return {clamp((298 * c + 409 * e + 128) >> 8), clamp((298 * c - 100 * d - 208 * e + 128) >> 8),
            clamp((298 * c + 516 * d + 128) >> 8), 255};
}

} // namespace board
