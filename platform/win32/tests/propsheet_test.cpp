/*
 * Tests the Display Properties sheet opened by CONTROL.EXE DESK.CPL together with the PSEXT.DLL
 * handler: page order and lifetime, notifications on Apply, OK and Cancel, the restart question,
 * page selection by handle from another program, refused pages, broken handler registrations, help
 * and context menus, class id parsing, opening at a numbered page, Japanese titles and tab
 * drawing. SetUp clears the registry, installs both handler libraries and the control panel, and
 * registers the "Test" handler; TearDown restores the page limit, simulated machine and code page.
 * Tests open the sheet with Open, drive it with UserSelectTab and UserClickControl, and read the
 * extension's events through Seen, which empties the list.
 */
#include "platform/win32/propsheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/ansi.h"
#include "platform/win32/com.h"
#include "platform/win32/desk_cpl.h"
#include "platform/win32/desktop.h"
#include "platform/win32/dialog_user.h"
#include "platform/win32/gdi.h"
#include "platform/win32/image.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/picture.h"
#include "platform/win32/qlbrg16.h"
#include "platform/win32/registry.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/tests/program_fixture.h"
#include "platform/win32/tests/propsheet_ext.h"

namespace win32 {
namespace {

using testing::ExtensionEvents;
using testing::ExtensionLiveObjects;

constexpr const char* kLibraryPath = "C:\\TEST\\PSEXT.DLL";

void SetDefault(HKEY root, const std::string& path, const std::string& value)
{
    HKEY key{};
    ASSERT_EQ(RegCreateKey(root, path.c_str(), &key), ERROR_SUCCESS) << path;
    // The size counts the terminating zero, as registry string values expect.
    RegSetValueEx(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
    RegCloseKey(key);
}

// A handler key whose default value is the class id, and the class's server.
void RegisterHandler(const std::string& name, const std::string& clsid, const std::string& server)
{
    SetDefault(HKEY_LOCAL_MACHINE, std::string(kDisplayHandlersKey) + "\\" + name, clsid);
    // An empty server leaves the class unregistered, which the B-NoClass handler relies on.
    if (!server.empty())
        SetDefault(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InProcServer32", server);
}

class PropSheetTest : public testing::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Cleared before RegisterHandler so only this test's handlers are enumerated.
        TheRegistry().Clear();
        ResetMessageBoxes();
        ExtensionEvents().clear();
        RegisterModuleImage(testing::ExtensionImage(), ImageReach::FromFile);
        RegisterModuleImage(testing::RefusingImage(), ImageReach::FromFile);
        ASSERT_TRUE(InstallImageFile(testing::ExtensionImage(), kLibraryPath));
        ASSERT_TRUE(InstallImageFile(testing::RefusingImage(), "C:\\TEST\\PSREFUSE.DLL"));
        ASSERT_TRUE(InstallDisplayControlPanel());
        RegisterHandler("Test", testing::kExtensionClsid, kLibraryPath);
    }
    void TearDown() override
    {
        SetSheetPageLimit(kMaxSheetPages);
        ResetSimulatedMachine();
        SetAnsiCodePage(CodePage::Western);
        ProgramTest::TearDown();
        TheRegistry().Clear();
    }

    // Display Properties, up and waiting; nothing seen yet.
    static HWND Open(const std::string& arguments = "DESK.CPL", const char* title = "Display Properties")
    {
        // Gives 0 if CONTROL.EXE does not start or the sheet does not appear within 1000 ms;
        // started keeps the process so a test can read its exit code.
        if (Start("CONTROL.EXE " + arguments, nullptr, &started) != 0 || !WaitForWindow("#32770", title, 1000))
            return 0;
        // Lets the sheet finish opening so Seen afterwards holds only what the test itself caused.
        Settle();
        return FindWindow("#32770", title);
    }
    static std::vector<std::string> Seen()
    {
        // Taking the events also clears them, so each call shows only what happened since the
        // previous one.
        std::vector<std::string> seen = ExtensionEvents();
        ExtensionEvents().clear();
        return seen;
    }
    static int PageNamed(HWND sheet, const std::string& title)
    {
        for (int i = 0; i < PropSheetPageCount(sheet); ++i)
            if (PropSheetPageTitle(sheet, i) == title)
                return i;
        return -1;
    }
    static bool Closed() { return RunUntilAllEnded(1000) == RunEnd::AllEnded; }
    static inline PROCESS_INFORMATION started{};
};

TEST_F(PropSheetTest, HandlerPagesFollowTheOwnPagesAndApplyOkCancelReachOnlyCreatedPages)
{
    struct Case {
        const char* name;
        std::vector<std::string> tabs; // visited in order
        int close;                     // IDOK or IDCANCEL
        std::vector<std::string> atClose;
    };
    const Case cases[] = {
        {"ok with one handler page shown", {"Alpha"}, IDOK, {"Alpha killactive", "Alpha apply"}},
        {"ok after both were shown, Alpha last", {"Beta", "Alpha"}, IDOK,
         {"Alpha killactive", "Alpha apply", "Beta apply"}},
        {"cancel resets without letting go", {"Beta", "Alpha"}, IDCANCEL, {"Alpha reset", "Beta reset"}},
        {"cancel with no handler page shown", {}, IDCANCEL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HWND sheet = Open();
        ASSERT_NE(sheet, 0u);
        // Opening loads the library and initializes the extension, but no page has been created
        // yet.
        EXPECT_EQ(Seen(), (std::vector<std::string>{"attach", "initialize"}));
        // The sheet's own four pages come first, then the handler's two.
        ASSERT_EQ(PropSheetPageCount(sheet), 6);
        const char* order[] = {"Background", "Screen Saver", "Appearance", "Settings", "Alpha", "Beta"};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(PropSheetPageTitle(sheet, i), order[i]);
        EXPECT_EQ(PropSheetCurrentPage(sheet), 0);
        EXPECT_EQ(ExtensionLiveObjects(), 3u) << "the extension, which the pages hold, and the two pages";
        for (const std::string& tab : c.tabs) {
            ASSERT_TRUE(UserSelectTab(tab));
            const std::vector<std::string> seen = Seen();
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.back(), tab + " setactive") << "the page is shown";
        }
        ASSERT_TRUE(UserClickControl(c.close));
        ASSERT_TRUE(Closed());
        std::vector<std::string> seen = Seen();
        // Events before "release Alpha" are what closing sent to pages; the rest is the fixed
        // release order. Only created pages get apply or reset, and killactive goes only to the
        // page shown at close, so a cancel with no handler page shown sends nothing.
        const auto releases = std::find(seen.begin(), seen.end(), "release Alpha");
        EXPECT_EQ(std::vector<std::string>(seen.begin(), releases), c.atClose);
        EXPECT_EQ(std::vector<std::string>(releases, seen.end()),
                  (std::vector<std::string>{"release Alpha", "release Beta", "can unload 0", "detach"}));
        EXPECT_EQ(ExtensionLiveObjects(), 0u);
        EXPECT_EQ(testing::ExtensionDataObjectsHeld(), 0);
        EXPECT_EQ(LiveDataObjects(), 0);
        EXPECT_EQ(LivePropertySheetPages(), 0);
        // Clears the ended programs so the next case starts afresh.
        detail::ResetPrograms();
    }
}

TEST_F(PropSheetTest, PageCreatedWhenFirstShownAndChangedEnablesApply)
{
    const HWND sheet = Open();
    ASSERT_NE(sheet, 0u);
    const int alpha = PageNamed(sheet, "Alpha");
    // A page has no window until it is first shown.
    EXPECT_EQ(PropSheetPageWindow(PropSheetPageHandle(sheet, alpha)), 0u) << "not shown yet";
    Seen();
    ASSERT_TRUE(UserSelectTab("alpha")) << "titles compared ignoring case";
    EXPECT_EQ(Seen(), (std::vector<std::string>{"create Alpha", "init Alpha", "Alpha setactive"}));
    const HWND apply = GetDlgItem(sheet, IDC_APPLY_NOW);
    EXPECT_FALSE(IsWindowEnabled(apply));
    // Button 300 sends PSM_CHANGED, which is what enables Apply.
    ASSERT_TRUE(UserClickControl(300));
    EXPECT_TRUE(IsWindowEnabled(apply));
    ASSERT_TRUE(UserClickControl(IDC_APPLY_NOW));
    EXPECT_EQ(Seen(), (std::vector<std::string>{"Alpha killactive", "Alpha apply"}));
    EXPECT_FALSE(IsWindowEnabled(apply)) << "applied: nothing left to apply";
    EXPECT_TRUE(IsWindowVisible(sheet));
    // A number selects by zero-based index: "4" is Alpha, the fifth page; "6" is past the last
    // index, 5.
    ASSERT_TRUE(UserSelectTab("4")) << "by number: Alpha again, already shown";
    EXPECT_EQ(Seen(), (std::vector<std::string>{})) << "already the selected page";
    EXPECT_FALSE(UserSelectTab("Gamma"));
    EXPECT_FALSE(UserSelectTab("6"));
    ASSERT_TRUE(UserClickControl(IDCANCEL));
    ASSERT_TRUE(Closed());
}

TEST_F(PropSheetTest, RestartAskedWhenTheSheetClosesAndYesRecordsTheRequest)
{
    for (const int answer : {IDYES, IDNO}) {
        SCOPED_TRACE(answer == IDYES ? "yes" : "no");
        const HWND sheet = Open();
        ASSERT_NE(sheet, 0u);
        ASSERT_TRUE(UserSelectTab("Beta"));
        ASSERT_TRUE(UserClickControl(301));
        EXPECT_TRUE(MessageBoxesShown().empty()) << "asked only when the sheet closes";
        // The answer is queued before the question is asked, which happens only when OK closes the
        // sheet.
        AnswerMessageBox(kRestartQuestion, answer);
        ASSERT_TRUE(UserClickControl(IDOK));
        ASSERT_TRUE(Closed());
        ASSERT_EQ(MessageBoxesShown().size(), 1u);
        EXPECT_EQ(MessageBoxesShown()[0].caption, "System Settings Change");
        EXPECT_EQ(MessageBoxesShown()[0].buttons, MB_YESNO);
        // Only a yes records the restart note.
        EXPECT_EQ(RecordWith(kQlbrg16RestartNote).size(), answer == IDYES ? 1u : 0u);
        detail::ResetPrograms();
        ResetMessageBoxes();
    }
}

TEST_F(PropSheetTest, AnotherProgramSelectsAPageByItsHandleAndAnUnknownHandleChangesNothing)
{
    const HWND sheet = Open();
    ASSERT_NE(sheet, 0u);
    HKEY key{};
    ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, testing::kExtensionKey, &key), ERROR_SUCCESS);
    char text[16] = "";
    DWORD size = sizeof text;
    ASSERT_EQ(RegQueryValueEx(key, "HPAGE", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    // The registry holds the handle written by AddPages in hex, so parsing it back gives the same
    // handle.
    const auto handle = HPROPSHEETPAGE(std::stoul(text, nullptr, 16));
    EXPECT_EQ(handle, PropSheetPageHandle(sheet, PageNamed(sheet, "Alpha")));
    Seen();
    // The test is a program of its own (process 0): the message crosses programs.
    EXPECT_EQ(SendMessage(sheet, PSM_SETCURSEL, 0, LPARAM(handle + 0x1000)), 0);
    EXPECT_EQ(SendMessage(sheet, PSM_SETCURSEL, 0, LPARAM(0xDEAD0)), 0);
    EXPECT_EQ(PropSheetCurrentPage(sheet), 0);
    EXPECT_EQ(Seen(), (std::vector<std::string>{}));
    EXPECT_EQ(SendMessage(sheet, PSM_SETCURSEL, 0, LPARAM(handle)), 1);
    EXPECT_EQ(PropSheetCurrentPage(sheet), PageNamed(sheet, "Alpha"));
    EXPECT_EQ(Seen(), (std::vector<std::string>{"create Alpha", "init Alpha", "Alpha setactive"}));
    // With no handle, wParam is taken as the index; leaving Alpha sends it killactive.
    EXPECT_EQ(SendMessage(sheet, PSM_SETCURSEL, 3, 0), 1) << "by index";
    EXPECT_EQ(PropSheetCurrentPage(sheet), 3);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"Alpha killactive"}));
    ASSERT_TRUE(UserClickControl(IDCANCEL));
    ASSERT_TRUE(Closed());
    // Once the sheet is gone the same handle selects nothing.
    EXPECT_EQ(SendMessage(sheet, PSM_SETCURSEL, 0, LPARAM(handle)), 0) << "the sheet is gone";
}

