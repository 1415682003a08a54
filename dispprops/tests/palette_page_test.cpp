// The palette page: its curves against references worked out here from the curve definitions,
// and the page driven as a user in Display Properties, seen through the monitor and the registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "control/formats.h"
#include "dispprops/palette_page.h"
#include "dispprops/tests/props_fixture.h"
#include "platform/win32/dialog_user.h"
#include "platform/win32/filedlg.h"
#include "platform/win32/memory.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/profile.h"

namespace {

using Table = std::array<int, 256>;

// Limits a table entry to 0..255; BCReference clamps both ends with it.
int Limit(int v) { return std::min(255, std::max(0, v)); }

Table Identity()
{
    Table t{};
    for (int i = 0; i < 256; ++i)
        t[i] = i;
    return t;
}

// The exponent grows in four straight pieces of t = v / 2, by 0.01, 0.02, 0.05 and 0.1 per step,
// from 0.36 at v = 0 to 2.8 at v = 255. Only t = 64, that is v = 128 or 129, gives exactly 1.0.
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

// The reference gamma table: the power curve sampled at knots on a 0..1024 scale, then
// interpolated linearly between them.
Table GammaReference(int v)
{
    const double g = Exponent(v);
    // Knots fall at 0, 2, 4, 6, 8, then every 4 up to 32, then every 16 up to 256.
    std::vector<int> xs{0};
    while (xs.back() < 256)
        xs.push_back(xs.back() + (xs.back() < 8 ? 2 : xs.back() < 32 ? 4 : 16));
    // The log goes through seven significant digits of text. Knot 256 takes a log of 0, so its
    // value is exactly 1024, and knot 0 gives 0.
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
        // Dividing by 4s interpolates and scales 1024 down to 256 in one step, and 2s rounds to
        // nearest. At a = 240, s = 16, k = 15, g = 1, this gives (960 + 15360 + 32)/64 = 255.
        for (int k = 0; k < s; ++k)
            t[a + k] = int(std::min(255L, (d(a) * (s - k) + d(a + s) * k + 2 * s) / (4 * s)));
    }
    return t;
}

// The polyline (0,0) P1 (A,A) P2 (255,255) drawn segment by segment.
Table SReference(int a, int b)
{
    // A = 128 and B = 128 give P1 = (64,64). P2 is (191,191), because 64 - 0.5 truncates to 63.
    const int x1 = int(std::trunc(a * (256.0 - b) / 256 + 0.5));
    const int y1 = int(std::trunc(a * double(b) / 256 + 0.5));
    const int x2 = a + int(std::trunc((256.0 - a) * b / 256 - 0.5));
    const int y2 = a + int(std::trunc((256.0 - a) * (256.0 - b) / 256 - 0.5));
    Table t{};
    // Each value is cut to its low 16 bits and then capped at 255.
    auto put = [&](int i, unsigned v) { t[i] = int(std::min(255u, v & 0xffffu)); };
    // An x1 of 0 (B = 256) leaves the first segment empty.
    if (x1 != 0) {
        // Slopes are fixed point: 64 per unit on the first segment and 128 on the rest, with 63 or
        // 127 added before dividing.
        const unsigned slope = unsigned(y1 * 64 / x1);
        for (int i = 0; i <= x1; ++i)
            put(i, ((i * slope + 63) & 0xffffu) / 64);
    }
    // A zero-length segment writes only its vertex, and the next segment may overwrite it. With B
    // = 256, the second and third segments are flat at A.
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
    // The last segment leaves out x = 255.
    if (int n = 255 - x2; n != 0) {
        const unsigned slope = unsigned((255 - y2) * 128 / n);
        for (int i = 0; i < n; ++i)
            put(x2 + i, ((i * slope + y2 * 128 + 127) & 0xffffu) / 128);
    }
    // Both ends are forced after the segments, whatever they wrote.
    t[0] = 0;
    t[255] = 255;
    return t;
}

