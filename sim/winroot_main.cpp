// winroot: makes a fresh Windows 95 root for the stand-ins, shows what a root holds, and runs
// programs in it.
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "sim/installed.h"
#include "sim/restart.h"
#include "sim/rootimage.h"
#include "sim/runner.h"

namespace {

// Shared by the top-level help and the run subcommand's help.
constexpr const char* kExitCodes =
    "Exit codes: 0 done (run: otherwise the program's own exit code); 64 bad command line or unreadable script; "
    "65 the root cannot be made or read, or another run holds it; 66 the program could not start (the image or "
    "library is named on stderr); 67 a scripted step failed or a script line was not understood.";

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"winroot: a virtual Windows 95 root for the board's programs"};
    app.footer(kExitCodes);
    // Exactly one subcommand must be given. Since only that one parses, the single dir variable
    // can serve every subcommand that takes DIR.
    app.require_subcommand(1);

    std::string dir;
    sim::NewRootOptions made;
    // Language and machine are read as text, limited to the listed choices, and turned into enums
    // only after parsing.
    std::string language = "en", machine = "at";
    CLI::App* create = app.add_subcommand("new", "make a fresh Windows 95 in DIR (missing or empty)");
    create->add_option("DIR", dir, "the root folder")->required();
    create->add_option("--board", made.board, "board profile key")->capture_default_str();
    create->add_option("--lang", language, "language of Windows")->check(CLI::IsMember({"en", "ja"}))->capture_default_str();
    create->add_option("--machine", machine, "PC/AT or PC-98")->check(CLI::IsMember({"at", "pc98"}))->capture_default_str();
    create->add_option("--user", made.user, "a user with a profile folder");
    create->add_option("--dpi", made.dpi, "screen DPI")->check(CLI::IsMember({96u, 120u}))->capture_default_str();
    // "product" makes the root as usual and then switches its display driver; a failure in making
    // the root skips that step.
    std::string driver = "standard";
    create->add_option("--driver", driver, "the display driver Windows starts with: standard, or product (as if installed)")
        ->check(CLI::IsMember({"standard", "product"}))
        ->capture_default_str();

    std::vector<std::string> sets;
    CLI::App* display = app.add_subcommand(
        "display", "print the display's state and the requests its driver received, after changing switches");
    display->add_option("DIR", dir, "the root folder")->required();
    display->add_option("--set", sets, "NAME=VALUE: a switch of the display (repeatable; a wrong name lists them)");

    sim::DumpOptions shown;
    CLI::App* dump = app.add_subcommand("dump", "print what the root in DIR holds (everything when nothing is chosen)");
    dump->add_option("DIR", dir, "the root folder")->required();
    dump->add_flag("--tree", shown.tree, "files with sizes and in-use marks");
    dump->add_option("--ini", shown.iniFiles, "an INI file, as a Windows path");
    dump->add_option("--registry", shown.registryKeys, "a registry key, as REGEDIT4 text");

    sim::RunOptions run;
    std::string time = "virtual", script, snap;
    uint32_t forMs = 0;
    CLI::App* runner = app.add_subcommand(
        "run", "start COMMAND LINE in the Windows of DIR and run until every program has ended or --for expires");
    runner->add_option("DIR", dir, "the root folder")->required();
    runner->add_option("--time", time, "the clock: virtual (jumps over waits) or real")
        ->check(CLI::IsMember({"real", "virtual"}))
        ->capture_default_str();
    runner->add_option("--script", script,
                       "steps after the start, one a line: start COMMAND LINE, advance MS, wait-exit, move X Y, "
                       "click X Y|CLASS [TITLE], double-click ..., key [ctrl+|alt+|shift+]KEY, activate PROGRAM, "
                       "wait-window CLASS [TITLE], list-windows, snap NAME [CLASS [TITLE]], snap-screen NAME; at a "
                       "dialog: click ID|CAPTION, check ID, focus ID, type ID TEXT, select ID N|TEXT, "
                       "scroll ID line|page|thumb N, slide ID N, drag ID X1 Y1 X2 Y2, answer TEXT BUTTON");
    runner->add_option("--snap", snap,
                       "a folder for pictures: NAME.png for each snap step, and one for each top-level window when "
                       "the run ends");
    // The option pointer is kept so that count() can tell a missing --for from an explicit value
    // of 0.
    CLI::Option* forOption = runner->add_option(
        "--for", forMs, "milliseconds on the clock before the run stops (virtual time: 600000 when not given)");
    runner->add_flag("--restart", run.restart,
                     "when a program asks for a restart of Windows, start Windows again once the run has ended and "
                     "print what the start did");
    std::vector<std::string> words;
    // COMMAND collects the remaining words, which are joined with single spaces after parsing.
    runner->add_option("COMMAND", words, "the command line, after --")->required();
    runner->footer(kExitCodes);

    CLI::App* log = app.add_subcommand("log", "print the record of every program start and end in DIR");
    log->add_option("DIR", dir, "the root folder")->required();

    CLI::App* restart = app.add_subcommand(
        "restart", "start the Windows of DIR again: end its programs, carry out WININIT.INI, find the devices and the "
                   "display driver, start the start-up entries; print every action");
    restart->add_option("DIR", dir, "the root folder")->required();

    std::string imagesDir;
    CLI::App* images = app.add_subcommand("images", "write the image file of every program and library into DIR");
    images->add_option("DIR", imagesDir, "the folder")->required();

    // A help request returns through app.exit. Any other parse error prints the message and the
    // full help, then ends with kExitUsage.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "winroot: " << e.what() << "\n\n" << app.help();
        return sim::kExitUsage;
    }

    // run, display and restart return their own exit codes. The remaining subcommands return an
    // error text, and any non-empty text becomes kExitRoot.
    if (runner->parsed()) {
        run.root = dir;
        // For example, the words CONTROL.EXE and DESK.CPL give "CONTROL.EXE DESK.CPL". Quotes that
        // the shell removed are not restored.
        for (const std::string& word : words)
            run.commandLine += (run.commandLine.empty() ? "" : " ") + word;
        // Any --time other than "real" leaves virtual time.
        run.realTime = time == "real";
        if (!script.empty())
            run.script = script;
        // forMs is passed on only when --for appeared, so the runner applies its own limit
        // otherwise.
        if (forOption->count())
            run.forMs = forMs;
        if (!snap.empty())
            run.snapDir = snap;
        return sim::RunInRoot(run, std::cerr);
    }
    if (display->parsed())
        return sim::DisplayCommand(dir, sets, std::cout, std::cerr);
    if (restart->parsed())
        return sim::RestartCommand(dir, std::cout, std::cerr);
    // The else branch can only be images, since exactly one subcommand was parsed and all the
    // others are tested first.
    std::string error;
    if (create->parsed()) {
        made.language = language == "ja" ? win32::Language::Japanese : win32::Language::English;
        made.machine = machine == "pc98" ? win32::MachineKind::Pc98 : win32::MachineKind::PcAt;
        error = sim::CreateRoot(dir, made);
        // The product driver is activated only after the root was made without error.
        if (error.empty() && driver == "product")
            error = sim::ActivateProductDriverInRoot(dir);
    } else if (dump->parsed()) {
        error = sim::DumpRoot(dir, shown, std::cout);
    } else if (log->parsed()) {
        error = sim::PrintRecord(dir, std::cout);
    } else {
        error = sim::WriteImageFiles(imagesDir);
    }
    // Every error from these subcommands is printed with the "winroot:" prefix and exits with
    // kExitRoot.
    if (!error.empty()) {
        std::cerr << "winroot: " << error << "\n";
        return sim::kExitRoot;
    }
    return 0;
}