TEST_F(PropSheetTest, ARefusedPageIsDestroyedAndItsReferenceReleased)
{
    // Room for the four own pages and Alpha, so the sheet refuses Beta.
    SetSheetPageLimit(5); // the own four and Alpha
    const HWND sheet = Open();
    ASSERT_NE(sheet, 0u);
    // The refused page is destroyed at once, so its release callback gives back its reference
    // during opening.
    EXPECT_EQ(Seen(), (std::vector<std::string>{"attach", "initialize", "refused Beta", "release Beta"}));
    EXPECT_EQ(PropSheetPageCount(sheet), 5);
    EXPECT_EQ(PageNamed(sheet, "Beta"), -1);
    EXPECT_EQ(ExtensionLiveObjects(), 2u) << "the extension, held by Alpha alone, and Alpha";
    ASSERT_TRUE(UserClickControl(IDOK));
    ASSERT_TRUE(Closed());
    EXPECT_EQ(Seen(), (std::vector<std::string>{"release Alpha", "can unload 0", "detach"}));
    EXPECT_EQ(ExtensionLiveObjects(), 0u);
}

TEST_F(PropSheetTest, BrokenHandlersAddNothingAndAreRecorded)
{
    // Enumerated before the good one, which still adds its pages.
    RegisterHandler("A-Malformed", "{6B2D9A40-1C3E-4F5A-8B7C}", kLibraryPath);
    RegisterHandler("B-NoClass", "{11111111-2222-3333-4444-555555555555}", "");
    RegisterHandler("C-NoLibrary", "{11111111-2222-3333-4444-555555555556}", "C:\\TEST\\MISSING.DLL");
    RegisterHandler("D-Refuses", "{11111111-2222-3333-4444-555555555557}", "C:\\TEST\\PSREFUSE.DLL");
    RegisterHandler("E-WrongClass", "{11111111-2222-3333-4444-555555555558}", kLibraryPath);
    HKEY handlers{};
    ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, kDisplayHandlersKey, &handlers), ERROR_SUCCESS);
    // Fixes the enumeration order so the five broken handlers come before Test.
    RegistrySetSubkeyOrder(handlers, {"A-Malformed", "B-NoClass", "C-NoLibrary", "D-Refuses", "E-WrongClass", "Test"});
    RegCloseKey(handlers);
    const HWND sheet = Open();
    ASSERT_NE(sheet, 0u);
    EXPECT_EQ(PropSheetPageCount(sheet), 6);
    // The broken handlers add no pages, so Alpha is still at index 4.
    EXPECT_EQ(PageNamed(sheet, "Alpha"), 4);
    const std::vector<std::string> recorded = RecordWith("handler ");
    // A-Malformed's class id is too short to parse; B-NoClass has no server key; E-WrongClass
    // loads PSEXT.DLL, whose DllGetClassObject refuses a class id that is not its own.
    const char* expected[] = {
        "handler A-Malformed: class id \"{6B2D9A40-1C3E-4F5A-8B7C}\" malformed",
        "handler B-NoClass: no in-process server for {11111111-2222-3333-4444-555555555555}",
        "handler C-NoLibrary: cannot load C:\\TEST\\MISSING.DLL (error 126)",
        "handler D-Refuses: cannot load C:\\TEST\\PSREFUSE.DLL (error 1114)",
        "handler E-WrongClass: DllGetClassObject answered 0x80040111",
    };
    ASSERT_EQ(recorded.size(), std::size(expected));
    for (size_t i = 0; i < recorded.size(); ++i)
        EXPECT_NE(recorded[i].find(expected[i]), std::string::npos) << recorded[i];
    ASSERT_TRUE(UserClickControl(IDCANCEL));
    ASSERT_TRUE(Closed());
    EXPECT_EQ(ExtensionLiveObjects(), 0u);
    // Detach comes last, only once every handle on the library has been let go.
    EXPECT_EQ(Seen().back(), "detach") << "both handles on the library let go";
}

