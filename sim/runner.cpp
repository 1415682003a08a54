/*
 * Runs a program inside an existing Windows root under a script of steps. ParseScript turns the
 * script text into ScriptStep values. RunInRoot then holds the root, chooses it, loads its
 * registry and registers the module images, starts the first program and hands each step to
 * RunStep, with every wait capped by one clock deadline. At the end it reports unanswered message
 * boxes, pictures every window into the snap folder, stops all programs and saves the registry
 * back to the root. DisplayCommand, PrintRecord and WriteImageFiles reuse the same hold and image
 * registration for the other commands.
 */
#include "sim/runner.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

#include "bootinit/qlboot.h"
#include "dispprops/qlprops.h"
#include "control/qlctl32.h"
#include "ddraw/src/entries.h"
#include "platform/board/display_state.h"
#include "libs/hooks/hooktest.h"
#include "libs/hooks/qlhooks.h"
#include "libs/thunk/qlbrg32.h"
#include "pages3d/arvnpage.h"
#include "platform/win32/advapi32.h"
#include "platform/win32/ansi.h"
#include "platform/win32/clock.h"
#include "platform/win32/controls_program.h"
#include "platform/win32/desk_cpl.h"
#include "platform/win32/desktop.h"
#include "platform/win32/dialog_user.h"
#include "platform/win32/display.h"
#include "platform/win32/filedlg.h"
#include "platform/win32/image.h"
#include "platform/win32/menu.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/mscuistf.h"
#include "platform/win32/outside.h"
#include "platform/win32/picture.h"
#include "platform/win32/process.h"
#include "platform/win32/propsheet.h"
#include "platform/win32/qlbrg16.h"
#include "platform/win32/regedit.h"
#include "platform/win32/registry.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/testprog.h"
#include "platform/win32/tray.h"
#include "platform/win32/tray_program.h"
#include "platform/win32/winhelp.h"
#include "platform/win32/winroot.h"
#include "sim/restart.h"
#include "sim/rootimage.h"
#include "setup/setup.h"
#include "uninstall/qlremove.h"
#include "tools/cursor/qlprik.h"
#include "tools/tray/qltill.h"
#include "tools/tabgo/qltabgo.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

// The images reached through their files on drive C:; ARVN32 is also found by name, as
// DirectDraw's loader finds it in the driver tests.
const win32::ModuleImage* const kFileImages[] = {&win32::TestProgramImage(),       &Qlbrg32Image(),
                                                  &Qlctl32Image(),                   &QlhooksImage(),
                                                  &HookTestImage(),                  &win32::PowerSavingToolImage(),
                                                  &win32::DesktopToolImage(),        &QlbootImage(),
                                                  &win32::ControlsProgramImage(),    &win32::TrayProgramImage(),
                                                  &QlprikImage(),                    &win32::DisplayControlPanelImage(),
                                                  &win32::RegistryEditorImage(),     &win32::SetupDialogLibraryImage(),
                                                  &QltillImage(),
                                                  &ArvnpageImage(),
                                                  &QlpropsImage(),
                                                  &QltabgoImage(),
                                                  &SetupImage(),
                                                  &QlRemoveImage()};

// When the text has no ANSI form, Utf8ToAnsi gives nothing and the UTF-8 bytes are passed on
// unchanged rather than failing the step.
std::string Ansi(const std::string& utf8) { return win32::Utf8ToAnsi(utf8).value_or(utf8); }

// Starts a command line as a new process and returns at once without waiting for it; only whether
// the start succeeded is reported.
bool Start(const std::string& commandLine)
{
    // CreateProcess takes a writable command-line buffer, so the converted line is kept in a local
    // string and its data() is passed.
    std::string line = Ansi(commandLine);
    win32::STARTUPINFO startup{};
    startup.cb = sizeof startup;
    win32::PROCESS_INFORMATION info{};
    if (!win32::CreateProcess(nullptr, line.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &startup, &info))
        return false;
    // Neither handle is needed after the start, so both are closed here rather than kept.
    win32::CloseHandle(info.hThread);
    win32::CloseHandle(info.hProcess);
    return true;
}

// Time left before the deadline on the run's clock, 0 once it has passed and clamped to 32 bits.
// For example, a deadline of 5000 with the clock at 3200 gives 1800, and with the clock at 6000
// gives 0.
uint32_t MillisLeft(uint64_t deadline)
{
    const uint64_t now = win32::TheClock().NowMillis();
    return now >= deadline ? 0 : static_cast<uint32_t>(std::min<uint64_t>(deadline - now, UINT32_MAX));
}

// The longest the programs run after an input before the next step, so that a program that
// never waits does not take the whole run.
constexpr uint32_t kSettleBoundMs = 1000;

