// Fills fed straight to the chip as the 2D clear routines write them: block fills and plain
// fills at every pixel size on both families, the rasteriser's span rules, scissors, write
// masks, logic ops, and malformed input.
#include "platform/board/tests/drawing_rig.h"

namespace board::drawing {
namespace {

// Every expected image in this file addresses pixel (x, y) as offset + y × 64 + x, so changing
// this code means rewriting those address calculations as well.
constexpr uint32_t kPitch64 = 2; // partial-product code of a 64-pixel pitch

// Spreads a pixel value across a 32-bit word for pixel-size code k. For example, 0x5a at k 0 gives
// 0x5a5a5a5a, and 0x1234 at k 1 gives 0x12341234. Code 2, and any other code, passes the value
// through unchanged.
uint32_t Pattern(uint32_t k, uint32_t v)
{
    switch (k) {
    case 0: return (v & 0xff) * 0x01010101u;
    case 1: return (v & 0xffff) * 0x10001u;
    // The top byte repeats the low byte, so 0x808080 becomes 0x80808080. The word reads as a run
    // of 24-bit pixels only when all three bytes are equal.
    case 4: return (v & 0xffffff) | (v << 24);
    default: return v;
    }
}

// FastVovezoziClear as the 2D code writes it.
Writes VovezoziClear(uint32_t codes, uint32_t offset, Rect r, uint32_t v, uint32_t k, uint32_t clearBits, uint32_t screenK)
{
    // The first test compares byte 0 with byte 1, and the second compares byte 0 with byte 2. So
    // 0x808080 counts as grey, while 0x808081 does not.
    bool grey = ((v ^ (v >> 8)) & 0xff) == 0 && ((v ^ (v >> 16)) & 0xff) == 0;
    // The block path is used only when the caller asks for it with bit 3 and the pattern word can
    // stand for the pixel. At 24 bits that holds only for grey values, as the Pattern trace shows.
    bool block = (clearBits & 8) && (k != 4 || grey);
    // Both paths load the same replicated pattern, either into the block colour or into the fill
    // data register.
    Writes w = block ? Writes{{BlockFillColour, Pattern(k, v)}} : Writes{{FillWriteData, Pattern(k, v)}};
    // Edges and start y are 16.16, so integer pixel positions shift up by 16. LogicOpControl is
    // set to 0x20 only around the command and reset afterwards. When the block path is refused,
    // bit 3 is dropped: the 24-bit non-grey case sends 0x48 and the chip sees 0x40.
    return w + Writes{{SourceReadControl, codes},
                      {LogicOpControl, 0x20},
                      {DestWindowBase, offset},
                      {MainEdgeX, uint32_t(r.left) << 16},
                      {SideEdgeX, uint32_t(r.right) << 16},
                      {SpanStartY, uint32_t(r.top) << 16},
                      {SpanStepY, 0x10000},
                      {SpanCount, uint32_t(r.Height())},
                      {RenderCommand, block ? clearBits : clearBits & ~8u},
                      {TargetPixelSize, screenK},
                      {LogicOpControl, 0}};
}

// FastRuzizClear as the 2D code writes it.
Writes RuzizClear(bool sx300, uint32_t codes, uint32_t offset, Rect r, uint32_t v, uint32_t k, uint32_t fillBits)
{
    // Unlike VovezoziClear, the plain path writes v raw. The 300SX plain case therefore keeps
    // 0xabcd1234 and relies on the pixel mask to draw only the low 16 bits.
    Writes w;
    if (!(fillBits & 8)) {
        w = {{FillWriteData, v}};
    } else {
        // Only codes 1 and 0 are replicated. Code 2, and any other code, loads v unchanged.
        w = {{BlockFillColour, k == 1 ? (v & 0xffff) * 0x10001u : k == 0 ? (v & 0xff) * 0x01010101u : v}};
        // On the 300SX, block fills move the window base down to a 32-pixel boundary and shift the
        // rectangle right by the same amount, so every pixel keeps its address. For offset 1029,
        // 1029 & 31 is 5: left 2 becomes 7, right 40 becomes 45, and the base becomes 1024. The
        // first pixel stays at 1024 + 7 = 1029 + 2.
        if (sx300) {
            r.left += int32_t(offset & 31);
            r.right += int32_t(offset & 31);
            offset &= ~31u;
        }
    }
    // The values match VovezoziClear, but the edges are written before LogicOpControl and
    // DestWindowBase, following this family's sequence. There is no TargetPixelSize write.
    return w + Writes{{SourceReadControl, codes},
                      {MainEdgeX, uint32_t(r.left) << 16},
                      {SideEdgeX, uint32_t(r.right) << 16},
                      {LogicOpControl, 0x20},
                      {DestWindowBase, offset},
                      {SpanStartY, uint32_t(r.top) << 16},
                      {SpanStepY, 0x10000},
                      {SpanCount, uint32_t(r.Height())},
                      {RenderCommand, fillBits},
                      {LogicOpControl, 0}};
}

// One parameterised fill. Each case runs on a fresh Rig of the named profile.
struct FillCase {
    const char* name;
    const char* profile;
    uint32_t k;         // pixel-size code: 0 8, 1 16, 2 32, 4 24 bits
    // Only the low bits that fit the pixel are expected in memory. For example, 0xabcd1234 at 16
    // bits expects 0x1234.
    uint32_t value;
    uint32_t bits;      // ClearRenderBits (VOVEZOZI) or FillRenderBits (RUZIZ)
    uint32_t offset;    // surface offset in pixels
    // Left, top, right, bottom, half-open, in pixels from the offset. Every case lies inside the
    // 64 × 32 area the test checks.
    Rect rect;
};

// The two 300SX block cases use offsets that are not multiples of 32 (1029 and 4101), to exercise
// the realignment in RuzizClear. The empty-rectangle case has top equal to bottom, so SpanCount is
// 0 and nothing may change.
const FillCase kFills[] = {
    {"vovezozi_8bpp_block", "vovezozi", 0, 0x5a, 0x48, 2048, {3, 2, 61, 30}},
    {"vovezozi_16bpp_block_keeps_low_16_bits", "vovezozi", 1, 0xabcd1234, 0x48, 2048, {1, 1, 64, 32}},
    {"vovezozi_32bpp_block", "vovezozi2-pci", 2, 0x89abcdef, 0x48, 1024, {0, 0, 7, 5}},
    {"vovezozi_24bpp_grey_block", "vovezozi", 4, 0x808080, 0x48, 1024, {5, 3, 50, 20}},
    {"vovezozi_24bpp_non_grey_plain", "vovezozi", 4, 0x808081, 0x48, 1024, {5, 3, 50, 20}},
    {"vovezozi_16bpp_plain_when_bit_3_clear", "vovezozi", 1, 0x1234, 0x40, 2048, {2, 4, 9, 5}},
    {"vovezozi_one_pixel", "vovezozi", 1, 0x7fff, 0x48, 0, {63, 31, 64, 32}},
    {"vovezozi_empty_rectangle", "vovezozi", 2, 0x11111111, 0x48, 0, {4, 4, 20, 4}},
    {"ruziz500tx_8bpp_block", "ruziz500tx", 0, 0xc3, 0x48, 4096, {0, 0, 64, 32}},
    {"ruziz500tx_16bpp_block", "ruziz500tx", 1, 0xf81f, 0x48, 4096, {7, 9, 13, 31}},
    {"ruzizmx_32bpp_block", "ruzizmx", 2, 0x00ff8040, 0x48, 2048, {10, 0, 11, 32}},
    {"ruziz300sx_16bpp_plain_raw_value", "ruziz300sx", 1, 0xabcd1234, 0x40, 2048, {3, 3, 30, 6}},
    {"ruziz300sx_32bpp_block_unaligned_offset", "ruziz300sx", 2, 0x01020304, 0x58, 1029, {2, 1, 40, 9}},
    {"ruziz300sx_8bpp_block_unaligned_offset", "ruziz300sx", 0, 0x99, 0xc8, 4101, {2, 1, 40, 9}},
};

class FillTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillTest, WritesTheValueInsideTheRectangleOnly)
{
    const FillCase& c = GetParam();
    Rig rig(c.profile);
    // Noise comes before the mode set-up and the snapshot. The expected image therefore holds the
    // buffer's prior contents, and a write outside the rectangle shows up as a mismatch.
    Rig::Noise(rig.Fb(), 1);
    bool ruziz = rig.profile.family == kFamilyRuziz;
    bool sx300 = rig.profile.deviceId == 1;
    // The MemoryControl value is derived from the pixel size: k 2 gives 0x0500, k 1 gives 0x0502,
    // and k 0 gives 0x0504. No 300SX case uses k 4.
    if (sx300)
        rig.Control(MemoryControl, 0x0500 | ((2 - c.k) << 1));
    // The mode is set before the snapshot, so anything the set-up itself writes is already part of
    // want.
    rig.Send(ModeSetUp(rig.profile, c.k, kPitch64));
    std::vector<uint8_t> want = rig.FbCopy();

