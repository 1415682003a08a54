// qlprik: runs the cursor tool QLPRIK in a Windows root from the installation folder, as the boot
// initialiser starts it, with a script of the user's steps beside it (the runner's script
// language); `winroot log ROOT` then shows the pointer's path.
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "sim/runner.h"
#include "tools/cursor/qlprik_run.h"

namespace {

const std::string kExitCodes =
    "Exit codes: QLPRIK's own (the last message's wParam: 0 after WM_DESTROY, and 0 when another instance runs "
    "or the run's time ends first); " +
    std::to_string(sim::kExitUsage) + " bad command line or script file; " + std::to_string(sim::kExitRoot) +
    " the root cannot be read, or another run holds it; " + std::to_string(sim::kExitNotStarted) +
    " qlprik.exe could not start (the image or library, such as QLHOOKS.DLL, is named on stderr); " +
    std::to_string(sim::kExitScriptStep) + " a script step failed.";

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"qlprik: run the cursor tool QLPRIK in a virtual Windows 95 root, on the virtual clock"};
    app.footer(kExitCodes);
    std::string root, script, snap;
    std::optional<uint32_t> forMs;
    app.add_option("--root", root, "the Windows root folder, with the product installed")->required();
    app.add_option("--script", script, "the user's steps, in the runner's script language (see winroot run --help)");
    app.add_option("--snap", snap, "the folder for the script's pictures");
    app.add_option("--for", forMs, "end the run after this many milliseconds on the clock");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "qlprik: " << e.what() << "\n\n" << app.help();
        return sim::kExitUsage;
    }
    sim::RunOptions options;
    options.root = root;
    options.forMs = forMs;
    if (!script.empty())
        options.script = script;
    if (!snap.empty())
        options.snapDir = snap;
    return RunQlprikInRoot(options, std::cout, std::cerr);
}
