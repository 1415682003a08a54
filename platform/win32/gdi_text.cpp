// Text from the unifont hex files: one line a character, "XXXX:" and the glyph's 16 rows in hex
// (32 digits for 8 pixels wide, 64 for 16). The Japanese file serves a Japanese root.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/win32/ansi.h"
#include "platform/win32/gdi_state.h"
#include "platform/win32/scheduler.h"

namespace win32 {

using namespace detail;

namespace {

// Every glyph is 16 rows, so measured text is always 16 high and each DrawText line moves down by
// this much.
constexpr int kGlyphHeight = 16;

struct Glyph {
    int width = 8;
    std::array<uint16_t, kGlyphHeight> rows{}; // leftmost pixel in the top bit of the width
    // Bit shifts pixel x into bit 0: with width 8 and x 0 it shifts by 7, reading the top of the
    // eight bits; with width 16 and x 15 it shifts by 0.
    bool Bit(int x, int y) const { return rows[size_t(y)] >> (width - 1 - x) & 1; }
};

using Font = std::unordered_map<char32_t, Glyph>;

// What a character without a glyph shows: an empty box.
Glyph Box()
{
    Glyph g;
    // The default glyph is 8 wide and blank; rows 2 and 13 get the edge pattern, rows 3 to 12 the
    // sides, and rows 0, 1, 14 and 15 stay empty.
    for (int y = 2; y <= 13; ++y)
        g.rows[size_t(y)] = (y == 2 || y == 13) ? 0x7E : 0x42;
    return g;
}

std::string FontFolder()
{
    const char* set = std::getenv("ARVN_UNIFONT_DIR");
    return set && *set ? set : "/usr/share/unifont";
}

Font ReadFont(const std::string& path)
{
    Font font;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(':');
        // The code point before the colon may have one to six hex digits; any other line is
        // skipped.
        if (colon == std::string::npos || colon == 0 || colon > 6)
            continue;
        // The glyph ends at the first non-hex character; when there is none, npos makes the length
        // wrap and substr takes the rest of the line.
        const std::string hex = line.substr(colon + 1, line.find_first_not_of("0123456789ABCDEFabcdef", colon + 1) -
                                                           (colon + 1));
        // 32 digits are 16 rows of 2 (8 pixels wide), 64 are 16 rows of 4 (16 wide).
        if (hex.size() != 32 && hex.size() != 64)
            continue;
        Glyph g;
        g.width = hex.size() == 32 ? 8 : 16;
        const size_t digits = size_t(g.width / 4);
        for (size_t y = 0; y < kGlyphHeight; ++y)
            g.rows[y] = uint16_t(std::strtoul(hex.substr(y * digits, digits).c_str(), nullptr, 16));
        // A code point listed twice keeps the later glyph; a missing file leaves the font empty,
        // so every character draws as Box.
        font[char32_t(std::strtoul(line.substr(0, colon).c_str(), nullptr, 16))] = g;
    }
    return font;
}

const Font& CurrentFont()
{
    // Each file is read once and cached. The lock spans both lookup and read. The returned
    // reference stays valid because entries are never erased and unordered_map keeps elements in
    // place on rehash.
    static std::mutex lock;
    static std::unordered_map<std::string, Font> fonts;
    const std::string name = AnsiCodePage() == CodePage::Japanese ? "unifont_jp.hex" : "unifont.hex";
    const std::lock_guard hold(lock);
    auto it = fonts.find(name);
    if (it == fonts.end())
        it = fonts.emplace(name, ReadFont(FontFolder() + "/" + name)).first;
    return it->second;
}

// The first code point of UTF-8 text; nothing when it is not one.
std::optional<char32_t> FirstCodePoint(const std::string& utf8)
{
    if (utf8.empty())
        return std::nullopt;
    const auto b = [&](size_t i) { return char32_t(static_cast<unsigned char>(utf8[i])); };
    const size_t length = b(0) < 0x80 ? 1 : b(0) < 0xE0 ? 2 : b(0) < 0xF0 ? 3 : 4;
    if (utf8.size() < length)
        return std::nullopt;
    if (length == 1)
        return b(0);
    // The mask keeps the lead byte's payload bits (0x1F for 2 bytes, 0x0F for 3, 0x07 for 4); each
    // further byte adds six bits.
    char32_t c = b(0) & (0x7F >> length);
    for (size_t i = 1; i < length; ++i)
        c = c << 6 | (b(i) & 0x3F);
    return c;
}

// The code points of UTF-8 text.
std::vector<char32_t> CodePoints(std::string_view utf8)
{
    std::vector<char32_t> points;
    for (size_t i = 0; i < utf8.size();) {
        // Four bytes cover any code point; an incomplete sequence ends decoding there.
        const auto c = FirstCodePoint(std::string(utf8.substr(i, 4)));
        if (!c)
            break;
        points.push_back(*c);
        i += *c < 0x80 ? 1 : *c < 0x800 ? 2 : *c < 0x10000 ? 3 : 4;
    }
    return points;
}

// The glyphs of ANSI text, a double-byte character kept whole; text the code page cannot
// convert whole goes a character at a time.
std::vector<Glyph> Glyphs(std::string_view text)
{
    const Font& font = CurrentFont();
    std::vector<size_t> lengths;
    // 2 for a lead byte with a byte after it, else 1, so a lead byte at the very end counts alone.
    for (size_t i = 0; i < text.size(); i += lengths.back())
        lengths.push_back(IsDBCSLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1);
    std::vector<std::optional<char32_t>> points(lengths.size());
    // The whole-string conversion is used only when it yields one code point per ANSI character,
    // keeping points aligned with lengths; otherwise each character converts alone, and one that
    // fails gets none.
    if (const auto whole = AnsiToUtf8(text); whole && CodePoints(*whole).size() == lengths.size()) {
        const std::vector<char32_t> all = CodePoints(*whole);
        std::copy(all.begin(), all.end(), points.begin());
    } else {
        for (size_t n = 0, at = 0; n < lengths.size(); at += lengths[n++]) {
            const auto utf8 = AnsiToUtf8(text.substr(at, lengths[n]));
            points[n] = utf8 ? FirstCodePoint(*utf8) : std::nullopt;
        }
    }
    std::vector<Glyph> glyphs;
    for (const auto& c : points) {
        const auto it = c ? font.find(*c) : font.end();
        // A character without a code point or a glyph becomes Box, so the result always holds one
        // glyph per ANSI character.
        glyphs.push_back(it != font.end() ? it->second : Box());
    }
    return glyphs;
}

int Width(const std::vector<Glyph>& glyphs)
{
    int width = 0;
    for (const Glyph& g : glyphs)
        width += g.width;
    return width;
}

std::string_view TextOf(const char* text, int length)
{
    if (!text)
        return {};
    return length < 0 ? std::string_view(text) : std::string_view(text, size_t(length));
}

// Draws glyphs with the context's colours and mode, inside clip; underline is the index of the
// glyph to underline, or -1.
void Draw(const DCRecord& dc, Surface& s, int x, int y, const std::vector<Glyph>& glyphs, const RECT& clip,
          int underline = -1)
{
    const DWORD ink = ContextValue(dc, s, dc.text);
    const DWORD paper = ContextValue(dc, s, dc.back);
    for (size_t n = 0; n < glyphs.size(); ++n) {
        const Glyph& g = glyphs[n];
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int col = 0; col < g.width; ++col) {
                const int px = x + col, py = y + row;
                // Pixels off the surface or outside clip are skipped; clip's right and bottom
                // edges are exclusive.
                if (!s.Inside(px, py) || px < clip.left || px >= clip.right || py < clip.top || py >= clip.bottom)
                    continue;
                // The underline is the bottom row of one glyph, drawn in ink; unset pixels get
                // paper only in OPAQUE mode.
                if (g.Bit(col, row) || (int(n) == underline && row == kGlyphHeight - 1))
                    s.Set(px, py, ink);
                else if (dc.bkMode == OPAQUE)
                    s.Set(px, py, paper);
            }
        x += g.width;
    }
}