Table BCReference(int k, int l)
{
    // The factor is K/128 up to K = 128, then 128/(256-K): 2 at K = 192 and 128 at K = 255.
    const double c = k <= 128 ? k / 128.0 : 128.0 / (256 - k);
    const int s = int(std::trunc(c * 100));
    Table t{};
    // Entry i is s(i-128)/100, rounded half away from zero, plus 256 - L. A larger L therefore
    // lowers the whole curve.
    for (int i = 0; i < 256; ++i)
        t[i] = Limit((s * (i - 128) + (i < 128 ? -50 : 50)) / 100 - l + 256);
    return t;
}

// A zero-filled work area of QP_BUFFER_SIZE bytes. Of reads one block and color through QpTable
// into ints for comparison.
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
    // The positions cover all four pieces of the exponent, including the neutral 128 and its
    // neighbour 129.
    for (int v : {0, 1, 37, 100, 128, 129, 150, 227, 240, 250, 255}) {
        Buffer buffer;
        QpGammaStage(buffer.bytes.data(), QPP_G, v);
        EXPECT_EQ(buffer.Of(QPB_GAMMA, 1), GammaReference(v)) << "position " << v;
        // Green writes color 1 only; color 0 of the fresh buffer stays zero.
        EXPECT_EQ(buffer.Of(QPB_GAMMA, 0), Table{}) << "only the selected channel";
    }
    EXPECT_DOUBLE_EQ(QpGammaExponent(0), 0.36);
    EXPECT_DOUBLE_EQ(QpGammaExponent(255), 2.8);
    EXPECT_EQ(GammaReference(128), Identity());
}

TEST(PaletteCurves, SCurveStageDrawsThePolyline)
{
    // Several A values are paired with B = 0 and B = 256, which exercise the zero-length and
    // skipped segments.
    const int cases[][2] = {{0, 0},   {0, 128}, {128, 0},  {77, 0},   {200, 256}, {128, 128}, {60, 128},
                            {128, 256}, {30, 40}, {220, 90}, {255, 0}, {255, 256}, {0, 256},   {140, 200}};
    for (const auto& c : cases) {
        Buffer buffer;
        // White writes the same curve to all three colors, and each is checked.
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
    // K = 255 gives s = 12800. Entry 127 is -128 - 128 + 256 = 0, entry 128 sits at 256 - 128, and
    // entry 129 reaches 256, which is capped to 255.
    const Table step = BCReference(255, 128);
    EXPECT_EQ(step[127], 0);
    EXPECT_EQ(step[128], 128);
    EXPECT_EQ(step[129], 255);
    // With K = 128 and L = 0, the slope is one and the centre moves up to 256, so each entry is i
    // + 128 until the cap.
    const Table lifted = BCReference(128, 0);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(lifted[i], std::min(255, i + 128));
}

// Everything at 128 composes to the identity; a channel's change leaves the others alone.
TEST(PaletteCurves, CompositionAndMirror)
{
    Buffer buffer;
    win32::BYTE* b = buffer.bytes.data();
    // Every stage at 128 is neutral, so white composes to the identity and its mirror 255 - i.
    QpGammaStage(b, QPP_W, 128);
    QpSCurveStage(b, QPP_W, 128, 128);
    QpBCStage(b, QPP_W, 128, 128);
    QpCompose(b, QPP_W);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(buffer.Of(QPB_FINAL, c), Identity());
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(buffer.Of(QPB_REVERSED, c)[i], 255 - i);
    }
    // Only red's gamma and BC change. Its S curve stays the diagonal written for white, so its
    // final table is bc[g[i]].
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
    // Row 100 stores level 155 in the final table and 100 in the mirror.
    QpCustomStroke(b, QPP_R, 10, 100, 11, 100);
    EXPECT_EQ(buffer.Of(QPB_FINAL, 0)[11], 155);
    EXPECT_EQ(buffer.Of(QPB_REVERSED, 0)[11], 100);
    QpCustomStroke(b, QPP_R, 200, 256, 200, 256); // the last row: level 0, not -1
    EXPECT_EQ(buffer.Of(QPB_FINAL, 0)[200], 0);
    EXPECT_EQ(buffer.Of(QPB_REVERSED, 0)[200], 255);
    // A line drawn right to left equals the same line left to right.
    QpCustomStroke(b, QPP_W, 80, 0, 20, 200);
    // The expected line is in eighths from the left end: d = 26, and the start 447 is level 55
    // with 7/8 added. The truncated slope leaves x = 80 at 2007/8 = 250.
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
    // A zeroed buffer behind the state lets QpComputeStage write once the limits are applied.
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
    // The plane and mode fall back to white and gamma. vsbGamma and hsbCB stop at 255, vsbS at
    // 256, and negatives rise to 0.
    QpLimitParameters(state);
    EXPECT_EQ(state.selPlane, QPP_W);
    EXPECT_EQ(state.selMode, QPM_GAMMA);
    EXPECT_EQ(state.vsbGamma[2], 255);
    EXPECT_EQ(state.hsbS[2], 0);
    EXPECT_EQ(state.vsbS[2], 256);
    EXPECT_EQ(state.hsbCB[2], 255);
    EXPECT_EQ(state.vsbCB[2], 0);
    // Every mode's stage is computed for the selected plane from the limited values.
    for (int mode = 0; mode < QPM_COUNT; ++mode)
        QpComputeStage(state, mode, state.selPlane);
}

