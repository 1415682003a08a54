// What every utility does the same way around QLCTL32: binding it by name and probing the board,
// fetching the board's mode list, and starting a program of the installation folder.
#pragma once

#include <cstddef>

#include "control/qlctl32.h"

// A mode list longer than this is left alone by its readers.
inline constexpr int QL_MODE_LIST_MAX = 512;

// Loads "QLCTL32.DLL", takes "QlControl" and probes; true when the board is the product's.
// library and control hold what was got, for QlFreeControlLibrary, either way.
bool QlLoadControlLibrary(win32::HMODULE* library, QlControlProc* control);
void QlFreeControlLibrary(win32::HMODULE* library, QlControlProc* control);

// The board's mode list into entries (room for QL_MODE_LIST_MAX); false, and nothing read, when
// it is longer or cannot be read.
bool QlReadModeList(QlControlProc control, QlModeEntry* entries, int* count);

// "<folder>\<file>" with one backslash between; false when it does not fit.
bool QlFileInFolder(const char* folder, const char* file, char* path, size_t size);
// The command line that starts the program at path with no arguments: quoted when it holds a
// blank, so a folder with blanks does not split the name; false when it does not fit.
bool QlProgramCommandLine(const char* path, char* commandLine, size_t size);
// Starts a command line as the utilities start their tools: handles inherited and no
// busy-cursor feedback.
void QlStartCommandLine(const char* commandLine);
// Starts "<folder>\<file>" as above, only when the file is there.
void QlStartTool(const char* folder, const char* file);
