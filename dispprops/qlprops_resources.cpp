// QLPROPS's resources: the information page's templates and the bitmaps, drawn here as data.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "dispprops/info_page.h"
#include "dispprops/palette_page.h"
#include "dispprops/monitor_page.h"
#include "dispprops/qlprops.h"

using namespace win32;

namespace {

// ---- Templates ----

constexpr DWORD kPageStyle = WS_CHILD | WS_CAPTION | DS_MODALFRAME;
// Row n's labels and values sit at 70 + 13n, so the ninth row (n = 8) lands at 174. The label
// column spans 4 to 122 and the value column starts at 123 and ends at 225, inside the page's 227
// width.
constexpr short kLabelX = 4, kValueX = 123, kFirstRow = 70, kRowStep = 13, kLabelCx = 118, kValueCx = 102;

// A label takes id -1 because nothing looks it up, so every label can share that id.
constexpr DialogItem Label(int row, const char* text)
{
    return {-1, "STATIC", text, kLabelX, short(kFirstRow + row * kRowStep), kLabelCx, 10, 0};
}
// A value starts with empty text and is found by its id; the tests read each one back with
// ItemText.
constexpr DialogItem Value(int row, int id)
{
    return {id, "STATIC", "", kValueX, short(kFirstRow + row * kRowStep), kValueCx, 10, 0};
}

// labels[i] goes to row i, beside the value that InfoItems puts on the same row.
struct InfoTexts {
    const char* caption;
    const char* font;
    WORD points;
    const char* labels[9];
};
constexpr InfoTexts kEnglish = {"Quillon", "MS Sans Serif", 8,
                                {"Card Name:", "Graphic Chip:", "Graphic Memory:", "Monitor Type:",
                                 "Monitor Resolution:", "Desktop Resolution:", "Colors:", "Windows Driver Version:",
                                 "BIOS Version:"}};
// The Japanese texts use a 9-point font where the English ones use 8, but both keep the same
// layout and the same caption.
constexpr InfoTexts kJapanese = {"Quillon", "ＭＳ Ｐゴシック", 9,
                                 {"カード名:", "グラフィック チップ:", "グラフィック メモリ:", "モニタの種類:",
                                  "モニタの解像度:", "デスクトップの解像度:", "色数:", "Windows ドライバのバージョン:",
                                  "BIOS のバージョン:"}};

// The 22 items are four pictures plus nine label and value pairs. Listing fewer would leave the
// array's last entries value-initialized; listing more would not compile. The three small pictures
// are 44 wide, at x = 7, 58 and 109, so they are 51 apart.
constexpr std::array<DialogItem, 22> InfoItems(const InfoTexts& t)
{
    return {{
        {IDC_INFO_LOGO, "Logo", "", 7, 7, 148, 28, 0},
        {IDC_INFO_BOARD_PICTURE, "Board", "", 7, 38, 44, 26, 0},
        {IDC_INFO_MONITOR_PICTURE, "Monitor", "", 58, 38, 44, 26, 0},
        {IDC_INFO_SOFTWARE_PICTURE, "Software", "", 109, 38, 44, 26, 0},
        Label(0, t.labels[0]), Value(0, IDC_INFO_CARD),
        Label(1, t.labels[1]), Value(1, IDC_INFO_CHIP),
        Label(2, t.labels[2]), Value(2, IDC_INFO_MEMORY),
        Label(3, t.labels[3]), Value(3, IDC_INFO_MONITOR),
        Label(4, t.labels[4]), Value(4, IDC_INFO_DISPLAY),
        Label(5, t.labels[5]), Value(5, IDC_INFO_DESKTOP),
        Label(6, t.labels[6]), Value(6, IDC_INFO_COLORS),
        Label(7, t.labels[7]), Value(7, IDC_INFO_DRIVER),
        Label(8, t.labels[8]), Value(8, IDC_INFO_BIOS),
    }};
}
// These arrays are evaluated at compile time from the two text tables, one for each language.
constexpr auto kEnglishItems = InfoItems(kEnglish);
constexpr auto kJapaneseItems = InfoItems(kJapanese);
// Both languages share the page style and the 227 by 215 size, so only the caption, font and items
// differ.
constexpr DialogTemplate kJapaneseInfo = {kPageStyle, kJapanese.caption, kJapanese.font, kJapanese.points, 227, 215,
                                          kJapaneseItems};
constexpr DialogTemplate kEnglishInfo = {kPageStyle, kEnglish.caption, kEnglish.font, kEnglish.points, 227, 215,
                                         kEnglishItems};

// ---- Bitmaps: packed 8-bit pictures and 1-bit masks ----

struct Colour {
    // Picture writes each entry in the order blue, green, red, zero, so the fields here read in
    // the usual order.
    BYTE r, g, b;
};
using Painter = int (*)(int x, int y); // the colour index of a pixel, rows from the top

// Both bounds are inclusive, so In(x, y, 20, 14, 39, 27) covers 20 columns and 14 rows.
bool In(int x, int y, int left, int top, int right, int bottom)
{
    return x >= left && x <= right && y >= top && y <= bottom;
}

// Writes value little-endian, low byte first: Put(b, 40, 4) appends 28 00 00 00 in hex.
void Put(std::string& bytes, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes += char((value >> (8 * i)) & 0xFF);
}

// Lays out the 40-byte BITMAPINFOHEADER that an RT_BITMAP resource begins with: 4+4+4+2+2 bytes,
// then six 4-byte fields. It uses no compression, leaves the image size and resolutions at zero,
// and the colours-used field counts the table that follows.
std::string Header(int width, int height, int bpp, int colours)
{
    std::string b;
    Put(b, 40, 4);
    Put(b, uint32_t(width), 4);
    Put(b, uint32_t(height), 4); // bottom up
    Put(b, 1, 2);
    Put(b, uint32_t(bpp), 2);
    Put(b, 0, 4);
    Put(b, 0, 4);
    Put(b, 0, 4);
    Put(b, 0, 4);
    Put(b, uint32_t(colours), 4);
    Put(b, 0, 4);
    return b;
}

// The painter's results are written as palette indices without any check, so every painter must
// return indices smaller than its table's size.
std::string Picture(int width, int height, std::span<const Colour> table, Painter paint)
{
    std::string b = Header(width, height, 8, int(table.size()));
    for (const Colour& c : table) {
        b += char(c.b);
        b += char(c.g);
        b += char(c.r);
        b += char(0);
    }
    // Each 8-bit row is padded to a multiple of 4 bytes. The arrow strip is 150 wide, so (150+3) &
    // ~3 = 152, leaving two padding bytes of 0.
    const int stride = (width + 3) & ~3;
    // A positive height means the rows are stored bottom-up, so the loop walks y down while the
    // painter still counts rows from the top.
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < stride; ++x)
            b += char(x < width ? paint(x, y) : 0);
    return b;
}

