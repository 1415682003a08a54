// QLHOOKS: the activation and keyboard hooks of the desktop utilities. The hook procedures run
// in every program that gets the events and tell the windows kept in the named shared block.
#pragma once

#include "platform/win32/module.h"

// The shared block every process maps: the windows that get the reports.
struct SharedHookData {
    win32::DWORD activationWindow;
    win32::DWORD keyboardWindow;
};

inline constexpr const char* kSharedHookDataName = "HookSampleSharedDataFile";

// enable != 0: the window gets WM_USER for activations not made by a click; the hook handle, 0
// on failure. enable == 0: the hook goes; the removal's answer.
win32::DWORD SetQlPrikletHook(win32::DWORD window, win32::DWORD enable);
// The same for keys pressed with Ctrl held.
win32::DWORD SetQlTillardHook(win32::DWORD window, win32::DWORD enable);

// "QLHOOKS.DLL", reached through its file.
const win32::ModuleImage& QlhooksImage();
