// Screen copies fed straight to the chip as the 2D copy routines write them: packed copies at
// 8, 16, 24 and 32 bits with every alignment difference, forward and backward, overlapping
// within one surface; the RUZIZ copy and the copy service's direct-write copy.
#include "platform/board/tests/drawing_rig.h"

namespace board::drawing {
namespace {

// Surface pitch in pixels. kPitch64 is the pitch code placed in the low bits of the read-control
// words; 3 is used below for a 128-pixel pitch.
constexpr uint32_t kPitch = 64;
constexpr uint32_t kPitch64 = 2;

// Offsets are in pixels. Rectangles are half-open, left <= x < right and top <= y < bottom, as
// Intended loops them.
struct CopyGeometry {
    int64_t dstOff, srcOff; // surface pixel offsets from the frame-buffer start
    Rect dst, src;
};

std::string Describe(const char* routine, uint32_t k, const CopyGeometry& g)
{
    char b[200];
    // k is the depth index: 8 << k gives 8, 16 and 32 bpp for k = 0, 1 and 2, and 4 means 24 bpp.
    std::snprintf(b, sizeof b, "%s at %u bpp: src (%d,%d)-(%d,%d) of surface %lld -> dst (%d,%d)-(%d,%d) of surface %lld",
                  routine, k == 4 ? 24 : 8u << k, g.src.left, g.src.top, g.src.right, g.src.bottom,
                  static_cast<long long>(g.srcOff), g.dst.left, g.dst.top, g.dst.right, g.dst.bottom,
                  static_cast<long long>(g.dstOff));
    return b;
}

// What a copy is meant to leave: every destination pixel holds the source pixel as it was
// before the copy, everything else is untouched.
std::vector<uint8_t> Intended(const std::vector<uint8_t>& before, uint32_t bpp, const CopyGeometry& g)
{
    // Built from the copy taken before the writes are sent, so overlapping copies are judged
    // against the original pixels. The byte offset is (surface offset + y * kPitch + x) * bytes
    // per pixel.
    std::vector<uint8_t> want = before;
    for (int32_t y = g.dst.top; y < g.dst.bottom; ++y)
        for (int32_t x = g.dst.left; x < g.dst.right; ++x) {
            int64_t sx = g.src.left + (x - g.dst.left), sy = g.src.top + (y - g.dst.top);
            uint32_t v = Get(before, uint64_t(g.srcOff + sy * kPitch + sx) * bpp, bpp);
            Put(want, uint64_t(g.dstOff + int64_t(y) * kPitch + x) * bpp, bpp, v);
        }
    return want;
}

// PackedVovezoziCopyBlt (8, 16, 32 bpp), PackShift / PackMask of the screen depth k.
Writes PackedVovezoziCopy(uint32_t k, const CopyGeometry& g)
{
    // shift is log2 of the pixels per 32-bit word (2 at 8 bpp, 1 at 16, 0 at 32), and mask picks a
    // pixel's place within its word.
    int32_t shift = k == 0 ? 2 : k == 1 ? 1 : 0, mask = (1 << shift) - 1;
    const Rect &d = g.dst, &r = g.src;
    // Alignment difference within a word, wrapped to 3 bits: at 8 bpp, with dst left 1 and src
    // left 3, (1 - 3) & 7 = 6.
    uint32_t a = uint32_t((mask & d.left) - (mask & r.left)) & 7;
    // Clears the within-word bits of a left edge: ~3, ~1 and ~0 for k = 0, 1 and 2.
    int32_t m = ~(3 >> k);
    // Source offset from the destination in pixels, taken between word-aligned left edges. A
    // negative value means the source lies before the destination, so rows are walked bottom-up
    // with the edges swapped.
    int32_t s = int32_t(g.srcOff - g.dstOff) + (r.top - d.top) * int32_t(kPitch) - (d.left & m) + (r.left & m);
    bool fwd = s >= 0;
    // Word columns of the edges: at 8 bpp, right edge 29 gives 29 >> 2 = 7, plus 3, which is 10.
    uint32_t lw = uint32_t(d.left >> shift), rw = uint32_t((d.right >> shift) + mask);
    return {{DestWindowBase, uint32_t(g.dstOff)},
            {SourceReadControl, kPitch64 | (a << 20) | 0x80200},
            {DestReadControl, kPitch64 | (a << 20) | 0x80200},
            {LogicOpControl, 0},
            {CopySourceOffset, uint32_t(s)},
            {MainEdgeX, (fwd ? lw : rw) << 16},
            {SideEdgeX, (fwd ? rw : lw) << 16},
            {PackedSpanLimits, fwd ? (uint32_t(d.right) << 16) | (a << 29) | uint32_t(d.left)
                                   : (uint32_t(d.left) << 16) | (a << 29) | uint32_t(d.right)},
            {SpanStartY, uint32_t(fwd ? d.top : d.bottom - 1) << 16},
            {SpanStepY, fwd ? 0x10000u : 0xffff0000u},
            {SpanCount, uint32_t(d.Height())},
            {RenderCommand, 0x40}};
}

// Packed24BitVovezoziCopyBlt.
Writes Packed24Copy(const CopyGeometry& g)
{
    const Rect &d = g.dst, &r = g.src;
    // Alignment for 3-byte pixels. With src left 8 and dst left 17: (4 * (24 / 4)) / 3 - 8 = 0,
    // plus 17 - 16, gives 1.
    int32_t a = (4 * ((3 * r.left) / 4)) / 3 - r.left + d.left - 4 * (d.left / 4);
    int32_t s = int32_t(g.srcOff - g.dstOff) + (r.top - d.top) * int32_t(kPitch) - 4 * (d.left / 4) + r.left;
    bool fwd = s >= 0;
    // 3 * x / 4 is the word holding pixel x's first byte: dst left 17 gives 12, and right 28 gives
    // 21 + 1 = 22.
    uint32_t start = uint32_t((3 * d.left) / 4), end = uint32_t((3 * d.right) / 4 + 1);
    uint32_t au = uint32_t(a);
    return {{DestWindowBase, uint32_t(g.dstOff)},
            {SourceReadControl, kPitch64 | ((au & 7) << 20) | 0x80200},
            {DestReadControl, kPitch64 | ((au & 7) << 20) | 0x80200},
            {LogicOpControl, 0},
            {CopySourceOffset, uint32_t(s)},
            {MainEdgeX, (fwd ? start : end) << 16},
            {SideEdgeX, (fwd ? end : start) << 16},
            {PackedSpanLimits, fwd ? (uint32_t(d.right) << 16) | (au << 29) | uint32_t(d.left)
                                   : (uint32_t(d.left) << 16) | (au << 29) | uint32_t(d.right)},
            {SpanStartY, uint32_t(fwd ? d.top : d.bottom - 1) << 16},
            {SpanStepY, fwd ? 0x10000u : 0xffff0000u},
            {SpanCount, uint32_t(d.Height())},
            {RenderCommand, 0x40}};
}

// vVovezoziCopyBlt: the copy service's copy, with no DestReadControl; a source that lies before
// the destination is walked bottom-up and right to left.
Writes ServiceCopy(uint32_t k, const CopyGeometry& g)
{
    int32_t shift = k == 0 ? 2 : k == 1 ? 1 : 0, mask = (1 << shift) - 1;
    const Rect &d = g.dst, &r = g.src;
    // Not masked to 3 bits here; the shift into bit 29 of PackedSpanLimits keeps only the low 3
    // anyway.
    int32_t a = (mask & d.left) - (mask & r.left);
    int32_t dd = (r.top - d.top) * int32_t(kPitch) - (d.left & ~mask) + (r.left & ~mask);
    int32_t s = int32_t(g.srcOff - g.dstOff) + dd;
    bool fwd = s >= 0;
    uint32_t first = uint32_t(d.left >> shift) << 16, end = uint32_t((d.right >> shift) + mask) << 16;
    return {{DestWindowBase, uint32_t(g.dstOff)},
            {SourceReadControl, ((uint32_t(a) & 7) << 20) | kPitch64 | 0x80200},
            {CopySourceOffset, uint32_t(s)},
            {MainEdgeX, fwd ? first : end},
            {SideEdgeX, fwd ? end : first},
            {PackedSpanLimits, (uint32_t(d.left) << 16) | (uint32_t(a) << 29) | uint32_t(d.right)},
            {SpanStartY, uint32_t(fwd ? d.top : d.bottom - 1) << 16},
            {SpanStepY, fwd ? 0x10000u : 0xffff0000u},
            {SpanCount, uint32_t(d.Height())},
            {RenderCommand, 0x40}};
}

// PackedTXCopyBlt: the RUZIZ screen copy; a source that lies before the destination is walked
// bottom-up and right to left.
Writes RuzizCopy(const CopyGeometry& g, uint32_t copyBits)
{
    const Rect &d = g.dst, &r = g.src;
    // Pixel offset with no word rounding, so no alignment or packed limits are sent.
    int32_t s = int32_t(g.srcOff - g.dstOff) + (r.top - d.top) * int32_t(kPitch) - d.left + r.left;
    bool fwd = s >= 0;
    return {{SourceReadControl, kPitch64 | 0x200},
            {LogicOpControl, 0},
            {CopySourceOffset, uint32_t(s)},
            {DestWindowBase, uint32_t(g.dstOff)},
            {MainEdgeX, uint32_t(fwd ? d.left : d.right) << 16},
            {SideEdgeX, uint32_t(fwd ? d.right : d.left) << 16},
            {SpanStartY, uint32_t(fwd ? d.top : d.bottom - 1) << 16},
            {SpanStepY, fwd ? 0x10000u : 0xffff0000u},
            {SpanCount, uint32_t(d.Height())},
            {RenderCommand, copyBits}};
}

// Source and destination rectangles for an alignment pair: in two surfaces, and within one
// surface with the source above, level with and below the destination.
std::vector<CopyGeometry> Geometries(int32_t dl, int32_t sl, int32_t width)
{
    std::vector<CopyGeometry> out;
    // Two surfaces 2560 pixels (40 rows) apart. The loop adds nine geometries within one surface,
    // with source left 12, 16 or 20 against destination left 16 and rows offset by -2, 0 or 2.
    out.push_back({2560, 0, {16 + dl, 5, 16 + dl + width, 11}, {8 + sl, 2, 8 + sl + width, 8}});
    for (int32_t baseS : {12, 16, 20})
        for (int32_t dy : {-2, 0, 2}) {
            Rect dst{16 + dl, 10, 16 + dl + width, 16};
            Rect src{baseS + sl, 10 + dy, baseS + sl + width, 16 + dy};
            out.push_back({512, 512, dst, src});
        }
    return out;
}

TEST(CopyTest, PackedCopiesAtEveryAlignmentDifference)
{
    for (uint32_t k : {0u, 1u, 2u}) {
        // Pixels per 32-bit word: 4, 2 and 1, so dl and sl cover every position within a word.
        int32_t perWord = 4 >> k;
        for (int32_t dl = 0; dl < perWord; ++dl)
            for (int32_t sl = 0; sl < perWord; ++sl)
                for (int32_t width : {1, 13})
                    for (const CopyGeometry& g : Geometries(dl, sl, width)) {
                        // A fresh rig for each geometry keeps one copy's output out of the next,
                        // and the noise seed varies with the alignment pair.
                        Rig rig("vovezozi");
                        Rig::Noise(rig.Fb(), uint32_t(dl * 7 + sl));
                        rig.Send(ModeSetUp(rig.profile, k, kPitch64));
                        std::vector<uint8_t> want = Intended(rig.FbCopy(), BytesPerPixel(k), g);
                        rig.Send(PackedVovezoziCopy(k, g));
                        ASSERT_TRUE(SameImage(rig.Fb(), want, BytesPerPixel(k), g.dstOff, kPitch))
                            << Describe("PackedVovezoziCopyBlt", k, g);
                        ASSERT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
                    }
    }
}

TEST(CopyTest, Packed24BitCopiesAtEveryAlignmentDifference)
{
    // Four 3-byte pixels fill exactly three words, so alignment repeats every four pixels.
    for (int32_t dl = 0; dl < 4; ++dl)
        for (int32_t sl = 0; sl < 4; ++sl)
            for (int32_t width : {1, 2, 11})
                for (const CopyGeometry& g : Geometries(dl, sl, width)) {
                    Rig rig("vovezozi2-pci");
                    Rig::Noise(rig.Fb(), uint32_t(dl * 5 + sl));
                    rig.Send(ModeSetUp(rig.profile, 4, kPitch64));
                    std::vector<uint8_t> want = Intended(rig.FbCopy(), 3, g);
                    rig.Send(Packed24Copy(g));
                    ASSERT_TRUE(SameImage(rig.Fb(), want, 3, g.dstOff, kPitch)) << Describe("Packed24BitVovezoziCopyBlt", 4, g);
                    ASSERT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
                }
}

TEST(CopyTest, BackwardCopyRunsBottomUpAndRightToLeft)
{
    // Source one row above and one pixel left of the destination: a top-down walk would smear
    // the first row down the rectangle.
    CopyGeometry g{0, 0, {5, 3, 30, 20}, {4, 2, 29, 19}};
    Rig rig("vovezozi");
    Rig::Noise(rig.Fb(), 9);
    rig.Send(ModeSetUp(rig.profile, 2, kPitch64));
    std::vector<uint8_t> want = Intended(rig.FbCopy(), 4, g);
    Writes w = PackedVovezoziCopy(2, g);
    // Index 9 of PackedVovezoziCopy's writes is SpanStepY.
    EXPECT_EQ(w[9].value, 0xffff0000u) << "SpanStepY of a backward copy";
    rig.Send(w);
    EXPECT_TRUE(SameImage(rig.Fb(), want, 4, 0, kPitch));
}

// The copy service writes no DestReadControl: the SourceReadControl write clears the latch
// that a previous copy's DestReadControl set, so the destination takes the source's
// description again.
TEST(CopyTest, ServiceCopyAfterAPackedCopyIgnoresTheStaleDestReadControl)
{
    for (uint32_t k : {0u, 1u, 2u}) {
        CopyGeometry g{2560, 0, {9, 4, 30, 12}, {6, 1, 27, 9}};
        Rig rig("vovezozi");
        Rig::Noise(rig.Fb(), k);
        rig.Send(ModeSetUp(rig.profile, k, kPitch64));
        // The stale DestReadControl carries a different pitch; the copy matches only if the
        // destination goes back to the source's 64-pixel description.
        rig.Send({{DestReadControl, 3 | 0x80200}}); // a 128-pixel pitch left behind
        std::vector<uint8_t> want = Intended(rig.FbCopy(), BytesPerPixel(k), g);
        rig.Send(ServiceCopy(k, g));
        EXPECT_TRUE(SameImage(rig.Fb(), want, BytesPerPixel(k), g.dstOff, kPitch)) << Describe("vVovezoziCopyBlt", k, g);
    }
}

TEST(CopyTest, ServiceCopyWithTheSourceAboveItsOverlappingDestination)
{
    // A scroll down within one surface: a top-down walk would repeat lines.
    CopyGeometry g{0, 0, {8, 6, 40, 20}, {8, 3, 40, 17}};
    Rig rig("vovezozi");
    Rig::Noise(rig.Fb(), 11);
    rig.Send(ModeSetUp(rig.profile, 1, kPitch64));
    std::vector<uint8_t> want = Intended(rig.FbCopy(), 2, g);
    Writes w = ServiceCopy(1, g);
    // Index 7 of ServiceCopy's writes is SpanStepY.
    EXPECT_EQ(Hex(w[7].value), "0xffff0000") << "SpanStepY of a backward copy";
    rig.Send(w);
    EXPECT_TRUE(SameImage(rig.Fb(), want, 2, 0, kPitch)) << Describe("vVovezoziCopyBlt", 1, g);
    EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
}

struct RuzizCopyCase {
    const char* name;
    const char* profile;
    uint32_t k;
    uint32_t copyBits;
    CopyGeometry g;
};

// "shift_right" has s = 5 - 6 = -1 and runs backward; "shift_left" has s = +1 and runs forward; a
// source below the destination also gives a positive s.
const RuzizCopyCase kRuzizCopies[] = {
    {"500tx_two_surfaces_16bpp", "ruziz500tx", 1, 0x40048, {2560, 0, {3, 1, 40, 20}, {7, 5, 44, 24}}},
    {"mx_32bpp_source_below", "ruzizmx", 2, 0x40048, {0, 0, {3, 1, 40, 20}, {7, 5, 44, 24}}},
    {"300sx_8bpp_same_row_shift_right", "ruziz300sx", 0, 0x40, {0, 0, {6, 4, 50, 9}, {5, 4, 49, 9}}},
    {"300sx_8bpp_same_row_shift_left", "ruziz300sx", 0, 0x40, {0, 0, {5, 4, 49, 9}, {6, 4, 50, 9}}},
    {"500tx_source_above_overlapping", "ruziz500tx", 1, 0x40048, {0, 0, {3, 5, 40, 20}, {3, 2, 40, 17}}},
};

class RuzizCopyTest : public ::testing::TestWithParam<RuzizCopyCase> {};

TEST_P(RuzizCopyTest, CopiesTheSource)
{
    const RuzizCopyCase& c = GetParam();
    Rig rig(c.profile);
    Rig::Noise(rig.Fb(), 4);
    if (rig.profile.deviceId == 1)
        rig.Control(MemoryControl, 0x0500 | ((2 - c.k) << 1));
    rig.Send(ModeSetUp(rig.profile, c.k, kPitch64));
    std::vector<uint8_t> want = Intended(rig.FbCopy(), BytesPerPixel(c.k), c.g);
    rig.Send(RuzizCopy(c.g, c.copyBits));
    EXPECT_TRUE(SameImage(rig.Fb(), want, BytesPerPixel(c.k), c.g.dstOff, kPitch)) << c.name;
    EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Copies, RuzizCopyTest, ::testing::ValuesIn(kRuzizCopies),
                         [](const ::testing::TestParamInfo<RuzizCopyCase>& i) { return std::string(i.param.name); });

TEST(CopyTest, SourceReadsOutsideMemoryReadAsZeroAndAreReported)
{
    Rig rig("ruziz500tx");
    rig.Send(ModeSetUp(rig.profile, 2, kPitch64));
    // CopySourceOffset points 100000 pixels before the frame buffer.
    rig.Send({{SourceReadControl, kPitch64 | 0x200}, {CopySourceOffset, uint32_t(-100000)}, {DestWindowBase, 0},
              {MainEdgeX, 0}, {SideEdgeX, 4u << 16}, {SpanStartY, 0}, {SpanStepY, 0x10000}, {SpanCount, 2},
              {RenderCommand, 0x40048}});
    EXPECT_EQ(rig.chip.PixelsWritten(), 0u);
    ASSERT_EQ(rig.chip.Errors().size(), 1u);
    EXPECT_NE(rig.chip.Errors()[0].find("8 frame-buffer copy reads fell outside memory"), std::string::npos)
        << rig.Diagnostics();
}

} // namespace
} // namespace board::drawing
