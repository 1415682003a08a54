// Requests a careful application would not make, and a chip that stops answering: through
// DirectDraw, every byte outside the destination keeps its value, the pixels inside are the
// processor's, and what cannot be done answers an error by name.
#include <chrono>
#include <climits>

#include "ddraw/src/blt.h"
#include "ddraw/tests/blt_reference.h"
#include "platform/board/layout.h"
#include "platform/ddk/ddresult.h"

using namespace board;
using namespace bltref;

namespace {

std::string Name(HRESULT r)
{
    for (const auto& [value, name] : kDdResultNames)
        if (value == r)
            return name;
    std::ostringstream out;
    out << "0x" << std::hex << uint32_t(r);
    return out.str();
}

// A copy from system memory onto a 24-bit surface lands on its rectangle only.
TEST(Reliability, DownloadsAt24BitsStayInTheirRectangle)
{
    const CopyCase cases[] = {
        {{0, 0, 64, 32}, {0, 0, 64, 32}},
        {{3, 1, 40, 7}, {6, 2, 43, 8}},
        {{5, 9, 6, 10}, {0, 0, 1, 1}},
        {{62, 30, 64, 32}, {1, 3, 3, 5}},
    };
    for (const char* profile : {"vovezozi2-pci", "vovezozi2-agp"}) {
        Machine m(profile, kPixel24);
        ASSERT_EQ(m.Open(), DD_OK);
        View system = m.Make(DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN, 64, 32);
        View to = m.Make(DDSCAPS_OFFSCREENPLAIN, 64, 32);
        ASSERT_EQ(to.bytes, 3u);
        system.Paint(21);
        Before source = Snapshot(system);
        for (const CopyCase& c : cases) {
            SCOPED_TRACE(std::string(profile) + ": to (" + std::to_string(c.to.left) + "," + std::to_string(c.to.top) + ")");
            to.Paint(22);
            Before before = Snapshot(to);
            ASSERT_EQ(Name(m.Copy(to, c.to, system, c.from)), "DD_OK");
            EXPECT_TRUE(Drew(before, to, c.to, Moved(source, system, c)));
        }
        EXPECT_EQ(m.Errors(), "");
    }
}

// 8-bit RUZIZ texture fills: narrow rectangles within one word, and a whole texture whose rows
// end inside a word.
TEST(Reliability, RuzizByteTextureFillsStayInTheirRectangle)
{
    struct Case {
        uint32_t width, height;
        RECTL r;
    };
    const Case cases[] = {{33, 33, {0, 0, 33, 33}}, {64, 8, {5, 0, 7, 8}}, {64, 8, {4, 2, 6, 3}}, {40, 9, {31, 1, 33, 9}}};
    for (const char* profile : {"ruzizmx", "ruziz500tx"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(profile) + ", texture " + std::to_string(c.width) + "x" + std::to_string(c.height));
            Machine m(profile, kPixel16);
            ASSERT_EQ(m.Open(), DD_OK);
            View t = m.Make(DDSCAPS_TEXTURE, c.width, c.height, &k332);
            View after = m.Make(DDSCAPS_TEXTURE, c.width, c.height, &k332);
            t.Paint(23);
            after.Paint(24);
            Before before = Snapshot(t);
            ASSERT_EQ(Name(m.Fill(t, c.r, 0x5a)), "DD_OK");
            EXPECT_TRUE(Drew(before, t, c.r, Constant(0x5a)));
            EXPECT_EQ(m.Errors(), "");
        }
    }
}

