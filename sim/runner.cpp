#include "sim/runner.h"

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

#include "ddraw/src/entries.h"
#include "libs/thunk/qlbrg32.h"
#include "platform/win32/ansi.h"
#include "platform/win32/clock.h"
#include "platform/win32/image.h"
#include "platform/win32/process.h"
#include "platform/win32/qlbrg16.h"
#include "platform/win32/registry.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/testprog.h"
#include "platform/win32/winroot.h"
#include "sim/rootimage.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

// The images reached through their files on drive C:; ARVN32 is also found by name, as
// DirectDraw's loader finds it in the driver tests.
const win32::ModuleImage* const kFileImages[] = {&win32::TestProgramImage(), &Qlbrg32Image()};

std::string Ansi(const std::string& utf8) { return win32::Utf8ToAnsi(utf8).value_or(utf8); }

bool Start(const std::string& commandLine)
{
    std::string line = Ansi(commandLine);
    win32::STARTUPINFO startup{};
    startup.cb = sizeof startup;
    win32::PROCESS_INFORMATION info{};
    if (!win32::CreateProcess(nullptr, line.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &startup, &info))
        return false;
    win32::CloseHandle(info.hThread);
    win32::CloseHandle(info.hProcess);
    return true;
}

uint32_t MillisLeft(uint64_t deadline)
{
    const uint64_t now = win32::TheClock().NowMillis();
    return now >= deadline ? 0 : static_cast<uint32_t>(std::min<uint64_t>(deadline - now, UINT32_MAX));
}

// The steps after the first program has started; empty when they all went well.
std::string RunScript(const std::vector<ScriptStep>& steps, uint64_t deadline)
{
    for (const ScriptStep& step : steps) {
        const std::string where = "script line " + std::to_string(step.line) + ": ";
        switch (step.verb) {
        case ScriptStep::Verb::Start:
            if (!Start(step.text))
                return where + "cannot start \"" + step.text + "\": " + win32::LastStartFailure();
            break;
        case ScriptStep::Verb::Advance:
            win32::RunFor(std::min(step.ms, MillisLeft(deadline)));
            break;
        case ScriptStep::Verb::WaitExit:
            if (win32::RunUntilAllEnded(MillisLeft(deadline)) != win32::RunEnd::AllEnded)
                return where + "programs were still running when the time ran out";
            break;
        }
    }
    return {};
}

} // namespace

std::optional<std::vector<ScriptStep>> ParseScript(const std::string& text, std::string* why)
{
    std::vector<ScriptStep> steps;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        const size_t verbEnd = line.find_first_of(" \t", first);
        const std::string verb = line.substr(first, verbEnd - first);
        const size_t restAt = verbEnd == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", verbEnd);
        const std::string rest = restAt == std::string::npos ? "" : line.substr(restAt);
        auto fail = [&](const std::string& what) {
            *why = "script line " + std::to_string(number) + ": " + what;
            return std::nullopt;
        };
        ScriptStep step{ScriptStep::Verb::Start, {}, 0, number};
        if (verb == "start") {
            if (rest.empty())
                return fail("start needs a command line");
            step.text = rest;
        } else if (verb == "advance") {
            step.verb = ScriptStep::Verb::Advance;
            const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), step.ms);
            if (rest.empty() || error != std::errc() || end != rest.data() + rest.size())
                return fail("advance needs milliseconds, not \"" + rest + "\"");
        } else if (verb == "wait-exit") {
            step.verb = ScriptStep::Verb::WaitExit;
            if (!rest.empty())
                return fail("wait-exit takes nothing");
        } else {
            return fail("unknown step \"" + verb + "\"");
        }
        steps.push_back(step);
    }
    return steps;
}

void RegisterRunnerImages()
{
    for (const win32::ModuleImage* image : kFileImages)
        win32::RegisterModuleImage(*image, win32::ImageReach::FromFile);
    RegisterArvn32Module();
    win32::RegisterQlbrg16();
}

