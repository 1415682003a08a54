/*
 * Implements property sheets as a modal dialog that hosts page dialogs. CreatePropertySheetPage
 * stores a page under a fresh handle in a process-wide table. PropertySheet gathers the valid
 * handles into a Sheet on its own stack and runs DialogBoxIndirectParam with SheetProc. On
 * WM_INITDIALOG, SheetProc registers the Sheet by window, lays out a drawn tab control and the OK,
 * Cancel and Apply buttons, and selects the start page; each page's dialog is created the first
 * time its tab is selected. TabsProc paints and hit-tests tabs from LayTabs, which recomputes them
 * from the titles on each call. Every page is destroyed when the dialog ends, and the User helpers
 * drive the active sheet by clicking.
 */
#include "platform/win32/propsheet.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <vector>

#include "platform/win32/ansi.h"
#include "platform/win32/desktop.h"
#include "platform/win32/gdi.h"
#include "platform/win32/process.h"
#include "platform/win32/sysinfo.h"

namespace win32 {
namespace {

// The caller's record copied at creation, with the page's title and dialog template; window stays
// 0 until the page is first selected.
struct Page {
    PROPSHEETPAGE record;
    std::string title; // ANSI
    const DialogTemplate* dialog;
    HWND window = 0;
};

// Every live page on the desktop, by handle. Handles are never given twice, so a stale one
// finds nothing.
std::map<HPROPSHEETPAGE, std::unique_ptr<Page>>& Pages()
{
    static std::map<HPROPSHEETPAGE, std::unique_ptr<Page>> pages;
    return pages;
}
// Handles start at a fixed value and grow by kHandleStep per page and are never reused, so a
// destroyed handle is never found again.
HPROPSHEETPAGE nextHandle = 0x00C21040;
constexpr HPROPSHEETPAGE kHandleStep = 0x40;

Page* PageOf(HPROPSHEETPAGE handle)
{
    const auto it = Pages().find(handle);
    return it == Pages().end() ? nullptr : it->second.get();
}

// Lives on PropertySheet's stack for the dialog's lifetime; Sheets maps the dialog window to it,
// and current stays -1 until a page is shown.
struct Sheet {
    std::vector<HPROPSHEETPAGE> pages;
    int current = -1;
    UINT startPage = 0;
    RECT pageArea{};      // in the sheet's client area
    HWND tabs = 0;
    // restart is set by PSM_RESTARTWINDOWS and applied by Apply; together they choose
    // PropertySheet's result.
    bool restart = false;
    bool applied = false;
    HWND window = 0;
    ~Sheet();
};
// Keys are the low 16 bits of the sheet's window handle; the pointers are not owned.
std::map<HWND, Sheet*>& Sheets()
{
    static std::map<HWND, Sheet*> sheets;
    return sheets;
}
// The sheet's entry in the table goes with the call, however it ends.
Sheet::~Sheet()
{
    // window is 0 when WM_INITDIALOG never arrived, in which case nothing was registered.
    if (window)
        Sheets().erase(window & 0xFFFF);
}
// Masks the same way as the insert, so handles that differ only above the low word find the same
// sheet.
Sheet* SheetOf(HWND window)
{
    const auto it = Sheets().find(window & 0xFFFF);
    return it == Sheets().end() ? nullptr : it->second;
}

// Layout in pixels.
constexpr int kMargin = 6;
constexpr int kTabRowStep = 18; // the selected tab rises 2 above the others
constexpr int kTabPadding = 12;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;

// Sends synchronously with the sheet as sender and id 0, and returns the page dialog's reply.
LRESULT Notify(HWND sheet, const Page& page, UINT code)
{
    PSHNOTIFY note{{sheet, 0, code}, 0};
    return SendMessage(page.window, WM_NOTIFY, 0, LPARAM(&note));
}

// Every page whose dialog exists, in the sheet's order.
template <typename Each> void ForCreatedPages(const Sheet& s, Each each)
{
    // Pages never selected, and windows already destroyed, are skipped.
    for (const HPROPSHEETPAGE h : s.pages)
        if (Page* p = PageOf(h); p && p->window && IsWindow(p->window))
            each(*p);
}

// Makes the page's dialog as a child of the sheet in the page area; false when its callback
// refuses or the dialog cannot be made.
bool CreatePageWindow(HWND sheet, Sheet& s, Page& page)
{
    // The PSPCB_CREATE callback runs before any window exists, and a zero reply refuses the page.
    if ((page.record.dwFlags & PSP_USECALLBACK) && page.record.pfnCallback &&
        !page.record.pfnCallback(0, PSPCB_CREATE, &page.record))
        return false;
    DialogTemplate child = *page.dialog;
    // Works on a copy: the popup, caption, frame, centring and visible bits are cleared and
    // WS_CHILD is set, so the page sits hidden inside the sheet until SelectPage shows it.
    child.style = (child.style & ~(WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER | WS_VISIBLE)) | WS_CHILD;
    const HWND window =
        CreateDialogIndirectParam(page.record.hInstance, &child, sheet, page.record.pfnDlgProc, LPARAM(&page.record));
    if (!window)
        return false;
    page.window = window;
    MoveWindow(window, s.pageArea.left, s.pageArea.top, s.pageArea.right - s.pageArea.left,
               s.pageArea.bottom - s.pageArea.top, 0);
    return true;
}

bool SelectPage(HWND sheet, Sheet& s, int index)
{
    // An out-of-range index fails before anything changes; selecting the current page again
    // succeeds without notifications.
    if (index < 0 || index >= int(s.pages.size()))
        return false;
    if (index == s.current)
        return true;
    if (s.current >= 0)
        if (Page* old = PageOf(s.pages[size_t(s.current)]); old && old->window) {
            // The outgoing page's reply is not consulted.
            Notify(sheet, *old, PSN_KILLACTIVE);
            ShowWindow(old->window, SW_HIDE);
        }
    Page* page = PageOf(s.pages[size_t(index)]);
    if (!page || (!page->window && !CreatePageWindow(sheet, s, *page)))
        return false;
    // current is updated before PSN_SETACTIVE, so the page's handler already sees itself as
    // current.
    s.current = index;
    Notify(sheet, *page, PSN_SETACTIVE);
    ShowWindow(page->window, SW_SHOW);
    // The tabs repaint because the raised tab and the row order depend on current.
    if (s.tabs)
        InvalidateRect(s.tabs, nullptr, 1);
    return true;
}

// The tabs in rows as wide as the tab control; the row of the selected tab lies next to the
// pages, as Windows puts it, and the selected tab is raised and wider.
struct TabLayout {
    std::vector<RECT> tabs;
    int frameTop; // where the frame around the pages starts
};
// A tab is its title width plus padding, at least 40, and starts a new row when it would pass
// width - 2. Example with width 200 and three 80-pixel tabs: two fit on row 0 (x 2 to 162), the
// third goes to row 1. With tab 0 selected, row 0 moves to the bottom at top 20 and row 1 to top
// 2. Tab 0 becomes {0, 18, 84, 39}, and frameTop is 38.
TabLayout LayTabs(HWND tabs, const Sheet& s, int width)
{
    const HDC dc = GetDC(tabs);
    std::vector<int> rowOf;
    std::vector<RECT> rects;
    int x = 2, row = 0;
    for (const HPROPSHEETPAGE h : s.pages) {
        const Page* p = PageOf(h);
        SIZE text{};
        // A stale handle gives an empty extent, so its tab still takes 40 pixels and indexes stay
        // aligned with s.pages.
        if (p)
            GetTextExtentPoint32(dc, p->title.c_str(), int(p->title.size()), &text);
        const int w = std::max(40, int(text.cx) + kTabPadding);
        if (x > 2 && x + w > width - 2) {
            x = 2;
            ++row;
        }
        rects.push_back({x, 0, x + w, 0});
        rowOf.push_back(row);
        x += w;
    }
    ReleaseDC(tabs, dc);
    const int rows = row + 1;
    // With no current page, the last row counts as selected, so no row moves.
    const int selectedRow = s.current >= 0 ? rowOf[size_t(s.current)] : rows - 1;
    for (size_t i = 0; i < rects.size(); ++i) {
        // Rows keep their order, except that the selected one goes to the bottom.
        int place = rowOf[i] == selectedRow ? rows - 1 : rowOf[i] > selectedRow ? rowOf[i] - 1 : rowOf[i];
        rects[i].top = 2 + place * kTabRowStep;
        rects[i].bottom = rects[i].top + kTabRowStep;
        // The selected tab grows 2 pixels up and to each side and 1 pixel down, so it covers the
        // frame's top line.
        if (int(i) == s.current)
            rects[i] = {rects[i].left - 2, rects[i].top - 2, rects[i].right + 2, rects[i].bottom + 1};
    }
    return {rects, 2 + rows * kTabRowStep};
}
TabLayout LayTabs(HWND tabs, const Sheet& s)
{
    RECT client{};
    GetClientRect(tabs, &client);
    // Uses the control's present client width; LayOut calls the other overload because the control
    // is not yet sized.
    return LayTabs(tabs, s, client.right);
}

void Line(HDC dc, int left, int top, int right, int bottom, int colour)
{
    const RECT r{left, top, right, bottom};
    // System-colour brushes are passed as the colour index plus one, per the Win32 convention.
    FillRect(dc, &r, HBRUSH(colour + 1));
}

void PaintTab(HDC dc, const RECT& r, const std::string& title, bool selected)
{
    // Face first, then light left and top edges with a one-pixel corner and dark right edges; the
    // bottom is left open so the tab joins the frame.
    Line(dc, r.left, r.top, r.right, r.bottom, COLOR_BTNFACE);
    Line(dc, r.left, r.top + 2, r.left + 1, r.bottom, COLOR_BTNHIGHLIGHT);
    Line(dc, r.left + 2, r.top, r.right - 2, r.top + 1, COLOR_BTNHIGHLIGHT);
    Line(dc, r.left + 1, r.top + 1, r.left + 2, r.top + 2, COLOR_BTNHIGHLIGHT);
    Line(dc, r.right - 2, r.top + 1, r.right - 1, r.bottom, COLOR_BTNSHADOW);
    Line(dc, r.right - 1, r.top + 2, r.right, r.bottom, COLOR_3DDKSHADOW);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    RECT label{r.left, r.top + (selected ? 3 : 2), r.right, r.bottom};
    DrawText(dc, title.c_str(), int(title.size()), &label, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
}

LRESULT TabsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The sheet is found through the parent window; while none is registered, only the background
    // is painted.
    Sheet* s = SheetOf(GetParent(window));
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        const HDC dc = BeginPaint(window, &paint);
        RECT client{};
        GetClientRect(window, &client);
        Line(dc, 0, 0, client.right, client.bottom, COLOR_BTNFACE);
        if (s) {
            const TabLayout layout = LayTabs(window, *s);
            const std::vector<RECT>& rects = layout.tabs;
            // The frame around the pages.
            const int top = layout.frameTop;
            Line(dc, 0, top, client.right - 1, top + 1, COLOR_BTNHIGHLIGHT);
            Line(dc, 0, top, 1, client.bottom - 1, COLOR_BTNHIGHLIGHT);
            Line(dc, client.right - 2, top + 1, client.right - 1, client.bottom - 1, COLOR_BTNSHADOW);
            Line(dc, 1, client.bottom - 2, client.right - 1, client.bottom - 1, COLOR_BTNSHADOW);
            Line(dc, client.right - 1, top, client.right, client.bottom, COLOR_3DDKSHADOW);
            Line(dc, 0, client.bottom - 1, client.right, client.bottom, COLOR_3DDKSHADOW);
            // Unselected tabs are painted first.
            for (size_t i = 0; i < rects.size(); ++i)
                if (const Page* p = PageOf(s->pages[i]); p && int(i) != s->current)
                    PaintTab(dc, rects[i], p->title, false);
            // The selected tab last, over its neighbours and the frame's top line.
            if (s->current >= 0)
                if (const Page* p = PageOf(s->pages[size_t(s->current)]))
                    PaintTab(dc, rects[size_t(s->current)], p->title, true);
        }
        EndPaint(window, &paint);
        return 0;
    }
    case WM_LBUTTONDOWN:
        if (s) {
            // Client coordinates are packed as signed 16-bit words, so negative positions survive.
            const POINT at{short(LOWORD(uintptr_t(lParam))), short(HIWORD(uintptr_t(lParam)))};
            // Hit-testing uses the same layout as painting, so the raised tab's extra margin
            // counts and the first matching index wins.
            const std::vector<RECT> rects = LayTabs(window, *s).tabs;
            for (size_t i = 0; i < rects.size(); ++i)
                if (at.x >= rects[i].left && at.x < rects[i].right && at.y >= rects[i].top && at.y < rects[i].bottom) {
                    SelectPage(GetParent(window), *s, int(i));
                    break;
                }
        }
        return 0;
    default: break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

HWND AddControl(HWND sheet, const char* className, const char* text, DWORD style, const RECT& r, int id)
{
    // The control id travels in the menu parameter, as Win32 does for child windows.
    const HWND control = CreateWindowEx(0, className, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                                        r.right - r.left, r.bottom - r.top, sheet, HMENU(id), 0, nullptr);
    // Controls keep the order they are made in, which is the tab order.
    SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return control;
}

struct ButtonTexts {
    const char* ok;
    const char* cancel;
    const char* apply;
};
// "&" marks the access key for Apply.
constexpr ButtonTexts kEnglishButtons = {"OK", "Cancel", "&Apply"};
constexpr ButtonTexts kJapaneseButtons = {"OK", "ｷｬﾝｾﾙ", "適用(&A)"};

// Compares only the low byte of the system language id with 0x11.
bool JapaneseSystem() { return (GetSystemDefaultLangID() & 0xFF) == 0x11; }

// The texts are UTF-8 in the source; they are converted to the ANSI code page, or used as they are
// when conversion fails.
std::string Ansi(const char* utf8) { return Utf8ToAnsi(utf8).value_or(utf8); }

// Lays the sheet out around the largest page: the tab control, then the buttons below it.
void LayOut(HWND sheet, Sheet& s)
{
    // The sheet takes the first page's font, and so its dialog units.
    LONG width = 0, height = 0;
    for (const HPROPSHEETPAGE h : s.pages)
        if (const Page* p = PageOf(h)) {
            // Each page's template size in dialog units is converted with the sheet's font, and
            // the largest width and height are kept.
            RECT size{0, 0, p->dialog->cx, p->dialog->cy};
            MapDialogRect(sheet, &size);
            width = std::max(width, size.right);
            height = std::max(height, size.bottom);
        }
    // Created with zero height so that LayTabs can count tab rows at the final width; width + 8
    // leaves 4 pixels each side of the pages.
    s.tabs = AddControl(sheet, "SysTabControl32", "", 0, {kMargin, kMargin, kMargin + width + 8, kMargin},
                        IDC_PROPSHEET_TABS);
    const int frameTop = LayTabs(s.tabs, s, width + 8).frameTop;
    const RECT tabs{kMargin, kMargin, kMargin + width + 8, kMargin + frameTop + height + 8};
    MoveWindow(s.tabs, tabs.left, tabs.top, tabs.right - tabs.left, tabs.bottom - tabs.top, 0);
    // Example: width 200, height 150 and frameTop 20 give the tab control {6, 6, 214, 184} and a
    // page area of {10, 30, 210, 180}, with a client of 220 by 219.
    s.pageArea = {tabs.left + 4, tabs.top + frameTop + 4, tabs.left + 4 + width, tabs.top + frameTop + 4 + height};
    const int clientWidth = tabs.right + kMargin;
    const int clientHeight = tabs.bottom + kMargin + kButtonHeight + kMargin;
    const int top = tabs.bottom + kMargin;
    const ButtonTexts& t = JapaneseSystem() ? kJapaneseButtons : kEnglishButtons;
    // The buttons are aligned right: Apply at the margin, then Cancel and OK to its left, 6 pixels
    // apart.
    const int applyLeft = clientWidth - kMargin - kButtonWidth;
    const int cancelLeft = applyLeft - kMargin - kButtonWidth;
    const int okLeft = cancelLeft - kMargin - kButtonWidth;
    AddControl(sheet, "BUTTON", Ansi(t.ok).c_str(), BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP,
               {okLeft, top, okLeft + kButtonWidth, top + kButtonHeight}, IDOK);
    AddControl(sheet, "BUTTON", Ansi(t.cancel).c_str(), BS_PUSHBUTTON | WS_TABSTOP,
               {cancelLeft, top, cancelLeft + kButtonWidth, top + kButtonHeight}, IDCANCEL);
    const HWND apply = AddControl(sheet, "BUTTON", Ansi(t.apply).c_str(), BS_PUSHBUTTON | WS_TABSTOP,
                                  {applyLeft, top, applyLeft + kButtonWidth, top + kButtonHeight}, IDC_APPLY_NOW);
    // Apply stays disabled until a page sends PSM_CHANGED.
    EnableWindow(apply, 0);
    // Centres the sheet on the screen.
    MoveWindow(sheet, (GetSystemMetrics(SM_CXSCREEN) - clientWidth) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - clientHeight) / 2, clientWidth, clientHeight, 0);
}

// OK and Apply: the shown page lets go, then every page made so far applies.
void Apply(HWND sheet, Sheet& s)
{
    if (s.current >= 0)
        if (Page* p = PageOf(s.pages[size_t(s.current)]); p && p->window)
            Notify(sheet, *p, PSN_KILLACTIVE);
    ForCreatedPages(s, [&](Page& p) { Notify(sheet, p, PSN_APPLY); });
    // Once set, this stays set, so Apply followed by Cancel still makes PropertySheet return 1.
    s.applied = true;
    EnableWindow(GetDlgItem(sheet, IDC_APPLY_NOW), 0);
}

BOOL SheetProc(HWND sheet, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // lParam is the Sheet from PropertySheet; it is registered before LayOut so TabsProc can
        // find it while tabs are measured and painted.
        auto* s = reinterpret_cast<Sheet*>(lParam);
        s->window = sheet;
        Sheets()[sheet & 0xFFFF] = s;
        LayOut(sheet, *s);
        // A start page out of range falls back to the first page.
        if (!SelectPage(sheet, *s, int(s->startPage)))
            SelectPage(sheet, *s, 0);
        // Returning 0 means no default focus is set.
        return 0;
    }
    Sheet* s = SheetOf(sheet);
    // Messages before WM_INITDIALOG, or for unregistered windows, are left unhandled.
    if (!s)
        return 0;
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            Apply(sheet, *s);
            EndDialog(sheet, IDOK);
            return 1;
        case IDCANCEL:
            // PSN_RESET goes only to pages whose dialogs exist.
            ForCreatedPages(*s, [&](Page& p) { Notify(sheet, p, PSN_RESET); });
            EndDialog(sheet, IDCANCEL);
            return 1;
        case IDC_APPLY_NOW:
            Apply(sheet, *s);
            return 1;
        default: return 0;
        }
    case PSM_SETCURSEL: {
        int index = int(wParam);
        // A nonzero page handle in lParam overrides the index in wParam, and a handle not in this
        // sheet fails.
        if (const auto page = HPROPSHEETPAGE(lParam)) {
            const auto at = std::find(s->pages.begin(), s->pages.end(), page);
            if (at == s->pages.end())
                return 0;
            index = int(at - s->pages.begin());
        }
        return SelectPage(sheet, *s, index) ? 1 : 0;
    }
    case PSM_CHANGED: EnableWindow(GetDlgItem(sheet, IDC_APPLY_NOW), 1); return 1;
    case PSM_RESTARTWINDOWS: s->restart = true; return 1;
    default: return 0;
    }
}

