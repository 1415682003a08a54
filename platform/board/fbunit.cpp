// The frame-buffer units: destination and source addressing (linear, packed, patched), the
// fragment value by source, colour conversion, logic op, write mask and the write itself.
#include <algorithm>

#include "platform/board/layout.h"
#include "platform/board/raster.h"
#include "platform/board/registers.h"

namespace board {

namespace {

constexpr int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The logic op's four bits are its truth table: bit 0 for source 1 and destination 1, bit 1
// for 1 and 0, bit 2 for 0 and 1, bit 3 for 0 and 0 (3 copies the source, 5 keeps the
// destination).
uint32_t LogicOp(uint32_t op, uint32_t s, uint32_t d)
{
    uint32_t r = 0;
    if (op & 1)
        r |= s & d;
    if (op & 2)
        r |= s & ~d;
    if (op & 4)
        r |= ~s & d;
    if (op & 8)
        r |= ~s & ~d;
    return r;
}

} // namespace

void DrawingEngine::SetUpFrameBuffer()
{
    fields::FrameBufferReadControl src{Reg(SourceReadControl)};
    // With the source read enabled SourceReadControl describes the source, and the destination
    // is described by DestReadControl when that was written since; otherwise it describes the
    // destination.
    fields::FrameBufferReadControl dest = (src.ReadEnable() && destValid_) ? fields::FrameBufferReadControl{Reg(DestReadControl)} : src;
    int64_t window = int64_t(Reg(TargetPixelOffset)) + int64_t(Reg(DestWindowBase));
    p_.dest = {window, dest.Pitch(), dest.Patched()};
    p_.packed = dest.Packed();
    p_.align = src.Alignment();
    fields::SpanLimits limits{Reg(PackedSpanLimits)};
    p_.limitLo = limits.Lo();
    p_.limitHi = limits.Hi();
    p_.src = {window + int32_t(Reg(CopySourceOffset)), src.Pitch(), src.ReadEnable() && src.Patched()};

    p_.fbWrite = Bit(Reg(DestWriteControl), 0) && frameBuffer_.Present();
    if (p_.fbWrite && p_.bpp == 0) {
        error_(p_.command.Describe() + ": the target pixel-size register selects no pixel size (TargetPixelSize " +
               std::to_string(Reg(TargetPixelSize)) + ", RuzizTargetPixelSize " + std::to_string(Reg(RuzizTargetPixelSize)) +
               "); nothing is written to the frame buffer");
        p_.fbWrite = false;
    }
    if (p_.bpp == 0)
        p_.bpp = 4; // keeps the address arithmetic defined; nothing is written
    uint32_t bpp = p_.bpp;
    p_.pixelMask = bpp == 4 ? 0xffffffffu : (1u << (8 * bpp)) - 1;
    p_.writeMask = Reg(PixelWriteMask) & p_.pixelMask;
    p_.blockColour = Reg(BlockFillColour) & p_.pixelMask;
    p_.fillData = Reg(FillWriteData) & p_.pixelMask;
    p_.flatColour = Reg(ConstantColour);
    p_.logic = {Reg(LogicOpControl)};
    p_.dither = {Reg(DitherControl)};
    p_.output = FormatFromCode(p_.dither.Format(), p_.dither.ColourOrder());
    if (p_.fbWrite && p_.dither.Enable() && (p_.output == ColourFormat::Unknown || p_.output == ColourFormat::Yuy2)) {
        error_(p_.command.Describe() + ": " + p_.dither.Describe() + " names no output format; colours are written unconverted");
        p_.dither = {0};
    }
    p_.sourceKeyTest = Bit(Reg(ChromaSourceTest), 0) &&
                       (p_.source == FragmentSource::FrameBufferCopy || p_.source == FragmentSource::TexelFetch);
    p_.keyLow = FromRedLow(Reg(KeyColourLow));
    p_.keyHigh = FromRedLow(Reg(KeyColourHigh));

    if (notes_ && p_.walk.spans > 1 && p_.fbWrite && p_.dest.pitch == 0)
        note_(p_.command.Describe() + ": destination pitch code 0 " + dest.Describe() + " for " +
              std::to_string(p_.walk.spans) + " scan lines; every line lands on the first");
    if (notes_ && p_.walk.spans > 1 && p_.fbWrite && p_.source == FragmentSource::FrameBufferCopy && p_.src.pitch == 0)
        note_(p_.command.Describe() + ": source pitch code 0 " + src.Describe() + " for " + std::to_string(p_.walk.spans) +
              " scan lines; every line reads the first");
}

bool DrawingEngine::DestAddress(int32_t x, int32_t y, int64_t& byte) const
{
    int64_t pixel;
    if (p_.dest.patched) {
        // A patched surface has no pixels left of or above its origin, nor past its pitch.
        if (x < 0 || y < 0 || (p_.dest.pitch && uint32_t(x) >= p_.dest.pitch)) {
            byte = p_.dest.base * p_.bpp;
            return false;
        }
        pixel = p_.dest.base + int64_t(PatchedOffset(uint32_t(x), uint32_t(y), p_.dest.pitch));
    } else {
        pixel = p_.dest.base + int64_t(y) * p_.dest.pitch + x;
    }
    byte = pixel * p_.bpp;
    return frameBuffer_.Holds(byte, p_.bpp);
}

// The pixel that holds the first byte of the 32-bit word holding `pixel`'s first byte.
int64_t DrawingEngine::FirstPixelOfWord(int64_t pixel) const
{
    return FloorDiv(FloorDiv(pixel * p_.bpp, 4) * 4, p_.bpp);
}

bool DrawingEngine::SourcePixel(int32_t x, int32_t y, uint32_t& raw)
{
    int64_t pixel;
    if (p_.src.patched) {
        if (x < 0 || y < 0) {
            ++p_.droppedReads;
            raw = 0;
            return false;
        }
        pixel = p_.src.base + int64_t(PatchedOffset(uint32_t(x), uint32_t(y), p_.src.pitch));
    } else if (p_.packed) {
        // Packed copies fetch whole words from the one holding the row's start; the alignment
        // shift then moves the pixels into place.
        int64_t row = p_.src.base + int64_t(y) * p_.src.pitch;
        pixel = FirstPixelOfWord(row) + x - p_.align;
    } else {
        pixel = p_.src.base + int64_t(y) * p_.src.pitch + x;
    }
    int64_t byte = pixel * p_.bpp;
    if (!frameBuffer_.Holds(byte, p_.bpp)) {
        ++p_.droppedReads;
        raw = 0;
        return false;
    }
    raw = frameBuffer_.Load(byte, p_.bpp);
    return true;
}

uint32_t DrawingEngine::ConvertColour(Rgba colour) const
{
    // The colour enters the conversion as a pipeline word, red in bits 0-7; bit 10 clear reads
    // every word as host ARGB.
    Rgba c = p_.dither.RedLowInput() ? colour : FromArgb(ToRedLow(colour));
    return Pack(p_.output, c);
}

uint32_t DrawingEngine::HostValue(uint32_t word) const
{
    if (!p_.dither.Enable())
        return word;
    return Pack(p_.output, p_.dither.RedLowInput() ? FromRedLow(word) : FromArgb(word));
}

Rgba DrawingEngine::RightAligned(uint32_t raw) const
{
    switch (p_.bpp) {
    case 1: return {uint8_t(raw), 0, 0, 0};
    case 2:
        if (frameBuffer16_ == ColourFormat::Argb1555)
            return {uint8_t(Bits(raw, 10, 5)), uint8_t(Bits(raw, 5, 5)), uint8_t(Bits(raw, 0, 5)), uint8_t(Bits(raw, 15, 1))};
        return {uint8_t(Bits(raw, 11, 5)), uint8_t(Bits(raw, 5, 6)), uint8_t(Bits(raw, 0, 5)), 0};
    case 3: return {uint8_t(raw >> 16), uint8_t(raw >> 8), uint8_t(raw), 0};
    default: return FromArgb(raw);
    }
}

namespace {

bool InRange(Rgba c, Rgba lo, Rgba hi)
{
    return c.r >= lo.r && c.r <= hi.r && c.g >= lo.g && c.g <= hi.g && c.b >= lo.b && c.b <= hi.b && c.a >= lo.a && c.a <= hi.a;
}

} // namespace

bool DrawingEngine::SourceKeyed(uint32_t raw) const { return InRange(RightAligned(raw), p_.keyLow, p_.keyHigh); }

bool DrawingEngine::Fragment(int32_t x, int32_t y, uint32_t spanIndex, int32_t step, uint32_t hostWord, int64_t& byte,
                             uint32_t& value)
{
    if (Scissored(x, y) || StippledOut(x, y))
        return false;
    if (!DestAddress(x, y, byte)) {
        ++p_.droppedWrites;
        p_.firstDropped = byte / p_.bpp;
        return false;
    }
    switch (p_.source) {
    case FragmentSource::Host: value = HostValue(hostWord); return true;
    case FragmentSource::FrameBufferCopy: return SourcePixel(x, y, value) && !(p_.sourceKeyTest && SourceKeyed(value));
    case FragmentSource::TexelFetch: return FetchTexel(spanIndex, step, value) && !(p_.sourceKeyTest && SourceKeyed(value));
    case FragmentSource::BlockFill: value = p_.blockColour; return true;
    case FragmentSource::FillData: value = p_.fillData; return true;
    case FragmentSource::Texture: {
        Rgba colour;
        uint32_t raw;
        if (!Sample(spanIndex, step, raw, colour))
            return false;
        value = p_.dither.Enable() ? ConvertColour(colour) : raw;
        return true;
    }
    case FragmentSource::Flat:
        value = p_.dither.Enable() ? ConvertColour(FromRedLow(p_.flatColour)) : p_.flatColour;
        return true;
    }
    return false;
}

void DrawingEngine::WritePixel(int64_t byte, uint32_t value)
{
    value &= p_.pixelMask;
    if (p_.logic.Enable() || p_.writeMask != p_.pixelMask) {
        uint32_t old = frameBuffer_.Load(byte, p_.bpp);
        if (p_.logic.Enable())
            value = LogicOp(p_.logic.Op(), value, old) & p_.pixelMask;
        value = (old & ~p_.writeMask) | (value & p_.writeMask);
    }
    frameBuffer_.Store(byte, p_.bpp, value);
    ++pixelsWritten_;
}

// Packed host data: the span's words form a little-endian byte stream starting at the first
// walked word; destination pixel X takes the stream pixel X - D counted from that word's
// first byte, D being the signed alignment of SourceReadControl bits 20-22.
void DrawingEngine::PackedHostSpan(const Span& words)
{
    if (!p_.fbWrite)
        return;
    std::vector<uint32_t> stream(host_.words);
    if (!words.forward)
        std::reverse(stream.begin(), stream.end());
    int64_t streamBytes = int64_t(stream.size()) * 4;
    int64_t first = std::max<int64_t>(FloorDiv(int64_t(words.lo) * 4 + p_.bpp - 1, p_.bpp), p_.limitLo);
    int64_t end = std::min<int64_t>(FloorDiv(int64_t(words.hi) * 4, p_.bpp), p_.limitHi);
    for (int64_t x = first; x < end; ++x) {
        int64_t at = (x - p_.align) * p_.bpp - int64_t(words.lo) * 4;
        if (at < 0 || at + p_.bpp > streamBytes)
            continue;
        uint32_t raw = 0;
        for (uint32_t i = 0; i < p_.bpp; ++i) {
            int64_t b = at + i;
            raw |= ((stream[size_t(b / 4)] >> (8 * (b % 4))) & 0xffu) << (8 * i);
        }
        HostPixel(int32_t(x), words.y, raw);
    }
}

} // namespace board
