// The texture unit in the 3D stage, fed register sequences as the Direct3D side sends them:
// nearest and bilinear texels, clamp, wrap and mirror, perspective, both LUTs, AGP textures and
// palettes, patched and linear layouts written by the download sequences, RUZIZ 500TX/MX texels
// from the local buffer in every format, the colour key on both families and each application
// mode. Expected pixels are worked out here from the register meanings.
#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/board/board.h"
#include "platform/board/tests/drawing_rig.h"

namespace board::drawing {
namespace {

// Checks the 3D texture unit by sending register sequences to a Rig and comparing the frame buffer
// with images computed here. Context sets up a 64 x 64, 32-bit target and a default state. Helpers
// such as VovezoziTexture32 and the download routines then describe a texture, and Rect3D ends
// each draw with the render command. Expected copies the frame buffer before drawing and repaints
// only the rectangle, using Wrap, a texel function and a shading function. Other tests draw the
// same scene twice, once with each layout or path, and require identical targets. Every rig is new
// and seeded with noise, so pixels that are left unwritten keep a known value.
constexpr uint32_t kPitch64 = 2;
// Packs the width and height into one word: (64 << 16) | 64 = 0x400040.
constexpr uint32_t kExtent = (64u << 16) | 64;
// Byte 0x8000 lies past the 64 * 64 * 4 = 0x4000 target bytes. Sixteen rows of 256 bytes end at
// 0x9000.
constexpr uint32_t kTexByte = 0x8000; // VOVEZOZI texels: frame-buffer byte offset
// Word 0x3800 is byte 0xE000, clear of both the target and the texture.
constexpr uint32_t kLutWord = 0x3800; // a memory LUT: frame-buffer word address
constexpr uint32_t kLbTexWord = 0x400; // RUZIZ texels: local-buffer word address

// The channels are ints so the expectation arithmetic cannot wrap. Each channel is kept in 0..255.
struct Colour {
    int r, g, b, a;
};

// Alpha goes in the top byte and blue in the bottom byte. For example, {r 1, g 2, b 3, a 4} packs
// to 0x04010203.
uint32_t Argb(Colour c) { return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b); }
// The inverse of Argb. It unpacks a frame-buffer or texel word into r, g, b, a.
Colour FromArgbWord(uint32_t w) { return {int(w >> 16 & 255), int(w >> 8 & 255), int(w & 255), int(w >> 24)}; }
// Red goes in the low byte and alpha in the top byte: {1, 2, 3, 4} packs to 0x04030201. This is
// the order used for ConstantColour, the LUT entries and the key colours.
uint32_t RedLow(Colour c) { return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24; }

// A 32-bit target of 64 x 64 at the frame buffer's start, the extent scissor on, conversion to
// A8R8G8B8 from the pipeline's colour order, flat colour, every other unit off.
Writes Context(const Rig& rig)
{
    // Later tests append writes after these, so their values replace the defaults.
    // TexelBlendControl 1 | 3 << 1 is kModes' decal_copy, so by default texels reach the target
    // unchanged.
    Writes w = ModeSetUp(rig.profile, 2, kPitch64, kExtent) +
               Writes{{ScissorControl, 2}, {DestWindowBase, 0}, {DitherControl, 0x401}, {BlendControl, 0}, {ShadingControl, 0},
                      {FogControl, 0},     {DepthTestControl, 0},  {DepthWriteControl, 0}, {WindowControl, 0},
                      {TextureAddressControl, 1}, {TexelBlendControl, 1 | 3 << 1}};
    return w;
}

// An 8 x 8 or larger rectangle walked left to right from (x0, y0): S and T start and steps in 12.20.
struct Coords {
    // In 12.20, one texel is 1 << 20. sdx advances along a span, and sdy advances from one span to
    // the next.
    int32_t s0, sdx, sdy, t0, tdx, tdy;
};

// The edges are 16.16 values at x0 and x0 + w, with zero edge steps, so the shape is a rectangle.
// A negative w, as in the backward loop case, puts the side edge left of the main edge. SpanStepY
// 0x10000 moves down one line per span. RenderCommand comes last, after all the state it draws
// with.
Writes Rect3D(int32_t x0, int32_t y0, int32_t w, int32_t h, const Coords& c, uint32_t command = 0x2040)
{
    return {{TexS, uint32_t(c.s0)},          {TexSStepX, uint32_t(c.sdx)}, {TexSStepY, uint32_t(c.sdy)},
            {TexT, uint32_t(c.t0)},          {TexTStepX, uint32_t(c.tdx)}, {TexTStepY, uint32_t(c.tdy)},
            {MainEdgeX, uint32_t(x0) << 16}, {SideEdgeX, uint32_t(x0 + w) << 16},
            {MainEdgeStepX, 0},              {SideEdgeStepX, 0},
            {SpanStartY, uint32_t(y0) << 16}, {SpanStepY, 0x10000},
            {SpanCount, uint32_t(h)},        {RenderCommand, command}};
}

// Mode 1 masks with n - 1, which needs n to be a power of two. For n = 16, -20 & 15 gives 12.
int Wrap(int c, int n, int mode)
{
    switch (mode) {
    case 1: return c & (n - 1);
    // Mirror works over a period of 2n. c = 20 gives m = 20, which maps to 31 - 20 = 11. c = -20
    // gives m = 12, which is kept as is.
    case 2: {
        int m = c & (2 * n - 1);
        return m < n ? m : 2 * n - 1 - m;
    }
    // Every other mode clamps, including the clamp3 case's mode 3. With n = 16, -20 gives 0 and 40
    // gives 15.
    default: return std::clamp(c, 0, n - 1);
    }
}

using TexelFn = std::function<Colour(int s, int t)>;
using PixelFn = std::function<std::optional<Colour>(Colour texel, int x, int y)>;

// The target after a rectangle: each pixel's texel at floor(S), floor(T) under the wrap modes,
// then `shade` (nullopt leaves the pixel).
std::vector<uint8_t> Expected(std::vector<uint8_t> fb, int32_t x0, int32_t y0, int32_t w, int32_t h, const Coords& c, int size,
                              int wrapS, int wrapT, const TexelFn& texel, const PixelFn& shade)
{
    // fb is taken by value, so the caller's copy stays as the "before" image. Rows are fixed at 64
    // pixels of 4 bytes, to match Context's target.
    for (int32_t i = 0; i < h; ++i)
        for (int32_t k = 0; k < w; ++k) {
            // Arithmetic >> 20 floors signed values, so S = -20 << 20 gives texel -20 before
            // wrapping.
            const int s = (c.s0 + i * c.sdy + k * c.sdx) >> 20, t = (c.t0 + i * c.tdy + k * c.tdx) >> 20;
            const auto out = shade(texel(Wrap(s, size, wrapS), Wrap(t, size, wrapT)), x0 + k, y0 + i);
            // A nullopt keeps the old pixel, which is the noise from FbCopy.
            if (out)
                Put(fb, uint64_t((y0 + i) * 64 + x0 + k) * 4, 4, Argb(*out));
        }
    return fb;
}

// Every channel depends on both s and t, so an off-by-one in either coordinate changes the colour.
// For example, Pattern(1, 0) = {37, 45, 13, 23}.
Colour Pattern(int s, int t) { return {(s * 37 + t * 11) & 255, (s * 5 + t * 71 + 40) & 255, (s * 13 ^ t * 29) & 255, (s * 16 + t * 32 + 7) & 255}; }

// A 16 x 16 A8R8G8B8 texture in the frame buffer at kTexByte, linear, pitch 64.
void WriteLinearTexture(Rig& rig, const TexelFn& texel)
{
    // The pitch is 64 texels, even though only 16 are used. Row t therefore starts t * 256 bytes
    // after kTexByte, which matches kPitch64 in TexelLayout.
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 16; ++s)
            Put(rig.Fb(), kTexByte + uint64_t(t * 64 + s) * 4, 4, Argb(texel(s, t)));
}

