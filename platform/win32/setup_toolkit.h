// The setup toolkit's services as setup uses them (a stand-in: the toolkit is outside the
// product). Every service runs in the calling program and answers failure as the toolkit does:
// FALSE (or 0 for a length), with nothing half done.
//
// - Frame: initialised from the command line, a window of class "Win32 Setup Shell Class"
//   titled by SetFrameTitle and showing a library's bitmap; "STF_SRCDIR" holds the folder the program started from (with a
//   trailing backslash).
// - Symbols: names and values of at most 255 bytes. A value that does not fit (on set, or in
//   the caller's buffer on get) brings the message box "Buffer Overflow" titled
//   "MS-Setup Error", and the service fails.
// - The INF: ReadInfFile chooses the file that lists and copy lists read. Lists hold field 1 of
//   each line of a section; items count from 1.
// - Copy lists: sections added with their source and target folders; a file name with a folder
//   part or ".." fails the service, so nothing is written outside a target folder. Copying
//   shows a progress window (a dialog with a Cancel button, id IDCANCEL) and takes each file in
//   turn, giving the user time to cancel; cancelling, a missing source or a target that cannot
//   be written is a failure. A target in use is written into the restart folder when one is set
//   and put in place at the next start through WININIT.INI [rename]; without one it fails.
// - Program groups are folders of the Windows folder's programs folder; an item is a .LNK named
//   by its description whose target and arguments come from the item's command line.
#pragma once

#include <string>

#include "platform/win32/window.h"

namespace win32 {

inline constexpr const char* kSetupFrameClass = "Win32 Setup Shell Class";
inline constexpr size_t kSymbolValueMax = 255;
inline constexpr int kSetupOverwrite = 1024; // option: replace what is there

BOOL InitializeFrame(const char* commandLine);
BOOL SetFrameTitle(const char* title);
// The frame's picture: bitmap `id` of a library (setup's dialog library gives bitmap 1).
BOOL SetFrameBitmap(const char* library, WORD id);
HWND FrameWindow();
void EndFrame();

BOOL SetSymbolValue(const char* name, const char* value);
// The value's length; 0 when missing, or when it does not fit (after the overflow box).
int GetSymbolValue(const char* name, char* buffer, int size);
BOOL RemoveSymbol(const char* name);

BOOL ReadInfFile(const char* windowsPath);
BOOL MakeListFromSection(const char* listName, const char* section);
int GetListLength(const char* listName);
// Item n (from 1) into buffer; its length, 0 when there is none or it does not fit.
int GetListItem(const char* listName, int n, char* buffer, int size);

void ClearCopyList();
BOOL AddSectionFilesToCopyList(const char* section, const char* sourceDir, const char* targetDir);
BOOL SetRestartDir(const char* dir);
BOOL CopyFilesInCopyList();

BOOL CreateIniKeyValue(const char* file, const char* section, const char* key, const char* value, int option);

BOOL CreateProgramGroup(const char* group, int option);
BOOL ShowProgramGroup(const char* group, int show, int option);
BOOL CreateProgramItem(const char* group, const char* description, const char* commandLine, const char* extra,
                       int option);

// An absolute path on drive C: the root can map, with names Windows allows.
BOOL IsValidPath(const char* path);
// The same, naming an existing folder.
BOOL IsValidFolder(const char* path);
BOOL DoesFileExist(const char* path);

HCURSOR ShowWaitCursor();
void RestoreCursor(HCURSOR previous);
int DoMessageBox(const char* text, const char* caption, UINT type);

namespace detail {
// Forgets every program's toolkit state and the dialogs it showed (test isolation).
void ResetSetupToolkit();
} // namespace detail

} // namespace win32
