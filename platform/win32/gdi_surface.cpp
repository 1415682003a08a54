// Surfaces, the object table, system colours and device-independent pictures.
#include <algorithm>
#include <cstring>

#include "platform/win32/display.h"
#include "platform/win32/gdi_state.h"
#include "platform/win32/window_state.h"

namespace win32::detail {

namespace {

// Windows 95's standard scheme, by COLOR_ index.
constexpr COLORREF kSystemColors[] = {
    RGB(192, 192, 192), // COLOR_SCROLLBAR
    RGB(0, 128, 128),   // COLOR_BACKGROUND
    RGB(0, 0, 128),     // COLOR_ACTIVECAPTION
    RGB(128, 128, 128), // COLOR_INACTIVECAPTION
    RGB(192, 192, 192), // COLOR_MENU
    RGB(255, 255, 255), // COLOR_WINDOW
    RGB(0, 0, 0),       // COLOR_WINDOWFRAME
    RGB(0, 0, 0),       // COLOR_MENUTEXT
    RGB(0, 0, 0),       // COLOR_WINDOWTEXT
    RGB(255, 255, 255), // COLOR_CAPTIONTEXT
    RGB(192, 192, 192), // COLOR_ACTIVEBORDER
    RGB(192, 192, 192), // COLOR_INACTIVEBORDER
    RGB(128, 128, 128), // COLOR_APPWORKSPACE
    RGB(0, 0, 128),     // COLOR_HIGHLIGHT
    RGB(255, 255, 255), // COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192), // COLOR_BTNFACE
    RGB(128, 128, 128), // COLOR_BTNSHADOW
    RGB(128, 128, 128), // COLOR_GRAYTEXT
    RGB(0, 0, 0),       // COLOR_BTNTEXT
    RGB(192, 192, 192), // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255), // COLOR_BTNHIGHLIGHT
    RGB(0, 0, 0),       // COLOR_3DDKSHADOW
    RGB(192, 192, 192), // COLOR_3DLIGHT
    RGB(0, 0, 0),       // COLOR_INFOTEXT
    RGB(255, 255, 225), // COLOR_INFOBK
};

// The twenty static entries of the 8-bit system palette: ten at each end.
constexpr COLORREF kStaticLow[10] = {
    RGB(0, 0, 0),     RGB(128, 0, 0),   RGB(0, 128, 0),     RGB(128, 128, 0),   RGB(0, 0, 128),
    RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192), RGB(192, 220, 192), RGB(166, 202, 240),
};
// ResetSystemPalette writes these to slots 246 through 255 and kStaticLow to slots 0 through 9.
constexpr COLORREF kStaticHigh[10] = {
    RGB(255, 251, 240), RGB(160, 160, 164), RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),
    RGB(255, 255, 0),   RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255), RGB(255, 255, 255),
};

// The sixteen colours of a 4-bit screen.
constexpr COLORREF kVgaColors[16] = {
    RGB(0, 0, 0),       RGB(128, 0, 0),     RGB(0, 128, 0), RGB(128, 128, 0), RGB(0, 0, 128),   RGB(128, 0, 128),
    RGB(0, 128, 128),   RGB(192, 192, 192), RGB(128, 128, 128), RGB(255, 0, 0), RGB(0, 255, 0), RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255), RGB(255, 255, 255),
};

// RGBQUAD stores blue first, so the COLORREF's channels are swapped into quad order; FromQuad
// swaps them back.
RGBQUAD Quad(COLORREF c) { return {GetBValue(c), GetGValue(c), GetRValue(c), 0}; }
COLORREF FromQuad(const RGBQUAD& q) { return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue); }
// Widens a 5-bit channel to 8 bits by repeating its top bits in the low ones, so 31 becomes 248|7
// = 255 and 0 stays 0. Expand6 does the same for 6 bits, so 63 becomes 252|3 = 255.
BYTE Expand5(DWORD v) { return BYTE((v << 3) | (v >> 2)); }
BYTE Expand6(DWORD v) { return BYTE((v << 2) | (v >> 4)); }

// Every pixel goes through Set, so the value is masked to the surface's depth.
void Fill(Surface& s, DWORD value)
{
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            s.Set(x, y, value);
}

// Little-endian reads, as the picture format stores them; Read32 joins two 16-bit halves.
DWORD Read16(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8; }
DWORD Read32(const BYTE* p) { return Read16(p) | Read16(p + 2) << 16; }

} // namespace

// Negative sizes become 0, and the bits are zeroed at one stride per row. For example, width 3 at
// 24 bits gives a stride of ((72+31)/32)*4 = 12 bytes. A 1-bit surface gets a black-and-white
// table, so value 0 is black and 1 is white.
Surface::Surface(int w, int h, int depth, bool bottomUpRows)
    : width(std::max(w, 0)), height(std::max(h, 0)), bpp(depth), bottomUp(bottomUpRows)
{
    bits.assign(size_t(Stride()) * size_t(height), 0);
    if (bpp == 1)
        table = {Quad(RGB(0, 0, 0)), Quad(RGB(255, 255, 255))};
}