// White where the picture shows nothing (index 0), black where it does.
std::string Mask(int width, int height, Painter paint)
{
    // Palette entry 0 is black and entry 1 is white, so a set bit gives white.
    std::string b = Header(width, height, 1, 2);
    Put(b, 0x000000, 4);
    Put(b, 0xFFFFFF, 4);
    // The 1-bit rows are padded to 32 bits: width 28 takes 4 bytes and width 220 takes 28 bytes
    // (224 bits).
    const int stride = ((width + 31) / 32) * 4;
    for (int y = height - 1; y >= 0; --y)
        for (int byte = 0; byte < stride; ++byte) {
            unsigned bits = 0;
            for (int bit = 0; bit < 8; ++bit) {
                // The leftmost pixel is the high bit, which is why the mask shifts 0x80 right.
                // Padding bits past the width also come out white.
                const int x = byte * 8 + bit;
                if (x >= width || paint(x, y) == 0)
                    bits |= 0x80u >> bit;
            }
            b += char(bits);
        }
    return b;
}

constexpr int kPictureCx = 64, kPictureCy = 40;

// Index 0 is black, but it also marks where the mask is white. The board's mask is made with the
// same painter, so only nonzero pixels are opaque.
constexpr Colour kBoardColours[] = {{0, 0, 0}, {0, 128, 0}, {200, 160, 0}, {48, 48, 48}, {192, 192, 192}};
// The order of the checks matters: the chip's rectangle lies inside the card's, so it must be
// tested first. Worked example: (13, 37) falls in the connector, 13 % 4 = 1 < 2, so the index is 2
// and the pixel is gold.
int Board(int x, int y)
{
    if (In(x, y, 20, 14, 39, 27))
        return 3; // the chip
    if (In(x, y, 4, 8, 59, 35))
        return 1;
    if (In(x, y, 0, 2, 3, 39))
        return 4; // the bracket
    if (In(x, y, 12, 36, 47, 39))
        return x % 4 < 2 ? 2 : 0; // the connector's fingers
    return 0;
}

