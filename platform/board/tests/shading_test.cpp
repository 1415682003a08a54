// The 3D stage fed the host set-up's register groups: triangles by the edge walk and its
// continuation, colour and depth planes, the depth test on both families, fog, blending,
// dither, stipple, the write mask, host lines and points, and malformed walks. Expected pixels
// come from a reference walk and the register meanings written out here.
#include <algorithm>
#include <cmath>
#include <map>

#include "platform/board/board.h"
#include "platform/board/scanout.h"
#include "platform/board/tests/drawing_rig.h"
#include "platform/board/tests/host_setup.h"

namespace board::drawing {
namespace {

// Each case puts the chip into a context through ContextState or its own writes, encodes
// primitives as grouped FIFO words with TriangleWords, RectangleWords or Line, and pushes them
// through the FIFO port with SendWords. Expected results are built independently. RefWalk replays
// the same words to list the covered pixels with their line and span position, and the plane,
// depth, layout, fog and blend formulas below turn those into pixel and depth values. Most cases
// first fill the frame and local buffers with seeded noise and snapshot them, so a pixel written
// where none was expected shows up in the comparison. Parameterised suites repeat cases over both
// families, 16 and 32 bits and, where relevant, all eight depth functions.
constexpr uint32_t kPitch64 = 2;           // partial-product code of a 64-pixel pitch
// Both halves hold 64, so the extent scissor is the square 64 x 64 target that every check below
// indexes as y * 64 + x.
constexpr uint32_t kExtent = (64u << 16) | 64;
// Depth reads use (kDepthBase + offset) * 2, so the buffer starts at byte 0x8000, past the 0x4000
// bytes a 64 x 64 target takes even at 32 bits.
constexpr uint32_t kDepthBase = 0x4000;    // VOVEZOZI depth buffer: 16-bit elements from the frame buffer's start

// Words go out one 32-bit write each, in order, so group headers and their values must already be
// encoded; Rig::Send instead takes tag and value pairs.
void SendWords(Rig& rig, const std::vector<uint32_t>& words)
{
    for (uint32_t w : words)
        rig.bus.Write32(kRegs + FifoPort, w);
}

// Selects where depth lives: on this family in the frame buffer at kDepthBase as 16-bit elements,
// otherwise in the local buffer as the high half of 32-bit words.
bool Vovezozi(const Rig& rig) { return rig.profile.family == kFamilyVovezozi; }

// The state a Direct3D context leaves for a 64 x 64 target at pixel size k (1: 16 bits as
// 1:5:5:5, 2: 32 bits): the extent scissor on, conversion from the pipeline's colour order,
// Gouraud shading, every other unit off.
Writes ContextState(Rig& rig, uint32_t k)
{
    // Format 1 marks the 1:5:5:5 target; it is shifted into bit 2 of DitherControl and bit 8 of
    // BlendControl.
    const uint32_t format = k == 1 ? 1 : 0;
    // The later entries override ModeSetUp's writes. AlphaStart 0x7f8000 is 255 << 15, which
    // Clamp8 reads back as alpha 255 on every pixel since both alpha steps are zero.
    return ModeSetUp(rig.profile, k, kPitch64, kExtent) +
           Writes{{ScissorControl, 2},
                  {DitherControl, 0x401 | format << 2},
                  {BlendControl, format << 8},
                  {ShadingControl, 3},
                  {FogControl, 0},
                  {DepthTestControl, 0},
                  {DepthWriteControl, 0},
                  {WindowControl, Vovezozi(rig) ? 0x40000u : 0u},
                  {DepthReadControl, kPitch64},
                  {DepthWindowBase, Vovezozi(rig) ? kDepthBase : 0u},
                  {AlphaStart, 0x7f8000},
                  {AlphaStepX, 0},
                  {AlphaStepY, 0}};
}

// --- reference walk ------------------------------------------------------------------------

struct RefPixel {
    // Pixel coordinates after rounding; they can lie outside the 64 x 64 target, so callers clip
    // them.
    int32_t x, y;
    uint32_t line, k; // line of the walk and position from the main-edge end
};

// Rounds a 16.16 value to the nearest whole number, halves upward: 0x18000 (1.5) gives
// floor(131072 / 65536) = 2, and -0x8000 (-0.5) gives 0.
int32_t Round16(int64_t v) { return int32_t(std::floor((double(v) + 32768.0) / 65536.0)); }

// Replays the grouped writes of a word stream and lists the pixels the edge walk covers:
// lines at floor(SpanStartY + i SpanStepY), pixels [round(min), round(max)), walked from the
// main edge; ContinueSideEdge carries the main edge on with the new side edge.
struct RefWalk {
    // The last value written to each tag, kept across RenderCommand so a later ContinueSideEdge
    // sees the side edge and steps that are current then.
    std::map<uint32_t, uint32_t> regs;
    std::vector<RefPixel> pixels;
    // Main-edge x and span y in 16.16, left where the previous walk stopped so a continuation
    // carries on from there.
    int64_t mainX = 0, y = 0;
    // Line index of the next walked line counted from the RenderCommand, so plane values keep
    // stepping through a ContinueSideEdge.
    uint32_t lineBase = 0;

