/*
 * Runs the Open and Save As dialogs as a modal dialog and keeps a record of each one for the host.
 * Show builds a FileDialogShown record from the caller's OPENFILENAME and appends it to a deque.
 * It passes a Session (the OPENFILENAME and the record's index) to the dialog procedure. SetUp
 * keys that session by the dialog's window, and Try and Take later find it there. Try checks the
 * typed name in a fixed order, asking questions through Ask. Take copies an accepted path back and
 * ends the dialog. Show then closes the record and drops the session, and CommDlgExtendedError
 * reports the per-thread error code.
 */
#include "platform/win32/filedlg.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/win32/desktop.h"
#include "platform/win32/dialog.h"
#include "platform/win32/files.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/process.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/window_state.h"
#include "platform/win32/winroot.h"

namespace win32 {
namespace {

constexpr int kFolderText = 1088;

// The layout is in dialog units, inside the 230 by 60 frame of kDialog. The folder line and the
// read-only box use the control ids Windows uses, so callers and UserFileDialog find them by the
// same numbers.
constexpr DialogItem kItems[] = {
    {-1, "STATIC", "Folder:", 6, 6, 40, 9, 0},
    {kFolderText, "STATIC", "", 48, 6, 170, 9, 0},
    {-1, "STATIC", "File &name:", 6, 22, 40, 9, 0},
    {kFileNameEdit, "EDIT", "", 48, 20, 120, 12, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP},
    {IDOK, "BUTTON", "OK", 174, 20, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDCANCEL, "BUTTON", "Cancel", 174, 38, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
    {kReadOnlyBox, "BUTTON", "Open as &read-only", 48, 40, 100, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
};
constexpr DialogTemplate kDialog = {WS_POPUP | WS_CAPTION | DS_MODALFRAME, nullptr, "MS Sans Serif", 8, 230, 60,
                                    kItems};

enum class Question { Invalid, NoPath, NoFile, Create, Overwrite };
struct QuestionText {
    Question question;
    const char* text; // after the path and a line feed
    UINT type;
};
// Ask searches this table by question. The two Yes/No entries are the only ones whose answer can
// continue the flow, because every MB_OK question makes Ask return false.
constexpr QuestionText kQuestions[] = {
    {Question::Invalid, "This filename is not valid.", MB_OK | MB_ICONEXCLAMATION},
    {Question::NoPath, "Path does not exist.\nPlease verify the correct path was given.", MB_OK | MB_ICONEXCLAMATION},
    {Question::NoFile, "File not found.\nPlease verify the correct file name was given.", MB_OK | MB_ICONEXCLAMATION},
    {Question::Create, "This file does not exist.\nCreate the file?", MB_YESNO | MB_ICONQUESTION},
    {Question::Overwrite, "This file already exists.\nReplace existing file?", MB_YESNO | MB_ICONEXCLAMATION},
};

// Lives on Show's stack for the whole modal call, and reaches WM_INITDIALOG as lParam.
struct Session {
    OPENFILENAME* ofn;
    size_t index; // in the record
};

// A deque, so a record's index in Session and references held by the host stay valid while later
// dialogs are appended.
struct FileDialogs {
    std::deque<FileDialogShown> shown;
    std::map<HWND, Session> sessions;
};
FileDialogs& State()
{
    static FileDialogs state;
    return state;
}

// Per thread, as CommDlgExtendedError is. Show clears it at every call, so a cancel reports 0.
DWORD& ExtendedError()
{
    thread_local DWORD error = 0;
    return error;
}

// The message is the path, a line feed, then the question, under the dialog's own title. The
// result is true only for a Yes.
bool Ask(HWND dialog, Question question, const std::string& path)
{
    const auto q = std::find_if(std::begin(kQuestions), std::end(kQuestions),
                                [&](const QuestionText& t) { return t.question == question; });
    const FileDialogShown& shown = State().shown[State().sessions.at(dialog).index];
    const std::string text = path + "\n" + q->text;
    return MessageBox(dialog, text.c_str(), shown.title.c_str(), q->type) == IDYES;
}

bool IsFolder(const std::string& path)
{
    const DWORD a = GetFileAttributes(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A path whose last backslash follows the drive keeps that backslash: "C:\A.TXT" gives "C:\",
// while "C:\DOCS\A.TXT" gives "C:\DOCS". A path with no backslash gives an empty string.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('\\');
    if (slash == std::string::npos)
        return {};
    return slash == 2 && path[1] == ':' ? path.substr(0, 3) : path.substr(0, slash);
}

// "D:X" is returned unchanged, "\X" becomes "C:\X", and anything else is joined to the folder with
// exactly one backslash.
std::string FullPath(const std::string& folder, const std::string& typed)
{
    if (typed.size() >= 2 && typed[1] == ':')
        return typed;
    if (!typed.empty() && typed[0] == '\\')
        return "C:" + typed;
    return folder + (folder.ends_with("\\") ? "" : "\\") + typed;
}

// The path is taken: copied back, or the error when it does not fit.
void Take(HWND dialog, const std::string& path)
{
    Session& s = State().sessions.at(dialog);
    OPENFILENAME& ofn = *s.ofn;
    // A buffer that is too small gets the needed size, including the terminator, as a WORD in its
    // first two bytes: a 10-character path into an 8-byte buffer writes 11.
    if (!ofn.lpstrFile || ofn.nMaxFile < path.size() + 1) {
        ExtendedError() = FNERR_BUFFERTOOSMALL;
        if (ofn.lpstrFile && ofn.nMaxFile >= 2) {
            const WORD needed = WORD(path.size() + 1);
            std::memcpy(ofn.lpstrFile, &needed, sizeof needed);
        }
        EndDialog(dialog, 0);
        return;
    }
    std::memcpy(ofn.lpstrFile, path.c_str(), path.size() + 1);
    const size_t slash = path.find_last_of('\\');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    // For "C:\DOCS\NOTE.TXT" the name starts at 8 and the dot is at 12, so nFileExtension is 13.
    // With no dot it points at the terminator.
    const size_t dot = path.find('.', name);
    ofn.nFileOffset = WORD(name);
    ofn.nFileExtension = WORD(dot == std::string::npos ? path.size() : dot + 1);
    if (ofn.lpstrFileTitle && ofn.nMaxFileTitle > 0) {
        const std::string title = path.substr(name);
        // The title is cut to fit the buffer and always ends in a zero.
        const size_t copied = std::min<size_t>(title.size(), ofn.nMaxFileTitle - 1);
        std::memcpy(ofn.lpstrFileTitle, title.data(), copied);
        ofn.lpstrFileTitle[copied] = 0;
    }
    // Only OFN_READONLY changes; it follows the checkbox even when the box is hidden.
    ofn.Flags = (ofn.Flags & ~OFN_READONLY) | (IsDlgButtonChecked(dialog, kReadOnlyBox) ? OFN_READONLY : 0);
    State().shown[s.index].result = path;
    EndDialog(dialog, 1);
}

// The user pressed the dialog's button with a name typed.
void Try(HWND dialog)
{
    Session& s = State().sessions.at(dialog);
    FileDialogShown& shown = State().shown[s.index];
    char typed[MAX_PATH] = "";
    GetDlgItemText(dialog, kFileNameEdit, typed, sizeof typed);
    // An empty edit does nothing, and the dialog stays open.
    if (!*typed)
        return;
    shown.typed.emplace_back(typed);
    std::string path = FullPath(shown.folder, typed);
    const size_t slash = path.find_last_of('\\');
    // The search for a dot starts at the last backslash, so a dot in a folder name does not count.
    // "C:\V1.0\NOTE" still gets the default extension.
    if (!shown.defaultExtension.empty() && path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos)
        path += "." + shown.defaultExtension;
    // MapWindowsPath must accept the path before any file checks; a rejected path asks the Invalid
    // question and stays.
    if (!MapWindowsPath(path)) {
        Ask(dialog, Question::Invalid, path);
        return;
    }
    if (IsFolder(path)) {
        // A folder typed: the dialog goes there.
        shown.folder = path;
        SetDlgItemText(dialog, kFolderText, path.c_str());
        SetDlgItemText(dialog, kFileNameEdit, "");
        return;
    }
    const DWORD flags = shown.flags;
    // The order matters: folder, then missing file, then the create prompt, then the overwrite
    // prompt. Each refusal or No returns and leaves the dialog for another try.
    if ((flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !IsFolder(FolderOf(path))) {
        Ask(dialog, Question::NoPath, path);
        return;
    }
    const bool exists = GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!exists && (flags & OFN_FILEMUSTEXIST)) {
        Ask(dialog, Question::NoFile, path);
        return;
    }
    if (!exists && (flags & OFN_CREATEPROMPT) && !Ask(dialog, Question::Create, path))
        return;
    if (exists && shown.save && (flags & OFN_OVERWRITEPROMPT) && !Ask(dialog, Question::Overwrite, path))
        return;
    Take(dialog, path);
}

// The dialog as the call asked for it: title, folder, file name, button and read-only box.
void SetUp(HWND dialog, const Session& session)
{
    // Sessions are keyed by the 16-bit form of the handle. Try, Take and Show's erase all look
    // them up in that form.
    State().sessions[dialog] = session;
    FileDialogShown& shown = State().shown[session.index];
    shown.window = dialog;
    SetWindowText(dialog, shown.title.c_str());
    SetDlgItemText(dialog, kFolderText, shown.folder.c_str());
    SetDlgItemText(dialog, kFileNameEdit, shown.fileName.c_str());
    SetDlgItemText(dialog, IDOK, shown.save ? "&Save" : "&Open");
    // The box starts checked from the caller's OFN_READONLY, even when it is hidden.
    CheckDlgButton(dialog, kReadOnlyBox, (session.ofn->Flags & OFN_READONLY) ? BST_CHECKED : BST_UNCHECKED);
    if (!shown.readOnlyBox)
        ShowWindow(GetDlgItem(dialog, kReadOnlyBox), SW_HIDE);
}

BOOL FileDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // WM_INITDIALOG carries the Session's address from Show.
    case WM_INITDIALOG: SetUp(dialog & 0xFFFF, *reinterpret_cast<const Session*>(lParam)); return 1;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            Try(dialog & 0xFFFF);
            return 1;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 0);
            return 1;
        }
        return 0;
    default: return 0;
    }
}

// Reads name and pattern pairs until an empty name or an empty pattern. "Text\0*.txt\0\0" gives
// one pair, and a null filter gives none.
std::vector<std::pair<std::string, std::string>> ReadFilter(const char* filter)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    while (filter && *filter) {
        std::string name = filter;
        filter += name.size() + 1;
        std::string pattern = filter;
        filter += pattern.size() + 1;
        const bool last = pattern.empty();
        pairs.emplace_back(std::move(name), std::move(pattern));
        if (last)
            break;
    }
    return pairs;
}

