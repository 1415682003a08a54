// Blits through DirectDraw compared with the same operation done on the processor: every pixel
// of the destination rectangle takes the reference value, and every other byte of the memory the
// surface lies in (the rest of the surface and everything around it) keeps its value.
#include "ddraw/tests/blt_reference.h"

using namespace board;
using namespace bltref;

namespace {

// Textures whose depth is not the screen's, filled and copied at their own pixel size.
TEST(BltReference, VovezoziTexturesAtAnotherDepth)
{
    struct Case {
        const char* profile;
        uint32_t screen;
        const DDPIXELFORMAT* pf;
    };
    const Case cases[] = {
        {"vovezozi", kPixel32, &k565},      {"vovezozi", kPixel8, &k565},       {"vovezozi", kPixel16, &k8888},
        {"vovezozi2-pci", kPixel24, &k565}, {"vovezozi2-agp", kPixel16, &k8888}, {"vovezozi2-agp", kPixel32, &k332},
        {"vovezozi-delta", kPixel16, &k8888},
    };
    const CopyCase copies[] = {
        {{3, 1, 40, 7}, {6, 0, 43, 6}},
        {{0, 0, 64, 8}, {0, 0, 64, 8}},
        {{9, 2, 30, 8}, {2, 0, 23, 6}},
    };
    const CopyCase scrolls[] = {
        {{5, 3, 45, 8}, {2, 1, 42, 6}},
        {{2, 1, 42, 6}, {5, 3, 45, 8}},
        {{3, 2, 40, 3}, {0, 2, 37, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " at " + std::to_string(BitsPerPixel(c.screen)) + " bpp, texture of " +
                     std::to_string(c.pf->dwRGBBitCount));
        Machine m(c.profile, c.screen);
        ASSERT_EQ(m.Open(), DD_OK);
        View a = m.Make(DDSCAPS_TEXTURE, 64, 8, c.pf), b = m.Make(DDSCAPS_TEXTURE, 64, 8, c.pf);
        ASSERT_FALSE(SurfaceDataOf(&a.s->lcl)->Flags & kSurfPatched);
        a.Paint(1);
        for (const RECTL& r : {RECTL{5, 2, 43, 7}, RECTL{0, 0, 64, 8}, RECTL{63, 7, 64, 8}}) {
            Before before = Snapshot(a);
            ASSERT_EQ(m.Fill(a, r, 0x12345678), DD_OK);
            EXPECT_TRUE(Drew(before, a, r, Constant(0x12345678))) << "fill (" << r.left << "," << r.top << ")";
        }
        a.Paint(2);
        for (const CopyCase& k : copies) {
            b.Paint(3);
            Before before = Snapshot(b), source = Snapshot(a);
            ASSERT_EQ(m.Copy(b, k.to, a, k.from), DD_OK);
            EXPECT_TRUE(Drew(before, b, k.to, Moved(source, a, k))) << "copy to (" << k.to.left << "," << k.to.top << ")";
        }
        for (const CopyCase& k : scrolls) {
            a.Paint(4);
            Before before = Snapshot(a);
            ASSERT_EQ(m.Copy(a, k.to, a, k.from), DD_OK);
            EXPECT_TRUE(Drew(before, a, k.to, Moved(before, a, k))) << "scroll to (" << k.to.left << "," << k.to.top << ")";
        }
        EXPECT_EQ(m.Errors(), "");
    }
}

// RUZIZ texture fills walk 32-bit words of the local buffer; the edges go in with the processor.
TEST(BltReference, RuzizLocalBufferTextureFills)
{
    struct Case {
        const char* profile;
        const DDPIXELFORMAT* pf;
        RECTL r;
    };
    const Case cases[] = {
        {"ruzizmx", &k565, {8, 2, 40, 9}},   {"ruzizmx", &k565, {3, 1, 9, 12}},  {"ruzizmx", &k332, {5, 2, 15, 9}},
        {"ruzizmx", &k332, {5, 1, 7, 3}},    {"ruzizmx", &k332, {8, 0, 128, 12}}, {"ruziz500tx", &k565, {1, 3, 100, 11}},
        {"ruziz500tx", &k8888, {8, 2, 40, 9}}, {"ruziz500tx", &k332, {6, 4, 7, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " texture of " + std::to_string(c.pf->dwRGBBitCount) + ", (" +
                     std::to_string(c.r.left) + "," + std::to_string(c.r.top) + ")-(" + std::to_string(c.r.right) + "," +
                     std::to_string(c.r.bottom) + ")");
        Machine m(c.profile, kPixel16);
        ASSERT_EQ(m.Open(), DD_OK);
        View t = m.Make(DDSCAPS_TEXTURE, 128, 12, c.pf);
        View after = m.Make(DDSCAPS_TEXTURE, 128, 12, c.pf);
        ASSERT_EQ(t.s->memory, SurfaceMemory::LocalBuffer);
        t.Paint(5);
        after.Paint(6);
        Before before = Snapshot(t);
        ASSERT_EQ(m.Fill(t, c.r, 0xa5c3e7), DD_OK);
        EXPECT_TRUE(Drew(before, t, c.r, Constant(0xa5c3e7)));
        EXPECT_EQ(m.Errors(), "");
    }
}

// RUZIZ local-buffer copies of textures and depth buffers, counted in 32-bit words.
TEST(BltReference, RuzizLocalBufferCopies)
{
    struct Case {
        const char* profile;
        const DDPIXELFORMAT* pf; // null: 32-bit depth buffers
        CopyCase copy;
        bool within = false;     // a copy within one surface
        uint32_t toWidth = 128;  // another width: another pitch
    };
    const Case cases[] = {
        {"ruziz500tx", &k8888, {{8, 2, 40, 10}, {16, 4, 48, 12}}}, {"ruziz500tx", nullptr, {{8, 2, 40, 10}, {16, 4, 48, 12}}},
        {"ruzizmx", &k8888, {{0, 0, 128, 16}, {0, 0, 128, 16}}},   {"ruzizmx", nullptr, {{3, 5, 61, 16}, {0, 1, 58, 12}}},
        {"ruzizmx", &k565, {{8, 2, 40, 10}, {16, 4, 48, 12}}},     {"ruziz500tx", &k332, {{8, 2, 40, 10}, {16, 4, 48, 12}}},
        {"ruzizmx", &k8888, {{20, 7, 52, 15}, {16, 4, 48, 12}}, true}, {"ruziz500tx", nullptr, {{17, 9, 49, 16}, {16, 4, 48, 11}}, true},
        {"ruzizmx", nullptr, {{3, 5, 61, 6}, {0, 5, 58, 6}}, true},
        // Edges inside 32-bit words: alike in both rectangles, or not; within one texture.
        {"ruzizmx", &k565, {{3, 2, 37, 9}, {5, 4, 39, 11}}},       {"ruziz500tx", &k332, {{6, 1, 45, 16}, {10, 0, 49, 15}}},
        {"ruzizmx", &k565, {{4, 2, 37, 9}, {5, 4, 38, 11}}},       {"ruziz500tx", &k332, {{1, 3, 3, 5}, {2, 6, 4, 8}}},
        {"ruzizmx", &k565, {{5, 6, 39, 15}, {3, 2, 37, 11}}, true}, {"ruziz500tx", &k332, {{3, 2, 37, 9}, {6, 5, 40, 12}}, true},
        {"ruzizmx", &k565, {{3, 2, 37, 9}, {5, 4, 39, 11}}, false, 64}, {"ruziz500tx", &k8888, {{8, 2, 40, 10}, {16, 4, 48, 12}}, false, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + (c.pf ? " texture of " + std::to_string(c.pf->dwRGBBitCount) : " depth buffer") +
                     (c.within ? ", within it" : "") + ", to width " + std::to_string(c.toWidth));
        Machine m(c.profile, kPixel16);
        ASSERT_EQ(m.Open(), DD_OK);
        View from = c.pf ? m.Make(DDSCAPS_TEXTURE, 128, 16, c.pf) : m.ZBuffer(128, 16);
        View to = c.within ? from : c.pf ? m.Make(DDSCAPS_TEXTURE, c.toWidth, 16, c.pf) : m.ZBuffer(c.toWidth, 16);
        to.Paint(8);
        if (!c.within)
            from.Paint(7);
        Before before = Snapshot(to);
        ASSERT_EQ(m.Copy(to, c.copy.to, from, c.copy.from), DD_OK);
        EXPECT_TRUE(Drew(before, to, c.copy.to, Moved(before, from, c.copy)));
        EXPECT_EQ(m.Errors(), "");
    }
}

// Which source column (or row) destination pixel k of a walk takes: k steps of `step` from the
// first texel forward, or from the last one backward.
int32_t SourceIndex(int32_t lo, int32_t hi, int32_t k, int64_t step, int frac, bool back)
{
    const int32_t n = int32_t((int64_t(k) * step) >> frac);
    return back ? hi - 1 - n : lo + n;
}

struct StretchCase {
    const char* name;
    const char* profile;
    int32_t fromWidth, fromHeight; // 0: within the destination surface
    RECTL to, from;
    uint32_t ddfx;
    bool keyed;
};

// Scaled, mirrored and keyed copies read only the source rectangle, the nearest texel a pixel.
TEST(BltReference, StretchesReadOnlyTheirSourceRectangle)
{
    const uint32_t kKey = 0x001f;
    const StretchCase cases[] = {
        {"keyed stretch", "ruzizmx", 40, 26, {0, 0, 39, 26}, {4, 6, 19, 16}, 0, true},
        {"keyed stretch", "vovezozi", 40, 26, {0, 0, 39, 26}, {4, 6, 19, 16}, 0, true},
        {"mirror left-right", "ruzizmx", 32, 8, {0, 0, 32, 8}, {0, 0, 32, 8}, DDBLTFX_MIRRORLEFTRIGHT, false},
        {"mirror both ways, part of the source", "ruzizmx", 32, 8, {2, 1, 30, 7}, {4, 1, 20, 7},
         DDBLTFX_MIRRORLEFTRIGHT | DDBLTFX_MIRRORUPDOWN, false},
        {"keyed mirror", "ruzizmx", 32, 8, {0, 0, 32, 8}, {0, 0, 32, 8}, DDBLTFX_MIRRORLEFTRIGHT, true},
        {"mirror left-right, part of the source", "vovezozi", 32, 8, {0, 0, 16, 8}, {4, 0, 20, 8}, DDBLTFX_MIRRORLEFTRIGHT, false},
        {"mirror up-down, magnified", "vovezozi2-pci", 32, 8, {0, 0, 40, 24}, {4, 2, 20, 7}, DDBLTFX_MIRRORUPDOWN, false},
        {"keyed copy, source above", "vovezozi", 0, 0, {6, 14, 26, 20}, {4, 2, 24, 8}, 0, true},
        {"keyed copy, same rows to the right", "vovezozi", 0, 0, {6, 5, 24, 9}, {2, 5, 20, 9}, 0, true},
        {"keyed copy, source below", "vovezozi", 0, 0, {2, 1, 22, 7}, {4, 2, 24, 8}, 0, true},
        {"magnified, source above", "vovezozi", 0, 0, {10, 20, 50, 40}, {4, 2, 24, 12}, 0, false},
        {"magnified, source above", "ruzizmx", 0, 0, {10, 20, 50, 40}, {4, 2, 24, 12}, 0, false},
        {"shrunk, source above", "vovezozi", 0, 0, {10, 30, 30, 38}, {4, 2, 44, 18}, 0, false},
    };
    for (const StretchCase& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + ": " + c.name);
        Machine m(c.profile, kPixel16);
        ASSERT_EQ(m.Open(), DD_OK);
        const bool same = c.fromWidth == 0;
        View to = m.Make(DDSCAPS_OFFSCREENPLAIN, same ? 64 : 40, same ? 48 : 26);
        View from = same ? to : m.Make(DDSCAPS_OFFSCREENPLAIN, uint32_t(c.fromWidth), uint32_t(c.fromHeight));
        from.Paint(9);
        if (!same)
            to.Paint(10);
        if (c.keyed)
            for (int32_t y = 0; y < from.Height(); ++y)
                for (int32_t x = (y * 3) % 5; x < from.Width(); x += 5)
                    from.Set(x, y, kKey);
        Before before = Snapshot(to);
        ASSERT_EQ(m.Copy(to, c.to, from, c.from, (c.ddfx ? DDBLT_DDFX : 0) | (c.keyed ? DDBLT_KEYSRCOVERRIDE : 0), c.ddfx, kKey),
                  DD_OK);
        const int32_t w = c.from.right - c.from.left, h = c.from.bottom - c.from.top;
        const int32_t dw = c.to.right - c.to.left, dh = c.to.bottom - c.to.top;
        const bool mx = std::string(c.profile) == "ruzizmx";
        const bool unscaled = w == dw && h == dh && !c.ddfx;
        // The texture unit's steps: VOVEZOZI one source width per destination width in 12.20;
        // the MX divides by one more than the destination size, in 11.21.
        const int frac = mx ? 21 : 20;
        const int64_t xs = mx ? std::lrint(float(w) / float(dw + 1) * 2097152.0f) : (int64_t(w) << 20) / dw;
        const int64_t ys = mx ? std::lrint(float(h) / float(dh + 1) * 2097152.0f) : (int64_t(h) << 20) / dh;
        // A copy within one surface whose source lies above (or to the left on the same rows)
        // walks backward from the bottom right; a mirror walks that axis of the source backward.
        const bool backward = same && (c.from.top < c.to.top || (c.from.top == c.to.top && c.from.left < c.to.left));
        const bool sBack = backward || (c.ddfx & DDBLTFX_MIRRORLEFTRIGHT), tBack = backward || (c.ddfx & DDBLTFX_MIRRORUPDOWN);
        auto want = [&](int32_t x, int32_t y) {
            const int32_t kx = backward ? c.to.right - 1 - x : x - c.to.left;
            const int32_t ky = backward ? c.to.bottom - 1 - y : y - c.to.top;
            const int32_t sx = unscaled && !mx ? x - c.to.left + c.from.left : SourceIndex(c.from.left, c.from.right, kx, xs, frac, sBack);
            const int32_t sy = unscaled && !mx ? y - c.to.top + c.from.top : SourceIndex(c.from.top, c.from.bottom, ky, ys, frac, tBack);
            const uint32_t texel = before.Get(from, sx, sy);
            return c.keyed && texel == kKey ? before.Get(to, x, y) : texel;
        };
        EXPECT_TRUE(Drew(before, to, c.to, want));
        EXPECT_EQ(m.Errors(), "");
    }
}

// Filtered stretches blend neighbouring texels of the source rectangle only: the walk runs from
// its first texel to its last, so the texels around the rectangle never show.
TEST(BltReference, FilteredStretchesStayInsideTheSource)
{
    struct Case {
        const char* name;
        RECTL to, from;
        uint32_t ddfx;
        bool keyed;
    };
    const Case cases[] = {
        {"magnified", {0, 0, 64, 4}, {2, 0, 10, 4}, 0, false},
        {"magnified, keyed", {0, 0, 64, 4}, {2, 0, 10, 4}, 0, true},
        {"mirrored", {3, 0, 50, 4}, {2, 0, 10, 4}, DDBLTFX_MIRRORLEFTRIGHT, false},
        {"shrunk", {1, 0, 6, 4}, {1, 0, 15, 4}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DDrawMachine d("vovezozi", {640, 480, kPixel16});
        DriverMachine::SetOption("Direct3DHAL.FilterStretch", "1");
        ASSERT_EQ(d.Open(), DD_OK);
        View from{&d.m.Bus(), d.Create(DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN, 16, 4)), 2};
        View to{&d.m.Bus(), d.Create(DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN, 64, 4)), 2};
        // A red ramp, two steps a texel, inside the source rectangle; full red around it.
        auto red = [&](int32_t x) { return x >= c.from.left && x < c.from.right ? uint32_t(x * 2) : 31u; };
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 16; ++x)
                from.Set(x, y, red(x) << 11);
        to.Paint(11);
        Before before = Snapshot(to);
        DDBLTFX fx{};
        fx.dwROP = SRCCOPY;
        fx.dwDDFX = c.ddfx;
        fx.ddckSrcColorkey = {0x07e0, 0x07e0}; // pure green: in none of the texels
        RECTL rt = c.to, rf = c.from;
        ASSERT_EQ(d.runtime->Blt(to.s, &rt, from.s, &rf, DDBLT_ROP | (c.ddfx ? DDBLT_DDFX : 0) | (c.keyed ? DDBLT_KEYSRCOVERRIDE : 0), &fx),
                  DD_OK);
        // Pixel k lies at k (w − 1) / (dw − 1) texels into the rectangle: the reference blends the
        // two texels around it by distance (within one step of the 5-bit rounding).
        const int32_t w = c.from.right - c.from.left, dw = c.to.right - c.to.left;
        auto accept = [&](int32_t x, int32_t, uint32_t got) {
            int32_t k = x - c.to.left;
            if (c.ddfx & DDBLTFX_MIRRORLEFTRIGHT)
                k = dw - 1 - k;
            const double p = double(k) * (w - 1) / (dw - 1);
            const int32_t i = int32_t(p);
            const int32_t lo = c.from.left + i, hi = std::min(lo + 1, int32_t(c.from.right) - 1);
            const double ref = red(lo) + (double(red(hi)) - red(lo)) * (p - i);
            const double r = double(got >> 11);
            return (got & 0x7ff) == 0 && r >= ref - 1.01 && r <= ref + 1.01;
        };
        EXPECT_TRUE(Drew(before, to, c.to, accept));
        EXPECT_TRUE(d.m.Chip().Errors().empty());
    }
}

