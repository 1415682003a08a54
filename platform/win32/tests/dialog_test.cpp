/*
 * Tests for the win32 dialog layer. They cover how dialog templates are laid out from dialog units
 * at two DPIs, how keys and clicks reach a dialog, the item text, number and check helpers, the
 * order in which controls notify their dialog, what checked and pressed controls look like in a
 * picture, and how message boxes are answered by the scripted user. Most dialogs are made in the
 * test's own process with `Make` and driven through `Pump`, which feeds the host queue to the
 * dialog manager. The boot options dialog and CONTROLS.EXE instead run as programs of their own,
 * which the tests start and drive with the scripted-user calls. The dialog procedures append every
 * notification to the shared `seen` list. `SetUp` empties it, and each table-driven step empties
 * it again before acting, so every step is checked against exactly the notifications it caused.
 */
#include "platform/win32/dialog.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/controls.h"
#include "platform/win32/controls_program.h"
#include "platform/win32/desktop.h"
#include "platform/win32/dialog_user.h"
#include "platform/win32/gdi.h"
#include "platform/win32/image.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/picture.h"
#include "platform/win32/tests/program_fixture.h"
#include "platform/win32/tests/samples.h"

namespace win32 {
namespace {

// Style bits shared by the items below; every one of them is a tab stop, so each such control is
// reached by Tab.
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kEdit = WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;

// The boot options dialog of the 3D page, English and Japanese.
constexpr DialogItem kBootItems[] = {
    {-1, "STATIC", "The following options only take effect after a system reboot.", 12, 7, 196, 13, 0},
    {-1, "BUTTON", "Advanced Controls", 5, 22, 199, 107, BS_GROUPBOX},
    {-1, "STATIC", "DMA &Buffers ( 0-10 )", 16, 36, 126, 10, 0},
    {2001, "EDIT", "", 160, 36, 33, 11, kEdit},
    {-1, "STATIC", "DMA Buffer &Size ( 0-128 KB )", 16, 52, 126, 8, 0},
    {2002, "EDIT", "", 160, 52, 33, 11, kEdit},
    {-1, "STATIC", "&Font Cache ( 0-256 KB )", 16, 68, 135, 9, 0},
    {2003, "EDIT", "", 160, 68, 33, 11, kEdit},
    {2005, "BUTTON", "&Interrupt Enable", 16, 84, 135, 7, kCheck},
    {2007, "BUTTON", "Off Screen Bitmaps", 16, 100, 135, 9, kCheck},
    {1000, "BUTTON", "Disable Delta", 16, 116, 135, 7, kCheck},
    {-1, "BUTTON", "OpenGL Options", 5, 137, 199, 31, BS_GROUPBOX},
    {-1, "STATIC", "Number of DMA Sub Buffers (0-8)", 16, 152, 135, 8, 0},
    {3008, "EDIT", "", 160, 148, 33, 11, kEdit},
    {1037, "BUTTON", "OK", 36, 176, 61, 13, kButton | WS_GROUP},
    {1038, "BUTTON", "&Cancel", 112, 176, 61, 13, kButton},
};
// DS_CENTER makes the dialog manager centre the dialog on the screen; the layout test checks this
// against a 640-pixel-wide screen.
constexpr DWORD kBootStyle = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER;
// Both templates share one item list and differ only in caption, font, point size and size in
// dialog units. Their different font base units are what move the controls apart in pixels.
constexpr DialogTemplate kBoot115 = {kBootStyle, "Boot Options", "MS Sans Serif", 8, 212, 193, kBootItems};
constexpr DialogTemplate kBoot114 = {kBootStyle, "ﾌﾞｰﾄｵﾌﾟｼｮﾝ", "ＭＳ Ｐゴシック", 9, 175, 203, kBootItems};

// What the dialog procedures saw: "command ID CODE", "draw ID STATE".
std::vector<std::string> seen;

// Answers only its own two buttons, as the page's boot options dialog does.
BOOL BootProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // A nonzero return lets the dialog manager give the focus to the first tab stop, edit 2001,
    // which the Enter/Escape test relies on.
    case WM_INITDIALOG: return 1;
    // Every command is recorded as ID and notification code before it is handled, including IDOK
    // and IDCANCEL from Enter and Escape.
    case WM_COMMAND:
        seen.push_back("command " + std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)));
        // Only OK (1037) and Cancel (1038) end the dialog, with their own ID as the result. IDOK
        // (1) and IDCANCEL (2) fall through to return 0, so Enter and Escape on an edit leave the
        // dialog open.
        if (LOWORD(wParam) == 1037 || LOWORD(wParam) == 1038) {
            EndDialog(dialog, LOWORD(wParam));
            return 1;
        }
        return 0;
    // The item state is recorded as a number, for example 16 for ODS_FOCUS, 17 for ODS_FOCUS plus
    // ODS_SELECTED, and 4 for ODS_DISABLED.
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        seen.push_back("draw " + std::to_string(item->CtlID) + " " + std::to_string(item->itemState));
        // A pressed owner-drawn button is filled red, otherwise green; the picture test reads the
        // red at a pixel of the pressed button.
        const COLORREF colour = (item->itemState & ODS_SELECTED) ? RGB(255, 0, 0) : RGB(0, 128, 0);
        const HBRUSH brush = CreateSolidBrush(colour);
        FillRect(item->hDC, &item->rcItem, brush);
        // The brush is deleted once FillRect is done, so repeated paints do not hold on to GDI
        // objects.
        DeleteObject(brush);
        return 1;
    }
    default: return 0;
    }
    (void)lParam;
}

