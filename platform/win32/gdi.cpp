/*
 * GDI calls over the shared object table of gdi_state. Contexts, pens, brushes, bitmaps, palettes
 * and icons all live in one handle space filled by AddObject, and a context record holds the
 * handles of its selected objects. Drawing opens a context's surface through TargetOf, turns
 * colours into pixel values with ContextValue, and combines them with the two- and three-operand
 * bit tables, truncating coordinates to 16 bits. Stock objects are made on first use and cached by
 * index. Display-mode calls work over ScreenModes and store their settings in the registry.
 */
#include "platform/win32/gdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "platform/win32/display.h"
#include "platform/win32/gdi_state.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"
#include "platform/win32/scheduler.h"

namespace win32 {

using namespace detail;

namespace {

// The fields EnumDisplaySettings fills and ChangeDisplaySettings reads as a mode change.
constexpr DWORD kModeFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;

// Creates or opens the key and writes a REG_SZ whose size counts the terminator. The key is closed
// whether the write worked or not, and the first failing code is returned.
LONG SetString(HKEY root, const char* path, const char* name, const std::string& value)
{
    HKEY key{};
    LONG rc = RegCreateKeyEx(root, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return rc;
}

// The rate a mode's settings key holds; 0 ("-1", missing or not a number) for the monitor's own.
DWORD StoredRate(const ScreenMode& mode)
{
    const auto stored = ReadModeSetting(mode, "RefreshRate");
    if (!stored)
        return 0;
    // Example: "75" gives 75, while "-1" and non-numeric text give 0.
    const long rate = std::strtol(stored->c_str(), nullptr, 10);
    return rate > 0 ? static_cast<DWORD>(rate) : 0;
}

// 15 and 16 bits count as one depth: a 15-bit request fits a 16-bit mode, and switching between
// them needs no restart.
bool SameDepth(DWORD a, DWORD b) { return a == b || (a == 15 && b == 16) || (a == 16 && b == 15); }

} // namespace

// A null window gives a screen context. Each call makes a new context object, which ReleaseDC
// erases.
HDC GetDC(HWND window)
{
    PlatformCall();
    if (window && !IsWindow(window))
        return 0;
    GdiObject o{ObjectKind::DC};
    o.dc = DefaultContext(window ? DCRecord::Target::Window : DCRecord::Target::Screen);
    o.dc.window = window;
    return AddObject(std::move(o));
}

// Memory contexts are refused and go through DeleteDC. The window argument is not checked against
// the context.
int ReleaseDC(HWND /*window*/, HDC dc)
{
    PlatformCall();
    const DCRecord* record = FindDC(dc);
    if (!record || record->target == DCRecord::Target::Memory)
        return 0;
    Gdi().objects.erase(dc);
    return 1;
}

// With erase, the whole surface is painted with the class background, which may be a system colour
// index plus one (see BrushColor).
HDC detail::PaintContext(HWND window, bool erase)
{
    const HDC dc = GetDC(window);
    if (!dc || !erase)
        return dc;
    const auto surface = WindowSurface(window);
    const HBRUSH background = GetClassLong(window, GCL_HBRBACKGROUND);
    if (surface && background) {
        const RECT all{0, 0, surface->width, surface->height};
        FillRect(dc, &all, background);
    }
    return dc;
}

// Answers come from the current screen mode whatever kind of context is asked, memory ones
// included.
int GetDeviceCaps(HDC dc, int index)
{
    PlatformCall();
    if (!FindDC(dc))
        return 0;
    const ScreenMode mode = CurrentScreenMode();
    const bool palette = mode.bitsPerPixel == 8;
    switch (index) {
    case HORZRES: return static_cast<int>(mode.width);
    case VERTRES: return static_cast<int>(mode.height);
    case BITSPIXEL: return static_cast<int>(mode.bitsPerPixel);
    case PLANES: return 1;
    // Example: at 8 bits NUMCOLORS is 20, SIZEPALETTE 256 and NUMRESERVED 20; above 8 bits they
    // are -1, 0 and 0.
    case NUMCOLORS: return mode.bitsPerPixel <= 4 ? 16 : palette ? 20 : -1;
    case RASTERCAPS: return RC_BITBLT | RC_DIBTODEV | (palette ? RC_PALETTE : 0);
    case SIZEPALETTE: return palette ? 256 : mode.bitsPerPixel <= 4 ? 16 : 0;
    case NUMRESERVED: return palette ? 20 : 0;
    case VREFRESH: return static_cast<int>(mode.refreshRate);
    default: return 0;
    }
}

int ExtEscape(HDC dc, int escape, int inSize, const char* in, int outSize, char* out)
{
    PlatformCall();
    // Negative sizes, or a size with no buffer, return -1; a null buffer with size 0 becomes an
    // empty span.
    if (!FindDC(dc) || inSize < 0 || outSize < 0 || (inSize > 0 && !in) || (outSize > 0 && !out))
        return -1;
    const std::span<const BYTE> input(reinterpret_cast<const BYTE*>(in), in ? size_t(inSize) : 0);
    const std::span<BYTE> output(reinterpret_cast<BYTE*>(out), out ? size_t(outSize) : 0);
    return DisplayEscape(static_cast<DWORD>(escape), input, output);
}

// device is ignored and modeNumber indexes ScreenModes, so callers enumerate from 0 until FALSE.
// The refresh rate is not filled and DM_DISPLAYFREQUENCY is not set.
BOOL EnumDisplaySettings(const char* /*device*/, DWORD modeNumber, DEVMODE* mode)
{
    PlatformCall();
    if (!mode)
        return 0;
    const std::vector<ScreenMode> modes = ScreenModes();
    if (modeNumber >= modes.size())
        return 0;
    std::memset(mode, 0, sizeof *mode);
    // Eight bytes copy the name with its terminator.
    std::memcpy(mode->dmDeviceName, "DISPLAY", 8);
    mode->dmSize = sizeof *mode;
    mode->dmFields = kModeFields;
    mode->dmBitsPerPel = modes[modeNumber].bitsPerPixel;
    mode->dmPelsWidth = modes[modeNumber].width;
    mode->dmPelsHeight = modes[modeNumber].height;
    return 1;
}

LONG ChangeDisplaySettings(DEVMODE* mode, DWORD flags)
{
    PlatformCall();
    const ScreenMode current = CurrentScreenMode();
    // A null mode reports success without changing anything.
    if (!mode)
        return DISP_CHANGE_SUCCESSFUL;
    // With no size or depth field, only an untested frequency request does anything. Even then it
    // reapplies the current mode with the rate from the settings key; dmDisplayFrequency itself is
    // never read.
    if (!(mode->dmFields & kModeFields)) {
        if (!(mode->dmFields & DM_DISPLAYFREQUENCY) || (flags & CDS_TEST))
            return DISP_CHANGE_SUCCESSFUL;
        // The rate alone: the driver takes up what the mode's settings key holds now.
        ScreenMode wanted = current;
        wanted.refreshRate = StoredRate(current);
        return SetScreenMode(wanted) ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED;
    }
    // Fields not given keep the current values.
    ScreenMode wanted = current;
    if (mode->dmFields & DM_PELSWIDTH)
        wanted.width = mode->dmPelsWidth;
    if (mode->dmFields & DM_PELSHEIGHT)
        wanted.height = mode->dmPelsHeight;
    if (mode->dmFields & DM_BITSPERPEL)
        wanted.bitsPerPixel = mode->dmBitsPerPel;
    bool offered = false;
    // Some offered mode must have the same size and a SameDepth depth.
    for (const ScreenMode& m : ScreenModes())
        offered = offered ||
                  (m.width == wanted.width && m.height == wanted.height && SameDepth(m.bitsPerPixel, wanted.bitsPerPixel));
    if (!offered)
        return DISP_CHANGE_BADMODE;
    const bool restart = !SameDepth(wanted.bitsPerPixel, current.bitsPerPixel);
    // A test returns before the registry is written.
    if (flags & CDS_TEST)
        return restart ? DISP_CHANGE_RESTART : DISP_CHANGE_SUCCESSFUL;
    // Example: 640x480 at 8 bits stores Resolution "640,480" and BitsPerPixel "8". This happens
    // before the restart return, so a depth change is saved even though the mode does not change
    // now.
    if (flags & CDS_UPDATEREGISTRY) {
        const std::string size = std::to_string(wanted.width) + "," + std::to_string(wanted.height);
        if (SetString(HKEY_CURRENT_CONFIG, "Display\\Settings", "Resolution", size) != ERROR_SUCCESS ||
            SetString(HKEY_CURRENT_CONFIG, "Display\\Settings", "BitsPerPixel", std::to_string(wanted.bitsPerPixel)) !=
                ERROR_SUCCESS)
            return DISP_CHANGE_FAILED;
    }
    if (restart)
        return DISP_CHANGE_RESTART;
    // Same size, including a 15/16-bit swap, needs no SetScreenMode.
    if (wanted.width == current.width && wanted.height == current.height)
        return DISP_CHANGE_SUCCESSFUL;
    wanted.refreshRate = StoredRate(wanted);
    return SetScreenMode(wanted) ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED;
}

// Only SPI_SETDESKWALLPAPER is handled; everything else returns 0. A null name is recorded and
// stored as an empty string.
BOOL SystemParametersInfo(UINT action, UINT /*uiParam*/, void* pvParam, UINT winIni)
{
    PlatformCall();
    if (action != SPI_SETDESKWALLPAPER)
        return 0;
    const std::string file = pvParam ? static_cast<const char*>(pvParam) : "";
    RecordProcessEvent("wallpaper \"" + file + "\"");
    if ((winIni & SPIF_UPDATEINIFILE) &&
        SetString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "Wallpaper", file) != ERROR_SUCCESS)
        return 0;
    return 1;
}

// ---- Objects ----

namespace {

// The stock objects, made on first use; DeleteObject leaves them.
struct StockEntry {
    // The GetStockObject index the entry answers to.
    int index;
    ObjectKind kind;
    COLORREF color;
    // Colour and style are used for brushes and pens only; fonts and the palette get neither.
    UINT style; // BS_ or PS_
};
constexpr StockEntry kStock[] = {
    {WHITE_BRUSH, ObjectKind::Brush, RGB(255, 255, 255), BS_SOLID},
    {LTGRAY_BRUSH, ObjectKind::Brush, RGB(192, 192, 192), BS_SOLID},
    {GRAY_BRUSH, ObjectKind::Brush, RGB(128, 128, 128), BS_SOLID},
    {DKGRAY_BRUSH, ObjectKind::Brush, RGB(64, 64, 64), BS_SOLID},
    {BLACK_BRUSH, ObjectKind::Brush, RGB(0, 0, 0), BS_SOLID},
    {NULL_BRUSH, ObjectKind::Brush, RGB(0, 0, 0), BS_NULL},
    {WHITE_PEN, ObjectKind::Pen, RGB(255, 255, 255), PS_SOLID},
    {BLACK_PEN, ObjectKind::Pen, RGB(0, 0, 0), PS_SOLID},
    {NULL_PEN, ObjectKind::Pen, RGB(0, 0, 0), PS_NULL},
    {SYSTEM_FONT, ObjectKind::Font, 0, 0},
    {DEFAULT_PALETTE, ObjectKind::Palette, 0, 0},
    {DEFAULT_GUI_FONT, ObjectKind::Font, 0, 0},
};
// Each system colour's brush sits among the stock objects past these.
constexpr int kSysColorBrushBase = 0x100;
// A memory context's first bitmap: one black-and-white pixel.
constexpr int kDefaultBitmap = 0x200;

// Each index is built once and cached in g.stock, and marked stock so DeleteObject keeps it.
HGDIOBJ Stock(int index)
{
    GdiState& g = Gdi();
    if (const auto it = g.stock.find(index); it != g.stock.end())
        return it->second;
    GdiObject o{ObjectKind::Brush};
    o.stock = true;
    // One solid brush per system colour, for indexes from the base through base + COLOR_INFOBK.
    if (index >= kSysColorBrushBase && index <= kSysColorBrushBase + COLOR_INFOBK) {
        o.brush = {BS_SOLID, SystemColor(index - kSysColorBrushBase), 0};
    } else if (index == kDefaultBitmap) {
        o.kind = ObjectKind::Bitmap;
        o.surface = std::make_shared<Surface>(1, 1, 1);
        o.surface->mono = true;
    } else {
        const StockEntry* entry = nullptr;
        // Linear scan; the entries have distinct indexes, so at most one matches.
        for (const StockEntry& e : kStock)
            entry = e.index == index ? &e : entry;
        // An unknown index returns 0 and nothing is cached.
        if (!entry)
            return 0;
        o.kind = entry->kind;
        if (o.kind == ObjectKind::Brush)
            o.brush = {entry->style, entry->color, 0};
        else if (o.kind == ObjectKind::Pen)
            o.pen = {entry->style, {1, 0}, entry->color};
    }
    return g.stock[index] = AddObject(std::move(o));
}

} // namespace

// A new context starts with the black pen, white brush, system font and default palette. A memory
// context also starts on the shared 1x1 black-and-white bitmap.
DCRecord detail::DefaultContext(DCRecord::Target target)
{
    DCRecord dc;
    dc.target = target;
    dc.pen = Stock(BLACK_PEN);
    dc.brush = Stock(WHITE_BRUSH);
    dc.font = Stock(SYSTEM_FONT);
    dc.palette = Stock(DEFAULT_PALETTE);
    if (target == DCRecord::Target::Memory)
        dc.bitmap = Stock(kDefaultBitmap);
    return dc;
}

HGDIOBJ GetStockObject(int index)
{
    PlatformCall();
    // Indexes from kSysColorBrushBase up are refused, so system-colour brushes come only through
    // GetSysColorBrush and the default bitmap only through DefaultContext.
    return index >= 0 && index < kSysColorBrushBase ? Stock(index) : 0;
}

COLORREF GetSysColor(int index)
{
    PlatformCall();
    return SystemColor(index);
}

HBRUSH GetSysColorBrush(int index)
{
    PlatformCall();
    // Each index maps to one cached brush, so repeated calls return the same handle.
    return index >= 0 && index <= COLOR_INFOBK ? Stock(kSysColorBrushBase + index) : 0;
}

HDC CreateCompatibleDC(HDC dc)
{
    PlatformCall();
    // A null reference context is allowed; a given one is only checked to exist.
    if (dc && !FindDC(dc))
        return 0;
    GdiObject o{ObjectKind::DC};
    o.dc = DefaultContext(DCRecord::Target::Memory);
    return AddObject(std::move(o));
}

BOOL DeleteDC(HDC dc)
{
    PlatformCall();
    const DCRecord* record = FindDC(dc);
    if (!record)
        return 0;
    // Frees the selected bitmap so it can be deleted or selected elsewhere; other selected objects
    // stay.
    if (GdiObject* bitmap = FindObject(record->bitmap, ObjectKind::Bitmap); bitmap && bitmap->selectedIn == dc)
        bitmap->selectedIn = 0;
    Gdi().objects.erase(dc);
    return 1;
}

// Returns the previously selected handle of the same kind, or 0. Palettes and other kinds are not
// selected here.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    PlatformCall();
    DCRecord* record = FindDC(dc);
    const auto it = Gdi().objects.find(object);
    if (!record || it == Gdi().objects.end())
        return 0;
    GdiObject& o = it->second;
    const auto swap = [](uint32_t& slot, uint32_t value) { return std::exchange(slot, value); };
    switch (o.kind) {
    case ObjectKind::Pen: return swap(record->pen, object);
    case ObjectKind::Brush: return swap(record->brush, object);
    case ObjectKind::Font: return swap(record->font, object);
    case ObjectKind::Bitmap: {
        // Only a memory context takes a bitmap, and a bitmap sits in one context at a time.
        if (record->target != DCRecord::Target::Memory || (o.selectedIn && o.selectedIn != dc))
            return 0;
        // The bitmap being replaced becomes free.
        if (GdiObject* old = FindObject(record->bitmap, ObjectKind::Bitmap))
            old->selectedIn = 0;
        // The stock bitmap is never tied to a context, so every new memory context can start on
        // it.
        if (!o.stock)
            o.selectedIn = dc;
        return swap(record->bitmap, object);
    }
    default: return 0;
    }
}

