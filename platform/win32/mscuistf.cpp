/*
 * Provides a setup dialog library as an image that is reached only through its file: six exported
 * dialog procedures, compile-time dialog templates built from one text table, and a version
 * resource and bitmap. On DLL_PROCESS_ATTACH LibraryMain registers every template, so
 * StartSetupDialog must load the library before asking for a template, and it frees the library
 * once the modal dialog ends. The procedures record each open dialog by template id, taken from
 * the lParam StartSetupDialog passes, and write the pressed button to the DLGEVENT symbol.
 * AnswerSetupDialog uses that record to act as a scripted user: wait for the dialog, type, press.
 */
#include "platform/win32/mscuistf.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <utility>

#include "platform/win32/ansi.h"
#include "platform/win32/desktop.h"
#include "platform/win32/dialog.h"
#include "platform/win32/dialog_user.h"
#include "platform/win32/image.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/setup_toolkit.h"

namespace win32 {

namespace {

enum class Kind { Info, Quit, Help, Edit, Info0, Info1 };

// The buttons each kind of dialog offers, by event.
struct Buttons {
    bool cancel, back, exit;
};
// Continue is always added by LayoutOf; Help and Info1 get nothing else.
constexpr Buttons ButtonsOf(Kind kind)
{
    switch (kind) {
    case Kind::Info: return {false, false, true};
    case Kind::Quit: return {true, false, true};
    case Kind::Edit: return {false, true, true};
    case Kind::Info0: return {true, false, false};
    case Kind::Help:
    case Kind::Info1: break;
    }
    return {false, false, false};
}

struct Event {
    int button;
    const char* name; // as the script names it
    const char* symbol;
};
// name is what SetupEventButton matches case-insensitively; symbol is what the procedure stores in
// DLGEVENT.
constexpr Event kEvents[] = {
    {kSetupContinueButton, "continue", "CONTINUE"},
    {kSetupCancelButton, "cancel", "CANCEL"},
    {kSetupBackButton, "back", "BACK"},
    {kSetupExitButton, "exit", "EXIT"},
};

// One dialog of the library: its id (the Japanese one; English at id + 1), kind and texts.
struct DialogText {
    WORD id;
    Kind kind;
    const char* caption;
    const char* text;
};
constexpr DialogText kDialogs[] = {
    {100, Kind::Info, "Welcome", "This program installs the display drivers and utilities of your board."},
    {200, Kind::Quit, "Exit Setup", "Setup is not complete. Do you want to exit Setup?"},
    {300, Kind::Edit, "Destination Folder", "Setup installs the utilities into this folder:"},
    {400, Kind::Info0, "Setup Error", "Setup cannot go on and ends now."},
    {700, Kind::Info1, "Shortcut", "A shortcut to the display settings has been installed."},
    {900, Kind::Help, "Setup Help", "Choose Continue to go on, Back to return, Exit to leave Setup."},
    {1000, Kind::Info0, "Restart Windows", "Setup is complete. Restart Windows now?"},
    {6400, Kind::Info0, "Invalid Folder", "The folder is not valid. Please give another one."},
    {7900, Kind::Edit, "Destination Folder", "The utilities are installed in this folder already:"},
    {8000, Kind::Info0, "Setup Error", "The display board was not found. Setup ends now."},
};
constexpr size_t kDialogCount = std::size(kDialogs);

// Buttons sit left to right, one every 56 units: x = 8, 64, 120, 176.
constexpr short kButtonWidth = 50, kButtonTop = 62;

// Each dialog's controls: its text, the edit field for the edit kind, and its buttons in a row.
struct Layout {
    // Six slots cover the text, the edit field and the four buttons; each kind uses fewer.
    std::array<DialogItem, 6> items{};
    size_t count = 0;
};
constexpr Layout LayoutOf(const DialogText& d)
{
    Layout l;
    l.items[l.count++] = {kSetupTextField, "STATIC", d.text, 8, 8, 224, 24, 0};
    if (d.kind == Kind::Edit)
        l.items[l.count++] = {kSetupEditField, "EDIT", "", 8, 36, 224, 12, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL};
    const Buttons b = ButtonsOf(d.kind);
    short x = 8;
    const auto add = [&](int id, const char* text, DWORD style) {
        l.items[l.count++] = {id, "BUTTON", text, x, kButtonTop, kButtonWidth, 14, WS_TABSTOP | style};
        x = short(x + kButtonWidth + 6);
    };
    // Order: Back, Continue, Cancel, Exit; an Edit dialog gets Back at 8, Continue at 64, Exit at
    // 120.
    if (b.back)
        add(kSetupBackButton, "< &Back", 0);
    add(kSetupContinueButton, "&Continue", BS_DEFPUSHBUTTON);
    if (b.cancel)
        add(kSetupCancelButton, "Cancel", 0);
    if (b.exit)
        add(kSetupExitButton, "E&xit", 0);
    return l;
}

// The pack expansion builds the constexpr array with one LayoutOf call per dialog, keeping
// kLayouts in the table's order.
template <size_t... I> constexpr std::array<Layout, kDialogCount> Layouts(std::index_sequence<I...>)
{
    return {LayoutOf(kDialogs[I])...};
}
constexpr std::array<Layout, kDialogCount> kLayouts = Layouts(std::make_index_sequence<kDialogCount>());

template <size_t... I> constexpr std::array<DialogTemplate, kDialogCount> Templates(std::index_sequence<I...>)
{
    // Each template's item span points into kLayouts, which must therefore keep static storage;
    // all share frame style, font and a 240 by 84 size.
    return {DialogTemplate{DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_VISIBLE, kDialogs[I].caption,
                           "MS Sans Serif", 8, 240, 84,
                           std::span<const DialogItem>(kLayouts[I].items.data(), kLayouts[I].count)}...};
}
constexpr std::array<DialogTemplate, kDialogCount> kTemplates = Templates(std::make_index_sequence<kDialogCount>());

// Open dialogs by template id, for the scripted user.
std::map<WORD, HWND>& OpenDialogs()
{
    static std::map<WORD, HWND> open;
    return open;
}

// What every procedure does: WM_INITDIALOG brings the template id (StartSetupDialog hands it
// over), and a button leaves its event.
BOOL Common(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, Kind kind)
{
    switch (message) {
    case WM_INITDIALOG:
        // lParam carries the template id, so only StartSetupDialog's way of opening fills this
        // map.
        OpenDialogs()[WORD(lParam)] = dialog;
        return 1;
    case WM_DESTROY:
        // Entries are dropped by handle, since the id is not at hand on WM_DESTROY.
        std::erase_if(OpenDialogs(), [dialog](const auto& entry) { return entry.second == dialog; });
        return 0;
    case WM_COMMAND:
        for (const Event& e : kEvents) {
            if (LOWORD(wParam) != e.button)
                continue;
            // The typed text is stored before DLGEVENT, so a script that sees the event can
            // already read EditTextOut.
            if (kind == Kind::Edit && e.button == kSetupContinueButton) {
                char text[512] = "";
                GetDlgItemText(dialog, kSetupEditField, text, sizeof text);
                SetSymbolValue("EditTextOut", text);
            }
            SetSymbolValue("DLGEVENT", e.symbol);
            EndDialog(dialog, e.button);
            return 1;
        }
        // Commands from other controls are left unhandled.
        return 0;
    }
    return 0;
}

BOOL EditDialogStart(HWND dialog, LPARAM lParam)
{
    // Recording the dialog happens first, as for every kind.
    Common(dialog, WM_INITDIALOG, 0, lParam, Kind::Edit);
    char text[256] = "", focus[16] = "";
    GetSymbolValue("EditTextIn", text, sizeof text);
    GetSymbolValue("EditFocus", focus, sizeof focus);
    SetDlgItemText(dialog, kSetupEditField, text);
    const int length = int(std::string_view(text).size());
    const std::string where = AnsiUpper(focus);
    const HWND field = GetDlgItem(dialog, kSetupEditField);
    // EditFocus ALL selects the whole text (for "C:\UTIL", 0 to 7), START puts the caret at the
    // beginning, anything else at the end.
    if (where == "ALL")
        SendMessage(field, EM_SETSEL, 0, LPARAM(length));
    else if (where == "START")
        SendMessage(field, EM_SETSEL, 0, 0);
    else
        SendMessage(field, EM_SETSEL, WPARAM(length), LPARAM(length));
    SetFocus(field);
    // Returning 0 tells the dialog manager focus was set here, leaving it on the field.
    return 0;
}

template <Kind K> BOOL Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only Edit dialogs replace the common WM_INITDIALOG; every other message goes to Common.
    if constexpr (K == Kind::Edit)
        if (message == WM_INITDIALOG)
            return EditDialogStart(dialog, lParam);
    return Common(dialog, message, wParam, lParam, K);
}

// Exports are stored as FARPROC; StartSetupDialog casts the pointer back to DLGPROC.
FARPROC Export(DLGPROC proc) { return reinterpret_cast<FARPROC>(proc); }

const ModuleExport kExports[] = {
    {"FInfoDlgProc", Export(&Procedure<Kind::Info>)},   {"FQuitDlgProc", Export(&Procedure<Kind::Quit>)},
    {"FHelpDlgProc", Export(&Procedure<Kind::Help>)},   {"FEditDlgProc", Export(&Procedure<Kind::Edit>)},
    {"FInfo0DlgProc", Export(&Procedure<Kind::Info0>)}, {"FInfo1DlgProc", Export(&Procedure<Kind::Info1>)},
};

BOOL LibraryMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH)
        for (size_t i = 0; i < kDialogCount; ++i) {
            // Both ids get the same template, so either id shows the same dialog.
            RegisterDialogTemplate(instance, kDialogs[i].id, kTemplates[i]);
            RegisterDialogTemplate(instance, WORD(kDialogs[i].id + 1), kTemplates[i]);
        }
    return 1;
}

