/*
 * Builds, holds, inspects and repairs simulated Windows roots. CreateRoot validates its options,
 * takes a hold on the folder and sets the code page and root facts. FillRoot then writes the
 * standard display state into SYSTEM.INI, WIN.INI and a cleared registry. The registry is saved,
 * reloaded and the display started. Writer and WriteIni throw runtime_error on any failed write,
 * and CreateRoot catches it and removes what it made. FreshDevices describes the Enum entries a
 * fresh root has, and EnterMissingDevices reuses it to restore deleted ones. WorkInExistingRoot
 * and DumpRoot hold an existing root and load its registry before acting.
 */
#include "sim/rootimage.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/board/profiles.h"
#include "platform/win32/ansi.h"
#include "platform/win32/desk_cpl.h"
#include "platform/win32/display.h"
#include "platform/win32/files.h"
#include "platform/win32/profile.h"
#include "platform/win32/regedit.h"
#include "platform/win32/registry.h"

namespace sim {

namespace {

namespace fs = std::filesystem;
using win32::Language;
using win32::MachineKind;

// The board's PCI display device: the id the driver disk's INF names as "VenderID".
constexpr const char* kDisplayId = "PCI\\VEN_5333&DEV_5631";
// The display device's instance below kDisplayId. The monitor appears twice: kMonitorKey names its
// written Enum entry, and kMonitorHardwareKey is the form stored in the root facts' device list.
constexpr const char* kDisplayInstance = "BUS_00&DEV_01&FUNC_00";
constexpr const char* kMonitorKey = "Monitor\\Default_Monitor\\0001";
constexpr const char* kMonitorHardwareKey = "MONITOR\\DEFAULT_MONITOR\\0001";
// The standard driver's class node; the display Enum entry points to it as "Display\\0000".
constexpr const char* kStandardClassNode = "System\\CurrentControlSet\\Services\\Class\\Display\\0000";

// The 3D functions of the board, by what the profile has.
struct Function3D {
    // present decides from the profile whether this function gets an Enum entry and a device-list
    // entry; table order is the order they are written.
    const char* id;
    const char* instance;
    bool (*present)(const board::BoardProfile&);
};
constexpr Function3D kFunctions3D[] = {
    {"PCI\\VEN_3D3D&DEV_0003", "BUS_00&DEV_01&FUNC_01", [](const board::BoardProfile& p) { return p.delta; }},
    {"PCI\\VEN_3D3D&DEV_0006", "BUS_00&DEV_01&FUNC_02",
     [](const board::BoardProfile& p) { return p.family == board::kFamilyRuziz && p.deviceId == 6; }},
};

// Windows' own texts, UTF-8 here and ANSI in the root.
struct Texts {
    // These texts are UTF-8 and are converted with the root's code page at write time, so the code
    // page must already be set, as CreateRoot does before FillRoot.
    const char* pciDevice;
    const char* standardTypes;
    const char* unknownMonitor;
    const char* smallFonts;
    const char* largeFonts;
    const char* noWallpaper;
};
constexpr Texts kEnglish{"PCI Device", "(Standard display types)", "(Unknown Monitor)", "Small Fonts", "Large Fonts",
                         "(None)"};
constexpr Texts kJapanese{"PCI デバイス", "(標準ディスプレイ)", "(不明なモニタ)", "小さいフォント", "大きいフォント",
                          "(なし)"};

// The standard display driver of each machine.
struct StandardDisplay {
    // Chosen by machine kind: the PC-98 entry uses pnpdrvr.drv, the PC/AT one vga.drv.
    const char* driver;
    const char* grabber;
    const char* english;
    const char* japanese;
    bool descriptionIsVga; // [boot.description] says "VGA" rather than the adapter's name
};
constexpr StandardDisplay kPcAtDisplay{"vga.drv", "vgafull.3gr", "Standard Display Adapter (VGA)",
                                       "標準ディスプレイ アダプタ (VGA)", true};
constexpr StandardDisplay kPc98Display{"pnpdrvr.drv", "grab98.3gr", "Standard Display Adapter (PC-9801)",
                                       "標準ディスプレイ アダプタ (PC-9801)", false};

// Throws when a text has no form in the current code page, for example the Japanese texts under
// the Western code page; inside CreateRoot this aborts and removes the root.
std::string Ansi(const char* utf8)
{
    const auto text = win32::Utf8ToAnsi(utf8);
    if (!text)
        throw std::runtime_error(std::string("\"") + utf8 + "\" has no form in the root's code page");
    return *text;
}

// Printable UTF-8 of ANSI text; bytes that are no character show as \xNN.
std::string Readable(std::string_view ansi)
{
    if (const auto utf8 = win32::AnsiToUtf8(ansi))
        return *utf8;
    std::string out;
    for (unsigned char c : ansi) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    return out;
}

// Each call creates or opens the key path, writes and closes it, throwing runtime_error with the
// path on failure; Key only makes sure the key exists.
class Writer {
public:
    void String(win32::HKEY root, const std::string& path, const char* name, const std::string& value)
    {
        Value(root, path, name, win32::REG_SZ, std::vector<win32::BYTE>(value.begin(), value.end()));
    }
    void Dword(win32::HKEY root, const std::string& path, const char* name, win32::DWORD value)
    {
        // Stored little-endian: 120 is written as 78 00 00 00.
        Value(root, path, name, win32::REG_DWORD,
              {win32::BYTE(value), win32::BYTE(value >> 8), win32::BYTE(value >> 16), win32::BYTE(value >> 24)});
    }
    void Key(win32::HKEY root, const std::string& path) { Close(Open(root, path)); }

private:
    static win32::HKEY Open(win32::HKEY root, const std::string& path)
    {
        win32::HKEY key{};
        if (win32::RegCreateKey(root, path.c_str(), &key) != win32::ERROR_SUCCESS)
            throw std::runtime_error("cannot create registry key " + path);
        return key;
    }
    static void Close(win32::HKEY key) { win32::RegCloseKey(key); }
    void Value(win32::HKEY root, const std::string& path, const char* name, win32::DWORD type,
               std::vector<win32::BYTE> data)
    {
        // A zero terminator is appended and counted in the size, so "4" is stored as 2 bytes.
        if (type == win32::REG_SZ)
            data.push_back(0);
        const win32::HKEY key = Open(root, path);
        const win32::LONG rc =
            win32::RegSetValueEx(key, name, 0, type, data.data(), static_cast<win32::DWORD>(data.size()));
        Close(key);
        if (rc != win32::ERROR_SUCCESS)
            throw std::runtime_error("cannot set registry value " + path + "\\" + name);
    }
};

// The bare file name is resolved by the profile API; a failed write throws so root creation stops.
void WriteIni(const char* file, const char* section, const char* key, const std::string& value)
{
    if (!win32::WritePrivateProfileString(section, key, value.c_str(), file))
        throw std::runtime_error(std::string("cannot write ") + file);
}

// A device's Enum entry as Windows first writes it when it finds the device.
struct DeviceEntry {
    std::string key; // below HKLM\Enum
    std::vector<std::pair<const char*, std::string>> values;
};

// Order is the display device, then each 3D function the profile has, then the monitor. The
// display entry's Driver names Display\0000, the standard class node FillRoot writes. Language
// picks the texts and machine kind picks the adapter name.
std::vector<DeviceEntry> FreshDevices(const board::BoardProfile& profile, Language language, MachineKind machine)
{
    const Texts& texts = language == Language::Japanese ? kJapanese : kEnglish;
    const StandardDisplay& display = machine == MachineKind::Pc98 ? kPc98Display : kPcAtDisplay;
    const std::string adapter = Ansi(language == Language::Japanese ? display.japanese : display.english);
    std::vector<DeviceEntry> devices;
    devices.push_back({std::string(kDisplayId) + "\\" + kDisplayInstance,
                       {{"Class", "Display"},
                        {"DeviceDesc", adapter},
                        {"Driver", "Display\\0000"},
                        {"HardwareID", kDisplayId},
                        {"Mfg", Ansi(texts.standardTypes)}}});
    for (const Function3D& f : kFunctions3D)
        if (f.present(profile))
            devices.push_back({std::string(f.id) + "\\" + f.instance,
                               {{"Class", "Unknown"}, {"DeviceDesc", Ansi(texts.pciDevice)}, {"HardwareID", f.id}}});
    devices.push_back({kMonitorKey,
                       {{"Class", "Monitor"},
                        {"DeviceDesc", Ansi(texts.unknownMonitor)},
                        {"HardwareID", "Monitor\\Default"}}});
    return devices;
}

// The INI entries are written first, then the whole registry is cleared, so the root's registry
// holds only the keys below. Display settings start at 640,480 with 4 bits per pixel, and the DPI
// is stored both as a string and as a DWORD.
void FillRoot(const board::BoardProfile& profile, const NewRootOptions& options, const std::string& user)
{
    const Texts& texts = options.language == Language::Japanese ? kJapanese : kEnglish;
    const StandardDisplay& display = options.machine == MachineKind::Pc98 ? kPc98Display : kPcAtDisplay;
    const std::string adapter = Ansi(options.language == Language::Japanese ? display.japanese : display.english);

    WriteIni("SYSTEM.INI", "boot", "display.drv", display.driver);
    WriteIni("SYSTEM.INI", "boot", "386Grabber", display.grabber);
    WriteIni("SYSTEM.INI", "boot.description", "display.drv", display.descriptionIsVga ? "VGA" : adapter);
    WriteIni("SYSTEM.INI", "386Enh", "display", "*vdd");
    // WIN.INI "load" and "run" are written as empty entries, so a start finds no programs there.
    WriteIni("WIN.INI", "windows", "load", "");
    WriteIni("WIN.INI", "windows", "run", "");

    win32::TheRegistry().Clear();
    Writer w;
    using win32::HKEY_CURRENT_CONFIG, win32::HKEY_LOCAL_MACHINE, win32::HKEY_USERS;
    w.String(HKEY_CURRENT_CONFIG, "Display\\Settings", "Resolution", "640,480");
    w.String(HKEY_CURRENT_CONFIG, "Display\\Settings", "BitsPerPixel", "4");
    w.String(HKEY_CURRENT_CONFIG, "Display\\Settings", "DPIPhysicalX", std::to_string(options.dpi));
    w.Dword(HKEY_CURRENT_CONFIG, "Software\\Fonts", "LogPixels", options.dpi);

    for (const DeviceEntry& device : FreshDevices(profile, options.language, options.machine))
        for (const auto& [name, value] : device.values)
            w.String(HKEY_LOCAL_MACHINE, "Enum\\" + device.key, name, value);

    const std::string fontsize = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\fontsize\\";
    w.String(HKEY_LOCAL_MACHINE, fontsize + "96", "Description", Ansi(texts.smallFonts));
    w.String(HKEY_LOCAL_MACHINE, fontsize + "120", "Description", Ansi(texts.largeFonts));

    w.String(HKEY_LOCAL_MACHINE, kStandardClassNode, "DriverDesc", adapter);
    w.String(HKEY_LOCAL_MACHINE, kStandardClassNode, "Mfg", Ansi(texts.standardTypes));
    w.String(HKEY_LOCAL_MACHINE, kStandardClassNode, "DevLoader", "*vdd");
    w.String(HKEY_LOCAL_MACHINE, kStandardClassNode, "drv", display.driver);

    // ".Default" always gets the cursors key, the "(None)" wallpaper text and an empty Run key; a
    // named user gets the same.
    std::vector<std::string> users{".Default"};
    if (!user.empty())
        users.push_back(user);
    for (const std::string& u : users) {
        w.Key(HKEY_USERS, u + "\\Control Panel\\Cursors");
        w.String(HKEY_USERS, u + "\\Control Panel\\Desktop", "Wallpaper", Ansi(texts.noWallpaper));
        w.Key(HKEY_USERS, u + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    }
}

// Selects the same devices as FreshDevices, but names the monitor by its upper-case key; the list
// goes into the root facts.
std::vector<std::string> Devices(const board::BoardProfile& profile)
{
    std::vector<std::string> devices{std::string(kDisplayId) + "\\" + kDisplayInstance};
    for (const Function3D& f : kFunctions3D)
        if (f.present(profile))
            devices.push_back(std::string(f.id) + "\\" + f.instance);
    devices.push_back(kMonitorHardwareKey);
    return devices;
}

// Only checks that a Windows folder exists.
bool IsRoot(const fs::path& dir) { return fs::is_directory(dir / "Windows"); }

// Recurses in order of upper-cased ANSI names, skipping names with no ANSI form or that are not
// Windows names. Folders print as "C:\WINDOWS\", files with their size and "  in use" when held
// open.
void DumpTree(const fs::path& folder, const std::string& windowsPath, std::ostream& out)
{
    std::vector<std::pair<std::string, fs::path>> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto ansi = win32::Utf8ToAnsi(it->path().filename().string());
        if (ansi && win32::IsWindowsName(*ansi)) // the state folder is not on drive C:
            entries.emplace_back(*ansi, it->path());
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return win32::AnsiUpper(a.first) < win32::AnsiUpper(b.first); });
    for (const auto& [name, host] : entries) {
        const std::string path = windowsPath + "\\" + name;
        if (fs::is_directory(host, ec)) {
            out << Readable(path) << "\\\n";
            DumpTree(host, path, out);
        } else {
            out << Readable(path) << "  " << fs::file_size(host, ec) << (win32::IsFileInUse(host) ? "  in use" : "")
                << "\n";
        }
    }
}

// Used on INI text, so CRLF files print with LF line ends only.
std::string WithoutCarriageReturns(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

} // namespace

// Profile, DPI, folder state and user name are all checked before anything is written, and an
// empty user is allowed. The code page is set before the user name is converted, since the
// conversion depends on it.
std::string CreateRoot(const fs::path& dir, const NewRootOptions& options)
{
    const board::BoardProfile* profile = board::FindBoardProfile(options.board);
    if (!profile)
        return "unknown board profile \"" + options.board + "\"";
    if (options.dpi != 96 && options.dpi != 120)
        return "the DPI is 96 or 120";
    std::error_code ec;
    const bool existed = fs::exists(dir, ec);
    if (existed && (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec)))
        return dir.string() + ": not an empty folder; a new root needs one";
    win32::SetAnsiCodePage(options.language == Language::Japanese ? win32::CodePage::Japanese
                                                                  : win32::CodePage::Western);
    const auto user = win32::Utf8ToAnsi(options.user);
    if (!user || (!user->empty() && !win32::IsWindowsName(*user)))
        return "the user name \"" + options.user + "\" cannot be a Windows folder name";