BOOL DeleteObject(HGDIOBJ object)
{
    PlatformCall();
    GdiState& g = Gdi();
    const auto it = g.objects.find(object);
    // Contexts go through DeleteDC and icons through DestroyIcon.
    if (it == g.objects.end() || it->second.kind == ObjectKind::DC || it->second.kind == ObjectKind::Icon)
        return 0;
    // Stock objects report success but stay.
    if (it->second.stock)
        return 1;
    // A bitmap still selected in a memory context cannot be deleted.
    if (it->second.selectedIn)
        return 0;
    // The same holds for a pen, brush, palette or font still selected in any context; the bitmap
    // slot is covered by selectedIn above.
    for (const auto& [handle, other] : g.objects)
        if (other.kind == ObjectKind::DC && (other.dc.pen == object || other.dc.brush == object ||
                                             other.dc.palette == object || other.dc.font == object))
            return 0;
    g.objects.erase(it);
    return 1;
}

int GetObject(HGDIOBJ object, int size, void* buffer)
{
    PlatformCall();
    const auto it = Gdi().objects.find(object);
    if (it == Gdi().objects.end() || size < 0)
        return 0;
    const GdiObject& o = it->second;
    // With no buffer, returns the size needed; a buffer smaller than the value gets nothing and 0.
    const auto give = [&](const auto& value) {
        if (!buffer)
            return int(sizeof value);
        if (size_t(size) < sizeof value)
            return 0;
        std::memcpy(buffer, &value, sizeof value);
        return int(sizeof value);
    };
    switch (o.kind) {
    case ObjectKind::Pen: return give(o.pen);
    case ObjectKind::Brush: return give(o.brush);
    // A palette reports its entry count as a WORD.
    case ObjectKind::Palette: return give(WORD(o.palette.entries.size()));
    case ObjectKind::Bitmap: {
        const Surface& s = *o.surface;
        DIBSECTION dib{};
        // Only a DIB section exposes its bits pointer.
        dib.dsBm = BITMAP{0, s.width, s.height, s.Stride(), 1, WORD(s.bpp), o.section ? const_cast<BYTE*>(s.bits.data()) : nullptr};
        // The full DIBSECTION is given only for a section and a buffer that holds it; otherwise
        // the BITMAP part. Its height is positive for bottom-up surfaces and negative for top-down
        // ones.
        if (o.section && size_t(size) >= sizeof dib) {
            dib.dsBmih = {sizeof(BITMAPINFOHEADER), s.width, s.bottomUp ? s.height : -s.height, 1, WORD(s.bpp), BI_RGB,
                          DWORD(s.bits.size()), 0, 0, DWORD(s.table.size()), 0};
            return give(dib);
        }
        return give(dib.dsBm);
    }
    default: return 0;
    }
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    PlatformCall();
    GdiObject o{ObjectKind::Pen};
    // Every style but PS_NULL becomes solid, and widths below 1 become 1.
    o.pen = {UINT(style == PS_NULL ? PS_NULL : PS_SOLID), {std::max(width, 1), 0}, color};
    return AddObject(std::move(o));
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    PlatformCall();
    GdiObject o{ObjectKind::Brush};
    o.brush = {BS_SOLID, color, 0};
    return AddObject(std::move(o));
}

