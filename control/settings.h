// The product settings store that every program of the product shares: the product key P
// (HKLM\SOFTWARE\TORVANE\<name>), the read and write operations over it, and the table of every
// value the programs keep there or read from Windows. Formats shared by several programs are in
// formats.h.
//
// Numbers are decimal text. Strings are read into buffers of QLS_STRING_SIZE bytes; a value that
// is missing, is not a string or does not fit (with its terminator) reads as the default. Keys
// are created on write; a write whose key cannot be created is dropped.
#pragma once

#include "platform/win32/registry.h"

inline constexpr win32::DWORD QLS_STRING_SIZE = 255;
inline constexpr const char* QLS_TORVANE_KEY = "SOFTWARE\\TORVANE";

// Where a value lives.
enum QlsPlace {
    QLS_IN_PRODUCT,  // below P: key is the subkey ("Installation")
    QLS_IN_TORVANE,  // HKLM\SOFTWARE\TORVANE itself
    QLS_IN_MODE_KEY, // the mode settings key of each mode (formats.h)
    QLS_IN_NODE,     // below the display class node: key is the subkey ("INFO")
    QLS_IN_WINDOWS,  // Windows' own: root and key give the key
    QLS_IN_INI_FILE, // the product's initialisation file: key is the section
    QLS_IN_LEGACY,   // "TORVANE.INI" in the Windows folder: key is the section
};

enum QlsType {
    QLS_TEXT,
    QLS_DECIMAL,    // decimal text
    QLS_HEX,        // hexadecimal text
    QLS_ONOFF,      // "on" or "off", compared ignoring case
    QLS_NUMBERS,    // decimal numbers separated by commas
    QLS_RAMP,       // 64 hexadecimal digits
    QLS_DWORD_TYPE, // REG_DWORD
    QLS_BYTE_TYPE,  // REG_BINARY of one byte
};

struct QlsValue {
    QlsPlace place;
    win32::HKEY root;         // for QLS_IN_WINDOWS
    const char* key;
    const char* name;         // "" names the key's default value; a family is a format ("pal%c%d")
    QlsType type;
    const char* defaultValue; // nullptr: none
    const char* otherDefault; // a second reader's own default, or nullptr
    const char* writers;
    const char* readers;
};

enum QlsRow {
    QLS_DEST_DIR,
    QLS_DISPLAY_NODE,
    QLS_PROPERTY_INI,
    QLS_CURSOR,
    QLS_AUTO_POINTER,
    QLS_DANGAN,
    QLS_SCROLL,
    QLS_SCREEN_OFF,
    QLS_LOW_POWER,
    QLS_POWER_OFF,
    QLS_SEL_PLANE,
    QLS_SEL_MODE,
    QLS_CMD_REV,
    QLS_CMD_NO_CALC,
    QLS_VSB_GAMMA,
    QLS_HSB_S,
    QLS_VSB_S,
    QLS_HSB_CB,
    QLS_VSB_CB,
    QLS_B_REVERSE,
    QLS_RAMP_VALUES,
    QLS_PRESETS,
    QLS_RESTART_BPP,
    QLS_QUICK_RES,
    QLS_REFRESH_MENU,
    QLS_HPAGE,
    QLS_MODE_RATES,
    QLS_MODE_REFRESH,
    QLS_MODE_POSITION,
    QLS_INFO_CHIP,
    QLS_INFO_REVISION,
    QLS_INFO_DAC,
    QLS_INFO_MEMORY,
    QLS_INFO_HW_CURSOR,
    QLS_INFO_MMIO,
    QLS_INFO_LINEAR,
    QLS_WIN_REFRESH,
    QLS_WIN_DPI,
    QLS_WIN_LOG_PIXELS,
    QLS_WIN_QUICK_RES,
    QLS_WIN_WALLPAPER,
    QLS_WIN_ARROW,
    QLS_WIN_HARDWARE_KEY,
    QLS_WIN_MONITOR_DESC,
    QLS_DRIVER_KEY_PATH,
    QLS_LEGACY_PALETTE,
    QLS_LEGACY_PRESETS,
    QLS_ROW_COUNT
};

extern const QlsValue QlsValues[QLS_ROW_COUNT];

// The name of P: the first subkey of HKLM\SOFTWARE\TORVANE, in enumeration order, whose name
// begins (ignoring case) with "Quillon" or "Quill Driver". False when there is none.
bool QlsFindProductKey(char* name, win32::DWORD size);
// "SOFTWARE\TORVANE\" + that name; false when there is none.
bool QlsProductKeyPath(char* path, win32::DWORD size);

// The three operations over HKLM, and the string read over HKCU.
win32::DWORD QlsGetString(const char* keyPath, const char* name, const char* defaultValue, char* buffer);
int QlsGetNumber(const char* keyPath, const char* name, int defaultValue);
void QlsPutString(const char* keyPath, const char* name, const char* value);
win32::DWORD QlsGetUserString(const char* keyPath, const char* name, const char* defaultValue, char* buffer);
// Any root, for the Windows values of the table.
win32::DWORD QlsGetRootString(win32::HKEY root, const char* keyPath, const char* name, const char* defaultValue,
                              char* buffer);

// A row of the table below P (QLS_IN_PRODUCT rows): its key path, and its value with the row's
// default.
bool QlsRowKeyPath(const char* productKey, QlsRow row, char* path, win32::DWORD size);
win32::DWORD QlsGetRow(const char* productKey, QlsRow row, char* buffer);
int QlsGetRowNumber(const char* productKey, QlsRow row);
void QlsPutRow(const char* productKey, QlsRow row, const char* value);
void QlsPutRowNumber(const char* productKey, QlsRow row, int value);
