// qlremove: runs the uninstaller QLREMOVE in a Windows root as Windows starts it from Add/Remove
// Programs, "<Windows folder>QLREMOVE.EXE <group name>", with a script of the user's answers.
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/win32/files.h"
#include "platform/win32/winroot.h"
#include "sim/rootimage.h"
#include "sim/runner.h"
#include "uninstall/qlremove.h"

// Builds QLREMOVE's command line from the root's own Windows folder and the group line, then runs
// it with the script and clock options. It returns QLREMOVE's exit code unchanged, or one of the
// sim codes for usage, root or start failures.
int main(int argc, char** argv)
{
    CLI::App app{"qlremove: run the uninstaller QLREMOVE in a virtual Windows 95 root, on the virtual clock"};
    // The footer's numbers come from the same constants the program returns, so the help text and
    // the real exit codes cannot drift apart.
    app.footer("Exit codes: QLREMOVE's own (" + std::to_string(QLREMOVE_DONE) + " removed, " +
               std::to_string(QLREMOVE_NO_NAME) + " no group name, " + std::to_string(QLREMOVE_NO_KEY) +
               " no such installation, " + std::to_string(QLREMOVE_CANCELLED) + " cancelled); " +
               std::to_string(sim::kExitUsage) + " bad command line or script file; " +
               std::to_string(sim::kExitRoot) + " the root cannot be read, or another run holds it; " +
               std::to_string(sim::kExitNotStarted) +
               " QLREMOVE.EXE could not start (the image or library, such as QLBRG32.DLL, is named on stderr); " +
               std::to_string(sim::kExitScriptStep) + " a script step failed.");
    std::string root, line, script, snap;
    // Stays empty when --for is not given, and is passed on as it is.
    std::optional<uint32_t> forMs;
    bool restart = false;
    app.add_option("--root", root, "the Windows root folder, with the product installed")->required();
    app.add_option("commandline", line, "QLREMOVE's command line: the group name, \"/X \" before it for a silent run");
    app.add_option("--script", script, "the user's steps, in the runner's script language (see winroot run --help)");
    app.add_option("--snap", snap, "the folder for the script's pictures");
    app.add_option("--for", forMs, "end the run after this many milliseconds on the clock");
    app.add_flag("--restart", restart, "start Windows again afterwards when the uninstaller asked for it");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Help is not an error: CLI11 prints it and gives its own exit code.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A parse error prints the reason and then the full help, and ends with kExitUsage before
        // the root is touched.
        std::cerr << "qlremove: " << e.what() << "\n\n" << app.help();
        return sim::kExitUsage;
    }
    sim::RunOptions options;
    options.root = root;
    options.forMs = forMs;
    options.restart = restart;
    // Empty strings leave these options unset rather than setting them to an empty path.
    if (!script.empty())
        options.script = script;
    if (!snap.empty())
        options.snapDir = snap;
    // The Windows folder is asked for inside WorkInExistingRoot, so it is the root's folder and
    // not the host's; an empty returned string means success.
    const std::string why = sim::WorkInExistingRoot(root, [&] {
        char windows[win32::MAX_PATH] = "";
        win32::GetWindowsDirectory(windows, sizeof windows);
        // With a Windows folder of C:\WINDOWS and a line of "/X <group>", this gives
        // "C:\WINDOWS\QLREMOVE.EXE /X <group>", the form Add/Remove Programs uses.
        options.commandLine = std::string(windows) + "\\QLREMOVE.EXE " + line;
        return std::string();
    });
    if (!why.empty()) {
        std::cerr << "qlremove: " << why << "\n";
        return sim::kExitRoot;
    }
    return sim::RunInRoot(options, std::cout, std::cerr);
}
