/*
 * Simulates a start of Windows on the current root. Every running program is asked to end, grouped
 * by owning process. The WININIT.INI [rename] section is carried out. The registry is saved and
 * reloaded, missing devices are entered again and the display is restarted. Programs from the Run
 * keys, WIN.INI and the StartUp folders are then started. Each step reports through one Actions
 * object, which also copies every line into the process record. StartWindowsAgain runs the steps
 * in that fixed order on a root that is already chosen with its registry loaded. RestartCommand
 * wraps it in a root hold and a virtual clock, then bounds the run and saves the registry.
 */
#include "sim/restart.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "platform/win32/ansi.h"
#include "platform/win32/clock.h"
#include "platform/win32/display.h"
#include "platform/win32/files.h"
#include "platform/win32/module.h"
#include "platform/win32/process.h"
#include "platform/win32/profile.h"
#include "platform/win32/qlbrg16.h"
#include "platform/win32/registry.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/shelllink.h"
#include "platform/win32/window.h"
#include "platform/win32/winroot.h"
#include "sim/rootimage.h"
#include "sim/runner.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

// RunServices is read only under HKEY_LOCAL_MACHINE; Run is read under HKEY_LOCAL_MACHINE and then
// HKEY_CURRENT_USER.
constexpr const char* kRunServicesKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices";
constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// These are Windows-side paths: kWininit goes through MapWindowsPath, and both are passed as they
// stand to DeleteFile and MoveFile.
constexpr const char* kWininit = "C:\\WINDOWS\\WININIT.INI";
constexpr const char* kWininitBackup = "C:\\WINDOWS\\WININIT.BAK";
// How long the programs of a start run before `winroot restart` ends what still runs.
constexpr uint32_t kStartRunMs = 60 * 1000;

// Lines are kept in the order they happen, and each is also recorded as a process event when it is
// added. If a later step throws, the lines already added stay in the record even though Take is
// never reached.
class Actions {
public:
    void Add(const std::string& line)
    {
        lines_.push_back(line);
        win32::RecordProcessEvent("start of Windows: " + line);
    }
    // Moves the lines out; StartWindowsAgain calls it once at the end.
    std::vector<std::string> Take() { return std::move(lines_); }

private:
    std::vector<std::string> lines_;
};

// Converts ANSI text to UTF-8 for messages; if there is no conversion, the bytes are passed
// through unchanged.
std::string Shown(std::string_view ansi) { return win32::AnsiToUtf8(ansi).value_or(std::string(ansi)); }

// Strips only spaces and tabs at both ends, so "  a=b \t" gives "a=b"; an all-blank text gives "".
std::string Trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// 1. Ending the running programs, as Windows ends them.
void EndPrograms(Actions& actions)
{
    // Groups windows by process id, so each program gets one line and all its windows are asked
    // together. std::map orders the programs by ascending id, and windows reporting id 0 are
    // skipped.
    std::map<win32::DWORD, std::vector<win32::HWND>> byProcess;
    // Walks the desktop's child windows, that is, the top-level windows.
    for (win32::HWND w = win32::GetWindow(win32::GetDesktopWindow(), win32::GW_CHILD); w;
         w = win32::GetWindow(w, win32::GW_HWNDNEXT)) {
        win32::DWORD process = 0;
        win32::GetWindowThreadProcessId(w, &process);
        if (process != 0)
            byProcess[process].push_back(w);
    }
    for (const auto& [process, windows] : byProcess) {
        // One window that returns 0 to WM_QUERYENDSESSION marks the program as refusing. IsWindow
        // is checked before each send because an earlier message may already have destroyed the
        // window.
        bool agreed = true;
        for (const win32::HWND w : windows)
            if (win32::IsWindow(w) && !win32::SendMessage(w, win32::WM_QUERYENDSESSION, 0, 0))
                agreed = false;
        // Every window still present gets WM_ENDSESSION with wParam 1, even after a refusal; the
        // refusal only changes the reported line.
        for (const win32::HWND w : windows)
            if (win32::IsWindow(w))
                win32::SendMessage(w, win32::WM_ENDSESSION, 1, 0);
        const std::string program = Shown(win32::detail::ProgramPathOf(process));
        actions.Add("ended #" + std::to_string(process) + " " + program +
                    (agreed ? "" : " (it refused to end the session)"));
    }
    // Programs without a top-level window are ended here too, but they get no line.
    win32::detail::StopAllPrograms();
}