    // The fill pixel size also serves as the screen pixel size for VovezoziClear.
    rig.Send(ruziz ? RuzizClear(sx300, kPitch64, c.offset, c.rect, c.value, c.k, c.bits)
                   : VovezoziClear(kPitch64, c.offset, c.rect, c.value, c.k, c.bits, c.k));

    uint32_t bpp = BytesPerPixel(c.k);
    // Four bytes are special-cased because 1u << 32 is undefined for a 32-bit shift. Two bytes,
    // for example, give 0xffff.
    uint32_t mask = bpp == 4 ? 0xffffffffu : (1u << (8 * bpp)) - 1;
    // Applies the rectangle to the 64 × 32 area at pitch 64. Byte addresses are (offset + y × 64 +
    // x) × bpp, computed in 64 bits.
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 64; ++x)
            if (c.rect.Contains(x, y))
                Put(want, (c.offset + uint64_t(y) * 64 + uint64_t(x)) * bpp, bpp, c.value & mask);
    EXPECT_TRUE(SameImage(rig.Fb(), want, bpp, c.offset, 64)) << c.name;
    // The fill must also produce no notes, not just no errors.
    EXPECT_TRUE(rig.chip.Errors().empty() && rig.chip.Notes().empty()) << rig.Diagnostics();
}

