// Running programs in a root: the work behind `winroot run` and `winroot log`, kept apart from
// the command line so tests call it directly. The runner knows every program and library image
// the build makes and registers them before a run.
//
// A script is a text file with one step a line; blank lines and lines starting with '#' are
// skipped:
//   start COMMAND LINE   starts another program, as the user would
//   advance MS           lets the programs run for MS milliseconds
//   wait-exit            runs until every program has ended (fails when the time bound comes
//                        first)
//   move X Y             moves the pointer
//   click X Y            a left click at a point; "click CLASS [TITLE]" clicks the middle of the
//                        first top-level window of the class (fails when there is none)
//   double-click ...     the same with a double click
//   key [MOD+]...KEY     presses a key with modifiers held (Ctrl, Alt, Shift): "key ctrl+a",
//                        "key alt+tab" (switches the active window), "key F1", "key Enter"
//   activate PROGRAM     activates the program's first visible window, as a taskbar click does
//                        ("qldpms.exe" or "#2"; fails when it has none)
//   wait-window CLASS [TITLE]
//                        runs until such a window exists (fails when the time bound comes first)
//   list-windows         prints every window (handle, class, title, rectangle, visibility,
//                        program)
//   snap NAME [CLASS [TITLE]]
//                        saves NAME.png in the --snap folder: the window as drawn, with its
//                        children (the active window when none is named; fails when there is
//                        none); NAME is letters, digits, '-', '_' and '.', not first
//   snap-screen NAME     saves NAME.png: the whole screen as the monitor shows it
//   snap-tray NAME       saves NAME.png: the screen's bottom right corner as drawn, with the
//                        tray's icons and the menu shown
// and the user at the active dialog, whose controls are named by id (fails when it has no such
// control):
//   click ID             clicks the control
//   check ID             clicks a check box until it is checked
//   focus ID             gives the control the focus
//   type ID TEXT         focuses the control and types the text
//   select ID N|TEXT     moves a drop-down list to the item of that number or text
//   drag ID X1 Y1 X2 Y2  button down, a move and button up inside the control
//   tab TITLE|N          clicks the tab of that title or number (from 0) on the active property
//                        sheet
//   apply                clicks the active sheet's Apply (fails when it is disabled)
//   close ok|cancel      closes the active sheet with OK or Cancel
//   dialog ID [type TEXT] continue|cancel|back|exit
//                        waits for setup's dialog of that template id (the Japanese id answers
//                        the English dialog too), types the text into its field when given and
//                        presses the event's button (fails when the dialog does not come or has
//                        no such button); with a --snap folder the dialog is pictured just before
//                        the press, as "dialog-ID-lineN.png"
//   answer TEXT BUTTON   the next message box with that text ("\n" for a line feed) gets that
//                        button ("OK", "Cancel", "Yes", "No", "Abort", "Retry", "Ignore"); a
//                        box nobody answered takes its default button and is reported when
//                        the run ends
// and the user at menus, the tray, file dialogs and help (each waits first, up to the settle
// time, for what it answers to show; fails when nothing shows or it has no such item):
//   menu ID|TEXT|dismiss picks the item of the menu shown by id or text (any submenu; '&'
//                        ignored), or closes the menu without a choice
//   tray left|right|double [ID]
//                        clicks the tray icon of that id (the first icon when none is named)
//   save-file PATH|cancel, open-file PATH|cancel
//                        types the path into the Save (Open) file dialog and presses its
//                        button, or presses Cancel; the dialog's questions are message boxes
//   help ID              F1 on the control of the active window
//   context ID           a right click on the control of the active window
// A class or title with blanks is written in double quotes. After every input the programs
// run until they all wait again (for at most a second on the clock). A line the runner does not understand stops the run there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace sim {

// The runner's own exit codes; otherwise a run ends with the program's exit code.
inline constexpr int kExitUsage = 64;
inline constexpr int kExitRoot = 65;
inline constexpr int kExitNotStarted = 66;
inline constexpr int kExitScriptStep = 67;

// Without --for, a virtual-time run stops after this much time on the clock.
inline constexpr uint32_t kDefaultVirtualBoundMs = 10 * 60 * 1000;

struct RunOptions {
    std::filesystem::path root;
    bool realTime = false;
    std::optional<std::filesystem::path> script;
    std::optional<uint32_t> forMs;
    std::string commandLine; // UTF-8
    // Where pictures go: one a snap step, and one a top-level window when the run ends
    // ("window-<handle>-<class>.png"); a folder that cannot be written is refused up front.
    std::optional<std::filesystem::path> snapDir = {};
    // When a program asked for a restart of Windows, Windows starts again once the run has
    // ended (restart.h), the actions are written to out and the programs it started run on,
    // bounded as the run was.
    bool restart = false;
};

struct ScriptStep {
    enum class Verb {
        Start,
        Advance,
        WaitExit,
        Move,
        Click,
        DoubleClick,
        Key,
        Activate,
        WaitWindow,
        ListWindows,
        Snap,
        SnapScreen,
        SnapTray,
        Check,
        Focus,
        Type,
        Select,
        Drag,
        Scroll,
        Slide,
        Answer,
        Menu,
        Tray,
        SaveFile,
        OpenFile,
        Help,
        Context,
        Tab,
        Apply,
        Close,
        Dialog, // control: the template id; text: the event; title: what is typed
        NotUnderstood, // text says why
    } verb;
    std::string text; // the command line of a start, a program, a class, a picture's name (UTF-8)
    uint32_t ms = 0;
    int line = 0;
    std::optional<std::string> title;
    std::optional<std::string> className; // a snap's window
    int x = 0, y = 0;   // a point, when text is empty
    int x2 = 0, y2 = 0; // where a drag ends
    int control = 0;    // a dialog control's id; 0 when the step names none
    int key = 0;
    unsigned modifiers = 0;
};

// The steps of a script; a line that is not understood becomes a step that stops the run.
std::vector<ScriptStep> ParseScript(const std::string& text);

// Registers every image the runner knows: the deliverables and the outside programs'
// stand-ins.
void RegisterRunnerImages();
// Writes the image file of every program and library the runner knows into dir (host folder).
std::string WriteImageFiles(const std::filesystem::path& dir);

// Runs a command line in the root; writes what the script lists to out and the reasons for
// failures to err. Returns the exit code as above.
int RunInRoot(const RunOptions& options, std::ostream& out, std::ostream& err);
int RunInRoot(const RunOptions& options, std::ostream& err);

// `winroot display`: applies each NAME=VALUE switch in order, then prints the display's state,
// switches and request trace. kExitUsage when a switch is unknown or its value wrong (the
// known ones are listed on err), kExitRoot when the root cannot be held or read, else 0.
int DisplayCommand(const std::filesystem::path& root, const std::vector<std::string>& sets, std::ostream& out,
                   std::ostream& err);

// Writes the root's record of program starts and ends. Empty on success, else the reason.
std::string PrintRecord(const std::filesystem::path& root, std::ostream& out);

} // namespace sim
