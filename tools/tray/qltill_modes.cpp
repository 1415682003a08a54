/*
 * Builds the tray tool's list of display modes and the menus that show it. TillBuildModeTable
 * walks Windows' modes through the given enumerator and keeps those the board list also has. For
 * each one it stores the size, the depth, Windows' number and the finished menu text, and the
 * caller then sets current, for example from TillFindMode. TillBuildModeMenu gives entry i the
 * item id TILL_FIRST_MODE_ID + i and can add a refresh-rate submenu. TillCheckCurrentMode moves
 * the check mark after current changes.
 */
#include "tools/tray/qltill_modes.h"

#include <cstdio>
#include <string>

#include "platform/win32/ansi.h"

using namespace win32;

namespace {

struct DepthName {
    int bitsPerPixel;
    const char* name[2]; // Japanese, English (UTF-8)
};
// Looked up by exact depth; 15 and 16 share one name, so the menu text cannot tell them apart.
constexpr DepthName kDepthNames[] = {
    {4, {" 16 色", " 16 color"}},
    {8, {"256 色", "256 Color"}},
    {15, {"High Color (16 ﾋﾞｯﾄ)", "High Color (16 bit)"}},
    {16, {"High Color (16 ﾋﾞｯﾄ)", "High Color (16 bit)"}},
    {24, {"True Color (24 ﾋﾞｯﾄ)", "True Color (24 bit)"}},
    {32, {"True Color (32 ﾋﾞｯﾄ)", "True Color (32 bit)"}},
};

constexpr const char* kRatePopup[2] = {"ﾘﾌﾚｯｼｭ ﾚｰﾄ", "Refresh rate"};
constexpr QlRefreshFormats kTrayRates = {"%3d Hz", "%3d Hz (IL)"};

// Menu text is ANSI; when the conversion gives nothing, the UTF-8 bytes are used unchanged.
std::string Ansi(const char* utf8) { return Utf8ToAnsi(utf8).value_or(utf8); }

const char* DepthNameOf(int bitsPerPixel, int language)
{
    for (const DepthName& d : kDepthNames)
        if (d.bitsPerPixel == bitsPerPixel)
            return d.name[language == TILL_JAPANESE ? 0 : 1];
    // An unlisted depth names nothing, so its text ends in the space after the size.
    return "";
}

bool BoardOffers(const QlModeEntry* board, int count, const DEVMODE& mode)
{
    // The board entry's rate is not compared: one entry of the size and depth at any rate is
    // enough.
    for (int i = 0; i < count; ++i)
        if (DWORD(board[i].width) == mode.dmPelsWidth && DWORD(board[i].height) == mode.dmPelsHeight &&
            QlSameDepth(board[i].bitsPerPixel, int(mode.dmBitsPerPel)))
            return true;
    return false;
}

} // namespace

void TillModeText(int width, int height, int bitsPerPixel, int language, char* text)
{
    // For example, 640, 480, 8 in English gives " 640x 480 256 Color"; snprintf cuts longer text
    // at 32 characters.
    std::snprintf(text, TILL_MODE_TEXT, "%4dx%4d %s", width, height, Ansi(DepthNameOf(bitsPerPixel, language)).c_str());
}

void TillBuildModeTable(const QlModeEntry* board, int boardCount, TillEnumModes enumerate, int language,
                        TillModeTable* table)
{
    table->count = 0;
    DEVMODE mode{};
    mode.dmSize = sizeof mode;
    // Stops at 48 kept modes or at the first number the enumerator refuses. n also counts the
    // rejected modes, so number is Windows' index, not the table's.
    for (DWORD n = 0; table->count < TILL_MAX_MODES && enumerate(n, &mode); ++n) {
        if (!BoardOffers(board, boardCount, mode))
            continue;
        TillMode& m = table->modes[table->count++];
        m.width = int(mode.dmPelsWidth);
        m.height = int(mode.dmPelsHeight);
        m.bitsPerPixel = int(mode.dmBitsPerPel);
        m.number = n;
        TillModeText(m.width, m.height, m.bitsPerPixel, language, m.text);
    }
    table->current = -1;
}

int TillFindMode(const TillModeTable& table, int width, int height, int bitsPerPixel)
{
    for (int i = 0; i < table.count; ++i)
        if (table.modes[i].width == width && table.modes[i].height == height &&
            QlSameDepth(table.modes[i].bitsPerPixel, bitsPerPixel))
            return i;
    return -1;
}

HMENU TillBuildModeMenu(const TillModeTable& table, const QlRefreshList* rates, int language)
{
    const HMENU menu = CreatePopupMenu();
    for (int i = 0; i < table.count; ++i) {
        // A separator falls wherever the raw depth differs from the entry before, so 15 after 16
        // gets one, and a depth that comes back later gets another.
        if (i > 0 && table.modes[i].bitsPerPixel != table.modes[i - 1].bitsPerPixel)
            AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenu(menu, MF_STRING | (i == table.current ? MF_CHECKED : MF_UNCHECKED), TILL_FIRST_MODE_ID + UINT(i),
                   table.modes[i].text);
    }
    if (!rates)
        return menu;
    const HMENU popup = CreatePopupMenu();
    for (int i = 0; i < rates->count; ++i) {
        // Sets the monitor's own entry apart from the listed rates.
        if (rates->rates[i] == QL_REFRESH_MONITOR)
            AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
        char text[64];
        QlRefreshText(*rates, i, kTrayRates, text, sizeof text);
        AppendMenu(popup, MF_STRING | (i == rates->selected ? MF_CHECKED : MF_UNCHECKED), TILL_FIRST_RATE_ID + UINT(i),
                   text);
    }
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_POPUP, popup, Ansi(kRatePopup[language == TILL_JAPANESE ? 0 : 1]).c_str());
    return menu;
}

void TillCheckCurrentMode(HMENU menu, const TillModeTable& table)
{
    for (int i = 0; i < table.count; ++i)
        CheckMenuItem(menu, TILL_FIRST_MODE_ID + UINT(i), MF_BYCOMMAND | (i == table.current ? MF_CHECKED : MF_UNCHECKED));
}
