/*
 * Checks how the driver lays out surfaces, classifies pixel formats, accepts or refuses surface
 * requests, frees and reuses its private records, falls back to AGP memory, and reports its heap
 * callbacks. Some tests go through DDrawMachine, which opens the runtime and creates surfaces the
 * usual way. Others build DDRAW structures by hand and call a driver entry point directly on a
 * DriverMachine. The driver's per-surface record is reached through gbl.dwReserved1. Heap tests
 * compare the free space against HeapEnd − HeapStart + 1, because HeapEnd is inclusive.
 */
#include <gtest/gtest.h>

#include "ddraw/src/linalloc.h"
#include "ddraw/src/surface.h"
#include "ddraw/tests/ddraw_fixture.h"

using namespace board;

namespace {

// The 16-bit 5-6-5 format used wherever a case does not care about the format.
const DDPIXELFORMAT k565 = DDrawMachine::Rgb(16, 0xf800, 0x07e0, 0x001f);

// The driver keeps a pointer to its own record in gbl.dwReserved1; the value is zero once the
// surface is destroyed.
SurfaceData* Data(DDSurface* s) { return reinterpret_cast<SurfaceData*>(s->gbl.dwReserved1); }

// One surface request and the layout expected for it: pitch in bytes, total block bytes, and three
// pitch codes.
struct LayoutCase {
    const char* name;
    const char* profile;
    uint32_t caps, width, height;
    // blockBytes is compared against dwBlockSizeX × dwBlockSizeY, so it is the surface's whole
    // size in bytes, whichever field holds it.
    uint32_t pitchBytes, blockBytes, pp0, pp1, pp2;
};

// The driver lays these out itself (textures always; everything on VOVEZOZI with its own heap).
const LayoutCase kLayouts[] = {
    {"texture 100 wide at 16 bpp", "vovezozi", DDSCAPS_TEXTURE, 100, 64, 256, 64 * 256, 3, 0, 0},
    {"texture 8 high is laid out as 32 lines", "vovezozi", DDSCAPS_TEXTURE, 100, 8, 256, 32 * 256, 3, 0, 0},
    {"544 = 512 + 32", "vovezozi", DDSCAPS_OFFSCREENPLAIN, 544, 40, 1088, 40 * 1088, 5, 1, 0},
    {"736 needs four codes, so 768", "vovezozi", DDSCAPS_OFFSCREENPLAIN, 736, 40, 1536, 40 * 1536, 5, 4, 0},
    {"VOVEZOZI 2 has a unit of 1024", "vovezozi2-pci", DDSCAPS_TEXTURE, 1024, 32, 2048, 32 * 2048, 6, 0, 0},
};

// Every case runs on a freshly opened machine, so the heap starts empty and must be empty again
// after the surface is destroyed.
TEST(SurfaceLayout, PitchSearchAndBlocks)
{
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.name);
        DDrawMachine d(c.profile);
        ASSERT_EQ(d.Open(), DD_OK);
        HRESULT r = 0;
        // Creates the surface in the 5-6-5 format with the case's caps and size; the result code
        // is checked before the surface pointer.
        DDSurface* s = d.Create(DDrawMachine::Desc(c.caps, c.width, c.height, k565), &r);
        ASSERT_EQ(r, DD_OK);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(uint32_t(s->gbl.lPitch), c.pitchBytes);
        EXPECT_EQ(s->gbl.dwBlockSizeX * s->gbl.dwBlockSizeY, c.blockBytes);
        SurfaceData* sd = Data(s);
        ASSERT_NE(sd, nullptr);
        EXPECT_EQ(sd->Magic, kSurfaceMagic);
        EXPECT_EQ(sd->PP0, c.pp0);
        EXPECT_EQ(sd->PP1, c.pp1);
        EXPECT_EQ(sd->PP2, c.pp2);
        // The three codes packed into fields three bits apart; for "544 = 512 + 32", codes 5 and 1
        // give (1 << 3) | 5 = 13.
        EXPECT_EQ(sd->PPCode, (c.pp2 << 6) | (c.pp1 << 3) | c.pp0);
        // A code of zero stays zero; the others drop by one, so codes 5 and 1 pack to (0 << 3) | 4
        // = 4.
        EXPECT_EQ(sd->PackedPPCode, ((c.pp2 ? c.pp2 - 1 : 0) << 6) | ((c.pp1 ? c.pp1 - 1 : 0) << 3) | (c.pp0 ? c.pp0 - 1 : 0))
            << "16-bit pixels: each code minus one";
        // The driver's own heap placed it: inside the heap, the heap bookkeeping agrees.
        const DriverData& dd = d.m.Data();
        EXPECT_EQ(s->memory, SurfaceMemory::Driver);
        // The block must lie wholly within the heap, from HeapStart up to the inclusive HeapEnd.
        EXPECT_GE(s->gbl.fpVidMem, dd.HeapStart);
        EXPECT_LE(s->gbl.fpVidMem + c.blockBytes - 1, dd.HeapEnd);
        // Of the two memory caps, only LOCALVIDMEM may be set.
        EXPECT_EQ(s->lcl.ddsCaps.dwCaps & (DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM), uint32_t(DDSCAPS_LOCALVIDMEM));
        EXPECT_EQ(d.runtime->DestroySurface(s), DD_OK);
        // With the only surface gone, the free space must equal the whole heap again.
        EXPECT_EQ(GetFreeMemInHeap(&d.m.Data()), dd.HeapEnd - dd.HeapStart + 1) << "destroy gives the memory back";
    }
}

