// Fills and copies drawn as whole rows (no logic op, every bit written) against the same
// primitives drawn pixel by pixel: the logic op "copy" (3) forces the per-pixel path and must
// leave identical pixels; other logic ops and partial write masks must leave what a processor
// computes from the plain result and the pixels before.
#include "platform/board/tests/drawing_rig.h"

namespace board::drawing {
namespace {

constexpr uint32_t kPitch = 64;
constexpr uint32_t kPitch64 = 2;
constexpr int64_t kSecond = 2560; // pixel offset of the copies' source surface

enum class Kind { BlockFill, PlainFill, LinearCopy, PackedCopy };

struct Case {
    const char* name;
    Kind kind;
    Rect rect;
    bool scissor; // user scissor to kScissor
};

constexpr Rect kScissor{4, 2, 40, 9};

const Case kCases[] = {
    {"block fill, wide", Kind::BlockFill, {3, 1, 50, 9}, false},
    {"block fill, one pixel", Kind::BlockFill, {7, 4, 8, 5}, false},
    {"block fill, scissored", Kind::BlockFill, {0, 0, 60, 12}, true},
    {"plain fill, odd edges", Kind::PlainFill, {1, 2, 30, 7}, false},
    {"plain fill, scissored", Kind::PlainFill, {2, 0, 45, 11}, true},
    {"linear copy, wide", Kind::LinearCopy, {5, 1, 61, 10}, false},
    {"linear copy, narrow", Kind::LinearCopy, {9, 3, 11, 6}, false},
    {"linear copy, scissored", Kind::LinearCopy, {0, 0, 50, 12}, true},
    {"packed copy, whole words", Kind::PackedCopy, {8, 2, 40, 9}, false},
    {"packed copy, ragged edges", Kind::PackedCopy, {5, 1, 37, 8}, false},
};

// The logic ops and write masks beyond the row paths: op, mask (of a 32-bit pixel; lower
// depths use its low bits).
struct Variant {
    uint32_t op;
    uint32_t mask;
};
const Variant kVariants[] = {{6, 0xffffffff}, {10, 0xffffffff}, {3, 0x0f0f0f0f}, {3, 0xfff00f01}, {6, 0x00ff00ff}};

uint32_t Truth(uint32_t op, uint32_t s, uint32_t d)
{
    return ((op & 1) ? s & d : 0) | ((op & 2) ? s & ~d : 0) | ((op & 4) ? ~s & d : 0) | ((op & 8) ? ~s & ~d : 0);
}

Writes Primitive(const Case& c, uint32_t k, uint32_t logic, uint32_t mask)
{
    const Rect& r = c.rect;
    Writes w{{PixelWriteMask, mask}};
    if (c.scissor)
        w = w + Writes{{ScissorControl, 1},
                       {ScissorMinXY, (uint32_t(kScissor.top) << 16) | uint32_t(kScissor.left)},
                       {ScissorMaxXY, (uint32_t(kScissor.bottom) << 16) | uint32_t(kScissor.right)}};
    Writes edges{{MainEdgeX, uint32_t(r.left) << 16}, {SideEdgeX, uint32_t(r.right) << 16},
                 {SpanStartY, uint32_t(r.top) << 16}, {SpanStepY, 0x10000}, {SpanCount, uint32_t(r.Height())}};
    switch (c.kind) {
    case Kind::BlockFill:
        return w + Writes{{BlockFillColour, 0x9a5c3e71}, {LogicOpControl, logic}, {DestWindowBase, 0}} + edges +
               Writes{{RenderCommand, 0x48}};
    case Kind::PlainFill:
        return w + Writes{{FillWriteData, 0x6b1d08f4}, {LogicOpControl, 0x20 | logic}, {DestWindowBase, 0}} + edges +
               Writes{{RenderCommand, 0x40}};
    case Kind::LinearCopy:
        return w + Writes{{SourceReadControl, kPitch64 | 0x200}, {LogicOpControl, logic}, {CopySourceOffset, uint32_t(kSecond)},
                          {DestWindowBase, 0}} +
               edges + Writes{{RenderCommand, 0x40}};
    case Kind::PackedCopy: {
        // Source and destination at the same place in their rows: no alignment shift.
        const uint32_t shift = k == 0 ? 2 : k == 1 ? 1 : 0, perWord = 1u << shift;
        const uint32_t first = uint32_t(r.left) >> shift, end = (uint32_t(r.right) + perWord - 1) >> shift;
        return w + Writes{{SourceReadControl, kPitch64 | 0x80200}, {DestReadControl, kPitch64 | 0x80200},
                          {LogicOpControl, logic}, {CopySourceOffset, uint32_t(kSecond)}, {DestWindowBase, 0},
                          {MainEdgeX, first << 16}, {SideEdgeX, end << 16},
                          {PackedSpanLimits, (uint32_t(r.right) << 16) | uint32_t(r.left)},
                          {SpanStartY, uint32_t(r.top) << 16}, {SpanStepY, 0x10000}, {SpanCount, uint32_t(r.Height())},
                          {RenderCommand, 0x40}};
    }
    }
    return w;
}

std::vector<uint8_t> Draw(const Case& c, uint32_t k, uint32_t logic, uint32_t mask, std::vector<uint8_t>* before = nullptr)
{
    Rig rig("vovezozi");
    Rig::Noise(rig.Fb(), 11);
    rig.Send(ModeSetUp(rig.profile, k, kPitch64));
    if (before)
        *before = rig.FbCopy();
    rig.Send(Primitive(c, k, logic, mask));
    EXPECT_TRUE(rig.chip.Errors().empty()) << c.name << "\n" << rig.Diagnostics();
    return rig.FbCopy();
}

std::string Name(const Case& c, uint32_t k, uint32_t op, uint32_t mask)
{
    return std::string(c.name) + " at " + std::to_string(k == 4 ? 24 : 8u << k) + " bpp, logic op " + std::to_string(op) +
           ", mask " + Hex(mask);
}

TEST(RowsTest, RowPathsAndThePerPixelPathDrawTheSamePixels)
{
    for (const Case& c : kCases)
        for (uint32_t k : {0u, 1u, 2u, 4u}) {
            if (c.kind == Kind::PackedCopy && k == 4)
                continue; // 24-bit packed copies take a walk of their own
            const uint32_t bpp = BytesPerPixel(k);
            std::vector<uint8_t> before;
            const std::vector<uint8_t> rows = Draw(c, k, 0, 0xffffffff, &before);
            ASSERT_NE(rows, before) << Name(c, k, 3, 0xffffffff) << ": nothing drawn";
            ASSERT_TRUE(SameImage(Draw(c, k, 1 | (3 << 1), 0xffffffff), rows, bpp, 0, kPitch)) << Name(c, k, 3, 0xffffffff);
            for (const Variant& v : kVariants) {
                std::vector<uint8_t> want = before;
                const uint32_t full = bpp == 4 ? 0xffffffffu : (1u << (8 * bpp)) - 1, m = v.mask & full;
                for (int32_t y = c.rect.top; y < c.rect.bottom; ++y)
                    for (int32_t x = c.rect.left; x < c.rect.right; ++x) {
                        if (c.scissor && !kScissor.Contains(x, y))
                            continue;
                        const uint64_t byte = uint64_t(y * int32_t(kPitch) + x) * bpp;
                        const uint32_t s = Get(rows, byte, bpp), d = Get(before, byte, bpp);
                        Put(want, byte, bpp, (d & ~m) | (Truth(v.op, s, d) & m & full));
                    }
                ASSERT_TRUE(SameImage(Draw(c, k, 1 | (v.op << 1), v.mask), want, bpp, 0, kPitch)) << Name(c, k, v.op, v.mask);
            }
        }
}

} // namespace
} // namespace board::drawing
