// The RUZIZ local buffer fed the local-buffer fill and copy sequences: fills of depth buffers
// and textures, copies between textures, the write gating and the patched depth window.
#include "platform/board/tests/drawing_rig.h"

namespace board::drawing {
namespace {

constexpr uint32_t kScreenCodes = 2;

// FastLBRuzizClear's chip part.
Writes LocalFill(uint32_t codes, uint32_t windowWords, Rect r, uint32_t value)
{
    return {{DepthReadControl, codes},
            {SourceReadControl, kScreenCodes},
            {DestWriteControl, 0},
            {DepthWriteControl, 1},
            {DepthWindowBase, windowWords},
            {DepthFillValue, value},
            {MainEdgeX, uint32_t(r.left) << 16},
            {SideEdgeX, uint32_t(r.right) << 16},
            {SpanStartY, uint32_t(r.top) << 16},
            {SpanStepY, 0x10000},
            {SpanCount, uint32_t(r.Height())},
            {RenderCommand, 0x40},
            {DestWriteControl, 1},
            {DepthWriteControl, 0}};
}

struct LocalFillCase {
    const char* name;
    uint32_t codes;     // DepthReadControl pitch codes as the fill writes them
    uint32_t pitchWords; // the surface's real pitch in words
    Rect words;         // the rectangle the chip walks, in words
};

const LocalFillCase kLocalFills[] = {
    {"depth_buffer_32bit", 2, 64, {3, 2, 40, 20}},
    {"16bit_texture_one_row_words_2_and_3", 1, 32, {2, 0, 4, 1}},
    // A 64-texel 16-bit texture: the fill gives its pitch in words (the packed codes).
    {"16bit_texture_rows", 1, 32, {2, 0, 4, 6}},
    {"8bit_texture_rows", 1, 32, {1, 3, 30, 11}},
};

class LocalFillTest : public ::testing::TestWithParam<LocalFillCase> {};

TEST_P(LocalFillTest, FillsTheWalkedWords)
{
    const LocalFillCase& c = GetParam();
    constexpr uint32_t kWindow = 1024;
    Rig rig("ruziz500tx");
    Rig::Noise(rig.Lb(), 31);
    Rig::Noise(rig.Fb(), 32);
    rig.Send(ModeSetUp(rig.profile, 1, kScreenCodes));
    std::vector<uint8_t> wantLb(rig.Lb().begin(), rig.Lb().end()), wantFb = rig.FbCopy();
    rig.Send(LocalFill(c.codes, kWindow, c.words, 0x5eed1234));
    for (int32_t y = c.words.top; y < c.words.bottom; ++y)
        for (int32_t x = c.words.left; x < c.words.right; ++x)
            Put(wantLb, (kWindow + uint64_t(y) * c.pitchWords + uint64_t(x)) * 4, 4, 0x5eed1234);
    EXPECT_TRUE(SameImage(rig.Lb(), wantLb, 4, kWindow, c.pitchWords)) << c.name;
    EXPECT_TRUE(SameImage(rig.Fb(), wantFb, 2, 0, 64)) << "frame-buffer writes are off";
    EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Fills, LocalFillTest, ::testing::ValuesIn(kLocalFills),
                         [](const ::testing::TestParamInfo<LocalFillCase>& i) { return std::string(i.param.name); });

// A fill far larger than the local buffer walks only the positions that land in it: every word
// is written and the rest are counted as dropped by name. With no write enabled, nothing is
// walked. A walk that would go over the same memory too often is cut, by name.
TEST(LocalFill, AWalkFarOutsideMemoryCostsOnlyTheMemoryItTouches)
{
    constexpr uint32_t kWindow = 1024, kPitch = 64, kWords = 0x8000 / 4;
    const Rect huge{-3000, -3000, 3000, 3000};
    Rig rig("ruziz500tx");
    Rig::Noise(rig.Lb(), 33);
    Rig::Noise(rig.Fb(), 34);
    rig.Send(ModeSetUp(rig.profile, 1, kScreenCodes));
    const std::vector<uint8_t> fb = rig.FbCopy();
    rig.Send(LocalFill(2, kWindow, huge, 0x600dd00d));
    uint64_t landed = 0;
    for (int64_t y = huge.top; y < huge.bottom; ++y) {
        const int64_t row = kWindow + y * kPitch;
        landed += uint64_t(std::max<int64_t>(0, std::min<int64_t>(huge.right, kWords - row) - std::max<int64_t>(huge.left, -row)));
    }
    const uint64_t dropped = uint64_t(huge.Width()) * uint64_t(huge.Height()) - landed;
    std::vector<uint8_t> want(rig.Lb().size());
    for (uint32_t w = 0; w < kWords; ++w)
        Put(want, 4 * w, 4, 0x600dd00d);
    EXPECT_TRUE(SameImage(rig.Lb(), want, 4, kWindow, kPitch));
    EXPECT_TRUE(SameImage(rig.Fb(), fb, 2, 0, 64));
    ASSERT_EQ(rig.chip.Errors().size(), 1u) << rig.Diagnostics();
    EXPECT_NE(rig.chip.Errors()[0].find(std::to_string(dropped) + " local-buffer accesses fell outside the local buffer"),
              std::string::npos)
        << rig.Diagnostics();

    rig.chip.ClearErrors();
    Writes nothing = LocalFill(2, kWindow, huge, 0x12345678);
    nothing[3] = {DepthWriteControl, 0};
    rig.Send(nothing);
    EXPECT_TRUE(SameImage(rig.Lb(), want, 4, kWindow, kPitch));
    EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();

    // Pitch code 0: all 60,000 lines land on the same words.
    rig.Send(LocalFill(0, kWindow, {-30000, -30000, 30000, 30000}, 0x12345678));
    ASSERT_EQ(rig.chip.Errors().size(), 2u) << rig.Diagnostics();
    EXPECT_NE(rig.chip.Errors()[0].find("would touch its memories more than 64 times over"), std::string::npos)
        << rig.Diagnostics();
}

TEST(LocalFill, ADrawingLimitCutsEveryPrimitivePastIt)
{
    constexpr uint32_t kWindow = 1024, kPitch = 64;
    Rig rig("ruziz500tx");
    rig.Send(ModeSetUp(rig.profile, 1, kScreenCodes));
    rig.chip.LimitDrawing(150);
    rig.Send(LocalFill(2, kWindow, {0, 0, 10, 10}, 0x11111111));
    EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
    const std::vector<uint8_t> drawn(rig.Lb().begin(), rig.Lb().end());
    for (uint32_t value : {0x22222222u, 0x33333333u}) {
        rig.Send(LocalFill(2, kWindow, {0, 10, 64, 60}, value)); // past what is left, row stores or not
        EXPECT_TRUE(std::ranges::equal(rig.Lb(), drawn));
    }
    ASSERT_EQ(rig.chip.Errors().size(), 2u) << rig.Diagnostics();
    EXPECT_NE(rig.chip.Errors()[1].find("the drawing limit set for the run is spent"), std::string::npos) << rig.Diagnostics();
    EXPECT_EQ(Get(rig.Lb(), 4 * (kWindow + 9 * kPitch + 9), 4), 0x11111111u);
}

// vRuzizLBCopyBltNative's chip part, whole words, with the window's pitch codes and the source's
// pixel size as given; a source before the destination is walked bottom-up, right to left.
Writes LocalCopy(uint32_t srcPixelSize, uint32_t srcPackedCodes, uint32_t srcPitch, int32_t dstOff, int32_t srcRel, Rect d,
                 Rect r)
{
    int32_t k = srcPixelSize == 0 ? 2 : srcPixelSize == 1 ? 1 : srcPixelSize == 3 ? 3 : 0;
    r.left >>= k, r.right >>= k, d.left >>= k, d.right >>= k;
    int32_t o = (r.top - d.top) * int32_t(srcPitch >> k) - d.left + r.left + (srcRel >> k);
    return {{LogicOpControl, 0},
            {DepthReadControl, srcPackedCodes | 0x200},
            {DepthWriteControl, 1},
            {DepthSourceOffset, uint32_t(o)},
            {DepthWindowBase, uint32_t(dstOff) >> k},
            {DestWriteControl, 0},
            {SourceReadControl, 0},
            {WindowControl, 8},
            {MainEdgeX, uint32_t(o >= 0 ? d.left : d.right) << 16},
            {SideEdgeX, uint32_t(o >= 0 ? d.right : d.left) << 16},
            {SpanStartY, uint32_t(o >= 0 ? d.top : d.bottom - 1) << 16},
            {SpanStepY, o >= 0 ? 0x10000u : 0xffff0000u},
            {SpanCount, uint32_t(d.Height())},
            {RenderCommand, 0x40},
            {DepthWriteControl, 0},
            {WindowControl, 0x18},
            {SourceReadControl, kScreenCodes},
            {DestWriteControl, 1}};
}

TEST(LocalBufferTest, CopiesWordsBetweenTextures)
{
    // Two 8-bit textures of pitch 128 texels (32 words, packed codes 1), whole words.
    constexpr int32_t kDst = 8192, kSrc = 4096; // texel offsets from the local buffer's start
    Rect d{8, 3, 40, 19}, r{16, 5, 48, 21};
    Rig rig("ruzizmx");
    Rig::Noise(rig.Lb(), 33);
    rig.Send(ModeSetUp(rig.profile, 1, kScreenCodes));
    std::vector<uint8_t> before(rig.Lb().begin(), rig.Lb().end()), want = before;
    for (int32_t y = d.top; y < d.bottom; ++y)
        for (int32_t x = d.left; x < d.right; ++x)
            want[size_t(kDst + y * 128 + x)] = before[size_t(kSrc + (r.top + y - d.top) * 128 + r.left + x - d.left)];
    rig.Send(LocalCopy(0, 1, 128, kDst, kSrc - kDst, d, r));
    EXPECT_TRUE(SameImage(rig.Lb(), want, 1, kDst, 128));
    EXPECT_TRUE(rig.chip.Errors().empty() && rig.chip.Notes().empty()) << rig.Diagnostics();
}

// Word-sized pixels (32-bit textures, and depth buffers whatever their record's pixel size) take
// the surface's own pitch codes: codes 2, 64 words.
TEST(LocalBufferTest, CopiesWordSizedPixels)
{
    struct Case {
        const char* name;
        int32_t dstOff, srcOff; // word offsets from the local buffer's start
        Rect d, r;
    } cases[] = {
        {"32-bit textures, source after the destination", 512, 2048, {8, 2, 40, 10}, {16, 4, 48, 12}},
        {"32-bit textures, source before the destination", 2048, 512, {8, 2, 40, 10}, {16, 4, 48, 12}},
        {"depth buffer, source above overlapping", 1024, 1024, {4, 6, 50, 20}, {3, 2, 49, 16}},
        {"depth buffer, source below overlapping", 1024, 1024, {3, 2, 49, 16}, {4, 6, 50, 20}},
    };
    for (const Case& c : cases) {
        Rig rig("ruzizmx");
        Rig::Noise(rig.Lb(), 34);
        rig.Send(ModeSetUp(rig.profile, 1, kScreenCodes));
        std::vector<uint8_t> before(rig.Lb().begin(), rig.Lb().end()), want = before;
        for (int32_t y = c.d.top; y < c.d.bottom; ++y)
            for (int32_t x = c.d.left; x < c.d.right; ++x)
                Put(want, uint64_t(c.dstOff + y * 64 + x) * 4, 4,
                    Get(before, uint64_t(c.srcOff + (c.r.top + y - c.d.top) * 64 + c.r.left + x - c.d.left) * 4, 4));
        rig.Send(LocalCopy(2, 2, 64, c.dstOff, c.srcOff - c.dstOff, c.d, c.r));
        EXPECT_TRUE(SameImage(rig.Lb(), want, 4, c.dstOff, 64)) << c.name;
        EXPECT_TRUE(rig.chip.Errors().empty() && rig.chip.Notes().empty()) << c.name << rig.Diagnostics();
    }
}

TEST(LocalBufferTest, CopyWithAnUnsetPackedPitchIsNoted)
{
    // A window with pitch code 0 (a 32-bit texture's packed codes, which the copy no longer
    // takes): every line lands on the first, and the model says so.
    Rig rig("ruzizmx");
    rig.Send(ModeSetUp(rig.profile, 2, kScreenCodes));
    rig.Send(LocalCopy(2, 0, 64, 2048, -1024, {0, 0, 8, 4}, {0, 0, 8, 4}));
    ASSERT_EQ(rig.chip.Notes().size(), 1u) << rig.Diagnostics();
    EXPECT_NE(rig.chip.Notes()[0].text.find("local-buffer pitch code 0"), std::string::npos) << rig.Diagnostics();
}

TEST(LocalBufferTest, WritesNeedDepthWriteControlAndTheDepthTestEnable)
{
    struct Case {
        const char* name;
        uint32_t writeControl, testControl, windowControl;
        bool writes;
    } cases[] = {
        {"2D fill state", 1, 121, 0x18, true},
        {"depth test off (3D set-up leaves DepthWriteControl on)", 1, 0x72, 0, false},
        {"depth writes off", 0, 121, 0x18, false},
        {"no fill value and no source read", 1, 121, 0, false},
    };
    for (const Case& c : cases) {
        Rig rig("ruziz500tx");
        rig.Send(ModeSetUp(rig.profile, 1, kScreenCodes));
        rig.Send({{DepthReadControl, 2}, {DepthTestControl, c.testControl}, {WindowControl, c.windowControl},
                  {DepthWriteControl, c.writeControl}, {DestWriteControl, 0}, {DepthWindowBase, 0},
                  {DepthFillValue, 0xabcdef01}, {MainEdgeX, 0}, {SideEdgeX, 2u << 16}, {SpanStartY, 0},
                  {SpanStepY, 0x10000}, {SpanCount, 1}, {RenderCommand, 0x40}});
        EXPECT_EQ(Get(rig.Lb(), 4, 4), c.writes ? 0xabcdef01u : 0u) << c.name;
    }
}

TEST(LocalBufferTest, PatchedDepthWindowPermutesTheWordOffsets)
{
    // DepthReadControl bit 19: the window offset's bits 0-4 and 5-8 interleave.
    Rig rig("ruziz500tx");
    rig.Send(ModeSetUp(rig.profile, 1, kScreenCodes));
    rig.Send(Writes{{DepthReadControl, 2 | 0x80000}} + LocalFill(2 | 0x80000, 512, {5, 3, 6, 4}, 0x77));
    uint32_t offset = 3 * 64 + 5; // u = 5, v = 6
    uint32_t patched = 1 | (0 << 1) | (0 << 2) | (1 << 3) | (1 << 4) | (1 << 5); // u0 v0 u1 v1 u2 v2 ...
    ASSERT_EQ(offset, 197u);
    EXPECT_EQ(Get(rig.Lb(), (512 + patched) * 4, 4), 0x77u);
    EXPECT_EQ(Get(rig.Lb(), (512 + offset) * 4, 4), 0u);
}

} // namespace
} // namespace board::drawing
