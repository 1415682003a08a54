// Triangles through the setup unit of the boards with a Delta: the same triangles drawn by the
// host set-up of a twin board give the same pixels; the vertex banks, the fan continuation and
// the per-triangle choices are checked on the register trace the chip received.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ddraw/src/delta_tri.h"
#include "ddraw/src/renderstate.h"
#include "ddraw/tests/setup_machine.h"

namespace {

using namespace board;

using DeltaMachine = SetupUnitMachine;

// Pairs a board profile that should draw through the setup unit with one that should not, each
// with its own options; the untextured test draws the same scene on both and compares the pixels.
struct Twins {
    const char* name;
    const char* delta;
    D3DMachine::Options deltaOptions;
    const char* host;
    D3DMachine::Options hostOptions;
};
// The first pair uses one profile twice and turns the setup unit off on the host side only through
// the DisableDelta option; the second pair uses two profiles.
const Twins kUntexturedTwins[] = {
    {"VOVEZOZI + Delta", "vovezozi-delta", {}, "vovezozi-delta", {{"Direct3DHAL.DisableDelta", "1"}}},
    {"RUZIZ 500TX", "ruziz500tx-delta", {}, "ruziz500tx", {}},
};

// --- the same pixels as the host set-up ---------------------------------------------------------

TEST(DeltaTriangles, UntexturedPixelsMatchTheHostSetUpTwin)
{
    // Every combination of twin pair, transport (FIFO or DMA), display mode and state case is
    // drawn, and the SCOPED_TRACE label below names the combination in any failure.
    for (const Twins& twins : kUntexturedTwins)
        for (bool fifo : {false, true})
            for (const DisplayMode& mode : {k32, k1555})
                for (const StateCase& sc : kUntexturedStates) {
                    SCOPED_TRACE(std::string(twins.name) + (fifo ? ", FIFO, " : ", DMA, ") +
                                 (mode.pixelSize == kPixel32 ? "32 bpp, " : "16 bpp, ") + sc.name);
                    // A copy, so that the alpha rewrite below never changes kScene for later
                    // cases.
                    std::vector<Vertex> scene = kScene;
                    // Keeps the low 24 colour bits and replaces the alpha byte: 0xFF80C0FF becomes
                    // 0x7080C0FF.
                    if (sc.oneAlpha)
                        for (Vertex& v : scene)
                            v.color = (v.color & 0xFFFFFF) | 0x70000000;
                    // One board at a time: the machines share the bus.
                    std::vector<uint32_t> a, b;
                    {
                        DeltaMachine delta(twins.delta, fifo, twins.deltaOptions, mode);
                        // Without this the comparison could set host against host and pass
                        // trivially.
                        ASSERT_EQ(delta.Ctx()->UseSetupUnit, 1u);
                        delta.Set(sc.states);
                        EXPECT_EQ(delta.Draw(scene, kSceneTris), DD_OK);
                        // rfind with position 0 only matches at the start, so this checks that the
                        // routine name begins with "Delta_Tri_".
                        EXPECT_EQ(std::string(delta.Routine()).rfind("Delta_Tri_", 0), 0u) << delta.Routine();
                        EXPECT_EQ(delta.TheChip().Errors(), std::vector<std::string>{});
                        // Exactly one DrawTriangle write per record in kSceneTris.
                        EXPECT_EQ(delta.Values(DrawTriangle).size(), kSceneTris.size());
                        // The pixels are taken before the block ends, because the machine is
                        // destroyed there.
                        a = delta.Pixels();
                    }
                    {
                        DeltaMachine host(twins.host, fifo, twins.hostOptions, mode);
                        // The twin must really use the host set-up, or the comparison would prove
                        // nothing.
                        ASSERT_EQ(host.Ctx()->UseSetupUnit, 0u);
                        host.Set(sc.states);
                        EXPECT_EQ(host.Draw(scene, kSceneTris), DD_OK);
                        b = host.Pixels();
                    }
                    // The mask ~0u compares every bit, so the two set-ups must agree exactly.
                    EXPECT_EQ(DifferingPixels(a, b, ~0u), 0);
                    // A floor on lit pixels stops two blank targets from matching.
                    EXPECT_GT(std::count_if(a.begin(), a.end(), [](uint32_t p) { return p != 0; }), 500);
                }
}

// --- fans, flat runs and culling ------------------------------------------------------------------


TEST(DeltaTriangles, AFanSendsOneVertexATriangleIntoAlternatingBanksWhileCulling)
{
    // Word 10 of each float vertex bank serves as the marker for which bank a vertex was written
    // to.
    constexpr uint32_t X0 = FloatVertexBank0 + 10, X1 = FloatVertexBank1 + 10, X2 = FloatVertexBank2 + 10;
    for (bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "DMA");
        std::vector<uint32_t> culledPixels;
        {
            DeltaMachine culled("ruziz500tx-delta", fifo);
            culled.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRENDERSTATE_CULLMODE, D3DCULL_CCW}});
            culled.TheChip().ClearTrace();
            EXPECT_EQ(culled.Draw(kFan, kFanTris), DD_OK);
            // With culling on, the first triangle fills banks 0 to 2 and each of the three
            // continuations writes one vertex, alternating between banks 1 and 2.
            EXPECT_EQ(culled.Tags({X0, X1, X2}), (std::vector<uint32_t>{X0, X1, X2, X1, X2, X1}));
            EXPECT_EQ(culled.Values(X1).back(), Bits(kFan[1].x)) << "the last triangle closes the fan on vertex 1";
            // Colours go with the vertices sent.
            EXPECT_EQ(culled.Tags({FixedVertexBank0 + 5, FixedVertexBank1 + 5, FixedVertexBank2 + 5}).size(), 6u);
            // Four triangles are drawn from only six vertex writes.
            EXPECT_EQ(culled.Values(DrawTriangle).size(), 4u);
            EXPECT_EQ(culled.TheChip().Errors(), std::vector<std::string>{});
            culledPixels = culled.Pixels();
        }
        // Without culling each triangle goes in full: twelve vertex writes for the same four
        // draws, and identical pixels.
        DeltaMachine plain("ruziz500tx-delta", fifo);
        plain.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}});
        plain.TheChip().ClearTrace();
        EXPECT_EQ(plain.Draw(kFan, kFanTris), DD_OK);
        EXPECT_EQ(plain.Tags({X0, X1, X2}), (std::vector<uint32_t>{X0, X1, X2, X0, X1, X2, X0, X1, X2, X0, X1, X2}));
        EXPECT_EQ(plain.Values(DrawTriangle).size(), 4u);
        EXPECT_EQ(culledPixels, plain.Pixels());
        // The pixel check only means something if the fan covers a real area.
        EXPECT_GT(std::count_if(culledPixels.begin(), culledPixels.end(), [](uint32_t p) { return p != 0; }), 1500);
    }
}

