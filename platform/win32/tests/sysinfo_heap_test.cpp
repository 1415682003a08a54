/*
 * Tests the simulated machine description and the simulated heap. SetSimulatedMachine feeds both
 * GetSystemInfo and Cpuid, and SysInfoTest resets the machine after each test so later tests see
 * the default. HeapTest covers handle creation, zero-filled blocks, per-heap live counts, refused
 * frees, a one-shot forced creation failure, fixed maximum sizes and destruction. Its TearDown
 * clears the failure switch in case a test leaves it set.
 */
#include "platform/win32/heap.h"
#include "platform/win32/sysinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace win32;

// One row of the machine table: the machine to set, then the processor type, processor count and
// leaf-1 family, model and stepping expected back.
struct MachineCase {
    const char* name;
    SimulatedMachine machine;
    DWORD type;
    DWORD processors;
    uint32_t family;
    uint32_t model;
    uint32_t stepping;
};

class SysInfoTest : public ::testing::Test {
protected:
    void TearDown() override { ResetSimulatedMachine(); }
};

TEST_F(SysInfoTest, ReportsTheSimulatedMachine)
{
    // Each machine is written as type, processor count and leaf-1 EAX signature. For 0x0652 the
    // nibbles give family 6, model 5, stepping 2.
    const MachineCase cases[] = {
        {"family 6, one cpu", {586, 1, 0x0633}, 586, 1, 6, 3, 3},
        {"family 6, two cpus", {586, 2, 0x0652}, 586, 2, 6, 5, 2},
        {"family 5", {586, 1, 0x0543}, 586, 1, 5, 4, 3},
        {"486", {486, 1, 0x0480}, 486, 1, 4, 8, 0},
    };
    for (const MachineCase& c : cases) {
        SetSimulatedMachine(c.machine);
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        EXPECT_EQ(info.dwProcessorType, c.type) << c.name;
        EXPECT_EQ(info.dwNumberOfProcessors, c.processors) << c.name;
        // The registers start as all ones, so any register left unwritten fails the check.
        uint32_t regs[4] = {~0u, ~0u, ~0u, ~0u};
        Cpuid(1, regs);
        // Leaf 1 EAX holds the stepping in bits 0-3, the model in bits 4-7 and the family in bits
        // 8-11, so 0x0633 decodes as family 6, model 3, stepping 3.
        EXPECT_EQ((regs[0] >> 8) & 0xF, c.family) << c.name;
        EXPECT_EQ((regs[0] >> 4) & 0xF, c.model) << c.name;
        EXPECT_EQ(regs[0] & 0xF, c.stepping) << c.name;
    }
}

TEST_F(SysInfoTest, DefaultIsOneFamily6PentiumClassCpu)
{
    // An unusual machine is set first, so the check tests the reset and not the starting state.
    SetSimulatedMachine({486, 4, 0x0480});
    ResetSimulatedMachine();
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwProcessorType, PROCESSOR_INTEL_PENTIUM);
    EXPECT_EQ(info.dwNumberOfProcessors, 1u);
    uint32_t regs[4] = {};
    Cpuid(1, regs);
    EXPECT_EQ(regs[0], 0x0633u);
}

TEST_F(SysInfoTest, LeafZeroGivesHighestLeafAndVendorAndLaterLeavesAreZero)
{
    uint32_t regs[4] = {};
    Cpuid(0, regs);
    // The highest supported leaf is 1, so leaf 2 below lies past the end.
    EXPECT_EQ(regs[0], 1u);
    char vendor[13] = {};
    // regs holds EAX, EBX, ECX, EDX, and the vendor string is read in the standard EBX, EDX, ECX
    // order.
    std::memcpy(vendor, &regs[1], 4);
    std::memcpy(vendor + 4, &regs[3], 4);
    std::memcpy(vendor + 8, &regs[2], 4);
    EXPECT_STREQ(vendor, "SimulatedCPU");

    // Every register of a leaf past the highest one reads as zero instead of keeping its old
    // value.
    uint32_t beyond[4] = {~0u, ~0u, ~0u, ~0u};
    Cpuid(2, beyond);
    for (uint32_t reg : beyond)
        EXPECT_EQ(reg, 0u);
}

class HeapTest : public ::testing::Test {
protected:
    void TearDown() override { SetHeapCreateFailure(false); }
};

TEST_F(HeapTest, HandlesAreNonZeroAndDistinct)
{
    HANDLE a = HeapCreate(HEAP_SHARED, 0x1000, 0);
    HANDLE b = HeapCreate(HEAP_SHARED, 0x1000, 0);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_TRUE(HeapDestroy(a));
    EXPECT_TRUE(HeapDestroy(b));
}

