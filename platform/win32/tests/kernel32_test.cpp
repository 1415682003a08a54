// KERNEL32 as a driver walks it: the image's headers and export directory, the routines behind
// ordinals 93, 97 and 98, and the Win16 lock they hand out, take and release.
#include "platform/win32/kernel32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win32/dci.h"
#include "platform/win32/module.h"
#include "platform/win32/win16lock.h"

namespace win32 {
namespace {

class Kernel32 : public ::testing::Test {
protected:
    void SetUp() override { InstallKernel32(image); }
    void TearDown() override { RemoveKernel32(); }
    uint32_t U32(uint32_t at) const
    {
        uint32_t v = 0;
        // memcpy reads a little-endian field at any offset without needing aligned access.
        std::memcpy(&v, image.data() + at, 4);
        return v;
    }
    uint16_t U16(uint32_t at) const
    {
        uint16_t v = 0;
        std::memcpy(&v, image.data() + at, 2);
        return v;
    }
    // The routine at ordinal `n`, by walking the image as a driver does.
    FARPROC Walk(uint32_t ordinal) const
    {
        // Offset 0x3c of the DOS header holds where the PE header starts. Its optional header's
        // export-directory address is at 0x78 from that start, and the address table is at 0x1c
        // within the directory.
        const uint32_t pe = U16(0x3c);
        const uint32_t exports = U32(pe + 0x78);
        const uint32_t functions = U32(exports + 0x1c);
        // Ordinals start at 1, so ordinal n is found at entry n−1. After RemoveKernel32 the result
        // is nullptr.
        return ResolveEntryToken(kKernel32Base + U32(functions + 4 * (ordinal - 1)));
    }

    // The image is filled with 0xcc so that InstallKernel32 has to write every field the tests
    // read.
    std::vector<uint8_t> image = std::vector<uint8_t>(kKernel32ImageBytes, 0xcc);
};

TEST_F(Kernel32, TheImageCarriesItsHeadersAndAnExportDirectory)
{
    EXPECT_EQ(U16(0), 0x5a4d);
    const uint32_t pe = U16(0x3c);
    EXPECT_EQ(U32(pe), 0x4550u);
    const uint32_t exports = U32(pe + 0x78);
    EXPECT_EQ(exports, kK32ExportDirectory);
    EXPECT_EQ(U32(exports + 0x10), 1u) << "ordinal base";
    EXPECT_EQ(U32(exports + 0x14), kK32FunctionCount);
    EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + U32(exports + 0x0c)), "KERNEL32.dll");
    for (uint32_t ordinal = 1; ordinal <= kK32FunctionCount; ++ordinal) {
        // Only ordinals 93, 97 and 98 have a nonzero entry in the address table.
        const bool exported = ordinal == 93 || ordinal == 97 || ordinal == 98;
        EXPECT_EQ(U32(kK32FunctionTable + 4 * (ordinal - 1)) != 0, exported) << ordinal;
    }
}

TEST_F(Kernel32, TheModuleIsInEveryProcessAtItsImagesAddress)
{
    EXPECT_EQ(GetModuleHandle("KERNEL32"), kKernel32Base);
    EXPECT_EQ(GetModuleHandle("kernel32.dll"), kKernel32Base);
    for (uint16_t ordinal : {kOrdinalGetWin16Lock, kOrdinalEnterSysLevel, kOrdinalLeaveSysLevel})
        EXPECT_EQ(GetProcAddress(kKernel32Base, MAKEINTRESOURCE(ordinal)), Walk(ordinal)) << ordinal;
    // Ordinal 94 has no routine, so looking it up gives nullptr.
    EXPECT_EQ(GetProcAddress(kKernel32Base, MAKEINTRESOURCE(94)), nullptr);
    RemoveKernel32();
    EXPECT_EQ(GetModuleHandle("KERNEL32"), 0u);
    EXPECT_EQ(Walk(93), nullptr);
}

TEST_F(Kernel32, TheOrdinalsHandOutTakeAndReleaseTheWin16Lock)
{
    uint32_t lock = 0;
    // Ordinal 93 writes into `lock` the address of the lock inside the image.
    reinterpret_cast<GetWin16LockRoutine>(Walk(93))(&lock);
    EXPECT_EQ(lock, kKernel32Base + kK32Win16Lock);
    const auto enter = reinterpret_cast<SysLevelRoutine>(Walk(97));
    const auto leave = reinterpret_cast<SysLevelRoutine>(Walk(98));
    enter(lock);
    enter(lock);
    EXPECT_EQ(Win16LockDepth(), 2u);
    // An address that is not the lock is ignored and does not change the depth.
    enter(lock + 4); // names no lock
    EXPECT_EQ(Win16LockDepth(), 2u);
    leave(lock);
    leave(lock);
    leave(lock); // nothing left to release
    EXPECT_EQ(Win16LockDepth(), 0u);
    // The ignored enter is not counted, so the number of takes is 2.
    EXPECT_EQ(Win16LockTakes(), 2u);

    // With the lock hidden, ordinal 93 hands out 0 in place of the lock's address.
    SetWin16LockHidden(true);
    reinterpret_cast<GetWin16LockRoutine>(Walk(93))(&lock);
    EXPECT_EQ(lock, 0u);
}

TEST(Dci, AccessIsCountedAndCanBeRefused)
{
    ResetDci();
    EXPECT_EQ(DCIBeginAccess(0x1000, 1, 2, 30, 40), DCI_OK);
    EXPECT_EQ(DciAccessDepth(), 1u);
    const DciAccess a = LastDciAccess();
    EXPECT_EQ(a.surface, 0x1000u);
    EXPECT_EQ(a.width, 30);
    EXPECT_EQ(a.height, 40);
    DCIEndAccess(0x1000);
    EXPECT_EQ(DciAccessDepth(), 0u);
    // A zero width fails, and the depth stays 0.
    EXPECT_LT(DCIBeginAccess(0x1000, 0, 0, 0, 40), 0) << "an empty rectangle";
    SetDciRefusal(true);
    EXPECT_LT(DCIBeginAccess(0x1000, 0, 0, 30, 40), 0);
    EXPECT_EQ(DciAccessDepth(), 0u);
    // Resetting here keeps the refusal from carrying into later tests.
    ResetDci();
}

} // namespace
} // namespace win32
