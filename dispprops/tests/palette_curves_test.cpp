// The palette page's curves against references worked out here from the curve definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dispprops/palette_page.h"

namespace {

using Table = std::array<int, 256>;

// Keeps a value inside the 0..255 range of a table entry; BCReference relies on it at both ends.
int Limit(int v) { return std::min(255, std::max(0, v)); }

Table Identity()
{
    Table t{};
    for (int i = 0; i < 256; ++i)
        t[i] = i;
    return t;
}

// Piecewise-linear in t = v / 2 (0..127). It starts at 0.36 and adds 0.01 per step below 64, then
// runs 1.0 + 0.02 per step, then 2.0 + 0.05 per step from 114, then 2.5 + 0.1 per step from 124.
// So v = 128 gives t = 64 and 1.0, and v = 255 gives t = 127 and 2.8.
double Exponent(int v)
{
    const int t = v / 2;
    if (t < 64)
        return 0.01 * t + 0.36;
    if (t < 114)
        return 0.02 * (t - 64) + 1.0;
    if (t < 124)
        return 0.05 * (t - 114) + 2.0;
    return 0.1 * (t - 124) + 2.5;
}

// Evaluates (x/256)^g only at knots, on a scale of 1024, and joins the knots with straight lines.
Table GammaReference(int v)
{
    const double g = Exponent(v);
    // Knots step by 2 up to 8, by 4 up to 32, then by 16, ending exactly at 256; the last segment
    // [240,256) therefore covers entry 255.
    std::vector<int> xs{0};
    while (xs.back() < 256)
        xs.push_back(xs.back() + (xs.back() < 8 ? 2 : xs.back() < 32 ? 4 : 16));
    // d(0) is 0, since the log of 0 has no finite value. Other knots cut the log to seven
    // significant digits by printing and parsing it. x = 256 uses a log of exactly 0, so d(256) is
    // 1024.
    auto d = [&](int x) {
        if (x == 0)
            return 0L;
        char text[32];
        std::snprintf(text, sizeof text, "%.7g", std::log(x / 256.0));
        const double l = x == 256 ? 0.0 : std::strtod(text, nullptr);
        return long(std::trunc(std::exp(l * g) * 1024 + 0.5));
    };
    Table t{};
    for (size_t j = 0; j + 1 < xs.size(); ++j) {
        const int a = xs[j], s = xs[j + 1] - a;
        // A single division by 4s both interpolates and scales 1024 down to 256, and adding 2s
        // rounds to nearest. With g = 1, d(x) = 4x, so entry a+k is (4s(a+k) + 2s)/(4s) = a+k;
        // that is why position 128 gives the identity.
        for (int k = 0; k < s; ++k)
            t[a + k] = int(std::min(255L, (d(a) * (s - k) + d(a + s) * k + 2 * s) / (4 * s)));
    }
    return t;
}

// The polyline (0,0) P1 (A,A) P2 (255,255) drawn segment by segment.
Table SReference(int a, int b)
{
    // P1 is rounded from A and B. P2 has 0.5 subtracted before truncation, so fractions up to one
    // half go down. For example, A = 60 and B = 128 give P1 = (30,30) and P2 = (60+97, 60+97) =
    // (157,157).
    const int x1 = int(std::trunc(a * (256.0 - b) / 256 + 0.5));
    const int y1 = int(std::trunc(a * double(b) / 256 + 0.5));
    const int x2 = a + int(std::trunc((256.0 - a) * b / 256 - 0.5));
    const int y2 = a + int(std::trunc((256.0 - a) * (256.0 - b) / 256 - 0.5));
    Table t{};
    // A stored value keeps only its low 16 bits and is then capped at 255.
    auto put = [&](int i, unsigned v) { t[i] = int(std::min(255u, v & 0xffffu)); };
    if (x1 != 0) {
        // The first segment is fixed point with 6 fractional bits and adds 63 before dividing; it
        // is skipped when x1 is 0, as happens for B = 256.
        const unsigned slope = unsigned(y1 * 64 / x1);
        for (int i = 0; i <= x1; ++i)
            put(i, ((i * slope + 63) & 0xffffu) / 64);
    }
    // Later segments use 7 fractional bits, start from the previous vertex's y and overwrite the
    // shared entry. With B = 0, P1 is (A,0), the middle segments have zero length, and the last
    // one writes 255 from x = A on, so the table steps from 0 to 255 there.
    if (int n = a - x1; n != 0) {
        const unsigned slope = unsigned((a - y1) * 128 / n);
        for (int i = 0; i <= n; ++i)
            put(x1 + i, ((i * slope + y1 * 128 + 127) & 0xffffu) / 128);
    } else {
        put(x1, x1);
    }
    if (int n = x2 - a; n != 0) {
        const unsigned slope = unsigned((y2 - a) * 128 / n);
        for (int i = 0; i <= n; ++i)
            put(a + i, ((i * slope + a * 128 + 127) & 0xffffu) / 128);
    } else {
        put(a, a);
    }
    // This segment stops before x = 255, which is set below.
    if (int n = 255 - x2; n != 0) {
        const unsigned slope = unsigned((255 - y2) * 128 / n);
        for (int i = 0; i < n; ++i)
            put(x2 + i, ((i * slope + y2 * 128 + 127) & 0xffffu) / 128);
    }
    // The ends are pinned after every segment; with B = 256, all entries between them equal A.
    t[0] = 0;
    t[255] = 255;
    return t;
}

Table BCReference(int k, int l)
{
    // The contrast factor rises linearly to 1 at K = 128, then follows 128/(256-K), which reaches
    // 128 at K = 255. s holds it in truncated hundredths.
    const double c = k <= 128 ? k / 128.0 : 128.0 / (256 - k);
    const int s = int(std::trunc(c * 100));
    Table t{};
    // Adding ±50 makes the division by 100 round halves away from zero. Adding 256 - L puts entry
    // 128 at 256 - L, so L = 128 keeps the centre.
    for (int i = 0; i < 256; ++i)
        t[i] = Limit((s * (i - 128) + (i < 128 ? -50 : 50)) / 100 - l + 256);
    return t;
}

// Owns a zeroed work area of QP_BUFFER_SIZE bytes for the Qp functions. Of copies one block's
// 256-entry table for color 0, 1 or 2 into ints, so whole tables compare at once.
struct Buffer {
    std::vector<win32::BYTE> bytes = std::vector<win32::BYTE>(QP_BUFFER_SIZE, 0);
    Table Of(int block, int color)
    {
        Table t{};
        const win32::BYTE* table = QpTable(bytes.data(), block, color);
        for (int i = 0; i < 256; ++i)
            t[i] = table[i];
        return t;
    }
};

TEST(PaletteCurves, GammaStageFollowsTheExponent)
{
    // A fresh buffer per position leaves the other colors at zero, so color 0 staying empty shows
    // that the green stage writes color 1 alone.
    for (int v : {0, 1, 37, 100, 128, 129, 150, 227, 240, 250, 255}) {
        Buffer buffer;
        QpGammaStage(buffer.bytes.data(), QPP_G, v);
        EXPECT_EQ(buffer.Of(QPB_GAMMA, 1), GammaReference(v)) << "position " << v;
        EXPECT_EQ(buffer.Of(QPB_GAMMA, 0), Table{}) << "only the selected channel";
    }
    EXPECT_DOUBLE_EQ(QpGammaExponent(0), 0.36);
    EXPECT_DOUBLE_EQ(QpGammaExponent(255), 2.8);
    EXPECT_EQ(GammaReference(128), Identity());
}

TEST(PaletteCurves, SCurveStageDrawsThePolyline)
{
    // B = 0 and B = 256 give a step and a flat line at A. A = 60 with B = 128 is the diagonal.
    const int cases[][2] = {{0, 0},   {0, 128}, {128, 0},  {77, 0},   {200, 256}, {128, 128}, {60, 128},
                            {128, 256}, {30, 40}, {220, 90}, {255, 0}, {255, 256}, {0, 256},   {140, 200}};
    for (const auto& c : cases) {
        Buffer buffer;
        // The white plane writes the same curve into each of the three colors.
        QpSCurveStage(buffer.bytes.data(), QPP_W, c[0], c[1]);
        for (int color = 0; color < 3; ++color)
            EXPECT_EQ(buffer.Of(QPB_SCURVE, color), SReference(c[0], c[1])) << "A " << c[0] << " B " << c[1];
    }
    EXPECT_EQ(SReference(60, 128), Identity());
}

TEST(PaletteCurves, BrightnessContrastStage)
{
    const int cases[][2] = {{128, 128}, {255, 128}, {128, 0}, {0, 128}, {64, 200}, {200, 30}, {129, 256}, {254, 1}};
    for (const auto& c : cases) {
        Buffer buffer;
        QpBCStage(buffer.bytes.data(), QPP_B, c[0], c[1]);
        EXPECT_EQ(buffer.Of(QPB_BC, 2), BCReference(c[0], c[1])) << "K " << c[0] << " L " << c[1];
    }
    const Table step = BCReference(255, 128);
    EXPECT_EQ(step[127], 0);
    EXPECT_EQ(step[128], 255);
    // K = 128 gives slope one, and L = 0 lifts the centre to 256. Entry 0 becomes 128, entry 127
    // becomes -1 + 256 = 255, and everything above is capped.
    const Table lifted = BCReference(128, 0);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(lifted[i], std::min(255, i + 128));
}

// Everything at 128 composes to the identity; a channel's change leaves the others alone.
TEST(PaletteCurves, CompositionAndMirror)
{
    Buffer buffer;
    win32::BYTE* b = buffer.bytes.data();
    // 128 is neutral for every stage: exponent 1.0, the S-curve diagonal at A = B = 128, and slope
    // one centred on 128.
    QpGammaStage(b, QPP_W, 128);
    QpSCurveStage(b, QPP_W, 128, 128);
    QpBCStage(b, QPP_W, 128, 128);
    QpCompose(b, QPP_W);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(buffer.Of(QPB_FINAL, c), Identity());
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(buffer.Of(QPB_REVERSED, c)[i], 255 - i);
    }
    // Red keeps the diagonal S curve written for white, so its final table is bc applied to g.
    // Green and blue keep the identity.
    QpGammaStage(b, QPP_R, 0);
    QpBCStage(b, QPP_R, 200, 90);
    QpCompose(b, QPP_R);
    const Table g = GammaReference(0), bc = BCReference(200, 90);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(buffer.Of(QPB_FINAL, 0)[i], bc[g[i]]);
        EXPECT_EQ(buffer.Of(QPB_REVERSED, 0)[i], 255 - bc[g[i]]);
    }
    EXPECT_EQ(buffer.Of(QPB_FINAL, 1), Identity());
    EXPECT_EQ(buffer.Of(QPB_FINAL, 2), Identity());
}

