/*
 * Fills the information page with the board's name, chip, memory and driver version from the QL
 * control call. It adds the monitor's description from the registry and the current mode's display
 * size, desktop size and colour depth. At 8 bits per pixel or fewer, it merges the board, monitor
 * and software pictures into one palette and rebuilds them as sections that index it. Show runs at
 * each activation of the page and at any repaint once the screen width differs from the width last
 * shown. The palette lives until the page is destroyed.
 */
#include "dispprops/info_page.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "dispprops/qlprops.h"
#include "platform/win32/ansi.h"
#include "platform/win32/process.h"
#include "platform/win32/propsheet.h"
#include "platform/win32/registry.h"

using namespace win32;

namespace {

// The three pictures that share the merged palette and are sent palette changes; the logo only
// gets a background.
constexpr int kPictures[] = {IDC_INFO_BOARD_PICTURE, IDC_INFO_MONITOR_PICTURE, IDC_INFO_SOFTWARE_PICTURE};
constexpr int kAllPictures[] = {IDC_INFO_LOGO, IDC_INFO_BOARD_PICTURE, IDC_INFO_MONITOR_PICTURE,
                                IDC_INFO_SOFTWARE_PICTURE};
// Bitmaps rebuilt over one palette; each id picks its qlp.bitmaps slot by its distance from
// QLBM_LOGO.
constexpr WORD kMergedBitmaps[] = {QLBM_BOARD, QLBM_MONITOR, QLBM_SOFTWARE};

struct ColorName {
    int bitsPerPixel;
    const char* text;
};
// Only these depths name a colour count; any other depth leaves the colours field as it was.
constexpr ColorName kColorNames[] = {
    {4, "16 Color"},
    {8, "256 Color"},
    {15, "High Color (RGB555)"},
    {16, "High Color (RGB565)"},
    {24, "True Color (24bit)"},
    {32, "True Color (32bit)"},
};

constexpr const char* kConfigManagerEnum = "Config Manager\\Enum";
constexpr const char* kDefaultMonitor = "Enum\\Monitor\\Default_Monitor";
constexpr size_t kKeyRoom = 260;

// Zeroes the buffer and passes one byte less than its room, so the last byte stays a terminator
// even when the stored text fills the rest. Returns false for a missing value or one that is not
// REG_SZ.
bool ReadString(HKEY key, const char* name, char* text, DWORD room)
{
    DWORD type = 0, size = room - 1;
    std::memset(text, 0, room);
    return RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
           type == REG_SZ;
}

// The monitor's key below HKLM: the Config Manager's monitor device, else the first default
// monitor. False when neither is there.
bool MonitorKey(char* path)
{
    HKEY devices{};
    bool found = false;
    if (RegOpenKey(HKEY_DYN_DATA, kConfigManagerEnum, &devices) == ERROR_SUCCESS) {
        char name[kKeyRoom];
        // Stops at the first device whose hardware key begins with MONITOR in any case. For
        // example, Monitor\Default_Monitor\0001 gives the path Enum\Monitor\Default_Monitor\0001.
        for (DWORD i = 0; !found && RegEnumKey(devices, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
            HKEY device{};
            if (RegOpenKey(devices, name, &device) != ERROR_SUCCESS)
                continue;
            char hardware[kKeyRoom];
            if (ReadString(device, "HardWareKey", hardware, sizeof hardware) && std::strlen(hardware) >= 7 &&
                AnsiEqualNoCase(std::string_view(hardware, 7), "MONITOR")) {
                // %.200s keeps the prefix and key within kKeyRoom.
                std::snprintf(path, kKeyRoom, "Enum\\%.200s", hardware);
                found = true;
            }
            RegCloseKey(device);
        }
        RegCloseKey(devices);
    }
    if (found)
        return true;
    HKEY monitors{};
    if (RegOpenKey(HKEY_LOCAL_MACHINE, kDefaultMonitor, &monitors) != ERROR_SUCCESS)
        return false;
    char first[kKeyRoom];
    // Only the first subkey under the default monitor is used.
    found = RegEnumKey(monitors, 0, first, sizeof first) == ERROR_SUCCESS;
    RegCloseKey(monitors);
    if (found)
        std::snprintf(path, kKeyRoom, "%s\\%.200s", kDefaultMonitor, first);
    return found;
}

void ShowMonitor(HWND page)
{
    char path[kKeyRoom];
    HKEY key{};
    if (!MonitorKey(path) || RegOpenKey(HKEY_LOCAL_MACHINE, path, &key) != ERROR_SUCCESS)
        return;
    char description[kKeyRoom];
    if (ReadString(key, "DeviceDesc", description, sizeof description)) {
        // Cut to QL_MONITOR_TEXT characters so the description fits its field.
        description[QL_MONITOR_TEXT] = 0;
        SetDlgItemText(page, IDC_INFO_MONITOR, description);
    }
    RegCloseKey(key);
}

// An 8-bit picture of the library's resources: its colour table and its rows as stored.
struct Picture {
    BITMAPINFOHEADER header{};
    std::span<const RGBQUAD> table;
    std::span<const BYTE> bits;
    int stride = 0;
};
// Accepts only 8-bit pictures with a positive width and a non-zero height. The resource must hold
// the header, biClrUsed colours (256 when zero, at most 256) and every row, or the call returns
// false.
bool ReadPicture(WORD id, Picture& p)
{
    const auto bytes = LoadModuleResource(qlp.instance, RT_BITMAP, id);
    if (!bytes || bytes->size() < sizeof p.header)
        return false;
    std::memcpy(&p.header, bytes->data(), sizeof p.header);
    if (p.header.biBitCount != 8 || p.header.biWidth <= 0 || p.header.biHeight == 0)
        return false;
    const size_t colours = p.header.biClrUsed ? p.header.biClrUsed : 256;
    // Rows are padded to four bytes; for example, width 37 gives a stride of 40.
    p.stride = int((p.header.biWidth + 3) & ~3);
    // A negative height marks top-down rows, but the row count is the same.
    const size_t rows = size_t(p.header.biHeight < 0 ? -p.header.biHeight : p.header.biHeight);
    // Pixels start after the header's own size plus four bytes per colour entry.
    const size_t at = p.header.biSize + colours * 4;
    if (colours > 256 || bytes->size() < at + rows * size_t(p.stride))
        return false;
    p.table = {reinterpret_cast<const RGBQUAD*>(bytes->data() + p.header.biSize), colours};
    p.bits = bytes->subspan(at, rows * size_t(p.stride));
    return true;
}

bool SameColor(const PALETTEENTRY& e, const RGBQUAD& q)
{
    return e.peRed == q.rgbRed && e.peGreen == q.rgbGreen && e.peBlue == q.rgbBlue;
}

// One palette for the board, monitor and software pictures: each picture's colours in the order
// its pixels first use them, a colour already taken sharing its entry; the pictures are made
// again to index it.
void BuildInfoPalette()
{
    // Built once; later activations reuse it until WM_DESTROY deletes it.
    if (qlp.infoPalette)
        return;
    Picture pictures[std::size(kMergedBitmaps)];
    for (size_t i = 0; i < std::size(kMergedBitmaps); ++i)
        if (!ReadPicture(kMergedBitmaps[i], pictures[i]))
            return;
    std::vector<BYTE> buffer(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
    auto* palette = reinterpret_cast<LOGPALETTE*>(buffer.data());
    palette->palVersion = 0x300;
    int count = 0;
    std::vector<std::vector<BYTE>> rewritten(std::size(kMergedBitmaps));
    for (size_t i = 0; i < std::size(kMergedBitmaps); ++i) {
        const Picture& p = pictures[i];
        int map[256];
        std::fill(std::begin(map), std::end(map), -1);
        rewritten[i].assign(p.bits.begin(), p.bits.end());
        for (BYTE& pixel : rewritten[i]) {
            // A pixel past its picture's colour table is read as index 0.
            if (pixel >= p.table.size())
                pixel = 0;
            if (map[pixel] < 0) {
                const RGBQUAD& q = p.table[pixel];
                int entry = 0;
                // A linear search of the entries already taken, so a colour met in an earlier
                // picture keeps its entry. For example, white at entry 3 in the board picture is
                // entry 3 in the monitor picture too.
                while (entry < count && !SameColor(palette->palPalEntry[entry], q))
                    ++entry;
                if (entry == count && count < 256)
                    palette->palPalEntry[count++] = {q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
                // Once 256 entries are taken, a new colour falls back to entry 0.
                map[pixel] = entry < count ? entry : 0;
            }
            pixel = BYTE(map[pixel]);
        }
    }
    palette->palNumEntries = WORD(count);
    qlp.infoPalette = CreatePalette(palette);
    std::vector<BYTE> infoBytes(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(infoBytes.data());
    // The section's colour table is the palette in blue-green-red order, so section indices and
    // palette entries name the same colours.
    for (int n = 0; n < count; ++n) {
        const PALETTEENTRY& e = palette->palPalEntry[n];
        info->bmiColors[n] = {e.peBlue, e.peGreen, e.peRed, 0};
    }
    for (size_t i = 0; i < std::size(kMergedBitmaps); ++i) {
        info->bmiHeader = pictures[i].header;
        // Each section keeps its picture's header but takes the merged table's length.
        info->bmiHeader.biClrUsed = DWORD(count);
        void* bits = nullptr;
        // A section that cannot be made leaves that picture's old bitmap in its slot.
        const HBITMAP section = CreateDIBSection(0, info, DIB_RGB_COLORS, &bits, 0, 0);
        if (!section || !bits)
            continue;
        std::memcpy(bits, rewritten[i].data(), rewritten[i].size());
        // The old bitmap is deleted before the new section takes its slot.
        HBITMAP& slot = qlp.bitmaps[kMergedBitmaps[i] - QLBM_LOGO];
        if (slot)
            DeleteObject(slot);
        slot = section;
    }
}

void Show(HWND page)
{
    QlInfo info{};
    info.size = sizeof info;
    qlp.qlControl(QLC_INFO, QLS_GET, &info, 0);
    SetDlgItemText(page, IDC_INFO_CARD, info.boardName);
    SetDlgItemText(page, IDC_INFO_CHIP, info.chipName);
    char text[64];
    // Shifting by 20 gives whole megabytes; 8388608 bytes shows as 8 MB RAM.
    std::snprintf(text, sizeof text, "%ld MB RAM", long(info.memoryBytes >> 20));
    SetDlgItemText(page, IDC_INFO_MEMORY, text);
    ShowMonitor(page);
    QlModeInfo mode{};
    mode.size = sizeof mode;
    qlp.qlControl(QLC_MODE, QLS_GET, &mode, 0);
    std::snprintf(text, sizeof text, "%d,%d", mode.displayCx, mode.displayCy);
    SetDlgItemText(page, IDC_INFO_DISPLAY, text);
    std::snprintf(text, sizeof text, "%d,%d", mode.desktopCx, mode.desktopCy);
    SetDlgItemText(page, IDC_INFO_DESKTOP, text);
    for (const ColorName& c : kColorNames)
        if (c.bitsPerPixel == mode.bitsPerPixel)
            SetDlgItemText(page, IDC_INFO_COLORS, c.text);
    SetDlgItemText(page, IDC_INFO_DRIVER, info.driverVersion);
    // Remembered so that WM_PAINT can notice a change of resolution.
    qlp.infoDisplayCx = mode.displayCx;
    if (qlp.bitsPerPixel <= 8)
        BuildInfoPalette();
    QlSetPictureBackgrounds(page, kAllPictures, int(std::size(kAllPictures)));
}

} // namespace

BOOL InfoPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        // The BIOS field is hidden from the start.
        ShowWindow(GetDlgItem(page, IDC_INFO_BIOS), SW_HIDE);
        return 1;
    case WM_NOTIFY:
        if (reinterpret_cast<const NMHDR*>(lParam)->code == PSN_SETACTIVE) {
            Show(page);
            // Passing 0 as the window forwards the palette change for the three merged pictures
            // right after Show.
            QlForwardPaletteChanged(page, 0, kPictures, int(std::size(kPictures)));
        }
        return 0;
    case WM_PAINT:
        // Only a repaint after the screen width changed refreshes the page.
        if (GetSystemMetrics(SM_CXSCREEN) != qlp.infoDisplayCx)
            Show(page);
        return 0;
    case WM_PALETTECHANGED:
        QlForwardPaletteChanged(page, HWND(wParam), kPictures, int(std::size(kPictures)));
        return 1;
    case WM_DESTROY:
        // Deleted and cleared, so the next page to open builds the palette again.
        if (qlp.infoPalette)
            DeleteObject(qlp.infoPalette);
        qlp.infoPalette = 0;
        return 0;
    default: return 0;
    }
}
