/*
 * Tests the Chip, which is the register decoder of a graphics chip model on a bus of its own.
 * Words written to the FIFO port, direct stores to core registers and DMA transfers all join one
 * input queue, which the chip decodes into tag/value pairs. Decoded pairs are recorded in the
 * trace, and Register gives each tag's latest value. The Pace setting decides when queued input is
 * consumed: at once, not at all, or a set amount each time the bus reads from the chip. Other
 * tests cover control registers, the output FIFO, video timing driven by a private clock, and
 * errors reported by register name.
 */
#include "platform/board/chip.h"

#include <gtest/gtest.h>

#include "platform/board/board.h"

namespace board {
namespace {

// Bus addresses of the register window, a 4 KB DMA buffer, and that buffer's alias, which is the
// address DMA transfers are given.
constexpr BusAddr kRegs = 0x40000000;
constexpr BusAddr kDma = 0x01000000;
constexpr BusAddr kDmaPhys = 0x0c000000;

// A chip on a bus of its own: register window plus one DMA buffer, and a private clock.
class ChipTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so profile_, bus and clock exist before chip's
    // constructor receives them; chip must stay declared last.
    explicit ChipTest(const char* profile = "ruziz500tx") : profile_(*FindBoardProfile(profile)), chip(profile_, bus, clock)
    {
        bus.AddRegion("register window", RegionKind::Registers, kRegs, kRegisterWindowSize);
        bus.AddRegion("dma", RegionKind::DmaBuffers, kDma, 0x1000);
        bus.AddAlias("dma physical", "dma", kDmaPhys);
        // The chip itself decodes the register window.
        bus.AttachRegisterDecoder(&chip);
        chip.SetTraceEnabled(true); // these tests read the trace
    }
    // Every test must end with no recorded errors; tests that provoke errors clear them. The
    // streamed front() is evaluated only when the check fails, so it never runs on an empty list.
    void TearDown() override { EXPECT_TRUE(chip.Errors().empty()) << chip.Errors().front(); }

    void Fifo(std::initializer_list<uint32_t> words)
    {
        // Any offset in the port range feeds the FIFO; 4 * (w % 8) varies the address per word,
        // for example 3 goes to FifoPort + 12.
        for (uint32_t w : words)
            bus.Write32(kRegs + FifoPort + 4 * (w % 8), w); // any address in the window
    }
    // Fills the buffer through its own bus address, then writes DmaAddress with the alias address
    // and DmaCount last, which sets the transfer going.
    void RunDma(const std::vector<uint32_t>& words)
    {
        for (size_t i = 0; i < words.size(); ++i)
            bus.Write32(kDma + 4 * uint32_t(i), words[i]);
        bus.Write32(kRegs + DmaAddress, kDmaPhys);
        bus.Write32(kRegs + DmaCount, uint32_t(words.size()));
    }

