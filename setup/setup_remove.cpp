// An earlier installation: found, its tools closed, and removed; then the old driver INFs and
// the old INI entries. Everything an old installation's values name is checked before it is
// deleted, since those values come from a registry anyone could have written.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "control/formats.h"
#include "control/install_checks.h"
#include "control/settings.h"
#include "platform/win32/ansi.h"
#include "platform/win32/profile.h"
#include "platform/win32/setup_toolkit.h"
#include "platform/win32/window.h"
#include "platform/win32/winroot.h"
#include "setup/setup_flow.h"

using namespace win32;

namespace {

// Window classes of the product's running tools; CloseProductTools sends WM_DESTROY to the first
// window it finds of each class.
constexpr const char* kToolClasses[] = {"QLT:PRIKLET", "QLT:QLTILLARDxx", "QLT:QLDESKTP.MAIN", "QLT:QLDESKTP.BTN",
                                        "QLT:DPMS"};
// Never deleted even when an old file list names them, but only under the system folder:
// IsDirectDrawFile compares against g.systemDir joined to each name.
constexpr const char* kDirectDrawFiles[] = {"ddraw.dll", "ddraw16.dll", "ddhelp.exe"};
constexpr const char* kOldStartupLinks[] = {"Tillard.LNK", "Tillard 95.LNK", "Quill Init.LNK"};
// Registry value names read into inits in this order. Each value, joined to the old destination
// folder, is a word taken out of the load line.
constexpr const char* kOldInitValues[] = {"QLInit", "CursorInit", "PaletteInit"};
constexpr const char* kHandlers =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display\\shellex\\PropertySheetHandlers";
constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* kClassKey = "System\\CurrentControlSet\\Services\\Class\\";
// Removals stop after this many installations, in case one cannot be deleted.
constexpr int kMostInstallations = 64;
// Caps the file loop, since FileCounter comes from the registry and could be any number.
constexpr int kMostFiles = 4096;

// What an old installation left in P\Installation.
struct OldInstallation {
    char key[SETUP_TEXT]; // "SOFTWARE\TORVANE\<name>"
    char installation[SETUP_TEXT];
    // atoi of the FileCounter text: 0 when the value is missing or not a number, so then no listed
    // file is visited.
    int fileCounter;
    char destDir[SETUP_TEXT];
    char hardwareId[SETUP_TEXT];
    char displayNode[SETUP_TEXT];
    char propertyIni[SETUP_TEXT];
    char currentUser[SETUP_TEXT];
    // The values of kOldInitValues, each empty where its value is missing.
    char inits[3][SETUP_TEXT];
};

void Installation(const OldInstallation& old, const char* name, char* buffer)
{
    // A missing value leaves an empty string, so each field is a terminated, possibly empty, C
    // string.
    if (!RegGetString(HKEY_LOCAL_MACHINE, old.installation, name, buffer, SETUP_TEXT))
        buffer[0] = '\0';
}

// An old file may go only when it lies directly in one of the folders the product installs to.
bool MayDeleteOldFile(const OldInstallation& old, const char* path)
{
    // destDir joins the allowed folders only when QlsSaneFolder accepts it; otherwise its slot
    // holds an empty string. The removal test expects C:\OLDQL\..\IMPORTANT.TXT and
    // C:\WINDOWS\SYSTEM\SUB\KEEP.DLL to stay.
    const char* allowed[] = {g.systemDir, g.infDir, g.windowsDir, g.cursorsDir,
                             QlsSaneFolder(old.destDir) ? old.destDir : ""};
    return QlsDirectlyIn(path, allowed, 5);
}

bool IsDirectDrawFile(const char* path)
{
    for (const char* name : kDirectDrawFiles) {
        char full[MAX_PATH];
        // Case-insensitive comparison against the full system-folder path, so a ddraw.dll in any
        // other folder is not protected by this check.
        SetupFormat(full, sizeof full, "%s%s", g.systemDir, name);
        if (SameText(path, full))
            return true;
    }
    return false;
}

void DeleteOldShortcuts(const OldInstallation& old, const char* name)
{
    char bases[2][MAX_PATH] = {};
    int count = 0;
    if (QlsProfileForm(old.currentUser))
        SetupFormat(bases[count++], MAX_PATH, "%s%s", g.windowsDir, old.currentUser);
    SetupFormat(bases[count++], MAX_PATH, "%s", g.windowsDir);
    // Twice MAX_PATH, since base, shell folder and name are joined.
    char path[2 * MAX_PATH];
    for (int b = 0; b < count; ++b) {
        SetupFormat(path, sizeof path, "%s%s%s.LNK", bases[b], g.desktopFolder, name);
        // From each base, the desktop link named after the installation, its program group folder
        // with all it holds, and the fixed startup links are removed.
        DeleteFile(path);
        SetupFormat(path, sizeof path, "%s%s%s", bases[b], g.programsFolder, name);
        DeleteFolderTree(path);
        for (const char* link : kOldStartupLinks) {
            SetupFormat(path, sizeof path, "%s%s%s", bases[b], g.startupFolder, link);
            DeleteFile(path);
        }
    }
}

void RemoveInstallation(const char* name)
{
    OldInstallation old{};
    // key is SETUP_TORVANE_KEY\<name>, and installation is its Installation subkey; every value is
    // read before any key is removed.
    SetupFormat(old.key, sizeof old.key, "%s\\%s", SETUP_TORVANE_KEY, name);
    SetupFormat(old.installation, sizeof old.installation, "%s\\Installation", old.key);
    char number[SETUP_TEXT];
    Installation(old, "FileCounter", number);
    old.fileCounter = std::atoi(number);
    Installation(old, "DestDir", old.destDir);
    Installation(old, "HardwareID", old.hardwareId);
    Installation(old, "DisplayNode", old.displayNode);
    Installation(old, "PropertyIni", old.propertyIni);
    Installation(old, "CurrentUser", old.currentUser);
    for (int i = 0; i < 3; ++i)
        Installation(old, kOldInitValues[i], old.inits[i]);

    char fileList[SETUP_TEXT], value[SETUP_TEXT], path[SETUP_TEXT];
    SetupFormat(fileList, sizeof fileList, "%s\\FileList", old.key);
    for (int i = 0; i < old.fileCounter && i < kMostFiles; ++i) {
        SetupFormat(value, sizeof value, "File%d", i);
        // A missing FileN entry is skipped rather than ending the loop, and a listed path must
        // pass both checks below before it is deleted.
        if (!RegGetString(HKEY_LOCAL_MACHINE, fileList, value, path, sizeof path))
            continue;
        if (IsDirectDrawFile(path) || !MayDeleteOldFile(old, path))
            continue;
        if (FileExists(path))
            DeleteFile(path);
    }
    // Win32 RemoveDirectory removes only an empty folder, so files the list did not name keep the
    // destination folder in place.
    if (QlsSaneFolder(old.destDir))
        RemoveDirectory(old.destDir);

    DeleteOldShortcuts(old, name);

    char key[2 * SETUP_TEXT];
    // The device key goes only when the hardware ID is set, is not the board being installed now,
    // and QlsDeviceKey turns it into a key; in the tests a bare "PCI" gives none. The display
    // class node is removed only inside this branch.
    if (old.hardwareId[0] && !SameText(old.hardwareId, g.hardwareId) && QlsDeviceKey(old.hardwareId, key, sizeof key)) {
        RegRemoveKey(HKEY_LOCAL_MACHINE, key);
        // The removal test expects an empty node name to remove nothing.
        if (QlsPlainName(old.displayNode)) {
            SetupFormat(key, sizeof key, "%sDisplay\\%s", kClassKey, old.displayNode);
            RegRemoveKey(HKEY_LOCAL_MACHINE, key);
        }
    }

    if (QlsSaneFolder(old.destDir))
        for (const char* init : old.inits)
            if (init[0]) {
                char word[2 * SETUP_TEXT];
                SetupFormat(word, sizeof word, "%s%s", old.destDir, init);
                const char* words[] = {word};
                RemoveLoadWords(words, 1);
            }

    if (QlsIsPlainFileName(old.propertyIni)) {
        SetupFormat(path, sizeof path, "%s%s", g.windowsDir, old.propertyIni);
        // A null key name deletes the whole section; other sections of the file stay, as the
        // test's [Keep] section does.
        WritePrivateProfileString("Quillon", nullptr, nullptr, path);
        WritePrivateProfileString("DUV3", nullptr, nullptr, path);
    }

    // The product key goes after everything its values name. RemovePreviousInstallations treats
    // finding the same name again as a removal that failed.
    RegRemoveKey(HKEY_LOCAL_MACHINE, old.key);
    SetupFormat(key, sizeof key, "%s%s", kUninstallKey, name);
    RegRemoveKey(HKEY_LOCAL_MACHINE, key);
    SetupFormat(key, sizeof key, "%s\\%s", kHandlers, name);
    // The handler's default value is a class ID; its CLSID key is removed only when QlsClassIdForm
    // accepts the value.
    if (RegGetString(HKEY_LOCAL_MACHINE, key, "", value, sizeof value) && QlsClassIdForm(value)) {
        char clsid[SETUP_TEXT];
        SetupFormat(clsid, sizeof clsid, "CLSID\\%s", value);
        RegRemoveKey(HKEY_CLASSES_ROOT, clsid);
    }
    RegRemoveKey(HKEY_LOCAL_MACHINE, key);
    // The parent key goes once its last installation has gone.
    if (!RegHasSubkeys(HKEY_LOCAL_MACHINE, SETUP_TORVANE_KEY))
        RegRemoveKey(HKEY_LOCAL_MACHINE, SETUP_TORVANE_KEY);
}

// An INF of the maker's display or 3D drivers.
bool OldDriverInf(const char* path)
{
    char value[SETUP_TEXT];
    GetPrivateProfileString("Version", "Class", "", value, sizeof value, path);
    // Only display and 3D-accelerator INFs qualify, so a Net INF that names the maker stays.
    if (!SameText(value, "Display") && !SameText(value, "3D Accelerators"))
        return false;
    // Mfg is read first; when it is missing or empty, the TORVANE string is used instead.
    if (!GetPrivateProfileString("Strings", "Mfg", "", value, sizeof value, path))
        GetPrivateProfileString("Strings", "TORVANE", "", value, sizeof value, path);
    // The first seven characters must equal TORVANE without regard to case, so "Torvane Inc"
    // qualifies and "Other Maker" does not.
    return AnsiEqualNoCase(std::string_view(value).substr(0, 7), "TORVANE");
}

} // namespace