// TexelBase takes words, so kTexByte / 4 = 0x2000. The tests OR wrap modes into readExtra at bits
// 1 and 3, and bilinear at bit 17. The patched tests add 1 << 17 to layoutExtra.
Writes VovezoziTexture32(uint32_t readExtra = 0, uint32_t layoutExtra = 0)
{
    return {{TexelBase, kTexByte / 4},
            {TexelLayout, (2u << 19) | kPitch64 | layoutExtra},
            {TexelFormat, 0},
            {TexelReadControl, 1 | (4u << 9) | (4u << 13) | readExtra},
            {TexelLutEnable, 0}};
}

// --- application modes, nearest, both families' modes -----------------------------------------

struct ModeCase {
    // Used as the instance name.
    const char* name;
    uint32_t blend; // TexelBlendControl
    // The model of the mode: c is the constant colour and t is the texel.
    std::function<Colour(Colour c, Colour t)> apply;
};

// Rounds to nearest: Mul(200, 180) = (36000 + 127) / 255 = 141. Mul(255, x) is x, so a white
// constant leaves texels unchanged.
int Mul(int a, int b) { return (a * b + 127) / 255; }

// Bit 0 is set in every entry. The field at bit 1 chooses 0, 1 or 3.
const ModeCase kModes[] = {
    {"modulate", 1, [](Colour c, Colour t) { return Colour{Mul(c.r, t.r), Mul(c.g, t.g), Mul(c.b, t.b), Mul(c.a, t.a)}; }},
    {"decal_alpha", 1 | 1 << 1,
     [](Colour c, Colour t) {
         // Weights the texel by its alpha: alpha 255 gives the texel and alpha 0 gives the
         // constant. The constant's own alpha is kept.
         auto mix = [&](int tex, int col) { return (tex * t.a + col * (255 - t.a) + 127) / 255; };
         return Colour{mix(t.r, c.r), mix(t.g, c.g), mix(t.b, c.b), c.a};
     }},
    {"decal_copy", 1 | 3 << 1, [](Colour, Colour t) { return t; }},
};

class ModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeTest, NearestTexelsAppliedToTheConstantColour)
{
    // The same body runs once for each entry in kModes.
    const ModeCase& m = GetParam();
    Rig rig("vovezozi");
    Rig::Noise(rig.Fb(), 5);
    WriteLinearTexture(rig, Pattern);
    // Each channel differs, so a swapped channel in the RedLow packing would show.
    const Colour constant{200, 90, 30, 180};
    // S starts at 0.28125 texels and T at 0.125. At the far pixel (k 19, row 8), S is about 7.9
    // and T about 4.2, so wrap mode 1 never folds a coordinate.
    const Coords c{0x48000, 0x60000, 0x10000, 0x20000, 0x8000, 0x70000};
    // Fog on with f = 1 everywhere sends every 3D primitive through the units, decal included.
    rig.Send(Context(rig) + VovezoziTexture32() +
             Writes{{TexelBlendControl, m.blend}, {ConstantColour, RedLow(constant)}});
    // The expectation is built from the frame buffer before the draw.
    auto want = Expected(rig.FbCopy(), 3, 5, 20, 9, c, 16, 1, 1, Pattern,
                         [&](Colour t, int, int) { return std::optional<Colour>(m.apply(constant, t)); });
    rig.Send(Rect3D(3, 5, 20, 9, c));
    EXPECT_TRUE(SameImage(rig.Fb(), want, 4, 0, 64)) << rig.Diagnostics();
    // An empty error list means the chip model reported no misuse of the registers.
    EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Texture3D, ModeTest, ::testing::ValuesIn(kModes), [](const auto& i) { return std::string(i.param.name); });

// The 500TX's format word forces decal whatever TexelBlendControl says.
TEST(Texture3D, TxFormatDecalBitsOverrideTheBlendControl)
{
    // Sixteen 32-bit texels per row, laid out at local-buffer word kLbTexWord + t * 16 + s.
    Rig rig("ruziz500tx");
    Rig::Noise(rig.Fb(), 6);
    std::vector<uint32_t> words(16 * 16);
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 16; ++s)
            Put(rig.Lb(), (kLbTexWord + uint64_t(t * 16 + s)) * 4, 4, Argb(Pattern(s, t)));
    const Coords c{0, 0x10000, 0, 0, 0, 0x10000};
    // TexelBlendControl 1 is modulate, which would give Mul(128, 200) = 100 for a channel of 200.
    // Expecting the raw texel therefore shows that bit 5 of the format word forces decal.
    rig.Send(Context(rig) + Writes{{TexelBlendControl, 1}, {ConstantColour, 0x80808080}, {TextureBaseTX, kLbTexWord * 32},
                                   {TextureReadControlTX, 1 | 4 << 1 | 4 << 5 | 5 << 9}, {TextureFormatControlTX, 1 << 5}});
    // Uses clamp in both directions and passes texels through unchanged.
    auto want = Expected(rig.FbCopy(), 0, 0, 16, 16, c, 16, 0, 0, Pattern, [](Colour t, int, int) { return std::optional(t); });
    rig.Send(Rect3D(0, 0, 16, 16, c));
    EXPECT_TRUE(SameImage(rig.Fb(), want, 4, 0, 64)) << rig.Diagnostics();
}

