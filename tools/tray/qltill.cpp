/*
 * Runs the display-mode tray tool. QltillMain ends at once when another instance exists, or when
 * the DISPLAY thunk or QLCTL32 will not load. Otherwise it reads paths and switches through
 * QLCTL32, then creates a hidden window whose WM_CREATE builds the mode table, the menus and the
 * tray icon. Tray clicks start timers whose expiry pops up the mode menu or the context menu.
 * Commands change the mode, start the Display Properties command, open the about or options
 * dialog, or try a refresh rate behind a confirmation dialog. All state is the single Globals g,
 * reset from kGlobalsAtStart at each start and by the image's reset hook.
 */
#include "tools/tray/qltill.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "control/client.h"
#include "control/formats.h"
#include "control/qlctl32.h"
#include "control/settings.h"
#include "libs/thunk/qlbrg32.h"
#include "platform/win32/ansi.h"
#include "platform/win32/ddraw_app.h"
#include "platform/win32/dialog.h"
#include "platform/win32/files.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/process.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/thunk.h"
#include "platform/win32/tray.h"
#include "tools/tray/qltill_modes.h"

using namespace win32;

namespace {

constexpr const char* kModuleName = "QLTILL.EXE";
constexpr const char* kCaption = "Tillard";
constexpr const char* kTabLauncher = "QLTABGO.EXE";
// Used when QLTABGO.EXE is not in the installation folder or its command line cannot be formed.
constexpr const char* kTabFallback = "control desk.cpl,,3";
constexpr const char* kBootInitialiser = "QLBOOT.EXE";
constexpr const char* kWindowsQuickRes = "RunDLL deskcp16.dll,QUICKRES_RUNDLLENTRY";
constexpr UINT kClassStyle = CS_VREDRAW | CS_HREDRAW;
constexpr DWORD kModeFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
constexpr DWORD kExclusiveFullScreen = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN;
// Compared with the low byte of the system default language ID.
constexpr int kJapaneseLanguage = 0x11;

// Texts by language index: Japanese, English (UTF-8 here).
struct Texts {
    const char* restartQuestion;
    const char* restartCaption;
    const char* restored;
    const char* notSupported;
};
// Index 0 is Japanese and 1 English, as Text picks. The UTF-8 strings go through Ansi before they
// are shown.
constexpr Texts kTexts[2] = {
    {"新しい設定を有効にするは再起動する必要があります。\n今すぐに再起動しますか。", "Tillard - 表示モードの変更",
     "Tillard はリフレッシュレートを元に戻しました。", "表示モードは変更できません"},
    {"You must restart your computer before the new settings will take effect.\n"
     "Do you want to restart your computer now?",
     "Tillard - System Settings Change", "Tillard has restored your original refresh rate",
     "The selected refresh rate is not supported."},
};

// The program's globals, one copy a process.
struct Globals {
    HINSTANCE instance;
    ThunkData32 thunkData;
    HMODULE library;
    QlControlProc control;
    int language;
    char productKey[QL_PATH_SIZE];
    char destDir[QL_PATH_SIZE];
    char modeKey[QL_PATH_SIZE];
    char tabCommand[QL_PATH_SIZE + 16];
    bool restartBpp, quickRes, refreshMenu;
    HICON windowIcon, trayIcon;
    HWND window;
    QlModeEntry board[QL_MODE_LIST_MAX];
    TillModeTable table;
    QlRefreshList rates;
    HMENU modeMenu, contextBar, context;
    HWND about, options;
    int confirming;    // the refresh entry the confirmation is about
    int rememberedRate; // the rate to go back to
    int rememberedIndex;
};
// The thunk data's fixed fields are set here; the language starts as English until QltillMain
// reads the system's; the mode table starts empty with no current mode; rememberedIndex starts at
// -1.
constexpr Globals kGlobalsAtStart = {
    0, {{'L', 'S', '0', '1'}, {'L', 'B', '0', '1'}, 0x514C544C, 1, {0}}, 0, nullptr, TILL_ENGLISH, {}, {}, {}, {},
    false, false, false, 0, 0, 0, {}, {0, {}, -1}, {}, 0, 0, 0, 0, 0, 0, 0, -1};
// Restored from kGlobalsAtStart by QltillMain and by the image's reset hook, so every run starts
// from the same values.
Globals g = kGlobalsAtStart;

const Texts& Text() { return kTexts[g.language == TILL_JAPANESE ? 0 : 1]; }
// When conversion fails, the UTF-8 text itself is used.
std::string Ansi(const char* utf8) { return Utf8ToAnsi(utf8).value_or(utf8); }

// Usable only after QlLoadControlLibrary has filled g.control; sub is widened to DWORD.
DWORD Ql(WORD code, int sub, void* data = nullptr) { return g.control(code, static_cast<DWORD>(sub), data, 0); }

// Attaches or detaches the 32-bit side of the thunk to the 16-bit DISPLAY module, depending on
// reason.
BOOL ConnectDisplay(DWORD reason)
{
    return ThunkConnect32(&g.thunkData, "thk_ThunkData16", "DISPLAY", kModuleName, g.instance, reason);
}

void FreeControlLibrary() { QlFreeControlLibrary(&g.library, &g.control); }

// Prefers QLTABGO.EXE from the installation folder, but only when the file exists and its command
// line fits; otherwise the desk.cpl fallback is copied in.
void ChooseTabCommand()
{
    char path[QL_PATH_SIZE + 16];
    OFSTRUCT exists{};
    if (!QlFileInFolder(g.destDir, kTabLauncher, path, sizeof path) || OpenFile(path, &exists, OF_EXIST) == HFILE_ERROR ||
        !QlProgramCommandLine(path, g.tabCommand, sizeof g.tabCommand))
        std::snprintf(g.tabCommand, sizeof g.tabCommand, "%s", kTabFallback);
}

// Unlike the tools started elsewhere, without an existence test.
void StartBootInitialiser()
{
    char path[QL_PATH_SIZE + 16], line[QL_PATH_SIZE + 32];
    if (QlFileInFolder(g.destDir, kBootInitialiser, path, sizeof path) &&
        QlProgramCommandLine(path, line, sizeof line))
        QlStartCommandLine(line);
}

void ReadOptions()
{
    g.restartBpp = QlsGetSwitch(g.productKey, QLS_RESTART_BPP);
    g.quickRes = QlsGetSwitch(g.productKey, QLS_QUICK_RES);
    g.refreshMenu = QlsGetSwitch(g.productKey, QLS_REFRESH_MENU);
}

// True only when Windows' run value exactly equals the Quick Res RunDLL command; a missing value
// reads as empty and gives false.
bool WindowsQuickResRuns()
{
    const QlsValue& run = QlsValues[QLS_WIN_QUICK_RES];
    char command[QLS_STRING_SIZE] = "";
    QlsGetRootString(run.root, run.key, run.name, "", command);
    return std::strcmp(command, kWindowsQuickRes) == 0;
}

// ---- the mode table, the menus and the tip -------------------------------------------------

// The table's entry for the screen's mode; null when there is none (or no table yet).
const TillMode* CurrentMode()
{
    // The bounds check also covers the starting current of -1 and an empty table.
    return g.table.current >= 0 && g.table.current < g.table.count ? &g.table.modes[g.table.current] : nullptr;
}

BOOL EnumScreenModes(DWORD number, DEVMODE* mode) { return EnumDisplaySettings(nullptr, number, mode); }

// The screen's depth and size are looked up in the table. When TillFindMode finds no entry,
// CurrentMode becomes null and the tip shows the caption.
void FindCurrentMode()
{
    const HDC screen = GetDC(0);
    const int depth = GetDeviceCaps(screen, BITSPIXEL);
    const int width = GetDeviceCaps(screen, HORZRES);
    const int height = GetDeviceCaps(screen, VERTRES);
    ReleaseDC(0, screen);
    g.table.current = TillFindMode(g.table, width, height, depth);
}

// If the board's mode list cannot be read, the table is left as it was: empty at start, so the
// menu lists no modes.
void BuildModeTable()
{
    int count = 0;
    if (!QlReadModeList(g.control, g.board, &count))
        return;
    TillBuildModeTable(g.board, count, &EnumScreenModes, g.language, &g.table);
    FindCurrentMode();
}

void DestroyMenus()
{
    if (g.modeMenu)
        DestroyMenu(g.modeMenu);
    if (g.contextBar)
        DestroyMenu(g.contextBar);
    g.modeMenu = g.contextBar = g.context = 0;
}

// Menus are always rebuilt from scratch. The rate list is passed only when the refresh switch is
// on and the list is non-empty. The context menu's resource id is offset by g.language from the
// Japanese id.
void BuildMenus()
{
    DestroyMenus();
    if (g.refreshMenu)
        QlReadRefreshList(g.control, g.board, &g.rates);
    g.modeMenu = TillBuildModeMenu(g.table, g.refreshMenu && g.rates.count ? &g.rates : nullptr, g.language);
    g.contextBar = LoadMenu(g.instance, MAKEINTRESOURCE(WORD(TILL_CONTEXT_MENU_JAPANESE + g.language)));
    g.context = GetSubMenu(g.contextBar, 0);
    // Properties is shown as the default item, the same command a double click runs.
    SetMenuDefaultItem(g.context, TILL_PROPERTIES, 0);
}

// NIM_MODIFY changes only the tip. The tip is cut to szTip's size.
void TrayIcon(DWORD message)
{
    NOTIFYICONDATA icon{sizeof icon, g.window, QLTILL_TRAY_ICON, NIF_MESSAGE | NIF_ICON | NIF_TIP, QLTILL_CALLBACK,
                        g.trayIcon, ""};
    if (message == NIM_MODIFY)
        icon.uFlags = NIF_TIP;
    const char* tip = CurrentMode() ? CurrentMode()->text : kCaption;
    std::snprintf(icon.szTip, sizeof icon.szTip, "%s", tip);
    Shell_NotifyIcon(message, &icon);
}

// The menu opens at the cursor. Without TPM_RETURNCMD, the chosen item comes back as WM_COMMAND to
// g.window.
void Track(HMENU menu, UINT flags)
{
    SetForegroundWindow(g.window);
    POINT at{};
    GetCursorPos(&at);
    TrackPopupMenu(menu, flags, at.x, at.y, 0, g.window, nullptr);
    // The menu closes properly only once the window has had a message after it.
    PostMessage(g.window, WM_USER, 0, 0);
}

// ---- mode changes --------------------------------------------------------------------------

bool FillModeBlock(DWORD number, DEVMODE* mode)
{
    *mode = DEVMODE{};
    // dmSize is set before EnumDisplaySettings reads the block. dmFields is then narrowed to
    // depth, width and height, so only those are applied.
    mode->dmSize = sizeof *mode;
    if (!EnumDisplaySettings(nullptr, number, mode))
        return false;
    mode->dmFields = kModeFields;
    return true;
}

// The screen's mode as it is, when no table entry stands for it.
void FillCurrentBlock(DEVMODE* mode)
{
    // Used when the current mode has no entry or its enumeration fails: the block is built from
    // the screen DC.
    if (CurrentMode() && FillModeBlock(CurrentMode()->number, mode))
        return;
    const HDC screen = GetDC(0);
    *mode = DEVMODE{};
    mode->dmSize = sizeof *mode;
    mode->dmFields = kModeFields;
    mode->dmBitsPerPel = DWORD(GetDeviceCaps(screen, BITSPIXEL));
    mode->dmPelsWidth = DWORD(GetDeviceCaps(screen, HORZRES));
    mode->dmPelsHeight = DWORD(GetDeviceCaps(screen, VERTRES));
    ReleaseDC(0, screen);
}

// Re-applies the wallpaper stored in Windows' settings, or an empty name when there is none.
void SetWallpaperAgain()
{
    const QlsValue& wallpaper = QlsValues[QLS_WIN_WALLPAPER];
    char file[QLS_STRING_SIZE] = "";
    QlsGetRootString(wallpaper.root, wallpaper.key, wallpaper.name, "", file);
    SystemParametersInfo(SPI_SETDESKWALLPAPER, 0, file, SPIF_UPDATEINIFILE);
}

// Takes an IDirectDraw2 and releases the first object at once. It sets exclusive full screen on
// g.window and the mode's width, height and target depth, then stores the mode through
// ChangeDisplaySettings. Returns true only when that last call succeeds. Once dd exists, the
// normal level and the hidden window are restored on every path.
bool SwitchOnTheFly(const TillMode& target)
{
    IDirectDraw* first = nullptr;
    if (DirectDrawCreate(nullptr, &first, nullptr) != DD_OK || !first)
        return false;
    IDirectDraw2* dd = nullptr;
    const HRESULT asked = first->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&dd));
    first->Release();
    if (asked != DD_OK || !dd)
        return false;
    bool done = false;
    DEVMODE mode{};
    if (dd->SetCooperativeLevel(g.window, kExclusiveFullScreen) == DD_OK && FillModeBlock(target.number, &mode) &&
        dd->SetDisplayMode(mode.dmPelsWidth, mode.dmPelsHeight, DWORD(target.bitsPerPixel), 0, 0) == DD_OK &&
        FillModeBlock(target.number, &mode)) {
        const LONG changed = ChangeDisplaySettings(&mode, CDS_UPDATEREGISTRY);
        SetWallpaperAgain();
        done = changed == DISP_CHANGE_SUCCESSFUL;
    }
    dd->SetCooperativeLevel(g.window, DDSCL_NORMAL);
    ShowWindow(g.window, SW_HIDE);
    UpdateWindow(g.window);
    dd->Release();
    return done;
}

