// Menus, headless: popup menus built item by item or loaded from a module's menu template,
// shown with TrackPopupMenu and answered by the scripted user, who picks an item by id or by
// text, or dismisses the menu. Every menu shown is recorded as the user saw it.
//
// A shown menu is a window of class "#32768" at the pointer (or where the flags align it;
// turned over to the point's other side where it would leave the screen),
// drawn as Windows 95 draws it: a 3-pixel frame, string items 18 pixels high, separators 9
// pixels high (a grey line on row 4, a white one on row 5), a 16-pixel column on the left for
// the check mark and one on the right for a popup's arrow. Items are laid out from the top of
// the frame; text starts 19 pixels from the window's left edge. The default item is drawn bold.
//
// A menu template is a text resource (type RT_MENU) of one line an item, nested by "POPUP"
// and "END":
//   POPUP Tillard
//     MENUITEM 40002 &Properties for Display
//     SEPARATOR
//   END
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/picture/png.h"
#include "platform/win32/window.h"

namespace win32 {

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_DEFAULT = 0x1000;

inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_CENTERALIGN = 0x0004;
inline constexpr UINT TPM_RIGHTALIGN = 0x0008;
inline constexpr UINT TPM_TOPALIGN = 0x0000;
inline constexpr UINT TPM_VCENTERALIGN = 0x0010;
inline constexpr UINT TPM_BOTTOMALIGN = 0x0020;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

inline constexpr UINT WM_INITMENUPOPUP = 0x0117;
inline constexpr UINT WM_ENTERMENULOOP = 0x0211;
inline constexpr UINT WM_EXITMENULOOP = 0x0212;

inline constexpr LONG ERROR_INVALID_MENU_HANDLE = 1401;

HMENU CreatePopupMenu();
HMENU CreateMenu();
// MF_STRING (text), MF_SEPARATOR or MF_POPUP (idOrPopup is the submenu), with MF_CHECKED and
// MF_GRAYED.
BOOL AppendMenu(HMENU menu, UINT flags, uintptr_t idOrPopup, const char* text);
// The item by command (searched through the submenus) or by position; the previous state
// (MF_CHECKED or MF_UNCHECKED), or -1 when there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
DWORD EnableMenuItem(HMENU menu, UINT item, UINT flags);
// item -1 leaves the menu without a default item.
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
// -1 for a popup or no item.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
BOOL IsMenu(HMENU menu);
HMENU LoadMenu(HINSTANCE instance, const char* name);
// The submenus go with the menu.
BOOL DestroyMenu(HMENU menu);
// Shows the menu and waits for the user. Without TPM_RETURNCMD the chosen command is posted to
// the owner as WM_COMMAND and the answer is nonzero, chosen or dismissed; with it, the answer
// is the command, 0 when dismissed.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* ignored);

// ---- The host's side ----

struct ShownMenuItem {
    enum class Kind { String, Separator, Popup } kind;
    UINT id = 0;
    std::string text;
    bool checked = false;
    bool grayed = false;
    bool isDefault = false;
    std::vector<ShownMenuItem> popup;
};
struct ShownMenu {
    uint32_t process = 0;
    HWND owner = 0;
    HWND window = 0;
    UINT flags = 0;
    POINT at{};
    RECT rect{};
    std::vector<ShownMenuItem> items;
    bool open = true;
    std::optional<UINT> chosen;
};

// Every menu shown, in order; an entry stays where it is while later ones are added.
const std::deque<ShownMenu>& MenusShown();
// One line an item, as the user reads it: "[x] " for a check, "*" after the text of the
// default item, "(grayed)" after a grayed one, "---" for a separator, "> TEXT" for a popup with
// its items indented by two blanks; then " ID" for a string item.
std::string DescribeMenu(const std::vector<ShownMenuItem>& items);
// The user picks the item of that id (decimal) or text (ignoring '&' and case), in the menu or
// its submenus, or dismisses the menu ("dismiss"); the programs run first until a menu shows.
// Empty when done, else why not.
std::string UserMenuChoice(const std::string& choice);
// The open menu as drawn; empty when none is open.
picture::RgbImage MenuPicture();
// Forgets every menu and the record (test isolation).
void ResetMenus();

} // namespace win32