constexpr VersionString kStrings[] = {
    {"CompanyName", "Setup toolkit"},
    {"FileDescription", "Setup dialogs"},
    {"FileVersion", "3.00"},
};
constexpr ImageVersion kVersion{0x0409, 0x04E4, kStrings};

// Bitmap 1, the frame's picture: 2x2 pixels of 24 bits, a blue row under a white one.
constexpr char kFrameBitmap[] = "\x28\0\0\0" "\x02\0\0\0" "\x02\0\0\0" "\x01\0" "\x18\0"
                                "\0\0\0\0" "\0\0\0\0" "\0\0\0\0" "\0\0\0\0" "\0\0\0\0" "\0\0\0\0"
                                "\x80\0\0\x80\0\0\0\0" "\xFF\xFF\xFF\xFF\xFF\xFF\0\0";
const ModuleResource kResources[] = {{RT_BITMAP, 1, std::string_view(kFrameBitmap, sizeof kFrameBitmap - 1)}};

// No per-process globals, entry tokens, links or WinMain; the version and the single bitmap go
// into the image file.
const ModuleImage kImage = {"MSCUISTF.DLL", &LibraryMain, nullptr, kExports, {}, nullptr, {}, {}, &kVersion, kResources};

} // namespace

const ModuleImage& SetupDialogLibraryImage() { return kImage; }

