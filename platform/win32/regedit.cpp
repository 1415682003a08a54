/*
 * Provides the registry editor as a module image whose entry point imports one REGEDIT4 file. It
 * takes the file name from the command line, maps that Windows path to a host path, and merges the
 * file into the process-wide registry. Every outcome is recorded as a process event. The exit code
 * is 0 after an import and 1 on any refusal.
 */
#include "platform/win32/regedit.h"

#include <string>

#include "platform/win32/image.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"
#include "platform/win32/winroot.h"

namespace win32 {

namespace {

// The file named on the command line, after the switches ("/s" and the like).
std::string FileArgument(const std::string& arguments)
{
    size_t at = 0;
    // Each pass skips blanks and then one word that starts with '/', and stops at the first other
    // word. For "/s C:\A.REG" the file is "C:\A.REG".
    for (;;) {
        at = arguments.find_first_not_of(" \t", at);
        if (at == std::string::npos || arguments[at] != '/')
            break;
        at = arguments.find_first_of(" \t", at);
    }
    // Reached when only switches or blanks remain, as in "/s", because skipping the last switch
    // leaves npos.
    if (at == std::string::npos)
        return {};
    std::string file = arguments.substr(at);
    if (file.size() >= 2 && file.front() == '"' && file.back() == '"')
        file = file.substr(1, file.size() - 2);
    while (!file.empty() && (file.back() == ' ' || file.back() == '\t'))
        file.pop_back();
    return file;
}

int RegistryEditorMain(HINSTANCE, HINSTANCE, char* commandLine, int)
{
    const std::string file = FileArgument(commandLine ? commandLine : "");
    if (file.empty()) {
        RecordProcessEvent("regedit refused: no file named");
        return 1;
    }
    const HostPath host = MapWindowsPath(file);
    if (!host) {
        RecordProcessEvent("regedit refused " + file + ": " + host.error);
        return 1;
    }
    // Merge adds to the keys already held rather than clearing the registry first.
    const FileResult loaded = TheRegistry().Load(host.path, LoadMode::Merge);
    if (!loaded) {
        RecordProcessEvent("regedit refused " + file + ": " + loaded.error);
        return 1;
    }
    RecordProcessEvent("regedit imported " + file);
    return 0;
}

constexpr VersionString kStrings[] = {
    {"CompanyName", "Windows"},
    {"FileDescription", "Registry Editor"},
    {"FileVersion", "4.00"},
};
constexpr ImageVersion kVersion{0x0409, 0x04E4, kStrings};

const ModuleImage kImage = {"REGEDIT.EXE", nullptr, nullptr, {}, {}, &RegistryEditorMain, {}, {}, &kVersion};

} // namespace

const ModuleImage& RegistryEditorImage() { return kImage; }

bool InstallRegistryEditor(std::string_view windowsPath)
{
    RegisterModuleImage(kImage, ImageReach::FromFile);
    return InstallImageFile(kImage, windowsPath);
}

} // namespace win32
