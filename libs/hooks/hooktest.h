// The hook test program, "HOOKTEST.EXE": it loads QLHOOKS, installs the hooks its command line
// names ("priklet", "tillard"; both when it names none) for a window of its own, "HookTest",
// and records each report that window receives:
//   priklet hook <0|1>                 (whether the install answered a handle)
//   report WM_USER 0x<wParam> 0x<lParam>
// Closing the window removes the hooks ("priklet unhook <answer>") and ends the program.
#pragma once

#include "platform/win32/module.h"

const win32::ModuleImage& HookTestImage();
