/*
 * Builds a fresh Windows 95 root for one board profile, reports its size, installs the product
 * into it and then runs a chain of demo steps against that root, each printing lines under a
 * 20-character "the desktop" column. The helpers here do most of their work inside the root
 * through sim::WorkInExistingRoot, gathering output in a stream and echoing it line by line with
 * the column left blank. PlayDesktop fixes the order: create, dump, install, then the steps,
 * stopping at the first one that returns false.
 */
#include "demo/desktop.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "bootinit/qlboot_report.h"
#include "control/qlctl32_report.h"
#include "control/report.h"
#include "control/settings.h"
#include "demo/controls_picture.h"
#include "demo/display_properties.h"
#include "demo/primitives.h"
#include "demo/qltill_act.h"
#include "demo/qlprops_act.h"
#include "demo/tray_act.h"
#include "demo/restart_act.h"
#include "demo/pages3d_act.h"
#include "demo/setup_act.h"
#include "demo/script_run.h"
#include "platform/board/display_state.h"
#include "platform/win32/clock.h"
#include "platform/win32/display.h"
#include "platform/win32/outside.h"
#include "platform/win32/profile.h"
#include "platform/win32/registry.h"
#include "sim/installed.h"
#include "sim/rootimage.h"
#include "sim/runner.h"
#include "tools/cursor/qlprik_run.h"