// Only DISP_CHANGE_RESTART leads further. With restartBpp set, no on-the-fly switch is tried and
// the restart question comes at once. Cancel refills the block with the current mode before it is
// written, so the stored mode matches the screen.
void ChangeMode(int index)
{
    const TillMode& target = g.table.modes[index];
    DEVMODE mode{};
    if (!FillModeBlock(target.number, &mode))
        return;
    if (ChangeDisplaySettings(&mode, CDS_UPDATEREGISTRY) == DISP_CHANGE_RESTART &&
        (g.restartBpp || !SwitchOnTheFly(target))) {
        const Texts& t = Text();
        if (MessageBox(g.window, Ansi(t.restartQuestion).c_str(), Ansi(t.restartCaption).c_str(),
                       MB_OKCANCEL | MB_ICONQUESTION) == IDOK)
            RestartWindows();
        else
            FillCurrentBlock(&mode);
        ChangeDisplaySettings(&mode, CDS_UPDATEREGISTRY);
    }
    QlPosition position{0, 0, 0};
    Ql(QLC_POSITION, QLS_GET, &position);
    Ql(QLC_POSITION, QLS_SET, &position);
}

// The rate list is read again only when the refresh menu is in use. Then the current mode and the
// tip follow the new screen.
void OnDisplayChange()
{
    StartBootInitialiser();
    Ql(QLC_PATHS, QLP_MODE_KEY, g.modeKey);
    if (g.refreshMenu)
        BuildMenus();
    FindCurrentMode();
    TrayIcon(NIM_MODIFY);
}