// A culled record carries a run count that makes the culled triangle skip the records after it as
// well.
TEST(DeltaTriangles, ACulledTriangleTakesItsFlatRunWithIt)
{
    // Seven small squares' worth of triangles in a row; the first is wound against the cull mode.
    std::vector<Vertex> v;
    std::vector<Tri> tris;
    for (uint16_t i = 0; i < 7; ++i) {
        // Each triangle sits in its own 8-pixel column: i = 0 spans x 2 to 8, and i = 6 spans x 50
        // to 56, all over rows 10 to 20.
        const float x = 2.0f + 8.0f * i;
        v.push_back({x, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0});
        v.push_back({x + 6, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0});
        v.push_back({x, 20, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0});
        const uint16_t b = uint16_t(3 * i);
        // Only the first record is reversed and carries 5. The asserts below show that it and the
        // next five records are dropped, which leaves triangle 6 as the only one drawn.
        tris.push_back(i == 0 ? Tri{b, uint16_t(b + 2), uint16_t(b + 1), 5} : Tri{b, uint16_t(b + 1), uint16_t(b + 2), 0});
    }
    // This is twice the signed area of a forward-wound triangle. For (2,10), (8,10), (2,20) it is
    // (10−20)(2−2) − (8−2)(10−20) = 60, which is positive, so CCW culling is chosen to keep the
    // forward triangles.
    const float a = (v[1].y - v[2].y) * (v[0].x - v[2].x) - (v[1].x - v[2].x) * (v[0].y - v[2].y);
    const uint32_t keeps = a > 0 ? D3DCULL_CCW : D3DCULL_CW;
    for (bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "DMA");
        DeltaMachine m("vovezozi-delta", fifo);
        m.Set({{D3DRENDERSTATE_CULLMODE, keeps}});
        m.TheChip().ClearTrace();
        EXPECT_EQ(m.Draw(v, tris), DD_OK);
        EXPECT_EQ(m.Values(DrawTriangle).size(), 1u);
        for (int i = 0; i < 7; ++i) {
            // x = 3 + 8i at row 12 falls inside triangle i, for example (3,12) inside (2,10),
            // (8,10), (2,20).
            const int x = 3 + 8 * i;
            EXPECT_EQ(m.Pixel(x, 12) != 0, i == 6) << "triangle " << i;
        }
        // A run longer than the records left ends with the instruction.
        m.TheChip().ClearTrace();
        // The culled record asks to skip 29 more records but only one follows; the run stops at
        // the end of the instruction, so nothing is drawn.
        EXPECT_EQ(m.Draw(v, {{0, 2, 1, 29}, {3, 4, 5, 0}}), DD_OK);
        EXPECT_EQ(m.Values(DrawTriangle).size(), 0u);
        // Culling off draws every triangle in full.
        m.Set({{D3DRENDERSTATE_CULLMODE, D3DCULL_NONE}});
        m.TheChip().ClearTrace();
        EXPECT_EQ(m.Draw(v, tris), DD_OK);
        EXPECT_EQ(m.Values(DrawTriangle).size(), 7u);
        // Bank 0 is written once per triangle, so none of the seven went as a one-vertex
        // continuation.
        EXPECT_EQ(m.Values(FloatVertexBank0 + 10).size(), 7u);
    }
}