int BootMain(HINSTANCE instance, HINSTANCE, char*, int)
{
    // Runs the dialog modally in the started program and gets back the value that BootProc passed
    // to EndDialog.
    const INT_PTR result = DialogBoxIndirectParam(instance, &kBoot115, 0, &BootProc, 0);
    // Tests read this line back with RecordWith("result") to learn which button closed the dialog.
    RecordProcessEvent("result " + std::to_string(result));
    return 0;
}
const ModuleImage kBootProgram = {"BOOTDLG.EXE", nullptr, nullptr, {}, {}, &BootMain};

// Fixture that makes modeless dialogs in the test's own process and remembers them for TearDown,
// and that also starts the boot options program as a separate process.
class DialogTest : public testing::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // `seen` and the message box records are globals, so they are reset here or one test's
        // notifications would leak into the next.
        seen.clear();
        ResetMessageBoxes();
    }
    void TearDown() override
    {
        // Some tests destroy their dialog themselves, through DestroyWindow, a closing procedure
        // or EndDialog, so the IsWindow check skips handles that are already gone.
        for (HWND d : made_)
            if (IsWindow(d))
                DestroyWindow(d);
        ProgramTest::TearDown();
    }
    HWND Make(const DialogTemplate& dialog, DLGPROC proc = &BootProc)
    {
        // The dialog is modeless, with no owner and a creation parameter of 0. The handle is
        // recorded before any check, so TearDown still cleans up if a later assertion fails.
        const HWND d = CreateDialogIndirectParam(0, &dialog, 0, proc, 0);
        made_.push_back(d);
        ShowWindow(d, SW_SHOW);
        // Pumping right after showing handles the messages that creating and showing queued, so
        // tests see the dialog settled and start with a known focus.
        Pump(d);
        return d;
    }
    // The host's own queue, run through the dialog manager as a modeless dialog's loop does.
    static void Pump(HWND dialog)
    {
        MSG msg;
        // IsDialogMessage takes Tab, arrows, Enter and Escape for dialog navigation. Only the
        // messages it does not take are translated and dispatched, and TranslateMessage is what
        // turns key presses into the WM_CHAR that edits type from.
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
            if (!IsDialogMessage(dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
    }
    static void Key(HWND dialog, int key)
    {
        // Used only for dialogs made in this process. The started programs run their own modal
        // loop, so tests on them call PressKey without pumping.
        PressKey(key);
        Pump(dialog);
    }
    // The boot options dialog, up in a program of its own; nothing seen yet.
    static HWND StartBootDialog()
    {
        // The program is installed as a file and started from it; any failure along the way
        // returns 0, which callers assert against.
        RegisterModuleImage(kBootProgram, ImageReach::FromFile);
        if (!InstallImageFile(kBootProgram, "C:\\WINDOWS\\BOOTDLG.EXE") || Start("C:\\WINDOWS\\BOOTDLG.EXE") != 0 ||
            !WaitForWindow("#32770", "Boot Options", 1000))
            return 0;
        // `seen` is emptied after settling, so notifications from the dialog's start-up, such as
        // the first edit getting the focus, are not counted by the tests.
        Settle();
        seen.clear();
        return FindWindow("#32770", "Boot Options");
    }
    static void Click(HWND dialog, HWND control)
    {
        // An ASSERT in a helper returns only from the helper; the calling test still goes on after
        // a failed click.
        ASSERT_TRUE(ClickWindow(control));
        Pump(dialog);
    }
    static RECT PlaceIn(HWND dialog, HWND control)
    {
        RECT d{}, c{};
        GetWindowRect(dialog, &d);
        GetWindowRect(control, &c);
        // Offsets are taken from the dialog's window rectangle, not its client area, and the
        // layout test compares them directly with coordinates converted from dialog units.
        return {c.left - d.left, c.top - d.top, c.right - d.left, c.bottom - d.top};
    }
    std::vector<HWND> made_;
};

// Dialog units to pixels as Windows rounds them (MulDiv), each of x, y, cx, cy on its own.
LONG Units(int v, int base, int per) { return (v * base + per / 2) / per; }

TEST_F(DialogTest, BootOptionsControlsSitWhereTheirDialogUnitsSayAtBothDpis)
{
    struct Case {
        unsigned dpi;
        const DialogTemplate* dialog;
        BaseUnits units;
        SIZE size;
        RECT edit2001; // worked out by hand
    };
    // Each x, y, cx and cy is rounded on its own. For kBoot115 at 96 dpi with units 6×13, edit
    // 2001 gives left (160·6+2)/4=240, top (36·13+4)/8=59, width (33·6+2)/4=50 and height
    // (11·13+4)/8=18, so the rectangle is 240,59,290,77. The client size comes out the same way:
    // 212 units wide gives 318 pixels and 193 units high gives 314.
    const Case cases[] = {
        {96, &kBoot115, {6, 13}, {318, 314}, {240, 59, 290, 77}},
        {120, &kBoot115, {8, 16}, {424, 386}, {320, 72, 386, 94}},
        {96, &kBoot114, {6, 12}, {263, 305}, {240, 54, 290, 71}},
        {120, &kBoot114, {7, 15}, {306, 381}, {280, 68, 338, 89}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " " + c.dialog->caption);
        RootFacts facts = CurrentRootFacts();
        // Only the DPI of the current root facts changes. The last case leaves it at 120, which is
        // the setting the final GetDialogBaseUnits check runs under.
        facts.dpi = c.dpi;
        SetRootFacts(facts);
        EXPECT_EQ(DialogFontBaseUnits(c.dialog->font, c.dialog->pointSize, c.dpi), c.units);
        const HWND dialog = Make(*c.dialog);
        ASSERT_NE(dialog, 0u);
        RECT client{};
        GetClientRect(dialog, &client);
        EXPECT_EQ(client.right, c.size.cx);
        EXPECT_EQ(client.bottom, c.size.cy);
        RECT window{};
        GetWindowRect(dialog, &window);
        EXPECT_EQ(window.left, (640 - c.size.cx) / 2) << "centred";
        EXPECT_EQ(PlaceIn(dialog, GetDlgItem(dialog, 2001)), c.edit2001);
        HWND control = GetWindow(dialog, GW_CHILD);
        // Child windows are walked in Z order and matched item by item with the template, so the
        // static texts with ID -1, which GetDlgItem cannot tell apart, are checked as well.
        for (const DialogItem& item : kBootItems) {
            ASSERT_NE(control, 0u);
            // The right edge is the rounded x plus the rounded cx, not x+cx rounded once. At 120
            // dpi with units 8×16, edit 2001 gives 320+66=386 and 72+22=94.
            const RECT want = {Units(item.x, c.units.x, 4), Units(item.y, c.units.y, 8),
                               Units(item.x, c.units.x, 4) + Units(item.cx, c.units.x, 4),
                               Units(item.y, c.units.y, 8) + Units(item.cy, c.units.y, 8)};
            EXPECT_EQ(PlaceIn(dialog, control), want) << item.text;
            RECT mapped = {item.x, item.y, item.x + item.cx, item.y + item.cy};
            // Only left and top are compared, because MapDialogRect converts the right edge as
            // x+cx in one go, which can round differently from the sum of the two rounded parts.
            ASSERT_TRUE(MapDialogRect(dialog, &mapped));
            EXPECT_EQ(mapped.left, want.left);
            EXPECT_EQ(mapped.top, want.top);
            control = GetWindow(control, GW_HWNDNEXT);
        }
        EXPECT_EQ(control, 0u) << "one window per control";
        DestroyWindow(dialog);
    }
    EXPECT_EQ(GetDialogBaseUnits(), MAKELPARAM(10, 20)) << "the system font at large fonts";
}

TEST_F(DialogTest, EnterAndEscapeLeaveTheBootOptionsDialogOpen)
{
    const HWND dialog = StartBootDialog();
    ASSERT_NE(dialog, 0u);
    // The edits, check boxes and buttons are the tab stops; the static texts and group boxes are
    // not, so the focus starts on edit 2001.
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 2001) << "the first tab stop has the focus";
    // Neither key is pumped, because the dialog runs in its own program's modal loop. With the
    // focus on an edit, Enter sends IDOK and Escape sends IDCANCEL, both with code 0.
    PressKey(VK_RETURN);
    PressKey(VK_ESCAPE);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(seen, (std::vector<std::string>{"command 1 0", "command 2 0"}));
    for (int i = 0; i < 8; ++i)
        PressKey(VK_TAB);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 1038) << "tab order: four edits, three boxes, OK, Cancel, and round";
    PressKey(VK_TAB, kWithShift);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 1037);
    // Enter on a focused push button clicks it, so BootProc ends the dialog with 1037 and BootMain
    // records that result.
    PressKey(VK_RETURN);
    EXPECT_FALSE(IsWindow(dialog)) << "Enter on a focused push button presses it";
    const std::vector<std::string> result = RecordWith("result");
    ASSERT_EQ(result.size(), 1u);
    EXPECT_NE(result[0].find("result 1037"), std::string::npos);
}