// ---- dialogs -------------------------------------------------------------------------------

void CentreOnDesktop(HWND dialog)
{
    RECT r{};
    GetWindowRect(dialog, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    // Centres on the primary screen; a dialog larger than the screen gets negative coordinates.
    SetWindowPos(dialog, 0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2,
                 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// The English template is the Japanese id plus g.language.
const char* Template(WORD japaneseId) { return MAKEINTRESOURCE(WORD(japaneseId + g.language)); }

// Stores its handle for OpenOnce; OK or Cancel ends it.
BOOL AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        g.about = dialog;
        CentreOnDesktop(dialog);
        return 1;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return 1;
    }
    return 0;
}

// OK stores the three boxes as switches and rebuilds the menus, so the refresh entries appear or
// vanish at once. Cancel changes nothing.
BOOL OptionsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        g.options = dialog;
        CentreOnDesktop(dialog);
        CheckDlgButton(dialog, QLTILL_RESTART_BOX, g.restartBpp ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dialog, QLTILL_REFRESH_BOX, g.refreshMenu ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dialog, QLTILL_QUICK_RES_BOX, g.quickRes ? BST_CHECKED : BST_UNCHECKED);
        return 1;
    }
    if (message != WM_COMMAND)
        return 0;
    if (LOWORD(wParam) == IDOK) {
        g.restartBpp = IsDlgButtonChecked(dialog, QLTILL_RESTART_BOX) == BST_CHECKED;
        g.quickRes = IsDlgButtonChecked(dialog, QLTILL_QUICK_RES_BOX) == BST_CHECKED;
        g.refreshMenu = IsDlgButtonChecked(dialog, QLTILL_REFRESH_BOX) == BST_CHECKED;
        QlsPutSwitch(g.productKey, QLS_RESTART_BPP, g.restartBpp);
        QlsPutSwitch(g.productKey, QLS_QUICK_RES, g.quickRes);
        QlsPutSwitch(g.productKey, QLS_REFRESH_MENU, g.refreshMenu);
        BuildMenus();
    }
    if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return 1;
    }
    return 0;
}

