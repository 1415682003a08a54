// The virtual Windows installation: one host folder standing for drive C:. Every stand-in
// program finds the Windows folder, its System and Inf folders, the .ini files and the
// registry file through here.
//
// Layout below the root (names as created; Windows paths reach them ignoring case):
//   Windows\             the Windows folder (C:\WINDOWS)
//   Windows\System\      the System folder
//   Windows\Inf\         the Inf folder
//   Windows\system.ini, Windows\win.ini
//   Windows\system.reg   the registry, as REGEDIT4 text
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/win32/registry.h"

namespace win32 {

// Chooses the root folder; an empty path goes back to the ARVN_WINROOT environment variable.
void SetWindowsRoot(const std::filesystem::path& root);

// The current root, made absolute, with its folder skeleton and empty .ini files created on
// first use. Throws std::runtime_error when neither SetWindowsRoot nor ARVN_WINROOT gave one.
std::filesystem::path WindowsRoot();

std::filesystem::path WindowsDir();
std::filesystem::path SystemDir();
std::filesystem::path InfDir();
std::filesystem::path SystemIniPath();
std::filesystem::path WinIniPath();
std::filesystem::path RegistryFilePath();

// A host path, or the reason there is none.
struct HostPath {
    std::filesystem::path path;
    std::string error;
    explicit operator bool() const { return error.empty(); }
};

// Maps an absolute Windows path on drive C: ("C:\WINDOWS\SYSTEM\foo.dll", or "\WINDOWS\..."
// for the current drive) to the host path below the root. Either slash separates; each part
// that already exists on the host is matched ignoring case. Other drives, relative and network
// paths, and paths whose ".." would leave the root are refused.
HostPath MapWindowsPath(std::string_view windowsPath);

// TheRegistry() from and to the registry file in the root. Loading replaces the whole registry,
// as a machine starting up would; a root without a registry file gives an empty registry.
FileResult RegistryLoadFromRoot();
FileResult RegistrySaveToRoot();

} // namespace win32
