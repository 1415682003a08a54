// The monitor page driven as the user drives it: the refresh list, the confirmation, the
// position buttons and the power timers, seen in the display and the registry.
#include "dispprops/monitor_page.h"

#include <string>
#include <vector>

#include "control/settings.h"
#include "dispprops/tests/props_fixture.h"
#include "platform/win32/controls.h"
#include "platform/win32/dialog_user.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/outside.h"

using namespace win32;

namespace {

// Helpers for reading the refresh list, the stored settings and the tools' message record, plus
// the sheet's window for later use.
class MonitorPageTest : public props_testing::PropsTest {
protected:
    // Display Properties open on the monitor page at 640x480x8; its window. A switch named is
    // set once the sheet chose its pages, before the page is made.
    HWND OpenPage(const char* name = nullptr, const char* value = nullptr)
    {
        SetMode(640, 480, 8);
        const HWND sheet = OpenDisplayProperties();
        if (name)
            Switch(name, value);
        // Returns 0 when the sheet did not open or the tab could not be selected.
        if (!sheet || !UserSelectTab("Quill Monitor"))
            return 0;
        // sheet_ is kept so a test can bring the sheet back to the front later.
        sheet_ = sheet;
        return PropSheetPageWindow(PropSheetPageHandle(sheet, PageNamed(sheet, "Quill Monitor")));
    }
    static std::vector<std::string> ListTexts(HWND page)
    {
        std::vector<std::string> texts;
        const int count = int(SendDlgItemMessage(page, IDC_MON_REFRESH, CB_GETCOUNT, 0, 0));
        // CB_GETCURSEL returns −1 when nothing is selected, and then no entry gets the "[x]" mark.
        const int selected = int(SendDlgItemMessage(page, IDC_MON_REFRESH, CB_GETCURSEL, 0, 0));
        for (int i = 0; i < count; ++i) {
            char text[64] = "";
            SendDlgItemMessage(page, IDC_MON_REFRESH, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            texts.push_back((i == selected ? "[x]" : "") + std::string(text));
        }
        return texts;
    }
    static std::string StoredRate()
    {
        return ReadModeSetting(CurrentScreenMode(), "RefreshRate").value_or("<none>");
    }

    static std::string Position()
    {
        return ReadModeSetting(CurrentScreenMode(), "Position60").value_or("<none>");
    }
    static std::string Timer(const char* name)
    {
        char product[260] = "";
        QlsProductKeyPath(product, sizeof product);
        char text[QLS_STRING_SIZE] = "";
        QlsGetString((std::string(product) + "\\Quill Monitor").c_str(), name, "<none>", text);
        return text;
    }
    static void PutTimer(const char* name, const char* value)
    {
        char product[260] = "";
        QlsProductKeyPath(product, sizeof product);
        QlsPutString((std::string(product) + "\\Quill Monitor").c_str(), name, value);
    }
    // Keeps only the power tool's received-message lines and the desktop tool's launch line, each
    // trimmed to begin at "QLT:" when it holds that text.
    static std::vector<std::string> ToolRecord()
    {
        std::vector<std::string> lines;
        for (const std::string& line : ProcessRecord())
            if (line.find("QLT:DPMS got") != std::string::npos || line.find("qldesktp.exe\"") != std::string::npos)
                lines.push_back(line.substr(line.find("QLT:") != std::string::npos ? line.find("QLT:") : 0));
        return lines;
    }

    HWND sheet_ = 0;
};

TEST_F(MonitorPageTest, TheListShowsTheModesRatesInterlacedDoubledThenTheMonitorsOwn)
{
    NewRoot();
    // The board's rates of the mode, the interlaced one first; nothing stored yet for it, so
    // the monitor's own rate is in effect.
    Switch("interlaced", "43");
    const HWND page = OpenPage();
    ASSERT_TRUE(page);
    // 43 Hz interlaced is listed first and doubled to 86. The board's rates follow, then the
    // monitor's own entry, which is selected and shows its rate because nothing is stored.
    EXPECT_EQ(ListTexts(page), (std::vector<std::string>{"86  (IL)", "60", "72", "75", "85", "[x]Monitor Info (60 Hz)"}));
    EXPECT_TRUE(CloseSheet());
}

TEST_F(MonitorPageTest, AModeListOverTheLimitLeavesTheListAsItWas)
{
    NewRoot();
    const HWND page = OpenPage();
    ASSERT_TRUE(page);
    const auto before = ListTexts(page);
    // 40 small resolutions more, each with every depth and rate: over 512 entries.
    std::string extra;
    // The resolutions run from 320x240 to 632x240, in steps of 8.
    for (int i = 0; i < 40; ++i)
        extra += (i ? "," : "") + std::to_string(320 + 8 * i) + "x240";
    Switch("modes", extra);
    Switch("interlaced", "43");
    // The message goes straight to the page, so the page's own refresh path rebuilds the list.
    SendMessage(page, WM_DISPLAYCHANGE, 0, 0);
    EXPECT_EQ(ListTexts(page), before);
    EXPECT_TRUE(CloseSheet());
}

TEST_F(MonitorPageTest, ANewRateIsKeptOnOkAndRestoredOnCancelOrAfterTenSeconds)
{
    enum class Answer { Ok, Cancel, Timeout };
    struct Case {
        Answer answer;
        DWORD rate;
        const char* stored;
        const char* selected;
    };
    // Each case lists the answer, the rate left on screen, the stored text and the list entry that
    // should then be selected.
    const Case cases[] = {
        {Answer::Ok, 72, "72", "[x]72"},
        {Answer::Cancel, 60, "60", "[x]60"},
        {Answer::Timeout, 60, "60", "[x]60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.answer));
        NewRoot();
        SetMode(640, 480, 8);
        QlsPutString(ModeSettingsKey(CurrentScreenMode()).c_str(), "RefreshRate", "60");
        const HWND page = OpenPage();
        ASSERT_TRUE(page);
        ASSERT_EQ(ListTexts(page), (std::vector<std::string>{"[x]60", "72", "75", "85", "Monitor Info"}));
        // Index 1 is "72" in the list checked just above.
        ASSERT_TRUE(UserSelect(IDC_MON_REFRESH, "1"));
        ASSERT_TRUE(UserApplySheet());
        const HWND box = FindWindow("#32770", "Quill Monitor Refresh Rate");
        ASSERT_TRUE(box);
        // The new rate is on the screen while the user decides.
        EXPECT_EQ(CurrentScreenMode().refreshRate, 72u);
        if (c.answer == Answer::Ok)
            ASSERT_TRUE(UserClickCaption("OK"));
        else if (c.answer == Answer::Cancel)
            ASSERT_TRUE(UserClickCaption("Cansel"));
        else {
            // The box is still open 100 ms before the deadline and must have closed 100 ms after
            // it.
            RunFor(QL_CONFIRM_MS - 100);
            EXPECT_TRUE(IsWindow(box));
            RunFor(200);
        }
        Settle();
        EXPECT_FALSE(IsWindow(box));
        EXPECT_EQ(CurrentScreenMode().refreshRate, c.rate);
        EXPECT_EQ(StoredRate(), c.stored);
        const auto texts = ListTexts(page);
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.selected), texts.end());
        EXPECT_TRUE(CloseSheet());
    }
}

TEST_F(MonitorPageTest, WithoutTheMonitorFunctionTheWarningShowsOnlyOnTheVisiblePage)
{
    NewRoot();
    ASSERT_TRUE(OpenPage("query-3000", "0"));
    ASSERT_TRUE(UserSelect(IDC_MON_REFRESH, "1"));
    // The answer is set up before Apply, so the expected box is answered as soon as it appears.
    AnswerMessageBox("The selected refresh rate is not supported.", IDOK);
    ASSERT_TRUE(UserApplySheet());
    Settle();
    EXPECT_EQ(CurrentScreenMode().refreshRate, 60u);
    // From another page the refusal is silent: a box would fail the test.
    ASSERT_TRUE(UserSelect(IDC_MON_REFRESH, "2"));
    // The selection stays at index 2, but Apply now comes from another tab.
    ASSERT_TRUE(UserSelectTab("Quillon"));
    ASSERT_TRUE(UserApplySheet());
    Settle();
    EXPECT_EQ(CurrentScreenMode().refreshRate, 60u);
    EXPECT_TRUE(CloseSheet());
}

TEST_F(MonitorPageTest, ArrowsMoveThePictureByOneAndCentreAndCancelReturnToTheStart)
{
    NewRoot();
    ASSERT_TRUE(OpenPage());
    // Each click moves the position by one, so two rights and a down give "2,1".
    for (int id : {IDC_MON_RIGHT, IDC_MON_RIGHT, IDC_MON_DOWN})
        ASSERT_TRUE(UserClickControl(id));
    EXPECT_EQ(Position(), "2,1");
    EXPECT_EQ(CurrentMonitorView().viewX, 2);
    EXPECT_EQ(CurrentMonitorView().viewY, 1);
    ASSERT_TRUE(UserClickControl(IDC_MON_CENTRE));
    EXPECT_EQ(Position(), "0,0");
    for (int id : {IDC_MON_LEFT, IDC_MON_UP})
        ASSERT_TRUE(UserClickControl(id));
    EXPECT_EQ(Position(), "-1,-1");
    // Closing without OK puts the position back to its value when the page opened, "0,0".
    ASSERT_TRUE(UserCloseSheet(false));
    ASSERT_EQ(RunUntilAllEnded(2000), RunEnd::AllEnded);
    EXPECT_EQ(Position(), "0,0");
    EXPECT_EQ(CurrentMonitorView().viewX, 0);
}

TEST_F(MonitorPageTest, WithoutThePowerStatesApplyWritesZeroForLowPowerAndPowerOff)
{
    NewRoot();
    PutTimer("Screen Off", "2");
    PutTimer("Low Power", "5");
    PutTimer("Power Off", "7");
    // With the power states switched off, Low Power shows "Don't use" and its spin is disabled
    // even though 5 is stored.
    const HWND page = OpenPage("query-1019", "0");
    ASSERT_TRUE(page);
    EXPECT_EQ(ItemText(page, IDC_MON_SCREEN_OFF), "2 min.");
    EXPECT_EQ(ItemText(page, IDC_MON_LOW_POWER), "Don't use");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_MON_LOW_POWER_SPIN)));
    ASSERT_TRUE(UserScroll(IDC_MON_SCREEN_OFF_SPIN, ScrollBy::Line, 1));
    EXPECT_EQ(ItemText(page, IDC_MON_SCREEN_OFF), "3 min.");
    ASSERT_TRUE(UserApplySheet());
    Settle();
    EXPECT_EQ(Timer("Screen Off"), "3");
    // Apply writes 0 for both disabled timers, replacing the stored 5 and 7.
    EXPECT_EQ(Timer("Low Power"), "0");
    EXPECT_EQ(Timer("Power Off"), "0");
    EXPECT_TRUE(CloseSheet());
}