// A record marked odd keeps its strip facing by vertex order, and the trace shows it sent in full
// rather than as a continuation.
TEST(DeltaTriangles, OddStripTrianglesGoInFull)
{
    constexpr uint32_t X0 = FloatVertexBank0 + 10, X1 = FloatVertexBank1 + 10, X2 = FloatVertexBank2 + 10;
    DeltaMachine m("ruziz500tx-delta", false);
    m.Set({{D3DRENDERSTATE_CULLMODE, D3DCULL_CCW}});
    m.TheChip().ClearTrace();
    // A strip 1-2-3-4: the second triangle, marked odd, keeps the strip's facing by its order.
    EXPECT_EQ(m.Draw(kFan, {{0, 1, 2, 0}, {0, 2, 3, 30}, {0, 3, 4, 31}}), DD_OK);
    // The first record goes in full, the odd record (30) goes in full again, and the record marked
    // 31 sends one vertex into bank 1.
    EXPECT_EQ(m.Tags({X0, X1, X2}), (std::vector<uint32_t>{X0, X1, X2, X0, X1, X2, X1}));
    EXPECT_EQ(m.Values(DrawTriangle).size(), 3u);
}

TEST(DeltaTriangles, NoRecordsDrawNothing)
{
    DeltaMachine m("ruzizmx-delta", false);
    m.TheChip().ClearTrace();
    EXPECT_EQ(m.Draw(kFan, {}), DD_OK);
    // Calling the routine directly, outside Draw's dispatch, checks that the routine itself draws
    // nothing on an empty record list.
    m.Run(Delta_Tri_XYZ_RGBF, kFan, {});
    EXPECT_EQ(m.Values(DrawTriangle).size(), 0u);
}

// --- colours ----------------------------------------------------------------------------------------

