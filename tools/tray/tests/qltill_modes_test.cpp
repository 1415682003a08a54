// The tray tool's mode table and mode menu from a board list, Windows' modes and the screen's
// mode, and the refresh list's entries and texts. Expected texts are written out by hand.
#include "tools/tray/qltill_modes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/menu.h"

namespace {

using namespace win32;

struct Mode {
    int width, height, bits;
};

// Windows' mode list as FakeEnum serves it; each test assigns it before building a table.
std::vector<Mode> gWindowsModes;

// Follows TillEnumModes: number n fills only the size and depth from entry n, and false past the
// end stops TillBuildModeTable's loop.
BOOL FakeEnum(DWORD number, DEVMODE* mode)
{
    if (number >= gWindowsModes.size())
        return 0;
    const Mode& m = gWindowsModes[number];
    mode->dmPelsWidth = DWORD(m.width);
    mode->dmPelsHeight = DWORD(m.height);
    mode->dmBitsPerPel = DWORD(m.bits);
    return 1;
}

// Each position as "ID", "[x]ID" when checked, or "---".
std::string DescribeItems(HMENU menu)
{
    std::string out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        // Separators were appended with id 0; an item that opens a submenu gives UINT(-1).
        const UINT id = GetMenuItemID(menu, i);
        std::string item;
        if (id == 0) {
            item = "---";
        } else if (id == UINT(-1)) {
            item = "popup";
        } else {
            // CheckMenuItem returns the previous state, so checking and then putting that state
            // back reads the mark without changing it.
            const DWORD was = CheckMenuItem(menu, id, MF_BYCOMMAND | MF_CHECKED);
            CheckMenuItem(menu, id, MF_BYCOMMAND | was);
            item = (was == MF_CHECKED ? "[x]" : "") + std::to_string(id);
        }
        out += (out.empty() ? "" : " ") + item;
    }
    return out;
}

// All at 8 bits and 240 high, widths 320, 336 and on by 16, so entry 47 is 320 + 16 * 47 = 1072
// wide.
std::vector<Mode> ManyModes(int count)
{
    std::vector<Mode> modes;
    for (int i = 0; i < count; ++i)
        modes.push_back({320 + 16 * i, 240, 8});
    return modes;
}
// Each mode at 60 Hz, so the board offers every one of them.
std::vector<QlModeEntry> BoardOf(const std::vector<Mode>& modes)
{
    std::vector<QlModeEntry> board;
    for (const Mode& m : modes)
        board.push_back({int16_t(m.bits), int16_t(m.width), int16_t(m.height), 60});
    return board;
}

struct TableCase {
    const char* name;
    std::vector<QlModeEntry> board;
    std::vector<Mode> windows;
    Mode screen;
    std::vector<std::string> texts; // "text#number"
    int current;
    std::string menu;
};

TEST(TillModeTable, FromBoardListWindowsModesAndScreen)
{
    const std::vector<Mode> many = ManyModes(60);
    // In the first case the board lists 640x480x8 at two rates, but the table follows Windows'
    // list and holds it once. In the second, Windows' 800x600x16 is skipped, so 1024x768 keeps
    // number 3 while taking index 2 and id 1326. In the third the raw depths 16 and 15 differ, so
    // a separator stands between two entries of the same name.
    const TableCase cases[] = {
        {"every Windows mode on the board, depths apart",
         {{8, 640, 480, 60}, {8, 640, 480, 75}, {8, 800, 600, 60}, {16, 640, 480, 60}},
         {{640, 480, 8}, {800, 600, 8}, {640, 480, 16}},
         {640, 480, 8},
         {" 640x 480 256 Color#0", " 800x 600 256 Color#1", " 640x 480 High Color (16 bit)#2"},
         0,
         "[x]1324 1325 --- 1326"},
        {"a Windows mode the board lacks is not offered",
         {{8, 640, 480, 60}, {16, 640, 480, 60}, {16, 1024, 768, 60}, {24, 800, 600, 60}},
         {{640, 480, 8}, {640, 480, 16}, {800, 600, 16}, {1024, 768, 16}},
         {1024, 768, 16},
         {" 640x 480 256 Color#0", " 640x 480 High Color (16 bit)#1", "1024x 768 High Color (16 bit)#3"},
         2,
         "1324 --- 1325 [x]1326"},
        {"15 and 16 bits match either way",
         {{15, 800, 600, 60}, {16, 1024, 768, 60}},
         {{800, 600, 16}, {1024, 768, 15}},
         {1024, 768, 16},
         {" 800x 600 High Color (16 bit)#0", "1024x 768 High Color (16 bit)#1"},
         1,
         "1324 --- [x]1325"},
        {"the other depths' names; a screen mode not in the table checks nothing",
         {{4, 640, 480, 60}, {24, 640, 480, 60}, {32, 1600, 1200, 60}},
         {{640, 480, 4}, {640, 480, 24}, {1600, 1200, 32}},
         {800, 600, 8},
         {" 640x 480  16 color#0", " 640x 480 True Color (24 bit)#1", "1600x1200 True Color (32 bit)#2"},
         -1,
         "1324 --- 1325 --- 1326"},
        {"an empty board list offers nothing", {}, {{640, 480, 8}}, {640, 480, 8}, {}, -1, ""},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        gWindowsModes = c.windows;
        TillModeTable table{};
        TillBuildModeTable(c.board.data(), int(c.board.size()), &FakeEnum, TILL_ENGLISH, &table);
        // The build leaves current at -1; it is set here from the screen's mode.
        table.current = TillFindMode(table, c.screen.width, c.screen.height, c.screen.bits);
        std::vector<std::string> texts;
        for (int i = 0; i < table.count; ++i)
            texts.push_back(std::string(table.modes[i].text) + "#" + std::to_string(table.modes[i].number));
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(table.current, c.current);
        // Without rates the menu holds only mode items and depth separators.
        const HMENU menu = TillBuildModeMenu(table, nullptr, TILL_ENGLISH);
        EXPECT_EQ(DescribeItems(menu), c.menu);
        DestroyMenu(menu);
    }
}

