/*
 * Tests popup menus, the tray icon, the common file dialogs and help calls. Small programs run in
 * the simulated system while the test plays the user's part. The owner program creates a window,
 * runs the test's body, posts itself WM_USER, and pumps messages until that leads to the window's
 * destruction and the loop ends. WM_COMMAND messages are recorded as "command N". The test acts
 * through UserMenuChoice, UserTrayClick, UserFileDialog and the help calls, then compares what was
 * shown with what the program recorded. Table-driven suites cover menus and file dialogs, and each
 * case's name becomes its test name.
 */
#include "platform/win32/menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/desktop.h"
#include "platform/win32/dialog.h"
#include "platform/win32/filedlg.h"
#include "platform/win32/files.h"
#include "platform/win32/gdi.h"
#include "platform/win32/image.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/tests/program_fixture.h"
#include "platform/win32/tray.h"
#include "platform/win32/tray_program.h"
#include "platform/win32/winhelp.h"

namespace win32 {
namespace {

// What the program under test does, set by each test before it starts.
std::function<void(HWND owner)> programBody;

LRESULT OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Records every command, so Events("command") lists exactly the WM_COMMAND messages the window
    // received.
    case WM_COMMAND: RecordProcessEvent("command " + std::to_string(LOWORD(wParam))); return 0;
    // WM_USER destroys the window, and WM_DESTROY then ends the message loop in OwnerMain.
    case WM_USER: DestroyWindow(window); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
    }
}

constexpr const char kTemplate[] = "POPUP Main\n"
                                   "  MENUITEM 40002 &Properties for Display\n"
                                   "  MENUITEM 40008 Setup &Option\n"
                                   "  SEPARATOR\n"
                                   "  MENUITEM 40006 &Exit\n"
                                   "END\n"
                                   "POPUP Second\n"
                                   "  POPUP Inner\n"
                                   "    MENUITEM 7 Seven\n"
                                   "  END\n"
                                   "END\n";
// Menu 107 is the good template. Menu 108 is the broken one that ABrokenTemplateLoadsNothing
// expects LoadMenu to reject. No menu 109 exists.
constexpr ModuleResource kResources[] = {{RT_MENU, 107, kTemplate, true}, {RT_MENU, 108, "POPUP A\nMENUITEM x Y\nEND\n", true}};

// A window, the test's body, then the messages that follow until the body's WM_USER.
int OwnerMain(HINSTANCE instance, HINSTANCE, char*, int)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = &OwnerProc;
    wc.hInstance = instance;
    wc.lpszClassName = "MenuOwner";
    RegisterClass(&wc);
    const HWND window = CreateWindow("MenuOwner", "Owner", WS_VISIBLE, 10, 10, 100, 80, 0, 0, instance, nullptr);
    // WM_USER is posted only after the body returns, so messages the body already caused are
    // queued ahead of it and are handled while the window still exists.
    programBody(window);
    PostMessage(window, WM_USER, 0, 0);
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return 0;
}
// The program image carries the menu templates, so LoadMenu with kProgramModuleHandle finds them.
const ModuleImage kOwnerProgram = {"OWNER.EXE", nullptr, nullptr, {}, {}, &OwnerMain, {}, {}, nullptr, kResources};

class MenuTest : public testing::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Menus, tray, dialogs, help calls and message boxes are global, so they are cleared
        // before each test.
        ResetMenus();
        ResetTray();
        ResetFileDialogs();
        ResetHelpCalls();
        ResetMessageBoxes();
    }
    void TearDown() override
    {
        ProgramTest::TearDown();
        ResetMenus();
        ResetTray();
        ResetFileDialogs();
        // Cleared because a body may capture the finished test's case by reference.
        programBody = nullptr;
    }
    // Starts the owner program with the body; true when it started.
    bool StartOwner(std::function<void(HWND)> body)
    {
        programBody = std::move(body);
        RegisterModuleImage(kOwnerProgram, ImageReach::FromFile);
        // Registered and installed at each start. The result is false if the install fails or
        // Start returns nonzero.
        return InstallImageFile(kOwnerProgram, "C:\\WINDOWS\\OWNER.EXE") && Start("C:\\WINDOWS\\OWNER.EXE") == 0;
    }
    // The record's texts after the process number, of lines holding text.
    static std::vector<std::string> Events(const std::string& text)
    {
        // For "#1 tracked 2", the text after the first space following '#' is "tracked 2". A line
        // with no '#' is kept whole, since npos + 1 wraps to 0.
        std::vector<std::string> out;
        for (const std::string& line : RecordWith(text)) {
            const size_t at = line.find('#');
            out.push_back(line.substr(line.find(' ', at) + 1));
        }
        return out;
    }
};

// ---- Menus ----