    void Walk(uint32_t count)
    {
        // The side edge is re-read on every call, so after ContinueSideEdge it starts at the newly
        // written SideEdgeX while the main edge goes on from mainX. Each register is sign-extended
        // from 32 bits first.
        const int64_t mainStep = int32_t(regs[MainEdgeStepX]), sideX = int32_t(regs[SideEdgeX]),
                      sideStep = int32_t(regs[SideEdgeStepX]), stepY = int32_t(regs[SpanStepY]);
        for (uint32_t i = 0; i < count; ++i) {
            const int64_t main = mainX + int64_t(i) * mainStep, side = sideX + int64_t(i) * sideStep;
            // Rows use floor of the span y, not Round16.
            const int32_t row = int32_t(std::floor(double(y + int64_t(i) * stepY) / 65536.0));
            // The span is [lo, hi), so equal rounded edges give an empty line that still counts
            // toward line numbering.
            const int32_t a = Round16(main), b = Round16(side), lo = std::min(a, b), hi = std::max(a, b);
            for (int32_t k = 0; k < hi - lo; ++k)
                pixels.push_back({main <= side ? lo + k : hi - 1 - k, row, lineBase + i, uint32_t(k)});
        }
        // Advancing by the whole count puts mainX and y on the first line after this walk, where a
        // ContinueSideEdge walk begins.
        mainX += int64_t(count) * mainStep;
        y += int64_t(count) * stepY;
        lineBase += count;
    }
    void Set(uint32_t tag, uint32_t value)
    {
        regs[tag] = value;
        // A RenderCommand restarts from MainEdgeX and SpanStartY as the registers stand at that
        // point in the stream, so they must be written before it.
        if (tag == RenderCommand) {
            mainX = int32_t(regs[MainEdgeX]);
            y = int32_t(regs[SpanStartY]);
            lineBase = 0;
            Walk(regs[SpanCount]);
        } else if (tag == ContinueSideEdge) {
            // The value written to ContinueSideEdge is the number of further lines.
            Walk(value);
        }
    }
    explicit RefWalk(const std::vector<uint32_t>& words)
    {
        for (size_t i = 0; i < words.size();) {
            // A group header carries the first tag in its low 15 bits and a 16-bit mask in its
            // high half; bit 15 is not read here.
            const uint32_t header = words[i++], base = header & 0x7fff, mask = header >> 16;
            // Each set mask bit, lowest first, consumes the next word as the value of tag base +
            // bit.
            for (uint32_t bit = 0; bit < 16; ++bit)
                if (mask & (1u << bit))
                    Set(base + bit, words[i++]);
        }
    }
    // An interpolant's value at a pixel: start + line StepY + k StepX, as whole words.
    int64_t At(uint32_t startTag, const RefPixel& p) const
    {
        // A tag never written counts as zero, so an interpolant the stream omits yields a flat 0
        // rather than a lookup failure.
        auto reg = [this](uint32_t tag) { return int64_t(int32_t(regs.count(tag) ? regs.at(tag) : 0)); };
        // Assumes each interpolant's step along the span is at startTag + 1 and its step per line
        // at startTag + 2. Example: start 0x400000, StepX 0x8000, StepY 0 at k 3 gives 0x418000.
        return reg(startTag) + int64_t(p.line) * reg(startTag + 2) + int64_t(p.k) * reg(startTag + 1);
    }
};

// Interpolants carry 15 fraction bits: 0x7f8000 >> 15 gives 255, a negative value gives 0, and 300
// << 15 is clamped to 255.
uint8_t Clamp8(int64_t v) { return uint8_t(std::clamp<int64_t>(v >> 15, 0, 255)); }

uint32_t Argb8888(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | r << 16 | g << 8 | b; }
uint32_t Argb1555(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    // Keeps the top five bits of each channel and the top bit of alpha: red 0xf0 becomes 30 in
    // bits 10 to 14, and alpha 255 sets bit 15.
    return (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
}

// --- triangles, pixel for pixel --------------------------------------------------------------

struct TriangleCase {
    const char* name;
    Vertex v[3];
};

// Vertices read as x, y, z, then red, green and blue. The cases cover a flat top or bottom, the
// main edge on either side, slivers, a side-edge join, colours beyond 0 to 255 and vertices
// outside the target.
const TriangleCase kTriangles[] = {
    {"flat_top", {{5, 4, 0, 255, 0, 0}, {40, 4, 0, 0, 255, 0}, {20.5f, 30, 0, 0, 0, 255}}},
    {"flat_bottom", {{3.25f, 40, 0, 10, 20, 30}, {50.75f, 40, 0, 200, 100, 50}, {30, 6, 0, 90, 90, 90}}},
    {"main_edge_left", {{2, 2, 0, 0, 0, 0}, {60, 25, 0, 255, 255, 255}, {8, 58, 0, 128, 64, 32}}},
    {"main_edge_right", {{60, 3, 0, 30, 60, 90}, {4, 30, 0, 250, 10, 10}, {55, 61, 0, 5, 200, 5}}},
    {"one_pixel_sliver", {{10, 5, 0, 100, 100, 100}, {10.6f, 40, 0, 100, 100, 100}, {11, 60, 0, 200, 0, 0}}},
    {"thin_horizontal", {{0, 20, 0, 0, 0, 0}, {63, 21, 0, 255, 0, 255}, {30, 22, 0, 9, 9, 9}}},
    {"side_edge_join", {{12.3f, 8.2f, 0, 255, 0, 0}, {56.7f, 27.6f, 0, 0, 255, 0}, {25.1f, 55.4f, 0, 0, 0, 255}}},
    {"colours_past_the_range_clamp", {{2, 60, 0, 400, -50, 0}, {60, 50, 0, -100, 300, 255}, {30, 2, 0, 0, 0, 600}}},
    {"clipped_by_extent", {{-20, -10, 0, 255, 255, 0}, {90, 30, 0, 0, 255, 255}, {10, 80, 0, 255, 0, 255}}},
};

// Lets the test framework print a case by its name instead of its bytes.
void PrintTo(const TriangleCase& c, std::ostream* os) { *os << c.name; }

// Parameters: triangle, profile name and pixel size code (1 for 16 bits, 2 for 32).
class TriangleTest : public ::testing::TestWithParam<std::tuple<TriangleCase, const char*, uint32_t>> {};

TEST_P(TriangleTest, CoversTheWalkedPixelsWithTheirPlaneColours)
{
    const auto& [c, profile, k] = GetParam();
    const uint32_t bpp = k == 1 ? 2 : 4;
    Rig rig(profile);
    // Noise makes any pixel the chip writes outside the reference walk show up as a difference.
    Rig::Noise(rig.Fb(), 3);
    rig.Send(ContextState(rig, k));
    const std::vector<uint32_t> words = TriangleWords(c.v[0], c.v[1], c.v[2], SetupFlags{});
    // Taken after the context writes and before any triangle word, so the expectation is the
    // untouched noise plus the walked pixels.
    std::vector<uint8_t> want = rig.FbCopy();
    RefWalk ref(words);
    // An empty walk would make the image comparison pass with nothing drawn.
    ASSERT_FALSE(ref.pixels.empty());
    for (const RefPixel& p : ref.pixels)
        if (p.x >= 0 && p.x < 64 && p.y >= 0 && p.y < 64) {
            const uint32_t r = Clamp8(ref.At(RedStart, p)), g = Clamp8(ref.At(GreenStart, p)), b = Clamp8(ref.At(BlueStart, p));
            // Alpha is 255 because ContextState sets AlphaStart to that value with zero steps.
            Put(want, uint64_t(p.y * 64 + p.x) * bpp, bpp, k == 1 ? Argb1555(r, g, b, 255) : Argb8888(r, g, b, 255));
        }
    SendWords(rig, words);
    EXPECT_TRUE(SameImage(rig.Fb(), want, bpp, 0, 64)) << c.name << "\n" << rig.Diagnostics();
    // A draw that matches the image but makes the chip log an error still fails.
    EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
}

// 9 triangles, 2 profiles and 2 sizes give 36 cases named like flat_top_vovezozi_16.
INSTANTIATE_TEST_SUITE_P(Triangles, TriangleTest,
                         ::testing::Combine(::testing::ValuesIn(kTriangles), ::testing::Values("vovezozi", "ruzizmx"),
                                            ::testing::Values(1u, 2u)),
                         [](const auto& i) {
                             return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param) +
                                    (std::get<2>(i.param) == 1 ? "_16" : "_32");
                         });

TEST(Triangles, TheSideEdgeJoinContinuesTheMainEdgeAndThePlanes)
{
    // Bottom at y 50, middle at 30, top at 10: 20 lines, then 20 more after ContinueSideEdge.
    const auto words = TriangleWords({30, 50, 0, 200, 0, 0}, {55, 30, 0, 0, 200, 0}, {10, 10, 0, 0, 0, 200}, SetupFlags{});
    // Counts words matching one group-header pattern; exactly one must appear for the join path to
    // run.
    size_t continues = 0;
    for (uint32_t w : words)
        continues += (w & 0xffff8000u) == 0x040c8000u;
    ASSERT_EQ(continues, 1u);
    Rig rig("vovezozi");
    rig.Send(ContextState(rig, 2));
    SendWords(rig, words);
    RefWalk ref(words);
    uint32_t above = 0;
    // Only rows above y 30 are checked, the lines walked after the ContinueSideEdge, where the
    // main edge and the planes must carry on from the lower part.
    for (const RefPixel& p : ref.pixels)
        if (p.y < 30) {
            ++above;
            // Alpha is masked off on both sides, so only the three colour channels are compared.
            EXPECT_EQ(Get(rig.Fb(), uint64_t(p.y * 64 + p.x) * 4, 4) & 0xffffff,
                      Argb8888(Clamp8(ref.At(RedStart, p)), Clamp8(ref.At(GreenStart, p)), Clamp8(ref.At(BlueStart, p)), 0))
                << "(" << p.x << ", " << p.y << ")";
        }
    // Guards against the upper part being skipped entirely, which would leave the loop with
    // nothing to check.
    EXPECT_GT(above, 100u) << "the upper trapezoid is drawn";
}

// --- colour and depth planes ------------------------------------------------------------------

// The plane through three vertices' values, evaluated at a point; and its gradients.
struct TruePlane {
    // Gradients per pixel in x and y, plus the value and position of vertex 0 the plane is
    // anchored at.
    double gx, gy, c0, x0, y0;
    TruePlane(const Vertex v[3], float Vertex::*q, double scale)
    {
        // Vertex y values are rounded to whole lines before solving while x stays exact; the
        // triangles must not be degenerate, or det is zero.
        const double x1 = v[1].x - v[0].x, y1 = std::nearbyint(v[1].y) - std::nearbyint(v[0].y), x2 = v[2].x - v[0].x,
                     y2 = std::nearbyint(v[2].y) - std::nearbyint(v[0].y);
        // Scale turns vertex depth 0 to 1 into 0 to 65535; colours use 1.
        const double c1 = (v[1].*q - v[0].*q) * scale, c2 = (v[2].*q - v[0].*q) * scale, det = x1 * y2 - x2 * y1;
        // Cramer's rule on gx x1 + gy y1 = c1 and gx x2 + gy y2 = c2.
        gx = (c1 * y2 - c2 * y1) / det;
        gy = (x1 * c2 - x2 * c1) / det;
        c0 = v[0].*q * scale;
        x0 = v[0].x;
        y0 = std::nearbyint(v[0].y);
    }
    double At(double x, double y) const { return c0 + (x - x0) * gx + (y - y0) * gy; }
};

TEST(Planes, ColourAndDepthLieWithinOneStepOfThePlaneAtEveryPixel)
{
    const Vertex tris[][3] = {
        {{4, 60, 0.1f, 10, 250, 0}, {60, 50, 0.9f, 250, 10, 128}, {30, 3, 0.5f, 128, 128, 255}},
        {{50.5f, 7.5f, 0.0f, 0, 0, 0}, {9.25f, 33, 1.0f, 255, 255, 255}, {40, 62, 0.25f, 0, 255, 0}},
    };
    for (const auto& v : tris) {
        Rig rig("vovezozi");
        // DepthTestControl 0x71 is 1 | 7 << 4, the test enabled with function 7, which passes
        // every pixel, so every walked pixel writes its depth. WindowControl 0 replaces
        // ContextState's value.
        rig.Send(ContextState(rig, 2) + Writes{{DepthTestControl, 0x71}, {DepthWriteControl, 1}, {WindowControl, 0}});
        SetupFlags flags;
        flags.depth = true;
        const auto words = TriangleWords(v[0], v[1], v[2], flags);
        SendWords(rig, words);
        const TruePlane planes[] = {TruePlane(v, &Vertex::r, 1), TruePlane(v, &Vertex::g, 1), TruePlane(v, &Vertex::b, 1)};
        const TruePlane depth(v, &Vertex::z, 65535);
        uint32_t checked = 0;
        for (const RefPixel& p : RefWalk(words).pixels) {
            // Planes are evaluated at pixel centres.
            const double cx = p.x + 0.5, cy = p.y + 0.5;
            const uint32_t pixel = Get(rig.Fb(), uint64_t(p.y * 64 + p.x) * 4, 4);
            const uint32_t got[] = {(pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff};
            for (int i = 0; i < 3; ++i) {
                const double want = std::clamp(planes[i].At(cx, cy), 0.0, 255.0);
                // The allowed error is one step in x plus one in y plus one, so a walk sampling a
                // neighbouring point still passes.
                EXPECT_NEAR(got[i], want, std::fabs(planes[i].gx) + std::fabs(planes[i].gy) + 1)
                    << "channel " << i << " at (" << p.x << ", " << p.y << ")";
            }
            // Depth elements are read linearly, 16 bits each, at kDepthBase + y * 64 + x.
            const uint32_t z = Get(rig.Fb(), uint64_t(kDepthBase + p.y * 64 + p.x) * 2, 2);
            EXPECT_NEAR(z, std::clamp(depth.At(cx, cy), 0.0, 65535.0), std::fabs(depth.gx) + std::fabs(depth.gy) + 1)
                << "depth at (" << p.x << ", " << p.y << ")";
            ++checked;
        }
        // At least 500 pixels per triangle, so a mostly empty draw fails.
        EXPECT_GT(checked, 500u);
        EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
    }
}

// --- depth test ------------------------------------------------------------------------------

// The VOVEZOZI patched layout written out: 16 x 32 patches of 512 elements along bands of 32
// rows, the bits of column and row interleaved row first.
uint64_t PatchedElement(uint32_t x, uint32_t y, uint32_t pitch)
{
    // The five row bits go to even positions 0 to 8 and the four column bits to odd positions 1 to
    // 7, nine bits for a patch's 512 elements.
    uint32_t in = 0;
    for (int b = 0; b < 5; ++b)
        in |= ((y >> b) & 1u) << (2 * b) | (b < 4 ? ((x >> b) & 1u) << (2 * b + 1) : 0);
    // Example at x 17, y 33, pitch 64: band 32 * 64 = 2048, patch 1 * 512 = 512, in = 3 from row
    // bit 0 and column bit 0, so element 2563.
    return uint64_t(y / 32 * 32) * pitch + x / 16 * 512 + in;
}

// The RUZIZ local buffer's patched layout: the low 9 bits of the word offset interleaved.
uint64_t LocalPatched(uint32_t offset)
{
    // u is the low five bits and v the next four of the word offset; bits from 9 up are kept.
    uint32_t u = offset & 31, v = (offset >> 5) & 15, out = 0;
    for (int b = 0; b < 5; ++b)
        out |= ((u >> b) & 1u) << (2 * b) | (b < 4 ? ((v >> b) & 1u) << (2 * b + 1) : 0);
    // Example: offset 37 gives u 5 and v 1; u fills positions 0 and 4 and v position 1, so word
    // 19.
    return (offset & ~511u) | out;
}

struct DepthFamily {
    const char* name;
    const char* profile;
    bool patched;
};

const DepthFamily kDepthFamilies[] = {
    {"vovezozi_linear", "vovezozi", false},
    {"vovezozi_patched", "vovezozi", true},
    {"ruziz_local_buffer", "ruzizmx", false},
    {"ruziz_local_buffer_patched", "ruzizmx", true},
};

void PrintTo(const DepthFamily& c, std::ostream* os) { *os << c.name; }

// Parameters: depth layout, function code 0 to 7 and whether depth writes are on.
class DepthTest : public ::testing::TestWithParam<std::tuple<DepthFamily, uint32_t, bool>> {};

TEST_P(DepthTest, ComparesAndWritesTheDepthBuffer)
{
    const auto& [family, function, write] = GetParam();
    Rig rig(family.profile);
    const bool vov = Vovezozi(rig);
    Rig::Noise(rig.Fb(), 5);
    Rig::Noise(rig.Lb(), 6);
    // All three vertices carry depth 0.5, so every pixel tests 32767 against its stored value.
    constexpr uint32_t z = 32767; // 0.5 x 65535, integer part
    // Stored depths z - 1, z, z + 1 in turn, so that every function meets all three cases.
    auto address = [&](int32_t x, int32_t y) -> uint64_t {
        const uint32_t offset = uint32_t(y * 64 + x);
        if (vov)
            return (kDepthBase + (family.patched ? PatchedElement(uint32_t(x), uint32_t(y), 64) : offset)) * 2;
        return (family.patched ? LocalPatched(offset) : offset) * 4;
    };
    // Stored depth runs z - 1, z, z + 1 along each diagonal, since (x + y) % 3 cycles.
    auto stored = [](int32_t x, int32_t y) { return z - 1 + uint32_t(x + y) % 3; };
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            if (vov)
                Put(rig.Fb(), address(x, y), 2, stored(x, y));
            else
                Put(rig.Lb(), address(x, y), 4, stored(x, y) << 16 | (Get(rig.Lb(), address(x, y), 4) & 0xffff));
        }
    const std::vector<uint8_t> fbBefore = rig.FbCopy();
    // Snapshots taken after seeding, so only the triangle's effects separate them from the result.
    const std::vector<uint8_t> lbBefore(rig.Lb().begin(), rig.Lb().end());

    // Flat shading with constant green, 16-bit target. The function sits in bits 4 to 6 above the
    // enable bit, and bit 19 of DepthReadControl selects the patched layout.
    rig.Send(ContextState(rig, 1) + Writes{{ShadingControl, 1},
                                           {ConstantColour, 0xff00ff00},
                                           {DepthTestControl, 1 | function << 4},
                                           {DepthWriteControl, write ? 1u : 0u},
                                           {DepthReadControl, kPitch64 | (family.patched ? 1u << 19 : 0)},
                                           {WindowControl, 0}});
    SetupFlags flags;
    flags.gouraud = false;
    flags.depth = true;
    const auto words = TriangleWords({2, 60, 0.5f}, {61, 40, 0.5f}, {20, 3, 0.5f}, flags);
    SendWords(rig, words);

    std::vector<uint8_t> wantFb = fbBefore, wantLb = lbBefore;
    for (const RefPixel& p : RefWalk(words).pixels) {
        const uint32_t old = stored(p.x, p.y);
        // Function bit 0 passes when new is less, bit 1 when equal, bit 2 when greater. Example:
        // lessequal is 3, so old z - 1 (new greater) fails while old z and z + 1 pass.
        const bool pass = (function >> (z < old ? 0 : z == old ? 1 : 2)) & 1;
        if (!pass)
            continue;
        // Colour always lands in the linear 16-bit target, whatever the depth layout.
        Put(wantFb, uint64_t(p.y * 64 + p.x) * 2, 2, Argb1555(0, 255, 0, 255));
        if (write && vov)
            Put(wantFb, address(p.x, p.y), 2, z);
        if (write && !vov)
            Put(wantLb, address(p.x, p.y), 4, z << 16 | z);
    }
    // Both buffers are compared, so a stray depth or colour write shows in either.
    EXPECT_TRUE(SameImage(rig.Fb(), wantFb, 2, 0, 64)) << "frame buffer\n" << rig.Diagnostics();
    EXPECT_TRUE(SameImage(rig.Lb(), wantLb, 4, 0, 64)) << "local buffer\n" << rig.Diagnostics();
    EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
}

// Indexed by function code: 3 is less with equal, 5 less with greater, 7 every case.
const char* const kFunctionNames[] = {"never", "less", "equal", "lessequal", "greater", "notequal", "greaterequal", "always"};

// 4 layouts, 8 functions and write on or off give 64 cases.
INSTANTIATE_TEST_SUITE_P(Depth, DepthTest,
                         ::testing::Combine(::testing::ValuesIn(kDepthFamilies), ::testing::Range(0u, 8u), ::testing::Bool()),
                         [](const auto& i) {
                             return std::string(std::get<0>(i.param).name) + "_" + kFunctionNames[std::get<1>(i.param)] +
                                    (std::get<2>(i.param) ? "_write" : "_nowrite");
                         });

// --- the plain span loops -------------------------------------------------------------------

// The loops of spans with nothing on but colour and depth against the general path, which a
// copy logic op selects without changing a pixel: flat and Gouraud colour past its range, each
// depth family and compare, depth writes on and off, 16 and 32 bits, spans walked both ways and
// of every width up to 44, depths that leave 32 bits (pixel by pixel there), and depth buffers
// that share the target's bytes, exactly or a few pixels along, where the order of the pixels
// decides what is left.
struct PlainCase {
    const char* name;
    const char* profile;
    bool gouraud;
    // Values outside 0 to 1 push the depth plane past the range 16 bits hold.
    float zLow, zHigh;          // the vertices' depths run between these
    // ~0u means keep ContextState's base; 0 puts the depth buffer on the target's first byte, 3
    // three 16-bit elements along.
    uint32_t depthBase = ~0u;   // VOVEZOZI DepthWindowBase, when not the rig's own buffer
};

const PlainCase kPlainCases[] = {
    {"vovezozi_gouraud", "vovezozi", true, 0.1f, 0.9f},
    {"vovezozi_flat", "vovezozi", false, 0.2f, 0.7f},
    {"vovezozi_depth_leaves_32_bits", "vovezozi", true, -0.1f, 1.1f},
    {"vovezozi_depth_is_the_target", "vovezozi", true, 0.1f, 0.9f, 0},
    {"vovezozi_depth_three_pixels_along", "vovezozi", true, 0.1f, 0.9f, 3},
    {"ruziz_local_buffer_gouraud", "ruzizmx", true, 0.1f, 0.9f},
    {"ruziz_local_buffer_flat_depth_leaves_32_bits", "ruzizmx", false, -0.2f, 1.2f},
};

void PrintTo(const PlainCase& c, std::ostream* os) { *os << c.name; }

// Parameters: case, pixel size code, depth function and depth writes on or off.
class PlainLoopTest : public ::testing::TestWithParam<std::tuple<PlainCase, uint32_t, uint32_t, bool>> {};

TEST_P(PlainLoopTest, DrawsAsTheGeneralPath)
{
    const auto& [c, pixelSize, function, write] = GetParam();
    // Main edge on the left, then on the right: spans walked both ways, 0 to 44 pixels wide.
    const Vertex triangles[][3] = {
        {{2, 2, c.zLow, 300, -40, 90}, {47, 20, c.zHigh, 0, 255, 255}, {6, 60, 0.5f, 128, 64, 400}},
        {{61, 3, c.zHigh, 30, 60, 90}, {17, 30, c.zLow, 250, 10, 10}, {55, 62, 0.4f, 5, 200, 5}},
    };
    std::vector<uint8_t> fb[2], lb[2];
    std::vector<std::string> errors[2];
    uint64_t written[2] = {};
    // Pass 0 runs with the logic op off and pass 1 with LogicOpControl 7; everything else is the
    // same, so any difference lies in the pass chosen.
    for (int general = 0; general < 2; ++general) {
        Rig rig(c.profile);
        // The same seeds give both passes identical starting buffers and depth values.
        Rig::Noise(rig.Fb(), 31);
        Rig::Noise(rig.Lb(), 32);
        Writes state = ContextState(rig, pixelSize) + Writes{{ShadingControl, c.gouraud ? 3u : 1u},
                                                             {ConstantColour, 0x80c04020},
                                                             {DepthTestControl, 1 | function << 4},
                                                             {DepthWriteControl, write ? 1u : 0u},
                                                             {WindowControl, 0},
                                                             {LogicOpControl, general ? 7u : 0u}};
        if (c.depthBase != ~0u)
            state = state + Writes{{DepthWindowBase, c.depthBase}};
        rig.Send(state);
        SetupFlags flags;
        flags.gouraud = c.gouraud;
        flags.depth = true;
        // Counted as a difference, so context writes before this point are left out.
        const uint64_t before = rig.chip.PixelsWritten();
        for (const auto& t : triangles)
            SendWords(rig, TriangleWords(t[0], t[1], t[2], flags));
        written[general] = rig.chip.PixelsWritten() - before;
        fb[general] = rig.FbCopy();
        lb[general].assign(rig.Lb().begin(), rig.Lb().end());
        errors[general] = rig.chip.Errors();
    }
    EXPECT_TRUE(SameImage(fb[0], fb[1], pixelSize == 1 ? 2 : 4, 0, 64)) << "frame buffer";
    // Whole-buffer equality also covers depth elements and other bytes outside the 64 x 64 target.
    EXPECT_TRUE(fb[0] == fb[1]) << "frame buffer past the target";
    EXPECT_TRUE(lb[0] == lb[1]) << "local buffer";
    EXPECT_EQ(written[0], written[1]);
    EXPECT_EQ(errors[0], errors[1]);
    // Only function 7 passes regardless of the noisy depths, so only then must much be drawn.
    if (function == 7) {
        EXPECT_GT(written[0], 1000u) << "too little drawn";
    }
}

// 7 cases, 2 sizes, 8 functions and write on or off give 224 cases.
INSTANTIATE_TEST_SUITE_P(Cases, PlainLoopTest,
                         ::testing::Combine(::testing::ValuesIn(kPlainCases), ::testing::Values(1u, 2u), ::testing::Range(0u, 8u),
                                            ::testing::Bool()),
                         [](const auto& i) {
                             return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) == 1 ? "_16_" : "_32_") +
                                    kFunctionNames[std::get<2>(i.param)] + (std::get<3>(i.param) ? "_write" : "_nowrite");
                         });

