// Logical palettes and the 8-bit system palette.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/win32/display.h"
#include "platform/win32/gdi_state.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/window_state.h"

namespace win32 {

using namespace detail;

namespace {

// Entries 10 through 245 of the system palette are the ones a palette may claim; the ten at each
// end are the static entries that ResetSystemPalette fills and marks taken.
constexpr int kFirstFree = 10, kEndFree = 246;

// Only red, green and blue are compared; the quad's reserved byte and the entry's flags play no
// part.
bool SameColor(const RGBQUAD& q, const PALETTEENTRY& e)
{
    return q.rgbRed == e.peRed && q.rgbGreen == e.peGreen && q.rgbBlue == e.peBlue;
}

// The window a context draws for, counted at its top level; 0 for a memory or screen context.
HWND ContextWindow(const DCRecord& dc)
{
    return dc.target == DCRecord::Target::Window ? TopLevelOf(dc.window) : 0;
}

} // namespace

// The version must be 0x300 and there must be at least one entry, or the result is 0. Every entry
// starts mapped to system index 0 until RealizePalette fills systemIndex.
HPALETTE CreatePalette(const LOGPALETTE* palette)
{
    PlatformCall();
    if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0)
        return 0;
    GdiObject o{ObjectKind::Palette};
    o.palette.entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    o.palette.systemIndex.assign(palette->palNumEntries, 0);
    return AddObject(std::move(o));
}

// Returns the palette selected before, which may be 0, and records whether later realisation stays
// in the background. A dead context, or a handle that is not a palette, leaves the context as it
// was and returns 0.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground)
{
    PlatformCall();
    DCRecord* record = FindDC(dc);
    if (!record || !FindObject(palette, ObjectKind::Palette))
        return 0;
    record->background = forceBackground != 0;
    return std::exchange(record->palette, palette);
}

// Each entry gets a system slot: an exact match among taken slots, else the next free slot from 10
// up, else the nearest of all 256. Foreground realisation first frees every non-static slot, so
// this palette takes the free range over, while background realisation only adds to what is left.
// For example, three new colours realised in the foreground on a fresh system palette land at 10,
// 11 and 12. Only 8-bit screens realise; a stock palette gives 0 and a dead context gives
// UINT(-1).
UINT RealizePalette(HDC dc)
{
    PlatformCall();
    DCRecord* record = FindDC(dc);
    if (!record)
        return UINT(-1);
    GdiObject* o = FindObject(record->palette, ObjectKind::Palette);
    if (!o || o->stock || CurrentScreenMode().bitsPerPixel != 8)
        return 0;
    GdiState& g = Gdi();
    PaletteRecord& p = o->palette;
    const HWND window = ContextWindow(*record);
    // A memory or screen context counts as foreground unless its palette was selected with
    // forceBackground.
    const bool foreground = !record->background && (!window || window == GetForegroundWindow());
    // A copy of the whole system palette, compared at the end so WM_PALETTECHANGED goes out only
    // when some slot's colour was rewritten.
    const auto before = g.system;
    if (foreground)
        for (int i = kFirstFree; i < kEndFree; ++i)
            g.systemTaken[size_t(i)] = false;
    int nextFree = kFirstFree;
    for (size_t n = 0; n < p.entries.size(); ++n) {
        const PALETTEENTRY& e = p.entries[n];
        int found = -1;
        // An exact colour already there is shared, unless the entry asks for its own.
        if (!(e.peFlags & (PC_NOCOLLAPSE | PC_RESERVED)))
            for (int i = 0; i < 256 && found < 0; ++i)
                if (g.systemTaken[size_t(i)] && SameColor(g.system[size_t(i)], e))
                    found = i;
        // nextFree only moves forward, so a slot passed over is not looked at again for a later
        // entry in this call.
        while (found < 0 && nextFree < kEndFree && g.systemTaken[size_t(nextFree)])
            ++nextFree;
        if (found < 0 && nextFree < kEndFree) {
            found = nextFree;
            g.system[size_t(found)] = {e.peBlue, e.peGreen, e.peRed, 0};
            g.systemTaken[size_t(found)] = true;
        }
        // The free range is full, so the entry shares whichever of all 256 slots is nearest, taken
        // or not.
        if (found < 0)
            found = NearestEntry(g.system.data(), 256, RGB(e.peRed, e.peGreen, e.peBlue));
        p.systemIndex[n] = BYTE(found);
    }
    p.realised = true;
    // The realising window goes out as wParam, which is 0 for a memory or screen context.
    if (std::memcmp(before.data(), g.system.data(), sizeof before) != 0)
        SendMessage(HWND_BROADCAST, WM_PALETTECHANGED, window, 0);
    return UINT(p.entries.size());
}

// A null buffer asks for the entry count. Otherwise at most count entries are copied from start,
// clipped at the palette's end, and the number copied is returned; for example, 5 entries with
// start 3 and count 10 copy 2.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries)
{
    PlatformCall();
    const GdiObject* o = FindObject(palette, ObjectKind::Palette);
    if (!o)
        return 0;
    const auto& all = o->palette.entries;
    if (!entries)
        return UINT(all.size());
    if (start >= all.size())
        return 0;
    const UINT n = std::min<UINT>(count, UINT(all.size()) - start);
    std::copy_n(all.begin() + start, n, entries);
    return n;
}

// Reads the shared system palette and stops at index 255, so a null buffer gives 256. The copied
// entries have flags 0.
UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* entries)
{
    PlatformCall();
    if (!FindDC(dc) || CurrentScreenMode().bitsPerPixel != 8)
        return 0;
    if (!entries)
        return 256;
    const GdiState& g = Gdi();
    UINT n = 0;
    for (; n < count && start + n < 256; ++n) {
        const RGBQUAD& q = g.system[start + n];
        entries[n] = {q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
    }
    return n;
}

// Searches the palette's own entries, not the slots they were realised into. A tie goes to the
// lowest index, since NearestEntry only replaces on a strictly smaller distance.
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color)
{
    PlatformCall();
    const GdiObject* o = FindObject(palette, ObjectKind::Palette);
    if (!o || o->palette.entries.empty())
        return CLR_INVALID;
    const std::vector<RGBQUAD> table = PaletteQuads(o->palette);
    return UINT(NearestEntry(table.data(), int(table.size()), color));
}

} // namespace win32
