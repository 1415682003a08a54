/*
 * Reads and edits INI-style text by parsing it into lines that keep their byte offsets into the
 * original string. Reads walk those parsed lines, and writes splice one replacement into the
 * untouched original, so every other byte survives. The Win32-style calls map a Windows file name
 * to a host path, read the whole file and pass the text to Lookup, KeysOf, SectionsOf or Edit.
 * Changed text goes to a sibling file that is then renamed over the target. InfFile keeps a file's
 * text and reparses it on every query with the same parser, and it adds comma-split field rows; no
 * call keeps a parse between calls.
 */
#include "platform/win32/profile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/win32/ansi.h"
#include "platform/win32/winroot.h"

namespace win32 {

namespace {

// Only space and tab count as blank; a carriage return before a line feed is removed by Parse, not
// here.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// One outer pair of the same quote character is stripped, so "\"x\"" gives x, while "\"x'" and a
// lone "\"" stay as they are.
std::string_view Unquote(std::string_view s)
{
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

// One physical line with offsets into the parsed text; name and value are views into that text, so
// a Line is valid only while that string lives.
struct Line {
    enum Kind { Other, Section, Entry } kind = Other;
    // For "a=1\r\nb" the first line has begin 0, end 3 and next 5, and the second has begin 5, end
    // 6 and next 6.
    size_t begin = 0, end = 0, next = 0; // text, without and with its line break
    std::string_view name;
    // Empty when the entry has no "="; an empty view when the line is "key=" with nothing after
    // it.
    std::optional<std::string_view> value;
};

// Each physical line gets exactly one Line, so each begin equals the previous line's next. A
// trimmed line starting with "[" is a header, one starting with ";" or a blank line is Other, and
// anything else is an entry.
std::vector<Line> Parse(std::string_view text)
{
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        Line line;
        line.begin = pos;
        const size_t nl = text.find('\n', pos);
        line.next = nl == std::string_view::npos ? text.size() : nl + 1;
        line.end = nl == std::string_view::npos ? text.size() : nl;
        // Dropping the CR makes CRLF and LF files parse alike, and Edit, which replaces [begin,
        // end), keeps the original line break.
        if (line.end > line.begin && text[line.end - 1] == '\r')
            --line.end;
        const std::string_view body = Trim(text.substr(line.begin, line.end - line.begin));
        if (!body.empty() && body.front() == '[') {
            line.kind = Line::Section;
            // Text after the closing bracket is ignored, and the name is trimmed, so "[ Boot ] x"
            // names Boot.
            line.name = Trim(body.substr(1, FindAnsiChar(body.substr(1), ']')));
        } else if (!body.empty() && body.front() != ';') {
            line.kind = Line::Entry;
            // Only the first "=" splits, so "a=b=c" gives name a and value b=c.
            const size_t eq = FindAnsiChar(body, '=');
            line.name = Trim(body.substr(0, eq));
            if (eq != std::string_view::npos)
                line.value = Unquote(Trim(body.substr(eq + 1)));
        }
        lines.push_back(line);
        pos = line.next;
    }
    return lines;
}

// The lines of the first section of that name: [first, last) in lines, first being the header.
std::optional<std::pair<size_t, size_t>> FindSection(const std::vector<Line>& lines, std::string_view section)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != Line::Section || !AnsiEqualNoCase(lines[i].name, section))
            continue;
        size_t last = i + 1;
        // The range stops at the next header of any name, or at the end of the lines for the last
        // section.
        while (last < lines.size() && lines[last].kind != Line::Section)
            ++last;
        return std::pair{i, last};
    }
    return std::nullopt;
}

// Searches only after the header and returns the first entry whose name matches without regard to
// case.
std::optional<size_t> FindKey(const std::vector<Line>& lines, std::pair<size_t, size_t> range, std::string_view key)
{
    for (size_t i = range.first + 1; i < range.second; ++i)
        if (lines[i].kind == Line::Entry && AnsiEqualNoCase(lines[i].name, key))
            return i;
    return std::nullopt;
}

// An entry found without "=" gives nothing here, so callers fall back to their default as if the
// key were missing.
std::optional<std::string> Lookup(std::string_view text, std::string_view section, std::string_view key)
{
    const std::vector<Line> lines = Parse(text);
    const auto range = FindSection(lines, section);
    if (!range)
        return std::nullopt;
    const auto at = FindKey(lines, *range, key);
    if (!at || !lines[*at].value)
        return std::nullopt;
    return std::string(*lines[*at].value);
}