TEST_F(MonitorPageTest, ThePowerToolIsStartedToldAndStoppedAndTheDesktopToolStarted)
{
    NewRoot();
    // Without this step the desktop button starts nothing, as the last test shows.
    ASSERT_TRUE(InstallOutsidePrograms("C:\\QL"));
    const HWND page = OpenPage();
    ASSERT_TRUE(page);
    // Going from 0 to 1 minute starts the power tool on Apply.
    ASSERT_TRUE(UserScroll(IDC_MON_LOW_POWER_SPIN, ScrollBy::Line, 1));
    ASSERT_TRUE(UserApplySheet());
    Settle();
    EXPECT_EQ(Timer("Low Power"), "1");
    EXPECT_TRUE(FindWindow(QL_POWER_TOOL_CLASS, nullptr)) << "started";
    ASSERT_TRUE(UserScroll(IDC_MON_LOW_POWER_SPIN, ScrollBy::Line, 1));
    ASSERT_TRUE(UserApplySheet());
    Settle();
    // Stepping back down to 0 shows "Don't use".
    ASSERT_TRUE(UserScroll(IDC_MON_LOW_POWER_SPIN, ScrollBy::Line, -2));
    EXPECT_EQ(ItemText(page, IDC_MON_LOW_POWER), "Don't use");
    ASSERT_TRUE(UserApplySheet());
    Settle();
    // The record holds exactly one WM_USER line and then one WM_DESTROY line.
    EXPECT_EQ(ToolRecord(), (std::vector<std::string>{"QLT:DPMS got WM_USER", "QLT:DPMS got WM_DESTROY"}));
    EXPECT_FALSE(FindWindow(QL_POWER_TOOL_CLASS, nullptr));
    ASSERT_TRUE(UserClickControl(IDC_MON_DESKTOP_TOOL));
    Settle();
    const HWND desktopTool = FindWindow("QLT:QLDESKTP.MAIN", nullptr);
    EXPECT_TRUE(desktopTool);
    // Ends the desktop tool so that no window of it stays behind after the test.
    PostMessage(desktopTool, WM_DESTROY, 0, 0);
    Settle();
    SetForegroundWindow(sheet_);
    EXPECT_TRUE(CloseSheet());
}

