/*
 * Keeps every menu as a record in one process-wide map keyed by handle, with submenus referred to
 * by the handles of their own records. Creation, AppendMenu and LoadMenu fill records; the state
 * calls find items by position or by command through Locate. TrackPopupMenu copies the menu into a
 * ShownMenu tree with Describe, lays it out, shows it in a #32768 window and runs a modal loop
 * until UserMenuChoice, driven from outside, records a choice or a dismissal and marks the entry
 * closed. Shown entries are kept in order, so tests can read each menu that appeared.
 */
#include "platform/win32/menu.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <sstream>
#include <strings.h>

#include "platform/win32/dialog.h"
#include "platform/win32/gdi.h"
#include "platform/win32/picture.h"
#include "platform/win32/process.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/window_state.h"

namespace win32 {
namespace {

// popup is set only for MF_POPUP items, whose id is 0; separators carry empty text.
struct MenuItem {
    UINT flags;
    UINT id;
    std::string text;
    HMENU popup;
};
struct MenuRecord {
    std::vector<MenuItem> items;
    // Position in items, not a command; DeleteMenu keeps it pointing at the same item.
    int defaultItem = -1; // position
};

struct Menus {
    std::map<HMENU, MenuRecord> menus;
    // Handles start at 0x3000 and step by 2.
    HMENU next = 0x3000;
    // Entries are only added and never removed outside ResetMenus, so TrackPopupMenu can find its
    // entry again by index.
    std::deque<ShownMenu> shown;
};
Menus& State()
{
    static Menus menus;
    return menus;
}

MenuRecord* Find(HMENU menu)
{
    const auto it = State().menus.find(menu);
    return it == State().menus.end() ? nullptr : &it->second;
}

MenuRecord* FindOrFail(HMENU menu)
{
    // Find sets no error; the public calls that report a bad handle go through here.
    MenuRecord* m = Find(menu);
    if (!m)
        SetLastError(ERROR_INVALID_MENU_HANDLE);
    return m;
}

HMENU NewMenu()
{
    Menus& s = State();
    const HMENU handle = s.next;
    s.next += 2;
    s.menus[handle] = {};
    return handle;
}

// The item by position, or by command in the menu or its submenus.
struct Located {
    MenuRecord* menu;
    size_t position;
};
// By position looks only in the given menu. By command searches depth-first, a submenu before the
// items after it, skipping separators and never matching a popup item; the first match wins.
std::optional<Located> Locate(HMENU menu, UINT item, UINT flags)
{
    MenuRecord* m = Find(menu);
    if (!m)
        return std::nullopt;
    if (flags & MF_BYPOSITION)
        return item < m->items.size() ? std::optional(Located{m, item}) : std::nullopt;
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        if (it.flags & MF_POPUP) {
            if (const auto inner = Locate(it.popup, item, flags))
                return inner;
        } else if (!(it.flags & MF_SEPARATOR) && it.id == item) {
            return Located{m, i};
        }
    }
    return std::nullopt;
}

std::vector<ShownMenuItem> Describe(HMENU menu, int depth = 0)
{
    std::vector<ShownMenuItem> list;
    const MenuRecord* m = Find(menu);
    // Stops below eight levels of submenus: a popup nested nine deep is shown with no items.
    if (!m || depth > 8)
        return list;
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        ShownMenuItem s{};
        s.kind = (it.flags & MF_SEPARATOR) ? ShownMenuItem::Kind::Separator
                 : (it.flags & MF_POPUP)   ? ShownMenuItem::Kind::Popup
                                           : ShownMenuItem::Kind::String;
        s.id = s.kind == ShownMenuItem::Kind::String ? it.id : 0;
        s.text = it.text;
        s.checked = it.flags & MF_CHECKED;
        // Either bit counts as grayed for drawing and for the choice.
        s.grayed = it.flags & (MF_GRAYED | MF_DISABLED);
        s.isDefault = m->defaultItem == int(i);
        if (s.kind == ShownMenuItem::Kind::Popup)
            s.popup = Describe(it.popup, depth + 1);
        list.push_back(std::move(s));
    }
    return list;
}