// ---- The page in Display Properties ----

using props_testing::PropsTest;
using Ramp = std::array<win32::BYTE, 768>;

// The page's registry key under the product key. A failed lookup is recorded by EXPECT_TRUE
// without stopping the caller.
std::string PaletteKey()
{
    char product[260];
    EXPECT_TRUE(QlsProductKeyPath(product, sizeof product));
    return std::string(product) + "\\Quill Palette";
}
std::string Stored(const char* name)
{
    char text[QLS_STRING_SIZE + 1] = "";
    QlsGetString(PaletteKey().c_str(), name, "<none>", text);
    return text;
}
// The 768-byte ramp stored for the page.
Ramp StoredRamp()
{
    Ramp ramp{};
    QlsGetRamp(PaletteKey().c_str(), ramp.data());
    return ramp;
}
// The ramp the monitor is showing at this moment.
Ramp Shown() { return win32::CurrentMonitorView().ramp; }
// The same table in all three channels, reversed or not.
Ramp AllChannels(const Table& t, bool reversed = false)
{
    Ramp ramp{};
    // Channels follow one another, 256 entries each, with color c at offset c*256; red is at 0.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            ramp[size_t(c * 256 + i)] = win32::BYTE(reversed ? 255 - t[size_t(i)] : t[size_t(i)]);
    return ramp;
}
Ramp IdentityRamp() { return AllChannels(Identity()); }

// Adds the open sheet to the fixture. Open launches Display Properties and clicks the page's tab,
// and Page finds the page's window from sheet_.
class PalettePageTest : public PropsTest {
protected:
    // An ASSERT failure here returns from Open only, so the test goes on with sheet_ possibly 0.
    void Open()
    {
        sheet_ = OpenDisplayProperties();
        ASSERT_NE(sheet_, 0u);
        ASSERT_TRUE(win32::UserSelectTab("Quill Palette"));
    }
    // Looks the page up by its tab title on each call.
    win32::HWND Page() const
    {
        return win32::PropSheetPageWindow(win32::PropSheetPageHandle(sheet_, PageNamed(sheet_, "Quill Palette")));
    }
    win32::HWND sheet_ = 0;
};