namespace {

// Starts the outside power-saving and desktop tools in the root and prints the windows they
// show, as `winroot run ROOT --script S -- "C:\QL\qldpms.exe"` with S ending in list-windows.
bool ListDesktopWindows(const std::filesystem::path& root)
{
    // The Windows root is set only while the outside programs are installed, then cleared so
    // nothing after this sees it.
    win32::SetWindowsRoot(root);
    const bool installed = win32::InstallOutsidePrograms("C:\\QL");
    win32::SetWindowsRoot({});
    // A failed install yields a result with sim::kExitRoot and a message, so the single check
    // below reports both failures alike. The script starts qldesktp.exe, waits for its
    // QLT:QLDESKTP.BTN window, then lists the windows.
    const ScriptRun run =
        installed ? RunScriptInRoot(root, "C:\\QL\\qldpms.exe",
                                    "start C:\\QL\\qldesktp.exe\nwait-window QLT:QLDESKTP.BTN\nlist-windows\n",
                                    std::nullopt, 1000)
                  : ScriptRun{sim::kExitRoot, "", "the tools cannot be installed"};
    // Any nonzero exit code counts as failure, and none of the script's output is printed.
    if (run.code != 0) {
        std::printf("%-20s desktop: the tools did not run: %s\n", "the desktop", run.err.c_str());
        return false;
    }
    // Each output line goes under an empty 20-wide first column, so it lines up beneath the "the
    // desktop" label.
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        std::printf("%-20s %s\n", "", line.c_str());
    return true;
}

// What the display driver offers the utilities on each board, and the display of the act's
// root once Windows has started with the product's driver.
bool PrintDisplays(const std::filesystem::path& root)
{
    // Every known profile is listed, not just the demo's board; a DisplayState is built from the
    // profile alone, without any root.
    for (const board::BoardProfile& p : board::BoardProfiles()) {
        const board::DisplayState display(p);
        std::string rates;
        // Each rate gets a leading space, so rates {60, 75} print as "rates 60 75".
        for (uint32_t rate : display.Rates())
            rates += " " + std::to_string(rate);
        std::printf("%-20s display of %s: %s, processor %u, %zu Windows modes, mode table %zu entries, rates%s\n",
                    "the desktop", p.name, board::ChipOf(p).name, board::ChipOf(p).processorCode,
                    display.Modes().size(), display.ModeTable().size(), rates.c_str());
    }
    std::ostringstream shown;
    // The lambda returns an empty string on success; any text it or WorkInExistingRoot returns is
    // treated as the error.
    const std::string error = sim::WorkInExistingRoot(root, [&] {
        sim::RegisterRunnerImages();
        win32::StartWindowsDisplay();
        win32::PrintDisplay(shown);
        return std::string();
    });
    // On error the captured display text is dropped and only the message is printed.
    if (!error.empty()) {
        std::printf("%-20s desktop: %s\n", "the desktop", error.c_str());
        return false;
    }
    std::printf("%-20s the display after a start with the product's driver:\n", "the desktop");
    std::istringstream lines(shown.str());
    for (std::string line; std::getline(lines, line);)
        std::printf("%-20s %s\n", "", line.c_str());
    return true;
}

// The board as every utility sees it through QLCTL32, on each channel the display driver may
// offer.
bool PrintBoardThroughQlctl32(const std::filesystem::path& root)
{
    std::ostringstream seen;
    const std::string error = sim::WorkInExistingRoot(root, [&] {
        sim::RegisterRunnerImages();
        // QLCTL32 is loaded afresh for each channel setting and freed before the next; a failed
        // switch or load ends the loop at once with that message.
        for (const char* channel : {"thunk", "escape", "none"}) {
            if (std::string why = win32::SetDisplaySwitch("channel", channel); !why.empty())
                return why;
            QlctlLoaded loaded = LoadQlctl32();
            if (!loaded.control)
                return std::string("QLCTL32.DLL cannot be loaded");
            seen << "channel " << channel << ":\n";
            PrintBoardAsSeen(loaded.control, seen);
            FreeQlctl32(loaded);
        }
        // Puts the channel back to "thunk" after all three; its result becomes the lambda's
        // result, so a failure here is reported too.
        return win32::SetDisplaySwitch("channel", "thunk");
    });
    if (!error.empty()) {
        std::printf("%-20s card control: %s\n", "the desktop", error.c_str());
        return false;
    }
    std::printf("%-20s the board as QLCTL32 shows it to the utilities:\n", "the desktop");
    std::istringstream lines(seen.str());
    for (std::string line; std::getline(lines, line);)
        std::printf("%-20s %s\n", "", line.c_str());
    return true;
}

// What a user left behind on a 16-bit desktop (cursor, a darker red block of the ramp, the
// power timers, the screen's position), then QLBOOT run as after a mode change, and what it
// restored.
bool RunBootInitialiser(const std::filesystem::path& root)
{
    // Writes the user's leftovers into the registry, then saves the registry into the root; the
    // save's error text is the lambda's result.
    const std::string error = sim::WorkInExistingRoot(root, [] {
        const std::string product = "SOFTWARE\\TORVANE\\Quillon";
        QlsPutString((product + "\\Quill Cursor").c_str(), "Cursor", "64,255,0,0,0,0,255");
        QlsPutString((product + "\\Quill Monitor").c_str(), "Low Power", "10");
        std::string darker;
        // Builds 32 hex pairs holding i/2, so the string runs 00 00 01 01 … 0f 0f, 64 characters
        // in all.
        for (int i = 0; i < 32; ++i) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", i / 2);
            darker += pair;
        }
        QlsPutString((product + "\\Quill Palette").c_str(), "palr0", darker.c_str());
        win32::SetScreenMode({800, 600, 16, 0});
        // When the root has no display state, no Position value is written and nothing is
        // reported.
        if (const std::optional<board::DisplayState> display = board::RootDisplayState()) {
            const win32::ScreenMode mode = display->Data().mode;
            // The value name carries the refresh rate of the mode the display state reports, e.g.
            // 75 gives "Position75", under that mode's settings key.
            QlsPutString(win32::ModeSettingsKey(mode).c_str(), ("Position" + std::to_string(mode.refreshRate)).c_str(),
                         "8,-4");
        }
        return win32::RegistrySaveToRoot().error;
    });
    std::ostringstream err, restored;
    // The clock mode is saved before QLBOOT and put back after it, so whatever mode QLBOOT leaves
    // does not reach later steps.
    const win32::Clock::Mode mode = win32::TheClock().GetMode();
    // QLBOOT runs only when the registry was prepared; otherwise the code is sim::kExitRoot.
    const int code = error.empty() ? RunQlbootInRoot(root, err) : sim::kExitRoot;
    win32::TheClock().SetMode(mode);
    // The restored settings are read even after a failure, so their error text can join the
    // message.
    const std::string printed = PrintRestored(root, restored);
    // Success needs exit code 1 exactly; the three error texts are joined with no separator.
    if (!error.empty() || !printed.empty() || code != 1) {
        std::printf("%-20s boot initialiser: %s%s%s\n", "the desktop", error.c_str(), printed.c_str(), err.str().c_str());
        return false;
    }
    std::printf("%-20s QLBOOT after a change to 16 bits ended with %d and restored:\n", "the desktop", code);
    std::istringstream lines(restored.str());
    for (std::string line; std::getline(lines, line);)
        std::printf("%-20s %s\n", "", line.c_str());
    return true;
}

} // namespace

