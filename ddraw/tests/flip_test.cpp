/*
 * Tests of the DirectDraw flip, vertical-blank, lock and frame-duration code, run against a
 * simulated board through the DDrawMachine and DriverMachine fixtures. The parameterised Flips
 * suite builds a primary flip chain for each chip profile, draws into the back buffer through a
 * lock, flips, and reads back what the simulated chip scans out; before each check the clock is
 * moved past a vertical blank. RuzizTiming moves the clock to exact scan lines, calls Flip32 and
 * updateFlipStatus directly, and checks the pending, wrapped and timed-out states held in
 * flipRecord. The remaining tests cover the vovezozi retrace and handshake bits,
 * WaitForVerticalBlank and GetScanLine, lock offsets per pixel size, refusal while DMA runs, a
 * refresh rate of zero, and back-buffer placement on 8 KB boundaries.
 */
#include <gtest/gtest.h>

#include "ddraw/src/flip.h"
#include "ddraw/tests/ddraw_fixture.h"
#include "platform/board/scanout.h"

using namespace board;

namespace {

// Each test gets a fresh machine for one chip profile, named by the test parameter, in 640x480 at
// 16 bits per pixel.
class Flips : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        d = std::make_unique<DDrawMachine>(GetParam(), DisplayMode{640, 480, kPixel16});
        ASSERT_EQ(d->Open(), DD_OK);
        // DDSCAPS_COMPLEX with one back buffer makes a two-surface chain, so front->next is the
        // back buffer in every test of this suite.
        DDSURFACEDESC chain = DDrawMachine::Desc(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 0, 0);
        chain.dwBackBufferCount = 1;
        front = d->Create(chain);
        ASSERT_NE(front, nullptr);
    }
    // Each test ends by checking that the simulated chip recorded no errors during the run.
    void TearDown() override { EXPECT_TRUE(d->m.Chip().Errors().empty()); }
    // The frame passes: the display goes through vertical blank.
    void NextFrame() { d->m.Board().Clock().Advance(1000000 / d->m.Board().Profile().refreshRate + 100); }
    // PollVideo runs first so the chip takes up any pending display start before DisplayedOffset
    // is read. The 1280 is the byte stride of a 640-pixel, 2-byte line, so this helper only fits
    // the mode set in SetUp.
    uint16_t DisplayedPixel(uint32_t x, uint32_t y)
    {
        d->m.Chip().PollVideo();
        uint32_t address = MemoryMap::kFrameBuffer + d->m.Chip().DisplayedOffset() + y * 1280 + x * 2;
        return d->m.Bus().Read16(address);
    }

    std::unique_ptr<DDrawMachine> d;
    DDSurface* front = nullptr;
};

