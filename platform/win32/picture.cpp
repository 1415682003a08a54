#include "platform/win32/picture.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/win32/ansi.h"
#include "platform/win32/dialog.h"
#include "platform/win32/display.h"
#include "platform/win32/gdi_state.h"
#include "platform/win32/window_state.h"

namespace win32 {

using namespace detail;

namespace {

// The arrow at 32 pixels: 'X' margin, '.' body.
constexpr std::string_view kArrow[] = {
    "X",          "XX",         "X.X",        "X..X",       "X...X",       "X....X",      "X.....X",
    "X......X",   "X.......X",  "X........X", "X.....XXXXX", "X..X..X",    "X.X X..X",    "XX  X..X",
    "X    X..X",  "     X..X",  "      X..X", "      X..X", "       XX",
};

void Put(picture::RgbImage& image, int x, int y, COLORREF color)
{
    if (x < 0 || y < 0 || x >= int(image.width) || y >= int(image.height))
        return;
    uint8_t* p = image.At(uint32_t(x), uint32_t(y));
    p[0] = GetRValue(color);
    p[1] = GetGValue(color);
    p[2] = GetBValue(color);
}

// A group box paints only its frame and caption and leaves its inside to the controls it
// frames, which come after it in the dialog's order; with a surface of its own, it goes beneath
// its siblings.
bool GroupBox(const WindowRecord& w)
{
    return w.windowClass && AnsiEqualNoCase(w.windowClass->name, "BUTTON") && (w.style & 0xF) == BS_GROUPBOX;
}

// Draws a window's surface and then its children, bottom first (group boxes before the rest),
// with its top left at (x, y).
void Compose(picture::RgbImage& image, const WindowRecord& w, int x, int y)
{
    if (const auto surface = WindowSurface(w.handle))
        for (int row = 0; row < surface->height; ++row)
            for (int col = 0; col < surface->width; ++col)
                Put(image, x + col, y + row, surface->ColorOf(surface->Get(col, row)));
    for (const bool groupBoxes : {true, false})
        for (auto it = w.children.rbegin(); it != w.children.rend(); ++it)
            if (const WindowRecord* child = Find(*it);
                child && (child->style & WS_VISIBLE) && GroupBox(*child) == groupBoxes)
                Compose(image, *child, x + child->rect.left, y + child->rect.top);
}

picture::RgbImage Blank(int width, int height)
{
    picture::RgbImage image;
    image.width = uint32_t(std::max(width, 0));
    image.height = uint32_t(std::max(height, 0));
    image.rgb.assign(size_t(image.width) * image.height * 3, 0);
    return image;
}

void DrawArrow(picture::RgbImage& image, POINT at, int size, COLORREF margin, COLORREF body)
{
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (const int p = CursorPixel(size, x, y))
                Put(image, at.x + x, at.y + y, p == 1 ? margin : body);
}

// A cursor of a program's own: the screen kept (and inverted where the image is set) where its
// mask is set, the image elsewhere; its hot spot at the pointer.
void DrawCursorImage(picture::RgbImage& image, POINT pointer, const IconRecord& cursor)
{
    for (int y = 0; y < cursor.image->height; ++y)
        for (int x = 0; x < cursor.image->width; ++x) {
            const int px = pointer.x - cursor.hotSpot.x + x, py = pointer.y - cursor.hotSpot.y + y;
            if (px < 0 || py < 0 || px >= int(image.width) || py >= int(image.height))
                continue;
            uint8_t* p = image.At(uint32_t(px), uint32_t(py));
            const COLORREF c = cursor.image->ColorOf(cursor.image->Get(x, y));
            const BYTE rgb[3] = {GetRValue(c), GetGValue(c), GetBValue(c)};
            for (size_t i = 0; i < 3; ++i)
                p[i] = cursor.mask->Get(x, y) ? BYTE(p[i] ^ rgb[i]) : rgb[i];
        }
}

// The board's cursor in the shape of a cursor picture: its dark pixels in the margin colour, its
// light ones in the body colour, the rest clear; scaled to the cursor's size.
void DrawBoardCursor(picture::RgbImage& image, POINT pointer, const IconRecord& cursor, int size, COLORREF margin,
                     COLORREF body)
{
    const int scale = std::max(size / 32, 1);
    for (int y = 0; y < cursor.image->height * scale; ++y)
        for (int x = 0; x < cursor.image->width * scale; ++x) {
            if (cursor.mask->Get(x / scale, y / scale))
                continue;
            const COLORREF c = cursor.image->ColorOf(cursor.image->Get(x / scale, y / scale));
            const bool light = GetRValue(c) + GetGValue(c) + GetBValue(c) >= 3 * 128;
            Put(image, pointer.x + x - cursor.hotSpot.x * scale, pointer.y + y - cursor.hotSpot.y * scale,
                light ? body : margin);
        }
}

picture::RgbImage Monitor(picture::RgbImage drawn)
{
    const MonitorView view = CurrentMonitorView();
    const POINT pointer = Desk().pointer;
    // The normal arrow replaced by a program's cursor shows that picture while no program has
    // set a cursor of its own with a picture.
    const GdiState& g = Gdi();
    const auto own = g.cursorImages.find(Desk().cursor);
    const IconRecord* arrow = g.systemArrowImage ? &*g.systemArrowImage : nullptr;
    if (!view.hardwareCursor) {
        if (own != g.cursorImages.end())
            DrawCursorImage(drawn, pointer, own->second);
        else if (arrow)
            DrawCursorImage(drawn, pointer, *arrow);
        else
            DrawArrow(drawn, pointer, 32, RGB(0, 0, 0), RGB(255, 255, 255));
    }
    picture::RgbImage shown = Blank(int(drawn.width), int(drawn.height));
    if (view.blanked)
        return shown;
    for (int y = 0; y < int(shown.height); ++y)
        for (int x = 0; x < int(shown.width); ++x) {
            const int fromX = x - view.viewX, fromY = y - view.viewY;
            if (fromX < 0 || fromY < 0 || fromX >= int(drawn.width) || fromY >= int(drawn.height))
                continue;
            const uint8_t* from = drawn.At(uint32_t(fromX), uint32_t(fromY));
            uint8_t* to = shown.At(uint32_t(x), uint32_t(y));
            for (size_t c = 0; c < 3; ++c)
                to[c] = view.ramp[c * 256 + from[c]];
        }
    if (view.hardwareCursor) {
        const auto& k = view.cursorColors;
        const POINT at{pointer.x + view.viewX, pointer.y + view.viewY};
        if (arrow && own == g.cursorImages.end())
            DrawBoardCursor(shown, at, *arrow, int(view.cursorSize), RGB(k[0], k[1], k[2]), RGB(k[3], k[4], k[5]));
        else
            DrawArrow(shown, at, int(view.cursorSize), RGB(k[0], k[1], k[2]), RGB(k[3], k[4], k[5]));
    }
    return shown;
}

} // namespace

int CursorPixel(int size, int x, int y)
{
    const int scale = std::max(size / 32, 1);
    const size_t row = size_t(y / scale), col = size_t(x / scale);
    if (x < 0 || y < 0 || row >= std::size(kArrow) || col >= kArrow[row].size())
        return 0;
    const char c = kArrow[row][col];
    return c == 'X' ? 1 : c == '.' ? 2 : 0;
}

picture::RgbImage ScreenPicture(PictureMode mode)
{
    const auto screen = TargetOf(DefaultContext(DCRecord::Target::Screen));
    picture::RgbImage image = Blank(screen->width, screen->height);
    for (int y = 0; y < screen->height; ++y)
        for (int x = 0; x < screen->width; ++x)
            Put(image, x, y, screen->ColorOf(screen->Get(x, y)));
    const WindowRecord* desktop = Find(kDesktopHandle);
    for (auto it = desktop->children.rbegin(); it != desktop->children.rend(); ++it)
        if (const WindowRecord* w = Find(*it); w && IsVisibleOnScreen(*w))
            Compose(image, *w, w->rect.left, w->rect.top);
    return mode == PictureMode::AsDrawn ? image : Monitor(std::move(image));
}

picture::RgbImage WindowPicture(HWND window, PictureMode mode)
{
    const WindowRecord* w = Find(window);
    if (!w)
        return {};
    const RECT r = ScreenRect(*w);
    if (mode == PictureMode::AsDrawn) {
        picture::RgbImage image = Blank(r.right - r.left, r.bottom - r.top);
        Compose(image, *w, 0, 0);
        return image;
    }
    const picture::RgbImage screen = ScreenPicture(PictureMode::AsMonitorShows);
    picture::RgbImage image = Blank(r.right - r.left, r.bottom - r.top);
    for (int y = 0; y < int(image.height); ++y)
        for (int x = 0; x < int(image.width); ++x) {
            const int sx = r.left + x, sy = r.top + y;
            if (sx >= 0 && sy >= 0 && sx < int(screen.width) && sy < int(screen.height))
                std::copy_n(screen.At(uint32_t(sx), uint32_t(sy)), 3, image.At(uint32_t(x), uint32_t(y)));
        }
    return image;
}

} // namespace win32