// SearchPitch returns the requested pitch when it can be encoded and 0 when it cannot; a texture
// whose pitch cannot be encoded is refused at creation.
TEST(SurfaceLayout, APitchNoThreeCodesCanWriteIsRefused)
{
    EXPECT_EQ(SearchPitch(1536, 9), 1536u);
    EXPECT_EQ(SearchPitch(1537, 9), 0u);
    EXPECT_EQ(SearchPitch(3072, 10), 3072u);
    EXPECT_EQ(SearchPitch(6145, 11), 0u);
    DDrawMachine d("vovezozi");
    ASSERT_EQ(d.Open(), DD_OK);
    HRESULT r = 0;
    // 1600 texels at 16 bits need a 3200-byte pitch; creation returns no surface and sets
    // DDERR_INVALIDPARAMS.
    EXPECT_EQ(d.Create(DDrawMachine::Desc(DDSCAPS_TEXTURE, 1600, 16, k565), &r), nullptr);
    EXPECT_EQ(r, DDERR_INVALIDPARAMS);
}

// A 16-bit depth buffer still takes 4 bytes per pixel in the local buffer and is marked with
// kSurfDepthNot32.
TEST(SurfaceLayout, RuzizDepthBuffersLiveInTheLocalBufferAt32Bits)
{
    DDrawMachine d("ruziz500tx");
    ASSERT_EQ(d.Open(), DD_OK);
    DDSurface* z = d.Create(DDrawMachine::ZBuffer(640, 480, 16));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->memory, SurfaceMemory::LocalBuffer);
    EXPECT_EQ(z->gbl.lPitch, 640 * 4);
    // The whole size, 480 × 640 × 4 bytes, is held in dwBlockSizeX alone.
    EXPECT_EQ(z->gbl.dwBlockSizeX, 480u * 640 * 4);
    EXPECT_TRUE(Data(z)->Flags & kSurfDepthNot32);
    EXPECT_EQ(Data(z)->PPCode, (5u << 3) | 3) << "640 = 128 + 512 at 2^11 units";
    DDSurface* z32 = d.Create(DDrawMachine::ZBuffer(640, 480, 32));
    ASSERT_NE(z32, nullptr);
    EXPECT_FALSE(Data(z32)->Flags & kSurfDepthNot32);
    // The second depth buffer must get its own memory, not share the first.
    EXPECT_NE(z32->gbl.fpVidMem, z->gbl.fpVidMem);
}

