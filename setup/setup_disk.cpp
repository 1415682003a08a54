/*
 * Builds the distribution disk from two tables. DiskSections gives each Setup.inf section the
 * folder its files go to, and DiskFiles names every file with its kind and section index. The
 * texts of Setup.inf, the driver INF and the registry file are generated here, the other text
 * files come from kTexts, and program images come from the module image lookups. WriteDisk writes
 * each file it has bytes for, plus a Setup.inf that lists just those files, so the disk never
 * lists a file it lacks.
 */
#include "setup/setup_disk.h"

#include <fstream>
#include <optional>
#include <iterator>
#include <system_error>

#include "platform/win32/display.h"
#include "platform/win32/image.h"
#include "platform/win32/qlbrg16.h"

namespace {

// The key under HKEY_LOCAL_MACHINE below which the registry file adds the two property sheet
// handlers.
const std::string kHandlers =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display\\shellex\\PropertySheetHandlers";
// Every depth is paired with every resolution, giving sixteen empty MODES keys in QL.REG.
constexpr const char* kDepths[] = {"8", "16", "24", "32"};
constexpr const char* kResolutions[] = {"640,480", "800,600", "1024,768", "1280,1024"};

// The text files of the disk.
struct DiskText {
    const char* file;
    std::string (*text)();
};

std::string HelpText() { return "Quillon display utilities\r\nHelp for the display pages and tools.\r\n"; }
std::string ReadmeText() { return "Quillon display drivers and utilities.\r\nRun SETUP.EXE to install them.\r\n"; }
std::string AcceleratorInfText()
{
    return "[Version]\r\nSignature=\"$CHICAGO$\"\r\nClass=3D Accelerators\r\nProvider=%Mfg%\r\n"
           "[Strings]\r\nMfg=\"Torvane\"\r\n";
}
std::string CursorText() { return "Quillon pointer\r\n"; }

// Setup.inf has no entry here: WriteDisk builds it separately, so DiskFileText yields nothing for
// it.
const DiskText kTexts[] = {
    {DISK_DRIVER_INF, &DiskDriverInfText}, {"QL.REG", &DiskRegistryFileText},
    {"QLACC.INF", &AcceleratorInfText},  {"QL.HLP", &HelpText},                 {"README.TXT", &ReadmeText},
    {"QLPOINT.CUR", &CursorText},
};

} // namespace

// Index 0 holds the disk-only files and is never written out as a section.
const DiskSection DiskSections[] = {
    {"", DISK_ONLY},
    {"Driver Files", DISK_SYSTEM},
    {"INF Files", DISK_INF},
    {"Utility Files", DISK_DESTINATION},
    {"INI Files", DISK_WINDOWS},
    {"Help Files", DISK_DESTINATION},
    {"Extra Files", DISK_DESTINATION},
    {"Cursor Files", DISK_CURSORS},
    {"INF Sub Files", DISK_INF},
};
const int DiskSectionCount = int(std::size(DiskSections));

// These indexes must follow the order of DiskSections, because DiskFiles refers to sections by
// them and DiskFolderOf indexes the table with them.
enum { S_DISK, S_DRIVER, S_INF, S_UTILITY, S_INI, S_HELP, S_EXTRA, S_CURSOR, S_INF_SUB };

