/*
 * Holds the settings table and the readers and writers the rest of the code uses to reach it. Each
 * row names where a value lives (place, root, key, value name), its type, its default and who
 * writes and reads it, and a row's index is its QlsRow. Paths are built in two steps: the product
 * key is found by scanning the torvane key's subkeys, then QlsRowKeyPath joins it with a row's
 * key. Reads go through ReadString, which accepts only a terminated REG_SZ that fits
 * QLS_STRING_SIZE, and fall back to the row's default on any failure; writes store REG_SZ text and
 * create the key when needed.
 */
#include "control/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/win32/ansi.h"

using namespace win32;

namespace {

// Shared writer and reader texts for the rows that list the same programs.
constexpr const char* kPalette = "palette page (on Apply), legacy migration";
constexpr const char* kPowerReaders = "monitor page, boot initialiser, power-saving tool";

bool BeginsNoCase(std::string_view text, std::string_view prefix)
{
    // substr clamps to the text's length, so a name shorter than the prefix is compared whole
    // rather than read past its end.
    return AnsiEqualNoCase(text.substr(0, prefix.size()), prefix);
}

void CopyDefault(const char* defaultValue, char* buffer)
{
    // A null default reads as an empty string; the copy is cut to QLS_STRING_SIZE - 1 characters,
    // so buffer must hold QLS_STRING_SIZE bytes.
    std::snprintf(buffer, QLS_STRING_SIZE, "%s", defaultValue ? defaultValue : "");
}

// The string value when it is there and fits; false leaves buffer as it was.
bool ReadString(HKEY root, const char* keyPath, const char* name, char* buffer)
{
    HKEY key{};
    // The key is opened for all access, so a key that refuses that access reads as absent here.
    if (RegOpenKeyEx(root, keyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
    char value[QLS_STRING_SIZE];
    // size starts at the buffer's room; a longer value fails the query and leaves buffer as it
    // was.
    DWORD type = REG_NONE, size = sizeof value;
    const LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    // Requiring a nonzero size that ends in NUL means buffer always gets a terminated string; a
    // value of another type, or stored without its terminator, falls back like a missing one.
    if (rc != ERROR_SUCCESS || type != REG_SZ || size == 0 || value[size - 1] != '\0')
        return false;
    // Copies exactly the stored bytes, the terminator included.
    std::memcpy(buffer, value, size);
    return true;
}

} // namespace

// clang-format off
const QlsValue QlsValues[QLS_ROW_COUNT] = {
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Installation", "DestDir", QLS_TEXT, "C:\\QL\\", nullptr, "setup",
     "card control library, property pages, boot initialiser, cursor tool, tray tool"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Installation", "DisplayNode", QLS_TEXT, "QL", nullptr, "setup",
     "card control library"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Installation", "PropertyIni", QLS_TEXT, "torvane.ini", nullptr, "setup",
     "boot initialiser, setup, uninstaller"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Quill Cursor", "Cursor", QLS_NUMBERS, "32,0,0,0,255,255,255", nullptr,
     "cursor page (on Apply)", "cursor page, boot initialiser"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Quill Cursor", "auto.pointer", QLS_ONOFF, "off", nullptr,
     "cursor tool (on, at start), cursor page (off)", "cursor page, boot initialiser"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Quill Cursor", "dangan", QLS_ONOFF, "off", nullptr, "cursor page",
     "cursor page, cursor tool"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Quill Cursor", "scroll", QLS_DECIMAL, "2", "0", "cursor page",
     "cursor page (default 2), cursor tool (default 0)"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Quill Monitor", "Screen Off", QLS_DECIMAL, "0", nullptr,
     "monitor page (on Apply)", kPowerReaders},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Quill Monitor", "Low Power", QLS_DECIMAL, "0", nullptr, "monitor page",
     kPowerReaders},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Quill Monitor", "Power Off", QLS_DECIMAL, "0", nullptr, "monitor page",
     kPowerReaders},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Quill Palette", "selPlane", QLS_DECIMAL, "0", nullptr, kPalette, "palette page"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Quill Palette", "selMode", QLS_DECIMAL, "0", nullptr, kPalette, "palette page"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Quill Palette", "cmdRev", QLS_DECIMAL, "0", nullptr, kPalette, "palette page"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Quill Palette", "cmdNoCalc", QLS_DECIMAL, "0", nullptr, kPalette,
     "palette page"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Quill Palette", "vsbGamma", QLS_NUMBERS, "128,128,128,128", nullptr,
     kPalette, "palette page"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Quill Palette", "hsbS", QLS_NUMBERS, "128,128,128,128", nullptr, kPalette,
     "palette page"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Quill Palette", "vsbS", QLS_NUMBERS, "128,128,128,128", nullptr, kPalette,
     "palette page"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Quill Palette", "hsbCB", QLS_NUMBERS, "128,128,128,128", nullptr, kPalette,
     "palette page"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Quill Palette", "vsbCB", QLS_NUMBERS, "128,128,128,128", nullptr, kPalette,
     "palette page"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Quill Palette", "bReverse", QLS_DECIMAL, "0", nullptr, kPalette,
     "palette page"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Quill Palette", "pal%c%d", QLS_RAMP, "", nullptr, kPalette,
     "palette page, boot initialiser"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Quill Palette\\Prs%d", "", QLS_TEXT, nullptr, nullptr,
     "legacy migration (the palette value names)", "none"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Tillard", "Restart BPP", QLS_ONOFF, "on", nullptr, "tray tool", "tray tool"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Tillard", "Quick Res", QLS_ONOFF, "off", nullptr, "tray tool", "tray tool"},
    {QLS_IN_PRODUCT, HKEY_LOCAL_MACHINE, "Tillard", "Refresh Rate", QLS_ONOFF, "off", nullptr, "tray tool",
     "tray tool"},
    {QLS_IN_TORVANE, HKEY_LOCAL_MACHINE, "", "HPAGE", QLS_HEX, "-1", nullptr, "property sheet extension",
     "tab launcher"},
    {QLS_IN_MODE_KEY, HKEY_LOCAL_MACHINE, "", "", QLS_NUMBERS, "", nullptr, "boot initialiser (existing keys only)",
     "Windows, display control panel"},
    {QLS_IN_MODE_KEY, HKEY_LOCAL_MACHINE, "", "RefreshRate", QLS_DECIMAL, "-1", nullptr, "card control library",
     "property pages, tray tool, display driver"},
    {QLS_IN_MODE_KEY, HKEY_LOCAL_MACHINE, "", "Position%d", QLS_NUMBERS, "0,0", nullptr, "card control library",
     "card control library, display driver"},
    {QLS_IN_NODE, HKEY_LOCAL_MACHINE, "INFO", "ChipType", QLS_TEXT, nullptr, nullptr, "boot initialiser", "Windows"},
    {QLS_IN_NODE, HKEY_LOCAL_MACHINE, "INFO", "Revision", QLS_TEXT, nullptr, nullptr, "boot initialiser", "Windows"},
    {QLS_IN_NODE, HKEY_LOCAL_MACHINE, "INFO", "DacType", QLS_TEXT, nullptr, nullptr, "boot initialiser", "Windows"},
    {QLS_IN_NODE, HKEY_LOCAL_MACHINE, "INFO", "VideoMemory", QLS_DWORD_TYPE, nullptr, nullptr, "boot initialiser",
     "Windows"},
    {QLS_IN_NODE, HKEY_LOCAL_MACHINE, "INFO", "HWCursor", QLS_BYTE_TYPE, nullptr, nullptr, "boot initialiser",
     "Windows"},
    {QLS_IN_NODE, HKEY_LOCAL_MACHINE, "INFO", "MMIO", QLS_BYTE_TYPE, nullptr, nullptr,
     "boot initialiser (PC/AT only)", "Windows"},
    {QLS_IN_NODE, HKEY_LOCAL_MACHINE, "INFO", "Linear", QLS_BYTE_TYPE, nullptr, nullptr,
     "boot initialiser (PC/AT only)", "Windows"},
    {QLS_IN_WINDOWS, HKEY_CURRENT_CONFIG, "Display\\Settings", "RefreshRate", QLS_DECIMAL, nullptr, nullptr,
     "card control library (-1 on every mode change)", "Windows"},
    {QLS_IN_WINDOWS, HKEY_CURRENT_CONFIG, "Display\\Settings", "DPIPhysicalX", QLS_DECIMAL, "96", nullptr, "Windows",
     "property pages"},
    {QLS_IN_WINDOWS, HKEY_CURRENT_CONFIG, "Software\\Fonts", "LogPixels", QLS_DWORD_TYPE, "96", nullptr, "Windows",
     "property pages (when Display\\Settings cannot be opened)"},
    {QLS_IN_WINDOWS, HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
     "Taskbar Display Controls", QLS_TEXT, nullptr, nullptr, "Windows", "tray tool"},
    {QLS_IN_WINDOWS, HKEY_CURRENT_USER, "Control Panel\\Desktop", "Wallpaper", QLS_TEXT, nullptr, nullptr, "Windows",
     "tray tool"},
    {QLS_IN_WINDOWS, HKEY_CURRENT_USER, "Control Panel\\Cursors", "Arrow", QLS_TEXT, nullptr, nullptr, "Windows",
     "cursor tool"},
    {QLS_IN_WINDOWS, HKEY_DYN_DATA, "Config Manager\\Enum\\%s", "HardWareKey", QLS_TEXT, nullptr, nullptr, "Windows",
     "information page"},
    {QLS_IN_WINDOWS, HKEY_LOCAL_MACHINE, "Enum\\Monitor\\%s", "DeviceDesc", QLS_TEXT, nullptr, nullptr, "Windows",
     "information page"},
    {QLS_IN_INI_FILE, HKEY_LOCAL_MACHINE, "Quillon", "DriverKeyPath", QLS_TEXT, nullptr, nullptr,
     "boot initialiser (at every start)", "none (setup and the uninstaller remove the section)"},
    {QLS_IN_LEGACY, HKEY_LOCAL_MACHINE, "QuillPalette", "", QLS_TEXT, nullptr, nullptr, "earlier versions",
     "palette page (moves them into Quill Palette)"},
    {QLS_IN_LEGACY, HKEY_LOCAL_MACHINE, "QuillPalette%d", "", QLS_TEXT, nullptr, nullptr, "earlier versions",
     "palette page (moves them into Quill Palette\\Prs1 to Prs4)"},
};
// clang-format on