struct MenuCase {
    const char* name;
    // Runs inside the owner program's body and gives the menu to track.
    std::function<HMENU()> build;
    UINT flags;
    const char* described;
    // Given to UserMenuChoice as an item id, an item's text, or "dismiss".
    const char* choice;
    int command; // the WM_COMMAND expected; 0: none
    int tracked; // TrackPopupMenu's answer
};

HMENU ChecksAndDefault()
{
    const HMENU m = CreatePopupMenu();
    AppendMenu(m, MF_STRING | MF_CHECKED, 1, "&Alpha");
    AppendMenu(m, MF_STRING, 2, "Beta");
    AppendMenu(m, MF_SEPARATOR, 0, nullptr);
    AppendMenu(m, MF_STRING | MF_GRAYED, 3, "Gamma");
    // Beta is made the default by command, which DescribeMenu shows as "Beta*".
    SetMenuDefaultItem(m, 2, 0);
    return m;
}

HMENU WithPopup()
{
    const HMENU inner = CreatePopupMenu();
    AppendMenu(inner, MF_STRING, 1225, "60 Hz");
    AppendMenu(inner, MF_STRING, 1226, "75 Hz");
    const HMENU m = CreatePopupMenu();
    AppendMenu(m, MF_STRING, 1324, "640x480");
    AppendMenu(m, MF_SEPARATOR, 0, nullptr);
    AppendMenu(m, MF_POPUP, inner, "Refresh rate");
    // By command, through the submenu; the check moves from one to the other.
    CheckMenuItem(m, 1225, MF_BYCOMMAND | MF_CHECKED);
    CheckMenuItem(m, 1225, MF_BYCOMMAND | MF_UNCHECKED);
    CheckMenuItem(m, 1226, MF_BYCOMMAND | MF_CHECKED);
    // By position, item 0 (640x480) is checked.
    CheckMenuItem(m, 0, MF_BYPOSITION | MF_CHECKED);
    return m;
}

HMENU FromTemplate()
{
    const HMENU bar = LoadMenu(kProgramModuleHandle, MAKEINTRESOURCE(107));
    // Submenu 0 is Main. Making its position 0 the default gives "&Properties for Display*".
    const HMENU m = GetSubMenu(bar, 0);
    SetMenuDefaultItem(m, 0, 1);
    return m;
}

// Submenu 1 is Second, whose only item is the popup Inner.
HMENU NestedTemplate() { return GetSubMenu(LoadMenu(kProgramModuleHandle, MAKEINTRESOURCE(107)), 1); }

// Without TPM_RETURNCMD, TrackPopupMenu answers 1 even when dismissed and sends the pick as
// WM_COMMAND. With it, the answer is the id, or 0 when dismissed, and no WM_COMMAND follows.
// "alpha" matches "&Alpha" once the prefix is ignored, regardless of letter case.
const MenuCase kMenuCases[] = {
    {"pick by id", &ChecksAndDefault, 0, "[x] &Alpha 1\nBeta* 2\n---\nGamma (grayed) 3\n", "2", 2, 1},
    {"pick by text without the prefix", &ChecksAndDefault, 0, "[x] &Alpha 1\nBeta* 2\n---\nGamma (grayed) 3\n", "alpha",
     1, 1},
    {"dismiss sends nothing", &ChecksAndDefault, 0, "[x] &Alpha 1\nBeta* 2\n---\nGamma (grayed) 3\n", "dismiss", 0, 1},
    {"pick inside the popup", &WithPopup, TPM_RIGHTALIGN | TPM_RIGHTBUTTON,
     "[x] 640x480 1324\n---\n> Refresh rate\n  60 Hz 1225\n  [x] 75 Hz 1226\n", "60 Hz", 1225, 1},
    {"return the command instead", &WithPopup, TPM_RETURNCMD, "[x] 640x480 1324\n---\n> Refresh rate\n  60 Hz 1225\n  [x] 75 Hz 1226\n",
     "1226", 0, 1226},
    {"return nothing when dismissed", &WithPopup, TPM_RETURNCMD,
     "[x] 640x480 1324\n---\n> Refresh rate\n  60 Hz 1225\n  [x] 75 Hz 1226\n", "dismiss", 0, 0},
    {"loaded from the template", &FromTemplate, 0,
     "&Properties for Display* 40002\nSetup &Option 40008\n---\n&Exit 40006\n", "Setup Option", 40008, 1},
    {"nested popups of a template", &NestedTemplate, 0, "> Inner\n  Seven 7\n", "7", 7, 1},
};