// The caller keeps x and y inside the surface; no bounds are checked. A bottom-up surface stores
// row y at height-1-y. At 4 bits an even x is the high nibble, and at 1 bit x=0 is bit 7. A 24-bit
// pixel is three bytes with the low byte first, so blue, green, red in memory reads as 0xRRGGBB.
DWORD Surface::Get(int x, int y) const
{
    const BYTE* row = bits.data() + size_t(bottomUp ? height - 1 - y : y) * size_t(Stride());
    switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    case 8: return row[x];
    case 16: return Read16(row + 2 * x);
    case 24: return DWORD(row[3 * x]) | DWORD(row[3 * x + 1]) << 8 | DWORD(row[3 * x + 2]) << 16;
    default: return Read32(row + 4 * x);
    }
}

// The value is masked to the depth first, so a value that is too wide loses its high bits. It is
// then written in the same layout Get reads.
void Surface::Set(int x, int y, DWORD value)
{
    BYTE* row = bits.data() + size_t(bottomUp ? height - 1 - y : y) * size_t(Stride());
    value &= Mask();
    switch (bpp) {
    case 1: {
        const BYTE bit = BYTE(0x80 >> (x & 7));
        row[x >> 3] = BYTE(value ? row[x >> 3] | bit : row[x >> 3] & ~bit);
        break;
    }
    case 4: {
        const int shift = (x & 1) ? 0 : 4;
        row[x >> 1] = BYTE((row[x >> 1] & ~(15 << shift)) | value << shift);
        break;
    }
    case 8: row[x] = BYTE(value); break;
    case 24:
        for (int i = 0; i < 3; ++i)
            row[3 * x + i] = BYTE(value >> (8 * i));
        break;
    // Covers 16 and 32 bits: bpp/8 bytes, low byte first.
    default:
        for (int i = 0; i < bpp / 8; ++i)
            row[bpp / 8 * x + i] = BYTE(value >> (8 * i));
    }
}

// An indexed value past the table's end reads as black. A system-colour surface looks its values
// up in the shared system palette, so its colours follow each realisation. A 16-bit value widens
// each channel back to 8 bits; for example, the 5-6-5 value 0xFFFF gives white.
COLORREF Surface::ColorOf(DWORD value) const
{
    if (bpp <= 8) {
        if (systemColors)
            return FromQuad(Gdi().system[value & 0xFF]);
        return value < table.size() ? FromQuad(table[value]) : RGB(0, 0, 0);
    }
    if (bpp == 16 && rgb565)
        return RGB(Expand5(value >> 11), Expand6((value >> 5) & 63), Expand5(value & 31));
    if (bpp == 16)
        return RGB(Expand5((value >> 10) & 31), Expand5((value >> 5) & 31), Expand5(value & 31));
    return RGB(BYTE(value >> 16), BYTE(value >> 8), BYTE(value));
}

// The inverse of ColorOf, with no context's palette involved: the nearest table entry for indexed
// surfaces, and dropped low bits at 16 bits. For example, red 200 keeps 200>>3 = 25 in 5-5-5.
DWORD Surface::ValueOf(COLORREF color) const
{
    const DWORD r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    if (bpp <= 8) {
        if (!systemColors)
            return DWORD(NearestEntry(table.data(), int(table.size()), color));
        // No palette chosen: the static entries only.
        const GdiState& state = Gdi();
        const int low = NearestEntry(state.system.data(), 10, color);
        // The high static block starts at slot 246, so its local index is offset by that much. A
        // tie between the blocks goes to the low one, because high wins only on a strictly smaller
        // distance.
        const int high = 246 + NearestEntry(state.system.data() + 246, 10, color);
        const auto distance = [&](int i) {
            const RGBQUAD& q = state.system[i];
            const int dr = q.rgbRed - int(r), dg = q.rgbGreen - int(g), db = q.rgbBlue - int(b);
            return dr * dr + dg * dg + db * db;
        };
        return DWORD(distance(high) < distance(low) ? high : low);
    }
    if (bpp == 16 && rgb565)
        return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    if (bpp == 16)
        return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
    return r << 16 | g << 8 | b;
}

