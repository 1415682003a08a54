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

// --- the vertex cache -----------------------------------------------------------------------------

// Which routine a test drives, by the state that picks it.
enum class Kind { General, Fast, Gouraud, Flat };
struct KindCase {
    const char* name;
    Kind kind;
    const char* routine;
};
const KindCase kKinds[] = {{"general", Kind::General, "P2_Tri_XYZ_STQ_RGBFS"},
                           {"fast", Kind::Fast, "P2_GouraudTextureZ"},
                           {"gouraud", Kind::Gouraud, "P2_Tri_XYZ_RGBFS"},
                           {"flat", Kind::Flat, "P2_Tri_XY_FLATS"}};

bool Textured(Kind k) { return k == Kind::General || k == Kind::Fast; }

// The state of kind k, the textured ones modulating a 16 x 16 texture of `texel`.
void Prepare(SetupUnitMachine& m, Kind k, SetupUnitMachine::Texel texel = Checker)
{
    if (Textured(k)) {
        m.Texture(16, 1, texel);
        m.Set({{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE}});
    }
    switch (k) {
    case Kind::General: m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}}); break;
    case Kind::Fast: m.Set(kFastBase); break;
    case Kind::Gouraud: m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRENDERSTATE_ZENABLE, 1}}); break;
    case Kind::Flat: m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT}}); break;
    }
}

// Texture coordinates that follow the position.
std::vector<Vertex> Mapped(std::vector<Vertex> v)
{
    for (Vertex& x : v)
        x.s = x.x / 64, x.t = x.y / 64;
    return v;
}

// The pixels of `tris` drawn by one call, then by one call a triangle on a fresh board: the
// banks a call leaves behind must not change what the next triangle draws. Vertices kept in
// other banks change which vertex the unit sets its planes up from, which moves texels by a
// fraction of a texel and shaded colours by a step: the texture is white here, the vertex
// colours tell the triangles apart.
void ExpectTheSamePixelsOneTriangleACall(const char* profile, Kind kind, const std::vector<Vertex>& v,
                                         const std::vector<Tri>& tris, const States& states = {})
{
    const SetupUnitMachine::Texel white = [](uint32_t, uint32_t, uint32_t) { return 0xFFFFu; };
    std::vector<uint32_t> together;
    {
        SetupUnitMachine m(profile, false);
        Prepare(m, kind, white);
        m.Set(states);
        EXPECT_EQ(m.Draw(v, tris), DD_OK);
        together = m.Pixels();
    }
    SetupUnitMachine m(profile, false);
    Prepare(m, kind, white);
    m.Set(states);
    for (const Tri& t : tris)
        EXPECT_EQ(m.Draw(v, {t}), DD_OK);
    EXPECT_GT(WithinATexelStep(together, m.Pixels(), 1), 64 * 64 * 9 / 10);
    EXPECT_EQ(m.TheChip().Errors(), std::vector<std::string>{});
}

TEST(P2VertexCache, OnlyTheVerticesTheBanksLackAreSent)
{
    struct Case {
        const char* name;
        std::vector<Tri> tris;
        std::vector<uint32_t> sent;
    } cases[] = {
        // The second repeats the first's first and third vertices: its new one goes into bank 1.
        {"fan as a list", {{0, 1, 2, 0}, {0, 2, 3, 0}, {0, 3, 4, 0}}, {X0, X1, X2, X1, X2}},
        // Odd triangles reversed: each takes the bank its new vertex finds free.
        {"strip", {{0, 1, 2, 0}, {2, 1, 3, 0}, {2, 3, 4, 0}}, {X0, X1, X2, X0, X1}},
        {"nothing shared", {{0, 1, 2, 0}, {3, 4, 0, 0}}, {X0, X1, X2, X0, X1, X2}},
        // Only the second is found: the first and the third (always sent) take the free banks.
        {"shared second", {{0, 1, 2, 0}, {3, 1, 2, 0}}, {X0, X1, X2, X0, X2}},
    };
    for (const KindCase& k : {kKinds[0], kKinds[1]})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(k.name) + ", " + c.name);
            {
                SetupUnitMachine m("vovezozi2-pci", false);
                Prepare(m, k.kind);
                m.TheChip().ClearTrace();
                EXPECT_EQ(m.Draw(Mapped(kFan), c.tris), DD_OK);
                EXPECT_STREQ(m.Routine(), k.routine);
                EXPECT_EQ(m.Tags({X0, X1, X2}), c.sent);
                EXPECT_EQ(m.Values(DrawTriangle).size(), c.tris.size());
                // A new call starts with nothing kept.
                m.TheChip().ClearTrace();
                EXPECT_EQ(m.Draw(Mapped(kFan), {c.tris.back()}), DD_OK);
                EXPECT_EQ(m.Tags({X0, X1, X2}), (std::vector<uint32_t>{X0, X1, X2}));
            }
            ExpectTheSamePixelsOneTriangleACall("vovezozi2-pci", k.kind, Mapped(kFan), c.tris);
        }
}

