/*
 * Loads QLCTL32.DLL by name, takes its QlControl export and prints the records QlControl fills as
 * indented "name = value" lines. LoadQlctl32 and FreeQlctl32 work as a pair: a load that finds the
 * module but not the export is freed and cleared before it returns, so a caller need only test
 * control. PrintBoardAsSeen runs the probe first, and only on a nonzero answer asks for the board
 * id, the info record and the mode, printing each return value and then its record.
 */
#include "control/qlctl32_report.h"

#include <cstdio>

using namespace win32;

namespace {

// Writes "0x" and then the value as upper-case hex, zero-padded to digits; Hex(0x1A, 2) gives
// "0x1A" and Hex(5, 8) gives "0x00000005". The 16-byte buffer holds "0x", eight digits and the
// zero.
std::string Hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// A name field may fill all size bytes without a zero, so the count stops at size; a 32-byte name
// with no terminator prints all 32 characters.
std::string Quoted(const char* field, size_t size)
{
    size_t n = 0;
    while (n < size && field[n])
        ++n;
    return "\"" + std::string(field, n) + "\"";
}

// Prints the 256 entries as two hex digits each, 32 to a line, so eight lines, each break coming
// before entries 0, 32, 64 and so on.
void PrintChannel(const char* name, const BYTE* entries, std::ostream& out)
{
    out << "  " << name << " =";
    for (int i = 0; i < 256; ++i) {
        char text[4];
        std::snprintf(text, sizeof text, "%02x", entries[i]);
        out << (i % 32 == 0 ? "\n    " : "") << text;
    }
    out << "\n";
}

} // namespace

QlctlLoaded LoadQlctl32()
{
    QlctlLoaded loaded;
    loaded.module = LoadLibrary("QLCTL32.DLL");
    if (!loaded.module)
        return loaded;
    loaded.control = reinterpret_cast<QlControlProc>(GetProcAddress(loaded.module, "QlControl"));
    // Without the export the module is freed and both fields are cleared, so the caller gets an
    // empty record.
    if (!loaded.control)
        FreeQlctl32(loaded);
    return loaded;
}

void FreeQlctl32(QlctlLoaded& loaded)
{
    if (loaded.module)
        FreeLibrary(loaded.module);
    // Resetting to empty makes a second call do nothing.
    loaded = {};
}

void PrintQlBoardId(const QlBoardId& board, std::ostream& out)
{
    out << "  size = " << board.size << "\n  family = " << unsigned(board.family)
        << "\n  boardClass = " << unsigned(board.boardClass) << "\n  variant = " << Hex(board.variant, 2) << "\n";
}

void PrintQlInfo(const QlInfo& info, std::ostream& out)
{
    out << "  size = " << info.size << "\n  boardName = " << Quoted(info.boardName, sizeof info.boardName)
        << "\n  chipName = " << Quoted(info.chipName, sizeof info.chipName)
        << "\n  ramdacName = " << Quoted(info.ramdacName, sizeof info.ramdacName)
        << "\n  memoryBytes = " << info.memoryBytes << "\n  driverFile = " << Quoted(info.driverFile, sizeof info.driverFile)
        << "\n  driverVersion = " << Quoted(info.driverVersion, sizeof info.driverVersion)
        << "\n  biosVersion = " << Quoted(info.biosVersion, sizeof info.biosVersion) << "\n";
}

void PrintQlModeInfo(const QlModeInfo& mode, std::ostream& out)
{
    out << "  size = " << mode.size << "\n  bitsPerPixel = " << mode.bitsPerPixel << "\n  desktopCx = " << mode.desktopCx
        << "\n  desktopCy = " << mode.desktopCy << "\n  refreshRate = " << mode.refreshRate
        << "\n  displayCx = " << mode.displayCx << "\n  displayCy = " << mode.displayCy
        << "\n  reserved1 = " << mode.reserved1 << "\n  reserved2 = " << mode.reserved2 << "\n  viewX = " << mode.viewX
        << "\n  viewY = " << mode.viewY << "\n";
}

// entries must hold at least list.count elements, since the count is taken from the record alone.
void PrintQlModeList(const QlModeList& list, const QlModeEntry* entries, std::ostream& out)
{
    out << "  headerLength = " << list.headerLength << "\n  entryLength = " << list.entryLength
        << "\n  count = " << list.count << "\n";
    for (WORD i = 0; i < list.count; ++i)
        out << "  entries[" << i << "] = " << entries[i].bitsPerPixel << " bits, " << entries[i].width << "x"
            << entries[i].height << ", " << entries[i].refreshRate << " Hz\n";
}

void PrintQlPosition(const QlPosition& position, std::ostream& out)
{
    // mode is an address in the caller's address table, so it is printed as eight hex digits and
    // never read through.
    out << "  mode = " << Hex(position.mode, 8) << "\n  x = " << position.x << "\n  y = " << position.y << "\n";
}

void PrintQlCursorColors(const QlCursorColors& colors, std::ostream& out)
{
    out << "  margin = " << unsigned(colors.margin[0]) << "," << unsigned(colors.margin[1]) << ","
        << unsigned(colors.margin[2]) << "\n  body = " << unsigned(colors.body[0]) << "," << unsigned(colors.body[1])
        << "," << unsigned(colors.body[2]) << "\n";
}

void PrintQlGammaRamp(const QlGammaRamp& ramp, std::ostream& out)
{
    PrintChannel("red", ramp.red, out);
    PrintChannel("green", ramp.green, out);
    PrintChannel("blue", ramp.blue, out);
}

void PrintQlDisplayMode(const QlDisplayMode& mode, std::ostream& out)
{
    out << "  bitsPerPixel = " << mode.bitsPerPixel << "\n  width = " << mode.width << "\n  height = " << mode.height
        << "\n  refreshRate = " << mode.refreshRate << "\n";
}

void PrintBoardAsSeen(QlControlProc control, std::ostream& out)
{
    // The probe passes no data; 0 means neither channel exists, and nothing more is asked.
    const DWORD probe = control(QLC_BOARD, QLS_GET, nullptr, 0);
    out << "probe = " << probe << "\n";
    if (!probe)
        return;
    // Records start zeroed, so any field a call does not write prints as 0 or "".
    QlBoardId board{};
    out << "QLC_BOARD GET = " << control(QLC_BOARD, QLS_GET, &board, 0) << "\n";
    PrintQlBoardId(board, out);
    QlInfo info{};
    out << "QLC_INFO GET = " << control(QLC_INFO, QLS_GET, &info, 0) << "\n";
    PrintQlInfo(info, out);
    QlModeInfo mode{};
    out << "QLC_MODE GET = " << control(QLC_MODE, QLS_GET, &mode, 0) << "\n";
    PrintQlModeInfo(mode, out);
}