// ---- Layout and drawing ----

constexpr int kFrame = 3;
// Layout in pixels: frame inset, row heights and a check column kept free on each side of the
// text.
constexpr int kItemHeight = 18;
constexpr int kSeparatorHeight = 9;
constexpr int kColumn = 16;
constexpr int kMinWidth = 60;

int HeightOf(const ShownMenuItem& item)
{
    return item.kind == ShownMenuItem::Kind::Separator ? kSeparatorHeight : kItemHeight;
}

// Measures each text on the screen DC. Height is 6 plus 18 per item and 9 per separator: three
// items with one separator give 51. Width adds 38 to the widest text plus 1, at least 60: a
// 40-pixel text gives 79.
SIZE MenuSize(const std::vector<ShownMenuItem>& items)
{
    const HDC dc = GetDC(0);
    LONG text = 0, height = 2 * kFrame;
    for (const ShownMenuItem& item : items) {
        height += HeightOf(item);
        RECT r{0, 0, 0, 0};
        DrawText(dc, item.text.c_str(), int(item.text.size()), &r, DT_SINGLELINE | DT_CALCRECT);
        text = std::max(text, r.right + 1);
    }
    ReleaseDC(0, dc);
    return {std::max<LONG>(kMinWidth, 2 * kFrame + 2 * kColumn + text), height};
}

// Drawn in the left column of the row whose top is given.
void DrawCheck(HDC dc, int left, int top)
{
    // A tick two pixels thick: down to the right, then up.
    for (int i = 0; i < 3; ++i) {
        SetPixel(dc, left + 4 + i, top + 8 + i, 0);
        SetPixel(dc, left + 4 + i, top + 9 + i, 0);
    }
    for (int i = 0; i < 5; ++i) {
        SetPixel(dc, left + 7 + i, top + 9 - i, 0);
        SetPixel(dc, left + 7 + i, top + 10 - i, 0);
    }
}

// A solid triangle pointing right: columns of 7, 5, 3 and 1 pixels centred in the row, ending 7
// pixels inside the right edge.
void DrawArrow(HDC dc, int right, int top)
{
    const int middle = top + kItemHeight / 2;
    for (int i = 0; i < 4; ++i)
        for (int y = middle - 3 + i; y <= middle + 3 - i; ++y)
            SetPixel(dc, right - 10 + i, y, 0);
}