TEST(DeltaTriangles, AdditiveBlendingSendsAlphaZeroAtEveryVertex)
{
    DeltaMachine m("vovezozi-delta", false);
    m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRENDERSTATE_ALPHABLENDENABLE, 1},
           {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE}, {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE}});
    m.TheChip().ClearTrace();
    EXPECT_EQ(m.Draw(kScene, kSceneTris), DD_OK);
    // ONE/ONE blending is what sets BlendSpecial, and the zero alphas below depend on it.
    ASSERT_EQ(m.Ctx()->BlendSpecial, 1u);
    // Offset 8 of each fixed bank; three writes per triangle means every triangle sent alpha at
    // all three vertices.
    const std::vector<uint32_t> alphas = m.Tags({FixedVertexBank0 + 8, FixedVertexBank1 + 8, FixedVertexBank2 + 8});
    EXPECT_EQ(alphas.size(), 3 * kSceneTris.size());
    // The fixed banks are 16 words apart, so bank k's alpha sits at FixedVertexBank0 + 16k + 8.
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t a : m.Values(FixedVertexBank0 + 16 * k + 8))
            EXPECT_EQ(a, 0u);
    // Flat: the constant colour's alpha byte is cleared.
    m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT}});
    m.TheChip().ClearTrace();
    EXPECT_EQ(m.Draw(kScene, {{0, 1, 2, 0}}), DD_OK);
    // The expected constant colour has a zero top byte.
    EXPECT_EQ(m.Values(ConstantColour), std::vector<uint32_t>{0x0040C020u});
}

TEST(DeltaTriangles, MonoFlatFillsWithTheBluesTopFiveBitsInEveryField)
{
    DeltaMachine m("ruziz500tx-delta", false, {}, k1555);
    EXPECT_EQ(m.Draw(kFan, {}), DD_OK); // the state reaches the chip
    m.TheChip().ClearTrace();
    std::vector<Vertex> v = kFan;
    v[0].color = 0xFF1234B7; // blue 10110111: top five bits 10110
    m.Run(Delta_Tri_XY_16BIT_MONO_FLAT, v, {{0, 1, 2, 0}});
    // 0x16 (binary 10110, 22) in each 5-bit field: 0x5800 | 0x2C0 | 0x16 = 0x5AD6.
    const uint32_t grey = 0x16 << 10 | 0x16 << 5 | 0x16;
    // Multiplying by 0x10001 repeats the 16-bit pixel in both halves of the fill word: 0x5AD65AD6.
    EXPECT_EQ(m.Values(BlockFillColour), std::vector<uint32_t>{grey * 0x10001});
    EXPECT_EQ(m.Values(ShadingControl).size(), 2u) << "off during the call, back after";
    // The mask drops bit 15, which in 1555 is the alpha bit, and leaves only the colour fields to
    // compare.
    EXPECT_EQ(m.Pixel(50, 30) & 0x7FFF, grey);
}

TEST(DeltaTriangles, SpecularIntensityGoesToBankOffsetThree)
{
    DeltaMachine m("vovezozi-delta", false);
    m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRENDERSTATE_SPECULARENABLE, 1}});
    EXPECT_EQ(m.Draw(kFan, {}), DD_OK);
    // The routine is run directly below, so the specular flag must already be set from the state.
    ASSERT_NE(m.Ctx()->RenderFlags & kRenderSpecular, 0u);
    m.TheChip().ClearTrace();
    std::vector<Vertex> v = kScene;
    m.Run(Delta_Tri_XYZ_STQ_RGBFS, v, {{0, 1, 2, 0}});
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t s = v[k].specular;
        // Luma weights 0.299, 0.587 and 0.114 on the specular red, green and blue, scaled to 0..1;
        // a specular of 0x00FFFFFF gives ks = 1.0.
        const float ks = (0.299f * float(s >> 16 & 255) + 0.587f * float(s >> 8 & 255) + 0.114f * float(s & 255)) / 255.0f;
        EXPECT_EQ(m.Values(FloatVertexBank0 + 16 * k + 3), std::vector<uint32_t>{Bits(ks)}) << "vertex " << k;
        // No brightening: the colour goes as it is.
        EXPECT_EQ(m.Values(FixedVertexBank0 + 16 * k + 6), std::vector<uint32_t>{(v[k].color >> 8 & 255) << 22});
    }
    EXPECT_EQ(m.Values(DrawTriangle).size(), 1u);
}

