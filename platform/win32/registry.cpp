/*
 * Keeps an in-memory registry of three root trees and serves the Reg* calls on it. Keys form a
 * tree of shared_ptr nodes whose names match without regard to case. Handles are numbers mapped to
 * a key and the access granted with it. Predefined handles resolve to fixed paths below a root,
 * and those paths are created on first use. Every Registry method takes the one mutex in State.
 * Load parses a whole REGEDIT4 file into changes and applies them only if all of it parsed; Save
 * writes the machine and users roots through a temporary file and a rename.
 */
#include "platform/win32/registry.h"

#include "platform/win32/ansi.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace win32 {

namespace {

// Folds only A to Z, so bytes above 0x7F stay as they are.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Every key and value name is compared through this, with case ignored.
bool SameName(std::string_view a, std::string_view b) { return AnsiEqualNoCase(a, b); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

// Strips only spaces and tabs; the parser's constructor removes a trailing '\r' separately.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// A named value; the empty name is the key's default value, which files write as '@'.
struct Value {
    std::string name;
    DWORD type;
    std::vector<BYTE> data;
};

// Windows 95's limits: longer names and deeper keys are refused, which also keeps a saved
// file (every key spelled with its full path) bounded.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxKeyDepth = 512; // levels below a root key

struct Key {
    std::string name;
    // Walk sets this to the parent's depth plus one, and roots stay at 0. CreateKey adds it to a
    // new path's length when checking kMaxKeyDepth.
    size_t depth = 0; // levels below its root
    // MarkDeleted sets this once the key has left the tree; Resolve then answers ERROR_BADKEY for
    // any handle to it.
    bool deleted = false;
    // Kept in insertion order. EnumKey, Save and Export follow this order, and SetSubkeyOrder can
    // change it.
    std::vector<std::shared_ptr<Key>> children;
    std::vector<Value> values;

    Key() = default;
    // Copying is barred, so a subtree is shared only through shared_ptr.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // Frees the subtree one key at a time rather than by nested destructors, so depth never
    // costs stack. Keys still held by a handle are left to their last owner.
    ~Key()
    {
        std::vector<std::shared_ptr<Key>> pending = std::move(children);
        while (!pending.empty()) {
            std::shared_ptr<Key> key = std::move(pending.back());
            pending.pop_back();
            // A child still held elsewhere, for instance by a handle, keeps its children. When
            // that last owner lets go, the child's own destructor runs this loop over them.
            if (key.use_count() == 1) {
                std::move(key->children.begin(), key->children.end(), std::back_inserter(pending));
                key->children.clear();
            }
        }
    }

    // Linear search, case ignored. Walk reuses a matching child rather than adding a second one,
    // so names under one key stay distinct.
    std::shared_ptr<Key> FindChild(std::string_view childName) const
    {
        for (const auto& child : children)
            if (SameName(child->name, childName))
                return child;
        return nullptr;
    }

    // Returns values.end() when nothing matches; the empty name finds the default value.
    std::vector<Value>::iterator FindValue(std::string_view valueName)
    {
        return std::find_if(values.begin(), values.end(), [&](const Value& v) { return SameName(v.name, valueName); });
    }
};

// Handles keep removed keys alive; marking the whole subtree lets them answer ERROR_BADKEY.
// Walked with a list rather than by recursion, so depth never costs stack.
void MarkDeleted(const std::shared_ptr<Key>& top)
{
    std::vector<std::shared_ptr<Key>> pending{top};
    while (!pending.empty()) {
        std::shared_ptr<Key> key = std::move(pending.back());
        pending.pop_back();
        key->deleted = true;
        // Children are moved out, so the removed subtree no longer links its keys. Each of them
        // lives on only while something else, such as a handle, holds it.
        std::move(key->children.begin(), key->children.end(), std::back_inserter(pending));
        key->children.clear();
    }
}

// REG_SZ keeps the string up to its first zero and always one terminator, whatever size the
// caller passed, so sizes read back are stable.
std::vector<BYTE> StoredData(DWORD type, const BYTE* data, DWORD size)
{
    // For REG_SZ, "ab\0cd" with size 6 is stored as "ab\0" (3 bytes), and "ab" with size 2 and no
    // terminator also becomes "ab\0".
    std::vector<BYTE> bytes(data, data + size);
    if (type == REG_SZ) {
        bytes.erase(std::find(bytes.begin(), bytes.end(), BYTE{0}), bytes.end());
        bytes.push_back(0);
    }
    return bytes;
}

void StoreValue(Key& key, std::string_view name, DWORD type, const BYTE* data, DWORD size)
{
    std::vector<BYTE> bytes = StoredData(type, data, size);
    // A value whose name matches with case ignored is overwritten in place. It keeps its position
    // and its first spelling.
    auto it = key.FindValue(name);
    if (it == key.values.end()) {
        key.values.push_back(Value{std::string(name), type, std::move(bytes)});
    } else {
        it->type = type;
        it->data = std::move(bytes);
    }
}

// "A\B\C" -> {A, B, C}; "" -> {}. One trailing backslash is accepted, empty parts are not.
bool SplitPath(std::string_view path, std::vector<std::string>* parts)
{
    parts->clear();
    if (path.empty())
        return true;
    // Only one trailing backslash is dropped. "A\" gives {A}, while "A\\" leaves an empty last
    // part and fails. A leading or lone backslash gives an empty first part and fails too.
    if (FindAnsiChar(path, '\\', path.size() - 1) == path.size() - 1)
        path.remove_suffix(1);
    for (;;) {
        const size_t cut = FindAnsiChar(path, '\\');
        const std::string_view part = path.substr(0, cut);
        if (part.empty())
            return false;
        parts->emplace_back(part);
        if (cut == std::string_view::npos)
            return true;
        path.remove_prefix(cut + 1);
    }
}

// Empty when a path of the given parts below a key at baseDepth keeps the limits; otherwise
// what it breaks, naming the key.
std::string BrokenLimit(const std::vector<std::string>& parts, size_t baseDepth)
{
    // The message quotes only the first 32 characters of an overlong name.
    for (const std::string& part : parts)
        if (part.size() > kMaxKeyNameLength)
            return "key name \"" + part.substr(0, 32) + "...\" is " + std::to_string(part.size()) +
                   " characters long, more than " + std::to_string(kMaxKeyNameLength);
    // For example, a 2-part path below a key at depth 511 would reach 513 and is refused.
    if (baseDepth + parts.size() > kMaxKeyDepth)
        return "key \"" + parts.back() + "\" lies " + std::to_string(baseDepth + parts.size()) +
               " levels deep, more than " + std::to_string(kMaxKeyDepth);
    return {};
}

// With create, missing parts are added and *created is set; without it, the first missing part
// gives nullptr. Walk only ever sets *created, so the caller must start it as false.
std::shared_ptr<Key> Walk(std::shared_ptr<Key> key, const std::vector<std::string>& parts, bool create,
                          bool* created = nullptr)
{
    for (const auto& part : parts) {
        auto child = key->FindChild(part);
        if (!child) {
            if (!create)
                return nullptr;
            child = std::make_shared<Key>();
            child->name = part;
            child->depth = key->depth + 1;
            key->children.push_back(child);
            if (created)
                *created = true;
        }
        key = std::move(child);
    }
    return key;
}

// parts must not be empty, since parts.back() is read first. DeleteKey refuses an empty path, and
// ParseKeyLine refuses deleting a root.
LONG RemoveKey(const std::shared_ptr<Key>& base, std::vector<std::string> parts)
{
    const std::string last = parts.back();
    parts.pop_back();
    auto parent = Walk(base, parts, false);
    auto target = parent ? parent->FindChild(last) : nullptr;
    if (!target)
        return ERROR_FILE_NOT_FOUND;
    // The key is unlinked before it is marked, so the tree no longer reaches it. Open handles keep
    // it alive but see it as deleted.
    std::erase(parent->children, target);
    MarkDeleted(target);
    return ERROR_SUCCESS;
}

// Three separate trees; kRootCount sizes the arrays indexed by Root.
enum Root { kMachine, kUsers, kDynData, kRootCount };
constexpr std::string_view kRootNames[kRootCount] = {"HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_DYN_DATA"};

struct Predefined {
    HKEY handle;
    std::string_view name;
    Root root;
    std::string_view path; // below the root; aliases of Windows 95 point into another root
};

// HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_CURRENT_CONFIG have no tree of their own. They
// resolve to these paths inside HKEY_LOCAL_MACHINE or HKEY_USERS, so whatever is written through
// them shows up there.
constexpr Predefined kPredefined[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", kMachine, "SOFTWARE\\Classes"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", kUsers, ".DEFAULT"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", kMachine, ""},
    {HKEY_USERS, "HKEY_USERS", kUsers, ""},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG", kMachine, "Config\\0001"},
    {HKEY_DYN_DATA, "HKEY_DYN_DATA", kDynData, ""},
};

const Predefined* FindPredefined(HKEY handle)
{
    for (const auto& p : kPredefined)
        if (p.handle == handle)
            return &p;
    return nullptr;
}

// Matches a root name from a key line or an Export path, with case ignored.
const Predefined* FindPredefined(std::string_view name)
{
    for (const auto& p : kPredefined)
        if (SameName(p.name, name))
            return &p;
    return nullptr;
}

// The paths in kPredefined always split cleanly, so SplitPath's result is not checked here.
std::vector<std::string> PathOf(const Predefined& p)
{
    std::vector<std::string> parts;
    SplitPath(p.path, &parts);
    return parts;
}

// A 5-character name needs *size of at least 6 to hold the terminator. On success *size becomes 5;
// on ERROR_MORE_DATA, out and *size are left untouched.
LONG CopyName(std::string_view name, char* out, DWORD* size)
{
    if (name.size() + 1 > *size)
        return ERROR_MORE_DATA;
    std::copy(name.begin(), name.end(), out);
    out[name.size()] = '\0';
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// type and size may be null. With data null, only the size is reported. When the room is too
// small, *size is still set to the needed count before ERROR_MORE_DATA is returned, so a caller
// can retry with that size.
LONG CopyData(const Value& value, DWORD* type, BYTE* data, DWORD* size)
{
    if (type)
        *type = value.type;
    if (!size)
        return ERROR_SUCCESS;
    const DWORD room = *size;
    *size = static_cast<DWORD>(value.data.size());
    if (!data)
        return ERROR_SUCCESS;
    if (room < value.data.size())
        return ERROR_MORE_DATA;
    std::copy(value.data.begin(), value.data.end(), data);
    return ERROR_SUCCESS;
}

// REGEDIT4 text: parsed into changes first, applied only when the whole file is good.

struct ValueChange {
    // Empty for the default value ('@').
    std::string name;
    bool remove = false;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// One key section. path is the full path below the root, with any predefined alias already
// expanded.
struct KeyChange {
    bool remove = false;
    Root root = kMachine;
    std::vector<std::string> path;
    std::vector<ValueChange> values;
};

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f'); }

// Accepts 1 to maxDigits hex digits and nothing else, with no prefix and no sign; "1A" gives 26.
// With maxDigits 8 the result always fits a DWORD.
bool ParseHexNumber(std::string_view digits, size_t maxDigits, DWORD* out)
{
    if (digits.empty() || digits.size() > maxDigits || !std::all_of(digits.begin(), digits.end(), IsHexDigit))
        return false;
    *out = 0;
    for (char c : digits) {
        const char lower = AsciiLower(c);
        *out = *out * 16 + static_cast<DWORD>(lower <= '9' ? lower - '0' : lower - 'a' + 10);
    }
    return true;
}

// "01, ff" gives {0x01, 0xFF}, and a blank list gives no bytes. An empty item, as in "01,," or
// "01,", fails the whole list.
bool ParseHexBytes(std::string_view list, std::vector<BYTE>* out)
{
    list = Trim(list);
    if (list.empty())
        return true;
    for (;;) {
        const size_t cut = list.find(',');
        DWORD byte;
        if (!ParseHexNumber(Trim(list.substr(0, cut)), 2, &byte))
            return false;
        out->push_back(static_cast<BYTE>(byte));
        if (cut == std::string_view::npos)
            return true;
        list.remove_prefix(cut + 1);
    }
}

// Reads a quoted string starting at text[*pos]; only \\ and \" are escapes.
bool ParseQuoted(std::string_view text, size_t* pos, std::string* out)
{
    // text[*pos] must be the opening quote. On success *pos points just past the closing quote and
    // escapes are dropped, so the file text "a\"b" gives a"b.
    size_t i = *pos + 1;
    for (; i < text.size() && text[i] != '"'; ++i) {
        if (IsDBCSLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) {
            out->push_back(text[i++]); // a trail byte may be a backslash or a quote
        } else if (text[i] == '\\') {
            // Any other escape, or a backslash at the very end, fails the line.
            if (++i == text.size() || (text[i] != '\\' && text[i] != '"'))
                return false;
        }
        out->push_back(text[i]);
    }
    // No closing quote was found before the line ended.
    if (i == text.size())
        return false;
    *pos = i + 1;
    return true;
}

// Parses a whole REGEDIT4 text, and label_ starts each error message. lines_ are views into the
// text given to the constructor, so that text must outlive the parser.
class RegFileParser {
public:
    RegFileParser(std::string label, std::string_view text) : label_(std::move(label))
    {
        // The condition is <= so that a text ending in '\n' still yields a final empty line. An
        // empty text yields one line, which keeps lines_ non-empty for Parse's std::min(i,
        // lines_.size() - 1).
        for (size_t start = 0; start <= text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view line = text.substr(start, end - start);
            // In CRLF files, the '\r' before each '\n' is dropped here.
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            lines_.push_back(line);
            start = end + 1;
        }
    }

    bool Parse(std::vector<KeyChange>* changes)
    {
        size_t i = 0;
        // Blank lines and ';' comment lines may come before the header.
        while (i < lines_.size() && Skippable(lines_[i]))
            ++i;
        // After trimming, the header must be exactly "REGEDIT4", compared with case.
        if (i == lines_.size() || Trim(lines_[i]) != "REGEDIT4")
            return Fail(std::min(i, lines_.size() - 1), "expected REGEDIT4 header");
        for (++i; i < lines_.size(); ++i) {
            const std::string_view text = Trim(lines_[i]);
            if (Skippable(text))
                continue;
            // Skippable has ruled out empty lines, so front() is safe here.
            if (text.front() == '[') {
                KeyChange change;
                if (!ParseKeyLine(i, text, &change))
                    return false;
                changes->push_back(std::move(change));
            } else if (text.front() == '"' || text.front() == '@') {
                // A value line belongs to the most recent key section.
                if (changes->empty())
                    return Fail(i, "value outside a key section");
                if (changes->back().remove)
                    return Fail(i, "values cannot follow a key deletion");
                ValueChange value;
                if (!ParseValueLine(i, text, &value))
                    return false;
                changes->back().values.push_back(std::move(value));
            } else {
                return Fail(i, "expected \"name\"=value");
            }
        }
        return true;
    }

    const std::string& Error() const { return error_; }

private:
    static bool Skippable(std::string_view line)
    {
        line = Trim(line);
        return line.empty() || line.front() == ';';
    }

    bool Fail(size_t line, std::string_view what)
    {
        error_ = label_ + ": line " + std::to_string(line + 1) + ": " + std::string(what);
        return false;
    }

    bool ParseKeyLine(size_t line, std::string_view text, KeyChange* change)
    {
        // text starts with '[', so once it also ends with ']' it holds at least 2 characters and
        // size() - 2 cannot underflow; "[]" gives an empty inner part.
        if (text.back() != ']')
            return Fail(line, "expected ']' at the end of the key line");
        std::string_view inner = text.substr(1, text.size() - 2);
        // A leading '-' marks a key deletion, as in "[-HKEY_USERS\A]".
        change->remove = !inner.empty() && inner.front() == '-';
        if (change->remove)
            inner.remove_prefix(1);
        const size_t cut = inner.find('\\');
        const std::string_view rootName = inner.substr(0, cut);
        // Aliases such as HKEY_CURRENT_USER are accepted here, and PathOf below expands them into
        // the root that backs them.
        const Predefined* root = FindPredefined(rootName);
        if (!root)
            return Fail(line, "unknown root key \"" + std::string(rootName) + "\"");
        std::vector<std::string> below;
        if (cut != std::string_view::npos && !SplitPath(inner.substr(cut + 1), &below))
            return Fail(line, "empty key name in path");
        // Checked on the part written in the file, so "[-HKEY_CLASSES_ROOT]" is refused even
        // though its expanded path is not empty.
        if (change->remove && below.empty())
            return Fail(line, "a root key cannot be deleted");
        change->root = root->root;
        change->path = PathOf(*root);
        change->path.insert(change->path.end(), below.begin(), below.end());
        // Checked from depth 0, because change->path starts at the root.
        if (const std::string broken = BrokenLimit(change->path, 0); !broken.empty())
            return Fail(line, broken);
        return true;
    }

    // Advances line past any continuation lines of folded hex data.
    bool ParseValueLine(size_t& line, std::string_view text, ValueChange* value)
    {
        // Errors name the value's first line even after continuation lines have been consumed.
        const size_t first = line;
        // For the default value, value->name stays empty.
        size_t pos = 1; // past '@', the default value
        if (text.front() == '"') {
            pos = 0;
            if (!ParseQuoted(text, &pos, &value->name))
                return Fail(first, "bad value name");
        }
        text = Trim(text.substr(pos));
        if (text.empty() || text.front() != '=')
            return Fail(first, "expected \"name\"=value");
        text = Trim(text.substr(1));
        // Only "=-" exactly deletes the value; type and data stay unset.
        if (text == "-") {
            value->remove = true;
            return true;
        }
        if (!text.empty() && text.front() == '"') {
            std::string s;
            size_t end = 0;
            if (!ParseQuoted(text, &end, &s))
                return Fail(first, "bad string value");
            // Only blanks may follow the closing quote.
            if (!Trim(text.substr(end)).empty())
                return Fail(first, "unexpected text after the string");
            value->type = REG_SZ;
            value->data.assign(s.begin(), s.end());
            // The string is stored with one terminator, the form StoredData keeps for REG_SZ.
            value->data.push_back(0);
            return true;
        }
        // Takes 1 to 8 hex digits, stored little-endian: "dword:00000102" gives the bytes 02 01 00
        // 00.
        if (StartsWithNoCase(text, "dword:")) {
            DWORD number;
            if (!ParseHexNumber(text.substr(6), 8, &number))
                return Fail(first, "bad dword value");
            value->type = REG_DWORD;
            for (int shift = 0; shift < 32; shift += 8)
                value->data.push_back(static_cast<BYTE>(number >> shift));
            return true;
        }
        // "hex:" gives REG_BINARY, while "hex(N):" reads N in hex as the type, so "hex(7):" stores
        // type 7.
        if (StartsWithNoCase(text, "hex")) {
            text.remove_prefix(3);
            value->type = REG_BINARY;
            if (!text.empty() && text.front() == '(') {
                const size_t close = text.find(')');
                if (close == std::string_view::npos || !ParseHexNumber(text.substr(1, close - 1), 8, &value->type))
                    return Fail(first, "bad hex(type)");
                text.remove_prefix(close + 1);
            }
            if (text.empty() || text.front() != ':')
                return Fail(first, "expected ':' after hex");
            std::string bytes(text.substr(1));
            // A trailing backslash continues the bytes on the next line, which is trimmed and
            // appended. Each step advances the caller's line index, so Parse resumes after the
            // folded block.
            while (!bytes.empty() && bytes.back() == '\\') {
                bytes.pop_back();
                if (++line == lines_.size())
                    return Fail(first, "hex data continues past the end of the file");
                bytes += Trim(lines_[line]);
            }
            if (!ParseHexBytes(bytes, &value->data))
                return Fail(first, "bad hex data");
            return true;
        }
        return Fail(first, "unknown kind of value data");
    }

    std::string label_;
    std::vector<std::string_view> lines_;
    std::string error_;
};

std::string Quote(std::string_view s)
{
    std::string out = "\"";
    for (size_t i = 0; i < s.size(); ++i) {
        if (IsDBCSLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size())
            out += s[i++]; // the trail byte goes out as it is
        else if (s[i] == '\\' || s[i] == '"')
            out += '\\';
        out += s[i];
    }
    return out + '"';
}

void WriteValue(std::string& out, const Value& value)
{
    // An empty name is written as '@', the default value.
    std::string line = value.name.empty() ? std::string("@") : Quote(value.name);
    line += '=';
    const std::vector<BYTE>& d = value.data;
    char buf[16];
    // A string holding CR or LF cannot sit on one quoted line, so it falls through to the
    // hex(type) form.
    const bool oneLineString = std::none_of(d.begin(), d.end(), [](BYTE b) { return b == '\r' || b == '\n'; });
    if (value.type == REG_SZ && oneLineString) {
        // size() - 1 leaves out the terminator that StoredData keeps for every stored REG_SZ.
        line += Quote(std::string_view(reinterpret_cast<const char*>(d.data()), d.size() - 1));
    } else if (value.type == REG_DWORD && d.size() == 4) {
        const DWORD number = DWORD{d[0]} | DWORD{d[1]} << 8 | DWORD{d[2]} << 16 | DWORD{d[3]} << 24;
        std::snprintf(buf, sizeof buf, "dword:%08x", number);
        line += buf;
    } else {
        if (value.type == REG_BINARY) {
            line += "hex:";
        } else {
            std::snprintf(buf, sizeof buf, "hex(%x):", value.type);
            line += buf;
        }
        // Fold as regedit does, keeping each line within 80 columns.
        size_t column = line.size();
        for (size_t i = 0; i < d.size(); ++i) {
            // Each byte takes 3 columns with its comma and the last byte takes 2. For a line
            // already at column 20, 19 pieces fit (to 77); the 20th would reach 80, so the line
            // breaks with a backslash and goes on indented two spaces.
            const size_t piece = i + 1 < d.size() ? 3 : 2;
            if (column + piece > 79) {
                line += "\\\n  ";
                column = 2;
            }
            std::snprintf(buf, sizeof buf, i + 1 < d.size() ? "%02x," : "%02x", d[i]);
            line += buf;
            column += piece;
        }
    }
    out += line;
    out += '\n';
}

// Recursion depth follows key depth. A root with no values writes no header, but every other key
// gets a header even when empty, so empty keys survive a save and reload.
void WriteKey(std::string& out, const std::string& path, const Key& key, bool isRoot)
{
    if (!isRoot || !key.values.empty()) {
        out += '[' + path + "]\n";
        for (const Value& value : key.values)
            WriteValue(out, value);
        out += '\n';
    }
    for (const auto& child : key.children)
        WriteKey(out, path + '\\' + child->name, *child, false);
}

constexpr std::string_view kTempMark = ".tmp";

// A save writes "<file>.tmp<pid>-<serial>" and renames it; a save killed before the rename
// leaves it behind. Those of processes that no longer run are removed; a live process may be
// saving right now, so its files stay.
void RemoveStaleTemporaries(const std::filesystem::path& file)
{
    // Matches "<name>.tmp<pid>-<serial>" where both numbers have 1 to 10 decimal digits; any other
    // file with the prefix is left alone.
    const std::string prefix = file.filename().string() + std::string(kTempMark);
    std::error_code ec;
    // A bare file name is looked for in the current directory.
    const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    // With ec, a missing or unreadable directory does not throw and the loop runs zero times.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix))
            continue;
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        const size_t dash = rest.find('-');
        const auto digits = [](std::string_view d) {
            return !d.empty() && d.size() <= 10 &&
                   std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (dash == std::string_view::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)))
            continue;
        const unsigned long long pid = std::stoull(std::string(rest.substr(0, dash)));
        // A pid counts as gone only when kill with signal 0 fails with ESRCH. EPERM means the
        // process runs but is not signalable, so its file stays. The range test keeps the cast to
        // pid_t exact, and our own pid is never gone.
        const bool gone = pid > 0 && pid <= INT32_MAX && pid_t(pid) != ::getpid() && ::kill(pid_t(pid), 0) != 0 &&
                          errno == ESRCH;
        // Removal goes through ec, so a file that another process removed first is no error.
        if (gone)
            std::filesystem::remove(entry.path(), ec);
    }
}

FileResult WriteAtomically(const std::filesystem::path& file, const std::string& text)
{
    // pid plus serial keeps names distinct across threads and processes, and O_EXCL refuses any
    // name that already exists.
    static std::atomic<unsigned> serial{0};
    std::filesystem::path temp = file;
    temp += std::string(kTempMark) + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    // Every failure unlinks the temporary, so a failed save leaves the old file as it was. The
    // message names the target file.
    auto fail = [&](const char* what, int err) {
        ::unlink(temp.c_str());
        return FileResult{file.string() + ": " + what + ": " + std::generic_category().message(err)};
    };
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail("cannot create a temporary file", errno);
    // write may write less than asked, so the loop resumes at done and retries on EINTR.
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return fail("write failed", err);
        }
        done += static_cast<size_t>(n);
    }
    // fsync runs before the rename so that the renamed file already has its data on disk.
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return fail("flush failed", err);
    }
    if (::close(fd) != 0)
        return fail("close failed", errno);
    // rename replaces the old file in one step, so a reader sees the whole old text or the whole
    // new text.
    if (::rename(temp.c_str(), file.c_str()) != 0)
        return fail("rename failed", errno);
    return {};
}

