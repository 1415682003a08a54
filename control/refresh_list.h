// The refresh rates offered for the current display mode, built from the board's mode list as
// the monitor page and the tray tool both show them: the current mode's rates in the board's
// order, a rate that repeats the one just before left out, then the closing entry that stands
// for the monitor's own rate. Only the texts differ between the two.
#pragma once

#include <cstddef>

#include "control/client.h"

inline constexpr int QL_REFRESH_ROOM = QL_MODE_LIST_MAX + 1;
// The closing entry's rate: the monitor's own.
inline constexpr int QL_REFRESH_MONITOR = -1;
// A rate at or below this is an interlaced mode, shown doubled.
inline constexpr int QL_INTERLACED_MAX = 55;

struct QlRefreshList {
    int count; // the closing entry included
    int rates[QL_REFRESH_ROOM];
    int selected; // -1: none
    int starting; // the entry in effect when the list was built
    int currentRate;
};

// 15 and 16 bits per pixel are one depth.
bool QlSameDepth(int a, int b);

// The list for the current mode from the board's entries and the mode settings key's
// "RefreshRate" (-1 selects the closing entry).
void QlFillRefreshList(const QlModeInfo& mode, const QlModeEntry* entries, int count, int storedRate,
                       QlRefreshList* list);

// The whole build through QLCTL32: the mode record, the mode list (into entries) and the stored
// rate of the current mode's settings key; false, and the list as it was, when the mode list is
// too long or cannot be read.
bool QlReadRefreshList(QlControlProc control, QlModeEntry* entries, QlRefreshList* list);

// How an entry's rate reads: "%d" and "%d  (IL)" on the monitor page, "%3d Hz" and
// "%3d Hz (IL)" in the tray.
struct QlRefreshFormats {
    const char* rate;
    const char* interlaced;
};
// Entry index as text: its rate, or "Monitor Info", which names the current rate when it is the
// selected entry.
void QlRefreshText(const QlRefreshList& list, int index, const QlRefreshFormats& formats, char* text, size_t size);