// gtest test names may contain only letters, digits and underscores, which is why the case names
// use underscores.
INSTANTIATE_TEST_SUITE_P(Fills, FillTest, ::testing::ValuesIn(kFills),
                         [](const ::testing::TestParamInfo<FillCase>& i) { return std::string(i.param.name); });

// The rasteriser: a span covers the rounded edges [L, R), walked from the main edge; lines are
// SpanStartY + i x SpanStepY; edges step by their StepX every line.
struct SpanCase {
    // Edge and y values are 16.16. The stepX fields are added to their edge once per line.
    const char* name;
    uint32_t mainX, mainStep, sideX, sideStep, startY, stepY, count;
    std::vector<std::pair<int, std::pair<int, int>>> rows; // y -> [lo, hi)
};

// In the half-pixel case, 0x18000 is 1.5 and rounds to 2, while 0x47fff lies just below 4.5 and
// rounds to 4, giving [2, 4). A stepY of 0xffff0000 is −1.0, so the walk goes from y 5 to y 4. In
// the fractional case, lines at 1.5, 2.0 and 2.5 floor to 1, 2 and 2. In the trapezoid case, the
// main edge steps −1 and the side edge +1, widening [4, 5) by one pixel on each side per line.
const SpanCase kSpans[] = {
    {"integer_edges_left_to_right", 2u << 16, 0, 6u << 16, 0, 1u << 16, 0x10000, 2, {{1, {2, 6}}, {2, {2, 6}}}},
    {"main_right_of_side_walks_right_to_left", 6u << 16, 0, 2u << 16, 0, 5u << 16, 0xffff0000, 2, {{5, {2, 6}}, {4, {2, 6}}}},
    {"half_pixels_round_up", 0x18000, 0, 0x47fff, 0, 0, 0x10000, 1, {{0, {2, 4}}}},
    {"stepped_edges_make_a_trapezoid", 4u << 16, 0xffff0000, 5u << 16, 0x10000, 0, 0x10000, 3,
     {{0, {4, 5}}, {1, {3, 6}}, {2, {2, 7}}}},
    {"fractional_scan_lines_floor", 0, 0, 3u << 16, 0, 0x18000, 0x8000, 3, {{1, {0, 3}}, {2, {0, 3}}}},
};

class SpanTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(SpanTest, CoversTheRoundedEdges)
{
    const SpanCase& c = GetParam();
    // The frame buffer is not given noise, so the all-zero expected image relies on a fresh Rig's
    // frame buffer reading zero.
    Rig rig("vovezozi");
    rig.Send(ModeSetUp(rig.profile, 0, kPitch64));
    // At 8 bits per pixel, each byte of the 0x77777777 block colour is one pixel of 0x77.
    rig.Send({{BlockFillColour, 0x77777777}, {DestWindowBase, 0}, {MainEdgeX, c.mainX}, {MainEdgeStepX, c.mainStep},
              {SideEdgeX, c.sideX}, {SideEdgeStepX, c.sideStep}, {SpanStartY, c.startY}, {SpanStepY, c.stepY},
              {SpanCount, c.count}, {RenderCommand, 0x48}});
    std::vector<uint8_t> want(rig.Fb().size(), 0);
    for (const auto& [y, span] : c.rows)
        for (int x = span.first; x < span.second; ++x)
            want[size_t(y) * 64 + size_t(x)] = 0x77;
    EXPECT_TRUE(SameImage(rig.Fb(), want, 1, 0, 64)) << c.name;
    // Only errors are checked here; notes are allowed.
    EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Spans, SpanTest, ::testing::ValuesIn(kSpans),
                         [](const ::testing::TestParamInfo<SpanCase>& i) { return std::string(i.param.name); });

TEST(FillUnits, UserScissorAndTargetExtentClipInRasteriserCoordinates)
{
    struct Case {
        const char* name;
        // Mode bit 0 enables the user scissor and bit 1 enables the target extent. Min and max
        // pack y << 16 | x, with max exclusive. The extent packs height << 16 | width, so (5 <<
        // 16) | 7 shows {0, 0, 7, 5}.
        uint32_t mode, min, max, extent;
        // With both enabled, the scissor {1, 1, 20, 20} meets the 30 × 4 extent to give {1, 1, 20,
        // 4}. With mode 0, the registers are written but nothing is clipped.
        Rect visible;
    } cases[] = {
        {"user scissor", 1, (2u << 16) | 3, (6u << 16) | 10, 0, {3, 2, 10, 6}},
        {"target extent", 2, 0, 0, (5u << 16) | 7, {0, 0, 7, 5}},
        {"both", 3, (1u << 16) | 1, (20u << 16) | 20, (4u << 16) | 30, {1, 1, 20, 4}},
        {"off", 0, (2u << 16) | 3, (6u << 16) | 10, (1u << 16) | 1, {0, 0, 64, 32}},
    };
    for (const Case& c : cases) {
        Rig rig("vovezozi");
        rig.Send(ModeSetUp(rig.profile, 1, kPitch64));
        // The window base of 64 pixels moves memory down one line. Visible positions are still
        // compared in rasteriser coordinates, at byte (64 + y × 64 + x) × 2.
        rig.Send({{ScissorControl, c.mode}, {ScissorMinXY, c.min}, {ScissorMaxXY, c.max}, {TargetExtent, c.extent},
                  {BlockFillColour, 0xbeefbeef}, {DestWindowBase, 64}, {MainEdgeX, 0}, {SideEdgeX, 64u << 16},
                  {SpanStartY, 0}, {SpanStepY, 0x10000}, {SpanCount, 32}, {RenderCommand, 0x48}});
        std::vector<uint8_t> want(rig.Fb().size(), 0);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                if (c.visible.Contains(x, y))
                    Put(want, (64 + uint64_t(y) * 64 + uint64_t(x)) * 2, 2, 0xbeef);
        EXPECT_TRUE(SameImage(rig.Fb(), want, 2, 64, 64)) << c.name;
    }
}

