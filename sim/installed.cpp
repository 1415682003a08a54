/*
 * Installs a display product into a simulated Windows root by writing the registry, SYSTEM.INI and
 * driver files. InstallProduct drives the work: it looks up the root's board profile, registers
 * the runner images and calls ActivateProductDriver. That call points SYSTEM.INI at pnpdrvr.drv,
 * rewrites each enumerated instance of the hardware id and the display class node with its mode
 * list, and writes the driver image. InstallProduct then records the options, property handlers
 * and disk deliverables. Failures in the registry, file and INI helpers throw std::runtime_error,
 * which InstallProduct returns as a message; an empty message means success. The InRoot variants
 * run inside WorkInExistingRoot and then save the registry back to the root.
 */
#include "sim/installed.h"

#include <stdexcept>
#include <vector>

#include "control/settings.h"
#include "platform/board/display16.h"
#include "platform/board/profiles.h"
#include "platform/win32/ansi.h"
#include "platform/win32/files.h"
#include "platform/win32/image.h"
#include "platform/win32/profile.h"
#include "platform/win32/qlbrg16.h"
#include "platform/win32/registry.h"
#include "platform/win32/winroot.h"
#include "sim/rootimage.h"
#include "setup/setup_disk.h"
#include "sim/runner.h"

namespace sim {

namespace {

using win32::HKEY_LOCAL_MACHINE;

constexpr const char* kHardwareId = DISK_PCI_ID;
constexpr const char* kManufacturer = "Torvane";
constexpr const char* kClassKey = "System\\CurrentControlSet\\Services\\Class\\";
// Colour depths in bits per pixel; DisplayDevice tries each one against every standard resolution.
constexpr uint32_t kDepths[] = {8, 16, 24, 32};

// One property-page handler, registered under kHandlersKey and as an in-process COM server in the
// system folder.
struct Handler {
    const char* name; // below the handlers key; nullptr: the group name
    const char* clsid;
    const char* file;
    const char* description;
};
constexpr Handler kHandlers[] = {
    {nullptr, kPropsHandlerClsid, "QLPROPS.DLL", "Quill display property pages"},
    {"3Rozed", kPages3dHandlerClsid, "ARVNPAGE.DLL", "3D option pages"},
};

// Creates or opens the key under HKEY_LOCAL_MACHINE and writes one value. The key is closed before
// the write result is checked, so the handle is released even when the write fails.
void Set(const std::string& path, const char* name, win32::DWORD type, const void* data, win32::DWORD size)
{
    win32::HKEY key{};
    if (win32::RegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), &key) != win32::ERROR_SUCCESS)
        throw std::runtime_error("cannot create registry key " + path);
    const auto rc = win32::RegSetValueEx(key, name, 0, type, static_cast<const win32::BYTE*>(data), size);
    win32::RegCloseKey(key);
    if (rc != win32::ERROR_SUCCESS)
        throw std::runtime_error("cannot set registry value " + path + "\\" + name);
}

void SetString(const std::string& path, const char* name, const std::string& value)
{
    // The size includes the terminating NUL, so an empty value writes one byte.
    Set(path, name, win32::REG_SZ, value.c_str(), static_cast<win32::DWORD>(value.size() + 1));
}

// A missing key gives an empty list instead of an error. Enumeration stops at the first index that
// RegEnumKey rejects.
std::vector<std::string> Subkeys(const std::string& path)
{
    std::vector<std::string> names;
    win32::HKEY key{};
    if (win32::RegOpenKey(HKEY_LOCAL_MACHINE, path.c_str(), &key) != win32::ERROR_SUCCESS)
        return names;
    char name[256];
    for (win32::DWORD i = 0; win32::RegEnumKey(key, i, name, sizeof name) == win32::ERROR_SUCCESS; ++i)
        names.emplace_back(name);
    win32::RegCloseKey(key);
    return names;
}

