/*
 * Tests the miniport through the emulated device interface. Each test boots a Board from a
 * profile, then either reads the SharedInfo record the miniport publishes or sends requests
 * through Call, which opens kMiniportDevice, issues one DeviceIoControl and closes the handle. The
 * tests check the shared record against the profile and bus memory, the context pages,
 * context-value translation, the memory service and page linking. The queue tests play the display
 * driver: they fill DMA buffers and queue entries in SharedInfo, then kick the chip through its
 * register. The flip test controls time through a Clock handed to the Board.
 */
#include "platform/board/miniport.h"

#include <cstring>
#include <gtest/gtest.h>

#include "platform/board/board.h"

namespace board {
namespace {

using namespace win32;

// Opens the device, sends one request and closes it again, as every caller does.
bool Call(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize)
{
    // A failed open returns false before any request is sent; InjectedFailures relies on this
    // through refuseOpen.
    HANDLE h = CreateFile(kMiniportDevice, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, 0);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD got = 0;
    // The Win32 signature takes a non-const input pointer, hence the const_cast. The returned byte
    // count in got is ignored, so callers check out themselves.
    BOOL ok = DeviceIoControl(h, code, const_cast<void*>(in), inSize, out, outSize, &got, nullptr);
    // The handle is closed whether or not the request succeeded, which keeps OpenDeviceHandles at
    // 0 after each Call.
    CloseHandle(h);
    return ok != 0;
}

// Parameterised by pointers into the BoardProfiles() table, one test instance per profile.
class BoardProfiles : public ::testing::TestWithParam<const BoardProfile*> {};

TEST_P(BoardProfiles, SharedInfoDescribesTheBoard)
{
    const BoardProfile& p = *GetParam();
    Board board(p);
    ASSERT_TRUE(board.Boot());
    const SharedInfo& si = board.Info();
    EXPECT_EQ(si.Family, uint32_t(p.family));
    EXPECT_EQ(si.DeviceId, p.deviceId);
    EXPECT_EQ(si.SecondaryId, p.secondaryId);
    // The delta bit in Flags must agree with the profile's delta bool, compared as true or false.
    EXPECT_EQ((si.Flags & kSharedDeltaPresent) != 0, p.delta);
    EXPECT_EQ(si.RefreshRate, p.refreshRate);
    // Reads the refresh rate straight from bus memory at the shared-info address plus 0x5e, so the
    // bus copy and the SharedInfo view must agree on that field.
    EXPECT_EQ(board.GetBus().Read16(board.GetMiniport().SharedInfoAddress() + 0x5e), p.refreshRate);
    EXPECT_STREQ(si.RegistryName, "3Rozed");
    EXPECT_EQ(si.DmaEnabled, 1u);
    EXPECT_EQ(si.DmaFlags, uint32_t(kDmaIdle));
    EXPECT_EQ(si.CurrentContext, kDirectDrawContext);
    ASSERT_EQ(si.DmaBufferCount, p.dmaBufferCount);
    // The count was asserted equal to the profile's above, so a mismatch stops the test before
    // this loop indexes the buffer arrays.
    for (uint32_t i = 0; i < si.DmaBufferCount; ++i) {
        // Each buffer is usable through its linear address and reaches the chip at its
        // physical one.
        board.GetBus().Write32(si.DmaBufferLinear[i] + si.DmaBufferSize - 4, 0xd0d00000 + i);
        // The last word is written through the linear address and read through the physical one,
        // so both mappings must span DmaBufferSize. The value differs per index, so a physical
        // address that lands in another buffer's memory shows up as a mismatch.
        EXPECT_EQ(board.GetBus().Read32(si.DmaBufferPhysical[i] + si.DmaBufferSize - 4), 0xd0d00000 + i);
    }
}

// The parameter list is built at instantiation from each profile's address. The naming lambda
// replaces '-' with '_' because gtest names allow only letters, digits and underscores; for
// example "vovezozi2-pci" becomes "vovezozi2_pci".
INSTANTIATE_TEST_SUITE_P(All, BoardProfiles, ::testing::ValuesIn([] {
                             std::vector<const BoardProfile*> all;
                             for (const BoardProfile& p : board::BoardProfiles())
                                 all.push_back(&p);
                             return all;
                         }()),
                         [](const auto& info) {
                             std::string key = info.param->key;
                             for (char& c : key)
                                 if (c == '-')
                                     c = '_';
                             return key;
                         });

class MiniportTest : public ::testing::Test {
protected:
    // ASSERT in SetUp stops the test body from running when Boot fails.
    void SetUp() override { ASSERT_TRUE(board.Boot()); }
    // Any error the chip model recorded during the test fails it afterwards.
    void TearDown() override { EXPECT_TRUE(board.GetChip().Errors().empty()); }
    // Returns the ContextPage record at the bus address held in SharedInfo's ContextList.
    ContextPage& FirstPage() { return board.GetBus().Record<ContextPage>(board.Info().ContextList); }

