/*
 * Runs programs as processes inside one host. CreateProcess splits the command line, searches for
 * the image file, maps its path to the host, reads it and looks up the registered ModuleImage. It
 * then creates the module process, loads the linked libraries with the child made current, and
 * starts a program thread that runs winMain. When that thread ends, Finish tears down its windows,
 * modules, memory and thunks and marks the entry as ended. Handles carry a kind tag in the high
 * byte and the process number in the low 24 bits. Every start, refusal and end is timestamped and
 * kept in memory and in record.log.
 */
#include "platform/win32/process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

#include "platform/win32/ansi.h"
#include "platform/win32/clock.h"
#include "platform/win32/desktop.h"
#include "platform/win32/image.h"
#include "platform/win32/memory.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/thunk.h"
#include "platform/win32/winroot.h"

namespace win32 {

namespace {

// A process numbered 5 gets the process handle 0x7F000005 and the thread handle 0x7E000005.
constexpr HANDLE kProcessHandles = 0x7F000000;
constexpr HANDLE kThreadHandles = 0x7E000000;

struct ProcessInfo {
    std::string commandLine;
    bool ended = false;
    // Stays STILL_ACTIVE until Finish sets the real code.
    DWORD exitCode = STILL_ACTIVE;
};

struct Processes {
    // Entries are never erased before ResetPrograms, so an ended program's code can still be read.
    std::map<uint32_t, ProcessInfo> all; // kept after the end, for GetExitCodeProcess
    // Numbers start at 1 and grow by one with each attempt that gets past the image checks.
    uint32_t next = 1;
    std::vector<std::string> record;
    // Only the latest refusal is kept.
    std::string lastFailure;
};

Processes& Procs()
{
    static Processes processes;
    return processes;
}

// Falls back to the raw bytes when the text cannot be converted.
std::string Shown(std::string_view ansi) { return AnsiToUtf8(ansi).value_or(std::string(ansi)); }

void Record(const std::string& who, std::string_view text)
{
    char time[24];
    // The time is padded to eight characters, giving lines such as "     120 ms  #3 start ...".
    std::snprintf(time, sizeof time, "%8u ms  ", TheClock().NowMillis());
    const std::string line = time + who + " " + std::string(text);
    Procs().record.push_back(line);
    // The line is already in memory, so losing the file write loses nothing from ProcessRecord.
    try {
        std::ofstream out(StateDir() / "record.log", std::ios::binary | std::ios::app);
        out << line << "\n";
    } catch (const std::exception&) {
        // No root chosen: the record stays in memory.
    }
}

std::string ProcessName(uint32_t process) { return "#" + std::to_string(process); }

const char* ErrorName(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND: return "the file was not found";
    case ERROR_PATH_NOT_FOUND: return "the path was not found";
    case ERROR_BAD_FORMAT: return "the file is not an image";
    case ERROR_BAD_EXE_FORMAT: return "the image is not a program";
    case ERROR_DLL_NOT_FOUND: return "a linked library was not found";
    case ERROR_DLL_INIT_FAILED: return "a linked library refused to attach";
    default: return "it could not be started";
    }
}

// Returns 0 so that CreateProcess can return its result directly. The last error is set last,
// after recording.
BOOL Refuse(const std::string& commandLine, const std::string& what, DWORD error)
{
    const std::string why = what + ": " + ErrorName(error);
    Procs().lastFailure = why;
    Record("#-", "not started \"" + Shown(commandLine) + "\" parent " + ProcessName(CurrentProcessId()) + ": " + why +
                     " (error " + std::to_string(error) + ")");
    SetLastError(error);
    return 0;
}

// Only the final path component is checked, with ':' counted as a separator. "A:TOOL" becomes
// "A:TOOL.EXE", while "tool.com" and "C:\QL.D\X.EXE" stay unchanged.
std::string WithExtension(std::string name)
{
    const size_t slash = name.find_last_of("\\/:");
    const std::string_view base = slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1);
    if (base.find('.') == std::string_view::npos)
        name += ".EXE";
    return name;
}

