/*
 * Tests the simulated 32-bit address space for the current process, along with global memory
 * handles and the global atom table. RegisterAddressBlock gives a host buffer a DWORD address.
 * ResolveAddress checks an address and length against the live blocks and either gives host bytes
 * or names a fault. ReleaseAddressBlock and ReleaseProcessMemory retire blocks, one at a time or
 * per process. FailGlobalAlloc makes the next given number of allocations fail, whatever flags
 * they use.
 */
#include "platform/win32/memory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/win32/tests/program_fixture.h"

namespace win32 {
namespace {

using testing::ProgramTest;

class MemoryTest : public ProgramTest {};

TEST_F(MemoryTest, AddressesResolveOnlyToLiveBlocksLongEnough)
{
    std::array<BYTE, 24> record{};
    std::array<BYTE, 8> other{};
    const DWORD address = RegisterAddressBlock(record.data(), record.size());
    const DWORD next = RegisterAddressBlock(other.data(), other.size());
    // Registers other's first 4 bytes again and frees them at once, which yields a freed address
    // for the table.
    const DWORD freed = RegisterAddressBlock(other.data(), 4);
    ASSERT_TRUE(ReleaseAddressBlock(freed));
    // A second release of the same address fails.
    EXPECT_FALSE(ReleaseAddressBlock(freed));
    EXPECT_NE(address, 0u);
    // Because of the gap, address + 24 belongs to no block and resolves as Unknown rather than
    // reaching the next block.
    EXPECT_GT(next, address + 24) << "a gap after each block";

    struct Case {
        const char* name;
        DWORD address;
        size_t size;
        AddressFault fault;
        BYTE* host;
    } const cases[] = {
        {"null", 0, 4, AddressFault::Null, nullptr},
        {"exact size", address, 24, AddressFault::None, record.data()},
        {"one byte short", address, 25, AddressFault::TooShort, nullptr},
        {"inside, exact rest", address + 20, 4, AddressFault::None, record.data() + 20},
        {"inside, one byte short", address + 20, 5, AddressFault::TooShort, nullptr},
        {"just past the block", address + 24, 1, AddressFault::Unknown, nullptr},
        {"below every block", address - 1, 1, AddressFault::Unknown, nullptr},
        {"a freed block", freed, 4, AddressFault::Freed, nullptr},
        {"inside a freed block", freed + 2, 1, AddressFault::Freed, nullptr},
        {"far away", 0x7FFF0000, 1, AddressFault::Unknown, nullptr},
    };
    for (const Case& c : cases) {
        const ResolvedAddress got = ResolveAddress(c.address, c.size);
        // Faults are compared by name so a failure prints a readable value.
        EXPECT_EQ(AddressFaultName(got.fault), std::string(AddressFaultName(c.fault))) << c.name;
        // A result counts as true only when there is no fault.
        EXPECT_EQ(bool(got), c.fault == AddressFault::None) << c.name;
        if (c.host) {
            EXPECT_EQ(got.bytes.data(), c.host) << c.name;
            EXPECT_EQ(got.bytes.size(), c.size) << c.name;
        }
    }
}

TEST_F(MemoryTest, AddressesBelongToTheirProcess)
{
    std::array<BYTE, 8> block{};
    const DWORD address = RegisterAddressBlock(block.data(), block.size());
    detail::MakeProcessCurrent(5);
    // The address was registered under process 0, so process 5 does not know it.
    EXPECT_EQ(ResolveAddress(address, 1).fault, AddressFault::Unknown);
    detail::MakeProcessCurrent(0);
    EXPECT_TRUE(ResolveAddress(address, 8));
    // Ending process 0 retires its blocks.
    detail::ReleaseProcessMemory(0);
    EXPECT_EQ(ResolveAddress(address, 1).fault, AddressFault::Unknown);
}

TEST_F(MemoryTest, GlobalBlocksAreZeroedMovableAndFailOnDemand)
{
    // GHND includes zero-initialising, so all 300 bytes start at 0.
    const HGLOBAL memory = GlobalAlloc(GHND, 300);
    ASSERT_NE(memory, 0u);
    EXPECT_EQ(GlobalSize(memory), 300u);
    auto* bytes = static_cast<BYTE*>(GlobalLock(memory));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::count(bytes, bytes + 300, 0), 300);
    std::memset(bytes, 0xAB, 300);
    EXPECT_NE(GlobalLock(memory), nullptr);
    // Locked twice, so the first unlock leaves one lock and answers true. The second unlock
    // answers false.
    EXPECT_TRUE(GlobalUnlock(memory)) << "still locked once";
    EXPECT_FALSE(GlobalUnlock(memory));
    // GlobalFree answers 0 on success and gives the handle back when it fails.
    EXPECT_EQ(GlobalFree(memory), 0u);
    EXPECT_EQ(GlobalFree(memory), memory) << "freed twice";
    EXPECT_EQ(GlobalLock(memory), nullptr);

    FailGlobalAlloc(2);
    // FailGlobalAlloc(2) fails the next two calls, here one with GHND and one with GMEM_FIXED. The
    // third call succeeds.
    EXPECT_EQ(GlobalAlloc(GHND, 16), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 16), 0u);
    const HGLOBAL again = GlobalAlloc(GMEM_FIXED, 16);
    EXPECT_NE(again, 0u) << "the failure was for two calls";
    GlobalFree(again);
}

TEST_F(MemoryTest, AtomsCountAndAreRecorded)
{
    const ATOM atom = GlobalAddAtom("QLT:Message");
    // String atoms are numbered from 0xC000 up.
    ASSERT_GE(atom, 0xC000);
    // Names match regardless of letter case. Adding the same name again returns the same atom and
    // counts a second reference.
    EXPECT_EQ(GlobalAddAtom("qlt:message"), atom);
    EXPECT_EQ(GlobalFindAtom("QLT:MESSAGE"), atom);
    char name[32];
    EXPECT_EQ(GlobalGetAtomName(atom, name, sizeof name), 11u);
    EXPECT_STREQ(name, "QLT:Message");
    // Each delete answers 0. The atom survives the first delete and is gone after the second.
    EXPECT_EQ(GlobalDeleteAtom(atom), 0);
    EXPECT_EQ(GlobalFindAtom("QLT:Message"), atom);
    EXPECT_EQ(GlobalDeleteAtom(atom), 0);
    EXPECT_EQ(GlobalFindAtom("QLT:Message"), 0);
    // Each add is recorded once, under process #0, with the name exactly as it was given.
    EXPECT_EQ(RecordWith("#0 atom 0xC000 \"QLT:Message\"").size(), 1u);
    EXPECT_EQ(RecordWith("#0 atom 0xC000 \"qlt:message\"").size(), 1u);
}

} // namespace
} // namespace win32