class MenuCases : public MenuTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuCases, ShownRecordedAndAnswered)
{
    const MenuCase& c = GetParam();
    ASSERT_TRUE(StartOwner([&c](HWND owner) {
        // Records the answer so the test can read it after the program ends.
        RecordProcessEvent("tracked " + std::to_string(TrackPopupMenu(c.build(), c.flags, 200, 150, 0, owner, nullptr)));
    }));
    // An empty answer means the choice was accepted.
    ASSERT_EQ(UserMenuChoice(c.choice), "");
    ASSERT_EQ(MenusShown().size(), 1u);
    const ShownMenu& shown = MenusShown()[0];
    EXPECT_EQ(DescribeMenu(shown.items), c.described);
    EXPECT_FALSE(shown.open);
    EXPECT_EQ(shown.flags, c.flags);
    EXPECT_EQ(shown.at, (POINT{200, 150}));
    // With TPM_RIGHTALIGN the menu's right edge sits at x = 200. Otherwise its left edge does.
    EXPECT_EQ(c.flags & TPM_RIGHTALIGN ? shown.rect.right : shown.rect.left, 200) << "the menu sits at the pointer";
    EXPECT_EQ(shown.rect.top, 150);
    RunUntilAllEnded(1000);
    EXPECT_EQ(Events("tracked"), std::vector<std::string>{"tracked " + std::to_string(c.tracked)});
    const std::vector<std::string> commands =
        c.command ? std::vector<std::string>{"command " + std::to_string(c.command)} : std::vector<std::string>{};
    EXPECT_EQ(Events("command"), commands);
}

// Cases print as their names.
void PrintTo(const MenuCase& c, std::ostream* out) { *out << c.name; }

// A case's name as a test name.
template <typename Info> std::string CaseName(const Info& info)
{
    std::string name;
    // Anything that is not a letter or digit becomes '_', so "pick by id" is named pick_by_id.
    for (const char ch : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Menus, MenuCases, ::testing::ValuesIn(kMenuCases), CaseName<::testing::TestParamInfo<MenuCase>>);

TEST_F(MenuTest, AChoiceTheMenuDoesNotHoldFailsAndLeavesItOpen)
{
    ASSERT_TRUE(StartOwner([](HWND owner) { TrackPopupMenu(ChecksAndDefault(), 0, 10, 10, 0, owner, nullptr); }));
    EXPECT_EQ(UserMenuChoice("Delta"), "the menu shown has no item \"Delta\"");
    // Gamma is grayed and separators are not items, so neither can be chosen, and the menu stays
    // open.
    EXPECT_EQ(UserMenuChoice("3"), "the menu shown has no item \"3\"") << "a grayed item cannot be picked";
    EXPECT_EQ(UserMenuChoice("---"), "the menu shown has no item \"---\"");
    ASSERT_FALSE(MenusShown().empty());
    EXPECT_TRUE(MenusShown()[0].open);
    EXPECT_EQ(UserMenuChoice("dismiss"), "");
    // The first dismiss closed the menu, so the second one finds none.
    EXPECT_EQ(UserMenuChoice("dismiss"), "no menu shows");
}

TEST_F(MenuTest, MenuCallsAnswerAsWindowsDoes)
{
    const HMENU m = CreatePopupMenu();
    EXPECT_TRUE(AppendMenu(m, MF_STRING, 5, "Five"));
    // 0x7777 is not a menu handle, so it cannot serve as a submenu.
    EXPECT_FALSE(AppendMenu(m, MF_POPUP, 0x7777, "no such submenu"));
    // CheckMenuItem answers the item's previous state, and -1 for an item that does not exist.
    EXPECT_EQ(CheckMenuItem(m, 5, MF_CHECKED), DWORD(MF_UNCHECKED));
    EXPECT_EQ(CheckMenuItem(m, 5, MF_UNCHECKED), DWORD(MF_CHECKED));
    EXPECT_EQ(CheckMenuItem(m, 6, MF_CHECKED), DWORD(-1));
    EXPECT_FALSE(SetMenuDefaultItem(m, 6, 0));
    EXPECT_EQ(GetMenuItemCount(m), 1);
    EXPECT_EQ(GetMenuItemID(m, 0), 5u);
    EXPECT_EQ(GetSubMenu(m, 0), 0u);
    EXPECT_TRUE(DeleteMenu(m, 5, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuItemCount(m), 0);
    EXPECT_TRUE(DestroyMenu(m));
    EXPECT_FALSE(IsMenu(m));
    // A destroyed menu cannot be destroyed again, and the error is ERROR_INVALID_MENU_HANDLE.
    EXPECT_FALSE(DestroyMenu(m));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_MENU_HANDLE));
}

TEST_F(MenuTest, ABrokenTemplateLoadsNothing)
{
    ASSERT_TRUE(StartOwner([](HWND) {
        RecordProcessEvent("bad " + std::to_string(LoadMenu(kProgramModuleHandle, MAKEINTRESOURCE(108))));
        RecordProcessEvent("missing " + std::to_string(LoadMenu(kProgramModuleHandle, MAKEINTRESOURCE(109))));
    }));
    RunUntilAllEnded(1000);
    EXPECT_EQ(Events("bad"), std::vector<std::string>{"bad 0"});
    EXPECT_EQ(Events("missing"), std::vector<std::string>{"missing 0"});
}