void FindPreviousInstallation()
{
    char name[SETUP_TEXT];
    g.previous = QlsFindProductKey(name, sizeof name);
    // Cleared first, so no stale folder is left when no installation or no DestDir is found.
    g.previousDestDir[0] = '\0';
    if (!g.previous)
        return;
    char installation[2 * SETUP_TEXT];
    SetupFormat(installation, sizeof installation, "%s\\%s\\Installation", SETUP_TORVANE_KEY, name);
    char dest[SETUP_TEXT];
    if (RegGetString(HKEY_LOCAL_MACHINE, installation, "DestDir", dest, sizeof dest))
        SetupFormat(g.previousDestDir, sizeof g.previousDestDir, "%s", dest);
}

void CloseProductTools()
{
    for (const char* c : kToolClasses)
        if (const HWND tool = FindWindow(c, nullptr))
            SendMessage(tool, WM_DESTROY, 0, 0);
}

void RemovePreviousInstallations()
{
    char name[SETUP_TEXT], last[SETUP_TEXT] = "";
    for (int n = 0; n < kMostInstallations && QlsFindProductKey(name, sizeof name); ++n) {
        // A removal that left its key makes the search return the same name again; stopping here
        // and at kMostInstallations keeps the loop finite.
        if (SameText(name, last))
            break; // it could not be deleted
        RemoveInstallation(name);
        SetupFormat(last, sizeof last, "%s", name);
    }
}