// --- fog, blend, dither, stipple, mask ---------------------------------------------------------

TEST(Fog, MixesTheColourWithTheFogColourByThePlane)
{
    Rig rig("vovezozi");
    Rig::Noise(rig.Fb(), 7);
    rig.Send(ContextState(rig, 2) + Writes{{ShadingControl, 1},
                                           {ConstantColour, 0xff2040f0}, // red 0xf0, green 0x40, blue 0x20
                                           {FogControl, 1},
                                           {FogColourValue, 0x00c08010}}); // red 0x10, green 0x80, blue 0xc0
    SetupFlags flags;
    flags.gouraud = false;
    flags.fog = true;
    // Vertices take x and y only here; colour and depth stay at their defaults, and fog is set
    // next.
    Vertex a{3, 60}, b{60, 58}, c{30, 2};
    a.fog = 1, b.fog = 0, c.fog = 0.5f;
    const auto words = TriangleWords(a, b, c, flags);
    SendWords(rig, words);
    RefWalk ref(words);
    for (const RefPixel& p : ref.pixels) {
        // The fog plane is clamped to 0 to 1 << 22 and shifted by 14, giving f from 0 (all fog
        // colour) to 256 (all pixel colour).
        const uint32_t f = uint32_t(std::clamp<int64_t>(ref.At(FogStart, p), 0, 1 << 22)) >> 14;
        // Example f 128 on red: (128 * 0xf0 + 128 * 0x10 + 128) >> 8 = 32896 >> 8 = 128.
        auto mix = [f](uint32_t colour, uint32_t fog) { return (f * colour + (256 - f) * fog + 128) >> 8; };
        EXPECT_EQ(Hex(Get(rig.Fb(), uint64_t(p.y * 64 + p.x) * 4, 4)),
                  Hex(Argb8888(mix(0xf0, 0x10), mix(0x40, 0x80), mix(0x20, 0xc0), 0xff)))
            << "(" << p.x << ", " << p.y << ") f " << f;
    }
}

