// The eight direction cursors of the flight, 32x32, black outline and white body, each a cursor
// resource: the hot spot (two words), then a two-colour picture twice its height (the image's
// rows, then the mask's, bottom row first). Two shapes are drawn, the upward and the up-right
// arrow; the other six are those turned by quarter turns, so every arrow has the same outline.
#include <array>
#include <string_view>

#include "tools/cursor/qlprik.h"

using namespace win32;

namespace {

constexpr int kSize = 32;
constexpr int kRowBytes = kSize / 8;
constexpr int kHeaderBytes = 40;
constexpr int kColourBytes = 2 * 4;
constexpr int kResourceBytes = 4 + kHeaderBytes + kColourBytes + 2 * kSize * kRowBytes;

constexpr int Abs(int v) { return v < 0 ? -v : v; }

// Inside the arrow before any turn: the upward arrow (tip at 15,0) or the up-right one (tip at
// 29,2, its axis the diagonal x - y).
constexpr bool Inside(bool diagonal, int x, int y)
{
    if (x < 0 || y < 0 || x >= kSize || y >= kSize)
        return false;
    if (!diagonal)
        return (y <= 11 && Abs(x - 15) <= y) || (y >= 12 && y <= 27 && Abs(x - 15) <= 3);
    const int along = x - y, across = Abs(x + y - 31);
    return (along >= 12 && along <= 27 && across <= 27 - along) || (along >= -20 && along < 12 && across <= 4);
}

// Turned a quarter clockwise `turns` times: the unturned point that lands on (x, y).
constexpr bool InsideTurned(bool diagonal, int turns, int x, int y)
{
    for (int t = 0; t < turns; ++t) {
        const int fromX = y, fromY = kSize - 1 - x;
        x = fromX;
        y = fromY;
    }
    return Inside(diagonal, x, y);
}

// 0 clear, 1 outline, 2 body.
constexpr int Pixel(int direction, int x, int y)
{
    const bool diagonal = direction % 2 == 1;
    const int turns = direction / 2;
    if (!InsideTurned(diagonal, turns, x, y))
        return 0;
    const bool edge = !InsideTurned(diagonal, turns, x - 1, y) || !InsideTurned(diagonal, turns, x + 1, y) ||
                      !InsideTurned(diagonal, turns, x, y - 1) || !InsideTurned(diagonal, turns, x, y + 1);
    return edge ? 1 : 2;
}

// The tip, turned like the picture.
constexpr POINT HotSpot(int direction)
{
    POINT p = direction % 2 ? POINT{29, 2} : POINT{15, 0};
    for (int t = 0; t < direction / 2; ++t)
        p = {kSize - 1 - p.y, p.x};
    return p;
}

using Resource = std::array<char, kResourceBytes>;

constexpr void PutWord(Resource& r, int at, unsigned value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        r[size_t(at + i)] = char((value >> (8 * i)) & 0xFF);
}

constexpr Resource MakeCursor(int direction)
{
    Resource r{};
    const POINT hot = HotSpot(direction);
    PutWord(r, 0, unsigned(hot.x), 2);
    PutWord(r, 2, unsigned(hot.y), 2);
    constexpr int header = 4;
    PutWord(r, header + 0, kHeaderBytes, 4);
    PutWord(r, header + 4, kSize, 4);
    PutWord(r, header + 8, 2 * kSize, 4);
    PutWord(r, header + 12, 1, 2); // planes
    PutWord(r, header + 14, 1, 2); // bits per pixel
    constexpr int colours = header + kHeaderBytes;
    PutWord(r, colours + 4, 0xFFFFFF, 4); // colour 1 white, colour 0 black
    constexpr int image = colours + kColourBytes;
    constexpr int mask = image + kSize * kRowBytes;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const int row = kSize - 1 - y, bit = 0x80 >> (x % 8);
            const size_t at = size_t(row * kRowBytes + x / 8);
            const int p = Pixel(direction, x, y);
            if (p == 2)
                r[size_t(image) + at] = char(r[size_t(image) + at] | bit);
            if (p == 0)
                r[size_t(mask) + at] = char(r[size_t(mask) + at] | bit);
        }
    return r;
}

constexpr std::array<Resource, QLPRIK_CURSOR_COUNT> kCursors = {MakeCursor(0), MakeCursor(1), MakeCursor(2),
                                                                MakeCursor(3), MakeCursor(4), MakeCursor(5),
                                                                MakeCursor(6), MakeCursor(7)};

constexpr ModuleResource Entry(int direction)
{
    return {RT_CURSOR, WORD(QLPRIK_FIRST_CURSOR + direction),
            std::string_view(kCursors[size_t(direction)].data(), kCursors[size_t(direction)].size())};
}

constexpr ModuleResource kResources[] = {Entry(0), Entry(1), Entry(2), Entry(3),
                                         Entry(4), Entry(5), Entry(6), Entry(7)};

} // namespace

std::span<const ModuleResource> PrikCursorResources() { return kResources; }
