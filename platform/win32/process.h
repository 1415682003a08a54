// Processes: programs started from their image files on drive C:, each with its own modules,
// memory and host thread (scheduler.h), and the root's record of every start and end.
//
// The record is one line an event, in the order they happen:
//   <time> ms  #<process> start "<command line>" image <path> parent #<process> show <n> inherit <0|1> startup 0x<flags>
//   <time> ms  #<process> end exit <code>            (or "end stopped" when the host stopped it)
//   <time> ms  #- not started "<command line>" parent #<process>: <why> (error <code>)
//   <time> ms  #<process> <anything a program records>
// The host (a test, or the runner) is process 0. The lines also go to "record.log" in the
// root's state folder when a root is chosen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/device.h"
#include "platform/win32/module.h"

namespace win32 {

inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

inline constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
inline constexpr DWORD STARTF_FORCEOFFFEEDBACK = 0x00000080;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;

inline constexpr LONG ERROR_DLL_NOT_FOUND = 1157;

struct STARTUPINFO {
    DWORD cb;
    char* lpReserved;
    char* lpDesktop;
    char* lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};

// Windows' split of a command line given without an application name: a quoted path, or the
// text up to the first blank; the arguments are what follows, leading blanks skipped. The
// program gets ".EXE" when its name has no extension.
struct CommandLine {
    std::string program;
    std::string arguments;
};
CommandLine SplitCommandLine(std::string_view commandLine);

// Only the forms the product uses: no application name, no security attributes or
// environment. The program is looked for in the caller's program folder, the current folder,
// System and Windows; its linked libraries load before it runs, and a refusal (or a missing
// library) means it never starts. FALSE with Windows' error otherwise.
BOOL CreateProcess(const char* applicationName, char* commandLine, void* processAttributes, void* threadAttributes,
                   BOOL inheritHandles, DWORD creationFlags, void* environment, const char* currentDirectory,
                   const STARTUPINFO* startup, PROCESS_INFORMATION* info);
// Above 31 when started, else Windows' error (2, 3, 11).
UINT WinExec(const char* commandLine, UINT show);
// Ends the running program with its exit code (on the host: EndProcess).
[[noreturn]] void ExitProcess(UINT code);
BOOL GetExitCodeProcess(HANDLE process, DWORD* code);
// Process handles only.
DWORD WaitForSingleObject(HANDLE object, DWORD ms);
const char* GetCommandLine();

// A line of the record, written as the current process's.
void RecordProcessEvent(std::string_view text);
// The record so far (since the last reset).
const std::vector<std::string>& ProcessRecord();
// Why the last start failed, naming the image or library, or empty.
const std::string& LastStartFailure();

namespace detail {
// Stops every program and forgets every process, block, atom and record line (test isolation).
void ResetPrograms();
bool CloseProcessHandle(HANDLE handle);
} // namespace detail

} // namespace win32