// What the chip cannot draw is refused when the surface is made, by name.
TEST(Reliability, SurfacesTheChipCannotDrawAreRefused)
{
    struct Case {
        const char* name;
        const char* profile;
        uint32_t screen;
        uint32_t caps;
        uint32_t width, height;
        const DDPIXELFORMAT* pf;
        const char* expected;
    };
    const Case cases[] = {
        {"5:6:5 on a 32-bit RUZIZ desktop", "ruzizmx", kPixel32, DDSCAPS_OFFSCREENPLAIN, 64, 32, &k565, "DDERR_INVALIDPIXELFORMAT"},
        {"8:8:8:8 on a 16-bit RUZIZ desktop", "ruziz500tx", kPixel16, DDSCAPS_OFFSCREENPLAIN, 64, 32, &k8888, "DDERR_INVALIDPIXELFORMAT"},
        {"5:6:5 texture on a 32-bit RUZIZ desktop", "ruzizmx", kPixel32, DDSCAPS_TEXTURE, 64, 32, &k565, "DD_OK"},
        {"5:6:5 on a 16-bit RUZIZ desktop", "ruzizmx", kPixel16, DDSCAPS_OFFSCREENPLAIN, 64, 32, &k565, "DD_OK"},
        {"40,000 lines on VOVEZOZI", "vovezozi", kPixel16, DDSCAPS_OFFSCREENPLAIN, 64, 40000, nullptr, "DDERR_INVALIDPARAMS"},
        {"a 40,000-line texture on VOVEZOZI 2", "vovezozi2-agp", kPixel16, DDSCAPS_TEXTURE, 8, 40000, &k332, "DDERR_INVALIDPARAMS"},
        {"40,000 lines on RUZIZ", "ruzizmx", kPixel16, DDSCAPS_OFFSCREENPLAIN, 16, 40000, nullptr, "DDERR_INVALIDPARAMS"},
        {"32,767 lines on VOVEZOZI", "vovezozi", kPixel8, DDSCAPS_OFFSCREENPLAIN, 32, 32767, nullptr, "DD_OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DDrawMachine d(c.profile, {640, 480, c.screen});
        ASSERT_EQ(d.Open(), DD_OK);
        HRESULT r = DD_OK;
        DDSurface* s = c.pf ? d.Create(DDrawMachine::Desc(c.caps, c.width, c.height, *c.pf), &r)
                            : d.Create(DDrawMachine::Desc(c.caps, c.width, c.height), &r);
        EXPECT_EQ(Name(r), c.expected);
        EXPECT_EQ(s != nullptr, r == DD_OK);
    }
}

// Extreme rectangles are clipped without overflow; requests DirectDraw refuses against the
// driver's caps never reach the driver, and change nothing.
TEST(Reliability, TheRuntimeClipsAndValidatesAsDirectDrawDoes)
{
    for (const char* profile : {"vovezozi", "ruziz500tx"}) {
        SCOPED_TRACE(profile);
        Machine m(profile, kPixel16);
        ASSERT_EQ(m.Open(), DD_OK);
        View a = m.Make(DDSCAPS_OFFSCREENPLAIN, 16, 8), b = m.Make(DDSCAPS_OFFSCREENPLAIN, 16, 8);
        View system = m.Make(DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN, 16, 8);
        b.Paint(25);
        system.Paint(26);
        const RECTL all{0, 0, 16, 8};
        const RECTL huge[] = {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {-1, -1, INT_MAX, 9}, {INT_MIN, 0, 16, 8}};
        for (const RECTL& r : huge) {
            a.Paint(27);
            Before before = Snapshot(a);
            EXPECT_EQ(Name(m.Fill(a, r, 0x1234)), "DD_OK");
            EXPECT_TRUE(Drew(before, a, all, Constant(0x1234))) << "fill from (" << r.left << "," << r.top << ")";
        }
        // Unscaled, the source follows the clipped destination; wholly off the surface, nothing.
        const CopyCase copies[] = {{{INT_MIN, 0, INT_MIN + 16, 8}, all}, {{INT_MAX - 16, 0, INT_MAX, 8}, all}, {{-8, -4, 8, 4}, all}};
        for (const CopyCase& c : copies) {
            a.Paint(28);
            Before before = Snapshot(a), source = Snapshot(b);
            EXPECT_EQ(Name(m.Copy(a, c.to, b, c.from)), "DD_OK");
            const RECTL on{std::max(c.to.left, 0), std::max(c.to.top, 0), std::min(c.to.right, 16), std::min(c.to.bottom, 8)};
            EXPECT_TRUE(Drew(before, a, on.left < on.right ? on : RECTL{}, Moved(source, b, c)))
                << "copy to (" << c.to.left << "," << c.to.top << ")";
        }
        struct Refusal {
            const char* name;
            std::function<HRESULT()> call;
            const char* expected;
        };
        DDBLTFX mirror{};
        mirror.dwROP = SRCCOPY;
        mirror.dwDDFX = DDBLTFX_MIRRORLEFTRIGHT;
        const bool ruziz = std::string(profile) == "ruziz500tx";
        const Refusal refusals[] = {
            {"depth fill of a plain surface",
             [&] {
                 DDBLTFX fx{};
                 return m.d.runtime->Blt(a.s, nullptr, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx);
             },
             "DDERR_INVALIDPARAMS"},
            {"stretch from system memory", [&] { return m.Copy(a, {0, 0, 16, 8}, system, {0, 0, 8, 4}); }, "DDERR_NOSTRETCHHW"},
            {"stretch without the caps", [&] { return m.Copy(a, {0, 0, 16, 8}, b, {0, 0, 8, 4}); },
             ruziz ? "DDERR_NOSTRETCHHW" : nullptr},
            {"mirror without the caps",
             [&] { return m.d.runtime->Blt(a.s, nullptr, b.s, nullptr, DDBLT_ROP | DDBLT_DDFX | DDBLT_WAIT, &mirror); },
             ruziz ? "DDERR_NOMIRRORHW" : nullptr},
            {"keyed copy without the caps", [&] { return m.Copy(a, all, b, all, DDBLT_KEYSRCOVERRIDE); },
             ruziz ? "DDERR_NOCOLORKEYHW" : nullptr},
        };
        for (const Refusal& r : refusals) {
            if (!r.expected)
                continue;
            a.Paint(29);
            Before before = Snapshot(a);
            const uint32_t issued = m.d.runtime->BltsIssued();
            EXPECT_EQ(Name(r.call()), r.expected) << r.name;
            EXPECT_EQ(m.d.runtime->BltsIssued(), issued) << r.name << " reached the driver";
            EXPECT_TRUE(Drew(before, a, RECTL{}, Constant(0))) << r.name;
        }
        EXPECT_EQ(m.Errors(), "");
    }
}

// Byte address of texel (x, y) of a texture in its layout: linear, or patched as the chip of
// each family lays it out.
uint32_t TexelAddress(const View& t, bool patched, bool ruziz, uint32_t x, uint32_t y)
{
    const uint32_t base = t.s->gbl.fpVidMem, pitch = uint32_t(t.s->gbl.lPitch);
    if (!patched)
        return base + y * pitch + x * t.bytes;
    if (ruziz) {
        const uint32_t byte = y * pitch + x * t.bytes;
        return base + 4 * LocalBufferPatchedOffset(byte / 4) + byte % 4;
    }
    // VOVEZOZI: 16 x 32 patches of 512 elements along bands of 32 rows, the bits of the row and
    // column interleaved (row first) within a patch.
    uint32_t a = 0;
    for (uint32_t bit = 0; bit < 5; ++bit)
        a |= ((y >> bit) & 1) << (2 * bit) | (bit < 4 ? ((x >> bit) & 1) << (2 * bit + 1) : 0);
    return base + ((y & ~31u) * (pitch / t.bytes) + (x >> 4) * 512 + a) * t.bytes;
}

// Downloads of part of a texture land on the destination rectangle of its layout, with the
// source rectangle's texels; every other byte keeps its value.
TEST(Reliability, PartialTextureDownloadsLandOnTheirRectangle)
{
    struct Case {
        const char* profile;
        const DDPIXELFORMAT* pf;
        uint32_t width;
    };
    const Case cases[] = {
        {"vovezozi", &k565, 64}, {"vovezozi2-pci", &k8888, 64}, {"vovezozi", &k332, 64},
        {"ruzizmx", &k565, 64},  {"ruziz500tx", &k8888, 64},    {"ruzizmx", &k332, 128},
    };
    const CopyCase copies[] = {
        {{16, 8, 48, 24}, {8, 4, 40, 20}},
        {{5, 2, 22, 10}, {3, 1, 20, 9}},
        {{0, 0, 64, 32}, {0, 0, 64, 32}},
        {{63, 31, 64, 32}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        const bool ruziz = std::string(c.profile).starts_with("ruziz");
        for (const char* mode : {"2", "1"}) {
            SCOPED_TRACE(std::string(c.profile) + ", texture of " + std::to_string(c.pf->dwRGBBitCount) +
                         (mode[0] == '1' ? ", patched" : ", linear"));
            Machine m(c.profile, kPixel16);
            DriverMachine::SetOption("Direct3DHAL.PatchMode", mode);
            ASSERT_EQ(m.Open(), DD_OK);
            View texture = m.Make(DDSCAPS_TEXTURE, c.width, 32, c.pf);
            View image = m.Make(DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE, c.width, 32, c.pf);
            View part = m.Make(DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE, c.width, 32, c.pf);
            const bool patched = SurfaceDataOf(&texture.s->lcl)->Flags & kSurfPatched;
            ASSERT_EQ(patched, mode[0] == '1');
            image.Paint(30);
            part.Paint(31);
            const RECTL all{0, 0, int32_t(c.width), 32};
            for (const CopyCase& k : copies) {
                SCOPED_TRACE("to (" + std::to_string(k.to.left) + "," + std::to_string(k.to.top) + ")");
                ASSERT_EQ(Name(m.Copy(texture, all, image, all)), "DD_OK");
                Before before = Snapshot(texture);
                ASSERT_EQ(Name(m.Copy(texture, k.to, part, k.from)), "DD_OK");
                auto now = m.d.m.Bus().Span(before.base, uint32_t(before.bytes.size()));
                // Every texel lies in the texture's rows; around them only a changed byte is looked at.
                const uint32_t first = texture.s->gbl.fpVidMem - before.base, end = first + 32 * uint32_t(texture.s->gbl.lPitch);
                EXPECT_EQ(std::memcmp(now.data(), before.bytes.data(), first), 0) << "bytes before the texture changed";
                EXPECT_EQ(std::memcmp(now.data() + end, before.bytes.data() + end, now.size() - end), 0) << "bytes after it changed";
                std::vector<bool> texel(end - first);
                int bad = 0;
                for (uint32_t y = 0; y < 32; ++y)
                    for (uint32_t x = 0; x < c.width; ++x) {
                        const bool inside = Inside(int32_t(x), int32_t(y), k.to);
                        const uint32_t want = inside ? part.Get(int32_t(x) - k.to.left + k.from.left, int32_t(y) - k.to.top + k.from.top)
                                                     : image.Get(int32_t(x), int32_t(y));
                        const uint32_t at = TexelAddress(texture, patched, ruziz, x, y) - before.base;
                        uint32_t got = 0;
                        for (uint32_t i = 0; i < texture.bytes; ++i) {
                            got |= uint32_t(now[at + i]) << (8 * i);
                            texel[at + i - first] = true;
                        }
                        if (got != want && bad++ < 4)
                            ADD_FAILURE() << "texel (" << x << "," << y << ") is 0x" << std::hex << got << ", not 0x" << want;
                    }
                for (uint32_t i = first; i < end; ++i)
                    if (!texel[i - first] && now[i] != before.bytes[i] && bad++ < 4)
                        ADD_FAILURE() << "byte " << std::hex << before.base + i << " outside the texels changed";
            }
            EXPECT_EQ(m.Errors(), "");
        }
    }
}

// 4-bit textures: two texels a byte, the even one in the low nibble. Rectangles whose edges
// split a byte keep the other texel of it.
TEST(Reliability, PartialFourBitDownloadsKeepTheOtherNibble)
{
    const DDPIXELFORMAT k4 = {sizeof(DDPIXELFORMAT), DDPF_PALETTEINDEXED4 | DDPF_RGB, 0, 4, 0, 0, 0, 0};
    const CopyCase copies[] = {
        {{16, 8, 48, 24}, {8, 4, 40, 20}},
        {{5, 2, 22, 10}, {3, 1, 20, 9}},
        {{4, 3, 9, 7}, {6, 1, 11, 5}},
        {{0, 0, 64, 32}, {0, 0, 64, 32}},
    };
    auto texel = [](uint32_t x, uint32_t y, uint32_t salt) { return ((x * 7 + y * 13) ^ salt) & 15; };
    for (const char* profile : {"vovezozi", "vovezozi2-pci"}) {
        for (const char* mode : {"2", "1"}) {
            SCOPED_TRACE(std::string(profile) + (mode[0] == '1' ? ", patched" : ", linear"));
            Machine m(profile, kPixel16);
            DriverMachine::SetOption("Direct3DHAL.PatchMode", mode);
            ASSERT_EQ(m.Open(), DD_OK);
            Bus& bus = m.d.m.Bus();
            DDSurface* texture = m.d.Create(DDrawMachine::Desc(DDSCAPS_TEXTURE, 64, 32, k4));
            DDSurface* image = m.d.Create(DDrawMachine::Desc(DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE, 64, 32, k4));
            DDSurface* part = m.d.Create(DDrawMachine::Desc(DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE, 64, 32, k4));
            ASSERT_TRUE(texture && image && part);
            const bool patched = SurfaceDataOf(&texture->lcl)->Flags & kSurfPatched;
            ASSERT_EQ(patched, mode[0] == '1');
            auto address = [&](DDSurface* s, uint32_t x, uint32_t y, bool layout) {
                const uint32_t pitch = uint32_t(s->gbl.lPitch), c = x / 2;
                if (!layout)
                    return s->gbl.fpVidMem + y * pitch + c;
                uint32_t a = 0;
                for (uint32_t bit = 0; bit < 5; ++bit)
                    a |= ((y >> bit) & 1) << (2 * bit) | (bit < 4 ? ((c >> bit) & 1) << (2 * bit + 1) : 0);
                return s->gbl.fpVidMem + (y & ~31u) * pitch + (c >> 4) * 512 + a;
            };
            auto get = [&](DDSurface* s, uint32_t x, uint32_t y, bool layout) {
                return (uint32_t(bus.Read8(address(s, x, y, layout))) >> (4 * (x & 1))) & 15;
            };
            for (uint32_t y = 0; y < 32; ++y)
                for (uint32_t x = 0; x < 64; x += 2) {
                    bus.Write8(address(image, x, y, false), uint8_t(texel(x, y, 1) | texel(x + 1, y, 1) << 4));
                    bus.Write8(address(part, x, y, false), uint8_t(texel(x, y, 2) | texel(x + 1, y, 2) << 4));
                }
            const RECTL all{0, 0, 64, 32};
            for (const CopyCase& k : copies) {
                SCOPED_TRACE("to (" + std::to_string(k.to.left) + "," + std::to_string(k.to.top) + ")");
                ASSERT_EQ(Name(m.Copy({&bus, texture, 1}, all, {&bus, image, 1}, all)), "DD_OK");
                ASSERT_EQ(Name(m.Copy({&bus, texture, 1}, k.to, {&bus, part, 1}, k.from)), "DD_OK");
                int bad = 0;
                for (uint32_t y = 0; y < 32; ++y)
                    for (uint32_t x = 0; x < 64; ++x) {
                        const bool inside = Inside(int32_t(x), int32_t(y), k.to);
                        const uint32_t want = inside ? texel(uint32_t(int32_t(x) - k.to.left + k.from.left),
                                                             uint32_t(int32_t(y) - k.to.top + k.from.top), 2)
                                                     : texel(x, y, 1);
                        const uint32_t got = get(texture, x, y, patched);
                        if (got != want && bad++ < 4)
                            ADD_FAILURE() << "texel (" << x << "," << y << ") is " << got << ", not " << want;
                    }
            }
            EXPECT_EQ(m.Errors(), "");
        }
    }
}

// A chip that stops answering: every call returns within its bound; a blit answers DD_OK only
// while its work is queued, then DDERR_GENERIC once a wait ran out; a flip or lock, which need
// the chip's drawing finished, answer DDERR_GENERIC. Once the chip answers again, so do they.
TEST(Reliability, AStoppedChipGetsErrorsNotSuccess)
{
    enum Op { kFill, kCopy, kDownload, kFlip, kLock };
    const char* names[] = {"fill", "copy", "download", "flip", "lock"};
    for (const char* profile : {"vovezozi", "ruzizmx"}) {
        for (Op op : {kFill, kCopy, kDownload, kFlip, kLock}) {
            SCOPED_TRACE(std::string(profile) + " " + names[op]);
            Machine m(profile, kPixel16);
            ASSERT_EQ(m.Open(), DD_OK);
            std::vector<DDSurface*> chain;
            DDSURFACEDESC flip = DDrawMachine::Desc(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 0, 0);
            flip.dwBackBufferCount = 1;
            ASSERT_EQ(m.d.runtime->CreateSurface(flip, chain), DD_OK);
            View a = m.Make(DDSCAPS_OFFSCREENPLAIN, 64, 32), b = m.Make(DDSCAPS_OFFSCREENPLAIN, 64, 32);
            View system = m.Make(DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN, 64, 32);
            const RECTL all{0, 0, 64, 32};
            auto call = [&] {
                uint32_t address = 0;
                switch (op) {
                case kFill: return m.Fill(a, all, 0x1234);
                case kCopy: return m.Copy(a, all, b, all);
                case kDownload: return m.Copy(a, all, system, all);
                case kFlip: return m.d.runtime->Flip(chain.front());
                case kLock: return m.d.runtime->Lock(a.s, nullptr, DDLOCK_WAIT, &address);
                }
                return DD_OK;
            };
            m.d.m.Chip().SetPace(Pace::Stopped);
            HRESULT r = DD_OK;
            for (int i = 0; i < 16 && r == DD_OK; ++i) {
                const auto start = std::chrono::steady_clock::now();
                r = call();
                EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "call " << i;
            }
            EXPECT_EQ(Name(r), "DDERR_GENERIC");
            EXPECT_EQ(Name(call()), "DDERR_GENERIC") << "known not to answer";
            EXPECT_EQ(m.Errors(), "") << "no overflow";
            m.d.m.Chip().SetPace(Pace::Immediate);
            EXPECT_EQ(Name(call()), "DD_OK") << "answering again";
        }
    }
}

} // namespace

// The chip stops in the middle of an operation, at each of its register accesses in turn. Every
// call returns; DD_OK means the work is done or still queued and completes once the chip runs
// again; a flip or lock that answers DD_OK finds the drawing before it already in memory; the
// input FIFO never overflows.
TEST(Reliability, AChipStoppedAtEveryAccessNeverGetsSuccessForLostWork)
{
    enum Op { kFill, kCopy, kDownload, kFlip, kLock };
    const char* names[] = {"fill", "copy", "download", "flip", "lock"};
    for (const char* profile : {"vovezozi", "ruzizmx"}) {
        for (Op op : {kFill, kCopy, kDownload, kFlip, kLock}) {
            Machine m(profile, kPixel16);
            ASSERT_EQ(m.Open(), DD_OK);
            std::vector<DDSurface*> chain;
            DDSURFACEDESC flip = DDrawMachine::Desc(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 0, 0);
            flip.dwBackBufferCount = 1;
            ASSERT_EQ(m.d.runtime->CreateSurface(flip, chain), DD_OK);
            ASSERT_EQ(chain.size(), 2u);
            View a = m.Make(DDSCAPS_OFFSCREENPLAIN, 16, 8), b = m.Make(DDSCAPS_OFFSCREENPLAIN, 16, 8);
            View system = m.Make(DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN, 16, 8);
            const RECTL all{0, 0, 16, 8};
            board::Chip& chip = m.d.m.Chip();
            // The first round runs unstopped; then the chip stops after 0, 1, 2, ... accesses
            // until an operation finishes before its stop.
            for (int64_t stop = -1;; ++stop) {
                SCOPED_TRACE(std::string(profile) + " " + names[op] + ", stopped after " + std::to_string(stop) +
                             " accesses");
                const View back{&m.d.m.Bus(), chain[1], a.bytes, 16, 8};
                a.Paint(31 + uint32_t(stop));
                b.Paint(32);
                system.Paint(33);
                back.Paint(34);
                // Only the memory an operation reads back is kept (a region copy is costly).
                const Before beforeA = op == kFlip ? Before{} : Snapshot(a);
                const Before beforeB = op == kCopy ? Snapshot(b) : Before{};
                const Before beforeSystem = op == kDownload ? Snapshot(system) : Before{};
                const Before beforeBack = op == kFlip ? Snapshot(back) : Before{};
                if (stop >= 0)
                    chip.StopAfterAccesses(uint64_t(stop));
                HRESULT r = DD_OK;
                uint32_t address = 0;
                switch (op) {
                case kFill: r = m.Fill(a, all, 0x1234); break;
                case kCopy: r = m.Copy(a, all, b, all); break;
                case kDownload: r = m.Copy(a, all, system, all); break;
                case kFlip:
                    r = m.Fill(back, all, 0x4321);
                    if (r == DD_OK)
                        r = m.d.runtime->Flip(chain.front());
                    break;
                case kLock:
                    r = m.Fill(a, all, 0x1234);
                    if (r == DD_OK)
                        r = m.d.runtime->Lock(a.s, nullptr, DDLOCK_WAIT, &address);
                    break;
                }
                EXPECT_EQ(m.Errors(), "") << "no overflow";
                const bool stopped = chip.GetPace() == board::Pace::Stopped;
                if (r == DD_OK) {
                    // The flip swapped the surfaces' memory: the old back buffer is now the front.
                    const View shown{&m.d.m.Bus(), chain.front(), a.bytes, 16, 8};
                    switch (op) {
                    case kFlip: EXPECT_TRUE(Drew(beforeBack, shown, all, Constant(0x4321))) << "flip shows an undrawn buffer"; break;
                    case kLock:
                        EXPECT_TRUE(Drew(beforeA, a, all, Constant(0x1234))) << "lock hands out an undrawn surface";
                        break;
                    default:
                        chip.SetPace(board::Pace::Immediate);
                        if (op == kFill)
                            EXPECT_TRUE(Drew(beforeA, a, all, Constant(0x1234)));
                        else
                            EXPECT_TRUE(Drew(beforeA, a, all,
                                             Moved(op == kCopy ? beforeB : beforeSystem, op == kCopy ? b : system, {all, all})));
                    }
                } else {
                    EXPECT_TRUE(stopped);
                    EXPECT_EQ(Name(r), "DDERR_GENERIC");
                }
                if (stop >= 0 && !stopped)
                    break; // the operation finished before its stop: every access has been tried
                chip.SetPace(board::Pace::Immediate);
                EXPECT_EQ(m.Errors(), "");
            }
        }
    }
}

// A colour fill or a BLACKNESS blit of a depth buffer stores the value in the depth buffer, as a
// depth fill does, and nothing outside it.
TEST(Reliability, AColourFillOfADepthBufferStaysInIt)
{
    for (const char* profile : {"vovezozi", "ruzizmx"}) {
        SCOPED_TRACE(profile);
        Machine m(profile, kPixel16);
        ASSERT_EQ(m.Open(), DD_OK);
        // RUZIZ keeps a 16-bit depth in each 32-bit word of the local buffer.
        auto zbuffer = [&] {
            DDSurface* s = m.d.Create(DDrawMachine::ZBuffer(64, 32, 16));
            return View{&m.d.m.Bus(), s, s ? uint32_t(s->gbl.lPitch) / 64 : 2};
        };
        View z = zbuffer(), d = zbuffer();
        ASSERT_TRUE(z.s && d.s);
        const RECTL r{19, 18, 41, 32};
        z.Paint(41);
        d.Paint(41);
        DDBLTFX fx{};
        fx.dwFillColor = 0x7777;
        ASSERT_EQ(Name(m.d.runtime->Blt(d.s, &r, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx)), "DD_OK");
        const Before before = Snapshot(z);
        ASSERT_EQ(Name(m.Fill(z, r, 0x7777)), "DD_OK");
        EXPECT_TRUE(Drew(before, z, r, [&](int32_t x, int32_t y, uint32_t got) { return got == d.Get(x, y); }));
        // BLACKNESS clears it the same way.
        const Before filled = Snapshot(z);
        DDBLTFX black{};
        black.dwROP = BLACKNESS;
        ASSERT_EQ(Name(m.d.runtime->Blt(z.s, &r, nullptr, nullptr, DDBLT_ROP | DDBLT_WAIT, &black)), "DD_OK");
        EXPECT_TRUE(Drew(filled, z, r, Constant(0)));
        EXPECT_EQ(m.Errors(), "");
    }
}

// RUZIZ copies between a texture in the local buffer and a surface in the frame buffer are left
// to DirectDraw rather than addressed as if both lay in the local buffer.
TEST(Reliability, RuzizCopiesBetweenMemoriesAreLeftToDirectDraw)
{
    for (const char* profile : {"ruziz300sx", "ruzizmx"}) {
        SCOPED_TRACE(profile);
        Machine m(profile, kPixel8);
        ASSERT_EQ(m.Open(), DD_OK);
        View texture = m.Make(DDSCAPS_TEXTURE, 32, 32, &k332), plain = m.Make(DDSCAPS_OFFSCREENPLAIN, 32, 32);
        ASSERT_NE(texture.s->gbl.fpVidMem >> 28, plain.s->gbl.fpVidMem >> 28) << "one in each memory";
        texture.Paint(51);
        plain.Paint(52);
        const Before t = Snapshot(texture), p = Snapshot(plain);
        const RECTL r{3, 1, 19, 30};
        EXPECT_EQ(Name(m.Copy(plain, r, texture, r)), "DDERR_UNSUPPORTED");
        EXPECT_EQ(Name(m.Copy(texture, r, plain, r)), "DDERR_UNSUPPORTED");
        EXPECT_TRUE(Drew(t, texture, {0, 0, 0, 0}, Constant(0)));
        EXPECT_TRUE(Drew(p, plain, {0, 0, 0, 0}, Constant(0)));
        EXPECT_EQ(m.Errors(), "");
    }
}

// A depth buffer keeps its own pixel size whatever the screen's: copies between it and a colour
// surface of another size are left to DirectDraw, not walked at the screen's size.
TEST(Reliability, CopiesBetweenADepthBufferAndAnotherSizeAreLeftToDirectDraw)
{
    for (const char* profile : {"vovezozi", "vovezozi2-pci"}) {
        SCOPED_TRACE(profile);
        Machine m(profile, kPixel8);
        ASSERT_EQ(m.Open(), DD_OK);
        DDSurface* zs = m.d.Create(DDrawMachine::ZBuffer(64, 32, 16));
        ASSERT_NE(zs, nullptr);
        View z{&m.d.m.Bus(), zs, 2}, plain = m.Make(DDSCAPS_OFFSCREENPLAIN, 64, 32);
        z.Paint(61);
        plain.Paint(62);
        const Before before = Snapshot(plain);
        const RECTL whole{0, 0, 64, 32};
        EXPECT_EQ(Name(m.Copy(z, whole, plain, whole)), "DDERR_UNSUPPORTED");
        EXPECT_EQ(Name(m.Copy(plain, whole, z, whole)), "DDERR_UNSUPPORTED");
        EXPECT_TRUE(Drew(before, plain, {0, 0, 0, 0}, Constant(0))) << "nothing changed anywhere in the frame buffer";
        EXPECT_EQ(m.Errors(), "");
    }
}