constexpr RECT kNoClip{-0x40000000, -0x40000000, 0x40000000, 0x40000000};

} // namespace

COLORREF SetTextColor(HDC dc, COLORREF color)
{
    PlatformCall();
    DCRecord* record = FindDC(dc);
    return record ? std::exchange(record->text, color) : CLR_INVALID;
}

COLORREF SetBkColor(HDC dc, COLORREF color)
{
    PlatformCall();
    DCRecord* record = FindDC(dc);
    return record ? std::exchange(record->back, color) : CLR_INVALID;
}

int SetBkMode(HDC dc, int mode)
{
    PlatformCall();
    DCRecord* record = FindDC(dc);
    // Other modes are refused with 0 and change nothing; otherwise the previous mode is returned.
    if (!record || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    return std::exchange(record->bkMode, mode);
}

BOOL GetTextExtentPoint32(HDC dc, const char* text, int length, SIZE* size)
{
    PlatformCall();
    // Null text passes only with length 0, measuring 0 wide and 16 high.
    if (!FindDC(dc) || !size || (!text && length))
        return 0;
    *size = {Width(Glyphs(TextOf(text, length))), kGlyphHeight};
    return 1;
}

BOOL TextOut(HDC dc, int x, int y, const char* text, int length)
{
    PlatformCall();
    const DCRecord* record = FindDC(dc);
    const auto surface = record ? TargetOf(*record) : nullptr;
    if (!surface || (!text && length))
        return 0;
    // 16-bit coordinates, as Windows 95's GDI keeps them.
    Draw(*record, *surface, int16_t(x), int16_t(y), Glyphs(TextOf(text, length)), kNoClip);
    return 1;
}

int DrawText(HDC dc, const char* text, int length, RECT* rect, UINT format)
{
    PlatformCall();
    const DCRecord* record = FindDC(dc);
    const auto surface = record ? TargetOf(*record) : nullptr;
    if (!surface || !rect || (!text && length))
        return 0;
    // Lines, with the prefix characters taken out and the underlined character noted.
    struct Line {
        std::string text;
        int underline = -1;
    };
    std::vector<Line> lines(1);
    const std::string_view all = TextOf(text, length);
    for (size_t i = 0; i < all.size(); ++i) {
        const char c = all[i];
        // Carriage returns are dropped, and with DT_SINGLELINE so are newlines, joining all text
        // into one line.
        if (c == '\r' || (c == '\n' && (format & DT_SINGLELINE)))
            continue;
        if (c == '\n') {
            lines.emplace_back();
            continue;
        }
        // Unless DT_NOPREFIX is set, '&' is dropped and the next character kept. If that character
        // is not another '&', it is underlined; its index is the glyph count so far. So "&&" shows
        // one '&', and a final '&' stays as it is.
        if (c == '&' && !(format & DT_NOPREFIX) && i + 1 < all.size()) {
            ++i;
            if (all[i] != '&')
                lines.back().underline = int(Glyphs(lines.back().text).size());
        }
        // The trail byte joins its lead, so no newline or '&' check splits a double-byte
        // character.
        const bool lead = IsDBCSLeadByte(static_cast<unsigned char>(all[i])) && i + 1 < all.size();
        lines.back().text += all.substr(i, lead ? 2 : 1);
        i += lead ? 1 : 0;
    }
    const int height = int(lines.size()) * kGlyphHeight;
    // DT_CALCRECT only measures. It sets right to left plus the widest line and bottom to top plus
    // the total height, both summed in 64 bits before the LONG cast.
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const Line& line : lines)
            widest = std::max(widest, Width(Glyphs(line.text)));
        rect->right = LONG(int64_t(rect->left) + widest);
        rect->bottom = LONG(int64_t(rect->top) + height);
        return height;
    }
    // The box is cut to 16-bit coordinates like TextOut's and also serves as the clip.
    const RECT box{int16_t(rect->left), int16_t(rect->top), int16_t(rect->right), int16_t(rect->bottom)};
    int y = box.top;
    // Vertical alignment applies to single lines only: a box from 0 to 40 centres at y = (40 - 16)
    // / 2 = 12, and DT_BOTTOM gives 24.
    if ((format & DT_SINGLELINE) && (format & DT_VCENTER))
        y = box.top + (box.bottom - box.top - kGlyphHeight) / 2;
    else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM))
        y = box.bottom - kGlyphHeight;
    for (const Line& line : lines) {
        const std::vector<Glyph> glyphs = Glyphs(line.text);
        const int width = Width(glyphs);
        int x = box.left;
        // For a box from 0 to 100 and a 24-wide line, DT_CENTER gives x = 38 and DT_RIGHT gives
        // 76; a line wider than the box starts left of it and is clipped.
        if (format & DT_CENTER)
            x = box.left + (box.right - box.left - width) / 2;
        else if (format & DT_RIGHT)
            x = box.right - width;
        Draw(*record, *surface, x, y, glyphs, box, line.underline);
        y += kGlyphHeight;
    }
    return height;
}

} // namespace win32
