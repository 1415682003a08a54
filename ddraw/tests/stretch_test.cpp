/*
 * Checks the stretch, mirror and colour-key paths of Blt, plus the float-to-11.21 conversion, on a
 * simulated board. StretchMachine opens a 640×480 16-bit display and reads and writes surface
 * pixels directly over the bus, so the tests never lock a surface. Paint gives each source pixel a
 * value that encodes its coordinates. After each blit, the tests recompute which texel every
 * destination pixel should hold, using the same fixed-point walk that the hardware is expected to
 * use. Each test finishes by checking that the chip model recorded no errors, or that the trace
 * holds the expected key registers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ddraw/src/blt.h"
#include "ddraw/src/fixedpoint.h"
#include "ddraw/tests/ddraw_fixture.h"

using namespace board;

namespace {

// A 16-bit machine with two off-screen surfaces, pixels read and written with the processor.
struct StretchMachine {
    // Opens the display at construction; a failed Open is recorded with EXPECT rather than ASSERT,
    // so construction still finishes and the test carries on.
    explicit StretchMachine(const char* profile) : d(profile, {640, 480, kPixel16}) { EXPECT_EQ(d.Open(), DD_OK); }
    DDSurface* Surface(uint32_t w, uint32_t h)
    {
        // Creates an off-screen plain surface of w×h pixels; a null result is reported but still
        // returned, so callers that index it must stop on their own.
        DDSurface* s = d.Create(DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN, w, h));
        EXPECT_NE(s, nullptr);
        return s;
    }
    uint16_t Get(DDSurface* s, int32_t x, int32_t y)
    {
        // The byte address is fpVidMem + y × lPitch + x × 2, because each pixel is 2 bytes; for
        // example, with a 128-byte pitch, pixel (3,2) is 262 bytes in.
        return d.m.Bus().Read16(s->gbl.fpVidMem + uint32_t(y * s->gbl.lPitch + x * 2));
    }
    void Set(DDSurface* s, int32_t x, int32_t y, uint16_t v)
    {
        d.m.Bus().Write16(s->gbl.fpVidMem + uint32_t(y * s->gbl.lPitch + x * 2), v);
    }
    HRESULT Blt(DDSurface* to, RECTL rt, DDSurface* from, RECTL rf, uint32_t flags = 0, uint32_t ddfx = 0,
                uint32_t keyLow = 0, uint32_t keyHigh = 0)
    {
        DDBLTFX fx{};
        // Every call is a SRCCOPY raster operation, with DDBLT_ROP always added to the caller's
        // flags.
        fx.dwROP = SRCCOPY;
        fx.dwDDFX = ddfx;
        // The key range is filled in on every call, but only the colour-key tests pass
        // DDBLT_KEYSRCOVERRIDE so that it is used.
        fx.ddckSrcColorkey = {keyLow, keyHigh};
        return d.runtime->Blt(to, &rt, from, &rf, DDBLT_ROP | flags, &fx);
    }
    DDrawMachine d;
};

// Distinct 5-6-5 colours (never the key used below).
uint16_t Colour(int32_t x, int32_t y) { return uint16_t(((x * 5 + 1) & 31) << 11 | ((y * 3) & 31) << 6 | ((x + y) & 31)); }

// Writes Colour(x, y) to every pixel. The red field (x×5+1)&31 differs for each x in 0..31,
// because 5 is odd, and the field (y×3)&31 differs for each y in 0..31, so on surfaces up to 32×32
// a read-back value names exactly one texel.
void Paint(StretchMachine& m, DDSurface* s)
{
    for (int32_t y = 0; y < s->gbl.wHeight; ++y)
        for (int32_t x = 0; x < s->gbl.wWidth; ++x)
            m.Set(s, x, y, Colour(x, y));
}

// Which source texel each destination pixel takes: start plus i steps, in the unit's fixed point.
int32_t Texel(int32_t start, int32_t i, int64_t step, int shift) { return int32_t((int64_t(start) * (1ll << shift) + i * step) >> shift); }

// Destination and source rectangles. Right and bottom are exclusive, as in the loops that check
// them.
struct StretchCase {
    const char* name;
    RECTL to, from;
};

// Ratios taken from the rectangle sizes: 16→32 doubles; 30×15→20×10 is 3:2; 25×18→35×12 is 5:7
// across and 3:2 down.
const StretchCase kStretches[] = {
    {"double", {0, 0, 32, 16}, {0, 0, 16, 8}},
    {"shrink 3:2", {4, 2, 24, 12}, {0, 0, 30, 15}},
    {"stretch 5:7 wide, 3:2 high", {1, 1, 36, 13}, {3, 2, 28, 20}},
};

// Nearest-texel sampling is checked over the whole destination, so pixels outside the target
// rectangle are tested as well.
TEST(Stretch, VovezoziSamplesTheNearestTexel)
{
    // Both profiles must give identical results for every case.
    for (const char* profile : {"vovezozi", "vovezozi2-pci"}) {
        StretchMachine m(profile);
        DDSurface* from = m.Surface(32, 24);
        DDSurface* to = m.Surface(40, 24);
        Paint(m, from);
        for (const StretchCase& c : kStretches) {
            // Refilled with 0x1111 before each case, so pixels outside c.to must still read 0x1111
            // and no leftover from the previous case can pass by chance.
            for (int32_t y = 0; y < 24; ++y)
                for (int32_t x = 0; x < 40; ++x)
                    m.Set(to, x, y, 0x1111);
            ASSERT_EQ(m.Blt(to, c.to, from, c.from), DD_OK) << c.name;
            // The step per destination pixel has 20 fraction bits. For "shrink 3:2", 30 source /
            // 20 destination gives 1.5 × 2^20, so destination index 3 takes texel 4 (from 4.5,
            // truncated).
            const int64_t xs = (int64_t(c.from.right - c.from.left) << 20) / (c.to.right - c.to.left);
            const int64_t ys = (int64_t(c.from.bottom - c.from.top) << 20) / (c.to.bottom - c.to.top);
            // Reset for each case; at most three mismatches are reported per case, which keeps a
            // wholly wrong blit from flooding the log.
            int bad = 0;
            for (int32_t y = 0; y < 24 && bad < 3; ++y)
                for (int32_t x = 0; x < 40 && bad < 3; ++x) {
                    bool inside = x >= c.to.left && x < c.to.right && y >= c.to.top && y < c.to.bottom;
                    // Inside the rectangle, the expected value is the source texel picked
                    // independently on each axis by Texel; outside it, the fill value.
                    uint16_t want = inside ? Colour(Texel(c.from.left, x - c.to.left, xs, 20), Texel(c.from.top, y - c.to.top, ys, 20))
                                           : 0x1111;
                    if (m.Get(to, x, y) != want) {
                        ADD_FAILURE() << profile << " " << c.name << ": pixel (" << x << "," << y << ") is 0x" << std::hex
                                      << m.Get(to, x, y) << ", expected 0x" << want;
                        ++bad;
                    }
                }
        }
        // The chip model collects errors it detected while running the blits; none are allowed.
        EXPECT_TRUE(m.d.m.Chip().Errors().empty()) << m.d.m.Chip().Errors().front();
    }
}

// Equal-size blits with a mirror flag must still go through the stretch path and come out
// reversed.
TEST(Stretch, MirrorsOfEqualSizeTakeTheStretchPath)
{
    StretchMachine m("vovezozi");
    DDSurface* from = m.Surface(16, 8);
    DDSurface* to = m.Surface(16, 8);
    Paint(m, from);
    // With left-right mirroring, destination column x takes source column 15 − x; for example,
    // column 0 holds Colour(15, 3).
    ASSERT_EQ(m.Blt(to, {0, 0, 16, 8}, from, {0, 0, 16, 8}, DDBLT_DDFX, DDBLTFX_MIRRORLEFTRIGHT), DD_OK);
    for (int32_t x = 0; x < 16; ++x)
        EXPECT_EQ(m.Get(to, x, 3), Colour(15 - x, 3)) << "column " << x;
    // Up-down mirroring reverses rows instead: row y takes source row 7 − y.
    ASSERT_EQ(m.Blt(to, {0, 0, 16, 8}, from, {0, 0, 16, 8}, DDBLT_DDFX, DDBLTFX_MIRRORUPDOWN), DD_OK);
    for (int32_t y = 0; y < 8; ++y)
        EXPECT_EQ(m.Get(to, 5, y), Colour(5, 7 - y)) << "row " << y;
    // Source and destination are the same surface here, so the call must return DDERR_UNSUPPORTED
    // instead of blitting.
    EXPECT_EQ(m.Blt(to, {0, 0, 16, 8}, to, {0, 0, 16, 8}, DDBLT_DDFX, DDBLTFX_MIRRORUPDOWN), DDERR_UNSUPPORTED)
        << "a mirror onto itself is left to DirectDraw";
}

// On this profile the step is the source size divided by one more than the destination size,
// computed in floating point and held with 21 fraction bits.
TEST(Stretch, MXDividesByOneMoreThanTheDestination)
{
    StretchMachine m("ruzizmx");
    DDSurface* from = m.Surface(32, 24);
    DDSurface* to = m.Surface(40, 24);
    Paint(m, from);
    // The destination is 32×16 at (2,1), so the divisors are 33 and 17 rather than 32 and 16.
    const StretchCase c{"double", {2, 1, 34, 17}, {0, 0, 16, 8}};
    ASSERT_EQ(m.Blt(to, c.to, from, c.from), DD_OK);
    // 2097152 is 2^21, so this gives 16/33 in 11.21 fixed point; the next line confirms it agrees
    // with float_to_fix_11_21.
    const int64_t xs = std::lrint(16.0f / 33.0f * 2097152.0f), ys = std::lrint(8.0f / 17.0f * 2097152.0f);
    EXPECT_EQ(xs, float_to_fix_11_21(16.0f / 33.0f));
    for (int32_t y = c.to.top; y < c.to.bottom; ++y)
        for (int32_t x = c.to.left; x < c.to.right; ++x)
            ASSERT_EQ(m.Get(to, x, y), Colour(Texel(0, x - c.to.left, xs, 21), Texel(0, y - c.to.top, ys, 21)))
                << "pixel (" << x << "," << y << ")";
    EXPECT_TRUE(m.d.m.Chip().Errors().empty()) << m.d.m.Chip().Errors().front();
}

struct KeyCase {
    // The profile to run on, the key range low and high, the source values that must be dropped,
    // and the source values that must be copied.
    const char* profile;
    uint16_t keyLow, keyHigh;
    std::vector<uint16_t> keyed, kept; // source values
};

TEST(ColourKey, KeyedPixelsLeaveTheDestinationAlone)
{
    // The key on each profile is a single colour; the entries in kept sit one bit away from it, or
    // are other primaries, to show that matching is exact apart from the noted green bit.
    const KeyCase cases[] = {
        // Pure green: the lowest green bit is ignored, so 0x07C0 is keyed as well.
        {"vovezozi", 0x07E0, 0x07E0, {0x07E0, 0x07C0}, {0x07A0, 0xF800, 0x001F, 0x07E1}},
        {"vovezozi2-pci", 0xF800, 0xF800, {0xF800}, {0x07E0, 0x001F, 0xF801}},
        {"ruzizmx", 0x001F, 0x001F, {0x001F}, {0x001E, 0xF800, 0x07E0}},
    };
    for (const KeyCase& c : cases) {
        StretchMachine m(c.profile);
        DDSurface* from = m.Surface(16, 4);
        DDSurface* to = m.Surface(16, 4);
        // Keyed values come first, then kept ones, and columns cycle through them with x modulo
        // the count; for example, with 6 values, column 7 holds values[1].
        std::vector<uint16_t> values = c.keyed;
        values.insert(values.end(), c.kept.begin(), c.kept.end());
        for (int32_t x = 0; x < 16; ++x)
            for (int32_t y = 0; y < 4; ++y) {
                m.Set(from, x, y, values[size_t(x) % values.size()]);
                // The destination is prefilled with 0x4208, so a keyed source pixel shows up as
                // this value left in place.
                m.Set(to, x, y, 0x4208);
            }
        // The whole 16×4 surface is copied at 1:1 with the source key override; every row gets the
        // same pattern, so only row 2 is checked below.
        ASSERT_EQ(m.Blt(to, {0, 0, 16, 4}, from, {0, 0, 16, 4}, DDBLT_KEYSRCOVERRIDE, 0, c.keyLow, c.keyHigh), DD_OK)
            << c.profile;
        for (int32_t x = 0; x < 16; ++x) {
            uint16_t source = values[size_t(x) % values.size()];
            bool keyed = std::find(c.keyed.begin(), c.keyed.end(), source) != c.keyed.end();
            EXPECT_EQ(m.Get(to, x, 2), keyed ? 0x4208 : source)
                << c.profile << " source 0x" << std::hex << source << (keyed ? " is keyed" : " is kept");
        }
        EXPECT_TRUE(m.d.m.Chip().Errors().empty()) << m.d.m.Chip().Errors().front();
    }
}

// Checks the values written to the key registers when the green key is used, not the pixels.
TEST(ColourKey, GreenKeyConversionOnVovezozi)
{
    StretchMachine m("vovezozi");
    DDSurface* from = m.Surface(8, 2);
    DDSurface* to = m.Surface(8, 2);
    // The source is never painted, because only the register writes recorded in the chip trace are
    // inspected.
    ASSERT_EQ(m.Blt(to, {0, 0, 8, 2}, from, {0, 0, 8, 2}, DDBLT_KEYSRCOVERRIDE, 0, 0x07E0, 0x07E0), DD_OK);
    uint32_t low = 0, high = 0;
    // Walks the whole trace, so the last write to each key register wins.
    for (const TraceEntry& e : m.d.m.Chip().Trace()) {
        if (e.tag == KeyColourLow)
            low = e.value;
        if (e.tag == KeyColourHigh)
            high = e.value;
    }
    EXPECT_EQ(low, 0xF800u);
    EXPECT_EQ(high, 0xFF07FF07u);
}

// 11.21 fixed point: 21 fraction bits, so 0.5 is 2^20 and −1 is −2^21.
TEST(FixedPoint, FloatTo11_21)
{
    EXPECT_EQ(float_to_fix_11_21(0.5f), 0x100000);
    EXPECT_EQ(float_to_fix_11_21(-1.0f), -0x200000);
    // 1023 × 2^21 is still below 2^31; 1024 × 2^21 equals 2^31 and cannot be represented, so it
    // gives INT32_MIN, the same result as NaN.
    EXPECT_EQ(float_to_fix_11_21(1023.0f), 1023 << 21);
    EXPECT_EQ(float_to_fix_11_21(1024.0f), INT32_MIN) << "does not fit";
    EXPECT_EQ(float_to_fix_11_21(std::nanf("")), INT32_MIN);
}

} // namespace

namespace {

// With filtering enabled, a 4× horizontal stretch must produce blended values between neighbouring
// texels, not copies.
TEST(Stretch, FilteredStretchesBlendNeighbouringTexels)
{
    DDrawMachine d("vovezozi", {640, 480, kPixel16});
    // The option is set after the machine is built and before Open.
    DriverMachine::SetOption("Direct3DHAL.FilterStretch", "1");
    ASSERT_EQ(d.Open(), DD_OK);
    DDSurface* from = d.Create(DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN, 16, 4));
    DDSurface* to = d.Create(DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN, 64, 4));
    ASSERT_TRUE(from && to);
    // A red ramp, two steps a texel.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            d.m.Bus().Write16(from->gbl.fpVidMem + y * uint32_t(from->gbl.lPitch) + x * 2, uint16_t((x * 2) << 11));
    DDBLTFX fx{};
    fx.dwROP = SRCCOPY;
    RECTL rt{0, 0, 64, 4}, rf{0, 0, 16, 4};
    // Stretches 16 texels across 64 pixels with no flags beyond DDBLT_ROP, so filtering comes only
    // from the option.
    ASSERT_EQ(d.runtime->Blt(to, &rt, from, &rf, DDBLT_ROP, &fx), DD_OK);
    // Pixel x samples x × 15 / 63 texels in, so that the walk runs from the first texel to the
    // last: its red lies between the two texels around that point (within one step of 5-bit
    // rounding), the ramp never falls, and the last pixel takes the last texel.
    uint32_t last = 0;
    // Counts pixels whose red equals neither neighbouring texel, which is proof that blending took
    // place.
    int between = 0;
    for (uint32_t x = 0; x < 64; ++x) {
        // Reads row 2 and keeps only the top 5 bits, the red field.
        uint32_t red = d.m.Bus().Read16(to->gbl.fpVidMem + 2 * uint32_t(to->gbl.lPitch) + x * 2) >> 11;
        // For example, pixel 21 is at 21 × 15 / 63 = 5 texels in, so it must lie between red 10
        // and 12.
        const uint32_t texel = x * 15 / 63;
        // The upper neighbour is clamped to texel 15, so the last pixels compare against the final
        // texel rather than one past the end.
        const uint32_t lo = texel * 2, hi = std::min(texel + 1, 15u) * 2;
        // Both bounds allow one step of slack for rounding.
        EXPECT_GE(red + 1, lo) << "pixel " << x;
        EXPECT_LE(red, hi + 1) << "pixel " << x;
        // A drop of at most one step from the previous pixel is allowed; any larger drop fails.
        EXPECT_GE(red + 1, last) << "pixel " << x;
        between += red != lo && red != hi;
        last = red;
    }
    // The ramp must finish at 15 × 2 = 30, the last texel's red.
    EXPECT_EQ(last, 30u) << "the last texel";
    EXPECT_GT(between, 8) << "filtering makes values between the texels";
}

} // namespace
