// Language and machine, the user profile, ADVAPI32, "Setup.inf", the driver INF's hardware id
// and parameters, and the folders.
#include <cstdio>
#include <cstring>

#include "control/formats.h"
#include "platform/win32/module.h"
#include "platform/win32/profile.h"
#include "platform/win32/setup_toolkit.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/winroot.h"
#include "setup/setup_flow.h"

using namespace win32;

namespace {

// Gathers what setup needs before it installs: the language and machine kind from the system
// language and BIOS words, the first user profile under HKEY_USERS, the ADVAPI32 registry
// routines, the toolkit's Setup.inf from the STF_SRCDIR source folder, and, from the driver INF's
// [Strings], the board's hardware id, names and file settings. Results go into the shared state g.
// DriverInfString needs g.srcDir and g.driverInf, so OpenSetupInf and DetermineDriverInf must run
// before ReadHardwareId. ReadParameters reads the key named by g.hardwareId, and ReadFolders
// builds the destination from g.displayNode, so each of these follows the one before it.
constexpr LANGID kJapanese = 0x11;
constexpr WORD kAtKeyboardStart = 0x1E, kAtKeyboardEnd = 0x3E;
constexpr uint32_t kBiosData = 0x400;
constexpr uint32_t kPc98Word = 0xFD802;
constexpr WORD kPc98Mark = 0x2A27;

constexpr const char* kOurBoard = "*QLJXT";

template <typename T> bool Load(HMODULE module, const char* name, T* routine)
{
    *routine = reinterpret_cast<T>(GetProcAddress(module, name));
    return *routine != nullptr;
}

void Copy(char* to, size_t size, const char* from) { SetupFormat(to, size, "%s", from); }

} // namespace

// Copies up to count comma-separated fields and returns how many it filled. Text past the count-th
// field is dropped, and fields past the returned count are left untouched. For example,
// "QL,Quillon,Torvane Quillon" with count 3 gives three fields, "QL" gives one, and an empty text
// gives one empty field.
int SplitCommas(const char* text, char fields[][SETUP_TEXT], int count)
{
    int n = 0;
    const char* start = text;
    while (n < count) {
        const char* comma = std::strchr(start, ',');
        const size_t length = comma ? size_t(comma - start) : std::strlen(start);
        SetupFormat(fields[n], SETUP_TEXT, "%.*s", int(length), start);
        ++n;
        if (!comma)
            break;
        start = comma + 1;
    }
    return n;
}

// A key of [Strings] replaces the buffer only when it is present.
static void KeepUnlessPresent(const char* key, char* buffer)
{
    char value[SETUP_TEXT];
    // A missing key and a key with an empty value both return 0, so in either case the buffer
    // keeps its earlier content.
    if (DriverInfString(key, "", value) > 0)
        Copy(buffer, SETUP_TEXT, value);
}

void DetectLanguageAndMachine()
{
    // The low ten bits of a LANGID are the primary language; every primary language other than
    // Japanese counts as English.
    g.english = (GetSystemDefaultLangID() & 0x3FF) != kJapanese;
    const WORD start = ReadPhysicalWord(kBiosData + 0x80), end = ReadPhysicalWord(kBiosData + 0x82);
    // A PC/AT is taken only when both words at BIOS data offsets 0x80 and 0x82 hold exactly the
    // keyboard-buffer bounds; any other pair means PC-98.
    g.pc98 = !(start == kAtKeyboardStart && end == kAtKeyboardEnd);
    g.pc98Extra = g.pc98 && ReadPhysicalWord(kPc98Word) == kPc98Mark;
    Copy(g.grabber, sizeof g.grabber, g.pc98 ? "grab98.3gr" : "vgafull.3gr");
    // The shell folder names follow the language detected just above, not the root's own facts.
    const ShellFolderNames folders = ShellFolders(g.english ? Language::English : Language::Japanese);
    Copy(g.desktopFolder, sizeof g.desktopFolder, folders.desktop.c_str());
    Copy(g.programsFolder, sizeof g.programsFolder, folders.programs.c_str());
    Copy(g.startupFolder, sizeof g.startupFolder, folders.startup.c_str());
}