// On this profile a plain off-screen surface is placed as a rectangle in the frame buffer, so it
// takes the screen's pitch and pitch codes.
TEST(SurfaceLayout, RuzizLeavesOrdinarySurfacesToDirectDrawWithTheScreensCodes)
{
    DDrawMachine d("ruziz500tx", {800, 600, kPixel16});
    ASSERT_EQ(d.Open(), DD_OK);
    DDSurface* s = d.Create(DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN, 100, 50));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->memory, SurfaceMemory::FrameBufferRect);
    // 1600 bytes is the pitch of the 800-pixel, 16-bit screen, not 100 × 2.
    EXPECT_EQ(s->gbl.lPitch, 1600);
    EXPECT_EQ(Data(s)->PPCode, d.m.Data().ScreenPPCode);
    EXPECT_TRUE(Data(s)->Flags & kSurfPitchCodesSet);
}

// SetupPrivateSurfaceData is called on hand-built records, and only the format fields it writes
// into the private record are checked.
TEST(SurfaceFormats, Classification)
{
    struct Case {
        const char* name;
        DDPIXELFORMAT pf;
        uint32_t pixelSize, texelFormat, colorOrder, formatMode, log2, hasAlpha;
        bool known;
    };
    // A FourCC the driver does not handle, such as DXT1, still counts as known but leaves every
    // field zero; a 12-bit RGB format is not known.
    const Case cases[] = {
        {"YUY2", DDrawMachine::FourCC(FOURCC_YUY2), 1, 3, 1, 2, 4, 0, true},
        {"Y411", DDrawMachine::FourCC(FOURCC_Y411), 2, 2, 1, 3, 5, 1, true},
        {"other FourCC", DDrawMachine::FourCC(MakeFourCC('D', 'X', 'T', '1')), 0, 0, 0, 0, 0, 0, true},
        {"4-bit palette", {32, DDPF_PALETTEINDEXED4 | DDPF_RGB, 0, 4, 0, 0, 0, 0}, 3, 15, 0, 3, 2, 0, true},
        {"8-bit palette", {32, DDPF_PALETTEINDEXED8 | DDPF_RGB, 0, 8, 0, 0, 0, 0}, 0, 14, 0, 3, 3, 0, true},
        {"RGB 332", DDrawMachine::Rgb(8, 0xe0, 0x1c, 0x03), 0, 5, 0, 2, 3, 0, true},
        {"RGB 8 other", DDrawMachine::Rgb(8, 0x30, 0x0c, 0x03, 0xc0), 0, 9, 0, 3, 3, 1, true},
        {"4444", DDrawMachine::Rgb(16, 0xf00, 0xf0, 0xf, 0xf000), 1, 2, 0, 3, 4, 1, true},
        {"1555", DDrawMachine::Rgb(16, 0x7c00, 0x3e0, 0x1f, 0x8000), 1, 1, 0, 3, 4, 1, true},
        {"555", DDrawMachine::Rgb(16, 0x7c00, 0x3e0, 0x1f), 1, 1, 0, 2, 4, 1, true},
        {"565", k565, 1, 0, 1, 2, 4, 0, true},
        {"8888", DDrawMachine::Rgb(32, 0xff0000, 0xff00, 0xff, 0xff000000), 2, 0, 0, 3, 5, 1, true},
        {"x888", DDrawMachine::Rgb(32, 0xff0000, 0xff00, 0xff), 2, 0, 0, 3, 5, 0, true},
        {"24-bit on VOVEZOZI 2", DDrawMachine::Rgb(24, 0xff0000, 0xff00, 0xff), 4, 4, 1, 3, 0, 0, true},
        {"12-bit", DDrawMachine::Rgb(12, 0xf00, 0xf0, 0xf), 0, 0, 0, 0, 0, 0, false},
    };
    DDrawMachine d("vovezozi2-pci");
    ASSERT_EQ(d.Open(), DD_OK);
    for (const Case& c : cases) {
        DDRAWI_DDRAWSURFACE_GBL gbl{};
        gbl.ddpfSurface = c.pf;
        // Only the pixel-format flag and off-screen caps are set, so the classification rests on
        // the pixel format alone.
        DDRAWI_DDRAWSURFACE_LCL lcl{&gbl, DDRAWISURF_HASPIXELFORMAT, {DDSCAPS_OFFSCREENPLAIN}, nullptr};
        SurfaceData sd{};
        SetupPrivateSurfaceData(&d.m.Data(), &sd, &lcl);
        EXPECT_EQ(sd.PixelSize, c.pixelSize) << c.name;
        EXPECT_EQ(sd.TexelFormat, c.texelFormat) << c.name;
        EXPECT_EQ(sd.ColorOrder, c.colorOrder) << c.name;
        EXPECT_EQ(sd.FormatMode, c.formatMode) << c.name;
        EXPECT_EQ(sd.Log2Bpp, c.log2) << c.name;
        EXPECT_EQ(sd.HasAlpha, c.hasAlpha) << c.name;
        EXPECT_EQ((sd.Flags & kSurfFormatKnown) != 0, c.known) << c.name;
        // Red masks are compared only for known RGB formats that are not palettized.
        if ((c.pf.dwFlags & DDPF_RGB) && c.known && !(c.pf.dwFlags & (DDPF_PALETTEINDEXED4 | DDPF_PALETTEINDEXED8))) {
            EXPECT_EQ(sd.RedMask, c.pf.dwRBitMask) << c.name;
        }
    }
}