// Handles look nothing like the predefined ones and are never reused, so a closed handle
// stays invalid.
constexpr uint32_t kFirstHandle = 0x00001000;

} // namespace

// Every Registry method takes lock before touching roots, handles or nextHandle.
struct Registry::State {
    struct Open {
        std::shared_ptr<Key> key;
        DWORD access;
    };

    std::mutex lock;
    std::array<std::shared_ptr<Key>, kRootCount> roots;
    std::unordered_map<uint32_t, Open> handles;
    // Only ever grows, and Reset leaves it as it is, so a handle from before a Clear stays invalid
    // afterwards.
    uint32_t nextHandle = kFirstHandle;

    State() { Reset(); }

    // Gives each root a fresh empty tree and drops every open handle; keys held only by those
    // handles go with them.
    void Reset()
    {
        for (auto& root : roots)
            root = std::make_shared<Key>();
        handles.clear();
    }

    // needed is an access mask. Predefined handles skip both the access and the deleted checks,
    // and resolving one creates its path: using HKEY_CURRENT_USER makes HKEY_USERS\.DEFAULT exist.
    LONG Resolve(HKEY handle, DWORD needed, std::shared_ptr<Key>* key)
    {
        if (const Predefined* p = FindPredefined(handle)) {
            *key = Walk(roots[p->root], PathOf(*p), true);
            return ERROR_SUCCESS;
        }
        auto it = handles.find(static_cast<uint32_t>(handle));
        if (it == handles.end())
            return ERROR_INVALID_HANDLE;
        if (it->second.key->deleted)
            return ERROR_BADKEY;
        if ((it->second.access & needed) != needed)
            return ERROR_ACCESS_DENIED;
        *key = it->second.key;
        return ERROR_SUCCESS;
    }

