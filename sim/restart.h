// A start of Windows on a root, carrying out what setup and the uninstaller left for it:
//   1. every running program is ended as Windows ends it: its top-level windows get
//      WM_QUERYENDSESSION and WM_ENDSESSION, then the program and its windows go;
//   2. WININIT.INI [rename] lines are carried out in file order ("NUL=path" deletes,
//      "target=source" moves, replacing the target); a malformed line, or one naming a path the
//      root cannot map, is skipped and reported; the file becomes WININIT.BAK;
//   3. HKEY_DYN_DATA is rebuilt and the board's devices missing from HKLM\Enum are entered again;
//   4. the display driver is chosen again, its mode taken from the registry and its volatile
//      state reset;
//   5. started, in this order: HKLM ...\CurrentVersion\RunServices values, HKLM and then HKCU
//      ...\CurrentVersion\Run values (each in enumeration order), WIN.INI [windows] "load" and
//      "run" (words split at blanks and commas), and the links of the Windows folder's and then
//      the user profile's StartUp folder (by name).
// Each action is a line of the result and of the root's record; a start that fails is recorded
// with its reason and the start goes on.
#pragma once

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace sim {

// On the current root (chosen, its registry loaded); the programs started are left to run.
std::vector<std::string> StartWindowsAgain();

// Whether a program asked for a restart of Windows in the record lines from `from` on.
bool RestartRequestedSince(size_t from);

// `winroot restart`: holds the root, starts Windows again, lets the started programs run until
// they end or wait (bounded), prints every action, ends what still runs and saves the
// registry. kExitRoot when the root cannot be held or read, else 0.
int RestartCommand(const std::filesystem::path& root, std::ostream& out, std::ostream& err);

} // namespace sim