// Whether a texture is patched depends on the PatchMode option, on ALLOCONLOAD, on the pitch and
// on the profile.
TEST(SurfaceFormats, PatchModeDecidesTheTextureLayout)
{
    struct Case {
        const char* profile;
        const char* mode; // nullptr: missing
        uint32_t caps;
        int32_t pitch;
        bool patched;
    };
    // With the option missing, only ALLOCONLOAD textures are patched; mode 1 patches textures,
    // mode 2 does not even with ALLOCONLOAD, and mode 3 does; a 64-byte pitch on the RUZIZ profile
    // and an off-screen plain surface under mode 1 are not patched.
    const Case cases[] = {
        {"vovezozi", nullptr, DDSCAPS_TEXTURE, 512, false},
        {"vovezozi", nullptr, DDSCAPS_TEXTURE | DDSCAPS_ALLOCONLOAD, 512, true},
        {"vovezozi", "1", DDSCAPS_TEXTURE, 512, true},
        {"vovezozi", "2", DDSCAPS_TEXTURE | DDSCAPS_ALLOCONLOAD, 512, false},
        {"vovezozi", "3", DDSCAPS_TEXTURE | DDSCAPS_ALLOCONLOAD, 512, true},
        {"ruzizmx", "1", DDSCAPS_TEXTURE, 128, true},
        {"ruzizmx", "1", DDSCAPS_TEXTURE, 64, false}, // RUZIZ: under 128 bytes never
        {"vovezozi", "1", DDSCAPS_OFFSCREENPLAIN, 512, false},
    };
    for (const Case& c : cases) {
        DriverMachine m(c.profile);
        // The option is set after the machine is built and before Init, and only when the case
        // names a mode.
        if (c.mode)
            DriverMachine::SetOption("Direct3DHAL.PatchMode", c.mode);
        // Init returns nonzero on success.
        ASSERT_NE(m.Init(), 0u);
        DDRAWI_DDRAWSURFACE_GBL gbl{};
        gbl.lPitch = c.pitch;
        gbl.ddpfSurface = k565;
        DDRAWI_DDRAWSURFACE_LCL lcl{&gbl, DDRAWISURF_HASPIXELFORMAT, {c.caps}, nullptr};
        SurfaceData sd{};
        SetupPrivateSurfaceData(&m.Data(), &sd, &lcl);
        EXPECT_EQ((sd.Flags & kSurfPatched) != 0, c.patched)
            << c.profile << " mode " << (c.mode ? c.mode : "missing") << " caps 0x" << std::hex << c.caps;
    }
}

