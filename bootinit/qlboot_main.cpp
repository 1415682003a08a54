// qlboot: runs the boot initialiser QLBOOT once in a Windows root, as Windows does at every
// start, and prints what the root holds afterwards.
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "bootinit/qlboot.h"
#include "bootinit/qlboot_report.h"
#include "sim/runner.h"

namespace {

// Built from the same constants that main returns, so the help footer lists the exact codes the
// program can return.
const std::string kExitCodes =
    "Exit codes: " + std::to_string(QLBOOT_EXIT_DONE) + " QLBOOT made a full run; " +
    std::to_string(QLBOOT_EXIT_GAVE_UP) +
    " QLBOOT gave up (the display driver is not the product's, or QLCTL32.DLL is missing or finds no board) and "
    "touched nothing; " +
    std::to_string(sim::kExitUsage) + " bad command line; " + std::to_string(sim::kExitRoot) +
    " the root cannot be read, or another run holds it; " + std::to_string(sim::kExitNotStarted) +
    " QLBOOT.EXE could not start (the image or library is named on stderr).";

} // namespace

// Only --root is taken, and it is required. A help request exits through app.exit, and any other
// parse error prints the help and returns kExitUsage.
int main(int argc, char** argv)
{
    CLI::App app{"qlboot: run the boot initialiser QLBOOT once in a virtual Windows 95 root"};
    app.footer(kExitCodes);
    std::string root;
    app.add_option("--root", root, "the Windows root folder, with the product installed")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "qlboot: " << e.what() << "\n\n" << app.help();
        return sim::kExitUsage;
    }
    const int code = RunQlbootInRoot(root, std::cerr);
    // Any code other than QLBOOT's two comes from the runner, which has already reported it on
    // err, so it is returned without printing a report.
    if (code != QLBOOT_EXIT_DONE && code != QLBOOT_EXIT_GAVE_UP)
        return code;
    std::cout << "QLBOOT.EXE ended with " << code << "\n";
    // A report that cannot read the root turns even a completed run into kExitRoot; otherwise
    // QLBOOT's own code is returned.
    if (const std::string failed = PrintRestored(root, std::cout); !failed.empty()) {
        std::cerr << "qlboot: " << failed << "\n";
        return sim::kExitRoot;
    }
    return code;
}