// Blend factors by the chip's codes: source ZERO, ONE, DESTCOLOR, INVDESTCOLOR, SRCALPHA,
// INVSRCALPHA, DESTALPHA, INVDESTALPHA, SRCALPHASAT; destination ZERO, ONE, SRCCOLOR,
// INVSRCCOLOR, SRCALPHA, INVSRCALPHA, DESTALPHA, INVDESTALPHA.
uint32_t Factor(bool source, uint32_t code, int i, const uint32_t s[4], const uint32_t d[4])
{
    // A source factor's colour term reads the destination and a destination factor's reads the
    // source, so code 2 is DESTCOLOR for the source and SRCCOLOR for the destination.
    const uint32_t* other = source ? d : s;
    switch (code) {
    case 0: return 0;
    case 1: return 255;
    case 2: return other[i];
    case 3: return 255 - other[i];
    case 4: return s[3];
    case 5: return 255 - s[3];
    case 6: return d[3];
    case 7: return 255 - d[3];
    // Codes 8 and above give min(source alpha, 255 - destination alpha) on colour channels and 255
    // on alpha.
    default: return i == 3 ? 255 : std::min(s[3], 255 - d[3]);
    }
}

struct BlendCase {
    const char* name;
    // Both use the codes listed above Factor.
    uint32_t src, dst; // chip codes
};