// The picture: frame 3, items 18 high, separator 9 high with its grey line on row 4 and its
// white line on row 5, the tick in the 16-pixel column on the left.
TEST_F(MenuTest, ThePictureShowsTheCheckAndTheSeparator)
{
    ASSERT_TRUE(StartOwner([](HWND owner) {
        const HMENU m = CreatePopupMenu();
        AppendMenu(m, MF_STRING | MF_CHECKED, 1, "Checked");
        AppendMenu(m, MF_SEPARATOR, 0, nullptr);
        AppendMenu(m, MF_STRING, 2, "Plain");
        TrackPopupMenu(m, 0, 40, 40, 0, owner, nullptr);
    }));
    RunUntil([] { return !MenusShown().empty(); }, 1000);
    Settle();
    const picture::RgbImage image = MenuPicture();
    ASSERT_GT(image.width, 40u);
    // 3 + 18 + 9 + 18 + 3 = 51 rows: the frame, Checked, the separator, Plain, and the frame
    // again.
    ASSERT_EQ(image.height, 3u + 18u + 9u + 18u + 3u);
    const auto rgb = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = image.At(x, y);
        // Packs the pixel's three bytes into 0xRRGGBB.
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    };
    // The tick's lower corner, for the checked item and the plain one.
    EXPECT_EQ(rgb(3 + 6, 3 + 10), 0x000000u);
    // Plain's row starts at 3 + 18 + 9 = 30, so the matching point is row 40.
    EXPECT_EQ(rgb(3 + 6, 3 + 18 + 9 + 10), 0xC0C0C0u) << "no check on the plain item";
    // The separator starts at row 21, so its grey line is row 25, its white line row 26, and row
    // 24 is background.
    EXPECT_EQ(rgb(20, 3 + 18 + 4), 0x808080u) << "the separator's grey line";
    EXPECT_EQ(rgb(20, 3 + 18 + 5), 0xFFFFFFu) << "the separator's white line";
    EXPECT_EQ(rgb(20, 3 + 18 + 3), 0xC0C0C0u);
    EXPECT_EQ(UserMenuChoice("dismiss"), "");
    // Once the menu is dismissed, there is no picture.
    EXPECT_TRUE(MenuPicture().rgb.empty());
}

// ---- The tray ----

class TrayTest : public MenuTest {
protected:
    void StartTrayProgram()
    {
        RegisterModuleImage(TrayProgramImage(), ImageReach::FromFile);
        ASSERT_TRUE(InstallImageFile(TrayProgramImage(), "C:\\WINDOWS\\TRAYPROG.EXE"));
        ASSERT_EQ(Start("C:\\WINDOWS\\TRAYPROG.EXE"), 0u);
        // Accepts either that the wait reached an icon or that one was already there.
        ASSERT_TRUE(RunUntil([] { return !TrayIcons().empty(); }, 1000) == RunEnd::Reached || !TrayIcons().empty());
    }
};

TEST_F(TrayTest, TheIconIsAddedWithItsTip)
{
    StartTrayProgram();
    const std::vector<TrayIcon> icons = TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].id, 103u);
    EXPECT_EQ(icons[0].callback, WM_USER + 100);
    EXPECT_EQ(icons[0].tip, "640x480 256 Color");
    EXPECT_NE(icons[0].icon, 0u);
    // Offsets (4, 6) to (20, 22) from the point (640 - 28, 480 - 28), so left = 616 and top = 458.
    EXPECT_EQ(TrayIconRect(icons[0].window, 103), (RECT{640 - 28 + 4, 480 - 28 + 6, 640 - 28 + 20, 480 - 28 + 22}));
}

TEST_F(TrayTest, NotifyIconCallsAnswerAsWindowsDoes)
{
    RegisterDialogClasses();
    const HWND host = CreateWindow("STATIC", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_NE(host, 0u);
    // Id 7, only the tip flag, no icon and no callback message.
    NOTIFYICONDATA data{sizeof data, host, 7, NIF_TIP, 0, 0, ""};
    std::string longTip(70, 'x');
    // Fills the whole tip field with 'x' and leaves no terminator.
    std::memcpy(data.szTip, longTip.data(), sizeof data.szTip);
    EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, &data)) << "not there yet";
    EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &data));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &data)) << "already there";
    ASSERT_EQ(TrayIcons().size(), 1u);
    EXPECT_EQ(TrayIcons()[0].tip, std::string(63, 'x')) << "63 characters at most, even unterminated";
    std::strcpy(data.szTip, "new tip");
    EXPECT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &data));
    EXPECT_EQ(TrayIcons()[0].tip, "new tip");
    EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &data));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &data));
    EXPECT_TRUE(TrayIcons().empty());
    EXPECT_EQ(UserTrayClick(TrayClick::Left, std::nullopt), "no tray icon");
    DestroyWindow(host);
}

