/*
 * Tests the DebugHelp service of ArvnServices on an opened DDrawMachine, which reads chip
 * registers of a context or words of the frame buffer or local buffer into caller memory. Each
 * test builds a request record with Request and an output record with Buffer, calls DebugHelp on
 * the request's address, and checks the return code and the copied words. It also checks that the
 * status word is kept or cleared, which context is current, the chip trace, register accesses and
 * the Win16 lock counters. SetUp seeds both memories with tagged words so any copied word shows
 * where it came from, and TearDown turns every chip error into a test failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "ddraw/tests/ddraw_fixture.h"
#include "ddraw/tests/services_fixture.h"
#include "platform/win32/win16lock.h"

using namespace board;

namespace {

class DebugHelp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The seeding below only makes sense once Open has succeeded, so a failed Open stops the
        // test here.
        ASSERT_EQ(d.Open(), DD_OK);
        // Recognisable words in both memories.
        Fill(Data().FrameBufferBase, 0x0f000000);
        // The second block sits 0x400000 bytes (4 MB) in, where the Upper selectors start reading.
        Fill(Data().FrameBufferBase + 0x400000, 0x0f400000);
        Fill(Data().LocalBufferBase, 0x1b000000);
        Fill(Data().LocalBufferBase + 0x400000, 0x1b400000);
    }
    void TearDown() override
    {
        for (const std::string& e : d.m.Chip().Errors())
            ADD_FAILURE() << e;
    }
    void Fill(uint32_t address, uint32_t tag)
    {
        // 256 words are written and word i holds tag + i, so for example the word at
        // LocalBufferBase + 156 holds 0x1b000027.
        for (uint32_t i = 0; i < 256; ++i)
            d.m.Bus().Write32(address + 4 * i, tag + i);
    }
    DriverData& Data() { return d.m.Data(); }
    SharedInfo& Info() { return d.m.Info(); }
    CallerRecord Request(uint32_t command, uint32_t parameter, uint32_t buffer, uint32_t count)
    {
        CallerRecord r(d.m.Board(), 6, 0);
        // Word 1 is the command, 2 the parameter, 3 the output address and 4 the count; word 5
        // starts at 0x5555 so a test can tell whether DebugHelp wrote the status.
        r[1] = command, r[2] = parameter, r[3] = buffer, r[4] = count, r[5] = 0x5555;
        return r;
    }
    CallerRecord Buffer(uint32_t words) { return CallerRecord(d.m.Board(), words); }

    DDrawMachine d{"ruziz500tx"};
    ArvnServices arvn;
};

TEST_F(DebugHelp, RegisterReadOfTheLoadedContextSwitchesNothing)
{
    // Core register 2 is written behind the context's back; it is expected to come back as value
    // word out[2 * 2 + 1] = out[5].
    d.m.Bus().Write32(d.m.Registers() + CoreOffset(2), 0x2222);
    CallerRecord out = Buffer(10);
    CallerRecord r = Request(1, kDirectDrawContext, out.address, 4);
    // The trace is cleared so that any chip access made by the read itself would show up.
    d.m.Chip().ClearTrace();
    ASSERT_EQ(arvn.DebugHelp(r.address), 0);
    EXPECT_TRUE(d.m.Chip().Trace().empty()) << d.m.Chip().FormatTrace();
    for (uint32_t i = 0; i < 4; ++i) {
        // The output is (index, value) pairs, so 4 registers fill words 0 to 7 and word 8 onward
        // must stay untouched.
        EXPECT_EQ(out[2 * i], i);
        EXPECT_EQ(out[2 * i + 1], d.m.Chip().Register(i)) << TagName(i);
    }
    EXPECT_EQ(out[5], 0x2222u);
    EXPECT_TRUE(out.UntouchedFrom(8));
    EXPECT_EQ(Info().CurrentContext, kDirectDrawContext);
}

TEST_F(DebugHelp, RegisterReadOfAnotherContextLeavesItLoaded)
{
    const int32_t gl = arvn.CreateContext(0, 2);
    ASSERT_GE(gl, 0);
    // The stipple row is written while gl is loaded, then DirectDraw's context is loaded again, so
    // the read below has to fetch gl's saved state.
    arvn.SwitchContext(0, uint32_t(gl));
    d.m.Bus().Write32(d.m.Registers() + CoreOffset(StipplePatternRow), 0x5a5a);
    arvn.SwitchContext(0, kDirectDrawContext);
    CallerRecord out = Buffer(2 * 0x48);
    CallerRecord r = Request(1, uint32_t(gl), out.address, 0x48);
    ASSERT_EQ(arvn.DebugHelp(r.address), 0);
    // Reading another context switches to it and leaves it loaded rather than restoring the
    // DirectDraw context.
    EXPECT_EQ(Info().CurrentContext, uint32_t(gl));
    EXPECT_EQ(out[2 * StipplePatternRow + 1], 0x5a5au);
}

struct Selector {
    const char* name;
    uint32_t parameter;
    uint32_t count;
    bool localBuffer;
    uint32_t offset;
};

class MemoryRead : public DebugHelp, public ::testing::WithParamInterface<Selector> {};

TEST_P(MemoryRead, CopiesTheSelectedWordsInOrder)
{
    const Selector& c = GetParam();
    // Four spare words past count let UntouchedFrom prove nothing is written beyond the requested
    // words.
    CallerRecord out = Buffer(c.count + 4);
    CallerRecord r = Request(3, c.parameter, out.address, c.count);
    // Taken before the call, so exactly one lock take is expected and depth 0 afterwards shows it
    // was released.
    const uint64_t takes = win32::Win16LockTakes();
    ASSERT_EQ(arvn.DebugHelp(r.address), 0);
    // Parameter 9 expects the local buffer plus 36 bytes, per the table below.
    const uint32_t source = (c.localBuffer ? Data().LocalBufferBase : Data().FrameBufferBase) + c.offset;
    for (uint32_t i = 0; i < c.count; ++i)
        ASSERT_EQ(out[i], d.m.Bus().Read32(source + 4 * i)) << "word " << i;
    EXPECT_TRUE(out.UntouchedFrom(c.count));
    EXPECT_EQ(r[5], 0x5555u) << "Status is only cleared by selector 4";
    EXPECT_EQ(win32::Win16LockTakes(), takes + 1);
    EXPECT_EQ(win32::Win16LockDepth(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Selectors, MemoryRead,
                         ::testing::Values(Selector{"FrameBuffer", 0, 16, false, 0},
                                           Selector{"FrameBufferUpper", 1, 16, false, 0x400000},
                                           Selector{"LocalBuffer", 2, 16, true, 0},
                                           Selector{"LocalBufferUpper", 3, 16, true, 0x400000},
                                           Selector{"LocalBufferAtAWordOffset", 9, 16, true, 36},
                                           Selector{"CountZeroCopiesNothing", 0, 0, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DebugHelp, SelectorFourTakesTheMiniportsByteCountAndClearsStatus)
{
    // 160 bytes is 40 words, so selector 4 copies 40 words even though the request asks for 3.
    Info().LocalBufferBytes = 4 * 40; // the miniport's count of bytes worth reading
    CallerRecord out = Buffer(48);
    CallerRecord r = Request(3, 4, out.address, 3);
    ASSERT_EQ(arvn.DebugHelp(r.address), 0);
    for (uint32_t i = 0; i < 40; ++i)
        ASSERT_EQ(out[i], 0x1b000000u + i) << "word " << i;
    EXPECT_TRUE(out.UntouchedFrom(40));
    EXPECT_EQ(r[5], 0u);
}

TEST_F(DebugHelp, OtherCommandsChangeNothingButTakeTheLock)
{
    // Commands 0, 2, 4 and 99 all return 0 yet must still take and release the lock once.
    for (uint32_t command : {0u, 2u, 4u, 99u}) {
        CallerRecord out = Buffer(8);
        CallerRecord r = Request(command, 1, out.address, 8);
        const uint64_t takes = win32::Win16LockTakes();
        d.m.Chip().ClearTrace();
        EXPECT_EQ(arvn.DebugHelp(r.address), 0) << command;
        EXPECT_TRUE(out.UntouchedFrom(0));
        EXPECT_EQ(r[5], 0x5555u);
        EXPECT_TRUE(d.m.Chip().Trace().empty());
        EXPECT_EQ(Info().CurrentContext, kDirectDrawContext);
        EXPECT_EQ(win32::Win16LockTakes(), takes + 1) << command;
        EXPECT_EQ(win32::Win16LockDepth(), 0u);
    }
}

struct Refusal {
    const char* name;
    uint32_t command, parameter, count;
    bool bufferNowhere;
};

class RefusedRequest : public DebugHelp, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedRequest, ReturnsMinusOneWithNothingTouched)
{
    const Refusal& c = GetParam();
    CallerRecord out = Buffer(16);
    CallerRecord r = Request(c.command, c.parameter, c.bufferNowhere ? kNowhere : out.address, c.count);
    d.m.Chip().ClearTrace();
    // A refusal must happen before any register is read or written, so the access counter must not
    // move.
    const uint64_t accesses = d.m.Bus().RegisterAccesses();
    EXPECT_EQ(arvn.DebugHelp(r.address), -1);
    EXPECT_TRUE(out.UntouchedFrom(0));
    EXPECT_EQ(r[5], 0x5555u);
    EXPECT_EQ(Info().CurrentContext, kDirectDrawContext);
    EXPECT_TRUE(d.m.Chip().Trace().empty());
    EXPECT_EQ(d.m.Bus().RegisterAccesses(), accesses);
    EXPECT_EQ(win32::Win16LockDepth(), 0u);
}

// 0x200000 words, one full 8 MB memory.
constexpr uint32_t k8MBWords = 0x800000 / 4;

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRequest,
    ::testing::Values(Refusal{"RegisterCountPastTheWindow", 1, kDirectDrawContext, kTagCount + 1, false},
                      Refusal{"RegisterBufferOutsideMemory", 1, kDirectDrawContext, 4, true},
                      Refusal{"NoSuchContext", 1, 300, 4, false},
                      Refusal{"FrameBufferReadPastItsEnd", 1 + 2, 1, k8MBWords / 2 + 1, false},
                      Refusal{"LocalBufferOffsetPastItsEnd", 3, k8MBWords, 1, false},
                      Refusal{"LocalBufferOffsetPastTheAddressSpace", 3, 0xffffffff, 1, false},
                      Refusal{"MemoryBufferOutsideMemory", 3, 0, 4, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DebugHelp, SelectorFourPastTheLocalBufferIsRefused)
{
    // One word past 8 MB is refused even with count 1, because selector 4 uses the byte count
    // instead of the count.
    Info().LocalBufferBytes = 0x800000 + 4;
    CallerRecord out = Buffer(4);
    CallerRecord r = Request(3, 4, out.address, 1);
    EXPECT_EQ(arvn.DebugHelp(r.address), -1);
    EXPECT_EQ(r[5], 0x5555u);
    EXPECT_TRUE(out.UntouchedFrom(0));
}

TEST_F(DebugHelp, ARequestOutsideMemoryIsRefused)
{
    // The request record itself must be readable; address 0 and kNowhere are both refused.
    EXPECT_EQ(arvn.DebugHelp(kNowhere), -1);
    EXPECT_EQ(arvn.DebugHelp(0), -1);
}

} // namespace
