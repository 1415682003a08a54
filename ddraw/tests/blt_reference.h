// Blits checked against the same operation done on the processor: surfaces painted with noise,
// the memory around them kept, and every pixel of a rectangle compared with a reference.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

#include "ddraw/src/blt.h"
#include "ddraw/tests/ddraw_fixture.h"

namespace bltref {

using namespace board;

// Test formats for 16-, 32- (with alpha) and 8-bit textures whose depth need not be the screen's.
inline const DDPIXELFORMAT k565 = DDrawMachine::Rgb(16, 0xf800, 0x7e0, 0x1f);
inline const DDPIXELFORMAT k8888 = DDrawMachine::Rgb(32, 0xff0000, 0xff00, 0xff, 0xff000000);
inline const DDPIXELFORMAT k332 = DDrawMachine::Rgb(8, 0xe0, 0x1c, 0x03);

// A surface's pixels in its linear layout, read and written with the processor.
struct View {
    Bus* bus;
    DDSurface* s;
    uint32_t bytes;
    // With both left at 0, the view covers the whole surface; setting them limits painting and
    // checks to the top-left corner.
    int32_t width = 0, height = 0; // a corner of a larger surface, or 0 for the whole of it
    // Bus address of a pixel. With pitch 128 and 2 bytes a pixel, (3,2) lies at fpVidMem + 256 +
    // 6.
    uint32_t At(int32_t x, int32_t y) const { return s->gbl.fpVidMem + uint32_t(y) * uint32_t(s->gbl.lPitch) + uint32_t(x) * bytes; }
    // Pixels are read and written a byte at a time, lowest byte first.
    uint32_t Get(int32_t x, int32_t y) const
    {
        uint32_t v = 0;
        for (uint32_t i = 0; i < bytes; ++i)
            v |= uint32_t(bus->Read8(At(x, y) + i)) << (8 * i);
        return v;
    }
    void Set(int32_t x, int32_t y, uint32_t v) const
    {
        for (uint32_t i = 0; i < bytes; ++i)
            bus->Write8(At(x, y) + i, uint8_t(v >> (8 * i)));
    }
    int32_t Width() const { return width ? width : s->gbl.wWidth; }
    int32_t Height() const { return height ? height : s->gbl.wHeight; }
    // The 4-byte case is written out because shifting 1u by 32 is undefined; 2 bytes give 0xffff.
    uint32_t Mask() const { return bytes == 4 ? 0xffffffffu : (1u << (8 * bytes)) - 1; }
    void Paint(uint32_t salt) const
    {
        for (int32_t y = 0; y < Height(); ++y)
            for (int32_t x = 0; x < Width(); ++x)
                Set(x, y, (uint32_t(x * 7 + y * 131) * 2654435761u ^ salt) & Mask());
    }
};

// Half-open: right and bottom are outside.
inline bool Inside(int32_t x, int32_t y, const RECTL& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The memory region a surface lies in, as it was before a blit.
struct Before {
    BusAddr base = 0;
    std::vector<uint8_t> bytes;
    uint32_t Get(const View& v, int32_t x, int32_t y) const
    {
        uint32_t value = 0;
        for (uint32_t i = 0; i < v.bytes; ++i)
            value |= uint32_t(bytes[v.At(x, y) + i - base]) << (8 * i);
        return value;
    }
};

// Copies the whole memory region around the surface, not only its rows, so writes past the surface
// also show.
inline Before Snapshot(const View& v)
{
    const Region& r = v.bus->FindRegion(v.s->gbl.fpVidMem);
    auto span = v.bus->Span(r.base, r.size);
    return {r.base, std::vector<uint8_t>(span.begin(), span.end())};
}

using Accept = std::function<bool(int32_t x, int32_t y, uint32_t got)>;

// Pixels of `rect` in `v` must be accepted; every other byte of the region keeps its value.
inline ::testing::AssertionResult Drew(const Before& before, const View& v, const RECTL& rect, const Accept& accept)
{
    auto now = v.bus->Span(before.base, uint32_t(before.bytes.size()));
    std::ostringstream out;
    int bad = 0;
    // Every wrong byte or pixel is counted, but only the first four are described.
    auto fail = [&](const std::string& what) {
        if (bad++ < 4)
            out << "\n  " << what;
    };
    const uint32_t first = v.s->gbl.fpVidMem - before.base;
    const uint32_t pitch = uint32_t(v.s->gbl.lPitch), span = pitch * uint32_t(v.Height());
    // Outside the surface's rows only a changed byte needs a closer look.
    auto same = [&](uint32_t from, uint32_t to) { return std::memcmp(now.data() + from, before.bytes.data() + from, to - from) == 0; };
    const uint32_t end = first + span, size = uint32_t(now.size());
    for (uint32_t i = 0; i < size; ++i) {
        // When nothing before the surface changed, the scan jumps straight to its first row; when
        // nothing after its last row changed, the scan stops there.
        if (i == 0 && same(0, first))
            i = first;
        if (i == end && same(end, size))
            break;
        if (i >= first && i < end) {
            const uint32_t column = (i - first) % pitch;
            const int32_t x = int32_t(column / v.bytes), y = int32_t((i - first) / pitch);
            // Pitch padding past the row's width and pixels outside `rect` fall through to the
            // byte comparison. Pixels inside `rect` are judged once, at their first byte.
            if (column < uint32_t(v.Width()) * v.bytes && Inside(x, y, rect)) {
                if (column % v.bytes == 0 && !accept(x, y, v.Get(x, y))) {
                    std::ostringstream p;
                    p << "pixel (" << x << "," << y << ") is 0x" << std::hex << v.Get(x, y);
                    fail(p.str());
                }
                continue;
            }
        }
        if (now[i] != before.bytes[i]) {
            std::ostringstream p;
            if (i < first)
                p << "byte " << first - i << " before the surface";
            else if (i >= end)
                p << "byte " << i - end << " after the surface";
            else
                p << "pixel (" << (i - first) % pitch / v.bytes << "," << (i - first) / pitch << ") outside the rectangle";
            p << " changed from 0x" << std::hex << int(before.bytes[i]) << " to 0x" << int(now[i]);
            fail(p.str());
        }
    }
    if (bad == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " wrong bytes or pixels:" << out.str();
}

inline ::testing::AssertionResult Drew(const Before& before, const View& v, const RECTL& rect,
                                const std::function<uint32_t(int32_t, int32_t)>& want)
{
    // Both the reference and the read value are cut to the pixel size, so wider `want` values
    // still match.
    auto result = Drew(before, v, rect, [&](int32_t x, int32_t y, uint32_t got) { return got == (want(x, y) & v.Mask()); });
    if (!result)
        result << "\n  (pixel (" << rect.left << "," << rect.top << ") should be 0x" << std::hex
               << (want(rect.left, rect.top) & v.Mask()) << ")";
    return result;
}

struct Machine {
    Machine(const char* profile, uint32_t pixelSize) : d(profile, {640, 480, pixelSize}) {}
    HRESULT Open() { return d.Open(); }
    View Make(uint32_t caps, uint32_t w, uint32_t h, const DDPIXELFORMAT* pf = nullptr)
    {
        DDSurface* s = pf ? d.Create(DDrawMachine::Desc(caps, w, h, *pf)) : d.Create(DDrawMachine::Desc(caps, w, h));
        EXPECT_NE(s, nullptr);
        // Without a format, the pixel size follows the screen.
        const uint32_t bits = pf ? pf->dwRGBBitCount : BitsPerPixel(d.m.Data().PixelSize);
        return {&d.m.Bus(), s, bits / 8};
    }
    View ZBuffer(uint32_t w, uint32_t h)
    {
        DDSurface* s = d.Create(DDrawMachine::ZBuffer(w, h, 32));
        EXPECT_NE(s, nullptr);
        return {&d.m.Bus(), s, 4};
    }
    HRESULT Fill(const View& v, RECTL r, uint32_t colour)
    {
        DDBLTFX fx{};
        fx.dwFillColor = colour;
        return d.runtime->Blt(v.s, &r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }
    HRESULT Copy(const View& to, RECTL rt, const View& from, RECTL rf, uint32_t flags = 0, uint32_t ddfx = 0, uint32_t key = 0)
    {
        DDBLTFX fx{};
        fx.dwROP = SRCCOPY;
        fx.dwDDFX = ddfx;
        // The key is the same value at both ends of the range, so only exactly that colour counts
        // as transparent.
        fx.ddckSrcColorkey = {key, key};
        return d.runtime->Blt(to.s, &rt, from.s, &rf, DDBLT_ROP | DDBLT_WAIT | flags, &fx);
    }
    std::string Errors()
    {
        std::string all;
        for (const std::string& e : d.m.Chip().Errors())
            all += e + "\n";
        return all;
    }
    DDrawMachine d;
};

struct CopyCase {
    RECTL to, from;
};

// A copy's reference: the source pixel at the same place in the rectangle, as it was before.
inline std::function<uint32_t(int32_t, int32_t)> Moved(const Before& before, const View& from, const CopyCase& c)
{
    // `before` and `from` are captured by reference and must outlive the returned function. The
    // source pixel is found by the destination pixel's offset from `to`, added to `from`'s corner.
    return [&before, &from, c](int32_t x, int32_t y) { return before.Get(from, x - c.to.left + c.from.left, y - c.to.top + c.from.top); };
}

inline std::function<uint32_t(int32_t, int32_t)> Constant(uint32_t v)
{
    return [v](int32_t, int32_t) { return v; };
}

} // namespace bltref
