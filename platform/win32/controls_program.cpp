/*
 * Runs one modal dialog built from an in-memory template. ControlsMain registers the swatch window
 * class, picks the English or Japanese template from the system language and hands the dialog to
 * ControlsProc. Whatever ControlsProc passes to EndDialog becomes ControlsMain's result. On
 * WM_INITDIALOG, ControlsProc fills the list and sets the ranges of the scroll bar, trackbar and
 * up-down. It then logs every command and scroll notification through Note, moves the scroll bar
 * itself, checks the count field on demand and paints the owner-drawn button. ControlsProgramImage
 * hands the module image to the rest of the platform.
 */
#include "platform/win32/controls_program.h"

#include <array>
#include <string>

#include "platform/win32/controls.h"
#include "platform/win32/dialog.h"
#include "platform/win32/gdi.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/process.h"
#include "platform/win32/sysinfo.h"

namespace win32 {
namespace {

// Ids that the templates and ControlsProc share; template items that are never addressed carry -1
// instead.
enum : int {
    kNumber = 100,
    kBox = 101,
    kRadioA = 102,
    kRadioB = 103,
    kList = 104,
    kBar = 105,
    kTrack = 106,
    kUpDown = 107,
    kUpDownBuddy = 108,
    kOwnerDrawn = 109,
    kCheckNumber = 110,
    kReadOnly = 111,
    kSwatch = 112,
};

// A control class of the program's own, as the pages register for their pictures.
constexpr const char* kSwatchClass = "CtlSwatch";

// Captions by language: English, Japanese.
struct Texts {
    const char* caption;
    const char* number;
    const char* group;
    const char* box;
    const char* radioA;
    const char* radioB;
    const char* check;
    const char* close;
};
// Aggregate order follows Texts: caption, count label, group box, check box, the two radio
// buttons, the Check button, the Close button.
constexpr Texts kEnglish = {"Controls", "&Count (0-10)", "Options", "&Enable", "&First", "&Second", "Check", "Close"};
constexpr Texts kJapanese = {"ｺﾝﾄﾛｰﾙ", "数 ( 0-10 )", "設定", "有効にする", "1 番目", "2 番目", "ﾁｪｯｸ", "閉じる"};

constexpr DWORD kTab = WS_TABSTOP;
// The same controls in both languages; only the texts differ.
constexpr std::array<DialogItem, 16> ItemsWith(const Texts& t)
{
    // Coordinates and sizes are dialog units. WS_GROUP on kRadioA starts the radio group and
    // WS_GROUP on kList closes it, so the two auto radio buttons pass the check between themselves
    // only. The up-down sits just right of its buddy edit, and WM_INITDIALOG ties the two
    // together.
    return {{
        {-1, "STATIC", t.number, 6, 8, 70, 9, 0},
        {kNumber, "EDIT", "", 80, 6, 30, 12, WS_BORDER | ES_AUTOHSCROLL | kTab},
        {kReadOnly, "EDIT", "RO", 116, 6, 30, 12, WS_BORDER | ES_READONLY | kTab},
        {-1, "BUTTON", t.group, 4, 22, 100, 54, BS_GROUPBOX},
        {kBox, "BUTTON", t.box, 10, 34, 80, 10, BS_AUTOCHECKBOX | kTab},
        {kRadioA, "BUTTON", t.radioA, 10, 46, 80, 10, BS_AUTORADIOBUTTON | WS_GROUP | kTab},
        {kRadioB, "BUTTON", t.radioB, 10, 58, 80, 10, BS_AUTORADIOBUTTON},
        {kList, "COMBOBOX", "", 110, 22, 60, 12, CBS_DROPDOWNLIST | WS_GROUP | kTab},
        {kBar, "SCROLLBAR", "", 176, 6, 8, 70, SBS_VERT},
        {kTrack, TRACKBAR_CLASS, "", 110, 40, 60, 14, kTab},
        {kUpDownBuddy, "EDIT", "", 110, 60, 24, 12, WS_BORDER | kTab},
        {kUpDown, UPDOWN_CLASS, "", 134, 60, 8, 12, UDS_SETBUDDYINT},
        {kOwnerDrawn, "BUTTON", "", 150, 60, 20, 16, BS_OWNERDRAW | kTab},
        {kCheckNumber, "BUTTON", t.check, 40, 84, 50, 14, BS_PUSHBUTTON | WS_GROUP | kTab},
        {IDCANCEL, "BUTTON", t.close, 100, 84, 50, 14, BS_PUSHBUTTON | kTab},
        {kSwatch, kSwatchClass, "", 156, 84, 28, 14, 0},
    }};
}
constexpr auto kEnglishItems = ItemsWith(kEnglish);
constexpr auto kJapaneseItems = ItemsWith(kJapanese);
// Both templates are 192 by 104 units with this style; they differ only in caption, face name and
// point size (8 against 9).
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER;
constexpr DialogTemplate kEnglishDialog = {kStyle, kEnglish.caption, "MS Sans Serif", 8, 192, 104, kEnglishItems};
constexpr DialogTemplate kJapaneseDialog = {kStyle, kJapanese.caption, "ＭＳ Ｐゴシック", 9, 192, 104, kJapaneseItems};

// Joins the three values with single spaces into one process event: Note("hscroll", 5, 7) records
// "hscroll 5 7".
void Note(const char* what, int a, int b) { RecordProcessEvent(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b)); }

// The scroll bar follows its codes, as a program moves its own bar.
void FollowScrollBar(HWND bar, WORD code, int pos)
{
    // If GetScrollRange fails, low and high stay 0, so SB_TOP and SB_BOTTOM both aim at 0.
    int low = 0, high = 0;
    GetScrollRange(bar, SB_CTL, &low, &high);
    const int now = GetScrollPos(bar, SB_CTL);
    // A line moves by 1 and a page by 5; both thumb codes take pos; SB_ENDSCROLL and unknown codes
    // keep now. SBM_SETPOS clamps the result, so in 0..20 a SB_PAGEDOWN at 18 asks for 23 and
    // stores 20.
    const int to = code == SB_LINEUP ? now - 1 : code == SB_LINEDOWN ? now + 1 : code == SB_PAGEUP ? now - 5
                   : code == SB_PAGEDOWN                                                        ? now + 5
                   : code == SB_THUMBTRACK || code == SB_THUMBPOSITION                           ? pos
                   : code == SB_TOP                                                              ? low
                   : code == SB_BOTTOM                                                           ? high
                                                                                                 : now;
    SetScrollPos(bar, SB_CTL, to, 1);
}

// Four quarters: red, green, blue and white, left to right and top to bottom.
LRESULT SwatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return DefWindowProc(window, message, wParam, lParam);
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    // Halves round down: with a client 27 wide, the left quarters get 13 columns and the right
    // quarters 14.
    const int w = client.right / 2, h = client.bottom / 2;
    const struct {
        RECT place;
        COLORREF colour;
    } quarters[] = {{{0, 0, w, h}, RGB(255, 0, 0)},
                    {{w, 0, client.right, h}, RGB(0, 255, 0)},
                    {{0, h, w, client.bottom}, RGB(0, 0, 255)},
                    {{w, h, client.right, client.bottom}, RGB(255, 255, 255)}};
    for (const auto& q : quarters) {
        // Each brush is deleted right after its fill, so a paint leaves none behind.
        const HBRUSH brush = CreateSolidBrush(q.colour);
        FillRect(dc, &q.place, brush);
        DeleteObject(brush);
    }
    EndPaint(window, &paint);
    return 0;
}

