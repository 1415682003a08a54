// "PSEXT.DLL", a property sheet handler for the tests: Windows' way of serving a handler from
// C, with two pages ("Alpha" and "Beta") that record what reaches them. Each page has a
// "Change" button (300, sends PSM_CHANGED) and a "Restart" button (301, sends
// PSM_RESTARTWINDOWS); Alpha's handle is written as "%x" under HKLM\SOFTWARE\PSEXT "HPAGE".
// "PSREFUSE.DLL" refuses to load.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/com.h"
#include "platform/win32/module.h"

namespace win32::testing {

inline constexpr const char* kExtensionClsid = "{6B2D9A40-1C3E-4F5A-8B7C-0D1E2F3A4B5C}";
inline constexpr const char* kExtensionKey = "SOFTWARE\\PSEXT";

const ModuleImage& ExtensionImage();
const ModuleImage& RefusingImage();

// What the library saw, in order ("attach", "Alpha setactive", "release Beta", ...).
std::vector<std::string>& ExtensionEvents();
// Its live COM objects and pages, which is also the pages' parent counter.
UINT ExtensionLiveObjects();
// Data objects the extension holds from Initialize.
int ExtensionDataObjectsHeld();

} // namespace win32::testing
