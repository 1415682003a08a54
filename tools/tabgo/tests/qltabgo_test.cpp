// QLTABGO on an installed root: started from the installation folder as the tray tool starts
// it, judged by the sheet it leaves (the selected page, the order the pages were shown in), the
// record of the programs and the messages other windows received.
#include "tools/tabgo/qltabgo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <sstream>
#include <string>
#include <vector>

#include "dispprops/tests/props_fixture.h"
#include "platform/picture/png.h"
#include "platform/win32/ansi.h"
#include "platform/win32/gdi.h"
#include "platform/win32/dialog.h"
#include "platform/win32/image.h"
#include "platform/win32/memory.h"

namespace {

using namespace win32;
using props_testing::PropsTest;

constexpr const char* kTool = "C:\\QL\\QLTABGO.EXE";

// A control panel of the test's own, put in QLTABGO's folder so that it is found first: its
// "Display Properties" dialog never shows, and is destroyed after closeAfterMs when that is set.
uint32_t closeAfterMs = 0;
// Returns nonzero only for WM_INITDIALOG. WM_TIMER comes only when HiddenSheetMain set a timer; it
// records "closing the sheet", destroys the dialog and ends HiddenSheetMain's message loop.
BOOL HiddenSheetProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    if (message == WM_TIMER) {
        RecordProcessEvent("closing the sheet");
        DestroyWindow(dialog);
        PostQuitMessage(0);
        return 1;
    }
    return message == WM_INITDIALOG;
}
// Unlike kBox, this template has no WS_VISIBLE, so a dialog with the Display Properties title
// exists but is never shown.
constexpr DialogTemplate kHiddenSheet = {WS_POPUP | WS_CAPTION, "Display Properties", "MS Sans Serif", 8, 120, 60, {}};
// Creates the sheet modelessly and pumps messages. With closeAfterMs 0 no timer is set, so nothing
// in this image ends the loop.
int HiddenSheetMain(HINSTANCE instance, HINSTANCE, char*, int)
{
    const HWND sheet = CreateDialogIndirectParam(instance, &kHiddenSheet, 0, &HiddenSheetProc, 0);
    if (closeAfterMs)
        SetTimer(sheet, 1, closeAfterMs, nullptr);
    MSG msg{};
    while (GetMessage(&msg, 0, 0, 0) > 0)
        DispatchMessage(&msg);
    return 0;
}
// Entry is HiddenSheetMain. The bound test installs this image under the name CONTROL.EXE, so the
// tool's "CONTROL.EXE DESK.CPL" start runs it.
const ModuleImage kHiddenSheetImage = {"HIDDENCP.EXE", nullptr, nullptr, {}, {}, &HiddenSheetMain};

// A dialog of the test's, like another program's message box: it counts what reaches it.
int sheetSelections = 0;
// Any PSM_SETCURSEL sent to this stray dialog raises sheetSelections, which the desktop test
// requires to stay 0.
BOOL BoxProc(HWND, UINT message, WPARAM, LPARAM)
{
    if (message == PSM_SETCURSEL)
        ++sheetSelections;
    return message == WM_INITDIALOG;
}
// Visible, with a title that is only the start of the sheet's, so it sits on the desktop beside
// the real sheet as another dialog.
constexpr DialogTemplate kBox = {WS_POPUP | WS_CAPTION | WS_VISIBLE, "Display", "MS Sans Serif", 8, 120, 60, {}};

