/*
 * Helpers the utilities share around QLCTL32: binding its QlControl entry and checking the board
 * answers, reading the mode list in two calls (a size query, then a fetch into a caller buffer
 * registered as an address block for the call), and building a tool's path and command line,
 * starting it only when the file exists.
 */
#include "control/client.h"

#include <cstdio>
#include <cstring>

#include "platform/win32/files.h"
#include "platform/win32/memory.h"
#include "platform/win32/process.h"

using namespace win32;

bool QlLoadControlLibrary(HMODULE* library, QlControlProc* control)
{
    *library = LoadLibrary("QLCTL32.DLL");
    if (!*library)
        return false;
    *control = reinterpret_cast<QlControlProc>(GetProcAddress(*library, "QlControl"));
    return *control && (*control)(QLC_BOARD, QLS_GET, nullptr, 0) != 0;
}

void QlFreeControlLibrary(HMODULE* library, QlControlProc* control)
{
    if (*library)
        FreeLibrary(*library);
    *library = 0;
    *control = nullptr;
}

bool QlReadModeList(QlControlProc control, QlModeEntry* entries, int* count)
{
    DWORD first = 0;
    // The size answer carries the entry count in its upper 16 bits: 0x02000000 means 512 and
    // passes, 0x02010000 means 513 and the read is refused.
    if (!control(QLC_MODE_LIST, static_cast<DWORD>(QLS_SIZE), &first, 0))
        return false;
    if (int(first >> 16) > QL_MODE_LIST_MAX)
        return false;
    QlModeList list{};
    list.entries = RegisterAddressBlock(entries, sizeof(QlModeEntry) * QL_MODE_LIST_MAX);
    const DWORD answer = control(QLC_MODE_LIST, QLS_GET, &list, 0);
    // Released whatever the answer, so a failed fetch does not leave the block registered.
    ReleaseAddressBlock(list.entries);
    if (!answer)
        return false;
    *count = list.count < QL_MODE_LIST_MAX ? list.count : QL_MODE_LIST_MAX;
    return true;
}

bool QlFileInFolder(const char* folder, const char* file, char* path, size_t size)
{
    const size_t length = std::strlen(folder);
    const char* separator = length && folder[length - 1] == '\\' ? "" : "\\";
    const int n = std::snprintf(path, size, "%s%s%s", folder, separator, file);
    // snprintf returns the length it wanted, so n equal to size or more means the path was cut
    // short.
    return n >= 0 && size_t(n) < size;
}

bool QlProgramCommandLine(const char* path, char* commandLine, size_t size)
{
    const int n = std::snprintf(commandLine, size, std::strchr(path, ' ') ? "\"%s\"" : "%s", path);
    return n >= 0 && size_t(n) < size;
}

void QlStartCommandLine(const char* commandLine)
{
    // A local copy, because CreateProcess may write to its command-line buffer; a line too long
    // for it is dropped without starting anything.
    char line[2 * QL_PATH_SIZE];
    const int n = std::snprintf(line, sizeof line, "%s", commandLine);
    if (n < 0 || size_t(n) >= sizeof line)
        return;
    STARTUPINFO startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_FORCEOFFFEEDBACK;
    PROCESS_INFORMATION started{};
    if (CreateProcess(nullptr, line, nullptr, nullptr, 1, 0, nullptr, nullptr, &startup, &started)) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
}

void QlStartTool(const char* folder, const char* file)
{
    char path[QL_PATH_SIZE + 16];
    char commandLine[sizeof path + 2];
    OFSTRUCT exists{};
    if (QlFileInFolder(folder, file, path, sizeof path) && OpenFile(path, &exists, OF_EXIST) != HFILE_ERROR &&
        QlProgramCommandLine(path, commandLine, sizeof commandLine))
        QlStartCommandLine(commandLine);
}
