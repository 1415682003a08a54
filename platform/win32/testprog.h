// The recording test program, "TESTPROG.EXE": a program that records what it does in the
// root's record, for wherever a program that is started is not built yet. Its command line is
// a list of steps, done in order:
//   note:TEXT    records TEXT
//   sleep:MS     Sleep(MS)
//   atom:NAME    GlobalAddAtom(NAME)
//   poll:NAME    polls GlobalFindAtom(NAME) without waiting until the atom exists
//   ticks:MS     polls GetTickCount without waiting until MS have passed
//   spin         polls GetTickCount for ever
//   wait         waits for ever (until stopped)
//   load:NAME    LoadLibrary(NAME), recording the module's file or the error
//   exit:N       ends at once with exit code N
// It records "started ARGUMENTS" first and ends with exit code 0 after the last step.
#pragma once

#include <string_view>

#include "platform/win32/module.h"

namespace win32 {

const ModuleImage& TestProgramImage();
// Registers the image (reached through its file) and writes its file at windowsPath.
bool InstallTestProgram(std::string_view windowsPath = "C:\\WINDOWS\\TESTPROG.EXE");

} // namespace win32