    const BoardProfile& profile_;
    Bus bus;
    win32::Clock clock;
    Chip chip;
};

// Raw input words and the tag/value pairs they must decode to.
struct DecodeCase {
    const char* name;
    std::vector<uint32_t> words;
    std::vector<TraceEntry> expected;
};

// Header forms shown here: a plain tag is followed by one value; with 0x8000 set, bits 16-31 are a
// mask and each set bit n takes one value for tag base + n, in ascending bit order (base 0x200
// with bit 15 gives 0x20f); (2 << 16) | tag repeats that tag for three values.
const DecodeCase kDecodeCases[] = {
    {"pair", {RenderCommand, 0x40}, {{RenderCommand, 0x40}}},
    {"pairs back to back", {SpanCount, 3, SyncMarker, 0}, {{SpanCount, 3}, {SyncMarker, 0}}},
    {"grouped, contiguous mask", {0x8000 | MainEdgeX | (0x7u << 16), 10, 11, 12},
     {{MainEdgeX, 10}, {MainEdgeStepX, 11}, {SideEdgeX, 12}}},
    {"grouped, sparse mask keeps bit order", {0x8000 | RedStart | (0x0105u << 16), 1, 2, 3},
     {{RedStart, 1}, {RedStepY, 2}, {BlueStepY, 3}}},
    {"grouped, top mask bit", {0x8000 | 0x200 | (0x8000u << 16), 9}, {{0x20f, 9}}},
    {"hold write repeats one tag", {(2u << 16) | HostPixelData, 0xa, 0xb, 0xc, LogicOpControl, 1},
     {{HostPixelData, 0xa}, {HostPixelData, 0xb}, {HostPixelData, 0xc}, {LogicOpControl, 1}}},
    {"unnamed tag", {0x035, 7}, {{0x035, 7}}},
};

// Every word goes to the same FIFO address; afterwards the last pair's register holds its value.
TEST_F(ChipTest, DecodesStreamsFromTheFifoWindow)
{
    for (const DecodeCase& c : kDecodeCases) {
        chip.ClearTrace();
        for (uint32_t w : c.words)
            bus.Write32(kRegs + FifoPort, w);
        EXPECT_EQ(chip.Trace(), c.expected) << c.name << "\n" << chip.FormatTrace();
        EXPECT_EQ(chip.Register(c.expected.back().tag), c.expected.back().value) << c.name;
    }
}

TEST_F(ChipTest, DecodesTheSameStreamsByDma)
{
    // The same cases, fetched by DMA at the default pace; DmaCount reads 0 once the transfer is
    // done.
    for (const DecodeCase& c : kDecodeCases) {
        chip.ClearTrace();
        RunDma(c.words);
        EXPECT_EQ(bus.Read32(kRegs + DmaCount), 0u) << c.name;
        EXPECT_EQ(chip.Trace(), c.expected) << c.name << "\n" << chip.FormatTrace();
        EXPECT_EQ(chip.Register(c.expected.back().tag), c.expected.back().value) << c.name;
    }
}

TEST_F(ChipTest, DirectStoresJoinTheInputInOrderAndReadBack)
{
    // While stopped, the two FIFO pairs and the direct store queue in arrival order, taking one
    // entry each, so three entries are used.
    chip.SetPace(Pace::Stopped);
    Fifo({TargetPixelOffset, 1});
    bus.Write32(kRegs + CoreOffset(TargetPixelOffset), 2);
    Fifo({TargetPixelOffset, 3});
    EXPECT_EQ(chip.Register(TargetPixelOffset), 0u) << "nothing is consumed while the chip is stopped";
    EXPECT_EQ(bus.Read32(kRegs + FifoFreeEntries), Chip::kFifoEntries - 3);
    // Draining the queue shows the direct store between the two FIFO pairs, and the last value, 3,
    // is what reads back.
    chip.SetPace(Pace::Immediate);
    EXPECT_EQ(bus.Read32(kRegs + CoreOffset(TargetPixelOffset)), 3u);
    EXPECT_EQ(chip.Trace(), (std::vector<TraceEntry>{{TargetPixelOffset, 1}, {TargetPixelOffset, 2}, {TargetPixelOffset, 3}}));
}

TEST_F(ChipTest, SyncMarkerComesOutOnlyAfterEarlierInputIsConsumed)
{
    // One entry is consumed per read.
    chip.SetPace(Pace::PerStatusRead, 1);
    chip.PushOutputWord(0x1234); // left behind by another client
    Fifo({SpanCount, 1, SpanStartY, 2, RenderCommand, 3});
    // OutputFilter is 0x400 when the marker is stored, so the marker is queued for output;
    // clearing the filter afterwards does not withdraw it.
    bus.Write32(kRegs + CoreOffset(OutputFilter), 0x400);
    bus.Write32(kRegs + CoreOffset(SyncMarker), 0);
    bus.Write32(kRegs + CoreOffset(OutputFilter), 0);
    EXPECT_EQ(chip.OutputWords(), 1u) << "nothing consumed yet, so only the stray word is out";

    std::vector<uint32_t> out;
    int reads = 0;
    // Each OutputWordCount read also lets the chip consume an entry at this pace, so polling is
    // what drives the input through; 100 reads bound the loop.
    while (reads++ < 100) {
        if (bus.Read32(kRegs + OutputWordCount) == 0)
            continue;
        uint32_t word = bus.Read32(kRegs + FifoPort);
        out.push_back(word);
        // The marker must not appear until RenderCommand, queued before it, has been consumed.
        if (word == SyncMarker) {
            EXPECT_EQ(chip.Register(RenderCommand), 3u) << "marker before the render command was consumed";
            break;
        }
    }
    EXPECT_EQ(out, (std::vector<uint32_t>{0x1234, SyncMarker}));
}

TEST_F(ChipTest, SyncMarkerWithoutTheFilterEmitsNothing)
{
    Fifo({SyncMarker, 0});
    EXPECT_EQ(bus.Read32(kRegs + OutputWordCount), 0u);
    EXPECT_EQ(bus.Read32(kRegs + FifoPort), 0u) << "an empty output FIFO reads as 0";
}

TEST_F(ChipTest, StoppedChipFillsUpAndReportsOverflowByName)
{
    // All kFifoEntries pairs fit while stopped; one more pair is an overflow, and the error names
    // the pair's tag.
    chip.SetPace(Pace::Stopped);
    for (uint32_t i = 0; i < Chip::kFifoEntries; ++i)
        Fifo({FillWriteData, i});
    EXPECT_EQ(bus.Read32(kRegs + FifoFreeEntries), 0u);
    Fifo({BlockFillColour, 0x55});
    ASSERT_EQ(chip.Errors().size(), 1u);
    EXPECT_NE(chip.Errors()[0].find("overflow at BlockFillColour"), std::string::npos) << chip.Errors()[0];
    chip.ClearErrors();
}

TEST_F(ChipTest, MalformedInputIsRejectedByName)
{
    Fifo({0x8000 | 0x100}); // grouped header without mask bits
    bus.Write32(kRegs + FifoPort, 0x0000);
    bus.Write32(kRegs + FifoPort, 1);
    bus.Write32(kRegs + 0x0400, 1); // nothing lives there
    bus.Read32(kRegs + 0x8004);     // between two core registers
    bus.Write32(kRegs + LineCount, 0);
    // Only four of the six bad accesses record an error, in the order they were made.
    ASSERT_EQ(chip.Errors().size(), 4u);
    EXPECT_NE(chip.Errors()[0].find("no mask bits"), std::string::npos);
    EXPECT_NE(chip.Errors()[1].find("unknown register offset 0x0400"), std::string::npos) << chip.Errors()[1];
    EXPECT_NE(chip.Errors()[2].find("between core registers"), std::string::npos);
    EXPECT_NE(chip.Errors()[3].find("read-only register LineCount"), std::string::npos);
    chip.ClearErrors();
}

TEST_F(ChipTest, VideoPortRegistersReadBackWhatWasWritten)
{
    // Video port registers sit every 8 bytes from kVideoPortBase; last is the final one.
    const uint32_t last = kVideoPortBase + 8 * (kVideoPortRegisters - 1);
    EXPECT_EQ(bus.Read32(kRegs + kVideoPortBase), 0u) << "0 after power-up";
    bus.Write32(kRegs + kVideoPortBase + 8 * 3, 0x12345678);
    bus.Write32(kRegs + last, 0x9abcdef0);
    EXPECT_EQ(bus.Read32(kRegs + kVideoPortBase + 8 * 3), 0x12345678u);
    EXPECT_EQ(bus.Read32(kRegs + last), 0x9abcdef0u);
    EXPECT_EQ(bus.Read32(kRegs + kVideoPortBase + 8 * 4), 0u);
    EXPECT_TRUE(chip.Trace().empty()) << "control registers, not core input";

    // Between two of them and past the last stay unknown.
    bus.Read32(kRegs + kVideoPortBase + 4);
    // An offset between two video port registers and the slot past the last are both unknown, so
    // each records one error.
    bus.Read32(kRegs + last + 8);
    ASSERT_EQ(chip.Errors().size(), 2u);
    EXPECT_NE(chip.Errors()[0].find("read of unknown register"), std::string::npos) << chip.Errors()[0];
    chip.ClearErrors();
}

TEST_F(ChipTest, DmaFromAnUnmappedAddressIsReportedAndEnds)
{
    // No region maps 0x0d000000, so the transfer ends with its count at 0 and one error.
    bus.Write32(kRegs + DmaAddress, 0x0d000000);
    bus.Write32(kRegs + DmaCount, 4);
    EXPECT_EQ(bus.Read32(kRegs + DmaCount), 0u);
    ASSERT_EQ(chip.Errors().size(), 1u);
    EXPECT_NE(chip.Errors()[0].find("DMA fetch failed"), std::string::npos);
    chip.ClearErrors();
}

// Fetching from the register window would decode registers from inside the decoder: the
// transfer is refused by name, at either pace, and ends.
TEST_F(ChipTest, DmaFromTheRegisterWindowIsRefusedByName)
{
    // Checked at both paces. Writing kInterruptDma back to InterruptFlags clears the flag before
    // the next pass. The expected 0x40002000 is kRegs + FifoPort.
    for (Pace pace : {Pace::Immediate, Pace::PerStatusRead}) {
        chip.SetPace(pace, 3);
        bus.Write32(kRegs + DmaAddress, kRegs + FifoPort);
        bus.Write32(kRegs + DmaCount, 64);
        EXPECT_EQ(bus.Read32(kRegs + DmaCount), 0u);
        EXPECT_TRUE(chip.Control(InterruptFlags) & kInterruptDma) << "the transfer ends";
        ASSERT_EQ(chip.Errors().size(), 1u);
        EXPECT_NE(chip.Errors()[0].find("DMA fetch refused: 0x40002000 lies in the register window"), std::string::npos)
            << chip.Errors()[0];
        chip.ClearErrors();
        bus.Write32(kRegs + InterruptFlags, kInterruptDma);
    }
}

// The transfer is fetched as one span of its buffer: a count that runs past the buffer's
// region still consumes every word inside it, then reports where it left memory, by name.
TEST_F(ChipTest, DmaPastItsBufferIsReportedByName)
{
    for (Pace pace : {Pace::Immediate, Pace::PerStatusRead}) {
        chip.SetPace(pace, 3);
        chip.ClearTrace();
        // Offset 0xff8: two words remain inside the buffer, and the count of 6 asks for four more.
        const uint32_t last = 0x1000 - 8; // the final pair of the 4 KB buffer
        bus.Write32(kDma + last, FillWriteData);
        bus.Write32(kDma + last + 4, 0x5a);
        bus.Write32(kRegs + DmaAddress, kDmaPhys + last);
        bus.Write32(kRegs + DmaCount, 6);
        // Up to 8 reads, so the per-read pace can finish the transfer.
        for (int i = 0; i < 8 && bus.Read32(kRegs + DmaCount) != 0; ++i) {
        }
        EXPECT_EQ(bus.Read32(kRegs + DmaCount), 0u);
        EXPECT_EQ(chip.Trace(), (std::vector<TraceEntry>{{FillWriteData, 0x5a}}));
        EXPECT_TRUE(chip.Control(InterruptFlags) & kInterruptDma) << "the transfer ends";
        ASSERT_EQ(chip.Errors().size(), 1u);
        EXPECT_NE(chip.Errors()[0].find("DMA fetch failed"), std::string::npos) << chip.Errors()[0];
        // The first address outside the buffer is kDmaPhys + 0x1000 = 0xc001000.
        EXPECT_NE(chip.Errors()[0].find("0xc001000"), std::string::npos) << "the address past the end: " << chip.Errors()[0];
        EXPECT_NE(chip.Errors()[0].find("past the end of dma physical"), std::string::npos) << chip.Errors()[0];
        chip.ClearErrors();
        bus.Write32(kRegs + InterruptFlags, kInterruptDma);
    }
}

TEST_F(ChipTest, SlowDmaCountsDownAsTheChipConsumes)
{
    // 200 pairs make 400 words; nothing is consumed while stopped, so the count stays at 400.
    chip.SetPace(Pace::Stopped);
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 200; ++i)
        words.insert(words.end(), {FillWriteData, i});
    RunDma(words);
    EXPECT_EQ(bus.Read32(kRegs + DmaCount), 400u);
    chip.SetPace(Pace::PerStatusRead, 16);
    uint32_t last = 400, reads = 0;
    // At 16 entries per read the count only falls; it needs more than two reads and fewer than
    // 1000.
    while (uint32_t left = bus.Read32(kRegs + DmaCount)) {
        EXPECT_LE(left, last);
        last = left;
        ASSERT_LT(++reads, 1000u);
    }
    EXPECT_GT(reads, 2u);
    EXPECT_EQ(bus.Read32(kRegs + InterruptFlags) & kInterruptDma, kInterruptDma);
    // The count reaches 0 and the interrupt is raised while fetched pairs may still be queued; Run
    // drains them until the last pair, value 199, lands.
    while (chip.PendingWrites())
        chip.Run(16);
    EXPECT_EQ(chip.Register(FillWriteData), 199u);
}