void DrawMenu(HDC dc, const std::vector<ShownMenuItem>& items, int width, int height)
{
    RECT all{0, 0, width, height};
    FillRect(dc, &all, HBRUSH(COLOR_MENU + 1));
    DrawEdge(dc, &all, EDGE_RAISED, BF_RECT);
    SetBkMode(dc, TRANSPARENT);
    int top = kFrame;
    for (const ShownMenuItem& item : items) {
        if (item.kind == ShownMenuItem::Kind::Separator) {
            for (int x = kFrame + 1; x < width - kFrame - 1; ++x) {
                // Each separator is a shadow line over a highlight line, in the middle of its 9
                // pixels.
                SetPixel(dc, x, top + 4, GetSysColor(COLOR_BTNSHADOW));
                SetPixel(dc, x, top + 5, GetSysColor(COLOR_BTNHIGHLIGHT));
            }
        } else {
            SetTextColor(dc, GetSysColor(item.grayed ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
            const int passes = item.isDefault ? 2 : 1; // bold, as far as one font allows
            for (int p = 0; p < passes; ++p) {
                // The second pass of a default item is drawn one pixel to the right.
                RECT text{kFrame + kColumn + p, top, width - kFrame - kColumn + p, top + kItemHeight};
                DrawText(dc, item.text.c_str(), int(item.text.size()), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            }
            if (item.checked)
                DrawCheck(dc, kFrame, top);
            if (item.kind == ShownMenuItem::Kind::Popup)
                DrawArrow(dc, width - kFrame, top);
        }
        top += HeightOf(item);
    }
}

// Closed entries are skipped, so a repaint after the choice only paints the window's background.
const ShownMenu* ShownBy(HWND window)
{
    for (const ShownMenu& s : State().shown)
        if (s.window == window && s.open)
            return &s;
    return nullptr;
}

LRESULT MenuWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT paint{};
        const HDC dc = BeginPaint(window, &paint);
        RECT r{};
        GetClientRect(window, &r);
        if (const ShownMenu* s = ShownBy(window))
            DrawMenu(dc, s->items, r.right, r.bottom);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

constexpr const char* kMenuClass = "#32768";

void RegisterMenuClass()
{
    // Registering a second time in a process fails; saving and restoring the last error keeps that
    // failure from reaching TrackPopupMenu's caller.
    const DWORD error = GetLastError();
    WNDCLASS wc{};
    wc.lpfnWndProc = &MenuWindowProc;
    wc.lpszClassName = kMenuClass;
    wc.hbrBackground = HBRUSH(COLOR_MENU + 1);
    RegisterClass(&wc); // already there for this process: fine
    SetLastError(error);
}

// Aligns the menu to the point, turns it over to the other side of the point when it runs off the
// screen, then clamps. On a 640 by 480 screen, a 79 by 51 menu at (620, 100) would end at 699, so
// it starts at 541 instead.
RECT Place(UINT flags, int x, int y, SIZE size)
{
    int left = x, top = y;
    if (flags & TPM_RIGHTALIGN)
        left = x - size.cx;
    else if (flags & TPM_CENTERALIGN)
        left = x - size.cx / 2;
    if (flags & TPM_BOTTOMALIGN)
        top = y - size.cy;
    else if (flags & TPM_VCENTERALIGN)
        top = y - size.cy / 2;
    // Turned over to the other side of the point when it does not fit, then kept on the screen,
    // as Windows does.
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    if (left + size.cx > width && x - size.cx >= 0)
        left = x - size.cx;
    if (top + size.cy > height && y - size.cy >= 0)
        top = y - size.cy;
    left = std::clamp(left, 0, std::max(0, width - int(size.cx)));
    top = std::clamp(top, 0, std::max(0, height - int(size.cy)));
    return {left, top, left + size.cx, top + size.cy};
}

// A single '&' is dropped and '&&' becomes '&': "Save && &Exit" gives "Save & Exit". The ++i in
// the condition skips the second '&' of a pair.
std::string WithoutPrefix(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != '&' || (i + 1 < text.size() && text[i + 1] == '&' && ++i))
            plain += text[i];
    return plain;
}

// A choice made only of digits picks by command; anything else matches a text ignoring case, as
// written or without its '&' marks, so "open" and "&Open" both pick "&Open". Submenus are searched
// depth-first; separators, popup items and grayed items can never be chosen.
const ShownMenuItem* FindChoice(const std::vector<ShownMenuItem>& items, const std::string& choice)
{
    UINT id = 0;
    const auto [end, error] = std::from_chars(choice.data(), choice.data() + choice.size(), id);
    const bool byId = !choice.empty() && error == std::errc() && end == choice.data() + choice.size();
    for (const ShownMenuItem& item : items) {
        if (item.kind == ShownMenuItem::Kind::Popup) {
            if (const ShownMenuItem* inner = FindChoice(item.popup, choice))
                return inner;
            continue;
        }
        if (item.kind != ShownMenuItem::Kind::String || item.grayed)
            continue;
        if (byId ? item.id == id
                 : strcasecmp(item.text.c_str(), choice.c_str()) == 0 ||
                       strcasecmp(WithoutPrefix(item.text).c_str(), choice.c_str()) == 0)
            return &item;
    }
    return nullptr;
}

// An entry whose window has been destroyed no longer counts as open.
ShownMenu* OpenMenu()
{
    for (ShownMenu& s : State().shown)
        if (s.open && IsWindow(s.window))
            return &s;
    return nullptr;
}

} // namespace

HMENU CreatePopupMenu()
{
    PlatformCall();
    return NewMenu();
}

// Makes the same kind of record as CreatePopupMenu.
HMENU CreateMenu()
{
    PlatformCall();
    return NewMenu();
}

BOOL AppendMenu(HMENU menu, UINT flags, uintptr_t idOrPopup, const char* text)
{
    PlatformCall();
    MenuRecord* m = FindOrFail(menu);
    // A popup item must name a menu that already exists.
    if (!m || ((flags & MF_POPUP) && !Find(HMENU(idOrPopup))))
        return 0;
    // MF_DEFAULT is stripped; the default is kept only through SetMenuDefaultItem. Separators and
    // null text store an empty string.
    MenuItem item{flags & ~MF_DEFAULT, (flags & MF_POPUP) ? 0 : UINT(idOrPopup),
                  (flags & MF_SEPARATOR) || !text ? "" : text, (flags & MF_POPUP) ? HMENU(idOrPopup) : 0};
    m->items.push_back(std::move(item));
    return 1;
}

namespace {
// Sets the item's state bits under the mask; the bits before, or -1 when there is no such item.
DWORD ChangeState(HMENU menu, UINT item, UINT flags, UINT mask)
{
    PlatformCall();
    const auto at = Locate(menu, item, flags);
    if (!at)
        return DWORD(-1);
    // flags carries both MF_BYPOSITION and the new bits; only bits under the mask are written, and
    // the old ones are returned, so unchecking a checked item returns MF_CHECKED.
    UINT& f = at->menu->items[at->position].flags;
    const DWORD previous = f & mask;
    f = (f & ~mask) | (flags & mask);
    return previous;
}
} // namespace

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) { return ChangeState(menu, item, flags, MF_CHECKED); }