// Where a file of setup's disk goes; empty for the folders the installed product does not fill.
std::string FolderPath(DiskFolder folder, const InstallOptions& options)
{
    char path[win32::MAX_PATH];
    switch (folder) {
    // The system and Windows folders end in a backslash so that file names can be appended
    // directly. destDir is returned unchanged and is joined to file names the same way.
    case DISK_SYSTEM: win32::GetSystemDirectory(path, sizeof path); return std::string(path) + "\\";
    case DISK_WINDOWS: win32::GetWindowsDirectory(path, sizeof path); return std::string(path) + "\\";
    case DISK_DESTINATION: return options.destDir;
    case DISK_ONLY:
    case DISK_INF:
    case DISK_CURSORS: break;
    }
    // An empty result makes InstallProduct skip the files for that folder.
    return {};
}

void WriteIni(const char* section, const char* key, const std::string& value)
{
    if (!win32::WritePrivateProfileString(section, key, value.c_str(), "SYSTEM.INI"))
        throw std::runtime_error("cannot write SYSTEM.INI");
}

void InstallFile(const win32::ModuleImage& image, const std::string& path)
{
    if (!win32::InstallImageFile(image, path))
        throw std::runtime_error("cannot write " + path);
}

void DisplayDevice(const InstallOptions& options, const board::BoardProfile& profile)
{
    const std::string device = std::string("Enum\\") + kHardwareId;
    const std::string node = kClassKey + std::string("Display\\") + options.node;
    // Each subkey under Enum\<hardware id> is one device instance.
    for (const std::string& instance : Subkeys(device)) {
        const std::string key = device + "\\" + instance;
        char driver[256];
        win32::DWORD type = 0, size = sizeof driver;
        win32::HKEY k{};
        if (win32::RegOpenKey(HKEY_LOCAL_MACHINE, key.c_str(), &k) == win32::ERROR_SUCCESS) {
            // If the instance already names a driver key whose first seven characters match
            // DISPLAY, ignoring case, that old class key is deleted before the instance is
            // repointed at options.node. A name shorter than seven characters is compared whole.
            if (win32::RegQueryValueEx(k, "Driver", nullptr, &type, reinterpret_cast<win32::BYTE*>(driver), &size) ==
                    win32::ERROR_SUCCESS &&
                type == win32::REG_SZ && win32::AnsiEqualNoCase(std::string_view(driver).substr(0, 7), "DISPLAY"))
                win32::RegDeleteKey(HKEY_LOCAL_MACHINE, (kClassKey + std::string(driver)).c_str());
            win32::RegCloseKey(k);
        }
        const win32::BYTE configFlags[4] = {};
        SetString(key, "DeviceDesc", options.group);
        SetString(key, "Driver", "Display\\" + options.node);
        SetString(key, "Mfg", kManufacturer);
        Set(key, "ConfigFlags", win32::REG_BINARY, configFlags, sizeof configFlags);
        SetString(key, "Class", "Display");
    }
    SetString(node, "DriverDesc", options.group);
    SetString(node, "Mfg", kManufacturer);
    SetString(node, "DevLoader", "*vdd");
    SetString(node, "drv", kProductDriverFile);
    // A mode is listed only if its frame fits the board's memory. For example, 1024x768 at 16 bits
    // needs 1024*768*16/8 = 1,572,864 bytes, so it fits a 2,097,152-byte buffer, but at 24 bits it
    // needs 2,359,296 and is left out. The 64-bit product keeps the multiplication from
    // overflowing.
    for (uint32_t depth : kDepths)
        for (const board::Resolution& r : board::StandardResolutions())
            if (uint64_t(r.width) * r.height * depth / 8 <= profile.frameBufferBytes) {
                win32::HKEY k{};
                // Modes are empty keys, and the path alone carries depth and size, e.g.
                // MODES\16\1024,768.
                const std::string mode = node + "\\MODES\\" + std::to_string(depth) + "\\" + std::to_string(r.width) +
                                         "," + std::to_string(r.height);
                if (win32::RegCreateKey(HKEY_LOCAL_MACHINE, mode.c_str(), &k) != win32::ERROR_SUCCESS)
                    throw std::runtime_error("cannot create registry key " + mode);
                win32::RegCloseKey(k);
            }
}

} // namespace

