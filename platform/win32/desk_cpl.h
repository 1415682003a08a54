// Windows' Display Properties: the program "CONTROL.EXE" opening the applet "DESK.CPL"
// ("DESK.CPL" or "desk.cpl,,N" to open at page N, counting from 0). The sheet "Display
// Properties" ("画面のプロパティ" on a Japanese system) holds four plain pages of its own
// (Background, Screen Saver, Appearance, Settings, which shows the current mode) and then the
// pages of each property sheet handler registered under the Display control panel, loaded as
// Windows loads them: class id from the handler key, its in-process server under
// HKCR\CLSID, DllGetClassObject, CreateInstance for IShellPropSheetExt, Initialize when the
// object offers IShellExtInit, AddPages. A handler that fails at any step adds nothing and
// is recorded ("handler NAME: ..."); the sheet opens with the others. When the sheet closes,
// each library is freed once its DllCanUnloadNow answers S_OK, and a restart that a page asked
// for is put to the user; yes records the restart request. Exit code 0 once the sheet closed.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/win32/module.h"

namespace win32 {

inline constexpr const char* kDisplayHandlersKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display\\shellex\\PropertySheetHandlers";

// The question at the sheet's close after a page asked for a restart.
inline constexpr const char* kRestartQuestion =
    "You must restart your computer before the new settings will take effect.\n\n"
    "Do you want to restart your computer now?";
inline constexpr const char* kRestartQuestionJapanese =
    "新しい設定を有効にするには、コンピュータを再起動する必要があります。\n\n今すぐ再起動しますか?";

const ModuleImage& DisplayControlPanelImage();
// Registers the image (reached through its file) and writes its file at windowsPath.
bool InstallDisplayControlPanel(std::string_view windowsPath = "C:\\WINDOWS\\CONTROL.EXE");

// The most pages the sheet takes (Windows' 64); the add-page callback refuses a page past it.
inline constexpr size_t kMaxSheetPages = 64;
void SetSheetPageLimit(size_t pages);

} // namespace win32