// A window named by class and title, on the desktop.
win32::HWND WindowNamed(const ScriptStep& step)
{
    // Class and title are converted to ANSI for FindWindow; without a title a null pointer is
    // passed, so the window is matched by its class alone.
    const std::string className = Ansi(step.text);
    const std::optional<std::string> title = step.title ? std::optional(Ansi(*step.title)) : std::nullopt;
    return win32::FindWindow(className.c_str(), title ? title->c_str() : nullptr);
}

// Quotes the class and any title for error messages, e.g. text Edit with title Notes gives "Edit"
// "Notes".
std::string Named(const ScriptStep& step)
{
    return "\"" + step.text + "\"" + (step.title ? " \"" + *step.title + "\"" : "");
}

// Writes a picture into the snap folder; empty when written.
std::string SavePicture(const std::optional<fs::path>& dir, const std::string& name, const picture::RgbImage& image)
{
    // A picture step with no snap folder fails with a reason instead of dropping the picture
    // silently.
    if (!dir)
        return "no --snap folder for " + name;
    // The step's name plus ".png", e.g. name main in folder out gives out/main.png.
    const fs::path file = *dir / (name + ".png");
    return picture::WritePng(file.string(), image) ? std::string() : file.string() + ": cannot write the picture";
}

// The name a picture file gets from a window's class: letters and digits kept, the rest '_'.
std::string FileWord(const std::string& text)
{
    // Besides letters and digits, '-' is also kept. For example, class "#32770" becomes "_32770".
    std::string word;
    for (const char c : text)
        word += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
    return word;
}

// Chooses what a picture step shows: snap-screen takes the whole screen as the monitor shows it,
// and snap-tray the tray corner. Plain snap takes the foreground window, or the window found by
// class and title when the step names a class.
std::string Snap(const ScriptStep& step, const std::optional<fs::path>& dir)
{
    if (step.verb == ScriptStep::Verb::SnapScreen)
        return SavePicture(dir, step.text, win32::ScreenPicture(win32::PictureMode::AsMonitorShows));
    if (step.verb == ScriptStep::Verb::SnapTray)
        return SavePicture(dir, step.text, win32::TrayCornerPicture());
    win32::HWND window = win32::GetForegroundWindow();
    if (step.className) {
        // A copy with the class moved into text, because WindowNamed and Named read text, which
        // here holds the picture's name; the title is carried over unchanged.
        ScriptStep named = step;
        named.text = *step.className;
        window = WindowNamed(named);
        if (!window)
            return "no window " + Named(named) + " to take a picture of";
    }
    // Reached when no class was given and no window is in the foreground.
    if (!window)
        return "no active window to take a picture of";
    return SavePicture(dir, step.text, win32::WindowPicture(window));
}

// Every top-level window's picture, at the end of a run.
std::string SnapAll(const fs::path& dir)
{
    // Walks the top-level windows, from the desktop's first child through each next sibling.
    for (win32::HWND w = win32::GetWindow(win32::GetDesktopWindow(), win32::GW_CHILD); w;
         w = win32::GetWindow(w, win32::GW_HWNDNEXT)) {
        const picture::RgbImage image = win32::WindowPicture(w);
        // A window whose picture comes back empty is skipped rather than written as an empty file.
        if (image.rgb.empty())
            continue;
        // The handle in at least four hex digits; the 16-byte buffer holds any 32-bit value. For
        // example, handle 0x1A2 with class "#32770" gives window-01A2-_32770.png.
        char handle[16];
        std::snprintf(handle, sizeof handle, "%04X", unsigned(w));
        char className[256] = "";
        win32::GetClassName(w, className, sizeof className);
        const std::string name = "window-" + std::string(handle) + "-" +
                                 FileWord(win32::AnsiToUtf8(className).value_or(className));
        // Stops at the first picture that cannot be written and returns its reason.
        if (const std::string failed = SavePicture(dir, name, image); !failed.empty())
            return failed;
    }
    return {};
}

// A folder pictures can be written into, made when missing; empty when it can.
std::string CheckSnapFolder(const fs::path& dir)
{
    // Creating the folder is not enough, since an existing folder may still refuse writes. So an
    // empty probe file is written and removed, and a failed create also counts as not writable.
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path probe = dir / ".winroot-snap";
    const bool written = !ec && bool(std::ofstream(probe, std::ios::binary) << "");
    fs::remove(probe, ec);
    return written ? std::string() : dir.string() + ": cannot write pictures there";
}

// Picture names cannot start with '.', which excludes hidden names and "..". Only letters, digits,
// '-', '_' and '.' are accepted, so no path separator can get in. An empty name is refused.
bool NameFitsAFile(const std::string& name)
{
    return !name.empty() && name[0] != '.' && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
}

// How a scroll step moves its control, by the word the script gives.
struct ScrollByWord {
    const char* word;
    win32::ScrollBy by;
};
constexpr ScrollByWord kScrollBys[] = {
    {"line", win32::ScrollBy::Line}, {"page", win32::ScrollBy::Page}, {"thumb", win32::ScrollBy::Thumb}};