TEST(P2VertexCache, AVertexNamedTwiceInATriangleTakesABankOfItsOwn)
{
    // The second triangle has no area: it must draw nothing, not a triangle on a stale bank.
    for (const KindCase& k : {kKinds[0], kKinds[1]}) {
        SCOPED_TRACE(k.name);
        std::vector<uint32_t> alone;
        {
            SetupUnitMachine m("vovezozi2-pci", false);
            Prepare(m, k.kind);
            EXPECT_EQ(m.Draw(Mapped(kFan), {{0, 1, 2, 0}}), DD_OK);
            alone = m.Pixels();
        }
        SetupUnitMachine m("vovezozi2-pci", false);
        Prepare(m, k.kind);
        m.TheChip().ClearTrace();
        EXPECT_EQ(m.Draw(Mapped(kFan), {{0, 1, 2, 0}, {2, 2, 3, 0}}), DD_OK);
        EXPECT_EQ(m.Tags({X0, X1, X2}), (std::vector<uint32_t>{X0, X1, X2, X0, X1}));
        EXPECT_EQ(DifferingPixels(m.Pixels(), alone, ~0u), 0);
    }
}

TEST(P2VertexCache, AfterATriangleTheWrapChangedTheNextSendsAllThree)
{
    // The first triangle crosses the seam in s; the second and third do not. No two vertices share
    // a line, so the unit's planes start from the same vertex whatever banks hold them.
    const std::vector<Vertex> v = {
        {4, 4, 0.5f, 1, 0xFFFF0000, 0, 0.1f, 0.1f},  {6, 58, 0.5f, 1, 0xFF00FF00, 0, 0.9f, 0.9f},
        {30, 6, 0.5f, 1, 0xFF0000FF, 0, 0.95f, 0.1f}, {32, 60, 0.5f, 1, 0xFFFFFF00, 0, 0.85f, 0.9f},
        {60, 2, 0.5f, 1, 0xFF00FFFF, 0, 0.8f, 0.1f},
    };
    const std::vector<Tri> tris = {{0, 1, 2, 0}, {2, 1, 3, 0}, {2, 3, 4, 0}};
    for (uint32_t wrap : {0u, 1u}) {
        SCOPED_TRACE(wrap ? "wrapping" : "not wrapping");
        SetupUnitMachine m("vovezozi2-pci", false);
        Prepare(m, Kind::General);
        m.Set({{D3DRENDERSTATE_WRAPU, wrap}});
        m.TheChip().ClearTrace();
        EXPECT_EQ(m.Draw(v, tris), DD_OK);
        const std::vector<uint32_t> sent = wrap ? std::vector<uint32_t>{X0, X1, X2, X0, X1, X2, X1}
                                                : std::vector<uint32_t>{X0, X1, X2, X0, X1};
        EXPECT_EQ(m.Tags({X0, X1, X2}), sent);
        // The wrapped vertex went moved on by one, and the next triangle sent it unmoved.
        EXPECT_EQ(m.Values(FloatVertexBank0)[0], Bits((wrap ? 1.1f : 0.1f) * m.Ctx()->TexScaleS));
        ExpectTheSamePixelsOneTriangleACall("vovezozi2-pci", Kind::General, v, tris, {{D3DRENDERSTATE_WRAPU, wrap}});
    }
}

