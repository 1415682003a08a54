// "TRAYPROG.EXE": a tray program for scripts, tests and pictures, shaped like the product's
// tray tool. Its icon (id 103, callback WM_USER+100, tip "640x480 256 Color") takes clicks as
// the tool does: a left button down starts a 500 ms timer whose end shows the mode menu at the
// pointer (right-aligned); a double click stops that timer and runs the default command; a
// right button down starts a 100 ms timer whose end shows the context menu (menu resource 107,
// its first submenu, "&Properties" the default item).
//
// The mode menu: "640x480 256 Color" (1324, checked), "800x600 256 Color" (1325), a separator,
// "640x480 High Color" (1326), a separator and the popup "Refresh rate" with "60 Hz" (1225,
// checked) and "75 Hz" (1226). The context menu: "&Properties" (40002), "&Save..." (40010),
// "&Load..." (40011), a separator, "E&xit" (40006).
//
// It records "callback MESSAGE" for each callback, "menu TRACKED" with the answer of each
// TrackPopupMenu, "command ID" for each WM_COMMAND, "saved PATH" / "loaded PATH" / "no file
// (ERROR)" for the file dialogs (an INI filter, default extension "INI"; save with the overwrite
// and create prompts, load with file and path that must exist), and ends at Exit.
#pragma once

#include "platform/win32/module.h"

namespace win32 {

const ModuleImage& TrayProgramImage();

} // namespace win32
