// The monitor page's templates and the refresh confirmation's, in both languages.
#include <array>

#include "dispprops/monitor_page.h"
#include "dispprops/qlprops.h"
#include "platform/win32/controls.h"
#include "platform/win32/window.h"

using namespace win32;

namespace {

// The page is a child window the sheet hosts, while the confirmation is a popup with its own
// caption and system menu.
constexpr DWORD kPageStyle = WS_CHILD | WS_CAPTION | DS_MODALFRAME;
constexpr DWORD kBoxStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
// Every arrow button is owner-drawn, so the system does not paint its "&8"-style text and the page
// draws the button itself.
constexpr DWORD kArrow = BS_OWNERDRAW | WS_TABSTOP;
// The power-off row sits at 150, and the two bottom buttons at 150 + 2 * 20 = 190, which is where
// the power group box ends (94 + 96).
constexpr short kTimerTop = 150, kTimerStep = 20;

// One instance per language supplies the font and the texts, so both page templates share a single
// layout from PageItems.
struct PageTexts {
    const char* font;
    WORD points;
    const char* position;
    const char* refreshGroup;
    const char* refreshLabel;
    const char* powerGroup;
    const char* timers[3];
    const char* virtualScreen;
    const char* desktopTool;
};
constexpr PageTexts kEnglishPage = {"MS Sans Serif", 8, "Screen Position", "Monitor Refresh", "Refresh Rate",
                                    "Monitor Power Modes", {"Screen Off Mode", "Low Power Mode", "Power Off Mode"},
                                    "Virtual &Screen", "Quill &Desktop"};
constexpr PageTexts kJapanesePage = {"ＭＳ Ｐゴシック", 9, "画面の位置", "リフレッシュ レート", "リフレッシュ レート",
                                     "省電力モード", {"スクリーン オフ", "ロー パワー", "パワー オフ"},
                                     "仮想スクリーン(&S)", "Quill &Desktop"};

// The 25 items are listed in creation and tab order, and the array size must change with the list.
// The picture items name their own window classes, which must exist when the dialog is created.
// Each read-only edit has its up-down control flush at its right edge (126 + 60 = 186). The combo
// box height of 80 includes its dropped list.
constexpr std::array<DialogItem, 25> PageItems(const PageTexts& t)
{
    return {{
        {IDC_MON_POSITION_GROUP, "BUTTON", t.position, 7, 4, 104, 86, BS_GROUPBOX},
        {IDC_MON_UP, "BUTTON", "&8", 45, 16, 28, 22, kArrow},
        {IDC_MON_LEFT, "BUTTON", "&4", 15, 40, 28, 22, kArrow},
        {IDC_MON_CENTRE, "BUTTON", "&5", 45, 40, 28, 22, kArrow},
        {IDC_MON_RIGHT, "BUTTON", "&6", 75, 40, 28, 22, kArrow},
        {IDC_MON_DOWN, "BUTTON", "&2", 45, 64, 28, 22, kArrow},
        {IDC_MON_REFRESH_GROUP, "BUTTON", t.refreshGroup, 116, 4, 104, 86, BS_GROUPBOX},
        {IDC_MON_REFRESH_PICTURE, "RefreshRate", "", 124, 16, 32, 22, 0},
        {IDC_MON_REFRESH_LABEL, "STATIC", t.refreshLabel, 124, 44, 90, 10, 0},
        {IDC_MON_REFRESH, "COMBOBOX", "", 124, 56, 88, 80, CBS_DROPDOWNLIST | WS_TABSTOP},
        {IDC_MON_POWER_GROUP, "BUTTON", t.powerGroup, 7, 94, 213, 96, BS_GROUPBOX},
        {IDC_MON_SCREEN_OFF_PICTURE, "ScreenOff", "", 15, 106, 22, 22, 0},
        {IDC_MON_SCREEN_OFF_LABEL, "STATIC", t.timers[0], 42, 110, 80, 10, 0},
        {IDC_MON_SCREEN_OFF, "EDIT", "", 126, 108, 60, 12, ES_READONLY},
        {IDC_MON_SCREEN_OFF_SPIN, UPDOWN_CLASS, "", 186, 108, 10, 12, 0},
        {IDC_MON_LOW_POWER_PICTURE, "LowPower", "", 15, 128, 22, 22, 0},
        {IDC_MON_LOW_POWER_LABEL, "STATIC", t.timers[1], 42, 132, 80, 10, 0},
        {IDC_MON_LOW_POWER, "EDIT", "", 126, 130, 60, 12, ES_READONLY},
        {IDC_MON_LOW_POWER_SPIN, UPDOWN_CLASS, "", 186, 130, 10, 12, 0},
        {IDC_MON_POWER_OFF_PICTURE, "PowerOff", "", 15, kTimerTop, 22, 22, 0},
        {IDC_MON_POWER_OFF_LABEL, "STATIC", t.timers[2], 42, kTimerTop + 4, 80, 10, 0},
        {IDC_MON_POWER_OFF, "EDIT", "", 126, kTimerTop + 2, 60, 12, ES_READONLY},
        {IDC_MON_POWER_OFF_SPIN, UPDOWN_CLASS, "", 186, kTimerTop + 2, 10, 12, 0},
        {IDC_MON_VIRTUAL_SCREEN, "BUTTON", t.virtualScreen, 7, kTimerTop + kTimerStep * 2, 80, 14, WS_TABSTOP},
        {IDC_MON_DESKTOP_TOOL, "BUTTON", t.desktopTool, 140, kTimerTop + kTimerStep * 2, 80, 14, WS_TABSTOP},
    }};
}
// The item arrays have static storage, so the templates that refer to them stay valid for the
// whole run.
constexpr auto kEnglishPageItems = PageItems(kEnglishPage);
constexpr auto kJapanesePageItems = PageItems(kJapanesePage);
// Both page templates measure 227 by 215 dialog units and keep the same caption in each language.
constexpr DialogTemplate kEnglishMonitor = {kPageStyle, "Quill Monitor", kEnglishPage.font, kEnglishPage.points,
                                            227, 215, kEnglishPageItems};
constexpr DialogTemplate kJapaneseMonitor = {kPageStyle, "Quill Monitor", kJapanesePage.font, kJapanesePage.points,
                                             227, 215, kJapanesePageItems};

struct BoxTexts {
    const char* font;
    WORD points;
    const char* text;
    const char* ok;
    const char* cancel;
};
constexpr BoxTexts kEnglishBox = {"MS Sans Serif", 8, "You resized your refresh rate.\nDo you want to keep this setting ?",
                                  "&OK", "Cansel"};
constexpr BoxTexts kJapaneseBox = {"ＭＳ Ｐゴシック", 9,
                                   "リフレッシュﾚｰﾄを変更しました。\nこの設定でよろしいですか。", "&OK",
                                   "ｷｬﾝｾﾙ(&C)"};
// The text has id -1 because nothing addresses it. OK is the default push button, so Enter picks
// it, and Cancel carries IDCANCEL, so Escape picks it.
constexpr std::array<DialogItem, 3> BoxItems(const BoxTexts& t)
{
    return {{
        {-1, "STATIC", t.text, 10, 8, 170, 20, 0},
        {IDOK, "BUTTON", t.ok, 40, 34, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
        {IDCANCEL, "BUTTON", t.cancel, 100, 34, 50, 14, WS_TABSTOP},
    }};
}
constexpr auto kEnglishBoxItems = BoxItems(kEnglishBox);
constexpr auto kJapaneseBoxItems = BoxItems(kJapaneseBox);
constexpr const char* kBoxCaption = "Quill Monitor Refresh Rate";
// Both confirmation templates are 190 by 56 dialog units.
constexpr DialogTemplate kEnglishConfirm = {kBoxStyle, kBoxCaption, kEnglishBox.font, kEnglishBox.points, 190, 56,
                                            kEnglishBoxItems};
constexpr DialogTemplate kJapaneseConfirm = {kBoxStyle, kBoxCaption, kJapaneseBox.font, kJapaneseBox.points, 190, 56,
                                             kJapaneseBoxItems};

} // namespace

// The id of each template is a base plus the language constant. The page's base comes from the
// page table entry and the confirmation's base is QL_CONFIRM_TEMPLATE, so both languages of each
// dialog are registered.
void QlRegisterMonitorTemplates(HINSTANCE instance)
{
    const WORD page = QlPageTable[QLPG_MONITOR].templateBase;
    RegisterDialogTemplate(instance, WORD(page + QL_LANG_JAPANESE), kJapaneseMonitor);
    RegisterDialogTemplate(instance, WORD(page + QL_LANG_ENGLISH), kEnglishMonitor);
    RegisterDialogTemplate(instance, WORD(QL_CONFIRM_TEMPLATE + QL_LANG_JAPANESE), kJapaneseConfirm);
    RegisterDialogTemplate(instance, WORD(QL_CONFIRM_TEMPLATE + QL_LANG_ENGLISH), kEnglishConfirm);
}