// The end of a program, on its own thread while it still has control.
void Finish(uint32_t process, DWORD code, bool stopped)
{
    // Windows end first, then the module process, memory and thunks; only after that is the entry
    // marked as ended. A stopped program ends with code 0.
    detail::EndProgramWindows(process);
    detail::EndModuleProcess(process);
    detail::ReleaseProcessMemory(process);
    detail::DisconnectProcessThunks(process);
    ProcessInfo& info = Procs().all[process];
    info.ended = true;
    info.exitCode = stopped ? 0 : code;
    Record(ProcessName(process), stopped ? "end stopped" : "end exit " + std::to_string(code));
}

ProcessInfo* InfoOf(HANDLE handle)
{
    // Thread handles give null here, so GetExitCodeProcess and WaitForSingleObject fail on them
    // with ERROR_INVALID_HANDLE.
    if ((handle & 0xFF000000) != kProcessHandles)
        return nullptr;
    const auto it = Procs().all.find(handle & 0x00FFFFFF);
    return it == Procs().all.end() ? nullptr : &it->second;
}

} // namespace

// Example: `  "C:\QL\qldpms" -x  y` gives the program "C:\QL\qldpms.EXE" and the arguments "-x
// y", with the inner spaces kept. An unclosed quote makes the program run to the end of the line
// with no arguments. A blank line gives an empty result.
CommandLine SplitCommandLine(std::string_view commandLine)
{
    size_t at = commandLine.find_first_not_of(" \t");
    if (at == std::string_view::npos)
        return {};
    CommandLine out;
    size_t end;
    if (commandLine[at] == '"') {
        end = commandLine.find('"', at + 1);
        out.program = std::string(commandLine.substr(at + 1, end == std::string_view::npos ? end : end - at - 1));
        end = end == std::string_view::npos ? commandLine.size() : end + 1;
    } else {
        end = commandLine.find_first_of(" \t", at);
        if (end == std::string_view::npos)
            end = commandLine.size();
        out.program = std::string(commandLine.substr(at, end - at));
    }
    const size_t rest = commandLine.find_first_not_of(" \t", end);
    if (rest != std::string_view::npos)
        out.arguments = std::string(commandLine.substr(rest));
    // A line such as `""` keeps an empty program, and WithExtension is not applied to it.
    if (!out.program.empty())
        out.program = WithExtension(out.program);
    return out;
}