// CanCreateSurface32 is called directly. Each case records the result in ddRVal and the bit count
// the driver left in the description, which shows whether the driver rewrote the format.
TEST(CanCreate, PixelFormatRules)
{
    struct Case {
        const char* name;
        const char* profile;
        DisplayMode mode;
        const char* rectAlloc;
        DDSURFACEDESC desc;
        // Passed in the structure's different-pixel-format field: 1 asks for a format other than
        // the display's, 0 for the display's own.
        uint32_t different;
        HRESULT expected;
        uint32_t bitCountAfter;
    };
    const DDSURFACEDESC yuy2 = DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN, 64, 64, DDrawMachine::FourCC(FOURCC_YUY2));
    const DDSURFACEDESC y411 = DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN, 64, 64, DDrawMachine::FourCC(FOURCC_Y411));
    DDSURFACEDESC z24 = DDrawMachine::ZBuffer(64, 64, 24);
    // Both depth requests ask for video memory explicitly.
    z24.ddsCaps.dwCaps |= DDSCAPS_VIDEOMEMORY;
    DDSURFACEDESC z16 = DDrawMachine::ZBuffer(64, 64, 16);
    z16.ddsCaps.dwCaps |= DDSCAPS_VIDEOMEMORY;
    const DDSURFACEDESC notRgb = DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN, 64, 64, {32, DDPF_ALPHA, 0, 8, 0, 0, 0, 0});
    // YUY2 is accepted at 16 bits; at 32 bits on an 800-wide screen it is accepted only when
    // RectAlloc is 0; the bit count becomes 16 when it is accepted. Y411 is refused but still gets
    // 32. With the display's own format, even a non-RGB description is accepted.
    const Case cases[] = {
        {"YUY2 at 16 bpp", "vovezozi", {640, 480, kPixel16}, nullptr, yuy2, 1, DD_OK, 16},
        {"YUY2 at 8 bpp", "vovezozi", {640, 480, kPixel8}, nullptr, yuy2, 1, DDERR_INVALIDPIXELFORMAT, 0},
        {"YUY2 at 32 bpp, 800 wide, rectangular heap", "vovezozi", {800, 600, kPixel32}, "1", yuy2, 1,
         DDERR_INVALIDPIXELFORMAT, 0},
        {"YUY2 at 32 bpp, 800 wide, own heap", "vovezozi", {800, 600, kPixel32}, "0", yuy2, 1, DD_OK, 16},
        {"YUY2 at 32 bpp, 640 wide, rectangular heap", "vovezozi", {640, 480, kPixel32}, "1", yuy2, 1, DD_OK, 16},
        {"Y411 refused", "vovezozi", {640, 480, kPixel16}, nullptr, y411, 1, DDERR_INVALIDPIXELFORMAT, 32},
        {"YUY2 on RUZIZ refused", "ruzizmx", {640, 480, kPixel16}, nullptr, yuy2, 1, DDERR_INVALIDPIXELFORMAT, 0},
        {"24-bit depth on VOVEZOZI", "vovezozi", {640, 480, kPixel16}, nullptr, z24, 0, DDERR_INVALIDPIXELFORMAT, 0},
        {"16-bit depth on VOVEZOZI", "vovezozi", {640, 480, kPixel16}, nullptr, z16, 0, DD_OK, 0},
        {"not RGB", "vovezozi", {640, 480, kPixel16}, nullptr, notRgb, 1, DDERR_INVALIDPIXELFORMAT, 8},
        {"the display's own format", "ruziz300sx", {640, 480, kPixel16}, nullptr, notRgb, 0, DD_OK, 8},
    };
    for (const Case& c : cases) {
        DriverMachine m(c.profile, c.mode);
        if (c.rectAlloc)
            DriverMachine::SetOption("Direct3DHAL.RectAlloc", c.rectAlloc);
        ASSERT_NE(m.Init(), 0u);
        // The DirectDraw global record carries only the display's driver data address, which is
        // all the callback needs to find the driver's state.
        DDRAWI_DIRECTDRAW_GBL lpDD{m.Board().Display().DriverDataAddress(), {}};
        DDSURFACEDESC desc = c.desc;
        DDHAL_CANCREATESURFACEDATA can{&lpDD, &desc, c.different, 0};
        // The callback reports it handled every case, refusals included; the real answer is in
        // ddRVal.
        EXPECT_EQ(CanCreateSurface32(&can), DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(can.ddRVal, c.expected) << c.name << ": " << DdResultName(can.ddRVal);
        EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, c.bitCountAfter) << c.name;
    }
}

