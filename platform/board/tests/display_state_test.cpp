// The display driver for the utilities: its thunk entry and escapes on every board profile,
// the display state kept in the root, Windows' display settings and DirectDraw's mode change.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/board/display_state.h"
#include "platform/board/profiles.h"
#include "platform/win32/ddraw_app.h"
#include "platform/win32/desktop.h"
#include "platform/win32/display.h"
#include "platform/win32/gdi.h"
#include "platform/win32/image.h"
#include "platform/win32/picture.h"
#include "platform/win32/memory.h"
#include "platform/win32/profile.h"
#include "platform/win32/registry.h"
#include "platform/win32/tests/program_fixture.h"
#include "platform/win32/tests/samples.h"
#include "platform/win32/thunk.h"

namespace {

using namespace win32;
using board::BoardProfile;

// The Enum device id that MakeRoot registers as the display device.
constexpr const char* kDevice = "PCI\\VEN_5333&DEV_5631\\BUS_00&DEV_01&FUNC_00";
// The driver node key; MakeRoot writes the driver file name here and ModeKey builds per-mode
// subkeys under it.
constexpr const char* kNode = "System\\CurrentControlSet\\Services\\Class\\Display\\QL";

// Creates the key path if it is missing, then writes a REG_SZ whose size counts the terminating
// null.
void SetString(HKEY root, const std::string& path, const char* name, const std::string& value)
{
    HKEY key{};
    ASSERT_EQ(RegCreateKey(root, path.c_str(), &key), ERROR_SUCCESS) << path;
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
    RegCloseKey(key);
}

// For example, ModeKey(8, 640, 480) gives kNode + "\MODES\8\640,480", where the Position and
// RefreshRate values are read from.
std::string ModeKey(int depth, int width, int height)
{
    return std::string(kNode) + "\\MODES\\" + std::to_string(depth) + "\\" + std::to_string(width) + "," +
           std::to_string(height);
}

// What the utilities rely on and the profile says, worked out here rather than taken from the
// stand-in.
uint32_t ProcessorCode(const BoardProfile& p)
{
    switch (p.deviceId) {
    case 1: return 1;
    case 2: return 2;
    case 6: return 6;
    case 0x3d04: return 4;
    default: return 7; // the VOVEZOZI 2 on PCI (0x3d07) and AGP (7)
    }
}
const char* ChipName(const BoardProfile& p)
{
    const char* names[] = {"RUZIZ 300SX", "RUZIZ 500TX", "RUZIZ MX", "VOVEZOZI", "VOVEZOZI 2"};
    // The name is chosen by ProcessorCode rather than by device id, so every id that falls to code
    // 7 shares the last name.
    switch (ProcessorCode(p)) {
    case 1: return names[0];
    case 2: return names[1];
    case 6: return names[2];
    case 4: return names[3];
    default: return names[4];
    }
}
// 60, 72 and 75 Hz, and the monitor's own rate.
std::vector<uint16_t> RatesOf(const BoardProfile& p)
{
    // A profile at 85 Hz gives {60, 72, 75, 85}; a profile at 75 Hz or less gives only the three
    // fixed rates, and callers count mode-table entries from this size.
    std::vector<uint16_t> rates{60, 72, 75};
    if (p.refreshRate > 75)
        rates.push_back(uint16_t(p.refreshRate));
    return rates;
}

class DisplayTest : public win32::testing::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Clearing the registry makes each test's MakeRoot start from empty keys.
        TheRegistry().Clear();
        board::RegisterDisplayStandIn();
    }
    void TearDown() override
    {
        // The final 0, where Connect passes 1, drops any thunk connection a test left open before
        // the base class tears down.
        ThunkConnect32(thunkData_, "thk_ThunkData16", "DISPLAY", "QLCTL32.DLL", 0, 0);
        ProgramTest::TearDown();
    }

    // A root whose display device is the board with the product's driver active (unless the
    // driver file is left out), at 640x480x8.
    void MakeRoot(const std::string& board, bool driverFile = true)
    {
        // The order matters: facts, SYSTEM.INI, the Enum link from device to driver node, the
        // node's driver file and the current settings must all be in place before
        // StartWindowsDisplay reads them.
        RootFacts facts;
        facts.board = board;
        facts.devices = {kDevice};
        SetRootFacts(facts);
        WritePrivateProfileString("boot", "display.drv", "pnpdrvr.drv", "SYSTEM.INI");
        SetString(HKEY_LOCAL_MACHINE, std::string("Enum\\") + kDevice, "Class", "Display");
        SetString(HKEY_LOCAL_MACHINE, std::string("Enum\\") + kDevice, "Driver", "Display\\QL");
        SetString(HKEY_LOCAL_MACHINE, kNode, "drv", "ARVN.DRV");
        SetString(HKEY_CURRENT_CONFIG, "Display\\Settings", "Resolution", "640,480");
        SetString(HKEY_CURRENT_CONFIG, "Display\\Settings", "BitsPerPixel", "8");
        // Leaving the file out makes the start fall back to the standard driver, which
        // StandardDriverAnswersOnNoChannel relies on.
        if (driverFile) {
            ASSERT_TRUE(InstallImageFile(ProductDisplayDriverImage(), "C:\\WINDOWS\\SYSTEM\\ARVN.DRV"));
        }
        StartWindowsDisplay();
    }

    // Returns false on the escape and none channels, and when the standard driver is active.
    bool Connect() { return ThunkConnect32(thunkData_, "thk_ThunkData16", "DISPLAY", "QLCTL32.DLL", 0, 1) != 0; }

    DWORD Call(DWORD function, int sub, DWORD value = 0)
    {
        // The sub-code is truncated to 16 bits before widening, so a negative sub-code is sent as
        // its low word only.
        const DWORD args[] = {function, DWORD(uint16_t(sub)), value};
        return CallThunk16(thunkData_, 0, args);
    }
    // A call with a record of the caller's; the record is registered for the call only.
    DWORD CallRecord(DWORD function, int sub, std::vector<BYTE>& record)
    {
        // The record gets an address that the 16-bit side can use, and that address is only valid
        // during this call.
        const DWORD address = RegisterAddressBlock(record.data(), record.size());
        const DWORD answer = Call(function, sub, address);
        ReleaseAddressBlock(address);
        return answer;
    }

    int Escape(int number, const std::vector<BYTE>& in, std::vector<BYTE>& out)
    {
        // Escapes go to the screen DC, so they reach whichever screen driver is active at the
        // time.
        const HDC dc = GetDC(0);
        const int answer = ExtEscape(dc, number, int(in.size()), reinterpret_cast<const char*>(in.data()),
                                     int(out.size()), reinterpret_cast<char*>(out.data()));
        ReleaseDC(0, dc);
        return answer;
    }
    // Each int becomes a little-endian 16-bit word; for example, Words({5, 774, 1}) gives 05 00 06
    // 03 01 00 followed by the payload.
    static std::vector<BYTE> Words(std::initializer_list<int> words, std::vector<BYTE> payload = {})
    {
        std::vector<BYTE> bytes;
        for (int w : words) {
            bytes.push_back(BYTE(w & 0xFF));
            bytes.push_back(BYTE(w >> 8 & 0xFF));
        }
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    }
    static int16_t Short(const std::vector<BYTE>& bytes, size_t at)
    {
        int16_t v = 0;
        // memcpy reads a possibly unaligned little-endian value at the given byte offset.
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    }
    static uint32_t Dword(const std::vector<BYTE>& bytes, size_t at)
    {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }

    board::DisplayData State()
    {
        const auto state = board::RootDisplayState();
        EXPECT_TRUE(state.has_value());
        // When no state exists, the EXPECT above has already failed and a default DisplayData lets
        // the test go on.
        return state ? state->Data() : board::DisplayData{};
    }

    // The same 24-byte block, with its first eight bytes set and the rest zero, is passed to every
    // connect, call and disconnect.
    BYTE thunkData_[24] = {'L', 'S', '0', '1', 'L', 'B', '0', '1'};
};

