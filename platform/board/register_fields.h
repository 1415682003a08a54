// Typed views of the core registers that carry fields: each names its bits once, and prints
// itself by field name for errors, notes and test failures.
#pragma once

#include <cstdint>
#include <string>

namespace board {

constexpr uint32_t Bits(uint32_t word, int first, int count) { return (word >> first) & ((1u << count) - 1); }
constexpr bool Bit(uint32_t word, int bit) { return (word >> bit) & 1u; }
// A signed field of `count` bits.
constexpr int32_t SignedBits(uint32_t word, int first, int count)
{
    uint32_t v = Bits(word, first, count);
    return (v & (1u << (count - 1))) ? int32_t(v) - int32_t(1u << count) : int32_t(v);
}

// Sum of the three partial-product codes in bits 0-8: each code c stands for 2^(c+4) pixels,
// code 0 for nothing.
uint32_t PitchFromCodes(uint32_t codes);

// Element sizes of TexelLayout bits 19-21.
enum TexelElement : uint32_t { kElement8 = 0, kElement16 = 1, kElement32 = 2, kElement4 = 3, kElement24 = 4 };

// The views carry the names of their registers; they live apart from the tags of the same name.
namespace fields {

struct RenderCommandWord {
    uint32_t raw;
    bool AreaStipple() const { return Bit(raw, 0); }
    bool BlockMode() const { return Bit(raw, 3); }   // fill from BlockFillColour; packed host words
    bool Area() const { return Bit(raw, 6); }        // clear: a line or point (3D stage)
    bool HostData() const { return Bit(raw, 12); }   // fragments come from HostPixelData
    bool Textured() const { return Bit(raw, 13); }
    bool Fog() const { return Bit(raw, 14); }
    std::string Describe() const;
};

// SourceReadControl and DestReadControl: a frame-buffer description.
struct FrameBufferReadControl {
    uint32_t raw;
    uint32_t PitchCodes() const { return Bits(raw, 0, 9); }
    uint32_t Pitch() const { return PitchFromCodes(raw); }
    bool ReadEnable() const { return Bit(raw, 9); }
    bool Patched() const { return Bit(raw, 18) && (Bit(raw, 25) || Bit(raw, 26)); }
    bool Packed() const { return Bit(raw, 19); }
    int32_t Alignment() const { return SignedBits(raw, 20, 3); }
    bool TexelFetch() const { return Bit(raw, 29); }
    std::string Describe() const;
};

// PackedSpanLimits: two x limits in either order, the alignment copy in bits 29-31.
struct SpanLimits {
    uint32_t raw;
    uint32_t Low16() const { return Bits(raw, 0, 16); }
    uint32_t High13() const { return Bits(raw, 16, 13); }
    int32_t Lo() const { return int32_t(Low16() < High13() ? Low16() : High13()); }
    int32_t Hi() const { return int32_t(Low16() < High13() ? High13() : Low16()); }
    std::string Describe() const;
};

struct DitherControl {
    uint32_t raw;
    bool Enable() const { return Bit(raw, 0); }
    bool Dither() const { return Bit(raw, 1); }
    uint32_t Format() const { return Bits(raw, 2, 4); }
    bool RedLowInput() const { return Bit(raw, 10); }
    bool ColourOrder() const { return Bit(raw, 16); }
    std::string Describe() const;
};

struct LogicOpControl {
    uint32_t raw;
    bool Enable() const { return Bit(raw, 0); }
    uint32_t Op() const { return Bits(raw, 1, 4); }
    bool FillFromWriteData() const { return Bit(raw, 5); }
    std::string Describe() const;
};

// Tag 0x030: which scissors clip the primitive.
struct ScissorMode {
    uint32_t raw;
    bool User() const { return Bit(raw, 0); }   // [ScissorMinXY, ScissorMaxXY)
    bool Extent() const { return Bit(raw, 1); } // [0, TargetExtent)
};

// ScissorMinXY, ScissorMaxXY, TargetExtent: (y << 16) | x.
struct XYWord {
    uint32_t raw;
    int32_t X() const { return int32_t(Bits(raw, 0, 16)); }
    int32_t Y() const { return int32_t(Bits(raw, 16, 16)); }
};

struct TexelReadControl {
    uint32_t raw;
    bool Enable() const { return Bit(raw, 0); }
    uint32_t WrapU() const { return Bits(raw, 1, 2); } // 0 clamp, 1 wrap, 2 mirror
    uint32_t WrapV() const { return Bits(raw, 3, 2); }
    uint32_t Log2Width() const { return Bits(raw, 9, 4); }
    uint32_t Log2Height() const { return Bits(raw, 13, 4); }
    bool Linear() const { return Bit(raw, 17); }
    std::string Describe() const;
};

struct TexelLayout {
    uint32_t raw;
    uint32_t PitchCodes() const { return Bits(raw, 0, 9); }
    uint32_t Pitch() const { return PitchFromCodes(raw); }
    bool Patched() const { return Bit(raw, 17); }
    uint32_t Element() const { return Bits(raw, 19, 3); }
    std::string Describe() const;
};

struct TexelFormat {
    uint32_t raw;
    uint32_t Code() const { return Bits(raw, 0, 4); }
    bool NoAlpha() const { return Bit(raw, 4); }
    bool ColourOrder() const { return Bit(raw, 6); }
    std::string Describe() const;
};

struct ChromaTestControl {
    uint32_t raw;
    bool Yuy2() const { return Bit(raw, 0); }
    bool KeyTest() const { return Bit(raw, 2); }
};

struct TextureReadControlTX {
    uint32_t raw;
    bool Enable() const { return Bit(raw, 0); }
    uint32_t Log2Width() const { return Bits(raw, 1, 4); }
    uint32_t Log2Height() const { return Bits(raw, 5, 4); }
    uint32_t Log2Bpp() const { return Bits(raw, 9, 3); }
    bool Patched() const { return Bit(raw, 13); }
    bool Linear() const { return Bit(raw, 14); }       // the magnification filter
    uint32_t WrapU() const { return Bits(raw, 18, 2); } // as TexelReadControl's
    uint32_t WrapV() const { return Bits(raw, 20, 2); }
};

struct TextureFormatControlTX {
    uint32_t raw;
    bool AlphaBit() const { return Bit(raw, 1); }
    uint32_t FormatMode() const { return Bits(raw, 3, 2); }
    bool Decal() const { return Bits(raw, 5, 2) == 1; } // 500TX: decal whatever TexelBlendControl says
};

// TexelBlendControl: the texture application.
struct TexelBlendControl {
    uint32_t raw;
    bool Enable() const { return Bit(raw, 0); }
    uint32_t Mode() const { return Bits(raw, 1, 3) & 3; } // 0 modulate, 1 decal-alpha, 3 decal/copy
    bool AddSpecular() const { return Bit(raw, 6); }       // VOVEZOZI 2: + Ks x white
};

struct DepthReadControl {
    uint32_t raw;
    uint32_t PitchCodes() const { return Bits(raw, 0, 9); }
    uint32_t Pitch() const { return PitchFromCodes(raw); }
    bool SourceRead() const { return Bit(raw, 9); }
    bool Patched() const { return Bit(raw, 19); }
    std::string Describe() const;
};

struct WindowControl {
    uint32_t raw;
    bool WriteFillValue() const { return Bit(raw, 4); }
};

struct DepthTestControl {
    uint32_t raw;
    bool Enable() const { return Bit(raw, 0); }
    // The compare function as a truth table: bit 0 passes new < stored, bit 1 new = stored,
    // bit 2 new > stored (the D3DCMPFUNC value minus one).
    uint32_t Function() const { return Bits(raw, 4, 3); }
};

struct ShadingControl {
    uint32_t raw;
    bool Gouraud() const { return Bit(raw, 0) && Bit(raw, 1); }
};

struct BlendControl {
    uint32_t raw;
    bool Enable() const { return Bit(raw, 0); }
    uint32_t Source() const { return Bits(raw, 1, 4); }
    uint32_t Dest() const { return Bits(raw, 5, 3); }
    uint32_t DestFormat() const { return Bits(raw, 8, 4); }
};

} // namespace fields
} // namespace board