// ---- Bitmaps ----

namespace {

// section marks DIB sections for GetObject.
HBITMAP AddBitmap(std::shared_ptr<Surface> surface, bool section)
{
    GdiObject o{ObjectKind::Bitmap};
    o.surface = std::move(surface);
    o.section = section;
    return AddObject(std::move(o));
}

constexpr int kBitmapLimit = 16384;

// Both sides must lie from 1 to kBitmapLimit.
bool SizeFits(int width, int height)
{
    return width > 0 && height > 0 && width <= kBitmapLimit && height <= kBitmapLimit;
}

} // namespace

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height)
{
    PlatformCall();
    const DCRecord* record = FindDC(dc);
    if (!record || !SizeFits(width, height))
        return 0;
    // A memory context still on its first bitmap makes black-and-white ones, as Windows does.
    if (record->target == DCRecord::Target::Memory) {
        // Any black-and-white surface selected in the memory context, not only the stock one,
        // makes the new bitmap black-and-white.
        const auto target = TargetOf(*record);
        if (target && target->mono) {
            auto s = std::make_shared<Surface>(width, height, 1);
            s->mono = true;
            return AddBitmap(s, false);
        }
    }
    // Screen and window contexts, and memory contexts on a colour bitmap, get a screen-format
    // bitmap.
    return AddBitmap(ScreenSurface(width, height), false);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    PlatformCall();
    if (!SizeFits(width, height) || planes != 1 || bitsPerPixel != 1)
        return 0; // only black-and-white bitmaps are made this way here
    auto s = std::make_shared<Surface>(width, height, 1);
    s->mono = true;
    if (bits) {
        // Rows padded to 2 bytes, as device-dependent bitmaps are.
        const int rowBytes = ((width + 15) / 16) * 2;
        for (int y = 0; y < height; ++y)
            std::memcpy(s->bits.data() + size_t(y) * size_t(s->Stride()),
                        static_cast<const BYTE*>(bits) + size_t(y) * size_t(rowBytes), size_t((width + 7) / 8));
    }
    return AddBitmap(s, false);
}