class EveryProfile : public DisplayTest, public ::testing::WithParamInterface<BoardProfile> {};

// Test parameter names allow only letters, digits and underscores, so for example "vovezozi2-agp"
// becomes "vovezozi2_agp".
std::string ProfileName(const ::testing::TestParamInfo<BoardProfile>& info)
{
    std::string name = info.param.key;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

// One instance runs per entry of BoardProfiles.
INSTANTIATE_TEST_SUITE_P(Display, EveryProfile,
                         ::testing::ValuesIn(board::BoardProfiles().begin(), board::BoardProfiles().end()), ProfileName);

// Every thunk request in order, each with its record, its answer and what it leaves behind.
TEST_P(EveryProfile, ThunkRequests)
{
    const BoardProfile& p = GetParam();
    MakeRoot(p.key);
    ASSERT_TRUE(Connect());
    const auto rates = RatesOf(p);

    // Sub-code 0 queries function 1000; sub-code 1 sets it, where value 0 blanks the screen and 1
    // unblanks it.
    EXPECT_EQ(Call(1000, 0), 1u) << "the view can be moved";
    EXPECT_EQ(Call(1000, 1, 0), 1u);
    EXPECT_TRUE(State().blanked);
    EXPECT_EQ(Call(1000, 1, 1), 1u);
    EXPECT_FALSE(State().blanked);

    // The 0xEE fill shows any word the driver failed to write, since every one of the ten words is
    // checked.
    std::vector<BYTE> payload(20, 0xEE);
    EXPECT_EQ(CallRecord(1007, 0, payload), 1u);
    const int16_t expected[] = {8, 640, 480, int16_t(p.refreshRate), 640, 480, 0, 0, 0, 0};
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(Short(payload, 2 * i), expected[i]) << "payload word " << i;
    // Bytes 16 to 19 hold view x and y as 16-bit words: 0x0028 is 40 and 0xFFFB is -5.
    std::memcpy(payload.data() + 16, "\x28\x00\xFB\xFF", 4); // view 40, -5
    EXPECT_EQ(CallRecord(1007, 1, payload), 1u);
    // The x value of 40 is clamped to 32 and written back into the caller's record; the y value of
    // -5 is already in range and stays.
    EXPECT_EQ(Short(payload, 16), 32) << "corrected into -32..32 and written back";
    EXPECT_EQ(Short(payload, 18), -5);
    EXPECT_EQ(State().viewX, 32);
    EXPECT_EQ(State().viewY, -5);

    std::vector<BYTE> table(2048, 0xEE);
    // Entries are 8 bytes with the width at +2 and the rate at +6, and rates cycle innermost: with
    // four rates there are 24 entries and entry 5 is the second resolution at 72 Hz.
    const DWORD count = CallRecord(1009, 0, table);
    EXPECT_EQ(count, 6 * rates.size()) << "six resolutions, each at every rate";
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(Short(table, 8 * i), 0xE8) << "8, 16, 24 and 32 bits all fit, entry " << i;
        EXPECT_EQ(Short(table, 8 * i + 6), rates[i % rates.size()]) << "entry " << i;
    }
    EXPECT_EQ(Short(table, 2), 640);
    EXPECT_EQ(Short(table, 8 * (count - 1) + 2), 1600);
    // The byte right after the last entry must still hold the fill, which proves the driver
    // stopped at the count it returned.
    EXPECT_EQ(table[8 * count], 0xEE) << "nothing past the entries";

    EXPECT_EQ(Call(1011, 0), 32u);
    EXPECT_EQ(Call(1011, 1, 48), 0u) << "only 32 and 64";
    EXPECT_EQ(Call(1011, 1, 64), 1u);
    std::vector<BYTE> colors{1, 2, 3, 4, 5, 6};
    // Setting the six colour bytes changes the stored cursor look only; the shown look stays at
    // the default until both 5000 and 5001 are set below.
    EXPECT_EQ(CallRecord(1012, 1, colors), 1u);
    board::DisplayData d = State();
    EXPECT_EQ(d.cursor.size, 64u);
    EXPECT_EQ(d.cursor.colors, (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(d.shownCursor, board::CursorLook{}) << "shown only once enabled";
    EXPECT_EQ(Call(5000, 0), 1u);
    EXPECT_EQ(Call(5001, 0), 1u);
    EXPECT_EQ(Call(5000, 1, 0), 1u);
    EXPECT_EQ(Call(5001, 1, 0), 1u);
    d = State();
    EXPECT_EQ(d.shownCursor.size, 64u);
    EXPECT_EQ(d.shownCursor.colors, d.cursor.colors);
    std::vector<BYTE> got(6, 0);
    EXPECT_EQ(CallRecord(1012, 0, got), 1u);
    EXPECT_EQ(got, colors);

    // The ramp holds three 256-byte channels, filled in descending order so that it differs from
    // the identity ramp.
    std::vector<BYTE> ramp(768);
    for (size_t i = 0; i < 768; ++i)
        ramp[i] = BYTE(255 - i % 256);
    EXPECT_EQ(CallRecord(3003, 1, ramp), 1u);
    EXPECT_EQ(State().shownRamp, board::IdentityRamp()) << "loaded, not yet applied";
    // At 8 bits per pixel, function 1013 reports 0 and refuses to apply the ramp, but the loaded
    // ramp can still be read back.
    EXPECT_EQ(Call(1013, 0), 0u) << "no ramp at 8 bits per pixel";
    EXPECT_EQ(Call(1013, 1, 0), 0u);
    std::vector<BYTE> back(768, 0);
    EXPECT_EQ(CallRecord(3003, 0, back), 1u);
    EXPECT_EQ(back, ramp);

    EXPECT_EQ(Call(1019, 0), 1u);
    EXPECT_EQ(Call(1019, 1, 2), 1u);
    // Function 1019 set with value 2 is stored in the state as power 2.
    EXPECT_EQ(State().power, 2u);
    EXPECT_EQ(Call(3000, 0), 1u);

    std::vector<BYTE> text(256, 0xEE);
    EXPECT_EQ(CallRecord(2800, 0, text), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), "C:\\WINDOWS\\SYSTEM\\ARVN.DRV");
    // Sub-codes 0 to 3 of function 4000 return a text string, the chip name, the frame buffer size
    // as a dword and 0.
    EXPECT_EQ(CallRecord(4000, 0, text), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), "Quill Driver JXT");
    EXPECT_EQ(CallRecord(4000, 1, text), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), ChipName(p));
    std::vector<BYTE> word(4, 0xEE);
    EXPECT_EQ(CallRecord(4000, 2, word), 1u);
    EXPECT_EQ(Dword(word, 0), p.frameBufferBytes);
    EXPECT_EQ(CallRecord(4000, 3, word), 1u);
    EXPECT_EQ(Dword(word, 0), 0u) << "no board record: the caller walks its table";

    EXPECT_EQ(Call(1234, 0), 0u) << "unknown function";
    EXPECT_EQ(Call(1011, 2), 0u) << "unknown sub-code";
    std::vector<BYTE> shortRecord(19);
    // Function 1007 needs 20 bytes, so a 19-byte record must fail instead of being written past
    // its end.
    EXPECT_EQ(CallRecord(1007, 0, shortRecord), 0u) << "a record too short is refused, not overrun";
}