// 2. WININIT.INI.
std::string RenameLine(const std::string& line)
{
    // Splits at the first '=', so "C:\A.DLL=C:\A.NEW" gives target "C:\A.DLL" and source
    // "C:\A.NEW". Any '=' after the first stays in the source.
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return "skipped \"" + Shown(line) + "\": not target=source";
    const std::string target = Trimmed(std::string_view(line).substr(0, equals));
    const std::string source = Trimmed(std::string_view(line).substr(equals + 1));
    if (target.empty() || source.empty())
        return "skipped \"" + Shown(line) + "\": not target=source";
    // A target of "NUL", in any case, deletes the source, and then only the source has to map. A
    // move needs both paths to map, and this is checked before any file is touched.
    const bool remove = win32::AnsiEqualNoCase(target, "NUL");
    for (const std::string& path : remove ? std::vector{source} : std::vector{source, target})
        if (const win32::HostPath host = win32::MapWindowsPath(path); !host)
            return "skipped \"" + Shown(line) + "\": " + Shown(path) + ": " + host.error;
    if (remove) {
        if (!win32::DeleteFile(source.c_str()))
            return "could not delete " + Shown(source) + " (error " + std::to_string(win32::GetLastError()) + ")";
        return "deleted " + Shown(source);
    }
    // The source is checked first, so a missing source leaves the existing target in place.
    if (win32::GetFileAttributes(source.c_str()) == win32::INVALID_FILE_ATTRIBUTES)
        return "could not move " + Shown(source) + ": it does not exist";
    // Clears the way for MoveFile, which will not replace a file; the result is ignored because
    // the target may not exist. If the move then fails, the old target is already deleted.
    win32::DeleteFile(target.c_str());
    if (!win32::MoveFile(source.c_str(), target.c_str()))
        return "could not move " + Shown(source) + " to " + Shown(target) + " (error " +
               std::to_string(win32::GetLastError()) + ")";
    return "moved " + Shown(source) + " to " + Shown(target);
}

// Returns without a line when the file is absent. All lines are read and the stream is closed
// before any action, so the file can be renamed at the end.
void CarryOutWininit(Actions& actions)
{
    const win32::HostPath host = win32::MapWindowsPath(kWininit);
    std::ifstream in(host.path, std::ios::binary);
    if (!host || !in)
        return;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Drops the CR of CRLF line ends.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    in.close();
    // A section header must match "[rename]" as a whole trimmed line, ignoring case. Lines before
    // any header, blank lines and lines starting with ';' do nothing.
    bool inRename = false;
    for (const std::string& raw : lines) {
        const std::string line = Trimmed(raw);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            inRename = win32::AnsiEqualNoCase(line, "[rename]");
            continue;
        }
        if (inRename)
            actions.Add("WININIT.INI: " + RenameLine(line));
    }
    // An older WININIT.BAK is removed so the move can take its name; the processed file is kept as
    // the backup rather than deleted.
    win32::DeleteFile(kWininitBackup);
    if (win32::MoveFile(kWininit, kWininitBackup))
        actions.Add("WININIT.INI: kept as WININIT.BAK");
    else
        actions.Add("WININIT.INI: could not become WININIT.BAK (error " + std::to_string(win32::GetLastError()) + ")");
}

