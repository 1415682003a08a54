// Windows' registry editor, "REGEDIT.EXE" in the Windows folder: "regedit [/s] FILE" imports a
// REGEDIT4 file into the registry. A file the loader refuses changes nothing; either way the
// outcome is recorded in the root's record:
//   regedit imported <file>
//   regedit refused <file>: <the loader's message>
#pragma once

#include <string_view>

#include "platform/win32/module.h"

namespace win32 {

const ModuleImage& RegistryEditorImage();
// Registers the image (reached through its file) and writes its file at windowsPath.
bool InstallRegistryEditor(std::string_view windowsPath = "C:\\WINDOWS\\REGEDIT.EXE");

} // namespace win32