    // Every fixture test uses the vovezozi2-pci profile.
    Board board{*FindBoardProfile("vovezozi2-pci")};
    // Must be declared after board: members initialise in declaration order, and this reference is
    // taken from the constructed board.
    Bus& bus = board.GetBus();
};

TEST_F(MiniportTest, FirstContextPageHoldsTheTemplatesAndContextFive)
{
    ContextPage& page = FirstPage();
    BusAddr pageAddr = board.Info().ContextList;
    EXPECT_EQ(page.NextPage, 0u);
    EXPECT_EQ(page.SlotsUsed, 6);
    EXPECT_EQ(page.SlotsLive, 6);
    // Free space runs from NextFreeOffset to the end of the page, so the two always sum to
    // kContextPageBytes.
    EXPECT_EQ(page.NextFreeOffset + page.BytesFree, int(kContextPageBytes));
    // Slots are packed from 0x210 with no gaps between them. For example, a 20-byte slot 0 puts
    // slot 1 at 0x224.
    uint32_t end = 0x210;
    for (uint32_t slot = 0; slot < 6; ++slot) {
        EXPECT_EQ(page.SlotOffset[slot], end) << "slot " << slot << " follows the one before";
        ASSERT_GT(page.SlotSize[slot], 0);
        end += uint32_t(page.SlotSize[slot]);
    }
    EXPECT_EQ(page.NextFreeOffset, end);
    // Template slots hold a count and the listed registers' window offsets.
    for (uint16_t t = 0; t < kTemplateCount; ++t) {
        auto tags = TemplateTags(ContextTemplate(t));
        BusAddr list = pageAddr + page.SlotOffset[t];
        // Each template list is a 16-bit count followed by one 16-bit entry per tag, worth 0x8000
        // + 8 × tag. For example, tag 3 gives 0x8018.
        ASSERT_EQ(bus.Read16(list), tags.size()) << "template " << t;
        for (size_t i = 0; i < tags.size(); ++i)
            ASSERT_EQ(bus.Read16(list + 2 + 2 * uint32_t(i)), 0x8000 + 8 * tags[i]) << "template " << t << " entry " << i;
    }
    // Slot t holds template t for t below kTemplateCount. Slot 5 is context five, built from the
    // DirectDraw template with 4 bytes per tag.
    EXPECT_EQ(page.SlotTemplate[5], kTemplateDirectDraw);
    EXPECT_EQ(page.SlotSize[5], int(4 * TemplateTags(kTemplateDirectDraw).size()));
    EXPECT_EQ(page.SlotTemplate[2], kTemplateOpenGL);
}

TEST_F(MiniportTest, CodeFourTranslatesTheDisplayDriversContextValue)
{
    // The display driver's own context value must translate to its driver-data address. Flipping
    // bit 0 below gives a value the test treats as unknown.
    uint32_t in = board.Display().ContextValue(), out = 0;
    ASSERT_TRUE(Call(kCodeDriverDataAddress, &in, 4, &out, 4));
    EXPECT_EQ(out, board.Display().DriverDataAddress());
    in ^= 1;
    // out is preset to a non-zero value, so reading 0 afterwards proves the miniport wrote the
    // answer.
    out = 0xffff;
    ASSERT_TRUE(Call(kCodeDriverDataAddress, &in, 4, &out, 4));
    EXPECT_EQ(out, 0u) << "an unknown context value translates to 0";
    // Passing 2 input bytes instead of 4 makes the request itself fail, not just answer 0.
    EXPECT_FALSE(Call(kCodeDriverDataAddress, &in, 2, &out, 4)) << "short input";
    EXPECT_EQ(OpenDeviceHandles(), 0u);
}

TEST_F(MiniportTest, InjectedFailures)
{
    uint32_t in = board.Display().ContextValue(), out = 0;
    // refuseOpen makes CreateFile fail, so Call returns false before any request is sent.
    FaultsOf(kMiniportDevice).refuseOpen = true;
    EXPECT_FALSE(Call(kCodeDriverDataAddress, &in, 4, &out, 4));
    // The aggregate clears refuseOpen. As the two calls after it show, it makes exactly one
    // following request fail.
    FaultsOf(kMiniportDevice) = {false, 1};
    EXPECT_FALSE(Call(kCodeDriverDataAddress, &in, 4, &out, 4));
    EXPECT_TRUE(Call(kCodeDriverDataAddress, &in, 4, &out, 4)) << "only the next call fails";
}

TEST_F(MiniportTest, MemoryServiceAllocatesAndFreesSharedBlocks)
{
    // The first field is the block's own size, 20; the service echoes it back and rejects 16
    // below. The third field is the byte count requested.
    MemoryServiceBlock req{20, kMemoryAllocate, 4832, 0, 0}, ans{};
    ASSERT_TRUE(Call(kCodeMemoryService, &req, 20, &ans, 20));
    ASSERT_NE(ans.Address, 0u);
    EXPECT_EQ(ans.Size, 20u);
    // Writing the last word of the 4832-byte allocation checks that all of it lies on the bus.
    bus.Write32(ans.Address + 4832 - 4, 1); // the whole block is addressable
    EXPECT_EQ(board.GetMiniport().LiveMemoryBlocks(), 1u);

    // Freeing with the right handle but an address 16 bytes off must be refused.
    MemoryServiceBlock bad{20, kMemoryFree, 0, ans.Handle, ans.Address + 16}, out{};
    EXPECT_FALSE(Call(kCodeMemoryService, &bad, 20, &out, 20)) << "handle and address must match";
    MemoryServiceBlock wrongSize = req;
    wrongSize.Size = 16;
    // A size field of 16 is refused even though 20 bytes are passed.
    EXPECT_FALSE(Call(kCodeMemoryService, &wrongSize, 20, &out, 20));

    MemoryServiceBlock fre{20, kMemoryFree, 0, ans.Handle, ans.Address};
    ASSERT_TRUE(Call(kCodeMemoryService, &fre, 20, &out, 20));
    EXPECT_EQ(board.GetMiniport().LiveMemoryBlocks(), 0u);

    // At a limit of 0 the call still succeeds, but the answer carries address 0 instead of failing
    // the request.
    board.GetMiniport().LimitMemoryBlocks(0);
    ASSERT_TRUE(Call(kCodeMemoryService, &req, 20, &ans, 20));
    EXPECT_EQ(ans.Address, 0u) << "an exhausted service answers address 0";
}

TEST_F(MiniportTest, CodeTwoLinksANewPageAtTheEnd)
{
    // The input is the shared-info address. Two additions plus the first page give three pages.
    uint32_t in = board.GetMiniport().SharedInfoAddress(), out = 0;
    ASSERT_TRUE(Call(kCodeAddContextPage, &in, 4, &out, 4));
    ASSERT_TRUE(Call(kCodeAddContextPage, &in, 4, &out, 4));
    EXPECT_EQ(board.GetMiniport().ContextPages(), 3u);
    // New pages hang off the first through NextPage. The second page's own NextPage is non-zero
    // because the third follows it.
    BusAddr second = FirstPage().NextPage;
    ASSERT_NE(second, 0u);
    const ContextPage& p2 = bus.Record<ContextPage>(second);
    EXPECT_EQ(p2.SlotsUsed, 0);
    // A fresh page has no slots and starts its free space at 0x210, the same slot-area start as
    // the first page.
    EXPECT_EQ(p2.NextFreeOffset, 0x210);
    EXPECT_EQ(p2.BytesFree, kContextPageBytes - 0x210);
    EXPECT_NE(p2.NextPage, 0u);

    // With the limit at 0 the request fails and the page count stays at 3.
    board.GetMiniport().LimitContextPages(0);
    EXPECT_FALSE(Call(kCodeAddContextPage, &in, 4, &out, 4));
    EXPECT_EQ(board.GetMiniport().ContextPages(), 3u);
}

// The driver's side of the queue: an entry is written completely, then QueueWrite advances.
void Enqueue(SharedInfo& si, uint32_t physical, uint32_t words)
{
    // Address and count are stored before QueueWrite advances, so a reader never sees a
    // half-written entry. With QueueEnd 3, index 2 wraps to 0.
    uint32_t w = si.QueueWrite;
    si.QueueAddress[w] = physical;
    si.QueueCount[w] = words;
    si.QueueWrite = (w + 1 == si.QueueEnd) ? 0 : w + 1;
}

class QueueTest : public MiniportTest {
protected:
    // Buffer i holds the stream {FillWriteData, i}.
    void SetUp() override
    {
        // The base SetUp boots the board, and its assertion must pass before the queue is
        // prepared.
        MiniportTest::SetUp();
        board.GetChip().SetTraceEnabled(true); // the queue tests read the trace
        SharedInfo& si = board.Info();
        // Each of the four buffers gets the two-word stream {FillWriteData, 100 + i}, matching the
        // word count of 2 passed to Enqueue.
        for (uint32_t i = 0; i < 4; ++i) {
            bus.Write32(si.DmaBufferLinear[i], FillWriteData);
            bus.Write32(si.DmaBufferLinear[i] + 4, 100 + i);
        }
        // A three-entry queue, so the fourth entry wraps.
        si.QueueEnd = 3;
        // Switches from the kDmaIdle state that boot leaves to queue mode.
        si.DmaFlags = kDmaQueueMode;
    }
    void Kick() { bus.Write32(MemoryMap::kRegisters + DmaKick, 7); }
    // Collects FillWriteData values in trace order, so the result shows which buffers ran and in
    // what order.
    std::vector<uint32_t> FillValues()
    {
        std::vector<uint32_t> v;
        for (const TraceEntry& e : board.GetChip().Trace())
            if (e.tag == FillWriteData)
                v.push_back(e.value);
        return v;
    }
};

TEST_F(QueueTest, KickRunsEveryQueuedTransferInOrderAndWraps)
{
    SharedInfo& si = board.Info();
    Enqueue(si, si.DmaBufferPhysical[0], 2);
    Enqueue(si, si.DmaBufferPhysical[1], 2);
    Kick();
    // One kick drains everything queued: read catches up to write at 2, and QueueRunning drops to
    // 0.
    EXPECT_EQ(si.QueueRead, 2u);
    EXPECT_EQ(si.QueueRunning, 0u);
    Enqueue(si, si.DmaBufferPhysical[2], 2); // index 2
    Enqueue(si, si.DmaBufferPhysical[3], 2); // wraps to index 0
    // Entries land at indexes 2 and 0, leaving QueueWrite at 1.
    EXPECT_EQ(si.QueueWrite, 1u);
    Kick();
    // The read index follows through 2 and wraps to 1, so buffers 2 and 3 run after 0 and 1.
    EXPECT_EQ(si.QueueRead, 1u);
    EXPECT_EQ(FillValues(), (std::vector<uint32_t>{100, 101, 102, 103}));
    EXPECT_EQ(board.GetMiniport().QueueTransfers(), 4u);
}

TEST_F(QueueTest, ASlowChipKeepsTheQueueRunningUntilItCatchesUp)
{
    SharedInfo& si = board.Info();
    // With the chip stopped, the kick leaves the queue marked running with nothing consumed.
    board.GetChip().SetPace(Pace::Stopped);
    Enqueue(si, si.DmaBufferPhysical[0], 2);
    Enqueue(si, si.DmaBufferPhysical[1], 2);
    Kick();
    EXPECT_EQ(si.QueueRunning, 1u);
    EXPECT_EQ(si.QueueRead, 0u);
    // Switches the chip to the PerStatusRead pace. The loop then spins the bus until the queue
    // drains, giving up after 100 spins.
    board.GetChip().SetPace(Pace::PerStatusRead, 1);
    int spins = 0;
    while (si.QueueRead != si.QueueWrite && spins < 100) {
        bus.Spin(1); // the processor waiting on the queue gives the chip time
        ++spins;
    }
    EXPECT_EQ(si.QueueRead, si.QueueWrite);
    EXPECT_EQ(si.QueueRunning, 0u);
    // Needing more than one spin shows the queue advanced gradually rather than all at once.
    EXPECT_GT(spins, 1);
    EXPECT_EQ(FillValues(), (std::vector<uint32_t>{100, 101}));
}

TEST(MiniportFlipTest, VovezoziFlipDoneBitIsSetAtVerticalBlankWhenTheHandshakeIsOn)
{
    // The Board takes this Clock, so the test decides when vertical blanks happen. Advances of
    // 20000 are expected to reach a blank, and 1000 not to reach the next.
    win32::Clock clock;
    Board board(*FindBoardProfile("vovezozi"), clock);
    ASSERT_TRUE(board.Boot());
    SharedInfo& si = board.Info();
    clock.Advance(20000);
    EXPECT_EQ(si.Flags & kSharedFlipDone, 0u) << "without bit 17 the miniport leaves bit 16 alone";
    // Setting the handshake bit is what makes the miniport start setting kSharedFlipDone.
    si.Flags |= kSharedFlipHandshake;
    clock.Advance(20000);
    EXPECT_EQ(si.Flags & kSharedFlipDone, uint32_t(kSharedFlipDone));
    si.Flags &= ~uint32_t(kSharedFlipDone); // a flip clears it
    clock.Advance(1000);
    EXPECT_EQ(si.Flags & kSharedFlipDone, 0u) << "set again only at the next blank";
    clock.Advance(20000);
    EXPECT_EQ(si.Flags & kSharedFlipDone, uint32_t(kSharedFlipDone));
}

} // namespace
} // namespace board
