// GDI on the screen and Windows' display settings, answered by the active display driver
// (display.h), and the drawing the programs do: device contexts, pens, brushes, bitmaps,
// device-independent sections, palettes and text (gdi.cpp, gdi_palette.cpp, gdi_text.cpp).
//
// Every window draws into a surface of its own, as large as the window; the screen has one
// more for drawing on no window. Device-dependent bitmaps and window surfaces take the screen's
// depth when made: at 8 bits or less they hold indices of the system palette, at 15 and 16 bits
// 5-5-5 and 5-6-5 colour. Bitwise operations (ROP2, BitBlt's raster operations) work on the
// stored pixel values, as the hardware does, so an exclusive-or drawn twice is undone.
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
inline constexpr int NUMCOLORS = 24;
inline constexpr int RASTERCAPS = 38;
inline constexpr int SIZEPALETTE = 104;
inline constexpr int NUMRESERVED = 106;
inline constexpr int VREFRESH = 116;

inline constexpr int RC_BITBLT = 0x0001;
inline constexpr int RC_PALETTE = 0x0100;
inline constexpr int RC_DIBTODEV = 0x0200;

inline constexpr int QUERYESCSUPPORT = 8;

// The screen's device context (GetDC of no window) and a window's (also BeginPaint's). Each
// call hands out a context of its own until ReleaseDC.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// The screen's, following its mode, for any context.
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

// ---- Drawing ----

using COLORREF = DWORD;
using HGDIOBJ = uint32_t;
using HPEN = uint32_t;
using HBITMAP = uint32_t;
using HPALETTE = uint32_t;
using HFONT = uint32_t;

inline constexpr COLORREF RGB(int r, int g, int b) { return COLORREF(BYTE(r) | (BYTE(g) << 8) | (BYTE(b) << 16)); }
inline constexpr BYTE GetRValue(COLORREF c) { return BYTE(c); }
inline constexpr BYTE GetGValue(COLORREF c) { return BYTE(c >> 8); }
inline constexpr BYTE GetBValue(COLORREF c) { return BYTE(c >> 16); }
// An entry of the logical palette selected in the context.
inline constexpr COLORREF PALETTEINDEX(WORD index) { return 0x01000000 | index; }
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

struct SIZE {
    LONG cx, cy;
    bool operator==(const SIZE&) const = default;
};

struct RGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // above 0: rows bottom up
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1]; // as many as the header says
};
inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits; // a section's pixels; null for a device-dependent bitmap
};
struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    uint32_t dshSection;
    DWORD dsOffset;
};

struct PALETTEENTRY {
    BYTE peRed, peGreen, peBlue, peFlags;
};
struct LOGPALETTE {
    WORD palVersion; // 0x300
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1]; // as many as palNumEntries
};
inline constexpr BYTE PC_RESERVED = 0x01;
inline constexpr BYTE PC_NOCOLLAPSE = 0x04;

struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;
    COLORREF lopnColor;
};
struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    LONG lbHatch;
};

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;
inline constexpr int DEFAULT_PALETTE = 15;

inline constexpr int PS_SOLID = 0;
inline constexpr int PS_NULL = 5;
inline constexpr UINT BS_SOLID = 0;
inline constexpr UINT BS_NULL = 1;

// System colours (GetSysColor; a class background may be a colour + 1).
inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_INACTIVECAPTION = 3;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
inline constexpr int COLOR_ACTIVEBORDER = 10;
inline constexpr int COLOR_INACTIVEBORDER = 11;
inline constexpr int COLOR_APPWORKSPACE = 12;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;
inline constexpr int COLOR_INFOTEXT = 23;
inline constexpr int COLOR_INFOBK = 24;
inline constexpr int COLOR_3DFACE = COLOR_BTNFACE;
inline constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
inline constexpr int COLOR_3DHILIGHT = COLOR_BTNHIGHLIGHT;

// Binary raster operations (SetROP2): all sixteen, R2_BLACK to R2_WHITE.
inline constexpr int R2_BLACK = 1;
inline constexpr int R2_NOT = 6;
inline constexpr int R2_XORPEN = 7;
inline constexpr int R2_NOTXORPEN = 10;
inline constexpr int R2_NOP = 11;
inline constexpr int R2_COPYPEN = 13;
inline constexpr int R2_WHITE = 16;

