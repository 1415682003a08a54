// qltill: runs the tray tool QLTILL in a Windows root from its installation folder, as the user
// starts it, with a script of the user's steps beside it (the runner's script language: "tray
// left", "advance 500", "snap-tray modes", "menu \" 800x 600 256 Color\"").
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "control/settings.h"
#include "sim/rootimage.h"
#include "sim/runner.h"

namespace {

constexpr const char* kToolFile = "QLTILL.EXE";

const std::string kExitCodes =
    "Exit codes: QLTILL's own (0 after \"&Exit Tillard\", and 0 when it ends at its start: another instance "
    "runs, the display driver is not the product's, or Windows' Quick Res runs and the options say not to run "
    "beside it; 0 too when the run's time ends first); " +
    std::to_string(sim::kExitUsage) + " bad command line or script file; " + std::to_string(sim::kExitRoot) +
    " the root cannot be read, or another run holds it; " + std::to_string(sim::kExitNotStarted) +
    " QLTILL.EXE could not start (the image or library, such as QLBRG32.DLL, is named on stderr); " +
    std::to_string(sim::kExitScriptStep) + " a script step failed.";

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"qltill: run the display-mode tray tool QLTILL in a virtual Windows 95 root, on the virtual clock"};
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
        std::cerr << "qltill: " << e.what() << "\n\n" << app.help();
        return sim::kExitUsage;
    }
    sim::RunOptions options;
    options.root = root;
    options.forMs = forMs;
    if (!script.empty())
        options.script = script;
    if (!snap.empty())
        options.snapDir = snap;
    const std::string why = sim::WorkInExistingRoot(options.root, [&] {
        char key[2 * QLS_STRING_SIZE] = "";
        char dir[QLS_STRING_SIZE] = "";
        QlsGetRow(QlsProductKeyPath(key, sizeof key) ? key : nullptr, QLS_DEST_DIR, dir);
        options.commandLine = std::string(dir) + (dir[0] && dir[std::strlen(dir) - 1] != '\\' ? "\\" : "") + kToolFile;
        return std::string();
    });
    if (!why.empty()) {
        std::cerr << "qltill: " << why << "\n";
        return sim::kExitRoot;
    }
    return sim::RunInRoot(options, std::cout, std::cerr);
}