TEST_F(DialogTest, TheScriptedUserTypesChecksAndClicksByControlId)
{
    const HWND dialog = StartBootDialog();
    ASSERT_NE(dialog, 0u);
    ASSERT_TRUE(UserType(2002, "64"));
    ASSERT_TRUE(UserCheck(2005));
    ASSERT_TRUE(UserCheck(2005)) << "already checked: left so";
    ASSERT_TRUE(UserFocus(3008));
    // The codes are EN_KILLFOCUS (512), EN_SETFOCUS (256), EN_UPDATE (1024), EN_CHANGE (768) and
    // BN_CLICKED (0). Typing "64" moves the focus from 2001 to 2002, gives one update/change pair
    // per character, and loses the focus to the check box. Checking an already-checked box adds no
    // second click.
    EXPECT_EQ(seen, (std::vector<std::string>{"command 2001 512", "command 2002 256", "command 2002 1024",
                                              "command 2002 768", "command 2002 1024", "command 2002 768",
                                              "command 2002 512", "command 2005 0", "command 3008 256"}));
    char text[8];
    GetDlgItemText(dialog, 2002, text, sizeof text);
    EXPECT_STREQ(text, "64");
    ASSERT_TRUE(UserType(2002, "32"));
    GetDlgItemText(dialog, 2002, text, sizeof text);
    EXPECT_STREQ(text, "32") << "typing replaces the text, as after tabbing in";
    EXPECT_EQ(IsDlgButtonChecked(dialog, 2005), BST_CHECKED);
    // An ID with no control behind it gives a null control, and every scripted action on it fails
    // instead of acting on something else.
    EXPECT_EQ(ActiveDialogControl(4242), 0u);
    EXPECT_FALSE(UserType(4242, "1"));
    EXPECT_FALSE(UserSelect(2002, "1")) << "not a list";
    // Clicking Cancel by ID ends the modal dialog, so the program records 1038 as its result.
    ASSERT_TRUE(UserClickControl(1038));
    EXPECT_FALSE(IsWindow(dialog));
    const std::vector<std::string> result = RecordWith("result");
    ASSERT_EQ(result.size(), 1u);
    EXPECT_NE(result[0].find("result 1038"), std::string::npos);
}