// The escape channel's requests, and the chip information escape.
TEST_P(EveryProfile, EscapeRequests)
{
    const BoardProfile& p = GetParam();
    MakeRoot(p.key);
    ASSERT_EQ(SetDisplaySwitch("channel", "escape"), "");
    // Switching the channel to escape turns the thunk off.
    EXPECT_FALSE(Connect()) << "no thunk on the escape channel";

    std::vector<BYTE> none;
    // The bytes 0x41, 0x43 form the little-endian number 0x4341, the escape being asked about.
    const std::vector<BYTE> ask{0x41, 0x43, 0, 0};
    EXPECT_EQ(Escape(QUERYESCSUPPORT, ask, none), 1);

    std::vector<BYTE> info(96, 0xEE);
    std::vector<BYTE> in(96, 0);
    // The first dword of the input states the record size; the driver answers only when it is
    // exactly 96.
    in[0] = 96;
    EXPECT_EQ(Escape(10006, in, info), 1);
    EXPECT_EQ(Dword(info, 0), 96u);
    // Byte 36 is dword 9 of the record, which holds the processor code.
    EXPECT_EQ(Dword(info, 36), ProcessorCode(p)) << "word 9";
    in[0] = 95;
    EXPECT_EQ(Escape(10006, in, info), 0) << "a record of another size";

    std::vector<BYTE> out(256, 0xEE);
    // The first word of an escape 0x4341 request selects what is asked: codes 1, 2, 108, 109 and
    // 110 return two strings, the chip name, a non-empty string and the frame buffer size.
    EXPECT_EQ(Escape(0x4341, Words({1}), out), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(out.data()), "Quill Driver JXT");
    EXPECT_EQ(Escape(0x4341, Words({2}), out), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(out.data()), "C:\\WINDOWS\\SYSTEM\\ARVN.DRV");
    EXPECT_EQ(Escape(0x4341, Words({108}), out), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(out.data()), ChipName(p));
    EXPECT_EQ(Escape(0x4341, Words({109}), out), 1);
    EXPECT_GT(std::strlen(reinterpret_cast<const char*>(out.data())), 0u);
    std::vector<BYTE> word(4);
    EXPECT_EQ(Escape(0x4341, Words({110}), word), 1);
    EXPECT_EQ(Dword(word, 0), p.frameBufferBytes);

    std::vector<BYTE> ramp(768);
    for (size_t i = 0; i < 768; ++i)
        ramp[i] = BYTE(i / 3);
    // Request 5 carries three header words of 6 bytes, so its length of 774 is 6 plus the 768 ramp
    // bytes; sub-code 1 sets the ramp and, with length 6, sub-code 0 reads it back.
    EXPECT_EQ(Escape(0x4341, Words({5, 774, 1}, ramp), none), 1);
    std::vector<BYTE> back(1024, 0xEE);
    EXPECT_EQ(Escape(0x4341, Words({5, 6, 0}), back), 1);
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), back.begin()));
    EXPECT_EQ(Escape(0x4341, Words({102, 6, 0}), none), 0) << "no ramp at 8 bits per pixel";
    // Turning the query-1013 switch on lets request 102 apply the ramp even at 8 bits.
    ASSERT_EQ(SetDisplaySwitch("query-1013", "1"), "");
    EXPECT_EQ(Escape(0x4341, Words({102, 6, 0}), none), 1);
    EXPECT_EQ(Escape(0x4341, Words({102, 6, 1}), none), 1);
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), State().shownRamp.begin())) << "the screen shows the ramp";

    // The length of 14 is four header words (8 bytes) plus the six colour bytes.
    EXPECT_EQ(Escape(0x4341, Words({6, 14, 1, 0}, {10, 20, 30, 40, 50, 60}), none), 1);
    EXPECT_EQ(State().cursor.colors, (std::array<uint8_t, 6>{10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(Escape(0x4341, Words({103, 6, 0}), none), 1);
    EXPECT_EQ(Escape(0x4341, Words({103, 6, 1}), none), 1);
    EXPECT_EQ(State().shownCursor.colors, (std::array<uint8_t, 6>{10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(Escape(0x4341, Words({100, 6, 0}), none), 1);

    // The view is stored per mode as "Position" followed by the rate, and request 105 sub-code 1
    // reads it again into the state.
    SetString(HKEY_LOCAL_MACHINE, ModeKey(8, 640, 480), ("Position" + std::to_string(p.refreshRate)).c_str(), "-7,12");
    EXPECT_EQ(Escape(0x4341, Words({105, 6, 1}), none), 1);
    EXPECT_EQ(State().viewX, -7);
    EXPECT_EQ(State().viewY, 12);

    // The header states 774 bytes but only 6 are sent, so the driver refuses the request.
    EXPECT_EQ(Escape(0x4341, Words({5, 774, 1}), none), 0) << "a long request shorter than it says";
    EXPECT_EQ(Escape(0x4341, Words({7, 6, 0}), none), 0) << "an unknown request";
    EXPECT_EQ(Escape(0x4341, Words({3}), none), 1);
    // Request 3 leaves exactly one record that asks for a restart.
    EXPECT_EQ(RecordWith("restart of Windows requested").size(), 1u);
}

TEST_F(DisplayTest, ChannelSwitchDecidesWhatAnswers)
{
    MakeRoot("ruzizmx");
    std::vector<BYTE> none;
    const std::vector<BYTE> ask{0x41, 0x43, 0, 0};
    EXPECT_TRUE(Connect());
    // On the thunk channel, the escape is not reported as supported.
    EXPECT_EQ(Escape(QUERYESCSUPPORT, ask, none), 0) << "thunk channel: no escape 0x4341";
    // Disconnect first so the channel switch below applies to a fresh Connect.
    ThunkConnect32(thunkData_, "thk_ThunkData16", "DISPLAY", "QLCTL32.DLL", 0, 0);
    ASSERT_EQ(SetDisplaySwitch("channel", "none"), "");
    EXPECT_FALSE(Connect());
    EXPECT_EQ(Escape(QUERYESCSUPPORT, ask, none), 0);
}

TEST_F(DisplayTest, StandardDriverAnswersOnNoChannel)
{
    MakeRoot("ruzizmx", false);
    EXPECT_EQ(ActiveScreenDriver(), ScreenDriver::Standard) << "the driver file is missing";
    EXPECT_FALSE(Connect());
    std::vector<BYTE> none, info(96);
    for (const uint32_t number : {0x4341u, 10006u}) {
        std::vector<BYTE> ask(4);
        std::memcpy(ask.data(), &number, 4);
        EXPECT_EQ(Escape(QUERYESCSUPPORT, ask, none), 0) << number;
    }
    std::vector<BYTE> in(96, 0);
    in[0] = 96;
    EXPECT_EQ(Escape(10006, in, info), 0);
    const HDC dc = GetDC(0);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 640);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 480);
    // The standard driver runs at 640x480 with 4 bits per pixel, whatever the stored settings say.
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 4);
    ReleaseDC(0, dc);

    // The driver file comes: the next start picks the product's driver.
    ASSERT_TRUE(InstallImageFile(ProductDisplayDriverImage(), "C:\\WINDOWS\\SYSTEM\\ARVN.DRV"));
    // Installing the file changes nothing until StartWindowsDisplay runs.
    EXPECT_EQ(ActiveScreenDriver(), ScreenDriver::Standard) << "only at a start";
    StartWindowsDisplay();
    EXPECT_EQ(ActiveScreenDriver(), ScreenDriver::Product);
    // Pointing display.drv in SYSTEM.INI elsewhere makes the next start pick the standard driver
    // again.
    WritePrivateProfileString("boot", "display.drv", "vga.drv", "SYSTEM.INI");
    StartWindowsDisplay();
    EXPECT_EQ(ActiveScreenDriver(), ScreenDriver::Standard);
}

TEST_F(DisplayTest, OnlyTheOverCountSwitchReportsMoreThanTheRoom)
{
    MakeRoot("ruziz300sx");
    ASSERT_TRUE(Connect());
    std::vector<BYTE> table(2048, 0xEE);
    const struct {
        const char* name;
        const char* value;
        DWORD count;
    } cases[] = {
        {"modes", "512x384,320x240", 8 * 3},
        {"interlaced", "43", 8 * 4},
        {"query-1019", "0", 8 * 4},
        {"id", "Quillon XYZ", 8 * 4},
        {"over-count", "1", 300},
    };
    // The switches add up across the cases and are not reset: the two extra resolutions make eight
    // resolutions at three rates, the interlaced rate adds a fourth rate, and only over-count
    // reports more entries than were written.
    for (const auto& c : cases) {
        ASSERT_EQ(SetDisplaySwitch(c.name, c.value), "") << c.name;
        EXPECT_EQ(CallRecord(1009, 0, table), c.count) << c.name;
    }
    // Byte 6 is entry 0's rate, so the interlaced rate leads each resolution's rates.
    EXPECT_EQ(Short(table, 6), 43) << "the interlaced rate comes first";
    EXPECT_EQ(table[8 * 32], 0xEE) << "the 32 entries written, nothing more";
    // A refused switch returns a non-empty message, and an unknown switch's message mentions the
    // channel.
    EXPECT_NE(SetDisplaySwitch("interlaced", "60"), "") << "interlaced is 55 Hz or less";
    const std::string refused = SetDisplaySwitch("colour", "1");
    EXPECT_NE(refused.find("channel"), std::string::npos) << refused;
}

TEST_F(DisplayTest, StateSurvivesProgramsAndAStartResetsTheVolatilePart)
{
    MakeRoot("vovezozi2-agp");
    ASSERT_TRUE(Connect());
    std::vector<BYTE> colors{9, 9, 9, 1, 1, 1};
    std::vector<BYTE> ramp(768, 7);
    ASSERT_EQ(SetDisplaySwitch("query-1013", "1"), "");
    EXPECT_EQ(CallRecord(1012, 1, colors), 1u);
    EXPECT_EQ(Call(5000, 1, 0), 1u);
    EXPECT_EQ(CallRecord(3003, 1, ramp), 1u);
    EXPECT_EQ(Call(1013, 1, 0), 1u);
    EXPECT_EQ(Call(1019, 1, 3), 1u);
    DEVMODE mode{};
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    mode.dmPelsWidth = 800;
    mode.dmPelsHeight = 600;
    // Only width and height are set, so the depth stays at 8 and the rate comes out as 85 here.
    EXPECT_EQ(ChangeDisplaySettings(&mode, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);

    // Another process sees the same display.
    ThunkConnect32(thunkData_, "thk_ThunkData16", "DISPLAY", "QLCTL32.DLL", 0, 0);
    EndProcess();
    ASSERT_TRUE(Connect());
    std::vector<BYTE> got(6);
    EXPECT_EQ(CallRecord(1012, 0, got), 1u);
    EXPECT_EQ(got, colors);
    board::DisplayData d = State();
    EXPECT_EQ(d.shownRamp[0], 7);
    EXPECT_EQ(d.power, 3u);
    EXPECT_EQ(d.mode, (ScreenMode{800, 600, 8, 85}));

    SetString(HKEY_LOCAL_MACHINE, ModeKey(8, 800, 600), "Position85", "3,-4");
    // A start resets the ramp, cursor and power to their defaults and reads the view again from
    // the mode's Position85 key, while the mode and the switches survive.
    StartWindowsDisplay();
    d = State();
    EXPECT_EQ(d.mode, (ScreenMode{800, 600, 8, 85})) << "the mode stays";
    EXPECT_EQ(d.shownRamp, board::IdentityRamp());
    EXPECT_EQ(d.ramp, board::IdentityRamp());
    EXPECT_EQ(d.shownCursor, board::CursorLook{}) << "32, black outline, white body";
    EXPECT_EQ(d.cursor, board::CursorLook{});
    EXPECT_EQ(d.power, 0u);
    EXPECT_EQ(d.viewX, 3) << "re-read for the mode";
    EXPECT_EQ(d.viewY, -4);
    EXPECT_EQ(board::RootDisplayState()->Switches().query1013, 1) << "switches stay";
}

TEST_F(DisplayTest, ModeRules)
{
    MakeRoot("ruzizmx");
    ASSERT_EQ(Start("TESTPROG.EXE window:First messages"), 0u);
    ASSERT_EQ(Start("TESTPROG.EXE window:Second messages"), 0u);
    Settle();

    // Windows' mode list: every depth at every resolution, 8 bits first.
    std::vector<ScreenMode> listed;
    DEVMODE mode{};
    for (DWORD n = 0; EnumDisplaySettings(nullptr, n, &mode); ++n)
        listed.push_back({mode.dmPelsWidth, mode.dmPelsHeight, mode.dmBitsPerPel, 0});
    // Six resolutions at four depths make 24 entries.
    ASSERT_EQ(listed.size(), 24u);
    EXPECT_EQ(listed[0], (ScreenMode{640, 480, 8, 0}));
    EXPECT_EQ(listed[23], (ScreenMode{1600, 1200, 32, 0}));

    // Same depth: at once, with the mode's stored rate, and every window hears of it.
    SetString(HKEY_LOCAL_MACHINE, ModeKey(8, 1024, 768), "RefreshRate", "72");
    mode = {};
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    mode.dmBitsPerPel = 8;
    mode.dmPelsWidth = 1024;
    mode.dmPelsHeight = 768;
    EXPECT_EQ(ChangeDisplaySettings(&mode, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
    Settle();
    const HDC dc = GetDC(0);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1024);
    EXPECT_EQ(GetDeviceCaps(dc, VREFRESH), 72);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    // Each window gets WM_DISPLAYCHANGE carrying the new depth of 8.
    EXPECT_EQ(RecordWith("First got WM_DISPLAYCHANGE 8").size(), 1u);
    EXPECT_EQ(RecordWith("Second got WM_DISPLAYCHANGE 8").size(), 1u);

    // The rate alone takes up what the key holds now; "-1" is the monitor's own.
    SetString(HKEY_LOCAL_MACHINE, ModeKey(8, 1024, 768), "RefreshRate", "-1");
    mode.dmFields = DM_DISPLAYFREQUENCY;
    // DM_DISPLAYFREQUENCY alone keeps the mode and reads the key's current rate again; "-1" gives
    // the monitor's own 85 on this profile.
    EXPECT_EQ(ChangeDisplaySettings(&mode, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetDeviceCaps(dc, VREFRESH), 85);
    SetString(HKEY_LOCAL_MACHINE, ModeKey(8, 1024, 768), "RefreshRate", "60");
    EXPECT_EQ(ChangeDisplaySettings(&mode, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetDeviceCaps(dc, VREFRESH), 60);
    Settle();
    // One message for the resolution change and one for each of the two rate changes make 3.
    EXPECT_EQ(RecordWith("First got WM_DISPLAYCHANGE").size(), 3u);

    // A depth change asks for a restart and comes with the next start.
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    mode.dmBitsPerPel = 16;
    // A depth change is stored but not applied, so BITSPIXEL stays at 8 until the next start.
    EXPECT_EQ(ChangeDisplaySettings(&mode, CDS_UPDATEREGISTRY), DISP_CHANGE_RESTART);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 8);
    mode.dmPelsWidth = 1000;
    // Width 1000 is not offered, and the refused request does not replace the stored 16-bit mode
    // at 1024x768, which the next start shows.
    EXPECT_EQ(ChangeDisplaySettings(&mode, CDS_UPDATEREGISTRY), DISP_CHANGE_BADMODE);
    StartWindowsDisplay();
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 16);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1024);
    ReleaseDC(0, dc);

    char wallpaper[] = "C:\\WINDOWS\\SETUP.BMP";
    EXPECT_EQ(SystemParametersInfo(SPI_SETDESKWALLPAPER, 0, wallpaper, SPIF_UPDATEINIFILE), 1);
    EXPECT_EQ(RecordWith("wallpaper \"C:\\WINDOWS\\SETUP.BMP\"").size(), 1u);
}

TEST_F(DisplayTest, DirectDrawStepsFailOnDemandAndLeaveTheMode)
{
    MakeRoot("ruziz500tx");
    ASSERT_EQ(Start("TESTPROG.EXE window:Tool messages"), 0u);
    Settle();
    const HWND tool = FindWindow("Tool", nullptr);
    ASSERT_NE(tool, 0u);

    // Create, ask for the second interface, go exclusive, set the mode: each step may fail.
    auto switchDepth = [&](DWORD depth) {
        IDirectDraw* first = nullptr;
        if (DirectDrawCreate(nullptr, &first, nullptr) != win32::DD_OK)
            return std::string("create");
        IDirectDraw2* dd = nullptr;
        const HRESULT asked = first->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&dd));
        // Releasing the first interface right after the query leaves dd as the only reference.
        first->Release();
        if (asked != win32::DD_OK)
            return std::string("query");
        std::string failed;
        if (dd->SetCooperativeLevel(tool, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN) != win32::DD_OK)
            failed = "cooperative";
        else if (dd->SetDisplayMode(640, 480, depth, 0, 0) != win32::DD_OK)
            failed = "mode";
        // Normal cooperation is restored even when a step failed, so the window does not stay
        // exclusive.
        dd->SetCooperativeLevel(tool, DDSCL_NORMAL);
        dd->Release();
        return failed;
    };
    for (const char* step : {"create", "query", "cooperative", "mode"}) {
        // Each ddraw-fail value makes exactly that step fail, and the mode must stay at 8 bits.
        ASSERT_EQ(SetDisplaySwitch("ddraw-fail", step), "");
        EXPECT_EQ(switchDepth(16), step);
        EXPECT_EQ(CurrentScreenMode().bitsPerPixel, 8u) << step;
        EXPECT_EQ(LiveDirectDrawObjects(), 0u);
    }
    ASSERT_EQ(SetDisplaySwitch("ddraw-fail", "none"), "");
    // A 12-bit depth is not offered, so only the last step fails.
    EXPECT_EQ(switchDepth(12), "mode") << "a depth the driver lacks";
    EXPECT_EQ(switchDepth(32), "");
    // Unlike ChangeDisplaySettings, a DirectDraw depth change takes effect at once, here at 75 Hz.
    EXPECT_EQ(CurrentScreenMode(), (ScreenMode{640, 480, 32, 75})) << "the depth changed at once";
    Settle();
    EXPECT_EQ(RecordWith("Tool got WM_DISPLAYCHANGE 32").size(), 1u);
    EXPECT_EQ(LiveDirectDrawObjects(), 0u);
}

// Host windows that note the palette changes they are told of.
std::vector<std::pair<HWND, WPARAM>> paletteSeen;
// Records which window was told of a palette change and the handle sent in wParam.
LRESULT PaletteProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PALETTECHANGED)
        paletteSeen.emplace_back(window, wParam);
    return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(DisplayTest, APaletteRealisedAtEightBitsTakesFreeSystemEntriesAndTellsTheOthers)
{
    MakeRoot("ruzizmx");
    WNDCLASS wc{};
    wc.lpfnWndProc = &PaletteProc;
    wc.lpszClassName = "PaletteHost";
    ASSERT_NE(RegisterClass(&wc), 0);
    const HWND painter = CreateWindow("PaletteHost", "", WS_POPUP | WS_VISIBLE, 0, 0, 32, 32, 0, 0, 0, nullptr);
    const HWND other = CreateWindow("PaletteHost", "", WS_POPUP | WS_VISIBLE, 40, 0, 32, 32, 0, 0, 0, nullptr);
    SetForegroundWindow(painter);
    paletteSeen.clear();

    const HDC dc = GetDC(painter);
    // The 8-bit screen has a 256-entry palette with 20 reserved static entries.
    EXPECT_EQ(GetDeviceCaps(dc, SIZEPALETTE), 256);
    EXPECT_EQ(GetDeviceCaps(dc, NUMRESERVED), 20);
    EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE);
    // Without a palette a colour takes the nearest static entry: dark yellow, 72, 28 and 50 away.
    EXPECT_EQ(SetPixel(dc, 1, 1, RGB(200, 100, 50)), RGB(128, 128, 0));

    struct Entry {
        win32::PALETTEENTRY color;
        int systemIndex; // worked out: static entries shared, new colours from entry 10 on
    };
    // Black and white share static entries 0 and 255; new colours take entries from 10 on; the
    // repeated colour reuses 10; the PC_NOCOLLAPSE red takes a fresh entry, 12; and grey shares
    // static entry 248.
    const Entry entries[] = {
        {{0, 0, 0, 0}, 0},          {{255, 255, 255, 0}, 255}, {{10, 20, 30, 0}, 10},
        {{200, 100, 50, 0}, 11},    {{10, 20, 30, 0}, 10},     {{255, 0, 0, PC_NOCOLLAPSE}, 12},
        {{128, 128, 128, 0}, 248},
    };
    std::vector<BYTE> block(sizeof(LOGPALETTE) + std::size(entries) * sizeof(win32::PALETTEENTRY));
    auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = WORD(std::size(entries));
    for (size_t i = 0; i < std::size(entries); ++i)
        logical->palPalEntry[i] = entries[i].color;
    const HPALETTE palette = CreatePalette(logical);
    ASSERT_TRUE(palette);
    EXPECT_NE(SelectPalette(dc, palette, 0), 0u);
    // RealizePalette returns the number of logical entries mapped, here 7.
    EXPECT_EQ(RealizePalette(dc), std::size(entries));

    std::vector<win32::PALETTEENTRY> system(256);
    ASSERT_EQ(GetSystemPaletteEntries(dc, 0, 256, system.data()), 256u);
    for (size_t i = 0; i < std::size(entries); ++i) {
        const win32::PALETTEENTRY& want = entries[i].color;
        const win32::PALETTEENTRY& got = system[size_t(entries[i].systemIndex)];
        EXPECT_EQ(std::tie(got.peRed, got.peGreen, got.peBlue), std::tie(want.peRed, want.peGreen, want.peBlue))
            << "entry " << i << " at system entry " << entries[i].systemIndex;
        // Drawn through the palette, each colour lands on its entry exactly.
        const COLORREF color = RGB(want.peRed, want.peGreen, want.peBlue);
        EXPECT_EQ(SetPixel(dc, int(i), 5, color), color) << "entry " << i;
        // PALETTEINDEX(i) picks logical entry i, which must give the same colour as the RGB value.
        EXPECT_EQ(SetPixel(dc, int(i), 6, PALETTEINDEX(WORD(i))), color) << "entry " << i;
    }
    const auto picture = WindowPicture(painter);
    // The window's picture shows entry 3's colour exactly, not the static dark yellow used before
    // the palette.
    EXPECT_EQ(picture.At(3, 5)[0], 200);
    EXPECT_EQ(picture.At(3, 5)[1], 100);
    EXPECT_EQ(picture.At(3, 5)[2], 50);

    const std::vector<std::pair<HWND, WPARAM>> told = paletteSeen;
    // The other window hears of the change, with the painter's handle as wParam.
    EXPECT_NE(std::find(told.begin(), told.end(), std::pair<HWND, WPARAM>{other, painter}), told.end());
    paletteSeen.clear();
    // A second realisation maps to the entries already taken, so no window is told anything.
    EXPECT_EQ(RealizePalette(dc), std::size(entries));
    EXPECT_TRUE(paletteSeen.empty()) << "nothing changed the second time";

    // A selected palette cannot be deleted; once the stock palette replaces it the delete
    // succeeds, and a second delete fails.
    EXPECT_FALSE(DeleteObject(palette)) << "still selected";
    SelectPalette(dc, HPALETTE(GetStockObject(DEFAULT_PALETTE)), 0);
    EXPECT_TRUE(DeleteObject(palette));
    EXPECT_FALSE(DeleteObject(palette));
    // The default palette has nothing to map, so RealizePalette returns 0.
    EXPECT_EQ(RealizePalette(dc), 0u) << "the default palette";
    ReleaseDC(painter, dc);
}