TEST_F(ChipTest, RetraceFlagIsSetAtEachVerticalBlankAndClearedByWriting16)
{
    // 480 lines plus 45 makes the 525-line frame used below. frameMicros uses integer division of
    // one second by the refresh rate.
    chip.SetVideoTiming(480, 45);
    const uint64_t frameMicros = 1000000 / profile_.refreshRate;
    // Writing all ones clears every flag, so the checks start from 0.
    bus.Write32(kRegs + InterruptFlags, 0xffffffff);
    EXPECT_EQ(bus.Read32(kRegs + InterruptFlags), 0u);
    clock.Advance(frameMicros + 10);
    EXPECT_EQ(bus.Read32(kRegs + InterruptFlags) & 0x10, 0x10u);
    // Writing 16 (bit 0x10) clears only the retrace flag.
    bus.Write32(kRegs + InterruptFlags, 16);
    EXPECT_EQ(bus.Read32(kRegs + InterruptFlags) & 0x10, 0u);
    clock.Advance(frameMicros / 4);
    EXPECT_EQ(bus.Read32(kRegs + InterruptFlags) & 0x10, 0u) << "no new blank within the frame";
}

TEST_F(ChipTest, LineCountFollowsTheClock)
{
    chip.SetVideoTiming(480, 45); // 525 lines a frame
    clock.Reset(0);
    EXPECT_EQ(bus.Read32(kRegs + LineCount), 0u);
    // A quarter of a frame later the counter is a quarter of the way round.
    clock.Advance(1000000 / (4 * profile_.refreshRate));
    uint32_t line = bus.Read32(kRegs + LineCount);
    EXPECT_NEAR(line, 525 / 4, 2);
}