// A mode set on the display is applied when CanCreateSurface32 runs, before the request is judged.
TEST(CanCreate, RunsAPendingModeChangeFirst)
{
    DriverMachine m("vovezozi");
    ASSERT_NE(m.Init(), 0u);
    ASSERT_TRUE(m.Board().Display().SetMode({800, 600, kPixel32}));
    DDRAWI_DIRECTDRAW_GBL lpDD{m.Board().Display().DriverDataAddress(), {}};
    DDSURFACEDESC desc = DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN, 8, 8);
    DDHAL_CANCREATESURFACEDATA can{&lpDD, &desc, 0, 0};
    CanCreateSurface32(&can);
    EXPECT_EQ(m.Data().ModeChangePending, 0u);
    // The key holds the height shifted left by 17, the pitch in bytes (800 × 4 = 3200) and the
    // pixel kind.
    EXPECT_EQ(m.Data().ModeKey, (600u << 17) | (800u * 4) | kPixel32);
}

// A second destroy of the same record must succeed without giving memory back twice, and a record
// the driver did not create must be refused.
TEST(Surfaces, DestroyTwiceAndForeignRecords)
{
    DDrawMachine d("vovezozi");
    ASSERT_EQ(d.Open(), DD_OK);
    DDSurface* s = d.Create(DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN, 64, 64));
    ASSERT_NE(s, nullptr);
    const DriverData& dd = d.m.Data();
    const uint32_t heapBytes = dd.HeapEnd - dd.HeapStart + 1;
    DDHAL_DESTROYSURFACEDATA destroy{&d.runtime->Object(), &s->lcl, 0};
    EXPECT_EQ(DestroySurface32(&destroy), DDHAL_DRIVER_HANDLED);
    // Destroying clears the record pointer and returns the whole block to the heap.
    EXPECT_EQ(s->gbl.dwReserved1, 0u);
    EXPECT_EQ(GetFreeMemInHeap(&d.m.Data()), heapBytes);
    // The record pointer is already zero, so the free space must not change.
    EXPECT_EQ(DestroySurface32(&destroy), DDHAL_DRIVER_HANDLED) << "only the memory step runs";
    EXPECT_EQ(destroy.ddRVal, DD_OK);
    EXPECT_EQ(GetFreeMemInHeap(&d.m.Data()), heapBytes);

    uint32_t foreign[4] = {0x12345678, 0, 0, 0};
    // Points the surface at a small stack array that the driver did not create; the driver must
    // answer E_FAIL and NOTHANDLED.
    s->gbl.dwReserved1 = reinterpret_cast<uintptr_t>(foreign);
    EXPECT_EQ(DestroySurface32(&destroy), DDHAL_DRIVER_NOTHANDLED);
    EXPECT_EQ(destroy.ddRVal, E_FAIL);
    // Cleared so that the surface no longer points at the stack array once the test returns.
    s->gbl.dwReserved1 = 0;
}

