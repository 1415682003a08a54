// The palette page's curves: the three stage curves, custom strokes and their composition.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dispprops/palette_page.h"

using namespace win32;

namespace {

// If low exceeds high, the result is high.
int Clamp(int value, int low, int high) { return std::min(std::max(value, low), high); }
// The value is cut to 16 bits with wrap-around, so 70000 becomes 4464, and the curve arithmetic
// below is done in that width.
uint16_t U16(long value) { return uint16_t(value); }

// ln(x/256) for x = 1..256, rounded to seven significant digits as the curve was tuned with.
const double* LogTable()
{
    // Entry 0 is never filled and stays zero, and the gamma sampler never reads it. The table is
    // built on first use only.
    static double table[QP_LEVELS + 1];
    static bool made = false;
    if (!made) {
        // Each entry goes through "%.7g" text and back, which rounds it to seven digits. The last
        // entry is set to exactly 0, since ln(256/256) is 0.
        for (int x = 1; x < QP_LEVELS; ++x) {
            char text[32];
            std::snprintf(text, sizeof text, "%.7g", std::log(x / 256.0));
            table[x] = std::strtod(text, nullptr);
        }
        table[QP_LEVELS] = 0.0;
        made = true;
    }
    return table;
}

// The gamma curve's sample points: steps of 2 to 8, of 4 to 32, of 16 to 256.
int NextSample(int x) { return x + (x < 8 ? 2 : x < 32 ? 4 : 16); }

// Caps the level only from above, because QpWriteLevel clamps below 0 and drops indexes out of
// range.
void Level(BYTE* buffer, int block, int plane, int index, int level)
{
    QpWriteLevel(buffer, block, plane, index, std::min(level, 255));
}

} // namespace

// A block is QP_BLOCK_SIZE bytes holding three channel tables of QP_LEVELS entries, one after
// another.
BYTE* QpTable(BYTE* buffer, int block, int color) { return buffer + size_t(block) * QP_BLOCK_SIZE + color * QP_LEVELS; }

// A write to an index out of range is dropped. The W plane writes all three channels, and any
// other plane writes channel plane - 1.
void QpWriteLevel(BYTE* buffer, int block, int plane, int index, int level)
{
    if (index < 0 || index >= QP_LEVELS)
        return;
    const BYTE value = BYTE(Clamp(level, 0, 255));
    if (plane == QPP_W)
        for (int c = 0; c < 3; ++c)
            QpTable(buffer, block, c)[index] = value;
    else
        QpTable(buffer, block, plane - 1)[index] = value;
}

// The position is halved and mapped piecewise linearly, with each span joining the next. Position
// 0 gives 0.36, 128 gives t 64 and so 1.0, t 113 gives 1.98 against 2.0 at 114, and t 123 gives
// 2.45 against 2.5 at 124.
double QpGammaExponent(int position)
{
    const int t = Clamp(position, 0, QP_BAR1_MAX) / 2;
    if (t < 64)
        return 0.01 * t + 0.36;
    if (t < 114)
        return 0.02 * (t - 64) + 1.0;
    if (t < 124)
        return 0.05 * (t - 114) + 2.0;
    return 0.1 * (t - 124) + 2.5;
}

// Below the middle the factor is linear; above it, it grows as 128 / (256 - k). Thus 64 gives 0.5,
// 128 gives 1.0 and 192 gives 2.0.
double QpContrastFactor(int position)
{
    const int k = Clamp(position, 0, QP_BAR1_MAX);
    return k <= 128 ? k / 128.0 : 128.0 / (256 - k);
}