TEST(P2VertexCache, ATriangleTheRebaseMovedIsSentWhole)
{
    // Past a 16-texel texture's limit of 128 the rebase moves a triangle's s by a whole number
    // of its own: 125-127 for the first, 117-127 for the second, which shares two vertices.
    const std::vector<Vertex> v = {
        {4, 4, 0.5f, 1, 0xFFFFFFFF, 0, 130, 0}, {6, 58, 0.5f, 1, 0xFFFFFFFF, 0, 131, 1},
        {30, 6, 0.5f, 1, 0xFFFFFFFF, 0, 132, 0}, {32, 60, 0.5f, 1, 0xFFFFFFFF, 0, 140, 1},
        {60, 2, 0.5f, 1, 0xFFFFFFFF, 0, 20, 0},
    };
    SetupUnitMachine m("vovezozi2-pci", false);
    Prepare(m, Kind::General);
    m.TheChip().ClearTrace();
    EXPECT_EQ(m.Draw(v, {{0, 1, 2, 0}, {2, 1, 3, 0}, {2, 3, 4, 0}}), DD_OK);
    EXPECT_EQ(m.Tags({X0, X1, X2}), (std::vector<uint32_t>{X0, X1, X2, X0, X1, X2, X0, X1, X2}));
    const float scale = m.Ctx()->TexScaleS;
    // Vertex 2 (s 132) went first into bank 2 rebased by 5, then into bank 0 by 13.
    EXPECT_EQ(m.Values(FloatVertexBank2)[0], Bits(127 * scale));
    EXPECT_EQ(m.Values(FloatVertexBank0)[1], Bits(119 * scale));
    EXPECT_EQ(m.Values(FloatVertexBank2).back(), Bits(7 * scale));
}

TEST(P2VertexCache, TheFanRoutinesContinueAFanByTheSignWord)
{
    for (const KindCase& k : {kKinds[2], kKinds[3]}) {
        SCOPED_TRACE(k.name);
        SetupUnitMachine m("vovezozi2-agp", false);
        Prepare(m, k.kind);
        const float area = (kFan[1].y - kFan[2].y) * (kFan[0].x - kFan[2].x) - (kFan[1].x - kFan[2].x) * (kFan[0].y - kFan[2].y);
        m.Set({{D3DRENDERSTATE_CULLMODE, area > 0 ? D3DCULL_CCW : D3DCULL_CW}});
        m.TheChip().ClearTrace();
        EXPECT_EQ(m.Draw(kFan, kFanTris), DD_OK);
        EXPECT_STREQ(m.Routine(), k.routine);
        EXPECT_EQ(m.Tags({X0, X1, X2}), (std::vector<uint32_t>{X0, X1, X2, X1, X2, X1}));
        EXPECT_EQ(m.Values(DrawTriangle).size(), kFanTris.size());
        // Every triangle drawn: the flat one in its first vertex's colour, the fan's centre.
        if (k.kind == Kind::Flat) {
            EXPECT_EQ(m.Pixel(50, 32) & 0xFFFFFF, kFan[0].color & 0xFFFFFF);
        }
        for (const auto& [x, y] : {std::pair{50, 32}, std::pair{32, 50}, std::pair{12, 32}, std::pair{32, 12}})
            EXPECT_NE(m.Pixel(x, y), 0u) << x << ", " << y;
    }
}

