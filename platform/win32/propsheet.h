// Property sheets: page records and their handles, the sheet with its tab row, OK, Cancel and
// Apply, and the notifications and messages between the sheet and its pages. A page handle is
// valid on the whole desktop while its page lives, so a handle one program writes down ("%x")
// selects that page when another program sends it to the sheet. A page's dialog is made when
// the page is first shown; the sheet destroys every page when it closes.
#pragma once

#include <string>

#include "platform/win32/com.h"
#include "platform/win32/dialog.h"

namespace win32 {

struct NMHDR {
    HWND hwndFrom;
    uintptr_t idFrom;
    UINT code;
};
struct PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam;
};

inline constexpr UINT PSN_FIRST = UINT(-200);
inline constexpr UINT PSN_SETACTIVE = PSN_FIRST - 0;
inline constexpr UINT PSN_KILLACTIVE = PSN_FIRST - 1;
inline constexpr UINT PSN_APPLY = PSN_FIRST - 2;
inline constexpr UINT PSN_RESET = PSN_FIRST - 3;

inline constexpr UINT PSM_SETCURSEL = WM_USER + 101;
inline constexpr UINT PSM_CHANGED = WM_USER + 104;
inline constexpr UINT PSM_RESTARTWINDOWS = WM_USER + 105;

// The sheet's own controls.
inline constexpr int IDC_PROPSHEET_TABS = 0x3020;
inline constexpr int IDC_APPLY_NOW = 0x3021;

inline constexpr DWORD PSP_DEFAULT = 0x0000;
inline constexpr DWORD PSP_USETITLE = 0x0008;
inline constexpr DWORD PSP_USEREFPARENT = 0x0040;
inline constexpr DWORD PSP_USECALLBACK = 0x0080;

inline constexpr UINT PSPCB_RELEASE = 1;
inline constexpr UINT PSPCB_CREATE = 2;

// The page record's size as the 32-bit record states it in dwSize.
inline constexpr DWORD kPropSheetPageSize = 40;

struct PROPSHEETPAGE;
using LPFNPSPCALLBACK = UINT (*)(HWND window, UINT message, PROPSHEETPAGE* page);
struct PROPSHEETPAGE {
    DWORD dwSize;
    DWORD dwFlags;
    HINSTANCE hInstance;
    const char* pszTemplate; // MAKEINTRESOURCE(id) of a template the module holds
    HICON hIcon;
    const char* pszTitle;    // with PSP_USETITLE; else the template's caption
    DLGPROC pfnDlgProc;
    LPARAM lParam;
    LPFNPSPCALLBACK pfnCallback; // with PSP_USECALLBACK
    UINT* pcRefParent;           // with PSP_USEREFPARENT: raised while the page lives
};

struct PROPSHEETHEADER {
    DWORD dwSize;
    DWORD dwFlags;
    HWND hwndParent;
    HINSTANCE hInstance;
    const char* pszCaption; // the sheet window's title
    UINT nPages;
    UINT nStartPage;
    HPROPSHEETPAGE* phpage;
};

// PropertySheet's answer when a page asked for a restart of Windows.
inline constexpr INT_PTR ID_PSRESTARTWINDOWS = 2;

// A copy of the record is kept with the page; 0 when the record is wrong or its template is
// missing. PSP_USEREFPARENT raises the counter now.
HPROPSHEETPAGE CreatePropertySheetPage(const PROPSHEETPAGE* page);
// Destroys the page's dialog when it has one, calls the callback with PSPCB_RELEASE and lowers
// the parent counter; FALSE for an unknown handle.
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);

// The modal sheet: -1 when it could not open, ID_PSRESTARTWINDOWS when a page asked for a
// restart, else 1 when anything was applied and 0 when not. Every page given is destroyed.
INT_PTR PropertySheet(const PROPSHEETHEADER* header);

// What the tests and the runner read of an open sheet (any program's): its page count, the
// selected page (-1 when none), a page's title and handle, and where a page's tab is drawn in
// the sheet's client area (the selected one raised). Nothing for a window that is no sheet.
int PropSheetPageCount(HWND sheet);
int PropSheetCurrentPage(HWND sheet);
std::string PropSheetPageTitle(HWND sheet, int index);
HPROPSHEETPAGE PropSheetPageHandle(HWND sheet, int index);
bool PropSheetTabRect(HWND sheet, int index, RECT* rect);
// The page's dialog, 0 until it has been shown.
HWND PropSheetPageWindow(HPROPSHEETPAGE page);
// Live page records on the desktop.
int LivePropertySheetPages();

// The user at the active sheet: clicks the tab of that title (ANSI, case ignored) or number
// (from 0). False when the active window is no sheet or has no such page.
bool UserSelectTab(const std::string& titleOrNumber);
// Clicks Apply (false when it is disabled), or OK or Cancel, of the active sheet.
bool UserApplySheet();
bool UserCloseSheet(bool ok);

} // namespace win32
