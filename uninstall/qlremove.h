// QLREMOVE: removes what setup installed, from the values under the product key.
#pragma once

#include "platform/win32/module.h"

inline constexpr int QLREMOVE_DONE = 0;
inline constexpr int QLREMOVE_NO_NAME = 1;       // empty command line
inline constexpr int QLREMOVE_NO_KEY = 2;        // no product key, or a group name not a plain name
inline constexpr int QLREMOVE_CANCELLED = 3;     // the user cancelled the confirmation

// The program's body on its command line: "[/X?]<group name>". Runs in the current root.
int QlRemoveMain(const char* commandLine);
// "QLREMOVE.EXE", run with the command line Windows passes it.
const win32::ModuleImage& QlRemoveImage();