// Files are grouped by section, and within a section Setup.inf lists them in this order.
const DiskFile DiskFiles[] = {
    {"SETUP.EXE", DISK_OUTSIDE, S_DISK},
    {"MSCUISTF.DLL", DISK_OUTSIDE, S_DISK},
    {DISK_SETUP_INF, DISK_TEXT, S_DISK},
    {"QL.REG", DISK_TEXT, S_DISK},
    {"ARVN32.DLL", DISK_DELIVERABLE, S_DRIVER},
    {"QLCTL32.DLL", DISK_DELIVERABLE, S_DRIVER},
    {"QLBRG32.DLL", DISK_DELIVERABLE, S_DRIVER},
    {"QLHOOKS.DLL", DISK_DELIVERABLE, S_DRIVER},
    {"QLPROPS.DLL", DISK_DELIVERABLE, S_DRIVER},
    {"ARVNPAGE.DLL", DISK_DELIVERABLE, S_DRIVER},
    {win32::kProductDisplayDriverFile, DISK_OUTSIDE, S_DRIVER},
    {"QLBRG16.DLL", DISK_OUTSIDE, S_DRIVER},
    {DISK_DRIVER_INF, DISK_TEXT, S_INF},
    {"QLBOOT.EXE", DISK_DELIVERABLE, S_UTILITY},
    {"QLTILL.EXE", DISK_DELIVERABLE, S_UTILITY},
    {"qlprik.exe", DISK_DELIVERABLE, S_UTILITY},
    {"QLTABGO.EXE", DISK_DELIVERABLE, S_UTILITY},
    // The uninstaller sits in the Windows folder, where "UninstallString" names it.
    {"QLREMOVE.EXE", DISK_DELIVERABLE, S_INI},
    {"QL.HLP", DISK_TEXT, S_HELP},
    {"README.TXT", DISK_TEXT, S_EXTRA},
    {"QLPOINT.CUR", DISK_TEXT, S_CURSOR},
    {"QLACC.INF", DISK_TEXT, S_INF_SUB},
};
const int DiskFileCount = int(std::size(DiskFiles));

// There is no range check: file.section must be a valid index into DiskSections.
DiskFolder DiskFolderOf(const DiskFile& file) { return DiskSections[file.section].folder; }

std::string DiskSetupInfText() { return DiskSetupInfText([](const DiskFile&) { return true; }); }

std::string DiskSetupInfText(const std::function<bool(const DiskFile&)>& onDisk)
{
    std::string text = "[Setup]\r\nTitle=Torvane Quillon Setup\r\n";
    // Starts at 1 so that disk-only files are never listed. Every other section gets its header
    // even when no file passes onDisk; for example, [Help Files] stays empty when QL.HLP is left
    // out.
    for (int s = 1; s < DiskSectionCount; ++s) {
        text += "\r\n[" + std::string(DiskSections[s].name) + "]\r\n";
        for (const DiskFile& f : DiskFiles)
            if (f.section == s && onDisk(f))
                text += std::string(f.file) + "\r\n";
    }
    return text;
}

// The [Strings] keys are the ones the detection code reads: HardwareID matches the recognised
// board, VenderID gives the hardware id, and the key named by the PCI id holds node, group and
// display name. ShortcutIcon is absent, so setup keeps its own value.
std::string DiskDriverInfText()
{
    return std::string("[Version]\r\nSignature=\"$CHICAGO$\"\r\nClass=Display\r\nProvider=%Mfg%\r\n\r\n"
                       "[Manufacturer]\r\n%Mfg%=Mfg\r\n\r\n"
                       "[Mfg]\r\n%QLJXT.DeviceDesc%=QL, ") +
           DISK_PCI_ID +
           "\r\n\r\n"
           "[Strings]\r\n"
           "HardwareID=\"" +
           DISK_HARDWARE_KEY + "\"\r\nVenderID=\"" + DISK_PCI_ID + "\"\r\n" + DISK_PCI_ID + "=\"" +
           DISK_DISPLAY_NODE + "," + DISK_GROUP +
           ",Torvane Quillon\"\r\n"
           "QLJXT.DeviceDesc=\"Torvane Quillon\"\r\n"
           "Mfg=\"Torvane\"\r\n"
           "QLInit=\"QLBOOT.EXE\"\r\n"
           "Uninstall=\"QLREMOVE.EXE\"\r\n"
           "PropertyIni=\"torvane.ini\"\r\n"
           "ItemFileIni0=\"QLTILL.EXE,Tillard 95\"\r\n"
           "ItemFileIni1=\"QLTABGO.EXE,Display Settings\"\r\n"
           "ItemFileIni2=\"QL.HLP,Quillon Help\"\r\n"
           "PropertyIni0=\"Version 4.10 Quillon\"\r\n";
}