TEST_F(PalettePageTest, SlidersPreviewApplyStoresCancelRestores)
{
    // Each page test starts from a fresh root in a 16-bit mode.
    NewRoot();
    SetMode(640, 480, 16);
    Open();
    // IDC_QP_GAMMA selects gamma mode. No plane is clicked, so the white plane is selected and its
    // bar moves every channel.
    ASSERT_TRUE(win32::UserClickControl(IDC_QP_GAMMA));
    ASSERT_TRUE(win32::UserScroll(IDC_QP_BAR1, win32::ScrollBy::Thumb, 200));
    const Ramp gamma200 = AllChannels(GammaReference(200));
    EXPECT_EQ(Shown(), gamma200) << "the screen previews the slider at once";
    EXPECT_EQ(StoredRamp(), IdentityRamp()) << "nothing stored before Apply";
    ASSERT_TRUE(win32::UserApplySheet());
    // Apply writes the selections and all four entries of each bar; white's 200 has gone into
    // every vsbGamma entry.
    const std::pair<const char*, const char*> values[] = {
        {"selPlane", "0"},  {"selMode", "0"},   {"cmdRev", "0"},   {"cmdNoCalc", "0"},
        {"vsbGamma", "200,200,200,200"},        {"hsbS", "128,128,128,128"}, {"vsbS", "128,128,128,128"},
        {"hsbCB", "128,128,128,128"},           {"vsbCB", "128,128,128,128"}, {"bReverse", "0"},
    };
    for (const auto& [name, value] : values)
        EXPECT_EQ(Stored(name), value) << name;
    EXPECT_EQ(StoredRamp(), gamma200);

    // One channel, then Cancel sends the stored ramp back.
    ASSERT_TRUE(win32::UserClickControl(IDC_QP_W + 1));
    // The plane after white is red. IDC_QP_GAMMA + 2 is brightness-contrast, whose first bar is K.
    ASSERT_TRUE(win32::UserClickControl(IDC_QP_GAMMA + 2));
    ASSERT_TRUE(win32::UserScroll(IDC_QP_BAR1, win32::ScrollBy::Thumb, 255));
    // Red becomes the K = 255 step applied to its gamma-200 curve, while green and blue keep gamma
    // 200.
    Ramp expected = gamma200;
    const Table step = BCReference(255, 128);
    for (int i = 0; i < 256; ++i)
        expected[size_t(i)] = win32::BYTE(step[size_t(GammaReference(200)[size_t(i)])]);
    EXPECT_EQ(Shown(), expected) << "contrast on red alone, over the stored gamma";
    // Passing false closes the sheet with Cancel. Once its programs end, the monitor shows the
    // stored ramp again and the store is unchanged.
    ASSERT_TRUE(win32::UserCloseSheet(false));
    ASSERT_EQ(win32::RunUntilAllEnded(2000), win32::RunEnd::AllEnded);
    EXPECT_EQ(Shown(), gamma200);
    EXPECT_EQ(StoredRamp(), gamma200);
}

TEST_F(PalettePageTest, ReverseSendsTheComplementAndStoresIt)
{
    NewRoot();
    SetMode(640, 480, 16);
    Open();
    // White gamma at 0, then Reverse, whose button then reads "&Normal".
    ASSERT_TRUE(win32::UserClickControl(IDC_QP_GAMMA));
    ASSERT_TRUE(win32::UserScroll(IDC_QP_BAR1, win32::ScrollBy::Thumb, 0));
    ASSERT_TRUE(win32::UserClickControl(IDC_QP_REVERSE));
    EXPECT_EQ(ItemText(Page(), IDC_QP_REVERSE), "&Normal");
    EXPECT_EQ(Shown(), AllChannels(GammaReference(0), true));
    // CloseSheet presses OK, which stores the flag, cmdRev and the complemented ramp.
    ASSERT_TRUE(CloseSheet());
    EXPECT_EQ(Stored("bReverse"), "1");
    EXPECT_EQ(Stored("cmdRev"), "1");
    EXPECT_EQ(StoredRamp(), AllChannels(GammaReference(0), true));
}

