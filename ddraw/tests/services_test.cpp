/*
 * Tests for the ArvnServices entry points: the information record, DMA buffers, video memory, the
 * screen copy, the driver lock over the Win16 lock or DCI, the KERNEL32 export lookup, the
 * diagnostic register reads and the context lists. Most tests open a DDrawMachine through the
 * Services fixture and hand the services caller records, which are words in the board's memory
 * prefilled with a marker so that any word a service writes can be told from one it leaves alone.
 * The services read the driver data and shared info that Open set up, and the tests check those
 * records, the simulated chip and the win32 lock counters afterwards. Tests that change
 * process-wide win32 state, such as the Win16 lock depth or DCI refusal, put it back before they
 * end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ddraw/src/linalloc.h"
#include "ddraw/tests/d3d_fixture.h"
#include "ddraw/tests/services_fixture.h"
#include "platform/win32/dci.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/win16lock.h"

using namespace board;

namespace {

// Each test gets a freshly opened machine on the given profile; the default is "ruziz500tx".
class Services : public ::testing::Test {
protected:
    explicit Services(const char* profile = "ruziz500tx") : d(profile) {}
    // A fatal failure here stops the test body from running, so no service is called on a machine
    // that did not open.
    void SetUp() override { ASSERT_EQ(d.Open(), DD_OK); }
    void TearDown() override
    {
        // Every error the simulated chip logged during the test becomes a failure, so a test also
        // fails on bad register traffic it never checks.
        for (const std::string& e : d.m.Chip().Errors())
            ADD_FAILURE() << e;
    }
    DriverData& Data() { return d.m.Data(); }
    SharedInfo& Info() { return d.m.Info(); }
    // The driver data record's address as the display reports it; several tests pass it as the
    // record argument to show the result matches the one for 0.
    uint32_t Record() { return d.m.Board().Display().DriverDataAddress(); }
    // A record of n 32-bit words in board memory, every word set to fill, so UntouchedFrom and
    // byte checks can find what a service wrote.
    CallerRecord Words(uint32_t n, uint32_t fill = 0xeeeeeeee) { return CallerRecord(d.m.Board(), n, fill); }

    DDrawMachine d;
    ArvnServices arvn;
};

// --- information ---------------------------------------------------------------------------

struct InfoCase {
    const char* name;
    const char* profile;
    // The byte size the caller puts in word 0 of the record.
    uint32_t size;
    uint32_t bytesWritten; // 4 when only the size word changes
    // The value expected in word 7 (+0x1c).
    uint32_t depthBits;
};

// A plain parameterised test rather than Services, because each case opens a machine on its own
// profile.
class InfoRecord : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoRecord, FillsWhatTheSizeAllowsAndNoMore)
{
    const InfoCase& c = GetParam();
    DDrawMachine d(c.profile);
    ASSERT_EQ(d.Open(), DD_OK);
    ArvnServices arvn;
    SharedInfo& si = d.m.Info();
    const DriverData& dd = d.m.Data();
    // Index (0x04c - 0x034) / 4 = 6 puts a marker in the shared info at +0x4c; the record should
    // show it in word 15 (+0x3c).
    si.Reserved034[(0x04c - 0x034) / 4] = 0x4c4c4c4c;
    si.Reserved05c[0] = 0x5c;
    // Markers 0x980 to 0x983, expected in record words 11 to 14.
    for (uint32_t i = 0; i < 4; ++i)
        si.Reserved098[i] = 0x980 + i;
    // 64 words, 256 bytes, all 0xee, so overwrites anywhere in the record show up.
    CallerRecord info(d.m.Board(), 64);
    info[0] = c.size;
    arvn.GetInfo(0, info.address);

    const auto* bytes = reinterpret_cast<const uint8_t*>(info.view.data());
    const std::string name = si.RegistryName;
    // A zero bytesWritten means the name is also written: 0x40 bytes of words plus the registry
    // name and its NUL, so a 9-character name gives 0x4a bytes.
    const uint32_t written = c.bytesWritten ? c.bytesWritten : 0x40 + uint32_t(name.size()) + 1;
    // Every byte past the written length must still hold the 0xee fill.
    for (uint32_t at = written; at < 4 * 64; ++at)
        ASSERT_EQ(bytes[at], 0xee) << "byte +0x" << std::hex << at << " written";
    // Below 60 only the size word changes, and it is cleared to 0.
    if (c.size < 60) {
        EXPECT_EQ(info[0], 0u);
        return;
    }
    // Word 5 reports the local buffer size on the Ruziz family and the frame buffer size on
    // others.
    const bool ruziz = si.Family == kFamilyRuziz;
    // Word 4 keeps the low half of the 0xee fill and takes the low 16 bits of the shared flags in
    // its high half.
    const uint32_t expected[] = {c.size, dd.RegisterBase, dd.FrameBufferBase, dd.LocalBufferBase,
                                 0xeeee | (si.Flags & 0xffff) << 16, ruziz ? si.LocalBufferBytes : si.FrameBufferBytes,
                                 si.FrameBufferBytes, c.depthBits, 0x5c, si.DeviceId, 1, 0x980, 0x981, 0x982, 0x983,
                                 0x4c4c4c4c};
    // Only words inside the written length are compared, so size 60 checks words 0 to 14 and
    // leaves +0x3c to the size-64 case.
    for (uint32_t i = 0; i < written / 4 && i < std::size(expected); ++i)
        EXPECT_EQ(info[i], expected[i]) << "word +0x" << std::hex << 4 * i;
    // Only a size above 64 leaves room for the name at +0x40.
    if (c.size > 64) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 0x40)), name);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, InfoRecord,
                         ::testing::Values(InfoCase{"Size59OnlyZeroesTheSizeWord", "ruziz500tx", 59, 4, 32},
                                           InfoCase{"Size60FillsUpTo0x38", "ruziz500tx", 60, 60, 32},
                                           InfoCase{"Size64Adds0x3c", "ruziz500tx", 64, 64, 32},
                                           InfoCase{"Size65AddsTheRegistryName", "ruziz500tx", 65, 0, 32},
                                           InfoCase{"VovezoziReportsItsMemoryAndDepthWord", "vovezozi", 64, 64, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Services, InitializeAnswersTheVersionForAnyRecordThatExists)
{
    // Initialize answers 0x10000 both for a record argument of 0 and for the real record address.
    EXPECT_EQ(arvn.Initialize(0), 0x10000);
    EXPECT_EQ(arvn.Initialize(Record()), 0x10000);
}

TEST_F(Services, AnInfoRecordOutsideMemoryIsLeftAlone)
{
    // kNowhere lies outside board memory; the call must return without a fault.
    arvn.GetInfo(0, kNowhere); // no fault, nothing to see
    // A record whose end runs out of shared memory: nothing of it is written.
    const uint32_t last = MemoryMap::kSharedMemory + MemoryMap::kSharedMemoryBytes - 8;
    // The size word claims 256 bytes but only 8 remain in shared memory, so the whole record is
    // refused and both words keep what was written here.
    d.m.Bus().Write32(last, 64);
    d.m.Bus().Write32(last + 4, 0xeeeeeeee);
    arvn.GetInfo(0, last);
    EXPECT_EQ(d.m.Bus().Read32(last), 64u);
    EXPECT_EQ(d.m.Bus().Read32(last + 4), 0xeeeeeeeeu);
}

// --- DMA buffers ---------------------------------------------------------------------------

struct SubBufferCase {
    // The case name, which also becomes the test name.
    const char* name;
    const char* option; // nullptr: not set
    bool twoSubBuffersFlag;
    // The sub-buffer count expected in word 3 of the DMA record.
    uint32_t expected;
};

// Combines the opened-machine fixture with SubBufferCase parameters.
class SubBuffers : public Services, public ::testing::WithParamInterface<SubBufferCase> {};

TEST_P(SubBuffers, CountFollowsTheOptionAndTheMiniportsFlag)
{
    const SubBufferCase& c = GetParam();
    // The option is set by name before the buffer is taken; a null option leaves it unset.
    if (c.option)
        DriverMachine::SetOption("OpenGL.NumberOfSubBuffers", c.option);
    if (c.twoSubBuffersFlag)
        Info().Flags |= kSharedTwoSubBuffers;
    CallerRecord info = Words(4);
    // Record words: buffer size, linear address, physical address and sub-buffer count; the return
    // value is the index of the buffer taken.
    const int32_t index = arvn.GetDMABuffer(0, info.address);
    ASSERT_GE(index, 0);
    EXPECT_EQ(info[0], Info().DmaBufferSize);
    EXPECT_EQ(info[1], Info().DmaBufferLinear[index]);
    EXPECT_EQ(info[2], Info().DmaBufferPhysical[index]);
    // The cases bound the count to 2 through 32: 1 becomes 2, 40 becomes 32, unset or 0 gives 2, 5
    // stays, and the two-sub-buffers flag forces 2 even with 5 set.
    EXPECT_EQ(info[3], c.expected);
    EXPECT_EQ(arvn.FreeDMABuffer(0, uint32_t(index)), 0);
    // The first free releases the index, so a second free of it fails.
    EXPECT_EQ(arvn.FreeDMABuffer(0, uint32_t(index)), -1) << "freed twice";
}

INSTANTIATE_TEST_SUITE_P(Option, SubBuffers,
                         ::testing::Values(SubBufferCase{"OneIsRaisedToTwo", "1", false, 2},
                                           SubBufferCase{"FortyIsCutToThirtyTwo", "40", false, 32},
                                           SubBufferCase{"MissingGivesTwo", nullptr, false, 2},
                                           SubBufferCase{"ZeroGivesTwo", "0", false, 2},
                                           SubBufferCase{"FiveIsKept", "5", false, 5},
                                           SubBufferCase{"TheMiniportsFlagForcesTwo", "5", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Services, ADmaInfoRecordOutsideMemoryTakesNoBuffer)
{
    // The in-use word is compared afterwards to show refused requests mark no buffer.
    const uint16_t before = Info().DmaBufferInUse;
    EXPECT_EQ(arvn.GetDMABuffer(0, kNowhere), -1);
    // Address 2 is inside memory but not on a 4-byte boundary.
    EXPECT_EQ(arvn.GetDMABuffer(0, 2), -1) << "misaligned";
    EXPECT_EQ(Info().DmaBufferInUse, before);
}

// --- video memory ----------------------------------------------------------------------------

TEST_F(Services, TheFrameBufferBaseIsHandedOutAndNeverFreed)
{
    // The free heap size is taken before and after to show the frame buffer base is not carved
    // from the heap.
    const uint32_t free = GetFreeMemInHeap(&Data());
    CallerRecord request = Words(5, 0);
    // Word 0 holds the record's byte size (5 words) and word 1 the request kind; the address comes
    // back in word 4.
    request[0] = 20;
    request[1] = kAllocFrameBufferBase;
    EXPECT_EQ(arvn.AllocateVideoMemory(0, request.address), 0);
    EXPECT_EQ(request[4], Data().FrameBufferBase);
    // Freeing the base succeeds without giving anything back to the heap.
    EXPECT_EQ(arvn.FreeVideoMemory(0, Data().FrameBufferBase), 0);
    EXPECT_EQ(GetFreeMemInHeap(&Data()), free);
}

TEST_F(Services, VideoMemoryComesFromTheSharedHeapAndGoesBack)
{
    const uint32_t free = GetFreeMemInHeap(&Data());
    CallerRecord request = Words(5, 0);
    request[0] = 20;
    // Word 3 holds the bytes asked for; the free heap must shrink by exactly 0x1000.
    request[3] = 0x1000;
    EXPECT_EQ(arvn.AllocateVideoMemory(Record(), request.address), int32_t(kAllocOk));
    EXPECT_NE(request[4], 0u);
    EXPECT_EQ(GetFreeMemInHeap(&Data()), free - 0x1000);
    EXPECT_EQ(arvn.FreeVideoMemory(0, request[4]), int32_t(kFreeOk));
    EXPECT_EQ(GetFreeMemInHeap(&Data()), free);
    // Once freed, the address is not found again, and a request record outside memory is refused.
    EXPECT_EQ(arvn.FreeVideoMemory(0, request[4]), int32_t(kFreeNotFound));
    EXPECT_EQ(arvn.AllocateVideoMemory(0, kNowhere), -1);
}

// --- screen copy ---------------------------------------------------------------------------

TEST_F(Services, CopyBltCopiesARectangleInDirectDrawsContext)
{
    // A back buffer below the screen: the copy's source offset is relative to the destination.
    const uint32_t width = Data().ScreenWidth, back = width * Data().ScreenHeight;
    // Address of pixel (x, y) in a 16-bit buffer that starts `offset` pixels past the frame buffer
    // base; the back buffer starts width * height pixels in.
    auto pixel = [&](uint32_t offset, uint32_t x, uint32_t y) { return Data().FrameBufferBase + 2 * (offset + y * width + x); };
    for (uint32_t y = 0; y < 24; ++y)
        for (uint32_t x = 0; x < 48; ++x) {
            // Each source pixel gets a value of its own, 0x1000 + 64y + x, so a misplaced copy
            // shows.
            d.m.Bus().Write16(pixel(back, x, y), uint16_t(0x1000 + 64 * y + x));
            d.m.Bus().Write16(pixel(0, x, y), 0x5555);
        }
    // An OpenGL context is made current, so CopyBlt has to switch to DirectDraw's context itself.
    const int32_t gl = arvn.CreateContext(0, 2);
    arvn.SwitchContext(0, uint32_t(gl));
    // Inverting the key makes the cached table mismatch, so CopyBlt must rebuild it for the
    // current mode.
    CHIPRender.ModeKeyCache = ~Data().ModeKey; // the table was built for another mode
    CallerRecord rect = Words(4);
    // Left, top, right, bottom: right and bottom are exclusive, so 32 x 16 pixels are copied.
    rect[0] = 8, rect[1] = 4, rect[2] = 40, rect[3] = 20;
    arvn.CopyBlt(0, rect.address, 0, back);
    EXPECT_EQ(Info().CurrentContext, kDirectDrawContext);
    EXPECT_EQ(CHIPRender.ModeKeyCache, Data().ModeKey);
    for (uint32_t y = 0; y < 24; ++y)
        for (uint32_t x = 0; x < 48; ++x) {
            const bool inside = x >= 8 && x < 40 && y >= 4 && y < 20;
            ASSERT_EQ(d.m.Bus().Read16(pixel(0, x, y)), inside ? 0x1000 + 64 * y + x : 0x5555) << x << "," << y;
        }
    arvn.CopyBlt(0, kNowhere, 0, back); // no rectangle: nothing happens
    // Right equal to left gives a zero-width rectangle.
    rect[2] = 8;
    // With the trace cleared, any register write the empty copy makes would show.
    d.m.Chip().ClearTrace();
    arvn.CopyBlt(0, rect.address, 0, back);
    EXPECT_TRUE(d.m.Chip().Trace().empty()) << "an empty rectangle copies nothing";
}

TEST_F(Services, DmaGoesOnlyToAHardwareContextThatExists)
{
    CallerRecord info = Words(4);
    ASSERT_GE(arvn.GetDMABuffer(0, info.address), 0);
    // The buffer holds one tag and value pair: FillWriteData, then 0x1234.
    d.m.Bus().Write32(info[1], FillWriteData);
    d.m.Bus().Write32(info[1] + 4, 0x1234);
    // Context 77 was never created, so the DMA is refused and the current context stays
    // DirectDraw's.
    EXPECT_EQ(arvn.StartDMA(0, 77, 2, info[2], 0, 0), -1);
    EXPECT_EQ(Info().CurrentContext, kDirectDrawContext);
    const int32_t gl = arvn.CreateContext(0, 2);
    EXPECT_EQ(arvn.StartDMA(0, uint32_t(gl), 2, info[2], 0, 0), 0);
    EXPECT_EQ(arvn.WaitForDMA(0), 0);
    // Running the buffer loads the created context, and the chip register holds the value from the
    // buffer.
    EXPECT_EQ(Info().CurrentContext, uint32_t(gl));
    EXPECT_EQ(d.m.Chip().Register(FillWriteData), 0x1234u);
}

// --- the driver lock -------------------------------------------------------------------------

TEST_F(Services, TheWin16LockIsTakenWhateverLockKindSays)
{
    // With no surface the lock is the Win16 lock (LockKind 1), and each take enters it again, so
    // two takes give depth 2.
    EXPECT_EQ(arvn.DriverIsLocked(0), 0);
    EXPECT_EQ(arvn.GetDriverLock(0, 0, 0, 0), 0);
    EXPECT_EQ(arvn.GetDriverLock(0, 0, 0, 0), 0);
    EXPECT_EQ(win32::Win16LockDepth(), 2u);
    EXPECT_EQ(Data().LockKind, 1u);
    // The lock's address is found through the KERNEL32 image in board memory.
    EXPECT_EQ(Data().Win16LockAddress, win32::kKernel32Base + win32::kK32Win16Lock);
    // The cursor hold-off flag is set while the driver lock is held.
    EXPECT_NE(Info().Flags & kSharedCursorHoldOff, 0u);
    EXPECT_EQ(arvn.DriverIsLocked(0), 1);

    EXPECT_EQ(arvn.FreeDriverLock(0, 0), 0);
    // Kept as designed: one release after two takes leaves the system lock held once, while
    // the record says nothing is held.
    EXPECT_EQ(win32::Win16LockDepth(), 1u);
    EXPECT_EQ(Data().LockKind, 0u);
    EXPECT_EQ(Info().Flags & kSharedCursorHoldOff, 0u);
    EXPECT_EQ(arvn.DriverIsLocked(0), 0);
    // The depth the release left behind is dropped here so later tests start at 0.
    win32::LeaveWin16Lock();
}

TEST_F(Services, ALostDeviceCannotBeLocked)
{
    // With the device marked lost, the lock returns 6, takes neither lock and records no kind.
    Data().DeviceLost = 1;
    EXPECT_EQ(arvn.GetDriverLock(0, 0, 0, 0), 6);
    EXPECT_EQ(win32::Win16LockDepth(), 0u);
    EXPECT_EQ(Data().LockKind, 0u);
}

// A third argument of 1 asks for DCI access to the surface described by the record.
TEST_F(Services, DciAccessCoversTheRectangleOrTheWholeSurface)
{
    CallerRecord surface = Words(sizeof(win32::DciSurfaceInfo) / 4, 0);
    surface[6] = 640; // width
    surface[7] = 480; // height
    CallerRecord rect = Words(4);
    // Left, top, right, bottom: DCI should get x 10, y 20, width 110 - 10 = 100 and height 70 - 20
    // = 50.
    rect[0] = 10, rect[1] = 20, rect[2] = 110, rect[3] = 70;

    EXPECT_EQ(arvn.GetDriverLock(0, surface.address, 1, rect.address), 0);
    // LockKind 2 is DCI access; the Win16 lock is not taken alongside it.
    EXPECT_EQ(Data().LockKind, 2u);
    EXPECT_EQ(win32::DciAccessDepth(), 1u);
    win32::DciAccess a = win32::LastDciAccess();
    EXPECT_EQ(a.surface, surface.address);
    EXPECT_EQ(a.x, 10);
    EXPECT_EQ(a.y, 20);
    EXPECT_EQ(a.width, 100);
    EXPECT_EQ(a.height, 50);
    EXPECT_EQ(win32::Win16LockDepth(), 0u);
    EXPECT_EQ(arvn.FreeDriverLock(0, surface.address), 0);
    EXPECT_EQ(win32::DciAccessDepth(), 0u);

    // With no rectangle the access covers the whole surface, 640 x 480 from (0, 0).
    EXPECT_EQ(arvn.GetDriverLock(0, surface.address, 1, 0), 0);
    a = win32::LastDciAccess();
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.width, 640);
    EXPECT_EQ(a.height, 480);
    EXPECT_EQ(arvn.FreeDriverLock(0, surface.address), 0);
}

TEST_F(Services, DciRefusedOrWithoutASurfaceFails)
{
    CallerRecord surface = Words(sizeof(win32::DciSurfaceInfo) / 4, 0);
    surface[6] = 64;
    surface[7] = 64;
    // DCI with no surface record fails.
    EXPECT_EQ(arvn.GetDriverLock(0, 0, 1, 0), -1);
    // From here DCI refuses every request, and that refusal is reset at the end of the test.
    win32::SetDciRefusal(true);
    EXPECT_EQ(arvn.GetDriverLock(0, surface.address, 1, 0), -1);
    EXPECT_EQ(arvn.GetDriverLock(0, surface.address, 1, kNowhere), -1) << "rectangle outside memory";
    // None of the failed attempts leaves a lock kind or the cursor hold-off flag behind.
    EXPECT_EQ(Data().LockKind, 0u);
    EXPECT_EQ(Info().Flags & kSharedCursorHoldOff, 0u);
    win32::SetDciRefusal(false);
}

TEST_F(Services, NoDciForcesTheWin16Lock)
{
    // With NoDCI set in the shared info, a DCI request falls back to the Win16 lock.
    Info().NoDCI = 1;
    CallerRecord surface = Words(sizeof(win32::DciSurfaceInfo) / 4, 0);
    EXPECT_EQ(arvn.GetDriverLock(0, surface.address, 1, 0), 0);
    EXPECT_EQ(Data().LockKind, 1u);
    EXPECT_EQ(win32::Win16LockDepth(), 1u);
    EXPECT_EQ(win32::DciAccessDepth(), 0u);
    EXPECT_EQ(arvn.FreeDriverLock(0, surface.address), 0);
    EXPECT_EQ(win32::Win16LockDepth(), 0u);
}

TEST_F(Services, TheSoftwareCursorBitFollowsStopAndStart)
{
    // Stopping the software cursor sets the hold-off flag and starting it clears it again.
    EXPECT_EQ(arvn.StopSoftwareCursor(0), 0);
    EXPECT_NE(Info().Flags & kSharedCursorHoldOff, 0u);
    EXPECT_EQ(arvn.StartSoftwareCursor(Record()), 0);
    EXPECT_EQ(Info().Flags & kSharedCursorHoldOff, 0u);
}

TEST_F(Services, DirectDrawHoldsTheWin16LockAroundItsCalls)
{
    // Win16LockTakes counts entries; a DirectDraw call raises it and leaves the depth back at 0.
    const uint64_t before = win32::Win16LockTakes();
    uint32_t line = 0;
    d.runtime->GetScanLine(&line);
    EXPECT_GT(win32::Win16LockTakes(), before);
    EXPECT_EQ(win32::Win16LockDepth(), 0u);
}

// --- KERNEL32 faults --------------------------------------------------------------------------

struct KernelFault {
    const char* name;
    // Damages the simulated KERNEL32 image or its state before the services run.
    void (*apply)(Bus& bus);
};

class BrokenKernel : public Services, public ::testing::WithParamInterface<KernelFault> {};

TEST_P(BrokenKernel, LockingServicesFailWithoutTouchingTheLock)
{
    // The fault goes in before the take count is read, so only takes by the services are counted.
    GetParam().apply(d.m.Bus());
    const uint64_t takes = win32::Win16LockTakes();
    CallerRecord input = Words(5, 0), output = Words(4);
    CallerRecord request = Words(6, 0);
    request[1] = 2;
    // Each of the three lock-taking services fails, writes no output, takes no lock and records no
    // lock kind.
    EXPECT_EQ(arvn.GetDriverLock(0, 0, 0, 0), -1);
    EXPECT_EQ(arvn.Service(GetContextNum, input.address, output.address), -1);
    EXPECT_EQ(arvn.DebugHelp(request.address), -1);
    EXPECT_TRUE(output.UntouchedFrom(0));
    EXPECT_EQ(win32::Win16LockTakes(), takes);
    EXPECT_EQ(Data().LockKind, 0u);
}

// A count of 96 is too few because the lookups need ordinals 97 and 98; 0xfff0 at +0x3c points the
// PE header past the image.
INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenKernel,
    ::testing::Values(
        KernelFault{"ModuleMissing", [](Bus&) { win32::RemoveKernel32(); }},
        KernelFault{"BadMzSignature", [](Bus& bus) { bus.Write16(win32::kKernel32Base, 0x5a4e); }},
        KernelFault{"BadPeSignature", [](Bus& bus) { bus.Write32(win32::kKernel32Base + win32::kK32PeHeader, 0x4551); }},
        KernelFault{"TooFewExports",
                    [](Bus& bus) { bus.Write32(win32::kKernel32Base + win32::kK32ExportFunctionCount, 96); }},
        KernelFault{"PeHeaderOutsideTheImage", [](Bus& bus) { bus.Write16(win32::kKernel32Base + 0x3c, 0xfff0); }},
        KernelFault{"LockAddressZero", [](Bus&) { win32::SetWin16LockHidden(true); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Services, TheKernelExportsAreFoundByOrdinalInTheImage)
{
    const uint32_t base = win32::kKernel32Base;
    for (uint32_t ordinal : {93u, 97u, 98u}) {
        // The function table entry for ordinal n sits at index n - 1 and holds an offset from the
        // image base.
        const uint32_t entry = d.m.Bus().Read32(base + win32::kK32FunctionTable + 4 * (ordinal - 1));
        EXPECT_EQ(GetK32ProcAddress(ordinal), base + entry) << ordinal;
    }
    // Ordinal 0 and ordinal 99, past the table, both give 0.
    EXPECT_EQ(GetK32ProcAddress(0), 0u);
    EXPECT_EQ(GetK32ProcAddress(99), 0u);
    EXPECT_EQ(GetK32ProcAddress(1), 0u) << "an ordinal the module does not export";
}

// --- diagnostic services ---------------------------------------------------------------------

// Two neighbouring registers of the OpenGL contexts' list.
constexpr uint32_t kProbeTag = StipplePatternRow + 2;

// Two OpenGL contexts, a and b, each holding 0xf0000000 + id and 0xf1000000 + id in the two probe
// registers; b is current after SetUp because it was switched to last.
class ServiceReads : public Services {
protected:
    void SetUp() override
    {
        Services::SetUp();
        a = arvn.CreateContext(0, 2);
        b = arvn.CreateContext(0, 2);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        // Each context gets values of its own in two registers of its list.
        for (int32_t id : {a, b}) {
            arvn.SwitchContext(0, uint32_t(id));
            // Written through the register window while that context is current, so the value
            // belongs to its register list.
            d.m.Bus().Write32(d.m.Registers() + CoreOffset(kProbeTag), 0xf0000000u + uint32_t(id));
            d.m.Bus().Write32(d.m.Registers() + CoreOffset(kProbeTag + 1), 0xf1000000u + uint32_t(id));
        }
    }
    // Service input words [1..3] = count, first, context.
    CallerRecord Input(uint32_t count, uint32_t first, uint32_t context)
    {
        // Words 0 and 4 stay 0.
        CallerRecord in = Words(5, 0);
        in[1] = count, in[2] = first, in[3] = context;
        return in;
    }
    // -1 until SetUp creates the contexts.
    int32_t a = -1, b = -1;
};

TEST_F(ServiceReads, CoreRegistersOfAnotherContextLeaveTheCurrentOneLoaded)
{
    ASSERT_EQ(Info().CurrentContext, uint32_t(b));
    CallerRecord in = Input(2, kProbeTag, uint32_t(a)), out = Words(5);
    ASSERT_EQ(arvn.Service(CoreRegisterRead, in.address, out.address), 0);
    // Output comes in pairs of index from first and value: two registers fill words 0 to 3, and
    // word 4 keeps its fill.
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0xf0000000u + uint32_t(a));
    EXPECT_EQ(out[2], 1u);
    EXPECT_EQ(out[3], 0xf1000000u + uint32_t(a));
    EXPECT_TRUE(out.UntouchedFrom(4));
    EXPECT_EQ(Info().CurrentContext, uint32_t(b));
    // The chip still holds b's probe value, so a's values came from a's saved list and not from a
    // context switch.
    EXPECT_EQ(d.m.Chip().Register(kProbeTag), 0xf0000000u + uint32_t(b));
    EXPECT_EQ(win32::Win16LockDepth(), 0u);
}

TEST_F(ServiceReads, VideoPortRegistersAreReadFromTheirWindow)
{
    for (uint32_t i = 0; i < 4; ++i)
        d.m.Bus().Write32(d.m.Registers() + kVideoPortBase + 8 * (10 + i), 0x7000 + i);
    CallerRecord in = Input(3, 11, uint32_t(b)), out = Words(6);
    ASSERT_EQ(arvn.Service(VMIRegisterRead, in.address, out.address), 0);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out[2 * i], i);
        EXPECT_EQ(out[2 * i + 1], 0x7001 + i);
    }
}

// A service request that must be refused.
struct BadRead {
    const char* name;
    uint32_t code, count, first;
    // Sends the output to kNowhere instead of the record.
    bool outputNowhere;
    // Names context 77, which does not exist.
    bool badContext;
};

class RefusedReads : public ServiceReads, public ::testing::WithParamInterface<BadRead> {};

TEST_P(RefusedReads, FailBeforeReadingOrSwitching)
{
    const BadRead& c = GetParam();
    // Input word 3 names context 77 for a bad context, otherwise a, which is not current.
    CallerRecord in = Input(c.count, c.first, c.badContext ? 77 : uint32_t(a)), out = Words(8);
    d.m.Chip().ClearTrace();
    // The trace and the register access count are taken before the call, so any read or context
    // switch before the refusal shows.
    const uint64_t accesses = d.m.Bus().RegisterAccesses();
    EXPECT_EQ(arvn.Service(c.code, in.address, c.outputNowhere ? kNowhere : out.address), -1);
    EXPECT_TRUE(out.UntouchedFrom(0));
    EXPECT_EQ(Info().CurrentContext, uint32_t(b));
    EXPECT_TRUE(d.m.Chip().Trace().empty());
    EXPECT_EQ(d.m.Bus().RegisterAccesses(), accesses);
}

// kTagCount - 1 with 2 runs one register past the window; a count of 0xffffffff must not wrap
// round the bound; kVideoPortRegisters - 2 with 4 runs two past.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedReads,
    ::testing::Values(BadRead{"CoreCountPastTheWindow", CoreRegisterRead, 2, kTagCount - 1, false, false},
                      BadRead{"CoreCountHuge", CoreRegisterRead, 0xffffffff, 4, false, false},
                      BadRead{"VideoPortCountPastTheWindow", VMIRegisterRead, 4, kVideoPortRegisters - 2, false, false},
                      BadRead{"OutputOutsideMemory", CoreRegisterRead, 2, 0, true, false},
                      BadRead{"NoSuchContext", CoreRegisterRead, 2, 0, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceReads, ContextListNamesEachLiveSlotsKind)
{
    // With a deleted, the live slots are the four templates, the display driver's, DirectDraw's
    // and b, which makes 7.
    arvn.DeleteContext(0, uint32_t(a));
    CallerRecord none = Words(5, 0), count = Words(1);
    ASSERT_EQ(arvn.Service(GetContextNum, none.address, count.address), 0);
    // Slots 0-3 hold the register-list templates, 4 the display driver's, 5 DirectDraw's.
    ASSERT_EQ(count[0], 7u);

    CallerRecord in = Words(5, 0), out = Words(3 * 8);
    // Word 4 gives the entry count the caller expects; one more than the live count is refused.
    in[4] = count[0] + 1;
    EXPECT_EQ(arvn.Service(GetContexts, in.address, out.address), -1);
    EXPECT_TRUE(out.UntouchedFrom(0)) << "a wrong count writes nothing";
    in[4] = count[0];
    ASSERT_EQ(arvn.Service(GetContexts, in.address, out.address), 0);
    // Each entry is three words, kind and then slot number; b's slot is listed last.
    const uint32_t expected[][2] = {{kKindOther, 0},   {kKindOther, 1},         {kKindOther, 2}, {kKindOther, 3},
                                    {kKindDisplay, 4}, {kKindDirectDraw, 5}, {kKindOther, uint32_t(b)}};
    for (uint32_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(out[3 * i], expected[i][0]) << "entry " << i;
        EXPECT_EQ(out[3 * i + 1], expected[i][1]) << "entry " << i;
    }
    // Seven entries of three words fill 21 words.
    EXPECT_TRUE(out.UntouchedFrom(3 * 7));
}

TEST(ServicesWithoutRecord, NothingIsUsedOrWritten)
{
    DriverMachine fresh("ruziz500tx"); // loaded, DriverInit never called
    ArvnServices none;
    CallerRecord word(fresh.Board(), 16);
    // The size word is set so that a working GetInfo would change it.
    word[0] = 64;
    // Every service either answers -1 or leaves the record as written, and no Win16 lock is taken.
    EXPECT_EQ(none.Initialize(0), -1);
    none.GetInfo(0, word.address);
    EXPECT_EQ(word[0], 64u);
    EXPECT_TRUE(word.UntouchedFrom(1));
    EXPECT_EQ(none.GetDriverLock(0, 0, 0, 0), -1);
    EXPECT_EQ(none.FreeDriverLock(0, 0), -1);
    EXPECT_EQ(none.DriverIsLocked(0), -1);
    EXPECT_EQ(none.StopSoftwareCursor(0), -1);
    EXPECT_EQ(none.StartSoftwareCursor(0), -1);
    EXPECT_EQ(none.GetDMABuffer(0, word.address), -1);
    EXPECT_EQ(none.FreeDMABuffer(0, 0), -1);
    EXPECT_EQ(none.StartDMA(0, 5, 2, 0, 0, 0), -1);
    EXPECT_EQ(none.WaitForDMA(0), -1);
    word[1] = kAllocFrameBufferBase;
    EXPECT_EQ(none.AllocateVideoMemory(0, word.address), -1);
    EXPECT_EQ(none.FreeVideoMemory(0, 0x80000000), -1);
    none.CopyBlt(0, word.address, 0, 0);
    EXPECT_EQ(none.Service(GetContextNum, word.address, word.address), -1);
    EXPECT_EQ(none.DebugHelp(word.address), -1);
    EXPECT_EQ(word[0], 64u);
    EXPECT_EQ(win32::Win16LockTakes(), 0u);
}

// --- the Direct3D context list ---------------------------------------------------------------

class D3DList : public ::testing::Test {
protected:
    // The same marker-filled records as Services, on the Direct3D machine's board.
    CallerRecord Words(uint32_t n, uint32_t fill = 0xeeeeeeee) { return CallerRecord(m.d.m.Board(), n, fill); }
    // The count of listed Direct3D contexts from GetD3DContextNum, written into a one-word record.
    uint32_t Listed()
    {
        CallerRecord in = Words(5, 0), out = Words(1);
        EXPECT_EQ(arvn.Service(GetD3DContextNum, in.address, out.address), 0);
        return out[0];
    }
    // The AdvancedDebug option turns the Direct3D list on; without it nothing is listed.
    D3DMachine m{"vovezozi2-pci", {{"Direct3DHAL.AdvancedDebug", "1"}}};
    ArvnServices arvn;
};

TEST_F(D3DList, ListsLiveContextsAndSkipsOnesThatAreGone)
{
    EXPECT_EQ(Listed(), 0u);
    const uint32_t first = m.Create(), second = m.Create();
    uint32_t third = 0;
    // A process id different from the runtime's, so the third context belongs to another process.
    const uint32_t otherProcess = m.d3d->ProcessId() + 1;
    ASSERT_EQ(m.d3d->CreateDeviceFor(otherProcess, m.target, m.zBuffer, &third), DD_OK);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(Listed(), 3u);
    EXPECT_EQ(m.d3d->DestroyDevice(second), DD_OK);
    ASSERT_EQ(Listed(), 2u);

    CallerRecord in = Words(5, 0), out = Words(8);
    in[4] = 3;
    // A count of 3 when only 2 are live is refused, and nothing is written.
    EXPECT_EQ(arvn.Service(GetD3DContexts, in.address, out.address), -1);
    EXPECT_TRUE(out.UntouchedFrom(0));
    in[4] = 2;
    // Entries are two words with the handle in the second, newest first: the third context, then
    // the first.
    ASSERT_EQ(arvn.Service(GetD3DContexts, in.address, out.address), 0);
    EXPECT_EQ(out[1], third) << "the newest first";
    EXPECT_EQ(out[3], first);
    EXPECT_TRUE(out.UntouchedFrom(4));

    // The other process ends: Direct3D destroys its contexts all at once, past the list, which
    // keeps the node but no longer writes it.
    EXPECT_EQ(m.d3d->ProcessEnded(otherProcess), DD_OK);
    EXPECT_EQ(Listed(), 2u);
    CallerRecord out2 = Words(8);
    ASSERT_EQ(arvn.Service(GetD3DContexts, in.address, out2.address), 0);
    // The count still says 2, but only the first context's entry is written, and words 2 on keep
    // their fill.
    EXPECT_EQ(out2[1], first);
    EXPECT_TRUE(out2.UntouchedFrom(2));
}

TEST_F(D3DList, StateServiceReturnsBothHalvesOfTheRenderStates)
{
    const uint32_t handle = m.Create();
    ASSERT_NE(handle, 0u);
    const D3DSTATE fog[] = {{D3DRENDERSTATE_FOGCOLOR, 0x00123456}};
    ASSERT_EQ(m.d3d->RenderState(handle, fog), DD_OK);
    const RenderContext* ctx = ContextOfHandle(handle);
    for (uint32_t half : {0u, 1u}) {
        CallerRecord in = Words(5, 0), out = Words(130);
        // Word 0 chooses the half of the 256 render states (128 each), and word 4 the context
        // handle.
        in[0] = half;
        in[4] = handle;
        ASSERT_EQ(arvn.Service(GetD3DContextState, in.address, out.address), 0) << half;
        for (uint32_t i = 0; i < 128; ++i)
            ASSERT_EQ(out[i], ctx->RenderStates[128 * half + i]) << "state " << 128 * half + i;
        EXPECT_TRUE(out.UntouchedFrom(128));
        if (half == 0) {
            EXPECT_EQ(out[D3DRENDERSTATE_FOGCOLOR], 0x00123456u);
        }
    }
    CallerRecord in = Words(5, 0), out = Words(128);
    // An unknown handle and a half of 2 are both refused, leaving the output untouched.
    in[4] = handle + 1;
    EXPECT_EQ(arvn.Service(GetD3DContextState, in.address, out.address), -1);
    in[0] = 2;
    in[4] = handle;
    EXPECT_EQ(arvn.Service(GetD3DContextState, in.address, out.address), -1);
    EXPECT_TRUE(out.UntouchedFrom(0));
}

TEST_F(D3DList, ADirect3DContextsHardwareContextIsListedAsDirect3D)
{
    const uint32_t handle = m.Create();
    ASSERT_NE(handle, 0u);
    // The hardware context behind the Direct3D context must appear in the general context list
    // with the Direct3D kind.
    const uint32_t hw = ContextOfHandle(handle)->HwContext;
    CallerRecord none = Words(5, 0), count = Words(1);
    ASSERT_EQ(arvn.Service(GetContextNum, none.address, count.address), 0);
    CallerRecord in = Words(5, 0), out = Words(3 * count[0]);
    in[4] = count[0];
    ASSERT_EQ(arvn.Service(GetContexts, in.address, out.address), 0);
    bool found = false;
    for (uint32_t i = 0; i < count[0]; ++i)
        if (out[3 * i + 1] == hw) {
            found = true;
            EXPECT_EQ(out[3 * i], kKindDirect3D);
        }
    EXPECT_TRUE(found) << "hardware context " << hw;
}

// Without AdvancedDebug the count is 0 even with a live context.
TEST(D3DListOff, WithoutTheOptionNothingIsListed)
{
    D3DMachine m("vovezozi2-pci");
    ArvnServices arvn;
    ASSERT_NE(m.Create(), 0u);
    CallerRecord in(m.d.m.Board(), 5, 0), out(m.d.m.Board(), 1);
    ASSERT_EQ(arvn.Service(GetD3DContextNum, in.address, out.address), 0);
    EXPECT_EQ(out[0], 0u);
}

} // namespace
