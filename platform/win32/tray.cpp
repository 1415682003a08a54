/*
 * Keeps the notification area's icons in one vector; an icon's order in it is its place from left
 * to right, and all geometry comes from that order and the screen size. Each entry point first
 * drops icons whose window is gone, so the remaining icons close up. UserTrayClick moves the
 * pointer to an icon and posts its callback messages one step at a time, settling after each.
 * TrayPicture renders the area and a tip into a 32-bit DIB and converts it to RGB.
 * TrayCornerPicture pastes that picture and any open menus over a screen capture, then crops the
 * bottom right.
 */
#include "platform/win32/tray.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/gdi.h"
#include "platform/win32/menu.h"
#include "platform/win32/picture.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/window_state.h"

namespace win32 {
namespace {

constexpr int kAreaHeight = 28;
constexpr int kIconSize = 16;
constexpr int kIconStep = 20;
constexpr int kIconLeft = 4;
constexpr int kIconTop = 6;
// Height of the band above the area where a tip is drawn; rows of TrayPicture start with this
// band.
constexpr int kTipRow = 20;

std::vector<TrayIcon>& Icons()
{
    static std::vector<TrayIcon> icons;
    return icons;
}

void ForgetDeadOwners()
{
    std::erase_if(Icons(), [](const TrayIcon& icon) { return !IsWindow(icon.window); });
}

std::vector<TrayIcon>::iterator FindIcon(HWND window, UINT id)
{
    // Owner windows are matched on the low 16 bits of their handles only.
    return std::find_if(Icons().begin(), Icons().end(),
                        [&](const TrayIcon& icon) { return (icon.window & 0xFFFF) == (window & 0xFFFF) && icon.id == id; });
}

RECT AreaRect()
{
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    // The area's width grows with the number of icons. On a 640x480 screen, 3 icons give 8 + 60 =
    // 68, so the area is {572, 452, 640, 480}.
    const int areaWidth = 2 * kIconLeft + kIconStep * int(Icons().size());
    return {width - areaWidth, height - kAreaHeight, width, height};
}

void Apply(TrayIcon& icon, const NOTIFYICONDATA& data)
{
    if (data.uFlags & NIF_MESSAGE)
        icon.callback = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON)
        icon.icon = data.hIcon;
    if (data.uFlags & NIF_TIP)
        icon.tip.assign(data.szTip, strnlen(data.szTip, sizeof data.szTip - 1));
}

} // namespace

BOOL Shell_NotifyIcon(DWORD message, const NOTIFYICONDATA* data)
{
    PlatformCall();
    ForgetDeadOwners();
    if (!data || !IsWindow(data->hWnd))
        return 0;
    const auto it = FindIcon(data->hWnd, data->uID);
    switch (message) {
    case NIM_ADD:
        if (it != Icons().end())
            return 0;
        // A new icon starts with no callback and no icon; Apply then sets only the fields flagged
        // in uFlags.
        Icons().push_back({data->hWnd, data->uID, 0, 0, {}});
        Apply(Icons().back(), *data);
        return 1;
    case NIM_MODIFY:
        if (it == Icons().end())
            return 0;
        Apply(*it, *data);
        return 1;
    case NIM_DELETE:
        if (it == Icons().end())
            return 0;
        Icons().erase(it);
        return 1;
    default: return 0;
    }
}

std::vector<TrayIcon> TrayIcons()
{
    ForgetDeadOwners();
    return Icons();
}

std::optional<RECT> TrayIconRect(HWND window, UINT id)
{
    ForgetDeadOwners();
    const auto it = FindIcon(window, id);
    if (it == Icons().end())
        return std::nullopt;
    const RECT area = AreaRect();
    // Continuing the 3-icon example, the second icon's left edge is 572 + 4 + 20 = 596, giving
    // {596, 458, 612, 474}.
    const LONG left = area.left + kIconLeft + kIconStep * LONG(it - Icons().begin());
    return RECT{left, area.top + kIconTop, left + kIconSize, area.top + kIconTop + kIconSize};
}

