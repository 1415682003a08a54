// setup: installs the board's drivers and utilities from the distribution disk, driven by the
// setup toolkit (frame, symbols, lists, copy lists, the dialogs of MSCUISTF.DLL). It recognises
// the board from the driver INF, asks for the destination folder, closes and removes an earlier
// installation, installs, and offers a restart of Windows.
#pragma once

#include "platform/win32/module.h"

// Exit codes.
inline constexpr int SETUP_EXIT_DONE = 0;
inline constexpr int SETUP_EXIT_NOT_RUN = 1; // another setup runs, no frame or registry, or the user quit
inline constexpr int SETUP_EXIT_FATAL = 2;   // ended through the fatal dialog or the board dialog

// "SETUP.EXE", reached through its file; it links QLBRG32.
const win32::ModuleImage& SetupImage();