// Uses squared RGB distance, and the first minimum wins. With count 0 it returns 0 without reading
// the table.
int NearestEntry(const RGBQUAD* table, int count, COLORREF color)
{
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < count; ++i) {
        const int dr = table[i].rgbRed - GetRValue(color), dg = table[i].rgbGreen - GetGValue(color),
                  db = table[i].rgbBlue - GetBValue(color);
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Keeps the order of entries, so an index into the result is a palette index. The flags are
// dropped.
std::vector<RGBQUAD> PaletteQuads(const PaletteRecord& palette)
{
    std::vector<RGBQUAD> table;
    for (const PALETTEENTRY& e : palette.entries)
        table.push_back({e.peBlue, e.peGreen, e.peRed, 0});
    return table;
}

// Screens of 4 bits or fewer get 4-bit surfaces with a fixed sixteen-colour table. 8-bit screens
// get surfaces of system palette indices with no table. 9 to 16 bits give 16-bit surfaces, using
// 5-6-5 only at exactly 16. Anything deeper gets 32 bits.
std::shared_ptr<Surface> ScreenSurface(int width, int height)
{
    const DWORD depth = CurrentScreenMode().bitsPerPixel;
    if (depth <= 4) {
        auto s = std::make_shared<Surface>(width, height, 4);
        for (COLORREF c : kVgaColors)
            s->table.push_back(Quad(c));
        return s;
    }
    if (depth == 8) {
        auto s = std::make_shared<Surface>(width, height, 8);
        s->systemColors = true;
        return s;
    }
    auto s = std::make_shared<Surface>(width, height, depth <= 16 ? 16 : 32);
    s->rgb565 = depth == 16;
    return s;
}

// An index outside the scheme reads as black.
COLORREF SystemColor(int index)
{
    return index >= 0 && index < int(std::size(kSystemColors)) ? kSystemColors[index] : RGB(0, 0, 0);
}

// Every slot is cleared to black and marked free; then the ten static colours at each end are
// written and marked taken. The free middle is what RealizePalette hands out.
void ResetSystemPalette(GdiState& g)
{
    g.system.fill(Quad(RGB(0, 0, 0)));
    g.systemTaken.fill(false);
    for (int i = 0; i < 10; ++i) {
        g.system[i] = Quad(kStaticLow[i]);
        g.system[246 + i] = Quad(kStaticHigh[i]);
        g.systemTaken[i] = g.systemTaken[246 + i] = true;
    }
}

// The state is made on first use for each desktop, with the system palette reset, so every caller
// sees the static entries.
GdiState& Gdi()
{
    auto& state = Desk().gdi;
    if (!state) {
        state = std::make_shared<GdiState>();
        ResetSystemPalette(*state);
    }
    return *state;
}

// A handle of another kind gives null, so a brush handle passed as a palette is not found.
GdiObject* FindObject(uint32_t handle, ObjectKind kind)
{
    auto& objects = Gdi().objects;
    const auto it = objects.find(handle);
    return it != objects.end() && it->second.kind == kind ? &it->second : nullptr;
}

uint32_t AddObject(GdiObject object)
{
    GdiState& g = Gdi();
    // Handles are never handed out twice, so a deleted one stays dead.
    const uint32_t handle = g.next;
    g.next += 4;
    g.objects.emplace(handle, std::move(object));
    return handle;
}

DCRecord* FindDC(HDC dc)
{
    GdiObject* o = FindObject(dc, ObjectKind::DC);
    return o ? &o->dc : nullptr;
}

// The window's surface is kept while its size matches. Otherwise a new one is made at screen
// depth, filled with the class background, and given the overlapping top-left part of the old
// picture. A background from 1 to 31 is read as a COLOR_ index plus one, so 6 gives COLOR_WINDOW's
// white; object handles start at 0x0100, above that range. A brush handle gives its colour, and
// anything else, including none, fills with COLOR_WINDOW.
std::shared_ptr<Surface> WindowSurface(HWND window)
{
    WindowRecord* w = Find(window);
    if (!w)
        return nullptr;
    const int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    if (w->surface && w->surface->width == width && w->surface->height == height)
        return w->surface;
    auto made = ScreenSurface(width, height);
    const HBRUSH background = w->windowClass->background;
    COLORREF fill = SystemColor(COLOR_WINDOW);
    if (background && background <= 31)
        fill = SystemColor(int(background) - 1);
    else if (const GdiObject* brush = FindObject(background, ObjectKind::Brush))
        fill = brush->brush.lbColor;
    Fill(*made, made->ValueOf(fill));
    if (w->surface)
        Convert(*w->surface, made);
    w->surface = made;
    return made;
}

// A memory context with no live bitmap gives null. The screen surface is remade, filled with the
// desktop colour and stripped of its old picture when the mode's width or height differs from it;
// only those two are compared.
std::shared_ptr<Surface> TargetOf(const DCRecord& dc)
{
    switch (dc.target) {
    case DCRecord::Target::Window: return WindowSurface(dc.window);
    case DCRecord::Target::Memory: {
        GdiObject* bitmap = FindObject(dc.bitmap, ObjectKind::Bitmap);
        return bitmap ? bitmap->surface : nullptr;
    }
    default: {
        GdiState& g = Gdi();
        const ScreenMode mode = CurrentScreenMode();
        if (!g.screen || g.screen->width != int(mode.width) || g.screen->height != int(mode.height)) {
            g.screen = ScreenSurface(int(mode.width), int(mode.height));
            Fill(*g.screen, g.screen->ValueOf(SystemColor(COLOR_BACKGROUND)));
        }
        return g.screen;
    }
    }
}

// Resolves a colour to a stored value through the context's selected, non-stock palette. A colour
// whose high byte is 0x01, as PALETTEINDEX builds it, names an entry by its low 16 bits; an index
// out of range, or no palette, gives black. On a system-colour surface with a realised palette,
// the result is the slot that entry, or the nearest entry, was realised into. Otherwise the
// surface's own ValueOf decides.
DWORD ContextValue(const DCRecord& dc, const Surface& s, COLORREF color)
{
    const PaletteRecord* palette = nullptr;
    if (const GdiObject* o = FindObject(dc.palette, ObjectKind::Palette); o && !o->stock)
        palette = &o->palette;
    if ((color & 0xFF000000) == 0x01000000) {
        const size_t index = color & 0xFFFF;
        if (palette && index < palette->entries.size()) {
            if (s.systemColors && palette->realised)
                return palette->systemIndex[index];
            const PALETTEENTRY& e = palette->entries[index];
            color = RGB(e.peRed, e.peGreen, e.peBlue);
        } else {
            color = RGB(0, 0, 0);
        }
    }
    // Clearing the high byte lets any other flag, such as PALETTERGB's 0x02, be matched as a plain
    // RGB.
    color &= 0x00FFFFFF;
    if (s.systemColors && palette && palette->realised && !palette->entries.empty()) {
        const std::vector<RGBQUAD> entries = PaletteQuads(*palette);
        const int nearest = NearestEntry(entries.data(), int(entries.size()), color);
        return palette->systemIndex[size_t(nearest)];
    }
    return s.ValueOf(color);
}

// A 14-byte file header is skipped when the bytes start with "BM", and the file header's pixel
// offset is not used. The header must describe uncompressed pixels, width 1 to 4096, a nonzero
// height within ±4096, and a standard depth; a positive height means bottom-up rows. The colour
// table starts biSize bytes in, and biClrUsed 0 means a full table, for example 256 quads at 8
// bits. Any failed check returns null.
std::shared_ptr<Surface> ReadDib(std::span<const BYTE> bytes)
{
    if (bytes.size() >= 14 && bytes[0] == 'B' && bytes[1] == 'M')
        bytes = bytes.subspan(14);
    BITMAPINFOHEADER h{};
    if (bytes.size() < sizeof h)
        return nullptr;
    std::memcpy(&h, bytes.data(), sizeof h);
    const int bpp = h.biBitCount;
    if (h.biSize < sizeof h || h.biSize > bytes.size() || h.biCompression != BI_RGB || h.biWidth <= 0 ||
        h.biWidth > 4096 || h.biHeight == 0 || h.biHeight > 4096 || h.biHeight < -4096 ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
        return nullptr;
    auto s = std::make_shared<Surface>(int(h.biWidth), h.biHeight < 0 ? -int(h.biHeight) : int(h.biHeight), bpp,
                                       h.biHeight > 0);
    size_t at = h.biSize;
    if (bpp <= 8) {
        const size_t colors = h.biClrUsed ? h.biClrUsed : size_t(1) << bpp;
        // at is no more than bytes.size() here, because biSize was checked against it, so the
        // subtraction is the number of bytes remaining.
        if (colors > (size_t(1) << bpp) || bytes.size() - at < colors * 4)
            return nullptr;
        s->table.resize(colors);
        std::memcpy(s->table.data(), bytes.data() + at, colors * 4);
        at += colors * 4;
    }
    // The pixels start right after the table and must fill the whole padded surface, one stride
    // per row. Any trailing bytes are ignored.
    if (bytes.size() - at < s->bits.size())
        return nullptr;
    std::memcpy(s->bits.data(), bytes.data() + at, s->bits.size());
    return s;
}

// Copies the overlapping top-left rectangle pixel by pixel through a COLORREF, so any depth
// converts to any other. Pixels of to outside from's size keep their values. Returns to.
std::shared_ptr<Surface> Convert(const Surface& from, std::shared_ptr<Surface> to)
{
    for (int y = 0; y < std::min(from.height, to->height); ++y)
        for (int x = 0; x < std::min(from.width, to->width); ++x)
            to->Set(x, y, to->ValueOf(from.ColorOf(from.Get(x, y))));
    return to;
}

} // namespace win32::detail