TEST_P(Flips, AfterAFlipTheBoardDisplaysTheOtherBuffer)
{
    DDSurface* back = front->next;
    const uint32_t frontMemory = front->gbl.fpVidMem, backMemory = back->gbl.fpVidMem;
    // The front buffer begins at the start of the frame buffer, and the back buffer must lie
    // elsewhere or a flip could not be seen.
    ASSERT_EQ(frontMemory, MemoryMap::kFrameBuffer);
    ASSERT_NE(backMemory, frontMemory);
    // Draw a pattern into the back buffer with the processor, through a lock.
    uint32_t address = 0;
    // DDLOCK_WAIT lets the lock wait out a busy chip instead of returning DDERR_WASSTILLDRAWING,
    // and the address it returns must be the back buffer's own memory.
    ASSERT_EQ(d->runtime->Lock(back, nullptr, DDLOCK_WAIT, &address), DD_OK);
    EXPECT_EQ(address, backMemory);
    // Each pixel gets x ^ y, stepped by lPitch rather than by 1280 so any padding in the surface
    // is respected; for example, pixel (10, 3) gets 10 ^ 3 = 9.
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; ++x)
            d->m.Bus().Write16(address + y * uint32_t(back->gbl.lPitch) + x * 2, uint16_t(x ^ y));
    NextFrame();
    // No flip has happened yet, so the front buffer is still on display and the pattern must not
    // show.
    EXPECT_EQ(DisplayedPixel(10, 3), 0) << "the front buffer is shown and is still empty";

    // The flip only takes effect on the display after the next vertical blank, which is why
    // NextFrame comes before every read.
    ASSERT_EQ(d->runtime->Flip(front), DD_OK);
    NextFrame();
    EXPECT_EQ(DisplayedPixel(10, 3), 10 ^ 3);
    // The picture of the display shows it too: pixel (0, 31) holds 31 = pure blue in 5-6-5.
    RgbImage shown = CaptureDisplay(d->m.Bus(), d->m.Chip(), d->m.Board().Display());
    ASSERT_EQ(shown.width, 640u);
    const uint8_t* blue = shown.At(0, 31);
    // The test reads the captured pixel as three bytes with blue third; red and green must be zero
    // and blue near full scale.
    EXPECT_EQ(blue[0], 0);
    EXPECT_EQ(blue[1], 0);
    EXPECT_GT(blue[2], 0xf0);
    EXPECT_EQ(shown.At(0, 0)[2], 0) << "pixel (0, 0) holds 0: black";
    // The last pixel checks that the whole buffer, not just its start, is the one on display.
    EXPECT_EQ(DisplayedPixel(639, 479), 639 ^ 479);
    // A flip swaps the video memory between the two surface objects, so the front object always
    // names the memory being shown.
    EXPECT_EQ(front->gbl.fpVidMem, backMemory) << "the front object now holds the drawn buffer";
    EXPECT_EQ(back->gbl.fpVidMem, frontMemory);
    EXPECT_EQ(d->m.Data().ChipTouched, 1u);

    // A second flip swaps the memory back, so the empty original buffer is shown again.
    ASSERT_EQ(d->runtime->Flip(front), DD_OK);
    NextFrame();
    EXPECT_EQ(DisplayedPixel(10, 3), 0) << "and back again";
}

TEST_P(Flips, NoFlipReportsSuccessButKeepsTheDisplay)
{
    // The machine made in SetUp is dropped and rebuilt so that the NoFlip option is set before
    // Open.
    d.reset();
    d = std::make_unique<DDrawMachine>(GetParam(), DisplayMode{640, 480, kPixel16});
    DriverMachine::SetOption("Direct3DHAL.NoFlip", "1");
    ASSERT_EQ(d->Open(), DD_OK);
    // Unlike SetUp, this chain is not marked complex and has no back-buffer count.
    DDSURFACEDESC chain = DDrawMachine::Desc(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP, 0, 0);
    front = d->Create(chain);
    ASSERT_NE(front, nullptr);
    // The trace is cleared here so that its last entry afterwards comes from the flip call.
    d->m.Chip().ClearTrace();
    EXPECT_EQ(d->runtime->Flip(front), DD_OK);
    NextFrame();
    d->m.Chip().PollVideo();
    // With NoFlip the flip still returns DD_OK, but the display start stays at offset 0.
    EXPECT_EQ(d->m.Chip().DisplayedOffset(), 0u);
    EXPECT_EQ(d->m.Chip().Trace().back().tag, uint32_t(OutputFilter)) << "the chip was synchronised";
}

// The Flips suite runs once for each of these four chip profiles.
INSTANTIATE_TEST_SUITE_P(Families, Flips, ::testing::Values("ruziz500tx", "vovezozi", "vovezozi2-pci", "ruziz300sx"));