TEST_F(PalettePageTest, DefaultResetsTheCurrentKindOfTheChannel)
{
    NewRoot();
    SetMode(640, 480, 16);
    Open();
    // IDC_QP_GAMMA + 1 is the S-curve mode, in which BAR1 moves A and BAR2 moves B.
    ASSERT_TRUE(win32::UserClickControl(IDC_QP_GAMMA + 1));
    // From 128: two page steps down give A = 96, six give B = 32, and one line up makes B = 33.
    ASSERT_TRUE(win32::UserScroll(IDC_QP_BAR1, win32::ScrollBy::Page, -2));
    ASSERT_TRUE(win32::UserScroll(IDC_QP_BAR2, win32::ScrollBy::Page, -6));
    ASSERT_TRUE(win32::UserScroll(IDC_QP_BAR2, win32::ScrollBy::Line, 1));
    EXPECT_EQ(Shown(), AllChannels(SReference(96, 33))) << "page steps of 16, line steps of 1";
    // Default returns both S bars of this channel to 128, which gives the diagonal and so the
    // identity ramp.
    ASSERT_TRUE(win32::UserClickControl(IDC_QP_DEFAULT));
    EXPECT_EQ(Shown(), IdentityRamp());
    ASSERT_TRUE(CloseSheet());
    EXPECT_EQ(Stored("hsbS"), "128,128,128,128");
    EXPECT_EQ(Stored("vsbS"), "128,128,128,128");
}

// Values out of their bars' ranges are limited as the page reads them.
TEST_F(PalettePageTest, StoredValuesOutOfRangeAreLimited)
{
    NewRoot();
    SetMode(640, 480, 16);
    const std::string key = PaletteKey();
    // Written straight into the registry before the page opens; vsbGamma has only three entries.
    QlsPutString(key.c_str(), "selPlane", "9");
    QlsPutString(key.c_str(), "selMode", "-4");
    QlsPutString(key.c_str(), "hsbCB", "256,256,256,256");
    QlsPutString(key.c_str(), "vsbS", "999,-1,300,128");
    QlsPutString(key.c_str(), "vsbGamma", "4000,2,-7");
    // Saved into the root, so the launched Display Properties reads these values.
    ASSERT_TRUE(win32::RegistrySaveToRoot());
    Open();
    // One line step on white's gamma bar, already limited to 255, stays at 255. It is written to
    // all four entries, replacing the short list.
    ASSERT_TRUE(win32::UserScroll(IDC_QP_BAR1, win32::ScrollBy::Line, 1));
    ASSERT_TRUE(CloseSheet());
    // "9" and "-4" fall back to white and gamma. Each bar entry is limited on its own, with vsbS
    // held to 0..256.
    EXPECT_EQ(Stored("selPlane"), "0");
    EXPECT_EQ(Stored("selMode"), "0");
    EXPECT_EQ(Stored("hsbCB"), "255,255,255,255");
    EXPECT_EQ(Stored("vsbS"), "256,0,256,128");
    EXPECT_EQ(Stored("vsbGamma"), "255,255,255,255");
}

std::string FileValue(const char* file, const char* key)
{
    char text[QLS_STRING_SIZE + 1] = "";
    win32::GetPrivateProfileString("QuillPalette", key, "<none>", text, sizeof text, file);
    return text;
}