// Linear lookup in kScrollBys; nullptr when the word is none of line, page or thumb.
const ScrollByWord* FindScrollBy(const std::string& word)
{
    const auto at = std::find_if(std::begin(kScrollBys), std::end(kScrollBys),
                                 [&](const ScrollByWord& s) { return word == s.word; });
    return at == std::end(kScrollBys) ? nullptr : at;
}
bool KnownScrollBy(const std::string& word) { return FindScrollBy(word) != nullptr; }
// Expects a word that KnownScrollBy accepted, as ReadArguments checks before a scroll step exists.
win32::ScrollBy ScrollByName(const std::string& word) { return FindScrollBy(word)->by; }

std::string NoControl(const ScriptStep& step)
{
    return "the active window has no control " + std::to_string(step.control);
}

// Message boxes that came without an answer, and answers no box came for.
void ReportMessageBoxes(std::ostream& err)
{
    // Only boxes shown without a matching answer step are reported, each with the default button
    // it took, its text and its caption.
    for (const win32::MessageBoxShown& box : win32::MessageBoxesShown())
        if (!box.expected)
            err << "winroot: a message box nobody answered took " << win32::MessageBoxButtonName(box.answer) << ": \""
                << box.text << "\" (" << box.caption << ")\n";
}

// One step after the first program has started; empty when it went well.
std::string RunStep(const ScriptStep& step, uint64_t deadline, const std::optional<fs::path>& snapDir,
                    std::ostream& out)
{
    using Verb = ScriptStep::Verb;
    // Programs settle for at most a second after each input, and less when the deadline is nearer.
    // For example, with 300 ms left the bound is 300.
    win32::SetSettleBound(std::min(kSettleBoundMs, MillisLeft(deadline)));
    switch (step.verb) {
    case Verb::Start:
        // Only starts the program; later steps run without waiting for it.
        if (!Start(step.text))
            return "cannot start \"" + step.text + "\": " + win32::LastStartFailure();
        break;
    // Runs for the step's milliseconds but never past the deadline.
    case Verb::Advance: win32::RunFor(std::min(step.ms, MillisLeft(deadline))); break;
    case Verb::WaitExit:
        // The step fails unless every program ends before the deadline.
        if (win32::RunUntilAllEnded(MillisLeft(deadline)) != win32::RunEnd::AllEnded)
            return "programs were still running when the time ran out";
        break;
    case Verb::Move: win32::MovePointer(step.x, step.y); break;
    case Verb::Click:
    case Verb::DoubleClick:
        // Click forms in order: a control ID clicks that control in the active window, no text
        // clicks at x,y, and otherwise a class. A plain click without a title first tries a
        // control captioned with the text and falls back to the window of that class. A
        // double-click, or a titled click, goes straight to the window.
        if (step.control) {
            if (!win32::UserClickControl(step.control))
                return NoControl(step);
        } else if (step.text.empty())
            win32::ClickAt(step.x, step.y, step.verb == Verb::DoubleClick);
        else if (!(step.verb == Verb::Click && !step.title && win32::UserClickCaption(Ansi(step.text))) &&
                 !win32::ClickWindow(WindowNamed(step), step.verb == Verb::DoubleClick))
            return "no control captioned \"" + step.text + "\" and no window " + Named(step) + " shows on the screen";
        break;
    case Verb::Key: win32::PressKey(step.key, step.modifiers); break;
    case Verb::Activate:
        if (!win32::ActivateProgram(Ansi(step.text)))
            return "no program \"" + step.text + "\" shows a window";
        break;
    case Verb::WaitWindow:
        if (!win32::WaitForWindow(Ansi(step.text), step.title ? std::optional(Ansi(*step.title)) : std::nullopt,
                                  MillisLeft(deadline)))
            return "no window " + Named(step) + " came before the time ran out";
        break;
    case Verb::ListWindows: win32::ListWindows(out); break;
    case Verb::Snap:
    case Verb::SnapScreen:
    // Picture steps end here with Snap's reason, or empty when the picture was written.
    case Verb::SnapTray: return Snap(step, snapDir);
    case Verb::Check:
        if (!win32::UserCheck(step.control))
            return NoControl(step);
        break;
    case Verb::Focus:
        if (!win32::UserFocus(step.control))
            return NoControl(step);
        break;
    case Verb::Type:
        if (!win32::UserType(step.control, Ansi(step.text)))
            return NoControl(step);
        break;
    case Verb::Select:
        if (!win32::UserSelect(step.control, Ansi(step.text)))
            return NoControl(step) + " with an item \"" + step.text + "\"";
        break;
    case Verb::Drag:
        if (!win32::UserDrag(step.control, step.x, step.y, step.x2, step.y2))
            return NoControl(step);
        break;
    case Verb::Scroll:
    case Verb::Slide: {
        // A slide moves the control to the value in x; a scroll moves it by x units of the line,
        // page or thumb word kept in text.
        const bool moved = step.verb == Verb::Slide ? win32::UserSlide(step.control, step.x)
                                                    : win32::UserScroll(step.control, ScrollByName(step.text), step.x);
        // When nothing moved, the active dialog is asked whether the control exists at all, so a
        // missing control and a control that refuses the move get different reasons.
        if (!moved && !win32::ActiveDialogControl(step.control))
            return NoControl(step);
        if (!moved)
            return "control " + std::to_string(step.control) + " cannot " +
                   (step.verb == Verb::Slide ? "slide to" : "scroll by " + step.text) + " " + std::to_string(step.x);
        break;
    }
    case Verb::Answer: win32::AnswerMessageBox(Ansi(step.text), step.key); break;
    // Menu, tray and file-dialog steps return the answer of their call directly, with empty
    // meaning success.
    case Verb::Menu: return win32::UserMenuChoice(Ansi(step.text));
    case Verb::Tray:
        // key holds the click's index in TrayClick's order, and a control of 0 means no icon ID
        // was given.
        return win32::UserTrayClick(win32::TrayClick(step.key),
                                    step.control ? std::optional(win32::UINT(step.control)) : std::nullopt);
    case Verb::SaveFile:
    // The same call serves both verbs; the flag is true for a save dialog, and text holds a path
    // or "cancel".
    case Verb::OpenFile: return win32::UserFileDialog(step.verb == Verb::SaveFile, Ansi(step.text));
    case Verb::Help:
        if (!win32::UserHelpOn(step.control))
            return NoControl(step);
        break;
    case Verb::Context:
        if (!win32::UserContextOn(step.control))
            return NoControl(step);
        break;
    case Verb::Tab:
        if (!win32::UserSelectTab(Ansi(step.text)))
            return "the active window is no property sheet with a tab \"" + step.text + "\"";
        break;
    case Verb::Apply:
        if (!win32::UserApplySheet())
            return "the active window is no property sheet with Apply enabled";
        break;
    case Verb::Close:
        // close ok stores IDOK and closes with OK; close cancel stores IDCANCEL and closes without
        // it.
        if (!win32::UserCloseSheet(step.key == win32::IDOK))
            return "the active window is no property sheet";
        break;
    case Verb::Dialog:
        // With a snap folder, each dialog is pictured as the user leaves it, what was typed in
        // its field.
        return win32::AnswerSetupDialog(
            win32::WORD(step.control), step.title ? std::optional(Ansi(*step.title)) : std::nullopt, step.text,
            MillisLeft(deadline), [&](win32::HWND dialog) {
                return snapDir ? SavePicture(snapDir, "dialog-" + std::to_string(step.control) + "-line" +
                                                          std::to_string(step.line),
                                             win32::WindowPicture(dialog))
                               : std::string();
            });
    // text holds the reason ParseScript gave for a line it could not read, so the run fails here
    // after the earlier steps have run.
    case Verb::NotUnderstood: return step.text;
    }
    return {};
}