BOOL Show(OPENFILENAME* ofn, bool save)
{
    PlatformCall();
    ExtendedError() = 0;
    // Only the exact structure size is accepted; anything else fails with CDERR_STRUCTSIZE before
    // a record is made.
    if (!ofn || ofn->lStructSize != sizeof(OPENFILENAME)) {
        ExtendedError() = CDERR_STRUCTSIZE;
        return 0;
    }
    FileDialogShown shown;
    shown.save = save;
    shown.owner = ofn->hwndOwner;
    shown.title = ofn->lpstrTitle ? ofn->lpstrTitle : save ? "Save As" : "Open";
    shown.filter = ReadFilter(ofn->lpstrFilter);
    shown.filterIndex = ofn->nFilterIndex;
    shown.defaultExtension = ofn->lpstrDefExt ? ofn->lpstrDefExt : "";
    shown.flags = ofn->Flags;
    shown.readOnlyBox = !(ofn->Flags & OFN_HIDEREADONLY);
    const std::string given = ofn->lpstrFile && ofn->nMaxFile ? std::string(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile)) : "";
    const std::string givenFolder = FolderOf(given);
    // The folder comes from lpstrInitialDir when it is non-empty, else the folder of the passed
    // file name, else "C:\". The edit gets only the part after the last backslash.
    shown.folder = ofn->lpstrInitialDir && *ofn->lpstrInitialDir ? ofn->lpstrInitialDir
                   : !givenFolder.empty()                        ? givenFolder
                                                                 : "C:\\";
    shown.fileName = given.substr(given.find_last_of('\\') == std::string::npos ? 0 : given.find_last_of('\\') + 1);
    const size_t index = State().shown.size();
    State().shown.push_back(shown);
    const Session session{ofn, index};
    if (DialogBoxIndirectParam(0, &kDialog, ofn->hwndOwner, &FileDialogProc, LPARAM(&session)) < 0)
        ExtendedError() = CDERR_INITIALIZATION;
    FileDialogShown& done = State().shown[index];
    done.open = false;
    State().sessions.erase(done.window & 0xFFFF);
    // TRUE only when Take stored a result; a cancel or a buffer error returns FALSE.
    return done.result ? 1 : 0;
}