std::string WriteImageFiles(const fs::path& dir)
{
    RegisterRunnerImages();
    std::error_code ec;
    fs::create_directories(dir, ec);
    for (const win32::ModuleImage* image : kFileImages) {
        std::ofstream out(dir / image->fileName, std::ios::binary | std::ios::trunc);
        if (!(out << win32::ImageFileText(*image)) || !out.flush())
            return (dir / image->fileName).string() + ": cannot write";
    }
    return {};
}

int RunInRoot(const RunOptions& options, std::ostream& err)
{
    std::vector<ScriptStep> steps;
    if (options.script) {
        std::ifstream in(*options.script, std::ios::binary);
        std::stringstream text;
        if (!in || !(text << in.rdbuf())) {
            err << "winroot: " << options.script->string() << ": cannot read the script\n";
            return kExitUsage;
        }
        std::string why;
        const auto parsed = ParseScript(text.str(), &why);
        if (!parsed) {
            err << "winroot: " << options.script->string() << ": " << why << "\n";
            return kExitUsage;
        }
        steps = *parsed;
    }
    std::string why;
    const auto hold = HoldExistingRoot(options.root, &why);
    if (!hold) {
        err << "winroot: " << why << "\n";
        return kExitRoot;
    }
    try {
        win32::SetWindowsRoot(options.root);
        if (const win32::FileResult loaded = win32::RegistryLoadFromRoot(); !loaded) {
            err << "winroot: " << loaded.error << "\n";
            return kExitRoot;
        }
    } catch (const std::exception& e) {
        err << "winroot: " << e.what() << "\n";
        return kExitRoot;
    }

    win32::Clock& clock = win32::TheClock();
    clock.Reset(0);
    clock.SetMode(options.realTime ? win32::Clock::Mode::Real : win32::Clock::Mode::Virtual);
    RegisterRunnerImages();
    const uint64_t bound = options.forMs ? *options.forMs
                           : options.realTime ? std::numeric_limits<uint32_t>::max()
                                              : kDefaultVirtualBoundMs;
    const uint64_t deadline = clock.NowMillis() + bound;

    win32::RecordProcessEvent("run \"" + options.commandLine + "\" on " + (options.realTime ? "real" : "virtual") +
                              " time");
    std::string line = Ansi(options.commandLine);
    win32::STARTUPINFO startup{};
    startup.cb = sizeof startup;
    win32::PROCESS_INFORMATION first{};
    int code = 0;
    if (!win32::CreateProcess(nullptr, line.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &startup, &first)) {
        err << "winroot: cannot start \"" << options.commandLine << "\": " << win32::LastStartFailure() << "\n";
        code = kExitNotStarted;
    } else if (const std::string failed = RunScript(steps, deadline); !failed.empty()) {
        err << "winroot: " << failed << "\n";
        code = kExitScriptStep;
    } else {
        win32::RunUntilAllEnded(MillisLeft(deadline));
    }
    win32::detail::StopAllPrograms();
    if (code == 0) {
        win32::DWORD exit = 0;
        win32::GetExitCodeProcess(first.hProcess, &exit);
        code = static_cast<int>(exit & 0xFF);
    }
    if (first.hProcess) {
        win32::CloseHandle(first.hProcess);
        win32::CloseHandle(first.hThread);
    }
    if (const win32::FileResult saved = win32::RegistrySaveToRoot(); !saved) {
        err << "winroot: " << saved.error << "\n";
        return kExitRoot;
    }
    return code;
}

std::string PrintRecord(const fs::path& root, std::ostream& out)
{
    std::string why;
    const auto hold = HoldExistingRoot(root, &why);
    if (!hold)
        return why;
    try {
        win32::SetWindowsRoot(root);
        const fs::path file = win32::StateDir() / "record.log";
        if (fs::is_regular_file(file)) {
            std::ifstream in(file, std::ios::binary);
            out << in.rdbuf();
        }
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

} // namespace sim