// The steps after the first program has started; empty when they all went well.
std::string RunScript(const std::vector<ScriptStep>& steps, uint64_t deadline, const std::optional<fs::path>& snapDir,
                      std::ostream& out)
{
    for (const ScriptStep& step : steps)
        if (const std::string failed = RunStep(step, deadline, snapDir, out); !failed.empty())
            return "script line " + std::to_string(step.line) + ": " + failed;
    return {};
}

// The words of a line; a word in double quotes may hold blanks.
std::vector<std::string> Words(const std::string& text)
{
    // Splits on blanks and tabs. A word that starts with a double quote runs to the next quote, so
    // `a "b c" d` gives a, b c and d. An unclosed quote takes the rest of the line. A quote inside
    // a word stays part of it, as in ab"c.
    std::vector<std::string> words;
    size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
        if (text[at] == '"') {
            const size_t end = text.find('"', at + 1);
            // With no closing quote, the npos length makes substr take everything after the
            // opening quote.
            words.push_back(text.substr(at + 1, end == std::string::npos ? end : end - at - 1));
            at = end == std::string::npos ? end : end + 1;
        } else {
            const size_t end = text.find_first_of(" \t", at);
            words.push_back(text.substr(at, end - at));
            at = end;
        }
        if (at == std::string::npos)
            break;
    }
    return words;
}

// Accepts only a whole decimal int: "", "12x", "+3" and values out of int's range are refused,
// while "-3" is accepted. A refused "12x" may still have stored 12 in *value.
bool Integer(const std::string& word, int* value)
{
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *value);
    return !word.empty() && error == std::errc() && end == word.data() + word.size();
}

