/*
 * Tests of the driver's command stream on a RUZIZ 500TX board: batches written through the FIFO
 * window or in place into DMA sub-buffers, FIFO flow control against a chip that can be slowed or
 * stopped, synchronisation, DMA buffer allocation, direct and queued DMA, and context switches.
 * The Stream fixture starts the driver, clears the start-up trace so each test sees only its own
 * traffic, and fails the test for any error the simulated chip recorded. Queue builds on it by
 * giving DirectDraw's context an end index so DMA goes through a ring of three entries.
 */
#include <gtest/gtest.h>

#include "ddraw/src/context.h"
#include "ddraw/src/fifo.h"
#include "ddraw/tests/driver_fixture.h"

using namespace board;

namespace {

class Stream : public ::testing::Test {
protected:
    // The trace is cleared after Init, so Values and trace comparisons see only what the test
    // itself sends.
    void SetUp() override
    {
        ASSERT_NE(m.Init(), 0u);
        dd = &m.Data();
        si = &m.Info();
        m.Chip().ClearTrace();
    }
    // Errors such as FIFO overflow are recorded by the simulated chip rather than raised, so every
    // one becomes a test failure here.
    void TearDown() override
    {
        for (const std::string& e : m.Chip().Errors())
            ADD_FAILURE() << e;
    }
    // Collects, in arrival order, the values the chip received for one register tag.
    std::vector<uint32_t> Values(uint32_t tag)
    {
        std::vector<uint32_t> v;
        for (const TraceEntry& e : m.Chip().Trace())
            if (e.tag == tag)
                v.push_back(e.value);
        return v;
    }
    DriverMachine m{"ruziz500tx"};
    DriverData* dd = nullptr;
    SharedInfo* si = nullptr;
};

TEST_F(Stream, BatchesReachTheChipInOrderThroughTheFifoWindow)
{
    uint32_t before = dd->WritePointer;
    Batch b;
    BeginBatch(b, dd, 64);
    // Each entry is a tag and a value of 4 bytes each, which is why two entries advance the write
    // pointer by 16 bytes.
    BatchGroup(b, {{SpanCount, 3}, {RenderCommand, 0x40}});
    EndBatch(b);
    EXPECT_EQ(m.Chip().Trace(), (std::vector<TraceEntry>{{SpanCount, 3}, {RenderCommand, 0x40}}));
    EXPECT_EQ(dd->WritePointer - before, 16u) << "two entries of 8 bytes";
}

TEST_F(Stream, ReserveWrapsTheFifoWindowWhenTheBatchWouldPassItsEnd)
{
    // Exactly 40 bytes remain, so a 40-byte batch would end on End itself; the reservation wraps
    // to Start because End must lie beyond the batch.
    dd->WritePointer = dd->SubBuffers[0].End - 40;
    Batch b;
    BeginBatch(b, dd, 40);
    EXPECT_EQ(b.wp, dd->SubBuffers[0].Start) << "End must lie beyond the batch";
    EndBatch(b);
    // With 48 bytes left the batch ends 8 bytes before End, so the write pointer stays where it
    // is.
    dd->WritePointer = dd->SubBuffers[0].End - 48;
    BeginBatch(b, dd, 40);
    EXPECT_EQ(b.wp, dd->SubBuffers[0].End - 48) << "room left: nothing moves";
    EndBatch(b);
}

TEST_F(Stream, FifoWaitsAreGroupedByTheKnownFreeCount)
{
    // A stopped chip with an empty 64-entry FIFO takes exactly four groups of 16 after one
    // look at the free count; the fifth group must wait, and gives up.
    m.Chip().SetPace(Pace::Stopped);
    Batch b;
    // 800 bytes are reserved so that space in the window never limits the batch; only the FIFO
    // free count does.
    BeginBatch(b, dd, 800);
    for (uint32_t g = 0; g < 4; ++g) {
        ASSERT_TRUE(BatchWait(b, 16)) << "group " << g;
        for (uint32_t i = 0; i < 16; ++i)
            BatchWrite(b, FillWriteData, g * 16 + i);
    }
    // All 64 free entries are used, so the next wait must read the free count again and, with the
    // chip stopped, find none.
    EXPECT_EQ(b.fifoFree, 0);
    EXPECT_FALSE(BatchWait(b, 16));
    EXPECT_EQ(bChipNotAnswering, 1u);
    BatchWrite(b, FillWriteData, 999); // dropped: the chip is not answering
    EndBatch(b);
    EXPECT_EQ(m.Chip().Trace().size(), 64u);
    EXPECT_TRUE(m.Chip().Errors().empty()) << "no overflow";
    m.Chip().SetPace(Pace::Immediate);
}

TEST_F(Stream, ASlowChipTakesLongBatchesWithoutOverflow)
{
    // The chip drains three FIFO entries per status read, so each 16-entry group needs several
    // reads of the free count before it fits.
    m.Chip().SetPace(Pace::PerStatusRead, 3);
    Batch b;
    BeginBatch(b, dd, 800);
    for (uint32_t g = 0; g < 40; ++g) {
        BatchWait(b, 16);
        for (uint32_t i = 0; i < 16; ++i)
            BatchWrite(b, FillWriteData, g * 16 + i);
    }
    EndBatch(b);
    m.Chip().SetPace(Pace::Immediate);
    // All 640 values must arrive, and in write order, with no group lost or reordered while
    // waiting.
    auto values = Values(FillWriteData);
    ASSERT_EQ(values.size(), 640u);
    for (uint32_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(values[i], i);
}

TEST_F(Stream, SyncIgnoresOtherOutputWords)
{
    m.Chip().PushOutputWord(0x11);
    m.Chip().PushOutputWord(0x22);
    m.Chip().SetPace(Pace::PerStatusRead, 1);
    // Two unrelated output words are queued before the sync; SyncWithChip reads past them to its
    // marker and leaves no output word behind.
    EXPECT_TRUE(SyncWithChip(dd));
    EXPECT_EQ(m.Chip().OutputWords(), 0u);
    EXPECT_EQ(Values(SyncMarker).size(), 1u);
}

// The first sync times out and sets bChipNotAnswering; while the flag is set, later syncs fail
// without waiting, and a sync that succeeds clears it.
TEST_F(Stream, SyncWithAStoppedChipGivesUp)
{
    m.Chip().SetPace(Pace::Stopped);
    EXPECT_FALSE(SyncWithChip(dd));
    EXPECT_EQ(bChipNotAnswering, 1u);
    EXPECT_FALSE(SyncWithChip(dd)) << "known not to answer: gives up at once";
    m.Chip().SetPace(Pace::Immediate);
    EXPECT_TRUE(SyncWithChip(dd));
    EXPECT_EQ(bChipNotAnswering, 0u);
}

TEST_F(Stream, DmaBuffersAreHandedOutAndFreed)
{
    // Three buffers with buffers 0 and 1 marked in use, so the only free one is index 2.
    si->DmaBufferCount = 3;
    si->DmaBufferInUse = 0x3;
    uint32_t info[3] = {};
    // The returned index is the lowest free buffer; its bit is set in the mask and info receives
    // its size, linear and physical addresses.
    EXPECT_EQ(GetDMABuffer(dd, info), 2);
    EXPECT_EQ(si->DmaBufferInUse, 0x7);
    EXPECT_EQ(info[0], si->DmaBufferSize);
    EXPECT_EQ(info[1], si->DmaBufferLinear[2]);
    EXPECT_EQ(info[2], si->DmaBufferPhysical[2]);
    // All three bits are now set, so no buffer is free and -1 comes back.
    EXPECT_EQ(GetDMABuffer(dd, info), -1);
    // Index 3 equals the buffer count and is out of range; freeing buffer 1 succeeds once and
    // clears bit 1, turning 0x7 into 0x5.
    EXPECT_EQ(FreeDMABuffer(dd, 3), -1) << "out of range";
    EXPECT_EQ(FreeDMABuffer(dd, 1), 0);
    EXPECT_EQ(FreeDMABuffer(dd, 1), -1) << "not in use";
    EXPECT_EQ(si->DmaBufferInUse, 0x5);
    si->DmaBufferCount = 0;
    EXPECT_EQ(GetDMABuffer(dd, info), -1);
}

// A DMA-mode batch stores its words straight into the reserved bytes of the sub-buffer; a
// write past the reservation stops the process instead of running over what follows.
TEST_F(Stream, ADmaBatchWritesInPlaceAndStopsAtItsReservation)
{
    uint32_t info[3] = {};
    ASSERT_GE(GetDMABuffer(dd, info), 0);
    SubBuffer sub{info[2], info[1], info[1] + info[0]};
    uint32_t send = 0, current = 0, count = 1, mode = kTransferDma, wp = sub.Start;
    const StreamFields stream{&sub, &send, &current, &count, &mode, &wp, kDirectDrawContext};
    Batch b;
    // Reserves 24 bytes in the sub-buffer: the group of two tag/value pairs takes 16 and the
    // grouped write of one value takes 8, filling it exactly.
    BeginStreamBatch(b, dd, stream, 24);
    BatchGroup(b, {{FillWriteData, 1}, {SpanCount, 2}});
    BatchGrouped(b, 0, 0x1, {3});
    // EXPECT_DEATH runs the overrunning write in a child process, so this process keeps its batch
    // state and goes on to end the batch normally.
    EXPECT_DEATH(BatchWrite(b, FillWriteData, 4), "batch overrun: 8 bytes at 0x[0-9a-f]+ pass the 24 bytes reserved");
    EndBatch(b);
    EXPECT_EQ(wp, sub.Start + 24);
    // The grouped write is stored as one header word, 0x18000 here, followed by its value 3.
    const uint32_t want[] = {FillWriteData, 1, SpanCount, 2, 0x18000, 3};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(m.Bus().Read32(sub.Start + 4 * i), want[i]) << "word " << i;
    EXPECT_TRUE(m.Chip().Trace().empty()) << "nothing is sent before the stream moves on";
}

// Fills DMA buffer i with the stream {FillWriteData, value}.
uint32_t StreamInBuffer(DriverMachine& m, uint32_t i, uint32_t value)
{
    // Writes the two stream words at the buffer's linear address and returns its physical address,
    // which StartDMA takes along with a count of two words.
    SharedInfo& si = m.Info();
    m.Bus().Write32(si.DmaBufferLinear[i], FillWriteData);
    m.Bus().Write32(si.DmaBufferLinear[i] + 4, value);
    return si.DmaBufferPhysical[i];
}

TEST_F(Stream, DirectDmaRunsTheBufferThroughTheChip)
{
    // A transfer of zero words is refused with -1.
    EXPECT_EQ(StartDMA(dd, kDirectDrawContext, 0, 0, 0, 0), -1) << "no words";
    EXPECT_EQ(StartDMA(dd, kDirectDrawContext, 2, StreamInBuffer(m, 0, 7), 0, 0), 0);
    EXPECT_EQ(Values(FillWriteData), std::vector<uint32_t>{7});
    // StartDMA clears kDmaIdle when it starts the transfer; only DrainDma, waiting for the chip,
    // sets it again.
    EXPECT_EQ(si->DmaFlags & kDmaIdle, 0u) << "in flight until someone drains";
    EXPECT_TRUE(DrainDma(dd));
    EXPECT_EQ(si->DmaFlags & kDmaIdle, uint32_t(kDmaIdle));
}

// With DMA disabled, StartDMA still returns 0 but nothing reaches the chip.
TEST_F(Stream, WithoutDmaNothingIsSent)
{
    si->DmaEnabled = 0;
    EXPECT_EQ(StartDMA(dd, kDirectDrawContext, 2, StreamInBuffer(m, 0, 7), 0, 0), 0);
    EXPECT_TRUE(m.Chip().Trace().empty());
}

// Fixture with queue mode on for DirectDraw's context: StartDMA places transfers in a ring of
// QueueEnd entries that the interrupt side works through.
class Queue : public Stream {
protected:
    void SetUp() override
    {
        Stream::SetUp();
        // DirectDraw's context with an end index of 3 turns queue mode on at the next load.
        SetEndIndex(si, kDirectDrawContext, 3);
        // The end index takes effect only when the context is loaded, so the test switches away
        // and back to force a reload.
        ChangeContext(dd, si, kNoContext);
        ChangeContext(dd, si, kDirectDrawContext);
        ASSERT_EQ(si->QueueEnd, 3u);
        ASSERT_TRUE(si->DmaFlags & kDmaQueueMode);
        m.Chip().ClearTrace();
    }
    // Sets the end index back to 0 before the Stream checks, so later tests start with queue mode
    // off.
    void TearDown() override
    {
        SetEndIndex(si, kDirectDrawContext, 0);
        Stream::TearDown();
    }
};

// With an end index of 3, five transfers take write indices 0, 1, 2, 0, 1, and the chip still
// receives all five streams in order.
TEST_F(Queue, IndicesWrapAtTheEndIndex)
{
    std::vector<uint32_t> writes;
    for (uint32_t i = 0; i < 5; ++i) {
        writes.push_back(si->QueueWrite);
        ASSERT_EQ(StartDMA(dd, kDirectDrawContext, 2, StreamInBuffer(m, i, 100 + i), 0, 0), 0);
    }
    EXPECT_EQ(writes, (std::vector<uint32_t>{0, 1, 2, 0, 1}));
    EXPECT_EQ(Values(FillWriteData), (std::vector<uint32_t>{100, 101, 102, 103, 104}));
    EXPECT_EQ(si->QueueRead, si->QueueWrite);
    EXPECT_EQ(si->QueueRunning, 0u);
    // At least one of bits 0 and 3 in the interrupt enable register must be set.
    EXPECT_NE(m.Bus().Read32(m.Registers() + InterruptEnable) & 9, 0u);
}

TEST_F(Queue, AFullQueueWaitsForTheInterruptHandler)
{
    // The chip takes one entry per status read, so the ring fills and StartDMA must wait for the
    // handler to free an entry.
    m.Chip().SetPace(Pace::PerStatusRead, 1);
    // Three entries in a ring of three cannot all be outstanding: the third waits until the
    // handler has taken the first.
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_EQ(StartDMA(dd, kDirectDrawContext, 2, StreamInBuffer(m, i, 100 + i), 0, 0), 0);
    EXPECT_TRUE(DrainDma(dd));
    EXPECT_EQ(Values(FillWriteData), (std::vector<uint32_t>{100, 101, 102}));
    m.Chip().SetPace(Pace::Immediate);
}

// Read index 1 and write index 0 in a ring of three mean the next write would reach the read
// index, so the queue is full.
TEST_F(Queue, AFullQueueWithAStoppedChipGivesUp)
{
    m.Chip().SetPace(Pace::Stopped);
    si->QueueRead = 1;
    si->QueueWrite = 0;
    si->QueueRunning = 1;
    // With the chip stopped the wait for a free entry times out: StartDMA returns -1, sets
    // bChipNotAnswering and leaves the write index at 0.
    EXPECT_EQ(StartDMA(dd, kDirectDrawContext, 2, StreamInBuffer(m, 0, 1), 0, 0), -1);
    EXPECT_EQ(bChipNotAnswering, 1u);
    EXPECT_EQ(si->QueueWrite, 0u) << "nothing queued";
    m.Chip().SetPace(Pace::Immediate);
    // Restores an empty, idle queue so the TearDown and later tests do not find a full ring.
    si->QueueRead = si->QueueWrite = 0;
    si->QueueRunning = 0;
}

TEST_F(Stream, ContextSwitchSavesAndRestoresRegisters)
{
    // Context 5 holds its registers in the chip; switching away saves them, and switching
    // back writes them into the chip again.
    DirectStore(dd, BlockFillColour, 0x12345678);
    // Switching away to no context saves the chip's BlockFillColour into the DirectDraw context
    // before the register is overwritten with 0.
    ChangeContext(dd, si, kNoContext);
    DirectStore(dd, BlockFillColour, 0);
    EXPECT_EQ(m.Chip().Register(BlockFillColour), 0u);
    ChangeContext(dd, si, kDirectDrawContext);
    EXPECT_EQ(m.Chip().Register(BlockFillColour), 0x12345678u);
    EXPECT_EQ(si->CurrentContext, kDirectDrawContext);
}

} // namespace
