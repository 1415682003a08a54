// GDI on the screen and Windows' display settings, answered by the active display driver
// (display.h).
//
// Stand-in choices: every device context reaches the one screen, so escapes and device caps
// answer the same on any of them; BITSPIXEL is the whole depth (PLANES 1, also at 4 bits).
// ChangeDisplaySettings changes a mode of the same depth at once; a depth change answers
// DISP_CHANGE_RESTART and comes at the next start from HKEY_CURRENT_CONFIG\Display\Settings
// (stored there with CDS_UPDATEREGISTRY). A refresh rate comes from the new mode's settings key
// ("RefreshRate"; "-1", missing or not offered: the monitor's own). Every change is broadcast as
// WM_DISPLAYCHANGE (wParam the depth, lParam the size).
#pragma once

#include "platform/win32/window.h"

namespace win32 {

inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int VREFRESH = 116;

inline constexpr int QUERYESCSUPPORT = 8;

// The screen's device context (GetDC of no window) and a window's (also BeginPaint's).
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
int GetDeviceCaps(HDC dc, int index);
// The driver's answer: above 0 on success, 0 when the escape is not supported.
int ExtEscape(HDC dc, int escape, int inSize, const char* in, int outSize, char* out);

inline constexpr DWORD DM_BITSPERPEL = 0x00040000;
inline constexpr DWORD DM_PELSWIDTH = 0x00080000;
inline constexpr DWORD DM_PELSHEIGHT = 0x00100000;
inline constexpr DWORD DM_DISPLAYFLAGS = 0x00200000;
inline constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;

inline constexpr DWORD CDS_UPDATEREGISTRY = 0x00000001;
inline constexpr DWORD CDS_TEST = 0x00000002;

inline constexpr LONG DISP_CHANGE_SUCCESSFUL = 0;
inline constexpr LONG DISP_CHANGE_RESTART = 1;
inline constexpr LONG DISP_CHANGE_FAILED = -1;
inline constexpr LONG DISP_CHANGE_BADMODE = -2;

// The device-mode block, in Windows' layout up to the display frequency (124 bytes).
struct DEVMODE {
    char dmDeviceName[32];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    int16_t dmPrinterFields[8]; // orientation to print quality: unused for the screen
    int16_t dmColor;
    int16_t dmDuplex;
    int16_t dmYResolution;
    int16_t dmTTOption;
    int16_t dmCollate;
    char dmFormName[32];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;
};
static_assert(sizeof(DEVMODE) == 124);

// Mode number n of the active driver's list; FALSE past its end.
BOOL EnumDisplaySettings(const char* device, DWORD modeNumber, DEVMODE* mode);
LONG ChangeDisplaySettings(DEVMODE* mode, DWORD flags);

inline constexpr UINT SPI_SETDESKWALLPAPER = 20;
inline constexpr UINT SPIF_UPDATEINIFILE = 1;
inline constexpr UINT SPIF_SENDWININICHANGE = 2;
// Only the wallpaper: recorded in the root's record ("wallpaper <file>") and, with
// SPIF_UPDATEINIFILE, stored as HKCU\Control Panel\Desktop "Wallpaper".
BOOL SystemParametersInfo(UINT action, UINT uiParam, void* pvParam, UINT winIni);

} // namespace win32
