// Memory layouts the drawing units address: the VOVEZOZI patched layout of the frame buffer
// and texture memory, and the RUZIZ local buffer's patched layout.
#pragma once

#include <cstdint>

namespace board {

// A VOVEZOZI patch is 16 elements wide and 32 rows high and fills 512 consecutive elements;
// patches follow each other along a band of 32 rows, and a band fills 32 x pitch elements.
// Inside a patch the bits of the column c and row r interleave, row first:
// offset bit 0 = r0, 1 = c0, 2 = r1, 3 = c1, 4 = r2, 5 = c2, 6 = r3, 7 = c3, 8 = r4.
// An element is a pixel of the access's size (a byte of two 4-bit texels on the 4-bit path).
constexpr uint64_t PatchedOffset(uint32_t c, uint32_t r, uint32_t pitch)
{
    uint32_t inPatch = 0;
    for (int bit = 0; bit < 5; ++bit) {
        inPatch |= ((r >> bit) & 1u) << (2 * bit);
        if (bit < 4)
            inPatch |= ((c >> bit) & 1u) << (2 * bit + 1);
    }
    return uint64_t(r & ~31u) * pitch + uint64_t(c >> 4) * 512 + inPatch;
}

// The RUZIZ local buffer's patched layout permutes the low 9 bits of a word's offset from the
// window base, leaving the 512-word block in place: the offset's bits 0-4 (u) and 5-8 (v)
// interleave as u0 v0 u1 v1 u2 v2 u3 v3 u4 (bit 0 first).
constexpr uint32_t LocalBufferPatchedOffset(uint32_t offset)
{
    uint32_t u = offset & 31u, v = (offset >> 5) & 15u, out = 0;
    for (int bit = 0; bit < 5; ++bit) {
        out |= ((u >> bit) & 1u) << (2 * bit);
        if (bit < 4)
            out |= ((v >> bit) & 1u) << (2 * bit + 1);
    }
    return (offset & ~511u) | out;
}

static_assert(PatchedOffset(17, 33, 128) == 4611, "row 33, byte column 17 of a 128-byte pitch");
static_assert(PatchedOffset(16, 0, 128) == 0x200);

} // namespace board
