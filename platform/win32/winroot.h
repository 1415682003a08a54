// The virtual Windows installation: one host folder standing for drive C:. Every stand-in
// program finds the Windows folder, its System and Inf folders, the .ini files and the
// registry file through here.
//
// Layout below the root (names as created; Windows paths reach them ignoring case):
//   Windows\             the Windows folder (C:\WINDOWS)
//   Windows\System\      the System folder
//   Windows\Inf\ (with Other\), Windows\Cursors\ and Windows\Temp\ folders
//   Windows\system.ini, Windows\win.ini, Windows\control.ini
//   Windows\system.reg   the registry, as REGEDIT4 text
//   the shell folders (Desktop, Start Menu\Programs\StartUp, or their Japanese names) under
//   Windows\ and, when the root has a user, under Windows\Profiles\<user>\ as well
//   <stand-ins>\         the stand-ins' own state (the root's facts, the run lock); its name
//                        is not a valid Windows name, so no Windows path reaches it
//
// Host names are UTF-8; Windows paths are ANSI in the root's code page.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/registry.h"

namespace win32 {

enum class Language { English, Japanese };
enum class MachineKind { PcAt, Pc98 };

// What a root says about the Windows it holds; every program of a run, and every later command
// on the root, reads the same facts.
struct RootFacts {
    Language language = Language::English;
    MachineKind machine = MachineKind::PcAt;
    std::string user;                 // ANSI; empty when the root has no user profile
    unsigned dpi = 96;
    std::string board;                // the board profile's key; empty without a board
    std::vector<std::string> devices; // hardware keys below HKLM\Enum, in Config Manager order
    bool operator==(const RootFacts&) const = default;
};

// Chooses the root folder; an empty path goes back to the ARVN_WINROOT environment variable.
void SetWindowsRoot(const std::filesystem::path& root);

// The current root, made absolute, with its facts applied (machine, language, code page) and
// its folder skeleton and empty .ini files created on first use. Throws std::runtime_error when
// neither SetWindowsRoot nor ARVN_WINROOT gave one, or when its facts cannot be read.
std::filesystem::path WindowsRoot();

// The current root's facts, and a change of them: stored in the root, applied at once, and the
// skeleton completed for them.
RootFacts CurrentRootFacts();
void SetRootFacts(const RootFacts& facts);

std::filesystem::path WindowsDir();
std::filesystem::path SystemDir();
std::filesystem::path InfDir();
std::filesystem::path SystemIniPath();
std::filesystem::path WinIniPath();
std::filesystem::path RegistryFilePath();
std::filesystem::path StateDir();

// The shell folders below a base (the Windows folder or a profile), in the language's names:
// desktop, programs, start-up. Windows paths, ANSI, each ending with a backslash.
struct ShellFolderNames {
    std::string desktop, programs, startup;
};
ShellFolderNames ShellFolders(Language language);

// A host path, or the reason there is none with Windows' error code.
struct HostPath {
    std::filesystem::path path;
    std::string error;
    DWORD code = 0;
    explicit operator bool() const { return error.empty(); }
};

// Maps an absolute Windows path on drive C: ("C:\WINDOWS\SYSTEM\foo.dll", or "\WINDOWS\..."
// for the current drive) to the host path below the root. Either slash separates (never the
// trail byte of a double-byte character); each part that already exists on the host is matched
// ignoring case; trailing dots and blanks of a name are dropped, as Windows does. Other drives
// and relative paths (ERROR_PATH_NOT_FOUND), network paths (ERROR_BAD_NETPATH), names with
// characters Windows forbids (ERROR_INVALID_NAME) and ".." that would leave the root
// (ERROR_PATH_NOT_FOUND) are refused.
HostPath MapWindowsPath(std::string_view windowsPath);

// Whether an ANSI name can name a file or folder on Windows: not empty, and no character
// Windows forbids (control characters, < > : " / \ | ? *); a trail byte is not a character.
bool IsWindowsName(std::string_view ansiName);

// The Windows path of a host path below the root ("C:\WINDOWS\win.ini"), in ANSI.
std::optional<std::string> WindowsPathOf(const std::filesystem::path& host);

// TheRegistry() from and to the registry file in the root. Loading replaces the whole registry,
// as a machine starting up would, and rebuilds HKEY_DYN_DATA from the root's devices; a root
// without a registry file gives a registry holding only HKEY_DYN_DATA.
FileResult RegistryLoadFromRoot();
FileResult RegistrySaveToRoot();

// One run at a time per root: holding fails with the reason while another run holds it. The
// hold ends with the object (or the process).
class RootHold {
public:
    static std::optional<RootHold> Take(const std::filesystem::path& root, std::string* why);
    RootHold(RootHold&& other) noexcept;
    RootHold& operator=(RootHold&&) = delete;
    ~RootHold();

private:
    explicit RootHold(int fd) : fd_(fd) {}
    int fd_;
};

// Windows' folder queries: the length copied (without the terminator) or, when the buffer is
// too small, the size it needs (with the terminator).
UINT GetWindowsDirectory(char* buffer, UINT size);
UINT GetSystemDirectory(char* buffer, UINT size);
DWORD GetTempPath(DWORD size, char* buffer);

} // namespace win32