// A double click must stop the single-click timer. RunFor(2000) runs well past that timer, and
// still no menu shows.
TEST_F(TrayTest, ADoubleClickGoesDownUpDoubleUpAndNoMenuFollows)
{
    StartTrayProgram();
    ASSERT_EQ(UserTrayClick(TrayClick::Double, 103), "");
    RunFor(2000);
    EXPECT_EQ(Events("callback"),
              (std::vector<std::string>{"callback WM_LBUTTONDOWN", "callback WM_LBUTTONUP", "callback WM_LBUTTONDBLCLK",
                                        "callback WM_LBUTTONUP"}));
    EXPECT_EQ(Events("command"), std::vector<std::string>{"command 40002"});
    EXPECT_TRUE(MenusShown().empty()) << "the double click stopped the single click's timer";
}

TEST_F(TrayTest, ASingleClickShowsTheModeMenuWhenItsTimerEnds)
{
    StartTrayProgram();
    ASSERT_EQ(UserTrayClick(TrayClick::Left, std::nullopt), "");
    EXPECT_EQ(Events("callback"), (std::vector<std::string>{"callback WM_LBUTTONDOWN", "callback WM_LBUTTONUP"}));
    // No menu after 450 ms, one after 550 ms, so the single-click timer ends between the two.
    RunFor(450);
    EXPECT_TRUE(MenusShown().empty()) << "not before the double-click time is over";
    RunFor(100);
    ASSERT_EQ(MenusShown().size(), 1u);
    const ShownMenu& shown = MenusShown()[0];
    EXPECT_EQ(DescribeMenu(shown.items), "[x] 640x480 256 Color 1324\n800x600 256 Color 1325\n---\n"
                                         "640x480 High Color 1326\n---\n> Refresh rate\n  [x] 60 Hz 1225\n  75 Hz 1226\n");
    const RECT icon = *TrayIconRect(TrayIcons()[0].window, 103);
    // The click lands at the icon's middle, and the menu is placed at that point.
    EXPECT_EQ(shown.at, (POINT{(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2})) << "at the pointer";
    EXPECT_EQ(shown.flags, TPM_RIGHTALIGN | TPM_RIGHTBUTTON);
    EXPECT_EQ(shown.rect.right, shown.at.x) << "right-aligned";
    EXPECT_EQ(shown.rect.bottom, shown.at.y) << "above the pointer, as it does not fit below";
    ASSERT_EQ(UserMenuChoice("800x600 256 Color"), "");
    EXPECT_EQ(Events("command"), std::vector<std::string>{"command 1325"});
}

TEST_F(TrayTest, ARightClickShowsTheContextMenuWithItsDefault)
{
    StartTrayProgram();
    ASSERT_EQ(UserTrayClick(TrayClick::Right, 103), "");
    EXPECT_EQ(Events("callback"), (std::vector<std::string>{"callback WM_RBUTTONDOWN", "callback WM_RBUTTONUP"}));
    // Picking Exit ends the program, which takes its icon with it.
    ASSERT_EQ(UserMenuChoice("Exit"), "");
    ASSERT_EQ(MenusShown().size(), 1u);
    EXPECT_EQ(DescribeMenu(MenusShown()[0].items),
              "&Properties* 40002\n&Save... 40010\n&Load... 40011\n---\nE&xit 40006\n");
    EXPECT_EQ(RunUntilAllEnded(1000), RunEnd::AllEnded);
    EXPECT_TRUE(TrayIcons().empty()) << "the icon goes with the program";
}

TEST_F(TrayTest, ThePictureShowsTheIconAndTheTipUnderThePointer)
{
    StartTrayProgram();
    MovePointer(10, 10);
    const picture::RgbImage plain = TrayPicture();
    // With the pointer away from the icon there is no tip, and the picture is 28 by 48.
    ASSERT_EQ(plain.height, 48u);
    ASSERT_EQ(plain.width, 28u);
    const RECT icon = *TrayIconRect(TrayIcons()[0].window, 103);
    MovePointer(icon.left + 8, icon.top + 8);
    const picture::RgbImage tipped = TrayPicture();
    EXPECT_GT(tipped.width, 28u) << "as wide as the tip";
    // Taken at the column 4 pixels into the 28-pixel area on the right, on row 1.
    const uint8_t* frame = tipped.At(tipped.width - 28 + 4 - 0, 1);
    EXPECT_EQ(frame[0] + frame[1] + frame[2], 0) << "the tip's black frame";
    // The application icon's white middle, at half size.
    const uint8_t* middle = tipped.At(tipped.width - 28 + 4 + 8, 20 + 6 + 8);
    EXPECT_EQ(middle[0] & middle[1] & middle[2], 0xFF);
}

// ---- File dialogs ----

struct FileCase {
    const char* name;
    bool save;
    DWORD flags;
    // Written before the program starts, so the dialog sees the file as existing.
    const char* existing;           // a file there before, or null
    std::vector<std::string> steps; // typed paths, or "cancel"
    // The boxes expected, in order, each with the user's answer.
    std::vector<std::pair<std::string, std::string>> boxes;
    const char* result; // "C:\..." taken, or "no file (N)"
};

// Box texts follow the full path. Box() joins the two.
constexpr const char* kReplace = "\nThis file already exists.\nReplace existing file?";
constexpr const char* kCreate = "\nThis file does not exist.\nCreate the file?";
constexpr const char* kNotFound = "\nFile not found.\nPlease verify the correct file name was given.";
constexpr const char* kNoPath = "\nPath does not exist.\nPlease verify the correct path was given.";
constexpr const char* kInvalid = "\nThis filename is not valid.";
std::string Box(const char* path, const char* question) { return std::string(path) + question; }

// "no file (0)" means cancelled, since CommDlgExtendedError gives 0. "PAL" gains the default
// extension INI. An existing file opened as "pal.ini" keeps the typed letter case. A typed ".."
// that climbs above C:\, another drive, or '|' makes the name invalid.
const FileCase kFileCases[] = {
    {"overwrite answered yes", true, OFN_OVERWRITEPROMPT, "C:\\WINDOWS\\PAL.INI", {"PAL.INI"},
     {{Box("C:\\WINDOWS\\PAL.INI", kReplace), "Yes"}}, "C:\\WINDOWS\\PAL.INI"},
    {"overwrite answered no then cancel", true, OFN_OVERWRITEPROMPT, "C:\\WINDOWS\\PAL.INI", {"PAL.INI", "cancel"},
     {{Box("C:\\WINDOWS\\PAL.INI", kReplace), "No"}}, "no file (0)"},
    {"overwrite answered no then another name", true, OFN_OVERWRITEPROMPT, "C:\\WINDOWS\\PAL.INI",
     {"PAL.INI", "OTHER.INI"}, {{Box("C:\\WINDOWS\\PAL.INI", kReplace), "No"}}, "C:\\WINDOWS\\OTHER.INI"},
    {"no overwrite prompt asks nothing", true, 0, "C:\\WINDOWS\\PAL.INI", {"PAL.INI"}, {}, "C:\\WINDOWS\\PAL.INI"},
    {"both prompts on an existing file", true, OFN_OVERWRITEPROMPT | OFN_CREATEPROMPT, "C:\\WINDOWS\\PAL.INI",
     {"PAL.INI"}, {{Box("C:\\WINDOWS\\PAL.INI", kReplace), "Yes"}}, "C:\\WINDOWS\\PAL.INI"},
    {"create prompt answered yes", true, OFN_CREATEPROMPT | OFN_OVERWRITEPROMPT, nullptr, {"NEW.INI"},
     {{Box("C:\\WINDOWS\\NEW.INI", kCreate), "Yes"}}, "C:\\WINDOWS\\NEW.INI"},
    {"create prompt answered no", true, OFN_CREATEPROMPT, nullptr, {"NEW.INI", "cancel"},
     {{Box("C:\\WINDOWS\\NEW.INI", kCreate), "No"}}, "no file (0)"},
    {"default extension added", true, 0, nullptr, {"PAL"}, {}, "C:\\WINDOWS\\PAL.INI"},
    {"absolute path", true, 0, nullptr, {"C:\\PAL.INI"}, {}, "C:\\PAL.INI"},
    {"open of a missing file refused", false, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, nullptr, {"PAL.INI", "cancel"},
     {{Box("C:\\WINDOWS\\PAL.INI", kNotFound), "OK"}}, "no file (0)"},
    {"open of a missing folder refused", false, OFN_PATHMUSTEXIST, nullptr, {"C:\\NOWHERE\\PAL.INI", "cancel"},
     {{Box("C:\\NOWHERE\\PAL.INI", kNoPath), "OK"}}, "no file (0)"},
    {"open of a missing file with the create prompt", false, OFN_CREATEPROMPT, nullptr, {"NEW.INI"},
     {{Box("C:\\WINDOWS\\NEW.INI", kCreate), "Yes"}}, "C:\\WINDOWS\\NEW.INI"},
    {"open of an existing file", false, OFN_FILEMUSTEXIST, "C:\\WINDOWS\\PAL.INI", {"pal.ini"}, {},
     "C:\\WINDOWS\\pal.ini"},
    {"open of a missing file without flags", false, 0, nullptr, {"PAL.INI"}, {}, "C:\\WINDOWS\\PAL.INI"},
    {"another drive is not valid", true, 0, nullptr, {"D:\\PAL.INI", "cancel"}, {{Box("D:\\PAL.INI", kInvalid), "OK"}},
     "no file (0)"},
    {"forbidden characters are not valid", false, 0, nullptr, {"A|B.INI", "cancel"},
     {{Box("C:\\WINDOWS\\A|B.INI", kInvalid), "OK"}}, "no file (0)"},
    {"leaving the root is not valid", true, 0, nullptr, {"..\\..\\PAL.INI", "cancel"},
     {{Box("C:\\WINDOWS\\..\\..\\PAL.INI", kInvalid), "OK"}}, "no file (0)"},
    {"cancel", false, 0, nullptr, {"cancel"}, {}, "no file (0)"},
};

// AskForFile reads these. Each test sets all three before starting the owner, so values never
// carry over.
DWORD fileFlags = 0;
bool fileSave = false;
DWORD fileBuffer = MAX_PATH;

class FileCases : public MenuTest, public ::testing::WithParamInterface<FileCase> {};

void AskForFile(HWND owner)
{
    char path[MAX_PATH] = "";
    char title[32] = "";
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    // The literal's closing "\0" plus its implicit terminator end the list of pairs, which the
    // dialog shows as {INI, *.INI} and {ALL, *.*}.
    ofn.lpstrFilter = "INI\0*.INI\0ALL\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    // 8 is too short for "C:\WINDOWS\GAMMA.INI", which gives FNERR_BUFFERTOOSMALL.
    ofn.nMaxFile = fileBuffer;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.lpstrInitialDir = "C:\\WINDOWS";
    ofn.lpstrDefExt = "INI";
    // OFN_HIDEREADONLY is always added, so no read-only box shows.
    ofn.Flags = fileFlags | OFN_HIDEREADONLY;
    const BOOL got = fileSave ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn);
    // nFileOffset is where the file name starts. For "C:\WINDOWS\GAMMA.INI" that is 11.
    RecordProcessEvent(got ? std::string(path) + " title " + title + " offset " + std::to_string(ofn.nFileOffset)
                           : "no file (" + std::to_string(CommDlgExtendedError()) + ")");
}

