/*
 * Tests the driver's colour fills, raster-op fills and copies on a simulated board. BltMachine
 * opens a DDrawMachine at 640x480 in one profile and depth and creates offscreen surfaces. Pixels
 * seeds and reads those surfaces byte by byte over the machine's bus. Each test issues Blt
 * requests through the runtime, reads the pixels back and compares them with values computed from
 * Seed or a sentinel. Some tests also check which fill path the chip trace shows, or call the HAL
 * callback or the copy routine directly.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ddraw/src/blt.h"
#include "ddraw/tests/ddraw_fixture.h"

using namespace board;

namespace {

// Pixels of a surface, read and written with the processor.
struct Pixels {
    DDrawMachine& d;
    DDSurface* s;
    // Bytes per pixel, 1 to 4; every access reads or writes exactly this many bytes.
    uint32_t bytes;
    // Byte address of pixel (x, y): base plus y rows of lPitch bytes plus x pixels. With a pitch
    // of 192 and 2 bytes a pixel, (3, 2) is base + 384 + 6 = base + 390.
    uint32_t Address(int32_t x, int32_t y) const { return s->gbl.fpVidMem + uint32_t(y) * uint32_t(s->gbl.lPitch) + uint32_t(x) * bytes; }
    // Assembles the pixel with the least significant byte first, byte i going into bits 8*i. Bytes
    // 0x11, 0x22, 0x33 at 24 bpp read as 0x332211, so the result never exceeds Mask().
    uint32_t Get(int32_t x, int32_t y) const
    {
        uint32_t v = 0;
        for (uint32_t i = 0; i < bytes; ++i)
            v |= uint32_t(d.m.Bus().Read8(Address(x, y) + i)) << (8 * i);
        return v;
    }
    // Writes only the low `bytes` bytes of v, lowest first, and drops the higher bits. This is why
    // every expected value in the tests is masked with Mask().
    void Set(int32_t x, int32_t y, uint32_t v) const
    {
        for (uint32_t i = 0; i < bytes; ++i)
            d.m.Bus().Write8(Address(x, y) + i, uint8_t(v >> (8 * i)));
    }
    // Visits every pixel of the surface's wWidth by wHeight area row by row and stores f(x, y)
    // through Set.
    void Fill(const std::function<uint32_t(int32_t, int32_t)>& f) const
    {
        for (int32_t y = 0; y < s->gbl.wHeight; ++y)
            for (int32_t x = 0; x < s->gbl.wWidth; ++x)
                Set(x, y, f(x, y));
    }
    // All ones across one pixel. Four bytes is special-cased because shifting 1u by 32 is
    // undefined. At 3 bytes the mask is (1 << 24) - 1 = 0xffffff.
    uint32_t Mask() const { return bytes == 4 ? 0xffffffff : (1u << (8 * bytes)) - 1; }
};

// A distinct value for every pixel, at the depth's width.
uint32_t Seed(int32_t x, int32_t y, uint32_t salt) { return uint32_t(x * 7 + y * 131) * 2654435761u ^ salt; }

struct Profiled {
    const char* profile;
    uint32_t pixelSize;
};

// Label for SCOPED_TRACE, so a failure names the profile and its depth.
std::string Name(const Profiled& p) { return std::string(p.profile) + " at " + std::to_string(BitsPerPixel(p.pixelSize)) + " bpp"; }

// Every profile at the depths its chip draws.
const Profiled kDepths[] = {
    {"ruziz300sx", kPixel8},    {"ruziz300sx", kPixel16},   {"ruziz300sx", kPixel32},  {"ruziz500tx", kPixel8},
    {"ruziz500tx-delta", kPixel16}, {"ruziz500tx", kPixel32}, {"ruzizmx", kPixel16},      {"ruzizmx-delta", kPixel32},
    {"vovezozi", kPixel8},      {"vovezozi", kPixel16},     {"vovezozi", kPixel32},    {"vovezozi2-pci", kPixel16},
    {"vovezozi2-pci", kPixel24}, {"vovezozi2-agp", kPixel32}, {"vovezozi-delta", kPixel16}, {"vovezozi-delta", kPixel32},
};

// Owns one DDrawMachine opened at 640x480 in the profile's pixel size and hands out Pixels views
// of surfaces created in it. bytes is set once from the depth: 8 bpp gives 1 and 24 bpp gives 3. A
// failed Open or Create is only recorded as a non-fatal expectation, so the test carries on.
class BltMachine {
public:
    explicit BltMachine(const Profiled& p) : d(p.profile, {640, 480, p.pixelSize})
    {
        EXPECT_EQ(d.Open(), DD_OK);
        bytes = BitsPerPixel(p.pixelSize) / 8;
    }
    Pixels Surface(uint32_t width, uint32_t height)
    {
        DDSurface* s = d.Create(DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN, width, height));
        EXPECT_NE(s, nullptr);
        return {d, s, bytes};
    }
    // Colour fill of r through the runtime. DDBLT_WAIT makes the call wait for the chip rather
    // than come back busy.
    HRESULT Fill(Pixels& p, RECTL r, uint32_t color)
    {
        DDBLTFX fx{};
        fx.dwFillColor = color;
        return d.runtime->Blt(p.s, &r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }
    // Source copy of rf in `from` to rt in `to`. Every caller passes rectangles of equal size, and
    // `to` and `from` may be the same surface.
    HRESULT Copy(Pixels& to, RECTL rt, Pixels& from, RECTL rf)
    {
        DDBLTFX fx{};
        fx.dwROP = SRCCOPY;
        return d.runtime->Blt(to.s, &rt, from.s, &rf, DDBLT_ROP | DDBLT_WAIT, &fx);
    }
    DDrawMachine d;
    uint32_t bytes = 0;
};

// The test is half-open: right and bottom are outside, so {95, 39, 96, 40} holds only pixel (95,
// 39).
bool Inside(int32_t x, int32_t y, const RECTL& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// For every depth, each rectangle is filled with each colour on a surface reset to a sentinel, and
// all 96x40 pixels are checked. Pixels inside must hold the colour cut to the pixel width; pixels
// outside must keep the sentinel. The rectangles are an interior block, the whole surface, the
// last pixel alone and a one-pixel column.
TEST(Fills, ExactlyTheRectangleTakesTheColour)
{
    for (const Profiled& p : kDepths) {
        SCOPED_TRACE(Name(p));
        BltMachine m(p);
        Pixels s = m.Surface(96, 40);
        // Masked so that it compares equal to what Get returns: 0x5a at 8 bpp, 0x5a5a at 16.
        const uint32_t sentinel = 0x5a5a5a5a & s.Mask();
        const RECTL rects[] = {{3, 2, 61, 17}, {0, 0, 96, 40}, {95, 39, 96, 40}, {1, 5, 2, 30}};
        for (uint32_t color : {0x12345678u, 0x00808080u, 0xffffffffu}) {
            for (const RECTL& r : rects) {
                s.Fill([&](int32_t, int32_t) { return sentinel; });
                ASSERT_EQ(m.Fill(s, r, color), DD_OK);
                uint32_t bad = 0;
                for (int32_t y = 0; y < 40 && bad < 3; ++y)
                    for (int32_t x = 0; x < 96 && bad < 3; ++x) {
                        // At 16 bpp, 0x12345678 expects 0x5678.
                        uint32_t want = Inside(x, y, r) ? color & s.Mask() : sentinel;
                        if (s.Get(x, y) != want) {
                            ADD_FAILURE() << "colour 0x" << std::hex << color << " rect (" << std::dec << r.left << ","
                                          << r.top << ")-(" << r.right << "," << r.bottom << "): pixel (" << x << ","
                                          << y << ") is 0x" << std::hex << s.Get(x, y) << ", expected 0x" << want;
                            ++bad;
                        }
                    }
            }
        }
        // The streamed message is only built when the expectation fails, so front() is read only
        // when the list is not empty.
        EXPECT_TRUE(m.d.m.Chip().Errors().empty()) << m.d.m.Chip().Errors().front();
    }
}

// ROP-only requests with no source. WHITENESS must set every bit of the pixel and BLACKNESS must
// clear them. (4, 1) and (19, 4) are the first and last pixels of r, and (20, 3) lies just right
// of it.
TEST(Fills, BlacknessAndWhiteness)
{
    for (const Profiled& p : {Profiled{"ruziz500tx", kPixel16}, Profiled{"vovezozi", kPixel32}}) {
        SCOPED_TRACE(Name(p));
        BltMachine m(p);
        Pixels s = m.Surface(32, 8);
        s.Fill([](int32_t x, int32_t y) { return Seed(x, y, 1); });
        DDBLTFX fx{};
        fx.dwROP = WHITENESS;
        const RECTL r{4, 1, 20, 5};
        ASSERT_EQ(m.d.runtime->Blt(s.s, &r, nullptr, nullptr, DDBLT_ROP, &fx), DD_OK);
        EXPECT_EQ(s.Get(4, 1), s.Mask());
        EXPECT_EQ(s.Get(19, 4), s.Mask());
        fx.dwROP = BLACKNESS;
        ASSERT_EQ(m.d.runtime->Blt(s.s, &r, nullptr, nullptr, DDBLT_ROP, &fx), DD_OK);
        EXPECT_EQ(s.Get(10, 3), 0u);
        EXPECT_EQ(s.Get(20, 3), Seed(20, 3, 1) & s.Mask()) << "outside the rectangle";
    }
}

TEST(Fills, TheBlockPathIsTakenOnlyForWordPatterns)
{
    // 24 bpp: grey fills block-fill, other colours take the plain path; the pixels agree.
    BltMachine m({"vovezozi2-pci", kPixel24});
    Pixels s = m.Surface(32, 4);
    // Scans the trace backwards for the latest BlockFillColour or FillWriteData write and returns
    // its tag, or 0 if there is none. This names the path the last fill took.
    auto lastFill = [&] {
        for (auto it = m.d.m.Chip().Trace().rbegin(); it != m.d.m.Chip().Trace().rend(); ++it)
            if (it->tag == BlockFillColour || it->tag == FillWriteData)
                return it->tag;
        return 0u;
    };
    // 0x808080 has three equal bytes. 0x808081 differs only in its lowest byte and must take the
    // other path while giving the same pixels.
    ASSERT_EQ(m.Fill(s, {0, 0, 32, 4}, 0x808080), DD_OK);
    EXPECT_EQ(lastFill(), uint32_t(BlockFillColour));
    EXPECT_EQ(s.Get(31, 3), 0x808080u);
    ASSERT_EQ(m.Fill(s, {0, 0, 32, 4}, 0x808081), DD_OK);
    EXPECT_EQ(lastFill(), uint32_t(FillWriteData));
    EXPECT_EQ(s.Get(17, 2), 0x808081u);
}

struct CopyCase {
    const char* name;
    RECTL to, from;
};

// The left edges of destination and source are each shifted by 0 to 3 pixels, giving 16
// combinations. The 37-pixel width is odd, so the right edges vary too. rt spans x 8+dl to 44+dl
// on rows 3 to 18, and rf spans x 16+sl to 52+sl on rows 5 to 20; both lie inside 64x24.
TEST(Copies, BetweenSurfacesAtEveryAlignment)
{
    for (const Profiled& p : kDepths) {
        SCOPED_TRACE(Name(p));
        BltMachine m(p);
        Pixels from = m.Surface(64, 24);
        Pixels to = m.Surface(64, 24);
        from.Fill([](int32_t x, int32_t y) { return Seed(x, y, 0x1234); });
        for (int32_t dl = 0; dl < 4; ++dl)
            for (int32_t sl = 0; sl < 4; ++sl) {
                to.Fill([](int32_t, int32_t) { return 0x77777777u; });
                const RECTL rt{8 + dl, 3, 8 + dl + 37, 19}, rf{16 + sl, 5, 16 + sl + 37, 21};
                ASSERT_EQ(m.Copy(to, rt, from, rf), DD_OK);
                int bad = 0;
                for (int32_t y = 0; y < 24 && bad < 2; ++y)
                    for (int32_t x = 0; x < 64 && bad < 2; ++x) {
                        // Each destination pixel maps back by the offset between the rectangles.
                        // With dl = 1 and sl = 2, destination (9, 3) must hold source (18, 5).
                        uint32_t want = Inside(x, y, rt) ? Seed(x - rt.left + rf.left, y - rt.top + rf.top, 0x1234) & to.Mask()
                                                         : 0x77777777u & to.Mask();
                        if (to.Get(x, y) != want) {
                            ADD_FAILURE() << "dest left +" << dl << ", source left +" << sl << ": pixel (" << x << "," << y
                                          << ") is 0x" << std::hex << to.Get(x, y) << ", expected 0x" << want;
                            ++bad;
                        }
                    }
            }
        EXPECT_TRUE(m.d.m.Chip().Errors().empty()) << m.d.m.Chip().Errors().front();
    }
}

// Source and destination overlap in one surface, so a copy that read in the wrong order would pick
// up pixels it had already overwritten. The expected values come from Seed rather than from the
// surface, so they are the pixels as they were before the copy.
TEST(Copies, OverlappingScrollsWithinOneSurface)
{
    const CopyCase cases[] = {
        {"down and right (source first in memory)", {5, 4, 45, 20}, {2, 1, 42, 17}},
        {"up and left (source later in memory)", {2, 1, 42, 17}, {5, 4, 45, 20}},
        {"one row down", {0, 1, 48, 24}, {0, 0, 48, 23}},
        {"one pixel left", {0, 0, 47, 24}, {1, 0, 48, 24}},
        {"one pixel right", {1, 0, 48, 24}, {0, 0, 47, 24}},
        {"three pixels right on one row", {3, 5, 40, 6}, {0, 5, 37, 6}},
    };
    for (const Profiled& p : kDepths) {
        SCOPED_TRACE(Name(p));
        BltMachine m(p);
        Pixels s = m.Surface(48, 24);
        for (const CopyCase& c : cases) {
            s.Fill([](int32_t x, int32_t y) { return Seed(x, y, 99); });
            ASSERT_EQ(m.Copy(s, c.to, s, c.from), DD_OK) << c.name;
            int bad = 0;
            for (int32_t y = 0; y < 24 && bad < 2; ++y)
                for (int32_t x = 0; x < 48 && bad < 2; ++x) {
                    uint32_t want = Inside(x, y, c.to) ? Seed(x - c.to.left + c.from.left, y - c.to.top + c.from.top, 99)
                                                       : Seed(x, y, 99);
                    if (s.Get(x, y) != (want & s.Mask())) {
                        ADD_FAILURE() << c.name << ": pixel (" << x << "," << y << ") is 0x" << std::hex << s.Get(x, y)
                                      << ", expected 0x" << (want & s.Mask());
                        ++bad;
                    }
                }
        }
    }
}

TEST(Copies, ASourceAboveOrLeftOfTheSurfaceIsCut)
{
    // Through the copy routines themselves: DirectDraw never passes such rectangles.
    BltMachine m({"vovezozi", kPixel16});
    Pixels from = m.Surface(32, 16), to = m.Surface(32, 16);
    from.Fill([](int32_t x, int32_t y) { return Seed(x, y, 5); });
    to.Fill([](int32_t, int32_t) { return 0u; });
    DriverData* dd = &m.d.m.Data();
    SurfaceData* fs = SurfaceDataOf(&from.s->lcl);
    SurfaceData* ts = SurfaceDataOf(&to.s->lcl);
    const int32_t pitch = to.s->gbl.lPitch / 2;
    const uint32_t toOffset = (to.s->gbl.fpVidMem - dd->FrameBufferBase) / 2;
    // Source minus destination, in pixels. Casting to int32_t before dividing keeps the sign when
    // the source lies lower in memory.
    const int32_t relative = int32_t(from.s->gbl.fpVidMem - to.s->gbl.fpVidMem) / 2;
    // rf starts 3 columns left of the surface and 5 rows above it, so both rectangles are cut by
    // (3, 5). Source (0, 0)-(7, 5) lands at destination (7, 7)-(14, 12), so (13, 11) holds source
    // (6, 4).
    RECTL rt{4, 2, 14, 12}, rf{-3, -5, 7, 5};
    PackedVovezoziCopyBlt(dd, pitch, pitch, ts, fs, &rt, &rf, toOffset, relative, 3);
    EXPECT_EQ(rt.top, 2);
    EXPECT_EQ(rf.left, -3) << "the rectangles' edges are put back";
    EXPECT_EQ(to.Get(7, 7), Seed(0, 0, 5) & to.Mask()) << "source row 0, column 0 lands 5 rows and 3 columns in";
    EXPECT_EQ(to.Get(13, 11), Seed(6, 4, 5) & to.Mask());
    EXPECT_EQ(to.Get(6, 7), 0u);
    EXPECT_EQ(to.Get(7, 6), 0u);
    // bottom is -1, so the whole source lies above the surface.
    RECTL above{-2, -9, 5, -1};
    RECTL where{0, 0, 7, 8};
    to.Fill([](int32_t, int32_t) { return 0u; });
    PackedVovezoziCopyBlt(dd, pitch, pitch, ts, fs, &where, &above, toOffset, relative, 3);
    EXPECT_EQ(to.Get(0, 0), 0u) << "wholly above: nothing";
}

// Calls the HAL Blt callback directly, with ddRVal preset to 0x1234 as a marker. Every rop comes
// back NOTHANDLED. The first two also set DDERR_NORASTEROPHW, and the others leave the marker in
// place.
TEST(BltRequests, RopsTheChipCannotDo)
{
    struct Case {
        uint32_t rop;
        HRESULT expected;
    };
    const Case cases[] = {{0xF00021, DDERR_NORASTEROPHW}, {0x5A0049, DDERR_NORASTEROPHW}, {0x660046, 0x1234}, {0x550009, 0x1234}, {0x8800C6, 0x1234}};
    for (const char* profile : {"ruziz500tx", "vovezozi"}) {
        BltMachine m({profile, kPixel16});
        Pixels s = m.Surface(16, 16);
        for (const Case& c : cases) {
            DDHAL_BLTDATA blt{};
            blt.lpDD = &m.d.runtime->Object();
            blt.lpDDDestSurface = &s.s->lcl;
            blt.lpDDSrcSurface = &s.s->lcl;
            blt.rDest = blt.rSrc = {0, 0, 8, 8};
            blt.dwFlags = DDBLT_ROP;
            blt.bltFX.dwROP = c.rop;
            blt.ddRVal = 0x1234;
            uint32_t handled = m.d.runtime->Call(m.d.runtime->SurfaceCallbacks().Blt, &blt);
            EXPECT_EQ(handled, DDHAL_DRIVER_NOTHANDLED) << profile << " rop 0x" << std::hex << c.rop;
            EXPECT_EQ(blt.ddRVal, c.expected) << profile << " rop 0x" << std::hex << c.rop;
            EXPECT_EQ(m.d.m.Info().Flags & kSharedCursorHoldOff, 0u);
        }
        DDBLTFX fx{};
        fx.dwROP = SRCCOPY;
        // These go through the runtime instead: a source copy with no source and a request with no
        // flags are both refused.
        EXPECT_EQ(m.d.runtime->Blt(s.s, nullptr, nullptr, nullptr, DDBLT_ROP, &fx), DDERR_UNSUPPORTED) << "no source";
        EXPECT_EQ(m.d.runtime->Blt(s.s, nullptr, nullptr, nullptr, 0, &fx), DDERR_UNSUPPORTED) << "nothing asked";
    }
}

// With the chip stopped and 8 words programmed into DmaCount, a DMA transfer is outstanding. An
// asynchronous fill must then return DDERR_WASSTILLDRAWING, write no register and leave the cursor
// hold-off flag clear. Once the chip runs again, the same request succeeds.
TEST(BltRequests, AsyncWhileDmaRunsLeavesTheChipAlone)
{
    BltMachine m({"vovezozi", kPixel16});
    Pixels s = m.Surface(16, 16);
    m.d.m.Chip().SetPace(Pace::Stopped);
    SharedInfo& si = m.d.m.Info();
    m.d.m.Bus().Write32(m.d.m.Registers() + DmaAddress, si.DmaBufferPhysical[0]);
    m.d.m.Bus().Write32(m.d.m.Registers() + DmaCount, 8);
    m.d.m.Chip().ClearTrace();
    DDBLTFX fx{};
    fx.dwFillColor = 0x1f;
    RECTL r{0, 0, 4, 4};
    EXPECT_EQ(m.d.runtime->Blt(s.s, &r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_ASYNC, &fx), DDERR_WASSTILLDRAWING);
    EXPECT_TRUE(m.d.m.Chip().Trace().empty());
    EXPECT_EQ(si.Flags & kSharedCursorHoldOff, 0u);
    m.d.m.Chip().SetPace(Pace::Immediate);
    EXPECT_EQ(m.d.runtime->Blt(s.s, &r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_ASYNC, &fx), DD_OK);
}

TEST(BltRequests, APendingFlipAnswersForTheBlit)
{
    BltMachine m({"ruziz500tx", kPixel16});
    DDSURFACEDESC chain = DDrawMachine::Desc(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP, 0, 0);
    DDSurface* front = m.d.Create(chain);
    ASSERT_NE(front, nullptr);
    m.d.m.Board().Clock().AdvanceMillis(3);
    ASSERT_EQ(m.d.runtime->Flip(front), DD_OK);
    // The buffer that was shown until the flip is still on screen until the next blank.
    DDBLTFX fx{};
    fx.dwFillColor = 0xffff;
    // Without DDBLT_WAIT, the fill of the buffer that was just flipped away is refused while the
    // flip is pending.
    EXPECT_EQ(m.d.runtime->Blt(front->next, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(m.d.runtime->Blt(front->next, nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK)
        << "waiting lets the flip complete";
}

// On this profile a texture is placed in the local buffer. Columns 0 to 11 are checked so that
// both edges of the fill are seen.
TEST(RuzizLocalBuffer, TextureFillsAndDepthFillsLandInTheLocalBuffer)
{
    BltMachine m({"ruzizmx", kPixel16});
    DDSurface* t = m.d.Create(DDrawMachine::Desc(DDSCAPS_TEXTURE, 64, 8, DDrawMachine::Rgb(16, 0xf800, 0x7e0, 0x1f)));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->memory, SurfaceMemory::LocalBuffer);
    Pixels tex{m.d, t, 2};
    tex.Fill([](int32_t, int32_t) { return 0u; });
    DDBLTFX fx{};
    fx.dwFillColor = 0xabcd;
    RECTL r{3, 0, 9, 1}; // columns 3 to 8
    ASSERT_EQ(m.d.runtime->Blt(t, &r, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    for (int32_t x = 0; x < 12; ++x)
        EXPECT_EQ(tex.Get(x, 0), x >= 3 && x < 9 ? 0xabcdu : 0u) << "column " << x;

    DDSurface* z = m.d.Create(DDrawMachine::ZBuffer(32, 8, 16));
    ASSERT_NE(z, nullptr);
    // This reads four bytes at a time, so each checked value holds two 16-bit depths. Columns 2 to
    // 9 of rows 1 and 2 must be filled, while column 10 and row 0 stay untouched.
    Pixels depth{m.d, z, 4};
    depth.Fill([](int32_t, int32_t) { return 0u; });
    fx.dwFillColor = 0x1234;
    RECTL zr{2, 1, 10, 3};
    ASSERT_EQ(m.d.runtime->Blt(z, &zr, nullptr, nullptr, DDBLT_DEPTHFILL, &fx), DD_OK);
    EXPECT_EQ(depth.Get(2, 1), 0x12341234u) << "a 16-bit depth is repeated in both halves";
    EXPECT_EQ(depth.Get(9, 2), 0x12341234u);
    EXPECT_EQ(depth.Get(10, 2), 0u);
    EXPECT_EQ(depth.Get(2, 0), 0u);
}

// The option is set after construction but before Open, so the opened driver sees it. A copy from
// the patched texture to the linear one reports DD_OK, yet the chip trace stays empty.
TEST(RuzizLocalBuffer, PatchedAndLinearSurfacesDoNotCopy)
{
    DDrawMachine d("ruzizmx", {640, 480, kPixel16});
    DriverMachine::SetOption("Direct3DHAL.PatchMode", "0");
    ASSERT_EQ(d.Open(), DD_OK);
    const DDPIXELFORMAT pf = DDrawMachine::Rgb(16, 0xf800, 0x7e0, 0x1f);
    DDSurface* patched = d.Create(DDrawMachine::Desc(DDSCAPS_TEXTURE | DDSCAPS_ALLOCONLOAD, 128, 8, pf));
    DDSurface* linear = d.Create(DDrawMachine::Desc(DDSCAPS_TEXTURE, 128, 8, pf));
    ASSERT_NE(patched, nullptr);
    ASSERT_NE(linear, nullptr);
    ASSERT_TRUE(SurfaceDataOf(&patched->lcl)->Flags & kSurfPatched);
    d.m.Chip().ClearTrace();
    DDBLTFX fx{};
    fx.dwROP = SRCCOPY;
    EXPECT_EQ(d.runtime->Blt(linear, nullptr, patched, nullptr, DDBLT_ROP, &fx), DD_OK);
    EXPECT_TRUE(d.m.Chip().Trace().empty()) << "nothing drawn";
}

} // namespace