// A reversed palette saved, its parameters changed in the file, then loaded back: the file's
// ramp holds until a slider moves; the question comes only after a change.
TEST_F(PalettePageTest, SaveThenLoadKeepsTheFilesRamp)
{
    NewRoot();
    SetMode(640, 480, 16);
    Open();
    ASSERT_TRUE(win32::UserClickControl(IDC_QP_GAMMA));
    ASSERT_TRUE(win32::UserScroll(IDC_QP_BAR1, win32::ScrollBy::Thumb, 200));
    ASSERT_TRUE(win32::UserClickControl(IDC_QP_REVERSE));
    // The palette to save: gamma 200 on every channel, reversed.
    const Ramp reversed = AllChannels(GammaReference(200), true);
    ASSERT_EQ(Shown(), reversed);

    const char* file = "C:\\PAL.INI";
    // The queued answer to the create prompt that a save to a new file raises.
    win32::AnswerMessageBox("C:\\PAL.INI\nThis file does not exist.\nCreate the file?", win32::IDYES);
    ASSERT_TRUE(win32::UserClickControl(IDC_QP_SAVE));
    ASSERT_EQ(win32::UserFileDialog(true, file), "");
    // The record of the save dialog just shown: default extension INI, INI and all-files filters,
    // read-only hidden, and the overwrite and create prompts on.
    const win32::FileDialogShown& save = win32::FileDialogsShown().back();
    EXPECT_EQ(save.defaultExtension, "INI");
    EXPECT_EQ(save.filter, (std::vector<std::pair<std::string, std::string>>{{"INI", "*.INI"}, {"ALL", "*.*"}}));
    EXPECT_EQ(save.flags & (win32::OFN_HIDEREADONLY | win32::OFN_OVERWRITEPROMPT | win32::OFN_CREATEPROMPT),
              win32::OFN_HIDEREADONLY | win32::OFN_OVERWRITEPROMPT | win32::OFN_CREATEPROMPT);
    // The file holds both the parameters and the ramp.
    EXPECT_EQ(FileValue(file, "bReverse"), "1");
    EXPECT_EQ(FileValue(file, "vsbGamma"), "200,200,200,200");
    // The ramp is written as 8 blocks of 32 entries per channel. Each block is named by
    // QlsRampValueName from 'r', 'g' or 'b' and the block index, and encoded by
    // QlsEncodeRampBlock.
    for (int block = 0; block < 8; ++block)
        for (int c = 0; c < 3; ++c) {
            char name[16], digits[QLS_RAMP_DIGITS + 1];
            QlsRampValueName("rgb"[c], block, name, sizeof name);
            QlsEncodeRampBlock(reversed.data() + c * 256 + block * 32, digits);
            EXPECT_EQ(FileValue(file, name), digits) << name;
        }
    // Parameters that would compute another curve.
    win32::WritePrivateProfileString("QuillPalette", "vsbGamma", "0,0,0,0", file);

    // Saved and unchanged: no question.
    ASSERT_TRUE(win32::UserClickControl(IDC_QP_DEFAULT));
    // No answer is queued, so a question here would fail the test. Default put white's gamma back
    // to the identity, which is still shown reversed.
    ASSERT_TRUE(win32::UserClickControl(IDC_QP_LOAD));
    // Cancelling the open dialog loads nothing.
    ASSERT_EQ(win32::UserFileDialog(false, "cancel"), "");
    EXPECT_EQ(Shown(), AllChannels(Identity(), true)) << "a cancelled load changes nothing";

    // After a change the question comes; No stops the load.
    ASSERT_TRUE(win32::UserScroll(IDC_QP_BAR1, win32::ScrollBy::Line, 1));
    // The dialogs counted so far show that answering No ends the load before any file dialog.
    const size_t dialogs = win32::FileDialogsShown().size();
    win32::AnswerMessageBox("Palette data will be lost.\nOk?", win32::IDNO);
    ASSERT_TRUE(win32::UserClickControl(IDC_QP_LOAD));
    EXPECT_EQ(win32::FileDialogsShown().size(), dialogs);
    // Yes lets the open dialog run with the saved file.
    win32::AnswerMessageBox("Palette data will be lost.\nOk?", win32::IDYES);
    ASSERT_TRUE(win32::UserClickControl(IDC_QP_LOAD));
    ASSERT_EQ(win32::UserFileDialog(false, file), "");
    EXPECT_EQ(Shown(), reversed) << "the file's ramp, not its parameters' curve";
    // The loaded bReverse also puts the button back to "&Normal".
    EXPECT_EQ(ItemText(Page(), IDC_QP_REVERSE), "&Normal");

    // One line step from the loaded vsbGamma of 0 gives the curve for position 2, still reversed.
    ASSERT_TRUE(win32::UserScroll(IDC_QP_BAR1, win32::ScrollBy::Line, 1));
    EXPECT_EQ(Shown(), AllChannels(GammaReference(2), true)) << "a slider computes from the loaded parameters";
    ASSERT_TRUE(CloseSheet());
}

