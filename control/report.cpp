/*
 * Writes a text dump of every settings location the product touches: the product key's sections
 * row by row, the presets, the torvane-level HPAGE value, the display node's MODES and INFO
 * values, the Windows values from the table and the INI file sections. Each product row goes
 * through the same Qls readers the programs use, so the printed value is the effective one, while
 * a second plain read decides whether to mark it as a default. Raw registry values elsewhere go
 * through RegistryValueText, and ANSI names and strings pass through Shown before reaching the
 * stream.
 */
#include "control/report.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "control/formats.h"
#include "platform/win32/ansi.h"
#include "platform/win32/profile.h"

using namespace win32;

namespace {

// Passed as the default to QlsGetString so that getting this exact text back means nothing was
// stored; an empty default could not tell a stored empty string from a missing one.
constexpr const char* kMissing = "\x01"; // no value could read like this
constexpr const char* kClassKey = "System\\CurrentControlSet\\Services\\Class\\";

// When the ANSI text cannot be converted to UTF-8, the raw bytes are written as they are rather
// than dropped.
std::string Shown(std::string_view ansi) { return AnsiToUtf8(ansi).value_or(std::string(ansi)); }

// Only the roots the settings table uses are named; any other handle prints as HKEY_LOCAL_MACHINE.
std::string RootName(HKEY root)
{
    if (root == HKEY_CURRENT_CONFIG)
        return "HKEY_CURRENT_CONFIG";
    if (root == HKEY_CURRENT_USER)
        return "HKEY_CURRENT_USER";
    if (root == HKEY_DYN_DATA)
        return "HKEY_DYN_DATA";
    return "HKEY_LOCAL_MACHINE";
}

std::vector<std::string> Subkeys(HKEY root, const std::string& path)
{
    // An unopenable key gives an empty list, so callers loop over nothing instead of checking;
    // enumeration ends at the first RegEnumKey failure, which is the end of the subkeys or a name
    // too long for the buffer.
    std::vector<std::string> names;
    HKEY key{};
    if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    char name[QLS_STRING_SIZE + 1];
    for (DWORD i = 0; RegEnumKey(key, i, name, sizeof name) == ERROR_SUCCESS; ++i)
        names.emplace_back(name);
    RegCloseKey(key);
    return names;
}

} // namespace