TEST_F(DialogTest, ItemTextsNumbersAndChecks)
{
    const HWND dialog = Make(kBoot115);
    struct Case {
        const char* text;
        BOOL isSigned;
        UINT value;
        BOOL translated;
    };
    // The text may have spaces around it. A minus sign is accepted only when signed. Trailing
    // letters fail, as do values past 4294967295 unsigned or past 2147483647 signed.
    const Case cases[] = {
        {"12", 0, 12, 1},          {" 7 ", 0, 7, 1},  {"-3", 1, UINT(-3), 1},     {"-3", 0, 0, 0},
        {"abc", 0, 0, 0},          {"", 1, 0, 0},     {"12a", 0, 0, 0},           {"4294967295", 0, 4294967295u, 1},
        {"4294967296", 0, 0, 0},   {"2147483648", 1, 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetDlgItemText(dialog, 2002, c.text));
        // Starting from 2, which is neither answer, shows that GetDlgItemInt writes the flag on
        // failure as well as on success.
        BOOL translated = 2;
        EXPECT_EQ(GetDlgItemInt(dialog, 2002, &translated, c.isSigned), c.value) << c.text;
        EXPECT_EQ(translated, c.translated) << c.text;
    }
    // Written as signed, UINT(-5) comes back as the two-character text "-5".
    ASSERT_TRUE(SetDlgItemInt(dialog, 2001, UINT(-5), 1));
    char text[8];
    EXPECT_EQ(GetDlgItemText(dialog, 2001, text, sizeof text), 2u);
    EXPECT_STREQ(text, "-5");
    // A buffer of 2 holds one character and the terminator, so "OK" comes back as "O" with a count
    // of 1.
    EXPECT_EQ(GetDlgItemText(dialog, 1037, text, 2), 1u) << "cut to the buffer";
    EXPECT_STREQ(text, "O");

    // For a missing ID both the result and the flag come back 0, and the check and message helpers
    // return 0 as well.
    BOOL translated = 1;
    EXPECT_EQ(GetDlgItemInt(dialog, 4242, &translated, 0), 0u);
    EXPECT_EQ(translated, 0);
    EXPECT_EQ(GetDlgItem(dialog, 4242), 0u);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 4242), 0u);
    EXPECT_EQ(SendDlgItemMessage(dialog, 4242, BM_GETCHECK, 0, 0), 0);

    ASSERT_TRUE(CheckDlgButton(dialog, 2007, BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 2007), BST_CHECKED);
    // An auto check box flips on each click: checked by CheckDlgButton, unchecked by the click,
    // and the click is reported as BN_CLICKED.
    Click(dialog, GetDlgItem(dialog, 2007));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 2007), BST_UNCHECKED) << "an automatic box turns over";
    EXPECT_EQ(seen.back(), "command 2007 0");
}

// A small dialog with a radio group, an owner-drawn button and a read-only edit.
constexpr DialogItem kSmallItems[] = {
    {10, "EDIT", "", 4, 4, 40, 12, kEdit},
    {11, "BUTTON", "One", 4, 20, 40, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
    {12, "BUTTON", "Two", 4, 32, 40, 10, BS_AUTORADIOBUTTON},
    {13, "BUTTON", "Three", 4, 44, 40, 10, BS_AUTORADIOBUTTON},
    {14, "BUTTON", "Box", 4, 56, 40, 10, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP},
    {20, "BUTTON", "", 50, 4, 20, 16, BS_OWNERDRAW | WS_TABSTOP},
    {21, "EDIT", "fixed", 50, 24, 30, 12, kEdit | ES_READONLY},
};
// WS_GROUP on radio 11 starts the group 11–13, and WS_GROUP on the check box 14 ends it, so the
// auto radios uncheck only each other.
constexpr DialogTemplate kSmall = {WS_POPUP | WS_VISIBLE, "Small", "MS Sans Serif", 8, 100, 70, kSmallItems};

TEST_F(DialogTest, UserActionsNotifyInWindowsOrder)
{
    const HWND dialog = Make(kSmall);
    const auto item = [&](int id) { return GetDlgItem(dialog, id); };
    struct Step {
        const char* action;
        std::function<void()> act;
        std::vector<std::string> notifications;
    };
    // The steps run in order on one dialog, each starting from where the one before left off; the
    // focus begins on edit 10 as the first tab stop.
    const Step steps[] = {
        {"type into the focused edit",
         [&] {
             Key(dialog, '4');
             Key(dialog, '2');
         },
         {"command 10 1024", "command 10 768", "command 10 1024", "command 10 768"}},
        {"tab out of the edit", [&] { Key(dialog, VK_TAB); }, {"command 10 512"}},
        {"click the third radio button", [&] { Click(dialog, item(13)); }, {"command 13 0"}},
        {"click the first", [&] { Click(dialog, item(11)); }, {"command 11 0"}},
        {"type into the read-only edit",
         [&] {
             // A read-only edit reports getting the focus (256), but the typed 'X' changes
             // nothing, so no update/change pair follows.
             SetFocus(item(21));
             Key(dialog, 'X');
         },
         {"command 21 256"}},
        {"press the owner-drawn button",
         [&] {
             // The button takes the focus from edit 21 (EN_KILLFOCUS), then is drawn focused (16)
             // and then focused and selected (17).
             SendMessage(item(20), WM_LBUTTONDOWN, MK_LBUTTON, 0);
         },
         {"command 21 512", "draw 20 16", "draw 20 17"}},
        {"let it go", [&] { SendMessage(item(20), WM_LBUTTONUP, 0, 0); }, {"draw 20 16", "command 20 0"}},
        {"disable it, which takes the focus away", [&] { EnableWindow(item(20), 0); }, {"draw 20 4", "draw 20 4"}},
    };
    for (const Step& s : steps) {
        seen.clear();
        s.act();
        EXPECT_EQ(seen, s.notifications) << s.action;
    }
    EXPECT_EQ(IsDlgButtonChecked(dialog, 11), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 12), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 13), BST_UNCHECKED) << "one of the group at a time";
    char text[8];
    GetDlgItemText(dialog, 10, text, sizeof text);
    EXPECT_STREQ(text, "42");
    GetDlgItemText(dialog, 21, text, sizeof text);
    EXPECT_STREQ(text, "fixed");
    // CheckRadioButton checks 12 and clears every other button from 11 to 13, whatever their state
    // was before.
    ASSERT_TRUE(CheckRadioButton(dialog, 11, 13, 12));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 11), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 12), BST_CHECKED);
}

