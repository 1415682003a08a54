// The information page in Display Properties: its texts as the board and the registry give
// them, its refresh after a resolution change, and its pictures at 8 and 32 bits per pixel.
#include "dispprops/info_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dispprops/tests/props_fixture.h"
#include "platform/picture/png.h"
#include "platform/win32/gdi.h"
#include "platform/win32/picture.h"

namespace {

using namespace win32;
using props_testing::PropsTest;

void SetString(HKEY root, const std::string& path, const char* name, const std::string& value)
{
    HKEY key{};
    // An ASSERT inside a void helper returns only from the helper, so the calling test keeps
    // running after a failure here.
    ASSERT_EQ(RegCreateKey(root, path.c_str(), &key), ERROR_SUCCESS) << path;
    // The size counts the terminating NUL with the string.
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
    RegCloseKey(key);
}

// The Config Manager's entry that names the monitor device, by its hardware key.
std::string MonitorDeviceEntry()
{
    HKEY devices{};
    // An empty result means either that the enumeration key could not be opened or that no device
    // matched.
    if (RegOpenKey(HKEY_DYN_DATA, "Config Manager\\Enum", &devices) != ERROR_SUCCESS)
        return "";
    char name[64];
    std::string found;
    // Stops at the first matching device, or when RegEnumKey fails after the last subkey.
    for (DWORD i = 0; found.empty() && RegEnumKey(devices, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
        HKEY device{};
        RegOpenKey(devices, name, &device);
        char hardware[128] = "";
        // Reading at most 127 bytes into a zeroed buffer keeps it terminated; a failed read leaves
        // it empty, which never matches.
        DWORD size = sizeof hardware - 1;
        RegQueryValueEx(device, "HardWareKey", nullptr, nullptr, reinterpret_cast<BYTE*>(hardware), &size);
        RegCloseKey(device);
        // The prefix test is case-sensitive and anchored at position 0.
        if (std::string(hardware).rfind("MONITOR", 0) == 0)
            found = name;
    }
    RegCloseKey(devices);
    return found;
}

TEST_F(PropsTest, InformationPageShowsTheBoardTheMonitorAndTheMode)
{
    struct Case {
        const char* name;
        const char* channel;
        const char* memory;
        const char* memoryText;
    };
    // Memory is given in bytes: 8388608 is 8 × 1048576. 7864320 is 7.5 MB and shows as 7, so the
    // page truncates.
    const Case cases[] = {
        {"8 MB on the thunk channel", "thunk", "8388608", "8 MB RAM"},
        {"7.5 MB rounds down", "thunk", "7864320", "7 MB RAM"},
        {"the escape channel shows one resolution twice", "escape", "8388608", "8 MB RAM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh root, so one case's switches cannot carry over to the
        // next.
        NewRoot();
        SetMode(800, 600, 16);
        Switch("channel", c.channel);
        Switch("memory", c.memory);
        const HWND sheet = OpenDisplayProperties();
        ASSERT_NE(sheet, 0u);
        const HWND page = ShowInfoPage(sheet);
        ASSERT_NE(page, 0u);
        EXPECT_EQ(ItemText(page, IDC_INFO_CARD), "Quill Driver JXT");
        EXPECT_EQ(ItemText(page, IDC_INFO_CHIP), "RUZIZ MX");
        EXPECT_EQ(ItemText(page, IDC_INFO_MEMORY), c.memoryText);
        EXPECT_EQ(ItemText(page, IDC_INFO_DISPLAY), "800,600");
        EXPECT_EQ(ItemText(page, IDC_INFO_DESKTOP), "800,600");
        EXPECT_EQ(ItemText(page, IDC_INFO_COLORS), "High Color (RGB565)");
        EXPECT_NE(ItemText(page, IDC_INFO_DRIVER), "");
        // With no BIOS text, the value is both empty and hidden.
        EXPECT_EQ(ItemText(page, IDC_INFO_BIOS), "");
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_INFO_BIOS)));
        EXPECT_TRUE(CloseSheet());
    }
}

