/*
 * Tests the Direct3D HAL records that the driver builds when it starts: the texture-format list
 * for each board and option, the device description and the callback table. It also tests how
 * creation behaves when repeated, run as a fresh process, disabled by option or starved of memory.
 * Each test sets options with DriverMachine::SetOption after building a machine but before Open or
 * Init, then reads the records back through the bus. Expectations come from this file's own tables
 * and builders rather than from the driver's, and comparisons are made whole-record with memcmp or
 * word by word.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ddraw/src/direct3d.h"
#include "ddraw/tests/ddraw_fixture.h"

namespace {

// --- texture formats -----------------------------------------------------------------------------

struct Format {
    const char* name;
    // Pixel-format words that Described copies into a surface description: flags, bit count and
    // the red, green, blue and alpha masks.
    uint32_t flags, bits, r, g, b, a;
};

// Flag bits written into ddpfPixelFormat.dwFlags by Described.
constexpr uint32_t RGB = 0x40, ALPHA = 0x1, PAL4 = 0x8, PAL8 = 0x20;
const Format k555{"555", RGB, 16, 0x7c00, 0x3e0, 0x1f, 0};
const Format k888{"888", RGB, 32, 0xff0000, 0xff00, 0xff, 0};
const Format kPal4{"PAL4", RGB | PAL4, 4, 0, 0, 0, 0};
const Format kPal8{"PAL8", RGB | PAL8, 8, 0, 0, 0, 0};
const Format k332{"332", RGB, 8, 0xe0, 0x1c, 0x3, 0};
const Format k8332{"8332", RGB | ALPHA, 8, 0x60, 0x1c, 0x3, 0x80};
const Format k1555{"1555", RGB | ALPHA, 16, 0x7c00, 0x3e0, 0x1f, 0x8000};
const Format k4444{"4444", RGB | ALPHA, 16, 0xf00, 0xf0, 0xf, 0xf000};
const Format k8888{"8888", RGB | ALPHA, 32, 0xff0000, 0xff00, 0xff, 0xff000000};
const Format k565{"565", RGB, 16, 0xf800, 0x7e0, 0x1f, 0};

// The empty texture description every slot starts as.
DDSURFACEDESC EmptySlot()
{
    DDSURFACEDESC d{};
    // 108 and 32 below are the byte sizes of the surface description and of its pixel format.
    d.dwSize = 108;
    d.dwFlags = 0x1 | 0x1000; // caps, pixel format
    d.ddsCaps.dwCaps = 0x1000; // texture
    d.ddpfPixelFormat.dwSize = 32;
    return d;
}

// Starts from the empty slot, so a listed entry differs from an unused slot only in its format
// words; the memcmp comparisons depend on every other byte matching, padding included.
DDSURFACEDESC Described(const Format& f)
{
    DDSURFACEDESC d = EmptySlot();
    d.ddpfPixelFormat.dwFlags = f.flags;
    d.ddpfPixelFormat.dwRGBBitCount = f.bits;
    d.ddpfPixelFormat.dwRBitMask = f.r;
    d.ddpfPixelFormat.dwGBitMask = f.g;
    d.ddpfPixelFormat.dwBBitMask = f.b;
    d.ddpfPixelFormat.dwRGBAlphaBitMask = f.a;
    return d;
}

// Formats the six pixel-format words for failure messages; snprintf truncates rather than overruns
// the buffer.
std::string Spell(const DDSURFACEDESC& d)
{
    char text[96];
    const DDPIXELFORMAT& p = d.ddpfPixelFormat;
    std::snprintf(text, sizeof text, "{flags 0x%x, %u bits, 0x%x 0x%x 0x%x 0x%x}", p.dwFlags, p.dwRGBBitCount,
                  p.dwRBitMask, p.dwGBitMask, p.dwBBitMask, p.dwRGBAlphaBitMask);
    return text;
}

struct FormatCase {
    const char* profile;
    std::vector<std::pair<const char*, const char*>> options;
    std::vector<Format> expected;
};

const char* const R8 = "Direct3DHAL.Enable8BitRGBTextures";
const char* const P8 = "Direct3DHAL.Enable8BitP2Textures";
const char* const TC = "Direct3DHAL.EnableTrueColorTextures";
const char* const NA = "Direct3DHAL.DisableAlphaTextures";
const char* const MIP = "Direct3DHAL.VovezoziMip";

// Each row gives a profile, the options set before opening, and the exact list in the order
// expected; an empty list means the board offers no texture support.
const FormatCase kFormatCases[] = {
    {"vovezozi", {}, {k555, kPal4, k1555, k4444, k565}},
    {"vovezozi2-pci", {}, {k555, k1555, k4444, k565}},
    {"vovezozi2-agp", {}, {k555, k1555, k4444, k565}},
    {"ruziz500tx", {}, {k555, kPal4, k1555, k4444, k565}},
    {"ruziz500tx-delta", {}, {k555, kPal4, k1555, k4444, k565}},
    {"ruzizmx", {}, {k555, kPal4, kPal8, k1555, k4444, k565}},
    {"vovezozi2-agp", {{R8, "1"}, {P8, "1"}, {TC, "1"}},
     {k555, k888, kPal4, kPal8, k332, k8332, k1555, k4444, k8888, k565}},
    {"vovezozi2-pci", {{R8, "1"}, {P8, "1"}, {TC, "1"}, {NA, "1"}}, {k555, k888, kPal4, kPal8, k332, k565}},
    {"vovezozi2-pci", {{R8, "1"}}, {k555, k1555, k4444, k565}},   // 8-bit RGB needs P8 on a VOVEZOZI 2
    {"vovezozi2-pci", {{P8, "1"}}, {k555, kPal4, kPal8, k1555, k4444, k565}},
    {"vovezozi", {{P8, "1"}}, {k555, kPal4, k1555, k4444, k565}}, // no PAL8 on the first VOVEZOZI
    {"vovezozi", {{R8, "1"}, {NA, "1"}}, {k555, kPal4, k332, k565}},
    {"vovezozi", {{R8, "1"}, {TC, "1"}}, {k555, k888, kPal4, k332, k8332, k1555, k4444, k8888, k565}},
    {"vovezozi", {{MIP, "1"}}, {k555, kPal4, k1555, k4444, k565}},
    {"ruziz500tx", {{R8, "1"}, {NA, "1"}}, {k555, kPal4, k332, k565}},
    {"ruzizmx", {{R8, "1"}, {NA, "1"}}, {k555, kPal4, kPal8, k332, k565}},
    {"ruziz500tx", {{TC, "1"}}, {k555, kPal4, k1555, k4444, k8888, k565}}, // no 888 without alpha
    {"ruziz500tx", {{TC, "1"}, {NA, "1"}}, {k555, kPal4, k565}},
    {"ruziz500tx", {{P8, "1"}}, {k555, kPal4, k1555, k4444, k565}}, // P8 is not read
    {"ruziz500tx", {{R8, "-1"}}, {k555, kPal4, k332, k8332, k1555, k4444, k565}}, // rule non-zero
    {"ruziz500tx", {{R8, "0"}, {NA, "0"}}, {k555, kPal4, k1555, k4444, k565}},
    {"ruzizmx", {{R8, "2"}, {TC, "7"}, {NA, "0"}}, {k555, kPal4, kPal8, k332, k8332, k1555, k4444, k8888, k565}},
    {"ruziz300sx", {{R8, "1"}, {TC, "1"}}, {}},
    {"ruziz300sx-delta", {}, {}},
};

class TextureFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TextureFormats, RuntimeReadsTheListInTableOrder)
{
    const FormatCase& c = GetParam();
    DDrawMachine d(c.profile);
    // Options must be in place before Open, which is when the driver reads them.
    for (const auto& [name, value] : c.options)
        DriverMachine::SetOption(name, value);
    ASSERT_EQ(d.Open(), DD_OK);
    ASSERT_TRUE(d.runtime->HasD3DHal());
    const D3DHAL_GLOBALDRIVERDATA& data = d.runtime->D3DDriverData();
    const std::vector<DDSURFACEDESC>& got = d.runtime->TextureFormats();
    ASSERT_EQ(data.dwNumTextureFormats, c.expected.size());
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const DDSURFACEDESC want = Described(c.expected[i]);
        // The whole record is compared, not just the format, so stray bytes in an entry also fail.
        EXPECT_EQ(std::memcmp(&got[i], &want, sizeof want), 0)
            << "entry " << i << ": want " << c.expected[i].name << " " << Spell(want) << ", got " << Spell(got[i]);
    }
    if (c.expected.empty()) {
        EXPECT_EQ(data.lpTextureFormats, 0u) << "no list without texture support";
        return;
    }
    // The pointer handed to the runtime must be the bus address of the first entry in the driver's
    // own table.
    EXPECT_EQ(data.lpTextureFormats, d.m.Bus().AddressOf(&d.m.Data().D3DTextureFormats[0]));
    EXPECT_EQ(std::string(c.expected.front().name), "555");
    EXPECT_EQ(std::string(c.expected.back().name), "565");
    // Slots past the list hold the empty description.
    const DDSURFACEDESC empty = EmptySlot();
    // Every unused slot up to kTextureFormatSlots, read straight from bus memory, must still hold
    // the empty description.
    for (size_t i = got.size(); i < board::kTextureFormatSlots; ++i) {
        const auto& slot = d.m.Bus().Record<DDSURFACEDESC>(data.lpTextureFormats + uint32_t(i * sizeof(DDSURFACEDESC)));
        EXPECT_EQ(std::memcmp(&slot, &empty, sizeof empty), 0) << "slot " << i << ": " << Spell(slot);
    }
}

// Test names: the case's index and board, e.g. "7_vovezozi2_pci".
template <typename Case> std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    // The index keeps names unique, since profiles repeat across rows; any character that is not
    // alphanumeric becomes an underscore.
    std::string name = std::to_string(info.index) + "_" + info.param.profile;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(ChipsAndOptions, TextureFormats, ::testing::ValuesIn(kFormatCases), CaseName<FormatCase>);

// --- device descriptions -------------------------------------------------------------------------

// A description built word by word from the published numbers, independent of the driver's.
struct Generation {
    uint32_t devCaps, zDepths, misc, raster, src, dest, shade, texture, filter, textureBlend, address;
};
const Generation kSX{0x20f, 0x100, 0x70, 0xb1, 0x7f3, 0xff, 0xc728a, 0, 0, 0, 0};
const Generation kTX{0x25b, 0x500, 0x77, 0x2b1, 0x7f3, 0xff, 0xc728a, 0xf, 0x3, 0x4f, 0x7};
const Generation kVovezozi{0x25b, 0x400, 0x77, 0x2b9, 0x13, 0x23, 0xc328a, 0xf, 0x3, 0x4f, 0x7};

// Builds the 172-byte description as 43 words, which is why w[0] holds 172.
D3DDEVICEDESC Expected(const Generation& g)
{
    uint32_t w[43] = {};
    w[0] = 172;
    w[1] = 0x1e3;
    w[2] = 2; // RGB colour model
    w[3] = g.devCaps;
    w[4] = 8;  // transform caps size
    w[7] = 16; // lighting caps size
    // Words 11 and 25 each start an identical 14-word, 56-byte block of primitive caps; 11 + 14 =
    // 25, so the two blocks sit back to back.
    for (uint32_t at : {11u, 25u}) {
        const uint32_t prim[14] = {56, g.misc, g.raster, 0xff, g.src, g.dest, 0, g.shade, g.texture, g.filter,
                                   g.textureBlend, g.address, 8, 8};
        std::memcpy(&w[at], prim, sizeof prim);
    }
    w[39] = 0x500; // render depths 16 and 32
    w[40] = g.zDepths;
    D3DDEVICEDESC d;
    // Copies the words over the whole record, so unset words stay zero.
    std::memcpy(&d, w, sizeof d);
    return d;
}

void ExpectSameDesc(const D3DDEVICEDESC& got, const D3DDEVICEDESC& want, const std::string& what)
{
    // Compares word by word and reports the byte offset: word 3 is reported as +12.
    uint32_t a[43], b[43];
    std::memcpy(a, &got, sizeof a);
    std::memcpy(b, &want, sizeof b);
    for (int i = 0; i < 43; ++i)
        EXPECT_EQ(a[i], b[i]) << what << ": word at +" << i * 4 << std::hex << " got 0x" << a[i] << " want 0x" << b[i];
}

struct DescCase {
    const char* profile;
    bool mipOption;
    Generation generation;
    // Bits ORed into the triangle filter caps, render depths and device caps of the generation's
    // words for boards that differ from them.
    uint32_t triFilterExtra, renderDepthExtra, devCapsExtra;
};

const DescCase kDescCases[] = {
    {"ruziz300sx", false, kSX, 0, 0, 0},
    {"ruziz300sx-delta", true, kSX, 0, 0, 0},
    {"ruziz500tx", false, kTX, 0, 0, 0},
    {"ruziz500tx-delta", true, kTX, 0, 0, 0}, // the mip option is the VOVEZOZI's
    {"ruzizmx", false, kTX, 0x3c, 0, 0},       // MX always mipmaps, on triangles only
    {"ruzizmx-delta", false, kTX, 0x3c, 0, 0},
    {"vovezozi", false, kVovezozi, 0, 0, 0},
    {"vovezozi", true, kVovezozi, 0x3c, 0, 0},
    {"vovezozi2-pci", false, kVovezozi, 0, 0x200, 0x1000}, // DDBD_24, TEXTURENONLOCALVIDMEM
    {"vovezozi2-agp", true, kVovezozi, 0x3c, 0x200, 0x1000},
};

class DeviceDescription : public ::testing::TestWithParam<DescCase> {};

TEST_P(DeviceDescription, CarriesTheGenerationsWordsAndPatches)
{
    const DescCase& c = GetParam();
    DDrawMachine d(c.profile);
    if (c.mipOption)
        DriverMachine::SetOption(MIP, "1");
    ASSERT_EQ(d.Open(), DD_OK);
    D3DDEVICEDESC want = Expected(c.generation);
    want.dpcTriCaps.dwTextureFilterCaps |= c.triFilterExtra;
    want.dwDeviceRenderBitDepth |= c.renderDepthExtra;
    want.dwDevCaps |= c.devCapsExtra;
    const D3DHAL_GLOBALDRIVERDATA& data = d.runtime->D3DDriverData();
    // The global data record is 192 bytes and the callback table 140.
    EXPECT_EQ(data.dwSize, 192u);
    EXPECT_EQ(data.dwNumVertices | data.dwNumClipVertices, 0u);
    ExpectSameDesc(data.hwCaps, want, c.profile);

    const D3DHAL_CALLBACKS& cb = d.runtime->D3DCallbacks();
    EXPECT_EQ(cb.dwSize, 140u);
    // Texture entries wherever there are texture formats: not on the 300SX.
    if (std::string_view(c.profile).starts_with("ruziz300sx"))
        EXPECT_EQ(cb.TextureCreate | cb.TextureDestroy | cb.TextureSwap | cb.TextureGetSurf, 0u);
    else
        EXPECT_TRUE(cb.TextureCreate && cb.TextureDestroy && cb.TextureSwap && cb.TextureGetSurf);
    EXPECT_NE(cb.ContextCreate & cb.ContextDestroy & cb.ContextDestroyAll & cb.SceneCapture, 0u);
    EXPECT_NE(cb.RenderPrimitive, 0u);
    EXPECT_TRUE(d.runtime->OffersD3DDevice());
    EXPECT_EQ(d.runtime->D3DExeBufCallbacks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Chips, DeviceDescription, ::testing::ValuesIn(kDescCases), CaseName<DescCase>);

TEST(DeviceDescription, UnrecognisedRuzizGetsClearedCapsAndNoTextures)
{
    DriverMachine m("ruziz500tx");
    // An unlisted device id, set before Init, so the driver meets a board it does not know.
    m.Info().DeviceId = 3;
    ASSERT_NE(m.Init(), 0u);
    const DriverData& dd = m.Data();
    // The record is still created, but with zeroed caps and no format list.
    ASSERT_NE(dd.D3DDriverData, 0u);
    const auto& data = m.Bus().Record<D3DHAL_GLOBALDRIVERDATA>(dd.D3DDriverData);
    const D3DDEVICEDESC cleared{};
    ExpectSameDesc(data.hwCaps, cleared, "device id 3");
    EXPECT_EQ(data.dwNumTextureFormats, 0u);
    EXPECT_EQ(data.lpTextureFormats, 0u);
    const auto& cb = m.Bus().Record<D3DHAL_CALLBACKS>(dd.D3DCallbacks);
    EXPECT_EQ(cb.dwSize, 140u);
    EXPECT_EQ(cb.TextureCreate | cb.TextureDestroy | cb.TextureSwap | cb.TextureGetSurf, 0u);
}

// --- creation, repetition and processes -------------------------------------------------------

std::vector<uint8_t> Bytes(board::Bus& bus, uint32_t address, uint32_t size)
{
    // Copies the bytes so later comparisons see a snapshot rather than live memory.
    auto span = bus.Span(address, size);
    return {span.begin(), span.end()};
}

TEST(D3DHALCreateDriver, TwiceGivesIdenticalRecordsWithoutTakingMoreMemory)
{
    for (const char* profile : {"ruzizmx", "vovezozi2-agp", "vovezozi"}) {
        DriverMachine m(profile);
        DriverMachine::SetOption(MIP, "1");
        ASSERT_NE(m.Init(), 0u);
        DriverData& dd = m.Data();
        const uint32_t data = dd.D3DDriverData, callbacks = dd.D3DCallbacks;
        const auto dataBytes = Bytes(m.Bus(), data, 192);
        const auto callbackBytes = Bytes(m.Bus(), callbacks, 140);
        // Snapshots the data, callbacks and format table before the second creation, together with
        // the live block count.
        const auto formatBytes = Bytes(m.Bus(), m.Bus().AddressOf(dd.D3DTextureFormats), sizeof dd.D3DTextureFormats);
        const uint32_t blocks = m.Board().GetMiniport().LiveMemoryBlocks();

        uint32_t slots[3] = {};
        // A second direct creation must hand back the same two records and a null third slot.
        D3DHALCreateDriver(&dd, &slots[0], &slots[1], &slots[2]);
        EXPECT_EQ(slots[0], data) << profile;
        EXPECT_EQ(slots[1], callbacks) << profile;
        EXPECT_EQ(slots[2], 0u) << profile;
        EXPECT_EQ(m.Board().GetMiniport().LiveMemoryBlocks(), blocks) << profile << ": the held blocks are reused";
        EXPECT_EQ(Bytes(m.Bus(), data, 192), dataBytes) << profile;
        EXPECT_EQ(Bytes(m.Bus(), callbacks, 140), callbackBytes) << profile;
        EXPECT_EQ(Bytes(m.Bus(), m.Bus().AddressOf(dd.D3DTextureFormats), sizeof dd.D3DTextureFormats), formatBytes)
            << profile;
    }
}

// A fresh "process" on another board starts from the unpatched descriptions.
TEST(D3DHALCreateDriver, NextProcessStartsFromUnpatchedCaps)
{
    struct Case {
        const char* first;
        bool firstMip;
        const char* second;
        Generation generation;
    };
    const Case cases[] = {
        {"ruzizmx", false, "ruziz500tx", kTX},
        {"vovezozi2-agp", true, "vovezozi", kVovezozi},
        {"vovezozi", true, "vovezozi2-pci", kVovezozi},
    };
    for (const Case& c : cases) {
        {
            DDrawMachine first(c.first);
            if (c.firstMip)
                DriverMachine::SetOption(MIP, "1");
            ASSERT_EQ(first.Open(), DD_OK);
        }
        DDrawMachine second(c.second);
        ASSERT_EQ(second.Open(), DD_OK);
        D3DDEVICEDESC want = Expected(c.generation);
        // The PCI VOVEZOZI 2 gets the same extra render-depth and device-caps bits as in
        // kDescCases.
        if (std::string(c.second) == "vovezozi2-pci") {
            want.dwDeviceRenderBitDepth |= 0x200;
            want.dwDevCaps |= 0x1000;
        }
        ExpectSameDesc(second.runtime->D3DDriverData().hwCaps, want, std::string(c.first) + " then " + c.second);
    }
}

TEST(D3DHALCreateDriver, ContextSlotsAreClearedOncePerLoad)
{
    DriverMachine m("ruziz500tx");
    RenderContext marker{};
    DriverMachine::SetOption("Direct3DHAL.Disable", "1");
    // A marker placed before the first Init must be gone afterwards, even with Direct3D disabled.
    ContextSlots[7] = &marker;
    ASSERT_NE(m.Init(), 0u);
    EXPECT_EQ(ContextSlots[7], nullptr) << "cleared even when Direct3D is disabled";
    EXPECT_EQ(D3DInitialised, 1u);
    // A marker placed after the first creation must survive a second one.
    ContextSlots[199] = &marker;
    ASSERT_NE(m.Init(), 0u);
    EXPECT_EQ(ContextSlots[199], &marker) << "a second creation keeps the live contexts";
    // Cleared before NewProcess so no slot is left pointing at the local marker.
    ContextSlots[199] = nullptr;
    m.NewProcess();
    EXPECT_EQ(D3DInitialised, 0u);
}

// --- disabled, and out of memory --------------------------------------------------------------

TEST(D3DHALCreateDriver, DisableOptionGivesThreeNullsAndTakesNoMemory)
{
    struct Case {
        const char* text;
        bool disabled;
    };
    // Only "1" and " 1" disable Direct3D here; "0", "2" and "-1" leave it on.
    const Case cases[] = {{"1", true}, {" 1", true}, {"0", false}, {"2", false}, {"-1", false}};
    for (const Case& c : cases) {
        DDrawMachine d("vovezozi2-agp");
        DriverMachine::SetOption("Direct3DHAL.Disable", c.text);
        const uint32_t before = d.m.Board().GetMiniport().LiveMemoryBlocks();
        ASSERT_EQ(d.Open(), DD_OK) << c.text;
        const DriverData& dd = d.m.Data();
        EXPECT_EQ(dd.D3DDriverData == 0 && dd.D3DCallbacks == 0, c.disabled) << '"' << c.text << '"';
        EXPECT_EQ(dd.D3DExeBufCallbacks, 0u);
        EXPECT_EQ(d.runtime->HasD3DHal(), !c.disabled) << '"' << c.text << '"';
        // An enabled driver takes exactly two more live blocks; a disabled one takes none.
        EXPECT_EQ(d.m.Board().GetMiniport().LiveMemoryBlocks(), before + (c.disabled ? 0 : 2)) << '"' << c.text << '"';
    }
    // A binary 1 is not the text "1": the option stays off.
    DDrawMachine d("ruziz500tx");
    const uint32_t one = 1;
    // The same option stored as a REG_DWORD rather than as text.
    DriverMachine::SetValue("Direct3DHAL.Disable", win32::REG_DWORD, &one, sizeof one);
    ASSERT_EQ(d.Open(), DD_OK);
    EXPECT_TRUE(d.runtime->HasD3DHal());
}

TEST(D3DHALCreateDriver, AllocationFailureLeavesDirectDrawWorkingWithoutDirect3D)
{
    for (const char* profile : {"ruziz500tx", "vovezozi2-pci", "ruziz300sx"}) {
        // With 0 the first allocation fails; with 1 the first is granted and the second fails.
        for (uint32_t granted : {0u, 1u}) {
            SCOPED_TRACE(std::string(profile) + (granted ? ": second block fails" : ": first block fails"));
            DDrawMachine d(profile);
            board::Miniport& miniport = d.m.Board().GetMiniport();
            const uint32_t before = miniport.LiveMemoryBlocks();
            miniport.LimitMemoryBlocks(granted);
            ASSERT_EQ(d.Open(), DD_OK);
            const DriverData& dd = d.m.Data();
            EXPECT_EQ(dd.D3DDriverData | dd.D3DCallbacks | dd.D3DExeBufCallbacks, 0u);
            EXPECT_EQ(dd.D3DDriverDataHandle | dd.D3DDriverDataBlock | dd.D3DCallbacksHandle | dd.D3DCallbacksBlock, 0u);
            // When the second block fails, the first must be released as well.
            EXPECT_EQ(miniport.LiveMemoryBlocks(), before) << "no block kept";
            EXPECT_FALSE(d.runtime->HasD3DHal());
            EXPECT_TRUE(d.runtime->TextureFormats().empty());

            // DirectDraw goes on: a colour fill of an off-screen surface lands.
            board::DDSurface* s = d.Create(DDrawMachine::Desc(DDSCAPS_OFFSCREENPLAIN, 16, 4));
            ASSERT_NE(s, nullptr);
            DDBLTFX fx{};
            fx.dwSize = sizeof fx;
            fx.dwFillColor = 0x1234;
            EXPECT_EQ(d.runtime->Blt(s, nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
            uint32_t address = 0;
            ASSERT_EQ(d.runtime->Lock(s, nullptr, DDLOCK_WAIT, &address), DD_OK);
            // The word at byte 30 is pixel 15 of the first 16-bit row, which the fill must have
            // reached.
            EXPECT_EQ(d.m.Bus().Read16(address + 2 * 15), 0x1234);
        }
    }
}

} // namespace
