// ADVAPI32 as a program that loads it by name sees it: the registry calls (the "A" forms) over
// TheRegistry(), found with GetProcAddress.
#pragma once

#include "platform/win32/module.h"

namespace win32 {

// "ADVAPI32.DLL", found by name.
const ModuleImage& Advapi32Image();
void RegisterAdvapi32();

} // namespace win32
