/*
 * Writes the script to a file, runs the command line in the root with that script, an optional
 * snap folder and an optional time limit, and returns the exit code with the captured output and
 * error text.
 */
#include "demo/script_run.h"

#include <fstream>
#include <sstream>

#include "platform/win32/clock.h"
#include "sim/runner.h"

ScriptRun RunScriptInRoot(const std::filesystem::path& root, const std::string& commandLine, const std::string& script,
                          const std::optional<std::filesystem::path>& snapDir, std::optional<uint32_t> forMs)
{
    namespace fs = std::filesystem;
    // A root at demo/r gets its script at demo/r-script.txt, beside the root rather than inside
    // it.
    const fs::path file = root.parent_path() / (root.filename().string() + "-script.txt");
    std::ofstream(file) << script;
    sim::RunOptions options;
    options.root = root;
    options.script = file;
    options.forMs = forMs;
    options.commandLine = commandLine;
    options.snapDir = snapDir;
    std::ostringstream out, err;
    const win32::Clock::Mode mode = win32::TheClock().GetMode();
    const int code = sim::RunInRoot(options, out, err);
    win32::TheClock().SetMode(mode);
    std::error_code ec;
    fs::remove(file, ec);
    return {code, out.str(), err.str()};
}