TEST(PaletteCurves, CustomStrokesWriteTheFinalCurveAndItsMirror)
{
    Buffer buffer;
    win32::BYTE* b = buffer.bytes.data();
    // The stroke's y is a graph row, stored as level 255 - y: row 100 becomes 155, with 100 in the
    // mirror.
    QpCustomStroke(b, QPP_R, 10, 100, 11, 100);
    EXPECT_EQ(buffer.Of(QPB_FINAL, 0)[11], 155);
    EXPECT_EQ(buffer.Of(QPB_REVERSED, 0)[11], 100);
    QpCustomStroke(b, QPP_R, 200, 256, 200, 256); // the last row: level 0, not -1
    EXPECT_EQ(buffer.Of(QPB_FINAL, 0)[200], 0);
    EXPECT_EQ(buffer.Of(QPB_REVERSED, 0)[200], 255);
    // A line drawn right to left equals the same line left to right.
    QpCustomStroke(b, QPP_W, 80, 0, 20, 200);
    // The expected line is stepped from its left end in eighths, with d = 1600/60 = 26. The start
    // 2047 - 1600 = 447 is level 55 = 255 - 200, with 7/8 added for rounding. Because the slope is
    // truncated, x = 80 ends at 2007/8 = 250.
    const int d = ((200 - 0) * 8) / (80 - 20);
    int e = 2047 - 200 * 8;
    for (int x = 20; x <= 80; ++x, e += d)
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(buffer.Of(QPB_FINAL, c)[x], e >= 2048 ? 255 : e / 8) << x;
            ASSERT_EQ(buffer.Of(QPB_REVERSED, c)[x], 255 - (e >= 2048 ? 255 : e / 8)) << x;
        }
    // Points off the graph's columns write nothing.
    QpCustomStroke(b, QPP_G, 300, 10, 301, 10);
    QpCustomStroke(b, QPP_G, -5, 10, -4, 10);
}