// Area stipple masks block fills and fills from FillWriteData on both families, rows in
// rasteriser coordinates.
TEST(FillUnits, AreaStippleKeepsThePatternsPixels)
{
    // Pixel (x, y) is kept when bit x & 7 of row y & 7 is set. Here y is the rasteriser line, not
    // the memory line that the window base shifts.
    const uint32_t rows[8] = {0x81, 0x42, 0x24, 0x18, 0xff, 0x00, 0x0f, 0xf0};
    for (const char* profile : {"vovezozi", "ruziz500tx"})
        for (bool block : {true, false}) {
            SCOPED_TRACE(std::string(profile) + (block ? " block fill" : " fill data"));
            Rig rig(profile);
            rig.Send(ModeSetUp(rig.profile, 1, kPitch64));
            Writes w;
            for (uint32_t i = 0; i < 8; ++i)
                w.push_back({StipplePatternRow + i, rows[i]});
            w.push_back({block ? uint32_t(BlockFillColour) : uint32_t(FillWriteData), 0xbeefbeef});
            // The fill-data path sets LogicOpControl bit 5 and the block path leaves it clear.
            // Both render commands add bit 0 to the 0x48 and 0x40 used elsewhere, with bit 3 still
            // choosing block or plain.
            rig.Send(w + Writes{{LogicOpControl, block ? 0u : 1u << 5}, {DestWindowBase, 64}, {MainEdgeX, 3u << 16},
                                {SideEdgeX, 40u << 16}, {SpanStartY, 2u << 16}, {SpanStepY, 0x10000}, {SpanCount, 20},
                                {RenderCommand, block ? 0x49u : 0x41u}});
            std::vector<uint8_t> want(rig.Fb().size(), 0);
            for (int y = 2; y < 22; ++y)
                for (int x = 3; x < 40; ++x)
                    if ((rows[y & 7] >> (x & 7)) & 1)
                        Put(want, (64 + uint64_t(y) * 64 + uint64_t(x)) * 2, 2, 0xbeef);
            EXPECT_TRUE(SameImage(rig.Fb(), want, 2, 64, 64));
            EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
        }
}

TEST(FillUnits, PixelWriteMaskAndLogicOpCombineWithTheDestination)
{
    struct Case {
        const char* name;
        // Logic takes op << 1 | 1, with bit 0 enabling the op. Under copy, the mask keeps source
        // bits: 0x11223344 & 0x00ff00ff | 0xaabbccdd & 0xff00ff00 gives 0xaa22cc44. Under invert,
        // ~0x00ff00ff is masked to its top half, giving 0xff0000ff.
        uint32_t logic, mask, source, dest, want;
    } cases[] = {
        {"copy under a mask", 0, 0x00ff00ff, 0x11223344, 0xaabbccdd, 0xaa22cc44},
        {"xor (op 6)", (6u << 1) | 1, 0xffffffff, 0x0f0f0f0f, 0x33333333, 0x3c3c3c3c},
        {"and (op 1)", (1u << 1) | 1, 0xffffffff, 0x0f0f0f0f, 0x33333333, 0x03030303},
        {"invert (op 10) under a mask", (10u << 1) | 1, 0xffff0000, 0x12345678, 0x00ff00ff, 0xff0000ff},
        {"noop (op 5)", (5u << 1) | 1, 0xffffffff, 0x12345678, 0xcafef00d, 0xcafef00d},
        {"set (op 15)", (15u << 1) | 1, 0xffffffff, 0, 0x01234567, 0xffffffff},
    };
    for (const Case& c : cases) {
        Rig rig("vovezozi");
        // At 32 bits with a span of [0, 1), exactly one word is drawn, which is the word that was
        // seeded.
        rig.Send(ModeSetUp(rig.profile, 2, kPitch64));
        Put(rig.Fb(), 0, 4, c.dest);
        rig.Send({{PixelWriteMask, c.mask}, {BlockFillColour, c.source}, {LogicOpControl, c.logic}, {DestWindowBase, 0},
                  {MainEdgeX, 0}, {SideEdgeX, 1u << 16}, {SpanStartY, 0}, {SpanStepY, 0x10000}, {SpanCount, 1},
                  {RenderCommand, 0x48}});
        EXPECT_EQ(Hex(Get(rig.Fb(), 0, 4)), Hex(c.want)) << c.name;
    }
}