    // A handle is its number cast to HKEY, starting at kFirstHandle.
    HKEY NewHandle(std::shared_ptr<Key> key, DWORD access)
    {
        const uint32_t id = nextHandle++;
        handles.emplace(id, Open{std::move(key), access});
        return static_cast<HKEY>(id);
    }

    // Changes run in file order, so "[-X]" followed later by "[X]" leaves X present, holding only
    // the later section's values. Deleting a missing key is ignored.
    void Apply(const std::vector<KeyChange>& changes)
    {
        for (const KeyChange& change : changes) {
            const auto& root = roots[change.root];
            if (change.remove) {
                RemoveKey(root, change.path);
                continue;
            }
            auto key = Walk(root, change.path, true);
            // Values go through StoreValue, so REG_SZ data is trimmed to one terminator here too.
            // Deleting a value that is not there is no error.
            for (const ValueChange& value : change.values) {
                if (!value.remove)
                    StoreValue(*key, value.name, value.type, value.data.data(), static_cast<DWORD>(value.data.size()));
                else if (auto it = key->FindValue(value.name); it != key->values.end())
                    key->values.erase(it);
            }
        }
    }
};

Registry::Registry() : state_(std::make_unique<State>()) {}

Registry::~Registry() = default;

// No rights are needed on the base. The new handle gets the access asked for, which is not checked
// against the base handle's own access.
LONG Registry::OpenKey(HKEY key, const char* subKey, DWORD access, HKEY* result)
{
    // *result is cleared before anything else, so a failure after this check returns a null
    // handle.
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = HKEY{};
    std::lock_guard guard(state_->lock);
    std::shared_ptr<Key> base;
    if (const LONG rc = state_->Resolve(key, 0, &base); rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::string> parts;
    // A null or empty subKey opens a new handle to the base key itself.
    if (!SplitPath(subKey ? subKey : "", &parts))
        return ERROR_INVALID_PARAMETER;
    auto found = Walk(base, parts, false);
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    *result = state_->NewHandle(std::move(found), access);
    return ERROR_SUCCESS;
}

LONG Registry::CreateKey(HKEY key, const char* subKey, DWORD access, HKEY* result, DWORD* disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = HKEY{};
    std::lock_guard guard(state_->lock);
    std::shared_ptr<Key> base;
    if (const LONG rc = state_->Resolve(key, 0, &base); rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::string> parts;
    // Limits count from the base key's depth, so a path too long or too deep is refused with
    // ERROR_INVALID_PARAMETER even when the key already exists.
    if (!SplitPath(subKey ? subKey : "", &parts) || !BrokenLimit(parts, base->depth).empty())
        return ERROR_INVALID_PARAMETER;
    auto found = Walk(base, parts, false);
    const bool existed = found != nullptr;
    if (!existed) {
        // KEY_CREATE_SUB_KEY is needed only when something must be made; opening an existing key
        // needs no rights on the base.
        if (const LONG rc = state_->Resolve(key, KEY_CREATE_SUB_KEY, &base); rc != ERROR_SUCCESS)
            return rc;
        found = Walk(base, parts, true);
    }
    if (disposition)
        *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = state_->NewHandle(std::move(found), access);
    return ERROR_SUCCESS;
}

LONG Registry::CloseKey(HKEY key)
{
    std::lock_guard guard(state_->lock);
    // Predefined handles are never truly open, so closing one always succeeds.
    if (FindPredefined(key))
        return ERROR_SUCCESS;
    // A second close of the same handle answers ERROR_INVALID_HANDLE.
    return state_->handles.erase(static_cast<uint32_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG Registry::QueryValue(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size)
{
    // A data buffer without a size gives no room to check against.
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(state_->lock);
    std::shared_ptr<Key> k;
    if (const LONG rc = state_->Resolve(key, KEY_QUERY_VALUE, &k); rc != ERROR_SUCCESS)
        return rc;
    auto it = k->FindValue(name ? name : "");
    if (it == k->values.end())
        return ERROR_FILE_NOT_FOUND;
    return CopyData(*it, type, data, size);
}

LONG Registry::SetValue(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size)
{
    if (!data && size)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(state_->lock);
    std::shared_ptr<Key> k;
    if (const LONG rc = state_->Resolve(key, KEY_SET_VALUE, &k); rc != ERROR_SUCCESS)
        return rc;
    // A null or empty name sets the key's default value.
    StoreValue(*k, name ? name : "", type, data, size);
    return ERROR_SUCCESS;
}

LONG Registry::DeleteValue(HKEY key, const char* name)
{
    std::lock_guard guard(state_->lock);
    std::shared_ptr<Key> k;
    if (const LONG rc = state_->Resolve(key, KEY_SET_VALUE, &k); rc != ERROR_SUCCESS)
        return rc;
    auto it = k->FindValue(name ? name : "");
    if (it == k->values.end())
        return ERROR_FILE_NOT_FOUND;
    k->values.erase(it);
    return ERROR_SUCCESS;
}

LONG Registry::DeleteKey(HKEY key, const char* subKey)
{
    std::lock_guard guard(state_->lock);
    std::shared_ptr<Key> base;
    if (const LONG rc = state_->Resolve(key, 0, &base); rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::string> parts;
    // An empty path would name the base key itself, which is refused. Subkeys go along with the
    // removed key, and any handle to them then answers ERROR_BADKEY. The base handle needs no
    // rights.
    if (!SplitPath(subKey ? subKey : "", &parts) || parts.empty())
        return ERROR_INVALID_PARAMETER;
    return RemoveKey(base, std::move(parts));
}

LONG Registry::EnumKey(HKEY key, DWORD index, char* name, DWORD* nameSize)
{
    if (!name || !nameSize)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(state_->lock);
    std::shared_ptr<Key> k;
    if (const LONG rc = state_->Resolve(key, KEY_ENUMERATE_SUB_KEYS, &k); rc != ERROR_SUCCESS)
        return rc;
    // index counts children in their current order, and an index past the end ends the
    // enumeration.
    if (index >= k->children.size())
        return ERROR_NO_MORE_ITEMS;
    return CopyName(k->children[index]->name, name, nameSize);
}

LONG Registry::EnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* type, BYTE* data,
                         DWORD* dataSize)
{
    if (!name || !nameSize || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(state_->lock);
    std::shared_ptr<Key> k;
    if (const LONG rc = state_->Resolve(key, KEY_QUERY_VALUE, &k); rc != ERROR_SUCCESS)
        return rc;
    if (index >= k->values.size())
        return ERROR_NO_MORE_ITEMS;
    const Value& value = k->values[index];
    // A name buffer that is too small stops the call before any data is copied.
    if (const LONG rc = CopyName(value.name, name, nameSize); rc != ERROR_SUCCESS)
        return rc;
    return CopyData(value, type, data, dataSize);
}

// maxSubKeyLen and maxValueNameLen count characters without a terminator; maxValueLen counts
// bytes, including a REG_SZ terminator.
LONG Registry::QueryInfo(HKEY key, KeyInfo* info)
{
    if (!info)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(state_->lock);
    std::shared_ptr<Key> k;
    if (const LONG rc = state_->Resolve(key, KEY_QUERY_VALUE, &k); rc != ERROR_SUCCESS)
        return rc;
    *info = KeyInfo{};
    info->subKeys = static_cast<DWORD>(k->children.size());
    for (const auto& child : k->children)
        info->maxSubKeyLen = std::max(info->maxSubKeyLen, static_cast<DWORD>(child->name.size()));
    info->values = static_cast<DWORD>(k->values.size());
    for (const Value& value : k->values) {
        info->maxValueNameLen = std::max(info->maxValueNameLen, static_cast<DWORD>(value.name.size()));
        info->maxValueLen = std::max(info->maxValueLen, static_cast<DWORD>(value.data.size()));
    }
    return ERROR_SUCCESS;
}

// Named children move to the front in the order given, and the rest keep their relative order
// behind them: children A, B, C with names {C, A} become C, A, B. An unknown or repeated name
// fails and leaves the order untouched.
LONG Registry::SetSubkeyOrder(HKEY key, const std::vector<std::string>& names)
{
    std::lock_guard guard(state_->lock);
    std::shared_ptr<Key> k;
    if (const LONG rc = state_->Resolve(key, 0, &k); rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::shared_ptr<Key>> ordered;
    for (const std::string& name : names) {
        auto child = k->FindChild(name);
        if (!child)
            return ERROR_FILE_NOT_FOUND;
        if (std::find(ordered.begin(), ordered.end(), child) != ordered.end())
            return ERROR_INVALID_PARAMETER;
        ordered.push_back(std::move(child));
    }
    for (const auto& child : k->children)
        if (std::find(ordered.begin(), ordered.end(), child) == ordered.end())
            ordered.push_back(child);
    k->children = std::move(ordered);
    return ERROR_SUCCESS;
}

void Registry::Clear()
{
    std::lock_guard guard(state_->lock);
    state_->Reset();
}

FileResult Registry::Load(const std::filesystem::path& file, LoadMode mode)
{
    // Leftover temporaries of this file are cleared on load as well as on save.
    RemoveStaleTemporaries(file);
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return FileResult{file.string() + ": cannot open for reading"};
    // Read whole in binary mode, so '\r' reaches the parser, which drops it itself.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return FileResult{file.string() + ": read failed"};

    RegFileParser parser(file.filename().string(), text);
    std::vector<KeyChange> changes;
    if (!parser.Parse(&changes))
        return FileResult{parser.Error()};

    // The lock is taken only after parsing succeeds, so a bad file never touches the registry and
    // Replace clears it only for a good file.
    std::lock_guard guard(state_->lock);
    if (mode == LoadMode::Replace)
        state_->Reset();
    state_->Apply(changes);
    return {};
}

FileResult Registry::Save(const std::filesystem::path& file) const
{
    RemoveStaleTemporaries(file);
    std::string text = "REGEDIT4\n\n";
    {
        std::lock_guard guard(state_->lock);
        // HKEY_DYN_DATA is not saved. Aliases need no writing, since their keys live under these
        // two roots.
        for (Root root : {kMachine, kUsers})
            WriteKey(text, std::string(kRootNames[root]), *state_->roots[root], true);
    }
    return WriteAtomically(file, text);
}

std::optional<std::string> Registry::Export(std::string_view keyName) const
{
    const size_t cut = keyName.find('\\');
    const Predefined* p = FindPredefined(keyName.substr(0, cut));
    std::vector<std::string> parts;
    // A name such as "HKEY_CURRENT_USER\Software" expands through its alias to
    // HKEY_USERS\.DEFAULT\Software.
    if (!p || !SplitPath(cut == std::string_view::npos ? "" : keyName.substr(cut + 1), &parts))
        return std::nullopt;
    std::vector<std::string> path = PathOf(*p);
    path.insert(path.end(), parts.begin(), parts.end());
    std::lock_guard guard(state_->lock);
    std::shared_ptr<Key> key = state_->roots[p->root];
    std::string name(kRootNames[p->root]); // spelled as stored
    // The walk does not create keys, so exporting a missing key gives nullopt. That includes an
    // alias path never used since the last Reset.
    for (const std::string& part : path) {
        if (!(key = key->FindChild(part)))
            return std::nullopt;
        name += '\\' + key->name;
    }
    std::string text = "REGEDIT4\n\n";
    // Only a bare root may skip its header; an alias such as HKEY_CLASSES_ROOT has a path and
    // always gets one.
    WriteKey(text, name, *key, path.empty());
    return text;
}

// Built on first call; the Reg* functions below all go through it.
Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

namespace {

// Classes are not kept: every key reports an empty one.
LONG ReportEmptyClass(char* keyClass, DWORD* classSize)
{
    // A class buffer needs a size. Given room for at least the terminator, it gets an empty string
    // and *classSize becomes 0.
    if (keyClass && !classSize)
        return ERROR_INVALID_PARAMETER;
    if (!classSize)
        return ERROR_SUCCESS;
    if (keyClass) {
        if (*classSize == 0)
            return ERROR_MORE_DATA;
        keyClass[0] = '\0';
    }
    *classSize = 0;
    return ERROR_SUCCESS;
}

} // namespace

// options are ignored, and access is stored with the new handle.
LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD /*options*/, DWORD access, HKEY* result)
{
    return TheRegistry().OpenKey(key, subKey, access, result);
}

LONG RegOpenKey(HKEY key, const char* subKey, HKEY* result)
{
    return TheRegistry().OpenKey(key, subKey, KEY_ALL_ACCESS, result);
}

LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD /*reserved*/, const char* /*keyClass*/, DWORD /*options*/,
                    DWORD access, void* /*security*/, HKEY* result, DWORD* disposition)
{
    return TheRegistry().CreateKey(key, subKey, access, result, disposition);
}

LONG RegCreateKey(HKEY key, const char* subKey, HKEY* result)
{
    return TheRegistry().CreateKey(key, subKey, KEY_ALL_ACCESS, result, nullptr);
}

LONG RegCloseKey(HKEY key) { return TheRegistry().CloseKey(key); }

LONG RegQueryValueEx(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size)
{
    if (reserved)
        return ERROR_INVALID_PARAMETER;
    return TheRegistry().QueryValue(key, name, type, data, size);
}

LONG RegSetValueEx(HKEY key, const char* name, DWORD /*reserved*/, DWORD type, const BYTE* data, DWORD size)
{
    return TheRegistry().SetValue(key, name, type, data, size);
}

LONG RegDeleteValue(HKEY key, const char* name) { return TheRegistry().DeleteValue(key, name); }

LONG RegDeleteKey(HKEY key, const char* subKey) { return TheRegistry().DeleteKey(key, subKey); }

// The class and write time are filled in before the key is resolved; classes and times are not
// kept, so they come back empty and zero.
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved, char* keyClass,
                  DWORD* classSize, FILETIME* lastWriteTime)
{
    if (reserved)
        return ERROR_INVALID_PARAMETER;
    if (const LONG rc = ReportEmptyClass(keyClass, classSize); rc != ERROR_SUCCESS)
        return rc;
    if (lastWriteTime)
        *lastWriteTime = FILETIME{};
    return TheRegistry().EnumKey(key, index, name, nameSize);
}

LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD nameSize)
{
    // nameSize is the buffer's room; the length EnumKey writes back goes only to this local copy.
    return TheRegistry().EnumKey(key, index, name, &nameSize);
}

LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved, DWORD* type, BYTE* data,
                  DWORD* dataSize)
{
    if (reserved)
        return ERROR_INVALID_PARAMETER;
    return TheRegistry().EnumValue(key, index, name, nameSize, type, data, dataSize);
}

LONG RegQueryInfoKey(HKEY key, char* keyClass, DWORD* classSize, DWORD* reserved, DWORD* subKeys, DWORD* maxSubKeyLen,
                     DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen, DWORD* maxValueLen,
                     DWORD* securityDescriptorSize, FILETIME* lastWriteTime)
{
    if (reserved)
        return ERROR_INVALID_PARAMETER;
    // QueryInfo needs KEY_QUERY_VALUE on the handle.
    KeyInfo info;
    if (const LONG rc = TheRegistry().QueryInfo(key, &info); rc != ERROR_SUCCESS)
        return rc;
    if (const LONG rc = ReportEmptyClass(keyClass, classSize); rc != ERROR_SUCCESS)
        return rc;
    // Any count pointer may be null and is then skipped.
    auto put = [](DWORD* out, DWORD value) {
        if (out)
            *out = value;
    };
    put(subKeys, info.subKeys);
    put(maxSubKeyLen, info.maxSubKeyLen);
    put(values, info.values);
    put(maxValueNameLen, info.maxValueNameLen);
    put(maxValueLen, info.maxValueLen);
    put(maxClassLen, 0);
    put(securityDescriptorSize, 0);
    if (lastWriteTime)
        *lastWriteTime = FILETIME{};
    return ERROR_SUCCESS;
}

LONG RegistrySetSubkeyOrder(HKEY key, const std::vector<std::string>& names)
{
    return TheRegistry().SetSubkeyOrder(key, names);
}

} // namespace win32