HBITMAP CreateDIBSection(HDC /*dc*/, const BITMAPINFO* info, UINT usage, void** bits, uint32_t /*section*/,
                         DWORD /*offset*/)
{
    PlatformCall();
    // Cleared first so every failure leaves *bits null.
    if (bits)
        *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS)
        return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const int bpp = h.biBitCount;
    // A negative height means top-down rows; the surface is bottom-up only for a positive height.
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (h.biSize < sizeof h || h.biCompression != BI_RGB || !SizeFits(h.biWidth, height) ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
        return 0;
    auto s = std::make_shared<Surface>(h.biWidth, height, bpp, h.biHeight > 0);
    if (bpp <= 8) {
        // biClrUsed counts only when nonzero and below the full table. Example: 8 bits with
        // biClrUsed 16 copies 16 entries; with 0, all 256.
        const size_t colors = h.biClrUsed && h.biClrUsed < (1u << bpp) ? h.biClrUsed : size_t(1) << bpp;
        s->table.assign(info->bmiColors, info->bmiColors + colors);
    }
    // The pointer is into the surface's own storage, which the bitmap object shares.
    if (bits)
        *bits = s->bits.data();
    return AddBitmap(s, true);
}

namespace {

std::optional<std::span<const BYTE>> Resource(HINSTANCE instance, const char* name, WORD type)
{
    const auto id = reinterpret_cast<uintptr_t>(name);
    // Only integer IDs, passed as pointer values below 0x10000, name a resource; string names give
    // nothing.
    if (!name || id >= 0x10000)
        return std::nullopt; // resources are named by number here
    return LoadModuleResource(instance, type, WORD(id));
}

} // namespace

HBITMAP LoadBitmap(HINSTANCE instance, const char* name)
{
    PlatformCall();
    const auto bytes = Resource(instance, name, RT_BITMAP);
    const auto picture = bytes ? ReadDib(*bytes) : nullptr;
    if (!picture)
        return 0;
    // One-bit pictures stay black-and-white; others convert to the screen format.
    if (picture->bpp == 1) {
        auto mono = std::make_shared<Surface>(picture->width, picture->height, 1);
        mono->mono = true;
        return AddBitmap(Convert(*picture, mono), false);
    }
    return AddBitmap(Convert(*picture, ScreenSurface(picture->width, picture->height)), false);
}

