// Running programs in a root: the work behind `winroot run` and `winroot log`, kept apart from
// the command line so tests call it directly. The runner knows every program and library image
// the build makes and registers them before a run.
//
// A script is a text file with one step a line; blank lines and lines starting with '#' are
// skipped:
//   start COMMAND LINE   starts another program, as the user would
//   advance MS           lets the programs run for MS milliseconds
//   wait-exit            runs until every program has ended (fails when the time bound comes
//                        first)
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace sim {

// The runner's own exit codes; otherwise a run ends with the program's exit code.
inline constexpr int kExitUsage = 64;
inline constexpr int kExitRoot = 65;
inline constexpr int kExitNotStarted = 66;
inline constexpr int kExitScriptStep = 67;

// Without --for, a virtual-time run stops after this much time on the clock.
inline constexpr uint32_t kDefaultVirtualBoundMs = 10 * 60 * 1000;

struct RunOptions {
    std::filesystem::path root;
    bool realTime = false;
    std::optional<std::filesystem::path> script;
    std::optional<uint32_t> forMs;
    std::string commandLine; // UTF-8
};

struct ScriptStep {
    enum class Verb { Start, Advance, WaitExit } verb;
    std::string text; // the command line of a start (UTF-8)
    uint32_t ms = 0;
    int line = 0;
};

// The steps of a script, or the reason it cannot be read (a line and what is wrong with it).
std::optional<std::vector<ScriptStep>> ParseScript(const std::string& text, std::string* why);

// Registers every image the runner knows: the deliverables and the outside programs'
// stand-ins.
void RegisterRunnerImages();
// Writes the image file of every program and library the runner knows into dir (host folder).
std::string WriteImageFiles(const std::filesystem::path& dir);

// Runs a command line in the root; writes the reasons for failures to err. Returns the exit
// code as above.
int RunInRoot(const RunOptions& options, std::ostream& err);

// Writes the root's record of program starts and ends. Empty on success, else the reason.
std::string PrintRecord(const std::filesystem::path& root, std::ostream& out);

} // namespace sim