void RemoveOldDriverInfs()
{
    struct Pattern {
        const char* folder;
        const char* files;
    };
    // OEM*.INF and QL*.INF in the INF folder, and every INF in its Other subfolder. Each match is
    // opened, and only the maker's display or 3D INFs are deleted.
    const Pattern patterns[] = {{"", "OEM*.INF"}, {"", "QL*.INF"}, {"Other\\", "*.INF"}};
    for (const Pattern& p : patterns) {
        char pattern[MAX_PATH], path[2 * MAX_PATH];
        SetupFormat(pattern, sizeof pattern, "%s%s%s", g.infDir, p.folder, p.files);
        WIN32_FIND_DATA found{};
        const HANDLE find = FindFirstFile(pattern, &found);
        // A pattern with no match is not an error; the next pattern is tried.
        if (find == INVALID_HANDLE_VALUE)
            continue;
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            SetupFormat(path, sizeof path, "%s%s%s", g.infDir, p.folder, found.cFileName);
            if (OldDriverInf(path))
                DeleteFile(path);
        } while (FindNextFile(find, &found));
        FindClose(find);
    }
}

void CleanIniFiles()
{
    // Drops the whole [Quillon] section of SYSTEM.INI, only the qlapps entry of CONTROL.INI's
    // [MMCPL], and the two tool names from the load line. The load-line test expects "qlboot.exe
    // other.exe QLTILL.EXE" to keep only other.exe before the new entry is added.
    WritePrivateProfileString("Quillon", nullptr, nullptr, "SYSTEM.INI");
    WritePrivateProfileString("MMCPL", "qlapps", nullptr, "CONTROL.INI");
    const char* words[] = {"qlboot.exe", "qltill.exe"};
    RemoveLoadWords(words, 2);
}