// An icon resource is one DIB whose height covers the colour image and the AND mask together. The
// height is halved so ReadDib reads only the image, and the mask rows follow the header, colour
// table and image bits.
std::optional<IconRecord> detail::ReadIcon(std::span<const BYTE> bytes)
{
    BITMAPINFOHEADER h{};
    if (bytes.size() < sizeof h)
        return std::nullopt;
    std::memcpy(&h, bytes.data(), sizeof h);
    // A non-positive or odd height cannot be split into the two halves.
    if (h.biHeight <= 0 || h.biHeight % 2)
        return std::nullopt;
    std::vector<BYTE> image(bytes.begin(), bytes.end());
    h.biHeight /= 2;
    std::memcpy(image.data(), &h, sizeof h);
    IconRecord icon;
    const auto picture = ReadDib(image);
    if (!picture)
        return std::nullopt;
    icon.image = Convert(*picture, std::make_shared<Surface>(picture->width, picture->height, 32));
    // The mask is one bit per pixel, stored bottom-up like the DIB rows it is copied from.
    icon.mask = std::make_shared<Surface>(picture->width, picture->height, 1, true);
    const size_t colors = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : size_t(1) << h.biBitCount) : 0;
    // Example: a 32x32 icon at 4 bits puts the mask after biSize bytes, 16 x 4 table bytes and the
    // image's bits.
    const size_t at = h.biSize + colors * 4 + picture->bits.size();
    // Refuses resources too short to hold the whole mask.
    if (bytes.size() < at || bytes.size() - at < icon.mask->bits.size())
        return std::nullopt;
    std::memcpy(icon.mask->bits.data(), bytes.data() + at, icon.mask->bits.size());
    return icon;
}

void detail::NoteCursorImage(HCURSOR cursor, HINSTANCE instance, const char* name)
{
    const auto bytes = Resource(instance, name, RT_CURSOR);
    // A cursor resource starts with two little-endian 16-bit hot spot values, then an icon DIB.
    if (!cursor || !bytes || bytes->size() < 4)
        return;
    auto image = ReadIcon(bytes->subspan(4));
    if (!image)
        return;
    image->hotSpot = {LONG((*bytes)[0] | (*bytes)[1] << 8), LONG((*bytes)[2] | (*bytes)[3] << 8)};
    Gdi().cursorImages[cursor] = std::move(*image);
}

void detail::CopyCursorImage(HCURSOR from, HCURSOR to)
{
    auto& images = Gdi().cursorImages;
    // Nothing is copied when from has no recorded image.
    if (const auto it = images.find(from); it != images.end())
        images[to] = it->second;
}

void detail::NoteSystemArrowImage(HCURSOR cursor)
{
    auto& images = Gdi().cursorImages;
    const auto it = images.find(cursor);
    // A cursor with no recorded image clears the system arrow image.
    Gdi().systemArrowImage = it == images.end() ? std::nullopt : std::optional(it->second);
}

namespace {

// Windows' own icon: a white square in a black frame.
IconRecord ApplicationIcon()
{
    IconRecord icon;
    icon.image = std::make_shared<Surface>(32, 32, 32);
    icon.mask = std::make_shared<Surface>(32, 32, 1);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The inside is a 24x24 square from 4 to 27, and its frame is the square's outer ring
            // of pixels.
            const bool inside = x >= 4 && x < 28 && y >= 4 && y < 28;
            const bool frame = inside && (x == 4 || x == 27 || y == 4 || y == 27);
            icon.image->Set(x, y, inside && !frame ? 0xFFFFFF : 0);
            // Mask 0 inside shows the image; mask 1 outside, where the image is 0, leaves the
            // screen unchanged under DrawIcon.
            icon.mask->Set(x, y, inside ? 0 : 1);
        }
    return icon;
}

} // namespace

HICON LoadIcon(HINSTANCE instance, const char* name)
{
    PlatformCall();
    const auto id = reinterpret_cast<uintptr_t>(name);
    // Cached by instance and id; the cached handle is reused only while its object still exists.
    const std::string key = std::to_string(instance) + ":" + std::to_string(id);
    GdiState& g = Gdi();
    if (const auto it = g.sharedIcons.find(key); it != g.sharedIcons.end() && FindObject(it->second, ObjectKind::Icon))
        return it->second;
    std::optional<IconRecord> icon;
    // Only a null instance with IDI_APPLICATION gets the built-in icon.
    if (!instance && name == IDI_APPLICATION) {
        icon = ApplicationIcon();
    } else if (const auto bytes = Resource(instance, name, RT_ICON)) {
        icon = ReadIcon(*bytes);
    }
    if (!icon) {
        SetLastError(ERROR_RESOURCE_NOT_FOUND);
        return 0;
    }
    // Shared icons survive DestroyIcon, so repeated loads keep one object.
    icon->shared = true;
    GdiObject o{ObjectKind::Icon};
    o.icon = std::move(*icon);
    return g.sharedIcons[key] = AddObject(std::move(o));
}

BOOL DestroyIcon(HICON icon)
{
    PlatformCall();
    const GdiObject* o = FindObject(icon, ObjectKind::Icon);
    if (!o)
        return 0;
    // A shared icon stays in the table, and the call still reports success.
    if (!o->icon.shared)
        Gdi().objects.erase(icon);
    return 1;
}

// cx and cy are ignored; icons and cursors are delegated to LoadIcon and LoadCursor.
uint32_t LoadImage(HINSTANCE instance, const char* name, UINT type, int /*cx*/, int /*cy*/, UINT flags)
{
    PlatformCall();
    if (type == IMAGE_ICON)
        return LoadIcon(instance, name);
    if (type == IMAGE_CURSOR)
        return LoadCursor(instance, name);
    if (type != IMAGE_BITMAP)
        return 0;
    // Without LR_CREATEDIBSECTION a bitmap converts as LoadBitmap does; with it, the decoded
    // picture keeps its own format and is marked a section.
    if (!(flags & LR_CREATEDIBSECTION))
        return LoadBitmap(instance, name);
    const auto bytes = Resource(instance, name, RT_BITMAP);
    auto picture = bytes ? ReadDib(*bytes) : nullptr;
    return picture ? AddBitmap(std::move(picture), true) : 0;
}

// ---- Drawing ----