// --- wrap modes at the edges --------------------------------------------------------------

struct WrapCase {
    const char* name;
    uint32_t mode;
};
// Mode 3 is not 1 or 2, so Wrap clamps it.
const WrapCase kWraps[] = {{"clamp", 0}, {"wrap", 1}, {"mirror", 2}, {"clamp3", 3}};

class WrapTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapTest, CoordinatesPastBothEdges)
{
    const WrapCase& m = GetParam();
    Rig rig("vovezozi2-pci");
    Rig::Noise(rig.Fb(), 7);
    WriteLinearTexture(rig, Pattern);
    // S and T run from -20 to past 40 on a 16-texel texture.
    const Coords c{-20 << 20, 0x18000, 0x3000, -20 << 20, 0x2000, 0x1c000};
    // The same mode is written for S and T, and Expected uses it for both.
    rig.Send(Context(rig) + VovezoziTexture32(m.mode << 1 | m.mode << 3));
    auto want = Expected(rig.FbCopy(), 2, 2, 44, 40, c, 16, int(m.mode), int(m.mode), Pattern,
                         [](Colour t, int, int) { return std::optional(t); });
    // A white constant under modulate keeps each texel, since Mul(255, x) = x. FogStart 1 << 22
    // with zero steps holds the fog factor constant.
    rig.Send(Context(rig) + Writes{{ConstantColour, 0xffffffff}, {TexelBlendControl, 1}, {FogControl, 1}, {FogStart, 1 << 22},
                                   {FogStepX, 0}, {FogStepY, 0}});
    // The texture registers are sent again after the second Context.
    rig.Send(VovezoziTexture32(m.mode << 1 | m.mode << 3) + Rect3D(2, 2, 44, 40, c, 0x6040));
    EXPECT_TRUE(SameImage(rig.Fb(), want, 4, 0, 64)) << rig.Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Texture3D, WrapTest, ::testing::ValuesIn(kWraps), [](const auto& i) { return std::string(i.param.name); });

// --- bilinear --------------------------------------------------------------------------------

TEST(Texture3D, BilinearWithinOneStepOfTheExactBlend)
{
    Rig rig("vovezozi");
    Rig::Noise(rig.Fb(), 8);
    WriteLinearTexture(rig, Pattern);
    // The fractional starts, such as 0x1234, keep the bilinear weights off the texel centres.
    const Coords c{0x1234, 0x5a000, 0x9000, 0x3456, 0x7000, 0x61000};
    rig.Send(Context(rig) + VovezoziTexture32(1 << 1 | 1 << 3 | 1 << 17));
    rig.Send(Rect3D(0, 0, 24, 20, c));
    int worst = 0;
    for (int i = 0; i < 20; ++i)
        for (int k = 0; k < 24; ++k) {
            // Exact S and T in texels, from dividing by 2^20.
            const double s = (c.s0 + i * c.sdy + k * c.sdx) / 1048576.0, t = (c.t0 + i * c.tdy + k * c.tdx) / 1048576.0;
            const int s0 = int(std::floor(s)), t0 = int(std::floor(t));
            const double fs = s - s0, ft = t - t0;
            // & 15 is wrap mode 1 on 16 texels, so the neighbour of texel 15 is texel 0.
            auto at = [](int a, int b) { return Pattern(a & 15, b & 15); };
            const Colour c00 = at(s0, t0), c10 = at(s0 + 1, t0), c01 = at(s0, t0 + 1), c11 = at(s0 + 1, t0 + 1);
            // Blends along S and then along T. With fs = ft = 0 the result is a.
            auto lerp = [&](int a, int b, int cc, int d) { return (a * (1 - fs) + b * fs) * (1 - ft) + (cc * (1 - fs) + d * fs) * ft; };
            const Colour got = FromArgbWord(Get(rig.Fb(), uint64_t(i * 64 + k) * 4, 4));
            const double want[4] = {lerp(c00.r, c10.r, c01.r, c11.r), lerp(c00.g, c10.g, c01.g, c11.g),
                                    lerp(c00.b, c10.b, c01.b, c11.b), lerp(c00.a, c10.a, c01.a, c11.a)};
            const int have[4] = {got.r, got.g, got.b, got.a};
            for (int j = 0; j < 4; ++j)
                worst = std::max(worst, int(std::ceil(std::fabs(have[j] - want[j]) - 1e-9)));
        }
    // The weights are the top 8 bits of the fractions: at most a step of 256ths of the span between texels.
    EXPECT_LE(worst, 2);
    EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
}

// --- perspective ---------------------------------------------------------------------------

TEST(Texture3D, PerspectiveDividesSAndTByQPerPixel)
{
    Rig rig("vovezozi");
    Rig::Noise(rig.Fb(), 9);
    WriteLinearTexture(rig, Pattern);
    const Coords c{0x100000, 0x30000, 0x8000, 0x80000, 0x4000, 0x28000};
    // In 2.30, 1.0 is 1 << 30. Each pixel step lowers Q by 1/64, and each row step by 1/128.
    const int32_t q0 = 0x40000000, qdx = -0x1000000, qdy = -0x800000; // 1.0 falling toward 0.4
    rig.Send(Context(rig) + VovezoziTexture32(1 << 1 | 1 << 3) +
             Writes{{TextureAddressControl, 3}, {TexQ, uint32_t(q0)}, {TexQStepX, uint32_t(qdx)}, {TexQStepY, uint32_t(qdy)}});
    rig.Send(Rect3D(1, 1, 30, 30, c));
    std::vector<uint8_t> want = rig.FbCopy();
    for (int i = 0; i < 30; ++i)
        for (int k = 0; k < 30; ++k) {
            // Kept in 64 bits because Q and its steps reach 2^30.
            const int64_t q = q0 + int64_t(i) * qdy + int64_t(k) * qdx;
            // Shifting S left by 30 before dividing keeps it in 12.20 after the 2.30 division, and
            // >> 20 then takes the texel. At (0, 0), S is 1.0 and Q is 1.0, which gives texel 1.
            const int64_t s = ((int64_t(c.s0 + i * c.sdy + k * c.sdx) << 30) / q) >> 20;
            const int64_t t = ((int64_t(c.t0 + i * c.tdy + k * c.tdx) << 30) / q) >> 20;
            // & 15 wraps in both directions (mode 1), at the rectangle's origin (1, 1).
            Put(want, uint64_t((1 + i) * 64 + 1 + k) * 4, 4, Argb(Pattern(int(s & 15), int(t & 15))));
        }
    EXPECT_TRUE(SameImage(rig.Fb(), want, 4, 0, 64)) << rig.Diagnostics();
    EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
}