// --- textures --------------------------------------------------------------------------------------

TEST(DeltaTexturedTriangles, TexelsMatchTheHostSetUpTwinWithinATexelStep)
{
    // Each case gives the states to set and the routine the setup-unit path must choose for them.
    struct Case {
        const char* name;
        States states;
        const char* routine;
    } cases[] = {
        {"copy", {}, "Delta_Tri_XYZ_STQ_RGBF"},
        {"modulated, specular", {{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE}, {D3DRENDERSTATE_SPECULARENABLE, 1}},
         "Delta_Tri_XYZ_STQ_RGB_FogSpecular"},
        {"modulated, fog", {{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE}, {D3DRENDERSTATE_FOGENABLE, 1},
          {D3DRENDERSTATE_FOGCOLOR, 0x00806040}}, "Delta_Tri_XYZ_STQ_RGBF"},
    };
    // Colours and specular colours that differ at every corner; fog falls off across the quad.
    std::vector<Vertex> quad = kTexturedQuad;
    // Corner colours, and below corner specular colours, that differ so that Gouraud, specular and
    // fog interpolation all show in the pixels.
    const uint32_t colours[] = {0xFFFFFFFF, 0xFF80C0FF, 0xFFFF8040, 0xFF60FF60};
    const uint32_t speculars[] = {0xFF000000, 0x80404040, 0x20FF8000, 0xC0202020};
    for (size_t i = 0; i < quad.size(); ++i)
        quad[i].color = colours[i], quad[i].specular = speculars[i];
    for (const Case& c : cases)
    for (bool fifo : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (fifo ? ", FIFO" : ", DMA"));
        std::vector<uint32_t> a, b;
        // Same profile twice: once through the setup unit, once with DisableDelta for the host
        // set-up.
        for (bool delta : {true, false}) {
            DeltaMachine m("vovezozi-delta", fifo, delta ? D3DMachine::Options{} : D3DMachine::Options{{"Direct3DHAL.DisableDelta", "1"}});
            m.Texture(16, 1, Checker);
            m.Set(c.states);
            // The copy case draws the quad with its own colours; the others draw the recoloured
            // one.
            EXPECT_EQ(m.Draw(c.states.empty() ? kTexturedQuad : quad, kQuadTris), DD_OK);
            EXPECT_EQ(m.TheChip().Errors(), std::vector<std::string>{});
            if (delta) {
                EXPECT_STREQ(m.Routine(), c.routine);
            }
            (delta ? a : b) = m.Pixels();
        }
        // More than 90% of the 64×64 target, that is 3686 pixels, must lie within a texel step of
        // the host result.
        EXPECT_GT(WithinATexelStep(a, b), 64 * 64 * 9 / 10);
        if (c.states.empty()) {
            // Index 5·64 + 5 = 325 is pixel (5,5) of the 64-wide target.
            EXPECT_EQ(a[size_t(5 * 64 + 5)] & 0xFFFFFF, Widened(Checker(0, 1, 1)));
        }
    }
}

