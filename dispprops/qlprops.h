// QLPROPS: the Display Properties extension. Windows' Display control panel loads "QLPROPS.DLL"
// for its handler class, asks the class factory for the extension object and lets it add the
// product's pages: the information page first, then the cursor page (or the combined cursor
// and monitor page), the monitor page and the palette page, as the board answers their
// queries. The library keeps what every page shares in one per-process record: the control
// entry, the language, the help file, the layout metrics, the bitmaps and the picture classes.
#pragma once

#include "control/qlctl32.h"
#include "platform/win32/com.h"
#include "platform/win32/dialog.h"
#include "platform/win32/gdi.h"
#include "platform/win32/module.h"

// The extension's class id, which setup's registry file names too.
inline constexpr const char* QLPROPS_CLSID = "{5A1C7E20-3B4D-11D1-9C2E-0040F6A1B7D3}";
inline constexpr const char* QLPROPS_FILE = "QLPROPS.DLL";
// Where the sheet's information page handle is left for the tab launcher.
inline constexpr const char* QLPROPS_HPAGE_KEY = "SOFTWARE\\TORVANE";
inline constexpr const char* QLPROPS_HPAGE_VALUE = "HPAGE";

inline constexpr int QL_LANG_JAPANESE = 0;
inline constexpr int QL_LANG_ENGLISH = 1;

// The pages, in the order AddPages offers them.
enum QlPageKind { QLPG_INFO, QLPG_CURSOR, QLPG_CURSOR_MONITOR, QLPG_MONITOR, QLPG_PALETTE, QLPG_COUNT };
struct QlPageRow {
    win32::WORD templateBase; // the Japanese template; the English one is one higher
    const char* title;
    win32::DLGPROC proc;      // null until the page is built
};
extern const QlPageRow QlPageTable[QLPG_COUNT];

// Bitmap and button cell sizes for small (96 dpi) or large fonts.
struct QlMetrics {
    int logoCx, logoCy, logoRow;
    int arrowCx, arrowCy, arrowRow;
    int sizeCx, sizeCy, sizeRow;
    int autoCx, autoCy, autoRow;
    int channelCx, channelCy, channelRow;
};
extern const QlMetrics QlSmallFontMetrics;
extern const QlMetrics QlLargeFontMetrics;

// Resource bitmaps.
enum : win32::WORD {
    QLBM_LOGO = 141,
    QLBM_LOGO_MASK,
    QLBM_BOARD,
    QLBM_BOARD_MASK,
    QLBM_MONITOR,
    QLBM_MONITOR_MASK,
    QLBM_SOFTWARE,
    QLBM_SOFTWARE_MASK,
    QLBM_CHANNEL,
    QLBM_CHANNEL_DOWN,
    QLBM_ARROWS,
    QLBM_ARROWS_DOWN,
    QLBM_CURSOR_SIZE,
    QLBM_CURSOR_SIZE_DOWN,
    QLBM_AUTO_POINTER,
    QLBM_AUTO_POINTER_DOWN,
    QLBM_DANGAN1,
    QLBM_DANGAN2,
    QLBM_DANGAN_MASK,
    QLBM_REFRESH,
    QLBM_REFRESH_MASK,
    QLBM_SCREEN_OFF,
    QLBM_LOW_POWER,
    QLBM_POWER_OFF,
    QLBM_POWER_MASK,
    QLBM_POWER_ON,
    QLBM_LAST = QLBM_POWER_ON,
};
inline constexpr int QLBM_COUNT = QLBM_LAST - QLBM_LOGO + 1;
// The pictures the information page merges into one palette: loaded as sections.
inline constexpr bool QlBitmapIsSection(win32::WORD id)
{
    return id == QLBM_BOARD || id == QLBM_MONITOR || id == QLBM_SOFTWARE;
}

// What the library keeps for the process.
struct QlPropsData {
    win32::HINSTANCE instance;
    win32::HMODULE control;
    QlControlProc qlControl;
    int language;
    char helpFile[QL_PATH_SIZE];
    char productKey[QL_PATH_SIZE];
    char destDir[QL_PATH_SIZE];
    int graphScaleX, graphScaleY; // pixels per 100 curve units
    int bitsPerPixel;
    QlMetrics metrics;
    win32::HBITMAP bitmaps[QLBM_COUNT];
    bool paletteClasses;  // "QPGraph", "QPView", "QPData" registered
    win32::UINT objects;  // live COM objects and pages
    bool forwarding;      // a palette change is being handed on
    // The information page.
    win32::HPALETTE infoPalette;
    int infoDisplayCx;
};
extern QlPropsData qlp;

const win32::ModuleImage& QlpropsImage();
win32::HBITMAP QlBitmap(win32::WORD id);

// The pages the board gets: chosen[kind] for each row of QlPageTable.
void QlChoosePages(bool chosen[QLPG_COUNT]);

// The shared help: WM_HELP and WM_CONTEXTMENU go to WinHelp with the page's table (closing
// zero pair); the palette page passes HELP_WM_HELP for both. TRUE when the message was one.
win32::BOOL QlPageHelp(win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam, const win32::DWORD* table,
                       bool helpForBoth);
// Hands WM_PALETTECHANGED on to the page's picture controls, unless it came from the page or
// its parent or a change is being handed on already.
void QlForwardPaletteChanged(win32::HWND page, win32::HWND from, const int* controls, int count);
// Gives the classes of the page's picture controls the menu colour as background.
void QlSetPictureBackgrounds(win32::HWND page, const int* controls, int count);

// The resources: dialog templates are registered at attach, bitmaps come from the image.
void QlRegisterTemplates(win32::HINSTANCE instance);
std::span<const win32::ModuleResource> QlpropsResources();
