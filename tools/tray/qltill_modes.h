// The tray tool's mode table and its two menus: the display modes that Windows and the board
// both offer, in Windows' order, each with its menu text "%4dx%4d %s" and the depth's name; the
// mode menu (one item a mode, separators between depths, the current mode checked, and the
// refresh rates as a popup when asked for); and the context menu of resource 106 or 107.
#pragma once

#include "platform/win32/gdi.h"
#include "platform/win32/menu.h"
#include "control/refresh_list.h"

inline constexpr int TILL_MAX_MODES = 48;
inline constexpr int TILL_MODE_TEXT = 33; // 32 characters and the zero
inline constexpr win32::UINT TILL_FIRST_MODE_ID = 1324;
inline constexpr win32::UINT TILL_FIRST_RATE_ID = 1225;

// The language index: Japanese when the low byte of the system default language is 0x11.
inline constexpr int TILL_JAPANESE = 0;
inline constexpr int TILL_ENGLISH = 1;

struct TillMode {
    int width, height, bitsPerPixel;
    win32::DWORD number; // Windows' mode number
    char text[TILL_MODE_TEXT];
};
struct TillModeTable {
    int count;
    TillMode modes[TILL_MAX_MODES];
    int current; // -1: the screen's mode is none of them
};

// Windows' display mode of that number; false past the end of its list.
using TillEnumModes = win32::BOOL (*)(win32::DWORD number, win32::DEVMODE* mode);

// "%4dx%4d %s" with the depth's name in the language (ANSI).
void TillModeText(int width, int height, int bitsPerPixel, int language, char* text);

// The table from the board's entries and Windows' modes: a Windows mode is taken when a board
// entry has its size and depth (15 and 16 count as one), up to 48.
void TillBuildModeTable(const QlModeEntry* board, int boardCount, TillEnumModes enumerate, int language,
                        TillModeTable* table);
// The entry of the screen's size and depth; -1 when none.
int TillFindMode(const TillModeTable& table, int width, int height, int bitsPerPixel);

// The mode menu; rates null leaves out the refresh-rate popup.
win32::HMENU TillBuildModeMenu(const TillModeTable& table, const QlRefreshList* rates, int language);
// Checks the current mode's item and no other.
void TillCheckCurrentMode(win32::HMENU menu, const TillModeTable& table);

// The context menu's bar of resource 106 (Japanese) or 107; its first submenu is the menu.
inline constexpr win32::WORD TILL_CONTEXT_MENU_JAPANESE = 106;
inline constexpr win32::UINT TILL_PROPERTIES = 40002;
inline constexpr win32::UINT TILL_ABOUT = 40004;
inline constexpr win32::UINT TILL_EXIT = 40006;
inline constexpr win32::UINT TILL_OPTIONS = 40008;