// Host points send TexQ 0x100000 (1/1024 in 2.30) with their S: a perspective point samples at
// 1024 x S. Kept as the point routine sends it: with S = 0.01 texels the texel is 10.
TEST(Texture3D, KnownDiffersHostPointQSamplesAt1024TimesS)
{
    Rig rig("vovezozi");
    WriteLinearTexture(rig, Pattern);
    rig.Send(Context(rig) + VovezoziTexture32() + Writes{{TextureAddressControl, 3}});
    // The trace is 0x28f5 << 30 / 0x100000 = 0x28f5 << 10, and >> 20 gives 10. The single span of
    // one pixel has no side edge.
    rig.Send({{TexS, 0x28f5}, {TexSStepX, 0}, {TexSStepY, 0}, {TexT, 0}, {TexTStepX, 0}, {TexTStepY, 0},
              {TexQ, 0x100000}, {TexQStepX, 0}, {TexQStepY, 0},
              {MainEdgeX, 7u << 16}, {MainEdgeStepX, 0}, {SpanStartY, 9u << 16}, {SpanStepY, 0}, {SpanCount, 1}, {RenderCommand, 0x2000}});
    // The pixel read back is at (7, 9).
    EXPECT_EQ(Get(rig.Fb(), (9 * 64 + 7) * 4, 4), Argb(Pattern(10, 0)));
}

TEST(Texture3D, QOfZeroIsReportedByName)
{
    Rig rig("vovezozi");
    // A zero Q with zero steps makes every pixel divide by zero.
    rig.Send(Context(rig) + VovezoziTexture32() + Writes{{TextureAddressControl, 3}, {TexQ, 0}, {TexQStepX, 0}, {TexQStepY, 0}});
    rig.Send(Rect3D(0, 0, 4, 4, {0, 0x10000, 0, 0, 0, 0x10000}));
    // Requires exactly one error across the 16 pixels, not one error per pixel.
    ASSERT_EQ(rig.chip.Errors().size(), 1u) << rig.Diagnostics();
    EXPECT_NE(rig.chip.Errors()[0].find("TexQ"), std::string::npos) << rig.Diagnostics();
}

// --- LUTs, AGP -------------------------------------------------------------------------------

Colour PaletteEntry(int i) { return {(i * 7) & 255, 255 - i, (i * 3 + 100) & 255, 255}; }

struct LutCase {
    // Used as the instance name.
    const char* name;
    // When set, the texture and any memory LUT are read from the AGP heap instead of the frame
    // buffer.
    bool agp;
    // When set, the LUT is read from memory at TexelLutAddress. Otherwise it comes from the 16
    // TexelLutEntry registers.
    bool memoryLut;
    // Four-bit indices, stored two per byte.
    bool fourBit;
};
// The third case sends 8-bit indices to the register LUT. Its expectation keeps only i & 15.
const LutCase kLuts[] = {
    {"memory_lut_8bit", false, true, false},
    {"register_lut_4bit", false, false, true},
    {"register_lut_8bit_index_and_15", false, false, false},
    {"agp_texture_and_agp_lut", true, true, false},
    {"agp_texture_register_lut", true, false, true},
};

class LutTest : public ::testing::TestWithParam<LutCase> {};

TEST_P(LutTest, IndicesLookedUpInTheChosenLut)
{
    const LutCase& l = GetParam();
    Rig rig("vovezozi2-agp", 0x10000, 0, 0x10000);
    Rig::Noise(rig.Fb(), 10);
    constexpr uint32_t kAgpHeap = 0x1000; // the heap starts 4 KB into AGP memory
    // AgpHeapBase is given the device-side address of the heap.
    rig.Control(AgpHeapBase, MemoryMap::kAgpDevice + kAgpHeap);
    // The bus span covers 0x8000 bytes of the heap, so the texel and LUT offsets below fit inside
    // it.
    std::span<uint8_t> memory = l.agp ? rig.bus.Span(kAgp + kAgpHeap, 0x8000) : rig.Fb();
    const uint32_t texByte = l.agp ? 0x100 : kTexByte;
    auto index = [](int s, int t) { return (s * 17 + t * 5) & 255; };
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 16; ++s) {
            const int i = index(s, t);
            if (l.fourBit) {
                // Rows are 32 bytes apart. Even s uses the low nibble and odd s the high one, so
                // (s 3, t 1) is the high nibble of byte 33.
                uint8_t& b = memory[texByte + uint64_t(t * 64 + s) / 2];
                b = uint8_t(s & 1 ? (b & 0x0f) | (i & 15) << 4 : (b & 0xf0) | (i & 15));
            } else {
                // One byte per texel, with rows 64 bytes apart.
                memory[texByte + uint64_t(t * 64 + s)] = uint8_t(i);
            }
        }
    // In the AGP span, word 0x1000 is byte 0x4000. In the frame buffer it is kLutWord.
    const uint32_t lutWord = l.agp ? 0x1000 : kLutWord;
    for (int i = 0; i < 256; ++i)
        Put(memory, uint64_t(lutWord + i) * 4, 4, RedLow(PaletteEntry(i)));
    Writes regs;
    // The registers hold entries 255 - i, so a lookup in the wrong LUT gives a different colour.
    for (int i = 0; i < 16; ++i)
        regs.push_back({TexelLutEntry + uint32_t(i), RedLow(PaletteEntry(255 - i))});
    // For 4-bit texels the base is written as twice the byte offset. Bit 30 is added for AGP
    // textures.
    const uint32_t texel = l.fourBit ? texByte * 2 : texByte;
    // The element size is 3 for 4-bit and 0 for 8-bit, and the format is 15 or 14. TexelLutSource
    // 0x10000 chooses the memory LUT.
    rig.Send(Context(rig) + regs +
             Writes{{TexelBase, texel | (l.agp ? 1u << 30 : 0)},
                    {TexelLayout, (l.fourBit ? 3u : 0u) << 19 | kPitch64},
                    {TexelFormat, l.fourBit ? 15u : 14u},
                    {TexelReadControl, 1 | (4u << 9) | (4u << 13)},
                    {TexelLutEnable, 1},
                    {TexelLutAddress, lutWord},
                    {TexelLutSource, l.memoryLut ? 0x10000u : 0u}});
    const Coords c{0, 0x10000, 0, 0, 0, 0x10000};
    auto want = Expected(rig.FbCopy(), 4, 4, 16, 16, c, 16, 0, 0,
                         [&](int s, int t) {
                             // A 4-bit texel holds only the low nibble of the index.
                             const int i = l.fourBit ? index(s, t) & 15 : index(s, t);
                             return l.memoryLut ? PaletteEntry(i) : PaletteEntry(255 - (i & 15));
                         },
                         [](Colour t, int, int) { return std::optional(t); });
    rig.Send(Rect3D(4, 4, 16, 16, c));
    EXPECT_TRUE(SameImage(rig.Fb(), want, 4, 0, 64)) << rig.Diagnostics();
    EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Texture3D, LutTest, ::testing::ValuesIn(kLuts), [](const auto& i) { return std::string(i.param.name); });

