/*
 * Tests how the driver reads its options from registry text under a board's DirectX key. The tests
 * cover the decimal parse, the table of rules that turns parsed numbers into settings, start-up
 * loading into the global and per-board words, and writing a number back as text. Each fixture
 * test starts from a board whose key SetUp initialises, so every query and option write lands
 * under that key.
 */
#include <cstring>
#include <gtest/gtest.h>

#include "ddraw/src/ddreg.h"
#include "ddraw/tests/driver_fixture.h"

namespace {

class Options : public ::testing::Test {
protected:
    // Runs before every test, so the options key exists before any value is written or queried.
    void SetUp() override { vRuzizInitializeRegistryKey(&m.Data()); }
    DriverMachine m{"vovezozi"};
};

TEST_F(Options, NumbersAreParsedFromText)
{
    struct Case {
        const char* text;
        uint32_t read, value;
    };
    // Leading whitespace and a sign are accepted, parsing stops at the first non-digit, and "-1"
    // wraps to 0xFFFFFFFF. Text of ten or more characters does not fit the 10-byte buffer with its
    // terminator, so it reads nothing.
    const Case cases[] = {
        {"7", 1, 7},
        {" 7", 1, 7},
        {"\t\r\n 42", 1, 42},
        {"+5", 1, 5},
        {"-1", 1, 0xFFFFFFFF},
        {"1a", 1, 1},
        {"a", 1, 0},
        {"", 1, 0},
        {"-", 1, 0},
        {"-0", 1, 0},
        {"123456789", 1, 123456789}, // 10 bytes with the terminator: fits
        {"1234567890", 0, 0},       // 11 bytes: too long for the buffer
        {"12345678901", 0, 0},
    };
    for (const Case& c : cases) {
        DriverMachine::SetOption("Direct3DHAL.Test", c.text);
        // The sentinel shows that the value is overwritten with 0 even when the read fails or
        // nothing parses.
        uint32_t value = 0xdead;
        EXPECT_EQ(bRuzizQueryRegistryValueUlong("Direct3DHAL.Test", &value), c.read) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
    uint32_t value = 0xdead;
    EXPECT_EQ(bRuzizQueryRegistryValueUlong("Direct3DHAL.Missing", &value), 0u);
    EXPECT_EQ(value, 0u);
}

TEST_F(Options, BinaryValuesAreNotNumbers)
{
    const uint32_t one = 1;
    // The value is stored as a DWORD rather than text. The query still reports it found, but
    // yields 0, so only text is ever parsed as a number.
    DriverMachine::SetValue("Direct3DHAL.NoFlip", win32::REG_DWORD, &one, 4);
    uint32_t value = 0xdead;
    EXPECT_EQ(bRuzizQueryRegistryValueUlong("Direct3DHAL.NoFlip", &value), 1u);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(ReadOption(OptNoFlip), 0u) << "a DWORD 1 leaves a rule-1 option off";
}

TEST_F(Options, RulesTurnNumbersIntoSettings)
{
    struct Case {
        OptionId id;
        const char* text; // nullptr: missing
        uint32_t expected;
    };
    // NoFlip counts only exactly 1 as set, and ForceAGPTextures counts any nonzero number.
    // PatchMode keeps 0 to 2 and drops anything else to 0. SubBuffers clamps into 2..32, and 0 or
    // missing gives 8. OpenGLSubBuffers defaults to 2.
    const Case cases[] = {
        {OptNoFlip, "1", 1},
        {OptNoFlip, "2", 0},
        {OptNoFlip, "-1", 0},
        {OptNoFlip, nullptr, 0},
        {OptForceAGPTextures, "-1", 1},
        {OptForceAGPTextures, "0", 0},
        {OptForceAGPTextures, "x", 0},
        {OptPatchMode, "2", 2},
        {OptPatchMode, "3", 0},
        {OptPatchMode, nullptr, 0},
        {OptSubBuffers, "1", 2},
        {OptSubBuffers, "100", 32},
        {OptSubBuffers, "0", 8},
        {OptSubBuffers, "5", 5},
        {OptSubBuffers, nullptr, 8},
        {OptOpenGLSubBuffers, nullptr, 2},
        {OptOpenGLSubBuffers, "40", 32},
        {OptDMAControl, "77", 77},
    };
    for (const Case& c : cases) {
        // Deleting the value first keeps an earlier case's text from standing in for a "missing"
        // case.
        win32::HKEY key{};
        win32::RegOpenKeyEx(win32::HKEY_LOCAL_MACHINE, "SOFTWARE\\3Rozed\\DirectX", 0, win32::KEY_ALL_ACCESS, &key);
        win32::RegDeleteValue(key, kOptions[c.id].name);
        win32::RegCloseKey(key);
        if (c.text)
            DriverMachine::SetOption(kOptions[c.id].name, c.text);
        EXPECT_EQ(ReadOption(c.id), c.expected) << kOptions[c.id].name << " = " << (c.text ? c.text : "(missing)");
    }
}

TEST_F(Options, TableRowsMatchTheirIds)
{
    // ReadOption indexes kOptions by id, so row i must carry id i.
    for (uint32_t i = 0; i < kOptionCount; ++i)
        EXPECT_EQ(kOptions[i].id, i) << kOptions[i].name;
}

TEST_F(Options, StartUpLoadsTheOptionWords)
{
    DriverMachine::SetOption("Direct3DHAL.NoFlip", "1");
    DriverMachine::SetOption("Direct3DHAL.PatchMode", "1");
    DriverMachine::SetOption("Direct3DHAL.ZPatch", "1");
    // At start-up "9" becomes 1 under the nonzero rule, and NoVBlankWait, never set, stays 0.
    DriverMachine::SetOption("Direct3DHAL.ForceAGPTextures", "9");
    DriverMachine::SetOption("Direct3DHAL.RectAlloc", "1");
    ASSERT_NE(m.Init(), 0u);
    EXPECT_EQ(DXGlobals.NoFlip, 1u);
    EXPECT_EQ(DXGlobals.PatchMode, 1u);
    EXPECT_EQ(DXGlobals.ZPatch, 1u);
    EXPECT_EQ(DXGlobals.ForceAGPTextures, 1u);
    EXPECT_EQ(DXGlobals.NoVBlankWait, 0u);
    // RectAlloc lands in the board's data, not in DXGlobals.
    EXPECT_EQ(m.Data().RectAlloc, 1u);
}

TEST_F(Options, WritesStoreDecimalText)
{
    EXPECT_EQ(bRuzizSetRegistryValueString("Direct3DHAL.Written", 1), 1u);
    EXPECT_EQ(DriverMachine::Option("Direct3DHAL.Written"), "1");
    // 4000000000 is above the signed 32-bit range, so it checks that the number is written as
    // unsigned.
    EXPECT_EQ(bRuzizSetRegistryValueString("Direct3DHAL.Written", 4000000000u), 1u);
    EXPECT_EQ(DriverMachine::Option("Direct3DHAL.Written"), "4000000000");
}

TEST(OptionKey, FollowsTheMiniportsRegistryName)
{
    DriverMachine m("ruziz500tx");
    // The name is changed before Init, so the key path is built from it. The value's length of 2
    // includes the terminator.
    std::strcpy(m.Info().RegistryName, "OtherBoard");
    win32::HKEY key{};
    win32::RegCreateKey(win32::HKEY_LOCAL_MACHINE, "SOFTWARE\\OtherBoard\\DirectX", &key);
    const char text[] = "1";
    win32::RegSetValueEx(key, "Direct3DHAL.NoFlip", 0, win32::REG_SZ, reinterpret_cast<const win32::BYTE*>(text), 2);
    win32::RegCloseKey(key);
    ASSERT_NE(m.Init(), 0u);
    EXPECT_EQ(DXGlobals.NoFlip, 1u);
}

} // namespace