TEST(DeltaTexturedTriangles, AVovezoziGetsCoordinatesScaledToItsTextureAndA500TxRawOnes)
{
    struct Case {
        const char* profile;
        float scale;
    } cases[] = {{"vovezozi-delta", 64.0f / 2048}, {"ruziz500tx-delta", 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        DeltaMachine m(c.profile, false);
        m.Texture(64, 1, Checker);
        m.Set({{D3DRENDERSTATE_TEXTUREPERSPECTIVE, 0}});
        // An empty draw makes the texture and state reach the chip before the trace is cleared.
        EXPECT_EQ(m.Draw(kFan, {}), DD_OK);
        m.TheChip().ClearTrace();
        std::vector<Vertex> v = kTexturedQuad;
        v[1].s = 0.75f, v[2].s = 0.75f, v[2].t = 0.5f;
        EXPECT_EQ(m.Draw(v, {{0, 1, 2, 0}}), DD_OK);
        // On the VOVEZOZI, 0.75 × 0.03125 = 0.0234375; on the 500TX, 0.75. Bank 0 offset 2 below
        // holds 1.0 on both.
        EXPECT_EQ(m.Values(FloatVertexBank1 + 0), std::vector<uint32_t>{Bits(0.75f * c.scale)});
        EXPECT_EQ(m.Values(FloatVertexBank2 + 1), std::vector<uint32_t>{Bits(0.5f * c.scale)});
        EXPECT_EQ(m.Values(FloatVertexBank0 + 2), std::vector<uint32_t>{Bits(1.0f)});
        // Pixel (40, 10) samples texel row 0.5 x 11 and, by where its span starts, a column of
        // 0.75 x 39 to 0.75 x 42: whole texels, unscaled by the chip's own factor.
        bool texel = false;
        // 0.75 × 39 = 29.25 and 0.75 × 42 = 31.5 give columns 29 to 31; 0.5 × 11 = 5.5 gives texel
        // row 5.
        for (uint32_t u = 29; u <= 31; ++u)
            texel |= (m.Pixel(40, 10) & 0xFFFFFF) == Widened(Checker(0, u, 5));
        EXPECT_TRUE(texel) << std::hex << m.Pixel(40, 10);
        EXPECT_EQ(m.TheChip().Errors(), std::vector<std::string>{});
    }
}

// --- mip levels ----------------------------------------------------------------------------------------


TEST(DeltaMipTriangles, TheLevelFollowsTheTexelAreaAgainstTheScreenArea)
{
    ExpectTheLevelToFollowTheArea("vovezozi-delta", "Delta_MipPMTri_XYZ_STQ_RGBF", {});
}

TEST(DeltaMipTriangles, AFanContinuationTakesTheLevelOfItsOwnArea)
{
    DeltaMachine m("vovezozi-delta", false);
    m.Texture(64, 7, LevelColour);
    // Both triangles cover 128 screen pixels, but in s,t the first spans 0.25 × 0.25 / 2 = 0.03125
    // and the second 0.25 × 1.0 / 2 = 0.125. Four times the texel area takes one level down.
    const std::vector<Vertex> v = {
        {0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},         {16, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0.25f, 0},
        {16, 16, 0.5f, 1, 0xFFFFFFFF, 0, 0.25f, 0.25f}, {0, 16, 0.5f, 1, 0xFFFFFFFF, 0, 0, 1.0f},
    };
    // Twice the signed area of the first triangle; the cull mode is chosen to keep its winding so
    // both triangles are drawn.
    const float a = (v[1].y - v[2].y) * (v[0].x - v[2].x) - (v[1].x - v[2].x) * (v[0].y - v[2].y);
    m.Set({{D3DRENDERSTATE_CULLMODE, a > 0 ? D3DCULL_CCW : D3DCULL_CW}});
    m.TheChip().ClearTrace();
    EXPECT_EQ(m.Draw(v, {{0, 1, 2, 0}, {0, 2, 3, 31}}), DD_OK);
    // Bank 1 is written twice and bank 0 once, so the record marked 31 sent a single vertex.
    EXPECT_EQ(m.Values(FloatVertexBank1 + 10).size(), 2u) << "the second triangle went as a continuation";
    EXPECT_EQ(m.Values(FloatVertexBank0 + 10).size(), 1u);
    // (12,4) lies above the diagonal in the first triangle, at level 0; (4,12) lies in the second,
    // at level 1.
    EXPECT_EQ(m.Pixel(12, 4) & 0xFFFFFF, Widened(kLevelColours[0]));
    EXPECT_EQ(m.Pixel(4, 12) & 0xFFFFFF, Widened(kLevelColours[1]));
    // The level's base, sizes and layout went with each change.
    EXPECT_EQ(m.Values(TexelBase).back(), m.Ctx()->Texture->Levels[1].TexelOffset);
    // The four-bit field from bit 9 of the read control is checked as it stands after the level
    // change.
    EXPECT_EQ(m.TheChip().Register(TexelReadControl) >> 9 & 15, 5u);
}

// --- the RUZIZ texture unit behind a Delta --------------------------------------------------------------

uint32_t Pattern(uint32_t, uint32_t x, uint32_t y) { return (x * 37 + y * 101 + 7) * 2654435761u ^ (x << 9 | y << 3); }
// Pattern gives 32-bit words that differ from texel to texel; Widen565 keeps only the low 16 bits
// before widening.
uint32_t Widen565(uint32_t v) { return Widened(v & 0xFFFF); }
// Puts each 5-bit field at the top of its byte in 24-bit RGB: 0x7FFF becomes 0xF8F8F8.
uint32_t Widen1555(uint32_t v) { return (v >> 10 & 31) << 19 | (v >> 5 & 31) << 11 | (v & 31) << 3; }
// The same for 4-bit fields: 0x0FFF becomes 0xF0F0F0, and the alpha nibble is dropped.
uint32_t Widen4444(uint32_t v) { return (v >> 8 & 15) << 20 | (v >> 4 & 15) << 12 | (v & 15) << 4; }
uint32_t Widen8888(uint32_t v) { return v & 0xFFFFFF; }

TEST(DeltaRuzizTextures, FormatsFromPatchedAndLinearTexturesDrawTheirTexels)
{
    const DDPIXELFORMAT k1555 = DDrawMachine::Rgb(16, 0x7c00, 0x03e0, 0x001f, 0x8000);
    const DDPIXELFORMAT k4444 = DDrawMachine::Rgb(16, 0x0f00, 0x00f0, 0x000f, 0xf000);
    const DDPIXELFORMAT k8888 = DDrawMachine::Rgb(32, 0xff0000, 0xff00, 0xff, 0xff000000);
    struct Case {
        const char* name;
        const char* profile;
        const char* patchMode; // "1" patched, "2" linear
        DDPIXELFORMAT pf;
        uint32_t (*widen)(uint32_t);
        // Base-two log of the bits per texel: 4 for the 16-bit formats and 5 for 8888.
        uint32_t log2Bpp;
    } cases[] = {
        {"500TX 565 linear", "ruziz500tx-delta", "2", DeltaMachine::k565, Widen565, 4},
        {"500TX 1555 patched", "ruziz500tx-delta", "1", k1555, Widen1555, 4},
        {"MX 4444 patched", "ruzizmx-delta", "1", k4444, Widen4444, 4},
        {"MX 8888 linear", "ruzizmx-delta", "2", k8888, Widen8888, 5},
    };
    for (const Case& c : cases)
        for (bool fifo : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fifo ? ", FIFO" : ", DMA"));
            DeltaMachine m(c.profile, fifo, {{"Direct3DHAL.PatchMode", c.patchMode}});
            m.Texture(c.pf, 64, 1, Pattern);
            // The surface flag shows how the level was downloaded, and it must follow the
            // PatchMode option.
            const bool patched = SurfaceDataOf(&m.levelSurfaces[0]->lcl)->Flags & kSurfDownloadedPatched;
            EXPECT_EQ(patched, c.patchMode[0] == '1');
            EXPECT_EQ(m.Draw(Window(64), kQuadTris), DD_OK);
            EXPECT_STREQ(m.Routine(), "Delta_Tri_XYZ_STQ_RGBF");
            // The three-bit field from bit 9 of the read control must carry log2Bpp.
            EXPECT_EQ(m.TheChip().Register(TextureReadControlTX) >> 9 & 7, c.log2Bpp);
            // Pattern yields 32 bits, so for 16-bit formats only the low half is the stored texel.
            const uint32_t mask = c.pf.dwRGBBitCount == 32 ? ~0u : 0xFFFFu;
            EXPECT_EQ(CompareMagnified(m, [&](uint32_t u, uint32_t v) { return c.widen(Pattern(0, u, v) & mask); }), 0);
            EXPECT_EQ(m.TheChip().Errors(), std::vector<std::string>{});
        }
}