TEST_P(FileCases, GiveWindowsResult)
{
    const FileCase& c = GetParam();
    if (c.existing)
        WriteWindowsFile(c.existing, "[QuillPalette]\r\n");
    fileFlags = c.flags;
    fileSave = c.save;
    fileBuffer = MAX_PATH;
    // Answers are queued by box text before the program starts. Each box shown must have been
    // expected, and every answer must be used up.
    for (const auto& [text, answer] : c.boxes)
        AnswerMessageBox(text, MessageBoxButtonByName(answer));
    ASSERT_TRUE(StartOwner(&AskForFile));
    // Each typed path or "cancel" must be accepted by the dialog that is showing.
    for (const std::string& step : c.steps)
        ASSERT_EQ(UserFileDialog(c.save, step), "") << step;
    RunUntilAllEnded(1000);
    ASSERT_EQ(FileDialogsShown().size(), 1u);
    const FileDialogShown& shown = FileDialogsShown()[0];
    EXPECT_EQ(shown.title, c.save ? "Save As" : "Open");
    EXPECT_EQ(shown.folder, "C:\\WINDOWS");
    EXPECT_FALSE(shown.readOnlyBox);
    EXPECT_EQ(shown.filter, (std::vector<std::pair<std::string, std::string>>{{"INI", "*.INI"}, {"ALL", "*.*"}}));
    EXPECT_EQ(shown.defaultExtension, "INI");
    std::vector<std::string> boxes, expected;
    for (const MessageBoxShown& box : MessageBoxesShown()) {
        boxes.push_back(box.text);
        EXPECT_EQ(box.caption, shown.title);
        EXPECT_TRUE(box.expected) << box.text;
    }
    for (const auto& [text, answer] : c.boxes)
        expected.push_back(text);
    EXPECT_EQ(boxes, expected);
    // Cancelled cases record "no file", and taken files record " title ".
    const std::vector<std::string> got = Events(std::string(c.result).starts_with("no file") ? "no file" : "title");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].starts_with(c.result)) << got[0];
    EXPECT_TRUE(PendingMessageBoxAnswers().empty());
}

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(FileDialogs, FileCases, ::testing::ValuesIn(kFileCases),
                         CaseName<::testing::TestParamInfo<FileCase>>);