std::string DiskRegistryFileText()
{
    // The display class key, System\CurrentControlSet\Services\Class\Display\QL, whose drv value
    // names the display driver file.
    const std::string node = std::string("System\\CurrentControlSet\\Services\\Class\\Display\\") + DISK_DISPLAY_NODE;
    std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" + node +
                       "]\r\n\"DriverDesc\"=\"Torvane Quillon\"\r\n\"Mfg\"=\"Torvane\"\r\n\"DevLoader\"=\"*vdd\"\r\n"
                       "\"drv\"=\"" +
                       win32::kProductDisplayDriverFile + "\"\r\n";
    for (const char* depth : kDepths)
        for (const char* resolution : kResolutions)
            text += "\r\n[HKEY_LOCAL_MACHINE\\" + node + "\\MODES\\" + depth + "\\" + resolution + "]\r\n";
    struct Handler {
        const char* name;
        const char* clsid;
        const char* file;
        const char* description;
    };
    const Handler handlers[] = {{DISK_GROUP, DISK_PROPS_CLSID, "QLPROPS.DLL", "Quill display property pages"},
                                {"3Rozed", DISK_PAGES3D_CLSID, "ARVNPAGE.DLL", "3D option pages"}};
    // Each handler gets three keys: its name under the property sheet handlers with its CLSID as
    // the default value, the CLSID key with its description, and InprocServer32 naming the DLL
    // with apartment threading.
    for (const Handler& h : handlers) {
        text += "\r\n[HKEY_LOCAL_MACHINE\\" + kHandlers + "\\" + h.name + "]\r\n@=\"" + h.clsid + "\"\r\n";
        text += "\r\n[HKEY_CLASSES_ROOT\\CLSID\\" + std::string(h.clsid) + "]\r\n@=\"" + h.description + "\"\r\n";
        text += "\r\n[HKEY_CLASSES_ROOT\\CLSID\\" + std::string(h.clsid) + "\\InprocServer32]\r\n@=\"" + h.file +
                "\"\r\n\"ThreadingModel\"=\"Apartment\"\r\n";
    }
    return text;
}

namespace {

// The bytes of a file of the disk other than "Setup.inf"; nothing when its image is not known.
std::optional<std::string> DiskFileText(const DiskFile& f)
{
    // Text files are found by exact name in kTexts; a name missing there, Setup.inf included,
    // yields nothing.
    if (f.kind == DISK_TEXT) {
        for (const DiskText& t : kTexts)
            if (std::string_view(t.file) == f.file)
                return t.text();
        return std::nullopt;
    }
    // The display driver and QLBRG16 have their own image accessors. Any other name is looked up
    // among the registered module images, and one that is not registered yields nothing.
    if (std::string_view(f.file) == win32::kProductDisplayDriverFile)
        return win32::ImageFileText(win32::ProductDisplayDriverImage());
    if (std::string_view(f.file) == win32::Qlbrg16Image().fileName)
        return win32::ImageFileText(win32::Qlbrg16Image());
    if (const win32::ModuleImage* image = win32::FindModuleImage(f.file))
        return win32::ImageFileText(*image);
    return std::nullopt;
}

} // namespace

std::string WriteDisk(const std::filesystem::path& dir)
{
    std::error_code ec;
    // An existing folder is accepted; only an error in creating it ends the write, with its
    // message.
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return dir.string() + ": " + ec.message();
    const auto write = [&](const char* file, const std::string& text) {
        std::ofstream out(dir / file, std::ios::binary);
        // A file that cannot be opened makes the first insertion fail, so open, write and flush
        // errors all give false.
        return bool(out << text) && bool(out.flush());
    };
    // "Setup.inf" lists what the disk carries: a file built elsewhere comes with its image.
    const auto carried = [](const DiskFile& f) { return DiskFileText(f).has_value(); };
    // Files without bytes are skipped without error. The first failed write ends the whole disk
    // and leaves the files already written in place.
    for (const DiskFile& f : DiskFiles) {
        const bool setupInf = std::string_view(f.file) == DISK_SETUP_INF;
        // Setup.inf is built rather than looked up, with carried deciding which files its sections
        // list.
        const std::optional<std::string> text = setupInf ? DiskSetupInfText(carried) : DiskFileText(f);
        if (text && !write(f.file, *text))
            return (dir / f.file).string() + ": cannot write";
    }
    return {};
}
