// QLBRG32: the 32-bit half of the restart thunk. Programs link it by name; it refuses to load
// when the 16-bit half (QLBRG16.DLL) cannot be connected, so they do not start without it.
#pragma once

#include "platform/win32/module.h"

// The flat-thunk data block, located by the 16-bit side when it connects: both signatures
// first, then the table of 16-bit targets (one entry) that the connection fills.
struct ThunkData32 {
    char signature[4];     // "LS01"
    char linkSignature[4]; // "LB01"
    win32::DWORD checksum;
    win32::DWORD targetCount;
    win32::DWORD targets[1]; // 16:16 addresses of the 16-bit entries
};

extern ThunkData32 thk_ThunkData32;

// Restarts Windows through entry 0 of the 16-bit side; its answer.
win32::DWORD RestartWindows();

// "QLBRG32.DLL", reached through its file.
const win32::ModuleImage& Qlbrg32Image();
void RegisterQlbrg32Module();
