// qltabgo: runs the tab launcher QLTABGO in a Windows root from the installation folder, as the
// tray tool starts it: Display Properties opens at the product's information page. A script of
// the user's steps (the runner's script language) may run beside it and picture the sheet.
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "control/settings.h"
#include "sim/rootimage.h"
#include "sim/runner.h"
#include "tools/tabgo/qltabgo.h"

namespace {

// The help footer, built from the constants so that the codes printed always match the ones
// returned.
const std::string kExitCodes =
    "Exit codes: QLTABGO's own, " + std::to_string(QLTABGO_EXIT) + " in every case; " +
    std::to_string(sim::kExitUsage) + " bad command line or script file; " + std::to_string(sim::kExitRoot) +
    " the root cannot be read, has no product installed, or another run holds it; " +
    std::to_string(sim::kExitNotStarted) + " QLTABGO.EXE could not start; " + std::to_string(sim::kExitScriptStep) +
    " a script step failed.";

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"qltabgo: open Display Properties at the product's page with QLTABGO in a virtual Windows 95 root"};
    app.footer(kExitCodes);
    std::string root, script, snap;
    // Left unset when --for is not given.
    std::optional<uint32_t> forMs;
    app.add_option("--root", root, "the Windows root folder, with the product installed")->required();
    app.add_option("--script", script, "the user's steps, in the runner's script language (see winroot run --help)");
    app.add_option("--snap", snap, "the folder for the script's pictures and of the windows left at the end");
    app.add_option("--for", forMs, "end the run after this many milliseconds on the clock");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "qltabgo: " << e.what() << "\n\n" << app.help();
        return sim::kExitUsage;
    }
    sim::RunOptions options;
    options.root = root;
    options.forMs = forMs;
    // Empty strings leave the script and the picture folder unset.
    if (!script.empty())
        options.script = script;
    if (!snap.empty())
        options.snapDir = snap;
    // Inside the root, the product's destination folder is read and QLTABGO.EXE is appended to it,
    // with a backslash added only when the folder does not already end in one.
    const std::string why = sim::WorkInExistingRoot(options.root, [&] {
        char key[2 * QLS_STRING_SIZE] = "";
        char dir[QLS_STRING_SIZE] = "";
        // A missing key, a missing row or an empty folder is reported the same way, as not
        // installed.
        if (!QlsProductKeyPath(key, sizeof key) || !QlsGetRow(key, QLS_DEST_DIR, dir) || !dir[0])
            return std::string("the product is not installed");
        options.commandLine = dir;
        if (options.commandLine.back() != '\\')
            options.commandLine += '\\';
        options.commandLine += QLTABGO_FILE;
        return std::string();
    });
    if (!why.empty()) {
        std::cerr << "qltabgo: " << why << "\n";
        // Every failure in reaching the root exits with kExitRoot.
        return sim::kExitRoot;
    }
    return sim::RunInRoot(options, std::cout, std::cerr);
}
