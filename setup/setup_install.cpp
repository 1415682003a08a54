// The install actions of step 14 and the product's initialisation file of step 18. The actions
// run in the order of the table; each later action (registry, INI files, program group,
// registration) takes its place in it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "control/formats.h"
#include "platform/win32/ansi.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/process.h"
#include "platform/win32/profile.h"
#include "platform/win32/setup_toolkit.h"
#include "platform/win32/shelllink.h"
#include "setup/setup_disk.h"
#include "setup/setup_flow.h"

using namespace win32;

namespace {

// DISK_ONLY gives no folder, so CopyFiles skips such sections. None of the kFileList entries use
// it.
const char* TargetOf(DiskFolder folder)
{
    switch (folder) {
    case DISK_SYSTEM: return g.systemDir;
    case DISK_INF: return g.infDir;
    case DISK_DESTINATION: return g.destDir;
    case DISK_WINDOWS: return g.windowsDir;
    case DISK_CURSORS: return g.cursorsDir;
    case DISK_ONLY: break;
    }
    return nullptr;
}

// The copy list, section by section in the disk's order, copied in one pass.
void CopyFiles()
{
    const HCURSOR previous = ShowWaitCursor();
    // The list is cleared first so nothing queued earlier is copied, and it is cleared again after
    // copying.
    ClearCopyList();
    for (int s = 0; s < DiskSectionCount; ++s) {
        const char* target = TargetOf(DiskSections[s].folder);
        // Sections with no target folder or an empty CopySection list are skipped. A section whose
        // files cannot be queued takes the fatal path.
        if (!target || SetupSectionList("CopySection", DiskSections[s].name) == 0)
            continue;
        if (!AddSectionFilesToCopyList(DiskSections[s].name, g.srcDir, target))
            SetupFatal();
    }
    RestoreCursor(previous);
    // The restart folder is set to the Windows folder before the one copy pass; either failing is
    // fatal.
    if (!SetRestartDir(g.windowsDir) || !CopyFilesInCopyList())
        SetupFatal();
    ClearCopyList();
}

// The trailing backslash lets a driver value such as "Display\0001" be joined on directly.
constexpr const char* kClassKey = "System\\CurrentControlSet\\Services\\Class\\";
constexpr const char* kHandlersKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display\\shellex\\PropertySheetHandlers\\";
constexpr const char* kAccelerators = "3D Accelerators";
// Four zero bytes, written as every device instance's ConfigFlags.
constexpr BYTE kNoConfigFlags[4] = {};

// Case is ignored: "PCI\VEN_X" starts with "pci". Text shorter than the prefix never matches.
bool StartsWithNoCase(const char* text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return std::strlen(text) >= n && AnsiEqualNoCase(std::string_view(text, n), prefix);
}

// Writes one value; a key that cannot be created skips the write.
void PutValue(HKEY root, const char* path, const char* name, DWORD type, const BYTE* data, DWORD size)
{
    // createKey opens an existing key or makes it. A failed setValue is not reported.
    HKEY key{};
    if (g.reg.createKey(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    g.reg.setValue(key, name, 0, type, data, size);
    g.reg.closeKey(key);
}

void PutString(HKEY root, const char* path, const char* name, const char* value)
{
    // The size counts the terminating null along with the characters.
    PutValue(root, path, name, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(std::strlen(value) + 1));
}

// The subkey names of a key, read before anything below it is deleted.
std::vector<std::string> Subkeys(HKEY root, const char* path)
{
    // The names are gathered and the key closed before returning, so callers can delete subkeys
    // while walking the vector without shifting enumeration indexes. A name too long for the
    // buffer ends the list there.
    std::vector<std::string> names;
    HKEY key{};
    if (g.reg.openKey(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    char name[SETUP_TEXT];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (g.reg.enumKey(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name);
    }
    g.reg.closeKey(key);
    return names;
}

void RemoveClassKey(const char* driver)
{
    char path[2 * SETUP_TEXT];
    // A path cut short by SetupFormat is never deleted; an empty driver value is skipped.
    if (driver[0] && SetupFormat(path, sizeof path, "%s%s", kClassKey, driver))
        RegRemoveKey(HKEY_LOCAL_MACHINE, path);
}

// Root-enumerated display devices give way to the board.
void RemoveRootDisplays()
{
    // Each instance of a root device whose Class is "Display" (case ignored) has its driver's
    // class key removed. The whole device key goes when any of its instances was a display.
    for (const std::string& device : Subkeys(HKEY_LOCAL_MACHINE, "Enum\\Root")) {
        char devicePath[2 * SETUP_TEXT];
        SetupFormat(devicePath, sizeof devicePath, "Enum\\Root\\%s", device.c_str());
        bool display = false;
        for (const std::string& instance : Subkeys(HKEY_LOCAL_MACHINE, devicePath)) {
            char path[3 * SETUP_TEXT], value[SETUP_TEXT];
            SetupFormat(path, sizeof path, "%s\\%s", devicePath, instance.c_str());
            if (!RegGetString(HKEY_LOCAL_MACHINE, path, "Class", value, sizeof value) || !SameText(value, "Display"))
                continue;
            display = true;
            if (RegGetString(HKEY_LOCAL_MACHINE, path, "Driver", value, sizeof value))
                RemoveClassKey(value);
        }
        if (display)
            RegRemoveKey(HKEY_LOCAL_MACHINE, devicePath);
    }
}

// The Enum key of a device that Windows' configuration manager found, "Enum\" + its hardware
// key up to the first backslash after the fourth character; empty when none was found.
void FoundDeviceKey(const char* id, char* key, size_t size)
{
    // For example, a HardWareKey of "PCI\VEN_X&DEV_Y\ABC" skips the backslash at index 3 and cuts
    // at the next one, giving "Enum\PCI\VEN_X&DEV_Y". A value of four characters or fewer is used
    // whole. The first matching entry wins.
    key[0] = '\0';
    for (const std::string& entry : Subkeys(HKEY_DYN_DATA, "Config Manager\\Enum")) {
        char path[2 * SETUP_TEXT], value[SETUP_TEXT];
        SetupFormat(path, sizeof path, "Config Manager\\Enum\\%s", entry.c_str());
        if (!RegGetString(HKEY_DYN_DATA, path, "HardWareKey", value, sizeof value) || !StartsWithNoCase(value, id))
            continue;
        const char* cut = std::strlen(value) > 4 ? std::strchr(value + 4, '\\') : nullptr;
        SetupFormat(key, size, "Enum\\%.*s", int(cut ? cut - value : int(std::strlen(value))), value);
        return;
    }
}

[[noreturn]] void DeviceError(const char* english, const char* japanese)
{
    // The Japanese message falls back to the English one when conversion fails. After the message
    // box, the fatal path also shows its own dialog and ends the process.
    const std::string text = g.english ? english : Utf8ToAnsi(japanese).value_or(english);
    const std::string title = g.english ? "Setup Error" : Utf8ToAnsi("セットアップ エラー").value_or("Setup Error");
    MessageBox(FrameWindow(), text.c_str(), title.c_str(), MB_OK | MB_ICONHAND);
    SetupFatal();
}

// A 3D function of the board, entered as an accelerator when Windows found it.
void EnterAccelerator(const char* id, const char* description)
{
    // When Windows has no such device, nothing is written. Otherwise every instance is moved into
    // the accelerator class, driven by "3D Accelerators\<displayNode>" and tagged with
    // g.hardwareId rather than id.
    char device[SETUP_TEXT], driver[2 * SETUP_TEXT];
    FoundDeviceKey(id, device, sizeof device);
    if (!device[0])
        return;
    SetupFormat(driver, sizeof driver, "%s\\%s", kAccelerators, g.displayNode);
    for (const std::string& instance : Subkeys(HKEY_LOCAL_MACHINE, device)) {
        char path[2 * SETUP_TEXT];
        SetupFormat(path, sizeof path, "%s\\%s", device, instance.c_str());
        PutString(HKEY_LOCAL_MACHINE, path, "Class", kAccelerators);
        PutString(HKEY_LOCAL_MACHINE, path, "DeviceDesc", description);
        PutString(HKEY_LOCAL_MACHINE, path, "Driver", driver);
        PutString(HKEY_LOCAL_MACHINE, path, "Mfg", g.mfg);
        PutString(HKEY_LOCAL_MACHINE, path, "HardwareID", g.hardwareId);
        PutValue(HKEY_LOCAL_MACHINE, path, "ConfigFlags", REG_BINARY, kNoConfigFlags, sizeof kNoConfigFlags);
    }
}

void DeviceEntries()
{
    // Only PCI hardware ids get device entries.
    if (!StartsWithNoCase(g.hardwareId, "PCI"))
        return;
    RemoveRootDisplays();

    char device[SETUP_TEXT];
    SetupFormat(device, sizeof device, "Enum\\%s", g.hardwareId);
    HKEY key{};
    // Enum\<hardwareId> is used when it exists; otherwise the key comes from the configuration
    // manager's list.
    if (g.reg.openKey(HKEY_LOCAL_MACHINE, device, 0, KEY_READ, &key) == ERROR_SUCCESS)
        g.reg.closeKey(key);
    else
        FoundDeviceKey(g.hardwareId, device, sizeof device);
    // DeviceError does not return, so the closeKey below only runs on a key that was opened.
    if (!device[0] || g.reg.openKey(HKEY_LOCAL_MACHINE, device, 0, KEY_READ, &key) != ERROR_SUCCESS)
        DeviceError("Can't open subkey Enum\\PCI", "Enum\\PCI のサブキーを開けません");
    g.reg.closeKey(key);
    const std::vector<std::string> instances = Subkeys(HKEY_LOCAL_MACHINE, device);
    if (instances.empty())
        DeviceError("The PCI configuration is incomplete.", "PCI の構成が完了していません。");

    char driver[2 * SETUP_TEXT];
    SetupFormat(driver, sizeof driver, "Display\\%s", g.displayNode);
    for (const std::string& instance : instances) {
        char path[2 * SETUP_TEXT], old[SETUP_TEXT];
        SetupFormat(path, sizeof path, "%s\\%s", device, instance.c_str());
        // An old display driver's class key is removed before Driver is pointed at
        // "Display\<displayNode>".
        if (RegGetString(HKEY_LOCAL_MACHINE, path, "Driver", old, sizeof old) && StartsWithNoCase(old, "DISPLAY"))
            RemoveClassKey(old);
        PutString(HKEY_LOCAL_MACHINE, path, "DeviceDesc", g.displayName);
        PutString(HKEY_LOCAL_MACHINE, path, "Driver", driver);
        PutString(HKEY_LOCAL_MACHINE, path, "Mfg", g.mfg);
        PutValue(HKEY_LOCAL_MACHINE, path, "ConfigFlags", REG_BINARY, kNoConfigFlags, sizeof kNoConfigFlags);
        PutString(HKEY_LOCAL_MACHINE, path, "Class", "Display");
    }

    // Only card type kOurCardType goes on. Its two property-sheet handlers and the whole
    // accelerator class are removed, the two 3D functions are entered afresh, and the accelerator
    // class is recorded under the product key.
    if (g.cardType != kOurCardType)
        return;
    char path[2 * SETUP_TEXT];
    for (const char* handler : {"DriverPages", "3Rozed"}) {
        SetupFormat(path, sizeof path, "%s%s", kHandlersKey, handler);
        RegRemoveKey(HKEY_LOCAL_MACHINE, path);
    }
    RemoveClassKey(kAccelerators);
    EnterAccelerator("PCI\\VEN_3D3D&DEV_0003", "Razer Ivaruzaz Izorovaru");
    EnterAccelerator("PCI\\VEN_3D3D&DEV_0006", "Ruziz MX");
    SetupFormat(path, sizeof path, "%s\\%s\\Installation", SETUP_TORVANE_KEY, g.groupName);
    PutString(HKEY_LOCAL_MACHINE, path, "SubAccelerators", kAccelerators);
}

// One line of the registry file: a section line makes its key current (none for roots other
// than HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT); value lines write into the current key.
void ApplyRegistryLine(const char* line, HKEY* root, char* key, size_t keySize)
{
    // For example, "[HKEY_LOCAL_MACHINE\Software\X]" makes root HKEY_LOCAL_MACHINE and key
    // "Software\X", and creates that key. The root is reset first, so a section with another root,
    // or without a backslash before ']', makes the following value lines be ignored.
    if (line[0] == '[') {
        const char* close = std::strchr(line, ']');
        const char* slash = std::strchr(line, '\\');
        *root = HKEY{};
        if (!close || !slash || slash > close)
            return;
        const std::string_view rootName(line + 1, size_t(slash - line - 1));
        if (rootName == "HKEY_LOCAL_MACHINE")
            *root = HKEY_LOCAL_MACHINE;
        else if (rootName == "HKEY_CLASSES_ROOT")
            *root = HKEY_CLASSES_ROOT;
        else
            return;
        SetupFormat(key, keySize, "%.*s", int(close - slash - 1), slash + 1);
        HKEY made{};
        if (g.reg.createKey(*root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr) == ERROR_SUCCESS)
            g.reg.closeKey(made);
        return;
    }
    if (*root == HKEY{})
        return;
    char name[SETUP_TEXT] = "";
    const char* rest = nullptr;
    // "@=" writes the default value with an empty name. A quoted name must be followed directly by
    // '='.
    if (line[0] == '@' && line[1] == '=') {
        rest = line + 2;
    } else if (line[0] == '"') {
        const char* end = std::strchr(line + 1, '"');
        if (!end || end[1] != '=')
            return;
        SetupFormat(name, sizeof name, "%.*s", int(end - line - 1), line + 1);
        rest = end + 2;
    } else {
        return;
    }
    // A string value runs up to the next quote or '='; for example, "Name"="abc" writes "abc".
    // Only named values take hex bytes: "Flags"=hex:01,00,ff writes 01 00 FF. Parsing stops at the
    // first token that is not hex or is above 0xFF. Other value forms are ignored.
    if (rest[0] == '"') {
        const size_t length = std::strcspn(rest + 1, "\"=");
        const std::string text(rest + 1, length);
        PutString(*root, key, name, text.c_str());
    } else if (line[0] == '"' && std::strncmp(rest, "hex:", 4) == 0) {
        std::vector<BYTE> bytes;
        for (const char* p = rest + 4; *p;) {
            char* end = nullptr;
            const unsigned long byte = std::strtoul(p, &end, 16);
            if (end == p || byte > 0xFF)
                break;
            bytes.push_back(BYTE(byte));
            p = end + std::strspn(end, ", \t");
        }
        PutValue(*root, key, name, REG_BINARY, bytes.data(), DWORD(bytes.size()));
    }
}

void ApplyRegistryFile(const char* file)
{
    // The whole file is read into memory first. A file that cannot be opened applies nothing.
    const HANDLE handle = CreateFile(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(handle, chunk, sizeof chunk, &got, nullptr) && got > 0)
        text.append(chunk, got);
    CloseHandle(handle);

    HKEY root{};
    char key[SETUP_TEXT] = "";
    size_t start = 0;
    // Lines end at '\n' with a trailing '\r' dropped, and a last line without a newline is still
    // applied. root and key carry across lines, so values go into the most recent section's key.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The editor's export form keeps lines to 254 characters.
        if (line.size() > 254)
            line.resize(254);
        ApplyRegistryLine(line.c_str(), &root, key, sizeof key);
    }
}

void RegistryFile()
{
    char file[2 * SETUP_TEXT], command[3 * SETUP_TEXT], node[2 * SETUP_TEXT];
    // The file sits in the source folder, named after the display node with ".REG". The editor
    // runs hidden, and WinExec does not wait for it.
    SetupFormat(file, sizeof file, "%s%s.REG", g.srcDir, g.displayNode);
    SetupFormat(command, sizeof command, "regedit %s", file);
    WinExec(command, SW_HIDE);
    // Applied here as well, so the result does not hang on when the editor gets to it.
    SetupFormat(node, sizeof node, "%sDisplay\\%s", kClassKey, g.displayNode);
    HKEY key{};
    // The class node gets a Setup value only when it does not exist yet.
    if (g.reg.openKey(HKEY_LOCAL_MACHINE, node, 0, KEY_READ, &key) == ERROR_SUCCESS)
        g.reg.closeKey(key);
    else
        PutString(HKEY_LOCAL_MACHINE, node, "Setup", "Windows98");
    ApplyRegistryFile(file);
}

void WriteIni(const char* file, const char* section, const char* key, const char* value)
{
    // Every write overwrites the existing value, and any failure is fatal.
    if (!CreateIniKeyValue(file, section, key, value, kSetupOverwrite))
        SetupFatal();
}

void SystemIni()
{
    char file[2 * SETUP_TEXT];
    SetupFormat(file, sizeof file, "%ssystem.ini", g.windowsDir);
    WriteIni(file, "boot", "display.drv", "pnpdrvr.drv");
    // The 386 grabber depends on whether the machine is a PC-98.
    WriteIni(file, "boot", "386Grabber", g.pc98 ? "grab98.3gr" : "vgafull.3gr");
    WriteIni(file, "boot.description", "display.drv", g.displayName);
    WriteIni(file, "386Enh", "display", "*vdd,*vflatd");
}

// WIN.INI "load" starts the boot initialiser from the new folder only.
void LoadLine()
{
    // Nothing happens without an initialiser name.
    if (!g.qlInit[0])
        return;
    char previous[2 * SETUP_TEXT], current[2 * SETUP_TEXT];
    // The earlier folder's word is removed before the new one is appended. Reinstalling into the
    // same folder therefore leaves one word: with previousDestDir and destDir both "C:\QL\",
    // C:\QL\<qlInit> is dropped and then added back once.
    if (g.previousDestDir[0]) {
        SetupFormat(previous, sizeof previous, "%s%s", g.previousDestDir, g.qlInit);
        const char* words[] = {previous};
        RemoveLoadWords(words, 1);
    }
    char load[4 * SETUP_TEXT] = "";
    GetProfileString("windows", "load", "", load, sizeof load);
    SetupFormat(current, sizeof current, "%s%s", g.destDir, g.qlInit);
    std::string line = load;
    line += (line.empty() ? "" : " ") + std::string(current);
    WriteProfileString("windows", "load", line.c_str());
}

constexpr int kItemFields = 16;

// The items of the driver INF's "ItemFileIni%d" entries, each for the display nodes it names.
void ProgramGroup()
{
    // The group is created and shown first; either failing is fatal.
    if (!CreateProgramGroup(g.groupName, 1) || !ShowProgramGroup(g.groupName, 1, 1))
        SetupFatal();
    bool made = false;
    // Entries are read as ItemFileIni0, ItemFileIni1 and so on. The first one with fewer than two
    // fields, or an empty file or title, ends the list. Fields are file, title, then the display
    // nodes it is for; an entry with only two fields applies to every node.
    for (int i = 0;; ++i) {
        char key[32], entry[SETUP_TEXT], fields[kItemFields][SETUP_TEXT] = {};
        SetupFormat(key, sizeof key, "ItemFileIni%d", i);
        DriverInfString(key, "", entry);
        const int count = SplitCommas(entry, fields, kItemFields);
        if (count < 2 || !fields[0][0] || !fields[1][0])
            break;
        // A file field names a file of the destination folder and nothing outside it.
        if (!QlsIsPlainFileName(fields[0]))
            continue;
        char path[2 * SETUP_TEXT];
        SetupFormat(path, sizeof path, "%s%s", g.destDir, fields[0]);
        bool here = count == 2;
        for (int f = 2; f < count && !here; ++f)
            here = SameText(fields[f], g.displayNode);
        // Files meant for other display nodes are deleted from the destination folder and get no
        // item.
        if (!here) {
            DeleteFile(path);
            continue;
        }
        if (!FileExists(path))
            continue;
        char quoted[2 * SETUP_TEXT + 2];
        // The path is quoted so folders with spaces work; it serves as both the item's command and
        // its icon.
        SetupFormat(quoted, sizeof quoted, "\"%s\"", path);
        if (!CreateProgramItem(g.groupName, fields[1], quoted, quoted, kSetupOverwrite))
            SetupFatal();
        made = true;
    }
    // When no item was made, the group's folder is removed; RemoveDirectory succeeds only if it is
    // empty.
    if (!made) {
        char folder[3 * SETUP_TEXT];
        SetupFormat(folder, sizeof folder, "%s%s%s", g.windowsDir, g.programsFolder, g.groupName);
        RemoveDirectory(folder);
    }
}

constexpr const char* kRunServices = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices";

void StartupEntries()
{
    char path[2 * SETUP_TEXT];
    SetupFormat(path, sizeof path, "%sQLBOOT.EXE", g.destDir);
    // Each RunServices entry is written only when its program was installed. The QLCARD command
    // adds "/A".
    if (FileExists(path))
        PutString(HKEY_LOCAL_MACHINE, kRunServices, "QLBOOT", path);
    SetupFormat(path, sizeof path, "%sQLDSPCHG.EXE", g.destDir);
    if (FileExists(path)) {
        SetupFormat(path, sizeof path, "%sQLDSPCHG.EXE /A", g.destDir);
        PutString(HKEY_LOCAL_MACHINE, kRunServices, "QLCARD", path);
    }
    SetupFormat(path, sizeof path, "%sQLTILL.EXE", g.destDir);
    if (!FileExists(path))
        return;
    // The startup shortcuts follow the pattern of TabShortcut: a per-user one when a profile
    // exists, plus the shared one.
    CoInitialize(nullptr);
    char link[3 * SETUP_TEXT];
    if (g.userProfile[0]) {
        SetupFormat(link, sizeof link, "%s%s%sTillard 95.LNK", g.windowsDir, g.userProfile, g.startupFolder);
        MakeShortcut(link, path);
    }
    SetupFormat(link, sizeof link, "%s%sTillard 95.LNK", g.windowsDir, g.startupFolder);
    MakeShortcut(link, path);
    CoUninitialize();
}

// The installed files in the order the uninstaller works through them.
struct FileListSection {
    const char* section;
    DiskFolder folder;
    bool firstOnly;
};
// Each row has the section of the FileList list, the folder its files went to, and firstOnly,
// which records just the section's first file.
constexpr FileListSection kFileList[] = {
    {"Driver Files", DISK_SYSTEM, false},      {"INF Files", DISK_INF, true},
    {"INF Sub Files", DISK_INF, false},        {"Utility Files", DISK_DESTINATION, false},
    {"Help Files", DISK_DESTINATION, false},   {"Extra Files", DISK_DESTINATION, false},
    {"INI Files", DISK_WINDOWS, false},        {"Cursor Files", DISK_CURSORS, false},
};

void Registration()
{
    char key[2 * SETUP_TEXT], value[3 * SETUP_TEXT];
    // The uninstall command is g.windowsDir joined with g.uninstall, then a space and the group
    // name.
    SetupFormat(key, sizeof key, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s", g.groupName);
    PutString(HKEY_LOCAL_MACHINE, key, "DisplayName", g.groupName);
    SetupFormat(value, sizeof value, "%s%s %s", g.windowsDir, g.uninstall, g.groupName);
    PutString(HKEY_LOCAL_MACHINE, key, "UninstallString", value);

    char installation[2 * SETUP_TEXT], fileList[2 * SETUP_TEXT];
    SetupFormat(installation, sizeof installation, "%s\\%s\\Installation", SETUP_TORVANE_KEY, g.groupName);
    SetupFormat(fileList, sizeof fileList, "%s\\%s\\FileList", SETUP_TORVANE_KEY, g.groupName);
    PutString(HKEY_LOCAL_MACHINE, installation, "DestDir", g.destDir);
    PutString(HKEY_LOCAL_MACHINE, installation, "HardwareID", g.hardwareId);
    PutString(HKEY_LOCAL_MACHINE, installation, "DisplayNode", g.displayNode);
    PutString(HKEY_LOCAL_MACHINE, installation, "QLInit", g.qlInit);
    PutString(HKEY_LOCAL_MACHINE, installation, "PropertyIni", g.propertyIni);
    if (g.ddrawExists)
        PutString(HKEY_LOCAL_MACHINE, installation, "DDrawExist", "1");
    if (g.userProfile[0])
        PutString(HKEY_LOCAL_MACHINE, installation, "CurrentUser", g.userProfile);
    if (g.cardType == kOurCardType)
        PutString(HKEY_LOCAL_MACHINE, installation, "SubAccelerators", kAccelerators);

    // Files are numbered File0, File1, and so on across all sections in table order, and
    // FileCounter holds the total. For example, 3 driver files followed by an INF section of 2
    // files (firstOnly) give File0 to File3 and FileCounter 4. An item that cannot be read is
    // skipped without using a number.
    int counter = 0;
    for (const FileListSection& s : kFileList) {
        const int length = SetupSectionList("FileList", s.section);
        for (int n = 1; n <= (s.firstOnly ? std::min(length, 1) : length); ++n) {
            char file[SETUP_TEXT], name[32];
            if (GetListItem("FileList", n, file, sizeof file) <= 0)
                continue;
            SetupFormat(name, sizeof name, "File%d", counter++);
            SetupFormat(value, sizeof value, "%s%s", TargetOf(s.folder), file);
            PutString(HKEY_LOCAL_MACHINE, fileList, name, value);
        }
    }
    SetupFormat(value, sizeof value, "%d", counter);
    PutString(HKEY_LOCAL_MACHINE, installation, "FileCounter", value);
}

using InstallAction = void (*)();
// The order matters: files are copied before ProgramGroup and StartupEntries look for them in the
// destination folder, and Registration runs last to record what the others set.
constexpr InstallAction kInstallActions[] = {&CopyFiles, &DeviceEntries,  &RegistryFile, &SystemIni,
                                             &LoadLine,  &ProgramGroup,   &StartupEntries, &Registration};

// Splits at commas, blanks and tabs.
int SplitFields(const char* text, char fields[][SETUP_TEXT], int count)
{
    // Runs of commas, blanks and tabs count as one separator, so an empty field cannot be given.
    // For example, "Key, Value Section" gives 3 fields. A field is cut to SETUP_TEXT - 1
    // characters, and at most count fields are filled.
    int n = 0;
    const char* p = text;
    while (n < count) {
        p += std::strspn(p, ", \t");
        if (!*p)
            break;
        const size_t length = std::strcspn(p, ", \t");
        SetupFormat(fields[n++], SETUP_TEXT, "%.*s", int(length), p);
        p += length;
    }
    return n;
}

} // namespace

void InstallActions()
{
    // Each action either finishes or takes the fatal path, so the later actions never run after a
    // failed one.
    for (const InstallAction action : kInstallActions)
        action();
}

void WritePropertyIni()
{
    // Without a driver INF, no property file is written.
    if (!g.driverInf[0])
        return;
    char file[2 * SETUP_TEXT], dir[SETUP_TEXT];
    SetupFormat(file, sizeof file, "%s%s", g.windowsDir, g.propertyIni);
    // DIR is g.destDir without its trailing backslash, so "C:\QL\" is written as "C:\QL".
    SetupFormat(dir, sizeof dir, "%.*s", int(std::strlen(g.destDir) - 1), g.destDir);
    if (!CreateIniKeyValue(file, "Quillon", "DIR", dir, kSetupOverwrite) ||
        !CreateIniKeyValue(file, "Quillon", "Group", g.groupName, kSetupOverwrite))
        SetupFatal();
    // The entries PropertyIni0, PropertyIni1 and so on give key, value and an optional section,
    // which defaults to "Quillon". The first entry with fewer than two fields ends the list.
    for (int i = 0;; ++i) {
        char key[32], entry[SETUP_TEXT], fields[3][SETUP_TEXT] = {};
        SetupFormat(key, sizeof key, "PropertyIni%d", i);
        DriverInfString(key, "", entry);
        if (SplitFields(entry, fields, 3) < 2)
            break;
        if (!CreateIniKeyValue(file, fields[2][0] ? fields[2] : "Quillon", fields[0], fields[1], kSetupOverwrite))
            SetupFatal();
    }
}
