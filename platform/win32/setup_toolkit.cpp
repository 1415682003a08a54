/*
 * Implements setup's toolkit services for the calling program, keeping a separate Toolkit record
 * per process id that Kit() creates on first use and that EndFrame or ResetSetupToolkit discard.
 * Most services first make a PlatformCall, then read or change that record. Symbols and named
 * lists live in maps keyed by the upper-cased name. ReadInfFile loads the INF that
 * MakeListFromSection and AddSectionFilesToCopyList read, and CopyFilesInCopyList works through
 * the accumulated copy list behind a modeless progress dialog. Strings handed back to the caller
 * go through CopyOut, which shows the overflow box when the caller's buffer is too small.
 */
#include "platform/win32/setup_toolkit.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include "platform/win32/ansi.h"
#include "platform/win32/clock.h"
#include "platform/win32/dialog.h"
#include "platform/win32/files.h"
#include "platform/win32/gdi.h"
#include "platform/win32/module.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/mscuistf.h"
#include "platform/win32/process.h"
#include "platform/win32/profile.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/shelllink.h"
#include "platform/win32/winroot.h"

namespace win32 {

namespace {

constexpr const char* kOverflowText = "Buffer Overflow";
constexpr const char* kErrorCaption = "MS-Setup Error";
constexpr const char* kWininit = "C:\\WINDOWS\\WININIT.INI";
// The time a file's copy takes on the clock: the user can cancel between two files.
constexpr uint32_t kCopyMillisPerFile = 10;

struct CopyItem {
    std::string source, target; // full Windows paths
};

// One per process. cancelled is set by the progress dialog's Cancel button and read by the copy
// loop.
struct Toolkit {
    HWND frame = 0;
    HBITMAP picture = 0;
    std::map<std::string, std::string> symbols; // by upper-case name
    std::map<std::string, std::vector<std::string>> lists;
    std::optional<InfFile> inf;
    std::vector<CopyItem> copyList;
    // Held with a trailing backslash; when empty, a target in use cannot be set aside.
    std::string restartDir;
    bool cancelled = false;
};

std::map<uint32_t, Toolkit>& Toolkits()
{
    static std::map<uint32_t, Toolkit> toolkits;
    return toolkits;
}
// operator[] creates an empty Toolkit for a process that has none yet, so services work before
// InitializeFrame, with a frame of 0.
Toolkit& Kit() { return Toolkits()[CurrentProcessId()]; }

// A null name becomes the empty key.
std::string Key(const char* name) { return AnsiUpper(name ? name : ""); }

void Overflow() { MessageBox(Kit().frame, kOverflowText, kErrorCaption, MB_OK | MB_ICONHAND); }

int CopyOut(const std::string& value, char* buffer, int size)
{
    // The terminator must fit too: "ABC" needs size 4 and returns 3, while size 3 shows the
    // overflow box and returns 0. A null buffer or a size of 0 or less also shows the box.
    if (!buffer || size <= 0 || value.size() >= size_t(size)) {
        Overflow();
        return 0;
    }
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return int(value.size());
}

std::string WithBackslash(std::string folder)
{
    if (!folder.empty() && folder.back() != '\\')
        folder += '\\';
    return folder;
}

LRESULT FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(window, message, wParam, lParam);
}

// The folder of the running program, or the current folder for the host.
std::string StartFolder()
{
    char path[MAX_PATH] = "";
    // n is the length GetModuleFileName reports, so the string ends there rather than at the
    // buffer's end.
    const DWORD n = GetModuleFileName(GetModuleHandle(nullptr), path, sizeof path);
    const std::string program(path, n);
    const size_t slash = program.find_last_of('\\');
    // The folder keeps its trailing backslash: C:\SETUP\SETUP.EXE gives C:\SETUP\.
    return slash == std::string::npos ? "C:\\" : program.substr(0, slash + 1);
}

// A file name of a copy section: a plain name, never a folder part or "..".
bool PlainFileName(const std::string& name)
{
    // Any ".." inside the name is refused, not only a whole ".." name, so A..B fails too.
    return IsWindowsName(name) && name != "." && name != ".." && name.find("..") == std::string::npos;
}

// The progress window's Cancel button only marks the copy as cancelled.
BOOL ProgressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return 1;
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        Kit().cancelled = true;
        // Disabling the button shows that the cancel was taken; the copy loop stops at its next
        // check.
        EnableWindow(GetDlgItem(dialog, IDCANCEL), 0);
        return 1;
    }
    return 0;
}

