// Windows text is ANSI: bytes in the root's code page, 932 (double-byte) on a Japanese root and
// 1252 otherwise. Host file names and everything printed are UTF-8; these helpers convert and
// compare the way Windows 95 does, never splitting a double-byte character.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

enum class CodePage : unsigned { Western = 1252, Japanese = 932 };

// Process-wide; the root sets it from its language when it is loaded.
void SetAnsiCodePage(CodePage page);
CodePage AnsiCodePage();

// True for the first byte of a double-byte character in the current code page.
bool IsDBCSLeadByte(unsigned char c);

// Conversions; nothing when the text holds bytes the other side cannot represent.
std::optional<std::string> AnsiToUtf8(std::string_view ansi);
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);

// Upper case as Windows folds names and INI keys: ASCII letters, and the accented letters of
// code page 1252; the trail byte of a double-byte character is left alone.
std::string AnsiUpper(std::string_view text);
bool AnsiEqualNoCase(std::string_view a, std::string_view b);

// The first c at or after from that is a whole character, never the trail byte of a
// double-byte one; npos when there is none.
size_t FindAnsiChar(std::string_view text, char c, size_t from = 0);

// Splits at backslashes and slashes that are whole characters (a trail byte may be 0x5C);
// empty parts are dropped.
std::vector<std::string_view> SplitAnsiPath(std::string_view path);

} // namespace win32