TEST_F(MonitorPageTest, APressedArrowShowsItsCellFromThePressedRowOfTheStrip)
{
    NewRoot();
    const HWND page = OpenPage();
    ASSERT_TRUE(page);
    const HWND button = GetDlgItem(page, IDC_MON_RIGHT);
    // The cell's place in the strip is taken as the distance between the two control ids.
    const int cell = IDC_MON_RIGHT - IDC_MON_CENTRE;
    const QlMetrics& m = qlp.metrics;
    const HDC strip = CreateCompatibleDC(0);
    // A pixel of the cell where the pressed row differs from the released one.
    int px = -1, py = -1;
    // Searches the large row for the first pixel that differs between the released and pressed
    // strips. Because the strips differ only in their bevels, the search ends on an edge pixel.
    for (int y = 0; y < m.arrowCy && px < 0; ++y)
        for (int x = 0; x < m.arrowCx && px < 0; ++x) {
            SelectObject(strip, QlBitmap(QLBM_ARROWS));
            const COLORREF up = GetPixel(strip, cell * m.arrowCx + x, m.arrowRow + y);
            SelectObject(strip, QlBitmap(QLBM_ARROWS_DOWN));
            if (GetPixel(strip, cell * m.arrowCx + x, m.arrowRow + y) != up) {
                px = x;
                py = y;
            }
        }
    ASSERT_GE(px, 0);
    RECT r{};
    GetClientRect(button, &r);
    // The picture is expected to sit centred in the button's client area.
    const int left = (r.right - m.arrowCx) / 2, top = (r.bottom - m.arrowCy) / 2;
    for (const bool pressed : {false, true}) {
        SCOPED_TRACE(pressed);
        // Both the pressed and the released state must show the matching strip's pixel at the same
        // spot.
        SendMessage(button, BM_SETSTATE, pressed, 0);
        UpdateWindow(button);
        Settle();
        SelectObject(strip, QlBitmap(pressed ? QLBM_ARROWS_DOWN : QLBM_ARROWS));
        const HDC screen = GetDC(button);
        EXPECT_EQ(GetPixel(screen, left + px, top + py), GetPixel(strip, cell * m.arrowCx + px, m.arrowRow + py));
        ReleaseDC(button, screen);
    }
    DeleteDC(strip);
    // Leaves the button released before the sheet is closed.
    SendMessage(button, BM_SETSTATE, 0, 0);
    EXPECT_TRUE(CloseSheet());
}

// No outside programs are installed here, so clicking the button opens no desktop tool window.
TEST_F(MonitorPageTest, TheDesktopButtonStartsNothingWithoutTheToolsFile)
{
    NewRoot();
    ASSERT_TRUE(OpenPage());
    ASSERT_TRUE(UserClickControl(IDC_MON_DESKTOP_TOOL));
    Settle();
    EXPECT_FALSE(FindWindow("QLT:QLDESKTP.MAIN", nullptr));
    EXPECT_TRUE(CloseSheet());
}

} // namespace