// Helpers over the PropsTest fixture: they start the tool and read the fixture's process record
// and message trace.
class TabgoTest : public PropsTest {
protected:
    // Starts QLTABGO and runs until it ends; its process number.
    static uint32_t RunTool()
    {
        // CreateProcess needs a writable command line, hence a std::string passed through data().
        std::string line = kTool;
        STARTUPINFO startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        // On failure info stays zeroed, so the wait below looks for "#0 end " and runs to its
        // 30000 bound.
        EXPECT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &startup, &info))
            << LastStartFailure();
        const uint32_t tool = info.dwProcessId;
        // Waits for the tool's end line in the record; Settle is called before any sheet is
        // inspected.
        RunUntil([&] { return !EndOf(tool).empty(); }, 30000);
        Settle();
        return tool;
    }
    // The record's line of that process's end, or empty.
    static std::string EndOf(uint32_t process)
    {
        // Process 12 gives "#12 end "; the trailing space keeps it from matching the line of
        // process 123.
        const std::string mark = "#" + std::to_string(process) + " end ";
        for (const std::string& line : ProcessRecord())
            if (line.find(mark) != std::string::npos)
                return line;
        return "";
    }
    // stoul reads the line's leading number and stops at the first non-digit, so the line must
    // start with its time. It throws on an empty string, e.g. when RecordWith found nothing.
    static uint32_t TimeOf(const std::string& line) { return uint32_t(std::stoul(line)); }
    // The first record line containing text, or empty when none does.
    static std::string RecordWith(const std::string& text)
    {
        for (const std::string& line : ProcessRecord())
            if (line.find(text) != std::string::npos)
                return line;
        return "";
    }
    // The first WM_NOTIFY a window received: its place in the message trace.
    static size_t FirstNotify(HWND window)
    {
        char mark[32];
        // Window 0x1A2 gives "0x01A2 WM_NOTIFY"; %04X pads to four hex digits.
        std::snprintf(mark, sizeof mark, "0x%04X WM_NOTIFY", window);
        const std::vector<std::string>& trace = MessageTrace();
        for (size_t i = 0; i < trace.size(); ++i)
            if (trace[i].find(mark) != std::string::npos)
                return i;
        // Returns trace.size() when nothing matches, so a page that never got WM_NOTIFY orders
        // after every page that did.
        return trace.size();
    }
    // Creates the key when missing and writes text as REG_SZ including its terminating zero. A
    // failed ASSERT returns only from this helper.
    static void SetHpage(const char* text)
    {
        HKEY key{};
        ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, QLPROPS_HPAGE_KEY, &key), ERROR_SUCCESS);
        RegSetValueEx(key, QLPROPS_HPAGE_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(std::strlen(text) + 1));
        RegCloseKey(key);
    }
    static HWND Sheet(const char* title = "Display Properties")
    {
        // The Japanese title must match the window's ANSI text; when conversion fails, the UTF-8
        // title is searched as is.
        const auto ansi = Utf8ToAnsi(title);
        return FindWindow("#32770", ansi ? ansi->c_str() : title);
    }
};

// For each language the tool exits 1, the atom PropertySheet exists, and CONTROL.EXE DESK.CPL is
// started as the tool's child with the recorded inherit and startup values. The sheet ends on the
// Quillon page.
TEST_F(TabgoTest, OpensDisplayPropertiesAtTheInformationPage)
{
    struct Case {
        Language language;
        const char* title;
    };
    for (const Case& c : {Case{Language::English, "Display Properties"}, Case{Language::Japanese, "画面のプロパティ"}}) {
        SCOPED_TRACE(c.title);
        NewRoot(c.language);
        const uint32_t tool = RunTool();
        EXPECT_NE(EndOf(tool).find("end exit 1"), std::string::npos) << EndOf(tool);
        EXPECT_NE(GlobalFindAtom("PropertySheet"), 0);
        const std::string start = RecordWith("start \"CONTROL.EXE DESK.CPL\"");
        EXPECT_NE(start.find("parent #" + std::to_string(tool)), std::string::npos) << start;
        EXPECT_NE(start.find("inherit 1 startup 0x00000080"), std::string::npos) << start;
        const HWND sheet = Sheet(c.title);
        ASSERT_NE(sheet, 0u);
        // ASSERT_GT rules out index 0: the order check below means something only when the
        // information page is not the sheet's first.
        const int info = PageNamed(sheet, "Quillon");
        ASSERT_GT(info, 0);
        EXPECT_EQ(PropSheetCurrentPage(sheet), info);
        const HWND first = PropSheetPageWindow(PropSheetPageHandle(sheet, 0));
        const HWND ours = PropSheetPageWindow(PropSheetPageHandle(sheet, info));
        ASSERT_NE(first, 0u) << "the sheet's own first page was shown";
        ASSERT_NE(ours, 0u);
        // Page 0 was notified before ours, so the sheet opened at its own first page and was moved
        // afterwards.
        EXPECT_LT(FirstNotify(first), FirstNotify(ours)) << "the information page became active after it";
        // Ours was notified at all, since FirstNotify returns the trace size when nothing matches.
        EXPECT_LT(FirstNotify(ours), MessageTrace().size());
        EXPECT_TRUE(CloseSheet());
    }
}

// The stray dialog exists before the tool runs. It must receive no page selection, while the real
// sheet still ends on Quillon.
TEST_F(TabgoTest, AnotherDialogOnTheDesktopIsNotTakenForDisplayProperties)
{
    NewRoot();
    sheetSelections = 0;
    // With no owner, this is a top-level dialog of the test's process.
    const HWND box = CreateDialogIndirectParam(0, &kBox, 0, &BoxProc, 0);
    ASSERT_NE(box, 0u);
    RunTool();
    EXPECT_EQ(sheetSelections, 0);
    const HWND sheet = Sheet();
    ASSERT_NE(sheet, 0u);
    EXPECT_EQ(PropSheetCurrentPage(sheet), PageNamed(sheet, "Quillon"));
    DestroyWindow(box);
    EXPECT_TRUE(CloseSheet());
}