// Known to differ: the unit sets a triangle's planes up from the vertices in bank order where
// two share a line, walking them without sub-pixel correction, so the same flat-topped triangle
// in other banks (as the cache may leave it) shades up to two gradient steps (8.5 here) apart;
// the edges agree.
TEST(P2VertexCache, KnownDiffersAFlatToppedTriangleShadesByItsBankOrder)
{
    const std::vector<Vertex> v = {
        {6, 60, 0.5f, 1, 0xFFFF0000, 0, 0, 0}, {30, 4, 0.5f, 1, 0xFF0000FF, 0, 0, 0}, {60, 4, 0.5f, 1, 0xFF00FFFF, 0, 0, 0}};
    std::vector<uint32_t> orders[2];
    for (int i = 0; i < 2; ++i) {
        SetupUnitMachine m("vovezozi2-pci", false);
        Prepare(m, Kind::Gouraud);
        EXPECT_EQ(m.Draw(v, {i ? Tri{0, 2, 1, 0} : Tri{0, 1, 2, 0}}), DD_OK);
        orders[i] = m.Pixels();
    }
    int differ = 0;
    for (size_t i = 0; i < orders[0].size(); ++i) {
        EXPECT_EQ(orders[0][i] == 0, orders[1][i] == 0) << "pixel " << i;
        EXPECT_TRUE(Close(orders[0][i], orders[1][i], 17)) << std::hex << orders[0][i] << " " << orders[1][i];
        differ += orders[0][i] != orders[1][i];
    }
    EXPECT_GT(differ, 0) << "the unit no longer depends on the bank order: drop this case";
}

// --- culling ----------------------------------------------------------------------------------------

TEST(P2Culling, EachCullModeCullsItsWindingByTheSignWord)
{
    // Left: positive area (clockwise on the screen); right: negative.
    const std::vector<Vertex> v = {
        {2, 2, 0.5f, 1, 0xFFC08040, 0, 0, 0},   {30, 2, 0.5f, 1, 0xFFC08040, 0, 0.5f, 0}, {2, 30, 0.5f, 1, 0xFFC08040, 0, 0, 0.5f},
        {34, 2, 0.5f, 1, 0xFF4080C0, 0, 0, 0},  {34, 30, 0.5f, 1, 0xFF4080C0, 0, 0, 0.5f}, {62, 2, 0.5f, 1, 0xFF4080C0, 0, 0.5f, 0},
    };
    struct Case {
        uint32_t mode, signA, signB;
        bool left, right;
    } cases[] = {
        {D3DCULL_NONE, 0, 0, true, true},
        {D3DCULL_CW, 0x80000000, 0x80000000, false, true},
        {D3DCULL_CCW, 0x80000000, 0, true, false},
    };
    for (const KindCase& k : kKinds)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(k.name) + ", cull mode " + std::to_string(c.mode));
            SetupUnitMachine m("vovezozi2-pci", false);
            Prepare(m, k.kind, [](uint32_t, uint32_t, uint32_t) { return 0xFFFFu; });
            m.Set({{D3DRENDERSTATE_CULLMODE, c.mode}});
            EXPECT_EQ(m.Ctx()->CullSignA, c.signA);
            EXPECT_EQ(m.Ctx()->CullSignB, c.signB);
            EXPECT_EQ(m.Draw(v, {{0, 1, 2, 0}, {3, 4, 5, 0}}), DD_OK);
            EXPECT_STREQ(m.Routine(), k.routine);
            EXPECT_EQ(m.Pixel(8, 8) != 0, c.left);
            EXPECT_EQ(m.Pixel(40, 8) != 0, c.right);
            EXPECT_EQ(m.TheChip().Errors(), std::vector<std::string>{});
        }
}

// A white vertex at (x, y).
Vertex At(float x, float y) { return {x, y, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}; }

TEST(P2Culling, TinyTrianglesThatSnapOntoOneLineOrColumnAreCulled)
{
    struct Case {
        const char* name;
        std::vector<Vertex> v;
        bool sent;
        bool lit; // covers a pixel centre
    } cases[] = {
        {"y values snap alike", {At(10, 20.1f), At(20, 20.2f), At(15, 20.0f)}, false, false},
        {"x values snap alike", {At(20.1f, 10), At(20.2f, 20), At(20.0f, 15)}, false, false},
        {"tiny, spread over lines and columns",
         {At(10, 20.4f), At(11, 21.6f), At(12, 22.6f)}, true, false},
        {"larger and thin", {At(4, 20.2f), At(60, 20.4f), At(32, 22.6f)}, true, true},
    };
    for (const KindCase& k : {kKinds[0], kKinds[1]})
        for (const Case& c : cases)
            for (bool cull : {true, false}) {
                SCOPED_TRACE(std::string(k.name) + ", " + c.name + (cull ? ", culling" : ", not culling"));
                const std::vector<Vertex>& v = c.v;
                const float area = (v[1].y - v[2].y) * (v[0].x - v[2].x) - (v[1].x - v[2].x) * (v[0].y - v[2].y);
                SetupUnitMachine m("vovezozi2-pci", false);
                Prepare(m, k.kind, [](uint32_t, uint32_t, uint32_t) { return 0xFFFFu; });
                // The mode that keeps the triangle's facing: only the size can cull it.
                m.Set({{D3DRENDERSTATE_CULLMODE, !cull ? D3DCULL_NONE : area > 0 ? D3DCULL_CCW : D3DCULL_CW}});
                m.TheChip().ClearTrace();
                EXPECT_EQ(m.Draw(v, {{0, 1, 2, 0}}), DD_OK);
                EXPECT_EQ(m.Values(DrawTriangle).size(), c.sent || !cull ? 1u : 0u);
                if (c.lit) {
                    EXPECT_NE(m.Pixel(32, 21), 0u);
                }
            }
}

