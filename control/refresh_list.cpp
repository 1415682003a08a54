/*
 * Builds a mode's refresh list by asking QLCTL32's control procedure for the mode key path, the
 * current mode record and the mode list, then keeping the entries of the current size and depth
 * and adding the monitor entry; QlRefreshText later turns one slot into its label.
 */
#include "control/refresh_list.h"

#include <cstdio>

#include "control/settings.h"

using namespace win32;

namespace {

DWORD Ql(QlControlProc control, WORD code, int sub, void* data)
{
    return control(code, static_cast<DWORD>(sub), data, 0);
}

// A rate of 55 or less is interlaced and shown doubled: 43 reads as 86, while 60 stays 60.
bool Interlaced(int rate) { return rate <= QL_INTERLACED_MAX; }
int Shown(int rate) { return Interlaced(rate) ? 2 * rate : rate; }

} // namespace

bool QlSameDepth(int a, int b) { return (a == 15 ? 16 : a) == (b == 15 ? 16 : b); }

void QlFillRefreshList(const QlModeInfo& mode, const QlModeEntry* entries, int count, int storedRate,
                       QlRefreshList* list)
{
    list->count = 0;
    list->selected = -1;
    list->currentRate = mode.refreshRate;
    // Stops one slot short of the room so that the closing monitor entry always fits.
    for (int i = 0; i < count && list->count < QL_REFRESH_ROOM - 1; ++i) {
        const QlModeEntry& e = entries[i];
        // Only a repeat of the rate just kept is dropped; a rate seen earlier but not just before
        // is kept again, and a later match of the current rate replaces selected.
        if (!QlSameDepth(e.bitsPerPixel, mode.bitsPerPixel) || e.width != mode.desktopCx ||
            e.height != mode.desktopCy || (list->count > 0 && list->rates[list->count - 1] == e.refreshRate))
            continue;
        if (e.refreshRate == mode.refreshRate)
            list->selected = list->count;
        list->rates[list->count++] = e.refreshRate;
    }
    // A stored -1 selects the closing entry even when the current rate also appears among the
    // board's entries.
    if (storedRate == QL_REFRESH_MONITOR)
        list->selected = list->count;
    list->rates[list->count++] = QL_REFRESH_MONITOR;
    list->starting = list->selected;
}

bool QlReadRefreshList(QlControlProc control, QlModeEntry* entries, QlRefreshList* list)
{
    char keyPath[QL_PATH_SIZE] = "";
    Ql(control, QLC_PATHS, QLP_MODE_KEY, keyPath);
    QlModeInfo mode{};
    mode.size = sizeof mode;
    Ql(control, QLC_MODE, QLS_GET, &mode);
    int count = 0;
    if (!QlReadModeList(control, entries, &count))
        return false;
    const QlsValue& stored = QlsValues[QLS_MODE_REFRESH];
    QlFillRefreshList(mode, entries, count, QlsGetNumber(keyPath, stored.name, QL_REFRESH_MONITOR), list);
    return true;
}

void QlRefreshText(const QlRefreshList& list, int index, const QlRefreshFormats& formats, char* text, size_t size)
{
    const int rate = list.rates[index];
    if (rate != QL_REFRESH_MONITOR) {
        std::snprintf(text, size, Interlaced(rate) ? formats.interlaced : formats.rate, Shown(rate));
        return;
    }
    // The monitor entry names the current rate only when it is the selected one, as after a stored
    // -1.
    if (index != list.selected)
        std::snprintf(text, size, "Monitor Info");
    else
        std::snprintf(text, size, Interlaced(list.currentRate) ? "Monitor Info (%d Hz (IL))" : "Monitor Info (%d Hz)",
                      Shown(list.currentRate));
}