// Reads the whole display mode from QLCTL32 and writes it back with only the rate changed,
// narrowed to int16_t.
void SetRefreshRate(int rate)
{
    QlDisplayMode mode{};
    Ql(QLC_DISPLAY_MODE, QLS_GET, &mode);
    mode.refreshRate = int16_t(rate);
    Ql(QLC_DISPLAY_MODE, QLS_SET, &mode);
}

// Kills the timer first, so a cancel cannot be followed by a timeout; then restores the remembered
// index and rate.
void PutRateBack(HWND dialog)
{
    KillTimer(dialog, QLTILL_CONFIRM_TIMER);
    g.rates.selected = g.rememberedIndex;
    SetRefreshRate(g.rememberedRate);
}

// Init remembers the old index and rate and refuses when QLCTL32 reports no support. Otherwise it
// applies the rate at g.confirming and starts the 10000 ms timer. OK keeps the rate as starting.
// Cancel or the timeout puts the old one back, and the timeout also schedules the restored message
// on the main window.
BOOL RefreshProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        CentreOnDesktop(dialog);
        g.rememberedIndex = g.rates.selected;
        QlDisplayMode now{};
        Ql(QLC_DISPLAY_MODE, QLS_GET, &now);
        // With no entry selected (index -1), the old rate is taken from QLCTL32's current mode.
        g.rememberedRate = g.rememberedIndex >= 0 ? g.rates.rates[g.rememberedIndex] : now.refreshRate;
        if (!Ql(QLC_DISPLAY_MODE, QLS_QUERY)) {
            MessageBox(dialog, Ansi(Text().notSupported).c_str(), kCaption, MB_OK | MB_ICONWARNING);
            EndDialog(dialog, IDCANCEL);
            return 1;
        }
        const int rate = g.rates.rates[g.confirming];
        g.rates.selected = g.confirming;
        SetRefreshRate(rate);
        SetTimer(dialog, QLTILL_CONFIRM_TIMER, QLTILL_CONFIRM_MS, nullptr);
        return 1;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            KillTimer(dialog, QLTILL_CONFIRM_TIMER);
            g.rates.starting = g.rates.selected;
            EndDialog(dialog, IDOK);
            return 1;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            PutRateBack(dialog);
            EndDialog(dialog, IDCANCEL);
            return 1;
        }
        return 0;
    case WM_TIMER:
        if (wParam != QLTILL_CONFIRM_TIMER)
            return 0;
        PutRateBack(dialog);
        SetTimer(g.window, QLTILL_RESTORED_TIMER, QLTILL_RESTORED_MS, nullptr);
        EndDialog(dialog, IDCANCEL);
        return 1;
    default: return 0;
    }
}