// --- per-vertex values ------------------------------------------------------------------------------

TEST(P2Values, FogOfASpecularOf80000000IsHalfWayToTheFogColour)
{
    struct Case {
        const char* name;
        Kind kind;
        const char* routine;
        uint32_t tag;  // where vertex 0's fog goes
        uint32_t fog;  // and what
    } cases[] = {
        {"general", Kind::General, "P2_Tri_XYZ_STQ_RGBFS", FloatVertexBank0 + 9, Bits(0.5f)},
        {"fast", Kind::Fast, "P2_GouraudTextureFogZ", FloatVertexBank0 + 9, Bits(0.5f)},
        {"gouraud", Kind::Gouraud, "P2_Tri_XYZ_RGBFS", FixedVertexBank0 + 9, 0x80u << 14},
    };
    std::vector<Vertex> v = kTexturedQuad;
    for (Vertex& x : v)
        x.color = Textured(Kind::General) ? 0xFFF80000 : 0, x.specular = 0x80000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupUnitMachine m("vovezozi2-pci", false);
        // Red texels modulating white, or red vertices.
        Prepare(m, c.kind, [](uint32_t, uint32_t, uint32_t) { return 0xF800u; });
        for (Vertex& x : v)
            x.color = Textured(c.kind) ? 0xFFFFFFFF : 0xFFF80000;
        m.Set({{D3DRENDERSTATE_FOGENABLE, 1}, {D3DRENDERSTATE_FOGCOLOR, 0x000000FF}});
        m.TheChip().ClearTrace();
        EXPECT_EQ(m.Draw(v, kQuadTris), DD_OK);
        EXPECT_STREQ(m.Routine(), c.routine);
        EXPECT_EQ(m.Values(c.tag).at(0), c.fog);
        // Each channel (128 x own + 128 x fog + 128) >> 8: red 248 -> 124, blue 255 -> 128.
        EXPECT_EQ(m.Pixel(40, 20) & 0xFFFFFF, 0x7C0080u) << std::hex << m.Pixel(40, 20);
    }
}

TEST(P2Values, AdditiveBlendingClearsTheTopByteOfEveryColour)
{
    const States additive = {{D3DRENDERSTATE_ALPHABLENDENABLE, 1}, {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE},
                             {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE}};
    struct Case {
        const char* name;
        Kind kind;
        uint32_t colourTag; // of vertex 0's packed colour
    } cases[] = {{"general", Kind::General, FloatVertexBank0 + 14}, {"gouraud", Kind::Gouraud, FixedVertexBank0 + 14}};
    for (const Case& c : cases)
        for (bool blend : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (blend ? ", additive" : ", opaque"));
            SetupUnitMachine m("vovezozi2-agp", false);
            Prepare(m, c.kind);
            if (blend)
                m.Set(additive);
            m.TheChip().ClearTrace();
            EXPECT_EQ(m.Draw(Mapped(kScene), kSceneTris), DD_OK);
            EXPECT_EQ(m.Ctx()->BlendSpecial, blend ? 1u : 0u);
            const uint32_t mask = blend ? 0x00FFFFFF : 0xFFFFFFFF;
            for (uint32_t k = 0; k < 3; ++k)
                for (uint32_t colour : m.Values(c.colourTag + 16 * k))
                    EXPECT_EQ(colour, std::find_if(kScene.begin(), kScene.end(), [&](const Vertex& x) {
                                          return (x.color & mask) == colour;
                                      }) != kScene.end() ? colour : ~0u);
            EXPECT_GT(m.Values(c.colourTag).size(), 0u);
            // Flat: the constant colour's alpha byte, red and blue exchanged.
            m.Set({{D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT}});
            m.TheChip().ClearTrace();
            EXPECT_EQ(m.Draw(Mapped(kScene), {{0, 1, 2, 0}}), DD_OK);
            EXPECT_EQ(m.Values(ConstantColour), std::vector<uint32_t>{(blend ? 0x0040C020u : 0xFF40C020u)});
        }
}