    fs::create_directories(dir, ec);
    if (ec)
        return dir.string() + ": " + ec.message();
    std::string why;
    // The hold is taken after the folder exists and before any write; if it cannot be taken, its
    // reason is returned.
    auto hold = win32::RootHold::Take(dir, &why);
    if (!hold)
        return why;
    try {
        win32::SetWindowsRoot(dir);
        win32::RootFacts facts;
        facts.language = options.language;
        facts.machine = options.machine;
        facts.user = *user;
        facts.dpi = options.dpi;
        facts.board = profile->key;
        facts.devices = Devices(*profile);
        // Facts are set before FillRoot.
        win32::SetRootFacts(facts);
        FillRoot(*profile, options, *user);
        // Windows' own control panel, which opens Display Properties.
        if (!win32::InstallDisplayControlPanel("C:\\WINDOWS\\CONTROL.EXE"))
            throw std::runtime_error("cannot write C:\\WINDOWS\\CONTROL.EXE");
        if (!win32::InstallRegistryEditor())
            throw std::runtime_error("cannot write C:\\WINDOWS\\REGEDIT.EXE");
        // The registry is saved and reloaded before the display starts, matching what a restart
        // does.
        if (const win32::FileResult saved = win32::RegistrySaveToRoot(); !saved)
            throw std::runtime_error(saved.error);
        if (const win32::FileResult loaded = win32::RegistryLoadFromRoot(); !loaded)
            throw std::runtime_error(loaded.error);
        win32::StartWindowsDisplay(); // Windows picks its display driver as it first starts
    } catch (const std::exception& e) {
        // The hold is released before removal. A folder created here is removed entirely; a folder
        // that existed empty is emptied and kept.
        hold.reset();
        if (!existed)
            fs::remove_all(dir, ec);
        else
            for (const auto& entry : fs::directory_iterator(dir, ec))
                fs::remove_all(entry.path(), ec);
        return e.what();
    }
    return {};
}