// The screen (index 1) and the power light are both inside the case's rectangle, so each is tested
// before the case. The stand is a 16-wide neck over a 32-wide foot.
constexpr Colour kMonitorColours[] = {{0, 0, 0}, {0, 64, 160}, {224, 216, 184}, {128, 128, 128}, {0, 255, 0}};
int Monitor(int x, int y)
{
    if (In(x, y, 10, 3, 53, 26))
        return 1;
    if (In(x, y, 50, 28, 52, 29))
        return 4; // the power light
    if (In(x, y, 6, 0, 57, 31))
        return 2;
    if (In(x, y, 24, 32, 39, 35) || In(x, y, 16, 36, 47, 39))
        return 3;
    return 0;
}

// The disk's label is tested before the disk, and the disk before the window. The disk therefore
// covers the window's lower right from x = 40, and the title bar covers the window's top five
// rows.
constexpr Colour kSoftwareColours[] = {{0, 0, 0}, {200, 0, 0}, {255, 255, 255}, {0, 0, 128}, {200, 160, 0}};
int Software(int x, int y)
{
    if (In(x, y, 44, 18, 57, 25))
        return 4; // the disk's label
    if (In(x, y, 40, 16, 61, 37))
        return 1;
    if (In(x, y, 2, 2, 45, 6))
        return 3; // the title bar
    if (In(x, y, 2, 2, 45, 33))
        return 2;
    return 0;
}

// The logo: a band shading from navy to cyan with a white ring, small (160x32) in the first 32
// rows and large (220x44) below.
constexpr int kLogoCx = 220, kLogoCy = 32 + 44;
// Entry 0 stays black. Entries 1 to 8 ramp green from 32 to 228 and blue from 128 to 240, in steps
// of 28 and 16. Entry 9 is white.
constexpr std::array<Colour, 10> LogoColours()
{
    std::array<Colour, 10> t{};
    for (int i = 0; i < 8; ++i)
        t[size_t(i + 1)] = {0, BYTE(32 + i * 28), BYTE(128 + i * 16)};
    t[9] = {255, 255, 255};
    return t;
}
constexpr std::array<Colour, 10> kLogoColours = LogoColours();
// The small band is 160 wide, so in the first 32 rows every column from 160 to 219 is transparent.
// A one-pixel frame around each band is transparent as well.
int Logo(int x, int y)
{
    const bool large = y >= 32;
    const int cx = large ? 220 : 160, cy = large ? 44 : 32, top = large ? 32 : 0;
    const int v = y - top;
    if (x >= cx || !In(x, v, 1, 1, cx - 2, cy - 2))
        return 0;
    // The ring's centre is (cy/2 + 2, cy/2) and its outer radius is cy/2 − 3. For the small band
    // that gives centre (18, 16), radius 13 and a ring 3 wide (d from 100 to 169). For the large
    // band it gives centre (24, 22) and radius 19.
    const int r = cy / 2 - 3, dx = x - (cy / 2 + 2), dy = v - cy / 2;
    const int d = dx * dx + dy * dy;
    if (d <= r * r && d >= (r - 3) * (r - 3))
        return 9;
    // The shade steps through eight bands across the width: in the small band, x = 100 gives 1 +
    // 800/160 = 6, and x = 158 gives 8.
    return 1 + x * 8 / cx;
}

// A strip of buttons: a row of small cells at the top and of large ones at the row offset,
// each a grey face with a coloured square.
struct Strip {
    // Two rows of cells: small ones from y = 0, and large ones from largeRow. The space between
    // the two rows is drawn as grey face.
    int cells, smallCx, smallCy, largeCx, largeCy, largeRow;
};
constexpr Colour kButtonColours[] = {{0, 0, 0},   {192, 192, 192}, {128, 128, 128}, {255, 255, 255},
                                            {255, 0, 0}, {0, 255, 0},     {0, 0, 255},     {0, 0, 0}};