bool PlayDesktop(const std::string& folder, const board::BoardProfile& profile)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::path(folder) / "winroot";
    std::error_code ec;
    // Errors go to `ec` and are ignored, so a missing root on the first run is not a failure.
    fs::remove_all(root, ec); // the previous demo run's root
    sim::NewRootOptions options;
    options.board = profile.key;
    options.user = "Demo";
    if (const std::string error = sim::CreateRoot(root, options); !error.empty()) {
        std::printf("%-20s desktop: %s\n", "the desktop", error.c_str());
        return false;
    }
    sim::DumpOptions chosen;
    chosen.tree = true;
    std::ostringstream tree;
    if (const std::string error = sim::DumpRoot(root, chosen, tree); !error.empty()) {
        std::printf("%-20s desktop: %s\n", "the desktop", error.c_str());
        return false;
    }
    // Lines starting with "###" are skipped; a line ending in a backslash counts as a folder and
    // any other line as a file, and the ternary picks which counter to bump.
    int folders = 0, files = 0;
    std::istringstream lines(tree.str());
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("###"))
            ++(line.ends_with("\\") ? folders : files);
    win32::HKEY devices{};
    win32::DWORD deviceCount = 0;
    // In Win32 argument order the fifth argument receives the subkey count, so the devices are the
    // subkeys of Config Manager\Enum; if the key does not open, the count stays 0.
    if (win32::RegOpenKey(win32::HKEY_DYN_DATA, "Config Manager\\Enum", &devices) == win32::ERROR_SUCCESS) {
        win32::RegQueryInfoKey(devices, nullptr, nullptr, nullptr, &deviceCount, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr);
        win32::RegCloseKey(devices);
    }
    char driver[64];
    // An empty default leaves `driver` empty when the entry is absent; longer values are cut to 63
    // characters.
    win32::GetPrivateProfileString("boot", "display.drv", "", driver, sizeof driver, "SYSTEM.INI");
    std::printf("%-20s a fresh Windows 95 for %s in %s: %d folders, %d files, %u devices, display.drv=%s\n",
                "the desktop", profile.name, root.string().c_str(), folders, files, deviceCount, driver);
    if (const std::string error = sim::InstallProductInRoot(root); !error.empty()) {
        std::printf("%-20s desktop: %s\n", "the desktop", error.c_str());
        return false;
    }
    std::ostringstream settings;
    PrintProductSettings(settings);
    std::printf("%-20s the product installed as setup leaves it; its settings:\n%s", "the desktop",
                settings.str().c_str());
    // The && chain stops at the first step that returns false and returns that false. Three steps
    // build pictures from their own roots beside "winroot" (plain, jxt and setup), and every
    // picture goes into the "desktop" folder.
    return PrintDisplays(root) && PrintBoardThroughQlctl32(root) && ListDesktopWindows(root) &&
           SavePrimitivesPicture(root, fs::path(folder) / "desktop") &&
           SaveControlsPictures(root, fs::path(folder) / "desktop") &&
           SaveTrayMenuPicture(root, fs::path(folder) / "desktop") &&
           SwitchModeWithTillard(root, fs::path(folder) / "desktop") &&
           SaveQuillonPicture(root, fs::path(folder) / "desktop") &&
           RunBootInitialiser(root) &&
           PictureFlightMidway(root, fs::path(folder) / "desktop") &&
           SaveDisplayPropertiesPictures(fs::path(folder) / "winroot-plain", fs::path(folder) / "desktop") &&
           SaveJxtControlPictures(fs::path(folder) / "winroot-jxt", fs::path(folder) / "desktop") &&
           ShowWindowsStart(root) &&
           PictureSetupDialogs(fs::path(folder) / "winroot-setup", fs::path(folder) / "desktop");
}
