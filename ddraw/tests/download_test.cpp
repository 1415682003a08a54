/*
 * Drives a simulated board through DirectDraw blits from system memory into video, AGP and
 * local-buffer surfaces, and checks what lands in memory. DownloadMachine wraps a DDrawMachine: it
 * stores registry options before Open, creates surfaces, reads and writes their pixels byte by
 * byte over the bus, and issues SRCCOPY blits. The tests fill a source with the Texel pattern,
 * blit it, and then check the destination in one of three ways: texel by texel, at computed
 * patched offsets, or against a second run with the chip trace switched on. The palette tests
 * build a FIFO RenderContext by hand and call the LUT loaders directly. They check the palette
 * words, the recorded LutAddress and the registers put back afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddraw/src/blt.h"
#include "ddraw/tests/ddraw_fixture.h"

using namespace board;

namespace {

// Test harness around one DDrawMachine opened at 640x480 in the given pixel depth; every helper
// goes through d, so all surfaces and memory belong to this single board.
struct DownloadMachine {
    // The tests pass patchMode "1" for the patched texture layout and "2" for the linear one, as
    // the readback test's flag check confirms; onOption names another option that is set to "1".
    explicit DownloadMachine(const char* profile, const char* patchMode = nullptr, uint32_t screen = kPixel16,
                             const char* onOption = nullptr)
        : d(profile, {640, 480, screen})
    {
        // Options are written after d is built and before Open, so they are already in the
        // registry when Open runs.
        if (patchMode)
            DriverMachine::SetOption("Direct3DHAL.PatchMode", patchMode);
        if (onOption)
            DriverMachine::SetOption(onOption, "1");
        EXPECT_EQ(d.Open(), DD_OK);
    }
    // Creation failure records a test failure and returns null; every caller asserts on the result
    // before touching the surface.
    DDSurface* Make(uint32_t caps, uint32_t w, uint32_t h, const DDPIXELFORMAT& pf)
    {
        DDSurface* s = d.Create(DDrawMachine::Desc(caps, w, h, pf));
        EXPECT_NE(s, nullptr);
        return s;
    }
    // Assembles a little-endian value of the given width from bus memory at fpVidMem + y*lPitch +
    // x*bytes. For example, on a 16-bit surface with pitch 128, pixel (3,1) is read from byte
    // offsets 134 and 135.
    uint32_t Read(DDSurface* s, uint32_t x, uint32_t y, uint32_t bytes)
    {
        uint32_t v = 0;
        for (uint32_t i = 0; i < bytes; ++i)
            v |= uint32_t(d.m.Bus().Read8(s->gbl.fpVidMem + y * uint32_t(s->gbl.lPitch) + x * bytes + i)) << (8 * i);
        return v;
    }
    // Mirror of Read: the value is stored low byte first at the same computed address.
    void Write(DDSurface* s, uint32_t x, uint32_t y, uint32_t bytes, uint32_t v)
    {
        for (uint32_t i = 0; i < bytes; ++i)
            d.m.Bus().Write8(s->gbl.fpVidMem + y * uint32_t(s->gbl.lPitch) + x * bytes + i, uint8_t(v >> (8 * i)));
    }
    // Null rectangles select the whole surface, as in DirectDraw; the effect is a plain SRCCOPY
    // raster operation.
    HRESULT Blt(DDSurface* to, DDSurface* from, const RECTL* rt = nullptr, const RECTL* rf = nullptr)
    {
        DDBLTFX fx{};
        fx.dwROP = SRCCOPY;
        return d.runtime->Blt(to, rt, from, rf, DDBLT_ROP | DDBLT_WAIT, &fx);
    }
    DDrawMachine d;
};

const DDPIXELFORMAT k565 = DDrawMachine::Rgb(16, 0xf800, 0x07e0, 0x001f);
const DDPIXELFORMAT k1555 = DDrawMachine::Rgb(16, 0x7c00, 0x03e0, 0x001f, 0x8000);
const DDPIXELFORMAT k4444 = DDrawMachine::Rgb(16, 0x0f00, 0x00f0, 0x000f, 0xf000);
const DDPIXELFORMAT k8888 = DDrawMachine::Rgb(32, 0xff0000, 0xff00, 0xff, 0xff000000);
// The format is spelled out field by field: a 32-byte structure that is palette-indexed with 8
// bits per pixel, so dwRGBBitCount / 8 gives one byte per texel.
const DDPIXELFORMAT kIndex8 = {32, DDPF_PALETTEINDEXED8 | DDPF_RGB, 0, 8, 0, 0, 0, 0};

// Gives a value that depends on position, so a texel placed at the wrong spot shows up as a
// mismatch. The value is masked to 8*bytes bits, but 4 bytes is handled separately because
// shifting 1u by 32 is undefined. Example: Texel(0,0,2) is the low 16 bits of 7*2654435761, which
// is 0x53D7.
uint32_t Texel(uint32_t x, uint32_t y, uint32_t bytes)
{
    uint32_t v = (x * 37 + y * 101 + 7) * 2654435761u;
    return bytes == 4 ? v : v & ((1u << (8 * bytes)) - 1);
}

// One row of the readback table: board profile, texel format, size and the screen depth the
// machine is opened at.
struct TextureCase {
    const char* name;
    const char* profile;
    DDPIXELFORMAT pf;
    uint32_t width, height;
    uint32_t screen; // the copy out runs at the screen's depth
};

// A texture downloaded unpatched and then copied out by the chip (patched or not) reads back as
// the source image.
TEST(Downloads, TexturesReadBackAsTheirSource)
{
    const TextureCase cases[] = {
        {"565", "vovezozi", k565, 64, 32, kPixel16},
        {"1555", "vovezozi2-pci", k1555, 32, 16, kPixel16},
        {"4444", "vovezozi", k4444, 32, 16, kPixel16},
        {"8888", "vovezozi2-pci", k8888, 32, 16, kPixel32},
        {"8-bit indices, 100 wide (a 64-word chunk and a 36-word one)", "vovezozi", kIndex8, 100, 8, kPixel8},
    };
    for (const TextureCase& c : cases) {
        // Each case runs twice on fresh machines, linear ("2") and then patched ("1"), while the
        // source always stays unpatched in system memory.
        for (const char* mode : {"2", "1"}) {
            SCOPED_TRACE(std::string(c.name) + (mode[0] == '1' ? ", patched" : ", linear"));
            DownloadMachine m(c.profile, mode, c.screen);
            // Texel width from the format: 16 bits give 2 bytes, 32 give 4, the 8-bit index format
            // gives 1.
            const uint32_t bytes = c.pf.dwRGBBitCount / 8;
            DDSurface* src = m.Make(DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE, c.width, c.height, c.pf);
            DDSurface* tex = m.Make(DDSCAPS_TEXTURE, c.width, c.height, c.pf);
            ASSERT_TRUE(src && tex);
            for (uint32_t y = 0; y < c.height; ++y)
                for (uint32_t x = 0; x < c.width; ++x)
                    m.Write(src, x, y, bytes, Texel(x, y, bytes));
            ASSERT_EQ(m.Blt(tex, src), DD_OK);
            SurfaceData* sd = SurfaceDataOf(&tex->lcl);
            // The destination's SurfaceData flag records which layout the download used, and it
            // must follow the option.
            EXPECT_EQ((sd->Flags & kSurfDownloadedPatched) != 0, mode[0] == '1');
            // Copy it out into a linear surface of the same format: patched reads undo the layout.
            DDSurface* out = m.Make(DDSCAPS_OFFSCREENPLAIN, c.width, c.height, c.pf);
            ASSERT_EQ(m.Blt(out, tex), DD_OK);
            // Stops after three mismatches so that a broken layout yields a short report.
            int bad = 0;
            for (uint32_t y = 0; y < c.height && bad < 3; ++y)
                for (uint32_t x = 0; x < c.width && bad < 3; ++x)
                    if (m.Read(out, x, y, bytes) != Texel(x, y, bytes)) {
                        ADD_FAILURE() << "texel (" << x << "," << y << ") is 0x" << std::hex << m.Read(out, x, y, bytes)
                                      << ", expected 0x" << Texel(x, y, bytes);
                        ++bad;
                    }
            // gtest evaluates the streamed message only when the expectation fails, so front() is
            // called only on a non-empty list.
            EXPECT_TRUE(m.d.m.Chip().Errors().empty()) << m.d.m.Chip().Errors().front();
        }
    }
}

// Patched4BitOffset takes a byte column, a row and the pitch in bytes. Source byte (17,33) would
// sit at linear offset 33*128+17 = 4241, but it is expected at 4611; byte (16,0) is expected at
// 0x200 instead of 16.
TEST(Downloads, FourBitPatchedBytesLandWhereTheLayoutSays)
{
    EXPECT_EQ(Patched4BitOffset(17, 33, 128), 4611u);
    EXPECT_EQ(Patched4BitOffset(16, 0, 128), 0x200u);
    DownloadMachine m("vovezozi", "1");
    const DDPIXELFORMAT k4 = {32, DDPF_PALETTEINDEXED4 | DDPF_RGB, 0, 4, 0, 0, 0, 0};
    DDSurface* src = m.Make(DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE, 256, 64, k4);
    DDSurface* tex = m.Make(DDSCAPS_TEXTURE, 256, 64, k4);
    ASSERT_TRUE(src && tex);
    // 256 four-bit texels fill 128 bytes per row, which is the pitch used by the offsets above.
    ASSERT_EQ(tex->gbl.lPitch, 128);
    // Exactly one row of 4-bit data, 128 bytes, is written per source row; each byte is x*7+y*3
    // truncated, so byte (17,33) holds 218.
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 128; ++x)
            m.d.m.Bus().Write8(src->gbl.fpVidMem + y * uint32_t(src->gbl.lPitch) + x, uint8_t(x * 7 + y * 3));
    ASSERT_EQ(m.Blt(tex, src), DD_OK);
    EXPECT_EQ(m.d.m.Bus().Read8(tex->gbl.fpVidMem + 4611), uint8_t(17 * 7 + 33 * 3));
    EXPECT_EQ(m.d.m.Bus().Read8(tex->gbl.fpVidMem + 0x200), uint8_t(16 * 7));
    EXPECT_TRUE(SurfaceDataOf(&tex->lcl)->Flags & kSurfDownloadedPatched);
}

TEST(Downloads, PackedDownloadsAtEverySourceAlignment)
{
    // No patch mode is set here; each profile gets its own machine and a 565 offscreen
    // destination.
    for (const char* profile : {"vovezozi", "ruziz500tx", "ruzizmx"}) {
        DownloadMachine m(profile);
        DDSurface* src = m.Make(DDSCAPS_SYSTEMMEMORY, 64, 16, k565);
        DDSurface* to = m.Make(DDSCAPS_OFFSCREENPLAIN, 64, 16, k565);
        ASSERT_TRUE(src && to);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                m.Write(src, x, y, 2, Texel(x, y, 2));
        // sl and dl move the left edges by one 16-bit pixel. Source byte offsets become 18 or 20
        // and destination offsets 10 or 12, so each side starts both mid-word and on a 32-bit
        // word.
        for (int32_t sl = 0; sl < 2; ++sl)
            for (int32_t dl = 0; dl < 2; ++dl) {
                // The destination is refilled with 0x1234 every round so that stray writes outside
                // rt, or leftovers from the previous round, are caught.
                for (uint32_t y = 0; y < 16; ++y)
                    for (uint32_t x = 0; x < 64; ++x)
                        m.Write(to, x, y, 2, 0x1234);
                // Both rectangles are 23 by 9 pixels, an odd width. With sl=1 and dl=0,
                // destination pixel (5,2) must hold Texel(10,4).
                const RECTL rt{5 + dl, 2, 5 + dl + 23, 11}, rf{9 + sl, 4, 9 + sl + 23, 13};
                ASSERT_EQ(m.Blt(to, src, &rt, &rf), DD_OK);
                int bad = 0;
                for (int32_t y = 0; y < 16 && bad < 2; ++y)
                    for (int32_t x = 0; x < 64 && bad < 2; ++x) {
                        bool inside = x >= rt.left && x < rt.right && y >= rt.top && y < rt.bottom;
                        // Inside rt, the expected value is the source texel at the same offset
                        // from rf's corner; everywhere else the fill must survive.
                        uint32_t want = inside ? Texel(uint32_t(x - rt.left + rf.left), uint32_t(y - rt.top + rf.top), 2) : 0x1234;
                        if (m.Read(to, uint32_t(x), uint32_t(y), 2) != want) {
                            ADD_FAILURE() << profile << " source left +" << sl << " dest left +" << dl << ": pixel (" << x
                                          << "," << y << ") is 0x" << std::hex << m.Read(to, uint32_t(x), uint32_t(y), 2)
                                          << ", expected 0x" << want;
                            ++bad;
                        }
                    }
            }
        EXPECT_TRUE(m.d.m.Chip().Errors().empty()) << m.d.m.Chip().Errors().front();
    }
}

// On ruzizmx a texture is placed in the local buffer; in mode "2" it must hold the source rows
// unchanged at its own pitch, with the patched flag clear.
TEST(Downloads, RuzizTexturesGoIntoTheLocalBufferAsRawWords)
{
    DownloadMachine m("ruzizmx", "2");
    DDSurface* src = m.Make(DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE, 64, 8, k565);
    DDSurface* tex = m.Make(DDSCAPS_TEXTURE, 64, 8, k565);
    ASSERT_TRUE(src && tex);
    ASSERT_EQ(tex->memory, SurfaceMemory::LocalBuffer);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            m.Write(src, x, y, 2, Texel(x, y, 2));
    ASSERT_EQ(m.Blt(tex, src), DD_OK);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            ASSERT_EQ(m.Read(tex, x, y, 2), Texel(x, y, 2)) << "texel (" << x << "," << y << ")";
    EXPECT_FALSE(SurfaceDataOf(&tex->lcl)->Flags & kSurfDownloadedPatched);
}

TEST(Downloads, AgpDestinationsAreCopiedByTheProcessor)
{
    // The extra option puts the texture into AGP memory on this profile, which the assertion below
    // relies on.
    DownloadMachine agp("vovezozi2-agp", nullptr, kPixel16, "Direct3DHAL.ForceAGPTextures");
    DDSurface* src = agp.Make(DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE, 32, 8, k565);
    DDSurface* tex = agp.Make(DDSCAPS_TEXTURE, 32, 8, k565);
    ASSERT_TRUE(src && tex);
    ASSERT_EQ(tex->memory, SurfaceMemory::Agp);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            agp.Write(src, x, y, 2, Texel(x, y, 2));
    // The trace is cleared just before the blit, so the empty-trace check covers only the blit
    // itself.
    agp.d.m.Chip().ClearTrace();
    // A 16x6 block from the source origin lands at (4,1); the corners checked are destination
    // (4,1) from source (0,0) and destination (19,6) from source (15,5).
    const RECTL rt{4, 1, 20, 7}, rf{0, 0, 16, 6};
    ASSERT_EQ(agp.Blt(tex, src, &rt, &rf), DD_OK);
    EXPECT_TRUE(agp.d.m.Chip().Trace().empty()) << "no register writes";
    EXPECT_EQ(agp.Read(tex, 4, 1, 2), Texel(0, 0, 2));
    EXPECT_EQ(agp.Read(tex, 19, 6, 2), Texel(15, 5, 2));
}

} // namespace

#include "ddraw/src/d3dcontext.h"

namespace {

// A Direct3D context streaming through the FIFO window, as the palette loaders see it.
RenderContext FifoContext(DriverData& dd, uint32_t zOffset = 0, uint32_t depthRead = 0)
{
    // One 4000-byte sub-buffer starting 0x2000 past the register base, with the write pointer at
    // its start. zOffset and depthRead are stored so that a loader which changes depth state has
    // values to restore.
    RenderContext ctx{};
    ctx.Magic = kRenderContextMagic;
    ctx.SubBuffers[0] = {0, dd.RegisterBase + 0x2000, dd.RegisterBase + 0x2000 + 4000};
    ctx.SubBufferCount = 1;
    ctx.TransferMode = kTransferFifo;
    ctx.WritePointer = ctx.SubBuffers[0].Start;
    ctx.HwContext = kDirectDrawContext;
    ctx.ZOffset = zOffset;
    ctx.Shadow.DepthReadControl = depthRead;
    ctx.Display = &dd;
    return ctx;
}

// 256 entries with red i, green 255-i, blue i*3 truncated to a byte, and flags 0.
struct Palette {
    PALETTEENTRY entries[256];
    DDRAWI_DDRAWPALETTE_GBL gbl{entries};
    Palette()
    {
        for (uint32_t i = 0; i < 256; ++i)
            entries[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 0};
    }
    // The word a loader must store: alpha 0xFF, then blue, green and red from the high byte down.
    // For i=200: red 0xC8, green 0x37, blue 600 mod 256 = 0x58, giving 0xFF5837C8.
    static uint32_t Entry(uint32_t i) { return 0xFF000000u | uint32_t(uint8_t(i * 3)) << 16 | uint32_t(255 - i) << 8 | i; }
};

TEST(PaletteLoads, VovezoziStoresThePaletteAfterTheTexels)
{
    DownloadMachine m("vovezozi2-pci");
    DDSurface* tex = m.Make(DDSCAPS_TEXTURE, 64, 64, kIndex8);
    ASSERT_NE(tex, nullptr);
    ASSERT_EQ(tex->gbl.lPitch, 64);
    Palette palette;
    tex->lcl.lpDDPalette = &palette.gbl;
    RenderContext ctx = FifoContext(m.d.m.Data());
    SurfaceData* sd = SurfaceDataOf(&tex->lcl);
    P2LUTDownload(&m.d.m.Data(), sd, &ctx, &tex->lcl);
    // 64 rows of 64 one-byte texels fill 4096 bytes, and the palette follows at that offset;
    // LutAddress counts 32-bit words from the frame buffer base.
    EXPECT_EQ(sd->LutAddress, (tex->gbl.fpVidMem - MemoryMap::kFrameBuffer + 4096) / 4);
    for (uint32_t i : {0u, 1u, 63u, 64u, 200u, 255u})
        EXPECT_EQ(m.d.m.Bus().Read32(tex->gbl.fpVidMem + 4096 + 4 * i), Palette::Entry(i)) << "entry " << i;
    EXPECT_EQ(m.d.m.Bus().Read32(m.d.m.Registers() + FifoDisconnect), 0u) << "disconnect off again";
    // palette is declared after m, so it is destroyed first; clearing the pointer keeps the
    // surface from referring to it while m tears down.
    tex->lcl.lpDDPalette = nullptr;
}

TEST(PaletteLoads, AContextThatKeepsDisconnectOnKeepsIt)
{
    DownloadMachine m("vovezozi2-pci");
    DDSurface* tex = m.Make(DDSCAPS_TEXTURE, 64, 64, kIndex8);
    ASSERT_NE(tex, nullptr);
    Palette palette;
    tex->lcl.lpDDPalette = &palette.gbl;
    RenderContext ctx = FifoContext(m.d.m.Data());
    // The context asks to keep disconnect on, and the register already holds 1; the loader must
    // still write the palette and leave the register at 1.
    ctx.DisconnectMode = 1;
    m.d.m.Bus().Write32(m.d.m.Registers() + FifoDisconnect, 1);
    P2LUTDownload(&m.d.m.Data(), SurfaceDataOf(&tex->lcl), &ctx, &tex->lcl);
    EXPECT_EQ(m.d.m.Bus().Read32(tex->gbl.fpVidMem + 4096 + 4 * 9), Palette::Entry(9));
    EXPECT_EQ(m.d.m.Bus().Read32(m.d.m.Registers() + FifoDisconnect), 1u);
    tex->lcl.lpDDPalette = nullptr;
}

TEST(PaletteLoads, AgpTexturesAreWrittenByTheProcessor)
{
    DownloadMachine m("vovezozi2-agp", nullptr, kPixel16, "Direct3DHAL.ForceAGPTextures");
    DDSurface* tex = m.Make(DDSCAPS_TEXTURE, 64, 32, kIndex8);
    ASSERT_NE(tex, nullptr);
    ASSERT_EQ(tex->memory, SurfaceMemory::Agp);
    Palette palette;
    tex->lcl.lpDDPalette = &palette.gbl;
    RenderContext ctx = FifoContext(m.d.m.Data());
    SurfaceData* sd = SurfaceDataOf(&tex->lcl);
    m.d.m.Chip().ClearTrace();
    P2LUTDownload(&m.d.m.Data(), sd, &ctx, &tex->lcl);
    EXPECT_TRUE(m.d.m.Chip().Trace().empty());
    // Texel bytes of the 32 rows; the palette is expected directly after them.
    const uint32_t after = uint32_t(tex->gbl.lPitch) * 32;
    EXPECT_EQ(m.d.m.Bus().Read32(tex->gbl.fpVidMem + after + 4 * 7), Palette::Entry(7));
    // For AGP, LutAddress counts words from kAgpDeviceBase using the surface's physical address
    // rather than fpVidMem.
    EXPECT_EQ(sd->LutAddress, (tex->gbl.fpPhysicalVidMem - kAgpDeviceBase + after) / 4);
    tex->lcl.lpDDPalette = nullptr;
}

TEST(PaletteLoads, MXBorrowsTheLocalBufferWindow)
{
    DownloadMachine m("ruzizmx");
    DDSurface* tex = m.Make(DDSCAPS_TEXTURE, 64, 16, kIndex8);
    ASSERT_NE(tex, nullptr);
    ASSERT_EQ(tex->memory, SurfaceMemory::LocalBuffer);
    Palette palette;
    tex->lcl.lpDDPalette = &palette.gbl;
    // 0x1234 and 0x2a1 are the values DepthWindowBase and DepthReadControl must hold once the
    // loader is done.
    RenderContext ctx = FifoContext(m.d.m.Data(), 0x1234, 0x2a1);
    SurfaceData* sd = SurfaceDataOf(&tex->lcl);
    MXLUTDownload(&m.d.m.Data(), sd, &ctx, &tex->lcl);
    const uint32_t after = uint32_t(tex->gbl.lPitch) * 16;
    // Here the word address is counted from the local buffer base, because the texture lives
    // there.
    EXPECT_EQ(sd->LutAddress, (tex->gbl.fpVidMem - MemoryMap::kLocalBuffer + after) / 4);
    EXPECT_EQ(m.d.m.Bus().Read32(tex->gbl.fpVidMem + after), Palette::Entry(0));
    EXPECT_EQ(m.d.m.Bus().Read32(tex->gbl.fpVidMem + after + 4 * 255), Palette::Entry(255));
    EXPECT_EQ(m.d.m.Chip().Register(DepthWindowBase), 0x1234u) << "the window goes back to the depth buffer";
    EXPECT_EQ(m.d.m.Chip().Register(DepthReadControl), 0x2a1u);
    tex->lcl.lpDDPalette = nullptr;
}

} // namespace

namespace {

// The frame buffer (or local buffer) a surface lives in, byte for byte.
std::vector<uint8_t> MemoryOf(DownloadMachine& m, DDSurface* s)
{
    // Copies the whole region containing the surface's first byte, not just the surface; an
    // unmapped address gives an empty vector, which the caller asserts against.
    const Region* r = m.d.m.Bus().RegionAt(s->gbl.fpVidMem);
    return r ? std::vector<uint8_t>(r->Bytes(), r->Bytes() + r->size) : std::vector<uint8_t>{};
}

} // namespace

// Host data is handed to the drawing unit in runs while the trace is off and word by word while
// it is on: both draw the same memory.
TEST(Downloads, HostDataRunsDrawWhatSingleWordsDraw)
{
    // to and from are the destination and source rectangles; the packed cases offset the source,
    // and one shifts it by an odd pixel.
    struct Case {
        const char* name;
        const char* profile;
        DDPIXELFORMAT pf;
        uint32_t screen;
        uint32_t caps; // of the destination
        RECTL to, from;
    };
    const Case cases[] = {
        {"565 texture, whole", "vovezozi2-pci", k565, kPixel16, DDSCAPS_TEXTURE, {0, 0, 100, 40}, {0, 0, 100, 40}},
        {"565 texture, odd edges", "vovezozi", k565, kPixel16, DDSCAPS_TEXTURE, {3, 1, 70, 37}, {3, 1, 70, 37}},
        {"1555 texture", "vovezozi2-pci", k1555, kPixel16, DDSCAPS_TEXTURE, {1, 2, 99, 33}, {1, 2, 99, 33}},
        {"4444 texture", "vovezozi", k4444, kPixel16, DDSCAPS_TEXTURE, {0, 0, 64, 16}, {0, 0, 64, 16}},
        {"8888 texture", "vovezozi2-pci", k8888, kPixel32, DDSCAPS_TEXTURE, {5, 3, 77, 29}, {5, 3, 77, 29}},
        {"8-bit texture", "vovezozi", kIndex8, kPixel8, DDSCAPS_TEXTURE, {0, 0, 100, 8}, {0, 0, 100, 8}},
        {"565 packed, aligned", "vovezozi", k565, kPixel16, DDSCAPS_OFFSCREENPLAIN, {4, 2, 60, 30}, {8, 4, 64, 32}},
        {"565 packed, shifted", "vovezozi", k565, kPixel16, DDSCAPS_OFFSCREENPLAIN, {5, 2, 58, 30}, {10, 4, 63, 32}},
        {"565 packed, RUZIZ", "ruziz500tx", k565, kPixel16, DDSCAPS_OFFSCREENPLAIN, {3, 1, 41, 20}, {7, 3, 45, 22}},
    };
    for (const Case& c : cases) {
        for (const char* mode : {"2", "1"}) {
            SCOPED_TRACE(std::string(c.name) + (mode[0] == '1' ? ", patched" : ", linear"));
            std::vector<uint8_t> memory[2];
            // Each run uses a fresh machine with the trace off or on, so the two byte images
            // differ only in how host data reached the chip.
            for (int traced = 0; traced < 2; ++traced) {
                DownloadMachine m(c.profile, mode, c.screen);
                m.d.m.Chip().SetTraceEnabled(traced != 0);
                const uint32_t bytes = c.pf.dwRGBBitCount / 8;
                // The source carries DDSCAPS_TEXTURE only when the destination does, so the packed
                // cases blit from a plain system-memory surface.
                DDSurface* src = m.Make(DDSCAPS_SYSTEMMEMORY | (c.caps & DDSCAPS_TEXTURE), 128, 64, c.pf);
                DDSurface* to = m.Make(c.caps, 128, 64, c.pf);
                ASSERT_TRUE(src && to);
                for (uint32_t y = 0; y < 64; ++y)
                    for (uint32_t x = 0; x < 128; ++x)
                        m.Write(src, x, y, bytes, Texel(x, y, bytes));
                ASSERT_EQ(m.Blt(to, src, &c.to, &c.from), DD_OK);
                EXPECT_TRUE(m.d.m.Chip().Errors().empty()) << m.d.m.Chip().Errors().front();
                memory[traced] = MemoryOf(m, to);
            }
            ASSERT_FALSE(memory[0].empty());
            // The whole destination region is compared byte for byte, so even writes outside the
            // rectangle must match.
            EXPECT_TRUE(memory[0] == memory[1]);
        }
    }
}