// What is wrong with the arguments of a step; empty when they are right.
std::string ReadArguments(const std::string& verb, const std::string& rest, ScriptStep* step)
{
    using Verb = ScriptStep::Verb;
    // Quote-aware words are split once for every verb; start, advance, key and close read rest
    // unsplit instead.
    const std::vector<std::string> words = Words(rest);
    if (verb == "start") {
        if (rest.empty())
            return "start needs a command line";
        // The command line is kept whole, blanks and quotes included, as written after the verb.
        step->text = rest;
    } else if (verb == "advance") {
        step->verb = Verb::Advance;
        // The whole rest must be a number, so "advance 250" is accepted and "advance 2s" or
        // "advance" alone is refused.
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), step->ms);
        if (rest.empty() || error != std::errc() || end != rest.data() + rest.size())
            return "advance needs milliseconds, not \"" + rest + "\"";
    } else if (verb == "wait-exit" || verb == "list-windows") {
        step->verb = verb == "wait-exit" ? Verb::WaitExit : Verb::ListWindows;
        if (!rest.empty())
            return verb + " takes nothing";
    } else if (verb == "move") {
        step->verb = Verb::Move;
        if (words.size() != 2 || !Integer(words[0], &step->x) || !Integer(words[1], &step->y))
            return "move needs X Y, not \"" + rest + "\"";
    } else if (verb == "click" || verb == "double-click") {
        step->verb = verb == "click" ? Verb::Click : Verb::DoubleClick;
        // Two integers make a point, one integer a control ID (0 is refused), and anything else
        // CLASS [TITLE]. So "click 10 20" clicks at 10,20, "click 1001" clicks control 1001, and
        // "click 10 abc" looks for class "10" titled "abc".
        const bool point = words.size() == 2 && Integer(words[0], &step->x) && Integer(words[1], &step->y);
        if (!point && (words.empty() || words.size() > 2))
            return verb + " needs X Y or CLASS [TITLE], not \"" + rest + "\"";
        if (words.size() == 1 && Integer(words[0], &step->control)) {
            if (step->control == 0)
                return verb + " needs a control's ID, not 0";
        } else if (!point) {
            step->text = words[0];
            if (words.size() == 2)
                step->title = words[1];
        }
    } else if (verb == "wait-window") {
        step->verb = Verb::WaitWindow;
        if (words.empty() || words.size() > 2)
            return "wait-window needs CLASS [TITLE], not \"" + rest + "\"";
        step->text = words[0];
        if (words.size() == 2)
            step->title = words[1];
    } else if (verb == "activate") {
        step->verb = Verb::Activate;
        if (words.size() != 1)
            return "activate needs a program, not \"" + rest + "\"";
        step->text = words[0];
    } else if (verb == "snap" || verb == "snap-screen" || verb == "snap-tray") {
        step->verb = verb == "snap" ? Verb::Snap : verb == "snap-screen" ? Verb::SnapScreen : Verb::SnapTray;
        // snap takes NAME [CLASS [TITLE]]; snap-screen and snap-tray take only NAME.
        const size_t most = verb == "snap" ? 3 : 1;
        if (words.empty() || words.size() > most || !NameFitsAFile(words[0]))
            return verb + " needs NAME" + (verb == "snap" ? " [CLASS [TITLE]]" : "") + " (letters, digits, '-', '_', '.'), not \"" +
                   rest + "\"";
        step->text = words[0];
        if (words.size() > 1)
            step->className = words[1];
        if (words.size() > 2)
            step->title = words[2];
    } else if (verb == "check" || verb == "focus") {
        step->verb = verb == "check" ? Verb::Check : Verb::Focus;
        if (words.size() != 1 || !Integer(words[0], &step->control))
            return verb + " needs a control's ID, not \"" + rest + "\"";
    } else if (verb == "type" || verb == "select") {
        step->verb = verb == "type" ? Verb::Type : Verb::Select;
        if (words.size() != 2 || !Integer(words[0], &step->control))
            return verb + " needs ID " + (verb == "type" ? "TEXT" : "N|TEXT") + ", not \"" + rest + "\"";
        // With quotes the text may hold blanks, e.g. type 1001 "two words" types "two words" into
        // control 1001.
        step->text = words[1];
    } else if (verb == "drag") {
        step->verb = Verb::Drag;
        if (words.size() != 5 || !Integer(words[0], &step->control) || !Integer(words[1], &step->x) ||
            !Integer(words[2], &step->y) || !Integer(words[3], &step->x2) || !Integer(words[4], &step->y2))
            return "drag needs ID X1 Y1 X2 Y2, not \"" + rest + "\"";
    } else if (verb == "scroll") {
        step->verb = Verb::Scroll;
        if (words.size() != 3 || !Integer(words[0], &step->control) || !KnownScrollBy(words[1]) ||
            !Integer(words[2], &step->x))
            return "scroll needs ID line|page|thumb N, not \"" + rest + "\"";
        step->text = words[1];
    } else if (verb == "slide") {
        step->verb = Verb::Slide;
        if (words.size() != 2 || !Integer(words[0], &step->control) || !Integer(words[1], &step->x))
            return "slide needs ID N, not \"" + rest + "\"";
    } else if (verb == "answer") {
        step->verb = Verb::Answer;
        // key receives the button's ID; a button name MessageBoxButtonByName does not know gives 0
        // and refuses the step.
        if (words.size() != 2 || !(step->key = win32::MessageBoxButtonByName(words[1])))
            return "answer needs TEXT BUTTON, not \"" + rest + "\"";
        // A box's line feeds are written "\n" in the script.
        step->text = words[0];
        // Each two-character "\n" becomes a line feed, and ++at steps past the inserted character.
        // So `"Save\nchanges?"` matches a two-line box text.
        for (size_t at = 0; (at = step->text.find("\\n", at)) != std::string::npos; ++at)
            step->text.replace(at, 2, "\n");
    } else if (verb == "menu" || verb == "save-file" || verb == "open-file") {
        step->verb = verb == "menu" ? Verb::Menu : verb == "save-file" ? Verb::SaveFile : Verb::OpenFile;
        if (words.size() != 1)
            return verb + (verb == "menu" ? " needs ID|TEXT|dismiss" : " needs PATH|cancel") + ", not \"" + rest + "\"";
        step->text = words[0];
    } else if (verb == "tray") {
        step->verb = Verb::Tray;
        // The word's position becomes key, so "right" gives 1; the list must keep TrayClick's
        // order.
        const char* const clicks[] = {"left", "right", "double"}; // in TrayClick's order
        const auto click = words.empty() ? std::end(clicks)
                                         : std::find(std::begin(clicks), std::end(clicks), words[0]);
        // An optional second word must be a positive icon ID.
        if (click == std::end(clicks) || words.size() > 2 ||
            (words.size() == 2 && (!Integer(words[1], &step->control) || step->control <= 0)))
            return "tray needs left|right|double [ID], not \"" + rest + "\"";
        step->key = int(click - std::begin(clicks));
    } else if (verb == "help" || verb == "context") {
        step->verb = verb == "help" ? Verb::Help : Verb::Context;
        if (words.size() != 1 || !Integer(words[0], &step->control))
            return verb + " needs a control's ID, not \"" + rest + "\"";
    } else if (verb == "tab") {
        step->verb = Verb::Tab;
        if (words.size() != 1)
            return "tab needs TITLE or N, not \"" + rest + "\"";
        step->text = words[0];
    } else if (verb == "apply") {
        step->verb = Verb::Apply;
        if (!rest.empty())
            return "apply takes nothing";
    } else if (verb == "close") {
        step->verb = Verb::Close;
        step->key = rest == "ok" ? win32::IDOK : rest == "cancel" ? win32::IDCANCEL : 0;
        if (!step->key)
            return "close needs ok or cancel, not \"" + rest + "\"";
    } else if (verb == "dialog") {
        step->verb = Verb::Dialog;
        // Two forms are accepted: "dialog 105 continue" and "dialog 105 type TEXT continue". The
        // ID must fit a WORD (1 to 0xFFFF) and the last word must be a button SetupEventButton
        // knows. The button word goes to text and the typed text to title.
        const bool typed = words.size() == 4 && words[1] == "type";
        if ((words.size() != 2 && !typed) || !Integer(words[0], &step->control) || step->control <= 0 ||
            step->control > 0xFFFF || !win32::SetupEventButton(words.back()))
            return "dialog needs ID [type TEXT] continue|cancel|back|exit, not \"" + rest + "\"";
        step->text = words.back();
        if (typed)
            step->title = words[2];
    } else if (verb == "key") {
        step->verb = Verb::Key;
        // Splits rest on '+'. Every part but the last must be a modifier, matched without regard
        // to case, and the last part is the key. For example, "Ctrl+shift+F4" sets ctrl and shift
        // with the key F4.
        std::vector<std::string> parts;
        std::istringstream in(rest);
        for (std::string part; std::getline(in, part, '+');)
            parts.push_back(part);
        const struct {
            const char* name;
            unsigned flag;
        } modifiers[] = {{"ctrl", win32::kWithCtrl}, {"alt", win32::kWithAlt}, {"shift", win32::kWithShift}};
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            const auto m = std::find_if(std::begin(modifiers), std::end(modifiers),
                                        [&](const auto& m) { return win32::AnsiEqualNoCase(m.name, parts[i]); });
            if (m == std::end(modifiers))
                return "key: unknown modifier \"" + parts[i] + "\"";
            step->modifiers |= m->flag;
        }
        // KeyByName answers 0 for a name it does not know, which refuses the step.
        step->key = parts.empty() ? 0 : win32::KeyByName(parts.back());
        if (!step->key)
            return "key: unknown key \"" + rest + "\"";
    } else {
        return "unknown step \"" + verb + "\"";
    }
    return {};
}

} // namespace