TEST_F(DialogTest, TypingStopsAtTheEditsLimit)
{
    const HWND dialog = Make(kSmall);
    // The limit is 3 characters, so the fourth key is refused and the edit reports EN_MAXTEXT
    // (0x501).
    SendDlgItemMessage(dialog, 10, EM_LIMITTEXT, 3, 0);
    SetFocus(GetDlgItem(dialog, 10));
    seen.clear();
    for (const int key : {'1', '2', '3', '4'})
        Key(dialog, key);
    char text[8];
    GetDlgItemText(dialog, 10, text, sizeof text);
    EXPECT_STREQ(text, "123");
    EXPECT_EQ(seen.back(), "command 10 1281") << "EN_MAXTEXT for the fourth";
}

TEST_F(DialogTest, CheckedBoxAndPressedOwnerDrawnButtonInThePicture)
{
    const HWND dialog = Make(kSmall);
    CheckDlgButton(dialog, 14, BST_CHECKED);
    // BM_SETSTATE leaves the owner-drawn button pressed, so BootProc is asked to draw it with
    // ODS_SELECTED and fills it red.
    SendDlgItemMessage(dialog, 20, BM_SETSTATE, 1, 0);
    UpdateWindow(dialog);
    // Each child is updated on its own, so its pending paint is done before the picture is taken.
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        UpdateWindow(c);
    const picture::RgbImage image = WindowPicture(dialog);
    testing::LeaveSample("dialog-small", image);
    const auto rgb = [&](RECT place, int x, int y) {
        const uint8_t* p = image.At(uint32_t(place.left + x), uint32_t(place.top + y));
        // Packs the pixel as 0xRRGGBB, taking the image's bytes in red, green, blue order.
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    const RECT box = PlaceIn(dialog, GetDlgItem(dialog, 14));
    // The check mark is drawn in a 13-pixel box centred vertically in the control, so the test
    // starts measuring from its top.
    const int top = (box.bottom - box.top - 13) / 2;
    EXPECT_EQ(rgb(box, 6, top + 6), 0x000000u) << "the tick crosses the middle of the box";
    EXPECT_EQ(rgb(box, 10, top + 10), 0xFFFFFFu) << "the box is white below it";
    const RECT button = PlaceIn(dialog, GetDlgItem(dialog, 20));
    EXPECT_EQ(rgb(button, 3, 3), 0xFF0000u) << "drawn pressed by its owner";
}

// The scroll messages a dialog gets: "vscroll CODE POS".
BOOL RangeProc(HWND, UINT message, WPARAM wParam, LPARAM)
{
    // The position is cast to short, so a negative position in the high word would be recorded
    // with its sign.
    if (message == WM_HSCROLL || message == WM_VSCROLL)
        seen.push_back(std::string(message == WM_HSCROLL ? "hscroll " : "vscroll ") + std::to_string(LOWORD(wParam)) +
                       " " + std::to_string(short(HIWORD(wParam))));
    else if (message == WM_COMMAND)
        seen.push_back("command " + std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)));
    // Nonzero only for WM_INITDIALOG, which lets the dialog manager set the first tab stop's
    // focus; every other message is left to default handling.
    return message == WM_INITDIALOG;
}

// The scroll bar has no WS_TABSTOP. Edit 34 is placed before up-down 33 and is made its buddy in
// the tests. UDS_SETBUDDYINT makes the up-down write its position into the buddy as text.
constexpr DialogItem kRangeItems[] = {
    {30, "COMBOBOX", "", 4, 50, 60, 12, CBS_DROPDOWNLIST | WS_TABSTOP},
    {31, "SCROLLBAR", "", 4, 4, 8, 40, SBS_VERT},
    {32, TRACKBAR_CLASS, "", 20, 4, 60, 14, WS_TABSTOP},
    {34, "EDIT", "", 70, 30, 20, 12, kEdit},
    {33, UPDOWN_CLASS, "", 90, 30, 10, 14, UDS_SETBUDDYINT},
};
constexpr DialogTemplate kRange = {WS_POPUP | WS_VISIBLE, "Range", "MS Sans Serif", 8, 110, 70, kRangeItems};