TEST_F(MenuTest, AFileDialogGivesTheNameAndItsPlaces)
{
    fileFlags = 0;
    fileSave = true;
    fileBuffer = MAX_PATH;
    ASSERT_TRUE(StartOwner(&AskForFile));
    // A Save dialog is showing, so a step aimed at an Open dialog is refused.
    ASSERT_EQ(UserFileDialog(false, "X.INI"), "no Open file dialog shows");
    ASSERT_EQ(UserFileDialog(true, "GAMMA"), "");
    RunUntilAllEnded(1000);
    EXPECT_EQ(Events("title"), std::vector<std::string>{"C:\\WINDOWS\\GAMMA.INI title GAMMA.INI offset 11"});
}

TEST_F(MenuTest, ATooSmallBufferGetsItsError)
{
    fileFlags = 0;
    fileSave = true;
    fileBuffer = 8;
    ASSERT_TRUE(StartOwner(&AskForFile));
    ASSERT_EQ(UserFileDialog(true, "GAMMA.INI"), "");
    RunUntilAllEnded(1000);
    EXPECT_EQ(Events("no file"), std::vector<std::string>{"no file (" + std::to_string(FNERR_BUFFERTOOSMALL) + ")"});
}

// ---- Help ----

const DWORD kHelpTable[] = {1081, 51, 1094, 50, 1084, 47, 0, 0, 9999, 1};

