/*
 * Decodes register words for display. PitchFromCodes turns three packed pitch codes into a pitch.
 * Each field wrapper's Describe formats its decoded fields through a small snprintf helper into
 * one readable string.
 */
#include "platform/board/register_fields.h"

#include <cstdio>

namespace board {

namespace {

// Formats into a fixed 160-byte buffer. snprintf cuts longer output to 159 characters and always
// ends it with a terminator, so an overlong description is truncated rather than overflowing.
std::string Printf(const char* fmt, auto... args)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

} // namespace

// Reads three 3-bit codes, lowest field first. Each nonzero code c adds 2^(c+4) and a zero code
// adds nothing. Example: codes 0o053 give fields 3, 5 and 0, so the pitch is 128 + 512 = 640.
uint32_t PitchFromCodes(uint32_t codes)
{
    uint32_t pitch = 0;
    for (int field = 0; field < 3; ++field)
        if (uint32_t c = Bits(codes, 3 * field, 3))
            pitch += 1u << (c + 4);
    return pitch;
}

namespace fields {

std::string RenderCommandWord::Describe() const
{
    return Printf("RenderCommand{0x%x%s%s%s%s}", raw, Area() ? " area" : " line/point", BlockMode() ? " block" : "",
                  HostData() ? " host-data" : "", Textured() ? " textured" : "");
}

std::string FrameBufferReadControl::Describe() const
{
    // Printing the codes in octal shows each 3-bit pitch code as one digit.
    return Printf("{pitch %u (codes 0o%03o)%s%s%s align %d%s}", Pitch(), PitchCodes(), ReadEnable() ? " read" : "",
                  Packed() ? " packed" : "", Patched() ? " patched" : "", Alignment(), TexelFetch() ? " texel-fetch" : "");
}

std::string SpanLimits::Describe() const { return Printf("PackedSpanLimits{x %d..%d}", Lo(), Hi()); }

std::string DitherControl::Describe() const
{
    return Printf("DitherControl{%s format %u order %u input %s}", Enable() ? "on" : "off", Format(),
                  unsigned(ColourOrder()), RedLowInput() ? "red-low" : "ARGB");
}

std::string LogicOpControl::Describe() const
{
    return Printf("LogicOpControl{%s op %u%s}", Enable() ? "on" : "off", Op(), FillFromWriteData() ? " fill-data" : "");
}

std::string TexelReadControl::Describe() const
{
    return Printf("TexelReadControl{%s wrap %u/%u size 2^%u x 2^%u %s}", Enable() ? "on" : "off", WrapU(), WrapV(),
                  Log2Width(), Log2Height(), Linear() ? "bilinear" : "nearest");
}

std::string TexelLayout::Describe() const
{
    return Printf("TexelLayout{pitch %u element %u%s}", Pitch(), Element(), Patched() ? " patched" : "");
}

std::string TexelFormat::Describe() const
{
    return Printf("TexelFormat{code %u order %u%s}", Code(), unsigned(ColourOrder()), NoAlpha() ? " no-alpha" : "");
}

std::string DepthReadControl::Describe() const
{
    return Printf("DepthReadControl{pitch %u%s%s}", Pitch(), SourceRead() ? " source-read" : "", Patched() ? " patched" : "");
}

} // namespace fields
} // namespace board