namespace {

// Windows 95's GDI keeps coordinates in 16 bits; so do these routines, which also bounds every
// walk along a line or a border.
int Coord(LONG v) { return int16_t(v); }
// Example: 70000 becomes 4464 and 40000 becomes -25536.
RECT Coords(const RECT& r) { return {Coord(r.left), Coord(r.top), Coord(r.right), Coord(r.bottom)}; }

// A context and the surface it draws on.
struct Target {
    DCRecord* dc = nullptr;
    std::shared_ptr<Surface> surface;
    // True only for a known context that has a surface.
    explicit operator bool() const { return dc && surface; }
};

// Leaves the surface empty when the context is unknown.
Target Open(HDC dc)
{
    Target t;
    t.dc = FindDC(dc);
    if (t.dc)
        t.surface = TargetOf(*t.dc);
    return t;
}

// Any of the sixteen binary operations: bit i of (mode - 1) is the result for pen bit (i >> 1)
// and destination bit (i & 1).
DWORD Rop2(int mode, DWORD pen, DWORD dest)
{
    // Example: mode 13 gives table 0b1100, bits 2 and 3, so the result is the pen; mode 7 gives
    // 0b0110, pen XOR destination.
    const unsigned table = unsigned(mode - 1) & 15;
    DWORD result = 0;
    for (unsigned i = 0; i < 4; ++i)
        if (table >> i & 1)
            result |= ((i & 2) ? pen : ~pen) & ((i & 1) ? dest : ~dest);
    return result;
}

// Any of the 256 ternary operations: bit i of the code is the result for pattern bit (i >> 2),
// source bit (i >> 1 & 1) and destination bit (i & 1).
DWORD Rop3(BYTE code, DWORD pattern, DWORD source, DWORD dest)
{
    // Example: code 0xCC sets bits 2, 3, 6 and 7, all with the source bit set, so the result is
    // the source; 0xF0 gives the pattern.
    DWORD result = 0;
    for (unsigned i = 0; i < 8; ++i)
        if (code >> i & 1)
            result |= ((i & 4) ? pattern : ~pattern) & ((i & 2) ? source : ~source) & ((i & 1) ? dest : ~dest);
    return result;
}

// Points outside the surface are dropped; the context's ROP2 combines the value with the pixel.
void Plot(Surface& s, int x, int y, int mode, DWORD value)
{
    if (s.Inside(x, y))
        s.Set(x, y, Rop2(mode, value, s.Get(x, y)));
}

const LOGPEN* PenOf(const DCRecord& dc)
{
    const GdiObject* pen = FindObject(dc.pen, ObjectKind::Pen);
    // A missing or PS_NULL pen gives null, and then Line draws nothing.
    return pen && pen->pen.lopnStyle != PS_NULL ? &pen->pen : nullptr;
}

// A pen's dot: a square as wide as the pen, centred on the point.
void PenDot(const Target& t, const LOGPEN& pen, DWORD value, int x, int y)
{
    const Surface& s = *t.surface;
    // Example: width 3 at x 10 covers 9 to 11, and width 2 covers 9 to 10. The 64-bit sums cannot
    // overflow, and the square is clipped to the surface.
    const int64_t width = std::max<int64_t>(pen.lopnWidth.x, 1), left = x - width / 2, top = y - width / 2;
    for (int64_t py = std::max<int64_t>(top, 0); py < std::min<int64_t>(top + width, s.height); ++py)
        for (int64_t px = std::max<int64_t>(left, 0); px < std::min<int64_t>(left + width, s.width); ++px)
            Plot(*t.surface, int(px), int(py), t.dc->rop2, value);
}

// Bresenham's walk from one point towards another, leaving the last point out.
void Line(const Target& t, POINT from, POINT to)
{
    const LOGPEN* pen = PenOf(*t.dc);
    if (!pen)
        return;
    const DWORD value = ContextValue(*t.dc, *t.surface, pen->lopnColor);
    // Endpoints are truncated to 16 bits, so the walk spans fewer than 65536 steps per axis; equal
    // endpoints draw nothing.
    from = {Coord(from.x), Coord(from.y)};
    to = {Coord(to.x), Coord(to.y)};
    const int dx = std::abs(to.x - from.x), dy = -std::abs(to.y - from.y);
    const int sx = from.x < to.x ? 1 : -1, sy = from.y < to.y ? 1 : -1;
    int error = dx + dy;
    for (int x = from.x, y = from.y; x != to.x || y != to.y;) {
        PenDot(t, *pen, value, x, y);
        const int twice = 2 * error;
        // The error term decides, at each step, whether x, y or both advance.
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
}

std::optional<COLORREF> BrushColor(HBRUSH brush)
{
    // Values 1 to COLOR_INFOBK + 1 are read as a system colour index plus one: value 6 gives
    // SystemColor(5).
    if (brush && brush <= COLOR_INFOBK + 1)
        return SystemColor(int(brush) - 1);
    const GdiObject* o = FindObject(brush, ObjectKind::Brush);
    // Unknown and BS_NULL brushes give no colour, so nothing is painted.
    if (!o || o->brush.lbStyle == BS_NULL)
        return std::nullopt;
    return o->brush.lbColor;
}

// Fills [left, right) x [top, bottom) inside the surface with a value.
void Fill(Surface& s, RECT r, DWORD value)
{
    // Clipped to the surface; the value is written directly, without ROP2.
    r = {std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, s.width),
         std::min<LONG>(r.bottom, s.height)};
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            s.Set(x, y, value);
}

bool SameFormat(const Surface& a, const Surface& b)
{
    // Raw values copy unchanged only when depth, layout flags and colour table all agree; surfaces
    // using system colours skip the table compare.
    if (a.bpp != b.bpp || a.rgb565 != b.rgb565 || a.systemColors != b.systemColors || a.mono != b.mono)
        return false;
    return a.systemColors ||
           (a.table.size() == b.table.size() &&
            (a.table.empty() || std::memcmp(a.table.data(), b.table.data(), a.table.size() * sizeof(RGBQUAD)) == 0));
}

} // namespace