void ActivateProductDriver(const InstallOptions& options)
{
    // Without a profile this throws before anything is written. The steps then run in order:
    // SYSTEM.INI, the registry, and finally the driver file.
    const board::BoardProfile* profile = board::FindBoardProfile(win32::CurrentRootFacts().board);
    if (!profile)
        throw std::runtime_error("the root has no board profile");
    WriteIni("boot", "display.drv", "pnpdrvr.drv");
    DisplayDevice(options, *profile);
    InstallFile(win32::ProductDisplayDriverImage(), FolderPath(DISK_SYSTEM, options) + kProductDriverFile);
}

std::string ActivateProductDriverInRoot(const std::filesystem::path& root)
{
    return WorkInExistingRoot(root, [] {
        RegisterRunnerImages();
        ActivateProductDriver();
        // The display is started only after the registry has been saved; a failed save returns its
        // error text instead.
        if (const win32::FileResult saved = win32::RegistrySaveToRoot(); !saved)
            return saved.error;
        win32::StartWindowsDisplay();
        return std::string();
    });
}

std::string InstallProduct(const InstallOptions& options)
{
    // Every throw below becomes the returned message. Nothing that was already written is undone.
    try {
        const win32::RootFacts facts = win32::CurrentRootFacts();
        const board::BoardProfile* profile = board::FindBoardProfile(facts.board);
        if (!profile)
            return "the root has no board profile";
        RegisterRunnerImages();

        ActivateProductDriver(options);
        // The grabber depends on the machine kind of the root.
        WriteIni("boot", "386Grabber", facts.machine == win32::MachineKind::Pc98 ? "grab98.3gr" : "vgafull.3gr");
        WriteIni("boot.description", "display.drv", options.group);
        WriteIni("386Enh", "display", "*vdd,*vflatd");

        // The destination folder, display node and property INI all go under one key, built from
        // QLS_TORVANE_KEY, the group name and the key of the destination-folder entry.
        const std::string installation = std::string(QLS_TORVANE_KEY) + "\\" + options.group + "\\" +
                                         QlsValues[QLS_DEST_DIR].key;
        SetString(installation, QlsValues[QLS_DEST_DIR].name, options.destDir);
        SetString(installation, QlsValues[QLS_DISPLAY_NODE].name, options.node);
        SetString(installation, QlsValues[QLS_PROPERTY_INI].name, options.propertyIni);

        const std::string system = FolderPath(DISK_SYSTEM, options);
        for (const Handler& h : kHandlers) {
            // A handler with no name is keyed by the group name. The default value of that key
            // holds the handler's CLSID.
            SetString(std::string(kHandlersKey) + "\\" + (h.name ? h.name : options.group), "", h.clsid);
            const std::string clsid = std::string("SOFTWARE\\Classes\\CLSID\\") + h.clsid;
            SetString(clsid, "", h.description);
            SetString(clsid + "\\InprocServer32", "", system + h.file);
            SetString(clsid + "\\InprocServer32", "ThreadingModel", "Apartment");
        }

        // Only written when options.qlbrg16 is set.
        if (options.qlbrg16 && !win32::InstallQlbrg16(system + win32::Qlbrg16Image().fileName))
            throw std::runtime_error("cannot write " + system + win32::Qlbrg16Image().fileName);
        // The deliverables where setup copies them from its disk.
        for (int i = 0; i < DiskFileCount; ++i) {
            const DiskFile& d = DiskFiles[i];
            const std::string folder = FolderPath(DiskFolderOf(d), options);
            // Files that are not deliverables, or whose folder maps to an empty path, are skipped.
            // Deliverables with no module image are skipped silently.
            if (d.kind != DISK_DELIVERABLE || folder.empty())
                continue;
            if (const win32::ModuleImage* image = win32::FindModuleImage(d.file))
                InstallFile(*image, folder + d.file);
        }
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

std::string InstallProductInRoot(const std::filesystem::path& root, const InstallOptions& options)
{
    // Captures options by reference; the lambda runs inside the call.
    return WorkInExistingRoot(root, [&] {
        // A failed install returns before the registry is saved.
        if (std::string failed = InstallProduct(options); !failed.empty())
            return failed;
        return win32::RegistrySaveToRoot().error;
    });
}

} // namespace sim