TEST_F(DialogTest, ListsScrollBarsTrackbarsAndUpDownsTellTheirParentInWindowsOrder)
{
    const HWND dialog = Make(kRange, &RangeProc);
    const auto item = [&](int id) { return GetDlgItem(dialog, id); };
    for (const char* text : {"60 Hz", "72 Hz", "75 Hz"})
        SendDlgItemMessage(dialog, 30, CB_ADDSTRING, 0, LPARAM(text));
    // Selecting index 7 of three entries fails with CB_ERR, so the selection is set to 0 again
    // before the steps.
    EXPECT_EQ(SendDlgItemMessage(dialog, 30, CB_SETCURSEL, 0, 0), 0);
    EXPECT_EQ(SendDlgItemMessage(dialog, 30, CB_SETCURSEL, 7, 0), CB_ERR);
    SendDlgItemMessage(dialog, 30, CB_SETCURSEL, 0, 0);
    ASSERT_TRUE(SetScrollRange(item(31), SB_CTL, 0, 10, 1));
    SendDlgItemMessage(dialog, 32, TBM_SETRANGE, 1, MAKELPARAM(0, 20));
    SendDlgItemMessage(dialog, 32, TBM_SETPOS, 1, 5);
    SendDlgItemMessage(dialog, 32, TBM_SETTICFREQ, 5, 0);
    // TBM_SETPAGESIZE and TBM_SETLINESIZE return the old values, so these check the defaults: a
    // page of 20 and a line of 1.
    EXPECT_EQ(SendDlgItemMessage(dialog, 32, TBM_SETPAGESIZE, 0, 5), 20) << "the page was a fifth of 0-100";
    EXPECT_EQ(SendDlgItemMessage(dialog, 32, TBM_SETLINESIZE, 0, 2), 1);
    SendDlgItemMessage(dialog, 33, UDM_SETBUDDY, WPARAM(item(34)), 0);
    // The low word is the upper bound and the high word the lower one, so the range is 0 to 3,
    // with 2 as the starting position.
    SendDlgItemMessage(dialog, 33, UDM_SETRANGE, 0, MAKELPARAM(3, 0));
    SendDlgItemMessage(dialog, 33, UDM_SETPOS, 0, MAKELPARAM(2, 0));
    RECT bar{}, updown{};
    GetClientRect(item(31), &bar);
    GetClientRect(item(33), &updown);
    const auto mouse = [&](int id, UINT message, int x, int y) {
        SendMessage(item(id), message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y));
    };
    const auto press = [&](int id, int x, int y) {
        mouse(id, WM_LBUTTONDOWN, x, y);
        mouse(id, WM_LBUTTONUP, x, y);
    };
    struct Step {
        const char* action;
        std::function<void()> act;
        std::vector<std::string> notifications;
    };
    // The codes are CBN_SELCHANGE (1); SB_LINEUP, SB_LINEDOWN, SB_PAGEDOWN, SB_THUMBTRACK,
    // SB_THUMBPOSITION and SB_ENDSCROLL (0, 1, 3, 5, 4, 8); and, for the trackbar, TB_LINEDOWN,
    // TB_PAGEUP, TB_PAGEDOWN, TB_TOP, TB_BOTTOM and TB_ENDTRACK (1, 2, 3, 6, 7, 8).
    const Step steps[] = {
        {"list: down a line",
         [&] {
             SetFocus(item(30));
             Key(dialog, VK_DOWN);
         },
         {"command 30 1"}},
        {"list: to the end, and past it", [&] { Key(dialog, VK_END); Key(dialog, VK_DOWN); }, {"command 30 1"}},
        {"bar: upper arrow", [&] { press(31, 2, 2); }, {"vscroll 0 0", "vscroll 8 0"}},
        {"bar: lower arrow", [&] { press(31, 2, bar.bottom - 2); }, {"vscroll 1 0", "vscroll 8 0"}},
        {"bar: the shaft below the thumb", [&] { press(31, 2, bar.bottom - 20); }, {"vscroll 3 0", "vscroll 8 0"}},
        {"bar: the thumb dragged to the end and back",
         [&] {
             // The bar's position stays at 0, so its thumb sits right under the upper arrow. The
             // test takes the arrow to be as tall as the bar is wide and presses just past it.
             // Dragging to the bottom tracks to 10, and dragging back tracks and lands at 0.
             mouse(31, WM_LBUTTONDOWN, 2, bar.right + 2);
             mouse(31, WM_MOUSEMOVE, 2, bar.bottom);
             mouse(31, WM_MOUSEMOVE, 2, 0);
             mouse(31, WM_LBUTTONUP, 2, 0);
         },
         {"vscroll 5 10", "vscroll 5 0", "vscroll 4 0", "vscroll 8 0"}},
        {"trackbar: keys",
         [&] {
             SetFocus(item(32));
             // Unlike the scroll bar, the trackbar moves itself: 5 with line size 2 goes to 7, a
             // page of 5 goes to 12, End goes to 20 and Home to 0. Each key gives its code
             // followed by TB_ENDTRACK.
             for (const int key : {VK_RIGHT, VK_NEXT, VK_END, VK_HOME})
                 Key(dialog, key);
         },
         {"hscroll 1 0", "hscroll 8 0", "hscroll 3 0", "hscroll 8 0", "hscroll 7 0", "hscroll 8 0", "hscroll 6 0",
          "hscroll 8 0"}},
        {"trackbar: the thumb dragged to the end",
         [&] {
             // The thumb is at 0 after Home, so x=8 grabs it; dragging far right tracks and lands
             // at the maximum of 20.
             mouse(32, WM_LBUTTONDOWN, 8, 10);
             mouse(32, WM_MOUSEMOVE, 200, 10);
             mouse(32, WM_LBUTTONUP, 200, 10);
         },
         {"hscroll 5 20", "hscroll 4 20", "hscroll 8 0"}},
        {"trackbar: the channel left of the thumb", [&] { press(32, 20, 10); }, {"hscroll 2 0", "hscroll 8 0"}},
        {"up-down: up to its top", [&] { press(33, 2, 2); },
         {"command 34 1024", "command 34 768", "vscroll 4 3", "vscroll 8 3"}},
        {"up-down: past its top", [&] { press(33, 2, 2); }, {"vscroll 8 3"}},
        {"up-down: down", [&] { press(33, 2, updown.bottom - 2); },
         {"command 34 1024", "command 34 768", "vscroll 4 2", "vscroll 8 2"}},
    };
    for (const Step& s : steps) {
        seen.clear();
        s.act();
        EXPECT_EQ(seen, s.notifications) << s.action;
    }
    EXPECT_EQ(SendDlgItemMessage(dialog, 30, CB_GETCURSEL, 0, 0), 2);
    char text[16];
    EXPECT_EQ(SendDlgItemMessage(dialog, 30, CB_GETLBTEXT, 2, LPARAM(text)), 5);
    EXPECT_STREQ(text, "75 Hz");
    EXPECT_EQ(SendDlgItemMessage(dialog, 32, TBM_GETPOS, 0, 0), 15) << "a page of 5 back from 20";
    // A scroll bar only reports to its parent, and RangeProc never sets the position, so every
    // arrow, page and drag above leaves it at 0.
    EXPECT_EQ(GetScrollPos(item(31), SB_CTL), 0) << "the parent moves a scroll bar, not the user";
    GetDlgItemText(dialog, 34, text, sizeof text);
    EXPECT_STREQ(text, "2");
    EXPECT_EQ(SendDlgItemMessage(dialog, 33, UDM_GETPOS, 0, 0), 2);
}