TEST_F(PropsTest, MonitorTypeComesFromTheConfigManagerElseTheDefaultMonitor)
{
    const std::string longName = "Quill Monitor 1700 with a name longer than shown";
    struct Case {
        const char* name;
        bool configManagerMonitor; // the monitor device stays listed
        bool defaultMonitor;       // HKLM\Enum\Monitor\Default_Monitor is there
        std::string shown;
    };
    // The description is 48 characters long; the page shows only its first 25.
    const Case cases[] = {
        {"the Config Manager's monitor, cut to 25", true, true, longName.substr(0, 25)},
        {"no monitor listed: the default monitor", false, true, "Default Panel"},
        {"neither: the text stays", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewRoot();
        const std::string entry = MonitorDeviceEntry();
        ASSERT_NE(entry, "");
        // The monitor description, the Config Manager's pointer to it and the default monitor are
        // all written first; each case then deletes what it leaves out.
        SetString(HKEY_LOCAL_MACHINE, "Enum\\Monitor\\Quill\\0001", "DeviceDesc", longName);
        SetString(HKEY_DYN_DATA, "Config Manager\\Enum\\" + entry, "HardWareKey", "Monitor\\Quill\\0001");
        SetString(HKEY_LOCAL_MACHINE, "Enum\\Monitor\\Default_Monitor\\0001", "DeviceDesc", "Default Panel");
        if (!c.configManagerMonitor) {
            ASSERT_EQ(RegDeleteKey(HKEY_DYN_DATA, ("Config Manager\\Enum\\" + entry).c_str()), ERROR_SUCCESS);
        }
        if (!c.defaultMonitor) {
            ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Enum\\Monitor\\Default_Monitor"), ERROR_SUCCESS);
        }
        const HWND sheet = OpenDisplayProperties();
        ASSERT_NE(sheet, 0u);
        const HWND page = ShowInfoPage(sheet);
        ASSERT_NE(page, 0u);
        EXPECT_EQ(ItemText(page, IDC_INFO_MONITOR), c.shown);
        EXPECT_TRUE(CloseSheet());
    }
}

// Counts the display trace lines that contain "1007"; the tests compare only how this count
// changes.
size_t ModeRequests()
{
    const std::vector<std::string> trace = DisplayTrace();
    return size_t(std::count_if(trace.begin(), trace.end(),
                                [](const std::string& line) { return line.find("1007") != std::string::npos; }));
}

TEST_F(PropsTest, AResolutionChangeRefreshesThePageAtTheNextPaintOnce)
{
    NewRoot();
    SetMode(640, 480, 16);
    const HWND sheet = OpenDisplayProperties();
    ASSERT_NE(sheet, 0u);
    const HWND page = ShowInfoPage(sheet);
    ASSERT_NE(page, 0u);
    EXPECT_EQ(ItemText(page, IDC_INFO_DISPLAY), "640,480");
    SetMode(800, 600, 16);
    InvalidateRect(page, nullptr, 1);
    Settle();
    EXPECT_EQ(ItemText(page, IDC_INFO_DISPLAY), "800,600");
    EXPECT_EQ(ItemText(page, IDC_INFO_DESKTOP), "800,600");
    const size_t requests = ModeRequests();
    // Requiring at least one match keeps the later equality from passing when the pattern never
    // shows up at all.
    ASSERT_GT(requests, 0u);
    InvalidateRect(page, nullptr, 1);
    Settle();
    // A second paint with the mode unchanged must add no matching trace line.
    EXPECT_EQ(ModeRequests(), requests) << "a paint at an unchanged width reads nothing";
    EXPECT_TRUE(CloseSheet());
}

// The pictures' colours at points of the page, worked out from how the pictures are drawn:
// the board's chip and card, the monitor's screen and case, the software's disk and title bar.
struct Sample {
    // x and y are offsets inside the control, in picture pixels from its top-left.
    int control;
    int x, y;
    COLORREF color;
};
// Each colour is traced through the painters. Board (25, 20) is inside the chip, so index 3 gives
// (48, 48, 48). Monitor (7, 1) is case only, index 2. Software (50, 20) is the disk's label, index
// 4.
constexpr Sample kSamples[] = {
    {IDC_INFO_BOARD_PICTURE, 25, 20, RGB(48, 48, 48)},     {IDC_INFO_BOARD_PICTURE, 8, 10, RGB(0, 128, 0)},
    {IDC_INFO_MONITOR_PICTURE, 30, 10, RGB(0, 64, 160)},   {IDC_INFO_MONITOR_PICTURE, 7, 1, RGB(224, 216, 184)},
    {IDC_INFO_SOFTWARE_PICTURE, 50, 30, RGB(200, 0, 0)},   {IDC_INFO_SOFTWARE_PICTURE, 10, 4, RGB(0, 0, 128)},
    {IDC_INFO_SOFTWARE_PICTURE, 50, 20, RGB(200, 160, 0)}, {IDC_INFO_BOARD_PICTURE, 13, 37, RGB(200, 160, 0)},
};

TEST_F(PropsTest, PicturesKeepTheirColoursAtEightAndThirtyTwoBits)
{
    for (const int bits : {8, 32}) {
        SCOPED_TRACE(bits);
        NewRoot();
        // At 8 bits the colours pass through a palette display, yet the samples must still match
        // exactly.
        SetMode(640, 480, bits);
        const HWND sheet = OpenDisplayProperties();
        ASSERT_NE(sheet, 0u);
        const HWND page = ShowInfoPage(sheet);
        ASSERT_NE(page, 0u);
        Settle();
        const picture::RgbImage shot = WindowPicture(page);
        ASSERT_GT(shot.width, 0u);
        // The shot is written as a PNG into the fixture's directory, one file per depth.
        picture::WritePng((dir_ / ("information-" + std::to_string(bits) + ".png")).string(), shot);
        RECT pageRect{};
        GetWindowRect(page, &pageRect);
        for (const Sample& s : kSamples) {
            RECT r{};
            GetWindowRect(GetDlgItem(page, s.control), &r);
            // The control's window rectangle minus the page's gives the control's position inside
            // the page's shot; the sample offset is added to that.
            const uint8_t* got = shot.At(uint32_t(r.left - pageRect.left + s.x), uint32_t(r.top - pageRect.top + s.y));
            EXPECT_EQ(RGB(got[0], got[1], got[2]), s.color) << s.control << " at " << s.x << "," << s.y;
        }
        EXPECT_TRUE(CloseSheet());
    }
}

} // namespace