// The first record of that kind that is still open and whose window exists and is visible.
FileDialogShown* OpenDialog(bool save)
{
    for (FileDialogShown& s : State().shown)
        if (s.open && s.save == save && IsWindow(s.window) && IsWindowVisible(s.window))
            return &s;
    return nullptr;
}

} // namespace

BOOL GetOpenFileName(OPENFILENAME* ofn) { return Show(ofn, false); }
BOOL GetSaveFileName(OPENFILENAME* ofn) { return Show(ofn, true); }
DWORD CommDlgExtendedError() { return ExtendedError(); }

const std::deque<FileDialogShown>& FileDialogsShown() { return State().shown; }

std::string UserFileDialog(bool save, const std::string& pathOrCancel)
{
    const auto shows = [save] { return OpenDialog(save) != nullptr; };
    // Programs are run only when no such dialog is already showing, for at most the desktop's
    // settle time.
    if (!shows() && ProgramsRunning())
        RunUntil(shows, detail::Desk().settleMs);
    const FileDialogShown* shown = OpenDialog(save);
    if (!shown)
        return std::string("no ") + (save ? "Save" : "Open") + " file dialog shows";
    const HWND dialog = shown->window;
    // The text goes in through WM_SETTEXT, then the button is clicked. The dialog procedure's Try
    // then runs the same checks a user's click would.
    if (pathOrCancel != "cancel")
        SendMessage(GetDlgItem(dialog, kFileNameEdit), WM_SETTEXT, 0, LPARAM(pathOrCancel.c_str()));
    ClickWindow(GetDlgItem(dialog, pathOrCancel == "cancel" ? IDCANCEL : IDOK));
    return {};
}

// Clears both the records and the sessions.
void ResetFileDialogs() { State() = {}; }

} // namespace win32
