// An installed product in a root, for the utilities' tests before setup exists: what setup
// leaves behind for the product's display driver to answer and for the programs to find their
// settings and each other. Setup's own tests check that it writes the same.
//
// Written into the root:
// - SYSTEM.INI [boot] "display.drv" = "pnpdrvr.drv" and the rest of setup's [boot],
//   [boot.description] and [386Enh] entries;
// - the display device's Enum instances naming the class node "Display\<node>", which names the
//   product's display driver file (in "drv"); the file itself in System; the standard driver's
//   class node removed;
// - MODES\<depth>\<width>,<height> keys below the class node for the modes the board profile
//   offers;
// - P\Installation "DestDir", "DisplayNode" and "PropertyIni";
// - the two property sheet handler keys with their HKCR\CLSID entries;
// - the image files of every deliverable the build has registered, in their folders, and the
//   outside QLBRG16.DLL in System (unless left out).
#pragma once

#include <filesystem>
#include <string>

#include "dispprops/qlprops.h"
#include "platform/win32/display.h"
#include "setup/setup_disk.h"

namespace sim {

inline constexpr const char* kProductDriverFile = win32::kProductDisplayDriverFile;
inline constexpr const char* kHandlersKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display\\shellex\\PropertySheetHandlers";
inline constexpr const char* kPropsHandlerClsid = DISK_PROPS_CLSID;
inline constexpr const char* kPages3dHandlerClsid = DISK_PAGES3D_CLSID;

struct InstallOptions {
    std::string group = "Quillon"; // the product key's name and the display name
    std::string node = "QL";       // the display class node
    std::string destDir = "C:\\QL\\";
    std::string propertyIni = "torvane.ini";
    bool qlbrg16 = true; // the 16-bit half of the restart thunk in System
};

// Only the display part: SYSTEM.INI's display driver, the display device's class node with its
// MODES keys and the driver file, so that the product's driver answers from the next start.
// Into the current root (chosen, its registry loaded); the caller saves the registry. Throws
// std::runtime_error with the reason.
void ActivateProductDriver(const InstallOptions& options = {});
// Holds an existing root, activates the product's driver, saves and starts Windows' display.
std::string ActivateProductDriverInRoot(const std::filesystem::path& root);

// Into the current root (chosen, its registry loaded); the caller saves the registry. Empty on
// success, else the reason.
std::string InstallProduct(const InstallOptions& options = {});
// Holds an existing root, loads its registry, installs and saves.
std::string InstallProductInRoot(const std::filesystem::path& root, const InstallOptions& options = {});

} // namespace sim