// The about box and the options dialog come up once; asked again, the open one comes forward.
void OpenOnce(HWND* open, WORD japaneseId, DLGPROC proc)
{
    if (*open) {
        SetForegroundWindow(*open);
        return;
    }
    // DialogBoxParam is modal, and the dialog proc sets *open at WM_INITDIALOG. Tray messages
    // still reach the window meanwhile, so a second request finds *open set. It is cleared when
    // the box ends.
    DialogBoxParam(g.instance, Template(japaneseId), g.window, proc, 0);
    *open = 0;
}

void OnCommand(UINT id)
{
    if (id == TILL_PROPERTIES)
        QlStartCommandLine(g.tabCommand);
    else if (id == TILL_ABOUT)
        OpenOnce(&g.about, QLTILL_ABOUT_DIALOG, &AboutProc);
    else if (id == TILL_EXIT)
        DestroyWindow(g.window);
    else if (id == TILL_OPTIONS)
        OpenOnce(&g.options, QLTILL_OPTIONS_DIALOG, &OptionsProc);
    else if (id >= TILL_FIRST_MODE_ID && id < TILL_FIRST_MODE_ID + UINT(g.table.count)) {
        // For example, id TILL_FIRST_MODE_ID + 2 gives index 2; choosing the mode already current
        // does nothing.
        const int index = int(id - TILL_FIRST_MODE_ID);
        if (index != g.table.current)
            ChangeMode(index);
    } else if (id >= TILL_FIRST_RATE_ID && id < TILL_FIRST_RATE_ID + UINT(g.rates.count)) {
        // Rates are not applied here; RefreshProc reads g.confirming and applies the rate when it
        // starts.
        g.confirming = int(id - TILL_FIRST_RATE_ID);
        DialogBoxParam(g.instance, Template(QLTILL_REFRESH_DIALOG), g.window, &RefreshProc, 0);
    }
}

