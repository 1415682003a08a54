// The palette page ("Quill Palette"): the gamma-ramp curve editor. The curves live in one work
// buffer of six blocks; each block holds a red, a green and a blue table of 256 levels. The
// stage curves (gamma, S curve, brightness/contrast) compose into the final curve, which the
// board gets as it is or reversed.
#pragma once

#include <cstddef>

#include "platform/win32/dialog.h"

inline constexpr size_t QP_BUFFER_SIZE = 6216;
inline constexpr size_t QP_BLOCK_SIZE = 1024;
inline constexpr int QP_LEVELS = 256;

enum QpBlock { QPB_GAMMA, QPB_SCURVE, QPB_BC, QPB_FINAL, QPB_UNUSED, QPB_REVERSED };
// Channels: W stands for all three.
enum QpPlane { QPP_W, QPP_R, QPP_G, QPP_B, QPP_COUNT };
enum QpMode { QPM_GAMMA, QPM_SCURVE, QPM_BC, QPM_CUSTOM, QPM_COUNT };

inline constexpr int QP_BAR1_MAX = 255; // gamma, S centre, contrast
inline constexpr int QP_BAR2_MAX = 256; // S emphasis, brightness
inline constexpr int QP_DEFAULT_PARAMETER = 128;

// The page's state, one per page.
struct QpState {
    int selPlane;
    int selMode;
    int vsbGamma[QPP_COUNT];
    int hsbS[QPP_COUNT];
    int vsbS[QPP_COUNT];
    int hsbCB[QPP_COUNT];
    int vsbCB[QPP_COUNT];
    bool cmdRev, cmdNoCalc, modified, dragging, enabled;
    win32::BYTE* buffer; // QP_BUFFER_SIZE bytes
};

// Table c (0 red, 1 green, 2 blue) of a block.
win32::BYTE* QpTable(win32::BYTE* buffer, int block, int color);
// A level for the plane: all three tables for W, else the plane's own.
void QpWriteLevel(win32::BYTE* buffer, int block, int plane, int index, int level);

// The exponent of a gamma bar position.
double QpGammaExponent(int position);
// The contrast factor of a contrast bar position.
double QpContrastFactor(int position);

// The stage curves for the plane, from the bar positions.
void QpGammaStage(win32::BYTE* buffer, int plane, int position);
void QpSCurveStage(win32::BYTE* buffer, int plane, int centre, int emphasis);
void QpBCStage(win32::BYTE* buffer, int plane, int contrast, int brightness);
// A custom stroke from (xa, ya) to (xb, yb) in curve units into the final curve and its mirror.
void QpCustomStroke(win32::BYTE* buffer, int plane, int xa, int ya, int xb, int yb);
// final = BC(S(G(i))) for the plane, then the reversed block from the final one.
void QpCompose(win32::BYTE* buffer, int plane);
void QpMirror(win32::BYTE* buffer);
// The stage of the kind for the plane from the state's parameters (the custom kind has none).
void QpComputeStage(QpState& state, int mode, int plane);
// The block the board gets.
const win32::BYTE* QpRampInEffect(const QpState& state);
// Every parameter and the two plane/kind choices limited to their ranges.
void QpLimitParameters(QpState& state);

inline constexpr int IDC_QP_BAR1 = 1073;
inline constexpr int IDC_QP_BAR2 = 1074;
inline constexpr int IDC_QP_W = 1077; // W, R, G, B in a row
inline constexpr int IDC_QP_GRAPH = 1081;
inline constexpr int IDC_QP_VIEW = 1083;
inline constexpr int IDC_QP_SAVE = 1084;
inline constexpr int IDC_QP_LOAD = 1085;
inline constexpr int IDC_QP_DEFAULT = 1086;
inline constexpr int IDC_QP_REVERSE = 1087;
inline constexpr int IDC_QP_GAMMA = 1088; // gamma, S curve, B/C, custom in a row
inline constexpr int IDC_QP_DATA = 1094;
// The page's own messages to its pictures.
enum : win32::UINT { QPM_REDRAW_ALL = 1025, QPM_RECOMPUTE = 1026, QPM_REDRAW = 1027 };

// The page's state while it exists.
extern QpState qps;

win32::BOOL PalettePageProc(win32::HWND page, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam);
void QpRegisterTemplates(win32::HINSTANCE instance);