// Each sample is (x/256)^g times 1024, four times the level, and levels are interpolated linearly
// between samples. The shift divides by 4 * s (3 for 8, 4 for 16, 6 for 64), and 2 * s rounds to
// nearest. For g 1, a 8 and b 12, the samples are 32 and 48, and index 9 gets (96 + 48 + 8) >> 4 =
// 9.
void QpGammaStage(BYTE* buffer, int plane, int position)
{
    const double g = QpGammaExponent(position);
    const double* logs = LogTable();
    auto sample = [&](int x) { return x == 0 ? 0L : long(std::trunc(std::exp(logs[x] * g) * 1024 + 0.5)); };
    for (int a = 0; a < QP_LEVELS; a = NextSample(a)) {
        const int b = NextSample(a);
        const int s = b - a;
        const int shift = s == 2 ? 3 : s == 4 ? 4 : 6;
        const long da = sample(a), db = sample(b);
        for (int k = 0; k < s; ++k)
            Level(buffer, QPB_GAMMA, plane, a + k, int((da * (s - k) + db * k + 2 * s) >> shift));
    }
}

// Builds four straight segments through (0,0), (x1,y1), (a,a), (x2,y2) and (255,255). For a 128
// and b 64, the knees come to (96,32) and (159,223).
void QpSCurveStage(BYTE* buffer, int plane, int centre, int emphasis)
{
    const int a = Clamp(centre, 0, QP_BAR1_MAX);
    const int b = Clamp(emphasis, 0, QP_BAR2_MAX);
    const int x1 = int(std::trunc(a * (256.0 - b) / 256 + 0.5));
    const int y1 = int(std::trunc(a * double(b) / 256 + 0.5));
    const int x2 = a + int(std::trunc((256.0 - a) * b / 256 - 0.5));
    const int y2 = a + int(std::trunc((256.0 - a) * (256.0 - b) / 256 - 0.5));
    if (x1 != 0) {
        // The first segment uses a slope in 64ths and rounds each level upward.
        const uint16_t slope = U16((y1 * 64) / x1);
        for (int i = 0; i <= x1; ++i)
            Level(buffer, QPB_SCURVE, plane, i, U16(i * slope + 63) >> 6);
    }
    // The middle segments share their ends; a degenerate one keeps its point on the diagonal.
    struct Segment {
        int x0, y0, x1, y1;
    };
    const Segment middle[] = {{x1, y1, a, a}, {a, a, x2, y2}};
    for (const Segment& seg : middle) {
        const int n = seg.x1 - seg.x0;
        if (n == 0) {
            Level(buffer, QPB_SCURVE, plane, seg.x0, seg.x0);
            continue;
        }
        // The middle segments use 128ths with y0 as the offset. Their slopes are never negative,
        // since y1 <= a <= y2.
        const uint16_t slope = U16(((seg.y1 - seg.y0) * 128) / n);
        for (int i = 0; i <= n; ++i)
            Level(buffer, QPB_SCURVE, plane, seg.x0 + i, U16(i * slope + seg.y0 * 128 + 127) >> 7);
    }
    // The last segment writes x2 to 254, and the two lines below pin both ends whatever the
    // rounding gave.
    const int n = 255 - x2;
    if (n > 0) {
        const uint16_t slope = U16(((255 - y2) * 128) / n);
        for (int i = 0; i < n; ++i)
            Level(buffer, QPB_SCURVE, plane, x2 + i, U16(i * slope + y2 * 128 + 127) >> 7);
    }
    Level(buffer, QPB_SCURVE, plane, 0, 0);
    Level(buffer, QPB_SCURVE, plane, 255, 255);
}

// Computes (s * (i - 128) ± 50) / 100 - l + 256, where the ±50 rounds away from zero and
// QpWriteLevel clamps the result. For contrast 128 and brightness 128, index 128 maps to 128 and
// index 0 maps to 0.
void QpBCStage(BYTE* buffer, int plane, int contrast, int brightness)
{
    const int s = int(std::trunc(QpContrastFactor(contrast) * 100));
    const int l = Clamp(brightness, 0, QP_BAR2_MAX);
    for (int i = 0; i < QP_LEVELS; ++i) {
        const int n = s * (i - 128) + (i < 128 ? -50 : 50);
        QpWriteLevel(buffer, QPB_BC, plane, i, n / 100 - l + 256);
    }
}

