// QLBOOT, the boot initialiser: a windowless program run at every Windows start and after every
// display mode change. It brings the board back to the user's saved state (cursor colours and
// size, gamma ramp, screen position), refreshes what Windows shows about the adapter and its
// refresh rates, and starts the cursor tool and the power-saving tool when the settings ask for
// them. It reaches the board only through QLCTL32, loaded by name.
//
// Exit code 1 after a full run; 0 when the display driver is not the product's or QLCTL32 cannot
// be used, and then nothing is touched.
#pragma once

#include "platform/win32/module.h"

inline constexpr int QLBOOT_EXIT_DONE = 1;
inline constexpr int QLBOOT_EXIT_GAVE_UP = 0;

// A mode list longer than this leaves the refresh-rate lists alone.
inline constexpr int QLBOOT_MAX_MODES = 512;

// "QLBOOT.EXE", reached through its file.
const win32::ModuleImage& QlbootImage();