TEST(DeltaRuzizTextures, DecalOnA500TxTakesTheTexelWhateverTheColour)
{
    DeltaMachine m("ruziz500tx-delta", false);
    m.Texture(64, 1, Checker);
    m.Set({{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECAL}});
    // The vertex colour is a dark grey that would change the texel if it were used; decal must
    // still match the raw checker.
    EXPECT_EQ(m.Draw(Window(64, 0xFF404040), kQuadTris), DD_OK);
    EXPECT_EQ(CompareMagnified(m, [](uint32_t u, uint32_t v) { return Widened(Checker(0, u, v)); }), 0);
    // Modulation darkens the same texels.
    m.Set({{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE}});
    EXPECT_EQ(m.Draw(Window(64, 0xFF404040), kQuadTris), DD_OK);
    // The same grey with modulation must change the texel at (4,4).
    EXPECT_NE(m.Pixel(4, 4) & 0xFFFFFF, Widened(Checker(0, 1, 1)));
}

TEST(DeltaRuzizTextures, MxPalettesKeysAndMipBases)
{
    PALETTEENTRY entries[256];
    for (uint32_t i = 0; i < 256; ++i)
        entries[i] = {uint8_t(i * 53 + 9), uint8_t(i * 101 + 77), uint8_t(i * 29 + 200), 0};
    DDRAWI_DDRAWPALETTE_GBL palette{entries};
    const DDPIXELFORMAT kIndex8 = {32, DDPF_PALETTEINDEXED8 | DDPF_RGB, 0, 8, 0, 0, 0, 0};
    for (bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "DMA");
        {
            DeltaMachine m("ruzizmx-delta", fifo);
            // Indices (7x + 13y) & 255; the expected colour below looks up the same formula in the
            // same entries.
            m.Texture(kIndex8, 32, 1, [](uint32_t, uint32_t x, uint32_t y) { return (x * 7 + y * 13) & 255; }, &palette);
            EXPECT_EQ(m.Draw(Window(32), kQuadTris), DD_OK);
            EXPECT_NE(SurfaceDataOf(&m.levelSurfaces[0]->lcl)->LutAddress, 0u) << "the palette went through the stream";
            EXPECT_EQ(CompareMagnified(m, [&](uint32_t u, uint32_t v) {
                          const PALETTEENTRY& e = entries[(u * 7 + v * 13) & 255];
                          return uint32_t(e.peRed) << 16 | uint32_t(e.peGreen) << 8 | e.peBlue;
                      }),
                      0);
        }
        {
            // Magenta texels are keyed out: the target shows through.
            DeltaMachine m("ruzizmx-delta", fifo);
            const DDCOLORKEY key{0xF81F, 0xF81F};
            // Texels where x + y is odd hold the key colour; the others hold green with x in the
            // low bits.
            m.Texture(DeltaMachine::k565, 32, 1, [](uint32_t, uint32_t x, uint32_t y) { return (x + y) & 1 ? 0xF81Fu : 0x07E0u | x; },
                      nullptr, &key);
            EXPECT_EQ(m.Draw(Window(32), kQuadTris), DD_OK);
            EXPECT_NE(m.Ctx()->RenderFlags & kRenderKeyAlpha, 0u);
            EXPECT_EQ(CompareMagnified(m, [](uint32_t u, uint32_t v) {
                          // nullopt marks a keyed texel, where the comparison expects the target
                          // to show through.
                          return (u + v) & 1 ? std::nullopt : std::optional<uint32_t>(Widened(0x07E0u | u));
                      }),
                      0);
        }
        {
            // Every level has its base; the unit samples the top one.
            DeltaMachine m("ruzizmx-delta", fifo);
            m.Texture(64, 7, LevelColour);
            EXPECT_EQ(m.Draw(Window(64), kQuadTris), DD_OK);
            const uint32_t lb = m.d.m.Data().LocalBufferBase;
            for (uint32_t i = 0; i < 7; ++i)
                EXPECT_EQ(m.Values(TextureBaseTX + i).back(), (m.levelSurfaces[i]->gbl.fpVidMem - lb) / 4 * 32) << "level " << i;
            EXPECT_EQ(m.Pixel(5, 5) & 0xFFFFFF, Widened(kLevelColours[0]));
        }
    }
}

} // namespace