TEST(TillModeTable, MoreThan48WindowsModesStopAt48)
{
    gWindowsModes = ManyModes(60);
    const std::vector<QlModeEntry> board = BoardOf(gWindowsModes);
    TillModeTable table{};
    TillBuildModeTable(board.data(), int(board.size()), &FakeEnum, TILL_ENGLISH, &table);
    ASSERT_EQ(table.count, TILL_MAX_MODES);
    // The last kept entry still carries Windows' own number, 47, and width 1072 from ManyModes.
    EXPECT_EQ(table.modes[47].number, 47u);
    EXPECT_STREQ(table.modes[47].text, "1072x 240 256 Color");
}

TEST(TillModeTable, RefreshPopupAfterTheModes)
{
    gWindowsModes = {{640, 480, 8}, {800, 600, 8}};
    const std::vector<QlModeEntry> board = BoardOf(gWindowsModes);
    TillModeTable table{};
    TillBuildModeTable(board.data(), int(board.size()), &FakeEnum, TILL_ENGLISH, &table);
    // Set by hand: no screen mode is looked up here.
    table.current = 1;
    QlRefreshList rates{};
    const QlModeInfo mode{24, 8, 800, 600, 72, 800, 600, 0, 0, 0, 0};
    const QlModeEntry entries[] = {{8, 800, 600, 60}, {8, 800, 600, 72}};
    // Rates 60 and 72 of 800x600x8, with 72 stored, so the second rate is the selected one.
    QlFillRefreshList(mode, entries, 2, 72, &rates);
    const HMENU menu = TillBuildModeMenu(table, &rates, TILL_ENGLISH);
    // The popup is the fourth position, after a separator. Inside it, the monitor's entry, id
    // 1227, follows its own separator.
    EXPECT_EQ(DescribeItems(menu), "1324 [x]1325 --- popup");
    EXPECT_EQ(DescribeItems(GetSubMenu(menu, 3)), "1225 [x]1226 --- 1227");
    DestroyMenu(menu);
}

struct RefreshCase {
    const char* name;
    std::vector<QlModeEntry> entries;
    QlModeInfo mode;
    int stored;
    QlRefreshFormats formats;
    std::vector<std::string> texts; // "[x]" marks the selected entry
};

TEST(RefreshList, EntriesAndTextsAsTheMonitorPageBuildsThem)
{
    // The tray's format pads the rate to three digits and adds Hz, while the page's shows the bare
    // number. Each has a second form for interlaced rates.
    const QlRefreshFormats tray{"%3d Hz", "%3d Hz (IL)"}, page{"%d", "%d  (IL)"};
    const QlModeInfo at60{24, 8, 640, 480, 60, 640, 480, 0, 0, 0, 0};
    const QlModeInfo at75{24, 16, 640, 480, 75, 640, 480, 0, 0, 0, 0};
    const QlModeInfo at43{24, 8, 640, 480, 43, 640, 480, 0, 0, 0, 0};
    // Only entries of the mode's size and depth are listed, so 800x600 and the 16-bit 640x480 drop
    // out of the first case. 15 and 16 count as one depth, and an interlaced 43 is shown as 86. A
    // stored rate missing from the list selects nothing.
    const RefreshCase cases[] = {
        {"an interlaced rate shown doubled, the others as they are",
         {{8, 640, 480, 43}, {8, 640, 480, 60}, {8, 640, 480, 72}, {8, 800, 600, 85}, {16, 640, 480, 90}},
         at60, 60, page, {"86  (IL)", "[x]60", "72", "Monitor Info"}},
        {"a rate repeated in a row given once",
         {{8, 640, 480, 60}, {8, 640, 480, 60}, {8, 640, 480, 72}},
         at60, 60, tray, {"[x] 60 Hz", " 72 Hz", "Monitor Info"}},
        {"the monitor's own rate stored: the closing entry names the current rate",
         {{15, 640, 480, 60}, {16, 640, 480, 75}},
         at75, -1, tray, {" 60 Hz", " 75 Hz", "[x]Monitor Info (75 Hz)"}},
        {"an interlaced current rate in the closing entry",
         {{8, 640, 480, 43}},
         at43, -1, tray, {" 86 Hz (IL)", "[x]Monitor Info (86 Hz (IL))"}},
        {"no entry of the mode: only the closing entry", {{8, 800, 600, 60}}, at60, 60, tray, {"Monitor Info"}},
    };
    for (const RefreshCase& c : cases) {
        SCOPED_TRACE(c.name);
        QlRefreshList list{};
        QlFillRefreshList(c.mode, c.entries.data(), int(c.entries.size()), c.stored, &list);
        std::vector<std::string> texts;
        for (int i = 0; i < list.count; ++i) {
            char text[64];
            QlRefreshText(list, i, c.formats, text, sizeof text);
            texts.push_back((i == list.selected ? "[x]" : "") + std::string(text));
        }
        EXPECT_EQ(texts, c.texts);
        // After filling, the starting entry is the selected one.
        EXPECT_EQ(list.starting, list.selected);
    }
}

} // namespace
