// QLCTL32's records as text, and the library loaded by name as a utility loads it: for the
// qlcontrol command and the demo.
#pragma once

#include <ostream>
#include <string>

#include "control/qlctl32.h"

struct QlctlLoaded {
    win32::HMODULE module = 0;
    QlControlProc control = nullptr;
};

// "QLCTL32.DLL" from the current root's search path and its "QlControl"; module 0 when it
// cannot load (the library, its linked QLBRG32 or the export is missing).
QlctlLoaded LoadQlctl32();
void FreeQlctl32(QlctlLoaded& loaded);

// One field a line, "  name = value".
void PrintQlBoardId(const QlBoardId& board, std::ostream& out);
void PrintQlInfo(const QlInfo& info, std::ostream& out);
void PrintQlModeInfo(const QlModeInfo& mode, std::ostream& out);
void PrintQlModeList(const QlModeList& list, const QlModeEntry* entries, std::ostream& out);
void PrintQlPosition(const QlPosition& position, std::ostream& out);
void PrintQlCursorColors(const QlCursorColors& colors, std::ostream& out);
void PrintQlGammaRamp(const QlGammaRamp& ramp, std::ostream& out);
void PrintQlDisplayMode(const QlDisplayMode& mode, std::ostream& out);

// The probe, the board record, the information record and the current mode, each with its
// answer: the board as a utility sees it through QLCTL32.
void PrintBoardAsSeen(QlControlProc control, std::ostream& out);