// Creating again for a surface that already has a record must reuse that record, with all its
// fields reset.
TEST(Surfaces, RecreatingReusesTheRecord)
{
    DDrawMachine d("vovezozi");
    ASSERT_EQ(d.Open(), DD_OK);
    DDSurface* s = d.Create(DDrawMachine::Desc(DDSCAPS_TEXTURE, 64, 64, k565));
    ASSERT_NE(s, nullptr);
    SurfaceData* first = Data(s);
    // A marker value, which must read zero after the record is reused.
    first->LutAddress = 77;
    DDRAWI_DDRAWSURFACE_LCL* list[] = {&s->lcl};
    DDSURFACEDESC desc{};
    DDHAL_CREATESURFACEDATA create{&d.runtime->Object(), &desc, list, 1, 0};
    // Frees the surface's memory first so that the create call has room to place it again.
    FreeVideoMemory(&d.m.Data(), s->gbl.fpVidMem);
    EXPECT_EQ(VovezoziCreateSurface32(&create), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(Data(s), first);
    EXPECT_EQ(first->LutAddress, 0u) << "the reused record starts clear";
    EXPECT_EQ(first->Magic, kSurfaceMagic);
}

// Once the driver's own heap is full, a texture goes to AGP memory and is marked NONLOCALVIDMEM;
// other surfaces get no fallback.
TEST(Surfaces, OwnHeapExhaustedAndTheAgpFallback)
{
    DDrawMachine d("vovezozi2-agp", {1600, 1200, kPixel32});
    ASSERT_EQ(d.Open(), DD_OK);
    EXPECT_NE(d.m.Data().AgpHeapDevice, 0u) << "DirectDraw told the driver where the AGP heap is";
    // The AGP heap base the driver wrote into its register must be the device base.
    EXPECT_EQ(d.m.Bus().Read32(d.m.Registers() + AgpHeapBase), kAgpDeviceBase);
    // The heap holds about 8.3 MB: a 2048x1024 texture (8 MB) fits once.
    HRESULT r = 0;
    DDSurface* a = d.Create(DDrawMachine::Desc(DDSCAPS_TEXTURE, 2048, 1024, DDrawMachine::Rgb(32, 0xff0000, 0xff00, 0xff)), &r);
    ASSERT_EQ(r, DD_OK);
    // The first texture fits in the driver's own heap.
    EXPECT_EQ(a->memory, SurfaceMemory::Driver);
    DDSurface* b = d.Create(DDrawMachine::Desc(DDSCAPS_TEXTURE, 2048, 1024, DDrawMachine::Rgb(32, 0xff0000, 0xff00, 0xff)), &r);
    ASSERT_EQ(r, DD_OK);
    // The second no longer fits, so it comes from AGP memory with its caps switched to non-local.
    EXPECT_EQ(b->memory, SurfaceMemory::Agp);
    EXPECT_TRUE(b->lcl.ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM);
    EXPECT_FALSE(b->lcl.ddsCaps.dwCaps & DDSCAPS_LOCALVIDMEM);
    // An off-screen plain surface is refused once the driver's heap is full.
    d.Create(DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN, 1024, 1024), &r);
    EXPECT_EQ(r, DDERR_OUTOFVIDEOMEMORY) << "no AGP fallback for other surfaces";
}

// An 8-bit palettized texture reserves 1024 bytes of palette after its texels, counted in whole
// pitch lines.
TEST(Surfaces, PalettedTexturesReserveTheirPalette)
{
    DDrawMachine d("vovezozi2-pci");
    ASSERT_EQ(d.Open(), DD_OK);
    DDSurface* t = d.Create(DDrawMachine::Desc(DDSCAPS_TEXTURE, 64, 64, {32, DDPF_PALETTEINDEXED8 | DDPF_RGB, 0, 8, 0, 0, 0, 0}));
    ASSERT_NE(t, nullptr);
    // 64 texels of 8 bits: pitch 64 bytes; 1024 bytes of palette are 16 more lines.
    EXPECT_EQ(t->gbl.lPitch, 64);
    // 64 × 64 texel bytes plus 16 lines of 64 bytes: 5120.
    EXPECT_EQ(t->gbl.dwBlockSizeX, 64u * 64 + 16 * 64);
}

// With FlipLimit 1, a front buffer plus one back buffer is allowed, but a chain of three is
// refused.
TEST(Surfaces, FlipLimitAllowsTwoFlippingSurfaces)
{
    DDrawMachine d("ruziz500tx");
    ASSERT_EQ(d.Open(), DD_OK);
    d.m.Data().FlipLimit = 1;
    DDSURFACEDESC chain = DDrawMachine::Desc(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 0, 0);
    chain.dwBackBufferCount = 2;
    HRESULT r = 0;
    EXPECT_EQ(d.Create(chain, &r), nullptr);
    EXPECT_EQ(r, DDERR_OUTOFVIDEOMEMORY);
    // Reset so that the second attempt starts from zero, whatever the refused chain counted.
    d.m.Data().FlipSurfaceCount = 0;
    chain.dwBackBufferCount = 1;
    EXPECT_NE(d.Create(chain, &r), nullptr);
    // Front and back buffer are both counted.
    EXPECT_EQ(d.m.Data().FlipSurfaceCount, 2u);
}

