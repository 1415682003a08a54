/*
 * Turns an installed program's name into a run inside a root. The program's destination folder is
 * read from the product settings held in the root, its file name is appended, and the resulting
 * command line is run. ToolCommandMain parses the command's options with CLI11 and passes them to
 * RunInstalledProgram.
 */
#include "sim/tool_command.h"

#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "control/settings.h"
#include "sim/rootimage.h"

namespace sim {

int RunInstalledProgram(RunOptions options, const char* file, std::ostream& out, std::ostream& err)
{
    // The settings are read inside WorkInExistingRoot, which returns a non-empty reason when the
    // root cannot be used.
    const std::string why = WorkInExistingRoot(options.root, [&] {
        char key[2 * QLS_STRING_SIZE] = "";
        char dir[QLS_STRING_SIZE] = "";
        // When no product key path is found, QlsGetRow is given nullptr in its place.
        QlsGetRow(QlsProductKeyPath(key, sizeof key) ? key : nullptr, QLS_DEST_DIR, dir);
        options.commandLine = dir;
        // A backslash is added only when one is missing. For example, "C:\QL" and "C:\QL\" both
        // give "C:\QL\QLTILL.EXE". An empty folder leaves just the file name.
        if (!options.commandLine.empty() && options.commandLine.back() != '\\')
            options.commandLine += '\\';
        options.commandLine += file;
        return std::string();
    });
    if (!why.empty()) {
        err << file << ": " << why << "\n";
        return kExitRoot;
    }
    return RunInRoot(options, out, err);
}

int ToolCommandMain(const ToolCommand& tool, int argc, char** argv)
{
    CLI::App app{tool.summary};
    // The footer lists the program's own exit codes first, followed by the runner's fixed codes
    // with their numbers.
    app.footer("Exit codes: " + std::string(tool.ownExitCodes) + "; " + std::to_string(kExitUsage) +
               " bad command line or script file; " + std::to_string(kExitRoot) +
               " the root cannot be read, or another run holds it; " + std::to_string(kExitNotStarted) + " " +
               tool.file + " could not start (the image or library, such as " + tool.library +
               ", is named on stderr); " + std::to_string(kExitScriptStep) + " a script step failed.");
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
        std::cerr << tool.name << ": " << e.what() << "\n\n" << app.help();
        return kExitUsage;
    }
    RunOptions options;
    options.root = root;
    options.forMs = forMs;
    // An empty --script or --snap counts as not given, so neither option is set.
    if (!script.empty())
        options.script = script;
    if (!snap.empty())
        options.snapDir = snap;
    return RunInstalledProgram(options, tool.file, std::cout, std::cerr);
}

} // namespace sim