// Keeps the first spelling of a name and drops later ones that differ only in case; the linear
// search makes listing quadratic in the number of names.
void AddUnique(std::vector<std::string>& names, std::string_view name)
{
    if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return AnsiEqualNoCase(n, name); }))
        names.emplace_back(name);
}

// Lines without "=" are listed, but an entry with an empty name, such as a line starting with "=",
// is not.
std::vector<std::string> KeysOf(std::string_view text, std::string_view section)
{
    const std::vector<Line> lines = Parse(text);
    std::vector<std::string> keys;
    if (const auto range = FindSection(lines, section))
        for (size_t i = range->first + 1; i < range->second; ++i)
            if (lines[i].kind == Line::Entry && !lines[i].name.empty())
                AddUnique(keys, lines[i].name);
    return keys;
}

// Unlike KeysOf, an empty "[]" header is listed as an empty name.
std::vector<std::string> SectionsOf(std::string_view text)
{
    std::vector<std::string> sections;
    for (const Line& line : Parse(text))
        if (line.kind == Line::Section)
            AddUnique(sections, line.name);
    return sections;
}

// The text after one write, or nothing when the write changes nothing.
std::optional<std::string> Edit(std::string_view text, std::string_view section, std::optional<std::string_view> key,
                                 std::optional<std::string_view> value)
{
    const std::vector<Line> lines = Parse(text);
    const auto range = FindSection(lines, section);
    // Copies the text with bytes [from, to) replaced; the offsets are valid because lines came
    // from parsing this same text.
    auto splice = [&](size_t from, size_t to, std::string_view with) {
        return std::string(text.substr(0, from)) + std::string(with) + std::string(text.substr(to));
    };
    // With no key, the whole section goes, from its header up to the next header, so comments and
    // blank lines inside it go too.
    if (!key) {
        if (!range)
            return std::nullopt;
        // The last section in the text runs to its end.
        const size_t to = range->second < lines.size() ? lines[range->second].begin : text.size();
        return splice(lines[range->first].begin, to, "");
    }
    const std::optional<size_t> at = range ? FindKey(lines, *range, *key) : std::nullopt;
    // Deleting a key that is not there changes nothing, so nothing is written.
    if (!value) {
        if (!at)
            return std::nullopt;
        // Removes the entry with its line break.
        return splice(lines[*at].begin, lines[*at].next, "");
    }
    // Replaces only [begin, end), so the line break stays and the stored name keeps its case, but
    // leading blanks, spacing and quotes go: "  Key = 'x'" becomes "Key=new".
    if (at)
        return splice(lines[*at].begin, lines[*at].end, std::string(lines[*at].name) + "=" + std::string(*value));
    // New lines always end in CRLF, whatever the file uses.
    const std::string entry = std::string(*key) + "=" + std::string(*value) + "\r\n";
    // A missing section is appended after a blank line, with a break first if the text lacks a
    // final one: "[a]\r\nx=1" becomes "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n"; empty text gets just
    // "[b]\r\ny=2\r\n".
    if (!range) {
        std::string out(text);
        if (!out.empty() && out.back() != '\n')
            out += "\r\n";
        if (!out.empty())
            out += "\r\n";
        return out + "[" + std::string(section) + "]\r\n" + entry;
    }
    // After the section's last line that is not blank, so blank lines before the next section stay.
    size_t after = range->first;
    // Only blank Other lines are passed over, so comment lines count and the entry goes after a
    // trailing comment; an empty section gets it right after the header.
    for (size_t i = range->first + 1; i < range->second; ++i)
        if (lines[i].kind != Line::Other || !Trim(text.substr(lines[i].begin, lines[i].end - lines[i].begin)).empty())
            after = i;
    const Line& last = lines[after];
    const bool broken = last.next == last.end; // the file ends on this line without a line break
    // Inserting at next leaves the last line whole; when that line had no break, CRLF goes first
    // so the entry starts its own line.
    return splice(last.next, last.next, (broken ? "\r\n" : "") + entry);
}

