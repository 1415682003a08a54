// QLCTL32: the card control library. Every utility asks the board through QlControl, which
// reaches the product's 16-bit display driver over the driver-call channel (a flat thunk into
// "DISPLAY") or, for drivers without it, the escape 0x4341 on the screen's device context.
// Utilities load "QLCTL32.DLL" by name and take "QlControl"; QlControl(0, 0, null, 0) is the
// probe, 0 when neither channel exists.
#pragma once

#include <cstdint>

#include "control/qlctl32_records.h"
#include "platform/win32/module.h"

// Commands: the low 16 bits of code.
inline constexpr win32::WORD QLC_BOARD = 0;
inline constexpr win32::WORD QLC_PATHS = 100;
inline constexpr win32::WORD QLC_MODE = 1007;
inline constexpr win32::WORD QLC_MODE_LIST = 1009;
inline constexpr win32::WORD QLC_POSITION = 1010;
inline constexpr win32::WORD QLC_CURSOR_SIZE = 1011;
inline constexpr win32::WORD QLC_CURSOR_COLOR = 1012;
inline constexpr win32::WORD QLC_GAMMA = 1013;
inline constexpr win32::WORD QLC_NOP = 1014;
inline constexpr win32::WORD QLC_DISPLAY_MODE = 1015;
inline constexpr win32::WORD QLC_POWER = 1019;
inline constexpr win32::WORD QLC_CAPTURE = 1020;
inline constexpr win32::WORD QLC_INFO = 4000;
inline constexpr win32::WORD QLC_RESTART = 65535;

// Sub-codes: the low 16 bits of sub, signed.
inline constexpr int QLS_SIZE = -1;
inline constexpr int QLS_GET = 0;
inline constexpr int QLS_SET = 1;
inline constexpr int QLS_QUERY = 2;

// QLC_PATHS sub-codes; data is a buffer of QL_PATH_SIZE bytes.
inline constexpr int QLP_PRODUCT_NAME = 1;
inline constexpr int QLP_PRODUCT_KEY = 2;
inline constexpr int QLP_DEST_DIR = 3;
inline constexpr int QLP_CLASS_NODE = 4;
inline constexpr int QLP_MODE_KEY = 5;
inline constexpr size_t QL_PATH_SIZE = 256;

win32::DWORD QlControl(win32::DWORD code, win32::DWORD sub, void* data, win32::DWORD reserved);
using QlControlProc = win32::DWORD (*)(win32::DWORD code, win32::DWORD sub, void* data, win32::DWORD reserved);
// Disconnects the driver-call channel when it was connected; answers 1.
win32::DWORD WEP();
using WepProc = win32::DWORD (*)();

// The boards that the maker's display drivers report, ended by a row with a null key.
struct QlBoardRow {
    const char* key; // the model, as it follows the family name in the identification string
    const char* ramdac;
    uint32_t family;
    uint32_t variant;
};
inline constexpr int QL_BOARD_ROWS = 36;
extern const QlBoardRow QlBoardTable[QL_BOARD_ROWS + 1];

// The maker's boards with a video capture option.
struct QlCaptureRow {
    const char* id; // the whole identification string
    const char* file;
    const char* description;
};
inline constexpr int QL_CAPTURE_ROWS = 3;
extern const QlCaptureRow QlCaptureTable[QL_CAPTURE_ROWS];

// "QLCTL32.DLL", reached through its file; it links QLBRG32.
const win32::ModuleImage& Qlctl32Image();
void RegisterQlctl32Module();
