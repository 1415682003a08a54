// Stand-ins for the programs outside the product that its tools start, find and signal: the
// power-saving tool "qldpms.exe" (a hidden window of class "QLT:DPMS" that records WM_USER and
// ends on WM_DESTROY) and the desktop tool "qldesktp.exe" (a hidden main window
// "QLT:QLDESKTP.MAIN" and a small button window "QLT:QLDESKTP.BTN"; either ends it on
// WM_DESTROY). Each is a single instance and records what it is told.
#pragma once

#include <string_view>

#include "platform/win32/module.h"

namespace win32 {

const ModuleImage& PowerSavingToolImage();
const ModuleImage& DesktopToolImage();
// Registers both images (reached through their files) and writes their files into folder
// ("C:\QL"); false with the reason in GetLastError.
bool InstallOutsidePrograms(std::string_view folder);

} // namespace win32