// RUZIZ flip timing, with the clock and scan line under the test's control.
class RuzizTiming : public ::testing::Test {
protected:
    // This fixture builds a plain flip chain and keeps a pointer to the driver data that
    // updateFlipStatus reads.
    void SetUp() override
    {
        ASSERT_EQ(d.Open(), DD_OK);
        DDSURFACEDESC chain = DDrawMachine::Desc(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP, 0, 0);
        front = d.Create(chain);
        ASSERT_NE(front, nullptr);
        dd = &d.m.Data();
    }
    // Moves the clock so that the line counter reads `line` (0..524; blank below 45).
    void GoToLine(uint32_t line)
    {
        win32::Clock& clock = d.m.Board().Clock();
        const uint64_t linesPerSecond = 75 * (480 + 45);
        uint64_t now = clock.NowMicros();
        uint64_t passed = now * linesPerSecond / 1000000;
        uint64_t wanted = passed / 525 * 525 + line;
        if (wanted <= passed)
            wanted += 525;
        clock.Advance((wanted * 1000000 + linesPerSecond - 1) / linesPerSecond - now);
        // The line-count register must agree with the computed line, which confirms the timing
        // model matches the simulated chip.
        ASSERT_EQ(d.m.Bus().Read32(d.m.Registers() + LineCount), line);
    }
    // This helper calls the HAL Flip32 entry directly, from the front surface to its next, once
    // the display is on the chosen line.
    void FlipAt(uint32_t line)
    {
        GoToLine(line);
        DDHAL_FLIPDATA flip{&d.runtime->Object(), &front->lcl, &front->next->lcl, 0, 0};
        ASSERT_EQ(Flip32(&flip), DDHAL_DRIVER_HANDLED);
        ASSERT_EQ(flip.ddRVal, DD_OK);
    }
    // At 75 Hz a frame lasts 13.33 ms, which flipRecord.FrameDuration stores as 13.
    DDrawMachine d{"ruziz500tx", {640, 480, kPixel16}}; // 75 Hz: a frame is 13 ms
    DDSurface* front = nullptr;
    DriverData* dd = nullptr;
};