constexpr int kProgressText = 100;
constexpr DialogItem kProgressItems[] = {
    {kProgressText, "STATIC", "", 8, 8, 204, 10, 0},
    {IDCANCEL, "BUTTON", "Cancel", 84, 26, 50, 14, WS_TABSTOP},
};
constexpr DialogTemplate kProgressDialog = {DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_VISIBLE,
                                            "Copying Files", "MS Sans Serif", 8, 220, 48, kProgressItems};

// Drains the queue without blocking, letting IsDialogMessage handle the progress window's messages
// first, so a Cancel click reaches ProgressProc between files.
void PumpMessages(HWND dialog)
{
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
        if (!IsDialogMessage(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
}

// A target in use goes into the restart folder and is put in place at the next start.
bool CopyAside(const CopyItem& item)
{
    const Toolkit& kit = Kit();
    if (kit.restartDir.empty())
        return false;
    const std::string name = item.target.substr(item.target.find_last_of('\\') + 1);
    std::string aside;
    // The first free name among ~STF0.TMP to ~STF999.TMP in the restart folder is taken; if all
    // 1000 are in use the file cannot be set aside.
    for (int n = 0; n < 1000 && aside.empty(); ++n) {
        const std::string candidate = kit.restartDir + "~STF" + std::to_string(n) + ".TMP";
        if (GetFileAttributes(candidate.c_str()) == INVALID_FILE_ATTRIBUTES)
            aside = candidate;
    }
    // CopyFile fails if the aside name already exists, so an existing file there is never
    // overwritten.
    if (aside.empty() || !CopyFile(item.source.c_str(), aside.c_str(), 1))
        return false;
    const HostPath wininit = MapWindowsPath(kWininit);
    std::error_code ec;
    // The [rename] header is written only when WININIT.INI is created here; later lines are
    // appended after it.
    const bool fresh = !std::filesystem::exists(wininit.path, ec);
    std::ofstream out(wininit.path, std::ios::binary | std::ios::app);
    out << (fresh ? "[rename]\r\n" : "") << item.target << "=" << aside << "\r\n";
    // True only when the stream is still good after the flush.
    return bool(out.flush());
}

std::string ProgramsFolder() { return "C:\\WINDOWS\\" + ShellFolders(CurrentRootFacts().language).programs; }

std::optional<std::string> GroupFolder(const char* group)
{
    if (!group || !IsWindowsName(group))
        return std::nullopt;
    return ProgramsFolder() + group;
}

} // namespace

BOOL InitializeFrame(const char* /*commandLine*/)
{
    PlatformCall();
    Toolkit& kit = Kit();
    // A second call in the same process keeps the existing frame and STF_SRCDIR.
    if (kit.frame)
        return 1;
    WNDCLASS wc{};
    wc.lpfnWndProc = &FrameProc;
    wc.hInstance = kProgramModuleHandle;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = kSetupFrameClass;
    RegisterClass(&wc);
    kit.frame = CreateWindow(kSetupFrameClass, "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, 0, 0,
                             kProgramModuleHandle, nullptr);
    // Success is judged by CreateWindow alone; without a frame, STF_SRCDIR is not set.
    if (!kit.frame)
        return 0;
    kit.symbols["STF_SRCDIR"] = StartFolder();
    return 1;
}

BOOL SetFrameTitle(const char* title)
{
    PlatformCall();
    return Kit().frame && title ? SetWindowText(Kit().frame, title) : 0;
}

BOOL SetFrameBitmap(const char* library, WORD id)
{
    PlatformCall();
    Toolkit& kit = Kit();
    // Each step runs only when the previous one succeeded.
    const HMODULE module = kit.frame && library ? LoadLibrary(library) : 0;
    const HBITMAP picture = module ? LoadBitmap(module, MAKEINTRESOURCE(id)) : 0;
    if (module)
        FreeLibrary(module);
    if (!picture)
        return 0;
    // The old picture is deleted only after a new one has loaded, so a failure keeps the current
    // one.
    if (kit.picture)
        DeleteObject(kit.picture);
    kit.picture = picture;
    return 1;
}

HWND FrameWindow() { return Kit().frame; }

void EndFrame()
{
    PlatformCall();
    Toolkit& kit = Kit();
    if (kit.frame)
        DestroyWindow(kit.frame);
    if (kit.picture)
        DeleteObject(kit.picture);
    // Drops the whole record, including symbols, lists, INF and copy list.
    Toolkits().erase(CurrentProcessId());
}

BOOL SetSymbolValue(const char* name, const char* value)
{
    PlatformCall();
    if (!name || !*name || !value)
        return 0;
    // A name or value of 255 bytes is accepted; 256 shows the overflow box and fails.
    if (std::strlen(name) > kSymbolValueMax || std::strlen(value) > kSymbolValueMax) {
        Overflow();
        return 0;
    }
    Kit().symbols[Key(name)] = value;
    return 1;
}

int GetSymbolValue(const char* name, char* buffer, int size)
{
    PlatformCall();
    const auto it = Kit().symbols.find(Key(name));
    if (it == Kit().symbols.end()) {
        // A missing symbol gives an empty string and no box. A symbol whose value is empty also
        // returns 0.
        if (buffer && size > 0)
            buffer[0] = 0;
        return 0;
    }
    return CopyOut(it->second, buffer, size);
}

BOOL RemoveSymbol(const char* name)
{
    PlatformCall();
    return Kit().symbols.erase(Key(name)) ? 1 : 0;
}

BOOL ReadInfFile(const char* windowsPath)
{
    PlatformCall();
    const HostPath host = windowsPath ? MapWindowsPath(windowsPath) : HostPath{{}, "no name", 0};
    // A failed read also drops any INF read before, so list and copy-list calls fail until a read
    // succeeds.
    Kit().inf = host ? InfFile::Load(host.path) : std::nullopt;
    return Kit().inf ? 1 : 0;
}

BOOL MakeListFromSection(const char* listName, const char* section)
{
    PlatformCall();
    Toolkit& kit = Kit();
    if (!listName || !section || !kit.inf || !kit.inf->HasSection(section))
        return 0;
    std::vector<std::string> items;
    for (const auto& fields : kit.inf->Lines(section)) {
        // Lines with no fields are skipped here, whereas a copy section fails on them.
        if (fields.empty())
            continue;
        if (fields[0].size() > kSymbolValueMax) {
            // The list is assigned only after the loop, so an overflow leaves a list of the same
            // name unchanged.
            Overflow();
            return 0;
        }
        items.push_back(fields[0]);
    }
    kit.lists[Key(listName)] = std::move(items);
    return 1;
}

int GetListLength(const char* listName)
{
    PlatformCall();
    const auto it = Kit().lists.find(Key(listName));
    return it == Kit().lists.end() ? 0 : int(it->second.size());
}

int GetListItem(const char* listName, int n, char* buffer, int size)
{
    PlatformCall();
    const auto it = Kit().lists.find(Key(listName));
    // Items count from 1, so n = 1 reads index 0. An n of 0 or past the end returns 0 with no box
    // and the buffer untouched.
    if (it == Kit().lists.end() || n < 1 || size_t(n) > it->second.size())
        return 0;
    return CopyOut(it->second[size_t(n - 1)], buffer, size);
}

void ClearCopyList()
{
    PlatformCall();
    Kit().copyList.clear();
}

BOOL AddSectionFilesToCopyList(const char* section, const char* sourceDir, const char* targetDir)
{
    PlatformCall();
    Toolkit& kit = Kit();
    if (!section || !sourceDir || !targetDir || !kit.inf || !kit.inf->HasSection(section) ||
        !IsValidPath(sourceDir) || !IsValidPath(targetDir))
        return 0;
    // Items are gathered first and appended only if every line is valid, so a bad line leaves the
    // copy list unchanged.
    std::vector<CopyItem> items;
    for (const auto& fields : kit.inf->Lines(section)) {
        if (fields.empty() || !PlainFileName(fields[0]))
            return 0;
        items.push_back({WithBackslash(sourceDir) + fields[0], WithBackslash(targetDir) + fields[0]});
    }
    // Appends to what earlier sections added; the same file can appear more than once.
    kit.copyList.insert(kit.copyList.end(), items.begin(), items.end());
    return 1;
}

BOOL SetRestartDir(const char* dir)
{
    PlatformCall();
    if (!dir || !IsValidFolder(dir))
        return 0;
    Kit().restartDir = WithBackslash(dir);
    return 1;
}

BOOL CopyFilesInCopyList()
{
    PlatformCall();
    Toolkit& kit = Kit();
    kit.cancelled = false;
    // A copy taken at the start, so changes to the list during the loop do not affect this run.
    const std::vector<CopyItem> items = kit.copyList;
    const HWND progress = CreateDialogIndirectParam(kProgramModuleHandle, &kProgressDialog, kit.frame, &ProgressProc, 0);
    bool copied = true;
    for (const CopyItem& item : items) {
        SetDlgItemText(progress, kProgressText, item.target.c_str());
        PumpMessages(progress);
        // Sleep is a wait, so the host and other programs get turns and the clock moves
        // kCopyMillisPerFile. Pumping again picks up a Cancel clicked in that time.
        Sleep(kCopyMillisPerFile);
        PumpMessages(progress);
        // Checked before this item is copied, so a cancel stops before the file just shown.
        if (Kit().cancelled) {
            copied = false;
            break;
        }
        const std::string folder = item.target.substr(0, item.target.find_last_of('\\') + 1);
        // Only the last folder level is created, and its result is not checked; a failure shows up
        // at CopyFile.
        if (!IsValidFolder(folder.c_str()))
            CreateDirectory(folder.c_str(), nullptr);
        // Passing 0 lets an existing target be replaced.
        if (CopyFile(item.source.c_str(), item.target.c_str(), 0))
            continue;
        if (GetLastError() == DWORD(ERROR_SHARING_VIOLATION) && CopyAside(item))
            continue;
        // Any other failure ends the loop; files copied before it stay in place.
        copied = false;
        break;
    }
    if (progress)
        DestroyWindow(progress);
    return copied ? 1 : 0;
}

BOOL CreateIniKeyValue(const char* file, const char* section, const char* key, const char* value, int option)
{
    PlatformCall();
    if (!file || !section || !key || !value)
        return 0;
    if (!(option & kSetupOverwrite)) {
        char existing[2] = "";
        const char* const none = "\x01";
        // A two-byte buffer is enough, since only the comparison with the one-character default
        // matters. An existing value "yes" reads back as "y", differs from the default, and the
        // call returns 1 without writing.
        GetPrivateProfileString(section, key, none, existing, sizeof existing, file);
        if (std::strcmp(existing, none) != 0)
            return 1;
    }
    return WritePrivateProfileString(section, key, value, file);
}

BOOL CreateProgramGroup(const char* group, int /*option*/)
{
    PlatformCall();
    const auto folder = GroupFolder(group);
    if (!folder)
        return 0;
    // An existing group folder counts as success.
    return IsValidFolder(folder->c_str()) || CreateDirectory(folder->c_str(), nullptr) ? 1 : 0;
}

BOOL ShowProgramGroup(const char* group, int /*show*/, int /*option*/)
{
    PlatformCall();
    const auto folder = GroupFolder(group);
    return folder && IsValidFolder(folder->c_str()) ? 1 : 0;
}

BOOL CreateProgramItem(const char* group, const char* description, const char* commandLine, const char* /*extra*/,
                       int option)
{
    PlatformCall();
    const auto folder = GroupFolder(group);
    if (!folder || !IsValidFolder(folder->c_str()) || !description || !IsWindowsName(description) || !commandLine)
        return 0;
    const std::string file = *folder + "\\" + description + ".LNK";
    const HostPath host = MapWindowsPath(file);
    if (!host)
        return 0;
    std::error_code ec;
    // An existing link is kept unless kSetupOverwrite is set, and still counts as success.
    if (std::filesystem::exists(host.path, ec) && !(option & kSetupOverwrite))
        return 1;
    const CommandLine parts = SplitCommandLine(commandLine);
    if (parts.program.empty())
        return 0;
    return WriteShellLink(host.path, {parts.program, parts.arguments, parts.program, 0}) ? 1 : 0;
}

BOOL IsValidPath(const char* path)
{
    PlatformCall();
    // Only the shape is checked here: C:\SETUP and C:/SETUP pass, while SETUP and C:SETUP fail.
    // MapWindowsPath decides the rest.
    if (!path || std::strlen(path) < 3 || !(path[1] == ':' && (path[2] == '\\' || path[2] == '/')))
        return 0;
    return MapWindowsPath(path) ? 1 : 0;
}

BOOL IsValidFolder(const char* path)
{
    if (!IsValidPath(path))
        return 0;
    const DWORD attributes = GetFileAttributes(path);
    // IsValidPath has already made the platform call for this and DoesFileExist.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

BOOL DoesFileExist(const char* path)
{
    if (!IsValidPath(path))
        return 0;
    const DWORD attributes = GetFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

// Returns the previous cursor for RestoreCursor.
HCURSOR ShowWaitCursor() { return SetCursor(LoadCursor(0, IDC_WAIT)); }

// With no previous cursor, the arrow is shown.
void RestoreCursor(HCURSOR previous) { SetCursor(previous ? previous : LoadCursor(0, IDC_ARROW)); }

// The box is owned by the process's frame, or by no window if the frame does not exist.
int DoMessageBox(const char* text, const char* caption, UINT type) { return MessageBox(Kit().frame, text, caption, type); }

namespace detail {
void ResetSetupToolkit()
{
    // Clears every process's record, not only the current one.
    Toolkits().clear();
    ForgetSetupDialogs();
}
} // namespace detail

} // namespace win32