void RegisterTabsClass()
{
    // RegisterClass fails when the class already exists, so the caller's last error is saved and
    // restored around it.
    const DWORD error = GetLastError();
    WNDCLASS wc{};
    wc.lpfnWndProc = &TabsProc;
    wc.lpszClassName = "SysTabControl32";
    wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    RegisterClass(&wc); // already there for this process: fine
    SetLastError(error);
}

} // namespace

HPROPSHEETPAGE CreatePropertySheetPage(const PROPSHEETPAGE* record)
{
    // A null record, a short dwSize or a missing dialog procedure is refused.
    if (!record || record->dwSize < kPropSheetPageSize || !record->pfnDlgProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DialogTemplate* dialog =
        FindDialogTemplate(record->hInstance, WORD(reinterpret_cast<uintptr_t>(record->pszTemplate)));
    if (!dialog) {
        SetLastError(ERROR_RESOURCE_NOT_FOUND);
        return 0;
    }
    auto page = std::make_unique<Page>(Page{*record, {}, dialog});
    // A title pointer above 0xFFFF is a string; below that it is a string resource id read into
    // 256 bytes; without PSP_USETITLE the template's caption is used.
    if ((record->dwFlags & PSP_USETITLE) && reinterpret_cast<uintptr_t>(record->pszTitle) > 0xFFFF)
        page->title = record->pszTitle;
    else if (record->dwFlags & PSP_USETITLE) {
        // A string resource's id.
        char text[256] = "";
        LoadString(record->hInstance, UINT(reinterpret_cast<uintptr_t>(record->pszTitle)), text, sizeof text);
        page->title = text;
    } else
        page->title = dialog->caption ? dialog->caption : "";
    // The parent's count rises here and falls in DestroyPropertySheetPage.
    if ((record->dwFlags & PSP_USEREFPARENT) && record->pcRefParent)
        ++*record->pcRefParent;
    const HPROPSHEETPAGE handle = nextHandle;
    nextHandle += kHandleStep;
    Pages()[handle] = std::move(page);
    return handle;
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE handle)
{
    const auto it = Pages().find(handle);
    if (it == Pages().end())
        return 0;
    // The entry leaves the table before the window is destroyed and the callback runs, so code
    // they trigger already finds the handle gone.
    std::unique_ptr<Page> page = std::move(it->second);
    Pages().erase(it);
    if (page->window && IsWindow(page->window))
        DestroyWindow(page->window);
    // PSPCB_RELEASE runs whether or not a window was ever made.
    if ((page->record.dwFlags & PSP_USECALLBACK) && page->record.pfnCallback)
        page->record.pfnCallback(0, PSPCB_RELEASE, &page->record);
    if ((page->record.dwFlags & PSP_USEREFPARENT) && page->record.pcRefParent)
        --*page->record.pcRefParent;
    return 1;
}

INT_PTR PropertySheet(const PROPSHEETHEADER* header)
{
    if (!header || !header->phpage)
        return -1;
    Sheet s;
    // Unknown handles are dropped, so nStartPage and every index count only valid pages.
    for (UINT i = 0; i < header->nPages; ++i)
        if (PageOf(header->phpage[i]))
            s.pages.push_back(header->phpage[i]);
    s.startPage = header->nStartPage;
    INT_PTR result = -1;
    if (!s.pages.empty()) {
        RegisterDialogClasses();
        RegisterTabsClass();
        const Page* first = PageOf(s.pages.front());
        // The frame carries the caption and the first page's font, which is the font MapDialogRect
        // uses in LayOut.
        const DialogTemplate frame = {WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                      header->pszCaption,
                                      first->dialog->font,
                                      first->dialog->pointSize,
                                      0,
                                      0,
                                      {}};
        const INT_PTR ended = DialogBoxIndirectParam(header->hInstance, &frame, header->hwndParent, &SheetProc,
                                                     LPARAM(&s));
        if (ended >= 0)
            result = s.restart ? ID_PSRESTARTWINDOWS : s.applied ? 1 : 0;
    }
    for (const HPROPSHEETPAGE h : s.pages)
        DestroyPropertySheetPage(h);
    return result;
}

int PropSheetPageCount(HWND sheet)
{
    const Sheet* s = SheetOf(sheet);
    return s ? int(s->pages.size()) : 0;
}

int PropSheetCurrentPage(HWND sheet)
{
    const Sheet* s = SheetOf(sheet);
    return s ? s->current : -1;
}

std::string PropSheetPageTitle(HWND sheet, int index)
{
    const HPROPSHEETPAGE h = PropSheetPageHandle(sheet, index);
    const Page* p = h ? PageOf(h) : nullptr;
    return p ? p->title : std::string();
}

HPROPSHEETPAGE PropSheetPageHandle(HWND sheet, int index)
{
    const Sheet* s = SheetOf(sheet);
    return s && index >= 0 && index < int(s->pages.size()) ? s->pages[size_t(index)] : 0;
}

// Gives the tab's rectangle relative to the sheet's window origin, by offsetting the layout with
// the difference between the two window rectangles.
bool PropSheetTabRect(HWND sheet, int index, RECT* rect)
{
    const Sheet* s = SheetOf(sheet);
    if (!s || !s->tabs || index < 0 || index >= int(s->pages.size()) || !rect)
        return false;
    RECT r = LayTabs(s->tabs, *s).tabs[size_t(index)];
    RECT tabs{}, frame{};
    GetWindowRect(s->tabs, &tabs);
    GetWindowRect(sheet, &frame);
    const LONG dx = tabs.left - frame.left, dy = tabs.top - frame.top;
    *rect = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    return true;
}

HWND PropSheetPageWindow(HPROPSHEETPAGE page)
{
    const Page* p = PageOf(page);
    return p && IsWindow(p->window) ? p->window : 0;
}

// Counts pages created and not yet destroyed, whether or not they belong to a sheet.
int LivePropertySheetPages() { return int(Pages().size()); }

namespace {
// The active window once the programs wait, when it is a sheet.
HWND ActiveSheet()
{
    Settle();
    const HWND sheet = GetActiveWindow();
    // 0 when the active window is not a registered sheet.
    return SheetOf(sheet) ? sheet : 0;
}
bool ClickSheetButton(int id)
{
    const HWND sheet = ActiveSheet();
    const HWND button = sheet ? GetDlgItem(sheet, id) : 0;
    // A disabled button is not clicked and gives false, so UserApplySheet fails while Apply is
    // disabled.
    return button && IsWindowEnabled(button) && ClickWindow(button);
}
} // namespace

bool UserApplySheet() { return ClickSheetButton(IDC_APPLY_NOW); }
bool UserCloseSheet(bool ok) { return ClickSheetButton(ok ? IDOK : IDCANCEL); }

bool UserSelectTab(const std::string& titleOrNumber)
{
    const HWND sheet = ActiveSheet();
    const Sheet* s = SheetOf(sheet);
    if (!s)
        return false;
    int index = -1;
    const char* end = titleOrNumber.data() + titleOrNumber.size();
    // Only a whole string of decimal digits picks by index; "2x" or a failed parse sets -1, and
    // the title search follows.
    if (const auto [p, ec] = std::from_chars(titleOrNumber.data(), end, index); ec != std::errc{} || p != end)
        index = -1;
    // The first title that matches without regard to case wins.
    for (size_t i = 0; index < 0 && i < s->pages.size(); ++i)
        if (const Page* p = PageOf(s->pages[i]); p && AnsiEqualNoCase(p->title, titleOrNumber))
            index = int(i);
    RECT r{};
    if (!PropSheetTabRect(sheet, index, &r))
        return false;
    RECT frame{};
    GetWindowRect(sheet, &frame);
    // Clicks the tab's centre in screen coordinates; true means the click was sent, not that the
    // page changed.
    ClickAt(frame.left + (r.left + r.right) / 2, frame.top + (r.top + r.bottom) / 2);
    return true;
}

} // namespace win32