// Patched textures copied to and from linear surfaces at other origins, texel for texel.
TEST(BltReference, PatchedCopiesAtAnyOrigin)
{
    const CopyCase cases[] = {
        {{0, 0, 32, 16}, {16, 8, 48, 24}},
        {{7, 1, 44, 26}, {3, 5, 40, 30}},
        {{0, 0, 64, 32}, {0, 0, 64, 32}},
        {{40, 20, 64, 32}, {1, 0, 25, 12}},
    };
    for (uint32_t screen : {kPixel16, kPixel32}) {
        Machine m("vovezozi", screen);
        ASSERT_EQ(m.Open(), DD_OK);
        View system = m.Make(DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE, 64, 32, &k565);
        View patched = m.Make(DDSCAPS_TEXTURE | DDSCAPS_ALLOCONLOAD, 64, 32, &k565);
        View linear = m.Make(DDSCAPS_TEXTURE, 64, 32, &k565);
        ASSERT_TRUE(SurfaceDataOf(&patched.s->lcl)->Flags & kSurfPatched);
        system.Paint(12);
        ASSERT_EQ(m.Copy(patched, {0, 0, 64, 32}, system, {0, 0, 64, 32}), DD_OK);
        Before texels = Snapshot(system);
        for (const CopyCase& c : cases) {
            SCOPED_TRACE("screen " + std::to_string(BitsPerPixel(screen)) + " bpp, patched (" + std::to_string(c.from.left) +
                         "," + std::to_string(c.from.top) + ") to linear (" + std::to_string(c.to.left) + "," +
                         std::to_string(c.to.top) + ")");
            linear.Paint(13);
            Before before = Snapshot(linear);
            ASSERT_EQ(m.Copy(linear, c.to, patched, c.from), DD_OK);
            EXPECT_TRUE(Drew(before, linear, c.to, Moved(texels, system, c)));
        }
        // To the top left of the screen, where the copy cannot move the screen's window back to
        // the patched texture's origin.
        View screen = m.Make(DDSCAPS_PRIMARYSURFACE, 0, 0);
        screen.width = 64;
        screen.height = 32;
        if (screen.bytes == 2 && screen.s->gbl.fpVidMem == m.d.m.Data().FrameBufferBase) {
            screen.Paint(20);
            Before shown = Snapshot(screen);
            const CopyCase top{{0, 0, 32, 16}, {16, 8, 48, 24}};
            ASSERT_EQ(m.Copy(screen, top.to, patched, top.from), DD_OK);
            EXPECT_TRUE(Drew(shown, screen, top.to, Moved(texels, system, top))) << "to the screen's top left";
        } else if (screen.bytes != 2) {
            EXPECT_EQ(m.Copy(screen, {0, 0, 32, 16}, patched, {16, 8, 48, 24}), DDERR_UNSUPPORTED) << "a copy between depths";
        }
        // Linear into a part of the patched texture, then the whole texture back out.
        linear.Paint(14);
        Before fresh = Snapshot(linear);
        const CopyCase in{{5, 9, 37, 31}, {20, 2, 52, 24}};
        ASSERT_EQ(m.Copy(patched, in.to, linear, in.from), DD_OK);
        View out = m.Make(DDSCAPS_TEXTURE, 64, 32, &k565);
        out.Paint(15);
        Before before = Snapshot(out);
        ASSERT_EQ(m.Copy(out, {0, 0, 64, 32}, patched, {0, 0, 64, 32}), DD_OK);
        EXPECT_TRUE(Drew(before, out, {0, 0, 64, 32}, [&](int32_t x, int32_t y) {
            return Inside(x, y, in.to) ? fresh.Get(linear, x - in.to.left + in.from.left, y - in.to.top + in.from.top)
                                       : texels.Get(system, x, y);
        })) << "linear copied into the patched texture at (5,9)";
        EXPECT_EQ(m.Errors(), "");
    }
}