// Line numbers count every line, blank and comment lines included, so errors point at the file's
// own lines.
std::vector<ScriptStep> ParseScript(const std::string& text)
{
    std::vector<ScriptStep> steps;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // A trailing CR is dropped so scripts with CRLF line ends read the same.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        // Blank lines, and lines whose first non-blank character is '#', are skipped.
        if (first == std::string::npos || line[first] == '#')
            continue;
        const size_t verbEnd = line.find_first_of(" \t", first);
        const std::string verb = line.substr(first, verbEnd - first);
        // The arguments are what follows the verb with blanks trimmed at both ends; a verb alone
        // gives empty arguments.
        const size_t restAt = verbEnd == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", verbEnd);
        std::string rest = restAt == std::string::npos ? "" : line.substr(restAt);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
            rest.pop_back();
        ScriptStep step{};
        step.line = number;
        if (const std::string wrong = ReadArguments(verb, rest, &step); !wrong.empty()) {
            // The step is cleared so partly read arguments do not linger. A single NotUnderstood
            // step then carries the reason and ends the list, so no later line is parsed or run.
            step = {};
            step.verb = ScriptStep::Verb::NotUnderstood;
            step.text = wrong;
            step.line = number;
            steps.push_back(step);
            break;
        }
        steps.push_back(step);
    }
    return steps;
}