void ReadUserProfile()
{
    // Cleared first so that a failed open or an empty HKEY_USERS leaves no profile.
    g.userProfile[0] = '\0';
    HKEY users{};
    if (RegOpenKeyEx(HKEY_USERS, nullptr, 0, KEY_READ, &users) != ERROR_SUCCESS)
        return;
    char name[SETUP_TEXT];
    // The first subkey other than .Default wins. The result is relative to the Windows folder: a
    // subkey USER gives "Profiles\USER\".
    for (DWORD i = 0;; ++i) {
        // Reset on each pass, because RegEnumKeyEx overwrites it with the length of the name it
        // returned.
        DWORD size = sizeof name;
        if (RegEnumKeyEx(users, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        if (!SameText(name, ".Default")) {
            SetupFormat(g.userProfile, sizeof g.userProfile, "Profiles\\%s\\", name);
            break;
        }
    }
    RegCloseKey(users);
}

bool LoadRegistryFunctions()
{
    const HMODULE advapi = LoadLibrary("ADVAPI32.DLL");
    if (!advapi)
        return false;
    SetupRegistry& r = g.reg;
    // All six routines must be found. The && chain stops at the first one that is missing, which
    // leaves the later ones unloaded.
    const bool basic = Load(advapi, "RegOpenKeyExA", &r.openKey) && Load(advapi, "RegCreateKeyExA", &r.createKey) &&
                       Load(advapi, "RegQueryValueExA", &r.queryValue) &&
                       Load(advapi, "RegSetValueExA", &r.setValue) && Load(advapi, "RegEnumKeyExA", &r.enumKey) &&
                       Load(advapi, "RegCloseKey", &r.closeKey);
    // The delete routines are optional: their results are ignored, and a routine that is missing
    // stays null.
    Load(advapi, "RegDeleteKeyA", &r.deleteKey);
    Load(advapi, "RegDeleteValueA", &r.deleteValue);
    return basic;
}

void OpenSetupInf()
{
    char buffer[SETUP_TEXT];
    if (!GetSymbolValue("STF_SRCDIR", buffer, sizeof buffer))
        SetupFatal();
    // File names are appended straight onto this folder (as in "%sSetup.inf"), so the symbol's
    // value must end with a separator.
    Copy(g.srcDir, sizeof g.srcDir, buffer);
    char inf[MAX_PATH];
    SetupFormat(inf, sizeof inf, "%sSetup.inf", g.srcDir);
    if (!ReadInfFile(inf))
        SetupFatal();
}

// Returns the number of items the section put into the list, or 0. A failed or empty read is
// retried once from a copy in the temporary folder, and a set g.tempInf stops any further retry.
// When GetTempPath or CopyFile fails, g.tempInf stays empty, so a later call tries again.
int SetupSectionList(const char* list, const char* section)
{
    if (MakeListFromSection(list, section) && GetListLength(list) > 0)
        return GetListLength(list);
    if (g.tempInf[0])
        return 0;
    // Read once more from a copy in the temporary folder, as the toolkit sometimes cannot read
    // the file where it lies.
    char temp[MAX_PATH], source[MAX_PATH], copy[MAX_PATH];
    if (!GetTempPath(sizeof temp, temp))
        return 0;
    SetupFormat(source, sizeof source, "%sSetup.inf", g.srcDir);
    SetupFormat(copy, sizeof copy, "%sSetup.inf", temp);
    if (!CopyFile(source, copy, 0))
        return 0;
    // CopyFile carries over a read-only attribute from the disk; setting only ARCHIVE clears it on
    // the copy.
    SetFileAttributes(copy, FILE_ATTRIBUTE_ARCHIVE);
    Copy(g.tempInf, sizeof g.tempInf, copy);
    if (!ReadInfFile(copy) || !MakeListFromSection(list, section))
        return 0;
    return GetListLength(list);
}

void DetermineDriverInf()
{
    char first[SETUP_TEXT] = "";
    // An empty or missing section leaves first empty, and the first[0] test then picks QL.INF
    // instead of testing the bare source folder. A list that has items but whose first item cannot
    // be read is fatal.
    if (SetupSectionList("INFFiles", "INF Files") > 0 && !GetListItem("INFFiles", 1, first, sizeof first))
        SetupFatal();
    char path[MAX_PATH];
    SetupFormat(path, sizeof path, "%s%s", g.srcDir, first);
    Copy(g.driverInf, sizeof g.driverInf, first[0] && FileExists(path) ? first : "QL.INF");
}

// Reads a key of [Strings] in the driver INF on the source disk and returns the number of
// characters copied. The buffer must hold SETUP_TEXT bytes.
int DriverInfString(const char* key, const char* defaultValue, char* buffer)
{
    char path[MAX_PATH];
    SetupFormat(path, sizeof path, "%s%s", g.srcDir, g.driverInf);
    return int(GetPrivateProfileString("Strings", key, defaultValue, buffer, SETUP_TEXT, path));
}

// Only the board "*QLJXT" is recognised: it sets the card type and takes VenderID, defaulting to
// the PCI id, as g.hardwareId. Any other HardwareID leaves g.hardwareId empty and returns false.
bool ReadHardwareId()
{
    char board[SETUP_TEXT];
    DriverInfString("HardwareID", "", board);
    g.hardwareId[0] = '\0';
    if (SameText(board, kOurBoard)) {
        g.cardType = kOurCardType;
        DriverInfString("VenderID", "PCI\\VEN_5333&DEV_5631", g.hardwareId);
    }
    return g.hardwareId[0] != '\0';
}

void ReadParameters()
{
    char own[SETUP_TEXT];
    // The key named by the hardware id holds node, group and display name. For example,
    // PCI\VEN_5333&DEV_5631 holding "QL,Quillon,Torvane Quillon" gives node QL, group Quillon and
    // display name Torvane Quillon. Fields the value lacks stay empty from the zero start.
    if (DriverInfString(g.hardwareId, "", own) > 0) {
        char fields[3][SETUP_TEXT] = {};
        SplitCommas(own, fields, 3);
        Copy(g.displayNode, sizeof g.displayNode, fields[0]);
        Copy(g.groupName, sizeof g.groupName, fields[1]);
        Copy(g.displayName, sizeof g.displayName, fields[2]);
    } else {
        // Without that key, each name has its own key and default, and the display name repeats
        // the group.
        DriverInfString("DisplayNode", "QL", g.displayNode);
        DriverInfString("GroupName", "Quillon", g.groupName);
        Copy(g.displayName, sizeof g.displayName, g.groupName);
    }
    DriverInfString("Mfg", "Torvane", g.mfg);
    KeepUnlessPresent("ShortcutIcon", g.shortcutIcon);
    KeepUnlessPresent("QLInit", g.qlInit);
    KeepUnlessPresent("Uninstall", g.uninstall);
    DriverInfString("PropertyIni", "torvane.ini", g.propertyIni);
    // The file lies in the Windows folder, named by a plain file name only.
    if (!QlsIsPlainFileName(g.propertyIni))
        Copy(g.propertyIni, sizeof g.propertyIni, "torvane.ini");
    // Twice SETUP_TEXT leaves room for a full-length group name plus the fixed words, giving for
    // example "Torvane Quillon Setup".
    char title[2 * SETUP_TEXT];
    SetupFormat(title, sizeof title, "Torvane %s Setup", g.groupName);
    if (!SetFrameTitle(title))
        SetupFatal();
}

void ReadFolders()
{
    char windows[MAX_PATH], system[MAX_PATH];
    GetWindowsDirectory(windows, sizeof windows);
    GetSystemDirectory(system, sizeof system);
    SetupFormat(g.windowsDir, sizeof g.windowsDir, "%s\\", windows);
    SetupFormat(g.systemDir, sizeof g.systemDir, "%s\\", system);
    SetupFormat(g.infDir, sizeof g.infDir, "%sInf\\", g.windowsDir);
    SetupFormat(g.cursorsDir, sizeof g.cursorsDir, "%sCursors\\", g.windowsDir);
    // Every folder ends with a backslash so that file names can be appended. The destination is a
    // folder named by the display node at the root of the Windows folder's drive: "C:\WINDOWS\"
    // with node QL gives "C:\QL\".
    SetupFormat(g.destDir, sizeof g.destDir, "%c:\\%s\\", g.windowsDir[0], g.displayNode);
}