BOOL ControlsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        // The list shows "60 Hz" once CB_SETCURSEL picks item 0. The scroll bar gets 0..20 without
        // a redraw; the trackbar gets 0..10 with a tic at every value.
        for (const char* rate : {"60 Hz", "72 Hz", "75 Hz"})
            SendDlgItemMessage(dialog, kList, CB_ADDSTRING, 0, LPARAM(rate));
        SendDlgItemMessage(dialog, kList, CB_SETCURSEL, 0, 0);
        SetScrollRange(GetDlgItem(dialog, kBar), SB_CTL, 0, 20, 0);
        SendDlgItemMessage(dialog, kTrack, TBM_SETRANGE, 0, MAKELPARAM(0, 10));
        SendDlgItemMessage(dialog, kTrack, TBM_SETTICFREQ, 1, 0);
        // The buddy is set before the position, so that UDM_SETPOS writes "0" into the buddy edit.
        // MAKELPARAM(9, 0) puts 9 in the low word as the top and 0 in the high word as the bottom,
        // giving 0..9 with the upper arrow counting up.
        SendDlgItemMessage(dialog, kUpDown, UDM_SETBUDDY, WPARAM(GetDlgItem(dialog, kUpDownBuddy)), 0);
        SendDlgItemMessage(dialog, kUpDown, UDM_SETRANGE, 0, MAKELPARAM(9, 0));
        SendDlgItemMessage(dialog, kUpDown, UDM_SETPOS, 0, MAKELPARAM(0, 0));
        CheckRadioButton(dialog, kRadioA, kRadioB, kRadioA);
        // Returning 1 lets the dialog manager give focus to the first tab stop.
        return 1;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // Every WM_COMMAND is logged with its id and notification code before it is handled, the
        // edits' change notifications included.
        Note("command", id, HIWORD(wParam));
        if (id == kCheckNumber) {
            BOOL number = 0;
            // The read is unsigned. number comes back 0 for empty or non-numeric text, and values
            // above 10 are refused. A refused field is reset to 0 and gets focus back so the user
            // can retype.
            const UINT value = GetDlgItemInt(dialog, kNumber, &number, 0);
            if (!number || value > 10) {
                MessageBox(dialog, "The value for Count\nmust be in the range\n0 to 10", nullptr, MB_ICONEXCLAMATION);
                SetDlgItemInt(dialog, kNumber, 0, 0);
                SetFocus(GetDlgItem(dialog, kNumber));
            }
            return 1;
        }
        if (id == IDCANCEL) {
            // DialogBoxIndirectParam returns this id, which ControlsMain passes on as the exit
            // code.
            EndDialog(dialog, id);
            return 1;
        }
        return 0;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
        // The position half is read as signed 16 bits. Only kBar is moved here, because the
        // trackbar and up-down move their own positions before they notify.
        Note(message == WM_HSCROLL ? "hscroll" : "vscroll", LOWORD(wParam), short(HIWORD(wParam)));
        if (HWND(lParam) == GetDlgItem(dialog, kBar))
            FollowScrollBar(HWND(lParam), LOWORD(wParam), short(HIWORD(wParam)));
        return 1;
    case WM_DRAWITEM: {
        // kOwnerDrawn is the only owner-drawn item, so no id is checked: it is red while pressed
        // and dark green otherwise.
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        const HBRUSH brush = CreateSolidBrush((item->itemState & ODS_SELECTED) ? RGB(255, 0, 0) : RGB(0, 128, 0));
        FillRect(item->hDC, &item->rcItem, brush);
        DeleteObject(brush);
        return 1;
    }
    default: return 0;
    }
}

int ControlsMain(HINSTANCE instance, HINSTANCE, char*, int)
{
    // The low byte of the language id is the primary language; 0x11 selects the Japanese template.
    const bool japanese = (GetSystemDefaultLangID() & 0xFF) == 0x11;
    WNDCLASS swatch{};
    swatch.lpfnWndProc = &SwatchProc;
    swatch.hInstance = instance;
    swatch.lpszClassName = kSwatchClass;
    // Registration comes before the dialog because the template's last item uses this class;
    // failure gives -1 without showing anything.
    if (!RegisterClass(&swatch))
        return -1;
    return int(DialogBoxIndirectParam(instance, japanese ? &kJapaneseDialog : &kEnglishDialog, 0, &ControlsProc, 0));
}

// Carries the file name and ControlsMain, whose parameters match WinMain's.
const ModuleImage kControlsProgram = {"CONTROLS.EXE", nullptr, nullptr, {}, {}, &ControlsMain};

} // namespace

const ModuleImage& ControlsProgramImage() { return kControlsProgram; }

} // namespace win32
