// A chip on a bus of its own with a small frame buffer, local buffer and AGP memory, fed
// register sequences through the FIFO window, for the drawing-unit tests. Expected pixels are
// worked out in the tests themselves; nothing here reaches into the model's own helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "platform/board/chip.h"

namespace board::drawing {

constexpr BusAddr kRegs = 0x40000000;
constexpr BusAddr kFb = 0x80000000;
constexpr BusAddr kLb = 0x90000000;
constexpr BusAddr kAgp = 0xa0000000;

struct Write {
    uint32_t tag;
    uint32_t value;
};
using Writes = std::vector<Write>;

inline Writes operator+(Writes a, const Writes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Rect {
    int32_t left, top, right, bottom;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

inline std::string Hex(uint64_t v)
{
    char b[24];
    std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

// Little-endian pixel access to a byte image.
inline uint32_t Get(std::span<const uint8_t> m, uint64_t byte, uint32_t bytes)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        v |= uint32_t(m[byte + i]) << (8 * i);
    return v;
}
inline void Put(std::span<uint8_t> m, uint64_t byte, uint32_t bytes, uint32_t v)
{
    for (uint32_t i = 0; i < bytes; ++i)
        m[byte + i] = uint8_t(v >> (8 * i));
}

class Rig {
public:
    explicit Rig(const char* profileKey, uint32_t fbBytes = 0x10000, uint32_t lbBytes = 0x8000, uint32_t agpBytes = 0)
        : profile(*FindBoardProfile(profileKey)), chip(profile, bus, clock), fbBytes_(fbBytes), lbBytes_(lbBytes)
    {
        bus.AddRegion("register window", RegionKind::Registers, kRegs, kRegisterWindowSize);
        bus.AddRegion("frame buffer", RegionKind::FrameBuffer, kFb, fbBytes);
        if (lbBytes)
            bus.AddRegion("local buffer", RegionKind::LocalBuffer, kLb, lbBytes);
        if (agpBytes)
            bus.AddRegion("AGP memory", RegionKind::AgpMemory, kAgp, agpBytes);
        bus.AttachRegisterDecoder(&chip);
        chip.SetTraceEnabled(true); // the drawing tests read the trace and its notes
    }

    void Send(const Writes& writes)
    {
        for (const Write& w : writes) {
            bus.Write32(kRegs + FifoPort, w.tag);
            bus.Write32(kRegs + FifoPort, w.value);
        }
    }
    // Bulk words to one tag, in hold writes of at most 64 words.
    void Hold(uint32_t tag, const std::vector<uint32_t>& words)
    {
        for (size_t i = 0; i < words.size(); i += 64) {
            size_t n = std::min<size_t>(64, words.size() - i);
            bus.Write32(kRegs + FifoPort, uint32_t((n - 1) << 16) | tag);
            for (size_t j = 0; j < n; ++j)
                bus.Write32(kRegs + FifoPort, words[i + j]);
        }
    }
    void Control(uint32_t offset, uint32_t value) { bus.Write32(kRegs + offset, value); }

    std::span<uint8_t> Fb() { return bus.Span(kFb, fbBytes_); }
    std::span<uint8_t> Lb() { return bus.Span(kLb, lbBytes_); }
    std::vector<uint8_t> FbCopy() { return {Fb().begin(), Fb().end()}; }

    // Deterministic noise, so that bytes a primitive must leave alone are checked too.
    static void Noise(std::span<uint8_t> m, uint32_t seed)
    {
        uint32_t x = seed * 2654435761u + 1;
        for (uint8_t& b : m) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = uint8_t(x);
        }
    }

    std::string Diagnostics() const
    {
        std::string s;
        for (const std::string& e : chip.Errors())
            s += "  error: " + e + "\n";
        for (const TraceNote& n : chip.Notes())
            s += "  note: " + n.text + "\n";
        return s;
    }

    const BoardProfile& profile;
    Bus bus;
    win32::Clock clock;
    Chip chip;

private:
    uint32_t fbBytes_, lbBytes_;
};

// Compares two byte images a pixel at a time and prints the first mismatches with their
// coordinates in a surface of `pitch` pixels at pixel offset `origin`.
inline ::testing::AssertionResult SameImage(std::span<const uint8_t> got, std::span<const uint8_t> want, uint32_t bpp,
                                            int64_t origin, uint32_t pitch)
{
    std::string out;
    int shown = 0, bad = 0;
    for (uint64_t byte = 0; byte + bpp <= want.size(); byte += bpp) {
        uint32_t g = Get(got, byte, bpp), w = Get(want, byte, bpp);
        if (g == w)
            continue;
        ++bad;
        if (shown++ < 6) {
            int64_t pixel = int64_t(byte / bpp) - origin;
            out += "\n  pixel (" + std::to_string(pixel % int64_t(pitch)) + ", " + std::to_string(pixel / int64_t(pitch)) +
                   ") byte " + Hex(byte) + ": got " + Hex(g) + ", want " + Hex(w);
        }
    }
    if (!bad)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " pixels differ:" << out;
}

// The state the display driver's mode set-up leaves behind (DisableAllUnits, then
// ChangeDDHAL32Mode) as far as 2D drawing depends on it, for pixel-size code k and a screen
// extent of (height << 16) | width.
inline Writes ModeSetUp(const BoardProfile& profile, uint32_t k, uint32_t screenCodes, uint32_t extent = (256u << 16) | 64)
{
    Writes w = {{DitherControl, 0}, {LogicOpControl, 0}, {ScissorControl, 0}, {SourceReadControl, screenCodes},
                {DepthReadControl, screenCodes}, {DestWriteControl, 1}, {TargetPixelOffset, 0},
                {PixelWriteMask, 0xffffffff}, {ScissorMinXY, 0}, {ScissorMaxXY, extent}, {TargetExtent, extent},
                {MainEdgeStepX, 0}, {SideEdgeStepX, 0}};
    if (profile.family == kFamilyVovezozi)
        return w + Writes{{TexelReadControl, 0x17601}, {WindowControl, 0x40000}, {TargetPixelSize, k}};
    return w + Writes{{WindowControl, 24}, {DepthTestControl, 121}, {RuzizTargetPixelSize, 2 - k}};
}

inline uint32_t BytesPerPixel(uint32_t k) { return k == 4 ? 3 : 1u << k; }

} // namespace board::drawing
