/*
 * Starts the control panel's display applet, finds the Display Properties sheet by scanning the
 * top-level windows, and reads a page handle stored as hex text in the registry. Once the sheet is
 * visible, it sends PSM_SETCURSEL to select that page. Every path returns QLTABGO_EXIT.
 */
#include "tools/tabgo/qltabgo.h"

#include <cstdlib>
#include <string>

#include "platform/win32/ansi.h"
#include "platform/win32/clock.h"
#include "platform/win32/memory.h"
#include "platform/win32/process.h"
#include "platform/win32/propsheet.h"
#include "platform/win32/registry.h"
#include "platform/win32/window.h"

using namespace win32;

namespace {

constexpr const char* kCommandLine = "CONTROL.EXE DESK.CPL";
constexpr const char* kDialogClass = "#32770";
// Display Properties' title on English and Japanese systems (UTF-8 here, ANSI on the window).
constexpr const char* kSheetTitles[] = {"Display Properties", "画面のプロパティ", "画面 のﾌﾟﾛﾊﾟﾃｨ", "画面のﾌﾟﾛﾊﾟﾃｨ"};
constexpr const char* kPageKey = "SOFTWARE\\TORVANE";
constexpr const char* kPageValue = "HPAGE";
constexpr long kNoPage = -1;

bool IsDisplayProperties(HWND window)
{
    char name[64] = "";
    GetClassName(window, name, sizeof name);
    // The class name is compared without regard to case.
    if (!AnsiEqualNoCase(name, kDialogClass))
        return false;
    char title[128] = "";
    GetWindowText(window, title, sizeof title);
    for (const char* candidate : kSheetTitles)
        if (const auto ansi = Utf8ToAnsi(candidate); ansi && AnsiEqualNoCase(title, *ansi))
            return true;
    return false;
}

// One walk over the top-level windows; 0 when the sheet is not among them.
HWND FindSheet()
{
    for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
        if (IsDisplayProperties(w))
            return w;
    return 0;
}

long ReadPageHandle()
{
    HKEY key{};
    if (RegOpenKey(HKEY_LOCAL_MACHINE, kPageKey, &key) != ERROR_SUCCESS)
        return kNoPage;
    char text[32] = "";
    // One byte is held back, so a value that fills the buffer still ends with the zero from its
    // initialisation.
    DWORD size = sizeof text - 1;
    const bool found =
        RegQueryValueEx(key, kPageValue, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    // The text is read as hex; text that is not hex gives page 0 rather than kNoPage.
    return found ? long(std::strtoul(text, nullptr, 16)) : kNoPage;
}

int QltabgoMain(HINSTANCE, HINSTANCE, char*, int)
{
    GlobalAddAtom("PropertySheet");
    STARTUPINFO startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_FORCEOFFFEEDBACK;
    PROCESS_INFORMATION started{};
    std::string line = kCommandLine;
    // A failed start is not acted on; the search for the sheet runs anyway.
    if (CreateProcess(nullptr, line.data(), nullptr, nullptr, 1, 0, nullptr, nullptr, &startup, &started)) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
    HWND sheet = 0;
    // Up to QLTABGO_PASSES back-to-back scans, with no wait between them.
    for (int pass = 0; pass < QLTABGO_PASSES && !sheet; ++pass)
        sheet = FindSheet();
    if (!sheet)
        return QLTABGO_EXIT;
    const long page = ReadPageHandle();
    if (page == kNoPage)
        return QLTABGO_EXIT;
    // The sheet may still be hidden while it is being built, or be closed before it shows.
    for (DWORD waited = 0; waited <= QLTABGO_SHOW_BOUND_MS && IsWindow(sheet); waited += QLTABGO_POLL_MS) {
        if (IsWindowVisible(sheet)) {
            // The page handle goes in lParam, with wParam 0.
            SendMessage(sheet, PSM_SETCURSEL, 0, LPARAM(page));
            break;
        }
        Sleep(QLTABGO_POLL_MS);
    }
    return QLTABGO_EXIT;
}

constexpr VersionString kStrings[] = {
    {"CompanyName", "Torvane"},
    {"FileDescription", "Quill tab launcher"},
    {"FileVersion", "1.00"},
    {"InternalName", "QLTABGO"},
    {"OriginalFilename", "QLTABGO.EXE"},
};
constexpr ImageVersion kVersion{0x0409, 0x04E4, kStrings};
const ModuleImage kImage = {QLTABGO_FILE, nullptr, nullptr, {}, {}, &QltabgoMain, {}, {}, &kVersion};

} // namespace

const ModuleImage& QltabgoImage() { return kImage; }
