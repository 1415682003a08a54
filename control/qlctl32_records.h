// The records that the utilities hand to QlControl, packed as the callers lay them out. A field
// that points at another record holds a 32-bit address of the caller's address table
// (platform/win32/memory.h), never a host pointer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/types.h"

#pragma pack(push, 1)

// Command 0.
struct QlBoardId {
    win32::DWORD size; // 8
    win32::BYTE family;
    win32::BYTE boardClass;
    win32::BYTE variant;
    win32::BYTE spare; // never written
};

inline constexpr int QL_NAME_SIZE = 32; // 31 characters and the zero

// Command 4000.
struct QlInfo {
    win32::DWORD size; // 200
    char boardName[QL_NAME_SIZE];
    char chipName[QL_NAME_SIZE];
    char ramdacName[QL_NAME_SIZE];
    win32::DWORD memoryBytes;
    char driverFile[QL_NAME_SIZE];
    char driverVersion[QL_NAME_SIZE];
    char biosVersion[QL_NAME_SIZE];
};

// Command 1007; the 20 bytes after size are the driver's mode payload.
struct QlModeInfo {
    win32::DWORD size; // 24
    int16_t bitsPerPixel;
    int16_t desktopCx;
    int16_t desktopCy;
    int16_t refreshRate;
    int16_t displayCx;
    int16_t displayCy;
    int16_t reserved1;
    int16_t reserved2;
    int16_t viewX;
    int16_t viewY;
};

// Command 1015, and what a position record may point at.
struct QlDisplayMode {
    int16_t bitsPerPixel;
    int16_t width;
    int16_t height;
    int16_t refreshRate;
};

// Command 1010.
struct QlPosition {
    win32::DWORD mode; // address of a QlDisplayMode; 0 for the current mode
    int16_t x;
    int16_t y;
};

// Command 1009.
struct QlModeList {
    win32::DWORD headerLength; // 14
    win32::DWORD entryLength;  // 8
    win32::WORD count;
    win32::DWORD entries; // address of the caller's QlModeEntry array
};

struct QlModeEntry {
    int16_t bitsPerPixel;
    int16_t width;
    int16_t height;
    int16_t refreshRate;
};

// Command 1012.
struct QlCursorColors {
    win32::BYTE margin[3]; // outline red, green, blue
    win32::BYTE body[3];
};

// Command 1013: entry i of a channel is the output level for input level i.
struct QlGammaRamp {
    win32::BYTE red[256];
    win32::BYTE green[256];
    win32::BYTE blue[256];
};

// Command 1020: addresses of the caller's buffers.
struct QlCaptureNames {
    win32::DWORD fileName;    // at least 13 bytes
    win32::DWORD description; // at least 34 bytes
};
inline constexpr size_t QL_CAPTURE_FILE_SIZE = 13;
inline constexpr size_t QL_CAPTURE_DESCRIPTION_SIZE = 34;

// One entry of the driver's mode table (driver function 1009).
struct QlDriverMode {
    win32::WORD depthMask;
    win32::WORD width;
    win32::WORD height;
    win32::WORD refreshRate;
};

#pragma pack(pop)

static_assert(offsetof(QlBoardId, family) == 4 && offsetof(QlBoardId, boardClass) == 5);
static_assert(offsetof(QlBoardId, variant) == 6 && offsetof(QlBoardId, spare) == 7 && sizeof(QlBoardId) == 8);

static_assert(offsetof(QlInfo, boardName) == 4 && offsetof(QlInfo, chipName) == 36);
static_assert(offsetof(QlInfo, ramdacName) == 68 && offsetof(QlInfo, memoryBytes) == 100);
static_assert(offsetof(QlInfo, driverFile) == 104 && offsetof(QlInfo, driverVersion) == 136);
static_assert(offsetof(QlInfo, biosVersion) == 168 && sizeof(QlInfo) == 200);

static_assert(offsetof(QlModeInfo, bitsPerPixel) == 4 && offsetof(QlModeInfo, desktopCx) == 6);
static_assert(offsetof(QlModeInfo, desktopCy) == 8 && offsetof(QlModeInfo, refreshRate) == 10);
static_assert(offsetof(QlModeInfo, displayCx) == 12 && offsetof(QlModeInfo, displayCy) == 14);
static_assert(offsetof(QlModeInfo, reserved1) == 16 && offsetof(QlModeInfo, reserved2) == 18);
static_assert(offsetof(QlModeInfo, viewX) == 20 && offsetof(QlModeInfo, viewY) == 22 && sizeof(QlModeInfo) == 24);

static_assert(offsetof(QlDisplayMode, width) == 2 && offsetof(QlDisplayMode, height) == 4);
static_assert(offsetof(QlDisplayMode, refreshRate) == 6 && sizeof(QlDisplayMode) == 8);

static_assert(offsetof(QlPosition, x) == 4 && offsetof(QlPosition, y) == 6 && sizeof(QlPosition) == 8);

static_assert(offsetof(QlModeList, entryLength) == 4 && offsetof(QlModeList, count) == 8);
static_assert(offsetof(QlModeList, entries) == 10 && sizeof(QlModeList) == 14);

static_assert(offsetof(QlModeEntry, width) == 2 && offsetof(QlModeEntry, height) == 4);
static_assert(offsetof(QlModeEntry, refreshRate) == 6 && sizeof(QlModeEntry) == 8);

static_assert(offsetof(QlCursorColors, body) == 3 && sizeof(QlCursorColors) == 6);

static_assert(offsetof(QlGammaRamp, green) == 256 && offsetof(QlGammaRamp, blue) == 512 && sizeof(QlGammaRamp) == 768);

static_assert(offsetof(QlCaptureNames, description) == 4 && sizeof(QlCaptureNames) == 8);

static_assert(offsetof(QlDriverMode, width) == 2 && offsetof(QlDriverMode, height) == 4);
static_assert(offsetof(QlDriverMode, refreshRate) == 6 && sizeof(QlDriverMode) == 8);