// Binary mode keeps CR bytes, so Parse offsets match the file; nothing comes back when the file
// cannot be opened.
std::optional<std::string> ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Readers see either the old or the whole new text, because the complete text is written beside
// the target and then renamed over it; after a failed rename the sibling is removed and false is
// returned.
bool WriteFileAtomically(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::path aside = file;
    // The sibling is the file name plus a fixed suffix, so it lies in the target's folder.
    aside += ".arvn-new";
    {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        if (!(out << text) || !out.flush())
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(aside, file, ec);
    if (ec)
        std::filesystem::remove(aside, ec);
    return !ec;
}

// Copies at most size - 1 bytes and always terminates: "abcdef" with size 4 gives "abc" and 3. A
// null buffer or size 0 copies nothing and gives 0.
DWORD CopyOut(std::string_view s, char* buffer, DWORD size)
{
    if (!buffer || size == 0)
        return 0;
    const DWORD n = static_cast<DWORD>(std::min<size_t>(s.size(), size - 1));
    std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
    return n;
}

// Writes each name with its terminator and then one more. A name that does not fit is cut so that
// the last two bytes are terminators, and size - 2 is returned. Example: "ab" and "cd" with size 6
// give "ab\0c\0\0" and 4.
DWORD CopyList(const std::vector<std::string>& names, char* buffer, DWORD size)
{
    if (!buffer || size == 0)
        return 0;
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    DWORD pos = 0;
    for (const std::string& name : names) {
        if (pos + name.size() + 1 > size - 1) {
            const DWORD fits = size - 2 - pos;
            std::memcpy(buffer + pos, name.data(), fits);
            buffer[size - 2] = buffer[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(buffer + pos, name.c_str(), name.size() + 1);
        pos += static_cast<DWORD>(name.size() + 1);
    }
    buffer[pos] = '\0';
    // An empty list still yields two terminators; size is at least 2 here, so buffer[1] exists.
    if (pos == 0)
        buffer[1] = '\0';
    return pos;
}

// The host file behind a profile file name; a bare name is in the Windows folder.
std::optional<std::filesystem::path> ProfileHostPath(const char* file)
{
    if (!file || !*file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    const std::string_view name(file);
    // Bare means no backslash, slash or colon, so "sub\x.ini" and "C:x.ini" are mapped as given
    // rather than placed in the Windows folder.
    const bool bare = FindAnsiChar(name, '\\') == std::string_view::npos && FindAnsiChar(name, '/') == std::string_view::npos &&
                      FindAnsiChar(name, ':') == std::string_view::npos;
    const HostPath host = MapWindowsPath(bare ? "C:\\WINDOWS\\" + std::string(name) : std::string(name));
    if (!host) {
        // The mapping's error code becomes the caller's last error.
        SetLastError(host.code);
        return std::nullopt;
    }
    return host.path;
}

} // namespace

std::optional<std::string> ReadProfileValue(const std::filesystem::path& file, std::string_view section,
                                            std::string_view key)
{
    const auto text = ReadFile(file);
    return text ? Lookup(*text, section, key) : std::nullopt;
}

std::vector<std::string> ReadProfileKeys(const std::filesystem::path& file, std::string_view section)
{
    const auto text = ReadFile(file);
    return text ? KeysOf(*text, section) : std::vector<std::string>{};
}

bool WriteProfileValue(const std::filesystem::path& file, std::string_view section,
                       std::optional<std::string_view> key, std::optional<std::string_view> value)
{
    // A missing file counts as empty text, so the first write creates it holding only the new
    // section.
    const std::string text = ReadFile(file).value_or("");
    const auto edited = Edit(text, section, key, value);
    // When Edit reports no change, this succeeds without touching the file.
    return !edited || WriteFileAtomically(file, *edited);
}

DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                              DWORD size, const char* file)
{
    const auto host = ProfileHostPath(file);
    // A null or unmappable file name gives empty text, so every read below yields the default or
    // an empty list.
    const std::string text = host ? ReadFile(*host).value_or("") : "";
    // A null section lists section names and ignores key and default.
    if (!section)
        return CopyList(SectionsOf(text), buffer, size);
    if (!key)
        return CopyList(KeysOf(text, section), buffer, size);
    if (const auto value = Lookup(text, section, key))
        return CopyOut(*value, buffer, size);
    // Only trailing blanks of the default are removed; a found value is returned as Lookup gave
    // it.
    std::string_view fallback = defaultValue ? defaultValue : "";
    while (!fallback.empty() && IsBlank(fallback.back()))
        fallback.remove_suffix(1);
    return CopyOut(fallback, buffer, size);
}

UINT GetPrivateProfileInt(const char* section, const char* key, INT defaultValue, const char* file)
{
    const auto host = ProfileHostPath(file);
    const auto value = (host && section && key) ? ReadProfileValue(*host, section, key) : std::nullopt;
    if (!value)
        return static_cast<UINT>(defaultValue);
    UINT n = 0;
    // Reads leading digits and stops at the first other character: "12ab" gives 12, and "-5" gives
    // 0 rather than the default. Larger values wrap modulo 2^32.
    for (char c : *value) {
        if (c < '0' || c > '9')
            break;
        n = n * 10 + static_cast<UINT>(c - '0');
    }
    return n;
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file)
{
    const auto host = ProfileHostPath(file);
    if (!host)
        return 0;
    if (!section) {
        // All three null only flushes the cache, which this stand-in does not keep.
        if (!key && !value)
            return 1;
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The folder must exist; the file itself need not.
    if (!std::filesystem::is_directory(host->parent_path())) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (!WriteProfileValue(*host, section, key ? std::optional<std::string_view>(key) : std::nullopt,
                           value ? std::optional<std::string_view>(value) : std::nullopt)) {
        // Any failure to write is reported as access denied.
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return 1;
}

DWORD GetProfileString(const char* section, const char* key, const char* defaultValue, char* buffer, DWORD size)
{
    // WIN.INI is a bare name, so ProfileHostPath places it in the Windows folder.
    return GetPrivateProfileString(section, key, defaultValue, buffer, size, "WIN.INI");
}

UINT GetProfileInt(const char* section, const char* key, INT defaultValue)
{
    return GetPrivateProfileInt(section, key, defaultValue, "WIN.INI");
}

BOOL WriteProfileString(const char* section, const char* key, const char* value)
{
    return WritePrivateProfileString(section, key, value, "WIN.INI");
}

// ---- INF files ----

std::optional<InfFile> InfFile::Load(const std::filesystem::path& file)
{
    // Keeps the whole text; each query below parses it again.
    auto text = ReadFile(file);
    if (!text)
        return std::nullopt;
    InfFile inf;
    inf.text_ = std::move(*text);
    return inf;
}

std::optional<std::string> InfFile::Value(std::string_view section, std::string_view key) const
{
    return Lookup(text_, section, key);
}

bool InfFile::HasSection(std::string_view section) const { return FindSection(Parse(text_), section).has_value(); }

std::vector<std::vector<std::string>> InfFile::Lines(std::string_view section) const
{
    const std::vector<Line> lines = Parse(text_);
    std::vector<std::vector<std::string>> out;
    const auto range = FindSection(lines, section);
    if (!range)
        return out;
    // Only entry lines become rows; comments, blank lines and the header are skipped.
    for (size_t i = range->first + 1; i < range->second; ++i) {
        if (lines[i].kind != Line::Entry)
            continue;
        // Fields come from the raw line, not from the parsed name and value, so "=" is an ordinary
        // character here.
        std::string_view rest = text_;
        rest = rest.substr(lines[i].begin, lines[i].end - lines[i].begin);
        std::vector<std::string> fields;
        std::string field;
        bool quoted = false;
        size_t j = 0;
        auto finish = [&] {
            fields.emplace_back(Unquote(Trim(field)));
            field.clear();
        };
        for (; j < rest.size(); ++j) {
            const char c = rest[j];
            // A lead byte takes its trail byte with it, so a trail byte equal to a quote, ";" or
            // "," never splits or ends the line.
            if (IsDBCSLeadByte(static_cast<unsigned char>(c)) && j + 1 < rest.size()) {
                field += rest.substr(j, 2);
                ++j;
            } else if (c == '"') {
                quoted = !quoted;
                field += c;
            } else if (!quoted && c == ';') {
                break;
            } else if (!quoted && c == ',') {
                finish();
            } else {
                field += c;
            }
        }
        // The last field is always finished, so "a," gives two fields, a and an empty one.
        finish();
        out.push_back(std::move(fields));
    }
    return out;
}

} // namespace win32