TEST(P2Values, SpecularIntensityBrightensTexelsTowardWhite)
{
    struct Case {
        const char* name;
        Kind kind;
        const char* routine;
    } cases[] = {{"general", Kind::General, "P2_Tri_XYZ_STQ_RGBFS"}, {"fast", Kind::Fast, "P2_GouraudTextureKSZ"}};
    for (const Case& c : cases)
        for (uint32_t specular : {0x00404040u, 0x00FFFFFFu, 0x00000000u}) {
            SCOPED_TRACE(std::string(c.name) + ", specular " + std::to_string(specular));
            SetupUnitMachine m("vovezozi2-pci", false);
            Prepare(m, c.kind, [](uint32_t, uint32_t, uint32_t) { return 0x4208u; });
            m.Set({{D3DRENDERSTATE_SPECULARENABLE, 1}});
            std::vector<Vertex> v = kTexturedQuad;
            for (Vertex& x : v)
                x.color = 0xFFFFFFFF, x.specular = specular;
            EXPECT_EQ(m.Draw(v, kQuadTris), DD_OK);
            EXPECT_STREQ(m.Routine(), c.routine);
            EXPECT_EQ(m.TheChip().Register(SetupUnitMode) >> 8 & 1, 1u);
            EXPECT_EQ(m.TheChip().Register(TexelBlendControl) & 0x48, 0x48u);
            // Ks in 256ths, times 255 / 256, onto each channel of the texel (0x40 each).
            const float ks = (0.299f * float(specular >> 16 & 255) + 0.587f * float(specular >> 8 & 255) +
                              0.114f * float(specular & 255)) / 255.0f;
            const uint32_t add = std::min(256u, uint32_t(ks * 256.0f)) * 255 / 256;
            auto channel = [&](uint32_t t) { return std::min(255u, t + add); };
            const uint32_t want = channel(0x40) * 0x010101;
            EXPECT_EQ(m.Pixel(40, 20) & 0xFFFFFF, want) << std::hex << m.Pixel(40, 20);
            EXPECT_EQ(m.Pixel(20, 40) & 0xFFFFFF, want) << std::hex << m.Pixel(20, 40);
        }
}

// --- mip levels ---------------------------------------------------------------------------------------

TEST(P2MipTriangles, TheLevelFollowsTheTexelAreaAgainstTheScreenAreaWhateverTheCullMode)
{
    ExpectTheLevelToFollowTheArea("vovezozi2-agp", "P2_MipTri_XYZ_STQ_RGBFS", {{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_COPY}});
    ExpectTheLevelToFollowTheArea("vovezozi2-pci", "P2_GouraudTextureZMM", kFastBase);
}

// --- palettes, 24 bits, no records ----------------------------------------------------------------------