int SetROP2(HDC dc, int mode)
{
    PlatformCall();
    DCRecord* record = FindDC(dc);
    // The previous mode is returned; a mode outside R2_BLACK to R2_WHITE returns 0 and changes
    // nothing.
    if (!record || mode < R2_BLACK || mode > R2_WHITE)
        return 0;
    return std::exchange(record->rop2, mode);
}

int GetROP2(HDC dc)
{
    PlatformCall();
    const DCRecord* record = FindDC(dc);
    return record ? record->rop2 : 0;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous)
{
    PlatformCall();
    DCRecord* record = FindDC(dc);
    if (!record)
        return 0;
    if (previous)
        *previous = record->position;
    // Stored as given; Line truncates it later.
    record->position = {x, y};
    return 1;
}

BOOL LineTo(HDC dc, int x, int y)
{
    PlatformCall();
    const Target t = Open(dc);
    if (!t)
        return 0;
    Line(t, t.dc->position, {x, y});
    // The position moves even when a null pen drew nothing.
    t.dc->position = {x, y};
    return 1;
}

BOOL Polyline(HDC dc, const POINT* points, int count)
{
    PlatformCall();
    const Target t = Open(dc);
    if (!t || !points || count < 2)
        return 0;
    // Each segment leaves out its end point, which the next segment starts on, so only the final
    // point is left undrawn. The current position is not used or moved.
    for (int i = 1; i < count; ++i)
        Line(t, points[i - 1], points[i]);
    return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    PlatformCall();
    const Target t = Open(dc);
    if (!t)
        return 0;
    // Example: (0,0,4,4) fills pixels 1 to 2 both ways with the brush through ROP2, and outlines
    // rows and columns 0 and 3 with the pen.
    left = Coord(left), top = Coord(top), right = Coord(right), bottom = Coord(bottom);
    if (const auto color = BrushColor(t.dc->brush)) {
        const DWORD value = ContextValue(*t.dc, *t.surface, *color);
        for (int y = std::max(top + 1, 0); y < std::min(bottom - 1, t.surface->height); ++y)
            for (int x = std::max(left + 1, 0); x < std::min(right - 1, t.surface->width); ++x)
                Plot(*t.surface, x, y, t.dc->rop2, value);
    }
    // The closing segment ends where the first began, so every corner is drawn exactly once.
    const POINT corners[] = {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}, {left, top}};
    for (int i = 1; i < 5; ++i)
        Line(t, corners[i - 1], corners[i]);
    return 1;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    PlatformCall();
    const Target t = Open(dc);
    // The rectangle is not truncated by Coord here, and a brush with no colour still returns 1
    // having painted nothing.
    const auto color = BrushColor(brush);
    if (!t || !rect)
        return 0;
    if (color)
        Fill(*t.surface, *rect, ContextValue(*t.dc, *t.surface, *color));
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    PlatformCall();
    const Target t = Open(dc);
    const auto color = BrushColor(brush);
    if (!t || !rect || !color)
        return 0;
    // A missing brush fails; an empty rectangle succeeds without drawing.
    const RECT r = Coords(*rect);
    if (r.right <= r.left || r.bottom <= r.top)
        return 1;
    const DWORD value = ContextValue(*t.dc, *t.surface, *color);
    // Four one-pixel fills, written directly without ROP2.
    Fill(*t.surface, {r.left, r.top, r.right, r.top + 1}, value);
    Fill(*t.surface, {r.left, r.bottom - 1, r.right, r.bottom}, value);
    Fill(*t.surface, {r.left, r.top, r.left + 1, r.bottom}, value);
    Fill(*t.surface, {r.right - 1, r.top, r.right, r.bottom}, value);
    return 1;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop)
{
    PlatformCall();
    const Target d = Open(dest);
    if (!d)
        return 0;
    x = Coord(x), y = Coord(y), sx = Coord(sx), sy = Coord(sy), width = Coord(width), height = Coord(height);
    // The operation code is bits 16 to 23 of rop.
    const BYTE code = BYTE(rop >> 16);
    // Comparing the code with itself shifted shows whether flipping the source (or pattern) bit
    // changes any result. Example: 0xF0 gives 0xCC & 0x33 = 0, no source; 0xCC gives 0xFF & 0x33,
    // so a source is needed, but (0x0C ^ 0xCC) & 0x0F = 0, no pattern.
    const bool usesSource = ((code >> 2) ^ code) & 0x33;
    const bool usesPattern = ((code >> 4) ^ code) & 0x0F;
    Target s;
    if (usesSource) {
        s = Open(source);
        if (!s)
            return 0;
    }
    // Clipped to both bitmaps, as GDI clips a blit.
    int left = std::max(0, -x), top = std::max(0, -y);
    int right = std::min(width, d.surface->width - x), bottom = std::min(height, d.surface->height - y);
    if (usesSource) {
        left = std::max(left, -sx);
        top = std::max(top, -sy);
        right = std::min(right, s.surface->width - sx);
        bottom = std::min(bottom, s.surface->height - sy);
    }
    Surface& to = *d.surface;
    DWORD pattern = 0;
    if (usesPattern)
        pattern = ContextValue(*d.dc, to, BrushColor(d.dc->brush).value_or(RGB(0, 0, 0)));
    // Matching formats copy raw values without conversion.
    const bool direct = usesSource && SameFormat(*s.surface, to);
    // A black-and-white source takes the destination's text (0) and back (1) colours; a
    // black-and-white destination takes 1 where the source shows its back colour.
    const auto fromSource = [&](DWORD v) -> DWORD {
        const Surface& from = *s.surface;
        if (to.mono)
            return from.ColorOf(v) == (s.dc->back & 0xFFFFFF) ? 1 : 0;
        if (from.mono)
            return ContextValue(*d.dc, to, v ? d.dc->back : d.dc->text);
        return ContextValue(*d.dc, to, from.ColorOf(v));
    };
    // Caches the last conversion, so runs of equal source values convert once.
    std::optional<std::pair<DWORD, DWORD>> last;
    for (int row = top; row < bottom; ++row)
        for (int col = left; col < right; ++col) {
            DWORD value = 0;
            if (usesSource) {
                value = s.surface->Get(sx + col, sy + row);
                if (!direct) {
                    if (!last || last->first != value)
                        last = std::pair{value, fromSource(value)};
                    value = last->second;
                }
            }
            // The destination pixel is read even for codes that ignore it.
            to.Set(x + col, y + row, Rop3(code, pattern, value, to.Get(x + col, y + row)));
        }
    return 1;
}