TEST(FillUnits, WritesOffWhenDestWriteControlIsClear)
{
    Rig rig("ruziz500tx");
    Rig::Noise(rig.Fb(), 3);
    rig.Send(ModeSetUp(rig.profile, 1, kPitch64));
    std::vector<uint8_t> want = rig.FbCopy();
    // DestWriteControl 0 is written before the clear. PixelsWritten of 0 shows that the gated
    // pixels are not counted.
    rig.Send(Writes{{DestWriteControl, 0}} + RuzizClear(false, kPitch64, 0, {0, 0, 64, 32}, 0x1234, 1, 0x48));
    EXPECT_TRUE(SameImage(rig.Fb(), want, 2, 0, 64));
    EXPECT_EQ(rig.chip.PixelsWritten(), 0u);
}

// Malformed input is clipped to memory and reported by name, never an out-of-bounds access.
TEST(FillUnits, SpansOutsideMemoryAreClippedAndReported)
{
    struct Case {
        const char* name;
        uint32_t offset;
        Rect rect;
        uint32_t pixelsInside; // of the rectangle, at 32 bpp in a 64 KB frame buffer (16384 pixels)
    } cases[] = {
        {"far right and down", 0, {30000, 30000, 32000, 30010}, 0},
        {"far left", 0, {-32000, 0, -31000, 4}, 0},
        {"straddling the end", 16384 - 64 * 2, {0, 0, 64, 4}, 128},
        {"before the start", 0, {0, -3, 10, 2}, 20},
    };
    for (const Case& c : cases) {
        Rig rig("vovezozi");
        rig.Send(ModeSetUp(rig.profile, 2, kPitch64));
        rig.Send(VovezoziClear(kPitch64, c.offset, c.rect, 0xdeadbeef, 2, 0x48, 2));
        EXPECT_EQ(rig.chip.PixelsWritten(), c.pixelsInside) << c.name;
        // Exactly one error per command, however many pixels were dropped.
        ASSERT_EQ(rig.chip.Errors().size(), 1u) << c.name << "\n" << rig.Diagnostics();
        EXPECT_NE(rig.chip.Errors()[0].find("fell outside the frame buffer"), std::string::npos) << rig.chip.Errors()[0];
    }
}

// 65,536 lines of 65,535 positions each: the walk is cut to the scissor and to memory a span at
// a time, so the command ends after the work its memory allows, with every pixel in memory
// right. Linear fills take the row path, patched ones the per-pixel path.
TEST(FillUnits, HugeCommandsWalkOnlyWhatLandsInMemory)
{
    constexpr uint32_t kBase = 1000; // pixels; 16384 of 32 bits fit the 64 KB frame buffer
    // OR-ed into the source read codes to take the patched, per-pixel path. The header comment for
    // this test contrasts it with the linear row path.
    constexpr uint32_t kPatched = 0x2040000;
    const Rect scissor{3, 2, 10, 6};
    struct Case {
        const char* name;
        uint32_t codes;
        bool scissored;
        bool (*written)(uint32_t pixel, const Rect& scissor);
    } cases[] = {
        {"linear: every pixel is some position's", kPitch64, false, [](uint32_t, const Rect&) { return true; }},
        {"linear, scissored", kPitch64, true,
         [](uint32_t p, const Rect& r) { return p >= kBase && r.Contains(int32_t(p - kBase) % 64, int32_t(p - kBase) / 64); }},
        {"patched: nothing left of or above the origin", kPitch64 | kPatched, false,
         [](uint32_t p, const Rect&) { return p >= kBase; }},
    };
    for (const Case& c : cases) {
        Rig rig("vovezozi");
        rig.Send(ModeSetUp(rig.profile, 2, kPitch64));
        if (c.scissored)
            rig.Send({{ScissorControl, 1},
                      {ScissorMinXY, (uint32_t(scissor.top) << 16) | uint32_t(scissor.left)},
                      {ScissorMaxXY, (uint32_t(scissor.bottom) << 16) | uint32_t(scissor.right)}});
        // The height of 65536 becomes SpanCount. The top of −32768 shifted left by 16 wraps to
        // 0x80000000 as 16.16.
        rig.Send(VovezoziClear(c.codes, kBase, {-32768, -32768, 32767, 32768}, 0x5a5a5a5a, 2, 0x48, 2));
        const std::span<const uint8_t> fb = rig.Fb();
        uint32_t wrong = 0;
        for (uint32_t p = 0; p < fb.size() / 4; ++p)
            if (Get(fb, p * 4, 4) != (c.written(p, scissor) ? 0x5a5a5a5au : 0u) && wrong++ == 0)
                ADD_FAILURE() << c.name << ": first wrong pixel " << p << " holds " << Hex(Get(fb, p * 4, 4));
        EXPECT_EQ(wrong, 0u) << c.name;
        if (c.scissored) {
            // A gtest message is only evaluated when the expectation fails. front() therefore runs
            // only when errors exist.
            EXPECT_TRUE(rig.chip.Errors().empty()) << c.name << ": " << rig.chip.Errors().front();
        } else {
            ASSERT_EQ(rig.chip.Errors().size(), 1u) << c.name << "\n" << rig.Diagnostics();
            EXPECT_NE(rig.chip.Errors()[0].find("fell outside the frame buffer"), std::string::npos) << rig.chip.Errors()[0];
        }
    }
}

