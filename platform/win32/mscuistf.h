// The setup toolkit's dialog library "MSCUISTF.DLL" (a stand-in: the library is outside the
// product). Its dialogs are templates of ours under the ids setup uses, the Japanese one at the
// id and the English one at id + 1, run by the procedures the library exports by name:
//   "FInfoDlgProc"   Continue, Exit          "FQuitDlgProc"  Continue, Cancel, Exit
//   "FHelpDlgProc"   Continue                "FEditDlgProc"  an edit field, Continue, Back, Exit
//   "FInfo0DlgProc"  Continue, Cancel        "FInfo1DlgProc" Continue
// The button pressed leaves "CONTINUE", "CANCEL", "BACK" or "EXIT" in the toolkit's symbol
// "DLGEVENT" (Escape counts as Cancel). "FEditDlgProc" starts with the symbol "EditTextIn" in its
// field, the caret placed by "EditFocus" ("END", "ALL" or "START"), and leaves what the field
// holds in "EditTextOut" when the user continues. Bitmap 1 is the frame's picture.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/win32/module.h"
#include "platform/win32/window.h"

namespace win32 {

inline constexpr const char* kSetupDialogLibrary = "MSCUISTF.DLL";
inline constexpr int kSetupContinueButton = 1;
inline constexpr int kSetupCancelButton = 2;
inline constexpr int kSetupBackButton = 3;
inline constexpr int kSetupExitButton = 4;
inline constexpr int kSetupEditField = 100;
inline constexpr int kSetupTextField = 101;

const ModuleImage& SetupDialogLibraryImage();
// Registers the image (reached through its file) and writes its file at windowsPath.
bool InstallSetupDialogLibrary(std::string_view windowsPath);

// Runs dialog `id` of the library with the named procedure, modal over the setup frame; FALSE
// when the library, the procedure or the template is missing. The event is left in "DLGEVENT".
BOOL StartSetupDialog(const char* library, WORD id, const char* procedure);

// The library's dialog of that template id open on the desktop, or 0.
HWND OpenSetupDialog(WORD id);
// The user at the dialog of that id (a Japanese id also answers its English dialog at id + 1):
// types text into its field when given, lets `beforePress` look at the dialog, then presses the
// event's button ("continue", "cancel", "back", "exit"). Empty when done, else why not.
std::string AnswerSetupDialog(WORD id, const std::optional<std::string>& typed, const std::string& event,
                              uint32_t boundMs, const std::function<std::string(HWND)>& beforePress = {});
// The button id of an event's name; 0 when unknown.
int SetupEventButton(const std::string& event);

namespace detail {
// Forgets which dialogs are open (their windows went with their programs).
void ForgetSetupDialogs();
} // namespace detail

} // namespace win32
