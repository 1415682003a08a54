// The monitor page driven as the user drives it: the refresh list, the confirmation, the
// position buttons and the power timers, seen in the display and the registry.
#include "dispprops/monitor_page.h"

#include <string>
#include <vector>

#include "control/settings.h"
#include "dispprops/tests/props_fixture.h"
#include "platform/win32/controls.h"
#include "platform/win32/dialog_user.h"

using namespace win32;

namespace {

class MonitorPageTest : public props_testing::PropsTest {
protected:
    // Display Properties open on the monitor page at 640x480x8; its window.
    HWND OpenPage()
    {
        SetMode(640, 480, 8);
        const HWND sheet = OpenDisplayProperties();
        if (!sheet || !UserSelectTab("Quill Monitor"))
            return 0;
        sheet_ = sheet;
        return PropSheetPageWindow(PropSheetPageHandle(sheet, PageNamed(sheet, "Quill Monitor")));
    }
    static std::vector<std::string> ListTexts(HWND page)
    {
        std::vector<std::string> texts;
        const int count = int(SendDlgItemMessage(page, IDC_MON_REFRESH, CB_GETCOUNT, 0, 0));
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
    EXPECT_EQ(ListTexts(page), (std::vector<std::string>{"86  (IL)", "60", "72", "75", "85", "[x]Monitor Info (60 Hz)"}));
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

} // namespace