TEST(FillUnits, SpanCountBeyondTheScanLineRangeIsCutAndReported)
{
    Rig rig("vovezozi");
    rig.Send(ModeSetUp(rig.profile, 0, kPitch64));
    rig.Send({{BlockFillColour, 0x01010101}, {DestWindowBase, 0}, {MainEdgeX, 0}, {SideEdgeX, 1u << 16}, {SpanStartY, 0},
              {SpanStepY, 0x10000}, {SpanCount, 0xffffffff}, {RenderCommand, 0x48}});
    // The 64 KB frame buffer holds 1024 lines at 8 bits and pitch 64. A one-pixel span writes one
    // pixel on each of those lines before the walk is cut.
    EXPECT_EQ(rig.chip.PixelsWritten(), 1024u) << "one column of the 64-pixel-pitch frame buffer";
    ASSERT_GE(rig.chip.Errors().size(), 1u);
    // The reported count is the written value in decimal.
    EXPECT_NE(rig.chip.Errors()[0].find("SpanCount 4294967295"), std::string::npos) << rig.Diagnostics();
}

TEST(FillUnits, PitchCodeZeroIsNotedInTheTrace)
{
    Rig rig("vovezozi");
    rig.Send(ModeSetUp(rig.profile, 0, 0));
    rig.Send(VovezoziClear(0, 0, {0, 0, 4, 3}, 0x44, 0, 0x48, 0));
    EXPECT_EQ(Get(rig.Fb(), 0, 4), 0x44444444u);
    EXPECT_EQ(Get(rig.Fb(), 64, 4), 0u) << "every line lands on the first";
    // This is a note, not an error. The following check confirms that no error was raised.
    ASSERT_EQ(rig.chip.Notes().size(), 1u) << rig.Diagnostics();
    EXPECT_NE(rig.chip.FormatTrace().find("; RenderCommand{0x48 area block}: destination pitch code 0"), std::string::npos)
        << rig.chip.FormatTrace();
    EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
}

TEST(FillUnits, APixelSizeOutsideTheTableDrawsNothingAndSaysSo)
{
    Rig rig("vovezozi");
    // Code 3 lies outside the pixel-size codes 0, 1, 2 and 4 listed for FillCase.
    rig.Send(ModeSetUp(rig.profile, 0, kPitch64) + Writes{{TargetPixelSize, 3}});
    rig.Send(VovezoziClear(kPitch64, 0, {0, 0, 4, 4}, 0x44, 0, 0x48, 3));
    EXPECT_EQ(rig.chip.PixelsWritten(), 0u);
    ASSERT_EQ(rig.chip.Errors().size(), 1u);
    EXPECT_NE(rig.chip.Errors()[0].find("TargetPixelSize 3"), std::string::npos) << rig.Diagnostics();
}

} // namespace
} // namespace board::drawing