DWORD EnableMenuItem(HMENU menu, UINT item, UINT flags)
{
    return ChangeState(menu, item, flags, MF_GRAYED | MF_DISABLED);
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition)
{
    PlatformCall();
    MenuRecord* m = FindOrFail(menu);
    if (!m)
        return 0;
    // UINT(-1) clears the default.
    if (item == UINT(-1)) {
        m->defaultItem = -1;
        return 1;
    }
    if (byPosition) {
        if (item >= m->items.size())
            return 0;
        m->defaultItem = int(item);
        return 1;
    }
    // By command only the menu's own items are searched, not its submenus as Locate does.
    for (size_t i = 0; i < m->items.size(); ++i)
        if (!(m->items[i].flags & (MF_POPUP | MF_SEPARATOR)) && m->items[i].id == item) {
            m->defaultItem = int(i);
            return 1;
        }
    return 0;
}

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags)
{
    PlatformCall();
    const auto at = Locate(menu, item, flags);
    if (!at)
        return 0;
    MenuRecord& m = *at->menu;
    // A popup item's submenu is destroyed with it.
    if (const HMENU popup = m.items[at->position].popup)
        DestroyMenu(popup);
    m.items.erase(m.items.begin() + std::ptrdiff_t(at->position));
    // The default follows its item: with the default at position 3, deleting position 1 moves it
    // to 2.
    if (m.defaultItem == int(at->position))
        m.defaultItem = -1;
    else if (m.defaultItem > int(at->position))
        --m.defaultItem;
    return 1;
}