const BlendCase kBlends[] = {
    {"srcalpha_invsrcalpha", 4, 5}, {"one_invsrcalpha", 1, 5},      {"one_zero", 1, 0},
    {"zero_one", 0, 1},             {"destcolor_zero", 2, 0},       {"zero_srccolor", 0, 2},
    {"invdestcolor_one", 3, 1},     {"one_invsrccolor", 1, 3},      {"destalpha_invdestalpha", 6, 7},
    {"invdestalpha_destalpha", 7, 6}, {"srcalphasat_one", 8, 1},    {"srcalpha_srcalpha", 4, 4},
};

void PrintTo(const BlendCase& c, std::ostream* os) { *os << c.name; }

// Parameters: blend case and pixel size code.
class BlendTest : public ::testing::TestWithParam<std::tuple<BlendCase, uint32_t>> {};

TEST_P(BlendTest, CombinesSourceAndDestinationByTheFactors)
{
    const auto& [c, k] = GetParam();
    Rig rig("vovezozi");
    Rig::Noise(rig.Fb(), 9);
    const uint32_t bpp = k == 1 ? 2 : 4;
    const std::vector<uint8_t> before = rig.FbCopy();
    // Bit 14 travels with (ONE, INVSRCALPHA) and has no effect.
    const uint32_t control = 1 | c.src << 1 | c.dst << 5 | (k == 1 ? 1u : 0u) << 8 | (c.src == 1 && c.dst == 5 ? 1u << 14 : 0);
    rig.Send(ContextState(rig, k) + Writes{{ShadingControl, 1}, {ConstantColour, 0x60a0c020}, {BlendControl, control}});
    // Flat shading, no depth, no fog; every walked pixel blends the constant colour over the
    // noise.
    const auto words = TriangleWords({2, 40}, {50, 30}, {20, 4}, SetupFlags{.gouraud = false});
    SendWords(rig, words);
    std::vector<uint8_t> want = before;
    // Red, green, blue and alpha of ConstantColour 0x60a0c020, read from its low byte up.
    const uint32_t s[4] = {0x20, 0xc0, 0xa0, 0x60};
    for (const RefPixel& p : RefWalk(words).pixels) {
        const uint64_t at = uint64_t(p.y * 64 + p.x) * bpp;
        // Read from the snapshot, since the chip's buffer already holds the blended result.
        const uint32_t raw = Get(before, at, bpp);
        uint32_t d[4];
        if (k == 1) {
            // 16-bit channels widen by << 3 without refilling the low bits, and a set alpha bit
            // reads as 0x80: raw 0xffff gives 248 per colour and alpha 0x80.
            d[0] = (raw >> 10 & 31) << 3, d[1] = (raw >> 5 & 31) << 3, d[2] = (raw & 31) << 3, d[3] = raw >> 15 ? 0x80 : 0;
        } else {
            d[0] = raw >> 16 & 255, d[1] = raw >> 8 & 255, d[2] = raw & 255, d[3] = raw >> 24;
        }
        uint32_t out[4];
        for (int i = 0; i < 4; ++i)
            out[i] = std::min(255u, (s[i] * Factor(true, c.src, i, s, d) + d[i] * Factor(false, c.dst, i, s, d) + 127) / 255);
        Put(want, at, bpp, k == 1 ? Argb1555(out[0], out[1], out[2], out[3]) : Argb8888(out[0], out[1], out[2], out[3]));
    }
    EXPECT_TRUE(SameImage(rig.Fb(), want, bpp, 0, 64)) << c.name << "\n" << rig.Diagnostics();
}