TEST_F(HeapTest, ZeroMemoryFlagClearsTheBlock)
{
    HANDLE heap = HeapCreate(HEAP_SHARED, 0, 0);
    ASSERT_NE(heap, 0u);
    // Dirty a block first so a reused one would show stale bytes.
    auto* dirty = static_cast<unsigned char*>(HeapAlloc(heap, 0, 256));
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xAB, 256);
    ASSERT_TRUE(HeapFree(heap, 0, dirty));

    auto* block = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 256));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(block[i], 0) << "byte " << i;
    EXPECT_TRUE(HeapDestroy(heap));
}

TEST_F(HeapTest, CountsLiveBlocksAndRejectsForeignFrees)
{
    HANDLE heap = HeapCreate(HEAP_SHARED, 0, 0);
    HANDLE other = HeapCreate(HEAP_SHARED, 0, 0);
    void* first = HeapAlloc(heap, 0, 16);
    // A zero-byte request still gets its own distinct block and counts as live.
    void* second = HeapAlloc(heap, 0, 0);
    void* foreign = HeapAlloc(other, 0, 16);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(foreign, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(HeapLiveAllocations(heap), 2u);
    EXPECT_EQ(HeapLiveAllocations(other), 1u);

    int onStack = 0;
    // Five frees are refused: a block from another heap, a stack address, null, a pointer inside a
    // block, and heap handle 0. None of them changes the count.
    EXPECT_FALSE(HeapFree(heap, 0, foreign));
    EXPECT_FALSE(HeapFree(heap, 0, &onStack));
    EXPECT_FALSE(HeapFree(heap, 0, nullptr));
    EXPECT_FALSE(HeapFree(heap, 0, static_cast<char*>(first) + 1));
    EXPECT_FALSE(HeapFree(0, 0, first));
    EXPECT_EQ(HeapLiveAllocations(heap), 2u);

    EXPECT_TRUE(HeapFree(heap, 0, first));
    // A second free of the same block is refused.
    EXPECT_FALSE(HeapFree(heap, 0, first));
    EXPECT_EQ(HeapLiveAllocations(heap), 1u);
    EXPECT_TRUE(HeapFree(heap, 0, second));
    EXPECT_EQ(HeapLiveAllocations(heap), 0u);

    EXPECT_TRUE(HeapDestroy(heap));
    EXPECT_TRUE(HeapDestroy(other));
}

TEST_F(HeapTest, ForcedFailureHitsOnlyTheNextCreate)
{
    SetHeapCreateFailure(true);
    // Only the create right after the switch fails, and the next one succeeds without clearing the
    // switch by hand.
    EXPECT_EQ(HeapCreate(HEAP_SHARED, 0, 0), 0u);
    HANDLE heap = HeapCreate(HEAP_SHARED, 0, 0);
    EXPECT_NE(heap, 0u);
    EXPECT_TRUE(HeapDestroy(heap));
}

TEST_F(HeapTest, FixedSizeHeapRefusesToGrowPastItsMaximum)
{
    // An initial size above a nonzero maximum is refused.
    EXPECT_EQ(HeapCreate(HEAP_SHARED, 128, 64), 0u);

    HANDLE heap = HeapCreate(HEAP_SHARED, 64, 64);
    ASSERT_NE(heap, 0u);
    void* big = HeapAlloc(heap, 0, 48);
    ASSERT_NE(big, nullptr);
    // 48 + 32 is 80, past the 64 maximum, while 48 + 16 fills 64 exactly and is accepted. So the
    // limit counts only the bytes asked for.
    EXPECT_EQ(HeapAlloc(heap, 0, 32), nullptr);
    void* rest = HeapAlloc(heap, 0, 16);
    EXPECT_NE(rest, nullptr);
    EXPECT_TRUE(HeapFree(heap, 0, big));
    // Freeing the 48-byte block leaves 16 bytes in use, so 32 now fits.
    EXPECT_NE(HeapAlloc(heap, 0, 32), nullptr);
    EXPECT_TRUE(HeapDestroy(heap));

    // A maximum of 0 makes the heap growable, so one megabyte fits despite the 64-byte start.
    HANDLE growable = HeapCreate(HEAP_SHARED, 64, 0);
    EXPECT_NE(HeapAlloc(growable, 0, 1u << 20), nullptr);
    EXPECT_TRUE(HeapDestroy(growable));
}

TEST_F(HeapTest, DestroyReleasesBlocksAndRetiresTheHandle)
{
    HANDLE heap = HeapCreate(HEAP_SHARED, 0, 0);
    void* block = HeapAlloc(heap, 0, 32);
    ASSERT_NE(block, nullptr);
    // Destroying a heap that still has a live block succeeds and drops its count to 0. The retired
    // handle then refuses allocation, freeing and a second destroy.
    EXPECT_TRUE(HeapDestroy(heap));
    EXPECT_EQ(HeapLiveAllocations(heap), 0u);
    EXPECT_EQ(HeapAlloc(heap, 0, 8), nullptr);
    EXPECT_FALSE(HeapFree(heap, 0, block));
    EXPECT_FALSE(HeapDestroy(heap));
}

} // namespace
