/*
 * Prepares an installed root for a flight and runs qlprik.exe in it through the runner, then reads
 * the process record to describe the last flight. PrepareRoot writes the settings and the test
 * program first. The record's length is then taken as a starting mark, so the parse after the run
 * sees only the lines the run added. The run's midway picture is moved into the caller's folder,
 * and the rest of the run's pictures are deleted.
 */
#include "tools/cursor/qlprik_run.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/settings.h"
#include "platform/win32/clock.h"
#include "platform/win32/registry.h"
#include "platform/win32/testprog.h"
#include "sim/rootimage.h"
#include "sim/tool_command.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kToolFile = "qlprik.exe";
constexpr const char* kPicture = "flight-midway";

// Alt+Tab from the right window back to the left one: 400 pixels across and 280 up at 800
// pixels a second, a flight of 500 ms pictured half way.
constexpr const char* kFlightScript = "start TESTPROG window:Left@40,40,160,120 window:Right@440,320,160,120 messages\n"
                                      "wait-window Right\n"
                                      "advance 3000\n"
                                      "key alt+tab\n"
                                      "advance 250\n"
                                      "snap-screen flight-midway\n"
                                      "advance 1000\n";
// The run's time bound; the script's own advances add up to 4250 ms, and the run may end before
// the bound.
constexpr uint32_t kFlightRunMs = 8000;

std::vector<std::string> RecordLines(const fs::path& root, std::string* why)
{
    std::ostringstream text;
    *why = sim::PrintRecord(root, text);
    std::vector<std::string> lines;
    std::istringstream in(text.str());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The settings the flight needs, and the test program beside the tool.
std::string PrepareRoot(const fs::path& root)
{
    return sim::WorkInExistingRoot(root, [] {
        char key[2 * QLS_STRING_SIZE] = "";
        char path[2 * QLS_STRING_SIZE] = "";
        if (!QlsProductKeyPath(key, sizeof key) || !QlsRowKeyPath(key, QLS_AUTO_POINTER, path, sizeof path))
            return std::string("the product is not installed");
        QlsPutString(path, QlsValues[QLS_AUTO_POINTER].name, "on");
        QlsPutString(path, QlsValues[QLS_DANGAN].name, "on");
        // Scroll index 2 gives 800 pixels a second: the 400-pixel flight lasts 400 * 1000 / 800 =
        // 500 ms, so "advance 250" snaps it half way.
        QlsPutString(path, QlsValues[QLS_SCROLL].name, "2");
        if (!win32::InstallTestProgram())
            return std::string("cannot write the test program");
        // An empty error means the saved registry went into the root, and the preparation
        // succeeded.
        return win32::RegistrySaveToRoot().error;
    });
}

} // namespace

int RunQlprikInRoot(sim::RunOptions options, std::ostream& out, std::ostream& err)
{
    return sim::RunInstalledProgram(options, kToolFile, out, err);
}

bool PictureFlightMidway(const fs::path& root, const fs::path& pictureDir)
{
    std::string why = PrepareRoot(root);
    // Counted only after a successful preparation; the parse below starts at this line.
    const size_t before = why.empty() ? RecordLines(root, &why).size() : 0;
    const fs::path script = root.parent_path() / "qlprik-flight.txt";
    // The run pictures every window at its end too; only the midway picture is kept.
    const fs::path pictures = root.parent_path() / "qlprik-pictures";
    const fs::path picture = pictureDir / (std::string(kPicture) + ".png");
    int code = sim::kExitRoot;
    std::ostringstream out, err;
    if (why.empty()) {
        std::ofstream(script) << kFlightScript;
        sim::RunOptions options;
        options.root = root;
        options.script = script;
        options.snapDir = pictures;
        options.forMs = kFlightRunMs;
        const win32::Clock::Mode mode = win32::TheClock().GetMode();
        code = RunQlprikInRoot(options, out, err);
        // The clock's mode is put back after the run to what it was before.
        win32::TheClock().SetMode(mode);
        std::error_code ec;
        fs::remove(script, ec);
        fs::create_directories(pictureDir, ec);
        fs::rename(pictures / picture.filename(), picture, ec);
        // A missing picture counts as a failure only when the run itself succeeded; a failed run
        // is reported by its exit code instead.
        if (ec && code == 0)
            why = picture.string() + ": " + ec.message();
        fs::remove_all(pictures, ec);
    }
    std::vector<std::string> lines;
    if (why.empty())
        lines = RecordLines(root, &why);
    if (!why.empty() || code != 0) {
        std::printf("%-20s cursor tool: %s%s\n", "the desktop", why.c_str(), err.str().c_str());
        return false;
    }
    // The last flight: from its direction cursor to the standard arrow put back.
    std::string cursor, end;
    unsigned start = 0, stop = 0, steps = 0;
    for (size_t i = before; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t arrow = line.find("system arrow ");
        // A line with "system arrow #" starts a flight: it gives the direction cursor's id and the
        // start time, and the step count starts again from zero.
        if (arrow != std::string::npos && line.compare(arrow, 14, "system arrow #") == 0) {
            cursor = line.substr(arrow + 13);
            start = unsigned(std::stoul(line));
            steps = 0;
        } else if (arrow != std::string::npos) {
            // Any other system-arrow line is the standard arrow put back, which marks the flight's
            // end.
            stop = unsigned(std::stoul(line));
        } else if (const size_t pointer = line.find(" pointer "); pointer != std::string::npos) {
            // A pointer line gives the pointer's latest place and counts as one step of the
            // current flight.
            end = line.substr(pointer + 9);
            ++steps;
        }
    }
    std::printf("%-20s QLPRIK flew the pointer to %s in %u ms, %u steps, shown with cursor %s; midway: %s\n",
                "the desktop", end.c_str(), stop - start, steps, cursor.c_str(), picture.string().c_str());
    return true;
}