// The y value counts downward, so level is 255 - y. The stroke goes into the final block and its
// complement into the reversed block. Points at most one column apart write only the end point.
void QpCustomStroke(BYTE* buffer, int plane, int xa, int ya, int xb, int yb)
{
    auto put = [&](int x, int level) {
        QpWriteLevel(buffer, QPB_FINAL, plane, x, level);
        QpWriteLevel(buffer, QPB_REVERSED, plane, x, 255 - Clamp(level, 0, 255));
    };
    if (std::abs(xb - xa) <= 1) {
        put(xb, 255 - yb);
        return;
    }
    const int xl = std::min(xa, xb), xr = std::max(xa, xb);
    const int yl = xa < xb ? ya : yb, yr = xa < xb ? yb : ya;
    // The line is stepped in eighths. From (10,100) to (14,60), d is 80 and e starts at 1247, so
    // the levels run 155, 165, 175, 185 and 195.
    const int d = ((yl - yr) * 8) / (xr - xl);
    int e = 2047 - yl * 8;
    for (int x = xl; x <= xr; ++x, e += d)
        put(x, e >= 2048 ? 255 : e / 8);
}

// Applies gamma first, then the S-curve, then brightness and contrast, for the selected channel
// (or all three for W). It then rebuilds every reversed table.
void QpCompose(BYTE* buffer, int plane)
{
    for (int c = 0; c < 3; ++c) {
        if (plane != QPP_W && plane - 1 != c)
            continue;
        const BYTE* g = QpTable(buffer, QPB_GAMMA, c);
        const BYTE* s = QpTable(buffer, QPB_SCURVE, c);
        const BYTE* bc = QpTable(buffer, QPB_BC, c);
        BYTE* final = QpTable(buffer, QPB_FINAL, c);
        for (int i = 0; i < QP_LEVELS; ++i)
            final[i] = bc[s[g[i]]];
    }
    QpMirror(buffer);
}

void QpMirror(BYTE* buffer)
{
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < QP_LEVELS; ++i)
            QpTable(buffer, QPB_REVERSED, c)[i] = BYTE(255 - QpTable(buffer, QPB_FINAL, c)[i]);
}

// Custom mode and unknown modes compute nothing and leave their blocks as they are.
void QpComputeStage(QpState& state, int mode, int plane)
{
    switch (mode) {
    case QPM_GAMMA: QpGammaStage(state.buffer, plane, state.vsbGamma[plane]); break;
    case QPM_SCURVE: QpSCurveStage(state.buffer, plane, state.hsbS[plane], state.vsbS[plane]); break;
    case QPM_BC: QpBCStage(state.buffer, plane, state.hsbCB[plane], state.vsbCB[plane]); break;
    default: break;
    }
}

const BYTE* QpRampInEffect(const QpState& state)
{
    return state.buffer + (state.cmdRev ? QPB_REVERSED : QPB_FINAL) * QP_BLOCK_SIZE;
}

// A selection out of range falls back to W and to gamma, and every parameter array is clamped to
// its bar's range.
void QpLimitParameters(QpState& state)
{
    if (state.selPlane < 0 || state.selPlane >= QPP_COUNT)
        state.selPlane = QPP_W;
    if (state.selMode < 0 || state.selMode >= QPM_COUNT)
        state.selMode = QPM_GAMMA;
    for (int p = 0; p < QPP_COUNT; ++p) {
        state.vsbGamma[p] = Clamp(state.vsbGamma[p], 0, QP_BAR1_MAX);
        state.hsbS[p] = Clamp(state.hsbS[p], 0, QP_BAR1_MAX);
        state.vsbS[p] = Clamp(state.vsbS[p], 0, QP_BAR2_MAX);
        state.hsbCB[p] = Clamp(state.hsbCB[p], 0, QP_BAR1_MAX);
        state.vsbCB[p] = Clamp(state.vsbCB[p], 0, QP_BAR2_MAX);
    }
}