TEST(P2Textures, EightBitPalettesDrawTheirColoursInLocalAndAgpMemory)
{
    PALETTEENTRY entries[256];
    for (uint32_t i = 0; i < 256; ++i)
        entries[i] = {uint8_t(i * 53 + 9), uint8_t(i * 101 + 77), uint8_t(i * 29 + 200), 0};
    DDRAWI_DDRAWPALETTE_GBL palette{entries};
    const DDPIXELFORMAT kIndex8 = {32, DDPF_PALETTEINDEXED8 | DDPF_RGB, 0, 8, 0, 0, 0, 0};
    for (const char* profile : kP2Profiles)
        for (bool fifo : {false, true}) {
            SCOPED_TRACE(Where(profile, fifo, "8-bit palettised"));
            const bool agp = std::string(profile) == "vovezozi2-agp";
            D3DMachine::Options options = {{"Direct3DHAL.Enable8BitP2Textures", "1"}};
            if (agp)
                options.push_back({"Direct3DHAL.ForceAGPTextures", "1"});
            SetupUnitMachine m(profile, fifo, options);
            m.Texture(kIndex8, 32, 1, [](uint32_t, uint32_t x, uint32_t y) { return (x * 7 + y * 13) & 255; }, &palette);
            ASSERT_EQ(m.levelSurfaces.size(), 1u);
            DDSurface* tex = m.levelSurfaces[0];
            EXPECT_EQ((tex->lcl.ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM) != 0, agp);
            EXPECT_EQ(m.Draw(Window(32), kQuadTris), DD_OK);
            EXPECT_STREQ(m.Routine(), "P2_Tri_XYZ_STQ_RGBFS");
            EXPECT_EQ((m.TheChip().Register(TexelBase) >> 30 & 1) != 0, agp);
            // The palette lies directly after the texels.
            const uint32_t lut = SurfaceDataOf(&tex->lcl)->LutAddress;
            const uint32_t after = tex->gbl.lPitch * tex->gbl.wHeight;
            if (agp)
                EXPECT_EQ(lut, (tex->gbl.fpPhysicalVidMem - m.d.m.Data().AgpHeapDevice + after) / 4);
            else
                EXPECT_EQ(lut, (tex->gbl.fpVidMem - m.d.m.Data().FrameBufferBase + after) / 4);
            EXPECT_EQ(m.TheChip().Register(0x09A), lut);
            EXPECT_EQ(CompareMagnified(m, [&](uint32_t u, uint32_t v) {
                          const PALETTEENTRY& e = entries[(u * 7 + v * 13) & 255];
                          return uint32_t(e.peRed) << 16 | uint32_t(e.peGreen) << 8 | e.peBlue;
                      }),
                      0);
            EXPECT_EQ(m.TheChip().Errors(), std::vector<std::string>{});
        }
}

TEST(P2Targets, A24BitTargetDrawsThePixelsOfA32BitOne)
{
    for (const StateCase& sc : kUntexturedStates) {
        SCOPED_TRACE(sc.name);
        std::vector<Vertex> scene = kScene;
        if (sc.oneAlpha)
            for (Vertex& v : scene)
                v.color = (v.color & 0xFFFFFF) | 0x70000000;
        std::vector<uint32_t> wide;
        {
            SetupUnitMachine m("vovezozi2-agp", false);
            m.Set(sc.states);
            EXPECT_EQ(m.Draw(scene, kSceneTris), DD_OK);
            wide = m.Pixels();
        }
        SetupUnitMachine m("vovezozi2-agp", false, {}, k24);
        ASSERT_EQ(SurfaceDataOf(&m.target->lcl)->PixelSize, uint32_t(kSurf24));
        m.Set(sc.states);
        EXPECT_EQ(m.Draw(scene, kSceneTris), DD_OK);
        EXPECT_STREQ(m.Routine(), "P2_Tri_XYZ_RGBFS");
        EXPECT_EQ(m.TheChip().Register(TargetPixelSize), 4u);
        EXPECT_EQ(DifferingPixels(m.Pixels(), wide, 0xFFFFFF), 0);
        EXPECT_EQ(m.TheChip().Errors(), std::vector<std::string>{});
    }
}

TEST(P2Triangles, NoRecordsDrawNothing)
{
    SetupUnitMachine m("vovezozi2-pci", false);
    Prepare(m, Kind::General);
    EXPECT_EQ(m.Draw(kFan, {}), DD_OK);
    m.TheChip().ClearTrace();
#define ARVN_RUN_EMPTY(name) m.Run(name, kFan, {});
    ARVN_P2_TRIANGLES(ARVN_RUN_EMPTY)
#undef ARVN_RUN_EMPTY
    EXPECT_EQ(m.Values(DrawTriangle).size(), 0u);
}

} // namespace