// Which extra callbacks the driver reports depends on the profile, on RectAlloc and on AGP. The
// callbacks themselves return the heap alignment and the free memory of the driver's own heap.
TEST(HeapCallbacks, AlignmentAvailableMemoryAndMiscTable)
{
    {
        DDrawMachine d("ruzizmx");
        ASSERT_EQ(d.Open(), DD_OK);
        EXPECT_EQ(d.runtime->MiscCallbacks().dwFlags, uint32_t(DDHAL_MISCCB32_GETHEAPALIGNMENT)) << "RUZIZ: rectangular heap";
        // Asks for the alignment of heap 1.
        DDHAL_GETHEAPALIGNMENTDATA align{d.runtime->DriverDataAddress(), 1, 0, {}};
        EXPECT_EQ(GetHeapAlignment32(&align), DDHAL_DRIVER_HANDLED);
        EXPECT_EQ(align.Alignment.ddsCaps.dwCaps, uint32_t(DDSCAPS_FLIP));
        EXPECT_EQ(align.Alignment.FlipTarget.dwStartAlignment, 8192u);
        align.dwHeap = 3;
        // Heap 3 is rejected with E_INVALIDARG and NOTHANDLED.
        EXPECT_EQ(GetHeapAlignment32(&align), DDHAL_DRIVER_NOTHANDLED);
        EXPECT_EQ(align.ddRVal, E_INVALIDARG);
    }
    {
        DDrawMachine d("vovezozi");
        ASSERT_EQ(d.Open(), DD_OK);
        EXPECT_EQ(d.runtime->MiscCallbacks().dwFlags, uint32_t(DDHAL_MISCCB32_GETHEAPALIGNMENT | DDHAL_MISCCB32_GETAVAILDRIVERMEMORY));
        uint32_t total = 0, free = 0;
        ASSERT_EQ(d.runtime->GetAvailableMemory(0, &total, &free), DD_OK);
        EXPECT_EQ(total, d.m.Data().HeapEnd - d.m.Data().HeapStart + 1);
        EXPECT_EQ(free, total);
        d.Create(DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN, 64, 64));
        ASSERT_EQ(d.runtime->GetAvailableMemory(0, &total, &free), DD_OK);
        // A 64×64 surface at 16 bits has a 128-byte pitch, so it takes 64 × 128 = 8192 bytes.
        EXPECT_EQ(free, total - 64 * 128) << "64 lines of 64 pixels at 16 bpp";
        // Only local video memory is reported; a non-local query returns DDERR_UNSUPPORTED.
        EXPECT_EQ(d.runtime->GetAvailableMemory(DDSCAPS_NONLOCALVIDMEM, &total, &free), DDERR_UNSUPPORTED);
    }
    // The available-memory callback only when the option reads as 0.
    for (const char* rectAlloc : {"1", "2", "-1"}) {
        DDrawMachine d("vovezozi");
        // Any RectAlloc value other than 0, including −1, leaves only the alignment callback.
        DriverMachine::SetOption("Direct3DHAL.RectAlloc", rectAlloc);
        ASSERT_EQ(d.Open(), DD_OK);
        EXPECT_EQ(d.runtime->MiscCallbacks().dwFlags, uint32_t(DDHAL_MISCCB32_GETHEAPALIGNMENT)) << "RectAlloc " << rectAlloc;
    }
    {
        DDrawMachine d("vovezozi");
        DriverMachine::SetOption("Direct3DHAL.RectAlloc", "0");
        ASSERT_EQ(d.Open(), DD_OK);
        EXPECT_EQ(d.runtime->MiscCallbacks().dwFlags, uint32_t(DDHAL_MISCCB32_GETHEAPALIGNMENT | DDHAL_MISCCB32_GETAVAILDRIVERMEMORY));
    }
    {
        DDrawMachine d("vovezozi2-agp");
        ASSERT_EQ(d.Open(), DD_OK);
        // The AGP profile adds the non-local heap update callback and records the AGP heap's
        // linear address.
        EXPECT_TRUE(d.runtime->MiscCallbacks().dwFlags & DDHAL_MISCCB32_UPDATENONLOCALHEAP);
        EXPECT_EQ(d.m.Data().AgpHeapLinear, MemoryMap::kAgpMemory);
    }
}

} // namespace