// The table holds pairs of control id and help context, ending at the 0, 0 pair. The 9999, 1 pair
// after that end is not recorded.
TEST_F(MenuTest, WinHelpRecordsTheTableUpToItsEnd)
{
    EXPECT_TRUE(WinHelp(0x1234, "qlpropsE.hlp", HELP_WM_HELP, uintptr_t(kHelpTable)));
    EXPECT_TRUE(WinHelp(0x1234, "qlpropsE.hlp", HELP_CONTEXT, 42));
    ASSERT_EQ(HelpCalls().size(), 2u);
    EXPECT_EQ(HelpCalls()[0].window, 0x1234u);
    EXPECT_EQ(HelpCalls()[0].file, "qlpropsE.hlp");
    EXPECT_EQ(HelpCalls()[0].command, HELP_WM_HELP);
    EXPECT_EQ(HelpCalls()[0].table,
              (std::vector<std::pair<DWORD, DWORD>>{{1081, 51}, {1094, 50}, {1084, 47}}));
    // HELP_CONTEXT takes a plain number, not a table.
    EXPECT_TRUE(HelpCalls()[1].table.empty());
    EXPECT_EQ(HelpCalls()[1].data, 42u);
}

// Ids 1084 and 1094 both appear in kHelpTable.
constexpr DialogItem kHelpItems[] = {
    {1084, "BUTTON", "&Save", 10, 10, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
    {1094, "EDIT", "", 10, 30, 50, 12, WS_BORDER | WS_TABSTOP},
};
constexpr DialogTemplate kHelpDialog = {WS_POPUP | WS_CAPTION | DS_CENTER, "Help", "MS Sans Serif", 8, 80, 60,
                                        kHelpItems};

BOOL HelpProc(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_HELP) {
        const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
        // For WM_HELP, the control is taken from the HELPINFO that lParam points to.
        WinHelp(info->hItemHandle, "qlpropsE.hlp", HELP_WM_HELP, uintptr_t(kHelpTable));
        return 1;
    }
    if (message == WM_CONTEXTMENU) {
        // For WM_CONTEXTMENU, wParam is the window that was right-clicked.
        WinHelp(HWND(wParam), "qlpropsE.hlp", HELP_CONTEXTMENU, uintptr_t(kHelpTable));
        return 1;
    }
    // Answers true for WM_INITDIALOG and false for any message not handled above.
    return message == WM_INITDIALOG;
}

TEST_F(MenuTest, F1AndRightClickReachTheDialogAsHelpCalls)
{
    ASSERT_TRUE(StartOwner([](HWND owner) { DialogBoxIndirectParam(0, &kHelpDialog, owner, &HelpProc, 0); }));
    ASSERT_TRUE(WaitForWindow("#32770", "Help", 1000));
    Settle();
    const HWND dialog = FindWindow("#32770", "Help");
    ASSERT_TRUE(UserHelpOn(1094));
    ASSERT_TRUE(UserContextOn(1084));
    // There is no control with id 4242, so no help call is made.
    EXPECT_FALSE(UserHelpOn(4242));
    ASSERT_EQ(HelpCalls().size(), 2u);
    EXPECT_EQ(HelpCalls()[0].window, GetDlgItem(dialog, 1094));
    EXPECT_EQ(HelpCalls()[0].command, HELP_WM_HELP);
    EXPECT_EQ(HelpCalls()[1].window, GetDlgItem(dialog, 1084));
    EXPECT_EQ(HelpCalls()[1].command, HELP_CONTEXTMENU);
    // The table is read up to its end, which gives three pairs.
    EXPECT_EQ(HelpCalls()[1].table.size(), 3u);
}

} // namespace
} // namespace win32
