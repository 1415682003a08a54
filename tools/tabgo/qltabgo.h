// QLTABGO ("QLTABGO.EXE"): opens Display Properties at the product's information page. It starts
// the control panel, finds the sheet among the top-level windows and, once the sheet shows,
// selects the page whose handle QLPROPS left in "HPAGE". Windowless, no arguments, exit code 1,
// no message in any case.
#pragma once

#include "platform/win32/module.h"

inline constexpr const char* QLTABGO_FILE = "QLTABGO.EXE";
inline constexpr int QLTABGO_EXIT = 1;
inline constexpr int QLTABGO_PASSES = 9999;
// How the launcher waits for the found sheet to show, on the clock.
inline constexpr win32::DWORD QLTABGO_POLL_MS = 100;
inline constexpr win32::DWORD QLTABGO_SHOW_BOUND_MS = 10000;

const win32::ModuleImage& QltabgoImage();