// Closes its dialog when the up-down's buddy changes, once told to.
bool closeOnChange = false;
// Destroying the dialog from inside the EN_CHANGE notification also destroys the up-down, while it
// is still handling the button press that caused the change.
BOOL ClosingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_COMMAND && LOWORD(wParam) == 34 && HIWORD(wParam) == EN_CHANGE && closeOnChange)
        DestroyWindow(dialog);
    return message == WM_INITDIALOG;
}

TEST_F(DialogTest, AnUpDownWhoseDialogClosesOnTheBuddysChangeSendsNothingMore)
{
    // The flag is off while the up-down is set up, so any change this makes to the buddy's text
    // does not close the dialog early.
    closeOnChange = false;
    const HWND dialog = Make(kRange, &ClosingProc);
    const HWND updown = GetDlgItem(dialog, 33);
    SendMessage(updown, UDM_SETBUDDY, WPARAM(GetDlgItem(dialog, 34)), 0);
    SendMessage(updown, UDM_SETRANGE, 0, MAKELPARAM(3, 0));
    closeOnChange = true;
    // Only the button-down is sent; the test checks that both windows are gone once that single
    // message has been handled.
    SendMessage(updown, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_FALSE(IsWindow(updown));
}

class ControlsDialogTest : public DialogTest {
protected:
    // CONTROLS.EXE up in a program of its own, its dialog active.
    static HWND StartControls()
    {
        // Unlike StartBootDialog, this leaves `seen` as it is, since the tests on CONTROLS.EXE
        // read its record and its controls, not BootProc's notifications.
        RegisterModuleImage(ControlsProgramImage(), ImageReach::FromFile);
        if (!InstallImageFile(ControlsProgramImage(), "C:\\TEST\\CONTROLS.EXE") ||
            Start("C:\\TEST\\CONTROLS.EXE") != 0 || !WaitForWindow("#32770", "Controls", 1000))
            return 0;
        Settle();
        return FindWindow("#32770", "Controls");
    }
};

TEST_F(ControlsDialogTest, ScrollAndSlideStepsMoveRangesAsAUserWould)
{
    const HWND dialog = StartControls();
    ASSERT_NE(dialog, 0u);
    const auto bar = [&] { return GetScrollPos(GetDlgItem(dialog, 105), SB_CTL); };
    const auto track = [&] { return int(SendDlgItemMessage(dialog, 106, TBM_GETPOS, 0, 0)); };
    const auto updown = [&] { return int(SendDlgItemMessage(dialog, 107, UDM_GETPOS, 0, 0)); };
    // Each step after the ones before it: scroll bar 0-20 with pages of 5 moved by its
    // program, trackbar 0-10 with pages of 20, up-down 0-9.
    struct Step {
        const char* action;
        std::function<bool()> act;
        bool done;
        int bar, track, updown;
    };
    // The steps build on each other. Three lines give 3, two pages of 5 give 13, a line up gives
    // 12, and the thumb goes to 20. At 20 a page down and a thumb to 21 both fail and leave 20,
    // and the thumb then moves back to 6. On the trackbar, a page of 20 back from 4 stops at 0. On
    // the up-down, five down from 3 stops at 0.
    const Step steps[] = {
        {"bar: three lines down", [] { return UserScroll(105, ScrollBy::Line, 3); }, true, 3, 0, 0},
        {"bar: two pages down", [] { return UserScroll(105, ScrollBy::Page, 2); }, true, 13, 0, 0},
        {"bar: a line up", [] { return UserScroll(105, ScrollBy::Line, -1); }, true, 12, 0, 0},
        {"bar: the thumb to the end", [] { return UserScroll(105, ScrollBy::Thumb, 20); }, true, 20, 0, 0},
        {"bar: no shaft below the thumb", [] { return UserScroll(105, ScrollBy::Page, 1); }, false, 20, 0, 0},
        {"bar: a thumb past the range", [] { return UserScroll(105, ScrollBy::Thumb, 21); }, false, 20, 0, 0},
        {"bar: the thumb back to 6", [] { return UserScroll(105, ScrollBy::Thumb, 6); }, true, 6, 0, 0},
        {"bar: slides only trackbars", [] { return UserSlide(105, 3); }, false, 6, 0, 0},
        {"trackbar: two lines", [] { return UserScroll(106, ScrollBy::Line, 2); }, true, 6, 2, 0},
        {"trackbar: slid to 7", [] { return UserSlide(106, 7); }, true, 6, 7, 0},
        {"trackbar: the thumb to 4", [] { return UserScroll(106, ScrollBy::Thumb, 4); }, true, 6, 4, 0},
        {"trackbar: a page back", [] { return UserScroll(106, ScrollBy::Page, -1); }, true, 6, 0, 0},
        {"up-down: three up", [] { return UserScroll(107, ScrollBy::Line, 3); }, true, 6, 0, 3},
        {"up-down: five down, stopping at 0", [] { return UserScroll(107, ScrollBy::Line, -5); }, true, 6, 0, 0},
        {"up-down: has no pages", [] { return UserScroll(107, ScrollBy::Page, 1); }, false, 6, 0, 0},
        {"no such control", [] { return UserScroll(999, ScrollBy::Line, 1); }, false, 6, 0, 0},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.act(), s.done) << s.action;
        EXPECT_EQ(bar(), s.bar) << s.action;
        EXPECT_EQ(track(), s.track) << s.action;
        EXPECT_EQ(updown(), s.updown) << s.action;
    }
    char buddy[8];
    // The up-down's buddy shows its final position of 0 as text.
    GetDlgItemText(dialog, 108, buddy, sizeof buddy);
    EXPECT_STREQ(buddy, "0");
    // A thumb drag tracks, lands and ends, as the program's record shows.
    const std::vector<std::string> record = RecordWith("vscroll");
    // Record lines have a prefix ahead of the message, so each expected message is matched against
    // the end of a line.
    for (const char* line : {"vscroll 5 20", "vscroll 4 20", "vscroll 8 0"})
        EXPECT_TRUE(std::any_of(record.begin(), record.end(),
                                [&](const std::string& r) { return r.ends_with(line); }))
            << line;
}