std::optional<std::string> RegistryValueText(HKEY root, const std::string& path, const char* name)
{
    HKEY key{};
    // The key is opened read-only and closed before formatting; a value larger than the 1024-byte
    // buffer fails the query and so also reads as nothing.
    if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    BYTE data[1024];
    DWORD type = REG_NONE, size = sizeof data;
    const LONG rc = RegQueryValueEx(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return std::nullopt;
    char text[16];
    // The DWORD is assembled from its little-endian bytes: 2C 01 00 00 gives 300.
    if (type == REG_DWORD && size == 4) {
        std::snprintf(text, sizeof text, "%u", DWORD(data[0] | data[1] << 8 | data[2] << 16 | DWORD(data[3]) << 24));
        return std::string(text);
    }
    // The stored size counts the closing NUL, so one byte is dropped; a zero size gives an empty
    // quoted string.
    if (type == REG_SZ)
        return "\"" + Shown(std::string_view(reinterpret_cast<char*>(data), size ? size - 1 : 0)) + "\"";
    // Any other type, or a REG_DWORD whose size is not 4, falls through to comma-separated hex
    // bytes: 01 ff prints as hex:01,ff, and an empty value as hex: alone.
    std::string bytes = "hex:";
    for (DWORD i = 0; i < size; ++i) {
        std::snprintf(text, sizeof text, i ? ",%02x" : "%02x", data[i]);
        bytes += text;
    }
    return bytes;
}

namespace {

void Line(std::ostream& out, const char* name, const std::string& value, bool isDefault, const std::string& more = {})
{
    // An empty value name is the key's default value and prints as @; more is appended after the
    // default marker.
    out << "  " << (*name ? "\"" + std::string(name) + "\"" : std::string("@")) << " = " << value
        << (isDefault ? " (default)" : "") << more << "\n";
}

// The value as the programs read it: stored text or the default, interpreted by its type.
void ProductValue(std::ostream& out, const char* productKey, QlsRow row)
{
    const QlsValue& v = QlsValues[row];
    char path[2 * QLS_STRING_SIZE], stored[QLS_STRING_SIZE];
    // No key path, as when productKey is null, counts as missing; otherwise the comma operator
    // reads the raw string with the sentinel default and compares, and stored keeps that raw text
    // for the property INI check below.
    const bool hasKey = QlsRowKeyPath(productKey, row, path, sizeof path);
    const bool missing = !hasKey || (QlsGetString(path, v.name, kMissing, stored), std::strcmp(stored, kMissing) == 0);
    char text[QLS_STRING_SIZE];
    std::string shown;
    // Rows whose effective value is not one plain string go through their own reader and
    // formatter; the branches after these choose by the row's table type.
    if (row == QLS_CURSOR) {
        QlsCursor cursor;
        QlsGetCursor(productKey, &cursor);
        QlsFormatCursor(&cursor, text);
        shown = text;
    } else if (row == QLS_SCROLL) {
        // Scroll has one default for the page and another for the cursor tool, so both effective
        // readings are printed.
        shown = std::to_string(QlsGetScroll(productKey, QLS_SCROLL_PAGE_DEFAULT)) + "; cursor tool: " +
                std::to_string(QlsGetScroll(productKey, QLS_SCROLL_TOOL_DEFAULT));
    } else if (row == QLS_PROPERTY_INI) {
        QlsGetPropertyIni(productKey, text);
        shown = "\"" + Shown(text) + "\"";
        // The effective file name is printed first; a stored value that fails QlsIsPlainFileName
        // is shown beside it.
        if (!missing && !QlsIsPlainFileName(stored))
            shown += " (stored \"" + Shown(stored) + "\" is not a plain file name)";
    } else if (row == QLS_HPAGE) {
        const int page = QlsGetHpage();
        QlsFormatHpage(static_cast<DWORD>(page), text, sizeof text);
        // A page of -1, the table default, is printed as is; any other page goes through
        // QlsFormatHpage.
        shown = page == -1 ? "-1" : text;
    } else if (v.type == QLS_NUMBERS) {
        int values[4];
        QlsGetFour(productKey, row, values);
        QlsFormatFour(values, text);
        shown = text;
    } else if (v.type == QLS_ONOFF) {
        shown = QlsGetSwitch(productKey, row) ? "on" : "off";
    } else if (v.type == QLS_DECIMAL) {
        shown = std::to_string(QlsGetRowNumber(productKey, row));
    } else {
        QlsGetRow(productKey, row, text);
        shown = "\"" + Shown(text) + "\"";
    }
    Line(out, v.name, shown, missing);
}

void RampValues(std::ostream& out, const char* productKey)
{
    char path[2 * QLS_STRING_SIZE];
    QlsRowKeyPath(productKey, QLS_RAMP_VALUES, path, sizeof path);
    BYTE ramp[QLS_RAMP_BYTES];
    QlsGetRamp(path, ramp);
    // The ramp holds one 256-entry channel per letter of "rgb", each split into eight stored
    // blocks of 32 entries; block 2 of g starts at ramp[256 + 64].
    for (int c = 0; c < 3; ++c) {
        bool anyStored = false;
        for (int block = 0; block < 8; ++block) {
            char name[8], stored[QLS_STRING_SIZE];
            QlsRampValueName("rgb"[c], block, name, sizeof name);
            // QlsGetString returns the length it produced and the default is empty, so a missing
            // block counts as zero and any non-empty stored block marks the channel.
            anyStored = anyStored || QlsGetString(path, name, "", stored) != 0;
        }
        if (!anyStored) { // a whole channel at its default: one line
            char first[8], last[8];
            QlsRampValueName("rgb"[c], 0, first, sizeof first);
            QlsRampValueName("rgb"[c], 7, last, sizeof last);
            out << "  \"" << first << "\" to \"" << last << "\" = identity (default)\n";
            continue;
        }
        for (int block = 0; block < 8; ++block) {
            char name[8], stored[QLS_STRING_SIZE], digits[QLS_RAMP_DIGITS + 1];
            QlsRampValueName("rgb"[c], block, name, sizeof name);
            QlsGetString(path, name, "", stored);
            const BYTE* entries = ramp + 256 * c + 32 * block;
            bool identity = true;
            for (int i = 0; i < 32; ++i)
                identity = identity && entries[i] == 32 * block + i;
            QlsEncodeRampBlock(entries, digits);
            // Each block is printed from the effective ramp, so an unstored block still shows its
            // value, marked default when its stored text is empty.
            Line(out, name, identity ? "identity" : digits, !*stored);
        }
    }
}

void ProductSection(std::ostream& out, const char* productKey, const char* key)
{
    out << "[P\\" << key << "]\n";
    // Rows print in table order; only product rows whose key equals the section name match, so the
    // Prs%d preset row never appears here and is covered by Presets.
    for (int row = 0; row < QLS_ROW_COUNT; ++row) {
        const QlsValue& v = QlsValues[row];
        if (v.place != QLS_IN_PRODUCT || std::strcmp(v.key, key) != 0)
            continue;
        if (row == QLS_RAMP_VALUES)
            RampValues(out, productKey);
        else
            ProductValue(out, productKey, QlsRow(row));
    }
}

void Presets(std::ostream& out, const char* productKey)
{
    for (int preset = 1; preset <= 4; ++preset) {
        char sub[32];
        // The preset row's key is a format with one %d: preset 3 gives Quill Palette\Prs3.
        std::snprintf(sub, sizeof sub, QlsValues[QLS_PRESETS].key, preset);
        HKEY key{};
        // Only whether the key opens under the product key is reported; its values are not read.
        const bool present = RegOpenKeyEx(HKEY_LOCAL_MACHINE, (std::string(productKey) + "\\" + sub).c_str(), 0,
                                          KEY_READ, &key) == ERROR_SUCCESS;
        if (present)
            RegCloseKey(key);
        out << "[P\\" << sub << "] " << (present ? "present" : "absent") << "\n";
    }
}

void NodeValues(std::ostream& out, const std::string& nodePath)
{
    // The node lies under the Class key of HKEY_LOCAL_MACHINE; MODES holds one subkey per depth
    // and under each one per size, walked two levels deep.
    const std::string node = kClassKey + nodePath;
    out << "[HKEY_LOCAL_MACHINE\\" << Shown(node) << "\\MODES] one mode a line: @, \"RefreshRate\", positions\n";
    for (const std::string& depth : Subkeys(HKEY_LOCAL_MACHINE, node + "\\MODES"))
        for (const std::string& size : Subkeys(HKEY_LOCAL_MACHINE, node + "\\MODES\\" + depth)) {
            const std::string key = node + "\\MODES\\" + depth + "\\" + size;
            const auto rates = RegistryValueText(HKEY_LOCAL_MACHINE, key, "");
            const auto refresh = RegistryValueText(HKEY_LOCAL_MACHINE, key, QlsValues[QLS_MODE_REFRESH].name);
            // The texts for a missing value repeat the table's defaults for the mode key's default
            // value and RefreshRate.
            out << "  " << Shown(depth + "\\" + size) << ": @ = " << rates.value_or("\"\" (default)") << ", \""
                << QlsValues[QLS_MODE_REFRESH].name << "\" = " << refresh.value_or("\"-1\" (default)");
            HKEY k{};
            if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
                char name[QLS_STRING_SIZE + 1];
                DWORD nameSize = sizeof name;
                // nameSize is reset before each call because RegEnumValue replaces it with the
                // length of the name it returned; only names beginning with Position are printed.
                for (DWORD i = 0;
                     RegEnumValue(k, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
                     ++i, nameSize = sizeof name)
                    if (std::strncmp(name, "Position", 8) == 0)
                        out << ", \"" << name << "\" = " << RegistryValueText(HKEY_LOCAL_MACHINE, key, name).value_or("");
                RegCloseKey(k);
            }
            out << "\n";
        }
    const std::string info = node + "\\" + QlsValues[QLS_INFO_CHIP].key;
    out << "[HKEY_LOCAL_MACHINE\\" << Shown(info) << "]\n";
    // Walks the rows from QLS_INFO_CHIP to QLS_INFO_LINEAR, which relies on the INFO rows staying
    // contiguous in the table; a missing value prints as (none) and is never marked default.
    for (int row = QLS_INFO_CHIP; row <= QLS_INFO_LINEAR; ++row) {
        const auto value = RegistryValueText(HKEY_LOCAL_MACHINE, info, QlsValues[row].name);
        Line(out, QlsValues[row].name, value.value_or("(none)"), false);
    }
}

void WindowsValues(std::ostream& out)
{
    // Like the INFO walk, this range relies on the Windows rows being contiguous and in this
    // order.
    for (int row = QLS_WIN_REFRESH; row <= QLS_WIN_MONITOR_DESC; ++row) {
        const QlsValue& v = QlsValues[row];
        std::vector<std::string> keys;
        std::string key = v.key;
        // A key containing \%s stands for every subkey of the part before it; the monitor
        // description goes one level deeper, to each instance below each subkey, while the other
        // rows read each subkey directly.
        if (const size_t hole = key.find("\\%s"); hole != std::string::npos) {
            const std::string parent = key.substr(0, hole);
            for (const std::string& sub : Subkeys(v.root, parent)) {
                const auto inner = Subkeys(v.root, parent + "\\" + sub);
                if (row == QLS_WIN_MONITOR_DESC)
                    for (const std::string& instance : inner)
                        keys.push_back(parent + "\\" + sub + "\\" + instance);
                else
                    keys.push_back(parent + "\\" + sub);
            }
        } else {
            keys.push_back(key);
        }
        for (const std::string& k : keys) {
            const auto value = RegistryValueText(v.root, k, v.name);
            out << "[" << RootName(v.root) << "\\" << Shown(k) << "]\n";
            // A missing value shows the table default and is marked as one; a row without a
            // default prints (none) unmarked.
            Line(out, v.name, value.value_or(v.defaultValue ? v.defaultValue : "(none)"), !value && v.defaultValue);
        }
    }
}

void IniFiles(std::ostream& out, const char* productKey)
{
    char ini[QLS_STRING_SIZE], value[QLS_STRING_SIZE];
    // The property INI name is the effective one, so it is the default when the product key is
    // null.
    QlsGetPropertyIni(productKey, ini);
    const QlsValue& entry = QlsValues[QLS_DRIVER_KEY_PATH];
    out << "[C:\\WINDOWS\\" << Shown(ini) << "] [" << entry.key << "]\n";
    QlsGetDriverKeyPath(ini, value);
    Line(out, entry.name, *value ? "\"" + Shown(value) + "\"" : "(none)", false);
    for (int row : {QLS_LEGACY_PALETTE, QLS_LEGACY_PRESETS}) {
        const QlsValue& v = QlsValues[row];
        // The palette row is read once with n 0, and its section name has no %d so n goes unused;
        // the presets row is read for n 1 to 4, giving QuillPalette1 to QuillPalette4.
        for (int n = row == QLS_LEGACY_PALETTE ? 0 : 1; n <= (row == QLS_LEGACY_PALETTE ? 0 : 4); ++n) {
            char section[32];
            std::snprintf(section, sizeof section, v.key, n);
            char keys[4096];
            // A null key name makes GetPrivateProfileString return the section's key names, so a
            // nonzero length means the section holds entries.
            const DWORD length = GetPrivateProfileString(section, nullptr, "", keys, sizeof keys, "TORVANE.INI");
            out << "[C:\\WINDOWS\\TORVANE.INI] [" << section << "] "
                << (length ? "holds palette values to move" : "absent") << "\n";
        }
    }
}

} // namespace

void PrintProductSettings(std::ostream& out)
{
    char productKey[2 * QLS_STRING_SIZE];
    const bool found = QlsProductKeyPath(productKey, sizeof productKey);
    out << "P = " << (found ? "HKEY_LOCAL_MACHINE\\" + Shown(productKey) : std::string("(none: every value reads as its default)"))
        << "\n";
    // Without a product key the null key is passed on, and QlsRowKeyPath then fails for every
    // product row, so each reads as its default.
    const char* key = found ? productKey : nullptr;
    for (const char* section : {"Installation", "Quill Cursor", "Quill Monitor", "Quill Palette", "Tillard"})
        ProductSection(out, key, section);
    // Presets probes keys below the product key, so it runs only when one was found.
    if (found)
        Presets(out, productKey);
    out << "[HKEY_LOCAL_MACHINE\\" << QLS_TORVANE_KEY << "]\n";
    // HPAGE lives in the torvane key itself, so it is read even without a product key.
    ProductValue(out, key, QLS_HPAGE);
    char node[QLS_STRING_SIZE];
    // The display node name, defaulted from the table, picks the Display subkey of the Class key
    // whose modes and INFO values are listed.
    QlsGetRow(key, QLS_DISPLAY_NODE, node);
    NodeValues(out, std::string("Display\\") + node);
    WindowsValues(out);
    IniFiles(out, key);
}
