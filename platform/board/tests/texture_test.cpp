// The texture unit as the 2D blits drive it, fed the blit routines' register sequences:
// stretches by integer and non-integer factors, mirrors, bilinear filtering, colour keys on
// VOVEZOZI and RUZIZ MX, the MX frame-buffer texel fetch, YUY2 conversion, patched texels.
#include <cmath>

#include "platform/board/tests/drawing_rig.h"

namespace board::drawing {
namespace {

// Most tests fill a simulated board's frame buffer with noise, snapshot it, send a register
// sequence, and compare the frame buffer with a reference image computed in software from the
// snapshot. The stretch builders also fill in the Plan they programmed, so the nearest-sampling
// references walk exactly those coordinates instead of deriving them again. Every surface here
// uses a pitch of kPitch pixels: a pixel's byte address is (offset + y * kPitch + x) times the
// bytes per pixel. kCodes goes into ModeSetUp, SourceReadControl and TexelLayout alike.
constexpr uint32_t kPitch = 64, kCodes = 2;

// Three values that describe the source surface. k selects the bytes per pixel and is shifted into
// TexelLayout; format and order are packed into TexelFormat and, for sources that are not 8-bit,
// into DitherControl.
struct Source {
    uint32_t k;      // PixelSize
    uint32_t format; // TexelFormat
    uint32_t order;  // ColorOrder
};

// Texture coordinates as the blit programs them: start and step per pixel (S) and per line (T).
struct Plan {
    // Fixed-point values with 20 fraction bits for the VOVEZOZI path and 21 for the MX path. A
    // backward step is stored as 0u - step, so unsigned accumulation wraps into a subtraction.
    uint32_t s0, sStep, t0, tStep;
    // Set only for an overlapping copy within one surface. It reverses the raster order as well,
    // while a mirror reverses only the texture walk.
    bool backward;
};

// Accumulates in unsigned arithmetic so negated steps subtract, then drops the fraction. For
// example, start (22 << 20) - 1 with step 0u - (1 << 19) gives 21 for n = 0, 21 for n = 1 and 20
// for n = 2.
int32_t Coordinate(uint32_t start, uint32_t step, uint32_t n, int fractionBits)
{
    return int32_t(start + step * n) >> fractionBits;
}

// Edge positions and the line start are 16.16 values. A backward raster swaps the main and side
// edges, starts on line bottom - 1 and steps by -1.0 (0xffff0000), so it draws bottom-up. For d
// {4, 6, 44, 30}, SpanStartY is 29 << 16. RenderCommand is the last write, so it follows every
// other register.
Writes Raster(const Rect& d, bool backward, uint32_t command)
{
    return {{MainEdgeX, uint32_t(backward ? d.right : d.left) << 16},
            {SideEdgeX, uint32_t(backward ? d.left : d.right) << 16},
            {SpanStartY, uint32_t(backward ? d.bottom - 1 : d.top) << 16},
            {SpanStepY, backward ? 0xffff0000u : 0x10000u},
            {SpanCount, uint32_t(d.Height())},
            {RenderCommand, command}};
}

// VovezoziStretchCopyBlt (key == false) and the key blits' texture part. `mirrorLR`/`mirrorUD`
// are the DDBLTFX mirror flags with DDBLT_DDFX: a mirror walks that axis of the same source
// rectangle backward, as does a copy within one surface whose source lies before the
// destination. A backward walk starts just below the rectangle's far edge; a filtered walk runs
// from its first texel to its last.
Writes VovezoziStretch(const Source& src, uint32_t srcOff, uint32_t dstOff, Rect d, Rect r, bool sameSurface, bool filter,
                       bool mirrorLR, bool mirrorUD, Plan& plan, const Writes& key = {}, bool unscaledKey = false)
{
    // The step is source size over destination size with 20 fraction bits, and the division
    // truncates. For 20 source columns to 60 the step is 349525, which is just under a third.
    // Pixel 3 therefore reads column 0 where exact scaling gives 1.
    uint32_t xs = (uint32_t(r.Width()) << 20) / uint32_t(d.Width());
    uint32_t ys = (uint32_t(r.Height()) << 20) / uint32_t(d.Height());
    // Key blits copy texel for texel, so they use a step of 1.0 whatever the rectangle sizes.
    if (unscaledKey)
        xs = ys = 0x100000;
    // A source that starts on an earlier line, or earlier on the same line, of the same surface
    // would be overwritten by a forward raster before it is read. Walking both axes backward reads
    // it first.
    bool backward = sameSurface && (r.top < d.top || (r.top == d.top && r.left < d.left));
    // Mirror flags are ignored for an overlapping copy and for key blits. Only an ordinary stretch
    // between separate areas can mirror.
    bool mirrors = !backward && !unscaledKey;
    bool sBack = backward || (mirrors && mirrorLR), tBack = backward || (mirrors && mirrorUD);
    // Returns the start and step for one axis. Filtering replaces the step so that the first pixel
    // lands on texel lo and the last on hi - 1. For example, 12 texels over 24 pixels gives a step
    // of (11 << 20) / 23. A single pixel gets a step of 0.
    auto axis = [&](int32_t lo, int32_t hi, int32_t pixels, uint32_t step, bool back) {
        if (filter)
            step = pixels > 1 ? (uint32_t(hi - lo - 1) << 20) / uint32_t(pixels - 1) : 0;
        // An unfiltered backward walk starts one unit below hi, so its floor is hi - 1 and every
        // later pixel stays inside the rectangle. A filtered walk starts exactly on texel hi - 1.
        uint32_t end = filter ? uint32_t(hi - 1) << 20 : (uint32_t(hi) << 20) - 1;
        return back ? std::pair{end, 0u - step} : std::pair{uint32_t(lo) << 20, step};
    };
    auto [s0, sStep] = axis(r.left, r.right, d.Width(), xs, sBack);
    auto [t0, tStep] = axis(r.top, r.bottom, d.Height(), ys, tBack);
    // The plan holds exactly the values written to TexS, TexT and the steps, so the references
    // sample where the chip was told to.
    plan = {s0, sStep, t0, tStep, backward};
    // Key writes go first, so the chroma test is set up before the draw command in Raster.
    Writes w = key;
    // Sources with k = 0 skip the DitherControl write, and the matching reset after the draw.
    if (src.k != 0)
        w = w + Writes{{DitherControl, (src.order << 16) | (src.format << 2) | 0x401}};
    w = w + Writes{{DestWindowBase, dstOff},
                   {SourceReadControl, kCodes},
                   {LogicOpControl, 0},
                   {TexelBase, srcOff},
                   {TextureAddressControl, 1},
                   {TexelBlendControl, 7},
                   {TexelReadControl, filter ? 0x37601u : 0x17601u},
                   {TexelFormat, (src.order << 6) | src.format | 0x20},
                   {TexelLayout, (src.k << 19) | kCodes},
                   {TexS, plan.s0},
                   {TexT, plan.t0},
                   {TexSStepX, plan.sStep},
                   {TexSStepY, 0},
                   {TexTStepX, 0},
                   {TexTStepY, plan.tStep}};
    // Only the overlap case reverses the raster. Mirroring comes solely from the negative texture
    // steps.
    w = w + Raster(d, backward, 0x2040);
    if (src.k != 0)
        w = w + Writes{{DitherControl, 0}};
    // After the draw, the texture registers are written back to zero. ChromaTestControl is cleared
    // only when key writes were supplied.
    w = w + Writes{{TextureAddressControl, 0}, {TexelBlendControl, 0}, {TexelReadControl, 0}};
    if (!key.empty())
        w = w + Writes{{ChromaTestControl, 0}};
    return w;
}

// Nearest sampling at the programmed coordinates: destination (x, y) of rectangle d reads
// source texel (S >> 20, T >> 20) of a surface at srcOff; `keep` says which source pixels pass.
template <typename Keep>
std::vector<uint8_t> Sampled(const std::vector<uint8_t>& before, uint32_t bpp, uint32_t srcOff, uint32_t dstOff, Rect d,
                             const Plan& p, int fractionBits, Keep keep)
{
    // Starting from the snapshot keeps pixels outside d, and pixels that keep rejects, at their
    // old values. Every read comes from the snapshot, so the reference is a blit that reads each
    // source texel before any write lands.
    std::vector<uint8_t> want = before;
    for (int32_t j = 0; j < d.Height(); ++j)
        for (int32_t i = 0; i < d.Width(); ++i) {
            // i and j count pixels in raster order. A backward raster's first pixel is the
            // bottom-right one, and it pairs with the plan's first coordinates.
            int32_t x = p.backward ? d.right - 1 - i : d.left + i;
            int32_t y = p.backward ? d.bottom - 1 - j : d.top + j;
            int32_t s = Coordinate(p.s0, p.sStep, uint32_t(i), fractionBits);
            int32_t t = Coordinate(p.t0, p.tStep, uint32_t(j), fractionBits);
            // Widened to 64 bits before scaling by the pitch and bytes per pixel.
            uint32_t v = Get(before, (srcOff + uint64_t(t) * kPitch + uint64_t(s)) * bpp, bpp);
            if (keep(v))
                Put(want, (dstOff + uint64_t(y) * kPitch + uint64_t(x)) * bpp, bpp, v);
        }
    return want;
}

// One row of kStretches. Rectangles are {left, top, right, bottom}, and srcRect is read at offset
// 0 of the same surface.
struct StretchCase {
    const char* name;
    Source src;
    Rect dst, srcRect;
    bool mirrorLR, mirrorUD;
    bool idealIntegerFactor; // the result must also equal the exact integer scaling
};

// Only the exact factors (2x up, half down) set idealIntegerFactor. Their 20-bit steps are exact,
// so truncation cannot drift. 3x_up_8bpp drifts, as the worked example above the step calculation
// shows.
const StretchCase kStretches[] = {
    {"2x_up_16bpp_565", {1, 0, 1}, {0, 0, 40, 24}, {3, 2, 23, 14}, false, false, true},
    {"3x_up_8bpp", {0, 14, 0}, {1, 1, 61, 31}, {0, 0, 20, 10}, false, false, false},
    {"half_down_32bpp", {2, 0, 0}, {0, 0, 20, 10}, {10, 4, 50, 24}, false, false, true},
    {"three_halves_up_16bpp_1555", {1, 1, 0}, {2, 3, 32, 18}, {5, 5, 25, 15}, false, false, false},
    {"five_thirds_24bpp", {4, 4, 1}, {0, 0, 50, 25}, {1, 1, 31, 16}, false, false, false},
    {"shrink_7_to_3_4444", {1, 2, 0}, {0, 0, 9, 4}, {0, 0, 21, 9}, false, false, false},
    {"mirror_left_right_equal_size", {1, 0, 1}, {4, 4, 20, 12}, {7, 2, 23, 10}, true, false, false},
    {"mirror_up_down_2x", {2, 0, 0}, {0, 0, 32, 16}, {3, 1, 19, 9}, false, true, false},
};

class StretchTest : public ::testing::TestWithParam<StretchCase> {};

TEST_P(StretchTest, SamplesTheNearestTexelAtTheProgrammedCoordinates)
{
    const StretchCase& c = GetParam();
    // The destination starts at pixel 2048, which is row 32. Every source rectangle ends by row
    // 24, so the areas never overlap and sameSurface is false.
    constexpr uint32_t kSrcOff = 0, kDstOff = 2048;
    uint32_t bpp = BytesPerPixel(c.src.k);
    Rig rig("vovezozi2-pci", 0x20000);
    Rig::Noise(rig.Fb(), 21);
    rig.Send(ModeSetUp(rig.profile, c.src.k, kCodes));
    std::vector<uint8_t> before = rig.FbCopy();
    Plan plan;
    rig.Send(VovezoziStretch(c.src, kSrcOff, kDstOff, c.dst, c.srcRect, false, false, c.mirrorLR, c.mirrorUD, plan));
    // Nearest sampling at 20 fraction bits, with no pixel rejected.
    std::vector<uint8_t> want = Sampled(before, bpp, kSrcOff, kDstOff, c.dst, plan, 20, [](uint32_t) { return true; });
    EXPECT_TRUE(SameImage(rig.Fb(), want, bpp, kDstOff, kPitch)) << c.name;
    // Exact scaling maps destination offset n to srcLeft + n * srcWidth / dstWidth using integer
    // division. It must agree with the programmed walk only where the step is exact.
    if (c.idealIntegerFactor) {
        std::vector<uint8_t> ideal = before;
        for (int32_t y = c.dst.top; y < c.dst.bottom; ++y)
            for (int32_t x = c.dst.left; x < c.dst.right; ++x) {
                int64_t sx = c.srcRect.left + int64_t(x - c.dst.left) * c.srcRect.Width() / c.dst.Width();
                int64_t sy = c.srcRect.top + int64_t(y - c.dst.top) * c.srcRect.Height() / c.dst.Height();
                Put(ideal, (kDstOff + uint64_t(y) * kPitch + uint64_t(x)) * bpp, bpp,
                    Get(before, (kSrcOff + uint64_t(sy) * kPitch + uint64_t(sx)) * bpp, bpp));
            }
        EXPECT_TRUE(SameImage(rig.Fb(), ideal, bpp, kDstOff, kPitch)) << c.name << " against exact scaling";
    }
    // Beyond matching the image, the simulated chip must report no errors and no notes for the
    // sequence.
    EXPECT_TRUE(rig.chip.Errors().empty() && rig.chip.Notes().empty()) << rig.Diagnostics();
}

// Each parameter's name field becomes the test name.
INSTANTIATE_TEST_SUITE_P(Stretches, StretchTest, ::testing::ValuesIn(kStretches),
                         [](const ::testing::TestParamInfo<StretchCase>& i) { return std::string(i.param.name); });

TEST(TextureTest, BackwardStretchWithinOneSurfaceReadsTheSourceBeforeOverwritingIt)
{
    Source src{1, 0, 1};
    Rect d{4, 6, 44, 30}, r{2, 1, 22, 13}; // source above the destination, overlapping it
    Rig rig("vovezozi");
    Rig::Noise(rig.Fb(), 22);
    rig.Send(ModeSetUp(rig.profile, 1, kCodes));
    std::vector<uint8_t> before = rig.FbCopy();
    Plan plan;
    rig.Send(VovezoziStretch(src, 0, 0, d, r, true, false, false, false, plan));
    // The source lies above the destination on the same surface, so the builder must choose the
    // backward walk.
    ASSERT_TRUE(plan.backward);
    // Walking backward, the first pixel reads the source's last column: (22 << 20) - 1 floors to
    // 21.
    EXPECT_EQ(Coordinate(plan.s0, plan.sStep, 0, 20), r.right - 1);
    std::vector<uint8_t> want = Sampled(before, 2, 0, 0, d, plan, 20, [](uint32_t) { return true; });
    EXPECT_TRUE(SameImage(rig.Fb(), want, 2, 0, kPitch));
}

// Bilinear: texel k's value sits at coordinate k; weights are the top 8 bits of the fractions.
TEST(TextureTest, BilinearStretchBlendsTheFourNeighbours)
{
    Source src{2, 0, 0};
    // The destination at pixel 1024 (row 16) lies below source rows 4 to 9, so filtering reads
    // only unwritten texels.
    Rect d{0, 0, 24, 12}, r{8, 4, 20, 10};
    Rig rig("vovezozi2-agp");
    Rig::Noise(rig.Fb(), 23);
    rig.Send(ModeSetUp(rig.profile, 2, kCodes));
    std::vector<uint8_t> before = rig.FbCopy();
    constexpr uint32_t kDstOff = 1024;
    Plan plan;
    rig.Send(VovezoziStretch(src, 0, kDstOff, d, r, false, true, false, false, plan));
    std::vector<uint8_t> want = before;
    for (int32_t j = 0; j < d.Height(); ++j)
        for (int32_t i = 0; i < d.Width(); ++i) {
            uint32_t S = plan.s0 + plan.sStep * uint32_t(i), T = plan.t0 + plan.tStep * uint32_t(j);
            // Integer parts pick the top-left neighbour. fs and ft are the top 8 bits of the
            // 20-bit fractions, in the range 0 to 255.
            uint32_t s = S >> 20, t = T >> 20, fs = (S >> 12) & 0xff, ft = (T >> 12) & 0xff;
            auto texel = [&](uint32_t ss, uint32_t tt) { return Get(before, (uint64_t(tt) * kPitch + ss) * 4, 4); };
            uint32_t c00 = texel(s, t), c10 = texel(s + 1, t), c01 = texel(s, t + 1), c11 = texel(s + 1, t + 1);
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                auto ch = [&](uint32_t v) { return (v >> shift) & 0xff; };
                // The four weights sum to 65536. For example, with fs = 128 and ft = 0, v is 128 *
                // 256 * (c00 + c10).
                uint32_t v = ch(c00) * (256 - fs) * (256 - ft) + ch(c10) * fs * (256 - ft) + ch(c01) * (256 - fs) * ft +
                             ch(c11) * fs * ft;
                // Adding half before the shift rounds to nearest, so that example yields the
                // rounded mean of c00 and c10. All four bytes, alpha included, are blended.
                out |= ((v + 32768) >> 16) << shift;
            }
            Put(want, (kDstOff + uint64_t(j) * kPitch + uint64_t(i)) * 4, 4, out);
        }
    EXPECT_TRUE(SameImage(rig.Fb(), want, 4, kDstOff, kPitch));
}

// The driver's VOVEZOZI key conversion (DirectDraw key values to the chip's red-low bounds).
std::pair<uint32_t, uint32_t> VovezoziKey(const Source& s, uint32_t lo, uint32_t hi)
{
    // Exchanges bytes 0 and 2 and keeps bytes 1 and 3, which puts red in the low byte for 32-bit
    // keys.
    auto swap = [](uint32_t v) { return (v & 0xff00ff00u) | ((v >> 16) & 0xff) | ((v & 0xff) << 16); };
    switch (s.format) {
    case 0:
        // Each colour field moves into its own byte, red lowest. The high bound also sets ones
        // below each field. For lo = hi = 0x07e0, lo becomes 0x0000f800 and hi 0xff07ff07, so the
        // green byte accepts 0xf8 to 0xff. lo also drops the lowest green bit.
        if (s.order == 1)
            return {((lo & 0x1f) << 19) | ((lo & 0x7c0) << 5) | ((lo & 0xf800) >> 8),
                    ((hi | 0xffffffe0) << 19) | ((hi & 0x7e0) << 5) | ((hi & 0xf800) >> 8) | 0x07070707};
        // Setting the top byte of the high bound makes any alpha value pass the upper test.
        return {swap(lo), swap(hi) | 0xff000000};
    case 4: return {swap(lo), swap(hi) | 0xff000000};
    case 1:
        return {((lo & 0x1f) << 19) | ((lo & 0x7c00) >> 7) | ((lo & 0x3e0) << 6),
                ((hi | 0xffffffe0) << 19) | ((hi & 0x7c00) >> 7) | ((hi & 0x3e0) << 6) | 0x07070707};
    case 5:
        return {((lo & 3) << 22) | ((lo & 0x1c) << 11) | (lo & 0xe0), ((hi | 0xfffffffc) << 22) | ((hi & 0x1c) << 11) | (hi & 0xe0)};
    case 9:
        return {(((lo & 3) << 21) | ((lo & 0x1c) << 10) | (lo & 0x60)) * 2,
                (((hi | 0xfffffffc) << 21) | ((hi & 0x1c) << 10) | (hi & 0x60)) * 2};
    case 14:
    // An index key is repeated in bytes 0 to 2: lo 5 becomes 0x050505 and hi 7 becomes 0xff070707.
    case 15: return {(lo & 0xff) * 0x010101u, (((hi & 0xff) | 0xffff0000) << 8) | (hi << 16) | (hi & 0xff)};
    default: return {lo, hi};
    }
}

// pixels lists source values written on row 2 from column 0. The second member says whether the
// chip must reject them.
struct KeyCase {
    const char* name;
    Source src;
    uint32_t lo, hi;
    std::vector<std::pair<uint32_t, bool>> pixels; // source pixel, keyed (rejected)
};

// Each case checks where a format's key stops matching. For example, "any alpha" expects alpha
// bits to be ignored, and the 1232 case expects 0xe0 to fall inside 0x20..0x60.
const KeyCase kVovezoziKeys[] = {
    {"565_pure_green_ignores_the_lowest_green_bit", {1, 0, 1}, 0x07e0, 0x07e0,
     {{0x07e0, true}, {0x07c0, true}, {0x07a0, false}, {0x07e1, false}, {0x0fe0, false}, {0x0000, false}}},
    {"1555_red_any_alpha", {1, 1, 0}, 0x7c00, 0x7c00, {{0x7c00, true}, {0xfc00, true}, {0x7c01, false}, {0x7800, false}}},
    {"8888_exact_any_alpha", {2, 0, 0}, 0x00123456, 0x00123456,
     {{0x00123456, true}, {0xff123456, true}, {0x00123457, false}, {0x00133456, false}}},
    {"332_red_seven", {0, 5, 0}, 0xe0, 0xe0, {{0xe0, true}, {0xe1, false}, {0xc0, false}, {0xe4, false}}},
    {"1232_range", {0, 9, 0}, 0x20, 0x60, {{0x20, true}, {0x40, true}, {0x60, true}, {0xe0, true}, {0x24, false}, {0x01, false}}},
    {"index8_range_5_to_7", {0, 14, 0}, 5, 7, {{5, true}, {6, true}, {7, true}, {4, false}, {8, false}}},
};

class VovezoziKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(VovezoziKeyTest, KeyedTexelsLeaveTheDestinationAlone)
{
    const KeyCase& c = GetParam();
    uint32_t bpp = BytesPerPixel(c.src.k);
    Rig rig("vovezozi");
    Rig::Noise(rig.Fb(), 24);
    rig.Send(ModeSetUp(rig.profile, c.src.k, kCodes));
    for (size_t i = 0; i < c.pixels.size(); ++i)
        Put(rig.Fb(), (64 * 2 + i) * bpp, bpp, c.pixels[i].first);
    std::vector<uint8_t> before = rig.FbCopy();
    // Converted key values as the chip expects them, in the bounds shown in the failure message.
    auto [lo, hi] = VovezoziKey(c.src, c.lo, c.hi);
    Writes key = {{ChromaTestControl, 4}, {KeyColourLow, lo}, {KeyColourHigh, hi}};
    Rect r{0, 2, int32_t(c.pixels.size()), 3}, d{10, 20, 10 + int32_t(c.pixels.size()), 21};
    Plan plan;
    // Unscaled with a forward walk: row 2 from column 0 goes to row 20 from column 10, pixel for
    // pixel.
    rig.Send(VovezoziStretch(c.src, 0, 0, d, r, false, false, false, false, plan, key, true));
    std::vector<uint8_t> want = before;
    // Only accepted pixels reach the destination. Rejected ones leave the noise that was there.
    for (size_t i = 0; i < c.pixels.size(); ++i)
        if (!c.pixels[i].second)
            Put(want, (20 * 64 + 10 + i) * bpp, bpp, c.pixels[i].first);
    EXPECT_TRUE(SameImage(rig.Fb(), want, bpp, 0, kPitch)) << c.name << ": key " << Hex(lo) << ".." << Hex(hi);
}

INSTANTIATE_TEST_SUITE_P(Keys, VovezoziKeyTest, ::testing::ValuesIn(kVovezoziKeys),
                         [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

TEST(TextureTest, VovezoziKeyedCopyBackwardCopiesTheSource)
{
    // VovezoziSourceChromaBlt within one surface, source above: the backward walk starts just
    // below S = rSrc.right, so the texture unit's floor(S) is the source's last column.
    Source src{1, 0, 1};
    // The source starts above and left of the destination and overlaps it, so the blit must walk
    // backward.
    Rect d{6, 8, 30, 20}, r{4, 5, 28, 17};
    Rig rig("vovezozi");
    Rig::Noise(rig.Fb(), 25);
    rig.Send(ModeSetUp(rig.profile, 1, kCodes));
    std::vector<uint8_t> before = rig.FbCopy();
    Plan plan;
    Writes key = {{ChromaTestControl, 4}, {KeyColourLow, 0xffffffff}, {KeyColourHigh, 0}}; // keys nothing
    rig.Send(VovezoziStretch(src, 0, 0, d, r, true, false, false, false, plan, key, true));
    ASSERT_TRUE(plan.backward);
    // The walk order here is the blit's, but the reference reads only the snapshot, so any order
    // gives the same image. With an empty key range, every pixel is copied.
    std::vector<uint8_t> want = before;
    for (int32_t y = d.bottom - 1; y >= d.top; --y)
        for (int32_t x = d.right - 1; x >= d.left; --x)
            Put(want, (uint64_t(y) * kPitch + uint64_t(x)) * 2, 2,
                Get(before, (uint64_t(r.top + y - d.top) * kPitch + uint64_t(r.left + x - d.left)) * 2, 2));
    EXPECT_TRUE(SameImage(rig.Fb(), want, 2, 0, kPitch)) << "keyed copy (4,5)-(28,17) to (6,8)";
    EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
}

// The RUZIZ MX key conversion: components right-aligned in each byte.
std::pair<uint32_t, uint32_t> MxKey(const Source& s, uint32_t lo, uint32_t hi)
{
    // Same byte exchange as the VOVEZOZI conversion. The high bound sets only byte 3 and adds no
    // low-bit padding.
    auto swap = [](uint32_t v) { return (v & 0xff00ff00u) | ((v >> 16) & 0xff) | ((v & 0xff) << 16); };
    switch (s.format) {
    case 0:
        // Red goes to byte 0, green to byte 1 and blue to byte 2, each right-aligned. lo = hi =
        // 0x07e0 becomes 0x00003f00 and 0xff003f00, so 0x07c0 no longer matches, as 565_exact
        // expects.
        if (s.order == 1)
            return {((lo & 0x7e0) << 3) | ((lo & 0xf800) >> 11) | ((lo & 0x1f) << 16),
                    (((hi & 0x1f) | 0xffffff00) << 16) | ((hi & 0x7e0) << 3) | ((hi & 0xf800) >> 11)};
        return {swap(lo), swap(hi) | 0xff000000};
    case 1:
        return {((lo & 0x3e0) << 3) | ((lo & 0x7c00) >> 10) | ((lo & 0x1f) << 16),
                (((hi & 0x1f) | 0xffffff00) << 16) | ((hi & 0x7c00) >> 10) | ((hi & 0x3e0) << 3)};
    // The low bound keeps only the index byte, and the high bound passes through whole.
    case 14: return {lo & 0xff, hi};
    default: return {lo, hi};
    }
}

struct MxKeyCase {
    const char* name;
    Source src;
    bool layout1555; // the board strap for 16-bit frame-buffer pixels
    uint32_t lo, hi;
    std::vector<std::pair<uint32_t, bool>> pixels;
};

const MxKeyCase kMxKeys[] = {
    {"565_exact", {1, 0, 1}, false, 0x07e0, 0x07e0, {{0x07e0, true}, {0x07c0, false}, {0x07e1, false}, {0xffff, false}}},
    {"1555_with_the_strap", {1, 1, 0}, true, 0x001f, 0x001f, {{0x001f, true}, {0x801f, true}, {0x003f, false}}},
    {"8888_exact", {2, 0, 0}, false, 0x00102030, 0x00102030, {{0x00102030, true}, {0x7f102030, true}, {0x00102031, false}}},
    {"index8_range", {0, 14, 0}, false, 5, 7, {{5, true}, {7, true}, {8, false}, {4, false}}},
};

class MxKeyTest : public ::testing::TestWithParam<MxKeyCase> {};

// MXSourceChromaBlt: a frame-buffer copy with the source colour test, no texture unit.
TEST_P(MxKeyTest, KeyedSourcePixelsAreNotCopied)
{
    // Pixels go on row 3 from column 2 and are copied to row 9 from column 20. No scaling or
    // texture registers are involved.
    const MxKeyCase& c = GetParam();
    uint32_t bpp = BytesPerPixel(c.src.k);
    Rig rig("ruzizmx");
    if (c.layout1555)
        rig.chip.SetFrameBuffer16Layout(ColourFormat::Argb1555);
    Rig::Noise(rig.Fb(), 26);
    rig.Send(ModeSetUp(rig.profile, c.src.k, kCodes));
    for (size_t i = 0; i < c.pixels.size(); ++i)
        Put(rig.Fb(), (64 * 3 + 2 + i) * bpp, bpp, c.pixels[i].first);
    std::vector<uint8_t> before = rig.FbCopy();
    auto [lo, hi] = MxKey(c.src, c.lo, c.hi);
    Rect r{2, 3, 2 + int32_t(c.pixels.size()), 4}, d{20, 9, 20 + int32_t(c.pixels.size()), 10};
    // Source position relative to the destination in pixels: (3 - 9) * 64 - 20 + 2 = -402. A
    // negative offset means the source comes first in memory, so the raster runs backward.
    int32_t s = (r.top - d.top) * int32_t(kPitch) - d.left + r.left;
    rig.Send(Writes{{ChromaSourceTest, 9}, {SourceReadControl, kCodes | 0x200}, {LogicOpControl, 0}, {KeyColourLow, lo},
                    {KeyColourHigh, hi}, {CopySourceOffset, uint32_t(s)}, {DestWindowBase, 0}} +
             Raster(d, s < 0, 0x40) + Writes{{ChromaSourceTest, 0}});
    std::vector<uint8_t> want = before;
    for (size_t i = 0; i < c.pixels.size(); ++i)
        if (!c.pixels[i].second)
            Put(want, (9 * 64 + 20 + i) * bpp, bpp, c.pixels[i].first);
    EXPECT_TRUE(SameImage(rig.Fb(), want, bpp, 0, kPitch)) << c.name << ": key " << Hex(lo) << ".." << Hex(hi);
}

INSTANTIATE_TEST_SUITE_P(Keys, MxKeyTest, ::testing::ValuesIn(kMxKeys),
                         [](const ::testing::TestParamInfo<MxKeyCase>& i) { return std::string(i.param.name); });

// MXStretchCopyBlt: the frame-buffer texel fetch at 11.21 coordinates, steps divided by the
// destination size plus one. A mirror, or a copy within one surface whose source lies before
// the destination, walks the source rectangle backward from just below its far edge.
Writes MxStretch(uint32_t k, uint32_t srcOff, uint32_t dstOff, Rect d, Rect r, bool sameSurface, bool mirrorLR, Plan& plan)
{
    // The step is source size over destination size plus one, at 21 fraction bits, rounded to
    // nearest in float. For 20 columns to 40 this is about 1023001, just under 0.5 (1048576).
    // Pixel 39 then reads offset 19, which is still inside the source.
    uint32_t xs = uint32_t(std::lrintf(float(r.Width()) / float(d.Width() + 1) * 2097152.0f));
    uint32_t ys = uint32_t(std::lrintf(float(r.Height()) / float(d.Height() + 1) * 2097152.0f));
    bool backward = sameSurface && (r.top < d.top || (r.top == d.top && r.left < d.left));
    bool sBack = backward || mirrorLR;
    // S walks backward for a mirror or an overlap, and T only for an overlap. A backward start one
    // unit below the far edge floors to its last texel.
    plan = {sBack ? (uint32_t(r.right) << 21) - 1 : uint32_t(r.left) << 21, sBack ? 0u - xs : xs,
            backward ? (uint32_t(r.bottom) << 21) - 1 : uint32_t(r.top) << 21, backward ? 0u - ys : ys, backward};
    // The texture registers and DestWindowBase come first. Raster's command follows, then
    // TextureAddressControl and TextureReadControlTX are zeroed.
    return Writes{{SourceReadControl, kCodes | 0x20000200},
                  {LogicOpControl, 0},
                  {CopySourceOffset, srcOff},
                  {DestWindowBase, dstOff},
                  {TextureFormatControlTX, 0},
                  {TextureReadControlTX, ((((3 + k) << 8) | (11 << 4) | 11) << 1) | 0x4400001},
                  {TextureAddressControl, 1},
                  {TexelBlendControl, 0},
                  {TexS, plan.s0},
                  {TexT, plan.t0},
                  {TexSStepX, plan.sStep},
                  {TexSStepY, 0},
                  {TexTStepX, 0},
                  {TexTStepY, plan.tStep}} +
           Raster(d, backward, 0x2040) + Writes{{TextureAddressControl, 0}, {TextureReadControlTX, 0}};
}

struct MxStretchCase {
    const char* name;
    uint32_t k;
    Rect dst, src;
    bool sameSurface, mirrorLR;
};

// backward_within_one_surface puts source rows 4 to 12 and destination rows 12 to 29 on the same
// surface at offset 0, so they share row 12. The other cases draw 2048 pixels further on.
const MxStretchCase kMxStretches[] = {
    {"2x_up_16bpp", 1, {0, 0, 40, 20}, {3, 2, 23, 12}, false, false},
    {"non_integer_down_32bpp", 2, {1, 1, 15, 9}, {2, 3, 37, 23}, false, false},
    {"8bpp_three_halves", 0, {0, 0, 30, 15}, {10, 4, 30, 14}, false, false},
    {"backward_within_one_surface", 1, {10, 12, 50, 30}, {8, 4, 28, 13}, true, false},
    {"mirror_left_right", 1, {4, 4, 24, 10}, {7, 2, 17, 5}, false, true},
    {"mirror_left_right_equal_size", 2, {0, 0, 32, 8}, {0, 20, 32, 28}, false, true},
};

class MxStretchTest : public ::testing::TestWithParam<MxStretchCase> {};

// Pixel k of a walk reads source texel lo + k x step (hi - 1 - k x step walking backward),
// the step in 11.21 with the MX's division by one more than the destination size.
TEST_P(MxStretchTest, SamplesTheNearestTexelOfTheSourceRectangle)
{
    const MxStretchCase& c = GetParam();
    uint32_t bpp = BytesPerPixel(c.k);
    uint32_t srcOff = 0, dstOff = c.sameSurface ? 0 : 2048;
    Rig rig("ruzizmx", 0x20000);
    Rig::Noise(rig.Fb(), 27);
    rig.Send(ModeSetUp(rig.profile, c.k, kCodes));
    std::vector<uint8_t> before = rig.FbCopy();
    Plan plan;
    rig.Send(MxStretch(c.k, srcOff, dstOff, c.dst, c.src, c.sameSurface, c.mirrorLR, plan));
    const Rect &d = c.dst, &r = c.src;
    // Rounds the same float product that MxStretch passes to lrintf, so the reference step equals
    // the programmed one.
    uint64_t xs = uint64_t(std::lrint(double(float(r.Width()) / float(d.Width() + 1) * 2097152.0f)));
    uint64_t ys = uint64_t(std::lrint(double(float(r.Height()) / float(d.Height() + 1) * 2097152.0f)));
    bool backward = c.sameSurface && (r.top < d.top || (r.top == d.top && r.left < d.left));
    bool sBack = backward || c.mirrorLR;
    // Returns floor(k * step) pixels from lo, or that many below hi - 1 walking backward. This
    // equals the floor of the chip's start (hi << 21) - 1 minus k * step, so the reference needs
    // no plan.
    auto index = [](int32_t lo, int32_t hi, int32_t k, uint64_t step, bool back) {
        int32_t q = int32_t((uint64_t(k) * step) >> 21);
        return back ? hi - 1 - q : lo + q;
    };
    std::vector<uint8_t> want = before;
    std::string outside;
    for (int32_t y = d.top; y < d.bottom; ++y)
        for (int32_t x = d.left; x < d.right; ++x) {
            // Under an overlap the raster starts at the far corner, so the pixel's index in the
            // walk is counted from there. A mirror alone keeps raster order and reverses only the
            // sampling.
            int32_t sx = index(r.left, r.right, backward ? d.right - 1 - x : x - d.left, xs, sBack);
            int32_t sy = index(r.top, r.bottom, backward ? d.bottom - 1 - y : y - d.top, ys, backward);
            // Keeps the last out-of-range sample, and the assertion stops the test before the
            // image comparison.
            if (sx < r.left || sx >= r.right || sy < r.top || sy >= r.bottom)
                outside = "(" + std::to_string(sx) + ", " + std::to_string(sy) + ")";
            Put(want, (dstOff + uint64_t(y) * kPitch + uint64_t(x)) * bpp, bpp,
                Get(before, (srcOff + uint64_t(sy) * kPitch + uint64_t(sx)) * bpp, bpp));
        }
    ASSERT_EQ(outside, "") << c.name << ": the reference sampled outside the source";
    EXPECT_TRUE(SameImage(rig.Fb(), want, bpp, dstOff, kPitch)) << c.name;
    EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Stretches, MxStretchTest, ::testing::ValuesIn(kMxStretches),
                         [](const ::testing::TestParamInfo<MxStretchCase>& i) { return std::string(i.param.name); });

// BT.601 studio range, written out: the reference for the YUY2 conversion.
uint32_t Rgb(uint8_t y, uint8_t u, uint8_t v)
{
    // Studio-range BT.601 with 8-bit fixed-point coefficients, rounded by adding 128 and clamped
    // to 0..255. For Rgb(235, 128, 128), 298 * 219 + 128 shifted right by 8 is 255, giving white.
    int c = y - 16, d = u - 128, e = v - 128;
    auto clamp = [](int x) { return uint32_t(x < 0 ? 0 : x > 255 ? 255 : x); };
    return (clamp((298 * c + 409 * e + 128) >> 8) << 16) | (clamp((298 * c - 100 * d - 208 * e + 128) >> 8) << 8) |
           clamp((298 * c + 516 * d + 128) >> 8);
}

TEST(TextureTest, Bt601ReferenceColours)
{
    // These check the reference formula itself at white, black and red before the YUY2 tests rely
    // on it.
    EXPECT_EQ(Hex(Rgb(235, 128, 128)), "0xffffff");
    EXPECT_EQ(Hex(Rgb(16, 128, 128)), "0x0");
    EXPECT_EQ(Hex(Rgb(81, 90, 240)), "0xff0000");
}

struct YuvCase {
    const char* name;
    // 1 selects a 565 screen and 2 an 8888 screen. src is in YUY2 texels, with 16 bits each.
    uint32_t screenK;
    Rect dst, src;
};

const YuvCase kYuv[] = {
    {"unscaled_to_565", 1, {4, 2, 36, 14}, {0, 0, 32, 12}},
    {"doubled_to_8888", 2, {0, 0, 40, 24}, {2, 1, 22, 13}},
    {"odd_left_edge_to_565", 1, {1, 1, 14, 6}, {3, 2, 16, 7}},
};

class YuvTest : public ::testing::TestWithParam<YuvCase> {};

// YUVtoRGB: a YUY2 surface drawn through the texture unit into the screen's format.
TEST_P(YuvTest, ConvertsYuy2ToTheScreenFormat)
{
    const YuvCase& c = GetParam();
    // The source starts at byte 0x8000, well beyond the last destination byte, 24 rows of 256
    // bytes at 32bpp.
    constexpr uint32_t kSrcOff = 0x8000 / 2, kDstOff = 0; // source offset in its own 16-bit pixels
    uint32_t bpp = BytesPerPixel(c.screenK);
    Rig rig("vovezozi2-agp", 0x20000);
    Rig::Noise(rig.Fb(), 28);
    rig.Send(ModeSetUp(rig.profile, c.screenK, kCodes));
    std::vector<uint8_t> before = rig.FbCopy();
    // Same values as the stretch tables' Source {1, 0, 1} for 565 and {2, 0, 0} for 8888.
    uint32_t destFormat = c.screenK == 1 ? 0 : 0, destOrder = c.screenK == 1 ? 1 : 0;
    // 1.0 for the unscaled case and 0.5 (0x80000) for the doubled one, with 20 fraction bits.
    uint32_t xs = (uint32_t(c.src.Width()) << 20) / uint32_t(c.dst.Width());
    uint32_t ys = (uint32_t(c.src.Height()) << 20) / uint32_t(c.dst.Height());
    rig.Send(Writes{{DitherControl, destFormat * 4 | (destOrder << 16) | 0x403}, {DestWindowBase, kDstOff},
                    {SourceReadControl, kCodes}, {LogicOpControl, 0}, {TexelBase, kSrcOff}, {TextureAddressControl, 1},
                    {TexelBlendControl, 7}, {TexelReadControl, 0x17601}, {TexelFormat, (1u << 6) | 3},
                    {TexelLayout, (1u << 19) | kCodes}, {ChromaTestControl, 1}, {LogicOpControl, 0},
                    {TexS, uint32_t(c.src.left) << 20}, {TexT, uint32_t(c.src.top) << 20}, {TexSStepX, xs},
                    {TexSStepY, 0}, {TexTStepX, 0}, {TexTStepY, ys}} +
             Raster(c.dst, false, 0x2040) +
             Writes{{DitherControl, 0}, {ChromaTestControl, 0}, {TextureAddressControl, 0}, {TexelBlendControl, 0}});
    std::vector<uint8_t> want = before;
    for (int32_t j = 0; j < c.dst.Height(); ++j)
        for (int32_t i = 0; i < c.dst.Width(); ++i) {
            uint32_t s = (uint32_t(c.src.left << 20) + xs * uint32_t(i)) >> 20;
            uint32_t t = (uint32_t(c.src.top << 20) + ys * uint32_t(j)) >> 20;
            // Each four-byte group holds two pixels that share U and V. An even s takes Y0 and an
            // odd s takes Y1. For example, s = 3 reads the group of texel 2 and its byte 2.
            // odd_left_edge_to_565 starts on such an odd texel.
            uint64_t pair = (kSrcOff + uint64_t(t) * kPitch + (s & ~1u)) * 2; // Y0 U Y1 V
            uint8_t y = before[pair + (s & 1) * 2], u = before[pair + 1], v = before[pair + 3];
            uint32_t rgb = Rgb(y, u, v);
            uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
            // 565 keeps the top 5, 6 and 5 bits of red, green and blue. 8888 stores the colour
            // with alpha 0xff.
            uint32_t px = c.screenK == 1 ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3) : 0xff000000u | rgb;
            Put(want, (kDstOff + uint64_t(c.dst.top + j) * kPitch + uint64_t(c.dst.left + i)) * bpp, bpp, px);
        }
    EXPECT_TRUE(SameImage(rig.Fb(), want, bpp, kDstOff, kPitch)) << c.name;
    EXPECT_TRUE(rig.chip.Errors().empty() && rig.chip.Notes().empty()) << rig.Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Yuy2, YuvTest, ::testing::ValuesIn(kYuv),
                         [](const ::testing::TestParamInfo<YuvCase>& i) { return std::string(i.param.name); });

// TexelLayout bit 17 reads texels in the patched layout: a texture stored patched draws back
// linear, texel for texel.
TEST(TextureTest, PatchedTexelsReadBackInPlace)
{
    // The destination starts at row 64 of the pitch, past every address the patched block uses,
    // which stays below pixel 3584.
    constexpr uint32_t kW = 40, kH = 36, kDstOff = 64 * 64;
    Rig rig("vovezozi", 0x20000);
    rig.Send(ModeSetUp(rig.profile, 1, kCodes));
    std::vector<uint16_t> texels(kW * kH);
    for (uint32_t i = 0; i < texels.size(); ++i)
        texels[i] = uint16_t(i * 2654435761u >> 16);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            // Interleaves the low bits of y and x inside 16-by-32 tiles of 512 texels, with x >> 4
            // selecting the tile. Texel (5, 3) goes to a = 1 + 2 + 4 + 32 = 39.
            uint32_t a = (y & 1) | ((x & 1) << 1) | ((y & 2) << 1) | ((x & 2) << 2) | ((y & 4) << 2) | ((x & 4) << 3) |
                         ((y & 8) << 3) | ((x & 8) << 4) | ((y & 16) << 4) | ((x >> 4) << 9);
            // Each band of 32 rows starts 32 * 64 pixels further on, and its tiles follow one
            // another.
            Put(rig.Fb(), (uint64_t(y & ~31u) * 64 + a) * 2, 2, texels[y * kW + x]);
        }
    // An unscaled, unfiltered walk from texel (0, 0), with TexelLayout bit 17 set alongside the
    // usual layout bits.
    rig.Send(Writes{{DitherControl, (1u << 16) | 0x401}, {DestWindowBase, kDstOff}, {SourceReadControl, kCodes},
                    {TexelBase, 0}, {TextureAddressControl, 1}, {TexelBlendControl, 7}, {TexelReadControl, 0x17601},
                    {TexelFormat, (1u << 6) | 0x20}, {TexelLayout, (1u << 19) | (1u << 17) | kCodes}, {TexS, 0}, {TexT, 0},
                    {TexSStepX, 0x100000}, {TexSStepY, 0}, {TexTStepX, 0}, {TexTStepY, 0x100000}} +
             Raster({0, 0, int32_t(kW), int32_t(kH)}, false, 0x2040));
    // Stops at the first mismatched texel and reports its position.
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            ASSERT_EQ(Hex(Get(rig.Fb(), (kDstOff + uint64_t(y) * 64 + x) * 2, 2)), Hex(texels[y * kW + x]))
                << "texel (" << x << ", " << y << ")";
}

} // namespace
} // namespace board::drawing