TEST_F(ControlsDialogTest, AClassTheProgramRegistersPaintsItsPartOfTheDialog)
{
    const HWND dialog = StartControls();
    ASSERT_NE(dialog, 0u);
    // Checking box 101 first means the picture below shows its tick.
    ASSERT_TRUE(UserCheck(101));
    const HWND swatch = GetDlgItem(dialog, 112);
    ASSERT_NE(swatch, 0u);
    char name[16] = {};
    GetClassName(swatch, name, sizeof name);
    EXPECT_STREQ(name, "CtlSwatch");
    const picture::RgbImage image = WindowPicture(dialog);
    testing::LeaveSample("controls-dialog", image);
    const RECT place = PlaceIn(dialog, swatch);
    const int w = place.right - place.left, h = place.bottom - place.top;
    // Same 0xRRGGBB packing as in the small-dialog picture test, here relative to the swatch's
    // place in the dialog.
    const auto rgb = [&](int x, int y) {
        const uint8_t* p = image.At(uint32_t(place.left + x), uint32_t(place.top + y));
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    // The program's window class paints a different colour into each corner; pixels one in from
    // each edge stay clear of anything drawn on the border.
    EXPECT_EQ(rgb(1, 1), 0xFF0000u);
    EXPECT_EQ(rgb(w - 2, 1), 0x00FF00u);
    EXPECT_EQ(rgb(1, h - 2), 0x0000FFu);
    EXPECT_EQ(rgb(w - 2, h - 2), 0xFFFFFFu);
    // The check box inside the group box shows through it, its mark in the middle of the box.
    const RECT box = PlaceIn(dialog, GetDlgItem(dialog, 101));
    const int top = box.top + (box.bottom - box.top - 13) / 2;
    const uint8_t* mark = image.At(uint32_t(box.left + 6), uint32_t(top + 6));
    // All three channels are 0 only for black; combining them with & below gives 255 only for
    // white.
    EXPECT_EQ(mark[0] | mark[1] | mark[2], 0) << "the tick";
    const uint8_t* inside = image.At(uint32_t(box.left + 10), uint32_t(top + 10));
    EXPECT_EQ(inside[0] & inside[1] & inside[2], 255) << "the box's white";
}

TEST_F(DialogTest, MessageBoxesAreAnsweredByTheScriptedUser)
{
    // The queued answer is matched by the box's text and used up by the box that shows it.
    AnswerMessageBox("Palette data will be lost.\nOk?", IDNO);
    EXPECT_EQ(MessageBox(0, "Palette data will be lost.\nOk?", "Load palette data", MB_YESNO | MB_ICONEXCLAMATION), IDNO);
    // A box nobody queued an answer for raises a nonfatal gtest failure naming its text; it is
    // still recorded as shown.
    EXPECT_NONFATAL_FAILURE(MessageBox(0, "The value for Font Cache\nmust be in the range\n0 to 256", nullptr,
                                       MB_ICONEXCLAMATION),
                            "a message box nobody expected: \"The value for Font Cache");
    {
        // Within this scope an unexpected box raises no failure and is answered with its default
        // button; MB_DEFBUTTON2 on Yes/No/Cancel makes that IDNO.
        const UnexpectedBoxesAllowed allowed;
        EXPECT_EQ(MessageBox(0, "Again?", "Q", MB_YESNOCANCEL | MB_DEFBUTTON2), IDNO) << "nobody answers: the default";
    }
    // Beeps are recorded separately from boxes, so the count of boxes shown stays 3.
    MessageBeep(MB_ICONEXCLAMATION);
    const std::vector<MessageBoxShown>& shown = MessageBoxesShown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].caption, "Load palette data");
    EXPECT_EQ(shown[0].icon, MB_ICONEXCLAMATION);
    EXPECT_EQ(shown[0].buttons, MB_YESNO);
    EXPECT_TRUE(shown[0].expected);
    // With a null caption the box gets the system's caption, and an MB_OK box answers IDOK.
    EXPECT_EQ(shown[1].caption, "Error") << "the system's caption";
    EXPECT_EQ(shown[1].answer, IDOK);
    EXPECT_FALSE(shown[1].expected) << "a box nobody expected is marked for the test to fail on";
    EXPECT_EQ(BeepsHeard(), std::vector<UINT>{MB_ICONEXCLAMATION});
    EXPECT_TRUE(PendingMessageBoxAnswers().empty());
    EXPECT_EQ(MessageBoxButtonByName("cancel"), IDCANCEL);
    EXPECT_STREQ(MessageBoxButtonName(IDYES), "Yes");
}

} // namespace
} // namespace win32