// The strip and the pressed state are template arguments, not parameters, because a Painter is a
// plain function pointer that carries no context; each instantiation is its own painter.
template <const Strip& s, bool pressed> int Button(int x, int y)
{
    int cx = s.smallCx, cy = s.smallCy, v = y;
    if (y >= s.largeRow && s.largeRow > 0) {
        cx = s.largeCx;
        cy = s.largeCy;
        v = y - s.largeRow;
    }
    // Button never returns 0 and its rows get no masks, so every pixel is drawn. Index 7 gives
    // black under a nonzero index.
    if (v >= cy || x >= cx * s.cells)
        return 1;
    const int cell = x / cx, u = x % cx;
    // The top and left edges are white and the bottom and right ones grey when the button is
    // raised; pressing swaps them, and that swap is the only difference between the two strips.
    if (u == 0 || v == 0)
        return pressed ? 2 : 3;
    if (u == cx - 1 || v == cy - 1)
        return pressed ? 3 : 2;
    // The square fills the middle third of the cell. Cells 1, 2 and 3 are red, green and blue, and
    // cells 0 and 4 are black. Worked example: in the arrows' large row, x = 65 is cell 2 at u =
    // 5, outside the square's 10 to 19, so it gets face colour.
    if (In(u, v, cx / 3, cy / 3, cx - 1 - cx / 3, cy - 1 - cy / 3))
        return cell % 4 == 0 ? 7 : 3 + cell % 4;
    return 1;
}
// The fields are cells, small width and height, large width and height, and the large row. In each
// strip the small cells end above largeRow: 15 ≤ 30, 24 ≤ 48, 33 ≤ 66 and 34 ≤ 68.
constexpr Strip kChannelStrip = {4, 41, 15, 54, 18, 30};
constexpr Strip kArrowStrip = {5, 24, 24, 30, 30, 48};
constexpr Strip kSizeStrip = {2, 33, 33, 40, 40, 66};
constexpr Strip kAutoStrip = {2, 34, 34, 41, 41, 68};
// The size comes from the large row alone, because the large cells are the wider ones in all four
// strips: the arrows give 5 × 30 = 150 by 48 + 30 = 78.
template <const Strip& s> constexpr int StripCx() { return s.cells * s.largeCx; }
template <const Strip& s> constexpr int StripCy() { return s.largeRow + s.largeCy; }

// The animated pointer in two states, the refresh-rate wave and the monitor's power states.
constexpr Colour kSmallColours[] = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0}, {0, 128, 0},
                                           {255, 160, 0}, {128, 128, 128}, {0, 64, 160}};
// The shift moves the pointer 8 pixels down and right between the two frames. Its 0 outline shows
// black wherever the mask, which is drawn from DanganShape and not from these frames, is opaque.
template <int shift> int Dangan(int x, int y)
{
    const int u = x - shift, v = y - shift;
    if (u < 0 || v < 0 || u >= 20 || v >= 20)
        return 0;
    // The row limit shortens the pointer toward the bottom: for v = 10, u runs from 0 to 10.
    return u <= v && u + v / 2 < 16 ? (u == 0 || u == v ? 0 : 1) : 0;
}
int DanganShape(int x, int y) { return x < 28 && y < 28 && x <= y + 8 && y <= x + 8 ? 1 : 0; }
int Refresh(int x, int y)
{
    // The marked row switches every 6 columns, between y = 10 (even x/6) and y = 22 (odd x/6).
    // Each column has one red pixel on a white field.
    const int wave = 16 + ((x / 6) % 2 ? 6 : -6);
    return In(x, y, 0, 2, 47, 29) ? (y == wave ? 2 : 1) : 0;
}
// The screen and light colours are template arguments, so each power state is its own Painter.
// Screen off pairs a grey screen with a green light; low power, blue with orange; power off, grey
// with red; power on, blue with green.
template <int screen, int light> int PowerState(int x, int y)
{
    if (In(x, y, 4, 4, 27, 19))
        return screen;
    if (In(x, y, 24, 22, 26, 23))
        return light;
    if (In(x, y, 1, 1, 30, 25) || In(x, y, 10, 26, 21, 30))
        return 5;
    return 0;
}
// Any nonzero screen and light colour gives the same silhouette, so the four power pictures share
// this one mask.
int PowerShape(int x, int y) { return PowerState<1, 1>(x, y); }