TEST_F(DisplayTest, TheMonitorShowsTheFrameThroughTheRampMovedByTheViewWithTheBoardsCursor)
{
    MakeRoot("ruzizmx");
    // The depth is raised to 16 and the display started again, because a depth change only applies
    // at a start.
    SetString(HKEY_CURRENT_CONFIG, "Display\\Settings", "BitsPerPixel", "16");
    StartWindowsDisplay();
    ASSERT_TRUE(Connect());
    WNDCLASS wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = "Frame";
    ASSERT_NE(RegisterClass(&wc), 0);
    const HWND window = CreateWindow("Frame", "", WS_POPUP | WS_VISIBLE, 100, 100, 64, 64, 0, 0, 0, nullptr);
    const HDC dc = GetDC(window);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            SetPixel(dc, x, y, RGB(x * 4, y * 4, (x + y) * 2));
    ReleaseDC(window, dc);

    // The reference ramp: red inverted, green halved, blue doubled and capped.
    std::vector<BYTE> ramp(768);
    for (int i = 0; i < 256; ++i) {
        ramp[size_t(i)] = BYTE(255 - i);
        ramp[size_t(256 + i)] = BYTE(i / 2);
        ramp[size_t(512 + i)] = BYTE(std::min(255, i * 2));
    }
    ASSERT_EQ(CallRecord(3003, 1, ramp), 1u);
    ASSERT_EQ(Call(1013, 1, 0), 1u);
    std::vector<BYTE> payload(20, 0);
    ASSERT_EQ(CallRecord(1007, 0, payload), 1u);
    // The view moves the shown image by 5 and -3, and it moves the cursor as well.
    std::memcpy(payload.data() + 16, "\x05\x00\xFD\xFF", 4); // view 5, -3
    ASSERT_EQ(CallRecord(1007, 1, payload), 1u);
    ASSERT_EQ(Call(1011, 1, 64), 1u);
    std::vector<BYTE> colors{10, 20, 30, 200, 150, 100};
    ASSERT_EQ(CallRecord(1012, 1, colors), 1u);
    ASSERT_EQ(Call(5000, 1, 0), 1u);
    ASSERT_EQ(Call(5001, 1, 0), 1u);
    // With the view applied, the arrow's tip lands at (125, 127).
    MovePointer(120, 130);

    const picture::RgbImage drawn = ScreenPicture(PictureMode::AsDrawn);
    const picture::RgbImage shown = ScreenPicture(PictureMode::AsMonitorShows);
    win32::testing::LeaveSample("monitor-drawn", drawn);
    win32::testing::LeaveSample("monitor-shown", shown);
    ASSERT_EQ(shown.width, drawn.width);
    ASSERT_EQ(shown.height, drawn.height);
    // The board's arrow at 64 pixels: the 32-pixel arrow's rows doubled; its tip and a body
    // pixel, worked out from the arrow's first rows ("X", "XX", "X.X").
    const int tipX = 120 + 5, tipY = 130 - 3;
    // Each pixel of the 32-pixel arrow becomes a 2x2 block: the margin column of rows 0 to 2
    // covers 2 by 6 pixels from the tip, and row 2's body pixel covers 2 by 2 pixels, four rows
    // down and two across.
    const auto cursorAt = [&](int x, int y) -> const BYTE* {
        if (x >= tipX && x < tipX + 2 && y >= tipY && y < tipY + 6)
            return colors.data(); // margin: the first column of the first rows
        if (x >= tipX + 2 && x < tipX + 4 && y >= tipY + 4 && y < tipY + 6)
            return colors.data() + 3; // body: column 1 of row 2
        return nullptr;
    };
    int cursorPixels = 0;
    for (int y = 0; y < int(shown.height); ++y)
        for (int x = 0; x < int(shown.width); ++x) {
            // Pixels that the view moves off the drawn frame must show black.
            BYTE want[3] = {0, 0, 0};
            // A shown pixel takes drawn pixel (x - 5, y + 3) through the ramp: drawn (133, 117),
            // which is (132, 69, 99), shows at (138, 114) as 255 - 132 = 123, 69 / 2 = 34 and 2 *
            // 99 = 198.
            const int fromX = x - 5, fromY = y + 3;
            if (const BYTE* c = cursorAt(x, y)) {
                std::memcpy(want, c, 3);
                ++cursorPixels;
            } else if (x >= tipX && x < tipX + 64 && y >= tipY && y < tipY + 64) {
                continue; // the rest of the arrow
            } else if (fromX >= 0 && fromY >= 0 && fromX < int(drawn.width) && fromY < int(drawn.height)) {
                const uint8_t* from = drawn.At(uint32_t(fromX), uint32_t(fromY));
                for (int ch = 0; ch < 3; ++ch)
                    want[ch] = ramp[size_t(256 * ch + from[ch])];
            }
            const uint8_t* got = shown.At(uint32_t(x), uint32_t(y));
            ASSERT_EQ(std::vector<int>(got, got + 3), std::vector<int>(want, want + 3)) << "at " << x << "," << y;
        }
    // 12 margin pixels plus 4 body pixels.
    EXPECT_EQ(cursorPixels, 12 + 4);
    // The drawn frame holds the window's pixels at 16 bits (5-6-5).
    const uint8_t* p = drawn.At(100 + 33, 100 + 17);
    // At 5-6-5, each channel is cut and refilled from its top bits: 132 stays 132, 68 becomes 68 |
    // 1 = 69, and 100 becomes 96 | 3 = 99.
    EXPECT_EQ(std::vector<int>(p, p + 3), (std::vector<int>{(132 >> 3) << 3 | (132 >> 5), (68 >> 2) << 2 | (68 >> 6),
                                                           (100 >> 3) << 3 | (100 >> 5)}));

    // Blanked, nothing shows.
    ASSERT_EQ(Call(1000, 1, 0), 1u);
    const picture::RgbImage blank = ScreenPicture(PictureMode::AsMonitorShows);
    // While the screen is blanked, every byte of the shown picture is zero.
    EXPECT_EQ(std::count(blank.rgb.begin(), blank.rgb.end(), 0), std::ptrdiff_t(blank.rgb.size()));
    DestroyWindow(window);
}

} // namespace