TEST(Texture3D, TextureBaseAndLutOutsideMemoryAreReportedByName)
{
    Rig rig("vovezozi");
    // TexelLutSource 0x10000 asks for the memory LUT, so TexelLutAddress is checked against
    // memory.
    rig.Send(Context(rig) + Writes{{TexelBase, 0x100000}, {TexelLayout, kPitch64}, {TexelFormat, 14},
                                   {TexelReadControl, 1 | (4u << 9) | (4u << 13)}, {TexelLutEnable, 1},
                                   {TexelLutAddress, 0x3fff0}, {TexelLutSource, 0x10000}});
    rig.Send(Rect3D(0, 0, 4, 4, {0, 0x10000, 0, 0, 0, 0x10000}));
    // This test searches the diagnostics text rather than the error list.
    const std::string all = rig.Diagnostics();
    EXPECT_NE(all.find("texture base lies outside the frame buffer"), std::string::npos) << all;
    EXPECT_NE(all.find("texel LUT at TexelLutAddress"), std::string::npos) << all;
}

// --- layouts written by the download sequences ------------------------------------------------

// The VOVEZOZI texture download: a rectangle at the texture's origin filled from host words,
// patched when SourceReadControl says so (bits 18 and 25).
Writes VovezoziDownload(uint32_t texelOffset, bool patched, const std::vector<uint32_t>& argb, Rig& rig)
{
    // Sends its set-up at once and queues the data with Hold. The caller must then send the writes
    // this returns, which close the download. The rectangle is 16 x 16 at DestWindowBase, so
    // texelOffset is a word address.
    rig.Send({{TargetPixelSize, 2}, {DitherControl, 1}, {TexelBlendControl, 0}, {LogicOpControl, 0},
              {SourceReadControl, kPitch64 | (patched ? 0x2040000u : 0u)}, {TargetPixelOffset, 0},
              {DestWindowBase, texelOffset}, {MainEdgeX, 0}, {SideEdgeX, 16u << 16}, {SpanStartY, 0},
              {SpanStepY, 0x10000}, {SpanCount, 16}, {RenderCommand, 0x1040}});
    // Queues the 256 ARGB words, one per texel, row by row.
    rig.Hold(HostPixelData, argb);
    // Restores DitherControl and the 32-bit target after DownloadEnd.
    return {{DitherControl, 0}, {TargetPixelSize, 2}, {DownloadEnd, 0}};
}

TEST(Texture3D, PatchedAndLinearDownloadsSampleAlike)
{
    std::vector<uint32_t> argb;
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 16; ++s)
            argb.push_back(Argb(Pattern(s, t)));
    const Coords c{0x8000, 0x14000, 0x2000, 0x4000, 0x3000, 0x11000};
    std::vector<uint8_t> images[2];
    for (int patched = 0; patched < 2; ++patched) {
        Rig rig("vovezozi");
        Rig::Noise(rig.Fb(), 11);
        rig.Send(Context(rig));
        // The helper's own writes go out inside the call, and its return value is sent here.
        rig.Send(VovezoziDownload(kTexByte / 4, patched, argb, rig));
        // Patched sampling needs 1 << 17 in the layout word. Both runs use wrap mode 1 and nearest
        // sampling.
        rig.Send(Context(rig) + VovezoziTexture32(1 << 1 | 1 << 3, patched ? 1u << 17 : 0u) + Rect3D(0, 0, 30, 20, c));
        EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
        // Only the target bytes are compared, because the texture bytes above them differ between
        // the two layouts.
        images[patched].assign(rig.Fb().begin(), rig.Fb().begin() + 64 * 64 * 4);
        // The linear run is checked against the model. The patched run must then match it byte for
        // byte.
        if (!patched) {
            auto want = Expected(rig.FbCopy(), 0, 0, 30, 20, c, 16, 1, 1, Pattern, [](Colour t, int, int) { return std::optional(t); });
            EXPECT_TRUE(SameImage(rig.Fb(), want, 4, 0, 64));
        }
    }
    EXPECT_TRUE(SameImage(images[1], images[0], 4, 0, 64));
}

