// Host triangle set-up for the chips without a setup unit: the 24 triangle routines, the
// per-primitive stream they write through, and the global tables the set-up code reads.
#pragma once

#include <array>
#include <cstdint>

struct RenderContext;
struct D3DINSTRUCTION;
struct D3DTLVERTEX;

// Entry i (1 to 2048) is -1/i as a ten-place decimal taken to single precision; entry 0 is 0.
// It turns scan-line counts into per-line steps without a division.
inline constexpr uint32_t kReciprocalEntries = 2049;
extern const std::array<float, kReciprocalEntries> reciprocalTable;

// Square-root brightening of texture-modulated colours: blue, green and red bytes of entry k
// at [3k], [3k + 1] and [3k + 2].
extern const std::array<uint8_t, 768> gammaTable;

// The stipple patterns of stippled alpha, one per alpha nibble; 8 rows, low 8 bits used.
extern const uint32_t FlatStipplePatterns[16][8];

// --- the primitive stream ----------------------------------------------------------------------

// The room one primitive reserves; the largest triangle takes 62 words.
inline constexpr uint32_t kPrimitiveBytes = 512;

// A context's command stream as the per-primitive code writes it: one reservation a primitive,
// whose words are plain stores. By DMA they go straight into the current sub-buffer, which is
// looked up on the bus once a sub-buffer; in FIFO mode they are gathered here and handed to the
// window in runs, each after a bounded wait for FIFO space.
struct PrimitiveStream {
    RenderContext* ctx;
    bool fifo;
    bool fifoWaits; // FIFO mode without FIFO disconnect
    bool dead;      // the chip stopped answering: the rest of the call is dropped
    int32_t fifoFree;
    uint32_t mappedSub; // the sub-buffer `mapped` holds, or ~0u
    uint32_t* mapped;   // host address of that sub-buffer's first word
    uint32_t mappedWords;
    uint32_t* reserved; // the current primitive's first word
    uint32_t gather[kPrimitiveBytes / 4];
};

void BeginPrimitives(PrimitiveStream& s, RenderContext* ctx);
// The primitive reserve step: room for `bytes` at the write pointer (submitting the sub-buffer
// or going back to the window start past the flush threshold); where the words go.
uint32_t* ReservePrimitive(PrimitiveStream& s, uint32_t bytes = kPrimitiveBytes);
// The words stored from the reservation up to `end` are the primitive's.
void CommitPrimitive(PrimitiveStream& s, uint32_t* end);

// --- the triangle routines ---------------------------------------------------------------------

#define ARVN_RUZIZ_TRIANGLES(X)                                                                    \
    X(Ruziz_Tri_XY_FLAT) X(Ruziz_Tri_XY_FLAT_F) X(Ruziz_Tri_XY_RGB) X(Ruziz_Tri_XY_RGBF)            \
    X(Ruziz_Tri_XYZ_FLAT) X(Ruziz_Tri_XYZ_FLAT_F) X(Ruziz_Tri_XYZ_RGB) X(Ruziz_Tri_XYZ_RGBF)        \
    X(Ruziz_Tri_XY_ST_FLAT) X(Ruziz_Tri_XY_ST_FLAT_F) X(Ruziz_Tri_XY_ST_RGB) X(Ruziz_Tri_XY_ST_RGBF) \
    X(Ruziz_Tri_XY_STQ_FLAT) X(Ruziz_Tri_XY_STQ_FLAT_F) X(Ruziz_Tri_XY_STQ_RGB)                    \
    X(Ruziz_Tri_XY_STQ_RGBF) X(Ruziz_Tri_XYZ_ST_FLAT) X(Ruziz_Tri_XYZ_ST_FLAT_F)                    \
    X(Ruziz_Tri_XYZ_ST_RGB) X(Ruziz_Tri_XYZ_ST_RGBF) X(Ruziz_Tri_XYZ_STQ_FLAT)                      \
    X(Ruziz_Tri_XYZ_STQ_FLAT_F) X(Ruziz_Tri_XYZ_STQ_RGB) X(Ruziz_Tri_XYZ_STQ_RGBF)

#define ARVN_DECLARE_TRIANGLES(name)                                                               \
    void name(RenderContext* ctx, const D3DINSTRUCTION* instruction, D3DTLVERTEX* vertices, const void* primitives);
ARVN_RUZIZ_TRIANGLES(ARVN_DECLARE_TRIANGLES)
#undef ARVN_DECLARE_TRIANGLES