BOOL CreateProcess(const char* applicationName, char* commandLine, void* /*processAttributes*/,
                   void* /*threadAttributes*/, BOOL inheritHandles, DWORD creationFlags, void* /*environment*/,
                   const char* currentDirectory, const STARTUPINFO* startup, PROCESS_INFORMATION* info)
{
    PlatformCall();
    const std::string line = commandLine ? commandLine : "";
    // Only the command-line form is accepted. These two refusals set the error without recording
    // anything and without setting lastFailure.
    if (applicationName || line.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const CommandLine parts = SplitCommandLine(line);
    DWORD error = 0;
    const auto path = detail::SearchImageFile(parts.program, &error);
    if (!path)
        return Refuse(line, Shown(parts.program), error);
    const HostPath host = MapWindowsPath(*path);
    const auto file = host ? ReadImageFile(host.path, &error) : std::nullopt;
    // When the path does not map to the host, the mapping's own code is the error instead of the
    // read's.
    if (!file)
        return Refuse(line, Shown(*path), host ? error : host.code);
    const ModuleImage* image = FindModuleImage(file->module);
    if (!image)
        return Refuse(line, Shown(*path), ERROR_BAD_FORMAT);
    // An image with no entry point, such as a library, is refused as not a program.
    if (!image->winMain)
        return Refuse(line, Shown(*path), ERROR_BAD_EXE_FORMAT);

    const uint32_t parent = CurrentProcessId();
    const uint32_t process = Procs().next++;
    std::string failed;
    {
        detail::HoldControl hold;
        detail::CreateModuleProcess(process, image, *path, currentDirectory ? currentDirectory : "");
        detail::MakeProcessCurrent(process);
        // The child is current while its libraries load, so their attach code runs in the child's
        // name. The parent is made current again right after.
        const bool linked = detail::LoadLinkedLibraries(*image, &failed, &error);
        detail::MakeProcessCurrent(parent);
        if (!linked) {
            detail::EndModuleProcess(process);
            detail::ReleaseProcessMemory(process);
            detail::DisconnectProcessThunks(process);
            detail::MakeProcessCurrent(parent);
            // Both not-found codes are reported as ERROR_DLL_NOT_FOUND, and `failed` names the
            // library instead of the program.
            if (error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND)
                error = ERROR_DLL_NOT_FOUND;
            return Refuse(line, Shown(failed), error);
        }
    }
    // The show value comes from startup only when STARTF_USESHOWWINDOW is set. Otherwise it is
    // SW_SHOWNORMAL.
    const int show = startup && (startup->dwFlags & STARTF_USESHOWWINDOW) ? startup->wShowWindow : SW_SHOWNORMAL;
    const DWORD startupFlags = startup ? startup->dwFlags : 0;
    // The entry is made before the thread starts, so the child finds its command line through
    // GetCommandLine.
    Procs().all[process] = {line};
    char flags[64];
    std::snprintf(flags, sizeof flags, " show %d inherit %d startup 0x%08X", show, inheritHandles ? 1 : 0, startupFlags);
    Record(ProcessName(process), "start \"" + Shown(line) + "\" image " + Shown(*path) + " parent " +
                                     ProcessName(parent) + flags +
                                     (creationFlags ? " creation " + std::to_string(creationFlags) : ""));
    // Shared with the thread's closure, so the string winMain points into outlives this call.
    auto arguments = std::make_shared<std::string>(parts.arguments);
    detail::StartProgramThread(
        process,
        [image, arguments, show] {
            return static_cast<DWORD>(image->winMain(kProgramModuleHandle, 0, arguments->data(), show));
        },
        [process](DWORD code, bool stopped) { Finish(process, code, stopped); });
    // Both ids are the process number.
    if (info)
        *info = {kProcessHandles | process, kThreadHandles | process, process, process};
    return 1;
}

UINT WinExec(const char* commandLine, UINT show)
{
    std::string line = commandLine ? commandLine : "";
    STARTUPINFO startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(show);
    PROCESS_INFORMATION info{};
    if (!CreateProcess(nullptr, line.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &startup, &info)) {
        const DWORD error = GetLastError();
        // File-not-found and path-not-found pass through unchanged, and every other failure
        // becomes ERROR_BAD_FORMAT.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? error : UINT(ERROR_BAD_FORMAT);
    }
    // No handles are returned to the caller, so both are closed here.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return 33;
}

void ExitProcess(UINT code)
{
    // On a program thread it throws ProgramExit instead of ending the host. Elsewhere it ends the
    // process state and exits the host with the code.
    if (detail::OnProgramThread())
        throw detail::ProgramExit{code, false};
    EndProcess();
    std::exit(static_cast<int>(code));
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* code)
{
    PlatformCall();
    const ProcessInfo* info = InfoOf(process);
    if (!info || !code) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    *code = info->exitCode;
    return 1;
}

DWORD WaitForSingleObject(HANDLE object, DWORD ms)
{
    PlatformCall();
    const ProcessInfo* info = InfoOf(object);
    if (!info) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    const uint32_t process = object & 0x00FFFFFF;
    auto ended = [process] { return Procs().all[process].ended; };
    // Computed in 64 bits, so that now plus a large ms does not wrap around. INFINITE means there
    // is no deadline.
    const std::optional<uint64_t> wake =
        ms == INFINITE ? std::nullopt : std::optional<uint64_t>(uint64_t(TheClock().NowMillis()) + ms);
    return WaitUntil(ended, wake) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

const char* GetCommandLine()
{
    PlatformCall();
    const auto it = Procs().all.find(CurrentProcessId());
    // A caller with no entry, such as the host itself, gets "".
    return it == Procs().all.end() ? "" : it->second.commandLine.c_str();
}

void RecordProcessEvent(std::string_view text) { Record(ProcessName(CurrentProcessId()), text); }

const std::vector<std::string>& ProcessRecord() { return Procs().record; }

const std::string& LastStartFailure() { return Procs().lastFailure; }

namespace detail {

void ResetPrograms()
{
    // Running programs are stopped before the state they use is reset. The table goes last, so
    // numbering starts again at 1.
    StopAllPrograms();
    ResetDesktop();
    ResetModules();
    ResetMemory();
    ResetThunks();
    Procs() = {};
}

bool CloseProcessHandle(HANDLE handle)
{
    const HANDLE kind = handle & 0xFF000000;
    // Accepts either tag for a known process, even one that has ended. Closing does not remove the
    // entry.
    return (kind == kProcessHandles || kind == kThreadHandles) && Procs().all.count(handle & 0x00FFFFFF);
}

} // namespace detail

} // namespace win32
