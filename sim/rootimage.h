// Fresh Windows 95 roots and what is in them: the work behind the winroot command, kept apart
// from its command line so that tests and the demo call it directly.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win32/winroot.h"

namespace sim {

struct NewRootOptions {
    std::string board = "ruzizmx"; // a key of the board profiles
    win32::Language language = win32::Language::English;
    win32::MachineKind machine = win32::MachineKind::PcAt;
    std::string user;               // UTF-8; empty for a root without user profiles
    unsigned dpi = 96;              // 96 or 120
};

// Makes a fresh Windows 95 in dir, which must not exist or be empty. Empty on success, else
// the reason; a refused command changes nothing.
std::string CreateRoot(const std::filesystem::path& dir, const NewRootOptions& options);

struct DumpOptions {
    bool tree = false;
    std::vector<std::string> iniFiles;     // Windows paths
    std::vector<std::string> registryKeys; // "HKEY_LOCAL_MACHINE\..."
    bool Empty() const { return !tree && iniFiles.empty() && registryKeys.empty(); }
};

// Writes what the root holds, in UTF-8: the tree (files with sizes and in-use marks), the INI
// files' text and the REGEDIT4 text of the keys, in that order; with nothing chosen, the tree,
// the three INI files of the Windows folder and the registry's three roots. Empty on success,
// else the reason (a folder that is not a root, a root another run holds, a missing key).
std::string DumpRoot(const std::filesystem::path& dir, const DumpOptions& options, std::ostream& out);

// Holds an existing root for a command; nothing, with the reason, when dir is not a root or
// another run holds it.
std::optional<win32::RootHold> HoldExistingRoot(const std::filesystem::path& dir, std::string* why);

// Holds an existing root, chooses it, loads its registry and runs work while holding it. Empty
// on success, else the reason (the hold's, the registry's or what work answered or threw).
std::string WorkInExistingRoot(const std::filesystem::path& dir, const std::function<std::string()>& work);

// Windows finding the root's devices again at a start: each device of the root's board that has
// no entry below HKLM\Enum gets the entry a fresh root has. Into the current root (chosen, its
// registry loaded); the keys entered, below HKLM\Enum.
std::vector<std::string> EnterMissingDevices();

} // namespace sim