// 3 and 4. The registry's start and the display.
void StartRegistryAndDisplay(Actions& actions)
{
    // The root's registry files are written and read back, and this round trip is what the next
    // line reports. A failure throws; under RestartCommand it becomes the returned failure text.
    if (const win32::FileResult saved = win32::RegistrySaveToRoot(); !saved)
        throw std::runtime_error(saved.error);
    if (const win32::FileResult loaded = win32::RegistryLoadFromRoot(); !loaded)
        throw std::runtime_error(loaded.error);
    actions.Add("HKEY_DYN_DATA rebuilt");
    // Runs after the reload, so it compares against the Enum keys just read back.
    for (const std::string& key : EnterMissingDevices())
        actions.Add("device found again: Enum\\" + Shown(key));
    // Runs after the devices are entered. The next line reports which driver became active and its
    // mode.
    win32::StartWindowsDisplay();
    actions.Add(std::string("display: ") +
                (win32::ActiveScreenDriver() == win32::ScreenDriver::Product ? "the product's driver" : "the standard driver") +
                ", " + win32::DescribeScreenMode(win32::CurrentScreenMode()));
}

// 5. Starting programs.
void Start(Actions& actions, const std::string& from, const std::string& commandLine)
{
    // CreateProcess takes a writable command-line buffer, so a copy is passed.
    std::string line = commandLine;
    win32::STARTUPINFO startup{};
    startup.cb = sizeof startup;
    win32::PROCESS_INFORMATION info{};
    // A failed start is logged with its reason and the other starts go on.
    if (!win32::CreateProcess(nullptr, line.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &startup, &info)) {
        actions.Add("failed " + from + " \"" + Shown(commandLine) + "\": " + Shown(win32::LastStartFailure()));
        return;
    }
    // Both handles are closed at once because nothing here waits on the program.
    win32::CloseHandle(info.hThread);
    win32::CloseHandle(info.hProcess);
    actions.Add("started " + from + " \"" + Shown(commandLine) + "\"");
}

// A missing key starts nothing. Values are collected and the key is closed before any program
// starts. Values that are not REG_SZ, or that fail to enumerate (for example because they are too
// long for the buffers), are skipped and the index moves on. A blank command starts nothing.
void StartValues(Actions& actions, win32::HKEY root, const char* path, const std::string& from)
{
    win32::HKEY key{};
    if (win32::RegOpenKeyEx(root, path, 0, win32::KEY_READ, &key) != win32::ERROR_SUCCESS)
        return;
    std::vector<std::pair<std::string, std::string>> entries;
    for (win32::DWORD i = 0;; ++i) {
        char name[256];
        win32::BYTE data[1024];
        // dataSize is one less than the buffer, which leaves room for the terminator written at
        // data[dataSize] even when the stored string has none.
        win32::DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
        const win32::LONG rc = win32::RegEnumValue(key, i, name, &nameSize, nullptr, &type, data, &dataSize);
        if (rc == win32::ERROR_NO_MORE_ITEMS)
            break;
        if (rc != win32::ERROR_SUCCESS || type != win32::REG_SZ)
            continue;
        data[dataSize] = 0;
        entries.emplace_back(name, reinterpret_cast<const char*>(data));
    }
    win32::RegCloseKey(key);
    for (const auto& [name, command] : entries)
        if (!Trimmed(command).empty())
            Start(actions, from + " " + Shown(name), command);
}

void StartWinIniWords(Actions& actions, const char* key)
{
    char value[1024] = "";
    win32::GetProfileString("windows", key, "", value, sizeof value);
    std::istringstream words(value);
    for (std::string part; words >> part;) {
        std::istringstream commas(part);
        for (std::string program; std::getline(commas, program, ',');)
            if (!program.empty())
                Start(actions, std::string("WIN.INI ") + key, program);
    }
}