TEST_F(RuzizTiming, FlipOutsideBlankIsDoneOnceTheDisplayWrapped)
{
    FlipAt(45 + 300);
    EXPECT_EQ(flipRecord.FlipLine, 300u);
    EXPECT_EQ(flipRecord.FrameDuration, 13u);
    GoToLine(45 + 350); // same frame, further down: still drawing
    // The counter is lower on the screen in the same frame, and less than a frame time has passed,
    // so the flip still counts as pending.
    EXPECT_EQ(updateFlipStatus(dd, 0), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(updateFlipStatus(dd, 0x1234), DD_OK) << "another surface is not waiting for this flip";
    GoToLine(45 + 100); // next frame, above the flip's line: wrapped
    EXPECT_EQ(updateFlipStatus(dd, 0), DD_OK);
    EXPECT_EQ(flipRecord.FlipPending, 0u);
}

TEST_F(RuzizTiming, FlipOutsideBlankTimesOutAfterOneFrame)
{
    FlipAt(45 + 300);
    GoToLine(45 + 350);
    EXPECT_EQ(updateFlipStatus(dd, 0), DDERR_WASSTILLDRAWING);
    d.m.Board().Clock().AdvanceMillis(14);
    GoToLine(45 + 360);
    EXPECT_EQ(updateFlipStatus(dd, 0), DD_OK) << "more than one frame time passed";
}

TEST_F(RuzizTiming, FlipDuringBlankWaitsOneFrameTime)
{
    FlipAt(10);
    EXPECT_EQ(flipRecord.FlipLine, 0u);
    EXPECT_EQ(flipRecord.WasOutsideBlank, 0u);
    GoToLine(20);
    EXPECT_EQ(updateFlipStatus(dd, 0), DDERR_WASSTILLDRAWING);
    DDHAL_FLIPDATA again{&d.runtime->Object(), &front->lcl, &front->next->lcl, 0, 0};
    // Flip32 itself refuses a new flip while flipRecord still shows an earlier one as pending.
    Flip32(&again);
    EXPECT_EQ(again.ddRVal, DDERR_WASSTILLDRAWING) << "a second flip waits for the first";
    GoToLine(45 + 200);
    d.m.Board().Clock().AdvanceMillis(14);
    GoToLine(45 + 200);
    EXPECT_EQ(updateFlipStatus(dd, 0), DD_OK);
}

TEST_F(RuzizTiming, DisplayBankFollowsTheFourMegabyteLine)
{
    // The flip target is made up by hand: it copies the back buffer's global data and moves it 5
    // MB into the frame buffer, above the 4 MB mark.
    DDRAWI_DDRAWSURFACE_GBL high = front->next->gbl;
    high.fpVidMem = MemoryMap::kFrameBuffer + 0x500000;
    DDRAWI_DDRAWSURFACE_LCL highLcl{&high, 0, {DDSCAPS_BACKBUFFER}, nullptr};
    DDHAL_FLIPDATA flip{&d.runtime->Object(), &front->lcl, &highLcl, 0, 0};
    Flip32(&flip);
    // DisplayStart holds the offset in 8 KB units: 0x500000 >> 13 = 0x280.
    EXPECT_EQ(d.m.Bus().Read32(d.m.Registers() + DisplayStart), 0x500000u >> 13);
    // Once the target lies above 4 MB, the test expects DisplayBank to read 255.
    EXPECT_EQ(d.m.Bus().Read32(d.m.Registers() + DisplayBank), 255u);
}

TEST(VovezoziFlip, TrackedByTheRetraceFlagOrTheMiniportsBit)
{
    DDrawMachine d("vovezozi2-pci");
    ASSERT_EQ(d.Open(), DD_OK);
    DDSurface* front = d.Create(DDrawMachine::Desc(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP, 0, 0));
    ASSERT_NE(front, nullptr);
    DriverData* dd = &d.m.Data();
    SharedInfo& si = d.m.Info();
    // Each call moves the clock one 75 Hz frame (13333 µs) plus 10 µs, so exactly one vertical
    // blank passes.
    auto frame = [&] { d.m.Board().Clock().Advance(1000000 / 75 + 10); };

    frame();
    DDHAL_FLIPDATA flip{&d.runtime->Object(), &front->lcl, &front->next->lcl, 0, 0};
    // Without the handshake flag, the flip clears the retrace flag, and status stays busy until
    // the next blank sets it again.
    Flip32(&flip);
    ASSERT_EQ(flip.ddRVal, DD_OK);
    EXPECT_EQ(updateFlipStatus(dd, 0), DDERR_WASSTILLDRAWING) << "retrace flag cleared by the flip";
    frame();
    EXPECT_EQ(updateFlipStatus(dd, 0), DD_OK);

    // With kSharedFlipHandshake set, the flip clears kSharedFlipDone, and status follows that bit
    // instead of the retrace flag.
    si.Flags |= kSharedFlipHandshake;
    Flip32(&flip);
    EXPECT_EQ(si.Flags & kSharedFlipDone, 0u);
    EXPECT_EQ(updateFlipStatus(dd, 0), DDERR_WASSTILLDRAWING);
    frame();
    EXPECT_EQ(updateFlipStatus(dd, 0), DD_OK) << "the miniport set the done bit at the blank";
}

TEST(VerticalBlank, QueriesWaitsAndScanLine)
{
    DDrawMachine d("vovezozi", {640, 480, kPixel16}); // 60 Hz, 525 lines
    ASSERT_EQ(d.Open(), DD_OK);
    win32::Clock& clock = d.m.Board().Clock();
    clock.Reset(0);
    // Both start at 9 so the checks show that the calls really wrote them.
    uint32_t inBlank = 9, line = 9;
    ASSERT_EQ(d.runtime->WaitForVerticalBlank(DDWAITVB_I_TESTVB, &inBlank), DD_OK);
    EXPECT_EQ(inBlank, 1u) << "line 0 is in the blank";
    EXPECT_EQ(d.runtime->GetScanLine(&line), DDERR_VERTICALBLANKINPROGRESS);
    EXPECT_EQ(line, 0u);

    // Waiting for the end of the blank lands on the first visible line.
    ASSERT_EQ(d.runtime->WaitForVerticalBlank(DDWAITVB_BLOCKEND), DD_OK);
    ASSERT_EQ(d.runtime->GetScanLine(&line), DD_OK);
    // BLOCKEND returns at the start of the visible lines, so the scan line is only a few lines in.
    EXPECT_LT(line, 5u);
    // Waiting for the beginning lands in the next blank.
    uint64_t before = clock.NowMicros();
    ASSERT_EQ(d.runtime->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN), DD_OK);
    ASSERT_EQ(d.runtime->WaitForVerticalBlank(DDWAITVB_I_TESTVB, &inBlank), DD_OK);
    EXPECT_EQ(inBlank, 1u);
    // BLOCKBEGIN has to wait through the visible part of a 60 Hz frame (16.7 ms), so more than 10
    // ms pass.
    EXPECT_GT(clock.NowMicros() - before, 10000u) << "most of a frame went by";
    EXPECT_EQ(d.runtime->WaitForVerticalBlank(0x40), DDERR_UNSUPPORTED) << "other flag values are not handled";
}