// The span loop of linear textures and the general path of patched ones agree at 16 and 32
// bits with Gouraud colour, bilinear filtering, fog and blending.
TEST(Texture3D, LinearLoopAndPatchedPathDrawAlike)
{
    std::vector<uint32_t> argb;
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 16; ++s)
            argb.push_back(Argb(Pattern(s, t)));
    // Pixel sizes 1 and 2, which are the 16-bit and 32-bit targets.
    for (uint32_t k : {1u, 2u}) {
        std::vector<uint8_t> images[2];
        for (int patched = 0; patched < 2; ++patched) {
            Rig rig("vovezozi");
            Rig::Noise(rig.Fb(), 15);
            rig.Send(Context(rig));
            rig.Send(VovezoziDownload(kTexByte / 4, patched, argb, rig));
            // For 16-bit targets, dither bit 2 and BlendControl bit 8 are set. The fog and colour
            // steps make every pixel different.
            rig.Send(Context(rig) + VovezoziTexture32(1 << 1 | 2 << 3 | 1 << 17, patched ? 1u << 17 : 0u) +
                     Writes{{TargetPixelSize, k}, {DitherControl, 0x401 | (k == 1 ? 1u : 0u) << 2}, {TexelBlendControl, 1},
                            {ShadingControl, 3}, {RedStart, 200 << 15}, {RedStepX, 0x9000}, {RedStepY, 0xfffe0000u},
                            {GreenStart, 90 << 15}, {GreenStepX, 0x12000}, {GreenStepY, 0x4000}, {BlueStart, 255 << 15},
                            {BlueStepX, 0xffff0000u}, {BlueStepY, 0}, {AlphaStart, 250 << 15}, {AlphaStepX, 0xfffe8000u},
                            {AlphaStepY, 0xfffc0000u}, {FogControl, 1}, {FogColourValue, 0x00336699}, {FogStart, 1 << 22},
                            {FogStepX, 0xfffe0000u}, {FogStepY, 0xfffd0000u},
                            {BlendControl, 1 | 4 << 1 | 5 << 5 | (k == 1 ? 1u : 0u) << 8}} +
                     Rect3D(2, 3, 40, 30, {0x8000, 0x14000, 0x2000, 0x4000, 0x3000, 0x11000}, 0x6040));
            EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
            images[patched].assign(rig.Fb().begin(), rig.Fb().begin() + 64 * 64 * 4);
        }
        EXPECT_TRUE(SameImage(images[1], images[0], 4, 0, 64)) << "pixel size " << k;
        // Noise with the same seed reproduces the untouched frame buffer. Inequality shows that
        // the rectangle drew something.
        std::vector<uint8_t> noise(64 * 64 * 4);
        Rig::Noise(noise, 15);
        EXPECT_NE(images[0], noise);
    }
}

// The span loop of linear textures against the general path, which a copy logic op selects
// without changing a pixel: texel formats, filters, wrap modes, perspective (Q reaching 0 at
// one pixel), application modes, flat and Gouraud colour, fog and blend factors, at 16 and 32
// bits, on spans walked both ways and of lengths that are not a multiple of the loop's block.
struct LoopCase {
    // Used as the instance name and by PrintTo.
    const char* name;
    uint32_t element, format, read; // TexelLayout element size, TexelFormat, TexelReadControl extras
    uint32_t blend;                 // BlendControl but the destination format
    // Appended after the common writes, so these override them.
    Writes extra;
};

// Combined with two pixel sizes and two directions below, the seven cases give 28 instances.
const LoopCase kLoopCases[] = {
    {"argb8888_bilinear_gouraud_fog_srcalpha", 2, 0, 1 << 1 | 1 << 3 | 1 << 17, 1 | 4 << 1 | 5 << 5,
     {{ShadingControl, 3}, {TexelBlendControl, 1}, {FogControl, 1}, {FogStart, 1 << 22}, {FogStepX, 0xfffe0000u}}},
    {"argb8888_perspective_q_reaches_0", 2, 0, 1 << 1 | 1 << 3 | 1 << 17, 0,
     {{TextureAddressControl, 3}, {TexQ, 0x12000000}, {TexQStepX, 0xff000000u}, {TexQStepY, 0x400000}, {TexelBlendControl, 1}}},
    {"argb8888_nearest_mirror_clamp", 2, 0, 2 << 1 | 0 << 3, 0, {{TexelBlendControl, 1 | 1 << 1}}},
    {"rgb565_bilinear_decal_alpha", 1, 1 << 6, 1 << 1 | 2 << 3 | 1 << 17, 0, {{TexelBlendControl, 1 | 1 << 1}}},
    {"argb4444_copy_one_one", 1, 2, 1 << 1 | 1 << 3 | 1 << 17, 1 | 1 << 1 | 1 << 5, {{TexelBlendControl, 1 | 3 << 1}}},
    {"argb1555_opaque_nearest_fog", 1, 1 | 1 << 4, 1 << 1 | 1 << 3, 0, {{TexelBlendControl, 1}, {FogControl, 1}, {FogStart, 0x100000}}},
    {"argb8888_opaque_dest_colour_blend", 2, 1 << 4, 1 << 1 | 1 << 3 | 1 << 17, 1 | 3 << 1 | 2 << 5,
     {{ShadingControl, 3}, {TexelBlendControl, 1}}},
};

// Makes googletest print a case by name, not as raw bytes.
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class TexturedLoopTest : public ::testing::TestWithParam<std::tuple<LoopCase, uint32_t, bool>> {};