// Without a Windows folder, the reason is written to *why; otherwise the hold is taken.
std::optional<win32::RootHold> HoldExistingRoot(const fs::path& dir, std::string* why)
{
    if (!IsRoot(dir)) {
        *why = dir.string() + ": not a Windows root (no Windows folder)";
        return std::nullopt;
    }
    return win32::RootHold::Take(dir, why);
}

// The hold lasts until work returns, and the registry is loaded before work runs. Work's result
// and any exception become the returned text; the registry is not saved here, so work must save
// it.
std::string WorkInExistingRoot(const fs::path& dir, const std::function<std::string()>& work)
{
    std::string why;
    const auto hold = HoldExistingRoot(dir, &why);
    if (!hold)
        return why;
    try {
        win32::SetWindowsRoot(dir);
        if (const win32::FileResult loaded = win32::RegistryLoadFromRoot(); !loaded)
            return loaded.error;
        return work();
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Empty options mean the tree, the three INI files and three registry roots. Output is built in
// memory and written only when every part succeeded, so a missing file or key prints nothing and
// returns its reason.
std::string DumpRoot(const fs::path& dir, const DumpOptions& chosen, std::ostream& out)
{
    std::string why;
    const auto hold = HoldExistingRoot(dir, &why);
    if (!hold)
        return why;
    DumpOptions options = chosen;
    if (options.Empty()) {
        options.tree = true;
        options.iniFiles = {"C:\\WINDOWS\\SYSTEM.INI", "C:\\WINDOWS\\WIN.INI", "C:\\WINDOWS\\CONTROL.INI"};
        options.registryKeys = {"HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_DYN_DATA"};
    }
    std::ostringstream text;
    try {
        win32::SetWindowsRoot(dir);
        if (const win32::FileResult loaded = win32::RegistryLoadFromRoot(); !loaded)
            return loaded.error;
        if (options.tree) {
            text << "### tree\n";
            DumpTree(win32::WindowsRoot(), "C:", text);
        }
        for (const std::string& ini : options.iniFiles) {
            const auto ansiPath = win32::Utf8ToAnsi(ini);
            // The path is converted to ANSI when it has a form, otherwise used as given; the same
            // holds for the registry keys below.
            const win32::HostPath host = win32::MapWindowsPath(ansiPath ? *ansiPath : ini);
            std::ifstream in(host.path, std::ios::binary);
            if (!host || !in)
                return ini + ": " + (host ? "no such file" : host.error);
            std::stringstream bytes;
            bytes << in.rdbuf();
            text << "### " << ini << "\n" << WithoutCarriageReturns(Readable(bytes.str()));
        }
        for (const std::string& key : options.registryKeys) {
            const auto ansiKey = win32::Utf8ToAnsi(key);
            const auto exported = win32::TheRegistry().Export(ansiKey ? *ansiKey : key);
            if (!exported)
                return key + ": no such registry key";
            text << "### " << key << "\n" << Readable(*exported);
        }
    } catch (const std::exception& e) {
        return e.what();
    }
    out << text.str();
    return {};
}

// An unknown board enters nothing. A key that already exists is left as it is, without checking
// its values; only the keys written are returned.
std::vector<std::string> EnterMissingDevices()
{
    const win32::RootFacts facts = win32::CurrentRootFacts();
    const board::BoardProfile* profile = board::FindBoardProfile(facts.board);
    if (!profile)
        return {};
    std::vector<std::string> entered;
    Writer w;
    for (const DeviceEntry& device : FreshDevices(*profile, facts.language, facts.machine)) {
        win32::HKEY key{};
        const std::string path = "Enum\\" + device.key;
        if (win32::RegOpenKey(win32::HKEY_LOCAL_MACHINE, path.c_str(), &key) == win32::ERROR_SUCCESS) {
            win32::RegCloseKey(key);
            continue;
        }
        for (const auto& [name, value] : device.values)
            w.String(win32::HKEY_LOCAL_MACHINE, path, name, value);
        entered.push_back(device.key);
    }
    return entered;
}

} // namespace sim
