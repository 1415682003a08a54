// Render state: the state records of an execute buffer turned into register shadows, immediate
// register writes and dirty bits (immediate stage), the register groups and the choice of
// rasteriser that the dirty bits ask for (deferred stage), and the tables both stages read.
#pragma once

#include <cstdint>
#include <span>

#include "ddraw/src/d3dcontext.h"
#include "ddraw/src/delta_tri.h"
#include "ddraw/src/p2_tri.h"
#include "ddraw/src/ruziz_tri.h"
#include "platform/ddk/d3dhal.h"

// Every rasteriser a renderer slot can hold, with the routine that runs under its name. A
// routine not built yet runs the stand-in that draws nothing; its builder puts it in here.
// X(name, routine)
#define ARVN_RENDERERS(X)                                                                          \
    X(Dummy_Triangle_Renderer, Dummy_Triangle_Renderer)                                            \
    X(Dummy_Line_Renderer, Dummy_Line_Renderer)                                                    \
    X(Dummy_Point_Renderer, Dummy_Point_Renderer)                                                  \
    X(Ruziz_Line_XYZ_STQ_RGBF, Dummy_Line_Renderer)                                                \
    X(Delta_Line_XYZ_STQ_RGBF, Dummy_Line_Renderer)                                                \
    X(P2_Line_XYZ_STQ_RGBFS, Dummy_Line_Renderer)                                                  \
    X(Delta_TriPoint_XYZ_RGBF, Dummy_Triangle_Renderer)                                            \
    X(Delta_TriWire_XYZ_RGBF, Dummy_Triangle_Renderer)                                             \
    X(Delta_TriWire_XYZ_STQ_RGBF, Dummy_Triangle_Renderer)                                         \
    X(Delta_TriWire_XYZ_STQ_RGB_FogSpecular, Dummy_Triangle_Renderer)                              \
    X(Delta_MipPMTri_XYZ_STQ_RGB_FogSpecular, Delta_MipPMTri_XYZ_STQ_RGB_FogSpecular)              \
    X(Delta_Tri_XYZ_STQ_RGB_FogSpecular, Delta_Tri_XYZ_STQ_RGB_FogSpecular)                        \
    X(Delta_MipPMTri_XYZ_STQ_RGBF, Delta_MipPMTri_XYZ_STQ_RGBF)                                    \
    X(Delta_Tri_XYZ_STQ_RGBF, Delta_Tri_XYZ_STQ_RGBF)                                              \
    X(Delta_Tri_XYZ_RGBF, Delta_Tri_XYZ_RGBF)                                                      \
    X(Delta_Tri_XY_FLAT, Delta_Tri_XY_FLAT)                                                        \
    X(Ruziz_TriPoint_XYZ_STQ_RGBF, Dummy_Triangle_Renderer)                                        \
    X(Ruziz_TriWire_XYZ_STQ_RGBF, Dummy_Triangle_Renderer)                                         \
    X(Ruziz_Tri_XY_FLAT, Ruziz_Tri_XY_FLAT)                                                        \
    X(Ruziz_Tri_XY_FLAT_F, Ruziz_Tri_XY_FLAT_F)                                                    \
    X(Ruziz_Tri_XY_RGB, Ruziz_Tri_XY_RGB)                                                          \
    X(Ruziz_Tri_XY_RGBF, Ruziz_Tri_XY_RGBF)                                                        \
    X(Ruziz_Tri_XYZ_FLAT, Ruziz_Tri_XYZ_FLAT)                                                      \
    X(Ruziz_Tri_XYZ_FLAT_F, Ruziz_Tri_XYZ_FLAT_F)                                                  \
    X(Ruziz_Tri_XYZ_RGB, Ruziz_Tri_XYZ_RGB)                                                        \
    X(Ruziz_Tri_XYZ_RGBF, Ruziz_Tri_XYZ_RGBF)                                                      \
    X(Ruziz_Tri_XY_ST_FLAT, Ruziz_Tri_XY_ST_FLAT)                                                  \
    X(Ruziz_Tri_XY_ST_FLAT_F, Ruziz_Tri_XY_ST_FLAT_F)                                              \
    X(Ruziz_Tri_XY_ST_RGB, Ruziz_Tri_XY_ST_RGB)                                                    \
    X(Ruziz_Tri_XY_ST_RGBF, Ruziz_Tri_XY_ST_RGBF)                                                  \
    X(Ruziz_Tri_XY_STQ_FLAT, Ruziz_Tri_XY_STQ_FLAT)                                                \
    X(Ruziz_Tri_XY_STQ_FLAT_F, Ruziz_Tri_XY_STQ_FLAT_F)                                            \
    X(Ruziz_Tri_XY_STQ_RGB, Ruziz_Tri_XY_STQ_RGB)                                                  \
    X(Ruziz_Tri_XY_STQ_RGBF, Ruziz_Tri_XY_STQ_RGBF)                                                \
    X(Ruziz_Tri_XYZ_ST_FLAT, Ruziz_Tri_XYZ_ST_FLAT)                                                \
    X(Ruziz_Tri_XYZ_ST_FLAT_F, Ruziz_Tri_XYZ_ST_FLAT_F)                                            \
    X(Ruziz_Tri_XYZ_ST_RGB, Ruziz_Tri_XYZ_ST_RGB)                                                  \
    X(Ruziz_Tri_XYZ_ST_RGBF, Ruziz_Tri_XYZ_ST_RGBF)                                                \
    X(Ruziz_Tri_XYZ_STQ_FLAT, Ruziz_Tri_XYZ_STQ_FLAT)                                              \
    X(Ruziz_Tri_XYZ_STQ_FLAT_F, Ruziz_Tri_XYZ_STQ_FLAT_F)                                          \
    X(Ruziz_Tri_XYZ_STQ_RGB, Ruziz_Tri_XYZ_STQ_RGB)                                                \
    X(Ruziz_Tri_XYZ_STQ_RGBF, Ruziz_Tri_XYZ_STQ_RGBF)                                              \
    X(P2_GouraudTextureZ, P2_GouraudTextureZ)                                                      \
    X(P2_GouraudTextureKSZ, P2_GouraudTextureKSZ)                                                  \
    X(P2_GouraudTextureFogZ, P2_GouraudTextureFogZ)                                                \
    X(P2_GouraudTextureZMM, P2_GouraudTextureZMM)                                                  \
    X(P2_TriPoint_XYZ_RGBFS, Dummy_Triangle_Renderer)                                              \
    X(P2_TriWire_XYZ_STQ_RGBFS, Dummy_Triangle_Renderer)                                           \
    X(P2_TriWire_XYZ_RGBFS, Dummy_Triangle_Renderer)                                               \
    X(P2_MipTri_XYZ_STQ_RGBFS, P2_MipTri_XYZ_STQ_RGBFS)                                            \
    X(P2_Tri_XYZ_STQ_RGBFS, P2_Tri_XYZ_STQ_RGBFS)                                                  \
    X(P2_Tri_XYZ_RGBFS, P2_Tri_XYZ_RGBFS)                                                          \
    X(P2_Tri_XY_FLATS, P2_Tri_XY_FLATS)

