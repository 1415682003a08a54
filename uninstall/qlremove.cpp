// The uninstaller. Every value it acts on comes from the registry or the command line, so each
// is checked for the one form setup writes before anything it names is deleted.
#include "uninstall/qlremove.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "control/formats.h"
#include "control/install_checks.h"
#include "libs/thunk/qlbrg32.h"
#include "platform/win32/ansi.h"
#include "platform/win32/device.h"
#include "platform/win32/dialog.h"
#include "platform/win32/files.h"
#include "platform/win32/module.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/profile.h"
#include "platform/win32/registry.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/window.h"
#include "platform/win32/winroot.h"

using namespace win32;

namespace {

// Size of every path and text buffer in State; most composed paths use twice this, so two joined
// parts still fit.
constexpr int kText = 260;
// Upper bound on the FileN entries read from FileList, whatever FileCounter says.
constexpr int kMostFiles = 4096;
// Primary language ID of Japanese; Prepare compares it with the low ten bits of the system
// language ID.
constexpr WORD kJapanese = 17;
// The keyboard buffer's bounds in the BIOS data area of an AT; a PC-98 keeps other words there.
constexpr uint32_t kBiosData = 0x400;
// The words read at 0x480 and 0x482; if either differs, Prepare treats the machine as a PC-98.
constexpr WORD kAtKeyboardStart = 0x1E, kAtKeyboardEnd = 0x3E;
// Parent key of every product key; it is removed only after its last product key is gone.
constexpr const char* kTorvane = "SOFTWARE\\TORVANE";
constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* kClass = "System\\CurrentControlSet\\Services\\Class\\";
constexpr const char* kControlsDisplay = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display";
constexpr const char* kShellex = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display\\shellex";
constexpr const char* kHandlers =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display\\shellex\\PropertySheetHandlers";
constexpr const char* kRunServices = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices";
constexpr const char* kSubAccelerators = "3D Accelerators";
// Window classes whose windows get WM_DESTROY before any file is deleted.
constexpr const char* kToolClasses[] = {"QLT:PRIKLET", "QLT:QLTILLARDxx", "QLT:QLDESKTP.MAIN", "QLT:QLDESKTP.BTN",
                                        "QLT:DPMS"};
// Files in the system folder that DeleteFiles keeps even when FileList names them.
constexpr const char* kDirectDrawFiles[] = {"ddraw.dll", "ddraw16.dll", "ddhelp.exe"};
constexpr const char* kInitValues[] = {"QLInit", "CursorInit", "PaletteInit", "QLTillInit"};
// Keys deleted when the board's 3D functions were registered, below HKLM.
constexpr const char* kAcceleratorKeys[] = {
    "Enum\\PCI\\VEN_3D3D&DEV_0003",
    "Enum\\PCI\\VEN_3D3D&DEV_0006",
    "System\\CurrentControlSet\\Services\\ruziz",
    "SOFTWARE\\3Rozed\\DirectX",
    "SOFTWARE\\3Rozed\\Display",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display\\shellex\\PropertySheetHandlers\\DriverPages",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display\\shellex\\PropertySheetHandlers\\3Rozed",
};

// Message texts in UTF-8, converted to the ANSI code page before display; kEnglish holds only
// ASCII, so it is sometimes shown without conversion.
struct Texts {
    const char* noName;
    const char* noKey; // with the key path when it has a %s
    const char* title;
    const char* confirm; // with the group name
    const char* confirmTitle;
    const char* restart;
    const char* restartTitle;
};
const Texts kEnglish = {"Uninstalation  Add/Remove Programs in Control Panel",
                        "Can not find uninstallation information entry\n%s in the Registry,\nuninstallation terminated !",
                        "Uninstallation Error",
                        "Start to delete all of the\n%s\nfiles and group.",
                        "Uninstall %s",
                        "Uninstallation is completed successfully.\nYou need to restart Windows.",
                        "Restart Required"};
const Texts kJapaneseTexts = {"コントロールパネルのアプリケーションの追加と削除から実行してください",
                              "レジストリにアンインストール情報が見つかりません。\nアンインストールを中止します。",
                              "アンインストールエラー",
                              "%s\nのファイルとグループをすべて削除します。",
                              "%s のアンインストール",
                              "アンインストールが完了しました。\nWindows を再起動してください。",
                              "再起動"};

// Everything the uninstaller learns: folders from Windows, the group from the command line and the
// Installation values from the registry. QlRemoveMain builds it once, and each step reads from it.
struct State {
    bool english;
    bool pc98;
    // Set by the /X switch; suppresses every message box, makes confirmation automatic and skips
    // the restart offer.
    bool silent;
    // The product name from the command line; it names the product key, the uninstall entry, the
    // shortcuts and the handler key.
    char group[kText];
    char productKey[kText];
    char windowsDir[kText];
    char systemDir[kText];
    char infDir[kText];
    char cursorsDir[kText];
    char desktopFolder[kText];
    char programsFolder[kText];
    char startupFolder[kText];
    char wininit[kText];
    char driver[kText];
    char driverDescription[kText];
    // product key\Installation
    char displayNode[kText], hardwareId[kText], propertyIni[kText], currentUser[kText];
    char subAccelerators[kText], vgaHardwarePath[kText], vgaHardwareId[kText], destDir[kText];
    // The QLInit, CursorInit, PaletteInit and QLTillInit values, in that order; CleanLoad removes
    // each from the load line.
    char inits[4][kText];
    // Number of FileN entries to read; never negative after ReadInstallation.
    int fileCounter;
};

// Returns false when the text did not fit or formatting failed; vsnprintf still leaves a
// terminated, cut-off string. For example, 300 characters into 260 bytes returns false.
bool Format(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool Format(char* out, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, size, format, args);
    va_end(args);
    return n >= 0 && size_t(n) < size;
}

bool SameText(const char* a, const char* b) { return AnsiEqualNoCase(a, b); }

// Reads a REG_SZ value and returns true only on success. On any failure, or for another value
// type, the buffer is left empty, so callers can test the first byte.
bool GetString(HKEY root, const char* path, const char* name, char* buffer, DWORD size)
{
    buffer[0] = '\0';
    HKEY key{};
    if (RegOpenKeyEx(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // One byte is kept back so the terminator always fits, even when the stored data has none.
    DWORD type = 0, got = size - 1;
    const bool read = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &got) ==
                          ERROR_SUCCESS &&
                      type == REG_SZ;
    RegCloseKey(key);
    buffer[read ? std::min<DWORD>(got, size - 1) : 0] = '\0';
    return read;
}

// True when the key opens and has at least one subkey; values alone do not count, and a missing
// key counts as empty.
bool HasSubkeys(HKEY root, const char* path)
{
    HKEY key{};
    if (RegOpenKeyEx(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    char name[kText];
    const bool any = RegEnumKey(key, 0, name, sizeof name) == ERROR_SUCCESS;
    RegCloseKey(key);
    return any;
}

// Deletes a key with everything below it.
void RemoveKey(HKEY root, const char* path)
{
    // An empty path would name the root itself, so it is skipped.
    if (path[0])
        RegDeleteKey(root, path);
}

// A failed conversion yields an empty text rather than an error.
std::string AnsiText(const char* utf8) { return Utf8ToAnsi(utf8).value_or(""); }

// Shows an error box unless silent; the title is the error title of the current language.
void Message(const State& s, const char* text)
{
    if (!s.silent)
        MessageBox(0, text, s.english ? kEnglish.title : AnsiText(kJapaneseTexts.title).c_str(),
                   MB_OK | MB_ICONERROR);
}

const Texts& TextsOf(const State& s) { return s.english ? kEnglish : kJapaneseTexts; }

// A text of the table with the group name put in, in the ANSI code page.
std::string WithGroup(const State& s, const char* utf8)
{
    const std::string format = AnsiText(utf8);
    char text[4 * kText];
    Format(text, sizeof text, format.c_str(), s.group);
    return text;
}

// Silent runs count as confirmed; otherwise only OK proceeds, and Cancel or closing the box stops
// before anything is deleted.
bool Confirmed(const State& s)
{
    const Texts& t = TextsOf(s);
    return s.silent || MessageBox(0, WithGroup(s, t.confirm).c_str(), WithGroup(s, t.confirmTitle).c_str(),
                                  MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

void OfferRestart(const State& s)
{
    const Texts& t = TextsOf(s);
    if (!s.silent && MessageBox(0, AnsiText(t.restart).c_str(), AnsiText(t.restartTitle).c_str(),
                                MB_YESNO | MB_ICONQUESTION) == IDYES)
        RestartWindows();
}

// Appends a backslash when missing and when it fits: "C:\WINDOWS" becomes "C:\WINDOWS\". An empty
// text, or one of 259 characters, is left unchanged.
void WithSlash(char* folder)
{
    const size_t n = std::strlen(folder);
    if (n && folder[n - 1] != '\\' && n + 1 < size_t(kText)) {
        folder[n] = '\\';
        folder[n + 1] = '\0';
    }
}

// Fills the language, the machine type and all Windows folders. It must run before the group is
// read, because the error messages already depend on s.english.
void Prepare(State& s)
{
    // The mask keeps the primary language, so every Japanese sublanguage counts as Japanese; any
    // other language gets English texts.
    s.english = (GetSystemDefaultLangID() & 0x3FF) != kJapanese;
    s.pc98 = !(ReadPhysicalWord(kBiosData + 0x80) == kAtKeyboardStart &&
               ReadPhysicalWord(kBiosData + 0x82) == kAtKeyboardEnd);
    // The shell folder names are chosen by the same language flag as the message texts.
    const ShellFolderNames folders = ShellFolders(s.english ? Language::English : Language::Japanese);
    Format(s.desktopFolder, kText, "%s", folders.desktop.c_str());
    Format(s.programsFolder, kText, "%s", folders.programs.c_str());
    Format(s.startupFolder, kText, "%s", folders.startup.c_str());
    GetWindowsDirectory(s.windowsDir, kText);
    WithSlash(s.windowsDir);
    GetSystemDirectory(s.systemDir, kText);
    WithSlash(s.systemDir);
    // Derived folders rely on windowsDir ending in a backslash, which WithSlash just ensured.
    Format(s.infDir, kText, "%sINF\\", s.windowsDir);
    Format(s.cursorsDir, kText, "%sCursors\\", s.windowsDir);
    Format(s.wininit, kText, "%swininit.ini", s.windowsDir);
    // The standard driver that RestoreStandardDriver writes back into system.ini differs between a
    // PC-98 and an AT.
    if (s.pc98) {
        Format(s.driver, kText, "pnpdrvr.drv");
        Format(s.driverDescription, kText, "%s", AnsiText("標準ディスプレイ アダプタ").c_str());
    } else {
        Format(s.driver, kText, "vga.drv");
        Format(s.driverDescription, kText, "VGA");
    }
}

// Reads all values under product key\Installation. Values that are missing or not strings stay
// empty, and every later step treats empty as absent.
void ReadInstallation(State& s)
{
    char path[2 * kText], number[kText];
    Format(path, sizeof path, "%s\\Installation", s.productKey);
    struct Value {
        const char* name;
        char* buffer;
    };
    const Value values[] = {{"DisplayNode", s.displayNode},         {"HardwareID", s.hardwareId},
                            {"PropertyIni", s.propertyIni},         {"CurrentUser", s.currentUser},
                            {"SubAccelerators", s.subAccelerators}, {"VgaHardwarePath", s.vgaHardwarePath},
                            {"VgaHardwareID", s.vgaHardwareId},     {"DestDir", s.destDir},
                            {"QLInit", s.inits[0]},                 {"CursorInit", s.inits[1]},
                            {"PaletteInit", s.inits[2]},            {"QLTillInit", s.inits[3]},
                            {"FileCounter", number}};
    for (const Value& v : values)
        GetString(HKEY_LOCAL_MACHINE, path, v.name, v.buffer, kText);
    // A missing FileCounter gives atoi("") = 0, so no files are deleted; a negative count is
    // clamped to 0.
    s.fileCounter = std::atoi(number);
    if (s.fileCounter < 0)
        s.fileCounter = 0;
}

// "DestDir" names a folder of ours only when it is below a drive root and not one of Windows'.
bool OwnFolder(const State& s)
{
    return QlsSaneFolder(s.destDir) && !SameText(s.destDir, s.windowsDir) && !SameText(s.destDir, s.systemDir) &&
           !SameText(s.destDir, s.infDir);
}

// Adds a NUL=path line to wininit.ini, which Windows processes at the next start to delete the
// file. The [rename] header is written only when the file is new; for an existing file the line is
// appended after its last line.
void Schedule(const State& s, const char* path)
{
    const bool exists = GetFileAttributes(s.wininit) != INVALID_FILE_ATTRIBUTES;
    const HANDLE file = CreateFile(s.wininit, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, 0);
    if (file == INVALID_HANDLE_VALUE)
        return;
    SetFilePointer(file, 0, nullptr, FILE_END);
    std::string text = exists ? "" : "[rename]";
    // The leading CRLF starts the entry on its own line even if the file has no final line break.
    // A new file gets "[rename]\r\nNUL=path".
    text += std::string("\r\nNUL=") + path;
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
}

// A missing file is ignored; a file DeleteFile cannot remove now is scheduled for deletion at
// restart.
void DeleteOne(const State& s, const char* path)
{
    if (GetFileAttributes(path) == INVALID_FILE_ATTRIBUTES)
        return;
    if (!DeleteFile(path))
        Schedule(s, path);
}

// Matches only the exact system-folder path, such as systemDir followed by "ddraw.dll"; a copy
// elsewhere does not match.
bool IsDirectDrawFile(const State& s, const char* path)
{
    char full[2 * kText];
    for (const char* name : kDirectDrawFiles)
        if (Format(full, sizeof full, "%s%s", s.systemDir, name) && SameText(path, full))
            return true;
    return false;
}

// Deletes each file listed as File0 through File(n-1) under product key\FileList. This must run
// before DeleteProductKeys removes that list.
void DeleteFiles(const State& s)
{
    char list[2 * kText], name[32], path[kText];
    Format(list, sizeof list, "%s\\FileList", s.productKey);
    // DestDir is an allowed folder only when QlsSaneFolder accepts it; otherwise its slot is
    // empty.
    const char* allowed[] = {s.systemDir, s.infDir, s.windowsDir, s.cursorsDir, QlsSaneFolder(s.destDir) ? s.destDir : ""};
    // Missing entries are skipped rather than ending the loop, so gaps in the numbering do not
    // stop later files.
    for (int i = 0; i < s.fileCounter && i < kMostFiles; ++i) {
        Format(name, sizeof name, "File%d", i);
        if (!GetString(HKEY_LOCAL_MACHINE, list, name, path, sizeof path))
            continue;
        // A listed path is deleted only when it lies in one of the five allowed folders and is not
        // a DirectDraw file.
        if (IsDirectDrawFile(s, path) || !QlsDirectlyIn(path, allowed, 5))
            continue;
        DeleteOne(s, path);
    }
}

// Removes the *.GID files in DestDir, then tries to remove DestDir itself, which succeeds only
// once the folder is empty.
void DeleteHelpIndexes(const State& s)
{
    if (!s.destDir[0] || !OwnFolder(s))
        return;
    char pattern[2 * kText], path[2 * kText];
    Format(pattern, sizeof pattern, "%s*.GID", s.destDir);
    WIN32_FIND_DATA found{};
    const HANDLE find = FindFirstFile(pattern, &found);
    if (find != INVALID_HANDLE_VALUE) {
        do
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                Format(path, sizeof path, "%s%s", s.destDir, found.cFileName))
                DeleteOne(s, path);
        while (FindNextFile(find, &found));
        FindClose(find);
    }
    RemoveDirectory(s.destDir);
}

// An INF of the maker's display or 3D drivers.
bool DriverInf(const char* path)
{
    char value[kText];
    GetPrivateProfileString("Version", "Class", "", value, sizeof value, path);
    if (!SameText(value, "Display") && !SameText(value, "3D Accelerators"))
        return false;
    // GetPrivateProfileString returns 0 when Mfg is missing or empty, and only then is the TORVANE
    // string read instead.
    if (!GetPrivateProfileString("Strings", "Mfg", "", value, sizeof value, path))
        GetPrivateProfileString("Strings", "TORVANE", "", value, sizeof value, path);
    // substr keeps a shorter value whole, so a value such as "TORV" does not match.
    return AnsiEqualNoCase(std::string_view(value).substr(0, 7), "TORVANE");
}

// Searches OEM*.INF and QL*.INF in the INF folder and every INF in its Other subfolder, deleting
// only those DriverInf accepts. Unlike DeleteOne, a failed delete is not scheduled.
void DeleteDriverInfs(const State& s)
{
    struct Pattern {
        const char* folder;
        const char* files;
    };
    const Pattern patterns[] = {{"", "OEM*.INF"}, {"", "QL*.INF"}, {"Other\\", "*.INF"}};
    for (const Pattern& p : patterns) {
        char pattern[2 * kText], path[2 * kText];
        Format(pattern, sizeof pattern, "%s%s%s", s.infDir, p.folder, p.files);
        WIN32_FIND_DATA found{};
        const HANDLE find = FindFirstFile(pattern, &found);
        if (find == INVALID_HANDLE_VALUE)
            continue;
        do
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                Format(path, sizeof path, "%s%s%s", s.infDir, p.folder, found.cFileName) && DriverInf(path))
                DeleteFile(path);
        while (FindNextFile(find, &found));
        FindClose(find);
    }
}

// Removes the product key, the Add/Remove Programs entry named by the group, and TORVANE once no
// product is left under it.
void DeleteProductKeys(const State& s)
{
    char key[2 * kText];
    RemoveKey(HKEY_LOCAL_MACHINE, s.productKey);
    Format(key, sizeof key, "%s%s", kUninstall, s.group);
    RemoveKey(HKEY_LOCAL_MACHINE, key);
    if (!HasSubkeys(HKEY_LOCAL_MACHINE, kTorvane))
        RemoveKey(HKEY_LOCAL_MACHINE, kTorvane);
}

// Removes the device keys the installation recorded. The accelerator keys go only when
// SubAccelerators was exactly "3D Accelerators".
void DeleteBoardKeys(const State& s)
{
    char key[2 * kText];
    if (SameText(s.subAccelerators, kSubAccelerators)) {
        for (const char* k : kAcceleratorKeys)
            RemoveKey(HKEY_LOCAL_MACHINE, k);
        Format(key, sizeof key, "%s%s", kClass, kSubAccelerators);
        RemoveKey(HKEY_LOCAL_MACHINE, key);
    }
    // The display node must be a plain name before it is joined below Class\Display.
    if (s.displayNode[0] && QlsPlainName(s.displayNode) && Format(key, sizeof key, "%sDisplay\\%s", kClass, s.displayNode))
        RemoveKey(HKEY_LOCAL_MACHINE, key);
    if (!s.hardwareId[0])
        return;
    // A hardware ID starting with PCM is a PC Card board; its device key comes from QlsDeviceKey,
    // and its VGA device key is removed too.
    if (AnsiEqualNoCase(std::string_view(s.hardwareId).substr(0, 3), "PCM")) {
        if (QlsDeviceKey(s.hardwareId, key, sizeof key))
            RemoveKey(HKEY_LOCAL_MACHINE, key);
        // the PC Card board's VGA device: "Enum\<bus>" and a plain instance name
        const std::string_view path = s.vgaHardwarePath;
        // The bus name after "Enum\" must be nonempty (size above 5) and plain, as must the
        // instance. For example, "Enum\B" with instance "I" gives the key "Enum\B\I".
        if (path.size() > 5 && AnsiEqualNoCase(path.substr(0, 5), "Enum\\") &&
            QlsPlainName(std::string(path.substr(5)).c_str()) && QlsPlainName(s.vgaHardwareId) &&
            Format(key, sizeof key, "%s\\%s", s.vgaHardwarePath, s.vgaHardwareId))
            RemoveKey(HKEY_LOCAL_MACHINE, key);
        return;
    }
    // A hardware ID starting with PCI removes only the key QlsDeviceKey builds.
    if (AnsiEqualNoCase(std::string_view(s.hardwareId).substr(0, 3), "PCI")) {
        if (QlsDeviceKey(s.hardwareId, key, sizeof key))
            RemoveKey(HKEY_LOCAL_MACHINE, key);
        return;
    }
    // Any other plain ID is a root-enumerated device under Enum\Root.
    if (QlsPlainName(s.hardwareId) && Format(key, sizeof key, "Enum\\Root\\%s", s.hardwareId))
        RemoveKey(HKEY_LOCAL_MACHINE, key);
}

// Points system.ini back at the standard driver chosen in Prepare and at the standard virtual
// display device.
void RestoreStandardDriver(const State& s)
{
    char system[2 * kText];
    Format(system, sizeof system, "%ssystem.ini", s.windowsDir);
    WritePrivateProfileString("boot", "display.drv", s.driver, system);
    WritePrivateProfileString("boot.description", "display.drv", s.driverDescription, system);
    WritePrivateProfileString("386Enh", "display", "*vdd", system);
}

// Deletes a folder and all it contains, depth first, then the folder itself.
void DeleteFolderTree(const char* path)
{
    char pattern[2 * kText];
    Format(pattern, sizeof pattern, "%s\\*", path);
    WIN32_FIND_DATA found{};
    const HANDLE find = FindFirstFile(pattern, &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // Skipping "." and ".." keeps the recursion inside the folder.
            if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0)
                continue;
            char inner[2 * kText];
            // An entry whose full path would not fit is left alone, so RemoveDirectory at the end
            // fails and the folder stays.
            if (!Format(inner, sizeof inner, "%s\\%s", path, found.cFileName))
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                DeleteFolderTree(inner);
            else
                DeleteFile(inner);
        } while (FindNextFile(find, &found));
        FindClose(find);
    }
    RemoveDirectory(path);
}

// Runs once for the user profile base, when CurrentUser has profile form, and once for the Windows
// folder itself.
void DeleteShortcuts(const State& s)
{
    char bases[2][2 * kText] = {};
    int count = 0;
    if (QlsProfileForm(s.currentUser))
        Format(bases[count++], 2 * kText, "%s%s", s.windowsDir, s.currentUser);
    Format(bases[count++], 2 * kText, "%s", s.windowsDir);
    char path[4 * kText];
    for (int b = 0; b < count; ++b) {
        // Two desktop shortcut names are tried: the group name and the group name with a 1 added.
        Format(path, sizeof path, "%s%s%s.LNK", bases[b], s.desktopFolder, s.group);
        DeleteFile(path);
        Format(path, sizeof path, "%s%s%s1.LNK", bases[b], s.desktopFolder, s.group);
        DeleteFile(path);
        // The program group folder is removed as a whole tree only when its full path fits.
        if (Format(path, sizeof path, "%s%s%s", bases[b], s.programsFolder, s.group))
            DeleteFolderTree(path);
        Format(path, sizeof path, "%s%sTillard 95.LNK", bases[b], s.startupFolder);
        DeleteFile(path);
    }
}

// Removes the two RunServices entries; if the key cannot be opened, nothing happens.
void DeleteRunServices()
{
    HKEY key{};
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kRunServices, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValue(key, "QLBOOT");
    RegDeleteValue(key, "QLCARD");
    RegCloseKey(key);
}

// Removes the display property-sheet handler named by the group, its CLSID, and the fixed Quillon
// handler, then prunes parent keys left empty.
void DeleteHandlers(const State& s)
{
    char key[2 * kText], value[kText];
    Format(key, sizeof key, "%s\\%s", kHandlers, s.group);
    // The handler key's default value holds the CLSID; HKCR\CLSID\<value> is removed only when the
    // value has class-ID form.
    if (GetString(HKEY_LOCAL_MACHINE, key, "", value, sizeof value) && QlsClassIdForm(value)) {
        char clsid[2 * kText];
        Format(clsid, sizeof clsid, "CLSID\\%s", value);
        RemoveKey(HKEY_CLASSES_ROOT, clsid);
    }
    RemoveKey(HKEY_LOCAL_MACHINE, key);
    Format(key, sizeof key, "%s\\Quillon", kHandlers);
    RemoveKey(HKEY_LOCAL_MACHINE, key);
    // Ordered from deepest to highest; the first key that still has subkeys stops the walk, so no
    // key above it is touched.
    const char* cascade[] = {kHandlers, kShellex, kControlsDisplay};
    for (const char* k : cascade) {
        if (HasSubkeys(HKEY_LOCAL_MACHINE, k))
            break;
        RemoveKey(HKEY_LOCAL_MACHINE, k);
    }
}

// Removes each init program, DestDir plus the value, from the load= line of win.ini's [windows]
// section.
void CleanLoad(const State& s)
{
    if (!QlsSaneFolder(s.destDir))
        return;
    for (const char* init : s.inits) {
        if (!init[0])
            continue;
        char load[1024], word[2 * kText];
        Format(word, sizeof word, "%s%s", s.destDir, init);
        // The line is read again for each init so that removals made by earlier passes are kept.
        GetProfileString("windows", "load", "", load, sizeof load);
        std::string kept;
        // Tokens are split on spaces and compared case-insensitively. For example, "C:\QL\A.EXE
        // b.exe" with word "c:\ql\a.exe" becomes "b.exe"; runs of spaces collapse to one.
        for (char* w = std::strtok(load, " "); w; w = std::strtok(nullptr, " "))
            if (!SameText(w, word))
                kept += (kept.empty() ? "" : " ") + std::string(w);
        WriteProfileString("windows", "load", kept.c_str());
    }
}

// Deletes the Quillon and DUV3 sections from the property file in the Windows folder; a null key
// name removes a whole section.
void CleanPropertyFile(const State& s)
{
    // Only a bare file name is accepted, so the path cannot leave the Windows folder.
    if (!QlsIsPlainFileName(s.propertyIni))
        return;
    char path[2 * kText];
    Format(path, sizeof path, "%s%s", s.windowsDir, s.propertyIni);
    WritePrivateProfileString("Quillon", nullptr, nullptr, path);
    WritePrivateProfileString("DUV3", nullptr, nullptr, path);
}

int QlRemoveWinMain(HINSTANCE, HINSTANCE, char* commandLine, int) { return QlRemoveMain(commandLine); }

constexpr const char* kLinks[] = {"QLBRG32.DLL"};
// Gives the module layer the program's file name, its WinMain adapter and its one linked DLL; the
// other slots are empty.
const ModuleImage kImage = {"QLREMOVE.EXE", nullptr, nullptr, {}, {}, &QlRemoveWinMain, kLinks};

} // namespace

const ModuleImage& QlRemoveImage() { return kImage; }

// Checks the group, asks for confirmation, then runs the removal steps in order and returns one of
// the QLREMOVE_ codes.
int QlRemoveMain(const char* commandLine)
{
    State s{};
    Prepare(s);
    const char* name = commandLine ? commandLine : "";
    // "/Xname" makes the run silent with group "name". A bare "/X" has nothing after it, so it
    // stays as the group text itself.
    if (name[0] == '/' && (name[1] == 'X' || name[1] == 'x') && name[2]) {
        s.silent = true;
        name += 3;
    }
    Format(s.group, sizeof s.group, "%s", name);
    if (!s.group[0]) {
        Message(s, s.english ? kEnglish.noName : AnsiText(kJapaneseTexts.noName).c_str());
        return QLREMOVE_NO_NAME;
    }
    Format(s.productKey, sizeof s.productKey, "%s\\%s", kTorvane, s.group);
    HKEY product{};
    const bool plain = QlsPlainName(s.group);
    // The group must be a plain name and its product key must exist. The English message shows the
    // key path; the Japanese one has no %s.
    if (!plain || RegOpenKeyEx(HKEY_LOCAL_MACHINE, s.productKey, 0, KEY_READ, &product) != ERROR_SUCCESS) {
        char text[4 * kText];
        if (s.english)
            Format(text, sizeof text, kEnglish.noKey, s.productKey);
        else
            Format(text, sizeof text, "%s", AnsiText(kJapaneseTexts.noKey).c_str());
        Message(s, text);
        return QLREMOVE_NO_KEY;
    }
    RegCloseKey(product);
    ReadInstallation(s);
    if (!Confirmed(s))
        return QLREMOVE_CANCELLED;

    // Tool windows are closed before any of their files are deleted.
    for (const char* c : kToolClasses)
        if (const HWND tool = FindWindow(c, nullptr))
            SendMessage(tool, WM_DESTROY, 0, 0);
    // Every step that reads the product key, such as DeleteFiles through FileList, runs before
    // DeleteProductKeys removes it.
    DeleteFiles(s);
    DeleteHelpIndexes(s);
    DeleteDriverInfs(s);
    // The wait cursor covers the registry and profile steps; the previous cursor is put back
    // before the restart offer.
    const HCURSOR previous = SetCursor(LoadCursor(0, IDC_WAIT));
    DeleteProductKeys(s);
    DeleteBoardKeys(s);
    RestoreStandardDriver(s);
    DeleteShortcuts(s);
    DeleteRunServices();
    DeleteHandlers(s);
    CleanLoad(s);
    CleanPropertyFile(s);
    SetCursor(previous);
    OfferRestart(s);
    return QLREMOVE_DONE;
}
