// setup: runs the board's setup from a distribution disk in a Windows root, with a script of
// the user's answers, or writes the disk the build makes.
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include <CLI/CLI.hpp>

#include "setup/setup.h"
#include "setup/setup_disk.h"
#include "sim/runner.h"

namespace {

namespace fs = std::filesystem;

// Shown as the help footer after the options; the command-line test looks for " 2 ", " 64 ", " 65
// ", " 66 " and " 67 " in the --help output.
constexpr const char* kExitCodes =
    "Exit codes: 0 setup ran to its end; 1 setup did not run (another setup runs, or the user quit); 2 setup ended "
    "through its fatal dialog or found no board; 64 bad command line, missing disk folder or unreadable script; "
    "65 the root cannot be read, or another run holds it; 66 setup could not start; 67 a scripted step failed.";

// Where the disk is put in the root: C:\DISK.
constexpr const char* kDiskInRoot = "DISK";

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"setup: installs the board's drivers and utilities into a virtual Windows root"};
    app.footer(kExitCodes);
    std::string root, disk, script, snap, writeDisk;
    app.add_option("--root", root, "the Windows root");
    app.add_option("--disk", disk, "the distribution disk's folder");
    app.add_option("--script", script, "the user's answers, one step a line (dialog ID [type TEXT] EVENT)");
    app.add_option("--snap", snap, "a folder for the pictures of the dialogs shown");
    app.add_option("--write-disk", writeDisk, "writes the distribution disk into this folder and ends");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help or the parse error and returns 0 for --help, so help ends with
        // 0 and every other parse failure ends with the usage code.
        const int code = app.exit(e);
        return code == 0 ? 0 : sim::kExitUsage;
    }
    if (!writeDisk.empty()) {
        // --write-disk ignores every other option. The runner's images are registered before
        // WriteDisk, in the same order the tests' MakeRoot uses, and an empty string back means
        // the disk was written.
        sim::RegisterRunnerImages();
        if (const std::string failed = WriteDisk(writeDisk); !failed.empty()) {
            std::cerr << failed << "\n";
            return sim::kExitRoot;
        }
        return 0;
    }
    if (root.empty() || disk.empty()) {
        std::cerr << "--root and --disk are needed\n";
        return sim::kExitUsage;
    }
    std::error_code ec;
    // The error_code overloads return false instead of throwing; a missing disk folder counts as a
    // bad command line, and a missing root as a root error.
    if (!fs::is_directory(disk, ec)) {
        std::cerr << disk << ": no such disk folder\n";
        return sim::kExitUsage;
    }
    if (!fs::is_directory(root, ec)) {
        std::cerr << root << ": no such root\n";
        return sim::kExitRoot;
    }
    const fs::path target = fs::path(root) / kDiskInRoot;
    fs::create_directories(target, ec);
    // The whole disk folder is copied into C:\DISK, replacing files left by an earlier copy, so
    // setup can be started at a Windows path; only the copy's error code decides here.
    fs::copy(disk, target, fs::copy_options::overwrite_existing | fs::copy_options::recursive, ec);
    if (ec) {
        std::cerr << target.string() << ": " << ec.message() << "\n";
        return sim::kExitRoot;
    }
    sim::RunOptions run;
    run.root = root;
    // Gives C:\DISK\SETUP.EXE. Script and snapshot folder stay unset when they are not given, and
    // RunInRoot's result becomes the program's exit code.
    run.commandLine = std::string("C:\\") + kDiskInRoot + "\\SETUP.EXE";
    if (!script.empty())
        run.script = script;
    if (!snap.empty())
        run.snapDir = snap;
    return sim::RunInRoot(run, std::cout, std::cerr);
}