// With no HPAGE value, or one naming no page, the tool still exits 1 and the sheet stays on page
// 0.
TEST_F(TabgoTest, WithoutAUsablePageHandleTheSheetStaysAtItsFirstPage)
{
    struct Case {
        const char* name;
        const char* hpage; // null: no value
    };
    const Case cases[] = {{"no HPAGE", nullptr}, {"a stale handle", "7f3a"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewRoot();
        Switch("channel", "none"); // QLPROPS stays out and writes nothing
        if (c.hpage)
            SetHpage(c.hpage);
        const uint32_t tool = RunTool();
        EXPECT_NE(EndOf(tool).find("end exit 1"), std::string::npos) << EndOf(tool);
        const HWND sheet = Sheet();
        ASSERT_NE(sheet, 0u);
        EXPECT_EQ(PropSheetCurrentPage(sheet), 0);
        EXPECT_TRUE(CloseSheet());
    }
}

// The tool's wait for a shown sheet ends at its bound when the sheet never shows, and within about
// one poll once the sheet is destroyed.
TEST_F(TabgoTest, ASheetThatNeverShowsEndsTheWaitAtItsBoundOneClosedEndsItAtOnce)
{
    struct Case {
        const char* name;
        uint32_t closeAfter;
        uint32_t endsAfterAtLeast, endsAfterAtMost; // from QLTABGO's start
    };
    // The never-shown case must end between the bound and the bound plus two polls after the
    // start. The closed case must end between 500 and 500 plus one poll plus 50.
    const Case cases[] = {
        {"never shown", 0, QLTABGO_SHOW_BOUND_MS, QLTABGO_SHOW_BOUND_MS + 2 * QLTABGO_POLL_MS},
        {"closed after 500 ms", 500, 500, 500 + QLTABGO_POLL_MS + 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewRoot();
        // The image is reached from its file, and that file is put under the name the tool starts,
        // in the tool's own folder.
        RegisterModuleImage(kHiddenSheetImage, ImageReach::FromFile);
        ASSERT_TRUE(InstallImageFile(kHiddenSheetImage, "C:\\QL\\CONTROL.EXE"));
        closeAfterMs = c.closeAfter;
        SetHpage("7f3a"); // as a sheet before left it
        const uint32_t tool = RunTool();
        const std::string end = EndOf(tool);
        ASSERT_NE(end.find("end exit 1"), std::string::npos) << end;
        // Both times are the leading numbers of record lines, and the difference is taken as
        // uint32_t.
        const uint32_t started = TimeOf(RecordWith("#" + std::to_string(tool) + " start"));
        EXPECT_GE(TimeOf(end) - started, c.endsAfterAtLeast) << end;
        EXPECT_LE(TimeOf(end) - started, c.endsAfterAtMost) << end;
        // Called at the end of each case, before the next NewRoot.
        detail::ResetPrograms();
    }
}

// Runs the built QLTABGO binary with --root, --script and --snap. The script waits for the sheet,
// advances 500, snaps the page as quillon and closes with OK. The exit status must be
// QLTABGO_EXIT, and --help must list code 64.
TEST_F(TabgoTest, CommandOpensTheSheetAndExitsOne)
{
    NewRoot();
    const std::filesystem::path root = win32::WindowsRoot();
    const std::filesystem::path script = dir_ / "script.txt";
    const std::filesystem::path pictures = dir_ / "pictures";
    std::ofstream(script) << "wait-window #32770 \"Display Properties\"\nadvance 500\nsnap quillon\nclose ok\n";
    // The root path is read before the programs are reset and the root is cleared in this process.
    win32::detail::ResetPrograms();
    win32::SetWindowsRoot({});
    const std::string command = std::string(QLTABGO_EXE) + " --root " + root.string() + " --script " +
                                script.string() + " --snap " + pictures.string() + " > /dev/null 2>&1";
    // std::system returns a wait status, which WIFEXITED and WEXITSTATUS from sys/wait.h decode.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), QLTABGO_EXIT);
    const auto shot = picture::ReadPng((pictures / "quillon.png").string());
    ASSERT_TRUE(shot);
    // The board's chip, the monitor's screen and the software's disk are drawn.
    for (const COLORREF colour : {RGB(48, 48, 48), RGB(0, 64, 160), RGB(200, 0, 0)}) {
        bool found = false;
        // Both loops stop at the first pixel found. At's first three bytes are read as red, green
        // and blue.
        for (uint32_t y = 0; y < shot->height && !found; ++y)
            for (uint32_t x = 0; x < shot->width && !found; ++x) {
                const uint8_t* p = shot->At(x, y);
                found = RGB(p[0], p[1], p[2]) == colour;
            }
        EXPECT_TRUE(found) << std::hex << colour;
    }
    // The help text is redirected to a file and read back; the command itself must return 0.
    const std::string help = std::string(QLTABGO_EXE) + " --help > " + (dir_ / "help.txt").string();
    ASSERT_EQ(std::system(help.c_str()), 0);
    std::stringstream text;
    text << std::ifstream(dir_ / "help.txt").rdbuf();
    EXPECT_NE(text.str().find("64 bad command line"), std::string::npos);
}

} // namespace