TEST_P(TexturedLoopTest, DrawsAsTheGeneralPath)
{
    const auto& [c, pixelSize, backward] = GetParam();
    const Coords coords{-0x30000, 0x1c000, 0x9000, 0x50000, -0x6000, 0x15000};
    std::vector<uint8_t> images[2];
    std::vector<std::string> errors[2];
    std::string diagnostics;
    // The first run (general = 0) takes the span loop. Run 1 sets LogicOpControl 7, the copy op
    // that selects the general path.
    for (int general = 0; general < 2; ++general) {
        Rig rig("vovezozi");
        Rig::Noise(rig.Fb(), 21);
        const Writes gouraud = {{RedStart, 200 << 15}, {RedStepX, 0x9000},        {RedStepY, 0xfffe0000u}, {GreenStart, 90 << 15},
                                {GreenStepX, 0x12000}, {GreenStepY, 0x4000},      {BlueStart, 255 << 15},  {BlueStepX, 0xffff0000u},
                                {BlueStepY, 0},        {AlphaStart, 250 << 15},   {AlphaStepX, 0xfffe8000u}, {AlphaStepY, 0xfffc0000u}};
        rig.Send(Context(rig) + gouraud +
                 Writes{{TexelBase, kTexByte / 4}, {TexelLayout, c.element << 19 | kPitch64}, {TexelFormat, c.format},
                        {TexelReadControl, 1 | 4u << 9 | 4u << 13 | c.read}, {TexelLutEnable, 0}, {ConstantColour, 0xc0a06030},
                        {FogColourValue, 0x00336699}, {TargetPixelSize, pixelSize},
                        {DitherControl, 0x401 | (pixelSize == 1 ? 1u : 0u) << 2}, {LogicOpControl, general ? 7u : 0u}} +
                 c.extra + Writes{{BlendControl, c.blend ? c.blend | (pixelSize == 1 ? 1u : 0u) << 8 : 0u}});
        const int32_t x0 = 3, w = 37;
        Writes rect = Rect3D(x0, 2, w, 29, coords, 0x6040);
        // The main edge starts at x0 + w and the width is negative. S and T start w steps further
        // on and step back, so the span continues the forward ramp from the other end.
        if (backward)
            rect = Rect3D(x0 + w, 2, -w, 29, {coords.s0 + w * coords.sdx, -coords.sdx, coords.sdy, coords.t0 + w * coords.tdx,
                                              -coords.tdx, coords.tdy},
                          0x6040);
        rig.Send(rect);
        images[general].assign(rig.Fb().begin(), rig.Fb().begin() + 64 * 64 * 4);
        // Both paths must report the same errors, which matters when Q reaches 0.
        errors[general] = rig.chip.Errors();
        diagnostics = rig.Diagnostics();
    }
    EXPECT_TRUE(SameImage(images[1], images[0], 4, 0, 64));
    EXPECT_EQ(errors[0], errors[1]);
    std::vector<uint8_t> noise(64 * 64 * 4);
    Rig::Noise(noise, 21);
    EXPECT_TRUE(images[0] != noise) << "nothing drawn\n" << diagnostics;
}

// Instance names join the case name, _16 or _32, and the direction.
INSTANTIATE_TEST_SUITE_P(Cases, TexturedLoopTest,
                         ::testing::Combine(::testing::ValuesIn(kLoopCases), ::testing::Values(1u, 2u), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == 1 ? "_16" : "_32") +
                                    (std::get<2>(info.param) ? "_backward" : "_forward");
                         });

// --- RUZIZ 500TX / MX texels from the local buffer -----------------------------------------

struct TxFormatCase {
    const char* name;
    // Bits per texel are 1 << log2Bpp, so 5 gives 32 bits and 2 gives 4 bits.
    uint32_t log2Bpp;
    // Written as bit 1 of TextureFormatControlTX.
    bool alphaBit;
    // Written from bit 3 of TextureFormatControlTX.
    uint32_t mode;
    std::function<Colour(uint32_t raw)> decode; // nullptr: palettised
};

Colour Widen(uint32_t raw, int rs, int rb, int gs, int gb, int bs, int bb, int as, int ab)
{
    // Each field is shifted up to 8 bits without copying its top bits down, so a 5-bit 31 becomes
    // 248. A field with no bits reads as 255.
    auto w = [raw](int shift, int bits) { return bits ? int(((raw >> shift) & ((1u << bits) - 1)) << (8 - bits)) : 255; };
    return {w(rs, rb), w(gs, gb), w(bs, bb), w(as, ab)};
}

// Nine formats, each run on two chips in both layouts, give 36 instances.
const TxFormatCase kTxFormats[] = {
    {"argb8888", 5, false, 0, [](uint32_t v) { return FromArgbWord(v); }},
    {"rgb555", 4, true, 2, [](uint32_t v) { return Widen(v, 10, 5, 5, 5, 0, 5, 0, 0); }},
    {"argb1555", 4, true, 3, [](uint32_t v) { return Widen(v, 10, 5, 5, 5, 0, 5, 15, 1); }},
    {"argb4444", 4, false, 3, [](uint32_t v) { return Widen(v, 8, 4, 4, 4, 0, 4, 12, 4); }},
    {"rgb565", 4, false, 2, [](uint32_t v) { return Widen(v, 11, 5, 5, 6, 0, 5, 0, 0); }},
    {"rgb332", 3, false, 2, [](uint32_t v) { return Widen(v, 5, 3, 2, 3, 0, 2, 0, 0); }},
    {"argb1232", 3, false, 3, [](uint32_t v) { return Widen(v, 5, 2, 2, 3, 0, 2, 7, 1); }},
    {"index8", 3, true, 3, nullptr},
    {"index4", 2, false, 0, nullptr},
};

class TxFormatTest : public ::testing::TestWithParam<std::tuple<TxFormatCase, const char*, bool>> {};