int GetMenuItemCount(HMENU menu)
{
    PlatformCall();
    const MenuRecord* m = FindOrFail(menu);
    // -1 with ERROR_INVALID_MENU_HANDLE for an unknown menu.
    return m ? int(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position)
{
    PlatformCall();
    const MenuRecord* m = Find(menu);
    // Popup items and positions out of range give UINT(-1).
    if (!m || position < 0 || size_t(position) >= m->items.size() || (m->items[size_t(position)].flags & MF_POPUP))
        return UINT(-1);
    return m->items[size_t(position)].id;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    PlatformCall();
    const MenuRecord* m = Find(menu);
    if (!m || position < 0 || size_t(position) >= m->items.size())
        return 0;
    // 0 for any item that is not a popup.
    return m->items[size_t(position)].popup;
}

BOOL IsMenu(HMENU menu)
{
    PlatformCall();
    return Find(menu) ? 1 : 0;
}

HMENU LoadMenu(HINSTANCE instance, const char* name)
{
    PlatformCall();
    const auto id = reinterpret_cast<uintptr_t>(name);
    // Only integer resource ids below 0x10000 are looked up; a string name is not found.
    const auto bytes = name && id < 0x10000 ? LoadModuleResource(instance, RT_MENU, WORD(id)) : std::nullopt;
    if (!bytes) {
        SetLastError(ERROR_RESOURCE_NOT_FOUND);
        return 0;
    }
    const HMENU bar = NewMenu();
    // The stack of menus still open; items go into the innermost, and POPUP pushes, END pops.
    std::vector<HMENU> open{bar};
    std::istringstream in(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    // Destroying the bar destroys every submenu made so far too, because each new popup is
    // appended to its parent before it is pushed.
    const auto wrong = [&] {
        DestroyMenu(bar);
        SetLastError(ERROR_RESOURCE_NOT_FOUND);
        return HMENU(0);
    };
    for (std::string line; std::getline(in, line);) {
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        const size_t wordEnd = std::min(line.find_first_of(" \t\r", first), line.size());
        const std::string word = line.substr(first, wordEnd - first);
        const size_t restAt = line.find_first_not_of(" \t", wordEnd);
        std::string rest = restAt == std::string::npos ? "" : line.substr(restAt);
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' '))
            rest.pop_back();
        if (word == "POPUP") {
            const HMENU popup = NewMenu();
            AppendMenu(open.back(), MF_POPUP, popup, rest.c_str());
            open.push_back(popup);
        } else if (word == "END" && open.size() > 1) {
            open.pop_back();
        } else if (word == "SEPARATOR") {
            AppendMenu(open.back(), MF_SEPARATOR, 0, nullptr);
        } else if (word == "MENUITEM") {
            UINT itemId = 0;
            // The id ends at the first space or tab and must be all digits; the rest after the
            // blanks is the item's text, "" when there is none.
            const size_t idEnd = std::min(rest.find_first_of(" \t"), rest.size());
            const auto [end, error] = std::from_chars(rest.data(), rest.data() + idEnd, itemId);
            if (error != std::errc() || end != rest.data() + idEnd)
                return wrong();
            const size_t textAt = rest.find_first_not_of(" \t", idEnd);
            AppendMenu(open.back(), MF_STRING, itemId, textAt == std::string::npos ? "" : rest.c_str() + textAt);
        } else {
            return wrong();
        }
    }
    // A POPUP left without its END also fails.
    return open.size() == 1 ? bar : wrong();
}

