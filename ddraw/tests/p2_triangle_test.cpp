// Triangles through the VOVEZOZI 2's own setup unit: the same triangles drawn by the host set-up
// of a VOVEZOZI give the same pixels; the fast routines draw what the general one draws; culling
// by the sign word, the vertex cache and the per-vertex values are checked on the pixels and on
// the register trace the chip received.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "ddraw/src/p2_tri.h"
#include "ddraw/tests/setup_machine.h"

namespace {

const char* const kP2Profiles[] = {"vovezozi2-pci", "vovezozi2-agp"};
const DisplayMode k24{640, 480, kPixel24};

constexpr uint32_t X0 = FloatVertexBank0 + 10, X1 = FloatVertexBank1 + 10, X2 = FloatVertexBank2 + 10;

// The pixel bits that hold colour: the routines send the vertex alpha with the packed colour,
// where the host set-up leaves the alpha the chip holds, and both land in the target's alpha.
uint32_t ColourBits(const DisplayMode& mode) { return mode.pixelSize == kPixel32 ? 0xFFFFFF : 0x7FFF; }

std::string Where(const char* profile, bool fifo, const char* what)
{
    return std::string(profile) + (fifo ? ", FIFO, " : ", DMA, ") + what;
}

// --- the same pixels as the host set-up ---------------------------------------------------------

TEST(P2Triangles, UntexturedPixelsMatchTheVovezoziHostSetUp)
{
    for (const char* profile : kP2Profiles)
        for (bool fifo : {false, true})
            for (const DisplayMode& mode : {k32, k1555})
                for (const StateCase& sc : kUntexturedStates) {
                    SCOPED_TRACE(Where(profile, fifo, sc.name) + (mode.pixelSize == kPixel32 ? ", 32 bpp" : ", 16 bpp"));
                    std::vector<Vertex> scene = kScene;
                    if (sc.oneAlpha)
                        for (Vertex& v : scene)
                            v.color = (v.color & 0xFFFFFF) | 0x70000000;
                    std::vector<uint32_t> a, b;
                    {
                        SetupUnitMachine p2(profile, fifo, {}, mode);
                        ASSERT_EQ(p2.Ctx()->UseSetupUnit, 1u);
                        p2.Set(sc.states);
                        EXPECT_EQ(p2.Draw(scene, kSceneTris), DD_OK);
                        EXPECT_EQ(std::string(p2.Routine()).rfind("P2_Tri_XY", 0), 0u) << p2.Routine();
                        EXPECT_EQ(p2.TheChip().Errors(), std::vector<std::string>{});
                        EXPECT_EQ(p2.Values(DrawTriangle).size(), kSceneTris.size());
                        a = p2.Pixels();
                    }
                    {
                        SetupUnitMachine host("vovezozi", fifo, {}, mode);
                        ASSERT_EQ(host.Ctx()->UseSetupUnit, 0u);
                        host.Set(sc.states);
                        EXPECT_EQ(host.Draw(scene, kSceneTris), DD_OK);
                        b = host.Pixels();
                    }
                    EXPECT_EQ(DifferingPixels(a, b, ColourBits(mode)), 0);
                    EXPECT_GT(std::count_if(a.begin(), a.end(), [](uint32_t p) { return p != 0; }), 500);
                }
}

// Colours, fog bytes and depths that differ at every corner of the textured quad. The speculars
// hold the fog byte alone, so that F is the byte over 256 as the host takes it.
std::vector<Vertex> ShadedQuad(uint32_t colour)
{
    std::vector<Vertex> quad = kTexturedQuad;
    const uint32_t speculars[] = {0xFF000000, 0x80000000, 0x20000000, 0xC0000000};
    const float depths[] = {0.2f, 0.4f, 0.6f, 0.8f};
    for (size_t i = 0; i < quad.size(); ++i)
        quad[i].color = colour, quad[i].specular = speculars[i], quad[i].z = depths[i];
    return quad;
}

TEST(P2TexturedTriangles, TexelsMatchTheVovezoziHostSetUpWithinATexelStep)
{
    struct Case {
        const char* name;
        States states;
        const char* routine; // by DMA; FIFO mode takes the general routine
        // A channel: the fog planes are set up from F, the host's from the byte; the host's
        // colour planes fall short of white here and there.
        int tolerance;
    } cases[] = {
        {"copy", {}, "P2_Tri_XYZ_STQ_RGBFS", 0},
        {"copy, fog", {{D3DRENDERSTATE_FOGENABLE, 1}, {D3DRENDERSTATE_FOGCOLOR, 0x00806040}}, "P2_Tri_XYZ_STQ_RGBFS", 2},
        {"modulated, depth", {{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE}, {D3DRENDERSTATE_ZENABLE, 1},
          {D3DRENDERSTATE_TEXTUREPERSPECTIVE, 1}},
         "P2_GouraudTextureZ", 1},
    };
    for (const Case& c : cases)
        for (const char* profile : kP2Profiles)
            for (bool fifo : {false, true}) {
                SCOPED_TRACE(Where(profile, fifo, c.name));
                std::vector<uint32_t> a, b;
                for (bool p2 : {true, false}) {
                    SetupUnitMachine m(p2 ? profile : "vovezozi", fifo);
                    m.Texture(16, 1, Checker);
                    m.Set(c.states);
                    EXPECT_EQ(m.Draw(ShadedQuad(0xFFFFFFFF), kQuadTris), DD_OK);
                    EXPECT_EQ(m.TheChip().Errors(), std::vector<std::string>{});
                    if (p2) {
                        EXPECT_STREQ(m.Routine(), fifo ? "P2_Tri_XYZ_STQ_RGBFS" : c.routine);
                    }
                    (p2 ? a : b) = m.Pixels();
                }
                // The cache leaves the second triangle's vertices in other banks than the host's
                // order, and the unit's float order follows the banks: more pixels round the
                // other way at a texel's edge than on the Delta, none further.
                EXPECT_GT(WithinATexelStep(a, b, c.tolerance), c.tolerance == 0 ? 64 * 64 * 3 / 4 : 64 * 64 / 3);
            }
}

// --- the fast routines --------------------------------------------------------------------------

// A strip of six triangles over the target, seen in perspective, with colours, speculars and
// fog bytes that differ at every vertex.
const std::vector<Vertex> kStrip = {
    {2, 2, 0.1f, 1.0f, 0xFFFFFFFF, 0xFF000000, 0, 0},        {4, 62, 0.3f, 0.9f, 0xFF80C0FF, 0xC0404040, 0, 1},
    {22, 4, 0.5f, 0.8f, 0xFFFF8040, 0x80FF8000, 0.33f, 0},   {21, 60, 0.2f, 0.7f, 0xFF60FF60, 0x40202020, 0.33f, 1},
    {43, 2, 0.9f, 0.6f, 0xFFC0C0C0, 0x20808080, 0.67f, 0},   {42, 63, 0.4f, 0.5f, 0xFF4080FF, 0xE0101010, 0.67f, 1},
    {62, 3, 0.6f, 0.4f, 0xFFFFFF80, 0x60C0C0C0, 1, 0},       {61, 61, 0.8f, 0.3f, 0xFF8080FF, 0xA0000000, 1, 1},
};
// Even triangles (n, n+1, n+2), odd ones (n+1, n, n+2): each shares two vertices with the last.
const std::vector<Tri> kStripTris = {{0, 1, 2, 0}, {2, 1, 3, 0}, {2, 3, 4, 0}, {4, 3, 5, 0}, {4, 5, 6, 0}, {6, 5, 7, 0}};

const States kFastBase = {{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRENDERSTATE_ZENABLE, 1},
                          {D3DRENDERSTATE_TEXTUREPERSPECTIVE, 1}, {D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE}};

struct FastCase {
    const char* name;
    States states;
    uint32_t levels;
    const char* fast;
    const char* general;
    Renderer generalRoutine;
};
const FastCase kFastCases[] = {
    {"gouraud texture z", {}, 1, "P2_GouraudTextureZ", "P2_Tri_XYZ_STQ_RGBFS", P2_Tri_XYZ_STQ_RGBFS},
    {"specular", {{D3DRENDERSTATE_SPECULARENABLE, 1}}, 1, "P2_GouraudTextureKSZ", "P2_Tri_XYZ_STQ_RGBFS", P2_Tri_XYZ_STQ_RGBFS},
    {"fog", {{D3DRENDERSTATE_FOGENABLE, 1}, {D3DRENDERSTATE_FOGCOLOR, 0x00306090}}, 1, "P2_GouraudTextureFogZ",
     "P2_Tri_XYZ_STQ_RGBFS", P2_Tri_XYZ_STQ_RGBFS},
    {"mipmapped", {}, 7, "P2_GouraudTextureZMM", "P2_MipTri_XYZ_STQ_RGBFS", P2_MipTri_XYZ_STQ_RGBFS},
};

uint32_t FastTexel(uint32_t level, uint32_t x, uint32_t y) { return level ? kLevelColours[level] : Checker(0, x, y); }

TEST(P2FastTriangles, DrawThePixelsOfTheGeneralRoutineWhichFifoModeTakes)
{
    for (const FastCase& c : kFastCases)
        for (const char* profile : kP2Profiles) {
            SCOPED_TRACE(std::string(profile) + ", " + c.name);
            std::vector<uint32_t> fast, direct, fifo;
            {
                SetupUnitMachine m(profile, false);
                m.Texture(64, c.levels, FastTexel);
                m.Set(kFastBase);
                m.Set(c.states);
                EXPECT_EQ(m.Draw(kStrip, kStripTris), DD_OK);
                EXPECT_STREQ(m.Routine(), c.fast);
                EXPECT_EQ(m.Values(DrawTriangle).size(), kStripTris.size());
                EXPECT_EQ(m.TheChip().Errors(), std::vector<std::string>{});
                fast = m.Pixels();
                // The general routine called on the same state draws the same.
                m.Clear();
                m.Run(c.generalRoutine, kStrip, kStripTris);
                direct = m.Pixels();
            }
            {
                SetupUnitMachine m(profile, true);
                m.Texture(64, c.levels, FastTexel);
                m.Set(kFastBase);
                m.Set(c.states);
                EXPECT_EQ(m.Draw(kStrip, kStripTris), DD_OK);
                EXPECT_STREQ(m.Routine(), c.general) << "FIFO mode never takes a fast routine";
                fifo = m.Pixels();
            }
            EXPECT_EQ(DifferingPixels(fast, fifo, ~0u), 0);
            EXPECT_EQ(DifferingPixels(fast, direct, ~0u), 0);
            EXPECT_GT(std::count_if(fast.begin(), fast.end(), [](uint32_t p) { return p != 0; }), 3000);
        }
}

} // namespace
