/*
 * Adds a RunServices value pointing at QLBOOT to the root's registry and saves the registry into
 * the root. It then runs the restart command and echoes each line of its output, indented under a
 * heading.
 */
#include "demo/restart_act.h"

#include <cstdio>
#include <sstream>
#include <string>

#include "platform/win32/clock.h"
#include "platform/win32/registry.h"
#include "platform/win32/winroot.h"
#include "sim/restart.h"
#include "sim/rootimage.h"

bool ShowWindowsStart(const std::filesystem::path& root)
{
    // The run-services entry setup leaves for the boot initialiser.
    const std::string error = sim::WorkInExistingRoot(root, [] {
        win32::HKEY key{};
        // RegCreateKey also opens an existing key, so a repeated run writes over the same value.
        if (win32::RegCreateKey(win32::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices",
                                &key) != win32::ERROR_SUCCESS)
            return std::string("cannot create the RunServices key");
        const std::string boot = "C:\\QL\\QLBOOT.EXE";
        // The length counts the terminating zero, which REG_SZ data is stored with.
        win32::RegSetValueEx(key, "QLBOOT", 0, win32::REG_SZ, reinterpret_cast<const win32::BYTE*>(boot.c_str()),
                             win32::DWORD(boot.size() + 1));
        win32::RegCloseKey(key);
        return win32::RegistrySaveToRoot().error;
    });
    std::ostringstream out, err;
    // The clock's mode is saved and put back around the restart so the scenes after it keep their
    // mode; -1 stands in for the code when the registry step failed.
    const win32::Clock::Mode mode = win32::TheClock().GetMode();
    const int code = error.empty() ? sim::RestartCommand(root, out, err) : -1;
    win32::TheClock().SetMode(mode);
    if (code != 0) {
        std::printf("%-20s start of Windows: %s%s\n", "the desktop", error.c_str(), err.str().c_str());
        return false;
    }
    std::printf("%-20s Windows started again:\n", "the desktop");
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);)
        std::printf("%-20s %s\n", "", line.c_str());
    return true;
}