// 12 blend cases and 2 sizes give 24 cases.
INSTANTIATE_TEST_SUITE_P(Blends, BlendTest, ::testing::Combine(::testing::ValuesIn(kBlends), ::testing::Values(1u, 2u)),
                         [](const auto& i) {
                             return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) == 1 ? "_16" : "_32");
                         });

// A rectangle walk: lines top to bottom, main edge on the left.
std::vector<uint32_t> RectangleWords(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t render)
{
    std::vector<uint32_t> w;
    // Eight values from tag 0, in the order main x and step, side x and step, start y and step,
    // count and render word. Example: 3, 2, 40, 21 walks rows 2 to 20 over x 3 to 39.
    Group(w, 0, 0xff,
          {uint32_t(left) << 16, 0, uint32_t(right) << 16, 0, uint32_t(top) << 16, 0x10000, uint32_t(bottom - top), render});
    return w;
}

// The first vector is taken by value and returned, so callers' vectors stay unchanged.
std::vector<uint32_t> Concat(std::vector<uint32_t> a, const std::vector<uint32_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Dither, AddsTheOrderedThresholdBelowEightBitsAChannel)
{
    // Ordered thresholds 0 to 15 indexed by y & 3 and x & 3.
    constexpr uint32_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Rig rig("vovezozi");
    // ConstantColour reads red 0xa1, green 0xf9, blue 0x83. DitherControl differs from
    // ContextState's 16-bit value only in bit 1.
    rig.Send(ContextState(rig, 1) + Writes{{ShadingControl, 1}, {ConstantColour, 0xff83f9a1}, {DitherControl, 0x403 | 1 << 2}});
    SendWords(rig, RectangleWords(0, 0, 12, 12, 0x10040));
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 12; ++x) {
            // The threshold is halved to 0 to 7, below the three bits a 5-bit channel drops: Bayer
            // 15 adds 7, so red 0xa1 becomes 0xa8 and stores 21 instead of 20, and green 0xf9 + 7
            // is capped at 255.
            auto d = [&](uint32_t c) { return std::min(255u, c + ((kBayer[y & 3][x & 3] << 3) >> 4)); };
            EXPECT_EQ(Hex(Get(rig.Fb(), (y * 64 + x) * 2, 2)), Hex(Argb1555(d(0xa1), d(0xf9), d(0x83), 0xff)))
                << "(" << x << ", " << y << ")";
        }
}