void RegisterRunnerImages()
{
    for (const win32::ModuleImage* image : kFileImages)
        win32::RegisterModuleImage(*image, win32::ImageReach::FromFile);
    RegisterArvn32Module();
    win32::RegisterQlbrg16();
    win32::RegisterAdvapi32();
    board::RegisterDisplayStandIn();
}

// Writes each file image's text under its file name into dir, replacing existing files. A failed
// folder creation shows up as the first file that cannot be written.
std::string WriteImageFiles(const fs::path& dir)
{
    RegisterRunnerImages();
    std::error_code ec;
    fs::create_directories(dir, ec);
    for (const win32::ModuleImage* image : kFileImages) {
        std::ofstream out(dir / image->fileName, std::ios::binary | std::ios::trunc);
        if (!(out << win32::ImageFileText(*image)) || !out.flush())
            return (dir / image->fileName).string() + ": cannot write";
    }
    return {};
}

// Sends the output of steps such as list-windows to standard output.
int RunInRoot(const RunOptions& options, std::ostream& err) { return RunInRoot(options, std::cout, err); }

int RunInRoot(const RunOptions& options, std::ostream& out, std::ostream& err)
{
    std::vector<ScriptStep> steps;
    if (options.script) {
        // Read in binary so the bytes reach ParseScript unchanged; it drops the CRs itself.
        std::ifstream in(*options.script, std::ios::binary);
        std::stringstream text;
        if (!in || !(text << in.rdbuf())) {
            err << "winroot: " << options.script->string() << ": cannot read the script\n";
            return kExitUsage;
        }
        steps = ParseScript(text.str());
    }
    // Usage errors are found before the root is held, so a wrong command line leaves the root
    // untouched.
    const bool snaps = std::any_of(steps.begin(), steps.end(), [](const ScriptStep& step) {
        return step.verb == ScriptStep::Verb::Snap || step.verb == ScriptStep::Verb::SnapScreen ||
               step.verb == ScriptStep::Verb::SnapTray;
    });
    if (snaps && !options.snapDir) {
        err << "winroot: the script takes pictures: give --snap DIR\n";
        return kExitUsage;
    }
    if (options.snapDir) {
        // Checked whenever a folder is given, not only for picture steps, because SnapAll writes
        // every window into it at the end.
        if (const std::string why = CheckSnapFolder(*options.snapDir); !why.empty()) {
            err << "winroot: " << why << "\n";
            return kExitUsage;
        }
    }
    std::string why;
    // The hold lives until this function returns, so it covers the whole run and the final
    // registry save.
    const auto hold = HoldExistingRoot(options.root, &why);
    if (!hold) {
        err << "winroot: " << why << "\n";
        return kExitRoot;
    }
    try {
        // The root must be chosen before its registry is loaded; an exception from either step, or
        // from image registration, ends the run with kExitRoot.
        win32::SetWindowsRoot(options.root);
        if (const win32::FileResult loaded = win32::RegistryLoadFromRoot(); !loaded) {
            err << "winroot: " << loaded.error << "\n";
            return kExitRoot;
        }
        RegisterRunnerImages();
        win32::CurrentScreenMode(); // the desktop takes the display's size
    } catch (const std::exception& e) {
        err << "winroot: " << e.what() << "\n";
        return kExitRoot;
    }

    win32::Clock& clock = win32::TheClock();
    // The clock starts at 0, so the deadline equals the bound. --for 5000 gives 5000. Real time
    // without --for allows UINT32_MAX milliseconds, and virtual time allows
    // kDefaultVirtualBoundMs.
    clock.Reset(0);
    clock.SetMode(options.realTime ? win32::Clock::Mode::Real : win32::Clock::Mode::Virtual);
    RegisterRunnerImages();
    const uint64_t bound = options.forMs ? *options.forMs
                           : options.realTime ? std::numeric_limits<uint32_t>::max()
                                              : kDefaultVirtualBoundMs;
    const uint64_t deadline = clock.NowMillis() + bound;

    // Clears boxes from earlier runs so the final report covers this run only.
    win32::ResetMessageBoxes();
    // Here a box nobody answered takes its default button and is reported at the end.
    const win32::UnexpectedBoxesAllowed reportedAtTheEnd;
    // The record's length before the run, so RestartRequestedSince looks only at this run's
    // events.
    const size_t recordAtStart = win32::ProcessRecord().size();
    win32::RecordProcessEvent("run \"" + options.commandLine + "\" on " + (options.realTime ? "real" : "virtual") +
                              " time");
    std::string line = Ansi(options.commandLine);
    win32::STARTUPINFO startup{};
    startup.cb = sizeof startup;
    win32::PROCESS_INFORMATION first{};
    int code = 0;
    // The first program is started here rather than through Start because its process handle is
    // kept for the exit code.
    if (!win32::CreateProcess(nullptr, line.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &startup, &first)) {
        err << "winroot: cannot start \"" << options.commandLine << "\": " << win32::LastStartFailure() << "\n";
        code = kExitNotStarted;
    } else if (const std::string failed = RunScript(steps, deadline, options.snapDir, out); !failed.empty()) {
        err << "winroot: " << failed << "\n";
        code = kExitScriptStep;
    } else {
        win32::RunUntilAllEnded(MillisLeft(deadline));
    }
    // When the run asked Windows to restart, the start's actions are printed. Its programs then
    // get a fresh bound of the same length, clamped to 32 bits.
    if (options.restart && RestartRequestedSince(recordAtStart)) {
        try {
            for (const std::string& action : StartWindowsAgain())
                out << action << "\n";
            // The programs of the start get a bound of their own.
            win32::RunUntilAllEnded(static_cast<uint32_t>(std::min<uint64_t>(bound, UINT32_MAX)));
        } catch (const std::exception& e) {
            err << "winroot: the start of Windows failed: " << e.what() << "\n";
            code = kExitRoot;
        }
    }
    // Boxes are reported and windows pictured before StopAllPrograms, while the windows still
    // exist.
    ReportMessageBoxes(err);
    if (options.snapDir)
        if (const std::string failed = SnapAll(*options.snapDir); !failed.empty())
            err << "winroot: " << failed << "\n";
    win32::detail::StopAllPrograms();
    // The first program's exit code is used only when nothing failed earlier, and only its low 8
    // bits count, e.g. 0x101 gives 1.
    if (code == 0) {
        win32::DWORD exit = 0;
        win32::GetExitCodeProcess(first.hProcess, &exit);
        code = static_cast<int>(exit & 0xFF);
    }
    // The handles exist only when the first program started.
    if (first.hProcess) {
        win32::CloseHandle(first.hProcess);
        win32::CloseHandle(first.hThread);
    }
    // The registry is saved even after a failed step; a failed save overrides the code with
    // kExitRoot.
    if (const win32::FileResult saved = win32::RegistrySaveToRoot(); !saved) {
        err << "winroot: " << saved.error << "\n";
        return kExitRoot;
    }
    return code;
}