namespace {

// The two rings of an edge: colours of the top-left and the bottom-right sides.
struct EdgeRing {
    UINT flag;
    // System colour indexes for the top and left sides, and for the bottom and right sides.
    int topLeft, bottomRight;
};
// When both the raised and the sunken flag of one level are set, both rings draw and the second
// overwrites the first.
constexpr EdgeRing kOuterRings[] = {
    {BDR_RAISEDOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW},
    {BDR_SUNKENOUTER, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT},
};
constexpr EdgeRing kInnerRings[] = {
    {BDR_RAISEDINNER, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW},
    {BDR_SUNKENINNER, COLOR_3DDKSHADOW, COLOR_3DLIGHT},
};

// One ring: the bottom and right sides run the whole length and cover the corners they meet.
void Ring(const Target& t, const RECT& r, UINT sides, const EdgeRing& ring)
{
    const DWORD light = ContextValue(*t.dc, *t.surface, SystemColor(ring.topLeft));
    const DWORD dark = ContextValue(*t.dc, *t.surface, SystemColor(ring.bottomRight));
    if (sides & BF_LEFT)
        Fill(*t.surface, {r.left, r.top, r.left + 1, r.bottom - 1}, light);
    if (sides & BF_TOP)
        Fill(*t.surface, {r.left, r.top, r.right - 1, r.top + 1}, light);
    if (sides & BF_RIGHT)
        Fill(*t.surface, {r.right - 1, r.top, r.right, r.bottom}, dark);
    if (sides & BF_BOTTOM)
        Fill(*t.surface, {r.left, r.bottom - 1, r.right, r.bottom}, dark);
}

// Shrinks the rectangle only on the sides drawn.
RECT Inset(RECT r, UINT sides)
{
    r.left += (sides & BF_LEFT) ? 1 : 0;
    r.top += (sides & BF_TOP) ? 1 : 0;
    r.right -= (sides & BF_RIGHT) ? 1 : 0;
    r.bottom -= (sides & BF_BOTTOM) ? 1 : 0;
    return r;
}

} // namespace

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags)
{
    PlatformCall();
    const Target t = Open(dc);
    if (!t || !rect)
        return 0;
    RECT r = Coords(*rect);
    const UINT sides = flags & BF_RECT;
    // The outer level draws first, and the rectangle shrinks after any level that drew. Example:
    // (0,0,10,10) with both levels on all sides leaves (2,2,8,8) for BF_MIDDLE and BF_ADJUST.
    for (const auto& rings : {std::span(kOuterRings), std::span(kInnerRings)}) {
        bool drawn = false;
        for (const EdgeRing& ring : rings)
            if (edge & ring.flag) {
                Ring(t, r, sides, ring);
                drawn = true;
            }
        if (drawn)
            r = Inset(r, sides);
    }
    if (flags & BF_MIDDLE)
        Fill(*t.surface, r, ContextValue(*t.dc, *t.surface, SystemColor(COLOR_BTNFACE)));
    // The adjusted rectangle is the Coord-truncated one.
    if (flags & BF_ADJUST)
        *rect = r;
    return 1;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect)
{
    PlatformCall();
    const Target t = Open(dc);
    if (!t || !rect)
        return 0;
    const RECT r = Coords(*rect);
    Surface& s = *t.surface;
    const auto dot = [&](int x, int y) {
        // Toggles every bit of pixels where x + y is even, giving a dotted outline that a second
        // call erases.
        if ((x + y) % 2 == 0 && s.Inside(x, y))
            s.Set(x, y, s.Get(x, y) ^ s.Mask());
    };
    for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, s.width); ++x) {
        dot(x, r.top);
        // A one-row rectangle is not toggled twice, which would undo it; the column check below
        // does the same for one column.
        if (r.bottom - 1 > r.top)
            dot(x, r.bottom - 1);
    }
    // The sides skip the top and bottom rows, which the loop above already toggled.
    for (int y = std::max<int>(r.top + 1, 0); y < std::min<int>(r.bottom - 1, s.height); ++y) {
        dot(r.left, y);
        if (r.right - 1 > r.left)
            dot(r.right - 1, y);
    }
    return 1;
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    PlatformCall();
    const Target t = Open(dc);
    if (!t || !t.surface->Inside(x, y))
        return CLR_INVALID;
    // Outside the surface gives CLR_INVALID.
    return t.surface->ColorOf(t.surface->Get(x, y));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color)
{
    PlatformCall();
    const Target t = Open(dc);
    if (!t || !t.surface->Inside(x, y))
        return CLR_INVALID;
    t.surface->Set(x, y, ContextValue(*t.dc, *t.surface, color));
    // Returns the colour actually stored, which can differ from the one asked for after conversion
    // to the surface's format.
    return t.surface->ColorOf(t.surface->Get(x, y));
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon)
{
    PlatformCall();
    const Target t = Open(dc);
    const GdiObject* o = FindObject(icon, ObjectKind::Icon);
    if (!t || !o)
        return 0;
    const IconRecord& i = o->icon;
    x = Coord(x), y = Coord(y);
    // Drawn at the icon's own size, clipped to the surface.
    for (int row = 0; row < i.image->height; ++row)
        for (int col = 0; col < i.image->width; ++col) {
            const int px = x + col, py = y + row;
            if (!t.surface->Inside(px, py))
                continue;
            // AND then XOR: mask 1 keeps the destination and XORs the image in, while mask 0
            // clears the pixel and writes the image.
            const DWORD keep = i.mask->Get(col, row) ? t.surface->Mask() : 0;
            const DWORD image = ContextValue(*t.dc, *t.surface, i.image->ColorOf(i.image->Get(col, row)));
            t.surface->Set(px, py, (t.surface->Get(px, py) & keep) ^ image);
        }
    return 1;
}

} // namespace win32
