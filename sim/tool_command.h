// The commands that run one installed program of the product in a root, as the user starts it
// from the installation folder (qlprik, qltill): `NAME --root R [--script F] [--snap DIR]
// [--for MS]`, with a script of the user's steps beside it (the runner's script language).
#pragma once

#include <ostream>

#include "sim/runner.h"

namespace sim {

// Runs "<DestDir><file>" of the product installed in the options' root; the program's exit
// code or the runner's own (kExitRoot when the root cannot be read). Reasons go to err.
int RunInstalledProgram(RunOptions options, const char* file, std::ostream& out, std::ostream& err);

struct ToolCommand {
    const char* name;         // "qltill"
    const char* summary;      // the first line of --help
    const char* file;         // "QLTILL.EXE"
    const char* ownExitCodes; // what the program's own exit codes mean
    const char* library;      // a library it links, named as an example of what may be missing
};
// Parses the command line and runs the program; the exit code the command ends with.
int ToolCommandMain(const ToolCommand& tool, int argc, char** argv);

} // namespace sim