TEST_F(ChipTest, DisplayStartTakesEffectAtTheNextVerticalBlank)
{
    // The new start stays pending until a vertical blank has passed and PollVideo is called, then
    // shows as the value times 8192.
    bus.Write32(kRegs + DisplayStart, 3);
    EXPECT_EQ(chip.DisplayedOffset(), 0u);
    clock.Advance(1000000 / profile_.refreshRate + 1);
    chip.PollVideo();
    EXPECT_EQ(chip.DisplayedOffset(), 3u * 8192);
}

TEST_F(ChipTest, ControlRegistersReadBack)
{
    // Each register must hold its own distinct value, 0x1000 + offset.
    for (uint32_t offset : {uint32_t(InterruptEnable), uint32_t(DmaControlReg), uint32_t(FifoDisconnect),
                            uint32_t(AgpHeapBase), uint32_t(MemoryControl), uint32_t(LineOrigin)}) {
        bus.Write32(kRegs + offset, 0x1000 + offset);
        EXPECT_EQ(bus.Read32(kRegs + offset), 0x1000 + offset) << ControlRegisterName(offset);
    }
}

TEST_F(ChipTest, DeltaCopiesExistOnlyWithADelta)
{
    // With the default profile, 0x808 (named "Delta InterruptEnable" in the table) is unknown, and
    // the write records an error.
    bus.Write32(kRegs + 0x808, 9);
    ASSERT_EQ(chip.Errors().size(), 1u);
    chip.ClearErrors();

    const BoardProfile& withDelta = *FindBoardProfile("ruziz500tx-delta");
    Bus bus2;
    win32::Clock clock2;
    Chip delta(withDelta, bus2, clock2);
    // The chip is called directly, with window-relative offsets; no bus mapping is needed.
    delta.WriteRegister(InterruptEnable + kDeltaControlOffset, 9);
    delta.WriteRegister(FifoDisconnect + kDeltaControlOffset, 1);
    EXPECT_EQ(delta.ReadRegister(InterruptEnable + kDeltaControlOffset), 9u);
    EXPECT_EQ(delta.ReadRegister(InterruptEnable), 0u) << "the Delta's copy is its own register";
    EXPECT_TRUE(delta.Errors().empty());
}

TEST(ChipTraceTest, PrintsNamesFromTheRegisterTable)
{
    // Names are padded to a fixed column before the hex value. A tag without a name prints as
    // "tag" plus its hex number. Array registers print their index or a +n suffix.
    EXPECT_EQ(FormatTraceLine({SyncMarker, 0}), "SyncMarker               0x00000000");
    EXPECT_EQ(FormatTraceLine({0x035, 0x12}), "tag 0x035                0x00000012");
    EXPECT_EQ(TagName(StipplePatternRow + 3), "StipplePatternRow3");
    EXPECT_EQ(TagName(FixedVertexBank1 + 5), "FixedVertexBank1+5");
    EXPECT_EQ(ControlRegisterName(0x808), "Delta InterruptEnable");
    uint32_t tag = 0;
    ASSERT_TRUE(TagByName("TexelLutEntry15", tag));
    EXPECT_EQ(tag, 0x1dfu);
    // The lookup stops at entry 15, which is tag 0x1df.
    EXPECT_FALSE(TagByName("TexelLutEntry16", tag));
}

} // namespace
} // namespace board
