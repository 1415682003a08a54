// The drawing state shared by gdi.cpp, gdi_palette.cpp, gdi_text.cpp and picture.cpp:
// surfaces, the object table and the system palette. It lives in the desktop's state, so a
// desktop reset forgets it.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/win32/gdi.h"

namespace win32::detail {

// Pixels in one of Windows' layouts: rows padded to 4 bytes, bottom up or top down.
struct Surface {
    int width = 0, height = 0;
    int bpp = 32;               // 1, 4, 8, 16, 24 or 32
    bool rgb565 = false;        // 16 bits as 5-6-5 (a 16-bit screen) rather than 5-5-5
    bool bottomUp = false;
    bool systemColors = false;  // 8 bits or less: indices of the system palette
    bool mono = false;          // a device-dependent 1-bit bitmap: blits use text and back colours
    std::vector<RGBQUAD> table; // 8 bits or less, when not systemColors
    std::vector<BYTE> bits;

    Surface() = default;
    Surface(int w, int h, int depth, bool bottomUpRows = false);
    int Stride() const { return ((width * bpp + 31) / 32) * 4; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    DWORD Mask() const { return bpp >= 32 ? 0xFFFFFFFF : (DWORD(1) << bpp) - 1; }
    // The stored value of a pixel inside the surface.
    DWORD Get(int x, int y) const;
    void Set(int x, int y, DWORD value);
    // A stored value as a colour, and the value nearest a colour (no palette of a context).
    COLORREF ColorOf(DWORD value) const;
    DWORD ValueOf(COLORREF color) const;
};

// A surface at the screen's depth (4 bits counts as 8: indices of the system palette).
std::shared_ptr<Surface> ScreenSurface(int width, int height);

enum class ObjectKind { DC, Pen, Brush, Bitmap, Palette, Font, Icon };

struct DCRecord {
    enum class Target { Screen, Window, Memory } target = Target::Screen;
    HWND window = 0;
    HPEN pen = 0;
    HBRUSH brush = 0;
    HBITMAP bitmap = 0; // a memory context's
    HPALETTE palette = 0;
    HFONT font = 0;
    int rop2 = R2_COPYPEN;
    COLORREF text = RGB(0, 0, 0);
    COLORREF back = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    POINT position{0, 0};
    bool background = false; // its palette realised in the background
};

struct PaletteRecord {
    std::vector<PALETTEENTRY> entries;
    std::vector<BYTE> systemIndex; // where each entry was realised
    bool realised = false;
};

struct IconRecord {
    std::shared_ptr<Surface> image; // 32 bits
    std::shared_ptr<Surface> mask;  // 1 bit: 1 keeps the background
    POINT hotSpot{0, 0};
    bool shared = false;            // loaded by LoadIcon: DestroyIcon leaves it
};

struct GdiObject {
    explicit GdiObject(ObjectKind k) : kind(k) {}
    ObjectKind kind;
    bool stock = false;
    DCRecord dc;
    LOGPEN pen{};
    LOGBRUSH brush{};
    std::shared_ptr<Surface> surface; // a bitmap's
    bool section = false;
    HDC selectedIn = 0;               // a bitmap's context
    PaletteRecord palette;
    IconRecord icon;
};

struct GdiState {
    std::map<uint32_t, GdiObject> objects;
    uint32_t next = 0x0100;
    std::map<int, HGDIOBJ> stock;
    std::array<RGBQUAD, 256> system{}; // the system palette
    std::array<bool, 256> systemTaken{};
    std::shared_ptr<Surface> screen;   // what is drawn on no window
    std::map<std::string, HICON> sharedIcons;
    std::map<HCURSOR, IconRecord> cursorImages; // cursors loaded from a module's resources
    std::optional<IconRecord> systemArrowImage; // the normal arrow replaced by such a cursor
};

GdiState& Gdi();
// A new context's pens, brush, palette and (memory) bitmap.
DCRecord DefaultContext(DCRecord::Target target);
GdiObject* FindObject(uint32_t handle, ObjectKind kind);
uint32_t AddObject(GdiObject object);
DCRecord* FindDC(HDC dc);
// The surface a context draws on; null for a dead context.
std::shared_ptr<Surface> TargetOf(const DCRecord& dc);
// A window's own surface, made or resized to the window's size.
std::shared_ptr<Surface> WindowSurface(HWND window);

// The system palette with its static entries only (8 bits), and the stored value nearest a
// colour through the context's palette.
void ResetSystemPalette(GdiState& g);
DWORD ContextValue(const DCRecord& dc, const Surface& s, COLORREF color);
// The index of the colour nearest among count entries.
int NearestEntry(const RGBQUAD* table, int count, COLORREF color);
std::vector<RGBQUAD> PaletteQuads(const PaletteRecord& palette);
COLORREF SystemColor(int index);

// An icon resource: a picture twice its height, the image's rows, then a black-and-white mask.
std::optional<IconRecord> ReadIcon(std::span<const BYTE> bytes);

// A device-independent picture (a BITMAPINFOHEADER, colours, pixels; "BM" file header
// allowed); null when damaged.
std::shared_ptr<Surface> ReadDib(std::span<const BYTE> bytes);
// Converts a picture to a surface of another format, colour by colour.
std::shared_ptr<Surface> Convert(const Surface& from, std::shared_ptr<Surface> to);

} // namespace win32::detail
