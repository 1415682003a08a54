// Formats of the settings that several programs share, each written once: the cursor record,
// the four-number parameter arrays, the gamma ramp values, on/off switches, the animation speed
// index, the property page handle, the mode settings key path, the product's initialisation
// file (its name and its one entry) and the move of the legacy palette sections.
#pragma once

#include "control/settings.h"

// "Cursor": size, then margin (outline) red, green, blue, then body red, green, blue.
struct QlsCursor {
    int size;
    win32::BYTE margin[3];
    win32::BYTE body[3];
};

inline constexpr int QLS_SCROLL_PAGE_DEFAULT = 2; // the cursor page shows "Slow"
inline constexpr int QLS_SCROLL_TOOL_DEFAULT = 0; // the cursor tool flies fast
inline constexpr int QLS_RAMP_BYTES = 768;        // red, green and blue tables of 256 entries
inline constexpr int QLS_RAMP_DIGITS = 64;        // one block of 32 entries

// Numbers missing from the text keep the default's.
void QlsParseCursor(const char* text, QlsCursor* cursor);
void QlsFormatCursor(const QlsCursor* cursor, char* text);
void QlsGetCursor(const char* productKey, QlsCursor* cursor);
void QlsPutCursor(const char* productKey, const QlsCursor* cursor);

// "%d,%d,%d,%d" for W, R, G, B; numbers missing from the text keep 128.
void QlsParseFour(const char* text, int values[4]);
void QlsFormatFour(const int values[4], char* text);
void QlsGetFour(const char* productKey, QlsRow row, int values[4]);
void QlsPutFour(const char* productKey, QlsRow row, const int values[4]);

// "pal%c%d": channel 'r', 'g' or 'b' and block 0-7.
void QlsRampValueName(char channel, int block, char* name, win32::DWORD size);
// Entries first..first+31 of a channel from one value: two hexadecimal digits an entry, in
// either case. Entries the value does not reach (it is short, empty or has a pair that is not
// two digits) are the identity; nothing past the value's end is read.
void QlsDecodeRampBlock(const char* value, win32::BYTE* entries, int first);
// 64 lower-case digits and the terminator.
void QlsEncodeRampBlock(const win32::BYTE* entries, char* value);
// The 768-byte ramp from the 24 values of a key (missing values give the identity), and back.
void QlsGetRamp(const char* keyPath, win32::BYTE* ramp);
void QlsPutRamp(const char* keyPath, const win32::BYTE* ramp);

// "on" ignoring case.
bool QlsIsOn(const char* text);
bool QlsGetSwitch(const char* productKey, QlsRow row);
void QlsPutSwitch(const char* productKey, QlsRow row, bool on);

// "scroll" with the reader's own default; an index outside 0-2 counts as 0.
int QlsScrollIndex(int value);
int QlsGetScroll(const char* productKey, int defaultIndex);

// "HPAGE": the page handle as "%x", read back with a hexadecimal scan; -1 when there is none.
void QlsFormatHpage(win32::DWORD handle, char* text, win32::DWORD size);
int QlsParseHpage(const char* text);
int QlsGetHpage();
void QlsPutHpage(win32::DWORD handle);

// HKLM path of the mode settings key for a display class node path ("Display\0000"); depth 15
// is written as 16. False when it does not fit.
bool QlsModeKeyPath(const char* nodePath, int depth, int width, int height, char* path, win32::DWORD size);

// A name that can only mean a file in the Windows folder: no folder part, no drive, no
// wildcard, not "." or "..", not a device.
bool QlsIsPlainFileName(const char* name);
// "PropertyIni" when it is a plain file name, otherwise the default "torvane.ini".
void QlsGetPropertyIni(const char* productKey, char* name);

// [Quillon] "DriverKeyPath" of the initialisation file in the Windows folder: the node name,
// the node path without its leading "Display\".
bool QlsPutDriverKeyPath(const char* iniName, const char* nodePath);
win32::DWORD QlsGetDriverKeyPath(const char* iniName, char* buffer);

// Moves the palette settings that earlier versions kept in "TORVANE.INI" into P\Quill Palette
// (section "QuillPalette") and its presets Prs1 to Prs4 ("QuillPalette1" to "QuillPalette4"),
// deleting each section it moved.
void QlsMigrateLegacyPalette(const char* productKey);