TEST_F(PalettePageTest, AtEightBitsThePageIsDisabledWithItsMessageOnce)
{
    NewRoot();
    SetMode(640, 480, 16);
    Open();
    // The mode drops to 8 bits while the sheet is open; the single queued OK answers the page's
    // message.
    SetMode(640, 480, 8);
    win32::AnswerMessageBox("This Colordepth is not supported.", win32::IDOK);
    // Leaving the tab and coming back brings up the message; its caption and error icon are
    // checked next.
    ASSERT_TRUE(win32::UserSelectTab("Quillon"));
    ASSERT_TRUE(win32::UserSelectTab("Quill Palette"));
    const win32::MessageBoxShown& box = win32::MessageBoxesShown().back();
    EXPECT_EQ(box.caption, "Quill Palette");
    EXPECT_EQ(box.icon, win32::MB_ICONERROR);
    // The bars, the plane and mode buttons, and Load are all disabled.
    for (int id : {IDC_QP_BAR1, IDC_QP_W, IDC_QP_GAMMA, IDC_QP_LOAD})
        EXPECT_FALSE(win32::IsWindowEnabled(win32::GetDlgItem(Page(), id))) << id;
    ASSERT_TRUE(win32::UserSelectTab("Quillon"));
    ASSERT_TRUE(win32::UserSelectTab("Quill Palette")); // a second box would fail the test
    ASSERT_TRUE(CloseSheet());
}

TEST_F(PalettePageTest, WithoutItsWorkMemoryThePageStaysInert)
{
    NewRoot();
    SetMode(640, 480, 16);
    // The sheet is opened without selecting the page, so the allocation failure is armed before
    // the page's tab is first selected.
    ASSERT_NE((sheet_ = OpenDisplayProperties()), 0u);
    win32::AnswerMessageBox("No sufficient memory..", win32::IDOK);
    win32::FailGlobalAlloc(1);
    ASSERT_TRUE(win32::UserSelectTab("Quill Palette"));
    EXPECT_EQ(win32::MessageBoxesShown().back().icon, win32::MB_ICONWARNING);
    // The results are left unchecked: the monitor keeps the identity, and OK stores no vsbGamma.
    win32::UserScroll(IDC_QP_BAR1, win32::ScrollBy::Line, 1);
    win32::UserClickControl(IDC_QP_REVERSE);
    EXPECT_EQ(Shown(), IdentityRamp());
    ASSERT_TRUE(CloseSheet());
    EXPECT_EQ(Stored("vsbGamma"), "<none>");
}

// Earlier versions' sections move into the registry as the page is made, and go from the file.
TEST_F(PalettePageTest, LegacySectionsMoveIntoTheRegistry)
{
    NewRoot();
    SetMode(640, 480, 16);
    // Old sections in TORVANE.INI, written before the page opens.
    win32::WritePrivateProfileString("QuillPalette", "vsbGamma", "0,0,0,0", "TORVANE.INI");
    win32::WritePrivateProfileString("QuillPalette", "bReverse", "1", "TORVANE.INI");
    win32::WritePrivateProfileString("QuillPalette3", "hsbS", "7,7,7,7", "TORVANE.INI");
    Open();
    // QuillPalette goes to the page key itself, and QuillPalette3 to its Prs3 subkey.
    EXPECT_EQ(Stored("vsbGamma"), "0,0,0,0");
    char text[QLS_STRING_SIZE + 1] = "";
    QlsGetString((PaletteKey() + "\\Prs3").c_str(), "hsbS", "<none>", text);
    EXPECT_EQ(std::string(text), "7,7,7,7");
    // Both moved keys are gone from the file afterwards.
    for (const auto& [section, key] : {std::pair{"QuillPalette", "vsbGamma"}, std::pair{"QuillPalette3", "hsbS"}}) {
        char value[16] = "";
        win32::GetPrivateProfileString(section, key, "<none>", value, sizeof value, "TORVANE.INI");
        EXPECT_EQ(std::string(value), "<none>") << section;
    }
    // The stored identity ramp, reversed as "bReverse" says, is what the page starts from.
    ASSERT_TRUE(win32::UserClickControl(IDC_QP_REVERSE));
    EXPECT_EQ(Shown(), IdentityRamp());
    ASSERT_TRUE(CloseSheet());
}

} // namespace
