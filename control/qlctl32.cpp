/*
 * Serves QlControl, the library's one entry: each call finds its command by code in a table,
 * checks the sub-code and hands the caller's record to a handler. Handlers reach the display
 * driver through one of two channels chosen by SelectChannel: a 16-bit thunk, carrying a function,
 * a sub-code and a value or registered record address, or else a display escape whose requests are
 * a bare code or a code with a six-byte header. Mode, position and refresh settings live in the
 * registry under paths built from the driver's identification string. All state sits in one
 * Globals value per process.
 */
#include "control/qlctl32.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "control/formats.h"
#include "control/settings.h"
#include "libs/thunk/qlbrg32.h"
#include "platform/win32/ansi.h"
#include "platform/win32/gdi.h"
#include "platform/win32/image.h"
#include "platform/win32/memory.h"
#include "platform/win32/registry.h"
#include "platform/win32/thunk.h"

using namespace win32;

namespace {

constexpr DWORD kEscapeControl = 0x4341;
constexpr DWORD kDriverModeRoom = 256;    // the driver must not report more
constexpr DWORD kStringRoom = 256;        // a string from the driver, with its zero
constexpr DWORD kVersionRoom = 1020;      // a larger version resource is not read
constexpr DWORD kGammaEscapeRoom = 1024;  // what the escape may answer for a ramp
constexpr size_t kModePayload = 20;       // QlModeInfo after its size

// Driver functions of the driver-call channel.
enum : WORD {
    DF_VIEW = 1000,
    DF_MODE = 1007,
    DF_MODE_TABLE = 1009,
    DF_CURSOR_SIZE = 1011,
    DF_CURSOR_COLORS = 1012,
    DF_RAMP_APPLY = 1013,
    DF_POWER = 1019,
    DF_DRIVER_PATH = 2800,
    DF_MODE_CHANGE = 3000,
    DF_RAMP = 3003,
    DF_INFORMATION = 4000,
    DF_COLORS_ENABLE = 5000,
    DF_SIZE_ENABLE = 5001,
};
// Sub-codes of DF_INFORMATION.
enum : int { DI_ID = 0, DI_CHIP = 1, DI_MEMORY = 2, DI_BOARD_RECORD = 3 };

// Requests of the escape channel: short ones are the code alone, long ones carry a header.
enum : WORD {
    DE_ID = 1,
    DE_DRIVER_PATH = 2,
    DE_RESTART = 3,
    DE_RAMP = 5,
    DE_CURSOR_COLORS = 6,
    DE_MODE_CHANGE = 100,
    DE_RAMP_ENABLE = 102,
    DE_COLORS_ENABLE = 103,
    DE_POSITION = 105,
    DE_CHIP = 108,
    DE_BIOS = 109,
    DE_MEMORY = 110,
};
// The direction word of a long escape request.
constexpr WORD kDirectionGet = 0, kDirectionSet = 1;
// A long request starts with three WORDs: the code, the total length including this header, and
// the direction.
constexpr WORD kLongHeader = 6;

// The library's globals, one copy a process.
struct Globals {
    // Nonzero once ThunkConnect32 succeeded; while both this and escapeSupported are zero, every
    // QlControl call tries again.
    DWORD thunkConnected;
    DWORD escapeSupported;
    HINSTANCE instance;
    ThunkData32 thunkData;
    // Filled by FetchDriverModes and read back by ModeList in the same call.
    QlDriverMode driverModes[kDriverModeRoom];
    // The last identification string read; ReadId hands out this buffer, so each new read replaces
    // what an earlier caller holds.
    char id[kStringRoom];
    // GetFileVersionInfo writes here, which is why DriverVersion skips blocks of kVersionRoom
    // bytes or more.
    BYTE versionBlock[kVersionRoom];
    BYTE gammaIn[kGammaEscapeRoom];
};
constexpr Globals kGlobalsAtLoad = {0, 0, 0, {{'L', 'S', '0', '1'}, {'L', 'B', '0', '1'}, 0x514C4333, 1, {0}}, {}, {}, {}, {}};
Globals g = kGlobalsAtLoad;

// ---- channels ----------------------------------------------------------------------------

bool SelectChannel()
{
    // The thunk is tried first and kept when it connects; the escape is only queried when it does
    // not, and a channel once found is not queried again.
    if (!g.thunkConnected && !g.escapeSupported) {
        g.thunkConnected = ThunkConnect32(&g.thunkData, "thk_ThunkData16", "DISPLAY", "QLCTL32.DLL", g.instance,
                                          DLL_PROCESS_ATTACH);
        if (!g.thunkConnected) {
            const DWORD asked = kEscapeControl;
            const HDC dc = GetDC(0);
            // An error (below 0) is no support either.
            g.escapeSupported = ExtEscape(dc, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<const char*>(&asked), 0,
                                          nullptr) > 0;
            ReleaseDC(0, dc);
        }
    }
    return g.thunkConnected || g.escapeSupported;
}

bool Thunk() { return g.thunkConnected != 0; }

DWORD driverCallValue(WORD function, int sub, DWORD value)
{
    // The sub-code is cut to 16 bits before widening, so -1 travels as 0xFFFF.
    const DWORD arguments[] = {function, static_cast<WORD>(sub), value};
    return CallThunk16(&g.thunkData, 0, arguments);
}

// The record is the driver's for this one call only.
DWORD driverCallRecord(WORD function, int sub, void* record, size_t size)
{
    // A null record passes address 0; the address exists only for this one driver call.
    const DWORD address = record ? RegisterAddressBlock(record, size) : 0;
    const DWORD answer = driverCallValue(function, sub, address);
    if (address)
        ReleaseAddressBlock(address);
    return answer;
}

int Escape(const void* in, size_t inSize, void* out, size_t outSize)
{
    const HDC dc = GetDC(0);
    const int answer = ExtEscape(dc, static_cast<int>(kEscapeControl), static_cast<int>(inSize),
                                 static_cast<const char*>(in), static_cast<int>(outSize), static_cast<char*>(out));
    ReleaseDC(0, dc);
    return answer;
}

// A short request is the two-byte code alone.
int EscapeShort(WORD code, void* out = nullptr, size_t outSize = 0) { return Escape(&code, sizeof code, out, outSize); }

int EscapeLong(WORD code, WORD direction, const void* payload = nullptr, size_t payloadSize = 0, void* out = nullptr,
               size_t outSize = 0)
{
    // Room for the header and the largest payload, a gamma ramp; payloadSize must not go beyond
    // sizeof(QlGammaRamp), and total is cut to a WORD.
    BYTE in[kLongHeader + sizeof(QlGammaRamp)];
    // A request with no payload is the header alone, total 6.
    const auto total = static_cast<WORD>(kLongHeader + payloadSize);
    std::memcpy(in, &code, 2);
    std::memcpy(in + 2, &total, 2);
    std::memcpy(in + 4, &direction, 2);
    if (payloadSize)
        std::memcpy(in + kLongHeader, payload, payloadSize);
    return Escape(in, total, out, outSize);
}

// ---- strings -----------------------------------------------------------------------------

// Cut to fit, always terminated.
void CutCopy(char* out, size_t room, const char* text)
{
    // room must be at least 1: strnlen stops at room - 1 so the terminator fits; room 4 and
    // "abcdef" give "abc".
    const size_t n = strnlen(text, room - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}
template <size_t N> void CopyText(char (&field)[N], const char* text) { CutCopy(field, N, text); }

// A string from the driver into a buffer of kStringRoom bytes.
void DriverString(WORD function, int sub, WORD escapeCode, char* buffer)
{
    // Emptied first, so a call that writes nothing leaves an empty string.
    buffer[0] = '\0';
    if (Thunk())
        driverCallRecord(function, sub, buffer, kStringRoom);
    else
        EscapeShort(escapeCode, buffer, kStringRoom - 1);
    buffer[kStringRoom - 1] = '\0';
}

const char* ReadId()
{
    DriverString(DF_INFORMATION, DI_ID, DE_ID, g.id);
    return g.id;
}

// The identification string is a family name, a blank and the model; the family names in use
// are 12 and 7 characters long. Only characters of the string itself are compared, so a short
// string never meets what an earlier one left in the buffer.
const QlBoardRow* FindBoard(const char* id)
{
    const std::string_view text(id);
    // Tries the model after a 12-character family and its blank (offset 13), then after a
    // 7-character one (8), then the whole string; the table ends at a row whose key is null.
    for (const QlBoardRow* row = QlBoardTable; row->key; ++row)
        for (size_t start : {13, 8, 0})
            if (start < text.size() && AnsiEqualNoCase(text.substr(start), row->key))
                return row;
    return nullptr;
}

BYTE BoardClass(uint32_t family, uint32_t variant)
{
    // Variant 0x10 to 0x1F or 0x30 gives 1 whatever the family, 0x20 gives 3, otherwise families
    // 2, 3, 5 and 6 give 1 and any other gives 255: variant 0x40 with family 4 gives 255.
    if ((variant >> 4) == 1 || variant == 0x30)
        return 1;
    if (variant == 0x20)
        return 3;
    if (family == 2 || family == 3 || family == 5 || family == 6)
        return 1;
    return 255;
}

// The part after the last backslash; lead bytes keep their trail bytes.
const char* FileNamePart(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        // A trail byte can equal a backslash, so it is stepped over with its lead byte; a lead
        // byte at the very end is left alone so the terminator is never skipped.
        if (IsDBCSLeadByte(static_cast<unsigned char>(*p)) && p[1])
            ++p;
        else if (*p == '\\')
            name = p + 1;
    }
    return name;
}

// ---- registry ----------------------------------------------------------------------------

// The product key's name: on the driver-call channel the first subkey of SOFTWARE\TORVANE that
// begins with "Quillon" or "Quill Driver", else the identification string.
void ProductName(char* name)
{
    std::snprintf(name, kStringRoom, "%s", ReadId());
    if (Thunk())
        QlsFindProductKey(name, kStringRoom);
}

void InstallationKey(char* path, size_t size)
{
    char name[kStringRoom];
    ProductName(name);
    // The product name's Installation subkey below the product root key.
    std::snprintf(path, size, "%s\\%s\\Installation", QLS_TORVANE_KEY, name);
}

// "Display\" and the node: "DisplayNode" on the driver-call channel, else the identification
// string.
void ClassNode(char* node, size_t size)
{
    char value[kStringRoom];
    if (Thunk()) {
        char key[2 * kStringRoom];
        InstallationKey(key, sizeof key);
        // The stored display node name, or its default when the value is absent.
        QlsGetString(key, QlsValues[QLS_DISPLAY_NODE].name, QlsValues[QLS_DISPLAY_NODE].defaultValue, value);
    } else {
        std::snprintf(value, sizeof value, "%s", ReadId());
    }
    // A node value "0000" gives "Display\0000".
    std::snprintf(node, size, "Display\\%s", value);
}

void PutWindowsString(HKEY root, const char* path, const char* name, const char* value)
{
    HKEY key{};
    if (RegCreateKeyEx(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    // The stored length includes the terminator; a key that cannot be created or opened is skipped
    // without a report.
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(std::strlen(value) + 1));
    RegCloseKey(key);
}

// ---- modes and positions -----------------------------------------------------------------

// The current mode as QLC_MODE reads it.
void ReadMode(QlModeInfo& info)
{
    // The size field is set first and never reaches the driver: only the 20 bytes after it are
    // sent and received on the driver-call channel.
    info.size = sizeof(QlModeInfo);
    if (Thunk()) {
        BYTE payload[kModePayload];
        std::memcpy(payload, reinterpret_cast<const BYTE*>(&info) + 4, kModePayload);
        driverCallRecord(DF_MODE, QLS_GET, payload, kModePayload);
        std::memcpy(reinterpret_cast<BYTE*>(&info) + 4, payload, kModePayload);
        return;
    }
    const HDC dc = GetDC(0);
    info.bitsPerPixel = static_cast<int16_t>(GetDeviceCaps(dc, BITSPIXEL));
    info.desktopCx = static_cast<int16_t>(GetDeviceCaps(dc, HORZRES));
    info.desktopCy = static_cast<int16_t>(GetDeviceCaps(dc, VERTRES));
    ReleaseDC(0, dc);
    char key[2 * kStringRoom];
    // On the escape channel the refresh rate comes from the Monitor subkey of the identification
    // string, 0 when absent.
    std::snprintf(key, sizeof key, "%s\\%s\\Monitor", QLS_TORVANE_KEY, ReadId());
    info.refreshRate = static_cast<int16_t>(QlsGetNumber(key, "RefreshRate", 0));
    // This channel knows no panned view, so the display size equals the desktop and the view
    // origin is 0.
    info.displayCx = info.desktopCx;
    info.displayCy = info.desktopCy;
    info.reserved1 = info.reserved2 = info.viewX = info.viewY = 0;
}

// The screen's mode from the device capabilities; no refresh rate.
QlDisplayMode ScreenMode()
{
    const HDC dc = GetDC(0);
    const QlDisplayMode mode{static_cast<int16_t>(GetDeviceCaps(dc, BITSPIXEL)),
                             static_cast<int16_t>(GetDeviceCaps(dc, HORZRES)),
                             static_cast<int16_t>(GetDeviceCaps(dc, VERTRES)), 0};
    ReleaseDC(0, dc);
    return mode;
}

// With the refresh rate as QLC_MODE reads it.
QlDisplayMode CurrentMode()
{
    QlModeInfo info{};
    ReadMode(info);
    QlDisplayMode mode = ScreenMode();
    // Depth and size come from the screen, only the refresh rate from ReadMode.
    mode.refreshRate = info.refreshRate;
    return mode;
}

// The mode settings key of a mode; false when it does not fit.
bool ModeKey(const QlDisplayMode& mode, char* path, size_t size)
{
    char node[2 * kStringRoom];
    ClassNode(node, sizeof node);
    // The depth goes to QlsModeKeyPath, which writes 15 as 16.
    return QlsModeKeyPath(node, mode.bitsPerPixel, mode.width, mode.height, path, static_cast<DWORD>(size));
}

void PositionName(const QlDisplayMode& mode, char* name, size_t size)
{
    // The value name carries only the refresh rate, e.g. rate 75 gives "Position75"; depth and
    // size choose the key.
    std::snprintf(name, size, "Position%d", mode.refreshRate);
}

// "x,y" with either missing as 0.
void ReadPosition(const QlDisplayMode& mode, int16_t& x, int16_t& y)
{
    char key[4 * kStringRoom], name[32], text[QLS_STRING_SIZE];
    PositionName(mode, name, sizeof name);
    // A key path that does not fit reads as the default value, as if nothing were stored.
    if (!ModeKey(mode, key, sizeof key))
        std::snprintf(text, sizeof text, "%s", QlsValues[QLS_MODE_POSITION].defaultValue);
    else
        QlsGetString(key, name, QlsValues[QLS_MODE_POSITION].defaultValue, text);
    const char* comma = std::strchr(text, ',');
    // "12,-4" gives 12 and -4, "7" gives 7 and 0; text strtol cannot read gives 0.
    x = static_cast<int16_t>(std::strtol(text, nullptr, 10));
    y = static_cast<int16_t>(comma ? std::strtol(comma + 1, nullptr, 10) : 0);
}

// Makes the driver take the stored position up; on the driver-call channel the driver's
// corrected position comes back in x and y.
void ApplyPosition(bool currentMode, int16_t& x, int16_t& y)
{
    if (!Thunk()) {
        // On the escape channel x and y are left as they are.
        EscapeLong(DE_POSITION, kDirectionSet);
        return;
    }
    // Only the current mode is applied, and only when the DF_VIEW query answers 1.
    if (!currentMode || driverCallValue(DF_VIEW, 0, 0) != 1)
        return;
    QlModeInfo info{};
    ReadMode(info);
    info.viewX = x;
    info.viewY = y;
    BYTE payload[kModePayload];
    std::memcpy(payload, reinterpret_cast<const BYTE*>(&info) + 4, kModePayload);
    // The record is sent twice around two DF_VIEW calls with values 0 and 1; what the driver
    // writes back into payload on the second SET becomes the new x and y.
    driverCallRecord(DF_MODE, QLS_SET, payload, kModePayload);
    driverCallValue(DF_VIEW, 1, 0);
    driverCallValue(DF_VIEW, 1, 1);
    driverCallRecord(DF_MODE, QLS_SET, payload, kModePayload);
    std::memcpy(reinterpret_cast<BYTE*>(&info) + 4, payload, kModePayload);
    x = info.viewX;
    y = info.viewY;
}

// The driver's mode table; the number of entries, at most the table's room.
DWORD FetchDriverModes()
{
    if (!Thunk())
        return 0;
    // Capped at the table's room so the loops over driverModes never run past it, whatever the
    // driver answers.
    return std::min(driverCallRecord(DF_MODE_TABLE, QLS_GET, g.driverModes, sizeof g.driverModes), kDriverModeRoom);
}

// Bit 0x02 << i stands for kMaskDepths[i]: a mask of 0x0C gives depths 4 and 8.
constexpr int16_t kMaskDepths[] = {1, 4, 8, 15, 16, 24, 32}; // bits 0x02 to 0x80

// ---- commands ----------------------------------------------------------------------------

// Each command sees the sub-code (already one of SIZE, GET, SET, QUERY unless it takes its own)
// and the caller's data.
using Command = DWORD (*)(int sub, void* data);

DWORD Board(int sub, void* data)
{
    switch (sub) {
    // GET is the only sub-code that fills the record; a GET with no data still answers 1.
    case QLS_SIZE: return sizeof(QlBoardId);
    case QLS_SET: return 0;
    case QLS_QUERY: return 1;
    }
    if (!data)
        return 1;
    QlBoardId board;
    // The record is copied in and out, so fields this command does not set keep the caller's
    // values.
    std::memcpy(&board, data, sizeof board);
    board.size = sizeof(QlBoardId);
    DWORD record = 0;
    // The driver's nonzero record gives family, class and variant in its first three bytes; a zero
    // record, or the escape channel, falls back to the board table.
    if (Thunk())
        driverCallRecord(DF_INFORMATION, DI_BOARD_RECORD, &record, sizeof record);
    if (record) {
        const auto* bytes = reinterpret_cast<const BYTE*>(&record);
        board.family = bytes[0];
        board.boardClass = bytes[1];
        board.variant = bytes[2];
    } else {
        const QlBoardRow* row = FindBoard(ReadId());
        board.family = static_cast<BYTE>(row ? row->family : 0);
        board.variant = static_cast<BYTE>(row ? row->variant : 0);
        // No matching row gives family 0, variant 0 and class 255.
        board.boardClass = row ? BoardClass(row->family, row->variant) : 255;
    }
    std::memcpy(data, &board, sizeof board);
    return 1;
}

DWORD Paths(int sub, void* data)
{
    // The sub-codes are this command's own; outside the range, or with no buffer, it answers 0.
    if (sub < QLP_PRODUCT_NAME || sub > QLP_MODE_KEY || !data)
        return 0;
    char result[4 * kStringRoom];
    switch (sub) {
    case QLP_PRODUCT_NAME: ProductName(result); break;
    case QLP_PRODUCT_KEY: {
        char name[kStringRoom];
        ProductName(name);
        std::snprintf(result, sizeof result, "%s\\%s", QLS_TORVANE_KEY, name);
        break;
    }
    case QLP_DEST_DIR: {
        char key[2 * kStringRoom];
        InstallationKey(key, sizeof key);
        QlsGetString(key, QlsValues[QLS_DEST_DIR].name, QlsValues[QLS_DEST_DIR].defaultValue, result);
        break;
    }
    case QLP_CLASS_NODE: ClassNode(result, sizeof result); break;
    default:
        // The remaining sub-codes give the mode key path of the screen's mode, left empty when it
        // does not fit.
        if (!ModeKey(ScreenMode(), result, sizeof result))
            result[0] = '\0';
        break;
    }
    // The caller's buffer holds QL_PATH_SIZE bytes.
    CutCopy(static_cast<char*>(data), QL_PATH_SIZE, result);
    return 1;
}

DWORD Mode(int sub, void* data)
{
    switch (sub) {
    // SET and QUERY answer 1 without doing anything.
    case QLS_SIZE: return sizeof(QlModeInfo);
    case QLS_SET:
    case QLS_QUERY: return 1;
    }
    if (data) {
        QlModeInfo info;
        std::memcpy(&info, data, sizeof info);
        ReadMode(info);
        std::memcpy(data, &info, sizeof info);
    }
    return 1;
}

DWORD ModeList(int sub, void* data)
{
    if (sub == QLS_SET)
        return 0;
    // The list exists only on the driver-call channel.
    if (sub == QLS_QUERY)
        return Thunk() ? 1 : 0;
    const DWORD entries = FetchDriverModes();
    DWORD count = 0;
    for (DWORD i = 0; i < entries; ++i)
        count += static_cast<DWORD>(std::popcount(static_cast<unsigned>(g.driverModes[i].depthMask & 0xFE)));
    if (sub == QLS_SIZE) {
        if (data) {
            // Count in the high 16 bits and entry length in the low 16: 3 entries of 8 bytes give
            // 196616.
            const DWORD first = count * 65536 + sizeof(QlModeEntry);
            std::memcpy(data, &first, sizeof first);
        }
        // The whole list's size: 3 entries of 8 bytes give 24 plus the list header.
        return count * sizeof(QlModeEntry) + sizeof(QlModeList);
    }
    if (!data)
        return 1;
    QlModeList list;
    std::memcpy(&list, data, sizeof list);
    if (count) {
        // The caller's address must cover all count entries; when it cannot be resolved the answer
        // is 0 and the caller's list is left alone.
        const ResolvedAddress array = ResolveAddress(list.entries, count * sizeof(QlModeEntry));
        if (!array)
            return 0;
        BYTE* out = array.bytes.data();
        for (DWORD i = 0; i < entries; ++i) {
            const QlDriverMode& m = g.driverModes[i];
            for (size_t bit = 0; bit < std::size(kMaskDepths); ++bit)
                if (m.depthMask & (0x02 << bit)) {
                    const QlModeEntry entry{kMaskDepths[bit], static_cast<int16_t>(m.width),
                                            static_cast<int16_t>(m.height), static_cast<int16_t>(m.refreshRate)};
                    std::memcpy(out, &entry, sizeof entry);
                    out += sizeof entry;
                }
        }
    }
    // The header is filled even when there are no entries.
    list.count = static_cast<WORD>(count);
    list.headerLength = sizeof(QlModeList);
    list.entryLength = sizeof(QlModeEntry);
    std::memcpy(data, &list, sizeof list);
    return 1;
}

DWORD Position(int sub, void* data)
{
    switch (sub) {
    case QLS_SIZE: return sizeof(QlPosition);
    case QLS_QUERY: return 1;
    }
    if (!data)
        return 0;
    QlPosition position;
    std::memcpy(&position, data, sizeof position);
    QlDisplayMode mode;
    // A nonzero mode address names a mode through the caller's registered block; 0 means the
    // current mode.
    if (position.mode) {
        const ResolvedAddress given = ResolveAddress(position.mode, sizeof mode);
        if (!given)
            return 0;
        std::memcpy(&mode, given.bytes.data(), sizeof mode);
    } else {
        mode = CurrentMode();
    }
    // Copies: the record's fields are packed.
    int16_t x = position.x, y = position.y;
    // SIZE and QUERY have returned, so the other branch is SET: store "x,y" under the mode key,
    // then apply it.
    if (sub == QLS_GET) {
        ReadPosition(mode, x, y);
    } else {
        char key[4 * kStringRoom], name[32], text[32];
        PositionName(mode, name, sizeof name);
        std::snprintf(text, sizeof text, "%d,%d", x, y);
        // A key path that does not fit stores nothing, yet the position is still applied.
        if (ModeKey(mode, key, sizeof key))
            QlsPutString(key, name, text);
        // Applied to the driver only when the record named no mode, that is for the current mode.
        ApplyPosition(position.mode == 0, x, y);
    }
    position.x = x;
    position.y = y;
    std::memcpy(data, &position, sizeof position);
    return 1;
}

DWORD CursorSize(int sub, void* data)
{
    switch (sub) {
    case QLS_SIZE: return sizeof(DWORD);
    // GET answers 1 and reads nothing.
    case QLS_GET: return 1;
    case QLS_QUERY: return Thunk() && driverCallValue(DF_SIZE_ENABLE, 0, 0) == 1 ? 1 : 0;
    }
    // On the escape channel SET answers 1 and sends nothing.
    if (Thunk()) {
        if (!data)
            return 0;
        DWORD size = 0;
        std::memcpy(&size, data, sizeof size);
        // The size is sent before it is enabled.
        driverCallValue(DF_CURSOR_SIZE, 1, size);
        driverCallValue(DF_SIZE_ENABLE, 1, 0);
    }
    return 1;
}

DWORD CursorColors(int sub, void* data)
{
    switch (sub) {
    case QLS_SIZE: return sizeof(QlCursorColors);
    case QLS_GET: return 1;
    case QLS_QUERY:
        if (Thunk())
            return driverCallValue(DF_COLORS_ENABLE, 0, 0) == 1 ? 1 : 0;
        return EscapeLong(DE_COLORS_ENABLE, kDirectionGet) != 0 ? 1 : 0;
    }
    if (!data)
        return 0;
    QlCursorColors colors;
    std::memcpy(&colors, data, sizeof colors);
    if (Thunk()) {
        driverCallRecord(DF_CURSOR_COLORS, 1, &colors, sizeof colors);
        driverCallValue(DF_COLORS_ENABLE, 1, 0);
    } else {
        BYTE payload[2 + sizeof colors] = {}; // two padding bytes first
        std::memcpy(payload + 2, &colors, sizeof colors);
        EscapeLong(DE_CURSOR_COLORS, kDirectionSet, payload, sizeof payload);
        EscapeLong(DE_COLORS_ENABLE, kDirectionSet);
    }
    return 1;
}

DWORD Gamma(int sub, void* data)
{
    switch (sub) {
    case QLS_SIZE: return sizeof(QlGammaRamp);
    case QLS_QUERY:
        // On the driver-call channel the driver's own answer is returned, not a 0 or 1.
        if (Thunk())
            return driverCallValue(DF_RAMP_APPLY, 0, 0);
        return EscapeLong(DE_RAMP_ENABLE, kDirectionGet) != 0 ? 1 : 0;
    }
    if (!data)
        return 0;
    if (sub == QLS_GET) {
        if (Thunk()) {
            driverCallRecord(DF_RAMP, QLS_GET, data, sizeof(QlGammaRamp));
        } else {
            // The escape may answer up to 1024 bytes; the caller's ramp holds 768.
            std::memset(g.gammaIn, 0, sizeof g.gammaIn);
            // gammaIn is zeroed first; only a positive answer copies its first 768 bytes,
            // otherwise the caller's ramp is left alone.
            if (EscapeLong(DE_RAMP, kDirectionGet, nullptr, 0, g.gammaIn, sizeof g.gammaIn) > 0)
                std::memcpy(data, g.gammaIn, sizeof(QlGammaRamp));
        }
        return 1;
    }
    if (Thunk()) {
        driverCallRecord(DF_RAMP, QLS_SET, data, sizeof(QlGammaRamp));
        // The ramp is written before it is applied, on either channel.
        driverCallRecord(DF_RAMP_APPLY, QLS_SET, nullptr, 0);
    } else {
        EscapeLong(DE_RAMP, kDirectionSet, data, sizeof(QlGammaRamp));
        EscapeLong(DE_RAMP_ENABLE, kDirectionSet);
    }
    return 1;
}

DWORD Nop(int, void*) { return 1; }

DWORD DisplayMode(int sub, void* data)
{
    switch (sub) {
    case QLS_SIZE: return sizeof(QlDisplayMode);
    case QLS_QUERY:
        if (Thunk())
            return driverCallValue(DF_MODE_CHANGE, 0, 0) != 0 ? 1 : 0;
        return EscapeLong(DE_MODE_CHANGE, kDirectionGet) != 0 ? 1 : 0;
    }
    if (!data)
        return 0;
    QlDisplayMode mode;
    std::memcpy(&mode, data, sizeof mode);
    if (sub == QLS_GET) {
        QlModeInfo info{};
        ReadMode(info);
        // GET gives the desktop size from ReadMode, not the panned display size.
        mode = {info.bitsPerPixel, info.desktopCx, info.desktopCy, info.refreshRate};
        std::memcpy(data, &mode, sizeof mode);
        return 1;
    }
    DEVMODE devmode{};
    // devmode starts from mode index 0; only depth and size are marked for change.
    EnumDisplaySettings(nullptr, 0, &devmode);
    devmode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    // A depth of 15 is asked for as 16.
    devmode.dmBitsPerPel = static_cast<DWORD>(mode.bitsPerPixel == 15 ? 16 : mode.bitsPerPixel);
    devmode.dmPelsWidth = static_cast<DWORD>(mode.width);
    devmode.dmPelsHeight = static_cast<DWORD>(mode.height);
    const LONG changed = ChangeDisplaySettings(&devmode, CDS_UPDATEREGISTRY);
    // A restart, or a mode Windows refused: nothing is stored for a mode that is not there.
    if (changed != DISP_CHANGE_SUCCESSFUL)
        return 0;
    // Refilled after the change, so the frequency change starts from fresh values.
    EnumDisplaySettings(nullptr, 0, &devmode);
    char key[4 * kStringRoom], rate[16];
    std::snprintf(rate, sizeof rate, "%d", mode.refreshRate);
    // The rate is stored under the new screen mode's key, and the Windows refresh value is set to
    // "-1".
    if (ModeKey(ScreenMode(), key, sizeof key))
        QlsPutString(key, QlsValues[QLS_MODE_REFRESH].name, rate);
    PutWindowsString(HKEY_CURRENT_CONFIG, QlsValues[QLS_WIN_REFRESH].key, QlsValues[QLS_WIN_REFRESH].name, "-1");
    devmode.dmFields = DM_DISPLAYFREQUENCY;
    // Flags 0: this change is not written to the registry.
    ChangeDisplaySettings(&devmode, 0);
    int16_t x = 0, y = 0;
    // The stored position for the new mode is applied last.
    ReadPosition(CurrentMode(), x, y);
    ApplyPosition(true, x, y);
    return 1;
}

DWORD Power(int sub, void* data)
{
    // Without the driver-call channel every sub-code answers 0.
    if (!Thunk())
        return 0;
    switch (sub) {
    case QLS_SIZE: return sizeof(DWORD);
    case QLS_GET: return 0;
    case QLS_QUERY: return driverCallValue(DF_POWER, 0, 0) != 0 ? 1 : 0;
    }
    // SET with no data answers 1 and calls nothing; with data, the driver's own answer is
    // returned.
    if (!data)
        return 1;
    DWORD value = 0;
    std::memcpy(&value, data, sizeof value);
    return driverCallValue(DF_POWER, 1, value);
}

DWORD Capture(int sub, void* data)
{
    switch (sub) {
    // SIZE answers 1, not a byte count.
    case QLS_SIZE:
    case QLS_SET:
    case QLS_QUERY: return 1;
    }
    if (!data)
        return 0;
    QlCaptureNames names;
    std::memcpy(&names, data, sizeof names);
    const ResolvedAddress file = ResolveAddress(names.fileName, QL_CAPTURE_FILE_SIZE);
    const ResolvedAddress description = ResolveAddress(names.description, QL_CAPTURE_DESCRIPTION_SIZE);
    // Both buffers must resolve for their full sizes, or nothing is written.
    if (!file || !description)
        return 0;
    const char* id = ReadId();
    const QlCaptureRow* found = nullptr;
    // The first row whose id matches wins; with none, both names come back empty.
    for (const QlCaptureRow& row : QlCaptureTable)
        if (!found && AnsiEqualNoCase(id, row.id))
            found = &row;
    CutCopy(reinterpret_cast<char*>(file.bytes.data()), QL_CAPTURE_FILE_SIZE, found ? found->file : "");
    CutCopy(reinterpret_cast<char*>(description.bytes.data()), QL_CAPTURE_DESCRIPTION_SIZE,
            found ? found->description : "");
    return 1;
}

void DriverVersion(const char* path, char (&version)[QL_NAME_SIZE])
{
    version[0] = '\0';
    DWORD handle = 0;
    // An empty path is skipped, and so is a block of kVersionRoom bytes or more.
    const DWORD size = *path ? GetFileVersionInfoSize(path, &handle) : 0;
    if (size == 0 || size >= kVersionRoom || !GetFileVersionInfo(path, handle, size, g.versionBlock))
        return;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValue(g.versionBlock, "\\VarFileInfo\\Translation", &value, &length) || length < 4)
        return;
    WORD pair[2];
    std::memcpy(pair, value, sizeof pair);
    char query[64];
    // The first translation pair builds the key: 0x0409 and 0x04E4 give
    // "\StringFileInfo\040904E4\FileVersion".
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%04X%04X\\FileVersion", pair[0], pair[1]);
    if (VerQueryValue(g.versionBlock, query, &value, &length) && value)
        std::snprintf(version, sizeof version, "%.*s", static_cast<int>(std::min<UINT>(length, QL_NAME_SIZE - 1)),
                      static_cast<const char*>(value));
}

DWORD Info(int sub, void* data)
{
    switch (sub) {
    case QLS_SIZE: return sizeof(QlInfo);
    case QLS_SET: return 0;
    case QLS_QUERY: return 1;
    }
    if (!data)
        return 1;
    QlInfo info;
    std::memcpy(&info, data, sizeof info);
    info.size = sizeof(QlInfo);
    // ReadId fills g.id, which the chip read below does not touch, so FindBoard can still use g.id
    // afterwards.
    CopyText(info.boardName, ReadId());
    char text[kStringRoom];
    DriverString(DF_INFORMATION, DI_CHIP, DE_CHIP, text);
    CopyText(info.chipName, text);
    const QlBoardRow* row = FindBoard(g.id);
    CopyText(info.ramdacName, row ? row->ramdac : "");
    DWORD memory = 0;
    if (Thunk())
        driverCallRecord(DF_INFORMATION, DI_MEMORY, &memory, sizeof memory);
    else
        EscapeShort(DE_MEMORY, &memory, sizeof memory);
    info.memoryBytes = memory;
    // The driver path serves twice: its file name for driverFile, the whole path for the version
    // lookup.
    DriverString(DF_DRIVER_PATH, QLS_GET, DE_DRIVER_PATH, text);
    CopyText(info.driverFile, FileNamePart(text));
    DriverVersion(text, info.driverVersion);
    // The BIOS string is read only on the escape channel; on the driver-call channel biosVersion
    // keeps the caller's content.
    if (!Thunk()) {
        DriverString(0, 0, DE_BIOS, text);
        CopyText(info.biosVersion, text);
    }
    std::memcpy(data, &info, sizeof info);
    return 1;
}

DWORD Restart(int, void*)
{
    // Takes its own sub-codes, so any sub-code and any data lead here.
    if (Thunk())
        RestartWindows();
    else
        EscapeShort(DE_RESTART);
    return 1;
}

struct CommandRow {
    WORD code;
    Command serve;
    bool ownSubCodes; // the sub-code is the command's own, not SIZE/GET/SET/QUERY
};
constexpr CommandRow kCommands[] = {
    {QLC_BOARD, Board, false},          {QLC_PATHS, Paths, true},
    {QLC_MODE, Mode, false},            {QLC_MODE_LIST, ModeList, false},
    {QLC_POSITION, Position, false},    {QLC_CURSOR_SIZE, CursorSize, false},
    {QLC_CURSOR_COLOR, CursorColors, false}, {QLC_GAMMA, Gamma, false},
    {QLC_NOP, Nop, false},              {QLC_DISPLAY_MODE, DisplayMode, false},
    {QLC_POWER, Power, false},          {QLC_CAPTURE, Capture, false},
    {QLC_INFO, Info, false},            {QLC_RESTART, Restart, true},
};

BOOL DllMain(HINSTANCE instance, DWORD reason, void* /*reserved*/)
{
    // QLCTL32 links QLBRG32: the loader brings it in first and refuses QLCTL32 without it.
    if (reason == DLL_PROCESS_ATTACH) {
        // Kept for the ThunkConnect32 calls in SelectChannel and WEP.
        g.instance = instance;
        // A zero handle makes DllMain answer false, so loading this library fails.
        return LoadLibrary("QLBRG32.DLL") != 0;
    }
    if (reason == DLL_PROCESS_DETACH)
        if (const HMODULE linked = GetModuleHandle("QLBRG32.DLL"))
            FreeLibrary(linked);
    return 1;
}

constexpr VersionString kStrings[] = {
    {"CompanyName", "Torvane"},
    {"FileDescription", "Card control library"},
    {"FileVersion", "1.00"},
    {"InternalName", "QLCTL32"},
    {"OriginalFilename", "QLCTL32.DLL"},
};
constexpr ImageVersion kVersion{0x0409, 0x04E4, kStrings};

const ModuleExport kExports[] = {
    {"QlControl", reinterpret_cast<FARPROC>(&QlControl)},
    {"WEP", reinterpret_cast<FARPROC>(&WEP)},
};

const ModuleImage kImage = {"QLCTL32.DLL", &DllMain, nullptr, kExports, {}, nullptr, {}, ProcessDataOf(g), &kVersion};

} // namespace

DWORD QlControl(DWORD code, DWORD sub, void* data, DWORD /*reserved*/)
{
    // Without a channel every call answers 0 before its code is looked at.
    if (!SelectChannel())
        return 0;
    const auto command = static_cast<WORD>(code);
    // The sub-code is taken as a signed 16-bit value: 0xFFFF reads as -1 and fails the range check
    // below.
    const int subCode = static_cast<int16_t>(sub);
    for (const CommandRow& row : kCommands)
        if (row.code == command) {
            // The SIZE to QUERY range is enforced only for commands that do not take their own
            // sub-codes.
            if (!row.ownSubCodes && (subCode < QLS_SIZE || subCode > QLS_QUERY))
                return 0;
            return row.serve(subCode, data);
        }
    return 0;
}

DWORD WEP()
{
    // The thunk is disconnected only when it was connected.
    if (g.thunkConnected)
        ThunkConnect32(&g.thunkData, "thk_ThunkData16", "DISPLAY", "QLCTL32.DLL", g.instance, DLL_PROCESS_DETACH);
    return 1;
}

const ModuleImage& Qlctl32Image() { return kImage; }

void RegisterQlctl32Module() { RegisterModuleImage(kImage, ImageReach::FromFile); }