enum class Routine : uint32_t {
#define ARVN_ROUTINE_ENUM(name, routine) name,
    ARVN_RENDERERS(ARVN_ROUTINE_ENUM)
#undef ARVN_ROUTINE_ENUM
    Count
};

struct RendererEntry {
    const char* name;
    Renderer routine;
};
extern const RendererEntry kRenderers[uint32_t(Routine::Count)];

// The name of the routine a slot was given ("Ruziz_Tri_XYZ_RGB"); "?" for a number out of range.
const char* RoutineName(uint32_t routine);
// Puts routine `r` in the triangle or line slot of the context.
void SetTriangleRoutine(RenderContext* ctx, Routine r);
void SetLineRoutine(RenderContext* ctx, Routine r);

// --- pick tables -------------------------------------------------------------------------------

// Conditions a pick row tests besides the render flags, as bits above them.
enum PickCondition : uint32_t {
    kCondStippleEnable = 1u << 16, // STIPPLEENABLE is on
    kCondTarget24 = 1u << 17,      // the render target has 24 bits a pixel
    kCondDma = 1u << 18,           // the context's stream goes by DMA
};
// Fill modes a row is for.
enum PickFill : uint8_t { kFillPoint = 1, kFillWire = 2, kFillSolid = 4, kFillAny = 7 };

// One row of a pick table: the first row whose fill and conditions hold gives the routine. The
// routine is `routine` plus the binary number spelled by the `index` flags (most significant
// first) that are set: one row then names a family of routines laid out in that order.
struct PickRow {
    uint8_t fills;
    uint32_t all;        // every one of these set
    uint32_t none;       // none of these set
    uint32_t any;        // at least one of these set (0: no test)
    uint32_t exactMask;  // (conditions & exactMask) == exactValue (mask 0: no test)
    uint32_t exactValue;
    Routine routine;
    uint32_t index[4];
};