TEST(Stipple, KeepsThePixelsWhoseRowBitIsSet)
{
    // Row 4 keeps every pixel, row 5 none, so full and empty rows are covered.
    const uint8_t rows[8] = {0x81, 0x42, 0x24, 0x18, 0xff, 0x00, 0xaa, 0x55};
    Rig rig("ruzizmx");
    Rig::Noise(rig.Fb(), 11);
    Writes w = ContextState(rig, 2) + Writes{{ShadingControl, 1}, {ConstantColour, 0xff0000ff}};
    for (uint32_t i = 0; i < 8; ++i)
        w.push_back({StipplePatternRow + i, 0xffffff00u | rows[i]});
    rig.Send(w);
    std::vector<uint8_t> want = rig.FbCopy();
    SendWords(rig, RectangleWords(3, 2, 40, 21, 0x10041));
    for (int32_t y = 2; y < 21; ++y)
        for (int32_t x = 3; x < 40; ++x)
            if ((rows[y & 7] >> (x & 7)) & 1)
                Put(want, uint64_t(y * 64 + x) * 4, 4, 0xffff0000);
    EXPECT_TRUE(SameImage(rig.Fb(), want, 4, 0, 64)) << rig.Diagnostics();
}

TEST(PlaneMask, KeepsTheMaskedOutBitsOfTheDestination)
{
    Rig rig("vovezozi");
    Rig::Noise(rig.Fb(), 13);
    const std::vector<uint8_t> before = rig.FbCopy();
    // 0x7c1f selects red (bits 10 to 14) and blue (bits 0 to 4) of a 1:5:5:5 pixel; green and the
    // alpha bit keep the destination's bits.
    rig.Send(ContextState(rig, 1) + Writes{{PixelWriteMask, 0x7c1f}});
    const auto words = TriangleWords({1, 50, 0, 255, 0, 255}, {60, 45, 0, 0, 255, 0}, {25, 1, 0, 128, 128, 128}, SetupFlags{});
    SendWords(rig, words);
    std::vector<uint8_t> want = before;
    RefWalk ref(words);
    for (const RefPixel& p : ref.pixels) {
        const uint64_t at = uint64_t(p.y * 64 + p.x) * 2;
        const uint32_t v = Argb1555(Clamp8(ref.At(RedStart, p)), Clamp8(ref.At(GreenStart, p)), Clamp8(ref.At(BlueStart, p)), 255);
        Put(want, at, 2, (Get(before, at, 2) & ~0x7c1fu) | (v & 0x7c1f));
    }
    EXPECT_TRUE(SameImage(rig.Fb(), want, 2, 0, 64)) << rig.Diagnostics();
}

// --- lines and points --------------------------------------------------------------------------

// A host line as the line routine writes it: Gouraud red along the line, the 0x00F38000 group
// (x, x step, y, y step, count, render word with bit 6 clear).
struct LineWords {
    std::vector<uint32_t> words;
    // Start and per-pixel steps in 16.16, as written in the second group.
    int32_t x, y, xStep, yStep; // 16.16
    uint32_t count;
};

LineWords Line(float x0, float y0, float x1, float y1)
{
    LineWords l;
    const double dx = x1 - x0, dy = y1 - y0;
    double xs, ys;
    // Along the major axis the step is exactly 1; the other axis steps by the slope. Example: (5,
    // 5) to (25, 15) gives x step 1, y step 0.5 and count 20.
    if (std::fabs(dy) <= std::fabs(dx)) {
        xs = x1 < x0 ? -1.0 : 1.0;
        ys = xs * dy / dx;
        // The count is the rounded distance along the major axis; the end pixel is not part of it.
        l.count = uint32_t(std::abs(std::nearbyint(x1) - std::nearbyint(x0)));
    } else {
        ys = y1 < y0 ? -1.0 : 1.0;
        xs = ys * dx / dy;
        l.count = uint32_t(std::abs(std::nearbyint(y1) - std::nearbyint(y0)));
    }
    const double k = 1.0 / l.count;
    l.x = int32_t(Fixed(x0, 16)), l.y = int32_t(Fixed(y0, 16)), l.xStep = int32_t(Fixed(xs, 16)), l.yStep = int32_t(Fixed(ys, 16));
    // Red falls from 250 by 200 over the count, green stays at 10 and blue at 20, all with 15
    // fraction bits.
    Group(l.words, RedStart & ~0xfu, 0x016d, {Fixed(250, 15), Fixed(-200 * k, 15), Fixed(10, 15), 0, Fixed(20, 15), 0});
    Group(l.words, 0, 0xf3, {uint32_t(l.x), uint32_t(l.xStep), uint32_t(l.y), uint32_t(l.yStep), l.count, 0x10000});
    return l;
}

std::pair<int32_t, int32_t> LinePixel(const LineWords& l, uint32_t j)
{
    // The j-th pixel is the start stepped j times, each axis rounded with Round16.
    return {Round16(int64_t(l.x) + int64_t(j) * l.xStep), Round16(int64_t(l.y) + int64_t(j) * l.yStep)};
}

TEST(Lines, EveryOctantLightsCountPixelsSteppedFromTheStart)
{
    // Eight ends around the start (32.3, 31.6) put one line in each octant.
    const float ends[][2] = {{60, 40}, {45, 60}, {20, 61}, {2, 44}, {3, 20}, {22, 2}, {41, 3}, {62, 25}};
    for (const auto& e : ends) {
        Rig rig("vovezozi");
        Rig::Noise(rig.Fb(), 15);
        rig.Send(ContextState(rig, 2));
        std::vector<uint8_t> want = rig.FbCopy();
        const LineWords l = Line(32.3f, 31.6f, e[0], e[1]);
        SendWords(rig, l.words);
        const double k = 1.0 / l.count;
        // Only j below count is expected; the end pixel must stay as the noise left it.
        for (uint32_t j = 0; j < l.count; ++j) {
            const auto [x, y] = LinePixel(l, j);
            // Uses the same fixed-point start and step the words carry, so the expected red is
            // exact.
            const int64_t red = int64_t(int32_t(Fixed(250, 15))) + int64_t(j) * int32_t(Fixed(-200 * k, 15));
            Put(want, uint64_t(y * 64 + x) * 4, 4, Argb8888(Clamp8(red), 10, 20, 255));
        }
        EXPECT_TRUE(SameImage(rig.Fb(), want, 4, 0, 64)) << "to (" << e[0] << ", " << e[1] << ")\n" << rig.Diagnostics();
    }
}

TEST(Lines, ContinueSpanDrawsTheLastPixel)
{
    Rig rig("ruzizmx");
    rig.Send(ContextState(rig, 2));
    const LineWords l = Line(5, 5, 25, 15);
    SendWords(rig, l.words);
    const auto [lx, ly] = LinePixel(l, l.count);
    // No noise is loaded, so a zero pixel shows the end was not drawn.
    EXPECT_EQ(Get(rig.Fb(), uint64_t(ly * 64 + lx) * 4, 4), 0u) << "the last pixel waits for ContinueSpan";
    rig.Send({{ContinueSpan, 1}});
    EXPECT_NE(Get(rig.Fb(), uint64_t(ly * 64 + lx) * 4, 4), 0u);
    // Count 20 from (5, 5) with steps 1 and 0.5 lands on (25, 15).
    EXPECT_EQ(lx, 25);
    EXPECT_EQ(ly, 15);
}