// A left click waits 500 ms, so that a double click can kill that timer and open Properties
// instead of the mode menu.
void OnTrayClick(HWND window, LPARAM mouse)
{
    if (mouse == WM_LBUTTONDOWN) {
        SetTimer(window, QLTILL_CLICK_TIMER, QLTILL_CLICK_MS, nullptr);
    } else if (mouse == WM_LBUTTONDBLCLK) {
        KillTimer(window, QLTILL_CLICK_TIMER);
        OnCommand(TILL_PROPERTIES);
    } else if (mouse == WM_RBUTTONDOWN) {
        SetTimer(window, QLTILL_CONTEXT_TIMER, QLTILL_CONTEXT_MS, nullptr);
    }
}

void OnTimer(HWND window, UINT id)
{
    // Every timer is one-shot: it is killed before it is handled.
    KillTimer(window, id);
    if (id == QLTILL_CLICK_TIMER) {
        // The current mode is checked in the menu before it is shown.
        TillCheckCurrentMode(g.modeMenu, g.table);
        Track(g.modeMenu, TPM_RIGHTALIGN | TPM_RIGHTBUTTON);
    } else if (id == QLTILL_CONTEXT_TIMER) {
        Track(g.context, TPM_RIGHTBUTTON);
    } else if (id == QLTILL_RESTORED_TIMER) {
        MessageBox(window, Ansi(Text().restored).c_str(), kCaption, MB_OK | MB_ICONINFORMATION);
    }
}