BOOL DestroyMenu(HMENU menu)
{
    PlatformCall();
    MenuRecord* m = FindOrFail(menu);
    if (!m)
        return 0;
    // The items are moved out and the record erased before recursing, so the loop runs on its own
    // copy while the map changes; a submenu that is already gone just fails.
    const std::vector<MenuItem> items = std::move(m->items);
    State().menus.erase(menu);
    for (const MenuItem& item : items)
        if (item.popup)
            DestroyMenu(item.popup);
    return 1;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    PlatformCall();
    if (!FindOrFail(menu))
        return 0;
    // Only one menu shows at a time; a second call while one is open fails.
    if (!IsWindow(owner) || OpenMenu()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const bool notify = !(flags & TPM_NONOTIFY);
    if (notify) {
        SendMessage(owner, WM_ENTERMENULOOP, 1, 0);
        SendMessage(owner, WM_INITMENUPOPUP, WPARAM(menu), 0);
    }
    ShownMenu shown;
    shown.process = CurrentProcessId();
    shown.owner = owner;
    shown.flags = flags;
    shown.at = {x, y};
    // A snapshot: changes to the menu after this point do not show in this menu.
    shown.items = Describe(menu);
    const SIZE size = MenuSize(shown.items);
    shown.rect = Place(flags, x, y, size);
    RegisterMenuClass();
    shown.window = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kMenuClass, "", WS_POPUP, shown.rect.left,
                                  shown.rect.top, size.cx, size.cy, owner, 0, 0, nullptr);
    if (!shown.window)
        return 0;
    const HWND window = shown.window;
    const size_t index = State().shown.size();
    State().shown.push_back(std::move(shown));
    ShowWindow(window, SW_SHOWNA);
    // The menu's own loop: the user's choice comes in between the messages it dispatches.
    detail::RunModalLoop([index, window] { return !State().shown[index].open || !IsWindow(window); }, 0);
    ShownMenu& done = State().shown[index];
    done.open = false;
    const std::optional<UINT> chosen = done.chosen;
    if (IsWindow(window))
        DestroyWindow(window);
    if (notify && IsWindow(owner))
        SendMessage(owner, WM_EXITMENULOOP, 1, 0);
    // With TPM_RETURNCMD the command or 0 is returned and nothing is posted; otherwise a choice is
    // posted as WM_COMMAND with its command in the low word, and the call returns 1.
    if (flags & TPM_RETURNCMD)
        return chosen ? BOOL(*chosen) : 0;
    if (chosen)
        PostMessage(owner, WM_COMMAND, MAKEWPARAM(int(*chosen), 0), 0);
    return 1;
}

// Includes the closed entries, in the order the menus were shown.
const std::deque<ShownMenu>& MenusShown() { return State().shown; }

namespace {
// One line per item, indented two spaces a level: "---" for a separator, "> " and the text for a
// popup, and for a command item an optional "[x] ", the text, "*" when default, " (grayed)" and
// the command, as "[x] &Save* 101".
void DescribeInto(const std::vector<ShownMenuItem>& items, int depth, std::string& out)
{
    for (const ShownMenuItem& item : items) {
        out += std::string(size_t(depth) * 2, ' ');
        switch (item.kind) {
        case ShownMenuItem::Kind::Separator: out += "---"; break;
        case ShownMenuItem::Kind::Popup: out += "> " + item.text; break;
        case ShownMenuItem::Kind::String:
            out += std::string(item.checked ? "[x] " : "") + item.text + (item.isDefault ? "*" : "") +
                   (item.grayed ? " (grayed)" : "") + " " + std::to_string(item.id);
            break;
        }
        out += "\n";
        if (item.kind == ShownMenuItem::Kind::Popup)
            DescribeInto(item.popup, depth + 1, out);
    }
}
} // namespace

std::string DescribeMenu(const std::vector<ShownMenuItem>& items)
{
    std::string out;
    DescribeInto(items, 0, out);
    return out;
}

std::string UserMenuChoice(const std::string& choice)
{
    // When no menu shows yet but programs run, waits up to the desk's settle time for one to
    // appear.
    if (!OpenMenu() && ProgramsRunning())
        RunUntil([] { return OpenMenu() != nullptr; }, detail::Desk().settleMs);
    ShownMenu* open = OpenMenu();
    if (!open)
        return "no menu shows";
    // "dismiss" closes the menu with no choice.
    if (choice != "dismiss") {
        const ShownMenuItem* item = FindChoice(open->items, choice);
        if (!item)
            return "the menu shown has no item \"" + choice + "\"";
        open->chosen = item->id;
    }
    open->open = false;
    // Closing only marks the entry; WM_NULL wakes the modal loop so it checks its condition, and
    // Settle lets TrackPopupMenu finish. An empty string means success, any other text says what
    // went wrong.
    PostMessage(open->window, WM_NULL, 0, 0);
    Settle();
    return {};
}

picture::RgbImage MenuPicture()
{
    const ShownMenu* open = OpenMenu();
    // An empty image when no menu is open.
    return open ? WindowPicture(open->window) : picture::RgbImage{};
}

// Forgets every menu and every shown entry, and restarts handles at 0x3000.
void ResetMenus() { State() = {}; }

} // namespace win32
