/*
 * Tests of driver start-up, checked against a simulated board through the DriverMachine fixture:
 * the exact register trace the chip receives for each profile and mode, the state Init leaves in
 * the driver and shared records, the capabilities it reports, its failure paths, and the
 * once-per-process and once-per-record steps. Each test builds a fresh DriverMachine, may adjust
 * registers, options or simulated faults before calling Init, and then reads the records, the chip
 * trace or the registry options. Init returns 0 on failure and a nonzero driver-data address on
 * success. The later tests cover mode changes, GetDriverInfo and the ROP tables.
 */
#include <cstring>
#include <gtest/gtest.h>

#include "ddraw/src/driver.h"
#include "ddraw/tests/driver_fixture.h"
#include "platform/win32/device.h"
#include "platform/win32/heap.h"

using namespace board;

namespace {

using Trace = std::vector<TraceEntry>;

// Renders a trace one indented entry per line, so a failed comparison shows both sequences in
// readable form.
std::string Print(const Trace& t)
{
    std::string s;
    for (const TraceEntry& e : t)
        s += "  " + FormatTraceLine(e) + "\n";
    return s;
}

// Compares whole traces, so an entry that is missing, extra or out of order fails the test just as
// a wrong value does.
void ExpectTrace(const Trace& got, const Trace& want)
{
    EXPECT_EQ(got, want) << "chip received:\n" << Print(got) << "expected:\n" << Print(want);
}

// What the chip receives at start-up, written out per chip: the idle handshake, the unit reset
// and the mode set-up.
const Trace kSync = {{OutputFilter, 0x400}, {SyncMarker, 0}, {OutputFilter, 0}};
// Sent by every profile directly after the first kSync, with all values 0.
const Trace kResetCommon = {
    {PrimitiveFillMode, 0}, {RasteriserControl, 0}, {0x035, 0}, {0x030, 0}, {ShadingControl, 0}, {FogControl, 0},
    {0x101, 0}, {0x100, 0}, {DepthReadControl, 0}, {WindowControl, 0}, {0x131, 0}, {DepthTestControl, 0},
    {DepthWriteControl, 0}, {SourceReadControl, 0}, {0x15f, 0}, {DitherControl, 0}, {LogicOpControl, 0},
    {DestWriteControl, 0}, {0x181, 0}, {BlendControl, 0}, {OutputFilter, 0}, {RuzizTargetPixelSize, 0}, {0x155, 0},
    {0x119, 0}};
// Reset entries for VOVEZOZI-family chips; vovezozi2 profiles append kResetVovezozi2 after them.
const Trace kResetVovezozi = {{TexelReadControl, 0}, {TexelLayout, 0}, {TexelFormat, 0}, {TexelLutEnable, 0},
                              {TexelBlendControl, 0}, {ChromaTestControl, 0}, {0x0f9, 0x7f8000}};
const Trace kResetVovezozi2 = {{TexelBase, 0}, {0x098, 0}, {0x09b, 0}};
// RUZIZ profiles use this reset block, and the MX variant appends kResetMX to it.
const Trace kResetRuziz = {{TextureReadControlTX, 0}, {TextureAddressControl, 0}, {TexelBlendControl, 0}};
const Trace kResetMX = {{0x1e3, 0}, {0x09c, 0}, {0x09b, 0}, {0x098, 0}, {0x09a, 0}};

// Mode set-up shared by all chips: the pitch code goes to both read controls and the extent goes
// to 0x032 and TargetExtent, with height in the upper 16 bits and width in the lower, e.g.
// 0x02580320 is 600 << 16 | 800.
Trace ModeCommon(uint32_t code, uint32_t writeMode, uint32_t extent)
{
    return {{DepthReadControl, code}, {SourceReadControl, code}, {DestWriteControl, writeMode},
            {TargetPixelOffset, 0},   {PixelWriteMask, 0xffffffff}, {0x104, 0xffffffff},
            {0x031, 0},               {0x032, extent},             {TargetExtent, extent},
            {0x039, 0},               {MainEdgeStepX, 0},          {SideEdgeStepX, 0}};
}
// RUZIZ chips append these entries after ModeCommon; the chip-specific pixel size comes last.
const Trace kModeRuziz = {{0x09c, 0}, {TexelBlendControl, 0}, {TextureReadControlTX, 0}, {TextureAddressControl, 0},
                          {0x119, 2}, {WindowControl, 24}, {DepthTestControl, 121}};

// Concatenates the parts in the order given, which is the order the chip must receive them.
Trace Join(std::initializer_list<Trace> parts)
{
    Trace all;
    for (const Trace& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// One start-up to check: the board profile key, the display mode passed to the machine, and the
// full trace expected from Init.
struct SequenceCase {
    const char* profile;
    DisplayMode mode;
    Trace expected;
};

// Pitch codes worked out by hand: 800 on VOVEZOZI 2 (units of 2^10) = 512 + 256 + 32 -> codes
// (1, 4, 5) = 0x161; 640 on RUZIZ (2^11) = 512 + 128 -> (3, 5) = 0x2b, minus 1 = 0x22, minus 2 =
// 0x19; 1024 on RUZIZ -> (6) = 6; 640 on VOVEZOZI (2^9) -> (5, 3) = 0x1d.
const SequenceCase kSequences[] = {
    {"vovezozi2-pci", {800, 600, kPixel16},
     Join({kSync, kResetCommon, kResetVovezozi, kResetVovezozi2, ModeCommon(0x161, 1, 0x02580320),
           {{TexelReadControl, 0x17601}, {TexelLayout, 0x80161}, {TexelFormat, 33}, {0x119, 0}, {WindowControl, 0x40000},
            {TargetPixelSize, 1}}})},
    {"vovezozi", {640, 480, kPixel32},
     Join({kSync, kResetCommon, kResetVovezozi, ModeCommon(0x1d, 1, 0x01e00280),
           {{TexelReadControl, 0x17601}, {TexelLayout, 0x10001d}, {TexelFormat, 32}, {0x119, 0},
            {WindowControl, 0x40000}, {TargetPixelSize, 2}}})},
    {"vovezozi", {640, 480, kPixel8},
     Join({kSync, kResetCommon, kResetVovezozi, ModeCommon(0x1d, 1, 0x01e00280),
           {{TexelReadControl, 0x17601}, {TexelLayout, 0x1d}, {TexelFormat, 46}, {0x119, 0}, {WindowControl, 0x40000},
            {TargetPixelSize, 0}}})},
    {"ruziz500tx", {640, 480, kPixel8},
     Join({kSync, kResetCommon, kResetRuziz, {{BlendControl, 0x32e02}}, ModeCommon(0x2b, 1, 0x01e00280), kModeRuziz,
           {{RuzizTargetPixelSize, 2}}})},
    {"ruzizmx-delta", {800, 600, kPixel32},
     // 800 on RUZIZ = 512 + 256 + 32 -> (1, 4, 5) = 0x161.
     Join({kSync, kResetCommon, kResetRuziz, kResetMX, {{BlendControl, 0x32002}}, ModeCommon(0x161, 1, 0x02580320),
           kModeRuziz, {{RuzizTargetPixelSize, 0}}})},
    {"ruziz300sx", {1024, 768, kPixel32},
     // The 300SX takes its depth from MemoryControl after another idle handshake.
     Join({kSync, kResetCommon, kResetRuziz, ModeCommon(6, 1, 0x03000400), kModeRuziz, kSync})},
};

// Each case builds a new machine, so the traces of different profiles cannot mix; SCOPED_TRACE
// names the profile and mode in any failure.
TEST(StartupSequence, ChipReceivesTheUnitResetAndModeSetUp)
{
    for (const SequenceCase& c : kSequences) {
        SCOPED_TRACE(std::string(c.profile) + " " + DescribeMode(c.mode));
        DriverMachine m(c.profile, c.mode);
        // ASSERT stops this case at once if Init fails, because the trace of a failed start-up is
        // not worth comparing.
        ASSERT_NE(m.Init(), 0u);
        ExpectTrace(m.Chip().Trace(), c.expected);
        EXPECT_TRUE(m.Chip().Errors().empty());
    }
}

// Runs the same start-up checks once for every board profile that BoardProfiles lists.
class EveryProfile : public ::testing::TestWithParam<const BoardProfile*> {};

TEST_P(EveryProfile, DriverInitLeavesTheRecordsAsStartUpDescribes)
{
    const BoardProfile& p = *GetParam();
    DriverMachine m(p.key);
    uint32_t address = m.Init();
    // The address Init returns must be the one the display side stores for the driver data.
    ASSERT_EQ(address, m.Board().Display().DriverDataAddress());
    DriverData& dd = m.Data();
    SharedInfo& si = m.Info();
    EXPECT_EQ(pDriverData, &dd);
    EXPECT_EQ(dd.RegisterBase, dd.RegisterBaseIn);
    EXPECT_EQ(dd.ChipTouched, 1u);
    EXPECT_EQ(dd.BuffersReady, 1u);
    EXPECT_EQ(dd.TransferMode, 2u);
    EXPECT_EQ(dd.SubBufferCount, 1u);
    EXPECT_EQ(dd.SubBuffers[0].Start, MemoryMap::kRegisters + 0x2000);
    EXPECT_EQ(dd.SubBuffers[0].End, MemoryMap::kRegisters + 0x2000 + 4000);
    EXPECT_EQ(dd.SubBuffers[0].Physical, 0u);
    EXPECT_EQ(dd.SendBuffer, 0u);
    // The expected key packs 600 << 17 = 78643200, plus 800 * 4 = 3200, plus the kPixel16 depth
    // code.
    EXPECT_EQ(dd.ModeKey, (600u << 17) | (800u * 4) | kPixel16);
    EXPECT_EQ(CHIPRender.ModeKeyCache, dd.ModeKey);
    EXPECT_EQ(dd.ModeChangeCount, 1u);
    EXPECT_EQ(dd.CurrentDepth, uint32_t(kPixel16));
    // Family and device id choose these values: VOVEZOZI expects a shift of 1 and the others 2;
    // only RUZIZ sets RectAlloc; fill bits get 0x08 on VOVEZOZI or on any device id other than 1;
    // copy bits get 0x40048 only on RUZIZ with device id other than 1.
    EXPECT_EQ(dd.DepthShift, p.family == kFamilyVovezozi ? 1u : 2u);
    EXPECT_EQ(dd.RectAlloc, p.family == kFamilyRuziz ? 1u : 0u);
    const bool fillBlock = p.family == kFamilyVovezozi || p.deviceId != 1;
    EXPECT_EQ(dd.FillRenderBits, fillBlock ? 0x48u : 0x40u);
    EXPECT_EQ(dd.CopyRenderBits, p.family == kFamilyRuziz && p.deviceId != 1 ? 0x40048u : 0x40u);
    EXPECT_EQ(dd.ClearRenderBits, p.family == kFamilyVovezozi ? 0x48u : 0x40u);
    EXPECT_EQ(dd.SpareRenderBits, 0x40u);
    EXPECT_EQ(dd.WriteModeWord, 1u);
    EXPECT_EQ(dd.DDCallbacks.dwSize, 48u);
    EXPECT_EQ(dd.SurfaceCallbacks.dwSize, 64u);
    EXPECT_EQ(dd.DDCallbacks.dwFlags, 0xB2u);
    EXPECT_EQ(dd.SurfaceCallbacks.dwFlags, 0x32Bu);
    EXPECT_NE(dd.SurfaceCallbacks.Blt, 0u);
    EXPECT_NE(dd.DDCallbacks.CreateSurface, 0u);
    EXPECT_EQ(dd.ModuleHandle, DXGlobals.ModuleHandle);
    EXPECT_NE(dd.ModuleHandle, 0u);
    // Both Direct3D pointers must point at blocks held inside the record itself, and both must be
    // set.
    EXPECT_EQ(dd.D3DDriverData, dd.D3DDriverDataBlock);
    EXPECT_NE(dd.D3DDriverData, 0u) << "the Direct3D HAL is created by default";
    EXPECT_EQ(dd.D3DCallbacks, dd.D3DCallbacksBlock);
    EXPECT_NE(dd.D3DCallbacks, 0u);
    EXPECT_EQ(dd.D3DExeBufCallbacks, 0u);
    EXPECT_EQ(dd.HalInfo.dwSize, 460u);
    EXPECT_EQ(dd.HalInfo.dwFlags, 4u);
    EXPECT_NE(dd.HalInfo.GetDriverInfo, 0u);
    EXPECT_EQ(si.CurrentContext, kDirectDrawContext);
    EXPECT_EQ(si.Flags & kSharedCursorHoldOff, 0u);
    EXPECT_NE(DXGlobals.SharedHeap, 0u);
    EXPECT_EQ(bHALInitialisedOnce, 1u);
    EXPECT_TRUE(m.Chip().Errors().empty());
    // Init must close every device handle it opened, leaving none open afterwards.
    EXPECT_EQ(win32::OpenDeviceHandles(), 0u);
}

// The lambda runs once while the suite is registered and collects pointers to each profile, so
// each test gets a BoardProfile to dereference.
INSTANTIATE_TEST_SUITE_P(All, EveryProfile, ::testing::ValuesIn([] {
                             std::vector<const BoardProfile*> all;
                             for (const BoardProfile& p : BoardProfiles())
                                 all.push_back(&p);
                             return all;
                         }()),
                         [](const auto& info) {
                             // Test names in gtest may hold only letters, digits and underscores,
                             // so hyphens in keys such as vovezozi2-pci become underscores.
                             std::string key = info.param->key;
                             for (char& c : key)
                                 if (c == '-')
                                     c = '_';
                             return key;
                         });

// Expected core capabilities for one profile, optionally with one registry option set before Init.
struct CapsCase {
    const char* profile;
    const char* option; // set to "1" first, or nullptr
    uint32_t caps, caps2, ckey, fx, scaps, zdepths;
};

// The rows isolate each option: VovezoziMip adds 0x400000 to the surface caps, ReportTransparency
// adds 0x400000 to dwCaps and sets colour-key caps 0x600, and the AGP board adds 0x200 to caps2
// and 0x30000000 to the surface caps.
const CapsCase kCaps[] = {
    {"vovezozi", nullptr, 0x94C207C1, 0x800, 0xE00, 0x3FCC0, 0x23252, 0x400},
    {"vovezozi", "Direct3DHAL.VovezoziMip", 0x94C207C1, 0x800, 0xE00, 0x3FCC0, 0x423252, 0x400},
    {"vovezozi2-agp", nullptr, 0x94C207C1, 0xA00, 0xE00, 0x3FCC0, 0x30023252, 0x400},
    {"ruziz300sx", nullptr, 0x948204C1, 0x800, 0, 0, 0x23252, 0x500},
    {"ruziz500tx", nullptr, 0x948204C1, 0x800, 0, 0, 0x23252, 0x500},
    {"ruziz500tx", "Direct3DHAL.ReportTransparency", 0x94C204C1, 0x800, 0x600, 0, 0x23252, 0x500},
    {"ruzizmx", nullptr, 0x94C206C1, 0x800, 0x600, 0x3FCC0, 0x423252, 0x500},
};

TEST(Capabilities, FollowTheChipAndTheOptions)
{
    for (const CapsCase& c : kCaps) {
        SCOPED_TRACE(std::string(c.profile) + (c.option ? std::string(" with ") + c.option : ""));
        DriverMachine m(c.profile);
        // The option is written before Init, so Init reads it while it builds the capabilities.
        if (c.option)
            DriverMachine::SetOption(c.option, "1");
        ASSERT_NE(m.Init(), 0u);
        const DDCORECAPS& caps = m.Data().HalInfo.ddCaps;
        EXPECT_EQ(caps.dwCaps, c.caps) << std::hex << caps.dwCaps;
        EXPECT_EQ(caps.dwCaps2, c.caps2);
        EXPECT_EQ(caps.dwCKeyCaps, c.ckey);
        EXPECT_EQ(caps.dwFXCaps, c.fx);
        EXPECT_EQ(caps.ddsCaps.dwCaps, c.scaps) << std::hex << caps.ddsCaps.dwCaps;
        EXPECT_EQ(caps.dwZBufferBitDepths, c.zdepths);
        EXPECT_EQ(caps.dwAlphaBltConstBitDepths, 0x3800u);
        EXPECT_EQ(caps.dwAlphaOverlayPixelBitDepths, 0x4800u);
        EXPECT_EQ(caps.dwAlphaBltSurfaceBitDepths, 0x7800u);
        EXPECT_EQ(caps.dwSVBCaps, 0x40u);
        // The ROP mask holds source copy (0xCC), whiteness (0xFF) and blackness (0x00).
        const uint32_t rops[8] = {1, 0, 0, 0, 0, 0, 1u << 12, 1u << 31};
        // Each ROP code sets bit code % 32 of word code / 32: 0x00 gives word 0 bit 0, 0xCC = 204
        // gives word 6 bit 12, 0xFF = 255 gives word 7 bit 31.
        EXPECT_EQ(std::memcmp(caps.dwRops, rops, sizeof rops), 0);
    }
}

TEST(Ruziz300SX, WriteModeFollowsMemoryControlAt32Bpp)
{
    struct Case {
        uint32_t memoryControl, secondaryId, fill, writeMode;
    };
    // n = 2 << (bits 8-9 + bit 0 + t) for t = bits 10-11 in {1, 2}; else 0.
    const Case cases[] = {
        {0x0500, 5, 0x48, 1},       // n = 8: bit 3 only
        {0x0b01, 5, 0xc8, 0x11},    // t 2, banks 3, bit 0: n = 128
        {0x0900, 5, 0x58, 0x03},    // t 2, banks 1: n = 16
        {0x0b01, kNoSecondaryId, 0x40, 1}, // no secondary id: unchanged
        {0x0300, 5, 0x40, 1},       // t 0: n = 0
        {0x0f00, 5, 0x40, 1},       // t 3: n = 0
    };
    // The expected values fit fill = 0x48 | n and write mode = 1 | n / 8 whenever n is nonzero;
    // e.g. 0x0900 gives n = 2 << (1 + 0 + 2) = 16, so fill 0x58 and write mode 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "MemoryControl 0x" << std::hex << c.memoryControl);
        DriverMachine m("ruziz300sx", {640, 480, kPixel32});
        // The register and SecondaryId are set before Init, because Init reads them while choosing
        // the fill bits.
        m.Bus().Write32(m.Registers() + MemoryControl, c.memoryControl);
        m.Info().SecondaryId = c.secondaryId;
        ASSERT_NE(m.Init(), 0u);
        EXPECT_EQ(m.Data().FillRenderBits, c.fill);
        EXPECT_EQ(m.Data().WriteModeWord, c.writeMode);
        // After Init the register holds the original word with bits 1 and 2 cleared.
        EXPECT_EQ(m.Bus().Read32(m.Registers() + MemoryControl), c.memoryControl & ~6u)
            << "the 32-bit memory-control word goes back to the chip";
    }
}

// Checks that a switch to 24-bit depth recomputes only entry 4's code and word [2][1], and leaves
// the codes of entries 0 to 3 unchanged.
TEST(ModeChange, Packed24RecomputesOnlyItsEntries)
{
    DriverMachine m("vovezozi", {640, 480, kPixel16});
    ASSERT_NE(m.Init(), 0u);
    DriverData& dd = m.Data();
    uint32_t before[5][2];
    // Takes a copy of the first five rows of the depth table, two words each, so the later loop
    // can show that entries 0 to 3 kept their codes.
    std::memcpy(before, dd.DepthTable, sizeof before);
    dd.DepthTable[2][1] = 0x777; // marks the word the 24-bit mode must rewrite
    ASSERT_TRUE(m.Board().Display().SetMode({800, 600, kPixel24}));
    // The display mode is changed first, because ChangeDDHAL32Mode reads the new mode from the
    // board.
    ChangeDDHAL32Mode(&dd);
    EXPECT_EQ(dd.DepthTable[4][0], 0x10du) << "800 on VOVEZOZI = 512 + 32 + 256: (5, 1, 4)";
    EXPECT_EQ(dd.DepthTable[2][1], 0u);
    for (int k : {0, 1, 2, 3})
        EXPECT_EQ(dd.DepthTable[k][0], before[k][0]) << "code of entry " << k;
    EXPECT_EQ(dd.ModeChangePending, 0u);
    // Init counts as the first mode change, so this call makes the count 2.
    EXPECT_EQ(dd.ModeChangeCount, 2u);
    EXPECT_EQ(dd.ScreenPPCode, 0x10du);
    EXPECT_EQ(dd.CurrentDepth, uint32_t(kPixel24));
}

// Breaks the first heap group's links and sets a flip limit, then expects the mode change to
// rebuild a ring of one group and clear the limit.
TEST(ModeChange, RepairsTheHeapGroupRingAndClearsTheFlipLimit)
{
    DriverMachine m("ruziz500tx");
    ASSERT_NE(m.Init(), 0u);
    DriverData& dd = m.Data();
    dd.FirstGroup.Header.NextGroupAddress = 0x1234;
    dd.FirstGroup.Header.OwnAddress = 0;
    dd.FlipLimit = 1;
    ChangeDDHAL32Mode(&dd);
    // A ring of one: next, previous and own address must all name this address, the record address
    // plus 0x8d8.
    uint32_t self = m.Board().Display().DriverDataAddress() + 0x8d8;
    EXPECT_EQ(dd.FirstGroup.Header.NextGroupAddress, self);
    EXPECT_EQ(dd.FirstGroup.Header.PrevGroupAddress, self);
    EXPECT_EQ(dd.FirstGroup.Header.OwnAddress, self);
    EXPECT_EQ(dd.FlipLimit, 0u);
}

// Three separate miniport failures, each on a fresh machine: the device cannot be opened, its
// first call fails, or the driver data address translates to 0.
TEST(DriverInit, FailuresOfTheMiniportReturnZero)
{
    {
        DriverMachine m("vovezozi");
        win32::FaultsOf(kMiniportDevice).refuseOpen = true;
        EXPECT_EQ(m.Init(), 0u);
    }
    {
        DriverMachine m("vovezozi");
        // The call fails only after the device is open, so this case also checks that Init closes
        // the handle again.
        win32::FaultsOf(kMiniportDevice).failCalls = 1;
        EXPECT_EQ(m.Init(), 0u);
        EXPECT_EQ(win32::OpenDeviceHandles(), 0u) << "the device is closed again";
    }
    {
        DriverMachine m("vovezozi");
        m.Board().GetMiniport().RegisterDriverData(m.Board().Display().ContextValue(), 0);
        EXPECT_EQ(m.Init(), 0u) << "a translation to 0";
    }
}

// With DMA disabled, Init still succeeds but leaves the global pDriverData pointer null.
TEST(DriverInit, DmaDisabledLeavesTheGlobalRecordUnset)
{
    DriverMachine m("ruziz500tx");
    m.Info().DmaEnabled = 0;
    EXPECT_NE(m.Init(), 0u);
    EXPECT_EQ(pDriverData, nullptr);
}

// Heap creation fails, yet the mode set-up and HAL info are already in place, so the heap is
// created after those steps and its failure alone makes Init return 0.
TEST(DriverInit, NoSharedHeapMeansFailureAfterEverythingElse)
{
    DriverMachine m("ruziz500tx");
    win32::SetHeapCreateFailure(true);
    EXPECT_EQ(m.Init(), 0u);
    EXPECT_EQ(m.Data().ModeChangeCount, 1u) << "the other steps still ran";
    EXPECT_EQ(m.Data().HalInfo.dwSize, 460u);
}

// A stopped chip makes Init give up, return 0 and set bChipNotAnswering rather than wait forever;
// a second Init with the chip paced again must clear the flag.
TEST(DriverInit, AChipThatStopsAnsweringGivesFailureNotAHang)
{
    DriverMachine m("vovezozi2-pci");
    m.Chip().SetPace(Pace::Stopped);
    EXPECT_EQ(m.Init(), 0u);
    EXPECT_EQ(bChipNotAnswering, 1u);
    m.Chip().ClearErrors();
    // Once the chip answers again, a new start-up succeeds.
    m.Chip().SetPace(Pace::PerStatusRead, 4);
    EXPECT_NE(m.Init(), 0u);
    EXPECT_EQ(bChipNotAnswering, 0u);
}

// At one entry per status read the driver must wait on the FIFO's free count before each group, or
// the chip records an overflow error.
TEST(DriverInit, SlowChipNeverOverflowsItsFifo)
{
    DriverMachine m("ruzizmx-delta");
    m.Chip().SetPace(Pace::PerStatusRead, 1);
    EXPECT_NE(m.Init(), 0u);
    EXPECT_TRUE(m.Chip().Errors().empty()) << m.Chip().Errors().front();
}

// The same option value is set for both boards; only the AGP board writes 12 to the DMA control
// register, and the PCI board leaves it at 0.
TEST(DriverInit, DmaControlOptionReachesTheRegisterOnAgpBoardsOnly)
{
    for (const char* profile : {"vovezozi2-agp", "vovezozi2-pci"}) {
        DriverMachine m(profile);
        DriverMachine::SetOption("Direct3DHAL.DMAControl", "12");
        ASSERT_NE(m.Init(), 0u);
        EXPECT_EQ(m.Bus().Read32(m.Registers() + DmaControlReg), std::string(profile) == "vovezozi2-agp" ? 12u : 0u)
            << profile;
    }
}

// Three start-ups on one machine: a first Init runs the once-per-process steps, a second in the
// same process skips them, and after NewProcess the once-per-process steps run again while the
// record's stream stays as it was.
TEST(Processes, OncePerProcessAndOncePerRecordSteps)
{
    DriverMachine m("ruziz500tx");
    DriverMachine::SetOption("Direct3DHAL.Initialised", "0");
    ASSERT_NE(m.Init(), 0u);
    EXPECT_EQ(DriverMachine::Option("Direct3DHAL.Initialised"), "1");
    EXPECT_EQ(DriverMachine::Option("Direct3DHAL.NoDMA"), "0") << "single family-6 processor";
    // Kept so the second Init can be shown to reuse the same shared heap.
    uint32_t heap = DXGlobals.SharedHeap;

    // The same process starting again: no once-per-process work.
    DriverMachine::SetOption("Direct3DHAL.Initialised", "0");
    // Marks buffers 0 and 1 in use; since the process has already started, Init must leave the
    // mask alone.
    m.Info().DmaBufferInUse = 0x3;
    ASSERT_NE(m.Init(), 0u);
    EXPECT_EQ(DriverMachine::Option("Direct3DHAL.Initialised"), "0");
    EXPECT_EQ(m.Info().DmaBufferInUse, 0x3);
    EXPECT_EQ(DXGlobals.SharedHeap, heap);

    // A new process: its first start-up frees the DMA buffers a crashed process left in use and
    // runs the first-start-up registry step, but the record's stream stays as it was.
    DriverMachine::SetOption("Direct3DHAL.Initialised", "1");
    DriverMachine::SetOption("Direct3DHAL.NoDMA", "1");
    m.Data().WritePointer = m.Data().SubBuffers[0].Start + 0x100;
    // NewProcess resets the per-process globals, as the next two checks show, while the shared and
    // driver records stay as they were.
    m.NewProcess();
    EXPECT_EQ(bHALInitialisedOnce, 0u);
    EXPECT_EQ(DXGlobals.SharedHeap, 0u);
    ASSERT_NE(m.Init(), 0u);
    EXPECT_EQ(m.Info().DmaBufferInUse, 0);
    EXPECT_EQ(DriverMachine::Option("Direct3DHAL.NoDMA"), "1") << "already initialised: nothing is written";
    EXPECT_NE(m.Data().WritePointer, m.Data().SubBuffers[0].Start) << "stream set up once per record";
}

// Shows that Direct3DHAL.NoDMA is written as "0" only when Initialised was "0" on a single
// type-586 processor with the 0x0633 value; whenever Initialised was "0" it becomes "1", and a
// missing or "1" Initialised is left as it is.
TEST(Processes, FirstStartUpRegistryStepByMachine)
{
    struct Case {
        const char* initialised; // nullptr: missing
        win32::SimulatedMachine machine;
        const char* afterInitialised;
        const char* afterNoDMA;
    };
    const Case cases[] = {
        {"0", {586, 1, 0x0633}, "1", "0"},
        {"0", {586, 2, 0x0633}, "1", "(missing)"},   // two processors
        {"0", {586, 1, 0x0543}, "1", "(missing)"},   // family 5
        {"0", {486, 1, 0x0633}, "1", "(missing)"},   // no CPUID asked
        {nullptr, {586, 1, 0x0633}, "(missing)", "(missing)"},
        {"1", {586, 1, 0x0633}, "1", "(missing)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Initialised " << (c.initialised ? c.initialised : "missing") << ", type "
                                        << c.machine.processorType << " x" << c.machine.processorCount);
        DriverMachine m("vovezozi");
        // The simulated machine must be in place before Init, which reads the processor type,
        // count and identification during the registry step.
        win32::SetSimulatedMachine(c.machine);
        if (c.initialised)
            DriverMachine::SetOption("Direct3DHAL.Initialised", c.initialised);
        ASSERT_NE(m.Init(), 0u);
        EXPECT_EQ(DriverMachine::Option("Direct3DHAL.Initialised"), c.afterInitialised);
        EXPECT_EQ(DriverMachine::Option("Direct3DHAL.NoDMA"), c.afterNoDMA);
    }
}

TEST(GetDriverInfo, AnswersKnownGuidsWithinTheExpectedSize)
{
    DriverMachine m("vovezozi");
    ASSERT_NE(m.Init(), 0u);
    uint8_t buffer[32];
    // Fills the buffer with 0xee before each query, so any byte still 0xee afterwards was not
    // written by the driver.
    auto ask = [&](const GUID& guid, uint32_t expected) {
        std::memset(buffer, 0xee, sizeof buffer);
        DDHAL_GETDRIVERINFODATA data{};
        data.dwSize = sizeof data;
        data.guidInfo = guid;
        data.dwExpectedSize = expected;
        data.lpvData = buffer;
        EXPECT_EQ(GetDriverInfo32(&data), DDHAL_DRIVER_HANDLED);
        return data;
    };

    auto kernel = ask(GUID_KernelCallbacks, 16);
    EXPECT_EQ(kernel.ddRVal, DD_OK);
    EXPECT_EQ(kernel.dwActualSize, 16u);
    DDHAL_DDKERNELCALLBACKS cb;
    std::memcpy(&cb, buffer, sizeof cb);
    EXPECT_EQ(cb.dwSize, 16u);
    EXPECT_EQ(cb.dwFlags, 3u);
    EXPECT_NE(cb.SyncSurfaceData, 0u);
    EXPECT_NE(cb.SyncVideoPortData, 0u);
    EXPECT_EQ(buffer[16], 0xee);

    // The caller asks for 8 bytes of a 28-byte structure: the driver reports 28, its size field
    // shows 28 in byte 0, and byte 8 stays untouched.
    auto shortD3D = ask(GUID_D3DCallbacks2, 8);
    EXPECT_EQ(shortD3D.ddRVal, DD_OK);
    EXPECT_EQ(shortD3D.dwActualSize, 28u) << "the full size is reported";
    EXPECT_EQ(buffer[0], 28);
    EXPECT_EQ(buffer[8], 0xee) << "only the expected bytes are copied";

    // These GUIDs are not supported: the call still returns HANDLED but sets
    // DDERR_CURRENTLYNOTAVAIL and writes nothing.
    for (const GUID& g : {GUID_VideoPortCallbacks, GUID_ColorControlCallbacks, GUID_D3DExtendedCaps}) {
        auto none = ask(g, 24);
        EXPECT_EQ(none.ddRVal, DDERR_CURRENTLYNOTAVAIL);
        EXPECT_EQ(buffer[0], 0xee);
    }
}

// Both kernel callbacks overwrite whatever result they are given with DD_OK.
TEST(GetDriverInfo, KernelCallbacksAnswerDdOk)
{
    DDHAL_SYNCSURFACEDATA s{};
    s.ddRVal = DDERR_GENERIC;
    EXPECT_EQ(SyncSurfaceData32(&s), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(s.ddRVal, DD_OK);
    DDHAL_SYNCVIDEOPORTDATA v{};
    v.ddRVal = DDERR_GENERIC;
    EXPECT_EQ(SyncVideoPortData32(&v), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(v.ddRVal, DD_OK);
}

TEST(Rops, MaskBitsAndLogicOpTables)
{
    uint32_t mask[8] = {};
    const uint8_t list[] = {0xcc, 0x21};
    // 0xcc = 204 sets word 6 bit 12, and 0x21 = 33 sets word 1 bit 1.
    setupRops(list, mask, 2);
    EXPECT_EQ(mask[6], 1u << 12);
    EXPECT_EQ(mask[1], 1u << 1);
    for (uint32_t i = 0; i < 16; ++i) {
        // The Ruziz table holds each 4-bit R2 code with its bits reversed, e.g. 3 (0011) maps to
        // 12 (1100) and 1 maps to 8.
        uint32_t reversed = ((i & 1) << 3) | ((i & 2) << 1) | ((i & 4) >> 1) | ((i & 8) >> 3);
        EXPECT_EQ(WindowsR2toRuzizLogicop[i], reversed) << i;
        // Only codes 0, 3, 12 and 15 expect a zero read-destination value; every other code
        // expects 0x400.
        bool noDest = i == 0 || i == 3 || i == 12 || i == 15;
        EXPECT_EQ(LogicopReadDest[i], noDest ? 0u : 0x400u) << i;
    }
}

} // namespace