TEST_F(PropSheetTest, HelpAndContextMenuOnAPageControlReachThePage)
{
    const HWND sheet = Open();
    ASSERT_NE(sheet, 0u);
    ASSERT_TRUE(UserSelectTab("Beta"));
    ASSERT_TRUE(UserFocus(301));
    Seen();
    // F1 with button 301 focused gives the page WM_HELP with that control's id.
    PressKey(VK_F1);
    const HWND restart = ActiveDialogControl(301);
    ASSERT_NE(restart, 0u);
    // A right click on the button gives the page WM_CONTEXTMENU with the button as wParam.
    PostMessage(restart, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(3, 3));
    PostMessage(restart, WM_RBUTTONUP, 0, MAKELPARAM(3, 3));
    Settle();
    EXPECT_EQ(Seen(), (std::vector<std::string>{"Beta help 301", "Beta context menu 301"}));
    ASSERT_TRUE(UserClickControl(IDCANCEL));
    ASSERT_TRUE(Closed());
}

TEST_F(PropSheetTest, ClassIdsReadOnlyInTheirOneForm)
{
    struct Case {
        const char* text;
        bool valid;
    } const cases[] = {
        {"{6B2D9A40-1C3E-4F5A-8B7C-0D1E2F3A4B5C}", true},
        {"{6b2d9a40-1c3e-4f5a-8b7c-0d1e2f3a4b5c}", true},
        {"6B2D9A40-1C3E-4F5A-8B7C-0D1E2F3A4B5C", false},
        {"{6B2D9A40-1C3E-4F5A-8B7C-0D1E2F3A4B5}", false},
        {"{6B2D9A40-1C3E-4F5A-8B7C-0D1E2F3A4B5C}x", false},
        {"{6B2D9A40+1C3E-4F5A-8B7C-0D1E2F3A4B5C}", false},
        {"{6B2D9A4G-1C3E-4F5A-8B7C-0D1E2F3A4B5C}", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const std::optional<GUID> guid = GuidFromString(c.text);
        EXPECT_EQ(guid.has_value(), c.valid) << c.text;
        if (guid) {
            EXPECT_EQ(GuidToString(*guid), "{6B2D9A40-1C3E-4F5A-8B7C-0D1E2F3A4B5C}") << c.text;
        }
    }
    // The known IID of IShellPropSheetExt parses to the constant the extension compares against.
    const GUID shellExt = *GuidFromString("{000214E9-0000-0000-C000-000000000046}");
    EXPECT_TRUE(IsEqualGUID(shellExt, IID_IShellPropSheetExt));
    EXPECT_FALSE(IsEqualGUID(shellExt, IID_IShellExtInit));
}

TEST_F(PropSheetTest, AHandlerNamedByItsClassIdNeedsNoDefaultValue)
{
    TheRegistry().Clear();
    // The key's name is the class id itself and its default value is empty, and the handler is
    // still found.
    SetDefault(HKEY_LOCAL_MACHINE, std::string(kDisplayHandlersKey) + "\\" + testing::kExtensionClsid, "");
    SetDefault(HKEY_CLASSES_ROOT, std::string("CLSID\\") + testing::kExtensionClsid + "\\InProcServer32", kLibraryPath);
    const HWND sheet = Open();
    ASSERT_NE(sheet, 0u);
    EXPECT_EQ(PropSheetPageCount(sheet), 6);
    ASSERT_TRUE(UserClickControl(IDCANCEL));
    ASSERT_TRUE(Closed());
}

TEST_F(PropSheetTest, OpensAtTheNumberedPageAndSettingsShowsTheMode)
{
    // "desk.cpl,,3" opens at index 3, Settings, and the applet name is matched ignoring case.
    const HWND sheet = Open("desk.cpl,,3");
    ASSERT_NE(sheet, 0u);
    EXPECT_EQ(PropSheetCurrentPage(sheet), 3);
    EXPECT_EQ(PropSheetPageTitle(sheet, 3), "Settings");
    const HWND settings = PropSheetPageWindow(PropSheetPageHandle(sheet, 3));
    ASSERT_NE(settings, 0u);
    EXPECT_EQ(PropSheetPageWindow(PropSheetPageHandle(sheet, 0)), 0u) << "the first page was never shown";
    char mode[64] = "";
    // Control 100 on the Settings page shows the screen mode as width "by" height "pixels".
    GetDlgItemText(settings, 100, mode, sizeof mode);
    const HDC screen = GetDC(0);
    const std::string want = std::to_string(GetDeviceCaps(screen, HORZRES)) + " by " +
                             std::to_string(GetDeviceCaps(screen, VERTRES)) + " pixels";
    ReleaseDC(0, screen);
    EXPECT_EQ(std::string(mode), want);
    ASSERT_TRUE(UserClickControl(IDOK));
    ASSERT_TRUE(Closed());
    DWORD code = 99;
    ASSERT_TRUE(GetExitCodeProcess(started.hProcess, &code));
    EXPECT_EQ(code, 0u);
}

TEST_F(PropSheetTest, JapaneseSystemTitlesTheSheetInJapanese)
{
    SimulatedMachine machine = CurrentSimulatedMachine();
    // A Japanese language id with the Japanese code page; titles are compared as ANSI text in that
    // code page.
    machine.languageId = 0x0411;
    SetSimulatedMachine(machine);
    SetAnsiCodePage(CodePage::Japanese);
    const std::string title = *Utf8ToAnsi("画面のプロパティ");
    const HWND sheet = Open("DESK.CPL", title.c_str());
    ASSERT_NE(sheet, 0u);
    EXPECT_EQ(PropSheetPageTitle(sheet, 3), *Utf8ToAnsi("ディスプレイの詳細"));
    // Titles the handler supplies are shown unchanged.
    EXPECT_EQ(PropSheetPageTitle(sheet, 4), "Alpha");
    ASSERT_TRUE(UserClickControl(IDCANCEL));
    ASSERT_TRUE(Closed());
}

TEST_F(PropSheetTest, TheSelectedTabStandsAboveTheOthersInThePicture)
{
    const HWND sheet = Open("DESK.CPL,,1");
    ASSERT_NE(sheet, 0u);
    RECT selected{}, other{};
    ASSERT_TRUE(PropSheetTabRect(sheet, 1, &selected));
    ASSERT_TRUE(PropSheetTabRect(sheet, 2, &other));
    const picture::RgbImage shot = WindowPicture(sheet);
    ASSERT_GT(shot.width, 0u);
    const auto colour = [&](LONG x, LONG y) {
        const uint8_t* p = shot.At(uint32_t(x), uint32_t(y));
        return RGB(p[0], p[1], p[2]);
    };
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), face = GetSysColor(COLOR_BTNFACE);
    const LONG midSelected = (selected.left + selected.right) / 2, midOther = (other.left + other.right) / 2;
    // Tab 1 is selected, so it stands two pixels above tab 2.
    EXPECT_EQ(other.top, selected.top + 2) << "raised by two pixels";
    // The samples: the selected tab's top edge is highlight, the same row over the other tab is
    // face, the other tab's own top is highlight, and at the other tab's bottom the frame line is
    // highlight while under the selected tab it is face, opening into its page.
    EXPECT_EQ(colour(midSelected, selected.top), light) << "the selected tab's top edge";
    EXPECT_EQ(colour(midOther, selected.top), face) << "nothing above the other tab";
    EXPECT_EQ(colour(midOther, other.top), light) << "the other tab's top edge";
    EXPECT_EQ(colour(midOther, other.bottom), light) << "the frame's top line under the other tab";
    EXPECT_EQ(colour(midSelected, other.bottom), face) << "the selected tab opens into its page";
    ASSERT_TRUE(UserClickControl(IDCANCEL));
    ASSERT_TRUE(Closed());
}

} // namespace
} // namespace win32
