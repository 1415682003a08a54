// Flat thunks to 16-bit modules. A 16-bit module is outside the product; its stand-in
// registers under its module name and serves the thunk's entries. ThunkConnect32 succeeds only
// for a registered module whose thunk data name matches (and, for a module that lives in a file,
// whose image file is on the caller's search path); a connection belongs to the process that
// made it and goes with it.
//
// A 32-bit thunk data block in the flat-thunk layout starts with "LS01" and "LB01", then a
// checksum and the number of 16-bit targets (32-bit words at offsets 8 and 12), then the table
// of targets; a connection fills the table with the 16:16 addresses of the 16-bit entries
// (Entry16Address). Blocks of another layout are connected without being touched.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "platform/win32/module.h"

namespace win32 {

struct Thunk16Module {
    std::string module;   // "QLBRG16.DLL", "DISPLAY"
    std::string dataName; // "thk_ThunkData16"
    // Entry slot with the 32-bit arguments as the thunk passes them; the 32-bit result.
    std::function<DWORD(DWORD slot, std::span<const DWORD> arguments)> serve;
    // The 16-bit loader must find its image file (image.h) in the search order of module.h.
    bool fromFile = false;
    // Whether the module is there now (a display driver is only while it is the active one).
    std::function<bool()> present = {};
};

void RegisterThunk16Module(Thunk16Module module);
void UnregisterThunk16Module(const std::string& module);
// The next count connections to that module fail as if it were missing.
void FailThunkConnect(const std::string& module, uint32_t count);

// The 16:16 address a connection writes for an entry slot.
DWORD Entry16Address(DWORD slot);

// Reason 1 connects, reason 0 disconnects; nonzero on success. module32 is recorded only.
BOOL ThunkConnect32(void* thunkData, const char* dataName16, const char* module16, const char* module32,
                    HINSTANCE instance, DWORD reason);
// Calls an entry of the 16-bit side connected through thunkData in the current process; 0 when
// it is not connected.
DWORD CallThunk16(const void* thunkData, DWORD slot, std::span<const DWORD> arguments);
bool ThunkConnected(const void* thunkData);

namespace detail {
void DisconnectProcessThunks(uint32_t process);
// Every connection and injected failure goes; registrations stay.
void ResetThunks();
} // namespace detail

} // namespace win32
