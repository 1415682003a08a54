// setup's main flow, one routine a step, and the helpers the steps share.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "libs/thunk/qlbrg32.h"
#include "platform/win32/ansi.h"
#include "platform/win32/com.h"
#include "platform/win32/mscuistf.h"
#include "platform/win32/process.h"
#include "platform/win32/profile.h"
#include "platform/win32/setup_toolkit.h"
#include "platform/win32/shelllink.h"
#include "platform/win32/window.h"
#include "setup/setup.h"
#include "setup/setup_flow.h"

using namespace win32;

constexpr SetupGlobals kGlobalsAtStart = {};
SetupGlobals g = kGlobalsAtStart;

namespace {

constexpr const char* kTabGo = "QLTABGO.EXE";
constexpr const char* kSymbolsAtEnd[] = {"Monitor", "Resolution", "BitsPerPixel", "Description", "CreateShortcut"};
constexpr int kMostLoadWords = 64;

// Dialog ids (Japanese; English at id + 1).
enum { DLG_WELCOME = 100, DLG_QUIT = 200, DLG_DEST = 300, DLG_FATAL = 400, DLG_NOTICE = 700, DLG_RESTART = 1000,
       DLG_INVALID = 6400, DLG_DEST_AGAIN = 7900, DLG_NO_BOARD = 8000 };

// Step 1: one setup at a time; the one running comes to the front.
bool AnotherSetupRuns()
{
    // A setup already running owns a frame window of this class; when none is found, this instance
    // is the only one and goes on.
    const HWND frame = FindWindow(kSetupFrameClass, nullptr);
    if (!frame)
        return false;
    // GetLastActivePopup gives the popup last active, or the frame itself when there is none, so
    // the running setup's current dialog is restored and raised.
    const HWND popup = GetLastActivePopup(frame);
    if (IsIconic(popup))
        ShowWindow(popup, SW_RESTORE);
    SetForegroundWindow(popup);
    return true;
}

// Step 3.
bool StartFrame(char* commandLine)
{
    // When the frame cannot start, nothing else has been set up yet, so the caller exits with the
    // not-run code without calling EndFrame.
    if (!InitializeFrame(commandLine))
        return false;
    SetFrameBitmap(SETUP_DIALOG_LIBRARY, 1);
    // A title that cannot be set takes the fatal path, which ends the frame itself.
    if (!SetFrameTitle("Torvane Window Setup"))
        SetupFatal();
    // The frame is ended here because SetupMain returns straight away on false and would otherwise
    // leave it open.
    if (!LoadRegistryFunctions()) {
        EndFrame();
        return false;
    }
    return true;
}

// The quit dialog: exit ends setup, continue and cancel go back.
void AskQuit()
{
    // Only EVENT_EXIT ends setup. Any other event returns to the caller, which shows its own
    // dialog again.
    if (SetupDialog(DLG_QUIT, "FQuitDlgProc") == EVENT_EXIT)
        SetupEnd(SETUP_EXIT_NOT_RUN);
}

// Step 4.
void Welcome()
{
    // Exit goes through the quit dialog; coming back from it shows the welcome again. Any other
    // event, including back or cancel, moves on.
    while (SetupDialog(DLG_WELCOME, "FInfoDlgProc") == EVENT_EXIT)
        AskQuit();
}

// Step 5: a board setup does not know ends setup.
void IdentifyBoard()
{
    if (ReadHardwareId())
        return;
    SetupDialog(DLG_NO_BOARD, "FInfo0DlgProc");
    // SetupEnd does not return, so the later steps never run without a known board.
    SetupEnd(SETUP_EXIT_FATAL);
}

// g.ddrawExists becomes 1 when any of the three files is in the system folder, and 0 otherwise.
// g.systemDir is joined without a separator, so it is expected to end in a backslash. Registration
// records the flag as "DDrawExist".
void SetDirectDrawFlag()
{
    const char* files[] = {"ddraw.dll", "ddraw16.dll", "ddhelp.exe"};
    g.ddrawExists = 0;
    for (const char* f : files) {
        char path[MAX_PATH];
        SetupFormat(path, sizeof path, "%s%s", g.systemDir, f);
        g.ddrawExists |= FileExists(path);
    }
}

// Step 8: until a folder is accepted.
void AskDestination()
{
    SetDirectDrawFlag();
    FindPreviousInstallation();
    int id = DLG_DEST;
    // A still-valid folder of an earlier installation replaces the default, and the dialog changes
    // to DLG_DEST_AGAIN.
    if (g.previous && g.previousDestDir[0] && IsValidFolder(g.previousDestDir)) {
        SetupFormat(g.destDir, sizeof g.destDir, "%s", g.previousDestDir);
        id = DLG_DEST_AGAIN;
    }
    for (;;) {
        char shown[MAX_PATH];
        SetupFormat(shown, sizeof shown, "%s", g.destDir);
        // The shown text drops a trailing backslash except on a drive root: "C:\" has length 3 and
        // stays, while "C:\QL\" is shown as "C:\QL".
        const size_t n = std::strlen(shown);
        if (n > 3 && shown[n - 1] == '\\')
            shown[n - 1] = '\0';
        SetupSymbol("EditTextIn", shown);
        SetupSymbol("EditFocus", "END");
        const int event = SetupDialog(id, "FEditDlgProc");
        // After AskQuit returns, the event is still not EVENT_CONTINUE, so the dialog is shown
        // again. Back and cancel also show it again.
        if (event == EVENT_EXIT)
            AskQuit();
        if (event != EVENT_CONTINUE)
            continue;
        char typed[MAX_PATH] = "";
        GetSymbolValue("EditTextOut", typed, SETUP_TEXT);
        if (!typed[0] || !IsValidPath(typed)) {
            SetupDialog(DLG_INVALID, "FInfo0DlgProc");
            continue;
        }
        const size_t length = std::strlen(typed);
        // A backslash is added when there is room, so file names can be joined directly onto
        // g.destDir. For example, "C:\QL" becomes "C:\QL\", and the tab program is then looked for
        // at "C:\QL\QLTABGO.EXE".
        if (typed[length - 1] != '\\' && length + 1 < sizeof typed)
            std::strcat(typed, "\\");
        // The source folder is refused as a destination; the case is ignored. Because the
        // backslash was added first, a typed folder matches a g.srcDir that ends in one.
        if (SameText(typed, g.srcDir)) {
            SetupDialog(DLG_INVALID, "FInfo0DlgProc");
            continue;
        }
        SetupFormat(g.destDir, sizeof g.destDir, "%s", typed);
        return;
    }
}

// Step 13: what Windows says about the monitor and the display, as symbols.
void DescribeDisplay()
{
    char key[SETUP_TEXT] = "", value[SETUP_TEXT], path[2 * SETUP_TEXT];
    HKEY enumKey{};
    if (g.reg.openKey(HKEY_DYN_DATA, "Config Manager\\Enum", 0, KEY_READ, &enumKey) == ERROR_SUCCESS) {
        char entry[SETUP_TEXT];
        // The search stops at the first configuration-manager entry whose HardWareKey starts with
        // MONITOR, ignoring case; setting key ends the loop. It also stops when enumeration fails.
        // Values shorter than seven characters are compared whole and never match.
        for (DWORD i = 0; !key[0]; ++i) {
            DWORD size = sizeof entry;
            if (g.reg.enumKey(enumKey, i, entry, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            SetupFormat(path, sizeof path, "Config Manager\\Enum\\%s", entry);
            if (RegGetString(HKEY_DYN_DATA, path, "HardWareKey", value, sizeof value) &&
                AnsiEqualNoCase(std::string_view(value).substr(0, 7), "MONITOR"))
                SetupFormat(key, sizeof key, "Enum\\%s", value);
        }
        g.reg.closeKey(enumKey);
    }
    // When Windows found no monitor, the first instance under the default monitor key is used
    // instead.
    if (!key[0]) {
        HKEY monitors{};
        if (g.reg.openKey(HKEY_LOCAL_MACHINE, "Enum\\Monitor\\Default_Monitor", 0, KEY_READ, &monitors) ==
            ERROR_SUCCESS) {
            char instance[SETUP_TEXT];
            DWORD size = sizeof instance;
            if (g.reg.enumKey(monitors, 0, instance, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
                SetupFormat(key, sizeof key, "Enum\\Monitor\\Default_Monitor\\%s", instance);
            g.reg.closeKey(monitors);
        }
    }
    // The Japanese text is converted to the ANSI code page; if conversion fails, the fallback is
    // an empty string.
    const std::string unknown = g.english ? "unknown monitor" : Utf8ToAnsi("ﾓﾆﾀｰ不明").value_or("");
    char monitor[4 * SETUP_TEXT];
    if (!key[0] || !RegGetString(HKEY_LOCAL_MACHINE, key, "DeviceDesc", monitor, sizeof monitor))
        SetupFormat(monitor, sizeof monitor, "%s", unknown.c_str());
    SetupSymbol("Monitor", monitor);

    const char* settings = "Display\\Settings";
    // Missing settings fall back to "640,480" and 4 bits per pixel, so both symbols are always
    // set.
    if (!RegGetString(HKEY_CURRENT_CONFIG, settings, "Resolution", value, sizeof value))
        SetupFormat(value, sizeof value, "640,480");
    SetupSymbol("Resolution", value);
    if (!RegGetString(HKEY_CURRENT_CONFIG, settings, "BitsPerPixel", value, sizeof value))
        SetupFormat(value, sizeof value, "4");
    SetupSymbol("BitsPerPixel", value);
    char dpi[SETUP_TEXT];
    // A DPI value containing a backslash is refused, so the value names exactly one subkey under
    // fontsize. When nothing is found there, the Description symbol is left unset.
    if (RegGetString(HKEY_CURRENT_CONFIG, settings, "DPIPhysicalX", dpi, sizeof dpi) && !std::strchr(dpi, '\\')) {
        SetupFormat(path, sizeof path, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\fontsize\\%s", dpi);
        char description[4 * SETUP_TEXT];
        if (RegGetString(HKEY_LOCAL_MACHINE, path, "Description", description, sizeof description))
            SetupSymbol("Description", description);
    }
}

} // namespace

// The caller must have COM initialised, as TabShortcut and StartupEntries do around their calls.
// The link points at target with no arguments and takes target's first icon. It is written to link
// through IPersistFile, and any failure is silent.
void MakeShortcut(const char* link, const char* target)
{
    IShellLink* shell = nullptr;
    if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLink,
                         reinterpret_cast<void**>(&shell)) != S_OK)
        return;
    shell->lpVtbl->SetPath(shell, target);
    shell->lpVtbl->SetArguments(shell, "");
    shell->lpVtbl->SetIconLocation(shell, target, 0);
    IPersistFile* file = nullptr;
    if (shell->lpVtbl->QueryInterface(shell, IID_IPersistFile, reinterpret_cast<void**>(&file)) == S_OK) {
        file->lpVtbl->Save(file, link, 1);
        file->lpVtbl->Release(file);
    }
    shell->lpVtbl->Release(shell);
}

namespace {

// Step 16.
void TabShortcut()
{
    char target[MAX_PATH];
    SetupFormat(target, sizeof target, "%s%s", g.destDir, kTabGo);
    if (!FileExists(target))
        return;
    // The notice dialog's event is not used; only its CreateShortcut symbol decides. Any value
    // other than exactly "T" ends the step here.
    SetupDialog(DLG_NOTICE, "FInfo1DlgProc");
    char create[SETUP_TEXT] = "";
    GetSymbolValue("CreateShortcut", create, sizeof create);
    if (std::strcmp(create, "T") != 0)
        return;
    CoInitialize(nullptr);
    char link[2 * MAX_PATH];
    // A per-user desktop link is made only when a user profile was read. The shared desktop link
    // below is always made. Both are joined from g.windowsDir without separators.
    if (g.userProfile[0]) {
        SetupFormat(link, sizeof link, "%s%s%s%s.LNK", g.windowsDir, g.userProfile, g.desktopFolder, g.groupName);
        MakeShortcut(link, target);
    }
    SetupFormat(link, sizeof link, "%s%s%s.LNK", g.windowsDir, g.desktopFolder, g.groupName);
    MakeShortcut(link, target);
    CoUninitialize();
}

// The name is cleared after deleting, so a second call does nothing. This happens when SetupEnd
// runs after SetupMain has already removed the file.
void RemoveTemporaryInf()
{
    if (g.tempInf[0])
        DeleteFile(g.tempInf);
    g.tempInf[0] = '\0';
}

// Runs the steps in order. Any step that cannot go on ends the process through SetupEnd or
// SetupFatal, so once the frame has started, a return can only be SETUP_EXIT_DONE.
int SetupMain(HINSTANCE, HINSTANCE, char* commandLine, int)
{
    // This runs before any state is touched, so a second instance changes nothing.
    if (AnotherSetupRuns())
        return SETUP_EXIT_NOT_RUN;
    DetectLanguageAndMachine();
    ReadUserProfile();
    if (!StartFrame(commandLine))
        return SETUP_EXIT_NOT_RUN;
    OpenSetupInf();
    Welcome();
    DetermineDriverInf();
    IdentifyBoard();
    ReadParameters();
    ReadFolders();
    AskDestination();
    // g.previous is read only after AskDestination has run FindPreviousInstallation; the earlier
    // product is closed and removed only when one was found.
    if (g.previous) {
        CloseProductTools();
        RemovePreviousInstallations();
    }
    RemoveOldDriverInfs();
    CleanIniFiles();
    DescribeDisplay();
    InstallActions();
    // The temporary INF goes once the install actions are done. On an early exit, SetupEnd removes
    // it instead.
    RemoveTemporaryInf();
    TabShortcut();
    // Only continue on the restart dialog asks for a restart; every other event leaves g.restart
    // at 0.
    g.restart = SetupDialog(DLG_RESTART, "FInfo0DlgProc") == EVENT_CONTINUE;
    // RemoveDirectory fails on a folder that is not empty, so this only takes away a destination
    // folder that was left empty.
    RemoveDirectory(g.destDir);
    WritePropertyIni();
    // Each symbol in kSymbolsAtEnd is removed before EndFrame.
    for (const char* symbol : kSymbolsAtEnd)
        RemoveSymbol(symbol);
    EndFrame();
    // Windows is restarted only after the frame has ended.
    if (g.restart)
        RestartWindows();
    return SETUP_EXIT_DONE;
}

constexpr VersionString kStrings[] = {
    {"CompanyName", "Torvane"},
    {"FileDescription", "Display driver setup"},
    {"FileVersion", "4.10"},
    {"InternalName", "SETUP"},
    {"OriginalFilename", "SETUP.EXE"},
};
constexpr ImageVersion kVersion{0x0409, 0x04E4, kStrings};
constexpr const char* kLinks[] = {"QLBRG32.DLL"};

// SetupMain is the entry point, and the lambda assigns kGlobalsAtStart to g again, so g starts
// from the same zero state.
const ModuleImage kImage = {"SETUP.EXE",      nullptr, [] { g = kGlobalsAtStart; }, {}, {}, &SetupMain, kLinks,
                            ProcessDataOf(g), &kVersion};

} // namespace

const ModuleImage& SetupImage() { return kImage; }

// The temporary INF is deleted and the frame ended before ExitProcess, because nothing runs after
// it.
void SetupEnd(int code)
{
    RemoveTemporaryInf();
    EndFrame();
    ExitProcess(UINT(code));
}

void SetupFatal()
{
    // The flag keeps the fatal dialog to a single showing.
    if (!g.fatalShown) {
        g.fatalShown = 1;
        // The dialog is started directly, not through SetupDialog, so a dialog that fails here
        // cannot lead back into SetupFatal. g.english (0 or 1) picks 400 or 401.
        StartSetupDialog(SETUP_DIALOG_LIBRARY, WORD(DLG_FATAL + g.english), "FInfo0DlgProc");
    }
    SetupEnd(SETUP_EXIT_FATAL);
}

int SetupDialog(int id, const char* procedure)
{
    // For example, DLG_QUIT gives 200 for Japanese and 201 for English.
    if (!StartSetupDialog(SETUP_DIALOG_LIBRARY, WORD(id + g.english), procedure))
        SetupFatal();
    char event[SETUP_TEXT] = "";
    // DLGEVENT must give at least two characters, so both characters summed below come from the
    // value; anything shorter takes the fatal path.
    if (GetSymbolValue("DLGEVENT", event, sizeof event) < 2)
        SetupFatal();
    return event[0] + event[1];
}

void SetupSymbol(const char* name, const char* value)
{
    if (!SetSymbolValue(name, value))
        SetupFatal();
}

bool SameText(const char* a, const char* b) { return AnsiEqualNoCase(a, b); }

// The result is false when the text was cut short, yet out still ends in a terminator when size is
// above 0. For example, size 4 with "abcd" leaves "abc", and vsnprintf reports 4, so the result is
// false.
bool SetupFormat(char* out, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, size, format, args);
    va_end(args);
    return n >= 0 && size_t(n) < size;
}

bool FileExists(const char* path)
{
    // A path that names a folder counts as missing.
    const DWORD attributes = GetFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Removal is depth first: files are deleted and subfolders recursed into before RemoveDirectory
// runs on the emptied folder. Skipping "." and ".." keeps the recursion from climbing out. Failed
// deletions are silent and leave the folder in place.
void DeleteFolderTree(const char* path)
{
    char pattern[MAX_PATH];
    SetupFormat(pattern, sizeof pattern, "%s\\*", path);
    WIN32_FIND_DATA found{};
    const HANDLE find = FindFirstFile(pattern, &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0)
                continue;
            char inner[MAX_PATH];
            SetupFormat(inner, sizeof inner, "%s\\%s", path, found.cFileName);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                DeleteFolderTree(inner);
            else
                DeleteFile(inner);
        } while (FindNextFile(find, &found));
        FindClose(find);
    }
    RemoveDirectory(path);
}

// Words are split at spaces and compared whole, ignoring case. The kept words are rejoined with
// single spaces in their order; for example, "A.EXE  B.EXE" with words {"b.exe"} becomes "A.EXE".
// Only the first 64 words are looked at, and any after them are not written back.
void RemoveLoadWords(const char* const* words, int count)
{
    char load[1024];
    GetProfileString("windows", "load", "", load, sizeof load);
    std::string kept;
    int seen = 0;
    for (char* word = std::strtok(load, " "); word && seen < kMostLoadWords; word = std::strtok(nullptr, " "), ++seen) {
        bool drop = false;
        for (int i = 0; i < count; ++i)
            drop |= SameText(word, words[i]);
        if (!drop)
            kept += (kept.empty() ? "" : " ") + std::string(word);
    }
    WriteProfileString("windows", "load", kept.c_str());
}

// Only a REG_SZ value counts; size is in bytes. On any failure, or another value type, the buffer
// is left as an empty string and the result is false.
bool RegGetString(HKEY root, const char* path, const char* name, char* buffer, DWORD size)
{
    HKEY key{};
    if (g.reg.openKey(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, got = size;
    const bool read = g.reg.queryValue(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &got) ==
                          ERROR_SUCCESS &&
                      type == REG_SZ;
    g.reg.closeKey(key);
    if (!read)
        buffer[0] = '\0';
    return read;
}

void RegRemoveKey(HKEY root, const char* path)
{
    // A deleteKey that was not loaded skips the deletion. An empty path is skipped, so only a
    // named subkey of root is ever deleted.
    if (g.reg.deleteKey && path[0])
        g.reg.deleteKey(root, path);
}

// The result is true when index 0 enumerates, and false when the key cannot be opened or has no
// subkeys.
bool RegHasSubkeys(HKEY root, const char* path)
{
    HKEY key{};
    if (g.reg.openKey(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    char name[SETUP_TEXT];
    DWORD size = sizeof name;
    const bool any = g.reg.enumKey(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    g.reg.closeKey(key);
    return any;
}