struct PickTable {
    const char* name;
    std::span<const PickRow> rows;
};

// The pick tables: VOVEZOZI with and without a setup unit, VOVEZOZI 2, RUZIZ with and without a
// setup unit, and the line slot of a RUZIZ without one.
extern const PickTable kPickVovezoziSetupUnit;
extern const PickTable kPickVovezoziHost;
extern const PickTable kPickP2;
extern const PickTable kPickRuzizSetupUnit;
extern const PickTable kPickRuzizHost;
extern const PickTable kPickRuzizHostLine;

// The routine a table gives for fill mode `fill` and the conditions word (render flags and the
// PickCondition bits); the row index that matched in *row when asked.
Routine PickFromTable(const PickTable& table, uint32_t fill, uint32_t conditions, uint32_t* row = nullptr);
// The table the context's triangle slot is picked from.
const PickTable& TrianglePickTable(const RenderContext* ctx);
// The conditions word of a context for the render flags `renderFlags`.
uint32_t PickConditions(const RenderContext* ctx, uint32_t renderFlags);

void PickVovezoziRenderProcs(RenderContext* ctx, uint32_t renderFlags);
void PickP2RenderProcs(RenderContext* ctx, uint32_t renderFlags);
void PickRuzizRenderProcs(RenderContext* ctx, uint32_t renderFlags);

// --- blend factors -------------------------------------------------------------------------------

constexpr int8_t kNoBlendCode = -1;
// The chip's code of each D3DBLEND factor, by path (VOVEZOZI P, RUZIZ G) and side.
struct BlendCodeRow {
    uint32_t blend; // D3DBLEND
    int8_t pSource, gSource, pDest, gDest;
};
extern const BlendCodeRow kBlendCodes[11];

// --- state table ---------------------------------------------------------------------------------

struct StateWriter;
// The effect of one state record on one path; null for a state without effect there.
using StateEffect = void (*)(StateWriter& w, uint32_t type, uint32_t arg);
struct StateRow {
    uint32_t type; // D3DRENDERSTATETYPE
    StateEffect vovezozi, ruziz;
};
extern const std::span<const StateRow> kStateTable;
// The row of a state type, or null for a type the table does not list.
const StateRow* StateRowOf(uint32_t type);

// --- entry points and stages ---------------------------------------------------------------------

uint32_t RenderState32(D3DHAL_RENDERSTATEDATA* data);
// One drawing instruction: brings the chip state up to date, then runs the renderer slot of
// its opcode over the records that lie in the execute buffer and index the TL buffer.
uint32_t RenderPrimitive(D3DHAL_RENDERPRIMITIVEDATA* data);
HRESULT ProcessVovezoziStates(RenderContext* ctx, uint32_t count, const D3DSTATE* states);
HRESULT ProcessRuzizStates(RenderContext* ctx, uint32_t count, const D3DSTATE* states);
void HandleDirtyVovezoziState(DriverData* display, RenderContext* ctx);
void HandleDirtyRuzizState(DriverData* display, RenderContext* ctx);
// What a primitive does first: runs the deferred stage when any dirty bit is set, then clears them.
void HandleDirtyStateBeforeDrawing(RenderContext* ctx);

// --- helpers of the state code ------------------------------------------------------------------

inline void SetBits(uint32_t& word, uint32_t bits, bool on) { word = on ? word | bits : word & ~bits; }
inline void SetField(uint32_t& word, uint32_t shift, uint32_t width, uint32_t value)
{
    const uint32_t mask = ((1u << width) - 1) << shift;
    word = (word & ~mask) | ((value << shift) & mask);
}

// A group of writes into the context's stream, reserved as one.
class Group {
public:
    Group(RenderContext* ctx, uint32_t bytes) { BeginStreamBatch(b_, ctx->Display, ContextStream(ctx), bytes); }
    ~Group() { EndBatch(b_); }
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
    // One wait for the writes (FIFO mode), then the writes.
    template <size_t N> void Send(const RegisterWrite (&writes)[N]) { BatchGroup(b_, writes); }
    Batch& Raw() { return b_; }

private:
    Batch b_;
};

// Bytes the texture unit's groups reserve in the stream.
constexpr uint32_t kTextureBytes = 512;

// The no-texture steps of texture selection, by family: the texture unit off, the context
// without texture.
void NoTextureVovezozi(RenderContext* ctx);
void NoTextureTX(RenderContext* ctx);
void NoTextureMX(RenderContext* ctx);
