/*
 * Tests the driver's render-state handler against a modelled chip. Batches of state records go
 * through the runtime's RenderState entry into one context. The tests then check which rasteriser
 * routines the context picks, what values the chip's registers hold, and how odd records, handles
 * and execute buffers are handled. StateMachine holds that context: Send delivers a batch, Draw
 * runs the step that comes before a primitive (it sends deferred groups and picks routines again),
 * and Flush ends the scene so buffered writes reach the chip. Table-driven tests run over the chip
 * profiles in both DMA and FIFO mode, and a coverage check requires every pick-table row to be
 * reached.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ddraw/src/renderstate.h"
#include "ddraw/tests/d3d_fixture.h"

using namespace board;

namespace {

using States = std::vector<D3DSTATE>;

// Builds the record type that sets or lifts the override lock on state `type`. The override types
// sit D3DSTATE_OVERRIDE_BIAS above the states they lock. A record of this type with value 1
// freezes the state, and one with value 0 releases it.
constexpr uint32_t Override(uint32_t type) { return D3DSTATE_OVERRIDE_BIAS + type; }

// Records that recur in the tables.
constexpr D3DSTATE kPoints{D3DRENDERSTATE_FILLMODE, D3DFILL_POINT};
// Each of these is a single { type, value } record. Test tables combine them into batches, so a
// row's states read as the sequence an application would send.
constexpr D3DSTATE kWire{D3DRENDERSTATE_FILLMODE, D3DFILL_WIREFRAME};
constexpr D3DSTATE kFlat{D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT};
constexpr D3DSTATE kZOn{D3DRENDERSTATE_ZENABLE, 1};
constexpr D3DSTATE kZWrite{D3DRENDERSTATE_ZWRITEENABLE, 1};
constexpr D3DSTATE kFogOn{D3DRENDERSTATE_FOGENABLE, 1};
constexpr D3DSTATE kFogOff{D3DRENDERSTATE_FOGENABLE, 0};
constexpr D3DSTATE kSpecOn{D3DRENDERSTATE_SPECULARENABLE, 1};
constexpr D3DSTATE kSpecOff{D3DRENDERSTATE_SPECULARENABLE, 0};
constexpr D3DSTATE kBlendOn{D3DRENDERSTATE_ALPHABLENDENABLE, 1};
constexpr D3DSTATE kBlendOff{D3DRENDERSTATE_ALPHABLENDENABLE, 0};
constexpr D3DSTATE kPersp{D3DRENDERSTATE_TEXTUREPERSPECTIVE, 1};
constexpr D3DSTATE kStipple{D3DRENDERSTATE_STIPPLEENABLE, 1};
constexpr D3DSTATE kStippledAlpha{D3DRENDERSTATE_STIPPLEDALPHA, 1};
constexpr D3DSTATE kDitherOn{D3DRENDERSTATE_DITHERENABLE, 1};
constexpr D3DSTATE kSrcAlpha{D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA};
constexpr D3DSTATE kDestInvSrcAlpha{D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA};

// A machine with one context, sending state records as the runtime does.
struct StateMachine : D3DMachine {
    // `creationFlags` are SharedInfo flags that hold while contexts are made: a Delta flag there
    // gives a VOVEZOZI context a setup unit, a board the model does not offer.
    explicit StateMachine(const char* profile, bool fifo = false, uint32_t creationFlags = 0, bool withZ = true)
        : D3DMachine(profile, fifo ? Options{{"Direct3DHAL.NoDMA", "1"}} : Options{}), creationFlags_(creationFlags)
    {
        // The Z buffer is dropped before the first context is made, so that context is created
        // with no depth surface. The ZEnableWithoutAZBuffer test relies on this.
        if (!withZ)
            zBuffer = nullptr;
        // The constructor makes the context at once, so `handle` and `ctx` are valid as soon as
        // the machine exists.
        NewContext();
    }
    // Gives every table row a fresh context, so state from an earlier row cannot leak into the
    // next one's expectations.
    void NewContext()
    {
        // Handle 0 means no context exists yet. That is the case only on the first call from the
        // constructor, so only later calls destroy an old device.
        if (handle) {
            EXPECT_EQ(d3d->DestroyDevice(handle), DD_OK);
        }
        handle = 0;
        // The shared flags are saved, widened with `creationFlags_` only for the CreateDevice
        // call, and then restored. A Delta flag therefore shapes how the context is built, but
        // later batches run with the profile's own flags.
        const uint32_t flags = Info().Flags;
        Info().Flags |= creationFlags_;
        EXPECT_EQ(d3d->CreateDevice(target, zBuffer, &handle), DD_OK);
        Info().Flags = flags;
        // Looks the context up from the handle so tests can read its fields directly. The ASSERT
        // stops the test if CreateDevice handed back a handle with no context behind it.
        ctx = ContextOfHandle(handle);
        ASSERT_NE(ctx, nullptr);
        // Ends a scene straight after creation, so the context's setup writes reach the chip
        // before any test reads a register as its "before" value.
        Flush();
    }
    // Every batch goes through the same entry the runtime calls. The driver must give the chip
    // back to the 2D side before it returns, so each call checks that the cursor hold-off flag is
    // clear again.
    HRESULT Send(const States& states)
    {
        const HRESULT r = d3d->RenderState(handle, states);
        EXPECT_EQ(Info().Flags & kSharedCursorHoldOff, 0u) << "the chip is left to the 2D side again";
        return r;
    }
    // What the next primitive does before it draws.
    void Draw() { HandleDirtyStateBeforeDrawing(ctx); }
    // The scene ends: what the context wrote reaches the chip.
    void Flush() { EXPECT_EQ(d3d->EndScene(handle), DD_OK); }
    // Reads the modelled chip's current value for a register tag. The value reflects only writes
    // that have reached the chip, so callers flush first.
    uint32_t Chip(uint32_t tag) { return TheChip().Register(tag); }

    // Zero until the first CreateDevice succeeds. Tests also use it as the handle for direct calls
    // to `d3d`.
    uint32_t handle = 0;
    RenderContext* ctx = nullptr;

private:
    // SharedInfo flags ORed in only while a context is being made. See NewContext.
    uint32_t creationFlags_;
};

// --- choosing the rasteriser -------------------------------------------------------------------

// Machines a pick table is tried on: profile, whether a Delta is added, FIFO mode.
struct Config {
    // A profile name that the D3DMachine base understands.
    const char* profile;
    // Flags passed to StateMachine as `creationFlags`. kSharedDeltaPresent adds a setup unit; 0
    // leaves the profile as it is.
    uint32_t extraFlags;
};

// Ties a pick table to the line routine a context should end up with when a case names none, and
// to the machines the table is selected on.
struct TableUnderTest {
    const PickTable* table;
    const char* defaultLine; // the line routine the context starts with
    std::vector<Config> configs;
};

// Keyed by the letter that PickCase::table names. Lower case marks a path without a setup unit.
// The 'r' entry has no default line because every 'r' case names its line routine.
const std::map<char, TableUnderTest> kTables = {
    {'V', {&kPickVovezoziSetupUnit, "Delta_Line_XYZ_STQ_RGBF", {{"vovezozi", kSharedDeltaPresent}}}},
    {'v', {&kPickVovezoziHost, "Ruziz_Line_XYZ_STQ_RGBF", {{"vovezozi", 0}}}},
    {'2', {&kPickP2, "P2_Line_XYZ_STQ_RGBFS", {{"vovezozi2-pci", 0}}}},
    {'R',
     {&kPickRuzizSetupUnit,
      "Delta_Line_XYZ_STQ_RGBF",
      {{"ruziz500tx-delta", 0}, {"ruzizmx-delta", 0}, {"ruziz300sx-delta", 0}}}},
    {'r', {&kPickRuzizHost, nullptr, {{"ruziz500tx", 0}, {"ruzizmx", 0}, {"ruziz300sx", 0}}}},
};

// One expectation for the rasteriser pick: a batch of states, plus optional texture flags, and the
// triangle and line routines the context must hold afterwards.
struct PickCase {
    char table;
    const char* what;
    States states;
    uint32_t texture;     // render flags a selected texture would set (texture records come later)
    const char* triangle; // in DMA mode
    const char* triangleFifo; // null: as in DMA mode
    const char* line;         // null: the table's default line routine
    // When set, the case runs on a 24 bpp render target, made by UseTarget24, instead of the
    // default one.
    bool target24 = false;
};

// T marks a textured primitive, and TM marks a textured and mipmapped one. Cases OR these into
// RenderFlags to stand in for a selected texture.
constexpr uint32_t T = kRenderTextured, TM = kRenderTextured | kRenderMipmap;

// Rows are grouped by table letter. The main test runs each row on every config of its table, in
// DMA and FIFO mode. For example, the VOVEZOZI 2 row "gouraud, Z, perspective, texture" expects
// P2_GouraudTextureZ by DMA but P2_Tri_XYZ_STQ_RGBFS in FIFO mode, because its triangleFifo is
// set.
const PickCase kPickCases[] = {
    // VOVEZOZI with a setup unit
    {'V', "points", {kPoints}, 0, "Delta_TriPoint_XYZ_RGBF", nullptr, nullptr},
    {'V', "wireframe", {kWire}, 0, "Delta_TriWire_XYZ_RGBF", nullptr, nullptr},
    {'V', "textured wireframe", {kWire, kSpecOff}, T, "Delta_TriWire_XYZ_STQ_RGBF", nullptr, nullptr},
    {'V', "textured specular wireframe", {kWire, kSpecOn}, T, "Delta_TriWire_XYZ_STQ_RGB_FogSpecular", nullptr, nullptr},
    {'V', "mipmapped specular", {kSpecOn}, TM, "Delta_MipPMTri_XYZ_STQ_RGB_FogSpecular", nullptr, nullptr},
    {'V', "textured specular", {kSpecOn}, T, "Delta_Tri_XYZ_STQ_RGB_FogSpecular", nullptr, nullptr},
    {'V', "mipmapped", {kSpecOff}, TM, "Delta_MipPMTri_XYZ_STQ_RGBF", nullptr, nullptr},
    {'V', "textured", {kSpecOff}, T, "Delta_Tri_XYZ_STQ_RGBF", nullptr, nullptr},
    {'V', "gouraud", {}, 0, "Delta_Tri_XYZ_RGBF", nullptr, nullptr},
    {'V', "flat with Z", {kFlat, kZOn}, 0, "Delta_Tri_XYZ_RGBF", nullptr, nullptr},
    {'V', "flat with fog", {kFlat, kFogOn}, 0, "Delta_Tri_XYZ_RGBF", nullptr, nullptr},
    {'V', "flat blended", {kFlat, kBlendOn}, 0, "Delta_Tri_XYZ_RGBF", nullptr, nullptr},
    {'V', "flat stippled", {kFlat, kStipple}, 0, "Delta_Tri_XYZ_RGBF", nullptr, nullptr},
    {'V', "flat", {kFlat}, 0, "Delta_Tri_XY_FLAT", nullptr, nullptr},
    {'V', "fill mode 7 is solid", {{D3DRENDERSTATE_FILLMODE, 7}, kFlat}, 0, "Delta_Tri_XY_FLAT", nullptr, nullptr},
    // VOVEZOZI without one
    {'v', "points", {kPoints}, T, "Ruziz_TriPoint_XYZ_STQ_RGBF", nullptr, nullptr},
    {'v', "wireframe", {kWire}, 0, "Ruziz_TriWire_XYZ_STQ_RGBF", nullptr, nullptr},
    {'v', "textured wireframe", {kWire}, T, "Ruziz_TriWire_XYZ_STQ_RGBF", nullptr, nullptr},
    {'v', "textured, Z, perspective, fog", {kZOn, kPersp, kFogOn}, T, "Ruziz_Tri_XYZ_STQ_RGBF", nullptr, nullptr},
    {'v', "textured flat with fog", {kFlat, kFogOn}, T, "Ruziz_Tri_XY_ST_FLAT_F", nullptr, nullptr},
    {'v', "textured flat, Z, perspective", {kZOn, kPersp, kFlat}, T, "Ruziz_Tri_XYZ_STQ_FLAT", nullptr, nullptr},
    {'v', "textured", {}, T, "Ruziz_Tri_XY_ST_RGB", nullptr, nullptr},
    {'v', "textured with perspective", {kPersp}, T, "Ruziz_Tri_XY_STQ_RGB", nullptr, nullptr},
    {'v', "textured with Z and fog", {kZOn, kFogOn}, T, "Ruziz_Tri_XYZ_ST_RGBF", nullptr, nullptr},
    {'v', "gouraud", {}, 0, "Ruziz_Tri_XY_RGB", nullptr, nullptr},
    {'v', "gouraud with Z", {kZOn}, 0, "Ruziz_Tri_XYZ_RGB", nullptr, nullptr},
    {'v', "gouraud with fog", {kFogOn}, 0, "Ruziz_Tri_XY_RGBF", nullptr, nullptr},
    {'v', "gouraud with Z and fog", {kZOn, kFogOn}, 0, "Ruziz_Tri_XYZ_RGBF", nullptr, nullptr},
    {'v', "flat with fog", {kFlat, kFogOn}, 0, "Ruziz_Tri_XY_FLAT_F", nullptr, nullptr},
    {'v', "flat with Z and fog", {kFlat, kZOn, kFogOn}, 0, "Ruziz_Tri_XYZ_FLAT_F", nullptr, nullptr},
    {'v', "flat with Z", {kFlat, kZOn}, 0, "Ruziz_Tri_XYZ_FLAT", nullptr, nullptr},
    {'v', "flat blended", {kFlat, kBlendOn}, 0, "Ruziz_Tri_XYZ_FLAT", nullptr, nullptr},
    {'v', "flat alpha-stippled", {kFlat, kStippledAlpha}, 0, "Ruziz_Tri_XYZ_FLAT", nullptr, nullptr},
    {'v', "flat stippled", {kFlat, kStipple}, 0, "Ruziz_Tri_XYZ_FLAT", nullptr, nullptr},
    {'v', "flat", {kFlat}, 0, "Ruziz_Tri_XY_FLAT", nullptr, nullptr},
    // VOVEZOZI 2: the fast routines only for exact matches, and never in FIFO mode
    {'2', "gouraud, Z, perspective, texture", {kZOn, kPersp}, T, "P2_GouraudTextureZ", "P2_Tri_XYZ_STQ_RGBFS", nullptr},
    {'2',
     "the same with Z writes, mono and last pixel",
     {kZOn, kPersp, kZWrite, {D3DRENDERSTATE_MONOENABLE, 1}, {D3DRENDERSTATE_LASTPIXEL, 1}},
     T,
     "P2_GouraudTextureZ",
     "P2_Tri_XYZ_STQ_RGBFS",
     nullptr},
    {'2', "the same with specular", {kZOn, kPersp, kSpecOn}, T, "P2_GouraudTextureKSZ", "P2_Tri_XYZ_STQ_RGBFS", nullptr},
    {'2', "the same with fog", {kZOn, kPersp, kFogOn}, T, "P2_GouraudTextureFogZ", "P2_Tri_XYZ_STQ_RGBFS", nullptr},
    {'2', "the same mipmapped", {kZOn, kPersp}, TM, "P2_GouraudTextureZMM", "P2_MipTri_XYZ_STQ_RGBFS", nullptr},
    {'2', "fast match with WRAPU", {kZOn, kPersp, {D3DRENDERSTATE_WRAPU, 1}}, T, "P2_Tri_XYZ_STQ_RGBFS", nullptr, nullptr},
    {'2', "fast match with WRAPV", {kZOn, kPersp, {D3DRENDERSTATE_WRAPV, 1}}, T, "P2_Tri_XYZ_STQ_RGBFS", nullptr, nullptr},
    {'2', "fast match with STIPPLEDALPHA", {kZOn, kPersp, kStippledAlpha}, T, "P2_Tri_XYZ_STQ_RGBFS", nullptr, nullptr},
    {'2', "fast match with ALPHABLEND", {kZOn, kPersp, kBlendOn}, T, "P2_Tri_XYZ_STQ_RGBFS", nullptr, nullptr},
    {'2', "fog and specular together", {kZOn, kPersp, kFogOn, kSpecOn}, T, "P2_Tri_XYZ_STQ_RGBFS", nullptr, nullptr},
    {'2', "points", {kPoints}, 0, "P2_TriPoint_XYZ_RGBFS", nullptr, nullptr},
    {'2', "textured wireframe", {kWire}, T, "P2_TriWire_XYZ_STQ_RGBFS", nullptr, nullptr},
    {'2', "wireframe", {kWire}, 0, "P2_TriWire_XYZ_RGBFS", nullptr, nullptr},
    {'2', "mipmapped without Z", {}, TM, "P2_MipTri_XYZ_STQ_RGBFS", nullptr, nullptr},
    {'2', "textured without Z", {}, T, "P2_Tri_XYZ_STQ_RGBFS", nullptr, nullptr},
    {'2', "gouraud", {}, 0, "P2_Tri_XYZ_RGBFS", nullptr, nullptr},
    {'2', "flat with Z", {kFlat, kZOn}, 0, "P2_Tri_XYZ_RGBFS", nullptr, nullptr},
    {'2', "flat blended", {kFlat, kBlendOn}, 0, "P2_Tri_XYZ_RGBFS", nullptr, nullptr},
    {'2', "flat with fog", {kFlat, kFogOn}, 0, "P2_Tri_XYZ_RGBFS", nullptr, nullptr},
    {'2', "flat stippled", {kFlat, kStipple}, 0, "P2_Tri_XYZ_RGBFS", nullptr, nullptr},
    {'2', "flat on a 24 bpp target", {kFlat}, 0, "P2_Tri_XYZ_RGBFS", nullptr, nullptr, true},
    {'2', "flat", {kFlat}, 0, "P2_Tri_XY_FLATS", nullptr, nullptr},
    {'2', "flat specular", {kFlat, kSpecOn}, 0, "P2_Tri_XY_FLATS", nullptr, nullptr},
    // RUZIZ with a setup unit
    {'R', "points", {kPoints}, 0, "Delta_TriPoint_XYZ_RGBF", nullptr, nullptr},
    {'R', "wireframe", {kWire}, 0, "Delta_TriWire_XYZ_RGBF", nullptr, nullptr},
    {'R', "textured specular wireframe", {kWire, kSpecOn}, T, "Delta_TriWire_XYZ_STQ_RGB_FogSpecular", nullptr, nullptr},
    {'R', "textured wireframe", {kWire, kSpecOff}, T, "Delta_TriWire_XYZ_STQ_RGBF", nullptr, nullptr},
    {'R', "textured specular", {kSpecOn}, T, "Delta_Tri_XYZ_STQ_RGB_FogSpecular", nullptr, nullptr},
    {'R', "textured", {kSpecOff}, T, "Delta_Tri_XYZ_STQ_RGBF", nullptr, nullptr},
    {'R', "mipmapped: no mip routine", {kSpecOff}, TM, "Delta_Tri_XYZ_STQ_RGBF", nullptr, nullptr},
    {'R', "gouraud", {}, 0, "Delta_Tri_XYZ_RGBF", nullptr, nullptr},
    {'R', "flat with Z", {kFlat, kZOn}, 0, "Delta_Tri_XYZ_RGBF", nullptr, nullptr},
    {'R', "flat with fog", {kFlat, kFogOn}, 0, "Delta_Tri_XYZ_RGBF", nullptr, nullptr},
    {'R', "flat blended", {kFlat, kBlendOn}, 0, "Delta_Tri_XYZ_RGBF", nullptr, nullptr},
    {'R', "flat stippled: stipple does not count", {kFlat, kStipple}, 0, "Delta_Tri_XY_FLAT", nullptr, nullptr},
    {'R', "flat", {kFlat}, 0, "Delta_Tri_XY_FLAT", nullptr, nullptr},
    // RUZIZ without one: no textured primitives, no point-filled triangles
    {'r', "points", {kPoints}, 0, "Dummy_Triangle_Renderer", nullptr, "Ruziz_Line_XYZ_STQ_RGBF"},
    {'r', "wireframe", {kWire}, 0, "Ruziz_TriWire_XYZ_STQ_RGBF", nullptr, "Ruziz_Line_XYZ_STQ_RGBF"},
    {'r', "textured wireframe", {kWire}, T, "Dummy_Triangle_Renderer", nullptr, "Dummy_Line_Renderer"},
    {'r', "textured", {}, T, "Dummy_Triangle_Renderer", nullptr, "Dummy_Line_Renderer"},
    {'r', "gouraud", {}, 0, "Ruziz_Tri_XY_RGB", nullptr, "Ruziz_Line_XYZ_STQ_RGBF"},
    {'r', "gouraud with Z", {kZOn}, 0, "Ruziz_Tri_XYZ_RGB", nullptr, "Ruziz_Line_XYZ_STQ_RGBF"},
    {'r', "gouraud with fog", {kFogOn}, 0, "Ruziz_Tri_XY_RGBF", nullptr, "Ruziz_Line_XYZ_STQ_RGBF"},
    {'r', "gouraud with Z and fog", {kZOn, kFogOn}, 0, "Ruziz_Tri_XYZ_RGBF", nullptr, "Ruziz_Line_XYZ_STQ_RGBF"},
    {'r', "flat", {kFlat}, 0, "Ruziz_Tri_XY_FLAT", nullptr, "Ruziz_Line_XYZ_STQ_RGBF"},
    {'r', "flat blended: blending does not count", {kFlat, kBlendOn}, 0, "Ruziz_Tri_XY_FLAT", nullptr,
     "Ruziz_Line_XYZ_STQ_RGBF"},
    {'r', "flat with fog", {kFlat, kFogOn}, 0, "Ruziz_Tri_XY_FLAT_F", nullptr, "Ruziz_Line_XYZ_STQ_RGBF"},
    {'r', "flat with Z", {kFlat, kZOn}, 0, "Ruziz_Tri_XYZ_FLAT", nullptr, "Ruziz_Line_XYZ_STQ_RGBF"},
    {'r', "flat with Z and fog", {kFlat, kZOn, kFogOn}, 0, "Ruziz_Tri_XYZ_FLAT_F", nullptr, "Ruziz_Line_XYZ_STQ_RGBF"},
};

// A 24 bpp render target in place of the 16 bpp one.
void UseTarget24(StateMachine& m)
{
    // The render target is bound when a context is made. Replacing the surface therefore needs the
    // NewContext call below before the pick sees the new pixel size.
    m.target = m.d.Create(DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 64, 64,
                                             DDrawMachine::Rgb(24, 0xFF0000, 0xFF00, 0xFF)));
    // Stops the case if the surface could not be made, before anything reads its pixel size.
    ASSERT_NE(m.target, nullptr);
    // Guards the premise of the case: the surface's data must report a 24 bpp pixel size, or the
    // expected routine would be tested on the wrong target.
    ASSERT_EQ(SurfaceDataOf(&m.target->lcl)->PixelSize, uint32_t(kSurf24));
    // Makes the context again so it binds the new 24 bpp target.
    m.NewContext();
}

// Runs every pick case on every machine of its table, in both transfer modes. It checks the
// triangle and line routines and their function pointers, and records which table row each case
// reached. The final loop then fails on any table row that no case reaches.
TEST(RenderStatePick, EveryRowOfEveryTableForEveryChipAndStreamMode)
{
    // Rows each table was seen to use, to show the cases cover them all.
    std::map<const PickTable*, std::set<uint32_t>> used;
    // The letter links each table to its rows in kPickCases. A row whose letter matches no table
    // would be skipped silently.
    for (const auto& [letter, t] : kTables) {
        // A table can run on several profiles. The 'R' and 'r' tables, for example, run on three
        // chip variants each.
        for (const Config& config : t.configs) {
            // Every config is built twice, because the FIFO and DMA paths can pick different
            // triangle routines for the same state.
            for (bool fifo : {false, true}) {
                // One machine serves all of its table's cases. Each case starts from a fresh
                // context, but chip errors gather over the machine's whole life.
                StateMachine m(config.profile, fifo, config.extraFlags);
                // Confirms that the NoDMA option actually switched the context's transfer mode.
                // Without this, the FIFO half of the loop could silently repeat DMA.
                ASSERT_EQ(m.ctx->TransferMode, fifo ? kTransferFifo : kTransferDma);
                for (const PickCase& c : kPickCases) {
                    // Only rows of the current table apply to this machine.
                    if (c.table != letter)
                        continue;
                    // The trace names profile, Delta, mode and case, so a failure can be found
                    // among the many iterations.
                    SCOPED_TRACE(std::string(config.profile) + (config.extraFlags ? " + Delta" : "") +
                                 (fifo ? ", FIFO: " : ", DMA: ") + c.what);
                    // A 24 bpp case needs a new target as well as a new context. Every other case
                    // needs only a fresh context.
                    if (c.target24)
                        UseTarget24(m);
                    else
                        m.NewContext();
                    // The batch must be accepted before its effect on the pick can be judged.
                    ASSERT_EQ(m.Send(c.states), DD_OK);
                    // Applying the batch only marks state dirty. The routine pick happens in the
                    // pre-primitive step, so Draw must run before the routines are read.
                    m.Draw();
                    // Texture records come later, so the flags a selected texture would set are
                    // written by hand.
                    if (c.texture) {
                        // Standing in for a selected texture: the flags it sets, then a new pick.
                        m.ctx->RenderFlags |= c.texture;
                        // After Draw the dirty mask is clear. Assigning only the renderer bit
                        // makes the second Draw redo the pick with the new flags, without
                        // resending the depth or blend groups.
                        m.ctx->Dirty = kDirtyRenderers;
                        m.Draw();
                    }
                    // Most cases leave triangleFifo null, meaning FIFO mode expects the same
                    // routine as DMA.
                    const char* triangle = fifo && c.triangleFifo ? c.triangleFifo : c.triangle;
                    EXPECT_STREQ(RoutineName(m.ctx->TriangleRoutine), triangle);
                    // The routine index and the installed function pointer must agree. Otherwise
                    // the context could name one routine and call another.
                    EXPECT_EQ(m.ctx->RenderTriangle, kRenderers[m.ctx->TriangleRoutine].routine);
                    // The line routine is checked with or without textures, falling back to the
                    // table's default when the case names none.
                    EXPECT_STREQ(RoutineName(m.ctx->LineRoutine), c.line ? c.line : t.defaultLine);
                    EXPECT_EQ(m.ctx->RenderLine, kRenderers[m.ctx->LineRoutine].routine);
                    // Every path expects the dummy point renderer, whatever the state.
                    EXPECT_EQ(m.ctx->RenderPoint, &Dummy_Point_Renderer);
                    uint32_t row = 0;
                    // Repeats the lookup on the context's final fill mode and conditions only to
                    // learn the matching row through the out parameter. The returned routine is
                    // not needed here.
                    PickFromTable(*t.table, m.ctx->FillMode, PickConditions(m.ctx, m.ctx->RenderFlags), &row);
                    used[t.table].insert(row);
                    // Without a setup unit, RUZIZ picks its line routine from a second table. That
                    // table's rows are recorded too, so the coverage check can include them.
                    if (letter == 'r') {
                        PickFromTable(kPickRuzizHostLine, m.ctx->FillMode, PickConditions(m.ctx, m.ctx->RenderFlags),
                                      &row);
                        used[&kPickRuzizHostLine].insert(row);
                    }
                    // Puts a target back in place of the 24 bpp one. The Desc gives no pixel
                    // format, so later cases on this machine again run on the default format.
                    if (c.target24) {
                        m.target = m.d.Create(DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 64, 64));
                        m.NewContext();
                    }
                }
                // Chip errors are read once per machine, after all of its cases, so one bad write
                // is reported with its profile and mode.
                for (const std::string& e : m.TheChip().Errors())
                    ADD_FAILURE() << config.profile << (fifo ? " FIFO" : " DMA") << ": chip error: " << e;
            }
        }
    }
    // Coverage check: every row of each table must have been reached by some case, on some config,
    // in some mode. A new table row then needs a new case.
    for (const PickTable* table : {&kPickVovezoziSetupUnit, &kPickVovezoziHost, &kPickP2, &kPickRuzizSetupUnit,
                                   &kPickRuzizHost, &kPickRuzizHostLine})
        for (uint32_t row = 0; row < table->rows.size(); ++row)
            EXPECT_TRUE(used[table].count(row)) << table->name << ": no case reaches row " << row;
}

// Routine names serve as the expected values in kPickCases, so two entries with one name would
// make those checks ambiguous. An index past the table must read as "?" instead of running off its
// end.
TEST(RenderStatePick, EveryRoutineHasItsOwnName)
{
    std::set<std::string> names;
    for (const RendererEntry& e : kRenderers) {
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
        EXPECT_NE(e.routine, nullptr) << e.name;
    }
    // Routine::Count is one past the last index, which is where out-of-range lookups land.
    EXPECT_STREQ(RoutineName(uint32_t(Routine::Count)), "?");
}

// The chip codes cover exactly the factors each path's capabilities report, row by D3DBLEND value.
TEST(RenderStateBlendCodes, MatchTheReportedCapabilities)
{
    // A pointer to member selects one of the four code columns of BlendCodeRow, so one loop checks
    // each path's source and destination codes against the matching capability mask.
    struct Column {
        const char* what;
        int8_t BlendCodeRow::*code;
        uint32_t caps;
    } columns[] = {
        {"VOVEZOZI source", &BlendCodeRow::pSource, d3dcaps::kVovezoziSrcBlend},
        {"VOVEZOZI destination", &BlendCodeRow::pDest, d3dcaps::kVovezoziDestBlend},
        {"RUZIZ source", &BlendCodeRow::gSource, d3dcaps::kRuzizSrcBlend},
        {"RUZIZ destination", &BlendCodeRow::gDest, d3dcaps::kRuzizDestBlend},
    };
    // Row i stands for D3DBLEND value i + 1, because D3DBLEND values start at 1. Capability bit i
    // therefore belongs to that row. For example, row 4 is D3DBLEND value 5 and is checked against
    // bit 4 of each mask.
    for (uint32_t i = 0; i < std::size(kBlendCodes); ++i) {
        const BlendCodeRow& row = kBlendCodes[i];
        // The row-to-bit mapping holds only if the rows stay in D3DBLEND order with no gaps, so a
        // misordered row stops the test.
        ASSERT_EQ(row.blend, i + 1) << "rows in D3DBLEND order";
        for (const Column& c : columns)
            EXPECT_EQ(row.*c.code != kNoBlendCode, ((c.caps >> i) & 1) != 0)
                << c.what << " " << NameOfValue(row.blend, kD3DBlendNames);
    }
}

// --- register values the chip holds ---------------------------------------------------------------

// Families by profile: v VOVEZOZI, 2 VOVEZOZI 2, t/T 500TX, m/M MX, s/S 300SX (capitals: + Delta).
const std::map<char, const char*> kProfiles = {
    {'v', "vovezozi"},      {'2', "vovezozi2-pci"}, {'t', "ruziz500tx"}, {'T', "ruziz500tx-delta"},
    {'m', "ruzizmx"},       {'M', "ruzizmx-delta"}, {'s', "ruziz300sx"}, {'S', "ruziz300sx-delta"},
};

// Whether a row's effect should be on the chip right after the batch, or only after Draw has sent
// the deferred groups.
enum Stage { kImmediate, kDeferred };

// What the chip holds for a tag afterwards: its value before the batch with `clear` cleared and
// `set` set (clear 0xFFFFFFFF: an absolute value).
struct Expect {
    uint32_t tag;
    uint32_t set, clear;
};
// With clear = kAll, the old value vanishes from the formula and `set` is the whole expected
// value.
constexpr uint32_t kAll = 0xFFFFFFFF;

// One register expectation, run on every profile whose letter appears in `families`.
struct RegisterRow {
    const char* families;
    const char* what;
    States states;
    Stage stage; // immediate: before any primitive; deferred: after the next primitive's handling
    std::vector<Expect> expect;
};

// Family strings are searched with strchr, so each letter in a string opts that profile into the
// row.
const char* const kEvery = "v2tTmMsS";
const char* const kRuziz = "tTmMsS";
const char* const kTextureRuziz = "tTmM";

// Deferred rows are checked only after Draw. Immediate rows are checked straight after Send and
// Flush, with no primitive in between. In the stipple rows case, 71 is the eighth row type: type
// 64 goes to StipplePatternRow + 0 and type 71 to StipplePatternRow + 7.
const RegisterRow kRegisterRows[] = {
    {kEvery, "plane mask", {{D3DRENDERSTATE_PLANEMASK, 0x00FF00FF}}, kImmediate, {{PixelWriteMask, 0x00FF00FF, kAll}}},
    {kEvery,
     "fog colour with fog on, red and blue exchanged",
     {kFogOn, {D3DRENDERSTATE_FOGCOLOR, 0x80112233}},
     kImmediate,
     {{FogColourValue, 0x80332211, kAll}}},
    {"vtTmMsS",
     "fog off leaves white",
     {{D3DRENDERSTATE_FOGCOLOR, 0x80112233}, kFogOn, kFogOff},
     kImmediate,
     {{FogColourValue, 0xFFFFFFFF, kAll}}},
    {"2",
     "the VOVEZOZI 2 takes the colour whether fog is on or not",
     {{D3DRENDERSTATE_FOGCOLOR, 0x80112233}, kFogOn, kFogOff},
     kImmediate,
     {{FogColourValue, 0x80332211, kAll}}},
    {kEvery,
     "stipple rows",
     {{64, 0x11}, {65, 0x22}, {66, 0x33}, {67, 0x44}, {68, 0x55}, {69, 0x66}, {70, 0x77}, {71, 0x188}},
     kImmediate,
     {{StipplePatternRow + 0, 0x11, kAll},
      {StipplePatternRow + 3, 0x44, kAll},
      {StipplePatternRow + 7, 0x188, kAll}}},
    {kEvery,
     "alpha stipple holds the rows back, then restores them",
     {kStippledAlpha, {67, 0x5A}, {D3DRENDERSTATE_STIPPLEDALPHA, 0}},
     kImmediate,
     {{StipplePatternRow + 3, 0x5A, kAll}, {StipplePatternRow + 0, 0, kAll}}},
    {"v2", "texture address mirror", {{D3DRENDERSTATE_TEXTUREADDRESS, D3DTADDRESS_MIRROR}}, kImmediate,
     {{TexelReadControl, 0x14, 0x1E}}},
    {"v2", "texture address clamp", {{D3DRENDERSTATE_TEXTUREADDRESS, D3DTADDRESS_CLAMP}}, kImmediate,
     {{TexelReadControl, 0, 0x1E}}},
    {"v2", "texture address, other values wrap", {{D3DRENDERSTATE_TEXTUREADDRESS, 9}}, kImmediate,
     {{TexelReadControl, 0x0A, 0x1E}}},
    {kTextureRuziz, "texture address mirror", {{D3DRENDERSTATE_TEXTUREADDRESS, D3DTADDRESS_MIRROR}}, kImmediate,
     {{TextureReadControlTX, 0x280000, 0x3C0000}}},
    {kTextureRuziz, "texture address wrap", {{D3DRENDERSTATE_TEXTUREADDRESS, D3DTADDRESS_WRAP}}, kImmediate,
     {{TextureReadControlTX, 0x140000, 0x3C0000}}},
    {"sS", "the 300SX has no texture unit", {{D3DRENDERSTATE_TEXTUREADDRESS, D3DTADDRESS_MIRROR}, kPersp}, kImmediate,
     {{TextureReadControlTX, 0, 0}, {TextureAddressControl, 0, 0}}},
    {"2", "perspective", {kPersp}, kImmediate, {{TextureAddressControl, 0x2, 0}, {SetupUnitMode, 0x8000, 0x4000}}},
    {"2", "perspective off", {kPersp, {D3DRENDERSTATE_TEXTUREPERSPECTIVE, 0}}, kImmediate,
     {{TextureAddressControl, 0, 0x2}, {SetupUnitMode, 0x4000, 0x8000}}},
    {"v", "perspective", {kPersp}, kImmediate, {{TextureAddressControl, 0x2, 0}}},
    {kTextureRuziz, "magnify linear", {{D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEAR}}, kImmediate,
     {{TextureReadControlTX, 1u << 14, 0}}},
    {kTextureRuziz, "magnify mip-linear is nearest", {{D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_MIPLINEAR}}, kImmediate,
     {{TextureReadControlTX, 0, 1u << 14}}},
    {kTextureRuziz, "minify", {{D3DRENDERSTATE_TEXTUREMIN, D3DFILTER_LINEARMIPLINEAR}}, kImmediate,
     {{TextureReadControlTX, 5u << 15, 7u << 15}}},
    {"v2", "magnify linear reaches the chip with the texture step", {{D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEAR}},
     kDeferred, {{TexelReadControl, 1u << 17, 0x1}}},
    {"vtms", "flat shading", {kFlat}, kImmediate, {{ShadingControl, 0, 0x2}}},
    {"2TMS", "flat shading with a setup unit", {kFlat}, kImmediate,
     {{ShadingControl, 0, 0x2}, {SetupUnitMode, 0, 0x40}}},
    {"2TMS", "gouraud again", {kFlat, {D3DRENDERSTATE_SHADEMODE, D3DSHADE_PHONG}}, kImmediate,
     {{ShadingControl, 0x3, kAll}, {SetupUnitMode, 0x40, 0}}},
    {"2TMS", "wireframe with a setup unit", {kWire}, kImmediate, {{PrimitiveFillMode, 32, kAll}}},
    {"2TMS", "solid with a setup unit", {kWire, {D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID}}, kImmediate,
     {{PrimitiveFillMode, 0, kAll}}},
    {"vtms", "no fill-mode writes without one", {kWire}, kImmediate, {{PrimitiveFillMode, 0, 0}}},
    {"v2", "decal", {{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECAL}}, kImmediate, {{TexelBlendControl, 0x7, kAll}}},
    {"v2", "decal without a texture", {{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECAL}}, kDeferred,
     {{TexelBlendControl, 0x6, kAll}, {ShadingControl, 0x1, 0}}},
    {"v2", "modulate", {{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE}}, kImmediate,
     {{TexelBlendControl, 0x1, kAll}}},
    {"v2", "decal alpha", {{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECALALPHA}}, kImmediate,
     {{TexelBlendControl, 0x3, kAll}}},
    {"tT", "500TX decal", {{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_COPY}}, kImmediate,
     {{TexelBlendControl, 0, kAll}, {TextureFormatControlTX, 0, 0}}},
    {"tT", "500TX modulate", {{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATEALPHA}}, kImmediate,
     {{TexelBlendControl, 0x1, kAll}}},
    {"tT", "500TX decal alpha", {{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECALALPHA}}, kImmediate,
     {{TexelBlendControl, 0x3, kAll}}},
    {"mM", "MX decal waits for the texture step", {{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECAL}}, kImmediate,
     {{TexelBlendControl, 0, 0}}},
    {"mM", "MX decal without a texture", {{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECAL}}, kDeferred,
     {{TexelBlendControl, 0x6, kAll}}},
    {kEvery, "dither on", {kDitherOn}, kImmediate, {{DitherControl, 0x2, 0}}},
    {kEvery, "dither off", {kDitherOn, {D3DRENDERSTATE_DITHERENABLE, 0}}, kImmediate, {{DitherControl, 0, 0x2}}},
    {"tT", "the 500TX does not dither while blending", {kBlendOn, kDitherOn}, kImmediate, {{DitherControl, 0, 0x2}}},
    {"mMsS", "the others do", {kBlendOn, kDitherOn}, kImmediate, {{DitherControl, 0x2, 0}}},
    // the deferred depth group
    {"v2", "Z on, writes, LESS", {kZOn, kZWrite, {D3DRENDERSTATE_ZFUNC, D3DCMP_LESS}}, kDeferred,
     {{DepthTestControl, 0x13, kAll},
      {DepthWriteControl, 1, kAll},
      {DepthReadControl, 0x400, 0x200},
      {WindowControl, 0, 0x40000}}},
    {kRuziz, "Z on, writes, LESS", {kZOn, kZWrite, {D3DRENDERSTATE_ZFUNC, D3DCMP_LESS}}, kDeferred,
     {{DepthTestControl, 0x13, kAll}, {DepthWriteControl, 1, kAll}, {DepthReadControl, 0x400, 0}, {WindowControl, 0, 0}}},
    {"2TMS", "Z on with a setup unit", {kZOn}, kDeferred, {{SetupUnitMode, 0x80, 0}}},
    {"v2", "Z on, writes, NEVER", {kZOn, kZWrite, {D3DRENDERSTATE_ZFUNC, D3DCMP_NEVER}}, kDeferred,
     {{DepthTestControl, 0x03, kAll},
      {DepthWriteControl, 0, kAll},
      {DepthReadControl, 0, 0x600},
      {WindowControl, 0x40000, 0}}},
    {kRuziz, "Z on, writes, NEVER", {kZOn, kZWrite, {D3DRENDERSTATE_ZFUNC, D3DCMP_NEVER}}, kDeferred,
     {{DepthTestControl, 0x03, kAll}, {DepthWriteControl, 0, kAll}, {DepthReadControl, 0, 0x400}}},
    {kEvery, "Z on, writes, ALWAYS", {kZOn, kZWrite, {D3DRENDERSTATE_ZFUNC, D3DCMP_ALWAYS}}, kDeferred,
     {{DepthTestControl, 0x73, kAll}, {DepthWriteControl, 1, kAll}, {DepthReadControl, 0, 0x400}}},
    {"v2", "Z on without writes", {kZOn}, kDeferred,
     {{DepthTestControl, 0x33, kAll}, {DepthWriteControl, 0, kAll}, {DepthReadControl, 0x400, 0x200}}},
    {kRuziz, "Z on without writes", {kZOn}, kDeferred,
     {{DepthTestControl, 0x73, kAll}, {DepthWriteControl, 0, kAll}, {DepthReadControl, 0x400, 0}}},
    {"v2", "Z on and off again", {kZOn, {D3DRENDERSTATE_ZENABLE, 0}}, kDeferred,
     {{DepthTestControl, 0x30, kAll}, {DepthWriteControl, 0, kAll}, {DepthReadControl, 0, 0x600},
      {WindowControl, 0x40000, 0}}},
    {kRuziz, "Z on and off again", {kZOn, {D3DRENDERSTATE_ZENABLE, 0}}, kDeferred,
     {{DepthTestControl, 0x70, kAll}, {DepthWriteControl, 0, kAll}, {DepthReadControl, 0, 0x600}}},
    {"2TMS", "Z off with a setup unit", {kZOn, {D3DRENDERSTATE_ZENABLE, 0}}, kDeferred, {{SetupUnitMode, 0, 0x80}}},
    // the deferred blend group
    {kEvery, "blending source alpha", {kBlendOn, kSrcAlpha, kDestInvSrcAlpha}, kDeferred,
     {{BlendControl, 0xA9, 0x40FF}, {SourceReadControl, 0x400, 0}}},
    {"v2", "additive blending goes as ONE, INVSRCALPHA",
     {kBlendOn, {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE}, {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE}}, kDeferred,
     {{BlendControl, 0x40A3, 0x40FF}, {SourceReadControl, 0x400, 0}}},
    {kRuziz, "additive blending", {kBlendOn, {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE}, {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE}},
     kDeferred, {{BlendControl, 0x23, 0x40FF}, {SourceReadControl, 0x400, 0}}},
    {"v2", "(SRCALPHA, ZERO) turns the VOVEZOZI's blend unit off",
     {kBlendOn, kSrcAlpha, {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO}}, kDeferred,
     {{BlendControl, 0x08, 0x40FF}, {SourceReadControl, 0, 0x400}, {AlphaStart, 0x7F8000, kAll}}},
    {kRuziz, "(SRCALPHA, ZERO) blends on RUZIZ", {kBlendOn, kSrcAlpha, {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO}},
     kDeferred, {{BlendControl, 0x09, 0x40FF}, {SourceReadControl, 0x400, 0}}},
    {"v2", "the VOVEZOZI has no INVSRCALPHA source",
     {kBlendOn, kSrcAlpha, kDestInvSrcAlpha, {D3DRENDERSTATE_SRCBLEND, D3DBLEND_INVSRCALPHA}}, kDeferred,
     {{BlendControl, 0xA9, 0x40FF}}},
    {kRuziz, "INVSRCALPHA source on RUZIZ",
     {kBlendOn, kSrcAlpha, kDestInvSrcAlpha, {D3DRENDERSTATE_SRCBLEND, D3DBLEND_INVSRCALPHA}}, kDeferred,
     {{BlendControl, 0xAB, 0x40FF}}},
    {kRuziz, "(ONE, INVSRCALPHA) marks bit 14",
     {kBlendOn, {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE}, kDestInvSrcAlpha}, kDeferred,
     {{BlendControl, 0x40A3, 0x40FF}}},
    {kEvery, "blending off", {kBlendOn, kSrcAlpha, kDestInvSrcAlpha, kBlendOff}, kDeferred,
     {{BlendControl, 0xA8, 0x40FF}, {SourceReadControl, 0, 0x400}}},
    {"tT", "the 500TX stops dithering when the blend group goes out", {kDitherOn, kBlendOn, kSrcAlpha, kDestInvSrcAlpha},
     kDeferred, {{DitherControl, 0, 0x2}}},
    {"mMsS", "the others keep dithering", {kDitherOn, kBlendOn, kSrcAlpha, kDestInvSrcAlpha}, kDeferred,
     {{DitherControl, 0x2, 0}}},
};

// Each profile is built once per transfer mode. For each row that applies, the test makes a fresh
// context, reads the expected tags' values, sends the batch, draws if the row is deferred,
// flushes, and compares every tag with (before & ~clear) | set.
TEST(RenderStateRegisters, TheChipHoldsEachBatchsValues)
{
    for (const auto& [letter, profile] : kProfiles) {
        for (bool fifo : {false, true}) {
            StateMachine m(profile, fifo);
            for (const RegisterRow& row : kRegisterRows) {
                // Skips rows whose family string does not contain this profile's letter.
                if (!std::strchr(row.families, letter))
                    continue;
                SCOPED_TRACE(std::string(profile) + (fifo ? ", FIFO: " : ", DMA: ") + row.what);
                // A fresh context per row, so the "before" values reflect only what context
                // creation wrote.
                m.NewContext();
                // The "before" values are read after NewContext has flushed. Each Expect is then
                // judged against what the chip held when the batch began.
                std::vector<uint32_t> before;
                for (const Expect& e : row.expect)
                    before.push_back(m.Chip(e.tag));
                ASSERT_EQ(m.Send(row.states), DD_OK);
                // Deferred groups such as depth and blend reach the chip only in the pre-primitive
                // step. Checking them without Draw would see the old values.
                if (row.stage == kDeferred)
                    m.Draw();
                // Writes go out when the scene ends, so registers are read only after this.
                m.Flush();
                for (size_t i = 0; i < row.expect.size(); ++i) {
                    const Expect& e = row.expect[i];
                    EXPECT_EQ(m.Chip(e.tag), (before[i] & ~e.clear) | e.set)
                        << TagName(e.tag) << " was 0x" << std::hex << before[i];
                }
            }
            // Chip errors are read once for all rows of this profile and mode.
            for (const std::string& e : m.TheChip().Errors())
                ADD_FAILURE() << profile << (fifo ? " FIFO" : " DMA") << ": chip error: " << e;
        }
    }
}

// --- edge cases ------------------------------------------------------------------------------------

bool OverrideBit(const RenderContext* ctx, uint32_t n) { return (ctx->OverrideMask[(n - 1) / 32] >> ((n - 1) % 32)) & 1; }

// On the VOVEZOZI path and on the 500TX, an override record freezes a state. Records for that
// state are then ignored, in that batch and later ones, until an override of 0 lifts the lock. The
// check also shows that only the VOVEZOZI path stores raw state values.
TEST(RenderStateEdges, AnOverrideFreezesAStateUntilItIsLifted)
{
    for (const char* profile : {"vovezozi", "ruziz500tx"}) {
        SCOPED_TRACE(profile);
        StateMachine m(profile);
        const bool vovezozi = std::strcmp(profile, "vovezozi") == 0;
        // The lock comes first in the batch, so the kZOn that follows it is already ignored.
        ASSERT_EQ(m.Send({{Override(D3DRENDERSTATE_ZENABLE), 1}, kZOn}), DD_OK);
        EXPECT_TRUE(OverrideBit(m.ctx, D3DRENDERSTATE_ZENABLE));
        EXPECT_EQ(m.ctx->RenderFlags & kRenderZBuffer, 0u);
        ASSERT_EQ(m.Send({kZOn}), DD_OK);
        EXPECT_EQ(m.ctx->RenderFlags & kRenderZBuffer, 0u) << "still frozen in a later batch";
        // The ignored record leaves no trace in the raw state array either.
        EXPECT_EQ(m.ctx->RenderStates[D3DRENDERSTATE_ZENABLE], 0u);
        // Lifting the lock and then enabling Z in one batch shows that records after the lift
        // apply at once.
        ASSERT_EQ(m.Send({{Override(D3DRENDERSTATE_ZENABLE), 0}, kZOn}), DD_OK);
        EXPECT_FALSE(OverrideBit(m.ctx, D3DRENDERSTATE_ZENABLE));
        EXPECT_EQ(m.ctx->RenderFlags & kRenderZBuffer, uint32_t(kRenderZBuffer));
        // On RUZIZ the raw array stays 0 even after Z is applied, so code reading RenderStates
        // must not expect the value there on that path.
        EXPECT_EQ(m.ctx->RenderStates[D3DRENDERSTATE_ZENABLE], vovezozi ? 1u : 0u)
            << "only the VOVEZOZI path keeps the raw values";
        // The last state a mask bit can lock.
        ASSERT_EQ(m.Send({{Override(256), 1}}), DD_OK);
        // Override(256) maps to word 7, bit 31 of OverrideMask, the highest bit the mask has.
        EXPECT_TRUE(OverrideBit(m.ctx, 256));
    }
}

// Sends records that name no state: type 0, an override of type 0, overrides past the 256-bit
// mask, and types no handler row covers. The context's flags, dirty mask, override mask, raw state
// 0 and the chip trace must all be left as they were.
TEST(RenderStateEdges, RecordsNamingNoStateChangeNothing)
{
    StateMachine m("vovezozi2-pci");
    // Draw and Flush first, so the saved flags and dirty mask are settled and the trace is cleared
    // only once earlier writes are out.
    m.Draw();
    m.Flush();
    const uint32_t flags = m.ctx->RenderFlags, dirty = m.ctx->Dirty;
    uint32_t mask[8];
    // OverrideMask is eight 32-bit words, 256 bits in all, copied whole so any stray bit set by
    // the batch shows up in the comparison.
    std::memcpy(mask, m.ctx->OverrideMask, sizeof mask);
    // From here on the trace holds only what this batch sends, so an empty trace proves nothing
    // went to the chip.
    m.TheChip().ClearTrace();
    // Type 0, 256 itself, overrides past the 256-bit mask, and types no table row names.
    ASSERT_EQ(m.Send({{0, 1},
                      {D3DSTATE_OVERRIDE_BIAS, 1},
                      {Override(257), 1},
                      {Override(1000), 1},
                      {0xFFFFFFFF, 1},
                      {D3DRENDERSTATE_FOGTABLEMODE, 1},
                      {50, 1},
                      {72, 0xFF},
                      {255, 1}}),
              DD_OK);
    // Anything the batch queued would reach the chip here, so the trace check covers both the
    // immediate and buffered paths.
    m.Flush();
    EXPECT_EQ(m.ctx->RenderFlags, flags);
    EXPECT_EQ(m.ctx->Dirty, dirty);
    EXPECT_EQ(std::memcmp(mask, m.ctx->OverrideMask, sizeof mask), 0);
    // A type-0 record must not store into the raw array's slot 0.
    EXPECT_EQ(m.ctx->RenderStates[0], 0u);
    EXPECT_TRUE(m.TheChip().Trace().empty()) << m.TheChip().FormatTrace();
}

// A context made without a Z buffer ignores ZENABLE. It sets neither the Z-buffer flag nor any
// dirty bit, so no depth group or new pick follows.
TEST(RenderStateEdges, ZEnableWithoutAZBufferSetsNothing)
{
    StateMachine m("ruziz500tx", false, 0, false);
    ASSERT_EQ(m.ctx->ZBuffer, nullptr);
    // Draw first, so the dirty mask is 0 and any bit set by the batch would show.
    m.Draw();
    ASSERT_EQ(m.Send({kZOn}), DD_OK);
    EXPECT_EQ(m.ctx->RenderFlags & kRenderZBuffer, 0u);
    EXPECT_EQ(m.ctx->Dirty, 0u);
}

// Values 1, 2 and 3 are kept as they are. Every other value, including 0, 7 and 0x80000002, is
// stored as 3. The whole value is compared, so a high bit over 2 does not make wireframe.
TEST(RenderStateEdges, FillModesOutsideTheThreeAreSolid)
{
    StateMachine m("vovezozi");
    // Each pair is (value sent, FillMode expected). All pairs run on one context, so each record
    // overwrites the previous one.
    for (const auto& [arg, fill] : {std::pair{7u, 3u}, {0u, 3u}, {1u, 1u}, {2u, 2u}, {3u, 3u}, {0x80000002u, 3u}}) {
        ASSERT_EQ(m.Send({{D3DRENDERSTATE_FILLMODE, arg}}), DD_OK);
        EXPECT_EQ(m.ctx->FillMode, fill) << arg;
    }
}

// The context stores the fog colour with its first and third bytes swapped. For example,
// 0x80112233 becomes 0x80332211, with the top byte kept. This holds on all four profiles tried.
TEST(RenderStateEdges, TheFogColourIsKeptInTheChipsByteOrder)
{
    for (const char* profile : {"vovezozi", "vovezozi2-pci", "ruzizmx", "ruziz300sx"}) {
        StateMachine m(profile);
        ASSERT_EQ(m.Send({{D3DRENDERSTATE_FOGCOLOR, 0x80112233}}), DD_OK);
        EXPECT_EQ(m.ctx->FogColour, 0x80332211u) << profile;
    }
}

// On the VOVEZOZI, (ONE, ONE) sets BlendSpecial, and the blend code sent out differs from the pair
// kept in the shadow. Any other pair clears the mark and sends the shadow as it is.
TEST(RenderStateEdges, AdditiveBlendingOnVovezoziIsMarkedForTheRasterisers)
{
    StateMachine m("vovezozi");
    ASSERT_EQ(m.Send({kBlendOn, {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE}, {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE}}),
              DD_OK);
    m.Draw();
    EXPECT_EQ(m.ctx->BlendSpecial, 1u);
    // (x >> 1) & 0x7F takes bits 1 to 7, the field that holds the source and destination codes.
    // The shadow keeps 0x11 there while the code sent out carries 0x51.
    EXPECT_EQ((m.ctx->Shadow.BlendControl >> 1) & 0x7F, 0x11u) << "the shadow keeps the application's pair";
    EXPECT_EQ((m.ctx->BlendModeOut >> 1) & 0x7F, 0x51u);
    // Changing only the destination to INVSRCALPHA leaves (ONE, INVSRCALPHA), which is no longer
    // the special pair.
    ASSERT_EQ(m.Send({kDestInvSrcAlpha}), DD_OK);
    m.Draw();
    EXPECT_EQ(m.ctx->BlendSpecial, 0u);
    EXPECT_EQ(m.ctx->BlendModeOut, m.ctx->Shadow.BlendControl);
}

// With alpha stipple on, the stipple area leaves the render command, and application stipple rows
// are stored but not sent. Turning alpha stipple off writes all eight rows, in order, and takes
// the stipple area back if STIPPLEENABLE is still set.
TEST(RenderStateEdges, TurningAlphaStippleOffResendsTheApplicationsRows)
{
    for (bool fifo : {false, true}) {
        StateMachine m("ruziz500tx", fifo);
        States rows;
        for (uint32_t i = 0; i < 8; ++i)
            rows.push_back({D3DRENDERSTATE_STIPPLEPATTERN00 + i, 0x300 + 0x11 * i});
        ASSERT_EQ(m.Send({kStipple}), DD_OK);
        EXPECT_EQ(m.ctx->RenderCommandBase & kCommandAreaStipple, uint32_t(kCommandAreaStipple));
        ASSERT_EQ(m.Send({kStippledAlpha}), DD_OK);
        EXPECT_EQ(m.ctx->RenderCommandBase & kCommandAreaStipple, 0u) << "the alpha stipple has the pattern";
        // The StippleIndex value is checked only as the value alpha stipple leaves in the context.
        EXPECT_EQ(m.ctx->StippleIndex, 16u);
        m.Flush();
        // Trace cleared after the flush, so the next check sees only what the held rows would have
        // sent.
        m.TheChip().ClearTrace();
        ASSERT_EQ(m.Send(rows), DD_OK);
        m.Flush();
        // The batch of rows must send nothing while alpha stipple is on.
        EXPECT_TRUE(m.TheChip().Trace().empty()) << "rows wait while the alpha stipple is on";
        // Releasing alpha stipple is the moment the stored rows must go out.
        ASSERT_EQ(m.Send({{D3DRENDERSTATE_STIPPLEDALPHA, 0}}), DD_OK);
        m.Flush();
        std::vector<TraceEntry> want;
        for (uint32_t i = 0; i < 8; ++i)
            want.push_back({StipplePatternRow + i, (0x300 + 0x11 * i) & 0xFF});
        EXPECT_EQ(m.TheChip().Trace(), want) << m.TheChip().FormatTrace();
        // STIPPLEENABLE from the first batch is still on, so the stipple area comes back with the
        // rows.
        EXPECT_EQ(m.ctx->RenderCommandBase & kCommandAreaStipple, uint32_t(kCommandAreaStipple));
        ASSERT_EQ(m.Send({{D3DRENDERSTATE_STIPPLEENABLE, 0}}), DD_OK);
        // Turning stipple off afterwards must drop the area again.
        EXPECT_EQ(m.ctx->RenderCommandBase & kCommandAreaStipple, 0u);
    }
}

// On the 500TX, turning blending on clears the dither bit on the chip even though DITHERENABLE
// stays set, and turning it off sets the bit again. Each step needs Draw and Flush, because the
// blend group is deferred.
TEST(RenderStateEdges, The500TXStopsDitheringWhileItBlends)
{
    StateMachine m("ruziz500tx");
    // The blend factors are set before blending itself, so only ALPHABLENDENABLE changes in the
    // next batch.
    ASSERT_EQ(m.Send({kDitherOn, kSrcAlpha, kDestInvSrcAlpha}), DD_OK);
    m.Draw();
    m.Flush();
    EXPECT_EQ(m.Chip(DitherControl) & 0x2, 0x2u);
    ASSERT_EQ(m.Send({kBlendOn}), DD_OK);
    m.Draw();
    m.Flush();
    EXPECT_EQ(m.Chip(DitherControl) & 0x2, 0u) << "blending clears the dither bit";
    EXPECT_EQ(m.Chip(BlendControl) & 0x1, 0x1u);
    ASSERT_EQ(m.Send({kBlendOff}), DD_OK);
    m.Draw();
    m.Flush();
    EXPECT_EQ(m.Chip(DitherControl) & 0x2, 0x2u) << "and turning blending off sets it again";
    EXPECT_EQ(m.Chip(BlendControl) & 0x1, 0u);
}

// While a textured primitive has specular highlights, fog on clears kRenderSpecular on the listed
// profiles, and SPECULARENABLE cannot set it again while fog stays on. Fog off restores it only if
// specular was left enabled. The VOVEZOZI 2 instead sets the flag whenever SPECULARENABLE is sent.
TEST(RenderStateEdges, SpecularAndFogExcludeEachOtherOnTexturedState)
{
    struct Case {
        const char* profile;
        // The flag selects both behaviours checked below: whether fog clears the specular flag,
        // and whether SPECULARENABLE 0 also clears SpecularEnable.
        bool fogClearsSpecular; // and SPECULARENABLE keeps specularEnable
    } cases[] = {{"vovezozi", true}, {"ruziz500tx", true}, {"ruzizmx", true}, {"vovezozi2-pci", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        StateMachine m(c.profile);
        // Draw first, so the hand-set flags below are not recomputed by a pending pick.
        m.Draw();
        m.ctx->RenderFlags |= kRenderTextured | kRenderSpecular; // a selected texture with highlights
        ASSERT_EQ(m.Send({kFogOn}), DD_OK);
        const uint32_t afterFog = m.ctx->RenderFlags & kRenderSpecular;
        ASSERT_EQ(m.Send({kSpecOn}), DD_OK);
        const uint32_t afterSpecular = m.ctx->RenderFlags & kRenderSpecular;
        if (c.fogClearsSpecular) {
            EXPECT_EQ(afterFog, 0u) << "fog on clears SPECULAR";
            EXPECT_EQ(afterSpecular, 0u) << "and SPECULARENABLE does not bring it back";
        } else {
            // On the VOVEZOZI 2, afterFog is not checked. Only the state after SPECULARENABLE is
            // pinned down.
            EXPECT_EQ(afterSpecular, uint32_t(kRenderSpecular)) << "the VOVEZOZI 2 sets it regardless";
        }
        ASSERT_EQ(m.Send({kFogOff}), DD_OK);
        EXPECT_EQ(m.ctx->RenderFlags & kRenderSpecular, uint32_t(kRenderSpecular)) << "fog off restores it";
        ASSERT_EQ(m.Send({kSpecOff}), DD_OK);
        EXPECT_EQ(m.ctx->RenderFlags & kRenderSpecular, 0u);
        EXPECT_EQ(m.ctx->SpecularEnable, c.fogClearsSpecular ? 0u : 1u)
            << "the VOVEZOZI 2 leaves specularEnable as it was";
        // Specular was turned off above, so a fog on/off round trip must not bring the flag back.
        ASSERT_EQ(m.Send({kFogOn, kFogOff}), DD_OK);
        EXPECT_EQ(m.ctx->RenderFlags & kRenderSpecular, 0u) << "fog off restores only what SPECULARENABLE left on";
    }
}

// CULLMODE sets two sign words in the context: none gives 0/0, CW gives both 0x80000000, and CCW
// sets only A. Each cull record also writes the setup-unit mode out exactly once.
TEST(RenderStateEdges, CullSignsOnTheVovezozi2)
{
    StateMachine m("vovezozi2-pci");
    struct {
        uint32_t cull, a, b;
    } cases[] = {{D3DCULL_NONE, 0, 0}, {D3DCULL_CW, 0x80000000, 0x80000000}, {D3DCULL_CCW, 0x80000000, 0}};
    for (const auto& c : cases) {
        m.TheChip().ClearTrace();
        ASSERT_EQ(m.Send({{D3DRENDERSTATE_CULLMODE, c.cull}}), DD_OK);
        m.Flush();
        EXPECT_EQ(m.ctx->CullMode, c.cull);
        EXPECT_EQ(m.ctx->CullSignA, c.a);
        EXPECT_EQ(m.ctx->CullSignB, c.b);
        // Received counts writes of the shadow's SetupUnitMode value since the trace was cleared.
        // Exactly one such write means one per record, neither skipped nor doubled.
        EXPECT_EQ(m.Received(SetupUnitMode, m.ctx->Shadow.SetupUnitMode), 1u);
    }
}

// --- batches, handles and the stream ------------------------------------------------------------

TEST(RenderStateCalls, DirtyBitsAccumulateUntilTheNextPrimitive)
{
    // Deferred changes from separate batches gather in Dirty and reach the chip only at the next
    // Draw. Z and blending each mark their own group and also call for a new routine pick.
    StateMachine m("vovezozi");
    m.Draw();
    m.Flush();
    // The registers are sampled after a Draw and Flush, so later differences can come only from
    // the two batches below.
    const uint32_t depthTest = m.Chip(DepthTestControl), blend = m.Chip(BlendControl);
    ASSERT_EQ(m.Send({kZOn}), DD_OK);
    ASSERT_EQ(m.Send({kBlendOn, kSrcAlpha, kDestInvSrcAlpha}), DD_OK);
    EXPECT_EQ(m.ctx->Dirty, uint32_t(kDirtyDepth | kDirtyBlend | kDirtyRenderers));
    m.Flush();
    EXPECT_EQ(m.Chip(DepthTestControl), depthTest) << "nothing deferred goes out before a primitive";
    EXPECT_EQ(m.Chip(BlendControl), blend);
    m.Draw();
    m.Flush();
    EXPECT_EQ(m.ctx->Dirty, 0u);
    // Enabling Z adds bits 0x3 to DepthTestControl and leaves the rest as it was.
    EXPECT_EQ(m.Chip(DepthTestControl), depthTest | 0x3);
    EXPECT_EQ(m.Chip(BlendControl) & 0x1, 0x1u);
    // With Z on and a VOVEZOZI host, the pick lands on the gouraud triangle with Z.
    EXPECT_STREQ(RoutineName(m.ctx->TriangleRoutine), "Ruziz_Tri_XYZ_RGB");
}

// A zero handle, a destroyed one, an unused small number and the largest value are all refused
// with D3DHAL_CONTEXT_BAD. The cursor hold-off flag must still be clear after each refused call.
TEST(RenderStateCalls, UnknownContextsAreRefused)
{
    StateMachine m("ruzizmx");
    // The handle is freed by hand, so StateMachine's own handle now names no context.
    const uint32_t freed = m.handle;
    ASSERT_EQ(m.d3d->DestroyDevice(freed), DD_OK);
    // Each call sends a real record, so a handle that slipped through would change some context.
    for (uint32_t handle : {0u, freed, 200u, 0xFFFFFFFFu}) {
        EXPECT_EQ(m.d3d->RenderState(handle, States{kZOn}), D3DHAL_CONTEXT_BAD) << handle;
        EXPECT_EQ(m.Info().Flags & kSharedCursorHoldOff, 0u);
    }
}

// An execute buffer of any tested size is a system-memory execute-buffer surface. It records
// exactly the requested linear size, and the runtime gives it at least that many bytes of storage.
TEST(RenderStateCalls, ExecuteBuffersAreLinearSystemMemorySurfacesOfTheirSize)
{
    StateMachine m("vovezozi");
    for (uint32_t bytes : {1u, 300u, 4096u}) {
        DDSurface* buffer = m.d3d->CreateExecuteBuffer(bytes);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->lcl.ddsCaps.dwCaps, DDSCAPS_SYSTEMMEMORY | DDSCAPS_EXECUTEBUFFER);
        EXPECT_EQ(buffer->gbl.dwLinearSize, bytes);
        // EXPECT_GE: storage may be larger than asked, for example rounded up, but never smaller.
        EXPECT_GE(m.d.runtime->SurfaceBytes(*buffer).size(), bytes);
    }
}

// The batch is given as a byte offset and record count inside the buffer. Any range that ends past
// the buffer, including one whose 32-bit end wraps, is refused before a single record applies.
TEST(RenderStateCalls, ABatchPastTheEndOfItsBufferIsRefusedWhole)
{
    StateMachine m("vovezozi");
    DDSurface* buffer = m.d3d->CreateExecuteBuffer(Direct3DRuntime::kExecuteRowBytes);
    ASSERT_NE(buffer, nullptr);
    // The buffer fills exactly with `records` records. With 8-byte records, offset 8 and records -
    // 1 records end exactly at the buffer's end, while offset 8 and `records` records overrun by 8
    // bytes.
    const uint32_t records = Direct3DRuntime::kExecuteRowBytes / sizeof(D3DSTATE);
    // Every word is 28: from any word on, the records turn fog on, and each that gets through
    // sends the fog colour.
    std::vector<uint32_t> words(2 * records, D3DRENDERSTATE_FOGENABLE);
    // The buffer is filled through the runtime's view of its storage, so every offset decoded
    // reads the same two words.
    std::memcpy(m.d.runtime->SurfaceBytes(*buffer).data(), words.data(), words.size() * 4);
    struct Case {
        uint32_t offset, count;
        HRESULT result;
    } cases[] = {
        {8, records, DDERR_INVALIDPARAMS},         // one record too many
        {0, records + 1, DDERR_INVALIDPARAMS},
        {0xFFFFFFF8, 2, DDERR_INVALIDPARAMS},      // the end wraps past 4 GB
        {0, 0x20000001, DDERR_INVALIDPARAMS},      // so does the size
        {Direct3DRuntime::kExecuteRowBytes, 1, DDERR_INVALIDPARAMS},
        {Direct3DRuntime::kExecuteRowBytes, 0, DD_OK},
        {8, records - 1, DD_OK},                   // exact fit
        {4, 1, DD_OK},                             // records need no alignment
    };
    // Each case gets a fresh context and an empty trace, so fog and fog-colour writes are counted
    // from zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " + " + std::to_string(c.count));
        m.NewContext();
        m.TheChip().ClearTrace();
        EXPECT_EQ(m.d3d->RenderState(m.handle, buffer, c.offset, c.count), c.result);
        m.Flush();
        EXPECT_EQ(m.Info().Flags & kSharedCursorHoldOff, 0u);
        // A refused batch and a zero-count batch must both leave fog off and send no fog colour.
        const bool applied = c.result == DD_OK && c.count > 0;
        EXPECT_EQ(m.ctx->RenderFlags & kRenderFog, applied ? uint32_t(kRenderFog) : 0u);
        // Each record that gets through sends the fog colour once, so the count of writes must
        // equal the record count.
        EXPECT_EQ(m.Received(FogColourValue, 0), applied ? c.count : 0u);
    }
    // A null buffer is refused whatever the offset and count.
    EXPECT_EQ(m.d3d->RenderState(m.handle, nullptr, 0, 1), DDERR_INVALIDPARAMS) << "no buffer";
}

// FIFO waits: one per group in FIFO mode, none by DMA or with FIFO disconnect on.
TEST(RenderStateCalls, FifoWaitsOnlyInFifoModeWithoutDisconnect)
{
    // Each case gives the machine options and says whether any register reads, which would be FIFO
    // space checks, are expected during the batch.
    struct Case {
        const char* what;
        D3DMachine::Options options;
        bool reads;
    } cases[] = {
        {"DMA", {}, false},
        {"FIFO", {{"Direct3DHAL.NoDMA", "1"}}, true},
        {"FIFO with disconnect", {{"Direct3DHAL.NoDMA", "1"}, {"Direct3DHAL.EnableDisconnects", "1"}}, false},
    };
    // The batch touches several groups: plane mask, dither, two stipple rows and fog. Its last two
    // register checks confirm that it reached the chip in every mode.
    const States batch = {{D3DRENDERSTATE_PLANEMASK, 0x1234}, kDitherOn, {64, 1}, {65, 2}, kFogOn};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D3DMachine m("ruziz500tx-delta", c.options);
        uint32_t handle = m.Create();
        ASSERT_NE(handle, 0u);
        m.d3d->EndScene(handle);
        // Counters are sampled after EndScene, so the deltas cover only the RenderState call.
        const uint64_t accesses = m.TheChip().RegisterAccesses(), writes = m.TheChip().WritesReceived();
        ASSERT_EQ(m.d3d->RenderState(handle, batch), DD_OK);
        // The test counts each write as two register accesses. For example, 5 writes and 11
        // accesses leave one read.
        const uint64_t words = 2 * (m.TheChip().WritesReceived() - writes);
        // Whatever accesses are left after the write words are reads, here waits on
        // FifoFreeEntries.
        const uint64_t reads = m.TheChip().RegisterAccesses() - accesses - words;
        if (c.reads)
            EXPECT_GE(reads, 1u) << "FifoFreeEntries is read before the groups";
        else
            EXPECT_EQ(reads, 0u);
        m.d3d->EndScene(handle);
        EXPECT_EQ(m.TheChip().Register(PixelWriteMask), 0x1234u);
        EXPECT_EQ(m.TheChip().Register(StipplePatternRow + 1), 2u);
    }
}

// The runtime must find non-zero RenderState and RenderPrimitive entries in the callback table and
// offer a D3D device, and an empty batch must succeed.
TEST(RenderStateCalls, TheRuntimeFindsTheEntryInTheCallbackTable)
{
    StateMachine m("ruziz300sx");
    EXPECT_NE(m.d.runtime->D3DCallbacks().RenderState, 0u);
    EXPECT_NE(m.d.runtime->D3DCallbacks().RenderPrimitive, 0u);
    EXPECT_TRUE(m.d.runtime->OffersD3DDevice());
    EXPECT_EQ(m.d3d->RenderState(m.handle, States{}), DD_OK) << "an empty batch";
}

} // namespace
