// QLBRG16.DLL, the 16-bit half of the restart thunk: outside the product, so a stand-in. It
// answers the flat-thunk connection "thk_ThunkData16" only while its image file is on the
// connecting program's search path; its entry 0 records a restart request in the root's record
// ("restart of Windows requested") and answers 1.
#pragma once

#include <string_view>

#include "platform/win32/module.h"

namespace win32 {

inline constexpr const char* kQlbrg16RestartNote = "restart of Windows requested";

// The image whose file stands for the library (never loaded by LoadLibrary: it is 16-bit).
const ModuleImage& Qlbrg16Image();
// Registers the thunk module; idempotent.
void RegisterQlbrg16();
// Registers it and writes its image file at windowsPath.
bool InstallQlbrg16(std::string_view windowsPath = "C:\\WINDOWS\\SYSTEM\\QLBRG16.DLL");

} // namespace win32