// A missing folder starts nothing. Only names longer than four characters ending in ".LNK", in any
// case, with an ANSI form, are taken. They run in order of their upper-cased names, and a file
// that does not read as a shortcut is logged and skipped.
void StartLinks(Actions& actions, const std::string& folder)
{
    const win32::HostPath host = win32::MapWindowsPath(folder);
    std::error_code ec;
    if (!host || !fs::is_directory(host.path, ec))
        return;
    std::vector<std::pair<std::string, fs::path>> links;
    for (fs::directory_iterator it(host.path, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = win32::Utf8ToAnsi(it->path().filename().string());
        if (name && name->size() > 4 && win32::AnsiEqualNoCase(name->substr(name->size() - 4), ".LNK"))
            links.emplace_back(*name, it->path());
    }
    std::sort(links.begin(), links.end(),
              [](const auto& a, const auto& b) { return win32::AnsiUpper(a.first) < win32::AnsiUpper(b.first); });
    for (const auto& [name, path] : links) {
        const std::string from = "StartUp " + Shown(folder + name);
        const auto link = win32::ReadShellLink(path);
        if (!link)
            actions.Add("failed " + from + ": not a shortcut");
        else
            Start(actions, from, win32::ShellLinkCommandLine(*link));
    }
}

void StartPrograms(Actions& actions)
{
    StartValues(actions, win32::HKEY_LOCAL_MACHINE, kRunServicesKey, "RunServices");
    StartValues(actions, win32::HKEY_LOCAL_MACHINE, kRunKey, "Run");
    StartValues(actions, win32::HKEY_CURRENT_USER, kRunKey, "Run (user)");
    StartWinIniWords(actions, "load");
    StartWinIniWords(actions, "run");
    // The StartUp folder's name depends on the root's language; the profile folder is used only
    // when the root has a user.
    const win32::RootFacts facts = win32::CurrentRootFacts();
    const std::string startup = win32::ShellFolders(facts.language).startup;
    StartLinks(actions, "C:\\WINDOWS\\" + startup);
    if (!facts.user.empty())
        StartLinks(actions, "C:\\WINDOWS\\Profiles\\" + facts.user + "\\" + startup);
}

} // namespace

// An exception from the registry or display step propagates, so no lines are returned, but the
// lines added so far remain in the process record.
std::vector<std::string> StartWindowsAgain()
{
    Actions actions;
    EndPrograms(actions);
    CarryOutWininit(actions);
    StartRegistryAndDisplay(actions);
    StartPrograms(actions);
    return actions.Take();
}

// Checks only record lines at index `from` and later for one ending with the restart note; a
// `from` at or past the end gives false.
bool RestartRequestedSince(size_t from)
{
    const std::vector<std::string>& record = win32::ProcessRecord();
    const std::string note = win32::kQlbrg16RestartNote;
    for (size_t i = from; i < record.size(); ++i)
        if (record[i].size() >= note.size() && record[i].compare(record[i].size() - note.size(), note.size(), note) == 0)
            return true;
    return false;
}

// The clock is reset to 0 in virtual mode, so the kStartRunMs limit counts simulated time. Lines
// are printed even when a failure follows, and the registry save error is the failure text (empty
// on success).
int RestartCommand(const fs::path& root, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> lines;
    const std::string failed = WorkInExistingRoot(root, [&] {
        RegisterRunnerImages();
        win32::Clock& clock = win32::TheClock();
        clock.Reset(0);
        clock.SetMode(win32::Clock::Mode::Virtual);
        lines = StartWindowsAgain();
        // Runs until the started programs end or the limit passes; whatever still runs is then
        // stopped before the registry is saved.
        win32::RunUntilAllEnded(kStartRunMs);
        win32::detail::StopAllPrograms();
        const win32::FileResult saved = win32::RegistrySaveToRoot();
        return saved.error;
    });
    for (const std::string& line : lines)
        out << line << "\n";
    if (!failed.empty()) {
        err << "winroot: " << failed << "\n";
        return kExitRoot;
    }
    return 0;
}

} // namespace sim