TEST(VerticalBlank, NoVBlankWaitAlternatesWithoutTouchingTheChip)
{
    DDrawMachine d("ruziz500tx");
    // With NoVBlankWait set, the in-blank answer toggles on each query instead of coming from the
    // chip.
    DriverMachine::SetOption("Direct3DHAL.NoVBlankWait", "1");
    ASSERT_EQ(d.Open(), DD_OK);
    uint64_t accesses = d.m.Bus().RegisterAccesses();
    uint32_t a = 9, b = 9, c = 9;
    d.runtime->WaitForVerticalBlank(DDWAITVB_I_TESTVB, &a);
    d.runtime->WaitForVerticalBlank(DDWAITVB_I_TESTVB, &b);
    d.runtime->WaitForVerticalBlank(DDWAITVB_I_TESTVB, &c);
    // Three queries give alternating answers, a then not-a then a, and no register is read.
    EXPECT_NE(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(d.m.Bus().RegisterAccesses(), accesses);
    // Flip status is also reported done without asking the chip.
    EXPECT_EQ(updateFlipStatus(&d.m.Data(), 0), DD_OK);
}

TEST(Locks, OffsetsFollowThePixelSize)
{
    // Each case gives a pixel format and a lock corner; offset is the expected byte distance from
    // the surface start, top * 1000 + left * bits / 8. For example, 24-bit at (5, 2) gives 2000 +
    // 15 = 2015, and 4-bit at left 5 gives 20 / 8 = 2.
    struct Case {
        const char* name;
        DDPIXELFORMAT pf;
        int32_t left, top;
        uint32_t offset; // with lPitch 1000
    };
    const Case cases[] = {
        {"4-bit: left 5 adds 2 bytes", {32, DDPF_PALETTEINDEXED4 | DDPF_RGB, 0, 4, 0, 0, 0, 0}, 5, 0, 2},
        {"8-bit", {32, DDPF_PALETTEINDEXED8 | DDPF_RGB, 0, 8, 0, 0, 0, 0}, 5, 1, 1005},
        {"16-bit", DDrawMachine::Rgb(16, 0xf800, 0x7e0, 0x1f), 5, 2, 2010},
        {"24-bit", DDrawMachine::Rgb(24, 0xff0000, 0xff00, 0xff), 5, 2, 2015},
        {"32-bit", DDrawMachine::Rgb(32, 0xff0000, 0xff00, 0xff), 5, 3, 3020},
    };
    DDrawMachine d("vovezozi");
    ASSERT_EQ(d.Open(), DD_OK);
    for (const Case& c : cases) {
        DDRAWI_DDRAWSURFACE_GBL gbl{};
        gbl.fpVidMem = MemoryMap::kFrameBuffer + 0x100000;
        gbl.lPitch = 1000;
        gbl.ddpfSurface = c.pf;
        // The lock offsets depend on ddpfSurface, which DDRAWISURF_HASPIXELFORMAT marks as set on
        // this surface.
        DDRAWI_DDRAWSURFACE_LCL lcl{&gbl, DDRAWISURF_HASPIXELFORMAT, {DDSCAPS_OFFSCREENPLAIN}, nullptr};
        // The rectangle is a single pixel at (left, top), so only its corner affects the address.
        DDHAL_LOCKDATA lock{&d.runtime->Object(), &lcl, 1, {c.left, c.top, c.left + 1, c.top + 1}, 0, 0, 0};
        EXPECT_EQ(Lock32(&lock), DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(lock.ddRVal, DD_OK);
        EXPECT_EQ(lock.lpSurfData - gbl.fpVidMem, c.offset) << c.name;
    }
}

TEST(Locks, RunningDmaRefusesALockUnlessAskedToWait)
{
    DDrawMachine d("vovezozi");
    ASSERT_EQ(d.Open(), DD_OK);
    DDSurface* s = d.Create(DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN, 32, 32));
    ASSERT_NE(s, nullptr);
    // A long transfer with the chip stopped keeps DmaCount non-zero.
    d.m.Chip().SetPace(Pace::Stopped);
    SharedInfo& si = d.m.Info();
    d.m.Bus().Write32(d.m.Registers() + DmaAddress, si.DmaBufferPhysical[0]);
    d.m.Bus().Write32(d.m.Registers() + DmaCount, 16);
    uint32_t address = 0;
    // With flags 0, the lock is refused with DDERR_WASSTILLDRAWING instead of waiting, and blit
    // and flip status report the same busy state.
    EXPECT_EQ(d.runtime->Lock(s, nullptr, 0, &address), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(d.runtime->GetBltStatus(s, DDGBS_CANBLT), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(d.runtime->GetFlipStatus(s, DDGFS_CANFLIP), DDERR_WASSTILLDRAWING);
    // Immediate pace lets the pending transfer finish, so the same calls now succeed.
    d.m.Chip().SetPace(Pace::Immediate);
    EXPECT_EQ(d.runtime->Lock(s, nullptr, 0, &address), DD_OK);
    EXPECT_EQ(address, s->gbl.fpVidMem);
    EXPECT_EQ(d.runtime->GetBltStatus(s, DDGBS_ISBLTDONE), DD_OK);
}

TEST(FrameDuration, ARefreshRateOfZeroIsTreatedAsSixtyHertz)
{
    DriverMachine m("ruziz500tx");
    ASSERT_NE(m.Init(), 0u);
    // A refresh rate of 0 makes getDisplayDuration use 60 Hz: 1000 / 60 = 16 ms, truncated, and
    // the duration is no longer marked stale.
    m.Info().RefreshRate = 0;
    getDisplayDuration(&m.Data());
    EXPECT_EQ(flipRecord.FrameDuration, 16u);
    EXPECT_EQ(flipRecord.DurationStale, 0u);
}

} // namespace

namespace {

// 800 * 600 * 2 = 960000 = 0xea600 bytes, which is 117.19 units of 8 KB, so a back buffer placed
// right after the screen could not be named as a display start.
TEST(FlipTargets, StartWhereTheDisplayCanStart)
{
    // 800x600 at 16 bpp ends the screen at 0xea600, which the RUZIZ display start (in 8 KB
    // units) cannot name.
    for (const char* profile : {"ruziz300sx", "ruziz500tx", "ruzizmx"}) {
        DDrawMachine d(profile, {800, 600, kPixel16});
        ASSERT_EQ(d.Open(), DD_OK);
        // Something already off screen must not push the back buffer off a boundary.
        ASSERT_NE(d.Create(DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN, 64, 16)), nullptr);
        DDSURFACEDESC chain = DDrawMachine::Desc(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP, 0, 0);
        DDSurface* front = d.Create(chain);
        ASSERT_NE(front, nullptr);
        const uint32_t back = front->next->gbl.fpVidMem;
        // The back buffer's offset into the frame buffer must be a whole multiple of 8192.
        EXPECT_EQ((back - MemoryMap::kFrameBuffer) % 8192, 0u) << profile;
        ASSERT_EQ(d.runtime->Flip(front), DD_OK);
        // 20 ms is more than one frame at these profiles' rates, so the flip has reached the
        // display before it is read.
        d.m.Board().Clock().AdvanceMillis(20);
        d.m.Chip().PollVideo();
        EXPECT_EQ(MemoryMap::kFrameBuffer + d.m.Chip().DisplayedOffset(), back) << profile;
    }
}

} // namespace
