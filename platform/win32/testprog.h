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
// and window steps (classes without blanks, and without colons where a field follows; messages
// as decimal numbers):
//   window:CLASS[@X,Y,W,H]   registers CLASS and shows a top-level window of it, titled CLASS
//   hidden:CLASS             the same, hidden and 0x0
//   child:CLASS[@X,Y,W,H]    a visible child of the program's first window
//   send:CLASS:MSG           SendMessage to the first window of CLASS, recording "answer N" (the
//                            class may hold colons: the message is the last field)
//   post:CLASS:MSG           PostMessage to it
//   find:CLASS               records "found CLASS" or "no CLASS"
//   foreground:CLASS         SetForegroundWindow on it
//   timer:ID:MS              SetTimer on the program's first window
//   on:MSG:ACTION            what the windows do when MSG comes: send:CLASS:MSG2, post:CLASS:MSG2,
//                            kill:ID (KillTimer), destroy (DestroyWindow), quit:N (PostQuitMessage)
//   messages                 runs the message loop; ends with the WM_QUIT wParam as exit code
// The windows record "CLASS got MESSAGE WPARAM" for WM_USER and above, WM_TIMER, WM_DESTROY,
// button downs, WM_KEYDOWN (with "ctrl held" or "ctrl up"), WM_CHAR and WM_DISPLAYCHANGE;
// WM_DESTROY ends the message loop, and a message from WM_USER on is answered with its number
// less WM_USER. Screen-saver and input-method windows are made this way
// ("window:WindowsScreenSaverClass@0,0,640,480", "window:Indicator").
// It records "started ARGUMENTS" first and ends with exit code 0 after the last step.
#pragma once

#include <string_view>

#include "platform/win32/module.h"

namespace win32 {

const ModuleImage& TestProgramImage();
// Registers the image (reached through its file) and writes its file at windowsPath.
bool InstallTestProgram(std::string_view windowsPath = "C:\\WINDOWS\\TESTPROG.EXE");

} // namespace win32