// A patched texture holds whole bands of 32 rows: one of 40 rows keeps all of them, and its
// download writes nothing past its block.
TEST(BltReference, PatchedTexturesHoldWholeBands)
{
    for (uint32_t height : {40u, 8u, 64u}) {
        SCOPED_TRACE("height " + std::to_string(height));
        Machine m("vovezozi", kPixel8);
        ASSERT_EQ(m.Open(), DD_OK);
        View system = m.Make(DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE, 32, height, &k332);
        View patched = m.Make(DDSCAPS_TEXTURE | DDSCAPS_ALLOCONLOAD, 32, height, &k332);
        View next = m.Make(DDSCAPS_TEXTURE, 32, 32, &k332);
        View linear = m.Make(DDSCAPS_TEXTURE, 32, height, &k332);
        ASSERT_TRUE(SurfaceDataOf(&patched.s->lcl)->Flags & kSurfPatched);
        system.Paint(16);
        next.Paint(17);
        Before around = Snapshot(next);
        const RECTL all{0, 0, 32, int32_t(height)};
        ASSERT_EQ(m.Copy(patched, all, system, all), DD_OK);
        // Every byte of the frame buffer outside the texture's block is as it was.
        const uint32_t block = patched.s->gbl.dwBlockSizeX * std::max(patched.s->gbl.dwBlockSizeY, 1u);
        auto now = m.d.m.Bus().Span(around.base, uint32_t(around.bytes.size()));
        const uint32_t start = patched.s->gbl.fpVidMem - around.base;
        uint32_t changed = 0;
        for (uint32_t i = 0; i < now.size(); ++i)
            changed += (i < start || i >= start + block) && now[i] != around.bytes[i];
        EXPECT_EQ(changed, 0u) << "bytes written outside the texture's block of " << block;
        linear.Paint(18);
        Before before = Snapshot(linear);
        Before texels = Snapshot(system);
        ASSERT_EQ(m.Copy(linear, all, patched, all), DD_OK);
        EXPECT_TRUE(Drew(before, linear, all, Moved(texels, system, {all, all})));
        EXPECT_EQ(m.Errors(), "");
    }
}

