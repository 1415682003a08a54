/*
 * Tests the address bus: a Bus holds named regions of memory and registers, plus aliases, and
 * routes 8-, 16- and 32-bit reads and writes by address. Memory regions store words little-endian.
 * An alias reaches the same bytes as its region. Accesses inside a Registers region go to the
 * attached RegisterDecoder with window-relative offsets. Bad accesses and overlapping mappings
 * throw BusError, with a message naming the fault. SharedMemoryAllocator hands out aligned,
 * zero-filled blocks from a range of bus memory.
 */
#include "platform/board/bus.h"

#include <gtest/gtest.h>

namespace board {
namespace {

// Records every write in order and answers each read with 0xabc00000 ORed with the offset, so a
// test can see which window-relative offset a read reached.
class FakeRegisters : public RegisterDecoder {
public:
    uint32_t ReadRegister(uint32_t offset) override { return 0xabc00000 | offset; }
    void WriteRegister(uint32_t offset, uint32_t value) override { writes.push_back({offset, value}); }
    std::vector<std::pair<uint32_t, uint32_t>> writes;
};

class BusTest : public ::testing::Test {
protected:
    // Four mappings, rebuilt for every test: 4 KB of memory at 0x1000, a 256-byte register window
    // at 0x10000, 256 bytes of DMA buffers at 0x20000, and an alias of those buffers at 0x90000.
    void SetUp() override
    {
        bus.AddRegion("shared", RegionKind::SystemMemory, 0x1000, 0x1000);
        bus.AddRegion("regs", RegionKind::Registers, 0x10000, 0x100);
        bus.AddRegion("dma", RegionKind::DmaBuffers, 0x20000, 0x100);
        bus.AddAlias("dma phys", "dma", 0x90000);
        bus.AttachRegisterDecoder(&regs);
    }
    Bus bus;
    FakeRegisters regs;
};

TEST_F(BusTest, MemoryReadsBackWhatWasWrittenAtEveryWidth)
{
    // Little-endian storage: the low byte 0x44 lands at 0x1100 and the high byte 0x11 at 0x1103.
    bus.Write32(0x1100, 0x11223344);
    EXPECT_EQ(bus.Read8(0x1100), 0x44);
    EXPECT_EQ(bus.Read8(0x1103), 0x11);
    EXPECT_EQ(bus.Read16(0x1102), 0x1122);
    // Replacing byte 1 changes only bits 8-15 of the word read back.
    bus.Write8(0x1101, 0xee);
    EXPECT_EQ(bus.Read32(0x1100), 0x1122ee44u);
    bus.Write16(0x1ffe, 0xbeef); // last two bytes of the region
    EXPECT_EQ(bus.Read16(0x1ffe), 0xbeef);
}

TEST_F(BusTest, AliasSharesBytesWithItsRegion)
{
    // Offset 0x10 in dma and offset 0x10 in its alias are the same bytes, in both directions;
    // 0x900fc is the alias's last word.
    bus.Write32(0x20010, 0xcafef00d);
    EXPECT_EQ(bus.Read32(0x90010), 0xcafef00du);
    bus.Write32(0x900fc, 7);
    EXPECT_EQ(bus.Read32(0x200fc), 7u);
}

TEST_F(BusTest, RegisterWindowGoesToTheDecoder)
{
    // The decoder sees offset 0x10, relative to the window start at 0x10000.
    bus.Write32(0x10010, 5);
    ASSERT_EQ(regs.writes.size(), 1u);
    EXPECT_EQ(regs.writes[0], std::make_pair(0x10u, 5u));
    EXPECT_EQ(bus.Read32(0x10020), 0xabc00020u);
}

// Each case must throw a BusError whose message contains the expected fragment; a case that
// returns normally is recorded as a failure.
TEST_F(BusTest, BadAccessesAreClearErrors)
{
    struct Case {
        const char* name;
        std::function<void()> access;
        const char* expected; // part of the message
    };
    const Case cases[] = {
        {"read outside every region", [&] { bus.Read32(0x5000); }, "outside every region"},
        {"write below a region", [&] { bus.Write8(0xfff, 1); }, "outside every region"},
        {"32-bit read crossing the region end", [&] { bus.Read32(0x1ffe); }, "in shared"},
        {"span crossing the region end", [&] { bus.Span(0x1f00, 0x101); }, "span"},
        {"span of the register window", [&] { bus.Span(0x10000, 4); }, "register window"},
        {"byte access to the register window", [&] { bus.Read8(0x10000); }, "in regs"},
        {"misaligned register access", [&] { bus.Write32(0x10002, 1); }, "register write"},
        {"register access past the window end", [&] { bus.Read32(0x100fe); }, "register read"},
        {"misaligned record", [&] { bus.Record<uint32_t>(0x1001); }, "misaligned"},
    };
    for (const Case& c : cases) {
        try {
            c.access();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const BusError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.name << ": " << e.what();
        }
    }
    // None of the rejected accesses, including the misaligned register write, reached the decoder.
    EXPECT_TRUE(regs.writes.empty());
}

TEST_F(BusTest, SpanFitsExactlyToTheRegionEnd)
{
    // 0x1f00 + 0x100 ends exactly at the region end 0x2000; one byte more is rejected above. The
    // span writes straight into the region's bytes.
    auto span = bus.Span(0x1f00, 0x100);
    ASSERT_EQ(span.size(), 0x100u);
    span[0xff] = 0x5a;
    EXPECT_EQ(bus.Read8(0x1fff), 0x5a);
}

TEST_F(BusTest, RegionsMayNotOverlap)
{
    // 0x1800-0x2800 overlaps shared (0x1000-0x2000), an alias at 0x20080 overlaps dma itself, and
    // 0xffffff00 + 0x200 wraps past 32 bits.
    EXPECT_THROW(bus.AddRegion("late", RegionKind::FrameBuffer, 0x1800, 0x1000), BusError);
    EXPECT_THROW(bus.AddAlias("late alias", "dma", 0x20080), BusError);
    EXPECT_THROW(bus.AddRegion("wraps", RegionKind::FrameBuffer, 0xffffff00, 0x200), BusError);
}

TEST(SharedMemoryAllocatorTest, AllocatesAlignedZeroedBlocksAndReusesFreedOnes)
{
    Bus bus;
    bus.AddRegion("shared", RegionKind::SystemMemory, 0x4000, 0x1000);
    // The allocator manages the whole region, so a request of 0x1000 can succeed only when nothing
    // else is allocated.
    SharedMemoryAllocator alloc(bus, 0x4000, 0x1000);
    BusAddr a = alloc.Allocate(100, 64);
    BusAddr b = alloc.Allocate(0x200, 16);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(a % 64, 0u);
    // b lies past a's 100 bytes, with no overlap.
    EXPECT_GE(b, a + 100);
    bus.Write32(b, 0xffffffff);
    EXPECT_TRUE(alloc.Free(b));
    EXPECT_FALSE(alloc.Free(b)) << "double free must be refused";
    EXPECT_FALSE(alloc.Free(a + 4)) << "an address inside a block is not a block";
    BusAddr c = alloc.Allocate(0x200, 16);
    // The same size fits the hole b left, so the same address comes back; the 0xffffffff written
    // earlier is cleared.
    EXPECT_EQ(c, b);
    EXPECT_EQ(bus.Read32(c), 0u) << "blocks come zero-filled";
    EXPECT_EQ(alloc.Allocate(0x1000, 16), 0u) << "too large";
    EXPECT_EQ(alloc.Allocate(0, 16), 0u);
    EXPECT_TRUE(alloc.Free(a));
    EXPECT_TRUE(alloc.Free(c));
    EXPECT_EQ(alloc.Allocate(0x1000, 16), 0x4000u) << "freed blocks coalesce back into the whole region";
}

} // namespace
} // namespace board