LRESULT TillWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        // Set first, since TrayIcon and Track use g.window.
        g.window = window;
        Ql(QLC_PATHS, QLP_MODE_KEY, g.modeKey);
        BuildModeTable();
        BuildMenus();
        TrayIcon(NIM_ADD);
        return 0;
    case QLTILL_CALLBACK:
        if (wParam == QLTILL_TRAY_ICON)
            OnTrayClick(window, lParam);
        return 0;
    case WM_TIMER: OnTimer(window, UINT(wParam)); return 0;
    case WM_COMMAND: OnCommand(LOWORD(wParam)); return 0;
    case WM_DISPLAYCHANGE: OnDisplayChange(); return 0;
    // The message Track posts after a menu; it needs only to arrive.
    case WM_USER: return 0;
    case WM_DESTROY:
        // The icon and menus are removed before the quit ends the loop.
        TrayIcon(NIM_DELETE);
        DestroyMenus();
        PostQuitMessage(0);
        return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
    }
}

void EndConnections()
{
    FreeControlLibrary();
    ConnectDisplay(DLL_PROCESS_DETACH);
}

int QltillMain(HINSTANCE instance, HINSTANCE previous, char*, int)
{
    g = kGlobalsAtStart;
    g.instance = instance;
    // Another instance is either a window with QLTILL_CLASS as both class and title, or a previous
    // instance handle.
    if (FindWindow(QLTILL_CLASS, QLTILL_CLASS) || previous)
        return 0;
    if (!ConnectDisplay(DLL_PROCESS_ATTACH))
        return 0;
    if (!QlLoadControlLibrary(&g.library, &g.control)) {
        EndConnections();
        return 0;
    }
    // Any language ID whose low byte is 0x11 selects the Japanese texts and resources.
    g.language = (GetSystemDefaultLangID() & 0xFF) == kJapaneseLanguage ? TILL_JAPANESE : TILL_ENGLISH;
    Ql(QLC_PATHS, QLP_PRODUCT_KEY, g.productKey);
    Ql(QLC_PATHS, QLP_DEST_DIR, g.destDir);
    ChooseTabCommand();
    ReadOptions();
    // Only when the switch is on and Windows' Quick Res is set to run does the tool end here.
    if (g.quickRes && WindowsQuickResRuns()) {
        EndConnections();
        return 0;
    }
    QltillRegisterDialogs(instance);
    g.windowIcon = LoadIcon(instance, MAKEINTRESOURCE(QLTILL_WINDOW_ICON));
    g.trayIcon = LoadIcon(instance, MAKEINTRESOURCE(QLTILL_TRAY_ICON));
    WNDCLASS wc{};
    wc.style = kClassStyle;
    wc.lpfnWndProc = &TillWindowProc;
    wc.hInstance = instance;
    wc.hIcon = g.windowIcon;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = HBRUSH(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = QLTILL_CLASS;
    MSG msg{};
    // When registration or creation fails the loop is skipped, and msg.wParam is still 0.
    if (RegisterClass(&wc) && CreateWindow(QLTILL_CLASS, QLTILL_CLASS, WS_OVERLAPPED, 0, 0, 0, 0, 0, 0, instance, nullptr))
        while (GetMessage(&msg, 0, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    DestroyIcon(g.windowIcon);
    DestroyIcon(g.trayIcon);
    EndConnections();
    // The exit code is WM_QUIT's wParam, which is 0 after WM_DESTROY's PostQuitMessage(0).
    return int(msg.wParam);
}

constexpr VersionString kStrings[] = {
    {"CompanyName", "Torvane"},
    {"FileDescription", "Tillard"},
    {"FileVersion", "1.00"},
    {"InternalName", "QLTILL"},
    {"OriginalFilename", "QLTILL.EXE"},
};
constexpr ImageVersion kVersion{0x0409, 0x04E4, kStrings};
constexpr const char* kLinks[] = {"QLBRG32.DLL"};

// The reset hook restores g, and ProcessDataOf(g) hands the globals to the image as its
// per-process data.
const ModuleImage kImage = {kModuleName,      nullptr,   [] { g = kGlobalsAtStart; }, {}, {}, &QltillMain, kLinks,
                            ProcessDataOf(g), &kVersion, QltillResources()};

} // namespace

const ModuleImage& QltillImage() { return kImage; }