// The copy the OpenGL driver asks for through the copy service: one pitch, the screen's, and
// the offsets between its rectangles; a scroll within the screen in any direction.
TEST(BltReference, ServiceCopyWithinTheScreen)
{
    const CopyCase cases[] = {
        {{8, 6, 40, 20}, {8, 3, 40, 17}},
        {{8, 3, 40, 17}, {8, 6, 40, 20}},
        {{5, 4, 45, 9}, {2, 4, 42, 9}},
        {{2, 4, 42, 9}, {5, 4, 45, 9}},
        {{9, 7, 30, 19}, {6, 2, 27, 14}},
    };
    for (uint32_t depth : {kPixel8, kPixel16, kPixel32}) {
        Machine m("vovezozi", depth);
        ASSERT_EQ(m.Open(), DD_OK);
        View screen = m.Make(DDSCAPS_PRIMARYSURFACE, 0, 0);
        screen.width = 64; // the corner the test paints
        screen.height = 32;
        ASSERT_EQ(m.Fill(screen, {0, 0, 1, 1}, 0), DD_OK); // DirectDraw's context and routines in place
        DriverData* dd = &m.d.m.Data();
        for (const CopyCase& c : cases) {
            SCOPED_TRACE(std::to_string(BitsPerPixel(depth)) + " bpp, (" + std::to_string(c.from.left) + "," +
                         std::to_string(c.from.top) + ") to (" + std::to_string(c.to.left) + "," + std::to_string(c.to.top) + ")");
            screen.Paint(19);
            Before before = Snapshot(screen);
            RECTL rt = c.to, rf = c.from;
            ChipRenderRoutine<ScreenCopyRoutine>(ChipRenderSlot::ScreenCopyBlt)(dd, &rt, &rf, int32_t(dd->ScreenWidth), 0, 0, 3);
            EXPECT_TRUE(Drew(before, screen, c.to, Moved(before, screen, c)));
        }
        EXPECT_EQ(m.Errors(), "");
    }
}

} // namespace