// An empty table picks Mask over Picture, with the same cx, cy and painter.
struct BitmapRow {
    WORD id;
    int cx, cy;
    std::span<const Colour> table; // empty for a mask
    Painter paint;
};
// A picture and its mask use the same painter, so the mask is opaque exactly where the picture's
// index is nonzero. The only exceptions are the pointer and power masks, which have their own
// shape painters.
constexpr BitmapRow kBitmaps[QLBM_COUNT] = {
    {QLBM_LOGO, kLogoCx, kLogoCy, kLogoColours, &Logo},
    {QLBM_LOGO_MASK, kLogoCx, kLogoCy, {}, &Logo},
    {QLBM_BOARD, kPictureCx, kPictureCy, kBoardColours, &Board},
    {QLBM_BOARD_MASK, kPictureCx, kPictureCy, {}, &Board},
    {QLBM_MONITOR, kPictureCx, kPictureCy, kMonitorColours, &Monitor},
    {QLBM_MONITOR_MASK, kPictureCx, kPictureCy, {}, &Monitor},
    {QLBM_SOFTWARE, kPictureCx, kPictureCy, kSoftwareColours, &Software},
    {QLBM_SOFTWARE_MASK, kPictureCx, kPictureCy, {}, &Software},
    {QLBM_CHANNEL, StripCx<kChannelStrip>(), StripCy<kChannelStrip>(), kButtonColours, &Button<kChannelStrip, false>},
    {QLBM_CHANNEL_DOWN, StripCx<kChannelStrip>(), StripCy<kChannelStrip>(), kButtonColours,
     &Button<kChannelStrip, true>},
    {QLBM_ARROWS, StripCx<kArrowStrip>(), StripCy<kArrowStrip>(), kButtonColours, &Button<kArrowStrip, false>},
    {QLBM_ARROWS_DOWN, StripCx<kArrowStrip>(), StripCy<kArrowStrip>(), kButtonColours, &Button<kArrowStrip, true>},
    {QLBM_CURSOR_SIZE, StripCx<kSizeStrip>(), StripCy<kSizeStrip>(), kButtonColours, &Button<kSizeStrip, false>},
    {QLBM_CURSOR_SIZE_DOWN, StripCx<kSizeStrip>(), StripCy<kSizeStrip>(), kButtonColours, &Button<kSizeStrip, true>},
    {QLBM_AUTO_POINTER, StripCx<kAutoStrip>(), StripCy<kAutoStrip>(), kButtonColours, &Button<kAutoStrip, false>},
    {QLBM_AUTO_POINTER_DOWN, StripCx<kAutoStrip>(), StripCy<kAutoStrip>(), kButtonColours, &Button<kAutoStrip, true>},
    {QLBM_DANGAN1, 28, 28, kSmallColours, &Dangan<0>},
    {QLBM_DANGAN2, 28, 28, kSmallColours, &Dangan<8>},
    {QLBM_DANGAN_MASK, 28, 28, {}, &DanganShape},
    {QLBM_REFRESH, 48, 32, kSmallColours, &Refresh},
    {QLBM_REFRESH_MASK, 48, 32, {}, &Refresh},
    {QLBM_SCREEN_OFF, 32, 32, kSmallColours, &PowerState<5, 3>},
    {QLBM_LOW_POWER, 32, 32, kSmallColours, &PowerState<6, 4>},
    {QLBM_POWER_OFF, 32, 32, kSmallColours, &PowerState<5, 2>},
    {QLBM_POWER_MASK, 32, 32, {}, &PowerShape},
    {QLBM_POWER_ON, 32, 32, kSmallColours, &PowerState<6, 3>},
};

// Builds every bitmap's bytes once, then pairs each with its id in the same order as kBitmaps.
struct Resources {
    std::vector<std::string> bytes;
    std::vector<ModuleResource> list;
    Resources()
    {
        bytes.reserve(QLBM_COUNT);
        for (const BitmapRow& row : kBitmaps)
            bytes.push_back(row.table.empty() ? Mask(row.cx, row.cy, row.paint)
                                              : Picture(row.cx, row.cy, row.table, row.paint));
        // The list is filled only after every byte string is in place, so bytes does not grow once
        // the list has been built from it.
        for (size_t i = 0; i < bytes.size(); ++i)
            list.push_back({RT_BITMAP, kBitmaps[i].id, bytes[i]});
    }
};

} // namespace

// Each language's information template is registered at the page's templateBase plus that
// language's value. The other registrations follow with the same instance.
void QlRegisterTemplates(HINSTANCE instance)
{
    RegisterDialogTemplate(instance, WORD(QlPageTable[QLPG_INFO].templateBase + QL_LANG_JAPANESE), kJapaneseInfo);
    RegisterDialogTemplate(instance, WORD(QlPageTable[QLPG_INFO].templateBase + QL_LANG_ENGLISH), kEnglishInfo);
    QpRegisterTemplates(instance);
    QlRegisterMonitorTemplates(instance);
}

std::span<const ModuleResource> QlpropsResources()
{
    // The static local is built on the first call only; later calls return the same list, and it
    // stays valid for the rest of the program.
    static const Resources resources;
    return resources.list;
}