// Ternary raster operations (BitBlt): any of the 256, by the truth table in bits 16 to 23.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD PATINVERT = 0x005A0049;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// DrawEdge.
inline constexpr UINT BDR_RAISEDOUTER = 0x0001;
inline constexpr UINT BDR_SUNKENOUTER = 0x0002;
inline constexpr UINT BDR_RAISEDINNER = 0x0004;
inline constexpr UINT BDR_SUNKENINNER = 0x0008;
inline constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
inline constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
inline constexpr UINT BF_LEFT = 0x0001;
inline constexpr UINT BF_TOP = 0x0002;
inline constexpr UINT BF_RIGHT = 0x0004;
inline constexpr UINT BF_BOTTOM = 0x0008;
inline constexpr UINT BF_RECT = 0x000F;
inline constexpr UINT BF_MIDDLE = 0x0800;
inline constexpr UINT BF_ADJUST = 0x2000;

// DrawText.
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_CALCRECT = 0x0400;
inline constexpr UINT DT_NOPREFIX = 0x0800;

// LoadImage.
inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT IMAGE_ICON = 1;
inline constexpr UINT IMAGE_CURSOR = 2;
inline constexpr UINT LR_DEFAULTCOLOR = 0x0000;
inline constexpr UINT LR_CREATEDIBSECTION = 0x2000;
inline const char* const IDI_APPLICATION = MAKEINTRESOURCE(32512);

// Contexts and objects.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// FALSE for a handle that is not a live object, or one selected in a context; TRUE (and
// nothing done) for a stock object.
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
// BITMAP or DIBSECTION of a bitmap, LOGPEN, LOGBRUSH, the entry count (a WORD) of a palette;
// the bytes written, 0 for a dead handle or a buffer too small.
int GetObject(HGDIOBJ object, int size, void* buffer);
COLORREF GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);

// Bitmaps.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// 1, 4, 8, 16 (5-5-5), 24 or 32 bits, uncompressed; the colour table from info, the pixels
// at *bits (zeroed) for the caller to read and write.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, uint32_t section, DWORD offset);
// Device-dependent (a 1-bit picture stays 1-bit), colours mapped to the system palette's
// static entries at 8 bits or less. Null when the resource is missing or its header is bad.
HBITMAP LoadBitmap(HINSTANCE instance, const char* name);
// IMAGE_BITMAP (LR_CREATEDIBSECTION: a section in the picture's own format), IMAGE_ICON,
// IMAGE_CURSOR.
uint32_t LoadImage(HINSTANCE instance, const char* name, UINT type, int cx, int cy, UINT flags);
HICON LoadIcon(HINSTANCE instance, const char* name);
BOOL DestroyIcon(HICON icon);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// Drawing.
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// Lines leave out their last point, as GDI draws them.
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
// The brush is a handle or a system colour + 1.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);
// Inverts every other pixel of the rectangle's border; drawn twice it is gone.
BOOL DrawFocusRect(HDC dc, const RECT* rect);
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

// Text: 16 pixels high, glyphs 8 or 16 wide from the unifont hex files; a character without a
// glyph draws a box.
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
BOOL TextOut(HDC dc, int x, int y, const char* text, int length);
// The height of the text drawn; a '&' underlines the next character unless DT_NOPREFIX.
int DrawText(HDC dc, const char* text, int length, RECT* rect, UINT format);
BOOL GetTextExtentPoint32(HDC dc, const char* text, int length, SIZE* size);

// Palettes. At 8 bits per pixel the system palette has 256 entries, the first and last ten
// static; realising in the foreground takes the free entries for the palette's colours and
// tells every top-level window (WM_PALETTECHANGED, wParam the window realised for).
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* entries);
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color);

namespace detail {
// BeginPaint's context, the window's class background drawn first when erase is set.
HDC PaintContext(HWND window, bool erase);
// Keeps the picture of a cursor loaded from a module's resource (its hot spot in two words,
// then an icon's picture), for pictures of the screen; nothing when there is none.
void NoteCursorImage(HCURSOR cursor, HINSTANCE instance, const char* name);
// A copied cursor keeps the picture; the system's normal arrow takes the cursor's picture (none
// for Windows' own arrow).
void CopyCursorImage(HCURSOR from, HCURSOR to);
void NoteSystemArrowImage(HCURSOR cursor);
} // namespace detail

} // namespace win32
