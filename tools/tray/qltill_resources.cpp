// QLTILL's resources: the context menus 106 and 107, the about box 104/105, the options dialog
// 108/109, the refresh confirmation 110/111 and the icons 102 (the window's) and 103 (the
// tray's), each a 32x32 picture of a monitor in 16 colours, drawn here from a few rectangles.
#include <array>
#include <string_view>

#include "platform/win32/dialog.h"
#include "tools/tray/qltill.h"
#include "tools/tray/qltill_modes.h"

using namespace win32;

namespace {

// Menu scripts for ids 106 and 107, with the same items in the same order. Their ids 40002, 40008,
// 40004 and 40006 are TILL_PROPERTIES, TILL_OPTIONS, TILL_ABOUT and TILL_EXIT.
constexpr const char kContextJapanese[] = "POPUP Tillard\n"
                                          "  MENUITEM 40002 画面のプロパティ(&P)\n"
                                          "  MENUITEM 40008 オプションの設定(&O)\n"
                                          "  MENUITEM 40004 Tillard について(&A)\n"
                                          "  SEPARATOR\n"
                                          "  MENUITEM 40006 Tillard の終了(&X)\n"
                                          "END\n";
constexpr const char kContextEnglish[] = "POPUP Tillard\n"
                                         "  MENUITEM 40002 &Properties for Display\n"
                                         "  MENUITEM 40008 Setup &Option\n"
                                         "  MENUITEM 40004 &About Tillard\n"
                                         "  SEPARATOR\n"
                                         "  MENUITEM 40006 &Exit Tillard\n"
                                         "END\n";

// ---- icons ---------------------------------------------------------------------------------

constexpr int kSide = 32;
constexpr int kColours = 16;
constexpr int kHeader = 40;
constexpr int kImageRow = kSide / 2; // 4 bits a pixel
constexpr int kMaskRow = kSide / 8;
// One 16-colour icon as a device-independent bitmap: a 40-byte header, 16 four-byte palette
// entries, 32 rows of 16 bytes at 4 bits a pixel, then an AND mask of 32 rows of 4 bytes, 744
// bytes in all. Both row lengths are multiples of four, so no row needs padding.
constexpr int kIconBytes = kHeader + kColours * 4 + kSide * kImageRow + kSide * kMaskRow;
using IconBytes = std::array<char, kIconBytes>;

// The standard 16 colours, as blue, green, red.
constexpr unsigned char kPalette[kColours][3] = {
    {0, 0, 0},     {0, 0, 128},   {0, 128, 0},   {0, 128, 128},   {128, 0, 0},   {128, 0, 128},
    {128, 128, 0}, {192, 192, 192}, {128, 128, 128}, {0, 0, 255}, {0, 255, 0},   {0, 255, 255},
    {255, 0, 0},   {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
// Indexes into kPalette, named by its blue, green, red order; kBlue is entry 12, {255, 0, 0}.
constexpr int kBlack = 0, kTeal = 6, kSilver = 7, kGrey = 8, kRed = 9, kLime = 10, kBlue = 12, kWhite = 15;
// Outside every shape: such a pixel gets its mask bit set and stays zero in the image, so the
// background shows through.
constexpr int kClear = -1;

// Bounds are inclusive on all four sides.
constexpr bool In(int x, int y, int left, int top, int right, int bottom)
{
    return x >= left && x <= right && y >= top && y <= bottom;
}

// The monitor: a silver case framed in black, its screen, a stand and a foot. The window's icon
// has a teal screen; the tray's shows three bars of colour, one a depth.
constexpr int Colour(bool tray, int x, int y)
{
    // Tested first because the screen lies inside the case's rectangle; the screen and the case
    // are the only shapes that overlap.
    if (In(x, y, 5, 6, 26, 19)) {
        if (!tray)
            return In(x, y, 7, 8, 12, 9) ? kWhite : kTeal;
        // Rows 6 to 10 red, 11 to 14 lime, 15 to 19 blue.
        return y < 11 ? kRed : y < 15 ? kLime : kBlue;
    }
    if (In(x, y, 2, 3, 29, 22))
        return x == 2 || x == 29 || y == 3 || y == 22 ? kBlack : kSilver;
    if (In(x, y, 13, 23, 18, 25))
        return kGrey;
    if (In(x, y, 8, 26, 23, 28))
        return x == 8 || x == 23 || y == 28 ? kBlack : kGrey;
    return kClear;
}

constexpr void Put32(IconBytes& b, int at, unsigned v)
{
    // Little-endian, as the bitmap header stores its fields.
    for (int i = 0; i < 4; ++i)
        b[size_t(at + i)] = char((v >> (8 * i)) & 0xFF);
}

constexpr IconBytes MakeIcon(bool tray)
{
    IconBytes b{};
    // Offsets follow BITMAPINFOHEADER: size at 0, width at 4, height at 8, planes and bit count at
    // 12, colours used at 32. Every other field keeps the zero from IconBytes b{}.
    Put32(b, 0, kHeader);
    Put32(b, 4, kSide);
    Put32(b, 8, 2 * kSide); // the image, then the mask
    // Planes 1 in the low word, 4 bits a pixel in the high word.
    Put32(b, 12, 1 | (4 << 16));
    Put32(b, 32, kColours);
    // Each palette entry's fourth byte stays zero.
    for (int c = 0; c < kColours; ++c)
        for (int k = 0; k < 3; ++k)
            b[size_t(kHeader + 4 * c + k)] = char(kPalette[c][k]);
    // The image starts after the header and palette at byte 104, and the mask after 32 rows of 16
    // bytes, at byte 616.
    const int image = kHeader + 4 * kColours, mask = image + kSide * kImageRow;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const int row = kSide - 1 - y; // bottom row first
            const int c = Colour(tray, x, y);
            if (c == kClear) {
                // One mask bit a pixel, the leftmost pixel in the high bit: x = 9 sets 0x40 in
                // byte 1 of its row.
                b[size_t(mask + row * kMaskRow + x / 8)] = char(b[size_t(mask + row * kMaskRow + x / 8)] | (0x80 >> (x % 8)));
                continue;
            }
            const size_t at = size_t(image + row * kImageRow + x / 2);
            // Two pixels a byte, even x in the high nibble: x = 5 in kBlue puts 0x0C in the low
            // half of the row's byte 2.
            b[at] = char(b[at] | (x % 2 ? c : c << 4));
        }
    return b;
}

// Built at compile time, so Colour, In, Put32 and MakeIcon must stay constexpr.
constexpr IconBytes kWindowIcon = MakeIcon(false);
constexpr IconBytes kTrayIcon = MakeIcon(true);

constexpr std::string_view Bytes(const IconBytes& b) { return {b.data(), b.size()}; }

// QltillResources hands this table out as it stands. The icon entries view the two constexpr
// arrays above, which last for the whole program.
constexpr ModuleResource kResources[] = {
    {RT_MENU, TILL_CONTEXT_MENU_JAPANESE, kContextJapanese, true},
    {RT_MENU, TILL_CONTEXT_MENU_JAPANESE + 1, kContextEnglish, true},
    {RT_ICON, QLTILL_WINDOW_ICON, Bytes(kWindowIcon)},
    {RT_ICON, QLTILL_TRAY_ICON, Bytes(kTrayIcon)},
};

// ---- dialogs -------------------------------------------------------------------------------

constexpr DWORD kDialogStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
// English dialogs use this font at size 8 and Japanese ones the next at size 9, as kDialogs pairs
// them.
constexpr const char* kEnglishFont = "MS Sans Serif";
constexpr const char* kJapaneseFont = "ＭＳ Ｐゴシック";

// The static lines take id -1; only the OK button has its own id.
constexpr DialogItem kAboutEnglish[] = {
    {-1, "STATIC", "Tillard", 40, 10, 140, 9, 0},
    {-1, "STATIC", "Version 1.00", 40, 22, 140, 9, 0},
    {-1, "STATIC", "Display mode changes from the taskbar", 40, 34, 140, 9, 0},
    {IDOK, "BUTTON", "OK", 70, 52, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
};
constexpr DialogItem kAboutJapanese[] = {
    {-1, "STATIC", "Tillard", 40, 10, 140, 10, 0},
    {-1, "STATIC", "バージョン 1.00", 40, 22, 140, 10, 0},
    {-1, "STATIC", "タスクバーから表示モードを変更します", 40, 34, 140, 10, 0},
    {IDOK, "BUTTON", "OK", 70, 52, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
};

// Each check box's id is the one the options code and its callers refer to. The Japanese list
// keeps the same ids, order and places.
constexpr DialogItem kOptionsEnglish[] = {
    {QLTILL_RESTART_BOX, "BUTTON", "Change color depth with restart", 10, 10, 160, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
    {QLTILL_REFRESH_BOX, "BUTTON", "Change refresh rate", 10, 24, 160, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
    {QLTILL_QUICK_RES_BOX, "BUTTON", "Run not with QuickRes", 10, 38, 160, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
    {IDOK, "BUTTON", "OK", 40, 58, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDCANCEL, "BUTTON", "Cancel", 100, 58, 50, 14, WS_TABSTOP},
};
constexpr DialogItem kOptionsJapanese[] = {
    {QLTILL_RESTART_BOX, "BUTTON", "色数の変更時に再起動する", 10, 10, 160, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
    {QLTILL_REFRESH_BOX, "BUTTON", "リフレッシュレートを変更する", 10, 24, 160, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
    {QLTILL_QUICK_RES_BOX, "BUTTON", "QuickRes と一緒に起動しない", 10, 38, 160, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
    {IDOK, "BUTTON", "OK", 40, 58, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDCANCEL, "BUTTON", "ｷｬﾝｾﾙ", 100, 58, 50, 14, WS_TABSTOP},
};

constexpr DialogItem kRefreshEnglish[] = {
    {-1, "STATIC", "You resized your refresh rate.", 10, 10, 170, 9, 0},
    {-1, "STATIC", "Do you want to keep this setting ?", 10, 20, 170, 9, 0},
    {IDOK, "BUTTON", "&OK", 40, 38, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDCANCEL, "BUTTON", "Cansel", 100, 38, 50, 14, WS_TABSTOP},
};
constexpr DialogItem kRefreshJapanese[] = {
    {-1, "STATIC", "リフレッシュﾚｰﾄを変更しました。", 10, 10, 170, 10, 0},
    {-1, "STATIC", "この設定でよろしいですか。", 10, 22, 170, 10, 0},
    {IDOK, "BUTTON", "&OK", 40, 38, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDCANCEL, "BUTTON", "ｷｬﾝｾﾙ(&C)", 100, 38, 50, 14, WS_TABSTOP},
};

// Each dialog's id is its Japanese template, and id + 1 is the English one, the same pairing as
// the context menus 106 and 107.
struct DialogRow {
    WORD id;
    DialogTemplate dialog;
};
constexpr DialogRow kDialogs[] = {
    {QLTILL_ABOUT_DIALOG, {kDialogStyle, "Tillard について", kJapaneseFont, 9, 190, 74, kAboutJapanese}},
    {QLTILL_ABOUT_DIALOG + 1, {kDialogStyle, "About Tillard", kEnglishFont, 8, 190, 74, kAboutEnglish}},
    {QLTILL_OPTIONS_DIALOG, {kDialogStyle, "Tillard オプション", kJapaneseFont, 9, 190, 80, kOptionsJapanese}},
    {QLTILL_OPTIONS_DIALOG + 1, {kDialogStyle, "Tillard Option", kEnglishFont, 8, 190, 80, kOptionsEnglish}},
    {QLTILL_REFRESH_DIALOG, {kDialogStyle, "Tillard Refresh Rate", kJapaneseFont, 9, 190, 60, kRefreshJapanese}},
    {QLTILL_REFRESH_DIALOG + 1, {kDialogStyle, "Tillard Refresh Rate", kEnglishFont, 8, 190, 60, kRefreshEnglish}},
};

} // namespace

// The span views kResources directly, which lives for the whole program.
std::span<const ModuleResource> QltillResources() { return kResources; }

// Registers all six templates under their ids for that instance.
void QltillRegisterDialogs(HINSTANCE instance)
{
    for (const DialogRow& row : kDialogs)
        RegisterDialogTemplate(instance, row.id, row.dialog);
}