// Applies each NAME=VALUE setting in order inside the held root and then prints the display. The
// first wrong setting stops the list, leaving earlier ones applied. A wrong setting exits with
// kExitUsage; other failures of the root or registry exit with kExitRoot.
int DisplayCommand(const fs::path& root, const std::vector<std::string>& sets, std::ostream& out, std::ostream& err)
{
    int code = 0;
    const std::string failed = WorkInExistingRoot(root, [&] {
        RegisterRunnerImages();
        for (const std::string& set : sets) {
            // Splits at the first '=', so "A=B=C" sets A to "B=C".
            const size_t equals = set.find('=');
            const std::string why = equals == std::string::npos
                                        ? "\"" + set + "\" is not NAME=VALUE"
                                        : win32::SetDisplaySwitch(set.substr(0, equals), set.substr(equals + 1));
            if (!why.empty()) {
                // Set inside the work so that a usage error can be told apart from the root
                // failures WorkInExistingRoot reports.
                code = kExitUsage;
                return why;
            }
        }
        win32::PrintDisplay(out);
        return std::string();
    });
    if (failed.empty())
        return 0;
    err << "winroot: " << failed << "\n";
    return code ? code : kExitRoot;
}

// Holds and chooses the root without loading its registry, then copies record.log from the state
// folder to out. A missing log prints nothing and still succeeds; exceptions become the returned
// reason.
std::string PrintRecord(const fs::path& root, std::ostream& out)
{
    std::string why;
    const auto hold = HoldExistingRoot(root, &why);
    if (!hold)
        return why;
    try {
        win32::SetWindowsRoot(root);
        const fs::path file = win32::StateDir() / "record.log";
        if (fs::is_regular_file(file)) {
            std::ifstream in(file, std::ios::binary);
            out << in.rdbuf();
        }
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

} // namespace sim
