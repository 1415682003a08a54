/*
 * Converts the product's settings between stored text and values: comma-separated number rows such
 * as the cursor and four-value rows, each filled from defaults before the text is laid over them;
 * gamma ramps as 24 hex blocks of 32 entries; on/off switches, the scroll index and hpage handles.
 * It also builds MODES key paths, vets initialisation-file names before DriverKeyPath is written
 * or read, and moves legacy TORVANE.INI palette sections into registry keys, deleting each once
 * copied.
 */
#include "control/formats.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/win32/ansi.h"
#include "platform/win32/profile.h"

using namespace win32;

namespace {

constexpr const char* kLegacyFile = "TORVANE.INI";
constexpr const char kChannels[] = {'r', 'g', 'b'};
constexpr const char* kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "COM1", "COM2", "COM3", "COM4",
                                    "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4",
                                    "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
// The values the legacy sections may hold, in the order they are moved.
constexpr const char* kLegacyValues[] = {"selPlane", "selMode", "cmdRev", "vsbGamma", "vsbS",
                                         "hsbS",     "vsbCB",   "hsbCB",  "bReverse"};

// Either case of A-F is accepted; -1 marks anything that is not a hex digit.
int HexDigit(char c)
{
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

bool EqualNoCase(const char* a, const char* b) { return AnsiEqualNoCase(a, b); }

// The first 'count' numbers of the text, each kept as it was when the text has no more.
void ParseNumbers(const char* text, int* values, int count)
{
    for (int i = 0; i < count && text && *text; ++i) {
        int n = 0, used = 0;
        // The first number is read bare, each later one after a comma; reading stops at the first
        // mismatch, so "64,x,3" sets only values[0] and the rest keep what the caller put there.
        if (std::sscanf(text, i == 0 ? "%d%n" : ",%d%n", &n, &used) != 1)
            return;
        values[i] = n;
        text += used;
    }
}

// text needs QLS_STRING_SIZE bytes; e.g. {4, 4} becomes "4,4".
void FormatNumbers(const int* values, int count, char* text)
{
    int at = 0;
    for (int i = 0; i < count; ++i)
        at += std::snprintf(text + at, size_t(QLS_STRING_SIZE - at), i ? ",%d" : "%d", values[i]);
}

void CopySection(const char* section, const char* keyPath)
{
    auto move = [&](const char* name) {
        char value[QLS_STRING_SIZE];
        // The default is a sentinel: a one-character answer equal to it means the value is absent,
        // and only present values are copied, so absent ones leave the registry key as it is.
        if (GetPrivateProfileString(section, name, "\x01", value, sizeof value, kLegacyFile) != 1 || value[0] != '\x01')
            QlsPutString(keyPath, name, value);
    };
    for (const char* name : kLegacyValues)
        move(name);
    for (int block = 0; block < 8; ++block)
        for (char channel : kChannels) {
            char name[8];
            QlsRampValueName(channel, block, name, sizeof name);
            move(name);
        }
}

bool SectionExists(const char* section)
{
    char names[8192];
    // With no section named, the buffer receives every section name, each NUL-terminated; the loop
    // stops at the empty name or the returned length, so names past 8192 bytes are not seen.
    const DWORD length = GetPrivateProfileString(nullptr, nullptr, "", names, sizeof names, kLegacyFile);
    for (DWORD at = 0; at < length && names[at]; at += DWORD(std::strlen(names + at)) + 1)
        if (EqualNoCase(names + at, section))
            return true;
    return false;
}

} // namespace

void QlsParseCursor(const char* text, QlsCursor* cursor)
{
    int values[7] = {};
    // Defaults first, then the stored text over them: "64" alone gives size 64 with the default
    // colours, and empty text gives the whole default.
    ParseNumbers(QlsValues[QLS_CURSOR].defaultValue, values, 7);
    ParseNumbers(text, values, 7);
    cursor->size = values[0];
    for (int i = 0; i < 3; ++i) {
        // Values 1-3 are the margin and 4-6 the body; each is cut to a byte.
        cursor->margin[i] = static_cast<BYTE>(values[1 + i]);
        cursor->body[i] = static_cast<BYTE>(values[4 + i]);
    }
}

void QlsFormatCursor(const QlsCursor* cursor, char* text)
{
    const int values[7] = {cursor->size,    cursor->margin[0], cursor->margin[1], cursor->margin[2],
                           cursor->body[0], cursor->body[1],   cursor->body[2]};
    FormatNumbers(values, 7, text);
}

void QlsGetCursor(const char* productKey, QlsCursor* cursor)
{
    char text[QLS_STRING_SIZE];
    QlsGetRow(productKey, QLS_CURSOR, text);
    QlsParseCursor(text, cursor);
}

void QlsPutCursor(const char* productKey, const QlsCursor* cursor)
{
    char text[QLS_STRING_SIZE];
    QlsFormatCursor(cursor, text);
    QlsPutRow(productKey, QLS_CURSOR, text);
}

void QlsParseFour(const char* text, int values[4])
{
    // Each of the four starts at 128 and keeps it where the text runs out.
    for (int i = 0; i < 4; ++i)
        values[i] = 128;
    ParseNumbers(text, values, 4);
}

void QlsFormatFour(const int values[4], char* text) { FormatNumbers(values, 4, text); }

void QlsGetFour(const char* productKey, QlsRow row, int values[4])
{
    char text[QLS_STRING_SIZE];
    QlsGetRow(productKey, row, text);
    QlsParseFour(text, values);
}

void QlsPutFour(const char* productKey, QlsRow row, const int values[4])
{
    char text[QLS_STRING_SIZE];
    QlsFormatFour(values, text);
    QlsPutRow(productKey, row, text);
}

void QlsRampValueName(char channel, int block, char* name, DWORD size)
{
    std::snprintf(name, size, QlsValues[QLS_RAMP_VALUES].name, channel, block);
}

void QlsDecodeRampBlock(const char* value, BYTE* entries, int first)
{
    bool reading = value != nullptr;
    for (int i = 0; i < 32; ++i) {
        // Pairs are read only while every earlier pair was hex: the first bad or missing digit
        // ends reading, so the terminator is never passed, and from there each entry is first + i.
        // Example: block 1 (first 32) with value "FFz..." gives 255, then 33, 34 and so on; a null
        // or empty value gives 32-63.
        const int high = reading ? HexDigit(value[2 * i]) : -1;
        const int low = high >= 0 ? HexDigit(value[2 * i + 1]) : -1;
        reading = low >= 0;
        entries[i] = static_cast<BYTE>(reading ? high * 16 + low : first + i);
    }
}

void QlsEncodeRampBlock(const BYTE* entries, char* value)
{
    // Writes 64 lower-case digits and a terminator, so value needs 65 bytes.
    for (int i = 0; i < 32; ++i)
        std::snprintf(value + 2 * i, 3, "%02x", entries[i]);
}

void QlsGetRamp(const char* keyPath, BYTE* ramp)
{
    for (int block = 0; block < 8; ++block)
        for (int c = 0; c < 3; ++c) {
            char name[8], value[QLS_STRING_SIZE];
            QlsRampValueName(kChannels[c], block, name, sizeof name);
            QlsGetString(keyPath, name, "", value);
            // Channel c fills 256 entries from 256 * c, block by block, so green block 5 lands at
            // 256 + 160; an absent value reads as empty and gives identity entries.
            QlsDecodeRampBlock(value, ramp + 256 * c + 32 * block, 32 * block);
        }
}

void QlsPutRamp(const char* keyPath, const BYTE* ramp)
{
    for (int block = 0; block < 8; ++block)
        for (int c = 0; c < 3; ++c) {
            char name[8], value[QLS_RAMP_DIGITS + 1];
            QlsRampValueName(kChannels[c], block, name, sizeof name);
            QlsEncodeRampBlock(ramp + 256 * c + 32 * block, value);
            QlsPutString(keyPath, name, value);
        }
}

// Case-insensitive: "ON" and "On" count; anything else, null included, is off.
bool QlsIsOn(const char* text) { return text && EqualNoCase(text, "on"); }

bool QlsGetSwitch(const char* productKey, QlsRow row)
{
    char text[QLS_STRING_SIZE];
    QlsGetRow(productKey, row, text);
    return QlsIsOn(text);
}

void QlsPutSwitch(const char* productKey, QlsRow row, bool on) { QlsPutRow(productKey, row, on ? "on" : "off"); }

// Any value outside 0-2 becomes 0.
int QlsScrollIndex(int value) { return value >= 0 && value <= 2 ? value : 0; }

int QlsGetScroll(const char* productKey, int defaultIndex)
{
    char path[2 * QLS_STRING_SIZE];
    // Without a key path for the scroll row, the default, clamped the same way, is used.
    if (!QlsRowKeyPath(productKey, QLS_SCROLL, path, sizeof path))
        return QlsScrollIndex(defaultIndex);
    return QlsScrollIndex(QlsGetNumber(path, QlsValues[QLS_SCROLL].name, defaultIndex));
}

void QlsFormatHpage(DWORD handle, char* text, DWORD size) { std::snprintf(text, size, "%x", handle); }

int QlsParseHpage(const char* text)
{
    unsigned handle = 0;
    // -1 for null or text that does not start with a hex number.
    return text && std::sscanf(text, "%x", &handle) == 1 ? static_cast<int>(handle) : -1;
}

int QlsGetHpage()
{
    char text[QLS_STRING_SIZE];
    QlsGetRow(nullptr, QLS_HPAGE, text);
    return QlsParseHpage(text);
}

void QlsPutHpage(DWORD handle)
{
    char text[16];
    QlsFormatHpage(handle, text, sizeof text);
    QlsPutRow(nullptr, QLS_HPAGE, text);
}

bool QlsModeKeyPath(const char* nodePath, int depth, int width, int height, char* path, DWORD size)
{
    // Example: node "Display\QL", depth 15, 640x480 gives
    // "System\CurrentControlSet\Services\Class\Display\QL\MODES\16\640,480"; 15-bit modes share
    // the 16-bit key.
    const int n = std::snprintf(path, size, "System\\CurrentControlSet\\Services\\Class\\%s\\MODES\\%d\\%d,%d",
                                nodePath, depth == 15 ? 16 : depth, width, height);
    return n > 0 && DWORD(n) < size;
}

bool QlsIsPlainFileName(const char* name)
{
    // Rejected are null, empty or over-long names, control characters, separators and wildcards,
    // names of only dots and blanks, and DOS device names with any extension, as "con.ini";
    // "..\SYSTEM.INI" fails on its backslash.
    if (!name || !*name || std::strlen(name) >= QLS_STRING_SIZE)
        return false;
    bool onlyDots = true;
    for (const char* p = name; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (IsDBCSLeadByte(c) && p[1]) {
            ++p; // the trail byte may look like a separator
            onlyDots = false;
            continue;
        }
        if (c < 0x20 || std::strchr("\\/:*?\"<>|", c))
            return false;
        onlyDots = onlyDots && (c == '.' || c == ' ');
    }
    if (onlyDots)
        return false;
    char base[QLS_STRING_SIZE];
    std::snprintf(base, sizeof base, "%s", name);
    // Only the part before the first dot is matched against device names.
    if (char* dot = std::strchr(base, '.'))
        *dot = '\0';
    for (const char* device : kDevices)
        if (EqualNoCase(base, device))
            return false;
    return true;
}

void QlsGetPropertyIni(const char* productKey, char* name)
{
    QlsGetRow(productKey, QLS_PROPERTY_INI, name);
    // Any name that is not plain is replaced by the row's default.
    if (!QlsIsPlainFileName(name))
        std::snprintf(name, QLS_STRING_SIZE, "%s", QlsValues[QLS_PROPERTY_INI].defaultValue);
}

bool QlsPutDriverKeyPath(const char* iniName, const char* nodePath)
{
    if (!QlsIsPlainFileName(iniName))
        return false;
    constexpr std::string_view kClass = "Display\\";
    const std::string_view path = nodePath;
    // Strips a leading "Display\" in any case: "Display\QL" writes "QL"; other paths are written
    // whole.
    const char* node = AnsiEqualNoCase(path.substr(0, kClass.size()), kClass) ? nodePath + kClass.size() : nodePath;
    const QlsValue& v = QlsValues[QLS_DRIVER_KEY_PATH];
    return WritePrivateProfileString(v.key, v.name, node, iniName) != 0;
}

DWORD QlsGetDriverKeyPath(const char* iniName, char* buffer)
{
    const QlsValue& v = QlsValues[QLS_DRIVER_KEY_PATH];
    // An empty buffer and 0 when the name is not plain, without reading any file.
    if (!QlsIsPlainFileName(iniName)) {
        buffer[0] = '\0';
        return 0;
    }
    return GetPrivateProfileString(v.key, v.name, "", buffer, QLS_STRING_SIZE, iniName);
}

void QlsMigrateLegacyPalette(const char* productKey)
{
    char palette[2 * QLS_STRING_SIZE];
    if (!QlsRowKeyPath(productKey, QLS_SEL_PLANE, palette, sizeof palette))
        return;
    // Preset 0 is the legacy palette section, copied into the row key of QLS_SEL_PLANE; presets
    // 1-4 go into their own keys under productKey; a missing section is skipped.
    for (int preset = 0; preset <= 4; ++preset) {
        char section[32], presetKey[32], keyPath[3 * QLS_STRING_SIZE];
        if (preset == 0) {
            std::snprintf(section, sizeof section, "%s", QlsValues[QLS_LEGACY_PALETTE].key);
            std::snprintf(keyPath, sizeof keyPath, "%s", palette);
        } else {
            std::snprintf(section, sizeof section, QlsValues[QLS_LEGACY_PRESETS].key, preset);
            std::snprintf(presetKey, sizeof presetKey, QlsValues[QLS_PRESETS].key, preset);
            std::snprintf(keyPath, sizeof keyPath, "%s\\%s", productKey, presetKey);
        }
        if (!SectionExists(section))
            continue;
        CopySection(section, keyPath);
        // Deletes the whole section from TORVANE.INI after copying, so a later call finds nothing
        // left to move.
        WritePrivateProfileString(section, nullptr, nullptr, kLegacyFile);
    }
}
