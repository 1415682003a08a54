/*
 * Keeps the process's ANSI code page in an atomic, and every helper reads it at call time.
 * Conversion goes through iconv using the page's name. Case folding, searching and splitting walk
 * the bytes from the start, and on the Japanese page they skip the trail byte after each lead
 * byte. A SetAnsiCodePage call changes only calls made after it.
 */
#include "platform/win32/ansi.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <iconv.h>

namespace win32 {

namespace {

std::atomic<CodePage> currentPage{CodePage::Western};

const char* IconvName(CodePage page) { return page == CodePage::Japanese ? "CP932" : "CP1252"; }

std::optional<std::string> Convert(const char* to, const char* from, std::string_view text)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // Four bytes per input byte plus four is room for any character encoded as UTF-8; the reverse
    // direction never needs more bytes than it reads.
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t done = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // An iconv error (an unmappable or cut-off sequence) and unread input both count as failure,
    // so partly converted text is not returned.
    if (done == static_cast<size_t>(-1) || inLeft != 0)
        return std::nullopt;
    // outLeft is the room iconv left unused, so this trims to what it wrote.
    out.resize(out.size() - outLeft);
    return out;
}

unsigned char UpperByte(unsigned char c, CodePage page)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 'a' + 'A');
    // Code page 932 folds ASCII letters only.
    if (page != CodePage::Western)
        return c;
    // 1252: the Latin-1 small letters sit 0x20 above their capitals, except the division sign;
    // š, œ, ž and ÿ have capitals elsewhere.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<unsigned char>(c - 0x20);
    switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
    }
}

} // namespace

void SetAnsiCodePage(CodePage page) { currentPage = page; }
CodePage AnsiCodePage() { return currentPage; }

bool IsDBCSLeadByte(unsigned char c)
{
    return currentPage == CodePage::Japanese && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC));
}

std::optional<std::string> AnsiToUtf8(std::string_view ansi) { return Convert("UTF-8", IconvName(currentPage), ansi); }
std::optional<std::string> Utf8ToAnsi(std::string_view utf8) { return Convert(IconvName(currentPage), "UTF-8", utf8); }

std::string AnsiUpper(std::string_view text)
{
    const CodePage page = currentPage;
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        // In 932 the bytes 0x82 0x61 stay as they are: 0x82 is a lead byte, so 0x61 is skipped
        // even though alone it would fold to 'A'.
        if (IsDBCSLeadByte(c))
            ++i; // the trail byte is not a letter of its own
        else
            out[i] = static_cast<char>(UpperByte(c, page));
    }
    return out;
}

// Folding keeps the length, so unequal sizes can never match and skip building both copies.
bool AnsiEqualNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && AnsiUpper(a) == AnsiUpper(b); }

size_t FindAnsiChar(std::string_view text, char c, size_t from)
{
    // Characters are only known from the start, so the scan begins there.
    for (size_t i = 0; i < text.size(); ++i) {
        // In 932 text "\x81\x5C\\", a search for '\\' skips index 1 as a trail byte and returns 2.
        if (i >= from && text[i] == c)
            return i;
        if (IsDBCSLeadByte(static_cast<unsigned char>(text[i])))
            ++i;
    }
    return std::string_view::npos;
}

std::vector<std::string_view> SplitAnsiPath(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    size_t i = 0;
    // cut closes the part ending before i and starts the next one after the separator;
    // back-to-back separators give an empty range, which the i > start test drops, so "a\\\\b"
    // yields "a" and "b".
    auto cut = [&] {
        if (i > start)
            parts.push_back(path.substr(start, i - start));
        start = i + 1;
    };
    while (i < path.size()) {
        if (IsDBCSLeadByte(static_cast<unsigned char>(path[i]))) {
            i = std::min(i + 2, path.size()); // a lead byte at the very end stands alone
            continue;
        }
        if (path[i] == '\\' || path[i] == '/')
            cut();
        ++i;
    }
    cut();
    return parts;
}

} // namespace win32