std::string UserTrayClick(TrayClick click, std::optional<UINT> id)
{
    // Matches on the id alone, whatever the owner. It re-reads the vector on every call because
    // programs change it while RunUntil runs them.
    const auto named = [id] {
        ForgetDeadOwners();
        return id ? std::find_if(Icons().begin(), Icons().end(), [&](const TrayIcon& i) { return i.id == *id; })
                  : Icons().begin();
    };
    // Waits up to the desk's settle time for a program to add the icon. With no programs running,
    // a miss is reported at once.
    if (named() == Icons().end() && ProgramsRunning())
        RunUntil([&] { return named() != Icons().end(); }, detail::Desk().settleMs);
    const auto it = named();
    if (it == Icons().end())
        return id ? "no tray icon " + std::to_string(*id) : std::string("no tray icon");
    // Copied rather than referenced, because the vector can change while Settle runs the owner
    // between steps.
    const TrayIcon icon = *it;
    const RECT r = *TrayIconRect(icon.window, icon.id);
    MovePointer((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    struct Step {
        UINT message;
        int button; // held while the message goes
    };
    static constexpr Step kLeft[] = {{WM_LBUTTONDOWN, VK_LBUTTON}, {WM_LBUTTONUP, 0}};
    static constexpr Step kRight[] = {{WM_RBUTTONDOWN, VK_RBUTTON}, {WM_RBUTTONUP, 0}};
    static constexpr Step kDouble[] = {
        {WM_LBUTTONDOWN, VK_LBUTTON}, {WM_LBUTTONUP, 0}, {WM_LBUTTONDBLCLK, VK_LBUTTON}, {WM_LBUTTONUP, 0}};
    const std::span<const Step> steps = click == TrayClick::Left    ? std::span<const Step>(kLeft)
                                        : click == TrayClick::Right ? std::span<const Step>(kRight)
                                                                    : std::span<const Step>(kDouble);
    for (const Step& step : steps) {
        // The button counts as held for the down and double-click messages and as released for
        // each up.
        detail::Desk().keys[VK_LBUTTON] = step.button == VK_LBUTTON;
        detail::Desk().keys[VK_RBUTTON] = step.button == VK_RBUTTON;
        // If the owner dies partway through, the remaining steps post nothing but still settle.
        if (icon.callback && IsWindow(icon.window))
            PostMessage(icon.window, icon.callback, icon.id, LPARAM(step.message));
        Settle();
    }
    return {};
}

picture::RgbImage TrayPicture()
{
    ForgetDeadOwners();
    const RECT area = AreaRect();
    const HDC dc = CreateCompatibleDC(0);
    const POINT pointer = detail::Desk().pointer;
    const TrayIcon* under = nullptr;
    for (const TrayIcon& icon : Icons()) {
        const RECT r = *TrayIconRect(icon.window, icon.id);
        // When icons overlap the pointer, the last one with a nonempty tip wins.
        if (pointer.x >= r.left && pointer.x < r.right && pointer.y >= r.top && pointer.y < r.bottom && !icon.tip.empty())
            under = &icon;
    }
    RECT tip{0, 0, 0, 0};
    if (under)
        DrawText(dc, under->tip.c_str(), int(under->tip.size()), &tip, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    // The picture widens past the area when the tip needs more room, and the area stays flush
    // right. A 68-pixel area with an 84-pixel tip gives a width of 90, with the area starting at x
    // 22.
    const int width = std::max<int>(area.right - area.left, tip.right + 6);
    const int height = kTipRow + kAreaHeight;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so the first row of bits is the top row, as the
    // RGB copy below assumes.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, 0, 0);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    const RECT sky{0, 0, width, kTipRow};
    FillRect(dc, &sky, HBRUSH(COLOR_BACKGROUND + 1));
    RECT bar{0, kTipRow, width, height};
    FillRect(dc, &bar, HBRUSH(COLOR_BTNFACE + 1));
    const int left = width - (area.right - area.left); // the area's left edge in the picture
    RECT well{left + 1, kTipRow + 2, width - 1, height - 2};
    DrawEdge(dc, &well, BDR_SUNKENOUTER, BF_RECT);
    // Icons are drawn at their 32x32 size aside and shown at half size.
    const HDC scratch = CreateCompatibleDC(0);
    info.bmiHeader.biWidth = 32;
    info.bmiHeader.biHeight = -32;
    void* iconBits = nullptr;
    const HBITMAP iconBitmap = CreateDIBSection(scratch, &info, DIB_RGB_COLORS, &iconBits, 0, 0);
    const HGDIOBJ oldIcon = SelectObject(scratch, iconBitmap);
    for (size_t i = 0; i < Icons().size(); ++i) {
        const RECT face{0, 0, 32, 32};
        FillRect(scratch, &face, HBRUSH(COLOR_BTNFACE + 1));
        DrawIcon(scratch, 0, 0, Icons()[i].icon);
        const int x = left + kIconLeft + kIconStep * int(i), y = kTipRow + kIconTop;
        // Each of the 16x16 pixels takes the top-left pixel of its 2x2 block in the 32x32
        // rendering.
        for (int dy = 0; dy < kIconSize; ++dy)
            for (int dx = 0; dx < kIconSize; ++dx)
                SetPixel(dc, x + dx, y + dy, GetPixel(scratch, 2 * dx, 2 * dy));
    }
    SelectObject(scratch, oldIcon);
    DeleteObject(iconBitmap);
    DeleteDC(scratch);
    if (under) {
        const RECT r = *TrayIconRect(under->window, under->id);
        // r.left is a screen x, and the picture's left edge lies at screen x area.right - width.
        // The difference is a picture x, clamped so the box stays inside. Example: width 100 on a
        // 640 screen puts picture x 0 at 540; an icon at 596 maps to 56, and a 60-pixel tip clamps
        // that to 34.
        const int tipLeft = std::clamp(int(r.left - (area.right - width)), 0,
                                       std::max(0, width - int(tip.right) - 6));
        RECT box{tipLeft, 1, tipLeft + tip.right + 6, kTipRow - 1};
        FillRect(dc, &box, HBRUSH(COLOR_INFOBK + 1));
        const HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
        FrameRect(dc, &box, black);
        DeleteObject(black);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
        RECT text{box.left + 3, box.top, box.right, box.bottom};
        DrawText(dc, under->tip.c_str(), int(under->tip.size()), &text, DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
    }
    picture::RgbImage image;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.rgb.resize(size_t(width) * size_t(height) * 3);
    const auto* source = static_cast<const BYTE*>(bits);
    // DIB pixels are stored blue, green, red, unused. If the DIB could not be made, the image
    // stays black.
    for (size_t p = 0; source && p < size_t(width) * size_t(height); ++p) {
        image.rgb[p * 3] = source[p * 4 + 2];
        image.rgb[p * 3 + 1] = source[p * 4 + 1];
        image.rgb[p * 3 + 2] = source[p * 4];
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return image;
}

namespace {

// Copies the part of source from row `from` down onto target with its top left at (x, y).
void Paste(picture::RgbImage& target, const picture::RgbImage& source, uint32_t from, int x, int y)
{
    for (uint32_t row = from; row < source.height; ++row)
        for (uint32_t col = 0; col < source.width; ++col) {
            const int tx = x + int(col), ty = y + int(row - from);
            if (tx >= 0 && ty >= 0 && uint32_t(tx) < target.width && uint32_t(ty) < target.height)
                std::copy_n(source.At(col, row), 3, target.At(uint32_t(tx), uint32_t(ty)));
        }
}

} // namespace

picture::RgbImage TrayCornerPicture()
{
    picture::RgbImage screen = ScreenPicture(PictureMode::AsDrawn);
    const picture::RgbImage tray = TrayPicture();
    const RECT area = AreaRect();
    // Pasting starts at row kTipRow, so the tip band is left out; the bar is aligned with the
    // screen's right edge and the area's top.
    Paste(screen, tray, kTipRow, int(screen.width) - int(tray.width), area.top);
    RECT covered{area.left, area.top, area.right, area.bottom};
    for (const ShownMenu& menu : MenusShown())
        if (menu.open && IsWindow(menu.window)) {
            // Each open menu of a live window is pasted at its screen rectangle and enlarges the
            // covered box.
            Paste(screen, MenuPicture(), 0, menu.rect.left, menu.rect.top);
            covered = {std::min(covered.left, menu.rect.left), std::min(covered.top, menu.rect.top),
                       std::max(covered.right, menu.rect.right), std::max(covered.bottom, menu.rect.bottom)};
        }
    // The crop keeps 8 pixels around the union of the area and the menus, clipped at 0, and always
    // runs to the screen's right and bottom edges. With area {572, 452, 640, 480} and no menu, the
    // corner is 76x36 starting at (564, 444).
    const int left = std::max(0, int(covered.left) - 8), top = std::max(0, int(covered.top) - 8);
    picture::RgbImage corner;
    corner.width = screen.width - uint32_t(left);
    corner.height = screen.height - uint32_t(top);
    corner.rgb.resize(size_t(corner.width) * corner.height * 3);
    for (uint32_t row = 0; row < corner.height; ++row)
        std::copy_n(screen.At(uint32_t(left), uint32_t(top) + row), size_t(corner.width) * 3, corner.At(0, row));
    return corner;
}

// Drops every icon without telling their owners.
void ResetTray() { Icons().clear(); }

} // namespace win32