TEST(Lines, APointIsACountOfOne)
{
    Rig rig("vovezozi");
    rig.Send(ContextState(rig, 2) + Writes{{ShadingControl, 1}, {ConstantColour, 0xff123456}});
    std::vector<uint8_t> want = rig.FbCopy();
    std::vector<uint32_t> w;
    // x 17.4 rounds to 17 and y 9.5 rounds up to 10 under Round16, so one pixel at (17, 10).
    Group(w, 0, 0xf3, {Fixed(17.4, 16), 0, Fixed(9.5, 16), 0, 1, 0x10080});
    SendWords(rig, w);
    // Red 0x56 sits in the constant's low byte and lands at bits 16 to 23.
    Put(want, (10 * 64 + 17) * 4, 4, 0xff563412);
    EXPECT_TRUE(SameImage(rig.Fb(), want, 4, 0, 64)) << rig.Diagnostics();
}

// Known to differ: a one-pixel line in last-pixel mode has its start moved up a line by the
// line routine, so the chip lights the pixel above the vertex rather than the vertex.
TEST(Lines, KnownDiffersOnePixelLastPixelLineLightsThePixelAbove)
{
    Rig rig("vovezozi");
    rig.Send(ContextState(rig, 2));
    // dy 1.1 exceeds dx 0.2, so the line is y-major with count 1 from y 19.
    const LineWords l = Line(20, 20 - 1.0f, 20.2f, 20.1f); // y0 moved up by one, as sent
    ASSERT_EQ(l.count, 1u);
    SendWords(rig, l.words);
    EXPECT_NE(Get(rig.Fb(), (19 * 64 + 20) * 4, 4), 0u) << "the pixel above the vertex";
    EXPECT_EQ(Get(rig.Fb(), (20 * 64 + 20) * 4, 4), 0u) << "the vertex's own pixel stays dark";
}

// --- malformed input ---------------------------------------------------------------------------

TEST(Malformed, BadWalksAndDepthBuffersAreReportedByName)
{
    struct Case {
        const char* name;
        Writes extra;
        std::vector<uint32_t> words;
        const char* error;
    } cases[] = {
        {"far_outside", {}, RectangleWords(-30000, 5, 40, 9, 0x10040), "far outside the target"},
        {"endless_span_count", {}, {0x8000u | (0xffu << 16), 0, 0, 0, 0, 0, 0, 0xffffffffu, 0x10040}, "SpanCount"},
        {"endless_continue", {}, Concat(RectangleWords(0, 0, 4, 4, 0x10040), {ContinueSideEdge, 0x7fffffff}), "ContinueSideEdge"},
        {"depth_outside_memory",
         {{DepthTestControl, 0x71}, {DepthWriteControl, 1}, {DepthWindowBase, 0x7fff0000}},
         RectangleWords(0, 0, 8, 8, 0x10040),
         "depth-buffer accesses fell outside the frame buffer"},
    };
    for (const Case& c : cases) {
        Rig rig("vovezozi");
        rig.Send(ContextState(rig, 1) + c.extra);
        SendWords(rig, c.words);
        const auto& errors = rig.chip.Errors();
        // Passes when any logged error contains the expected text, so other errors may also
        // appear.
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& e) { return e.find(c.error) != std::string::npos; }))
            << c.name << "\n" << rig.Diagnostics();
    }
}

// --- 16-bit screens in 1:5:5:5 ------------------------------------------------------------------

// A red rectangle drawn by the chip at 16 bits (format 1, as every 16-bit target is written)
// and the colour the displayed picture shows at its centre.
uint32_t ShownColour(bool argb1555, DDPIXELFORMAT* format)
{
    // Boots a whole board, not a rig, so the picture passes through the real display path.
    win32::Clock clock;
    Board board(*FindBoardProfile("vovezozi"), clock);
    EXPECT_TRUE(board.Boot({640, 480, kPixel16, argb1555}));
    *format = board.Display().Data().ScreenPixelFormat;
    Bus& bus = board.GetBus();
    // Draws a flat red rectangle over x 10 to 19 and y 10 to 19 on a 16-bit target at offset 0,
    // with no scissor.
    const Writes w = {{DestWriteControl, 1}, {PixelWriteMask, 0xffffffff}, {TargetPixelOffset, 0}, {DestWindowBase, 0},
                      {TargetPixelSize, 1}, {SourceReadControl, 5 | 3 << 3}, {DitherControl, 0x405}, {ScissorControl, 0},
                      {ShadingControl, 1}, {ConstantColour, 0xff0000ff}, {MainEdgeX, 10 << 16}, {MainEdgeStepX, 0},
                      {SideEdgeX, 20 << 16}, {SideEdgeStepX, 0}, {SpanStartY, 10 << 16}, {SpanStepY, 0x10000},
                      {SpanCount, 10}, {RenderCommand, 0x10040}};
    // Each register goes out as a tag word and then its value, not as a group header.
    for (const Write& x : w) {
        bus.Write32(MemoryMap::kRegisters + FifoPort, x.tag);
        bus.Write32(MemoryMap::kRegisters + FifoPort, x.value);
    }
    // Advances the clock by a frame's length at the profile's refresh rate, plus one, so the
    // display produces a picture.
    clock.Advance(1000000 / board.Profile().refreshRate + 1);
    const std::string path = ::testing::TempDir() + (argb1555 ? "screen1555.png" : "screen565.png");
    EXPECT_TRUE(WriteDisplayPng(path, bus, board.GetChip(), board.Display()));
    std::optional<RgbImage> image = picture::ReadPng(path);
    EXPECT_TRUE(image.has_value());
    if (!image)
        return 0;
    // Pixel (15, 15) is inside the rectangle drawn above.
    const uint8_t* p = image->At(15, 15);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

TEST(Screen1555, ABootedModeShowsTheChipsSixteenBitPixelsInTheirColours)
{
    DDPIXELFORMAT format{};
    // A 1:5:5:5 screen must show pure red and report the masks its pixels are written in.
    EXPECT_EQ(Hex(ShownColour(true, &format)), Hex(0xff0000));
    EXPECT_EQ(Hex(format.dwRBitMask), Hex(0x7c00));
    EXPECT_EQ(Hex(format.dwGBitMask), Hex(0x03e0));
    EXPECT_EQ(Hex(format.dwBBitMask), Hex(0x001f));
}

// Known to differ: every 16-bit target is written 1:5:5:5 whatever the screen, so a 5:6:5
// screen shows the same red as a dark green-tinted red.
TEST(Screen1555, KnownDiffersTheSameWordsOnAFiveSixFiveScreenShowOtherColours)
{
    DDPIXELFORMAT format{};
    // The same words shown on a 5:6:5 screen must not come out pure red.
    EXPECT_NE(ShownColour(false, &format), 0xff0000u);
    EXPECT_EQ(Hex(format.dwRBitMask), Hex(0xf800)) << "5:6:5 stays the default";
}

} // namespace
} // namespace board::drawing