bool QlsFindProductKey(char* name, DWORD size)
{
    HKEY key{};
    // A null or zero-sized name is refused before the registry is touched.
    if (!name || size == 0 || RegOpenKeyEx(HKEY_LOCAL_MACHINE, QLS_TORVANE_KEY, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
    bool matched = false;
    char subKey[QLS_STRING_SIZE + 1];
    // The match is tested before each enumeration call, so the loop stops with subKey still
    // holding the first name that begins, in any letter case, with Quillon or Quill Driver; later
    // matches are ignored.
    for (DWORD i = 0; !matched && RegEnumKey(key, i, subKey, sizeof subKey) == ERROR_SUCCESS; ++i)
        matched = BeginsNoCase(subKey, "Quillon") || BeginsNoCase(subKey, "Quill Driver");
    RegCloseKey(key);
    // A name that would not fit with its terminator is refused rather than cut: with size 8, a
    // 10-character name returns false.
    if (!matched || std::strlen(subKey) >= size)
        return false;
    std::snprintf(name, size, "%s", subKey);
    return true;
}

bool QlsProductKeyPath(char* path, DWORD size)
{
    char name[QLS_STRING_SIZE + 1];
    if (!QlsFindProductKey(name, sizeof name))
        return false;
    // The path is the torvane key and the found name joined by a backslash; n at or above size
    // means snprintf cut it, which is reported as false.
    const int n = std::snprintf(path, size, "%s\\%s", QLS_TORVANE_KEY, name);
    return n > 0 && DWORD(n) < size;
}

DWORD QlsGetRootString(HKEY root, const char* keyPath, const char* name, const char* defaultValue, char* buffer)
{
    // Stored text wins, otherwise the default or an empty string for a null default; the returned
    // length is that of whichever ended in buffer, so 0 means empty, not necessarily missing.
    if (!ReadString(root, keyPath, name, buffer))
        CopyDefault(defaultValue, buffer);
    return static_cast<DWORD>(std::strlen(buffer));
}

DWORD QlsGetString(const char* keyPath, const char* name, const char* defaultValue, char* buffer)
{
    return QlsGetRootString(HKEY_LOCAL_MACHINE, keyPath, name, defaultValue, buffer);
}

DWORD QlsGetUserString(const char* keyPath, const char* name, const char* defaultValue, char* buffer)
{
    // Reads under HKEY_CURRENT_USER where QlsGetString reads under HKEY_LOCAL_MACHINE; both share
    // the same fallback rules.
    return QlsGetRootString(HKEY_CURRENT_USER, keyPath, name, defaultValue, buffer);
}

int QlsGetNumber(const char* keyPath, const char* name, int defaultValue)
{
    char text[QLS_STRING_SIZE];
    int value = 0;
    // Numbers are stored as text and sscanf takes the leading integer, so "75" gives 75, "12 Hz"
    // gives 12, and text with no leading number, like a missing value, gives the default.
    if (!ReadString(HKEY_LOCAL_MACHINE, keyPath, name, text) || std::sscanf(text, "%d", &value) != 1)
        return defaultValue;
    return value;
}

void QlsPutString(const char* keyPath, const char* name, const char* value)
{
    HKEY key{};
    DWORD disposition = 0;
    // A null value writes nothing; otherwise the key is created when it does not exist yet.
    if (!value || RegCreateKeyEx(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                       &disposition) != ERROR_SUCCESS)
        return;
    // The size counts the closing NUL, which ReadString requires when the value is read back.
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(std::strlen(value) + 1));
    RegCloseKey(key);
}

bool QlsRowKeyPath(const char* productKey, QlsRow row, char* path, DWORD size)
{
    const QlsValue& v = QlsValues[row];
    int n = -1;
    // Product rows need a product key; torvane rows use the torvane key alone, whatever productKey
    // is; rows in any other place, such as mode keys, nodes, Windows or INI entries, get no path
    // and n stays -1, giving false.
    if (v.place == QLS_IN_PRODUCT && productKey)
        n = std::snprintf(path, size, "%s\\%s", productKey, v.key);
    else if (v.place == QLS_IN_TORVANE)
        n = std::snprintf(path, size, "%s", QLS_TORVANE_KEY);
    // A path cut short by size also gives false.
    return n > 0 && DWORD(n) < size;
}

DWORD QlsGetRow(const char* productKey, QlsRow row, char* buffer)
{
    char path[2 * QLS_STRING_SIZE];
    // Without a path the default is returned as if the value were missing, so a null product key
    // makes every product row read its default.
    if (!QlsRowKeyPath(productKey, row, path, sizeof path)) {
        CopyDefault(QlsValues[row].defaultValue, buffer);
        return static_cast<DWORD>(std::strlen(buffer));
    }
    return QlsGetString(path, QlsValues[row].name, QlsValues[row].defaultValue, buffer);
}

int QlsGetRowNumber(const char* productKey, QlsRow row)
{
    // The fallback is the default parsed with atoi, 0 for a null default: HPAGE gives -1, scroll
    // gives 2, and an on/off default such as off gives 0.
    const int fallback = std::atoi(QlsValues[row].defaultValue ? QlsValues[row].defaultValue : "0");
    char path[2 * QLS_STRING_SIZE];
    if (!QlsRowKeyPath(productKey, row, path, sizeof path))
        return fallback;
    return QlsGetNumber(path, QlsValues[row].name, fallback);
}

void QlsPutRow(const char* productKey, QlsRow row, const char* value)
{
    char path[2 * QLS_STRING_SIZE];
    // Nothing is written when the row has no path, as for product rows without a product key.
    if (QlsRowKeyPath(productKey, row, path, sizeof path))
        QlsPutString(path, QlsValues[row].name, value);
}

void QlsPutRowNumber(const char* productKey, QlsRow row, int value)
{
    char text[16];
    // Numbers are written as decimal text, the form QlsGetNumber parses back: 75 becomes "75".
    std::snprintf(text, sizeof text, "%d", value);
    QlsPutRow(productKey, row, text);
}
