// Profile (INI) files with Windows 95's rules, and INF files read through the same parser.
//
// - Section and key names compare ignoring case; blanks around names and values are trimmed,
//   and one pair of matching quotes around a value is removed.
// - The first of duplicate sections, and of duplicate keys within it, is the one read and
//   written.
// - A line without "=" inside a section is listed as a key but has no value: reading it gives
//   the default. Lines before the first section, and lines starting with ";", are kept but
//   never read.
// - A write changes only the line it concerns (or appends one); every other byte of the file
//   stays as it was. The file is created on first write and replaced atomically.
// - A file name without a backslash is in the Windows folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/types.h"

namespace win32 {

// The copied length without the terminator. A value too long for the buffer is cut to
// size - 1 bytes and size - 1 is returned. With a null section (the section names) or a null
// key (the section's keys) the buffer gets each name with its terminator and one more
// terminator at the end; names that do not fit are cut, and size - 2 is returned.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                              DWORD size, const char* file);
// The value's leading decimal digits (0 when it has none or is negative), or the default when
// the key is missing.
UINT GetPrivateProfileInt(const char* section, const char* key, INT defaultValue, const char* file);
// A null value deletes the key, a null key the whole section.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);

DWORD GetProfileString(const char* section, const char* key, const char* defaultValue, char* buffer, DWORD size);
UINT GetProfileInt(const char* section, const char* key, INT defaultValue);
BOOL WriteProfileString(const char* section, const char* key, const char* value);

// The same on host paths, for the stand-ins' own files.
std::optional<std::string> ReadProfileValue(const std::filesystem::path& file, std::string_view section,
                                            std::string_view key);
std::vector<std::string> ReadProfileKeys(const std::filesystem::path& file, std::string_view section);
// Nothing for value deletes the key; nothing for key deletes the section. False when the file
// cannot be written.
bool WriteProfileValue(const std::filesystem::path& file, std::string_view section,
                       std::optional<std::string_view> key, std::optional<std::string_view> value);

// An INF file: [Strings] and [Version] read as key=value, every other section as plain lines
// split into fields at commas (blanks trimmed, quotes removed, ";" comments dropped).
class InfFile {
public:
    static std::optional<InfFile> Load(const std::filesystem::path& file);
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    std::vector<std::vector<std::string>> Lines(std::string_view section) const;
    bool HasSection(std::string_view section) const;

private:
    std::string text_;
};

} // namespace win32
