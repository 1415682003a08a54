/*
 * Tests the driver's YUY2-to-RGB blit path on simulated boards. A stretched YUY2 blit onto a
 * 32-bit primary is checked two ways: by the texture register values the chip receives, and by the
 * colours that land in video memory against a floating-point BT.601 reference. A second test calls
 * the HAL Blt callback directly and checks that a YUY2 source with a non-primary destination is
 * declined. A third drives YUVtoRGB with a table of cases for step and read-control values per
 * profile and filter option.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ddraw/src/blt.h"
#include "ddraw/tests/ddraw_fixture.h"

using namespace board;

namespace {

struct Yuv {
    uint8_t y, u, v;
};

// BT.601 studio range, worked out in floating point.
void ExpectedRgb(const Yuv& c, int rgb[3])
{
    // Studio range puts black at Y 16 and neutral chroma at 128. Grey {128, 128, 128} gives y =
    // 1.164 * 112 = 130.4 and u = v = 0, so all three channels come out 130.
    const double y = 1.164 * (c.y - 16), u = c.u - 128.0, v = c.v - 128.0;
    const double r = y + 1.596 * v, g = y - 0.392 * u - 0.813 * v, b = y + 2.017 * u;
    // lround then clamp keeps saturated channels in 0..255; the red band's green and blue land
    // just below zero and clamp to 0.
    rgb[0] = std::clamp(int(std::lround(r)), 0, 255);
    rgb[1] = std::clamp(int(std::lround(g)), 0, 255);
    rgb[2] = std::clamp(int(std::lround(b)), 0, 255);
}

TEST(YuvConversion, Yuy2StretchedOntoThePrimary)
{
    DDrawMachine d("vovezozi2-pci", {640, 480, kPixel32});
    ASSERT_EQ(d.Open(), DD_OK);
    DDSurface* front = d.Create(DDrawMachine::Desc(DDSCAPS_PRIMARYSURFACE, 0, 0));
    DDSurface* video = d.Create(DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN, 320, 240, DDrawMachine::FourCC(FOURCC_YUY2)));
    ASSERT_TRUE(front && video);
    // Four bands of solid colour: grey, a red, a green, a blue.
    const Yuv bands[4] = {{128, 128, 128}, {81, 90, 240}, {145, 54, 34}, {41, 240, 110}};
    for (uint32_t y = 0; y < 240; ++y)
        for (uint32_t x = 0; x < 320; x += 2) {
            // y / 60 splits the 240 source rows into four bands of 60 rows each.
            const Yuv& c = bands[y / 60];
            // Each 32-bit YUY2 word holds two pixels as Y0, U, Y1, V from the low byte up, so x
            // advances by 2 and the byte offset is x * 2. Both Y bytes are equal because each band
            // is one solid colour.
            const uint32_t word = c.y | (uint32_t(c.u) << 8) | (uint32_t(c.y) << 16) | (uint32_t(c.v) << 24);
            d.m.Bus().Write32(video->gbl.fpVidMem + y * uint32_t(video->gbl.lPitch) + x * 2, word);
        }
    // Clearing the trace first leaves only the writes made by this Blt to inspect.
    d.m.Chip().ClearTrace();
    DDBLTFX fx{};
    fx.dwROP = SRCCOPY;
    // A 320 x 240 source onto a 640 x 480 destination doubles both axes.
    RECTL to{0, 0, 640, 480}, from{0, 0, 320, 240};
    ASSERT_EQ(d.runtime->Blt(front, &to, video, &from, DDBLT_ROP, &fx), DD_OK);
    for (const TraceEntry& e : d.m.Chip().Trace()) {
        // A 1:1 blit gives a step of 0x100000 (see StepsAndFilterOption), so doubling the size
        // must give half of that on both axes.
        if (e.tag == TexSStepX || e.tag == TexTStepY) {
            EXPECT_EQ(e.value, 0x80000u) << "half a texel a pixel";
        }
        // Zero writes are skipped; only a non-zero read control is compared with the unfiltered
        // value.
        if (e.tag == TexelReadControl && e.value) {
            EXPECT_EQ(e.value, 0x17601u) << "no filtering unless asked";
        }
    }
    for (uint32_t band = 0; band < 4; ++band) {
        int want[3];
        ExpectedRgb(bands[band], want);
        for (uint32_t x : {0u, 317u, 639u}) {
            // After doubling, each 60-row source band covers 120 destination rows; band * 120 + 60
            // is the middle of them, e.g. row 300 for band 2.
            const uint32_t y = band * 120 + 60;
            // 2560 is the pitch of a 640-pixel line at 4 bytes a pixel; x 0, 317 and 639 sample
            // the left edge, the middle and the right edge.
            const uint32_t pixel = d.m.Bus().Read32(front->gbl.fpVidMem + y * 2560 + x * 4);
            // Pixels are read as X8R8G8B8: red in bits 16-23, blue in the low byte.
            const int got[3] = {int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff)};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], want[k], 3) << "band " << band << " pixel " << x << " channel " << k;
        }
    }
    EXPECT_TRUE(d.m.Chip().Errors().empty()) << d.m.Chip().Errors().front();
}

TEST(YuvConversion, OnlyThePrimaryTakesAConversion)
{
    DDrawMachine d("vovezozi", {640, 480, kPixel16});
    ASSERT_EQ(d.Open(), DD_OK);
    // Both surfaces are 64 x 16 offscreen surfaces and neither is the primary; only the source
    // carries the YUY2 FourCC.
    DDSurface* video = d.Create(DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN, 64, 16, DDrawMachine::FourCC(FOURCC_YUY2)));
    DDSurface* other = d.Create(DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN, 64, 16));
    ASSERT_TRUE(video && other);
    DDHAL_BLTDATA blt{};
    blt.lpDD = &d.runtime->Object();
    blt.lpDDDestSurface = &other->lcl;
    blt.lpDDSrcSurface = &video->lcl;
    blt.rDest = blt.rSrc = {0, 0, 64, 16};
    blt.dwFlags = DDBLT_ROP;
    blt.bltFX.dwROP = SRCCOPY;
    // ddRVal starts as DDERR_GENERIC, so the later check proves the callback itself wrote DD_OK
    // while returning NOTHANDLED.
    blt.ddRVal = DDERR_GENERIC;
    EXPECT_EQ(d.runtime->Call(d.runtime->SurfaceCallbacks().Blt, &blt), DDHAL_DRIVER_NOTHANDLED);
    EXPECT_EQ(blt.ddRVal, DD_OK);
}

TEST(YuvConversion, StepsAndFilterOption)
{
    struct Case {
        const char* profile;
        const char* filter;
        RECTL to, from;
        uint32_t stepX, readControl;
    };
    // Each case gives the last non-zero TexSStepX and TexelReadControl expected after one YUVtoRGB
    // call; 0 means no such write is expected.
    const Case cases[] = {
        {"vovezozi2-pci", "1", {0, 0, 64, 32}, {0, 0, 64, 32}, 0x100000, 0x37601},
        {"vovezozi", "1", {0, 0, 64, 32}, {0, 0, 64, 32}, 0x100000, 0x17601},
        {"vovezozi", nullptr, {0, 0, 0, 32}, {0, 0, 64, 32}, 0, 0}, // an empty destination draws nothing
    };
    for (const Case& c : cases) {
        DriverMachine m(c.profile);
        // The option is set before Init; a null filter sets nothing.
        if (c.filter)
            DriverMachine::SetOption("Direct3DHAL.FilterVideo", c.filter);
        ASSERT_NE(m.Init(), 0u);
        m.Chip().ClearTrace();
        SurfaceData dest{}, source{};
        dest.PPCode = 0x161;
        source.PixelSize = kSurf16;
        source.TexelFormat = 3;
        source.ColorOrder = 1;
        RECTL to = c.to, from = c.from;
        // Equal 64 x 32 rectangles give the one-texel step 0x100000. A zero-width destination
        // still returns 0 but writes neither register.
        EXPECT_EQ(YUVtoRGB(&m.Data(), nullptr, &dest, &source, &to, &from, 0, 0x1000), 0u);
        uint32_t stepX = 0, readControl = 0;
        for (const TraceEntry& e : m.Chip().Trace()) {
            if (e.tag == TexSStepX)
                stepX = e.value;
            if (e.tag == TexelReadControl && e.value)
                readControl = e.value;
        }
        EXPECT_EQ(stepX, c.stepX) << c.profile;
        EXPECT_EQ(readControl, c.readControl) << c.profile;
    }
}

} // namespace