TEST(PaletteCurves, OutOfRangeValuesAreLimited)
{
    // The state points at its own zeroed buffer, so QpComputeStage has tables to write after the
    // limits are applied.
    std::vector<win32::BYTE> bytes(QP_BUFFER_SIZE, 0);
    QpState state{};
    state.buffer = bytes.data();
    state.selPlane = 9;
    state.selMode = -1;
    for (int p = 0; p < QPP_COUNT; ++p) {
        state.vsbGamma[p] = 999;
        state.hsbS[p] = -40;
        state.vsbS[p] = 700;
        state.hsbCB[p] = 256;
        state.vsbCB[p] = -3;
    }
    // The plane falls back to white and the mode to gamma. vsbGamma and hsbCB are cut to 255, vsbS
    // to 256, and negatives to 0; plane 2 is checked as a sample.
    QpLimitParameters(state);
    EXPECT_EQ(state.selPlane, QPP_W);
    EXPECT_EQ(state.selMode, QPM_GAMMA);
    EXPECT_EQ(state.vsbGamma[2], 255);
    EXPECT_EQ(state.hsbS[2], 0);
    EXPECT_EQ(state.vsbS[2], 256);
    EXPECT_EQ(state.hsbCB[2], 255);
    EXPECT_EQ(state.vsbCB[2], 0);
    // Every mode's stage is computed for the limited plane from the limited values.
    for (int mode = 0; mode < QPM_COUNT; ++mode)
        QpComputeStage(state, mode, state.selPlane);
}

} // namespace