bool InstallSetupDialogLibrary(std::string_view windowsPath)
{
    // Registered as FromFile, so LoadLibrary finds it only after the file is installed under the
    // root.
    RegisterModuleImage(kImage, ImageReach::FromFile);
    return InstallImageFile(kImage, windowsPath);
}

BOOL StartSetupDialog(const char* library, WORD id, const char* procedure)
{
    PlatformCall();
    const HMODULE module = LoadLibrary(library);
    // Loading runs LibraryMain, which registers the templates that FindDialogTemplate then checks
    // for.
    const auto proc = module ? reinterpret_cast<DLGPROC>(GetProcAddress(module, procedure)) : nullptr;
    const bool shown = proc && FindDialogTemplate(module, id) &&
                       DialogBoxParam(module, MAKEINTRESOURCE(id), FrameWindow(), proc, LPARAM(id)) > 0;
    // The library is freed whether or not the dialog showed, so each call balances its own load.
    if (module)
        FreeLibrary(module);
    return shown ? 1 : 0;
}

HWND OpenSetupDialog(WORD id)
{
    const auto it = OpenDialogs().find(id);
    // IsWindow drops a handle whose window is gone but whose entry was not removed.
    return it != OpenDialogs().end() && IsWindow(it->second) ? it->second : 0;
}

int SetupEventButton(const std::string& event)
{
    for (const Event& e : kEvents)
        if (AnsiEqualNoCase(event, e.name))
            return e.button;
    // An unknown event gives 0, which AnswerSetupDialog turns into its error message.
    return 0;
}

std::string AnswerSetupDialog(WORD id, const std::optional<std::string>& typed, const std::string& event,
                              uint32_t boundMs, const std::function<std::string(HWND)>& beforePress)
{
    // The result is empty on success and otherwise says which step failed.
    const int button = SetupEventButton(event);
    if (!button)
        return "no event \"" + event + "\" (continue, cancel, back, exit)";
    // For an id in the table the other language's dialog at id + 1 also answers: 300 looks for
    // 300, then 301. An id not in the table, such as 301, is looked for only as given.
    const bool japaneseId = std::any_of(std::begin(kDialogs), std::end(kDialogs), [id](const DialogText& d) { return d.id == id; });
    const auto open = [id, japaneseId] {
        const HWND exact = OpenSetupDialog(id);
        return exact || !japaneseId ? exact : OpenSetupDialog(WORD(id + 1));
    };
    // Runs the scheduler until the dialog is open or boundMs runs out; the dialog is looked up
    // again after the wait.
    RunUntil([&] { return open() != 0; }, boundMs);
    const HWND dialog = open();
    if (!dialog)
        return "no setup dialog " + std::to_string(id) + " came before the time ran out";
    SetForegroundWindow(dialog);
    Settle(); // drawn, as the user sees it
    // Typing happens after the dialog has settled, and beforePress checks run after typing and
    // before the button is pressed.
    if (typed && !UserType(kSetupEditField, *typed))
        return "setup dialog " + std::to_string(id) + " has no field to type into";
    if (beforePress)
        if (std::string failed = beforePress(dialog); !failed.empty())
            return failed;
    if (!UserClickControl(button))
        return "setup dialog " + std::to_string(id) + " has no " + event + " button";
    return {};
}

namespace detail {
// Clears the open-dialog record only; no dialog is closed.
void ForgetSetupDialogs() { OpenDialogs().clear(); }
} // namespace detail

} // namespace win32