// The TX download sequence: raw source words through the local-buffer window, patched when
// asked; then a rectangle samples them.
TEST_P(TxFormatTest, TexelsDecodedFromTheLocalBuffer)
{
    const auto& [f, profile, patched] = GetParam();
    Rig rig(profile);
    Rig::Noise(rig.Fb(), 12);
    const uint32_t bits = 1u << f.log2Bpp;
    // The mask keeps raw values within the texel width. Thirty-two bits is a separate case because
    // 1u << 32 is undefined.
    auto raw = [bits](int s, int t) { return uint32_t((s * 0x9e3779b1u + t * 0x85ebca6bu) ^ (s * t) * 0x27d4eb2fu) & (bits == 32 ? ~0u : (1u << bits) - 1); };
    // Packed texel words: 256 * bits / 32, for example 32 words at 4 bits.
    std::vector<uint32_t> words(16 * 16 * bits / 32);
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 16; ++s) {
            // Texels fill each word from bit 0 up. The 4-bit texel (s 9, t 0) lands at bit 36,
            // which is word 1, shift 4.
            const uint32_t bit = uint32_t(t * 16 + s) * bits;
            words[bit / 32] |= raw(s, t) << (bit % 32);
        }
    rig.Send({{DepthWindowBase, kLbTexWord}, {0x092, 3}, {DirectWriteAddress, 0},
              {DepthReadControl, patched ? ((16u * bits / 8 >> 8) << 22 | 0x80000u) : 0u}});
    // The packed words follow as DirectWriteData from DepthWindowBase, and DownloadEnd closes the
    // download.
    rig.Hold(DirectWriteData, words);
    rig.Send({{DownloadEnd, 0}});
    // Word 0x1000 lies past the 256 words of 32-bit texels starting at word 0x400.
    const uint32_t lutWord = 0x1000;
    for (int i = 0; i < 256; ++i)
        Put(rig.Lb(), uint64_t(lutWord + i) * 4, 4, RedLow(PaletteEntry(i)));
    Writes lut;
    for (int i = 0; i < 16; ++i)
        lut.push_back({TexelLutEntry + uint32_t(i), RedLow(PaletteEntry(200 + i))});
    rig.Send(Context(rig) + lut +
             Writes{{TextureBaseTX, kLbTexWord * 32},
                    {TextureReadControlTX, 1 | 4 << 1 | 4 << 5 | f.log2Bpp << 9 | (patched ? 1u << 13 : 0u)},
                    {TextureFormatControlTX, (f.alphaBit ? 2u : 0u) | f.mode << 3},
                    {TexelLutAddress, lutWord},
                    {TexelLutSource, bits == 8 ? 0x10000u : 0u}});
    const Coords c{0, 0x10000, 0, 0, 0, 0x10000};
    auto want = Expected(rig.FbCopy(), 8, 8, 16, 16, c, 16, 0, 0,
                         [&](int s, int t) {
                             if (f.decode)
                                 return f.decode(raw(s, t));
                             // index8 looks up the full byte in memory. index4 uses the registers
                             // with the low nibble.
                             return bits == 8 ? PaletteEntry(int(raw(s, t))) : PaletteEntry(200 + int(raw(s, t) & 15));
                         },
                         [](Colour t, int, int) { return std::optional(t); });
    rig.Send(Rect3D(8, 8, 16, 16, c));
    EXPECT_TRUE(SameImage(rig.Fb(), want, 4, 0, 64)) << f.name << "\n" << rig.Diagnostics();
    EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Texture3D, TxFormatTest,
                         ::testing::Combine(::testing::ValuesIn(kTxFormats), ::testing::Values("ruziz500tx-delta", "ruzizmx"),
                                            ::testing::Bool()),
                         [](const auto& i) {
                             return std::string(std::get<0>(i.param).name) + "_" + (std::string(std::get<1>(i.param)) == "ruzizmx" ? "mx" : "tx") +
                                    (std::get<2>(i.param) ? "_patched" : "_linear");
                         });

// --- colour keys ---------------------------------------------------------------------------

bool InKey(Colour t, Colour lo, Colour hi)
{
    // Every channel is tested inclusively at both ends.
    return t.r >= lo.r && t.r <= hi.r && t.g >= lo.g && t.g <= hi.g && t.b >= lo.b && t.b <= hi.b && t.a >= lo.a && t.a <= hi.a;
}

// Key colour: texels whose red lies in 0x40..0x9f with any green, blue and alpha.
const Colour kKeyLow{0x40, 0, 0, 0}, kKeyHigh{0x9f, 255, 255, 255};

TEST(Texture3D, VovezoziKeyDiscardsKeyedTexels)
{
    Rig rig("vovezozi");
    Rig::Noise(rig.Fb(), 13);
    WriteLinearTexture(rig, Pattern);
    const Coords c{0, 0x10000, 0, 0, 0, 0x10000};
    // A white constant under modulate passes unkeyed texels through unchanged.
    rig.Send(Context(rig) + VovezoziTexture32() +
             Writes{{KeyColourLow, RedLow(kKeyLow)}, {KeyColourHigh, RedLow(kKeyHigh)}, {ChromaTestControl, 4}, {TexelBlendControl, 1},
                    {ConstantColour, 0xffffffff}});
    // A keyed texel returns nullopt, so the noise under it remains.
    auto want = Expected(rig.FbCopy(), 0, 0, 16, 16, c, 16, 0, 0, Pattern, [](Colour t, int, int) {
        return InKey(t, kKeyLow, kKeyHigh) ? std::nullopt : std::optional(t);
    });
    rig.Send(Rect3D(0, 0, 16, 16, c));
    EXPECT_TRUE(SameImage(rig.Fb(), want, 4, 0, 64)) << rig.Diagnostics();
}

// The MX keys through alpha: a keyed texel gets alpha 0 and the blend (SRCALPHA, INVSRCALPHA)
// leaves the destination.
TEST(Texture3D, MxKeyGivesKeyedTexelsAlphaZero)
{
    Rig rig("ruzizmx");
    Rig::Noise(rig.Fb(), 14);
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 16; ++s)
            Put(rig.Lb(), (kLbTexWord + uint64_t(t * 16 + s)) * 4, 4, Argb(Pattern(s, t)) | 0xff000000u);
    const Coords c{0, 0x10000, 0, 0, 0, 0x10000};
    // Kept so the expectation can read the destination under keyed texels.
    const std::vector<uint8_t> before = rig.FbCopy();
    rig.Send(Context(rig) + Writes{{TextureBaseTX, kLbTexWord * 32}, {TextureReadControlTX, 1 | 4 << 1 | 4 << 5 | 5 << 9},
                                   {TextureFormatControlTX, 0}, {TexelBlendControl, 1}, {ConstantColour, 0xffffffff},
                                   {TexelKeyLowMX, RedLow(kKeyLow)}, {TexelKeyHighMX, RedLow(kKeyHigh)}, {TextureControlMX, 3},
                                   {BlendControl, 1 | 4 << 1 | 5 << 5}});
    // Pattern's alpha is replaced by 255, to match the texels stored in the local buffer.
    auto want = Expected(before, 0, 0, 16, 16, c, 16, 0, 0, [](int s, int t) { auto p = Pattern(s, t); p.a = 255; return p; },
                         [&](Colour t, int x, int y) -> std::optional<Colour> {
                             if (!InKey(t, kKeyLow, kKeyHigh))
                                 return t;
                             // A keyed texel gets alpha 0, so the blend returns the destination
                             // from before the draw.
                             return FromArgbWord(Get(before, uint64_t(y * 64 + x) * 4, 4));
                         });
    rig.Send(Rect3D(0, 0, 16, 16, c));
    EXPECT_TRUE(SameImage(rig.Fb(), want, 4, 0, 64)) << rig.Diagnostics();
}

} // namespace
} // namespace board::drawing
