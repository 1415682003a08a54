// The common file dialogs, headless: GetOpenFileName and GetSaveFileName show a modal dialog
// ("Open" or "Save As") in which the scripted user types a path or cancels. The dialog checks
// the path as Windows does, asking its questions as message boxes the user answers (captioned
// with the dialog's title):
//   a path that leaves drive C: or names what Windows forbids: "PATH\nThis filename is not valid."
//   a missing folder (OFN_PATHMUSTEXIST, OFN_FILEMUSTEXIST):
//                           "PATH\nPath does not exist.\nPlease verify the correct path was given."
//   a missing file (OFN_FILEMUSTEXIST): "PATH\nFile not found.\nPlease verify the correct file name was given."
//   a missing file (OFN_CREATEPROMPT, Yes/No): "PATH\nThis file does not exist.\nCreate the file?"
//   an existing file when saving (OFN_OVERWRITEPROMPT, Yes/No):
//                           "PATH\nThis file already exists.\nReplace existing file?"
// After a refusal or a No the dialog stays for another try. A name without an extension gets
// the default extension; a relative path is taken in the dialog's folder (lpstrInitialDir,
// else the folder of the file name passed in, else C:\).
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/window.h"

namespace win32 {

struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    const char* lpstrFilter; // pairs of strings, each ending in a zero, closed by an empty one
    char* lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    char* lpstrFile;
    DWORD nMaxFile;
    char* lpstrFileTitle;
    DWORD nMaxFileTitle;
    const char* lpstrInitialDir;
    const char* lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    const char* lpstrDefExt;
    LPARAM lCustData;
    void* lpfnHook;
    const char* lpTemplateName;
};

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_CREATEPROMPT = 0x00002000;

inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// Control ids of the dialog, as Windows numbers them.
inline constexpr int kFileNameEdit = 1152;
inline constexpr int kReadOnlyBox = 1040;

// TRUE with the path in lpstrFile (and the name in lpstrFileTitle); FALSE when cancelled
// (CommDlgExtendedError 0) or on an error (its code).
BOOL GetOpenFileName(OPENFILENAME* ofn);
BOOL GetSaveFileName(OPENFILENAME* ofn);
DWORD CommDlgExtendedError();

// ---- The host's side ----

struct FileDialogShown {
    bool save = false;
    HWND owner = 0;
    HWND window = 0;
    std::string title;
    std::vector<std::pair<std::string, std::string>> filter;
    DWORD filterIndex = 0;
    std::string defaultExtension;
    std::string folder;
    std::string fileName; // what the edit showed first
    DWORD flags = 0;
    bool readOnlyBox = false;
    std::vector<std::string> typed;
    std::optional<std::string> result; // the path taken; none when cancelled
    bool open = true;
};
// Every file dialog shown, in order; an entry stays where it is while later ones are added.
const std::deque<FileDialogShown>& FileDialogsShown();
// The user types the path into the file dialog of that kind and presses its button, or
// presses Cancel ("cancel"); the programs run first until such a dialog shows. Empty when
// done, else why not.
std::string UserFileDialog(bool save, const std::string& pathOrCancel);
void ResetFileDialogs();

} // namespace win32
